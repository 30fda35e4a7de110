// The log: line building, the file (byte-order mark, prefixes, indent,
// continuation), the last error with the file off, logging from several
// threads and under the allocator's lock, and (Windows) the echo on standard
// error.
//
// The log folder is fixed at the first entry of a run, so the fixture moves
// the working folder to a fresh one before anything is logged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "Core/RzLastError.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Graphics/RzOnScreenLog.h"
#include "Core/RzPlatform.h"
#include "Core/RzString.h"
#include "RzTestSupport.h"
#include "Core/RzThread.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

using namespace ReRaz;

namespace {

// ECMAScript regular expressions on every platform.
::testing::AssertionResult Matches(const std::string& line, const char* pattern) {
  // regex_match must cover the whole string, so a pattern has to spell out the closing CR LF as
  // well.
  if (std::regex_match(line, std::regex(pattern))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << line << "\" does not match " << pattern;
}

// Copies unit by unit without decoding, so engine strings compare with u"" literals even where
// WChar is another type than char16_t.
std::u16string U16(const WChar* text) {
  std::u16string out;
  for (; *text; ++text) out += (char16_t)*text;
  return out;
}

std::basic_string<WChar> W(const char16_t* text) {
  std::basic_string<WChar> out;
  for (; *text; ++text) out += (WChar)*text;
  return out;
}

std::string Built(const char16_t* text, uint32_t indent, int midLine, int32_t elapsed, int* endsMidLine) {
  const std::basic_string<WChar> wide = W(text);
  // Room for the worst case: each character a line feed that grows to CR LF, the TABs, and 16
  // units for the prefix and terminator. The longest 32-bit number takes 11 units, the colon and
  // the terminator one each.
  std::vector<WChar> out(indent + 16 + 2 * wide.size());
  const size_t n = BuildLogLine(out.data(), out.size(), wide.c_str(), indent, midLine, elapsed, endsMidLine);
  std::string narrow;
  // Units from 0x80 up become '?', so the expected lines can be plain narrow strings.
  for (size_t i = 0; i < n; ++i) narrow += out[i] < 0x80 ? (char)out[i] : '?';
  // The returned length leaves out the terminator, which must stand right behind the text.
  EXPECT_EQ(0, out[n]);
  return narrow;
}

// The folder the log writes into for this run: a new one with a non-ASCII name.
std::string g_LogFile;
#ifdef _WIN32
std::wstring g_LogFolder;
#else
std::string g_LogFolder;
#endif

void MoveToFreshFolder() {
#ifdef _WIN32
  wchar_t temp[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, temp);
  // The process id keeps test processes that run at the same time out of each other's folder.
  std::wstring folder = std::wstring(temp) + L"rz_log_日本_" + std::to_wstring(::GetCurrentProcessId());
  ::CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
  g_LogFolder = folder;
  char utf8[MAX_PATH * 3];
  ::WideCharToMultiByte(CP_UTF8, 0, (folder + L"\\Log.txt").c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
  g_LogFile = utf8;
#else
  char folder[] = "/tmp/rz_log_日本_XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(folder));
  ASSERT_EQ(0, ::chdir(folder));
  g_LogFolder = folder;
  g_LogFile = std::string(folder) + "/Log.txt";
#endif
}

void RemoveFolder() {
  // The order matters: the log is closed and the working folder moved away first, since Windows
  // does not remove a folder that is some process's current one, and the folder must be empty
  // before it can go.
  CloseLog();
#ifdef _WIN32
  wchar_t temp[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, temp);
  ::SetCurrentDirectoryW(temp);
  ::DeleteFileW((g_LogFolder + L"\\Log.txt").c_str());
  ::RemoveDirectoryW(g_LogFolder.c_str());
#else
  if (::chdir("/tmp") == 0) {
    std::remove((g_LogFolder + "/Log.txt").c_str());
    ::rmdir(g_LogFolder.c_str());
  }
#endif
}

std::string ReadLog() {
#ifdef _WIN32
  wchar_t wide[MAX_PATH * 2];
  ::MultiByteToWideChar(CP_UTF8, 0, g_LogFile.c_str(), -1, wide, MAX_PATH * 2);
  std::string data;
  // Sharing for writing lets the file be read while the log still has it open; without it the open
  // would fail against the existing writer.
  HANDLE file = ::CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) data.append(buffer, read);
  ::CloseHandle(file);
  return data;
#else
  // Opened once only to see whether the file exists, so that a missing one gives "<missing>" here
  // too.
  if (FILE* f = std::fopen(g_LogFile.c_str(), "rb")) {
    std::fclose(f);
    const std::vector<uint8_t> bytes = rztest::ReadWholeFile(g_LogFile);
    return std::string(bytes.begin(), bytes.end());
  }
  return "<missing>";
#endif
}

// The lines after the byte-order mark, each still with its CR LF.
std::vector<std::string> LogLines(const std::string& data) {
  std::vector<std::string> lines;
  // Skips the three bytes of the mark, EF BB BF. A file with nothing else gives an empty list.
  size_t at = 3;
  while (at < data.size()) {
    // Splits at CR LF only, so a lone line feed stays inside its line.
    const size_t end = data.find("\r\n", at);
    if (end == std::string::npos) {
      // A tail without CR LF becomes the last entry, so an unfinished line is not lost from the
      // count.
      lines.push_back(data.substr(at));
      break;
    }
    lines.push_back(data.substr(at, end + 2 - at));
    at = end + 2;
  }
  return lines;
}

// Opening starts the file from empty, so each test of the fixture sees only its own lines.
void RestartLog() {
  CloseLog();
  SetLogFileOutput(1);
  ASSERT_EQ(0, OpenLogFile());
}

// The folder lasts for the whole suite, because the log keeps the first one it used, while the
// file is reopened for each test. TearDown turns the file output back on for the test that
// switches it off.
class LogFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { MoveToFreshFolder(); }
  static void TearDownTestSuite() { RemoveFolder(); }
  void SetUp() override { RestartLog(); }
  void TearDown() override { SetLogFileOutput(1); }
};

}  // namespace

