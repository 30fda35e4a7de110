// The main window: its record, set-up and end, the double-start check, the
// window class, and the class name, title, icon and close-button settings.
#include <cstdint>

#include "Input/RzInputString.h"
#include "Core/RzASyncLoad.h"
#include "Core/RzCharConvert.h"
#include "Core/RzClock.h"
#include "Files/RzFileHandle.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Core/RzRandom.h"
#include "Core/RzString.h"
#include "System/RzSystem.h"
#include "System/RzSystemInfo.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

namespace {

// The settings part may be filled in before the window exists, so the state needs usable values
// from program start: scale rates of 1.0 and a shown cursor. SetupMainWindow later zeroes
// everything except settings.
EngineWindowState g_State = [] {
  EngineWindowState s{};
  s.settings.windowed = 0;
  s.settings.rateX = 1.0;
  s.settings.rateY = 1.0;
  s.cursorShown = 1;
  s.cursorApplied = 1;
  s.inactiveSinceTime = -1;
  return s;
}();

// These codes go to the error log only; SetupMainWindow answers -1 for each of these failures.
constexpr int32_t kErrorSecondInstance = 0x1010002;
constexpr int32_t kErrorNoWindow = 0x1010003;
constexpr int32_t kErrorNoLoadThreads = 0x1010004;

// Narrow-code text into the wide code: a stack buffer for short texts, else
// a tagged block. Null when that block cannot be had.
class WideText {
 public:
  // Null text gives an empty string, not a null get(). The 16 spare units count towards the limit:
  // a length of 496 makes 512 units and stays in stack_, while 497 makes 513 and goes to the heap.
  explicit WideText(const char* text) {
    const CharCodeId narrow = GetNarrowCharCode();
    const int length = text ? CharCodeStringLength(narrow, text) : 0;
    const size_t units = (size_t)length + 16;
    text_ = stack_;
    if (units > 512) {
      heap_ = static_cast<WChar*>(RZ_ALLOC(units * sizeof(WChar)));
      text_ = heap_;
    }
    // A failed allocation leaves text_ null and skips the conversion, so callers must test get()
    // before using it.
    if (!text_) return;
    text_[0] = 0;
    if (text) ConvertCharCodeStringEx(text, -1, narrow, text_, units * sizeof(WChar), GetWideCharCode());
  }
  ~WideText() {
    if (heap_) RZ_FREE(heap_);
  }
  const WChar* get() const { return text_; }

