// Playback control of "Sound" handles: start with a play type, stop, query,
// volume, pan and frequency now or for the next start, positions and lengths,
// loop areas, pause of everything with the window, and the housekeeping of
// the play-tracking lists. The game and the movie player call it on the main
// thread; the sound processing thread runs the housekeeping.
#include <cmath>

#include "Core/RzBase.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundInternal.h"
#include "Sound/RzSoundSoft.h"

namespace ReRaz {

namespace {

// Scales the base-10 logarithm in the 0 to 255 conversions. Volume 128 becomes -299 with the curve
// flag set and -1496 without it, so the flag decides how fast the sound fades.
double VolumeFactor() { return g_Sound.volumeCurve ? 10.0 : 50.0; }

// Common entry check of the handle functions: null when the output is not ready or the handle has
// no record, which the callers turn into -1.
SoundHandleRecord* Record(int handle) {
  if (!IsSoundOutputReady()) return nullptr;
  return GetSoundRecord(handle, 0);
}

// The buffer last chosen by PrepareNextSoundBuffer, or null when the index lies outside the ten
// slots or the buffer is not valid. Callers have to test for null.
SOUNDBUFFER* CurrentBuffer(SoundHandleRecord* r) {
  if (r->BufferCount <= 0 || r->CurrentBuffer < 0 || r->CurrentBuffer >= 10) return nullptr;
  SOUNDBUFFER* b = &r->Buffer[r->CurrentBuffer];
  return b->Valid ? b : nullptr;
}

int32_t ClampPan(int32_t pan) { return pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan; }

// 1 when any buffer plays (paused ones as they were; invalid ones count as playing).
int WholeDataPlaying(SoundHandleRecord* r) {
  for (int i = 0; i < r->BufferCount && i < 10; ++i) {
    int state;
    // A paused buffer answers with the state saved by PauseAllSounds, so the housekeeping does not
    // take a paused sound for a finished one and drop or delete it.
    if (r->Paused[i]) state = (int)r->WasPlaying[i];
    else if (!r->Buffer[i].Valid) state = 1;
    else state = SoundBuffer_IsPlaying(&r->Buffer[i]);
    // A negative state, meaning the query failed, counts as playing too, so a sound is not deleted
    // on a failed query.
    if (state != 0) return 1;
  }
  return 0;
}

// Moves round the buffers so that one sound can overlap itself: with 3 buffers, index 2 is
// followed by 0. Returns 0 when the buffer is ready to play, 1 when it is already playing and no
// restart was asked for, and -1 on failure.
int PrepareNextSoundBuffer(SoundHandleRecord* r, int restartFromTop) {
  if (r->BufferCount <= 0) return -1;
  uint32_t play = 0;
  if (r->CurrentBuffer >= 0 && r->CurrentBuffer < r->BufferCount && r->Buffer[r->CurrentBuffer].Valid) {
    // Read before the index moves on, since a start without rewinding continues the new buffer
    // from where the previous one stands. It stays 0 when there is no valid previous buffer.
    SoundBuffer_GetCurrentPosition(&r->Buffer[r->CurrentBuffer], &play, nullptr);
  }
  r->CurrentBuffer = r->CurrentBuffer + 1 >= r->BufferCount ? 0 : r->CurrentBuffer + 1;
  SOUNDBUFFER* b = &r->Buffer[r->CurrentBuffer];
  if (!b->Valid) return -1;
  const int state = SoundBuffer_IsPlaying(b);
  if (state < 0) return -1;
  if (state == 1) {
    // Returning here leaves the settings for the next start unused, so they wait for a start that
    // really happens.
    if (!restartFromTop) return 1;
    SoundBuffer_Stop(b, 1);
  }
  SoundBuffer_SetCurrentPosition(b, restartFromTop == 1 ? 0 : play);
  // Done while the buffer is stopped, so the sound begins with its new volume, pan and frequency.
  ApplyNextPlaySettings(r, b);
  return 0;
}

}  // namespace

// Puts a started sound on the lists that pause and housekeeping walk. The linked flags are tested
// and set under the list's own lock, because a node linked twice would break the chain. The two
// locks are taken one after the other and never held together.
void JoinTrackingLists(SoundHandleRecord* r, int handle) {
  if (r->Is3D) {
    RZ_ENTER_LOCK(&g_SoundLists.lockPlaying3D);
    if (!r->Playing3DLinked) {
      LinkHandleNodeFirst(&g_SoundLists.playing3DHead, &r->Playing3DNode, handle, r);
      r->Playing3DLinked = 1;
    }
    LeaveTaggedCriticalSection(&g_SoundLists.lockPlaying3D);
  }
  RZ_ENTER_LOCK(&g_SoundLists.lockPlaying);
  if (!r->PlayingLinked) {
    LinkHandleNodeFirst(&g_SoundLists.playingHead, &r->PlayingNode, handle, r);
    r->PlayingLinked = 1;
  }
  LeaveTaggedCriticalSection(&g_SoundLists.lockPlaying);
}

namespace {

// Length in frames: whole-data sounds (type 0) divide bytes by the block size, so 176400 bytes at
// 4 per frame are 44100; streams (type 1) carry their own count. Other types give -1, and a zero
// block size gives 0 instead of a division by zero.
int64_t TotalSamples(SoundHandleRecord* r) {
  if (r->Type == 0) return r->Format.blockAlign ? r->PcmBytes / r->Format.blockAlign : 0;
  if (r->Type == 1) return r->TotalFrames;
  return -1;
}

template <class F>
int ForEachValidBuffer(SoundHandleRecord* r, F&& f) {
  for (int i = 0; i < r->BufferCount && i < 10; ++i) {
    if (r->Buffer[i].Valid) f(&r->Buffer[i]);
  }
  return 0;
}

}  // namespace

// ---- Conversions ----

int64_t MillisecondsToSamples(int64_t rate, int64_t ms) { return ms * rate / 1000; }
// Cuts toward zero, so converting back and forth loses samples: 1000 samples at 44100 Hz are 22
// ms, and 22 ms are 970 samples. A rate of zero gives 0.
int64_t SamplesToMilliseconds(int64_t rate, int64_t samples) { return rate ? samples * 1000 / rate : 0; }

int32_t Volume255ToDb(int volume) {
  if (volume < 0) volume = 0;
  // Zero is handled apart because its logarithm has no finite value. The lower limit matters as
  // well: with a factor of 50, volume 2 works out near -10527 and is raised to -10000.
  if (volume == 0) return -10000;
  const int64_t db = (int64_t)(Log10D((double)volume / 255.0) * VolumeFactor() * 100.0);
  return db < -10000 ? -10000 : (int32_t)db;
}

int32_t NextVolume255ToDb(int volume) {
  // The setting for the next start is capped at full volume before the conversion, so the result
  // never rises above 0.
  if (volume >= 256) volume = 255;
  if (volume < 1) return -10000;
  const int64_t db = (int64_t)(Log10D((double)volume / 255.0) * VolumeFactor() * 100.0);
  return db < -10000 ? -10000 : (int32_t)db;
}

int32_t Pan255ToDb(int pan) {
  if (pan > 255) pan = 255;
  if (pan < -255) return -10000;
  if (pan == 0) return 0;
  // Both ends are returned directly, as the formulas below would take the logarithm of zero there.
  if (pan == 255) return 10000;
  if (pan == -255) return -10000;
  if (pan > 0) {
    // The distance left to the right end is what gets converted, and the negated factor makes the
    // result positive. With a factor of 10, pan 128 gives 302, and pan -128 gives -302 through the
    // mirrored formula below.
    const int64_t db = (int64_t)(Log10D((double)(255 - pan) / 255.0) * -VolumeFactor() * 100.0);
    return db > 10000 ? 10000 : (int32_t)db;
  }
  const int64_t db = (int64_t)(Log10D((double)(pan + 255) / 255.0) * VolumeFactor() * 100.0);
  return db < -10000 ? -10000 : (int32_t)db;
}

// ---- Shared with the stream side ----

void ApplyNextPlaySettings(SoundHandleRecord* r, SOUNDBUFFER* b) {
  // Settings made for the next start replace the record's own once and are then cleared; the
  // lasting values in the record are not changed, so the start after this one returns to them.
  for (int c = 0; c < 8; ++c) {
    int32_t volume = r->ChannelVolume[c];
    if (r->NextVolumeSet[c]) {
      volume = r->NextVolume[c];
      r->NextVolumeSet[c] = 0;
    }
    b->Volume[c] = volume;
  }
  int32_t pan = r->Pan;
  if (r->NextPanSet) {
    pan = r->NextPan;
    r->NextPanSet = 0;
  }
  // Volumes and pan are first stored in the buffer and then put into effect together by a single
  // refresh.
  b->Pan = ClampPan(pan);
  SoundBuffer_RefreshVolumePan(b);
  uint32_t frequency = r->Frequency;
  if (r->NextFrequencySet) {
    frequency = r->NextFrequency;
    r->NextFrequencySet = 0;
  }
  SoundBuffer_SetFrequency(b, frequency);
  if (r->Is3D) {
    const float* position = r->Position3D;
    float radius = r->Radius3D;
    const float* velocity = r->Velocity3D;
    // Only the pointer is switched to the one-time value. Clearing the flag leaves the array as it
    // is, so the pointer stays good for the calls below.
    if (r->NextPosition3DSet) position = r->NextPosition3D, r->NextPosition3DSet = 0;
    if (r->NextRadius3DSet) radius = r->NextRadius3D, r->NextRadius3DSet = 0;
    if (r->NextVelocity3DSet) velocity = r->NextVelocity3D, r->NextVelocity3DSet = 0;
    SoundBuffer_Set3DPosition(b, position);
    SoundBuffer_Set3DRadius(b, radius);
    SoundBuffer_Set3DVelocity(b, velocity);
    if (b->Changed3D) SoundBuffer_Apply3D(b);
  }
}

// Stops a sound at once, or just ends its looping so that it plays out. An immediate stop gives up
// with -1 at the first invalid buffer or failed query and leaves the buffers after it as they are;
// ending the loop skips such buffers.
int HaltSoundRecord(SoundHandleRecord* r, int endLoopOnly) {
  if (!endLoopOnly) {
    for (int i = 0; i < r->BufferCount && i < 10; ++i) {
      // The saved pause state is dropped, or the next PauseAllSounds(0) would start a sound again
      // that was stopped during the pause.
      r->Paused[i] = 0;
      r->WasPlaying[i] = 0;
      SOUNDBUFFER* b = &r->Buffer[i];
      if (!b->Valid) return -1;
      const int state = SoundBuffer_IsPlaying(b);
      if (state < 0) return -1;
      if (state == 1) SoundBuffer_Stop(b, 1);
    }
    return 0;
  }
  for (int i = 0; i < r->BufferCount && i < 10; ++i) {
    SOUNDBUFFER* b = &r->Buffer[i];
    if (!b->Valid || SoundBuffer_IsPlaying(b) != 1) continue;
    if (IsDirectSoundOutput()) {
      // The platform buffer runs on from where it is to its end.
      SoundBuffer_Stop(b, 0);
      SoundBuffer_Play(b, 0);
    } else {
      // Here the buffer is not stopped and started again; it plays on with its loop flag cleared.
      b->Loop = 0;
    }
  }
  return 0;
}

// ---- Public entry points ----

int StartSoundHandle(int handle, int playType, int restartFromTop) {
  if (!IsSoundOutputReady()) return -1;
  // The wait comes before the record is looked up, because the sound may be deleted meanwhile and
  // an earlier pointer would then be stale.
  SoundWaitWhileInactive();
  SoundHandleRecord* r = GetSoundRecord(handle, 0);
  if (!r) return -1;
  if (r->Type == 1) return StartStreamSound(handle, playType, restartFromTop);
  const int prepared = PrepareNextSoundBuffer(r, restartFromTop);
  // Already playing and not to be restarted: this counts as success, and neither the buffer nor
  // the lists are touched.
  if (prepared == 1) return 0;
  if (prepared < 0) return -1;
  if (SoundBuffer_Play(&r->Buffer[r->CurrentBuffer], playType == kSoundPlayLoop) != 0) return -1;
  // Joined only after the buffer has started, so a failed start leaves no entry for the
  // housekeeping to clear.
  JoinTrackingLists(r, handle);
  if (playType == kSoundPlayWait && !SoundIsEndRequested()) {
    for (;;) {
      // Asks again by handle on each turn, not through the record held above, so the -1 for a
      // handle that no longer has a record also ends the wait. A nonzero result from the message
      // pump ends the wait without stopping the sound.
      if (QuerySoundPlaying(handle) != 1) break;
      SleepEngineThread(1);
      if (SoundPumpMessages() != 0) break;
    }
  }
  return 0;
}

int HaltSoundHandle(int handle, int endLoopOnly) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  if (r->Type == 1) return StopStreamSoundRecord(r, endLoopOnly);
  return HaltSoundRecord(r, endLoopOnly);
}

