// The least of the sound engine's stream sounds, soft sounds, soft-sound
// players and MIDI music: no such sound can be made yet, so a load that must
// stream logs and fails, the periodic work has nothing to do and the free
// callbacks have nothing to release. Replaced by the modules of those parts.
#include "../RzLog.h"
#include "../RzMemory.h"
#include "../RzSoundConvert.h"
#include "../RzSoundSoft.h"

namespace ReRaz {

namespace {
int RefuseStream() {
  AddLogUtf16(u"Sound Stream Error : stream sounds cannot be made yet\n");
  return -1;
}
}  // namespace

int ProcessStreamSoundsTick() { return 0; }
int ProcessSoftSoundPlayersTick() { return 0; }
int PauseAllSoftSoundPlayers(int) { return 0; }
int StopFileSoundHandle() { return 0; }
int UpdateAllMusicPlayStates() { return 0; }
int HandleMciMidiNotify() { return 0; }

int TerminateSoftSoundHandle(HandleRecordHeader* header) {
  auto* r = reinterpret_cast<SoftSoundRecord*>(header);
  if (!r->IsPlayer) RZ_FREE(r->sound.Data);
  return 0;
}

int IsSoftSoundPlayerRecord(HandleRecordHeader* header) {
  return reinterpret_cast<SoftSoundRecord*>(header)->IsPlayer != 0;
}

int TerminateMusicHandle(HandleRecordHeader* header) {
  auto* r = reinterpret_cast<MusicRecord*>(header);
  RZ_FREE(r->midiData);
  r->midiData = nullptr;
  return 0;
}

int StopStreamSoundRecord(SoundHandleRecord*, int) { return 0; }
int TerminateStreamSoundRecord(SoundHandleRecord*) { return 0; }
int AddStreamSoundFile(const SoundLoadParams*, const WChar*, int, int, int, int, int) { return RefuseStream(); }
int AddStreamSoundMemImage(const SoundLoadParams*, const void*, uint64_t, int, int, int, int, int) {
  return RefuseStream();
}
int PrepareStreamSoundPlayback(int, int) { return 0; }
int CreateStreamSoundHandle(int) { return RefuseStream(); }
int StartStreamSound(int, int, int) { return -1; }
int64_t GetStreamSoundCurrentPosition(int) { return -1; }
int64_t GetStreamSoundCurrentTimeMs(int) { return -1; }
int SeekStreamSoundPosition(int64_t, int, int) { return -1; }
int SetStreamSoundCurrentTimeMs(int64_t, int) { return -1; }
int SetStreamLoopPoint(SoundHandleRecord*, int, int64_t) { return -1; }
int SetStreamLoopStart(SoundHandleRecord*, int, int64_t) { return -1; }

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
