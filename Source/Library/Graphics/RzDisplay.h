// Displays and the graphics system: the display table, the screen settings,
// graphics start and end, the screen-mode change, the screen geometry, the
// software screen images and the shared work buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzBase.h"
#include "Image/RzBaseImage.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Image/RzPixelConvert.h"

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
// Builds the table when there is none; 0 when one exists afterwards.
int EnsureDisplayInfo();

// ---- Screen settings ----
struct ScreenSettings {
  int32_t requestedWidth, requestedHeight;
  int32_t width, height;  // 640 x 480 where the request is 0
  int32_t colorBits;      // 0 unset (16)
  int32_t refreshRate;    // 0 any
  int32_t fullScreenResolutionMode;
  DisplayModeInfo displayMode;  // what full screen uses
  int32_t fitLeft, fitTop, fitRight, fitBottom;
  int32_t fitDesktopWidth, fitDesktopHeight, fitWidth, fitHeight;
  int32_t emulate320x240;
  int32_t emulate320x240Present;
  int32_t previousWidth, previousHeight;
  int32_t modeChangeOption;  // 1: the back-end reset path
  // A partial present shows only this part of the screen, stretched over the
  // window (clamped to the screen when used).
  PixelRect presentRect;
  int32_t presentRectSet;
  int32_t fullScreenScaleFilter;  // 1: point, else linear
};

struct GraphicsSystemState {
  int32_t initialized;
  int32_t ending;
  int32_t modeChangeInProgress;
  int32_t presentDuringStart;
  int64_t lastPresentTime;
  int64_t previousPresentTime;
  // The software screen images: screen, auxiliary, two text work images.
  MemImg* screenImages[4];
  void* workBuffers[3];
  size_t workBufferSizes[3];
};

int InitializeGraphicsSystem();
int TerminateGraphicsSystem();
int IsGraphicsInitialized();
int IsGraphicsEnding();
int ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate, int reserved);
void StoreScreenSize(int width, int height);
int RecomputeScreenGeometry();
int ComputeWindowFitScale();
// The rectangle a W x H screen fills, centred and with its aspect kept, on a
// DW x DH desktop.
void ComputeFitRect(int width, int height, int desktopWidth, int desktopHeight, PixelRect* rect);
// 0 565, 1 5551, 2 555, 3 32-bit red low, 4 32-bit blue low; null otherwise.
const ColorData* BuildScreenColorData(int index);
void CreateSoftwareScreenImages();
void ReleaseSoftwareScreenImages();
MemImg* GetSoftwareScreenImage();
int ReinitializeGraphicsAfterChange();
int ReserveGraphicsWorkBuffer(int index, size_t size);
int RefreshDepthBuffer();
// The screen colour depth: 16 while unset.
int ScreenColorBits();

// ---- Platform side (Windows/RzDisplayWin.cpp, Posix/RzDisplayPosix.cpp) ----
namespace GraphicsPlatform {
// Loads the Windows API table when needed.
void EnsureWinApi();
// The screen's size, colour bits and refresh rate without the display table.
void GetScreenMetrics(int32_t* width, int32_t* height, int32_t* colorBits, int32_t* refreshRate);
void ArmFlipTimer(void* window);
void KillFlipTimer(void* window);
int LogicalProcessorCount();
}  // namespace GraphicsPlatform

// Every renderer's AfterSetDrawTarget: while the front screen is the draw
// target, the window's timer presents it (the tick is FlipTimerProc).
int ArmFlipTimerOnFront(int32_t target);

}  // namespace ReRaz
