// The host build's sound output: a device of its own format that nothing
// plays. The engine mixer runs for it whenever the message pump runs (one
// device buffer per pump), so waits and positions behave as on a device;
// tests also call MixSoundBuffers themselves.
#include "Core/RzMemory.h"
#include "Sound/RzSoundInternal.h"

namespace ReRaz {

namespace {
constexpr int32_t kHostDeviceFrames = 1024;
SoundOutputFormat g_HostFormat = {2, 48000, 16, 16, 4, 0};
int g_Open = 0;
uint8_t g_DeviceBuffer[kHostDeviceFrames * 8 * 2];
}  // namespace

void SetHostSoundOutputFormat(const SoundOutputFormat& format) { g_HostFormat = format; }

namespace {
void (*g_Sink)(const uint8_t*, size_t) = nullptr;
}  // namespace

void SetHostSoundSink(void (*sink)(const uint8_t* frames, size_t bytes)) { g_Sink = sink; }

int InitializeSoundOutput() {
  if (g_Open) return -1;
  SetSoundSelfMixing(true);
  g_Sound.outputFormat = g_HostFormat;
  InstallSoundPlatformBufferOps(nullptr, nullptr);
  if (SetupSelfMixBuffer(g_HostFormat.isFloat, kHostDeviceFrames) != 0) {
    SetSoundSelfMixing(false);
    return -1;
  }
  g_Open = 1;
  g_Sound.outputReady = 1;
  return 0;
}

int TerminateSoundOutput() {
  g_Open = 0;
  g_Sound.outputReady = 0;
  SetSoundSelfMixing(false);
  return 0;
}

int FinishSoundOutputInit() { return 0; }
int StopSoundProcessThread() { return 0; }
int GetWasapiClockPosition(uint64_t*, uint64_t*) { return -1; }
int IsDirectSoundOutput() { return 0; }
int SetWasapiDisabledSetting(int) { return 0; }
int SetMmeOutputSetting(int, uint32_t, int32_t) { return 0; }
int SetAsioOutputSetting(int, int, int32_t, uint32_t) { return 0; }
int SetXAudio2OutputSetting(int) { return 0; }
int CheckSoundDeviceChange() { return 0; }

void SoundWaitWhileInactive() {}

int SoundPumpMessages() {
  if (g_Open) {
    const int32_t sampleBytes = (int32_t)(g_HostFormat.containerBits / 8);
    MixSoundBuffers(g_DeviceBuffer, g_DeviceBuffer + sampleBytes, (int32_t)g_HostFormat.blockAlign, kHostDeviceFrames);
    if (g_Sink) g_Sink(g_DeviceBuffer, (size_t)kHostDeviceFrames * g_HostFormat.blockAlign);
  }
  return 0;
}

int SoundIsEndRequested() { return 0; }

}  // namespace ReRaz
