// Start-up settings and the save files: defaults, the display-size file, the
// framed window on a small desktop, save images kept byte for byte, files of
// the wrong size kept aside, saves that fail and data that does not load.
#include <algorithm>
#include <cstring>
#include <fstream>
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
    for (const char* name : {"save.dat", "ww_save.dat", "save.dat.tmp", "save.dat.bad", "ww_save.dat.bad"}) {
      std::remove(Path(name).c_str());
    }
    rztest::RemoveFolder(folder_);
    ShellTest::TearDown();
  }
  std::string Path(const char* name) const { return folder_ + "/" + name; }
  void Write(const char* name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(Path(name), std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
  }
  std::vector<uint8_t> Read(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
  Write("save.dat", image);
  ReadSettingsSave();
  EXPECT_EQ(gSeVol, 3);
  EXPECT_EQ(gLanguage, 0);
  EXPECT_EQ(gCharacter, 2);
  EXPECT_EQ(gGameOpacity, 11);
  EXPECT_EQ(RankingTable[0].code, 2363636);
  EXPECT_EQ(KeyAssignment[0], 1);
  EXPECT_EQ(gRECODE[300], (int32_t)(image[800] | image[801] << 8 | image[802] << 16 | image[803] << 24));
  std::remove(Path("save.dat").c_str());
  WriteSaveFiles();
  EXPECT_EQ(Read("save.dat"), image);
  EXPECT_EQ(Read("ww_save.dat").size(), (size_t)kWindowSaveBytes);
  EXPECT_FALSE(std::ifstream(Path("save.dat.tmp")));
}

TEST_F(ShellSaves, ValuesThatIndexTablesTakeTheirDefaultOutOfRange) {
  std::vector<uint8_t> image(kSaveImageBytes);
  Put(image, 4, 21);          // volume
  Put(image, 20, 2);          // language
  Put(image, 32, -1);         // character
  Put(image, 36, 2);          // mode
  Put(image, 56, -4);         // opacity 0 or less: 18
  Put(image, 64, 3);          // zoom
  Put(image, 200, -5);        // a score
  Put(image, 240, 3101010);   // character 3
  Put(image, 244, 103710);    // letter 37
  Put(image, 400 + 4 * 12, 256);  // a key
  Put(image, 400 + 4 * 3, 30);
  Write("save.dat", image);
  ReadSettingsSave();
  EXPECT_EQ(gSeVol, 16);
  EXPECT_EQ(gBgmVol, 0);  // in range: taken
  EXPECT_EQ(gLanguage, 1);
  EXPECT_EQ(gCharacter, 0);
  EXPECT_EQ(gSavedMode, 0);
  EXPECT_EQ(gGameOpacity, 18);
  EXPECT_EQ(gCamZoom, 1);
  EXPECT_EQ(RankingTable[0].score, 75000);
  EXPECT_EQ(RankingTable[0].code, 101010);
  EXPECT_EQ(RankingTable[1].code, 101010);
  EXPECT_EQ(RankingTable[2].code, 0);  // character 0, letters 0: a name
  EXPECT_EQ(KeyAssignment[12], 44);
  EXPECT_EQ(KeyAssignment[3], 30);
}

// Ranking entries at the bounds of their rules: scores from 0 up, name codes
// of characters 0..2 with letters 0..36, each next to its first bad value.
TEST_F(ShellSaves, RankingEntriesAtTheirBounds) {
  const struct {
    int32_t score, code;
    int32_t expectedScore, expectedCode;
  } cases[] = {
      {0, 2363636, 0, 2363636},                   // the last name: character 2, letters 36
      {-1, 3000000, 75000, 101010},               // character 3
      {2147483647, 363637, 2147483647, 101010},   // last letter 37
      {1, 370000, 1, 101010},                     // first letter 37
      {2, 3700, 2, 101010},                       // middle letter 37
      {3, 0, 3, 0},                               // character 0, letters 0
      {4, -1, 4, 101010},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> image(kSaveImageBytes);
    Put(image, 200, c.score);
    Put(image, 240, c.code);
    Write("save.dat", image);
    ReadSettingsSave();
    EXPECT_EQ(RankingTable[0].score, c.expectedScore) << c.score;
    EXPECT_EQ(RankingTable[0].code, c.expectedCode) << c.code;
  }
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
