// The Windows API table and the WinAPI_ wrappers, on both the wide and the
// narrow path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Core/RzASyncLoad.h"
#include "RzTestSupport.h"
#include "Core/Windows/RzWinApi.h"

using namespace ReRaz;

namespace {

// "library:entry" of every entry the table could not find.
std::vector<std::string> MissingEntries() {
  std::vector<std::string> missing;
  const WinAPIFunctions& api = WinAPI();
// Uses the names group, library and missing from the place where it expands, so it works only
// inside RZ_CHECK_GROUP in this function.
#define RZ_CHECK_ENTRY(name) \
  if (!group.name) missing.push_back(library + ":" + #name);
// RZ_WINAPI_GROUPS expands this once for each library, passing the table member, the file name and
// the macro that lists the entries. The braces give each expansion its own scope, so the local
// names do not clash. The name is narrowed unit by unit, which is exact for plain ASCII.
#define RZ_CHECK_GROUP(member, file, list)                            \
  {                                                                   \
    const auto& group = api.member;                                   \
    std::wstring wide(file);                                          \
    const std::string library(wide.begin(), wide.end());              \
    list(RZ_CHECK_ENTRY)                                              \
  }
  RZ_WINAPI_GROUPS(RZ_CHECK_GROUP)
#undef RZ_CHECK_GROUP
#undef RZ_CHECK_ENTRY
  return missing;
}

int LoadedLibraryCount() {
  const WinAPIFunctions& api = WinAPI();
  int count = 0;
// The comparison binds tighter than +=, so each library adds 1 if its module handle is set and 0
// if not.
#define RZ_COUNT_GROUP(member, file, list) count += api.member.Module != nullptr;
  RZ_WINAPI_GROUPS(RZ_COUNT_GROUP)
#undef RZ_COUNT_GROUP
  return count;
}

bool UnderWine() {
  // Wine's ntdll exports wine_get_version and the one of Windows does not. Every process has ntdll
  // loaded, so a handle lookup is enough and nothing has to be freed.
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring TempFolder() {
  wchar_t path[MAX_PATH + 1];
  // The returned length leaves out the terminator, and the path ends in a backslash, so callers
  // append a file name directly.
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, path);
  return std::wstring(path, n);
}

// A non-ASCII name that the system's ANSI code page can hold, since the A
// entries can only name such files.
std::wstring NonAsciiNameForAnsiCodePage() {
  // The names cover several scripts because one ANSI code page holds only some of them: a Western
  // page takes the first, a Japanese page the second.
  const wchar_t* const candidates[] = {L"rz_Größe_café_ñ", L"rz_日本語のファイル", L"rz_中文文件",
                                       L"rz_한국어", L"rz_Ελληνικά"};
  for (const wchar_t* name : candidates) {
    BOOL usedDefault = FALSE;
    char narrow[256];
    // Without WC_NO_BEST_FIT_CHARS an "é" could quietly become "e", and the name would seem to fit
    // though it does not survive the way back. The length -1 converts the terminator too.
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, narrow, sizeof narrow,
                                        nullptr, &usedDefault);
    // Zero means the conversion failed; usedDefault means that some character had no place in the
    // code page. Either one rules the candidate out.
    if (n > 0 && !usedDefault) return name;
  }
  return L"";
}

// Stands in for GetCurrentDirectoryW where the wide entries are stubs: it
// leaves the buffer alone.
DWORD WINAPI StubGetCurrentDirectoryW(DWORD, LPWSTR) { return 0; }

// Runs the wrappers on their narrow path for the scope's life.
class NarrowPath {
 public:
  // Replaces one wide entry with a stub and probes again, after which WideApi is 0 and the
  // wrappers use the A entries. The flag and the table are shared by the whole process, so the
  // effect reaches beyond this object until it is destroyed.
  NarrowPath() {
    // Fills the table first; otherwise a null entry would be saved and later put back.
    WinAPI();
    saved_ = WinAPITable().Kernel32.GetCurrentDirectoryW;
    WinAPITable().Kernel32.GetCurrentDirectoryW = StubGetCurrentDirectoryW;
    ProbeWideWinAPI();
  }
  ~NarrowPath() {
    // The real entry has to be back before the second probe, or the probe would meet the stub
    // again and leave the wrappers on the narrow path.
    WinAPITable().Kernel32.GetCurrentDirectoryW = saved_;
    ProbeWideWinAPI();
  }

 private:
  // Takes the pointer's type from the table itself. The expression inside decltype is not
  // evaluated, so no table is built here.
  decltype(WinAPIFunctions{}.Kernel32.GetCurrentDirectoryW) saved_;
};

}  // namespace

