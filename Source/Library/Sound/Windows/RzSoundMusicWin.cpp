// The Windows half of MIDI: the music-mode output (DirectSound8 set up
// through a DirectMusic performance, with the loader and the output-port
// listing), the performance's segment calls and the MCI sequencer commands
// (through the API table). The output choice calls the start-up and
// shutdown; the Music handle logic (RzSoundMusic.cpp) calls the rest, all
// on the main thread.
#include "Core/Windows/RzWinApi.h"

#include <dmusici.h>

#include "Core/RzLog.h"
#include "Sound/RzSoundInternal.h"
#include "Sound/Windows/RzSoundCallWin.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

namespace {

int g_MusicMode = 0;
IDirectMusicLoader8* g_Loader = nullptr;
IDirectMusicPerformance8* g_Performance = nullptr;
IDirectMusic* g_DirectMusic = nullptr;

// The performance is stopped and closed down while the DirectMusic object and the loader still
// exist, and is released before them. Objects that were not created are null, so this also serves
// a start-up that failed part-way.
void ReleaseDirectMusicObjects() {
  if (g_Performance) {
    g_Performance->Stop(nullptr, nullptr, 0, 0);
    g_Performance->CloseDown();
  }
  SoundRelease(g_Performance);
  SoundRelease(g_DirectMusic);
  SoundRelease(g_Loader);
}

// A failed music-mode start moves the choice on to the other outputs.
int FailDirectMusic(const char16_t* text) {
  AddLogUtf16(text);
  AddLogUtf16(u"前バージョンでの初期化処理に移ります\n");
  ReleaseDirectMusicObjects();
  g_MusicMode = 0;
  return -1;
}

template <class T>
HRESULT CreateMusicObject(SoundFaultPoint point, const CLSID& type, const IID& iid, T** out) {
  return SoundHold(SoundCall(point,
                             [&] {
                               return WinAPI_CoCreateInstance(type, nullptr, CLSCTX_INPROC_SERVER, iid,
                                                              reinterpret_cast<void**>(out), 0);
                             }),
                   *out);
}

void LogOutputPorts() {
  AddLogUtf16(u"Output port");
  for (DWORD i = 0;; ++i) {
    DMUS_PORTCAPS caps{};
    caps.dwSize = sizeof caps;
    // Ports are numbered without gaps, so the first index that does not return S_OK, S_FALSE past
    // the last port, ends the list.
    if (g_DirectMusic->EnumPort(i, &caps) != S_OK) break;
    // Input ports are skipped but keep their index: if port 1 is an input, the log shows Device0
    // and then Device2.
    if (caps.dwClass != DMUS_PC_OUTPUTCLASS) continue;
    caps.wszDescription[DMUS_MAX_DESCRIPTION - 1] = 0;
    AddLogFormatUtf16(u"%s  Device%d:%s  ", (caps.dwFlags & DMUS_PC_SOFTWARESYNTH) ? u"Software" : u"Hardware",
                      (int)i, caps.wszDescription);
  }
}

}  // namespace

// Accepts 0 to 2; any other value returns -1 and leaves the current mode unchanged.
int SetSoundMusicModeSetting(int mode) {
  if (mode < 0 || mode > 2) return -1;
  g_MusicMode = mode;
  return 0;
}

int GetSoundMusicMode() { return g_MusicMode; }

