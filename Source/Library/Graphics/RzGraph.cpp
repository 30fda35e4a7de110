// Graph handles and their creation: the handle type's callbacks, record
// access, the keep predicate of bulk deletions, the format request, the
// texture tiles, the set-up of a graph's image and its tile draw information,
// and the creators built on them.
#include "Graphics/RzGraph.h"

#include <cstddef>

#include "Core/RzASyncLoad.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// One axis may use up the whole tile allowance, since an image one tile high can have that many
// columns.
constexpr int kMaxTilesPerAxis = kMaxGraphTiles;

// A tile's place in the image and the size of its texture. The texture may reach past the image's
// edge; SetupGraphHandle works out the used part later.
struct TileLayout {
  int32_t x, y, width, height;
};

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32.
size_t AlignUp(size_t value) { return (value + 15) & ~(size_t)15; }

// Each renderer has its own texture record, so the size comes from its operation table; 16 serves
// when there is no table or it names no size.
int32_t TextureRecordSize() {
  const GraphicsBackEndOps* ops = ActiveGraphicsBackEndOps();
  return ops && ops->textureRecordSize > 0 ? ops->textureRecordSize : 16;
}

// Lays the tiles row by row from the per-axis sizes, then cuts non-square
// tiles into squares for a device that only takes square textures. False
// when the image needs more tiles than an image may have.
bool LayOutTiles(const uint16_t* widths, int columns, const uint16_t* heights, int rows, bool squareOnly,
                 TileLayout* tiles, int* count) {
  // Refused before anything is written, because the caller's array holds kMaxGraphTiles entries.
  if (columns * rows > kMaxGraphTiles) return false;
  int n = 0;
  int y = 0;
  for (int j = 0; j < rows; ++j) {
    int x = 0;
    for (int i = 0; i < columns; ++i) {
      tiles[n++] = TileLayout{x, y, widths[i], heights[j]};
      x += widths[i];
    }
    y += heights[j];
  }
  if (squareOnly) {
    // The count is fixed here so that the squares appended below are not visited again. A 256x64
    // tile has side 64 and 4 squares: the tile itself shrinks to the first, and three more are
    // added at x + 64, x + 128 and x + 192.
    const int original = n;
    for (int k = 0; k < original; ++k) {
      TileLayout& tile = tiles[k];
      if (tile.width == tile.height) continue;
      const bool wide = tile.width > tile.height;
      const int side = wide ? tile.height : tile.width;
      const int squares = (wide ? tile.width : tile.height) / side;
      // One less than the number of squares, since the first reuses the tile's own entry.
      if (n + squares - 1 > kMaxGraphTiles) return false;
      for (int s = 1; s < squares; ++s) {
        tiles[n++] = TileLayout{wide ? tile.x + s * side : tile.x, wide ? tile.y : tile.y + s * side, side, side};
      }
      tile.width = tile.height = side;
    }
  }
  *count = n;
  return true;
}

int Min(int a, int b) { return a < b ? a : b; }

// Runs a creation queued by CreateGraphFromParams. The arguments carry no names or types, so they
// must be unpacked in exactly the order its pack lambda writes them: params, graph, width, height,
// palette flag, palette bits, alpha flag.
void CreateGraphTask(ASyncLoadRequest* request) {
  GraphCreateParams params;
  int32_t offset = 0;
  const void* bytes = UnpackASyncArgBytes(request->arguments, &offset);
  CopyBytes(&params, bytes, sizeof params);
  const int32_t graph = (int32_t)UnpackASyncArgInt32(request->arguments, &offset);
  const int width = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const int height = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const int paletteFlag = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const int paletteBits = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const int alphaFlag = (int)UnpackASyncArgInt32(request->arguments, &offset);
  // No-wait is 1 because the handle still counts this very request as pending; waiting for it here
  // would never end.
  const int result = SetupGraphHandle(&params, graph, width, height, alphaFlag, paletteFlag, paletteBits, 0, -1, 1);
  // The record is looked up again, as set-up may have resized it, and the result is stored before
  // the count below drops, so that whoever waits for the count finds it. The free comes last, once
  // nothing is pending.
  if (HandleRecordHeader* record = GetHandleRecord(graph)) record->asyncResult = result < 0 ? -1 : 0;
  DecHandleASyncCount(graph);
  if (result < 0) FreeTypedHandle(graph, 0, 0);
}

}  // namespace

// ---- Handles ----

int RegisterGraphHandleType() {
  // The registered size is just the starting size: BuildGraphTileDrawInfo enlarges a single record
  // when its tile entries need more room.
  return RegisterHandleType(kGraphHandleType, (int32_t)sizeof(GraphRecord), kGraphMaxHandles, nullptr,
                            TerminateGraphHandle, DumpGraphHandle, RZ_W("Graph"));
}

