// The system report and the clipboard's text.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "Core/RzLog.h"
#include "System/RzSystemInfo.h"
#include "Core/Windows/RzWinApi.h"

using namespace ReRaz;

namespace {

// A window of this thread to own the clipboard.
class ClipboardWindow {
 public:
  // STATIC is a window class the system registers itself, so the test needs no class or window
  // procedure of its own. The style is 0, so the window is not shown.
  ClipboardWindow() {
    window_ = ::CreateWindowExW(0, L"STATIC", L"rz clipboard", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  // DestroyWindow works only on the thread that created the window, so an instance has to be made
  // and destroyed on the same thread, as the tests do with a local variable.
  ~ClipboardWindow() { ::DestroyWindow(window_); }
  HWND Get() const { return window_; }

 private:
  HWND window_;
};

}  // namespace

TEST(SystemInformation, ReportsTheSystem) {
  SetLogFileOutput(0);
  EXPECT_EQ(0, LogSystemInformation());
  const SystemInformation& info = GetSystemInformation();
  // The expected processor count is read straight from Win32, so the test does not compare the
  // report with itself.
  SYSTEM_INFO system;
  ::GetSystemInfo(&system);
  EXPECT_EQ((int32_t)system.dwNumberOfProcessors, info.logicalProcessors);
  // Every x86-64 processor has these.
  EXPECT_EQ(1, info.hasMmx);
  EXPECT_EQ(1, info.hasSse);
  EXPECT_EQ(1, info.hasSse2);
  EXPECT_EQ(1, info.hasTimeStampCounter);
  EXPECT_GT(info.clockMhz, 0);
  // The test session's prefix reports Windows 10.
  EXPECT_EQ(268, info.osCode);
  std::printf("operating-system code %d\n", info.osCode);
}

// --- The operating-system code from reported versions ----------------------------
namespace {

// The first four fields feed FakeGetVersionExW; the real ones feed FakeRtlGetVersion and
// FakeVerifyVersionInfoW. Keeping them apart lets a case report 6.2 build 9200 while the true
// version is 10.0 build 22631. The cases fill the fields by position, so their order matters.
struct FakeVersion {
  DWORD platform, major, minor, build;  // what GetVersionEx reports
  DWORD realMajor, realMinor, realBuild;  // the true version
  bool hasRtlGetVersion;
};
// The API entries take no context argument, so the fakes get the current case through this global,
// which FakeVersionEntries::Use sets.
FakeVersion g_Fake;

BOOL WINAPI FakeGetVersionExW(OSVERSIONINFOW* v) {
  v->dwMajorVersion = g_Fake.major;
  v->dwMinorVersion = g_Fake.minor;
  v->dwBuildNumber = g_Fake.build;
  v->dwPlatformId = g_Fake.platform;
  // The text "SP" marks a line built from this call: the expected lines carry it for the versions
  // up to 6.1 and lack it from 6.2 up.
  wcscpy(v->szCSDVersion, L"SP");
  return TRUE;
}

LONG WINAPI FakeRtlGetVersion(OSVERSIONINFOW* v) {
  v->dwMajorVersion = g_Fake.realMajor;
  v->dwMinorVersion = g_Fake.realMinor;
  v->dwBuildNumber = g_Fake.realBuild;
  v->dwPlatformId = VER_PLATFORM_WIN32_NT;
  // An empty service pack leaves the two spaces before the closing bracket in lines such as
  // "Windows10 ( Build 19045  )".
  v->szCSDVersion[0] = 0;
  return 0;
}

// Compares the true version with the asked one by the condition the mask
// holds for the major version (VER_GREATER or VER_GREATER_EQUAL).
BOOL WINAPI FakeVerifyVersionInfoW(OSVERSIONINFOEXW* v, DWORD, DWORDLONG mask) {
  // A condition mask holds three bits for each version field. The major version is the second
  // field, so its condition sits in bits 3 to 5: a mask of 24 gives 24 >> 3 = 3, which is
  // VER_GREATER_EQUAL.
  const int condition = (int)((mask >> 3) & 7);
  // With the major version in the upper half, one comparison orders both numbers: 10.1 is above
  // 10.0, and 10.0 is above 6.3. The build takes no part.
  const uint64_t real = (uint64_t)g_Fake.realMajor << 32 | g_Fake.realMinor;
  const uint64_t asked = (uint64_t)v->dwMajorVersion << 32 | v->dwMinorVersion;
  return condition == VER_GREATER ? real > asked : real >= asked;
}

// Puts the fakes into the shared API table for the life of the object. The whole table is saved
// and put back, so tests that run later get the system's own entries again.
class FakeVersionEntries {
 public:
  FakeVersionEntries() {
    // The table fills on first use. It has to be filled before the copy is taken, or the
    // destructor would put back an empty table.
    WinAPI();
    saved_ = WinAPITable();
    WinAPITable().Kernel32.GetVersionExW = FakeGetVersionExW;
    WinAPITable().Kernel32.VerifyVersionInfoW = FakeVerifyVersionInfoW;
  }
  ~FakeVersionEntries() { WinAPITable() = saved_; }
  void Use(const FakeVersion& fake) {
    g_Fake = fake;
    // A null entry plays a system without RtlGetVersion. FakeVerifyVersionInfoW is then the only
    // fake left that knows the true version.
    WinAPITable().Ntdll.RtlGetVersion = fake.hasRtlGetVersion ? FakeRtlGetVersion : nullptr;
  }

