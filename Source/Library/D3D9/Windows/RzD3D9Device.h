// The Direct3D 9 renderer's life: the Direct3D object and the device with
// their present parameters, the start sequence and its unwinding, the scene
// bracket, termination; the device set-up that probes and logs the formats
// and capabilities; the default depth buffer, the maximum-brightness volume
// texture and the system-memory surface and texture caches.
#pragma once

#include <d3d9.h>

#include <cstdint>

#include "Image/RzBaseImage.h"
#include "Graphics/RzGraph.h"
#include "D3D9/Windows/RzD3D9Call.h"

namespace ReRaz {

// ===========================================================================
// Life cycle (RzD3D9Device.cpp)
// ===========================================================================

struct D3D9Renderer {
  IDirect3DSwapChain9* swapChain;  // implicit swap chain 0
  int32_t exDisabled;              // an Ex device failed once: plain interface from then on
  int32_t mixedVertexProcessing;
  int32_t exclusiveFullScreen;     // the device was made for exclusive full screen
  DWORD adapterVertexShaderVersion;  // as the Direct3D object reported it before the device
  IDirect3DSurface9* backBuffer;
  IDirect3DSurface9* depthSurface;
  int32_t depthWidth, depthHeight;
  IDirect3DVolumeTexture9* volumeTexture;
  IDirect3DTexture9* subBackBufferTexture;
  IDirect3DSurface9* subBackBufferSurface;
  int32_t subBackBufferWidth, subBackBufferHeight;
  D3DFORMAT subBackBufferFormat;
  int32_t sceneOpen;
  // Added by the filled circle to its vertex positions (the start-up calibration).
  float pixelCentreX, pixelCentreY;
  D3DCOLOR clearColor;
};
extern D3D9Renderer g_D3D9Renderer;

int Graphics_D3D9_CreateDirect3D();
// 0, -1, or -2 when the Ex device failed (the caller starts again without Ex).
int Graphics_D3D9_CreateDevice();
// Lowers *count (a D3DMULTISAMPLE_TYPE) and limits *quality to what the
// format and 16-bit depth both take; handOver runs it on the main thread.
int Graphics_D3D9_GetMultiSampleSupport(D3DFORMAT format, int* count, int* quality, int failAtOnce, int handOver);

int Graphics_D3D9_Initialize();
int Graphics_D3D9_InitializeDevice();
int Graphics_D3D9_BeginScene();
int Graphics_D3D9_EndScene();
int Graphics_D3D9_SetDialogBoxMode(int flag);
void Graphics_D3D9_ReleaseDeviceObjects();
int Graphics_D3D9_TerminateDeviceCore();
int Graphics_D3D9_Terminate();
// Releases the swap chain and the device; 0.
int Graphics_D3D9_ReleaseDevice();
// 1 while the exclusive full-screen mode of the device is in use.
int Graphics_D3D9_IsExclusiveFullScreen();

// ===========================================================================
// Device set-up and formats (RzD3D9Setup.cpp)
// ===========================================================================

// The engine's texture colour types, as the format table indexes them.
enum D3D9FormatIndex : int {
  kD3D9FormatColorScreen0 = 0,
  kD3D9FormatAlphaScreen0 = 2,
  kD3D9FormatAlphaTestScreen0 = 4,
  kD3D9FormatColor16 = 6,
  kD3D9FormatColor32 = 7,
  kD3D9FormatAlpha16 = 8,
  kD3D9FormatAlpha32 = 9,
  kD3D9FormatAlphaTest16 = 10,
  kD3D9FormatAlphaTest32 = 11,
  kD3D9FormatDxt1 = 12,  // to 16 (DXT5)
  kD3D9FormatAbgrInt16 = 24,
  kD3D9FormatOneChannelInt8 = 27,
  kD3D9FormatTwoChannelInt8 = 31,
  kD3D9FormatTarget16 = 35,
  kD3D9FormatTarget32 = 36,
  kD3D9FormatTargetAlpha32 = 37,
  kD3D9FormatTargetAbgrInt16 = 38,
  kD3D9FormatTargetOneChannelInt8 = 41,
  kD3D9FormatTargetTwoChannelInt8 = 45,
  kD3D9FormatTargetScreen = 49,
  kD3D9FormatAlphaTestScreen = 50,
  kD3D9FormatDepth16 = 51,
  kD3D9FormatDepth24 = 52,
  kD3D9FormatDepth32 = 53,
  kD3D9FormatCount = 54
};

struct D3D9TextureFormatTable {
  D3DFORMAT formats[kD3D9FormatCount];  // 0: no usable format
  D3DFORMAT screen;                     // the back buffer's format
};
extern D3D9TextureFormatTable g_D3D9Formats;

struct D3D9DeviceCaps {
  D3DCAPS9 caps;
  int32_t maxTextureBlendStages;
  int32_t simultaneousRenderTargets;
  int32_t tssArgTemp;
  int32_t blendOpNative;
  int32_t separateAlphaBlend;
  int32_t pow2Textures;
  int32_t squareTexturesOnly;
  int32_t nonPow2Conditional;
  int32_t maxTextureWidth, maxTextureHeight, maxTextureSize;
  int32_t maxPrimitiveCount, maxVertexIndex;
  int32_t vertexShader20, pixelShader20, shaderModel30;
  int32_t backBufferLockPreferred;
  int32_t maxAnisotropy;
};
extern D3D9DeviceCaps g_D3D9Caps;

// 0, -1, or -2 when the Ex device could not be made.
int Graphics_D3D9_SetupDevice();
const ColorData* Graphics_D3D9_GetD3DFormatColorData(D3DFORMAT format);
int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat);
// The identifier of a format as the set-up's log lines name it ("D3DFMT_X8R8G8B8").
const char16_t* Graphics_D3D9_FormatName(D3DFORMAT format);
// Bytes per pixel of the uncompressed formats the renderer reads or writes; 0 otherwise.
int Graphics_D3D9_FormatPixelBytes(D3DFORMAT format);

