// State of the screen fades, the warning flash, the pop scale and the coin
// slot (ScreenFade, FlashPulse, PopScale, CoinSlot in ShellScreens.h). The
// mode logic steps them; tests read them.
#pragma once

#include <cstdint>

namespace Trelvo {

struct ScreenEffectsState {
  int32_t fadeLevel[3] = {0, 0, 0};  // dark, white, grey: 0..255
  int32_t fadeHold[3] = {0, 0, 0};
  int32_t flashStep = -1;  // idle while negative
  int32_t flashLevel = 0;
  int32_t popStep = -1;  // idle while negative
  int32_t coinSlotShow = 0;
  int32_t coinSlotHide = 80;  // 0 shown .. 80 hidden
  int32_t coinDropping = 0;
  int32_t coinY = -120;
  int32_t coinBounce = 0;
  float coinSpin = 0.0f;
};
extern ScreenEffectsState gEffects;

// Back to the values at start (and gPopScale 1.0).
void ResetScreenEffects();

}  // namespace Trelvo
