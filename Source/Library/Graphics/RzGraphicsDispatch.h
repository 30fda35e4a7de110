// Dispatch of the graphics front-end's renderer operations to the renderer
// chosen at graphics start.
//
// Every renderer fills one GraphicsBackEndOps table: one member per
// Graphics_Hardware_ operation, with the operation's own arguments, and the
// renderer adapts them to its entry points. The front-end never calls a
// renderer directly: each Graphics_Hardware_ function calls the member of the
// active table, and a draw calls the member of the table that made its image
// (DrawOps). The software renderer's table (GetSoftwareBackEndOps) adapts the
// operations to its memory-image layer, SoftwareRendererOps (MEMIMG images
// and kernels), which stays its own.
//
// The tables come from the renderers' providers (GetD3D11BackEndOps,
// GetD3D9BackEndOps, GetSoftwareBackEndOps, GetSoftwareRendererOps; null
// means "no such renderer"); tests install their own tables in their place.
// Each table is checked when it is installed (graphics start, or its first
// use): a required member left null fails graphics start with its name in the
// log, and an optional one answers what its row says (RzBackEndTable.h).
#pragma once

#include <cstdint>

#include "Graphics/RzBackEndTable.h"
#include "Graphics/RzGraphics.h"
#include "Core/RzBase.h"
#include "Image/RzBaseImage.h"
#include "Core/RzMath.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

struct GraphRecord;
struct FontHandle;
struct GraphImageInfo;
struct GraphFilterInfo;
struct GraphFilterParams;
enum class YuvRange : int32_t;
// A software-renderer memory image; opaque to the front-end.
struct MemImg;
struct MemImgInfo;
struct MemImgVertex;
struct MemImgLineRecord;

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
  char16_t adapterDriver[256];  // the adapter's driver name (Direct3D 9)
  // 1 while the hardware renderer's built-in pixel shaders are usable: the
  // filters and the movie players take their shader paths only then.
  int32_t hardwareShadersAvailable;
};

