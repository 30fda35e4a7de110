// Archives: the packing tool's output read back by the engine (through the
// file stream table, as an archive standing for a folder, and from memory),
// the listing and name rules, and refusal of damaged archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#ifndef _WIN32
#include "ChildPeak.h"
#include "LzStreams.h"
#endif
#include "FileTestSupport.h"
#include "RzPackCodec.h"
#include "Files/RzArchive.h"
#include "Files/RzArchiveFormat.h"
#include "Core/RzCharConvert.h"
#include "Core/RzCodec.h"
#include "Core/RzMemory.h"

using namespace ReRaz;
using namespace rzfile;
using rzpack::PackMode;
using rzpack::PackNode;

namespace {

// The node points into the tree that was flattened, so that tree must outlive the item and must
// not have its children changed meanwhile.
struct Item {
  std::string path;  // inside the archive, backslashes
  const PackNode* node;
};

// Walks depth first and records each folder before its children, the starting one included. An
// empty prefix adds no leading backslash: a root holding sub\c.txt gives the folders "" and "sub"
// and the file "sub\c.txt".
void Flatten(const PackNode& node, const std::string& prefix, std::vector<Item>* files,
             std::vector<Item>* folders) {
  folders->push_back({prefix, &node});
  for (const PackNode& child : node.children) {
    const std::string path = prefix.empty() ? child.name : prefix + "\\" + child.name;
    if (child.directory) Flatten(child, path, files, folders);
    else files->push_back({path, &child});
  }
}

// A failed build is reported with the packer's message but does not stop the test; the caller then
// goes on with whatever image was left.
Bytes Pack(const PackNode& root, const rzpack::PackOptions& options) {
  Bytes image;
  std::string error;
  EXPECT_TRUE(rzpack::BuildArchive(root, options, &image, &error)) << error;
  return image;
}

PackNode File(const std::string& name, const std::string& data) {
  PackNode n;
  n.name = name;
  n.data.assign(data.begin(), data.end());
  return n;
}
PackNode Folder(const std::string& name, std::vector<PackNode> children) {
  PackNode n;
  n.name = name;
  n.directory = true;
  n.children = std::move(children);
  return n;
}

// A path in UTF-8 converted to an archive's names' code, terminated.
Bytes InNameCode(const std::string& utf8, int32_t code) {
  // Four bytes for each UTF-8 byte is enough even for UTF-32, where one ASCII byte becomes four.
  // The 8 extra bytes stay zero, so the result ends in a zero unit in the widest code too.
  Bytes out(4 * utf8.size() + 8, 0);
  ConvertCharCodeStringEx(utf8.c_str(), -1, 65001, out.data(), out.size(), code);
  return out;
}

// A file of an archive in memory (path in UTF-8), read whole; false when it
// does not open.
bool ReadInMemory(ArchiveRecord* record, const std::string& path, Bytes* out) {
  // The path is converted to the record's own name code because the archive compares names in that
  // code. The buffer takes its size from the entry, and a read that returns fewer bytes also
  // counts as a failure.
  ArchiveFileState state;
  if (OpenArchiveFile(&state, record, InNameCode(path, record->nameCode).data(), 0) != 0) return false;
  out->assign(state.entry.dataSize, 0);
  const uint64_t n = ReadInArchiveFile(&state, out->data(), out->size());
  CloseArchiveFile(&state);
  return n == out->size();
}

// Collects the names of one listing as a set, so order does not matter to the caller. findFirst
// already fills the first record, hence the do-while. When nothing is found the set comes back
// empty and there is no search to close.
std::set<std::string> ListThroughTable(const WString& pattern, std::map<std::string, FileInfoRecord>* infos) {
  std::set<std::string> names;
  FileInfoRecord info;
  FileStreamTable* table = GetFileStreamTable();
  const FileFind find = table->findFirst(pattern.c_str(), &info);
  if (find == kFindFailed) return names;
  do {
    const std::string name = Utf8(WString(info.name));
    names.insert(name);
    if (infos) (*infos)[name] = info;
  } while (table->findNext(find, &info) == 0);
  EXPECT_EQ(0, table->findClose(find));
  return names;
}

}  // namespace

