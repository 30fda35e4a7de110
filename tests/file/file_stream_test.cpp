// The file layer: the stream table and its sets, paths, the plain back end
// (direct and threaded), and the archive manager over a fixture tree made by
// the packing tool at build time.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <set>

#include "FileTestSupport.h"
#include "Files/RzArchive.h"
#include "Core/RzCharConvert.h"
#include "Files/RzFileStream.h"
#include "Core/RzLog.h"

using namespace ReRaz;
using namespace rzfile;

namespace {

// The text is copied unit by unit up to its terminator, so a surrogate pair stays two units and
// none are converted.
WString Wide(const char16_t* text) { return WString(text, text + std::char_traits<char16_t>::length(text)); }

// The fixture tree (tests/file/CMakeLists.txt) copied into a fresh folder.
struct Fixture {
  // A private copy of the tree, so a test may overwrite archives in it, as
  // BadArchivesAreNotUsedAndLoggedOnce does, without spoiling the source for the tests after it.
  TempDir dir{"fixture"};
  Fixture() {
    // A constructor cannot use the ASSERT macros, which return from the function with a value. A
    // missing variable is therefore reported with EXPECT, and the folder stays empty.
    const char* from = std::getenv("RZ_FILE_FIXTURE");
    EXPECT_TRUE(from) << "RZ_FILE_FIXTURE is not set";
    if (!from) return;
    std::string source = from;
#ifdef _WIN32
    // A path that begins with a slash comes from a Unix host. Wine shows the host's root as drive
    // Z: by default, so "/build/tree" becomes "Z:/build/tree".
    if (!source.empty() && source[0] == '/') source = "Z:" + source;
#endif
    fs::copy(fs::u8path(source), dir.path, fs::copy_options::recursive);
  }
  // The relative part is joined as plain text, so mixed slashes, odd case and ".." reach the file
  // layer just as the test wrote them.
  WString Path(const std::string& relative) const { return W(Utf8(W(dir.path)) + "\\" + relative); }
};

// The log file's text; the log is opened (created anew) first if it is not.
std::string LogText() {
  // Each call adds a line of its own and the log keeps what earlier tests wrote. Callers therefore
  // count one message before and after the step they check, instead of comparing whole texts.
  AddLogUtf16(u"file layer test\n");
  WChar path[1024];
  if (BuildLogFolderPath(path, sizeof path) != 0) return "";
  const Bytes bytes = rztest::ReadWholeFile(HostPath(WString(path)));
  return std::string(bytes.begin(), bytes.end());
}

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Names go into a set because the order of a listing is not part of what is tested. A search that
// finds nothing fails at the first call, which leaves an empty set and no search to close.
std::set<std::string> ListNarrow(const std::string& pattern) {
  std::set<std::string> names;
  NarrowFileInfoRecord info;
  const FileFind find = FindFirstFileNarrow(pattern.c_str(), &info);
  if (find == kFindFailed) return names;
  // The first call has already filled in one entry, so it is stored before the next one is asked
  // for. Otherwise the first name would be lost.
  do names.insert(info.name);
  while (FindNextFileNarrow(find, &info) == 0);
  EXPECT_EQ(0, CloseFileFind(find));
  return names;
}

class FileLayer : public ::testing::Test {
 protected:
  WChar startDir[1024] = {};
  void SetUp() override {
    SetNarrowCharCode(65001);
    // The table must be in place before the current directory is read, since that read goes
    // through whichever back end is set; CallerBackEndGetsNarrowPaths shows it with its own.
    SetupFileStreamTable(nullptr);
    GetStreamCurrentDir(startDir, sizeof startDir);
  }
  void TearDown() override {
    // A test may have moved the current directory into its temporary folder. Relative paths in the
    // next test must start from the same place as before.
    SetStreamCurrentDir(startDir);
    // Cached archives keep their files open; the temporary folders go next.
    TermArchiveManager();
    // The manager is started again at once, because the next test may open paths through archives
    // without starting it itself.
    InitArchiveManager();
  }
};

}  // namespace