// The prefix and TABs come once per text, not once per line: "a\nb\n" at indent 2 has them before
// a only. Line feeds become CR LF until the text brings a CR LF of its own; after that the rest is
// copied unchanged, so in "a\nb\r\nc\n" only the first is converted.
TEST(LogLine, PrefixIndentAndLineFeeds) {
  struct Case {
    const char16_t* text;
    uint32_t indent;
    int midLine;
    const char* built;
    int endsMidLine;
  } const cases[] = {
      {u"plain\n", 0, 0, "42:plain\r\n", 0},
      {u"a\nb\n", 2, 0, "42:\t\ta\r\nb\r\n", 0},
      {u"\nx", 1, 0, "42:\t\r\nx", 1},                // a line feed at the very start
      {u"a\r\nb\nc\n", 0, 0, "42:a\r\nb\nc\n", 0},   // from a CR LF on the text stands as it is
      {u"a\nb\r\nc\n", 0, 0, "42:a\r\nb\r\nc\n", 0},
      {u"no end", 3, 0, "42:\t\t\tno end", 1},
      {u"rest\n", 3, 1, "rest\r\n", 0},              // continues a line: no prefix, no TABs
      {u"\xE3\x81\x82\n", 0, 0, "42:???\r\n", 0},
  };
  for (const Case& c : cases) {
    // Starts at -1, which is neither expected value, so a flag that was never written shows up.
    int endsMidLine = -1;
    EXPECT_EQ(c.built, Built(c.text, c.indent, c.midLine, 42, &endsMidLine));
    EXPECT_EQ(c.endsMidLine, endsMidLine);
  }
  int ignored;
  EXPECT_EQ("-5:x\r\n", Built(u"x\n", 0, 0, -5, &ignored));
}

