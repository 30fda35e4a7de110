// Soft sounds and soft-sound players ("SoftSound" handles), and the stream
// side of "Sound" handles, as the rest of the sound engine reaches them.
#pragma once

#include <cstdint>

#include "Core/RzRingBuffer.h"
#include "Sound/RzSoundInternal.h"

namespace ReRaz {

struct SoftSoundRecord {
  HandleRecordHeader header;
  uint32_t IsPlayer;
  SoundFormat Format;
  union {
    struct {
      uint64_t SampleCount;
      void* Data;
    } sound;
    HandleNode PlayerNode;
  };
  int32_t QueuedFrames;
  RingBuffer Queue;
  uint32_t Paused;
  uint32_t WasPlaying;
  SOUNDBUFFER Buffer;
  uint32_t BufferBytes;
  uint32_t WritePosition;
  uint32_t Lead;
  uint32_t Running;
  uint32_t PlayedPosition;  // the play position the last refill silenced up to
};

int TerminateSoftSoundHandle(HandleRecordHeader* record);
// The record of a valid soft sound that is not a player (after its pending load), else null.
SoftSoundRecord* GetSoftSoundDataRecord(int handle);
// Keep predicate of the bulk frees: players stay.
int IsSoftSoundPlayerRecord(HandleRecordHeader* record);
int TerminateMusicHandle(HandleRecordHeader* record);

// Stream sounds.
int StopStreamSoundRecord(SoundHandleRecord* record, int endLoopOnly);
// The free callback's stream part: 1 keeps the record while others borrow its buffer.
int TerminateStreamSoundRecord(SoundHandleRecord* record);
// Appends a part (the stream must stay open while a kind-3 part uses it);
// params may receive the conversion's loop points.
int AddSreamSound(SoundLoadParams* params, const StreamFuncSet* funcs, void* stream, int loopCount, int handle,
                  int sourceKind, int* closeStream, int bufferOwner, int onLoadingThread);
int AddStreamSoundFile(SoundLoadParams* params, const WChar* name, int loopCount, int handle, int sourceKind,
                       int bufferOwner, int onLoadingThread);
int AddStreamSoundMemImage(SoundLoadParams* params, const void* image, uint64_t bytes, int loopCount,
                           int handle, int sourceKind, int bufferOwner, int onLoadingThread);
int PrepareStreamSoundPlayback(int handle, int onLoadingThread);
int CreateStreamSoundHandle(int handle);
int StartStreamSound(int handle, int playType, int restartFromTop);
int RefillStreamSound(int handle, int onLoadingThread);
int RefillSoftSoundPlayer(SoftSoundRecord* record);
int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat, int64_t sampleCount);
int64_t GetStreamSoundCurrentPosition(int handle);
int64_t GetStreamSoundCurrentTimeMs(int handle);
int SeekStreamSoundPosition(int64_t bytes, int handle, int onLoadingThread);
int SetStreamSoundCurrentTimeMs(int64_t ms, int handle);
// Loop point and loop start of a stream's first part (-1 removes).
int SetStreamLoopPoint(SoundHandleRecord* record, int handle, int64_t samples);
int SetStreamLoopStart(SoundHandleRecord* record, int handle, int64_t samples);

// Whole-data control shared by the stream side.
int HaltSoundRecord(SoundHandleRecord* record, int endLoopOnly);
// Links a started handle into the playing-sounds list (and the playing-3D list).
void JoinTrackingLists(SoundHandleRecord* record, int handle);
// Next-play values onto a buffer (volumes, pan, frequency, 3D).
void ApplyNextPlaySettings(SoundHandleRecord* record, SOUNDBUFFER* buffer);

}  // namespace ReRaz
