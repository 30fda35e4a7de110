// The Direct3D 11 renderer's resources: built-in and user shaders and input
// layouts (RzD3D11Shader.cpp), graph textures, image transfer and buffer
// handles (RzD3D11Texture.cpp), draw targets, clearing and read-back with the
// small draw-state entry points (RzD3D11Target.cpp), and shadow maps
// (RzD3D11Shadow.cpp).
#pragma once

#include <cstddef>

#include "Image/RzBaseImage.h"
#include "Graphics/RzGraph.h"
#include "Core/RzHandle.h"
#include "Graphics/RzShaderCode.h"
#include "Graphics/RzShaderHandle.h"
#include "D3D11/Windows/RzD3D11Device.h"
#include "D3D11/Windows/RzD3D11Draw.h"

namespace ReRaz {

constexpr int kBaseShaderSlots = 315;
constexpr int kBlendMixShaderSlots = 512;
constexpr int kNormal3DShaderSlots = 2822;
constexpr int kModelShaderSlots = 2476;
// Base-set slot groups: the first slot of each.
enum BaseShaderSlot : int {
  kBaseSlotFormatVS = 0,
  kBaseSlotNoTexturePS = 8,
  kBaseSlotTexturePS = 22,
  kBaseSlotMaskPS = 246,
  kBaseSlotMaskReversePS = 247,
  kBaseSlotMaskChannelPS = 248,
  kBaseSlotMaskChannelReversePS = 252,
  kBaseSlotTransferVS = 256,
  kBaseSlotTransferVS8 = 257,
  kBaseSlotTransferPS = 258,
  kBaseSlotPlainTexturePS = 259,
};
// The texture-alone shaders without the add: none dropped, then those that
// blacken the pixels the alpha test fails; [kind][ignore colour][ignore alpha] each.
constexpr int kPlainTextureShaders = 56;

// The groups of the lazily made sets: first slot, slot count, stage.
struct D3D11ShaderGroup {
  int first;
  int count;
  int vertex;  // 1 vertex shaders, 0 pixel shaders
};
// Lit 3D set: per-pixel VS (shadow x 4 + fog), per-pixel PS, single VS,
// per-vertex VS, single PS, unlit PS, per-vertex PS.
enum Normal3DGroup { kN3DPixelLitVS, kN3DPixelLitPS, kN3DSingleVS, kN3DVertexLitVS, kN3DSinglePS, kN3DUnlitPS,
                     kN3DVertexLitPS, kNormal3DGroupCount };
inline constexpr D3D11ShaderGroup kNormal3DGroups[kNormal3DGroupCount] = {
    {0, 8, 1}, {8, 2352, 0}, {2360, 6, 1}, {2366, 160, 1}, {2526, 2, 0}, {2528, 14, 0}, {2542, 280, 0}};
// Model set: groups 1..16 of the model renderer at index group - 1.
constexpr int kModelGroupCount = 16;
inline constexpr D3D11ShaderGroup kModelGroups[kModelGroupCount] = {
    {0, 2, 0},      {2, 48, 1},    {50, 192, 0},  {242, 72, 0},    {314, 240, 0},   {554, 18, 0},
    {572, 6, 1},    {578, 24, 1},  {602, 6, 1},   {608, 24, 1},    {632, 960, 1},   {1592, 24, 0},
    {1616, 20, 0},  {1636, 320, 0}, {1956, 120, 0}, {2076, 400, 0}};
static_assert(kNormal3DGroups[kNormal3DGroupCount - 1].first + kNormal3DGroups[kNormal3DGroupCount - 1].count ==
                  kNormal3DShaderSlots, "lit 3D groups fill the set");
static_assert(kModelGroups[kModelGroupCount - 1].first + kModelGroups[kModelGroupCount - 1].count ==
                  kModelShaderSlots, "model groups fill the set");

// One slot's object of a lazily made set; the group says which member is live.
union D3D11SetShader {
  ID3D11VertexShader* vertex;
  ID3D11PixelShader* pixel;
};

struct D3D11ShaderObjects {
  ID3D11VertexShader* formatVS[kVertexFormatCount];
  ID3D11PixelShader* noTexturePS[14];
  ID3D11PixelShader* texturePS[224];
  ID3D11PixelShader* maskPS;
  ID3D11PixelShader* maskReversePS;
  ID3D11PixelShader* maskChannelPS[4];
  ID3D11PixelShader* maskChannelReversePS[4];
  ID3D11VertexShader* transferVS;
  ID3D11VertexShader* transferVS8;
  ID3D11PixelShader* transferPS;
  ID3D11PixelShader* plainTexturePS[kPlainTextureShaders];
  ID3D11InputLayout* formatLayout[kVertexFormatCount];
  ID3D11InputLayout* transferLayout;
  ID3D11InputLayout* transferLayout8;
  ID3D11InputLayout* modelLayout[6];  // bump + skinning x 2
  D3D11SetShader normal3D[kNormal3DShaderSlots];
  D3D11SetShader model[kModelShaderSlots];
};
extern D3D11ShaderObjects g_D3D11Shaders;

// The light-combination index tables built with the base set.
extern LightVariantTables g_D3D11LightCombinations;

int Graphics_D3D11_ShaderCode_Base_Setup();
int Graphics_D3D11_ShaderCode_Base_Terminate();
int Graphics_D3D11_ShaderCode_Normal3D_Setup();
int Graphics_D3D11_ShaderCode_Model_Setup();
const ShaderCodeEntry* Graphics_D3D11_GetBaseShaderCode(int slot);
// A slot of the lit 3D or model set by group and entry (model groups count
// from 1), null when the set is not unpacked or the entry is out of range.
const ShaderCodeEntry* Graphics_D3D11_GetNormal3DShaderCode(int group, int entry);
const ShaderCodeEntry* Graphics_D3D11_GetModelShaderCode(int group, int entry);
// The object of a model-set entry, created from its code on first use; null
// when the set cannot be unpacked or the creation fails (nothing logged).
ID3D11VertexShader* Graphics_D3D11_GetModelVertexShader(int group, int entry);
ID3D11PixelShader* Graphics_D3D11_GetModelPixelShader(int group, int entry);
const ShaderCodeEntry* Graphics_D3D11_GetBlendMixShaderCode(int slot);
// The filter archive opened from memory, or null.
struct ArchiveRecord;
ArchiveRecord* Graphics_D3D11_GetFilterShaderArchive();
int Graphics_D3D11_SetupShaders();
int Graphics_D3D11_PixelShader_CreateArray(const ShaderCodeEntry* entries,
                                           ID3D11PixelShader** objects, int count);
int Graphics_D3D11_VertexShader_CreateArray(const ShaderCodeEntry* entries,
                                            ID3D11VertexShader** objects, int count);
int Graphics_D3D11_SetupInputLayouts();
void Graphics_D3D11_ReleaseInputLayouts();
int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinning);
void Graphics_D3D11_ReleaseModelInputLayouts();
int Graphics_D3D11_Shader_Normal3DDraw_Setup();
int Graphics_D3D11_Shader_Create(int32_t shaderHandle, int kind, const void* code, int size,
                                 int freeCode, int fromLoadingThread);
