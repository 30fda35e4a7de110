// File handles: text in the nine codes with and without byte-order marks,
// the line and byte reads (files of several read-ahead blocks too), queued
// opens, and handles over archives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "Core/RzASyncLoad.h"
#include "Files/RzArchive.h"
#include "Files/RzFileHandle.h"
#include "Core/RzHandle.h"
#include "Core/RzThread.h"

using namespace ReRaz;
using namespace rzfile;

namespace {

class FileHandles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetNarrowCharCode(65001);
    InitializeASyncLoad(GetCurrentEngineThreadId());  // the main thread validates handles
    InitFileAccess();
  }
  TempDir dir{"handles"};
  int32_t Open(const std::string& name, const Bytes& bytes) {
    WriteFile(dir.path / name, bytes);
    return OpenFileHandleNarrow((dir.path / name).u8string().c_str(), 0);
  }
  int32_t Open(const std::string& name, const std::string& text) { return Open(name, Bytes(text.begin(), text.end())); }
  static int HandleCount() { return GetHandleTypeEntry(kFileHandleType)->count; }
};

std::vector<std::string> ReadLines(int32_t handle, int bufferUnits = 256) {
  std::vector<std::string> lines;
  std::vector<char> buffer((size_t)bufferUnits);
  for (int guard = 0; guard < 100000; ++guard) {
    const int n = ReadFileHandleLine(buffer.data(), bufferUnits, handle);
    if (n < 0) break;
    EXPECT_EQ((size_t)n, std::strlen(buffer.data()));
    lines.push_back(buffer.data());
  }
  return lines;
}

std::vector<std::string> SplitLines(const Bytes& text) {
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += (char)c;
    }
  }
  return lines;
}

}  // namespace

// Without a mark the code is detected: the first code in the detection order
// that finds the text flawless. UHC and Big5 text also passes as 936 (or
// 932), whose tables take their byte pairs, so those two files are read with
// their code set, as the game sets UTF-8 on its own files.
TEST_F(FileHandles, TextInEveryCodeWithAndWithoutMark) {
  struct Case { const char* file; const char* text; CharCodeId code; bool set; };
  const Case cases[] = {
      {"932", "ja", 932, false},         {"936", "zh", 936, false},          {"949", "ko", 949, true},
      {"950", "tw", 950, true},          {"1200", "uni", 1200, false},       {"1201", "uni", 1201, false},
      {"32766", "uni", 32766, false},    {"32767", "uni", 32767, false},     {"65001", "uni", 65001, false},
      {"1200_bom", "uni", 1200, false},  {"1201_bom", "uni", 1201, false},   {"32766_bom", "uni", 32766, false},
      {"32767_bom", "uni", 32767, false}, {"65001_bom", "uni", 65001, false},
  };
  for (const Case& c : cases) {
    const std::string base = rztest::SourcePath("tests/file/fixtures/text/");
    std::vector<std::string> expected = SplitLines(rztest::ReadWholeFile(base + c.text + ".expected"));
    ASSERT_EQ(3u, expected.size());
    expected.push_back("");  // after the last CR LF: one empty line, then the end
    const int32_t handle = OpenFileHandleNarrow((base + c.file + ".txt").c_str(), 0);
    ASSERT_NE(0, handle) << c.file;
    if (c.set) {
      ASSERT_EQ(0, SetFileHandleCharCode(handle, c.code));
    }
    EXPECT_EQ(expected, ReadLines(handle)) << c.file;
    const FileHandleRecord* record = reinterpret_cast<FileHandleRecord*>(GetHandleRecord(handle));
    EXPECT_EQ(c.code, record->charCode) << c.file;
    EXPECT_EQ(0, CloseFileHandle(handle));
  }
}

