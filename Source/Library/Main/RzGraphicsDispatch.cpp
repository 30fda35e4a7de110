#include "RzGraphicsDispatch.h"

namespace ReRaz {

// No renderer exists yet, so no display is ready.
int Graphics_Hardware_IsDisplayReady() { return 0; }

}  // namespace ReRaz
