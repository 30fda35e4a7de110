// The software renderer's memory images behind the front-end's graphs and
// screen: made, viewed, written, filled, copied and freed, and the layer's
// copies of the draw state. Part of the software renderer's table
// (RzSoftwareBackEnd.cpp); the front-end reaches them through DrawOps.
#include "Core/RzBase.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzLog.h"
#include "Software/RzSoftwareBackEnd.h"

namespace ReRaz {

namespace {

// The software memory image's transparent palette index: the first entry
// holding the transparent colour, else 0.
void UpdatePaletteTransparentIndex(MemImg* image, int is32Bit) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  if (!software || !software->GetImageInfo || !software->SetTransparentIndex || !software->GetColorData) return;
  MemImgInfo info{};
  if (software->GetImageInfo(image, &info) < 0 || !info.palette) return;
  const ColorData* color = software->GetColorData(is32Bit, 0, 0);
  if (!color) return;
  const uint32_t key = FrontView().settings->transparentColorKey;
  const uint32_t value = MakeColorValueByColorData(color, key >> 16 & 0xFF, key >> 8 & 0xFF, key & 0xFF, 255);
  // Entries of 4 bytes in a 32-bit palette, of 2 in a 16-bit one.
  const uint8_t* entries = reinterpret_cast<const uint8_t*>(info.palette);
  int index = 0;
  for (int i = 0; i < 256; ++i) {
    uint32_t entry = 0;
    CopyBytes(&entry, entries + (is32Bit ? 4 : 2) * i, is32Bit ? 4 : 2);
    const bool match = is32Bit ? (entry & 0xFFFFFF) == (value & 0xFFFFFF) : entry == value;
    if (match) {
      index = i;
      break;
    }
  }
  software->SetTransparentIndex(image, index);
}

}  // namespace

// ---- The layer's draw state, told whatever renderer runs ----

int SetMemoryDrawArea(const PixelRect* area) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  if (software && software->SetDrawArea) software->SetDrawArea(area);
  return 0;
}

int SetMemoryBlendMode(int mode, int param) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  if (software && software->SetBlendMode) software->SetBlendMode(mode, param);
  return 0;
}

int SetMemoryColorType(int is32Bit) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  if (software && software->SetDefaultColorType) software->SetDefaultColorType(is32Bit);
  return 0;
}

int InitializeMemoryBlendTables() {
  if (const SoftwareRendererOps* software = SoftwareRenderer(); software && software->InitializeBlendTables) {
    software->InitializeBlendTables();
  }
  return 0;
}

// ---- Images ----

const ColorData* GetMemoryColorData(int is32Bit, int alpha, int palette) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  return software && software->GetColorData ? software->GetColorData(is32Bit, alpha, palette) : nullptr;
}

int GetMemoryImageInfo(const MemImg* image, MemImgInfo* info) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  return software && software->GetImageInfo ? software->GetImageInfo(image, info) : -1;
}

int ReleaseMemoryImage(MemImg* image) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  if (software && software->TerminateImage) software->TerminateImage(image);
  return 0;
}

int CreateScreenImages(MemImg** images) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  const int is32 = ScreenColorBits() != 16 ? 1 : 0;
  const ScreenSettings& screen = *FrontView().screen;
  const int width = screen.width ? screen.width : 640;
  const int height = screen.height ? screen.height : 480;
  images[0] =
      software && software->CreateImageDefaultType ? software->CreateImageDefaultType(width, height, is32) : nullptr;
  if (!images[0]) {
    AddLogUtf16(u"仮画面用の MEMIMG の作成に失敗しました\n");
    return 0;
  }
  images[1] = software->CreateImageDefaultType(width, height, is32);
  if (!images[1]) {
    AddLogUtf16(u"補助用の MEMIMG の作成に失敗しました\n");
    return 0;
  }
  if (software->CreateImage) {
    images[2] = software->CreateImage(width, height, -1, 0, is32, 0, 0);
    images[3] = software->CreateImage(width, height, -1, 0, is32, 0, 1);
  }
  const int32_t* bg = FrontView().draw->backgroundColor;
  if (const ColorData* color = software->GetColorData ? software->GetColorData(is32, 0, 0) : nullptr) {
    if (software->FillBox)
      software->FillBox(images[0], nullptr, MakeColorValueByColorData(color, bg[0], bg[1], bg[2], bg[3]));
  }
  if (software->SetDrawImage) software->SetDrawImage(images[0]);
  return 0;
}