TEST(MemStreamSet, ReadsSeeksAndEnd) {
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const StreamFuncSet* set = GetMemStreamFuncSet();
  MemStream* m = CreateMemStream(data, sizeof data);
  ASSERT_NE(nullptr, m);
  uint8_t out[12] = {};
  uint8_t none = 0xAB;
  EXPECT_EQ(0u, set->read(&none, 1, 0, m));  // no element asked: nothing copied
  EXPECT_EQ(0xAB, none);
  EXPECT_EQ(0, set->tell(m));
  EXPECT_EQ(2u, set->read(out, 4, 3, m));  // 8 bytes
  EXPECT_EQ(8, set->tell(m));
  // A cut-short last element counts here: the 2 bytes left of a 4-byte element give 1. The plain
  // back end differs and counts whole elements only, see PlainFileReadsAndSeeks.
  EXPECT_EQ(1u, set->read(out, 4, 3, m));  // the last 2 bytes, as one element
  EXPECT_EQ(0, std::memcmp(out, "\x08\x09", 2));
  // All 10 bytes are read, yet the end is not reported. Only a read that asks for more and gets
  // nothing raises it, and the seek below takes it back.
  EXPECT_EQ(0, set->eof(m));
  EXPECT_EQ(0u, set->read(out, 4, 3, m));
  EXPECT_NE(0, set->eof(m));
  EXPECT_EQ(0, set->seek(m, -3, kSeekEnd));
  EXPECT_EQ(0, set->eof(m));
  EXPECT_EQ(7, set->tell(m));
  // Seeks are held within the data instead of failing: 7 + 100 stops at 10, and -100 from the
  // start stops at 0.
  EXPECT_EQ(0, set->seek(m, 100, kSeekCurrent));
  EXPECT_EQ(10, set->tell(m));
  EXPECT_EQ(0, set->seek(m, -100, kSeekSet));
  EXPECT_EQ(0, set->tell(m));
  EXPECT_EQ(0, set->seek(m, 5, 9));  // an unknown origin: the start
  EXPECT_EQ(0, set->tell(m));
  EXPECT_EQ(1, set->idleCheck(m));
  EXPECT_EQ(0, set->close(m));
}

// The cases fix these rules: both slashes come out as backslashes, empty parts vanish, and ".."
// never climbs above the drive's root. A dot part is resolved only when a separator follows it. So
// "a/./b/../c.txt" drops "." and takes "b" away again, leaving "a\c.txt", while the last part of
// "a/b/.." stays as written.
TEST(Paths, MakeAbsolute) {
  struct Case { const char16_t* path; const char16_t* base; const char16_t* expected; };
  const Case cases[] = {
      {u"a/./b/../c.txt", u"D:\\work", u"D:\\work\\a\\c.txt"},
      {u"\\x\\y", u"D:\\work", u"D:\\x\\y"},
      {u"E:y", u"D:\\work", u"E:\\y"},
      {u"D:\\..\\x", u"D:\\work", u"D:\\x"},
      {u"a/b/..", u"D:\\work", u"D:\\work\\a\\b\\.."},
      {u"a/b/.", u"D:\\work\\", u"D:\\work\\a\\b\\."},
      {u"\\\\server\\share\\f", u"D:\\work", u"\\\\server\\share\\f"},
      {u"../../../x", u"D:\\work", u"D:\\x"},
      {u"a//b", u"D:\\w", u"D:\\w\\a\\b"},
      {u"dir/", u"D:\\w", u"D:\\w\\dir"},
      {u"\xD83D\xDE00:z", u"D:\\w", u"\xD83D\xDE00:\\z"},  // a surrogate pair in a drive name
  };
  for (const Case& c : cases) {
    WChar out[256];
    const WString path = Wide(c.path), base = Wide(c.base);
    ASSERT_EQ(0, MakeAbsolutePathW(path.c_str(), out, sizeof out, base.c_str()));
    // Both sides are compared as UTF-8 so that a failure prints readable text instead of a row of
    // unit values.
    EXPECT_EQ(Utf8(Wide(c.expected)), Utf8(WString(out))) << Utf8(path);
  }
  // Sizes are given in bytes, here six units. The full result would be "D:\w\abcdef"; five units
  // and the terminator fit, which leaves "D:\w\".
  WChar small[6];
  const WString path = Wide(u"abcdef"), base = Wide(u"D:\\w");
  MakeAbsolutePathW(path.c_str(), small, sizeof small, base.c_str());
  EXPECT_EQ("D:\\w\\", Utf8(WString(small)));  // cut to the buffer
  char narrow[64];
  MakeAbsolutePathHelper("a/../b", narrow, sizeof narrow, "C:\\x");
  EXPECT_STREQ("C:\\x\\b", narrow);
}

