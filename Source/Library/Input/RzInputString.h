// Text input: a ring of typed UTF-16 units fed by the window procedure
// (typed characters, editing keys as control characters, IME results), the
// IME composition and its candidate list (through Imm32, or through the text
// services with the engine's UI-element sink). Main thread only.
#pragma once

#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

constexpr int kTextInputColorSlots = 23;

int InitializeTextInput();
int TerminateTextInput();
// Window shutdown: no edit field stays active. 0.
int ReleaseTextInputHandles();
// The per-frame step; no edit field exists, so nothing to do. 0.
int ProcessTextInput();
// The window procedure's IME messages; the procedure's result.
intptr_t HandleIMEMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The ring holds at most 1024 units; -1 when full.
int PushInputChar(uint32_t unit);
// Units of the next character (1, or 2 for a surrogate pair), 0 when the
// ring is empty or holds only the first half of a pair; with take the
// character leaves the ring.
int ReadInputChar(uint16_t out[2], int take);
int IsInputCharRingFull();
int IsIMEComposing();

// Characters in the first units of text (a surrogate pair counts once).
int CountCharsInUnits(const WChar* text, int units);
// 0 a single unit, 1 the first of a pair, 2 the second, -1 past the end.
int GetSurrogatePosition(const WChar* text, int index);
// Resets a display colour of the edit fields to its default; -1 for a slot
// outside 0-22.
int SetTextInputDefaultColors(int slot);

}  // namespace ReRaz
