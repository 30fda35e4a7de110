// The main window's procedure and the handling of activation changes, which
// pause and resume sound and movies and the full-screen display.
#include "Graphics/RzGraphicsRecords.h"
#include "Sound/RzSound.h"
#include "Input/RzInput.h"
#include "Input/RzInputString.h"
#include "Input/RzNetwork.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzMask.h"
#include "Movie/RzMovie.h"
#include "Core/RzClock.h"
#include "Core/RzLog.h"
#include "System/RzSystem.h"
#include "System/RzSystemInfo.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

// Called with 1 by PauseMedia and with 0 by ResumeMedia, after movies, sounds and soft sound
// players have been switched. Null means there is nothing more to notify.
void (*g_ActivationMediaHook)(int paused) = nullptr;

namespace {

// Pairs a virtual key with the code that HandleKeyDown pushes for it. The table is scanned in
// order and the scan stops at the first match.
struct EditKey {
  WPARAM virtualKey;
  uint32_t code;
};
// Editing keys become control characters in the typed-text ring.
constexpr EditKey kEditKeys[] = {
    {VK_DELETE, 0x10}, {VK_LEFT, 0x1D}, {VK_RIGHT, 0x1C}, {VK_UP, 0x1E},   {VK_DOWN, 0x1F},
    {VK_HOME, 0x1A},   {VK_END, 0x19},  {VK_PRIOR, 0x17}, {VK_NEXT, 0x15},
};

bool IsWindows10OrLater() { return GetSystemInformation().osCode >= kOsWindows10; }

// Refreshes the stored outer rectangle and leaves it untouched while there is no main window. The
// old value is overwritten, so a caller that needs it must copy it first, as WM_SIZE does.
void RecordWindowRect() {
  EngineWindowState& s = GetEngineWindowState();
  if (s.mainWindow) WinAPI().User32.GetWindowRect(s.mainWindow, &s.windowRect);
}

// Called from HandleWindowActivation only after the active state has really changed, so repeated
// messages for the same state do not pause twice.
void PauseMedia() {
  PauseAllMovies();
  PauseAllSounds(1);
  PauseAllSoftSoundPlayers(1);
  if (g_ActivationMediaHook) g_ActivationMediaHook(1);
}

void ResumeMedia() {
  ResumeAllMovies();
  PauseAllSounds(0);
  PauseAllSoftSoundPlayers(0);
  if (g_ActivationMediaHook) g_ActivationMediaHook(0);
}

// Hidden stays hidden over the client area (and anywhere in full screen);
// elsewhere the cursor shows.
void ApplyCursorRule() {
  EngineWindowState& s = GetEngineWindowState();
  const auto& user = WinAPI().User32;
  if (s.cursorApplied == 0 && (!s.settings.windowed || IsCursorOverClientArea())) {
    user.SetCursor(nullptr);
    // ShowCursor changes a counter and the cursor is visible while it is 0 or more, so one call
    // may not be enough. From 2 the calls return 1, 0 and -1, and the loop stops.
    while (user.ShowCursor(FALSE) >= 0) {
    }
  } else {
    while (user.ShowCursor(TRUE) < 0) {
    }
  }
}

// Posts the close instead of destroying the window directly, so the handler that asked for it
// finishes first. The flag keeps several causes from queuing several closes.
void PostCloseOnce() {
  EngineWindowState& s = GetEngineWindowState();
  if (s.closePosted) return;
  s.closePosted = 1;
  WinAPI_PostMessage(s.mainWindow, WM_CLOSE, 0, 0);
}

void HandleMouseMessage(UINT message, LPARAM lParam) {
  EngineWindowState& s = GetEngineWindowState();
  // The cast to short keeps the sign: a low word of 0xFFFB is -5, as can happen when the mouse is
  // captured and leaves the client area.
  int x = (short)LOWORD(lParam);
  int y = (short)HIWORD(lParam);
  // In a window the message gives client coordinates, so the client origin and toolbar height are
  // added to get the screen position that ScreenToDrawCoordinates takes. Otherwise the position is
  // passed on unchanged.
  if (IsWindowedLike()) {
    x += s.clientRect.left;
    y += s.clientRect.top + GetToolbarHeight();
  }
  int drawX = x;
  int drawY = y;
  ScreenToDrawCoordinates(x, y, &drawX, &drawY);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      // Buttons are coded 1, 2 and 4. A press goes to both the click log and the event log, a
      // release only to the event log, with 1 as its fourth argument.
      const int button = message == WM_LBUTTONDOWN ? 1 : message == WM_RBUTTONDOWN ? 2 : 4;
      LogMouseClick(button, drawX, drawY);
      LogMouseButtonEvent(button, drawX, drawY, 0, 0);
      break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const int button = message == WM_LBUTTONUP ? 1 : message == WM_RBUTTONUP ? 2 : 4;
      LogMouseButtonEvent(button, drawX, drawY, 1, 0);
      break;
    }
    default:
      break;
  }
  // Runs for plain moves too, so the cursor changes as soon as it crosses the edge of the client
  // area.
  ApplyCursorRule();
}

