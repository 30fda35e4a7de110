// The window layer's shared state and its internal entry points (start-up,
// window, window procedure, message pump, window modes, decorations). Only
// the engine's Windows modules and their tests include this.
#pragma once

#include "Core/Windows/RzWinApi.h"
#include "System/RzWindow.h"

namespace ReRaz {

constexpr int kActivationRingSize = 512;
constexpr size_t kWindowTextBytes = 512;
constexpr size_t kStartupDirBytes = 3072;

struct DeferredActivation {
  uint64_t wParam;
  uint64_t lParam;
  int32_t fromActivateApp;
};

// Settings a program may make before StartEngine; the window set-up keeps them.
struct EngineWindowSettings {
  int32_t logicalProcessors;
  HRGN windowRegion;
  int32_t styleNumber;  // 0..11
  int32_t catchMaximize;
  int32_t windowed;     // 1 windowed, 0 full screen
  int32_t closeOnlyRecords;
  int32_t titleSet;
  WChar title[kWindowTextBytes / sizeof(WChar)];
  WChar className[kWindowTextBytes / sizeof(WChar)];
  int32_t runWhileInactive;
  int32_t iconId;  // 0: the system's application icon
  int32_t resizable;
  int32_t ratesSet;  // the program chose the rates: DPI no longer changes them
  double rateX;
  double rateY;
  int32_t scaleOnResizeOff;
  int32_t windowWidth;
  int32_t windowHeight;
  int32_t explicitSize;
  int32_t pendingExplicitSizeClear;
  int32_t positionX;
  int32_t positionY;
  int32_t positionSet;
};

struct EngineWindowState {
  HINSTANCE instance;
  HWND mainWindow;
  int32_t compositionOff;  // the engine switched desktop composition off
  int32_t captionHeight;
  DWORD mainThreadId;
  RECT windowRect;  // screen coordinates
  RECT clientRect;  // screen coordinates
  int32_t changingWindowMode;
  uint16_t lastSysChar;
  int32_t quitReceived;
  int32_t closePosted;
  int32_t windowDestroyed;
  int32_t redrawPending;
  int32_t redrawTime;
  // Presents left that paint the margins around a centred screen (a repaint
  // of the background asks for the next three).
  int32_t marginRepaint;
  int32_t active;
  int32_t minimized;
  int32_t maximizePressed;
  int32_t inactiveSince;
  int32_t inactiveSinceTime;
  int32_t pausedByDeactivation;
  int32_t closeState;  // 0 none, 1 engine closing, 4 close requested
  int32_t painting;
  int32_t cursorShown;    // the setting
  int32_t cursorApplied;  // the state last applied
  int32_t wheel;
  int32_t horizontalWheel;
  DeferredActivation ring[kActivationRingSize];
  int32_t ringCount;
  int32_t ringRead;
  int32_t ringWrite;
  int32_t handlingActivation;
  int32_t lastKeyCode;
  int32_t lastKeyTime;
  int32_t creatingWindow;
  int32_t pumpRunning;
  int32_t textInputGuard;
  WChar startupDir[kStartupDirBytes / sizeof(WChar)];
  int32_t ratesBeingApplied;
  int32_t frameLeft;
  int32_t frameTop;
  int32_t frameRight;
  int32_t frameBottom;
  int32_t createVisible;
  int32_t maximized;
  RECT maxClientRect;
  RECT maxWindowRect;
  POINT lastPlacementOrigin;
  int32_t ncDeactivated;
  // What the window set-up has done, so that its end undoes exactly that.
  int32_t asyncLoadSetUp;
  int32_t fileAccessSetUp;
  UINT timerPeriod;  // 0: none begun
  int32_t screenSaverOff;
  int32_t imeDisabled;
  int32_t classRegistered;
  // Asks the renderers to keep the FPU precision (no setter: off).
  int32_t fpuPreserve;
  // Set when the engine changed the display mode; its end restores the mode.
  int32_t displaySettingsChanged;
  // The monitor of exclusive full screen, as the Direct3D 9 set-up found it.
  RECT fullScreenMonitorRect;
  EngineWindowSettings settings;
};

EngineWindowState& GetEngineWindowState();

// Start-up and shutdown (RzSystemWin.cpp).
// The desktop's colour depth; a test may replace the query.
extern int (*g_DesktopColorDepthQuery)();
int QueryDesktopColorDepth();

// Main window (RzWindowWin.cpp).
int SetupMainWindow();
int TerminateMainWindow();
// Unregisters the class when this set-up registered it and no window of it is left.
void UnregisterMainWindowClass();
void PrepareWindowClassName();
// 1 windowed, or full screen at the desktop's own mode.
int IsWindowedLike();
// Full screen with its own display mode.
int IsFullScreenProper();

// Window procedure and activation (RzWindowProcWin.cpp).
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int HandleWindowActivation(WPARAM wParam, LPARAM lParam, int fromActivateApp, int skipRepaint);
int RecordClientRectOnMove(LPARAM lParam);
int FillWindowBackground(HDC dc, const RECT* rect, int force);
void BringWindowToFront(HWND window, int topmost);
// Called after media were paused (1) or resumed (0) by an activation change;
// tests watch the pause this way. Null in the program.
extern void (*g_ActivationMediaHook)(int paused);

// Message pump (RzMessagePumpWin.cpp).
int QueueWindowActivation(WPARAM wParam, LPARAM lParam, int fromActivateApp, int skipRepaint);

// Window modes (RzWindowModeWin.cpp).
int ApplyWindowStyle(int recentre);
int ApplyWindowPositionAndSize();
// The user's drag of an edge (WM_SIZING): adjusts the dragged rectangle.
void AdjustSizingRect(int edge, RECT* rect);
// WM_SIZE with SIZE_MAXIMIZED; wasMaximized and wasMinimized are the flags
// before the message.
void HandleWindowMaximized(int wasMaximized, int wasMinimized, const RECT& previousWindow,
                           const RECT& previousClient);
// Records the frame sizes from a client rectangle of this size at (0, 0) as
// AdjustWindowRectEx widened it.
void StoreWindowFrame(const RECT& adjusted, int clientWidth, int clientHeight);
// The windowed style, extended style and show command of a style number.
DWORD GetWindowStyleValue(int style);
DWORD GetWindowExStyleValue(int style);
int GetWindowShowCommand(int style);
// The DPI factor is applied to rates that are still the default.
void ApplyDpiToScaleRates(int dpiX, int dpiY);

// Decorations and touch (RzWindowDecorWin.cpp).
// WM_TOUCH: logs the message's touch points (default processing follows).
void HandleTouchMessage(WPARAM wParam, LPARAM lParam);

}  // namespace ReRaz
