// Window modes, styles, size, scale rates and DPI, centring, the user's
// resizing, and the mapping of desktop positions into draw-screen coordinates.
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Core/RzLog.h"
#include "System/RzSystem.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

namespace {

// One windowed look: the style and extended style given to the window, and the command that first
// shows it.
struct StyleRow {
  DWORD style;
  DWORD exStyle;
  int show;
};

// Indexed by the style number, so the order of the rows must not change. Row 8 is the only one
// shown maximised.
constexpr StyleRow kStyles[12] = {
    {0x80CA0000, 0x100, SW_SHOW}, {0x80080000, 0x100, SW_SHOW}, {0x80080000, 0x000, SW_SHOW},
    {0x80CA0000, 0x080, SW_SHOW}, {0x80080000, 0x080, SW_SHOW}, {0x80C80000, 0x100, SW_SHOW},
    {0x80CA0000, 0x100, SW_SHOW}, {0x80CB0000, 0x100, SW_SHOW}, {0x81CB0000, 0x100, SW_MAXIMIZE},
    {0x80CA0000, 0x100, SW_SHOW}, {0x80CB0000, 0x100, SW_SHOW}, {0x80C00000, 0x100, SW_SHOW},
};

// The unsigned cast turns a negative number into a huge one, so -1 and 12 both fall back to row 0.
const StyleRow& StyleOf(int style) { return kStyles[(unsigned)style < 12 ? style : 0]; }

// The smallest client side, in pixels, that AdjustSizingRect lets a drag reach.
constexpr int kMinClientSide = 16;

EngineWindowState& State() { return GetEngineWindowState(); }

// The windowed style with the resizable frame and, once the window has been
// placed, WS_VISIBLE.
DWORD ComposeWindowedStyle() {
  const EngineWindowState& s = State();
  DWORD style = GetWindowStyleValue(s.settings.styleNumber);
  if (s.settings.resizable) style |= WS_THICKFRAME;
  // Before the first placement createVisible is 0 and the style leaves the window hidden.
  // ApplyWindowPositionAndSize and ChangeWindowMode raise the flag before they apply the style.
  if (s.createVisible) style |= WS_VISIBLE;
  return style;
}

// The windowed base size: 640 x 480 when that setting is on, else the screen size.
void GetWindowedBaseSize(int* width, int* height) {
  if (GetWindow640x480Setting()) {
    *width = 640;
    *height = 480;
    return;
  }
  GetScreenSize(width, height);
}

// Rates come from divisions and are compared with a tolerance instead of exactly.
bool Near(double a, double b) { return a - b < 1e-7 && b - a < 1e-7; }

// GetClientRect answers relative to the client itself, with its corner at (0, 0), so both corners
// are converted to get a rectangle in desktop coordinates.
RECT ReadClientRectOnScreen(HWND window) {
  const auto& user = WinAPI().User32;
  RECT client = {0, 0, 0, 0};
  user.GetClientRect(window, &client);
  POINT topLeft = {client.left, client.top};
  POINT bottomRight = {client.right, client.bottom};
  user.ClientToScreen(window, &topLeft);
  user.ClientToScreen(window, &bottomRight);
  return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// Centres a window of the given size on the monitor, clear of the task bar.
POINT CentreWindow(int width, int height, int monitorLeft, int monitorTop, int monitorWidth, int monitorHeight) {
  // The frame sizes are read for the last return, so StoreWindowFrame must have run for the
  // current style first, as ApplyWindowedStyle does.
  const EngineWindowState& s = State();
  const int centredX = (monitorWidth - width) / 2 + monitorLeft;
  const int centredY = (monitorHeight - height) / 2 + monitorTop;
  HWND tray = WinAPI_FindWindow(L"Shell_TrayWnd", nullptr);
  if (!tray) return {centredX, centredY};
  RECT bar;
  WinAPI().User32.GetWindowRect(tray, &bar);
  const int barWidth = bar.right - bar.left;
  const int barHeight = bar.bottom - bar.top;
  // The four tests tell the bar's edge from its rectangle: top, right, bottom, left. The window is
  // centred in what the bar leaves free. On a 1920 x 1080 monitor with a 40 pixel bar at the
  // bottom, a window 520 high goes to y = (1080 - 40 - 520) / 2 = 260.
  if (bar.left <= 0 && bar.top <= 0 && bar.right >= monitorWidth)
    return {centredX, barHeight + (monitorHeight - barHeight - height) / 2 + monitorTop};
  if (bar.left > 0 && bar.top <= 0 && bar.right >= monitorWidth && bar.bottom >= monitorHeight)
    return {(monitorWidth - barWidth - width) / 2 + monitorLeft, centredY};
  if (bar.left <= 0 && bar.top > 0 && bar.right >= monitorWidth && bar.bottom >= monitorHeight)
    return {centredX, (monitorHeight - barHeight - height) / 2 + monitorTop};
  if (bar.left <= 0 && bar.top <= 0 && bar.right < monitorWidth && bar.bottom >= monitorHeight)
    return {barWidth + (monitorWidth - barWidth - width) / 2 + monitorLeft, centredY};
  // The bar fits none of the four edges: the frame is pushed out past the origin, so that the
  // client starts at (0, 0).
  return {-s.frameLeft, -s.frameTop};
}

// Turns the window into a borderless topmost one at the monitor's corner. The styles are set
// before ShowWindow so that the window appears without its old frame.
void ApplyFullScreenStyle(int baseWidth, int baseHeight) {
  EngineWindowState& s = State();
  const auto& user = WinAPI().User32;
  AddLogUtf16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
  WinAPI_SetWindowLong(s.mainWindow, GWL_EXSTYLE, WS_EX_TOPMOST);
  WinAPI_SetWindowLong(s.mainWindow, GWL_STYLE, (LONG)WS_POPUP);
  int left = 0, top = 0, desktopWidth = 0, desktopHeight = 0;
  GetDesktopDisplayInfo(nullptr, nullptr, nullptr, nullptr, &left, &top, &desktopWidth, &desktopHeight, nullptr,
                        nullptr);
  s.clientRect = {left, top, left + desktopWidth, top + desktopHeight};
  const int mode = GetFullScreenResolutionMode();
  // In modes 2 and 3 the recorded client has the base size, the same size SetWindowPos receives
  // below; otherwise it covers the desktop area.
  if (mode == 2 || mode == 3) {
    s.clientRect.right = left + baseWidth;
    s.clientRect.bottom = top + baseHeight;
  }
  user.ShowWindow(s.mainWindow, SW_SHOW);
  user.UpdateWindow(s.mainWindow);
  user.SetWindowPos(s.mainWindow, HWND_TOPMOST, left, top, baseWidth, baseHeight, 0x0008);
  SetCursorVisible(0);
  AddLogUtf16(u"完了\n");
}

// Restyles the window, works out its outer size and position, and then reads back where the client
// really landed. The window and client sizes passed in were taken before the restyling, because
// the current size may have to be kept.
void ApplyWindowedStyle(int recentre, int baseWidth, int baseHeight, const RECT& window, int clientWidth,
                        int clientHeight) {
  EngineWindowState& s = State();
  const EngineWindowSettings& set = s.settings;
  const auto& user = WinAPI().User32;
  AddLogUtf16(u"ウインドウスタイルをウインドウモード用に変更します... ");
  const DWORD exStyle = GetWindowExStyleValue(set.styleNumber);
  const DWORD style = ComposeWindowedStyle();
  WinAPI_SetWindowLong(s.mainWindow, GWL_EXSTYLE, (LONG)exStyle);
  WinAPI_SetWindowLong(s.mainWindow, GWL_STYLE, (LONG)style);

  int monitorLeft = 0, monitorTop = 0, monitorWidth = 0, monitorHeight = 0, dpiX = 96, dpiY = 96;
  GetDesktopDisplayInfo(nullptr, nullptr, nullptr, nullptr, &monitorLeft, &monitorTop, &monitorWidth,
                        &monitorHeight, &dpiX, &dpiY);
  // Must come before the rates are read, since it may replace the default 1.0 with the DPI factor.
  ApplyDpiToScaleRates(dpiX, dpiY);
  double rateX = 1.0, rateY = 1.0;
  GetWindowScaleRates(&rateX, &rateY);
  // Counts as default both 1.0 and the monitor's own factor, for example 1.5 at 144 DPI.
  const bool defaultRates = (Near(rateX, 1.0) && Near(rateY, 1.0)) ||
                            (Near(rateX, dpiX / 96.0) && Near(rateY, dpiY / 96.0));

  int width;
  int height;
  // The client size comes from the first source that applies: a size the program set, the present
  // client when scaling is off, or the base size times the rates. A 640 x 480 base at 1.5 gives
  // 960 x 720.
  if (set.explicitSize) {
    width = set.windowWidth;
    height = set.windowHeight;
  } else if (set.scaleOnResizeOff) {
    width = clientWidth;
    height = clientHeight;
  } else {
    width = DoubleToInt(baseWidth * rateX);
    height = DoubleToInt(baseHeight * rateY) + GetToolbarHeight();
  }
  RECT adjusted = {0, 0, width, height};
  // Takes the same style values that were just set on the window; with others the frame would not
  // fit the client.
  user.AdjustWindowRectEx(&adjusted, style, FALSE, exStyle);
  StoreWindowFrame(adjusted, width, height);
  int windowWidth = adjusted.right - adjusted.left;
  int windowHeight = adjusted.bottom - adjusted.top;
  // With default rates and no change of rates or window mode under way, the window keeps the outer
  // size it has now instead of the computed one.
  if (!s.ratesBeingApplied && !s.changingWindowMode && defaultRates) {
    // During a screen mode change the old frame is kept and only the picture's size is exchanged.
    // An outer width of 656 around a 640 screen becomes 800 + 656 - 640 = 816 for a client 800
    // wide.
    if (g_Graphics.modeChangeInProgress) {
      windowWidth = width + (window.right - window.left) - g_Screen.previousWidth;
      windowHeight = height + (window.bottom - window.top) - g_Screen.previousHeight;
    } else {
      windowWidth = window.right - window.left;
      windowHeight = window.bottom - window.top;
    }
  }

  POINT at = {window.left, window.top};
  // A position set by the program overrides the centred one; with neither, the window stays where
  // it was.
  if (recentre) at = CentreWindow(windowWidth, windowHeight, monitorLeft, monitorTop, monitorWidth, monitorHeight);
  if (set.positionSet) at = {set.positionX, set.positionY};
  // Two calls are needed: the first takes away the topmost state that ApplyFullScreenStyle gave
  // the window, the second raises it among the ordinary windows.
  user.SetWindowPos(s.mainWindow, HWND_NOTOPMOST, at.x, at.y, windowWidth, windowHeight, 0);
  user.SetWindowPos(s.mainWindow, HWND_TOP, at.x, at.y, windowWidth, windowHeight, 0);

  s.clientRect = ReadClientRectOnScreen(s.mainWindow);
  // Only the client is checked, so the frame may still reach past the monitor's edge. A position
  // the program set is left alone.
  if (!set.positionSet && (s.clientRect.left < monitorLeft || s.clientRect.top < monitorTop)) {
    if (s.clientRect.left < monitorLeft) at.x -= s.clientRect.left;
    if (s.clientRect.top < monitorTop) at.y -= s.clientRect.top;
    user.SetWindowPos(s.mainWindow, nullptr, at.x, at.y, windowWidth, windowHeight, SWP_NOZORDER);
    // The move shifted the client, and the mouse mapping depends on this rectangle, so it is read
    // again.
    s.clientRect = ReadClientRectOnScreen(s.mainWindow);
  }
  // Comes after clientRect is up to date, because hiding the cursor depends on whether it is over
  // the client.
  SetCursorVisible(s.cursorShown);
  AddLogUtf16(u"完了\n");
}

// The frame of the window's style as it is now. A program may set the style
// itself after the engine placed the window (the game frames a window the
// engine made without a caption): a client sized with the frame recorded
// before would lose the caption's and borders' height and width.
void RecordCurrentWindowFrame() {
  EngineWindowState& s = State();
  const DWORD style = (DWORD)WinAPI_GetWindowLongPtr(s.mainWindow, GWL_STYLE);
  const DWORD exStyle = (DWORD)WinAPI_GetWindowLongPtr(s.mainWindow, GWL_EXSTYLE);
  // Widening an empty rectangle leaves just the frame. A result of (-8, -31, 8, 8) is stored as
  // left 8, top 31, right 8 and bottom 8.
  RECT adjusted = {0, 0, 0, 0};
  WinAPI().User32.AdjustWindowRectEx(&adjusted, style, FALSE, exStyle);
  StoreWindowFrame(adjusted, 0, 0);
}

}  // namespace

// The left and top sides stick out as negative coordinates, while the right and bottom ones are
// what exceeds the client size. A 640 x 480 client widened to (-8, -31, 648, 488) gives 8, 31, 8
// and 8. The caption height therefore includes the top border.
void StoreWindowFrame(const RECT& adjusted, int clientWidth, int clientHeight) {
  EngineWindowState& s = State();
  s.frameTop = -adjusted.top;
  s.captionHeight = s.frameTop;
  s.frameLeft = -adjusted.left;
  s.frameRight = adjusted.right - clientWidth;
  s.frameBottom = adjusted.bottom - clientHeight;
}

DWORD GetWindowStyleValue(int style) { return StyleOf(style).style; }
DWORD GetWindowExStyleValue(int style) { return StyleOf(style).exStyle; }
int GetWindowShowCommand(int style) { return StyleOf(style).show; }

// Does nothing at 96 DPI or once the program has chosen rates. At 144 DPI both rates become 1.5.
void ApplyDpiToScaleRates(int dpiX, int dpiY) {
  EngineWindowSettings& set = State().settings;
  if (set.ratesSet || (dpiX == 96 && dpiY == 96)) return;
  // Only rates still at their default take the DPI factor: a second start in
  // the same process must not scale them again.
  if (!Near(set.rateX, 1.0) || !Near(set.rateY, 1.0)) return;
  set.rateX = dpiX / 96.0;
  set.rateY = dpiY / 96.0;
}

// Without a window only the flags change. With one, the style is applied first and the screen mode
// is changed after it.
int ChangeWindowMode(int windowed) {
  WinAPI();
  EngineWindowState& s = State();
  AddLogUtf16(u"ChangeWindowMode実行 \n");
  if (windowed == s.settings.windowed) return 0;
  // From here on the windowed style includes WS_VISIBLE, even if the window has never been placed.
  s.createVisible = 1;
  SetWindowedModeFlag(windowed);
  if (!s.mainWindow) return 0;
  // While this is set, ApplyWindowedStyle computes the size afresh. Otherwise, with default rates,
  // it would keep the full-screen window's size.
  s.changingWindowMode = 1;
  ApplyWindowStyle(1);
  const int result = ChangeScreenMode(-1, -1, -1, 1, -1, 0);
  s.changingWindowMode = 0;
  return result;
}

int SetWindowedModeFlag(int windowed) {
  State().settings.windowed = windowed;
  AddLogUtf16(windowed != 0 ? u"ウインドウモードフラグが立てられました\n" : u"ウインドウモードフラグが倒されました\n");
  return 0;
}

int IsWindowedMode() { return State().settings.windowed; }

// The unsigned test refuses negative numbers as well as those above 11. In full screen with its
// own mode the number is only stored, and takes effect when the windowed style is next applied.
int SetWindowStyleMode(int style) {
  WinAPI();
  if ((unsigned)style > 11) return -1;
  EngineWindowState& s = State();
  s.settings.styleNumber = style;
  if (IsWindowedLike()) ApplyWindowStyle(1);
  if (s.mainWindow) {
    const auto& user = WinAPI().User32;
    user.SetWindowPos(s.mainWindow, nullptr, 0, 0, 0, 0, 0x0027);
    user.UpdateWindow(s.mainWindow);
  }
  return 0;
}

// A fitMode of 1 scales the picture with the window; another value turns that off. The window is
// restyled only if one of the two flags changes.
int SetWindowResizable(int resizable, int fitMode) {
  WinAPI();
  EngineWindowSettings& set = State().settings;
  const int flag = resizable != 0 ? 1 : 0;
  const int scaleOff = fitMode != 1 ? 1 : 0;
  if (flag == set.resizable && scaleOff == set.scaleOnResizeOff) return 0;
  set.resizable = flag;
  set.scaleOnResizeOff = scaleOff;
  if (IsWindowedLike()) ApplyWindowStyle(1);
  return 0;
}

int SetWindowScaleRates(double x, double y) {
  WinAPI();
  EngineWindowState& s = State();
  EngineWindowSettings& set = s.settings;
  // A missing vertical rate follows the horizontal one, so (2.0, 0) means 2.0 both ways. This
  // comes before the comparison so that repeating such a call changes nothing.
  if (y <= 0) y = x;
  if (x == set.rateX && y == set.rateY) return 0;
  // From now on ApplyDpiToScaleRates leaves the rates alone.
  set.ratesSet = 1;
  set.rateX = x > 0 ? x : 1.0;
  set.rateY = y > 0 ? y : 1.0;
  // An explicit size would win over the rates in ApplyWindowedStyle, so it is dropped.
  set.explicitSize = 0;
  if (IsWindowedLike()) {
    // Going from 2.0 back to 1.0 gives default rates, for which ApplyWindowedStyle would keep the
    // doubled window. This flag makes it use the computed size.
    s.ratesBeingApplied = 1;
    ApplyWindowStyle(1);
    s.ratesBeingApplied = 0;
  }
  return 0;
}

// Gives the rates in force now, which can differ from the stored ones, and returns the horizontal
// one. Either pointer may be null. A stored rate of zero or less is first reset to 1.0, so callers
// can divide by the result.
double GetWindowScaleRates(double* x, double* y) {
  const EngineWindowState& s = State();
  EngineWindowSettings& set = State().settings;
  if (set.rateX <= 0) set.rateX = 1.0;
  if (set.rateY <= 0) set.rateY = 1.0;
  double rateX = set.rateX;
  double rateY = set.rateY;
  if (IsFullScreenProper()) {
    // Full screen with its own display mode is not scaled by the window, whatever rates are
    // stored.
    rateX = rateY = 1.0;
  } else if (s.maximized && !set.scaleOnResizeOff && !set.explicitSize) {
    // The picture fills the maximised client at the screen's aspect ratio.
    int screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    const double byWidth = (double)(s.maxClientRect.right - s.maxClientRect.left - 1) / screenWidth;
    const double byHeight = (double)(s.maxClientRect.bottom - s.maxClientRect.top - 1) / screenHeight;
    // The smaller rate makes the whole picture fit. A 1920 x 1017 client and a 640 x 480 screen
    // give 1919 / 640 = 2.998 and 1016 / 480 = 2.117, so 2.117 is used for both.
    rateX = rateY = byWidth < byHeight ? byWidth : byHeight;
  }
  if (x) *x = rateX;
  if (y) *y = rateY;
  return rateX;
}

// While the picture scales with the window, a size is turned into rates: 1280 x 960 for a 640 x
// 480 screen becomes 2.0. Otherwise, or before the window exists, the size is stored as an
// explicit one.
int SetEngineWindowSize(int width, int height) {
  WinAPI();
  EngineWindowState& s = State();
  if (s.mainWindow && !s.settings.scaleOnResizeOff) {
    int screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    return SetWindowScaleRates((double)width / screenWidth, (double)height / screenHeight);
  }
  s.settings.windowWidth = width;
  s.settings.windowHeight = height;
  s.settings.explicitSize = 1;
  ApplyWindowPositionAndSize();
  return 0;
}

// Before the window exists the position is only stored. ApplyWindowPositionAndSize drops it after
// use, except during start-up or a screen mode change.
int MoveEngineWindow(int x, int y) {
  WinAPI();
  EngineWindowSettings& set = State().settings;
  set.positionX = x;
  set.positionY = y;
  set.positionSet = 1;
  ApplyWindowPositionAndSize();
  return 0;
}

int GetDefaultClientSize(int* width, int* height) {
  int w = 0, h = 0;
  if (!State().settings.windowed) {
    // The display mode read below is derived from the screen settings, so it is recomputed first.
    RecomputeScreenGeometry();
    w = g_Screen.displayMode.width;
    h = g_Screen.displayMode.height;
  } else {
    GetWindowedBaseSize(&w, &h);
  }
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}

// Each output pointer may be null, and callers pass null for what they don't need. The values
// travel in one array whose order must match both the table row and the list of outputs.
int GetDesktopDisplayInfo(int* width, int* height, int* colorBits, int* refreshRate, int* monitorLeft,
                          int* monitorTop, int* desktopWidth, int* desktopHeight, int* dpiX, int* dpiY) {
  const auto& api = WinAPI();
  int32_t v[10];
  if (EnsureDisplayInfo() == 0 && g_DisplayTable.entries && g_DisplayTable.count > 0) {
    // No display is chosen for full screen: the primary one.
    const int index = g_DisplayTable.primaryIndex < g_DisplayTable.count ? g_DisplayTable.primaryIndex : 0;
    const DisplayEntry& e = g_DisplayTable.entries[index];
    const int32_t fromTable[10] = {e.width, e.height, e.colorBits, e.refreshRate, e.left, e.top,
                                   e.desktopWidth, e.desktopHeight, e.dpiX, e.dpiY};
    // Copied first so that the DPI fallbacks below change only this answer and not the display
    // table.
    for (int i = 0; i < 10; ++i) v[i] = fromTable[i];
    // A monitor whose DPI cannot be asked counts as 96.
    if (v[8] <= 0) v[8] = 96;
    if (v[9] <= 0) v[9] = 96;
  } else {
    // No display table: the screen's metrics and device context.
    v[0] = api.User32.GetSystemMetrics(SM_CXSCREEN);
    v[1] = api.User32.GetSystemMetrics(SM_CYSCREEN);
    v[2] = 0;
    v[3] = 0;
    v[8] = 96;
    v[9] = 96;
    // If there is no device context, the colour depth and refresh rate stay 0 and the DPI stays
    // 96.
    if (HDC dc = api.User32.GetDC(nullptr)) {
      v[2] = api.Gdi32.GetDeviceCaps(dc, PLANES) * api.Gdi32.GetDeviceCaps(dc, BITSPIXEL);
      v[3] = api.Gdi32.GetDeviceCaps(dc, VREFRESH);
      v[8] = api.Gdi32.GetDeviceCaps(dc, LOGPIXELSX);
      v[9] = api.Gdi32.GetDeviceCaps(dc, LOGPIXELSY);
      api.User32.ReleaseDC(nullptr, dc);
    }
    // Without a table the screen is taken to start at (0, 0) and the desktop area to be the whole
    // screen.
    v[4] = 0;
    v[5] = 0;
    v[6] = v[0];
    v[7] = v[1];
  }
  int* out[10] = {width, height, colorBits, refreshRate, monitorLeft, monitorTop, desktopWidth, desktopHeight,
                  dpiX, dpiY};
  for (int i = 0; i < 10; ++i)
    if (out[i]) *out[i] = v[i];
  return 0;
}

// In a window the client's corner is subtracted and the rest divided by the scale. With the client
// at x 100 and a rate of 2, desktop x 740 gives (740 - 100) / 2 = 320. Nothing is clamped, so a
// point outside the client gives a negative or too large result.
int ScreenToDrawCoordinates(int x, int y, int* drawX, int* drawY) {
  const EngineWindowState& s = State();
  const EngineWindowSettings& set = s.settings;
  int outX = x;
  int outY = y;
  if (set.windowed) {
    double fx = x - s.clientRect.left;
    double fy = y - (s.clientRect.top + GetToolbarHeight());
    double rateX = 1.0, rateY = 1.0;
    GetWindowScaleRates(&rateX, &rateY);
    if (GetWindow640x480Setting()) {
      // An emulated 320 x 240 screen is shown doubled from the client's corner.
      rateX *= 2;
      rateY *= 2;
    } else if (s.maximized && !set.scaleOnResizeOff && !set.explicitSize) {
      // The picture is centred in the maximised client.
      int screenWidth = 0, screenHeight = 0;
      GetScreenSize(&screenWidth, &screenHeight);
      // Takes off the left margin. A 1920 wide client showing a 640 screen at 2.117 has (1920 -
      // 1355) / 2, about 283 pixels, on each side.
      fx -= ((s.maxClientRect.right - s.maxClientRect.left) - screenWidth * rateX) / 2;
      fy -= ((s.maxClientRect.bottom - s.maxClientRect.top) - screenHeight * rateY) / 2;
    }
    outX = DoubleToInt(fx / rateX);
    outY = DoubleToInt(fy / rateY);
  } else if (WindowToScreenPos(x, y, &outX, &outY) != 0) {
    // The full-screen mapping failed, so the position is passed on unchanged.
    outX = x;
    outY = y;
  }
  if (drawX) *drawX = outX;
  if (drawY) *drawY = outY;
  return 0;
}

int GetMousePosition(int* x, int* y) {
  // Starts at zero so that a failed GetCursorPos still leaves a defined point.
  POINT point = {0, 0};
  WinAPI().User32.GetCursorPos(&point);
  return ScreenToDrawCoordinates(point.x, point.y, x, y);
}

// Compares desktop coordinates with the recorded clientRect, so the answer is only as fresh as
// that record. The right and bottom edges lie outside the client.
int IsCursorOverClientArea() {
  const EngineWindowState& s = State();
  POINT point = {0, 0};
  WinAPI().User32.GetCursorPos(&point);
  const int top = s.clientRect.top + GetToolbarHeight();
  return point.x >= s.clientRect.left && point.x < s.clientRect.right && point.y >= top &&
                 point.y < s.clientRect.bottom
             ? 1
             : 0;
}

// A value of -1 keeps the setting and applies it again, which is how the cursor's place is checked
// anew. Only a setting of exactly 1 shows the cursor.
int SetCursorVisible(int visible) {
  EngineWindowState& s = State();
  const auto& user = WinAPI().User32;
  if (visible != -1) s.cursorShown = visible;
  const int wanted = s.cursorShown == 1 ? 1 : 0;
  if (visible != -1 && wanted == s.cursorApplied) return 0;
  // In a window the cursor is hidden only while it is over the client, so it stays visible over
  // the frame and other windows.
  if (!wanted && (IsFullScreenProper() || IsCursorOverClientArea())) {
    // Windows keeps a display counter and shows the cursor while it is 0 or more. One call may not
    // be enough, so each loop runs until the counter has crossed that line.
    while (user.ShowCursor(FALSE) >= 0) {
    }
    s.cursorApplied = 0;
  } else {
    while (user.ShowCursor(TRUE) < 0) {
    }
    // Records the setting and not what is on screen: a cursor left visible outside the client is
    // stored as 0. Repeating the same value then returns early, while -1 looks at the position
    // again.
    s.cursorApplied = wanted;
  }
  // Posted so that the window procedure deals with the cursor without waiting for the mouse to
  // move.
  if (s.mainWindow) WinAPI_PostMessage(s.mainWindow, WM_SETCURSOR, (WPARAM)s.mainWindow, 0);
  return 0;
}

int IsCursorShownByMode() { return 0; }

int SetCatchMaximizeButton(int flag) {
  State().settings.catchMaximize = flag;
  return 0;
}

// With clearFlag 0 this only looks, and the press is reported again next time.
int CheckMaximizeButtonPressed(int clearFlag) {
  EngineWindowState& s = State();
  const int pressed = s.maximizePressed;
  if (clearFlag) s.maximizePressed = 0;
  return pressed;
}

int SetRunWhileInactive(int flag) {
  State().settings.runWhileInactive = flag;
  return 0;
}

int IsRunWhileInactive() { return State().settings.runWhileInactive; }
int IsWindowActive() { return State().active; }
void* GetEngineWindow() { return State().mainWindow; }
void* GetOutputWindow() { return State().mainWindow; }

// Compares with the engine's own record instead of asking the system. The record changes even
// where the system lacks the function.
int SetDesktopCompositionEnabled(int flag) {
  EngineWindowState& s = State();
  const int enable = flag != 0 ? 1 : 0;
  if (enable == (s.compositionOff ? 0 : 1)) return 0;
  const auto& dwm = WinAPI().Dwmapi;
  if (dwm.DwmEnableComposition) dwm.DwmEnableComposition(enable ? DWM_EC_ENABLECOMPOSITION : DWM_EC_DISABLECOMPOSITION);
  s.compositionOff = enable ? 0 : 1;
  return 0;
}

int ApplyWindowStyle(int recentre) {
  EngineWindowState& s = State();
  if (!s.mainWindow) return 0;
  const auto& user = WinAPI().User32;
  // Both rectangles are read before the style changes, because ApplyWindowedStyle needs the old
  // sizes to keep or carry over.
  RECT window = {0, 0, 0, 0};
  user.GetWindowRect(s.mainWindow, &window);
  RECT client = {0, 0, 0, 0};
  user.GetClientRect(s.mainWindow, &client);
  int baseWidth = 0, baseHeight = 0;
  // Tests the plain setting, so full screen at the desktop's own mode also takes the full-screen
  // branch here, although IsWindowedLike counts it as windowed.
  if (s.settings.windowed) {
    GetWindowedBaseSize(&baseWidth, &baseHeight);
    ApplyWindowedStyle(recentre, baseWidth, baseHeight, window, client.right, client.bottom);
  } else {
    RecomputeScreenGeometry();
    baseWidth = g_Screen.displayMode.width;
    baseHeight = g_Screen.displayMode.height;
    ApplyFullScreenStyle(baseWidth, baseHeight);
  }
  user.SetActiveWindow(s.mainWindow);
  UpdateDragAcceptFiles();
  WinAPI_PostMessage(s.mainWindow, WM_SETCURSOR, (WPARAM)s.mainWindow, 0);
  return 0;
}

// Places the window from the stored settings. It does nothing before the window exists or in full
// screen with its own display mode.
int ApplyWindowPositionAndSize() {
  EngineWindowState& s = State();
  EngineWindowSettings& set = s.settings;
  if (!s.mainWindow || !IsWindowedLike()) return 0;
  const auto& user = WinAPI().User32;

  // The client may not grow past this: the desktop area in full screen, the scaled base size in a
  // window.
  int largestWidth = 0, largestHeight = 0;
  if (!set.windowed) {
    GetDesktopDisplayInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &largestWidth, &largestHeight,
                          nullptr, nullptr);
  } else {
    int baseWidth = 0, baseHeight = 0;
    GetWindowedBaseSize(&baseWidth, &baseHeight);
    double rateX = 1.0, rateY = 1.0;
    GetWindowScaleRates(&rateX, &rateY);
    largestWidth = DoubleToInt(baseWidth * rateX);
    largestHeight = DoubleToInt(baseHeight * rateY);
  }

