// The video renderer layer over the engine's DirectShow base classes
// (RzDirectShowBaseWin.h) and the movie player's renderer filter on it.
// D_CBaseRenderer owns the input pin (with its allocator), schedules each
// sample against the graph clock, prerolls one sample while paused, sends the
// end-of-stream notice to the graph once it runs, and passes seeking
// upstream; D_CBaseVideoRenderer adds the quality interfaces. D_CMovieRender
// keeps the frames in a MovieRenderStore (RzMovieFrame.h) that the movie's
// update hands over. Used by RzMovieDirectShowWin.cpp.
#pragma once

#include "Sound/Windows/RzDirectShowBaseWin.h"

#include <amvideo.h>

#include <condition_variable>
#include <mutex>

#include "Movie/RzMovieFrame.h"

namespace ReRaz {

class D_CBaseRenderer;

class D_CRendererInputPin : public D_CBaseInputPin {
 public:
  explicit D_CRendererInputPin(D_CBaseRenderer* renderer);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT CompleteConnect(IPin* peer) override;
  HRESULT OnReceive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  D_CBaseRenderer* renderer_;
};

// IMediaSeeking's methods: name, parameters, arguments.
#define RZ_MEDIA_SEEKING_METHODS(X)                                                                          \
  X(GetCapabilities, (DWORD * c), (c))                                                                       \
  X(CheckCapabilities, (DWORD * c), (c))                                                                     \
  X(IsFormatSupported, (const GUID* f), (f))                                                                 \
  X(QueryPreferredFormat, (GUID * f), (f))                                                                   \
  X(GetTimeFormat, (GUID * f), (f))                                                                          \
  X(IsUsingTimeFormat, (const GUID* f), (f))                                                                 \
  X(SetTimeFormat, (const GUID* f), (f))                                                                     \
  X(GetDuration, (LONGLONG * d), (d))                                                                        \
  X(GetStopPosition, (LONGLONG * s), (s))                                                                    \
  X(GetCurrentPosition, (LONGLONG * c), (c))                                                                 \
  X(ConvertTimeFormat, (LONGLONG * t, const GUID* tf, LONGLONG s, const GUID* sf), (t, tf, s, sf))           \
  X(SetPositions, (LONGLONG * c, DWORD cf, LONGLONG* s, DWORD sf), (c, cf, s, sf))                           \
  X(GetPositions, (LONGLONG * c, LONGLONG* s), (c, s))                                                       \
  X(GetAvailable, (LONGLONG * e, LONGLONG* l), (e, l))                                                       \
  X(SetRate, (double r), (r))                                                                                \
  X(GetRate, (double* r), (r))                                                                               \
  X(GetPreroll, (LONGLONG * p), (p))

// Seeking asked of the renderer goes to the upstream pin that feeds it.
class D_CRendererPosPassThru : public IMediaSeeking {
 public:
  explicit D_CRendererPosPassThru(D_CBaseRenderer* renderer) : renderer_(renderer) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
#define RZ_SEEK_DECLARE(name, params, args) HRESULT STDMETHODCALLTYPE name params override;
  RZ_MEDIA_SEEKING_METHODS(RZ_SEEK_DECLARE)
#undef RZ_SEEK_DECLARE

 private:
  IMediaSeeking* Upstream();
  D_CBaseRenderer* renderer_;
};

class D_CBaseRenderer : public D_CBaseFilter, public IAMFilterMiscFlags {
 public:
  D_CBaseRenderer(const CLSID& classId, HRESULT* result);
  ~D_CBaseRenderer() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return D_CBaseFilter::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return D_CBaseFilter::Release(); }
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  ULONG STDMETHODCALLTYPE GetMiscFlags() override;
  int GetPinCount() override { return 1; }
  D_CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

  // What a renderer decides.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  // Told after each sample with how late it was drawn (100 ns, negative early).
  virtual void OnRenderSample(REFERENCE_TIME lateness, bool dropped);

  // The pin's calls.
  HRESULT Receive(IMediaSample* sample);
  HRESULT EndOfStream();
  void BeginFlush();
  void EndFlush();
  IPin* InputPin() { return &pin_; }
  // The stream's end arrived and every sample before it was drawn.
  bool EndOfStreamReached();

 private:
  // Waits until the sample's start time on the graph clock; false when a
  // stop or flush ended the wait.
  bool WaitForPresentation(REFERENCE_TIME start);
  void NotifyComplete();

  D_CRendererInputPin pin_;
  D_CRendererPosPassThru seeking_;
  std::mutex waitLock_;
  std::condition_variable waitChanged_;
  REFERENCE_TIME streamStart_ = 0;
  // The clock's time when a running stream paused: samples due by then are
  // drawn, not held for the next Run.
  REFERENCE_TIME pausedAt_ = 0;
  bool flushing_ = false;
  bool endOfStream_ = false;
  bool completeSent_ = false;
  uint64_t waitGeneration_ = 0;  // moves on at every state change and flush
};

class D_CBaseVideoRenderer : public D_CBaseRenderer, public IQualProp, public IQualityControl {
 public:
  D_CBaseVideoRenderer(const CLSID& classId, HRESULT* result) : D_CBaseRenderer(classId, result) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return D_CBaseFilter::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return D_CBaseFilter::Release(); }
  // IQualProp.
  HRESULT STDMETHODCALLTYPE get_FramesDroppedInRenderer(int* frames) override;
  HRESULT STDMETHODCALLTYPE get_FramesDrawn(int* frames) override;
  HRESULT STDMETHODCALLTYPE get_AvgFrameRate(int* rate) override;
  HRESULT STDMETHODCALLTYPE get_Jitter(int* jitter) override;
  HRESULT STDMETHODCALLTYPE get_AvgSyncOffset(int* offset) override;
  HRESULT STDMETHODCALLTYPE get_DevSyncOffset(int* offset) override;
  // IQualityControl.
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* self, Quality quality) override;
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

  void OnRenderSample(REFERENCE_TIME lateness, bool dropped) override;

 private:
  std::mutex statsLock_;
  int drawn_ = 0;
  int dropped_ = 0;
  int64_t firstDrawUs_ = -1, lastDrawUs_ = -1;
  int64_t lateSumMs_ = 0, lateSquareSumMs_ = 0;
  IQualityControl* sink_ = nullptr;  // not held, as the interface asks
};

class D_CMovieRender : public D_CBaseVideoRenderer {
 public:
  D_CMovieRender(IUnknown* outer, HRESULT* result);
  ~D_CMovieRender() override;

  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  // Frees the frame buffers (made again by the next sample), then releases.
  ULONG STDMETHODCALLTYPE Release() override;

  MovieRenderStore& Store() { return store_; }
  int32_t Subtype() const { return subtype_; }
  // The back end's shader level, read at connection (planes from 200).
  void SetShaderLevel(int level) { shaderLevel_ = level; }

 private:
  MovieRenderStore store_;
  int32_t subtype_ = -1;
  int shaderLevel_ = 0;
};

// A renderer with one reference, or null (result set either way).
D_CMovieRender* CreateMovieRenderer(IUnknown* outer, HRESULT* result);
// The subtype index of a media type (-1: refused), and the result
// CheckMediaType gives for it.
HRESULT ClassifyMovieMediaType(const AM_MEDIA_TYPE* type, int32_t* subtype);

}  // namespace ReRaz
