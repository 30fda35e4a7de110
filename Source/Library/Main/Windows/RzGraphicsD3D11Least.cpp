// Stand-in until the Direct3D 11 renderer lands: there is no such back end,
// so graphics start goes on to Direct3D 9.
#include "RzGraphicsDispatch.h"

namespace ReRaz {

const GraphicsBackEndOps* GetD3D11BackEndOps() { return nullptr; }

}  // namespace ReRaz
