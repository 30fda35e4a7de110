// PNG loaders: the engine's own decoder, which reads a PNG held in memory in
// place, inflates all image data into one buffer and reconstructs the rows
// straight into the output layout; and a decoder over libpng for everything
// the own one refuses (interlaced images, other streams, odd structures).
#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <png.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Image/RzImageDecode.h"
#include "Image/RzImageLimits.h"
#include "Image/RzImageRead.h"
#include "Core/RzMemory.h"

namespace ReRaz {

using namespace imageread;

namespace {

const uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
inline bool TypeIs(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Grey samples of 1, 2 and 4 bits widened to 8.
const uint8_t kGray1[2] = {0x00, 0xFF};
const uint8_t kGray2[4] = {0x00, 0x55, 0xAA, 0xFF};
const uint8_t kGray4[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
const uint8_t* GrayTable(int depth) {
  return depth == 1 ? kGray1 : depth == 2 ? kGray2 : kGray4;
}

// The chunks one after the other from offset 8: visit(type, data, length)
// returns 0 to go on, 1 to stop, -1 to fail. A chunk must lie wholly inside
// the data; data ending at a chunk boundary ends the walk as IEND does.
template <class Visit>
int WalkChunks(const uint8_t* data, uint64_t size, Visit visit) {
  uint64_t offset = 8;
  for (;;) {
    if (offset == size) return 0;
    if (size - offset < 12) return -1;
    const uint32_t length = Be32(data + offset);
    if ((uint64_t)length > size - offset - 12) return -1;
    const uint8_t* type = data + offset + 4;
    if (TypeIs(type, "IEND")) return 0;
    const int r = visit(type, data + offset + 8, length);
    if (r < 0) return -1;
    if (r > 0) return 0;
    offset += 12 + (uint64_t)length;
  }
}

// ---- Row reconstruction ------------------------------------------------------

template <int Filter>
inline uint8_t Predict(int a, int b, int c) {
  if constexpr (Filter == 0) return 0;
  else if constexpr (Filter == 1) return (uint8_t)a;
  else if constexpr (Filter == 2) return (uint8_t)b;
  else if constexpr (Filter == 3) return (uint8_t)((a + b) >> 1);
  else {
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int pcs = a + b - 2 * c;
    const int pc = pcs < 0 ? -pcs : pcs;
    return (uint8_t)((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
  }
}

// Keys of a transparent colour, compared with the reconstructed samples.
struct Keys {
  uint8_t gray, r, g, b;
};

enum Finish { kFinishNone, kFinishGrayKey, kFinishRgbKey, kFinishGrayDup };

// One output format of 8- and 16-bit images: C file channels of SB bytes
// (only the first byte of each takes part), reconstructed into bytes O0..O3
// of an OB-byte output pixel; Fin completes the duplicated grey and the
// computed alpha.
template <int C, int SB, int OB, int O0, int O1, int O2, int O3, int Fin>
struct Direct {
  static constexpr int kFileBytes = C * SB;

  template <int Filter, bool FirstRow>
  static void Row(const uint8_t* raw, uint8_t* out, const uint8_t* up, uint32_t width, const Keys& k) {
    constexpr int off[4] = {O0, O1, O2, O3};
    // First pixel: no left neighbour.
    for (int c = 0; c < C; ++c) {
      const int b = FirstRow ? 0 : up[off[c]];
      out[off[c]] = (uint8_t)(raw[c * SB] + Predict<Filter>(0, b, 0));
    }
    Complete(out, k);
    for (uint32_t x = 1; x < width; ++x) {
      uint8_t* p = out + (size_t)x * OB;
      const uint8_t* r = raw + (size_t)x * kFileBytes;
      const uint8_t* u = FirstRow ? nullptr : up + (size_t)x * OB;
      for (int c = 0; c < C; ++c) {
        const int a = p[off[c] - OB];
        const int b = FirstRow ? 0 : u[off[c]];
        const int cc = FirstRow ? 0 : u[off[c] - OB];
        p[off[c]] = (uint8_t)(r[c * SB] + Predict<Filter>(a, b, cc));
      }
      Complete(p, k);
    }
  }

  static inline void Complete(uint8_t* p, const Keys& k) {
    if constexpr (Fin == kFinishGrayKey) {
      p[1] = p[2] = p[0];
      p[3] = p[0] == k.gray ? 0 : 255;
    } else if constexpr (Fin == kFinishRgbKey) {
      p[3] = (p[2] == k.r && p[1] == k.g && p[0] == k.b) ? 0 : 255;
    } else if constexpr (Fin == kFinishGrayDup) {
      p[1] = p[2] = p[0];
    }
  }

  // Rows y0 .. y0 + n - 1, their inflated bytes from `rows` on; false for a
  // filter type above 4.
  static bool Run(const uint8_t* rows, size_t rowBytes, uint8_t* pixels, size_t pitch,
                  uint32_t width, uint32_t y0, uint32_t n, const Keys& k) {
    for (uint32_t y = y0; y < y0 + n; ++y) {
      const uint8_t* row = rows + (size_t)(y - y0) * (rowBytes + 1);
      uint8_t* out = pixels + (size_t)y * pitch;
      const uint8_t* up = y ? out - pitch : nullptr;
      const uint8_t* raw = row + 1;
      if (y == 0) {
        switch (row[0]) {
          case 0: Row<0, true>(raw, out, up, width, k); break;
          case 1: Row<1, true>(raw, out, up, width, k); break;
          case 2: Row<2, true>(raw, out, up, width, k); break;
          case 3: Row<3, true>(raw, out, up, width, k); break;
          case 4: Row<4, true>(raw, out, up, width, k); break;
          default: return false;
        }
      } else {
        switch (row[0]) {
          case 0: Row<0, false>(raw, out, up, width, k); break;
          case 1: Row<1, false>(raw, out, up, width, k); break;
          case 2: Row<2, false>(raw, out, up, width, k); break;
          case 3: Row<3, false>(raw, out, up, width, k); break;
          case 4: Row<4, false>(raw, out, up, width, k); break;
          default: return false;
        }
      }
    }
    return true;
  }
};

// RGBA 8-bit, the sprite sheets' format, a pixel at a time: the file's R, G,
// B, A bytes are turned into B, G, R, A as they are read (filters work per
// byte position, so they commute with the reordering) and each filter runs
// on whole pixels.
inline uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t RgbaToBgra(uint32_t v) { return (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16; }
// Four byte-wise additions modulo 256.
inline uint32_t AddBytes(uint32_t a, uint32_t b) {
  return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}
// Four byte-wise floor averages.
inline uint32_t AverageBytes(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1); }

#if defined(__SSE2__)
inline __m128i Rgba4ToBgra(__m128i v) {
  const __m128i keep = _mm_set1_epi32((int)0xFF00FF00u), low = _mm_set1_epi32(0xFF);
  return _mm_or_si128(_mm_and_si128(v, keep),
                      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_slli_epi32(_mm_and_si128(v, low), 16)));
}
#endif

void RowRgba8(int filter, const uint8_t* raw, uint8_t* out, const uint8_t* up, uint32_t width) {
  if (!up && filter == 2) filter = 0;
  if (!up && filter == 4) filter = 1;
  uint32_t x = 0;
  switch (filter) {
    case 0:
    case 2:
#if defined(__SSE2__)
      for (; x + 4 <= width; x += 4) {
        __m128i v = Rgba4ToBgra(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 4 * x)));
        if (filter == 2) v = _mm_add_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + 4 * x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), v);
      }
#endif
      for (; x < width; ++x) {
        const uint32_t v = RgbaToBgra(LoadU32(raw + 4 * x));
        StoreU32(out + 4 * x, filter == 2 ? AddBytes(v, LoadU32(up + 4 * x)) : v);
      }
      break;
    case 1: {
      uint32_t left = 0;
      for (; x < width; ++x) {
        left = AddBytes(RgbaToBgra(LoadU32(raw + 4 * x)), left);
        StoreU32(out + 4 * x, left);
      }
      break;
    }
    case 3: {
      uint32_t left = 0;
      for (; x < width; ++x) {
        const uint32_t above = up ? LoadU32(up + 4 * x) : 0;
        left = AddBytes(RgbaToBgra(LoadU32(raw + 4 * x)), AverageBytes(left, above));
        StoreU32(out + 4 * x, left);
      }
      break;
    }
    default: {
#if defined(__SSE2__)
      // Channels as 16-bit lanes: a left, b above, c above-left.
      const __m128i zero = _mm_setzero_si128();
      __m128i a = zero, c = zero;
      for (; x < width; ++x) {
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)LoadU32(up + 4 * x)), zero);
        const __m128i pa0 = _mm_sub_epi16(b, c), pb0 = _mm_sub_epi16(a, c);
        const __m128i pc0 = _mm_add_epi16(pa0, pb0);
        const __m128i pa = _mm_max_epi16(pa0, _mm_sub_epi16(zero, pa0));
        const __m128i pb = _mm_max_epi16(pb0, _mm_sub_epi16(zero, pb0));
        const __m128i pc = _mm_max_epi16(pc0, _mm_sub_epi16(zero, pc0));
        // a when pa <= pb and pa <= pc, else b when pb <= pc, else c.
        const __m128i useB = _mm_cmpgt_epi16(pa, pb);  // pb < pa
        const __m128i best = _mm_or_si128(_mm_and_si128(useB, pb), _mm_andnot_si128(useB, pa));
        const __m128i ab = _mm_or_si128(_mm_and_si128(useB, b), _mm_andnot_si128(useB, a));
        const __m128i useC = _mm_cmpgt_epi16(best, pc);  // pc < min(pa, pb)
        const __m128i pred = _mm_or_si128(_mm_and_si128(useC, c), _mm_andnot_si128(useC, ab));
        const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)RgbaToBgra(LoadU32(raw + 4 * x))), zero);
        a = _mm_and_si128(_mm_add_epi16(v, pred), _mm_set1_epi16(0xFF));
        StoreU32(out + 4 * x, (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(a, zero)));
        c = b;
      }
