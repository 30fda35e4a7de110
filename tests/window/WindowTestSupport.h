// Helpers for the tests that start the engine: what a process has running
// (threads, handles, GUI objects, engine heap blocks), child processes of the
// test program, temporary folders and the log file.
#pragma once

#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/RzASyncLoad.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Core/RzLastError.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "System/RzSystem.h"
#include "System/RzWindow.h"

namespace rzwin {

inline int CountProcessThreads() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int count = 0;
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self) ++count;
  ::CloseHandle(snapshot);
  return count;
}

// Open kernel handles of this process (the system's handle list: Wine's
// GetProcessHandleCount answers 0).
inline int CountProcessHandles() {
  struct Entry {
    ULONG pid;
    UCHAR type;
    UCHAR flags;
    USHORT value;
    void* object;
    ULONG access;
  };
  struct List {
    ULONG count;
    Entry entries[1];
  };
  using Query = LONG(NTAPI*)(int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  std::string buffer(1 << 20, '\0');
  LONG status;
  while ((status = query(16 /* SystemHandleInformation */, &buffer[0], (ULONG)buffer.size(), nullptr)) ==
         (LONG)0xC0000004 /* STATUS_INFO_LENGTH_MISMATCH */)
    buffer.resize(buffer.size() * 2);
  if (status != 0) return -1;
  const List* list = reinterpret_cast<const List*>(buffer.data());
  int count = 0;
  for (ULONG i = 0; i < list->count; ++i)
    if (list->entries[i].pid == ::GetCurrentProcessId()) ++count;
  return count;
}

// GDI objects of this process, from the GDI handle table the process
// environment block points to (Wine's GetGuiResources answers 0). Entries of
// 24 bytes: the owner's process id in the 16 bits at 8 (0 where the table is
// the process's own), the type in the byte at 14.
inline int CountGdiObjects() {
  using Query = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic = {};
  if (query(::GetCurrentProcess(), 0 /* ProcessBasicInformation */, &basic, sizeof basic, nullptr) != 0) return -1;
  const uint8_t* peb = reinterpret_cast<const uint8_t*>(basic.PebBaseAddress);
  const uint8_t* table = *reinterpret_cast<const uint8_t* const*>(peb + 0xF8);
  if (!table) return -1;
  const uint16_t self = (uint16_t)::GetCurrentProcessId();
  int count = 0;
  for (int i = 0; i < 0x10000; ++i) {
    const uint8_t* entry = table + 24 * i;
    const uint16_t owner = *reinterpret_cast<const uint16_t*>(entry + 8);
    if (entry[14] != 0 && (owner == 0 || owner == self)) ++count;
  }
  return count;
}

// Wine keeps a process-wide cache of window DCs (each a DC with its bitmap
// and region in the GDI table). An entry is reused once its window is gone,
// and a new one is made only while every cached DC is in use at once, so how
// far the cache grows depends on thread timing: on a loaded machine the
// platform's own threads (device presentation, input helpers) hold more DCs
// at the same moment and a start/stop cycle may add an entry for good. Taking
// this many DCs at once beforehand leaves enough free entries that a GDI
// count before and after engine cycles compares the engine's objects only.
inline void ReserveWindowDcCache(int count = 16) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  if (!window) return;
  std::vector<HDC> dcs;
  for (int i = 0; i < count; ++i) dcs.push_back(::GetDCEx(window, nullptr, DCX_CACHE));
  for (HDC dc : dcs) ::ReleaseDC(window, dc);
  ::DestroyWindow(window);
}

// Windows of this process, top-level and child.
inline int CountProcessWindows() {
  struct Counter {
    static BOOL CALLBACK Child(HWND, LPARAM count) {
      ++*reinterpret_cast<int*>(count);
      return TRUE;
    }
    static BOOL CALLBACK TopLevel(HWND window, LPARAM count) {
      DWORD pid = 0;
      ::GetWindowThreadProcessId(window, &pid);
      if (pid == ::GetCurrentProcessId()) {
        ++*reinterpret_cast<int*>(count);
        ::EnumChildWindows(window, Child, count);
      }
      return TRUE;
    }
  };
  int count = 0;
  ::EnumWindows(Counter::TopLevel, reinterpret_cast<LPARAM>(&count));
  return count;
}