int Graphics_D3D11_Shader_Release(void* handleRecord);
int Graphics_D3D11_GetShaderVersionLevel();

// The Shader handle record as the renderer reads it (type 12, 184 bytes).
struct ShaderHandleRecord {
  HandleRecordHeader header;
  int32_t kind;  // 0 vertex, 1 pixel, 2 geometry
  int32_t codeSize;
  void* code;    // the kept copy (engine allocator)
  void* d3d11Object;
  uint8_t reserved[184 - 128 - 24];
};
static_assert(sizeof(ShaderHandleRecord) == 184, "ShaderHandleRecord layout");

struct GraphTextureRecord {
  ID3D11Texture2D* msTexture;
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  ID3D11RenderTargetView** targets;  // faces x mips
  int32_t targetCount;
  ID3D11Texture2D* depthTexture;
  ID3D11DepthStencilView** depthViews;  // one per mip
  int32_t depthViewCount;
  ID3D11ShaderResourceView* depthShaderView;
  DXGI_FORMAT format;
  UINT sampleCount;
  UINT sampleQuality;
  int32_t external;  // the texture is the image's external one
};

int Graphics_D3D11_CreateGraphTexture(GraphImageInfo* image, int fromLoadingThread);
int Graphics_D3D11_ReleaseGraphTextures(GraphImageInfo* image);
int Graphics_D3D11_ReleaseShaderResourceView(ID3D11ShaderResourceView* view);
int Graphics_D3D11_BltBmpOrBaseImageToGraph3(const PixelRect* sourceRect, int destX, int destY,
                                             int32_t graph, const BaseImage* image,
                                             const BaseImage* alphaImage, int alphaFromRed,
                                             int option, int wholeImage, int fromLoadingThread);
