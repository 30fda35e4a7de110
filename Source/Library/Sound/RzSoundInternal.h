// What the sound engine's modules share among themselves: the PCM format
// record, shared wave data and SOUNDBUFFER (RzSoundBuffer.cpp), the mixer's
// state (RzSoundMixer.cpp), the output seam that the Windows outputs fill
// (platform buffer operations, output format, clock), the handle records
// (RzSoundSystem.cpp) and the conversion record (RzSoundConvert.cpp).
// Records whose fields the engine's design fixes keep those names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Files/RzFileStream.h"
#include "Core/RzHandle.h"
#include "Sound/RzSound.h"
#include "Core/RzThread.h"

namespace ReRaz {

// ---- PCM format: the 18-byte layout of the Windows WAVEFORMATEX ----
#pragma pack(push, 1)
struct SoundFormat {
  uint16_t formatTag;       // 1 PCM, 3 IEEE float
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(SoundFormat) == 18, "WAVEFORMATEX layout");

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;

// Integer PCM of whole samples: block and byte rate follow from the rest.
inline SoundFormat MakePcmFormat(uint32_t channels, uint32_t rate, uint32_t bits) {
  SoundFormat f{};
  f.formatTag = kFormatPcm;
  f.channels = (uint16_t)channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = (uint16_t)bits;
  f.blockAlign = (uint16_t)(channels * bits / 8);
  f.avgBytesPerSec = f.blockAlign * rate;
  return f;
}

// ---- Shared wave data ----
struct WaveData {
  uint8_t* Buffer;           // 16-byte aligned PCM
  uint8_t* BufferSampleDup;  // null, or every sample doubled into two channels
  uint32_t Bytes;
  uint32_t RefCount;
};
WaveData* AllocWaveData(uint32_t bytes, int withDup);
WaveData* AddRefWaveData(WaveData* block);
void ReleaseWaveData(WaveData** block);

// ---- One playable voice ----
struct SOUNDBUFFER {
  uint32_t Valid;
  int32_t Pan;
  int32_t Volume[8];
  int32_t Frequency;        // -1: the format's own rate
  uint32_t FrequencySet;
  int32_t SampleNum;
  SoundFormat Format;
  uint32_t ownerFlag1, ownerFlag2;
  WaveData* Wave;
  uint32_t Playing;
  uint32_t Pos;
  uint32_t CompPos;
  double CompPosF;
  uint32_t Converting;
  uint32_t Loop;
  float PanGain;
  float VolumeGain;
  uint32_t stopDelayState;
  uint32_t stopDelayTime;
  uint32_t ClockValid;
  uint64_t ClockStart;
  uint32_t InMixList;
  DataNode mixNode;
  uint32_t Is3D;
  float position3D[3];
  float front3D[3];
  float top3D[3];
  float velocity3D[3];
  float cone3D[4];
  float Radius3D;
  float innerRadius3D;
  uint32_t Changed3D;
  float Volume3D;
  float Pan3D;
  // Platform part (DirectSound buffer, or the voices of later outputs).
  void* platformVoice;
  void* platformSubmix;
  void* platformEffect;
  void* platformCallback;
  void* platform3D;  // XAudio2: the 3D voice's emitter and reverb set
  uint32_t outputChannels;
};

// Buffer operations: 0 or -1 unless stated.
int SoundBuffer_Initialize(SOUNDBUFFER* buffer, uint32_t bytes, const SoundFormat* format,
                           SOUNDBUFFER* source, uint32_t ownerFlag1, uint32_t ownerFlag2, int is3D);
int SoundBuffer_Terminate(SOUNDBUFFER* buffer);
int SoundBuffer_Play(SOUNDBUFFER* buffer, int loop);
int SoundBuffer_Stop(SOUNDBUFFER* buffer, int stopEffectNow);
int SoundBuffer_GetCurrentPosition(SOUNDBUFFER* buffer, uint32_t* playBytes, uint32_t* writeBytes);
int SoundBuffer_SetCurrentPosition(SOUNDBUFFER* buffer, uint32_t bytePosition);
int SoundBuffer_SetFrequency(SOUNDBUFFER* buffer, uint32_t hz);
int SoundBuffer_SetPan(SOUNDBUFFER* buffer, int32_t pan);
int SoundBuffer_SetChannelVolume(SOUNDBUFFER* buffer, int channel, int32_t volume);
int SoundBuffer_RefreshVolumePan(SOUNDBUFFER* buffer);
int SoundBuffer_Set3DPosition(SOUNDBUFFER* buffer, const float xyz[3]);
int SoundBuffer_Set3DRadius(SOUNDBUFFER* buffer, float radius);
int SoundBuffer_Set3DVelocity(SOUNDBUFFER* buffer, const float xyz[3]);
int SoundBuffer_Write(SOUNDBUFFER* buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
// 1 playing, 0 not, -1 failure (the mixer's flag, or the platform state).
int SoundBuffer_IsPlaying(SOUNDBUFFER* buffer);
// 1 when the buffer has what the current output plays (wave data or platform voice).
int SoundBuffer_HasPlayable(const SOUNDBUFFER* buffer);
// The writable region of the buffer's data at offset (two parts at its end).
int SoundBuffer_Lock(SOUNDBUFFER* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                     void** part2, uint32_t* bytes2);
// The engine-mixer 3D computation from the listener state.
int SoundBuffer_Compute3D(SOUNDBUFFER* buffer);
// The voice owner's 3D update (the mixer's computation, or the platform's);
// clears Changed3D when it succeeds.
int SoundBuffer_Apply3D(SOUNDBUFFER* buffer);
// Moves a stopped platform voice's delayed reverb switch-off on; nothing for the mixer.
void SoundBuffer_CheckStopDelay(SOUNDBUFFER* buffer);

// Level in hundredths of a decibel to a factor; pan value to a pan factor.
float SoundLevelToGain(int32_t level);
float SoundPanToGain(int32_t pan);
// The (pan, level) pair a 3D buffer's two channel volumes, 3D factors and
// 2D pan give (shared by the engine mixer and the DirectSound output).
void SoundCompute3DPanVolume(const SOUNDBUFFER* buffer, int32_t* pan, int32_t* level);

// ---- Platform buffer operations of an output that owns its voices ----
// Each returns 0, -1, or kPlatformNotHandled (the caller uses the engine-side value).
// CheckStopDelay advances a stopped voice's delayed reverb switch-off
// (stopDelayState 1 -> 2 -> 0 after 3 s); -1 where the output has none.
constexpr int kPlatformNotHandled = 2;
#define RZ_SOUND_PLATFORM_BUFFER_OPS(X)                                                         \
  X(Create, (SOUNDBUFFER * buffer, uint32_t bytes, const SoundFormat* format, SOUNDBUFFER* source, \
             int is3D))                                                                        \
  X(HasBuffer, (const SOUNDBUFFER* buffer))                                                     \
  X(IsPlaying, (SOUNDBUFFER * buffer))                                                          \
  X(Play, (SOUNDBUFFER * buffer, int loop))                                                     \
  X(Stop, (SOUNDBUFFER * buffer, int stopEffectNow))                                            \
  X(GetCurrentPosition, (SOUNDBUFFER * buffer, uint32_t * play, uint32_t * write))              \
  X(SetCurrentPosition, (SOUNDBUFFER * buffer, uint32_t bytes))                                 \
  X(GetFrequency, (SOUNDBUFFER * buffer, uint32_t * hz))                                        \
  X(SetFrequency, (SOUNDBUFFER * buffer, uint32_t hz))                                          \
  X(ApplyVolumePan, (SOUNDBUFFER * buffer))                                                     \
  X(Lock, (SOUNDBUFFER * buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, \
           void** part2, uint32_t* bytes2))                                                    \
  X(Write, (SOUNDBUFFER * buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2))   \
  X(Release, (SOUNDBUFFER * buffer))                                                            \
  X(Apply3D, (SOUNDBUFFER * buffer))                                                            \
  X(CheckStopDelay, (SOUNDBUFFER * buffer))

struct SoundPlatformBufferOps {
#define RZ_SOUND_OP_MEMBER(name, args) int(*name) args;
  RZ_SOUND_PLATFORM_BUFFER_OPS(RZ_SOUND_OP_MEMBER)
#undef RZ_SOUND_OP_MEMBER
};
// Installs the table of an output that owns its voices (null: the engine
// mixer). Every operation is required: a table missing one is refused (-1)
// with a log line naming it.
int InstallSoundPlatformBufferOps(const SoundPlatformBufferOps* ops, const char16_t* outputName);
const SoundPlatformBufferOps* GetSoundPlatformBufferOps();
// The only writer of g_Sound.SelfMixing: buffer operations go to the engine
// mixer while it is on or no platform table is installed, else to the table.
void SetSoundSelfMixing(bool on);

// ---- Output ----
struct SoundOutputFormat {
  uint32_t channels;       // 1 mono; anything else is written as stereo into the first two slots
  uint32_t rate;
  uint32_t containerBits;
  uint32_t validBits;
  uint32_t blockAlign;
  uint32_t isFloat;
};

// Process-wide sound engine state shared by the modules.
struct SoundGlobals {
  uint32_t initialized;
  uint32_t outputRateSetting;   // 0: 44100
  uint32_t volumeCurve;         // 0: factor 50, else 10
  uint32_t SelfMixing;
  int32_t outputReady;
  SoundOutputFormat outputFormat;
  SoundLoadParams loadSettings;
  // 3D listener.
  float listenerPosition[3];
  float listenerFront[3];
  float listenerSide[3];
  float listenerConeAngle[2];
  float listenerConeGain[2];
};
extern SoundGlobals g_Sound;

extern int16_t g_SineTable[65536];
extern int16_t g_Pcm8To16Table[256];

// ---- Mixer ----
struct SoundMixerState {
  void* accumulator;         // stereo frames: two i32 or two f32
  int32_t capacity;
  uint32_t floatMode;
  uint64_t FramesMixed;
  uint32_t limiterActive;
  float limiterGain;
  int32_t limiterCounter;
  uint32_t limiterLength;
};
extern SoundMixerState g_SoundMixer;
extern TaggedCriticalSection g_MixerLock;
extern DataNode g_PlayingListHead, g_PlayingListTail;

// Lock and list of the mixer, zeroed state; the accumulator is freed by TerminateSoundMixer.
void InitializeSoundMixer();
void TerminateSoundMixer();
int SetupSelfMixBuffer(int floatMode, int32_t frames);
int MixSoundBuffers(void* left, void* right, int32_t stride, int32_t frames);
// Whether the mixer can read a format (8, 16, 24 or 32-bit integer PCM).
bool IsMixableSoundFormat(const SoundFormat* format);

// The output back end (Windows outputs, or the host stand-in).
int InitializeSoundOutput();
int TerminateSoundOutput();
int FinishSoundOutputInit();
int StopSoundProcessThread();
// -1 without an output clock.
int GetWasapiClockPosition(uint64_t* frequency, uint64_t* position);
// The output is DirectSound (its buffers report their own frequency).
int IsDirectSoundOutput();
// Window seam of the output side: waits while the window is inactive (unless
// an activation change is being handled); one message pump, -1 once the
// program is ending; the end request.
void SoundWaitWhileInactive();
int SoundPumpMessages();
int SoundIsEndRequested();
// The mixer's voice kernels by index, for tests and benchmarks; null past the end.
const char* GetMixerKernelName(int index);
// Builds SineTable and Pcm8To16Table (start-up does; tests of the mixer alone too).
void InitializeSoundTables();

#ifndef _WIN32
// The host build's device format (takes effect at the next output start).
void SetHostSoundOutputFormat(const SoundOutputFormat& format);
// Receives every device buffer the host output mixes (null: none).
void SetHostSoundSink(void (*sink)(const uint8_t* frames, size_t bytes));
#endif

// ---- BEEP buffers ----
constexpr int kBeepBufferCount = 3;
int CreateBeepBuffer();
int FillBeepBuffer(int index);
int ReleaseAuxSoundBuffers();
SOUNDBUFFER* GetBeepBuffer(int index);
// The stream tick's upkeep of a playing tone buffer: refilled once its write
// position is at most 5512 frames ahead of its play position.
int RefillBeepBufferIfDue(int index);
// Pause state of the BEEP buffers: stops those that play and remembers them;
// the resume restarts only those.
void PauseBeepBuffers(int pause);

// ---- Handle records ----
struct StreamPartState {
  int8_t LoopCount;
  uint32_t SourceKind;
  void* Image;
  uint64_t ImageBytes;
  const StreamFuncSet* streamFuncs;
  void* streamHandle;
  int64_t LoopPoint;
  int64_t LoopStart;
  void* convert;            // the part's SoundConvertRecord
};

struct SoundHandleRecord {
  HandleRecordHeader header;
  HandleNode Node3D;
  int32_t Is3D;
  uint32_t Playing3DLinked;
  HandleNode Playing3DNode;
  uint32_t PlayingLinked;
  HandleNode PlayingNode;
  uint32_t KeepOnDeleteAll;
  int32_t BufferCount;
  uint32_t Paused[10];
  uint32_t WasPlaying[10];
  SOUNDBUFFER Buffer[10];
  SoundFormat Format;
  uint32_t Type;            // 0 whole data, 1 stream
  // Stream state.
  uint32_t PlayType;
  int32_t BufferOwner;
  int32_t BorrowerCount;
  int32_t BufferUser;
  uint32_t DeletePending;
  uint32_t RingBytes;
  int32_t RingWrite;
  uint32_t RingSafe;
  StreamPartState Parts[3];
  uint8_t PartOpenedHere[3];
  int32_t PartCount;
  int32_t CurrentPart;
  int32_t PartRepeat;
  int64_t DecodePosition;
  int64_t TotalFrames;
  int64_t PlayPosition;
  uint32_t PrevRingPosition;
  int64_t JumpDataPosition;
  uint32_t FileStream;
  uint8_t Prepared;
  uint8_t EndReached;
  uint8_t LoopedBack;
  uint8_t LastPartDone;
  uint32_t StopAtEnd;
  uint32_t endMarker[2];
  uint32_t JumpRingPosition;
  HandleNode StreamNode;
  uint32_t streamLinked;
  // Whole data.
  uint32_t PcmBytes;
  void* Pcm;
  int32_t* PcmRefCount;
  int32_t CurrentBuffer;
  int32_t ChannelVolume[8];
  int32_t Pan;
  uint32_t Frequency;
  float Position3D[3];
  float Radius3D;
  float Velocity3D[3];
  uint8_t NextVolumeSet[8];
  uint8_t NextPanSet;
  uint8_t NextFrequencySet;
  uint8_t NextPosition3DSet;
  uint8_t NextRadius3DSet;
  uint8_t NextVelocity3DSet;
  int32_t NextVolume[8];
  int32_t NextPan;
  uint32_t NextFrequency;
  float NextPosition3D[3];
  float NextRadius3D;
  float NextVelocity3D[3];
};

struct MusicRecord {
  HandleRecordHeader header;
  uint32_t playing;
  uint32_t started;
  uint32_t volume;
  void* midiData;
  uint32_t midiDataSize;
  void* segment;
};

// Engine-wide MIDI state: the MCI sequencer's device, playing flag and loop
// request, the temporary MIDI file (deleted when MIDI output stops) and the
// play-file state (a handle the engine made to play a file directly).
struct MidiState {
  int32_t playFileHandle;  // -1: none
  int32_t playFileKind;    // 1: a Sound handle, else a Music handle
  uint32_t mciDeviceId;
  uint32_t mciPlaying;
  uint32_t mciLoopRequest;
  uint32_t tempFileSet;
  WChar tempFilePath[260];
};
extern MidiState g_Midi;
// Records a handle made to play a file directly (kind 1: Sound, else Music);
// StopFileSoundHandle stops and frees it.
int SetPlayFileHandle(int handle, int kind);

// The platform half of MIDI (Windows: the MCI sequencer and the DirectMusic
// performance; host: neither). Music mode: 0 MCI, 1 or 2 DirectMusic.
int GetSoundMusicMode();
int MusicPlatform_MciPlayFromStart(uint32_t deviceId);
int MusicPlatform_MciClose(uint32_t deviceId);
int MusicPlatform_StopSegment(void* segment);
// The performance's answer for the segment: 1 playing (anything but S_FALSE), 0 not.
int MusicPlatform_IsSegmentPlaying(void* segment);
int MusicPlatform_ReleaseSegment(void* segment);
int MusicPlatform_DeleteFile(const WChar* path);

// The five sound locks and the lists they guard.
struct SoundLists {
  TaggedCriticalSection lock3D;
  TaggedCriticalSection lockPlaying3D;
  TaggedCriticalSection lockPlaying;
  TaggedCriticalSection lockStream;
  HandleNode sounds3DHead, sounds3DTail;
  HandleNode streamHead, streamTail;
  HandleNode playersHead, playersTail;
  HandleNode deleteAfterPlayHead, deleteAfterPlayTail;
  HandleNode playing3DHead, playing3DTail;
  HandleNode playingHead, playingTail;
};
extern SoundLists g_SoundLists;

// Holds a handle type's lock for a scope ("Sound" or "SoftSound").
struct HandleTypeLock {
  TaggedCriticalSection* lock;
  explicit HandleTypeLock(int type) : lock(&GetHandleTypeEntry(type)->lock) { RZ_ENTER_LOCK(lock); }
  ~HandleTypeLock() { LeaveTaggedCriticalSection(lock); }
  HandleTypeLock(const HandleTypeLock&) = delete;
  HandleTypeLock& operator=(const HandleTypeLock&) = delete;
};

// Packs a request for a loading thread (measured first, then filled) and
// queues it as the handle's pending operation. 0, or -1 (nothing queued).
int QueueSoundHandleWork(int handle, void (*worker)(struct ASyncLoadRequest*),
                         void (*pack)(uint8_t* block, int32_t* offset, const void* context), const void* context);

template <class Pack>
void Thunk(uint8_t* block, int32_t* offset, const void* context) {
  (*static_cast<const Pack*>(context))(block, offset);
}

// The record of a valid "Sound" handle after its pending load, else null.
// onLoadingThread: do not wait (the caller is the loading thread itself).
SoundHandleRecord* GetSoundRecord(int handle, int onLoadingThread);
bool OnSoundLoadingThread();
// Creates the handle's buffers: stream flag 1 makes one ring buffer.
int CreateStreamSoundBuffer(const SoundFormat* format, uint32_t bytes, int streamFlag, int bufferCount,
                            int handle, int shareHandle, int onLoadingThread);

// The loop-point text after its conversion to the wide code: LOOPSTART= and
// LOOPEND= or LOOPLENGTH=; false when the text gives no valid area.
bool ParseLoopInfoText(const WChar* text, int32_t* start, int32_t* end);
// The header of a temporary WAVE image up to the format bytes (RIFF: 20
// bytes, RF64: 56); the form follows from the sizes alone.
int BuildTempWaveHeader(uint8_t* out, uint32_t formatBytes, uint64_t dataBytes, uint32_t blockAlign);

// Playback conversions (64-bit, truncating).
int64_t MillisecondsToSamples(int64_t rate, int64_t ms);
int64_t SamplesToMilliseconds(int64_t rate, int64_t samples);
int32_t Volume255ToDb(int volume);
int32_t NextVolume255ToDb(int volume);
int32_t Pan255ToDb(int pan);

}  // namespace ReRaz
