// The XAudio2 output: the engine (XAudio2_8.dll, else the 2.7 COM object),
// its mastering voice, and one source voice per sound buffer fed from the
// buffer's wave data by the voice callback on XAudio2's own thread. Mono
// buffers play through a two-channel copy of their data. The output choice
// opens and closes it on the main thread when the XAudio2 setting is on.
#include "../RzWinApi.h"

// The 2.x class and interface identifiers are in no import library: defined here.
#include <initguid.h>
#include <xaudio2.h>

#include <initializer_list>
#include <cmath>
#include <new>

#include "../RzLog.h"
#include "../RzMemory.h"
#include "../RzSoundInternal.h"
#include "RzSoundCallWin.h"

namespace ReRaz {

// The voice callback of one sound buffer: submits the buffer's data piece by
// piece as the voice asks for it.
struct SOUNDBUFFER_CALLBACK final : IXAudio2VoiceCallback {
  // Set once by XCreate, which makes one callback object per voice. XRelease deletes the object
  // only after the voice is gone, so this pointer stays good for as long as XAudio2 can call in.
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

// InitializeXAudio2Output fills one of the two engine pointers, and the calls below test engine28
// first and otherwise use engine27. ReleaseXAudio2 puts everything back except enabled, which is
// the setting rather than engine state.
struct XAudio2State {
  int enabled = 0;
  HMODULE library = nullptr;  // XAudio2_8.dll
  IXAudio2* engine28 = nullptr;
  IXAudio27* engine27 = nullptr;
  IXAudio2MasteringVoice* master = nullptr;
  int version = 0;  // 8 or 7
};
XAudio2State g_X;

IXAudio2SourceVoice* Voice(const SOUNDBUFFER* b) { return static_cast<IXAudio2SourceVoice*>(b->platformVoice); }
IXAudio2SubmixVoice* Submix(const SOUNDBUFFER* b) { return static_cast<IXAudio2SubmixVoice*>(b->platformSubmix); }

// The bytes of one frame as the voice plays it (mono buffers play two channels).
uint32_t VoiceBlock(const SOUNDBUFFER* b) {
  // Example: a 16-bit mono buffer has blockAlign 2, but its voice reads the two-channel copy at 4
  // bytes a frame. Frame counts are the same in both, so positions are kept in frames and turned
  // into bytes with this value only for the voice.
  return b->Wave && b->Wave->BufferSampleDup ? b->Format.blockAlign * 2u : b->Format.blockAlign;
}

HRESULT CreateSourceVoice(IXAudio2SourceVoice** out, const WAVEFORMATEX* format, IXAudio2VoiceCallback* callback) {
  // Frequencies up to twice the format's rate (the setter's range).
  constexpr float kMaxRatio = 2.0f;
  return SoundCall(kSoundFaultXAudio2SourceVoice, [&] {
    return g_X.engine28 ? g_X.engine28->CreateSourceVoice(out, format, 0, kMaxRatio, callback, nullptr, nullptr)
                        : g_X.engine27->CreateSourceVoice(out, format, 0, kMaxRatio, callback, nullptr, nullptr);
  });
}

int XCreate(SOUNDBUFFER* b, uint32_t bytes, const SoundFormat* format, SOUNDBUFFER* source, int is3D) {
  // Positional sound needs X3DAudio and the reverb submix, which this output does not set up.
  if (is3D) return -1;
  // A buffer made from another takes that one's format; the format argument is read only when
  // there is no source.
  const SoundFormat& f = source ? source->Format : *format;
  if (f.channels < 1 || f.blockAlign == 0) return -1;
  const bool mono = f.channels == 1;
  b->Format = f;  // VoiceBlock and the callback read it before the owner sets it
  // A copy of a buffer shares the sample data by reference instead of duplicating it. A source
  // without data gives only its size: 1000 frames of 4 bytes allocate 4000 bytes.
  if (source && source->Wave) {
    b->Wave = AddRefWaveData(source->Wave);
  } else {
    b->Wave = AllocWaveData(source ? (uint32_t)source->SampleNum * f.blockAlign : bytes, mono ? 1 : 0);
  }
  // The voice format below promises two channels for mono, so without the two-channel copy there
  // would be nothing fitting to play.
  if (!b->Wave || (mono && !b->Wave->BufferSampleDup)) return -1;
  WAVEFORMATEX wave{};
  wave.wFormatTag = f.formatTag;
  // The format describes the data handed to the voice, not the buffer: 22050 Hz 16-bit mono
  // becomes 2 channels, block 4 and 88200 bytes a second.
  wave.nChannels = mono ? 2 : f.channels;
  wave.nSamplesPerSec = f.samplesPerSec;
  wave.nBlockAlign = (WORD)(mono ? f.blockAlign * 2 : f.blockAlign);
  wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
  wave.wBitsPerSample = f.bitsPerSample;
  // Made before the voice, which takes its callback at creation and cannot be given one later.
  auto* callback = new (std::nothrow) SOUNDBUFFER_CALLBACK(b);
  if (!callback) return -1;
  IXAudio2SourceVoice* voice = nullptr;
  if (FAILED(CreateSourceVoice(&voice, &wave, callback)) || !voice) {
    delete callback;
    return -1;
  }
  Sound_CountObject(1);
  b->platformVoice = voice;
  b->platformCallback = callback;
  b->outputChannels = wave.nChannels;
  // The copy starts at the source's current frequency, not the format's: 22050 set on a 44100 Hz
  // sound gives the ratio 0.5.
  if (source && source->Frequency > 0) {
    voice->SetFrequencyRatio((float)source->Frequency / (float)f.samplesPerSec);
  }
  return 0;
}

int XHasBuffer(const SOUNDBUFFER* b) { return Voice(b) ? 1 : 0; }
int XIsPlaying(SOUNDBUFFER* b) { return Voice(b) ? (b->Playing ? 1 : 0) : -1; }

int XPlay(SOUNDBUFFER* b, int) {
  if (!Voice(b)) return -1;
  // Set before Start because OnVoiceProcessingPassStart submits nothing while Playing is 0; the
  // other order could leave the first passes without data.
  b->Playing = 1;
  if (FAILED(Voice(b)->Start(0, 0))) return -1;
  if (Submix(b)) Submix(b)->EnableEffect(0);
  b->stopDelayState = 1;
  return 0;
}

int XStop(SOUNDBUFFER* b, int stopEffectNow) {
  if (!Voice(b)) return -1;
  // Stop leaves the queued pieces in the voice, so a later XPlay goes on from where the sound
  // halted. A fresh position needs XSetCurrentPosition, which flushes them.
  Voice(b)->Stop(0, 0);
  if (stopEffectNow && Submix(b)) Submix(b)->DisableEffect(0);
  b->Playing = 0;
  return 0;
}

int XGetCurrentPosition(SOUNDBUFFER*, uint32_t*, uint32_t*) { return kPlatformNotHandled; }

int XSetCurrentPosition(SOUNDBUFFER* b, uint32_t bytes) {
  if (!Voice(b)) return -1;
  // The offset counts bytes of the buffer's own data, hence Format.blockAlign and not VoiceBlock;
  // it rounds down to a whole frame, so byte 10 of 16-bit stereo is frame 2. Both cursors are set
  // before the flush, since the flush ends the queued pieces and OnBufferEnd then copies CompPos
  // into Pos.
  b->Pos = b->CompPos = bytes / b->Format.blockAlign;
  // The callback submits again from the new position.
  Voice(b)->FlushSourceBuffers();
  return 0;
}

int XGetFrequency(SOUNDBUFFER*, uint32_t*) { return kPlatformNotHandled; }

int XSetFrequency(SOUNDBUFFER* b, uint32_t hz) {
  if (!Voice(b)) return -1;
  // Zero means the format's own rate. The voice was created with a maximum ratio of 2, so a 44100
  // Hz sound reaches 88200 at most.
  const float ratio = hz == 0 ? 1.0f : (float)hz / (float)b->Format.samplesPerSec;
  return SUCCEEDED(Voice(b)->SetFrequencyRatio(ratio)) ? 0 : -1;
}

int XApplyVolumePan(SOUNDBUFFER* b) {
  if (!Voice(b)) return -1;
  const uint32_t c = b->Format.channels < 8 ? b->Format.channels : 8;
  float gain[8];
  // Volumes are hundredths of a decibel: 0 gives 1.0, -600 about 0.5 and -2000 gives 0.1.
  for (int i = 0; i < 8; ++i) gain[i] = std::pow(10.0f, (float)b->Volume[i] / 2000.0f);
  // Pan only lowers the side it moves away from: -1000 leaves the left alone and multiplies the
  // right by about 0.32. A mono sound first copies its gain to the second channel, because its
  // voice plays two. With three or more channels pan has no effect.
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
  // Only memory inside the wave data has a matching place in the copy; a part from elsewhere is
  // passed over.
  if (from < w->Buffer || from + bytes > w->Buffer + w->Bytes) return;
  const uint32_t offset = (uint32_t)(from - w->Buffer);
  const uint32_t sample = b->Format.bitsPerSample / 8;
  if (sample == 0) return;
  // Each sample is written twice, so offsets double: 4 bytes of 16-bit mono written at offset 100
  // fill bytes 200 to 207 of the copy. A trailing part of a sample is not copied.
  uint8_t* to = w->BufferSampleDup + (size_t)offset * 2;
  for (uint32_t at = 0; at + sample <= bytes; at += sample) {
    CopyBytes(to + at * 2, from + at, sample);
    CopyBytes(to + at * 2 + sample, from + at, sample);
  }
}

int XWrite(SOUNDBUFFER* b, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
  if (!Voice(b)) return -1;
  // Buffers without a two-channel copy need nothing here, as their voice reads the written data
  // directly. An empty second part is skipped by DuplicateRegion.
  DuplicateRegion(b, part1, bytes1);
  DuplicateRegion(b, part2, bytes2);
  return 0;
}

int XRelease(SOUNDBUFFER* b) {
  if (IXAudio2SourceVoice* voice = Voice(b)) {
    // DestroyVoice waits until XAudio2's thread has finished with the voice, so the callback
    // object may be deleted only after it. The source voice goes before the submix, which cannot
    // be destroyed while a voice still sends to it.
    voice->DestroyVoice();
    Sound_CountObject(-1);
  }
  if (IXAudio2SubmixVoice* submix = Submix(b)) {
    submix->DestroyVoice();
    Sound_CountObject(-1);
  }
  delete static_cast<SOUNDBUFFER_CALLBACK*>(b->platformCallback);
  b->platformVoice = b->platformSubmix = b->platformCallback = nullptr;
  return 0;
}

int XApply3D(SOUNDBUFFER*) { return -1; }

// The row macro pastes X before every name in the operation list, so an operation added to that
// list needs an X function here with the same arguments before this compiles.
const SoundPlatformBufferOps kXAudio2Ops = {
#define RZ_SOUND_OP_ROW(name, args) X##name,
    RZ_SOUND_PLATFORM_BUFFER_OPS(RZ_SOUND_OP_ROW)
#undef RZ_SOUND_OP_ROW
};

void ReleaseXAudio2() {
  // The order runs from the inside out: mastering voice, engine, then the library whose code both
  // run in. Each step tests or tolerates what was never made, so a start-up that failed halfway
  // can end here too.
  if (g_X.master) {
    g_X.master->DestroyVoice();
    g_X.master = nullptr;
    Sound_CountObject(-1);
  }
  SoundRelease(g_X.engine28);
  SoundRelease(g_X.engine27);
  if (g_X.library) ::FreeLibrary(g_X.library);
  g_X.library = nullptr;
  g_X.version = 0;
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
  const auto create =
      reinterpret_cast<Create>(reinterpret_cast<void (*)()>(::GetProcAddress(g_X.library, "XAudio2Create")));
  // Once XAudio2_8.dll has loaded, a failure here ends the start-up; the COM engines are tried
  // only when that library is absent.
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
  // All four classes are asked for the same interface, so one pointer type serves whichever
  // version answers.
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
    // A COM-made engine must be initialized before use, a step XAudio2Create does itself. A
    // failure here ends the search instead of moving on to an older version.
    if (FAILED(g_X.engine27->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR))) {
      SoundRelease(g_X.engine27);
      return E_FAIL;
    }
    return S_OK;
  }
  return E_NOINTERFACE;
}

