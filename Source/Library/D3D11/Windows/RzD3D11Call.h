// The Direct3D 11 renderer's call layer (RzD3D11Call.cpp): the library and
// device objects, live-object counters, and one function per Direct3D 11 and
// DXGI call the renderer makes, each counted and fault-injectable for tests;
// the hand-over forms take a loading thread's call to the main thread.
#pragma once

#include <d3d11.h>
#include <dxgi1_6.h>

#include <cstdint>

#include "Core/Windows/RzComRelease.h"

// The user32 macro of that name would rename the front-end's DrawState in
// files that include the engine's headers after this one.
#undef DrawState

namespace ReRaz {

struct MainThreadCallRequest;

// The DXGI interfaces with higher numbers add methods to the lower ones and exist only where the
// installed Windows has them, so a numbered pointer needs a null check before a method is called
// through it.
struct D3D11Objects {
  // Objects made through these two DLLs run code inside them, so both modules have to stay loaded
  // until the last such object is released.
  HMODULE d3d11Library;
  HMODULE dxgiLibrary;
  IDXGIFactory* factory;
  IDXGIFactory1* factory1;  // the same object as factory, not released apart
  IDXGIFactory2* factory2;  // likewise
  IDXGIFactory6* factory6;
  IDXGIAdapter* adapter;
  IDXGIAdapter1* adapter1;
  IDXGIAdapter2* adapter2;
  IDXGIAdapter3* adapter3;
  IDXGIAdapter4* adapter4;
  ID3D11Device* device;
  // The immediate context, which one thread at a time may use. Device methods are free-threaded
  // unless the device was created single-threaded, so the hand-over matters most for context
  // calls.
  ID3D11DeviceContext* context;
  D3D_FEATURE_LEVEL featureLevel;
  IDXGIDevice1* dxgiDevice;
  ID3D11DeviceContext* deferredContext;  // never created
};
// One global set: the device and context functions below take neither as an argument and work on
// this one, so the layer serves a single device at a time.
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
  // Comes last so that it equals the number of kinds, 15. A new kind goes before it, and the
  // counter array grows with it.
  kD3D11ObjectTypeCount
};
// Indexed by D3D11ObjectType. Balanced creates and releases bring an entry back to 0; a positive
// rest after shutdown means an object was not released through its own function.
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
  // Comes last so that it equals the number of fault points, 7.
  kD3D11FaultPointCount
};
// With kD3D11FaultPresent, DXGI_ERROR_DEVICE_REMOVED and a count of 2, the next two presents
// return that error and the third reaches the swap chain again.
void D3D11_InjectFault(D3D11FaultPoint point, HRESULT result, int count);
// Faults outlive the test that set them if their count was not used up, so a test ends with this
// to keep them from failing calls in the next one.
void D3D11_ClearFaults();
// The fault to apply to this call, or S_OK (and the count goes down).
HRESULT D3D11_TakeFault(D3D11FaultPoint point);
// Read before and after a piece of work, the difference is the number of calls it made, which
// shows whether the state cache skipped redundant ones.
uint64_t D3D11_GetContextCallCount();
// Draw and DrawIndexed calls only.
uint64_t D3D11_GetDrawCallCount();

// Order of use: load the DLLs, create the factory, set up the device; on the way down release the
// device and the factory, and free the DLLs last.
int D3D11_LoadLibrary();
int DXGI_LoadLibrary(int log);
int D3D11_FreeLibrary();
int DXGI_FreeLibrary(int log);
int DXGI_CreateFactory(int log);
// Swap chains have to come from the factory behind the device's adapter, so factory, adapter and
// device belong together.
int D3D11_SetupDevice();
void DXGI_ReleaseFactory();
// Direct3D 11 child objects hold a reference on their device, so the device itself goes away only
// once buffers, textures, views and shaders are released too.
void D3D11_ReleaseDevice();
int D3D11Device_IsValid();
int DXGI_IsFactoryValid();
// Asked apart from the plain factory check because IDXGIFactory6 is missing on older systems;
// without it, adapters are listed with IDXGIFactory_EnumAdapters.
int DXGI_IsFactory6Valid();
void D3D11_LogObjectCounts();

// Device methods: the plain name takes the hand-over flag; _Direct does not.
HRESULT D3D11Device_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Buffer** out, int fromLoadingThread);
// For a constant buffer ByteWidth has to be a multiple of 16, as the records' sizes are (80, 96,
// 256). The data may be null unless the usage is immutable.
HRESULT D3D11Device_CreateBuffer_Direct(const D3D11_BUFFER_DESC* desc,
                                        const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** out);
