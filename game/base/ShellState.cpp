// Definitions and compiled-in values of the shell's globals.
#include "ShellState.h"

#include <cstring>

#include "Core/RzCharConvert.h"

namespace Trelvo {

int32_t gSeVol, gBgmVol, gVibration, gLanguage, gCharacter, gSavedMode, gArcadeStyle;
int32_t gSivveltOn, gSivveltBgmVol, gSivveltSeVol, gGameOpacity, gBubbleOff, gCamZoom, gCamShake;
RankingEntry RankingTable[10];
int32_t KeyAssignment[kInputSlots];
int32_t PadAssignment[kInputSlots];
int32_t gRECODE[kRecodeEntries];

int32_t gWindowMode, gDisplayChoice;
int32_t gDisplaySizes[4];
int32_t gScreenW, gScreenH, gScreenCX, gScreenCY, gWindowW, gWindowH, gDeskW, gDeskH;
float gLayerScale;
int32_t gLayerScaleMode;
double gLayerScaleFactor;
// 1 from the start, as the camera's start-up reset sets it, also in a program
// that draws without the world's camera linked in.
float gLayoutScale = 1.0f;
WChar gGameFolder[kFolderUnits];
WChar gFeatureFolder[kFolderUnits];

int32_t gFrameCount;
int32_t gFrameMod[11];
int32_t gPlayMod[11];
int32_t gHalfFrame, gSpeedFlag, FFSlow, gFFSlowHold, gDrawnFrame, gFrameTimeMs;
float gFrameLag;
int32_t gBeat, gJJust;
float gViewTilt, gViewTiltTarget;
int32_t gMenuHold, gPanelShow, gPanelShow2;
int32_t gMenuPage;

uint8_t gKeys[256];
int32_t gPadSlots[kInputSlots];
int32_t gHoldUp, gHoldDown, gHoldLeft, gHoldRight, cB1, cB2, cB3, cB4, gHoldStart;
int32_t gMouseX, gMouseY, gMouseL, gWheel, gMouseMode;
int32_t gDirCode;
float gDirAngle;
int32_t gDoubleTapUp, gDoubleTapDown, gDoubleTapLeft, gDoubleTapRight;
int32_t cNoDi, cNoBi, gInputLock;

int32_t gGamePhase, gPhaseTimer;
namespace HUD {
int32_t MODE;
}
int32_t gSTAGE, gScore, gLives, gCredits, gContinues, gStageMisses, gTIME;
int32_t gHudHp, gHudGauge, gOxygen, gStageClear, gSURF;
float gPLYx, gPLYy;
int32_t gBehindTicksX, gBehindTicksY, gCoinMsgShown, gPlayerDown;

int32_t gColWhite, gColBlack, gColRed, gColBlue, gColYellow, gColOrange, gTextColour, gColTeal, gColSky;
int32_t gGameFont;

namespace {

// The ranking as shipped: every entry named with letters 10, 10, 10 of
// character 0.
constexpr int32_t kRankingScores[10] = {75000, 50000, 25000, 10000, 7500, 5000, 2500, 1000, 750, 500};
constexpr int32_t kRankingCode = 101010;
// Slots 0..3 directions, 4 START, 5 BACK, 6/7 stick buttons, 8/9 shoulders,
// 10/11 triggers, 12..15 A, B, X, Y; values are actions (0 UP .. 9 START).
constexpr int32_t kPadDefaults[kInputSlots] = {0, 1, 2, 3, 9, 8, 5, 5, 6, 7, 5, 5, 6, 7, 6, 7, 4, 4, 4, 4};
// Engine key codes of Z, X, C and V for the A, B, X and Y slots.
constexpr int32_t kKeyDefaults[4] = {44, 45, 46, 47};

template <typename T>
void Zero(T& value) {
  std::memset(&value, 0, sizeof value);
}

// Zero-initialised, so a registration from another file's start-up code may
// come before this file's own; more than the layers above need.
constexpr int kMaxUpperResets = 4;
void (*gUpperResets[kMaxUpperResets])();
int gUpperResetCount;

}  // namespace

void AddShellGlobalsReset(void (*reset)()) {
  if (gUpperResetCount < kMaxUpperResets) gUpperResets[gUpperResetCount++] = reset;
}

void ResetShellGlobals() {
  gSeVol = 16;
  gBgmVol = 16;
  gVibration = 0;
  gLanguage = 1;
  gCharacter = 0;
  gSavedMode = 0;
  gArcadeStyle = 0;
  gSivveltOn = 0;
  gSivveltBgmVol = 0;
  gSivveltSeVol = 12;
  gGameOpacity = 18;
  gBubbleOff = 0;
  gCamZoom = 1;
  gCamShake = 1;
  for (int i = 0; i < 10; ++i) RankingTable[i] = {kRankingScores[i], kRankingCode};
  Zero(KeyAssignment);
  for (int i = 0; i < 4; ++i) KeyAssignment[12 + i] = kKeyDefaults[i];
  std::memcpy(PadAssignment, kPadDefaults, sizeof PadAssignment);
  Zero(gRECODE);

  gWindowMode = 2;
  gDisplayChoice = 0;
  gDisplaySizes[0] = 1920;
  gDisplaySizes[1] = 1080;
  gDisplaySizes[2] = 1080;
  gDisplaySizes[3] = 1920;
  gScreenW = 1920;
  gScreenH = 1080;
  gScreenCX = gScreenW / 2;
  gScreenCY = gScreenH / 2;
  gWindowW = (int32_t)(gScreenW * 0.9);
  gWindowH = (int32_t)(gScreenH * 0.9);
  gDeskW = gDeskH = 0;
  gLayerScale = 1.0f;
  gLayerScaleMode = 2;
  gLayerScaleFactor = 1.0;
  Zero(gGameFolder);
  Zero(gFeatureFolder);

  gFrameCount = 0;
  Zero(gFrameMod);
  Zero(gPlayMod);
  gHalfFrame = gSpeedFlag = 0;
  FFSlow = 100;
  gFFSlowHold = 0;
  gDrawnFrame = 1;
  gFrameTimeMs = 0;
  gFrameLag = 0;
  gBeat = -1;
  gJJust = 0;
  gViewTilt = gViewTiltTarget = 0;
  gMenuHold = gPanelShow = gPanelShow2 = 0;
  gMenuPage = 0;

  Zero(gKeys);
  Zero(gPadSlots);
  gHoldUp = gHoldDown = gHoldLeft = gHoldRight = cB1 = cB2 = cB3 = cB4 = gHoldStart = 0;
  gMouseX = gMouseY = gMouseL = gWheel = gMouseMode = 0;
  gDirCode = 0;
  gDirAngle = -9999.0f;
  gDoubleTapUp = gDoubleTapDown = gDoubleTapLeft = gDoubleTapRight = 0;
  cNoDi = cNoBi = gInputLock = 0;

  gGamePhase = gPhaseTimer = 0;
  HUD::MODE = 0;
  gSTAGE = gScore = gCredits = gContinues = gStageMisses = gTIME = 0;
  gLives = 3;
  gHudHp = 1000;
  gHudGauge = 0;
  gOxygen = 1000;
  gStageClear = 0;
  gSURF = 200;
  gPLYx = gPLYy = 0;
  gBehindTicksX = gBehindTicksY = gCoinMsgShown = gPlayerDown = 0;

  gColWhite = gColBlack = gColRed = gColBlue = gColYellow = gColOrange = gTextColour = gColTeal = gColSky = 0;
  gGameFont = -1;
  for (int i = 0; i < gUpperResetCount; ++i) gUpperResets[i]();
}

namespace {
// The compiled-in values are in force before the game's entry point.
const bool kDefaultsSet = (ResetShellGlobals(), true);
}  // namespace

void UpdateLayerScale() {
  const float w = gScreenW / 2000.0f, h = gScreenH / 2000.0f;
  switch (gLayerScaleMode) {
    case 0:
      gLayerScale = (float)((w < h ? w : h) * gLayerScaleFactor);
      break;
    case 1:
      gLayerScale = (float)((w + h) * 0.5f * gLayerScaleFactor);
      break;
    case 2:
      gLayerScale = (float)((w > h ? w : h) * gLayerScaleFactor);
      break;
    default:
      break;
  }
}

void AppendAscii(WChar* out, int units, const char* text) {
  int length = 0;
  while (length < units && out[length]) ++length;
  while (*text && length + 1 < units) out[length++] = (WChar)(unsigned char)*text++;
  if (length < units) out[length] = 0;
}

void WideToUtf8(const WChar* text, char* out, int bytes) {
  if (bytes <= 0) return;
  out[0] = 0;
  ReRaz::ConvertCharCodeStringEx(text, -1, ReRaz::GetWideCharCode(), out, (size_t)bytes, 65001);
}

}  // namespace Trelvo
