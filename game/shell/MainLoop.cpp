/*
 * Runs the game one frame at a time. RunFrame polls input and the media player, then either
 * updates and draws the world or runs the pause menu, according to gLoop.runState, and closes with
 * EndFrame. EndFrame shows the finished frame, holds the pace near 60 frames a second and settles
 * two flags the next frame obeys: gDrawnFrame, whether it is drawn, and gSpeedFlag, whether the
 * world moves in it. A slow machine thus skips drawing but not updates. RunMainLoop repeats this
 * until a frame asks to end, and writes the saves only when the menu's quit ended it.
 */
#include "MainLoop.h"

#include <initializer_list>
#include <cstdio>
#include <cstring>

#include "Assets.h"
#include "Counters.h"
#include "EnginePort.h"
#include "GameFaults.h"
#include "GameSpeed.h"
#include "GuideBook.h"
#include "Input.h"
#include "Media.h"
#include "Core/RzClock.h"
#include "Core/RzRandom.h"
#include "SaveFiles.h"
#include "ShellScreens.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "SurfaceLight.h"
#include "World.h"

namespace Trelvo {

int32_t (*gPauseMenuHook)() = nullptr;
void (*gFrameProbe)(FramePoint) = nullptr;
LoopState gLoop;

namespace {

constexpr float kFrameMs = 16.666666f;
// A stall longer than this is forgotten rather than caught up.
constexpr float kForgottenLagMs = 500.0f;
// However far ahead the clock runs, no more than this is waited for.
constexpr float kLeastLagMs = -1000.0f;

// Clock readings carried from one EndFrame to the next. Until started is set there is no earlier
// reading, so the first EndFrame takes its own as the baseline and measures a frame of 0 ms.
struct PacingClock {
  bool started;
  int32_t frameStart;
  int32_t previousEnd;
};
PacingClock gPacing;

// Window styles and show commands of the window-mode switch.
constexpr uint32_t kBorderlessStyle = 0x90080000;  // popup, visible, system menu
constexpr uint32_t kToolWindowExStyle = 0x80;
constexpr int kShowMaximized = 3;

// Counter k cycles through 0 to k-1, so counters[k] == 0 holds once every k calls; counters[3]
// runs 1, 2, 0. Entry 0 is not touched, and the array needs at least 11 entries.
void StepCounters(int32_t* counters) {
  for (int k = 1; k <= 10; ++k) {
    if (++counters[k] >= k) counters[k] = 0;
  }
}

// Moves the value one step toward -5 and keeps it there: 4 needs nine calls to reach -5, and -6
// comes back up to it.
void StepToward5(int32_t* value) {
  if (*value > -5) *value -= 1;
  if (*value < -5) *value += 1;
}

void HeartPulse() {
  if (gGamePhase < 1 || gGamePhase > 3) return;
  if (gHudHp <= 0) {
    // The last beat sound, once, on the 21st frame at zero.
    if (gLoop.pulseCounter == 20) PlaySoundEffect(75, 0, 0, 1, 1.0f, 20);
    // Runs on past 20 so that the sound is not repeated; the next pulse above zero hit points sets
    // it back to 0.
    gLoop.pulseCounter += 1;
  } else if (gBeat >= 0 && gBeat % 2 == 0) {
    // Above 300 gives 72, 100 to 300 gives 73 and below 100 gives 74; either gBehindTicks value
    // above 30 forces 74 whatever gOxygen is.
    int32_t id = gOxygen > 300 ? 72 : gOxygen >= 100 ? 73 : 74;
    if (gBehindTicksX > 30 || gBehindTicksY > 30) id = 74;
    PlaySoundEffect(id, 0, 0, 1, 1.0f, 20);
    gLoop.pulseCounter = 0;
    PopScale(1, 0, 0);
    if (gOxygen < 100) FlashPulse(1);
  }
}

// The else keeps both switches from happening in one frame; a gWindowMode of 2 matches neither
// branch and is left alone.
void WindowModeKeys() {
  if (gWindowMode == 0 && eng::CheckMaximizeButtonPressed(1)) {
    eng::SetEngineWindowStyles(kToolWindowExStyle, kBorderlessStyle);
    eng::RefreshEngineWindowFrame();
    eng::ShowEngineWindow(kShowMaximized);
    gWindowMode = 1;
  } else if (gWindowMode == 1 && eng::IsKeyDown(kKeyEscape)) {
    ShowFramedWindow();
    gWindowMode = 0;
  }
}

void DrawGuide() {
  if (!gDrawnFrame) return;
  eng::DrawRectangle(0, 0, gScreenW, gScreenH, (uint32_t)gColWhite, 1);
  // A page number outside the table gives the handle -1 instead of reading past gImages.guide.
  const int32_t page = gGuidePage >= 0 && gGuidePage < kGuidePages ? gImages.guide[gGuidePage] : -1;
  const GuidePoint p = kGuidePagePoint, a = kGuideArrowPoint;
  eng::DrawGraphRotatedAboutCentre(gScreenCX, gScreenCY, p.x, p.y, 1.0, 0.0, page, 0, 0, 0);
  eng::DrawGraphRotatedAboutCentre(gScreenCX - kGuideArrowOffset, gScreenCY, a.x, a.y, 1.0, 0.0, gImages.guideArrow,
                                   0, 0, 0);
  eng::DrawGraphRotatedAboutCentre(gScreenCX + kGuideArrowOffset, gScreenCY, a.x, a.y, 1.0, 0.0, gImages.guideArrow,
                                   0, 1, 0);
  eng::DrawGraphRotatedAboutCentre(kGuideCornerAt.x, kGuideCornerAt.y, 0, 0, 1.0, 0.0, gImages.guideBox, 0, 0, 0);
  char number[16];
  std::snprintf(number, sizeof number, "%02d", gGuidePage + 1);
  eng::DrawScaledTextWithFont(kGuideNumberAt.x, kGuideNumberAt.y, kGuideNumberScale, kGuideNumberScale, number,
                              (uint32_t)gColBlack, gGameFont);
}

// Switching off turns a runState of 1 into -1 with media or -2 without; switching on turns only -2
// back into 1. Other states stay as they are, so a repeated call does not move runState again.
void ApplyFeatureSwitch(bool save) {
  if (gSivveltOn == 0 && save) SaveSivveltSettings();
  if (gSivveltOn == 0 && gSivvelt.runState == 1) {
    gSivvelt.runState = SivveltHasMedia() ? -1 : -2;
  } else if (gSivveltOn != 0 && gSivvelt.runState == -2) {
    gSivvelt.runState = 1;
    // The picture curtain starts dark.
    gSivvelt.fadeLevel = gSivvelt.fadeTarget = 2550;
  }
}

void AddMediaFolder() {
  AutoHideCursor(0, 1);
  char path[260 * 4] = {};
  if (eng::ChooseMediaFile(path, (int)sizeof path) != 1) return;
  // Only the folder is kept: "C:\Pics\a.jpg" becomes "C:\Pics". A path without a backslash adds
  // nothing.
  char* cut = std::strrchr(path, '\\');
  if (!cut) return;
  *cut = 0;
  AddSivveltFolder(path);
}

// The menu's command; SaveAndQuit for -1.
FrameEnd ActOnCommand(int32_t command) {
  switch (command) {
    case 1:
      // RunFrame has already taken its menu branch, so play starts with the next frame.
      gLoop.runState = 1;
      break;
    case 2:
      gGamePhase = 0;
      gPhaseTimer = 0;
      ResetGameState(0);
      DrawBanner(-2, 0, 0, 0, 0, 0, 0);
      gLoop.runState = 1;
      break;
    case 10:
      ApplyDisplayMode();
      UpdateLayerScale();
      break;
    case 20:
      ApplyFeatureSwitch(true);
      break;
    case 21:
      AddMediaFolder();
      break;
    case -1:
      return FrameEnd::SaveAndQuit;
    default:
      break;
  }
  return FrameEnd::Continue;
}

}  // namespace

void ApplyFeatureSwitchAtStart() { ApplyFeatureSwitch(false); }

void PrepareLayersForDrawnFrame() {
  for (int32_t layer : {1, 10, 11, 8, 9, 7}) LayerOp(layer, -1, 0, 255);
}

// A zeroed gLoop means the pause menu and no frame limit, so a script sets frameLimit after this
// call. Globals outside the two structs, such as gFrameLag and gFrameMod, keep their values.
void ResetLoopState() {
  gLoop = {};
  gPacing = {};
}

int32_t EndFrame() {
  gFrameCount += 1;
  StepCounters(gFrameMod);
  RecoverSpeed();
  const int32_t threshold = SpeedThreshold();
  // Speed is lowered by leaving out updates: gFrameMod[10] runs from 0 to 9, so a threshold of 0
  // moves the world in every frame, 4 in six frames of ten and 10 in none.
  gSpeedFlag = gFrameMod[10] >= threshold;
  gHalfFrame = gFrameMod[2] == 0;
  if (gFrameMod[2] == 0 && gFrameMod[10] >= threshold) StepCounters(gPlayMod);
  // Must come before gDrawnFrame is chosen anew below: here it still speaks of the frame just
  // finished.
  if (gDrawnFrame) eng::FlipScreen();

  int32_t now = eng::GetMillisecondClock();
  if (!gPacing.started) {
    gPacing.started = true;
    gPacing.frameStart = gPacing.previousEnd = now;
  }
  // Clock differences are taken modulo 2^31, so its wrap costs nothing.
  gFrameLag += ReRaz::MillisecondClockDiff(now, gPacing.frameStart) - kFrameMs;
  if (gFrameLag > kForgottenLagMs) gFrameLag = 0;
  if (gFrameLag < kLeastLagMs) gFrameLag = kLeastLagMs;
  // More than one frame behind, the next frame goes undrawn to catch up. From a lag of 0, a 40 ms
  // frame leaves about 23.3 and drops the next drawing; if that undrawn frame takes 5 ms, the lag
  // falls to about 11.7 and drawing resumes.
  gDrawnFrame = gFrameLag <= kFrameMs;
  if (gFrameProbe) gFrameProbe(FramePoint::DrawChosen);
  if (gFrameLag < -1) {
    // Whole milliseconds are waited for and the fraction stays in the lag: a 10 ms frame from lag
    // 0 leaves -6.67, waits 6 and carries -0.67 into the next frame.
    const int32_t wait = -(int32_t)gFrameLag;
    eng::WaitMilliseconds(wait);
    gFrameLag += wait;
  }
  now = eng::GetMillisecondClock();
  // Read after the wait, which has already been added to the lag; an earlier reading would count
  // it twice.
  gPacing.frameStart = now;
  gFrameTimeMs = ReRaz::MillisecondClockDiff(now, gPacing.previousEnd);
  gPacing.previousEnd = now;
  if (gDrawnFrame && eng::ClearDrawTarget() == -1) return 1;
  return 0;
}

namespace {

// The camera and HUD mode go on even while gSpeedFlag is false. The flag is read again between
// steps because a step may clear it.
void StepWorld() {
  UpdateCameraOffset(-1.1f, 0, 0.01f);
  UpdateCamera(-9999, -9999, -1, -9);
  UpdateHudMode();
  // A step that stops play (game speed 0) stops the rest of this update.
  if (!gSpeedFlag) return;
  for (int32_t record = 1; record < 500; ++record) UpdatePlacedObjects(record);
  UpdateAnimPhases();
  if (gDSPs != 0) gVisibleCellSpan = (int32_t)(gVisibleCellSpanBase / gDSPs);
  if (gBossTimer > 0) gBossTimer += 1;
  if (!gSpeedFlag) return;
  SurfaceLayer(3, -1, 0);
  if (!gSpeedFlag) return;
  QueueCellBreak(-1);
  if (!gSpeedFlag) return;
  UpdateObjects();
  if (!gSpeedFlag) return;
  // Attach points are updated for every slot before the first TouchMap, and a flag cleared during
  // a pass takes effect only after the whole pass.
  for (int slot = 1; slot < kPoolSlots; ++slot) UpdateAttachPoints(&ObjectPool[slot]);
  if (!gSpeedFlag) return;
  for (int slot = 1; slot < kPoolSlots; ++slot) TouchMap(&ObjectPool[slot]);
  if (!gSpeedFlag) return;
  ResolveHits();
  if (!gSpeedFlag) return;
  ImpactShake(0, 0, 0);
  ScreenFlash(-1, 0, 0, 0, -1, 0, 0);
  ScreenFlash2(-1, 0, 0, 0, -1, 0, 0);
}

}  // namespace

void UpdateFrame() {
  StepWorld();
  // Kept outside StepWorld so that its early returns cannot skip it.
  FacePlayersBySide();
}

namespace {

// Walks the whole list on each call, so objects keep their list order within a layer.
// BuildDrawList must run first. DrawFrame asks for layers 0 to 9 once each, in the order 0 to 4,
// 8, 9, 6, 5, 7.
void DrawObjectsOfLayer(int32_t layer) {
  for (int i = 0; i < gDrawListCount; ++i) {
    const int32_t slot = gDrawList[i];
    if (slot > 0 && slot < kPoolSlots && ObjectPool[slot].drawLayer == layer) DrawUnit(&ObjectPool[slot]);
  }
}

}  // namespace

void DrawFrame() {
  if (!gDrawnFrame) return;
  // The drawing's flicker takes numbers from the game's generator; the game
  // gets its sequence back as it was, or its course would follow which
  // frames the pacing drew.
  const ReRaz::MtRandomState beforeDrawing = ReRaz::SaveMtRandom();
  const bool mediaBehind = gPanelShow > 0;
  LayerOp(1, 1, 0, 255);
  DrawStage(1, 1);
  DrawStage(2, 5);
  SurfaceLayer(0, -1, 0);
  BuildDrawList();
  for (int32_t layer : {0, 1, 2, 3, 4}) DrawObjectsOfLayer(layer);
  if (!mediaBehind) SurfaceLight(1, -1.0f, 0, 0);
  DrawStage(6, 8);
  LayerOp(7, 1, 0, 255);
  float surface = gSURF * gDSPs + gCamOffY;
  float left = -1, top = -1, right = 2001;
  if (gLayoutScale < 0.999f) {
    left *= gLayoutScale;
    top *= gLayoutScale;
    right *= gLayoutScale;
    surface *= gLayoutScale;
  }
  eng::DrawRectangle((int)left, (int)top, (int)right, (int)surface, (uint32_t)gColSky, 1);
  for (int32_t layer : {8, 9}) DrawObjectsOfLayer(layer);
  eng::ApplyGraphFilter(LayerOp(7, 2, 0, 0), 21, 2, 1, 1, gColBlack, 0);
  LayerOp(7, 10, 10, 255);
  LayerOp(10, 1, 0, 255);
  DrawObjectsOfLayer(6);
  if (!mediaBehind) ScreenFlash(-2, 0, 0, 0, 0, 0, 0);
  LayerOp(9, 1, 0, 255);
  DrawObjectsOfLayer(5);
  if (!mediaBehind) SurfaceLight(2, -1.0f, 0, 0);
  DrawStage(9, 10);
  LayerOp(11, 1, 0, 255);
  DrawObjectsOfLayer(7);
  if (!mediaBehind) ScreenFlash2(-2, 0, 0, 0, 0, 0, 0);
  eng::SetBlendModeParam(17, 255);
  // The shadow pass: layer 7 composited in black. (A level filter with the
  // output range 0..0 blackened the whole 2000-square layer first: the same
  // picture for two more full-size passes.)
  eng::SetDrawBright(0, 0, 0);
  LayerOp(7, 10, 11, 255);
  eng::SetDrawBright(255, 255, 255);
  eng::SetBlendModeParam(18, 255);
  LayerOp(8, 1, 0, 255);
  DrawHudScreens();
  eng::SetBlendModeParam(17, 255);
  LayerOp(9, 10, 1, 255);
  eng::SetBlendModeParam(17, 255);
  // With media behind, layers 11 and 10 stay out of layer 1 and go straight onto layer 0 further
  // down, each with the world's alpha.
  if (!mediaBehind) {
    LayerOp(11, 10, 1, 255);
    LayerOp(10, 10, 1, 255);
  }
  // The HUD lies over the world slightly see-through.
  eng::SetBlendModeParam(17, 235);
  LayerOp(8, 10, 1, 255);
  eng::SetBlendModeParam(17, 255);
  LayerOp(1, 1, 0, 255);
  LayerOp(0, 3, 0, 255);
  // An opacity of 20 gives 255 and 10 gives 127; a whole number above 20 would pass 255.
  const int32_t alpha = mediaBehind ? (int32_t)(gGameOpacity * 12.76) : 255;
  LayerOp(1, 10, 0, alpha);
  if (mediaBehind) {
    LayerOp(11, 10, 0, alpha);
    LayerOp(10, 10, 0, alpha);
  }
  // A return added between the saving of the generator and this line would let drawing change the
  // game's random sequence.
  ReRaz::RestoreMtRandom(beforeDrawing);
}

FrameEnd RunFrame() {
  // Stages unlocked by the bosses met (entry 5) rise one step at a time.
  while (gRECODE[310] >= 0 && gRECODE[310] <= 5 && HUD::MODE < 2 && gRECODE[5] > gRECODE[310]) gRECODE[310] += 1;
  TrackBgmLevel();
  HeartPulse();
  if (gBeat >= 0 && gBeat % 2 == 0) {
    gJJust = 14;
  } else if (gJJust > 0) {
    gJJust -= 1;
  }
  AutoHideCursor(0, -1);
  PollInput();
  WindowModeKeys();
  if (eng::CheckCloseButtonPressed(1)) return FrameEnd::Quit;
  eng::SetDrawTarget(-2);
  UpdateSivveltPlayer(gDrawnFrame, 0, 0, 1.0f, 0.0f);
  if (gSivveltOn && SivveltShowsPicture()) {
    // Held at 4 while a picture shows, then lowered every fifth frame. It reaches 0 on the fourth
    // step, so DrawFrame treats media as behind the game for a short while longer.
    gPanelShow = 4;
  } else if (gFrameMod[5] == 0) {
    StepToward5(&gPanelShow);
  }
  if (gSivveltOn && SivveltHasMedia()) {
    gPanelShow2 = 4;
  } else if (gFrameMod[5] == 0) {
    StepToward5(&gPanelShow2);
  }
  UpdateSivveltPanel(gMouseL, gMouseX, gMouseY);

  FrameEnd end = FrameEnd::Continue;
  if (gLoop.runState == 1) {
    gSivvelt.visibleMs = -1;
    // The next pause starts with its input lock again.
    gMenuHold = 0;
    if (gFrameProbe) gFrameProbe(FramePoint::UpdateStart);
    UpdateFrame();
    if (gFrameProbe) gFrameProbe(FramePoint::UpdateEnd);
    DrawFrame();
    if (gFrameProbe) gFrameProbe(FramePoint::DrawEnd);
    if (cB1 || gKeys[kKeyDelete] == 1) gLoop.runState = 0;
    // Covers 15% of the remaining distance, at most 0.01 a frame: a difference of 1 moves 0.01,
    // one of 0.02 moves 0.003. The target is cleared afterwards, so the tilt sinks back to 0
    // unless the target is set again each frame.
    float step = (gViewTiltTarget - gViewTilt) * 0.15f;
    if (step < -0.01f) step = -0.01f;
    if (step > 0.01f) step = 0.01f;
    gViewTilt += step;
    gViewTiltTarget = 0;
  } else {
    gViewTilt = 0;
    // While this holds the menu neither runs nor draws, leaving the screen to the media. Clearing
    // gMenuHold makes the input lock start afresh when the menu returns.
    const bool mediaAlone = (gMenuPage == 0 || gMenuPage == 7) && gSivveltOn && cNoDi >= 180 && cNoBi >= 180 &&
                            gMouseX >= 600;
    if (mediaAlone) {
      gMenuHold = 0;
    } else {
      if (gMenuHold == 0) gInputLock = 12;
      gMenuHold += 1;
      if (gDrawnFrame) {
        RemakeLostSivveltHelp();
        LayerOp(1, 1, 0, 255);
      }
      // Called on undrawn frames too, so that the menu misses no input while drawing is skipped.
      const int32_t command = gPauseMenuHook ? gPauseMenuHook() : PauseMenu();
      if (gDrawnFrame) {
        LayerOp(0, 3, 0, 255);
        LayerOp(1, 10, 0, 255);
      }
      if (gMenuPage == 5) DrawGuide();
      end = ActOnCommand(command);
    }
  }
  // Leaves before EndFrame: no further flip, wait or message pump comes between the command and
  // the saving.
  if (end == FrameEnd::SaveAndQuit) return end;
  PlaySoundEffect(0, 0, 0, 1, 1.0f, 20);
  EndFrame();
  if (gDrawnFrame) PrepareLayersForDrawnFrame();
  if (eng::PumpEngineMessages() != 0) return FrameEnd::Quit;
  gLoop.framesRun += 1;
  if (gLoop.frameLimit > 0 && gLoop.framesRun >= gLoop.frameLimit) return FrameEnd::Quit;
  return FrameEnd::Continue;
}

int RunMainLoop() {
  FrameEnd end;
  do {
    end = RunFrame();
  } while (end == FrameEnd::Continue);
  bool saved = true;
  if (end == FrameEnd::SaveAndQuit) {
    // With the feature off, the menu's command 20 has already saved these settings through
    // ApplyFeatureSwitch.
    if (gSivveltOn > 0) SaveSivveltSettings();
    saved = WriteSaveFiles();
  }
  eng::WaitMilliseconds(100);
  eng::StopEngine();
  if (saved) return 0;
  // Told once the window is gone: a full-screen window would hide the box.
  TellSaveNotWritten();
  return static_cast<int>(GameExit::SaveFailed);
}

}  // namespace Trelvo
