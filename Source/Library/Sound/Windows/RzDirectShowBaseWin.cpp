// The engine's DirectShow base-class layer (see RzDirectShowBaseWin.h):
// filter, pins, enumerators, the memory reader and the sample grabber.
#include "Sound/Windows/RzDirectShowBaseWin.h"

#include <new>

#include "Core/RzBase.h"
#include "Core/Windows/RzWinApi.h"

namespace ReRaz {

namespace {

// Implements DirectShow filters, pins and enumerators for two uses: a reader that serves a memory
// block through IAsyncReader, and a grabber that shows samples to a callback before passing them
// on. Connecting runs from Connect through TryConnect to the peer's ReceiveConnection; each side
// keeps a copy of the type and a reference to the other, then calls its CompleteConnect hook.
// Connecting and disconnecting need a stopped filter and hold its recursive lock, while the
// reader's request queue and stream have locks of their own.
template <class T>
void ReleaseInto(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Copies at most capacity - 1 characters and always ends the target, so long names are cut:
// capacity 4 turns "Input" into "Inp". A null source gives an empty name.
void CopyName(WCHAR* target, size_t capacity, const WCHAR* source) {
  size_t i = 0;
  for (; source && source[i] && i + 1 < capacity; ++i) target[i] = source[i];
  target[i] = 0;
}

// The text must not be null. The copy lives in COM task memory because callers of QueryId free it
// with CoTaskMemFree; null means out of memory.
WCHAR* CoTaskCopy(const WCHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  auto* copy = static_cast<WCHAR*>(WinAPI().Ole32.CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  if (copy) CopyBytes(copy, text, (n + 1) * sizeof(WCHAR));
  return copy;
}

HRESULT CreateMemoryAllocator(IMemAllocator** allocator) {
  return WinAPI_CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                 reinterpret_cast<void**>(allocator), 0);
}

// IUnknown of an object serving one interface, deleted at count 0.
template <class Interface>
class D_CUnknownOf : public Interface {
 public:
  explicit D_CUnknownOf(REFIID iid) : iid_(iid) {}
  virtual ~D_CUnknownOf() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local, since count_ is gone once the object has deleted itself.
    const ULONG left = --count_;
    if (!left) delete this;
    return left;
  }

 private:
  // Starts at 1 for the creator, which is why EnumPins, EnumMediaTypes and Clone hand out new
  // enumerators without an AddRef.
  std::atomic<ULONG> count_{1};
  // Held by reference, so the id passed in must outlive the object; the callers pass the global
  // IID constants.
  const IID& iid_;
};

// An enumerator over what an owner (filter or pin, held) lists by index.
template <class Interface, class Owner>
class D_CEnumOf : public D_CUnknownOf<Interface> {
 public:
  D_CEnumOf(REFIID iid, Owner* owner, ULONG position)
      : D_CUnknownOf<Interface>(iid), owner_(owner), position_(position) {
    // The enumerator may outlive its caller's own reference, so it holds the owner until its
    // destructor. For a pin this counts on the filter.
    owner_->AddRef();
  }
  ~D_CEnumOf() override { owner_->Release(); }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    position_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }

 protected:
  Owner* owner_;
  ULONG position_;
};

class D_CEnumPins : public D_CEnumOf<IEnumPins, D_CBaseFilter> {
 public:
  D_CEnumPins(D_CBaseFilter* filter, ULONG position) : D_CEnumOf(IID_IEnumPins, filter, position) {}
  // Each pin goes out with a reference the caller must release. Asking a two-pin filter for 3 from
  // the start yields 2 and S_FALSE; fetched may be null.
  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, IPin** pins, ULONG* fetched) override {
    if (!pins) return E_POINTER;
    ULONG got = 0;
    while (got < wanted && (int)position_ < owner_->GetPinCount()) {
      IPin* pin = owner_->GetPin((int)position_++);
      pin->AddRef();
      pins[got++] = pin;
    }
    if (fetched) *fetched = got;
    return got == wanted ? S_OK : S_FALSE;
  }
  // The copy starts at the current position, not at the beginning, and then moves on
  // independently.
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** copy) override {
    if (!copy) return E_POINTER;
    *copy = new (std::nothrow) D_CEnumPins(owner_, position_);
    return *copy ? S_OK : E_OUTOFMEMORY;
  }
};

