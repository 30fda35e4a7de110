// The Direct3D 11 renderer's 2D draws compiled a second and third time into
// the pending-test benchmark (PendingDrawCopy.cpp, built once with and once
// without the pending model draw's test). Each copy puts its own draws into a
// back-end table in place of the shipped ones.
#pragma once

#include "RzGraphicsDispatch.h"

namespace ReRaz {

// The copy with the test, as shipped.
void PendingKept_InstallDraws(GraphicsBackEndOps* ops);
// The copy with every test taken out.
void PendingDropped_InstallDraws(GraphicsBackEndOps* ops);

}  // namespace ReRaz
