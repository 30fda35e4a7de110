// Direct3D 9's side of the walks over the handles' device objects and of the
// restore after its device is made again (Graphics/RzDeviceRecreation.h).
// Included by RzD3D9Handles.cpp and RzD3D9Settings.cpp.
#pragma once

#include "Graphics/RzDeviceRecreation.h"
#include "Graphics/RzGraphicsRecordTypes.h"
#include "Graphics/RzShaderHandle.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Settings.h"
#include "D3D9/Windows/RzD3D9State.h"

namespace ReRaz {

static_assert(kD3D9RenderTargets == kRenderTargetSlots, "the restore walks the front-end's target slots");

struct D3D9Recreation {
  using ShadowMap = D3D9ShadowMapRecord;
  // Buffer handles hold no device buffers of their own here.
  static constexpr bool kBufferHandleObjects = false;
  // Unlike Direct3D 11, a graph's owner is not told that the new texture is
  // empty: the graph restore that follows refills the graphs it has sources
  // for. Each renderer keeps its own rule here.
  static constexpr bool kMarksRecreatedGraphsLost = false;
  RZ_DEVICE_RECREATION_CALLS(Graphics_D3D9_)
  static constexpr auto CreateShadowMapTexture = Graphics_D3D9_ShadowMap_CreateTexture;

  static void RecreateShader(HandleRecordHeader* record) {
    Graphics_D3D9_Shader_Recreate(reinterpret_cast<ShaderRecord*>(record));
  }
  // The reapplied device state holds the lighting switch; the draw state is
  // marked stale so that the next draw sends the rest again.
  static void AfterLightsNoticed(const DrawState&) { NoticeDrawStateStale(); }
  static int RenderTargetCount() { return g_D3D9Caps.simultaneousRenderTargets; }
};

}  // namespace ReRaz