// The data array holds one entry per subresource, mip levels times array size: a cube map with 3
// levels needs 6 x 3 = 18.
HRESULT D3D11Device_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out,
                                    int fromLoadingThread);
// The caller owns the returned reference and gives it back through D3D11Texture2D_Release, so that
// the counter goes down with it.
HRESULT D3D11Device_CreateTexture2D_Direct(const D3D11_TEXTURE2D_DESC* desc,
                                           const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out);
HRESULT D3D11Device_CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** out,
                                    int fromLoadingThread);
// A null desc views the whole resource in its own format, which a typeless resource does not
// allow. The view keeps its own reference on the resource.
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
// A depth texture that shaders also read is created typeless: R24G8_TYPELESS is viewed here as
// D24_UNORM_S8_UINT and by the shader view as R24_UNORM_X8_TYPELESS.
HRESULT D3D11Device_CreateDepthStencilView(ID3D11Resource* resource,
                                           const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** out, int fromLoadingThread);
HRESULT D3D11Device_CreateDepthStencilView_Direct(ID3D11Resource* resource,
                                                  const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                  ID3D11DepthStencilView** out);
// The code is compiled vertex shader bytecode, whose input signature the elements are checked
// against; the layout then fits other vertex shaders with the same signature.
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
// Direct3D returns the existing object with one more reference when an equal state was already
// created, so two creates can yield the same pointer and still need two releases.
HRESULT D3D11Device_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out);
HRESULT D3D11Device_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                            ID3D11DepthStencilState** out);
HRESULT D3D11Device_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                          ID3D11RasterizerState** out);
HRESULT D3D11Device_CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out);
HRESULT D3D11Device_CheckFormatSupport(DXGI_FORMAT format, UINT* support);
// Lowers *count (and limits *quality) until the format and D16 both take it.
int D3D11Device_CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT* count, UINT* quality,
                                              int failAtOnce, int fromLoadingThread);
// A reported level count of 0 means the sample count is not supported; otherwise quality runs from
// 0 to that count minus one. D16 is tested too because a render target and its depth buffer must
// have the same sample settings.
int D3D11Device_CheckMultisampleQualityLevels_Direct(DXGI_FORMAT format, UINT* count,
                                                     UINT* quality, int failAtOnce);

// Context methods: the plain name runs on the calling thread; _ASync hands over.
void D3D11DeviceContext_ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]);
void D3D11DeviceContext_ClearRenderTargetView_ASync(ID3D11RenderTargetView* view,
                                                    const FLOAT color[4], int fromLoadingThread);
// The flags choose depth, stencil or both; the other part keeps its contents. The clear covers the
// whole view, whatever the viewport.
void D3D11DeviceContext_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                              UINT8 stencil);
void D3D11DeviceContext_ClearDepthStencilView_ASync(ID3D11DepthStencilView* view, UINT flags,
                                                    FLOAT depth, UINT8 stencil,
                                                    int fromLoadingThread);
// With WRITE_DISCARD the old contents are lost, so everything the draw reads has to be written
// again. Rows lie RowPitch bytes apart, which can exceed width times pixel size. Only a successful
// map is followed by an unmap.
HRESULT D3D11DeviceContext_Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type,
                               UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped);
HRESULT D3D11DeviceContext_Map_ASync(ID3D11Resource* resource, UINT subresource, D3D11_MAP type,
                                     UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped,
                                     int fromLoadingThread);
// Takes the same subresource index as the map: mip + slice x mip levels, so mip 2 of slice 1 with
// 5 levels is 7.
void D3D11DeviceContext_Unmap_ASync(ID3D11Resource* resource, UINT subresource,
                                    int fromLoadingThread);
// A null box updates the whole subresource, which constant buffers require here in plain Direct3D
// 11. Right and bottom are exclusive: left 10 and right 20 cover 10 texels.
void D3D11DeviceContext_UpdateSubresource(ID3D11Resource* resource, UINT subresource,
                                          const D3D11_BOX* box, const void* data, UINT rowPitch,
                                          UINT depthPitch);
void D3D11DeviceContext_UpdateSubresource_ASync(ID3D11Resource* resource, UINT subresource,
                                                const D3D11_BOX* box, const void* data,
                                                UINT rowPitch, UINT depthPitch,
                                                int fromLoadingThread);