// The plain operations, in rows of RzBackEndTable.h. Each becomes a member of
// GraphicsBackEndOps and a Graphics_Hardware_<name> function that forwards its
// arguments unchanged. The optional ones are those the Direct3D 11 renderer
// does not have; without them the dispatch answers 0. The Device ones are
// those the software renderer does not have; there they answer 0.
#define RZ_GRAPHICS_HARDWARE_OPS(X)                                                                                \
  X(Device, , int, CheckCompressedTransfer,                                                                        \
    (GraphImageInfo * image, int colorKind, int* expandColor, int alphaKind, int* expandAlpha),                    \
    (image, colorKind, expandColor, alphaKind, expandAlpha))                                                       \
  X(Device, , int, RefreshFogEnable, (), ())                                                                       \
  X(Required, , int, BltBmpOrBaseImageToGraph3,                                                                    \
    (const PixelRect* sourceRect, int destX, int destY, int32_t graph, const BaseImage* image,                     \
     const BaseImage* alphaImage, int blendImage, int transparent, int positionMode, int noWait),                  \
    (sourceRect, destX, destY, graph, image, alphaImage, blendImage, transparent, positionMode,                    \
     noWait))                                                                                                      \
  X(Device, , int, IsDeviceValid, (), ())                                                                          \
  X(Required, , int, ClearDrawScreen, (const PixelRect* rect), (rect))                                             \
  X(Device, , int, CreateGraphTexture, (GraphImageInfo * image, int noWait), (image, noWait))                      \
  X(Device, , int, DeviceState_SetViewMatrix, (const Mat44F* matrix), (matrix))                                    \
  X(Device, , int, DeviceState_SetWorldMatrix, (const Mat44F* matrix), (matrix))                                   \
  X(Required, , int, DrawCircle, (int x, int y, int radius, uint32_t color, int fill, int option1, int option2),   \
    (x, y, radius, color, fill, option1, option2))                                                                 \
  X(Required, , int, DrawCircleThick, (int x, int y, int radius, uint32_t color, int thickness),                   \
    (x, y, radius, color, thickness))                                                                              \
  X(Required, , int, DrawGraphStretched,                                                                           \
    (int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f, GraphRecord* graph,               \
     GraphRecord* blendGraph, int transparent, int integerFlag),                                                   \
    (x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blendGraph, transparent, integerFlag))                             \
  X(Required, , int, DrawFilledRectangle, (int x1, int y1, int x2, int y2, uint32_t color),                        \
    (x1, y1, x2, y2, color))                                                                                       \
  X(Required, , int, DrawGraphAtPoint,                                                                             \
    (int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blendGraph, int transparent,               \
     int integerFlag),                                                                                             \
    (x, y, xf, yf, graph, blendGraph, transparent, integerFlag))                                                   \
  X(Required, , int, DrawRectangleOutline, (int x1, int y1, int x2, int y2, uint32_t color),                       \
    (x1, y1, x2, y2, color))                                                                                       \
  X(Required, , int, DrawLine, (int x1, int y1, int x2, int y2, uint32_t color), (x1, y1, x2, y2, color))          \
  X(Required, , int, DrawGraphToQuadFloat,                                                                         \
    (const float* corners, GraphRecord* graph, GraphRecord* blendGraph, int transparent,                           \
     int extraFlag),                                                                                               \
    (corners, graph, blendGraph, transparent, extraFlag))                                                          \
  X(Required, , int, DrawGraphToQuad,                                                                              \
    (const int32_t* corners, GraphRecord* graph, GraphRecord* blendGraph, int transparent,                         \
     int extraFlag),                                                                                               \
    (corners, graph, blendGraph, transparent, extraFlag))                                                          \
  X(Device, , int, DrawVertexArray2D,                                                                              \
    (const Vertex2D* vertices, int count, int primitiveType, GraphRecord* graph, int transparent),                 \
    (vertices, count, primitiveType, graph, transparent))                                                          \
  X(Required, , int, DrawThickLine, (const float* corners, uint32_t color, int flag), (corners, color, flag))      \
  X(Required, , int, DrawGraphRotated,                                                                             \
    (int x, int y, float xf, float yf, double scale, double angle, GraphRecord* graph,                             \
     GraphRecord* blendGraph, int transparent, int reverseX, int reverseY, int integerFlag),                       \
    (x, y, xf, yf, scale, angle, graph, blendGraph, transparent, reverseX, reverseY, integerFlag))                 \
  X(Device, , int, DrawGraphQuadList,                                                                              \
    (const GraphQuadList* list, GraphRecord* graph, GraphRecord* blendGraph),                                      \
    (list, graph, blendGraph))                                                                                     \
  X(Required, , int, FillGraph, (GraphRecord * graph, int r, int g, int b, int a, int noWait),                     \
    (graph, r, g, b, a, noWait))                                                                                   \
  X(Required, , int, CopyGraphRect,                                                                                \
    (GraphRecord * dest, GraphRecord* source, int32_t sourceHandle, int surface, int level,                        \
     int sourceWidth, int sourceHeight, int left, int top, int right, int bottom, int destX,                       \
     int destY),                                                                                                   \
    (dest, source, sourceHandle, surface, level, sourceWidth, sourceHeight, left, top, right,                      \
     bottom, destX, destY))                                                                                        \
  X(Required, , uint32_t, GetPixel, (int x, int y), (x, y))                                                        \
  X(Device, , int, IndexBuffer_SetData, (void* record, int start, const void* data, int count),                    \
    (record, start, data, count))                                                                                  \
  X(Device, , int, VertexBuffer_SetData, (void* record, int start, const void* data, int count),                   \
    (record, start, data, count))                                                                                  \
  X(Device, , int, ReleaseBufferHandle, (void* record), (record))                                                  \
  X(Optional, 0, int, ReleaseSysMemCaches, (), ())                                                                 \
  X(Device, , int, SetDefaultDrawState, (), ())                                                                    \
  X(Device, , int, Light_SetEnable, (int index, int flag), (index, flag))                                          \
  X(Device, , int, Light_SetParam, (int index, const LightParams* params), (index, params))                        \
  X(Device, , int, DeviceState_SetLighting, (int flag), (flag))                                                    \
  X(Required, , int, LockDrawScreen,                                                                               \
    (const PixelRect* rect, BaseImage* image, int32_t target, GraphRecord* graph, int surface,                     \
     int level, int option1, int option2),                                                                         \
    (rect, image, target, graph, surface, level, option1, option2))                                                \
  X(Device, , int, UnlockDrawScreen, (), ())                                                                       \
  X(Device, , int, SyncDrawTargets, (), ())                                                                        \
  X(Required, , int, ReleaseGraphTextures, (GraphImageInfo * image), (image))                                      \
  X(Device, , int, BeforeFlip, (int flag), (flag))                                                                 \
  X(Required, , int, Present, (), ())                                                                              \
  X(Device, , int, SetFullscreenState, (int flag), (flag))                                                         \
  X(Required, , int, SetBlendGraph, (GraphRecord * graph, int mode, const int32_t* values), (graph, mode, values)) \
  X(Device, , int, SetDrawAddColor, (int r, int g, int b), (r, g, b))                                              \
  X(Device, , int, UpdateDrawColorForBlend, (int mode, int param), (mode, param))                                  \
  X(Required, , int, UpdateDrawColorPacked, (uint32_t rgb), (rgb))                                                 \
  X(Required, , int, UpdateDrawColor, (int r, int g, int b), (r, g, b))                                            \
  X(Device, , int, SetDrawArea, (int left, int top, int right, int bottom), (left, top, right, bottom))            \
  X(Device, , int, SetDrawFilterMode, (int mode), (mode))                                                          \
  X(Required, , int, SetDrawTarget,                                                                                \
    (int32_t target, int previousSurface, int previousLevel, GraphRecord* newGraph,                                \
     GraphRecord* previousGraph, void* newShadowMap, void* previousShadowMap),                                     \
    (target, previousSurface, previousLevel, newGraph, previousGraph, newShadowMap,                                \
     previousShadowMap))                                                                                           \
  X(Optional, 0, int, CheckDepthBufferGraph, (int32_t handle, GraphRecord* graph), (handle, graph))                \
  X(Device, , int, SetFogColor, (uint32_t color), (color))                                                         \
  X(Device, , int, SetFogEnable, (int flag), (flag))                                                               \
  X(Device, , int, SetFogMode, (int mode), (mode))                                                                 \
  X(Device, , int, SetFogStartEnd, (float start, float end), (start, end))                                         \
  X(Optional, 0, int, SetMaxAnisotropy, (int value), (value))                                                      \
  X(Device, , int, SetRenderTargetSlot, (int slot, int32_t handle, int surface, int level),                        \
    (slot, handle, surface, level))                                                                                \
  X(Device, , int, SetTextureAddressMode, (int u, int v, int stage), (u, v, stage))                                \
  X(Device, , int, SetTextureTransformMatrix, (int stage, const Mat44F* matrix, int index),                        \
    (stage, matrix, index))                                                                                        \
  X(Device, , int, SetProjectionMatrix, (const Mat44F* matrix), (matrix))                                          \
  X(Device, , int, SetViewMatrix, (const Mat44F* matrix), (matrix))                                                \
  X(Device, , int, SetWorldMatrix, (const Mat44F* matrix), (matrix))                                               \
  X(Device, , int, ApplyDepthBuffer, (), ())                                                                       \
  X(Device, , int, ShaderConstantBuffer_Release, (void* record), (record))                                         \
  X(Device, , int, Shader_Create,                                                                                  \
    (int32_t handle, int kind, const void* code, int size, int freeCode, int onLoadingThread),                     \
    (handle, kind, code, size, freeCode, onLoadingThread))                                                         \
  X(Device, , int, GetShaderVersionLevel, (), ())                                                                  \
  X(Device, , int, Shader_Release, (void* record), (record))                                                       \
  X(Device, , void, RefreshLightShaderState, (), ())                                                               \
  X(Optional, 0, int, MovieCopyYUVSurface, (void* movie, GraphRecord* graph), (movie, graph))                      \
  X(Device, , int, ReapplyRenderState, (), ())                                                                     \
  X(Device, , void, ReleaseDeviceObjects, (), ())                                                                  \
  X(Optional, 0, void, CheckDeviceLost, (), ())                                                                    \
  X(Device, , int, Mask_BeginRect, (const PixelRect* rect), (rect))                                                \
  X(Device, , int, Mask_ApplyToRect, (const PixelRect* rect), (rect))                                              \
  X(Device, , int, Mask_ReleaseAll, (), ())                                                                        \
  X(Device, , int, Mask_ReleaseForResize, (), ())                                                                  \
  X(Device, , int, Mask_CreateBuffers, (int width, int height), (width, height))                                   \
  X(Device, , int, Mask_UploadMaskData, (const PixelRect* rect), (rect))                                           \
  X(Device, , int, Mask_SelectDrawTarget, (int flag), (flag))