// 200 random trees in every combination of scrambling, table packing and
// Huffman span, with each way of packing the files, both name codes, empty
// files, deep folders and non-ASCII names: every file comes back by path,
// by listing and through seeks.
TEST(ArchiveRoundTrip, RandomTreesThroughTheFileTable) {
  TempDir dir("archive-trees");
  rztest::TestRng rng(2024);
  const uint8_t spans[] = {1, 2, 4, 64, 255};
  const PackMode modes[] = {PackMode::kMixed, PackMode::kAuto, PackMode::kStore,
                            PackMode::kLz,    PackMode::kHuffman, PackMode::kBoth};
  size_t filesRead = 0;
  for (int t = 0; t < 200; ++t) {
    PackNode root;
    root.directory = true;
    size_t budget = 60000;
    const bool ascii = t % 5 == 0;
    RandomFolder(rng, &root, 3, ascii, &budget);
    // True for t = 0, 40, 80, 120 and 160. The pointer "at" stays valid while the chain grows:
    // each step adds to the children of the newest folder, never to the list that holds that
    // folder itself.
    if (t % 40 == 0) {  // a deep chain of folders
      PackNode* at = &root;
      for (int d = 0; d < 40; ++d) {
        at->children.push_back(Folder("d" + std::to_string(d), {}));
        at = &at->children.back();
      }
      at->children.push_back(File("deep.txt", "bottom"));
    }
    rzpack::PackOptions options;
    // The options are drawn from different digits of t so that they mix. For t = 26: scrambled,
    // since 26 is even; the table left unpacked, since bit 2 is set; span 2 from (26 / 4) % 5 = 1;
    // mode kStore from 26 % 6 = 2; names in UTF-16LE from 26 / 20 = 1.
    options.scramble = (t & 1) == 0;
    options.packTable = (t & 2) == 0;
    options.spanKb = spans[(t / 4) % 5];
    options.mode = modes[t % 6];
    options.nameCode = (t / 20) % 2 ? 1200 : 65001;
    options.lzEffort = 8;
    const Bytes image = Pack(root, options);
    const std::string name = "t" + std::to_string(t);
    WriteFile(dir.path / (name + ".diz"), image);
    // The image is written as t0.diz but the paths go through t0, so the file table has to find
    // the archive that stands for that folder.
    const std::string base = Utf8(W(dir.path)) + "\\" + name;

    std::vector<Item> files, folders;
    Flatten(root, "", &files, &folders);
    for (const Item& f : files) {
      Bytes back;
      ASSERT_TRUE(ReadThroughTable(W(base + "\\" + f.path), &back)) << t << " " << f.path;
      ASSERT_TRUE(back == f.node->data) << t << " " << f.path;
      ++filesRead;
      // Empty files have nothing to seek in, and of the others about one in three goes on to the
      // seek test, which keeps 200 trees quick.
      if (f.node->data.empty() || rng.Next() % 3) continue;
      // Seeks from each origin, clamped, then reads.
      const FileStream s = OpenFileStream(W(base + "\\" + f.path).c_str(), 0, 1, 0);
      ASSERT_NE(0u, s);
      const int64_t size = (int64_t)f.node->data.size();
      int64_t position = 0;
      for (int k = 0; k < 8; ++k) {
        const int origin = (int)(rng.Next() % 3);
        // Targets run from -10 to size + 9, so some fall before the start and some past the end.
        // Subtracting "from" turns the same target into an offset for whichever origin was drawn:
        // for size 100, target 105 is 105 from the start, 75 from position 30 and 5 from the end,
        // and each must land on 100.
        const int64_t target = (int64_t)(rng.Next() % (uint64_t)(size + 20)) - 10;
        const int64_t from = origin == 0 ? 0 : origin == 1 ? position : size;
        ASSERT_EQ(0, SeekFileStream(s, target - from, origin));
        position = std::min(std::max<int64_t>(target, 0), size);
        ASSERT_EQ(position, TellFileStream(s));
        uint8_t buffer[512];
        const size_t want = (size_t)(rng.Next() % sizeof buffer);
        const size_t got = ReadFileStream(buffer, 1, want, s);
        // A read near the end comes back short: 50 bytes wanted at position 80 of 100 give 20. A
        // read at the end gives 0.
        ASSERT_EQ(std::min<int64_t>((int64_t)want, size - position), (int64_t)got);
        ASSERT_EQ(0, std::memcmp(buffer, f.node->data.data() + position, got));
        position += (int64_t)got;
      }
      EXPECT_EQ(1, IsStreamInArchive(s));
      EXPECT_EQ(0, CloseFileStream(s));
    }
    for (const Item& folder : folders) {
      std::map<std::string, FileInfoRecord> infos;
      const std::set<std::string> listed =
          ListThroughTable(W(base + (folder.path.empty() ? "" : "\\" + folder.path) + "\\*"), &infos);
      // Every folder lists itself as "."; the archive's root has no parent inside the archive, so
      // only the others list "..".
      std::set<std::string> expected = {"."};
      if (!folder.path.empty()) expected.insert("..");
      for (const PackNode& child : folder.node->children) {
        expected.insert(child.name);
        // The map makes an empty record for a child that was not listed. That alone could pass for
        // an empty file, so the comparison of the whole name sets below is what catches a missing
        // child.
        const FileInfoRecord& info = infos[child.name];
        EXPECT_EQ(child.directory ? 1 : 0, info.isDirectory) << child.name;
        EXPECT_EQ(child.directory ? 0u : child.data.size(), info.size) << child.name;
      }
      ASSERT_EQ(expected, listed) << t << " " << folder.path;
    }

    {
      // The same image from memory, names in the archive's own code:
      // copied, unscrambled in place, or kept scrambled; the caller's image
      // is whole again after the close.
      Bytes callerImage = image;
      ArchiveRecord record;
      ClearArchiveRecord(&record);
      // Dividing t by 5 and by 10 makes every pair of copy and keep come up within each 20 trees,
      // five trees in a row for each pair.
      const int copy = (t / 5) % 2, keep = (t / 10) % 2;
      ASSERT_EQ(0, OpenArchiveInMemory(&record, callerImage.data(), callerImage.size(), copy, keep, nullptr,
                                       nullptr));
      for (const Item& f : files) {
        Bytes back;
        ASSERT_TRUE(ReadInMemory(&record, f.path, &back)) << t << " " << f.path;
        EXPECT_TRUE(back == f.node->data) << f.path;
        uint64_t position, size;
        // Here the path is always given as UTF-8 together with its code, also when the archive's
        // names are UTF-16, unlike the lookups that take names in the archive's own code. The size
        // returned is the unpacked one.
        ASSERT_EQ(0, GetArchiveFileLocation(&record, 65001, f.path.c_str(), &position, &size));
        EXPECT_EQ(f.node->data.size(), size);
      }
      EXPECT_EQ(0, CloseArchiveRecord(&record));
      // Without a copy the image may be unscrambled in the caller's buffer, so closing has to undo
      // that. Any byte left changed shows here.
      EXPECT_TRUE(callerImage == image) << t;
    }
  }
  // Guards the test itself: if the random trees came out nearly empty, the loops above would pass
  // without having read much.
  EXPECT_GT(filesRead, 1500u);
  // Cached archives keep their files open.
  TermArchiveManager();
  // Leaves the manager started again for the tests that follow in the same process.
  InitArchiveManager();
}