class D_CEnumMediaTypes : public D_CEnumOf<IEnumMediaTypes, D_CBasePin> {
 public:
  D_CEnumMediaTypes(D_CBasePin* pin, ULONG position) : D_CEnumOf(IID_IEnumMediaTypes, pin, position) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    if (!types) return E_POINTER;
    ULONG got = 0;
    while (got < wanted) {
      AM_MEDIA_TYPE type = {};
      // The comparison has to be with S_OK: the end of the list is VFW_S_NO_MORE_ITEMS, a success
      // code that SUCCEEDED would let through, making the loop endless.
      if (owner_->GetMediaType((int)position_, &type) != S_OK) break;
      ++position_;
      auto* copy = static_cast<AM_MEDIA_TYPE*>(WinAPI().Ole32.CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
      if (!copy) {
        DS_FreeMediaType(&type);
        break;
      }
      *copy = type;  // the copy takes over the format block
      types[got++] = copy;
    }
    if (fetched) *fetched = got;
    return got == wanted ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) override {
    if (!copy) return E_POINTER;
    *copy = new (std::nothrow) D_CEnumMediaTypes(owner_, position_);
    return *copy ? S_OK : E_OUTOFMEMORY;
  }
};

}  // namespace

// ---- Media types ----------------------------------------------------------

HRESULT DS_CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  *target = *source;
  // The struct assignment left the target pointing at the source's format block. Dropping that
  // pointer keeps both from freeing the same memory, and gives a source without a format an empty
  // one here.
  target->pbFormat = nullptr;
  target->cbFormat = 0;
  if (source->cbFormat && source->pbFormat) {
    target->pbFormat = static_cast<BYTE*>(WinAPI().Ole32.CoTaskMemAlloc(source->cbFormat));
    if (!target->pbFormat) return E_OUTOFMEMORY;
    CopyBytes(target->pbFormat, source->pbFormat, source->cbFormat);
    target->cbFormat = source->cbFormat;
  }
  // The target is now a second holder of this object; DS_FreeMediaType gives the reference back.
  if (target->pUnk) target->pUnk->AddRef();
  return S_OK;
}

// Frees what the structure holds but not the structure itself, so it suits members and locals. The
// pointers end up null, so a second call does nothing; the type ids stay as they were.
void DS_FreeMediaType(AM_MEDIA_TYPE* type) {
  if (type->pbFormat) WinAPI().Ole32.CoTaskMemFree(type->pbFormat);
  type->pbFormat = nullptr;
  type->cbFormat = 0;
  ReleaseInto(type->pUnk);
}

// For structures that are themselves in task memory, such as those from a media type enumerator.
// Null is accepted, which OnReceive relies on.
void DS_DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  DS_FreeMediaType(type);
  WinAPI().Ole32.CoTaskMemFree(type);
}

AM_MEDIA_TYPE* DS_CreateMediaTypeCopy(const AM_MEDIA_TYPE* source) {
  auto* copy = static_cast<AM_MEDIA_TYPE*>(WinAPI().Ole32.CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!copy) return nullptr;
  if (DS_CopyMediaType(copy, source) != S_OK) {
    // A failed copy holds no format block and has taken no reference, so only the structure goes.
    WinAPI().Ole32.CoTaskMemFree(copy);
    return nullptr;
  }
  return copy;
}

// ---- Filter ----------------------------------------------------------------

D_CBaseFilter::D_CBaseFilter(const CLSID& classId) : classId_(classId) {}
D_CBaseFilter::~D_CBaseFilter() { ReleaseInto(clock_); }

HRESULT D_CBaseFilter::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // These four ids share one pointer, as they lie on the inheritance chain of IBaseFilter. COM
  // tells objects apart by their IUnknown pointer, so that id must give the same address every
  // time.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IMediaFilter) ||
      IsEqualIID(iid, IID_IBaseFilter)) {
    *out = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
  if (IsEqualIID(iid, IID_IAMovieSetup)) {
    *out = static_cast<IAMovieSetup*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG D_CBaseFilter::AddRef() { return ++count_; }
ULONG D_CBaseFilter::Release() {
  const ULONG left = --count_;
  // The pins are members of the filter and go with it.
  if (!left) delete this;
  return left;
}

HRESULT D_CBaseFilter::GetClassID(CLSID* classId) {
  if (!classId) return E_POINTER;
  *classId = classId_;
  return S_OK;
}

HRESULT D_CBaseFilter::Stop() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Inactive is called only when leaving the paused or running state, so stopping twice does not
  // shut the pins down twice.
  if (state_ != State_Stopped)
    for (int i = 0; i < GetPinCount(); ++i) GetPin(i)->Inactive();
  state_ = State_Stopped;
  return S_OK;
}

HRESULT D_CBaseFilter::Pause() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Pins become active only on the way out of the stopped state; going from running back to paused
  // changes nothing but state_.
  if (state_ == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      const HRESULT hr = GetPin(i)->Active();
      if (FAILED(hr)) return hr;
    }
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT D_CBaseFilter::Run(REFERENCE_TIME) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (state_ == State_Stopped) {
    // The pins are made active by Pause, so a stopped filter passes through the paused state
    // first. Pause takes the same lock again, which works because the mutex is recursive.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  state_ = State_Running;
  return S_OK;
}

// The timeout is ignored: Stop, Pause and Run finish their change before they return, so there is
// no transition to wait for.
HRESULT D_CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT D_CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Taking the new reference first matters when the same clock is set again; releasing first could
  // destroy it.
  if (clock) clock->AddRef();
  ReleaseInto(clock_);
  clock_ = clock;
  return S_OK;
}