  RECT window;
  user.GetWindowRect(s.mainWindow, &window);
  RECT client;
  // Checked before the stored rectangle is touched, so a failure leaves the old values whole.
  if (!user.GetClientRect(s.mainWindow, &client)) return 0;
  // The client rectangle starts at (0, 0), so its right and bottom are a size. Only the far corner
  // is updated; the stored left and top are relied on as they are.
  s.clientRect.right = s.clientRect.left + client.right;
  s.clientRect.bottom = s.clientRect.top + client.bottom;

  const bool scalingFit = !set.scaleOnResizeOff && !set.explicitSize;
  int width;
  int height;
  if (!set.explicitSize) {
    width = set.scaleOnResizeOff ? client.right : largestWidth;
    height = set.scaleOnResizeOff ? client.bottom : largestHeight;
  } else {
    width = set.windowWidth;
    height = set.windowHeight;
    if (set.resizable || set.scaleOnResizeOff) {
      // The set size is used once; while the engine starts it still counts
      // for the rest of the start-up.
      if (IsEngineStarting()) {
        set.pendingExplicitSizeClear = 1;
      } else {
        set.explicitSize = 0;
      }
    }
  }
  // Applies to an explicit size too: 800 x 600 over a 640 x 480 base at rate 1.0 is cut to 640 x
  // 480.
  if (width > largestWidth) width = largestWidth;
  if (height > largestHeight) height = largestHeight;

