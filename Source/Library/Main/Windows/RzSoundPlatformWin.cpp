// The platform converter chain: when none of the engine's own converters
// takes a sound, ACM (compressed WAVE, then MP3), a DirectShow MP3 decode
// and a Media Foundation source reader are tried in turn; the per-kind
// dispatch of fill, seek, length and release. Called by the conversion
// front end (RzSoundConvert.cpp), which also loads and frees the libraries.
#include "RzSound.h"
#include "RzSoundConvert.h"
#include "RzSoundPlatformWin.h"

namespace ReRaz {

int LoadPlatformConvertLibraries() {
  LoadAcmLibrary();  // without it only the ACM converters fail
  return 0;
}

int FreePlatformConvertLibraries() { return FreeAcmLibrary(); }

int SetupPlatformSoundConvert(SoundConvertRecord* r, uint32_t skipMask) {
  const auto rewind = [r] { r->stream.seek(r->streamHandle, 0, kSeekSet); };
  if (!(skipMask & kSkipAcmWave)) {
    if (SetupAcmWaveConvert(r) == 0) return 0;
    rewind();
  }
  if (!(skipMask & kSkipAcmMp3)) {
    if (SetupAcmMp3Convert(r) == 0) return 0;
    rewind();
  }
  if (!(skipMask & kSkipDirectShowMp3)) {
    if (ConvertMP3ToPCM(r) == 0) return 0;
    rewind();
  }
  if (skipMask & kSkipMediaFoundation) return -1;
  if (SetupMediaFoundationConvert(r) == 0) return 0;
  rewind();
  return -1;
}

int RunPlatformSoundConvert(SoundConvertRecord* r) {
  switch (r->kind) {
    case kConvertAcm: return RunAcmConvert(r);
    case kConvertPcmMemory: return FillPcmMemoryBlock(r);
    case kConvertMediaFoundation: return RunMediaFoundationConvert(r);
    default: return -1;
  }
}

int SeekPlatformConvert(SoundConvertRecord* r, int64_t frame) {
  switch (r->kind) {
    case kConvertAcm: return SeekAcmConvert(r, frame);
    case kConvertPcmMemory: return SeekPcmMemoryConvert(r, frame);
    case kConvertMediaFoundation: return SeekMediaFoundationConvert(r, frame);
    default: return -1;
  }
}

int64_t GetPlatformConvertLength(SoundConvertRecord* r) {
  switch (r->kind) {
    case kConvertAcm: return GetAcmConvertLength(r);
    case kConvertPcmMemory: return (int64_t)r->pcmMemory.size;
    case kConvertMediaFoundation: return GetMediaFoundationConvertLength(r);
    default: return 0;
  }
}

int ReleasePlatformConvert(SoundConvertRecord* r) {
  switch (r->kind) {
    case kConvertAcm: return ReleaseAcmConvert(r);
    case kConvertPcmMemory: return ReleasePcmMemoryConvert(r);
    case kConvertMediaFoundation: return ReleaseMediaFoundationConvert(r);
    default: return 0;
  }
}

}  // namespace ReRaz
