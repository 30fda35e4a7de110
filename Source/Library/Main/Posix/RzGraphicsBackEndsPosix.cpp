// The host build has no Direct3D: both hardware back ends are absent.
#include "RzGraphicsDispatch.h"

namespace ReRaz {

const GraphicsBackEndOps* GetD3D11BackEndOps() { return nullptr; }
const GraphicsBackEndOps* GetD3D9BackEndOps() { return nullptr; }

}  // namespace ReRaz
