// The vertical-blank service: a real DirectDraw object under Wine, and the
// pacing of its waits on a clock of the test's own.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Core/RzClock.h"
#include "Graphics/Windows/RzDirectDraw.h"

using namespace ReRaz;

namespace {

TEST(DirectDrawService, MakesAnObjectMeasuresAndReleases) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  ASSERT_EQ(0, DirectDraw_Setup());
  EXPECT_NE(nullptr, DirectDraw_GetObject());
  // Setting up again replaces the object.
  ASSERT_EQ(0, DirectDraw_Setup());
  DirectDraw_MeasureRefreshPeriod();
  DirectDraw_WaitVSync();
  DirectDraw_Release();
  EXPECT_EQ(nullptr, DirectDraw_GetObject());
  // Without the object nothing waits.
  DirectDraw_WaitVSync();
  DirectDraw_MeasureRefreshPeriod();
  EXPECT_EQ(-1, DirectDraw_GetRefreshPeriod());
  CoUninitialize();
}

// A display whose blanks come at the given intervals, on a clock that only
// the waits and sleeps move.
struct FakeDisplay {
  int64_t now = 0;
  std::vector<int64_t> intervals;  // between blanks, in turn
  size_t next = 0;
  int64_t lastBlank = 0;
  int blanks = 0;
  std::vector<int> sleeps;
};
FakeDisplay g_Display;

int FakeWaitForBlank() {
  FakeDisplay& d = g_Display;
  const int64_t interval = d.intervals[d.next++ % d.intervals.size()];
  while (d.lastBlank <= d.now) d.lastBlank += interval;
  d.now = d.lastBlank;
  ++d.blanks;
  return 0;
}
int64_t FakeTimer() { return g_Display.now; }
void FakeSleep(int ms) {
  g_Display.sleeps.push_back(ms);
  g_Display.now += MillisecondsToTimerCount(ms);
}

TEST(DirectDrawService, WaitsArePacedByTheMeasuredPeriod) {
  const int64_t ms = MillisecondsToTimerCount(1);
  struct Case {
    std::vector<int64_t> intervals;  // in milliseconds
    bool measured;
    int blanksMeasuring;      // blank waits of the measurement and its closing wait
    int stepsBeforeNextWait;  // 1 ms sleeps of a wait asked for at once after another
  };
  const Case cases[] = {
      // Ten steady intervals of 16 ms: the period is known; the next wait 13 ms on.
      {{16}, true, 1 + 11 + 1, 13},
      // Intervals never steady: 60 waits, then no period and a 4 ms threshold.
      {{10, 22}, false, 1 + 60 + 1, 4},
  };
  const DirectDrawHooks hooks{FakeWaitForBlank, FakeTimer, FakeSleep};
  for (const Case& c : cases) {
    g_Display = FakeDisplay{};
    for (int64_t i : c.intervals) g_Display.intervals.push_back(i * ms);
    DirectDraw_SetHooks(&hooks);
    DirectDraw_MeasureRefreshPeriod();
    EXPECT_EQ(c.measured ? 16 * ms : -1, DirectDraw_GetRefreshPeriod()) << c.intervals.size();
    EXPECT_EQ(c.blanksMeasuring, g_Display.blanks) << c.intervals.size();
    g_Display.sleeps.clear();
    DirectDraw_WaitVSync();
    DirectDraw_SetHooks(nullptr);
    ASSERT_FALSE(g_Display.sleeps.empty());
    EXPECT_EQ(0, g_Display.sleeps.front()) << c.intervals.size();
    EXPECT_EQ(c.stepsBeforeNextWait, std::count(g_Display.sleeps.begin(), g_Display.sleeps.end(), 1))
        << c.intervals.size();
  }
}

}  // namespace
