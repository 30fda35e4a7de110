// Engine start-up and shutdown, the run-state flags, COM and the fatal exit.
#include "System/RzSystem.h"

#include <atomic>
#include <cstdarg>

#include "Live2D/RzLive2D.h"
#include "Model/RzModel.h"
#include "Movie/RzMovie.h"
#include "Sound/RzSound.h"
#include "Input/RzInput.h"
#include "Input/RzInputString.h"
#include "Input/RzNetwork.h"
#include "Core/RzASyncLoad.h"
#include "Core/RzApiLock.h"
#include "Files/RzArchive.h"
#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Core/RzClock.h"
#include "Files/RzFileStream.h"
#include "Core/RzFormat.h"
#include "Core/RzHandle.h"
#include "Image/RzImageDecode.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Graphics/RzOnScreenLog.h"
#include "Core/RzPlatform.h"
#include "Software/RzSoftImage.h"
#include "Core/RzString.h"
#include "System/RzSystemInfo.h"
#include "Core/RzThread.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

namespace {

std::atomic<int32_t> g_Initialized{0};
std::atomic<int32_t> g_Starting{0};
std::atomic<int32_t> g_EndRequested{0};
int32_t g_ComInitialized = 0;
// The thread that called StartEngine: the engine's main thread.
std::atomic<uint32_t> g_StartThread{0};
// The working folder at start-up, set back at shutdown. Kept apart from the
// window record, which the window set-up clears.
WChar g_StartupDir[kStartupDirBytes / sizeof(WChar)];

constexpr int32_t kErrorStartRefused = 0x1010001;

int DefaultDesktopColorDepth() {
  const auto& api = WinAPI();
  HDC dc = api.User32.GetDC(nullptr);
  if (!dc) return 0;
  const int depth = api.Gdi32.GetDeviceCaps(dc, PLANES) * api.Gdi32.GetDeviceCaps(dc, BITSPIXEL);
  api.User32.ReleaseDC(nullptr, dc);
  return depth;
}

// Finds out whether the display can show the requested full-screen mode,
// falling back from 640 x 480 x 16 to 32 bits.
void ProbeFullScreenMode() {
  bool accept32 = false;
  for (;;) {
    const int bits = GetScreenColorBitDepth();
    int width = 0;
    int height = 0;
    GetScreenSize(&width, &height);
    AddLogFormatUtf16(u"設定されている画面設定 %dx%d %dbit color", width, height, bits);
    const int display = EnsureDisplayInfo() == 0 ? g_DisplayTable.primaryIndex : 0;
    const int count = GetDisplayModeCount(display);
    for (int i = 0; i < count; ++i) {
      const DisplayModeInfo mode = GetDisplayModeInfo(i, display);
      if (mode.width == width && mode.height == height &&
          (mode.colorBits == bits || (accept32 && mode.colorBits == 32)))
        return;
    }
    AddLogFormatUtf16(u"対応している画面モードなし");
    if (width != 640 || height != 480 || bits != 16) return;
    if (IsHardwareRenderingUsable()) {
      if (accept32) return;
      accept32 = true;
    } else {
      SetScreenModeRequest(640, 480, 32, g_Screen.refreshRate);
    }
  }
}

// Takes down whatever is up, in the shutdown's order. Every step is safe for
// a module that never started, so a failed start-up runs it too.
void RunShutdownSteps(bool failedStart) {
  EngineWindowState& state = GetEngineWindowState();
  WinAPI();
  SetASyncLoadEnabled(0);
  while (GetASyncLoadRequestCount() > 0) {
    ProcessDeferredHandleFrees(0);
    RunMainThreadRequests();
    SleepEngineThread(1);
  }
  ProcessDeferredHandleFrees(1);
  state.closeState = 1;

  DeleteAllSoftImage();
  TermOnScreenLog();
  TerminateNetwork();
  TerminateLive2D();
  StopFileSoundHandle();
  TerminateModelSystem();
  TerminateGraphicsSystem();
  TerminateBaseImageModule();
  TerminateSoftImageHandle();
  TerminateMovieHandles();
  TerminateInputDevices();
  TerminateTextInput();
  TerminateSoundSystem();
  TerminateSoundConvertPlatform();
  TerminateMainWindow();
  TerminateCOM();
  g_Initialized.store(0);

  // Logged while the log is still open: a later entry would start a new file.
  if (failedStart) {
    DecLogIndent();
    AddLogFormatUtf16(u"RIvodazの初期化処理失敗");
    g_Starting.store(0);
  }

  while (state.mainWindow && !state.quitReceived && !state.windowDestroyed) {
    if (PumpWindowMessages() != 0) break;
  }
  const auto& api = WinAPI();
  UnregisterMainWindowClass();
  // Only the engine's own window is waited for, and not for ever: another
  // program's window of the same class is none of this shutdown's business.
  for (int i = 0; i < 50 && state.mainWindow && api.User32.IsWindow(state.mainWindow); ++i) {
    api.User32.DestroyWindow(state.mainWindow);
    api.Kernel32.Sleep(100);
  }
  state.mainWindow = nullptr;
  UnregisterMainWindowClass();  // fails above while a window of it still exists
  // The quit the window posted must not end the program's next start.
  if (state.windowDestroyed) {
    MSG quit;
    while (WinAPI_PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }

  SetStreamCurrentDir(g_StartupDir);
  TermArchiveManager();
  DumpLiveAllocations();
  CloseLog();
  TermMemory();
  UnloadWinAPIFunctions();
}

int FailStartup() {
  RunShutdownSteps(true);
  return -1;
}

// A failed start also gives back the API lock it set up, unless another
// thread is waiting for it.
void TearDownIdleApiLock() {
  EngineAPILock& lock = GetEngineAPILock();
  if (!lock.setUp) return;
  RZ_ENTER_LOCK(&lock.guard);
  const bool idle = !lock.held && lock.queueLength == 0;
  LeaveTaggedCriticalSection(&lock.guard);
  if (idle) TearDownEngineAPILock();
}

}  // namespace

int (*g_DesktopColorDepthQuery)() = DefaultDesktopColorDepth;

int QueryDesktopColorDepth() { return g_DesktopColorDepthQuery(); }

int IsEngineInitialized() { return g_Initialized.load(); }
int IsEngineStarting() { return g_Starting.load(); }

int RequestEngineEnd() {
  WinAPI();
  g_EndRequested.store(1);
  return 0;
}

int IsEngineEndRequested() {
  WinAPI();
  return g_EndRequested.load();
}

int ClearEngineEndRequest() {
  WinAPI();
  g_EndRequested.store(0);
  return 0;
}

int InitializeCOM() {
  WinAPI();
  if (g_ComInitialized) return -1;
  AddLogUtf16(u"ＣＯＭの初期化... ");
  const HRESULT result = WinAPI().Ole32.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(result)) {
    AddLogUtf16(u"失敗\n");
    return -1;
  }
  AddLogUtf16(u"成功\n");
  g_ComInitialized = 1;
  return 0;
}