// The operations the dispatch does more with than forward (same rows).
#define RZ_GRAPHICS_CONTROL_OPS(X)                                                                          \
  /* Start: 0 or more when the renderer can draw (a hardware one then sets */                               \
  /* the hardware-in-use flag and the device caps), -1 when it cannot start. */                             \
  X(Required, , int, Initialize, (), ())                                                                    \
  X(Device, , int, AfterDeviceSetup, (), ())                                                                \
  X(Required, , int, Reinitialize, (int changeSize, int width, int height, int colorBits, int refreshRate), \
    (changeSize, width, height, colorBits, refreshRate))                                                    \
  X(Required, , int, Terminate, (), ())                                                                     \
  /* vertexType -1 keeps the current one. */                                                                \
  X(Device, , int, FlushVertexBatch, (int vertexType, int handOver), (vertexType, handOver))                \
  X(Required, , int, AfterSetDrawTarget, (int32_t target), (target))                                        \
  /* Direct3D 9 only. */                                                                                    \
  X(Optional, 0, int, SetDialogBoxMode, (int flag), (flag))                                                 \
  X(Optional, 0, int, DeviceSetDialogBoxMode, (int flag), (flag))                                           \
  X(Optional, 0, int, ReleaseIdleMemTextures, (), ())                                                       \
  X(Optional, 0, int, ReleaseIdleMemSurfaces, (), ())                                                       \
  /* The vertical-blank waiter (a DirectDraw object of the Direct3D 9 */                                    \
  /* renderer), used whatever the back end: taken from the Direct3D 9 table. */                             \
  X(Optional, -1, int, VBlankSetup, (), ())                                                                 \
  X(Optional, 0, void, VBlankRelease, (), ())                                                               \
  X(Optional, nullptr, void*, VBlankGetObject, (), ())                                                      \
  X(Optional, 0, void, VBlankMeasureRefreshPeriod, (), ())                                                  \
  X(Optional, 0, void, VBlankWait, (), ())

