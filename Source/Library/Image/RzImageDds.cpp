// DirectDraw Surface loader: block-compressed (DXT1 to DXT5, BC7 through the
// extended header), Direct3D 9 format numbers, and mask- or channel-
// described pixels; mip levels and complete cube maps.
#include "Image/RzImageDecode.h"
#include "Image/RzImageLimits.h"
#include "Image/RzImageRead.h"
#include "Core/RzMemory.h"

namespace ReRaz {

using namespace imageread;

namespace {

// The size field counts itself but not the four signature bytes, so after a header of exactly this
// size the stream stands at 4 + 124 = 128.
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kFlagPitch = 0x8, kFlagMipCount = 0x20000;
constexpr uint32_t kPixelFourCC = 0x4, kPixelRgb = 0x40;
constexpr uint32_t kCapsComplex = 0x8, kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeMap = 0x200, kCaps2AllFaces = 0xFC00;

// The first character lands in the lowest byte, matching what Le32 reads from the file: "DXT1"
// gives 0x31545844. The casts to uint8_t keep a negative char from spreading its sign bits.
constexpr uint32_t FourCC(const char* s) {
  return (uint32_t)(uint8_t)s[0] | (uint32_t)(uint8_t)s[1] << 8 | (uint32_t)(uint8_t)s[2] << 16 |
         (uint32_t)(uint8_t)s[3] << 24;
}

// A Direct3D 9 format number as a layout; false when the number is not one.
bool D3dFormatLayout(uint32_t format, ColorData* c) {
  switch (format) {
    // Masks are passed in the order red, green, blue, alpha; a zero alpha mask means the layout
    // has no alpha.
    case 20: SetupColorDataFromMasks(c, 24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0); return true;
    case 21: SetupColorDataFromMasks(c, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000); return true;
    case 22: SetupColorDataFromMasks(c, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0); return true;
    case 23: SetupColorDataFromMasks(c, 16, 0xF800, 0x07E0, 0x001F, 0); return true;
    case 24: SetupColorDataFromMasks(c, 16, 0x7C00, 0x03E0, 0x001F, 0); return true;
    case 25: SetupColorDataFromMasks(c, 16, 0x7C00, 0x03E0, 0x001F, 0x8000); return true;
    case 26: SetupColorDataFromMasks(c, 16, 0x0F00, 0x00F0, 0x000F, 0xF000); return true;
    case 27: SetupColorDataFromMasks(c, 8, 0xE0, 0x1C, 0x03, 0); return true;
    case 29: SetupColorDataFromMasks(c, 16, 0xE0, 0x1C, 0x03, 0xFF00); return true;
    case 30: SetupColorDataFromMasks(c, 16, 0x0F00, 0x00F0, 0x000F, 0); return true;
    case 31: SetupColorDataFromMasks(c, 32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000); return true;
    case 32: SetupColorDataFromMasks(c, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000); return true;
    case 33: SetupColorDataFromMasks(c, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0); return true;
    // With the bit count and masks at zero, the last three arguments describe the pixel instead:
    // channels, bits a channel, and 1 for floating point.
    case 34: SetupColorDataFromMasks(c, 0, 0, 0, 0, 0, 2, 16, 0); return true;
    case 35: SetupColorDataFromMasks(c, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000); return true;
    case 36: SetupColorDataFromMasks(c, 0, 0, 0, 0, 0, 4, 16, 0); return true;
    case 81: SetupColorDataFromMasks(c, 0, 0, 0, 0, 0, 1, 16, 0); return true;
    case 111: SetupColorDataFromMasks(c, 0, 0, 0, 0, 0, 1, 16, 1); return true;
    case 112: SetupColorDataFromMasks(c, 0, 0, 0, 0, 0, 2, 16, 1); return true;
    case 113: SetupColorDataFromMasks(c, 0, 0, 0, 0, 0, 4, 16, 1); return true;
    case 114: SetupColorDataFromMasks(c, 0, 0, 0, 0, 0, 1, 32, 1); return true;
    case 115: SetupColorDataFromMasks(c, 0, 0, 0, 0, 0, 2, 32, 1); return true;
    case 116: SetupColorDataFromMasks(c, 0, 0, 0, 0, 0, 4, 32, 1); return true;
    default: return false;
  }
}

// The engine reads every 8-bit layout through its palette; give a mask
// layout the colours its values stand for.
void FillMaskPalette(ColorData* c) {
  // Layouts given by channel count are left alone, as their values are not split by masks.
  if (c->BitDepth != 8 || c->ChannelCount != 0) return;
  for (int i = 0; i < 256; ++i) {
    int r, g, b, a;
    SplitColorValueByColorData(c, (uint32_t)i, &r, &g, &b, &a);
    // Without alpha bits the entry is made opaque. In format 27, for example, index 0xE0 has every
    // red bit set and no green or blue, and its alpha becomes 255.
    c->Palette[i] = PaletteEntry{(uint8_t)b, (uint8_t)g, (uint8_t)r, (uint8_t)(c->AlphaWidth ? a : 255)};
  }
  c->MaxPaletteIndex = 255;
}

}  // namespace

// Settles the pixel layout first, then every size, and only then allocates and reads, so a bad
// header costs no pixel memory. With headerOnly the image keeps a null Pixels and a Pitch of 0.
int LoadDdsImage(LoaderStream* s, BaseImage* image, int headerOnly) {
  const int64_t size = StreamSize(s);
  uint8_t h[4 + kHeaderSize];
  // Cleared so that the signature test below sees defined bytes after a short read. Short data of
  // another format is then reported as not recognised, and only data that starts like a DDS as
  // truncated.
  FillBytes(h, 0, 8);
  const bool whole = ReadExact(s, h, 8);
  if (h[0] != 'D' || h[1] != 'D' || h[2] != 'S') return RefuseImage(ImageRefusal::NotThisFormat);
  if (!whole) return RefuseImageSaying("DDS", ImageRefusal::Truncated, "the data ends in the header");
  // Only the known header is read; a longer one is stepped over.
  const uint32_t headerSize = Le32(h + 4);
  if (headerSize < kHeaderSize)
    return RefuseImageSaying("DDS", ImageRefusal::BadField, "header size %u, below %u", headerSize, kHeaderSize);
  // Eight bytes are already in the buffer, so the remaining 120 fill it exactly to offset 128.
  if (!ReadExact(s, h + 8, kHeaderSize - 4))
    return RefuseImageSaying("DDS", ImageRefusal::Truncated, "the data ends in the header");
  // The seek is absolute: a header size of 128 continues at offset 132.
  if (headerSize > kHeaderSize && !Seek(s, 4 + (int64_t)headerSize))
    return RefuseImageSaying("DDS", ImageRefusal::StreamFailed, "header size %u runs past the data", headerSize);
  const uint32_t flags = Le32(h + 8), height = Le32(h + 12), width = Le32(h + 16), filePitch = Le32(h + 20);
  const uint32_t fileMips = Le32(h + 28), pixelFlags = Le32(h + 80), fourCC = Le32(h + 84);
  const uint32_t rgbBits = Le32(h + 88), caps = Le32(h + 108), caps2 = Le32(h + 112);
  const uint32_t rMask = Le32(h + 92), gMask = Le32(h + 96), bMask = Le32(h + 100), aMask = Le32(h + 104);
  // The upper bound keeps the later casts to int32_t positive and the 64-bit size products below
  // from wrapping.
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
    return RefuseImageSaying("DDS", ImageRefusal::BadField, "size %u x %u", width, height);

  ColorData& c = image->Color;
  int kind = kFormatUncompressed;
  // The body is empty because the test itself fills the layout and kind stays uncompressed. The
  // flags must equal the FourCC flag exactly; with any other bit set, a format number is not
  // looked up.
  if (pixelFlags == kPixelFourCC && D3dFormatLayout(fourCC, &c)) {
  } else if ((pixelFlags & kPixelFourCC) && fourCC == FourCC("DX10")) {
    // All 20 bytes are consumed so the stream reaches the pixels, though only the leading format
    // number is used.
    uint8_t ext[20];
    if (!ReadExact(s, ext, 20))
      return RefuseImageSaying("DDS", ImageRefusal::Truncated, "the data ends in the extended header");
    const uint32_t dxgi = Le32(ext);
    if (dxgi == 98) kind = kFormatBc7;
    else if (dxgi == 99) kind = kFormatBc7Srgb;
    else return RefuseImageSaying("DDS", ImageRefusal::Unsupported, "format %u of the extended header", dxgi);
  } else if ((pixelFlags & kPixelFourCC) && fourCC >= FourCC("DXT1") && fourCC <= FourCC("DXT5") &&
             (fourCC & 0x00FFFFFF) == (FourCC("DXT1") & 0x00FFFFFF)) {
    // The codes differ only in their last character, so "DXT3" gives kFormatDxt1 + 2. This relies
    // on the five format constants being consecutive.
    kind = kFormatDxt1 + (int)((fourCC >> 24) - '1');
  } else if (pixelFlags & kPixelRgb) {
    if (rgbBits != 8 && rgbBits != 16 && rgbBits != 24 && rgbBits != 32)
      return RefuseImageSaying("DDS", ImageRefusal::BadField, "%u bits a pixel", rgbBits);
    // Two bytes of red and green, or a single red byte, are described as 8-bit channels instead of
    // masks. The 16-bit case needs red in the high byte and green in the low one.
    if (rgbBits == 16 && rMask == 0xFF00 && gMask == 0x00FF) SetupColorDataFromMasks(&c, 0, 0, 0, 0, 0, 2, 8, 0);
    else if (rgbBits == 8 && rMask == 0xFF) SetupColorDataFromMasks(&c, 0, 0, 0, 0, 0, 1, 8, 0);
    else SetupColorDataFromMasks(&c, (int)rgbBits, rMask, gMask, bMask, aMask);
  } else {
    // Other FourCC codes, luminance or alpha-only pixel formats.
    return RefuseImageSaying("DDS", ImageRefusal::Unsupported, "pixel format flags 0x%X, code 0x%08X", pixelFlags,
                             fourCC);
  }
  if (kind != kFormatUncompressed) {
    // The colour description is set up first because the format type and bit depth are then
    // overwritten for the compressed data.
    InitArgb32ColorData(&c);
    c.FormatType = (uint8_t)kind;
    // A DXT1 block holds 16 pixels in 8 bytes, which is 4 bits a pixel; the other kinds use 16
    // bytes, which is 8 bits.
    c.BitDepth = kind == kFormatDxt1 ? 4 : 8;
  } else {
    FillMaskPalette(&c);
  }

  // All six face bits must be present; an incomplete cube map is loaded as a single face.
  const int faces = (caps2 & kCaps2CubeMap) && (caps2 & kCaps2AllFaces) == kCaps2AllFaces ? 6 : 1;
  // The count is trusted only when all three flags agree. It is capped at 64 before the cast, so a
  // huge value cannot turn negative or overrun levelBytes.
  int mips = (flags & kFlagMipCount) && (caps & kCapsComplex) && (caps & kCapsMipMap) ? (int)(fileMips > 64 ? 64 : fileMips) : 0;
  const int maxMips = MaxMipLevels(width, height);
  if (mips > maxMips) mips = maxMips;
  // Counts of 0 and 1 both mean one stored level, while MipMapCount keeps the difference.
  const int levels = mips > 1 ? mips : 1;
  image->Width = (int32_t)width;
  image->Height = (int32_t)height;
  image->CubeFaceCount = faces == 6 ? 6 : 0;
  image->MipMapCount = mips;
  image->Pitch = 0;

  // Level sizes per face.
  uint64_t levelBytes[64];
  uint64_t faceBytes = 0;
  const uint64_t pixelBytes = c.PixelBytes;
  uint64_t pitch = 0;
  {
    uint64_t w = width, hh = height;
    for (int i = 0; i < levels; ++i) {
      // Partial blocks are stored whole: a 5 x 5 DXT1 level takes 2 x 2 blocks, or 32 bytes, and a
      // 1 x 1 level still takes 8.
      if (kind != kFormatUncompressed) levelBytes[i] = ((w + 3) / 4) * ((hh + 3) / 4) * (kind == kFormatDxt1 ? 8 : 16);
      else if (w * hh > kMaxImageBytes)
        return RefuseImageSaying("DDS", ImageRefusal::OverLimits, "level %d of %llu pixels", i,
                                 (unsigned long long)(w * hh));
      else levelBytes[i] = pixelBytes * w * hh;
      faceBytes += levelBytes[i];
      // Checked after each level, so the sum is stopped as soon as it passes the limit.
      if (faceBytes > kMaxImageBytes)
        return RefuseImageSaying("DDS", ImageRefusal::OverLimits, "%d levels of %llu bytes", i + 1,
                                 (unsigned long long)faceBytes);
      // Each side halves rounding down and stays at 1: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
      w = w > 1 ? w / 2 : 1;
      hh = hh > 1 ? hh / 2 : 1;
    }
  }
  if (kind == kFormatUncompressed) {
    // The file pitch must cover a row; several levels are stored packed.
    pitch = pixelBytes * width;
    if (levels == 1 && (flags & kFlagPitch)) {
      if (filePitch < pitch)
        return RefuseImageSaying("DDS", ImageRefusal::BadField, "pitch %u, below a row of %llu bytes", filePitch,
                                 (unsigned long long)pitch);
      pitch = filePitch;
      // Row padding counts towards the size: ten 3-byte pixels with a pitch of 32 and 4 rows need
      // 128 bytes, not 120.
      levelBytes[0] = faceBytes = pitch * height;
    }
    if (pitch > kMaxImageBytes)
      return RefuseImageSaying("DDS", ImageRefusal::OverLimits, "pitch of %llu bytes", (unsigned long long)pitch);
  }
  const uint64_t total = faceBytes * faces;
  if (!ImageOutputFits(total)) return RefuseImageOverLimits("DDS", "the image", total, GetImageOutputLimit());
  // Placed after the limit checks, so a header query refuses the same oversized images as a full
  // load, but before any test that the pixel data is present.
  if (headerOnly) return 0;
  const uint64_t left = Remaining(s, size);

  if (kind != kFormatUncompressed || levels == 1 || faces != 1) {
    // In one piece: every level of every face must be there.
    if (left < total)
      return RefuseImageSaying("DDS", ImageRefusal::Truncated, "the image data needs %llu bytes, %llu follow",
                               (unsigned long long)total, (unsigned long long)left);
    uint8_t* data = static_cast<uint8_t*>(RZ_ALLOC((size_t)total));
    if (!data)
      return RefuseImageSaying("DDS", ImageRefusal::OutOfMemory, "no memory for %llu bytes", (unsigned long long)total);
    if (!ReadExact(s, data, (size_t)total)) {
      RZ_FREE(data);
      return RefuseImageSaying("DDS", ImageRefusal::Truncated, "the data could not be read");
    }
    // Stored only after a full read, so a failed load never leaves the image pointing at freed
    // memory.
    image->Pixels = data;
  } else {
    // One face of several levels: a level cut short ends the image there.
    if (left < levelBytes[0])
      return RefuseImageSaying("DDS", ImageRefusal::Truncated, "the first level needs %llu bytes, %llu follow",
                               (unsigned long long)levelBytes[0], (unsigned long long)left);
    // Only whole levels are kept. With levels of 1024, 256 and 64 bytes and 1300 bytes left, two
    // are taken and used becomes 1280. The check above guarantees at least one.
    uint64_t have = left < total ? left : total;
    int got = 0;
    uint64_t used = 0;
    while (got < levels && used + levelBytes[got] <= have) used += levelBytes[got++];
    uint8_t* data = static_cast<uint8_t*>(RZ_ALLOC((size_t)used));
    if (!data)
      return RefuseImageSaying("DDS", ImageRefusal::OutOfMemory, "no memory for %llu bytes", (unsigned long long)used);
    if (!ReadExact(s, data, (size_t)used)) {
      RZ_FREE(data);
      return RefuseImageSaying("DDS", ImageRefusal::Truncated, "the data could not be read");
    }
    image->Pixels = data;
    // Replaces the count from the header with the number of levels really stored, so users of the
    // image do not step past the buffer.
    image->MipMapCount = got;
  }
  // Stays 0 for block-compressed data, which has no pixel rows; for a mip chain it is the row size
  // of the largest level.
  image->Pitch = (int32_t)pitch;
  return 0;
}

}  // namespace ReRaz
