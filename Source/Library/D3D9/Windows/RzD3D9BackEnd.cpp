// The Direct3D 9 renderer's table for the front-end's dispatch: one member per
// hardware operation it answers, adapted to the renderer's entry points; and
// the vertical-blank service, which every back end takes from this table.
#include <cstring>

#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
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

namespace {

D3DMATRIX ToD3DMatrix(const Mat44F* matrix) {
  D3DMATRIX out;
  std::memcpy(&out, matrix, sizeof out);
  return out;
}

GraphicsBackEndOps MakeOps() {
  GraphicsBackEndOps o{};
  o.name = "Direct3D 9";
  o.textureRecordSize = (int32_t)sizeof(D3D9GraphTextureRecord);
  o.Initialize = Graphics_D3D9_Initialize;
  o.AfterDeviceSetup = Graphics_D3D9_AfterDeviceSetup;
  o.Reinitialize = Graphics_D3D9_Reinitialize;
  o.Terminate = Graphics_D3D9_Terminate;
  o.FlushVertexBatch = [](int, int handOver) { return Graphics_D3D9_FlushVertexBatch(handOver); };
  o.AfterSetDrawTarget = ArmFlipTimerOnFront;
  o.SetDialogBoxMode = Graphics_D3D9_SetDialogBoxMode;
  o.DeviceSetDialogBoxMode = [](int flag) { return (int)Direct3DDevice9_SetDialogBoxMode(flag ? TRUE : FALSE); };
  o.ReleaseIdleMemTextures = Graphics_D3D9_ReleaseIdleMemTextures;
  o.ReleaseIdleMemSurfaces = Graphics_D3D9_ReleaseIdleMemSurfaces;
  o.VBlankSetup = DirectDraw_Setup;
  o.VBlankRelease = DirectDraw_Release;
  o.VBlankGetObject = DirectDraw_GetObject;
  o.VBlankMeasureRefreshPeriod = DirectDraw_MeasureRefreshPeriod;
  o.VBlankWait = DirectDraw_WaitVSync;

  // Graph textures and transfers.
  o.CheckCompressedTransfer = Graphics_D3D9_CheckCompressedTransfer;
  o.BltBmpOrBaseImageToGraph3 = Graphics_D3D9_BltBmpOrBaseImageToGraph3;
  o.CreateGraphTexture = Graphics_D3D9_CreateGraphTexture;
  o.ReleaseGraphTextures = Graphics_D3D9_ReleaseGraphTextures;
  o.FillGraph = [](GraphRecord* graph, int r, int g, int b, int a, int) {
    return Graphics_D3D9_FillGraph(graph, r, g, b, a);
  };
  o.CopyGraphRect = [](GraphRecord* dest, GraphRecord* source, int32_t sourceHandle, int surface, int level, int,
                       int, int left, int top, int right, int bottom, int destX, int destY) {
    return Graphics_D3D9_CopyGraphRect(dest, source, sourceHandle, surface, level, left, top, right, bottom, destX,
                                       destY);
  };
  o.ReleaseSysMemCaches = Graphics_D3D9_ReleaseSysMemCaches;
  o.MovieCopyYUVSurface = Graphics_D3D9_Movie_CopyYUVSurface;

  // 2D draws.
  o.DrawCircle = Graphics_D3D9_DrawCircle;
  o.DrawCircleThick = Graphics_D3D9_DrawCircleThick;
  o.DrawGraphStretched = Graphics_D3D9_DrawGraphStretched;
  o.DrawFilledRectangle = Graphics_D3D9_DrawFilledRectangle;
  o.DrawGraphAtPoint = Graphics_D3D9_DrawGraphAtPoint;
  o.DrawRectangleOutline = Graphics_D3D9_DrawRectangleOutline;
  o.DrawLine = Graphics_D3D9_DrawLine;
  o.DrawGraphToQuadFloat = Graphics_D3D9_DrawGraphToQuadFloat;
  o.DrawGraphToQuad = Graphics_D3D9_DrawGraphToQuad;
  o.DrawVertexArray2D = Graphics_D3D9_DrawVertexArray2D;
  o.DrawThickLine = Graphics_D3D9_DrawThickLine;
  o.DrawGraphRotated = Graphics_D3D9_DrawGraphRotated;
  o.DrawGraphQuadList = Graphics_D3D9_DrawGraphQuadList;

  // Targets, clear, read-back, present.
  o.IsDeviceValid = Direct3DDevice9_IsValid;
  o.ClearDrawScreen = Graphics_D3D9_ClearDrawScreen;
  o.GetPixel = Graphics_D3D9_GetPixel;
  o.LockDrawScreen = [](const PixelRect* rect, BaseImage* image, int32_t, GraphRecord* graph, int surface, int level,
                        int readOnly, int tile) {
    return Graphics_D3D9_LockDrawScreen(rect, image, graph, surface, level, readOnly == 1 ? tile : 0);
  };
  o.UnlockDrawScreen = Graphics_D3D9_UnlockDrawScreen;
  o.SyncDrawTargets = Graphics_D3D9_SyncDrawTargets;
  o.SetDrawTarget = [](int32_t target, int previousSurface, int, GraphRecord* newGraph, GraphRecord* previousGraph,
                       void*, void*) {
    return Graphics_D3D9_SetDrawTarget(target, previousSurface, newGraph, previousGraph);
  };
  o.SetRenderTargetSlot = Graphics_D3D9_SetRenderTargetSlot;
  o.ApplyDepthBuffer = Graphics_D3D9_ApplyDepthBuffer;
  o.BeforeFlip = [](int) { return Graphics_D3D9_BeforeFlip(); };
  o.Present = Graphics_D3D9_Present;
  o.SetFullscreenState = Graphics_D3D9_SetFullscreenState;

  // Draw settings.
  o.SetDefaultDrawState = Graphics_D3D9_DeviceState_SetDefault;
  o.ReapplyRenderState = Graphics_D3D9_ReapplyRenderState;
  o.SetBlendGraph = Graphics_D3D9_SetBlendGraph;
  o.SetDrawAddColor = Graphics_D3D9_SetDrawAddColor;
  // The three draw-colour notices all recompute the colour from the front-end.
  o.UpdateDrawColorForBlend = [](int, int) { return Graphics_D3D9_UpdateDrawColor(); };
  o.UpdateDrawColorPacked = [](uint32_t) { return Graphics_D3D9_UpdateDrawColor(); };
  o.UpdateDrawColor = [](int, int, int) { return Graphics_D3D9_UpdateDrawColor(); };
  o.SetDrawArea = Graphics_D3D9_SetDrawArea;
  o.SetDrawFilterMode = [](int mode) { return Graphics_D3D9_DeviceState_SetDrawFilterMode(mode) < 0 ? 0 : 0; };
  o.SetMaxAnisotropy = [](int value) { return Graphics_D3D9_DeviceState_SetMaxAnisotropy(value, -1) < 0 ? 0 : 0; };
  o.SetFogColor = [](uint32_t color) { return Graphics_D3D9_DeviceState_SetFogColor(color) < 0 ? 0 : 0; };
  o.SetFogEnable = [](int flag) { return Graphics_D3D9_DeviceState_SetFogEnable(flag) < 0 ? 0 : 0; };
  o.SetFogMode = [](int mode) { return Graphics_D3D9_DeviceState_SetFogMode(mode) < 0 ? 0 : 0; };
  o.SetFogStartEnd = [](float start, float end) {
    return Graphics_D3D9_DeviceState_SetFogStartEnd(start, end) < 0 ? 0 : 0;
  };
  o.RefreshFogEnable = Graphics_D3D9_RefreshFogEnable;
  o.SetTextureAddressMode = [](int u, int v, int stage) {
    Graphics_D3D9_DeviceState_SetTextureAddressU(u, stage);
    Graphics_D3D9_DeviceState_SetTextureAddressV(v, stage);
    return 0;
  };
  o.SetTextureTransformMatrix = [](int stage, const Mat44F* matrix, int) {
    const D3DMATRIX m = ToD3DMatrix(matrix);
    return Graphics_D3D9_DeviceState_SetTextureTransform(1, &m, stage) < 0 ? 0 : 0;
  };
  // The projection is the front-end's chain, read whole (the matrix passed is its first factor).
  o.SetProjectionMatrix = [](const Mat44F*) { return Graphics_D3D9_SetProjectionMatrix(); };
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
  o.DeviceState_SetLighting = Graphics_D3D9_DeviceState_SetLighting;
  o.Light_SetEnable = Graphics_D3D9_DeviceState_SetLightEnable;
  o.Light_SetParam = [](int index, const LightParams* params) {
    const D3DLIGHT9 light = Graphics_D3D9_ToD3DLight(*params);
    return Graphics_D3D9_DeviceState_SetLightParam(index, &light);
  };
  o.RefreshLightShaderState = [] {
    Graphics_D3D9_DeviceState_UpdateLightConstants();
    Graphics_D3D9_RefreshLightShaderState();
    Graphics_D3D9_RefreshShadowMapState();
  };

  // Caller shaders and buffers.
  o.Shader_Create = Graphics_D3D9_Shader_Create;
  o.Shader_Release = Graphics_D3D9_Shader_Release;
  o.GetShaderVersionLevel = Graphics_D3D9_GetShaderVersionLevel;
  o.ShaderConstantBuffer_Release = Graphics_D3D9_ShaderConstantBuffer_Release;
  o.IndexBuffer_SetData = Graphics_D3D9_BufferHandle_SetData;
  o.VertexBuffer_SetData = Graphics_D3D9_BufferHandle_SetData;
  o.ReleaseBufferHandle = Graphics_D3D9_ReleaseBufferHandle;
  o.ReleaseDeviceObjects = Graphics_D3D9_ReleaseDeviceObjects;
  o.CheckDeviceLost = Graphics_D3D9_CheckDeviceLost;

  // Masks.
  o.Mask_BeginRect = Graphics_D3D9_Mask_BeginRect;
  o.Mask_ApplyToRect = Graphics_D3D9_Mask_ApplyToRect;
  o.Mask_ReleaseAll = Graphics_D3D9_Mask_ReleaseAll;
  o.Mask_ReleaseForResize = Graphics_D3D9_Mask_ReleaseForResize;
  o.Mask_CreateBuffers = Graphics_D3D9_Mask_CreateBuffers;
  o.Mask_UploadMaskData = Graphics_D3D9_Mask_UploadMaskData;
  o.Mask_SelectDrawTarget = Graphics_D3D9_Mask_SelectDrawTarget;

  // Image filters.
  Graphics_D3D9_FillFilterOps(&o);
  return o;
}

}  // namespace

const GraphicsBackEndOps* GetD3D9BackEndOps() {
  static const GraphicsBackEndOps ops = MakeOps();
  return &ops;
}

const ModelBackEndOps* GetD3D9ModelBackEndOps() {
  static const ModelBackEndOps ops = [] {
    ModelBackEndOps o{};
    o.name = "Direct3D 9";
    o.SetupMeshDrawState = Model_D3D9_SetupMeshDrawState;
    o.DrawMesh = Model_D3D9_DrawMesh;
    o.RefreshModelVertices = Model_D3D9_RefreshModelVertices;
    o.SetupModelBaseBuffers = Model_D3D9_SetupModelBaseBuffers;
    o.SetupModelBuffers = Model_D3D9_SetupModelBuffers;
    o.FreeTriangleListWork = Model_D3D9_FreeTriangleListWork;
    o.ReleaseModelBaseBuffers = Model_D3D9_ReleaseModelBaseBuffers;
    o.ReleaseModelBuffers = Model_D3D9_ReleaseModelBuffers;
    return o;
  }();
  return &ops;
}

}  // namespace ReRaz