// Without a clock the caller gets null and still S_OK.
HRESULT D_CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *clock = clock_;
  if (clock_) clock_->AddRef();
  return S_OK;
}

HRESULT D_CBaseFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  *pins = new (std::nothrow) D_CEnumPins(this, 0);
  return *pins ? S_OK : E_OUTOFMEMORY;
}

// Ids are the pin names. A pin found goes out with a reference for the caller; otherwise the
// output is null.
HRESULT D_CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  for (int i = 0; i < GetPinCount(); ++i) {
    LPWSTR name = nullptr;
    D_CBasePin* p = GetPin(i);
    if (p->QueryId(&name) != S_OK) continue;
    const bool same = WinAPI_lstrcmp(name, id) == 0;
    WinAPI().Ole32.CoTaskMemFree(name);
    if (same) {
      p->AddRef();
      *pin = p;
      return S_OK;
    }
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT D_CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  CopyName(info->achName, MAX_FILTER_NAME, name_);
  info->pGraph = graph_;
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT D_CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Kept without a reference. The graph holds its filters, so counting it here would make a cycle
  // that is never freed.
  graph_ = graph;
  CopyName(name_, MAX_FILTER_NAME, name);
  return S_OK;
}

HRESULT D_CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

// ---- Base pin ------------------------------------------------------------------

D_CBasePin::D_CBasePin(D_CBaseFilter* filter, PIN_DIRECTION direction, const WCHAR* name)
    : filter_(filter), direction_(direction) {
  CopyName(name_, MAX_PIN_NAME, name);
}

D_CBasePin::~D_CBasePin() {
  ReleaseInto(connected_);
  DS_FreeMediaType(&type_);
}

HRESULT D_CBasePin::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
    *out = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// Pins share the filter's count, as they cannot be deleted on their own. Two connected filters
// thus keep each other alive through connected_ until Disconnect breaks the cycle.
ULONG D_CBasePin::AddRef() { return filter_->AddRef(); }
ULONG D_CBasePin::Release() { return filter_->Release(); }

// By default a pin offers no types, so Connect goes on to the receiver's list. The other hooks
// here accept and do nothing until a derived pin overrides them.
HRESULT D_CBasePin::GetMediaType(int, AM_MEDIA_TYPE*) { return VFW_S_NO_MORE_ITEMS; }
HRESULT D_CBasePin::CompleteConnect(IPin*) { return S_OK; }
void D_CBasePin::BreakConnect() {}
HRESULT D_CBasePin::Active() { return S_OK; }
HRESULT D_CBasePin::Inactive() { return S_OK; }

