// What is left of window decorations (the window has no toolbar, menu,
// shape or dropped files), the full-screen per-frame upkeep, and touch input
// turned into logged touch frames.
#include "Graphics/RzGraphicsDispatch.h"
#include "Core/RzMemory.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

namespace {

// Zero is a real device number and a real index, so the three tracked fields start at -1 to mean
// that no finger is followed.
TouchState g_Touch = [] {
  TouchState t{};
  t.trackedDevice = -1;
  t.trackedId = -1;
  t.trackedIndex = -1;
  return t;
}();

// Matches by id alone; the device is not compared.
bool HasPoint(const TouchFrame& frame, int32_t id) {
  for (int i = 0; i < frame.pointCount; ++i)
    if (frame.points[i].id == id) return true;
  return false;
}

// Appends to a ring of kTouchLogSize entries; when full the oldest goes.
template <typename T>
void PushRing(T* ring, int32_t* start, int32_t* count, const T& value) {
  if (*count < kTouchLogSize) {
    ring[(*start + *count) % kTouchLogSize] = value;
    ++*count;
  } else {
    // In a full ring the oldest entry sits at start. With start 3 the new value overwrites slot 3
    // and start moves to 4, while count stays at its limit.
    ring[*start] = value;
    *start = (*start + 1) % kTouchLogSize;
  }
}

}  // namespace

const TouchState& GetTouchState() { return g_Touch; }

// Zeroing frameCount also makes the next ProcessTouchInput treat its frame as the first one, so
// each finger in it is logged as a new press.
void ResetTouchState() {
  FillBytes(&g_Touch, 0, sizeof g_Touch);
  g_Touch.trackedDevice = -1;
  g_Touch.trackedId = -1;
  g_Touch.trackedIndex = -1;
}

// Only logs the frame. Presses, releases and the tracked finger are worked out in
// ProcessTouchInput, which calls this.
void PushTouchFrame(const TouchFrame* frame) {
  PushRing(g_Touch.frames, &g_Touch.frameStart, &g_Touch.frameCount, *frame);
}

// Compares the frame with the previous one by id. If ids 1 and 2 were down and the new frame holds
// 2 and 3, then 3 goes to the down ring and 1 to the up ring.
int ProcessTouchInput(const TouchFrame* frame) {
  TouchState& t = g_Touch;
  const bool first = t.frameCount == 0;
  for (int i = 0; i < frame->pointCount; ++i) {
    if (first || !HasPoint(t.previous, frame->points[i].id))
      PushRing(t.down, &t.downStart, &t.downCount, frame->points[i]);
  }
  if (!first) {
    for (int i = 0; i < t.previous.pointCount; ++i) {
      if (!HasPoint(*frame, t.previous.points[i].id))
        PushRing(t.up, &t.upStart, &t.upCount, t.previous.points[i]);
    }
  }
  PushTouchFrame(frame);
  // Replaced only after both comparisons above have read the old frame.
  t.previous = *frame;
  if (frame->pointCount == 0) {
    t.trackedDevice = -1;
    t.trackedId = -1;
    t.trackedIndex = -1;
    return 0;
  }
  // The followed finger keeps its identity even if its place in the frame changes; only when it is
  // gone does the first point take over.
  for (int i = 0; i < frame->pointCount; ++i) {
    if (frame->points[i].device == t.trackedDevice && frame->points[i].id == t.trackedId) {
      t.trackedIndex = i;
      return 0;
    }
  }
  t.trackedDevice = frame->points[0].device;
  t.trackedId = frame->points[0].id;
  t.trackedIndex = 0;
  return 0;
}

void HandleTouchMessage(WPARAM wParam, LPARAM lParam) {
  const auto& user = WinAPI().User32;
  if (!user.GetTouchInputInfo) return;
  static_assert(sizeof(TOUCHINPUT) == 48, "TOUCHINPUT layout");
  const UINT count = LOWORD(wParam);
  TOUCHINPUT stack[kTouchMaxPoints];
  TOUCHINPUT* inputs = stack;
  void* block = nullptr;
  if (count > kTouchMaxPoints) {
    block = RZ_ALLOC((size_t)count * sizeof(TOUCHINPUT));
    if (!block) return;
    inputs = static_cast<TOUCHINPUT*>(block);
  }
  const HTOUCHINPUT handle = reinterpret_cast<HTOUCHINPUT>(lParam);
  if (user.GetTouchInputInfo(handle, count, inputs, sizeof(TOUCHINPUT))) {
    TouchFrame frame;
    FillBytes(&frame, 0, sizeof frame);
    // Milliseconds to microseconds, widened to 64 bits first so that the product cannot overflow.
    frame.time = count > 0 ? (int64_t)inputs[0].dwTime * 1000 : 0;
    for (UINT i = 0; i < count && frame.pointCount < kTouchMaxPoints; ++i) {
      // A lifted finger is left out of the frame; ProcessTouchInput then finds it missing and logs
      // the release.
      if (inputs[i].dwFlags & TOUCHEVENTF_UP) continue;
      TouchPoint& point = frame.points[frame.pointCount++];
      point.device = 0;
      point.id = (int32_t)inputs[i].dwID;
      // Hundredths of a pixel.
      ScreenToDrawCoordinates(inputs[i].x / 100, inputs[i].y / 100, &point.x, &point.y);
    }
    ProcessTouchInput(&frame);
  }
  if (user.CloseTouchInputHandle) user.CloseTouchInputHandle(handle);
  if (block) RZ_FREE(block);
}

int GetToolbarHeight() { return 0; }
int FindToolbarButtonIndex(int) { return -1; }
int RemoveAllToolbarButtons() { return -1; }

int SetupToolbar(const WChar* bitmapName, int buttonCount, const void* buttons) {
  return SetupToolbarCore(bitmapName, buttonCount, buttons);
}

// No toolbar is ever made, so there is none to remove.
int SetupToolbarCore(const WChar*, int, const void*) { return 0; }

int SetWindowRegionFromImage(const WChar* fileName) { return SetWindowRegionFromImageCore(fileName); }

// Ignores the file name and only frees a region still held in the settings. The field is nulled so
// that a second call cannot delete the same handle twice.
int SetWindowRegionFromImageCore(const WChar*) {
  EngineWindowSettings& set = GetEngineWindowState().settings;
  if (set.windowRegion) {
    WinAPI().Gdi32.DeleteObject(set.windowRegion);
    set.windowRegion = nullptr;
  }
  return 0;
}

int UpdateDragAcceptFiles() {
  const EngineWindowState& s = GetEngineWindowState();
  const auto& shell = WinAPI().Shell32;
  if (s.mainWindow && shell.DragAcceptFiles) shell.DragAcceptFiles(s.mainWindow, FALSE);
  return 0;
}

int SetMenuShown(int) { return 0; }

int ApplyMenuVisibility() {
  if (!IsFullScreenProper()) return 0;
  const EngineWindowState& s = GetEngineWindowState();
  int x = 0, y = 0;
  GetMousePosition(&x, &y);
  if (IsHardwareInUse()) {
    // With hardware rendering the cursor setting is applied only while the pointer is below row 60
    // of the draw screen.
    if (y > 60) SetCursorVisible(s.cursorShown);
  } else {
    Graphics_Hardware_SetUseDialogBoxMode(Graphics_Hardware_GetUseDialogBoxMode());
    SetCursorVisible(s.cursorShown);
    SetMenuShown(0);
  }
  return 0;
}

}  // namespace ReRaz
