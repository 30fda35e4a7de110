// Everything the shell draws over the world, once per drawn frame into layer
// 8 (DrawHudScreens, from DrawFrame): the title and its attract screens
// (ranking, controls, defeat records), the play HUD, the name entry,
// continue, results and stage-clear screens, and the overlays every phase
// shares (flash, fades, pop-ups, banner, coin slot, play time or credits).
// Reads the mode logic's state and changes none of it.
#include <algorithm>
#include <cstdlib>

#include "Assets.h"
#include "Counters.h"
#include "EnginePort.h"
#include "GlyphText.h"
#include "Messages.h"
#include "ModeLogic.h"
#include "ShellScreens.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

namespace {

// Glyph codes drawn as pictures: the selection arrow, the separators.
constexpr int32_t kGlyphArrow = 48, kGlyphColon = 76, kGlyphPoint = 79;
// Hundredths of a second per 30 Hz tick, as the game shows them.
constexpr double kHundredthsPerTick = 3.44;

// Defeat records: unit type and portrait, in display order.
constexpr int32_t kDefeatRecords[][2] = {
    {109, 0},   {101, 1},   {102, 2},   {103, 3},   {106, 4},   {110, 5},   {111, 6},   {140, 7},   {141, 8},
    {145, 9},   {146, 10},  {147, 11},  {165, 12},  {166, 13},  {157, 14},  {151, 15},  {105, 16},  {158, 17},
    {160, 18},  {162, 19},  {120, 20},  {125, 21},  {168, 22},  {107, 23},  {150, 24},  {156, 25},  {155, 26},
    {135, 27},  {169, 28},  {152, 29},  {153, 30},  {220, 31},  {173, 32},  {172, 33},
};
// Follows the table's size, 34 rows now. DefeatRecordScreen uses it to stop part-way through its
// last line.
constexpr int32_t kDefeatRecordCount = (int32_t)(sizeof kDefeatRecords / sizeof kDefeatRecords[0]);

// The frame's layout: centre (moved by a third of the shake against it) and
// the visible 16:9 rectangle of the 2000 x 2000 layer space.
struct Layout {
  // Whole layout units. The edges are derived from cx and cy, so whatever is anchored to an edge
  // moves with the shake as well.
  int32_t cx, cy, left, right, top, bottom;
};

// Turns layout units into scaled whole pixels, dropping the fraction. Text, Number, Field and
// GlyphPicture scale through here; Sprite hands its layout units to DrawScreenSprite unscaled, so
// don't wrap its arguments in Sz.
int32_t Sz(float value) { return (int32_t)(value * gLayoutScale); }

void Text(int32_t x, int32_t y, int32_t line, float size, int32_t align) {
  DrawGlyphString(Sz((float)x), Sz((float)y), line, size * gLayoutScale, align);
}
void Number(int32_t x, int32_t y, int32_t value, float size, int32_t align, int32_t minimum) {
  DrawGlyphNumber(Sz((float)x), Sz((float)y), value, size * gLayoutScale, align, 0, 0, 0, minimum);
}
void Field(int32_t x, int32_t y, float size, int32_t align, int32_t code) {
  DrawGlyphField(Sz((float)x), Sz((float)y), size * gLayoutScale, align, code);
}
// The pivot cx, cy is passed on unscaled, unlike the position and size. The code indexes
// gGlyphGraphs without a check, so pass a valid glyph code.
void GlyphPicture(int32_t x, int32_t y, int32_t cx, int32_t cy, float size, double angle, int32_t code,
                  int32_t mirror) {
  eng::DrawGraphRotatedAboutCentre(Sz((float)x), Sz((float)y), cx, cy, size * gLayoutScale, angle,
                                   gGlyphGraphs[code], 1, mirror, 0);
}
void Sprite(int32_t x, int32_t y, float cx, float cy, float size, int32_t image) {
  DrawScreenSprite((float)x, (float)y, cx, cy, size, 0.0f, image, 0);
}
// Seconds and hundredths of a tick count.
int32_t Seconds(int32_t ticks) { return ticks / 30; }
// The remainder is taken first: 95 ticks leave 5, and 5 * 3.44 = 17.2 gives 17, shown beside
// Seconds' 3 as 3.17. The largest remainder, 29, gives 99, so the result never needs a third
// digit.
int32_t Hundredths(int32_t ticks) { return (int32_t)(ticks % 30 * kHundredthsPerTick); }
// The other language's lines sit 300 further on in the text table, so 180 becomes 480.
int32_t ByLanguage(int32_t japaneseLine) { return gLanguage == 0 ? japaneseLine : japaneseLine + 300; }

void TitleSelection(const Layout& l) {
  const int32_t timer = gPhaseTimer;
  if (gLanguage == 0) {
    Text(l.cx, l.cy - 250, 151, 15.0f, 1);
  } else {
    Text(l.cx, l.cy - 195, 451, 8.5f, 1);
  }
  // Blinks 10 ticks on and 10 off up to tick 1000, then faster, 6 on and 4 off.
  const bool visible = timer < 1000 ? timer % 20 < 10 : timer % 10 < 6;
  if (visible) Text(l.cx, l.cy - 3, gCredits == 0 && timer < 1000 ? 152 : 153, 4.0f, 1);
  Text(l.cx - 200, l.cy + 80, 170 + gCharacter, 4.0f, 1);
  Text(l.cx + 200, l.cy + 80, 155 + gSavedMode, 4.0f, 1);
  Text(l.cx, l.cy + 163, 183, 4.0f, 1);
  GlyphPicture(l.cx + 70, l.cy + 120, 2, 10, 4.0f, 0.0, kGlyphArrow, 0);
  GlyphPicture(l.cx + 298, l.cy + 120, 2, 10, 4.0f, 0.0, kGlyphArrow, 1);
  // A quarter turn in radians stands the same arrow picture upright, and the mirror flag makes the
  // opposite one of each pair.
  GlyphPicture(l.cx - 200, l.cy + 75, 2, 10, 4.0f, 1.5708, kGlyphArrow, 0);
  GlyphPicture(l.cx - 200, l.cy + 125, 2, 10, 4.0f, 1.5708, kGlyphArrow, 1);
}

void RankingScreen(const Layout& l) {
  for (int32_t i = 0; i < 10; ++i) {
    // The screen opens at timer 2000, where row 0 is 800 units to the right (140800 - 140000).
    // Each later row starts 100 further out, so they arrive in turn: row 0 rests from tick 2012,
    // row 9 from 2025.
    const int32_t slide = std::max(0, 140800 + 100 * i - 70 * gPhaseTimer);
    const int32_t y = l.cy - 412 + 86 * i;
    const RankingEntry& entry = RankingTable[i];
    Sprite(l.cx + slide - 400, y - 20, 0, 0, 1.1f, gHud.rnk[i + 1]);
    DrawDigits8(l.cx + slide + 100, y, 1.1f, entry.score);
    DrawDigitPairs(l.cx + slide + 318, y, 1.1f, entry.code);
    // The digits above the lowest six pick the face: 2000000 to 2999999 give face 2. Values
    // outside 0..2 must not index gHud.life, so they pass -1.
    const int32_t face = entry.code / 1000000;
    Sprite(l.cx + slide + 325, y - 20, 0, 0, 1.8f, face >= 0 && face < 3 ? gHud.life[face] : -1);
  }
}

void ControlsScreen(const Layout& l) {
  for (int32_t i = 0; i < 3; ++i) {
    // Same slide as the ranking, counted from timer 3000: the first picture starts 800 units out
    // and rests from tick 3012, the third from 3018.
    const int32_t x = l.cx + std::max(0, 210800 + 200 * i - 70 * gPhaseTimer);
    Sprite(x, l.cy - 272 + 343 * i, 230, 100, 1.75f, gHud.ctr[gLanguage == 0 ? i : i + 3]);
  }
}

void DefeatRecordScreen(const Layout& l) {
  // The list stays at 700 until tick 4050, then climbs 3.3 units per tick; at 4150 it is at 370.
  // This height doesn't come from l.cy, so the shake moves the list sideways but not vertically.
  const int32_t baseY = (int32_t)(700 - 3.3 * std::max(0, gPhaseTimer - 4050));
  // Pulls the columns left from the centre as the rows slide in, stopping at -480 from tick 4014.
  // The three columns then rest at -480, -100 and 280 from the centre.
  const int32_t c0 = std::max(-480, 35 * (4000 - gPhaseTimer));
  for (int32_t r = 0; r < 12; ++r) {
    // Rows start 60 units apart at timer 4000. Row 0 rests from tick 4018 and row 11 from 4036, so
    // the rows are in place before the climb starts at 4050.
    const int32_t slide = std::max(0, 140600 + 60 * r - 35 * gPhaseTimer);
    const int32_t textY = baseY + 110 * r, pictureY = textY + 43;
    if (r == 0) Text(l.cx + slide, baseY - 150, 227, 7.0f, 1);
    for (int32_t j = 0; j < 3; ++j) {
      const int32_t index = 3 * r + j;
      // Twelve rows of three make 36 places for 34 records: row 11 draws index 33 and stops at 34.
      if (index >= kDefeatRecordCount) return;  // the table's end
      const int32_t type = kDefeatRecords[index][0], portrait = kDefeatRecords[index][1];
      const int32_t x = l.cx + slide + c0 + 380 * j;
      // Counts are kept from entry 300 on, by unit type, so type 109 reads entry 409. An index
      // beyond the table falls back to entry 0 to stay within the array.
      const int32_t count = gRECODE[300 + type < kRecodeEntries ? 300 + type : 0];
      // A unit not yet defeated shows the shared nazo picture, at half the portraits' scale, in
      // place of its own.
      if (count > 0) {
        Sprite(x, pictureY, 13, 13, 5.0f, gHud.ruiseki[portrait]);
      } else {
        Sprite(x, pictureY, 13, 13, 2.5f, gHud.nazo);
      }
      Field(x + 50, textY, 5.0f, 0, kGlyphColon);
      Number(x + 90, textY, count, 5.0f, 0, 1);
    }
  }
}

void TitleBar(const Layout& l) {
  Text(l.left + 18, l.top + 12, gLanguage == 0 ? 160 : 460, 3.5f, 0);
  DrawRollCounter(&gHiScoreRoll, l.left + 16, l.top + 78, 1.3f, 1.0f);
  Text(l.right - 115, l.top + 5, 185, 4.0f, 2);
  if (gArcadeStyle == 0) {
    Text(l.right - 20, l.bottom - 192, 200, 3.3f, 2);
    Text(l.right - 20, l.bottom - 140, 220, 3.3f, 2);
  }
}

void OffScreenMarker() {
  const GameObject& player = ObjectPool[gPlayerSlot >= 0 && gPlayerSlot < kPoolSlots ? gPlayerSlot : 0];
  if (player.age < 10) return;
  constexpr float kHalfCell = 6.0f;
  // The vertical case is tested first, so one marker at most is drawn. It follows the player along
  // one axis and is pinned on the other at a fixed distance from the camera: 85 * 6 = 510, divided
  // by gDSPs.
  if (gBehindTicksY > 0) {
    DrawWorldSpriteXY(gPLYx, gCamY - 85 * kHalfCell / gDSPs, 17, -10, 0.5f, 0.5f, 0.0f, gImages.here[0], 0);
  } else if (gBehindTicksX > 0) {
    DrawWorldSpriteXY(gCamX - 160 * kHalfCell / gDSPs, gPLYy, -25, 17, 0.5f, 0.5f, 0.0f, gImages.here[1], 0);
  }
}

void PlayStrip(const Layout& l) {
  const float right = (float)l.right, bottom = (float)l.bottom;
  if (gOxygen <= 0) {
    const int32_t n = gMode.noAirTicks;
    // Grows from 1.4 to 1.88 over ticks 0 to 4, then settles at 1.8, a slight overshoot.
    const float size = n <= 4 ? 1.4f + 0.12f * (float)n : 1.8f;
    DrawScreenSprite(right - 20, bottom - 92, 400, 100, size, 0.0f, gHud.sanso[gLanguage == 0 ? 0 : 2], 0);
  } else {
    float size = 1.8f;
    if (gOxygen >= 1000) {
      const int32_t n = gMode.fullAirTicks;
      // A short pulse when the air is full: ticks 1, 2 and 3 give waves 1, 2 and 1, hence sizes
      // 1.95, 2.1 and 1.95; otherwise it stays 1.8.
      const int32_t wave = n > 0 && n < 4 ? 2 - std::abs(2 - n) : 0;
      size = 1.8f + 0.15f * (float)wave;
    }
    // The offsets grow with size so that the counter keeps its place beside the picture during the
    // pulse. At 1.8 it is drawn 200 units above the bottom edge.
    DrawRollCounter(&gAirRoll, (int32_t)(right - 38 * size - 20), (int32_t)(bottom - 60 * size - 92), size, 1.0f);
    DrawScreenSprite(right - 20, bottom - 83, 40, 66, size, 0.0f, gHud.hnb[0][13], 0);
  }
  // The low-air picture is added to the counter for 1..99; at 0 the branch above has already
  // replaced the counter with another picture.
  if (gOxygen >= 1 && gOxygen <= 99) {
    DrawScreenSprite(right - 210, bottom - 92, 400, 100, 0.9f, 0.0f, gHud.sanso[gLanguage == 0 ? 1 : 3], 0);
  }
  DrawRollCounter(&gScoreRoll, l.left + 15, l.top + 13, 1.7f, 1.0f);
  IconQueue(-2, l.right - 27, l.top + 154);
}

void NameEntryScreen(const Layout& l) {
  const ModeState& m = gMode;
  // rankPos counts from 0 while the place pictures start at rnk[1], as in RankingScreen.
  const int32_t place = m.rankPos + 1;
  Sprite(l.cx, l.cy - 210, 40, 40, 1.77f, place >= 0 && place < 22 ? gHud.rnk[place] : -1);
  // Centres the shared score counter for this one draw. It must be put back to 0, because
  // PlayStrip draws the same record from the left edge later in the same frame.
  gScoreRoll.align = 1;
  DrawRollCounter(&gScoreRoll, l.cx, l.cy - 120, 1.85f, 1.0f);
  gScoreRoll.align = 0;
  // Shows the letters up to the one being chosen. Once entryLetter reaches 3, the limit of 2 keeps
  // the index inside the three letters, and none of them matches the blink test.
  for (int32_t i = 0; i <= std::min(m.entryLetter, 2); ++i) {
    if (i == m.entryLetter && m.entryBlink >= 14) continue;
    const int32_t letter = m.entryName[i];
    Sprite(l.cx - 100 + 100 * i, l.cy + 70, 30, 30, 1.75f, letter >= 0 && letter < 40 ? gHud.nam[letter] : -1);
  }
  DrawRollCounter(&gEntryRoll, l.cx, l.cy + 140, 2.0f, 1.0f);
}

void ResultsScreen(const Layout& l) {
  if (gPhaseTimer < 80) {
    Text(l.cx, l.cy - 100, 225, 10.0f, 1);
    return;
  }
  Text(l.cx, l.cy - 310, 381, 8.0f, 1);
  const int32_t rows[5] = {l.cy - 160, l.cy - 60, l.cy + 40, l.cy + 140, l.cy + 240};
  const int32_t labels[5] = {368, 365, 352, 354, 367};
  for (int32_t r = 0; r < 5; ++r) {
    Text(l.cx - 480, rows[r], labels[r], 5.0f, 0);
    Field(l.cx + 115, rows[r] - 10, 6.0f, 1, kGlyphColon);
  }
  Text(l.cx + 480, rows[0], 369 + gSavedMode, 5.0f, 2);
  Number(l.cx + 480, rows[1], gRECODE[1], 5.0f, 2, 1);
  // The time is drawn in two parts around the point glyph, with no minutes: 3725 ticks show as
  // 124.17.
  Number(l.cx + 355, rows[2], Seconds(gRECODE[0]), 5.0f, 2, 2);
  Field(l.cx + 383, rows[2] - 10, 6.0f, 1, kGlyphPoint);
  Number(l.cx + 380, rows[2], Hundredths(gRECODE[0]), 5.0f, 0, 2);
  Number(l.cx + 480, rows[3], gRECODE[2], 5.0f, 2, 1);
  // A run without continues shows 1.
  Number(l.cx + 480, rows[4], gContinues + 1, 5.0f, 2, 1);
}

void StageClearScreen(const Layout& l) {
  Text(l.cx, l.cy - 145, 350, 7.0f, 1);
  const int32_t timeY = l.cy - 30, missY = l.cy + 18;
  Text(l.cx - 350, timeY, 352, 6.0f, 0);
  Field(l.cx - 50, timeY, 6.0f, 1, kGlyphColon);
  // Uses gTIME and gStageMisses where ResultsScreen, under the same labels 352 and 354, reads
  // gRECODE[0] and gRECODE[2].
  Number(l.cx + 210, timeY, Seconds(gTIME), 6.0f, 2, 2);
  Field(l.cx + 240, timeY, 6.0f, 1, kGlyphPoint);
  Number(l.cx + 360, timeY, Hundredths(gTIME), 6.0f, 2, 2);
  Text(l.cx - 350, missY, 354, 6.0f, 0);
  Field(l.cx - 50, missY, 6.0f, 1, kGlyphColon);
  Number(l.cx + 360, missY, gStageMisses, 6.0f, 2, 1);
  // PlayStrip doesn't run in phase 5, so the score has to be drawn here.
  DrawRollCounter(&gScoreRoll, l.left + 20, l.top + 25, 1.6f, 1.0f);
}

void StatusStrip(const Layout& l) {
  // Eleven pictures per mode, in the array that also holds the ranking places: mode 1, stage 3
  // gives 14. The bounds test guards the 22 entries.
  const int32_t badge = 11 * gSavedMode + gSTAGE;
  Sprite(l.right - 20, l.top + 12, 80, 0, 1.15f, badge >= 0 && badge < 22 ? gHud.rnk[badge] : -1);
  DrawSegmentGauge(l.right - 140, l.top + 48, 0.8f);
  const bool held = gScrollHold > 0;
  Sprite(l.right - 22, l.top + 90, 33, 0, 1.6f, gHud.hnb[1][held ? 16 : 14]);
  Sprite(l.right - 75, l.top + 90, 33, 0, 1.6f, gHud.hnb[1][held ? 15 : 13]);
  DrawRollCounter(&gDistRoll, l.right - 130, l.top + 89, 1.6f, 1.0f);
  PopScale(-1, l.left + 110, l.bottom - 84);
  const int32_t face = gCharacter >= 0 && gCharacter < 3 ? gHud.life[gCharacter] : -1;
  for (int32_t i = 0; i < gLives; ++i) Sprite(l.left + 188 + 80 * i, l.bottom - 94, 0, 0, 1.8f, face);
}

void CornerDisplay(const Layout& l) {
  // Play time shows in phase 1 unless a coin notice is up; otherwise the credits take this corner.
  if (gGamePhase == 1 && gMode.coinNotice == 0) {
    // The 66 units shift the time and its label together for language 0, whose label is a
    // different line at a different size.
    const int32_t x0 = l.right - 279 + (gLanguage == 0 ? 66 : 0), y0 = l.bottom - 85;
    Number(x0 + 30, y0, Seconds(gRECODE[0]), 5.0f, 2, 1);
    GlyphPicture(x0 + 24, y0, 0, 0, 5.0f, 0.0, kGlyphPoint, 0);
    Number(x0 + 44, y0, Hundredths(gRECODE[0]), 5.0f, 0, 2);
    if (gLanguage == 0) {
      Text(x0 + 144, l.bottom - 71, 228, 4.0f, 0);
    } else {
      Text(x0 + 144, l.bottom - 65, 229, 3.5f, 0);
    }
    return;
  }
  Text(l.right - 106, l.bottom - 68, ByLanguage(180), 3.5f, 2);
  DrawRollCounter(&gCreditRoll, l.right - 105, l.bottom - 72, 1.3f, 1.0f);
}

}  // namespace