// The image filters' operations (RzFilter.h), reached by the filter door's
// Graphics_Hardware_Filter_<name> functions. Shader rows may stay null: a
// run whose framing rows (Begin, PassBegin, PassEnd) are null is framed by
// the door itself, and a type whose row is null is computed in software, as
// for a renderer without pixel shaders. The renderer's own begin step sets
// the record's pass count and work flag; PassBegin may replace the pass
// input with a work copy and names the pass output.
#define RZ_GRAPHICS_FILTER_OPS(X)                                                                              \
  X(Shader, , int, Filter_Begin, (GraphFilterInfo * info, GraphFilterParams * params), (info, params))        \
  X(Shader, , int, Filter_PassBegin, (GraphFilterInfo * info, int32_t * passInput, int32_t * passOutput),     \
    (info, passInput, passOutput))                                                                             \
  X(Shader, , int, Filter_PassEnd, (GraphFilterInfo * info, int32_t lastOutput, int lastResult),              \
    (info, lastOutput, lastResult))                                                                            \
  /* Direct3D 11 has no end step. */                                                                           \
  X(Optional, 0, int, Filter_End, (), ())                                                                      \
  X(Shader, , int, Filter_Blend, (GraphFilterInfo * info), (info))                                            \
  /* Channel codes 0..15 (checked by the door), premultiplied flag. */                                         \
  X(Shader, , int, Filter_RGBAMixBlend, (GraphFilterInfo * info, int r, int g, int b, int a, int premultiplied), \
    (info, r, g, b, a, premultiplied))                                                                         \
  /* cb, cr in -0.5..0.5 */                                                                                    \
  X(Shader, , int, Filter_Mono, (GraphFilterInfo * info, float cb, float cr), (info, cb, cr))                 \
  /* kernel size 8, 16 or 32; kernelSize / 2 normalised weights */                                            \
  X(Shader, , int, Filter_Gauss, (GraphFilterInfo * info, int kernelSize, float variance, const float* weights), \
    (info, kernelSize, variance, weights))                                                                     \
  X(Shader, , int, Filter_DownScale, (GraphFilterInfo * info, int divisor), (info, divisor))                  \
  /* threshold 0..1, fill colour R, G, B, A in 0..1 */                                                         \
  X(Shader, , int, Filter_BrightClip,                                                                          \
    (GraphFilterInfo * info, int kind, float threshold, int fill, const float* fillColor, int premultiplied), \
    (info, kind, threshold, fill, fillColor, premultiplied))                                                   \
  X(Shader, , int, Filter_BrightnessScale, (GraphFilterInfo * info, int minimum, int maximum, int premultiplied), \
    (info, minimum, maximum, premultiplied))                                                                   \
  /* hue as a fraction of a turn times 6, saturation -1..1 */                                                  \
  X(Shader, , int, Filter_Hsb,                                                                                 \
    (GraphFilterInfo * info, int hueKind, float hue, float saturation, float brightness, int premultiplied),  \
    (info, hueKind, hue, saturation, brightness, premultiplied))                                               \
  X(Shader, , int, Filter_Invert, (GraphFilterInfo * info, int premultiplied), (info, premultiplied))         \
  /* levels 0..1 with inMin <= inMax and outMin <= outMax; gamma >= 0.001 */                                   \
  X(Shader, , int, Filter_Level,                                                                               \
    (GraphFilterInfo * info, float inMin, float inMax, float gamma, float outMin, float outMax,                \
     int premultiplied),                                                                                       \
    (info, inMin, inMax, gamma, outMin, outMax, premultiplied))                                                \
  /* threshold 0..255; colours R, G, B, A in 0..1 */                                                           \
  X(Shader, , int, Filter_TwoColor,                                                                            \
    (GraphFilterInfo * info, float threshold, const float* low, const float* high, int premultiplied),        \
    (info, threshold, low, high, premultiplied))                                                               \
  X(Shader, , int, Filter_GradientMap, (GraphFilterInfo * info, int32_t graph, int reverse, int premultiplied), \
    (info, graph, reverse, premultiplied))                                                                     \
  /* colours packed A << 24 | R << 16 | G << 8 | B */                                                          \
  X(Shader, , int, Filter_Replacement,                                                                         \
    (GraphFilterInfo * info, uint32_t target, uint32_t newColor, int premultiplied),                          \
    (info, target, newColor, premultiplied))                                                                   \
  X(Shader, , int, Filter_PremultipliedAlpha, (GraphFilterInfo * info), (info))                               \
  X(Shader, , int, Filter_InterpolatedAlpha, (GraphFilterInfo * info), (info))                                \
  /* UV graph, -1 for the luma-only types 13 and 15 */                                                         \
  X(Shader, , int, Filter_YuvToRgb, (GraphFilterInfo * info, int32_t uvGraph, YuvRange range),                \
    (info, uvGraph, range))                                                                                    \
  X(Shader, , int, Filter_Bicubic, (GraphFilterInfo * info, int width, int height), (info, width, height))    \
  X(Shader, , int, Filter_Lanczos3, (GraphFilterInfo * info, int width, int height), (info, width, height))   \
  X(Shader, , int, Filter_SSAO,                                                                                \
    (GraphFilterInfo * info, int32_t graph, float value0, float value1, float value2, float value3,           \
     int32_t color, float value4, int32_t graphAgain),                                                         \
    (info, graph, value0, value1, value2, value3, color, value4, graphAgain))                                  \
  /* four scales and four offsets R, G, B, A */                                                                \
  X(Shader, , int, Filter_FloatColorScale, (GraphFilterInfo * info, const float* scale, const float* offset), \
    (info, scale, offset))