int CreateGraphImage(GraphImageInfo* image, int paletteFlag, int drawable) {
  const GraphFormatRequest& format = image->format;
  const int width = image->width, height = image->height;
  const SoftwareRendererOps* software = SoftwareRenderer();
  if (!format.blendImage) {
    const bool is32 = format.colorBits != 16;
    image->colorFormatIndex = 51 + (is32 ? 2 : 0) + (format.alpha ? 1 : 0);
    uint32_t transparent = 65535;
    if (!paletteFlag) {
      const ColorData* color =
          software && software->GetColorData ? software->GetColorData(is32, format.alpha, 0) : nullptr;
      const uint32_t key = FrontView().settings->transparentColorKey;
      transparent = color ? MakeColorValueByColorData(color, key >> 16 & 0xFF, key >> 8 & 0xFF, key & 0xFF, 255) : 0;
    }
    // A drawable graph starts transparent black, as a hardware target does:
    // the game draws into some without clearing them first. Made zero rather
    // than cleared, a big layer nobody draws on costs no page; a renderer
    // without zeroed images answers null and the image is cleared instead.
    const bool zeroed = drawable && software && software->CreateZeroedImage;
    image->memImg =
        zeroed ? software->CreateZeroedImage(width, height, -1, transparent, is32 ? 1 : 0, paletteFlag, format.alpha)
               : nullptr;
    if (!image->memImg) {
      image->memImg =
          software && software->CreateImage
              ? software->CreateImage(width, height, -1, transparent, is32 ? 1 : 0, paletteFlag, format.alpha)
              : nullptr;
      if (!image->memImg) {
        AddLogUtf16(u"メモリイメージの作成に失敗しました\n");
        return -1;
      }
      if (drawable && software->FillBox) software->FillBox(image->memImg, nullptr, 0);
    }
  } else {
    image->memImg =
        software && software->CreateImage ? software->CreateImage(width, height, -1, 0, 2, 0, 0) : nullptr;
    if (!image->memImg) {
      AddLogUtf16(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
      return -1;
    }
  }
  return 0;
}

int ReleaseGraphImage(GraphImageInfo* image) {
  if (image->memImg) ReleaseMemoryImage(image->memImg);
  return 0;
}

// The graph's view of its image's rectangle, made anew.
int MakeGraphView(GraphRecord* graph) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  if (graph->memImg && software && software->TerminateImage) software->TerminateImage(graph->memImg);
  graph->memImg =
      software && software->MakeDerivedImage
          ? software->MakeDerivedImage(graph->image->memImg, graph->useX, graph->useY, graph->width, graph->height)
          : nullptr;
  return graph->memImg ? 0 : -1;
}

// Rows straight into a software graph of the same depth, else through the
// format converter.
int CopyFrameToGraph(GraphRecord* record, const BaseImage* frame) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  if (!frame || !software || !record->memImg) return 0;
  MemImgInfo info{};
  const bool sameDepth = software->GetImageInfo && software->GetImageInfo(record->memImg, &info) == 0 &&
                         frame->Color.BitDepth == (info.pixelType == 1 ? 32 : info.pixelType == 0 ? 16 : 8);
  if (sameDepth && info.pixels) {
    const int rowBytes = record->width * (ScreenColorBits() / 8);
    const int rows = frame->Height < record->height ? frame->Height : record->height;
    for (int y = 0; y < rows; ++y) {
      CopyBytes(info.pixels + (size_t)info.pitch * y, frame->Pixels + (size_t)frame->Pitch * y,
                (size_t)(rowBytes < frame->Pitch ? rowBytes : frame->Pitch));
    }
  } else if (software->BltBaseImage) {
    software->BltBaseImage(frame, nullptr, record->memImg, 0, 0, record->width, record->height, 0, 0, 0);
  }
  return 0;
}

// The base image's rectangle into the graph's memory image, clipped to the
// graph and to the source; a palette image's transparent index follows it.
int BltBmpOrBaseImageToGraph3(const PixelRect* sourceRect, int destX, int destY, int32_t graph, const BaseImage* image,
                              const BaseImage* alphaImage, int, int transparent, int positionMode, int noWait) {
  GraphRecord* record = GetGraphRecord(graph, noWait);
  if (!record || !record->image) return -1;
  const PixelRect& rect = *sourceRect;
  const BaseImage& color = *image;
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  const int limitX = positionMode == 0 ? record->width : record->image->width;
  const int limitY = positionMode == 0 ? record->height : record->image->height;
  if (destX + width > limitX) width = limitX - destX;
  if (destY + height > limitY) height = limitY - destY;
  // Nor may the copy read past the source image.
  if (rect.left + width > color.Width) width = color.Width - rect.left;
  if (rect.top + height > color.Height) height = color.Height - rect.top;
  if (positionMode == 0) {
    destX += record->useX;
    destY += record->useY;
  }
  const SoftwareRendererOps* software = SoftwareRenderer();
  if (width < 1 || height < 1 || !software || !software->BltBaseImage ||
      software->BltBaseImage(image, alphaImage, record->image->memImg, rect.left, rect.top, width,
                             height, destX, destY, transparent) < 0) {
    return -1;
  }
  if (record->image->format.palette) {
    UpdatePaletteTransparentIndex(record->image->memImg, record->image->format.colorBits != 16);
  }
  return 0;
}

// A rectangle of a graph (null source: the screen) into another graph.
int CopyGraphRect(GraphRecord* dest, GraphRecord* source, int32_t, int, int, int, int, int left, int top, int right,
                  int bottom, int destX, int destY) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  MemImg* from = source ? source->memImg : GetSoftwareScreenImage();
  const PixelRect rect{left, top, right, bottom};
  if (!software || !software->BltImage || !from || !dest->memImg) return -1;
  return software->BltImage(dest->memImg, from, &rect, destX, destY) < 0 ? -1 : 0;
}

// In the current blend mode, in the screen's colour (alpha has no place).
int FillGraphRect(GraphRecord* graph, const PixelRect* rect, int red, int green, int blue) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  if (!software || !software->DrawFillBox || !graph->memImg) return -1;
  software->DrawFillBox(graph->memImg, rect, MakeScreenColorValue(red, green, blue));
  return 0;
}

int FillGraph(GraphRecord* graph, int red, int green, int blue, int, int) {
  const PixelRect rect{0, 0, graph->width, graph->height};
  return FillGraphRect(graph, &rect, red, green, blue);
}

}  // namespace ReRaz
