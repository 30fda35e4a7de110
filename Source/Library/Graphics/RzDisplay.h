// Displays and the graphics system: the display table, the screen settings,
// graphics start and end, the screen-mode change, the screen geometry, the
// software screen images and the shared work buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzBase.h"
#include "Image/RzBaseImage.h"
#include "Graphics/RzDisplayPlatform.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsRecordTypes.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

// ---- Display table ----
// Builds the table when there is none; 0 when one exists afterwards.
int EnsureDisplayInfo();

// ---- The graphics system and the screen ----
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

}  // namespace ReRaz
