// The software filters' working images: a graph's rectangle read into a
// 32-bit base image (tile by tile for graphs held in hardware textures), the
// source, blend and destination images of a run, and the destination written
// back into its graph or drawn onto the back screen. Called by the type
// functions (RzFilterSoftware.cpp) and the door's in-place clear.
#include <cstring>

#include "Filter/RzFilter.h"
#include "Filter/RzFilterInternal.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"

namespace ReRaz {
namespace {

// Copies a locked region into the result at (x, y); the lock is released.
int CopyLocked(const PixelRect& lockRect, int32_t handle, int tile, int x, int y, BaseImage* result) {
  BaseImage locked{};
  if (LockDrawScreen(&lockRect, &locked, handle, 0, 0, 1, tile) < 0) return -1;
  const int copied = BltBaseImageRect(0, 0, lockRect.right - lockRect.left, lockRect.bottom - lockRect.top, x, y,
                                      &locked, result);
  UnlockDrawScreen();
  return copied;
}

// A graph held in hardware texture tiles: each tile overlapping the
// rectangle is locked in its own texture and copied to its place.
int ReadTiles(int32_t handle, const GraphRecord* graph, const PixelRect& rect, BaseImage* result) {
  const GraphTileEntry* tiles = graph->image->tiles;
  const GraphTileDrawEntry* entries = graph->DrawEntries();
  for (int i = 0; i < graph->drawEntryCount; ++i) {
    const GraphTileDrawEntry& e = entries[i];
    const int x1 = e.destX > rect.left ? e.destX : rect.left;
    const int y1 = e.destY > rect.top ? e.destY : rect.top;
    const int x2 = e.destX + e.width < rect.right ? e.destX + e.width : rect.right;
    const int y2 = e.destY + e.height < rect.bottom ? e.destY + e.height : rect.bottom;
    // A tile only touching the rectangle has nothing in it.
    if (x2 <= x1 || y2 <= y1) continue;
    const PixelRect lockRect{e.sourceX + (x1 - e.destX), e.sourceY + (y1 - e.destY), e.sourceX + (x2 - e.destX),
                             e.sourceY + (y2 - e.destY)};
    if (CopyLocked(lockRect, handle, (int)(e.tile - tiles), x1 - rect.left, y1 - rect.top, result) < 0) return -1;
  }
  return 0;
}

void EmptyImages(GraphFilterInfo* info) {
  info->sourceImage = BaseImage{};
  info->blendImage = BaseImage{};
  info->destImage = BaseImage{};
}

}  // namespace

int ReadGraphToBaseImage(int32_t handle, BaseImage* image, const PixelRect* rect) {
  *image = BaseImage{};
  const GraphRecord* graph = nullptr;
  int32_t width, height;
  if (handle == kScreenBack) {
    QueryGraphSize(handle, &width, &height);
  } else {
    graph = GetGraphRecord(handle, 0);
    if (!graph) return -1;
    width = graph->width;
    height = graph->height;
  }
  const PixelRect area = rect ? *rect : PixelRect{0, 0, width, height};
  if (area.left < 0 || area.top < 0 || area.right > width || area.bottom > height || area.right <= area.left ||
      area.bottom <= area.top) {
    return -1;
  }
  if (CreateArgb32BaseImage(area.right - area.left, area.bottom - area.top, image) < 0) {
    DisposeBaseImage(image);
    return -1;
  }
  int read;
  if (graph && IsHardwareInUse() && graph->image && graph->image->format.hardware && graph->image->tileCount > 0) {
    // Tiles need not cover every pixel of a sub-rectangle graph's edges.
    std::memset(image->Pixels, 0, (size_t)image->Pitch * (size_t)image->Height);
    read = ReadTiles(handle, graph, area, image);
  } else {
    read = CopyLocked(area, handle, 0, 0, 0, image);
  }
  if (read < 0) {
    DisposeBaseImage(image);
    return -1;
  }
  return 0;
}

int GraphFilter_PrepareImages(GraphFilterInfo* info, int destIsNew, int workWidth, int workHeight,
                              const PixelRect* rect) {
  const PixelRect area = rect ? *rect : PixelRect{info->srcX1, info->srcY1, info->srcX2, info->srcY2};
  info->workWidth = workWidth < 0 ? area.right - area.left : workWidth;
  info->workHeight = workHeight < 0 ? area.bottom - area.top : workHeight;
  EmptyImages(info);
  bool ok = ReadGraphToBaseImage(info->source, &info->sourceImage, &area) == 0;
  if (ok && info->mode) ok = ReadGraphToBaseImage(info->blendGraph, &info->blendImage, &area) == 0;
  if (ok && destIsNew) {
    // Cleared so that pixels a rule leaves unwritten are transparent black.
    ok = CreateArgb32BaseImage(info->workWidth, info->workHeight, &info->destImage) == 0;
    if (ok) std::memset(info->destImage.Pixels, 0, (size_t)info->destImage.Pitch * (size_t)info->destImage.Height);
  } else if (ok) {
    const PixelRect destArea{info->destX, info->destY, info->destX + info->workWidth,
                             info->destY + info->workHeight};
    ok = ReadGraphToBaseImage(info->dest, &info->destImage, &destArea) == 0;
  }
  if (!ok) {
    GraphFilter_DisposeImages(info);
    return -1;
  }
  return 0;
}

void GraphFilter_DisposeImages(GraphFilterInfo* info) {
  DisposeBaseImage(&info->sourceImage);
  DisposeBaseImage(&info->blendImage);
  DisposeBaseImage(&info->destImage);
  EmptyImages(info);
}

int GraphFilter_FinishImages(GraphFilterInfo* info) {
  DisposeBaseImage(&info->sourceImage);
  DisposeBaseImage(&info->blendImage);
  if (!info->destImage.Pixels) return 0;
  int result;
  if (info->dest != kScreenBack) {
    const PixelRect whole{0, 0, info->workWidth, info->workHeight};
    result = TransferBaseImageToGraph(&whole, info->destX, info->destY, info->dest, &info->destImage, nullptr, 0, 0,
                                      0, 0);
  } else if (!IsHardwareInUse()) {
    // The software renderer has no draw mode that stores a pixel unchanged:
    // the pixels go straight into the locked back screen.
    const PixelRect area{info->destX, info->destY, info->destX + info->workWidth, info->destY + info->workHeight};
    BaseImage screen{};
    result = LockDrawScreen(&area, &screen, kScreenBack, 0, 0, 0, 0);
    if (result >= 0) {
      result = BltBaseImageRect(0, 0, info->workWidth, info->workHeight, 0, 0, &info->destImage, &screen);
      UnlockDrawScreen();
    }
  } else {
    // Mode 14 writes the image's colour and alpha unchanged.
    int32_t mode = 0, param = 0;
    GetBlendModeParam(&mode, &param);
    SetBlendModeParam(14, 255);
    result = DrawBaseImageAtPoint(info->destX, info->destY, &info->destImage);
    SetBlendModeParam(mode, param);
  }
  DisposeBaseImage(&info->destImage);
  EmptyImages(info);
  return result < 0 ? -1 : 0;
}

void ClearGraphRectTransparent(int32_t graph, int x, int y, int width, int height) {
  BaseImage clear{};
  if (CreateArgb32BaseImage(width, height, &clear) == 0) {
    ClearBaseImageToColor(&clear, 0, 0, 0, 0);
    const PixelRect whole{0, 0, width, height};
    TransferBaseImageToGraph(&whole, x, y, graph, &clear, nullptr, 0, 0, 0, 0);
  }
  DisposeBaseImage(&clear);
}

}  // namespace ReRaz
