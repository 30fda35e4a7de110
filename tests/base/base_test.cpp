/*
 * Tests the base layer's character code settings, byte memory routines, 128-bit arithmetic,
 * conversions to integer and math wrappers. Results are held to an independent reference: the C
 * library, the compiler's own 128-bit integers or a fixed value. The move, copy and fill tests
 * also check bytes around the target, so a write outside the range shows. The arithmetic tests
 * pass numbers as arrays of 32-bit words, low word first, and Split, Join64 and Join128 convert
 * between those and native integers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Core/RzBase.h"
#include "Core/RzWordRead.h"
#include "RzTestSupport.h"

using namespace ReRaz;

TEST(CharCodes, NarrowSetterChoosesCharsetAndWideDefault) {
  struct Case { CharCodeId code; uint32_t preset; uint32_t charset; };
  const Case cases[] = {
      {932, 0, 1}, {949, 0, 2}, {950, 0, 3}, {936, 0, 4}, {1252, 0, 5}, {32764, 0, 6},
      {65001, 0, 7}, {1200, 0, 1},  // unknown with none set: 1
      {1200, 5, 5},                 // unknown keeps a set number
  };
  // The settings outlast a call, so each row first sets the charset number and clears the wide
  // code. One SetNarrowCharCode call then shows both effects: the charset it picks and the 1200 it
  // puts in place of a zero wide code.
  for (const Case& c : cases) {
    SetCharSetId(c.preset);
    SetWideCharCode(0);
    EXPECT_EQ(0, SetNarrowCharCode(c.code));
    EXPECT_EQ(c.charset, GetCharSetId()) << c.code;
    EXPECT_EQ(c.code, GetNarrowCharCode());
    EXPECT_EQ(1200, GetWideCharCode());
  }
  SetWideCharCode(1201);
  SetNarrowCharCode(65001);
  EXPECT_EQ(1201, GetWideCharCode());  // only a zero wide code is replaced
}

TEST(ByteMemory, CompareUsesReversedSignAndA32BitCount) {
  // The first difference is 'b' against 'a'; the greater first operand gives -1, the opposite of
  // memcmp.
  EXPECT_EQ(-1, CompareBytes("ab", "aa", 2));
  EXPECT_EQ(1, CompareBytes("aa", "ab", 2));
  EXPECT_EQ(0, CompareBytes("ab", "aa", 1));
  EXPECT_EQ(0, CompareBytes("x", "y", 0));
  EXPECT_EQ(-1, CompareBytes("\xff", "\x01", 1));  // bytes compare unsigned
  // Only the low 32 bits of the count are used: 2^32 + 1 compares one byte.
  if (sizeof(size_t) == 8) {
    EXPECT_EQ(0, CompareBytes("ab", "ac", (size_t)0x100000001ull));
  }
}

TEST(ByteMemory, MoveHandlesOverlapBothWays) {
  // A positive shift puts the destination above the source, where a plain forward copy would
  // overwrite bytes it has yet to read; a negative shift is the opposite case. Offset 40 leaves
  // room on both sides: the lowest byte written is 31, and with count 1000 and shift 9 the last is
  // 1048.
  for (int shift : {3, -3, 1, -1, 9, -9}) {
    for (size_t count : {0u, 1u, 7u, 8u, 9u, 10u, 16u, 17u, 64u, 1000u}) {
      uint8_t buffer[1100], expected[1100];
      for (int i = 0; i < 1100; ++i) buffer[i] = expected[i] = (uint8_t)(i * 7 + 1);
      uint8_t* src = buffer + 40;
      std::memmove(expected + 40 + shift, expected + 40, count);
      MoveBytes(src + shift, src, count);
      ASSERT_EQ(0, std::memcmp(buffer, expected, sizeof buffer)) << shift << " " << count;
    }
  }
}

// Every start alignment, length and limit around the word size; the bytes
// after the zero are never zero, so a read past it would show.
TEST(ByteMemory, ByteStringLengthStopsAtTheZeroOrTheLimit) {
  alignas(8) char buffer[64];
  for (size_t start = 0; start < 8; ++start) {
    for (size_t length = 0; length + start < 40; ++length) {
      std::memset(buffer, 'x', sizeof buffer);
      buffer[start + length] = 0;
      // A limit equal to length ends just before the zero and length + 1 just includes it; both
      // must give length. The largest size_t means no practical limit, and adding it to the start
      // address would wrap.
      for (size_t limit : {(size_t)0, (size_t)1, (size_t)7, (size_t)8, (size_t)9, length, length + 1, (size_t)-1}) {
        ASSERT_EQ(length < limit ? length : limit, ByteStringLength(buffer + start, limit))
            << start << " " << length << " " << limit;
      }
    }
  }
}

TEST(ByteMemory, CopyAndFill) {
  uint8_t a[37], b[37];
  for (int i = 0; i < 37; ++i) a[i] = (uint8_t)i;
  std::memset(b, 0xEE, sizeof b);
  CopyBytes(b + 1, a, 35);
  EXPECT_EQ(0xEE, b[0]);
  EXPECT_EQ(0, std::memcmp(b + 1, a, 35));
  EXPECT_EQ(0xEE, b[36]);
  FillBytes(b, 0x5A, 0);
  EXPECT_EQ(0xEE, b[0]);
  FillBytes(b + 2, 0x5A, 33);
  // The fill covers only b[2] to b[34], so b[1] and b[35] still hold a[0] and a[34] from the copy
  // above.
  EXPECT_EQ(0, b[1]);
  for (int i = 2; i < 35; ++i) EXPECT_EQ(0x5A, b[i]) << i;
  EXPECT_EQ(34, b[35]);
  uint32_t d[5] = {0, 0, 0, 0, 0};
  // The count is in 32-bit words, not bytes: 3 fills d[1] to d[3], and d[0] and d[4] are the
  // guards.
  FillDwords(d + 1, 0xDEADBEEF, 3);
  EXPECT_EQ(0u, d[0]);
  EXPECT_EQ(0xDEADBEEFu, d[1]);
  EXPECT_EQ(0xDEADBEEFu, d[3]);
  EXPECT_EQ(0u, d[4]);
}

namespace {
using u128 = unsigned __int128;
u128 Join128(const uint32_t w[4]) {
  return (u128)w[3] << 96 | (u128)w[2] << 64 | (u128)w[1] << 32 | w[0];
}
void Split(uint64_t v, uint32_t w[2]) { w[0] = (uint32_t)v; w[1] = (uint32_t)(v >> 32); }
void Split(u128 v, uint32_t w[4]) {
  for (int i = 0; i < 4; ++i) w[i] = (uint32_t)(v >> (32 * i));
}
uint64_t Join64(const uint32_t w[2]) { return (uint64_t)w[1] << 32 | w[0]; }

// Compares Div128By64 with the native quotient cut to its low 64 bits. The divisor must not be
// zero, because the native division would be undefined. q starts with a pattern so that an
// unwritten word shows. A failed ASSERT returns from this helper only; the calling test goes on.
void CheckDivision(u128 dividend, uint64_t divisor) {
  uint32_t n[4], d[2], q[2] = {0x12345678, 0x9ABCDEF0};
  Split(dividend, n);
  Split(divisor, d);
  Div128By64(n, d, q);
  ASSERT_EQ((uint64_t)(dividend / divisor), Join64(q))
      << std::hex << (uint64_t)(dividend >> 64) << ":" << (uint64_t)dividend << " / " << divisor;
}
}  // namespace

TEST(Arithmetic128, AgreesWithNativeOnRandomAndEdgeValues) {
  rztest::TestRng rng(2024);
  const uint64_t edges[] = {0, 1, 2, 3, 0xFFFFFFFFull, 0x100000000ull, 0x8000000000000000ull,
                            0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 1000000, 3579545};
  auto check_mul = [](uint64_t a, uint64_t b) {
    uint32_t wa[2], wb[2], p[4];
    Split(a, wa);
    Split(b, wb);
    Mul64To128(wa, wb, p);
    ASSERT_EQ((u128)a * b, Join128(p)) << a << " * " << b;
  };
  for (uint64_t a : edges)
    for (uint64_t b : edges) {
      check_mul(a, b);
      // The dividend is a x 2^64 + b, so for a >= b the quotient needs more than 64 bits: a = 3, b
      // = 2 gives 2^64 + 2^63 + 1, of which 2^63 + 1 is kept.
      if (b != 0) CheckDivision((u128)a << 64 | b, b);
      if (b != 0) CheckDivision(a, b);
    }
  for (int i = 0; i < 200000; ++i) {
    // The second draw shifts the first by 0 to 63 bits, so operands of all sizes turn up;
    // unshifted values would nearly always be close to 64 bits long.
    const uint64_t a = rng.Next() >> (rng.Next() % 64);
    const uint64_t b = rng.Next() >> (rng.Next() % 64);
    check_mul(a, b);
    const u128 n = (u128)(rng.Next() >> (rng.Next() % 64)) << 64 | rng.Next();
    const uint64_t d = (rng.Next() >> (rng.Next() % 64)) | 1;
    CheckDivision(n, d);
    // The clock conversions: ticks x 1,000,000 / frequency.
    CheckDivision((u128)a * 1000000u, b | 1);
  }
}

TEST(Arithmetic128, DivisionKeepsOnlyTheLowQuotientBits) {
  CheckDivision((u128)1 << 64, 2);                       // 2^63
  CheckDivision(~(u128)0, 1);                            // quotient 2^128 - 1: low 64 bits
  CheckDivision(((u128)1 << 127) + 12345, 3);
  // This case calls Div128By64 directly because CheckDivision would itself divide by zero.
  uint32_t n[4] = {0, 0, 0, 1}, d[2] = {0, 0}, q[2];     // a zero divisor does not trap
  Div128By64(n, d, q);
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, Join64(q));
}

TEST(Conversions, TruncateTowardZero) {
  EXPECT_EQ(-2, DoubleToInt(-2.7));
  EXPECT_EQ(2, DoubleToInt(2.9999));
  EXPECT_EQ(0, DoubleToInt(-0.5));
  EXPECT_EQ(INT32_MIN, DoubleToInt(3e9));  // out of range: the indefinite value
  EXPECT_EQ(INT32_MIN, DoubleToInt(std::nan("")));
  EXPECT_EQ(-5000000000ll, DoubleToInt64(-5000000000.9));
  // Rounding to nearest would turn 1.5 into 2 and -0.99 into -1, so these inputs tell it apart
  // from truncation.
  const double d4[4] = {1.5, -1.5, 1e9, -0.99};
  int32_t i4[4];
  DoubleArray4ToInt(d4, i4);
  EXPECT_EQ(1, i4[0]); EXPECT_EQ(-1, i4[1]); EXPECT_EQ(1000000000, i4[2]); EXPECT_EQ(0, i4[3]);
  const float f4[4] = {7.9f, -7.9f, 0.0f, 16777216.0f};
  FloatArray4ToInt(f4, i4);
  EXPECT_EQ(7, i4[0]); EXPECT_EQ(-7, i4[1]); EXPECT_EQ(0, i4[2]); EXPECT_EQ(16777216, i4[3]);
}

// SinCosF evaluates its own polynomials: the bits of the library's double
// sine and cosine rounded to float, in every quadrant, at both signs of zero,
// on the reduction's quadrant boundaries and past its range (the library).
TEST(MathWrappers, SinCosFHasTheBitsOfTheLibraryRounded) {
  // Comparing bits tells -0.0 from 0.0, which a float comparison treats as equal. NaN has many bit
  // patterns, so check handles it apart.
  auto bits = [](float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  auto check = [&](float a) {
    float s, c;
    SinCosF(a, &s, &c);
    const float ls = (float)std::sin((double)a), lc = (float)std::cos((double)a);
    if (std::isnan(ls)) {
      EXPECT_TRUE(std::isnan(s) && std::isnan(c)) << a;
      return;
    }
    EXPECT_EQ(bits(ls), bits(s)) << a;
    EXPECT_EQ(bits(lc), bits(c)) << a;
  };
  const float kEdges[] = {0.0f, -0.0f, 1e-30f, -1e-20f, 0.5f, -2.0f, 0.78539819f, 0.78539813f, 1.5707964f,
                          3.1415927f, -3.1415927f, 4.712389f, 6.2831855f, 100.0f, 65535.99f, -65536.0f,
                          65536.01f, 1e9f, -3e38f, std::numeric_limits<float>::infinity(), std::nanf("")};
  for (float a : kEdges) check(a);
  // Every 4,099th float of [-70,000, 70,000] (about 2 x 500,000 angles).
  for (uint32_t b = 0; b <= bits(70000.0f); b += 4099) {
    float a;
    // The bit patterns of positive floats rise with their value, so stepping the integer walks the
    // floats in order, with about 2,046 samples for each power of two. Small angles are thus
    // covered as densely as large ones.
    std::memcpy(&a, &b, sizeof a);
    check(a);
    check(-a);
  }
}

TEST(MathWrappers, StandardResults) {
  // EXPECT_FLOAT_EQ allows 4 units in the last place, which absorbs the gap between the double 0.3
  // and the float 0.3f.
  EXPECT_FLOAT_EQ((float)std::acos(0.3), AcosF(0.3f));
  EXPECT_DOUBLE_EQ(std::atan2(1.0, -1.0), Atan2D(1.0, -1.0));
  EXPECT_DOUBLE_EQ(3.0, Log10D(1000.0));
  EXPECT_FLOAT_EQ(8.0f, PowF(2.0f, 3.0f));
  EXPECT_FLOAT_EQ(3.0f, SqrtF(9.0f));
  double sd, cd;
  SinCosD(-2.0, &sd, &cd);
  EXPECT_DOUBLE_EQ(std::sin(-2.0), sd);
  EXPECT_DOUBLE_EQ(std::cos(-2.0), cd);
}
