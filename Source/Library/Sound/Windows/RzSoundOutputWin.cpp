// The output choice (the music mode's DirectSound, ASIO or waveOut when set, WASAPI,
// XAudio2 when set, DirectSound as the last resort), the DirectSound output with its platform
// buffer operations, the sound processing thread, the counted call layer of
// the outputs and the window seam of the sound engine. Sound start-up and shutdown call it on the main thread; the
// processing thread runs the periodic stream, play-list and player work.
#include "Core/Windows/RzWinApi.h"

#include <dsound.h>

#include <atomic>

#include "Core/RzASyncLoad.h"
#include "Core/RzChain.h"
#include "Core/RzLog.h"
#include "Sound/RzSoundInternal.h"
#include "System/RzSystem.h"
#include "System/RzSystemInfo.h"
#include "Core/Windows/RzWinApi.h"
#include "System/RzWindow.h"
#include "Sound/Windows/RzSoundCallWin.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

namespace {

// ---- Call layer ----
struct Fault {
  // One armed failure: Sound_TakeFault hands out result while count is above zero and takes one
  // off at each hand-out.
  HRESULT result;
  int count;
};
Fault g_Faults[kSoundFaultPointCount];
uint64_t g_Calls[kSoundFaultPointCount];
// Sound_CountObject raises and lowers this; it is atomic, so it can be changed from more than one
// thread without losing a step.
std::atomic<int32_t> g_LiveObjects{0};

// ---- Output state ----
int g_SoftwareBuffers = 0;  // DirectSound buffers in software instead of static
IDirectSound8* g_DirectSound = nullptr;
IDirectSoundBuffer* g_Primary = nullptr;
IDirectSoundBuffer* g_Silence = nullptr;

// ---- Sound processing thread ----
HANDLE g_ProcessThread = nullptr;
// 0 while the thread may run, 1 once StopSoundProcessThread asks it to end, 2 when the thread has
// left its loop.
std::atomic<int> g_ProcessStop{0};

// Null until DsCreate succeeds and again after DsRelease, which is why the operations below test
// it before they touch the buffer.
IDirectSoundBuffer* DsBuffer(const SOUNDBUFFER* b) { return static_cast<IDirectSoundBuffer*>(b->platformVoice); }

WAVEFORMATEX ToWaveFormat(const SoundFormat& f) {
  WAVEFORMATEX w{};
  w.wFormatTag = f.formatTag;
  w.nChannels = f.channels;
  w.nSamplesPerSec = f.samplesPerSec;
  w.nAvgBytesPerSec = f.avgBytesPerSec;
  w.nBlockAlign = f.blockAlign;
  w.wBitsPerSample = f.bitsPerSample;
  w.cbSize = 0;
  return w;
}

// The flag words sound buffers are made with.
enum SoundBufferFlag : DWORD {
  // Every secondary buffer: its volume and pan are set per play.
  kSoundBufferControls = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN,
  // The first try adds frequency control, sound while another window has
  // the focus and the more accurate play cursor; a device that refuses
  // those gets the controls alone.
  kSoundBufferFull = kSoundBufferControls | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2,
};

// Where a secondary buffer lives: software mixing when asked, else static.
DWORD SoundBufferPlace() { return g_SoftwareBuffers ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC; }

DWORD SoundBufferFlags() { return SoundBufferPlace() | kSoundBufferFull; }

// Needs g_DirectSound to be open. The const_cast is there only because DSBUFFERDESC declares its
// format pointer without const.
HRESULT CreateDsBuffer(DWORD bytes, const WAVEFORMATEX* format, DWORD flags, IDirectSoundBuffer** out) {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = flags;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
  return SoundHold(
      SoundCall(kSoundFaultDirectSoundBuffer, [&] { return g_DirectSound->CreateSoundBuffer(&desc, out, nullptr); }),
      *out);
}

// ---- DirectSound platform buffer operations ----
int DsCreate(SOUNDBUFFER* b, uint32_t bytes, const SoundFormat* format, SOUNDBUFFER* source, int) {
  // The new buffer stays in a local until it is complete, so a failed create leaves b as it was.
  IDirectSoundBuffer* buffer = nullptr;
  if (source) {
    if (!DsBuffer(source)) return -1;
    // A duplicate shares the sample memory of its source but has its own position, volume and pan.
    // bytes and format are not used on this path, so the channel count below comes from the
    // source.
    if (FAILED(SoundHold(g_DirectSound->DuplicateSoundBuffer(DsBuffer(source), &buffer), buffer)) || !buffer) return -1;
  } else {
    const WAVEFORMATEX wave = ToWaveFormat(*format);
    HRESULT hr = CreateDsBuffer(bytes, &wave, SoundBufferFlags(), &buffer);
    if (FAILED(hr) || !buffer) {
      buffer = nullptr;
      // Second try without frequency control, global focus and the finer cursor. A buffer made
      // here plays, but DsSetFrequency on it returns -1.
      hr = CreateDsBuffer(bytes, &wave, SoundBufferPlace() | kSoundBufferControls, &buffer);
    }
    if (FAILED(hr) || !buffer) return -1;
  }
  b->platformVoice = buffer;
  b->outputChannels = source ? source->Format.channels : format->channels;
  return 0;
}

int DsHasBuffer(const SOUNDBUFFER* b) { return DsBuffer(b) ? 1 : 0; }

// Three results: 1 playing, 0 stopped, -1 when there is no buffer or its status can't be read. As
// -1 counts as true in a plain test, callers have to compare the value.
int DsIsPlaying(SOUNDBUFFER* b) {
  DWORD status = 0;
  if (!DsBuffer(b) || FAILED(DsBuffer(b)->GetStatus(&status))) return -1;
  return (status & DSBSTATUS_PLAYING) ? 1 : 0;
}

// Play starts from the buffer's current position and does not rewind; to start elsewhere, call
// DsSetCurrentPosition first.
int DsPlay(SOUNDBUFFER* b, int loop) {
  return DsBuffer(b) && SUCCEEDED(DsBuffer(b)->Play(0, 0, loop ? DSBPLAY_LOOPING : 0)) ? 0 : -1;
}

int DsStop(SOUNDBUFFER* b, int) { return DsBuffer(b) && SUCCEEDED(DsBuffer(b)->Stop()) ? 0 : -1; }

// Either output pointer may be null. Both are left untouched on failure, because the positions are
// read into locals first.
int DsGetCurrentPosition(SOUNDBUFFER* b, uint32_t* play, uint32_t* write) {
  DWORD p = 0, w = 0;
  if (!DsBuffer(b) || FAILED(DsBuffer(b)->GetCurrentPosition(&p, &w))) return -1;
  if (play) *play = p;
  if (write) *write = w;
  return 0;
}

int DsSetCurrentPosition(SOUNDBUFFER* b, uint32_t bytes) {
  return DsBuffer(b) && SUCCEEDED(DsBuffer(b)->SetCurrentPosition(bytes)) ? 0 : -1;
}

int DsGetFrequency(SOUNDBUFFER* b, uint32_t* hz) {
  DWORD f = 0;
  if (!DsBuffer(b) || FAILED(DsBuffer(b)->GetFrequency(&f))) return -1;
  *hz = f;
  return 0;
}

int DsSetFrequency(SOUNDBUFFER* b, uint32_t hz) {
  return DsBuffer(b) && SUCCEEDED(DsBuffer(b)->SetFrequency(hz)) ? 0 : -1;
}

int DsApplyVolumePan(SOUNDBUFFER* b) {
  if (!DsBuffer(b)) return -1;
  // The stored pan and level are copied, so the 3D result and the clamp affect only what is sent
  // to the device and b keeps its own values.
  int32_t pan = b->Pan, level = b->Volume[0];
  if (b->Format.channels < 3 && b->Is3D) SoundCompute3DPanVolume(b, &pan, &level);
  // DirectSound takes attenuation in hundredths of a decibel from -10000 (silent) to 0 (full) and
  // can't amplify: -12000 becomes -10000 and 300 becomes 0.
  level = level < -10000 ? -10000 : level > 0 ? 0 : level;
  DsBuffer(b)->SetPan(pan);
  DsBuffer(b)->SetVolume(level);
  return 0;
}

// The buffer is circular, so a range that runs past its end comes back in two parts. Locking 4000
// bytes at offset 17000 of an 18000-byte buffer gives 1000 bytes in part1 and 3000 from the start
// in part2. Without a wrap part2 is null and bytes2 is 0. Each successful lock has to be ended
// with DsWrite.
int DsLock(SOUNDBUFFER* b, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
           uint32_t* bytes2) {
  DWORD n1 = 0, n2 = 0;
  if (!DsBuffer(b) || FAILED(DsBuffer(b)->Lock(offset, bytes, part1, &n1, part2, &n2, 0))) return -1;
  *bytes1 = n1;
  *bytes2 = n2;
  return 0;
}

// Copies nothing: the caller has already filled the parts that DsLock returned, and this unlocks
// them. Pass back the same pointers, with the byte counts really written.
int DsWrite(SOUNDBUFFER* b, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
  return DsBuffer(b) && SUCCEEDED(DsBuffer(b)->Unlock(part1, bytes1, part2, bytes2)) ? 0 : -1;
}

int DsRelease(SOUNDBUFFER* b) {
  IDirectSoundBuffer* buffer = DsBuffer(b);
  SoundRelease(buffer);
  b->platformVoice = nullptr;
  return 0;
}

int DsApply3D(SOUNDBUFFER* b) { return SoundBuffer_Compute3D(b); }
// There is no delayed stop in this output: DsStop ignores its second argument and stops at once.
int DsCheckStopDelay(SOUNDBUFFER*) { return -1; }

// The operation list expands to one Ds function per entry, in the order of the structure's
// members. An operation added to that list needs a Ds function of the same name and signature
// here, or this table no longer compiles.
const SoundPlatformBufferOps kDirectSoundOps = {
#define RZ_SOUND_OP_ROW(name, args) Ds##name,
    RZ_SOUND_PLATFORM_BUFFER_OPS(RZ_SOUND_OP_ROW)
#undef RZ_SOUND_OP_ROW
};

// The buffers go before the device that made them. Set-up failures at any stage come here too, so
// some of the three may still be null.
void ReleaseDirectSound() {
  SoundRelease(g_Silence);
  SoundRelease(g_Primary);
  SoundRelease(g_DirectSound);
}

// Ends a failed set-up: closes the log block that InitializeDirectSoundOutput opened, drops
// whatever was obtained so far and gives the -1 that the caller returns.
int FailDirectSound(const char16_t* text) {
  AddLogUtf16(text);
  DecLogIndent();
  ReleaseDirectSound();
  return -1;
}

BOOL CALLBACK LogDirectSoundDevice(GUID*, LPCWSTR description, LPCWSTR module, void*) {
  AddLogFormatUtf16(u"Module Name : %15s   Description : %s ", module ? module : L"", description ? description : L"");
  // TRUE asks DirectSound for the next device; FALSE would end the listing here.
  return TRUE;
}

}  // namespace

