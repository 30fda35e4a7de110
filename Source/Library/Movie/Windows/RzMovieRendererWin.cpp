// The video renderer layer and the movie renderer filter (see
// RzMovieRendererWin.h).
#include "Movie/Windows/RzMovieRendererWin.h"

#include <uuids.h>

#include <chrono>
#include <new>

#include "Core/RzClock.h"

namespace ReRaz {

namespace {

// The renderer filter's class id.
const CLSID kMovieRendererClassId = {0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

// YUV subtypes are their FourCC in the first field of the media-subtype base.
constexpr GUID FourCCSubtype(uint32_t fourcc) {
  // The remaining fields are the fixed tail shared by FourCC media subtypes, so only the first
  // field tells two of them apart.
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// The first character lands in the lowest byte: 'N', 'V', '1', '2' gives 0x3231564E. Each char
// goes through uint8_t first, so a negative char cannot sign-extend over the higher bytes.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return (uint32_t)(uint8_t)a | (uint32_t)(uint8_t)b << 8 | (uint32_t)(uint8_t)c << 16 | (uint32_t)(uint8_t)d << 24;
}

// Pairs a media subtype with the index by which the frame store's format code knows it.
struct SubtypeRow {
  GUID guid;
  int32_t index;
};

// In the order the renderer compares them.
const SubtypeRow kSubtypes[] = {
    {MEDIASUBTYPE_RGB8, kMovieRgb8},
    {MEDIASUBTYPE_RGB555, kMovieRgb555},
    {MEDIASUBTYPE_RGB565, kMovieRgb565},
    {FourCCSubtype(FourCC('N', 'V', '1', '1')), kMovieNv11},
    {FourCCSubtype(FourCC('Y', 'V', 'Y', 'U')), kMovieYvyu},
    {FourCCSubtype(FourCC('U', 'Y', 'V', 'Y')), kMovieUyvy},
    {FourCCSubtype(FourCC('Y', 'U', 'Y', '2')), kMovieYuy2},
    {FourCCSubtype(FourCC('N', 'V', '1', '2')), kMovieNv12},
    {FourCCSubtype(FourCC('Y', 'V', '1', '2')), kMovieYv12},
    {MEDIASUBTYPE_RGB32, kMovieRgb32},
    {MEDIASUBTYPE_RGB24, kMovieRgb24},
};
// A subtype index added to the count without a row here stops the build, rather than being refused
// at connection.
static_assert(sizeof kSubtypes / sizeof kSubtypes[0] == kMovieSubtypeCount, "one row per accepted subtype");

int64_t NowMs() { return GetMicrosecondClock() / 1000; }

// Null when the format block is missing or too short to hold the header. The result points into
// the type's own block, so it is valid only as long as that block is.
const VIDEOINFOHEADER* VideoHeader(const AM_MEDIA_TYPE* type) {
  if (!type->pbFormat || type->cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
}

}  // namespace

// Leaves -1 in subtype on every failure. The format type is tested before the major type, so a
// type with both wrong reports E_INVALIDARG, while a wrong major type or an unlisted subtype
// reports E_FAIL.
HRESULT ClassifyMovieMediaType(const AM_MEDIA_TYPE* type, int32_t* subtype) {
  *subtype = -1;
  if (!type) return E_POINTER;
  if (!IsEqualGUID(type->formattype, FORMAT_VideoInfo)) return E_INVALIDARG;
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Video)) return E_FAIL;
  for (const SubtypeRow& row : kSubtypes) {
    if (IsEqualGUID(type->subtype, row.guid)) {
      *subtype = row.index;
      return S_OK;
    }
  }
  return E_FAIL;
}

// ---- Input pin ----

D_CRendererInputPin::D_CRendererInputPin(D_CBaseRenderer* renderer)
    : D_CBaseInputPin(renderer, L"In"), renderer_(renderer) {}

HRESULT D_CRendererInputPin::CheckMediaType(const AM_MEDIA_TYPE* type) { return renderer_->CheckMediaType(type); }
// The connection takes the result of SetMediaType, so a type whose frame store format cannot be
// computed fails here, before a sample arrives.
HRESULT D_CRendererInputPin::CompleteConnect(IPin*) { return renderer_->SetMediaType(&type_); }
HRESULT D_CRendererInputPin::OnReceive(IMediaSample* sample) { return renderer_->Receive(sample); }
HRESULT D_CRendererInputPin::EndOfStream() { return renderer_->EndOfStream(); }
HRESULT D_CRendererInputPin::BeginFlush() {
  // The base pin enters the flush first and, in EndFlush, leaves it last, so the renderer's flush
  // lies inside the pin's. The renderer's part wakes a stream thread that is waiting in Receive.
  D_CBaseInputPin::BeginFlush();
  renderer_->BeginFlush();
  return S_OK;
}
HRESULT D_CRendererInputPin::EndFlush() {
  renderer_->EndFlush();
  return D_CBaseInputPin::EndFlush();
}
// The segment's times and rate are not used: presentation works from each sample's own start time
// and the start time given to Run.
HRESULT D_CRendererInputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

// ---- Seeking pass-through ----

HRESULT D_CRendererPosPassThru::QueryInterface(REFIID iid, void** out) {
  // Identity and reference count are those of the filter, since this object is a member of it and
  // has no lifetime of its own. A seeking pointer therefore keeps the whole renderer alive.
  return static_cast<IBaseFilter*>(renderer_)->QueryInterface(iid, out);
}
ULONG D_CRendererPosPassThru::AddRef() { return static_cast<IBaseFilter*>(renderer_)->AddRef(); }
ULONG D_CRendererPosPassThru::Release() { return static_cast<IBaseFilter*>(renderer_)->Release(); }

// Looks up the seeking interface of the connected output pin afresh on each call, so nothing is
// kept across a reconnection. The caller owns the returned reference; null means not connected or
// no seeking upstream.
IMediaSeeking* D_CRendererPosPassThru::Upstream() {
  IPin* peer = nullptr;
  if (renderer_->InputPin()->ConnectedTo(&peer) != S_OK || !peer) return nullptr;
  IMediaSeeking* seeking = nullptr;
  if (FAILED(peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) seeking = nullptr;
  peer->Release();
  return seeking;
}

#define RZ_SEEK_DEFINE(name, params, args)           \
  HRESULT D_CRendererPosPassThru::name params {      \
    IMediaSeeking* upstream = Upstream();            \
    if (!upstream) return E_NOTIMPL;                 \
    const HRESULT hr = upstream->name args;          \
    upstream->Release();                             \
    return hr;                                       \
  }
// Expands to one forwarding method for each entry of the list. Each returns the upstream result,
// or E_NOTIMPL when there is nothing upstream to ask.
RZ_MEDIA_SEEKING_METHODS(RZ_SEEK_DEFINE)
#undef RZ_SEEK_DEFINE

// ---- Renderer ----

D_CBaseRenderer::D_CBaseRenderer(const CLSID& classId, HRESULT* result)
    : D_CBaseFilter(classId), pin_(this), seeking_(this) {
  if (result) *result = S_OK;
}

D_CBaseRenderer::~D_CBaseRenderer() = default;

HRESULT D_CBaseRenderer::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IMediaSeeking) || IsEqualIID(iid, IID_IMediaPosition)) {
    // IMediaPosition is refused here, so only IMediaSeeking reaches the pass-through member. The
    // AddRef below counts on the filter, matching the pass-through's Release.
    if (IsEqualIID(iid, IID_IMediaPosition)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IMediaSeeking*>(&seeking_);
    AddRef();
    return S_OK;
  }
  if (IsEqualIID(iid, IID_IAMFilterMiscFlags)) {
    *out = static_cast<IAMFilterMiscFlags*>(this);
    AddRef();
    return S_OK;
  }
  return D_CBaseFilter::QueryInterface(iid, out);
}

