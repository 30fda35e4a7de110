// The host build has no platform fonts: every font made from a face name
// fails, and the default font falls back to its built-in bitmap font. Tests
// install a platform table of their own (SetFontPlatformOverride).
#include "Font/RzFontPlatform.h"

namespace ReRaz {

const FontPlatformOps* GetFontPlatformOps() { return nullptr; }

}  // namespace ReRaz
