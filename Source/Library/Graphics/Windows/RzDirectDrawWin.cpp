// The vertical-blank service over a DirectDraw 7 object (see RzDirectDraw.h).
#include "Graphics/Windows/RzDirectDraw.h"

#include <ddraw.h>

#include "Core/RzClock.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Core/RzLog.h"
#include "Core/Windows/RzWinApi.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

namespace {

// DirectDraw's own failure codes of the set-up, recorded as the engine's last error.
constexpr int32_t kErrorNoDirectDraw = 0x1020001;
constexpr int32_t kErrorDirectDrawInit = 0x1020002;
// Raw timer readings are never all bits set, so that value marks "unknown".
constexpr int64_t kPeriodUnknown = -1;
// The measurement: at most this many blanks, and this many steady intervals in a row.
constexpr int kMeasureWaits = 60;
constexpr int kSteadyIntervals = 10;

struct VBlankState {
  IDirectDraw7* object;
  int64_t period;
  int64_t lastWait;
};
VBlankState g_VBlank{nullptr, kPeriodUnknown, 0};
DirectDrawHooks g_Hooks;

int WaitForBlank() {
  if (g_Hooks.waitForBlank) return g_Hooks.waitForBlank();
  if (!g_VBlank.object) return -1;
  return SUCCEEDED(g_VBlank.object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr)) ? 0 : -1;
}

int64_t Now() { return g_Hooks.rawTimer ? g_Hooks.rawTimer() : GetRawTimerCount(); }

void SleepMs(int milliseconds) {
  if (g_Hooks.sleepMs) {
    g_Hooks.sleepMs(milliseconds);
  } else {
    WinAPI().Kernel32.Sleep((DWORD)milliseconds);
  }
}

bool HasObject() { return g_VBlank.object != nullptr || g_Hooks.waitForBlank != nullptr; }

}  // namespace

int DirectDraw_Setup() {
  GraphicsPlatform::EnsureWinApi();
  DirectDraw_Release();
  AddLogUtf16(u"DirectDraw オブジェクトの取得を行います....  ");
  IDirectDraw7* object = nullptr;
  if (FAILED(WinAPI_CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                                     reinterpret_cast<void**>(&object), 0)) ||
      !object) {
    AddErrorLogUtf16(kErrorNoDirectDraw, u"オブジェクトの取得に失敗しました\n");
    return -1;
  }
  AddLogUtf16(u"成功\n");
  AddLogUtf16(u"引き続き初期化処理... ");
  if (FAILED(object->Initialize(nullptr))) {
    AddErrorLogUtf16(kErrorDirectDrawInit, u"DirectDrawオブジェクトの初期化に失敗しました\n");
    object->Release();
    return -1;
  }
  AddLogUtf16(u"初期化に成功しました\n");
  const DWORD level = DDSCL_NORMAL | (GetEngineWindowState().fpuPreserve ? DDSCL_FPUPRESERVE : 0);
  // No window: the normal level needs none, and under Wine an object bound to
  // the engine window takes the window's GDI surface away, so that every
  // software present went to the display server directly (a third of a frame).
  object->SetCooperativeLevel(nullptr, level);
  g_VBlank.object = object;
  return 0;
}

void* DirectDraw_GetObject() { return g_VBlank.object; }

void DirectDraw_Release() {
  if (!g_VBlank.object) return;
  g_VBlank.object->Release();
  g_VBlank.object = nullptr;
}

int64_t DirectDraw_GetRefreshPeriod() { return g_VBlank.period; }

void DirectDraw_MeasureRefreshPeriod() {
  GraphicsPlatform::EnsureWinApi();
  g_VBlank.period = kPeriodUnknown;
  if (!HasObject()) return;
  const int64_t tolerance = MillisecondsToTimerCount(1);
  WaitForBlank();
  int64_t previousTime = Now();
  int64_t previousInterval = 0;
  int64_t sum = 0;
  int steady = 0;
  for (int i = 0; i < kMeasureWaits; ++i) {
    WaitForBlank();
    const int64_t time = Now();
    const int64_t interval = time - previousTime;
    previousTime = time;
    const int64_t change = interval - previousInterval;
    if (change > -tolerance && change < tolerance) {
      ++steady;
      sum += interval;
    } else {
      steady = 0;
      sum = 0;
    }
    previousInterval = interval;
    if (steady == kSteadyIntervals) {
      g_VBlank.period = sum / steady;
      break;
    }
    SleepMs(5);
  }
  DirectDraw_WaitVSync();
}

void DirectDraw_WaitVSync() {
  GraphicsPlatform::EnsureWinApi();
  if (!HasObject()) return;
  // Wake a little before the blank so that the wait itself is short.
  const int64_t waitTime = g_VBlank.period != kPeriodUnknown ? g_VBlank.period - MillisecondsToTimerCount(3)
                                                             : MillisecondsToTimerCount(4);
  if (Now() - g_VBlank.lastWait >= waitTime) {
    WaitForBlank();
    g_VBlank.lastWait = Now();
    SleepMs(0);
    return;
  }
  SleepMs(0);
  while (Now() - g_VBlank.lastWait < waitTime) SleepMs(1);
  WaitForBlank();
  g_VBlank.lastWait = Now();
}

void DirectDraw_SetHooks(const DirectDrawHooks* hooks) { g_Hooks = hooks ? *hooks : DirectDrawHooks{}; }

const VBlankServiceOps* GetVBlankService() {
  static const VBlankServiceOps service{DirectDraw_Setup, DirectDraw_Release, DirectDraw_GetObject,
                                        DirectDraw_MeasureRefreshPeriod, DirectDraw_WaitVSync};
  return &service;
}

}  // namespace ReRaz
