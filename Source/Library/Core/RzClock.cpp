// Clock state and conversions; the platform files read the hardware.
#include "Core/RzClock.h"

#include <atomic>

namespace ReRaz {

namespace {

// The two values below are read with relaxed order. They are only meaningful once g_FrequencyKnown
// has been seen as 1, so readers go through EnsureFrequency first.
std::atomic<int64_t> g_Frequency{0};
std::atomic<int> g_CounterInUse{0};
std::atomic<int> g_FrequencyKnown{0};

void EnsureFrequency() {
  // The acquire load pairs with the release store in InitTimerFrequency: a thread that sees 1 also
  // sees the frequency and the in-use flag stored before it.
  if (!g_FrequencyKnown.load(std::memory_order_acquire)) InitTimerFrequency();
}

// Unsigned a * b / divisor with a 128-bit product; the low 64 bits of the quotient.
uint64_t MulDiv128(uint64_t a, uint64_t b, uint64_t divisor) {
  const uint32_t x[2] = {(uint32_t)a, (uint32_t)(a >> 32)};
  const uint32_t y[2] = {(uint32_t)b, (uint32_t)(b >> 32)};
  uint32_t product[4];
  Mul64To128(x, y, product);
  // When the upper half is empty, the product fits 64 bits and a plain division gives the same
  // quotient.
  if (product[2] == 0 && product[3] == 0)
    return ((uint64_t)product[1] << 32 | product[0]) / divisor;
  const uint32_t d[2] = {(uint32_t)divisor, (uint32_t)(divisor >> 32)};
  uint32_t quotient[2];
  Div128By64(product, d, quotient);
  return (uint64_t)quotient[1] << 32 | quotient[0];
}

// Signed counts scaled by a positive factor.
int64_t Scale(int64_t value, uint64_t multiplier, uint64_t divisor, uint64_t smallLimit) {
  const bool negative = value < 0;
  // Subtracting from unsigned zero also gives the right magnitude for the most negative value,
  // which has no positive int64_t.
  const uint64_t magnitude = negative ? 0 - (uint64_t)value : (uint64_t)value;
  // Below smallLimit the caller guarantees that the product fits 64 bits: 2^40 * 1000000 is about
  // 1.1e18. A limit of 0 sends every value through the 128-bit road.
  const uint64_t result =
      magnitude < smallLimit ? magnitude * multiplier / divisor : MulDiv128(magnitude, multiplier, divisor);
  return negative ? (int64_t)(0 - result) : (int64_t)result;
}

}  // namespace

int InitTimerFrequency() {
  const int64_t frequency = ClockPlatform::ReadCounterFrequency();
  g_Frequency.store(frequency, std::memory_order_relaxed);
  g_CounterInUse.store(frequency != 0 ? 1 : 0, std::memory_order_relaxed);
  g_FrequencyKnown.store(1, std::memory_order_release);
  return 0;
}

void SetTimerCounterInUse(int inUse) {
  // Initialising first matters: a later first use would otherwise run InitTimerFrequency and
  // overwrite the choice made here.
  EnsureFrequency();
  g_CounterInUse.store(inUse && g_Frequency.load(std::memory_order_relaxed) != 0 ? 1 : 0,
                       std::memory_order_relaxed);
}

int IsTimerCounterInUse() {
  EnsureFrequency();
  return g_CounterInUse.load(std::memory_order_relaxed);
}

int64_t GetTimerFrequency() {
  return IsTimerCounterInUse() ? g_Frequency.load(std::memory_order_relaxed) : 1000;
}

int32_t GetMillisecondClock() {
  uint32_t now;
  if (!ClockPlatform::ReadMilliseconds(&now)) return -1;
  return (int32_t)(now & 0x7FFFFFFF);
}

int64_t GetMicrosecondClock() {
  if (IsTimerCounterInUse())
    return Scale(ClockPlatform::ReadCounter(), 1000000, (uint64_t)g_Frequency.load(std::memory_order_relaxed), 0);
  uint32_t now;
  if (!ClockPlatform::ReadMilliseconds(&now)) return -1;
  return (int64_t)now * 1000;
}

int64_t GetRawTimerCount() {
  if (IsTimerCounterInUse()) return ClockPlatform::ReadCounter();
  uint32_t now;
  return ClockPlatform::ReadMilliseconds(&now) ? (int64_t)now : 0;
}

int64_t MillisecondsToTimerCount(int64_t milliseconds) {
  // At 10000000 counts per second, 5 ms gives 50000 counts; without the counter the factor is 1000
  // / 1000 and the value is unchanged.
  return Scale(milliseconds, (uint64_t)GetTimerFrequency(), 1000, 0);
}

int64_t TimerCountToMicroseconds(int64_t count) {
  return Scale(count, 1000000, (uint64_t)GetTimerFrequency(), (uint64_t)1 << 40);
}

int64_t TimerCountToNanoseconds(int64_t count) {
  return Scale(count, 1000000000, (uint64_t)GetTimerFrequency(), (uint64_t)1 << 32);
}

}  // namespace ReRaz