int Graphics_D3D11_CheckCompressedTransfer(GraphImageInfo* image, int imageFormatCode,
                                           int* needConvertImage, int alphaFormatCode,
                                           int* needConvertAlpha);
int Graphics_D3D11_Texture_SetupCommonBuffer(size_t bytes);
void Graphics_D3D11_Texture_FreeCommonBuffer();
int Graphics_D3D11_FillGraph(GraphRecord* graph, int r, int g, int b, int a);
int Graphics_D3D11_CopyGraphRect(GraphRecord* dest, GraphRecord* source, int32_t sourceHandle,
                                 int surface, int level, int sourceWidth, int sourceHeight, int left,
                                 int top, int right, int bottom, int destX, int destY);
uint32_t Graphics_D3D11_GetPixel(int x, int y);

// The device buffer of a VertexBuffer or IndexBuffer handle (168 bytes) and
// of a ShaderConstantBuffer handle (152 bytes), as the renderer reads them.
struct BufferHandleRecord {
  HandleRecordHeader header;
  int32_t elementSize;  // vertex stride or index size
  int32_t elementCount;
  void* keptData;       // the CPU copy written back after a re-creation
  ID3D11Buffer* d3d11Buffer;
  uint8_t reserved[168 - 128 - 24];
};
static_assert(sizeof(BufferHandleRecord) == 168, "BufferHandleRecord layout");
struct ConstantBufferHandleRecord {
  HandleRecordHeader header;
  RendererConstantBuffer* buffer;
  uint8_t reserved[152 - 128 - 8];
};
static_assert(sizeof(ConstantBufferHandleRecord) == 152, "ConstantBufferHandleRecord layout");

int Graphics_D3D11_VertexIndexBuffer_SetData(void* handleRecord, int start, const void* data,
                                             int count);
int Graphics_D3D11_ReleaseBufferHandle(void* handleRecord);
int Graphics_D3D11_ShaderConstantBuffer_Release(void* handleRecord);

struct ShadowMapRecord;

int Graphics_D3D11_SetDrawTarget(int32_t target, int previousSurface, int previousLevel,
                                 GraphRecord* newGraph, GraphRecord* previousGraph,
                                 void* newShadowMap, void* previousShadowMap);
int Graphics_D3D11_SetDrawTargetCore(GraphRecord* newGraph, int surface, int level,
                                     GraphRecord* oldGraph, int oldSurface,
                                     ShadowMapRecord* shadowMap, ID3D11RenderTargetView* rawView,
                                     ID3D11DepthStencilView* depthView);