// What a process holds that an engine start and stop must give back.
struct ProcessResources {
  int threads;
  int handles;
  int gdiObjects;
  int windows;
  uint32_t heapBlocks;

  static ProcessResources Now() {
    ProcessResources r;
    r.threads = CountProcessThreads();
    r.handles = CountProcessHandles();
    r.gdiObjects = CountGdiObjects();
    r.windows = CountProcessWindows();
    r.heapBlocks = ReRaz::GetAllocCount();
    return r;
  }
  bool operator==(const ProcessResources& o) const {
    return threads == o.threads && handles == o.handles && gdiObjects == o.gdiObjects && windows == o.windows &&
           heapBlocks == o.heapBlocks;
  }
  // The counts once the system's own threads that end asynchronously (device
  // and input helpers of the platform) have ended: up to two seconds for them
  // to reach the expected counts.
  static ProcessResources Settled(const ProcessResources& expected) {
    ProcessResources r = Now();
    for (int i = 0; i < 40 && !(r == expected); ++i) {
      ::Sleep(50);
      r = Now();
    }
    return r;
  }
};

inline bool IsClassRegistered(const wchar_t* className) {
  WNDCLASSEXW info;
  info.cbSize = sizeof info;
  return ::GetClassInfoExW(::GetModuleHandleW(nullptr), className, &info) != FALSE;
}

inline std::wstring ProgramPath() {
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

inline std::wstring ProgramFolder() {
  std::wstring path = ProgramPath();
  return path.substr(0, path.find_last_of(L"\\/"));
}

inline std::wstring CurrentFolder() {
  wchar_t path[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, path);
  return path;
}

// A new empty folder under the temporary folder.
inline std::wstring MakeTempFolder(const wchar_t* stem) {
  wchar_t base[MAX_PATH];
  ::GetTempPathW(MAX_PATH, base);
  for (int i = 0;; ++i) {
    std::wstring path = std::wstring(base) + stem + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(i);
    if (::CreateDirectoryW(path.c_str(), nullptr)) return path;
  }
}

// A whole file as bytes (empty when it cannot be read).
inline std::string ReadFileBytes(const std::wstring& path) {
  std::string data;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return data;
  char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) data.append(buffer, read);
  ::CloseHandle(file);
  return data;
}

struct ChildResult {
  bool started;
  bool finished;
  DWORD exitCode;
};

// A job that ends its process when its last handle closes, also when the
// holder is killed. Processes its member starts (Wine's desktop and services,
// started by the first program that needs them) stay out of it.
inline HANDLE MakeChildJob() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  ZeroMemory(&limits, sizeof limits);
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Runs program with arguments in folder (null: this one), with an extra
// environment variable, waiting at most timeoutMs. The child ends with this
// process: CTest kills a test at its time limit, and Wine has handed the
// Unix process of the child to init, out of reach of that kill; left running,
// its window covered the shared display for the window tests after it, and
// a second run of this test found it as a second instance.
inline ChildResult RunProcess(const std::wstring& program, const std::wstring& arguments, const wchar_t* folder,
                              const wchar_t* envName, const wchar_t* envValue, DWORD timeoutMs) {
  ChildResult result = {false, false, 0};
  HANDLE job = MakeChildJob();
  if (!job) return result;
  if (envName) ::SetEnvironmentVariableW(envName, envValue);
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  // Suspended until it is in the job: nothing it starts runs outside first.
  BOOL started = ::CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                  folder, &startup, &info);
  if (envName) ::SetEnvironmentVariableW(envName, nullptr);
  if (started && !::AssignProcessToJobObject(job, info.hProcess)) {
    ::TerminateProcess(info.hProcess, 99);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    started = FALSE;
  }
  if (!started) {
    ::CloseHandle(job);
    return result;
  }
  result.started = true;
  ::ResumeThread(info.hThread);
  result.finished = ::WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0;
  if (!result.finished) ::TerminateProcess(info.hProcess, 99);
  ::GetExitCodeProcess(info.hProcess, &result.exitCode);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  ::CloseHandle(job);
  return result;
}