TEST(WinApiTable, EveryLibraryLoadsAndTheMissingEntriesAreTheKnownOnes) {
  // The number of libraries that load, which the reload test checks too. Adding a library to
  // RZ_WINAPI_GROUPS means updating both.
  EXPECT_EQ(19, LoadedLibraryCount());
  EXPECT_EQ(1, WinAPI().Loaded);
  EXPECT_EQ(1, WinAPI().WideApi);
  const std::vector<std::string> missing = MissingEntries();
  std::printf("Entries this system lacks (%d):\n", (int)missing.size());
  for (const std::string& entry : missing) std::printf("  %s\n", entry.c_str());
  // The missing entries are printed before this, so a run on Windows still shows its list although
  // the comparison is skipped.
  if (!UnderWine()) GTEST_SKIP() << "the list is Wine's";
  std::vector<std::string> expected;
  std::ifstream list(rztest::SourcePath("tests/platform/fixtures/wine_missing_entries.txt"));
  ASSERT_TRUE(list.good());
  for (std::string line; std::getline(list, line);) {
    // getline leaves the carriage return of a CRLF line in place, and it would make every entry
    // differ.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') expected.push_back(line);
  }
  // The vectors are compared in order, so the fixture has to list the entries in the order of the
  // groups and, within a group, of its entries.
  EXPECT_EQ(expected, missing) << "Wine's missing entries changed: update the fixture";
}

TEST(WinApiTable, LoadsOnceUnloadsEmptyAndReloads) {
  WinAPI();
  const HMODULE user32 = WinAPI().User32.Module;
  const auto createFile = WinAPI().Kernel32.CreateFileW;
  // Loading a table that is already filled reports success and keeps the module handles it has.
  EXPECT_EQ(0, LoadWinAPIFunctions());
  EXPECT_EQ(user32, WinAPI().User32.Module);

  EXPECT_EQ(0, UnloadWinAPIFunctions());
  // From here the test reads g_WinAPI directly, because a call of WinAPI() would fill the table
  // again and hide what the unload did.
  EXPECT_EQ(0, g_WinAPI.Loaded);
  EXPECT_EQ(nullptr, g_WinAPI.Kernel32.Module);
  EXPECT_EQ(nullptr, g_WinAPI.Kernel32.CreateFileW);
  EXPECT_EQ(nullptr, g_WinAPI.Dwmapi.DwmGetWindowAttribute);
  EXPECT_EQ(1, g_WinAPI.WideApi) << "the wide flag keeps its value";
  // Unloading an empty table succeeds as well.
  EXPECT_EQ(0, UnloadWinAPIFunctions());

  // The first use fills it again.
  EXPECT_EQ(createFile, WinAPI().Kernel32.CreateFileW);
  EXPECT_EQ(1, WinAPI().Loaded);
  EXPECT_EQ(19, LoadedLibraryCount());
}

TEST(WinApiTable, MakesTheProcessSystemDpiAware) {
  const auto get = WinAPI().Shcore.GetProcessDpiAwareness;
  if (!get) GTEST_SKIP() << "no shcore";
  // Starts at the value the test rejects, so a call that succeeded without writing a result would
  // still fail the test.
  PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
  // A null process handle asks about the calling process.
  ASSERT_EQ(S_OK, get(nullptr, &awareness));
  // At least system aware (a process already aware per monitor stays so).
  EXPECT_NE(PROCESS_DPI_UNAWARE, awareness);
}

TEST(WinApiTable, SystemLibrariesComeOnlyFromTheSystemFolder) {
  // A DLL planted in the working folder is found by a bare-name load, never
  // by the engine's.
  wchar_t system[MAX_PATH];
  ::GetSystemDirectoryW(system, MAX_PATH);
  // A copy of a real system library is certain to be a loadable DLL, and its new name keeps it
  // apart from the one in the system folder.
  const std::wstring source = std::wstring(system) + L"\\dwmapi.dll";
  const std::wstring folder = TempFolder() + L"rz_planted_dll";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring planted = folder + L"\\rzplanted.dll";
  ASSERT_TRUE(::CopyFileW(source.c_str(), planted.c_str(), FALSE));
  // The working folder belongs to the whole process. It is put back before the clean-up, since a
  // folder cannot be removed while it is the current one.
  wchar_t previous[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));

  // This load shows that the planted file works and can be found. Only then does the null from
  // LoadSystemLibrary mean that the working folder was not searched.
  HMODULE bare = ::LoadLibraryW(L"rzplanted.dll");
  EXPECT_NE(nullptr, bare) << "control: a bare name finds the working folder";
  // Released before the next step, so that the next result does not come from a module already in
  // the process. A loaded DLL could not be deleted either.
  if (bare) ::FreeLibrary(bare);
  EXPECT_EQ(nullptr, LoadSystemLibrary(L"rzplanted.dll"));
  // The opposite control: the same function does find a library that lives in the system folder.
  HMODULE real = LoadSystemLibrary(L"dwmapi.dll");
  EXPECT_NE(nullptr, real);
  if (real) ::FreeLibrary(real);

  ::SetCurrentDirectoryW(previous);
  ::DeleteFileW(planted.c_str());
  ::RemoveDirectoryW(folder.c_str());
}

