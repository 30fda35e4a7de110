// The DirectShow movie player, the last road for movie files: a filter graph
// renders the file into the engine's renderer filter (RzMovieRendererWin.h);
// DirectShow keeps the clock and plays the sound. The main thread's update
// takes each new frame from the renderer and rewinds or stops at the end.
// Called by the platform dispatch (RzMovieMediaFoundationWin.cpp).
// The engine's Windows table first: dshow.h deprecates names it declares.
#include "Core/Windows/RzWinApi.h"

#include <dshow.h>

#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Files/RzFileStream.h"
#include "Graphics/RzGraphics.h"
#include "Core/RzLog.h"
#include "Movie/RzMovieFrame.h"
#include "Movie/RzMoviePlatform.h"
#include "Core/Windows/RzWinApi.h"
#include "Movie/Windows/RzMoviePlayerWin.h"
#include "Movie/Windows/RzMovieRendererWin.h"
#include "Movie/Windows/RzMovieTimedCallWin.h"

namespace ReRaz {

namespace {

// How long past the end position the update waits for the renderer's end of
// stream (100 ns).
constexpr LONGLONG kLastFrameGrace = 10000000;

void LogPathError(const WChar* path) {
  char16_t text[kMoviePathUnits + 64];
  text[0] = 0;
  ConvertCharCodeStringEx(path, -1, GetWideCharCode(), text, sizeof text, kCharCodeUtf16Le);
  AddLogFormatUtf16(u"Movie File Open Error : %s\n", text);
}

// stop: stop the graph first (not while a connection that never returned
// holds it).
void ReleaseGraphInterfaces(MoviePlatformState* s, bool stop = true) {
  if (s->mediaControl && stop) s->mediaControl->Stop();
  MovieRelease(s->basicAudio);
  MovieRelease(s->mediaSeeking);
  MovieRelease(s->mediaControl);
  MovieRelease(s->graphBuilder);
}

template <class T>
HRESULT Query(IUnknown* from, REFIID iid, T** out) {
  return MovieHold(from->QueryInterface(iid, reinterpret_cast<void**>(out)), *out);
}

// The extension of a path (after its last dot in the last part), or null.
const WChar* PathExtension(const WChar* path) {
  const WChar* dot = nullptr;
  for (const WChar* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/') dot = nullptr;
    if (*p == '.') dot = p;
  }
  return dot && dot[1] ? dot + 1 : nullptr;
}

// The graph's connection from the file to the renderer, within the call
// limit; the call holds the graph until it returns.
class RenderFileCall : public MovieFileCall {
 public:
  RenderFileCall(IGraphBuilder* builder, const WChar* path) : MovieFileCall(path), builder_(builder) {
    builder_->AddRef();
  }
  ~RenderFileCall() override { builder_->Release(); }
  HRESULT Run() override {
    return MovieCall(kMovieFaultDirectShowRender,
                     [&] { return builder_->RenderFile(reinterpret_cast<const wchar_t*>(path_), nullptr); });
  }

