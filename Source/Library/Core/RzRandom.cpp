/*
 * Produces random numbers in blocks of 624 from one unlocked global state. Seeding fills the state
 * and regenerates it, and NextMtRandom then hands out tempered values until the block is used up.
 * Saving and restoring copy the whole state.
 */
#include "Core/RzRandom.h"

namespace ReRaz {

namespace {

constexpr int kWords = 624;
constexpr int kMiddle = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr uint32_t kDefaultSeed = 4357;

MtRandomState g_Mt = {{}, {}, kWords, 0};

inline uint32_t Twist(uint32_t upper, uint32_t lower, uint32_t far) {
  const uint32_t y = (upper & kUpperMask) | (lower & kLowerMask);
  return far ^ (y >> 1) ^ ((y & 1) ? kMatrixA : 0u);
}

inline uint32_t Temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

}  // namespace

void SeedMtRandom(uint32_t seed) {
  uint32_t s = seed;
  for (int i = 0; i < kWords; ++i) {
    // Each word joins the high halves of two successive generator steps, because the low bits of
    // such a generator are weak.
    g_Mt.state[i] = s & 0xFFFF0000u;
    s = 69069u * s + 1;
    g_Mt.state[i] |= (s & 0xFFFF0000u) >> 16;
    s = 69069u * s + 1;
  }
  g_Mt.seeded = 1;
  RegenerateMtBlock();
}

void RegenerateMtBlock() {
  uint32_t* mt = g_Mt.state;
  int i = 0;
  // Works in place and must run upwards: the first 227 words read old values 397 ahead, the later
  // ones read words already renewed.
  for (; i < kWords - kMiddle; ++i) mt[i] = Twist(mt[i], mt[i + 1], mt[i + kMiddle]);
  for (; i < kWords - 1; ++i) mt[i] = Twist(mt[i], mt[i + 1], mt[i + kMiddle - kWords]);
  mt[kWords - 1] = Twist(mt[kWords - 1], mt[0], mt[kMiddle - 1]);
  for (i = 0; i < kWords; ++i) g_Mt.outputs[i] = Temper(mt[i]);
  g_Mt.index = 0;
}

int32_t NextMtRandom() {
  if (g_Mt.index >= kWords) {
    // Seeding already fills a block; the regeneration still follows, so an
    // unseeded generator starts with the second block of seed 4357.
    if (!g_Mt.seeded) SeedMtRandom(kDefaultSeed);
    RegenerateMtBlock();
  }
  return (int32_t)g_Mt.outputs[g_Mt.index++];
}

int32_t GetRandomUpTo(int32_t n) {
  // The unsigned cast prevents negative products. For n = 9, 0x80000000 gives 5.
  const int64_t x = (uint32_t)NextMtRandom();
  return (int32_t)((x * ((int64_t)n + 1)) >> 32);
}

MtRandomState SaveMtRandom() { return g_Mt; }

void RestoreMtRandom(const MtRandomState& saved) { g_Mt = saved; }

}  // namespace ReRaz
