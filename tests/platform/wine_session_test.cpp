// The test session itself: what every Windows test relies on.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <utility>
#include <vector>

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

// The desktop process belongs to the session, not to the test that happened to
// open the first window: a process Wine starts keeps its starter's standard
// error, so CTest would wait on that test's output for as long as the desktop
// lives, until the test times out.
TEST(WineSession, DesktopProcessIsStartedByTheSession) {
  DWORD desktop = 0;
  GetWindowThreadProcessId(GetDesktopWindow(), &desktop);
  ASSERT_NE(0u, desktop);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(INVALID_HANDLE_VALUE, snapshot);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  std::vector<std::pair<DWORD, std::wstring>> names;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == desktop) parent = entry.th32ParentProcessID;
    names.emplace_back(entry.th32ProcessID, entry.szExeFile);
  }
  CloseHandle(snapshot);
  std::wstring parentName = L"(gone)";
  for (const auto& [id, name] : names)
    if (id == parent) parentName = name;
  // The session starts it through Wine's start program, which stays waiting;
  // on a new prefix a session process that has already ended may have started
  // it first (its output goes to the session's log too). Never this test.
  EXPECT_NE(GetCurrentProcessId(), parent) << "desktop process " << desktop << " started by this test";
  EXPECT_TRUE(parentName == L"start.exe" || parentName == L"(gone)")
      << "desktop process " << desktop << " started by process " << parent << " " << std::string(parentName.begin(), parentName.end());
}