 private:
  IGraphBuilder* builder_;
};

HRESULT RenderFile(MoviePlatformState* s, const WChar* path) {
  return RunMovieFileCall(MovieCallSite::DirectShowConnection,
                          new (std::nothrow) RenderFileCall(s->graphBuilder, path), [](RenderFileCall&) {});
}

// Frames and frame time from the seeking interface.
void ReadFrameFacts(MovieHandle* movie) {
  MoviePlatformState& s = *movie->platform;
  IMediaSeeking* seeking = s.mediaSeeking;
  LONGLONG end = 0, frames = 0, duration = 0;
  seeking->GetStopPosition(&end);
  movie->endPosition = end;
  const bool frameFormat = SUCCEEDED(seeking->SetTimeFormat(&TIME_FORMAT_FRAME)) &&
                           SUCCEEDED(seeking->GetStopPosition(&frames));
  seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  seeking->GetDuration(&duration);
  if (!frameFormat) {
    // Sources that count no frames: the connection's frame time tells.
    AM_MEDIA_TYPE type = {};
    if (s.renderer->InputPin()->ConnectionMediaType(&type) == S_OK && type.pbFormat &&
        type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
      const REFERENCE_TIME perFrame = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
      if (perFrame > 0) frames = (end + perFrame / 2) / perFrame;
    }
    DS_FreeMediaType(&type);
  }
  s.frameCount = frames;
  // No frames counted: a sixtieth of a second.
  s.frameTime = duration != 0 && frames > 0 ? end / frames : kDefaultMovieFrameTime;
}

void SetFrameImageLayout(MovieHandle* movie, const MovieRenderFormat& format, const uint8_t* palette) {
  SetMovieRenderColorData(format, movie->settings[kMovieAlpha32], palette, &movie->frameImage.Color);
  movie->frameImage.Width = (int32_t)format.width;
  movie->frameImage.Height = (int32_t)format.height;
  movie->frameImage.Pitch = (int32_t)format.pitch;
  movie->pixelsBorrowed = 1;
}

void HandOver(const MovieRenderView& view, void* user) {
  auto* movie = static_cast<MovieHandle*>(user);
  if (!movie->frameCallback) return;
  if (view.pixels) {
    // The pixels belong to the renderer and stay valid only under its lock:
    // the frame image shows them for the callback alone.
    SetFrameImageLayout(movie, *view.format, view.palette);
    movie->frameImage.Pixels = view.pixels;
    movie->image = &movie->frameImage;
    movie->frameCallback(movie, movie->callbackUser);
    movie->frameImage.Pixels = nullptr;
  }
  if (view.planes.y && UpdateMoviePlaneGraphs(view.planes, &movie->yPlaneGraph, &movie->uvPlaneGraph, 0) == 0)
    movie->frameCallback(movie, movie->callbackUser);
}

}  // namespace

int OpenMovieDirectShow(MovieHandle* movie, const WChar* path, int32_t* outWidth, int32_t* outHeight, int asyncFlag) {
  MoviePlatformState& s = *movie->platform;
  movie->frameImage.Pixels = nullptr;
  if (!MovieCallSiteAnswers(MovieCallSite::DirectShowConnection)) {
    LogPathError(path);
    return -1;
  }
  IGraphBuilder* builder = nullptr;
  HRESULT hr = MovieCall(kMovieFaultDirectShowGraph, [&] {
    return WinAPI_CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&builder), asyncFlag);
  });
  if (FAILED(MovieHold(hr, builder))) {
    AddLogNarrow("CoCreateInstance Error : CLSID_FilterGraph\n");
    return -1;
  }
  s.graphBuilder = builder;
  if (!s.renderer) {
    s.renderer = CreateMovieRenderer(nullptr, &hr);
    if (s.renderer) Movie_CountObject(1);
  }
  // Without the Y+UV conversion every frame comes as an image.
  if (s.renderer) s.renderer->SetShaderLevel(MoviePlaneRoadAvailable() ? GetShaderVersionLevel() : 0);
  if (!s.renderer || FAILED(builder->AddFilter(s.renderer, L"MovieRenderer"))) {
    AddLogNarrow("Could not add renderer filter to graph!\n");
    ReleaseGraphInterfaces(&s);
    return -1;
  }
  const char* failed = nullptr;
  if (FAILED(Query(builder, IID_IBasicAudio, &s.basicAudio)))
    failed = "QueryInterface Error : IID_IBasicAudio\n";
  else if (FAILED(Query(builder, IID_IMediaControl, &s.mediaControl)))
    failed = "QueryInterface Error : IID_IMediaControl\n";
  else if (FAILED(Query(builder, IID_IMediaSeeking, &s.mediaSeeking)))
    failed = "QueryInterface Error : IID_IMediaSeeking\n";
  if (failed) {
    AddLogNarrow(failed);
    ReleaseGraphInterfaces(&s);
    return -1;
  }
  HRESULT rendered = E_FAIL;
  if (StoreMoviePath(movie, path) == 0) {
    const FileStream stream = OpenFileStream(path, 0, 1, 0);
    if (stream && IsStreamInArchive(stream)) {
      // DirectShow reads only real files: a copy keeping the extension, so
      // that it can choose its source filter by it.
      CloseFileStream(stream);
      if (!movie->temporaryFile && CopyMovieToTemporaryFile(movie, path, PathExtension(path)) == 0) {
        rendered = RenderFile(&s, movie->path);
        if (FAILED(rendered)) DeleteMovieTemporaryFile(movie);
      }
    } else if (stream) {
      CloseFileStream(stream);
      rendered = RenderFile(&s, movie->path);
    }
  }
  // A file without a picture for the renderer is no movie.
  bool opened = SUCCEEDED(rendered);
  if (opened) {
    std::lock_guard<std::mutex> hold(s.renderer->Store().lock);
    opened = s.renderer->Store().typeSet;
  }
  if (!opened) {
    DeleteMovieTemporaryFile(movie);
    ReleaseGraphInterfaces(&s, rendered != kMovieCallTimedOut);
    LogPathError(path);
    return -1;
  }
  ReadFrameFacts(movie);
  MovieRenderStore& store = s.renderer->Store();
  std::lock_guard<std::mutex> hold(store.lock);
  SetFrameImageLayout(movie, store.format, store.palette);
  movie->image = &movie->frameImage;
  movie->planesFullRange = 1;  // as the renderer's YUV converters
  if (outWidth) *outWidth = (int32_t)store.format.width;
  if (outHeight) *outHeight = (int32_t)store.format.height;
  return 0;
}

