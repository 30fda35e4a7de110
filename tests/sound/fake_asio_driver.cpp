// A stand-in low-latency driver for the ASIO output's tests: an in-process COM
// server with two output channels that calls the host's buffer switch from
// its own thread, paced in real time, and appends both channels of every
// half it is handed back, interleaved, to the file RZ_FAKE_ASIO_OUTPUT.
// RZ_FAKE_ASIO_TYPE sets the channels' sample type (default 16-bit integers),
// RZ_FAKE_ASIO_FAIL makes "init", "buffers" or "start" fail.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Sound/Windows/RzAsioWin.h"

using namespace ReRaz;

// {6B1F3C2A-5D47-4E0B-9C21-8A7F0E3D4B51}
extern "C" const CLSID kFakeAsioClassId = {0x6b1f3c2a, 0x5d47, 0x4e0b, {0x9c, 0x21, 0x8a, 0x7f, 0x0e, 0x3d, 0x4b, 0x51}};

namespace {

constexpr long kMinFrames = 64, kMaxFrames = 4096, kPreferredFrames = 512;
constexpr long kChannels = 2;

// These counters belong to the module, not to a driver object, so a test can still read them after
// the engine has released its driver. They are never reset; the tests compare readings taken
// before and after.
volatile LONG g_Objects = 0;
volatile LONG g_Switches = 0;
volatile LONG g_Ready = 0;
volatile LONG g_Missed = 0;

// The process's environment as the test set it last (not a C runtime's copy).
bool Setting(const char* name, char* value, DWORD size) {
  // The call returns the length without the terminator on success, 0 when the variable is unset,
  // and the needed size when the buffer is too small. Both bounds are therefore needed to accept
  // only a complete value.
  const DWORD n = GetEnvironmentVariableA(name, value, size);
  return n > 0 && n < size;
}

// The variable is read again at each step, so a test can choose another failing step between
// engine starts without reloading the driver.
bool FailAt(const char* step) {
  char fail[32];
  return Setting("RZ_FAKE_ASIO_FAIL", fail, sizeof fail) && std::strcmp(fail, step) == 0;
}

// Bytes of one sample in one channel. Of the types the tests use, 16-bit integers take 2 and type
// 20 takes 8, while types 8 and 19 fall to the default of 4.
long SampleBytes(long type) {
  switch (type) {
    case kAsioInt16Lsb: return 2;
    case 17: return 3;
    case 4: case 20: return 8;
    case 32: case 33: return 1;
    default: return 4;
  }
}

class FakeAsio final : public D_IASIO {
 public:
  FakeAsio() { InterlockedIncrement(&g_Objects); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    // The driver's own class id also serves as its interface id, which is how ASIO hosts ask for a
    // driver.
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, kFakeAsioClassId)) {
      *out = static_cast<D_IASIO*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
      // The thread works on this object, so it must have ended before the buffers and the object
      // go.
      stop();
      disposeBuffers();
      InterlockedDecrement(&g_Objects);
      delete this;
    }
    return (ULONG)left;
  }

  // Returns 1 for success and 0 for failure, unlike the methods that return kAsioOk. The sample
  // type is fixed here, so the environment must be set before the host calls this. On failure the
  // text waits in error_ for getErrorMessage.
  D_ASIOBool STDMETHODCALLTYPE init(void*) override {
    if (FailAt("init")) {
      std::strcpy(error_, "stand-in driver refused to start");
      return 0;
    }
    char type[16];
    type_ = Setting("RZ_FAKE_ASIO_TYPE", type, sizeof type) ? std::atol(type) : kAsioInt16Lsb;
    return 1;
  }
  void STDMETHODCALLTYPE getDriverName(char* name) override { std::strcpy(name, "Stand-in"); }
  long STDMETHODCALLTYPE getDriverVersion() override { return 1; }
  void STDMETHODCALLTYPE getErrorMessage(char* text) override { std::strcpy(text, error_); }

  D_ASIOError STDMETHODCALLTYPE start() override {
    // createBuffers must have succeeded first, since only it sets callbacks_. A second start while
    // the thread runs changes nothing.
    if (!callbacks_ || FailAt("start")) return kAsioHwMalfunction;
    if (thread_) return kAsioOk;
    stopping_ = 0;
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    return thread_ ? kAsioOk : kAsioHwMalfunction;
  }
  // Returns only once the thread has ended, so no buffer switch can follow it. It must not be
  // called from inside bufferSwitch: that runs on the very thread waited for here.
  D_ASIOError STDMETHODCALLTYPE stop() override {
    if (!thread_) return kAsioOk;
    InterlockedExchange(&stopping_, 1);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    return kAsioOk;
  }
  D_ASIOError STDMETHODCALLTYPE getChannels(long* inputs, long* outputs) override {
    *inputs = 0;
    *outputs = kChannels;
    return kAsioOk;
  }
  D_ASIOError STDMETHODCALLTYPE getLatencies(long* input, long* output) override {
    *input = 0;
    *output = frames_;
    return kAsioOk;
  }
  // A granularity of -1 tells an ASIO host that sizes go by powers of two, here 64 to 4096.
  // createBuffers itself checks only the range.
  D_ASIOError STDMETHODCALLTYPE getBufferSize(long* minimum, long* maximum, long* preferred,
                                              long* granularity) override {
    *minimum = kMinFrames;
    *maximum = kMaxFrames;
    *preferred = kPreferredFrames;
    *granularity = -1;
    return kAsioOk;
  }
  D_ASIOError STDMETHODCALLTYPE canSampleRate(D_ASIOSampleRate rate) override {
    return rate == 44100.0 || rate == 48000.0 ? kAsioOk : kAsioNotPresent;
  }
  D_ASIOError STDMETHODCALLTYPE getSampleRate(D_ASIOSampleRate* rate) override {
    *rate = rate_;
    return kAsioOk;
  }
  D_ASIOError STDMETHODCALLTYPE setSampleRate(D_ASIOSampleRate rate) override {
    if (canSampleRate(rate) != kAsioOk) return kAsioNotPresent;
    // Run works out its period once as it begins, so a new rate sets the pace from the next start.
    rate_ = rate;
    return kAsioOk;
  }
  D_ASIOError STDMETHODCALLTYPE getClockSources(D_ASIOClockSource*, long* count) override {
    *count = 0;
    return kAsioOk;
  }
  D_ASIOError STDMETHODCALLTYPE setClockSource(long) override { return kAsioOk; }
  D_ASIOError STDMETHODCALLTYPE getSamplePosition(D_ASIOSamples* position, D_ASIOTimeStamp* stamp) override {
    // Frames handed over so far, split into two 32-bit parts: 3 switches of 512 frames give lo
    // 1536 and hi 0. Missed periods are not counted in.
    const unsigned long long played = (unsigned long long)switches_ * (unsigned long long)frames_;
    position->hi = (unsigned long)(played >> 32);
    position->lo = (unsigned long)played;
    stamp->hi = stamp->lo = 0;
    return kAsioOk;
  }
  D_ASIOError STDMETHODCALLTYPE getChannelInfo(D_ASIOChannelInfo* info) override {
    if (info->channel < 0 || info->channel >= kChannels || info->isInput) return kAsioInvalidParameter;
    info->isActive = 1;
    info->channelGroup = 0;
    info->type = type_;
    std::snprintf(info->name, sizeof info->name, "Out %ld", info->channel + 1);
    return kAsioOk;
  }
  D_ASIOError STDMETHODCALLTYPE createBuffers(D_ASIOBufferInfo* infos, long channels, long frames,
                                              D_ASIOCallbacks* callbacks) override {
    if (FailAt("buffers")) return kAsioNoMemory;
    if (channels < 1 || channels > kChannels || frames < kMinFrames || frames > kMaxFrames || !callbacks) {
      return kAsioInvalidParameter;
    }
    // Stops a running thread and frees the earlier buffers, so a repeated call does not leak them
    // or change them under the thread.
    disposeBuffers();
    frames_ = frames;
    // Each channel has two separate halves of this size: 512 frames of 16-bit samples make 1024
    // bytes.
    const size_t half = (size_t)frames * (size_t)SampleBytes(type_);
    for (long c = 0; c < channels; ++c) {
      // Channels must come in order from 0, because the same index picks the entry in buffers_.
      // After a refusal here callbacks_ is still null, so start fails, and halves already
      // allocated are freed by the next disposeBuffers.
      if (infos[c].isInput || infos[c].channelNum != c) return kAsioInvalidParameter;
      for (int h = 0; h < 2; ++h) {
        // Filled with a pattern: a host that leaves a half unwritten shows.
        buffers_[c][h] = static_cast<unsigned char*>(std::malloc(half));
        std::memset(buffers_[c][h], 0x5a, half);
        infos[c].buffers[h] = buffers_[c][h];
      }
    }
    channels_ = channels;
    callbacks_ = callbacks;
    return kAsioOk;
  }
  D_ASIOError STDMETHODCALLTYPE disposeBuffers() override {
    // The thread reads the buffers and callbacks_, so it has to end before they are cleared. Freed
    // pointers are set to null, which makes repeated calls harmless.
    stop();
    for (auto& channel : buffers_) {
      for (auto*& half : channel) {
        std::free(half);
        half = nullptr;
      }
    }
    callbacks_ = nullptr;
    channels_ = 0;
    return kAsioOk;
  }
  D_ASIOError STDMETHODCALLTYPE controlPanel() override { return kAsioNotPresent; }
  D_ASIOError STDMETHODCALLTYPE future(long, void*) override { return kAsioInvalidParameter; }
  D_ASIOError STDMETHODCALLTYPE outputReady() override {
    InterlockedIncrement(&g_Ready);
    return kAsioOk;
  }

 private:
  static constexpr D_ASIOError kAsioNoMemory = -994;

  // One half per period of buffer-size frames, timed from the start. A
  // device's clock does not wait for a late host: periods this thread was
  // kept from (a loaded machine) pass unplayed, as a device's underrun does,
  // instead of being called back to back, which would mix a stall's worth of
  // sound at once and outrun the engine's refills.
  static DWORD WINAPI Run(void* self) {
    auto* d = static_cast<FakeAsio*>(self);
    char path[MAX_PATH];
    // Append mode lets a stop and a new start continue the same recording, so a test deletes the
    // file beforehand. Without the variable the switches still run and nothing is recorded.
    FILE* out = Setting("RZ_FAKE_ASIO_OUTPUT", path, sizeof path) ? std::fopen(path, "ab") : nullptr;
    LARGE_INTEGER frequency, begin, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&begin);
    const long bytes = SampleBytes(d->type_);
    const double period = (double)d->frames_ / d->rate_;
    for (long long n = 0; !d->stopping_; ++n) {
      for (;;) {
        QueryPerformanceCounter(&now);
        const double at = (double)(now.QuadPart - begin.QuadPart) / (double)frequency.QuadPart;
        // A period is missed once the next one is due as well.
        const long long missed = (long long)(at / period) - n - 1;
        // With 512 frames at 44100 Hz a period is about 11.6 ms. If period 1 is only reached at 40
        // ms, 40 / 11.6 truncates to 3, and 3 - 1 - 1 gives one missed period: n becomes 2, and
        // period 3 follows at once, being due as well.
        if (missed > 0) {
          n += missed;
          InterlockedExchangeAdd(&g_Missed, (LONG)missed);
        }
        // Period 0 is due immediately. Later ones are polled about every millisecond, which also
        // lets a stop request end the wait early.
        if (at >= n * period || d->stopping_) break;
        Sleep(1);
      }
      if (d->stopping_) break;
      // The half follows the period number, not the number of switches, so after an odd number of
      // missed periods the host is asked for the same half twice running.
      const int half = (int)(n & 1);
      // The host fills the half during this call, so its samples are read for the file only after
      // it returns.
      d->callbacks_->bufferSwitch(half, 1);
      ++d->switches_;
      InterlockedIncrement(&g_Switches);
      if (out) {
        for (long i = 0; i < d->frames_; ++i) {
          // Takes one sample from each channel's separate buffer in turn. With two 16-bit
          // channels, 512 frames add 2048 bytes per switch.
          for (long c = 0; c < d->channels_; ++c) std::fwrite(d->buffers_[c][half] + (size_t)i * bytes, 1, bytes, out);
        }
        std::fflush(out);
      }
    }
    if (out) std::fclose(out);
    return 0;
  }

  // The creator holds the first reference and has to release it.
  volatile LONG refs_ = 1;
  volatile LONG stopping_ = 0;
  HANDLE thread_ = nullptr;
  long type_ = kAsioInt16Lsb;
  long frames_ = kPreferredFrames;
  long channels_ = 0;
  long long switches_ = 0;
  D_ASIOSampleRate rate_ = 44100.0;
  D_ASIOCallbacks* callbacks_ = nullptr;
  // Indexed by channel, then by half.
  unsigned char* buffers_[kChannels][2] = {};
  char error_[128] = "";
};

// The factory is a single static object, so its reference counts are constants and nothing ever
// deletes it.
class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IClassFactory)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* driver = new FakeAsio;
    const HRESULT hr = driver->QueryInterface(id, out);
    // Drops the creation reference. If the query succeeded, the caller's reference keeps the
    // driver alive; if it failed, this deletes the driver.
    driver->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};
Factory g_Factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID type, REFIID id, void** out) {
  if (!IsEqualCLSID(type, kFakeAsioClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_Factory.QueryInterface(id, out);
}

// Always refusing to unload keeps COM from freeing the module between engine starts, which would
// lose the counters that tests read after a stop.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

// Driver objects alive, buffer switches called and output-ready calls seen.
extern "C" __declspec(dllexport) void WINAPI FakeAsioCounts(LONG* objects, LONG* switches, LONG* ready) {
  *objects = g_Objects;
  *switches = g_Switches;
  *ready = g_Ready;
}

// Periods that passed without a buffer switch (the driver's thread was late).
extern "C" __declspec(dllexport) LONG WINAPI FakeAsioMissedPeriods() { return g_Missed; }