 private:
  WinAPIFunctions saved_;
};

// Gives both sides of the comparison the type std::wstring, so that the characters are compared
// and not the addresses.
std::wstring Narrow(const WChar* text) { return std::wstring(text); }

}  // namespace

TEST(SystemInformation, OperatingSystemCodesFromReportedVersions) {
  FakeVersionEntries fake;
  // The first two cases differ only in the true build: 22631 expects code 269 and 19045 expects
  // 268, though GetVersionEx reports 6.2 in both. In the cases without RtlGetVersion the expected
  // line has no build number, and a true version of 10.1 gives "Windows10 After" with code 268.
  struct Case {
    FakeVersion version;
    int32_t code;
    const wchar_t* line;
  } const cases[] = {
      {{VER_PLATFORM_WIN32_NT, 6, 2, 9200, 10, 0, 22631, true}, 269, L"Windows11 ( Build 22631  )"},
      {{VER_PLATFORM_WIN32_NT, 6, 2, 9200, 10, 0, 19045, true}, 268, L"Windows10 ( Build 19045  )"},
      {{VER_PLATFORM_WIN32_NT, 10, 0, 19045, 10, 0, 19045, true}, 268, L"Windows10 ( Build 19045  )"},
      {{VER_PLATFORM_WIN32_NT, 6, 2, 9200, 6, 3, 9600, true}, 267, L"Windows8.1 ( Build 9600  )"},
      {{VER_PLATFORM_WIN32_NT, 6, 2, 9200, 6, 2, 9200, true}, 266, L"Windows8 ( Build 9200  )"},
      {{VER_PLATFORM_WIN32_NT, 6, 2, 9200, 10, 1, 0, false}, 268, L"Windows10 After"},
      {{VER_PLATFORM_WIN32_NT, 6, 2, 9200, 10, 0, 0, false}, 268, L"Windows10"},
      {{VER_PLATFORM_WIN32_NT, 6, 2, 9200, 6, 3, 0, false}, 267, L"Windows8.1"},
      {{VER_PLATFORM_WIN32_NT, 6, 1, 7601, 6, 1, 7601, true}, 265, L"Windows7 ( Build 7601 SP )"},
      {{VER_PLATFORM_WIN32_NT, 6, 0, 6002, 6, 0, 6002, true}, 264, L"WindowsVista ( Build 6002 SP )"},
      {{VER_PLATFORM_WIN32_NT, 5, 1, 2600, 5, 1, 2600, true}, 263, L"WindowsXP ( Build 2600 SP )"},
      {{VER_PLATFORM_WIN32_NT, 5, 0, 2195, 5, 0, 2195, true}, 262, L"Windows2000 ( Build 2195 SP )"},
  };
  for (const Case& c : cases) {
    fake.Use(c.version);
    WChar line[256];
    // The buffer's size goes in as bytes, not as a count of characters.
    EXPECT_EQ(c.code, DetectOperatingSystem(line, sizeof line)) << c.line;
    EXPECT_EQ(std::wstring(c.line), Narrow(line));
  }
}

TEST(Clipboard, ReadsMeasuresAndTruncates) {
  ClipboardWindow window;
  ASSERT_NE(nullptr, window.Get());
  ASSERT_EQ(0, WriteClipboardTextCore(window.Get(), u"abc"));

  const int measured = ReadClipboardTextCore(window.Get(), nullptr, 0);
  // "abc" and its terminator take 4 units of 2 bytes, so 8 + 1 = 9. The check is a lower bound
  // because the system may round a memory block up.
  EXPECT_GE(measured, 9) << "the block (at least 8 bytes) plus 1";

  wchar_t four[4] = {L'#', L'#', L'#', L'#'};
  // The size counts bytes: 4 bytes are two units, which leaves room for one letter and the
  // terminator. The third unit must keep its '#'.
  EXPECT_EQ(0, ReadClipboardTextCore(window.Get(), four, 4));
  EXPECT_STREQ(L"a", four);
  EXPECT_EQ(L'#', four[2]);

  // A negative size only measures; nothing is copied.
  wchar_t untouched[2] = {L'#', L'#'};
  EXPECT_EQ(measured, ReadClipboardTextCore(window.Get(), untouched, -1));
  EXPECT_EQ(L'#', untouched[0]);

  wchar_t whole[64];
  EXPECT_EQ(0, ReadClipboardTextCore(window.Get(), whole, sizeof whole));
  EXPECT_STREQ(L"abc", whole);
}

TEST(Clipboard, AnUnterminatedBlockIsReadOnlyAsFarAsItGoes) {
  ClipboardWindow window;
  ASSERT_TRUE(::OpenClipboard(window.Get()));
  ::EmptyClipboard();
  // Six bytes hold x, y and z and nothing more. SetClipboardData needs a block allocated with
  // GMEM_MOVEABLE.
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, 6);
  std::memcpy(::GlobalLock(block), L"xyz", 6);  // no terminator
  ::GlobalUnlock(block);
  // Once this succeeds the system owns the block, so the test must not free it.
  ASSERT_NE(nullptr, ::SetClipboardData(CF_UNICODETEXT, block));
  ::CloseClipboard();