// ===========================================================================
// Depth buffer, volume texture, system-memory caches (RzD3D9Memory.cpp)
// ===========================================================================

int Graphics_D3D9_SetupDepthBuffer();
int Graphics_D3D9_SetupRGBToMaxBrightnessVolumeTexture();

constexpr int kD3D9MemCacheEntries = 2048;
// Matching entries lent out at once before a request is refused.
constexpr int kD3D9MemCacheSameKeyLimit = 16;
// An entry given back this long ago (or longer) is dropped by the idle release.
constexpr int32_t kD3D9MemCacheIdleMs = 2000;

struct D3D9MemSurfaceEntry {
  uint8_t used, inUse;
  uint16_t width, height;
  D3DFORMAT format;
  int32_t useCount;
  int32_t releaseTime;
  IDirect3DSurface9* surface;
};

struct D3D9MemTextureEntry {
  uint8_t used, inUse, cubeMap, levels;
  uint16_t width, height;
  D3DFORMAT format;
  int32_t useCount;
  int32_t releaseTime;
  IDirect3DBaseTexture9* texture;  // IDirect3DTexture9 or IDirect3DCubeTexture9
};

struct D3D9MemCaches {
  D3D9MemSurfaceEntry surfaces[kD3D9MemCacheEntries];
  int32_t surfaceCount;
  D3D9MemTextureEntry textures[kD3D9MemCacheEntries];
  int32_t textureCount;
  int32_t surfaceDumpDone, textureDumpDone;
};
extern D3D9MemCaches g_D3D9MemCaches;

int Graphics_D3D9_CreateMemSurface(D3D9MemSurfaceEntry* entry);
int Graphics_D3D9_CreateMemTexture(D3D9MemTextureEntry* entry);
int Graphics_D3D9_GetMemSurface(int width, int height, D3DFORMAT format, int handOver);
int Graphics_D3D9_ReleaseMemSurface(int index, int handOver);
int Graphics_D3D9_GetMemTexture(int cubeMap, int width, int height, int levels, D3DFORMAT format, int handOver);
int Graphics_D3D9_ReleaseMemTexture(int index, int handOver);
int Graphics_D3D9_ReleaseIdleMemSurfaces();
int Graphics_D3D9_ReleaseIdleMemTextures();
// Releases the objects of every used entry and clears the entries.
int Graphics_D3D9_ReleaseSysMemCaches();
// The objects of every entry go (the entries stay), and come back.
void Graphics_D3D9_ReleaseMemCacheObjects();
void Graphics_D3D9_RecreateMemCacheObjects();
// The millisecond clock the idle release reads; tests replace it (null: the real one).
void Graphics_D3D9_SetMemCacheClock(int32_t (*clock)());

// ===========================================================================
// Graph textures (RzD3D9Texture.cpp)
// ===========================================================================

// The renderer's record of one texture tile of a graph image (the front-end
// allocates textureRecordSize bytes per tile and knows it as GraphTextureRecord).
struct D3D9GraphTextureRecord {
  IDirect3DBaseTexture9* texture;  // IDirect3DTexture9 or IDirect3DCubeTexture9
  IDirect3DSurface9* surfaces[6];  // level 0 (of each cube face)
  IDirect3DSurface9* msSurface;    // multisampled render target drawn into instead
  IDirect3DSurface9* depthSurface;
  D3DFORMAT format;
  int32_t cube;
  int32_t levels;
};

