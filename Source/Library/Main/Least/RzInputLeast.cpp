// The least of keyboard, mouse and pad input that start-up, shutdown, the
// message pump and the window procedure need: no device is read and the mouse
// logs are not kept. Replaced by the input module.
#include "RzLeast.h"

#include "../RzWindow.h"

namespace ReRaz {

namespace {
int32_t g_InputUp = 0;
}  // namespace

int InitializeInputDevices() {
  // Each start of input begins with empty logs.
  ResetTouchState();
  g_InputUp = 1;
  return 0;
}

int TerminateInputDevices() {
  g_InputUp = 0;
  return 0;
}

int ReacquireInputDevices() { return 0; }
int RefreshKeyboardState(int) { return 0; }
int LogMouseClick(int, int, int) { return 0; }
int LogMouseButtonEvent(int, int, int, int, int) { return 0; }
int RestartPadInput() { return 0; }
int ReapplyPadVibration() { return 0; }
int UpdatePadVibration() { return 0; }

}  // namespace ReRaz
