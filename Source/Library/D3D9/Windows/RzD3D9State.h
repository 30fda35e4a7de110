// The Direct3D 9 renderer's device state: the cache that skips redundant
// device calls (and draws the pending batch before a real change), the
// shader-constant bank instance and the engine's register numbers with the
// shadow-map constants, the draw-mode parameters and their application (the
// blend-mode table and the texture-stage programs that emulate the engine's
// blend modes), the 2D set-up and the vertex batch.
#pragma once

#include <d3d9.h>

#include <cstddef>
#include <cstdint>

#include "Graphics/RzGraphicsDispatch.h"
#include "D3D9/RzShaderConstantBank.h"
#include "Graphics/RzShaderHandle.h"
#include "D3D9/Windows/RzD3D9Call.h"
#include "Graphics/Windows/RzBatchVertex2D.h"

namespace ReRaz {

constexpr int kD3D9Samplers = 16;
constexpr int kD3D9Stages = 16;
constexpr int kD3D9Lights = 256;
constexpr int kD3D9RenderTargets = 8;
// "Leave as is" in a stage record's 16-bit fields.
constexpr uint16_t kD3D9Leave = 0xFFFF;

// ===========================================================================
// Device-state cache (RzD3D9State.cpp, RzD3D9Lights.cpp)
// ===========================================================================

struct D3D9SamplerCache {
  DWORD address[3];  // U, V, W
  DWORD magFilter, minFilter, mipFilter;
  DWORD maxAnisotropy;
};

struct D3D9StageCache {
  IDirect3DBaseTexture9* texture;
  DWORD texCoordIndex;
  DWORD resultArg;
  DWORD alphaOp, alphaArg1, alphaArg2, colorOp, colorArg1, colorArg2;
};

// The bound shaders, declaration, vertex format and buffers: what the device
// set-up forgets (Graphics_D3D9_DeviceState_ForgetBindings) by taking these
// values again.
struct D3D9Bindings {
  IDirect3DPixelShader9* pixelShader = nullptr;
  int32_t pixelShaderUser = 0;  // the caller's own: resets that keep user shaders leave it
  IDirect3DVertexShader9* vertexShader = nullptr;
  int32_t vertexShaderUser = 0;
  IDirect3DVertexDeclaration9* declaration = nullptr;
  DWORD fvf = 0;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  UINT vertexStride = 0;
};

struct D3D9DeviceState : D3D9Bindings {
  int32_t force;
  // Render states (engine values).
  int32_t depthEnable, depthWriteEnable, depthFunc, depthBias, fillMode, cullMode, shadeMode;
  int32_t lighting, specularEnable;
  int32_t useVertexDiffuse, useVertexSpecular;  // 255: not sent since the set-up
  int32_t fogEnable, fogMode;
  uint32_t fogColor;
  float fogStart, fogEnd, fogDensity;
  float ambient[4];
  // Alpha test and blending as the draw-mode application last sent them.
  DWORD alphaFunc, alphaRef, alphaTestEnable, alphaBlendEnable, textureFactor;
  DWORD srcBlend, destBlend, blendOp, separateAlpha, srcBlendAlpha, destBlendAlpha, blendOpAlpha;
  float textureFactorConstant[4];
  // Samplers and stages.
  D3D9SamplerCache samplers[kD3D9Samplers];
  int32_t filterMode;        // 0 point, 1 linear, 2 anisotropic, 3 per sampler
  int32_t maxAnisotropyAll;  // -1 when set per sampler
  D3D9StageCache stages[kD3D9Stages];
  int32_t stagesInUse;
  int32_t textureTransformUse[8];
  D3DMATRIX textureTransform[8];
  // Targets.
  IDirect3DSurface9* renderTargets[kD3D9RenderTargets];
  D3DVIEWPORT9 viewport;
  RECT scissor;
  // Material and lights.
  D3DMATERIAL9 material;
  float materialExtra[4];
  D3DLIGHT9 lights[kD3D9Lights];
  int32_t lightEnable[kD3D9Lights];
  int32_t maxLightIndex;  // -1 before any light was enabled
};
extern D3D9DeviceState g_D3D9State;

// Render states.
int Graphics_D3D9_DeviceState_SetDepthEnable(int value);
int Graphics_D3D9_DeviceState_SetDepthWriteEnable(int value);
int Graphics_D3D9_DeviceState_SetDepthFunc(int value);
int Graphics_D3D9_DeviceState_SetDepthBias(int value);
int Graphics_D3D9_DeviceState_SetFillMode(int value);
int Graphics_D3D9_DeviceState_SetCullMode(int engineCull);
int Graphics_D3D9_DeviceState_SetShadeMode(int value);
int Graphics_D3D9_DeviceState_SetSpecularEnable(int value);
int Graphics_D3D9_DeviceState_SetLighting(int value);
int Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(int on);
int Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(int on);
int Graphics_D3D9_DeviceState_SetFogEnable(int on);
int Graphics_D3D9_DeviceState_SetFogMode(int engineMode);
int Graphics_D3D9_DeviceState_SetFogColor(uint32_t rgb);
int Graphics_D3D9_DeviceState_SetFogStartEnd(float start, float end);
int Graphics_D3D9_DeviceState_SetFogDensity(float density);
int Graphics_D3D9_DeviceState_SetAmbientLight(uint32_t argb);
// Samplers, stages, texture coordinates.
int Graphics_D3D9_DeviceState_SetDrawFilterMode(int mode);
int Graphics_D3D9_DeviceState_SetSamplerFilter(int sampler, D3DSAMPLERSTATETYPE type, DWORD value);
int Graphics_D3D9_DeviceState_SetMaxAnisotropy(int value, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddressU(int mode, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddressV(int mode, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddressW(int mode, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddressModeUVW(int u, int v, int w, int sampler);
int Graphics_D3D9_DeviceState_SetTextureTransform(int use, const D3DMATRIX* matrix, int stage);
int Graphics_D3D9_DeviceState_ResetTextureCoordIndex();
int Graphics_D3D9_DeviceState_ApplySamplerStates();
// Binds a texture to a stage where it differs (stages 0-3 also on the
// vertex-texture samplers); no flush.
void Graphics_D3D9_DeviceState_BindStageTexture(int stage, IDirect3DBaseTexture9* texture);
// Shaders, declarations, buffers, targets.
int Graphics_D3D9_DeviceState_SetPixelShader(IDirect3DPixelShader9* shader, int user);
int Graphics_D3D9_DeviceState_SetUserPixelShader(int32_t shaderHandle);
int Graphics_D3D9_DeviceState_ResetPixelShader(int keepUser);
int Graphics_D3D9_DeviceState_SetVertexShader(IDirect3DVertexShader9* shader, int user);
int Graphics_D3D9_DeviceState_SetUserVertexShader(int32_t shaderHandle);
int Graphics_D3D9_DeviceState_ResetVertexShader(int keepUser);
int Graphics_D3D9_DeviceState_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
int Graphics_D3D9_DeviceState_SetVertexDeclarationByType(int bump, int skinning, int texCoords);
int Graphics_D3D9_DeviceState_SetFVF(DWORD fvf);
int Graphics_D3D9_DeviceState_SetIndexBuffer(IDirect3DIndexBuffer9* buffer);
int Graphics_D3D9_DeviceState_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, UINT stride);
int Graphics_D3D9_DeviceState_SetRenderTarget(IDirect3DSurface9* surface, int slot);
int Graphics_D3D9_DeviceState_SetViewport(const D3DVIEWPORT9* viewport);
int Graphics_D3D9_DeviceState_SetViewportRect(int x1, int y1, int x2, int y2);
int Graphics_D3D9_DeviceState_SetScissorRect(const RECT* rect);
// Matrices, material, lights.
// The transforms, each also into its vertex registers (projection 2-5, view 6-9, world 94-97).
int Graphics_D3D9_DeviceState_SetProjectionMatrix(const D3DMATRIX* matrix);
int Graphics_D3D9_DeviceState_SetViewMatrix(const D3DMATRIX* matrix);
int Graphics_D3D9_DeviceState_SetWorldMatrix(const D3DMATRIX* matrix);
int Graphics_D3D9_DeviceState_SetMaterial(const D3DMATERIAL9* material, const float* extra);
int Graphics_D3D9_DeviceState_SetLightEnable(int index, int on);
int Graphics_D3D9_DeviceState_SetLightParam(int index, const D3DLIGHT9* light);
int Graphics_D3D9_DeviceState_UpdateLightConstants();
// The seven-register light block of a light, in the view of the front-end's view matrix.
void Graphics_D3D9_BuildLightBlock(const D3DLIGHT9& light, float block[7][4]);
// Whole-state operations.
int Graphics_D3D9_DeviceState_SetDefault();
int Graphics_D3D9_DeviceState_ReapplyAll();
int Graphics_D3D9_RestoreDrawSettings();
// The device set-up forgets the bound shaders, declaration, vertex format and buffers (D3D9Bindings).
void Graphics_D3D9_DeviceState_ForgetBindings();

// The front-end's engine-level light and material as Direct3D 9 records.
D3DLIGHT9 Graphics_D3D9_ToD3DLight(const LightParams& params);

// ===========================================================================
// Shadow maps and their constants (RzD3D9Shadow.cpp)
// ===========================================================================

// The ShadowMap handle record on this renderer: the front-end's head, then
// the colour texture the depth pass renders into, its level 0 and the depth
// surface drawn with it.
struct D3D9ShadowMapRecord {
  ShadowMapHead head;
  IDirect3DTexture9* texture;
  IDirect3DSurface9* surface;
  IDirect3DSurface9* depthSurface;
};
static_assert(sizeof(D3D9ShadowMapRecord) <= kShadowMapRecordSize, "the objects fit the ShadowMap record");

// The record of a ShadowMap handle, or null.
D3D9ShadowMapRecord* Graphics_D3D9_ShadowMapRecord(int32_t handle);
// Makes the objects the record lacks: colour type 42 or 43 (float) with
// depth format 0 for 16 bits, else type 44 with depth format 2; 0, or -1
// (logged) when a format is missing or a creation fails.
int Graphics_D3D9_ShadowMap_CreateTexture(D3D9ShadowMapRecord* record, int handOver);
// Releases the depth surface, the surface and the texture, clearing each; 0.
int Graphics_D3D9_ReleaseShadowMap(D3D9ShadowMapRecord* record);

// Layer-0 registers a lit shader reads (RzD3D9Registers.hlsli names the same).
// Pixel: diffuse, specular and ambient term of light i (0-3) from 9 + 3i, so
// up to 20; the draw add colour at 22; the shadow-map terms after it, clear
// of both. Vertex: slot s's light view-projection matrix at 44 + 4s.
constexpr int kD3D9PsLightTerms = 9;
constexpr int kD3D9PsDrawAddColor = 22;
constexpr int kD3D9PsShadowMapTerms = 23;
constexpr int kD3D9VsShadowMapMatrices = 44;

// One shadow-map slot's terms: its two depth parameters and, per light 0-2,
// 1 when the light casts into this map.
struct D3D9ShadowSlotTerms {
  float adjustDepth;
  float gradation;
  float lightCasts[3];
};
// The pixel registers kD3D9PsShadowMapTerms .. + 3: three slots packed five
// floats each, then an unused zero.
struct D3D9PsShadowMapTerms {
  D3D9ShadowSlotTerms slots[3];
  float unused;
};
static_assert(sizeof(D3D9ShadowSlotTerms) == 20 && offsetof(D3D9ShadowSlotTerms, lightCasts) == 8,
              "slot terms are five packed floats");
static_assert(offsetof(D3D9PsShadowMapTerms, slots[1]) == 20 && offsetof(D3D9PsShadowMapTerms, slots[2]) == 40 &&
                  offsetof(D3D9PsShadowMapTerms, unused) == 60 && sizeof(D3D9PsShadowMapTerms) == 4 * 16,
              "shadow-map terms fill four registers");
constexpr int kD3D9PsShadowMapTermRegisters = (int)sizeof(D3D9PsShadowMapTerms) / 16;
static_assert(kD3D9PsLightTerms + 3 * 4 <= kD3D9PsDrawAddColor && kD3D9PsDrawAddColor < kD3D9PsShadowMapTerms &&
                  kD3D9PsShadowMapTerms + kD3D9PsShadowMapTermRegisters <= 32,
              "light terms, add colour and shadow-map terms do not overlap and fit a 2.0 pixel shader");
// The vertex registers kD3D9VsShadowMapMatrices .. + 11: each slot's matrix, transposed.
struct D3D9VsShadowMapMatrices {
  float slots[3][4][4];
};
static_assert(sizeof(D3D9VsShadowMapMatrices) == 3 * 4 * 16, "three matrices of four registers");

// The shadow-map terms of the front-end's three slots into the pixel registers
// (1 and 0 for an empty slot: nothing is in shadow).
void Graphics_D3D9_RefreshLightShaderState();
// The slots' light matrices into the vertex registers ((0, 0, 0, -1) rows for
// an empty slot: every point falls outside it).
void Graphics_D3D9_RefreshShadowMapState();

// ===========================================================================
// Shader-constant bank (RzD3D9State.cpp)
// ===========================================================================

extern ShaderConstantBank g_D3D9ConstantBank;
// A layer-0 float write of the engine's own constants (kind 0 vertex, 3 pixel).
void Graphics_D3D9_SetEngineConstantF(int kind, int first, const float* values, int count);
void Graphics_D3D9_SetEngineConstantB(int kind, int first, const BOOL* values, int count);

// ===========================================================================
// Draw-mode parameters, blend-mode table, stage programs (RzD3D9DrawMode.cpp)
// ===========================================================================

struct D3D9DrawModeParams {
  uint32_t lastSetupFlags;  // 0 after a scene begins
  int32_t dirty;
  int32_t changed;
  int32_t textureChanged;
  IDirect3DBaseTexture9* texture;
  IDirect3DBaseTexture9* blendTexture;
  float blendWidth, blendHeight, blendInvWidth, blendInvHeight;
  int32_t blendGraphMode;
  int32_t blendGraphParam[2];
  int32_t blendMode;
  int32_t blendValues[7];
  int32_t imageAlphaTest;     // the drawn image uses alpha testing
  int32_t imageAlphaChannel;  // the drawn image has an alpha channel
  int32_t alphaTestMode;      // -1: the draw mode's own
  int32_t alphaTestRef;
  int32_t useDiffuseRGB, useDiffuseAlpha, ignoreTextureColor, blendAlphaOption;
  // The last application refused the draw (caller-defined blend values outside their tables).
  int32_t refused;
};
extern D3D9DrawModeParams g_D3D9DrawMode;

// One row of the blend-mode table: factors and operations (-1: not set),
// the blend type, blend enable, separate alpha, alpha test while blending.
struct D3D9BlendModeRow {
  int32_t src, dest, op, srcAlpha, destAlpha, opAlpha;
  int32_t type;
  int32_t enable, separateAlpha, alphaTestOnBlend;
};
constexpr int kD3D9BlendModeRows = 38;
// The mode whose factors are the caller's own blend values.
constexpr int kD3D9BlendModeCallerDefined = 32;
extern const D3D9BlendModeRow D3D9BlendModeTable[kD3D9BlendModeRows];

// One texture stage of a program; 16-bit fields kD3D9Leave: leave as is.
struct D3D9StageRecord {
  IDirect3DBaseTexture9* texture;  // in a caller record with handles: the handle
  int32_t texCoordIndex;
  int32_t resultToTemp;
  uint16_t alphaArg1, alphaArg2, alphaOp, colorArg1, colorArg2, colorOp;
};

struct D3D9StageProgram {
  int32_t count;
  D3D9StageRecord stages[kD3D9Stages];
};

// The built-in programs, index ((((type x 4 + g) x 2 + A) x 2 + B) x 3 + M.
constexpr int kD3D9StagePrograms = 336;
const D3D9StageProgram& Graphics_D3D9_GetStageProgram(int index);
inline int D3D9StageProgramIndex(int type, int blendGraphKind, int useDiffuseRGB, int useDiffuseAlpha,
                                 int textureAlpha) {
  return (((type * 4 + blendGraphKind) * 2 + useDiffuseRGB) * 2 + useDiffuseAlpha) * 3 + textureAlpha;
}

// A mode record passed by model, filter and present code.
struct D3D9DrawModeRecord {
  int32_t alphaTestEnable, alphaRef, alphaFunc;
  int32_t blendEnable, separateAlphaEnable;
  uint32_t textureFactor;
  int32_t src, dest, op, srcAlpha, destAlpha, opAlpha;
  int32_t stageCount;
  D3D9StageRecord stages[kD3D9Stages];
};

// 0 when state was applied; -1 without a device, when nothing changed, or
// for caller-defined blend values outside their tables.
int Graphics_D3D9_DeviceState_ApplyDrawMode(const D3D9DrawModeRecord* record, int keepStageOps, int handles,
                                             int allowShader);
int Graphics_D3D9_DeviceState_SetupDrawMode(const D3D9DrawModeRecord* record, int keepStageOps, int handles,
                                            int allowShader);

// Draw-mode parameter setters (0, -1 without a device).
int Graphics_D3D9_DrawMode_SetTexture(IDirect3DBaseTexture9* texture);
int Graphics_D3D9_DrawMode_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height);
int Graphics_D3D9_DrawMode_SetBlendGraphParam(int mode, const int32_t* params);
int Graphics_D3D9_DrawMode_SetAlphaTest(int mode, int reference);
int Graphics_D3D9_DrawMode_SetBlendMode(int blendMode, const int32_t* blendValues, int alphaTest, int alphaChannel);
int Graphics_D3D9_DrawMode_SetIgnoreTextureColor(int value);
int Graphics_D3D9_DrawMode_SetUseDiffuseAlpha(int value);
int Graphics_D3D9_DrawMode_SetUseDiffuseRGB(int value);
int Graphics_D3D9_DrawMode_SetBlendAlphaOption(int value);
// The defaults of the default-state set-up.
void Graphics_D3D9_DrawMode_Reset();

// The texture of a graph handle's first tile, or of a shadow map handle; null
// for an invalid handle.
IDirect3DBaseTexture9* Graphics_D3D9_HandleTexture(int32_t handle);
// The texture of the front-end's white 8 x 8 graph (null without one).
IDirect3DBaseTexture9* Graphics_D3D9_WhiteTexture();
// The draw colour from the front-end's blend mode, parameter and draw-bright colour.
int Graphics_D3D9_UpdateDrawColor();

// The 2D set-up: pushes the front-end's draw state under a primitive's flag word.
void Graphics_D3D9_DeviceState_SetupDraw2D(uint32_t flags);
// The common prologue of a 2D primitive: scene, texture, set-up when needed;
// -1 when the draw mode refuses the draw.
int Graphics_D3D9_BeginPrimitive(uint32_t flags, IDirect3DBaseTexture9* texture);

// ===========================================================================
// Vertex batch (RzD3D9Batch.cpp)
// ===========================================================================

// The pre-transformed 2D vertices of the three batch buffers.
using D3D9Vertex2D = BatchVertex2D;
using D3D9Vertex2DTex = BatchVertex2DTex;
using D3D9Vertex2DBlend = BatchVertex2DBlend;

struct D3D9VertexBatch {
  int32_t kind;         // 0: pre-transformed 2D vertices
  int32_t count;
  int32_t textureKind;  // 0 no texture, 1 one, 2 with a blend texture
  int32_t primitiveType;
  D3DCOLOR drawColor;
  int32_t drawSuppress;  // the flush discards instead of drawing
  uint8_t* write;
  uint8_t* buffers[6];   // kind x 3 + texture kind
};
extern D3D9VertexBatch g_D3D9Batch;

// Bytes per vertex and capacity of a texture kind's buffer.
int D3D9BatchStride(int textureKind);
int D3D9BatchCapacity(int textureKind);
int Graphics_D3D9_FlushVertexBatch(int handOver);
// The append protocol: room for n vertices of primitive type t, drawing the
// batch out first when needed; the write pointer (advanced by n vertices).
uint8_t* Graphics_D3D9_ReserveVertices(int n, D3DPRIMITIVETYPE type);
// Sets the batch's texture kind (the batch is empty: every texture change flushes first).
void Graphics_D3D9_SetBatchTextureKind(int textureKind);
// Fills the fixed fields of the buffers and leaves one point pending.
void Graphics_D3D9_ResetVertexBatch();
// The declaration and base vertex shader of a vertex type on the programmable
// path, else its flexible vertex format.
int Graphics_D3D9_SetVertexTypeForDraw(int vertexType);
// Primitives of a primitive type for a vertex count.
int D3D9PrimitiveCount(D3DPRIMITIVETYPE type, int vertices);

}  // namespace ReRaz
