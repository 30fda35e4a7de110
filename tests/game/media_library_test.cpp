// The library: a generated folder tree scanned through the engine's file
// layer (sorting, kinds, caps, sub-folders, extension lines, the path-length
// rule) and the folder-set changes (add, move up).
#include <cstring>
#include <string>

#include "MediaFake.h"

namespace rztest {
namespace {

using namespace Trelvo;

// Fixture for the scans and folder changes. Media() and Pictures() give back one slot's lists in
// their stored order, relative to the test root and with forward slashes, so one comparison checks
// content, order and count on either platform.
class MediaLibrary : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    ReadSivveltExtensions();  // the default lines
  }
  // Writes each file under the test root and returns the folder's full path, the form the slots
  // take. With an empty list nothing is written, so the caller has to create the folder itself.
  std::string Folder(const std::string& name, std::initializer_list<const char*> files) {
    for (const char* file : files) Write(name + "/" + file, "x");
    return (root / name).u8string();
  }
  std::vector<std::string> Media(int slot) const {
    std::vector<std::string> names;
    for (int i = 0; i < gSlots.mediaCount[slot]; ++i) {
      names.push_back(fs::u8path(gLibrary.mediaList[slot][i]).lexically_relative(root).generic_u8string());
    }
    return names;
  }
  std::vector<std::string> Pictures(int slot) const {
    std::vector<std::string> names;
    for (int i = 0; i < gSlots.imageCount[slot]; ++i) {
      names.push_back(fs::u8path(gLibrary.imageList[slot][i]).lexically_relative(root).generic_u8string());
    }
    return names;
  }
};

TEST_F(MediaLibrary, ScanSortsByUnsignedBytesAndClassesByTheFirstLine) {
  const std::string a = Folder("A", {"b.mp4", "Zed.mp4", u8"é.mp4", "clip.mp4.wav", "a.wav", "x.jpg", "w.png",
                                      "v.bmp", "note.txt", "sub/s.mp3", "sub/s.png"});
  CopyField(gSlots.path[0], a.c_str());
  CopyField(gSlots.path[1], "/");  // one byte: never scanned
  gSlots.playMode[0] = gSlots.playMode[1] = 1;
  ScanSivveltFolders();
  ResetSivveltPlaylist();
  // Names compare as raw UTF-8 bytes: 'Z' is 0x5A, 'a' is 0x61 and 'é' begins with 0xC3, so it
  // sorts last. Compared as signed chars it would come first.
  const std::vector<std::string> media = {"A/Zed.mp4", "A/a.wav", "A/b.mp4", "A/clip.mp4.wav", u8"A/é.mp4"};
  EXPECT_EQ(Media(0), media);
  EXPECT_EQ(Pictures(0), (std::vector<std::string>{"A/v.bmp", "A/w.png", "A/x.jpg"}));
  EXPECT_EQ(gSlots.mediaCount[1], 0);
  EXPECT_EQ(gLibrary.totalMedia, 5);
  EXPECT_EQ(gLibrary.totalImages, 3);
  EXPECT_EQ(SivveltMediaKind(gLibrary.mediaList[0][3]), 2);  // clip.mp4.wav: ".mp4" comes first
  EXPECT_EQ(SivveltMediaKind(gLibrary.mediaList[0][1]), 11);
  EXPECT_EQ(SivveltMediaKind("note.txt"), 0);

  // The second scan must replace the lists, not add to them: six media are expected, not eleven.
  // Sub-folder files are sorted in by their whole path, so A/sub/s.mp3 falls between
  // A/clip.mp4.wav and A/é.mp4.
  gSlots.withSubfolders[0] = 1;
  ScanSivveltFolders();
  EXPECT_EQ(Media(0), (std::vector<std::string>{"A/Zed.mp4", "A/a.wav", "A/b.mp4", "A/clip.mp4.wav", "A/sub/s.mp3",
                                                u8"A/é.mp4"}));
  EXPECT_EQ(Pictures(0), (std::vector<std::string>{"A/sub/s.png", "A/v.bmp", "A/w.png", "A/x.jpg"}));
}