#else
      uint8_t left[4] = {}, upLeft[4] = {};
      for (; x < width; ++x) {
        uint8_t px[4];
        StoreU32(px, RgbaToBgra(LoadU32(raw + 4 * x)));
        for (int k = 0; k < 4; ++k) {
          const uint8_t b = up[4 * x + k];
          left[k] = (uint8_t)(px[k] + Predict<4>(left[k], b, upLeft[k]));
          upLeft[k] = b;
        }
        std::memcpy(out + 4 * x, left, 4);
      }
#endif
      break;
    }
  }
}

bool RunRgba8(const uint8_t* rows, size_t rowBytes, uint8_t* pixels, size_t pitch, uint32_t width,
              uint32_t y0, uint32_t n) {
  for (uint32_t y = y0; y < y0 + n; ++y) {
    const uint8_t* row = rows + (size_t)(y - y0) * (rowBytes + 1);
    if (row[0] > 4) return false;
    uint8_t* out = pixels + (size_t)y * pitch;
    RowRgba8(row[0], row + 1, out, y ? out - pitch : nullptr, width);
  }
  return true;
}

// 1-, 2- and 4-bit rows reconstructed in place (left neighbour one byte back);
// with hasUp the row before the first lies one row back in the buffer.
bool UnfilterInPlace(uint8_t* buffer, size_t rowBytes, uint32_t n, bool hasUp) {
  for (uint32_t y = 0; y < n; ++y) {
    uint8_t* row = buffer + (size_t)y * (rowBytes + 1);
    uint8_t* cur = row + 1;
    const uint8_t* up = (y || hasUp) ? cur - (rowBytes + 1) : nullptr;
    switch (row[0]) {
      case 0: break;
      case 1:
        for (size_t i = 1; i < rowBytes; ++i) cur[i] = (uint8_t)(cur[i] + cur[i - 1]);
        break;
      case 2:
        if (up)
          for (size_t i = 0; i < rowBytes; ++i) cur[i] = (uint8_t)(cur[i] + up[i]);
        break;
      case 3:
        for (size_t i = 0; i < rowBytes; ++i) {
          const int a = i ? cur[i - 1] : 0, b = up ? up[i] : 0;
          cur[i] = (uint8_t)(cur[i] + ((a + b) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < rowBytes; ++i) {
          const int a = i ? cur[i - 1] : 0, b = up ? up[i] : 0, c = (up && i) ? up[i - 1] : 0;
          cur[i] = (uint8_t)(cur[i] + Predict<4>(a, b, c));
        }
        break;
      default: return false;
    }
  }
  return true;
}

enum LowKind { kLowGray, kLowGrayKey, kLowIndex };

void UnpackLowDepth(const uint8_t* buffer, size_t rowBytes, int depth, LowKind kind, uint8_t keyValue,
                    uint8_t* pixels, size_t pitch, uint32_t width, uint32_t y0, uint32_t height) {
  const uint8_t* table = GrayTable(depth);
  const int perByte = 8 / depth;
  const uint32_t sampleMask = (1u << depth) - 1;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = buffer + (size_t)y * (rowBytes + 1) + 1;
    uint8_t* out = pixels + (size_t)(y0 + y) * pitch;
    uint32_t x = 0;
    for (size_t i = 0; i < rowBytes && x < width; ++i) {
      const uint8_t byte = in[i];
      for (int k = 0; k < perByte && x < width; ++k, ++x) {
        const uint8_t v = (uint8_t)((byte >> (8 - depth * (k + 1))) & sampleMask);
        switch (kind) {
          case kLowGray: out[x] = table[v]; break;
          case kLowIndex: out[x] = v; break;
          case kLowGrayKey: {
            uint8_t* p = out + (size_t)x * 4;
            p[0] = p[1] = p[2] = table[v];
            p[3] = v == keyValue ? 0 : 255;
            break;
          }
        }
      }
    }
  }
}

// What the first chunk walk found.
struct PngChunks {
  const uint8_t* ihdr = nullptr;
  uint32_t ihdrLength = 0;
  const uint8_t* plte = nullptr;
  uint32_t plteLength = 0;
  const uint8_t* trns = nullptr;
  uint32_t trnsLength = 0;
  bool idat = false;
  uint64_t idatBytes = 0;
  bool twice = false;  // a second IHDR or PLTE ended the walk
};

// Format choices of the own decoder.
enum PngFormat {
  kFmtGrayLow, kFmtGrayLowKey, kFmtPalLow,
  kFmtGray8, kFmtGray8Key, kFmtGray16, kFmtGray16Key,
  kFmtRgb8, kFmtRgb8Key, kFmtRgb16, kFmtRgb16Key,
  kFmtPal8, kFmtGa8, kFmtGa16, kFmtRgba8, kFmtRgba16,
};

bool ReconstructDirect(PngFormat f, const uint8_t* in, size_t rowBytes, uint8_t* px, size_t pitch,
                       uint32_t w, uint32_t y0, uint32_t h, const Keys& k) {
  switch (f) {
    case kFmtGray8: return Direct<1, 1, 1, 0, 0, 0, 0, kFinishNone>::Run(in, rowBytes, px, pitch, w, y0, h, k);
    case kFmtGray16: return Direct<1, 2, 1, 0, 0, 0, 0, kFinishNone>::Run(in, rowBytes, px, pitch, w, y0, h, k);
    case kFmtPal8: return Direct<1, 1, 1, 0, 0, 0, 0, kFinishNone>::Run(in, rowBytes, px, pitch, w, y0, h, k);
    case kFmtGray8Key: return Direct<1, 1, 4, 0, 0, 0, 0, kFinishGrayKey>::Run(in, rowBytes, px, pitch, w, y0, h, k);
    case kFmtGray16Key: return Direct<1, 2, 4, 0, 0, 0, 0, kFinishGrayKey>::Run(in, rowBytes, px, pitch, w, y0, h, k);
    case kFmtRgb8: return Direct<3, 1, 3, 2, 1, 0, 0, kFinishNone>::Run(in, rowBytes, px, pitch, w, y0, h, k);
    case kFmtRgb16: return Direct<3, 2, 3, 2, 1, 0, 0, kFinishNone>::Run(in, rowBytes, px, pitch, w, y0, h, k);
    case kFmtRgb8Key: return Direct<3, 1, 4, 2, 1, 0, 0, kFinishRgbKey>::Run(in, rowBytes, px, pitch, w, y0, h, k);
    case kFmtRgb16Key: return Direct<3, 2, 4, 2, 1, 0, 0, kFinishRgbKey>::Run(in, rowBytes, px, pitch, w, y0, h, k);
    case kFmtGa8: return Direct<2, 1, 4, 0, 3, 0, 0, kFinishGrayDup>::Run(in, rowBytes, px, pitch, w, y0, h, k);
    case kFmtGa16: return Direct<2, 2, 4, 0, 3, 0, 0, kFinishGrayDup>::Run(in, rowBytes, px, pitch, w, y0, h, k);
    case kFmtRgba8: return RunRgba8(in, rowBytes, px, pitch, w, y0, h);
    case kFmtRgba16: return Direct<4, 2, 4, 2, 1, 0, 3, kFinishNone>::Run(in, rowBytes, px, pitch, w, y0, h, k);
    default: return false;
  }
}

void FreeImagePixels(BaseImage* image) {
  if (image->Pixels) RZ_FREE(image->Pixels);
  image->Pixels = nullptr;
}

int BadDepth(int colorType, int depth) {
  return RefuseImageSaying("PNG", ImageRefusal::BadField, "colour type %d at %d bits", colorType, depth);
}
int BadTransparency(uint32_t length) {
  return RefuseImageSaying("PNG", ImageRefusal::BadField, "transparency chunk of %u bytes", length);
}

// The IHDR fields the own decoder works from and the row sizes they give.
struct PngLayout {
  uint32_t width = 0, height = 0;
  int depth = 0, channels = 0;
  PngFormat format = kFmtGray8;
  Keys keys{};
  uint64_t pitch = 0, rowBytes = 0;
  uint64_t inflatedSize = 0;  // filter bytes and rows, all of the image data
};

// One walk over the chunks: the critical ones once each, IHDR whole.
int FindPngChunks(const uint8_t* data, uint64_t size, PngChunks* found) {
  PngChunks& ch = *found;
  const int walked = WalkChunks(data, size, [&ch](const uint8_t* type, const uint8_t* body, uint32_t length) {
    if (TypeIs(type, "IHDR")) {
      if (ch.ihdr) {
        ch.twice = true;
        return -1;
      }
      ch.ihdr = body;
      ch.ihdrLength = length;
    } else if (TypeIs(type, "PLTE")) {
      if (ch.plte) {
        ch.twice = true;
        return -1;
      }
      ch.plte = body;
      ch.plteLength = length;
    } else if (TypeIs(type, "tRNS")) {
      ch.trns = body;
      ch.trnsLength = length;
    } else if (TypeIs(type, "IDAT")) {
      ch.idat = true;
      ch.idatBytes += length;
    }
    return 0;
  });
  if (walked == 0 && ch.ihdr && ch.idat && ch.ihdrLength >= 13) return 0;
  // A chunk running past the data; a doubled or missing critical chunk; a
  // header too short for its fields.
  if (walked != 0 && !ch.twice) return RefuseImageSaying("PNG", ImageRefusal::Truncated, "a chunk runs past the data");
  if (ch.twice) return RefuseImageSaying("PNG", ImageRefusal::Corrupt, "a critical chunk comes twice");
  if (!ch.ihdr || !ch.idat)
    return RefuseImageSaying("PNG", ImageRefusal::Corrupt, "no %s chunk", ch.ihdr ? "IDAT" : "IHDR");
  return RefuseImageSaying("PNG", ImageRefusal::BadField, "IHDR of %u bytes", ch.ihdrLength);
}

// The size, the colour type and depth with the palette and transparent key:
// the image's size and colour layout and the decoder's format.
int ReadPngHeader(const PngChunks& ch, BaseImage* image, PngLayout* out) {
  const uint32_t width = Be32(ch.ihdr), height = Be32(ch.ihdr + 4);
  const int depth = ch.ihdr[8], colorType = ch.ihdr[9];
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
    return RefuseImageSaying("PNG", ImageRefusal::BadField, "size %u x %u", width, height);
  image->Width = (int32_t)width;
  image->Height = (int32_t)height;
  // Interlaced images are left to libpng (no refusal to speak of); other
  // methods do not exist.
  if (ch.ihdr[10] == 0 && ch.ihdr[11] == 0 && ch.ihdr[12] == 1) return RefuseImage(ImageRefusal::Unsupported);
  if (ch.ihdr[10] != 0 || ch.ihdr[11] != 0 || ch.ihdr[12] != 0)
    return RefuseImageSaying("PNG", ImageRefusal::BadField, "compression %u, filter %u, interlace %u", ch.ihdr[10],
                             ch.ihdr[11], ch.ihdr[12]);

  const bool key = ch.trns != nullptr;
  Keys keys{};
  PngFormat format;
  int channels;
  switch (colorType) {
    case 0:
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return BadDepth(colorType, depth);
      if (key && ch.trnsLength < 2) return BadTransparency(ch.trnsLength);
      channels = 1;
      if (depth < 8) format = key ? kFmtGrayLowKey : kFmtGrayLow;
      else if (depth == 8) format = key ? kFmtGray8Key : kFmtGray8;
      else format = key ? kFmtGray16Key : kFmtGray16;
      if (key) keys.gray = depth == 16 ? ch.trns[0] : ch.trns[1];
      if (key) InitArgb32ColorData(&image->Color);
      else InitGray8ColorData(&image->Color);
      break;
    case 2:
      if (depth != 8 && depth != 16) return BadDepth(colorType, depth);
      if (key && ch.trnsLength < 6) return BadTransparency(ch.trnsLength);
      channels = 3;
      format = depth == 8 ? (key ? kFmtRgb8Key : kFmtRgb8) : (key ? kFmtRgb16Key : kFmtRgb16);
      if (key) {
        const int hi = depth == 16 ? 0 : 1;
        keys.r = ch.trns[hi];
        keys.g = ch.trns[2 + hi];
        keys.b = ch.trns[4 + hi];
        InitArgb32ColorData(&image->Color);
      } else {
        InitRgb24ColorData(&image->Color);
      }
      break;
    case 3: {
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return BadDepth(colorType, depth);
      if (!ch.plte || ch.plteLength > 768 || (key && ch.trnsLength > 256))
        return RefuseImageSaying("PNG", ImageRefusal::BadField, "palette of %u bytes, transparency of %u",
                                 ch.plte ? ch.plteLength : 0, ch.trnsLength);
      channels = 1;
      format = depth == 8 ? kFmtPal8 : kFmtPalLow;
      InitPal8FixedColorData(&image->Color, key ? 1 : 0);
      const uint32_t count = ch.plteLength / 3;
      image->Color.MaxPaletteIndex = (int32_t)count - 1;
      for (uint32_t i = 0; i < count; ++i) {
        image->Color.Palette[i].Red = ch.plte[3 * i];
        image->Color.Palette[i].Green = ch.plte[3 * i + 1];
        image->Color.Palette[i].Blue = ch.plte[3 * i + 2];
      }
      for (uint32_t i = 0; i < 256; ++i)
        image->Color.Palette[i].Alpha = !key ? 0 : i < ch.trnsLength ? ch.trns[i] : 255;
      break;
    }
    case 4:
      if (depth != 8 && depth != 16) return BadDepth(colorType, depth);
      channels = 2;
      format = depth == 8 ? kFmtGa8 : kFmtGa16;
      InitArgb32ColorData(&image->Color);
      break;
    case 6:
      if (depth != 8 && depth != 16) return BadDepth(colorType, depth);
      channels = 4;
      format = depth == 8 ? kFmtRgba8 : kFmtRgba16;
      InitArgb32ColorData(&image->Color);
      break;
    default: return BadDepth(colorType, depth);
  }
  out->width = width;
  out->height = height;
  out->depth = depth;
  out->channels = channels;
  out->format = format;
  out->keys = keys;
  return 0;
}

// The output rows and the inflated data within the limits; sets the pitch.
int SizePngRows(BaseImage* image, PngLayout* l) {
  const uint64_t pitch = (uint64_t)image->Color.PixelBytes * l->width;
  const uint64_t rowBytes = ((uint64_t)l->channels * l->depth * l->width + 7) / 8;
  const uint64_t inflatedSize = (rowBytes + 1) * l->height;
  if (pitch > kMaxImageBytes || inflatedSize > kMaxImageBytes)
    return RefuseImageSaying("PNG", ImageRefusal::OverLimits, "rows of %llu bytes, %llu in all",
                             (unsigned long long)pitch, (unsigned long long)inflatedSize);
  if (!ImageOutputFits(pitch * l->height))
    return RefuseImageOverLimits("PNG", "the image", pitch * l->height, GetImageOutputLimit());
  image->Pitch = (int32_t)pitch;
  l->pitch = pitch;
  l->rowBytes = rowBytes;
  l->inflatedSize = inflatedSize;
  return 0;
}

// The image data is inflated a batch of rows at a time into one small buffer
// (the row before the batch kept in front of it for the low-depth filters)
// and each batch is reconstructed into the image at once.
int InflatePngRows(const uint8_t* data, uint64_t size, const PngLayout& l, BaseImage* image) {
  const uint32_t width = l.width, height = l.height;
  const uint64_t pitch = l.pitch, rowBytes = l.rowBytes, inflatedSize = l.inflatedSize;
  const PngFormat format = l.format;
  const size_t stride = (size_t)rowBytes + 1;
  const uint32_t batchRows = (uint32_t)std::max<uint64_t>(1, std::min<uint64_t>(height, (32 * 1024) / stride));
  const bool lowDepth = format == kFmtGrayLow || format == kFmtGrayLowKey || format == kFmtPalLow;
  image->Pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * height)));
  uint8_t* buffer = static_cast<uint8_t*>(RZ_ALLOC(stride * ((size_t)batchRows + (lowDepth ? 1 : 0))));
  if (!image->Pixels || !buffer) {
    if (buffer) RZ_FREE(buffer);
    FreeImagePixels(image);
    return RefuseImageSaying("PNG", ImageRefusal::OutOfMemory, "no memory for %llu bytes",
                             (unsigned long long)(pitch * height));
  }
  uint8_t* const batch = lowDepth ? buffer + stride : buffer;
  const LowKind lowKind = format == kFmtGrayLow ? kLowGray : format == kFmtPalLow ? kLowIndex : kLowGrayKey;
  uint32_t doneRows = 0;
  bool rowsOk = true;
  // Reconstructs the whole rows of the batch; keeps the last one in front.
  auto flush = [&](uint32_t rows) {
    if (!rowsOk || rows == 0) return;
    if (lowDepth) {
      rowsOk = UnfilterInPlace(batch, (size_t)rowBytes, rows, doneRows > 0);
      if (rowsOk)
        UnpackLowDepth(batch, (size_t)rowBytes, l.depth, lowKind, l.keys.gray, image->Pixels, (size_t)pitch, width,
                       doneRows, rows);
      std::memcpy(buffer, batch + stride * (rows - 1), stride);
    } else {
      rowsOk = ReconstructDirect(format, batch, (size_t)rowBytes, image->Pixels, (size_t)pitch, width, doneRows,
                                 rows, l.keys);
    }
    doneRows += rows;
  };

  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit_(&z, ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK) {
    RZ_FREE(buffer);
    FreeImagePixels(image);
    return RefuseImageSaying("PNG", ImageRefusal::OutOfMemory, "the inflater could not start");
  }
  uint64_t left = inflatedSize;  // bytes the image still takes
  auto nextBatch = [&]() {
    const uint64_t n = std::min<uint64_t>(left, (uint64_t)batchRows * stride);
    z.next_out = batch;
    z.avail_out = (uInt)n;
    left -= n;
  };
  nextBatch();
  int last = Z_OK;
  WalkChunks(data, size, [&](const uint8_t* type, const uint8_t* body, uint32_t length) {
    if (!TypeIs(type, "IDAT")) return 0;
    z.next_in = const_cast<Bytef*>(body);
    z.avail_in = length;
    for (;;) {
      last = inflate(&z, Z_NO_FLUSH);
      if (last != Z_OK) return 1;
      if (z.avail_out == 0 && left > 0) {
        flush(batchRows);
        nextBatch();
      }
      if (z.avail_in == 0 || z.avail_out == 0) return 0;
    }
  });
  const bool complete = last == Z_STREAM_END && z.total_out == inflatedSize;
  if (complete) flush((uint32_t)(height - doneRows));
  // Fewer bytes than the rows take, where the stream or the chunks ended
  // cleanly, is data cut short; anything else did not inflate to the image.
  ImageRefusal why = ImageRefusal::Corrupt;
  if (last == Z_MEM_ERROR) why = ImageRefusal::OutOfMemory;
  else if (rowsOk && z.total_out < inflatedSize && (last == Z_STREAM_END || last == Z_OK))
    why = ImageRefusal::Truncated;
  inflateEnd(&z);
  std::memset(&z, 0, sizeof z);
  RZ_FREE(buffer);
  if (!complete || !rowsOk) {
    FreeImagePixels(image);
    if (!rowsOk) return RefuseImageSaying("PNG", why, "a row has an unknown filter type");
    return RefuseImageSaying("PNG", why, "the image data inflates to %llu of %llu bytes%s",
                             (unsigned long long)z.total_out, (unsigned long long)inflatedSize,
                             why == ImageRefusal::Truncated ? "" : ", then fails");
  }
  return 0;
}

}  // namespace

