// MIDI music ("Music" handles): the playing-state queries, stopping, the MCI
// end-of-sequence handling that loops a sequence by replaying it, the
// message pump's DirectMusic polling, the release of a Music handle and the
// engine's play-file state. The public music calls, the message pump and
// the main window procedure call it on the main thread; the sequencer and
// the performance are reached through the MusicPlatform_ functions.
#include "Core/RzHandle.h"
#include "Core/RzMemory.h"
#include "Sound/RzSound.h"
#include "Sound/RzSoundInternal.h"
#include "Sound/RzSoundSoft.h"
#include "Core/RzASyncLoad.h"

namespace ReRaz {

MidiState g_Midi = {-1, 0, 0, 0, 0, 0, {}};

namespace {

MusicRecord* GetMusicRecord(int handle) {
  if (!IsSoundOutputReady() || handle < 0 ||
      ((handle & kHandleTypeMask) >> kHandleTypeShift) != kMusicHandleType) {
    return nullptr;
  }
  if (IsMainThread() && ValidateHandleWaitLoad(handle) != 0) return nullptr;
  return reinterpret_cast<MusicRecord*>(GetHandleRecord(handle));
}

bool DirectMusicMode() {
  const int mode = GetSoundMusicMode();
  return mode == 1 || mode == 2;
}

int GetMusicPlayingState(const MusicRecord* r) {
  const int mode = GetSoundMusicMode();
  if (mode == 0) return g_Midi.mciPlaying ? 1 : 0;
  if (mode == 1 || mode == 2) return r->playing ? 1 : 0;
  return -1;
}

bool PlayFileIsSound() { return g_Midi.playFileHandle != -1 && g_Midi.playFileKind == 1; }

void ClearPlayFile() {
  g_Midi.playFileHandle = -1;
  g_Midi.playFileKind = 0;
}

int StopMidiOutput(MusicRecord* r) {
  if (DirectMusicMode()) {
    if (r->segment) MusicPlatform_StopSegment(r->segment);
  } else {
    HandleMciMidiNotify();
    // The sequencer's last notifications arrive through the window.
    for (int i = 0; i < 5; ++i) SoundPumpMessages();
  }
  if (g_Midi.tempFileSet) {
    MusicPlatform_DeleteFile(g_Midi.tempFilePath);
    g_Midi.tempFileSet = 0;
  }
  return 0;
}

int StopMusicRecord(MusicRecord* r) {
  // Cleared first: the close below must not restart the sequence.
  g_Midi.mciLoopRequest = 0;
  if (StopMidiOutput(r) != 0) return -1;
  r->playing = 0;
  return 0;
}

void UpdateMusicPlayingFromDirectMusic(MusicRecord* r) {
  if (!DirectMusicMode()) return;
  const int playing = MusicPlatform_IsSegmentPlaying(r->segment);
  // A segment that has not begun yet is not an ended one.
  if (!r->started) {
    if (playing) r->started = 1;
    return;
  }
  r->playing = (uint32_t)playing;
}

int ReleaseMusicSegment(MusicRecord* r) {
  if (!r->segment) return 0;
  const int result = MusicPlatform_ReleaseSegment(r->segment);
  r->segment = nullptr;
  return result;
}

}  // namespace

int QueryMusicPlaying(int handle) {
  MusicRecord* r = GetMusicRecord(handle);
  if (!r) return -1;
  if (PlayFileIsSound()) return QuerySoundPlaying(g_Midi.playFileHandle);
  return GetMusicPlayingState(r);
}

int StopMusicHandle(int handle) {
  MusicRecord* r = GetMusicRecord(handle);
  if (!r) return -1;
  if (PlayFileIsSound()) {
    const int sound = g_Midi.playFileHandle;
    ClearPlayFile();
    HaltSoundHandle(sound, 0);
    FreeTypedHandle(sound, 0, 0);
    return 0;
  }
  return StopMusicRecord(r);
}

int SetPlayFileHandle(int handle, int kind) {
  g_Midi.playFileHandle = handle;
  g_Midi.playFileKind = kind;
  return 0;
}

int StopFileSoundHandle() {
  if (g_Midi.playFileHandle == -1) return 0;
  const int handle = g_Midi.playFileHandle;
  if (g_Midi.playFileKind == 1) {
    ClearPlayFile();
    HaltSoundHandle(handle, 0);
  } else {
    StopMusicHandle(handle);
    ClearPlayFile();
  }
  FreeTypedHandle(handle, 0, 0);
  return 0;
}

int HandleMciMidiNotify() {
  if (g_Midi.mciLoopRequest) {
    MusicPlatform_MciPlayFromStart(g_Midi.mciDeviceId);
    g_Midi.mciPlaying = 1;
  } else if (g_Midi.mciPlaying) {
    MusicPlatform_MciClose(g_Midi.mciDeviceId);
    g_Midi.mciPlaying = 0;
  }
  return 0;
}

int UpdateAllMusicPlayStates() {
  if (!IsSoundOutputReady()) return -1;
  HandleTypeEntry* entry = GetHandleTypeEntry(kMusicHandleType);
  if (!entry || !entry->enabled || !entry->records) return -1;
  RZ_ENTER_LOCK(&entry->lock);
  for (int32_t i = entry->lowestIndex; i <= entry->highestIndex && i < entry->maxCount; ++i) {
    auto* r = reinterpret_cast<MusicRecord*>(entry->records[i]);
    if (r && r->playing) UpdateMusicPlayingFromDirectMusic(r);
  }
  LeaveTaggedCriticalSection(&entry->lock);
  return 0;
}

int TerminateMusicHandle(HandleRecordHeader* header) {
  auto* r = reinterpret_cast<MusicRecord*>(header);
  if (GetMusicPlayingState(r) == 1) StopMusicRecord(r);
  const int result = ReleaseMusicSegment(r);
  // The data goes with the record also when the segment's release failed.
  if (r->midiData) {
    FillBytes(r->midiData, 0, r->midiDataSize);
    RZ_FREE(r->midiData);
  }
  r->midiData = nullptr;
  r->midiDataSize = 0;
  return result < 0 ? -1 : 0;
}

}  // namespace ReRaz