// Failing to get the device, its cooperative level, the primary buffer or the installed operations
// ends the set-up. Trouble with the primary format, the silent buffer or the device list is only
// logged. On success the log block stays open, to be closed by FinishSoundOutputInit or
// AbandonDirectSoundOutput.
int InitializeDirectSoundOutput() {
  const auto& api = WinAPI();
  AddLogUtf16(u"DirectSound の初期化を行います\n");
  IncLogIndent();
  AddLogUtf16(u"DirectSound インターフェースの取得を行います....   ");
  HRESULT hr = SoundHold(SoundCall(kSoundFaultDirectSoundCreate,
                                   [] {
                                     return WinAPI_CoCreateInstance(CLSID_DirectSound8, nullptr, CLSCTX_ALL,
                                                                    IID_IDirectSound8,
                                                                    reinterpret_cast<void**>(&g_DirectSound), 0);
                                   }),
                         g_DirectSound);
  if (FAILED(hr) || !g_DirectSound) return FailDirectSound(u"DirectSoundインターフェースの取得に失敗しました\n");
  // An object made through CoCreateInstance has to be initialized before its other methods work;
  // the null GUID picks the default playback device.
  hr = g_DirectSound->Initialize(nullptr);
  if (FAILED(hr)) {
    AddLogUtf16(u"初期化に失敗しました\n");
    AddLogFormatUtf16(u"エラーコード %x", (unsigned)hr);
    DecLogIndent();
    ReleaseDirectSound();
    return -1;
  }
  AddLogUtf16(u"成功\n");
  // DirectSound lets a program set the primary buffer's format only from the priority level
  // upwards, so this comes before SetFormat.
  if (FAILED(g_DirectSound->SetCooperativeLevel(api.User32.GetDesktopWindow(), DSSCL_PRIORITY))) {
    return FailDirectSound(u"DirectSoundの協調レベルの設定に失敗しました\n");
  }
  // A primary buffer must be described with zero bytes and no format; the empty braces provide
  // both, and the format is set separately below.
  DSBUFFERDESC primary{};
  primary.dwSize = sizeof primary;
  primary.dwFlags = DSBCAPS_PRIMARYBUFFER | (g_SoftwareBuffers ? DSBCAPS_LOCSOFTWARE : 0);
  if (FAILED(SoundHold(g_DirectSound->CreateSoundBuffer(&primary, &g_Primary, nullptr), g_Primary)) || !g_Primary) {
    g_Primary = nullptr;
    return FailDirectSound(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
  }
  // The result of GetCaps is not tested: if it fails, the zeros stay and the format below becomes
  // mono, 44100 Hz, 8 bits.
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  g_DirectSound->GetCaps(&caps);
  // The rate is the device's maximum when that is known and below 44100, else 44100: a maximum of
  // 22050 gives 22050, while 0 or 48000 gives 44100.
  const WAVEFORMATEX format = ToWaveFormat(MakePcmFormat(
      (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1,
      caps.dwMaxSecondarySampleRate && caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate : 44100,
      (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8));
  if (FAILED(g_Primary->SetFormat(&format))) {
    AddLogUtf16(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
  }

  // A looping silent buffer keeps the device from idling.
  const WAVEFORMATEX silenceFormat = ToWaveFormat(MakePcmFormat(1, 22050, 16));
  // 18000 bytes of 16-bit mono at 22050 Hz, or 44100 bytes a second, make a loop of about 0.41
  // seconds.
  if (FAILED(CreateDsBuffer(18000, &silenceFormat, SoundBufferFlags(), &g_Silence)) || !g_Silence) {
    g_Silence = nullptr;
    AddLogUtf16(u"無音バッファの作成に失敗しました\n");
  } else {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (SUCCEEDED(g_Silence->Lock(0, 18000, &p1, &n1, &p2, &n2, 0))) {
      // Zero bytes are silence only because the format is 16-bit; 8-bit PCM has its middle at 128.
      ZeroMemory(p1, n1);
      if (p2) ZeroMemory(p2, n2);
      g_Silence->Unlock(p1, n1, p2, n2);
      g_Silence->Play(0, 0, DSBPLAY_LOOPING);
    } else {
      AddLogUtf16(u"無音バッファのロックに失敗しました\n");
      SoundRelease(g_Silence);
    }
  }

  AddLogUtf16(u"DirectSound デバイスを列挙します\n");
  HMODULE library = LoadSystemLibrary(L"DSound.DLL");
  if (!library) {
    AddLogUtf16(u"DSOUND.DLL のロードに失敗しました\n");
  } else {
    auto enumerate = reinterpret_cast<HRESULT(WINAPI*)(LPDSENUMCALLBACKW, void*)>(
        reinterpret_cast<void*>(GetProcAddress(library, "DirectSoundEnumerateW")));
    if (!enumerate) AddLogUtf16(u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
    else enumerate(LogDirectSoundDevice, nullptr);
  }
  AddLogFormatUtf16(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                    caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
  AddLogFormatUtf16(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", caps.dwTotalHwMemBytes / 1024.0,
                    caps.dwFreeHwMemBytes / 1024.0);
  AddLogFormatUtf16(u"16bit:%s 8bit:%s stereo:%s mono:%s", (caps.dwFlags & DSCAPS_SECONDARY16BIT) ? u"○" : u"×",
                    (caps.dwFlags & DSCAPS_SECONDARY8BIT) ? u"○" : u"×",
                    (caps.dwFlags & DSCAPS_SECONDARYSTEREO) ? u"○" : u"×",
                    (caps.dwFlags & DSCAPS_SECONDARYMONO) ? u"○" : u"×");
  // The operations are installed once the device is ready, so the engine can't reach half-built
  // DirectSound state through them.
  if (InstallSoundPlatformBufferOps(&kDirectSoundOps, u"DirectSound") != 0) return FailDirectSound(nullptr);
  // DirectSound mixes the secondary buffers itself, so the engine's own mixer stays off.
  SetSoundSelfMixing(false);
  return 0;
}

IDirectSound8* GetDirectSoundDevice() { return g_DirectSound; }

// Undoes a successful InitializeDirectSoundOutput whose log block is still open. After
// FinishSoundOutputInit that block is closed, and the indent would be lowered twice.
void AbandonDirectSoundOutput() {
  DecLogIndent();
  ReleaseDirectSound();
  InstallSoundPlatformBufferOps(nullptr, nullptr);
}

namespace {

// Each pass runs the stream and play-list work under the sound lock, then the software players
// under theirs. The two locks are held one after the other, never together, so this thread can't
// add a lock-order deadlock between them.
DWORD WINAPI SoundProcessThread(void*) {
  const auto& api = WinAPI();
  while (g_ProcessStop.load() != 1 && g_Sound.initialized) {
    TaggedCriticalSection* soundLock = &GetHandleTypeEntry(kSoundHandleType)->lock;
    RZ_ENTER_LOCK(soundLock);
    ProcessStreamSoundsTick();
    RemoveStoppedFromPlayList();
    RemoveStoppedFromPlayingList();
    LeaveTaggedCriticalSection(soundLock);
    TaggedCriticalSection* softLock = &GetHandleTypeEntry(kSoftSoundHandleType)->lock;
    RZ_ENTER_LOCK(softLock);
    ProcessSoftSoundPlayersTick();
    LeaveTaggedCriticalSection(softLock);
    // The pause comes after both locks are left, so other threads can take them while this one
    // sleeps.
    api.Kernel32.Sleep(10);
  }
  // Releases the waiting loop in StopSoundProcessThread. From here on the thread touches no more
  // sound state.
  g_ProcessStop.store(2);
  return 0;
}

}  // namespace

// ---- Call layer ----

void Sound_InjectFault(SoundFaultPoint point, HRESULT result, int count) {
  // The unsigned cast turns a negative point into a huge number, so one comparison rejects both
  // ends of the range.
  if ((unsigned)point < kSoundFaultPointCount) g_Faults[point] = Fault{result, count};
}

void Sound_ClearFaults() {
  // Only the armed failures are cleared; the call counters keep running.
  for (Fault& f : g_Faults) f = Fault{S_OK, 0};
}

uint64_t Sound_GetCallCount(SoundFaultPoint point) { return g_Calls[point]; }
int32_t Sound_GetLiveObjectCount() { return g_LiveObjects.load(); }
void Sound_CountObject(int delta) { g_LiveObjects.fetch_add(delta); }

// Counts the call, then decides whether it is to fail. After Sound_InjectFault(point, E_FAIL, 2)
// the next two calls return E_FAIL and the third S_OK, while the counter has gone up by three.
HRESULT Sound_TakeFault(SoundFaultPoint point) {
  ++g_Calls[point];
  Fault& f = g_Faults[point];
  if (f.count <= 0) return S_OK;
  --f.count;
  return f.result;
}

// ---- Output choice ----

namespace {

// What the sound engine calls on the output that opened.
struct SoundOutputOps {
  int (*deviceChange)();  // WASAPI reopens on the default device's change
  int directSound;        // DirectSound (also under the music mode) closes its set-up's log block later
};

int NoDeviceChange() { return 0; }

// Closes both the DirectMusic row and the plain DirectSound row. The music output is ended first,
// while the DirectSound device still exists.
int TerminateDirectSoundOutput() {
  TerminateDirectMusicOutput();
  ReleaseDirectSound();
  InstallSoundPlatformBufferOps(nullptr, nullptr);
  AddLogUtf16(u"DirectSound の終了処理は正常に終了しました\n");
  return 0;
}

const SoundOutputOps kMixedOutputOps = {NoDeviceChange, 0};
const SoundOutputOps kWasapiOps = {ReinitWasapiOnDeviceChange, 0};
const SoundOutputOps kDirectSoundOutputOps = {NoDeviceChange, 1};

ChainOutcome OpenDirectMusic() {
  // Music mode 0 skips this row without counting it as a failure.
  if (GetSoundMusicMode() == 0) return ChainOutcome::NotEnabled;
  return ChainResult(InitializeDirectMusicOutput());
}

// The outputs fed by the engine mixer that a setting chooses: a failed one
// clears its setting.
template <int (*Enabled)(), int (*Open)(), void (*Disable)()>
ChainOutcome OpenSelfMixed() {
  if (!Enabled()) return ChainOutcome::NotEnabled;
  if (Open() == 0) return ChainOutcome::Opened;
  Disable();
  // Engine mixing goes off again, so the next row starts from the state InitializeSoundOutput set.
  SetSoundSelfMixing(false);
  return ChainOutcome::Failed;
}

// A failed exclusive opening gives up exclusive mode and leaves WASAPI
// enabled for the shared row; any other failure disables WASAPI.
ChainOutcome OpenWasapiExclusive() {
  if (IsWasapiDisabled() || !IsWasapiExclusiveWanted()) return ChainOutcome::NotEnabled;
  return ChainResult(InitializeWasapiOutput());
}

ChainOutcome OpenWasapiShared() {
  // Calls the same set-up as the exclusive row. It runs in shared mode here because exclusive mode
  // was either not wanted or cleared by the failed exclusive opening.
  if (IsWasapiDisabled()) return ChainOutcome::NotEnabled;
  return ChainResult(InitializeWasapiOutput());
}

ChainOutcome OpenXAudio2() {
  if (!IsXAudio2OutputEnabled()) return ChainOutcome::NotEnabled;
  return ChainResult(InitializeXAudio2Output());
}

// Tests no setting, so this row is open to every configuration.
ChainOutcome OpenDirectSound() { return ChainResult(InitializeDirectSoundOutput()); }

using SoundOutputRow = ChainRow<SoundOutputOps, ChainOutcome (*)(), int (*)()>;
// The order is the order of preference. WASAPI exclusive has to stand before WASAPI, since its
// failure path relies on the shared row coming next.
const SoundOutputRow kSoundOutputs[] = {
    {"DirectMusic", OpenDirectMusic, TerminateDirectSoundOutput, &kDirectSoundOutputOps},
    {"ASIO", OpenSelfMixed<IsAsioOutputEnabled, InitializeAsioOutput, DisableAsioOutput>, TerminateAsioOutput,
     &kMixedOutputOps},
    {"waveOut", OpenSelfMixed<IsMmeOutputEnabled, InitializeWaveOutOutput, DisableMmeOutput>, TerminateWaveOutOutput,
     &kMixedOutputOps},
    {"WASAPI exclusive", OpenWasapiExclusive, TerminateWasapiOutput, &kWasapiOps},
    {"WASAPI", OpenWasapiShared, TerminateWasapiOutput, &kWasapiOps},
    {"XAudio2", OpenXAudio2, TerminateXAudio2Output, &kMixedOutputOps},
    {"DirectSound", OpenDirectSound, TerminateDirectSoundOutput, &kDirectSoundOutputOps},
};

// Points into kSoundOutputs at the row that opened and is null while no output is open; closing,
// device changes and IsDirectSoundOutput go through it.
const SoundOutputRow* g_Output = nullptr;
ChainRecord g_OutputAttempts;

}  // namespace

// Returns -1 if an output is already open, leaving it alone. Otherwise mixing and the platform
// operations are reset first, so nothing from an earlier output reaches the rows.
int InitializeSoundOutput() {
  if (g_Output) return -1;
  WinAPI();
  SetSoundSelfMixing(false);
  InstallSoundPlatformBufferOps(nullptr, nullptr);
  g_Output = TryChain(kSoundOutputs, &g_OutputAttempts);
  if (!g_Output) return -1;
  g_Sound.outputReady = 1;
  return 0;
}

const ChainRecord& GetSoundOutputAttempts() { return g_OutputAttempts; }

// May be called with no output open: it then only resets the state and still returns 0.
int TerminateSoundOutput() {
  if (g_Output) g_Output->close();
  g_Output = nullptr;
  g_Sound.outputReady = 0;
  SetSoundSelfMixing(false);
  return 0;
}

int IsDirectSoundOutput() { return g_Output && g_Output->ops->directSound ? 1 : 0; }

int SetWasapiDisabledSetting(int disabled) {
  SetWasapiDisabled(disabled ? 1 : 0);
  return 0;
}

// Starts the processing thread only if the system or the engine settings report more than one
// logical processor. Returns -1 if the thread can't be created.
int FinishSoundOutputInit() {
  const auto& api = WinAPI();
  if (GetSystemInformation().logicalProcessors > 1 || GetEngineWindowState().settings.logicalProcessors > 1) {
    g_ProcessStop.store(0);
    // Created suspended so that the priority is already set when the first pass runs.
    g_ProcessThread = api.Kernel32.CreateThread(nullptr, 0, SoundProcessThread, nullptr, CREATE_SUSPENDED, nullptr);
    if (!g_ProcessThread) return -1;
    api.Kernel32.SetThreadPriority(g_ProcessThread, THREAD_PRIORITY_TIME_CRITICAL);
    api.Kernel32.ResumeThread(g_ProcessThread);
  }
  if (IsDirectSoundOutput()) {
    DecLogIndent();
    AddLogUtf16(u"DirectSound の初期化は正常に終了しました\n");
  }
  return 0;
}

int StopSoundProcessThread() {
  if (!g_ProcessThread) return 0;
  const auto& api = WinAPI();
  g_ProcessStop.store(1);
  bool pumping = IsMainThread() != 0;
  while (g_ProcessStop.load() == 1) {
    // On the main thread, messages are still handled while waiting. A nonzero result from the pump
    // ends the pumping but not the wait.
    if (pumping && PumpWindowMessages() != 0) pumping = false;
    api.Kernel32.Sleep(2);
  }
  // Shutdown frees what the thread uses: it must have ended, also after a quit.
  api.Kernel32.WaitForSingleObject(g_ProcessThread, INFINITE);
  api.Kernel32.CloseHandle(g_ProcessThread);
  // With the handle cleared, a second call returns 0 at once.
  g_ProcessThread = nullptr;
  return 0;
}

// Runs the open output's device check on the calling thread; for WASAPI that can close and reopen
// the whole output. Returns 0 when nothing is open.
int CheckSoundDeviceChange() {
  return g_Output ? g_Output->ops->deviceChange() : 0;
}

// ---- Window seam ----

void SoundWaitWhileInactive() {
  // Does not wait while an activation is being handled, even though the window still counts as
  // inactive then.
  if (!IsWindowActive() && !GetEngineWindowState().handlingActivation) WaitWhileWindowInactive();
}

int SoundPumpMessages() { return PumpWindowMessages(); }
int SoundIsEndRequested() { return IsEngineEndRequested(); }

}  // namespace ReRaz
