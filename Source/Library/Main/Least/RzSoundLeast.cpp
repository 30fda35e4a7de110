// The least of the sound engine's MIDI music and platform converters: no
// Music handle is ever made and only the engine's own converters exist.
// Replaced by the modules of those parts.
#include "../RzLog.h"
#include "../RzMemory.h"
#include "../RzSoundConvert.h"
#include "../RzSoundSoft.h"

namespace ReRaz {

int StopFileSoundHandle() { return 0; }
int UpdateAllMusicPlayStates() { return 0; }
int HandleMciMidiNotify() { return 0; }

int TerminateMusicHandle(HandleRecordHeader* header) {
  auto* r = reinterpret_cast<MusicRecord*>(header);
  RZ_FREE(r->midiData);
  r->midiData = nullptr;
  return 0;
}

// The platform converter chain (ACM, DirectShow, Media Foundation).
int SetupPlatformSoundConvert(SoundConvertRecord*, uint32_t) { return -1; }
int RunPlatformSoundConvert(SoundConvertRecord*) { return -1; }
int SeekPlatformConvert(SoundConvertRecord*, int64_t) { return -1; }
int64_t GetPlatformConvertLength(SoundConvertRecord*) { return 0; }
int ReleasePlatformConvert(SoundConvertRecord*) { return 0; }

namespace {
int32_t g_ConvertPlatformUp = 0;
}  // namespace

int InitializeSoundConvertPlatform() {
  if (g_ConvertPlatformUp) return -1;
  g_ConvertPlatformUp = 1;
  return 0;
}

int TerminateSoundConvertPlatform() {
  if (!g_ConvertPlatformUp) return -1;
  g_ConvertPlatformUp = 0;
  return 0;
}

}  // namespace ReRaz
