// The six YUV layouts are one template (Layout below) told apart by where
// their samples lie: chroma kind (packed groups, interleaved pairs or two
// planes), pixels and rows per chroma pair, and for the packed groups the
// byte of the first Y and whether V comes before U. One converter and one
// splitter are built from it for every layout.
//
// The formula: with u = U - 128 and v = V - 128, each channel is
// (Y * 32768 + term) >> 15, clamped to 0..255, where the terms are
// 58064u (blue), -11272u - 23396v (green) and 45940v (red). Since Y * 32768
// is a multiple of 32768 this equals Y + (term >> 15) (both shifts round
// down), so the chroma part is shifted once per chroma pair and each pixel
// adds its Y and saturates: the SSE2 path computes the terms exactly with
// 16 x 16 -> 32-bit multiply-adds (58064 and 45940 as doubled halves) and
// adds and saturates 16 pixels at a time.
#include "Movie/RzYuv.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ReRaz {

namespace {

enum ChromaKind { kPacked, kInterleaved, kPlanes };

constexpr int kBlueU = 58064, kGreenU = -11272, kGreenV = -23396, kRedV = 45940;

// The chroma terms of one pair, already shifted.
struct Terms {
  int b, g, r;
};
inline Terms ChromaTerms(int U, int V) {
  const int u = U - 128, v = V - 128;
  return Terms{(kBlueU * u) >> 15, (kGreenU * u + kGreenV * v) >> 15, (kRedV * v) >> 15};
}
inline uint8_t Clamp(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }
inline void StorePixel(uint8_t* out, int y, const Terms& t) {
  out[0] = Clamp(y + t.b);
  out[1] = Clamp(y + t.g);
  out[2] = Clamp(y + t.r);
  out[3] = 255;
}

// Where one chroma row group of a frame lies: its Y rows and chroma rows.
struct RowSet {
  const uint8_t* y[2];
  const uint8_t* c0;  // packed row, interleaved chroma row, or the U plane row
  const uint8_t* c1;  // the V plane row (planes only)
};

template <ChromaKind K, int H, int V, int YByte, bool VFirst>
struct Layout {
  static constexpr int kPixelsPerPair = H;
  static constexpr int kRowsPerPair = V;
  static constexpr bool kPackedGroups = K == kPacked;
  static constexpr bool kVFirst = VFirst;

  static RowSet Rows(const uint8_t* frame, int32_t w, int32_t h, int32_t r) {
    const size_t W = (size_t)w, plane = W * (size_t)h;
    RowSet s;
    if constexpr (K == kPacked) {
      s.y[0] = s.y[1] = s.c0 = s.c1 = frame + (size_t)r * 2 * W;
    } else {
      s.y[0] = frame + (size_t)r * V * W;
      s.y[1] = s.y[0] + W;
      if constexpr (K == kInterleaved) {
        // NV11: w / 2 bytes of pairs per image row; NV12: w bytes per row pair.
        s.c0 = s.c1 = frame + plane + (size_t)r * (H == 4 ? W >> 1 : W);
      } else {
        // YV12: the V plane first, then U; w / 2 bytes per row pair each.
        s.c1 = frame + plane + (size_t)r * (W / 2);
        s.c0 = frame + plane + plane / 4 + (size_t)r * (W / 2);
      }
    }
    return s;
  }

  // Pair g: its U and V, and the Y of its H pixels in each of its V rows.
  static void Group(const RowSet& s, int32_t g, int* U, int* Vv, int y[V][H]) {
    if constexpr (K == kPacked) {
      const uint8_t* p = s.c0 + 4 * (size_t)g;
      y[0][0] = p[YByte];
      y[0][1] = p[YByte + 2];
      const int first = p[1 - YByte], second = p[3 - YByte];
      *U = VFirst ? second : first;
      *Vv = VFirst ? first : second;
    } else {
      if constexpr (K == kInterleaved) {
        *U = s.c0[2 * (size_t)g];
        *Vv = s.c0[2 * (size_t)g + 1];
      } else {
        *U = s.c0[g];
        *Vv = s.c1[g];
      }
      for (int k = 0; k < V; ++k)
        for (int i = 0; i < H; ++i) y[k][i] = s.y[k][(size_t)g * H + i];
    }
  }

#if defined(__SSE2__)
  // 16 pixels from column x (a multiple of 16): Y as 16-bit lanes (pixels
  // 0-7, 8-15) per row, and the chroma pairs minus 128 as 16-bit (first,
  // second) lanes: p0 pairs of pixels 0-7 and p1 of 8-15 (H = 2), or p0 the
  // four pairs of all 16 pixels (H = 4).
  static void Load16(const RowSet& s, int32_t x, __m128i y[V][2], __m128i* p0, __m128i* p1) {
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
    if constexpr (K == kPacked) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.c0 + 2 * (size_t)x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.c0 + 2 * (size_t)x + 16));
      const __m128i low = _mm_set1_epi16(0xFF);
      if constexpr (YByte == 0) {
        y[0][0] = _mm_and_si128(a, low);
        y[0][1] = _mm_and_si128(b, low);
        *p0 = _mm_sub_epi16(_mm_srli_epi16(a, 8), bias);
        *p1 = _mm_sub_epi16(_mm_srli_epi16(b, 8), bias);
      } else {
        y[0][0] = _mm_srli_epi16(a, 8);
        y[0][1] = _mm_srli_epi16(b, 8);
        *p0 = _mm_sub_epi16(_mm_and_si128(a, low), bias);
        *p1 = _mm_sub_epi16(_mm_and_si128(b, low), bias);
      }
    } else {
      for (int k = 0; k < V; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.y[k] + x));
        y[k][0] = _mm_unpacklo_epi8(v, zero);
        y[k][1] = _mm_unpackhi_epi8(v, zero);
      }
      __m128i c;
      if constexpr (K == kPlanes) {
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.c0 + x / 2));
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.c1 + x / 2));
        c = _mm_unpacklo_epi8(u, v);
      } else if constexpr (H == 4) {
        c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.c0 + x / 2));
      } else {
        c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.c0 + x));
      }
      *p0 = _mm_sub_epi16(_mm_unpacklo_epi8(c, zero), bias);
      *p1 = _mm_sub_epi16(_mm_unpackhi_epi8(c, zero), bias);
    }
  }
