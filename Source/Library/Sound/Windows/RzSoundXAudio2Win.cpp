// The XAudio2 output: the engine (XAudio2_8.dll, else the 2.7 COM object),
// its mastering voice, and one source voice per sound buffer fed from the
// buffer's wave data by the voice callback on XAudio2's own thread. Mono 2D
// buffers play through a two-channel copy of their data. A 3D buffer's voice
// also sends to a reverb submix of its own; X3DAudio places it from the
// listener, and the reverb is switched off 3 s after the voice stops (the
// sound processing thread's housekeeping runs the check). The output choice
// opens and closes it on the main thread when the XAudio2 setting is on.
#include "Core/Windows/RzWinApi.h"

// The 2.x class and interface identifiers are in no import library: defined here.
#include <initguid.h>
#include <xaudio2.h>
#include <xaudio2fx.h>

#include <initializer_list>
#include <cmath>
#include <new>

#include "Core/RzClock.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundInternal.h"
#include "Sound/RzSoundReverb.h"
#include "Sound/Windows/RzSoundCallWin.h"
#include "Sound/Windows/RzX3DAudioWin.h"

namespace ReRaz {

// The voice callback of one sound buffer: submits the buffer's data piece by
// piece as the voice asks for it.
struct SOUNDBUFFER_CALLBACK final : IXAudio2VoiceCallback {
  SOUNDBUFFER* Buffer;
  explicit SOUNDBUFFER_CALLBACK(SOUNDBUFFER* buffer) : Buffer(buffer) {}
  void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT32 bytesRequired) override;
  void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() override {}
  void STDMETHODCALLTYPE OnStreamEnd() override {}
  void STDMETHODCALLTYPE OnBufferStart(void*) override {}
  void STDMETHODCALLTYPE OnBufferEnd(void*) override;
  void STDMETHODCALLTYPE OnLoopEnd(void*) override {}
  void STDMETHODCALLTYPE OnVoiceError(void*, HRESULT) override {}
};

