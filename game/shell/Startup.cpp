// The program's entry up to the first frame: per-user folders, the window
// save and display sizes, the engine's start and the settings that follow
// it, the settings save, assets, the background-media feature's set-up, the
// first game reset and the stage preload; then the main loop.
#include <initializer_list>
#include <clocale>
#include <cstdio>

#include "Assets.h"
#include "Counters.h"
#include "EnginePort.h"
#include "GameFaults.h"
#include "MainLoop.h"
#include "Media.h"
#include "SaveFiles.h"
#include "ShellScreens.h"
#include "ShellState.h"
#include "StartupLoad.h"
#include "World.h"

namespace Trelvo {

namespace {

constexpr uint32_t kFramedStyle = 0x10CF0000;
constexpr int kShowRestore = 9;
constexpr int kWindowIcon = 1002;
constexpr int kVersion = 407;

// The last display choice and window mode applied (-1: none yet).
int32_t gAppliedChoice = -1;
int32_t gAppliedMode = -1;

void SetUpFeature() {
  const char* const names[3] = {"/gg_save.dat", "/gg_folderlist.txt", "/gg_ext.txt"};
  char* const targets[3] = {gSivvelt.saveFile, gSivvelt.folderListFile, gSivvelt.extensionFile};
  for (int i = 0; i < 3; ++i) {
    WChar path[kFolderUnits + 32];
    ReRaz::CopyWideStringSized(path, sizeof path, gFeatureFolder);
    AppendAscii(path, kFolderUnits + 32, names[i]);
    WideToUtf8(path, targets[i], (int)sizeof gSivvelt.saveFile);
  }
  gSivvelt.font = eng::CreateFontHandle(nullptr, 38, 9, 2, 0, -1);
  gSivvelt.textColour = (int32_t)eng::MakeScreenColorValue(255, 255, 255);
  gSivvelt.edgeColour = (int32_t)eng::MakeScreenColorValue(0, 0, 0);
  gSivvelt.runState = 1;
  gSivvelt.areaWidth = gScreenW;
  gSivvelt.areaHeight = gScreenH;
  gSivvelt.fontHalf = eng::GetFontHandleSize(gSivvelt.font) / 2;
  gSivvelt.hideDelayMs = 500;
  gSivvelt.extraToggle = 1;
  // Off at start, the panel's pictures wait until it is switched on.
  InitSivvelt(gSivveltOn ? SivveltPanelLoad::AtSetUp : SivveltPanelLoad::WhenShown);
  if (gSivvelt.areaWidth > gScreenW) gSivvelt.areaWidth = gScreenW;
  if (gSivvelt.areaHeight > gScreenH) gSivvelt.areaHeight = gScreenH;
  float scale = gScreenH / 1080.0f < gScreenW / 700.0f ? gScreenH / 1080.0f : gScreenW / 700.0f;
  gSivvelt.panelScale = scale < 0.3f ? 0.3f : scale > 1.0f ? 1.0f : scale;
  gSivvelt.centreX = gScreenW / 2;
  gSivvelt.centreY = gScreenH / 2;
  ApplyFeatureSwitchAtStart();
}

// Start-up's phases in the log (when it is on), to show where the time to
// the first frame goes.
void NoteStartUp(const char* phase) {
  char line[64];
  std::snprintf(line, sizeof line, "start-up: %s\n", phase);
  eng::AddLogNarrow(line);
}

// The window shows the cleared canvas at once rather than nothing while the
// data loads; cleared again after, as a flip may leave anything behind it.
void ShowClearedWindow() {
  eng::ClearDrawTarget();
  eng::FlipScreen();
  eng::ClearDrawTarget();
}

}  // namespace

void ShowFramedWindow() {
  eng::ShowEngineWindow(kShowRestore);
  eng::SetEngineWindowStyles(0, kFramedStyle);
  eng::RefreshEngineWindowFrame();
}

void ApplyDisplayMode() {
  if (gDisplayChoice != gAppliedChoice) {
    gAppliedChoice = gDisplayChoice;
    const int pair = gDisplayChoice == 0 ? 0 : 2;
    gScreenW = gDisplaySizes[pair];
    gScreenH = gDisplaySizes[pair + 1];
    eng::SetScreenModeRequest(gScreenW, gScreenH, 32, 60);
    gScreenCX = gScreenW / 2;
    gScreenCY = gScreenH / 2;
    int32_t width = (int32_t)(gScreenW * 0.9), height = (int32_t)(gScreenH * 0.9);
    // The framed window keeps within 90 % of the desktop, at the canvas's shape.
    if (width > gDeskW * 0.9) {
      width = (int32_t)(gDeskW * 0.9);
      height = (int32_t)((float)width * gScreenH / gScreenW);
    } else if (height > gDeskH * 0.9) {
      height = (int32_t)(gDeskH * 0.9);
      width = (int32_t)((float)height * gScreenW / gScreenH);
    }
    gWindowW = width;
    gWindowH = height;
    if (gWindowMode < 2) {
      eng::SetEngineWindowSize(gWindowW, gWindowH);
      ShowFramedWindow();
      gWindowMode = 0;
    }
  }
  if (gWindowMode == 2) {
    if (gAppliedMode != 2) {
      gAppliedMode = 2;
      eng::ChangeWindowMode(0);
      eng::SetCatchMaximizeButton(0);
    }
  } else if (gWindowMode < 2) {
    if (gAppliedMode == -1 || gAppliedMode == 2) {
      gAppliedMode = 0;
      eng::ChangeWindowMode(1);
      eng::SetCatchMaximizeButton(1);
      eng::SetEngineWindowSize(gWindowW, gWindowH);
    }
    ShowFramedWindow();
    gWindowMode = 0;
  }
}

void ResetDisplayModeState() { gAppliedChoice = gAppliedMode = -1; }

int LoadStartupSettings() {
  ReadWindowSave();
  std::setlocale(LC_ALL, ".utf8");
  eng::SetNarrowCharCode(65001);
  eng::SetRunWhileInactive(1);
  eng::SetDirectInputEnabled(0);
  char title[32];
  std::snprintf(title, sizeof title, "%s%s%d", "Trelvo2", " v", kVersion);
  eng::SetWindowTitle(title);
  eng::SetWindowClassName("Trelvo2");
  eng::SetWindowIcon(kWindowIcon);
  ReadDisplaySizes();
  gDisplayChoice = ReadSaveInt(WindowSaveImage, 20);
  gWindowMode = ReadSaveInt(WindowSaveImage, 0);
  eng::GetDesktopSize(&gDeskW, &gDeskH);
  eng::SelectWindowStyle(1, 1);
  ApplyDisplayMode();
  if (eng::StartEngine() == -1) return -1;
  eng::SetPremultipliedAlphaOnLoad(1);
  eng::SetFontCachePremultipliedAlpha(1);
  eng::SetScreenModeChangeOption(0);
  eng::SetCloseButtonDestroysWindow(0);
  eng::SetFilterOptionInverted(0);
  eng::SetBlendModeParam(17, 255);
  eng::SetDrawTarget(-2);
  if (gWindowMode != 2) ShowFramedWindow();
  return 0;
}

int GameMain() {
  eng::SetLogFileOutput(0);
  CreateUserFolders();
  if (LoadStartupSettings() == -1) return static_cast<int>(GameExit::EngineFailed);
  NoteStartUp("engine started");
  ShowClearedWindow();
  NoteStartUp("first picture");
  ReadSettingsSave();
  eng::MakeEngineWindowTopmost();
  BeginDataCheck();
  LoadTextAndFonts();
  BuildSivveltHelp();
  NoteStartUp("text and fonts");
  LoadImagesAndSounds();
  NoteStartUp("images and sounds");
  if (const char* bad = EndDataCheck()) {
    // Without its data the game would show a black window: it says which
    // file and stops (the box after the window, which may be full screen).
    eng::StopEngine();
    TellBadData(bad);
    return static_cast<int>(GameExit::BadData);
  }
  SetUpFeature();
  NoteStartUp("media feature");
  gGamePhase = 0;
  gPhaseTimer = 0;
  ResetGameState(0);
  DrawBanner(-2, 0, 0, 0, 0, 0, 0);
  HUD::MODE = gSavedMode;
  gLayerScaleMode = 2;
  gLayerScaleFactor = 1.2;
  UpdateLayerScale();
  NoteStartUp("first reset");
  for (int32_t stage : {2, 5, 21, 22, 23, 24, 25, 26}) PreloadStage(stage);
  NoteStartUp("stages preloaded");
  if (eng::PumpEngineMessages() != 0) {
    eng::WaitMilliseconds(100);
    eng::StopEngine();
    return 0;
  }
  gLoop.runState = 0;
  return RunMainLoop();
}

}  // namespace Trelvo