// The flag word of a hardware renderer's 2D set-up: each primitive passes the
// bits of what it draws, and the set-up reads them (both renderers alike).
enum Setup2DFlag : uint32_t {
  kSetup2DTransparent = 0x1,
  // With kSetup2DTransparent: the image's own alpha flags hold under bilinear filtering too.
  kSetup2DPixelExact = 0x2,
  kSetup2DGouraud = 0x8,  // else flat shading
  // Passed by the caller-shader draws of the Direct3D 9 renderer; no set-up reads it.
  kSetup2DUnread = 0x10,
  kSetup2DDiffuseRgb = 0x20,
  kSetup2DDiffuseAlpha = 0x40,
  kSetup2DFog = 0x80,             // fog follows the front-end (else off)
  kSetup2DKeepDrawMode = 0x100,   // blend and alpha-test parameters stay as they are
  kSetup2DLighting = 0x200,       // lighting follows the front-end (else off)
  kSetup2DSpecular = 0x400,
  kSetup2DDepth3D = 0x800,        // the front-end's 3D depth settings (else its 2D ones)
  kSetup2DAddressModes = 0x1000,  // sampler address modes follow the front-end (else clamp)
  kSetup2DKeepShaders = 0x2000,
  kSetup2DCull = 0x4000,  // culling follows the front-end (else none)
  kSetup2DGraph = 0x8000,
  kSetup2DImageAlpha = 0x10000,
  kSetup2DImageAlphaTest = 0x20000,

  kSetup2DImageAlphaBits = kSetup2DImageAlpha | kSetup2DImageAlphaTest,
  // A caller's vertex array: its own culling and address modes.
  kSetup2DVertexArray = kSetup2DCull | kSetup2DAddressModes,
  // A caller's vertices as the Direct3D 9 renderer draws them: a colour and
  // alpha per vertex, blended across the primitive.
  kSetup2DCallerVertices =
      kSetup2DVertexArray | kSetup2DGouraud | kSetup2DDiffuseRgb | kSetup2DDiffuseAlpha | kSetup2DUnread,
  // What a draw in the 3D style adds: the 3D depth settings and fog.
  kSetup2D3DStyle = kSetup2DDepth3D | kSetup2DFog,
};

// What a 2D draw does with its graph's alpha: the alpha test and whether it
// blends through the alpha channel. A transparent graph keeps its own alpha
// flags under no blending and the destination-kept blend, unless a linear
// filter (draw filter mode 1) blurs them without kSetup2DPixelExact; in any
// other case a transparent graph blends through its alpha channel.
struct Setup2DImageAlpha {
  int alphaTest;
  int alphaChannel;
};
inline Setup2DImageAlpha ImageAlphaOfSetup2D(uint32_t flags, int blendMode, int drawFilterMode) {
  if (!(flags & kSetup2DGraph) || !(flags & kSetup2DTransparent) || !(flags & kSetup2DImageAlphaBits)) return {0, 0};
  const bool imageFlagsHold = (flags & kSetup2DPixelExact) || drawFilterMode != 1;
  if ((blendMode == kDrawBlendNone || blendMode == kDrawBlendDestinationKept) && imageFlagsHold)
    return {(flags & kSetup2DImageAlphaTest) ? 1 : 0, (flags & kSetup2DImageAlpha) ? 1 : 0};
  return {0, 1};
}

