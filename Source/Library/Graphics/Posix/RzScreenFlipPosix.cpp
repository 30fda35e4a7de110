// The host build has no engine start and no window: no end is ever requested
// and the software screen is shown nowhere.
#include "Graphics/RzScreenFlip.h"

namespace ReRaz {

int IsFlipEndRequested() { return 0; }
int PresentSoftwareScreen() { return 0; }
void ReleaseSoftwarePresent() {}

}  // namespace ReRaz