// The last slash, backslash or colon divides directory from name and belongs to neither, so
// "D:name" gives "D" and "name". Separators further left stay as written. The extension starts
// after the last dot of the name: "a.b.c" gives "a.b" and "c", and ".hidden" has an empty base.
TEST(Paths, Split) {
  struct Case { const char16_t* path; const char16_t* directory; const char16_t* name; const char16_t* base;
                const char16_t* extension; };
  const Case cases[] = {
      {u"name", u"", u"name", u"name", u""},
      {u"D:name", u"D", u"name", u"name", u""},
      {u"x/y\\a.b.c", u"x/y", u"a.b.c", u"a.b", u"c"},
      {u"dir.d/file", u"dir.d", u"file", u"file", u""},
      {u"a/.hidden", u"a", u".hidden", u"", u"hidden"},
  };
  for (const Case& c : cases) {
    WChar directory[64], name[64], base[64], extension[64];
    const WString path = Wide(c.path);
    SplitPathDirAndName(path.c_str(), name, sizeof name, directory, sizeof directory);
    // This call gets the whole path and not the name found above, so it must not take the dot in
    // "dir.d/file" for the start of an extension.
    SplitFileNameAndExt(path.c_str(), base, sizeof base, extension, sizeof extension);
    EXPECT_EQ(Utf8(Wide(c.directory)), Utf8(WString(directory))) << Utf8(path);
    EXPECT_EQ(Utf8(Wide(c.name)), Utf8(WString(name))) << Utf8(path);
    EXPECT_EQ(Utf8(Wide(c.base)), Utf8(WString(base))) << Utf8(path);
    EXPECT_EQ(Utf8(Wide(c.extension)), Utf8(WString(extension))) << Utf8(path);
  }
}

TEST_F(FileLayer, PlainFileReadsAndSeeks) {
  TempDir dir("plain");
  WriteFile(dir.path / "ten.bin", std::string("0123456789"));
  WinFileRecord* r = OpenWinFileStream(W(dir.path / "ten.bin").c_str(), 0, 1, 0);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(10u, r->size);
  uint8_t out[40];
  // Forty bytes are asked for and ten exist, which is two whole elements of 4. The position stops
  // at 8, on an element's edge. The 2 bytes left cannot fill another element, so the next read
  // gives 0 and raises the end.
  EXPECT_EQ(2u, ReadWinFileStream(out, 4, 10, r));  // whole elements only
  EXPECT_EQ(8, TellWinFile(r));
  EXPECT_EQ(0, EofWinFileStream(r));
  EXPECT_EQ(0u, ReadWinFileStream(out, 4, 10, r));
  EXPECT_EQ(-1, EofWinFileStream(r));
  // The seek stops at the file's size. It also clears the end mark, although the position is at
  // the very end: only a failed read sets it again.
  EXPECT_EQ(0, SeekWinFileStream(r, 5, kSeekEnd));
  EXPECT_EQ(10, TellWinFile(r));
  EXPECT_EQ(0, EofWinFileStream(r));
  EXPECT_EQ(0, SeekWinFileStream(r, -20, kSeekCurrent));
  EXPECT_EQ(0, TellWinFile(r));
  // An unknown origin is refused here, whereas a memory stream takes it as the start.
  EXPECT_EQ(-1, SeekWinFileStream(r, 0, 3));
  EXPECT_EQ(0, SeekWinFileStream(r, 7, kSeekSet));
  EXPECT_EQ(3u, ReadWinFileStream(out, 1, 40, r));
  EXPECT_EQ(0, std::memcmp(out, "789", 3));
  // An element size of 0 asks for nothing and gives 0, so the size must be checked before any
  // count is worked out by dividing by it.
  EXPECT_EQ(0u, ReadWinFileStream(out, 0, 40, r));
  EXPECT_EQ(1, IdleCheckWinFile(r));
  EXPECT_EQ(0, CloseWinFileStream(r));
  EXPECT_EQ(nullptr, OpenWinFileStream(W(dir.path / "missing").c_str(), 0, 1, 0));
  EXPECT_EQ(nullptr, OpenWinFileStream(W(dir.path / "missing").c_str(), 1, 1, 0));  // threaded road
  EXPECT_EQ(nullptr, OpenWinFileStream(W(dir.path).c_str(), 0, 1, 0));             // a folder
}