namespace {
// The record that stands behind kGraphPartHandle, a handle value GetGraphRecord answers without
// the handle table.
GraphRecord* g_GraphPart = nullptr;
}  // namespace

// Returns the record set before, so a caller can put it back when done. Just the pointer is kept;
// the record must outlive its use here.
GraphRecord* SetGraphPartRecord(GraphRecord* record) {
  GraphRecord* previous = g_GraphPart;
  g_GraphPart = record;
  return previous;
}

// Turns a handle into its record, or null for a negative handle, one of another type or one that
// is gone. Unless noWait is set it first waits for a pending load. The pointer should not be kept
// across a resize or a free of the handle.
GraphRecord* GetGraphRecord(int32_t graph, int noWait) {
  if (graph == kGraphPartHandle) return g_GraphPart;
  if (graph < 0 || ((graph & kHandleTypeMask) >> kHandleTypeShift) != kGraphHandleType) return nullptr;
  HandleRecordHeader* record = GetHandleRecord(graph);
  if (!record) return nullptr;
  // A failed load's handle is marked to go before its count reaches zero,
  // and goes under the handle lock after: a record seen at zero but so
  // marked is waited for under that lock, never taken as loaded.
  if (!noWait && (record->asyncCount != 0 || record->freeWhenLoaded)) {
    // With a single pending load whose request is known, that request is waited for directly. The
    // record is fetched anew afterwards, because the load may have moved or freed it; whatever is
    // still pending goes to ValidateHandleWaitLoad.
    if (record->asyncCount == 1 && record->asyncRequest >= 0) WaitASyncLoadRequest(record->asyncRequest);
    record = GetHandleRecord(graph);
    if (record && (record->asyncCount != 0 || record->freeWhenLoaded) && ValidateHandleWaitLoad(graph) < 0) {
      return nullptr;
    }
    // A failed load frees its handle.
    record = GetHandleRecord(graph);
    if (!record) return nullptr;
  }
  return reinterpret_cast<GraphRecord*>(record);
}

// Waits for a pending load, so a graph whose load fails answers 0.
int IsGraphHandleValid(int32_t graph) { return GetGraphRecord(graph, 0) ? 1 : 0; }

// The handle type's end callback. It first takes the graph out of the draw state, so that no
// target or depth buffer names a dead handle, and then gives up its share of the image.
int TerminateGraphHandle(HandleRecordHeader* record) {
  auto* graph = reinterpret_cast<GraphRecord*>(record);
  const int32_t handle = record->handle;
  DrawState& s = g_DrawState;
  for (int slot = 0; slot < kRenderTargetSlots; ++slot) {
    if (s.drawTarget[slot] != handle) continue;
    // Slot 0 must have a target and goes back to the front screen; the other slots are merely
    // emptied, and that only with a hardware renderer.
    if (slot == 0) {
      SetDrawTarget(kScreenFront);
    } else if (IsHardwareInUse()) {
      s.drawTarget[slot] = -1;
      s.drawTargetSurface[slot] = 0;
      s.drawTargetMipLevel[slot] = 0;
      Graphics_Hardware_SyncDrawTargets();
      Graphics_Hardware_SetRenderTargetSlot(slot, -1, 0, 0);
    }
  }
  if (s.depthBufferGraph == handle && IsGraphicsInitialized()) {
    WaitWhileInactive();
    // The back screen's depth buffer is taken up only when the check accepts it; otherwise
    // depthBufferGraph stays as it is.
    if (Graphics_Hardware_CheckDepthBufferGraph(kScreenBack, nullptr) >= 0) {
      s.depthBufferGraph = kScreenBack;
      Graphics_Hardware_ApplyDepthBuffer();
    }
  }
  if (GraphImageInfo* image = graph->image) {
    // In software the memImg belongs to the handle, not to the shared image, so it goes with each
    // handle whatever the reference count says.
    if (!image->format.hardware && graph->memImg) {
      DrawOps(0).ReleaseMemoryImage(graph->memImg);
      graph->memImg = nullptr;
    }
    // Several handles may share one image, and the last of them releases the movie and the
    // textures. The single RZ_FREE also covers the tile entries and texture records, which
    // SetupGraphHandle put in the same block, so the textures have to be released before it.
    if (--image->refCount == 0) {
      if (image->movieHandle != -1) DeleteEngineHandle(image->movieHandle);
      DrawOps(image->format.hardware).ReleaseGraphTextures(image);
      RZ_FREE(image);
    }
    graph->image = nullptr;
  }
  KeepGraphRestoreSource(graph, nullptr);
  // Tells the owner of the flag that the graph no longer exists.
  if (graph->lostFlag) *graph->lostFlag = 1;
  return 0;
}

