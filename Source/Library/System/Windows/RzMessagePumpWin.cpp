// The message pump: window messages, idling while the window is inactive,
// deferred activation changes and the engine's periodic work, once a frame.
#include "Sound/RzSound.h"
#include "Input/RzInput.h"
#include "Input/RzInputString.h"
#include "Input/RzNetwork.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzASyncLoad.h"
#include "Core/RzApiLock.h"
#include "Core/RzClock.h"
#include "Core/RzHandle.h"
#include "Core/RzMemory.h"
#include "System/RzSystem.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

namespace {

// Not while a flip or a mode change runs: the mode change pumps once at its
// end, and must not stop there until the window comes back.
bool IsIdling(const EngineWindowState& s) {
  return (!s.active || s.minimized) && !s.settings.runWhileInactive && !IsGraphicsBusy();
}

// The sound processing thread does this work, except on a single processor.
void SingleProcessorSoundWork(const EngineWindowState& s) {
  if (s.settings.logicalProcessors > 1) return;
  ProcessStreamSoundsTick();
  ProcessSoftSoundPlayersTick();
  RemoveStoppedFromPlayList();
  RemoveStoppedFromPlayingList();
}

void IdleWork(const EngineWindowState& s) {
  UpdateHeapClock();
  ProcessNetworkMessages(1);
  SingleProcessorSoundWork(s);
  DeleteFinishedAutoDeleteSounds();
  Graphics_Hardware_ReleaseIdleMemCaches();
  ProcessDeferredHandleFrees(0);
  RunMainThreadRequests();
  WinAPI().Kernel32.Sleep(1);
}

// Takes the waiting messages and dispatches them; false when the message
// loop is to end at once (a quit came earlier).
bool TakeMessages(EngineWindowState& s, bool* took) {
  const auto& api = WinAPI();
  for (;;) {
    MSG message;
    // An empty queue ends at the first look: the unfiltered look also sees
    // the thread's and the window's messages, and each empty look waits on
    // the system (about 0.1 ms a look under Wine).
    if (!WinAPI_PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE)) return true;
    bool got = WinAPI_PeekMessage(&message, nullptr, 0, 0, PM_REMOVE) != 0;
    if (!got) got = WinAPI_PeekMessage(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE) != 0;
    if (!got) got = api.User32.PeekMessageW(&message, s.mainWindow, 0, 0, PM_REMOVE) != 0;
    if (!got) return true;
    *took = true;
    if (message.message == WM_ACTIVATEAPP && IsWindowedLike()) s.active = LOWORD(message.wParam);
    if (s.quitReceived) return false;  // nothing is dispatched after the quit
    if (message.message == WM_QUIT) {
      s.quitReceived = 1;
      RequestEngineEnd();
    }
    api.User32.TranslateMessage(&message);
    WinAPI_DispatchMessage(&message);
  }
}

}  // namespace

int PumpEngineMessages() {
  LockEngineAPI();
  const int result = PumpWindowMessages();
  UnlockEngineAPI();
  return result;
}

int PumpWindowMessages() {
  EngineWindowState& s = GetEngineWindowState();
  if (s.textInputGuard) return 0;
  const auto& api = WinAPI();
  s.pumpRunning = 1;
  if (!s.mainWindow) {
    s.pumpRunning = 0;
    return s.quitReceived ? -1 : 0;
  }
  const bool mainThread = api.Kernel32.GetCurrentThreadId() == s.mainThreadId;

  bool idleRecorded = false;
  bool tookPrevious = false;
  for (int pass = 0;; ++pass) {
    const bool idling = IsIdling(s);
    if (pass > 0 && (!idling || s.closePosted || s.ringCount != 0)) {
      if (!tookPrevious || s.quitReceived) break;
    }
    if (idling && !idleRecorded) {
      s.inactiveSince = 1;
      s.inactiveSinceTime = GetMillisecondClock();
      idleRecorded = true;
    }
    if (idling) api.Kernel32.Sleep(1);
    if (s.redrawPending) {
      const int32_t now = GetMillisecondClock();
      if (MillisecondClockDiff(now, s.redrawTime) > 64) {
        FlipScreenEntry();
        s.redrawTime = now;
        s.redrawPending = 0;
      }
    }
    bool took = false;
    const bool goOn = TakeMessages(s, &took);
    tookPrevious = took;
    if (!goOn) break;
    if (idling) IdleWork(s);
    if (s.quitReceived || !mainThread) break;
    // While the engine closes, an inactive window does not hold the pump.
    if (s.closeState != 0 && pass >= 9) break;
  }

  if (mainThread) ApplyMenuVisibility();
  if (!s.closePosted) {
    while (s.ringCount > 0) {
      const DeferredActivation entry = s.ring[s.ringRead];
      s.ringRead = (s.ringRead + 1) % kActivationRingSize;
      --s.ringCount;
      HandleWindowActivation((WPARAM)entry.wParam, (LPARAM)entry.lParam, entry.fromActivateApp, 0);
    }
  }

  SingleProcessorSoundWork(s);
  DeleteFinishedAutoDeleteSounds();
  Graphics_Hardware_ReleaseIdleMemCaches();
  if (!s.quitReceived) {
    ProcessDeferredHandleFrees(0);
    RunMainThreadRequests();
  }
  UpdateAllMusicPlayStates();
  RefreshKeyboardState(0);
  UpdatePadVibration();
  ProcessNetworkMessages(1);
  UpdateHeapClock();
  CheckSoundDeviceChange();
  s.textInputGuard = 1;
  ProcessTextInput();
  s.textInputGuard = 0;

  s.pumpRunning = 0;
  return s.quitReceived ? -1 : 0;
}

int QueueWindowActivation(WPARAM wParam, LPARAM lParam, int fromActivateApp, int skipRepaint) {
  EngineWindowState& s = GetEngineWindowState();
  if (s.pumpRunning && !s.creatingWindow && s.ringCount < kActivationRingSize) {
    DeferredActivation& entry = s.ring[s.ringWrite];
    entry.wParam = (uint64_t)wParam;
    entry.lParam = (uint64_t)lParam;
    entry.fromActivateApp = fromActivateApp;
    s.ringWrite = (s.ringWrite + 1) % kActivationRingSize;
    ++s.ringCount;
    return 0;
  }
  HandleWindowActivation(wParam, lParam, fromActivateApp, skipRepaint);
  return 0;
}

int ShouldIdleWhileInactive() {
  const EngineWindowState& s = GetEngineWindowState();
  return !IsGraphicsBusy() && !s.painting && (!s.active || s.minimized) && !s.settings.runWhileInactive ? 1
                                                                                                        : 0;
}

void WaitWhileWindowInactive() {
  EngineWindowState& s = GetEngineWindowState();
  if (!ShouldIdleWhileInactive() || s.quitReceived || !s.mainWindow) return;
  s.inactiveSince = 1;
  s.inactiveSinceTime = GetMillisecondClock();
  while (PumpWindowMessages() == 0) {
    if (s.active && !s.minimized) break;
  }
}

int WaitMilliseconds(int milliseconds) {
  const int64_t start = GetRawTimerCount();
  if (milliseconds > 4) {
    const int64_t pumpPart = MillisecondsToTimerCount(milliseconds - 4);
    while (GetRawTimerCount() - start < pumpPart) {
      if (PumpWindowMessages() != 0) return 0;
      WinAPI().Kernel32.Sleep(1);
    }
  }
  const int64_t total = MillisecondsToTimerCount(milliseconds);
  while (GetRawTimerCount() - start < total) {
  }
  return 0;
}

}  // namespace ReRaz