// The plain back end's own table, slot by slot, over a real folder: streams,
// never in an archive, the current directory (unsized and sized reads), the
// search.
TEST_F(FileLayer, PlainBackEndsOwnTableServesEverySlot) {
  TempDir dir("table");
  WriteFile(dir.path / "a.txt", std::string("abc"));
  WriteFile(dir.path / "b.txt", std::string("de"));
  const FileStreamTable* t = GetWinFileStreamTable();
  ASSERT_EQ(0, t->setCurrentDir(W(dir.path).c_str()));
  const FileStream s = t->open(W("a.txt").c_str(), 0, 1, 0);  // relative: the directory just set
  ASSERT_NE(0u, s);
  // Zero-filled, so that the two bytes read below are followed by a terminator and compare as a
  // string.
  char out[8] = {};
  EXPECT_EQ(0, t->seek(s, 1, kSeekSet));
  EXPECT_EQ(2u, t->read(out, 1, sizeof out, s));
  EXPECT_EQ("bc", std::string(out));
  EXPECT_EQ(3, t->tell(s));
  EXPECT_EQ(0u, t->read(out, 1, 1, s));
  EXPECT_EQ(-1, t->eof(s));
  EXPECT_EQ(1, t->idleCheck(s));
  EXPECT_EQ(0, t->isInArchive(s));
  EXPECT_EQ(0, t->close(s));

  WChar whole[1024], sized[1024], cut[4];
  // This slot is told no size and relies on the caller's buffer being large enough. The sized one
  // must give the same text when there is room.
  ASSERT_EQ(0, t->getCurrentDir(whole));
  ASSERT_EQ(0, t->getCurrentDirSized(sized, sizeof sized));
  EXPECT_EQ(WString(whole), WString(sized));
  const std::string current = Utf8(WString(whole));
  const std::string leaf = dir.path.filename().string();
  ASSERT_GE(current.size(), leaf.size());
  // Only the last folder name is compared, as the system may spell the way to the temporary folder
  // differently, for example after following a symbolic link.
  EXPECT_EQ(leaf, current.substr(current.size() - leaf.size()));
  ASSERT_EQ(0, t->getCurrentDirSized(cut, sizeof cut));  // bytes: three units and the terminator
  EXPECT_EQ(WString(whole).substr(0, 3), WString(cut));
  EXPECT_EQ(-1, t->setCurrentDir(W(dir.path / "missing").c_str()));

  FileInfoRecord info;
  const FileFind find = t->findFirst(W(dir.path / "*.txt").c_str(), &info);
  ASSERT_NE(kFindFailed, find);
  std::set<std::string> names;
  do names.insert(Utf8(WString(info.name)));
  while (t->findNext(find, &info) == 0);
  EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), names);
  EXPECT_EQ(0, t->findClose(find));
  // A pattern that matches nothing is a failed search, not an empty one, so there is nothing to
  // close.
  EXPECT_EQ(kFindFailed, t->findFirst(W(dir.path / "*.none").c_str(), &info));
  EXPECT_EQ(0, t->setCurrentDir(startDir));  // Windows keeps the current folder from being removed
}