// A temporary folder that is removed again, with the log file an engine run
// left in it.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const wchar_t* stem) : path_(MakeTempFolder(stem)) {}
  ~ScopedTempFolder() {
    ::DeleteFileW((path_ + L"\\Log.txt").c_str());
    ::RemoveDirectoryW(path_.c_str());
  }
  const std::wstring& path() const { return path_; }
  std::string ReadLog() const { return ReadFileBytes(path_ + L"\\Log.txt"); }

 private:
  std::wstring path_;
};

// This test program again, running one test (by its full name) in a folder
// of its own, with the environment variable RZ_CHILD set to role. A child
// starts a Wine process, a window and often a device: on a loaded 2-core
// machine that alone has taken over a minute, so the wait is 150 s (still
// inside the 300 s a test may run).
inline ChildResult RunChildTest(const char* testName, const wchar_t* role, DWORD timeoutMs = 150000) {
  std::wstring filter = L"--gtest_filter=";
  for (const char* c = testName; *c; ++c) filter += (wchar_t)*c;
  ScopedTempFolder folder(L"rzchild");
  return RunProcess(ProgramPath(), filter, folder.path().c_str(), L"RZ_CHILD", role, timeoutMs);
}

// The role this process was started with by RunChildTest, or empty.
inline std::string ChildRole() {
  const char* role = std::getenv("RZ_CHILD");
  return role ? role : "";
}

// The engine's log file of this process (UTF-8).
inline std::string ReadEngineLog() {
  wchar_t path[1024];
  if (ReRaz::BuildLogFolderPath(path, sizeof path) != 0) return "";
  return ReadFileBytes(path);
}

// Each text must occur after the previous one; returns the first that does
// not, or null.
template <class Texts>
const char* FindOutOfOrder(const std::string& log, const Texts& texts) {
  size_t at = 0;
  for (const char* text : texts) {
    const size_t found = log.find(text, at);
    if (found == std::string::npos) return text;
    at = found + 1;
  }
  return nullptr;
}
inline const char* FindOutOfOrder(const std::string& log, std::initializer_list<const char*> texts) {
  return FindOutOfOrder<std::initializer_list<const char*>>(log, texts);
}

// The lines of the leak report between its heading and its totals.
inline std::string LeakReportBody(const std::string& log) {
  const size_t heading = log.rfind("Alloc memory dump");
  if (heading == std::string::npos) return "<no leak report>";
  const size_t bodyStart = log.find('\n', heading);
  const size_t totals = log.find("Total size:", heading);
  if (bodyStart == std::string::npos || totals == std::string::npos) return "<no totals>";
  // The totals line begins with its time stamp after the last line feed.
  const size_t totalsLine = log.rfind('\n', totals);
  return totalsLine > bodyStart ? log.substr(bodyStart + 1, totalsLine - bodyStart - 1) : "";
}

// The hardware renderer the environment asks for: Direct3D 9 when Direct3D
// 11 is switched off (WINEDLLOVERRIDES=d3d11=), else Direct3D 11.
inline int ExpectedHardwareBackEnd() {
  const char* overrides = std::getenv("WINEDLLOVERRIDES");
  return overrides && std::strstr(overrides, "d3d11=") ? ReRaz::kGraphicsBackEndD3D9 : ReRaz::kGraphicsBackEndD3D11;
}

// Engine settings every test start uses: a class name of its own (no other
// test's window counts as a second instance), a window, and running while
// inactive (windows of tests running beside it take the activation).
inline void PrepareEngineSettings(const char* className) {
  ReRaz::SetWindowClassName(className);
  ReRaz::ChangeWindowMode(1);
  ReRaz::SetRunWhileInactive(1);
}