namespace {

int UpdateMovieDirectShow(MovieHandle* movie, int) {
  MoviePlatformState& s = *movie->platform;
  if (s.renderer) TakeMovieRenderFrame(&s.renderer->Store(), HandOver, movie);
  if (!s.mediaSeeking || !s.mediaControl || movie->stopped) return 0;
  LONGLONG now = 0;
  if (FAILED(s.mediaSeeking->GetCurrentPosition(&now)) || now < movie->endPosition) return 0;
  // The graph's clock passes the end before the last frames are drawn: the
  // end is taken once the renderer has had them (or a second later).
  if (s.renderer && !s.renderer->EndOfStreamReached() && now < movie->endPosition + kLastFrameGrace) return 0;
  if (movie->playType & 2) {
    LONGLONG start = 0;
    s.mediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    s.mediaControl->Run();
  } else {
    s.mediaControl->Pause();
    movie->playing = 0;
    movie->stopped = 1;
  }
  return 0;
}

int PlayMovieDirectShow(MovieHandle* movie) {
  IMediaControl* control = movie->platform->mediaControl;
  if (!control) return -1;
  control->Run();
  return 0;
}

int PauseMovieDirectShow(MovieHandle* movie) {
  IMediaControl* control = movie->platform->mediaControl;
  if (!control) return -1;
  control->Pause();
  return 0;
}

int SeekMovieDirectShow(MovieHandle* movie, int64_t position) {
  IMediaSeeking* seeking = movie->platform->mediaSeeking;
  if (!seeking) return -1;
  LONGLONG at = position;
  return SUCCEEDED(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning))
             ? 0
             : -1;
}

int SetMovieVolumeDirectShow(MovieHandle* movie, int volume) {
  IBasicAudio* audio = movie->platform->basicAudio;
  if (!audio) return -1;
  audio->put_Volume(volume - 10000);
  return 0;
}

int SetMovieSpeedDirectShow(MovieHandle* movie, double rate) {
  IMediaSeeking* seeking = movie->platform->mediaSeeking;
  if (!seeking) return -1;
  seeking->SetRate(rate);
  return 0;
}

uint32_t GetMovieTimeDirectShow(MovieHandle* movie) {
  IMediaSeeking* seeking = movie->platform->mediaSeeking;
  LONGLONG now = 0;
  if (!seeking || FAILED(seeking->GetCurrentPosition(&now))) return 0xFFFFFFFFu;
  // The graph's clock runs on past the end until the graph stops; the movie
  // is no longer than its end.
  if (movie->endPosition > 0 && now > movie->endPosition) now = movie->endPosition;
  return (uint32_t)(int64_t)((double)now / 10000.0);
}

int GetMoviePlayStateDirectShow(MovieHandle* movie) {
  MoviePlatformState& s = *movie->platform;
  OAFilterState state = State_Stopped;
  LONGLONG now = 0;
  if (s.mediaControl && s.mediaSeeking && SUCCEEDED(s.mediaControl->GetState(1000, &state)) &&
      SUCCEEDED(s.mediaSeeking->GetCurrentPosition(&now)) && now >= movie->endPosition && state == State_Stopped &&
      !(movie->playType & 2)) {
    movie->playing = 0;
    movie->stopped = 1;
  }
  return movie->playing;
}

int SeekFrameDirectShow(MovieHandle* movie, int frame) {
  return SeekMovieDirectShow(movie, (int64_t)((double)movie->platform->frameTime * frame));
}

int SeekTimeDirectShow(MovieHandle* movie, int milliseconds) {
  return SeekMovieDirectShow(movie, (int64_t)milliseconds * 10000);
}

int GetTotalFramesDirectShow(MovieHandle* movie) {
  return movie->platform->mediaSeeking ? (int)movie->platform->frameCount : -1;
}

}  // namespace

// The update's hand-over calls the frame callback itself.
const MoviePlayerOps kDirectShowPlayer = {
    UpdateMovieDirectShow, PlayMovieDirectShow,      PauseMovieDirectShow,    SeekFrameDirectShow,
    SeekTimeDirectShow,    SetMovieVolumeDirectShow, SetMovieSpeedDirectShow, GetMovieTimeDirectShow,
    GetMoviePlayStateDirectShow, GetTotalFramesDirectShow,
};

void CloseMovieDirectShow(MovieHandle* movie) {
  MoviePlatformState* s = movie->platform;
  ReleaseGraphInterfaces(s);
  if (s->renderer) {
    s->renderer->Release();
    s->renderer = nullptr;
    Movie_CountObject(-1);
  }
}

}  // namespace ReRaz
