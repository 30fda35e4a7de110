// The host build's platform converter chain: the system decoders (ACM,
// DirectShow, Media Foundation) exist only on Windows, so every sound the
// engine's own converters refuse is refused here.
#include "Sound/RzSound.h"
#include "Sound/RzSoundConvert.h"

namespace ReRaz {

int LoadPlatformConvertLibraries() { return 0; }
int FreePlatformConvertLibraries() { return 0; }

const SoundConverterRow* SetupPlatformSoundConvert(SoundConvertRecord*, uint32_t) { return nullptr; }

const ChainRecord& GetPlatformConvertAttempts() {
  static const ChainRecord kNone;
  return kNone;
}

}  // namespace ReRaz