 private:
  // text_ may point into this very array, so the object has to stay where it was made and get() is
  // valid only during its lifetime.
  WChar stack_[512];
  WChar* heap_ = nullptr;
  WChar* text_ = nullptr;
};

// An id of 0, meaning no icon was chosen, falls back to resource 32512. The lookup uses
// g_State.instance, so SetupMainWindow stores that before it fills the window class.
HICON LoadWindowIcon(int id) {
  return WinAPI_LoadIcon(g_State.instance, MAKEINTRESOURCEW(id != 0 ? id : 32512));
}

// Tries the extended query first and uses the older one only if that gave nothing. Dividing by
// 1048576 turns bytes into megabytes, so 2147483648 bytes are logged as 2048.00MB.
void LogMemoryReport() {
  const auto& api = WinAPI();
  double total = 0;
  double available = 0;
  if (GetSystemInformation().osCode >= kOsWindows2000) {
    if (HMODULE kernel = LoadSystemLibrary(L"Kernel32.dll")) {
      using StatusEx = BOOL(WINAPI*)(MEMORYSTATUSEX*);
      // The function is looked up at run time; where the export is missing the pointer is null and
      // the older query below takes over.
      auto status = reinterpret_cast<StatusEx>(reinterpret_cast<void*>(::GetProcAddress(kernel, "GlobalMemoryStatusEx")));
      MEMORYSTATUSEX memory;
      FillBytes(&memory, 0, sizeof memory);
      // The call fails unless dwLength holds the size of MEMORYSTATUSEX, which is 64 bytes.
      memory.dwLength = 64;
      if (status && status(&memory)) {
        total = (double)memory.ullTotalPhys / 1048576.0;
        available = (double)memory.ullAvailPhys / 1048576.0;
        AddLogFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", total, available);
      }
      ::FreeLibrary(kernel);
    }
  }
  // A total still at 0 is the sign that the extended query was unavailable or failed.
  if (total == 0) {
    MEMORYSTATUS memory;
    FillBytes(&memory, 0, sizeof memory);
    memory.dwLength = sizeof memory;
    api.Kernel32.GlobalMemoryStatus(&memory);
    total = (double)memory.dwTotalPhys / 1048576.0;
    available = (double)memory.dwAvailPhys / 1048576.0;
    AddLogFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", total, available);
    WChar line[64];
    FormatWideString(line, sizeof line / sizeof line[0], RZ_W("%.2fMB\n"), available);
    WinAPI_OutputDebugString(line);
  }
}

// The multimedia timer's period, and the choice between it and the
// performance counter by which of the two changes more often.
void SetUpTimers() {
  const auto& api = WinAPI();
  InitTimerFrequency();
  // Without the multimedia library there is no second timer to compare with, so the choice
  // InitTimerFrequency made stands.
  if (!api.Winmm.Module) return;
  TIMECAPS caps;
  FillBytes(&caps, 0, sizeof caps);
  api.Winmm.timeGetDevCaps(&caps, sizeof caps);
  // The period is stored only when it was granted. A non-zero timerPeriod is what makes
  // TerminateMainWindow give the same value back to timeEndPeriod.
  if (api.Winmm.timeBeginPeriod(caps.wPeriodMin) == TIMERR_NOERROR) g_State.timerPeriod = caps.wPeriodMin;
  if (!IsTimerCounterInUse()) return;
  AddLogUtf16(u"タイマーの精度を検査します\n");
  int timerChanges = 0;
  int counterChanges = 0;
  const DWORD start = api.Winmm.timeGetTime();
  DWORD lastTime = start;
  LARGE_INTEGER lastCount;
  api.Kernel32.QueryPerformanceCounter(&lastCount);
  // Polls both clocks until either has changed 60 times or a second has passed. The unsigned
  // subtraction survives the timer's wrap: from 4294967290 to 4 counts as 10 ms.
  while (timerChanges < 60 && counterChanges < 60 && api.Winmm.timeGetTime() - start < 1000) {
    const DWORD time = api.Winmm.timeGetTime();
    LARGE_INTEGER count;
    api.Kernel32.QueryPerformanceCounter(&count);
    if (time != lastTime) {
      ++timerChanges;
      lastTime = time;
    }
    if (count.QuadPart != lastCount.QuadPart) {
      ++counterChanges;
      lastCount = count;
    }
  }
  AddLogFormatUtf16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", timerChanges,
                    counterChanges);
  // Only a strictly higher count for the multimedia timer switches the counter off; on a tie the
  // performance counter stays in use.
  if (timerChanges > counterChanges) {
    AddLogFormatUtf16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", (int)caps.wPeriodMin);
    SetTimerCounterInUse(0);
  } else {
    AddLogFormatUtf16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                      (double)GetTimerFrequency() / 1000.0);
  }
}