namespace {

using CreateReverbFn = HRESULT(WINAPI*)(IUnknown**);

struct XAudio2State {
  int enabled = 0;
  HMODULE library = nullptr;     // XAudio2_8.dll
  HMODULE x3dLibrary = nullptr;  // X3DAudio1_x.dll beside 2.7
  IXAudio2* engine28 = nullptr;
  IXAudio27* engine27 = nullptr;
  IXAudio2MasteringVoice* master = nullptr;
  int version = 0;  // 8 or 7
  int minor = 0;    // 2.x of the COM class
  CreateReverbFn createReverb = nullptr;
  D_X3DAudioCalculate calculate = nullptr;
  D_X3DAUDIO_HANDLE x3d = {};
  uint32_t masterChannels = 2;
  uint32_t channelMask = 0;
  SoundReverbNative reverb[kSoundReverbPresetCount] = {};
};
XAudio2State g_X;

IXAudio2SourceVoice* Voice(const SOUNDBUFFER* b) { return static_cast<IXAudio2SourceVoice*>(b->platformVoice); }
IXAudio2SubmixVoice* Submix(const SOUNDBUFFER* b) { return static_cast<IXAudio2SubmixVoice*>(b->platformSubmix); }

// What a 3D voice keeps beside the buffer's own 3D fields: its X3DAudio
// emitter (with cone and channel azimuths) and its reverb set.
struct Voice3D {
  D_X3DAUDIO_EMITTER emitter;
  D_X3DAUDIO_CONE cone;
  float azimuths[8];
  SoundReverbNative reverb;
};
Voice3D* Of3D(const SOUNDBUFFER* b) { return static_cast<Voice3D*>(b->platform3D); }

// The engine's distance curve for volume, LFE and reverb alike: full at the
// emitter, silent at the curve distance scaler (Radius3D), as the engine
// mixer's own 3D model fades.
D_X3DAUDIO_DISTANCE_CURVE_POINT g_LinearPoints[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
D_X3DAUDIO_DISTANCE_CURVE g_LinearCurve = {g_LinearPoints, 2};

// The bytes of the reverb parameters the loaded version takes.
uint32_t ReverbBytes() { return g_X.version == 8 ? (uint32_t)sizeof(SoundReverbNative) : kSoundReverbNativeBytes27; }

// The bytes of one frame as the voice plays it (mono buffers play two channels).
uint32_t VoiceBlock(const SOUNDBUFFER* b) {
  return b->Wave && b->Wave->BufferSampleDup ? b->Format.blockAlign * 2u : b->Format.blockAlign;
}

HRESULT CreateSourceVoice(IXAudio2SourceVoice** out, const WAVEFORMATEX* format, IXAudio2VoiceCallback* callback,
                          const XAUDIO2_VOICE_SENDS* sends) {
  // Frequencies up to twice the format's rate (the setter's range).
  constexpr float kMaxRatio = 2.0f;
  return SoundCall(kSoundFaultXAudio2SourceVoice, [&] {
    return g_X.engine28 ? g_X.engine28->CreateSourceVoice(out, format, 0, kMaxRatio, callback, sends, nullptr)
                        : g_X.engine27->CreateSourceVoice(out, format, 0, kMaxRatio, callback, sends, nullptr);
  });
}

HRESULT CreateReverbEffect(IUnknown** effect) {
  return SoundHold(SoundCall(kSoundFaultXAudio2Reverb,
                             [&] {
                               if (g_X.createReverb) return g_X.createReverb(effect);
                               // 2.7 and its elders: the reverb class of the same minor version.
                               const CLSID* classes[] = {&CLSID_AudioReverb24, &CLSID_AudioReverb25,
                                                         &CLSID_AudioReverb26, &CLSID_AudioReverb27};
                               if (g_X.minor < 4 || g_X.minor > 7) return E_NOINTERFACE;
                               return WinAPI_CoCreateInstance(*classes[g_X.minor - 4], nullptr,
                                                              CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                              reinterpret_cast<void**>(effect), 0);
                             }),
                   *effect);
}

// The 3D part of a voice: the emitter's defaults (or the source's 3D state,
// which the buffer set-up copies after this), the reverb effect with set 0,
// and the submix it runs on, disabled until the voice plays.
int Create3DPart(SOUNDBUFFER* b, const SoundFormat& f, const SOUNDBUFFER* source) {
  auto* v = static_cast<Voice3D*>(RZ_ALLOC(sizeof(Voice3D)));
  if (!v) return -1;
  FillBytes(v, 0, sizeof *v);
  b->platform3D = v;
  if (!source) {
    // Cone angles 0 (no inner cone) with outer volume 1.0; inner radius 2.
    b->cone3D[0] = b->cone3D[1] = b->cone3D[2] = 0.0f;
    b->cone3D[3] = 1.0f;
    b->innerRadius3D = 2.0f;
  }
  v->reverb = g_X.reverb[0];
  IUnknown* effect = nullptr;
  if (FAILED(CreateReverbEffect(&effect)) || !effect) return -1;
  b->platformEffect = effect;
  XAUDIO2_EFFECT_DESCRIPTOR descriptor{effect, TRUE, f.channels};
  XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
  IXAudio2SubmixVoice* submix = nullptr;
  const UINT32 rate = g_Sound.outputRateSetting ? g_Sound.outputRateSetting : 44100;
  const HRESULT hr = SoundCall(kSoundFaultXAudio2SubmixVoice, [&] {
    return g_X.engine28 ? g_X.engine28->CreateSubmixVoice(&submix, f.channels, rate, 0, 0, nullptr, &chain)
                        : g_X.engine27->CreateSubmixVoice(&submix, f.channels, rate, 0, 0, nullptr, &chain);
  });
  if (FAILED(hr) || !submix) return -1;
  Sound_CountObject(1);
  b->platformSubmix = submix;
  submix->SetEffectParameters(0, &v->reverb, ReverbBytes());
  submix->DisableEffect(0);
  return 0;
}

int XRelease(SOUNDBUFFER* b);

int XCreate(SOUNDBUFFER* b, uint32_t bytes, const SoundFormat* format, SOUNDBUFFER* source, int is3D) {
  const SoundFormat& f = source ? source->Format : *format;
  if (f.channels < 1 || f.blockAlign == 0) return -1;
  // X3DAudio places every channel of a 3D voice itself: no two-channel copy.
  const bool mono = f.channels == 1 && !is3D;
  if (is3D && Create3DPart(b, f, source) != 0) {
    XRelease(b);
    return -1;
  }
  b->Format = f;  // VoiceBlock and the callback read it before the owner sets it
  if (source && source->Wave) {
    b->Wave = AddRefWaveData(source->Wave);
  } else {
    b->Wave = AllocWaveData(source ? (uint32_t)source->SampleNum * f.blockAlign : bytes, mono ? 1 : 0);
  }
  if (!b->Wave || (mono && !b->Wave->BufferSampleDup)) return XRelease(b), -1;
  WAVEFORMATEX wave{};
  wave.wFormatTag = f.formatTag;
  wave.nChannels = mono ? 2 : f.channels;
  wave.nSamplesPerSec = f.samplesPerSec;
  wave.nBlockAlign = (WORD)(mono ? f.blockAlign * 2 : f.blockAlign);
  wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
  wave.wBitsPerSample = f.bitsPerSample;
  auto* callback = new (std::nothrow) SOUNDBUFFER_CALLBACK(b);
  if (!callback) return XRelease(b), -1;
  b->platformCallback = callback;
  // A 3D voice sends, filtered, to the speakers and to its reverb.
  XAUDIO2_SEND_DESCRIPTOR sends[2] = {{XAUDIO2_SEND_USEFILTER, g_X.master},
                                      {XAUDIO2_SEND_USEFILTER, Submix(b)}};
  XAUDIO2_VOICE_SENDS sendList{2, sends};
  IXAudio2SourceVoice* voice = nullptr;
  if (FAILED(CreateSourceVoice(&voice, &wave, callback, is3D ? &sendList : nullptr)) || !voice) {
    XRelease(b);
    return -1;
  }
  Sound_CountObject(1);
  b->platformVoice = voice;
  b->outputChannels = wave.nChannels;
  if (source && source->Frequency > 0) {
    voice->SetFrequencyRatio((float)source->Frequency / (float)f.samplesPerSec);
  }
  return 0;
}

int XHasBuffer(const SOUNDBUFFER* b) { return Voice(b) ? 1 : 0; }
int XIsPlaying(SOUNDBUFFER* b) { return Voice(b) ? (b->Playing ? 1 : 0) : -1; }

int XPlay(SOUNDBUFFER* b, int) {
  if (!Voice(b)) return -1;
  b->Playing = 1;
  if (FAILED(Voice(b)->Start(0, 0))) return -1;
  if (Submix(b)) {
    Submix(b)->EnableEffect(0);
    b->stopDelayState = 1;
  }
  return 0;
}

int XStop(SOUNDBUFFER* b, int stopEffectNow) {
  if (!Voice(b)) return -1;
  Voice(b)->Stop(0, 0);
  if (stopEffectNow && Submix(b)) Submix(b)->DisableEffect(0);
  b->Playing = 0;
  return 0;
}

int XGetCurrentPosition(SOUNDBUFFER*, uint32_t*, uint32_t*) { return kPlatformNotHandled; }

int XSetCurrentPosition(SOUNDBUFFER* b, uint32_t bytes) {
  if (!Voice(b)) return -1;
  b->Pos = b->CompPos = bytes / b->Format.blockAlign;
  // The callback submits again from the new position.
  Voice(b)->FlushSourceBuffers();
  return 0;
}

int XGetFrequency(SOUNDBUFFER*, uint32_t*) { return kPlatformNotHandled; }

int XSetFrequency(SOUNDBUFFER* b, uint32_t hz) {
  if (!Voice(b)) return -1;
  const float ratio = hz == 0 ? 1.0f : (float)hz / (float)b->Format.samplesPerSec;
  return SUCCEEDED(Voice(b)->SetFrequencyRatio(ratio)) ? 0 : -1;
}

int XApplyVolumePan(SOUNDBUFFER* b) {
  if (!Voice(b)) return -1;
  const uint32_t c = b->Format.channels < 8 ? b->Format.channels : 8;
  float gain[8];
  for (int i = 0; i < 8; ++i) gain[i] = std::pow(10.0f, (float)b->Volume[i] / 2000.0f);
  if (c < 3) {
    if (c == 1) gain[1] = gain[0];
    if (b->Pan < 0) gain[1] *= std::pow(10.0f, (float)b->Pan / 2000.0f);
    else if (b->Pan > 0) gain[0] *= std::pow(10.0f, (float)-b->Pan / 2000.0f);
  }
  return SUCCEEDED(Voice(b)->SetChannelVolumes(b->outputChannels, gain)) ? 0 : -1;
}

int XLock(SOUNDBUFFER*, uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*) { return kPlatformNotHandled; }

// The two-channel copy follows every write into the data.
void DuplicateRegion(SOUNDBUFFER* b, const void* part, uint32_t bytes) {
  WaveData* w = b->Wave;
  if (!w || !w->BufferSampleDup || !part || !bytes) return;
  const auto* from = static_cast<const uint8_t*>(part);
  if (from < w->Buffer || from + bytes > w->Buffer + w->Bytes) return;
  const uint32_t offset = (uint32_t)(from - w->Buffer);
  const uint32_t sample = b->Format.bitsPerSample / 8;
  if (sample == 0) return;
  uint8_t* to = w->BufferSampleDup + (size_t)offset * 2;
  for (uint32_t at = 0; at + sample <= bytes; at += sample) {
    CopyBytes(to + at * 2, from + at, sample);
    CopyBytes(to + at * 2 + sample, from + at, sample);
  }
}

int XWrite(SOUNDBUFFER* b, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
  if (!Voice(b)) return -1;
  DuplicateRegion(b, part1, bytes1);
  DuplicateRegion(b, part2, bytes2);
  return 0;
}

int XRelease(SOUNDBUFFER* b) {
  if (IXAudio2SourceVoice* voice = Voice(b)) {
    voice->DestroyVoice();
    Sound_CountObject(-1);
  }
  if (IXAudio2SubmixVoice* submix = Submix(b)) {
    submix->DestroyVoice();
    Sound_CountObject(-1);
  }
  // The submix held its own reference to the effect.
  IUnknown* effect = static_cast<IUnknown*>(b->platformEffect);
  SoundRelease(effect);
  delete static_cast<SOUNDBUFFER_CALLBACK*>(b->platformCallback);
  if (b->platform3D) RZ_FREE(b->platform3D);
  b->platformVoice = b->platformSubmix = b->platformCallback = b->platformEffect = b->platform3D = nullptr;
  return 0;
}

void Cross(const float a[3], const float b[3], D_X3DAUDIO_VECTOR* out) {
  out->x = a[1] * b[2] - a[2] * b[1];
  out->y = a[2] * b[0] - a[0] * b[2];
  out->z = a[0] * b[1] - a[1] * b[0];
}

D_X3DAUDIO_VECTOR Vector(const float v[3]) { return {v[0], v[1], v[2]}; }

// X3DAudio from the listener and the buffer's emitter; the matrix goes to the
// speakers, the reverb level to every entry of the submix's matrix, and both
// sends get the computed low-pass filters.
int XApply3D(SOUNDBUFFER* b) {
  Voice3D* v = Of3D(b);
  if (!Voice(b) || !v || !g_X.calculate) return -1;
  const uint32_t channels = b->Format.channels < 8 ? b->Format.channels : 8;
  v->cone = {b->cone3D[0], b->cone3D[1], b->cone3D[2], b->cone3D[3], 0.0f, 1.0f, 0.0f, 1.0f};
  D_X3DAUDIO_EMITTER& e = v->emitter;
  e.pCone = &v->cone;
  e.OrientFront = Vector(b->front3D);
  e.OrientTop = Vector(b->top3D);
  e.Position = Vector(b->position3D);
  e.Velocity = Vector(b->velocity3D);
  e.InnerRadius = b->innerRadius3D;
  e.InnerRadiusAngle = 0.7853982f;  // pi/4
  e.ChannelCount = channels;
  e.ChannelRadius = 0.1f;
  e.pChannelAzimuths = v->azimuths;
  e.pVolumeCurve = e.pLFECurve = e.pReverbCurve = &g_LinearCurve;
  e.pLPFDirectCurve = e.pLPFReverbCurve = nullptr;
  e.CurveDistanceScaler = b->Radius3D;
  e.DopplerScaler = 1.0f;
  // The listener hears through the same cone the engine mixer applies.
  D_X3DAUDIO_CONE listenerCone = {g_Sound.listenerConeAngle[0], g_Sound.listenerConeAngle[1],
                                  g_Sound.listenerConeGain[0],  g_Sound.listenerConeGain[1],
                                  1.0f, 1.0f, 1.0f, 1.0f};
  D_X3DAUDIO_LISTENER listener{};
  listener.OrientFront = Vector(g_Sound.listenerFront);
  // Left-handed axes: top = front x side.
  Cross(g_Sound.listenerFront, g_Sound.listenerSide, &listener.OrientTop);
  listener.Position = Vector(g_Sound.listenerPosition);
  listener.pCone = &listenerCone;
  float matrix[8 * 8] = {};
  D_X3DAUDIO_DSP_SETTINGS dsp{};
  dsp.pMatrixCoefficients = matrix;
  dsp.SrcChannelCount = channels;
  dsp.DstChannelCount = g_X.masterChannels < 8 ? g_X.masterChannels : 8;
  uint32_t flags = kX3DAudioCalculateMatrix | kX3DAudioCalculateLpfDirect | kX3DAudioCalculateLpfReverb |
                   kX3DAudioCalculateReverb | kX3DAudioCalculateDoppler;
  if (g_X.channelMask & kSpeakerLowFrequency) flags |= kX3DAudioCalculateRedirectToLfe;
  g_X.calculate(g_X.x3d, &listener, &e, flags, &dsp);

  IXAudio2SourceVoice* voice = Voice(b);
  voice->SetFrequencyRatio(dsp.DopplerFactor);
  voice->SetOutputMatrix(g_X.master, channels, dsp.DstChannelCount, matrix);
  float reverbMatrix[8 * 8];
  for (float& level : reverbMatrix) level = dsp.ReverbLevel;
  voice->SetOutputMatrix(Submix(b), channels, channels, reverbMatrix);
  // Low-pass frequency from a coefficient: 2 sin(pi/6 x c), 1/Q 1.
  const XAUDIO2_FILTER_PARAMETERS direct{LowPassFilter, 2.0f * std::sin(3.14159265f / 6.0f * dsp.LPFDirectCoefficient),
                                         1.0f};
  const XAUDIO2_FILTER_PARAMETERS reverb{LowPassFilter, 2.0f * std::sin(3.14159265f / 6.0f * dsp.LPFReverbCoefficient),
                                         1.0f};
  voice->SetOutputFilterParameters(g_X.master, &direct);
  voice->SetOutputFilterParameters(Submix(b), &reverb);
  return 0;
}

// The reverb's delayed switch-off: armed at play, timed from the moment the
// check first sees the voice stopped, done 3 s later.
int XCheckStopDelay(SOUNDBUFFER* b) {
  constexpr int32_t kReverbTailMs = 3000;
  switch (b->stopDelayState) {
    case 1:
      if (b->Playing) return 0;
      b->stopDelayState = 2;
      b->stopDelayTime = (uint32_t)GetMillisecondClock();
      return 0;
    case 2:
      if (MillisecondClockDiff(GetMillisecondClock(), (int32_t)b->stopDelayTime) < kReverbTailMs) return 0;
      b->stopDelayState = 0;
      if (Submix(b)) Submix(b)->DisableEffect(0);
      return 0;
    default:
      return 0;
  }
}

const SoundPlatformBufferOps kXAudio2Ops = {
#define RZ_SOUND_OP_ROW(name, args) X##name,
    RZ_SOUND_PLATFORM_BUFFER_OPS(RZ_SOUND_OP_ROW)
#undef RZ_SOUND_OP_ROW
};

void ReleaseXAudio2() {
  if (g_X.master) {
    g_X.master->DestroyVoice();
    g_X.master = nullptr;
    Sound_CountObject(-1);
  }
  SoundRelease(g_X.engine28);
  SoundRelease(g_X.engine27);
  if (g_X.library) ::FreeLibrary(g_X.library);
  if (g_X.x3dLibrary) ::FreeLibrary(g_X.x3dLibrary);
  g_X.library = g_X.x3dLibrary = nullptr;
  g_X.createReverb = nullptr;
  g_X.calculate = nullptr;
  g_X.version = g_X.minor = 0;
}

template <class F>
F Entry(HMODULE module, const char* name) {
  return module ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name))) : nullptr;
}