HRESULT D_CBasePin::TryConnect(IPin* receiver, const AM_MEDIA_TYPE* type) {
  if (CheckMediaType(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  if (DS_CopyMediaType(&type_, type) != S_OK) return E_OUTOFMEMORY;
  // Set before the peer is asked, because the peer may call back into this pin during
  // ReceiveConnection.
  connected_ = receiver;
  receiver->AddRef();
  HRESULT hr = receiver->ReceiveConnection(this, type);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(receiver);
    if (SUCCEEDED(hr)) return S_OK;
    // The peer has already accepted and stored its side, so it must be told to let go when our own
    // CompleteConnect fails.
    receiver->Disconnect();
  }
  // Also runs when CompleteConnect was never reached, so an override has to cope with members that
  // are still null. Afterwards the pin is unconnected again and Connect can try the next type.
  BreakConnect();
  ReleaseInto(connected_);
  DS_FreeMediaType(&type_);
  return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT D_CBasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
  if (!receiver) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  // A complete type is tried as given; else our types, then the receiver's.
  if (type && !IsEqualGUID(type->majortype, GUID_NULL) && !IsEqualGUID(type->subtype, GUID_NULL))
    return TryConnect(receiver, type);
  // A null type matches everything, and GUID_NULL in one field leaves that field open: an audio
  // majortype with a null subtype lets each audio type on the lists be tried.
  const auto matches = [type](const AM_MEDIA_TYPE& t) {
    return !type || ((IsEqualGUID(type->majortype, GUID_NULL) || IsEqualGUID(type->majortype, t.majortype)) &&
                     (IsEqualGUID(type->subtype, GUID_NULL) || IsEqualGUID(type->subtype, t.subtype)));
  };
  for (int i = 0;; ++i) {
    AM_MEDIA_TYPE mine = {};
    if (GetMediaType(i, &mine) != S_OK) break;
    const HRESULT hr = matches(mine) ? TryConnect(receiver, &mine) : VFW_E_TYPE_NOT_ACCEPTED;
    // TryConnect keeps its own copy, so this one is freed whether or not the attempt worked.
    DS_FreeMediaType(&mine);
    if (SUCCEEDED(hr)) return hr;
  }
  IEnumMediaTypes* theirs = nullptr;
  if (SUCCEEDED(receiver->EnumMediaTypes(&theirs)) && theirs) {
    AM_MEDIA_TYPE* t = nullptr;
    while (theirs->Next(1, &t, nullptr) == S_OK) {
      const HRESULT hr = matches(*t) ? TryConnect(receiver, t) : VFW_E_TYPE_NOT_ACCEPTED;
      DS_DeleteMediaType(t);
      if (SUCCEEDED(hr)) {
        theirs->Release();
        return hr;
      }
    }
    theirs->Release();
  }
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT D_CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (!connector || !type) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION theirs;
  // The two pins must face opposite ways. The failure test comes first, as theirs is not set when
  // the call fails.
  if (FAILED(connector->QueryDirection(&theirs)) || theirs == direction_) return VFW_E_INVALID_DIRECTION;
  if (CheckMediaType(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  if (DS_CopyMediaType(&type_, type) != S_OK) return E_OUTOFMEMORY;
  connected_ = connector;
  connector->AddRef();
  const HRESULT hr = CompleteConnect(connector);
  // Undoes this side only; the error returned makes the connecting pin undo its own side in
  // TryConnect.
  if (FAILED(hr)) {
    BreakConnect();
    ReleaseInto(connected_);
    DS_FreeMediaType(&type_);
  }
  return hr;
}

// Ends only this pin's half, so the peer needs its own Disconnect. S_FALSE reports that there was
// nothing to end.
HRESULT D_CBasePin::Disconnect() {
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!connected_) return S_FALSE;
  // Called before connected_ is released, so an override can still use the peer.
  BreakConnect();
  ReleaseInto(connected_);
  DS_FreeMediaType(&type_);
  return S_OK;
}

HRESULT D_CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  *pin = connected_;
  if (!connected_) return VFW_E_NOT_CONNECTED;
  connected_->AddRef();
  return S_OK;
}

HRESULT D_CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  if (!connected_) {
    // Zeroed so that a caller who frees the type despite the error finds null pointers.
    FillBytes(type, 0, sizeof *type);
    return VFW_E_NOT_CONNECTED;
  }
  // The caller owns the copy and must free its format block.
  return DS_CopyMediaType(type, &type_);
}

HRESULT D_CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = filter_;
  // The caller receives this reference along with pFilter and has to release it.
  filter_->AddRef();
  info->dir = direction_;
  CopyName(info->achName, MAX_PIN_NAME, name_);
  return S_OK;
}

HRESULT D_CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT D_CBasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = CoTaskCopy(name_);
  return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT D_CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  // Every result other than S_OK is reported as S_FALSE, errors included.
  return CheckMediaType(type) == S_OK ? S_OK : S_FALSE;
}

HRESULT D_CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = new (std::nothrow) D_CEnumMediaTypes(this, 0);
  return *types ? S_OK : E_OUTOFMEMORY;
}

HRESULT D_CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
HRESULT D_CBasePin::EndOfStream() { return S_OK; }
HRESULT D_CBasePin::BeginFlush() {
  // While this is set, Receive on an input pin turns samples away with S_FALSE until EndFlush.
  flushing_ = true;
  return S_OK;
}
HRESULT D_CBasePin::EndFlush() {
  flushing_ = false;
  return S_OK;
}
HRESULT D_CBasePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

// ---- Input pin ---------------------------------------------------------------------

D_CBaseInputPin::D_CBaseInputPin(D_CBaseFilter* filter, const WCHAR* name)
    : D_CBasePin(filter, PINDIR_INPUT, name) {}
D_CBaseInputPin::~D_CBaseInputPin() { ReleaseInto(allocator_); }

HRESULT D_CBaseInputPin::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IMemInputPin)) {
    *out = static_cast<IMemInputPin*>(this);
    AddRef();
    return S_OK;
  }
  // The remaining ids go to the base pin, so IUnknown keeps giving the IPin address.
  return D_CBasePin::QueryInterface(iid, out);
}

