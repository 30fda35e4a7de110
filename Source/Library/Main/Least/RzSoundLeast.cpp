// The least of the sound engine that start-up, shutdown, the message pump and
// window activation need: no sound system, so every step has nothing to do.
// Replaced by the sound engine's own modules.
#include "RzLeast.h"

namespace ReRaz {

namespace {
int32_t g_ConvertPlatformUp = 0;
int32_t g_SoundSystemUp = 0;
}  // namespace

int InitializeSoundConvertPlatform() {
  if (g_ConvertPlatformUp) return -1;
  g_ConvertPlatformUp = 1;
  return 0;
}

int InitializeSoundSystem() {
  g_SoundSystemUp = 1;
  return 0;
}

int StopFileSoundHandle() { return 0; }

int TerminateSoundSystem() {
  if (!g_SoundSystemUp) return -1;
  g_SoundSystemUp = 0;
  return 0;
}

int TerminateSoundConvertPlatform() {
  if (!g_ConvertPlatformUp) return -1;
  g_ConvertPlatformUp = 0;
  return 0;
}

int ProcessStreamSoundsTick() { return 0; }
int ProcessSoftSoundPlayersTick() { return 0; }
int RemoveStoppedFromPlayList() { return 0; }
int RemoveStoppedFromPlayingList() { return 0; }
int DeleteFinishedAutoDeleteSounds() { return 0; }
int UpdateAllMusicPlayStates() { return 0; }
int CheckSoundDeviceChange() { return 0; }
int PauseAllSounds(int) { return 0; }
int PauseAllSoftSoundPlayers(int) { return 0; }
int HandleMciMidiNotify() { return 0; }

}  // namespace ReRaz
