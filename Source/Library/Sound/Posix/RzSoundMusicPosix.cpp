// The host build's MIDI platform: neither the MCI sequencer nor DirectMusic
// exists, so the music mode stays 0 and every sequencer call fails; the
// Music handle logic above it still runs.
#include "Sound/RzSoundInternal.h"

namespace ReRaz {

int SetSoundMusicModeSetting(int) { return 0; }
int GetSoundMusicMode() { return 0; }
int MusicPlatform_MciPlayFromStart(uint32_t) { return -1; }
int MusicPlatform_MciClose(uint32_t) { return -1; }
int MusicPlatform_StopSegment(void*) { return -1; }
int MusicPlatform_IsSegmentPlaying(void*) { return 0; }
int MusicPlatform_ReleaseSegment(void*) { return -1; }
int MusicPlatform_DeleteFile(const WChar*) { return -1; }

}  // namespace ReRaz
