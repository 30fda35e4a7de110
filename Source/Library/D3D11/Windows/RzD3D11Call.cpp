// The thin layer between the renderer and Direct3D 11 / DXGI: the global
// interfaces, the two libraries, one small function per method, the
// live-object counters, and the hand-over of calls made on a loading thread
// to the main thread.
#include "D3D11/Windows/RzD3D11Call.h"
// After the platform headers of the call layer.
#include "Graphics/RzGraphicsView.h"

#include <type_traits>

#include "Core/RzASyncLoad.h"
#include "Core/RzLog.h"
#include "Core/Windows/RzWinApi.h"

namespace ReRaz {

// The wrappers below test the pointer they need in this struct before using it, so a null entry
// turns into E_FAIL, -1 or a silently skipped call instead of a crash. The release functions set
// the pointers back to null for the same reason.
D3D11Objects g_D3D11;
// Indexed by D3D11ObjectType. Counted raises an entry and ReleaseCounted lowers it. These are
// plain integers without a lock, so creation and release have to happen on one thread for the
// numbers to stay right.
int32_t g_D3D11ObjectCount[kD3D11ObjectTypeCount];

namespace {

// One pending fault per fault point: the result to hand out and how many more times to hand it
// out. A count of zero or less means the point is inactive.
struct Fault {
  HRESULT result;
  int count;
};
Fault g_Faults[kD3D11FaultPointCount];
// Counts calls that got past the null checks of a context wrapper. ClearState and Flush in
// D3D11_ReleaseDevice go straight to the context and are not included.
uint64_t g_ContextCalls;
// Raised at the top of the draw wrappers, before the context is tested, so it also includes draws
// that are then dropped because there is no context.
uint64_t g_DrawCalls;

inline void CountContextCall() { ++g_ContextCalls; }

// Runs the closure on the main thread: at once there, through the main
// thread's request queue from a loading thread (which waits for it).
template <class F>
int32_t InvokeClosure(MainThreadCallRequest* request) {
  // The argument slot carries the address of the caller's closure as an integer. F has to be the
  // exact closure type that OnMainThread stored, since the cast has no way to check it.
  return (*reinterpret_cast<F*>(request->arguments[0]))();
}

// Callers pass their work as a lambda that captures by reference. The int32_t result is wide
// enough for an HRESULT, which is why the lambdas cast to it; void operations return a dummy 0.
template <class F>
int32_t OnMainThread(int fromLoadingThread, F&& closure) {
  // A zero flag runs the closure on the current thread without asking which thread that is. The
  // caller must therefore pass a nonzero flag whenever it might be on a loading thread. With the
  // flag set, the main thread still runs the closure directly rather than queueing a request to
  // itself and waiting for it.
  if (!fromLoadingThread || IsMainThread()) return closure();
  // Both the request and the closure live in this stack frame. That works because the request call
  // waits until the main thread has run it; returning earlier would leave the queue with dangling
  // addresses.
  MainThreadCallRequest request{};
  // F is deduced as a reference type when a named closure is passed, and a pointer to a reference
  // cannot be formed, so the reference is stripped before InvokeClosure is instantiated.
  request.function = &InvokeClosure<typename std::remove_reference<F>::type>;
  request.arguments[0] = (uint64_t)(uintptr_t)&closure;
  return RequestMainThreadCall(&request);
}

// Passes the result through unchanged and counts the object if one was really delivered. The test
// is for S_OK exactly, so another success code such as S_FALSE adds nothing.
template <class T>
HRESULT Counted(HRESULT hr, T** out, D3D11ObjectType type) {
  if (hr == S_OK && out && *out) ++g_D3D11ObjectCount[type];
  return hr;
}

// Counterpart of Counted: one call gives back one reference and lowers the counter by one, whether
// or not the object is destroyed by it. Null is ignored and leaves the counter alone. An object
// obtained through Counted must be released with the same type, or two counters drift apart.
template <class T>
void ReleaseCounted(T* object, D3D11ObjectType type) {
  if (!object) return;
  --g_D3D11ObjectCount[type];
  object->Release();
}

}  // namespace

// ---- Test seams ----

void D3D11_InjectFault(D3D11FaultPoint point, HRESULT result, int count) {
  // The unsigned cast lets one comparison reject both ends: a negative point becomes a huge number
  // and fails the test too. A new fault replaces one still pending at the same point.
  if ((unsigned)point < kD3D11FaultPointCount) g_Faults[point] = Fault{result, count};
}

void D3D11_ClearFaults() {
  for (Fault& f : g_Faults) f = Fault{S_OK, 0};
}

// Consumes one use of the fault at this point. With a count of 2, two calls return the injected
// result and the third returns S_OK, which tells the wrapper to go on to the real call. The point
// indexes the array directly, so it must be a valid one.
HRESULT D3D11_TakeFault(D3D11FaultPoint point) {
  Fault& f = g_Faults[point];
  if (f.count <= 0) return S_OK;
  --f.count;
  return f.result;
}

uint64_t D3D11_GetContextCallCount() { return g_ContextCalls; }
uint64_t D3D11_GetDrawCallCount() { return g_DrawCalls; }

// ---- Libraries and objects ----

int D3D11_LoadLibrary() {
  AddLogUtf16(u"d3d11.dll の読み込み.... ");
  // A library that is already loaded keeps its handle. Repeated calls thus do not pile up module
  // references that the single FreeLibrary in D3D11_FreeLibrary could not balance.
  if (!g_D3D11.d3d11Library) g_D3D11.d3d11Library = LoadSystemLibrary(L"d3d11.dll");
  AddLogUtf16(g_D3D11.d3d11Library ? u"成功\n" : u"失敗\n");
  return g_D3D11.d3d11Library ? 0 : -1;
}

// Returns 0 on success and -1 on failure. The log flag silences the messages but changes nothing
// else. Failure also undoes an earlier D3D11_LoadLibrary, so a retry has to load d3d11.dll again.
int DXGI_LoadLibrary(int log) {
  if (log) AddLogUtf16(u"dxgi.dll の読み込み.... ");
  if (!g_D3D11.dxgiLibrary) g_D3D11.dxgiLibrary = LoadSystemLibrary(L"dxgi.dll");
  if (g_D3D11.dxgiLibrary) {
    if (log) AddLogUtf16(u"成功\n");
    return 0;
  }
  // Neither library stays loaded.
  if (g_D3D11.d3d11Library) {
    ::FreeLibrary(g_D3D11.d3d11Library);
    // Clearing the handle keeps D3D11_FreeLibrary from freeing the same module again and lets
    // D3D11_LoadLibrary start afresh.
    g_D3D11.d3d11Library = nullptr;
  }
  if (log) AddLogUtf16(u"失敗\n");
  return -1;
}

// The code behind the device and context interfaces lives in this module, so they must be released
// before it is unloaded; D3D11_ReleaseDevice does that. Calling this with nothing loaded does
// nothing and still returns 0.
int D3D11_FreeLibrary() {
  if (g_D3D11.d3d11Library) {
    AddLogUtf16(u"d3d11.dll の解放 1\n");
    ::FreeLibrary(g_D3D11.d3d11Library);
    g_D3D11.d3d11Library = nullptr;
  }
  return 0;
}

// As with d3d11.dll, the factories and adapters have to be gone first, because their methods are
// code inside this module.
int DXGI_FreeLibrary(int log) {
  if (g_D3D11.dxgiLibrary) {
    if (log) AddLogUtf16(u"dxgi.dll の解放 1\n");
    ::FreeLibrary(g_D3D11.dxgiLibrary);
    g_D3D11.dxgiLibrary = nullptr;
  }
  return 0;
}

// Can be called repeatedly, since each released pointer is nulled and tested before use.
void DXGI_ReleaseFactory() {
  if (g_D3D11.factory6) {
    g_D3D11.factory6->Release();
    g_D3D11.factory6 = nullptr;
  }
  if (g_D3D11.factory) {
    g_D3D11.factory->Release();
    g_D3D11.factory = nullptr;
  }
  // These two are cleared without a Release, unlike factory and factory6. A reference owned
  // through them would not be given back here.
  g_D3D11.factory1 = nullptr;
  g_D3D11.factory2 = nullptr;
}

// Tears down from the contexts to the factory. ClearState unbinds whatever is still attached to
// the pipeline, so the context no longer holds references to it, and Flush then lets Direct3D
// carry out destruction it had put off. Both need a live context, hence they come before its
// Release. The object counters are not touched: objects still held by the renderer stay counted.
void D3D11_ReleaseDevice() {
  ID3D11DeviceContext** contexts[2] = {&g_D3D11.deferredContext, &g_D3D11.context};
  for (ID3D11DeviceContext** context : contexts) {
    if (!*context) continue;
    (*context)->ClearState();
    (*context)->Flush();
    (*context)->Release();
    *context = nullptr;
  }
  // The parameter is a reference to the pointer, so the assignment clears the global itself and
  // not a copy. Null pointers pass through harmlessly.
  auto release = [](auto*& object) {
    if (object) object->Release();
    object = nullptr;
  };
  release(g_D3D11.dxgiDevice);
  release(g_D3D11.device);
  // Each adapter version is released on its own, so each non-null pointer here must own a
  // reference, even if several of them lead to the same adapter.
  release(g_D3D11.adapter4);
  release(g_D3D11.adapter3);
  release(g_D3D11.adapter2);
  release(g_D3D11.adapter1);
  release(g_D3D11.adapter);
  DXGI_ReleaseFactory();
}

int D3D11Device_IsValid() { return g_D3D11.device ? 1 : 0; }
int DXGI_IsFactoryValid() { return g_D3D11.factory ? 1 : 0; }
int DXGI_IsFactory6Valid() { return g_D3D11.factory6 ? 1 : 0; }

// Writes one line per type with a positive count, then the sum of the printed types. With 3
// buffers and 2 two-dimensional textures alive, it logs those two lines and a total of 5. The
// total line appears even when it is 0.
void D3D11_LogObjectCounts() {
  // The position in this table is the D3D11ObjectType value, so a new or moved type needs the same
  // change here; otherwise counts are printed under the wrong name.
  static const char16_t* const kLines[kD3D11ObjectTypeCount] = {
      u"ID3D11Buffer : %d",
      u"ID3D11Texture1D : %d",
      u"ID3D11Texture2D : %d",
      u"ID3D11Texture3D : %d",
      u"ID3D11ShaderResourceView : %d",
      u"ID3D11RenderTargetView : %d",
      u"ID3D11DepthStencilView : %d",
      u"ID3D11InputLayout : %d",
      u"ID3D11VertexShader : %d",
      nullptr,  // geometry shaders are neither printed nor summed
      u"ID3D11PixelShader : %d",
      u"ID3D11BlendState : %d",
      u"ID3D11DepthStencilState : %d",
      u"ID3D11RasterizerState : %d",
      u"ID3D11SamplerState : %d",
  };
  AddLogUtf16(u"Direct3D11 のオブジェクト数を出力\n");
  int total = 0;
  for (int i = 0; i < kD3D11ObjectTypeCount; ++i) {
    // A null line or a count that is not positive is left out of both the listing and the total.
    if (!kLines[i] || g_D3D11ObjectCount[i] <= 0) continue;
    AddLogFormatUtf16(kLines[i], (int)g_D3D11ObjectCount[i]);
    total += g_D3D11ObjectCount[i];
  }
  AddLogFormatUtf16(u"Direct3D11 のオブジェクト合計数 : %d", total);
}

// ---- Device methods ----

HRESULT D3D11Device_CreateBuffer_Direct(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                        ID3D11Buffer** out) {
  *out = nullptr;
  // The output was cleared before this test, so a caller that looks at the pointer instead of the
  // result sees null on this path and on an injected fault.
  if (!g_D3D11.device) return E_FAIL;
  // Taken after the device test, so a pending fault is not used up while there is no device.
  if (HRESULT fault = D3D11_TakeFault(kD3D11FaultCreateBuffer); fault != S_OK) return fault;
  // The counter goes up here, and D3D11Buffer_Release takes it down again.
  return Counted(g_D3D11.device->CreateBuffer(desc, data, out), out, kD3D11Buffer);
}

// Entry point for code that may run on a loading thread. The lambda refers to the caller's own
// parameters, which stay valid because OnMainThread does not return before the work is done; out
// is therefore filled in when this returns. The _Direct form runs on the current thread without
// any hand-over.
HRESULT D3D11Device_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Buffer** out, int fromLoadingThread) {
  return OnMainThread(fromLoadingThread, [&] { return (int32_t)D3D11Device_CreateBuffer_Direct(desc, data, out); });
}