HRESULT D_CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  // Created on the first request and then kept, so repeated calls return the same allocator until
  // NotifyAllocator replaces it or the connection ends.
  if (!allocator_) {
    const HRESULT hr = CreateMemoryAllocator(&allocator_);
    if (FAILED(hr)) return hr;
  }
  *allocator = allocator_;
  allocator_->AddRef();
  return S_OK;
}

HRESULT D_CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
  if (!allocator) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->Lock());
  // The allocator passed in is often the one GetAllocator handed out. Releasing the old one first
  // could destroy it before it is stored again.
  allocator->AddRef();
  ReleaseInto(allocator_);
  allocator_ = allocator;
  return S_OK;
}

HRESULT D_CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT D_CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  if (filter_->State() == State_Stopped) return VFW_E_WRONG_STATE;
  // S_FALSE is no error but tells the sender to stop sending.
  if (flushing_) return S_FALSE;
  return OnReceive(sample);
}

// Stops at the first sample not answered with S_OK and returns that answer. If the third of five
// is refused, done is 2.
HRESULT D_CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* done) {
  if (!samples || !done) return E_POINTER;
  HRESULT hr = S_OK;
  *done = 0;
  while (*done < count) {
    hr = Receive(samples[*done]);
    if (hr != S_OK) break;
    ++*done;
  }
  return hr;
}

// S_OK means that Receive may block: OnReceive does its work on the sender's thread.
HRESULT D_CBaseInputPin::ReceiveCanBlock() { return S_OK; }
HRESULT D_CBaseInputPin::BeginFlush() { return D_CBasePin::BeginFlush(); }
HRESULT D_CBaseInputPin::EndFlush() { return D_CBasePin::EndFlush(); }
void D_CBaseInputPin::BreakConnect() { ReleaseInto(allocator_); }

// ---- Output pin --------------------------------------------------------------------

D_CBaseOutputPin::D_CBaseOutputPin(D_CBaseFilter* filter, const WCHAR* name)
    : D_CBasePin(filter, PINDIR_OUTPUT, name) {}
D_CBaseOutputPin::~D_CBaseOutputPin() {
  ReleaseInto(input_);
  ReleaseInto(allocator_);
}

HRESULT D_CBaseOutputPin::CompleteConnect(IPin* peer) {
  // Samples are pushed through IMemInputPin, so a peer without it cannot be served.
  HRESULT hr = peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_));
  if (FAILED(hr)) return VFW_E_NO_TRANSPORT;
  // The receiver's allocator when it has one; samples pass through, so ours
  // only has to exist.
  if (FAILED(input_->GetAllocator(&allocator_))) hr = CreateMemoryAllocator(&allocator_);
  // Announced even when the allocator came from the receiver, so both sides agree on the one in
  // use.
  if (SUCCEEDED(hr)) hr = input_->NotifyAllocator(allocator_, FALSE);
  // Drops both so that a failed attempt leaves no trace; the BreakConnect call in TryConnect then
  // finds nulls.
  if (FAILED(hr)) {
    ReleaseInto(input_);
    ReleaseInto(allocator_);
  }
  return hr;
}

void D_CBaseOutputPin::BreakConnect() {
  ReleaseInto(input_);
  ReleaseInto(allocator_);
}

// An unconnected sample is an error, whereas the signals below return S_OK without a peer, since
// there is nobody to tell.
HRESULT D_CBaseOutputPin::Deliver(IMediaSample* sample) {
  return input_ ? input_->Receive(sample) : VFW_E_NOT_CONNECTED;
}
HRESULT D_CBaseOutputPin::DeliverEndOfStream() { return connected_ ? connected_->EndOfStream() : S_OK; }
HRESULT D_CBaseOutputPin::DeliverBeginFlush() { return connected_ ? connected_->BeginFlush() : S_OK; }
HRESULT D_CBaseOutputPin::DeliverEndFlush() { return connected_ ? connected_->EndFlush() : S_OK; }
HRESULT D_CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return connected_ ? connected_->NewSegment(start, stop, rate) : S_OK;
}

// ---- Memory stream and reader ------------------------------------------------------

D_CMemStream::D_CMemStream(const uint8_t* bytes, int64_t size, int64_t rateLimit)
    : bytes_(bytes), size_(size), rateLimit_(rateLimit) {}

int64_t D_CMemStream::Read(int64_t position, int64_t bytes, uint8_t* out) const {
  // Reading at or past the end gives 0 bytes, not an error.
  if (position < 0 || bytes <= 0 || position >= size_) return 0;
  // Cut at the end of the block: with size 100, position 90 and 20 bytes wanted, 10 are copied.
  // Subtracting avoids the overflow that position + bytes could cause.
  const int64_t n = bytes < size_ - position ? bytes : size_ - position;
  CopyBytes(out, bytes_ + position, (size_t)n);
  return n;
}