TEST(LogLine, NeverWritesPastItsRoom) {
  WChar out[8];
  // Fills the buffer with a marker so that a write beyond the room of 6 shows at out[6].
  for (WChar& c : out) c = 0x7777;
  // The time alone has six digits, so the room ends inside the prefix: 5 units are kept and the
  // sixth holds the terminator. The mid-line flag may be null.
  const size_t n = BuildLogLine(out, 6, RZ_W("\n\n\n\n\n\n"), 4, 0, 123456, nullptr);
  EXPECT_EQ(5u, n);
  EXPECT_EQ(0, out[5]);
  EXPECT_EQ(0x7777, out[6]);
}

TEST_F(LogFile, StartsWithTheMarkAndWritesPrefixedIndentedCrLfLines) {
  EXPECT_EQ(0, AddLogUtf16(u"first\n"));
  // Two steps in and one out leave indent 1, hence the single TAB in the lines that follow.
  IncLogIndent();
  IncLogIndent();
  DecLogIndent();
  // Has no line feed of its own, yet the file shows a finished line: the format call ends the line
  // itself.
  EXPECT_EQ(0, AddLogFormatUtf16(u"value %d", 7));
  AddLogRaw(RZ_W("a\nb\n"));
  // Without a line feed the line stays open, and the next call continues it with no second prefix,
  // although it takes its text in another encoding.
  EXPECT_EQ(0, AddLogShiftJis("partial "));
  EXPECT_EQ(0, AddLogNarrow("end\n"));
  DecLogIndent();
  DecLogIndent();  // stays at 0
  EXPECT_EQ(0, AddLogUtf16(u"日本語\n"));

  const std::string data = ReadLog();
  ASSERT_GE(data.size(), 3u);
  EXPECT_EQ("\xEF\xBB\xBF", data.substr(0, 3));
  const std::vector<std::string> lines = LogLines(data);
  // Five entries start with a prefix, and "a\nb\n" adds an unprefixed second line, which makes
  // six.
  ASSERT_EQ(6u, lines.size()) << data;
  EXPECT_TRUE(Matches(lines[0], "[0-9]+:first\r\n"));
  EXPECT_TRUE(Matches(lines[1], "[0-9]+:\tvalue 7\r\n"));
  EXPECT_TRUE(Matches(lines[2], "[0-9]+:\ta\r\n"));
  EXPECT_EQ("b\r\n", lines[3]);
  EXPECT_TRUE(Matches(lines[4], "[0-9]+:\tpartial end\r\n"));
  EXPECT_TRUE(Matches(lines[5], "[0-9]+:\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n"));
}

TEST_F(LogFile, IsRewrittenFromEmptyAtEveryOpen) {
  AddLogUtf16(u"before\n");
  RestartLog();
  EXPECT_EQ("\xEF\xBB\xBF", ReadLog());
  AddLogUtf16(u"after\n");
  const std::vector<std::string> lines = LogLines(ReadLog());
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(Matches(lines[0], "[0-9]+:after\r\n"));
}

TEST_F(LogFile, PathIsTheFolderAndTheFileName) {
  WChar path[1600];
  ASSERT_EQ(0, BuildLogFolderPath(path, sizeof path));
  const std::u16string text = U16(path);
  // The last 8 characters are the separator and the file name; the built path has a backslash on
  // every platform.
  EXPECT_EQ(u"\\Log.txt", text.substr(text.size() - 8));
  WChar small[4];
  // The size is given in bytes, and four characters cannot hold the path, so the call fails with
  // -1.
  EXPECT_EQ(-1, BuildLogFolderPath(small, sizeof small));
}

