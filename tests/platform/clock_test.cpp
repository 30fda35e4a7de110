// The clocks: the 31-bit millisecond clock and its wrap, the conversions,
// and (on Windows) the clocks against the performance counter.
#include <gtest/gtest.h>

#include "Core/RzClock.h"

#ifdef _WIN32
#include "Core/Windows/RzWinApi.h"
#endif

using namespace ReRaz;

// The expected differences are taken modulo 2^31 and brought into the range -0x40000000 to
// 0x3FFFFFFF. For 0x10 and 0x7FFFFFF0 the plain difference is -0x7FFFFFE0; adding 0x80000000 gives
// 0x20.
TEST(MillisecondClock, DifferencesAreSignedAcrossThe31BitWrap) {
  struct Case {
    int32_t later, earlier, difference;
  } const cases[] = {
      {5, 3, 2},
      {3, 5, -2},
      {0, 0x7FFFFFFF, 1},             // the wrap itself
      {0x00000010, 0x7FFFFFF0, 0x20},  // across it
      {0x7FFFFFF0, 0x00000010, -0x20},
      {0x3FFFFFFF, 0, 0x3FFFFFFF},     // the furthest a later reading can be
      {0x40000000, 0, -0x40000000},    // half the range reads as earlier
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.difference, MillisecondClockDiff(c.later, c.earlier)) << c.later << " - " << c.earlier;
}

TEST(MillisecondClock, StaysIn31Bits) {
  const int32_t now = GetMillisecondClock();
  EXPECT_GE(now, 0);
  EXPECT_LE(now, 0x7FFFFFFF);
}

TEST(TimerConversions, FollowTheCounterAndTheMillisecondStandIn) {
  InitTimerFrequency();
  ASSERT_EQ(1, IsTimerCounterInUse());
  const int64_t frequency = GetTimerFrequency();
  ASSERT_GT(frequency, 0);
  // One second of ticks is the frequency itself, so these checks hold for whatever frequency the
  // machine reports.
  EXPECT_EQ(frequency, MillisecondsToTimerCount(1000));
  EXPECT_EQ(1000000, TimerCountToMicroseconds(frequency));
  EXPECT_EQ(1000000000, TimerCountToNanoseconds(frequency));
  // Past the 64-bit product: exact 128-bit arithmetic.
  const int64_t big = (int64_t)1 << 50;
  // 2^50 times 1000000 is about 1.1e21, beyond the 9.2e18 an int64_t can hold, so the expected
  // values are multiplied in 128 bits and only the quotient is narrowed.
  EXPECT_EQ((int64_t)((unsigned __int128)big * 1000000 / (uint64_t)frequency), TimerCountToMicroseconds(big));
  EXPECT_EQ((int64_t)((unsigned __int128)big * 1000000000 / (uint64_t)frequency), TimerCountToNanoseconds(big));
  EXPECT_EQ((int64_t)((unsigned __int128)big * (uint64_t)frequency / 1000), MillisecondsToTimerCount(big));

  // With the counter off a tick is one millisecond: the frequency reads 1000, and 7 ticks make
  // 7000 microseconds.
  SetTimerCounterInUse(0);
  EXPECT_EQ(1000, GetTimerFrequency());
  EXPECT_EQ(1000, MillisecondsToTimerCount(1000));
  EXPECT_EQ(7000, TimerCountToMicroseconds(7));
  const int64_t raw = GetRawTimerCount();
  EXPECT_LE(raw, 0xFFFFFFFFll) << "milliseconds while the counter is off";
  // The switch outlives the test, so it is put back for the tests that follow; the counter's
  // frequency returns without another InitTimerFrequency.
  SetTimerCounterInUse(1);
  EXPECT_EQ(frequency, GetTimerFrequency());
}

TEST(LocalDateTime, IsAPlausibleDate) {
  // Filled in the order year, month, day, hour, minute, second.
  int32_t now[6];
  EXPECT_EQ(0, GetLocalDateTime(now));
  EXPECT_GE(now[0], 2020);
  EXPECT_TRUE(now[1] >= 1 && now[1] <= 12);
  EXPECT_TRUE(now[2] >= 1 && now[2] <= 31);
  EXPECT_TRUE(now[3] >= 0 && now[3] <= 23);
}

#ifdef _WIN32

