// The engine's own small DirectShow base-class layer: media-type helpers, a
// filter with its pin and media-type enumerators, input and output pins
// (the input with IMemInputPin, the output negotiating an allocator), a
// pull-mode output pin serving IAsyncReader, and three filters built on
// them: the memory reader over a memory stream (D_CMemReader over
// D_CMemStream) and the pass-through sample grabber (D_CSampleGrabber).
// Used by the DirectShow MP3 conversion; the movie player's renderer filter
// builds on the same classes.
#pragma once

// The engine's Windows table first: dshow.h deprecates names it declares.
#include "Core/Windows/RzWinApi.h"

#include <dshow.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace ReRaz {

// ---- Media types --------------------------------------------------------
// Deep copy (format block with CoTaskMemAlloc); the target is overwritten.
HRESULT DS_CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// Frees the format block and the held object of a type (not the type).
void DS_FreeMediaType(AM_MEDIA_TYPE* type);
// Frees a type allocated with CoTaskMemAlloc, and the type.
void DS_DeleteMediaType(AM_MEDIA_TYPE* type);
// A CoTaskMemAlloc'ed deep copy, or null.
AM_MEDIA_TYPE* DS_CreateMediaTypeCopy(const AM_MEDIA_TYPE* source);

class D_CBasePin;

// ---- Filter -------------------------------------------------------------
// The engine's filters are made by the engine itself, never through a class
// registration: their IAMovieSetup has nothing to register and changes
// nothing in the system (S_FALSE).
class D_CBaseFilter : public IBaseFilter, public IAMovieSetup {
 public:
  explicit D_CBaseFilter(const CLSID& classId);
  virtual ~D_CBaseFilter();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Register() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Unregister() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

  virtual int GetPinCount() = 0;
  virtual D_CBasePin* GetPin(int index) = 0;

  std::recursive_mutex& Lock() { return lock_; }
  FILTER_STATE State() const { return state_; }

 protected:
  std::recursive_mutex lock_;
  FILTER_STATE state_ = State_Stopped;

 private:
  std::atomic<ULONG> count_{0};
  CLSID classId_;
  IReferenceClock* clock_ = nullptr;
  IFilterGraph* graph_ = nullptr;  // not held: the graph holds the filter
  WCHAR name_[MAX_FILTER_NAME] = {};
};

// ---- Pins ---------------------------------------------------------------
// A pin's references are its filter's.
class D_CBasePin : public IPin {
 public:
  D_CBasePin(D_CBaseFilter* filter, PIN_DIRECTION direction, const WCHAR* name);
  virtual ~D_CBasePin();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // S_OK when the pin takes the type.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
  // The pin's preferred types in order; VFW_S_NO_MORE_ITEMS past the last.
  virtual HRESULT GetMediaType(int index, AM_MEDIA_TYPE* type);
  // After the type is agreed (both directions); a failure undoes the connection.
  virtual HRESULT CompleteConnect(IPin* peer);
  virtual void BreakConnect();
  // The filter's state changes: stopped -> paused, and back to stopped.
  virtual HRESULT Active();
  virtual HRESULT Inactive();

  bool IsConnected() const { return connected_ != nullptr; }
  IPin* Peer() const { return connected_; }
  const AM_MEDIA_TYPE& ConnectedType() const { return type_; }
  D_CBaseFilter* Filter() const { return filter_; }

 protected:
  HRESULT TryConnect(IPin* receiver, const AM_MEDIA_TYPE* type);
  D_CBaseFilter* filter_;
  PIN_DIRECTION direction_;
  WCHAR name_[MAX_PIN_NAME] = {};
  IPin* connected_ = nullptr;
  AM_MEDIA_TYPE type_ = {};
  bool flushing_ = false;
};

class D_CBaseInputPin : public D_CBasePin, public IMemInputPin {
 public:
  D_CBaseInputPin(D_CBaseFilter* filter, const WCHAR* name);
  ~D_CBaseInputPin() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return D_CBasePin::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return D_CBasePin::Release(); }
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* done) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  void BreakConnect() override;

  // A sample arrived while the filter runs or is paused.
  virtual HRESULT OnReceive(IMediaSample* sample) = 0;

 protected:
  IMemAllocator* allocator_ = nullptr;
};

class D_CBaseOutputPin : public D_CBasePin {
 public:
  D_CBaseOutputPin(D_CBaseFilter* filter, const WCHAR* name);
  ~D_CBaseOutputPin() override;

  HRESULT CompleteConnect(IPin* peer) override;
  void BreakConnect() override;
  // Hands a sample to the connected input pin.
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

 protected:
  IMemInputPin* input_ = nullptr;
  IMemAllocator* allocator_ = nullptr;
};

