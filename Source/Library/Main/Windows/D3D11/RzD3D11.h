// The Direct3D 11 renderer: the call layer over Direct3D 11 and DXGI, device
// and formats, start-up and shutdown, swap chains and the present, the
// device-state cache, the vertex batch, the 2D primitives, the built-in
// shaders, graph textures, draw targets and shadow maps.
//
// Everything runs on the main thread; a loading thread reaches the device only
// through the hand-over forms of the call layer (fromLoadingThread). The
// front-end reaches the renderer through its dispatch table
// (GetD3D11BackEndOps, RzD3D11BackEnd.cpp).
#pragma once

#include <d3d11.h>
#include <dxgi1_6.h>

#include <cstdint>

#include "../../RzBaseImage.h"
#include "../../RzGraph.h"
#include "../../RzGraphicsDispatch.h"
#include "../../RzGraphicsState.h"
#include "../../RzGraphicsView.h"
#include "../../RzHandle.h"
#include "../../RzMath.h"
#include "../../RzPixelConvert.h"
#include "RzD3D11ConstantBuffers.h"

namespace ReRaz {

// Declares the renderer's working parts layer by layer, from wrapped device calls up to shadow
// maps, with the global records they share. The 2D primitives reserve room in g_VertexBatch,
// g_D3D11DrawMode holds what the shader choice works from, and g_D3D11State mirrors what the
// context has bound. A change to a setting that waiting vertices depend on therefore needs a flush
// first. Shader constants are edited in CPU copies, marked changed, and sent at the next state
// apply. Libraries, factory and device must exist before the objects made from them, and go in the
// reverse order.
struct MainThreadCallRequest;

// ===========================================================================
// Call layer (RzD3D11Call.cpp)
// ===========================================================================

struct D3D11Objects {
  // Both modules have to stay loaded while an object made from them is alive, because the code
  // behind the interface pointers below lives in these DLLs. Device and factory are therefore
  // released before the libraries are freed.
  HMODULE d3d11Library;
  HMODULE dxgiLibrary;
  IDXGIFactory* factory;
  IDXGIFactory1* factory1;  // the same object as factory, not released apart
  IDXGIFactory2* factory2;  // likewise
  // Belongs to a later DXGI than the base factory, so it can be null on an older system while
  // factory is valid. That is why DXGI_IsFactory6Valid stands apart from DXGI_IsFactoryValid.
  IDXGIFactory6* factory6;
  IDXGIAdapter* adapter;
  IDXGIAdapter1* adapter1;
  IDXGIAdapter2* adapter2;
  IDXGIAdapter3* adapter3;
  IDXGIAdapter4* adapter4;
  ID3D11Device* device;
  ID3D11DeviceContext* context;
  // A plain value, so it needs no release. It tells what the created device can do, which limits
  // the shader models it accepts.
  D3D_FEATURE_LEVEL featureLevel;
  IDXGIDevice1* dxgiDevice;
  ID3D11DeviceContext* deferredContext;  // never created
};
extern D3D11Objects g_D3D11;

// Live-object counters, in the order of the log.
enum D3D11ObjectType : int {
  kD3D11Buffer,
  kD3D11Texture1D,
  kD3D11Texture2D,
  kD3D11Texture3D,
  kD3D11ShaderResourceView,
  kD3D11RenderTargetView,
  kD3D11DepthStencilView,
  kD3D11InputLayout,
  kD3D11VertexShader,
  kD3D11GeometryShader,
  kD3D11PixelShader,
  kD3D11BlendState,
  kD3D11DepthStencilState,
  kD3D11RasterizerState,
  kD3D11SamplerState,
  // Has to stay last: its value, 15, sizes g_D3D11ObjectCount, and the entries before it are the
  // indices 0 to 14.
  kD3D11ObjectTypeCount
};
// The counts are right only while each create through the layer is matched by the release of the
// same kind. An object let go by a bare Release leaves its count too high, which looks like a leak
// in the log.
extern int32_t g_D3D11ObjectCount[kD3D11ObjectTypeCount];

// Test seams. Every context call made through the layer is counted; a fault
// makes the next `count` calls of a method fail with `result` (without
// calling the device).
enum D3D11FaultPoint : int {
  kD3D11FaultPresent,
  kD3D11FaultCreateTexture2D,
  kD3D11FaultCreateBuffer,
  kD3D11FaultMap,
  kD3D11FaultCreatePixelShader,
  kD3D11FaultCreateVertexShader,
  kD3D11FaultResizeBuffers,
  kD3D11FaultPointCount
};
// The result has to differ from S_OK, because D3D11_TakeFault answers S_OK for "no fault". With
// kD3D11FaultPresent, DXGI_ERROR_DEVICE_REMOVED and a count of 2, the next two presents return
// that error and the third reaches the device.
void D3D11_InjectFault(D3D11FaultPoint point, HRESULT result, int count);
void D3D11_ClearFaults();
// The fault to apply to this call, or S_OK (and the count goes down).
HRESULT D3D11_TakeFault(D3D11FaultPoint point);
// Reading it before and after an operation shows how many calls went to the context, for example
// whether a repeated setting was held back by the state cache.
uint64_t D3D11_GetContextCallCount();
// Draw and DrawIndexed calls only.
uint64_t D3D11_GetDrawCallCount();

// The modules are loaded at run time, and the start-up steps build on each other: the libraries
// first, then DXGI_CreateFactory, then D3D11_SetupDevice.
int D3D11_LoadLibrary();
int DXGI_LoadLibrary(int log);
int D3D11_FreeLibrary();
int DXGI_FreeLibrary(int log);
int DXGI_CreateFactory(int log);
int D3D11_SetupDevice();
void DXGI_ReleaseFactory();
// Buffers, views and state objects each hold a reference to the device, so they have to be
// released earlier. One that is left over keeps the device alive past this call.
void D3D11_ReleaseDevice();
int D3D11Device_IsValid();
int DXGI_IsFactoryValid();
int DXGI_IsFactory6Valid();
void D3D11_LogObjectCounts();

// Device methods: the plain name takes the hand-over flag; _Direct does not.
HRESULT D3D11Device_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Buffer** out, int fromLoadingThread);
// It takes no thread flag, so the caller must already be on the right thread. Direct3D 11 demands
// initial data for an immutable buffer and accepts null data for the other usages.
HRESULT D3D11Device_CreateBuffer_Direct(const D3D11_BUFFER_DESC* desc,
                                        const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** out);
// The data array needs one entry per subresource, counted as mip + slice x mip levels. In a cube
// texture with 3 mips, mip 1 of face 2 is entry 1 + 2 x 3 = 7 of 18. A multisampled texture takes
// no initial data.
HRESULT D3D11Device_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out,
                                    int fromLoadingThread);
HRESULT D3D11Device_CreateTexture2D_Direct(const D3D11_TEXTURE2D_DESC* desc,
                                           const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out);
HRESULT D3D11Device_CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** out,
                                    int fromLoadingThread);
// A null desc gives a view of the whole resource in the resource's own format. A typeless texture
// has no such readable format, so it needs a desc that names a typed one.
HRESULT D3D11Device_CreateShaderResourceView(ID3D11Resource* resource,
                                             const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** out, int fromLoadingThread);
HRESULT D3D11Device_CreateShaderResourceView_Direct(ID3D11Resource* resource,
                                                    const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                    ID3D11ShaderResourceView** out);
HRESULT D3D11Device_CreateRenderTargetView(ID3D11Resource* resource,
                                           const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** out, int fromLoadingThread);
HRESULT D3D11Device_CreateRenderTargetView_Direct(ID3D11Resource* resource,
                                                  const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                  ID3D11RenderTargetView** out);
