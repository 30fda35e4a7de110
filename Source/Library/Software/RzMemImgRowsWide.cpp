// The AVX2 form of the software renderer's row blends (built with -mavx2,
// run only where the processor has it; RzMemImgRows.cpp chooses). The same
// blends as the SSE2 form, eight 32-bit or sixteen 16-bit pixels at a time,
// with gathered texels and masked tails.
#include "Software/RzMemImgKernel.h"

#include <immintrin.h>

namespace ReRaz {
namespace memimg {

namespace {

struct Vec256 {
  using T = __m256i;
  static constexpr uint32_t kPixels = 8;
  static constexpr int kAllLanes = -1;
  static constexpr bool kMasked = true;
  static constexpr bool kPermutes = true;
  RZ_KERNEL_INLINE static T Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  RZ_KERNEL_INLINE static void Store(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  RZ_KERNEL_INLINE static T Zero() { return _mm256_setzero_si256(); }
  RZ_KERNEL_INLINE static T Set32(uint32_t v) { return _mm256_set1_epi32((int)v); }
  RZ_KERNEL_INLINE static T Steps(uint32_t x, uint32_t dx) {
    return _mm256_add_epi32(_mm256_set1_epi32((int)x),
                            _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32((int)dx)));
  }
  RZ_KERNEL_INLINE static int Mask(T v) { return _mm256_movemask_epi8(v); }
  RZ_KERNEL_INLINE static bool AllZero(T v) { return _mm256_testz_si256(v, v); }
  RZ_KERNEL_INLINE static T And(T a, T b) { return _mm256_and_si256(a, b); }
  RZ_KERNEL_INLINE static T Or(T a, T b) { return _mm256_or_si256(a, b); }
  RZ_KERNEL_INLINE static T Select(T m, T a, T b) { return _mm256_blendv_epi8(b, a, m); }
  RZ_KERNEL_INLINE static T Eq32(T a, T b) { return _mm256_cmpeq_epi32(a, b); }
  RZ_KERNEL_INLINE static T Eq16(T a, T b) { return _mm256_cmpeq_epi16(a, b); }
  RZ_KERNEL_INLINE static T Add32(T a, T b) { return _mm256_add_epi32(a, b); }
  RZ_KERNEL_INLINE static T Sub32(T a, T b) { return _mm256_sub_epi32(a, b); }
  RZ_KERNEL_INLINE static T MulLo32(T a, T b) { return _mm256_mullo_epi32(a, b); }
  template <int N> RZ_KERNEL_INLINE static T Shr32(T v) { return _mm256_srli_epi32(v, N); }
  template <int N> RZ_KERNEL_INLINE static T Shl32(T v) { return _mm256_slli_epi32(v, N); }
  template <int N> RZ_KERNEL_INLINE static T Sar32(T v) { return _mm256_srai_epi32(v, N); }
  RZ_KERNEL_INLINE static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
  RZ_KERNEL_INLINE static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
  template <int N> RZ_KERNEL_INLINE static T Shl16(T v) { return _mm256_slli_epi16(v, N); }
  template <int N> RZ_KERNEL_INLINE static T Shr16(T v) { return _mm256_srli_epi16(v, N); }
  template <int N> RZ_KERNEL_INLINE static T Sar16(T v) { return _mm256_srai_epi16(v, N); }
  RZ_KERNEL_INLINE static T MulLo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
  RZ_KERNEL_INLINE static T MulHi16(T a, T b) { return _mm256_mulhi_epi16(a, b); }
  RZ_KERNEL_INLINE static T MulHiU16(T a, T b) { return _mm256_mulhi_epu16(a, b); }
  RZ_KERNEL_INLINE static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
  // packssdw packs within each 128-bit half (a's low four words, b's low
  // four, a's high four, b's high four): a takes words 0-3 and 8-11, b 4-7
  // and 12-15.
  RZ_KERNEL_INLINE static void LoadToNarrow(const uint8_t* p, T* a, T* b) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p);
    *a = _mm256_loadu2_m128i(q + 2, q);
    *b = _mm256_loadu2_m128i(q + 3, q + 1);
  }
  RZ_KERNEL_INLINE static T Narrow32To16(T a, T b) { return _mm256_packs_epi32(a, b); }
  // One shuffle each: byte 3 of each word into bytes 0 and 2 (1 and 3 zero);
  // byte 1 (w's bit 15 on top) into bytes 0-2, byte 3 zero, which is all
  // blendv reads.
  RZ_KERNEL_INLINE static T AlphaPairs(T s) {
    return _mm256_shuffle_epi8(s, _mm256_setr_epi32(0x80038003, 0x80078007, 0x800B800B, 0x800F800F, 0x80038003,
                                                    0x80078007, 0x800B800B, 0x800F800F));
  }
  RZ_KERNEL_INLINE static T ColourMaskOfSign16(T w, T) {
    return _mm256_shuffle_epi8(w, _mm256_setr_epi32(0x80010101, 0x80050505, 0x80090909, 0x800D0D0D, 0x80010101,
                                                    0x80050505, 0x80090909, 0x800D0D0D));
  }
  RZ_KERNEL_INLINE static T Gather(const uint8_t* base, T offsets) {
    int32_t o[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), offsets);
    return _mm256_setr_epi32((int)Load32(base + o[0]), (int)Load32(base + o[1]), (int)Load32(base + o[2]),
                             (int)Load32(base + o[3]), (int)Load32(base + o[4]), (int)Load32(base + o[5]),
                             (int)Load32(base + o[6]), (int)Load32(base + o[7]));
  }
  // Lane i of words takes lane lanes[i].
  RZ_KERNEL_INLINE static T Permute(T words, const uint8_t* lanes) {
    return _mm256_permutevar8x32_epi32(words, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes))));
  }
  // The first k lanes (0 < k < 8).
  RZ_KERNEL_INLINE static T FirstLanes(uint32_t k) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32((int)k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }
  // Lanes outside the mask read 0 and touch no memory.
  RZ_KERNEL_INLINE static T LoadMasked(const void* p, T mask) {
    return _mm256_maskload_epi32(static_cast<const int*>(p), mask);
  }
  RZ_KERNEL_INLINE static void StoreMasked(uint8_t* p, T mask, T v) {
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), mask, v);
  }
  RZ_KERNEL_INLINE static T GatherMasked(const uint8_t* base, T offsets, T mask) {
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(base), offsets, mask, 1);
  }
};

}  // namespace

const RowBlends g_MemImgWideRowBlends[2] = {RowForms<false, Vec256>::kBlends, RowForms<true, Vec256>::kBlends};

}  // namespace memimg
}  // namespace ReRaz
