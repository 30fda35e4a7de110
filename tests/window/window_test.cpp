// The running main window: sizes and styles, the user's resizing, the
// mapping into draw-screen coordinates, activation (pausing media), the
// close button, typed characters, the wheel and touch frames. Messages are
// sent to the window directly, as Windows would.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Input/RzInputString.h"
#include "Graphics/RzOnScreenLog.h"
#include "Graphics/RzGraphics.h"
#include "System/RzSystemInfo.h"
#include "System/Windows/RzWindowInternalWin.h"
#include "WindowTestSupport.h"

using namespace ReRaz;

namespace {

const auto* const g_Folder = ::testing::AddGlobalTestEnvironment(new rzwin::TempWorkingFolder);

SIZE ClientSize(HWND window) {
  RECT client;
  ::GetClientRect(window, &client);
  return {client.right, client.bottom};
}

int SystemDpi() {
  HDC dc = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(dc, LOGPIXELSX);
  ::ReleaseDC(nullptr, dc);
  return dpi;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinAPI();
    if (SystemDpi() != 96) GTEST_SKIP() << "the sizes below assume 96 DPI";
    rzwin::PrepareEngineSettings("RzTestWindow");
    SetWindowScaleRates(1.0, 1.0);
    SetWindowResizable(0, 1);
    SetWindowStyleMode(0);
    ASSERT_EQ(0, StartEngine());
    window_ = static_cast<HWND>(GetEngineWindow());
  }
  void TearDown() override {
    StopEngine();
    SetCloseButtonDestroysWindow(1);
    SetRunWhileInactive(1);
  }
  HWND window_ = nullptr;
};

TEST_F(WindowTest, ClientIsTheScreenTimesTheScaleRates) {
  EXPECT_EQ(640, ClientSize(window_).cx);
  EXPECT_EQ(480, ClientSize(window_).cy);
  struct Case {
    double x, y;
    double readX, readY;
    LONG width, height;
  };
  const Case cases[] = {
      {2.0, 0, 2.0, 2.0, 1280, 960},  // y of 0 takes x
      {1.5, 1.25, 1.5, 1.25, 960, 600},
      {0, 0, 1.0, 1.0, 640, 480},  // 0 or less reads as 1.0
  };
  for (const Case& c : cases) {
    SetWindowScaleRates(c.x, c.y);
    double x = 0, y = 0;
    EXPECT_EQ(c.readX, GetWindowScaleRates(&x, &y));
    EXPECT_EQ(c.readY, y);
    EXPECT_EQ(c.width, ClientSize(window_).cx) << c.x << " " << c.y;
    EXPECT_EQ(c.height, ClientSize(window_).cy) << c.x << " " << c.y;
  }
}

TEST_F(WindowTest, StyleTableReadsBack) {
  // Windows keeps these bits itself: clipping of top-level windows, the
  // visible state, and the window edge of framed windows.
  const LONG_PTR kSystemBits = WS_CLIPSIBLINGS | WS_VISIBLE;
  const LONG_PTR kSystemExBits = WS_EX_WINDOWEDGE;
  const DWORD styles[12] = {0x80CA0000, 0x80080000, 0x80080000, 0x80CA0000, 0x80080000, 0x80C80000,
                            0x80CA0000, 0x80CB0000, 0x81CB0000, 0x80CA0000, 0x80CB0000, 0x80C00000};
  const DWORD exStyles[12] = {0x100, 0x100, 0, 0x80, 0x80, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100};
  for (int resizable = 0; resizable <= 1; ++resizable) {
    SetWindowResizable(resizable, 1);
    for (int n = 0; n < 12; ++n) {
      ASSERT_EQ(0, SetWindowStyleMode(n));
      const LONG_PTR style = ::GetWindowLongPtrW(window_, GWL_STYLE);
      const LONG_PTR exStyle = ::GetWindowLongPtrW(window_, GWL_EXSTYLE);
      const DWORD expected = styles[n] | (resizable ? WS_THICKFRAME : 0);
      // WS_MAXIMIZE follows the window's state rather than the request.
      const LONG_PTR mask = ~(kSystemBits | (n == 8 ? WS_MAXIMIZE : 0));
      EXPECT_EQ((LONG_PTR)(expected & mask), style & mask) << "style " << n;
      EXPECT_EQ((LONG_PTR)(exStyles[n] & ~kSystemExBits), exStyle & ~kSystemExBits) << "style " << n;
      EXPECT_TRUE(style & WS_VISIBLE) << "style " << n;
    }
  }
  EXPECT_EQ(-1, SetWindowStyleMode(12));
  EXPECT_EQ(11, GetEngineWindowState().settings.styleNumber);
}