// The reader thread with its read-ahead cache, and asynchronous reads, give
// exactly what direct reads give.
TEST_F(FileLayer, ThreadedCachedReadEqualsDirectRead) {
  TempDir dir("threaded");
  // A fixed seed gives the same data, read sizes and seek targets on every run, so a failure can
  // be repeated.
  rztest::TestRng rng(99);
  Bytes data(10 * 1024 * 1024);
  // The size is a multiple of 8, so the last copy ends exactly at the end of the data.
  for (size_t i = 0; i < data.size(); i += 8) {
    const uint64_t v = rng.Next();
    std::memcpy(&data[i], &v, 8);
  }
  WriteFile(dir.path / "big.bin", data);
  const WString path = W(dir.path / "big.bin");
  struct Mode { int cache, async; };
  // The cache alone, the cache with asynchronous reads, and asynchronous reads alone. The plain
  // direct road is covered by PlainFileReadsAndSeeks.
  for (const Mode mode : {Mode{1, 0}, Mode{1, 1}, Mode{0, 1}}) {
    WinFileRecord* r = OpenWinFileStream(path.c_str(), mode.cache, 1, mode.async);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(data.size(), r->size);
    Bytes whole(data.size());
    size_t at = 0;
    while (at < whole.size()) {
      // Between 1 and 300000 bytes, cut to what is left. Every read can therefore be met in full,
      // and the loop ends exactly at the file's size.
      const size_t want = std::min<size_t>(1 + rng.Next() % 300000, whole.size() - at);
      const size_t got = ReadWinFileStream(whole.data() + at, 1, want, r);
      // An asynchronous read may return its count before the bytes have arrived. The buffer must
      // stay alive and untouched until the check gives 1, so the wait comes before the assertion,
      // which would leave the function and free the buffer.
      while (!IdleCheckWinFile(r)) {
      }
      ASSERT_EQ(want, got);
      at += got;
    }
    EXPECT_TRUE(whole == data) << mode.cache << mode.async;
    EXPECT_EQ(0u, ReadWinFileStream(whole.data(), 1, 1, r));
    for (int k = 0; k < 40; ++k) {
      // The target is always inside the file, so no seek is held back at the end. The jumps go
      // both ways, which makes the cache give up what it has read ahead and start elsewhere.
      const uint64_t target = rng.Next() % data.size();
      ASSERT_EQ(0, SeekWinFileStream(r, (int64_t)target, kSeekSet));
      uint8_t piece[70000];
      // The length may be 0, and near the end it is cut to the bytes that remain; both must give
      // back exactly the count asked for.
      const size_t want = std::min<size_t>(rng.Next() % sizeof piece, data.size() - target);
      ASSERT_EQ(want, ReadWinFileStream(piece, 1, want, r));
      while (!IdleCheckWinFile(r)) {
      }
      ASSERT_EQ(0, std::memcmp(piece, data.data() + target, want)) << k;
    }
    EXPECT_EQ(0, CloseWinFileStream(r));
  }
  // The same through the table with the cache flag.
  const FileStream s = OpenFileStream(path.c_str(), 1, 1, 0);
  ASSERT_NE(0u, s);
  Bytes whole(data.size());
  // The whole 10 MiB in a single call. The stream was not opened for asynchronous reads, so the
  // bytes are compared without waiting.
  EXPECT_EQ(data.size(), ReadFileStream(whole.data(), 1, whole.size(), s));
  EXPECT_TRUE(whole == data);
  EXPECT_EQ(0, IsStreamInArchive(s));
  EXPECT_EQ(0, CloseFileStream(s));
}

