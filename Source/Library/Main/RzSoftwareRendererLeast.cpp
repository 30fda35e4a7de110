// Stand-in until the software renderer lands: no memory images can be made,
// so a software screen shows nothing and software graphs cannot be created.
#include "RzGraphicsDispatch.h"

namespace ReRaz {

const SoftwareRendererOps* GetSoftwareRendererOps() { return nullptr; }

}  // namespace ReRaz