// By this flag the filter graph manager knows the filter as a renderer, one whose EC_COMPLETE it
// waits for before it reports the end of playback.
ULONG D_CBaseRenderer::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

HRESULT D_CBaseRenderer::Stop() {
  // The state first, then the wake-up (as Pause and Run do): a stream thread
  // woken before the state read Stopped went back to its paused wait, and the
  // graph's Stop then waited on it for ever.
  const HRESULT hr = D_CBaseFilter::Stop();
  {
    std::lock_guard<std::mutex> hold(waitLock_);
    ++waitGeneration_;
    // Clearing both marks lets the next run take samples again and report its own end; left set,
    // Receive would go on rejecting samples.
    endOfStream_ = false;
    completeSent_ = false;
  }
  waitChanged_.notify_all();
  return hr;
}

HRESULT D_CBaseRenderer::Pause() {
  // State and clock are read before the base changes the state. Only a pause out of running sets
  // the mark, so pausing again, or from stopped, keeps the earlier one.
  const bool wasRunning = State() == State_Running;
  REFERENCE_TIME now = 0;
  IReferenceClock* clock = nullptr;
  if (wasRunning && SUCCEEDED(GetSyncSource(&clock)) && clock) {
    if (FAILED(clock->GetTime(&now))) now = 0;
    clock->Release();
  }
  const HRESULT hr = D_CBaseFilter::Pause();
  {
    std::lock_guard<std::mutex> hold(waitLock_);
    // On the clock's scale, the same as streamStart_ + start in WaitForPresentation. A failed
    // clock read leaves 0.
    if (wasRunning) pausedAt_ = now;
    ++waitGeneration_;
  }
  waitChanged_.notify_all();
  return hr;
}