TEST(ArchiveNames, PackedFormsAndKeys) {
  uint8_t out[16];
  uint16_t check;
  // A name is stored in units of 4 bytes and always keeps room for an ending zero: 4 bytes need 4
  // / 4 + 1 = 2 units, 3 bytes need 1. That is why 7 bytes of room are too few for "abcd", which
  // needs 8.
  EXPECT_EQ(2u, PackArchiveNameBytes((const uint8_t*)"abcd", 4, 65001, out, sizeof out, &check));
  EXPECT_EQ(0, std::memcmp(out, "ABCD\0\0\0\0", 8));
  // The check value is the sum of the upper-case bytes, here 65 + 66 + 67 + 68 = 266, so names
  // that differ only in case get the same one.
  EXPECT_EQ('A' + 'B' + 'C' + 'D', check);
  EXPECT_EQ(1u, PackArchiveNameBytes((const uint8_t*)"abc", 3, 65001, out, sizeof out, &check));
  EXPECT_EQ(0u, PackArchiveNameBytes((const uint8_t*)"abcd", 4, 65001, out, 7, &check));  // no room
  // A two-byte character's trail byte that looks like "a" stays.
  const uint8_t sjis[] = {0x83, 0x61, 'a'};
  PackArchiveNameBytes(sjis, 3, 932, out, sizeof out, &check);
  EXPECT_EQ(0, std::memcmp(out, "\x83\x61" "A", 3));
  // Only a to z change: both ends of the alphabet and the characters beside
  // them, in a one-byte code and in UTF-16LE.
  const struct { char in, out; } edges[] = {{'a', 'A'}, {'z', 'Z'}, {'`', '`'}, {'{', '{'},
                                             {'A', 'A'}, {'Z', 'Z'}, {'@', '@'}, {'[', '['}};
  for (const auto& e : edges) {
    const uint8_t one[1] = {(uint8_t)e.in}, wide[2] = {(uint8_t)e.in, 0};
    ASSERT_EQ(1u, PackArchiveNameBytes(one, 1, 65001, out, sizeof out, &check)) << e.in;
    EXPECT_EQ(e.out, (char)out[0]) << e.in;
    EXPECT_EQ((uint8_t)e.out, check) << e.in;
    ASSERT_EQ(1u, PackArchiveNameBytes(wide, 2, 1200, out, sizeof out, &check)) << e.in;
    EXPECT_EQ(e.out, (char)out[0]) << e.in;
  }
  // UTF-16LE: "a" becomes "A"; U+6100, whose low byte is 0x00, stays.
  const uint8_t utf16[] = {'a', 0, 0x00, 0x61};
  // The second character is stored as 00 61. Looking at single bytes would take that 61 for an
  // "a", so the change of case must look at whole 16-bit units.
  EXPECT_EQ(2u, PackArchiveNameBytes(utf16, 4, 1200, out, sizeof out, &check));
  EXPECT_EQ(0, std::memcmp(out, "A\0\0\x61\0\0\0\0", 8));

  // A key string shorter than 4 bytes gets the default appended.
  char key[kArchiveKeyStringMax + 1];
  const std::string def = ArchiveDefaultKeyString();
  ASSERT_EQ(8u, def.size());
  EXPECT_EQ(2 + def.size(), MakeArchiveKeyString("ab", key));
  EXPECT_EQ("ab" + def, std::string(key));
  EXPECT_EQ(4u, MakeArchiveKeyString("abcd", key));
  // 80 letters are cut to 63, which with the ending zero still fits the buffer. A null key, as
  // below, gives the default string alone.
  EXPECT_EQ(63u, MakeArchiveKeyString(std::string(80, 'k').c_str(), key));
  EXPECT_EQ(def.size(), MakeArchiveKeyString(nullptr, key));
  // The key: CRC-32 of the even bytes, then three bytes of the odd ones'.
  uint8_t derived[7];
  // A length of 0 makes the function take the string up to its ending zero: the expected key is
  // built from all seven letters.
  DeriveArchiveKey("ABCDEFG", 0, derived);
  const uint32_t even = BuildCrc32Table("ACEG", 4), odd = BuildCrc32Table("BDF", 3);
  // The first four bytes are the whole CRC of A, C, E and G, low byte first. Of the CRC of B, D
  // and F only the three low bytes are used, which makes 7.
  const uint8_t expected[7] = {(uint8_t)even, (uint8_t)(even >> 8), (uint8_t)(even >> 16), (uint8_t)(even >> 24),
                               (uint8_t)odd, (uint8_t)(odd >> 8), (uint8_t)(odd >> 16)};
  EXPECT_EQ(0, std::memcmp(derived, expected, 7));
  // The file key string: names innermost first, at most 2040 bytes of them.
  const uint8_t* names[2] = {(const uint8_t*)"FILE", (const uint8_t*)"DIR"};
  const size_t lengths[2] = {4, 3};
  uint8_t keyString[kArchiveFileKeyStringMax];
  const size_t n = BuildArchiveFileKeyString("KEYS", 4, names, lengths, 2, keyString);
  // The result is not treated as terminated; its returned length marks the end.
  EXPECT_EQ("KEYSFILEDIR", std::string((const char*)keyString, n));
  const std::string longName(3000, 'N');
  const uint8_t* longNames[1] = {(const uint8_t*)longName.data()};
  const size_t longLength[1] = {longName.size()};
  // The limit of 2040 counts only the names, so the 4 bytes of the key string come on top of it.
  EXPECT_EQ(4u + 2040u, BuildArchiveFileKeyString("KEYS", 4, longNames, longLength, 1, keyString));
}

// Opens one buffer three times: with the right key, with the default one and with a key whose last
// letter differs. Each open works on a copy, so an earlier attempt cannot change what a later one
// reads.
TEST(ArchiveKeys, OwnKeyStringOpensOnlyWithIt) {
  PackNode root;
  root.directory = true;
  root.children = {File("k.txt", "keyed contents, keyed contents")};
  rzpack::PackOptions options;
  options.keyString = "my own key";
  Bytes image = Pack(root, options);
  ArchiveRecord record;
  ClearArchiveRecord(&record);
  ASSERT_EQ(0, OpenArchiveInMemory(&record, image.data(), image.size(), 1, 0, "my own key", nullptr));
  Bytes back;
  EXPECT_TRUE(ReadInMemory(&record, "k.txt", &back));
  EXPECT_EQ("keyed contents, keyed contents", std::string(back.begin(), back.end()));
  CloseArchiveRecord(&record);
  EXPECT_EQ(-1, OpenArchiveInMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr));
  EXPECT_EQ(-1, OpenArchiveInMemory(&record, image.data(), image.size(), 1, 0, "my own kez", nullptr));
}

