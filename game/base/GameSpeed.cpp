// Game speed (GameSpeed.h).
#include "GameSpeed.h"

#include "ShellState.h"

namespace Trelvo {

// Speed 100 gives 0, 50 gives 5 and 0 gives 10, so a slower game passes on fewer values.
int32_t SpeedThreshold() { return 10 - FFSlow / 10; }

void RecoverSpeed() {
  if (gFFSlowHold > 0) {
    gFFSlowHold -= 1;
  } else if (FFSlow < 100) {
    FFSlow += 1;
  }
}

int32_t SetGameSpeed(int32_t level, int32_t hold) {
  if (level >= 0) {
    FFSlow = level;
    gFFSlowHold = hold;
  } else if (level == -1) {
    RecoverSpeed();
    // Tested after the recovery step, so it uses the new speed.
    gSpeedFlag = gFrameMod[10] >= SpeedThreshold();
  } else if (level == -3) {
    return FFSlow;
  }
  return 0;
}

}  // namespace Trelvo
