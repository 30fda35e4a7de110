// The ASIO output: finds the installed drivers in the registry, opens the
// chosen one, and has its two output channels fed by the engine mixer from
// the driver's buffer-switch callback. The output choice opens and closes it
// on the main thread when the ASIO setting is on; the callbacks run on the
// driver's thread and only mix.
#include "Core/Windows/RzWinApi.h"

#include <cstring>

#include "Core/RzLog.h"
#include "Sound/RzSoundInternal.h"
#include "Sound/Windows/RzAsioWin.h"
#include "Sound/Windows/RzSoundCallWin.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

namespace {

constexpr int kMaxDrivers = 32;
constexpr long kOutputChannels = 2;
constexpr uint32_t kDefaultRate = 44100;

// A sample occupies containerBits in the driver's buffer, of which validBits carry sound; a 24-bit
// sample in a 32-bit slot has 32 and 24.
struct AsioSampleType {
  long number;
  const char16_t* name;
  uint32_t containerBits, validBits, isFloat, bigEndian;
};

// The rows are static, so the pointer FindSampleType returns can be kept in g_Asio.type for as
// long as the driver is open.
const AsioSampleType kSampleTypes[] = {
#define RZ_ASIO_TYPE_ROW(number, name, container, valid, isFloat, bigEndian) \
  {number, u"" name, container, valid, isFloat, bigEndian},
    RZ_ASIO_SAMPLE_TYPES(RZ_ASIO_TYPE_ROW)
#undef RZ_ASIO_TYPE_ROW
};

struct AsioDriverEntry {
  CLSID classId;
  wchar_t description[128];
};

// The main thread fills this in and the driver's thread reads it in the callback. The driver,
// type, buffers and frames are therefore set before start() and taken away only after stop().
struct AsioState {
  int enabled = 0;
  int driverSetting = 0;
  int32_t framesSetting = 0;  // 0 or less: the driver's preferred size
  uint32_t rateSetting = 0;   // 0: 44100
  AsioDriverEntry drivers[kMaxDrivers] = {};
  int driverCount = 0;
  D_IASIO* driver = nullptr;
  int buffersCreated = 0;
  int started = 0;
  D_ASIOBufferInfo buffers[kOutputChannels] = {};
  long frames = 0;
  const AsioSampleType* type = nullptr;
};
AsioState g_Asio;

const AsioSampleType* FindSampleType(long number) {
  for (const AsioSampleType& t : kSampleTypes) {
    if (t.number == number) return &t;
  }
  return nullptr;
}

// What the mixer cannot write itself: 32-bit containers with fewer valid
// bits (mixed as full 32-bit values, then shifted right), 64-bit floats (mixed
// as 32-bit floats at the front of each slot, then widened), the big-endian
// types (swapped after) and the one-bit streams (silence).
void FinishChannel(uint8_t* data, long frames, const AsioSampleType& t) {
  const uint32_t bytes = t.containerBits / 8;
  if (t.validBits == 1) {
    std::memset(data, 0, (size_t)frames * bytes);
    return;
  }
  // The order inside the loop matters: values are shifted or widened in the machine's
  // little-endian form first, and the bytes are reversed last.
  for (long i = 0; i < frames; ++i) {
    uint8_t* p = data + (size_t)i * bytes;
    if (!t.isFloat && t.containerBits == 32 && t.validBits < 32) {
      int32_t v;
      std::memcpy(&v, p, 4);
      // The signed shift keeps the sign: with 24 valid bits 0x12345678 becomes 0x00123456, and a
      // negative value is filled with ones from the top.
      v >>= 32 - t.validBits;
      std::memcpy(p, &v, 4);
    } else if (t.isFloat && t.containerBits == 64) {
      // The float is copied out first because the double written next covers the same bytes.
      float f;
      std::memcpy(&f, p, 4);
      const double d = f;
      std::memcpy(p, &d, 8);
    }
    if (t.bigEndian) {
      // Swaps from both ends inwards, so a 3-byte sample keeps its middle byte and a 2-byte 34 12
      // becomes 12 34.
      for (uint32_t a = 0, b = bytes - 1; a < b; ++a, --b) {
        const uint8_t swap = p[a];
        p[a] = p[b];
        p[b] = swap;
      }
    }
  }
}

// True for little-endian types such as 16 in 16, 24 in 24, 32 in 32 and 32-bit float, which need
// no pass through FinishChannel.
bool MixerWritesNatively(const AsioSampleType& t) {
  return !t.bigEndian && (t.isFloat ? t.containerBits == 32 : t.validBits == t.containerBits && t.validBits != 8);
}

// The driver plays one half of each double buffer while this fills the other; half says which one
// to fill and indexes the pointers that createBuffers stored. Any value but 0 or 1 is ignored.
void AsioBufferSwitch(long half, D_ASIOBool) {
  if (!g_Asio.driver || !g_Asio.type || (half != 0 && half != 1)) return;
  auto* left = static_cast<uint8_t*>(g_Asio.buffers[0].buffers[half]);
  auto* right = static_cast<uint8_t*>(g_Asio.buffers[1].buffers[half]);
  const AsioSampleType& t = *g_Asio.type;
  // The channels are separate buffers, so the step from sample to sample is one container, for
  // example 4 bytes for a 32-bit type.
  MixSoundBuffers(left, right, (int32_t)(t.containerBits / 8), (int32_t)g_Asio.frames);
  if (!MixerWritesNatively(t)) {
    FinishChannel(left, g_Asio.frames, t);
    FinishChannel(right, g_Asio.frames, t);
  }
  // Tells the driver that this half is complete, so it has to come after FinishChannel.
  g_Asio.driver->outputReady();
}

// Keeps the mixer's rate in step with the hardware when it changes while the output is open;
// buffers and frame count stay as they are.
void AsioSampleRateDidChange(D_ASIOSampleRate rate) {
  SoundOutputFormat& o = g_Sound.outputFormat;
  o.rate = (uint32_t)rate;
}

// The engine asks the driver for nothing and offers no time information.
long AsioMessage(long, long, void*, double*) { return 0; }

// Does the same work as the plain callback and leaves the time information unread. AsioMessage
// answers 0 to every question, including whether this form is supported, but the callback table
// needs an entry here.
void* AsioBufferSwitchTimeInfo(void*, long half, D_ASIOBool direct) {
  AsioBufferSwitch(half, direct);
  return nullptr;
}

// The driver keeps using this table after createBuffers returns, so it must outlive the buffers; a
// local variable would not do.
D_ASIOCallbacks g_Callbacks = {AsioBufferSwitch, AsioSampleRateDidChange, AsioMessage, AsioBufferSwitchTimeInfo};

// The mixer's format for a sample type: the container as the driver has it,
// with the valid bits the mixer can write (see FinishChannel).
void SetMixerFormat(const AsioSampleType& t, uint32_t rate) {
  // The mixer is told 32 valid bits for every 32-bit container and every float, and FinishChannel
  // makes up the difference. A 24-in-32 type gives container 32, valid 32 and blockAlign 8; a
  // packed 24-bit type gives 24, 24 and 6.
  SoundOutputFormat& o = g_Sound.outputFormat;
  o.channels = 2;
  o.rate = rate;
  o.containerBits = t.containerBits;
  o.isFloat = t.isFloat;
  if (t.isFloat) o.validBits = 32;
  else if (t.containerBits == 32) o.validBits = 32;
  else o.validBits = t.validBits;
  o.blockAlign = t.containerBits / 8 * 2;
}

// One value of a registry key as text (null-terminated, truncated to fit).
bool ReadRegistryText(HKEY key, const wchar_t* name, wchar_t* out, DWORD chars) {
  // One character is held back for the terminator: a 128-character buffer offers 254 bytes, so the
  // zero lands at index 127 at the latest.
  DWORD type = 0, bytes = (chars - 1) * sizeof(wchar_t);
  if (WinAPI_RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  // Registry text need not be stored with a terminator, so one is written after the bytes the
  // query reported.
  out[bytes / sizeof(wchar_t)] = 0;
  return true;
}

// Appends text, cut to the room left (capacity counts the terminator).
void AppendText(wchar_t* to, size_t capacity, const wchar_t* text) {
  // The capacity is that of the whole buffer, not of the room left, and the target must already be
  // terminated, since its end is searched for.
  size_t at = 0;
  while (at + 1 < capacity && to[at]) ++at;
  while (at + 1 < capacity && *text) to[at++] = *text++;
  to[at] = 0;
}

bool IsPlainFile(const wchar_t* path) {
  const auto& api = WinAPI();
  WIN32_FIND_DATAW found{};
  HANDLE find = api.Kernel32.FindFirstFileW(path, &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  api.Kernel32.FindClose(find);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// One sub-key of software\asio: its class id, a library file that exists,
// and its description (else the key name).
bool ReadDriverKey(HKEY root, int number, const wchar_t* keyName, AsioDriverEntry* out) {
  // Each check runs only when those before it passed. A failed key can leave a class id in *out,
  // which does no harm because ListDrivers then uses the same slot for the next key.
  AddLogFormatUtf16(u"ASIOドライバNo.%d のドライバキー名は %s です", number, keyName);
  HKEY key = nullptr;
  if (WinAPI_RegOpenKeyEx(root, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    AddLogFormatUtf16(u"ASIOドライバNo.%d のドライバキーが開けませんでした", number);
    return false;
  }
  wchar_t text[MAX_PATH + 1];
  bool ok = ReadRegistryText(key, L"clsid", text, MAX_PATH);
  if (!ok) AddLogFormatUtf16(u"ASIOドライバNo.%d の clsid が読めませんでした", number);
  ok = ok && SUCCEEDED(WinAPI().Ole32.CLSIDFromString(text, &out->classId));
  if (ok) {
    wchar_t serverKey[96] = L"clsid\\";
    // The limit of 80 keeps room for the suffix: at most 79 characters plus the 15 of
    // \InprocServer32 and the terminator fit in 96.
    AppendText(serverKey, 80, text);
    AppendText(serverKey, 96, L"\\InprocServer32");
    HKEY server = nullptr;
    ok = WinAPI_RegOpenKeyEx(HKEY_CLASSES_ROOT, serverKey, 0, KEY_READ, &server) == ERROR_SUCCESS;
    wchar_t path[MAX_PATH + 1];
    ok = ok && ReadRegistryText(server, L"", path, MAX_PATH);
    if (server) ::RegCloseKey(server);
    if (!ok) {
      AddLogFormatUtf16(u"ASIOドライバNo.%d の InprocServer32 が読めませんでした", number);
    } else if (!IsPlainFile(path)) {
      AddLogFormatUtf16(u"ASIOドライバNo.%d のファイル %s がありません", number, path);
      ok = false;
    }
  }
  if (ok) {
    const DWORD chars = (DWORD)(sizeof out->description / sizeof(wchar_t));
    if (!ReadRegistryText(key, L"description", out->description, chars)) {
      // AppendText looks for the end of the existing text, and the slot may hold leftovers from a
      // failed read or an earlier listing, so it is emptied first.
      out->description[0] = 0;
      AppendText(out->description, chars, keyName);
    }
    AddLogFormatUtf16(u"ASIOドライバNo.%d の名前は %s です", number, out->description);
  }
  ::RegCloseKey(key);
  return ok;
}

int ListDrivers() {
  g_Asio.driverCount = 0;
  HKEY root = nullptr;
  if (WinAPI_RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"software\\asio", 0, KEY_READ, &root) != ERROR_SUCCESS) return 0;
  wchar_t name[MAX_PATH + 1];
  // The index counts registry keys, driverCount only accepted ones. If key 1 of 0, 1 and 2 is
  // rejected, slots 0 and 1 hold keys 0 and 2; the driver setting refers to slots, not to the
  // numbers in the log.
  for (DWORD index = 0; g_Asio.driverCount < kMaxDrivers; ++index) {
    if (WinAPI_RegEnumKey(root, index, name, MAX_PATH) != ERROR_SUCCESS) break;
    if (ReadDriverKey(root, (int)index, name, &g_Asio.drivers[g_Asio.driverCount])) ++g_Asio.driverCount;
  }
  ::RegCloseKey(root);
  return g_Asio.driverCount;
}

// Turns the driver's own result code into S_OK or E_FAIL so that SoundCall can count the call and
// inject a fault. The call is a plain function pointer, so its lambdas capture nothing and work on
// g_Asio.
HRESULT AsioCall(SoundFaultPoint point, D_ASIOError (*call)(void*), void* context) {
  return SoundCall(point, [&] { return call(context) == kAsioOk ? S_OK : E_FAIL; });
}

// Undoes the opening backwards: stop the callbacks, dispose the buffers they write to, then
// release the driver. The two flags limit this to steps that succeeded, so it also serves a
// half-finished opening and a repeated call.
void CloseAsio() {
  if (g_Asio.driver) {
    if (g_Asio.started) g_Asio.driver->stop();
    if (g_Asio.buffersCreated) g_Asio.driver->disposeBuffers();
  }
  g_Asio.started = g_Asio.buffersCreated = 0;
  SoundRelease(g_Asio.driver);
  g_Asio.type = nullptr;
}

// Every failure after IncLogIndent in InitializeAsioOutput leaves through here, which keeps the
// log indent balanced. A null text means that nothing is logged.
int FailAsio(const char16_t* text) {
  if (text) AddLogUtf16(text);
  CloseAsio();
  DecLogIndent();
  return -1;
}

// The buffer size from the setting, kept within the driver's range and on its
// granularity (-1: powers of two); no setting takes the preferred size.
long ChooseFrames(long minimum, long maximum, long preferred, long granularity) {
  if (g_Asio.framesSetting <= 0) return preferred;
  long frames = g_Asio.framesSetting;
  if (frames < minimum) frames = minimum;
  if (frames > maximum) frames = maximum;
  // With a minimum of 64, a granularity of 32 and a setting of 500, 436 is cut to 13 steps of 32,
  // giving 64 + 416 = 480. A granularity of 0 keeps the clamped setting.
  if (granularity > 0) frames = minimum + (frames - minimum) / granularity * granularity;
  else if (granularity == -1) {
    // Doubles from the minimum while it still fits: 64 with a setting of 500 ends at 256. A
    // minimum of 0 starts at 1, since doubling 0 would never end.
    long power = minimum > 0 ? minimum : 1;
    while (power * 2 <= frames) power *= 2;
    frames = power;
  }
  return frames;
}

}  // namespace

// Only stores the values; they take effect at the next InitializeAsioOutput, and an open driver is
// not touched.
int SetAsioOutputSetting(int enabled, int driverIndex, int32_t frames, uint32_t rate) {
  g_Asio.enabled = enabled ? 1 : 0;
  g_Asio.driverSetting = driverIndex;
  g_Asio.framesSetting = frames;
  g_Asio.rateSetting = rate;
  return 0;
}

int IsAsioOutputEnabled() { return g_Asio.enabled; }
void DisableAsioOutput() { g_Asio.enabled = 0; }

int InitializeAsioOutput() {
  const auto& api = WinAPI();
  AddLogUtf16(u"ASIO の初期化を行います\n");
  IncLogIndent();
  // These functions are reached through pointers in the API table, so they are checked before the
  // first registry or COM call.
  if (!api.Advapi32.RegOpenKeyExW || !api.Advapi32.RegEnumKeyW || !api.Advapi32.RegQueryValueExW ||
      !api.Ole32.CoCreateInstance || !api.Ole32.CLSIDFromString) {
    return FailAsio(u"ASIO の使用に必要な API が使用できませんでした\n");
  }
  if (ListDrivers() == 0) return FailAsio(u"ASIOドライバがみつかりませんでした\n");
  // An index out of range is moved to the nearest driver: -1 becomes 0, and 7 with three drivers
  // becomes 2.
  int index = g_Asio.driverSetting < 0 ? 0 : g_Asio.driverSetting;
  if (index >= g_Asio.driverCount) index = g_Asio.driverCount - 1;
  const AsioDriverEntry& entry = g_Asio.drivers[index];
  AddLogFormatUtf16(u"ASIOドライバ %s を使用します", entry.description);
  const HRESULT hr = SoundHold(SoundCall(kSoundFaultAsioDriver,
                                         [&] {
                                           // By ASIO convention a driver's class id is also its
                                           // interface id, so it is passed in both places.
                                           return WinAPI_CoCreateInstance(entry.classId, nullptr,
                                                                          CLSCTX_INPROC_SERVER, entry.classId,
                                                                          reinterpret_cast<void**>(&g_Asio.driver), 0);
                                         }),
                               g_Asio.driver);
  if (FAILED(hr) || !g_Asio.driver) {
    g_Asio.driver = nullptr;
    return FailAsio(u"ASIOドライバのロードに失敗しました\n");
  }
  HWND window = GetEngineWindowState().mainWindow;
  // init() answers with a truth value rather than an error code, so it is turned into an HRESULT
  // here.
  if (FAILED(SoundCall(kSoundFaultAsioInit, [&] { return g_Asio.driver->init(window) ? S_OK : E_FAIL; }))) {
    char message[128] = {};
    g_Asio.driver->getErrorMessage(message);
    if (message[0]) AddLogNarrow(message);
    return FailAsio(u"ASIOの初期化に失敗しました\n");
  }
  long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  // If the driver leaves these at 0, ChooseFrames returns 0 whatever the setting is, and the test
  // on frames below ends the opening.
  g_Asio.driver->getBufferSize(&minimum, &maximum, &preferred, &granularity);
  AddLogFormatUtf16(u"\t最小バッファサイズ   : %d", (int)minimum);
  AddLogFormatUtf16(u"\t最大バッファサイズ   : %d", (int)maximum);
  AddLogFormatUtf16(u"\t優先バッファサイズ   : %d", (int)preferred);
  AddLogFormatUtf16(u"\tバッファサイズの粒度 : %d", (int)granularity);
  g_Asio.frames = ChooseFrames(minimum, maximum, preferred, granularity);
  AddLogFormatUtf16(u"\t使用するバッファサイズ : %d", (int)g_Asio.frames);
  if (g_Asio.frames <= 0) return FailAsio(u"ASIOのバッファサイズが不正です\n");

  D_ASIOChannelInfo channel{};
  // Output channel 0 is asked, and its sample type is used for both channels.
  channel.channel = 0;
  channel.isInput = 0;
  g_Asio.type = g_Asio.driver->getChannelInfo(&channel) == kAsioOk ? FindSampleType(channel.type) : nullptr;
  if (!g_Asio.type) return FailAsio(u"ASIOの出力フォーマットが不明です\n");
  AddLogFormatUtf16(u"\tフォーマットタイプ : %s", g_Asio.type->name);

  const uint32_t rate = g_Asio.rateSetting ? g_Asio.rateSetting : kDefaultRate;
  AddLogFormatUtf16(u"ASIOのサンプルレートを %dHz に設定します", (int)rate);
  // The driver may refuse the rate, so it is read back and the mixer follows what the driver
  // reports: asked for 44100 but running at 48000, it mixes at 48000.
  g_Asio.driver->setSampleRate((D_ASIOSampleRate)rate);
  D_ASIOSampleRate actual = rate;
  g_Asio.driver->getSampleRate(&actual);
  AddLogFormatUtf16(u"\tサンプルレート : %.3f", actual);

  for (long c = 0; c < kOutputChannels; ++c) g_Asio.buffers[c] = D_ASIOBufferInfo{0, c, {nullptr, nullptr}};
  if (FAILED(AsioCall(
          kSoundFaultAsioBuffers,
          [](void*) {
            return g_Asio.driver->createBuffers(g_Asio.buffers, kOutputChannels, g_Asio.frames, &g_Callbacks);
          },
          nullptr))) {
    return FailAsio(u"ASIOのバッファー作成に失敗しました\n");
  }
  g_Asio.buffersCreated = 1;
  // The format and the self-mix buffer must be in place before start(), because the driver may
  // call back at once and the callback mixes with them.
  SetMixerFormat(*g_Asio.type, (uint32_t)actual);
  SetSoundSelfMixing(true);
  if (SetupSelfMixBuffer((int)g_Asio.type->isFloat, (int32_t)g_Asio.frames) != 0) return FailAsio(nullptr);
  AddLogUtf16(u"ASIOのサウンドの再生を開始します");
  if (FAILED(AsioCall(kSoundFaultAsioStart, [](void*) { return g_Asio.driver->start(); }, nullptr))) {
    return FailAsio(u"ASIOのサウンドの再生の開始に失敗しました\n");
  }
  g_Asio.started = 1;
  DecLogIndent();
  AddLogUtf16(u"ASIO の初期化に成功しました\n");
  return 0;
}

int TerminateAsioOutput() {
  CloseAsio();
  return 0;
}

}  // namespace ReRaz