int DumpGraphHandle(HandleRecordHeader* record) {
  const auto* graph = reinterpret_cast<const GraphRecord*>(record);
  const WChar* file = graph->restoreSource ? GetGraphRestoreFileName(graph->restoreSource) : nullptr;
  AddLogFormatUtf16(u"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s", (unsigned)record->handle, (int)graph->width,
                    (int)graph->height, (int)graph->useX, (int)graph->useY,
                    file && file[0] ? (const char16_t*)file : u"None");
  return 0;
}

// Bulk deletions spare a graph when this answers 1. keepAlways holds even while the graphics
// system ends, keepOnModeChange not then.
int KeepGraphOnReset(HandleRecordHeader* record) {
  const auto* graph = reinterpret_cast<const GraphRecord*>(record);
  if (graph->keepAlways) return 1;
  return graph->keepOnModeChange && !IsGraphicsEnding() ? 1 : 0;
}

// ---- Creation records ----

void InitDivisionParams(GraphCreateParams* params) {
  *params = GraphCreateParams{};
  // Taken from the settings in g_DrawAside as they are at this moment; a later change does not
  // reach params already filled.
  params->transparentColor = g_DrawAside.transparentColorKey;
  params->colorBits = g_DrawAside.createColorBits;
  params->alphaTest = g_DrawAside.createAlphaTest;
  params->managed = 1;
  params->depthBuffer = 1;
  params->keepOnModeChange = g_DrawAside.graphCreateOptionInverted;
}

// Takes colour depth and alpha from its arguments instead of the g_DrawAside settings
// InitDivisionParams reads.
void InitGraphCreateParams(GraphCreateParams* params, int colorBits, int alphaFlag, int alphaTest) {
  *params = GraphCreateParams{};
  params->transparentColor = 0xFF00FF;
  params->colorBits = colorBits;
  params->alphaChannel = alphaFlag;
  params->alphaTest = alphaTest;
  params->managed = 1;
  params->levelCount = 1;
  params->noAlphaFile = 1;
}

void InitGraphCreateParamsForWork(GraphCreateParams* params, int colorBits, int alphaFlag) {
  *params = GraphCreateParams{};
  params->transparentColor = 0xFF00FF;
  params->colorBits = colorBits;
  params->alphaChannel = alphaFlag;
  params->renderTarget = 1;
  // The alpha flag is stored twice because BuildGraphFormatRequest reads renderTargetAlpha, not
  // alphaChannel, for a render target.
  params->renderTargetAlpha = alphaFlag;
  params->levelCount = 1;
  params->noAlphaFile = 1;
}

