// The host build has no Direct3D nor DirectDraw: both hardware back ends and
// the vertical-blank service are absent, and so are their model back ends.
#include "Graphics/RzGraphicsDispatch.h"
#include "Model/RzModelBackEnd.h"

namespace ReRaz {

const GraphicsBackEndOps* GetD3D11BackEndOps() { return nullptr; }
const GraphicsBackEndOps* GetD3D9BackEndOps() { return nullptr; }
const VBlankServiceOps* GetVBlankService() { return nullptr; }
const ModelBackEndOps* GetD3D11ModelBackEndOps() { return nullptr; }
const ModelBackEndOps* GetD3D9ModelBackEndOps() { return nullptr; }

}  // namespace ReRaz