HRESULT D3D11Device_CreateTexture2D_Direct(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                           ID3D11Texture2D** out) {
  *out = nullptr;
  // Same order as for buffers: device first, then the injected fault, then the real creation and
  // the count.
  if (!g_D3D11.device) return E_FAIL;
  if (HRESULT fault = D3D11_TakeFault(kD3D11FaultCreateTexture2D); fault != S_OK) return fault;
  return Counted(g_D3D11.device->CreateTexture2D(desc, data, out), out, kD3D11Texture2D);
}

HRESULT D3D11Device_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture2D** out, int fromLoadingThread) {
  return OnMainThread(fromLoadingThread, [&] { return (int32_t)D3D11Device_CreateTexture2D_Direct(desc, data, out); });
}

HRESULT D3D11Device_CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture3D** out, int fromLoadingThread) {
  // There is no separate _Direct form for this type, so the lambda holds the whole sequence,
  // including clearing the output. No fault point is consulted.
  return OnMainThread(fromLoadingThread, [&]() -> int32_t {
    *out = nullptr;
    if (!g_D3D11.device) return E_FAIL;
    return Counted(g_D3D11.device->CreateTexture3D(desc, data, out), out, kD3D11Texture3D);
  });
}

HRESULT D3D11Device_CreateShaderResourceView_Direct(ID3D11Resource* resource,
                                                    const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                    ID3D11ShaderResourceView** out) {
  *out = nullptr;
  if (!g_D3D11.device) return E_FAIL;
  // A null desc is passed on as it is; Direct3D then makes a view of the entire resource in its
  // own format. The view holds its own reference to the resource and is counted apart from it.
  return Counted(g_D3D11.device->CreateShaderResourceView(resource, desc, out), out, kD3D11ShaderResourceView);
}