void BuildGraphFormatRequest(GraphFormatRequest* request, const GraphCreateParams* params, int width, int height,
                             int hasAlpha, int paletteFlag, int paletteBits, int blockKind, int levelCount) {
  // Settled in layers: general fields, mipmap levels, render target or plain image, then what the
  // renderer in use can do. Later steps overwrite earlier ones on purpose, so their order matters.
  GraphFormatRequest& r = *request;
  r = GraphFormatRequest{};
  r.hardware = IsHardwareInUse() ? 1 : 0;
  r.cubeMap = (uint8_t)params->cubeMap;
  r.managed = (uint8_t)params->managed;
  r.textureOption2 = (uint8_t)params->textureOption2;
  r.textureFormatOverride = (uint8_t)params->textureFormatOverride;
  r.blockKind = (uint8_t)blockKind;

  int levels = levelCount;
  // A levelCount of -1 leaves the choice to params, where 0 means one level and -1 the whole chain
  // down to 1x1.
  if (levels == -1) {
    levels = params->levelCount;
    if (levels == 0) {
      levels = 1;
    } else if (levels == -1) {
      levels = 1;
      // Each side halves and stops at 1, until both are there. 256x64 goes through 128x32, 64x16,
      // 32x8, 16x4, 8x2, 4x1 and 2x1 to 1x1, which makes 9 levels with the first.
      for (int w = width, h = height; w != 1 || h != 1;) {
        ++levels;
        w = w / 2 > 1 ? w / 2 : 1;
        h = h / 2 > 1 ? h / 2 : 1;
      }
    }
  }
  r.levelCount = (uint8_t)levels;

  // A render target takes its alpha from its own field and drops alpha test, blend image and
  // managed, whatever params says about them.
  if (params->renderTarget == 1) {
    r.renderTarget = 1;
    r.alpha = (uint8_t)params->renderTargetAlpha;
    r.levelCount = 1;
    r.alphaTest = 0;
    r.blendImage = 0;
    r.managed = 0;
  } else {
    r.renderTarget = 0;
    r.alpha = (uint8_t)hasAlpha;
    r.alphaTest = (uint8_t)params->alphaTest;
    r.blendImage = (uint8_t)params->blendImage;
  }

  if (r.hardware) {
    // A depth given in params wins; without one, an image with alpha gets 32 bits and any other
    // the screen's depth.
    r.colorBits = (uint8_t)(params->colorBits ? params->colorBits : hasAlpha == 1 ? 32 : ScreenColorBits());
    r.channelCount = (uint8_t)params->channelCount;
    r.channelBits = (uint8_t)(params->channelCount > 0 ? params->channelBits : 0);
    r.floatKind = (uint8_t)params->floatFlag;
    r.software = 0;
    // Real alpha replaces the alpha test, so the two are never both set for a hardware texture.
    if (r.alpha) r.alphaTest = 0;
    // The cases cannot collide: blendImage was already cleared for a render target above, and the
    // palette counts only for what is neither.
    if (r.blendImage) {
      r.colorBits = 32;
      r.alphaTest = 0;
      r.alpha = 1;
      r.renderTarget = 0;
    } else if (r.renderTarget) {
      // Replaces the single level set above by the render target's own number, at least 1.
      r.levelCount = (uint8_t)(params->renderTargetLevels > 1 ? params->renderTargetLevels : 1);
      r.channelCount = (uint8_t)params->renderTargetChannels;
      r.channelBits = (uint8_t)params->channelBits;
      r.floatKind = (uint8_t)params->renderTargetFloatKind;
      r.multiSampleCount = (uint8_t)params->multiSampleCount;
      r.multiSampleQuality = (uint8_t)params->multiSampleQuality;
    } else if (paletteFlag) {
      // Any palette depth other than 4 is taken as 8.
      r.colorBits = (uint8_t)(paletteBits == 4 ? 4 : 8);
    }
  } else {
    r.blockKind = 0;
    // A drawable image with alpha is 32-bit whatever the screen: the kernels
    // keep coverage only in byte 3 of a 32-bit pixel.
    const bool alphaTarget = r.renderTarget && r.alpha;
    r.colorBits = (uint8_t)(params->colorBits ? params->colorBits : alphaTarget ? 32 : ScreenColorBits());
    r.palette = (uint8_t)paletteFlag;
    // In software every graph can be drawn to except a blend image.
    r.renderTarget = r.blendImage ? 0 : 1;
    // Texture properties without a meaning for memory images are cleared, the level count among
    // them, even if it was worked out above.
    r.channelCount = r.channelBits = r.alphaTest = r.floatKind = r.cubeMap = r.levelCount = 0;
    r.multiSampleCount = r.multiSampleQuality = 0;
    r.software = 1;
    r.managed = 0;
  }
}

// Cuts one axis into texture sizes the device takes and returns how many, or -1 when there are too
// many. The sizes may add up to more than the axis, as the last texture can have unused room. With
// blockFlag no texture is smaller than 4.
int SplitSizeIntoTextureTiles(int size, uint16_t* tiles, int blockFlag) {
  const GraphicsDeviceCaps& caps = GraphicsCaps();
  const int smallest = blockFlag ? 4 : 1;
  const int largest = caps.maxTextureSize > smallest ? caps.maxTextureSize : smallest;
  // When the device takes free sizes, one texture of exactly this size will do; block formats
  // round up to a multiple of 4, so 30 becomes 32.
  if ((!caps.pow2Only || caps.nonPow2Conditional) && size <= largest) {
    tiles[0] = (uint16_t)(blockFlag ? (size + 3) & ~3 : size);
    return 1;
  }
  if (size <= smallest) {
    tiles[0] = (uint16_t)smallest;
    return 1;
  }
  int c = largest;
  while (c > smallest && c > size) c /= 2;
  // c was halved at least once, so the whole axis fits one texture. With a limit of 1024, size 300
  // stops at c = 256 and gets 512, while size 256 gets exactly 256.
  if (2 * c <= largest) {
    tiles[0] = (uint16_t)(c < size ? 2 * c : c);
    return 1;
  }
  int count = 0;
  int remaining = size;
  for (;;) {
    // Tested before the write, as the caller's array has just this many entries.
    if (count >= kMaxTilesPerAxis) return -1;
    tiles[count++] = (uint16_t)c;
    remaining -= c;
    if (remaining <= 0) break;
    // A rest over three quarters of the last texture is covered by doubling that one instead of
    // adding small pieces. With a limit of 256, size 316 becomes 256 and 32, rest 28, so the 32
    // grows to 64. Size 300 leaves rest 12 after 256 and 32, and goes on with 8 and 4.
    if (remaining > 3 * c / 4 && c < largest) {
      tiles[count - 1] = (uint16_t)(2 * c);
      break;
    }
    while (remaining < c && c > smallest) c /= 2;
  }
  if (count >= 2 && tiles[count - 1] == tiles[count - 2] && 2 * tiles[count - 1] <= largest) {
    tiles[count - 2] = (uint16_t)(2 * tiles[count - 2]);
    --count;
  }
  return count;
}