TEST_F(FileHandles, LineEnds) {
  struct Case { const char* text; std::vector<std::string> lines; };
  const Case cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\nb", {"a", "b"}},              // a bare LF ends a line too
      {"a\rb\r\n", {"a\rb", ""}},        // a lone CR stays
      {"x\r", {"x\r"}},                   // a CR at the end stays
      {"\r\n\r\nz", {"", "", "z"}},
      {"p\r\r\nq", {"p\r", "q"}},
  };
  for (const Case& c : cases) {
    const int32_t handle = Open("lines.txt", std::string(c.text));
    ASSERT_NE(0, handle);
    ASSERT_EQ(0, SetFileHandleCharCode(handle, 65001));
    EXPECT_EQ(c.lines, ReadLines(handle)) << c.text;
    CloseFileHandle(handle);
  }
  // A line longer than the buffer comes in pieces; a character that does not
  // fit is read by the next call.
  int32_t handle = Open("long.txt", std::string("abcdefghijklmnopqrst\r\nend"));
  EXPECT_EQ((std::vector<std::string>{"abcdefghijk", "lmnopqrst", "end"}), ReadLines(handle, 12));
  CloseFileHandle(handle);
  handle = Open("wide.txt", std::string("ab\xE6\x97\xA5" "c"));  // a 3-byte character
  ASSERT_EQ(0, SetFileHandleCharCode(handle, 65001));
  // "日c" fills the buffer: the end is met only by the call after it.
  EXPECT_EQ((std::vector<std::string>{"ab", "\xE6\x97\xA5" "c", ""}), ReadLines(handle, 5));
  CloseFileHandle(handle);
  // An empty file: no line at all, and the end at once.
  handle = Open("empty.txt", std::string());
  ASSERT_NE(0, handle);
  EXPECT_EQ(1, IsFileHandleAtEnd(handle));
  char buffer[8];
  EXPECT_EQ(-1, ReadFileHandleLine(buffer, 8, handle));
  CloseFileHandle(handle);
}

TEST_F(FileHandles, BytesSeeksAndEnd) {
  const int32_t handle = Open("bytes.bin", Bytes{0x41, 0xFF, 0x00});
  ASSERT_NE(0, handle);
  EXPECT_EQ(0, IsFileHandleAtEnd(handle));
  EXPECT_EQ(0x41, ReadFileHandleChar(handle));
  EXPECT_EQ(0xFF, ReadFileHandleChar(handle));  // not the end
  EXPECT_EQ(0x00, ReadFileHandleChar(handle));
  EXPECT_EQ(1, IsFileHandleAtEnd(handle));
  EXPECT_EQ(-1, ReadFileHandleChar(handle));
  EXPECT_EQ(-1, ReadFileHandleChar(handle));
  EXPECT_EQ(0, SeekFileHandle(handle, -2, kSeekEnd));
  EXPECT_EQ(1, TellFileHandle(handle));
  EXPECT_EQ(0xFF, ReadFileHandleChar(handle));
  EXPECT_EQ(0, CloseFileHandle(handle));
  EXPECT_EQ(-1, ReadFileHandleChar(handle));  // gone
  EXPECT_EQ(-1, IsFileHandleAtEnd(handle));
  EXPECT_EQ(-1, ReadFileHandleChar(0x12345));
}

