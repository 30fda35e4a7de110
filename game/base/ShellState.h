// The game shell's globals: settings and their save images, the window and
// canvas, frame counters, input, the game's progress values and the colours
// and font made at start-up. The game allocates nothing while it runs: all of
// its state is here and in the fixed tables of its modules. Read and written
// by every module of game/; ResetShellGlobals puts the compiled-in values back
// (start-up runs it before anything else; tests run it between cases).
#pragma once

#include <cstdint>

#include "Core/RzBase.h"

namespace Trelvo {

using ReRaz::WChar;

void ResetShellGlobals();
// A reset of state the layers above keep that ResetShellGlobals runs too, at
// its end (the world's water surface). Registered once each, at program start.
void AddShellGlobalsReset(void (*reset)());

// ---- Settings (saved in "save.dat", edited by the pause menu) ----
extern int32_t gSeVol, gBgmVol, gVibration, gLanguage, gCharacter, gSavedMode, gArcadeStyle;
extern int32_t gSivveltOn, gSivveltBgmVol, gSivveltSeVol, gGameOpacity, gBubbleOff, gCamZoom, gCamShake;
struct RankingEntry {
  int32_t score;
  int32_t code;
};
extern RankingEntry RankingTable[10];
constexpr int kInputSlots = 20;
extern int32_t KeyAssignment[kInputSlots];
extern int32_t PadAssignment[kInputSlots];
// 0..299 belong to the current game, 300..599 are the saved progress block.
constexpr int kRecodeEntries = 600;
extern int32_t gRECODE[kRecodeEntries];

// ---- Window, canvas and per-user folders ----
extern int32_t gWindowMode;     // 0 framed, 1 borderless maximised, 2 full screen
extern int32_t gDisplayChoice;  // 0 the first size pair, else the second
extern int32_t gDisplaySizes[4];
extern int32_t gScreenW, gScreenH, gScreenCX, gScreenCY, gWindowW, gWindowH, gDeskW, gDeskH;
extern float gLayerScale;
extern int32_t gLayerScaleMode;
extern double gLayerScaleFactor;
// Scale of the current layer: set by the world's layers (LayerOp 1) and
// camera, read by everything that draws.
extern float gLayoutScale;
// gLayerScale from gLayerScaleMode and gLayerScaleFactor (0 smaller, 1 mean,
// 2 larger of the canvas sides / 2000; other modes leave it).
void UpdateLayerScale();
constexpr int kFolderUnits = 2048;
extern WChar gGameFolder[kFolderUnits];
extern WChar gFeatureFolder[kFolderUnits];

// ---- Frame counters and pacing (written by EndFrame) ----
extern int32_t gFrameCount;
extern int32_t gFrameMod[11];  // counter k (1..10) = frames mod k
extern int32_t gPlayMod[11];   // the same, stepped only on half frames of play
extern int32_t gHalfFrame, gSpeedFlag, FFSlow, gFFSlowHold, gDrawnFrame, gFrameTimeMs;
extern float gFrameLag;
extern int32_t gBeat, gJJust;
extern float gViewTilt, gViewTiltTarget;
extern int32_t gMenuHold, gPanelShow, gPanelShow2;
extern int32_t gMenuPage;

// ---- Input (written by PollInput) ----
extern uint8_t gKeys[256];
extern int32_t gPadSlots[kInputSlots];
extern int32_t gHoldUp, gHoldDown, gHoldLeft, gHoldRight, cB1, cB2, cB3, cB4, gHoldStart;
extern int32_t gMouseX, gMouseY, gMouseL, gWheel, gMouseMode;
extern int32_t gDirCode;
extern float gDirAngle;
extern int32_t gDoubleTapUp, gDoubleTapDown, gDoubleTapLeft, gDoubleTapRight;
extern int32_t cNoDi, cNoBi, gInputLock;

// ---- The game's progress (the mode logic and the world) ----
extern int32_t gGamePhase, gPhaseTimer;
namespace HUD {
extern int32_t MODE;
}
extern int32_t gSTAGE, gScore, gLives, gCredits, gContinues, gStageMisses, gTIME;
extern int32_t gHudHp, gHudGauge, gOxygen, gStageClear, gSURF;
extern float gPLYx, gPLYy;
extern int32_t gBehindTicksX, gBehindTicksY, gCoinMsgShown, gPlayerDown;

// ---- Made at start-up ----
extern int32_t gColWhite, gColBlack, gColRed, gColBlue, gColYellow, gColOrange, gTextColour, gColTeal, gColSky;
extern int32_t gGameFont;

// Game texts in the game's narrow code (UTF-8) for wide paths.
void AppendAscii(WChar* out, int units, const char* text);
// Copies a wide path into UTF-8 (bounded, always terminated).
void WideToUtf8(const WChar* text, char* out, int bytes);

}  // namespace Trelvo