int LoadPngImageOwnDecoder(LoaderStream* stream, BaseImage* image, int headerOnly) {
  // Only memory images: the file is read in place.
  if (stream->funcs.read != GetMemStreamFuncSet()->read || !stream->handle)
    return RefuseImage(ImageRefusal::Unsupported);
  const MemStream* mem = static_cast<const MemStream*>(stream->handle);
  const uint8_t* data = mem->data;
  const uint64_t size = mem->size;
  if (!data || size < 8 || std::memcmp(data, kPngSignature, 8) != 0)
    return RefuseImage(ImageRefusal::NotThisFormat);

  PngChunks chunks;
  PngLayout layout;
  if (const int refused = FindPngChunks(data, size, &chunks)) return refused;
  if (const int refused = ReadPngHeader(chunks, image, &layout)) return refused;
  if (const int refused = SizePngRows(image, &layout)) return refused;
  if (headerOnly) return 0;
  // Deflate expands at most about 1032 times: data that cannot fill the
  // rows fails here rather than after the allocations.
  if (layout.inflatedSize > chunks.idatBytes * 1040 + 4096)
    return RefuseImageSaying("PNG", ImageRefusal::Truncated, "%llu bytes of image data cannot fill %llu",
                             (unsigned long long)chunks.idatBytes, (unsigned long long)layout.inflatedSize);
  return InflatePngRows(data, size, layout, image);
}