HRESULT D3D11Device_CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** out, int fromLoadingThread) {
  // The _Direct result is cast to int32_t and converted back to HRESULT on return, which keeps
  // failure codes intact.
  return OnMainThread(fromLoadingThread,
                      [&] { return (int32_t)D3D11Device_CreateShaderResourceView_Direct(resource, desc, out); });
}

HRESULT D3D11Device_CreateRenderTargetView_Direct(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                  ID3D11RenderTargetView** out) {
  *out = nullptr;
  if (!g_D3D11.device) return E_FAIL;
  return Counted(g_D3D11.device->CreateRenderTargetView(resource, desc, out), out, kD3D11RenderTargetView);
}

HRESULT D3D11Device_CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** out, int fromLoadingThread) {
  return OnMainThread(fromLoadingThread,
                      [&] { return (int32_t)D3D11Device_CreateRenderTargetView_Direct(resource, desc, out); });
}

HRESULT D3D11Device_CreateDepthStencilView_Direct(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                  ID3D11DepthStencilView** out) {
  *out = nullptr;
  if (!g_D3D11.device) return E_FAIL;
  return Counted(g_D3D11.device->CreateDepthStencilView(resource, desc, out), out, kD3D11DepthStencilView);
}

HRESULT D3D11Device_CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** out, int fromLoadingThread) {
  return OnMainThread(fromLoadingThread,
                      [&] { return (int32_t)D3D11Device_CreateDepthStencilView_Direct(resource, desc, out); });
}