#endif
};

using NV11 = Layout<kInterleaved, 4, 1, 0, false>;
using NV12 = Layout<kInterleaved, 2, 2, 0, false>;
using YV12 = Layout<kPlanes, 2, 2, 0, false>;
using UYVY = Layout<kPacked, 2, 1, 1, false>;
using YUY2 = Layout<kPacked, 2, 1, 0, false>;
using YVYU = Layout<kPacked, 2, 1, 0, true>;

template <class L>
void ConvertGroups(const RowSet& s, int32_t from, int32_t groups, uint8_t* const* out) {
  constexpr int H = L::kPixelsPerPair, V = L::kRowsPerPair;
  for (int32_t g = from; g < groups; ++g) {
    int U, Vv, y[V][H];
    L::Group(s, g, &U, &Vv, y);
    const Terms t = ChromaTerms(U, Vv);
    for (int k = 0; k < V; ++k)
      for (int i = 0; i < H; ++i) StorePixel(out[k] + 4 * ((size_t)g * H + i), y[k][i], t);
  }
}

#if defined(__SSE2__)
// Terms of up to 8 pairs (two vectors of (first, second) lanes) as 16-bit
// lanes; the constants' order follows the pair order.
template <bool VFirst>
inline void PairTerms(__m128i p0, __m128i p1, __m128i* b, __m128i* g, __m128i* r) {
  // (first, second) multipliers: blue 2 x 29032 on U, red 2 x 22970 on V.
  const __m128i kb = VFirst ? _mm_set1_epi32(29032 << 16) : _mm_set1_epi32(29032);
  const __m128i kr = VFirst ? _mm_set1_epi32(22970) : _mm_set1_epi32(22970 << 16);
  const __m128i kg = VFirst ? _mm_set1_epi32((int)((uint32_t)(uint16_t)kGreenV | (uint32_t)(uint16_t)kGreenU << 16))
                            : _mm_set1_epi32((int)((uint32_t)(uint16_t)kGreenU | (uint32_t)(uint16_t)kGreenV << 16));
  const __m128i d0 = _mm_add_epi16(p0, p0), d1 = _mm_add_epi16(p1, p1);
  *b = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(d0, kb), 15), _mm_srai_epi32(_mm_madd_epi16(d1, kb), 15));
  *g = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(p0, kg), 15), _mm_srai_epi32(_mm_madd_epi16(p1, kg), 15));
  *r = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(d0, kr), 15), _mm_srai_epi32(_mm_madd_epi16(d1, kr), 15));
}

// One term per pair spread over the pixels: t holds 8 pairs (H = 2) or 4 in
// its low half (H = 4); lo and hi cover pixels 0-7 and 8-15.
template <int H>
inline void Spread(__m128i t, __m128i* lo, __m128i* hi) {
  if constexpr (H == 2) {
    *lo = _mm_unpacklo_epi16(t, t);
    *hi = _mm_unpackhi_epi16(t, t);
  } else {
    const __m128i d = _mm_unpacklo_epi16(t, t);
    *lo = _mm_unpacklo_epi32(d, d);
    *hi = _mm_unpackhi_epi32(d, d);
  }
}

inline void Store16(uint8_t* out, __m128i y0, __m128i y1, const __m128i t[6]) {
  const __m128i b = _mm_packus_epi16(_mm_add_epi16(y0, t[0]), _mm_add_epi16(y1, t[1]));
  const __m128i g = _mm_packus_epi16(_mm_add_epi16(y0, t[2]), _mm_add_epi16(y1, t[3]));
  const __m128i r = _mm_packus_epi16(_mm_add_epi16(y0, t[4]), _mm_add_epi16(y1, t[5]));
  const __m128i a = _mm_set1_epi8((char)0xFF);
  const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
  const __m128i raLo = _mm_unpacklo_epi8(r, a), raHi = _mm_unpackhi_epi8(r, a);
  __m128i* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLo, raLo));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, raLo));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, raHi));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, raHi));
}
#endif