// Drags an edge of the window to a proposed client size and returns the
// client size of the rectangle the window procedure gives back.
SIZE Drag(HWND window, int edge, int clientWidth, int clientHeight, RECT* outRect) {
  RECT outer, client;
  ::GetWindowRect(window, &outer);
  ::GetClientRect(window, &client);
  const int frameWidth = (outer.right - outer.left) - client.right;
  const int frameHeight = (outer.bottom - outer.top) - client.bottom;
  RECT rect = outer;
  if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) {
    rect.left = rect.right - clientWidth - frameWidth;
  } else {
    rect.right = rect.left + clientWidth + frameWidth;
  }
  if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) {
    rect.top = rect.bottom - clientHeight - frameHeight;
  } else {
    rect.bottom = rect.top + clientHeight + frameHeight;
  }
  ::SendMessageW(window, WM_SIZING, edge, reinterpret_cast<LPARAM>(&rect));
  if (outRect) *outRect = rect;
  return {rect.right - rect.left - frameWidth, rect.bottom - rect.top - frameHeight};
}

TEST_F(WindowTest, UserDragOfAScalingWindowKeepsTheAspectRatio) {
  SetWindowResizable(1, 1);
  RECT before;
  ::GetWindowRect(window_, &before);
  struct Case {
    int edge;
    int width, height;  // the dragged client size
    LONG wantWidth, wantHeight;
    double rate;
  };
  const Case cases[] = {
      {WMSZ_RIGHT, 960, 480, 960, 720, 1.5},
      {WMSZ_BOTTOM, 640, 600, 800, 600, 1.25},
      {WMSZ_BOTTOMRIGHT, 800, 300, 800, 600, 1.25},   // wider than the screen's ratio: width drives
      {WMSZ_BOTTOMRIGHT, 400, 450, 600, 450, 0.9375},  // taller: height drives
      // Below 16 pixels the smaller side becomes 16.
      {WMSZ_RIGHT, 10, 480, 21, 16, 21.0 / 640},
  };
  for (const Case& c : cases) {
    RECT rect;
    const SIZE size = Drag(window_, c.edge, c.width, c.height, &rect);
    EXPECT_EQ(c.wantWidth, size.cx) << c.edge << " " << c.width << "x" << c.height;
    EXPECT_EQ(c.wantHeight, size.cy) << c.edge << " " << c.width << "x" << c.height;
    double x = 0, y = 0;
    GetWindowScaleRates(&x, &y);
    EXPECT_DOUBLE_EQ(c.rate, x);
    EXPECT_DOUBLE_EQ(c.rate, y);
    // The edge opposite the dragged one stays.
    EXPECT_EQ(before.left, rect.left);
    EXPECT_EQ(before.top, rect.top);
  }
  // Dragging the left edge keeps the right one.
  RECT rect;
  Drag(window_, WMSZ_LEFT, 960, 480, &rect);
  EXPECT_EQ(before.right, rect.right);
}

TEST_F(WindowTest, UserDragOfAFixedScaleWindowStaysWithinTheScreen) {
  SetWindowResizable(1, 0);  // resizing changes the client, not the scale
  struct Case {
    int edge;
    int width, height;
    LONG wantWidth, wantHeight;
  };
  const Case cases[] = {
      {WMSZ_BOTTOMRIGHT, 500, 300, 500, 300},
      {WMSZ_BOTTOMRIGHT, 900, 700, 640, 480},  // at most the screen times the rate
      {WMSZ_TOPLEFT, 8, 4, 16, 16},
  };
  for (const Case& c : cases) {
    const SIZE size = Drag(window_, c.edge, c.width, c.height, nullptr);
    EXPECT_EQ(c.wantWidth, size.cx) << c.width << "x" << c.height;
    EXPECT_EQ(c.wantHeight, size.cy) << c.width << "x" << c.height;
  }
  double x = 0;
  GetWindowScaleRates(&x, nullptr);
  EXPECT_EQ(1.0, x);
}

