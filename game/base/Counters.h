// Rolling counters (odometers of up to eight digit wheels), the digit strips
// of the name sheet, the segment gauge and the banner. The records are
// configured at start-up and stepped and drawn by the mode logic and the HUD.
#pragma once

#include <cstdint>

namespace Trelvo {

struct RollCounterRecord {
  int32_t wheels[8];  // 0..39; digit d shows at 4 d; wheel 0 the 10^7 digit
  int32_t spare[2];
  int32_t align;      // 0 left, 1 centred, 2 right
  int32_t value;
  int32_t direction;  // +1 or -1
  int32_t digitsShown;
  int32_t minimumDigits;
  int32_t spacing;
  int32_t height;
  const int32_t* digits;  // ten digit images
};

extern RollCounterRecord gScoreRoll, gHiScoreRoll, gAirRoll, gDistRoll, gCreditRoll, gEntryRoll, gContinueRoll;

// Shows value at once: every wheel on its digit, nothing rolls.
void SetRollCounterAtOnce(RollCounterRecord* record, int32_t value);
int32_t RollCounter(RollCounterRecord* record, int32_t value);
void DrawRollCounter(const RollCounterRecord* record, int32_t x, int32_t y, float scale, float heightScale);
void DrawDigits8(int32_t x, int32_t y, float scale, int32_t value);
void DrawDigitPairs(int32_t x, int32_t y, float scale, int32_t code);
void DrawSegmentGauge(int32_t x, int32_t y, float scale);

// The banner: one or two glyph-text lines for a number of frames (a negative
// timer waits for the next music beat).
struct BannerState {
  int32_t text, secondText, timer;
  float scale, secondScale, secondOffset;
  int32_t number;  // -1 none
};
extern BannerState gBanner;
void DrawBanner(int32_t code, int32_t a, float b, int32_t c, float d, int32_t e, int32_t f);

}  // namespace Trelvo
