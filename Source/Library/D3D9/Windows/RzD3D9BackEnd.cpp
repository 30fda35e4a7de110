// The Direct3D 9 renderer's tables for the model draws and for the
// front-end's dispatch: one member per hardware operation it answers, adapted
// to the renderer's entry points; and the vertical-blank service, which every
// back end takes from the dispatch table.
#include <cstring>

#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzHardwareBackEndOps.h"
#include "Graphics/Windows/RzDirectDraw.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Draw2D.h"
#include "D3D9/Windows/RzD3D9Filter.h"
#include "D3D9/Windows/RzD3D9Settings.h"
#include "D3D9/Windows/RzD3D9Shader.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Model/RzModelBackEnd.h"
#include "D3D9/RzModelD3D9Vertex.h"
#include "D3D9/Windows/RzD3D9Model.h"

namespace ReRaz {

// Fills the two tables of functions through which the model code and the graphics front-end reach
// Direct3D 9. Operations whose signatures already fit are assigned directly; the others go through
// small lambdas that drop unused arguments, convert matrices and lights, or flatten results. The
// model table is a local static built on the first request, so its address stays valid and can be
// kept. The graphics table starts from shared hardware entries, to which MakeOps adds the
// renderer's own.
const ModelBackEndOps* GetD3D9ModelBackEndOps() {
  static const ModelBackEndOps ops = [] {
    ModelBackEndOps o{};
    o.name = "Direct3D 9";
    RZ_MODEL_BACKEND_OPS(RZ_MODEL_FILL_D3D9)
    return o;
  }();
  return &ops;
}

namespace {

// Copies the bytes without transposing, so Mat44F must have the 16-float layout of D3DMATRIX. The
// source may not be null.
D3DMATRIX ToD3DMatrix(const Mat44F* matrix) {
  D3DMATRIX out;
  std::memcpy(&out, matrix, sizeof out);
  return out;
}

// Order matters: the base table comes first, then the shared fill, then the single assignments,
// and a later assignment to the same member replaces an earlier one. The lambdas capture nothing,
// which lets them serve as plain functions.
GraphicsBackEndOps MakeOps() {
  GraphicsBackEndOps o = HardwareBackEndOps<D3D9GraphTextureRecord>("Direct3D 9");
  RZ_HARDWARE_FILL_SHARED(Graphics_D3D9_)
  o.FlushVertexBatch = [](int, int handOver) { return Graphics_D3D9_FlushVertexBatch(handOver); };
  o.SetDialogBoxMode = Graphics_D3D9_SetDialogBoxMode;
  // Any non-zero flag becomes TRUE. The HRESULT is passed on as an int, so a failure arrives as a
  // negative number.
  o.DeviceSetDialogBoxMode = [](int flag) { return (int)Direct3DDevice9_SetDialogBoxMode(flag ? TRUE : FALSE); };
  o.ReleaseIdleMemTextures = Graphics_D3D9_ReleaseIdleMemTextures;
  o.ReleaseIdleMemSurfaces = Graphics_D3D9_ReleaseIdleMemSurfaces;
  o.VBlankSetup = DirectDraw_Setup;
  o.VBlankRelease = DirectDraw_Release;
  o.VBlankGetObject = DirectDraw_GetObject;
  o.VBlankMeasureRefreshPeriod = DirectDraw_MeasureRefreshPeriod;
  o.VBlankWait = DirectDraw_WaitVSync;

  // Graph transfers and caller vertices.
  o.CopyGraphRect = [](GraphRecord* dest, GraphRecord* source, int32_t sourceHandle, int surface, int level, int,
                       int, int left, int top, int right, int bottom, int destX, int destY) {
    // The two integers after level are not passed on.
    return Graphics_D3D9_CopyGraphRect(dest, source, sourceHandle, surface, level, left, top, right, bottom, destX,
                                       destY);
  };
  o.ReleaseSysMemCaches = Graphics_D3D9_ReleaseSysMemCaches;
  o.MovieCopyYUVSurface = Graphics_D3D9_Movie_CopyYUVSurface;
  o.DrawVertexArray2D = Graphics_D3D9_DrawVertexArray2D;

  // Targets, clear, read-back, present.
  o.IsDeviceValid = Direct3DDevice9_IsValid;
  o.LockDrawScreen = [](const PixelRect* rect, BaseImage* image, int32_t, GraphRecord* graph, int surface, int level,
                        int readOnly, int tile) {
    // The tile argument counts only when readOnly is exactly 1; for any other value the renderer
    // receives 0.
    return Graphics_D3D9_LockDrawScreen(rect, image, graph, surface, level, readOnly == 1 ? tile : 0);
  };
  o.SetDrawTarget = [](int32_t target, int previousSurface, int, GraphRecord* newGraph, GraphRecord* previousGraph,
                       void*, void*) {
    return Graphics_D3D9_SetDrawTarget(target, previousSurface, newGraph, previousGraph);
  };

  // Draw settings.
  o.SetDefaultDrawState = Graphics_D3D9_DeviceState_SetDefault;
  // The front-end receives 0 whatever the setter reports; the anisotropy, fog and texture
  // transform entries do the same.
  o.SetDrawFilterMode = [](int mode) { return Graphics_D3D9_DeviceState_SetDrawFilterMode(mode) < 0 ? 0 : 0; };
  o.SetMaxAnisotropy = [](int value) { return Graphics_D3D9_DeviceState_SetMaxAnisotropy(value, -1) < 0 ? 0 : 0; };
  o.SetFogColor = [](uint32_t color) { return Graphics_D3D9_DeviceState_SetFogColor(color) < 0 ? 0 : 0; };
  o.SetFogEnable = [](int flag) { return Graphics_D3D9_DeviceState_SetFogEnable(flag) < 0 ? 0 : 0; };
  o.SetFogMode = [](int mode) { return Graphics_D3D9_DeviceState_SetFogMode(mode) < 0 ? 0 : 0; };
  o.SetFogStartEnd = [](float start, float end) {
    return Graphics_D3D9_DeviceState_SetFogStartEnd(start, end) < 0 ? 0 : 0;
  };
  o.SetTextureAddressMode = [](int u, int v, int stage) {
    // The two directions are separate device states, set one after the other for the same stage;
    // their results are not passed on.
    Graphics_D3D9_DeviceState_SetTextureAddressU(u, stage);
    Graphics_D3D9_DeviceState_SetTextureAddressV(v, stage);
    return 0;
  };
  o.SetTextureTransformMatrix = [](int stage, const Mat44F* matrix, int) {
    // The converted matrix lives only until the lambda returns, so the setter has to copy it and
    // not keep the pointer.
    const D3DMATRIX m = ToD3DMatrix(matrix);
    return Graphics_D3D9_DeviceState_SetTextureTransform(1, &m, stage) < 0 ? 0 : 0;
  };
  // The projection is the front-end's chain, read whole (the matrix passed is its first factor).
  o.SetProjectionMatrix = [](const Mat44F*) { return Graphics_D3D9_SetProjectionMatrix(); };
  // View and world share one entry point and differ only in the transform state. The DeviceState_
  // entries below go straight to the state setters, which take a D3DMATRIX.
  o.SetViewMatrix = [](const Mat44F* matrix) { return Graphics_D3D9_SetTransformMatrix(D3DTS_VIEW, matrix); };
  o.SetWorldMatrix = [](const Mat44F* matrix) { return Graphics_D3D9_SetTransformMatrix(D3DTS_WORLD, matrix); };
  o.DeviceState_SetViewMatrix = [](const Mat44F* matrix) {
    const D3DMATRIX m = ToD3DMatrix(matrix);
    return Graphics_D3D9_DeviceState_SetViewMatrix(&m);
  };
  o.DeviceState_SetWorldMatrix = [](const Mat44F* matrix) {
    const D3DMATRIX m = ToD3DMatrix(matrix);
    return Graphics_D3D9_DeviceState_SetWorldMatrix(&m);
  };

  // Lights.
  o.Light_SetEnable = Graphics_D3D9_DeviceState_SetLightEnable;
  o.Light_SetParam = [](int index, const LightParams* params) {
    // params is dereferenced at once, so it may not be null.
    const D3DLIGHT9 light = Graphics_D3D9_ToD3DLight(*params);
    return Graphics_D3D9_DeviceState_SetLightParam(index, &light);
  };
  o.RefreshLightShaderState = [] {
    // One dispatch call renews the light constants, the light shader state and the shadow map
    // state, in this order. The entry returns nothing, so none of their results reaches the
    // caller.
    Graphics_D3D9_DeviceState_UpdateLightConstants();
    Graphics_D3D9_RefreshLightShaderState();
    Graphics_D3D9_RefreshShadowMapState();
  };

  // Caller shaders and buffers.
  o.IndexBuffer_SetData = Graphics_D3D9_BufferHandle_SetData;
  o.VertexBuffer_SetData = Graphics_D3D9_BufferHandle_SetData;
  o.CheckDeviceLost = Graphics_D3D9_CheckDeviceLost;
  return o;
}

}  // namespace

// MakeOps is a template argument, which ties the table to its builder at compile time.
const GraphicsBackEndOps* GetD3D9BackEndOps() { return TableMadeOnce<GraphicsBackEndOps, MakeOps>(); }

}  // namespace ReRaz