// An archive sys.diz answers for a folder sys beside it. The order is the outermost archive, then
// the loose file, then failure. For "sys\img\y.png" the outer archive has no such entry and the
// disk is used; for z.png neither has it, and the archive sys\img.diz is not asked.
TEST_F(FileLayer, ArchivesStandInForFolders) {
  Fixture fx;
  struct Case { const char* path; const char* expected; };
  const Case cases[] = {
      {"sys\\se\\a.wav", "archive a"},     // the archive first
      {"sys/se/b.wav", "disk b"},          // the archive lacks it: the disk
      {"sys\\se\\only.wav", "archive only"},
      {"SYS\\Se\\A.WAV", "archive a"},     // case of a-z ignored
      {"sys\\img\\x.png", "archive x"},    // the outermost archive wins over sys\img.diz
      {"sys\\img\\y.png", "disk y"},       // then the disk, never the inner archive
      {"sys\\img\\z.png", "<missing>"},
      {"sys\\se\\..\\se\\a.wav", "archive a"},
      {"old\\f.txt", "disk old"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, ReadText(fx.Path(c.path))) << c.path;
  // Relative paths against the current folder.
  ASSERT_EQ(0, SetStreamCurrentDir(W(fx.dir.path).c_str()));
  EXPECT_EQ("archive a", ReadText(W("sys/se/a.wav")));
  EXPECT_EQ("disk b", ReadText(W("sys\\se\\b.wav")));
  // Listings come from the archive.
  EXPECT_EQ((std::set<std::string>{"a.wav", "only.wav", ".", ".."}), ListNarrow("sys\\se\\*"));
  // The pattern ignores case as well, so "*.TXT" finds readme.txt. The entries "." and ".." do not
  // match it and stay out.
  EXPECT_EQ((std::set<std::string>{"readme.txt"}), ListNarrow("sys/*.TXT"));
  EXPECT_EQ((std::set<std::string>{"f.txt"}), ListNarrow("old\\*.txt"));  // on disk
  EXPECT_TRUE(ListNarrow("sys\\nothere\\*").empty());
  // A stream knows where it comes from.
  const FileStream inside = OpenFileStream(W("sys/se/a.wav").c_str(), 0, 1, 0);
  const FileStream loose = OpenFileStream(W("sys/se/b.wav").c_str(), 0, 1, 0);
  EXPECT_EQ(1, IsStreamInArchive(inside));
  EXPECT_EQ(0, IsStreamInArchive(loose));
  EXPECT_EQ(0, CloseFileStream(inside));
  EXPECT_EQ(0, CloseFileStream(loose));
  // A second close is refused and not passed over. Nothing was opened in between, so the old value
  // cannot have gone to another stream.
  EXPECT_EQ(-1, CloseFileStream(inside));
}

TEST_F(FileLayer, BadArchivesAreNotUsedAndLoggedOnce) {
  Fixture fx;
  Bytes archive = rztest::ReadWholeFile(HostPath(fx.Path("sys.diz")));
  // The loop below counts back 20 bytes from the end, which would wrap round on a shorter file.
  ASSERT_GT(archive.size(), 100u);
  Bytes old = archive;
  old[2] = 7;  // version 7
  WriteFile(fx.dir.path / "old.diz", old);
  Bytes bad = archive;
  // XOR with a value other than zero changes every one of these bytes. The start of the file stays
  // as it was, so this archive passes the version check and fails only when its table is unpacked.
  for (size_t i = bad.size() - 20; i < bad.size(); ++i) bad[i] ^= 0x5A;  // the packed table
  WriteFile(fx.dir.path / "bad.diz", bad);
  const std::string before = LogText();
  // Six reads in all, but only two new log lines: a refused archive must be remembered, not tried
  // and reported again at each open. The loose files are served every time.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ("disk old", ReadText(fx.Path("old\\f.txt")));
    EXPECT_EQ("disk bad", ReadText(fx.Path("bad\\f.txt")));
  }
  const std::string after = LogText();
  const std::string message = "アーカイブファイルの内容が正しくないため使用しません";
  EXPECT_EQ(Count(before, message) + 2, Count(after, message));
  // Each line says why.
  for (const char* why : {": not an archive of this engine's version", ": the table block does not unpack"})
    EXPECT_EQ(Count(before, why) + 1, Count(after, why)) << why;
  EXPECT_EQ(0u, Count(after, ArchiveDefaultKeyString()));  // the key never shows
}