int FailXAudio2(const char16_t* text) {
  if (text) AddLogUtf16(text);
  ReleaseXAudio2();
  g_X.enabled = 0;
  return -1;
}

// 2.8 from its library.
HRESULT CreateEngine28() {
  using Create = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR);
  const auto create = Entry<Create>(g_X.library, "XAudio2Create");
  if (!create) return E_NOINTERFACE;
  return SoundHold(
      SoundCall(kSoundFaultXAudio2Create, [&] { return create(&g_X.engine28, 0, XAUDIO2_DEFAULT_PROCESSOR); }),
      g_X.engine28);
}

// 2.7 and its elders through COM, the newest first.
HRESULT CreateEngine27() {
  struct Known {
    const CLSID* type;
    int minor;
  };
  const Known known[] = {{&CLSID_XAudio27, 7}, {&CLSID_XAudio26, 6}, {&CLSID_XAudio25, 5}, {&CLSID_XAudio24, 4}};
  for (const Known& k : known) {
    const HRESULT hr = SoundHold(SoundCall(kSoundFaultXAudio2Create,
                                           [&] {
                                             return WinAPI_CoCreateInstance(*k.type, nullptr, CLSCTX_INPROC_SERVER,
                                                                            IID_IXAudio27,
                                                                            reinterpret_cast<void**>(&g_X.engine27), 0);
                                           }),
                                 g_X.engine27);
    if (FAILED(hr) || !g_X.engine27) {
      g_X.engine27 = nullptr;
      continue;
    }
    AddLogFormatUtf16(u"成功 Ver2.%d\n", k.minor);
    g_X.minor = k.minor;
    if (FAILED(g_X.engine27->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR))) {
      SoundRelease(g_X.engine27);
      return E_FAIL;
    }
    return S_OK;
  }
  return E_NOINTERFACE;
}