template <class L>
int Convert(const uint8_t* frame, int32_t w, int32_t h, BaseImage* dest) {
  constexpr int H = L::kPixelsPerPair, V = L::kRowsPerPair;
  if (w <= 0 || h < V) return 0;
  const int32_t groups = w / H, rowGroups = h / V;
  const int32_t pixels = groups * H;
  for (int32_t r = 0; r < rowGroups; ++r) {
    const RowSet s = L::Rows(frame, w, h, r);
    uint8_t* out[2];
    for (int k = 0; k < V; ++k) out[k] = dest->Pixels + ((ptrdiff_t)r * V + k) * (ptrdiff_t)dest->Pitch;
    int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= pixels; x += 16) {
      __m128i y[V][2], p0, p1, b, g, rr;
      L::Load16(s, x, y, &p0, &p1);
      PairTerms<L::kVFirst>(p0, p1, &b, &g, &rr);
      __m128i t[6];
      Spread<H>(b, &t[0], &t[1]);
      Spread<H>(g, &t[2], &t[3]);
      Spread<H>(rr, &t[4], &t[5]);
      for (int k = 0; k < V; ++k) Store16(out[k] + 4 * (size_t)x, y[k][0], y[k][1], t);
    }
#endif
    ConvertGroups<L>(s, x / H, groups, out);
  }
  return 0;
}

template <class L>
int Split(const uint8_t* frame, int32_t w, int32_t h, uint8_t* yArea, uint8_t* uvArea) {
  constexpr int H = L::kPixelsPerPair, V = L::kRowsPerPair;
  if (w <= 0 || h < V) return 0;
  const int32_t groups = w / H, rowGroups = h / V;
  const size_t W = (size_t)w, uvPitch = 2 * W / H;
  for (int32_t r = 0; r < rowGroups; ++r) {
    const RowSet s = L::Rows(frame, w, h, r);
    uint8_t* uv = uvArea + (size_t)r * uvPitch;
    if constexpr (!L::kPackedGroups) {
      // Planar: the Y rows as they are.
      for (int k = 0; k < V; ++k) std::memcpy(yArea + ((size_t)r * V + k) * W, s.y[k], (size_t)groups * H);
    }
    uint8_t* yRow = yArea + (size_t)r * V * W;
    for (int32_t g = 0; g < groups; ++g) {
      int U, Vv, y[V][H];
      L::Group(s, g, &U, &Vv, y);
      uv[2 * (size_t)g] = (uint8_t)U;
      uv[2 * (size_t)g + 1] = (uint8_t)Vv;
      if constexpr (L::kPackedGroups) {
        yRow[2 * (size_t)g] = (uint8_t)y[0][0];
        yRow[2 * (size_t)g + 1] = (uint8_t)y[0][1];
      }
    }
  }
  return 0;
}

}  // namespace

int ConvertNV11ToBgra(const uint8_t* f, int32_t w, int32_t h, BaseImage* d) { return Convert<NV11>(f, w, h, d); }
int ConvertNV12ToBgra(const uint8_t* f, int32_t w, int32_t h, BaseImage* d) { return Convert<NV12>(f, w, h, d); }
int ConvertUYVYToBgra(const uint8_t* f, int32_t w, int32_t h, BaseImage* d) { return Convert<UYVY>(f, w, h, d); }
int ConvertYUY2ToBgra(const uint8_t* f, int32_t w, int32_t h, BaseImage* d) { return Convert<YUY2>(f, w, h, d); }
int ConvertYV12ToBgra(const uint8_t* f, int32_t w, int32_t h, BaseImage* d) { return Convert<YV12>(f, w, h, d); }
int ConvertYVYUToBgra(const uint8_t* f, int32_t w, int32_t h, BaseImage* d) { return Convert<YVYU>(f, w, h, d); }

int SplitNV11ToPlanes(const uint8_t* f, int32_t w, int32_t h, uint8_t* y, uint8_t* uv) { return Split<NV11>(f, w, h, y, uv); }
int SplitNV12ToPlanes(const uint8_t* f, int32_t w, int32_t h, uint8_t* y, uint8_t* uv) { return Split<NV12>(f, w, h, y, uv); }
int SplitUYVYToPlanes(const uint8_t* f, int32_t w, int32_t h, uint8_t* y, uint8_t* uv) { return Split<UYVY>(f, w, h, y, uv); }
int SplitYUY2ToPlanes(const uint8_t* f, int32_t w, int32_t h, uint8_t* y, uint8_t* uv) { return Split<YUY2>(f, w, h, y, uv); }
int SplitYV12ToPlanes(const uint8_t* f, int32_t w, int32_t h, uint8_t* y, uint8_t* uv) { return Split<YV12>(f, w, h, y, uv); }
int SplitYVYUToPlanes(const uint8_t* f, int32_t w, int32_t h, uint8_t* y, uint8_t* uv) { return Split<YVYU>(f, w, h, y, uv); }

}  // namespace ReRaz