int TerminateCOM() {
  WinAPI();
  if (!g_ComInitialized) return -1;
  WinAPI().Ole32.CoUninitialize();
  AddLogUtf16(u"ＣＯＭを終了... 完了\n");
  g_ComInitialized = 0;
  return 0;
}

int StartEngine() {
  WinAPI();
  if (g_Initialized.load()) return 0;
  LockEngineAPI();
  g_StartThread.store(GetCurrentEngineThreadId());
  const int result = PerformEngineStartup();
  UnlockEngineAPI();
  if (result != 0) TearDownIdleApiLock();
  return result;
}

int StopEngine() {
  WinAPI();
  if (!g_Initialized.load()) return 0;
  LockEngineAPI();
  const int result = PerformEngineShutdown();
  UnlockEngineAPI();
  WinAPI();  // the shutdown unloaded the table
  TearDownEngineAPILock();
  return result;
}

int PerformEngineStartup() {
  if (g_Initialized.load()) return 0;
  AddLogFormatUtf16(u"RIvodazの初期化処理開始");
  IncLogIndent();
  WinAPI();
  EngineWindowState& state = GetEngineWindowState();
  state.quitReceived = 0;
  g_Starting.store(1);
  ClearEngineEndRequest();

  InitCharCodes();
  InitArchiveManager();
  SetupFileStreamTable(nullptr);
  g_StartupDir[0] = 0;
  GetStreamCurrentDir(g_StartupDir, sizeof g_StartupDir);
  OpenLogFile();

  if (!IsWindowedMode() && GetFullScreenResolutionMode() != 0) ProbeFullScreenMode();

  // The engine draws at the desktop's own depth in a window and in full
  // screen without a mode of its own; it has no 24-bit pixel formats.
  const bool atDesktopDepth = IsWindowedMode() || GetFullScreenResolutionMode() == 0;
  if (GetScreenColorBitDepth() == 24 || (atDesktopDepth && QueryDesktopColorDepth() == 24)) {
    AddLogUtf16(u"RIvodazは２４ビットカラーモードに対応していません\n");
    DecLogIndent();
    AddErrorLogFormatUtf16(kErrorStartRefused, u"RIvodazの初期化処理失敗");
    g_Starting.store(0);
    return -1;
  }

  InitTimerFrequency();
  LogSystemInformation();
  SetGraphRestoreHook(nullptr);
  InitializeCOM();

  if (SetupMainWindow() != 0) return FailStartup();
  if (InitializeInputDevices() == -1) return FailStartup();
  InitializeSoundConvertPlatform();
  InitializeSoundSystem();
  InitializeBaseImageModule();
  InitializeSoftImageHandle();
  InitializeMovieHandles();
  if (InitializeGraphicsSystem() < 0) return FailStartup();
  InitializeTextInput();

  g_Initialized.store(1);
  if (!IsWindowedMode() && GetFullScreenResolutionMode() != 0) BringWindowToFront(state.mainWindow, 1);
  InitOnScreenLog();
  // Both screens are draw target once; the back screen of device resets last.
  SetDrawTarget(-2);
  SetDrawTarget(-4);
  if (InitializeModelSystem() < 0) return FailStartup();
  InitializeLive2D();

  if (state.settings.pendingExplicitSizeClear) {
    state.settings.explicitSize = 0;
    state.settings.pendingExplicitSizeClear = 0;
  }
  g_Starting.store(0);
  DecLogIndent();
  AddLogFormatUtf16(u"RIvodazの初期化処理終了");
  return 0;
}

