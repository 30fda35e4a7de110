// BMP loader and the portable Windows DIB forms: the layouts the engine lays
// out itself are read here (palettes of 1, 4 and 8 bits, run-length 4 and 8,
// 16, 24 and 32 bits and four bit-field layouts); every other uncompressed
// variant is drawn by GDI (RenderDibToRgb24, platform part).
#include "Image/RzImageDecode.h"
#include "Image/RzImageLimits.h"
#include "Image/RzImageRead.h"
#include "Core/RzMemory.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

using namespace imageread;

namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3;
constexpr uint32_t kMaxInfoHeader = 124;
// The header block handed to GDI: the largest header, three masks and a
// 256-entry colour table, zero-filled where the file has less.
constexpr size_t kGdiHeaderBlock = kMaxInfoHeader + 12 + 1024;

enum BmpKind {
  kPal1, kPal4, kPal4Rle, kPal8, kPal8Rle, kRgb16, kRgb24, kArgb32,
  kRgbx32, kXrgb32, kRgb565, kXrgb555, kGdi, kRefused,
};

BmpKind Classify(int bpp, uint32_t compression, const uint32_t masks[3]) {
  auto masksAre = [&](uint32_t r, uint32_t g, uint32_t b) {
    return masks[0] == r && masks[1] == g && masks[2] == b;
  };
  switch (compression) {
    case kBiRgb:
      switch (bpp) {
        case 1: return kPal1;
        case 4: return kPal4;
        case 8: return kPal8;
        case 16: return kRgb16;
        case 24: return kRgb24;
        case 32: return kArgb32;
        case 2: return kGdi;
        default: return kRefused;
      }
    case kBiRle8: return bpp == 8 ? kPal8Rle : kRefused;
    case kBiRle4: return bpp == 4 ? kPal4Rle : kRefused;
    case kBiBitFields:
      // A layout is only taken at its own depth: read at another one its
      // pixels would not match the file's rows.
      if (bpp == 32) {
        if (masksAre(0xFF000000, 0x00FF0000, 0x0000FF00)) return kRgbx32;
        if (masksAre(0x00FF0000, 0x0000FF00, 0x000000FF)) return kXrgb32;
        return kGdi;
      }
      if (bpp == 16) {
        if (masksAre(0xF800, 0x07E0, 0x001F)) return kRgb565;
        if (masksAre(0x7C00, 0x03E0, 0x001F)) return kXrgb555;
        return kGdi;
      }
      return kRefused;
    default:
      // Run-length and embedded JPEG/PNG data carry no bound GDI would keep to.
      return kRefused;
  }
}

void SetBmpLayout(BmpKind kind, ColorData* c) {
  switch (kind) {
    case kPal1:
    case kPal4:
      InitPal8ColorData(c);
      c->MaxPaletteIndex = 15;
      break;
    case kPal4Rle:
    case kPal8:
    case kPal8Rle: InitPal8ColorData(c); break;
    case kRgb16:
    case kXrgb555: InitXrgb1555ColorData(c); break;
    case kRgb24:
    case kGdi: InitRgb24ColorData(c); break;
    case kArgb32: InitArgb32ColorData(c); break;
    case kRgbx32: SetupColorDataFromMasks(c, 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0); break;
    case kXrgb32: InitXrgb32ColorData(c); break;
    case kRgb565: InitRgb565ColorData(c); break;
    case kRefused: break;
  }
}