TEST_F(FileLayer, OpenFileLimit) {
  TempDir dir("limit");
  rzpack::PackNode root;
  root.directory = true;
  rzpack::PackNode file;
  file.name = "one.txt";
  file.data.assign(64, 'o');
  root.children.push_back(file);
  rzpack::PackOptions options;
  options.mode = rzpack::PackMode::kLz;  // decoded at open: no file stays open
  Bytes image;
  ASSERT_TRUE(rzpack::BuildArchive(root, options, &image, nullptr));
  WriteFile(dir.path / "many.diz", image);
  const WString path = W(Utf8(W(dir.path)) + "\\many\\one.txt");
  // Streams that are already open take up room too, so the loop fills only what is left up to the
  // limit.
  const int already = GetOpenFileCount();
  std::vector<FileStream> streams;
  for (int i = already; i < kMaxOpenFiles; ++i) {
    const FileStream s = OpenFileStream(path.c_str(), 0, 1, 0);
    ASSERT_NE(0u, s) << i;
    streams.push_back(s);
  }
  const std::string message = "同時に開けるファイルの数が限界を超えました";
  const size_t logged = Count(LogText(), message);
  EXPECT_EQ(0u, OpenFileStream(path.c_str(), 0, 1, 0));  // one more
  EXPECT_EQ(logged + 1, Count(LogText(), message));
  EXPECT_EQ(0, CloseFileStream(streams.back()));
  // The closed stream's place must be usable at once, and the new stream takes its position in the
  // list so that the loop below closes each one exactly once.
  streams.back() = OpenFileStream(path.c_str(), 0, 1, 0);  // room again
  EXPECT_NE(0u, streams.back());
  uint8_t buffer[64];
  // A stream from deep in the table must still lead to its own data. The index needs more than
  // 12345 streams to have been opened above.
  EXPECT_EQ(64u, ReadFileStream(buffer, 1, 64, streams[12345]));
  for (FileStream s : streams) ASSERT_EQ(0, CloseFileStream(s));
  EXPECT_EQ(already, GetOpenFileCount());
}

namespace {

// A caller's back end over one fake file, to see the narrow crossing.
std::string g_userPath;
// The path is kept for the test to compare, and the fixed value 77 lets it see that the stream
// number comes back unchanged.
FileStream UserOpen(const char* path, int, int, int) {
  g_userPath = path;
  return 77;
}
int UserClose(FileStream) { return 0; }
int64_t UserTell(FileStream) { return 3; }
int UserSeek(FileStream, int64_t, int) { return 0; }
size_t UserRead(void*, size_t, size_t, FileStream) { return 0; }
int UserEof(FileStream) { return 0; }
int UserIdle(FileStream) { return 1; }
int UserSetDir(const char* path) {
  g_userPath = path;
  return 0;
}
int UserGetDir(char* buffer) {
  std::strcpy(buffer, "C:\\\xC3\xA9");
  return 0;
}
FileFind UserFindFirst(const char* pattern, NarrowFileInfoRecord* info) {
  g_userPath = pattern;
  // Cleared first, so that the fields not set here reach the conversion to the wide record as
  // zeros and not as leftovers from the stack.
  std::memset(info, 0, sizeof *info);
  std::strcpy(info->name, "\xE6\x97\xA5.txt");
  info->size = 5;
  return 9;
}
int UserFindNext(FileFind, NarrowFileInfoRecord*) { return -1; }
int UserFindClose(FileFind) { return 0; }

}  // namespace

// The engine side speaks wide text and the caller's functions speak narrow text in the code set by
// SetUp, UTF-8. Paths and patterns are converted on the way in, folder and file names on the way
// out, while numbers such as 77, 9 and the size 5 pass through as they are.
TEST_F(FileLayer, CallerBackEndGetsNarrowPaths) {
  // One slot is left null, and the table must still be accepted.
  const UserFileFunctions user = {UserOpen, UserClose, UserTell, UserSeek, UserRead, UserEof, UserIdle,
                                  UserSetDir, UserGetDir, nullptr, UserFindFirst, UserFindNext, UserFindClose};
  ASSERT_EQ(0, SetupFileStreamTable(&user));
  EXPECT_EQ(77u, OpenFileStream(W("d\xC3\xA9j\xC3\xA0/x").c_str(), 0, 1, 0));
  // The path arrives relative and with its forward slash: it is converted, but not made absolute
  // or otherwise rewritten.
  EXPECT_EQ("d\xC3\xA9j\xC3\xA0/x", g_userPath);
  EXPECT_EQ(0, IsStreamInArchive(77));  // a caller's stream is never in an archive
  EXPECT_EQ(3, TellFileStream(77));
  WChar dir[64];
  // UserGetDir takes no size, so the size given here can be kept only by the layer that converts
  // the text.
  EXPECT_EQ(0, GetStreamCurrentDir(dir, sizeof dir));
  EXPECT_EQ("C:\\\xC3\xA9", Utf8(WString(dir)));
  FileInfoRecord info;
  EXPECT_EQ(9u, GetFileStreamTable()->findFirst(W("*.txt").c_str(), &info));
  EXPECT_EQ("\xE6\x97\xA5.txt", Utf8(WString(info.name)));
  EXPECT_EQ(5u, info.size);
  // Put back before TearDown, which sets the current directory through the table in place and
  // would otherwise reach UserSetDir instead of the system.
  SetupFileStreamTable(nullptr);
}