// Takes the compiled vertex shader code along with the elements, because Direct3D checks the
// layout against the shader's input signature. There is no thread flag: the call runs on the
// current thread, so hand-over to the main thread is up to the caller.
HRESULT D3D11Device_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                      SIZE_T size, ID3D11InputLayout** out) {
  *out = nullptr;
  if (!g_D3D11.device) return E_FAIL;
  return Counted(g_D3D11.device->CreateInputLayout(elements, count, code, size, out), out, kD3D11InputLayout);
}

HRESULT D3D11Device_CreateVertexShader_Direct(const void* code, SIZE_T size, ID3D11VertexShader** out) {
  *out = nullptr;
  if (!g_D3D11.device) return E_FAIL;
  if (HRESULT fault = D3D11_TakeFault(kD3D11FaultCreateVertexShader); fault != S_OK) return fault;
  // The null argument means that no class linkage is used; the same holds for the geometry and
  // pixel shaders below.
  return Counted(g_D3D11.device->CreateVertexShader(code, size, nullptr, out), out, kD3D11VertexShader);
}

HRESULT D3D11Device_CreateVertexShader(const void* code, SIZE_T size, ID3D11VertexShader** out,
                                       int fromLoadingThread) {
  return OnMainThread(fromLoadingThread, [&] { return (int32_t)D3D11Device_CreateVertexShader_Direct(code, size, out); });
}

HRESULT D3D11Device_CreateGeometryShader_Direct(const void* code, SIZE_T size, ID3D11GeometryShader** out) {
  *out = nullptr;
  if (!g_D3D11.device) return E_FAIL;
  // Counted like the other shaders, although D3D11_LogObjectCounts leaves this type out.
  return Counted(g_D3D11.device->CreateGeometryShader(code, size, nullptr, out), out, kD3D11GeometryShader);
}

HRESULT D3D11Device_CreateGeometryShader(const void* code, SIZE_T size, ID3D11GeometryShader** out,
                                         int fromLoadingThread) {
  return OnMainThread(fromLoadingThread,
                      [&] { return (int32_t)D3D11Device_CreateGeometryShader_Direct(code, size, out); });
}

HRESULT D3D11Device_CreatePixelShader_Direct(const void* code, SIZE_T size, ID3D11PixelShader** out) {
  *out = nullptr;
  if (!g_D3D11.device) return E_FAIL;
  // Vertex and pixel shader creation have separate fault points, so a failure can be injected into
  // one while the other goes on working.
  if (HRESULT fault = D3D11_TakeFault(kD3D11FaultCreatePixelShader); fault != S_OK) return fault;
  return Counted(g_D3D11.device->CreatePixelShader(code, size, nullptr, out), out, kD3D11PixelShader);
}

HRESULT D3D11Device_CreatePixelShader(const void* code, SIZE_T size, ID3D11PixelShader** out, int fromLoadingThread) {
  return OnMainThread(fromLoadingThread, [&] { return (int32_t)D3D11Device_CreatePixelShader_Direct(code, size, out); });
}

// Direct3D returns the existing object when a state with the same description is already alive.
// Each success is still one more reference, so the counter gives references handed out, and each
// needs its own release. This applies to the other state objects below too.
HRESULT D3D11Device_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) {
  *out = nullptr;
  if (!g_D3D11.device) return E_FAIL;
  return Counted(g_D3D11.device->CreateBlendState(desc, out), out, kD3D11BlendState);
}

HRESULT D3D11Device_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out) {
  *out = nullptr;
  if (!g_D3D11.device) return E_FAIL;
  return Counted(g_D3D11.device->CreateDepthStencilState(desc, out), out, kD3D11DepthStencilState);
}

HRESULT D3D11Device_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out) {
  *out = nullptr;
  if (!g_D3D11.device) return E_FAIL;
  return Counted(g_D3D11.device->CreateRasterizerState(desc, out), out, kD3D11RasterizerState);
}