TEST_F(WindowTest, DesktopPositionsMapIntoDrawCoordinates) {
  struct Case {
    double rate;
    int dx, dy;  // from the client area's top-left corner
    int wantX, wantY;
  };
  const Case cases[] = {
      {1.0, 0, 0, 0, 0},     {1.0, 100, 50, 100, 50},  {1.0, -5, -7, -5, -7},
      {2.0, 100, 51, 50, 25},  // truncated
      {2.0, -3, -1, -1, 0},    // toward zero
      {1.5, 959, 719, 639, 479},
  };
  for (const Case& c : cases) {
    SetWindowScaleRates(c.rate, c.rate);
    POINT origin = {0, 0};
    ::ClientToScreen(window_, &origin);
    int x = 0, y = 0;
    ASSERT_EQ(0, ScreenToDrawCoordinates(origin.x + c.dx, origin.y + c.dy, &x, &y));
    EXPECT_EQ(c.wantX, x) << c.rate << " " << c.dx;
    EXPECT_EQ(c.wantY, y) << c.rate << " " << c.dy;
  }
}

std::vector<int> g_MediaEvents;

// Other programs' windows come and go in the shared Wine session while the
// tests run, and each change of the foreground window sends this window a
// real deactivation or activation. The activation tests let through only
// the activation messages they send themselves, marked in lParam (which the
// engine does not read for them).
constexpr LPARAM kOwnActivation = 0x7E57AC7;
WNDPROC g_EngineWindowProc = nullptr;

// The activation messages the engine reads.
bool IsActivation(UINT message) { return message == WM_ACTIVATE || message == WM_ACTIVATEAPP; }
LPARAM MarkOf(UINT message) { return IsActivation(message) ? kOwnActivation : 0; }

LRESULT CALLBACK OwnActivationFilter(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsActivation(message) && lParam != kOwnActivation) return 0;
  return ::CallWindowProcW(g_EngineWindowProc, window, message, wParam, lParam);
}

class OwnActivationOnly {
 public:
  explicit OwnActivationOnly(HWND window) : window_(window) {
    g_EngineWindowProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OwnActivationFilter)));
  }
  ~OwnActivationOnly() {
    ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_EngineWindowProc));
  }
  OwnActivationOnly(const OwnActivationOnly&) = delete;
  OwnActivationOnly& operator=(const OwnActivationOnly&) = delete;

 private:
  HWND window_;
};

void SendOwn(HWND window, UINT message, WPARAM wParam) { ::SendMessageW(window, message, wParam, MarkOf(message)); }
void PostOwn(HWND window, UINT message, WPARAM wParam) { ::PostMessageW(window, message, wParam, MarkOf(message)); }

TEST_F(WindowTest, ActivationChangesPauseAndResumeMedia) {
  const OwnActivationOnly ownActivation(window_);
  g_ActivationMediaHook = [](int paused) { g_MediaEvents.push_back(paused); };
  SetRunWhileInactive(0);
  SendOwn(window_, WM_ACTIVATE, WA_ACTIVE);
  g_MediaEvents.clear();
  struct Step {
    UINT message;
    WPARAM wParam;
    int wantActive;
    std::vector<int> wantEvents;  // 1 paused, 0 resumed
  };
  const Step steps[] = {
      {WM_ACTIVATE, WA_INACTIVE, 0, {1}},
      {WM_ACTIVATE, WA_INACTIVE, 0, {}},  // no change, nothing to do
      {WM_ACTIVATE, WA_ACTIVE, 1, {0}},
      {WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0, {1}},  // active but minimised
      {WM_ACTIVATE, WA_CLICKACTIVE, 1, {0}},
      {WM_ACTIVATEAPP, 0, 0, {1}},
      {WM_ACTIVATE, WA_ACTIVE, 1, {0}},
      // A menu loop, a move or size loop and a right click on the frame
      // count as inactive until they end.
      {WM_ENTERMENULOOP, 0, 0, {1}},
      {WM_EXITMENULOOP, 0, 1, {0}},
      {WM_ENTERSIZEMOVE, 0, 0, {1}},
      {WM_EXITSIZEMOVE, 0, 1, {0}},
      {WM_NCRBUTTONDOWN, HTNOWHERE, 0, {1}},
      {WM_EXITMENULOOP, 0, 1, {0}},
  };
  for (const Step& step : steps) {
    g_MediaEvents.clear();
    SendOwn(window_, step.message, step.wParam);
    EXPECT_EQ(step.wantActive, IsWindowActive()) << std::hex << step.message << " " << step.wParam;
    EXPECT_EQ(step.wantEvents, g_MediaEvents) << std::hex << step.message << " " << step.wParam;
  }

  // Running while inactive: the active flag follows, media keep playing.
  SetRunWhileInactive(1);
  g_MediaEvents.clear();
  SendOwn(window_, WM_ACTIVATE, WA_INACTIVE);
  EXPECT_EQ(0, IsWindowActive());
  SendOwn(window_, WM_ACTIVATE, WA_ACTIVE);
  EXPECT_EQ(1, IsWindowActive());
  EXPECT_TRUE(g_MediaEvents.empty());
  g_ActivationMediaHook = nullptr;
}

