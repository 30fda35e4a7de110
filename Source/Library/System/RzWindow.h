// The engine's main window: its settings (class name, title, icon, windowed
// or full screen, style, size, scale rates, position), the close-button
// behaviour, cursor and activity queries, the conversion of desktop positions
// into draw-screen coordinates, and the touch log. Settings made before
// StartEngine survive start-up; after it each setter applies its change at once.
// Window handles are Windows' HWND, passed as void*.
#pragma once

#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

// --- Class, title, icon, close button ---
// Narrow code; -1 once the window exists (nothing stored) or when memory runs out.
int SetWindowClassName(const char* name);
int SetWindowTitle(const char* title);      // narrow code
int SetWindowTitleW(const WChar* title);    // wide code
int SetWindowIcon(int resourceId);
int IsWindowClosePosted();
// 0: the close button only records a request (see CheckCloseButtonPressed).
int SetCloseButtonDestroysWindow(int flag);
// 1 when a close was requested; with clearFlag 1 the request is reset in
// record-only mode.
int CheckCloseButtonPressed(int clearFlag);

// --- Modes, style, size, scaling ---
int ChangeWindowMode(int windowed);  // 1 windowed, 0 full screen
int SetWindowedModeFlag(int windowed);
int IsWindowedMode();
int SetWindowStyleMode(int style);   // 0..11, else -1
int SetWindowResizable(int resizable, int fitMode);  // fit mode 1: resizing scales
int SetWindowScaleRates(double x, double y);
double GetWindowScaleRates(double* x, double* y);
int SetEngineWindowSize(int width, int height);
int MoveEngineWindow(int x, int y);
int GetDefaultClientSize(int* width, int* height);
// Width, height, colour bits, refresh rate, monitor left, top, desktop width,
// desktop height, DPI x, DPI y; every pointer optional.
int GetDesktopDisplayInfo(int* width, int* height, int* colorBits, int* refreshRate, int* monitorLeft,
                          int* monitorTop, int* desktopWidth, int* desktopHeight, int* dpiX, int* dpiY);
int ScreenToDrawCoordinates(int x, int y, int* drawX, int* drawY);
int GetMousePosition(int* x, int* y);
int IsCursorOverClientArea();
int SetCursorVisible(int visible);  // 1 show, 0 hide, -1 re-apply
int IsCursorShownByMode();
int SetCatchMaximizeButton(int flag);
int CheckMaximizeButtonPressed(int clearFlag);
int SetRunWhileInactive(int flag);
int IsRunWhileInactive();
int IsWindowActive();
void* GetEngineWindow();
void* GetOutputWindow();
int SetDesktopCompositionEnabled(int flag);

// --- Decorations (the window has none) and touch ---
int GetToolbarHeight();
int FindToolbarButtonIndex(int id);
int RemoveAllToolbarButtons();
int SetupToolbar(const WChar* bitmapName, int buttonCount, const void* buttons);
int SetupToolbarCore(const WChar* bitmapName, int buttonCount, const void* buttons);
int SetWindowRegionFromImage(const WChar* fileName);
int SetWindowRegionFromImageCore(const WChar* fileName);
int UpdateDragAcceptFiles();
int SetMenuShown(int flag);
int ApplyMenuVisibility();

constexpr int kTouchMaxPoints = 16;
constexpr int kTouchLogSize = 120;

struct TouchPoint {
  int32_t device;
  int32_t id;
  int32_t x;  // draw-screen coordinates
  int32_t y;
  uint8_t unused[16];
};
static_assert(sizeof(TouchPoint) == 32, "TouchPoint layout");

struct TouchFrame {
  int64_t time;  // the first point's time stamp x 1000
  int32_t pointCount;
  TouchPoint points[kTouchMaxPoints];
};

// Logs a frame built from one touch message: new points go to the down log,
// vanished ones to the up log, and the tracked point follows. 0.
int ProcessTouchInput(const TouchFrame* frame);
void PushTouchFrame(const TouchFrame* frame);

// The touch logs, for readers and tests.
struct TouchState {
  TouchFrame frames[kTouchLogSize];
  int32_t frameStart;
  int32_t frameCount;
  TouchPoint down[kTouchLogSize];
  int32_t downStart;
  int32_t downCount;
  TouchPoint up[kTouchLogSize];
  int32_t upStart;
  int32_t upCount;
  TouchFrame previous;
  int32_t trackedDevice;  // -1 none
  int32_t trackedId;
  int32_t trackedIndex;
};
const TouchState& GetTouchState();
void ResetTouchState();

}  // namespace ReRaz
