// The Direct3D 9 renderer's small dispatch entry points (RzD3D9Settings.cpp):
// draw settings, caller shaders and buffers, present, the calibration
// after the start and the screen-mode change.
#pragma once

#include "D3D9/Windows/RzD3D9Call.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsDispatch.h"

namespace ReRaz {

struct ShaderRecord;

int Graphics_D3D9_SetDrawArea(int left, int top, int right, int bottom);
int Graphics_D3D9_SetBlendGraph(GraphRecord* graph, int mode, const int32_t* params);
int Graphics_D3D9_SetDrawAddColor(int r, int g, int b);
int Graphics_D3D9_RefreshFogEnable();
// The view and world matrices go through the cache, the others straight to the device.
int Graphics_D3D9_SetTransformMatrix(D3DTRANSFORMSTATETYPE state, const Mat44F* matrix);
// The projection the device draws with: the front-end's projection (its 2D
// one in 2D mode) times its viewport matrix (the camera's screen centre),
// times the inverse of the draw area's screen matrix, which the device's
// viewport over the draw area undoes: 3D positions land on the target's
// pixels whatever the draw area, as on the Direct3D 11 renderer.
int Graphics_D3D9_SetProjectionMatrix();
int Graphics_D3D9_ReapplyRenderState();

// The Direct3D 9 part of a Shader record, in the record's platform area: the
// code's constant-information entries (inside the kept copy) and their count.
struct D3D9ShaderPart {
  const uint8_t* constantInfo;
  uint32_t constantCount;
};
D3D9ShaderPart& Graphics_D3D9_ShaderPart(ShaderRecord* record);

// Caller shaders: the code is checked as a token stream, its constant table
// against its size, and kept for re-creation.
int Graphics_D3D9_Shader_Create(int32_t handle, int kind, const void* code, int size, int freeCode, int handOver);
int Graphics_D3D9_Shader_Release(void* handleRecord);
// The device object of a shader record from its kept code; 0 or -1.
int Graphics_D3D9_Shader_Recreate(ShaderRecord* record);
int Graphics_D3D9_GetShaderVersionLevel();
// Constants live in the register bank, never in constant-buffer objects: -1.
int Graphics_D3D9_ShaderConstantBuffer_Release(void* handleRecord);
int Graphics_D3D9_BufferHandle_SetData(void* handleRecord, int start, const void* data, int count);
int Graphics_D3D9_ReleaseBufferHandle(void* handleRecord);

int Graphics_D3D9_SetFullscreenState(int flag);

// The pixel-centre calibration: X offset -0.5, -0.1 or 0, Y -0.5.
int Graphics_D3D9_AfterDeviceSetup();
// On activation: a device that is not in its normal state is re-created.
void Graphics_D3D9_CheckDeviceLost();
int Graphics_D3D9_Reinitialize(int changeSize, int width, int height, int colorBits, int refreshRate);

}  // namespace ReRaz