// What the game does once the engine has started in a window without a
// caption: it shows the window restored with the framed style of its own.
inline void FrameWindowAsTheGame(HWND window) {
  ::ShowWindow(window, SW_RESTORE);
  ::SetWindowLongPtrW(window, GWL_EXSTYLE, 0);
  ::SetWindowLongPtrW(window, GWL_STYLE, (LONG_PTR)(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  ::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// The engine started for one test without a log file, stopped at its end.
struct EngineSession {
  explicit EngineSession(const char* className) {
    ReRaz::SetLogFileOutput(0);
    PrepareEngineSettings(className);
    started = ReRaz::StartEngine() == 0;
    // The log file is off: say why a start failed, or a failure under load
    // leaves nothing to go on.
    if (!started) {
      wchar_t text[512];
      const int32_t code = ReRaz::GetLastErrorInfo(text, sizeof text);
      char narrow[1024];
      WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
      std::printf("engine start failed: error 0x%x: %s\n", (unsigned)code, narrow);
    }
  }
  ~EngineSession() {
    ReRaz::SetASyncLoadEnabled(0);
    ReRaz::StopEngine();
    ReRaz::SetLogFileOutput(1);
  }
  bool started = false;
};

// Runs the whole test program in a temporary folder of its own, where the
// engine writes its log: test programs running beside it write theirs elsewhere.
class TempWorkingFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    original_ = CurrentFolder();
    folder_ = new ScopedTempFolder(L"rzwindow");
    ::SetCurrentDirectoryW(folder_->path().c_str());
  }
  void TearDown() override {
    ::SetCurrentDirectoryW(original_.c_str());
    delete folder_;
  }

 private:
  std::wstring original_;
  ScopedTempFolder* folder_ = nullptr;
};

// The engine with its window, started once for the whole test program in a
// temporary working folder.
// The engine window's client area as the X display shows it (GDI BitBlt of the
// desktop, which Wine answers from the X server): width x height pixels
// 0x00RRGGBB, row by row; empty when it cannot be read.
inline std::vector<uint32_t> CaptureClientArea(int width, int height) {
  std::vector<uint32_t> out;
  HWND window = static_cast<HWND>(ReRaz::GetEngineWindow());
  POINT origin{0, 0};
  if (!window || !::ClientToScreen(window, &origin)) return out;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  const BOOL copied = ::BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
  ::GdiFlush();
  if (copied && bits) {
    const uint32_t* p = static_cast<const uint32_t*>(bits);
    out.resize((size_t)width * height);
    for (size_t i = 0; i < out.size(); ++i) out[i] = p[i] & 0xFFFFFF;
  }
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return out;
}

class EngineEnvironment : public ::testing::Environment {
 public:
  explicit EngineEnvironment(const char* className) : className_(className) {}
  void SetUp() override {
    folder_.SetUp();
    PrepareEngineSettings(className_);
    started_ = ReRaz::StartEngine() == 0;
  }
  void TearDown() override {
    if (ReRaz::IsEngineInitialized()) ReRaz::StopEngine();
    folder_.TearDown();
  }
  bool started() const { return started_; }

 private:
  const char* className_;
  TempWorkingFolder folder_;
  bool started_ = false;
};

// Draws the graph alpha-blended at (0, 0) onto an 8 x 4 render-target graph
// cleared to black and reads the 32 pixels back (0x00RRGGBB); empty when the
// target cannot be drawn to.
inline std::vector<uint32_t> DrawnOnTarget(int32_t graph, int32_t target) {
  std::vector<uint32_t> pixels;
  if (ReRaz::SetDrawTarget(target) != 0) return pixels;
  ReRaz::ClearDrawTarget(nullptr);
  ReRaz::SetBlendModeParam(1, 255);
  ReRaz::DrawGraphAtPoint(0, 0, graph, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) pixels.push_back(ReRaz::GetDrawScreenPixel(x, y) & 0xFFFFFF);
  ReRaz::SetBlendModeParam(0, 255);
  ReRaz::SetDrawTarget(ReRaz::kScreenBack);
  return pixels;
}

}  // namespace rzwin
