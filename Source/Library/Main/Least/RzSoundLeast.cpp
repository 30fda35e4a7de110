// The least of the sound engine's MIDI music: no Music handle is ever made.
// Replaced by the module of that part.
#include "../RzLog.h"
#include "../RzMemory.h"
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

}  // namespace ReRaz
