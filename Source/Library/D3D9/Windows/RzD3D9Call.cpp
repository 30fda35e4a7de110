// The Direct3D 9 call layer: every device and resource call of the renderer,
// counted, observable and fault-injectable, with the hand-over of loading
// thread calls to the main thread. The wrappers are generated from the method
// lists of RzD3D9Call.h; only the calls with a shape of their own are written
// out below.
#include "D3D9/Windows/RzD3D9Call.h"

#include <cstring>
#include <type_traits>

#include "Core/RzASyncLoad.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzLog.h"
#include "Core/Windows/RzWinApi.h"

namespace ReRaz {

// Wraps Direct3D 9 calls so that each passes through Enter, which counts it, shows its arguments
// to an observer and may answer with an injected fault before the real call is made. Objects
// handed out raise a live count for their kind and releases lower it again. Most wrappers are
// generated from method lists, and the _ASync forms run the same work through RunOnMainThread. The
// wrappers share g_D3D9: the library has to be loaded before the Direct3D object is created, and
// that object stored here before a device is. The creation functions only fill the caller's
// pointer.
D3D9Objects g_D3D9;
// Live references by object kind. The balance holds only while objects are released through the
// functions here; a direct Release() leaves the count too high.
int32_t g_D3D9ObjectCount[kD3D9ObjectTypeCount];

namespace {

// The next count calls answer with result; a count of 0 or less means no fault is pending.
struct Fault {
  HRESULT result;
  int count;
};
Fault g_Faults[kD3D9CallCount];
// The counters only rise, and clearing faults leaves them alone, so the calls of one step are the
// difference of two readings.
uint64_t g_CallCounts[kD3D9CallCount];
uint64_t g_TotalCalls;
uint64_t g_DrawCalls;
D3D9CallObserver g_Observer;

// Indexed by D3D9Call, so the order of methods first and other calls after must match that
// enumeration. The entries join interface and method, as in "Direct3DDevice9_DrawPrimitiveUP".
const char* const kCallNames[kD3D9CallCount] = {
#define RZ_D3D9_CALL_NAME(I, M, P, A) #I "_" #M,
    RZ_D3D9_ALL_METHODS(RZ_D3D9_CALL_NAME)
#undef RZ_D3D9_CALL_NAME
#define RZ_D3D9_CALL_NAME(N) #N,
        RZ_D3D9_OTHER_CALLS(RZ_D3D9_CALL_NAME)
#undef RZ_D3D9_CALL_NAME
};

// An argument as the observer sees it.
template <class T>
uint64_t ObservedValue(T value) {
  if constexpr (std::is_pointer<T>::value) {
    return (uint64_t)(uintptr_t)value;
  } else if constexpr (std::is_same<T, float>::value) {
    // A float is shown by its bits, since a conversion would lose the fraction: 1.0f appears as
    // 0x3F800000.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
  } else {
    return (uint64_t)value;
  }
}

template <class... Args>
void Observe(D3D9Call call, Args... args) {
  if (!g_Observer) return;
  // Unused places stay 0 and arguments beyond the array are left out. The array lives only during
  // the callback, so an observer that wants the values later has to copy them.
  uint64_t values[kD3D9ObservedArguments] = {};
  int i = 0;
  ((i < kD3D9ObservedArguments ? (void)(values[i++] = ObservedValue(args)) : (void)0), ...);
  g_Observer(call, values);
}

// Counts the call and tells the observer; the fault for this call, or S_OK.
template <class... Args>
HRESULT Enter(D3D9Call call, Args... args) {
  // Counting comes before the fault test and before the wrappers look for a device, so these
  // numbers are calls attempted, not calls that succeeded.
  ++g_CallCounts[call];
  ++g_TotalCalls;
  if (call == D3D9Call_Direct3DDevice9_DrawPrimitiveUP || call == D3D9Call_Direct3DDevice9_DrawIndexedPrimitive ||
      call == D3D9Call_Direct3DDevice9_DrawIndexedPrimitiveUP) {
    ++g_DrawCalls;
    NoticeDrawCallIssued();
  }
  Observe(call, args...);
  Fault& f = g_Faults[call];
  // With result E_FAIL and count 2, the next two calls fail and the third goes through. A fault
  // whose result is S_OK uses up its count but stops nothing.
  if (f.count <= 0) return S_OK;
  --f.count;
  return f.result;
}

// Every object a successful call hands out through an out-pointer argument
// is counted live by its kind; out-pointers are cleared when a fault stops
// the call.
#define RZ_D3D9_OUT_HELPERS(Name, Type)                          \
  inline void CountOut(Type** out) {                             \
    if (out && *out) ++g_D3D9ObjectCount[kD3D9Object##Name];     \
  }                                                              \
  inline void ClearOut(Type** out) {                             \
    if (out) *out = nullptr;                                     \
  }
// Makes one overload pair for each listed object type. An ordinary function is preferred to an
// equally good template, so out-pointers of these types are counted and cleared, while other
// arguments fall to the empty templates. An object type missing from the list would pass
// uncounted.
RZ_D3D9_OBJECT_TYPES(RZ_D3D9_OUT_HELPERS)
#undef RZ_D3D9_OUT_HELPERS
template <class T>
inline void CountOut(T) {}
template <class T>
inline void ClearOut(T) {}

template <class... Args>
void CountOuts(Args... args) {
  (CountOut(args), ...);
}
template <class... Args>
void ClearOuts(Args... args) {
  (ClearOut(args), ...);
}

// Counts one call of a kind: Entry{call}(arguments...).
struct Entry {
  // Holding the call in an object lets the macros write the parenthesised argument list directly
  // after it, even when that list is empty.
  D3D9Call call;
  template <class... Args>
  HRESULT operator()(Args... args) const {
    return Enter(call, args...);
  }
};

// Calls a resource method on the object passed first.
template <class Method>
struct ResourceCall {
  Method method;
  template <class Object, class... Rest>
  HRESULT operator()(Object* object, Rest... rest) const {
    // A null object gives E_POINTER instead of a call through it.
    return object ? method(object, rest...) : E_POINTER;
  }
};
template <class Method>
ResourceCall<Method> OnResource(Method method) {
  return ResourceCall<Method>{method};
}

template <class T>
void ReleaseCounted(T* object, D3D9ObjectType type) {
  if (!object) return;
  // The fault result is ignored, so the object is released even with a fault pending, though one
  // use of that fault is spent. The count falls by one per reference given up, not when the object
  // is destroyed.
  Enter(D3D9Call_Direct3D9Resource_Release, object);
  --g_D3D9ObjectCount[type];
  object->Release();
}

}  // namespace

// ---- Generated wrappers ----

// The call of each interface; the Direct3D object and the device are read at
// the moment of the call.
#define RZ_D3D9_INVOKE_Direct3D9(M, A) (g_D3D9.d3d ? g_D3D9.d3d->M A : E_FAIL)
// Without a device the wrapper returns E_FAIL, after the call has been counted and observed.
#define RZ_D3D9_INVOKE_Direct3DDevice9(M, A) (g_D3D9.device ? g_D3D9.device->M A : E_FAIL)
// A is the whole argument list with the object first. Placed after OnResource(...), it becomes the
// call, and the lambda splits the object from the method's own arguments.
#define RZ_D3D9_INVOKE_RESOURCE(M, A) OnResource([](auto* object, auto... rest) { return object->M(rest...); }) A
#define RZ_D3D9_INVOKE_Direct3DTexture9 RZ_D3D9_INVOKE_RESOURCE
#define RZ_D3D9_INVOKE_Direct3DCubeTexture9 RZ_D3D9_INVOKE_RESOURCE
#define RZ_D3D9_INVOKE_Direct3DVolumeTexture9 RZ_D3D9_INVOKE_RESOURCE
#define RZ_D3D9_INVOKE_Direct3DSurface9 RZ_D3D9_INVOKE_RESOURCE
#define RZ_D3D9_INVOKE_Direct3DVertexBuffer9 RZ_D3D9_INVOKE_RESOURCE
#define RZ_D3D9_INVOKE_Direct3DIndexBuffer9 RZ_D3D9_INVOKE_RESOURCE
#define RZ_D3D9_INVOKE_Direct3DSwapChain9 RZ_D3D9_INVOKE_RESOURCE

// A fault clears the out-pointers and returns, so callers see null as after a real failure.
// Otherwise the method runs, and any success code counts what it handed out. An object handed out
// twice counts twice, since each time brings a reference that needs its own release.
#define RZ_D3D9_DEFINE(I, M, P, A)                                   \
  HRESULT I##_##M P {                                                 \
    if (HRESULT fault = Entry{D3D9Call_##I##_##M} A; fault != S_OK) { \
      ClearOuts A;                                                    \
      return fault;                                                   \
    }                                                                 \
    const HRESULT hr = RZ_D3D9_INVOKE_##I(M, A);                      \
    if (SUCCEEDED(hr)) CountOuts A;                                   \
    return hr;                                                        \
  }
RZ_D3D9_ALL_METHODS(RZ_D3D9_DEFINE)
#undef RZ_D3D9_DEFINE

// The hand-over forms run the direct wrapper on the main thread.
#define RZ_D3D9_DEFINE_ASYNC(I, M, P, A)                                       \
  HRESULT I##_##M##_ASync RZ_D3D9_ASYNC_PARAMS P {                              \
    return (HRESULT)RunOnMainThread(async, [&] { return (int32_t)I##_##M A; }); \
  }
RZ_D3D9_DEVICE_ASYNC_METHODS(RZ_D3D9_DEFINE_ASYNC)
RZ_D3D9_RESOURCE_ASYNC_METHODS(RZ_D3D9_DEFINE_ASYNC)
#undef RZ_D3D9_DEFINE_ASYNC

// ---- Buffers ----

namespace {
// Buffer creation on the main thread: 0, or -1 for any failure and without a device.
template <class Create>
int CreateBuffer(D3D9Call call, UINT size, DWORD usage, int async, Create create) {
  // The lambda refers to the caller's arguments and out-pointer by reference, so it has to finish
  // before RunOnMainThread returns.
  return RunOnMainThread(async, [&]() -> int32_t {
    if (Enter(call, size, usage) != S_OK || !g_D3D9.device) return -1;
    // Only S_OK counts as success. The creators below use the same test before counting, so a
    // reported 0 and a counted buffer go together.
    return create() == S_OK ? 0 : -1;
  });
}
}  // namespace

int Direct3DDevice9_CreateVertexBuffer_ASync(UINT size, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** out, int async) {
  *out = nullptr;
  return CreateBuffer(D3D9Call_Direct3DDevice9_CreateVertexBuffer, size, usage, async, [&] {
    // The device is read here, when the work runs, and CreateBuffer has just checked it. A device
    // read before the hand-over could be gone by then.
    const HRESULT hr = g_D3D9.device->CreateVertexBuffer(size, usage, fvf, pool, out, nullptr);
    if (hr == S_OK) CountOut(out);
    return hr;
  });
}

int Direct3DDevice9_CreateIndexBuffer_ASync(UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** out, int async) {
  *out = nullptr;
  return CreateBuffer(D3D9Call_Direct3DDevice9_CreateIndexBuffer, size, usage, async, [&] {
    const HRESULT hr = g_D3D9.device->CreateIndexBuffer(size, usage, format, pool, out, nullptr);
    if (hr == S_OK) CountOut(out);
    return hr;
  });
}

// ---- Releases ----

#define RZ_D3D9_DEFINE_RELEASE(Name, Type)                                                         \
  void Direct3D9_Release##Name(Type* object) { ReleaseCounted(object, kD3D9Object##Name); }         \
  void Direct3D9_Release##Name##_ASync(Type* object, int async) {                                  \
    if (!object) return;                                                                            \
    RunOnMainThread(async, [&] {                                                                    \
      ReleaseCounted(object, kD3D9Object##Name);                                                    \
      return 0;                                                                                     \
    });                                                                                             \
  }
// The _ASync form tests for null first, so an empty pointer costs no hand-over. The pointer is
// passed by value: the caller's own variable still holds the old address and has to be cleared
// there.
RZ_D3D9_OBJECT_TYPES(RZ_D3D9_DEFINE_RELEASE)
#undef RZ_D3D9_DEFINE_RELEASE

// ---- The library, the Direct3D object and the device ----

int Direct3D9_LoadLibrary() {
  // A handle already held is kept, so repeated calls load the library once and one FreeLibrary
  // balances them.
  if (!g_D3D9.library) g_D3D9.library = LoadSystemLibrary(L"d3d9.dll");
  if (g_D3D9.library) return 0;
  AddLogUtf16(u"d3d9.dll の読み込みに失敗しました\n");
  return -1;
}

// Objects created from the library run its code, so they must be released before this call.
void Direct3D9_FreeLibrary() {
  if (!g_D3D9.library) return;
  AddLogUtf16(u"d3d9.dll の解放 1\n");
  ::FreeLibrary(g_D3D9.library);
  g_D3D9.library = nullptr;
}

HRESULT Direct3D9_CreateEx(IDirect3D9Ex** out) {
  *out = nullptr;
  using CreateEx = HRESULT(WINAPI*)(UINT, IDirect3D9Ex**);
  // Looked up at run time because systems without the Ex interface lack this export. A missing
  // export or library gives E_NOINTERFACE, and nothing is counted as a call.
  auto create = g_D3D9.library ? (CreateEx)(void*)::GetProcAddress(g_D3D9.library, "Direct3DCreate9Ex") : nullptr;
  if (!create) return E_NOINTERFACE;
  if (HRESULT fault = Enter(D3D9Call_Direct3DCreate9Ex); fault != S_OK) return fault;
  const HRESULT hr = create(D3D_SDK_VERSION, out);
  // Whatever a failed call left in the pointer is dropped, so the count below follows real objects
  // only.
  if (FAILED(hr)) *out = nullptr;
  if (*out) ++g_D3D9ObjectCount[kD3D9ObjectDirect3D];
  return hr;
}

IDirect3D9* Direct3D9_Create() {
  using Create = IDirect3D9*(WINAPI*)(UINT);
  auto create = g_D3D9.library ? (Create)(void*)::GetProcAddress(g_D3D9.library, "Direct3DCreate9") : nullptr;
  if (!create) return nullptr;
  // This function has no HRESULT to return, so an injected fault shows up as null, like a real
  // failure.
  if (Enter(D3D9Call_Direct3DCreate9) != S_OK) return nullptr;
  IDirect3D9* d3d = create(D3D_SDK_VERSION);
  if (d3d) ++g_D3D9ObjectCount[kD3D9ObjectDirect3D];
  return d3d;
}

HRESULT Direct3D9_CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** out) {
  *out = nullptr;
  if (HRESULT fault = Enter(D3D9Call_Direct3D9_CreateDevice, adapter, type, behaviour); fault != S_OK) return fault;
  if (!g_D3D9.d3d) return E_FAIL;
  const HRESULT hr = g_D3D9.d3d->CreateDevice(adapter, type, focus, behaviour, parameters, out);
  if (SUCCEEDED(hr)) CountOut(out);
  return hr;
}

HRESULT Direct3D9Ex_CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                   D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode,
                                   IDirect3DDevice9Ex** out) {
  *out = nullptr;
  if (HRESULT fault = Enter(D3D9Call_Direct3D9Ex_CreateDeviceEx, adapter, type, behaviour); fault != S_OK) {
    return fault;
  }
  if (!g_D3D9.d3dEx) return E_FAIL;
  const HRESULT hr = g_D3D9.d3dEx->CreateDeviceEx(adapter, type, focus, behaviour, parameters, mode, out);
  // Counted under the same kind as a plain device, so Direct3DDevice9_ReleaseDevice balances the
  // count for both.
  if (SUCCEEDED(hr) && *out) ++g_D3D9ObjectCount[kD3D9ObjectDevice];
  return hr;
}

UINT Direct3D9_GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  // 0 also stands for a fault or a missing Direct3D object, so the caller cannot tell these from a
  // format without modes.
  if (Enter(D3D9Call_Direct3D9_GetAdapterModeCount, adapter, format) != S_OK || !g_D3D9.d3d) return 0;
  return g_D3D9.d3d->GetAdapterModeCount(adapter, format);
}

