// The host build has no Direct3D nor DirectDraw: both hardware back ends and
// the vertical-blank service are absent.
#include "RzGraphicsDispatch.h"

namespace ReRaz {

const GraphicsBackEndOps* GetD3D11BackEndOps() { return nullptr; }
const GraphicsBackEndOps* GetD3D9BackEndOps() { return nullptr; }
const VBlankServiceOps* GetVBlankService() { return nullptr; }

}  // namespace ReRaz