TEST_F(WindowTest, ActivationDuringAPumpWaitsForItsEnd) {
  const OwnActivationOnly ownActivation(window_);
  g_ActivationMediaHook = [](int paused) { g_MediaEvents.push_back(paused); };
  SetRunWhileInactive(0);
  SendOwn(window_, WM_ACTIVATE, WA_ACTIVE);
  g_MediaEvents.clear();
  // Dispatched by the pump: handled once its message loop is over.
  PostOwn(window_, WM_ACTIVATE, WA_INACTIVE);
  EXPECT_EQ(0, PumpEngineMessages());
  EXPECT_EQ(std::vector<int>{1}, g_MediaEvents);
  EXPECT_EQ(0, IsWindowActive());
  // Inactive, the pump idles until the window is active again.
  PostOwn(window_, WM_ACTIVATE, WA_ACTIVE);
  EXPECT_EQ(0, PumpEngineMessages());
  EXPECT_EQ((std::vector<int>{1, 0}), g_MediaEvents);
  EXPECT_EQ(1, IsWindowActive());
  g_ActivationMediaHook = nullptr;
}

HWND g_ReactivatedWindow = nullptr;

// Inactive, and not running while inactive: a flip that draws the on-screen
// log and a screen-mode change do not stop in the inactive wait on their own
// draws and creations (the wait records when it began). Should one wait, a
// timer activates the window again after three seconds (the waiting pump
// dispatches it), so that the test ends.
TEST_F(WindowTest, FlipAndModeChangeDoNotWaitWhileInactive) {
  const OwnActivationOnly ownActivation(window_);
  SetRunWhileInactive(0);
  g_ReactivatedWindow = window_;
  EngineWindowState& s = GetEngineWindowState();
  // A line of text, so that the log draws glyphs (and makes its font).
  const char16_t line[] = u"on-screen log";
  for (size_t i = 0; line[i]; ++i) {
    g_OnScreen.text[0][i] = line[i];
    g_OnScreen.color[0][i] = 0xFFFFFF;
  }
  struct Case {
    const char* name;
    std::function<int()> run;
  };
  const Case cases[] = {
      {"flip with the on-screen log",
       [] {
         g_OnScreen.displayFlag = 1;
         const int result = FlipScreen();
         g_OnScreen.displayFlag = 0;
         return result;
       }},
      // Graphics made again (creating its graphs and fonts), then one pump.
      {"mode change", [] { return SetScreenModeRequest(800, 600, 16, 0); }},
      // The game's mode change: the device is kept and reset (back to the
      // size the other tests start with).
      {"mode change keeping the device",
       [] {
         SetScreenModeChangeOption(0);
         const int result = SetScreenModeRequest(640, 480, 16, 0);
         SetScreenModeChangeOption(1);
         return result;
       }},
  };
  for (const Case& c : cases) {
    SendOwn(window_, WM_ACTIVATE, WA_INACTIVE);
    ASSERT_EQ(0, IsWindowActive()) << c.name;
    s.inactiveSince = 0;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR id, DWORD) {
      ::KillTimer(nullptr, id);
      SendOwn(g_ReactivatedWindow, WM_ACTIVATE, WA_ACTIVE);
    });
    ASSERT_NE(0u, timer) << c.name;
    EXPECT_EQ(0, c.run()) << c.name;
    ::KillTimer(nullptr, timer);
    EXPECT_EQ(0, s.inactiveSince) << c.name << " waited";
  }
  FillBytes(g_OnScreen.text, 0, sizeof g_OnScreen.text);
  FillBytes(g_OnScreen.color, 0, sizeof g_OnScreen.color);
  SendOwn(window_, WM_ACTIVATE, WA_ACTIVE);
}

