// The WASAPI output: opens the default render endpoint (shared mode, or
// exclusive mode first when that setting is on), pre-fills the device buffer
// with silence, sets the engine mixer up for the device buffer and runs the
// time-critical render thread that keeps the device buffer full through
// MixSoundBuffers. A notification client watches the default device; the
// message pump then reopens the output. Called by the output choice
// (RzSoundOutputWin.cpp) on the main thread.
#include "Core/Windows/RzWinApi.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>

#include "Core/RzLog.h"
#include "Sound/RzSoundInternal.h"
#include "Sound/Windows/RzSoundCallWin.h"

namespace ReRaz {

// The engine's declarations of the two COM interfaces the notification client implements.
struct D_IUnknown {
  // The order of the virtual methods here and in the interface below is the COM vtable layout.
  // Windows calls through it by position, so nothing may be reordered, inserted or given a virtual
  // destructor.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

struct D_IMMNotificationClient : D_IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) = 0;
};

namespace {

// Used by the main thread, the render thread and the system's notification thread. Only running
// and deviceChanged change while others look, hence the atomics. What the render thread reads is
// set before it starts and released only after it has ended.
struct WasapiState {
  IMMDeviceEnumerator* enumerator;
  IMMDevice* device;
  IAudioClient* client;
  IAudioRenderClient* render;
  IAudioClock* clock;
  D_IMMNotificationClient* notify;
  bool notifyRegistered;
  WAVEFORMATEXTENSIBLE format;
  // In units of 100 ns, as are all REFERENCE_TIME values here: 100000 is 10 ms.
  REFERENCE_TIME period;
  UINT32 bufferFrames;
  HANDLE event;
  HANDLE thread;
  std::atomic<int> running;
  int exclusive;              // try exclusive mode first
  int exclusiveInUse;
  REFERENCE_TIME latencySetting;  // <= 0: the device's default period
  uint32_t rateSetting;       // exclusive-mode rate, 0: 44100
  std::atomic<int> deviceChanged;
  int disabled;
};
WasapiState g_W;

// {1CB9AD4C-DBFA-4c32-B178-C2F568A703B2}, {BCDE0395-E52F-467C-8E3D-C4579291692E}
const GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kSubtypeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
// AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED: InitializeWasapiOutput answers it with an adjusted period and
// a new client.
constexpr HRESULT kBufferSizeNotAligned = (HRESULT)0x88890019;
constexpr DWORD kEventCallback = 0x40000;  // AUDCLNT_STREAMFLAGS_EVENTCALLBACK

// Exclusive-mode formats (two channels always): container bits, valid bits, float.
struct ExclusiveFormat {
  WORD container, valid;
  bool isFloat;
};
// In order of preference. {32, 24} is 24 valid bits in a 32-bit container. The position in this
// table is also the place from which InitializeWasapiOutput goes on after a refused format.
constexpr ExclusiveFormat kExclusiveFormats[] = {{16, 16, false}, {24, 24, false}, {32, 24, false},
                                                 {32, 32, false}, {32, 32, true}};
constexpr uint32_t kExclusiveRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

class D_CMMNotificationClient : public D_IMMNotificationClient {
 public:
  // Declared in this class, not in the interfaces, so that its vtable entries come after the
  // methods Windows calls.
  virtual ~D_CMMNotificationClient() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
      // The reference is added before the pointer is handed out, as COM requires; the caller owes
      // one Release.
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The decremented value is kept in a local, because after the delete, or after another
    // thread's Release, count_ can no longer be read.
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
    // Runs on a system thread, so it only leaves a note; ReinitWasapiOnDeviceChange does the
    // reopening later. The test matches the endpoint InitializeWasapiOutput asks for, as one
    // change of default can be reported once per role.
    if (flow == eRender && role == eConsole) g_W.deviceChanged.store(1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

 private:
  // Starts at 1 for the reference held in g_W.notify, which ReleaseAll gives back.
  std::atomic<ULONG> count_{1};
};

// The two interface types are unrelated in C++; the cast works only because their vtables have the
// same layout.
IMMNotificationClient* AsPlatform(D_IMMNotificationClient* client) {
  return reinterpret_cast<IMMNotificationClient*>(client);
}

// Reads the float flag from the mixer's copy, so CopyFormatToMixer has to run first.
void LogFormat() {
  const WAVEFORMATEXTENSIBLE& f = g_W.format;
  AddLogFormatUtf16(u"チャンネル数  　   : %d ch", (int)f.Format.nChannels);
  AddLogFormatUtf16(u"量子化ビット深度   : %d bit", (int)f.Format.wBitsPerSample);
  AddLogFormatUtf16(u"有効ビット深度　   : %d bit", (int)f.Samples.wValidBitsPerSample);
  AddLogFormatUtf16(u"サンプリングレート : %d Hz", (int)f.Format.nSamplesPerSec);
  AddLogUtf16(g_SoundMixer.floatMode || g_Sound.outputFormat.isFloat ? u"データ形式         : 浮動小数点型\n"
                                                                     : u"データ形式         : 整数型\n");
}

void CopyFormatToMixer() {
  const WAVEFORMATEXTENSIBLE& f = g_W.format;
  SoundOutputFormat& o = g_Sound.outputFormat;
  o.channels = f.Format.nChannels;
  o.rate = f.Format.nSamplesPerSec;
  o.containerBits = f.Format.wBitsPerSample;
  // A plain WAVEFORMATEX has no valid-bits field, so all container bits count as valid then.
  o.validBits = f.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? f.Samples.wValidBitsPerSample : f.Format.wBitsPerSample;
  o.blockAlign = f.Format.nBlockAlign;
  o.isFloat = (f.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.SubFormat == kSubtypeFloat) ||
              f.Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
}

void SetExclusiveFormat(uint32_t rate, const ExclusiveFormat& e) {
  WAVEFORMATEXTENSIBLE& f = g_W.format;
  ZeroMemory(&f, sizeof f);
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = 2;
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = e.container;
  // Bytes per frame for two channels: 24-bit containers give 24 * 2 / 8 = 6, and at 48000 Hz that
  // makes 288000 bytes a second on the next line.
  f.Format.nBlockAlign = (WORD)(e.container * 2 / 8);
  f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * rate;
  // The bytes that WAVEFORMATEXTENSIBLE adds after the 18 of WAVEFORMATEX.
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = e.valid;
  f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  f.SubFormat = e.isFloat ? kSubtypeFloat : kSubtypePcm;
}

// Shared mode wakes on a timer and tops up whatever has been played; exclusive mode waits for the
// device's event and fills a whole buffer each time. A failed device call skips that round only,
// and the loop ends once ReleaseAll clears running.
DWORD WINAPI WasapiRenderThread(void*) {
  const auto& api = WinAPI();
  const uint32_t containerBytes = g_W.format.Format.wBitsPerSample / 8;
  const int32_t block = g_W.format.Format.nBlockAlign;
  if (!g_W.exclusiveInUse) {
    // A period of 100000 (10 ms) gives a wait of 5 ms. Periods below 2 ms would give 0, and
    // Sleep(0) would keep a time-critical thread spinning.
    DWORD wait = (DWORD)(g_W.period / 20000);  // half the period, in milliseconds
    if (wait == 0) wait = 1;
    while (g_W.running.load()) {
      api.Kernel32.Sleep(wait);
      UINT32 queued = 0;
      if (FAILED(g_W.client->GetCurrentPadding(&queued)) || queued == g_W.bufferFrames) continue;
      // The padding is what is queued but not yet played: with 1056 frames in the buffer and 576
      // queued, 480 can be written. GetBuffer fails if asked for more than that.
      const UINT32 n = g_W.bufferFrames - queued;
      BYTE* data = nullptr;
      if (FAILED(g_W.render->GetBuffer(n, &data))) continue;
      // The frames are interleaved: the second pointer starts one sample after the first, and
      // block is the step from frame to frame.
      MixSoundBuffers(data, data + containerBytes, block, (int32_t)n);
      g_W.render->ReleaseBuffer(n, 0);
    }
    return 0;
  }
  while (g_W.running.load()) {
    // The timeout lets the loop look at running again even if the device has stopped signalling;
    // nothing is mixed on that path.
    if (api.Kernel32.WaitForSingleObject(g_W.event, 2000) != WAIT_OBJECT_0) continue;
    UINT32 frames = 0;
    if (FAILED(g_W.client->GetBufferSize(&frames))) continue;
    BYTE* data = nullptr;
    if (FAILED(g_W.render->GetBuffer(frames, &data))) continue;
    MixSoundBuffers(data, data + containerBytes, block, (int32_t)frames);
    g_W.render->ReleaseBuffer(frames, 0);
  }
  return 0;
}

// Overwrites g_W.client, so an earlier client has to be released before this is called again.
HRESULT ActivateClient() {
  return SoundHold(SoundCall(kSoundFaultWasapiActivate,
                             [] {
                               return g_W.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                                           reinterpret_cast<void**>(&g_W.client));
                             }),
                   g_W.client);
}

// Releases everything obtained, in the reverse order. keepWatch keeps the
// enumerator and its notification client, so that the next device change
// is still heard after a failed reopen.
void ReleaseAll(bool keepWatch = false) {
  if (g_W.thread) {
    // The thread goes first because it uses the client, the render service and the event released
    // below. In exclusive mode the wait can last about two seconds if no event comes.
    g_W.running.store(0);
    WinAPI().Kernel32.WaitForSingleObject(g_W.thread, INFINITE);
    WinAPI().Kernel32.CloseHandle(g_W.thread);
    g_W.thread = nullptr;
  }
  SoundRelease(g_W.render);
  SoundRelease(g_W.clock);
  if (g_W.event) {
    WinAPI().Kernel32.CloseHandle(g_W.event);
    g_W.event = nullptr;
  }
  SoundRelease(g_W.client);
  SoundRelease(g_W.device);
  if (keepWatch) return;
  // Unregistered while the enumerator is still there and before the client object is released, so
  // Windows holds no pointer to a deleted object.
  if (g_W.enumerator && g_W.notify && g_W.notifyRegistered) {
    g_W.enumerator->UnregisterEndpointNotificationCallback(AsPlatform(g_W.notify));
  }
  g_W.notifyRegistered = false;
  SoundRelease(g_W.enumerator);
  SoundRelease(g_W.notify);
}

bool g_Reopening = false;  // a device change reopens: keep listening for the next one

// Closes the log block, releases what was obtained and returns -1 for the caller to pass on. With
// disable set, the shared row is skipped too and engine mixing goes off; without it, WASAPI stays
// open to the next attempt.
int Fail(const char16_t* text, bool disable) {
  if (text) AddLogUtf16(text);
  DecLogIndent();
  ReleaseAll(g_Reopening);
  if (disable) {
    g_W.disabled = 1;
    SetSoundSelfMixing(false);
  }
  return -1;
}

// In exclusive mode most failures give up exclusive mode only: the output
// choice then opens WASAPI in shared mode.
int FailExclusiveOr(const char16_t* text) {
  if (!g_W.exclusiveInUse) return Fail(text, true);
  AddLogUtf16(text);
  AddLogUtf16(u"排他モードでの初期化に失敗したので共有モードでの初期化を試行します\n");
  // Clearing the wish makes IsWasapiExclusiveWanted return 0, and the next InitializeWasapiOutput
  // copies the 0 into exclusiveInUse.
  g_W.exclusive = 0;
  return Fail(nullptr, false);
}

// Finds the first exclusive format the device takes; false when none.
bool ChooseExclusiveFormat(uint32_t* rateIndex, int* entryIndex) {
  const uint32_t rate = g_W.rateSetting ? g_W.rateSetting : 44100;
  SetExclusiveFormat(rate, kExclusiveFormats[0]);
  *rateIndex = 0;
  *entryIndex = -1;  // the requested format, before the table
  // Compared with S_OK and not through SUCCEEDED, because S_FALSE is a success code that means the
  // exact format is not supported.
  if (g_W.client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &g_W.format.Format, nullptr) == S_OK) return true;
  AddLogUtf16(u"デバイスが指定のフォーマットに非対応だったため他のフォーマットでの初期化を試みます\n");
  for (uint32_t r = 0; r < sizeof kExclusiveRates / sizeof kExclusiveRates[0]; ++r) {
    for (int e = 0; e < (int)(sizeof kExclusiveFormats / sizeof kExclusiveFormats[0]); ++e) {
      SetExclusiveFormat(kExclusiveRates[r], kExclusiveFormats[e]);
      if (g_W.client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &g_W.format.Format, nullptr) == S_OK) {
        *rateIndex = r;
        *entryIndex = e;
        return true;
      }
    }
  }
  return false;
}

