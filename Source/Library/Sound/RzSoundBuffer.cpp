// Sound buffers and shared wave data: every SOUNDBUFFER operation goes to the
// voice owner's operations, the engine mixer's (SelfMixing) or those of the
// platform buffer table the output installed; gains, the engine's 3D
// computation and the three BEEP buffers live here too. Callers: the handle,
// stream and soft-sound modules on the main, loading and sound processing
// threads; the mixer reads what these write under the MixerLock.
#include <cmath>

#include "Core/RzBase.h"
#include "Core/RzLog.h"
#include "Core/RzMath.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundInternal.h"

namespace ReRaz {

// Gives each sound buffer one set of operations that works whether the engine mixes the voice or
// the output's platform table plays it. The SoundBuffer functions check Valid, update the fields
// both owners share, then call through g_Voices, which is chosen again when a table is installed
// or self mixing is switched. SoundBuffer_Initialize must succeed before the other operations do
// anything useful, and SoundBuffer_Terminate undoes it. Wave data is reference counted, so
// duplicates share one block of PCM. Volume, pan and 3D changes end in
// SoundBuffer_RefreshVolumePan, and the beep rings at the end are ordinary buffers driven through
// the same functions.
SoundGlobals g_Sound;
// CreateBeepBuffer reads this as one whole cycle in 65536 steps, so it must be filled before the
// beep buffers are made.
int16_t g_SineTable[65536];
int16_t g_Pcm8To16Table[256];

namespace {

// Only the pointer is kept, so an installed table must stay alive until another table or null
// replaces it.
const SoundPlatformBufferOps* g_PlatformOps = nullptr;

// An aligned address stays as it is; 0x1001 becomes 0x1010.
uintptr_t AlignUp16(uintptr_t value) { return (value + 15) & ~(uintptr_t)15; }

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool Differs(const float* a, const float* b, int count) {
  for (int i = 0; i < count; ++i) {
    if (std::fabs(a[i] - b[i]) >= 0.001f) return true;
  }
  return false;
}

// A level of the two 3D channel factors: 20 x log10(x) x 100, within -10000..0.
int32_t FactorToLevel(float x) {
  // Zero and negative factors have no logarithm, so they go straight to the silent end.
  if (x <= 0.0f) return -10000;
  // A factor of 0.5 gives 20 x -0.30103 x 100, cut to -602. The value is clamped while still 64
  // bits wide and narrowed afterwards.
  const int64_t level = (int64_t)(20.0 * Log10D((double)x) * 100.0);
  return level < -10000 ? -10000 : level > 0 ? 0 : (int32_t)level;
}

// ---- BEEP buffers ----
struct BeepState {
  SOUNDBUFFER buffer;
  // Owned by this entry: allocated in CreateBeepBuffer and freed in ReleaseAuxSoundBuffers.
  int16_t* tone;
  int32_t toneLength;
  // Next tone sample to write, carried from one fill to the next so that the wave has no jump
  // where two fills meet.
  int32_t tonePhase;
  // Ring frame where the next fill starts, kept in 0..22049.
  int32_t writeFrame;
  // Set only when PauseBeepBuffers itself stopped the buffer, so that resuming does not start a
  // beep that was silent before the pause.
  int32_t pausedByUs;
};
BeepState g_Beep[kBeepBufferCount];
constexpr uint32_t kBeepBytes = 44100;          // half a second of 44.1 kHz 16-bit mono
// Must stay kBeepBytes / 2, since writeFrame wraps at this count while the lock wraps at the
// buffer's byte size.
constexpr int32_t kBeepRingFrames = 22050;
// 5512 whole 16-bit frames, just under a quarter of the ring.
constexpr uint32_t kBeepFillBytes = 11024;
// One sine cycle per tone table: 441, 882 and 1764 Hz at 44.1 kHz.
constexpr int32_t kBeepToneLength[kBeepBufferCount] = {100, 50, 25};

// ---- Voice owners ----
// What a buffer operation does beyond the checks every owner shares: the
// engine mixer keeps the voice in the buffer's own fields and wave data, the
// platform passes it to the installed table. Outputs switch self mixing on and
// off while buffers exist, so the owner is chosen again at each switch.
struct VoiceOps {
  int (*create)(SOUNDBUFFER* b, uint32_t bytes, const SoundFormat* format, SOUNDBUFFER* source, int is3D);
  void (*release)(SOUNDBUFFER* b);
  int (*play)(SOUNDBUFFER* b, int loop);
  int (*stop)(SOUNDBUFFER* b, int stopEffectNow);
  int (*isPlaying)(SOUNDBUFFER* b);
  int (*hasPlayable)(const SOUNDBUFFER* b);
  // The mixer's version accepts null for either output.
  int (*getCurrentPosition)(SOUNDBUFFER* b, uint32_t* playBytes, uint32_t* writeBytes);
  int (*setCurrentPosition)(SOUNDBUFFER* b, uint32_t bytePosition);
  int (*setFrequency)(SOUNDBUFFER* b, uint32_t hz);
  int (*refreshVolumePan)(SOUNDBUFFER* b);
  int (*apply3D)(SOUNDBUFFER* b);
  // A range that runs past the buffer's end comes back as two parts, the second starting at the
  // buffer's beginning.
  int (*lock)(SOUNDBUFFER* b, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
              uint32_t* bytes2);
  int (*write)(SOUNDBUFFER* b, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
  void (*checkStopDelay)(SOUNDBUFFER* b);
};

int MixerCreate(SOUNDBUFFER* b, uint32_t bytes, const SoundFormat* format, SOUNDBUFFER* source, int) {
  // The mixer reads 8, 16, 24 and 32-bit integer PCM only.
  if (!IsMixableSoundFormat(source ? &source->Format : format)) return -1;
  // A duplicate takes a reference on its source's wave data and ignores bytes; a source that holds
  // no wave data makes the creation fail.
  b->Wave = source ? (source->Wave ? AddRefWaveData(source->Wave) : nullptr) : AllocWaveData(bytes, 0);
  return b->Wave ? 0 : -1;
}

void MixerRelease(SOUNDBUFFER*) {}

// The loop argument is not needed here because SoundBuffer_Play has already stored it in Loop.
// Playing a buffer that is already in the mix list neither links it twice nor moves its clock
// start.
int MixerPlay(SOUNDBUFFER* b, int) {
  if (!b->Wave) return -1;
  RZ_ENTER_LOCK(&g_MixerLock);
  if (!b->InMixList) {
    b->InMixList = 1;
    LinkDataNodeAfter(&g_PlayingListHead, &b->mixNode, b);
    // The frames mixed so far, converted to the buffer's own rate, less the frame it starts from.
    // With 96000 frames mixed at 48000 Hz, a 44100 Hz buffer starting at frame 200 gets 88200 -
    // 200 = 88000, so a clock reading of 88200 later maps back to frame 200.
    const double start = (double)b->Format.samplesPerSec * (double)g_SoundMixer.FramesMixed /
                         (double)(g_Sound.outputFormat.rate ? g_Sound.outputFormat.rate : 1);
    b->ClockStart = (uint64_t)(int64_t)(start - (double)b->CompPos);
    b->ClockValid = 1;
  }
  b->Playing = 1;
  LeaveTaggedCriticalSection(&g_MixerLock);
  return 0;
}

// Pos and CompPos are left alone, so a later play goes on from the same frame. The InMixList test
// keeps a second stop from unlinking the node again.
int MixerStop(SOUNDBUFFER* b, int) {
  RZ_ENTER_LOCK(&g_MixerLock);
  if (b->InMixList) {
    b->InMixList = 0;
    UnlinkDataNode(&b->mixNode);
  }
  b->Playing = 0;
  LeaveTaggedCriticalSection(&g_MixerLock);
  return 0;
}

int MixerIsPlaying(SOUNDBUFFER* b) { return b->Playing ? 1 : 0; }

int MixerHasPlayable(const SOUNDBUFFER* b) { return b->Wave ? 1 : 0; }

// The write position is the mixer's own frame. The play position is taken from the device clock
// where possible, because the mixer runs ahead of what is heard, and otherwise falls back to the
// same mixer frame.
int MixerGetCurrentPosition(SOUNDBUFFER* b, uint32_t* playBytes, uint32_t* writeBytes) {
  const uint32_t block = b->Format.blockAlign;
  if (writeBytes) *writeBytes = b->Pos * block;
  if (!playBytes) return 0;
  const uint32_t rate = b->Format.samplesPerSec;
  uint64_t frequency = 0, position = 0;
  // The clock mapping holds only for a voice running at its format's rate since its clock start
  // was taken, so a stopped, repositioned or frequency-changed buffer reports Pos instead. The
  // device is asked last, and a frequency of 0 is refused because it is the divisor below.
  if (!b->Playing || !b->ClockValid || b->FrequencySet || (b->Frequency >= 1 && (uint32_t)b->Frequency != rate) ||
      GetWasapiClockPosition(&frequency, &position) != 0 || frequency == 0) {
    *playBytes = b->Pos * block;
    return 0;
  }
  // Computes position x rate / frequency, low word first, through 128 bits because the product can
  // exceed 64. A position of 20000000 at a frequency of 10000000 is two seconds, or frame 88200 at
  // 44100 Hz.
  const uint32_t a[2] = {rate, 0}, p[2] = {(uint32_t)position, (uint32_t)(position >> 32)};
  uint32_t product[4], quotient[2];
  Mul64To128(a, p, product);
  const uint32_t divisor[2] = {(uint32_t)frequency, (uint32_t)(frequency >> 32)};
  Div128By64(product, divisor, quotient);
  const uint64_t n = quotient[0] | ((uint64_t)quotient[1] << 32);
  uint64_t frame;
  // The device has not yet reached the point where this voice was started, so it is still at its
  // first frame.
  if (n < b->ClockStart) {
    frame = 0;
  } else {
    const uint64_t d = n - b->ClockStart;
    const uint64_t count = b->SampleNum > 0 ? (uint64_t)b->SampleNum : 0;
    // With 1000 frames and d = 2500, a looping buffer is at frame 500 and a one-shot one is held
    // at its end, 1000. The count test also keeps the remainder from dividing by zero.
    if (d < count) frame = d;
    else if (b->Loop && count) frame = d % count;
    else frame = count;
  }
  *playBytes = (uint32_t)(frame * block);
  return 0;
}

int MixerSetCurrentPosition(SOUNDBUFFER* b, uint32_t bytePosition) {
  // A position inside a frame rounds down to that frame; SoundBuffer_Initialize has refused a
  // blockAlign of 0.
  const uint32_t frame = bytePosition / b->Format.blockAlign;
  RZ_ENTER_LOCK(&g_MixerLock);
  b->Pos = b->CompPos = frame;
  b->CompPosF = (double)b->CompPos;
  // ClockStart was computed from the old CompPos, so the clock cannot be used until a play links
  // the buffer into the mix list again.
  b->ClockValid = 0;
  // All three positions now agree on a whole frame, so a buffer at its own rate needs no
  // conversion; one with a different frequency set goes on converting.
  if (!(b->Frequency >= 0 && (uint32_t)b->Frequency != b->Format.samplesPerSec)) b->Converting = 0;
  LeaveTaggedCriticalSection(&g_MixerLock);
  return 0;
}

// The mixer reads the fields the shared part of the setter wrote.
int MixerSetFrequency(SOUNDBUFFER*, uint32_t) { return 0; }

// A plain buffer uses channel 0's volume for the whole sound. A 3D buffer first folds both channel
// volumes, distance and direction into one pan and level.
int MixerRefreshVolumePan(SOUNDBUFFER* b) {
  if (!b->Is3D) {
    b->VolumeGain = SoundLevelToGain(b->Volume[0]);
    b->PanGain = SoundPanToGain(b->Pan);
    return 0;
  }
  int32_t pan, level;
  SoundCompute3DPanVolume(b, &pan, &level);
  b->VolumeGain = SoundLevelToGain(level);
  b->PanGain = SoundPanToGain(pan);
  return 0;
}

int MixerLock(SOUNDBUFFER* b, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
              uint32_t* bytes2) {
  if (!b->Wave) return -1;
  const uint32_t size = b->Wave->Bytes;
  // A range may start at the very end, which leaves the first part empty, but it may not be longer
  // than the buffer, or the wrapped part would run over the first.
  if (offset > size || bytes > size) return -1;
  // In a 44100-byte buffer, offset 40000 with 11024 bytes gives 4100 bytes up to the end and 6924
  // from the start.
  const uint32_t first = size - offset < bytes ? size - offset : bytes;
  *part1 = b->Wave->Buffer + offset;
  *bytes1 = first;
  *part2 = bytes > first ? b->Wave->Buffer : nullptr;
  *bytes2 = bytes - first;
  return 0;
}

// The data is the mixer's own: nothing to hand on.
int MixerWrite(SOUNDBUFFER*, void*, uint32_t, void*, uint32_t) { return 0; }

// Only a platform voice has a delayed reverb switch-off.
void MixerCheckStopDelay(SOUNDBUFFER*) {}

// The entries are matched to VoiceOps by position, so both tables must change together with the
// struct's field order.
constexpr VoiceOps kMixerVoices = {
    MixerCreate, MixerRelease, MixerPlay, MixerStop, MixerIsPlaying, MixerHasPlayable,
    MixerGetCurrentPosition, MixerSetCurrentPosition, MixerSetFrequency, MixerRefreshVolumePan,
    SoundBuffer_Compute3D, MixerLock, MixerWrite, MixerCheckStopDelay};

// The platform table answers 0, -1 or its own codes; callers see 0 or -1.
int Normalized(int result) { return result < 0 ? -1 : 0; }

int PlatformCreate(SOUNDBUFFER* b, uint32_t bytes, const SoundFormat* format, SOUNDBUFFER* source, int is3D) {
  if (g_PlatformOps->Create(b, bytes, format, source, is3D) == 0) return 0;
  // The table may have attached wave data before it failed. SoundBuffer_Initialize cleared Wave
  // beforehand, so this never touches an old pointer.
  ReleaseWaveData(&b->Wave);
  return -1;
}

void PlatformRelease(SOUNDBUFFER* b) { g_PlatformOps->Release(b); }
int PlatformPlay(SOUNDBUFFER* b, int loop) { return Normalized(g_PlatformOps->Play(b, loop)); }
int PlatformStop(SOUNDBUFFER* b, int stopEffectNow) { return Normalized(g_PlatformOps->Stop(b, stopEffectNow)); }
// Passed on unchanged, unlike its neighbours, since Normalized would turn a playing answer of 1
// into 0.
int PlatformIsPlaying(SOUNDBUFFER* b) { return g_PlatformOps->IsPlaying(b); }
int PlatformHasPlayable(const SOUNDBUFFER* b) { return g_PlatformOps->HasBuffer(b) == 1 ? 1 : 0; }

int PlatformGetCurrentPosition(SOUNDBUFFER* b, uint32_t* playBytes, uint32_t* writeBytes) {
  const int result = g_PlatformOps->GetCurrentPosition(b, playBytes, writeBytes);
  // Tested before Normalized, which would lose the special code. A table that does not handle the
  // query gets the mixer's calculation from the buffer's own fields.
  if (result != kPlatformNotHandled) return Normalized(result);
  return MixerGetCurrentPosition(b, playBytes, writeBytes);
}

int PlatformSetCurrentPosition(SOUNDBUFFER* b, uint32_t bytePosition) {
  return Normalized(g_PlatformOps->SetCurrentPosition(b, bytePosition));
}

int PlatformSetFrequency(SOUNDBUFFER* b, uint32_t hz) { return Normalized(g_PlatformOps->SetFrequency(b, hz)); }
int PlatformRefreshVolumePan(SOUNDBUFFER* b) { return Normalized(g_PlatformOps->ApplyVolumePan(b)); }
// Not normalized: SoundBuffer_Apply3D clears Changed3D only on an exact 0, so any other code
// leaves the change pending.
int PlatformApply3D(SOUNDBUFFER* b) { return g_PlatformOps->Apply3D(b); }

int PlatformLock(SOUNDBUFFER* b, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                 uint32_t* bytes2) {
  const int result = g_PlatformOps->Lock(b, offset, bytes, part1, bytes1, part2, bytes2);
  // When the table declines, the caller gets the buffer's own wave data, which fails if there is
  // none.
  if (result != kPlatformNotHandled) return Normalized(result);
  return MixerLock(b, offset, bytes, part1, bytes1, part2, bytes2);
}

int PlatformWrite(SOUNDBUFFER* b, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
  return Normalized(g_PlatformOps->Write(b, part1, bytes1, part2, bytes2));
}

void PlatformCheckStopDelay(SOUNDBUFFER* b) { g_PlatformOps->CheckStopDelay(b); }

constexpr VoiceOps kPlatformVoices = {
    PlatformCreate, PlatformRelease, PlatformPlay, PlatformStop, PlatformIsPlaying, PlatformHasPlayable,
    PlatformGetCurrentPosition, PlatformSetCurrentPosition, PlatformSetFrequency, PlatformRefreshVolumePan,
    PlatformApply3D, PlatformLock, PlatformWrite, PlatformCheckStopDelay};

// Starts on the mixer's table, so the pointer can be called through before any output has been
// installed.
const VoiceOps* g_Voices = &kMixerVoices;

// The platform owns the voices while it has a table and the mixer is off.
void ChooseVoiceOwner() { g_Voices = !g_Sound.SelfMixing && g_PlatformOps ? &kPlatformVoices : &kMixerVoices; }

}  // namespace

// ---- Wave data ----

WaveData* AllocWaveData(uint32_t bytes, int withDup) {
  // Header, data at the next 16-byte boundary, then the doubled copy likewise.
  size_t size = (size_t)bytes + 40;
  // The second area is twice the data's size, plus room to align it.
  if (withDup) size += (size_t)bytes * 2 + 32;
  uint8_t* block = static_cast<uint8_t*>(RZ_ALLOC(size));
  if (!block) return nullptr;
  // The header sits at the start of the same allocation as the data, so freeing the header frees
  // everything.
  WaveData* wave = reinterpret_cast<WaveData*>(block);
  wave->Buffer = reinterpret_cast<uint8_t*>(AlignUp16((uintptr_t)(block + sizeof(WaveData))));
  wave->BufferSampleDup =
      withDup ? reinterpret_cast<uint8_t*>(AlignUp16((uintptr_t)(wave->Buffer + bytes))) : nullptr;
  wave->Bytes = bytes;
  // This first reference belongs to the caller.
  wave->RefCount = 1;
  return wave;
}

// The block must not be null; MixerCreate tests for that before calling.
WaveData* AddRefWaveData(WaveData* block) {
  ++block->RefCount;
  return block;
}

// Takes the address of the owner's pointer so it can clear it, which makes a second release
// through the same pointer do nothing.
void ReleaseWaveData(WaveData** block) {
  if (!*block) return;
  if (--(*block)->RefCount == 0) RZ_FREE(*block);
  *block = nullptr;
}

// ---- Platform table ----

int InstallSoundPlatformBufferOps(const SoundPlatformBufferOps* ops, const char16_t* outputName) {
  // Every operation is checked before anything is stored, so an incomplete table is refused and
  // the previous one stays in use. Null skips the checks and uninstalls the table; outputName is
  // used only in the log message.
  if (ops) {
#define RZ_SOUND_OP_CHECK(name, args)                                                              \
  if (!ops->name) {                                                                                \
    AddLogFormatUtf16(u"%s のサウンドバッファ操作 %s がありません", outputName, u"" #name);         \
    return -1;                                                                                     \
  }
    RZ_SOUND_PLATFORM_BUFFER_OPS(RZ_SOUND_OP_CHECK)
#undef RZ_SOUND_OP_CHECK
  }
  g_PlatformOps = ops;
  ChooseVoiceOwner();
  return 0;
}

const SoundPlatformBufferOps* GetSoundPlatformBufferOps() { return g_PlatformOps; }

void SetSoundSelfMixing(bool on) {
  g_Sound.SelfMixing = on ? 1 : 0;
  ChooseVoiceOwner();
}

// ---- Gains ----

float SoundLevelToGain(int32_t level) {
  // The lowest level is true silence, where the formula would still give 0.00001.
  if (level <= -10000) return 0.0f;
  // Levels are hundredths of a decibel, hence 20 x 100: -602 gives about 0.5, and 0 gives 1.
  return PowF(10.0f, (float)level / 2000.0f);
}

float SoundPanToGain(int32_t pan) {
  if (pan <= -10000) return -1.0f;
  if (pan >= 10000) return 1.0f;
  if (pan == 0) return 0.0f;
  // The size is what the quieter side loses and the sign tells which side. A pan of 602 leaves
  // that side about 0.5, so the result is 0.5; -602 gives -0.5.
  const float magnitude = 1.0f - PowF(10.0f, (float)-(pan < 0 ? -pan : pan) / 2000.0f);
  return pan < 0 ? -magnitude : magnitude;
}

// Works out a separate level for channels 0 and 1, applies the buffer's own pan to them, then
// turns the pair back into one level, that of the louder channel, and a pan that lowers the other.
void SoundCompute3DPanVolume(const SOUNDBUFFER* b, int32_t* pan, int32_t* level) {
  float a = SoundLevelToGain(b->Volume[0]);
  float c = SoundLevelToGain(b->Volume[1]);
  if (b->Pan3D < 0.0f) a *= 1.0f + b->Pan3D;
  if (b->Pan3D > 0.0f) c *= 1.0f - b->Pan3D;
  a *= b->Volume3D;
  c *= b->Volume3D;
  const int64_t L = FactorToLevel(a);
  const int64_t R = FactorToLevel(c);
  const int64_t p = b->Pan;
  // Levels are moved to 0..10000 so that the pan can scale them: a level of -2000 with a pan of
  // 5000 gives 8000 x 5000 / 10000 = 4000.
  const int32_t l = (int32_t)((L + 10000) * (10000 - (p > 0 ? p : 0)) / 10000);
  const int32_t r = (int32_t)((R + 10000) * (10000 + (p < 0 ? p : 0)) / 10000);
  // With l = 8000 and r = 4000 the pan is -10000 + 5000 = -5000 and the level -2000. The strict
  // comparisons mean the divisor is above 0, and two silent channels end in the last branch.
  if (l > r) {
    *pan = -10000 - (int32_t)((-10000.0f / (float)l) * (float)r);
    *level = l - 10000;
  } else if (l < r) {
    *pan = 10000 - (int32_t)((10000.0f / (float)r) * (float)l);
    *level = r - 10000;
  } else {
    *pan = 0;
    *level = l - 10000;
  }
}

int SoundBuffer_RefreshVolumePan(SOUNDBUFFER* b) {
  if (!b->Valid) return -1;
  return g_Voices->refreshVolumePan(b);
}

// Derives Volume3D from distance and listener cone and Pan3D from the side direction, then lets
// the current voice owner turn them into gains.
int SoundBuffer_Compute3D(SOUNDBUFFER* b) {
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = b->position3D[i] - g_Sound.listenerPosition[i];
  const Vec3F v{d[0], d[1], d[2]};
  float D = VectorLengthF(&v);
  // Keeps the divisions by D defined when the sound sits exactly on the listener.
  if (D < 1e-13f) D = 1e-13f;
  // Falls off in a straight line: at distance 25 with radius 100 the gain is 0.75. A radius of 0
  // takes the first branch, since D is above 0, and is never divided by.
  const float g = D > b->Radius3D ? 0.0f : 1.0f - D / b->Radius3D;
  const float u[3] = {d[0] / D, d[1] / D, d[2] / D};
  // Doubled because the cone angles are compared as full openings: a sound 45 degrees off the
  // front counts as 90.
  const float c = 2.0f * AcosF(Dot3(g_Sound.listenerFront, u));
  const float a0 = g_Sound.listenerConeAngle[0], a1 = g_Sound.listenerConeAngle[1];
  const float g0 = g_Sound.listenerConeGain[0], g1 = g_Sound.listenerConeGain[1];
  float cone;
  // Between the two angles the gain is interpolated: angles 1 and 3 with gains 1 and 0 give 0.5 at
  // c = 2.
  if (c < a0) cone = g0;
  else if (c > a1) cone = g1;
  else cone = g0 + (g1 - g0) * (c - a0) / (a1 - a0);
  b->Volume3D = cone * g;
  float s = Dot3(g_Sound.listenerSide, u);
  // Held to 0.8 so that a sound directly to one side still leaves a fifth of the gain in the far
  // channel.
  b->Pan3D = s < -0.8f ? -0.8f : s > 0.8f ? 0.8f : s;
  return SoundBuffer_RefreshVolumePan(b);
}

// ---- Buffer operations ----

int SoundBuffer_Initialize(SOUNDBUFFER* b, uint32_t bytes, const SoundFormat* format, SOUNDBUFFER* source,
                           uint32_t ownerFlag1, uint32_t ownerFlag2, int is3D) {
  // Valid must be 0 on entry, so fresh memory has to be zeroed first and a live buffer terminated.
  if (b->Valid) return -1;
  if (source && !source->Valid) return -1;
  // With a source, its format is used and the format argument is not read here.
  const SoundFormat& f = source ? source->Format : *format;
  // Positions and lengths are divided by blockAlign throughout.
  if (f.blockAlign == 0) return -1;
  b->ownerFlag1 = ownerFlag1;
  b->ownerFlag2 = ownerFlag2;
  b->Is3D = is3D ? 1 : 0;
  b->Wave = nullptr;
  b->stopDelayState = 0;
  b->stopDelayTime = 0;
  // Runs before the playback fields are set, so an owner's create cannot rely on this buffer's
  // Format or SampleNum. On failure Valid stays 0.
  if (g_Voices->create(b, bytes, format, source, is3D) != 0) return -1;
  b->Playing = 0;
  b->Pos = 0;
  b->CompPos = 0;
  b->CompPosF = 0.0;
  b->Converting = 0;
  b->Loop = 0;
  b->PanGain = 0.0f;
  b->ClockValid = 0;
  b->ClockStart = 0;
  b->FrequencySet = 0;
  b->VolumeGain = 1.0f;
  b->InMixList = 0;
  if (source) {
    b->Pan = source->Pan;
    CopyBytes(b->Volume, source->Volume, sizeof b->Volume);
    b->Frequency = source->Frequency;
    b->SampleNum = source->SampleNum;
    b->Format = source->Format;
  } else {
    b->Pan = 0;
    FillBytes(b->Volume, 0, sizeof b->Volume);
    // -1 stands for the format's own rate.
    b->Frequency = -1;
    // An incomplete frame at the end is not counted.
    b->SampleNum = (int32_t)(bytes / format->blockAlign);
    b->Format = *format;
  }
  if (b->Is3D) {
    b->Changed3D = 1;
    if (source) {
      CopyBytes(b->position3D, source->position3D, sizeof b->position3D);
      CopyBytes(b->front3D, source->front3D, sizeof b->front3D);
      CopyBytes(b->top3D, source->top3D, sizeof b->top3D);
      CopyBytes(b->velocity3D, source->velocity3D, sizeof b->velocity3D);
      CopyBytes(b->cone3D, source->cone3D, sizeof b->cone3D);
      b->Radius3D = source->Radius3D;
      b->innerRadius3D = source->innerRadius3D;
    } else {
      FillBytes(b->position3D, 0, sizeof b->position3D);
      FillBytes(b->velocity3D, 0, sizeof b->velocity3D);
      b->front3D[0] = 0.0f, b->front3D[1] = 0.0f, b->front3D[2] = 1.0f;
      b->top3D[0] = 0.0f, b->top3D[1] = 1.0f, b->top3D[2] = 0.0f;
    }
  }
  // Set before the refresh below, which refuses a buffer that is not valid.
  b->Valid = 1;
  // A duplicate plays at its source's levels from the start.
  if (source) SoundBuffer_RefreshVolumePan(b);
  return 0;
}

int SoundBuffer_Terminate(SOUNDBUFFER* b) {
  if (!b->Valid) return -1;
  // The voice must leave the mix list before its wave data is released, and stopping needs Valid,
  // which is why that is cleared last.
  if (b->Playing || b->InMixList) SoundBuffer_Stop(b, 1);
  g_Voices->release(b);
  ReleaseWaveData(&b->Wave);
  b->Valid = 0;
  return 0;
}

int SoundBuffer_Play(SOUNDBUFFER* b, int loop) {
  if (!b->Valid) return -1;
  // Stored before the call because the mixer's play ignores its argument and relies on this field.
  b->Loop = loop ? 1 : 0;
  return g_Voices->play(b, loop);
}

int SoundBuffer_Stop(SOUNDBUFFER* b, int stopEffectNow) {
  if (!b->Valid) return -1;
  return g_Voices->stop(b, stopEffectNow);
}

// An invalid buffer gives -1, which is true as a condition, so callers compare with 1.
int SoundBuffer_IsPlaying(SOUNDBUFFER* b) {
  if (!b->Valid) return -1;
  return g_Voices->isPlaying(b);
}

int SoundBuffer_HasPlayable(const SOUNDBUFFER* b) {
  if (!b->Valid) return 0;
  return g_Voices->hasPlayable(b);
}

int SoundBuffer_GetCurrentPosition(SOUNDBUFFER* b, uint32_t* playBytes, uint32_t* writeBytes) {
  if (!b->Valid) return -1;
  return g_Voices->getCurrentPosition(b, playBytes, writeBytes);
}

int SoundBuffer_SetCurrentPosition(SOUNDBUFFER* b, uint32_t bytePosition) {
  if (!b->Valid) return -1;
  const uint32_t frame = bytePosition / b->Format.blockAlign;
  // The end itself is refused: with 22050 two-byte frames, byte 44099 is frame 22049 and passes,
  // while 44100 fails.
  if ((int64_t)frame >= (int64_t)b->SampleNum) return -1;
  return g_Voices->setCurrentPosition(b, bytePosition);
}

int SoundBuffer_SetFrequency(SOUNDBUFFER* b, uint32_t hz) {
  if (!b->Valid) return -1;
  b->Frequency = hz == 0 ? -1 : (int32_t)hz;
  if (b->Frequency >= 1 && (uint32_t)b->Frequency != b->Format.samplesPerSec) {
    b->CompPosF = (double)b->CompPos;
    b->Converting = 1;
  } else if (std::fabs(b->CompPosF - (double)b->CompPos) < 0.0001) {
    b->Converting = 0;
  }
  // Set even when the rate is unchanged; from then on the mixer's play position comes from Pos,
  // not the device clock.
  b->FrequencySet = 1;
  return g_Voices->setFrequency(b, hz);
}

int SoundBuffer_SetPan(SOUNDBUFFER* b, int32_t pan) {
  if (!b->Valid) return -1;
  b->Pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
  return SoundBuffer_RefreshVolumePan(b);
}

int SoundBuffer_SetChannelVolume(SOUNDBUFFER* b, int channel, int32_t volume) {
  if (!b->Valid || channel < 0 || channel > 7) return -1;
  // Stored without clamping; SoundLevelToGain treats anything at or below -10000 as silence.
  b->Volume[channel] = volume;
  return SoundBuffer_RefreshVolumePan(b);
}

namespace {
// A 3D value change: ignored below 0.001 per component; computed now only
// while the buffer plays (a stopped one computes at its next start).
int Set3DValue(SOUNDBUFFER* b, float* field, const float* value, int count) {
  if (!b->Is3D) return -1;
  // Compared with the stored value, not the last one passed in, so a run of tiny steps takes
  // effect once it adds up to 0.001.
  if (!Differs(field, value, count)) return 0;
  CopyBytes(field, value, sizeof(float) * (size_t)count);
  b->Changed3D = 1;
  if (b->Valid && SoundBuffer_IsPlaying(b) != 1) return 0;
  return SoundBuffer_Apply3D(b);
}
}  // namespace

int SoundBuffer_Apply3D(SOUNDBUFFER* b) {
  const int result = g_Voices->apply3D(b);
  // A failed computation leaves the mark set, so the change is not lost.
  if (result == 0) b->Changed3D = 0;
  return result;
}

void SoundBuffer_CheckStopDelay(SOUNDBUFFER* b) { g_Voices->checkStopDelay(b); }

int SoundBuffer_Set3DPosition(SOUNDBUFFER* b, const float xyz[3]) { return Set3DValue(b, b->position3D, xyz, 3); }
int SoundBuffer_Set3DRadius(SOUNDBUFFER* b, float radius) { return Set3DValue(b, &b->Radius3D, &radius, 1); }
int SoundBuffer_Set3DVelocity(SOUNDBUFFER* b, const float xyz[3]) { return Set3DValue(b, b->velocity3D, xyz, 3); }

int SoundBuffer_Lock(SOUNDBUFFER* b, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                     uint32_t* bytes2) {
  if (!b->Valid) return -1;
  return g_Voices->lock(b, offset, bytes, part1, bytes1, part2, bytes2);
}

int SoundBuffer_Write(SOUNDBUFFER* b, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
  if (!b->Valid) return -1;
  return g_Voices->write(b, part1, bytes1, part2, bytes2);
}

// ---- BEEP buffers ----

SOUNDBUFFER* GetBeepBuffer(int index) {
  return index >= 0 && index < kBeepBufferCount ? &g_Beep[index].buffer : nullptr;
}

int FillBeepBuffer(int index) {
  BeepState& beep = g_Beep[index];
  if (!beep.buffer.Valid || !beep.tone) return -1;
  void *part1, *part2;
  uint32_t bytes1, bytes2;
  // From frame 22048 the lock gives 4 bytes at the ring's end and 11020 at its start.
  if (SoundBuffer_Lock(&beep.buffer, (uint32_t)beep.writeFrame * 2, kBeepFillBytes, &part1, &bytes1, &part2,
                       &bytes2) != 0) {
    AddLogUtf16(u"BEEP音用のサウンドバッファのロックに失敗しました\n");
    return -1;
  }
  void* parts[2] = {part1, part2};
  const uint32_t sizes[2] = {bytes1, bytes2};
  // The tone phase runs on from the first part into the second; an empty second part has size 0,
  // so its pointer is not used.
  for (int p = 0; p < 2; ++p) {
    int16_t* out = static_cast<int16_t*>(parts[p]);
    for (uint32_t i = 0; i < sizes[p] / 2; ++i) {
      out[i] = beep.tone[beep.tonePhase];
      if (++beep.tonePhase == beep.toneLength) beep.tonePhase = 0;
    }
  }
  SoundBuffer_Write(&beep.buffer, part1, bytes1, part2, bytes2);
  // Frame 22048 plus 5512 wraps to 5510.
  beep.writeFrame = (beep.writeFrame + (int32_t)(kBeepFillBytes / 2)) % kBeepRingFrames;
  return 0;
}

// Each call adds at most one fill, 125 ms of sound at 44.1 kHz, so calls must come more often than
// that while the beep plays.
int RefillBeepBufferIfDue(int index) {
  BeepState& beep = g_Beep[index];
  uint32_t play = 0;
  if (!beep.buffer.Valid || SoundBuffer_GetCurrentPosition(&beep.buffer, &play, nullptr) != 0) return -1;
  // A quarter of the 22050-frame ring ahead (5512 frames) is the low mark.
  const int32_t ahead = (beep.writeFrame - (int32_t)(play / 2) + kBeepRingFrames) % kBeepRingFrames;
  // With writing at frame 2000 and playing at 20000, 4050 frames are left, so a fill is due.
  return ahead <= 5512 ? FillBeepBuffer(index) : 0;
}

int CreateBeepBuffer() {
  const SoundFormat format = MakePcmFormat(1, 44100, 16);
  for (int i = 0; i < kBeepBufferCount; ++i) {
    BeepState& beep = g_Beep[i];
    // Clears Valid, as SoundBuffer_Initialize requires, but also forgets any tone pointer, so
    // existing beep buffers must be released first.
    FillBytes(&beep, 0, sizeof beep);
    beep.toneLength = kBeepToneLength[i];
    beep.tone = static_cast<int16_t*>(RZ_ALLOC(sizeof(int16_t) * (size_t)beep.toneLength));
    if (!beep.tone || SoundBuffer_Initialize(&beep.buffer, kBeepBytes, &format, nullptr, 1, 1, 0) != 0) {
      AddLogUtf16(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
      // All the beep buffers exist or none do: a failure also releases those already made.
      ReleaseAuxSoundBuffers();
      return -1;
    }
    for (int k = 0; k < beep.toneLength; ++k) {
      // Sample 25 of 100 reads entry 16384, a quarter of the cycle; halving keeps the beep at half
      // the table's amplitude.
      beep.tone[k] = (int16_t)(g_SineTable[(k * 65536 / beep.toneLength) & 0xFFFF] / 2);
    }
    FillBeepBuffer(i);
  }
  return 0;
}

int ReleaseAuxSoundBuffers() {
  for (BeepState& beep : g_Beep) {
    if (beep.buffer.Valid) SoundBuffer_Terminate(&beep.buffer);
    RZ_FREE(beep.tone);
    beep.tone = nullptr;
    // Cleared so that a later resume does not try to restart a beep from before the release.
    beep.pausedByUs = 0;
  }
  return 0;
}

void PauseBeepBuffers(int pause) {
  for (BeepState& beep : g_Beep) {
    // Also skips entries never created, since an invalid buffer answers 0.
    if (!SoundBuffer_HasPlayable(&beep.buffer)) continue;
    if (pause) {
      // A second pause finds the mark already set and leaves it, so one resume is enough.
      if (!beep.pausedByUs && SoundBuffer_IsPlaying(&beep.buffer) == 1) {
        SoundBuffer_Stop(&beep.buffer, 1);
        beep.pausedByUs = 1;
      }
    } else if (beep.pausedByUs) {
      // Restarted looping, because the buffer is a ring that is refilled while it plays.
      SoundBuffer_Play(&beep.buffer, 1);
      beep.pausedByUs = 0;
    }
  }
}

}  // namespace ReRaz