// A text the front-end cannot draw from a glyph-cache graph: the renderer
// writes its glyphs into memory images and draws them at (x, y), stretched by
// the scales when scaled is 1.
struct MemoryTextDraw {
  int x, y;
  int scaled;
  double scaleX, scaleY;
  const WChar* text;
  int length;
  uint32_t color;
  uint32_t edgeColor;
  FontHandle* font;
};

// The memory-image renderer's own operations, reached through DrawOps(0):
// the hardware renderers hold no memory images and answer 0.
#define RZ_GRAPHICS_MEMORY_OPS(X)                                                                           \
  X(Memory, , int, DrawMemoryText, (const MemoryTextDraw* text), (text))                                    \
  /* Its copies of the draw state, told whatever renderer runs. */                                          \
  X(Memory, , int, SetMemoryDrawArea, (const PixelRect* area), (area))                                      \
  X(Memory, , int, SetMemoryBlendMode, (int mode, int param), (mode, param))                                \
  X(Memory, , int, SetMemoryColorType, (int is32Bit), (is32Bit))                                            \
  X(Memory, , int, InitializeMemoryBlendTables, (), ())                                                     \
  X(Memory, , const ColorData*, GetMemoryColorData, (int is32Bit, int alpha, int palette),                  \
    (is32Bit, alpha, palette))                                                                              \
  /* -1 when the image cannot be read. */                                                                   \
  X(Memory, , int, GetMemoryImageInfo, (const MemImg* image, MemImgInfo* info), (image, info))              \
  /* Frees an image the front-end holds (a view, the mask's, a screen's). */                                \
  X(Memory, , int, ReleaseMemoryImage, (MemImg * image), (image))                                           \
  /* The screen's four images (screen, aside, the text's keyed and alpha work */                            \
  /* images) into images, the front-end's; failures are logged. */                                          \
  X(Memory, , int, CreateScreenImages, (MemImg * *images), (images))                                        \
  /* The image of a graph of that format and size; drawable ones start */                                   \
  /* transparent black. 0, or -1 (logged). */                                                               \
  X(Memory, , int, CreateGraphImage, (GraphImageInfo * image, int paletteFlag, int drawable),               \
    (image, paletteFlag, drawable))                                                                         \
  /* graph->memImg made anew as the view of its rectangle of its image; 0 or -1. */                         \
  X(Memory, , int, MakeGraphView, (GraphRecord * graph), (graph))                                           \
  /* Colours are the front-end's 0..255 components, in the screen's layout. */                              \
  X(Memory, , int, FillGraphRect, (GraphRecord * graph, const PixelRect* rect, int r, int g, int b),        \
    (graph, rect, r, g, b))                                                                                 \
  X(Memory, , int, CopyFrameToGraph, (GraphRecord * graph, const BaseImage* frame), (graph, frame))

struct GraphicsBackEndOps {
  const char* name;
  // Bytes of the renderer's texture record of one tile (GraphTextureRecord);
  // the front-end allocates them with the image information.
  int32_t textureRecordSize;

  RZ_GRAPHICS_CONTROL_OPS(RZ_BACKEND_MEMBER)
  RZ_GRAPHICS_HARDWARE_OPS(RZ_BACKEND_MEMBER)
  RZ_GRAPHICS_FILTER_OPS(RZ_BACKEND_MEMBER)
  RZ_GRAPHICS_MEMORY_OPS(RZ_BACKEND_MEMBER)
};

// What the front-end learns of a memory image.
struct MemImgInfo {
  int32_t width;
  int32_t height;
  int32_t pitch;
  int32_t pixelType;  // 0 16-bit, 1 32-bit, 2 one channel
  uint8_t* pixels;
  const uint32_t* palette;  // 256 entries, null without a palette
  uint32_t transparentColor;  // the colour key of images without alpha
  int32_t alpha;              // 1 when the fourth byte of 32-bit pixels is alpha
};

