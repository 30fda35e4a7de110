#include "Core/RzBase.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "Core/RzCharCode.h"
#include "Core/RzWordRead.h"

namespace ReRaz {

namespace {
CharCodeId g_NarrowCharCode = 0;
CharCodeId g_WideCharCode = 0;
uint32_t g_CharSetId = 0;
}  // namespace

int SetNarrowCharCode(CharCodeId code) {
  SetNarrowCharCodeCore(code);
  return 0;
}

void SetNarrowCharCodeCore(CharCodeId code) {
  g_NarrowCharCode = code;
  uint32_t charset = 0;
  switch (code) {
    case 932: charset = 1; break;
    case 949: charset = 2; break;
    case 950: charset = 3; break;
    case 936: charset = 4; break;
    case 1252: charset = 5; break;
    case 32764: charset = 6; break;
    case 65001: charset = 7; break;
    default: charset = g_CharSetId != 0 ? g_CharSetId : 1; break;
  }
  g_CharSetId = charset;
  if (g_WideCharCode == 0) g_WideCharCode = 1200;
}

CharCodeId GetNarrowCharCode() {
  if (g_NarrowCharCode == 0) InitCharCodes();
  return g_NarrowCharCode;
}

void SetWideCharCode(CharCodeId code) { g_WideCharCode = code; }

CharCodeId GetWideCharCode() {
  if (g_WideCharCode == 0) InitCharCodes();
  return g_WideCharCode;
}

void SetCharSetId(uint32_t number) { g_CharSetId = number; }
uint32_t GetCharSetId() { return g_CharSetId; }

// The loops below are written out rather than calling memcpy and friends; the
// compiler still turns the simple ones into its block moves.
void CopyBytes(void* destination, const void* source, size_t count) {
  auto* d = static_cast<uint8_t*>(destination);
  auto* s = static_cast<const uint8_t*>(source);
  if (count >= 16) {
    // The last block is copied whole, overlapping the one before it. It is
    // read first, which keeps a forward move (MoveBytes) correct.
    uint8_t* const lastDestination = d + count - 16;
    const __m128i last = _mm_loadu_si128((const __m128i*)(s + count - 16));
    while (count > 16) {
      _mm_storeu_si128((__m128i*)d, _mm_loadu_si128((const __m128i*)s));
      d += 16; s += 16; count -= 16;
    }
    _mm_storeu_si128((__m128i*)lastDestination, last);
    return;
  }
  if (count >= 8) {
    uint64_t first, last;
    __builtin_memcpy(&first, s, 8);
    __builtin_memcpy(&last, s + count - 8, 8);
    __builtin_memcpy(d, &first, 8);
    __builtin_memcpy(d + count - 8, &last, 8);
    return;
  }
  while (count--) *d++ = *s++;
}

RZ_WHOLE_WORD_READ size_t ByteStringLength(const char* s, size_t limit) {
  if (limit == 0) return 0;
  // Sixteen bytes at a time from the aligned block that holds s; the bits of
  // the bytes before s are dropped.
  const size_t skew = (uintptr_t)s & 15;
  const __m128i zero = _mm_setzero_si128();
  const char* block = s - skew;
  uint32_t zeros = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128((const __m128i*)block), zero)) >> skew;
  size_t n = 0;
  for (;;) {
    if (zeros != 0) {
      n += (size_t)__builtin_ctz(zeros);
      return n < limit ? n : limit;
    }
    block += 16;
    n = (size_t)(block - s);
    // Only blocks that begin before the limit: they lie in pages the string reaches.
    if (n >= limit) return limit;
    zeros = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128((const __m128i*)block), zero));
  }
}

void MoveBytes(void* destination, const void* source, size_t count) {
  auto* d = static_cast<uint8_t*>(destination);
  auto* s = static_cast<const uint8_t*>(source);
  if (count == 0 || d == s) return;
  if (d < s) {
    CopyBytes(d, s, count);
    return;
  }
  d += count;
  s += count;
  while (count >= 8) {
    uint64_t v;
    d -= 8; s -= 8; count -= 8;
    __builtin_memcpy(&v, s, 8);
    __builtin_memcpy(d, &v, 8);
  }
  while (count--) *--d = *--s;
}

void FillBytes(void* destination, uint8_t value, size_t count) {
  auto* d = static_cast<uint8_t*>(destination);
  const uint64_t v = 0x0101010101010101ull * value;
  while (count >= 8) {
    __builtin_memcpy(d, &v, 8);
    d += 8; count -= 8;
  }
  while (count--) *d++ = value;
}

void FillDwords(void* destination, uint32_t value, size_t count) {
  auto* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i) __builtin_memcpy(d + i * 4, &value, 4);
}

int CompareBytes(const void* a, const void* b, size_t count) {
  auto* pa = static_cast<const uint8_t*>(a);
  auto* pb = static_cast<const uint8_t*>(b);
  const uint32_t n = static_cast<uint32_t>(count);
  for (uint32_t i = 0; i < n; ++i) {
    if (pa[i] != pb[i]) return pa[i] > pb[i] ? -1 : 1;
  }
  return 0;
}

namespace {
inline uint64_t Join64(const uint32_t w[2]) { return (uint64_t)w[1] << 32 | w[0]; }
inline void Split64(uint64_t v, uint32_t w[2]) {
  w[0] = (uint32_t)v;
  w[1] = (uint32_t)(v >> 32);
}
}  // namespace

