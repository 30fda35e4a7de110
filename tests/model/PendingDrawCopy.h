// The Direct3D 11 renderer's 2D draws compiled again, copy by copy, into the
// pending-test benchmark (PendingDrawCopy.cpp; the copies, their roles and
// placements are listed by tests/model/CMakeLists.txt in PendingCopies.h).
// Each copy puts its own draws into a back-end table in place of the shipped
// ones.
#pragma once

#include "PendingCopies.h"
#include "Graphics/RzGraphicsDispatch.h"

namespace ReRaz {

#define RZ_PENDING_DECLARE(copy, placement, role, offset) void Pending##copy##_InstallDraws(GraphicsBackEndOps* ops);
RZ_PENDING_COPIES(RZ_PENDING_DECLARE)
#undef RZ_PENDING_DECLARE

}  // namespace ReRaz
