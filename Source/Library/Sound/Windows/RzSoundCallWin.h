// The sound engine's thin layer over its platform calls: every call that
// can fail goes through SoundCall (counted, and failing on demand in tests),
// every COM object the outputs and converters hold is counted while held.
// Used by the output modules and the platform converters; tests read the
// counts and inject faults.
#pragma once

#include <windows.h>

#include <cstdint>

struct IDirectSound8;
struct IDirectMusicPerformance8;

namespace ReRaz {

struct SoundReverbNative;
struct ChainRecord;

#define RZ_SOUND_FAULT_POINTS(X)                                                                 \
  X(WasapiEnumerator) X(WasapiDevice) X(WasapiActivate) X(WasapiInitialize) X(WasapiClock)        \
  X(WasapiRenderClient) X(WasapiThread) X(DirectSoundCreate) X(DirectSoundBuffer) X(WaveOutOpen) \
  X(WaveOutWrite) X(AcmStreamOpen) X(AcmStreamConvert) X(MediaFoundationReader)                  \
  X(MediaFoundationRead) X(MediaFoundationWorker) X(DirectShowGraph) X(DirectMusicLoader)        \
  X(DirectMusicPerformance) X(DirectMusicInit) X(XAudio2Create) X(XAudio2MasteringVoice)          \
  X(XAudio2SourceVoice) X(XAudio2Reverb) X(XAudio2SubmixVoice) X(AsioDriver)      \
  X(AsioInit) X(AsioBuffers) X(AsioStart)

enum SoundFaultPoint : int {
#define RZ_SOUND_FAULT_ENUM(name) kSoundFault##name,
  RZ_SOUND_FAULT_POINTS(RZ_SOUND_FAULT_ENUM)
#undef RZ_SOUND_FAULT_ENUM
  kSoundFaultPointCount
};

// The next count calls at the point fail with result.
void Sound_InjectFault(SoundFaultPoint point, HRESULT result, int count);
void Sound_ClearFaults();
uint64_t Sound_GetCallCount(SoundFaultPoint point);
// COM objects the outputs hold now (0 once every output is closed).
int32_t Sound_GetLiveObjectCount();

HRESULT Sound_TakeFault(SoundFaultPoint point);
void Sound_CountObject(int delta);

// Runs the call unless a fault is injected for the point.
template <class F>
HRESULT SoundCall(SoundFaultPoint point, F&& call) {
  const HRESULT fault = Sound_TakeFault(point);
  if (fault != S_OK) return fault;
  return call();
}

template <class T>
void SoundRelease(T*& object) {
  if (!object) return;
  object->Release();
  object = nullptr;
  Sound_CountObject(-1);
}

// Counts an object obtained by a successful call (read after the call: a reference).
template <class T>
HRESULT SoundHold(HRESULT hr, T* const& object) {
  if (SUCCEEDED(hr) && object) Sound_CountObject(1);
  return hr;
}

// WASAPI output (RzSoundWasapiWin.cpp) for the output choice.
int InitializeWasapiOutput();
int TerminateWasapiOutput();
int ReinitWasapiOnDeviceChange();
int IsWasapiDisabled();
void SetWasapiDisabled(int disabled);
// 1 while exclusive mode is to be tried first (cleared by a failed exclusive opening).
int IsWasapiExclusiveWanted();
// The requested buffer period for the next opening, in 100-ns units; <= 0: the device's default (tests).
void SetWasapiLatency(int64_t period);
// ASIO output (RzSoundAsioWin.cpp) for the output choice.
int InitializeAsioOutput();
int TerminateAsioOutput();
int IsAsioOutputEnabled();
void DisableAsioOutput();
// waveOut output (RzSoundWaveOutWin.cpp) for the output choice.
int InitializeWaveOutOutput();
int TerminateWaveOutOutput();
int IsMmeOutputEnabled();
void DisableMmeOutput();

// DirectSound output (RzSoundOutputWin.cpp): its set-up, the device it
// opened, and its release after a successful set-up.
int InitializeDirectSoundOutput();
IDirectSound8* GetDirectSoundDevice();
void AbandonDirectSoundOutput();
// XAudio2 output (RzSoundXAudio2Win.cpp): 8 or 7 while open, else 0.
int InitializeXAudio2Output();
int TerminateXAudio2Output();
int IsXAudio2OutputEnabled();
int GetXAudio2Version();
// Converted reverb preset `index` in the layout of the open XAudio2 (-1 when
// XAudio2 is not the output or the index is outside 0 .. 29).
int CopyReverbPreset(SoundReverbNative* out, int index);
// Music-mode output (RzSoundMusicWin.cpp): DirectSound through a DirectMusic
// performance. A failure clears the music mode.
int InitializeDirectMusicOutput();
int TerminateDirectMusicOutput();
// Puts a performance in the engine's place and returns the one it held (tests).
IDirectMusicPerformance8* Sound_ReplaceMusicPerformance(IDirectMusicPerformance8* performance);

// The outputs the last output choice tried, in order, with their outcomes (RzSoundOutputWin.cpp).
const ChainRecord& GetSoundOutputAttempts();

// The notification client's device-change notice, as the system would give it (tests).
int RaiseWasapiDefaultDeviceChanged();

}  // namespace ReRaz
