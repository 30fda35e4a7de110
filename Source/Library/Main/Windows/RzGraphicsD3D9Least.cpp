// Stand-in until the Direct3D 9 renderer lands: there is no such back end
// (nor its vertical-blank waiter), so graphics start falls to software.
#include "RzGraphicsDispatch.h"

namespace ReRaz {

const GraphicsBackEndOps* GetD3D9BackEndOps() { return nullptr; }

}  // namespace ReRaz