  wchar_t out[64];
  // The filler shows afterwards exactly how far the copy wrote.
  std::fill(std::begin(out), std::end(out), L'#');
  EXPECT_EQ(0, ReadClipboardTextCore(window.Get(), out, sizeof out));
  // Some systems terminate the block themselves in its last unit; either way
  // the copy ends inside the block and is terminated.
  const size_t length = std::wstring(out, 4).find(L'\0');
  // The search covers four units, the longest correct result: three letters and a terminator.
  // Finding none means the copy was not terminated in time.
  ASSERT_NE(std::wstring::npos, length);
  // If the system put its terminator over the last unit, length is 2 and the text is "xy";
  // otherwise it is 3 and the text is "xyz".
  EXPECT_EQ(std::wstring(L"xyz").substr(0, length), std::wstring(out, length));
  EXPECT_GE(length, 2u);
  // Everything after the terminator must still be filler, so the copy wrote nothing beyond it.
  for (size_t i = length + 1; i < 64; ++i) ASSERT_EQ(L'#', out[i]) << i;
}

TEST(Clipboard, WithoutUnicodeTextReadingFails) {
  ClipboardWindow window;
  ASSERT_TRUE(::OpenClipboard(window.Get()));
  ::EmptyClipboard();
  ::CloseClipboard();
  wchar_t out[8];
  // With no text on the clipboard, copying and measuring both give -1, which cannot be mistaken
  // for a measured size or for the 0 of a finished copy.
  EXPECT_EQ(-1, ReadClipboardTextCore(window.Get(), out, sizeof out));
  EXPECT_EQ(-1, ReadClipboardTextCore(window.Get(), nullptr, 0));
  EXPECT_EQ(-1, WriteClipboardTextCore(window.Get(), nullptr));
}
