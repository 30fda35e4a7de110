// The least of the software renderer's soft images that start-up and shutdown
// need: no handle type yet, so nothing to delete. Replaced by the software
// renderer's module.
#include "RzLeast.h"

namespace ReRaz {

int InitializeSoftImageHandle() { return 0; }
int DeleteAllSoftImage() { return 0; }
int TerminateSoftImageHandle() { return 0; }

}  // namespace ReRaz
