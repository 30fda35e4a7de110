// The main function of every test executable (cmake/Testing.cmake). An area's
// test sources share one executable; CTest runs it once per source with
// --rz_source=<file name>, so each source's tests get a process of their own as
// if they were an executable of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string BaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

// A filter naming every test defined in `source`, or "" when there is none.
std::string FilterForSource(const std::string& source) {
  std::string filter;
  const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < all.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *all.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(j);
      if (BaseName(test.file()) != source) continue;
      if (!filter.empty()) filter += ':';
      filter += std::string(test.test_suite_name()) + "." + test.name();
    }
  }
  return filter;
}

#ifdef _WIN32
// Under Wine an unhandled fault ends the process silently (no debugger is
// set), and a piped stdout is fully buffered, so such a test left no output
// at all. Say what faulted and where, as an offset a disassembly can find.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& r = *info->ExceptionRecord;
  HMODULE module = nullptr;
  char name[MAX_PATH] = "?";
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(r.ExceptionAddress), &module))
    GetModuleFileNameA(module, name, sizeof name);
  std::fprintf(stderr, "unhandled exception 0x%08lx at %p (%s+0x%llx), thread %lu\n", r.ExceptionCode,
               r.ExceptionAddress, BaseName(name).c_str(),
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(r.ExceptionAddress) -
                                               reinterpret_cast<uintptr_t>(module)),
               GetCurrentThreadId());
  std::fflush(stderr);
  return EXCEPTION_CONTINUE_SEARCH;
}

// The launcher's mark (scripts/wine/run --exit-mark): the exit code, written
// as the program's last act, so that Wine killing the finished process during
// its exit does not turn a passed run into a crash. Taken out of the
// environment at the start: a child a test runs must not write it.
std::string TakeExitMark() {
  const char* mark = std::getenv("RZ_EXIT_MARK");
  std::string path = mark ? mark : "";
  SetEnvironmentVariableA("RZ_EXIT_MARK", nullptr);
  return path;
}

// The process id beside the mark ("<mark>.pid", hex as Wine's debugger lists
// it): the launcher takes the thread stacks of a run that hangs from it.
void WriteProcessIdBesideMark(const std::string& mark) {
  if (mark.empty()) return;
  if (FILE* file = std::fopen((mark + ".pid").c_str(), "w")) {
    std::fprintf(file, "%08lx\n", GetCurrentProcessId());
    std::fclose(file);
  }
}

void WriteExitMark(const std::string& mark, int code) {
  if (mark.empty()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  if (FILE* file = std::fopen(mark.c_str(), "w")) {
    std::fprintf(file, "%d\n", code);
    std::fclose(file);
  }
}

// At a run's first failure, the session's top-level windows and the program
// of each: a test the engine refused to start in as a second instance (it
// found a window of its own class) names the process that held that window.
BOOL CALLBACK PrintTopLevelWindow(HWND window, LPARAM) {
  char className[256] = "", title[128] = "", image[MAX_PATH] = "?";
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, title, sizeof title);
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(window, &pid);
  if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    DWORD size = sizeof image;
    if (!QueryFullProcessImageNameA(process, 0, image, &size)) std::strcpy(image, "?");
    CloseHandle(process);
  }
  std::fprintf(stderr, "  window %p class \"%s\" title \"%s\" process %lu%s thread %lu %s\n", (void*)window,
               className, title, pid, pid == GetCurrentProcessId() ? " (this one)" : "", tid,
               BaseName(image).c_str());
  return TRUE;
}

class WindowsAtFirstFailure : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed() || printed_) return;
    printed_ = true;
    std::fprintf(stderr, "top-level windows at the first failure (process %lu):\n", GetCurrentProcessId());
    EnumWindows(PrintTopLevelWindow, 0);
    std::fflush(stderr);
  }
  bool printed_ = false;
};
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Output up to a fault is kept; stdout to a pipe is otherwise fully buffered.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  SetUnhandledExceptionFilter(ReportFault);
  const std::string exitMark = TakeExitMark();
  WriteProcessIdBesideMark(exitMark);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  std::string source;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rz_source=", 12) == 0) source = argv[i] + 12;
  }
  // An explicit --gtest_filter (a child process started by a test) wins.
  if (!source.empty() && ::testing::GTEST_FLAG(filter) == "*") {
    const std::string filter = FilterForSource(source);
    if (filter.empty()) {
      std::fprintf(stderr, "no test is defined in %s\n", source.c_str());
      return 1;
    }
    ::testing::GTEST_FLAG(filter) = filter;
  }
#ifdef _WIN32
  ::testing::UnitTest::GetInstance()->listeners().Append(new WindowsAtFirstFailure);
#endif
  const int result = RUN_ALL_TESTS();
#ifdef _WIN32
  WriteExitMark(exitMark, result);
#endif
  return result;
}
