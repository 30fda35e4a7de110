// Masks: the Mask handle type and the bracket around every draw call. No mask
// screen is ever created, so masking never takes effect; the bracket still
// keeps its nesting count, clips its rectangle and tells the renderer.
#pragma once

#include <cstdint>

#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsRecordTypes.h"
#include "Core/RzHandle.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

constexpr int kMaskHandleType = 7;

int InitializeMaskSystem();
int TerminateMaskSystem();
int DeleteAllMasks();
int TerminateMaskHandle(HandleRecordHeader* record);
int ReleaseMaskScreen();
int ReleaseMaskScreenBuffers();
int RestoreMaskScreen();
int SetupMaskScreen(int create, int width, int height);
int SetMaskScreenEnabled(int flag);
int GetMaskScreenEnabled();
// The draw bracket; the rectangle is adjusted in place.
int PrepareMaskForDrawRect(PixelRect* rect);
int ApplyMaskToDrawRect(PixelRect* rect);
// Applies the mask to the current draw area when a rectangle is pending, and
// clears the mark (every operation that starts or ends drawing does this).
void FlushPendingMaskRect();

}  // namespace ReRaz