HMONITOR Direct3D9_GetAdapterMonitor(UINT adapter) {
  if (Enter(D3D9Call_Direct3D9_GetAdapterMonitor, adapter) != S_OK || !g_D3D9.d3d) return nullptr;
  return g_D3D9.d3d->GetAdapterMonitor(adapter);
}

HRESULT Direct3DDevice9Ex_SetMaximumFrameLatency(UINT latency) {
  if (HRESULT fault = Enter(D3D9Call_Direct3DDevice9Ex_SetMaximumFrameLatency, latency); fault != S_OK) return fault;
  return g_D3D9.deviceEx ? g_D3D9.deviceEx->SetMaximumFrameLatency(latency) : E_FAIL;
}

void Direct3D9_ReleaseObject() {
  // Only d3d gives up a reference; d3dEx is just cleared. It must therefore be the same object
  // without a counted reference of its own. The device pair below follows the same rule.
  ReleaseCounted(g_D3D9.d3d, kD3D9ObjectDirect3D);
  g_D3D9.d3d = nullptr;
  g_D3D9.d3dEx = nullptr;
}

void Direct3DDevice9_ReleaseDevice() {
  ReleaseCounted(g_D3D9.device, kD3D9ObjectDevice);
  g_D3D9.device = nullptr;
  g_D3D9.deviceEx = nullptr;
}

