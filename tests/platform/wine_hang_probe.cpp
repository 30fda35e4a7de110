// A test program that waits RZ_HANG_PROBE_SECONDS in a function of its own:
// tests/platform/wine_run_test.sh hangs it to see the launcher's hang report
// find that function on the program's stack.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

namespace {

volatile int g_woke = 0;

// Not inlined and not a tail call, so that the wait keeps a frame of this name.
__attribute__((noinline)) void WaitInHangProbe(DWORD milliseconds) {
  Sleep(milliseconds);
  g_woke = 1;
}

}  // namespace

TEST(HangProbe, WaitsAsLongAsAsked) {
  const char* seconds = std::getenv("RZ_HANG_PROBE_SECONDS");
  WaitInHangProbe(seconds ? (DWORD)std::atoi(seconds) * 1000 : 0);
  EXPECT_EQ(g_woke, 1);
}