TEST_F(LogFile, WithTheFileOffAnErrorStillBecomesTheLastError) {
  SetLogFileOutput(0);
  CloseLog();
  // Taken after the log is closed, so any later difference must come from the calls below.
  const std::string before = ReadLog();
  // Returns -1 although the error was recorded, so a caller can pass the result straight on as its
  // own failure; an ordinary entry gives 0.
  EXPECT_EQ(-1, AddErrorLogUtf16(5, u"ファイルが開けません\n"));
  EXPECT_EQ(0, AddLogUtf16(u"ordinary\n"));
  EXPECT_EQ(before, ReadLog()) << "nothing written";
  WChar text[64];
  EXPECT_EQ(5, GetLastErrorInfo(text, sizeof text));
  EXPECT_EQ(u"ファイルが開けません\n", U16(text));

  // Here %s takes UTF-16 text, and the stored message gains the line feed that the format lacks.
  EXPECT_EQ(-1, AddErrorLogFormatUtf16(0x1010001, u"%s %d", u"失敗", 3));
  EXPECT_EQ(0x1010001, GetLastErrorInfo(text, sizeof text));
  EXPECT_EQ(u"失敗 3\n", U16(text));
  // A zero code is no error and leaves the last one alone.
  EXPECT_EQ(0, AddErrorLogUtf16(0, u"fine\n"));
  EXPECT_EQ(0x1010001, GetLastErrorCode());
}

TEST(LastError, IsTruncatedToItsRoomAndTerminated) {
  std::basic_string<WChar> longText(6000, (WChar)'e');
  EXPECT_EQ(0, SetLastErrorInfo(9, longText.c_str()));
  // Holds all 6000 characters and a terminator, so a shorter result can only come from the limit
  // on the stored text, not from this buffer.
  std::vector<WChar> out(6001, 0x7777);
  EXPECT_EQ(9, GetLastErrorInfo(out.data(), out.size() * sizeof(WChar)));
  EXPECT_EQ(kLastErrorTextBytes / sizeof(WChar) - 1, U16(out.data()).size());
  // A null text still sets the code and leaves an empty message, not the previous one.
  EXPECT_EQ(0, SetLastErrorInfo(10, nullptr));
  EXPECT_EQ(10, GetLastErrorInfo(out.data(), out.size() * sizeof(WChar)));
  EXPECT_EQ(0, out[0]);
}

namespace {
struct Writer {
  int id;
  EngineThread thread{};
};

void WriteLines(EngineThread*, void* parameter) {
  const int id = static_cast<Writer*>(parameter)->id;
  // One thread's lines are numbered upwards, which lets the test check their order as well as
  // their wholeness.
  for (int i = 0; i < 200; ++i) AddLogFormatUtf16(u"thread %d line %d", id, i);
}

void DumpRepeatedly(EngineThread*, void*) {
  for (int i = 0; i < 50; ++i) DumpLiveAllocations();
}

void WriteLongLines(EngineThread*, void*) {
  // Longer than the stack line: the line buffer comes from the heap.
  const std::basic_string<WChar> text = std::basic_string<WChar>(1100, (WChar)'L') + (WChar)'\n';
  for (int i = 0; i < 20; ++i) AddLogRaw(text.c_str());
}
}  // namespace

TEST_F(LogFile, LinesFromSeveralThreadsStayWhole) {
  Writer writers[4];
  for (int i = 0; i < 4; ++i) {
    writers[i].id = i;
    ASSERT_EQ(0, StartEngineThread(&writers[i].thread, WriteLines, &writers[i]));
  }
  // Woken only after all four exist, so that their writing overlaps as much as possible.
  for (Writer& w : writers) WakeEngineThread(&w.thread);
  for (Writer& w : writers) {
    WaitEngineThreadEnd(&w.thread);
    CloseEngineThread(&w.thread);
  }
  const std::vector<std::string> lines = LogLines(ReadLog());
  // Four threads with 200 lines each; a lost line or a torn one changes the count or fails the
  // pattern.
  ASSERT_EQ(800u, lines.size());
  int next[4] = {0, 0, 0, 0};
  const std::regex shape("[0-9]+:thread ([0-3]) line ([0-9]+)\r\n");
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int id = std::stoi(m[1]);
    // Threads may interleave freely, but each one's lines must appear in the order written, so a
    // separate counter runs for each id.
    EXPECT_EQ(next[id]++, std::stoi(m[2]));
  }
}