D_CAsyncOutputPin::D_CAsyncOutputPin(D_CBaseFilter* filter, D_CMemStream* stream, const AM_MEDIA_TYPE* type)
    : D_CBasePin(filter, PINDIR_OUTPUT, L"Output"), stream_(stream) {
  offered_ = *type;
  // The format block and pUnk belong to the caller's type. Only the ids and plain fields are
  // offered, so the pin has nothing of its own to free.
  offered_.pbFormat = nullptr;
  offered_.cbFormat = 0;
  offered_.pUnk = nullptr;
}

D_CAsyncOutputPin::~D_CAsyncOutputPin() {
  // Requests never collected still hold the reference taken in Request.
  for (Pending& p : queue_) p.sample->Release();
}

HRESULT D_CAsyncOutputPin::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IAsyncReader)) {
    *out = static_cast<IAsyncReader*>(this);
    AddRef();
    return S_OK;
  }
  return D_CBasePin::QueryInterface(iid, out);
}

HRESULT D_CAsyncOutputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
  return IsEqualGUID(type->majortype, offered_.majortype) &&
                 (IsEqualGUID(type->subtype, GUID_NULL) || IsEqualGUID(type->subtype, offered_.subtype))
             ? S_OK
             : S_FALSE;
}

HRESULT D_CAsyncOutputPin::GetMediaType(int index, AM_MEDIA_TYPE* type) {
  if (index != 0) return VFW_S_NO_MORE_ITEMS;
  return DS_CopyMediaType(type, &offered_);
}

// The receiver pulls through IAsyncReader; it must be able to.
HRESULT D_CAsyncOutputPin::CompleteConnect(IPin*) { return S_OK; }

HRESULT D_CAsyncOutputPin::BeginFlush() {
  std::lock_guard<std::mutex> hold(queueLock_);
  // Has its own flag under the queue lock: Request is refused while it is set, and a thread
  // blocked in WaitForNext wakes because its condition tests it.
  queueFlushing_ = true;
  queueChanged_.notify_all();
  return S_OK;
}

HRESULT D_CAsyncOutputPin::EndFlush() {
  std::lock_guard<std::mutex> hold(queueLock_);
  queueFlushing_ = false;
  return S_OK;
}

HRESULT D_CAsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                            IMemAllocator** actual) {
  if (!properties || !actual) return E_POINTER;
  ALLOCATOR_PROPERTIES wanted = *properties;
  // Done on a copy, so the caller's properties stay as they were. An alignment below 1 counts as
  // no demand.
  if (wanted.cbAlign < 1) wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES got = {};
  // The receiver's allocator is used if it accepts the sizes; otherwise a new one is made below.
  // Either way the caller owns one reference to the result.
  if (preferred && SUCCEEDED(preferred->SetProperties(&wanted, &got))) {
    preferred->AddRef();
    *actual = preferred;
    return S_OK;
  }
  IMemAllocator* allocator = nullptr;
  HRESULT hr = CreateMemoryAllocator(&allocator);
  if (FAILED(hr)) return hr;
  hr = allocator->SetProperties(&wanted, &got);
  if (FAILED(hr)) {
    allocator->Release();
    return hr;
  }
  *actual = allocator;
  return S_OK;
}

HRESULT D_CAsyncOutputPin::ReadSample(IMediaSample* sample) {
  // Bytes 4096 to 8191 arrive as start 40960000000 and stop 81920000000; dividing by 10000000
  // gives position 4096 and 4096 bytes.
  REFERENCE_TIME start = 0, stop = 0;
  if (FAILED(sample->GetTime(&start, &stop))) return E_FAIL;
  // Sample times count bytes in 100-ns units.
  const int64_t position = start / 10000000, wanted = (stop - start) / 10000000;
  BYTE* data = nullptr;
  // The length is checked against the sample's buffer before anything is copied, and a stop before
  // the start is refused.
  if (FAILED(sample->GetPointer(&data)) || wanted > sample->GetSize() || wanted < 0) return E_FAIL;
  const int64_t got = ReadStream(position, wanted, data);
  // Near the end of the stream fewer bytes arrive; the sample records the real number and the
  // result is S_FALSE.
  sample->SetActualDataLength((LONG)got);
  return got == wanted ? S_OK : S_FALSE;
}

// Only queues the sample. The reading happens in WaitForNext on the thread that collects it, so
// the pin needs no worker thread.
HRESULT D_CAsyncOutputPin::Request(IMediaSample* sample, DWORD_PTR user) {
  if (!sample) return E_POINTER;
  std::lock_guard<std::mutex> hold(queueLock_);
  if (queueFlushing_) return VFW_E_WRONG_STATE;
  sample->AddRef();
  queue_.push_back({sample, user});
  queueChanged_.notify_all();
  return S_OK;
}

