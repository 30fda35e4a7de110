// A test program that waits in a function of its own until a debugger has
// come and gone, or RZ_HANG_PROBE_SECONDS have passed: tests/platform/
// wine_run_test.sh hangs it to see the launcher's hang report find that
// function on the program's stack, and the run end once the report is taken.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

namespace {

// Not inlined, so that the wait keeps a frame of this name.
__attribute__((noinline)) bool WaitInHangProbe(DWORD seconds) {
  bool attached = false;
  for (DWORD waited = 0; waited < seconds * 10; ++waited) {
    Sleep(100);
    if (IsDebuggerPresent()) attached = true;
    else if (attached) return true;
  }
  return attached;
}

}  // namespace

TEST(HangProbe, WaitsUntilADebuggerCameAndWent) {
  const char* seconds = std::getenv("RZ_HANG_PROBE_SECONDS");
  if (!seconds) return;
  EXPECT_TRUE(WaitInHangProbe((DWORD)std::atoi(seconds)));
}