// A view covers a single mip level, so a texture with a mip chain needs one depth view for each
// level that is drawn to.
HRESULT D3D11Device_CreateDepthStencilView(ID3D11Resource* resource,
                                           const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** out, int fromLoadingThread);
HRESULT D3D11Device_CreateDepthStencilView_Direct(ID3D11Resource* resource,
                                                  const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                  ID3D11DepthStencilView** out);
// The code is that of a compiled vertex shader, because Direct3D checks the elements against its
// input signature. The layout then also serves other vertex shaders with the same signature, but
// the bytecode has to be at hand when layouts are built.
HRESULT D3D11Device_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                      const void* code, SIZE_T size, ID3D11InputLayout** out);
HRESULT D3D11Device_CreateVertexShader(const void* code, SIZE_T size, ID3D11VertexShader** out,
                                       int fromLoadingThread);
HRESULT D3D11Device_CreateVertexShader_Direct(const void* code, SIZE_T size,
                                              ID3D11VertexShader** out);
HRESULT D3D11Device_CreateGeometryShader(const void* code, SIZE_T size, ID3D11GeometryShader** out,
                                         int fromLoadingThread);
HRESULT D3D11Device_CreateGeometryShader_Direct(const void* code, SIZE_T size,
                                                ID3D11GeometryShader** out);
HRESULT D3D11Device_CreatePixelShader(const void* code, SIZE_T size, ID3D11PixelShader** out,
                                      int fromLoadingThread);
HRESULT D3D11Device_CreatePixelShader_Direct(const void* code, SIZE_T size,
                                             ID3D11PixelShader** out);
HRESULT D3D11Device_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out);
HRESULT D3D11Device_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                            ID3D11DepthStencilState** out);
HRESULT D3D11Device_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                          ID3D11RasterizerState** out);
HRESULT D3D11Device_CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out);
// The answer is a set of D3D11_FORMAT_SUPPORT bits. A format can be readable in a shader and still
// not be usable as a render target, so test the bit for the intended use and not the HRESULT
// alone.
HRESULT D3D11Device_CheckFormatSupport(DXGI_FORMAT format, UINT* support);
// Lowers *count (and limits *quality) until the format and D16 both take it.
int D3D11Device_CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT* count, UINT* quality,
                                              int failAtOnce, int fromLoadingThread);
// Both count and quality are read and written, so the texture has to be made with the values left
// there, not with those asked for. A valid quality lies below the number of levels the device
// reports: with 4 levels the highest is 3. D16 takes part because a target and the depth buffer
// bound with it must have the same sample description.
int D3D11Device_CheckMultisampleQualityLevels_Direct(DXGI_FORMAT format, UINT* count,
                                                     UINT* quality, int failAtOnce);

// Context methods: the plain name runs on the calling thread; _ASync hands over.
void D3D11DeviceContext_ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]);
// The clear covers the entire view and ignores viewport and scissor rectangle, so clearing just a
// part of a target has to be done in another way, such as drawing a rectangle.
void D3D11DeviceContext_ClearRenderTargetView_ASync(ID3D11RenderTargetView* view,
                                                    const FLOAT color[4], int fromLoadingThread);
// The flags choose D3D11_CLEAR_DEPTH, D3D11_CLEAR_STENCIL or both. Direct3D clamps the depth to
// 0..1.
void D3D11DeviceContext_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                              UINT8 stencil);
void D3D11DeviceContext_ClearDepthStencilView_ASync(ID3D11DepthStencilView* view, UINT flags,
                                                    FLOAT depth, UINT8 stencil,
                                                    int fromLoadingThread);
// Step through rows by mapped->RowPitch, not by width x pixel size: a row of 100 pixels of 4 bytes
// holds 400 bytes, yet the pitch may be 512. D3D11_MAP_WRITE_DISCARD hands out memory with
// undefined contents, so everything that will be read later must be written. After a failed map
// there is no pointer to use and nothing to unmap.
HRESULT D3D11DeviceContext_Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type,
                               UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped);
HRESULT D3D11DeviceContext_Map_ASync(ID3D11Resource* resource, UINT subresource, D3D11_MAP type,
                                     UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped,
                                     int fromLoadingThread);
// Has to follow each successful map of the same subresource. The pointer from the map is dead
// afterwards, and draws must not use the resource before.
void D3D11DeviceContext_Unmap_ASync(ID3D11Resource* resource, UINT subresource,
                                    int fromLoadingThread);
// The right, bottom and back edges of the box are exclusive: left 8 and right 24 cover 16 columns.
// A null box means the whole subresource. With block-compressed formats the box goes in steps of 4
// pixels and rowPitch is that of a row of blocks. Direct3D does not allow this call on dynamic or
// immutable resources.
void D3D11DeviceContext_UpdateSubresource(ID3D11Resource* resource, UINT subresource,
                                          const D3D11_BOX* box, const void* data, UINT rowPitch,
                                          UINT depthPitch);
void D3D11DeviceContext_UpdateSubresource_ASync(ID3D11Resource* resource, UINT subresource,
                                                const D3D11_BOX* box, const void* data,
                                                UINT rowPitch, UINT depthPitch,
                                                int fromLoadingThread);
void D3D11DeviceContext_VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers);
void D3D11DeviceContext_PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers);
// If a view's resource is still bound as a render target, Direct3D binds null in its place. A
// texture that has just been drawn to must leave the targets before it is bound here for reading.
void D3D11DeviceContext_PSSetShaderResources(UINT start, UINT count,
                                             ID3D11ShaderResourceView* const* views);
void D3D11DeviceContext_VSSetShaderResources(UINT start, UINT count,
                                             ID3D11ShaderResourceView* const* views);
void D3D11DeviceContext_GSSetShaderResources(UINT start, UINT count,
                                             ID3D11ShaderResourceView* const* views);
void D3D11DeviceContext_PSSetShader(ID3D11PixelShader* shader);
void D3D11DeviceContext_VSSetShader(ID3D11VertexShader* shader);
void D3D11DeviceContext_GSSetShader(ID3D11GeometryShader* shader);
// D3D11DeviceState has no field for the hull, domain and compute stages. With a hull shader bound,
// draws with point, line or triangle topologies are invalid, so this stage has to be null for
// them.
void D3D11DeviceContext_HSSetShader(ID3D11HullShader* shader);
void D3D11DeviceContext_DSSetShader(ID3D11DomainShader* shader);
void D3D11DeviceContext_CSSetShader(ID3D11ComputeShader* shader);
void D3D11DeviceContext_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers);
void D3D11DeviceContext_IASetInputLayout(ID3D11InputLayout* layout);
void D3D11DeviceContext_IASetVertexBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers,
                                           const UINT* strides, const UINT* offsets);
void D3D11DeviceContext_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset);
void D3D11DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
// The call replaces the whole set: slots beyond count become empty, and a null depth view takes
// the depth buffer away. The views bound together have to agree in size and sample description.
void D3D11DeviceContext_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                           ID3D11DepthStencilView* depth);
void D3D11DeviceContext_OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask);
void D3D11DeviceContext_OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference);
void D3D11DeviceContext_RSSetState(ID3D11RasterizerState* state);
void D3D11DeviceContext_RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
void D3D11DeviceContext_Draw(UINT count, UINT start);
// The base is added to each index before the vertex is fetched, so 16-bit indices can reach
// vertices past 65535: index 10 with base 70000 reads vertex 70010.
void D3D11DeviceContext_DrawIndexed(UINT count, UINT start, INT baseVertex);
// Both resources need the same type and dimensions and compatible formats, since the copy neither
// scales nor converts.
void D3D11DeviceContext_CopyResource(ID3D11Resource* dest, ID3D11Resource* source);
// Copies texels as they are, with no scaling or conversion; the right and bottom edges of the box
// are exclusive. A multisampled or depth-stencil resource can only be copied as a whole
// subresource, so it takes no partial box.
void D3D11DeviceContext_CopySubresourceRegion(ID3D11Resource* dest, UINT destSubresource, UINT x,
                                              UINT y, UINT z, ID3D11Resource* source,
                                              UINT sourceSubresource, const D3D11_BOX* box);
