// The arcade shell's phase machine, once a frame from UpdateFrame: title and
// attract screens, credits, the stage intro, play (respawn, game over, extra
// life, stage clear), name entry, continue countdown and results, then the
// shared screen-side steps (coin slot, flash, pop scale, pop-ups, fades,
// banner). Logic runs on half frames (ticks); drawing is DrawHudScreens.
#include "ModeLogic.h"

#include <algorithm>

#include "Counters.h"
#include "Input.h"
#include "Messages.h"
#include "ScreenEffects.h"
#include "ShellScreens.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "SurfaceLight.h"
#include "World.h"

namespace Trelvo {

ModeState gMode;

namespace {

enum Phase : int32_t { kTitle = 0, kPlay = 1, kNameEntry = 2, kContinue = 3, kResults = 4, kStageClear = 5, kIntro = 6 };

// Sound effects of the shell's screens.
constexpr int32_t kSoundStart = 79, kSoundSelect = 43, kSoundSilent = 27, kSoundRoll = 70, kSoundExtraLife = 37;
constexpr int32_t kSoundCountdown = 28;
// Title timer ranges: selection below 1000, start delay, attract screens.
constexpr int32_t kStartDelay = 1000, kAttractA = 2000, kAttractB = 3000, kAttractC = 4000;
constexpr int32_t kLetters = 37;
constexpr int32_t kExtraLifeScore = 100000;

void Sound(int32_t id) { PlaySoundEffect(id, 0, 0, 1, 1.0f, 20); }
bool DarkFull() { return gEffects.fadeLevel[0] >= 255; }
void HoldDark() { ScreenFade(1); }
void HoldGrey() { ScreenFade(3); }

// CommonTail adds 1 to the timer later in the same tick, so a phase entered with timer 0 sees 1 on
// its first tick. The timer == 1 set-up steps below depend on that.
void Goto(int32_t phase, int32_t timer) {
  gGamePhase = phase;
  gPhaseTimer = timer;
}

const ModeState::Input& In(int which) { return gMode.inputs[which]; }
bool Pulse(int which) { return In(which).pulse != 0; }

void StepInputs() {
  // The order must match ModeState::Which, because the loop pairs the two by index.
  const bool down[ModeState::kInputCount] = {
      cB2 || cB3, gHoldUp != 0, gHoldDown != 0, gHoldLeft != 0, gHoldRight != 0, cB4 != 0,
      gHoldStart || gKeys[kKeyInsert] == 1,
  };
  for (int i = 0; i < ModeState::kInputCount; ++i) {
    ModeState::Input& input = gMode.inputs[i];
    // Holds run on across phase changes, so a button kept down goes on repeating in the next phase
    // and is not a new press there.
    input.held = down[i] ? input.held + 1 : 0;
    input.pulse = input.held % 6 == 1;  // the first tick, then every 6th held
  }
}

// Phase after a game over or a name entry: continue, or results straight away
// in mode 1 console style (no continue there).
int32_t AfterGameOver() { return gSavedMode == 1 && gArcadeStyle == 0 ? kResults : kContinue; }

// One timer selects the sub-screen. Left idle it runs 0..150, then from 3000, from 2000, from 4000
// and back to 0; each jump lands on the start of a range.
void TitleTick() {
  using I = ModeState;
  RollCounter(&gHiScoreRoll, RankingTable[0].score);
  gScrollHold = 0;
  int32_t& timer = gPhaseTimer;
  if (timer < kStartDelay) {
    if (Pulse(I::kStart) && gCredits > 0) {
      Sound(kSoundStart);
      gCredits -= 1;
      // Leaving the range below 1000 also keeps CommonTail from taking this same START press as a
      // coin when the last credit was just spent.
      timer = kStartDelay;
    } else if (Pulse(I::kLeft) || Pulse(I::kRight)) {
      if (Pulse(I::kLeft) && HUD::MODE > 0) HUD::MODE -= 1;
      if (Pulse(I::kRight)) HUD::MODE = 1;
      gSavedMode = HUD::MODE != 0;
      Sound(kSoundSelect);
      timer = 0;
    } else if (Pulse(I::kUp) || Pulse(I::kDown)) {
      if (Pulse(I::kUp)) gCharacter = gCharacter - 1 < 0 ? 2 : gCharacter - 1;
      if (Pulse(I::kDown)) gCharacter = gCharacter + 1 > 2 ? 0 : gCharacter + 1;
      Sound(kSoundSelect);
      timer = 0;
    } else if (timer > 150) {
      timer = kAttractB;
    } else if (Pulse(I::kAB) || Pulse(I::kCoin) || Pulse(I::kStart)) {
      timer = 0;
    }
    CoinSlot(3, 1, 0, 0.0f);
  } else if (timer < 1021) {
    // The start delay: the prompt blinks.
  } else if (timer < kAttractA) {
    HoldDark();
    // The phase changes only once the screen is fully dark, so the switch is not seen. HoldDark is
    // asked for again each tick until then.
    if (DarkFull()) Goto(kIntro, 0);
  } else {
    bool any = false;
    for (const ModeState::Input& input : gMode.inputs) any = any || input.pulse;
    if (any) {
      Sound(kSoundSilent);
      timer = 0;
    } else if (timer < kAttractB) {
      if (timer > 2200) timer = kAttractC;
    } else if (timer < kAttractC) {
      if (timer > 3230) timer = kAttractA;
    } else if (timer > 4270) {
      timer = 0;
    }
  }
}

void IntroTick() {
  using I = ModeState;
  ScreenFade(10);  // the intro stays black
  int32_t& timer = gPhaseTimer;
  if (timer == 1) {
    ResetGameState(-1);
    SwitchBgm(gSTAGE >= 0 && gSTAGE <= 4 ? 1 + gSTAGE : 60);
  }
  // A press moves the timer to 50 before the tests below, so the banner call and the check for
  // leaving both run in this tick.
  if (timer > 10 && (Pulse(I::kAB) || Pulse(I::kStart))) timer = 50;
  if (timer == 1 || timer == 50) {
    const int32_t number = gSTAGE == 0 ? gLives + 1 : gLives;
    if (gLanguage == 0) {
      // Language 0 is Japanese. Stage 1 passes 312 here or 612 in English, with 302 in both.
      DrawBanner(311 + gSTAGE, 180, 10.0f, 301 + gSTAGE, 0.0f, 0, number);
    } else {
      DrawBanner(611 + gSTAGE, 180, 7.0f, 301 + gSTAGE, 5.0f, -15, number);
    }
  }
  if (timer >= 50 && DarkFull()) {
    // Only stage 0 sets the counters at once; on later stages they keep what they showed. Air is
    // shown as a tenth of gOxygen, so 100 stands for 1000.
    if (gSTAGE == 0) {
      SetRollCounterAtOnce(&gScoreRoll, 0);
      SetRollCounterAtOnce(&gAirRoll, 100);
    }
    Goto(kPlay, 0);
    gInputLock = 20;
    ResetGameState(1);
  }
}

void RollScore() {
  if (RollCounter(&gScoreRoll, gScore)) Sound(kSoundRoll);
}

// Picks the ranking place and seeds the countdowns of both name entry and continue, whichever
// comes next. The comparison is strict, so a score equal to an entry ranks below it.
void GameOver() {
  gMode.rankPos = -1;
  gRECODE[1] = std::max(gRECODE[1], gScore);
  for (int i = 0; i < 10 && gMode.rankPos < 0; ++i) {
    if (gScore > RankingTable[i].score) gMode.rankPos = i;
  }
  if (gScore > gRECODE[311]) gRECODE[311] = gScore;
  Goto(gMode.rankPos >= 0 ? kNameEntry : AfterGameOver(), 0);
  SetRollCounterAtOnce(&gEntryRoll, 20);
  SetRollCounterAtOnce(&gContinueRoll, 10);
  if (gMode.entryLetter >= 0 && gMode.entryLetter < 3) gMode.entryName[gMode.entryLetter] = 10;
}

// The timer is put back to 0 while gHudHp is above 0, so it measures the ticks since it ran out.
// Past 60 the player respawns if lives remain, otherwise the game is over.
void PlayTick() {
  int32_t& timer = gPhaseTimer;
  if (gHudHp > 0) {
    timer = 0;
  } else if (gLives > 0 && timer > 60) {
    // The smaller value wins: with gScrollMark 400 and gPLYx 390 the player comes back at 375.
    SpawnPlayer((int32_t)std::min((float)(gScrollMark - 25), gPLYx), 24, 0);
    gHudHp = 1000;
  } else if (gLives <= 0 && timer > 60) {
    GameOver();
  }
  // gRECODE[3] lets the bonus come once. With neither lives nor gHudHp left the score no longer
  // earns it.
  if ((gLives > 0 || gHudHp > 0) && gRECODE[3] == 0 && gScore >= kExtraLifeScore) {
    gRECODE[3] = 1;
    ShowMessage(243, 500, 0, 0);
    Sound(kSoundExtraLife);
    gLives += 1;
  }
  gTIME += 1;
  gRECODE[0] += 1;
  gMode.noAirTicks = gOxygen <= 0 ? gMode.noAirTicks + 1 : 0;
  // From 980 to 999 the count neither grows nor restarts, so a small dip in air does not lose it.
  if (gOxygen >= 1000) gMode.fullAirTicks += 1;
  if (gOxygen < 980) gMode.fullAirTicks = 0;
  if (gOxygen >= 1000) SetRollCounterAtOnce(&gAirRoll, 100);
  // Tested last, so a stage clear overrides a game over reached in the same tick.
  if (gStageClear >= 2) Goto(kStageClear, 0);
}

// The world stands still while a frozen screen shows.
void FreezeWorld() {
  FFSlow = 0;
  gFFSlowHold = 0;
}

void NameEntryTick() {
  using I = ModeState;
  FreezeWorld();
  int32_t& timer = gPhaseTimer;
  ModeState& m = gMode;
  m.entryBlink = m.entryBlink + 1 > 26 ? 0 : m.entryBlink + 1;
  // Each letter has its own 630 ticks: timer 30 shows 20, 330 shows 10, and 601 onward shows 0.
  RollCounter(&gEntryRoll, timer <= 630 && m.entryLetter < 3 ? (630 - timer) / 30 : 0);
  if (m.entryLetter < 3) {
    int32_t& letter = m.entryName[m.entryLetter];
    if (Pulse(I::kUp)) {
      letter += 1;
      m.entryBlink = 0;
    } else if (Pulse(I::kDown)) {
      letter -= 1;
      m.entryBlink = 0;
    }
    if (letter < 0) letter += kLetters;
    if (letter > kLetters - 1) letter -= kLetters;
    // Running out of time accepts the letter as it stands. The timer restarts for the next letter,
    // or for the 60-tick wait after the third.
    if (Pulse(I::kAB) || timer > 630) {
      timer = 0;
      m.entryLetter += 1;
      if (m.entryLetter < 3) {
        SetRollCounterAtOnce(&gEntryRoll, 20);
        m.entryName[m.entryLetter] = 10;
      } else {
        SetRollCounterAtOnce(&gEntryRoll, 0);
      }
    }
  }
  if (m.entryLetter == 3 && timer > 60) {
    Goto(AfterGameOver(), 0);
    m.entryLetter = 0;
    const int32_t at = m.rankPos >= 0 && m.rankPos < 10 ? m.rankPos : 9;
    // Moves entries down from the bottom so none is overwritten before it is copied; the last one
    // drops out.
    for (int i = 9; i > at; --i) RankingTable[i] = RankingTable[i - 1];
    // Two decimal digits per letter: character 1 with letters 10, 11, 12 gives 1101112.
    // SaveFiles.cpp checks this layout on loading, so both must change together.
    const int32_t code = ((gCharacter * 100 + m.entryName[0]) * 100 + m.entryName[1]) * 100 + m.entryName[2];
    RankingTable[at] = {gScore, code};
  }
  HoldGrey();
}

void ContinueTick() {
  using I = ModeState;
  FreezeWorld();
  HoldGrey();
  int32_t& timer = gPhaseTimer;
  if (RollCounter(&gContinueRoll, timer <= 330 ? (330 - timer) / 30 : 0)) Sound(kSoundCountdown);
  // In console style START stands in for a coin when there are no credits; CommonTail then makes
  // the coin call for the same press.
  const bool coin = Pulse(I::kCoin) || (Pulse(I::kStart) && gCredits == 0 && gArcadeStyle == 0);
  if (coin && timer <= 340) {
    timer = 0;
    SetRollCounterAtOnce(&gContinueRoll, 10);
  } else if (Pulse(I::kStart) && gCredits >= 1) {
    Sound(kSoundSilent);
    gCredits -= 1;
    gContinues += 1;
    // gHudHp is still 0 here, so starting at 30 halves PlayTick's wait before the respawn. The
    // three lives set next steer it away from another game over.
    Goto(kPlay, 30);
    gLives = 3;
    gScore = std::min(std::max(gContinues, 0), 9);  // the last digit counts the continues
  } else if (timer > 340) {
    Goto(kResults, 0);
  } else {
    // A press skips to the next count: timer 47 becomes 60, then 61 after the tail, and the
    // display goes from 9 to 8. Holding past 8 ticks moves the timer 7 a tick in all.
    if (In(I::kAB).held == 1) timer = (timer / 30 + 1) * 30;
    if (In(I::kAB).held > 8) timer += 6;
  }
}

void ResultsTick() {
  HoldGrey();
  int32_t& timer = gPhaseTimer;
  ModeState::Input& ab = gMode.inputs[ModeState::kAB];
  if (timer == 1) {
    SwitchBgm(9);
    // Restarts the hold, so a button still down from the previous screen must last 13 more ticks
    // before it skips.
    ab.held = 0;
  }
  // Skipping takes two steps, to 80 and then to 320. A tap counts only after tick 25 and after
  // tick 105.
  if (timer < 80) {
    if (ab.held > 12 || (ab.held == 1 && timer > 25)) timer = 80;
  } else if (timer > 80) {
    if (ab.held > 24 || (ab.held == 1 && timer > 105)) timer = 320;
  }
  if (timer >= 320) {
    HoldDark();
    if (DarkFull()) {
      Goto(kTitle, 0);
      ResetGameState(0);
    }
  }
}

void StageClearTick() {
  using I = ModeState;
  int32_t& timer = gPhaseTimer;
  if (timer == 1) {
    if (gSavedMode == 1) ShowMessage(240, 500, 3000, 0);
    if (gSTAGE == 1 && gContinues == 0) ShowMessage(231, 500, 1000, 0);
    gRECODE[300] = std::max(gRECODE[300], gSTAGE);
    if (gStageMisses == 1) ShowMessage(285, 500, 2000, 0);
    if (gStageMisses == 0) ShowMessage(286, 500, 3000, 0);
  }
  RollScore();
  if (timer >= 41 && timer <= 119 && (Pulse(I::kAB) || Pulse(I::kStart))) timer = 120;
  if (timer > 120) {
    HoldDark();
    if (DarkFull()) {
      gRECODE[1] = std::max(gRECODE[1], gScore);
      Goto(kResults, 0);
      gInputLock = 20;
      HoldGrey();
    }
  } else {
    HoldGrey();
  }
}

void CommonTail() {
  using I = ModeState;
  if (!(gGamePhase == kTitle && gPhaseTimer < kAttractA)) CoinSlot(3, 0, 0, 0.0f);
  RollCounter(&gDistRoll, (int32_t)(gScrollDistance / 5));
  RollCounter(&gCreditRoll, gCredits % 100);
  // Reads the phase and timer as the phase's handler left them, so this must stay after the switch
  // in UpdateHudMode.
  const bool startCoin = Pulse(I::kStart) && (gGamePhase == kTitle || gGamePhase == kContinue) &&
                         gPhaseTimer < kStartDelay && gCredits < 1 && gArcadeStyle == 0;
  if (Pulse(I::kCoin) || startCoin) {
    CoinSlot(2, 0, 0, 0.0f);
    gMode.coinNotice = 2;
  } else if (gMode.coinNotice > 0) {
    gMode.coinNotice = gMode.coinNotice + 1 > 90 ? 0 : gMode.coinNotice + 1;
  }
  FlashPulse(0);
  CoinSlot(0, 0, 0, 0.0f);
  PopScale(0, 0, 0);
  ShowMessage(-1, 450, 0, 0);
  IconQueue(-1, 310, 0);
  // Takes the push gathered since the last tick before restoring the base of 0.25; in the other
  // order the step would always be 0.25.
  gScrollStep = gScrollPush;
  gScrollPush = 0.25f;
  gPlayerPushing -= 1;
  gPushCount += 1;
  if (gPlayerPushing < 0) {
    gPushCount = 0;
  } else if (gPushCount > 25 && gPushCount % 20 == 10) {
    ShowMessage(241, 500, 250, 0);
  }
  UpdateSurfaceWave();
  ScreenFade(-1);
  SurfaceLight(3, -1.0f, 0, 0);
  PushMessage(0, 0);
  // A negative timer counts away from zero and never reaches the positive ranges by itself.
  gPhaseTimer += gPhaseTimer < 0 ? -1 : 1;
  DrawBanner(0, 0, 0, 0, 0, 0, 0);
}

}  // namespace

// Clears the hold counts too, so a button still down pulses again as a first press.
void ResetModeState() { gMode = ModeState(); }

void UpdateHudMode() {
  if (gHalfFrame == 0) {
    // The banner is stepped on both kinds of frame, here and at the end of CommonTail; everything
    // else waits for the tick.
    DrawBanner(0, 0, 0, 0, 0, 0, 0);
    return;
  }
  StepInputs();
  // Covers play, name entry, continue and results. Stage clear rolls the score itself and leaves
  // the air counter alone.
  if (gGamePhase >= kPlay && gGamePhase <= kResults) {
    RollScore();
    RollCounter(&gAirRoll, gOxygen / 10);
  }
  switch (gGamePhase) {
    case kTitle: TitleTick(); break;
    case kIntro: IntroTick(); break;
    case kPlay: PlayTick(); break;
    case kNameEntry: NameEntryTick(); break;
    case kContinue: ContinueTick(); break;
    case kResults: ResultsTick(); break;
    case kStageClear: StageClearTick(); break;
    default: break;
  }
  CommonTail();
}

}  // namespace Trelvo