// The X3DAudio library beside 2.7, the newest first; kept loaded while open.
bool LoadX3DAudio27() {
  for (const wchar_t* name : {L"X3DAudio1_7.dll", L"X3DAudio1_6.dll", L"X3DAudio1_5.dll", L"X3DAudio1_4.dll"}) {
    if ((g_X.x3dLibrary = LoadSystemLibrary(name)) != nullptr) return true;
  }
  return false;
}

// X3DAudio for the mastering voice's speakers: 2.8 says its channel mask and
// count; 2.7 says them through the device's details.
int Start3D() {
  HMODULE x3d = g_X.version == 8 ? g_X.library : g_X.x3dLibrary;
  const auto initialize = Entry<D_X3DAudioInitialize>(x3d, "X3DAudioInitialize");
  g_X.calculate = Entry<D_X3DAudioCalculate>(x3d, "X3DAudioCalculate");
  if (g_X.version == 8) g_X.createReverb = Entry<CreateReverbFn>(g_X.library, "CreateAudioReverb");
  if (!initialize || !g_X.calculate || (g_X.version == 8 && !g_X.createReverb)) return -1;
  if (g_X.version == 8) {
    DWORD mask = 0;
    g_X.master->GetChannelMask(&mask);
    XAUDIO2_VOICE_DETAILS details{};
    g_X.master->GetVoiceDetails(&details);
    g_X.channelMask = mask;
    g_X.masterChannels = details.InputChannels;
  } else {
    XAUDIO2_DEVICE_DETAILS details{};
    if (FAILED(g_X.engine27->GetDeviceDetails(0, &details))) return -1;
    g_X.channelMask = details.OutputFormat.dwChannelMask;
    g_X.masterChannels = details.OutputFormat.Format.nChannels;
  }
  if (g_X.masterChannels == 0) return -1;
  // 1.x's initialiser returns nothing; only 2.8's result is read.
  const long hr = initialize(g_X.channelMask, kX3DAudioSpeedOfSound, g_X.x3d);
  if (g_X.version == 8 && FAILED(hr)) return -1;
  for (int i = 0; i < kSoundReverbPresetCount; ++i) ConvertSoundReverbI3DL2ToNative(*GetSoundReverbPreset(i), &g_X.reverb[i]);
  return 0;
}

}  // namespace

