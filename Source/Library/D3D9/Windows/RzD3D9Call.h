// The thin layer between the Direct3D 9 renderer and Direct3D 9: the library,
// the Direct3D object and the device, one small wrapper per method the
// renderer uses, the hand-over of calls made on a loading thread to the main
// thread, and the test seams (call counts, injected faults, a call observer,
// live-object counts).
//
// Naming: Direct3DDevice9_<Method> calls the device on the calling thread;
// <Name>_ASync takes the caller's asynchronous flag last and, when it is
// non-zero off the main thread, runs the call on the main thread and waits
// for it. The main-thread half reads the device at the moment it runs.
#pragma once

#include <d3d9.h>
// The user32 macro of that name would rename the front-end's DrawState in
// files that include the engine's headers after this one.
#undef DrawState

#include <cstdint>

namespace ReRaz {

struct D3D9Objects {
  HMODULE library;
  IDirect3D9* d3d;
  IDirect3D9Ex* d3dEx;  // the same object as d3d when the Ex interface was had
  IDirect3DDevice9* device;
  IDirect3DDevice9Ex* deviceEx;  // the same object as device on an Ex device
};
extern D3D9Objects g_D3D9;

// The methods that go through the layer, (interface, method, parameters,
// arguments). Each has a counter and a fault point; creators also count the
// object they make (see D3D9ObjectType).
#define RZ_D3D9_DIRECT3D_METHODS(X)                                                                         \
  X(Direct3D9, CheckDeviceFormat,                                                                           \
    (UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE resource,         \
     D3DFORMAT format),                                                                                     \
    (adapter, type, adapterFormat, usage, resource, format))                                                \
  X(Direct3D9, CheckDepthStencilMatch,                                                                      \
    (UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat, D3DFORMAT depthFormat), \
    (adapter, type, adapterFormat, targetFormat, depthFormat))                                              \
  X(Direct3D9, CheckDeviceMultiSampleType,                                                                  \
    (UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed, D3DMULTISAMPLE_TYPE samples,           \
     DWORD* quality),                                                                                       \
    (adapter, type, format, windowed, samples, quality))                                                    \
  X(Direct3D9, GetAdapterIdentifier, (UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier),       \
    (adapter, flags, identifier))                                                                           \
  X(Direct3D9, GetDeviceCaps, (UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps), (adapter, type, caps))       \
  X(Direct3D9, GetAdapterDisplayMode, (UINT adapter, D3DDISPLAYMODE* mode), (adapter, mode))

#define RZ_D3D9_DEVICE_METHODS(X)                                                                            \
  X(Direct3DDevice9, GetDeviceCaps, (D3DCAPS9 * caps), (caps))                                               \
  X(Direct3DDevice9, GetSwapChain, (UINT index, IDirect3DSwapChain9** out), (index, out))                    \
  X(Direct3DDevice9, GetBackBuffer, (UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out), \
    (chain, index, type, out))                                                                               \
  X(Direct3DDevice9, GetRenderTargetData, (IDirect3DSurface9 * target, IDirect3DSurface9* dest), (target, dest)) \
  X(Direct3DDevice9, CreateVolumeTexture,                                                                    \
    (UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,          \
     IDirect3DVolumeTexture9** out, HANDLE* shared),                                                         \
    (width, height, depth, levels, usage, format, pool, out, shared))                                        \
  X(Direct3DDevice9, StretchRect,                                                                            \
    (IDirect3DSurface9 * source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect,       \
     D3DTEXTUREFILTERTYPE filter),                                                                           \
    (source, sourceRect, dest, destRect, filter))                                                            \
  X(Direct3DDevice9, CreateVertexDeclaration, (const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out), \
    (elements, out))                                                                                         \
  X(Direct3DDevice9, SetRenderTarget, (DWORD index, IDirect3DSurface9 * surface), (index, surface))          \
  X(Direct3DDevice9, GetRenderTarget, (DWORD index, IDirect3DSurface9 * *out), (index, out))                 \
  X(Direct3DDevice9, SetDepthStencilSurface, (IDirect3DSurface9 * surface), (surface))                       \
  X(Direct3DDevice9, GetDepthStencilSurface, (IDirect3DSurface9 * *out), (out))                              \
  X(Direct3DDevice9, BeginScene, (), ())                                                                     \
  X(Direct3DDevice9, EndScene, (), ())                                                                       \
  X(Direct3DDevice9, Clear, (DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil), \
    (count, rects, flags, color, z, stencil))                                                                \
  X(Direct3DDevice9, Present, (const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty),     \
    (source, dest, window, dirty))                                                                           \
  X(Direct3DDevice9, SetTransform, (D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix), (state, matrix))  \
  X(Direct3DDevice9, SetViewport, (const D3DVIEWPORT9* viewport), (viewport))                                \
  X(Direct3DDevice9, SetScissorRect, (const RECT* rect), (rect))                                             \
  X(Direct3DDevice9, SetMaterial, (const D3DMATERIAL9* material), (material))                                \
  X(Direct3DDevice9, GetMaterial, (D3DMATERIAL9 * material), (material))                                     \
  X(Direct3DDevice9, SetLight, (DWORD index, const D3DLIGHT9* light), (index, light))                        \
  X(Direct3DDevice9, LightEnable, (DWORD index, BOOL enable), (index, enable))                               \
  X(Direct3DDevice9, SetRenderState, (D3DRENDERSTATETYPE state, DWORD value), (state, value))                \
  X(Direct3DDevice9, SetTextureStageState, (DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value),        \
    (stage, type, value))                                                                                    \
  X(Direct3DDevice9, SetSamplerState, (DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value),                \
    (sampler, type, value))                                                                                  \
  X(Direct3DDevice9, SetTexture, (DWORD stage, IDirect3DBaseTexture9 * texture), (stage, texture))           \
  X(Direct3DDevice9, SetFVF, (DWORD fvf), (fvf))                                                             \
  X(Direct3DDevice9, SetVertexDeclaration, (IDirect3DVertexDeclaration9 * declaration), (declaration))       \
  X(Direct3DDevice9, SetStreamSource, (UINT stream, IDirect3DVertexBuffer9 * buffer, UINT offset, UINT stride), \
    (stream, buffer, offset, stride))                                                                        \
  X(Direct3DDevice9, SetIndices, (IDirect3DIndexBuffer9 * buffer), (buffer))                                 \
  X(Direct3DDevice9, SetVertexShader, (IDirect3DVertexShader9 * shader), (shader))                           \
  X(Direct3DDevice9, SetPixelShader, (IDirect3DPixelShader9 * shader), (shader))                             \
  X(Direct3DDevice9, SetVertexShaderConstantF, (UINT first, const float* values, UINT count),               \
    (first, values, count))                                                                                  \
  X(Direct3DDevice9, SetVertexShaderConstantI, (UINT first, const int* values, UINT count),                 \
    (first, values, count))                                                                                  \
  X(Direct3DDevice9, SetVertexShaderConstantB, (UINT first, const BOOL* values, UINT count),                \
    (first, values, count))                                                                                  \
  X(Direct3DDevice9, SetPixelShaderConstantF, (UINT first, const float* values, UINT count),                \
    (first, values, count))                                                                                  \
  X(Direct3DDevice9, SetPixelShaderConstantI, (UINT first, const int* values, UINT count), (first, values, count)) \
  X(Direct3DDevice9, SetPixelShaderConstantB, (UINT first, const BOOL* values, UINT count),                 \
    (first, values, count))                                                                                  \
  X(Direct3DDevice9, DrawPrimitiveUP, (D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride), \
    (type, count, vertices, stride))                                                                         \
  X(Direct3DDevice9, DrawIndexedPrimitive,                                                                   \
    (D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertices, UINT startIndex, UINT count),      \
    (type, baseVertex, minIndex, vertices, startIndex, count))                                               \
  X(Direct3DDevice9, DrawIndexedPrimitiveUP,                                                                 \
    (D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count, const void* indices,                \
     D3DFORMAT indexFormat, const void* vertices, UINT stride),                                              \
    (type, minIndex, vertexCount, count, indices, indexFormat, vertices, stride))

// Methods with a hand-over form (the _ASync wrapper) besides the direct one.
#define RZ_D3D9_DEVICE_ASYNC_METHODS(X)                                                                       \
  X(Direct3DDevice9, CreateTexture,                                                                           \
    (UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out, \
     HANDLE* shared),                                                                                         \
    (width, height, levels, usage, format, pool, out, shared))                                                \
  X(Direct3DDevice9, CreateCubeTexture,                                                                       \
    (UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** out,        \
     HANDLE* shared),                                                                                         \
    (edge, levels, usage, format, pool, out, shared))                                                         \
  X(Direct3DDevice9, CreateRenderTarget,                                                                      \
    (UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable,    \
     IDirect3DSurface9** out, HANDLE* shared),                                                                \
    (width, height, format, samples, quality, lockable, out, shared))                                         \
  X(Direct3DDevice9, CreateDepthStencilSurface,                                                               \
    (UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL discard,     \
     IDirect3DSurface9** out, HANDLE* shared),                                                                \
    (width, height, format, samples, quality, discard, out, shared))                                          \
  X(Direct3DDevice9, CreateOffscreenPlainSurface,                                                             \
    (UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out, HANDLE* shared),       \
    (width, height, format, pool, out, shared))                                                               \
  X(Direct3DDevice9, UpdateSurface,                                                                           \
    (IDirect3DSurface9 * source, const RECT* sourceRect, IDirect3DSurface9* dest, const POINT* destPoint),    \
    (source, sourceRect, dest, destPoint))                                                                    \
  X(Direct3DDevice9, UpdateTexture, (IDirect3DBaseTexture9 * source, IDirect3DBaseTexture9* dest), (source, dest)) \
  X(Direct3DDevice9, ColorFill, (IDirect3DSurface9 * surface, const RECT* rect, D3DCOLOR color),              \
    (surface, rect, color))                                                                                   \
  X(Direct3DDevice9, CreateVertexShader, (const DWORD* code, IDirect3DVertexShader9** out), (code, out))      \
  X(Direct3DDevice9, CreatePixelShader, (const DWORD* code, IDirect3DPixelShader9** out), (code, out))

// Resource methods: the object comes first.
#define RZ_D3D9_RESOURCE_METHODS(X)                                                                         \
  X(Direct3DVolumeTexture9, LockBox,                                                                         \
    (IDirect3DVolumeTexture9 * texture, UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags),   \
    (texture, level, locked, box, flags))                                                                    \
  X(Direct3DVolumeTexture9, UnlockBox, (IDirect3DVolumeTexture9 * texture, UINT level), (texture, level))    \
  X(Direct3DSurface9, GetDesc, (IDirect3DSurface9 * surface, D3DSURFACE_DESC* desc), (surface, desc))        \
  X(Direct3DSwapChain9, Present,                                                                             \
    (IDirect3DSwapChain9 * chain, const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty,    \
     DWORD flags),                                                                                           \
    (chain, source, dest, window, dirty, flags))                                                             \
  X(Direct3DSwapChain9, GetBackBuffer,                                                                       \
    (IDirect3DSwapChain9 * chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out),             \
    (chain, index, type, out))

// Resource methods with a hand-over form besides the direct one.
#define RZ_D3D9_RESOURCE_ASYNC_METHODS(X)                                                                   \
  X(Direct3DTexture9, GetSurfaceLevel, (IDirect3DTexture9 * texture, UINT level, IDirect3DSurface9** out),   \
    (texture, level, out))                                                                                   \
  X(Direct3DTexture9, LockRect,                                                                              \
    (IDirect3DTexture9 * texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags),         \
    (texture, level, locked, rect, flags))                                                                   \
  X(Direct3DTexture9, UnlockRect, (IDirect3DTexture9 * texture, UINT level), (texture, level))               \
  X(Direct3DCubeTexture9, GetCubeMapSurface,                                                                 \
    (IDirect3DCubeTexture9 * texture, D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out),           \
    (texture, face, level, out))                                                                             \
  X(Direct3DCubeTexture9, LockRect,                                                                          \
    (IDirect3DCubeTexture9 * texture, D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,             \
     const RECT* rect, DWORD flags),                                                                         \
    (texture, face, level, locked, rect, flags))                                                             \
  X(Direct3DCubeTexture9, UnlockRect, (IDirect3DCubeTexture9 * texture, D3DCUBEMAP_FACES face, UINT level),  \
    (texture, face, level))                                                                                  \
  X(Direct3DSurface9, LockRect,                                                                              \
    (IDirect3DSurface9 * surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags),                    \
    (surface, locked, rect, flags))                                                                          \
  X(Direct3DSurface9, UnlockRect, (IDirect3DSurface9 * surface), (surface))                                  \
  X(Direct3DVertexBuffer9, Lock,                                                                             \
    (IDirect3DVertexBuffer9 * buffer, UINT offset, UINT size, void** data, DWORD flags),                     \
    (buffer, offset, size, data, flags))                                                                     \
  X(Direct3DVertexBuffer9, Unlock, (IDirect3DVertexBuffer9 * buffer), (buffer))                              \
  X(Direct3DIndexBuffer9, Lock,                                                                              \
    (IDirect3DIndexBuffer9 * buffer, UINT offset, UINT size, void** data, DWORD flags),                      \
    (buffer, offset, size, data, flags))                                                                     \
  X(Direct3DIndexBuffer9, Unlock, (IDirect3DIndexBuffer9 * buffer), (buffer))

// Every method list, for the code that treats them alike.
#define RZ_D3D9_ALL_METHODS(X)                                                                   \
  RZ_D3D9_DIRECT3D_METHODS(X) RZ_D3D9_DEVICE_METHODS(X) RZ_D3D9_DEVICE_ASYNC_METHODS(X)         \
      RZ_D3D9_RESOURCE_METHODS(X) RZ_D3D9_RESOURCE_ASYNC_METHODS(X)

// A parameter list with the caller's asynchronous flag appended.
#define RZ_D3D9_ASYNC_PARAMS(...) (__VA_ARGS__, int async)

// The calls the layer makes by hand, with counters and fault points of their
// own (creation of the Direct3D object and the device, the cooperative-level
// test, the dialog-box mode, the buffer creators and the frame latency).
#define RZ_D3D9_OTHER_CALLS(X)                                                 \
  X(Direct3DCreate9) X(Direct3DCreate9Ex) X(Direct3D9_CreateDevice) X(Direct3D9Ex_CreateDeviceEx) \
  X(Direct3D9_GetAdapterModeCount) X(Direct3D9_GetAdapterMonitor)              \
  X(Direct3DDevice9_TestCooperativeLevel) X(Direct3DDevice9_SetDialogBoxMode)   \
  X(Direct3DDevice9_CreateVertexBuffer) X(Direct3DDevice9_CreateIndexBuffer)   \
  X(Direct3DDevice9Ex_SetMaximumFrameLatency) X(Direct3D9Resource_Release)

// One number per call of the layer: D3D9Call_Direct3DDevice9_SetRenderState, ...
enum D3D9Call : int {
#define RZ_D3D9_CALL_ENUM(I, M, P, A) D3D9Call_##I##_##M,
  RZ_D3D9_ALL_METHODS(RZ_D3D9_CALL_ENUM)
#undef RZ_D3D9_CALL_ENUM
#define RZ_D3D9_CALL_ENUM(N) D3D9Call_##N,
          RZ_D3D9_OTHER_CALLS(RZ_D3D9_CALL_ENUM)
#undef RZ_D3D9_CALL_ENUM
              kD3D9CallCount
};

// The kinds of object the layer makes, each with a live count: +1 for every
// object a call hands out (created, or a referenced surface or swap chain),
// -1 for every release through the layer.
#define RZ_D3D9_OBJECT_TYPES(X)                                                                          \
  X(Texture, IDirect3DTexture9) X(CubeTexture, IDirect3DCubeTexture9)                                    \
  X(VolumeTexture, IDirect3DVolumeTexture9) X(Surface, IDirect3DSurface9)                                \
  X(VertexBuffer, IDirect3DVertexBuffer9) X(IndexBuffer, IDirect3DIndexBuffer9)                          \
  X(VertexShader, IDirect3DVertexShader9) X(PixelShader, IDirect3DPixelShader9)                          \
  X(VertexDeclaration, IDirect3DVertexDeclaration9) X(SwapChain, IDirect3DSwapChain9)                    \
  X(Device, IDirect3DDevice9) X(Direct3D, IDirect3D9)

enum D3D9ObjectType : int {
#define RZ_D3D9_OBJECT_ENUM(Name, Type) kD3D9Object##Name,
  RZ_D3D9_OBJECT_TYPES(RZ_D3D9_OBJECT_ENUM)
#undef RZ_D3D9_OBJECT_ENUM
      kD3D9ObjectTypeCount
};
extern int32_t g_D3D9ObjectCount[kD3D9ObjectTypeCount];

// ---- Wrappers ----

#define RZ_D3D9_DECLARE(I, M, P, A) HRESULT I##_##M P;
RZ_D3D9_ALL_METHODS(RZ_D3D9_DECLARE)
#undef RZ_D3D9_DECLARE
// The hand-over forms: the same with the caller's asynchronous flag last.
#define RZ_D3D9_DECLARE(I, M, P, A) HRESULT I##_##M##_ASync RZ_D3D9_ASYNC_PARAMS P;
RZ_D3D9_DEVICE_ASYNC_METHODS(RZ_D3D9_DECLARE)
RZ_D3D9_RESOURCE_ASYNC_METHODS(RZ_D3D9_DECLARE)
#undef RZ_D3D9_DECLARE

// Buffer creation, hand-over form only: 0, or -1 on any failure and without a device.
int Direct3DDevice9_CreateVertexBuffer_ASync(UINT size, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** out, int async);
int Direct3DDevice9_CreateIndexBuffer_ASync(UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** out, int async);

// Releases, by kind (null is ignored). The _ASync forms run on the main thread
// when a loading thread releases.
#define RZ_D3D9_DECLARE_RELEASE(Name, Type)              \
  void Direct3D9_Release##Name(Type* object);            \
  void Direct3D9_Release##Name##_ASync(Type* object, int async);
RZ_D3D9_OBJECT_TYPES(RZ_D3D9_DECLARE_RELEASE)
#undef RZ_D3D9_DECLARE_RELEASE

// The Direct3D object and the device.
// 0 with the library loaded from the system folder, -1 (logged) otherwise.
int Direct3D9_LoadLibrary();
void Direct3D9_FreeLibrary();
// Direct3DCreate9Ex / Direct3DCreate9 from the library (null when missing or failed).
HRESULT Direct3D9_CreateEx(IDirect3D9Ex** out);
IDirect3D9* Direct3D9_Create();
HRESULT Direct3D9_CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** out);
HRESULT Direct3D9Ex_CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                   D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode,
                                   IDirect3DDevice9Ex** out);