// ---- Set-up ----

int SetupGraphHandle(const GraphCreateParams* params, int32_t graph, int width, int height, int hasAlpha,
                     int paletteFlag, int paletteBits, int blockKind, int levelCount, int noWait) {
  // On any failure this returns -1 and leaves the handle itself to the caller, who has to free it.
  GraphRecord* record = GetGraphRecord(graph, noWait);
  if (!record || width < 1 || height < 1) return -1;
  const bool hardware = IsHardwareInUse() != 0;
  GraphFormatRequest request;
  BuildGraphFormatRequest(&request, params, width, height, hasAlpha, paletteFlag, paletteBits, blockKind, levelCount);

  TileLayout tiles[kMaxGraphTiles];  // set-up may run on several loading threads at once
  int tileCount = 0;
  if (hardware) {
    const int blockFlag = IsBlockFormatType(blockKind);
    uint16_t widths[kMaxTilesPerAxis], heights[kMaxTilesPerAxis];
    const int columns = SplitSizeIntoTextureTiles(width, widths, blockFlag);
    const int rows = SplitSizeIntoTextureTiles(height, heights, blockFlag);
    if (columns < 1 || rows < 1) return -1;
    // Drawing goes to one texture at a time, so a render target that would need several is
    // refused.
    if (request.renderTarget && columns * rows > 1) return -1;
    // More tiles than an image may have are refused rather than drawn in part.
    if (!LayOutTiles(widths, columns, heights, rows, GraphicsCaps().squareOnly != 0, tiles, &tileCount)) return -1;
  }

  const size_t recordBytes = AlignUp(sizeof(GraphImageInfo));
  const size_t entryBytes = AlignUp(sizeof(GraphTileEntry) * (size_t)tileCount);
  const size_t textureBytes = (size_t)TextureRecordSize() * (size_t)tileCount;
  // One zeroed block holds the image record, the tile entries and the renderer's texture records
  // in that order, the first two padded to 16 bytes. In software tileCount is 0, so the block is
  // the record alone and tiles stays null.
  auto* base = static_cast<uint8_t*>(RZ_CALLOC(recordBytes + entryBytes + textureBytes));
  if (!base) {
    AddLogUtf16(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    return -1;
  }
  auto* image = reinterpret_cast<GraphImageInfo*>(base);
  if (tileCount > 0) {
    image->tiles = reinterpret_cast<GraphTileEntry*>(base + recordBytes);
    for (int k = 0; k < tileCount; ++k) {
      image->tiles[k].texture =
          reinterpret_cast<GraphTextureRecord*>(base + recordBytes + entryBytes + (size_t)TextureRecordSize() * k);
    }
  }
  // Needed because the block is zeroed and TerminateGraphHandle takes any value but -1 for a movie
  // to delete.
  image->movieHandle = -1;
  image->format = request;
  image->transparentColor = params->transparentColor;
  image->width = width;
  image->height = height;
  image->refCount = 1;
  // Attached before the textures exist: if making them fails below, freeing the handle finds the
  // image here and releases it.
  record->image = image;
  record->keepAlways = params->keepAlways;
  record->keepOnModeChange = params->keepOnModeChange;
  record->useX = record->useY = 0;
  record->useXF = record->useYF = 0.0f;
  record->width = width;
  record->height = height;
  record->widthF = (float)width;
  record->heightF = (float)height;

  if (hardware) {
    image->colorFormatIndex = ClassifyColorFormat(&request);
    image->levelCount = request.levelCount;
    image->tileCount = tileCount;
    for (int k = 0; k < tileCount; ++k) {
      GraphTileEntry& tile = image->tiles[k];
      tile.x = tiles[k].x;
      tile.y = tiles[k].y;
      tile.textureWidth = tiles[k].width;
      tile.textureHeight = tiles[k].height;
      // The last texture of a row or column may reach past the image: 300 pixels in a 512-wide
      // texture leave usedWidth at 300.
      tile.usedWidth = Min(tile.textureWidth, width - tile.x);
      tile.usedHeight = Min(tile.textureHeight, height - tile.y);
    }
    if (request.renderTarget && params->depthBuffer) {
      image->depthBufferFlag = 1;
      image->depthBufferKind = params->depthBufferBits == 24 ? 1 : params->depthBufferBits == 32 ? 2 : 0;
    }
    if (Graphics_Hardware_CreateGraphTexture(image, noWait) < 0) return -1;
  } else {
    // Software formats run from 51 to 54: 16-bit is 51, or 52 with alpha; any other depth is 53,
    // or 54 with alpha. A blend image keeps the 0 of the zeroed block.
    if (!request.blendImage) image->colorFormatIndex = 51 + (request.colorBits != 16 ? 2 : 0) + (request.alpha ? 1 : 0);
    if (DrawOps(0).CreateGraphImage(image, paletteFlag, params->renderTarget == 1) < 0) return -1;
  }
  return BuildGraphTileDrawInfo(graph, noWait);
}

// Marks the tiles that the record's part of the image overlaps and returns their number, or -1 for
// none. Edges are half-open: a part starting at x 256 does not mark a tile covering 0 to 256.
int MarkGraphTiles(const GraphRecord& record, bool marks[kMaxGraphTiles]) {
  const GraphImageInfo* image = record.image;
  const int tileCount = image->tileCount;
  if (tileCount <= 0 || tileCount > kMaxGraphTiles) return -1;
  int marked = 0;
  for (int k = 0; k < tileCount; ++k) {
    const GraphTileEntry& tile = image->tiles[k];
    marks[k] = record.useX < tile.x + tile.usedWidth && tile.x < record.useX + record.width &&
               record.useY < tile.y + tile.usedHeight && tile.y < record.useY + record.height;
    if (marks[k]) ++marked;
  }
  return marked > 0 ? marked : -1;
}

// Writes one entry per marked tile, in tile order. The record must already have room for that many
// entries, which BuildGraphTileDrawInfo sees to.
void WriteGraphTileDrawEntries(GraphRecord* record, const bool marks[kMaxGraphTiles], int marked) {
  GraphImageInfo* image = record->image;
  record->drawEntryCount = marked;
  GraphTileDrawEntry* entry = record->DrawEntries();
  const float w = record->widthF, h = record->heightF;
  for (int k = 0; k < image->tileCount; ++k) {
    if (!marks[k]) continue;
    GraphTileEntry& tile = image->tiles[k];
    int dest[2], source[2], extent[2];
    const int use[2] = {record->useX, record->useY};
    const int size[2] = {record->width, record->height};
    const int start[2] = {tile.x, tile.y};
    const int used[2] = {tile.usedWidth, tile.usedHeight};
    for (int axis = 0; axis < 2; ++axis) {
      // Two cases per axis: the tile starts at or before the part, or inside it. For a part at x
      // 100, 300 wide, over two 256-wide tiles, the first gives dest 0, source 100 and width 156,
      // the second dest 156, source 0 and width 144; together they make the 300.
      if (start[axis] <= use[axis]) {
        dest[axis] = 0;
        source[axis] = use[axis] - start[axis];
        extent[axis] = Min(size[axis], start[axis] + used[axis] - use[axis]);
      } else {
        dest[axis] = start[axis] - use[axis];
        source[axis] = 0;
        extent[axis] = Min(used[axis], use[axis] + size[axis] - start[axis]);
      }
    }
    // Every field is written (no zeroing first: text draws rebuild one entry per glyph).
    entry->destX = dest[0];
    entry->destY = dest[1];
    entry->sourceX = source[0];
    entry->sourceY = source[1];
    entry->width = extent[0];
    entry->height = extent[1];
    entry->destXF = (float)dest[0];
    entry->destYF = (float)dest[1];
    entry->sourceXF = (float)source[0];
    entry->sourceYF = (float)source[1];
    entry->widthF = (float)extent[0];
    entry->heightF = (float)extent[1];
    const float x0 = (float)dest[0], x1 = (float)(dest[0] + extent[0]);
    const float y0 = (float)dest[1], y1 = (float)(dest[1] + extent[1]);
    // Divided by the texture's size and not by the used size, so unused room in the texture is
    // never shown: source end 300 in a 512-wide texture gives about 0.586.
    const float u0 = (float)source[0] / (float)tile.textureWidth;
    const float u1 = (float)(source[0] + extent[0]) / (float)tile.textureWidth;
    const float v0 = (float)source[1] / (float)tile.textureHeight;
    const float v1 = (float)(source[1] + extent[1]) / (float)tile.textureHeight;
    // Corner order is top left, top right, bottom left, bottom right, each as x, y, u, v.
    const float corners[4][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1}, {x1, y1, u1, v1}};
    for (int c = 0; c < 4; ++c) {
      for (int i = 0; i < 4; ++i) entry->vertex[c][i] = corners[c][i];
      // On or above the diagonal from the bottom-left to the top-right corner.
      entry->aboveDiagonal[c] = h - (h / w) * corners[c][0] >= corners[c][1] ? 1 : 0;
    }
    // Points into the image's own tile array, so an entry is good only as long as the record holds
    // that image.
    entry->tile = &tile;
    ++entry;
  }
}