int QuerySoundPlaying(int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  if (r->Type == 1) return QuerySoundPlayingWithPause(handle);
  // All buffers are asked here, so an older overlapping start still counts as playing;
  // QuerySoundPlayingWithPause looks at the current buffer alone.
  return WholeDataPlaying(r);
}

int QuerySoundPlayingWithPause(int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  SOUNDBUFFER* b = nullptr;
  int slot = r->CurrentBuffer;
  if (r->Type == 1) {
    // A stream may play through the buffers of another handle. The answer then comes from the
    // owner's first buffer and pause state, but only if this handle is its user or it has none
    // (-1); while another handle uses it, this one counts as stopped.
    SoundHandleRecord* owner = r->BufferOwner >= 0 ? GetSoundRecord(r->BufferOwner, 1) : r;
    if (!owner || (owner->BufferUser != -1 && owner->BufferUser != handle)) return 0;
    b = &owner->Buffer[0];
    slot = 0;
    r = owner;
  } else {
    b = CurrentBuffer(r);
  }
  if (!b || !b->Valid) return -1;
  if (r->Paused[slot]) return (int)r->WasPlaying[slot];
  const int state = SoundBuffer_IsPlaying(b);
  return state < 0 ? -1 : state;
}

int SetSoundVolumeDb(int volume, int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  // Callers pass 0 for silence and 10000 for full volume, while buffers hold -10000 to 0: 9000 is
  // stored as -1000.
  int32_t v = volume - 10000;
  if (v < -10000) v = -10000;
  ForEachValidBuffer(r, [&](SOUNDBUFFER* b) {
    for (int c = 0; c < 8; ++c) b->Volume[c] = v;
    SoundBuffer_RefreshVolumePan(b);
  });
  // Kept in the record as well, because ApplyNextPlaySettings copies these values into the buffer
  // at each start and would otherwise undo the change.
  for (int c = 0; c < 8; ++c) r->ChannelVolume[c] = v;
  return 0;
}