// BITMAPINFOHEADER, its V2 and V3 extensions, the OS/2 2.x header, V4, V5:
// all begin with the 40-byte layout.
bool KnownInfoHeader(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

inline uint64_t FileRowPitch(uint64_t width, int bpp) { return ((width * bpp + 7) / 8 + 3) & ~3ull; }

// Run-length data (8 bits, or 4 bits with nibble pixels) into a cleared
// index image; file row y is image row y, or h - 1 - y when bottom-up. Nothing
// is written outside the image; decoding stops at the end of the data.
// Returns false when the data ran out before the end-of-bitmap mark or the
// last row.
bool DecodeRle(BlockReader* in, bool nibbles, uint8_t* out, size_t pitch, int64_t w, int64_t h,
               bool bottomUp) {
  int64_t x = 0, y = 0;
  auto row = [&](int64_t fy) { return out + (size_t)(bottomUp ? h - 1 - fy : fy) * pitch; };
  uint8_t pair[2];
  while (y < h) {
    if (in->Read(pair, 2) != 2) return false;
    const uint8_t count = pair[0], value = pair[1];
    if (count != 0) {
      uint8_t* r = row(y);
      for (int k = 0; k < count && x + k < w; ++k)
        r[x + k] = nibbles ? (uint8_t)((k & 1) ? value & 15 : value >> 4) : value;
      x += count;
      continue;
    }
    switch (value) {
      case 0:
        x = 0;
        ++y;
        break;
      case 1: return true;
      case 2: {
        uint8_t delta[2];
        if (in->Read(delta, 2) != 2) return false;
        x += delta[0];
        y += delta[1];
        break;
      }
      default: {
        const size_t bytes = nibbles ? ((size_t)value + 1) / 2 : value;
        uint8_t run[255];
        const size_t have = in->Read(run, bytes);
        uint8_t* r = row(y);
        for (int k = 0; k < value; ++k) {
          const size_t b = nibbles ? (size_t)k / 2 : (size_t)k;
          if (b >= have) break;
          if (x + k < w) r[x + k] = nibbles ? (uint8_t)((k & 1) ? run[b] & 15 : run[b] >> 4) : run[b];
        }
        if (have < bytes) return false;
        x += value;
        if (in->Consumed() & 1) in->Skip(1);  // absolute runs end on an even offset
        break;
      }
    }
  }
  return true;
}

// 1- and 4-bit rows into one index byte per pixel, a file row at a time;
// None, or why it failed.
ImageRefusal ExpandPackedRows(LoaderStream* s, size_t filePitch, int bpp, uint8_t* out, size_t pitch, int64_t w,
                              int64_t h, bool bottomUp) {
  uint8_t* src = static_cast<uint8_t*>(RZ_ALLOC(filePitch));
  if (!src) return ImageRefusal::OutOfMemory;
  bool ok = true;
  for (int64_t y = 0; ok && y < h; ++y) {
    ok = ReadExact(s, src, filePitch);
    uint8_t* o = out + (size_t)(bottomUp ? h - 1 - y : y) * pitch;
    if (bpp == 1) {
      for (int64_t x = 0; x < w; ++x) o[x] = (uint8_t)(src[x >> 3] >> (7 - (x & 7)) & 1);
    } else {
      for (int64_t x = 0; x < w; ++x) o[x] = (uint8_t)((x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4);
    }
  }
  RZ_FREE(src);
  return ok ? ImageRefusal::None : ImageRefusal::Truncated;
}

void FreeIf(void* p) {
  if (p) RZ_FREE(p);
}

}  // namespace

int LoadBmpImage(LoaderStream* s, BaseImage* image, int headerOnly) {
  const int64_t size = StreamSize(s);
  if (size < 0 || !Seek(s, 0)) return RefuseImage(ImageRefusal::StreamFailed);
  uint8_t fileHeader[14];
  FillBytes(fileHeader, 0, sizeof fileHeader);
  const bool wholeHeader = ReadExact(s, fileHeader, 14);
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return RefuseImage(ImageRefusal::NotThisFormat);
  if (!wholeHeader) return RefuseImageSaying("BMP", ImageRefusal::Truncated, "the data ends in the file header");
  const uint32_t dataOffset = Le32(fileHeader + 10);

  // The info header; the 12-byte core header is refused.
  uint8_t info[kGdiHeaderBlock];
  FillBytes(info, 0, sizeof info);
  if (!ReadExact(s, info, 4))
    return RefuseImageSaying("BMP", ImageRefusal::Truncated, "the data ends in the info header");
  const uint32_t headerSize = Le32(info);
  if (headerSize == 12)
    return RefuseImageSaying("BMP", ImageRefusal::Unsupported, "the 12-byte core header is not read");
  if (!KnownInfoHeader(headerSize))
    return RefuseImageSaying("BMP", ImageRefusal::BadField, "an info header of %u bytes", headerSize);
  if (!ReadExact(s, info + 4, headerSize - 4))
    return RefuseImageSaying("BMP", ImageRefusal::Truncated, "the data ends in the info header");
  const int32_t width = (int32_t)Le32(info + 4);
  const int32_t height = (int32_t)Le32(info + 8);
  const int bpp = Le16(info + 14);
  const uint32_t compression = Le32(info + 16);
  if (width <= 0 || height == 0 || height == INT32_MIN)
    return RefuseImageSaying("BMP", ImageRefusal::BadField, "size %d x %d", width, height);
  const bool bottomUp = height > 0;
  const int64_t w = width, h = bottomUp ? height : -(int64_t)height;

  // Masks sit right after the 40-byte part (inside V2 and later headers);
  // the colour table follows the whole header.
  uint32_t masks[3] = {0, 0, 0};
  if (compression == kBiBitFields) {
    if (headerSize < 52) {
      if (!Seek(s, 14 + headerSize)) return RefuseImageSaying("BMP", ImageRefusal::StreamFailed, "%s", kSeekFailed);
      if (!ReadExact(s, info + headerSize, 12))
        return RefuseImageSaying("BMP", ImageRefusal::Truncated, "the data ends in the bit masks");
    }
    for (int i = 0; i < 3; ++i) masks[i] = Le32(info + 40 + 4 * i);
  }
  const BmpKind kind = Classify(bpp, compression, masks);
  // A depth that does not go with a known compression is wrong; other
  // compressions (embedded JPEG or PNG, CMYK) are not read.
  if (kind == kRefused && compression <= kBiBitFields)
    return RefuseImageSaying("BMP", ImageRefusal::BadField, "%d bits a pixel with compression %u", bpp, compression);
  if (kind == kRefused)
    return RefuseImageSaying("BMP", ImageRefusal::Unsupported, "compression %u is not read", compression);
  PaletteEntry table[256];
  FillBytes(table, 0, sizeof table);
  if (bpp <= 8) {
    const size_t entries = (size_t)1 << bpp;
    if (!Seek(s, 14 + headerSize)) return RefuseImageSaying("BMP", ImageRefusal::StreamFailed, "%s", kSeekFailed);
    if (!ReadExact(s, table, entries * 4))
      return RefuseImageSaying("BMP", ImageRefusal::Truncated, "the data ends in the colour table");
  }
  if (kind == kGdi) {
    // GDI gets the plain 40-byte header, the masks and the colour table right
    // after it: a V4 or V5 header would have it read colour profiles at
    // offsets the file chooses. It never reads more of the table than the
    // block holds, and the image size is its own to compute.
    PutLe32(info, 40);
    if (bpp <= 8) CopyBytes(info + 40, table, ((size_t)1 << bpp) * 4);
    const uint32_t used = Le32(info + 32);
    PutLe32(info + 32, bpp > 8 ? 0 : used > (1u << bpp) ? 1u << bpp : used);
    PutLe32(info + 36, 0);
    PutLe32(info + 20, 0);
  }

  const uint64_t filePitch = FileRowPitch((uint64_t)w, bpp);
  const uint64_t indexPitch = ((uint64_t)w + 3) & ~3ull;
  uint64_t pitch;
  switch (kind) {
    case kPal1:
    case kPal4:
    case kPal4Rle:
    case kPal8Rle: pitch = indexPitch; break;
    case kGdi: pitch = (((uint64_t)w * 3) + 3) & ~3ull; break;
    default: pitch = filePitch; break;
  }
  if (!ImageOutputFits(pitch * (uint64_t)h) || !ImageOutputFits(filePitch * (uint64_t)h))
    return RefuseImageOverLimits("BMP", "the image", (pitch > filePitch ? pitch : filePitch) * (uint64_t)h,
                                 GetImageOutputLimit());

  SetBmpLayout(kind, &image->Color);
  const int copied = kind == kPal1 ? 2 : kind == kPal4 || kind == kPal4Rle ? 16 : 256;
  if (image->Color.PixelBytes == 1) {
    for (int i = 0; i < copied; ++i) {
      image->Color.Palette[i] = table[i];
      image->Color.Palette[i].Alpha = 0;
    }
  }
  image->Width = width;
  image->Height = (int32_t)h;
  image->Pitch = kind == kGdi && headerOnly ? 0 : (int32_t)pitch;
  image->MipMapCount = 0;
  image->CubeFaceCount = 0;
  if (headerOnly) return 0;

  // The pixel data runs from its offset to the end of the stream.
  const uint64_t dataSize = (uint64_t)size > dataOffset ? (uint64_t)size - dataOffset : 0;
  const bool compressed = kind == kPal8Rle || kind == kPal4Rle;
  const uint64_t rowsBytes = filePitch * (uint64_t)h;
  if (!compressed && dataSize < rowsBytes)
    return RefuseImageSaying("BMP", ImageRefusal::Truncated, "the rows need %llu bytes, %llu follow",
                             (unsigned long long)rowsBytes, (unsigned long long)dataSize);
  if (!Seek(s, dataOffset)) return RefuseImageSaying("BMP", ImageRefusal::StreamFailed, "%s", kSeekFailed);

  uint8_t* pixels = nullptr;
  // Why no pixels came out of the case taken.
  ImageRefusal why = ImageRefusal::OutOfMemory;
  switch (kind) {
    case kPal1:
    case kPal4:
    case kPal4Rle:
    case kPal8Rle:
      pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * h)));
      if (!pixels) break;
      if (compressed) {
        FillBytes(pixels, 0, (size_t)(pitch * h));
        BlockReader in(s, dataSize);
        if (!DecodeRle(&in, kind == kPal4Rle, pixels, (size_t)pitch, w, h, bottomUp))
          DecoderLog("BMP").Line("run-length data ends before the end of the bitmap; the rest is index 0");
      } else if ((why = ExpandPackedRows(s, (size_t)filePitch, bpp, pixels, (size_t)pitch, w, h, bottomUp)) !=
                 ImageRefusal::None) {
        RZ_FREE(pixels);
        pixels = nullptr;
      }
      break;
    case kGdi: {
      // GDI reads the file's rows where they lie in a memory image.
      const uint8_t* rows = StreamBytesAt(s, dataOffset, rowsBytes);
      uint8_t* copy = nullptr;
      if (!rows) {
        copy = static_cast<uint8_t*>(RZ_ALLOC((size_t)(rowsBytes ? rowsBytes : 1)));
        if (!copy || !ReadExact(s, copy, (size_t)rowsBytes)) {
          if (copy) why = ImageRefusal::Truncated;
          FreeIf(copy);
          break;
        }
        rows = copy;
      }
      BaseImage drawn;
      FillBytes(&drawn, 0, sizeof drawn);
      if (RenderDibToRgb24(info, rows, &drawn) == 0) {
        pixels = drawn.Pixels;
        pitch = (uint64_t)drawn.Pitch;
      } else {
        // A layout GDI does not draw (or no GDI: the host build).
        why = ImageRefusal::Unsupported;
      }
      FreeIf(copy);
      break;
    }
    default:
      // The file rows as they are; bottom-up ones turned in place.
      pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(rowsBytes ? rowsBytes : 1)));
      if (!pixels) break;
      if (!ReadExact(s, pixels, (size_t)rowsBytes)) why = ImageRefusal::Truncated;
      else if (bottomUp && !TurnRowsUpsideDown(pixels, (size_t)pitch, (uint64_t)h)) why = ImageRefusal::OutOfMemory;
      else break;
      RZ_FREE(pixels);
      pixels = nullptr;
      break;
  }
  if (!pixels) {
    return RefuseImageSaying("BMP", why, "%s", why == ImageRefusal::Truncated     ? "the rows could not be read"
                                             : why == ImageRefusal::Unsupported ? "a layout GDI does not draw"
                                                                                : "no memory for the image");
  }
  image->Pixels = pixels;
  image->Pitch = (int32_t)pitch;
  return 0;
}

