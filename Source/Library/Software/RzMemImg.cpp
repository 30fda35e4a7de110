// Memory images: creation and release of MEMIMG records and their shared
// bases, views, plain fills, the colour-format descriptors of the pixel types
// and copies from base images and other memory images. Called by the software
// renderer's front-end side, the mask screen and the font system.
#include "Software/RzMemImg.h"

#include "Core/RzBase.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// Tag of every allocation of this module.
constexpr const char* kModule = "ZeVozUza";
// The palette block: the palette in the image's format, then its copy.
constexpr int kPaletteBlockBytes = 2048;
// A half holds 256 entries of at most 4 bytes: 256 * 4 = 1024. 16-bit entries fill just the first
// 512 bytes of theirs.
constexpr int kPaletteHalfBytes = 1024;
// Bytes per pixel by pixel type.
constexpr int kTypeBytes[4] = {2, 4, 1, 2};

// The ten descriptors, built together before first use.
struct Descriptors {
  ColorData colour[2][2][2];  // [pixel type 0/1][alpha][palette]
  ColorData mono8, mono16;
  Descriptors() {
    struct Row {
      int depth;
      uint32_t r, g, b, a;
    };
    // [type][alpha][palette]: depth 8 for palette indices, 32 for a 16-bit
    // colour carrying its alpha in bits 16-23.
    const Row rows[2][2][2] = {
        {{{16, 0xF800, 0x07E0, 0x001F, 0}, {8, 0xF800, 0x07E0, 0x001F, 0}},
         {{32, 0xF800, 0x07E0, 0x001F, 0x00FF0000}, {8, 0xF800, 0x07E0, 0x001F, 0x00FF0000}}},
        {{{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0}, {8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
         {{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
          {8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}}}};
    for (int t = 0; t < 2; ++t)
      for (int a = 0; a < 2; ++a)
        for (int p = 0; p < 2; ++p) {
          const Row& r = rows[t][a][p];
          SetupColorDataFromMasks(&colour[t][a][p], r.depth, r.r, r.g, r.b, r.a, 0, 0, 0);
        }
    FillMono(&mono8, 1, 8, 0xFF);
    FillMono(&mono16, 2, 16, 0xFFFF);
  }
  // All four channels get the same full-width mask, so whichever channel is read yields the whole
  // value. The fill leaves the fields not set here at zero.
  static void FillMono(ColorData* c, int bytes, int bits, uint32_t mask) {
    FillBytes(c, 0, sizeof *c);
    c->PixelBytes = (uint8_t)bytes;
    c->BitDepth = (uint8_t)bits;
    c->RedWidth = c->GreenWidth = c->BlueWidth = c->AlphaWidth = (uint8_t)bits;
    c->RedMask = c->GreenMask = c->BlueMask = c->AlphaMask = mask;
  }
};

// Each base's Format points into this one object, so descriptors are shared and not freed with an
// image.
const Descriptors g_Descriptors;

// The palette test comes first because an index takes one byte whatever the pixel type. A 16-bit
// colour with alpha widens to 4 bytes to make room for the alpha above the colour. The final
// lookup needs a type from 0 to 3, which InitializeMemImg checks beforehand.
int BytesPerPixel(int pixelType, int paletteFlag, int alphaFlag) {
  if (paletteFlag) return 1;
  if (pixelType == kMemImgPixel16 && alphaFlag) return 4;
  return kTypeBytes[pixelType];
}

// log2 of the pitch when it is the smallest power of two holding rowBytes.
int PitchShiftOf(int64_t pitch, int64_t rowBytes) {
  // For rowBytes 100 the loop stops at 7 (128), so a pitch of 128 gives 7 and a pitch of 112 gives
  // -1.
  int shift = 0;
  while ((int64_t)1 << shift < rowBytes) ++shift;
  return pitch == (int64_t)1 << shift ? shift : -1;
}

// Also called on a base that is only partly built, whose unset pointers are still null from the
// zeroed allocation. PaletteCopy points into the Palette block and so is not freed separately.
// Pixels supplied by the caller stay the caller's.
void FreeBase(MemImgBase* base) {
  if (!base->UserMemory) FreeTagged(base->PixelBuffer);
  FreeTagged(base->PremulBuffer);
  FreeTagged(base->RunTable);
  FreeTagged(base->Palette);
  FreeTagged(base);
}

// The run codes of the whole image: classes 0 transparent, 1 opaque, 2
// translucent, runs of at most 64, each row ended by 0xC0.
void BuildRunTable(MemImgBase* base) {
  const int bpp = base->Format->PixelBytes;
  // Writing is not bounds-checked: the table has width + 5 bytes for each row, while the worst
  // row, with a new run at every pixel, needs width + 1.
  uint8_t* out = base->RunTable;
  for (int y = 0; y < base->Height; ++y) {
    const uint8_t* p = base->PixelBuffer + (int64_t)y * base->Pitch;
    int runClass = -1, runLength = 0;
    for (int x = 0; x < base->Width; ++x, p += bpp) {
      int c;
      if (base->PaletteFlag) {
        // For palette images the key is an index, so a key above 255 matches no pixel and the
        // whole image counts as opaque.
        c = p[0] == base->KeyColor ? 0 : 1;
      } else if (base->AlphaFlag) {
        // The alpha lies in bits 16-23 of a widened 16-bit pixel and in bits 24-31 of a 32-bit
        // one, hence byte 2 or byte 3.
        const uint8_t a = base->PixelType == kMemImgPixel16 ? p[2] : p[3];
        c = a == 0 ? 0 : a == 255 ? 1 : 2;
      } else if (base->PixelType == kMemImgPixel16) {
        c = (uint32_t)(p[0] | p[1] << 8) == base->KeyColor ? 0 : 1;
      } else {
        uint32_t v;
        CopyBytes(&v, p, 4);
        // All 32 bits are compared, so a pixel whose top byte differs from the key's is opaque
        // even when its colour matches.
        c = v == base->KeyColor ? 0 : 1;
      }
      // A code holds length - 1 in its low six bits and the class above them. A row of 70 opaque
      // pixels gives 0x7F (64 pixels), 0x45 (6 pixels) and the end mark 0xC0. The highest run code
      // is 0xBF, since class 3 is not used, so the end mark cannot be mistaken for a run.
      if (c != runClass || runLength == 64) {
        if (runLength) *out++ = (uint8_t)((runLength - 1) | runClass << 6);
        runClass = c;
        runLength = 0;
      }
      ++runLength;
    }
    if (runLength) *out++ = (uint8_t)((runLength - 1) | runClass << 6);
    *out++ = 0xC0;
  }
  base->RunTableValid = 1;
}

// The 64-bit parameters keep the sums from overflowing for 32-bit coordinates. An empty rectangle
// counts as outside, so the copies below do nothing for it.
bool RectInside(int64_t x, int64_t y, int64_t w, int64_t h, int64_t width, int64_t height) {
  return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= width && y + h <= height;
}

}  // namespace

const ColorData* GetMemImgColorData(int pixelType, int alphaFlag, int paletteFlag) {
  switch (pixelType) {
    case kMemImgPixel16:
    case kMemImgPixel32:
      // The pixel type is the array index itself, so these two constants must stay 0 and 1.
      return &g_Descriptors.colour[pixelType][alphaFlag ? 1 : 0][paletteFlag ? 1 : 0];
    case kMemImgPixelMono8: return &g_Descriptors.mono8;
    case kMemImgPixelMono16: return &g_Descriptors.mono16;
    default: return nullptr;
  }
}

// Builds a base with one reference and makes the image a view of all of it. Returns 0, or -1 on
// failure. An image that still carries the init mark is refused, so a live image must go through
// TerminateMemImg first. The mark is set last, so a failed call does not leave the image looking
// initialised.
int InitializeMemImg(MemImg* image, int width, int height, int pitch, uint32_t keyColor,
                     int pixelType, int paletteFlag, int alphaFlag, int extras,
                     uint8_t* userPixels) {
  if (image->InitMark == kMemImgInitMark) return -1;
  if (pixelType < 0 || pixelType > 3 || width <= 0 || height <= 0) return -1;
  if (pixelType >= kMemImgPixelMono8) paletteFlag = alphaFlag = 0;
  paletteFlag = paletteFlag ? 1 : 0;
  // A palette wins over alpha: when both are asked for, the image is made without alpha.
  alphaFlag = paletteFlag ? 0 : alphaFlag ? 1 : 0;
  const int bpp = BytesPerPixel(pixelType, paletteFlag, alphaFlag);
  const int64_t rowBytes = (int64_t)bpp * width;
  int64_t pitch64;
  if (pitch == -1) {
    // An automatic pitch is rounded up to 16 bytes: 5 pixels of 4 bytes make 20, which becomes 32.
    pitch64 = (rowBytes + 15) & ~(int64_t)15;
  } else {
    if (pitch < rowBytes) return -1;
    pitch64 = pitch;
  }
  // The pitch is tested alone first, so an oversized one is rejected before it is multiplied by
  // the height.
  if (pitch64 > kMemImgMaxBytes || pitch64 * height > kMemImgMaxBytes) return -1;
  const int64_t pixelBytes = pitch64 * height;
  const bool auxiliary = (extras & kMemImgAuxiliaryBuffers) != 0;
  const bool premul = alphaFlag && auxiliary;
  const bool runTable = pixelType != kMemImgPixelMono8 && auxiliary;
  if (runTable && ((int64_t)width + 5) * height > kMemImgMaxBytes) return -1;

  auto* base = static_cast<MemImgBase*>(CallocTagged(sizeof(MemImgBase), kModule, __LINE__));
  if (!base) return -1;
  base->RefCount = 1;
  base->Width = width;
  base->Height = height;
  base->KeyEnabled = 1;
  base->KeyColor = keyColor;
  base->PixelType = pixelType;
  base->PaletteFlag = paletteFlag;
  base->AlphaFlag = alphaFlag;
  base->Pitch = (int32_t)pitch64;
  // For a given pitch the pitch itself is passed as the row size, so any power of two yields its
  // shift even when the row is much shorter.
  base->PitchShift = PitchShiftOf(pitch64, pitch == -1 ? rowBytes : pitch);
  base->Format = GetMemImgColorData(pixelType, alphaFlag, paletteFlag);
  bool ok = true;
  if (paletteFlag) {
    base->Palette = static_cast<uint8_t*>(CallocTagged(kPaletteBlockBytes, kModule, __LINE__));
    base->PaletteCopy = base->Palette ? base->Palette + kPaletteHalfBytes : nullptr;
    ok = base->Palette != nullptr;
  }
  if (ok) {
    // The caller's buffer must hold pitch * height bytes and outlive every view of this base, as
    // it is used in place. The zero-pixels flag has no effect on it.
    if (userPixels) {
      base->PixelBuffer = userPixels;
      base->UserMemory = 1;
    } else {
      base->PixelBuffer = static_cast<uint8_t*>((extras & kMemImgZeroPixels)
                                                    ? AllocTaggedZeroed((size_t)pixelBytes, kModule, __LINE__)
                                                    : AllocTagged((size_t)pixelBytes, kModule, __LINE__));
      ok = base->PixelBuffer != nullptr;
    }
  }
  if (ok && premul) {
    // It has the size and pitch of the pixel buffer, so one offset serves both. Its contents are
    // undefined at this point, and PremulValid is still 0.
    base->PremulBuffer = static_cast<uint8_t*>(AllocTagged((size_t)pixelBytes, kModule, __LINE__));
    ok = base->PremulBuffer != nullptr;
  }
  if (ok && runTable) {
    base->RunTable =
        static_cast<uint8_t*>(AllocTagged((size_t)((int64_t)width + 5) * height, kModule, __LINE__));
    ok = base->RunTable != nullptr;
  }
  if (!ok) {
    FreeBase(base);
    image->Base = nullptr;
    return -1;
  }
  image->Base = base;
  image->Width = width;
  image->Height = height;
  image->Pixels = base->PixelBuffer;
  image->PremulPixels = base->PremulBuffer;
  image->InitMark = kMemImgInitMark;
  return 0;
}

int InitializeMemImgDefaultType(MemImg* image, int width, int height, int pixelType) {
  // Clearing the record first removes whatever init mark it held, so uninitialised memory is
  // accepted. The record must not hold a base, because its reference would be dropped without a
  // release.
  FillBytes(image, 0, sizeof *image);
  return InitializeMemImg(image, width, height, -1, 0,
                          pixelType == -1 ? MemImgDefaultPixelType : pixelType, 0, 0, 0, nullptr);
}

// The first image and its views are equal holders: the base goes with whichever is terminated
// last. A second call on the same image does nothing, since the mark is cleared.
void TerminateMemImg(MemImg* image) {
  if (image->InitMark != kMemImgInitMark) return;
  if (MemImgBase* base = image->Base; base && --base->RefCount == 0) FreeBase(base);
  image->Base = nullptr;
  image->InitMark = 0;
}

// The rectangle is relative to the parent, which may itself be a view, and must lie wholly inside
// it; otherwise the view is left as it was. No pixels are copied, so drawing through either image
// shows in the other.
void MakeDerivedMemImg(MemImg* view, const MemImg* parent, int x, int y, int width, int height) {
  if (view == parent || !CheckValidMemImg(parent)) return;
  if (width < 0 || height < 0 || x < 0 || y < 0) return;
  if ((int64_t)x + width > parent->Width || (int64_t)y + height > parent->Height) return;
  MemImgBase* base = parent->Base;
  // With 4-byte pixels and a pitch of 256, x = 10 and y = 2 give 40 + 512 = 552 bytes. The pitch
  // is the base's, because a view's rows are as far apart as those of the whole image.
  const int64_t offset = (int64_t)x * base->Format->PixelBytes + (int64_t)base->Pitch * y;
  uint8_t* pixels = parent->Pixels + offset;
  uint8_t* premul = base->PremulBuffer && parent->PremulPixels ? parent->PremulPixels + offset : nullptr;
  // A base shared with the parent outlives the release below.
  ++base->RefCount;
  TerminateMemImg(view);
  view->InitMark = kMemImgInitMark;
  view->Width = width;
  view->Height = height;
  view->Pixels = pixels;
  view->PremulPixels = premul;
  view->Base = base;
}

// The value is a pixel in the image's own stored format, cut to its pixel size; no colour
// conversion takes place. A null rect fills the whole image.
void FillMemImgBox(MemImg* image, const PixelRect* rect, uint32_t value) {
  if (!CheckValidMemImg(image)) return;
  int32_t left = 0, top = 0, right = image->Width, bottom = image->Height;
  if (rect) {
    left = rect->left;
    top = rect->top;
    // An inverted rectangle becomes empty here and is dropped below, before the valid flags are
    // touched. One that hangs over an edge is clipped: left -5 and right 3 fill columns 0 to 2.
    right = rect->right > left ? rect->right : left;
    bottom = rect->bottom > top ? rect->bottom : top;
    auto clamp = [](int32_t v, int32_t high) { return v < 0 ? 0 : v > high ? high : v; };
    left = clamp(left, image->Width);
    right = clamp(right, image->Width);
    top = clamp(top, image->Height);
    bottom = clamp(bottom, image->Height);
  }
  if (left >= right || top >= bottom) return;
  MemImgBase* base = image->Base;
  // The flags belong to the shared base, so filling one view also invalidates the derived data for
  // all the others.
  base->RunTableValid = 0;
  base->PremulValid = 0;
  const int bpp = base->Format->PixelBytes;
  uint64_t pattern;
  switch (bpp) {
    case 1: pattern = 0x0101010101010101ull * (uint8_t)value; break;
    case 2: pattern = 0x0001000100010001ull * (uint16_t)value; break;
    case 4: pattern = 0x0000000100000001ull * value; break;
    default: return;
  }
  // Whole 8-byte words of the repeated pixel: a pixel at a time cost a call
  // each, which made clearing a new large drawable graph slow.
  const size_t rowBytes = (size_t)(right - left) * bpp;
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* p = image->Pixels + (int64_t)y * base->Pitch + (int64_t)left * bpp;
    size_t n = rowBytes;
    // The copy is done with memcpy because a row of a view need not start on an 8-byte boundary.
    // Three 16-bit pixels make 6 bytes, so they skip this loop and are written by the next one.
    for (; n >= 8; n -= 8, p += 8) __builtin_memcpy(p, &pattern, 8);
    // The rest is whole pixels, so the pattern's low bytes fit it.
    for (size_t i = 0; i < n; ++i) p[i] = (uint8_t)(pattern >> 8 * i);
  }
}

// Converts a rectangle into the image's format, with alpha taken from a second image at the same
// source position if one is given. Rectangles are not clipped: one that leaves its image makes the
// call do nothing.
void BltBaseImageToMemImg(const BaseImage* source, const BaseImage* alpha, MemImg* dest, int sourceX,
                          int sourceY, int width, int height, int destX, int destY, int transparent) {
  if (!CheckValidMemImg(dest) || !source->Pixels) return;
  if (!RectInside(sourceX, sourceY, width, height, source->Width, source->Height)) return;
  if (!RectInside(destX, destY, width, height, dest->Width, dest->Height)) return;
  if (alpha && (!alpha->Pixels || !RectInside(sourceX, sourceY, width, height, alpha->Width, alpha->Height)))
    return;
  MemImgBase* base = dest->Base;
  const PixelRect rect{sourceX, sourceY, sourceX + width, sourceY + height};
  const PixelPoint at{destX, destY};
  PixelConvertJob job;
  job.DestPixels = dest->Pixels;
  job.DestPitch = base->Pitch;
  job.DestColor = base->Format;
  job.SrcPixels = source->Pixels;
  job.SrcPitch = source->Pitch;
  job.SrcColor = &source->Color;
  job.DestPos = at;
  job.SrcRect = rect;
  if (base->PixelType >= kMemImgPixelMono8) {
    // Each pixel takes the red value of its source pixel as the source holds it.
    job.ZeroColorChannels = true;
    job.AlphaFromRed = true;
    ConvertPixelFormatBlt(job);
  } else {
    if (alpha) {
      job.AlphaPixels = alpha->Pixels;
      job.AlphaPitch = alpha->Pitch;
      job.AlphaColor = &alpha->Color;
    }
    job.KeyToAlpha = transparent;
    job.KeyColor = base->KeyColor;
    const int result = ConvertPixelFormatBlt(job);
    // A failed conversion leaves before the palette, the key switch and the valid flags are
    // updated.
    if (result < 0) return;
    if (!alpha && base->PaletteFlag) base->PaletteCount = result + 1;
  }
  if (base->PaletteFlag) {
    const PaletteEntry* in = source->Color.Palette;
    if (base->PixelType == kMemImgPixel16) {
      for (int i = 0; i < 256; ++i) {
        // Packs to 5-6-5 bits: red 200, green 100, blue 50 become 0xC800 | 0x0320 | 0x0006 =
        // 0xCB26.
        const uint16_t v = (uint16_t)((in[i].Red & 0xF8) << 8 | (in[i].Green & 0xFC) << 3 | in[i].Blue >> 3);
        CopyBytes(base->Palette + 2 * i, &v, 2);
      }
      CopyBytes(base->PaletteCopy, base->Palette, 512);
    } else {
      for (int i = 0; i < 256; ++i) {
        const uint32_t v = (uint32_t)in[i].Red << 16 | (uint32_t)in[i].Green << 8 | in[i].Blue;
        CopyBytes(base->Palette + 4 * i, &v, 4);
      }
      CopyBytes(base->PaletteCopy, base->Palette, 1024);
    }
  }
  // Images with alpha keep their key switch, as their transparency comes from the alpha channel.
  if (base->PixelType <= kMemImgPixel32 && !base->AlphaFlag) base->KeyEnabled = transparent ? 1 : 0;
  base->PremulValid = 0;
  base->RunTableValid = 0;
  // The table describes the whole base, so it is rebuilt at once only when this copy replaced
  // every pixel of it. After a partial copy it stays marked invalid.
  if (base->RunTable && base->PixelType <= kMemImgPixel32 && width == base->Width &&
      height == base->Height && dest->Pixels == base->PixelBuffer)
    BuildRunTable(base);
}

void BltMemImgToMemImg(MemImg* dest, const MemImg* source, const PixelRect* sourceRect, int destX,
                       int destY) {
  if (!CheckValidMemImg(dest) || !CheckValidMemImg(source)) return;
  const PixelRect rect = sourceRect ? *sourceRect : PixelRect{0, 0, source->Width, source->Height};
  // The differences are taken in 64 bits, so extreme rectangle edges cannot wrap into a size that
  // passes the checks.
  const int64_t w = (int64_t)rect.right - rect.left, h = (int64_t)rect.bottom - rect.top;
  if (!RectInside(rect.left, rect.top, w, h, source->Width, source->Height)) return;
  if (!RectInside(destX, destY, w, h, dest->Width, dest->Height)) return;
  // Unlike the copy from a base image, this one does not rebuild the run table, and it leaves the
  // destination's palette and key settings alone.
  dest->Base->RunTableValid = 0;
  dest->Base->PremulValid = 0;
  PixelConvertJob job;
  job.DestPixels = dest->Pixels;
  job.DestPitch = dest->Base->Pitch;
  job.DestColor = dest->Base->Format;
  job.SrcPixels = source->Pixels;
  job.SrcPitch = source->Base->Pitch;
  job.SrcColor = source->Base->Format;
  job.DestPos = PixelPoint{destX, destY};
  job.SrcRect = rect;
  ConvertPixelFormatBlt(job);
}

// The key is kept in the base, so it changes for every view. The run table was classified with the
// old key and becomes invalid; the pixels do not change, so PremulValid stays.
void SetMemImgKeyColor(MemImg* image, uint32_t keyColor) {
  if (!CheckValidMemImg(image)) return;
  image->Base->KeyColor = keyColor;
  image->Base->RunTableValid = 0;
}

}  // namespace ReRaz
