// Truevision TGA loader: colour-mapped and true-colour images, raw or
// run-length, in any of the four storage orientations, into X1R5G5B5,
// R8G8B8 or A8R8G8B8.
#include "RzImageDecode.h"
#include "RzImageRead.h"
#include "RzMemory.h"

namespace ReRaz {

using namespace imageread;

namespace {

const char kFooterSignature[18] = "TRUEVISION-XFILE.";  // with its terminating 0

// Run-length packets of `bytes`-byte values into n values; stops at the end
// of the data, a packet that would pass the last value is cut.
void DecodeTgaRle(const uint8_t* d, size_t size, int bytes, uint8_t* out, uint64_t n) {
  size_t i = 0;
  uint64_t written = 0;
  while (written < n && i < size) {
    const uint8_t h = d[i++];
    uint64_t count = (uint64_t)(h & 0x7F) + 1;
    if (count > n - written) count = n - written;
    if (h & 0x80) {
      if (size - i < (size_t)bytes) return;
      for (uint64_t k = 0; k < count; ++k, ++written) CopyBytes(out + written * bytes, d + i, (size_t)bytes);
      i += (size_t)bytes;
    } else {
      const uint64_t have = (size - i) / (size_t)bytes;
      const uint64_t take = count < have ? count : have;
      CopyBytes(out + written * bytes, d + i, (size_t)(take * bytes));
      written += take;
      i += (size_t)(take * bytes);
      if (take < count) return;
      // A cut packet leaves the rest of its values unread; nothing follows.
    }
  }
}

}  // namespace

int LoadTgaImage(LoaderStream* s, BaseImage* image, int headerOnly) {
  const int64_t size = StreamSize(s);
  if (size < 18) return -1;
  // The footer tells where run-length data ends.
  bool footer = false;
  if (size >= 26 + 18) {
    uint8_t tail[26];
    if (!Seek(s, size - 26) || !ReadExact(s, tail, 26)) return -1;
    footer = Le32(tail) == 0 && CompareBytes(tail + 8, kFooterSignature, 18) == 0;
  }
  uint8_t h[18];
  if (!Seek(s, 0) || !ReadExact(s, h, 18)) return -1;
  const int idLength = h[0], mapType = h[1], type = h[2];
  const uint32_t mapFirst = Le16(h + 3), mapLength = Le16(h + 5);
  const int mapEntryBits = h[7];
  const uint32_t width = Le16(h + 12), height = Le16(h + 14);
  const int descriptor = h[17];
  if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
  if (Le16(h + 8) != 0 || Le16(h + 10) != 0) return -1;
  if (width == 0 || height == 0 || width > 32768 || height > 32768) return -1;
  const bool mapped = type == 1 || type == 9;
  const int depth = mapped ? mapEntryBits : h[16];
  if (depth != 16 && depth != 24 && depth != 32) return -1;
  const int bytes = depth / 8;
  const uint64_t pitch = (uint64_t)width * bytes, count = (uint64_t)width * height;
  if (pitch * height > kMaxImageBytes) return -1;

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

  if (!Seek(s, 18 + idLength)) return -1;
  uint8_t map[256 * 4];
  if (mapped) {
    if (mapFirst + mapLength > 256) return -1;
    FillBytes(map, 0, sizeof map);
    if (!ReadExact(s, map + mapFirst * bytes, (size_t)mapLength * bytes)) return -1;
  } else if (mapType == 1) {
    // A true-colour file may still carry a colour map: step over it.
    if (!Seek(s, (int64_t)mapLength * ((mapEntryBits + 7) / 8), kSeekCurrent)) return -1;
  }

  const int valueBytes = mapped ? 1 : bytes;
  const bool rle = type == 9 || type == 10;
  const uint64_t values = count * valueBytes;
  uint8_t* decoded = static_cast<uint8_t*>(RZ_ALLOC((size_t)values));
  if (!decoded) return -1;
  bool ok;
  if (rle) {
    const int64_t here = Tell(s);
    const int64_t end = footer ? size - 26 : size;
    const uint64_t packed = here >= 0 && end > here ? (uint64_t)(end - here) : 0;
    uint8_t* data = static_cast<uint8_t*>(RZ_ALLOC((size_t)(packed ? packed : 1)));
    ok = data && ReadExact(s, data, (size_t)packed);
    if (ok) {
      // Whatever the data does not reach stays 0.
      FillBytes(decoded, 0, (size_t)values);
      DecodeTgaRle(data, (size_t)packed, valueBytes, decoded, count);
    }
    if (data) RZ_FREE(data);
  } else {
    ok = Remaining(s, size) >= values && ReadExact(s, decoded, (size_t)values);
  }

  uint8_t* pixels = decoded;
  if (ok && mapped) {
    const uint8_t* indices = pixels;
    pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * height)));
    ok = pixels != nullptr;
    for (uint64_t i = 0; ok && i < count; ++i) CopyBytes(pixels + i * bytes, map + indices[i] * bytes, (size_t)bytes);
    RZ_FREE(const_cast<uint8_t*>(indices));
  }
  // Rows bottom to top and columns right to left are turned around.
  const bool flipY = !(descriptor & 0x20), flipX = (descriptor & 0x10) != 0;
  if (ok && (flipY || flipX)) {
    uint8_t* turned = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * height)));
    ok = turned != nullptr;
    for (uint64_t y = 0; ok && y < height; ++y) {
      const uint8_t* src = pixels + (flipY ? height - 1 - y : y) * pitch;
      uint8_t* dst = turned + y * pitch;
      if (!flipX) {
        CopyBytes(dst, src, (size_t)pitch);
      } else {
        for (uint64_t x = 0; x < width; ++x) CopyBytes(dst + x * bytes, src + (width - 1 - x) * bytes, (size_t)bytes);
      }
    }
    RZ_FREE(pixels);
    pixels = turned;
  }
  if (!ok) {
    if (pixels) RZ_FREE(pixels);
    return -1;
  }
  image->Pixels = pixels;
  return 0;
}

}  // namespace ReRaz