TEST_F(MediaLibrary, OneByteLinesScanOnlyAsSoundAndNeverClassify) {
  const std::string a = Folder("A", {"one.mp4", "two.mkv", "three.wav"});
  // Clears the default lines, so the two one-byte lines set next are the only ones in 1 to 19 that
  // can match.
  for (int line = 1; line < 20; ++line) std::memset(gLibrary.extTable[line], 0, kPathBytes);
  CopyField(gLibrary.extTable[1], "v");   // a one-byte video line is ignored
  CopyField(gLibrary.extTable[11], "4");  // a one-byte sound line lists every name ending in it
  CopyField(gSlots.path[0], a.c_str());
  ScanSivveltFolders();
  // Had the "v" line been searched, two.mkv and three.wav would be listed too, as both names end
  // in v.
  EXPECT_EQ(Media(0), (std::vector<std::string>{"A/one.mp4"}));
  EXPECT_EQ(SivveltMediaKind(gLibrary.mediaList[0][0]), 0);
}

TEST_F(MediaLibrary, ListsStopAt999AndSubfoldersAt100) {
  for (int i = 0; i < 1005; ++i) Write("Big/f" + std::to_string(1000 + i) + ".wav", "");
  // One clip in each sub-folder makes the media count equal the number of sub-folders searched.
  for (int i = 0; i < 105; ++i) Write("Deep/d" + std::to_string(100 + i) + "/clip.mp3", "");
  CopyField(gSlots.path[0], (root / "Big").u8string().c_str());
  CopyField(gSlots.path[1], (root / "Deep").u8string().c_str());
  gSlots.withSubfolders[1] = 1;
  ScanSivveltFolders();
  EXPECT_EQ(gSlots.mediaCount[0], 999);
  EXPECT_EQ(gSlots.mediaCount[1], 100);
  // Sorted whatever order the search gave.
  for (int i = 1; i < gSlots.mediaCount[0]; ++i) {
    // The strict comparison also rules out the same path being listed twice.
    ASSERT_LT(CompareNames(gLibrary.mediaList[0][i - 1], gLibrary.mediaList[0][i]), 0);
  }
}

TEST_F(MediaLibrary, PathsThatDoNotFitAreSkippedNotCut) {
#ifdef _WIN32
  GTEST_SKIP() << "the fixture's 256-byte file path is beyond the Windows path limit";
#endif
  const size_t base = root.u8string().size() + 1;
  // The subtraction below is unsigned and would wrap round if the root's path were longer than 250
  // bytes.
  ASSERT_LT(base, 200u);
  const std::string folder(250 - base, 'd');  // the folder path is 250 bytes
  // 250 + 6 bytes gives a path of 256, which is listed; the longer name below makes 250 + 23 = 273
  // and must be left out whole.
  Write(folder + "/a.mp4", "");
  Write(folder + "/a-much-longer-name.mp4", "");
  CopyField(gSlots.path[0], (root / folder).u8string().c_str());
  ScanSivveltFolders();
  ASSERT_EQ(gSlots.mediaCount[0], 1);
  EXPECT_EQ(std::strlen(gLibrary.mediaList[0][0]), 256u);
  char out[kPathBytes];
  // 250 + 1 + 9 = 260 bytes is refused and leaves an empty string, not a shortened path; one byte
  // less, 259, is accepted.
  EXPECT_FALSE(JoinPath(out, std::string(250, 'a').c_str(), "/", "123456789"));
  EXPECT_EQ(out[0], 0);
  EXPECT_TRUE(JoinPath(out, std::string(250, 'a').c_str(), "/", "12345678"));
}