TEST_F(LogFile, LoggingUnderTheAllocatorLockDoesNotDeadlock) {
  // The leak report logs while it holds the allocator's lock; a long line
  // takes its buffer from the allocator. Neither may wait on the other.
  void* live = RZ_ALLOC(16);
  EngineThread dumper{}, writer{};
  ASSERT_EQ(0, StartEngineThread(&dumper, DumpRepeatedly, nullptr));
  ASSERT_EQ(0, StartEngineThread(&writer, WriteLongLines, nullptr));
  WakeEngineThread(&dumper);
  WakeEngineThread(&writer);
  // A deadlock would show as a wait that does not end here, not as a failed check.
  WaitEngineThreadEnd(&dumper);
  WaitEngineThreadEnd(&writer);
  CloseEngineThread(&dumper);
  CloseEngineThread(&writer);
  // Freed only after the dumper has ended, so every dump has at least this block to report.
  RZ_FREE(live);
  const std::string data = ReadLog();
  // Searches for the text and not for whole lines, because the dumps write their own entries in
  // between.
  EXPECT_NE(std::string::npos, data.find(std::string(1100, 'L') + "\r\n"));
}

TEST(OnScreenLog, NeedsADisplayAndIsNeverDrawn) {
  // Initialising fails, yet the calls after it still return 0, so they can be made without
  // checking for a display.
  EXPECT_EQ(-1, InitOnScreenLog());
  EXPECT_EQ(0, GetOnScreenLogDrawFlag());
  EXPECT_EQ(0, CreateOnScreenLogFont());
  EXPECT_EQ(0, DrawOnScreenLog());
  EXPECT_EQ(0, TermOnScreenLog());
}

#ifdef _WIN32
// The echo on standard error reaches a pipe line by line, so a process that
// hangs or is killed (a test at its time limit) still shows what it logged.
TEST(LogEcho, EveryLineReachesAPipeBeforeTheProcessIsKilled) {
  // The test starts its own program again with this variable set, and the child takes this branch.
  // It ends by TerminateProcess, which flushes no stdio buffers, so text that was only buffered
  // would never reach the pipe.
  if (std::getenv("RZ_LOG_ECHO_CHILD")) {
    Platform::WriteDebugText(W(u"first line\n").c_str());
    Platform::WriteDebugText(W(u"second line\n").c_str());
    ::TerminateProcess(::GetCurrentProcess(), 7);
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  // Both ends are created inheritable; the read end is then taken out, so the child receives only
  // the write end.
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  wchar_t program[MAX_PATH];
  ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring line =
      L"\"" + std::wstring(program) + L"\" --gtest_filter=LogEcho.EveryLineReachesAPipeBeforeTheProcessIsKilled";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Standard output goes into the same pipe, so the test framework's own lines arrive too and the
  // final check looks for a part of the text.
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION child{};
  ::SetEnvironmentVariableW(L"RZ_LOG_ECHO_CHILD", L"1");
  // The child copies the environment when it is created, so the variable can be removed right
  // after. CreateProcessW may write to the command line, which is why it gets a modifiable buffer.
  const BOOL started =
      ::CreateProcessW(program, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
  ::SetEnvironmentVariableW(L"RZ_LOG_ECHO_CHILD", nullptr);
  ::CloseHandle(writeEnd);
  // Checked after the variable and the write end are dealt with, so a failed start leaves neither
  // behind. While the parent held a write end, the read loop below would never see the end of the
  // pipe.
  ASSERT_TRUE(started);
  // Read to the end: the pipe closes when the child is gone.
  std::string output;
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) output.append(buffer, read);
  ::CloseHandle(readEnd);
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(child.hProcess, 60000));
  DWORD exitCode = 0;
  ::GetExitCodeProcess(child.hProcess, &exitCode);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  // 7 is the code given to TerminateProcess, so the child got past both writes and did not end in
  // some other way.
  EXPECT_EQ(7u, exitCode);
  // Standard error is in text mode: each line feed goes out as CR LF.
  EXPECT_THAT(output, ::testing::HasSubstr("first line\r\nsecond line\r\n"));
}
#endif