// A small archive, stored without packing and opened from a copy before each test. If the open in
// SetUp fails, the test body is skipped but TearDown still closes the record, which is why it is
// cleared first.
class SmallArchive : public ::testing::Test {
 protected:
  Bytes image;
  ArchiveRecord record;
  void SetUp() override {
    PackNode root;
    root.directory = true;
    root.children = {File("A.PNG", "apng!"), File("b.png", "bpng"), File("AXBYB", "x"),
                     File("ten.bin", "0123456789"), File("F", "file"),
                     Folder("sub", {File("c.txt", "sub file"), Folder("inner", {File("d", "deep")})})};
    rzpack::PackOptions options;
    options.mode = PackMode::kStore;
    image = Pack(root, options);
    ClearArchiveRecord(&record);
    ASSERT_EQ(0, OpenArchiveInMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr));
  }
  void TearDown() override { CloseArchiveRecord(&record); }
  // Keeps the names in the order the archive gives them, unlike ListThroughTable, so the tests can
  // check that order as well. The find record belongs to the caller and is released with RZ_FREE.
  std::vector<std::string> List(const std::string& pattern) {
    std::vector<std::string> names;
    FileInfoRecord info;
    ArchiveFindRecord* find = FindFirstInArchive(&record, pattern.c_str(), &info);
    if (!find) return names;
    do names.push_back(Utf8(WString(info.name)));
    while (FillArchiveFindData(find, &info) == 0);
    RZ_FREE(find);
    return names;
  }
};

TEST_F(SmallArchive, ListingPatterns) {
  EXPECT_EQ((std::vector<std::string>{"A.PNG", "b.png"}), List("*.PNG"));
  EXPECT_EQ((std::vector<std::string>{"A.PNG", "b.png"}), List("*.png"));
  EXPECT_TRUE(List("A*B").empty());  // the star stops at the first B
  // The entries come in byte order, capitals before small letters, with "." after them. The root
  // lists no "..", but the folder "sub" below does.
  EXPECT_EQ((std::vector<std::string>{"A.PNG", "AXBYB", "F", "b.png", "sub", "ten.bin", "."}), List("*"));
  EXPECT_EQ((std::vector<std::string>{"c.txt", "inner", ".", ".."}), List("sub\\*"));
  // "." is one character long and so matches the "?", while ".." is two and does not. Both kinds
  // of slash separate folders.
  EXPECT_EQ((std::vector<std::string>{"d", "."}), List("sub/inner/?"));  // "?" is any one character
  EXPECT_TRUE(List("nothere\\*").empty());
  struct Case { const char* name; const char* pattern; int result; };
  // 0 is a match and -1 none. A star takes characters up to the first one equal to what follows it
  // and never tries a later one: for AXBYB against A*B it stops at the first B, which leaves YB
  // unmatched. For ABCD against *C? it stops at C and the "?" takes D.
  const Case cases[] = {{"AXBYB", "A*B", -1}, {"AB", "A*B", 0},     {"A.PNG", "*.PNG", 0}, {"ABC", "A?C", 0},
                        {"ABC", "*", 0},      {"ABC", "A**", 0},    {"ABC", "AB", -1},     {"AB", "ABC", -1},
                        {"ABC", "?", -1},     {"ABCD", "*C?", 0},   {"", "*", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.result, MatchArchiveFindPattern(&record, c.name, c.pattern)) << c.name << " " << c.pattern;
}

TEST_F(SmallArchive, LookupsAndReads) {
  uint64_t dir;
  // The result is an entry's place, where 0 and up is valid, and -1 means not found, hence the
  // comparison with 0 instead of a test for equality.
  EXPECT_GE(FindArchiveEntry(&record, "sub\\inner\\D", &dir), 0);  // case of a-z ignored
  EXPECT_GE(FindArchiveEntry(&record, "SUB/C.TXT", &dir), 0);
  EXPECT_EQ(-1, FindArchiveEntry(&record, "F\\Y", &dir));  // F is a file
  EXPECT_EQ(-1, FindArchiveEntry(&record, "sub", &dir));   // a folder is not a file
  EXPECT_EQ(-1, FindArchiveEntry(&record, "sub\\", &dir));
  ArchiveFileState s;
  ASSERT_EQ(0, OpenArchiveFile(&s, &record, "ten.bin", 0));
  uint8_t buffer[8];
  EXPECT_EQ(4u, ReadInArchiveFile(&s, buffer, 4));
  EXPECT_EQ(4u, ReadInArchiveFile(&s, buffer, 4));
  EXPECT_EQ(2u, ReadInArchiveFile(&s, buffer, 4));
  // The read that came back short does not set the end mark. Only the next one, which starts at
  // the end and gets nothing, does, so a loop that tests the mark runs one empty read at the end.
  EXPECT_EQ(0, IsArchiveFileAtEnd(&s));
  EXPECT_EQ(0u, ReadInArchiveFile(&s, buffer, 4));
  EXPECT_EQ(-1, IsArchiveFileAtEnd(&s));
  EXPECT_EQ(0, SeekInArchiveFile(&s, 3, 7));  // an unknown origin counts from the start
  EXPECT_EQ(3, TellArchiveFile(&s));
  // A seek clears the end mark.
  EXPECT_EQ(0, IsArchiveFileAtEnd(&s));
  // Two bytes before the end of 10 is position 8, so asking for 8 bytes gives only "89".
  EXPECT_EQ(0, SeekInArchiveFile(&s, -2, 2));
  EXPECT_EQ(2u, ReadInArchiveFile(&s, buffer, 8));
  EXPECT_EQ(0, std::memcmp(buffer, "89", 2));
  EXPECT_EQ(0, SeekInArchiveFile(&s, -100, 1));
  EXPECT_EQ(0, TellArchiveFile(&s));
  // The position is 0 here, so the sum is the largest 64-bit value, and it must be clamped to the
  // size, 10.
  EXPECT_EQ(0, SeekInArchiveFile(&s, INT64_MAX, 1));
  EXPECT_EQ(10, TellArchiveFile(&s));
  EXPECT_EQ(0, CloseArchiveFile(&s));
  EXPECT_EQ(-1, OpenArchiveFile(&s, &record, "missing", 0));
}

namespace {

// Field positions of an archive written unpacked and unscrambled.
struct Layout {
  // The table, files and dirs members are positions from the start of the image. Entry and Dir
  // hand out copies, so a change reaches the image only through the matching Set call; likewise a
  // change to the header needs SetHeader.
  Bytes image;
  ArchiveHeader header;
  size_t table, files, dirs;
  ArchiveFileEntry Entry(size_t i) const {
    ArchiveFileEntry e;
    ReadArchiveFileEntry(image.data() + files + i * kArchiveFileEntrySize, &e);
    return e;
  }
  void SetEntry(size_t i, const ArchiveFileEntry& e) {
    WriteArchiveFileEntry(e, image.data() + files + i * kArchiveFileEntrySize);
  }
  ArchiveDirEntry Dir(size_t i) const {
    ArchiveDirEntry d;
    ReadArchiveDirEntry(image.data() + dirs + i * kArchiveDirEntrySize, &d);
    return d;
  }
  void SetDir(size_t i, const ArchiveDirEntry& d) {
    WriteArchiveDirEntry(d, image.data() + dirs + i * kArchiveDirEntrySize);
  }
  void SetHeader() { WriteArchiveHeader(header, image.data()); }
};

// Root entries: 0 the root itself, 1 "a.txt", 2 "sub"; then sub's "b.txt" (3).
Layout MakeLayout(PackMode mode) {
  PackNode root;
  root.directory = true;
  // The text is made for the packed modes: the second "abcdefgh" gives LZ a match 8 bytes back,
  // and the 300 letters after it give a long run. With "end" the file has 319 bytes.
  root.children = {File("a.txt", "abcdefghabcdefgh" + std::string(300, 'a') + "end"),
                   Folder("sub", {File("b.txt", "bee")})};
  rzpack::PackOptions options;
  // With scrambling and table packing off, each field stands in the image at its plain position
  // and can be changed there directly.
  options.scramble = false;
  options.packTable = false;
  options.mode = mode;
  Layout l;
  l.image = Pack(root, options);
  ReadArchiveHeader(l.image.data(), &l.header);
  l.table = l.header.tablePosition;
  l.files = l.table + l.header.fileTableOffset;
  l.dirs = l.table + l.header.dirTableOffset;
  return l;
}

// Works on its own copy of the image and returns the open's result. A refusal must also mark the
// fault as bad, so that the caller can tell damage from other failures.
int TryOpen(Bytes image) {
  ArchiveRecord record;
  ClearArchiveRecord(&record);
  ArchiveOpenFault fault;
  const int result = OpenArchiveInMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr, &fault);
  if (result == 0) {
    CloseArchiveRecord(&record);
  } else {
    EXPECT_EQ(1, fault.bad);
  }
  return result;
}

}  // namespace