// Handles only the keys in kEditKeys; others are ignored here, and those that produce text arrive
// separately through HandleChar. With a full ring the key is dropped and the repeat record stays
// as it was.
void HandleKeyDown(WPARAM virtualKey) {
  EngineWindowState& s = GetEngineWindowState();
  if (IsInputCharRingFull()) return;
  const bool windows10 = IsWindows10OrLater();
  if (windows10 && IsIMEComposing()) return;
  for (const EditKey& key : kEditKeys) {
    if (key.virtualKey != virtualKey) continue;
    const int32_t now = GetMillisecondClock();
    // Windows 10 sends some editing keys twice in quick succession.
    const bool repeat = windows10 && s.lastKeyCode == (int32_t)key.code &&
                        MillisecondClockDiff(now, s.lastKeyTime) < 40;
    // On Windows 10, Left at 1000 ms and again at 1030 ms is 30 ms apart, so the second is not
    // pushed. Its time is still stored, so the next one is measured from 1030.
    if (!repeat) PushInputChar(key.code);
    s.lastKeyCode = (int32_t)key.code;
    s.lastKeyTime = now;
    return;
  }
}

void HandleChar(WPARAM character) {
  EngineWindowState& s = GetEngineWindowState();
  if (IsWindows10OrLater() && IsIMEComposing()) return;
  // Stored before any filtering, so a character between two editing keys breaks the repeat test:
  // Left, a, Left within 40 ms pushes both Lefts.
  s.lastKeyCode = (int32_t)character;
  s.lastKeyTime = GetMillisecondClock();
  // A line feed is turned into a carriage return, so readers of the ring see one code for both.
  if (character == 0x0A) {
    PushInputChar(0x0D);
    return;
  }
  // Of the control characters only the listed ones pass. Ctrl+Z, for example, gives 0x1A, which is
  // dropped and so is not taken for the Home code from HandleKeyDown.
  if (character < 0x20) {
    switch (character) {
      case 0x01: case 0x03: case 0x08: case 0x09: case 0x0D: case 0x10: case 0x16: case 0x18: case 0x1B:
        break;
      default:
        return;
    }
  }
  PushInputChar((uint32_t)character);
}

void AddWheel(int32_t* accumulator, WPARAM wParam) {
  // The high word is signed: 0xFF88 is -120. With 240 accumulated, that turn leaves -120 rather
  // than 120.
  const int32_t delta = (short)HIWORD(wParam);
  // A turn the other way starts counting afresh.
  if ((delta > 0 && *accumulator < 0) || (delta < 0 && *accumulator > 0)) {
    *accumulator = delta;
  } else {
    *accumulator += delta;
  }
}

// Deactivates at once rather than through the queue, because the system runs its own message loop
// while a menu is open or the window is dragged. The flag makes overlapping triggers, such as
// SC_MOVE followed by WM_ENTERSIZEMOVE, count once.
void EnterNonClientDeactivation() {
  EngineWindowState& s = GetEngineWindowState();
  if (s.ncDeactivated) return;
  s.ncDeactivated = 1;
  HandleWindowActivation(0, 0, 0, 1);
}

// Undoes the above through the queue, and does nothing unless a non-client deactivation is in
// force, so it can be called on every WM_SETCURSOR.
void LeaveNonClientDeactivation() {
  EngineWindowState& s = GetEngineWindowState();
  if (!s.ncDeactivated) return;
  s.ncDeactivated = 0;
  QueueWindowActivation(1, 0, 0, 1);
}

}  // namespace

