// The Direct3D 11 renderer's table for the front-end's dispatch: one member
// per hardware operation, adapted to the renderer's entry points.
#include "D3D11/Windows/RzD3D11.h"
#include "D3D11/Windows/RzD3D11Filter.h"

#include "Model/RzModelBackEnd.h"

namespace ReRaz {

namespace {

GraphicsBackEndOps MakeOps() {
  GraphicsBackEndOps o{};
  o.name = "Direct3D 11";
  o.textureRecordSize = (int32_t)sizeof(GraphTextureRecord);
  o.Initialize = Graphics_D3D11_Initialize;
  o.AfterDeviceSetup = Graphics_D3D11_AfterDeviceSetup;
  o.Reinitialize = Graphics_D3D11_Reinitialize;
  o.Terminate = Graphics_D3D11_Terminate;
  o.FlushVertexBatch = Graphics_D3D11_FlushVertexBatch;
  o.AfterSetDrawTarget = ArmFlipTimerOnFront;

  o.CheckCompressedTransfer = Graphics_D3D11_CheckCompressedTransfer;
  o.RefreshFogEnable = Graphics_D3D11_RefreshFogEnable;
  o.BltBmpOrBaseImageToGraph3 = [](const PixelRect* sourceRect, int destX, int destY, int32_t graph,
                                   const BaseImage* image, const BaseImage* alphaImage, int blendImage,
                                   int transparent, int positionMode, int noWait) {
    return Graphics_D3D11_BltBmpOrBaseImageToGraph3(sourceRect, destX, destY, graph, image, alphaImage, blendImage,
                                                    transparent, positionMode, noWait);
  };
  o.IsDeviceValid = D3D11Device_IsValid;
  o.ClearDrawScreen = Graphics_D3D11_ClearDrawScreen;
  o.CreateGraphTexture = Graphics_D3D11_CreateGraphTexture;
  o.DeviceState_SetViewMatrix = Graphics_D3D11_DeviceState_SetViewMatrix;
  o.DeviceState_SetWorldMatrix = Graphics_D3D11_DeviceState_SetWorldMatrix;
  o.DrawCircle = [](int x, int y, int r, uint32_t color, int fill, int option1, int option2) {
    return Graphics_D3D11_DrawCircle(x, y, r, color, fill, option1, option2);
  };
  o.DrawCircleThick = Graphics_D3D11_DrawCircleThick;
  o.DrawGraphStretched = Graphics_D3D11_DrawGraphStretched;
  o.DrawFilledRectangle = Graphics_D3D11_DrawFilledRectangle;
  o.DrawGraphAtPoint = Graphics_D3D11_DrawGraphAtPoint;
  o.DrawRectangleOutline = Graphics_D3D11_DrawRectangleOutline;
  o.DrawLine = Graphics_D3D11_DrawLine;
  o.DrawGraphToQuadFloat = Graphics_D3D11_DrawGraphToQuadFloat;
  o.DrawGraphToQuad = Graphics_D3D11_DrawGraphToQuad;
  o.DrawVertexArray2D = [](const Vertex2D* vertices, int count, int primitiveType, GraphRecord* graph,
                           int transparent) {
    return Graphics_D3D11_DrawVertexArray2D(vertices, count, primitiveType, graph, transparent, 0, 0);
  };
  o.DrawThickLine = Graphics_D3D11_DrawThickLine;
  o.DrawGraphRotated = Graphics_D3D11_DrawGraphRotated;
  o.DrawGraphQuadList = Graphics_D3D11_DrawGraphQuadList;
  o.FillGraph = [](GraphRecord* graph, int r, int g, int b, int a, int) {
    return Graphics_D3D11_FillGraph(graph, r, g, b, a);
  };
  o.CopyGraphRect = Graphics_D3D11_CopyGraphRect;
  o.GetPixel = Graphics_D3D11_GetPixel;
  o.IndexBuffer_SetData = Graphics_D3D11_VertexIndexBuffer_SetData;
  o.VertexBuffer_SetData = Graphics_D3D11_VertexIndexBuffer_SetData;
  o.ReleaseBufferHandle = Graphics_D3D11_ReleaseBufferHandle;
  o.SetDefaultDrawState = Graphics_D3D11_SetDefaultDrawState;
  o.Light_SetEnable = Graphics_D3D11_DeviceState_SetLightEnable;
  o.Light_SetParam = Graphics_D3D11_DeviceState_SetLightParam;
  o.DeviceState_SetLighting = Graphics_D3D11_DeviceState_SetLighting;
  o.LockDrawScreen = Graphics_D3D11_LockDrawScreen;
  o.UnlockDrawScreen = Graphics_D3D11_UnlockDrawScreen;
  o.SyncDrawTargets = Graphics_D3D11_SyncDrawTargets;
  o.ReleaseGraphTextures = Graphics_D3D11_ReleaseGraphTextures;
  o.BeforeFlip = [](int) { return Graphics_D3D11_BeforeFlip(); };
  o.Present = Graphics_D3D11_Present;
  o.SetFullscreenState = Graphics_D3D11_SetFullscreenState;
  o.SetBlendGraph = Graphics_D3D11_SetBlendGraph;
  o.SetDrawAddColor = Graphics_D3D11_SetDrawAddColor;
  // The three draw-colour operations only say that the colour changed.
  o.UpdateDrawColorForBlend = [](int, int) { return Graphics_D3D11_UpdateDrawColor(); };
  o.UpdateDrawColorPacked = [](uint32_t) { return Graphics_D3D11_UpdateDrawColor(); };
  o.UpdateDrawColor = [](int, int, int) { return Graphics_D3D11_UpdateDrawColor(); };
  o.SetDrawArea = Graphics_D3D11_SetDrawArea;
  o.SetDrawFilterMode = Graphics_D3D11_SetDrawFilterMode;
  o.SetDrawTarget = Graphics_D3D11_SetDrawTarget;
  o.SetFogColor = Graphics_D3D11_SetFogColor;
  o.SetFogEnable = Graphics_D3D11_SetFogEnable;
  o.SetFogMode = Graphics_D3D11_SetFogMode;
  o.SetFogStartEnd = Graphics_D3D11_SetFogStartEnd;
  o.SetRenderTargetSlot = Graphics_D3D11_SetRenderTargetSlot;
  o.SetTextureAddressMode = Graphics_D3D11_SetTextureAddressModeUV;
  o.SetTextureTransformMatrix = [](int stage, const Mat44F* matrix, int) {
    return Graphics_D3D11_SetTextureTransformMatrix(stage, matrix);
  };
  o.SetProjectionMatrix = Graphics_D3D11_SetProjectionMatrix;
  o.SetViewMatrix = Graphics_D3D11_SetViewMatrix;
  o.SetWorldMatrix = Graphics_D3D11_SetWorldMatrix;
  o.ApplyDepthBuffer = Graphics_D3D11_ApplyDepthBuffer;
  o.ShaderConstantBuffer_Release = Graphics_D3D11_ShaderConstantBuffer_Release;
  o.Shader_Create = Graphics_D3D11_Shader_Create;
  o.GetShaderVersionLevel = Graphics_D3D11_GetShaderVersionLevel;
  o.Shader_Release = Graphics_D3D11_Shader_Release;
  // The lights and the shadow maps they cast into go to the shaders together.
  o.RefreshLightShaderState = [] {
    Graphics_D3D11_RefreshLightShaderState();
    Graphics_D3D11_RefreshShadowMapState();
  };
  o.ReapplyRenderState = Graphics_D3D11_ReapplyRenderState;
  o.ReleaseDeviceObjects = Graphics_D3D11_ReleaseDeviceObjects;
  o.Mask_BeginRect = Graphics_D3D11_Mask_BeginRect;
  o.Mask_ApplyToRect = Graphics_D3D11_Mask_ApplyToRect;
  o.Mask_ReleaseAll = Graphics_D3D11_Mask_ReleaseAll;
  o.Mask_ReleaseForResize = Graphics_D3D11_Mask_ReleaseForResize;
  o.Mask_CreateBuffers = Graphics_D3D11_Mask_CreateBuffers;
  o.Mask_UploadMaskData = Graphics_D3D11_Mask_UploadMaskData;
  o.Mask_SelectDrawTarget = Graphics_D3D11_Mask_SelectDrawTarget;
  Graphics_D3D11_FillFilterOps(&o);
  return o;
}

}  // namespace

const GraphicsBackEndOps* GetD3D11BackEndOps() {
  static const GraphicsBackEndOps ops = MakeOps();
  return &ops;
}

}  // namespace ReRaz