// ---- Memory reader ------------------------------------------------------
// Bytes in memory (not owned), read at any position.
class D_CMemStream {
 public:
  D_CMemStream(const uint8_t* bytes, int64_t size, int64_t rateLimit);
  // Bytes copied (fewer at the end).
  int64_t Read(int64_t position, int64_t bytes, uint8_t* out) const;
  int64_t Size() const { return size_; }

 private:
  const uint8_t* bytes_;
  int64_t size_;
  int64_t rateLimit_;  // bytes per second, -1 for none (kept for callers that pace)
};

// The reader's one output pin: the stream's bytes in pull mode (IAsyncReader).
class D_CAsyncOutputPin : public D_CBasePin, public IAsyncReader {
 public:
  D_CAsyncOutputPin(D_CBaseFilter* filter, D_CMemStream* stream, const AM_MEDIA_TYPE* type);
  ~D_CAsyncOutputPin() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return D_CBasePin::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return D_CBasePin::Release(); }
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                             IMemAllocator** actual) override;
  HRESULT STDMETHODCALLTYPE Request(IMediaSample* sample, DWORD_PTR user) override;
  HRESULT STDMETHODCALLTYPE WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
  HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  HRESULT STDMETHODCALLTYPE Length(LONGLONG* total, LONGLONG* available) override;

  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetMediaType(int index, AM_MEDIA_TYPE* type) override;
  HRESULT CompleteConnect(IPin* peer) override;
  // Later reads fail: the stream's owner frees it while the system may
  // still hold the pin.
  void DetachStream();

 private:
  HRESULT ReadSample(IMediaSample* sample);
  int64_t ReadStream(int64_t position, int64_t bytes, uint8_t* out);
  struct Pending {
    IMediaSample* sample;
    DWORD_PTR user;
  };
  std::mutex streamLock_;
  D_CMemStream* stream_;
  AM_MEDIA_TYPE offered_ = {};
  std::mutex queueLock_;
  std::condition_variable queueChanged_;
  std::deque<Pending> queue_;
  bool queueFlushing_ = false;
};

class D_CMemReader : public D_CBaseFilter {
 public:
  D_CMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type);
  ~D_CMemReader() override;
  int GetPinCount() override { return 1; }
  D_CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  IPin* OutputPin() { return &pin_; }
  void DetachStream() { pin_.DetachStream(); }

 private:
  D_CAsyncOutputPin pin_;
};

// ---- Sample grabber -----------------------------------------------------
// Called with each sample before it is passed on (start and stop may be 0
// when the sample has no time); the result is ignored.
using SampleGrabberCallback = int (*)(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME stop,
                                      int typeChanged, void* user);

class D_CSampleGrabber;

class D_CSampleGrabberInPin : public D_CBaseInputPin {
 public:
  explicit D_CSampleGrabberInPin(D_CSampleGrabber* owner);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT OnReceive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  D_CSampleGrabber* owner_;
};

class D_CSampleGrabberOutPin : public D_CBaseOutputPin {
 public:
  explicit D_CSampleGrabberOutPin(D_CSampleGrabber* owner);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetMediaType(int index, AM_MEDIA_TYPE* type) override;

 private:
  D_CSampleGrabber* owner_;
};

class D_CSampleGrabber : public D_CBaseFilter {
 public:
  D_CSampleGrabber();
  ~D_CSampleGrabber() override;
  int GetPinCount() override { return 2; }
  D_CBasePin* GetPin(int index) override;

  // Only this major type and subtype connect to the input (GUID_NULL: any).
  HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type);
  // The input's connection type, copied; VFW_E_NOT_CONNECTED when unconnected.
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type);
  HRESULT SetCallback(SampleGrabberCallback callback, void* user);

 private:
  friend class D_CSampleGrabberInPin;
  friend class D_CSampleGrabberOutPin;
  D_CSampleGrabberInPin in_;
  D_CSampleGrabberOutPin out_;
  AM_MEDIA_TYPE accepted_ = {};
  SampleGrabberCallback callback_ = nullptr;
  void* user_ = nullptr;
};

// ---- Creation (the objects start with one reference) ----------------------
D_CMemStream* CreateMemStreamObject(const uint8_t* bytes, int64_t size, int64_t rateLimit);
D_CMemReader* CreateMemReaderFilter(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* result);
D_CSampleGrabber* CreateSampleGrabberFilter(IUnknown* outer, HRESULT* result);
// Drops the creation reference (null ignored).
void ReleaseSoundConvertGraphFilter(D_CBaseFilter* filter);
void ReleaseSoundConvertMemStream(D_CMemStream* stream);
// The first pin of the direction (0 input, 1 output), with a reference, or null.
IPin* FindPinByDirection(IBaseFilter* filter, int direction);

}  // namespace ReRaz
