// The multimedia waveOut output: two 16-bit stereo blocks on the wave mapper,
// each mixed by the engine mixer and written again as the device finishes it.
// The output choice opens and closes it on the main thread when the waveOut
// setting is on; the finished-block callback runs on the system's thread and
// only mixes and writes.
#include <windows.h>
#include <mmreg.h>

#include <atomic>

#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundInternal.h"
#include "Core/Windows/RzWinApi.h"
#include "Sound/Windows/RzSoundCallWin.h"

namespace ReRaz {

namespace {

constexpr uint32_t kDefaultRate = 44100;
constexpr uint32_t kBlock = 4;  // 16-bit stereo

struct WaveOutState {
  int enabled = 0;
  uint32_t rateSetting = 0;   // 0: 44100
  int32_t framesSetting = 0;  // 0 or less: a thirtieth of a second
  HWAVEOUT device = nullptr;
  WAVEHDR headers[2] = {};
  uint8_t* block = nullptr;  // both halves
  uint32_t frames = 0;
  uint32_t prepared = 0;  // bit per prepared header
  std::atomic<int> closing{0};
};
WaveOutState g_WaveOut;

MMRESULT WaveOutCall(SoundFaultPoint point, MMRESULT (*call)(void*), void* context) {
  const HRESULT fault = Sound_TakeFault(point);
  if (fault != S_OK) return MMSYSERR_ERROR;
  return call(context);
}

// Mixes one block into the header's data and hands it to the device.
MMRESULT MixAndWrite(WAVEHDR* header) {
  MixSoundBuffers(header->lpData, header->lpData + 2, (int32_t)kBlock, (int32_t)g_WaveOut.frames);
  return WaveOutCall(
      kSoundFaultWaveOutWrite,
      [](void* h) { return WinAPI().Winmm.waveOutWrite(g_WaveOut.device, static_cast<WAVEHDR*>(h), sizeof(WAVEHDR)); },
      header);
}

void CALLBACK WaveOutDoneCallback(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR param1, DWORD_PTR) {
  if (message != WOM_DONE || g_WaveOut.closing.load()) return;
  MixAndWrite(reinterpret_cast<WAVEHDR*>(param1));
}

void CloseWaveOut() {
  const auto& api = WinAPI();
  g_WaveOut.closing.store(1);
  if (g_WaveOut.device) {
    api.Winmm.waveOutReset(g_WaveOut.device);
    for (int i = 0; i < 2; ++i) {
      if (g_WaveOut.prepared & (1u << i)) {
        api.Winmm.waveOutUnprepareHeader(g_WaveOut.device, &g_WaveOut.headers[i], sizeof(WAVEHDR));
      }
    }
    api.Winmm.waveOutClose(g_WaveOut.device);
  }
  g_WaveOut.device = nullptr;
  g_WaveOut.prepared = 0;
  RZ_FREE(g_WaveOut.block);
  g_WaveOut.block = nullptr;
}

int FailWaveOut(const char16_t* text) {
  if (text) AddLogUtf16(text);
  CloseWaveOut();
  return -1;
}

}  // namespace

int SetMmeOutputSetting(int enabled, uint32_t rate, int32_t frames) {
  g_WaveOut.enabled = enabled ? 1 : 0;
  g_WaveOut.rateSetting = rate;
  g_WaveOut.framesSetting = frames;
  return 0;
}

int IsMmeOutputEnabled() { return g_WaveOut.enabled; }

void DisableMmeOutput() { g_WaveOut.enabled = 0; }

int InitializeWaveOutOutput() {
  const auto& api = WinAPI();
  AddLogUtf16(u"MME waveOut の初期化を行います\n");
  SetSoundSelfMixing(true);
  g_WaveOut.closing.store(0);
  const uint32_t rate = g_WaveOut.rateSetting ? g_WaveOut.rateSetting : kDefaultRate;
  g_WaveOut.frames = g_WaveOut.framesSetting > 0 ? (uint32_t)g_WaveOut.framesSetting : rate / 30;

  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = kBlock;
  format.nAvgBytesPerSec = rate * kBlock;
  // The mixer writes what an extensible 16-bit stereo format describes.
  SoundOutputFormat& o = g_Sound.outputFormat;
  o.channels = 2;
  o.rate = rate;
  o.containerBits = 16;
  o.validBits = 16;
  o.blockAlign = kBlock;
  o.isFloat = 0;
  AddLogFormatUtf16(u"チャンネル数  　   : %d ch", 2);
  AddLogFormatUtf16(u"量子化ビット深度   : %d bit", 16);
  AddLogFormatUtf16(u"有効ビット深度　   : %d bit", 16);
  AddLogFormatUtf16(u"サンプリングレート : %d Hz", (int)rate);
  AddLogUtf16(u"データ形式         : 整数型\n");
  AddLogFormatUtf16(u"遅延時間           : %.3f ms", g_WaveOut.frames * 1000.0 / rate);
  if (SetupSelfMixBuffer(0, (int32_t)g_WaveOut.frames) != 0) return FailWaveOut(nullptr);

  struct Open {
    WAVEFORMATEX* format;
  } open{&format};
  if (WaveOutCall(
          kSoundFaultWaveOutOpen,
          [](void* c) {
            return WinAPI().Winmm.waveOutOpen(&g_WaveOut.device, WAVE_MAPPER, static_cast<Open*>(c)->format,
                                              reinterpret_cast<DWORD_PTR>(WaveOutDoneCallback), 0, CALLBACK_FUNCTION);
          },
          &open) != MMSYSERR_NOERROR) {
    g_WaveOut.device = nullptr;
    return FailWaveOut(u"waveOutOpen が失敗しました\n");
  }
  const uint32_t bytes = g_WaveOut.frames * kBlock;
  g_WaveOut.block = static_cast<uint8_t*>(RZ_CALLOC((size_t)bytes * 2));
  if (!g_WaveOut.block) return FailWaveOut(u"waveOutWrite 用のバッファの確保に失敗しました\n");
  for (int i = 0; i < 2; ++i) {
    WAVEHDR& h = g_WaveOut.headers[i];
    h = WAVEHDR{};
    h.lpData = reinterpret_cast<LPSTR>(g_WaveOut.block + (size_t)bytes * i);
    h.dwBufferLength = bytes;
    if (api.Winmm.waveOutPrepareHeader(g_WaveOut.device, &h, sizeof h) != MMSYSERR_NOERROR) {
      return FailWaveOut(u"waveOutPrepareHeader が失敗しました\n");
    }
    g_WaveOut.prepared |= 1u << i;
  }
  for (WAVEHDR& h : g_WaveOut.headers) {
    if (MixAndWrite(&h) != MMSYSERR_NOERROR) return FailWaveOut(u"waveOutWrite が失敗しました\n");
  }
  AddLogUtf16(u"MME waveOut の初期化は正常に終了しました\n");
  return 0;
}

int TerminateWaveOutOutput() {
  CloseWaveOut();
  return 0;
}

}  // namespace ReRaz