HRESULT D_CAsyncOutputPin::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
  if (!sample || !user) return E_POINTER;
  *sample = nullptr;
  *user = 0;
  std::unique_lock<std::mutex> hold(queueLock_);
  const auto ready = [this] { return !queue_.empty() || queueFlushing_; };
  if (timeout == INFINITE)
    queueChanged_.wait(hold, ready);
  else
    queueChanged_.wait_for(hold, std::chrono::milliseconds(timeout), ready);
  // Reached when the time ran out, but also when a flush woke the wait with nothing queued.
  if (queue_.empty()) return VFW_E_TIMEOUT;
  Pending p = queue_.front();
  queue_.pop_front();
  // Unlocked before the copy, so Request and BeginFlush need not wait for a long read.
  hold.unlock();
  *sample = p.sample;  // the request's reference goes to the caller
  *user = p.user;
  // During a flush the sample still goes back to the caller, unread, so that its owner gets it
  // back.
  if (queueFlushing_) return VFW_E_WRONG_STATE;
  return ReadSample(p.sample);
}

// Reads at once, past the queue, with the same time-to-byte rule as queued requests.
HRESULT D_CAsyncOutputPin::SyncReadAligned(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  return ReadSample(sample);
}

HRESULT D_CAsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (!buffer) return E_POINTER;
  if (length < 0) return E_INVALIDARG;
  // A short read gives S_FALSE without saying how many bytes came, so callers near the end need
  // Length.
  return ReadStream(position, length, buffer) == length ? S_OK : S_FALSE;
}

int64_t D_CAsyncOutputPin::ReadStream(int64_t position, int64_t bytes, uint8_t* out) {
  // Held during the copy, so DetachStream cannot return while a read is still using the stream.
  std::lock_guard<std::mutex> hold(streamLock_);
  return stream_ ? stream_->Read(position, bytes, out) : 0;
}

// After this, reads return 0 bytes and Length fails. The stream can then be deleted even if a
// graph still holds the pin.
void D_CAsyncOutputPin::DetachStream() {
  std::lock_guard<std::mutex> hold(streamLock_);
  stream_ = nullptr;
}

HRESULT D_CAsyncOutputPin::Length(LONGLONG* total, LONGLONG* available) {
  if (!total || !available) return E_POINTER;
  std::lock_guard<std::mutex> hold(streamLock_);
  if (!stream_) return E_FAIL;
  *total = *available = stream_->Size();
  return S_OK;
}

D_CMemReader::D_CMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type)
    : D_CBaseFilter(GUID_NULL), pin_(this, stream, type) {}
D_CMemReader::~D_CMemReader() = default;

// ---- Sample grabber ------------------------------------------------------------------

D_CSampleGrabberInPin::D_CSampleGrabberInPin(D_CSampleGrabber* owner) : D_CBaseInputPin(owner, L"Input"), owner_(owner) {}

// GUID_NULL in the accepted type leaves that field open, so a zeroed accepted_ takes every type.
// The format is not compared.
HRESULT D_CSampleGrabberInPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
  const AM_MEDIA_TYPE& want = owner_->accepted_;
  if (!IsEqualGUID(want.majortype, GUID_NULL) && !IsEqualGUID(want.majortype, type->majortype)) return S_FALSE;
  if (!IsEqualGUID(want.subtype, GUID_NULL) && !IsEqualGUID(want.subtype, type->subtype)) return S_FALSE;
  return S_OK;
}

HRESULT D_CSampleGrabberInPin::OnReceive(IMediaSample* sample) {
  if (owner_->callback_) {
    REFERENCE_TIME start = 0, stop = 0;
    // A sample without times reaches the callback as 0, 0.
    if (FAILED(sample->GetTime(&start, &stop))) start = stop = 0;
    AM_MEDIA_TYPE* changed = nullptr;
    // A sample returns a type only when it differs from the one before. The callback learns just
    // that it changed; the type itself is freed before the call.
    const int typeChanged = sample->GetMediaType(&changed) == S_OK && changed;
    DS_DeleteMediaType(changed);
    owner_->callback_(sample, start, stop, typeChanged, owner_->user_);
  }
  // The same sample goes on after the callback returns, so what the callback writes into it is
  // passed downstream. With no output connected, the grabber is the end of the chain.
  return owner_->out_.IsConnected() ? owner_->out_.Deliver(sample) : S_OK;
}