bool HasX3DAudio27() {
  // Only the presence of one of these libraries matters, so the one found is freed again at once.
  for (const wchar_t* name : {L"X3DAudio1_7.dll", L"X3DAudio1_6.dll", L"X3DAudio1_5.dll", L"X3DAudio1_4.dll"}) {
    if (HMODULE m = LoadSystemLibrary(name)) {
      ::FreeLibrary(m);
      return true;
    }
  }
  return false;
}

}  // namespace

void STDMETHODCALLTYPE SOUNDBUFFER_CALLBACK::OnVoiceProcessingPassStart(UINT32 bytesRequired) {
  SOUNDBUFFER* b = Buffer;
  // Zero bytes required means that the queue already covers this pass.
  if (bytesRequired == 0 || !b->Wave || !b->Playing) return;
  const uint32_t block = VoiceBlock(b);
  // Wave->Bytes counts the original data, so it is divided by the buffer's own block even when the
  // voice reads the two-channel copy.
  const uint32_t frames = b->Wave->Bytes / b->Format.blockAlign;
  const uint8_t* data = b->Wave->BufferSampleDup ? b->Wave->BufferSampleDup : b->Wave->Buffer;
  // Pieces of a sixtieth of a second keep the queue short.
  const uint32_t chunk = b->Format.samplesPerSec / 60 ? b->Format.samplesPerSec / 60 : 1;
  uint32_t submitted = 0;
  while (submitted < bytesRequired) {
    if (b->CompPos >= frames) {
      // The test for zero frames keeps a looping empty buffer from resetting CompPos forever
      // without submitting anything.
      if (!b->Loop || frames == 0) {
        SoundBuffer_Stop(b, 0);
        return;
      }
      b->CompPos = 0;
    }
    uint32_t n = frames - b->CompPos;
    if (n > chunk) n = chunk;
    // Rounded up so that a partly needed frame is sent whole. Example with 16-bit stereo at 44100
    // Hz and 4000 bytes required: 1000 frames are wanted, the chunk allows 735 (2940 bytes), and
    // the next round sends the remaining 265. At least one frame goes out each round, so the loop
    // ends.
    const uint32_t want = (bytesRequired - submitted + block - 1) / block;
    if (n > want) n = want;
    XAUDIO2_BUFFER piece{};
    piece.AudioBytes = n * block;
    // XAudio2 does not copy the samples; it reads them from here until the piece ends, so the wave
    // data must outlive the queued pieces.
    piece.pAudioData = data + (size_t)b->CompPos * block;
    // CompPos has not moved yet, so the next pass offers the same frames again.
    if (FAILED(Voice(b)->SubmitSourceBuffer(&piece, nullptr))) return;
    b->CompPos += n;
    submitted += n * block;
  }
}