  // Must precede the sums below, which add the frame sizes it stores.
  RecordCurrentWindowFrame();
  int windowWidth = width + s.frameLeft + s.frameRight;
  int windowHeight = height + s.frameTop + s.frameBottom;
  if (scalingFit) windowHeight += GetToolbarHeight();
  int x = window.left;
  int y = window.top;
  if (set.positionSet) {
    x = set.positionX;
    y = set.positionY;
    // A position is normally used once. It is kept during start-up and screen mode changes because
    // the window may be placed several times before those end.
    if (!IsEngineStarting() && !g_Graphics.modeChangeInProgress) set.positionSet = 0;
  } else if (s.maximized) {
    x = s.maxWindowRect.left;
    y = s.maxWindowRect.top;
    windowWidth = s.maxWindowRect.right - s.maxWindowRect.left;
    windowHeight = s.maxWindowRect.bottom - s.maxWindowRect.top;
    // HandleWindowMaximized later compares the window's position with this origin to recognise a
    // restored placement.
    s.lastPlacementOrigin = {x, y};
  }
  user.MoveWindow(s.mainWindow, x, y, windowWidth, windowHeight, TRUE);
  // First placement only. The flag is raised before the style is applied, so that the style
  // includes WS_VISIBLE and this branch is not taken again.
  if (!s.createVisible) {
    s.createVisible = 1;
    ApplyWindowStyle(1);
  }
  return 0;
}

