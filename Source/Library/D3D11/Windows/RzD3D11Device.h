// The Direct3D 11 renderer's device and formats (RzD3D11Device.cpp), its
// start-up, shutdown and re-creation with the built-in constant buffers
// (RzD3D11Setup.cpp), and the swap chains, sub back buffer and present
// (RzD3D11SwapChain.cpp).
#pragma once

#include "Core/RzBase.h"
#include "Image/RzBaseImage.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Image/RzPixelConvert.h"
#include "D3D11/Windows/RzD3D11Call.h"
#include "D3D11/Windows/RzD3D11ConstantBuffers.h"

namespace ReRaz {

constexpr int kD3D11MaxAdapters = 16;
constexpr int kD3D11MaxOutputs = 32;
constexpr int kD3D11FormatIndexCount = 51;  // the front-end's pixel-format indices

struct D3D11AdapterInfo {
  DXGI_ADAPTER_DESC desc;
  int32_t outputCount;
  DXGI_OUTPUT_DESC outputs[kD3D11MaxOutputs];
};

struct D3D11FormatTables {
  DXGI_FORMAT color[kD3D11FormatIndexCount];  // 0: no usable format
  DXGI_FORMAT screen;                          // R8G8B8A8_UNORM
  DXGI_FORMAT depthTexture[3];                 // 16, 24, 32 bit
  DXGI_FORMAT depthView[3];                    // shader-resource view
  DXGI_FORMAT depthStencilView[3];
};
extern D3D11FormatTables g_D3D11Formats;

int Graphics_D3D11_CreateDevice();
int Graphics_D3D11_LogAdapters();
const ColorData* Graphics_D3D11_GetDXGIFormatColorData(int dxgiFormat);
// The adapters listed (for tests and the device-name text).
int Graphics_D3D11_GetAdapterCount();
const D3D11AdapterInfo* Graphics_D3D11_GetAdapterInfo(int index);
// The DXGI identifier of a format ("DXGI_FORMAT_R8G8B8A8_UNORM"), or "unknown".
const char16_t* Graphics_D3D11_GetDXGIFormatName(int dxgiFormat);

// A constant buffer with its CPU copy (the bytes after the record).
struct RendererConstantBuffer {
  uint32_t size;
  ID3D11Buffer* buffer;
  uint8_t* data;
  int32_t changed;
  RendererConstantBuffer* next;
  RendererConstantBuffer* prev;
};

struct D3D11Renderer {
  int32_t started;
  int32_t mainSwapChain;
  int32_t fullScreenState;
  int32_t programmableShaders;
  ID3D11Texture3D* volumeTexture;
  ID3D11ShaderResourceView* volumeView;
  ID3D11Texture2D* depthTexture;
  ID3D11DepthStencilView* depthView;
  int32_t depthWidth, depthHeight, depthBits;
  RendererConstantBuffer* constantBufferHead;
  int32_t constantBufferCount;
  RendererConstantBuffer* cbCommon;
  RendererConstantBuffer* cbMatrix;
  RendererConstantBuffer* cbTexture;
  RendererConstantBuffer* cbSkinning;
  RendererConstantBuffer* cbPixel;
  RendererConstantBuffer* cbShadowPixel;
  RendererConstantBuffer* cbFilter;
  // The front-end's API-name and device-name texts (kept here until it has them).
  WChar apiName[32];
  WChar deviceName[128];
  // 1 while the only draw target is a hardware graph with alpha.
  int32_t alphaTarget;
  // A present that could not resize the swap chain tries again next time.
  int32_t resizePending;
};
extern D3D11Renderer g_D3D11Renderer;

// The built-in constant buffer that holds a record of RzD3D11ConstantBuffers.h.
template <class Record>
RendererConstantBuffer* ConstantBufferOf();
template <>
inline RendererConstantBuffer* ConstantBufferOf<D3D11CbCommon>() { return g_D3D11Renderer.cbCommon; }
template <>
inline RendererConstantBuffer* ConstantBufferOf<D3D11CbVsBase>() { return g_D3D11Renderer.cbMatrix; }
template <>
inline RendererConstantBuffer* ConstantBufferOf<D3D11CbVsOtherMatrix>() { return g_D3D11Renderer.cbTexture; }
template <>
inline RendererConstantBuffer* ConstantBufferOf<D3D11CbVsLocalWorldMatrix>() { return g_D3D11Renderer.cbSkinning; }
template <>
inline RendererConstantBuffer* ConstantBufferOf<D3D11CbPsBase>() { return g_D3D11Renderer.cbPixel; }
template <>
inline RendererConstantBuffer* ConstantBufferOf<D3D11CbPsShadowMap>() { return g_D3D11Renderer.cbShadowPixel; }
template <>
inline RendererConstantBuffer* ConstantBufferOf<D3D11CbFilter>() { return g_D3D11Renderer.cbFilter; }

// A buffer's CPU copy as its record, to read (null before the buffers exist).
template <class Record>
const Record* Constants() {
  const RendererConstantBuffer* cb = ConstantBufferOf<Record>();
  return cb ? reinterpret_cast<const Record*>(cb->data) : nullptr;
}
// The same to write: the buffer goes to the device at the next state apply.
template <class Record>
Record* EditConstants() {
  RendererConstantBuffer* cb = ConstantBufferOf<Record>();
  if (!cb) return nullptr;
  cb->changed = 1;
  return reinterpret_cast<Record*>(cb->data);
}

int Graphics_D3D11_Initialize();
int Graphics_D3D11_InitializeDevice();
int Graphics_D3D11_AfterDeviceSetup();
int Graphics_D3D11_Reinitialize(int mode, int width, int height, int colorBits, int refreshRate);
void Graphics_D3D11_ReleaseDeviceObjects();
int Graphics_D3D11_ReleaseRendererObjects();
int Graphics_D3D11_TerminateDeviceCore();
int Graphics_D3D11_Terminate();
int Graphics_D3D11_RecreateHandleObjects();
int Graphics_D3D11_RestoreDrawSettings();
int Graphics_D3D11_SetupRGBToMaxBrightnessVolumeTexture();
RendererConstantBuffer* Graphics_D3D11_ConstantBuffer_Create(uint32_t size, int fromLoadingThread);
int Graphics_D3D11_ConstantBuffer_Delete(RendererConstantBuffer* record);
int Graphics_D3D11_ConstantBuffer_Update(RendererConstantBuffer* record);
int Graphics_D3D11_ConstantBuffer_SetVS(uint32_t startSlot, uint32_t count,
                                        RendererConstantBuffer* const* records);
int Graphics_D3D11_ConstantBuffer_SetPS(uint32_t startSlot, uint32_t count,
                                        RendererConstantBuffer* const* records);
int Graphics_D3D11_SetupConstantBuffers();
int Graphics_D3D11_TerminateConstantBuffers();
int Graphics_D3D11_SetupDepthBuffer();
int Graphics_D3D11_ReleaseSubBackBuffer();
int Graphics_D3D11_ReleaseShaders();
int Graphics_D3D11_ReleaseSimpleTransferStates();
int Graphics_D3D11_ReleaseGeneralIndexBuffer(int format);
int Graphics_D3D11_IsDeviceValid();

constexpr int kSwapChainEntries = 256;

struct SwapChainEntry {
  uint32_t used;
  HWND window;
  uint32_t mainTarget;
  uint32_t fullScreen;
  IDXGISwapChain* swapChain;
  DXGI_SWAP_CHAIN_DESC desc;
  IDXGIOutput* output;
  IDXGIOutput1* output1;
  ID3D11Texture2D* backBuffer;
  D3D11_TEXTURE2D_DESC backBufferDesc;
  ID3D11ShaderResourceView* backBufferView;
  ID3D11RenderTargetView* backBufferTarget;
};

struct SwapChainTable {
  SwapChainEntry entries[kSwapChainEntries];
  int32_t count;
  // The sample description the swap chains settled on.
  UINT sampleCount;
  UINT sampleQuality;
};
extern SwapChainTable g_SwapChains;

struct SubBackBuffer {
  int32_t width, height;
  ID3D11Texture2D* msTexture;  // only with a multisampled screen
  ID3D11Texture2D* texture;
  ID3D11RenderTargetView* target;
  ID3D11ShaderResourceView* view;
  void* transferMemory;
  size_t transferSize;
};
extern SubBackBuffer g_SubBackBuffer;

struct SimpleTransferStates {
  ID3D11BlendState* copyBlend;
  ID3D11BlendState* alphaBlend;
  ID3D11SamplerState* pointSampler;
  ID3D11SamplerState* linearSampler;
  ID3D11SamplerState* pointWrapSampler;
  ID3D11RasterizerState* rasterizer;
  ID3D11DepthStencilState* depthStencil;
};
extern SimpleTransferStates g_SimpleTransfer;

int Graphics_D3D11_SetupSwapChain(HWND window, uint32_t mainTarget);
int Graphics_D3D11_CreateSwapChain(int index);
int Graphics_D3D11_SetupBackBufferViews(int index);
int Graphics_D3D11_ReleaseBackBufferViews(int index);
int Graphics_D3D11_RecreateSwapChain(int index);
int Graphics_D3D11_ResizeSwapChainBuffers(int index, int width, int height);
int Graphics_D3D11_ReleaseSwapChain(HWND window, int index);
int Graphics_D3D11_SetFullscreenState(int fullScreen);
int Graphics_D3D11_SetupSubBackBufferTexture();
int Graphics_D3D11_SetupSimpleTransferStates();
int Graphics_D3D11_StretchRect(ID3D11Texture2D* srcTexture, ID3D11ShaderResourceView* srcView,
                               const PixelRect* srcRect, ID3D11Texture2D* dstTexture,
                               ID3D11RenderTargetView* dstView, const PixelRect* dstRect,
                               int linearFilter, int alphaBlend, ID3D11VertexShader* vertexShader,
                               ID3D11PixelShader* pixelShader, ID3D11Texture2D* src2Texture,
                               ID3D11ShaderResourceView* src2View, const PixelRect* src2Rect,
                               const float* vertices, int useSampler2,
                               ID3D11ShaderResourceView* src3View, int8_t sampler2Wrap);
int Graphics_D3D11_DrawGridStrips(const Vertex2D* vertices, int width, int height);
int Graphics_D3D11_BeforeFlip();
int Graphics_D3D11_Present();

}  // namespace ReRaz
