// The software renderer's side of the graphics dispatch: its
// SoftwareRendererOps table over the memory images, the draw state and its
// tables and the kernels (RzMemImg.h). The front-end reaches it through
// SoftwareRenderer() whenever no hardware renderer is in use; the records it
// hands out (MemImg) belong to the front-end's graphs and screens until they
// are terminated here.
#include "Graphics/RzGraphicsDispatch.h"
#include "Software/RzMemImg.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// The software draw target and blend image, as the front-end selects them.
MemImg* g_DrawImage;
// Borrowed like the draw image: this layer never frees an image for being replaced here, and
// TerminateImage clears either selection when its image goes.
MemImg* g_BlendImage;

MemImg* NewRecord() { return static_cast<MemImg*>(RZ_CALLOC(sizeof(MemImg))); }

// An initialised record or null; a failed one is freed.
MemImg* Keep(MemImg* image, int result) {
  // Both tests matter: MakeDerivedImage passes a fixed 0, so for a view the validity check alone
  // decides.
  if (result == 0 && CheckValidMemImg(image)) return image;
  RZ_FREE(image);
  return nullptr;
}

MemImg* CreateImageWith(int extras, int width, int height, int pitch, uint32_t key, int pixelType, int paletteFlag,
                        int alphaFlag) {
  MemImg* image = NewRecord();
  if (!image) return nullptr;
  return Keep(image,
              InitializeMemImg(image, width, height, pitch, key, pixelType, paletteFlag, alphaFlag, extras, nullptr));
}

// The front-end's graphs pass pixel type 1 for 32-bit, 0 for 16-bit and 2 for blend images, which
// CopyFrameToGraph reads back as 8-bit.
MemImg* CreateImage(int width, int height, int pitch, uint32_t key, int pixelType, int paletteFlag, int alphaFlag) {
  return CreateImageWith(0, width, height, pitch, key, pixelType, paletteFlag, alphaFlag);
}

// A null answer is not final for the caller: CreateGraphImage then tries CreateImage and clears
// the pixels with FillBox.
MemImg* CreateZeroedImage(int width, int height, int pitch, uint32_t key, int pixelType, int paletteFlag,
                          int alphaFlag) {
  return CreateImageWith(kMemImgZeroPixels, width, height, pitch, key, pixelType, paletteFlag, alphaFlag);
}

MemImg* CreateImageDefaultType(int width, int height, int is32Bit) {
  MemImg* image = NewRecord();
  if (!image) return nullptr;
  return Keep(image, InitializeMemImgDefaultType(image, width, height, is32Bit ? kMemImgPixel32 : kMemImgPixel16));
}

// The view is a record of its own beside its source's, so it needs its own TerminateImage, which
// MakeGraphView calls on the old view before making another.
MemImg* MakeDerivedImage(MemImg* source, int x, int y, int width, int height) {
  MemImg* view = NewRecord();
  if (!view) return nullptr;
  MakeDerivedMemImg(view, source, x, y, width, height);
  return Keep(view, 0);
}

void TerminateImage(MemImg* image) {
  if (!image) return;
  // The selections are dropped before the record is freed, so neither pointer is left on released
  // memory.
  if (image == g_DrawImage) g_DrawImage = nullptr;
  if (image == g_BlendImage) g_BlendImage = nullptr;
  // The contents go first, while the record that leads to them still exists.
  TerminateMemImg(image);
  RZ_FREE(image);
}

// On null or an invalid image the answer is -1 and info stays untouched, so callers zero it
// beforehand or test the result.
int GetImageInfo(const MemImg* image, MemImgInfo* info) {
  if (!image || !CheckValidMemImg(image)) return -1;
  info->width = image->Width;
  info->height = image->Height;
  // Rows are spaced by the base image, not by the view's width: in a 100-pixel-wide 32-bit view of
  // a base with pitch 1024, the next row starts 1024 bytes on, not 400.
  info->pitch = image->Base->Pitch;
  info->pixelType = image->Base->PixelType;
  info->pixels = image->Pixels;
  // Null tells callers there is no palette. The pointer type does not give the entry size: a
  // 16-bit palette has 2-byte entries, so UpdatePaletteTransparentIndex steps through it as bytes.
  info->palette = image->Base->PaletteFlag ? reinterpret_cast<const uint32_t*>(image->Base->Palette) : nullptr;
  info->transparentColor = image->Base->KeyColor;
  info->alpha = image->Base->AlphaFlag;
  return 0;
}