TEST_F(WindowTest, CloseButtonRecordsOrDestroys) {
  SetCloseButtonDestroysWindow(0);
  ::SendMessageW(window_, WM_CLOSE, 0, 0);
  EXPECT_TRUE(::IsWindow(window_));
  EXPECT_EQ(1, CheckCloseButtonPressed(0));
  EXPECT_EQ(1, CheckCloseButtonPressed(1));
  EXPECT_EQ(0, CheckCloseButtonPressed(0));
  EXPECT_EQ(0, PumpEngineMessages());

  SetCloseButtonDestroysWindow(1);
  ::SendMessageW(window_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(window_));
  EXPECT_EQ(-1, PumpEngineMessages());
  EXPECT_EQ(-1, PumpEngineMessages());  // and every pump after
  EXPECT_EQ(1, IsEngineEndRequested());
}

std::u16string DrainTypedText() {
  std::u16string text;
  uint16_t units[2];
  for (int n; (n = ReadInputChar(units, 1)) > 0;) text.append(reinterpret_cast<const char16_t*>(units), n);
  return text;
}

TEST_F(WindowTest, TypedCharactersAndEditingKeysReachTheTextRing) {
  DrainTypedText();
  for (WPARAM c : {WPARAM('a'), WPARAM(0x0A), WPARAM(0x01), WPARAM(0x02), WPARAM(0x1B), WPARAM(0x3042)})
    ::SendMessageW(window_, WM_CHAR, c, 0);
  ::SendMessageW(window_, WM_KEYDOWN, VK_LEFT, 0);
  ::SendMessageW(window_, WM_KEYDOWN, VK_DELETE, 0);
  ::SendMessageW(window_, WM_KEYDOWN, 'A', 0);  // not an editing key
  // Line feed becomes CR, Ctrl+B is dropped, Ctrl+A and Escape stay.
  EXPECT_EQ((std::u16string{u'a', 0x0D, 0x01, 0x1B, 0x3042, 0x1D, 0x10}), DrainTypedText());
  if (GetSystemInformation().osCode >= kOsWindows10) {
    // The same editing key twice within 40 ms counts once.
    ::SendMessageW(window_, WM_KEYDOWN, VK_RIGHT, 0);
    ::SendMessageW(window_, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(std::u16string{0x1C}, DrainTypedText());
  }
}

TEST_F(WindowTest, WheelTurnsAddUpUntilTheDirectionChanges) {
  const EngineWindowState& s = GetEngineWindowState();
  ASSERT_EQ(0, s.wheel);
  ::SendMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  ::SendMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_EQ(240, s.wheel);
  ::SendMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-120), 0);
  EXPECT_EQ(-120, s.wheel);
  ::SendMessageW(window_, WM_MOUSEHWHEEL, MAKEWPARAM(0, 60), 0);
  ::SendMessageW(window_, WM_MOUSEHWHEEL, MAKEWPARAM(0, 60), 0);
  EXPECT_EQ(120, s.horizontalWheel);
}

TEST_F(WindowTest, ClassNameAndSettingsAfterStart) {
  wchar_t name[512];
  ::GetClassNameW(window_, name, 512);
  EXPECT_STREQ(L"RzTestWindow", name);
  EXPECT_EQ(-1, SetWindowClassName("Another"));
  EXPECT_STREQ(L"RzTestWindow", GetEngineWindowState().settings.className);
  // The mode it is in: logged, nothing else.
  const LONG_PTR style = ::GetWindowLongPtrW(window_, GWL_STYLE);
  EXPECT_EQ(0, ChangeWindowMode(1));
  EXPECT_EQ(style, ::GetWindowLongPtrW(window_, GWL_STYLE));
}

TEST(WindowScaleRates, AMaximisedScalingWindowFitsTheScreenIntoItsClient) {
  EngineWindowState& s = GetEngineWindowState();
  const EngineWindowState saved = s;
  s.maximized = 1;
  s.maxClientRect = {0, 0, 1920, 1080};
  s.settings.scaleOnResizeOff = 0;
  s.settings.explicitSize = 0;
  double x = 0, y = 0;
  EXPECT_DOUBLE_EQ(1079.0 / 480, GetWindowScaleRates(&x, &y));  // the smaller of the two fits
  EXPECT_DOUBLE_EQ(1079.0 / 480, y);
  s.settings.scaleOnResizeOff = 1;  // then the rates stay as set
  EXPECT_DOUBLE_EQ(s.settings.rateX, GetWindowScaleRates(nullptr, nullptr));
  s = saved;
}

