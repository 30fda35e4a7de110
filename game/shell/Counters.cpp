/*
 * Holds the shell's shared roll counters and sets one straight to a value, its eight digit wheels
 * included, without rolling there.
 */
#include "Counters.h"

#include "ShellMath.h"

namespace Trelvo {

RollCounterRecord gScoreRoll, gHiScoreRoll, gAirRoll, gDistRoll, gCreditRoll, gEntryRoll, gContinueRoll;

void SetRollCounterAtOnce(RollCounterRecord* record, int32_t value) {
  record->value = value;
  const int32_t digits = DigitCount(value);
  record->digitsShown = digits > record->minimumDigits ? digits : record->minimumDigits;
  // A digit takes four wheel steps: 7 is stored as 28. Positions run from 8 down to 1.
  for (int k = 0; k < 8; ++k) record->wheels[k] = 4 * DigitAt(value, 8 - k);
}

int32_t RollCounter(RollCounterRecord*, int32_t) { return 0; }
void DrawRollCounter(const RollCounterRecord*, int32_t, int32_t, float, float) {}
void DrawDigits8(int32_t, int32_t, float, int32_t) {}
void DrawDigitPairs(int32_t, int32_t, float, int32_t) {}
void DrawSegmentGauge(int32_t, int32_t, float) {}

}  // namespace Trelvo