HRESULT D3D11Device_CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) {
  *out = nullptr;
  if (!g_D3D11.device) return E_FAIL;
  return Counted(g_D3D11.device->CreateSamplerState(desc, out), out, kD3D11SamplerState);
}

// The support bits are zeroed first, so a caller that ignores the result reads the format as
// supporting nothing.
HRESULT D3D11Device_CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
  *support = 0;
  if (!g_D3D11.device) return E_FAIL;
  return g_D3D11.device->CheckFormatSupport(format, support);
}

// Both count and quality are read as the request and overwritten with what can be used. A count of
// 0 or 1 means no multisampling and succeeds even without a device. Otherwise a return of 0 does
// not mean the request was met in full: callers have to read count and quality back. With
// failAtOnce set, the first refusal returns -1 with quality 0 and the count left as requested.
int D3D11Device_CheckMultisampleQualityLevels_Direct(DXGI_FORMAT format, UINT* count, UINT* quality, int failAtOnce) {
  if (*count <= 1) {
    *count = 1;
    *quality = 0;
    return 0;
  }
  if (!g_D3D11.device) return -1;
  // Lower the count until both the format and 16-bit depth take it.
  UINT formatLevels = 0;
  // Steps down by one, as the counts a device takes need not be adjacent. If 8 is requested and
  // the format takes 4 but nothing above it, then 8, 7, 6 and 5 are refused and the loop stops at
  // 4. Reaching 1 ends the search without asking the device.
  while (*count != 1) {
    formatLevels = 0;
    // A successful call alone is not enough: an unsupported count can be reported as success with
    // zero quality levels.
    if (SUCCEEDED(g_D3D11.device->CheckMultisampleQualityLevels(format, *count, &formatLevels)) && formatLevels > 0)
      break;
    if (failAtOnce) {
      *quality = 0;
      return -1;
    }
    --*count;
  }
  UINT depthLevels = 0;
  // Continues from the count the colour format accepted, so depth can lower the result further but
  // never raise it.
  while (*count != 1) {
    depthLevels = 0;
    if (SUCCEEDED(g_D3D11.device->CheckMultisampleQualityLevels(DXGI_FORMAT_D16_UNORM, *count, &depthLevels)) &&
        depthLevels > 0)
      break;
    if (failAtOnce) {
      *quality = 0;
      return -1;
    }
    --*count;
  }
  if (*count > 1) {
    // Valid quality values run from 0 to levels - 1, and the smaller level count limits both
    // surfaces. With 4 levels for the format, 2 for depth and a requested quality of 3, levels is
    // 2 and quality becomes 1.
    const UINT levels = formatLevels < depthLevels ? formatLevels : depthLevels;
    // Handled apart because levels is unsigned: subtracting 1 from 0 would wrap to the largest
    // value and let any quality through.
    if (levels == 0) {
      *count = 1;
      *quality = 0;
    } else if (*quality > levels - 1) {
      *quality = levels - 1;
    }
  } else {
    *quality = 0;
  }
  return 0;
}

int D3D11Device_CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT* count, UINT* quality, int failAtOnce,
                                              int fromLoadingThread) {
  return OnMainThread(fromLoadingThread,
                      [&] { return D3D11Device_CheckMultisampleQualityLevels_Direct(format, count, quality, failAtOnce); });
}

// ---- Context methods ----

void D3D11DeviceContext_ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
  // A call without a context or view is dropped before it is counted.
  if (!g_D3D11.context || !view) return;
  CountContextCall();
  g_D3D11.context->ClearRenderTargetView(view, color);
}

// Despite the suffix, this returns only after the clear has been issued. The color array is read
// through the caller's pointer and so needs to live no longer than this call.
void D3D11DeviceContext_ClearRenderTargetView_ASync(ID3D11RenderTargetView* view, const FLOAT color[4],
                                                    int fromLoadingThread) {
  OnMainThread(fromLoadingThread, [&] {
    D3D11DeviceContext_ClearRenderTargetView(view, color);
    return 0;
  });
}

void D3D11DeviceContext_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) {
  if (!g_D3D11.context || !view) return;
  CountContextCall();
  g_D3D11.context->ClearDepthStencilView(view, flags, depth, stencil);
}

void D3D11DeviceContext_ClearDepthStencilView_ASync(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                    UINT8 stencil, int fromLoadingThread) {
  OnMainThread(fromLoadingThread, [&] {
    D3D11DeviceContext_ClearDepthStencilView(view, flags, depth, stencil);
    return 0;
  });
}

// On the E_FAIL path and on an injected fault, mapped is not written, so the result has to be
// checked before its data pointer is used. A successful map needs an unmap of the same
// subresource.
HRESULT D3D11DeviceContext_Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                               D3D11_MAPPED_SUBRESOURCE* mapped) {
  if (!g_D3D11.context || !resource) return E_FAIL;
  CountContextCall();
  // Taken after the counter, so a faulted map still shows up in the context call count.
  if (HRESULT fault = D3D11_TakeFault(kD3D11FaultMap); fault != S_OK) return fault;
  return g_D3D11.context->Map(resource, subresource, type, flags, mapped);
}

