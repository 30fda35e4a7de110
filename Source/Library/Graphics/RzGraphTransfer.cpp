// Pixels into graphs (transfers of base images, with the clipping the
// renderers' uploads use), sub-rectangle and divided graphs, and the two
// in-place writes: a rectangle copied from another graph or the draw target,
// and a fill with one colour.
#include <initializer_list>

#include "Core/RzBase.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzLog.h"

namespace ReRaz {

namespace {

// Next multiple of 4: 5 gives 8, 8 stays 8.
int32_t RoundUp4(int32_t value) { return (value + 3) & ~3; }

// One axis of a transfer clipped to a tile covering [start, start + extent).
bool ClipAxis(int start, int extent, int x, int width, int32_t* textureStart, int32_t* textureEnd, int32_t* sourceStart,
              int32_t* sourceEnd) {
  // Both ranges exclude their end, so ranges that merely touch do not overlap. For a tile at 256
  // with extent 256 and a transfer at x 200 of width 100, the texture range becomes 0 to 44 and
  // the source range 56 to 100. The two ranges always come out equally long.
  if (start >= x + width || start + extent <= x) return false;
  // If the tile starts at or before the transfer, the image's first pixel lands inside the tile;
  // otherwise the part of the image before the tile is skipped.
  if (start <= x) {
    *textureStart = x - start;
    *sourceStart = 0;
  } else {
    *textureStart = 0;
    *sourceStart = start - x;
  }
  if (start + extent >= x + width) {
    *textureEnd = x + width - start;
    *sourceEnd = width;
  } else {
    *textureEnd = extent;
    *sourceEnd = start + extent - x;
  }
  return true;
}

int ClipTransfer(int startX, int startY, int extentX, int extentY, int offsetX, int offsetY, int originX, int originY,
                 int width, int height, int x, int y, PixelRect* texture, PixelRect* source, int roundTo4) {
  PixelRect t, s;
  // Both axes must overlap. On -1 the caller's rectangles are left untouched, because the results
  // go through local copies.
  if (!ClipAxis(startX, extentX, x, width, &t.left, &t.right, &s.left, &s.right) ||
      !ClipAxis(startY, extentY, y, height, &t.top, &t.bottom, &s.top, &s.bottom)) {
    return -1;
  }
  // ClipAxis counts from the tile's corner and from the transfer's corner. These offsets move the
  // results to the tile's place in its texture and to the source rectangle's place in its image.
  t.left += offsetX;
  t.right += offsetX;
  t.top += offsetY;
  t.bottom += offsetY;
  s.left += originX;
  s.right += originX;
  s.top += originY;
  s.bottom += originY;
  if (roundTo4) {
    // Every edge moves up to a multiple of 4 to match 4 x 4 blocks: a range of 0 to 10 becomes 0
    // to 12.
    for (int32_t* v : {&t.left, &t.top, &t.right, &t.bottom, &s.left, &s.top, &s.right, &s.bottom}) *v = RoundUp4(*v);
  }
  *texture = t;
  *source = s;
  return 0;
}

}  // namespace

// ---- Transfers ----

int TransferBaseImageToGraph(const PixelRect* sourceRect, int destX, int destY, int32_t graph, const BaseImage* image,
                             const BaseImage* alphaImage, int blendImage, int transparent, int positionMode,
                             int noWait) {
  if (!IsGraphicsInitialized()) return -1;
  GraphRecord* record = GetGraphRecord(graph, noWait);
  if (!record || !record->image) return -1;
  // Copies of the records, not of the pixels: rounding the size or expanding the blocks changes
  // these copies and leaves the caller's images as they were.
  BaseImage color = *image;
  BaseImage alpha{};
  if (alphaImage) alpha = *alphaImage;
  const bool block = IsBlockFormatType(color.Color.FormatType);
  // Block formats store whole 4 x 4 blocks, so a 5 x 5 image is treated as 8 x 8. The source
  // rectangle is rounded the same way further down, to stay in step with the image.
  if (block) {
    color.Width = RoundUp4(color.Width);
    color.Height = RoundUp4(color.Height);
    if (alphaImage) {
      alpha.Width = RoundUp4(alpha.Width);
      alpha.Height = RoundUp4(alpha.Height);
    }
  }
  // A cube map graph takes an image with six faces and nothing else, and a six-face image goes
  // into no other graph.
  if ((color.CubeFaceCount == 6) != (record->image->format.cubeMap != 0)) return -1;
  PixelRect rect = *sourceRect;
  if (block) {
    rect.left = RoundUp4(rect.left);
    rect.top = RoundUp4(rect.top);
    rect.right = RoundUp4(rect.right);
    rect.bottom = RoundUp4(rect.bottom);
  }
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  // An empty rectangle counts as success, with nothing transferred.
  if (width < 1 || height < 1) return 0;

  const bool hardwareGraph = record->image->format.hardware != 0;
  int expandColor = 0, expandAlpha = 0;
  if (hardwareGraph) {
    // A hardware texture may be able to take compressed data as it is, so the renderer says which
    // images must be expanded. The software path expands every image whose format type is not 0.
    Graphics_Hardware_CheckCompressedTransfer(record->image, color.Color.FormatType, &expandColor,
                                              alphaImage ? alpha.Color.FormatType : -1, &expandAlpha);
  } else {
    expandColor = color.Color.FormatType != 0;
    expandAlpha = alphaImage && alpha.Color.FormatType != 0;
  }
  bool colorExpanded = false, alphaExpanded = false;
  // Frees just the images expanded here; pixels that were not expanded still belong to the caller.
  auto dispose = [&] {
    if (colorExpanded) DisposeBaseImage(&color);
    if (alphaExpanded) DisposeBaseImage(&alpha);
  };
  if (expandColor && color.Color.FormatType != 0) {
    if (DecompressDxtBaseImage(&color, 0) < 0) {
      AddLogUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
      return -1;
    }
    colorExpanded = true;
  }
  if (alphaImage && expandAlpha && alpha.Color.FormatType != 0) {
    if (DecompressDxtBaseImage(&alpha, 0) < 0) {
      AddLogUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
      // The colour image may already have been expanded, so it has to be released on this way out.
      dispose();
      return -1;
    }
    alphaExpanded = true;
  }

  const int result = DrawOps(hardwareGraph).BltBmpOrBaseImageToGraph3(&rect, destX, destY, graph, &color,
                                                                     alphaImage ? &alpha : nullptr, blendImage,
                                                                     transparent, positionMode, noWait) < 0
                         ? -1
                         : 0;
  dispose();
  return result;
}

int TransferBaseImageToGraphAt(const BaseImage* image, const BaseImage* alphaImage, const PixelRect* sourceRect,
                               int destX, int destY, int32_t graph, int transparent, int noWait) {
  if (!IsGraphicsInitialized()) return -1;
  GraphRecord* record = GetGraphRecord(graph, noWait);
  if (!record || !record->image) return -1;
  // Records which image pixel falls on the graph's pixel 0, so that a restore can repeat the
  // placement from the graph's corner. With a source left of 100 and destX of 20 it is 80; with a
  // left of 0 and destX of 20 it is -20.
  record->sourceX = sourceRect->left - destX;
  record->sourceY = sourceRect->top - destY;
  record->sourceXF = (float)record->sourceX;
  record->sourceYF = (float)record->sourceY;
  return TransferBaseImageToGraph(sourceRect, destX, destY, graph, image, alphaImage, record->image->format.blendImage,
                                  transparent, 0, noWait);
}

int SetGraphImageData(const BaseImage* image, const BaseImage* alphaImage, int x, int y, int32_t graph, int transparent,
                      int noWait) {
  if (!IsGraphicsInitialized()) return -1;
  GraphRecord* record = GetGraphRecord(graph, noWait);
  if (!record || !record->image) return -1;
  // The corner is stored before the transfer, in whole pixels and in floats, because the restore
  // after a device loss calls this again with the stored x and y.
  record->sourceX = x;
  record->sourceY = y;
  record->sourceXF = (float)x;
  record->sourceYF = (float)y;
  const PixelRect rect{x, y, x + image->Width, y + image->Height};
  return TransferBaseImageToGraph(&rect, 0, 0, graph, image, alphaImage, record->image->format.blendImage, transparent,
                                  0, noWait);
}

// For a draw entry, the tile's place in the graph and its place in the texture are separate: destX
// and destY are clipped against, and sourceX and sourceY are then added to the texture rectangle.
int ClipTransferRectToTexture(const GraphTileDrawEntry* entry, int sourceOriginX, int sourceOriginY, int width,
                              int height, int x, int y, PixelRect* textureRect, PixelRect* sourceRect, int roundTo4) {
  return ClipTransfer(entry->destX, entry->destY, entry->width, entry->height, entry->sourceX, entry->sourceY,
                      sourceOriginX, sourceOriginY, width, height, x, y, textureRect, sourceRect, roundTo4);
}

// Here the tile begins at the texture's own corner, so nothing is added to the texture rectangle,
// and its used size is what limits the transfer.
int ClipTransferRectToTextureAt(const GraphTileEntry* tile, int sourceOriginX, int sourceOriginY, int width, int height,
                                int x, int y, PixelRect* textureRect, PixelRect* sourceRect, int roundTo4) {
  return ClipTransfer(tile->x, tile->y, tile->usedWidth, tile->usedHeight, 0, 0, sourceOriginX, sourceOriginY, width,
                      height, x, y, textureRect, sourceRect, roundTo4);
}

// ---- Sub-rectangle graphs ----

bool ClampSubRect(const GraphRecord& source, GraphSubRect* r) {
  // The corner must lie inside the source graph, while a size that reaches too far is cut: in a
  // graph 100 wide, x 80 with width 50 becomes width 20. The whole-pixel and float values are
  // checked and cut separately.
  if (r->x < 0 || r->x >= source.width || r->y < 0 || r->y >= source.height) return false;
  // Written as a negated range test so that a NaN is refused too, as every comparison with it is
  // false.
  if (!(r->xf >= 0.0f && r->xf < source.widthF && r->yf >= 0.0f && r->yf < source.heightF)) return false;
  if (r->x + r->width > source.width) r->width = source.width - r->x;
  if (r->xf + r->widthF > source.widthF) r->widthF = source.widthF - r->xf;
  if (r->y + r->height > source.height) r->height = source.height - r->y;
  if (r->yf + r->heightF > source.heightF) r->heightF = source.heightF - r->yf;
  return true;
}

// Positions add up, so a piece of a piece is still measured from the underlying image: x 10 within
// a piece at 32 gives 42. The image pointer is copied without raising its count; the caller has to
// do that.
void PlaceSubRect(GraphRecord* record, const GraphRecord& source, const GraphSubRect& r) {
  record->image = source.image;
  record->sourceX = source.sourceX + r.x;
  record->sourceY = source.sourceY + r.y;
  record->sourceXF = source.sourceXF + r.xf;
  record->sourceYF = source.sourceYF + r.yf;
  record->useX = source.useX + r.x;
  record->useY = source.useY + r.y;
  record->useXF = source.useXF + r.xf;
  record->useYF = source.useYF + r.yf;
  record->width = r.width;
  record->height = r.height;
  record->widthF = r.widthF;
  record->heightF = r.heightF;
  record->keepAlways = source.keepAlways;
  record->keepOnModeChange = source.keepOnModeChange;
}

int SetupSubRectGraph(int32_t graph, int x, int y, int width, int height, float xf, float yf, float widthF,
                      float heightF, int32_t sourceGraph, int noWait) {
  const GraphRecord* source = GetGraphRecord(sourceGraph, noWait);
  if (!source) return -1;
  GraphSubRect r{x, y, width, height, xf, yf, widthF, heightF};
  // Clamping happens here and not in the core function, so direct callers of SetupSubRectGraphCore
  // must pass a rectangle that already fits.
  if (!ClampSubRect(*source, &r)) return -1;
  return SetupSubRectGraphCore(graph, r.x, r.y, r.width, r.height, r.xf, r.yf, r.widthF, r.heightF, sourceGraph,
                               noWait);
}

int SetupSubRectGraphCore(int32_t graph, int x, int y, int width, int height, float xf, float yf, float widthF,
                          float heightF, int32_t sourceGraph, int noWait) {
  GraphRecord* record = GetGraphRecord(graph, noWait);
  GraphRecord* source = GetGraphRecord(sourceGraph, noWait);
  if (!record || !source || !source->image) return -1;
  PlaceSubRect(record, *source, GraphSubRect{x, y, width, height, xf, yf, widthF, heightF});
  // The new graph shares the image instead of copying its pixels, so the image needs one more
  // reference, or it could be freed while this graph still uses it.
  ++source->image->refCount;
  KeepSubRectRestoreSource(record, source);
  // Comes last because it is given just the handle and has to work from the fields placed above.
  return BuildGraphTileDrawInfo(graph, noWait);
}

int32_t CreateSubRectGraphHandle(int x, int y, int width, int height, float xf, float yf, float widthF, float heightF,
                                 int32_t sourceGraph, int noWait) {
  const int32_t graph = AllocTypedHandle(kGraphHandleType, noWait, -1);
  if (graph < 0) return -1;
  const int result = SetupSubRectGraph(graph, x, y, width, height, xf, yf, widthF, heightF, sourceGraph, noWait);
  // Lowered whether or not the setup worked, and before a failed handle is freed.
  if (noWait) DecHandleASyncCount(graph);
  if (result < 0) {
    FreeTypedHandle(graph, 0, 0);
    return -1;
  }
  return graph;
}

int32_t CreateSubRectGraph(int x, int y, int width, int height, int32_t sourceGraph) {
  return CreateSubRectGraphHandle(x, y, width, height, (float)x, (float)y, (float)width, (float)height, sourceGraph, 0);
}

// ---- Divided graphs ----

DivGraphCells WholePixelCells(int total, int countX, int countY, int cellWidth, int cellHeight, int stepX, int stepY,
                              int32_t* handles) {
  // The float sizes and steps are the whole-pixel ones converted. A step of 0 stays 0 here, and
  // CreateDivGraphFromGraphImage then puts the cell size in its place.
  DivGraphCells cells;
  cells.total = total;
  cells.countX = countX;
  cells.countY = countY;
  cells.cellWidth = cellWidth;
  cells.cellHeight = cellHeight;
  cells.cellWidthF = (float)cellWidth;
  cells.cellHeightF = (float)cellHeight;
  cells.stepX = stepX;
  cells.stepY = stepY;
  cells.stepXF = (float)stepX;
  cells.stepYF = (float)stepY;
  cells.handles = handles;
  return cells;
}

int CreateDivGraphFromGraphImage(const GraphCreateParams* params, int reuse, int32_t baseGraph, const BaseImage* image,
                                 const BaseImage* alphaImage, const DivGraphCells& cells, int noWait) {
  const int total = cells.total, countX = cells.countX, countY = cells.countY;
  const int cellWidth = cells.cellWidth, cellHeight = cells.cellHeight;
  const float cellWidthF = cells.cellWidthF, cellHeightF = cells.cellHeightF;
  int32_t* const graphs = cells.handles;
  if (total > countX * countY) return -1;
  // A step larger than the cell leaves gaps: cells of 32 with a step of 40 start at 0, 40 and 80.
  // The float steps fall back on their own, by their own zero test.
  const int stepX = cells.stepX != 0 ? cells.stepX : cellWidth;
  const int stepY = cells.stepY != 0 ? cells.stepY : cellHeight;
  const float stepXF = cells.stepXF != 0.0f ? cells.stepXF : cellWidthF;
  const float stepYF = cells.stepYF != 0.0f ? cells.stepYF : cellHeightF;
  // Without reuse, the image is loaded into the base graph and the cells become pieces that share
  // its texture. With reuse, the cells must already be graphs, and they just receive new pixels.
  if (!reuse) {
    if (CreateGraphsFromLoadedImage(params, 0, baseGraph, image, alphaImage, noWait) < 0) return -1;
    for (int i = 0; i < total; ++i) {
      // Cells run row by row: with countX 4, cell 6 is column 2 of row 1.
      const int column = i % countX, row = i / countX;
      // The full step has to fit, not just the cell: in an image 100 wide with a step of 40,
      // column 2 needs 120 and is refused. Cells set up before that stay set up.
      if (column * stepX + stepX > image->Width || (row + 1) * stepY > image->Height) {
        AddLogUtf16(
            u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。"
            u" in CreateDivGraphFromGraphImage\n");
        return -1;
      }
      if (SetupSubRectGraph(graphs[i], column * stepX, row * stepY, cellWidth, cellHeight, column * stepXF,
                            row * stepYF, cellWidthF, cellHeightF, baseGraph, noWait) < 0) {
        AddLogUtf16(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
        return -1;
      }
    }
    return 0;
  }
  // The records are copied because the mask update writes to their colour description, and the
  // caller's images are const.
  BaseImage color = *image;
  BaseImage alpha{};
  UpdateColorDataSpareMask(&color.Color);
  if (alphaImage) {
    alpha = *alphaImage;
    UpdateColorDataSpareMask(&alpha.Color);
  }
  if (QueryGraphSize(graphs[0], nullptr, nullptr) < 0) return -1;
  // The whole grid must fit, even when total leaves its last cells unused.
  if (image->Width < stepX * countX || image->Height < stepY * countY) return -1;
  if (alphaImage && (alphaImage->Width != image->Width || alphaImage->Height != image->Height)) return -1;
  return DivideImageIntoGraphs(&color, alphaImage ? &alpha : nullptr, total, countX, countY, stepX, stepY, stepXF,
                               stepYF, graphs, 1, noWait);
}

int DivideImageIntoGraphs(const BaseImage* image, const BaseImage* alphaImage, int total, int countX, int countY,
                          int stepX, int stepY, float stepXF, float stepYF, const int32_t* graphs, int transparent,
                          int noWait) {
  if (total > countX * countY || !IsGraphicsInitialized() || total < 1) return -1;
  // All handles are checked before any is changed, so a bad one leaves every cell as it was. The
  // loops below rely on this and use the records without testing them again.
  for (int i = 0; i < total; ++i) {
    if (!GetGraphRecord(graphs[i], noWait)) return -1;
  }
  bool shared = true;
  // If all cells use the same image, one transfer can fill them together; a single cell with
  // another image sends each through its own transfer.
  GraphImageInfo* first = GetGraphRecord(graphs[0], 1)->image;
  for (int i = 0; i < total; ++i) {
    GraphRecord* cell = GetGraphRecord(graphs[i], 1);
    const int column = i % countX, row = i / countX;
    // The new corners are stored even for the single transfer, so that a restore later finds each
    // cell's part of the new image.
    cell->sourceX = i == 0 ? 0 : column * stepX;
    cell->sourceY = i == 0 ? 0 : row * stepY;
    cell->sourceXF = i == 0 ? 0.0f : column * stepXF;
    cell->sourceYF = i == 0 ? 0.0f : row * stepYF;
    shared = shared && cell->image == first;
  }
  bool failed = false;
  if (shared && first) {
    const PixelRect whole{0, 0, first->width, first->height};
    failed = TransferBaseImageToGraph(&whole, 0, 0, graphs[0], image, alphaImage, first->format.blendImage, transparent,
                                      1, noWait) < 0;
  } else {
    for (int i = 0; i < total; ++i) {
      const GraphRecord* cell = GetGraphRecord(graphs[i], 1);
      // Taken from the cell graph's own size rather than the step, so gaps between cells are not
      // copied.
      const PixelRect rect{cell->sourceX, cell->sourceY, cell->sourceX + cell->width, cell->sourceY + cell->height};
      const int blend = cell->image ? cell->image->format.blendImage : 0;
      if (TransferBaseImageToGraph(&rect, 0, 0, graphs[i], image, alphaImage, blend, transparent, 0, noWait) < 0) {
        // The loop goes on after a failure, so the remaining cells still get their pixels although
        // the call reports -1.
        failed = true;
      }
    }
  }
  // Cells whose pixels did not arrive are not a divided image.
  if (failed) {
    AddLogUtf16(u"画像データの転送に失敗しました in DivideImageIntoGraphs\n");
    return -1;
  }
  return 0;
}

// ---- In-place writes ----

int CopyGraphRectToGraph(int32_t sourceGraph, int surface, int level, int left, int top, int right, int bottom,
                         int destX, int destY, int32_t destGraph) {
  GraphRecord* dest = GetGraphRecord(destGraph, 0);
  if (!dest || !dest->image) return -1;
  // A handle that is not a graph means the current draw target, whose size then sets the limits.
  GraphRecord* source = GetGraphRecord(sourceGraph, 0);
  const int sourceWidth = source ? source->width : g_DrawState.drawTargetWidth;
  const int sourceHeight = source ? source->height : g_DrawState.drawTargetHeight;
  // right and bottom are exclusive and may equal the source's size; an empty or reversed rectangle
  // is refused.
  if (left < 0 || left >= right || right > sourceWidth || top < 0 || top >= bottom || bottom > sourceHeight) return -1;
  // Refused, not clipped; a destination before the graph's corner is refused too.
  if (destX < 0 || destY < 0 || dest->width < right - left + destX || dest->height < bottom - top + destY) return -1;
  // The destination decides which renderer does the copy. source is null when the draw target is
  // read.
  if (DrawOps(dest->image->format.hardware)
          .CopyGraphRect(dest, source, sourceGraph, surface, level, sourceWidth, sourceHeight, left, top, right, bottom,
                         destX, destY) < 0) {
    return -1;
  }
  return 0;
}

int FillGraph(int32_t graph, int red, int green, int blue, int alpha, int noWait) {
  GraphRecord* record = GetGraphRecord(graph, noWait);
  if (!record || !record->image) return -1;
  // The graph is a piece of its image, and clearing the texture would also paint the graphs that
  // share it. Drawing a box touches just this graph's area.
  if (record->width != record->image->width || record->height != record->image->height) {
    return FillGraphByDrawing(graph, 0, 0, record->width, record->height, red, green, blue, alpha);
  }
  // Brings each channel into 0 to 255: -5 becomes 0 and 300 becomes 255. The drawing path above
  // gets the values as they were given.
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  red = clamp(red);
  green = clamp(green);
  blue = clamp(blue);
  alpha = clamp(alpha);
  const int result = DrawOps(record->image->format.hardware).FillGraph(record, red, green, blue, alpha, noWait);
  if (result == 2) {
    // The renderer cannot clear this texture: write a filled image instead.
    BaseImage image{};
    if (CreateArgb32BaseImage(record->width, record->height, &image) < 0) return -1;
    ClearBaseImageToColor(&image, red, green, blue, alpha);
    // Going through the reload also makes the filled image the graph's restore source, in place of
    // the picture it held before. The reload keeps its own copy, so the local image can be
    // disposed of right after.
    ReloadGraphFromImageData(graph, &image, nullptr);
    DisposeBaseImage(&image);
    return 0;
  }
  return result < 0 ? -1 : 0;
}

}  // namespace ReRaz