// Works out which textures the handle's part touches and where each is drawn. It has to run again
// whenever the part or the image changes. A software graph gets a view on its memory image
// instead.
int BuildGraphTileDrawInfo(int32_t graph, int noWait) {
  GraphRecord* record = GetGraphRecord(graph, noWait);
  if (!record || !record->image) return -1;
  GraphImageInfo* image = record->image;
  if (!image->format.hardware) return DrawOps(0).MakeGraphView(record);
  bool marks[kMaxGraphTiles];
  const int marked = MarkGraphTiles(*record, marks);
  if (marked < 0) {
    AddLogUtf16(u"テクスチャ描画情報の作成に失敗しました\n");
    return -1;
  }
  const int32_t needed =
      (int32_t)(offsetof(GraphRecord, drawEntries) + sizeof(GraphTileDrawEntry) * (size_t)marked);
  // Records are enlarged here but not made smaller when fewer entries are needed.
  if (needed > record->header.recordSize) {
    if (ResizeHandleRecord(graph, needed) < 0) {
      AddLogUtf16(u"画像描画情報格納用メモリの確保に失敗しました\n");
      return -1;
    }
    // The resize may have moved the record, so the old pointer must not be used any more.
    record = GetGraphRecord(graph, 1);
  }
  WriteGraphTileDrawEntries(record, marks, marked);
  return 0;
}

