// The least of the graphics front-end's screen flip that the window layer
// needs while that part is not written: never busy, no 640 x 480 window
// setting. Replaced by the front-end's flip and screen-setting modules.
#include "RzLeast.h"

namespace ReRaz {

int IsGraphicsBusy() { return 0; }
int GetWindow640x480Setting() { return 0; }

}  // namespace ReRaz
