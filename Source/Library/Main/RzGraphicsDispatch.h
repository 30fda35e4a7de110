// Dispatch of the graphics front-end's hardware operations to the renderer
// chosen at graphics start.
//
// Every renderer fills one GraphicsBackEndOps table: one member per
// Graphics_Hardware_ operation, with the operation's own arguments, and the
// renderer adapts them to its entry points. The front-end never calls a
// renderer directly: each Graphics_Hardware_ function reads the back-end
// selector and calls the member of the active table (0 without one, or when
// the member is null). The software renderer (MEMIMG images and kernels) has a
// table of its own, SoftwareRendererOps, used whenever no hardware renderer is
// in use.
//
// The tables come from the renderers' providers (GetD3D11BackEndOps,
// GetD3D9BackEndOps, GetSoftwareRendererOps; null means "no such renderer");
// tests install their own tables in their place.
#pragma once

#include <cstdint>

#include "RzBaseImage.h"
#include "RzMath.h"
#include "RzPixelConvert.h"

namespace ReRaz {

struct GraphRecord;
struct GraphImageInfo;
// A software-renderer memory image; opaque to the front-end.
struct MemImg;

enum : int32_t {
  kGraphicsBackEndSoftware = 0,
  kGraphicsBackEndD3D9 = 1,
  kGraphicsBackEndD3D11 = 2,
};

// The vertex of the 2D drawing API.
struct Vertex2D {
  float x, y, z, rhw;
  uint8_t b, g, r, a;
  float u, v;
};
static_assert(sizeof(Vertex2D) == 28, "Vertex2D layout");

// The quad-list record of DrawGraphQuadList: count x 4 vertices of (x, y, u, v).
struct GraphQuadList {
  int32_t count;
  const float* vertices;
  int32_t graph;
  int32_t transparent;
};

// Light parameters in the Direct3D 9 light layout.
struct LightParams {
  int32_t type;  // 1 point, 2 spot, 3 directional
  float diffuse[4];
  float specular[4];
  float ambient[4];
  float position[3];
  float direction[3];
  float range;
  float falloff;
  float attenuation0, attenuation1, attenuation2;
  float theta;  // inner cone angle
  float phi;    // outer cone angle
};
static_assert(sizeof(LightParams) == 104, "LightParams layout");

// Written by the renderer at its start; the front-end reads it.
struct GraphicsDeviceCaps {
  int32_t maxTextureWidth;
  int32_t maxTextureHeight;
  int32_t maxTextureSize;
  int32_t renderTargetCount;  // at most 8
  int32_t maxPrimitivesPerDraw;
  int32_t maxVertexIndex;
  int32_t nonPow2Conditional;
  int32_t pow2Only;
  int32_t squareOnly;
  int32_t separateAlphaBlend;
  int32_t blendOperations;
  int32_t noHalfPixelOffset;
  int32_t vertexColorBgra;
  char16_t apiName[32];      // "DirectX 11"
  char16_t deviceName[128];  // the adapter's description
};

// The plain operations: (result, name, parameters, arguments). Each becomes a
// member of GraphicsBackEndOps and a Graphics_Hardware_<name> function that
// forwards its arguments unchanged.
#define RZ_GRAPHICS_HARDWARE_OPS(X)                                                                  \
  X(int, CheckCompressedTransfer,                                                                    \
    (GraphImageInfo * image, int colorKind, int* expandColor, int alphaKind, int* expandAlpha),      \
    (image, colorKind, expandColor, alphaKind, expandAlpha))                                         \
  X(int, RefreshFogEnable, (), ())                                                                   \
  X(int, BltBmpOrBaseImageToGraph3,                                                                  \
    (const PixelRect* sourceRect, int destX, int destY, int32_t graph, const BaseImage* image,       \
     const BaseImage* alphaImage, int blendImage, int transparent, int positionMode, int noWait),    \
    (sourceRect, destX, destY, graph, image, alphaImage, blendImage, transparent, positionMode,      \
     noWait))                                                                                        \
  X(int, IsDeviceValid, (), ())                                                                      \
  X(int, ClearDrawScreen, (const PixelRect* rect), (rect))                                           \
  X(int, CreateGraphTexture, (GraphImageInfo * image, int noWait), (image, noWait))                  \
  X(int, DeviceState_SetViewMatrix, (const Mat44F* matrix), (matrix))                                \
  X(int, DeviceState_SetWorldMatrix, (const Mat44F* matrix), (matrix))                               \
  X(int, DrawCircle, (int x, int y, int radius, uint32_t color, int fill, int option1, int option2), \
    (x, y, radius, color, fill, option1, option2))                                                   \
  X(int, DrawCircleThick, (int x, int y, int radius, uint32_t color, int thickness),                 \
    (x, y, radius, color, thickness))                                                                \
  X(int, DrawGraphStretched,                                                                         \
    (int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f, GraphRecord* graph,  \
     GraphRecord* blendGraph, int transparent, int integerFlag),                                     \
    (x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blendGraph, transparent, integerFlag))               \
  X(int, DrawFilledRectangle, (int x1, int y1, int x2, int y2, uint32_t color),                      \
    (x1, y1, x2, y2, color))                                                                         \
  X(int, DrawGraphAtPoint,                                                                           \
    (int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blendGraph, int transparent, \
     int integerFlag),                                                                               \
    (x, y, xf, yf, graph, blendGraph, transparent, integerFlag))                                     \
  X(int, DrawRectangleOutline, (int x1, int y1, int x2, int y2, uint32_t color),                     \
    (x1, y1, x2, y2, color))                                                                         \
  X(int, DrawLine, (int x1, int y1, int x2, int y2, uint32_t color), (x1, y1, x2, y2, color))        \
  X(int, DrawGraphToQuadFloat,                                                                       \
    (const float* corners, GraphRecord* graph, GraphRecord* blendGraph, int transparent,             \
     int extraFlag),                                                                                 \
    (corners, graph, blendGraph, transparent, extraFlag))                                            \
  X(int, DrawGraphToQuad,                                                                            \
    (const int32_t* corners, GraphRecord* graph, GraphRecord* blendGraph, int transparent,           \
     int extraFlag),                                                                                 \
    (corners, graph, blendGraph, transparent, extraFlag))                                            \
  X(int, DrawVertexArray2D,                                                                          \
    (const Vertex2D* vertices, int count, int primitiveType, GraphRecord* graph, int transparent),   \
    (vertices, count, primitiveType, graph, transparent))                                            \
  X(int, DrawThickLine, (const float* corners, uint32_t color, int flag), (corners, color, flag))    \
  X(int, DrawGraphRotated,                                                                           \
    (int x, int y, float xf, float yf, double scale, double angle, GraphRecord* graph,               \
     GraphRecord* blendGraph, int transparent, int reverseX, int reverseY, int integerFlag),         \
    (x, y, xf, yf, scale, angle, graph, blendGraph, transparent, reverseX, reverseY, integerFlag))   \
  X(int, DrawGraphQuadList,                                                                          \
    (const GraphQuadList* list, GraphRecord* graph, GraphRecord* blendGraph),                        \
    (list, graph, blendGraph))                                                                       \
  X(int, FillGraph, (GraphRecord * graph, int r, int g, int b, int a, int noWait),                   \
    (graph, r, g, b, a, noWait))                                                                     \
  X(int, CopyGraphRect,                                                                              \
    (GraphRecord * dest, GraphRecord* source, int32_t sourceHandle, int surface, int level,          \
     int sourceWidth, int sourceHeight, int left, int top, int right, int bottom, int destX,         \
     int destY),                                                                                     \
    (dest, source, sourceHandle, surface, level, sourceWidth, sourceHeight, left, top, right,        \
     bottom, destX, destY))                                                                          \
  X(uint32_t, GetPixel, (int x, int y), (x, y))                                                      \
  X(int, IndexBuffer_SetData, (void* record, int start, const void* data, int count),                \
    (record, start, data, count))                                                                    \
  X(int, VertexBuffer_SetData, (void* record, int start, const void* data, int count),               \
    (record, start, data, count))                                                                    \
  X(int, ReleaseBufferHandle, (void* record), (record))                                              \
  X(int, ReleaseSysMemCaches, (), ())                                                                \
  X(int, SetDefaultDrawState, (), ())                                                                \
  X(int, Light_SetEnable, (int index, int flag), (index, flag))                                      \
  X(int, Light_SetParam, (int index, const LightParams* params), (index, params))                    \
  X(int, DeviceState_SetLighting, (int flag), (flag))                                                \
  X(int, LockDrawScreen,                                                                             \
    (const PixelRect* rect, BaseImage* image, int32_t target, GraphRecord* graph, int surface,       \
     int level, int option1, int option2),                                                           \
    (rect, image, target, graph, surface, level, option1, option2))                                  \
  X(int, UnlockDrawScreen, (), ())                                                                   \
  X(int, SyncDrawTargets, (), ())                                                                    \
  X(int, ReleaseGraphTextures, (GraphImageInfo * image), (image))                                    \
  X(int, BeforeFlip, (int flag), (flag))                                                             \
  X(int, Present, (), ())                                                                            \
  X(int, SetFullscreenState, (int flag), (flag))                                                     \
  X(int, SetBlendGraph, (GraphRecord * graph, int mode, const int32_t* values), (graph, mode, values)) \
  X(int, SetDrawAddColor, (int r, int g, int b), (r, g, b))                                          \
  X(int, UpdateDrawColorForBlend, (int mode, int param), (mode, param))                              \
  X(int, UpdateDrawColorPacked, (uint32_t rgb), (rgb))                                               \
  X(int, UpdateDrawColor, (int r, int g, int b), (r, g, b))                                          \
  X(int, SetDrawArea, (int left, int top, int right, int bottom), (left, top, right, bottom))        \
  X(int, SetDrawFilterMode, (int mode), (mode))                                                      \
  X(int, SetDrawTarget,                                                                              \
    (int32_t target, int previousSurface, int previousLevel, GraphRecord* newGraph,                  \
     GraphRecord* previousGraph, void* newShadowMap, void* previousShadowMap),                       \
    (target, previousSurface, previousLevel, newGraph, previousGraph, newShadowMap,                  \
     previousShadowMap))                                                                             \
  X(int, CheckDepthBufferGraph, (int32_t handle, GraphRecord* graph), (handle, graph))               \
  X(int, SetFogColor, (uint32_t color), (color))                                                     \
  X(int, SetFogEnable, (int flag), (flag))                                                           \
  X(int, SetFogMode, (int mode), (mode))                                                             \
  X(int, SetFogStartEnd, (float start, float end), (start, end))                                     \
  X(int, SetMaxAnisotropy, (int value), (value))                                                     \
  X(int, SetRenderTargetSlot, (int slot, int32_t handle, int surface, int level),                    \
    (slot, handle, surface, level))                                                                  \
  X(int, SetTextureAddressMode, (int u, int v, int stage), (u, v, stage))                            \
  X(int, SetTextureTransformMatrix, (int stage, const Mat44F* matrix, int index),                    \
    (stage, matrix, index))                                                                          \
  X(int, SetProjectionMatrix, (const Mat44F* matrix), (matrix))                                      \
  X(int, SetViewMatrix, (const Mat44F* matrix), (matrix))                                            \
  X(int, SetWorldMatrix, (const Mat44F* matrix), (matrix))                                           \
  X(int, ApplyDepthBuffer, (), ())                                                                   \
  X(int, ShaderConstantBuffer_Release, (void* record), (record))                                     \
  X(int, Shader_Create,                                                                              \
    (int32_t handle, int kind, const void* code, int size, int freeCode, int onLoadingThread),       \
    (handle, kind, code, size, freeCode, onLoadingThread))                                           \
  X(int, GetShaderVersionLevel, (), ())                                                              \
  X(int, Shader_Release, (void* record), (record))                                                   \
  X(void, RefreshLightShaderState, (), ())                                                           \
  X(int, MovieCopyYUVSurface, (void* movie, GraphRecord* graph), (movie, graph))                     \
  X(int, ReapplyRenderState, (), ())                                                                 \
  X(void, ReleaseDeviceObjects, (), ())                                                              \
  X(void, CheckDeviceLost, (), ())                                                                   \
  X(int, Mask_BeginRect, (const PixelRect* rect), (rect))                                            \
  X(int, Mask_ApplyToRect, (const PixelRect* rect), (rect))                                          \
  X(int, Mask_ReleaseAll, (), ())                                                                    \
  X(int, Mask_ReleaseForResize, (), ())                                                              \
  X(int, Mask_CreateBuffers, (int width, int height), (width, height))                               \
  X(int, Mask_UploadMaskData, (const PixelRect* rect), (rect))                                       \
  X(int, Mask_SelectDrawTarget, (int flag), (flag))

#define RZ_GRAPHICS_OP_MEMBER(R, Name, Params, Args) R(*Name) Params;

struct GraphicsBackEndOps {
  const char* name;
  // Bytes of the renderer's texture record of one tile (GraphTextureRecord);
  // the front-end allocates them with the image information.
  int32_t textureRecordSize;

