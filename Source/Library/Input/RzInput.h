// Keyboard, mouse and joypads. Everything runs on the engine's main thread.
//
// Key codes are the DirectInput keyboard codes 0-255 (1 Escape, 28 Enter,
// 30 A, 57 Space, 200 Up, 203 Left, 205 Right, 208 Down, ...). Without
// DirectInput (as the game runs) the keyboard comes from the Windows keyboard
// state, read at most once per millisecond, and the wheel from the window's
// wheel messages.
//
// A pad is named by an input-type value: its number 1-16, plus
// kPadKeyboardFlag to also take the keys assigned to that pad (0x1000 alone:
// the keys of pad 1 and no pad). Pad input bits: 0 down, 1 left, 2 right,
// 3 up, 4-27 buttons 0-23. The XInput controllers come first, then the
// DirectInput game controllers (DirectInput on) or the multimedia joysticks
// (DirectInput off).
//
// The keyboard reads and the pad operations wait while the window is
// inactive (unless the program runs while inactive), and before input is up
// they start it and return that start's result instead of reading.
#pragma once

#include <cstdint>

namespace ReRaz {

constexpr int kPadKeyboardFlag = 0x1000;
constexpr int kMaxPads = 16;

// The raw state of an XInput pad: one byte per bit of the XInput button word
// (1 set, 0 clear), the triggers, and the thumbs as XInput gives them (y up).
struct XInputPadState {
  uint8_t buttons[16];
  uint8_t leftTrigger;
  uint8_t rightTrigger;
  int16_t thumbLX;
  int16_t thumbLY;
  int16_t thumbRX;
  int16_t thumbRY;
};
static_assert(sizeof(XInputPadState) == 26, "XInputPadState layout");

// --- Life cycle ---
// Starts input once (engine start-up, and the renderers after a screen-mode
// change); 0 (a missing library or device only leaves it out), -1 never in
// practice.
int InitializeInputDevices();
// 0 without doing anything once the window's close was posted, else
// InitializeInputDevices' result.
int EnsureInputInitialized();
int TerminateInputDevices();
// 1 forces DirectInput (also on Vista and later), 0 switches it off. Made
// before the engine starts; the game switches it off.
int SetDirectInputEnabled(int flag);
// After a window activation: acquires the DirectInput devices again.
int ReacquireInputDevices();

// --- Keyboard ---
// 1 when the key is down; 0 for a code outside 0-255.
int IsKeyDown(int keyCode);
// 256 bytes: 1 for each key that is down, else 0. 0.
int GetAllKeyStates(uint8_t* buffer);
// The message pump's read (pumpFlag 0); 0 while a read is already running.
int RefreshKeyboardState(int pumpFlag);
// 1 when the key states were read, 0 when skipped (same millisecond, not the
// main thread, a quit, a failed read).
int UpdateKeyboardState(int pumpFlag);

// --- Mouse ---
// Bits: 1 left, 2 right, 4 middle; 8 and 16 the extra buttons (Vista and
// later); through DirectInput one bit per button of eight.
int ReadMouseButtons();
// Whole notches of the wheel total (120 units each), toward zero; with
// consume they leave the total and the remainder stays.
int ReadMouseWheelNotches(int consume);
int GetMouseButtonBits();
int GetMouseWheelNotches(int consume);
int QueryMousePosition(int* x, int* y);
// The window procedure's button messages (button 1 left, 2 right, 4 middle;
// draw-screen coordinates). Each log keeps the first 64 events after a start
// of input.
int LogMouseClick(int button, int x, int y);
int LogMouseButtonEvent(int button, int x, int y, int upFlag, int syntheticFlag);

// --- Pads ---
int GetPadCount();
// 1 XInput, 0 another kind, -1 when the number names no pad.
int IsXInputPad(int inputType);
int GetPadInputBits(int inputType);
// 0; -1 with the record zeroed when the pad is missing or not an XInput pad.
// A null record is never written.
int GetXInputPadState(int inputType, XInputPadState* state);
// power 0-1000 (negative: keep the motor's power), duration in ms (negative:
// until stopped), motor 0 (low frequency), 1 (high frequency) or negative
// (power up to 500 runs motor 0 alone, above it both). 0.
int StartPadVibration(int inputType, int power, int duration, int motor);
int StopPadVibration(int inputType, int motor);  // motor negative: both. 0.
// The message pump's upkeep: ends motors whose time is up and sends the
// motor states. 0.
int UpdatePadVibration();
int ReapplyPadVibration();
// Finds the pads again (a change of devices). 0, or -1 when input is not up.
int RestartPadInput();
// Releases every pad; -1 when input is not up.
int TerminatePads();

}  // namespace ReRaz
