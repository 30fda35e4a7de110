// Start-up settings and the save files: defaults, the display-size file, the
// framed window on a small desktop, save images kept byte for byte, damaged
// files (the wrong size, a field the game cannot use) kept aside without
// overwriting earlier copies, saves that fail and data that does not load.
#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "GameFaults.h"
#include "SaveFiles.h"
#include "ShellTestSupport.h"

namespace {

using namespace Trelvo;
using rztest::Fake;
using rztest::ShellTest;

class ShellSaves : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    folder_ = rztest::MakeTempFolder("shell_saves_");
    ASSERT_FALSE(folder_.empty());
    AppendAscii(gGameFolder, kFolderUnits, folder_.c_str());
  }
  void TearDown() override {
    for (const char* name : {"save.dat", "ww_save.dat"}) {
      std::remove(Path(name).c_str());
      std::remove((Path(name) + ".tmp").c_str());
      RemoveKeptCopies(name);
    }
    rztest::RemoveFolder(folder_);
    ShellTest::TearDown();
  }
  std::string Path(const char* name) const { return folder_ + "/" + name; }
  std::string Path(const std::string& name) const { return Path(name.c_str()); }
  // The name of the n-th kept copy of a damaged file (1: the first).
  static std::string Kept(const char* name, int n) {
    return std::string(name) + ".bad" + (n == 1 ? "" : std::to_string(n));
  }
  void RemoveKeptCopies(const char* name) const {
    for (int n = 1; n <= 100; ++n) std::remove(Path(Kept(name, n)).c_str());
  }
  void Write(const char* name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(Path(name), std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const { Write(name.c_str(), bytes); }
  std::vector<uint8_t> Read(const std::string& name) const { return Read(name.c_str()); }
  std::vector<uint8_t> Read(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The compiled-in settings again, in the test's folder.
  void Defaults() const {
    ResetShellGlobals();
    AppendAscii(gGameFolder, kFolderUnits, folder_.c_str());
  }
  // The files the game writes on its defaults, without files to read (full
  // screen, the first display size).
  std::vector<uint8_t> DefaultFile(const char* name) const {
    Defaults();
    std::remove(Path("save.dat").c_str());
    std::remove(Path("ww_save.dat").c_str());
    ReadWindowSave();
    ReadSettingsSave();
    EXPECT_TRUE(WriteSaveFiles());
    return Read(name);
  }
  static void Put(std::vector<uint8_t>& image, int offset, int32_t value) {
    std::memcpy(&image[offset], &value, 4);
  }
  std::string folder_;
};

TEST_F(ShellSaves, WithoutFilesTheCompiledInSettingsStay) {
  ReadWindowSave();
  ReadSettingsSave();
  EXPECT_EQ(ReadSaveInt(WindowSaveImage, 0), 2);  // full screen
  EXPECT_EQ(gLanguage, 1);
  EXPECT_EQ(gSeVol, 16);
  EXPECT_EQ(gBgmVol, 16);
  EXPECT_EQ(gCamZoom, 1);
  EXPECT_EQ(gCamShake, 1);
  EXPECT_EQ(gGameOpacity, 18);
  EXPECT_EQ(KeyAssignment[12], 44);
  EXPECT_EQ(PadAssignment[4], 9);
  EXPECT_EQ(RankingTable[9].score, 500);
  EXPECT_EQ(RankingTable[9].code, 101010);
  EXPECT_TRUE(Fake().log.empty());
}

TEST_F(ShellSaves, TheSettingsImageRoundTripsAndKeepsUnlistedBytes) {
  std::vector<uint8_t> image(kSaveImageBytes);
  for (int i = 0; i < kSaveImageBytes; ++i) image[i] = (uint8_t)(i * 7 + 3);
  // Listed fields in range, so they are taken as stored.
  const int32_t scalars[][2] = {{4, 3}, {8, 20}, {12, 5}, {20, 0}, {32, 2}, {36, 1}, {40, 1}, {44, 1},
                                {48, 7}, {52, 9}, {56, 11}, {60, 1}, {64, 2}, {68, 0}};
  for (const auto& field : scalars) Put(image, field[0], field[1]);
  for (int i = 0; i < 10; ++i) {
    Put(image, 200 + 4 * i, 900 - i);
    Put(image, 240 + 4 * i, 2363636);
  }
  for (int i = 0; i < 20; ++i) {
    Put(image, 400 + 4 * i, i + 1);
    Put(image, 480 + 4 * i, 9 - i % 10);
  }
  // Progress: highest stage, stages unlocked, best score and the defeat
  // counts in range; the entries the game never reads keep the pattern.
  Put(image, 800, 1);
  Put(image, 840, 6);
  Put(image, 844, 900);
  for (int i = 0; i < 200; ++i) Put(image, 1200 + 4 * i, 99999 - 3 * i);
  Write("save.dat", image);
  ReadSettingsSave();
  EXPECT_TRUE(Fake().messages.empty());
  EXPECT_EQ(gSeVol, 3);
  EXPECT_EQ(gLanguage, 0);
  EXPECT_EQ(gCharacter, 2);
  EXPECT_EQ(gGameOpacity, 11);
  EXPECT_EQ(RankingTable[0].code, 2363636);
  EXPECT_EQ(KeyAssignment[0], 1);
  EXPECT_EQ(gRECODE[300], 1);
  EXPECT_EQ(gRECODE[301], (int32_t)(image[804] | image[805] << 8 | image[806] << 16 | (uint32_t)image[807] << 24));
  std::remove(Path("save.dat").c_str());
  WriteSaveFiles();
  EXPECT_EQ(Read("save.dat"), image);
  EXPECT_EQ(Read("ww_save.dat").size(), (size_t)kWindowSaveBytes);
  EXPECT_FALSE(std::ifstream(Path("save.dat.tmp")));
}

// A field just inside and just outside what the game can use, at each end
// of every kind of field of both files: the last good value loads as stored,
// the first bad one makes the whole file damaged (told, kept aside, defaults).
TEST_F(ShellSaves, EachFieldAtItsLastGoodAndFirstBadValue) {
  struct Bound {
    const char* file;
    int offset;
    int32_t good, bad;
  } const bounds[] = {
      {"save.dat", 4, 20, 21},                 // SE VOL
      {"save.dat", 4, 0, -1},
      {"save.dat", 8, 20, 21},                 // BGM VOL
      {"save.dat", 12, 0, -1},                 // VIBRATION
      {"save.dat", 12, 20, 21},
      {"save.dat", 20, 1, 2},                  // language
      {"save.dat", 20, 0, -1},
      {"save.dat", 32, 2, 3},                  // diver
      {"save.dat", 32, 0, -1},
      {"save.dat", 36, 1, 2},                  // mode
      {"save.dat", 40, 1, 2},                  // arcade style
      {"save.dat", 40, 0, -1},
      {"save.dat", 44, 1, 2},                  // background media
      {"save.dat", 48, 20, 21},                // its BGM override
      {"save.dat", 52, 0, -1},                 // its SE override
      {"save.dat", 56, 20, 21},                // transparency (0 or less: 18)
      {"save.dat", 60, 1, 2},                  // bubbles
      {"save.dat", 60, 0, -1},
      {"save.dat", 64, 2, 3},                  // camera zooming
      {"save.dat", 68, 0, -1},                 // camera vibration
      {"save.dat", 200, 99999999, 100000000},  // ranking scores: eight digits
      {"save.dat", 236, 0, -1},
      {"save.dat", 240, 2363636, 3000000},     // names: diver 2, letters 36
      {"save.dat", 244, 360000, 370000},       // first letter
      {"save.dat", 248, 3600, 3700},           // middle letter
      {"save.dat", 276, 36, 37},               // last letter
      {"save.dat", 276, 0, -1},
      {"save.dat", 400, 255, 256},             // keys
      {"save.dat", 476, 0, -1},
      {"save.dat", 480, 9, 10},                // pad buttons
      {"save.dat", 556, 0, -1},
      {"save.dat", 800, 1, 2},                 // highest stage cleared
      {"save.dat", 800, 0, -1},
      {"save.dat", 840, 6, 7},                 // stages unlocked
      {"save.dat", 840, 0, -1},
      {"save.dat", 844, 99999999, 100000000},  // best score
      {"save.dat", 844, 0, -1},
      {"save.dat", 1200, 99999, 100000},       // defeat counts
      {"save.dat", 1996, 0, -1},
      {"ww_save.dat", 0, 2, 3},                // window mode
      {"ww_save.dat", 0, 0, -1},
      {"ww_save.dat", 20, 1, 2},               // display choice
      {"ww_save.dat", 20, 0, -1},
  };
  // Each file as read (the settings through their globals).
  const std::vector<uint8_t> defaults[2] = {DefaultFile("save.dat"), DefaultFile("ww_save.dat")};
  auto loaded = [](bool settings) {
    if (settings) {
      ReadSettingsSave();
      CopyGlobalsToSaveImage();
      return std::vector<uint8_t>(SaveImage, SaveImage + kSaveImageBytes);
    }
    ReadWindowSave();
    return std::vector<uint8_t>(WindowSaveImage, WindowSaveImage + kWindowSaveBytes);
  };
  for (const Bound& b : bounds) {
    const bool settings = std::string(b.file) == "save.dat";
    const std::vector<uint8_t>& base = defaults[settings ? 0 : 1];
    for (const bool good : {true, false}) {
      const int32_t value = good ? b.good : b.bad;
      SCOPED_TRACE(std::string(b.file) + " byte " + std::to_string(b.offset) + " = " + std::to_string(value));
      Defaults();
      Fake().messages.clear();
      std::vector<uint8_t> image = base;
      Put(image, b.offset, value);
      Write(b.file, image);
      EXPECT_EQ(loaded(settings), good ? image : base);
      if (good) {
        EXPECT_TRUE(Fake().messages.empty());
        EXPECT_TRUE(Read(Kept(b.file, 1)).empty());
        continue;
      }
      EXPECT_EQ(Read(Kept(b.file, 1)), image);
      ASSERT_EQ(Fake().messages.size(), 1u);
      const std::string where = "at byte " + std::to_string(b.offset) + " holds " + std::to_string(value) + ")";
      EXPECT_NE(Fake().messages[0].find(where), std::string::npos) << Fake().messages[0];
      EXPECT_NE(Fake().messages[0].find("kept as \"" + Kept(b.file, 1) + "\""), std::string::npos);
      std::remove(Path(Kept(b.file, 1)).c_str());
    }
  }
  // A transparency of 0 or less still loads as 18.
  for (const int32_t opacity : {0, INT_MIN}) {
    std::vector<uint8_t> image = defaults[0];
    Put(image, 56, opacity);
    Write("save.dat", image);
    Fake().messages.clear();
    ReadSettingsSave();
    EXPECT_EQ(gGameOpacity, 18) << opacity;
    EXPECT_TRUE(Fake().messages.empty());
  }
}

// The extremes the game itself can hold of every field, written by its save
// and read back: none is damage, each comes back as it was.
TEST_F(ShellSaves, TheExtremesTheGameWritesLoadBack) {
  struct Extremes {
    int32_t level, onOff, threeWay, opacity, score, code, key, pad, stage, unlocked, defeats, unread;
  } const cases[] = {
      {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, INT_MIN},
      {20, 1, 2, 20, 99999999, 2363636, 255, 9, 1, 6, 99999, INT_MAX},
  };
  for (const Extremes& c : cases) {
    SCOPED_TRACE(c.level);
    Defaults();
    for (int32_t* level : {&gSeVol, &gBgmVol, &gVibration, &gSivveltBgmVol, &gSivveltSeVol}) *level = c.level;
    for (int32_t* onOff : {&gLanguage, &gSavedMode, &gArcadeStyle, &gSivveltOn, &gBubbleOff}) *onOff = c.onOff;
    for (int32_t* threeWay : {&gCharacter, &gCamZoom, &gCamShake}) *threeWay = c.threeWay;
    gGameOpacity = c.opacity;
    for (RankingEntry& entry : RankingTable) entry = {c.score, c.code};
    for (int32_t& key : KeyAssignment) key = c.key;
    for (int32_t& pad : PadAssignment) pad = c.pad;
    gRECODE[300] = c.stage;
    gRECODE[310] = c.unlocked;
    gRECODE[311] = c.score;
    for (int entry = 400; entry < 600; ++entry) gRECODE[entry] = c.defeats;
    gRECODE[305] = gRECODE[399] = c.unread;  // never read: kept as stored
    gWindowMode = c.onOff * 2;
    gDisplayChoice = c.onOff;
    ASSERT_TRUE(WriteSaveFiles());
    const std::vector<uint8_t> written = Read("save.dat");
    Defaults();
    ReadWindowSave();
    ReadSettingsSave();
    EXPECT_TRUE(Fake().messages.empty());
    EXPECT_EQ(gSeVol, c.level);
    EXPECT_EQ(gCamShake, c.threeWay);
    EXPECT_EQ(RankingTable[9].code, c.code);
    EXPECT_EQ(gRECODE[599], c.defeats);
    EXPECT_EQ(gRECODE[399], c.unread);
    EXPECT_EQ(ReadSaveInt(WindowSaveImage, 0), c.onOff * 2);
    EXPECT_EQ(ReadSaveInt(WindowSaveImage, 20), c.onOff);
    CopyGlobalsToSaveImage();
    EXPECT_EQ(std::vector<uint8_t>(SaveImage, SaveImage + kSaveImageBytes), written);
  }
}

// Full-size files of random bytes (fixed seeds) are damage: told, kept aside
// whole, and the game starts on its defaults.
TEST_F(ShellSaves, RandomFullSizeSavesAreDamaged) {
  const std::vector<uint8_t> defaults = DefaultFile("save.dat");
  for (const uint32_t seed : {1u, 2u, 77u, 4096u, 20240601u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    struct Case {
      const char* name;
      int bytes;
      void (*read)();
    } const cases[] = {{"save.dat", kSaveImageBytes, ReadSettingsSave},
                       {"ww_save.dat", kWindowSaveBytes, ReadWindowSave}};
    for (const Case& c : cases) {
      std::vector<uint8_t> garbage((size_t)c.bytes);
      for (uint8_t& byte : garbage) byte = (uint8_t)random();
      Write(c.name, garbage);
      Defaults();
      Fake().messages.clear();
      c.read();
      EXPECT_EQ(Read(Kept(c.name, 1)), garbage) << c.name;
      ASSERT_EQ(Fake().messages.size(), 1u) << c.name;
      EXPECT_NE(Fake().messages[0].find("\" is damaged ("), std::string::npos) << Fake().messages[0];
      std::remove(Path(Kept(c.name, 1)).c_str());
    }
    EXPECT_EQ(ReadSaveInt(WindowSaveImage, 0), 2) << "full screen, as without a file";
    CopyGlobalsToSaveImage();
    EXPECT_EQ(std::vector<uint8_t>(SaveImage, SaveImage + kSaveImageBytes), defaults);
  }
}

// Damaged saves one after another each keep their own copy: "save.dat.bad",
// then numbered copies; with every name taken the file is not kept, and the
// player is told so.
TEST_F(ShellSaves, DamagedSavesInARowKeepEveryCopy) {
  std::vector<uint8_t> shortFile(1000, 0x5A), outOfRange(kSaveImageBytes, 0);
  Put(outOfRange, 32, 7);  // no such diver
  const std::vector<uint8_t>* damaged[3] = {&shortFile, &outOfRange, &shortFile};
  for (int n = 1; n <= 3; ++n) {
    Write("save.dat", *damaged[n - 1]);
    Fake().messages.clear();
    ReadSettingsSave();
    ASSERT_EQ(Fake().messages.size(), 1u);
    EXPECT_NE(Fake().messages[0].find("kept as \"" + Kept("save.dat", n) + "\""), std::string::npos)
        << Fake().messages[0];
  }
  EXPECT_EQ(Read(Kept("save.dat", 1)), shortFile);
  EXPECT_EQ(Read(Kept("save.dat", 2)), outOfRange);
  EXPECT_EQ(Read(Kept("save.dat", 3)), shortFile);
  for (int n = 4; n <= 99; ++n) Write(Kept("save.dat", n), {1});
  Write("save.dat", outOfRange);
  Fake().messages.clear();
  ReadSettingsSave();
  ASSERT_EQ(Fake().messages.size(), 1u);
  EXPECT_NE(Fake().messages[0].find("nor be kept aside"), std::string::npos) << Fake().messages[0];
  EXPECT_EQ(Read("save.dat"), outOfRange) << "left where it was";
  EXPECT_TRUE(Read(Kept("save.dat", 100)).empty());
  EXPECT_EQ(Read(Kept("save.dat", 1)), shortFile);
}

TEST_F(ShellSaves, FilesOfAnotherSizeKeepTheDefaultsAndAreLogged) {
  for (size_t size : {0, 3999, 4001}) {
    std::vector<uint8_t> image(size, 0);
    Write("save.dat", image);
    gSeVol = 16;
    ReadSettingsSave();
    EXPECT_EQ(gSeVol, 16) << size;
    ASSERT_FALSE(Fake().log.empty());
    EXPECT_NE(Fake().log.back().find("save.dat"), std::string::npos);
    EXPECT_EQ(Fake().log.back().back(), '\n') << "each log line ends its line";
  }
  Write("ww_save.dat", std::vector<uint8_t>(999, 0));
  ReadWindowSave();
  EXPECT_EQ(ReadSaveInt(WindowSaveImage, 0), 2);
  std::vector<uint8_t> window(kWindowSaveBytes);
  Put(window, 20, 1);
  Write("ww_save.dat", window);
  ReadWindowSave();
  EXPECT_EQ(ReadSaveInt(WindowSaveImage, 0), 0);
  EXPECT_EQ(ReadSaveInt(WindowSaveImage, 20), 1);
}

TEST_F(ShellSaves, ADamagedSaveIsKeptAsideAndThePlayerIsTold) {
  struct Case {
    const char* name;
    size_t size;
    void (*read)();
  } const cases[] = {{"save.dat", 1000, ReadSettingsSave}, {"ww_save.dat", 1001, ReadWindowSave}};
  for (const Case& c : cases) {
    Fake().messages.clear();
    std::vector<uint8_t> damaged(c.size);
    for (size_t i = 0; i < damaged.size(); ++i) damaged[i] = (uint8_t)(i * 7 + 1);
    Write(c.name, damaged);
    c.read();
    const std::string aside = std::string(c.name) + ".bad";
    EXPECT_EQ(Read(aside.c_str()), damaged) << c.name;
    EXPECT_TRUE(Read(c.name).empty()) << c.name;
    ASSERT_EQ(Fake().messages.size(), 1u) << c.name;
    const std::string& message = Fake().messages[0];
    EXPECT_NE(message.find(std::string("/") + c.name + "\" is damaged (" + std::to_string(c.size)), std::string::npos)
        << message;
    EXPECT_NE(message.find("kept as \"" + aside + "\""), std::string::npos) << message;
    EXPECT_EQ(message.substr(message.size() - 2), "|1") << "a warning: the game goes on";
  }
  // The next save writes new files beside the damaged ones.
  EXPECT_TRUE(WriteSaveFiles());
  EXPECT_EQ(Read("save.dat").size(), (size_t)kSaveImageBytes);
  EXPECT_EQ(Read("save.dat.bad").size(), 1000u);
  EXPECT_EQ(Read("ww_save.dat.bad").size(), 1001u);
}

TEST_F(ShellSaves, TheBorderlessModeIsSavedAsFramedAndFullScreenAs2) {
  struct Case {
    int32_t mode, saved;
  } const cases[] = {{0, 0}, {1, 0}, {2, 2}, {5, 2}};
  for (const Case& c : cases) {
    gWindowMode = c.mode;
    WriteSaveFiles();
    EXPECT_EQ(ReadSaveInt(Read("ww_save.dat").data(), 0), c.saved) << c.mode;
  }
}

TEST_F(ShellSaves, AFailedWriteIsLoggedAndLeavesNoTemporaryFile) {
  rztest::RemoveFolder(folder_);
  EXPECT_FALSE(WriteSaveFiles());
  ASSERT_EQ(Fake().log.size(), 2u);
  EXPECT_NE(Fake().log[0].find("save.dat"), std::string::npos);
  for (const std::string& line : Fake().log) EXPECT_EQ(line.back(), '\n') << line;
  rztest::MakeFolder(folder_);
}

// A save over an existing file, through the wide and the narrow row: a
// shorter second image replaces the first whole, and no temporary is left.
TEST_F(ShellSaves, ASecondSaveReplacesTheFirstWhole) {
  const std::vector<uint8_t> first(300, 0x11), second(100, 0x22);
  for (const bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "narrow row" : "wide row");
    const char* name = narrow ? "again_narrow.dat" : "again.dat";
    const std::string path = Path(name);
    WChar wide[kFolderUnits + 32] = {};
    AppendAscii(wide, kFolderUnits + 32, path.c_str());
    auto save = [&](const std::vector<uint8_t>& bytes) {
      return narrow ? eng::ReplaceRawFileNarrow(path.c_str(), bytes.data(), (int64_t)bytes.size())
                    : eng::ReplaceRawFile(wide, bytes.data(), (int64_t)bytes.size());
    };
    ASSERT_EQ(save(first), 0);
    ASSERT_EQ(Read(name), first);
    ASSERT_EQ(save(second), 0);
    EXPECT_EQ(Read(name), second);
    EXPECT_FALSE(std::ifstream(path + ".tmp").good());
    std::remove(path.c_str());
  }
}

class ShellDisplay : public ShellTest {};

TEST_F(ShellDisplay, AFramedWindowKeepsWithinTheDesktop) {
  struct Case {
    int32_t deskW, deskH, canvasW, canvasH, windowW, windowH;
  } const cases[] = {{1366, 768, 1920, 1080, 1229, 691},
                     {2560, 1440, 1920, 1080, 1728, 972},
                     {1920, 1080, 1080, 1920, 546, 972},
                     {1920, 1080, 960, 540, 864, 486}};
  for (const Case& c : cases) {
    ResetDisplayModeState();
    gDeskW = c.deskW;
    gDeskH = c.deskH;
    gDisplaySizes[0] = c.canvasW;
    gDisplaySizes[1] = c.canvasH;
    gDisplayChoice = 0;
    gWindowMode = 0;
    ApplyDisplayMode();
    EXPECT_EQ(gWindowW, c.windowW) << c.deskW << "x" << c.deskH << " " << c.canvasW;
    EXPECT_EQ(gWindowH, c.windowH);
    EXPECT_EQ(gScreenCX, c.canvasW / 2);
  }
}

TEST_F(ShellDisplay, WindowModesAsApplied) {
  gDeskW = 1920;
  gDeskH = 1080;
  gWindowMode = 2;
  ApplyDisplayMode();
  EXPECT_EQ(gWindowMode, 2);
  EXPECT_EQ(Fake().calls.back(), "ChangeWindowMode(0,0)");
  gWindowMode = 1;  // the borderless mode falls back to framed
  ApplyDisplayMode();
  EXPECT_EQ(gWindowMode, 0);
  Fake().calls.clear();
  gWindowMode = 3;  // no mode at all
  ApplyDisplayMode();
  EXPECT_TRUE(Fake().calls.empty());
}

std::vector<std::string>& SysLines() {
  static std::vector<std::string> lines;
  return lines;
}

TEST_F(ShellDisplay, DisplaySizesAreTakenWithin100To9999) {
  EngineTable& table = InstalledEngineTable();
  table.OpenFileHandleNarrow = [](const char* path, int) { return std::string(path) == "sys/sys.txt" ? 5 : 0; };
  table.ReadFileHandleLine = [](char* buffer, int units, int32_t) {
    if (SysLines().empty()) return -1;
    std::strncpy(buffer, SysLines().front().c_str(), (size_t)units);
    SysLines().erase(SysLines().begin());
    return (int)std::strlen(buffer);
  };
  table.DeleteEngineHandle = [](int32_t) { return 0; };
  SysLines() = {"99", "100", "9999", "10000"};
  ReadDisplaySizes();
  EXPECT_EQ(gDisplaySizes[0], 1920);
  EXPECT_EQ(gDisplaySizes[1], 100);
  EXPECT_EQ(gDisplaySizes[2], 9999);
  EXPECT_EQ(gDisplaySizes[3], 1920);
  SysLines() = {" 960", "540x", "-700", ""};
  ReadDisplaySizes();
  EXPECT_EQ(gDisplaySizes[0], 960);
  EXPECT_EQ(gDisplaySizes[1], 540);
  EXPECT_EQ(gDisplaySizes[2], 9999);
  // Before the engine has started its file layer opens nothing: the file is
  // read raw, with the same lines.
  table.OpenFileHandleNarrow = [](const char*, int) { return 0; };
  table.ReadRawFileNarrow = [](const char* path, void* buffer, int64_t bytes) -> int64_t {
    const char text[] = "1280\r\n720\r\n10000\n101";
    if (std::string(path) != "sys/sys.txt" || bytes < (int64_t)sizeof text) return -1;
    std::memcpy(buffer, text, sizeof text - 1);
    return (int64_t)sizeof text - 1;
  };
  ReadDisplaySizes();
  EXPECT_EQ(gDisplaySizes[0], 1280);
  EXPECT_EQ(gDisplaySizes[1], 720);
  EXPECT_EQ(gDisplaySizes[2], 9999);
  EXPECT_EQ(gDisplaySizes[3], 101);
  // A missing file leaves them all.
  table.ReadRawFileNarrow = [](const char*, void*, int64_t) { return int64_t{-1}; };
  ReadDisplaySizes();
  EXPECT_EQ(gDisplaySizes[0], 1280);
}

TEST_F(ShellDisplay, StartUpStopsWhenTheEngineDoesNotStart) {
  Fake().startResult = -1;
  EXPECT_EQ(GameMain(), -1);
  EXPECT_EQ(Fake().calls.back(), "StartEngine(0,0)");
  EXPECT_TRUE(Fake().messages.empty());
}

TEST_F(ShellDisplay, StartUpShowsTheClearedWindowBeforeItLoadsData) {
  Fake().pumpResult = 1;  // ends before the loop: any flip is start-up's own
  InstalledEngineTable().CreateFontFromDataFile = [](const char*, int) {
    Fake().calls.push_back("CreateFontFromDataFile");
    return 1;
  };
  InstalledEngineTable().LoadGraphFromFile = [](const char*) { return 1; };
  InstalledEngineTable().LoadDivGraphFromFile = [](const char*, int, int, int, int, int, int32_t*) { return 0; };
  EXPECT_EQ(GameMain(), 0);
  const auto& calls = Fake().calls;
  const auto at = [&calls](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  const auto flips = std::count(calls.begin(), calls.end(), "FlipScreen(0,0)");
  ASSERT_EQ(flips, 1);
  EXPECT_LT(at("StartEngine(0,0)"), at("FlipScreen(0,0)"));
  EXPECT_LT(at("FlipScreen(0,0)"), at("CreateFontFromDataFile")) << "the first data file loads after the picture";
}

// Loads during the check: the paths asked for, and which fail.
struct LoadLog {
  std::vector<std::string> asked;
  std::string failing;
};
LoadLog& Loads() {
  static LoadLog log;
  return log;
}

TEST_F(ShellDisplay, StartUpStopsAtTheFirstDataFileThatDoesNotLoadAndNamesIt) {
  struct Case {
    const char* failing;  // a file that does not load
    int graphLoads;       // LoadGraphFromFile calls expected (-1: not counted)
  } const cases[] = {
      {"sys/tt/Balmwhirtttf.dft", 0},  // the font is the first file: nothing loads after it
      {"sys/oo/kizu0002.png", -1},
  };
  for (const Case& c : cases) {
    Fake().Install();
    Fake().pumpResult = 1;  // a start that gets that far ends before the loop
    Loads() = {};
    Loads().failing = c.failing;
    EngineTable& table = InstalledEngineTable();
    table.LoadGraphFromFile = [](const char* path) {
      Loads().asked.push_back(path);
      return Loads().failing == path ? -1 : 1;
    };
    table.LoadDivGraphFromFile = [](const char* path, int, int, int, int, int, int32_t*) {
      Loads().asked.push_back(path);
      return Loads().failing == path ? -1 : 0;
    };
    table.CreateFontFromDataFile = [](const char* path, int) {
      Loads().asked.push_back(path);
      return Loads().failing == path ? -1 : 1;
    };
    const auto fakeGraph = table.LoadGraphFromFile;
    EXPECT_EQ(GameMain(), static_cast<int>(GameExit::BadData)) << c.failing;
    ASSERT_FALSE(Loads().asked.empty());
    EXPECT_EQ(Loads().asked.back(), c.failing) << "nothing is loaded after the first failure";
    if (c.graphLoads >= 0) {
      EXPECT_EQ((int)Loads().asked.size(), 1 + c.graphLoads);
    }
    ASSERT_EQ(Fake().messages.size(), 1u);
    EXPECT_NE(Fake().messages[0].find(std::string("\"") + c.failing + "\" is missing or cannot be read"),
              std::string::npos)
        << Fake().messages[0];
    EXPECT_EQ(Fake().messages[0].substr(Fake().messages[0].size() - 2), "|0") << "an error";
    // The window is gone before the box shows; the loop never started.
    const auto& calls = Fake().calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "StopEngine(0,0)");
    EXPECT_EQ(calls.back(), "ShowGameMessage(0,0)");
    EXPECT_EQ(InstalledEngineTable().LoadGraphFromFile, fakeGraph) << "the loader rows are put back";
  }
  // A world table's row without its image is part of the data.
  Fake().Install();
  Fake().pumpResult = 1;
  Loads() = {};
  Loads().failing = "sys/bb/bb0101.png";
  InstalledEngineTable().LoadGraphFromFile = [](const char* path) {
    Loads().asked.push_back(path);
    return Loads().failing == path ? -1 : 1;
  };
  EXPECT_EQ(GameMain(), 0);
  EXPECT_TRUE(Fake().messages.empty());
  EXPECT_NE(std::find(Loads().asked.begin(), Loads().asked.end(), "sys/ktp/nazo.png"), Loads().asked.end())
      << "loading went on";
}

}  // namespace