// ---- Creators ----

int32_t CreateGraphFromParams(const GraphCreateParams* params, int width, int height, int paletteFlag, int paletteBits,
                              int asyncFlag, int noWait) {
  WaitWhileInactive();
  const int32_t graph = AllocTypedHandle(kGraphHandleType, noWait, -1);
  if (graph < 0) return -1;
  // Queued only from outside a load request; inside one the set-up is done directly.
  if (asyncFlag && GetCurrentASyncLoadRequestSlot() < 0) {
    auto pack = [&](uint8_t* block, int32_t* offset) {
      PackASyncArgBytes(block, offset, params, (int32_t)sizeof *params);
      PackASyncArgInt32(block, offset, (uint32_t)graph);
      PackASyncArgInt32(block, offset, (uint32_t)width);
      PackASyncArgInt32(block, offset, (uint32_t)height);
      PackASyncArgInt32(block, offset, (uint32_t)paletteFlag);
      PackASyncArgInt32(block, offset, (uint32_t)paletteBits);
      PackASyncArgInt32(block, offset, (uint32_t)params->alphaChannel);
    };
    int32_t size = 0;
    // With a null block the lambda only adds up the size, and the second run writes. Using the
    // same code for both keeps size and contents in step; CreateGraphTask must read in this order.
    pack(nullptr, &size);
    ASyncLoadRequest* request = AllocASyncLoadRequest(size);
    if (request) {
      request->function = CreateGraphTask;
      int32_t offset = 0;
      pack(request->arguments, &offset);
      // Once queued, the request is the queue's and the handle goes back to the caller while its
      // set-up may still be pending. If queueing fails, the request is still ours and is freed
      // here.
      if (QueueASyncLoadRequestForHandle(graph, request) == 0) return graph;
      RZ_FREE(request);
    }
    FreeTypedHandle(graph, 0, 0);
    return -1;
  }
  if (SetupGraphHandle(params, graph, width, height, params->alphaChannel, paletteFlag, paletteBits, 0, -1, noWait) <
      0) {
    // A handle made with no-wait holds a pending count: the free would wait for it forever.
    if (noWait) DecHandleASyncCount(graph);
    FreeTypedHandle(graph, 0, 0);
    return -1;
  }
  if (noWait) DecHandleASyncCount(graph);
  return graph;
}

int32_t CreateDrawableGraph(int width, int height, int alphaFlag) {
  GraphCreateParams params;
  InitDivisionParams(&params);
  params.renderTarget = 1;
  params.renderTargetAlpha = alphaFlag;
  // With asynchronous loading on, the handle can come back before its texture exists;
  // GetGraphRecord waits for it on first use.
  return CreateGraphFromParams(&params, width, height, 0, 0, IsASyncLoadEnabled(), 0);
}

// Derives the graph's format from the image and sets the handle up; the pixels are sent separately
// by SetGraphImageData.
int SetupGraphFromBaseImage(const GraphCreateParams* params, int32_t graph, const BaseImage* image,
                            const BaseImage* alphaImage, int noWait) {
  if (!IsGraphicsInitialized()) return -1;
  if (!noWait) WaitWhileInactive();
  if (alphaImage && (alphaImage->Width != image->Width || alphaImage->Height != image->Height)) return -1;
  // Worked on as a copy, since the image's cube map and channel facts override the caller's
  // params.
  GraphCreateParams p = *params;
  p.cubeMap = image->CubeFaceCount == 6 ? 1 : 0;
  const ColorData& color = image->Color;
  // The palette survives only for one-byte pixels with plain 8-bit colour masks and no separate
  // alpha image. Software also needs a palette without alpha. Otherwise the graph is made in full
  // colour.
  const bool keepPalette = color.PixelBytes == 1 && color.RedMask == 0xFF0000 && color.GreenMask == 0xFF00 &&
                           color.BlueMask == 0xFF && (IsHardwareInUse() || color.AlphaWidth == 0) && !alphaImage;
  if (color.ChannelCount && color.ChannelBits) {
    // Render targets have their own channel and float fields, because BuildGraphFormatRequest
    // reads those for them; channelBits is shared by both.
    if (p.renderTarget) {
      p.renderTargetChannels = color.ChannelCount;
      p.renderTargetFloatKind = color.IsFloat;
    } else {
      p.channelCount = color.ChannelCount;
      p.floatFlag = color.IsFloat;
    }
    p.channelBits = color.ChannelBits;
  }
  const int hasAlpha = color.AlphaWidth != 0 || alphaImage ? 1 : 0;
  // An image with its own mipmaps sets the level count; otherwise -1 leaves it to params.
  const int levels = image->MipMapCount > 0 ? image->MipMapCount : -1;
  return SetupGraphHandle(&p, graph, image->Width, image->Height, hasAlpha, keepPalette ? 1 : 0, 8, color.FormatType,
                          levels, noWait);
}