void D3D11DeviceContext_VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers);
void D3D11DeviceContext_PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers);
// A null entry empties its slot. Binding a texture as a render target makes the runtime clear the
// shader slots that still hold it, so a cached binding can then be out of date.
void D3D11DeviceContext_PSSetShaderResources(UINT start, UINT count,
                                             ID3D11ShaderResourceView* const* views);
void D3D11DeviceContext_VSSetShaderResources(UINT start, UINT count,
                                             ID3D11ShaderResourceView* const* views);
void D3D11DeviceContext_GSSetShaderResources(UINT start, UINT count,
                                             ID3D11ShaderResourceView* const* views);
void D3D11DeviceContext_PSSetShader(ID3D11PixelShader* shader);
void D3D11DeviceContext_VSSetShader(ID3D11VertexShader* shader);
void D3D11DeviceContext_GSSetShader(ID3D11GeometryShader* shader);
// Null switches the stage off. A hull shader left bound accepts only patch topologies, so ordinary
// triangle draws need it cleared.
void D3D11DeviceContext_HSSetShader(ID3D11HullShader* shader);
void D3D11DeviceContext_DSSetShader(ID3D11DomainShader* shader);
void D3D11DeviceContext_CSSetShader(ID3D11ComputeShader* shader);
void D3D11DeviceContext_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers);
void D3D11DeviceContext_IASetInputLayout(ID3D11InputLayout* layout);
void D3D11DeviceContext_IASetVertexBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers,
                                           const UINT* strides, const UINT* offsets);
void D3D11DeviceContext_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset);
void D3D11DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
// Replaces the whole set: target slots from count upwards are unbound, and a null depth view
// unbinds the depth buffer.
void D3D11DeviceContext_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                           ID3D11DepthStencilView* depth);
void D3D11DeviceContext_OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask);
void D3D11DeviceContext_OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference);
void D3D11DeviceContext_RSSetState(ID3D11RasterizerState* state);
void D3D11DeviceContext_RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
void D3D11DeviceContext_Draw(UINT count, UINT start);
// The vertex read is index + baseVertex: an index of 3 with baseVertex 100 fetches vertex 103. The
// start counts indices, not bytes.
void D3D11DeviceContext_DrawIndexed(UINT count, UINT start, INT baseVertex);
// Both resources need the same type and dimensions and compatible formats; nothing is scaled or
// converted.
void D3D11DeviceContext_CopyResource(ID3D11Resource* dest, ID3D11Resource* source);
void D3D11DeviceContext_CopySubresourceRegion(ID3D11Resource* dest, UINT destSubresource, UINT x,
                                              UINT y, UINT z, ID3D11Resource* source,
                                              UINT sourceSubresource, const D3D11_BOX* box);
// Averages a multisampled source into a single-sampled destination; the format says how to read
// typeless resources.
void D3D11DeviceContext_ResolveSubresource(ID3D11Resource* dest, UINT destSubresource,
                                           ID3D11Resource* source, UINT sourceSubresource,
                                           DXGI_FORMAT format);

// Releases (each subtracts one from its counter first).
void D3D11Buffer_Release(ID3D11Buffer* object);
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
HRESULT IDXGIFactory2_CreateSwapChainForHwnd(HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                             const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullDesc,
                                             IDXGISwapChain1** out);
// The new swap chain belongs to the caller; it has no counter and is released through
// ComObject_Release.
HRESULT IDXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out);
// Returns DXGI_ERROR_NOT_FOUND past the last adapter, which ends a loop that counts up from 0.
HRESULT IDXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** out);
HRESULT IDXGIFactory6_EnumAdapterByGpuPreference(UINT index, IDXGIAdapter** out);
HRESULT IDXGIFactory_MakeWindowAssociation(HWND window, UINT flags);
// DXGI_STATUS_OCCLUDED is a success code, so a plain FAILED test does not notice a hidden window.
// A lost device is reported here as an error.
HRESULT IDXGISwapChain_Present(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags);
// Fails while a reference to a back buffer is held, views included, so release those first. Zero
// for the count, width or height keeps the buffer count or takes the window's client size.
HRESULT IDXGISwapChain_ResizeBuffers(IDXGISwapChain* swapChain, UINT count, UINT width, UINT height,
                                     DXGI_FORMAT format, UINT flags);
// For objects without a counter, such as swap chains; a counted object released here would leave
// its counter one too high.
void ComObject_Release(IUnknown* object);

}  // namespace ReRaz
