// The least of the model and Live2D systems that start-up and shutdown need:
// models only exist with a hardware renderer, and no Live2D core library is
// loaded. Replaced by the model module.
#include "RzLeast.h"

namespace ReRaz {

int InitializeModelSystem() { return 0; }
int InitializeLive2D() { return -1; }
int TerminateModelSystem() { return 0; }
int TerminateLive2D() { return 0; }

}  // namespace ReRaz
