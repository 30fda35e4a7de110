// The Direct3D 11 renderer's tables for the front-end's dispatch and for the
// model draws: one member per hardware operation, adapted to the renderer's
// entry points.
//
// The renderer runs on the main thread; a loading thread reaches the device
// only through the hand-over forms of the call layer. Its declarations are
// split by role, and each file includes the roles it uses: RzD3D11Call.h (the
// call layer; first, for its platform headers), RzD3D11Device.h (device,
// start-up, swap chains), RzD3D11State.h (the device-state cache),
// RzD3D11Draw.h (batch and primitives), RzD3D11Resources.h (shaders,
// textures, targets, shadow maps), RzD3D11ConstantBuffers.h (the constant
// buffers' records).
#include "D3D11/Windows/RzD3D11Call.h"
#include "D3D11/Windows/RzD3D11Draw.h"
#include "D3D11/Windows/RzD3D11Resources.h"
#include "D3D11/Windows/RzD3D11State.h"
#include "D3D11/Windows/RzD3D11Filter.h"

#include "D3D11/Windows/RzD3D11Model.h"
#include "Graphics/RzHardwareBackEndOps.h"
#include "Model/RzModelBackEnd.h"

namespace ReRaz {

const ModelBackEndOps* GetD3D11ModelBackEndOps() {
  static const ModelBackEndOps ops = [] {
    ModelBackEndOps o{};
    o.name = "Direct3D 11";
    o.RestoreWorldMatrix = Model_D3D11_RestoreWorldMatrix;
    o.FreeCommonBuffer = Model_D3D11_FreeCommonBuffer;
    RZ_MODEL_BACKEND_OPS(RZ_MODEL_FILL_D3D11)
    return o;
  }();
  return &ops;
}

namespace {

GraphicsBackEndOps MakeOps() {
  GraphicsBackEndOps o = HardwareBackEndOps<GraphTextureRecord>("Direct3D 11");
  RZ_HARDWARE_FILL_SHARED(Graphics_D3D11_)
  o.FlushVertexBatch = Graphics_D3D11_FlushVertexBatch;
  o.IsDeviceValid = D3D11Device_IsValid;
  o.DeviceState_SetViewMatrix = Graphics_D3D11_DeviceState_SetViewMatrix;
  o.DeviceState_SetWorldMatrix = Graphics_D3D11_DeviceState_SetWorldMatrix;
  o.DrawVertexArray2D = [](const Vertex2D* vertices, int count, int primitiveType, GraphRecord* graph,
                           int transparent) {
    return Graphics_D3D11_DrawVertexArray2D(vertices, count, primitiveType, graph, transparent, 0, 0);
  };
  o.CopyGraphRect = Graphics_D3D11_CopyGraphRect;
  o.IndexBuffer_SetData = Graphics_D3D11_VertexIndexBuffer_SetData;
  o.VertexBuffer_SetData = Graphics_D3D11_VertexIndexBuffer_SetData;
  o.SetDefaultDrawState = Graphics_D3D11_SetDefaultDrawState;
  o.Light_SetEnable = Graphics_D3D11_DeviceState_SetLightEnable;
  o.Light_SetParam = Graphics_D3D11_DeviceState_SetLightParam;
  o.LockDrawScreen = Graphics_D3D11_LockDrawScreen;
  o.SetDrawFilterMode = Graphics_D3D11_SetDrawFilterMode;
  o.SetDrawTarget = Graphics_D3D11_SetDrawTarget;
  o.SetFogColor = Graphics_D3D11_SetFogColor;
  o.SetFogEnable = Graphics_D3D11_SetFogEnable;
  o.SetFogMode = Graphics_D3D11_SetFogMode;
  o.SetFogStartEnd = Graphics_D3D11_SetFogStartEnd;
  o.SetTextureAddressMode = Graphics_D3D11_SetTextureAddressModeUV;
  o.SetTextureTransformMatrix = [](int stage, const Mat44F* matrix, int) {
    return Graphics_D3D11_SetTextureTransformMatrix(stage, matrix);
  };
  o.SetProjectionMatrix = Graphics_D3D11_SetProjectionMatrix;
  o.SetViewMatrix = Graphics_D3D11_SetViewMatrix;
  o.SetWorldMatrix = Graphics_D3D11_SetWorldMatrix;
  // The lights and the shadow maps they cast into go to the shaders together.
  o.RefreshLightShaderState = [] {
    Graphics_D3D11_RefreshLightShaderState();
    Graphics_D3D11_RefreshShadowMapState();
  };
  return o;
}

}  // namespace

const GraphicsBackEndOps* GetD3D11BackEndOps() { return TableMadeOnce<GraphicsBackEndOps, MakeOps>(); }

}  // namespace ReRaz
