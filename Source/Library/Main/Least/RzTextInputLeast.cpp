// The least of text input that start-up, shutdown, the message pump and the
// window procedure need: the ring of typed characters, no IME composition
// (IME messages get default processing, without the IME's own windows).
// Replaced by the text-input module.
#include "RzLeast.h"

#include "../RzWinApi.h"

namespace ReRaz {

namespace {

constexpr uint32_t kRingUnits = 1025;  // one slot stays free
uint16_t g_Ring[kRingUnits];
uint32_t g_Read = 0;
uint32_t g_Write = 0;

bool IsHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

int InitializeTextInput() {
  g_Read = 0;
  g_Write = 0;
  return 0;
}

int TerminateTextInput() { return 0; }
int ReleaseTextInputHandles() { return 0; }
int ProcessTextInput() { return 0; }

intptr_t HandleIMEMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // lParam 0 on WM_IME_SETCONTEXT: the IME shows none of its own windows.
  if (message == WM_IME_SETCONTEXT) lParam = 0;
  return WinAPI_DefWindowProc(static_cast<HWND>(window), message, wParam, lParam);
}

int PushInputChar(uint32_t unit) {
  const uint32_t next = (g_Write + 1) % kRingUnits;
  if (next == g_Read) return -1;
  g_Ring[g_Write] = (uint16_t)unit;
  g_Write = next;
  return 0;
}

int ReadInputChar(uint16_t out[2], int take) {
  if (g_Read == g_Write) return 0;
  const uint16_t first = g_Ring[g_Read];
  int units = 1;
  if (IsHighSurrogate(first)) {
    const uint32_t second = (g_Read + 1) % kRingUnits;
    if (second == g_Write) return 0;  // the pair is not complete yet
    out[1] = g_Ring[second];
    units = 2;
  }
  out[0] = first;
  if (take) g_Read = (g_Read + units) % kRingUnits;
  return units;
}

int IsInputCharRingFull() { return (g_Write + 1) % kRingUnits == g_Read ? 1 : 0; }
int IsIMEComposing() { return 0; }

}  // namespace ReRaz