void Mul64To128(const uint32_t a[2], const uint32_t b[2], uint32_t product[4]) {
  // Four 32x32 partial products, carried through 64-bit sums.
  const uint64_t ll = (uint64_t)a[0] * b[0];
  const uint64_t lh = (uint64_t)a[0] * b[1];
  const uint64_t hl = (uint64_t)a[1] * b[0];
  const uint64_t hh = (uint64_t)a[1] * b[1];
  const uint64_t mid = (ll >> 32) + (uint32_t)lh + (uint32_t)hl;
  const uint64_t high = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  product[0] = (uint32_t)ll;
  product[1] = (uint32_t)mid;
  product[2] = (uint32_t)high;
  product[3] = (uint32_t)(high >> 32);
}

void Div128By64(const uint32_t dividend[4], const uint32_t divisor[2], uint32_t quotient[2]) {
  // Restoring shift-and-subtract division; the remainder needs 65 bits, so the
  // bit shifted out of it is carried separately. A zero divisor yields all ones.
  uint64_t hi = Join64(dividend + 2), lo = Join64(dividend);
  const uint64_t d = Join64(divisor);
  uint64_t rem = 0, q = 0;
  int bit = 127;
  while (bit >= 0 && ((bit >= 64 ? hi >> (bit - 64) : lo >> bit) & 1) == 0) --bit;
  for (; bit >= 0; --bit) {
    const uint64_t in = (bit >= 64 ? hi >> (bit - 64) : lo >> bit) & 1;
    const uint64_t carry = rem >> 63;
    rem = rem << 1 | in;
    q <<= 1;
    if (carry || rem >= d) {
      rem -= d;
      q |= 1;
    }
  }
  Split64(q, quotient);
}

int32_t DoubleToInt(double value) { return _mm_cvttsd_si32(_mm_set_sd(value)); }
int64_t DoubleToInt64(double value) { return _mm_cvttsd_si64(_mm_set_sd(value)); }

void DoubleArray4ToInt(const double in[4], int32_t out[4]) {
  const __m128i lo = _mm_cvttpd_epi32(_mm_loadu_pd(in));
  const __m128i hi = _mm_cvttpd_epi32(_mm_loadu_pd(in + 2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(lo, hi));
}

void FloatArray4ToInt(const float in[4], int32_t out[4]) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvttps_epi32(_mm_loadu_ps(in)));
}

float AcosF(float x) { return (float)std::acos((double)x); }
double Atan2D(double y, double x) { return std::atan2(y, x); }
float ExpF(float x) { return std::exp(x); }
double Log10D(double x) { return std::log10(x); }
float PowF(float x, float y) { return std::pow(x, y); }
float SqrtF(float x) { return std::sqrt(x); }
double SqrtD(double x) { return std::sqrt(x); }

namespace {

// Sine and cosine on |x| <= pi/4 in double precision: polynomials with an
// error below 2^-58, so that the float rounding of the result is the
// correctly rounded float but for inputs within a double's error of a tie.
double SinKernel(double x) {
  const double z = x * x;
  const double r = 8.33333333332248946124e-03 +
                   z * (-1.98412698298579493134e-04 +
                        z * (2.75573137070700676789e-06 + z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)));
  return x + x * z * (-1.66666666666666324348e-01 + z * r);
}

double CosKernel(double x) {
  const double z = x * x;
  const double r =
      z * (4.16666666666666019037e-02 +
           z * (-1.38888888888741095749e-03 +
                z * (2.48015872894767294178e-05 +
                     z * (-2.75573143513906633035e-07 + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
  const double hz = 0.5 * z, w = 1.0 - hz;
  return w + (((1.0 - w) - hz) + z * r);
}

}  // namespace

// In double precision, then rounded: the same bits as the C library's double
// sine and cosine rounded to float (every float of [-8, 8] and a sample up to
// 2^16 compared against the cross build's x87 routines). One reduction serves
// both, at about a third of the time of the two library calls there.
void SinCosF(float angle, float* sine, float* cosine) {
  const double x = angle;
  // Beyond 2^16 the two-part pi/2 below loses bits (and NaN, infinities): the library.
  if (!(std::fabs(x) <= 65536.0)) {
    *sine = (float)std::sin(x);
    *cosine = (float)std::cos(x);
    return;
  }
  // Below 2^-27 the float rounding is the angle and 1 (and -0 keeps its sign).
  if (std::fabs(x) < 0x1p-27) {
    *sine = angle;
    *cosine = 1.0f;
    return;
  }
  // Round-to-nearest of x * 2/pi by the 1.5 * 2^52 shift: its low bits are the quadrant.
  const double shift = 6755399441055744.0;
  const double shifted = x * 6.36619772367581382433e-01 + shift;
  const double n = shifted - shift;
  // pi/2 as 33 leading bits (n * them is exact for |n| < 2^20) plus the rest.
  const double r = (x - n * 1.57079632673412561417e+00) - n * 6.07710050650619224932e-11;
  uint64_t bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  const double s = SinKernel(r), c = CosKernel(r);
  switch (bits & 3) {
    case 0: *sine = (float)s, *cosine = (float)c; break;
    case 1: *sine = (float)c, *cosine = (float)-s; break;
    case 2: *sine = (float)-s, *cosine = (float)-c; break;
    default: *sine = (float)-c, *cosine = (float)s; break;
  }
}

void SinCosD(double angle, double* sine, double* cosine) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}

}  // namespace ReRaz