// Works out the frame's layout once, then calls the drawing helpers in order. All of them draw
// into the same layer, so moving a call can change what covers what.
void DrawHudScreens() {
  Layout l;
  // A shake of 30 gives 990.1, cut to 990, and the left edge then falls at 156. The edges span
  // 1666.67 by 937.5 units, which is 16:9.
  l.cx = (int32_t)(1000 - 0.33 * gShakeX);
  l.cy = (int32_t)(1000 - 0.33 * gShakeY);
  l.left = (int32_t)(l.cx - 833.3334);
  l.right = (int32_t)(l.cx + 833.3334);
  l.top = (int32_t)(l.cy - 468.75);
  l.bottom = (int32_t)(l.cy + 468.75);
  FlashPulse(-1);
  ScreenFade(-4);
  const int32_t phase = gGamePhase;
  if (phase == 0) {
    // These limits are built into the slide formulas (140800 is 70 * 2000 + 800), so changing one
    // means changing the matching screen's constants too.
    if (gPhaseTimer < 2000) {
      TitleSelection(l);
    } else if (gPhaseTimer < 3000) {
      RankingScreen(l);
    } else if (gPhaseTimer < 4000) {
      ControlsScreen(l);
    } else {
      DefeatRecordScreen(l);
    }
    TitleBar(l);
  } else if (phase == 1) {
    // The marker is all that is particular to phase 1; the rest of the play display comes from
    // PlayStrip and StatusStrip below.
    OffScreenMarker();
  } else if (phase == 2) {
    NameEntryScreen(l);
  } else if (phase == 3) {
    Text(l.cx, l.cy - 160, 226, 10.0f, 1);
    DrawRollCounter(&gContinueRoll, l.cx, l.cy + 20, 2.0f, 1.0f);
  } else if (phase == 4) {
    ResultsScreen(l);
  }
  if (phase >= 1 && phase <= 4) PlayStrip(l);
  ShowMessage(-2, l.left + 20, l.top + 120, 0);
  // Stage clear replaces the status strip, while the title shares it with phases 1 to 4. A phase
  // outside 0..5 gets just the shared overlays.
  if (phase == 5) {
    StageClearScreen(l);
  } else if (phase >= 0 && phase <= 4) {
    StatusStrip(l);
  }
  ScreenFade(-2);
  ScreenFade(-3);
  DrawBanner(-1, l.cx, (float)l.cy, 0, 0.0f, 0, 0);
  CoinSlot(1, l.cx, l.cy + 410, 1.75f);
  CornerDisplay(l);
}

}  // namespace Trelvo
