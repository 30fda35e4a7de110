// Truevision TGA loader: colour-mapped and true-colour images, raw or
// run-length, in any of the four storage orientations, into X1R5G5B5,
// R8G8B8 or A8R8G8B8.
#include "Image/RzImageDecode.h"
#include "Image/RzImageLimits.h"
#include "Image/RzImageRead.h"
#include "Core/RzMemory.h"

namespace ReRaz {

using namespace imageread;

namespace {

const char kFooterSignature[18] = "TRUEVISION-XFILE.";  // with its terminating 0

// Stored values become output pixels: true colour as they are, colour-mapped
// indices through the map.
struct TgaValues {
  int valueBytes;      // bytes of one stored value
  int pixelBytes;      // bytes of one output pixel
  const uint8_t* map;  // null for true colour

  void Put(uint8_t* out, const uint8_t* value) const {
    CopyBytes(out, map ? map + (size_t)value[0] * pixelBytes : value, (size_t)pixelBytes);
  }
};

// Run-length packets into n pixels; a packet that would pass the last pixel
// is cut, and decoding stops at the end of the data. Returns the pixels
// written.
uint64_t DecodeTgaRle(BlockReader* in, const TgaValues& v, uint8_t* out, uint64_t n) {
  uint64_t written = 0;
  uint8_t h, value[4];
  while (written < n && in->Byte(&h)) {
    uint64_t count = (uint64_t)(h & 0x7F) + 1;
    if (count > n - written) count = n - written;
    if (h & 0x80) {
      if (in->Read(value, (size_t)v.valueBytes) != (size_t)v.valueBytes) break;
      for (uint64_t k = 0; k < count; ++k, ++written) v.Put(out + written * v.pixelBytes, value);
    } else if (!v.map) {
      // Literal true-colour values land in place. A cut packet leaves the
      // rest of its values unread; nothing follows.
      const size_t want = (size_t)count * (size_t)v.valueBytes;
      const size_t got = in->Read(out + written * v.pixelBytes, want);
      written += got / (size_t)v.valueBytes;
      if (got < want) return written;
    } else {
      for (uint64_t k = 0; k < count; ++k, ++written) {
        if (!in->Byte(value)) return written;
        v.Put(out + written * v.pixelBytes, value);
      }
    }
  }
  return written;
}

// TGA has no signature: a type this loader reads and a zero origin are what
// tell one. A grey image (types 3 and 11) that passes the origin test is a
// TGA it does not read.
ImageRefusal UnreadType(int type, const uint8_t header[18]) {
  const bool grey = type == 3 || type == 11;
  return grey && Le16(header + 8) == 0 && Le16(header + 10) == 0 ? ImageRefusal::Unsupported
                                                                  : ImageRefusal::NotThisFormat;
}

// Raw colour-mapped indices, a block at a time, straight into the pixels.
bool ExpandRawIndices(LoaderStream* s, const TgaValues& v, uint8_t* out, uint64_t n) {
  uint8_t block[16384];
  for (uint64_t done = 0; done < n;) {
    const size_t take = n - done < sizeof block ? (size_t)(n - done) : sizeof block;
    if (!ReadExact(s, block, take)) return false;
    for (size_t i = 0; i < take; ++i) v.Put(out + (done + i) * v.pixelBytes, block + i);
    done += take;
  }
  return true;
}

}  // namespace

int LoadTgaImage(LoaderStream* s, BaseImage* image, int headerOnly) {
  const int64_t size = StreamSize(s);
  if (size < 18) return RefuseImage(size < 0 ? ImageRefusal::StreamFailed : ImageRefusal::NotThisFormat);
  // The footer tells where run-length data ends.
  bool footer = false;
  if (size >= 26 + 18) {
    uint8_t tail[26];
    if (!Seek(s, size - 26)) return RefuseImage(ImageRefusal::StreamFailed);
    if (!ReadExact(s, tail, 26)) return RefuseImage(ImageRefusal::Truncated);
    footer = Le32(tail) == 0 && CompareBytes(tail + 8, kFooterSignature, 18) == 0;
  }
  uint8_t h[18];
  if (!Seek(s, 0)) return RefuseImage(ImageRefusal::StreamFailed);
  if (!ReadExact(s, h, 18)) return RefuseImage(ImageRefusal::Truncated);
  const int idLength = h[0], mapType = h[1], type = h[2];
  const uint32_t mapFirst = Le16(h + 3), mapLength = Le16(h + 5);
  const int mapEntryBits = h[7];
  const uint32_t width = Le16(h + 12), height = Le16(h + 14);
  const int descriptor = h[17];
  if (type != 1 && type != 2 && type != 9 && type != 10) {
    const ImageRefusal why = UnreadType(type, h);
    if (why == ImageRefusal::NotThisFormat) return RefuseImage(why);
    return RefuseImageSaying("TGA", why, "image type %d (grey) is not read", type);
  }
  if (Le16(h + 8) != 0 || Le16(h + 10) != 0) return RefuseImage(ImageRefusal::NotThisFormat);
  if (width == 0 || height == 0 || width > 32768 || height > 32768)
    return RefuseImageSaying("TGA", width && height ? ImageRefusal::OverLimits : ImageRefusal::BadField,
                             "size %u x %u, not within 1 to 32768", width, height);
  const bool mapped = type == 1 || type == 9;
  const int depth = mapped ? mapEntryBits : h[16];
  if (depth != 16 && depth != 24 && depth != 32)
    return RefuseImageSaying("TGA", ImageRefusal::Unsupported, "%d bits a pixel", depth);
  const int bytes = depth / 8;
  const uint64_t pitch = (uint64_t)width * bytes, count = (uint64_t)width * height;
  if (!ImageOutputFits(pitch * height))
    return RefuseImageOverLimits("TGA", "the image", pitch * height, GetImageOutputLimit());

  ColorData& c = image->Color;
  if (depth == 16) InitXrgb1555ColorData(&c);
  else if (depth == 24) InitRgb24ColorData(&c);
  else InitArgb32ColorData(&c);
  image->Width = (int32_t)width;
  image->Height = (int32_t)height;
  image->Pitch = (int32_t)pitch;
  image->MipMapCount = 0;
  image->CubeFaceCount = 0;
  if (headerOnly) return 0;

  if (!Seek(s, 18 + idLength)) return RefuseImageSaying("TGA", ImageRefusal::StreamFailed, "%s", kSeekFailed);
  uint8_t map[256 * 4];
  if (mapped) {
    // One-byte indices reach 256 entries; a longer map is not read.
    if (mapFirst + mapLength > 256)
      return RefuseImageSaying("TGA", ImageRefusal::Unsupported, "a colour map of %u entries from %u, past 256",
                               mapLength, mapFirst);
    FillBytes(map, 0, sizeof map);
    if (!ReadExact(s, map + mapFirst * bytes, (size_t)mapLength * bytes))
      return RefuseImageSaying("TGA", ImageRefusal::Truncated, "the data ends in the colour map");
  } else if (mapType == 1) {
    // A true-colour file may still carry a colour map: step over it.
    if (!Seek(s, (int64_t)mapLength * ((mapEntryBits + 7) / 8), kSeekCurrent))
      return RefuseImageSaying("TGA", ImageRefusal::StreamFailed, "%s", kSeekFailed);
  }

  const TgaValues values{mapped ? 1 : bytes, bytes, mapped ? map : nullptr};
  const bool rle = type == 9 || type == 10;
  // Raw data must be there before the pixels are made.
  if (!rle && Remaining(s, size) < count * values.valueBytes)
    return RefuseImageSaying("TGA", ImageRefusal::Truncated, "the pixels need %llu bytes, %llu follow",
                             (unsigned long long)(count * values.valueBytes), (unsigned long long)Remaining(s, size));
  uint8_t* pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * height)));
  if (!pixels)
    return RefuseImageSaying("TGA", ImageRefusal::OutOfMemory, "no memory for %llu bytes",
                             (unsigned long long)(pitch * height));
  bool ok = true;
  if (rle) {
    const int64_t here = Tell(s);
    const int64_t end = footer ? size - 26 : size;
    BlockReader in(s, here >= 0 && end > here ? (uint64_t)(end - here) : 0);
    const uint64_t written = DecodeTgaRle(&in, values, pixels, count);
    if (written < count) {
      // Whatever the data does not reach stays 0.
      FillBytes(pixels + written * bytes, 0, (size_t)((count - written) * bytes));
      DecoderLog("TGA").Format("run-length data ends after %llu of %llu pixels; the rest is black",
                               (unsigned long long)written, (unsigned long long)count);
    }
  } else if (mapped) {
    ok = ExpandRawIndices(s, values, pixels, count);
  } else {
    ok = ReadExact(s, pixels, (size_t)(count * bytes));
  }
  ImageRefusal why = ImageRefusal::Truncated;
  // Rows bottom to top and columns right to left are turned around, in place.
  if (ok && !(descriptor & 0x20)) {
    ok = TurnRowsUpsideDown(pixels, (size_t)pitch, height);
    why = ImageRefusal::OutOfMemory;
  }
  if (!ok) {
    RZ_FREE(pixels);
    return RefuseImageSaying("TGA", why, "%s",
                             why == ImageRefusal::Truncated ? "the pixels could not be read"
                                                            : "no memory to turn the rows");
  }
  image->Pixels = pixels;
  if (descriptor & 0x10) MirrorBaseImageHorizontal(image);
  return 0;
}

}  // namespace ReRaz