// A case that breaks still gets the system's default handling at the end; a case that returns
// replaces it. Changing one into the other therefore changes what Windows does with the message.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto& api = WinAPI();
  EngineWindowState& s = GetEngineWindowState();
  switch (message) {
    case WM_DESTROY:
      AddLogUtf16(u"ウインドウが破棄されようとしています\n");
      s.windowDestroyed = 1;
      api.User32.PostQuitMessage(0);
      s.quitReceived = 1;
      RequestEngineEnd();
      AddLogUtf16(u"ソフトを終了する準備が整いました\n");
      break;
    case WM_MOVE:
      RecordWindowRect();
      if (IsWindowedLike() && !s.changingWindowMode) RecordClientRectOnMove(lParam);
      break;
    case WM_SIZE: {
      // Copied before RecordWindowRect overwrites it, and the two state flags are likewise read
      // before they change, so HandleWindowMaximized receives the geometry and state from before
      // the resize.
      const RECT previousWindow = s.windowRect;
      const RECT previousClient = s.clientRect;
      RecordWindowRect();
      const int wasMaximized = s.maximized;
      const int wasMinimized = s.minimized;
      if (wParam != SIZE_MAXIMIZED) s.maximized = 0;
      s.minimized = wParam == SIZE_MINIMIZED ? 1 : 0;
      if (wParam == SIZE_MAXIMIZED) {
        HandleWindowMaximized(wasMaximized, wasMinimized, previousWindow, previousClient);
      } else {
        ApplyWindowPositionAndSize();
      }
      break;
    }
    case WM_ACTIVATE:
      QueueWindowActivation(wParam, lParam, 0, 0);
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = api.User32.BeginPaint(window, &paint);
      if (dc && IsWindowedLike()) {
        s.painting = 1;
        FillWindowBackground(dc, &paint.rcPaint, 0);
        s.painting = 0;
      }
      // Must be reached whenever BeginPaint was called, even if nothing was drawn.
      api.User32.EndPaint(window, &paint);
      break;
    }
    case WM_CLOSE:
      AddLogUtf16(u"ウインドウを閉じようとしています\n");
      // With closeOnlyRecords set and closeState 0, the window stays and closeState becomes 4 as a
      // record of the request. With closeState 1 the window is destroyed despite the setting.
      if (!s.settings.closeOnlyRecords || s.closeState == 1) api.User32.DestroyWindow(window);
      if (s.closeState == 0) s.closeState = 4;
      // Returning here matters, since the default handling of WM_CLOSE would destroy the window.
      return 0;
    case WM_ACTIVATEAPP:
      // Only the loss of activation is taken from this message; gaining it comes through
      // WM_ACTIVATE.
      if (wParam == 0) QueueWindowActivation(0, lParam, 1, 0);
      break;
    case WM_SETCURSOR:
      LeaveNonClientDeactivation();
      ApplyCursorRule();
      break;
    case WM_DISPLAYCHANGE: {
      int requestedBits = 0;
      GetRequestedScreenSize(nullptr, nullptr, &requestedBits);
      // wParam is the new colour depth in bits. If 32 was requested, a change to 16 with a restore
      // hook only resumes the movies, while a change to 24 closes the window even with a hook.
      if (IsWindowedLike() && !s.changingWindowMode && (int)wParam != requestedBits) {
        if (wParam == 8 || wParam == 24 || !HasGraphRestoreHook()) {
          AddLogUtf16(u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
          PostCloseOnce();
        } else {
          ResumeAllMovies();
        }
      }
      break;
    }
    case WM_NCHITTEST:
      // Full screen proper: the top edge opens the system menu area.
      if (IsHardwareInUse() && IsFullScreenProper() && (unsigned)HIWORD(lParam) < 8) return HTMENU;
      break;
    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      if (IsWindowedLike()) EnterNonClientDeactivation();
      break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
      LeaveNonClientDeactivation();
      break;
    case WM_KEYDOWN:
      HandleKeyDown(wParam);
      break;
    case WM_CHAR:
      HandleChar(wParam);
      break;
    case WM_SYSCHAR:
      // No system beep and no menu for Alt+key.
      s.lastSysChar = (uint16_t)wParam;
      return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST:
      return HandleIMEMessage(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
      // The system uses the low four bits itself, so they are masked off: 0xF012, sent for a title
      // bar drag, becomes SC_MOVE (0xF010).
      switch (wParam & 0xFFF0) {
        case SC_MOVE:
          EnterNonClientDeactivation();
          break;
        case SC_MAXIMIZE:
          // Returning without the default handling keeps the window from being maximized; only the
          // press is recorded.
          if (s.settings.catchMaximize) {
            s.maximizePressed = 1;
            return 1;
          }
          break;
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
          // Skipping the default handling keeps the screen saver and monitor power saving from
          // starting.
          return 1;
        default:
          break;
      }
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      HandleMouseMessage(message, lParam);
      break;
    case WM_MOUSEWHEEL:
      AddWheel(&s.wheel, wParam);
      break;
    case WM_MOUSEHWHEEL:
      AddWheel(&s.horizontalWheel, wParam);
      break;
    case WM_SIZING:
      RecordWindowRect();
      if (IsWindowedLike()) AdjustSizingRect((int)wParam, reinterpret_cast<RECT*>(lParam));
      break;
    case WM_MOVING:
      RecordWindowRect();
      // The system reads the drag rectangle back, so writing the current position into it holds
      // the window in place.
      if (IsFullScreenProper()) *reinterpret_cast<RECT*>(lParam) = s.windowRect;
      break;
    case WM_DEVICECHANGE:
      if (wParam == 7) RestartPadInput();  // DBT_DEVNODES_CHANGED
      break;
    case WM_TOUCH:
      HandleTouchMessage(wParam, lParam);
      break;
    case MM_MCINOTIFY:
      HandleMciMidiNotify();
      break;
    case 0x0505:
      return HandleSocketNotification(window, message, wParam, lParam);
    default:
      break;
  }
  return WinAPI_DefWindowProc(window, message, wParam, lParam);
}