TEST(ArchiveChecks, RefusesDamagedTables) {
  // Far past the end of any image here, yet small enough that adding a position, or multiplying by
  // an entry's size, does not wrap round in 64 bits. A check therefore has to refuse it for being
  // too large.
  const uint64_t huge = 0x7FFFFFFFFFFFull;
  struct Case { const char* what; std::function<void(Layout&)> damage; };
  const Case cases[] = {
      {"magic", [](Layout& l) { l.image[0] = 'X'; }},
      {"version 7", [](Layout& l) { l.image[2] = 7; }},
      {"cut header", [](Layout& l) { l.image.resize(40); }},
      {"table size past the end", [](Layout& l) { l.header.tableSize += 1; l.SetHeader(); }},
      {"table position past the end", [&](Layout& l) { l.header.tablePosition = huge; l.SetHeader(); }},
      {"data position past the end", [&](Layout& l) { l.header.dataPosition = huge; l.SetHeader(); }},
      {"file table past the table", [&](Layout& l) { l.header.fileTableOffset = huge; l.SetHeader(); }},
      {"directory table past the table", [&](Layout& l) { l.header.dirTableOffset = huge; l.SetHeader(); }},
      {"root with a parent", [](Layout& l) { auto d = l.Dir(0); d.parentOffset = 32; l.SetDir(0, d); }},
      // The root's own entry is where its directory entry says, not at 0.
      {"root's own entry a file", [](Layout& l) { auto d = l.Dir(0); d.fileEntryOffset = 72; l.SetDir(0, d); }},
      {"root's own entry another folder's", [](Layout& l) { auto d = l.Dir(0); d.fileEntryOffset = 144; l.SetDir(0, d); }},
      {"huge entry count", [&](Layout& l) { auto d = l.Dir(0); d.entryCount = huge; l.SetDir(0, d); }},
      {"entries past the table", [&](Layout& l) { auto d = l.Dir(0); d.firstEntryOffset = huge; l.SetDir(0, d); }},
      {"name past the table", [&](Layout& l) { auto e = l.Entry(1); e.nameOffset = huge; l.SetEntry(1, e); }},
      {"huge name length", [](Layout& l) {
         // A name starts with its length in units as two bytes, low byte first. Setting both to FF
         // claims 65535 units, or 262140 bytes for each of its two forms.
         const size_t at = l.table + l.Entry(1).nameOffset;
         l.image[at] = 0xFF;
         l.image[at + 1] = 0xFF;
       }},
      {"display form past the table", [](Layout& l) {
         // A name at the end of the table whose upper-case form fits and
         // whose display form lies beyond it: both forms count.
         const uint32_t n = 2;
         const uint64_t at = l.header.tableSize;
         // Two bytes of length, two of check value and 8 of the upper-case form "AB" padded with
         // zeros. The length and the check are right, so only the second 8 bytes, which the table
         // no longer holds, can be the reason to refuse it.
         const Bytes name = {(uint8_t)n, 0, 'A' + 'B', 0, 'A', 'B', 0, 0, 0, 0, 0, 0};
         l.image.insert(l.image.begin() + (long)(l.table + at), name.begin(), name.end());
         l.header.tableSize += (uint32_t)name.size();
         l.SetHeader();
         auto e = l.Entry(1);
         e.nameOffset = at;
         l.SetEntry(1, e);
       }},
      {"name without its end", [](Layout& l) {
         const size_t at = l.table + l.Entry(1).nameOffset;
         const size_t n = ReadLe16(&l.image[at]);
         // Skips the 4 bytes of length and check and the upper-case form, then fills the display
         // form, so no zero is left to end it. For a.txt, with 2 units, these are bytes 12 to 19
         // of the name.
         std::fill(l.image.begin() + at + 4 + 4 * n, l.image.begin() + at + 4 + 8 * n, 'x');
       }},
      {"folder pointing at the root", [](Layout& l) { auto e = l.Entry(2); e.dataOffset = 0; l.SetEntry(2, e); }},
      {"folder whose parent is itself", [](Layout& l) { auto d = l.Dir(1); d.parentOffset = 32; l.SetDir(1, d); }},
      {"folder entry of another", [](Layout& l) { auto d = l.Dir(1); d.fileEntryOffset = 72; l.SetDir(1, d); }},
      {"folder listing its parent", [](Layout& l) {
         // Entries 1 and 2 belong to the root, and entry 2 is "sub" itself. A walk that followed
         // this listing would come back to the folder it is in.
         auto d = l.Dir(1);
         d.firstEntryOffset = 72;
         d.entryCount = 2;
         l.SetDir(1, d);
       }},
      {"data past the end", [&](Layout& l) { auto e = l.Entry(1); e.dataOffset = huge; l.SetEntry(1, e); }},
      {"data size past the end", [](Layout& l) { auto e = l.Entry(1); e.dataSize = 1u << 30; l.SetEntry(1, e); }},
      {"stored size past the end", [](Layout& l) { auto e = l.Entry(3); e.dataSize += 10000; l.SetEntry(3, e); }},
  };
  // The undamaged image must open first; otherwise a refusal below would prove nothing about the
  // damage.
  ASSERT_EQ(0, TryOpen(MakeLayout(PackMode::kStore).image));
  for (const Case& c : cases) {
    // A new layout for each case keeps the damage of one out of the next.
    Layout l = MakeLayout(PackMode::kStore);
    c.damage(l);
    EXPECT_EQ(-1, TryOpen(l.image)) << c.what;
  }
}

