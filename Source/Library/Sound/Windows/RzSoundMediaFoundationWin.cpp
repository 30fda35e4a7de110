// The Media Foundation converter (kind 5), last of the platform chain: any
// sound a source reader decodes is read as PCM. The reader reads the
// engine's stream through D_SoundConvertMFByteStream, whose worker thread
// serves its asynchronous reads. Called by the chain (RzSoundPlatformWin.cpp).
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <atomic>
#include <new>

#include "Core/RzBase.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"
#include "Core/RzThread.h"
#include "Core/Windows/RzWinApi.h"
#include "Sound/Windows/RzMediaFoundation.h"
#include "Sound/Windows/RzSoundCallWin.h"
#include "Sound/Windows/RzSoundMediaFoundationWin.h"
#include "Sound/Windows/RzSoundPlatformWin.h"

namespace ReRaz {

namespace {

constexpr DWORD kFirstAudioStream = (DWORD)MF_SOURCE_READER_FIRST_AUDIO_STREAM;
constexpr DWORD kMediaSource = (DWORD)MF_SOURCE_READER_MEDIASOURCE;
constexpr int64_t kHundredNsPerSecond = 10000000;
// The worker looks at its stop flag this often while no read comes.
constexpr DWORD kWorkerPollMs = 16;
constexpr DWORD kCloseSleepMs = 2;
// First sample-cache size; a larger sample grows it with this much to spare.
constexpr uint32_t kSampleCacheBytes = 4096;

DWORD WINAPI ByteStreamWorker(void* object);

}  // namespace

// One request at a time passes through this object: BeginRead stores it and signals the event, the
// worker thread fills the buffer and invokes the callback, and EndRead hands back the byte count
// and clears it. The lock guards that request state and the closed flag. The record is borrowed,
// not owned, so once closed_ is set the methods answer without touching its stream.
class D_SoundConvertMFByteStream : public IMFByteStream {
 public:
  D_SoundConvertMFByteStream(SoundConvertRecord* record, uint64_t length) : record_(record), length_(length) {
    InitTaggedCriticalSection(&lock_);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    if (IsEqualIID(iid, IID_IMFByteStream)) {
      *out = static_cast<IMFByteStream*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualIID(iid, IID_IMFAttributes) && attributes_) {
      attributes_->AddRef();
      *out = attributes_;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* caps) override {
    if (!caps) return E_POINTER;
    *caps = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLength(QWORD* length) override {
    if (!length) return E_POINTER;
    *length = length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLength(QWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(QWORD* position) override {
    if (!position) return E_POINTER;
    RZ_ENTER_LOCK(&lock_);
    // The record may be gone once the stream is closed, so Tell is called only while it is open; a
    // closed stream reports position 0 with the shutdown error.
    const HRESULT hr = closed_ ? MF_E_SHUTDOWN : S_OK;
    *position = closed_ ? 0 : (QWORD)Tell();
    LeaveTaggedCriticalSection(&lock_);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(QWORD position) override {
    return Seek(msoBegin, (LONGLONG)position, 0, nullptr);
  }
  HRESULT STDMETHODCALLTYPE IsEndOfStream(BOOL* end) override {
    if (!end) return E_POINTER;
    RZ_ENTER_LOCK(&lock_);
    const HRESULT hr = closed_ ? MF_E_SHUTDOWN : S_OK;
    *end = closed_ || (uint64_t)Tell() >= length_;
    LeaveTaggedCriticalSection(&lock_);
    return hr;
  }
  // Reads on the caller's thread with the lock held. It is refused while an asynchronous request
  // is pending, because both would move the one stream position. A short count at the end of the
  // data still returns S_OK.
  HRESULT STDMETHODCALLTYPE Read(BYTE* buffer, ULONG size, ULONG* read) override {
    RZ_ENTER_LOCK(&lock_);
    if (pending_ || closed_) {
      LeaveTaggedCriticalSection(&lock_);
      return closed_ ? MF_E_SHUTDOWN : E_FAIL;
    }
    const size_t got = record_->stream.read(buffer, 1, size, record_->streamHandle);
    if (read) *read = (ULONG)got;
    LeaveTaggedCriticalSection(&lock_);
    return S_OK;
  }
  // Accepts a request only when none is pending; a second one before EndRead gets E_FAIL. The
  // buffer is only remembered here and is filled later by the worker, so it must stay valid until
  // the callback.
  HRESULT STDMETHODCALLTYPE BeginRead(BYTE* buffer, ULONG size, IMFAsyncCallback* callback,
                                      IUnknown* state) override {
    RZ_ENTER_LOCK(&lock_);
    HRESULT hr = closed_ ? MF_E_SHUTDOWN : E_FAIL;
    if (!pending_ && !closed_) {
      IMFAsyncResult* result = nullptr;
      hr = WinAPI().Mfplat.MFCreateAsyncResult(nullptr, callback, state, &result);
      if (SUCCEEDED(hr)) {
        pending_ = 1;
        pendingResult_ = result;
        pendingBuffer_ = buffer;
        pendingSize_ = size;
        bytesRead_ = 0;
        served_ = 0;
        // Signalled after the request fields are filled in, and still under the lock, so the
        // worker that wakes sees a complete request.
        WinAPI().Kernel32.SetEvent(wake_);
        hr = S_OK;
      }
    }
    LeaveTaggedCriticalSection(&lock_);
    return hr;
  }
  // Completes the request only when the result is the one BeginRead made; a foreign or repeated
  // result gets E_FAIL. Clearing pending_ is what lets the next BeginRead, Read or Seek reach the
  // stream again.
  HRESULT STDMETHODCALLTYPE EndRead(IMFAsyncResult* result, ULONG* read) override {
    RZ_ENTER_LOCK(&lock_);
    HRESULT hr = E_FAIL;
    if (pending_ && result && result == pendingResult_) {
      if (read) *read = bytesRead_;
      pendingResult_->Release();
      pendingResult_ = nullptr;
      pending_ = 0;
      hr = S_OK;
    }
    LeaveTaggedCriticalSection(&lock_);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Write(const BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EndWrite(IMFAsyncResult*, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD,
                                 QWORD* position) override {
    if (origin != msoBegin && origin != msoCurrent) return E_INVALIDARG;
    RZ_ENTER_LOCK(&lock_);
    if (closed_) {
      LeaveTaggedCriticalSection(&lock_);
      return MF_E_SHUTDOWN;
    }
    // The worker reads at the stream's position without the lock.
    if (!pending_) {
      record_->stream.seek(record_->streamHandle, offset, origin == msoBegin ? kSeekSet : kSeekCurrent);
      if (position) *position = (QWORD)Tell();
    }
    LeaveTaggedCriticalSection(&lock_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Flush() override { return E_NOTIMPL; }
  // Also ends every later use of the record's stream: Media Foundation may
  // hold the byte stream past the converter's release, the record not.
  HRESULT STDMETHODCALLTYPE Close() override {
    RZ_ENTER_LOCK(&lock_);
    closed_ = 1;
    stop_ = 1;
    // The lock must be free before waiting for the worker, which takes it on its way out; waiting
    // with it held would deadlock.
    LeaveTaggedCriticalSection(&lock_);
    // No thread means that the worker never started or an earlier Close already ended it, so the
    // destructor's own call to Close does nothing more after an explicit one.
    if (!thread_) return S_OK;
    FinishWorker();
    // A read the worker did not take ends failed, so its caller is not left waiting.
    RZ_ENTER_LOCK(&lock_);
    // By now a worker on another thread has finished, so a request it took is marked served and
    // has had its callback. Only one that it never picked up is completed here.
    IMFAsyncResult* unserved = pending_ && !served_ ? pendingResult_ : nullptr;
    // The extra reference keeps the result alive through the callback, since EndRead drops the one
    // held in pendingResult_.
    if (unserved) unserved->AddRef();
    LeaveTaggedCriticalSection(&lock_);
    if (unserved) {
      unserved->SetStatus(MF_E_SHUTDOWN);
      WinAPI().Mfplat.MFInvokeCallback(unserved);
      unserved->Release();
    }
    return S_OK;
  }

  // Waits for the worker to end, then closes both handles. Clearing thread_ marks the job as done
  // for later Close calls.
  void FinishWorker() {
    const auto& k = WinAPI().Kernel32;
    // A callback run on the worker thread can itself lead to Close. The thread cannot wait for its
    // own end, so in that case the wait is skipped.
    if (k.GetCurrentThreadId() != threadId_) {
      while (!finished_.load()) k.Sleep(kCloseSleepMs);
      k.WaitForSingleObject(thread_, INFINITE);
    }
    k.CloseHandle(wake_);
    k.CloseHandle(thread_);
    wake_ = nullptr;
    thread_ = nullptr;
  }

  // Close comes first because the worker uses the lock and the request fields until it ends. A
  // result still held here belongs to a read for which EndRead was not called.
  virtual ~D_SoundConvertMFByteStream() {
    Close();
    if (attributes_) attributes_->Release();
    if (pendingResult_) pendingResult_->Release();
    DeleteTaggedCriticalSection(&lock_);
  }

  bool CreateAttributes() { return SUCCEEDED(WinAPI().Mfplat.MFCreateAttributes(&attributes_, 0)); }

  HRESULT StartWorker() {
    const auto& k = WinAPI().Kernel32;
    if (Sound_TakeFault(kSoundFaultMediaFoundationWorker) != S_OK) return E_FAIL;
    // Auto-reset and initially unsignalled: one SetEvent releases one wait, and a signal set while
    // the worker is busy stays until its next wait.
    wake_ = k.CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!wake_) return E_FAIL;
    thread_ = k.CreateThread(nullptr, 0, ByteStreamWorker, this, 0, &threadId_);
    if (!thread_) {
      // Close skips its clean-up when thread_ is null, so the event has to be closed here or it
      // would leak.
      k.CloseHandle(wake_);
      wake_ = nullptr;
      return E_FAIL;
    }
    return S_OK;
  }

  // Serves one request per turn: wait for the event, copy the request under the lock, read without
  // it, store the count, then invoke the callback. The wait times out every 16 ms so that a stop
  // request is noticed even when no read arrives.
  void RunWorker() {
    const auto& k = WinAPI().Kernel32;
    for (;;) {
      DWORD waited = k.WaitForSingleObject(wake_, kWorkerPollMs);
      while (waited == WAIT_TIMEOUT && !stop_) waited = k.WaitForSingleObject(wake_, kWorkerPollMs);
      RZ_ENTER_LOCK(&lock_);
      // Leaves the loop with the lock still held; the release after the loop pairs with it. Any
      // new exit from the loop must keep to that.
      if (waited != WAIT_OBJECT_0 || stop_ || !pending_) break;
      uint8_t* buffer = pendingBuffer_;
      const ULONG size = pendingSize_;
      IMFAsyncResult* result = pendingResult_;
      // EndRead may release the stored reference while the callback is running, so the worker
      // holds its own until MFInvokeCallback has returned.
      result->AddRef();
      LeaveTaggedCriticalSection(&lock_);
      // The read runs without the lock so that a slow stream does not block other callers.
      // pending_ stays set meanwhile, which keeps Read, BeginRead and Seek from moving the
      // position.
      const size_t got = record_->stream.read(buffer, 1, size, record_->streamHandle);
      RZ_ENTER_LOCK(&lock_);
      bytesRead_ = (ULONG)got;
      // Set before the callback is invoked, so that Close does not complete the same request a
      // second time.
      served_ = 1;
      LeaveTaggedCriticalSection(&lock_);
      WinAPI().Mfplat.MFInvokeCallback(result);
      result->Release();
    }
    LeaveTaggedCriticalSection(&lock_);
    // Stored after the lock is released, as the worker's last use of the object; FinishWorker
    // polls it before it waits on the thread handle.
    finished_.store(1);
  }

 private:
  int64_t Tell() { return record_->stream.tell(record_->streamHandle); }

  std::atomic<ULONG> count_{1};
  // Nonzero from an accepted BeginRead until its EndRead; during that time pendingResult_ owns one
  // reference.
  uint32_t pending_ = 0;
  IMFAsyncResult* pendingResult_ = nullptr;
  uint8_t* pendingBuffer_ = nullptr;
  ULONG pendingSize_ = 0;
  ULONG bytesRead_ = 0;
  SoundConvertRecord* record_;
  uint64_t length_;
  IMFAttributes* attributes_ = nullptr;
  TaggedCriticalSection lock_;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  HANDLE wake_ = nullptr;
  volatile uint32_t stop_ = 0;
  uint32_t closed_ = 0;
  uint32_t served_ = 0;  // the worker has read for the pending request
  std::atomic<uint32_t> finished_{0};
};

namespace {

DWORD WINAPI ByteStreamWorker(void* object) {
  static_cast<D_SoundConvertMFByteStream*>(object)->RunWorker();
  return 0;
}

MediaFoundationConvertState& State(SoundConvertRecord* r) { return r->mf; }
IMFSourceReader* Reader(SoundConvertRecord* r) { return static_cast<IMFSourceReader*>(r->mf.reader); }

// The state keeps its COM objects as void pointers, so T must be the same interface type that was
// stored. The slot is cleared before the release, which makes a second call find null.
template <class T>
void ReleaseHeld(void*& object) {
  T* held = static_cast<T*>(object);
  object = nullptr;
  SoundRelease(held);
}

// Checks the entry points that the converter calls through the API table, so that setup can refuse
// before it changes the record.
bool ApiPresent() {
  const auto& api = WinAPI();
  const auto& mf = api.Mfplat;
  return mf.MFStartup && mf.MFCreateMediaType && mf.MFCreateWaveFormatExFromMFMediaType && mf.MFCreateAttributes &&
         mf.MFCreateAsyncResult && mf.MFInvokeCallback && api.Mfreadwrite.MFCreateSourceReaderFromByteStream &&
         api.Ole32.CoTaskMemFree;
}

// Measures by seeking to the end and then restores the position it found, so the caller's place in
// the stream is kept.
int64_t StreamSize(SoundConvertRecord* r) {
  const int64_t here = r->stream.tell(r->streamHandle);
  r->stream.seek(r->streamHandle, 0, kSeekEnd);
  const int64_t size = r->stream.tell(r->streamHandle);
  r->stream.seek(r->streamHandle, here, kSeekSet);
  return size;
}

// The reader's PCM type, taken again after a type change.
int TakeCurrentType(SoundConvertRecord* r, WAVEFORMATEX** format) {
  MediaFoundationConvertState& m = State(r);
  // Releases the type from an earlier call first, since this runs again after a type change. The
  // format it returns is allocated by Media Foundation and must go back through FreeFormat.
  ReleaseHeld<IMFMediaType>(m.currentType);
  IMFMediaType* current = nullptr;
  if (SoundHold(Reader(r)->GetCurrentMediaType(kFirstAudioStream, &current), current) != S_OK) return -1;
  m.currentType = current;
  UINT32 size = 0;
  if (FAILED(WinAPI().Mfplat.MFCreateWaveFormatExFromMFMediaType(current, format, &size, 0)) || !*format) return -1;
  return 0;
}

// Byte stream, reader and the requested type over the record's stream
// (set-up steps shared with the rebuild after a failed read).
int OpenReader(SoundConvertRecord* r, int64_t size, WAVEFORMATEX** format) {
  MediaFoundationConvertState& m = State(r);
  const auto& api = WinAPI();
  IMFByteStream* bytes = CreateSoundConvertMFByteStream(r, (uint64_t)size);
  if (!bytes) return -1;
  Sound_CountObject(1);
  m.byteStream = bytes;
  // The worker has to run before the reader is created, because creating it already reads from the
  // byte stream to recognise the format.
  if (StartSoundConvertMFByteStreamWorker(bytes) != S_OK) return -1;
  IMFSourceReader* reader = nullptr;
  HRESULT hr = SoundCall(kSoundFaultMediaFoundationReader,
                         [&] { return api.Mfreadwrite.MFCreateSourceReaderFromByteStream(bytes, nullptr, &reader); });
  if (SoundHold(hr, reader) != S_OK) return -1;
  m.reader = reader;
  IMFMediaType* requested = nullptr;
  if (SoundHold(api.Mfplat.MFCreateMediaType(&requested), requested) != S_OK) return -1;
  m.requestedType = requested;
  // The requested type names only audio and PCM. The reader picks a decoder and fills in rate,
  // channels and sample size, which is why the complete type is fetched back afterwards.
  if (FAILED(requested->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio)) ||
      FAILED(requested->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM)) ||
      FAILED(reader->SetCurrentMediaType(kFirstAudioStream, nullptr, requested)))
    return -1;
  if (TakeCurrentType(r, format) != 0) return -1;
  if (FAILED(reader->SetStreamSelection(kFirstAudioStream, TRUE))) return -1;
  return 0;
}

void CloseReader(SoundConvertRecord* r) {
  MediaFoundationConvertState& m = State(r);
  // The media source reads the byte stream on its own thread and may outlive
  // the reader: shut it down first, so the stream is idle when it closes.
  IMFMediaSource* source = nullptr;
  if (m.reader && SUCCEEDED(Reader(r)->GetServiceForStream(kMediaSource, GUID_NULL, IID_IMFMediaSource,
                                                          reinterpret_cast<void**>(&source))) &&
      source) {
    source->Shutdown();
    source->Release();
  }
  ReleaseHeld<IMFSourceReader>(m.reader);
  ReleaseHeld<IMFMediaType>(m.currentType);
  ReleaseHeld<IMFMediaType>(m.requestedType);
  if (m.byteStream) static_cast<IMFByteStream*>(m.byteStream)->Close();
  ReleaseHeld<IMFByteStream>(m.byteStream);
}

void FreeFormat(WAVEFORMATEX*& format) {
  if (format) WinAPI().Ole32.CoTaskMemFree(format);
  format = nullptr;
}

// A null time-format GUID selects 100 ns units, and the value must be a VT_I8. Such a PROPVARIANT
// owns no memory, so it needs no clearing.
int SetReaderPosition(SoundConvertRecord* r, int64_t hundredNs) {
  PROPVARIANT position;
  PropVariantInit(&position);
  position.vt = VT_I8;
  position.hVal.QuadPart = hundredNs;
  return SUCCEEDED(Reader(r)->SetCurrentPosition(GUID_NULL, position)) ? 0 : -1;
}

HRESULT ReadSample(SoundConvertRecord* r, DWORD* flags, LONGLONG* time, IMFSample** sample) {
  DWORD index = 0;
  return SoundCall(kSoundFaultMediaFoundationRead,
                   [&] { return Reader(r)->ReadSample(kFirstAudioStream, 0, &index, flags, time, sample); });
}

// A reader that failed mid-way is made again at the output position.
int RebuildReader(SoundConvertRecord* r) {
  CloseReader(r);
  const int64_t size = StreamSize(r);
  r->stream.seek(r->streamHandle, 0, kSeekSet);
  WAVEFORMATEX* format = nullptr;
  const int opened = OpenReader(r, size, &format);
  FreeFormat(format);
  if (opened != 0) return -1;
  const int64_t frames = (r->outputPosition + r->validBytes) / r->outFormat.blockAlign;
  return SetReaderPosition(r, frames * kHundredNsPerSecond / r->outFormat.samplesPerSec);
}

// The sample's PCM into the cache (grown when the sample is larger): 0, or -1
// for an empty or unreadable sample.
int CacheSample(SoundConvertRecord* r, IMFSample* sample) {
  MediaFoundationConvertState& m = State(r);
  IMFMediaBuffer* buffer = nullptr;
  if (FAILED(sample->ConvertToContiguousBuffer(&buffer)) || !buffer) return -1;
  Sound_CountObject(1);
  BYTE* data = nullptr;
  DWORD length = 0;
  int result = 0;
  if (FAILED(buffer->Lock(&data, nullptr, &length)) || length == 0) {
    result = -1;
  } else {
    if (length > m.cacheCapacity) {
      // The old cache is freed rather than copied because the new sample replaces its contents. A
      // 10000-byte sample gets a cache of 14096 bytes. Capacity and valid count are zeroed first,
      // so a failed allocation leaves an empty cache, not a stale size.
      RZ_FREE(m.cache);
      m.cacheCapacity = 0;
      m.cacheValidBytes = 0;
      m.cache = static_cast<uint8_t*>(RZ_ALLOC((size_t)length + kSampleCacheBytes));
      if (m.cache) m.cacheCapacity = length + kSampleCacheBytes;
    }
    if (m.cache) {
      CopyBytes(m.cache, data, length);
      m.cacheReadOffset = 0;
      m.cacheValidBytes = length;
    } else {
      result = -1;
    }
    if (FAILED(buffer->Unlock())) result = -1;
  }
  SoundRelease(buffer);
  return result;
}

// The frame a time stands for: times are truncated to 100 ns, so rounded.
int64_t FrameAtTime(SoundConvertRecord* r, LONGLONG time) {
  // Frame 1 at 44100 Hz lies at 226.76 units and is stored as 226. 226 * 44100 + 5000000 =
  // 14966600, which divides to 1, whereas plain truncation would give 0. The 128-bit product keeps
  // long times from overflowing.
  return (int64_t)(((__int128)time * r->outFormat.samplesPerSec + kHundredNsPerSecond / 2) / kHundredNsPerSecond);
}

// Common exit for a setup that fails after the state was zeroed: frees the format and the sample,
// tears down what OpenReader stored, and returns -1 for the caller to pass on.
int FailSetup(SoundConvertRecord* r, WAVEFORMATEX* format, IMFSample* sample) {
  FreeFormat(format);
  SoundRelease(sample);
  ReleaseMediaFoundationConvert(r);
  return -1;
}

}  // namespace

IMFByteStream* CreateSoundConvertMFByteStream(SoundConvertRecord* record, uint64_t length) {
  auto* stream = new (std::nothrow) D_SoundConvertMFByteStream(record, length);
  if (!stream) return nullptr;
  if (!stream->CreateAttributes()) {
    stream->Release();
    return nullptr;
  }
  return stream;
}

HRESULT StartSoundConvertMFByteStreamWorker(IMFByteStream* stream) {
  return static_cast<D_SoundConvertMFByteStream*>(stream)->StartWorker();
}

int SetupMediaFoundationConvert(SoundConvertRecord* r) {
  if (!ApiPresent()) return -1;
  const int64_t size = StreamSize(r);
  // Zeroed before the first step that can lead to FailSetup, so the release code finds null for
  // whatever was not created yet.
  FillBytes(&r->mf, 0, sizeof r->mf);
  if (StartMediaFoundationOnce() != 0) return -1;
  MediaFoundationConvertState& m = State(r);
  WAVEFORMATEX* format = nullptr;
  IMFSample* sample = nullptr;
  if (OpenReader(r, size, &format) != 0) return FailSetup(r, format, sample);
  DWORD flags = 0;
  LONGLONG time = 0;
  if (FAILED(ReadSample(r, &flags, &time, &sample))) return FailSetup(r, format, sample);
  // A successful read can still come without a sample, so it is counted only when there is one.
  if (sample) Sound_CountObject(1);
  // Decoding the first sample can change the format, so the type is taken again before the output
  // format is derived from it.
  if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
    FreeFormat(format);
    if (TakeCurrentType(r, &format) != 0) return FailSetup(r, format, sample);
  }
  PROPVARIANT duration;
  PropVariantInit(&duration);
  if (FAILED(Reader(r)->GetPresentationAttribute(kMediaSource, MF_PD_DURATION, &duration)))
    return FailSetup(r, format, sample);
  m.duration = duration.uhVal.QuadPart;
  PropVariantClear(&duration);
  m.cache = static_cast<uint8_t*>(RZ_ALLOC(kSampleCacheBytes));
  if (!m.cache) return FailSetup(r, format, sample);
  m.cacheCapacity = kSampleCacheBytes;

  const uint16_t bytesPerSample = (uint16_t)(format->wBitsPerSample / 8);
  FillBytes(&r->outFormat, 0, sizeof r->outFormat);
  r->outFormat.formatTag = kFormatPcm;
  r->outFormat.channels = format->nChannels;
  r->outFormat.samplesPerSec = format->nSamplesPerSec;
  r->outFormat.bitsPerSample = format->wBitsPerSample;
  r->outFormat.blockAlign = (uint16_t)(bytesPerSample * format->nChannels);
  r->outFormat.avgBytesPerSec = r->outFormat.blockAlign * format->nSamplesPerSec;
  // Later code divides by both values, so a format with no channels, under 8 bits per sample or a
  // zero rate is refused here.
  if (r->outFormat.blockAlign == 0 || r->outFormat.samplesPerSec == 0) return FailSetup(r, format, sample);
  const int64_t block = r->outFormat.blockAlign;
  // Rounded up to whole blocks so that a full buffer never splits a frame: with 6-byte blocks,
  // 4096 becomes 683 * 6 = 4098.
  r->workBufferSize = (kSampleCacheBytes + block - 1) / block * block;
  // Must follow the output format and the duration, since the length is computed from both.
  r->dataSize = GetMediaFoundationConvertLength(r);
  // A first sample from the start is kept instead of read again after a seek
  // to 0 (Wine's source has crashed when released with that seek in flight).
  const bool kept = sample && !(flags & MF_SOURCE_READERF_ENDOFSTREAM) && FrameAtTime(r, time) == 0 &&
                    CacheSample(r, sample) == 0;
  if (!kept) {
    // CacheSample can fail after it has copied data, so the count is cleared to keep the first run
    // from playing bytes that the rewind will deliver again.
    m.cacheValidBytes = 0;
    if (SetReaderPosition(r, 0) != 0) return FailSetup(r, format, sample);
  }
  // Set only once nothing can fail any more, so a failed setup does not mark the record as this
  // kind.
  r->kind = kConvertMediaFoundation;
  FreeFormat(format);
  SoundRelease(sample);
  return 0;
}

// Turns the duration into frames and then bytes: 15000000 units (1.5 s) at 44100 Hz is 66150
// frames, or 264600 bytes with 4-byte blocks.
int64_t GetMediaFoundationConvertLength(SoundConvertRecord* r) {
  // Whole blocks: bytes taken straight from the duration can end in half a
  // sample and leave the last frame out.
  return FrameAtTime(r, (LONGLONG)r->mf.duration) * r->outFormat.blockAlign;
}

// Delivers up to one work buffer of PCM per call. A new sample is read only when the cache is
// empty, so a large sample is spread over several calls. Returns -1 at the end of the stream or on
// failure.
int RunMediaFoundationConvert(SoundConvertRecord* r) {
  MediaFoundationConvertState& m = State(r);
  if (m.cacheValidBytes == 0) {
    const int64_t block = r->outFormat.blockAlign;
    bool rebuilt = false;
    for (;;) {
      DWORD flags = 0;
      LONGLONG time = 0;
      IMFSample* sample = nullptr;
      if (FAILED(ReadSample(r, &flags, &time, &sample))) {
        SoundRelease(sample);
        // Rebuilt once per failed read; a second failure in a row ends the sound.
        if (rebuilt || RebuildReader(r) != 0) return -1;
        rebuilt = true;
        continue;
      }
      rebuilt = false;
      if (sample) Sound_CountObject(1);
      if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
        SoundRelease(sample);
        continue;
      }
      if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) || !sample) {
        SoundRelease(sample);
        return -1;
      }
      const int64_t start = FrameAtTime(r, time) * block;
      const int cached = CacheSample(r, sample);
      SoundRelease(sample);
      if (cached != 0) return -1;
      // A sample that began before the output position (a seek landed inside
      // it) gives the rest from there; one that ended before it, nothing.
      if (start < r->outputPosition) {
        // With the output position at 4000 and a sample starting at byte 3600, 400 bytes are
        // dropped; of 2048 cached bytes, 1648 remain, starting at offset 400.
        const int64_t drop = r->outputPosition - start;
        if (drop >= (int64_t)m.cacheValidBytes) {
          m.cacheValidBytes = 0;
          continue;
        }
        m.cacheReadOffset += (uint32_t)drop;
        m.cacheValidBytes -= (uint32_t)drop;
      }
      break;
    }
  }
  uint32_t n = m.cacheValidBytes;
  if (n > (uint64_t)r->workBufferSize) n = (uint32_t)r->workBufferSize;
  CopyBytes(r->workBuffer, m.cache + m.cacheReadOffset, n);
  m.cacheReadOffset += n;
  m.cacheValidBytes -= n;
  r->validBytes = n;
  return 0;
}

// Frame 1000 at 44100 Hz becomes time 226757, and with 4-byte blocks output position 4000. Cached
// and delivered bytes belong to the old place and are discarded. The reader may land earlier than
// asked, and the next run uses outputPosition to trim that lead.
int SeekMediaFoundationConvert(SoundConvertRecord* r, int64_t frame) {
  MediaFoundationConvertState& m = State(r);
  SetReaderPosition(r, frame * kHundredNsPerSecond / r->outFormat.samplesPerSec);
  m.cacheReadOffset = 0;
  m.cacheValidBytes = 0;
  r->validBytes = 0;
  r->readOffset = 0;
  r->outputPosition = frame * r->outFormat.blockAlign;
  return 0;
}

// The reader and byte stream go first, then the cache. Pointers and sizes are reset, so a repeated
// call finds nothing left to release; FailSetup also comes here before a cache exists.
int ReleaseMediaFoundationConvert(SoundConvertRecord* r) {
  CloseReader(r);
  RZ_FREE(r->mf.cache);
  r->mf.cache = nullptr;
  r->mf.cacheCapacity = 0;
  r->mf.cacheValidBytes = 0;
  return 0;
}

}  // namespace ReRaz
