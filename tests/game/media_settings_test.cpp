// The background media's files: "gg_save.dat" kept byte for byte, the resume
// record filled on saving, short and out-of-range files, "gg_ext.txt"
// defaults and unsafe lines, and "gg_folderlist.txt".
#include <cstring>
#include <random>

#include "MediaFake.h"

namespace rztest {
namespace {

using namespace Trelvo;

// The memcpy takes any byte offset, aligned or not, and uses the machine's own byte order. Nothing
// checks the range: offset + 4 must not pass the end of the string.
void PutInt(std::string* image, size_t offset, int32_t value) { std::memcpy(&(*image)[offset], &value, 4); }
int32_t GetInt(const std::string& image, size_t offset) {
  int32_t value;
  std::memcpy(&value, &image[offset], 4);
  return value;
}

// A full image of random bytes whose fields hold valid values: strings end
// early with noise after their terminators, reserved parts stay random.
std::string ValidImage() {
  // The fixed seed gives the same noise on each run, so a byte mismatch can be reproduced.
  std::mt19937 random(7);
  std::string image(9104, 0);
  for (char& c : image) c = (char)(random() & 0xFF);
  // The 26 paths take 260 bytes each from offset 0, up to 6760 where the nextFile values begin.
  // The zero at byte 5 limits each path to five characters, and the 254 bytes behind it stay
  // noise.
  for (int s = 0; s < 26; ++s) image[s * 260 + 5] = 0;
  image[7112 + 20] = 0;
  image[7372 + 9] = 0;
  for (int i = 0; i < 26; ++i) {
    PutInt(&image, 6760 + 4 * i, i % 7);      // nextFile
    PutInt(&image, 6864 + 4 * i, i % 3);      // playMode
    PutInt(&image, 6968 + 4 * i, i % 2);      // withSubfolders
    // Runs through -9..9 and starts over at slot 19; slot 1 gets 1 - 9 = -8, which the round trip
    // checks.
    PutInt(&image, 7684 + 4 * i, i % 19 - 9); // volumeOffset
    PutInt(&image, 7788 + 4 * i, i % 6);      // rarity
    PutInt(&image, 7892 + 4 * i, i % 9);      // segmentChoice
    PutInt(&image, 7996 + 4 * i, i * 13);     // resumeSeconds
  }
  // Pairs of byte offset and value. The resume record here (count 5 at 7076, position 4000 at
  // 7080, slot 3 at 7084, file 2 at 7088) must agree with the player state the round trip sets up,
  // because saving fills these fields again.
  const int32_t fields[][2] = {{7072, 1},  {7076, 5},  {7080, 4000}, {7084, 3},  {7088, 2},  {7632, 1},
                               {7636, 35}, {7644, 120}, {7648, 1},   {7652, 210}, {7656, 45}, {7660, 95},
                               {7664, 7},  {7668, 4},  {7672, 9},    {7676, 0},  {7680, 1},  {8100, 2},
                               {8104, 1},  {8108, 0}};
  for (const auto& field : fields) PutInt(&image, (size_t)field[0], field[1]);
  return image;
}

TEST_F(MediaTest, SaveImageRoundTripsByteForByteWithItsReservedParts) {
  const std::string image = ValidImage();
  Write("gg_save.dat", image);
  ASSERT_EQ(LoadSivveltSettings(), 0);
  EXPECT_EQ(gSettings.zoom, 120);
  EXPECT_EQ(gSlots.volumeOffset[1], -8);
  // The player as it was when the file was written.
  gPlayer.currentSlot = 3;
  gPlayer.currentFile = 2;
  // Saving takes one second off: 5000 - 1000 gives the 4000 already in the image.
  gPlayer.positionMs = 5000;
  gSlots.mediaCount[3] = 5;
  CopyField(gLibrary.mediaList[3][2], gResume.currentFilePath);
  SaveSivveltSettings();
  EXPECT_EQ(Read("gg_save.dat"), image);
  // An empty log shows that loading accepted the image's values; a refused one would have added a
  // line.
  EXPECT_TRUE(Fake().log.empty());
  EXPECT_FALSE(fs::exists(root / "gg_save.dat.tmp"));
}

TEST_F(MediaTest, SavingFillsTheResumeRecord) {
  struct Case {
    int32_t resumeOn, resumeState, positionMs;
    int32_t savedState, savedPosition;
  };
  // Saving stores the position less 1000 ms and not below 0: 5000 gives 4000, 600 gives 0. With
  // resumeOn at 0 the saved state is 0 whatever it was before, yet the position is still stored,
  // as 999999 giving 998999 shows.
  const Case cases[] = {{1, 1, 5000, 1, 4000}, {1, 2, 600, 2, 0}, {0, 2, 1000, 0, 0}, {0, 1, 999999, 0, 998999}};
  for (const Case& c : cases) {
    ResetMediaState();
    gResume.resumeOn = c.resumeOn;
    gSettings.resumeState = c.resumeState;
    gPlayer.positionMs = c.positionMs;
    gPlayer.currentSlot = 4;
    gPlayer.currentFile = 1;
    gSlots.mediaCount[4] = 9;
    CopyField(gLibrary.mediaList[4][1], "lib/one.mp4");
    SaveSivveltSettings();
    const std::string image = Read("gg_save.dat");
    ASSERT_EQ(image.size(), 9104u);
    EXPECT_EQ(GetInt(image, 7632), c.savedState) << c.resumeOn;
    // The save also changes the live setting, not just the file.
    EXPECT_EQ(gSettings.resumeState, c.savedState);
    EXPECT_EQ(GetInt(image, 7080), c.savedPosition) << c.positionMs;
    EXPECT_EQ(GetInt(image, 7076), 9);
    EXPECT_EQ(GetInt(image, 7084), 4);
    EXPECT_EQ(GetInt(image, 7088), 1);
    EXPECT_STREQ(image.c_str() + 7112, "lib/one.mp4");
  }
}

TEST_F(MediaTest, ShortSaveFileKeepsTheBufferForItsMissingTail) {
  Write("gg_save.dat", ValidImage());
  ASSERT_EQ(LoadSivveltSettings(), 0);
  // 7640 is the end of the volume field (7636 + 4), so volume is the last value this file
  // supplies. The other bytes are zeros and do overwrite what the first load left.
  std::string shorter(7640, 0);  // ends before zoom
  PutInt(&shorter, 7636, 80);    // volume
  Write("gg_save.dat", shorter);
  ASSERT_EQ(LoadSivveltSettings(), 0);
  EXPECT_EQ(gSettings.volume, 80);
  // Zoom (7644) and pictureMode (8100) lie past the short file's end, so they keep 120 and 2 from
  // the first load, while path[0] inside it becomes empty.
  EXPECT_EQ(gSettings.zoom, 120);
  EXPECT_EQ(gSettings.pictureMode, 2);
  EXPECT_EQ(gSlots.path[0][0], 0);
}

TEST_F(MediaTest, MissingSaveFileKeepsDefaults) {
  EXPECT_EQ(LoadSivveltSettings(), -1);
  EXPECT_EQ(gSettings.volume, 50);
  EXPECT_EQ(gSettings.imageTime, 560);
  EXPECT_EQ(gSettings.fitMode, 2);
  EXPECT_EQ(gResume.resumeOn, 1);
}

TEST_F(MediaTest, OutOfRangeValuesTakeTheirDefaultsWithOneLogLine) {
  struct Case {
    size_t offset;
    int32_t value;
    const int32_t* field;
    int32_t expected;
  };
  // Each row is offset, stored value, the field it lands in and the value expected there. Offsets
  // such as 7892 + 8 pick one slot, here the third. Defaults are not always 0: subtitleLines turns
  // 2 into 5 but keeps 0, and savedSlot turns 25 into -1.
  const Case cases[] = {
      {7084, 25, &gResume.savedSlot, -1},       {7088, 1010, &gResume.savedFile, 0},
      {7892 + 8, 9, &gSlots.segmentChoice[2], 0}, {6864, 3, &gSlots.playMode[0], 0},
      {7788 + 4, -1, &gSlots.rarity[1], 0},     {7664, 2, &gSettings.subtitleLines, 5},
      {7664, 0, &gSettings.subtitleLines, 0},   {8100, 3, &gSettings.pictureMode, 0},
      {8108, -1, &gSettings.fitMode, 2},        {7632, 3, &gSettings.resumeState, 0},
      {7636, 101, &gSettings.volume, 50},       {7652, 61, &gSettings.imageTime, 61},
  };
  for (const Case& c : cases) {
    // A fresh valid image for each case leaves one changed field, so a log line can come from that
    // field alone.
    std::string image = ValidImage();
    PutInt(&image, c.offset, c.value);
    Write("gg_save.dat", image);
    Fake().log.clear();
    ASSERT_EQ(LoadSivveltSettings(), 0);
    EXPECT_EQ(*c.field, c.expected) << c.offset << " " << c.value;
    // A row that expects its own stored value back is an accepted one, such as imageTime 61, and
    // must log nothing.
    const bool inRange = c.expected == c.value;
    EXPECT_EQ(Fake().log.size(), inRange ? 0u : 1u) << c.offset;
    // The image keeps what the file held.
    EXPECT_EQ(GetInt(std::string((const char*)SivveltSaveImageBytes(), 9104), c.offset), c.value);
  }
}

TEST_F(MediaTest, MissingExtensionFileIsWrittenWithTheDefaultLines) {
  ReadSivveltExtensions();
  EXPECT_EQ(Read("gg_ext.txt"),
            "Video\r\n.avi\r\n.mp4\r\n.ogv\r\n.wmv\r\n.divx\r\n\r\n\r\n\r\n\r\nSound\r\n.wav\r\n.mp3\r\n.wma\r\n"
            "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
  EXPECT_STREQ(gLibrary.extTable[2], ".mp4");
  EXPECT_STREQ(gLibrary.extTable[13], ".wma");
  // Read back through the file layer, the same table.
  ReadSivveltExtensions();
  EXPECT_STREQ(gLibrary.extTable[10], "Sound");
  EXPECT_STREQ(gLibrary.extTable[11], ".wav");
  EXPECT_EQ(gLibrary.extTable[24][0], 0);
}

TEST_F(MediaTest, ExtensionLinesThatChangeTheSearchedPathsAreIgnored) {
  Write("gg_ext.txt", "V\r\n.mkv\r\n/../x\r\n.a\\b\r\nc:\r\n*\r\n.m?v\r\n.t..s\r\n\r\n\r\nS\r\n.flac\r\n../\r\n");
  ReadSivveltExtensions();
  EXPECT_STREQ(gLibrary.extTable[1], ".mkv");
  // A refused line leaves an empty entry in its place, so the entries after it do not move up.
  for (int line : {2, 3, 4, 5, 6, 7, 12}) EXPECT_EQ(gLibrary.extTable[line][0], 0) << line;
  EXPECT_STREQ(gLibrary.extTable[11], ".flac");
  // Seven lines are refused, but the whole file gives one log line.
  ASSERT_EQ(Fake().log.size(), 1u);
  // A missing leading dot ("4") and two separate dots (".x.y") are accepted; it is the adjacent
  // pair in ".t..s" that is refused.
  for (const char* safe : {".avi", ".mp4", ".divx", ".wav", "4", ".x.y"}) EXPECT_FALSE(IsUnsafeExtension(safe));
}

TEST_F(MediaTest, FolderListWritesTwentyFiveLinesAndReadsThemBack) {
  EXPECT_EQ(ReadSivveltFolderList(), -1);
  CopyField(gSlots.path[0], "C:/Pictures/Ferien");
  // The last slot with a name outside ASCII checks both the end of the list and that UTF-8
  // survives the file.
  CopyField(gSlots.path[24], u8"/home/u/Musik/Übung");
  ASSERT_EQ(WriteSivveltFolderList(), 0);
  const std::string text = Read("gg_folderlist.txt");
  EXPECT_EQ(text.rfind("C:/Pictures/Ferien\r\n\r\n", 0), 0u);
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 25u);
  // Without this reset the paths set above would still be in the slots and the read would prove
  // nothing.
  ResetMediaState();
  ASSERT_EQ(ReadSivveltFolderList(), 0);
  EXPECT_STREQ(gSlots.path[0], "C:/Pictures/Ferien");
  EXPECT_STREQ(gSlots.path[24], u8"/home/u/Musik/Übung");
  EXPECT_EQ(gSlots.path[1][0], 0);
  // Every slot got its label, the folder name drawn as text.
  EXPECT_NE(gSlots.labelScreen[0], -1);
  bool drawn = false;
  // The label shows the last part of the path: "/home/u/Musik/Übung" is drawn as "Übung".
  for (const MediaDraw& d : Media().draws) drawn = drawn || (d.what == "text" && d.text == u8"Übung");
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace rztest