// The record of a graph's tile (the front-end's GraphTextureRecord is this renderer's).
inline D3D9GraphTextureRecord* D3D9Tile(const GraphTileEntry& tile) {
  return reinterpret_cast<D3D9GraphTextureRecord*>(tile.texture);
}
// The record of a graph's first tile, or null.
D3D9GraphTextureRecord* Graphics_D3D9_FirstTile(const GraphRecord* graph);

int Graphics_D3D9_CreateGraphTexture(GraphImageInfo* image, int handOver);
int Graphics_D3D9_ReleaseGraphTextures(GraphImageInfo* image);
int Graphics_D3D9_BltBmpOrBaseImageToGraph3(const PixelRect* sourceRect, int destX, int destY, int32_t graph,
                                            const BaseImage* image, const BaseImage* alphaImage, int alphaFromRed,
                                            int option, int wholeImage, int handOver);
int Graphics_D3D9_CheckCompressedTransfer(GraphImageInfo* image, int imageFormatCode, int* needConvertImage,
                                          int alphaFormatCode, int* needConvertAlpha);
// 2 for a graph that is not a render target.
int Graphics_D3D9_FillGraph(GraphRecord* graph, int r, int g, int b, int a);
int Graphics_D3D9_CopyGraphRect(GraphRecord* dest, GraphRecord* source, int32_t sourceHandle, int surface, int level,
                                int left, int top, int right, int bottom, int destX, int destY);
// (0, 0)-(width, height) of a surface stretched, unfiltered, into level 0 of
// the graph's first texture; 0, also when there is nothing to copy.
int Graphics_D3D9_CopySurfaceToGraph(IDirect3DSurface9* surface, int width, int height, GraphRecord* graph);
// A Theora movie's Direct3D 9 YUV surface (the decoder makes none here) into
// the graph; 0, -1 without a device.
int Graphics_D3D9_Movie_CopyYUVSurface(void* movie, GraphRecord* graph);

// ===========================================================================
// Draw targets, depth, clear, lock (RzD3D9Target.cpp)
// ===========================================================================

// The surface frames are drawn into: the sub back buffer when there is one, else the back buffer.
IDirect3DSurface9* Graphics_D3D9_ScreenSurface();
// The surface a graph is drawn into at a cube face and level (the multisampled one when it has one).
IDirect3DSurface9* Graphics_D3D9_GraphTargetSurface(const GraphRecord* graph, int surface, int level);
int Graphics_D3D9_SetDrawTarget(int32_t target, int previousSurface, GraphRecord* newGraph,
                                GraphRecord* previousGraph);
int Graphics_D3D9_SetRenderTargetSlot(int slot, int32_t graphHandle, int surface, int level);
int Graphics_D3D9_SyncDrawTargets();
int Graphics_D3D9_ApplyDepthBuffer();
int Graphics_D3D9_ClearDrawScreen(const PixelRect* rect);
// Reads a rectangle of a render target, the screen or one texture tile of a plain graph: *image describes
// the locked pixels until the unlock.
int Graphics_D3D9_LockDrawScreen(const PixelRect* rect, BaseImage* image, GraphRecord* graph, int surface,
                                 int level, int tile = 0);
int Graphics_D3D9_UnlockDrawScreen();
uint32_t Graphics_D3D9_GetPixel(int x, int y);

// The sub back buffer and the present (RzD3D9Present.cpp). The sub back
// buffer is made when a frame cannot go straight into the back buffer; 0, -1
// on failure.
int Graphics_D3D9_SetupSubBackBuffer_Core();
int Graphics_D3D9_BeforeFlip();
// 0; -1 on a failed transfer or present, or a partial-present rectangle wholly off the screen.
int Graphics_D3D9_Present();
int Graphics_D3D9_Present_Flip();
// The sub back buffer's source rectangle fitted into the display through a
// textured quad (a device scale without a texture); 0 or -1.
int Graphics_D3D9_DrawSubBackBufferToBackBuffer(const PixelRect* source);
// The front-end's background colour as a device colour.
D3DCOLOR Graphics_D3D9_BackgroundColor();
// Releases and re-creates the device objects of every handle.
int Graphics_D3D9_ReleaseHandleObjects();
int Graphics_D3D9_RecreateHandleObjects();

}  // namespace ReRaz