// The software renderer's side: memory images and its copies of the draw
// state, in rows of RzBackEndTable.h.
#define RZ_SOFTWARE_RENDERER_OPS(X)                                                                        \
  X(Required, , void, SetBlendMode, (int mode, int param), (mode, param))                                  \
  /* 0x00RRGGBB */                                                                                         \
  X(Required, , void, SetDrawBright, (uint32_t rgb), (rgb))                                                \
  X(Required, , void, SetDrawArea, (const PixelRect* area), (area))                                        \
  X(Required, , void, SetDefaultColorType, (int is32Bit), (is32Bit))                                       \
  X(Required, , void, InitializeBlendTables, (), ())                                                       \
  X(Required, , void, MakeBlendGraphRampTable, (int position, int width), (position, width))               \
  X(Required, , void, SetDrawImage, (MemImg * image), (image))                                             \
  X(Required, , void, SetBlendImage, (MemImg * image), (image))                                            \
  /* Null when the image cannot be made. pitch -1: the natural pitch. */                                   \
  X(Required, , MemImg*, CreateImage,                                                                      \
    (int width, int height, int pitch, uint32_t transparentColor, int pixelType, int paletteFlag,          \
     int alphaFlag),                                                                                       \
    (width, height, pitch, transparentColor, pixelType, paletteFlag, alphaFlag))                           \
  /* The same with every pixel byte zero, which costs no page a big image never draws on. */              \
  X(Optional, nullptr, MemImg*, CreateZeroedImage,                                                         \
    (int width, int height, int pitch, uint32_t transparentColor, int pixelType, int paletteFlag,          \
     int alphaFlag),                                                                                       \
    (width, height, pitch, transparentColor, pixelType, paletteFlag, alphaFlag))                           \
  X(Required, , MemImg*, CreateImageDefaultType, (int width, int height, int is32Bit),                     \
    (width, height, is32Bit))                                                                              \
  /* A view of a rectangle of another image, sharing its pixels. */                                        \
  X(Required, , MemImg*, MakeDerivedImage, (MemImg * source, int x, int y, int width, int height),         \
    (source, x, y, width, height))                                                                         \
  X(Required, , void, TerminateImage, (MemImg * image), (image))                                           \
  X(Required, , int, GetImageInfo, (const MemImg* image, MemImgInfo* info), (image, info))                 \
  X(Required, , void, SetTransparentIndex, (MemImg * image, int index), (image, index))                    \
  X(Required, , const ColorData*, GetColorData, (int is32Bit, int alphaFlag, int paletteFlag),             \
    (is32Bit, alphaFlag, paletteFlag))                                                                     \
  X(Required, , int, BltBaseImage,                                                                         \
    (const BaseImage* image, const BaseImage* alphaImage, MemImg* dest, int sourceX, int sourceY,          \
     int width, int height, int destX, int destY, int transparent),                                        \
    (image, alphaImage, dest, sourceX, sourceY, width, height, destX, destY, transparent))                 \
  X(Required, , int, BltImage, (MemImg * dest, MemImg* source, const PixelRect* sourceRect, int x, int y), \
    (dest, source, sourceRect, x, y))                                                                      \
  /* In the current blend mode. */                                                                         \
  X(Required, , int, DrawFillBox, (MemImg * dest, const PixelRect* rect, uint32_t color),                  \
    (dest, rect, color))                                                                                   \
  /* Plain fill; a null rectangle means the whole image. */                                                \
  X(Required, , int, FillBox, (MemImg * image, const PixelRect* rect, uint32_t value), (image, rect, value))     \
  X(Optional, 0, void, SetTransparentColor, (MemImg * image, uint32_t color), (image, color))                \
  /* The draws: the draw target's image first, the blend graph's (or null) last; in the renderer's blend  */ \
  /* mode, parameter, draw bright and draw area. */                                                       \
  X(Required, , int, DrawMemImgAt,                                                                         \
    (MemImg * dest, MemImg * source, int x, int y, int transparent, MemImg* blendImage),                   \
    (dest, source, x, y, transparent, blendImage))                                                         \
  /* Over the rectangle {x1, y1, x2, y2} in the caller's order: x2 < x1 (y2 < y1) mirrors. */              \
  X(Required, , int, DrawMemImgScaled,                                                                     \
    (MemImg * dest, MemImg * source, const PixelRect* destRect, int transparent, MemImg* blendImage),      \
    (dest, source, destRect, transparent, blendImage))                                                     \
  X(Required, , int, DrawMemImgRotated,                                                                    \
    (MemImg * dest, MemImg * source, int x, int y, float angle, float scaleX, float scaleY, int transparent, \
     int reverseX, int reverseY, MemImg* blendImage),                                                      \
    (dest, source, x, y, angle, scaleX, scaleY, transparent, reverseX, reverseY, blendImage))              \
  /* Vertices {x, y, u, v} in pixels; a null source fills with colour. */                                  \
  X(Required, , int, DrawMemImgTriangle,                                                                   \
    (MemImg * dest, MemImg * source, const MemImgVertex* vertices, int transparent, MemImg* blendImage,    \
     uint32_t colour),                                                                                     \
    (dest, source, vertices, transparent, blendImage, colour))                                             \
  /* Lines end before (x2, y2). */                                                                         \
  X(Required, , int, DrawMemImgLine, (MemImg * dest, int x1, int y1, int x2, int y2, uint32_t colour),      \
    (dest, x1, y1, x2, y2, colour))                                                                        \
  X(Required, , int, DrawMemImgLineList, (MemImg * dest, const MemImgLineRecord* lines, int count),        \
    (dest, lines, count))                                                                                  \
  /* A one-pixel outline or, with fill, a disc. */                                                         \
  X(Required, , int, DrawMemImgCircle, (MemImg * dest, int x, int y, int radius, uint32_t colour, int fill), \
    (dest, x, y, radius, colour, fill))