// ---- DIB forms ----------------------------------------------------------------

int ConvertDIBToBaseImage(const void* bitmapInfo, const void* bits, BaseImage* image, int copyFlag) {
  FillBytes(image, 0, sizeof *image);
  if (!bitmapInfo || !bits) return RefuseImage(ImageRefusal::BadArgument);
  const uint8_t* h = static_cast<const uint8_t*>(bitmapInfo);
  const int32_t width = (int32_t)Le32(h + 4), height = (int32_t)Le32(h + 8);
  const int bpp = Le16(h + 14);
  const uint32_t compression = Le32(h + 16);
  if (width <= 0 || height == 0 || height == INT32_MIN) return RefuseImage(ImageRefusal::BadField);
  image->Width = width;
  image->Height = height < 0 ? -height : height;

  const bool direct = height < 0 && (bpp == 16 || bpp == 24 || bpp == 32) &&
                      (compression == kBiRgb || (compression == kBiBitFields && bpp != 24));
  if (!direct) {
    BaseImage drawn;
    FillBytes(&drawn, 0, sizeof drawn);
    if (RenderDibToRgb24(bitmapInfo, bits, &drawn) != 0) {
      FillBytes(image, 0, sizeof *image);
      return RefuseImage(ImageRefusal::Unsupported);
    }
    *image = drawn;
    return 1;
  }
  if (compression == kBiRgb) {
    if (bpp == 32) return RefuseImage(ImageRefusal::Unsupported);
    if (bpp == 16) InitXrgb1555ColorData(&image->Color);
    else InitRgb24ColorData(&image->Color);
  } else {
    SetupColorDataFromMasks(&image->Color, bpp, Le32(h + 40), Le32(h + 44), Le32(h + 48), 0);
    UpdateColorDataSpareMask(&image->Color);
  }
  const uint64_t pitch = ((uint64_t)image->Color.PixelBytes * (uint64_t)width + 3) & ~3ull;
  if (pitch * (uint64_t)image->Height > kMaxImageBytes) return RefuseImage(ImageRefusal::OverLimits);
  image->Pitch = (int32_t)pitch;
  if (copyFlag == 1) {
    const size_t bytes = (size_t)(pitch * (uint64_t)image->Height);
    image->Pixels = static_cast<uint8_t*>(RZ_ALLOC(bytes));
    if (!image->Pixels) return RefuseImage(ImageRefusal::OutOfMemory);
    CopyBytes(image->Pixels, bits, bytes);
    return 1;
  }
  image->Pixels = static_cast<uint8_t*>(const_cast<void*>(bits));
  return 0;
}

