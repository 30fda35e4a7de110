// The display table and the platform side of displays, which
// Windows/RzDisplayWin.cpp and Posix/RzDisplayPosix.cpp implement. A leaf: the
// back-end dispatch ends the table and arms the flip timer without the display
// module, which starts and ends the graphics system above it.
#pragma once

#include <cstdint>

#include "Core/RzBase.h"
#include "Graphics/RzGraphics.h"

namespace ReRaz {

// ---- Display table ----
struct DisplayEntry {
  int32_t primary;
  void* monitor;  // HMONITOR
  int32_t dpiX, dpiY;
  int32_t left, top, right, bottom;  // on the virtual desktop
  int32_t width, height;
  int32_t desktopWidth, desktopHeight;
  int32_t colorBits;
  int32_t refreshRate;
  WChar deviceName[128];
  int32_t modeCount;
  DisplayModeInfo* modes;
};

struct DisplayTable {
  DisplayEntry* entries;  // null: no table
  int32_t count;
  int32_t primaryIndex;
};
extern DisplayTable g_DisplayTable;

// Builds the table; callers call it only when none exists. 0 or -1.
int SetupDisplayInfo();
// Frees the table and its mode lists.
void FreeDisplayInfo();

// ---- Platform side ----
namespace GraphicsPlatform {
// Loads the Windows API table when needed.
void EnsureWinApi();
// The screen's size, colour bits and refresh rate without the display table.
void GetScreenMetrics(int32_t* width, int32_t* height, int32_t* colorBits, int32_t* refreshRate);
void ArmFlipTimer(void* window);
void KillFlipTimer(void* window);
int LogicalProcessorCount();
}  // namespace GraphicsPlatform

}  // namespace ReRaz