// ---- libpng ------------------------------------------------------------------

namespace {

struct PngReadContext {
  StreamFuncSet funcs;
  void* handle;
  int64_t end;                 // the stream's end position
  volatile ImageRefusal* why;  // the loader's reason for an error return
};

void PngReadFromStream(png_structp png, png_bytep data, png_size_t length) {
  PngReadContext* ctx = static_cast<PngReadContext*>(png_get_io_ptr(png));
  const int64_t position = ctx->funcs.tell(ctx->handle);
  const bool read = ctx->end - position >= (int64_t)length &&
                    (!length || ctx->funcs.read(data, length, 1, ctx->handle) == 1);
  if (!read) {
    *ctx->why = ImageRefusal::Truncated;
    png_error(png, "Read Error");
  }
}

// Reads for libpng through the stream's functions.
int PngSetupStreamRead(png_structp png, PngReadContext* ctx, LoaderStream* stream) {
  ctx->funcs = stream->funcs;
  ctx->handle = stream->handle;
  const int64_t position = stream->funcs.tell(stream->handle);
  stream->funcs.seek(stream->handle, 0, kSeekEnd);
  ctx->end = stream->funcs.tell(stream->handle);
  stream->funcs.seek(stream->handle, position, kSeekSet);
  png_set_read_fn(png, ctx, PngReadFromStream);
  return 0;
}

// libpng's messages go to the engine log, a few per image.
void PngWarning(png_structp png, png_const_charp message) {
  static_cast<DecoderLog*>(png_get_error_ptr(png))->Line(message);
}
void PngError(png_structp png, png_const_charp message) {
  PngWarning(png, message);
  png_longjmp(png, 1);
}

// The chunks from offset 8, through the stream's functions, before libpng
// sees any: each must lie wholly inside the data and IEND must come. libpng,
// and the platform decoder after it, size a chunk's buffer from its length
// before reading it, so a chunk claiming more than is there is refused for
// the whole chain (kImageOverLimits), as is an image wider than the widest
// row allowed; data ending early otherwise gives -1.
int CheckPngChunks(LoaderStream* stream, uint64_t widest, DecoderLog* log) {
  const int64_t end = StreamSize(stream);
  int64_t at = 8;
  uint8_t head[12];
  for (;;) {
    if (!Seek(stream, at)) {
      log->Format("%s: not loaded", kSeekFailed);
      return RefuseImage(ImageRefusal::StreamFailed);
    }
    if (end - at < 8 || !ReadExact(stream, head, 8)) {
      log->Format("the data ends at %lld bytes without an IEND chunk: not loaded", (long long)end);
      return RefuseImage(ImageRefusal::Truncated);
    }
    const uint32_t length = Be32(head);
    if (TypeIs(head + 4, "IEND")) return 0;
    // Data and CRC follow the head.
    const int64_t follow = end - at - 8;
    if ((uint64_t)length + 4 > (uint64_t)follow) {
      char type[5] = {};
      for (int i = 0; i < 4; ++i) type[i] = head[4 + i] >= 0x20 && head[4 + i] < 0x7F ? (char)head[4 + i] : '?';
      log->Format("chunk %s claims %u bytes, %lld follow: not loaded", type, length, (long long)follow);
      RecordImageRefusal(ImageRefusal::Truncated);
      return kImageOverLimits;
    }
    if (TypeIs(head + 4, "IHDR") && length >= 4 && ReadExact(stream, head + 8, 4) && Be32(head + 8) > widest)
      return RefuseImageOverLimits("PNG", "a row", (uint64_t)Be32(head + 8) * 32, widest * 32);
    at += 12 + (int64_t)length;
  }
}

// The rows libpng delivers (one byte per grey or index sample, 1, 2 or 3
// bytes per pixel) widened to four in place, from the right end of each row:
// grey with a transparent grey, grey and alpha, RGB with a transparent colour.
enum PngWiden { kWidenNone, kWidenGrayKey, kWidenGrayAlpha, kWidenRgbKey };

void WidenRowsInPlace(PngWiden kind, uint8_t* pixels, size_t pitch, uint32_t width, uint32_t height, int depth,
                      const uint8_t key[3]) {
  const uint8_t* table = depth < 8 ? GrayTable(depth) : nullptr;
  const int sampleMask = (1 << (depth < 8 ? depth : 8)) - 1;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + (size_t)y * pitch;
    for (uint32_t i = width; i-- > 0;) {
      uint8_t* p = row + (size_t)i * 4;
      switch (kind) {
        case kWidenGrayKey: {
          const uint8_t v = row[i];
          p[0] = p[1] = p[2] = table ? table[v & sampleMask] : v;
          p[3] = v == key[0] ? 0 : 255;
          break;
        }
        case kWidenGrayAlpha: {
          const uint8_t g = row[2 * (size_t)i], a = row[2 * (size_t)i + 1];
          p[0] = p[1] = p[2] = g;
          p[3] = a;
          break;
        }
        case kWidenRgbKey: {
          const uint8_t* q = row + 3 * (size_t)i;
          const uint8_t b = q[0], g = q[1], r = q[2];
          p[0] = b;
          p[1] = g;
          p[2] = r;
          p[3] = (b == key[2] && g == key[1] && r == key[0]) ? 0 : 255;
          break;
        }
        case kWidenNone: return;
      }
    }
  }
}

}  // namespace