HRESULT D_CBaseRenderer::Run(REFERENCE_TIME start) {
  bool complete = false;
  {
    std::lock_guard<std::mutex> hold(waitLock_);
    // Set before the state turns to running, so a stream thread that sees Running already measures
    // against the new start time.
    streamStart_ = start;
  }
  const HRESULT hr = D_CBaseFilter::Run(start);
  {
    std::lock_guard<std::mutex> hold(waitLock_);
    ++waitGeneration_;
    // Only decided under the lock; the call comes after it is let go, because NotifyComplete takes
    // waitLock_ itself and the mutex is not recursive.
    complete = endOfStream_ && !completeSent_;
  }
  waitChanged_.notify_all();
  // The stream ended while paused: the graph hears of it once it runs.
  if (complete) NotifyComplete();
  return hr;
}

void D_CBaseRenderer::OnRenderSample(REFERENCE_TIME, bool) {}

// Holds the stream thread until the sample is due. True means draw it now; false means a stop or
// flush came first and the sample is to be given up. Without a clock, or when the clock cannot be
// read, the sample is shown at once.
bool D_CBaseRenderer::WaitForPresentation(REFERENCE_TIME start) {
  IReferenceClock* clock = nullptr;
  if (FAILED(GetSyncSource(&clock)) || !clock) return true;
  bool shown = false;
  std::unique_lock<std::mutex> hold(waitLock_);
  for (;;) {
    if (flushing_ || State() == State_Stopped) break;
    // Stop, Pause and Run change the state first and move the generation afterwards. A thread that
    // read the old state below is therefore sure to see the generation differ, and cannot sleep
    // through the change.
    const uint64_t generation = waitGeneration_;
    if (State() == State_Paused) {
      // Due before the pause (a late sample the pause caught on its way):
      // shown now, or a movie paused at its end would never show its last frame.
      if (streamStart_ + start <= pausedAt_) {
        shown = true;
        break;
      }
      waitChanged_.wait(hold, [&] { return waitGeneration_ != generation || flushing_; });
      continue;
    }
    REFERENCE_TIME now = 0;
    if (FAILED(clock->GetTime(&now))) {
      shown = true;
      break;
    }
    const REFERENCE_TIME left = streamStart_ + start - now;
    if (left <= 0) {
      shown = true;
      break;
    }
    // Checked again at least every 10 ms: the clock may be moved.
    const int64_t ms = left / 10000 + 1;
    waitChanged_.wait_for(hold, std::chrono::milliseconds(ms < 10 ? ms : 10),
                          [&] { return waitGeneration_ != generation || flushing_; });
  }
  hold.unlock();
  clock->Release();
  return shown;
}

