// The least of the world's unit behaviours until their modules land: they
// only step the body spring.
#include "World.h"

namespace Trelvo {

void UpdateEnemy(GameObject* o) { StepTween(o->tweens); }
void UpdateKind64(GameObject* o) { StepTween(o->tweens); }

}  // namespace Trelvo