HRESULT D_CSampleGrabberInPin::EndOfStream() { return owner_->out_.DeliverEndOfStream(); }
HRESULT D_CSampleGrabberInPin::BeginFlush() {
  // This pin's flag goes up before the signal is passed on, so no new sample follows while the
  // next filter flushes.
  D_CBaseInputPin::BeginFlush();
  return owner_->out_.DeliverBeginFlush();
}
HRESULT D_CSampleGrabberInPin::EndFlush() {
  D_CBaseInputPin::EndFlush();
  return owner_->out_.DeliverEndFlush();
}
HRESULT D_CSampleGrabberInPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return owner_->out_.DeliverNewSegment(start, stop, rate);
}

D_CSampleGrabberOutPin::D_CSampleGrabberOutPin(D_CSampleGrabber* owner)
    : D_CBaseOutputPin(owner, L"Output"), owner_(owner) {}

// The output carries what the input carries.
HRESULT D_CSampleGrabberOutPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
  // The output has no type of its own, so the input must be connected first.
  if (!owner_->in_.IsConnected()) return S_FALSE;
  const AM_MEDIA_TYPE& in = owner_->in_.ConnectedType();
  return IsEqualGUID(in.majortype, type->majortype) && IsEqualGUID(in.subtype, type->subtype) &&
                 IsEqualGUID(in.formattype, type->formattype)
             ? S_OK
             : S_FALSE;
}

HRESULT D_CSampleGrabberOutPin::GetMediaType(int index, AM_MEDIA_TYPE* type) {
  if (index != 0 || !owner_->in_.IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return DS_CopyMediaType(type, &owner_->in_.ConnectedType());
}

D_CSampleGrabber::D_CSampleGrabber() : D_CBaseFilter(GUID_NULL), in_(this), out_(this) {}
D_CSampleGrabber::~D_CSampleGrabber() { DS_FreeMediaType(&accepted_); }

// The enumerator and FindPin go by these indexes, so the input is listed before the output.
D_CBasePin* D_CSampleGrabber::GetPin(int index) {
  if (index == 0) return &in_;
  if (index == 1) return &out_;
  return nullptr;
}

HRESULT D_CSampleGrabber::SetAcceptedMediaType(const AM_MEDIA_TYPE* type) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  DS_FreeMediaType(&accepted_);
  // Freeing leaves the type ids in place. Zeroing sets them to GUID_NULL, so a null type lifts the
  // restriction.
  FillBytes(&accepted_, 0, sizeof accepted_);
  if (!type) return S_OK;
  return DS_CopyMediaType(&accepted_, type);
}

HRESULT D_CSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  return in_.ConnectionMediaType(type);
}

HRESULT D_CSampleGrabber::SetCallback(SampleGrabberCallback callback, void* user) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  callback_ = callback;
  user_ = user;
  return S_OK;
}

// ---- Creation -------------------------------------------------------------------------

D_CMemStream* CreateMemStreamObject(const uint8_t* bytes, int64_t size, int64_t rateLimit) {
  // An empty block is allowed and its reads return 0 bytes. The stream keeps only the pointer, so
  // the bytes must outlive it.
  if (!bytes || size < 0) return nullptr;
  return new (std::nothrow) D_CMemStream(bytes, size, rateLimit);
}

D_CMemReader* CreateMemReaderFilter(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* result) {
  D_CMemReader* reader = stream && type ? new (std::nothrow) D_CMemReader(stream, type) : nullptr;
  // The caller's reference, given back through ReleaseSoundConvertGraphFilter.
  if (reader) reader->AddRef();
  if (result) *result = reader ? S_OK : E_OUTOFMEMORY;
  return reader;
}

D_CSampleGrabber* CreateSampleGrabberFilter(IUnknown* outer, HRESULT* result) {
  // Being part of another COM object is not supported: a non-null outer gives null, reported like
  // a failed allocation.
  D_CSampleGrabber* grabber = outer ? nullptr : new (std::nothrow) D_CSampleGrabber();
  if (grabber) grabber->AddRef();
  if (result) *result = grabber ? S_OK : E_OUTOFMEMORY;
  return grabber;
}

void ReleaseSoundConvertGraphFilter(D_CBaseFilter* filter) {
  if (filter) filter->Release();
}

// A reader pin keeps a bare pointer to the stream, so DetachStream comes first if the pin may
// still be used.
void ReleaseSoundConvertMemStream(D_CMemStream* stream) { delete stream; }

// 0 asks for the input, any other value for the output. The first match is returned with the
// reference from Next, which the caller releases; null means none was found.
IPin* FindPinByDirection(IBaseFilter* filter, int direction) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  const PIN_DIRECTION want = direction == 0 ? PINDIR_INPUT : PINDIR_OUTPUT;
  IPin* pin = nullptr;
  IPin* found = nullptr;
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == want)
      found = pin;
    else
      pin->Release();
  }
  pins->Release();
  return found;
}

}  // namespace ReRaz