TEST(WinApiWrappers, NarrowPathOpensAndFindsAFileWithANonAsciiName) {
  const std::wstring name = NonAsciiNameForAnsiCodePage();
  ASSERT_FALSE(name.empty()) << "no candidate fits ANSI code page " << ::GetACP();
  const std::wstring folder = TempFolder();
  const std::wstring path = folder + name + L".txt";
  // The file is made through the W entry, so its name on disk is exact whatever the narrow path
  // does. The share mode is 0, so this handle must be closed before the file can be opened again.
  HANDLE made = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, made);
  DWORD written = 0;
  ::WriteFile(made, "content", 7, &written, nullptr);
  ::CloseHandle(made);

  {
    NarrowPath narrow;
    ASSERT_EQ(0, WinAPI().WideApi);

    WIN32_FIND_DATAW found;
    // The temporary folder may hold other files that match the pattern, so the loop looks through
    // all results for the one name.
    const HANDLE find = WinAPI_FindFirstFile((folder + L"rz_*.txt").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    bool seen = false;
    do {
      // The name matches only if it came back unchanged from the ANSI code page.
      if (name + L".txt" == found.cFileName) {
        seen = true;
        EXPECT_EQ(7u, found.nFileSizeLow);
      }
    } while (WinAPI_FindNextFile(find, &found));
    ::FindClose(find);
    EXPECT_TRUE(seen);

    const HANDLE file = WinAPI_CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    char text[16] = {0};
    DWORD read = 0;
    ::ReadFile(file, text, sizeof text, &read, nullptr);
    ::CloseHandle(file);
    EXPECT_EQ(std::string("content"), std::string(text, read));

    // A name longer than the stack buffer takes a heap block.
    const std::wstring missing = folder + std::wstring(100, L'x') + name;
    // The folder, 100 letters and the name form a path that does not exist. The call has to fail
    // in the ordinary way after converting the long name.
    EXPECT_EQ(INVALID_HANDLE_VALUE, WinAPI_CreateFile(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(WinAPI_DeleteFile(path.c_str()));
  }
  // Checked through the W entry after the scope has ended, so the result does not depend on the
  // narrow path that deleted the file.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(path.c_str()));
}

TEST(WinApiWrappers, NarrowPathAnswersLikeTheWideOne) {
  wchar_t wideDir[1024], narrowDir[1024], tempWide[MAX_PATH + 1], tempNarrow[MAX_PATH + 1];
  // The wide answers are collected before NarrowPath starts and serve as the reference for the
  // narrow ones. Moving these calls below it would compare the narrow path with itself.
  const DWORD wideLength = WinAPI_GetCurrentDirectory(1024, wideDir);
  const DWORD tempLength = WinAPI_GetTempPath(MAX_PATH + 1, tempWide);
  // GetVersionEx requires the structure's own size in its first field; the rest starts as zero.
  OSVERSIONINFOW wideVersion = {sizeof wideVersion};
  ASSERT_TRUE(WinAPI_GetVersionEx(&wideVersion));
  EXPECT_FALSE(WinAPI_GetVersionEx(nullptr));

  NarrowPath narrow;
  // Lengths in units without the terminator, as the W entries give them.
  EXPECT_EQ(wideLength, WinAPI_GetCurrentDirectory(1024, narrowDir));
  EXPECT_STREQ(wideDir, narrowDir);
  // Two units cannot hold the path. The answer then counts the terminator: a path of 7 units gives
  // 7 when it fits and 8 when it does not.
  EXPECT_EQ(wideLength + 1, WinAPI_GetCurrentDirectory(2, narrowDir)) << "too small: the size needed";
  EXPECT_EQ(tempLength, WinAPI_GetTempPath(MAX_PATH + 1, tempNarrow));
  EXPECT_STREQ(tempWide, tempNarrow);

  OSVERSIONINFOW narrowVersion = {sizeof narrowVersion};
  ASSERT_TRUE(WinAPI_GetVersionEx(&narrowVersion));
  EXPECT_EQ(wideVersion.dwMajorVersion, narrowVersion.dwMajorVersion);
  EXPECT_EQ(wideVersion.dwBuildNumber, narrowVersion.dwBuildNumber);
  EXPECT_STREQ(wideVersion.szCSDVersion, narrowVersion.szCSDVersion);
  EXPECT_FALSE(WinAPI_GetVersionEx(nullptr));

  EXPECT_EQ(-1, WinAPI_EnumFontFamiliesEx(nullptr, nullptr, nullptr, 0, 0));
  EXPECT_EQ(0u, WinAPI_GetCharacterPlacement(nullptr, L"a", 1, 0, nullptr, 0));
  EXPECT_NE(nullptr, WinAPI_GetModuleHandle(L"kernel32.dll"));
  // A null name stands for the program's own module, so it must pass through the conversion as
  // null.
  EXPECT_EQ(::GetModuleHandleW(nullptr), WinAPI_GetModuleHandle(nullptr));
}

TEST(WinApiWrappers, NarrowStringHelpersStayInsideTheirCounts) {
  NarrowPath narrow;
  // lstrcpyn always terminates within the count.
  wchar_t copy[8];
  std::fill(std::begin(copy), std::end(copy), L'#');
  // The count of 4 includes the terminator, so three letters are copied. The fifth unit must still
  // be filler.
  WinAPI_lstrcpyn(copy, L"abcdefgh", 4);
  EXPECT_STREQ(L"abc", copy);
  EXPECT_EQ(L'#', copy[4]);
  // CharLowerBuff touches only the given length of an unterminated buffer.
  wchar_t text[4] = {L'A', L'B', L'C', L'D'};
  // The return value is the number of units processed. The letter after them has to stay a
  // capital.
  EXPECT_EQ(2u, WinAPI_CharLowerBuff(text, 2));
  EXPECT_EQ(L'a', text[0]);
  EXPECT_EQ(L'b', text[1]);
  EXPECT_EQ(L'C', text[2]);
  EXPECT_EQ(3, WinAPI_lstrlen(L"abc"));
  // A null string has length 0, as with the system's own lstrlen.
  EXPECT_EQ(0, WinAPI_lstrlen(nullptr));
  EXPECT_EQ(0, WinAPI_lstrcmp(L"same", L"same"));
  EXPECT_NE(0, WinAPI_lstrcmp(L"same", L"other"));
}

TEST(WinApiWrappers, NarrowTextMeasureUsesTheGivenCountOnly) {
  // A memory device context has a default font selected, which is enough to measure text without a
  // window.
  HDC dc = ::CreateCompatibleDC(nullptr);
  ASSERT_NE(nullptr, dc);
  SIZE wideTwo{}, narrowTwo{}, narrowThree{};
  // Not terminated after the count: only the counted units are text.
  const wchar_t text[] = {L'W', L'W', L'i', L'i', L'i'};
  ASSERT_TRUE(WinAPI_GetTextExtentPoint32(dc, text, 2, &wideTwo));
  {
    NarrowPath narrow;
    ASSERT_TRUE(WinAPI_GetTextExtentPoint32(dc, text, 2, &narrowTwo));
    ASSERT_TRUE(WinAPI_GetTextExtentPoint32(dc, text, 3, &narrowThree));
  }
  // The wide and the narrow measure of "WW" must agree. Counting a third unit must then make the
  // text wider, which it would not if the count were ignored and all five units were measured both
  // times.
  EXPECT_EQ(wideTwo.cx, narrowTwo.cx);
  EXPECT_GT(narrowThree.cx, narrowTwo.cx);
  ::DeleteDC(dc);
}

TEST(WinApiWrappers, CoCreateInstanceOnTheCallingThreadAndThroughARequest) {
  // COM has to be initialised on this thread before an object can be created, and each success
  // needs its own CoUninitialize.
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IGlobalInterfaceTable* table = nullptr;
  EXPECT_EQ(S_OK, WinAPI_CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&table), 0));
  ASSERT_NE(nullptr, table);
  table->Release();

  // The identifiers travel by value in the request's words.
  MainThreadCallRequest request{};
  IGlobalInterfaceTable* viaRequest = nullptr;
  {
    CLSID classId = CLSID_StdGlobalInterfaceTable;
    IID interfaceId = IID_IGlobalInterfaceTable;
    PackCoCreateInstanceRequest(&request, classId, nullptr, CLSCTX_INPROC_SERVER, interfaceId,
                                reinterpret_cast<void**>(&viaRequest));
    // The originals are cleared after packing. A request that had kept pointers to them would now
    // ask for an empty class identifier and fail.
    classId = GUID{};
    interfaceId = GUID{};
  }
  // The request is run directly on this thread by calling its function with the request itself.
  // The object arrives in viaRequest, whose address was packed, so that variable lives outside the
  // inner block.
  EXPECT_EQ(S_OK, request.function(&request));
  ASSERT_NE(nullptr, viaRequest);
  // Interface pointers have to be released before CoUninitialize, which may unload the code behind
  // them.
  viaRequest->Release();
  ::CoUninitialize();
}