void STDMETHODCALLTYPE SOUNDBUFFER_CALLBACK::OnVoiceProcessingPassStart(UINT32 bytesRequired) {
  SOUNDBUFFER* b = Buffer;
  if (bytesRequired == 0 || !b->Wave || !b->Playing) return;
  const uint32_t block = VoiceBlock(b);
  const uint32_t frames = b->Wave->Bytes / b->Format.blockAlign;
  const uint8_t* data = b->Wave->BufferSampleDup ? b->Wave->BufferSampleDup : b->Wave->Buffer;
  // Pieces of a sixtieth of a second keep the queue short.
  const uint32_t chunk = b->Format.samplesPerSec / 60 ? b->Format.samplesPerSec / 60 : 1;
  uint32_t submitted = 0;
  while (submitted < bytesRequired) {
    if (b->CompPos >= frames) {
      if (!b->Loop || frames == 0) {
        SoundBuffer_Stop(b, 0);
        return;
      }
      b->CompPos = 0;
    }
    uint32_t n = frames - b->CompPos;
    if (n > chunk) n = chunk;
    const uint32_t want = (bytesRequired - submitted + block - 1) / block;
    if (n > want) n = want;
    XAUDIO2_BUFFER piece{};
    piece.AudioBytes = n * block;
    piece.pAudioData = data + (size_t)b->CompPos * block;
    if (FAILED(Voice(b)->SubmitSourceBuffer(&piece, nullptr))) return;
    b->CompPos += n;
    submitted += n * block;
  }
}

