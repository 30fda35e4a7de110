// The vertical-blank service: a DirectDraw 7 object kept only to wait for the
// display's vertical blank, the measured refresh period and the paced wait
// that the flip uses. Every renderer uses it (the Direct3D 9 start makes it,
// the software renderer and the hardware-less front-end make it too); the
// front-end reaches it through the Direct3D 9 table's vertical-blank members,
// or through GetVBlankService() when that renderer is not built in.
// Main thread only.
#pragma once

#include <cstdint>

namespace ReRaz {

// Creates the object (releasing an existing one first); 0 or -1, with the
// engine's last error set on failure.
int DirectDraw_Setup();
// The IDirectDraw7 object, or null.
void* DirectDraw_GetObject();
// Waits for the next vertical blank, paced by the measured period.
void DirectDraw_WaitVSync();
// Measures the refresh period (60 waits at most), then waits once.
void DirectDraw_MeasureRefreshPeriod();
void DirectDraw_Release();

// The measured period in raw timer units, or -1 while unknown.
int64_t DirectDraw_GetRefreshPeriod();

// Test seams: the blank wait, the clock and the sleep the service uses (null
// members keep the real ones); null restores all three.
struct DirectDrawHooks {
  // Blocks until the vertical blank begins; 0 or -1 (no object).
  int (*waitForBlank)();
  int64_t (*rawTimer)();
  void (*sleepMs)(int milliseconds);
};
void DirectDraw_SetHooks(const DirectDrawHooks* hooks);

}  // namespace ReRaz