int ConvertBaseImageToDIB(BaseImage* image, void* bitmapInfo, void** outBits, int copyFlag,
                          int force24) {
  if (!image || !bitmapInfo || !outBits || !image->Pixels || image->Color.FormatType != 0 ||
      image->Width <= 0 || image->Height <= 0)
    return RefuseImage(ImageRefusal::BadArgument);
  const ColorData& c = image->Color;
  const bool palette = c.BitDepth == 8 && c.ChannelCount == 0 && !force24;
  const uint64_t w = (uint64_t)image->Width, h = (uint64_t)image->Height;
  const uint64_t pitch = palette ? (w + 3) & ~3ull : (w * 3 + 3) & ~3ull;
  if (pitch * h > kMaxImageBytes) return RefuseImage(ImageRefusal::OverLimits);

  uint8_t* info = static_cast<uint8_t*>(bitmapInfo);
  FillBytes(info, 0, 40);
  PutLe32(info, 40);
  PutLe32(info + 4, (uint32_t)image->Width);
  PutLe32(info + 8, (uint32_t)-image->Height);  // top-down
  PutLe16(info + 12, 1);
  PutLe16(info + 14, palette ? 8 : 24);
  PutLe32(info + 16, kBiRgb);
  if (palette) CopyBytes(info + 40, c.Palette, sizeof c.Palette);

  const bool sameRgb24 = c.BitDepth == 24 && c.ChannelCount == 0 && c.PixelBytes == 3 &&
                         c.RedMask == 0x00FF0000 && c.GreenMask == 0x0000FF00 && c.BlueMask == 0x000000FF;
  if ((palette || sameRgb24) && copyFlag != 1 && pitch == (uint64_t)image->Pitch) {
    *outBits = image->Pixels;
    return 0;
  }
  uint8_t* bits = static_cast<uint8_t*>(RZ_CALLOC((size_t)(pitch * h)));
  if (!bits) return RefuseImage(ImageRefusal::OutOfMemory);
  if (palette || sameRgb24) {
    const size_t rowBytes = (size_t)(w * (palette ? 1 : 3));
    for (uint64_t y = 0; y < h; ++y)
      CopyBytes(bits + y * pitch, image->Pixels + y * (uint64_t)image->Pitch, rowBytes);
  } else {
    ColorData rgb;
    InitRgb24ColorData(&rgb);
    const PixelRect rect{0, 0, image->Width, image->Height};
    PixelConvertJob job;
    job.DestPixels = bits;
    job.DestPitch = (int32_t)pitch;
    job.DestColor = &rgb;
    job.SrcPixels = image->Pixels;
    job.SrcPitch = image->Pitch;
    job.SrcColor = &c;
    job.SrcRect = rect;
    if (ConvertPixelFormatBlt(job) < 0) {
      RZ_FREE(bits);
      return RefuseImage(ImageRefusal::ConvertFailed);
    }
  }
  *outBits = bits;
  return 1;
}

}  // namespace ReRaz