// A file of several read-ahead blocks (16 KiB) reads the same as a small
// one: a CR LF split by a block edge still ends its line, a character split
// by one still comes whole, and seeks back into earlier blocks read the
// bytes there.
TEST_F(FileHandles, FilesLongerThanTheReadAheadReadTheSame) {
  std::string text;
  auto lines = [&](size_t upTo) {
    for (int n = 0; text.size() + 120 < upTo; ++n) {
      text += "line " + std::to_string(text.size()) + std::string((size_t)(n * 7 % 90), 'x');
      text += n % 5 == 0 ? "\xE6\x97\xA5\r\n" : "\r\n";
    }
  };
  lines(16384);
  text += std::string(16383 - text.size(), 'c') + "\r\n";  // CR last of the first block, LF first of the next
  lines(32768);
  text += std::string(32766 - text.size(), 'u') + "\xE6\x97\xA5" "z\r\n";  // the character across the edge
  lines(50000);
  text += "last";
  std::vector<std::string> expected;
  for (size_t from = 0;;) {
    const size_t crlf = text.find("\r\n", from);
    expected.push_back(text.substr(from, crlf == std::string::npos ? std::string::npos : crlf - from));
    if (crlf == std::string::npos) break;
    from = crlf + 2;
  }
  int32_t handle = Open("long.txt", text);
  ASSERT_NE(0, handle);
  ASSERT_EQ(0, SetFileHandleCharCode(handle, 65001));
  EXPECT_EQ(expected, ReadLines(handle, 512));
  EXPECT_EQ(1, IsFileHandleAtEnd(handle));
  CloseFileHandle(handle);

  handle = Open("long.txt", text);
  std::string bytes;
  for (int c; (c = ReadFileHandleChar(handle)) >= 0;) bytes += (char)c;
  EXPECT_TRUE(bytes == text) << bytes.size() << " of " << text.size() << " bytes";
  for (const int64_t at : {(int64_t)40000, (int64_t)16380, (int64_t)0, (int64_t)32767}) {
    ASSERT_EQ(0, SeekFileHandle(handle, at, kSeekSet));
    EXPECT_EQ(0, IsFileHandleAtEnd(handle));
    std::string run;
    for (int i = 0; i < 20; ++i) run += (char)ReadFileHandleChar(handle);
    EXPECT_EQ(text.substr((size_t)at, 20), run) << at;
    EXPECT_EQ(at + 20, TellFileHandle(handle));
  }
  CloseFileHandle(handle);
}

TEST_F(FileHandles, MissingFileLeavesNoHandle) {
  const int before = HandleCount();
  EXPECT_EQ(0, OpenFileHandleNarrow((dir.path / "missing.txt").u8string().c_str(), 0));
  EXPECT_EQ(before, HandleCount());
}

TEST_F(FileHandles, ReadsFilesInsideArchives) {
  rzpack::PackNode root;
  root.directory = true;
  rzpack::PackNode text;
  text.name = "t.txt";
  const std::string body = "\xEF\xBB\xBFone\r\ntwo\r\n";
  text.data.assign(body.begin(), body.end());
  root.children.push_back(text);
  Bytes image;
  ASSERT_TRUE(rzpack::BuildArchive(root, rzpack::PackOptions(), &image, nullptr));
  WriteFile(dir.path / "pack.diz", image);
  const int32_t handle = OpenFileHandleNarrow(((dir.path).u8string() + "/pack/t.txt").c_str(), 0);
  ASSERT_NE(0, handle);
  EXPECT_EQ((std::vector<std::string>{"one", "two", ""}), ReadLines(handle));
  CloseFileHandle(handle);
  TermArchiveManager();
  InitArchiveManager();
}

// Opens and seeks queued to the loading threads: the handle comes at once and
// every later call waits for the queued work; a queued open that fails takes
// its handle away.
TEST_F(FileHandles, QueuedOpensAndSeeks) {
  ASSERT_EQ(0, StartASyncLoadThreads(2));
  SetASyncLoadEnabled(1);
  WriteFile(dir.path / "queued.txt", std::string("first\r\nsecond\r\n"));
  const int32_t handle = OpenFileHandleNarrow((dir.path / "queued.txt").u8string().c_str(), 0);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(0, SeekFileHandle(handle, 7, kSeekSet));
  char buffer[32];
  EXPECT_EQ(6, ReadFileHandleLine(buffer, 32, handle));
  EXPECT_STREQ("second", buffer);
  EXPECT_EQ(0, CloseFileHandle(handle));
  const int32_t missing = OpenFileHandleNarrow((dir.path / "missing.txt").u8string().c_str(), 1);
  ASSERT_GT(missing, 0);
  EXPECT_EQ(-1, ReadFileHandleChar(missing));
  SetASyncLoadEnabled(0);
  ProcessDeferredHandleFrees(1);
  for (int i = 0; i < 1000 && GetASyncLoadRequestCount() > 0; ++i) {
    RunMainThreadRequests();
    SleepEngineThread(1);
  }
  EXPECT_EQ(0, StopASyncLoadThreads());
}