void STDMETHODCALLTYPE SOUNDBUFFER_CALLBACK::OnBufferEnd(void*) { Buffer->Pos = Buffer->CompPos; }

int SetXAudio2OutputSetting(int enabled) {
  g_X.enabled = enabled ? 1 : 0;
  return 0;
}

int IsXAudio2OutputEnabled() { return g_X.enabled; }

int CopyReverbPreset(SoundReverbNative* out, int index) {
  if (!g_X.version || !out || index < 0 || index >= kSoundReverbPresetCount) return -1;
  *out = g_X.reverb[index];
  return 0;
}
int GetXAudio2Version() { return g_X.version; }

int InitializeXAudio2Output() {
  AddLogUtf16(u"XAudio2 の初期化を行います\n");
  g_X.library = LoadSystemLibrary(L"XAudio2_8.dll");
  HRESULT hr;
  if (g_X.library) {
    AddLogUtf16(u"XAudio2_8.dll を使用します\n");
    hr = CreateEngine28();
    g_X.version = 8;
  } else {
    hr = CreateEngine27();
    if (SUCCEEDED(hr) && !LoadX3DAudio27()) return FailXAudio2(u"失敗、X3DAudio、XAudio2は使用しません\n");
    g_X.version = 7;
  }
  if (FAILED(hr)) return FailXAudio2(u"XAudio2インターフェースの取得に失敗しました\n");
  const UINT32 rate = g_Sound.outputRateSetting ? g_Sound.outputRateSetting : 44100;
  hr = SoundCall(kSoundFaultXAudio2MasteringVoice, [&] {
    return g_X.engine28 ? g_X.engine28->CreateMasteringVoice(&g_X.master, XAUDIO2_DEFAULT_CHANNELS, rate, 0, nullptr,
                                                               nullptr, AudioCategory_GameEffects)
                        : g_X.engine27->CreateMasteringVoice(&g_X.master, XAUDIO2_DEFAULT_CHANNELS, rate, 0, 0,
                                                             nullptr);
  });
  if (FAILED(hr) || !g_X.master) {
    g_X.master = nullptr;
    return FailXAudio2(u"XAudio2MasteringVoiceの作成に失敗しました\n");
  }
  Sound_CountObject(1);
  if (Start3D() != 0) return FailXAudio2(u"失敗、X3DAudio、XAudio2は使用しません\n");
  if (InstallSoundPlatformBufferOps(&kXAudio2Ops, u"XAudio2") != 0) return FailXAudio2(nullptr);
  SetSoundSelfMixing(false);
  AddLogUtf16(u"XAudio2 の初期化は正常に終了しました\n");
  return 0;
}

int TerminateXAudio2Output() {
  InstallSoundPlatformBufferOps(nullptr, nullptr);
  ReleaseXAudio2();
  return 0;
}

}  // namespace ReRaz