TEST(WindowClassName, LongNamesAreCutTo255Characters) {
  const std::string longName(300, 'r');
  ASSERT_EQ(0, SetWindowClassName(longName.c_str()));
  EXPECT_EQ(std::wstring(255, L'r'), GetEngineWindowState().settings.className);
  SetWindowClassName("RzTestWindow");
}

// --- Touch ---

TouchFrame MakeFrame(std::initializer_list<int> ids) {
  TouchFrame frame = {};
  for (int id : ids) {
    TouchPoint& p = frame.points[frame.pointCount++];
    p.id = id;
    p.x = id * 10;
    p.y = id * 20;
  }
  return frame;
}

TEST(Touch, FramesLogNewAndLiftedPointsAndTrackOne) {
  ResetTouchState();
  const TouchState& t = GetTouchState();
  TouchFrame two = MakeFrame({7, 9});
  ProcessTouchInput(&two);
  EXPECT_EQ(2, t.downCount);
  EXPECT_EQ(0, t.upCount);
  EXPECT_EQ(7, t.trackedId);
  EXPECT_EQ(0, t.trackedIndex);
  // Lifting the second finger: it goes to the up log, the first stays tracked.
  TouchFrame first = MakeFrame({7});
  ProcessTouchInput(&first);
  ASSERT_EQ(1, t.upCount);
  EXPECT_EQ(9, t.up[0].id);
  EXPECT_EQ(7, t.trackedId);
  // A new finger down, then the tracked one lifted: the other is tracked.
  TouchFrame again = MakeFrame({7, 11});
  ProcessTouchInput(&again);
  EXPECT_EQ(3, t.downCount);
  EXPECT_EQ(11, t.down[2].id);
  TouchFrame other = MakeFrame({11});
  ProcessTouchInput(&other);
  EXPECT_EQ(11, t.trackedId);
  EXPECT_EQ(0, t.trackedIndex);
  TouchFrame none = MakeFrame({});
  ProcessTouchInput(&none);
  EXPECT_EQ(-1, t.trackedId);
  EXPECT_EQ(5, t.frameCount);
}

TEST(Touch, LogsKeepTheNewest120) {
  ResetTouchState();
  const TouchState& t = GetTouchState();
  for (int i = 0; i < 130; ++i) {
    TouchFrame frame = MakeFrame({i});
    ProcessTouchInput(&frame);
  }
  EXPECT_EQ(kTouchLogSize, t.frameCount);
  EXPECT_EQ(10, t.frames[t.frameStart].points[0].id);
  EXPECT_EQ(kTouchLogSize, t.downCount);
  EXPECT_EQ(10, t.down[t.downStart].id);
}

UINT g_FakeTouchCount = 0;
BOOL WINAPI FakeTouchInfo(HTOUCHINPUT, UINT count, TOUCHINPUT* inputs, int size) {
  for (UINT i = 0; i < count; ++i) {
    inputs[i] = {};
    inputs[i].dwID = i + 1;
    inputs[i].x = 12345;  // hundredths of a pixel
    inputs[i].y = 6789;
    inputs[i].dwTime = 77;
    inputs[i].dwFlags = i == 1 ? TOUCHEVENTF_UP : TOUCHEVENTF_MOVE;
  }
  g_FakeTouchCount = count;
  return size == sizeof(TOUCHINPUT);
}
BOOL WINAPI FakeCloseTouch(HTOUCHINPUT) { return TRUE; }

TEST_F(WindowTest, ATouchMessageRecordsAtMost16Points) {
  ResetTouchState();
  WinAPITable().User32.GetTouchInputInfo = FakeTouchInfo;
  WinAPITable().User32.CloseTouchInputHandle = FakeCloseTouch;
  ::SendMessageW(window_, WM_TOUCH, MAKEWPARAM(20, 0), 1);
  EXPECT_EQ(20u, g_FakeTouchCount);
  const TouchState& t = GetTouchState();
  ASSERT_EQ(1, t.frameCount);
  const TouchFrame& frame = t.frames[0];
  EXPECT_EQ(16, frame.pointCount);
  EXPECT_EQ(77000, frame.time);
  EXPECT_EQ(1, frame.points[0].id);
  EXPECT_EQ(3, frame.points[1].id);  // the lifted input is not a point
  int x = 0, y = 0;
  ScreenToDrawCoordinates(123, 67, &x, &y);
  EXPECT_EQ(x, frame.points[0].x);
  EXPECT_EQ(y, frame.points[0].y);
}

}  // namespace