// Just the map itself runs on the main thread. The loading thread can then fill the memory and
// finish with D3D11DeviceContext_Unmap_ASync.
HRESULT D3D11DeviceContext_Map_ASync(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                     D3D11_MAPPED_SUBRESOURCE* mapped, int fromLoadingThread) {
  return OnMainThread(fromLoadingThread,
                      [&] { return (int32_t)D3D11DeviceContext_Map(resource, subresource, type, flags, mapped); });
}

void D3D11DeviceContext_Unmap_ASync(ID3D11Resource* resource, UINT subresource, int fromLoadingThread) {
  OnMainThread(fromLoadingThread, [&] {
    // The lambda repeats the null tests because no plain unmap wrapper exists for it to call.
    if (g_D3D11.context && resource) {
      CountContextCall();
      g_D3D11.context->Unmap(resource, subresource);
    }
    return 0;
  });
}

// A null box updates the whole subresource. The source data is consumed during the call, so the
// caller may free it afterwards.
void D3D11DeviceContext_UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                          const void* data, UINT rowPitch, UINT depthPitch) {
  if (!g_D3D11.context || !resource) return;
  CountContextCall();
  g_D3D11.context->UpdateSubresource(resource, subresource, box, data, rowPitch, depthPitch);
}

// The data pointer crosses to the main thread without being copied here, which again relies on
// OnMainThread waiting.
void D3D11DeviceContext_UpdateSubresource_ASync(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                                const void* data, UINT rowPitch, UINT depthPitch,
                                                int fromLoadingThread) {
  OnMainThread(fromLoadingThread, [&] {
    D3D11DeviceContext_UpdateSubresource(resource, subresource, box, data, rowPitch, depthPitch);
    return 0;
  });
}

// Shared body of the state, draw and copy wrappers below. The return leaves the wrapper function
// itself, so the macro fits void functions alone and anything placed after it would be skipped
// when there is no context. The do/while form makes it act as one statement. The arguments are not
// checked, just the context.
#define RZ_CONTEXT_CALL(call)          \
  do {                                 \
    if (!g_D3D11.context) return;      \
    CountContextCall();                \
    g_D3D11.context->call;             \
  } while (0)

void D3D11DeviceContext_VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
  RZ_CONTEXT_CALL(VSSetConstantBuffers(start, count, buffers));
}
void D3D11DeviceContext_PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
  RZ_CONTEXT_CALL(PSSetConstantBuffers(start, count, buffers));
}
// Null entries in the array unbind their slots. A texture about to become a render target has to
// be unbound this way first, since Direct3D does not allow it to be read and written at once.
void D3D11DeviceContext_PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
  RZ_CONTEXT_CALL(PSSetShaderResources(start, count, views));
}
void D3D11DeviceContext_VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
  RZ_CONTEXT_CALL(VSSetShaderResources(start, count, views));
}
void D3D11DeviceContext_GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
  RZ_CONTEXT_CALL(GSSetShaderResources(start, count, views));
}
// The trailing null and 0 mean no class instances. A null shader is let through on purpose, as
// that is how a stage is switched off; the other shader setters work alike.
void D3D11DeviceContext_PSSetShader(ID3D11PixelShader* shader) { RZ_CONTEXT_CALL(PSSetShader(shader, nullptr, 0)); }
void D3D11DeviceContext_VSSetShader(ID3D11VertexShader* shader) { RZ_CONTEXT_CALL(VSSetShader(shader, nullptr, 0)); }
void D3D11DeviceContext_GSSetShader(ID3D11GeometryShader* shader) {
  RZ_CONTEXT_CALL(GSSetShader(shader, nullptr, 0));
}
void D3D11DeviceContext_HSSetShader(ID3D11HullShader* shader) { RZ_CONTEXT_CALL(HSSetShader(shader, nullptr, 0)); }
void D3D11DeviceContext_DSSetShader(ID3D11DomainShader* shader) { RZ_CONTEXT_CALL(DSSetShader(shader, nullptr, 0)); }
void D3D11DeviceContext_CSSetShader(ID3D11ComputeShader* shader) { RZ_CONTEXT_CALL(CSSetShader(shader, nullptr, 0)); }
void D3D11DeviceContext_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
  RZ_CONTEXT_CALL(PSSetSamplers(start, count, samplers));
}
void D3D11DeviceContext_IASetInputLayout(ID3D11InputLayout* layout) { RZ_CONTEXT_CALL(IASetInputLayout(layout)); }
void D3D11DeviceContext_IASetVertexBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                           const UINT* offsets) {
  RZ_CONTEXT_CALL(IASetVertexBuffers(slot, count, buffers, strides, offsets));
}
void D3D11DeviceContext_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  RZ_CONTEXT_CALL(IASetIndexBuffer(buffer, format, offset));
}
void D3D11DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  RZ_CONTEXT_CALL(IASetPrimitiveTopology(topology));
}
// A null depth view is valid and binds no depth buffer, so it is passed on untested.
void D3D11DeviceContext_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                           ID3D11DepthStencilView* depth) {
  RZ_CONTEXT_CALL(OMSetRenderTargets(count, views, depth));
}
void D3D11DeviceContext_OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask) {
  RZ_CONTEXT_CALL(OMSetBlendState(state, factor, mask));
}
void D3D11DeviceContext_OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference) {
  RZ_CONTEXT_CALL(OMSetDepthStencilState(state, reference));
}
void D3D11DeviceContext_RSSetState(ID3D11RasterizerState* state) { RZ_CONTEXT_CALL(RSSetState(state)); }
void D3D11DeviceContext_RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  RZ_CONTEXT_CALL(RSSetViewports(count, viewports));
}
// The draw counter and the notice come before the macro because the macro may return early. Both
// therefore happen even when no context exists, while the context call counter stays unchanged.
void D3D11DeviceContext_Draw(UINT count, UINT start) {
  ++g_DrawCalls;
  NoticeDrawCallIssued();
  RZ_CONTEXT_CALL(Draw(count, start));
}
// Does the same bookkeeping as the plain draw. baseVertex is signed and is added to each index
// read from the index buffer.
void D3D11DeviceContext_DrawIndexed(UINT count, UINT start, INT baseVertex) {
  ++g_DrawCalls;
  NoticeDrawCallIssued();
  RZ_CONTEXT_CALL(DrawIndexed(count, start, baseVertex));
}
void D3D11DeviceContext_CopyResource(ID3D11Resource* dest, ID3D11Resource* source) {
  RZ_CONTEXT_CALL(CopyResource(dest, source));
}
void D3D11DeviceContext_CopySubresourceRegion(ID3D11Resource* dest, UINT destSubresource, UINT x, UINT y, UINT z,
                                              ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) {
  RZ_CONTEXT_CALL(CopySubresourceRegion(dest, destSubresource, x, y, z, source, sourceSubresource, box));
}
// Turns a multisampled source into a single-sample destination. The format is given explicitly
// because either resource may be typeless.
void D3D11DeviceContext_ResolveSubresource(ID3D11Resource* dest, UINT destSubresource, ID3D11Resource* source,
                                           UINT sourceSubresource, DXGI_FORMAT format) {
  RZ_CONTEXT_CALL(ResolveSubresource(dest, destSubresource, source, sourceSubresource, format));
}