// Works out the client size, grows it by the frame, places it on the monitor and creates the
// window. Returns null on failure, which SetupMainWindow checks.
HWND CreateWindowedWindow() {
  EngineWindowState& s = g_State;
  EngineWindowSettings& set = s.settings;
  AddLogUtf16(u"ウインドウモード起動用のウインドウを作成します\n");
  DWORD style = GetWindowStyleValue(set.styleNumber);
  if (set.resizable) style |= WS_THICKFRAME;
  const DWORD exStyle = GetWindowExStyleValue(set.styleNumber);
  s.cursorShown = 1;

  int desktopWidth = 0, desktopHeight = 0, monitorLeft = 0, monitorTop = 0, dpiX = 96, dpiY = 96;
  GetDesktopDisplayInfo(nullptr, nullptr, nullptr, nullptr, &monitorLeft, &monitorTop, &desktopWidth,
                        &desktopHeight, &dpiX, &dpiY);
  int defaultWidth = 0, defaultHeight = 0;
  GetDefaultClientSize(&defaultWidth, &defaultHeight);
  int width;
  int height;
  // Three ways to the client size: the given size as it stands, the given size expressed as scale
  // rates, or the default size scaled for the monitor's DPI. In the second case a width of 960
  // over a default of 640 stores a rate of 1.5.
  if (set.explicitSize) {
    if (set.scaleOnResizeOff) {
      width = set.windowWidth;
      height = set.windowHeight;
    } else {
      SetWindowScaleRates((double)set.windowWidth / defaultWidth, (double)set.windowHeight / defaultHeight);
      double rateX = 1.0, rateY = 1.0;
      // The rates are read back rather than reused, so the window's size agrees with the rates
      // that were really stored.
      GetWindowScaleRates(&rateX, &rateY);
      width = DoubleToInt(defaultWidth * rateX);
      height = DoubleToInt(defaultHeight * rateY);
    }
  } else {
    ApplyDpiToScaleRates(dpiX, dpiY);
    double rateX = 1.0, rateY = 1.0;
    GetWindowScaleRates(&rateX, &rateY);
    width = DoubleToInt(defaultWidth * rateX);
    height = DoubleToInt(defaultHeight * rateY);
  }

  RECT rect = {0, 0, width, height};
  // Grows the client rectangle outwards by the frame, so left and top can become negative. The
  // frame is stored before the rectangle is moved, while it still lies relative to a client origin
  // of 0, 0.
  WinAPI().User32.AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  StoreWindowFrame(rect, width, height);
  const int windowWidth = rect.right - rect.left;
  const int windowHeight = rect.bottom - rect.top;
  // Half of the spare desktop space plus the monitor's origin, which need not be 0 with several
  // monitors. A rectangle from -8 to 648 is 656 wide; on a 1920 wide desktop at 0, dx is 632 and
  // left becomes 624.
  const int dx = (desktopWidth - windowWidth) / 2 + monitorLeft;
  const int dy = (desktopHeight - windowHeight) / 2 + monitorTop;
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
  AddLogFormatUtf16(u"ウインドウ矩形 ( %d, %d )-( %d, %d )", (int)rect.left, (int)rect.top, (int)rect.right,
                    (int)rect.bottom);
  // positionSet replaces both coordinates together; the size is still the one worked out above.
  const int x = set.positionSet ? set.positionX : rect.left;
  const int y = set.positionSet ? set.positionY : rect.top;
  return WinAPI_CreateWindowEx(exStyle, set.className, set.title, style, x, y, windowWidth, windowHeight,
                               nullptr, nullptr, s.instance, nullptr);
}

// Makes a frameless topmost window at the monitor's corner. The cursor is only marked hidden here;
// SetupMainWindow applies that later through SetCursorVisible.
HWND CreateFullScreenWindow() {
  EngineWindowState& s = g_State;
  AddLogUtf16(u"フルスクリーンモード用のウインドウを作成します\n");
  int left = 0, top = 0, desktopWidth = 0, desktopHeight = 0, dpiX = 96, dpiY = 96;
  GetDesktopDisplayInfo(nullptr, nullptr, nullptr, nullptr, &left, &top, &desktopWidth, &desktopHeight, &dpiX,
                        &dpiY);
  ApplyDpiToScaleRates(dpiX, dpiY);
  s.cursorShown = 0;
  int width = 0, height = 0;
  GetDefaultClientSize(&width, &height);
  HWND window = WinAPI_CreateWindowEx(WS_EX_TOPMOST, s.settings.className, s.settings.title, WS_POPUP, left,
                                      top, width, height, nullptr, nullptr, s.instance, nullptr);
  // clientRect spans the whole desktop although the window is created at the default client size.
  // Modes 2 and 3 narrow it to that size, so a 640 wide window at left 0 gets right 640.
  s.clientRect = {left, top, left + desktopWidth, top + desktopHeight};
  const int mode = GetFullScreenResolutionMode();
  if (mode == 2 || mode == 3) {
    s.clientRect.right = left + width;
    s.clientRect.bottom = top + height;
  }
  return window;
}

// What the graphics front-end asks of the window layer.
int GetEngineRunStateForGraphics() { return IsEngineInitialized() ? 2 : IsEngineStarting() ? 1 : 0; }
int IsFullScreenForGraphics() { return g_State.settings.windowed ? 0 : 1; }
// Returns at once, without waiting, while handlingActivation is set; the answer is 0 either way.
int WaitInactiveForGraphics() {
  if (!g_State.handlingActivation) WaitWhileWindowInactive();
  return 0;
}
// Entries are matched to the structure by position, so their order must follow its members.
const GraphicsWindowServices kGraphicsServices = {
    GetEngineWindow,        IsWindowActive,   WaitInactiveForGraphics, GetEngineRunStateForGraphics,
    IsFullScreenForGraphics, ApplyWindowStyle, PumpWindowMessages,      UpdateDragAcceptFiles,
};