// The table starts zeroed, so an operation not assigned here would be null, which is what the
// front-end's pointer tests look for.
SoftwareRendererOps MakeOps() {
  SoftwareRendererOps o{};
  o.name = "software";
  o.SetBlendMode = [](int mode, int param) { SetMemImgBlendMode(mode, param); };
  o.SetDrawBright = [](uint32_t rgb) { SetMemImgDrawBright(rgb); };
  o.SetDrawArea = [](const PixelRect* area) { SetMemImgDrawArea(area); };
  o.SetDefaultColorType = [](int is32Bit) { SetMemImgDefaultColorType(is32Bit ? kMemImgPixel32 : kMemImgPixel16); };
  o.InitializeBlendTables = [] { InitializeMemImgBlendTables(); };
  o.MakeBlendGraphRampTable = [](int position, int width) { MakeMemImgBlendGraphRampTable(position, width); };
  o.SetDrawImage = [](MemImg* image) { g_DrawImage = image; };
  o.SetBlendImage = [](MemImg* image) { g_BlendImage = image; };
  o.CreateImage = CreateImage;
  o.CreateZeroedImage = CreateZeroedImage;
  o.CreateImageDefaultType = CreateImageDefaultType;
  o.MakeDerivedImage = MakeDerivedImage;
  o.TerminateImage = TerminateImage;
  o.GetImageInfo = GetImageInfo;
  // Shares the key field with SetTransparentColor, so the later call of the two wins; for a
  // palette image the key is an index from 0 to 255.
  o.SetTransparentIndex = [](MemImg* image, int index) { SetMemImgKeyColor(image, (uint32_t)index); };
  o.GetColorData = [](int is32Bit, int alphaFlag, int paletteFlag) {
    return GetMemImgColorData(is32Bit ? kMemImgPixel32 : kMemImgPixel16, alphaFlag, paletteFlag);
  };
  // Answers 0 whatever the copy did, so clipping and size checks belong to the caller, as in
  // BltBmpOrBaseImageToGraph3.
  o.BltBaseImage = [](const BaseImage* image, const BaseImage* alpha, MemImg* dest, int sx, int sy, int w, int h,
                      int dx, int dy, int transparent) {
    BltBaseImageToMemImg(image, alpha, dest, sx, sy, w, h, dx, dy, transparent);
    return 0;
  };
  o.BltImage = [](MemImg* dest, MemImg* source, const PixelRect* rect, int x, int y) {
    BltMemImgToMemImg(dest, source, rect, x, y);
    return 0;
  };
  o.DrawFillBox = [](MemImg* dest, const PixelRect* rect, uint32_t color) {
    DrawMemImgFillBox(dest, rect, color);
    return 0;
  };
  // Takes a value already in the image's own pixel format and, with a null rectangle, covers the
  // whole image; DrawFillBox is the one that follows the blend mode.
  o.FillBox = [](MemImg* image, const PixelRect* rect, uint32_t value) {
    FillMemImgBox(image, rect, value);
    return 0;
  };
  o.SetTransparentColor = [](MemImg* image, uint32_t color) { SetMemImgKeyColor(image, color); };
  o.DrawMemImgAt = [](MemImg* dest, MemImg* source, int x, int y, int transparent, MemImg* blend) {
    DrawMemImgAt(dest, source, x, y, transparent, blend);
    return 0;
  };
  o.DrawMemImgScaled = [](MemImg* dest, MemImg* source, const PixelRect* corners, int transparent, MemImg* blend) {
    DrawMemImgScaled(dest, source, corners, transparent, blend);
    return 0;
  };
  o.DrawMemImgRotated = [](MemImg* dest, MemImg* source, int x, int y, float angle, float scaleX, float scaleY,
                           int transparent, int reverseX, int reverseY, MemImg* blend) {
    DrawMemImgRotated(dest, source, x, y, angle, scaleX, scaleY, transparent, reverseX, reverseY, blend);
    return 0;
  };
  o.DrawMemImgLine = [](MemImg* dest, int x1, int y1, int x2, int y2, uint32_t colour) {
    DrawMemImgLine(dest, x1, y1, x2, y2, colour);
    return 0;
  };
  o.DrawMemImgLineList = [](MemImg* dest, const MemImgLineRecord* lines, int count) {
    DrawMemImgLineList(dest, lines, count);
    return 0;
  };
  o.DrawMemImgCircle = [](MemImg* dest, int x, int y, int radius, uint32_t colour, int fill) {
    DrawMemImgCircle(dest, x, y, radius, colour, fill, 0, 0);
    return 0;
  };
  // Reads exactly three vertices. A null source gives a solid triangle in the colour, as
  // DrawThickLine uses it; textured callers pass 0 for the colour.
  o.DrawMemImgTriangle = [](MemImg* dest, MemImg* source, const MemImgVertex* vertices, int transparent,
                            MemImg* blend, uint32_t colour) {
    DrawMemImgTriangle(dest, source, vertices, transparent, blend, colour);
    return 0;
  };
  return o;
}

}  // namespace

// Built once, on the first call, and kept until the program ends, so callers may hold the pointer.
const SoftwareRendererOps* GetSoftwareRendererOps() {
  static const SoftwareRendererOps ops = MakeOps();
  return &ops;
}

}  // namespace ReRaz