int Direct3D9_IsValid() { return g_D3D9.d3d ? 1 : 0; }
int Direct3D9_IsExAvailable() { return g_D3D9.d3dEx ? 1 : 0; }
int Direct3DDevice9_IsValid() { return g_D3D9.device ? 1 : 0; }

int Direct3DDevice9_TestCooperativeLevel() {
  HRESULT hr = Enter(D3D9Call_Direct3DDevice9_TestCooperativeLevel);
  if (hr == S_OK) hr = g_D3D9.device ? g_D3D9.device->TestCooperativeLevel() : E_FAIL;
  // Any result but S_OK becomes 1, so a lost device, one waiting for a reset and a missing one
  // look alike.
  return hr != S_OK ? 1 : 0;
}

HRESULT Direct3DDevice9_SetDialogBoxMode(BOOL enable) {
  if (HRESULT fault = Enter(D3D9Call_Direct3DDevice9_SetDialogBoxMode, enable); fault != S_OK) return fault;
  return g_D3D9.device ? g_D3D9.device->SetDialogBoxMode(enable) : E_FAIL;
}

// ---- Test seams ----

void D3D9_InjectFault(D3D9Call call, HRESULT result, int count) {
  // The unsigned cast rejects negative and too large values in one comparison. A new fault
  // replaces one still pending for the same call.
  if ((unsigned)call < kD3D9CallCount) g_Faults[call] = Fault{result, count};
}