// Shared exit for a failed set-up. It releases nothing: the flags already set in g_State tell
// TerminateMainWindow which steps to undo.
int FailWindowSetup() {
  g_State.quitReceived = 1;
  RequestEngineEnd();
  return -1;
}

}  // namespace

EngineWindowState& GetEngineWindowState() { return g_State; }

// Exact opposite of IsFullScreenProper: full screen with resolution mode 0 counts as windowed
// here, since it is treated like an ordinary window on the desktop.
int IsWindowedLike() { return g_State.settings.windowed || GetFullScreenResolutionMode() == 0 ? 1 : 0; }
int IsFullScreenProper() { return !g_State.settings.windowed && GetFullScreenResolutionMode() != 0 ? 1 : 0; }

// Order of choice: a name set by the caller, then the title, then a fixed name. The double-start
// check searches by this name, so two different programs that share it would take each other for a
// second start.
void PrepareWindowClassName() {
  EngineWindowSettings& set = g_State.settings;
  if (set.className[0] != 0) return;
  if (set.title[0] != 0) {
    CopyWideStringSized(set.className, sizeof set.className, set.title);
  } else {
    CopyWideStringSized(set.className, sizeof set.className, RZ_W("R123987U"));
  }
}

// Windows refuses this while a window of the class still exists. The flag is cleared only on
// success, so a later call can try again.
void UnregisterMainWindowClass() {
  if (!g_State.classRegistered) return;
  if (WinAPI_UnregisterClass(g_State.settings.className, g_State.instance)) g_State.classRegistered = 0;
}

