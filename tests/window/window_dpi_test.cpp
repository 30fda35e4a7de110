// The window follows the desktop's DPI: on a 144 DPI desktop the default
// client of 640 x 480 becomes 960 x 720, once, and rates the program sets
// are kept as they are; a size the program sets stays the client's under a
// frame the program sets. Runs in a Wine state of its own (RZ_WINE_STATE): the
// DPI is a setting of the Wine prefix, read when a process starts, so the
// test sets it and runs itself again as a child.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "Core/Windows/RzWinApi.h"
#include "WindowTestSupport.h"

using namespace ReRaz;

namespace {

const auto* const g_Folder = ::testing::AddGlobalTestEnvironment(new rzwin::TempWorkingFolder);

int SystemDpi() {
  HDC dc = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(dc, LOGPIXELSX);
  ::ReleaseDC(nullptr, dc);
  return dpi;
}

SIZE StartAndMeasureClient() {
  SIZE size = {0, 0};
  if (StartEngine() != 0) return size;
  RECT client;
  ::GetClientRect(static_cast<HWND>(GetEngineWindow()), &client);
  size = {client.right, client.bottom};
  StopEngine();
  return size;
}

TEST(WindowDpi, A144DpiDesktopScalesTheDefaultClientOnce) {
  if (!std::getenv("RZ_WINE_STATE")) GTEST_SKIP() << "changes the DPI of the Wine prefix: needs one of its own";
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                                             KEY_READ | KEY_WRITE, nullptr, &key, nullptr));
  DWORD old = 0;
  DWORD size = sizeof old;
  const bool hadValue =
      ::RegQueryValueExW(key, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old), &size) == ERROR_SUCCESS;
  const DWORD dpi = 144;
  ASSERT_EQ(ERROR_SUCCESS,
            ::RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi));
  const rzwin::ChildResult child = rzwin::RunChildTest("WindowDpiChild.ClientSizes", L"dpi-144");
  if (hadValue) {
    ::RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old), sizeof old);
  } else {
    ::RegDeleteValueW(key, L"LogPixels");
  }
  ::RegCloseKey(key);
  ASSERT_TRUE(child.started);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(0u, child.exitCode);
}

TEST(WindowDpiChild, ClientSizes) {
  if (rzwin::ChildRole() != "dpi-144") GTEST_SKIP() << "run by A144DpiDesktopScalesTheDefaultClientOnce";
  WinAPI();  // makes the process DPI-aware
  ASSERT_EQ(144, SystemDpi());
  rzwin::PrepareEngineSettings("RzTestDpi");
  SIZE client = StartAndMeasureClient();
  EXPECT_EQ(960, client.cx);
  EXPECT_EQ(720, client.cy);
  double x = 0, y = 0;
  GetWindowScaleRates(&x, &y);
  EXPECT_DOUBLE_EQ(1.5, x);
  EXPECT_DOUBLE_EQ(1.5, y);
  // A second start in the same process does not scale again.
  client = StartAndMeasureClient();
  EXPECT_EQ(960, client.cx);
  EXPECT_EQ(720, client.cy);
  // Rates the program sets stay as they are.
  SetWindowScaleRates(1.0, 1.0);
  client = StartAndMeasureClient();
  EXPECT_EQ(640, client.cx);
  EXPECT_EQ(480, client.cy);
  // A size set before the start (the game's framed window) stays the client's
  // when the program frames the caption-less window: the frame, larger at
  // this DPI, lies around it.
  SetWindowStyleMode(1);
  SetEngineWindowSize(576, 432);
  ASSERT_EQ(0, StartEngine());
  HWND window = static_cast<HWND>(GetEngineWindow());
  rzwin::FrameWindowAsTheGame(window);
  PumpEngineMessages();
  RECT framed{};
  ::GetClientRect(window, &framed);
  StopEngine();
  EXPECT_EQ(576, framed.right);
  EXPECT_EQ(432, framed.bottom);
}

}  // namespace