void D3D9_ClearFaults() {
  for (Fault& f : g_Faults) f = Fault{S_OK, 0};
}

uint64_t D3D9_GetCallCount(D3D9Call call) { return (unsigned)call < kD3D9CallCount ? g_CallCounts[call] : 0; }
uint64_t D3D9_GetTotalCallCount() { return g_TotalCalls; }
uint64_t D3D9_GetDrawCallCount() { return g_DrawCalls; }
void D3D9_SetCallObserver(D3D9CallObserver observer) { g_Observer = observer; }
const char* D3D9_CallName(D3D9Call call) { return (unsigned)call < kD3D9CallCount ? kCallNames[call] : "?"; }

void D3D9_LogObjectCounts() {
  // The empty u"" prefix makes the joined literal UTF-16, as the # operator alone yields a narrow
  // string.
  static const char16_t* const kNames[kD3D9ObjectTypeCount] = {
#define RZ_D3D9_OBJECT_NAME(Name, Type) u"" #Type " : %d",
      RZ_D3D9_OBJECT_TYPES(RZ_D3D9_OBJECT_NAME)
#undef RZ_D3D9_OBJECT_NAME
  };
  for (int i = 0; i < kD3D9ObjectTypeCount; ++i) {
    // Kinds in balance stay silent; a negative count, from more releases than counted objects, is
    // logged too.
    if (g_D3D9ObjectCount[i] != 0) AddLogFormatUtf16(kNames[i], (int)g_D3D9ObjectCount[i]);
  }
}

}  // namespace ReRaz