int InitializeDirectMusicOutput() {
  AddLogUtf16(u"DirectSound8 の初期化を行います\n");
  if (FAILED(CreateMusicObject(kSoundFaultDirectMusicLoader, CLSID_DirectMusicLoader, IID_IDirectMusicLoader8,
                               &g_Loader)) ||
      !g_Loader) {
    // Reached on failure or on success without an object; the pointer is cleared so that the
    // clean-up does not use it.
    g_Loader = nullptr;
    return FailDirectMusic(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
  }
  if (FAILED(CreateMusicObject(kSoundFaultDirectMusicPerformance, CLSID_DirectMusicPerformance,
                               IID_IDirectMusicPerformance8, &g_Performance)) ||
      !g_Performance) {
    g_Performance = nullptr;
    return FailDirectMusic(u"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
  }
  // The performance drives the device DirectSound's own set-up opened.
  HRESULT hr = E_FAIL;
  // hr starts as a failure, so when the DirectSound set-up fails, Init is skipped and the common
  // failure exit below is taken.
  if (InitializeDirectSoundOutput() == 0) {
    hr = SoundCall(kSoundFaultDirectMusicInit, [] {
      return g_Performance->Init(&g_DirectMusic, reinterpret_cast<IDirectSound*>(GetDirectSoundDevice()),
                                 GetEngineWindowState().mainWindow);
    });
    if (SUCCEEDED(hr) && g_DirectMusic) {
      Sound_CountObject(1);
    } else {
      g_DirectMusic = nullptr;
      hr = E_FAIL;
      // Undoes the DirectSound set-up that succeeded just above; when that set-up itself failed,
      // this is not reached.
      AbandonDirectSoundOutput();
    }
  }
  if (FAILED(hr)) return FailDirectMusic(u"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
  LogOutputPorts();
  return 0;
}

int TerminateDirectMusicOutput() {
  if (!g_Performance && !g_Loader) return 0;
  ReleaseDirectMusicObjects();
  return 0;
}

// Swaps the pointer without touching either reference count, so the caller becomes responsible for
// the returned performance and this module for the new one.
IDirectMusicPerformance8* Sound_ReplaceMusicPerformance(IDirectMusicPerformance8* performance) {
  IDirectMusicPerformance8* old = g_Performance;
  g_Performance = performance;
  return old;
}

// ---- Music handle platform calls ----

int MusicPlatform_MciPlayFromStart(uint32_t deviceId) {
  const auto send = WinAPI().Winmm.mciSendCommandW;
  if (!send) return -1;
  MCI_PLAY_PARMS play{};
  play.dwCallback = (DWORD_PTR)GetEngineWindowState().mainWindow;
  play.dwFrom = 0;
  // MCI_FROM makes dwFrom count, so playback restarts at position 0. Without a wait flag the
  // command returns at once, and MCI_NOTIFY has the end reported by a message to the main window.
  return send(deviceId, MCI_PLAY, MCI_NOTIFY | MCI_FROM, (DWORD_PTR)&play) == 0 ? 0 : -1;
}

int MusicPlatform_MciClose(uint32_t deviceId) {
  const auto send = WinAPI().Winmm.mciSendCommandW;
  if (!send) return -1;
  return send(deviceId, MCI_CLOSE, 0, 0) == 0 ? 0 : -1;
}

int MusicPlatform_StopSegment(void* segment) {
  if (!g_Performance) return -1;
  return SUCCEEDED(g_Performance->StopEx(static_cast<IUnknown*>(segment), 0, 0)) ? 0 : -1;
}

int MusicPlatform_IsSegmentPlaying(void* segment) {
  if (!g_Performance) return 0;
  // S_OK and S_FALSE are both success codes, so the result is compared with S_FALSE; SUCCEEDED
  // could not tell playing from stopped.
  return g_Performance->IsPlaying(static_cast<IDirectMusicSegment*>(segment), nullptr) != S_FALSE ? 1 : 0;
}

int MusicPlatform_ReleaseSegment(void* segment) {
  auto* s = static_cast<IDirectMusicSegment8*>(segment);
  if (!g_Performance || !g_Loader) return -1;
  // Unloading needs the live performance, so it comes before the references are dropped. If it
  // fails, nothing has been released and the caller still owns the segment.
  if (FAILED(s->Unload(g_Performance))) return -1;
  // The loader keeps its own reference to objects it has loaded; that one is dropped first, then
  // the handle's.
  g_Loader->ReleaseObjectByUnknown(s);
  s->Release();
  return 0;
}

int MusicPlatform_DeleteFile(const WChar* path) {
  const auto remove = WinAPI().Kernel32.DeleteFileW;
  return remove && remove(path) ? 0 : -1;
}

}  // namespace ReRaz