// Runs on the stream thread and blocks it, which is what paces the source. A paused sample is
// drawn first and waits afterwards; a running one waits for its time and is then drawn.
HRESULT D_CBaseRenderer::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  {
    std::lock_guard<std::mutex> hold(waitLock_);
    // After the end of stream nothing more is taken until Stop or EndFlush clears the mark.
    if (endOfStream_) return VFW_E_SAMPLE_REJECTED_EOS;
  }
  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  // Taken before the state is read: a Run that lands while the paused picture
  // is drawn then ends the wait instead of being missed.
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> hold(waitLock_);
    generation = waitGeneration_;
  }
  if (State() == State_Paused) {
    // Preroll: the paused picture shows, and the stream waits for Run.
    const HRESULT hr = DoRenderSample(sample);
    std::unique_lock<std::mutex> hold(waitLock_);
    // The picture is already drawn, so the thread returns after the wait without drawing it again,
    // and the frame does not enter the statistics.
    waitChanged_.wait(hold, [&] { return waitGeneration_ != generation || flushing_; });
    return hr;
  }
  // A sample without times is drawn as soon as it arrives. S_FALSE tells the source that the
  // sample was given up because of a stop or flush.
  if (timed && !WaitForPresentation(start)) return S_FALSE;
  const HRESULT hr = DoRenderSample(sample);
  REFERENCE_TIME late = 0;
  IReferenceClock* clock = nullptr;
  if (timed && SUCCEEDED(GetSyncSource(&clock)) && clock) {
    REFERENCE_TIME now = 0;
    // Positive when the frame was drawn after its due time, in 100 ns units.
    if (SUCCEEDED(clock->GetTime(&now))) late = now - (streamStart_ + start);
    clock->Release();
  }
  OnRenderSample(late, false);
  return hr;
}

HRESULT D_CBaseRenderer::EndOfStream() {
  if (State() == State_Stopped) return VFW_E_WRONG_STATE;
  bool complete = false;
  {
    std::lock_guard<std::mutex> hold(waitLock_);
    // An end that arrives during a flush belongs to the data being thrown away, and EndFlush would
    // clear the mark anyway.
    if (flushing_) return S_OK;
    endOfStream_ = true;
    // While paused only the mark is kept; Run finds it and sends the notice then.
    complete = State() == State_Running && !completeSent_;
  }
  if (complete) NotifyComplete();
  return S_OK;
}

bool D_CBaseRenderer::EndOfStreamReached() {
  std::lock_guard<std::mutex> hold(waitLock_);
  return endOfStream_;
}

void D_CBaseRenderer::NotifyComplete() {
  {
    std::lock_guard<std::mutex> hold(waitLock_);
    if (completeSent_) return;
    // Marked under the lock before sending, so Run and EndOfStream on two threads cannot both send
    // EC_COMPLETE.
    completeSent_ = true;
  }
  FILTER_INFO info = {};
  if (FAILED(QueryFilterInfo(&info)) || !info.pGraph) return;
  IMediaEventSink* sink = nullptr;
  if (SUCCEEDED(info.pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
    sink->Notify(EC_COMPLETE, S_OK, (LONG_PTR) static_cast<IBaseFilter*>(this));
    sink->Release();
  }
  info.pGraph->Release();
}

void D_CBaseRenderer::BeginFlush() {
  {
    std::lock_guard<std::mutex> hold(waitLock_);
    flushing_ = true;
    // The generation moves as well as the flag, so a paused wait in Receive still ends if EndFlush
    // has cleared flushing_ before that thread wakes.
    ++waitGeneration_;
  }
  waitChanged_.notify_all();
}

void D_CBaseRenderer::EndFlush() {
  std::lock_guard<std::mutex> hold(waitLock_);
  flushing_ = false;
  endOfStream_ = false;
  completeSent_ = false;
}

// ---- Video renderer: quality ----

HRESULT D_CBaseVideoRenderer::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IQualProp)) {
    *out = static_cast<IQualProp*>(this);
    AddRef();
    return S_OK;
  }
  if (IsEqualIID(iid, IID_IQualityControl)) {
    *out = static_cast<IQualityControl*>(this);
    AddRef();
    return S_OK;
  }
  return D_CBaseRenderer::QueryInterface(iid, out);
}