// Event-driven exclusive mode needs the buffer duration and the period to be equal, while shared
// mode requires a period of 0. Only exclusive mode asks for events; the shared loop uses its own
// timer.
HRESULT InitializeClient() {
  const bool exclusive = g_W.exclusiveInUse != 0;
  return SoundCall(kSoundFaultWasapiInitialize, [&] {
    return g_W.client->Initialize(exclusive ? AUDCLNT_SHAREMODE_EXCLUSIVE : AUDCLNT_SHAREMODE_SHARED,
                                  exclusive ? kEventCallback : 0, g_W.period, exclusive ? g_W.period : 0,
                                  &g_W.format.Format, nullptr);
  });
}

}  // namespace

// Opens the output in the order WASAPI demands: device, client, format, Initialize, services,
// silence, mixer, thread, Start. Both WASAPI rows and the reopening after a device change use it.
// Each failure goes through Fail or FailExclusiveOr, so nothing but the kept watch survives a -1.
int InitializeWasapiOutput() {
  const auto& api = WinAPI();
  SetSoundSelfMixing(true);
  // A copy for this attempt: a failure clears the setting, while exclusiveInUse goes on telling
  // how the attempt was made.
  g_W.exclusiveInUse = g_W.exclusive;
  AddLogUtf16(u"WASAPI の初期化を行います\n");
  IncLogIndent();

  HRESULT hr = S_OK;
  // During a reopen the enumerator and the notification client are still held, so both are made
  // only the first time.
  if (!g_W.enumerator) {
    hr = SoundHold(SoundCall(kSoundFaultWasapiEnumerator,
                             [] {
                               return WinAPI_CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                                              __uuidof(IMMDeviceEnumerator),
                                                              reinterpret_cast<void**>(&g_W.enumerator), 0);
                             }),
                   g_W.enumerator);
    if (FAILED(hr) || !g_W.enumerator) return Fail(u"IMMDeviceEnumerator の取得に失敗しました\n", true);
  }
  if (!g_W.notify) {
    g_W.notify = new D_CMMNotificationClient();
    Sound_CountObject(1);
    g_W.notifyRegistered = SUCCEEDED(g_W.enumerator->RegisterEndpointNotificationCallback(AsPlatform(g_W.notify)));
  }

  hr = SoundHold(SoundCall(kSoundFaultWasapiDevice,
                           [] { return g_W.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &g_W.device); }),
                 g_W.device);
  if (FAILED(hr) || !g_W.device) return Fail(u"IMMDevice の取得に失敗しました\n", true);

  // The device name is only for the log; not getting it does not stop the set-up.
  IPropertyStore* store = nullptr;
  if (SUCCEEDED(g_W.device->OpenPropertyStore(STGM_READ, &store)) && store) {
    PROPVARIANT name;
    PropVariantInit(&name);
    if (SUCCEEDED(store->GetValue(kFriendlyName, &name)) && name.vt == VT_LPWSTR && name.pwszVal) {
      AddLogFormatUtf16(u"デバイス名 : %s", name.pwszVal);
    }
    // Frees the string GetValue allocated, so it has to come after the name is logged.
    if (api.Ole32Second.PropVariantClear) api.Ole32Second.PropVariantClear(&name);
    store->Release();
  }

  hr = ActivateClient();
  if (FAILED(hr) || !g_W.client) return Fail(u"オーディオクライアントの取得に失敗しました\n", true);

  REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
  g_W.client->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
  AddLogFormatUtf16(u"デフォルト遅延時間 : %.3f ms", defaultPeriod / 10000.0);
  AddLogFormatUtf16(u"最小遅延時間       : %.3f ms", minimumPeriod / 10000.0);
  g_W.period = defaultPeriod;
  // A wanted latency is raised to the device's minimum: with a minimum of 30000, a setting of
  // 20000 gives 30000 and one of 100000 stays. Zero or less keeps the default period.
  if (g_W.latencySetting > 0) g_W.period = g_W.latencySetting > minimumPeriod ? g_W.latencySetting : minimumPeriod;
  AddLogFormatUtf16(u"遅延時間           : %.3f ms", g_W.period / 10000.0);

  uint32_t rateIndex = 0;
  int entryIndex = -1;
  bool formatChanged = false;
  if (!g_W.exclusiveInUse) {
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(g_W.client->GetMixFormat(&mix)) || !mix) {
      return Fail(u"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました\n", true);
    }
    // Cleared first so that a plain WAVEFORMATEX leaves zeros in the extended fields; the copy is
    // cut off at the size of the structure.
    ZeroMemory(&g_W.format, sizeof g_W.format);
    const size_t bytes = sizeof(WAVEFORMATEX) + mix->cbSize;
    CopyMemory(&g_W.format, mix, bytes < sizeof g_W.format ? bytes : sizeof g_W.format);
    // GetMixFormat allocates its result with the COM task allocator, so it is freed with the
    // matching call.
    api.Ole32.CoTaskMemFree(mix);
  } else if (!ChooseExclusiveFormat(&rateIndex, &entryIndex)) {
    AddLogUtf16(u"WASAPI の排他モードがサポートするフォーマットが見つかりませんでした\n");
    AddLogUtf16(u"排他モードの初期化に失敗したので共有モードの初期化を試行します\n");
    g_W.exclusive = 0;
    return Fail(nullptr, false);
  }
  CopyFormatToMixer();
  g_SoundMixer.floatMode = g_Sound.outputFormat.isFloat;
  LogFormat();

  // Each pass tries one format. Success leaves the loop; in exclusive mode a refusal moves on to
  // the next format, and in shared mode the first refusal is final.
  for (;;) {
    hr = InitializeClient();
    if (hr == kBufferSizeNotAligned) {
      AddLogUtf16(u"オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED "
                  u"エラーで失敗しました、遅延時間を調整します\n");
      UINT32 frames = 0;
      g_W.client->GetBufferSize(&frames);
      AddLogFormatUtf16(u"オーディオクライアントのバッファサンプル数 : %d sample", (int)frames);
      // Turns the aligned frame count the device reported back into a period: 448 frames at 44100
      // Hz give 101587, about 10.16 ms. The 64-bit constant is needed because the product passes
      // 32 bits.
      g_W.period = (REFERENCE_TIME)(10000000ll * frames / g_W.format.Format.nSamplesPerSec);
      AddLogFormatUtf16(u"調整後の遅延時間   : %.1f μs ( %.3f ms )", g_W.period / 10.0, g_W.period / 10000.0);
      // The client that reported the error can't be initialized again, so a new one is activated
      // for the adjusted period.
      SoundRelease(g_W.client);
      if (FAILED(ActivateClient()) || !g_W.client) {
        return FailExclusiveOr(u"オーディオクライアントの再取得に失敗しました\n");
      }
      hr = InitializeClient();
    }
    if (SUCCEEDED(hr)) break;
    if (g_W.exclusiveInUse) {
      // The next table entry, then the next rate.
      if (++entryIndex >= (int)(sizeof kExclusiveFormats / sizeof kExclusiveFormats[0])) {
        // From -1, the format tried before the table, the step leads to entry 0 at 44100. After
        // the last entry, index 4, it wraps to 0 and the rate moves from 44100 to 48000.
        entryIndex = 0;
        ++rateIndex;
      }
      if (rateIndex < sizeof kExclusiveRates / sizeof kExclusiveRates[0]) {
        SetExclusiveFormat(kExclusiveRates[rateIndex], kExclusiveFormats[entryIndex]);
        // The mixer still holds the format copied before the loop, so it has to be refreshed once
        // a later one is accepted.
        formatChanged = true;
        SoundRelease(g_W.client);
        if (FAILED(ActivateClient()) || !g_W.client) {
          return FailExclusiveOr(u"オーディオクライアントの再取得に失敗しました\n");
        }
        continue;
      }
    }
    AddLogFormatUtf16(u"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", (unsigned)hr);
    return FailExclusiveOr(nullptr);
  }
  if (formatChanged) {
    CopyFormatToMixer();
    g_SoundMixer.floatMode = g_Sound.outputFormat.isFloat;
    AddLogUtf16(u"フォーマットに変更があったためフォーマット情報を再出力\n");
    LogFormat();
  }

  hr = SoundHold(SoundCall(kSoundFaultWasapiClock,
                           [] {
                             return g_W.client->GetService(__uuidof(IAudioClock),
                                                           reinterpret_cast<void**>(&g_W.clock));
                           }),
                 g_W.clock);
  if (FAILED(hr) || !g_W.clock) return Fail(u"オーディオクロックの取得に失敗しました\n", true);

  if (g_W.exclusiveInUse) {
    // An auto-reset event, so each signal wakes the render loop once. A client initialized for
    // event callbacks can't be started before it has been given the handle.
    g_W.event = api.Kernel32.CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!g_W.event) return FailExclusiveOr(u"イベントオブジェクトの作成に失敗しました\n");
    if (FAILED(g_W.client->SetEventHandle(g_W.event))) {
      return FailExclusiveOr(u"イベントオブジェクトの設定に失敗しました\n");
    }
  }

  hr = SoundHold(SoundCall(kSoundFaultWasapiRenderClient,
                           [] {
                             return g_W.client->GetService(__uuidof(IAudioRenderClient),
                                                           reinterpret_cast<void**>(&g_W.render));
                           }),
                 g_W.render);
  if (FAILED(hr) || !g_W.render) return FailExclusiveOr(u"オーディオレンダラーの取得に失敗しました\n");

  // The device may grant more frames than were asked for, so the real size is read back for the
  // silence, the mixer and the render thread.
  g_W.client->GetBufferSize(&g_W.bufferFrames);
  BYTE* data = nullptr;
  if (SUCCEEDED(g_W.render->GetBuffer(g_W.bufferFrames, &data)) && data) {
    // Zero bytes are silence for float and for signed integer samples. The full buffer also gives
    // the new thread time before its first mix is needed.
    ZeroMemory(data, (size_t)g_W.bufferFrames * g_W.format.Format.nBlockAlign);
    g_W.render->ReleaseBuffer(g_W.bufferFrames, 0);
  }

  // Sized for a whole device buffer, the most the shared render loop asks for in one call.
  if (SetupSelfMixBuffer(g_Sound.outputFormat.isFloat, (int32_t)g_W.bufferFrames) != 0) {
    return Fail(u"自前ミキシング作業用バッファの確保に失敗しました\n", true);
  }

  // Set before the thread exists; otherwise it could read 0 and end at once.
  g_W.running.store(1);
  if (Sound_TakeFault(kSoundFaultWasapiThread) == S_OK) {
    g_W.thread = api.Kernel32.CreateThread(nullptr, 0, WasapiRenderThread, nullptr, 0, nullptr);
  }
  if (!g_W.thread) return Fail(u"オーディオ再生用スレッドの作成に失敗しました\n", true);
  api.Kernel32.SetThreadPriority(g_W.thread, THREAD_PRIORITY_TIME_CRITICAL);

  // Started last, when the silence is queued and the render thread is there to follow it.
  g_W.client->Start();
  AddLogUtf16(g_W.exclusiveInUse ? u"動作モード         : 排他モード\n" : u"動作モード         : 共有モード\n");
  DecLogIndent();
  AddLogUtf16(u"WASAPI の初期化は正常に終了しました\n");
  return 0;
}