// Turns a multisampled source into a single-sampled destination of the same size, which can then
// be read like a plain texture. The format argument supplies the typed format when the textures
// are typeless.
void D3D11DeviceContext_ResolveSubresource(ID3D11Resource* dest, UINT destSubresource,
                                           ID3D11Resource* source, UINT sourceSubresource,
                                           DXGI_FORMAT format);

// Releases (each subtracts one from its counter first).
void D3D11Buffer_Release(ID3D11Buffer* object);
// The context holds references of its own to bound objects, so a bound buffer outlives this call.
// A pointer to it in g_D3D11State still has to be cleared, because a later object may get the same
// address and would then seem to be bound already.
void D3D11Buffer_Release_ASync(ID3D11Buffer* object, int fromLoadingThread);
void D3D11Texture2D_Release(ID3D11Texture2D* object);
void D3D11Texture2D_Release_ASync(ID3D11Texture2D* object, int fromLoadingThread);
void D3D11Texture3D_Release(ID3D11Texture3D* object);
void D3D11ShaderResourceView_Release(ID3D11ShaderResourceView* object);
void D3D11RenderTargetView_Release(ID3D11RenderTargetView* object);
void D3D11DepthStencilView_Release(ID3D11DepthStencilView* object);
void D3D11DepthStencilView_Release_ASync(ID3D11DepthStencilView* object, int fromLoadingThread);
void D3D11InputLayout_Release(ID3D11InputLayout* object);
void D3D11VertexShader_Release(ID3D11VertexShader* object);
void D3D11VertexShader_Release_ASync(ID3D11VertexShader* object, int fromLoadingThread);
void D3D11GeometryShader_Release(ID3D11GeometryShader* object);
void D3D11PixelShader_Release(ID3D11PixelShader* object);
void D3D11PixelShader_Release_ASync(ID3D11PixelShader* object, int fromLoadingThread);
void D3D11BlendState_Release(ID3D11BlendState* object);
void D3D11DepthStencilState_Release(ID3D11DepthStencilState* object);
void D3D11RasterizerState_Release(ID3D11RasterizerState* object);
void D3D11SamplerState_Release(ID3D11SamplerState* object);

// Swap chains, factories, any COM object.
HRESULT IDXGISwapChain_GetBuffer(IDXGISwapChain* swapChain, UINT index, ID3D11Texture2D** out);
// Depends on factory2, and takes the window as an argument. IDXGIFactory_CreateSwapChain works
// from the base factory and finds the window in its desc. A null fullDesc asks for a windowed swap
// chain.
HRESULT IDXGIFactory2_CreateSwapChainForHwnd(HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                             const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullDesc,
                                             IDXGISwapChain1** out);
HRESULT IDXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out);
// Adapters are walked from index 0 upwards, and DXGI_ERROR_NOT_FOUND marks the end of the list,
// not a fault. The adapter handed out carries a reference that has to be released.
HRESULT IDXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** out);
// The order follows the GPU preference, so index 0 can be a different adapter from index 0 of
// IDXGIFactory_EnumAdapters. Indices must not be carried from one to the other.
HRESULT IDXGIFactory6_EnumAdapterByGpuPreference(UINT index, IDXGIAdapter** out);
// DXGI expects this on the factory that made the window's swap chain, so it belongs after the
// creation of that chain.
HRESULT IDXGIFactory_MakeWindowAssociation(HWND window, UINT flags);
// An interval of 0 shows the frame at once, and 1 to 4 wait for that many vertical blanks: 2 on a
// 60 Hz screen gives 30 frames a second. DXGI_STATUS_OCCLUDED is a success code too, so testing
// for failure and comparing with S_OK give different answers.
HRESULT IDXGISwapChain_Present(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags);
// Fails while a reference to a back buffer is held, and a view or a binding on the context counts
// as one. Hence the order: unbind, Graphics_D3D11_ReleaseBackBufferViews, resize,
// Graphics_D3D11_SetupBackBufferViews. A count of 0 keeps the number of buffers,
// DXGI_FORMAT_UNKNOWN keeps the format, and a width or height of 0 takes the window's client size.
HRESULT IDXGISwapChain_ResizeBuffers(IDXGISwapChain* swapChain, UINT count, UINT width, UINT height,
                                     DXGI_FORMAT format, UINT flags);
void ComObject_Release(IUnknown* object);

// ===========================================================================
// Device and formats (RzD3D11Device.cpp)
// ===========================================================================

constexpr int kD3D11MaxAdapters = 16;
// Sizes the outputs array inside each D3D11AdapterInfo, so a listing has to stop at 32 outputs
// even if DXGI reports more.
constexpr int kD3D11MaxOutputs = 32;
constexpr int kD3D11FormatIndexCount = 51;  // the front-end's pixel-format indices

// Holds the DXGI descriptions by value, so it stays readable after the adapter and output
// interfaces are released. Entries of outputs from outputCount on carry no meaning.
struct D3D11AdapterInfo {
  DXGI_ADAPTER_DESC desc;
  int32_t outputCount;
  DXGI_OUTPUT_DESC outputs[kD3D11MaxOutputs];
};

// A 0 in color is DXGI_FORMAT_UNKNOWN and must not reach texture creation. The three depth arrays
// share one index: 0 for 16 bits, 1 for 24, 2 for 32. They are separate because Direct3D 11 needs
// a typeless texture when the same depth data gets both a depth-stencil view and a shader view,
// and each view then names its own typed format.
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

// ===========================================================================
// Start-up, shutdown and device re-creation (RzD3D11Setup.cpp)
// ===========================================================================