int CreateGraphsFromLoadedImage(const GraphCreateParams* params, int reuse, int32_t graph, const BaseImage* image,
                                const BaseImage* alphaImage, int noWait) {
  BaseImage colorCopy = *image;
  BaseImage alphaCopy{};
  // The spare mask is written into the copies, so the caller's const images stay as they were.
  UpdateColorDataSpareMask(&colorCopy.Color);
  if (alphaImage) {
    alphaCopy = *alphaImage;
    UpdateColorDataSpareMask(&alphaCopy.Color);
  }
  const BaseImage* alpha = alphaImage ? &alphaCopy : nullptr;
  if (reuse) {
    int32_t width, height;
    // A reused graph must match the image exactly, and the alpha image too, as nothing is scaled
    // here.
    if (QueryGraphSize(graph, &width, &height) < 0 || width != image->Width || height != image->Height) return -1;
    if (alpha && (alpha->Width != width || alpha->Height != height)) return -1;
  } else if (SetupGraphFromBaseImage(params, graph, &colorCopy, alpha, noWait) < 0) {
    return -1;
  }
  // A graph whose pixels did not arrive is not a loaded graph.
  if (SetGraphImageData(&colorCopy, alpha, 0, 0, graph, 1, noWait) < 0) {
    AddLogUtf16(u"画像データの転送に失敗しました in CreateGraphsFromLoadedImage\n");
    return -1;
  }
  return 0;
}

// Makes a graph from an image in memory at once, without queueing. On failure the handle is freed
// and -1 returned, so a caller never gets a graph without pixels.
int32_t CreateGraphFromBaseImage(const BaseImage* image, const BaseImage* alphaImage, int noWait) {
  if (!noWait) WaitWhileInactive();
  GraphCreateParams params;
  InitDivisionParams(&params);
  const int32_t graph = AllocTypedHandle(kGraphHandleType, noWait, -1);
  if (graph < 0) return -1;
  if (CreateGraphsFromLoadedImage(&params, 0, graph, image, alphaImage, noWait) < 0) {
    if (noWait) DecHandleASyncCount(graph);
    FreeTypedHandle(graph, 0, 0);
    return -1;
  }
  if (noWait) DecHandleASyncCount(graph);
  return graph;
}

// Halves with the same floor of 1 as the level count in BuildGraphFormatRequest: 256x64 at level 3
// is 32x8, at level 7 it is 2x1. Level 0 is the full size, and either output may be null.
int GetMipmapLevelSize(int width, int height, int level, int32_t* outWidth, int32_t* outHeight) {
  for (int i = 0; i < level; ++i) {
    width = width / 2 > 1 ? width / 2 : 1;
    height = height / 2 > 1 ? height / 2 : 1;
  }
  if (outWidth) *outWidth = width < 1 ? 1 : width;
  if (outHeight) *outHeight = height < 1 ? 1 : height;
  return 0;
}

// Answers 1 only for a hardware graph made with multisampling; an invalid handle or a software
// graph gives 0.
int GetGraphTextureOptionFlag(int32_t graph) {
  const GraphRecord* record = GetGraphRecord(graph, 0);
  if (!record || !record->image || !record->image->format.hardware) return 0;
  return record->image->format.multiSampleCount != 0 ? 1 : 0;
}

// In software the blend graph must be at least as large as the graph drawn, otherwise -1; a
// missing blend graph is refused too. Hardware renderers are not held to this and get 0.
int CheckSoftwareDrawSource(const GraphRecord* graph) {
  if (IsHardwareInUse()) return 0;
  const GraphRecord* blend = GetGraphRecord(g_DrawState.blendGraph, 0);
  if (!blend || blend->width < graph->width || blend->height < graph->height) return -1;
  return 0;
}

}  // namespace ReRaz
