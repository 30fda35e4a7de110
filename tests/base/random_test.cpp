/*
 * Tests the random generator's seeding, its raw sequence against stored outputs, and the scaling
 * of a draw to a range.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Core/RzRandom.h"
#include "RzTestSupport.h"

using namespace ReRaz;

// Must run first in this program: the generator is one process-wide state.
TEST(Random, UnseededFirstDrawSeedsWith4357ThenRegenerates) {
  const uint32_t first = (uint32_t)NextMtRandom();
  SeedMtRandom(4357);
  // The unseeded first draw equals output 625 after an explicit seed, so one whole block of 624 is
  // thrown away here.
  for (int i = 0; i < 624; ++i) NextMtRandom();
  EXPECT_EQ(first, (uint32_t)NextMtRandom());
}

TEST(Random, Seed4357MatchesIndependentOracle) {
  const auto data = rztest::ReadWholeFile(rztest::SourcePath("tests/base/fixtures/mt4357.bin"));
  ASSERT_EQ(data.size(), 40000u);
  SeedMtRandom(4357);
  for (int i = 0; i < 10000; ++i) {
    uint32_t expected;
    std::memcpy(&expected, &data[i * 4], 4);
    ASSERT_EQ(expected, (uint32_t)NextMtRandom()) << "output " << i;
  }
}

TEST(Random, GetRandomUpToScalesTheOutput) {
  SeedMtRandom(12345);
  uint32_t raw[2000];
  for (auto& r : raw) r = (uint32_t)NextMtRandom();
  SeedMtRandom(12345);
  for (int i = 0; i < 2000; i += 4) {
    // Each call uses up one draw, even for 0 and -1, which keeps raw[i] in step. The result is
    // draw x (n + 1) >> 32, so n = 1 returns the draw's top bit.
    EXPECT_EQ(0, GetRandomUpTo(0));
    EXPECT_EQ(raw[i + 1] >= 0x80000000u ? 1 : 0, GetRandomUpTo(1));
    EXPECT_EQ((int32_t)(((uint64_t)raw[i + 2] * 100) >> 32), GetRandomUpTo(99));
    EXPECT_EQ(0, GetRandomUpTo(-1));
  }
  // The largest n: the product needs the full 64 bits.
  SeedMtRandom(7);
  const uint32_t x = (uint32_t)NextMtRandom();
  SeedMtRandom(7);
  EXPECT_EQ((int32_t)(((uint64_t)x * 0x80000000ull) >> 32), GetRandomUpTo(0x7FFFFFFF));
}