// The added 10000 cancels the shift in SetSoundVolumeDb: with a factor of 10, volume 128 goes in
// as 9701 and is stored as -299.
int SetSoundVolume255(int volume, int handle) { return SetSoundVolumeDb(Volume255ToDb(volume) + 10000, handle); }

// Leaves the buffers alone, so a sound that is playing does not change; ApplyNextPlaySettings
// takes the value at the next start.
int SetNextPlayVolume255(int volume, int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  const int32_t v = NextVolume255ToDb(volume);
  for (int c = 0; c < 8; ++c) {
    r->NextVolume[c] = v;
    r->NextVolumeSet[c] = 1;
  }
  return 0;
}

int SetSoundPanDb(int pan, int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  const int32_t p = ClampPan(pan);
  ForEachValidBuffer(r, [&](SOUNDBUFFER* b) { SoundBuffer_SetPan(b, p); });
  r->Pan = p;
  return 0;
}

int SetSoundPan255(int pan, int handle) { return SetSoundPanDb(Pan255ToDb(pan), handle); }

int SetNextPlayPan255(int pan, int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  r->NextPan = Pan255ToDb(pan);
  r->NextPanSet = 1;
  return 0;
}

int GetSoundChannelVolumeDb(int channel, int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r || channel < 0 || channel > 7) return -1;
  SOUNDBUFFER* b = CurrentBuffer(r);
  // Shifted back to the scale of SetSoundVolumeDb, where silence is 0 and so stays distinct from
  // the -1 of a failure.
  return b ? b->Volume[channel] + 10000 : -1;
}

