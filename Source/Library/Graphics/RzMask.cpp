/*
 * Keeps the mask state and the bracket put around a draw: PrepareMaskForDrawRect opens it,
 * ApplyMaskToDrawRect closes it, and g_Mask.nesting lets only the outermost pair reach the
 * renderer. NoticeMaskRectPending opens a bracket and leaves it open until FlushPendingMaskRect
 * ends it. InitializeMaskSystem registers the handle type and has to come before the calls that
 * test g_Mask.initialized, which otherwise return -1.
 */
#include "Graphics/RzMask.h"

#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzMemory.h"

namespace ReRaz {

MaskState g_Mask;

namespace {

// The header must stay the first member, because TerminateMaskHandle casts the header's pointer to
// the whole record.
struct MaskRecord {
  HandleRecordHeader header;
  void* data;
};
constexpr int32_t kMaskRecordSize = 160;
static_assert(sizeof(MaskRecord) <= kMaskRecordSize, "MaskRecord size");

void FreeMaskBuffers() {
  if (g_Mask.bitmap) {
    RZ_FREE(g_Mask.bitmap);
    g_Mask.bitmap = nullptr;
  }
  if (g_Mask.screenImage) {
    DrawOps(0).ReleaseMemoryImage(g_Mask.screenImage);
    g_Mask.screenImage = nullptr;
  }
}

// Right and bottom not below left and top, then the whole rectangle inside the
// draw area.
void ClipToDrawArea(PixelRect* rect) {
  const PixelRect& area = g_DrawState.drawArea;
  // An inverted rectangle collapses onto its left or top edge first. With a draw area 0 to 640
  // wide, 700 to 800 becomes 640 to 640, which ApplyMaskToDrawRect then drops as empty.
  if (rect->right < rect->left) rect->right = rect->left;
  if (rect->bottom < rect->top) rect->bottom = rect->top;
  auto clamp = [](int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; };
  rect->left = clamp(rect->left, area.left, area.right);
  rect->right = clamp(rect->right, area.left, area.right);
  rect->top = clamp(rect->top, area.top, area.bottom);
  rect->bottom = clamp(rect->bottom, area.top, area.bottom);
}

}  // namespace

int InitializeMaskSystem() {
  if (g_Mask.initialized) return -1;
  if (RegisterHandleType(kMaskHandleType, kMaskRecordSize, 32768, nullptr, TerminateMaskHandle, nullptr, RZ_W("Mask")) <
      0) {
    return -1;
  }
  g_Mask.initialized = 1;
  return 0;
}

int TerminateMaskSystem() {
  if (!g_Mask.initialized) return -1;
  // This must run before the flag is cleared, since ReleaseMaskScreen does nothing once
  // initialized is 0. The handles likewise go before their type is unregistered.
  ReleaseMaskScreen();
  FreeAllTypedHandles(kMaskHandleType, nullptr);
  g_Mask.initialized = 0;
  UnregisterHandleType(kMaskHandleType);
  return 0;
}

int DeleteAllMasks() {
  if (!g_Mask.initialized) return -1;
  return FreeAllTypedHandles(kMaskHandleType, nullptr);
}

int TerminateMaskHandle(HandleRecordHeader* record) {
  auto* mask = reinterpret_cast<MaskRecord*>(record);
  if (mask->data) {
    RZ_FREE(mask->data);
    mask->data = nullptr;
  }
  return 0;
}

int ReleaseMaskScreen() {
  if (!g_Mask.initialized) return -1;
  if (g_Mask.enabled) SetMaskScreenEnabled(0);
  FreeMaskBuffers();
  Graphics_Hardware_Mask_ReleaseAll();
  g_Mask.screenExists = 0;
  g_Mask.inEffect = 0;
  return 0;
}

int ReleaseMaskScreenBuffers() {
  FreeMaskBuffers();
  Graphics_Hardware_Mask_ReleaseAll();
  return 0;
}

int RestoreMaskScreen() {
  if (!g_Mask.initialized) return -1;
  SetupMaskScreen(g_Mask.screenExists, g_DrawState.drawTargetWidth, g_DrawState.drawTargetHeight);
  if (g_Mask.enabled) SetMaskScreenEnabled(1);
  return 0;
}

int SetupMaskScreen(int create, int, int) {
  // Nothing creates mask data, so there is never a mask screen to make.
  return create ? -1 : 0;
}

int SetMaskScreenEnabled(int) {
  FlushPendingMaskRect();
  if (!g_Mask.bitmap) return -1;
  return 0;
}

int GetMaskScreenEnabled() { return g_Mask.enabled; }

void FlushPendingMaskRect() {
  if (!g_Mask.pendingRect) return;
  if (g_Mask.inEffect) {
    // A copy is passed because the bracket calls clip their rectangle in place.
    PixelRect area = g_DrawState.drawArea;
    ApplyMaskToDrawRect(&area);
  }
  g_Mask.pendingRect = 0;
}

void NoticeMaskRectPending() {
  if (!g_Mask.inEffect || g_Mask.pendingRect) return;
  PixelRect area = g_DrawState.drawArea;
  // The mark is set only after this call, because PrepareMaskForDrawRect flushes a pending
  // rectangle first and would otherwise close the bracket being opened.
  PrepareMaskForDrawRect(&area);
  g_Mask.pendingRect = 1;
}

int PrepareMaskForDrawRect(PixelRect* rect) {
  FlushPendingMaskRect();
  // Only the outermost call clips and tells the renderer; a nested call leaves its rectangle as it
  // came.
  if (++g_Mask.nesting != 1) return 0;
  ClipToDrawArea(rect);
  if (IsHardwareInUse()) Graphics_Hardware_Mask_BeginRect(rect);
  return 0;
}

int ApplyMaskToDrawRect(PixelRect* rect) {
  // An unbalanced end must not drive the count below 0.
  if (g_Mask.nesting <= 0) return 0;
  // The count drops before the empty check below, so an empty rectangle still closes its bracket.
  if (g_Mask.nesting-- != 1) return 0;
  ClipToDrawArea(rect);
  if (rect->left == rect->right || rect->top == rect->bottom) return 0;
  if (IsHardwareInUse()) Graphics_Hardware_Mask_ApplyToRect(rect);
  return 0;
}

}  // namespace ReRaz
