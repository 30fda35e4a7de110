// Object-versus-map contact, once a frame of play per slot after the
// attachment points: shots stop at the first solid cell they enter and may
// break it; every other object is kept out of solid cells with a bounce by
// category. Called by the shell's frame update.
#include "EnginePort.h"
#include "World.h"

namespace Trelvo {

void TouchMap(GameObject* object) {
  GameObject& o = *object;
  if (o.life <= 0) return;
  if (o.mapContactMode <= -2) {
    o.contactCellX = o.cellX;
    o.contactCellY = o.cellY;
    return;
  }
  if (o.category != kCategoryShot) {
    CollideWithCells(o.slot, o.mapContactMode, o.category == kCategoryUnit ? 0.2f : 0.33f);
    return;
  }
  GameObject& s = ObjectPool[o.slot >= 0 && o.slot < kPoolSlots ? o.slot : 0];
  int32_t cell = 0;
  MapCellAt(s.cellY, s.cellX, &cell);  // outside the grid reads 0
  if (cell < s.mapContactMode) {
    s.posX = s.prevX;
    s.posY = s.prevY;
    s.velX = s.velY = 0;
    s.centreX = (float)s.prevX + s.pendingShiftX;
    s.centreY = (float)s.prevY + s.pendingShiftY;
    if (s.contactFlags == 0) s.contactFlags = 1;
  }
  if (o.contactFlags != 0 && o.material == 1) {
    const int32_t forced = o.damage >= 300 && (o.subKind == 14 || o.subKind == 15 || eng::GetRandomUpTo(4) < 3);
    BreakCell(o.cellY, o.cellX, forced);
  }
}

}  // namespace Trelvo