#ifdef _WIN32
TEST_F(FileLayer, TemporaryWriteFile) {
  WChar path[1024];
  void* file = MakeTempWriteFile(path, sizeof path, RZ_W("bin"));
  ASSERT_NE(nullptr, file);
  const std::string name = Utf8(WString(path));
  ASSERT_GT(name.size(), 4u);
  EXPECT_EQ(".bin", name.substr(name.size() - 4));
  EXPECT_FALSE(fs::exists(fs::u8path(name.substr(0, name.size() - 4))));  // the name Windows made is gone
  uint64_t written = 0;
  EXPECT_EQ(0, WriteWriteOnlyFile(file, "abcdef", 6, &written));
  EXPECT_EQ(6u, written);
  // The file can be written again in the middle: after "abcdef", one byte at offset 1 gives
  // "aXcdef" and leaves the rest alone. The next call also shows that the count of written bytes
  // may be left out with a null pointer.
  EXPECT_EQ(0, SeekWriteOnlyFile(file, 1, kSeekSet));
  EXPECT_EQ(0, WriteWriteOnlyFile(file, "X", 1, nullptr));
  EXPECT_EQ(0, CloseWriteOnlyFile(file));
  // Read only after the close, since the handle itself is for writing.
  EXPECT_EQ("aXcdef", ReadText(WString(path)));
  fs::remove(fs::u8path(name));
}

TEST_F(FileLayer, TemporaryWriteFilePassesOverCopiesThatExist) {
  // The names Windows hands out next, each with a copy beside it that a
  // killed run left (or a process running beside this one just made).
  wchar_t folder[MAX_PATH], probe[MAX_PATH];
  ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, folder));
  ASSERT_NE(0u, ::GetTempFileNameW(folder, L"tmp", 0, probe));
  ::DeleteFileW(probe);
  const std::wstring probeName = probe;
  const size_t digits = probeName.rfind(L"tmp") + 3, end = probeName.rfind(L".tmp");
  const unsigned number = (unsigned)std::wcstoul(probeName.substr(digits, end - digits).c_str(), nullptr, 16);
  std::set<std::wstring> stale;
  for (unsigned k = 0; k < 5; ++k) {
    for (const wchar_t* format : {L"%x", L"%X", L"%04X"}) {
      wchar_t hex[16];
      std::swprintf(hex, 16, format, number + k);
      stale.insert(probeName.substr(0, digits) + hex + L".tmp.bin");
    }
  }
  for (const std::wstring& copy : stale) {
    HANDLE h = ::CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    ::CloseHandle(h);
  }
  WChar path[1024];
  void* file = MakeTempWriteFile(path, sizeof path, RZ_W("bin"));
  // EXPECT and not ASSERT: a failure must still reach the last loop, which removes the files made
  // above from the shared temporary folder.
  EXPECT_NE(nullptr, file);
  if (file) {
    EXPECT_EQ(0, CloseWriteOnlyFile(file));
    // WChar and wchar_t are both 16 bits wide on Windows, so the path can be read as a wide string
    // in place.
    const std::wstring made(reinterpret_cast<const wchar_t*>(path));
    EXPECT_EQ(0u, stale.count(made)) << "an old copy was taken over";
    ::DeleteFileW(made.c_str());
  }
  for (const std::wstring& copy : stale) ::DeleteFileW(copy.c_str());
}
#endif