int TerminateWasapiOutput() {
  ReleaseAll();
  return 0;
}

// position divided by frequency is the stream time in seconds: 24000 at a frequency of 48000 is
// 0.5. Returns -1 without touching the outputs when no clock is open or a query fails.
int GetWasapiClockPosition(uint64_t* frequency, uint64_t* position) {
  if (!g_W.clock) return -1;
  UINT64 f = 0, p = 0;
  if (FAILED(g_W.clock->GetFrequency(&f)) || FAILED(g_W.clock->GetPosition(&p, nullptr))) return -1;
  *frequency = f;
  *position = p;
  return 0;
}

int ReinitWasapiOnDeviceChange() {
  // Takes the note and clears it in one step. A change reported during the reopening sets it again
  // and is handled by the next call.
  if (!g_W.deviceChanged.exchange(0)) return 0;
  g_Reopening = true;
  ReleaseAll(true);
  const int result = InitializeWasapiOutput();
  g_Reopening = false;
  if (result == 0) return 0;
  // The mixer and every buffer stay as they are; the next notice tries again.
  SetSoundSelfMixing(true);
  // Fail may have disabled WASAPI during the attempt. That is taken back, because this output is
  // still the chosen one.
  g_W.disabled = 0;
  return -1;
}

int IsWasapiDisabled() { return g_W.disabled; }
void SetWasapiDisabled(int disabled) { g_W.disabled = disabled; }
int IsWasapiExclusiveWanted() { return g_W.exclusive; }
// In 100 ns units; read only by InitializeWasapiOutput, so a change takes effect at the next
// opening.
void SetWasapiLatency(int64_t period) { g_W.latencySetting = (REFERENCE_TIME)period; }

// Takes the same path as a real notice from Windows and likewise only sets the flag; the output
// reopens at the next ReinitWasapiOnDeviceChange. Returns -1 when no notification client exists.
int RaiseWasapiDefaultDeviceChanged() {
  if (!g_W.notify) return -1;
  return g_W.notify->OnDefaultDeviceChanged(eRender, eConsole, L"") == S_OK ? 0 : -1;
}

}  // namespace ReRaz