// A constant buffer with its CPU copy (the bytes after the record).
struct RendererConstantBuffer {
  uint32_t size;
  ID3D11Buffer* buffer;
  // Points just behind the record in the same block, so it is not freed on its own and ends
  // together with the record.
  uint8_t* data;
  // Non-zero while the CPU copy is ahead of the device buffer. A write to data that leaves this at
  // 0 does not reach the shaders by itself.
  int32_t changed;
  // A record has to be taken out of this list before its memory goes, or a walk from
  // constantBufferHead runs into freed memory.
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
  // These describe depthTexture and have to change together with it. They let a caller tell
  // whether the buffer still suits the current target, since depth buffer and target must fit each
  // other.
  int32_t depthWidth, depthHeight, depthBits;
  RendererConstantBuffer* constantBufferHead;
  int32_t constantBufferCount;
  // The fields from here to cbFilter are reached by record type through ConstantBufferOf, and the
  // names do not always match: D3D11CbVsBase lives in cbMatrix, D3D11CbVsOtherMatrix in cbTexture
  // and D3D11CbVsLocalWorldMatrix in cbSkinning. They are null until the buffers are set up, which
  // the two accessors below test for.
  RendererConstantBuffer* cbCommon;
  RendererConstantBuffer* cbMatrix;
  RendererConstantBuffer* cbTexture;
  RendererConstantBuffer* cbSkinning;
  RendererConstantBuffer* cbPixel;
  RendererConstantBuffer* cbShadowPixel;
  RendererConstantBuffer* cbFilter;
  // The front-end's API-name and device-name texts (kept here until it has them).
  WChar apiName[32];
  // Takes 127 characters and the terminator, the same length as the Description field of
  // DXGI_ADAPTER_DESC.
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
// The general template has no body, so a record without a specialisation compiles and then fails
// to link. A new specialisation has to stand before the first use of ConstantBufferOf for that
// record.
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
  // Reading does not raise the changed flag, hence the const result. The values are those last
  // written by the CPU and can be ahead of what the device holds.
  const RendererConstantBuffer* cb = ConstantBufferOf<Record>();
  // The cast checks nothing: the buffer must have been created with at least sizeof(Record) bytes,
  // or fields at the end of the record lie outside the copy.
  return cb ? reinterpret_cast<const Record*>(cb->data) : nullptr;
}
// The same to write: the buffer goes to the device at the next state apply.
template <class Record>
Record* EditConstants() {
  RendererConstantBuffer* cb = ConstantBufferOf<Record>();
  // Callers have to test the result, since settings can be made before the constant buffers exist.
  // Such a setting is not stored here and has to be written again later.
  if (!cb) return nullptr;
  // Raised before the caller has written anything, so the write must come before the next state
  // apply. The pointer should not be kept: once the buffer has been sent and the flag cleared, a
  // write through an old pointer stays in the CPU copy. The flag goes up even when the new values
  // equal the old ones.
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
// Device objects die with their device, so they have to be built anew from what the CPU kept, such
// as ShaderHandleRecord::code and BufferHandleRecord::keptData. Contents that existed only in GPU
// memory cannot be brought back this way.
int Graphics_D3D11_RecreateHandleObjects();
int Graphics_D3D11_RestoreDrawSettings();
int Graphics_D3D11_SetupRGBToMaxBrightnessVolumeTexture();
void Graphics_FillRGBToMaxBrightnessVolume(int r, int g, int b, uint8_t* outR, uint8_t* outG,
                                           uint8_t* outB);
// Direct3D 11 takes constant buffers only in multiples of 16 bytes: 20 bytes of constants need a
// buffer of 32.
RendererConstantBuffer* Graphics_D3D11_ConstantBuffer_Create(uint32_t size, int fromLoadingThread);
int Graphics_D3D11_ConstantBuffer_Delete(RendererConstantBuffer* record);
int Graphics_D3D11_ConstantBuffer_Update(RendererConstantBuffer* record);
// The records go to consecutive slots: start 2 with count 3 fills slots 2, 3 and 4. The last slot
// must stay below kD3D11ConstantBufferSlots.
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

// ===========================================================================
// Swap chains, sub back buffer and present (RzD3D11SwapChain.cpp)
// ===========================================================================

constexpr int kSwapChainEntries = 256;

// One window's swap chain and what was made from it. The back buffer and its two views form a
// group that comes and goes with each resize, while swapChain itself stays. The table has a fixed
// size, so used tells taken entries from free ones.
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

// With a multisampled screen the picture in msTexture has to be resolved into texture before view
// can show it. Otherwise msTexture stays null and texture is the only surface.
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

// Ready-made state objects for plain image transfers, kept outside the caches of D3D11DeviceState.
// Once they are bound, the context no longer matches the draw settings, so those have to be bound
// again before the next ordinary draw.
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
// The index is a position in g_SwapChains.entries, from 0 to 255.
int Graphics_D3D11_CreateSwapChain(int index);
int Graphics_D3D11_SetupBackBufferViews(int index);
int Graphics_D3D11_ReleaseBackBufferViews(int index);
int Graphics_D3D11_RecreateSwapChain(int index);
int Graphics_D3D11_ResizeSwapChainBuffers(int index, int width, int height);
// DXGI does not allow a swap chain to be released in full-screen state, so it has to be switched
// back to windowed before its last reference goes.
int Graphics_D3D11_ReleaseSwapChain(HWND window, int index);
int Graphics_D3D11_SetFullscreenState(int fullScreen);
int Graphics_D3D11_SetupSubBackBufferTexture();
int Graphics_D3D11_SetupSimpleTransferStates();
// Draws the source rectangle through a shader instead of copying it, which is what allows scaling,
// filtering and blending that CopySubresourceRegion cannot do. Source and destination must not be
// the same surface, because Direct3D 11 does not let a draw read what it is writing.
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
int Graphics_D3D11_AfterSetDrawTarget(int32_t target);

// ===========================================================================
// Device-state cache (RzD3D11State.cpp)
// ===========================================================================

constexpr int kD3D11Samplers = 16;
// The 128 resource slots, 16 samplers and 14 constant buffers are the limits Direct3D 11 sets for
// one shader stage, so the arrays below cover every slot a stage has.
constexpr int kD3D11ShaderResourceSlots = 128;
constexpr int kD3D11ConstantBufferSlots = 14;
// Direct3D 11 allows 4096 distinct sampler states on a device, fewer than there are slots here.
// The cache can therefore only be filled on demand, and a null slot is normal.
constexpr int kD3D11SamplerCacheSize = 11664;
constexpr int kD3D11RasterizerCacheSize = 64;
constexpr int kD3D11DepthStencilCacheSize = 36;
// Twice kD3D11BlendModeRows (2 x 38 = 76). The number is written out, so it does not follow when
// rows are added.
constexpr int kD3D11BlendCacheSize = 76;
constexpr int kD3D11BlendModeRows = 38;
// Rows of the blend-mode table the renderer picks by name; row n otherwise
// serves the front-end's blend mode n.
constexpr int kD3D11BlendRowCallerDesc = -1;  // the caller's D3D11_BLEND_DESC, not a row
// Row numbers index D3D11BlendModeTable, except for the -1 above. That value has to be dealt with
// before the table is read, or the read lands in front of the array.
constexpr int kD3D11BlendRowNone = 0;
constexpr int kD3D11BlendRowAlpha = 1;
constexpr int kD3D11BlendRowNoneOntoAlpha = 14;  // blend mode 0 onto a target with alpha
constexpr int kD3D11BlendRowSubtract = 16;       // blend mode 3
constexpr int kD3D11BlendRowFromCodes = 32;      // made from the seven engine blend codes

// Holds the wanted settings next to the objects bound now. Samplers, rasterizer, depth-stencil and
// blend share one pattern: a description, a changed flag, the current object, an owned flag and a
// cache of objects. Several setter calls before a draw can thus end in a single bind. The record
// is right only while bindings go through the functions below; a bare call to a context wrapper
// leaves it out of date.
struct D3D11DeviceState {
  // Lighting, material and fog.
  int32_t fogEnable;
  int32_t fogMode;
  uint32_t fogColor;
  float fogStart, fogEnd, fogDensity;
  float ambient[4];
  int32_t maxLightIndex;
  int32_t lightEnable[6];
  LightParams lights[6];
  int32_t lightStored[6];
  int32_t lightingEnable;
  int32_t specularEnable;
  MaterialParams material;
  float materialAdjust[4];
  int32_t useVertexDiffuse;
  int32_t useVertexSpecular;
  // Samplers.
  int32_t drawFilterMode;  // -1 when the samplers differ
  int32_t maxAnisotropy;   // -1 when the samplers differ
  int32_t samplersChanged;
  // Works together with samplersChanged, which sums up all 16. A setter has to raise both, since
  // the sum lets an apply pass over the samplers without looking at each one.
  int32_t samplerChanged[kD3D11Samplers];
  D3D11_SAMPLER_DESC samplerDesc[kD3D11Samplers];
  ID3D11SamplerState* sampler[kD3D11Samplers];
  // Tells whether the slot's object is its own or comes from samplerCache. Releasing a cached
  // object through the slot would leave a dead pointer in the cache.
  int32_t samplerOwned[kD3D11Samplers];
  ID3D11SamplerState* samplerCache[kD3D11SamplerCacheSize];
  // Rasterizer.
  int32_t rasterizerChanged;
  D3D11_RASTERIZER_DESC rasterizerDesc;
  ID3D11RasterizerState* rasterizer;
  int32_t rasterizerOwned;
  ID3D11RasterizerState* rasterizerCache[kD3D11RasterizerCacheSize];
  D3D11_VIEWPORT viewport;
  // Depth-stencil.
  int32_t depthStencilChanged;
  D3D11_DEPTH_STENCIL_DESC depthStencilDesc;
  ID3D11DepthStencilState* depthStencil;
  int32_t depthStencilOwned;
  ID3D11DepthStencilState* depthStencilCache[kD3D11DepthStencilCacheSize];
  // Blend: row, the seven engine codes, keep-destination-alpha.
  int32_t blendRow;
  // These matter for kD3D11BlendRowFromCodes. Two settings with row 32 are the same only if all
  // seven codes agree, so comparing blendRow alone is not enough.
  int32_t blendCodes[7];
  int32_t keepDestinationAlpha;
  int32_t blendChanged;
  // Stands in for a table row when blendRow is kD3D11BlendRowCallerDesc.
  D3D11_BLEND_DESC callerBlendDesc;
  ID3D11BlendState* blend;
  int32_t blendOwned;
  ID3D11BlendState* blendCache[kD3D11BlendCacheSize];
  // Shader resources (shared by the pixel, vertex and geometry stages).
  ID3D11ShaderResourceView* views[kD3D11ShaderResourceSlots];
  // Shader choice and bindings.
  int32_t alphaTestOn;
  int32_t alphaTestFunction;  // as in the pixel constants
  int32_t alphaTestReference;  // 0..255 or -1
  // Direct3D 11 has no fixed alpha-test state, so the test has to be made in the pixel shader.
  // That is why the function and reference travel as pixel constants.
  int32_t alphaTestInShader;
  D3D11_PRIMITIVE_TOPOLOGY topology;
  ID3D11Buffer* vsConstantBuffers[kD3D11ConstantBufferSlots];
  ID3D11Buffer* psConstantBuffers[kD3D11ConstantBufferSlots];
  int32_t userVertexShader;
  ID3D11VertexShader* vertexShader;
  ID3D11GeometryShader* geometryShader;
  int32_t pixelShaderByChoice;
  ID3D11PixelShader* pixelShader;
  ID3D11Buffer* indexBuffer;
  // Part of the binding, as vertexStride is for the vertex buffer: the same buffer read with
  // 32-bit instead of 16-bit indices needs a new bind although the pointer has not changed.
  DXGI_FORMAT indexFormat;
  ID3D11InputLayout* inputLayout;
  ID3D11Buffer* vertexBuffer;
  UINT vertexStride;
  // Targets.
  ID3D11Texture2D* targetTexture[8];
  // Copies of the descriptions, so size and sample count of a target can be read without asking
  // the texture. The eight slots are the most Direct3D 11 can draw to at once.
  D3D11_TEXTURE2D_DESC targetDesc[8];
  ID3D11RenderTargetView* targetView[8];
  ID3D11Texture2D* depthTexture;
  D3D11_TEXTURE2D_DESC depthDesc;
  ID3D11DepthStencilView* depthView;
  // Texture transform.
  int32_t textureTransformEnable;
  Mat44F textureTransform;
  int32_t force;
};
extern D3D11DeviceState g_D3D11State;

// One row of the blend-mode table: shader kind, the render-target blend
// description, alpha-test-at-zero.
struct D3D11BlendModeRow {
  int32_t kind;
  // These follow the order of D3D11_RENDER_TARGET_BLEND_DESC, with mask as its write mask. In a
  // mask, red, green, blue and alpha count 1, 2, 4 and 8, so 15 writes all channels and 7 leaves
  // the destination's alpha untouched.
  int32_t enable, src, dest, op, srcAlpha, destAlpha, opAlpha, mask;
  int32_t alphaTestAtZero;
};
extern const D3D11BlendModeRow D3D11BlendModeTable[kD3D11BlendModeRows];

int Graphics_D3D11_DeviceState_SetVertexShader(ID3D11VertexShader* shader, int user);
int Graphics_D3D11_DeviceState_SetPixelShader(ID3D11PixelShader* shader, int chosenByShaderChoice);
int Graphics_D3D11_DeviceState_SetUserVertexShader(int32_t shaderHandle);
int Graphics_D3D11_DeviceState_SetUserPixelShader(int32_t shaderHandle);
int Graphics_D3D11_DeviceState_SetUserGeometryShader(int32_t shaderHandle);
int Graphics_D3D11_DeviceState_SetGeometryShader(ID3D11GeometryShader* shader);
int Graphics_D3D11_DeviceState_ResetGeometryShader();
int Graphics_D3D11_DeviceState_ResetVertexShader(int keepUser);
int Graphics_D3D11_DeviceState_SetInputLayout(ID3D11InputLayout* layout);
int Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
int Graphics_D3D11_DeviceState_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format);
int Graphics_D3D11_DeviceState_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride);
int Graphics_D3D11_DeviceState_SetVSConstantBuffers(int start, int count,
                                                    ID3D11Buffer* const* buffers);