int PerformEngineShutdown() {
  if (!g_Initialized.load()) return 0;
  RunShutdownSteps(false);
  return 0;
}

void AbortEngine(const WChar* text) {
  WinAPI();
  AddLogRaw(text);
  AddLogRaw(RZ_W("\n"));
  // Another thread cannot take the main thread's window down, nor the API
  // lock the main thread may hold: end here.
  const bool engineUp = g_Initialized.load() || g_Starting.load();
  if (engineUp && GetCurrentEngineThreadId() != g_StartThread.load()) Platform::StopProcess(-1);
  PerformEngineShutdown();
  WinAPI();
  TearDownEngineAPILock();
  WinAPI().Kernel32.ExitProcess((UINT)-1);
  Platform::StopProcess(-1);
}

void AbortEngineWithText(const char16_t* text) {
  WinAPI();
  const CharCodeId wide = GetWideCharCode();
  if (wide == 1200) AbortEngine(reinterpret_cast<const WChar*>(text));
  const int length = CharCodeStringLength(1200, text);
  WChar stack[512];
  WChar* buffer = stack;
  size_t bytes = sizeof stack;
  if ((size_t)length + 16 > 512) {
    // Without memory the text is cut to the stack buffer: the exit must happen.
    void* block = RZ_ALLOC(((size_t)length + 16) * 2);
    if (block) {
      buffer = static_cast<WChar*>(block);
      bytes = ((size_t)length + 16) * 2;
    }
  }
  ConvertCharCodeStringEx(text, -1, 1200, buffer, bytes, wide);
  AbortEngine(buffer);
}

void AbortEngineWithFormat(const char16_t* format, ...) {
  char16_t text[1024];
  va_list args;
  va_start(args, format);
  FormatCharCodeStringV(1200, 1, GetNarrowCharCode(), GetWideCharCode(), text, 1024, format, args);
  va_end(args);
  AbortEngineWithText(text);
}

}  // namespace ReRaz