int GetSoundPanDb(int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  SOUNDBUFFER* b = CurrentBuffer(r);
  return b ? b->Pan : -1;
}

int SetSoundFrequency(int hz, int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  // -1 and 0 both ask for the sound's own rate: GetSoundFrequency reports the format's rate while
  // the stored frequency is not above zero.
  if (hz == -1) hz = 0;
  ForEachValidBuffer(r, [&](SOUNDBUFFER* b) { SoundBuffer_SetFrequency(b, (uint32_t)hz); });
  r->Frequency = (uint32_t)hz;
  return 0;
}

int GetSoundFrequency(int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  SOUNDBUFFER* b = CurrentBuffer(r);
  if (!b) return -1;
  // With DirectSound output the platform buffer is asked first; the stored value answers when
  // there are no platform operations or the query fails.
  if (IsDirectSoundOutput()) {
    uint32_t hz = 0;
    const SoundPlatformBufferOps* ops = GetSoundPlatformBufferOps();
    if (ops && ops->GetFrequency(b, &hz) == 0) return (int)hz;
  }
  return b->Frequency > 0 ? b->Frequency : (int)b->Format.samplesPerSec;
}

int64_t GetSoundPlayPosition(int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  if (r->Type == 1) return GetStreamSoundCurrentPosition(handle);
  SOUNDBUFFER* b = CurrentBuffer(r);
  uint32_t play = 0;
  if (!b || SoundBuffer_GetCurrentPosition(b, &play, nullptr) != 0) return -1;
  return play;
}