namespace {

// A global because the replaced entry is a plain function without parameters, which leaves no
// other way to hand it a time.
DWORD g_FakeTime = 0;
DWORD WINAPI FakeTimeGetTime() { return g_FakeTime; }

// Replaces the multimedia timer's entry for the scope's life.
class FakeMultimediaTimer {
 public:
  // With present false the entry becomes null, which stands for a system where the timer function
  // was not found.
  explicit FakeMultimediaTimer(bool present) {
    saved_ = WinAPITable().Winmm.timeGetTime;
    WinAPITable().Winmm.timeGetTime = present ? FakeTimeGetTime : nullptr;
  }
  // Restoring in the destructor also covers a test that leaves early through a fatal assertion.
  ~FakeMultimediaTimer() { WinAPITable().Winmm.timeGetTime = saved_; }

 private:
  decltype(WinAPIFunctions{}.Winmm.timeGetTime) saved_;
};

}  // namespace

TEST(MillisecondClock, MasksTheTimerAndWrapsToZero) {
  WinAPI();
  FakeMultimediaTimer fake(true);
  g_FakeTime = 0x7FFFFFF0;
  const int32_t before = GetMillisecondClock();
  EXPECT_EQ(0x7FFFFFF0, before);
  g_FakeTime = 0x80000005;  // bit 31 set: masked off, the clock has wrapped
  const int32_t after = GetMillisecondClock();
  EXPECT_EQ(5, after);
  // From 0x7FFFFFF0 to 0x80000005 the timer moved 0x15 milliseconds, and the difference keeps that
  // across the wrap from a large reading to 5.
  EXPECT_EQ(0x15, MillisecondClockDiff(after, before));
  g_FakeTime = 0xFFFFFFFF;
  EXPECT_EQ(0x7FFFFFFF, GetMillisecondClock());

  // With the counter off the other clocks read the fake timer too: 1234 milliseconds become
  // 1234000 microseconds, and the raw count is the 1234 itself.
  SetTimerCounterInUse(0);
  g_FakeTime = 1234;
  EXPECT_EQ(1234000, GetMicrosecondClock());
  EXPECT_EQ(1234, GetRawTimerCount());
  SetTimerCounterInUse(1);
}

TEST(MillisecondClock, WithoutTheTimerLibrary) {
  WinAPI();
  FakeMultimediaTimer missing(false);
  // The masked clock cannot be negative, so -1 is distinct from each valid reading; the raw count
  // gives 0 instead.
  EXPECT_EQ(-1, GetMillisecondClock());
  SetTimerCounterInUse(0);
  EXPECT_EQ(-1, GetMicrosecondClock());
  EXPECT_EQ(0, GetRawTimerCount());
  SetTimerCounterInUse(1);
}

TEST(RawAndMicrosecondClocks, AgreeWithThePerformanceCounter) {
  InitTimerFrequency();
  LARGE_INTEGER frequency, before, after;
  ::QueryPerformanceFrequency(&frequency);
  EXPECT_EQ(frequency.QuadPart, GetTimerFrequency());
  // Each pass brackets both clocks between two direct counter readings. The conversion rounds down
  // but never reverses an order, so the bounds still hold in microseconds.
  for (int i = 0; i < 100; ++i) {
    ::QueryPerformanceCounter(&before);
    const int64_t raw = GetRawTimerCount();
    const int64_t microseconds = GetMicrosecondClock();
    ::QueryPerformanceCounter(&after);
    EXPECT_LE(before.QuadPart, raw);
    EXPECT_LE(raw, after.QuadPart);
    const auto toMicro = [&](int64_t count) {
      return (int64_t)((unsigned __int128)count * 1000000 / (uint64_t)frequency.QuadPart);
    };
    EXPECT_LE(toMicro(before.QuadPart), microseconds);
    EXPECT_LE(microseconds, toMicro(after.QuadPart));
  }
}

TEST(LocalDateTime, FileTimesConvertToLocalDateTime) {
  // SYSTEMTIME has the weekday third: this is Thursday, 29 February 2024, 13:45:30. The result
  // leaves out the weekday and the milliseconds.
  SYSTEMTIME local = {2024, 2, 4, 29, 13, 45, 30, 0};
  SYSTEMTIME universal;
  FILETIME fileTime;
  // A null zone means the machine's current one, so going to universal time and back gives the
  // same local time wherever the test runs.
  ASSERT_TRUE(::TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal));
  ASSERT_TRUE(::SystemTimeToFileTime(&universal, &fileTime));
  int32_t out[6];
  ASSERT_EQ(0, FileTimeToLocalDateTime(&fileTime, out));
  const int32_t expected[6] = {2024, 2, 29, 13, 45, 30};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], out[i]) << i;
}

#endif