struct SoftwareRendererOps {
  const char* name;
  RZ_SOFTWARE_RENDERER_OPS(RZ_BACKEND_MEMBER)
};

// The colour of full brightness of the same hue as (r, g, b) (0..255 each),
// which both hardware renderers bake into their brightness volume texture.
void Graphics_FillRGBToMaxBrightnessVolume(int r, int g, int b, uint8_t* outR, uint8_t* outG, uint8_t* outB);

// ---- The renderers' providers (each back end defines its own; null: none) ----
const GraphicsBackEndOps* GetD3D11BackEndOps();
const GraphicsBackEndOps* GetD3D9BackEndOps();
const GraphicsBackEndOps* GetSoftwareBackEndOps();
const SoftwareRendererOps* GetSoftwareRendererOps();
// Frees the software renderer's ring spans (graphics end); 0.
int FreeCircleSpanBuffer();

// The platform's vertical-blank service (DirectDraw on Windows, null on the
// host). The Direct3D 9 table's vertical-blank rows serve when that renderer
// exists; this one serves the software renderer without it.
struct VBlankServiceOps {
  int (*Setup)();  // 0 or -1
  void (*Release)();
  void* (*Object)();
  void (*MeasureRefreshPeriod)();
  void (*Wait)();
};
const VBlankServiceOps* GetVBlankService();
// The vertical-blank waiter, served as above: set up (0 or -1), released,
// its refresh period measured, waited on (nothing without one). The software
// renderer's start, end and present.
int SetUpVBlankWaiter();
void ReleaseVBlankWaiter();
void MeasureVBlankPeriod();
void WaitForVBlank();

// Tests: a table used instead of the provider's (null returns to the provider).
// Back end 0 is the software renderer's table.
void SetGraphicsBackEndOverride(int backEnd, const GraphicsBackEndOps* ops);
void SetSoftwareRendererOverride(const SoftwareRendererOps* ops);

// ---- Selector and flags ----
int32_t GetGraphicsBackEnd();
// The installed table of a back end (0, 1 or 2): its own table checked, with
// the optional members it leaves null filled. Null when the back end has no
// table or its table lacks a required member.
const GraphicsBackEndOps* GetGraphicsBackEndOps(int backEnd);
// The chosen renderer's installed table (the one the dispatch calls), or
// null when the software renderer is chosen or the table is incomplete.
const GraphicsBackEndOps* ActiveGraphicsBackEndOps();
// The table that draws an image a renderer made: the hardware renderer in use
// for a hardware image, else the software renderer. Never null: without such
// a table every member answers 0 and draws nothing.
const GraphicsBackEndOps& DrawOps(int hardwareImage);
// The software renderer's installed table, or null.
const SoftwareRendererOps* SoftwareRenderer();
// Checks a table and completes it into *installed; false when a required
// member is missing (each one named in the log; debug builds assert). A
// table without a device (the software renderer's) may leave Device rows out.
bool InstallGraphicsBackEndOps(const GraphicsBackEndOps& given, GraphicsBackEndOps* installed, bool device = true);
bool InstallSoftwareRendererOps(const SoftwareRendererOps& given, SoftwareRendererOps* installed);
int IsHardwareInUse();
// Set by the renderers' starts.
void SetHardwareInUse(int flag);
GraphicsDeviceCaps& GraphicsCaps();

// ---- Dispatch ----
#define RZ_GRAPHICS_OP_DECLARE(Need, Answer, R, Name, Params, Args) R Graphics_Hardware_##Name Params;
RZ_GRAPHICS_HARDWARE_OPS(RZ_GRAPHICS_OP_DECLARE)
#undef RZ_GRAPHICS_OP_DECLARE

// Chooses the back end (Direct3D 11, then 9, then software): 0, whatever the
// hardware; -1 only when a renderer's table lacks a required operation.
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

// The front-screen refresh timer's tick (the platform timer calls it).
void FlipTimerProc();
// Every renderer's AfterSetDrawTarget: while the front screen is the draw
// target, the window's timer presents it (the tick is FlipTimerProc).
int ArmFlipTimerOnFront(int32_t target);

}  // namespace ReRaz