// Pos takes the submission cursor, not the end of the finished piece, so it can run ahead of what
// is heard by the pieces still queued.
void STDMETHODCALLTYPE SOUNDBUFFER_CALLBACK::OnBufferEnd(void*) { Buffer->Pos = Buffer->CompPos; }

int SetXAudio2OutputSetting(int enabled) {
  g_X.enabled = enabled ? 1 : 0;
  return 0;
}

int IsXAudio2OutputEnabled() { return g_X.enabled; }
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
    if (SUCCEEDED(hr) && !HasX3DAudio27()) return FailXAudio2(u"失敗、X3DAudio、XAudio2は使用しません\n");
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
    // Cleared so that ReleaseXAudio2 does not destroy, or count down, a voice that was never
    // counted.
    g_X.master = nullptr;
    return FailXAudio2(u"XAudio2MasteringVoiceの作成に失敗しました\n");
  }
  Sound_CountObject(1);
  if (InstallSoundPlatformBufferOps(&kXAudio2Ops, u"XAudio2") != 0) return FailXAudio2(nullptr);
  g_Sound.SelfMixing = 0;
  AddLogUtf16(u"XAudio2 の初期化は正常に終了しました\n");
  return 0;
}

int TerminateXAudio2Output() {
  // The operations are withdrawn before the engine goes, so that no buffer call is routed to a
  // released engine.
  InstallSoundPlatformBufferOps(nullptr, nullptr);
  ReleaseXAudio2();
  return 0;
}

}  // namespace ReRaz
