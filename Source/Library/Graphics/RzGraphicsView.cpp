// The renderers' view of the front-end's records and the notices they send
// back that only set records (RzGraphicsView.h); a notice that goes on into a
// front-end module is defined by that module. The renderers call it; the
// records stay the front-end's.
#include "Graphics/RzGraphicsView.h"

#include <cstring>

#include "Graphics/RzFlipState.h"
#include "Graphics/RzGraphicsRecords.h"

namespace ReRaz {

namespace {
const GraphicsFrontView g_OwnView{&g_DrawState, &g_Camera, &g_Screen, &g_DrawAside, &g_Graphics};
}  // namespace

namespace detail {
const GraphicsFrontView* g_FrontView = &g_OwnView;
}  // namespace detail

void SetGraphicsFrontViewOverride(const GraphicsFrontView* view) { detail::g_FrontView = view ? view : &g_OwnView; }

void NoticeDrawStateApplied() { g_DrawState.stateDirty = 0; }

void NoticeDrawStateStale() { g_DrawState.stateDirty = 1; }

bool TakeMaterialChange() {
  if (!g_DrawState.materialChanged) return false;
  g_DrawState.materialChanged = 0;
  return true;
}

void NoticeMaterialOverride(const float (&typeParams)[4]) {
  std::memcpy(g_DrawState.materialAdjust, typeParams, sizeof g_DrawState.materialAdjust);
}

void NoticeMaterialChanged() { g_DrawState.materialChanged = 1; }

void NoticeTextureTransformReplaced() { g_Camera.textureTransformSent = 0; }

void Notice3DBracketEnded() { g_Camera.current3D = 0; }

void NoticeTextureTransformSent() { g_Camera.textureTransformSent = 1; }

void NoticeDrawCallIssued() { ++g_Flip.drawCalls; }

void NoticeDrawAreaApplied() { g_DrawState.drawAreaApplied = 1; }

void NoticeDrawAreaReplaced(const PixelRect& area) { g_DrawState.drawArea = area; }

void NoticeBlendGraphDropped() { g_DrawState.blendGraph = -1; }

void NoticeRenderTargetSlotRefused(int slot) {
  if (slot < 0 || slot >= kRenderTargetSlots) return;
  DrawState& s = g_DrawState;
  s.drawTarget[slot] = slot == 0 ? s.drawTarget[0] : -1;
  s.drawTargetSurface[slot] = 0;
  s.drawTargetMipLevel[slot] = 0;
}

void NoticeDefaultTextureAddressModes() {
  // 3: clamp, the address mode every sampler starts with.
  constexpr int32_t kClamp = 3;
  DrawState& s = g_DrawState;
  for (int i = 0; i < kSamplerStages; ++i) {
    if (s.textureAddressU[i] == 0) s.textureAddressU[i] = kClamp;
    if (s.textureAddressV[i] == 0) s.textureAddressV[i] = kClamp;
    if (s.textureAddressW[i] == 0) s.textureAddressW[i] = kClamp;
  }
}

}  // namespace ReRaz
