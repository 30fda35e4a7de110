// The host build's platform converter chain: the system decoders (ACM,
// DirectShow, Media Foundation) exist only on Windows, so every sound the
// engine's own converters refuse is refused here.
#include "RzSound.h"
#include "RzSoundConvert.h"

namespace ReRaz {

int LoadPlatformConvertLibraries() { return 0; }
int FreePlatformConvertLibraries() { return 0; }

int SetupPlatformSoundConvert(SoundConvertRecord*, uint32_t) { return -1; }
int RunPlatformSoundConvert(SoundConvertRecord*) { return -1; }
int SeekPlatformConvert(SoundConvertRecord*, int64_t) { return -1; }
int64_t GetPlatformConvertLength(SoundConvertRecord*) { return 0; }
int ReleasePlatformConvert(SoundConvertRecord*) { return 0; }

}  // namespace ReRaz