// Applies an activation change at once. handlingActivation is set for the whole call, so every
// exit has to clear it. Returns -1 when the program must close because graphics cannot be
// restored, otherwise 0.
int HandleWindowActivation(WPARAM wParam, LPARAM lParam, int fromActivateApp, int skipRepaint) {
  const auto& api = WinAPI();
  EngineWindowState& s = GetEngineWindowState();
  s.handlingActivation = 1;
  int active = LOWORD(wParam) != 0 ? 1 : 0;
  if (s.creatingWindow) {
    s.active = active;
    s.handlingActivation = 0;
    return 0;
  }
  // A minimised window can still be reported as activated: 0x00200001 has a low word of 1 but
  // counts as inactive.
  if (HIWORD(wParam) != 0) active = 0;  // minimised
  // One switch away can arrive as both WM_ACTIVATE and WM_ACTIVATEAPP; the second finds the state
  // already set and stops here.
  if (active == s.active) {
    s.handlingActivation = 0;
    return 0;
  }
  // Stored before the work below, because minimising the window sends further messages.
  s.active = active;
  const int fullScreenAtDesktopMode = !s.settings.windowed && GetFullScreenResolutionMode() == 0;
  if (active) {
    if (IsWindowedLike()) Graphics_Hardware_CheckDeviceLost();
    if (IsFullScreenProper() && IsEngineInitialized()) {
      // Back end 2 only toggles its full-screen state in both directions. The others release their
      // device objects on deactivation, so here they have to be set up again.
      if (GetGraphicsBackEnd() == 2) {
        Graphics_Hardware_SetFullscreenState(1);
      } else {
        ReinitializeGraphicsAfterChange();
      }
      s.pausedByDeactivation = 0;
      ResumeMedia();
      ReacquireInputDevices();
    } else {
      // Mirrors the pause below: with runWhileInactive set, media was left running and needs no
      // resume.
      if (!s.settings.runWhileInactive) ResumeMedia();
      if (fullScreenAtDesktopMode)
        api.User32.SetWindowPos(s.mainWindow, HWND_TOPMOST, 0, 0, 0, 0, 0x001B);
      ReacquireInputDevices();
    }
  } else {
    bool scaledPath = false;
    if (IsFullScreenProper()) {
      if (GetGraphicsBackEnd() == 2) {
        Graphics_Hardware_SetFullscreenState(0);
      } else {
        Graphics_Hardware_ReleaseDeviceObjects();
      }
      if (GetSystemInformation().osCode >= kOsWindowsVista || !IsHardwareInUse()) {
        // A null mode returns the display to the desktop settings stored in the registry.
        api.User32.ChangeDisplaySettingsA(nullptr, 0);
        api.User32.ShowWindow(s.mainWindow, SW_MINIMIZE);
      }
      scaledPath = IsFullScreenScaledMode() && Graphics_Hardware_GetDirectDrawObject() != nullptr;
    }
    if (scaledPath) {
      if (s.compositionOff) SetDesktopCompositionEnabled(1);
      // Without a restore hook the close is posted and the function leaves before media is paused
      // or pausedByDeactivation is set.
      if (!HasGraphRestoreHook()) {
        AddLogUtf16(u"復元関数が登録されていないため終了します\n");
        PostCloseOnce();
        s.handlingActivation = 0;
        return -1;
      }
      // This path pauses whatever runWhileInactive says, unlike the other branch.
      PauseMedia();
      s.pausedByDeactivation = 1;
    } else {
      if (!s.settings.runWhileInactive) PauseMedia();
      ReacquireInputDevices();
    }
    if (fullScreenAtDesktopMode)
      api.User32.SetWindowPos(s.mainWindow, HWND_NOTOPMOST, 0, 0, 0, 0, 0x001B);
  }
  ReapplyPadVibration();
  s.handlingActivation = 0;
  return 0;
}

