// Rolling counters, digit strips, the segment gauge and the banner: stepped by
// the mode logic, drawn by the HUD (Counters.h).
#include "Counters.h"

#include <initializer_list>

#include "Assets.h"
#include "EnginePort.h"
#include "GlyphText.h"
#include "ShellMath.h"
#include "ShellState.h"

namespace Trelvo {

RollCounterRecord gScoreRoll, gHiScoreRoll, gAirRoll, gDistRoll, gCreditRoll, gEntryRoll, gContinueRoll;
BannerState gBanner;

namespace {

// A wheel shows digit d at position 4 d; 40 positions round.
constexpr int32_t kWheelPositions = 40;
// Name-sheet images are 60 pixels apart at scale 1; the strip's right edge
// is the image's rotation centre.
constexpr int32_t kNameAdvance = 60;
// Text line drawn before the banner's number.
constexpr int32_t kBannerNumberLine = 182;

// The cast cuts towards zero, so -2.7 becomes -2.
int32_t Trunc(float value) { return (int32_t)value; }

// The index is not checked here and must lie within the 40 entries of gHud.nam; both callers see
// to that.
void DrawNameImage(int32_t index, int32_t x, int32_t y, float scale) {
  const float s = gLayoutScale;
  eng::DrawGraphRotatedAboutCentre(Trunc((float)x * s), Trunc((float)y * s), kNameAdvance, 0, scale * s, 0.0,
                                   gHud.nam[index], 1, 0, 0);
}

}  // namespace

// Wheel 0 is the leftmost and wheel 7 the units. For 305 the last three wheels go straight to 12,
// 0 and 20, and the ones before them to 0.
void SetRollCounterAtOnce(RollCounterRecord* record, int32_t value) {
  record->value = value;
  const int32_t digits = DigitCount(value);
  record->digitsShown = digits > record->minimumDigits ? digits : record->minimumDigits;
  for (int k = 0; k < 8; ++k) record->wheels[k] = 4 * DigitAt(value, 8 - k);
}

// Moves each wheel that is off its target by one position per call and returns 1 if one moved, so
// it is called repeatedly until it returns 0. From 19 to 20 the units wheel runs 36, 37, 38, 39, 0
// while the tens wheel goes from 4 to 8, four calls in all.
int32_t RollCounter(RollCounterRecord* record, int32_t value) {
  // With an unchanged value the direction is kept, so wheels still on their way carry on the same
  // way round.
  if (record->value > value) record->direction = -1;
  if (record->value < value) record->direction = 1;
  record->value = value;
  const int32_t digits = DigitCount(value);
  record->digitsShown = digits > record->minimumDigits ? digits : record->minimumDigits;
  int32_t moved = 0;
  for (int k = 0; k < 8; ++k) {
    int32_t& wheel = record->wheels[k];
    if (wheel == 4 * DigitAt(value, 8 - k)) continue;
    wheel += record->direction;
    // Closes the ring at both ends: a step down from 0 lands on 39, a step up from 39 on 0.
    if (wheel < 0) wheel += kWheelPositions;
    if (wheel >= kWheelPositions) wheel -= kWheelPositions;
    moved = 1;
  }
  return moved;
}

void DrawRollCounter(const RollCounterRecord* record, int32_t x, int32_t y, float scale, float heightScale) {
  const float s = gLayoutScale;
  // Shifts the strip left by half or all of its width. Two digits at spacing 33 move by 33 when
  // centred and by 66 when right-aligned.
  const int32_t offset = record->align == 1   ? record->spacing * record->digitsShown / 2
                         : record->align == 2 ? record->spacing * record->digitsShown
                                              : 0;
  const int32_t h = record->height;
  int32_t xOffset = 0;
  for (int k = 8 - record->digitsShown; k < 8; ++k) {
    // More than 8 digits shown would start at a negative index, and there are only 8 wheels.
    if (k < 0) continue;
    // Position 38 is digit 9 turned by 2 quarters. With a height of 40 the split lies 20 below the
    // top: digit 0 is squeezed to half height above it and digit 9 to half height below it.
    const int32_t p = record->wheels[k], d = p / 4, f = p % 4;
    const int32_t drawX = Trunc(((float)(xOffset - offset) * scale + (float)x) * s);
    const int32_t split = Trunc(((float)(h / 4 * f) * scale * heightScale + (float)y) * s);
    // A wheel at its target needs one image only; the incoming digit is drawn just while the wheel
    // is off it.
    if (p != 4 * DigitAt(record->value, 8 - k)) {
      const int32_t next = p >= 36 ? 0 : d + 1;
      eng::DrawGraphRotatedScaledXY(drawX, split, 0, h, scale * s, f * 0.25 * scale * heightScale * s, 0.0,
                                    record->digits ? record->digits[next] : -1, 1, 0, 0);
    }
    eng::DrawGraphRotatedScaledXY(drawX, split, 0, 0, scale * s, (1.0 - f * 0.25) * scale * heightScale * s, 0.0,
                                  record->digits ? record->digits[d] : -1, 1, 0, 0);
    xOffset += record->spacing;
  }
}

// Draws from the units leftwards and stops at the first place larger than the value: 305 gives 5,
// 0, 3. The test on place lets a plain 0 still draw one digit. Beyond 99999999 only the lowest
// eight digits appear.
void DrawDigits8(int32_t x, int32_t y, float scale, int32_t value) {
  if (value < 0) return;  // a stored value gone wrong: nothing rather than a wrong image
  int32_t drawX = x;
  for (int32_t place = 1, i = 0; i < 8; ++i, place *= 10) {
    if (place > 1 && value < place) break;
    DrawNameImage(value / place % 10, drawX, y, scale);
    drawX -= Trunc(scale * kNameAdvance);
  }
}

// Splits the code into three two-digit image numbers, drawn right to left: 31207 gives images 7,
// 12 and 3.
void DrawDigitPairs(int32_t x, int32_t y, float scale, int32_t code) {
  int32_t drawX = x;
  for (int32_t place : {1, 100, 10000}) {
    const int32_t index = code / place % 100;
    // A pair outside the 40 images of the name sheet is left out, but its place stays as a gap.
    if (index >= 0 && index < 40) DrawNameImage(index, drawX, y, scale);
    drawX -= Trunc(scale * kNameAdvance);
  }
}

// Ten segments drawn right to left, each taking up to 10 from a tenth of gHudGauge. A gauge of 370
// makes 37: three full segments, one at image 7 and six at image 0.
void DrawSegmentGauge(int32_t x, int32_t y, float scale) {
  if (gGamePhase < 1) return;
  const float s = gLayoutScale;
  int32_t v = gHudGauge / 10, drawX = x;
  for (int segment = 0; segment < 10; ++segment) {
    // Held to 0..10, the valid indexes of gHud.mpb, as v goes negative past the last filled
    // segment.
    const int32_t image = v >= 10 ? 10 : v >= 1 ? v : 0;
    eng::DrawGraphRotatedAboutCentre(Trunc((float)drawX * s), Trunc((float)y * s), 30, 34, scale * s, 0.0,
                                     gHud.mpb[image], 1, 0, 0);
    v -= 10;
    drawX -= Trunc(scale * 66);
  }
}

// One entry point for four jobs chosen by code: 0 steps the timer, -2 clears the banner, -1 draws
// it at a, b, and any other code stores a new banner with that text. The remaining arguments
// matter only when storing.
void DrawBanner(int32_t code, int32_t a, float b, int32_t c, float d, int32_t e, int32_t f) {
  BannerState& banner = gBanner;
  if (code == 0) {
    if (banner.timer > 0) {
      banner.timer -= 1;
    } else if (banner.timer < 0 && gBeat >= 0) {
      banner.timer = -banner.timer;
    }
    return;
  }
  if (code == -2) {
    banner.text = banner.timer = banner.secondText = 0;
    return;
  }
  if (code != -1) {
    banner.text = code;
    banner.timer = a;
    banner.scale = b;
    banner.secondText = c;
    // A second scale of 0.01 or less stands for half the main scale.
    banner.secondScale = d <= 0.01f ? b * 0.5f : d;
    banner.secondOffset = (float)e;
    banner.number = f;
    return;
  }
  // Covers the waiting state too, so a banner with a negative timer stays hidden.
  if (banner.timer <= 0) return;
  const float s = gLayoutScale, x = (float)a, y = b;
  const float h = (float)kGlyphLineHeight;
  // With a number of 0 or more the text moves up to make room for the row beneath; a negative
  // number means no such row.
  const float lift = banner.number >= 0 ? 40.0f : 0.0f, lift2 = banner.number >= 0 ? 35.0f : 0.0f;
  if (banner.secondText == 0) {
    DrawGlyphString(Trunc(x * s), Trunc((y - lift - h * banner.scale * 0.5f) * s), banner.text, banner.scale * s, 1);
  } else {
    DrawGlyphString(Trunc(x * s), Trunc((y - lift - h * banner.scale * 0.5f) * s + (banner.secondOffset - 38) * s),
                    banner.secondText, banner.secondScale * s, 1);
    DrawGlyphString(Trunc(x * s), Trunc((y - lift2 - h * banner.scale * 0.5f) * s + 19 * s), banner.text,
                    banner.scale * s, 1);
  }
  if (banner.number >= 0) {
    // gHud.pen has three images, so a character outside 0..2 gets the handle -1 instead of a read
    // past the table.
    const int32_t icon = gCharacter >= 0 && gCharacter < 3 ? gHud.pen[gCharacter] : -1;
    eng::DrawGraphRotatedAboutCentre(Trunc((x - 100) * s), Trunc((y + 90) * s), 11, 10, 13.0 * s * s, 0.0, icon, 1,
                                     0, 0);
    DrawGlyphString(Trunc((x + 15) * s), Trunc((y + 40) * s), kBannerNumberLine, 7 * s, 1);
    DrawGlyphNumber(Trunc((x + 140) * s), Trunc((y + 40) * s), banner.number, 7 * s, 2, -1, 0, -1, 1);
  }
}

}  // namespace Trelvo