#undef RZ_CONTEXT_CALL

// ---- Releases ----

void D3D11Buffer_Release(ID3D11Buffer* object) { ReleaseCounted(object, kD3D11Buffer); }
// Sends the release to the main thread so that the counter is changed there, in step with the
// creations made through OnMainThread. The caller must not use the pointer afterwards.
void D3D11Buffer_Release_ASync(ID3D11Buffer* object, int fromLoadingThread) {
  OnMainThread(fromLoadingThread, [&] {
    D3D11Buffer_Release(object);
    return 0;
  });
}
void D3D11Texture2D_Release(ID3D11Texture2D* object) { ReleaseCounted(object, kD3D11Texture2D); }
void D3D11Texture2D_Release_ASync(ID3D11Texture2D* object, int fromLoadingThread) {
  OnMainThread(fromLoadingThread, [&] {
    D3D11Texture2D_Release(object);
    return 0;
  });
}
void D3D11Texture3D_Release(ID3D11Texture3D* object) { ReleaseCounted(object, kD3D11Texture3D); }
// Gives back the view and the reference it holds on its resource; the caller's own reference to
// the resource needs its separate release.
void D3D11ShaderResourceView_Release(ID3D11ShaderResourceView* object) {
  ReleaseCounted(object, kD3D11ShaderResourceView);
}
void D3D11RenderTargetView_Release(ID3D11RenderTargetView* object) { ReleaseCounted(object, kD3D11RenderTargetView); }
void D3D11DepthStencilView_Release(ID3D11DepthStencilView* object) { ReleaseCounted(object, kD3D11DepthStencilView); }
// Null may be passed here as well: the request is still made, and ReleaseCounted ignores it on the
// main thread.
void D3D11DepthStencilView_Release_ASync(ID3D11DepthStencilView* object, int fromLoadingThread) {
  OnMainThread(fromLoadingThread, [&] {
    D3D11DepthStencilView_Release(object);
    return 0;
  });
}
void D3D11InputLayout_Release(ID3D11InputLayout* object) { ReleaseCounted(object, kD3D11InputLayout); }
void D3D11VertexShader_Release(ID3D11VertexShader* object) { ReleaseCounted(object, kD3D11VertexShader); }
void D3D11VertexShader_Release_ASync(ID3D11VertexShader* object, int fromLoadingThread) {
  OnMainThread(fromLoadingThread, [&] {
    D3D11VertexShader_Release(object);
    return 0;
  });
}
// Lowers the geometry shader counter, which has to stay balanced even though the log omits it.
void D3D11GeometryShader_Release(ID3D11GeometryShader* object) { ReleaseCounted(object, kD3D11GeometryShader); }
void D3D11PixelShader_Release(ID3D11PixelShader* object) { ReleaseCounted(object, kD3D11PixelShader); }
void D3D11PixelShader_Release_ASync(ID3D11PixelShader* object, int fromLoadingThread) {
  OnMainThread(fromLoadingThread, [&] {
    D3D11PixelShader_Release(object);
    return 0;
  });
}
void D3D11BlendState_Release(ID3D11BlendState* object) { ReleaseCounted(object, kD3D11BlendState); }
void D3D11DepthStencilState_Release(ID3D11DepthStencilState* object) {
  ReleaseCounted(object, kD3D11DepthStencilState);
}
void D3D11RasterizerState_Release(ID3D11RasterizerState* object) { ReleaseCounted(object, kD3D11RasterizerState); }
void D3D11SamplerState_Release(ID3D11SamplerState* object) { ReleaseCounted(object, kD3D11SamplerState); }