  // Start: 0 or more when the device exists (it then sets the hardware-in-use
  // flag and the device caps), -1 when the renderer cannot start.
  int (*Initialize)();
  int (*AfterDeviceSetup)();
  int (*Reinitialize)(int changeSize, int width, int height, int colorBits, int refreshRate);
  int (*Terminate)();
  // vertexType -1 keeps the current one.
  int (*FlushVertexBatch)(int vertexType, int handOver);
  int (*AfterSetDrawTarget)(int32_t target);
  // Direct3D 9 only.
  int (*SetDialogBoxMode)(int flag);
  int (*DeviceSetDialogBoxMode)(int flag);
  int (*ReleaseIdleMemTextures)();
  int (*ReleaseIdleMemSurfaces)();
  // The vertical-blank waiter (a DirectDraw object of the Direct3D 9
  // renderer), used whatever the back end: taken from the Direct3D 9 table.
  int (*VBlankSetup)();
  void (*VBlankRelease)();
  void* (*VBlankGetObject)();
  void (*VBlankMeasureRefreshPeriod)();
  void (*VBlankWait)();

  RZ_GRAPHICS_HARDWARE_OPS(RZ_GRAPHICS_OP_MEMBER)
};

// What the front-end learns of a memory image.
struct MemImgInfo {
  int32_t width;
  int32_t height;
  int32_t pitch;
  int32_t pixelType;  // 0 16-bit, 1 32-bit, 2 one channel
  uint8_t* pixels;
  const uint32_t* palette;  // 256 entries, null without a palette
};

// The software renderer's side: memory images and its copies of the draw state.
struct SoftwareRendererOps {
  const char* name;
  void (*SetBlendMode)(int mode, int param);
  void (*SetDrawBright)(uint32_t rgb);  // 0x00RRGGBB
  void (*SetDrawArea)(const PixelRect* area);
  void (*SetDefaultColorType)(int is32Bit);
  void (*InitializeBlendTables)();
  void (*MakeBlendGraphRampTable)(int position, int width);
  void (*SetDrawImage)(MemImg* image);
  void (*SetBlendImage)(MemImg* image);
  // Null when the image cannot be made. pitch -1: the natural pitch.
  MemImg* (*CreateImage)(int width, int height, int pitch, uint32_t transparentColor, int pixelType,
                         int paletteFlag, int alphaFlag);
  MemImg* (*CreateImageDefaultType)(int width, int height, int is32Bit);
  // A view of a rectangle of another image, sharing its pixels.
  MemImg* (*MakeDerivedImage)(MemImg* source, int x, int y, int width, int height);
  void (*TerminateImage)(MemImg* image);
  int (*GetImageInfo)(const MemImg* image, MemImgInfo* info);
  void (*SetTransparentIndex)(MemImg* image, int index);
  const ColorData* (*GetColorData)(int is32Bit, int alphaFlag, int paletteFlag);
  int (*BltBaseImage)(const BaseImage* image, const BaseImage* alphaImage, MemImg* dest, int sourceX,
                      int sourceY, int width, int height, int destX, int destY, int transparent);
  int (*BltImage)(MemImg* dest, MemImg* source, const PixelRect* sourceRect, int x, int y);
  // In the current blend mode.
  int (*DrawFillBox)(MemImg* dest, const PixelRect* rect, uint32_t color);
  // Plain fill; a null rectangle means the whole image.
  int (*FillBox)(MemImg* image, const PixelRect* rect, uint32_t value);
};

// ---- The renderers' providers (each back end defines its own; null: none) ----
const GraphicsBackEndOps* GetD3D11BackEndOps();
const GraphicsBackEndOps* GetD3D9BackEndOps();
const SoftwareRendererOps* GetSoftwareRendererOps();

// Tests: a table used instead of the provider's (null returns to the provider).
void SetGraphicsBackEndOverride(int backEnd, const GraphicsBackEndOps* ops);
void SetSoftwareRendererOverride(const SoftwareRendererOps* ops);

// ---- Selector and flags ----
int32_t GetGraphicsBackEnd();
// The table of a back end (1 or 2), or null when it has none.
const GraphicsBackEndOps* GetGraphicsBackEndOps(int backEnd);
// The software renderer's table, or null.
const SoftwareRendererOps* SoftwareRenderer();
int IsHardwareInUse();
// Set by the renderers' starts.
void SetHardwareInUse(int flag);
GraphicsDeviceCaps& GraphicsCaps();

// ---- Dispatch ----
#define RZ_GRAPHICS_OP_DECLARE(R, Name, Params, Args) R Graphics_Hardware_##Name Params;
RZ_GRAPHICS_HARDWARE_OPS(RZ_GRAPHICS_OP_DECLARE)
#undef RZ_GRAPHICS_OP_DECLARE

// Chooses the back end (Direct3D 11, then 9, then software); 0 always.
int Graphics_Hardware_Initialize();
// -1 when the renderer's step after device creation fails, else 0.
int Graphics_Hardware_AfterDeviceSetup();
// Waits for queued loads first; 0 or -1.
int Graphics_Hardware_Reinitialize(int changeSize, int width, int height, int colorBits,
                                   int refreshRate);
// Ends the renderer and frees the display table.
int Graphics_Hardware_Terminate();
int Graphics_Hardware_FlushVertexBatch(int handOver);
// Arms the front-screen refresh timer for -4 without hardware; 0.
int Graphics_Hardware_AfterSetDrawTarget(int32_t target);
void* Graphics_Hardware_GetDirectDrawObject();
int Graphics_Hardware_SetDialogBoxMode(int flag);
int Graphics_Hardware_SetUseDialogBoxMode(int flag);
int Graphics_Hardware_GetUseDialogBoxMode();
int Graphics_Hardware_ReleaseIdleMemCaches();
// 1 when the display objects exist (see the renderers), 0 before the window.
int Graphics_Hardware_IsDisplayReady();
// The vertical-blank waiter of the Direct3D 9 renderer (nothing without it).
void Graphics_Hardware_WaitVSync();

// The front-screen refresh timer's tick (the platform timer calls it).
void FlipTimerProc();

}  // namespace ReRaz