UINT Direct3D9_GetAdapterModeCount(UINT adapter, D3DFORMAT format);
HMONITOR Direct3D9_GetAdapterMonitor(UINT adapter);
HRESULT Direct3DDevice9Ex_SetMaximumFrameLatency(UINT latency);
// Releases the Direct3D object (and forgets the Ex pointer).
void Direct3D9_ReleaseObject();
// Releases the device (and forgets the Ex pointer).
void Direct3DDevice9_ReleaseDevice();
int Direct3D9_IsValid();
int Direct3D9_IsExAvailable();
int Direct3DDevice9_IsValid();
// 1 when the device is not in the S_OK state (lost or not reset), else 0.
int Direct3DDevice9_TestCooperativeLevel();
HRESULT Direct3DDevice9_SetDialogBoxMode(BOOL enable);

// ---- Test seams ----

// The next `count` calls of one kind fail with `result` without reaching the device.
void D3D9_InjectFault(D3D9Call call, HRESULT result, int count);
void D3D9_ClearFaults();
// Calls made through the layer, of one kind and in all.
uint64_t D3D9_GetCallCount(D3D9Call call);
uint64_t D3D9_GetTotalCallCount();
// Draw calls (the three Draw methods).
uint64_t D3D9_GetDrawCallCount();
// Sees every call of the layer: its kind and its first eight arguments
// (pointers and integers as they are, floats as their bit patterns, 0 past
// the last). Null: none. Runs on the thread that makes the device call,
// before the call, so the data a pointer argument names can be read.
constexpr int kD3D9ObservedArguments = 8;
using D3D9CallObserver = void (*)(D3D9Call call, const uint64_t* arguments);
void D3D9_SetCallObserver(D3D9CallObserver observer);
// The name of a call kind ("Direct3DDevice9_SetRenderState").
const char* D3D9_CallName(D3D9Call call);
// Writes the live-object counts to the log (the kinds that are not 0).
void D3D9_LogObjectCounts();

}  // namespace ReRaz