TEST(ArchiveChecks, RefusesDamagedPackedFiles) {
  struct Case { const char* what; PackMode mode; std::function<void(Layout&)> damage; };
  const Case cases[] = {
      {"LZ size beyond the data", PackMode::kLz, [](Layout& l) { auto e = l.Entry(1); e.lzSize += 1u << 20; l.SetEntry(1, e); }},
      {"LZ head promising more", PackMode::kLz, [](Layout& l) {
         // The LZ stream's own head still says 319 bytes while the entry now says 320; the two
         // must agree.
         auto e = l.Entry(1);
         e.dataSize += 1;
         l.SetEntry(1, e);
       }},
      {"LZ match before the start", PackMode::kLz, [](Layout& l) {
         // The first match repeats "abcdefgh" from 8 bytes back; make it 201.
         const size_t at = l.header.dataPosition + l.Entry(1).dataOffset;
         // This byte of the stream announces matches. Written twice it stands for itself, so the
         // scan looks for one followed by a different byte.
         const uint8_t escape = l.image[at + 8];
         for (size_t i = at + 9; i + 2 < at + l.Entry(1).lzSize; ++i) {
           if (l.image[i] == escape && l.image[i + 1] != escape) {
             // Codes above the escape byte are stored one higher so that a code never looks like a
             // doubled escape; this takes the one off again.
             const uint8_t code = l.image[i + 1] > escape ? l.image[i + 1] - 1 : l.image[i + 1];
             EXPECT_EQ(0, code & 3);
             // When bit 4 of the code is set, one more length byte comes before the distance, so
             // it is stepped over. The distance is stored less one: 200 means 201 bytes back,
             // although only 8 bytes have been written by then.
             l.image[i + 2 + ((code & 4) ? 1 : 0)] = 200;
             break;
           }
         }
       }},
      {"Huffman size claim", PackMode::kHuffman, [](Layout& l) {
         // Claims 268435456 bytes for a file whose stream unpacks to far fewer.
         auto e = l.Entry(1);
         e.dataSize = 1u << 28;
         l.SetEntry(1, e);
       }},
      {"Huffman stream cut", PackMode::kHuffman, [](Layout& l) {
         auto e = l.Entry(1);
         // Only 40 bytes of the stream are left to decode from, while the sizes it should unpack
         // to stay as they were.
         e.huffmanSize = 40;
         l.SetEntry(1, e);
       }},
      {"both, LZ size wrong", PackMode::kBoth, [](Layout& l) { auto e = l.Entry(1); e.lzSize -= 1; l.SetEntry(1, e); }},
  };
  for (const Case& c : cases) {
    Layout l = MakeLayout(c.mode);
    {
      // Before the damage the file must open and read in this packing mode. The open works on a
      // copy, so the image that is damaged afterwards is still as it was packed.
      ArchiveRecord good;
      ClearArchiveRecord(&good);
      ASSERT_EQ(0, OpenArchiveInMemory(&good, l.image.data(), l.image.size(), 1, 0, nullptr, nullptr)) << c.what;
      Bytes back;
      ASSERT_TRUE(ReadInMemory(&good, "a.txt", &back)) << c.what;
      CloseArchiveRecord(&good);
    }
    c.damage(l);
    ArchiveRecord record;
    ClearArchiveRecord(&record);
    // Refusing the whole archive is accepted as well. If it does open, the damaged file must fail
    // in OpenArchiveFile already, before a read hands out any bytes.
    if (OpenArchiveInMemory(&record, l.image.data(), l.image.size(), 1, 0, nullptr, nullptr) != 0) continue;
    ArchiveFileState s;
    EXPECT_EQ(-1, OpenArchiveFile(&s, &record, "a.txt", 0)) << c.what;
    Bytes back;
    EXPECT_TRUE(ReadInMemory(&record, "sub\\b.txt", &back)) << c.what;  // the rest still serves
    CloseArchiveRecord(&record);
  }
}

