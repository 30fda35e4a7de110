// Stream sounds: a "Sound" handle that plays through one looping ring buffer
// which the sound processing thread keeps filled a little ahead of the play
// position, decoding up to three parts (file images in memory or open files)
// on demand, with loop points, part repeats and buffers shared between
// handles (starting one stops the other). The loader makes them; playback
// control hands streams over to here; the tick refills them.
#include "Core/RzBase.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/RzSoundSoft.h"

namespace ReRaz {

namespace {

constexpr int kMaxParts = 3;
// RingWrite holds this while nothing has been put in the ring; a real write position is a
// remainder modulo the ring size and so is never negative.
constexpr int32_t kRingNotFilled = -800;

SoundConvertRecord* Convert(StreamPartState& part) { return static_cast<SoundConvertRecord*>(part.convert); }

uint32_t Block(const SoundHandleRecord* r) { return r->Format.blockAlign ? r->Format.blockAlign : 1; }
uint32_t Rate(const SoundHandleRecord* r) { return r->Format.avgBytesPerSec; }
// Only the first part is asked, so its kind decides ring size, fill window and low mark for the
// parts added later as well.
bool FromFile(const SoundHandleRecord* r) { return r->Parts[0].SourceKind == 3; }

// Whole frames only, so a ring position never splits a sample: 10 bytes with a block of 4 become
// 12 here and 8 in RoundDownFrames.
uint32_t RoundUpFrames(uint64_t bytes, uint32_t block) { return (uint32_t)((bytes + block - 1) / block * block); }
uint32_t RoundDownFrames(uint64_t bytes, uint32_t block) { return (uint32_t)(bytes / block * block); }

// Ring size, fill window, low mark (1/512 s) and step of the stream, from its
// byte rate: memory streams keep about a second, file streams thirteen.
uint32_t RingSize(const SoundHandleRecord* r) {
  // At 176400 bytes per second a memory stream gets 176400 bytes and a file stream 2293200.
  return RoundUpFrames((uint64_t)Rate(r) * (FromFile(r) ? 3328 : 256) / 256, Block(r));
}
// The most that is kept decoded ahead: 0.75 s for memory, 12.75 s for files. It stays below the
// ring size, so the write position cannot run over sound not yet played.
uint32_t FillWindow(const SoundHandleRecord* r) { return (uint32_t)((uint64_t)Rate(r) * (FromFile(r) ? 3264 : 192) / 256); }
// In 1/512 s: 6144 is 12 s for files and 192 is 0.375 s for memory. Below this a refill catches up
// in one go instead of adding one step.
uint32_t LowMark512(const SoundHandleRecord* r) { return FromFile(r) ? 3072 * 2 : 96 * 2; }
// An eighth of a second: 176400 / 8 = 22050, cut to 22048 with 4-byte frames.
uint32_t Step(const SoundHandleRecord* r) { return RoundDownFrames(Rate(r) / 8, Block(r)); }

// Bytes to go forward from one ring position to another, across the wrap: from 900 to 100 in a
// ring of 1000 is 200. Equal positions give 0, so a full turn cannot be told from standing still.
// The ring size must not be 0.
uint32_t Distance(uint32_t from, uint32_t to, uint32_t ring) { return (to + ring - from % ring) % ring; }
// Both ends count as inside, and the window may lie across the ring's end.
bool InWindow(uint32_t p, uint32_t from, uint32_t to, uint32_t ring) {
  return Distance(from, p, ring) <= Distance(from, to, ring);
}

// Follows a single link. That is enough because AddSreamSound lends only buffers of streams that
// are not borrowers themselves. The result is null when the owner's handle no longer resolves.
SoundHandleRecord* Owner(SoundHandleRecord* r) {
  if (r->BufferOwner < 0) return r;
  return reinterpret_cast<SoundHandleRecord*>(GetHandleRecord(r->BufferOwner));
}

SOUNDBUFFER* PlaybackBuffer(SoundHandleRecord* r) {
  SoundHandleRecord* owner = Owner(r);
  return owner ? &owner->Buffer[0] : nullptr;
}

// Several handles may share one buffer, but its ring holds the data of one at a time, named by the
// owner's BufferUser. Progress and refills mean something only for that one.
bool HoldsBuffer(SoundHandleRecord* r) {
  SoundHandleRecord* owner = Owner(r);
  return owner && owner->BufferUser == r->header.handle;
}

// Goes from the converter to the stream it reads and then to the image under that stream, so
// nothing is freed while a later user of it still exists. The pointers are cleared, so a second
// call finds nothing left to release.
void ReleasePart(StreamPartState& part, bool openedHere) {
  if (SoundConvertRecord* c = Convert(part)) {
    TerminateSoundConvert(c);
    RZ_FREE(c);
  }
  part.convert = nullptr;
  if (part.streamFuncs && part.streamHandle) {
    // A kind-3 part owns the file its entry point opened; memory streams are always its own.
    if (part.SourceKind != 3 || openedHere) part.streamFuncs->close(part.streamHandle);
  }
  part.streamFuncs = nullptr;
  part.streamHandle = nullptr;
  RZ_FREE(part.Image);
  part.Image = nullptr;
}

// Converter lengths are in bytes and are summed as frames. A part without a positive length adds
// nothing, and repeats and loops are not counted.
void RecomputeTotal(SoundHandleRecord* r) {
  int64_t total = 0;
  for (int i = 0; i < r->PartCount; ++i) {
    const int64_t length = GetSoundConvertLength(Convert(r->Parts[i]));
    if (length > 0) total += length / Block(r);
  }
  r->TotalFrames = total;
}

void WriteSilence(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2, const SoundFormat& f) {
  // 8-bit samples are unsigned, so their silence lies in the middle of the range and not at 0.
  const uint8_t quiet = f.bitsPerSample == 8 ? 127 : 0;
  if (part1) FillBytes(part1, quiet, bytes1);
  if (part2) FillBytes(part2, quiet, bytes2);
}

// A region of the ring being filled: two parts at the ring's end.
struct Region {
  uint8_t* part[2];
  uint32_t bytes[2];
  uint32_t start;    // ring position of the region
  uint32_t written;  // bytes filled so far
  uint32_t Total() const { return bytes[0] + bytes[1]; }
  uint32_t RingPosition(uint32_t ring) const { return (start + written) % ring; }
  // Also tells how many bytes follow without a break, so callers must loop. With pieces of 100 and
  // 200, offset 150 gives part[1] + 50 and a room of 150.
  uint8_t* At(uint32_t offset, uint32_t* room) const {
    if (offset < bytes[0]) {
      *room = bytes[0] - offset;
      return part[0] + offset;
    }
    *room = Total() - offset;
    return part[1] + (offset - bytes[0]);
  }
};

// Stops when the region is full, so asking for more than is left does no harm.
void FillRegionSilence(Region& region, uint32_t bytes, const SoundFormat& f) {
  while (bytes > 0 && region.written < region.Total()) {
    uint32_t room = 0;
    uint8_t* p = region.At(region.written, &room);
    const uint32_t n = room < bytes ? room : bytes;
    WriteSilence(p, n, nullptr, 0, f);
    region.written += n;
    bytes -= n;
  }
}

// GoOn means the converter has been placed and decoding may continue; StopFill leaves the rest of
// the region for a later fill; Ended means the list is over and silence was written after it.
enum Advance { kAdvanceGoOn, kAdvanceStopFill, kAdvanceEnded };

// Called when the current part has no more data or has reached its LoopStart. It tries the part's
// endless loop first, then its counted repeats, then the next part or the end of the list.
// StopAtEnd skips both kinds of repetition.
Advance AdvanceStreamSoundPart(SoundHandleRecord* r, Region& region, uint32_t playPosition) {
  ++r->PartRepeat;
  StreamPartState& part = r->Parts[r->CurrentPart];
  const uint32_t A = Block(r);
  if (!r->StopAtEnd && part.LoopCount == -1) {
    // There is room to note one jump only. Until playback has crossed the pending one and
    // UpdateState has cleared LoopedBack, a second would overwrite it and the play position would
    // go wrong.
    if (r->LoopedBack) return kAdvanceStopFill;
    r->DecodePosition = part.LoopPoint * A;
    // The two Jump fields pair a place in the ring with the data position that is heard there.
    // Decoding runs ahead of playback, so UpdateState applies them only when the play position
    // gets to that place.
    r->JumpDataPosition = r->DecodePosition;
    r->LoopedBack = 1;
    r->JumpRingPosition = region.RingPosition(r->RingBytes);
    SeekSoundConvert(Convert(part), part.LoopPoint);
    return kAdvanceGoOn;
  }
  // LoopCount is the number of extra plays: with 2, PartRepeat values 1 and 2 start the part again
  // and 3 moves on, three plays in all. No jump is noted, so PlayPosition keeps counting up
  // through these repeats.
  if (!r->StopAtEnd && r->PartRepeat <= part.LoopCount) {
    r->DecodePosition = 0;
    SeekSoundConvert(Convert(part), 0);
    return kAdvanceGoOn;
  }
  const bool last = r->CurrentPart + 1 >= r->PartCount;
  // Going back to the first part needs the jump fields too, so it waits for a pending jump in the
  // same way.
  if (last && r->PlayType == kSoundPlayLoop && r->LoopedBack) return kAdvanceStopFill;
  r->PartRepeat = 0;
  if (last) {
    r->LastPartDone = 1;
    if (r->PlayType != kSoundPlayLoop) {
      r->EndReached = 1;
      // The markers span the ring from the play position to the end of the data. Once playback is
      // outside that span it has played everything, and RefillLocked stops the buffer.
      r->endMarker[0] = playPosition;
      r->endMarker[1] = region.RingPosition(r->RingBytes);
      // The buffer plays on past the data until a later refill notices the end, so silence must
      // follow or old ring contents would be heard.
      FillRegionSilence(region, Step(r), r->Format);
      return kAdvanceEnded;
    }
    r->CurrentPart = 0;
    r->JumpDataPosition = 0;
    r->LoopedBack = 1;
    r->JumpRingPosition = region.RingPosition(r->RingBytes);
  } else {
    ++r->CurrentPart;
  }
  r->DecodePosition = 0;
  SeekSoundConvert(Convert(r->Parts[r->CurrentPart]), 0);
  return kAdvanceGoOn;
}

// Decodes into the region until it is full, the list ends or a loop start is reached.
void FillRegion(SoundHandleRecord* r, Region& region, uint32_t playPosition) {
  const uint32_t A = Block(r);
  while (region.written < region.Total()) {
    StreamPartState& part = r->Parts[r->CurrentPart];
    SoundConvertRecord* c = Convert(part);
    int64_t want = region.Total() - region.written;
    bool atLoopStart = false;
    if (part.LoopStart >= 0 && !r->StopAtEnd) {
      // LoopStart is the frame at which decoding turns back, not the one it returns to; that is
      // LoopPoint. At frame 10000 with 4-byte frames and 36000 bytes decoded, 4000 bytes are left,
      // and the request is cut to that.
      const int64_t left = part.LoopStart * A - r->DecodePosition;
      if (left <= 0) atLoopStart = true;
      else if (want > left) want = left;
    }
    int64_t got = 0;
    // The converter may give less than asked, and each request must also end at the ring's edge,
    // so this repeats until it gives nothing.
    while (!atLoopStart && got < want) {
      uint32_t room = 0;
      uint8_t* p = region.At(region.written, &room);
      const int64_t n = RunSoundConvert(c, p, want - got < room ? want - got : room);
      region.written += (uint32_t)n;
      got += n;
      if (n == 0) break;
    }
    r->DecodePosition += got;
    if (part.LoopStart >= 0 && !r->StopAtEnd && r->DecodePosition >= part.LoopStart * A && got > 0) {
      return;  // the return to the loop point happens in the next fill
    }
    // Fewer bytes than wanted mean the part has run out; the loop position counts as its end as
    // well. The region may still have room, so after the advance the next part continues directly
    // behind this one without a gap.
    if (got < want || atLoopStart) {
      if (got == 0 && !atLoopStart && !GetSoundConvertEndFlag(c) && region.written < region.Total()) {
        // Nothing and not the end: the conversion is stuck; try next time.
        return;
      }
      if (AdvanceStreamSoundPart(r, region, playPosition) != kAdvanceGoOn) return;
    }
  }
}

int RefillLocked(SoundHandleRecord* r, int handle);

// Adds the distance the ring position has moved since the last call to PlayPosition. It must run
// more often than once per turn of the ring, as whole turns cannot be seen. A negative
// ringPosition means that the buffer is asked.
int UpdateState(SoundHandleRecord* r, int32_t ringPosition) {
  if (!r->Prepared || !HoldsBuffer(r)) return -1;
  SOUNDBUFFER* b = PlaybackBuffer(r);
  uint32_t p = 0;
  if (ringPosition >= 0) {
    p = (uint32_t)ringPosition;
  } else if (!b || SoundBuffer_GetCurrentPosition(b, &p, nullptr) != 0) {
    return -1;
  }
  const uint32_t ring = r->RingBytes ? r->RingBytes : Owner(r)->RingBytes;
  // Returning here for a ring size of 0 also keeps the modulo in Distance from dividing by zero.
  if (p == r->PrevRingPosition || ring == 0) return 0;
  const uint32_t d = Distance(r->PrevRingPosition, p, ring);
  const uint32_t toJump = Distance(r->PrevRingPosition, r->JumpRingPosition, ring);
  // Playback crossed the jump, so the position counts on from the jump's data. With a ring of
  // 1000, moving from 900 to 100 with the jump at 950 gives d = 200, toJump = 50 and a new
  // position of JumpDataPosition + 150.
  if (r->LoopedBack && toJump <= d) {
    r->PlayPosition = r->JumpDataPosition + Distance(r->JumpRingPosition, p, ring);
    r->LoopedBack = 0;
  } else {
    r->PlayPosition += d;
  }
  r->PrevRingPosition = p;
  return 0;
}

// Back to the top of the first part. Clearing Prepared is what makes the next PrepareLocked seek
// the converter and fill the ring again.
void ClearProgress(SoundHandleRecord* r) {
  r->LoopedBack = 0;
  r->DecodePosition = 0;
  r->PlayPosition = 0;
  r->CurrentPart = 0;
  r->PartRepeat = 0;
  r->Prepared = 0;
}

// Tops up the ring. The caller holds the sound handle type lock. Returns 0 after a fill and also
// where a stream needs none; -1 covers an unusable buffer, a failed lock and a playing stream that
// is already far enough ahead.
int RefillLocked(SoundHandleRecord* r, int handle) {
  if (!r->Prepared || !HoldsBuffer(r)) return 0;
  SOUNDBUFFER* b = PlaybackBuffer(r);
  if (!b || !b->Valid) return -1;
  if (r->RingBytes == 0) r->RingBytes = Owner(r)->RingBytes;
  const uint32_t ring = r->RingBytes, A = Block(r);
  // Comes before decoding, because a jump that playback has crossed must be cleared first or the
  // fill could not note the next one.
  UpdateState(r, -1);
  uint32_t p = 0;
  SoundBuffer_GetCurrentPosition(b, &p, nullptr);
  const int playing = SoundBuffer_IsPlaying(b);
  const uint32_t window = FillWindow(r);
  uint32_t fill = 0;
  if (r->EndReached) {
    if (!InWindow(p, r->endMarker[0], r->endMarker[1], ring)) {
      SoundBuffer_Stop(b, 0);
      r->EndReached = 0;
      ClearProgress(r);
      return 0;
    }
    // While the end plays out, silence is still added a step at a time, but no further ahead than
    // the fill window.
    if (!InWindow(p, r->RingSafe, (uint32_t)r->RingWrite, ring)) return 0;
    fill = Step(r);
  } else if (playing != 1) {
    // A stream that is not playing is filled once, with the whole window, before its start; later
    // calls leave it alone.
    if (r->RingWrite != kRingNotFilled) return 0;
    fill = RoundDownFrames(window, A);
  } else {
    // RingSafe lies one window behind RingWrite, so a play position outside this span means more
    // than a window is still unplayed and nothing has to be added yet.
    if (r->RingWrite == kRingNotFilled || !InWindow(p, r->RingSafe, (uint32_t)r->RingWrite, ring)) return -1;
    const uint32_t unplayed = Distance(p, (uint32_t)r->RingWrite, ring);
    const uint64_t unplayed512 = (uint64_t)unplayed * 512 / Rate(r);
    const uint32_t low = LowMark512(r);
    // At 176400 bytes per second in memory, 44100 unplayed bytes are 128/512 s; the 64 missing to
    // the mark of 192 make 22050 bytes, cut to 22048. Above the mark a single step is added.
    fill = unplayed512 < low ? RoundDownFrames((uint64_t)(low - unplayed512) * Rate(r) / 512, A) : Step(r);
  }
  if (fill == 0) return 0;
  if (fill > ring) fill = RoundDownFrames(ring, A);
  const uint32_t start = r->RingWrite == kRingNotFilled ? 0 : (uint32_t)r->RingWrite;
  Region region{};
  region.start = start;
  void *part1 = nullptr, *part2 = nullptr;
  uint32_t bytes1 = 0, bytes2 = 0;
  if (SoundBuffer_Lock(b, start, fill, &part1, &bytes1, &part2, &bytes2) != 0) return -1;
  region.part[0] = static_cast<uint8_t*>(part1);
  region.part[1] = static_cast<uint8_t*>(part2);
  region.bytes[0] = bytes1;
  region.bytes[1] = bytes2;
  if (r->EndReached) FillRegionSilence(region, fill, r->Format);
  else FillRegion(r, region, p);
  SoundBuffer_Write(b, part1, bytes1, part2, bytes2);
  // Advances by the bytes really decoded and not by the bytes locked, so after a short fill, such
  // as one cut at the loop position, the next one continues right behind the data.
  r->RingWrite = (int32_t)((start + region.written) % ring);
  // The ring size is added before the modulo to keep the value from going negative: 22048 - 132300
  // + 176400 = 66148.
  r->RingSafe = (uint32_t)(((int64_t)r->RingWrite - RoundUpFrames(window, A) % ring + ring) % ring);
  (void)handle;
  return 0;
}

// Makes the handle the user of the buffer it plays through. If another handle has it, the call
// fails, or with takeOver stops that one first. The caller holds the type lock.
int GetStreamPlaybackBufferLocked(SoundHandleRecord* r, int handle, bool takeOver) {
  SoundHandleRecord* owner = Owner(r);
  if (!owner) return -1;
  if (owner->BufferUser != -1 && owner->BufferUser != handle) {
    if (!takeOver) return -1;
    if (auto* other = reinterpret_cast<SoundHandleRecord*>(GetHandleRecord(owner->BufferUser))) {
      StopStreamSoundRecord(other, 0);
      // The ring is about to be filled with this stream's data, so the other one must prepare
      // again before it can play.
      other->Prepared = 0;
    }
  }
  owner->BufferUser = handle;
  return 0;
}

// Rewinds the ring, places the converter at DecodePosition and does the first fill. Nothing
// happens when the stream is already prepared or another handle uses the buffer; a free buffer is
// claimed on the way.
int PrepareLocked(SoundHandleRecord* r, int handle, int onLoadingThread) {
  if (r->Type != 1) return 0;
  SOUNDBUFFER* b = PlaybackBuffer(r);
  if (!onLoadingThread && HoldsBuffer(r) && b && SoundBuffer_IsPlaying(b) == 1) return 0;
  if (GetStreamPlaybackBufferLocked(r, handle, false) != 0 || r->Prepared) return 0;
  if (!b) return 0;
  if (r->RingBytes == 0) r->RingBytes = Owner(r)->RingBytes;
  // The buffer's position and PrevRingPosition must start out equal, or the first UpdateState
  // would count a move that was never played.
  SoundBuffer_SetCurrentPosition(b, 0);
  r->RingWrite = kRingNotFilled;
  r->RingSafe = 0xFFFFFFFFu;
  r->PrevRingPosition = 0;
  r->EndReached = 0;
  // DecodePosition counts bytes while the converter seeks by frames.
  SeekSoundConvert(Convert(r->Parts[r->CurrentPart]), r->DecodePosition / Block(r));
  // Set before the refill, which does nothing for a stream that is not prepared.
  r->Prepared = 1;
  return RefillLocked(r, handle);
}

SoundHandleRecord* StreamRecord(int handle, int onLoadingThread) {
  SoundHandleRecord* r = GetSoundRecord(handle, onLoadingThread);
  return r && r->Type == 1 ? r : nullptr;
}

}  // namespace

// Adds one part to the handle; the first also fixes the format and gets or borrows the ring
// buffer. On failure the caller still owns its stream, whatever closeStream says. On success
// closeStream is 0 only for kind 3, which keeps reading from that stream.
int AddSreamSound(SoundLoadParams* params, const StreamFuncSet* funcs, void* stream, int loopCount, int handle,
                  int sourceKind, int* closeStream, int bufferOwner, int onLoadingThread) {
  *closeStream = 1;
  SoundHandleRecord* r = GetSoundRecord(handle, onLoadingThread);
  if (!r) return -1;
  HandleTypeLock lock(kSoundHandleType);
  if (r->PartCount > 0 && r->Type != 1) {
    AddLogUtf16(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
    return -1;
  }
  if (r->PartCount > 0) {
    SOUNDBUFFER* b = PlaybackBuffer(r);
    if (b && HoldsBuffer(r) && SoundBuffer_IsPlaying(b) == 1) {
      AddLogUtf16(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
      return -1;
    }
  }
  if (r->PartCount >= kMaxParts) {
    AddLogUtf16(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
    return -1;
  }
  // The slot is filled in place, but PartCount grows only at the very end, so a failed add leaves
  // the list as it was.
  StreamPartState& part = r->Parts[r->PartCount];
  FillBytes(&part, 0, sizeof part);
  part.SourceKind = (uint32_t)sourceKind;
  part.LoopStart = -1;
  funcs->seek(stream, 0, kSeekSet);
  auto* convert = static_cast<SoundConvertRecord*>(RZ_CALLOC(sizeof(SoundConvertRecord)));
  if (!convert) return -1;
  part.convert = convert;
  auto fail = [&](const char16_t* text) {
    if (text) AddLogUtf16(text);
    ReleasePart(part, false);
    return -1;
  };
  // Kind 3 decodes from the open stream during playback. The others are read into memory first:
  // kind 0 is converted to PCM as a whole, the rest stay as they are and are decoded on demand.
  if (sourceKind == 3) {
    r->FileStream = 1;
    part.streamFuncs = funcs;
    part.streamHandle = stream;
    if (SetupSoundConvert(convert, funcs, stream, params->skipMask, params->oggSampleWidth, params->vorbisInstance) !=
        0) {
      part.streamFuncs = nullptr;  // the caller keeps its stream on failure
      return fail(u"音声データのオープンに失敗しました");
    }
    *closeStream = 0;
  } else {
    void* bytes = nullptr;
    uint64_t size = 0;
    if (ReadWholeStreamToMemory(funcs, stream, &bytes, &size) != 0) return fail(u"音声データの読み込みに失敗しました");
    if (sourceKind == 0) {
      // Converted once to PCM; the stream decodes a WAVE image of it.
      MemStream* memory = CreateMemStream(bytes, size);
      SoundConvertRecord whole{};
      SoundFormat f{};
      void* pcm = nullptr;
      int64_t pcmBytes = 0;
      const bool ok = memory &&
                      SetupSoundConvert(&whole, GetMemStreamFuncSet(), memory, params->skipMask, params->oggSampleWidth,
                                        params->vorbisInstance) == 0 &&
                      ConvertWholeSoundStream(&whole, &f, &pcm, &pcmBytes) == 0;
      // The converter goes first, then its stream, then the bytes, as each depends on the next.
      if (whole.initialized) TerminateSoundConvert(&whole);
      if (memory) GetMemStreamFuncSet()->close(memory);
      RZ_FREE(bytes);
      bytes = nullptr;
      if (!ok || MakeTempWaveFileImage(&bytes, &size, &f, sizeof f, pcm, (uint64_t)pcmBytes) != 0) {
        RZ_FREE(pcm);
        return fail(u"音声データの変換に失敗しました");
      }
      RZ_FREE(pcm);
    }
    part.Image = bytes;
    part.ImageBytes = size;
    part.streamFuncs = GetMemStreamFuncSet();
    part.streamHandle = CreateMemStream(bytes, size);
    if (!part.streamHandle ||
        SetupSoundConvert(convert, part.streamFuncs, part.streamHandle, params->skipMask, params->oggSampleWidth,
                          params->vorbisInstance) != 0) {
      return fail(u"音声データのオープンに失敗しました");
    }
  }
  // Equal start and end in both units count as no loop given. Loop points found in the data go
  // back to the caller through params; the part itself is not changed here.
  const bool noLoopGiven = params->loopStartMs == params->loopEndMs &&
                           params->loopStartSamples == params->loopEndSamples;
  if (noLoopGiven && !params->noLoop) {
    int64_t start = -1, end = -1;
    if (GetSoundConvertLoopPoints(convert, &start, &end) == 0) {
      params->loopStartSamples = (uint64_t)start;
      params->loopEndSamples = (uint64_t)end;
    }
  }
  SoundFormat format{};
  GetSoundConvertFormat(convert, &format);
  if (r->PartCount == 0) {
    r->Format = format;
    SoundHandleRecord* owner = bufferOwner >= 0 ? GetSoundRecord(bufferOwner, 1) : nullptr;
    // A buffer is borrowed only from a stream that owns it and has exactly the same format. In
    // other cases the handle quietly gets a buffer of its own.
    if (owner && owner->Type == 1 && owner->BufferOwner < 0 &&
        CompareBytes(&owner->Format, &format, sizeof format) == 0) {
      r->Type = 1;
      r->BufferCount = 1;
      RZ_ENTER_LOCK(&g_SoundLists.lockStream);
      LinkHandleNodeFirst(&g_SoundLists.streamHead, &r->StreamNode, handle, r);
      r->streamLinked = 1;
      LeaveTaggedCriticalSection(&g_SoundLists.lockStream);
      r->BufferOwner = bufferOwner;
      r->RingBytes = owner->RingBytes;
      // Counted down in TerminateStreamSoundRecord; while it is above 0 the owner cannot be
      // deleted.
      ++owner->BorrowerCount;
    } else {
      r->PartCount = 1;  // the ring size depends on the first part's kind
      const uint32_t ring = RingSize(r);
      r->PartCount = 0;
      if (CreateStreamSoundBuffer(&format, ring, 1, 1, handle, -1, 1) != 0) return fail(nullptr);
      r->BufferOwner = -1;
      r->RingBytes = ring;
      r->Frequency = format.samplesPerSec;
    }
    r->BorrowerCount = r->BufferOwner < 0 ? 0 : r->BorrowerCount;
    r->BufferUser = -1;
    r->DeletePending = 0;
  } else if (CompareBytes(&r->Format, &format, sizeof format) != 0) {
    return fail(u"フォーマットの違う音声データは同時に使うことは出来ません");
  }
  // -1 repeats without end from LoopPoint, 0 plays once, and n plays n + 1 times.
  part.LoopCount = (int8_t)loopCount;
  ++r->PartCount;
  RecomputeTotal(r);
  return 0;
}

int AddStreamSoundFile(SoundLoadParams* params, const WChar* name, int loopCount, int handle, int sourceKind,
                       int bufferOwner, int onLoadingThread) {
  const FileStream file = OpenFileStream(name, 0, 1, 0);
  if (!file) {
    AddLogFormatUtf16(u"Sound File Open Error : %s", name);
    return -1;
  }
  const StreamFuncSet* funcs = GetFileStreamFuncSet();
  int close = 1;
  if (AddSreamSound(params, funcs, reinterpret_cast<void*>(file), loopCount, handle, sourceKind, &close, bufferOwner,
                    onLoadingThread) != 0) {
    CloseFileStream(file);
    AddLogFormatUtf16(u"Sound File Setup Error : %s", name);
    return -1;
  }
  if (close) CloseFileStream(file);
  // Marks the part just added, so that ReleasePart closes the file when the sound is deleted.
  if (SoundHandleRecord* r = GetSoundRecord(handle, 1)) r->PartOpenedHere[r->PartCount - 1] = 1;
  return 0;
}

int AddStreamSoundMemImage(SoundLoadParams* params, const void* image, uint64_t bytes, int loopCount, int handle,
                           int sourceKind, int bufferOwner, int onLoadingThread) {
  MemStream* stream = CreateMemStream(image, bytes);
  if (!stream) {
    AddLogUtf16(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    return -1;
  }
  int close = 1;
  // Kind 3 would keep reading from the stream that is closed below, so it becomes 2, which takes
  // its own copy of the data.
  if (AddSreamSound(params, GetMemStreamFuncSet(), stream, loopCount, handle, sourceKind == 3 ? 2 : sourceKind,
                    &close, bufferOwner, onLoadingThread) != 0) {
    GetMemStreamFuncSet()->close(stream);
    AddLogUtf16(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    return -1;
  }
  GetMemStreamFuncSet()->close(stream);
  if (SoundHandleRecord* r = GetSoundRecord(handle, 1)) r->PartOpenedHere[r->PartCount - 1] = 1;
  return 0;
}

// Returns 0 for handles that are not streams too, so it may be called for any sound.
int PrepareStreamSoundPlayback(int handle, int onLoadingThread) {
  SoundHandleRecord* r = StreamRecord(handle, onLoadingThread);
  if (!r) return 0;
  HandleTypeLock lock(kSoundHandleType);
  PrepareLocked(r, handle, onLoadingThread);
  return 0;
}

// Turns a sound held as PCM into a stream under the same handle number. The handle is freed and
// allocated again in between, so image, volume, pan, frequency, position and 3D flag are all taken
// out beforehand.
int CreateStreamSoundHandle(int handle) {
  SoundHandleRecord* r = GetSoundRecord(handle, 0);
  if (!r) return -1;
  if (r->Type == 1) return 0;
  void* image = nullptr;
  uint64_t bytes = 0;
  if (!r->Pcm || MakeTempWaveFileImage(&image, &bytes, &r->Format, sizeof r->Format, r->Pcm, r->PcmBytes) != 0) {
    AddLogUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
    return -1;
  }
  SOUNDBUFFER* current = &r->Buffer[r->CurrentBuffer < r->BufferCount ? r->CurrentBuffer : 0];
  const int32_t volume = current->Valid ? current->Volume[0] : r->ChannelVolume[0];
  uint32_t position = 0;
  if (current->Valid) SoundBuffer_GetCurrentPosition(current, &position, nullptr);
  const uint32_t frequency = r->Frequency;
  const int32_t pan = r->Pan;
  const int32_t is3D = r->Is3D;
  SoundLoadParams params;
  FillSoundLoadParams(&params);
  params.noLoop = 1;  // the caller sets its own loop markers
  params.dataKind = 0;
  // After this the old record and its PCM are gone, so r must be fetched again, and a later
  // failure leaves no old sound to go back to.
  FreeTypedHandle(handle, 0, 0);
  const int again = AllocTypedHandle(kSoundHandleType, 0, handle);
  r = again == handle ? GetSoundRecord(handle, 1) : nullptr;
  int result = -1;
  if (r) {
    r->Is3D = is3D;
    if (is3D) {
      RZ_ENTER_LOCK(&g_SoundLists.lock3D);
      LinkHandleNodeFirst(&g_SoundLists.sounds3DHead, &r->Node3D, handle, r);
      LeaveTaggedCriticalSection(&g_SoundLists.lock3D);
    }
    result = AddStreamSoundMemImage(&params, image, bytes, 0, handle, 0, -1, 1);
  }
  RZ_FREE(image);
  if (result != 0) {
    AddLogUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
    return -1;
  }
  // Through the setters: the new ring buffer must play with them, not only the record.
  SetSoundVolumeDb(volume + 10000, handle);
  SetSoundFrequency((int)frequency, handle);
  SetSoundPanDb(pan, handle);
  PrepareStreamSoundPlayback(handle, 0);
  // Seeking drops the ring just prepared, and the next start fills it from the new position. At 0
  // the prepared ring is already right.
  if (position) SeekStreamSoundPosition(position, handle, 0);
  return 0;
}

// Stops the buffer, or with endLoopOnly lets the stream play out to its end without further loops.
// It takes the type lock even when the caller already has it, so that lock must be recursive.
int StopStreamSoundRecord(SoundHandleRecord* r, int endLoopOnly) {
  HandleTypeLock lock(kSoundHandleType);
  // Must come before the buffer is given up, since UpdateState works only for the handle that
  // holds it; this keeps PlayPosition at the point of the stop.
  UpdateState(r, -1);
  SoundHandleRecord* owner = Owner(r);
  if (!owner) return -1;
  // Another handle is playing through the shared buffer, so there is nothing of this one to stop.
  if (owner->BufferUser != -1 && owner->BufferUser != r->header.handle) return 0;
  if (endLoopOnly) {
    r->StopAtEnd = 1;
    // Otherwise the last part would go round to the first again instead of setting EndReached.
    if (r->PlayType == kSoundPlayLoop) r->PlayType = kSoundPlayBack;
    return 0;
  }
  if (r->BufferOwner >= 0) owner->BufferUser = -1;
  SOUNDBUFFER* b = &owner->Buffer[0];
  const int state = SoundBuffer_IsPlaying(b);
  if (state < 0) return -1;
  if (state == 1) {
    SoundBuffer_Stop(b, 1);
    owner->Paused[0] = 0;
    owner->WasPlaying[0] = 0;
  }
  return 0;
}

// Releases what the stream holds. Returns 1 when borrowers still use its buffer: the record then
// stays, marked DeletePending, until the last of them is deleted.
int TerminateStreamSoundRecord(SoundHandleRecord* r) {
  const int handle = r->header.handle;
  if (r->BufferOwner >= 0) {
    if (auto* owner = reinterpret_cast<SoundHandleRecord*>(GetHandleRecord(r->BufferOwner))) {
      --owner->BorrowerCount;
      if (owner->BufferUser == handle) owner->BufferUser = -1;
      // The last borrower carries out the deletion that the owner had put off.
      if (owner->header.handle != handle && owner->DeletePending && owner->BorrowerCount <= 0) {
        FreeTypedHandle(owner->header.handle, 0, 0);
      }
    }
    // Keeps a second call from lowering the owner's count again.
    r->BufferOwner = -1;
  }
  if (r->BorrowerCount > 0) {
    r->DeletePending = 1;
    return 1;
  }
  if (r->streamLinked) {
    RZ_ENTER_LOCK(&g_SoundLists.lockStream);
    UnlinkHandleNode(&r->StreamNode);
    r->streamLinked = 0;
    LeaveTaggedCriticalSection(&g_SoundLists.lockStream);
  }
  for (int i = 0; i < r->PartCount; ++i) ReleasePart(r->Parts[i], r->PartOpenedHere[i] != 0);
  r->PartCount = 0;
  for (int i = 0; i < r->BufferCount && i < 10; ++i) {
    if (r->Buffer[i].Valid) SoundBuffer_Terminate(&r->Buffer[i]);
  }
  r->BufferCount = 0;
  return 0;
}

// Takes the buffer over, prepares the ring if needed and plays. With restartFromTop 0 a sound that
// already counts as playing is refused; with 1 it starts over from the beginning.
int StartStreamSound(int handle, int playType, int restartFromTop) {
  SoundHandleRecord* r = StreamRecord(handle, 0);
  if (!r) return -1;
  {
    HandleTypeLock lock(kSoundHandleType);
    if (GetStreamPlaybackBufferLocked(r, handle, true) != 0) return -1;
    if (!restartFromTop && QuerySoundPlayingWithPause(handle) == 1) return -1;
    StopStreamSoundRecord(r, 0);
    // The stop above makes a borrower give up the buffer, so it has to be claimed a second time.
    if (GetStreamPlaybackBufferLocked(r, handle, true) != 0) return -1;
    // What follows the last part in the ring depends on the play type, so once that part is done a
    // change of this bit means starting afresh.
    if (((r->PlayType ^ (uint32_t)playType) & 2) && r->LastPartDone) {
      r->LastPartDone = 0;
      ClearProgress(r);
    } else if (restartFromTop == 1) {
      r->LastPartDone = 0;
      // A ring still standing at the top can be used as it is.
      if (r->PlayPosition != 0) ClearProgress(r);
    }
    r->PlayType = (uint32_t)playType;
    r->StopAtEnd = 0;
    PrepareLocked(r, handle, 0);
    if (r->BufferOwner < 0) {
      ApplyNextPlaySettings(r, &r->Buffer[0]);
    } else {
      // A borrower keeps the shared buffer's settings; its next-play values are used up.
      FillBytes(r->NextVolumeSet, 0, sizeof r->NextVolumeSet);
      r->NextPanSet = r->NextFrequencySet = r->NextPosition3DSet = r->NextRadius3DSet = r->NextVelocity3DSet = 0;
    }
    SOUNDBUFFER* b = PlaybackBuffer(r);
    if (!b || SoundBuffer_Play(b, 1) != 0) return -1;
  }
  JoinTrackingLists(r, handle);
  // Waits after the type lock is released, because the tick needs that lock to refill the ring and
  // to notice the end.
  if (playType == kSoundPlayWait && !SoundIsEndRequested()) {
    while (QuerySoundPlaying(handle) == 1) {
      SleepEngineThread(1);
      if (SoundPumpMessages() != 0) break;
    }
  }
  return 0;
}

int RefillStreamSound(int handle, int onLoadingThread) {
  SoundHandleRecord* r = StreamRecord(handle, onLoadingThread);
  if (!r) return -1;
  HandleTypeLock lock(kSoundHandleType);
  return RefillLocked(r, handle);
}

// Refills the prepared streams. The type lock is taken before the list lock, the same order as in
// AddSreamSound; turning it round could deadlock.
int ProcessStreamSoundsTick() {
  if (!g_Sound.initialized || !IsSoundOutputReady()) return -1;
  HandleTypeLock lock(kSoundHandleType);
  RZ_ENTER_LOCK(&g_SoundLists.lockStream);
  // A node without a next is the list's closing node and carries no sound.
  for (HandleNode* node = g_SoundLists.streamHead.next; node && node->next; node = node->next) {
    auto* r = static_cast<SoundHandleRecord*>(node->data);
    if (r->Prepared) RefillLocked(r, node->handle);
  }
  LeaveTaggedCriticalSection(&g_SoundLists.lockStream);
  // Tone buffers that play are kept filled about an eighth of a second ahead.
  for (int i = 0; i < kBeepBufferCount; ++i) {
    SOUNDBUFFER* beep = GetBeepBuffer(i);
    if (!beep->Valid || SoundBuffer_IsPlaying(beep) != 1) continue;
    RefillBeepBufferIfDue(i);
  }
  return 0;
}

// The position is in bytes, brought up to date with the buffer first.
int64_t GetStreamSoundCurrentPosition(int handle) {
  SoundHandleRecord* r = StreamRecord(handle, 0);
  if (!r) return -1;
  HandleTypeLock lock(kSoundHandleType);
  UpdateState(r, -1);
  return r->PlayPosition;
}

int64_t GetStreamSoundCurrentTimeMs(int handle) {
  SoundHandleRecord* r = StreamRecord(handle, 0);
  if (!r) return -1;
  const int64_t position = GetStreamSoundCurrentPosition(handle);
  const int64_t ms = SamplesToMilliseconds(r->Format.samplesPerSec, position / Block(r));
  const int64_t total = GetSoundTotalTimeMs(handle);
  // PlayPosition runs on through counted repeats, so the time is held at the total length when
  // that is known.
  return total >= 0 && ms > total ? total : ms;
}

// Stops the stream, moves it and starts it again if it was playing, even when the position was
// refused. Only streams with a single part can seek, since an offset does not say which part it
// means.
int SeekStreamSoundPosition(int64_t bytes, int handle, int onLoadingThread) {
  SoundHandleRecord* r = StreamRecord(handle, onLoadingThread);
  if (!r) return -1;
  const bool played = QuerySoundPlayingWithPause(handle) == 1;
  StopStreamSoundRecord(r, 0);
  int result = -1;
  {
    HandleTypeLock lock(kSoundHandleType);
    if (bytes >= 0 && bytes / Block(r) <= r->TotalFrames && r->PartCount == 1) {
      r->CurrentPart = 0;
      r->PartRepeat = 0;
      r->LoopedBack = 0;
      r->LastPartDone = 0;
      // Cut down to a whole frame: 4003 becomes 4000 with 4-byte frames. Playing and decoding
      // positions start out equal because the ring is filled again from here.
      r->PlayPosition = r->DecodePosition = bytes - bytes % Block(r);
      r->Prepared = 0;
      result = 0;
    }
  }
  if (played) StartStreamSound(handle, (int)r->PlayType, 0);
  return result;
}

int SetStreamSoundCurrentTimeMs(int64_t ms, int handle) {
  SoundHandleRecord* r = StreamRecord(handle, 0);
  if (!r) return -1;
  // 1500 ms at 44100 Hz are 66150 frames, or 264600 bytes with 4-byte frames.
  return SeekStreamSoundPosition(MillisecondsToSamples(r->Format.samplesPerSec, ms) * Block(r), handle, 0);
}

// Sets the frame that the first part returns to and makes its loop endless; -1 turns the loop off,
// so the part plays once.
int SetStreamLoopPoint(SoundHandleRecord* r, int handle, int64_t samples) {
  StreamPartState& part = r->Parts[0];
  if (samples == -1) {
    part.LoopPoint = 0;
    part.LoopCount = 0;
    return 0;
  }
  part.LoopPoint = samples;
  part.LoopCount = -1;
  SetSoundConvertTargetPosition(Convert(part), samples);
  (void)handle;
  return 0;
}

// Sets the frame at which the first part turns back; a negative value removes it and the part runs
// to its end.
int SetStreamLoopStart(SoundHandleRecord* r, int handle, int64_t samples) {
  StreamPartState& part = r->Parts[0];
  part.LoopStart = samples;
  if (samples >= 0 && r->DecodePosition > samples * Block(r)) {
    // Already decoded past it: decode the ring again from where playback stands.
    UpdateState(r, -1);
    const int64_t position = r->PlayPosition;
    SeekStreamSoundPosition(position, handle, 1);
  }
  return 0;
}

}  // namespace ReRaz