// ---- Swap chains, factories ----

HRESULT IDXGISwapChain_GetBuffer(IDXGISwapChain* swapChain, UINT index, ID3D11Texture2D** out) {
  *out = nullptr;
  // On success the caller gets its own reference to the back buffer, counted as a 2D texture
  // although no new texture was made. It must go back through D3D11Texture2D_Release, and before
  // IDXGISwapChain_ResizeBuffers, which fails while back buffers are still referenced.
  if (!swapChain) return E_FAIL;
  return Counted(swapChain->GetBuffer(index, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(out)), out,
                 kD3D11Texture2D);
}

HRESULT IDXGIFactory2_CreateSwapChainForHwnd(HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                             const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullDesc, IDXGISwapChain1** out) {
  *out = nullptr;
  // Needs factory2; without it the caller gets E_FAIL and can turn to
  // IDXGIFactory_CreateSwapChain, which needs just the base factory.
  if (!g_D3D11.factory2 || !g_D3D11.device) return E_FAIL;
  // The null argument leaves the output unrestricted. Swap chains have no entry in the object
  // counters, so ComObject_Release is the fitting way to give them back.
  return g_D3D11.factory2->CreateSwapChainForHwnd(g_D3D11.device, window, desc, fullDesc, nullptr, out);
}

HRESULT IDXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out) {
  *out = nullptr;
  if (!g_D3D11.factory || !g_D3D11.device) return E_FAIL;
  return g_D3D11.factory->CreateSwapChain(g_D3D11.device, desc, out);
}

// Callers raise the index until DXGI reports DXGI_ERROR_NOT_FOUND. A missing factory gives E_FAIL
// instead, so a loop should stop on any failure. Each adapter returned carries a reference the
// caller must release.
HRESULT IDXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** out) {
  *out = nullptr;
  if (!g_D3D11.factory) return E_FAIL;
  return g_D3D11.factory->EnumAdapters(index, out);
}

// Same calling pattern as IDXGIFactory_EnumAdapters, but index 0 is the adapter DXGI ranks highest
// for performance. The two orders can differ, so an index from one must not be used with the
// other.
HRESULT IDXGIFactory6_EnumAdapterByGpuPreference(UINT index, IDXGIAdapter** out) {
  *out = nullptr;
  if (!g_D3D11.factory6) return E_FAIL;
  return g_D3D11.factory6->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                      __uuidof(IDXGIAdapter), reinterpret_cast<void**>(out));
}

HRESULT IDXGIFactory_MakeWindowAssociation(HWND window, UINT flags) {
  if (!g_D3D11.factory) return E_FAIL;
  return g_D3D11.factory->MakeWindowAssociation(window, flags);
}

// Hands the result through untouched, since it can be a success code other than S_OK, such as
// DXGI_STATUS_OCCLUDED, as well as a lost device. An injected fault returns before anything is
// presented.
HRESULT IDXGISwapChain_Present(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags) {
  if (!swapChain) return E_FAIL;
  if (HRESULT fault = D3D11_TakeFault(kD3D11FaultPresent); fault != S_OK) return fault;
  return swapChain->Present(syncInterval, flags);
}

HRESULT IDXGISwapChain_ResizeBuffers(IDXGISwapChain* swapChain, UINT count, UINT width, UINT height,
                                     DXGI_FORMAT format, UINT flags) {
  if (!swapChain) return E_FAIL;
  // An injected fault leaves the swap chain with its old buffers, as the real call is not made.
  if (HRESULT fault = D3D11_TakeFault(kD3D11FaultResizeBuffers); fault != S_OK) return fault;
  return swapChain->ResizeBuffers(count, width, height, format, flags);
}

// For interfaces outside the object counters, such as swap chains and adapters. Using it on an
// object that went through Counted would leave that counter one too high.
void ComObject_Release(IUnknown* object) {
  if (object) object->Release();
}

}  // namespace ReRaz