int Graphics_D3D11_SetRenderTargetSlot(int slot, int32_t graphHandle, int surface, int mip);
int Graphics_D3D11_SyncDrawTargets();
int Graphics_D3D11_RefreshAlphaTargetFlag();
int Graphics_D3D11_ApplyDepthBuffer();
int Graphics_D3D11_ApplyDepthBufferCore(ID3D11DepthStencilView* depthView);
int Graphics_D3D11_ClearDrawScreen(const PixelRect* rect);
int Graphics_D3D11_LockDrawScreen(const PixelRect* rect, BaseImage* image, int32_t target,
                                  GraphRecord* graph, int arraySlice, int mip, int option1,
                                  int option2);
int Graphics_D3D11_SetupReadBackTexture(ID3D11Texture2D* texture, int arraySlice, int mip,
                                        const PixelRect* rect, BaseImage* image,
                                        ID3D11Texture2D** stagingOut);
int Graphics_D3D11_UnlockDrawScreen();
int Graphics_D3D11_SetDrawArea(int left, int top, int right, int bottom);
int Graphics_D3D11_SetDrawFilterMode(int mode);
int Graphics_D3D11_SetBlendGraph(GraphRecord* graph, int mode, const int32_t* params);
int Graphics_D3D11_SetDrawAddColor(int r, int g, int b);
int Graphics_D3D11_UpdateDrawColor();
int Graphics_D3D11_ReapplyRenderState();
int Graphics_D3D11_UpdateProjectionConstants();
int Graphics_D3D11_SetFogColor(uint32_t color);
int Graphics_D3D11_SetFogEnable(int on);
int Graphics_D3D11_SetFogMode(int mode);
int Graphics_D3D11_SetFogStartEnd(float start, float end);
int Graphics_D3D11_RefreshFogEnable();
int Graphics_D3D11_SetTextureAddressModeUV(int modeU, int modeV, int stage);
int Graphics_D3D11_SetTextureTransformMatrix(int stage, const Mat44F* matrix);
int Graphics_D3D11_SetProjectionMatrix(const Mat44F* matrix);
int Graphics_D3D11_SetViewMatrix(const Mat44F* matrix);
int Graphics_D3D11_SetWorldMatrix(const Mat44F* matrix);
int Graphics_D3D11_Light_SetEnable(int slot, int on);
int Graphics_D3D11_Light_SetParam(int slot, const LightParams* params);

// The ShadowMap handle record as the renderer reads it (type 18, 1232 bytes).
struct ShadowMapRecord {
  HandleRecordHeader header;
  int32_t floatFormat;
  int32_t bitDepth;
  int32_t colorFormatIndex;  // written by the renderer
  int32_t depthFormatIndex;  // written by the renderer
  int32_t width, height;
  float lightViewProjection[16];  // row-major
  float shaderParams[2];
  ID3D11Texture2D* colorTexture;
  ID3D11ShaderResourceView* colorView;
  ID3D11RenderTargetView* colorTarget;
  ID3D11Texture2D* depthTexture;
  ID3D11DepthStencilView* depthView;
  uint8_t reserved[1232 - 128 - 96 - 40];
};
static_assert(sizeof(ShadowMapRecord) == 1232, "ShadowMapRecord layout");
static_assert(offsetof(ShadowMapRecord, lightViewProjection) == offsetof(ShadowMapHead, lightViewProjection) &&
                  offsetof(ShadowMapRecord, shaderParams) == offsetof(ShadowMapHead, shaderParams),
              "ShadowMapRecord starts with the front-end's head");

ShadowMapRecord* Graphics_D3D11_GetShadowMapRecord(int32_t handle, int noWait);
int Graphics_D3D11_CreateShadowMapTexture(ShadowMapRecord* record, int fromLoadingThread);
int Graphics_D3D11_ReleaseShadowMap(ShadowMapRecord* record);
void Graphics_D3D11_RefreshLightShaderState();
void Graphics_D3D11_RefreshShadowMapState();
int Graphics_D3D11_ClearShadowMapSlot();

}  // namespace ReRaz