// Works on client sizes: the frame is taken off the dragged rectangle, the client is limited or
// fitted, and the frame is added back. The rectangle is changed in place and the window itself is
// not moved here.
void AdjustSizingRect(int edge, RECT* rect) {
  EngineWindowState& s = State();
  const EngineWindowSettings& set = s.settings;
  const auto& user = WinAPI().User32;
  if (!s.mainWindow) return;
  RECT window, client;
  user.GetWindowRect(s.mainWindow, &window);
  user.GetClientRect(s.mainWindow, &client);
  const int frameWidth = (window.right - window.left) - client.right;
  const int frameHeight = (window.bottom - window.top) - client.bottom;
  int limitWidth = 0, limitHeight = 0;
  GetDesktopDisplayInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &limitWidth, &limitHeight, nullptr,
                        nullptr);
  int width = (rect->right - rect->left) - frameWidth;
  int height = (rect->bottom - rect->top) - frameHeight;
  // Keeps the outer window within the desktop's size. With a desktop 1920 wide and a 16 pixel
  // frame the client stops at 1904.
  if (width > limitWidth - frameWidth) width = limitWidth - frameWidth;
  if (height > limitHeight - frameHeight) height = limitHeight - frameHeight;
  int screenWidth = 0, screenHeight = 0;
  GetScreenSize(&screenWidth, &screenHeight);
  const bool rightEdge = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
  const bool bottomEdge = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;

  // Without scaling the two sides are limited separately, from kMinClientSide up to the screen
  // size times the rate, and the stored rates stay as they are.
  if (set.scaleOnResizeOff || set.explicitSize) {
    double rateX = 1.0, rateY = 1.0;
    GetWindowScaleRates(&rateX, &rateY);
    const int maxWidth = DoubleToInt(screenWidth * rateX);
    const int maxHeight = DoubleToInt(screenHeight * rateY);
    const int heldWidth = width < kMinClientSide ? kMinClientSide : width > maxWidth ? maxWidth : width;
    const int heldHeight = height < kMinClientSide ? kMinClientSide : height > maxHeight ? maxHeight : height;
    // The rectangle is touched only if the limit changed the size. The correction goes to the
    // dragged side, so the opposite edge stays still.
    if (heldWidth + frameWidth != rect->right - rect->left) {
      if (rightEdge) {
        rect->right = rect->left + heldWidth + frameWidth;
      } else {
        rect->left = rect->right - heldWidth - frameWidth;
      }
    }
    if (heldHeight + frameHeight != rect->bottom - rect->top) {
      if (bottomEdge) {
        rect->bottom = rect->top + heldHeight + frameHeight;
      } else {
        rect->top = rect->bottom - heldHeight - frameHeight;
      }
    }
    return;
  }

  // The client keeps the screen's aspect ratio; the scale follows the drag.
  bool widthDriven;
  if (edge == WMSZ_LEFT || edge == WMSZ_RIGHT) {
    widthDriven = true;
  } else if (edge == WMSZ_TOP || edge == WMSZ_BOTTOM) {
    widthDriven = false;
  } else {
    // At a corner the side dragged further in proportion leads. For a 640 x 480 screen, 960 x 600
    // compares 1.5 with 1.25, so the width leads and the height becomes 720.
    widthDriven = (double)width / screenWidth > (double)height / screenHeight;
  }
  double rate;
  if (widthDriven) {
    // Multiplied before dividing, since the integer quotient of the two screen sides would lose
    // the ratio.
    height = width * screenHeight / screenWidth;
    rate = (double)width / screenWidth;
  } else {
    width = height * screenWidth / screenHeight;
    rate = (double)(height - GetToolbarHeight()) / screenHeight;
  }
  // The screen's shorter side is set to the minimum and the other follows the ratio. A 640 x 480
  // screen gives 21 x 16, and the rate is taken again from that width.
  if (width < kMinClientSide || height < kMinClientSide) {
    if (screenWidth <= screenHeight) {
      width = kMinClientSide;
      height = screenHeight * kMinClientSide / screenWidth;
    } else {
      height = kMinClientSide;
      width = screenWidth * kMinClientSide / screenHeight;
    }
    rate = (double)width / screenWidth;
  }
  // Stored directly instead of through SetWindowScaleRates, which would restyle and recentre the
  // window in the middle of the drag.
  s.settings.rateX = rate;
  s.settings.rateY = rate;
  const int outerWidth = width + frameWidth;
  const int outerHeight = height + frameHeight;
  // Fitting the ratio changes both sides even when one edge is dragged, so each case fixes which
  // corner stays put. Dragging the left edge, for example, also moves the bottom one.
  switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_BOTTOMLEFT:  // keep right and top
      rect->left = rect->right - outerWidth;
      rect->bottom = rect->top + outerHeight;
      break;
    case WMSZ_TOP:
    case WMSZ_TOPRIGHT:  // keep left and bottom
      rect->right = rect->left + outerWidth;
      rect->top = rect->bottom - outerHeight;
      break;
    case WMSZ_TOPLEFT:  // keep right and bottom
      rect->left = rect->right - outerWidth;
      rect->top = rect->bottom - outerHeight;
      break;
    default:  // right, bottom, bottom-right: keep left and top
      rect->right = rect->left + outerWidth;
      rect->bottom = rect->top + outerHeight;
      break;
  }
}