// Random damage to a packed, scrambled archive: refused or read, never a
// crash (the sanitizers watch).
TEST(ArchiveChecks, SurvivesRandomDamage) {
  // The fixed seed makes the same 400 rounds come back on every run, so a failure can be repeated.
  rztest::TestRng rng(77);
  PackNode root;
  root.directory = true;
  size_t budget = 20000;
  RandomFolder(rng, &root, 2, true, &budget);
  rzpack::PackOptions options;
  options.mode = PackMode::kMixed;
  options.spanKb = 1;
  const Bytes good = Pack(root, options);
  std::vector<Item> files, folders;
  Flatten(root, "", &files, &folders);
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes image = good;
    const int kind = (int)(rng.Next() % 3);
    if (kind == 0) {
      // About a third of the rounds cut the image, to anything from 0 bytes to one less than its
      // size.
      image.resize(rng.Next() % image.size());
    } else {
      for (int k = 1 + (int)(rng.Next() % 4); k > 0; --k) {
        // Mostly the header and the table block at the end.
        const size_t at = rng.Next() % 2 ? rng.Next() % 64 : image.size() - 1 - rng.Next() % std::min<size_t>(image.size(), 400);
        // The value is never 0, so each step does change the byte it hits.
        image[at] ^= (uint8_t)(1 + rng.Next() % 255);
      }
    }
    ArchiveRecord record;
    ClearArchiveRecord(&record);
    if (OpenArchiveInMemory(&record, image.data(), image.size(), rng.Next() % 2, rng.Next() % 2, nullptr,
                            nullptr) != 0)
      continue;
    ++opened;
    for (const Item& f : files) {
      Bytes back;
      // The result is left unused on purpose: a damaged file may be refused or read with other
      // contents, and only the way there is tested. The paths come from the undamaged tree.
      ReadInMemory(&record, f.path, &back);
    }
    for (const Item& folder : folders) {
      FileInfoRecord info;
      if (ArchiveFindRecord* find = FindFirstInArchive(&record, (folder.path + "\\*").c_str(), &info)) {
        // The loop body is empty because walking the listing to its end is the whole test.
        while (FillArchiveFindData(find, &info) == 0) {
        }
        RZ_FREE(find);
      }
    }
    CloseArchiveRecord(&record);
  }
  // If every image were refused at the open, the reads and listings above would never have run.
  EXPECT_GT(opened, 0);
}

// ---- Names in every offered code, read from memory ---------------------------

TEST(ArchiveNames, EveryOfferedCodeReadsTheSameFromMemory) {
  PackNode root;
  root.directory = true;
  root.children = {File("alpha.txt", "first"), Folder("Zeta", {File("beta.bin", "second")})};
  for (const int32_t code : {65001, 1200, 1201, 32766, 32767}) {
    SCOPED_TRACE(code);
    rzpack::PackOptions options;
    options.nameCode = code;
    Bytes image = Pack(root, options);
    ArchiveRecord record;
    ClearArchiveRecord(&record);
    // Opened without a copy, so the names are read in the caller's own buffer, which must stay
    // alive until the record is closed.
    ASSERT_EQ(0, OpenArchiveInMemory(&record, image.data(), image.size(), 0, 0, nullptr, nullptr));
    EXPECT_EQ(code, record.nameCode);
    std::set<std::string> listed;
    FileInfoRecord info;
    // The pattern has to be in the archive's own code like any path; a plain "*" would not be a
    // whole character in the codes of two or four bytes.
    ArchiveFindRecord* find = FindFirstInArchive(&record, InNameCode("*", code).data(), &info);
    ASSERT_NE(nullptr, find);
    do listed.insert(Utf8(WString(info.name)));
    while (FillArchiveFindData(find, &info) == 0);
    RZ_FREE(find);
    EXPECT_EQ((std::set<std::string>{"alpha.txt", "Zeta", "."}), listed);
    // The second path differs in case from the stored Zeta\beta.bin, so the lookup must ignore
    // case in each unit size and byte order.
    for (const auto& [path, contents] : {std::pair<std::string, std::string>{"alpha.txt", "first"},
                                         {"zeta\\BETA.bin", "second"}}) {
      Bytes back;
      ASSERT_TRUE(ReadInMemory(&record, path, &back)) << path;
      EXPECT_EQ(contents, std::string(back.begin(), back.end()));
      uint64_t position, size;
      EXPECT_EQ(0, GetArchiveFileLocation(&record, 65001, path.c_str(), &position, &size)) << path;
      EXPECT_EQ(contents.size(), size);
    }
    CloseArchiveRecord(&record);
  }
}

// ---- What opening may unpack ----------------------------------------------

namespace {

// Sets unpack limits for one scope.
struct LimitsScope {
  // This initialiser runs before the constructor's body, so it keeps the limits in force before
  // the scope. The destructor puts them back even when an ASSERT leaves the test early, which
  // matters because the limits are shared by the whole process.
  ArchiveUnpackLimits saved = GetArchiveUnpackLimits();
  explicit LimitsScope(const ArchiveUnpackLimits& limits) { SetArchiveUnpackLimits(limits); }
  ~LimitsScope() { SetArchiveUnpackLimits(saved); }
};

}  // namespace

TEST(ArchiveLimits, TableBlockOverTheLimitIsRefused) {
  PackNode root;
  root.directory = true;
  // Forty entries with their names make the unpacked table larger than the 2048 bytes allowed
  // below, which is checked before the limit is tried.
  for (int i = 0; i < 40; ++i) root.children.push_back(File("file" + std::to_string(i) + ".txt", "x"));
  const Bytes image = Pack(root, rzpack::PackOptions());
  ArchiveHeader header;
  ReadArchiveHeader(image.data(), &header);
  ASSERT_GT(header.tableSize, 2048u);
  {
    LimitsScope scope({2048, 0, 0});
    EXPECT_EQ(-1, TryOpen(image));
  }
  // The same image opens once the old limits are back, so the refusal came from the limit and not
  // from the image.
  EXPECT_EQ(0, TryOpen(image));
}

