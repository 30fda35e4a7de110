// The effect table, filled at start-up from the built-in rows, and the effect
// images its rows name (EffectRows.h). Called by start-up's loader and by
// tests of the world; read by the effects and debris.
#include <cstdio>
#include <cstring>

#include "Assets.h"
#include "EffectRows.h"
#include "EnginePort.h"

namespace Trelvo {

void LoadEffectTable() {
  std::memset(EffectTable, 0, sizeof EffectTable);
  FillNone(EffectImages);
  for (int i = 0; i < kBuiltInEffectRowCount; ++i) {
    const int32_t row = kBuiltInEffectRows[i][0];
    if (row >= 0 && row < kEffectRows) std::memcpy(EffectTable[row], kBuiltInEffectRows[i], sizeof EffectTable[row]);
  }
  for (int row = 1; row < kEffectRows; ++row) {
    if (EffectTable[row][0] != row) continue;
    int32_t& layout = EffectTable[row][2];
    if (layout == 1) {
      char path[64];
      std::snprintf(path, sizeof path, "sys/oo/efc/efc%04d.png", row);
      EffectImages[row][0] = eng::LoadGraphFromFile(path);
    } else if (layout < 0 && -layout <= kEffectImagesPerRow) {
      layout = -layout;
      LoadSpriteSheet("oo/efc/efc", row, EffectImages[row], layout, 1);
    } else if (layout > 1 && layout <= kEffectImagesPerRow) {
      LoadSpriteSheet("oo/efc/efc", row, EffectImages[row], 1, layout);
    }
  }
}

}  // namespace Trelvo