int LoadPngImageLibpng(LoaderStream* stream, BaseImage* image, int headerOnly) {
  uint8_t signature[8] = {};
  const size_t got = stream->funcs.read(signature, 8, 1, stream->handle);
  stream->funcs.seek(stream->handle, 0, kSeekSet);
  if (got != 1 || std::memcmp(signature, kPngSignature, 8) != 0)
    return RefuseImage(ImageRefusal::NotThisFormat);
  // Rows wider than the working set could hold a few of are refused before
  // libpng sizes its row buffers (16-bit RGBA takes 8 bytes a pixel, and
  // it keeps about three rows).
  const uint64_t budget = GetImageLoadWorkingSetLimit();
  const uint64_t widest = budget / 32 < PNG_UINT_31_MAX ? budget / 32 : PNG_UINT_31_MAX;
  DecoderLog log("PNG");
  const int walked = CheckPngChunks(stream, widest, &log);
  stream->funcs.seek(stream->handle, 0, kSeekSet);
  if (walked != 0) return walked;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &log, PngError, PngWarning);
  if (!png) return RefuseImage(ImageRefusal::OutOfMemory);
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return RefuseImage(ImageRefusal::OutOfMemory);
  }
  // Touched after the set-jump point, so kept in memory for the error return.
  uint8_t* volatile pixels = nullptr;
  volatile int refused = 0;
  // libpng's own errors are about the file's coded content.
  volatile ImageRefusal why = ImageRefusal::Corrupt;
  PngReadContext ctx;
  if (setjmp(png_jmpbuf(png))) {
    if (pixels) RZ_FREE(pixels);
    image->Pixels = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return refused ? kImageOverLimits : RefuseImage(why);
  }

  // libpng keeps to the same widths; chunks it would keep are read no
  // further than the working set, and those the loader does not use are
  // skipped unread (compressed text would otherwise be inflated and kept).
  png_set_user_limits(png, (png_uint_32)widest, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(png, (png_alloc_size_t)budget);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  ctx.why = &why;
  PngSetupStreamRead(png, &ctx, stream);
  png_set_sig_bytes(png, 0);
  // libpng refuses a width over its limit with an error naming it.
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  png_set_strip_16(png);
  png_set_packing(png);
  png_set_packswap(png);
  png_set_bgr(png);
  const int passes = interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(png) : 1;
  png_read_update_info(png, info);
  const uint64_t rowBytes = png_get_rowbytes(png, info);

  png_bytep transAlpha = nullptr;
  int transCount = 0;
  png_color_16p transColor = nullptr;
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0 &&
                       png_get_tRNS(png, info, &transAlpha, &transCount, &transColor) != 0;
  const bool gray = colorType == PNG_COLOR_TYPE_GRAY, grayAlpha = colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
  const bool rgbKey = colorType == PNG_COLOR_TYPE_RGB && hasTrns;
  const PngWiden widen = gray && hasTrns ? kWidenGrayKey : grayAlpha ? kWidenGrayAlpha : rgbKey ? kWidenRgbKey
                                                                                              : kWidenNone;
  // Rows are read where they end up: widened ones at the pitch of four bytes
  // a pixel, then widened in place.
  const uint64_t pitch = widen != kWidenNone ? (uint64_t)width * 4 : rowBytes;
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || rowBytes > pitch) {
    why = ImageRefusal::BadField;
    png_error(png, "bad image size");
  }
  if (!ImageOutputFits(pitch * height)) {
    refused = 1;
    RefuseImageOverLimits("PNG", "the image", pitch * height, GetImageOutputLimit());
    png_longjmp(png, 1);
  }
  // Deflate expands at most about 1032 times: rows the stream cannot fill
  // are refused before the buffers are made.
  if (!headerOnly && rowBytes * height > (uint64_t)(ctx.end > 0 ? ctx.end : 0) * 1040 + 4096) {
    why = ImageRefusal::Truncated;
    png_error(png, "image data too short");
  }

  if (!headerOnly) {
    pixels = static_cast<uint8_t*>(RZ_ALLOC((size_t)(pitch * height)));
    if (!pixels) {
      why = ImageRefusal::OutOfMemory;
      png_error(png, "out of memory");
    }
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels + (size_t)y * pitch, nullptr);
    png_read_end(png, info);
  }

  image->Width = (int32_t)width;
  image->Height = (int32_t)height;
  image->Pitch = (int32_t)pitch;
  image->Pixels = pixels;

  // A transparent colour of a 16-bit file is compared by its high byte, as
  // the samples are reduced to 8 bits.
  auto key8 = [depth](png_uint_16 v) { return (uint8_t)(depth == 16 ? v >> 8 : v); };
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    InitPal8ColorData(&image->Color);
    png_colorp palette = nullptr;
    int paletteCount = 0;
    png_get_PLTE(png, info, &palette, &paletteCount);
    if (paletteCount > 256) paletteCount = 256;
    for (int i = 0; i < paletteCount; ++i)
      image->Color.Palette[i] = PaletteEntry{palette[i].blue, palette[i].green, palette[i].red, 0};
    if (hasTrns) {
      const int n = transCount > 256 ? 256 : transCount;
      for (int i = 0; i < n; ++i) image->Color.Palette[i].Alpha = transAlpha[i];
      for (int i = n; i < paletteCount; ++i) image->Color.Palette[i].Alpha = 255;
      image->Color.AlphaWidth = 8;
      image->Color.AlphaShift = 24;
      image->Color.AlphaMask = 0xFF000000;
      // The alpha byte is no longer spare.
      image->Color.SpareMask = 0;
      image->Color.SpareShift = 0;
      image->Color.SpareWidth = 0;
    }
  } else if (gray && !hasTrns) {
    InitGray8ColorData(&image->Color);
    if (!headerOnly && depth < 8) {
      const uint8_t* table = GrayTable(depth);
      for (png_uint_32 y = 0; y < height; ++y)
        for (png_uint_32 x = 0; x < width; ++x) {
          uint8_t& v = pixels[(size_t)y * rowBytes + x];
          v = table[v & ((1 << depth) - 1)];
        }
    }
  } else if (widen != kWidenNone) {
    InitArgb32ColorData(&image->Color);
    const uint8_t key[3] = {gray ? key8(transColor->gray) : rgbKey ? key8(transColor->red) : (uint8_t)0,
                            rgbKey ? key8(transColor->green) : (uint8_t)0,
                            rgbKey ? key8(transColor->blue) : (uint8_t)0};
    if (!headerOnly) WidenRowsInPlace(widen, pixels, (size_t)pitch, width, height, depth, key);
  } else if (png_get_channels(png, info) == 4) {
    InitArgb32ColorData(&image->Color);
  } else {
    InitRgb24ColorData(&image->Color);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}

}  // namespace ReRaz