TEST(ArchiveLimits, PackedFileUnpackingFarBeyondItsStoredBytesIsRefused) {
  // 2 MiB of zeros packs to a few hundred bytes.
  PackNode root;
  root.directory = true;
  root.children = {File("zeros.bin", std::string(2u << 20, '\0')), File("small.txt", "small")};
  rzpack::PackOptions options;
  options.mode = PackMode::kBoth;
  Bytes image = Pack(root, options);
  ArchiveRecord record;
  ClearArchiveRecord(&record);
  ASSERT_EQ(0, OpenArchiveInMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr));
  Bytes back;
  {
    // The archive is already open when these limits are set, and it is not opened again after they
    // end, so they are looked up at each file's opening. The 2 MiB file exceeds the 1 MiB given
    // here, while the 5 bytes of small.txt stay far below it.
    LimitsScope scope({0, 1024, 1u << 20});
    EXPECT_FALSE(ReadInMemory(&record, "zeros.bin", &back));
    EXPECT_TRUE(ReadInMemory(&record, "small.txt", &back));
  }
  // Under the default floor it is an ordinary file.
  ASSERT_TRUE(ReadInMemory(&record, "zeros.bin", &back));
  EXPECT_EQ(2u << 20, back.size());
  CloseArchiveRecord(&record);
}

TEST(ArchiveLimits, ManyFoldersAreWalkedWhateverTheTableSize) {
  // More folders waiting at once than the walk starts with room for.
  PackNode root;
  root.directory = true;
  // All 100 folders hang directly under the root, so they are found together before the first of
  // them has been visited.
  for (int i = 0; i < 100; ++i) root.children.push_back(Folder("f" + std::to_string(i), {File("in.txt", "n")}));
  rzpack::PackOptions options;
  options.lzEffort = 4;
  Bytes image = Pack(root, options);
  ArchiveRecord record;
  ClearArchiveRecord(&record);
  ASSERT_EQ(0, OpenArchiveInMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr));
  Bytes back;
  // The last folder is the one that would be lost if the list of waiting folders did not grow.
  EXPECT_TRUE(ReadInMemory(&record, "f99\\in.txt", &back));
  CloseArchiveRecord(&record);
}

#ifndef _WIN32
// ---- Archive bombs, measured in a child process ----------------------------

TEST(ArchiveLimits, BombsAreRefusedBeforeTheyAreUnpacked) {
  constexpr uint32_t kClaim = 0xFFFFFFFFu;
  const Bytes lz = rztest::LzZeros(kClaim);
  // Without an output buffer the decoder only returns the size the stream claims. The result is
  // compared in 64 bits, since the claim does not fit a signed 32-bit number.
  ASSERT_EQ((int64_t)kClaim, DecodeEngineLz(lz.data(), lz.size(), nullptr, 0));
  const Bytes huffman = rzpack::EncodeEngineHuffman(lz.data(), lz.size());

  // A table block that unpacks to 4 GiB.
  ArchiveHeader h{};
  h.magic = kArchiveMagic;
  h.version = kArchiveVersion;
  h.tableSize = kClaim;
  // The table block follows the header directly and there is no file data. With scrambling marked
  // off, no key is involved.
  h.dataPosition = h.tablePosition = kArchiveHeaderSize;
  h.charCode = 65001;
  h.flags = kArchiveFlagNotScrambled;
  h.huffmanSpanKb = kArchiveSpanWhole;
  Bytes tableBomb(kArchiveHeaderSize, 0);
  WriteArchiveHeader(h, tableBomb.data());
  tableBomb.insert(tableBomb.end(), huffman.begin(), huffman.end());

  // One file whose Huffman-coded LZ stream unpacks to 4 GiB.
  Layout l = MakeLayout(PackMode::kBoth);
  Bytes fileBomb(l.image.begin(), l.image.begin() + (long)kArchiveHeaderSize);
  fileBomb.insert(fileBomb.end(), huffman.begin(), huffman.end());
  // The old table goes behind the large stream, so the header must get its new position. Offsets
  // inside the table count from its start and stay valid.
  fileBomb.insert(fileBomb.end(), l.image.begin() + (long)l.table, l.image.end());
  l.header.tablePosition = kArchiveHeaderSize + huffman.size();
  WriteArchiveHeader(l.header, fileBomb.data());
  ArchiveFileEntry e = l.Entry(1);
  // The stream comes first in the data, and all three sizes match what it really holds. Nothing in
  // the entry contradicts anything else, so only the unpack limit gives a reason to refuse it.
  e.dataOffset = 0;
  e.dataSize = kClaim;
  e.lzSize = lz.size();
  e.huffmanSize = huffman.size();
  WriteArchiveFileEntry(e, fileBomb.data() + l.header.tablePosition + l.header.fileTableOffset + kArchiveFileEntrySize);

  const struct {
    const char* what;
    const Bytes& image;
    const char* log;
  } bombs[] = {{"table", tableBomb, "archive: the table block of 4294967295 bytes"},
               {"file", fileBomb, "archive: a packed file of 4294967295 bytes"}};
  for (const auto& b : bombs) {
    SCOPED_TRACE(b.what);
    // Runs in a child process so that memory use is counted for this archive alone. A result of 1
    // means the archive was refused, 2 that the file was, and 0 that both opened.
    const rztest::ChildPeak run = rztest::RunMeasured([&](uint64_t*) -> int64_t {
      // The open works in place here, so it needs a buffer it may write to; this copy counts
      // towards the growth measured.
      Bytes image = b.image;
      ArchiveRecord record;
      ClearArchiveRecord(&record);
      if (OpenArchiveInMemory(&record, image.data(), image.size(), 0, 0, nullptr, nullptr) != 0) return 1;
      ArchiveFileState state;
      const int opened = OpenArchiveFile(&state, &record, "a.txt", 0);
      if (opened == 0) CloseArchiveFile(&state);
      CloseArchiveRecord(&record);
      return opened == 0 ? 0 : 2;
    });
    ASSERT_TRUE(run.ran);
    EXPECT_NE(0, run.result);
    // The message shows that the size was the reason, not some other mistake in the image built by
    // hand.
    EXPECT_NE(std::string::npos, run.stderrText.find(b.log)) << run.stderrText;
    // Unpacking the claim would need about 4 GiB, so staying under 64 MiB shows the refusal came
    // before the output was made.
    EXPECT_LT(run.peakGrowth, 64u << 20);
  }
}
#endif