TEST_F(MediaLibrary, CompareNamesIsUnsignedBytewise) {
  struct Case {
    const char *a, *b;
    int expected;
  };
  // The results are compared exactly, so CompareNames has to return -1, 0 or 1 and not just the
  // right sign. 0x7F against 0x80 is the point where signed and unsigned order part.
  const Case cases[] = {{"B", "a", -1}, {"a", u8"é", -1}, {"ab", "a", 1}, {"x", "x", 0}, {"\x7f", "\x80", -1}};
  for (const Case& c : cases) EXPECT_EQ(CompareNames(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST_F(MediaLibrary, AddingAFolderTakesTheFirstFreeSlotAndRefusesShortExtensions) {
  const std::string pictures = Folder("Holiday.trips", {"p.jpg"});
  const std::string empty = Folder("Empty.folder", {});
  // Folder() had no files to write here, so the directory is made by hand.
  fs::create_directories(empty);
  CopyField(gSlots.path[0], "/taken");
  AddSivveltFolder((root / "Some.abc").u8string().c_str());
  EXPECT_EQ(gSlots.path[1][0], 0);
  AddSivveltFolder(pictures.c_str());
  EXPECT_STREQ(gSlots.path[1], pictures.c_str());
  EXPECT_EQ(gSlots.playMode[1], 2);
  // The picture is counted without a scan being called here, so adding a folder also scans it. The
  // folder with nothing to play is still added, but with play mode 0.
  EXPECT_EQ(gLibrary.totalImages, 1);
  EXPECT_NE(gSlots.labelScreen[1], -1);
  AddSivveltFolder(empty.c_str());
  EXPECT_STREQ(gSlots.path[2], empty.c_str());
  EXPECT_EQ(gSlots.playMode[2], 0);
  std::string expected = "/taken\r\n" + pictures + "\r\n" + empty + "\r\n";
  // The list file has a line for every slot, blank when free: 3 used + 22 blank = 25.
  for (int i = 0; i < 22; ++i) expected += "\r\n";
  EXPECT_EQ(Read("gg_folderlist.txt"), expected);
}

TEST_F(MediaLibrary, MovingUpSwapsEverySetting) {
  for (int s = 0; s < 4; ++s) {
    CopyField(gSlots.path[s], ("/f" + std::to_string(s)).c_str());
    // Each slot gets its own values, so a setting left behind by the swap shows up as another
    // slot's number.
    gSlots.rarity[s] = s;
    gSlots.segmentChoice[s] = s + 1;
    gSlots.volumeOffset[s] = -s;
    gSlots.resumeSeconds[s] = 10 * s;
    gSlots.labelScreen[s] = 900 + s;
  }
  // The top slot has nothing above it, so the command must leave it in place.
  gPanel.commandSlot = 0;
  MoveSivveltFolderUp();
  EXPECT_STREQ(gSlots.path[0], "/f0");
  gPanel.commandSlot = 3;
  gPanel.openSlot = 3;
  MoveSivveltFolderUp();
  EXPECT_STREQ(gSlots.path[2], "/f3");
  EXPECT_STREQ(gSlots.path[3], "/f2");
  EXPECT_EQ(gSlots.rarity[2], 3);
  // Slot 3 now holds what slot 2 had: segment choice 2 + 1 = 3 and resume time 10 * 2 = 20.
  EXPECT_EQ(gSlots.segmentChoice[3], 3);
  EXPECT_EQ(gSlots.volumeOffset[2], -3);
  EXPECT_EQ(gSlots.resumeSeconds[3], 20);
  EXPECT_EQ(gSlots.labelScreen[2], 903);
  // The open slot follows its folder from 3 to 2.
  EXPECT_EQ(gPanel.openSlot, 2);
}

// A play number maps to the slot its media fall in: the first and last
// number of each slot, slots that are off or empty stepped over, the last
// slot reached, and a number past every slot's to slot 0's first.
TEST_F(MediaLibrary, PlayNumbersMapToSlotsAtEachBoundary) {
  int32_t counts[kSlots] = {};
  counts[0] = 3;
  counts[1] = 5;  // off
  counts[2] = 0;  // on but empty
  counts[3] = 2;
  counts[kSlots - 1] = 1;
  // Slot 1 is off although it has five media, and slot 2 is on with none; the others are on only
  // if they have media.
  for (int s = 0; s < kSlots; ++s) gSlots.playMode[s] = s == 1 ? 0 : counts[s] || s == 2 ? 1 : 0;
  // Slot 0 takes numbers 0 to 2, slot 3 takes 3 and 4 because slot 1's five are not counted, and
  // the last slot takes 5. From 6 on, the result is slot 0, index 0.
  const struct {
    int32_t number, slot, index;
  } cases[] = {{0, 0, 0}, {2, 0, 2}, {3, 3, 0}, {4, 3, 1}, {5, kSlots - 1, 0}, {6, 0, 0}, {100, 0, 0}};
  for (const auto& c : cases) {
    // Starting at -1, which no case expects, makes an output that MapToSlot leaves unset fail the
    // check.
    int32_t slot = -1, index = -1;
    MapToSlot(c.number, counts, &slot, &index);
    EXPECT_EQ(c.slot, slot) << c.number;
    EXPECT_EQ(c.index, index) << c.number;
  }
}

}  // namespace
}  // namespace rztest
