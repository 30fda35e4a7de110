// The boss icons: up to five tracked pool objects, each drawn as a health
// frame in a stack that eases into place (World.h). Their places are kept
// with the messages (gMessages.icons); the objects they track are the pool's.
#include "Assets.h"
#include "EnginePort.h"
#include "GameObject.h"
#include "Messages.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

namespace {
// Stack height a unit of size of an icon, in pixels.
constexpr float kIconPitch = 45.0f;
}  // namespace

void IconQueue(int32_t code, int32_t a, int32_t b) {
  IconSlot(&icons)[5] = gMessages.icons;
  if (code == -1) {
    int32_t height = 0;
    for (IconSlot& icon : icons) {
      if (icon.object > 0) {
        EaseStackPlace(&icon.yOffset, height);
        height = (int32_t)(icon.size * kIconPitch + (float)height);
        const bool inPool = icon.object < kPoolSlots;
        if (!inPool || ObjectPool[icon.object].life < 1) icon.object = 0;
      } else {
        EaseStackPlace(&icon.yOffset, 0);
      }
    }
  } else if (code == -2) {
    const float s = gLayoutScale;
    for (const IconSlot& icon : icons) {
      if (icon.object <= 0 || icon.object >= kPoolSlots) continue;
      const GameObject& o = ObjectPool[icon.object];
      const int32_t frame = o.hp >= o.maxHp ? 35 : o.hp < 1 ? 0 : (int32_t)(35.0f / (float)o.maxHp * (float)o.hp);
      eng::DrawGraphRotatedAboutCentre((int32_t)(((float)a - icon.size * 25) * s),
                                       (int32_t)(((float)b + icon.size * 25 + (float)icon.yOffset) * s), 35, 25,
                                       icon.size * gPopScale * s, 0.0, gHud.inc[frame], 1, 0, 0);
    }
  } else if (code == -3) {
    for (IconSlot& icon : icons) icon.object = 0;
  } else if (code >= 0) {
    SettleStack(icons, [](const IconSlot& icon) { return icon.object <= 0; });
    for (IconSlot& icon : icons) {
      if (icon.object > 0) continue;
      icon.object = code;
      icon.size = (float)(a * 0.01);
      break;
    }
  }
}

}  // namespace Trelvo
