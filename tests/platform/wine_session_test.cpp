// The test session itself: what every Windows test relies on. (That a
// process Wine starts from a test never holds CTest up: wine_run_test.sh.)
#include <gtest/gtest.h>
#include <windows.h>

TEST(WineSession, DesktopIs32BitsDeep) {
  // The engine refuses a 24-bit desktop; the virtual display must report 32.
  HDC dc = GetDC(nullptr);
  ASSERT_NE(nullptr, dc);
  EXPECT_EQ(32, GetDeviceCaps(dc, BITSPIXEL));
  ReleaseDC(nullptr, dc);
}

TEST(WineSession, HasADisplayOfTheExpectedSize) {
  EXPECT_EQ(1280, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(720, GetSystemMetrics(SM_CYSCREEN));
}