void HandleWindowMaximized(int wasMaximized, int wasMinimized, const RECT& previousWindow,
                           const RECT& previousClient) {
  EngineWindowState& s = State();
  if (!s.mainWindow) return;
  // The maximised rectangles are measured only when the window comes from its normal state;
  // otherwise the recorded ones stay in use.
  if (!wasMaximized && !wasMinimized) {
    const auto& user = WinAPI().User32;
    s.maxClientRect = ReadClientRectOnScreen(s.mainWindow);
    user.GetWindowRect(s.mainWindow, &s.maxWindowRect);
    // A maximise that only restored the previous placement (three or four
    // sides back where they were) keeps the previous rectangles.
    const int dx = previousWindow.left - s.lastPlacementOrigin.x;
    const int dy = previousWindow.top - s.lastPlacementOrigin.y;
    // Shifted by how far the window had moved from its last maximised placement, so that the
    // comparison also works after such a move.
    const RECT shifted = {s.maxWindowRect.left + dx, s.maxWindowRect.top + dy, s.maxWindowRect.right + dx,
                          s.maxWindowRect.bottom + dy};
    const int same = (shifted.left == previousWindow.left) + (shifted.top == previousWindow.top) +
                     (shifted.right == previousWindow.right) + (shifted.bottom == previousWindow.bottom);
    if (same >= 3) {
      s.maxClientRect = previousClient;
      s.maxWindowRect = previousWindow;
    }
  }
  // Set before the placement, which then uses maxWindowRect and the maximised scale rates.
  s.maximized = 1;
  ApplyWindowPositionAndSize();
}

}  // namespace ReRaz