int RecordClientRectOnMove(LPARAM lParam) {
  EngineWindowState& s = GetEngineWindowState();
  RECT client;
  if (!s.mainWindow || !WinAPI().User32.GetClientRect(s.mainWindow, &client)) return 0;
  s.clientRect.left = (short)LOWORD(lParam);
  s.clientRect.top = (short)HIWORD(lParam);
  // GetClientRect starts at 0,0, so its right and bottom are the width and height. An origin of
  // 100,80 with a 640 by 480 client area gives 740 and 560.
  s.clientRect.right = s.clientRect.left + client.right;
  s.clientRect.bottom = s.clientRect.top + client.bottom;
  if (GetDrawTargetHandle() == -4) {
    // The mask follows the moved window.
    const int enabled = GetMaskScreenEnabled();
    // Switched off and then back to its earlier state, so a mask that was off stays off.
    SetMaskScreenEnabled(0);
    SetMaskScreenEnabled(enabled);
  }
  return 0;
}

// Before the engine is initialized, or when forced, fills the rectangle with the background
// colour, or black if none is set. Once initialized with draw target -2, it flips the screen
// instead, and rect must not be null.
int FillWindowBackground(HDC dc, const RECT* rect, int force) {
  const auto& api = WinAPI();
  EngineWindowState& s = GetEngineWindowState();
  if (force || !IsEngineInitialized()) {
    if (g_DrawState.backgroundColorSet) {
      const int32_t* color = g_DrawState.backgroundColor;
      HBRUSH brush = api.Gdi32.CreateSolidBrush(RGB(color[0], color[1], color[2]));
      api.User32.FillRect(dc, rect, brush);
      // The created brush is owned here and must be deleted after each fill; the stock brush below
      // is not.
      api.Gdi32.DeleteObject(brush);
    } else {
      api.User32.FillRect(dc, rect, static_cast<HBRUSH>(api.Gdi32.GetStockObject(BLACK_BRUSH)));
    }
  }
  s.marginRepaint = 3;
  if (IsEngineInitialized() && GetDrawTargetHandle() == -2) {
    // A repaint does not wait for the vertical blank.
    const int32_t previous = g_DrawAside.waitVSyncOff;
    g_DrawAside.waitVSyncOff = 1;
    RECT client = {0, 0, 0, 0};
    api.User32.GetClientRect(s.mainWindow, &client);
    const int32_t now = GetMillisecondClock();
    if (rect->left == client.left && rect->top == client.top && rect->right == client.right &&
        rect->bottom == client.bottom) {
      // A repaint of the whole client area flips at once, while partial ones are spaced out. A
      // first partial repaint at 1000 ms only notes the time, one at 1050 does nothing, and one at
      // 1065 flips and restarts the interval.
      FlipScreenEntry();
    } else if (!s.redrawPending) {
      s.redrawPending = 1;
      s.redrawTime = now;
    } else if (MillisecondClockDiff(now, s.redrawTime) > 64) {
      FlipScreenEntry();
      s.redrawTime = now;
    }
    g_DrawAside.waitVSyncOff = previous;
  }
  return 0;
}

// Joins the window's thread to the foreground thread's input and sets the foreground lock timeout
// to 0, so that SetForegroundWindow is more likely to be granted. Both changes are undone
// afterwards.
void BringWindowToFront(HWND window, int topmost) {
  const auto& api = WinAPI();
  const DWORD foregroundThread = api.User32.GetWindowThreadProcessId(api.User32.GetForegroundWindow(), nullptr);
  const DWORD windowThread = api.User32.GetWindowThreadProcessId(window, nullptr);
  api.User32.AttachThreadInput(windowThread, foregroundThread, TRUE);
  DWORD timeout = 0;
  // The timeout is a system-wide setting, so it is read before being changed.
  WinAPI_SystemParametersInfo(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  WinAPI_SystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  api.User32.SetForegroundWindow(window);
  // Setting this value takes the number itself in the pointer argument, not its address, hence the
  // cast.
  WinAPI_SystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>((uintptr_t)timeout), 0);
  api.User32.AttachThreadInput(windowThread, foregroundThread, FALSE);
  if (topmost == 1) api.User32.SetWindowPos(GetEngineWindowState().mainWindow, HWND_TOPMOST, 0, 0, 0, 0, 0x000B);
}

}  // namespace ReRaz