int64_t GetSoundCurrentTimeMs(int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  if (r->Type == 1) return GetStreamSoundCurrentTimeMs(handle);
  const int64_t position = GetSoundPlayPosition(handle);
  if (position < 0 || !r->Format.blockAlign) return -1;
  // The play position is in bytes, so it becomes frames before it becomes time: 88200 bytes at 4
  // per frame are 22050 frames, or 500 ms at 44100 Hz.
  return SamplesToMilliseconds(r->Format.samplesPerSec, position / r->Format.blockAlign);
}

int64_t GetSoundTotalSamples(int handle, int onLoadingThread) {
  if (!IsSoundOutputReady()) return -1;
  SoundHandleRecord* r = GetSoundRecord(handle, onLoadingThread);
  return r ? TotalSamples(r) : -1;
}

int64_t GetSoundTotalTimeMs(int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  const int64_t samples = TotalSamples(r);
  return samples < 0 ? -1 : SamplesToMilliseconds(r->Format.samplesPerSec, samples);
}

int SetSoundPlayPosition(int64_t bytes, int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  if (r->Type == 1) return SeekStreamSoundPosition(bytes, handle, 0);
  SOUNDBUFFER* b = CurrentBuffer(r);
  // Whole-data buffers take 32-bit byte positions; a larger value is refused here, as the cast
  // below would wrap it to a wrong place.
  if (!b || bytes < 0 || bytes > 0xFFFFFFFFll) return -1;
  return SoundBuffer_SetCurrentPosition(b, (uint32_t)bytes);
}

int SetSoundCurrentTimeMs(int64_t ms, int handle) {
  SoundHandleRecord* r = Record(handle);
  if (!r) return -1;
  if (r->Type == 1) return SetStreamSoundCurrentTimeMs(ms, handle);
  // Converted to whole frames first and multiplied afterwards, so the byte position always falls
  // on a frame boundary.
  return SetSoundPlayPosition(MillisecondsToSamples(r->Format.samplesPerSec, ms) * r->Format.blockAlign, handle);
}

