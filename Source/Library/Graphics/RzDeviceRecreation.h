// What both hardware renderers do alike when their device goes and comes
// back: the walks over the live handles whose device objects they hold
// (released before the device goes, made again after) and the front-end's
// draw state put back on the new device. Included by the renderers' set-up
// sources (RzD3D11Setup.cpp, RzD3D9Handles.cpp, RzD3D9Settings.cpp), each
// giving its own side as a policy class R:
//   using ShadowMap                        the renderer's shadow-map record
//   kBufferHandleObjects                   buffer handles hold device buffers
//   kMarksRecreatedGraphsLost              a graph's owner hears its new texture is empty
//   ReleaseGraphTextures(GraphImageInfo*), ReleaseShadowMap(ShadowMap*),
//   ReleaseShader(HandleRecordHeader*), CreateGraphTexture(GraphImageInfo*, int),
//   CreateShadowMapTexture(ShadowMap*, int), RecreateShader(HandleRecordHeader*),
//   with kBufferHandleObjects: ReleaseBuffer(HandleRecordHeader*),
//   RecreateBuffer(HandleRecordHeader*, int type);
//   RestoreDrawSettings(), ReapplyDeviceState(), AfterLightsNoticed(const DrawState&),
//   RenderTargetCount();
// the members named alike after the renderer's prefix come from
// RZ_DEVICE_RECREATION_CALLS below.
#pragma once

#include "Core/RzHandle.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Model/RzModel.h"

namespace ReRaz {

// Every live handle's device objects released: graph textures, shadow maps,
// buffers (where the renderer has them), then shaders.
template <class R>
void ReleaseHandleDeviceObjects() {
  ForEachLiveHandle(kGraphHandleType, [](HandleRecordHeader* record) {
    auto* graph = reinterpret_cast<GraphRecord*>(record);
    if (graph->image) R::ReleaseGraphTextures(graph->image);
  });
  ForEachLiveHandle(kShadowMapHandleType, [](HandleRecordHeader* record) {
    R::ReleaseShadowMap(reinterpret_cast<typename R::ShadowMap*>(record));
  });
  if constexpr (R::kBufferHandleObjects) {
    for (int type : {kVertexBufferHandleType, kIndexBufferHandleType})
      ForEachLiveHandle(type, [](HandleRecordHeader* record) { R::ReleaseBuffer(record); });
  }
  ForEachLiveHandle(kShaderHandleType, [](HandleRecordHeader* record) { R::ReleaseShader(record); });
}

// Every live handle's device objects made again, in the same order: the
// texture of each graph that lives on the device, shadow maps, buffers, shaders.
template <class R>
void RecreateHandleDeviceObjects() {
  ForEachLiveHandle(kGraphHandleType, [](HandleRecordHeader* record) {
    auto* graph = reinterpret_cast<GraphRecord*>(record);
    if (!graph->image || !graph->image->format.hardware || graph->image->tileCount <= 0) return;
    R::CreateGraphTexture(graph->image, 0);
    if constexpr (R::kMarksRecreatedGraphsLost) {
      if (graph->lostFlag) *graph->lostFlag = 1;
    }
  });
  ForEachLiveHandle(kShadowMapHandleType, [](HandleRecordHeader* record) {
    R::CreateShadowMapTexture(reinterpret_cast<typename R::ShadowMap*>(record), 0);
  });
  if constexpr (R::kBufferHandleObjects) {
    for (int type : {kVertexBufferHandleType, kIndexBufferHandleType})
      ForEachLiveHandle(type, [type](HandleRecordHeader* record) { R::RecreateBuffer(record, type); });
  }
  ForEachLiveHandle(kShaderHandleType, [](HandleRecordHeader* record) { R::RecreateShader(record); });
}

// The front-end's draw state put back on a device made again. Re-binding the
// first target resets the draw area and the camera, so both are kept first;
// then the draw settings, the graphs lost with the device, the device state,
// the models' buffers, the lights, the renderer's own lighting step, the draw
// area, the matrices when asked, and last the other targets the device has.
template <class R>
void RestoreFrontStateOnNewDevice(const GraphicsFrontView& view, bool putMatricesBack) {
  const CameraState& camera = *view.camera;
  const Mat44D viewMatrix = camera.view, projection = camera.projection, viewport = camera.viewport;
  const Mat44D world = camera.world;
  const DrawState& front = *view.draw;
  const PixelRect area = front.drawArea;
  SetRenderTargetToSlot(0, front.drawTarget[0], front.drawTargetSurface[0], 0);
  R::RestoreDrawSettings();
  DeleteDeviceLostGraphs();
  RunGraphRestore();
  R::ReapplyDeviceState();
  SetupAllModelBaseVertexBuffers(0);
  NoticeLightsChanged();
  R::AfterLightsNoticed(front);
  SetDrawClipRect(area.left, area.top, area.right, area.bottom);
  if (putMatricesBack) {
    SetWorldMatrix(&world);
    SetViewMatrix(&viewMatrix);
    SetProjectionMatrix(&projection);
    SetViewportMatrix(&viewport);
  }
  for (int slot = 1; slot < R::RenderTargetCount() && slot < kRenderTargetSlots; ++slot) {
    if (front.drawTarget[slot] == -1) continue;
    SetRenderTargetToSlot(slot, front.drawTarget[slot], front.drawTargetSurface[slot], front.drawTargetMipLevel[slot]);
  }
}

}  // namespace ReRaz

// The policy members both renderers take from entry points of the same name
// after their prefix (Graphics_D3D11_), written inside the policy class.
#define RZ_DEVICE_RECREATION_CALLS(Prefix)                                   \
  static constexpr auto ReleaseGraphTextures = Prefix##ReleaseGraphTextures; \
  static constexpr auto ReleaseShadowMap = Prefix##ReleaseShadowMap;         \
  static constexpr auto ReleaseShader = Prefix##Shader_Release;              \
  static constexpr auto CreateGraphTexture = Prefix##CreateGraphTexture;     \
  static constexpr auto RestoreDrawSettings = Prefix##RestoreDrawSettings;   \
  static constexpr auto ReapplyDeviceState = Prefix##DeviceState_ReapplyAll;