// Each step that needs undoing leaves a flag or value in the state for TerminateMainWindow.
// Returns 0 on success and -1 after FailWindowSetup.
int SetupMainWindow() {
  EngineWindowState& s = g_State;
  // Everything outside settings is wiped, so a choice made before the start survives only if it is
  // kept in settings.
  const EngineWindowSettings keep = s.settings;
  FillBytes(&s, 0, sizeof s);
  s.settings = keep;
  s.inactiveSinceTime = -1;

  const auto& api = WinAPI();
  SetGraphicsWindowServices(&kGraphicsServices);
  s.instance = WinAPI_GetModuleHandle(nullptr);
  s.mainThreadId = api.Kernel32.GetCurrentThreadId();
  s.settings.logicalProcessors = GetSystemInformation().logicalProcessors;
  // This number becomes the count of loading threads at the end, so it must be at least 1.
  if (s.settings.logicalProcessors < 1) s.settings.logicalProcessors = 1;

  // A result of 0 means success. Only then is the flag set and the message pump handed over, so
  // that the end does not take down something that was never set up.
  if (InitializeASyncLoad(s.mainThreadId) == 0) {
    s.asyncLoadSetUp = 1;
    SetASyncLoadMessagePump(PumpWindowMessages);
  }
  // A file opened before the start has set file access up already; the
  // window's end takes it down either way, or its handle table outlives the heap.
  InitFileAccess();
  s.fileAccessSetUp = 1;
  PrepareWindowClassName();
  LogMemoryReport();
  int defaultWidth = 0, defaultHeight = 0;
  GetDefaultClientSize(&defaultWidth, &defaultHeight);
  SetUpTimers();
  SeedMtRandom((uint32_t)GetMillisecondClock());
  // Recorded only when the system accepted it, because TerminateMainWindow switches the screen
  // saver on again by this flag.
  if (WinAPI_SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE))
    s.screenSaverOff = 1;

  AddLogUtf16(u"ソフトの二重起動検査... ");
  // Searches by class name with any title. It has to run before this process creates its own
  // window, or it would find itself.
  if (WinAPI_FindWindow(s.settings.className, nullptr)) {
    AddErrorLogUtf16(kErrorSecondInstance, u"二重起動されています、ソフトを終了します\n");
    return FailWindowSetup();
  }
  AddLogUtf16(u"二重起動はされていませんでした\n");

  s.creatingWindow = 1;
  WNDCLASSEXW windowClass;
  FillBytes(&windowClass, 0, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;  // 80
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = s.instance;
  windowClass.hIcon = LoadWindowIcon(s.settings.iconId);
  windowClass.hCursor = WinAPI_LoadCursor(nullptr, MAKEINTRESOURCEW(32512));
  // With a null brush Windows paints no background of its own, so the client area is not blanked
  // before drawing.
  windowClass.hbrBackground = static_cast<HBRUSH>(api.Gdi32.GetStockObject(NULL_BRUSH));
  windowClass.lpszClassName = s.settings.className;
  AddLogUtf16(u"ウインドウクラスを登録します... ");
  if (WinAPI_RegisterClassEx(&windowClass) == 0) {
    s.quitReceived = 1;
    RequestEngineEnd();
  } else {
    s.classRegistered = 1;
    AddLogUtf16(u"登録に成功しました\n");
  }

  // Tests titleSet rather than an empty title, so a title deliberately set to nothing stays empty.
  // It comes after PrepareWindowClassName, which therefore never picks up this default as the
  // class name.
  if (!s.settings.titleSet) CopyWideStringSized(s.settings.title, sizeof s.settings.title, RZ_W("ReRaz"));

  const HWND window = s.settings.windowed ? CreateWindowedWindow() : CreateFullScreenWindow();
  if (!window) {
    AddErrorLogUtf16(kErrorNoWindow, u"ウインドウの作成に失敗しました\n");
    return FailWindowSetup();
  }
  s.mainWindow = window;
  AddLogUtf16(u"ウインドウの作成に成功しました\n");

  AddLogUtf16(u"ウインドウを表示します\n");
  api.User32.ShowWindow(window, GetWindowShowCommand(s.settings.styleNumber));
  api.User32.UpdateWindow(window);
  // The pointer is null on systems without touch support, hence the test.
  if (api.User32.RegisterTouchWindow) api.User32.RegisterTouchWindow(window, 0);
  s.closePosted = 0;
  s.windowDestroyed = 0;
  s.active = 1;

  if (IsFullScreenProper()) {
    AddLogUtf16(u"カーソルを不可視にしました\n");
    api.User32.SetCursor(nullptr);
  }
  AddLogUtf16(u"ＩＭＥを無効にしました\n");
  if (api.User32.WINNLSEnableIME) {
    api.User32.WINNLSEnableIME(window, FALSE);
    s.imeDisabled = 1;
  }
  // Turns the client area's corners into screen coordinates: 640 x 480 at 100, 50 becomes 100, 50,
  // 740, 530. True full screen keeps the rectangle CreateFullScreenWindow stored.
  if (IsWindowedLike()) {
    RECT client;
    api.User32.GetClientRect(window, &client);
    POINT topLeft = {client.left, client.top};
    POINT bottomRight = {client.right, client.bottom};
    api.User32.ClientToScreen(window, &topLeft);
    api.User32.ClientToScreen(window, &bottomRight);
    s.clientRect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  }
  // Applies the choice made by whichever function created the window: shown when windowed, hidden
  // in full screen.
  SetCursorVisible(s.cursorShown);
  s.closeState = 0;
  api.User32.BringWindowToTop(window);
  ApplyWindowPositionAndSize();
  s.creatingWindow = 0;
  s.settings.positionSet = 0;  // a set position is used once
  UpdateDragAcceptFiles();

  // Started last, when the window is complete. A failure here still fails the whole set-up, with
  // the window left for TerminateMainWindow to close.
  if (StartASyncLoadThreads(s.settings.logicalProcessors) != 0) {
    AddErrorLogUtf16(kErrorNoLoadThreads, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
    return FailWindowSetup();
  }
  return 0;
}

// Each part is guarded by its own flag, and with no flag left the function returns before logging
// or touching anything.
int TerminateMainWindow() {
  EngineWindowState& s = g_State;
  // Undoes what the set-up did, also when it stopped half way.
  if (!s.mainWindow && !s.asyncLoadSetUp && !s.fileAccessSetUp && !s.timerPeriod && !s.screenSaverOff &&
      !s.classRegistered)
    return 0;
  AddLogUtf16(u"ウィンドウ関連の終了処理... ");
  const auto& api = WinAPI();
  if (s.screenSaverOff) {
    WinAPI_SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
    s.screenSaverOff = 0;
  }
  if (s.mainWindow) {
    if (s.imeDisabled && api.User32.WINNLSEnableIME) api.User32.WINNLSEnableIME(s.mainWindow, TRUE);
    s.imeDisabled = 0;
    SetCursorVisible(1);
    SetWindowRegionFromImage(nullptr);
    SetupToolbar(nullptr, 0, reinterpret_cast<const void*>(intptr_t{-1}));
    // closePosted keeps a second WM_CLOSE from being queued when one is already on its way.
    if (!s.closePosted) {
      s.closePosted = 1;
      WinAPI_PostMessage(s.mainWindow, WM_CLOSE, 0, 0);
    }
    // The posted message is handled only when this thread pumps its queue, so the loop pumps until
    // the window is gone. A non-zero result from the pump ends the wait early.
    while (!s.windowDestroyed) {
      if (PumpWindowMessages() != 0) break;
    }
  }
  // Has to follow the wait above, since a class with a living window cannot be unregistered.
  UnregisterMainWindowClass();
  ReleaseTextInputHandles();
  if (s.fileAccessSetUp) {
    TermFileAccess();
    s.fileAccessSetUp = 0;
  }
  if (s.asyncLoadSetUp) {
    // Threads stop first, then the loading state they use is taken down, and last the pump is
    // detached.
    StopASyncLoadThreads();
    TerminateASyncLoad();
    SetASyncLoadMessagePump(nullptr);
    s.asyncLoadSetUp = 0;
  }
  if (s.timerPeriod) {
    // Windows expects the same period that was passed to timeBeginPeriod.
    api.Winmm.timeEndPeriod(s.timerPeriod);
    s.timerPeriod = 0;
  }
  AddLogUtf16(u"完了\n");
  return 0;
}

// Refused with -1 once the window exists, because the registered class is later unregistered by
// this stored name. Also -1 when the text cannot be converted for lack of memory.
int SetWindowClassName(const char* name) {
  WinAPI();
  if (g_State.mainWindow) return -1;
  WideText text(name);
  if (!text.get()) return -1;
  CopyWideStringSized(g_State.settings.className, sizeof g_State.settings.className, text.get());
  return 0;
}

int SetWindowTitle(const char* title) {
  WinAPI();
  WideText text(title);
  if (!text.get()) return -1;
  return SetWindowTitleW(text.get());
}

// Null stands for an empty title and still counts as set. Before the window exists the text is
// only stored for its creation, and it also serves as class name if none was given.
int SetWindowTitleW(const WChar* title) {
  WinAPI();
  EngineWindowSettings& set = g_State.settings;
  CopyWideStringSized(set.title, sizeof set.title, title ? title : RZ_W(""));
  set.titleSet = 1;
  if (g_State.mainWindow) WinAPI_SetWindowText(g_State.mainWindow, set.title);
  return 0;
}

// Before the start only the id is kept, for the window class; afterwards the class's icon is
// replaced directly.
int SetWindowIcon(int resourceId) {
  WinAPI();
  g_State.settings.iconId = resourceId;
  if (g_State.mainWindow) {
    WinAPI_SetClassLongPtr(g_State.mainWindow, GCLP_HICON, reinterpret_cast<LONG_PTR>(LoadWindowIcon(resourceId)));
  }
  return 0;
}

int IsWindowClosePosted() { return g_State.closePosted; }

int SetCloseButtonDestroysWindow(int flag) {
  // The stored setting is the reverse of the argument: flag 0 stores 1, any other value stores 0.
  g_State.settings.closeOnlyRecords = flag == 0 ? 1 : 0;
  return 0;
}

// Reports whether closeState is 4. The request is cleared only for a clearFlag of exactly 1 and
// with closeOnlyRecords set; otherwise later calls keep returning 1.
int CheckCloseButtonPressed(int clearFlag) {
  const int requested = g_State.closeState == 4 ? 1 : 0;
  if (clearFlag == 1 && requested && g_State.settings.closeOnlyRecords) g_State.closeState = 0;
  return requested;
}

}  // namespace ReRaz
