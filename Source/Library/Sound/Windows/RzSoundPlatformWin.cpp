// The platform converter chain: when none of the engine's own converters
// takes a sound, ACM (compressed WAVE, then MP3), a DirectShow MP3 decode
// and a Media Foundation source reader are tried in turn, each row with its
// release and operations. Called by the conversion
// front end (RzSoundConvert.cpp), which also loads and frees the libraries.
#include "Sound/RzSound.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/Windows/RzSoundPlatformWin.h"

namespace ReRaz {

int LoadPlatformConvertLibraries() {
  LoadAcmLibrary();  // without it only the ACM converters fail
  return 0;
}

int FreePlatformConvertLibraries() { return FreeAcmLibrary(); }

namespace {

int64_t GetPcmMemoryLength(SoundConvertRecord* r) { return (int64_t)r->pcmMemory.size; }

const SoundConvertOps kAcmOps = {RunAcmConvert, SeekAcmConvert, GetAcmConvertLength};
const SoundConvertOps kPcmMemoryOps = {FillPcmMemoryBlock, SeekPcmMemoryConvert, GetPcmMemoryLength};
const SoundConvertOps kMediaFoundationOps = {RunMediaFoundationConvert, SeekMediaFoundationConvert,
                                             GetMediaFoundationConvertLength};

const SoundConverterRow kPlatformConverters[] = {
    {"ACM WAVE", OpenConverter<kSkipAcmWave, SetupAcmWaveConvert>, ReleaseAcmConvert, &kAcmOps},
    {"ACM MP3", OpenConverter<kSkipAcmMp3, SetupAcmMp3Convert>, ReleaseAcmConvert, &kAcmOps},
    {"DirectShow MP3", OpenConverter<kSkipDirectShowMp3, ConvertMP3ToPCM>, ReleasePcmMemoryConvert, &kPcmMemoryOps},
    {"Media Foundation", OpenConverter<kSkipMediaFoundation, SetupMediaFoundationConvert>,
     ReleaseMediaFoundationConvert, &kMediaFoundationOps},
};

thread_local ChainRecord t_PlatformAttempts;

}  // namespace

const SoundConverterRow* SetupPlatformSoundConvert(SoundConvertRecord* r, uint32_t skipMask) {
  return TryConverters(kPlatformConverters, r, skipMask, &t_PlatformAttempts);
}

const ChainRecord& GetPlatformConvertAttempts() { return t_PlatformAttempts; }

}  // namespace ReRaz