namespace {

// Shared path of the loop point and loop start setters.
int SetLoopMarker(int64_t samples, int handle, int onLoadingThread, bool loopPoint) {
  if (!IsSoundOutputReady()) return -1;
  SoundHandleRecord* r = GetSoundRecord(handle, onLoadingThread);
  if (!r) return -1;
  HandleTypeLock lock(kSoundHandleType);
  // The length test also turns away types without a known length, whose -1 is below every valid
  // sample.
  if (samples != -1 && !(samples >= 0 && samples < TotalSamples(r))) return -1;
  if (samples == -1 && r->Type == 0) return 0;  // a whole-data sound has none to remove
  // Loop markers are kept by streams, so a whole-data sound is first turned into one. The record
  // is fetched again because the conversion works on the handle; on the loading thread the request
  // is refused instead.
  if (r->Type == 0) {
    if (onLoadingThread || CreateStreamSoundHandle(handle) != 0) return -1;
    r = GetSoundRecord(handle, 1);
    if (!r) return -1;
  }
  // Markers need a sound made from a single file; the logged message names which of the two
  // markers was asked for.
  if (r->PartCount >= 2) {
    AddLogUtf16(loopPoint ? u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n"
                          : u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n");
    return -1;
  }
  return loopPoint ? SetStreamLoopPoint(r, handle, samples) : SetStreamLoopStart(r, handle, samples);
}

// -1 has to pass through unconverted: at 44100 Hz it would become -44, which SetLoopMarker refuses
// instead of removing the marker.
int64_t MsToSamplesKeepNone(SoundHandleRecord* r, int64_t ms) {
  return ms == -1 ? -1 : MillisecondsToSamples(r->Format.samplesPerSec, ms);
}

}  // namespace

int SetSoundLoopPointSamples(int64_t samples, int handle, int onLoadingThread) {
  return SetLoopMarker(samples, handle, onLoadingThread, true);
}

int SetSoundLoopStartSamples(int64_t samples, int handle, int onLoadingThread) {
  return SetLoopMarker(samples, handle, onLoadingThread, false);
}

int SetSoundLoopPointTimeMs(int64_t ms, int handle, int onLoadingThread) {
  // The record is needed here just for its sample rate; the sample setter looks the handle up and
  // checks it again.
  SoundHandleRecord* r = IsSoundOutputReady() ? GetSoundRecord(handle, onLoadingThread) : nullptr;
  if (!r) return -1;
  return SetSoundLoopPointSamples(MsToSamplesKeepNone(r, ms), handle, onLoadingThread);
}

int SetSoundLoopStartTimeMs(int64_t ms, int handle, int onLoadingThread) {
  SoundHandleRecord* r = IsSoundOutputReady() ? GetSoundRecord(handle, onLoadingThread) : nullptr;
  if (!r) return -1;
  return SetSoundLoopStartSamples(MsToSamplesKeepNone(r, ms), handle, onLoadingThread);
}

// The start goes to the loop point and the end to the loop start. The setters run one after the
// other, so a failure of the second leaves the first marker set, and a whole-data sound has
// already become a stream by then.
int SetSoundLoopSamples(int64_t start, int64_t end, int handle, int onLoadingThread) {
  if (!(start < end)) return -1;
  if (SetSoundLoopPointSamples(start, handle, onLoadingThread) != 0) return -1;
  return SetSoundLoopStartSamples(end, handle, onLoadingThread);
}

int SetSoundLoopTimeMs(int64_t start, int64_t end, int handle, int onLoadingThread) {
  if (!(start < end)) return -1;
  if (SetSoundLoopPointTimeMs(start, handle, onLoadingThread) != 0) return -1;
  return SetSoundLoopStartTimeMs(end, handle, onLoadingThread);
}

int PauseAllSounds(int pause) {
  if (!g_Sound.initialized || !IsSoundOutputReady()) return -1;
  HandleTypeLock lock(kSoundHandleType);
  // The last node of the list has no successor and carries no sound, so the walk stops in front of
  // it.
  for (HandleNode* node = g_SoundLists.playingHead.next; node && node->next; node = node->next) {
    auto* r = static_cast<SoundHandleRecord*>(node->data);
    for (int i = 0; i < 10; ++i) {
      SOUNDBUFFER* b = &r->Buffer[i];
      if (!SoundBuffer_HasPlayable(b)) continue;
      if (pause) {
        // A second pause must not save the state again: the buffer is stopped by now, so
        // WasPlaying would become 0 and the sound would stay silent on resume.
        if (r->Paused[i]) continue;
        const int state = SoundBuffer_IsPlaying(b);
        if (state < 0) continue;
        r->Paused[i] = 1;
        r->WasPlaying[i] = (uint32_t)state;
        if (state == 1) SoundBuffer_Stop(b, 1);
      } else {
        // Only buffers that were playing when the pause began start again, with the loop flag they
        // had.
        if (r->Paused[i] && r->WasPlaying[i]) SoundBuffer_Play(b, (int)b->Loop);
        r->Paused[i] = 0;
      }
    }
  }
  PauseBeepBuffers(pause);
  return 0;
}

// ---- Housekeeping ----

int RemoveStoppedFromPlayingList() {
  if (!g_Sound.initialized) return -1;
  RZ_ENTER_LOCK(&g_SoundLists.lockPlaying);
  for (HandleNode* node = g_SoundLists.playingHead.next; node && node->next;) {
    // Taken before the node can be unlinked, because the walk could not go on from a node that has
    // left the list.
    HandleNode* next = node->next;
    auto* r = reinterpret_cast<SoundHandleRecord*>(GetHandleRecord(node->handle));
    if (r) {
      bool stopped;
      // Only an exact 0 counts as stopped; a stream whose query fails with -1 stays on the list
      // for a later round.
      if (r->Type == 1) stopped = QuerySoundPlayingWithPause(node->handle) == 0;
      else stopped = r->BufferCount <= 0 || WholeDataPlaying(r) == 0;
      if (stopped) {
        UnlinkHandleNode(node);
        // Cleared under the same lock that JoinTrackingLists takes, so the next start can link the
        // sound again.
        r->PlayingLinked = 0;
      }
    }
    node = next;
  }
  LeaveTaggedCriticalSection(&g_SoundLists.lockPlaying);
  return 0;
}

int RemoveStoppedFromPlayList() {
  if (!g_Sound.initialized) return -1;
  RZ_ENTER_LOCK(&g_SoundLists.lockPlaying3D);
  for (HandleNode* node = g_SoundLists.playing3DHead.next; node && node->next;) {
    HandleNode* next = node->next;
    auto* r = static_cast<SoundHandleRecord*>(node->data);
    // Only XAudio2 delays a stopped 3D voice's reverb switch-off; the check
    // moves it on and says whether the buffer still waits.
    bool waiting = false;
    // All buffers are gone through without stopping at the first that waits, since each check
    // moves its own delay on. The state is read again after the check, so a delay that has just
    // ended no longer holds the sound here.
    for (int i = 0; i < r->BufferCount && i < 10; ++i) {
      SOUNDBUFFER* b = &r->Buffer[i];
      if (b->Valid && b->stopDelayState != 0) SoundBuffer_CheckStopDelay(b);
      waiting |= b->stopDelayState != 0;
    }
    if (!waiting) {
      UnlinkHandleNode(node);
      r->Playing3DLinked = 0;
    }
    node = next;
  }
  LeaveTaggedCriticalSection(&g_SoundLists.lockPlaying3D);
  return 0;
}

int DeleteFinishedAutoDeleteSounds() {
  if (!g_Sound.initialized) return -1;
  for (HandleNode* node = g_SoundLists.deleteAfterPlayHead.next; node && node->next;) {
    HandleNode* next = node->next;
    auto* r = reinterpret_cast<SoundHandleRecord*>(GetHandleRecord(node->handle));
    // Paused sounds count as they were before the pause, so a pause does not get them deleted. A
    // sound without buffers counts as finished.
    if (r && WholeDataPlaying(r) == 0) {
      // Unlinked before the handle is freed, so the list does not keep a node for a sound that is
      // gone.
      UnlinkHandleNode(node);
      FreeTypedHandle(node->handle, 0, 0);
    }
    node = next;
  }
  return 0;
}

}  // namespace ReRaz
