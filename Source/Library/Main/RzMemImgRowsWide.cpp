// The AVX2 form of the software renderer's row blends (built with -mavx2,
// run only where the processor has it; RzMemImgRows.cpp chooses). The same
// blend as the SSE2 form, eight pixels at a time.
#include "RzMemImgKernel.h"

#include <immintrin.h>

namespace ReRaz {
namespace memimg {

namespace {

// The 256-bit operations RowBlender is instantiated with, so one blend template serves this width
// and the SSE2 one. Names and meanings must therefore match those of Vec128.
struct Vec256 {
  using T = __m256i;
  // Eight 4-byte pixels fill the 32-byte register.
  static constexpr uint32_t kPixels = 8;
  // Mask yields one bit per byte, 32 in all; with each bit set, the int reads as -1.
  static constexpr int kAllLanes = -1;
  // Unaligned load, so a row may start at any pixel address.
  RZ_KERNEL_INLINE static T Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  RZ_KERNEL_INLINE static void Store(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  RZ_KERNEL_INLINE static T Zero() { return _mm256_setzero_si256(); }
  RZ_KERNEL_INLINE static T Set32(uint32_t v) { return _mm256_set1_epi32((int)v); }
  RZ_KERNEL_INLINE static T Set64(uint64_t v) { return _mm256_set1_epi64x((long long)v); }
  RZ_KERNEL_INLINE static int Mask(T v) { return _mm256_movemask_epi8(v); }
  RZ_KERNEL_INLINE static T And(T a, T b) { return _mm256_and_si256(a, b); }
  // The first operand is the one inverted: ~a & b.
  RZ_KERNEL_INLINE static T AndNot(T a, T b) { return _mm256_andnot_si256(a, b); }
  RZ_KERNEL_INLINE static T Or(T a, T b) { return _mm256_or_si256(a, b); }
  RZ_KERNEL_INLINE static T Eq32(T a, T b) { return _mm256_cmpeq_epi32(a, b); }
  RZ_KERNEL_INLINE static T Sub32(T a, T b) { return _mm256_sub_epi32(a, b); }
  template <int N> RZ_KERNEL_INLINE static T Shr32(T v) { return _mm256_srli_epi32(v, N); }
  template <int N> RZ_KERNEL_INLINE static T Shl32(T v) { return _mm256_slli_epi32(v, N); }
  RZ_KERNEL_INLINE static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
  RZ_KERNEL_INLINE static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
  template <int N> RZ_KERNEL_INLINE static T Shl16(T v) { return _mm256_slli_epi16(v, N); }
  // Arithmetic shift: negative 16-bit lanes keep their sign.
  template <int N> RZ_KERNEL_INLINE static T Sar16(T v) { return _mm256_srai_epi16(v, N); }
  RZ_KERNEL_INLINE static T MulLo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
  RZ_KERNEL_INLINE static T MulHi16(T a, T b) { return _mm256_mulhi_epi16(a, b); }
  // Unpacking works within each 128-bit half, not across the register: Lo8 takes pixels 0, 1, 4
  // and 5, Hi8 takes 2, 3, 6 and 7.
  RZ_KERNEL_INLINE static T Lo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
  RZ_KERNEL_INLINE static T Hi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
  RZ_KERNEL_INLINE static T Lo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
  RZ_KERNEL_INLINE static T Hi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
  // Packs per 128-bit half too, so packing a Lo8 and Hi8 pair brings the pixels back into order.
  // Signed lanes saturate to bytes: -5 becomes 0, 300 becomes 255.
  RZ_KERNEL_INLINE static T Pack16(T a, T b) { return _mm256_packus_epi16(a, b); }
};

}  // namespace

// Must be reached only through the choice in SelectMemImgRowRuns, since a processor without AVX2
// faults on these instructions.
void WideRowRunMode0(const RowRun& run) { RowBlender<false, Vec256>(run.p).Rows(run); }
void WideRowRunMode1(const RowRun& run) { RowBlender<true, Vec256>(run.p).Rows(run); }

}  // namespace memimg
}  // namespace ReRaz