int Graphics_D3D11_DeviceState_SetPSConstantBuffers(int start, int count,
                                                    ID3D11Buffer* const* buffers);
int Graphics_D3D11_DeviceState_SetShaderResourceViews(int start, int count,
                                                      ID3D11ShaderResourceView* const* views);
int Graphics_D3D11_DeviceState_SetRenderTarget(ID3D11Texture2D* texture,
                                               ID3D11RenderTargetView* view, int slot);
int Graphics_D3D11_DeviceState_SetDepthStencil(ID3D11Texture2D* texture,
                                               ID3D11DepthStencilView* view);
// OMSetRenderTargets replaces the whole set, so all slots and the depth view have to go out
// together. Slots are therefore recorded first, and the context does not see a half-changed set
// with mixed sizes.
int Graphics_D3D11_DeviceState_ApplyRenderTargets();
int Graphics_D3D11_DeviceState_SetViewport(const D3D11_VIEWPORT* viewport);
int Graphics_D3D11_DeviceState_SetViewportRect(int x1, int y1, int x2, int y2);
int Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER filter, int sampler);
// Direct3D 11 takes 1 to 16 here and uses the value only with an anisotropic filter.
int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int value, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressModeU(int mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressModeV(int mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressModeW(int mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressMode(int mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressModeUVW(int u, int v, int w, int sampler);
int Graphics_D3D11_DeviceState_SetDrawFilterMode(int mode);
int Graphics_D3D11_DeviceState_SetFillMode(int mode);
int Graphics_D3D11_DeviceState_SetCullMode(int mode);
int Graphics_D3D11_DeviceState_SetDepthBias(int bias);
int Graphics_D3D11_DeviceState_SetDepthEnable(int enable);
// Has an effect only while the depth test is on, because Direct3D 11 writes no depth with the test
// off. To write without comparing, keep the test on and use a function that passes in each case.
int Graphics_D3D11_DeviceState_SetDepthWriteEnable(int enable);
int Graphics_D3D11_DeviceState_SetDepthFunc(int function);
int Graphics_D3D11_DeviceState_SetBlendDesc(int row, const int32_t* codes, int keepDestinationAlpha);
int Graphics_D3D11_DeviceState_SetAlphaTestMode(int function);
int Graphics_D3D11_DeviceState_SetAlphaTestRef(int reference);
int Graphics_D3D11_DeviceState_SetCommonVector0(const float* values);
int Graphics_D3D11_DeviceState_SetModelDrawFlag(int on);
int Graphics_D3D11_DeviceState_SetModelFloatParam(float value);
int Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(int on);
int Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(int on);
int Graphics_D3D11_DeviceState_SetSpecularEnable(int on);
int Graphics_D3D11_DeviceState_SetLighting(int on);
int Graphics_D3D11_DeviceState_SetFogEnable(int on);
int Graphics_D3D11_DeviceState_SetFogMode(int mode);
int Graphics_D3D11_DeviceState_SetFogColor(uint32_t color);
int Graphics_D3D11_DeviceState_SetFogStartEnd(float start, float end);
int Graphics_D3D11_DeviceState_SetFogDensity(float density);
int Graphics_D3D11_DeviceState_UpdateFogConstants();
int Graphics_D3D11_DeviceState_SetAmbientColor(const float* color);
int Graphics_D3D11_DeviceState_SetLightEnable(int slot, int on);
int Graphics_D3D11_DeviceState_SetLightParam(int slot, const LightParams* light);
int Graphics_D3D11_DeviceState_SetMaterial(const MaterialParams* material);
int Graphics_D3D11_DeviceState_UpdateAmbientConstants();
int Graphics_D3D11_DeviceState_SetWorldMatrix(const Mat44F* matrix);
int Graphics_D3D11_DeviceState_SetViewMatrix(const Mat44F* matrix);
int Graphics_D3D11_DeviceState_SetScreenMatrix(const Mat44F* matrix);
int Graphics_D3D11_DeviceState_SetTextureTransformMatrix(int enable, const Mat44F* matrix);
int Graphics_D3D11_DeviceState_UpdateTextureTransformConstants();
int Graphics_D3D11_DeviceState_SetupShaderForDraw();
int Graphics_D3D11_DeviceState_ApplyStateObjectsCore();
int Graphics_D3D11_DeviceState_ApplyStateObjects();
// For when the context was changed without this record knowing. The usual comparison would then
// find the settings equal and leave out calls that are needed.
int Graphics_D3D11_DeviceState_ApplyStateObjects_Forced();
void Graphics_D3D11_DeviceState_ReapplyAll();
int Graphics_D3D11_DeviceState_SetDefault();
int Graphics_D3D11_SetDefaultDrawState();
// The current blend object may be one of the cached ones, so the pointer in g_D3D11State must not
// be used after this. The same holds for the three functions below.
void Graphics_D3D11_ReleaseBlendStateCache();
void Graphics_D3D11_ReleaseDepthStencilStateCache();
void Graphics_D3D11_ReleaseRasterizerStateCache();
void Graphics_D3D11_ReleaseSamplerStateCache();
uint32_t Graphics_D3D11_GetDrawColorPacked();
// Forgets every binding the device held (shutdown and re-creation).
void Graphics_D3D11_DeviceState_ForgetBindings();

// ===========================================================================
// Vertex batch and direct drawing (RzD3D11Batch.cpp)
// ===========================================================================

constexpr uint32_t kVertexBatchBytes = 65536;
// The same count sizes kVertexFormatStride, formatVS and formatLayout, so one format id picks the
// stride, vertex shader and input layout that belong together. A new format needs an entry in all
// three.
constexpr int kVertexFormatCount = 8;
extern const uint32_t kVertexFormatStride[kVertexFormatCount];

// Vertices wait here until one draw call takes them all. A draw call has one topology and one
// set-up, so a primitive that differs in kind, textureKind or topology cannot join those waiting
// and needs a flush first. Space ends at kVertexBatchBytes: vertices of 32 bytes, for instance,
// would fit 65536 / 32 = 2048 times.
struct VertexBatch {
  uint8_t* mapped;
  uint8_t* write;
  ID3D11Buffer* buffer;
  uint32_t count;
  int32_t kind;         // 0 2D, 1 3D
  int32_t textureKind;  // 0 none, 1 texture, 2 texture and blend texture
  uint32_t topology;
  // Kept in the packed form of a vertex, so it can be stored in each new vertex without
  // conversion.
  uint32_t drawColor;   // vertex colour byte order
  uint32_t suppress;
  ID3D11Buffer* generalVertexBuffer;
  // The capacity of the buffer above in bytes. It has to be reset along with the buffer, or a
  // later request would seem to be met by a buffer that is gone.
  uint32_t generalVertexBufferSize;
  ID3D11Buffer* generalIndexBuffer16;
  uint32_t generalIndexBuffer16Size;
  ID3D11Buffer* generalIndexBuffer32;
  uint32_t generalIndexBuffer32Size;
};
extern VertexBatch g_VertexBatch;

struct GraphTextureRecord;

// The draw mode the shader choice works from, and the 2D set-up record.
struct D3D11DrawMode {
  // A 2D set-up can be left out when it asks for the same flags as the last one. Whatever disturbs
  // that set-up has to raise setupStale, because the flags alone would still look equal.
  uint32_t lastSetupFlags;
  uint32_t setupStale;
  GraphTextureRecord* texture;
  GraphTextureRecord* blendTexture;
  float blendWidth, blendHeight, blendInvWidth, blendInvHeight;
  int32_t blendGraphMode;    // 0 value, 1 border, 2 mask
  int32_t blendGraphValue;   // mode 0
  int32_t blendBorderValue;  // mode 1
  int32_t blendBorderRange;
  int32_t alphaTestMode;     // -1 none
  int32_t alphaTestRef;
  int32_t blendMode;
  int32_t blendValues[7];
  int32_t alphaTestFlag;
  int32_t alphaChannelFlag;
  int32_t switchA, switchB, switchC;
  int32_t keepDestinationAlpha;
  int32_t shaderChoiceStale;
  int32_t textureBindingStale;
  uint32_t drawCalls;  // the draw-call counter (the front-end's flip reads it)
};
extern D3D11DrawMode g_D3D11DrawMode;

int Graphics_D3D11_SetupStandardVertexBuffer();
// Has to run before a texture, blend mode, target or constant changes that the waiting vertices
// rely on. Otherwise they are drawn later with the new setting.
int Graphics_D3D11_FlushVertexBatch(int kind, int fromLoadingThread);
int Graphics_D3D11_FlushVertexBatch_MainThread(MainThreadCallRequest* request);
// The flush idiom: the batch, then a pending model draw.
void Graphics_D3D11_FlushAll();
// Draws at once, past the batch. Vertices still waiting have to be flushed before, or they appear
// on top of this draw instead of beneath it.
int Graphics_D3D11_DrawPrimitiveDirect(int formatId, D3D11_PRIMITIVE_TOPOLOGY topology,
                                       const void* vertices, int vertexCount, int setVertexShader);
// With DXGI_FORMAT_R16_UINT an index goes up to 65535, so more vertices need DXGI_FORMAT_R32_UINT.
// In strip topologies the highest index value, 0xFFFF or 0xFFFFFFFF, ends the strip instead of
// naming a vertex.
int Graphics_D3D11_DrawIndexedPrimitiveDirect(int formatId, D3D11_PRIMITIVE_TOPOLOGY topology,
                                              const void* vertices, int vertexCount,
                                              const void* indices, int indexCount,
                                              DXGI_FORMAT indexFormat, int setVertexShader);
int Graphics_D3D11_SetupGeneralVertexBuffer(uint32_t bytes);
int Graphics_D3D11_SetupGeneralIndexBuffer(uint32_t bytes, DXGI_FORMAT indexFormat);
void Graphics_D3D11_DeviceState_SetupDraw2D(uint32_t flags);
int Graphics_D3D11_DrawMode_SetTexture(GraphTextureRecord* texture);
int Graphics_D3D11_DrawMode_SetBlendTexture(GraphTextureRecord* texture, int width, int height);
// What params must hold depends on mode: a single value for mode 0, the border value and its range
// for mode 1. The compiler cannot check the length, so a short array is read past its end.
int Graphics_D3D11_DrawMode_SetBlendGraphParam(int mode, const int32_t* params);
int Graphics_D3D11_DrawMode_SetAlphaTest(int mode, int reference);
int Graphics_D3D11_DrawMode_SetBlendMode(int blendMode, const int32_t* blendValues, int alphaTest,
                                         int alphaChannel);
int Graphics_D3D11_DrawMode_SetConstantSwitchA(int on);
int Graphics_D3D11_DrawMode_SetConstantSwitchB(int on);
int Graphics_D3D11_DrawMode_SetConstantSwitchC(int on);
int Graphics_D3D11_DrawMode_SetKeepDestinationAlpha(int value);
// Resets the batch and the draw mode after a default set-up or re-creation.
void Graphics_D3D11_ResetVertexBatch();
// Room for n vertices of the topology in the 2D batch (the reservation
// idiom); null when the batch cannot take them.
uint8_t* Graphics_D3D11_ReserveVertices(uint32_t n, uint32_t topology);

// ===========================================================================
// 2D drawing primitives (RzD3D11Draw2D.cpp)
// ===========================================================================

int Graphics_D3D11_DrawLine(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_D3D11_DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_D3D11_DrawFilledRectangle(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_D3D11_DrawThickLine(const float* corners, uint32_t color, int fill);
int Graphics_D3D11_DrawCircle(int cx, int cy, int r, uint32_t color, int fill, int rightLessOne,
                              int bottomLessOne);
int Graphics_D3D11_DrawCircleThick(int cx, int cy, int r, uint32_t color, int thickness);
int Graphics_D3D11_DrawVertexArray2D(const Vertex2D* vertices, int count, int topology,
                                     GraphRecord* graph, int transparent, int use3D,
                                     int tileIndex);
int Graphics_D3D11_DrawGraphAtPoint(int x, int y, float xf, float yf, GraphRecord* graph,
                                    GraphRecord* blendGraph, int transparent, int pixelExact);
int Graphics_D3D11_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f,
                                      float x2f, float y2f, GraphRecord* graph,
                                      GraphRecord* blendGraph, int transparent, int pixelExact);
int Graphics_D3D11_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle,
                                    GraphRecord* graph, GraphRecord* blendGraph, int transparent,
                                    int reverseX, int reverseY, int pixelExact);
// Four corners with x and y make eight values, so the array has to hold at least that many.
int Graphics_D3D11_DrawGraphToQuad(const int32_t* corners, GraphRecord* graph,
                                   GraphRecord* blendGraph, int transparent, int ignored);
int Graphics_D3D11_DrawGraphToQuadFloat(const float* corners, GraphRecord* graph,
                                        GraphRecord* blendGraph, int transparent, int ignored);
// Two triangles each interpolate the texture on their own, so a quad that is not a parallelogram
// shows a kink along the diagonal.
int Graphics_D3D11_DrawGraphTileToQuad(const float* corners, const GraphTileDrawEntry* tile,
                                       int forceTwoTriangles);
int Graphics_D3D11_DrawGraphQuadList(const GraphQuadList* list, GraphRecord* graph,
                                     GraphRecord* blendGraph);

// ===========================================================================
// Built-in shaders, input layouts, user shaders (RzD3D11Shader.cpp)
// ===========================================================================

constexpr int kBaseShaderSlots = 259;
constexpr int kBlendMixShaderSlots = 512;
constexpr int kNormal3DShaderSlots = 2822;
constexpr int kModelShaderSlots = 2476;
// Base-set slot groups.
constexpr int kBaseSlotFormatVS = 0;
// The groups follow each other without gaps: 8 vertex shaders in 0 to 7, 14 shaders without
// texture in 8 to 21, 224 with texture in 22 to 245, two mask shaders, two groups of four up to
// 255, and the transfer shaders in 256 to 258. That makes the 259 of kBaseShaderSlots. The group
// sizes match the arrays of D3D11ShaderObjects, so a group that grows moves all later ones.
constexpr int kBaseSlotNoTexturePS = 8;
constexpr int kBaseSlotTexturePS = 22;
constexpr int kBaseSlotMaskPS = 246;
constexpr int kBaseSlotMaskReversePS = 247;
// Four slots, one for each channel, with the channel number 0 to 3 added. For channel 2 the plain
// shader is slot 248 + 2 = 250 and the reversed one 252 + 2 = 254.
constexpr int kBaseSlotMaskChannelPS = 248;
constexpr int kBaseSlotMaskChannelReversePS = 252;
constexpr int kBaseSlotTransferVS = 256;
constexpr int kBaseSlotTransferVS8 = 257;
constexpr int kBaseSlotTransferPS = 258;

struct ShaderCodeEntry {
  const void* code;  // null for an empty slot
  uint32_t size;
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
  ID3D11InputLayout* formatLayout[kVertexFormatCount];
  ID3D11InputLayout* transferLayout;
  ID3D11InputLayout* transferLayout8;
  ID3D11InputLayout* modelLayout[6];
};
extern D3D11ShaderObjects g_D3D11Shaders;

// The light-combination index tables built with the base set.
struct D3D11LightCombinationTables {
  // Six lights of four kinds give 4 x 4 x 4 x 4 x 4 x 4 = 4096 ordered combinations. Without
  // regard to order only 84 remain, the ways to choose six out of four kinds with repetition (9
  // over 3), so many entries here share a tuple.
  int16_t six[4096];        // six kinds in base 4
  uint8_t sixTuple[84][6];
  int16_t three[64];        // three kinds in base 4
  uint8_t threeTuple[20][3];
  int16_t threeClass[27];   // three classes in base 3
  // The smaller tables follow the same count: three lights of four kinds give 64 ordered and 20
  // unordered combinations, and three classes give 27 and 10.
  uint8_t threeClassTuple[10][3];
};
extern D3D11LightCombinationTables g_D3D11LightCombinations;

int Graphics_D3D11_ShaderCode_Base_Setup();
int Graphics_D3D11_ShaderCode_Base_Terminate();
// The light-combination tables come into being with the base set, so that set has to be built
// before code that looks up lit shaders through them.
int Graphics_D3D11_ShaderCode_Normal3D_Setup();
int Graphics_D3D11_ShaderCode_Model_Setup();
const ShaderCodeEntry* Graphics_D3D11_GetBaseShaderCode(int slot);
const ShaderCodeEntry* Graphics_D3D11_GetBlendMixShaderCode(int slot);
// The filter archive opened from memory, or null.
struct ArchiveRecord;
ArchiveRecord* Graphics_D3D11_GetFilterShaderArchive();
int Graphics_D3D11_SetupShaders();
// The two arrays run in parallel: entry n belongs to object n, and both need at least count
// elements. An empty entry has no code to build from, so check an object for null before binding
// it.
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
  // The interface behind this pointer depends on kind: a vertex shader for 0, a pixel shader for
  // 1, a geometry shader for 2. Read kind before casting, since the compiler cannot catch a wrong
  // one.
  void* d3d11Object;
  // Fills the record up: 128 bytes of header, 24 for two integers and two pointers, and 32 here
  // make 184. The sum counts pointers as 8 bytes, so the assert below guards the layout shared
  // with the front-end.
  uint8_t reserved[184 - 128 - 24];
};
static_assert(sizeof(ShaderHandleRecord) == 184, "ShaderHandleRecord layout");

// ===========================================================================
// Graph textures and image transfer (RzD3D11Texture.cpp)
// ===========================================================================

struct GraphTextureRecord {
  // A multisampled graph is drawn in this texture and has to be resolved into texture before view
  // shows the result. It is null for a graph without multisampling.
  ID3D11Texture2D* msTexture;
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  // An array of views, one for each face and mip: a cube graph with 4 mips has 6 x 4 = 24.
  // targetCount is the bound to use when walking or releasing it.
  ID3D11RenderTargetView** targets;  // faces x mips
  int32_t targetCount;
  ID3D11Texture2D* depthTexture;
  // Each level needs a view of its own because the depth surface has to match the target in size:
  // level 1 of a graph 256 pixels wide is drawn with a depth level 128 wide.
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
// Compressed blocks can be sent unchanged only when the image already has the texture's own block
// format. The two output flags tell the caller which image, colour or alpha, has to be converted
// first.
int Graphics_D3D11_CheckCompressedTransfer(GraphImageInfo* image, int imageFormatCode,
                                           int* needConvertImage, int alphaFormatCode,
                                           int* needConvertAlpha);
int Graphics_D3D11_Texture_SetupCommonBuffer(size_t bytes);
void Graphics_D3D11_Texture_FreeCommonBuffer();
int Graphics_D3D11_FillGraph(GraphRecord* graph, int r, int g, int b, int a);
int Graphics_D3D11_CopyGraphRect(GraphRecord* dest, GraphRecord* source, int32_t sourceHandle,
                                 int surface, int level, int sourceWidth, int sourceHeight, int left,
                                 int top, int right, int bottom, int destX, int destY);
// Reading back makes the CPU wait until the GPU has finished the drawing so far. For many pixels,
// one Graphics_D3D11_LockDrawScreen over the area costs that wait once instead of once per pixel.
uint32_t Graphics_D3D11_GetPixel(int x, int y);

// The device buffer of a VertexBuffer or IndexBuffer handle (168 bytes) and
// of a ShaderConstantBuffer handle (152 bytes), as the renderer reads them.
struct BufferHandleRecord {
  HandleRecordHeader header;
  int32_t elementSize;  // vertex stride or index size
  int32_t elementCount;
  void* keptData;       // the CPU copy written back after a re-creation
  ID3D11Buffer* d3d11Buffer;
  // 128 bytes of header, 24 of fields and 16 here make 168. A new field has to be taken out of
  // this space.
  uint8_t reserved[168 - 128 - 24];
};
static_assert(sizeof(BufferHandleRecord) == 168, "BufferHandleRecord layout");
struct ConstantBufferHandleRecord {
  HandleRecordHeader header;
  RendererConstantBuffer* buffer;
  // 128 bytes of header, one 8-byte pointer and 16 bytes here make 152.
  uint8_t reserved[152 - 128 - 8];
};
static_assert(sizeof(ConstantBufferHandleRecord) == 152, "ConstantBufferHandleRecord layout");

int Graphics_D3D11_VertexIndexBuffer_SetData(void* handleRecord, int start, const void* data,
                                             int count);
int Graphics_D3D11_ReleaseBufferHandle(void* handleRecord);
int Graphics_D3D11_ShaderConstantBuffer_Release(void* handleRecord);

// ===========================================================================
// Draw targets, clearing and read-back (RzD3D11Target.cpp)
// ===========================================================================

struct ShadowMapRecord;

// The previous target is passed along with the new one because leaving a target can need work too,
// such as resolving a multisampled graph before it is read as a texture.
int Graphics_D3D11_SetDrawTarget(int32_t target, int previousSurface, int previousLevel,
                                 GraphRecord* newGraph, GraphRecord* previousGraph,
                                 void* newShadowMap, void* previousShadowMap);
int Graphics_D3D11_SetDrawTargetCore(GraphRecord* newGraph, int surface, int level,
                                     GraphRecord* oldGraph, int oldSurface,
                                     ShadowMapRecord* shadowMap, ID3D11RenderTargetView* rawView,
                                     ID3D11DepthStencilView* depthView);
// Slot runs from 0 to 7, like targetView in the device state. Targets bound side by side need the
// same size and sample description.
int Graphics_D3D11_SetRenderTargetSlot(int slot, int32_t graphHandle, int surface, int mip);
int Graphics_D3D11_SyncDrawTargets();
int Graphics_D3D11_RefreshAlphaTargetFlag();
int Graphics_D3D11_ApplyDepthBuffer();
int Graphics_D3D11_ApplyDepthBufferCore(ID3D11DepthStencilView* depthView);
int Graphics_D3D11_ClearDrawScreen(const PixelRect* rect);
// Has to be paired with Graphics_D3D11_UnlockDrawScreen. The pixels handed out through image are
// valid only in between, and rows have to be stepped by the image's pitch, as it can be larger
// than the visible row.
int Graphics_D3D11_LockDrawScreen(const PixelRect* rect, BaseImage* image, int32_t target,
                                  GraphRecord* graph, int arraySlice, int mip, int option1,
                                  int option2);
// A texture that is drawn to cannot be mapped for reading, so the area is copied into a staging
// texture and that one is mapped. The staging texture goes out through stagingOut because it has
// to stay alive as long as the pixels are in use.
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

// The masks: no mask screen exists in this engine, so the buffers stay absent.
int Graphics_D3D11_Mask_BeginRect(const PixelRect* rect);
int Graphics_D3D11_Mask_ApplyToRect(const PixelRect* rect);
int Graphics_D3D11_Mask_ReleaseAll();
int Graphics_D3D11_Mask_ReleaseForResize();
int Graphics_D3D11_Mask_CreateBuffers(int width, int height);
int Graphics_D3D11_Mask_UploadMaskData(const PixelRect* rect);
int Graphics_D3D11_Mask_SelectDrawTarget(int flag);

// ===========================================================================
// Shadow maps (RzD3D11Shadow.cpp)
// ===========================================================================

// The ShadowMap handle record as the renderer reads it (type 18, 1232 bytes).
struct ShadowMapRecord {
  HandleRecordHeader header;
  int32_t floatFormat;
  int32_t bitDepth;
  int32_t colorFormatIndex;  // written by the renderer
  int32_t depthFormatIndex;  // written by the renderer
  int32_t width, height;
  // The element in row r and column c is at r x 4 + c, so row 3, column 0 is entry 12. HLSL packs
  // matrices by column unless told otherwise, so check the shader's declaration before copying
  // this into constants.
  float lightViewProjection[16];  // row-major
  float shaderParams[2];
  // Of the two textures only this one has a shader view, so the shaders read the map through it.
  // depthTexture serves the depth test while the map itself is drawn.
  ID3D11Texture2D* colorTexture;
  ID3D11ShaderResourceView* colorView;
  ID3D11RenderTargetView* colorTarget;
  ID3D11Texture2D* depthTexture;
  ID3D11DepthStencilView* depthView;
  // Six integers, a matrix of 64 bytes and two floats make 96 bytes, and five pointers make 40.
  // With the 128-byte header that leaves 968 bytes here of the 1232.
  uint8_t reserved[1232 - 128 - 96 - 40];
};
static_assert(sizeof(ShadowMapRecord) == 1232, "ShadowMapRecord layout");

// Up to three shadow maps in use (the front-end has no list yet: all -1).
extern int32_t g_D3D11ShadowMapSlots[3];

ShadowMapRecord* Graphics_D3D11_GetShadowMapRecord(int32_t handle, int noWait);
int Graphics_D3D11_CreateShadowMapTexture(ShadowMapRecord* record, int fromLoadingThread);
int Graphics_D3D11_ReleaseShadowMap(ShadowMapRecord* record);
void Graphics_D3D11_RefreshLightShaderState();
void Graphics_D3D11_RefreshShadowMapState();
int Graphics_D3D11_ClearShadowMapSlot();

}  // namespace ReRaz