void D_CBaseVideoRenderer::OnRenderSample(REFERENCE_TIME lateness, bool dropped) {
  std::lock_guard<std::mutex> hold(statsLock_);
  if (dropped) {
    ++dropped_;
    return;
  }
  const int64_t now = NowMs();
  // A negative value stands for no frame drawn yet. Both draw marks hold milliseconds, as NowMs
  // returns them.
  if (firstDrawUs_ < 0) firstDrawUs_ = now;
  lastDrawUs_ = now;
  ++drawn_;
  // 100 ns units to ms, cut toward zero: 25000 late counts as 2.
  const int64_t lateMs = lateness / 10000;
  lateSumMs_ += lateMs;
  lateSquareSumMs_ += lateMs * lateMs;
}

HRESULT D_CBaseVideoRenderer::get_FramesDroppedInRenderer(int* frames) {
  if (!frames) return E_POINTER;
  std::lock_guard<std::mutex> hold(statsLock_);
  *frames = dropped_;
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_FramesDrawn(int* frames) {
  if (!frames) return E_POINTER;
  std::lock_guard<std::mutex> hold(statsLock_);
  *frames = drawn_;
  return S_OK;
}

// Frames a second x 100 over the drawn span.
HRESULT D_CBaseVideoRenderer::get_AvgFrameRate(int* rate) {
  if (!rate) return E_POINTER;
  std::lock_guard<std::mutex> hold(statsLock_);
  // Frames are counted as intervals, one fewer than the frames drawn: 61 frames over 2000 ms give
  // 60 * 100000 / 2000 = 3000, which is 30.00 a second.
  const int64_t span = lastDrawUs_ - firstDrawUs_;
  *rate = drawn_ > 1 && span > 0 ? (int)((int64_t)(drawn_ - 1) * 100000 / span) : 0;
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_Jitter(int* jitter) { return get_DevSyncOffset(jitter); }

HRESULT D_CBaseVideoRenderer::get_AvgSyncOffset(int* offset) {
  if (!offset) return E_POINTER;
  std::lock_guard<std::mutex> hold(statsLock_);
  *offset = drawn_ ? (int)(lateSumMs_ / drawn_) : 0;
  return S_OK;
}

// Standard deviation of the lateness in ms (integer square root).
HRESULT D_CBaseVideoRenderer::get_DevSyncOffset(int* offset) {
  if (!offset) return E_POINTER;
  std::lock_guard<std::mutex> hold(statsLock_);
  if (drawn_ < 2) {
    *offset = 0;
    return S_OK;
  }
  const int64_t mean = lateSumMs_ / drawn_;
  // Mean of the squares less the square of the mean. Lateness of 0 and 4 ms gives 16 / 2 - 2 * 2 =
  // 4, so the result is 2.
  int64_t variance = lateSquareSumMs_ / drawn_ - mean * mean;
  if (variance < 0) variance = 0;
  int64_t root = 0;
  while ((root + 1) * (root + 1) <= variance) ++root;
  *offset = (int)root;
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::Notify(IBaseFilter*, Quality quality) {
  IQualityControl* sink = nullptr;
  {
    std::lock_guard<std::mutex> hold(statsLock_);
    // Copied under the lock but called outside it, so a sink that asks for the statistics in its
    // Notify does not deadlock on statsLock_.
    sink = sink_;
  }
  if (sink) return sink->Notify(this, quality);
  // Passed upstream when no sink was set.
  IPin* peer = nullptr;
  if (InputPin()->ConnectedTo(&peer) != S_OK || !peer) return E_FAIL;
  IQualityControl* upstream = nullptr;
  HRESULT hr = peer->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&upstream));
  if (SUCCEEDED(hr) && upstream) {
    hr = upstream->Notify(this, quality);
    upstream->Release();
  }
  peer->Release();
  return hr;
}

HRESULT D_CBaseVideoRenderer::SetSink(IQualityControl* sink) {
  std::lock_guard<std::mutex> hold(statsLock_);
  // Setting null brings back the passing of quality messages upstream in Notify.
  sink_ = sink;
  return S_OK;
}

// ---- Movie renderer ----

D_CMovieRender::D_CMovieRender(IUnknown*, HRESULT* result) : D_CBaseVideoRenderer(kMovieRendererClassId, result) {}

D_CMovieRender::~D_CMovieRender() {
  std::lock_guard<std::mutex> hold(store_.lock);
  FreeMovieRenderBuffers(&store_);
}

ULONG D_CMovieRender::Release() {
  {
    std::lock_guard<std::mutex> hold(store_.lock);
    FreeMovieRenderBuffers(&store_);
  }
  return D_CBaseVideoRenderer::Release();
}

HRESULT D_CMovieRender::CheckMediaType(const AM_MEDIA_TYPE* type) {
  int32_t subtype = -1;
  const HRESULT hr = ClassifyMovieMediaType(type, &subtype);
  if (FAILED(hr)) return hr;
  // Sizes the frame store cannot hold are refused here, at connection.
  const VIDEOINFOHEADER* header = VideoHeader(type);
  // This format is only a trial of the size, worked out with 0 in place of the shader level, and
  // is dropped; SetMediaType computes the one the store gets.
  MovieRenderFormat format;
  if (!header || ComputeMovieRenderFormat(subtype, header->bmiHeader.biWidth, header->bmiHeader.biHeight, 0,
                                          &format) < 0)
    return E_FAIL;
  subtype_ = subtype;
  return S_OK;
}

HRESULT D_CMovieRender::SetMediaType(const AM_MEDIA_TYPE* type) {
  int32_t subtype = -1;
  if (FAILED(ClassifyMovieMediaType(type, &subtype))) return VFW_E_TYPE_NOT_ACCEPTED;
  const VIDEOINFOHEADER* header = VideoHeader(type);
  MovieRenderFormat format;
  if (!header ||
      ComputeMovieRenderFormat(subtype, header->bmiHeader.biWidth, header->bmiHeader.biHeight, shaderLevel_, &format) <
          0)
    return VFW_E_TYPE_NOT_ACCEPTED;
  subtype_ = subtype;
  // An RGB8 type's palette follows the bitmap header.
  const uint8_t* palette = nullptr;
  // With the usual 40-byte bitmap header the palette starts at 48 + 40 = 88, so the format block
  // must have at least 88 + 1024 = 1112 bytes. Checking cbFormat against paletteAt first keeps the
  // unsigned subtraction from wrapping.
  const size_t paletteAt = offsetof(VIDEOINFOHEADER, bmiHeader) + header->bmiHeader.biSize;
  if (subtype == kMovieRgb8 && header->bmiHeader.biSize >= sizeof(BITMAPINFOHEADER) &&
      type->cbFormat >= paletteAt && type->cbFormat - paletteAt >= 256 * 4)
    palette = type->pbFormat + paletteAt;
  // Zeros stand in for the palette when the type is not RGB8 or its block is too short, so the
  // store is never handed a null pointer.
  static const uint8_t kNoPalette[256 * 4] = {};
  SetMovieRenderStoreFormat(&store_, format, palette ? palette : kNoPalette);
  return S_OK;
}

HRESULT D_CMovieRender::DoRenderSample(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  BYTE* data = nullptr;
  // A sample without readable data is skipped with success, so the stream goes on and the last
  // picture stays.
  if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  const long length = sample->GetActualDataLength();
  // A negative length is passed as 0 rather than turning into a huge unsigned size.
  RenderMovieSample(&store_, data, length > 0 ? (uint64_t)length : 0);
  return S_OK;
}

// The caller receives the renderer with a reference added and gives it back through Release. When
// memory runs out the return is null and result, if given, holds E_OUTOFMEMORY.
D_CMovieRender* CreateMovieRenderer(IUnknown* outer, HRESULT* result) {
  HRESULT hr = S_OK;
  D_CMovieRender* renderer = new (std::nothrow) D_CMovieRender(outer, &hr);
  if (!renderer) hr = E_OUTOFMEMORY;
  if (renderer) renderer->AddRef();
  if (result) *result = hr;
  return renderer;
}

}  // namespace ReRaz
