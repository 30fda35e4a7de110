// The Direct3D 9 renderer's table for the front-end's dispatch: one member per
// hardware operation it answers, adapted to the renderer's entry points; and
// the vertical-blank service, which every back end takes from this table.
#include <cstring>

#include "../../RzDisplay.h"
#include "../../RzGraphics.h"
#include "../../RzGraphicsNeighbours.h"
#include "../RzDirectDraw.h"
#include "RzD3D9Device.h"
#include "RzD3D9Shader.h"
#include "RzD3D9State.h"

namespace ReRaz {

namespace {

D3DMATRIX ToD3DMatrix(const Mat44F* matrix) {
  D3DMATRIX out;
  std::memcpy(&out, matrix, sizeof out);
  return out;
}

// The front-screen refresh: while the front screen is the target, the
// window's timer presents it every 32 ms.
int AfterSetDrawTarget(int32_t target) {
  if (target == kScreenFront) GraphicsPlatform::ArmFlipTimer(GetGraphicsMainWindow());
  return 0;
}

GraphicsBackEndOps MakeOps() {
  GraphicsBackEndOps o{};
  o.name = "Direct3D 9";
  o.textureRecordSize = (int32_t)sizeof(D3D9GraphTextureRecord);
  o.Initialize = Graphics_D3D9_Initialize;
  o.Terminate = Graphics_D3D9_Terminate;
  o.FlushVertexBatch = [](int, int handOver) { return Graphics_D3D9_FlushVertexBatch(handOver); };
  o.AfterSetDrawTarget = AfterSetDrawTarget;
  o.SetDialogBoxMode = Graphics_D3D9_SetDialogBoxMode;
  o.DeviceSetDialogBoxMode = [](int flag) { return (int)Direct3DDevice9_SetDialogBoxMode(flag ? TRUE : FALSE); };
  o.ReleaseIdleMemTextures = Graphics_D3D9_ReleaseIdleMemTextures;
  o.ReleaseIdleMemSurfaces = Graphics_D3D9_ReleaseIdleMemSurfaces;
  o.VBlankSetup = DirectDraw_Setup;
  o.VBlankRelease = DirectDraw_Release;
  o.VBlankGetObject = DirectDraw_GetObject;
  o.VBlankMeasureRefreshPeriod = DirectDraw_MeasureRefreshPeriod;
  o.VBlankWait = DirectDraw_WaitVSync;

  o.IsDeviceValid = Direct3DDevice9_IsValid;
  o.SetDefaultDrawState = Graphics_D3D9_DeviceState_SetDefault;
  o.ReleaseSysMemCaches = Graphics_D3D9_ReleaseSysMemCaches;
  o.ReleaseDeviceObjects = Graphics_D3D9_ReleaseDeviceObjects;
  o.DeviceState_SetLighting = Graphics_D3D9_DeviceState_SetLighting;
  o.DeviceState_SetViewMatrix = [](const Mat44F* matrix) {
    const D3DMATRIX m = ToD3DMatrix(matrix);
    return Graphics_D3D9_DeviceState_SetViewMatrix(&m);
  };
  o.DeviceState_SetWorldMatrix = [](const Mat44F* matrix) {
    const D3DMATRIX m = ToD3DMatrix(matrix);
    return Graphics_D3D9_DeviceState_SetWorldMatrix(&m);
  };
  o.Light_SetEnable = Graphics_D3D9_DeviceState_SetLightEnable;
  o.Light_SetParam = [](int index, const LightParams* params) {
    const D3DLIGHT9 light = Graphics_D3D9_ToD3DLight(*params);
    return Graphics_D3D9_DeviceState_SetLightParam(index, &light);
  };
  // The three draw-colour notices all recompute the colour from the front-end.
  o.UpdateDrawColorForBlend = [](int, int) { return Graphics_D3D9_UpdateDrawColor(); };
  o.UpdateDrawColorPacked = [](uint32_t) { return Graphics_D3D9_UpdateDrawColor(); };
  o.UpdateDrawColor = [](int, int, int) { return Graphics_D3D9_UpdateDrawColor(); };
  return o;
}

}  // namespace

const GraphicsBackEndOps* GetD3D9BackEndOps() {
  static const GraphicsBackEndOps ops = MakeOps();
  return &ops;
}

}  // namespace ReRaz
