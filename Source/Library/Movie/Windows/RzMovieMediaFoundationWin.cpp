// The Media Foundation movie player and the platform dispatch: a source
// reader decodes the video to IYUV, the engine keeps its own clock, reads the
// samples it needs and makes the frame image (or the Y and UV plane graphs);
// the sound track is an ordinary sound handle loaded from the same file. The
// entries of RzMoviePlatform.h try the players in order at open and then call
// the one that opened the movie. Called by the movie handles (RzMovie.cpp).
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <propvarutil.h>

#include "Core/RzChain.h"
#include "Core/RzClock.h"
#include "Files/RzFileStream.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Core/RzMemory.h"
#include "Movie/RzMovieFrame.h"
#include "Movie/RzMoviePlatform.h"
#include "Sound/RzSound.h"
#include "Core/Windows/RzWinApi.h"
#include "Sound/Windows/RzMediaFoundation.h"
#include "Movie/Windows/RzMoviePlayerWin.h"
#include "Movie/Windows/RzMovieTimedCallWin.h"

namespace ReRaz {

namespace {

constexpr DWORD kFirstVideoStream = (DWORD)MF_SOURCE_READER_FIRST_VIDEO_STREAM;
constexpr DWORD kMediaSource = (DWORD)MF_SOURCE_READER_MEDIASOURCE;
// Media times here count units of 100 ns, so one second is 10,000,000 of them; the play clock
// counts microseconds instead.
constexpr int64_t kHundredNsPerSecond = 10000000;

// For each fault point, the result to hand out. It counts only while the matching entry in
// g_FaultCounts is above zero.
HRESULT g_Faults[kMovieFaultPointCount];
int g_FaultCounts[kMovieFaultPointCount];
uint64_t g_CallCounts[kMovieFaultPointCount];
int32_t g_LiveObjects;
// The static initialiser runs once even when several threads arrive together, so the critical
// section is ready before the first caller enters it.
CRITICAL_SECTION* FaultLock() {
  static CRITICAL_SECTION lock;
  static const bool made = (InitializeCriticalSection(&lock), true);
  (void)made;
  return &lock;
}

using Int128 = __int128;

// A negative clock reading becomes 0, since the callers subtract these values as unsigned numbers.
uint64_t NowUs() {
  const int64_t now = GetMicrosecondClock();
  return now < 0 ? 0 : (uint64_t)now;
}

// Planes only while a graph can take them (the Y+UV conversion exists).
bool WantPlanes() { return GraphicsCaps().hardwareShadersAvailable == 1 && MoviePlaneRoadAvailable(); }

// Takes the pointer by reference and nulls it, so a second release of the same state finds nothing
// left to free.
void FreeBuffer(uint8_t*& buffer) {
  FreeTagged(buffer);
  buffer = nullptr;
}

// Time of frame f in the given unit per second (f x den x unit / num).
int64_t FrameToTime(const MoviePlatformState& s, int64_t frame, int64_t unitsPerSecond) {
  // Without a rate the stored frame time (100 ns units) stands in. The 128-bit products keep long
  // movies from overflowing.
  if (!s.rateNumerator) return (int64_t)((Int128)frame * s.frameTime * unitsPerSecond / kHundredNsPerSecond);
  // At 30000/1001 frames a second, frame 30 in microseconds is 30 * 1001 * 1000000 / 30000 =
  // 1001000.
  return (int64_t)((Int128)frame * s.rateDenominator * unitsPerSecond / s.rateNumerator);
}

// Frames per second in 16.16, truncated.
int64_t RateFixed16(const MoviePlatformState& s) {
  // A zero denominator gives rate 0, which keeps the due frame at 0. For example 30000/1001 gives
  // 1966080000 / 1001 = 1964115, just under 29.97 * 65536.
  if (!s.rateDenominator) return 0;
  return (int64_t)(((uint64_t)s.rateNumerator << 16) / s.rateDenominator);
}

// Runs after a failed open and again when the movie closes, also for a movie DirectShow plays. The
// state starts zeroed and may be released twice, so a field must be null once it is released.
void ReleaseMediaFoundation(MoviePlatformState* s) {
  MovieRelease(s->reader);
  MovieRelease(s->currentType);
  MovieRelease(s->outputType);
  FreeBuffer(s->bgraBuffer);
  FreeBuffer(s->yBuffer);
  FreeBuffer(s->uvBuffer);
}

// Gives up an open that already holds objects. A temporary copy is not deleted here:
// OpenMoviePlatform does that after a player refuses.
int FailMediaFoundation(MovieHandle* movie) {
  ReleaseMediaFoundation(movie->platform);
  return -1;
}

// Checked before the player calls through the function table, so a system lacking these entries
// refuses the open and the next player gets its turn.
bool ApiPresent() {
  const auto& api = WinAPI();
  return api.Mfplat.MFStartup && api.Mfplat.MFCreateMediaType && api.Mfreadwrite.MFCreateSourceReaderFromURL;
}

// The source reader of a file, made within the call limit.
class CreateReaderCall : public MovieFileCall {
 public:
  explicit CreateReaderCall(const WChar* path) : MovieFileCall(path) {}
  // Releases a reader nobody took over; CreateReader nulls the field when it takes the reader.
  ~CreateReaderCall() override {
    if (reader) reader->Release();
  }
  HRESULT Run() override {
    return MovieCall(kMovieFaultMediaFoundationReader, [&] {
      return WinAPI().Mfreadwrite.MFCreateSourceReaderFromURL(reinterpret_cast<const wchar_t*>(path_), nullptr,
                                                              &reader);
    });
  }
  IMFSourceReader* reader = nullptr;
};

HRESULT CreateReader(const WChar* path, IMFSourceReader** reader) {
  // The callback moves the reader out of the call object. Nulling the field passes on the only
  // reference, as the call's destructor would otherwise release a reader the movie still uses.
  const HRESULT result = RunMovieFileCall(MovieCallSite::MediaFoundationReader,
                                          new (std::nothrow) CreateReaderCall(path), [&](CreateReaderCall& call) {
                                            *reader = call.reader;
                                            call.reader = nullptr;
                                          });
  return MovieHold(result, *reader);
}

// Loads from movie->path, which names the temporary copy when one was made. A failed load leaves a
// negative handle and the movie plays silently; the open does not fail for it.
void LoadSoundTrack(MovieHandle* movie, int asyncFlag) {
  SoundLoadParams params;
  FillSoundLoadParams(&params);
  params.keepOnDeleteAll = 1;
  params.dataKind = 3;
  // Only the Media Foundation converter.
  params.skipMask = (uint32_t)-65;
  params.vorbisInstance = 1;
  movie->sound = LoadSoundFileWithParams(&params, movie->path, 1, -1, 0, asyncFlag);
  movie->soundLengthMs = movie->sound >= 0 ? (int32_t)GetSoundTotalTimeMs(movie->sound) : 0;
  // Kept as the base for speed changes, so that each one scales the track's own frequency and not
  // an already scaled one.
  movie->soundFrequency = movie->sound >= 0 ? GetSoundFrequency(movie->sound) : 0;
}

// Reads the wanted product: planes with usable hardware shaders, else the image.
int ReadWanted(MovieHandle* movie, int asyncFlag);

}  // namespace

// ---- Call layer ----

namespace {
HANDLE HeldCallsRelease() {
  // A manual-reset event: one SetEvent lets all the waiting calls go, and later ones pass straight
  // through until Movie_InjectFault resets it.
  static const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return release;
}
}  // namespace

// Blocks the calling thread until Movie_ReleaseHeldCalls, then reports the call as aborted.
HRESULT Movie_HoldCall() {
  WaitForSingleObject(HeldCallsRelease(), INFINITE);
  return E_ABORT;
}

void Movie_ReleaseHeldCalls() { SetEvent(HeldCallsRelease()); }

void Movie_InjectFault(MovieFaultPoint point, HRESULT result, int count) {
  // Reset before the fault is armed; a call taking the hold could otherwise find the event still
  // set from an earlier release and not wait.
  if (result == kMovieFaultHold) ResetEvent(HeldCallsRelease());
  EnterCriticalSection(FaultLock());
  g_Faults[point] = result;
  // The next count calls at this point take the result, and later ones run normally again.
  g_FaultCounts[point] = count;
  LeaveCriticalSection(FaultLock());
}

void Movie_ClearFaults() {
  EnterCriticalSection(FaultLock());
  // Zero counts are enough to disarm the points, since Movie_TakeFault looks at the count first.
  // Call counts stay, and calls already held keep waiting.
  for (int i = 0; i < kMovieFaultPointCount; ++i) g_FaultCounts[i] = 0;
  LeaveCriticalSection(FaultLock());
}

uint64_t Movie_GetCallCount(MovieFaultPoint point) { return g_CallCounts[point]; }
int32_t Movie_GetLiveObjectCount() { return g_LiveObjects; }

// Counts the call whether or not a fault is due, then uses up one armed fault. With a count of 2,
// two calls get the stored result and the third gets S_OK.
HRESULT Movie_TakeFault(MovieFaultPoint point) {
  EnterCriticalSection(FaultLock());
  ++g_CallCounts[point];
  HRESULT hr = S_OK;
  if (g_FaultCounts[point] > 0) {
    --g_FaultCounts[point];
    hr = g_Faults[point];
  }
  LeaveCriticalSection(FaultLock());
  return hr;
}

// Creators add 1 and releasers subtract 1, for instance for a temporary file or the DirectShow
// renderer. The interlocked add lets threads count without FaultLock.
void Movie_CountObject(int delta) { InterlockedExchangeAdd(reinterpret_cast<volatile LONG*>(&g_LiveObjects), delta); }

// ---- Temporary copies ----

int CopyMovieToTemporaryFile(MovieHandle* movie, const WChar* path, const WChar* extension) {
  // Reading through the engine's stream lets a movie inside an archive be copied too. On success
  // movie->path names the copy, and players open that path from then on.
  const FileStream stream = OpenFileStream(path, 0, 1, 0);
  if (!stream) return -1;
  // The size comes from seeking to the end and back; a negative answer stops the copy before a
  // file is made.
  SeekFileStream(stream, 0, kSeekEnd);
  const int64_t size = TellFileStream(stream);
  SeekFileStream(stream, 0, kSeekSet);
  auto* buffer = static_cast<uint8_t*>(AllocTagged(kMovieCopyChunk, __FILE__, __LINE__));
  WChar made[kMoviePathUnits];
  void* file = buffer && size >= 0 ? MakeTempWriteFile(made, sizeof made, extension) : nullptr;
  if (!file) {
    FreeTagged(buffer);
    CloseFileStream(stream);
    return -1;
  }
  CopyWideStringSized(movie->path, sizeof movie->path, made);
  // Set as soon as the file exists, before any data is written, because DeleteMovieTemporaryFile
  // does nothing without it and a failed copy must be removable.
  movie->temporaryFile = 1;
  Movie_CountObject(1);
  bool whole = true;
  // Copies in pieces of at most kMovieCopyChunk bytes and stops at the first incomplete one. A
  // stream of size 0 skips the loop and counts as a whole, empty copy.
  for (uint64_t left = (uint64_t)size; left > 0 && whole;) {
    const size_t piece = (size_t)(left < kMovieCopyChunk ? left : kMovieCopyChunk);
    const size_t got = ReadFileStream(buffer, 1, piece, stream);
    uint64_t written = 0;
    // An injected fault skips the write, leaving written at 0, so the piece fails the check below
    // just as a real write error would.
    const HRESULT fault = Movie_TakeFault(kMovieFaultTemporaryWrite);
    if (got == piece && fault == S_OK) WriteWinWriteFile(file, buffer, got, &written);
    // A short read or write would leave a cut copy behind.
    whole = got == piece && written == got;
    left -= piece;
  }
  // Closed before the file is deleted on failure or opened by a player on success.
  CloseWinWriteFile(file);
  CloseFileStream(stream);
  FreeTagged(buffer);
  if (!whole) {
    DeleteMovieTemporaryFile(movie);
    return -1;
  }
  return 0;
}

void DeleteMovieTemporaryFile(MovieHandle* movie) {
  // The flag makes repeated calls harmless. movie->path keeps the deleted name, so the next player
  // must store its own path before using it, as both opens do.
  if (!movie->temporaryFile) return;
  WinAPI_DeleteFile(reinterpret_cast<const wchar_t*>(movie->path));
  movie->temporaryFile = 0;
  Movie_CountObject(-1);
}

// ---- Media Foundation ----

namespace {

// The first sample at or past the current frame into the buffers; 0 or -1.
int ReadSamplePlanes(MovieHandle* movie, IMFSample** out) {
  MoviePlatformState& s = *movie->platform;
  // Frames per second with 12 fraction bits: 25/1 gives 102400.
  const int64_t rate4096 = s.rateDenominator ? (int64_t)(((uint64_t)s.rateNumerator << 12) / s.rateDenominator) : 0;
  for (;;) {
    DWORD index = 0, flags = 0;
    LONGLONG time = 0;
    IMFSample* sample = nullptr;
    HRESULT hr = MovieCall(kMovieFaultMediaFoundationRead,
                           [&] { return s.reader->ReadSample(kFirstVideoStream, 0, &index, &flags, &time, &sample); });
    if (FAILED(hr)) return -1;
    if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
      if (sample) sample->Release();
      continue;
    }
    // At the end of the stream, or when no sample comes, the caller gets -1 and the buffers keep
    // the last copied picture.
    if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) || !sample) {
      if (sample) sample->Release();
      return -1;
    }
    // A quarter frame is added so that times rounded slightly down still land on their frame. At
    // 25 frames a second a sample at 399999 (frame time 400000) becomes 499999 and gives frame 1;
    // unshifted it would give 0.
    const int32_t frame = (int32_t)((Int128)(time + s.frameTime / 4) * rate4096 / ((Int128)kHundredNsPerSecond * 4096));
    s.lastSampleTime = time;
    s.lastReadFrame = frame;
    // Earlier samples are dropped, but a later one is accepted. If frame 3 is wanted and the next
    // sample is frame 5, that picture serves frames 3 to 5 with no further read.
    if (frame >= s.currentFrame) {
      *out = sample;
      return 0;
    }
    sample->Release();
  }
}

// Copies the sample's first buffer into the movie's own planes, turning separate U and V planes
// into U, V pairs. The data pointer is valid only between Lock and Unlock, hence the copy.
int CopySamplePlanes(MoviePlatformState& s, IMFSample* sample) {
  IMFMediaBuffer* buffer = nullptr;
  if (FAILED(sample->GetBufferByIndex(0, &buffer))) return -1;
  BYTE* data = nullptr;
  DWORD length = 0;
  if (FAILED(buffer->Lock(&data, nullptr, &length))) {
    buffer->Release();
    return -1;
  }
  MoviePlaneLayout layout;
  // The layout is worked out from the buffer's length, since decoders may pad rows and planes. If
  // none fits, the old planes stay untouched and the failure is returned.
  const int found = FindMoviePlaneLayout(s.width, s.height, length, &layout);
  if (found == 0) {
    // Equal pitches allow one copy of the whole plane; otherwise only the visible width of each
    // row is taken, at each side's own pitch.
    if (layout.yPitch == s.yPitch) {
      CopyBytes(s.yBuffer, data, (size_t)s.yPitch * s.height);
    } else {
      for (uint32_t y = 0; y < s.height; ++y)
        CopyBytes(s.yBuffer + (size_t)s.yPitch * y, data + (size_t)layout.yPitch * y, s.width);
    }
    // The U plane starts after all the luma rows, padding rows included, and the V plane follows
    // the U plane in the same way.
    const uint8_t* u = data + (size_t)layout.yPitch * layout.yRows;
    const uint8_t* v = u + (size_t)layout.chromaPitch * layout.chromaRows;
    for (uint32_t y = 0; y < s.uvHeight; ++y) {
      uint8_t* row = s.uvBuffer + (size_t)s.uvPitch * y;
      const uint8_t* uRow = u + (size_t)layout.chromaPitch * y;
      const uint8_t* vRow = v + (size_t)layout.chromaPitch * y;
      // For a width of 640 there are 320 pairs; the last, x = 319, fills bytes 638 and 639.
      for (uint32_t x = 0; x < s.uvWidth; ++x) {
        row[2 * x] = uRow[x];
        row[2 * x + 1] = vRow[x];
      }
    }
  }
  buffer->Unlock();
  buffer->Release();
  return found;
}

}  // namespace

// Works in two steps: fetch a sample if the buffers are behind the current frame, then make the
// wanted products from the buffers. Asking for the other product later on the same frame therefore
// needs no new decode.
int ReadMovieFrameMF(MovieHandle* movie, int wantImage, int wantPlanes, int asyncFlag) {
  MoviePlatformState& s = *movie->platform;
  if (!((wantPlanes && !s.planesUpdated) || (wantImage && !s.imageConverted))) return 0;
  // A sample ahead of the current frame keeps serving until the movie passes it.
  if (s.lastReadFrame < s.currentFrame) {
    IMFSample* sample = nullptr;
    if (ReadSamplePlanes(movie, &sample) < 0) return -1;
    const int copied = CopySamplePlanes(s, sample);
    sample->Release();
    if (copied < 0) return -1;
    // New planes make both products stale, even the one not wanted now.
    s.imageConverted = 0;
    s.planesUpdated = 0;
  }
  const MoviePlanes planes{s.yBuffer, s.uvBuffer, s.yWidth, s.yHeight, s.yPitch, s.uvWidth, s.uvHeight, s.uvPitch};
  // If the graphs cannot be updated the flag stays 0, so a later call tries again from the same
  // buffers.
  if (wantPlanes && !s.planesUpdated && GetShaderVersionLevel() >= 200 &&
      UpdateMoviePlaneGraphs(planes, &movie->yPlaneGraph, &movie->uvPlaneGraph, asyncFlag) == 0) {
    s.planesUpdated = 1;
  }
  if (wantImage && !s.imageConverted) {
    ConvertMoviePlanesToBgra(planes, &movie->frameImage);
    s.imageConverted = 1;
  }
  return 0;
}

namespace {

int ReadWanted(MovieHandle* movie, int asyncFlag) {
  // Asks for exactly one product, and decides anew on each call because the plane road's
  // availability can change.
  const bool planes = WantPlanes();
  return ReadMovieFrameMF(movie, !planes, planes, asyncFlag);
}

}  // namespace

int OpenMovieMediaFoundation(MovieHandle* movie, const WChar* path, int32_t* outWidth, int32_t* outHeight,
                             int sizeOnly, int asyncFlag) {
  MoviePlatformState& s = *movie->platform;
  movie->frameImage.Pixels = nullptr;
  // Frame -1 lies before frame 0, so the first read always fetches a sample.
  s.lastSampleTime = -1;
  s.lastReadFrame = -1;
  if (!ApiPresent() || !MovieCallSiteAnswers(MovieCallSite::MediaFoundationReader) || StartMediaFoundationOnce() < 0)
    return -1;
  // The path is kept in the movie because a temporary copy may replace it, and the sound track is
  // loaded from the same place.
  if (StoreMoviePath(movie, path) < 0) return -1;
  // A reader that fails on the path itself gets a second try on a plain copy, for example when the
  // movie lies inside an archive.
  if (const HRESULT made = CreateReader(movie->path, &s.reader); FAILED(made)) {
    // A reader that never came is not asked for again on a copy.
    if (made == kMovieCallTimedOut || movie->temporaryFile || CopyMovieToTemporaryFile(movie, path, nullptr) < 0)
      return -1;
    if (FAILED(CreateReader(movie->path, &s.reader))) {
      DeleteMovieTemporaryFile(movie);
      return -1;
    }
  }
  UINT64 size = 0, rate = 0, aspect = 0;
  if (FAILED(MovieHold(s.reader->GetCurrentMediaType(kFirstVideoStream, &s.currentType), s.currentType)) ||
      FAILED(s.currentType->GetUINT64(MF_MT_FRAME_SIZE, &size)))
    return FailMediaFoundation(movie);
  // Media Foundation packs the width in the high 32 bits and the height in the low ones: 1920 x
  // 1080 is 0x0000078000000438.
  s.width = (uint32_t)(size >> 32);
  s.height = (uint32_t)size;
  if (s.width == 0 || s.height == 0 || (uint64_t)s.width * s.height * 4 > kMaxImageBytes)
    return FailMediaFoundation(movie);
  // A size query ends here as a success, with no pixels, buffers or sound. The reader stays in the
  // state until the movie is closed.
  if (sizeOnly) {
    if (outWidth) *outWidth = (int32_t)s.width;
    if (outHeight) *outHeight = (int32_t)s.height;
    return 0;
  }
  PROPVARIANT duration;
  PropVariantInit(&duration);
  if (FAILED(s.currentType->GetUINT64(MF_MT_FRAME_RATE, &rate)) ||
      FAILED(s.reader->GetPresentationAttribute(kMediaSource, MF_PD_DURATION, &duration)))
    return FailMediaFoundation(movie);
  // Sources that state no pixel shape have square pixels.
  if (FAILED(s.currentType->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &aspect))) aspect = (1ull << 32) | 1;
  s.rateNumerator = (uint32_t)(rate >> 32);
  s.rateDenominator = (uint32_t)rate;
  s.aspectNumerator = (uint32_t)(aspect >> 32);
  s.aspectDenominator = (uint32_t)aspect;
  s.duration = (int64_t)duration.uhVal.QuadPart;
  PropVariantClear(&duration);
  // Rounded down: 10 seconds at 30000/1001 is 299.7, so 299 frames. A zero denominator gives 0
  // frames, and then every seek is refused.
  s.totalFrames = s.rateDenominator ? (int32_t)((Int128)s.duration * s.rateNumerator /
                                                ((Int128)s.rateDenominator * kHundredNsPerSecond))
                                    : 0;
  IMFMediaType* type = nullptr;
  if (FAILED(MovieHold(WinAPI().Mfplat.MFCreateMediaType(&type), type))) return FailMediaFoundation(movie);
  // Stored in the state at once, so that the failure exits below release it.
  s.outputType = type;
  // Only the subtype differs from the source: rate, size and pixel shape are repeated, so the
  // decoder is asked for neither scaling nor a rate change.
  if (FAILED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) ||
      FAILED(type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV)) ||
      FAILED(type->SetUINT32(MF_MT_DEFAULT_STRIDE, s.width)) || FAILED(type->SetUINT64(MF_MT_FRAME_RATE, rate)) ||
      FAILED(type->SetUINT64(MF_MT_FRAME_SIZE, size)) ||
      FAILED(type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1)) ||
      FAILED(type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, aspect)))
    return FailMediaFoundation(movie);
  // A stream already in planar 4:2:0 under the name I420 (the same bytes)
  // may find no decoder to IYUV: it is then read as it is.
  GUID native = GUID_NULL;
  HRESULT set = s.reader->SetCurrentMediaType(kFirstVideoStream, nullptr, type);
  if (FAILED(set) && SUCCEEDED(s.currentType->GetGUID(MF_MT_SUBTYPE, &native)) &&
      IsEqualGUID(native, MFVideoFormat_I420))
    set = s.reader->SetCurrentMediaType(kFirstVideoStream, nullptr, s.currentType);
  if (FAILED(set)) return FailMediaFoundation(movie);
  // A zero rate term takes a sixtieth of a second.
  s.frameTime = s.rateNumerator ? (int64_t)s.rateDenominator * kHundredNsPerSecond / s.rateNumerator
                                : kDefaultMovieFrameTime;
  // Rounded up to a multiple of 16 bytes: a width of 641 needs 2564 bytes and gets 2576.
  const uint32_t pitch = (s.width * 4 + 15) & ~15u;
  s.yWidth = s.width;
  s.yHeight = s.height;
  s.yPitch = (s.width + 15) & ~15u;
  // Halves round down, so an odd last column or row has no chroma sample of its own. A row of
  // pairs never needs more than the luma width and so fits the luma pitch.
  s.uvWidth = s.width / 2;
  s.uvHeight = s.height / 2;
  s.uvPitch = s.yPitch;
  // Zeroed, as the image may be shown before a first picture has been converted into it.
  s.bgraBuffer = static_cast<uint8_t*>(CallocTagged((size_t)pitch * s.height, __FILE__, __LINE__));
  s.yBuffer = static_cast<uint8_t*>(AllocTagged((size_t)s.yPitch * s.height, __FILE__, __LINE__));
  // The extra byte keeps the request above zero for a picture one row high, which has no chroma
  // rows.
  s.uvBuffer = static_cast<uint8_t*>(AllocTagged((size_t)s.uvPitch * (s.height / 2) + 1, __FILE__, __LINE__));
  if (!s.bgraBuffer || !s.yBuffer || !s.uvBuffer) return FailMediaFoundation(movie);
  InitXrgb32ColorData(&movie->frameImage.Color);
  movie->frameImage.Width = (int32_t)s.width;
  movie->frameImage.Height = (int32_t)s.height;
  movie->frameImage.Pitch = (int32_t)pitch;
  movie->frameImage.Pixels = s.bgraBuffer;
  // The pixels belong to the platform state, which frees them; the frame image only points at
  // them.
  movie->pixelsBorrowed = 1;
  movie->endPosition = s.duration;
  s.speed = 1.0;
  if (outWidth) *outWidth = (int32_t)s.width;
  if (outHeight) *outHeight = (int32_t)s.height;
  LoadSoundTrack(movie, asyncFlag);
  s.imageConverted = 0;
  s.planesUpdated = 0;
  // The result is ignored on purpose: a first picture that cannot be read does not fail the open,
  // and later updates try again.
  ReadWanted(movie, asyncFlag);
  return 0;
}

// ---- Dispatch ----

namespace {

int UpdateMediaFoundation(MovieHandle* movie, int flag) {
  MoviePlatformState& s = *movie->platform;
  // A stopped movie no longer moves its clock but still makes the wanted product if that is
  // missing.
  if (movie->stopped) {
    ReadWanted(movie, 0);
    return 0;
  }
  const uint64_t now = NowUs();
  uint64_t elapsed = now - s.clockMark;
  // Only the time since the last update is scaled, so a speed change does not move time already
  // played. At speed 1.5 the factor is 98304, and 16000 microseconds become 24000.
  if (s.speed < 0.999999999 || s.speed > 1.0000000001)
    elapsed = (uint64_t)((unsigned __int128)elapsed * (uint64_t)(int64_t)(s.speed * 65536.0) / 65536);
  s.playTime += (int64_t)elapsed;
  s.clockMark = now;
  // Microseconds times the 16.16 rate, divided by 65536 * 1000000. At 30 frames a second, 100000 *
  // 1966080 / 65536000000 = 3.
  int32_t due = (int32_t)((Int128)s.playTime * RateFixed16(s) / 65536000000LL);
  // With 300 frames, a due frame of 305 becomes 5 in a looping movie and 299 otherwise.
  if (s.totalFrames > 0 && due >= s.totalFrames) due = (movie->playType & 2) ? due % s.totalFrames : s.totalFrames - 1;
  if (due == s.currentFrame) {
    // The last frame alone does not end the movie: a sound track still playing keeps it going
    // until the sound stops.
    if (due >= s.totalFrames - 1 && !(movie->playType & 2) &&
        !(movie->sound >= 0 && QuerySoundPlaying(movie->sound) == 1)) {
      movie->playing = 0;
      movie->stopped = 1;
    }
  } else {
    if (due > s.currentFrame) {
      int32_t step = due - s.currentFrame;
      // A step of two is taken as one: the movie catches up over the next updates.
      if (step == 2) step = 1;
      s.currentFrame += step;
      // No read is needed when the sample fetched earlier already lies at or past the new frame.
      if (s.lastReadFrame < s.currentFrame) {
        s.imageConverted = 0;
        s.planesUpdated = 0;
        ReadWanted(movie, 0);
      }
    } else {
      // The due frame lies behind, as when a loop wraps from 299 to 5. The seek also sets playTime
      // back to that frame and restarts a playing sound at the same place.
      SeekMovieFramePlatform(movie, due);
    }
    movie->lastFrameChange = now;
  }
  (void)flag;
  return 0;
}

int UpdateMediaFoundationMovie(MovieHandle* movie, int flag) {
  UpdateMediaFoundation(movie, flag);
  if (movie->frameCallback) movie->frameCallback(movie, movie->callbackUser);
  return 0;
}

int PlayMediaFoundation(MovieHandle* movie) {
  MoviePlatformState& s = *movie->platform;
  // Done before the clock mark is taken, so that decoding time does not count as playing time.
  ReadWanted(movie, 0);
  if (movie->sound >= 0) StartSoundHandle(movie->sound, 1, 0);
  s.clockMark = NowUs();
  // The clock restarts at the current frame's beginning, dropping any part of a frame played
  // before.
  s.playTime = FrameToTime(s, s.currentFrame, 1000000);
  return 0;
}

int PauseMediaFoundation(MovieHandle* movie) {
  // The sound halts first, then the update takes in the time up to now. That update can also run
  // the frame callback.
  if (movie->sound >= 0) HaltSoundHandle(movie->sound, 0);
  UpdateMoviePlatform(movie, 0);
  return 0;
}

int SeekFrameMediaFoundation(MovieHandle* movie, int frame) {
  MoviePlatformState& s = *movie->platform;
  // With no known frame count every frame is out of range.
  if (frame < 0 || frame >= s.totalFrames) return -1;
  PROPVARIANT position;
  PropVariantInit(&position);
  position.vt = VT_I8;
  position.hVal.QuadPart = FrameToTime(s, frame, kHundredNsPerSecond);
  if (FAILED(s.reader->SetCurrentPosition(GUID_NULL, position))) return -1;
  s.currentFrame = frame;
  // Forgets the old read position; after a backward seek a higher lastReadFrame would pass for a
  // picture already fetched. The reader may land on an earlier key frame, and the next read skips
  // forward to the wanted one.
  s.lastSampleTime = -1;
  s.lastReadFrame = -1;
  s.playTime = FrameToTime(s, frame, 1000000);
  s.imageConverted = 0;
  s.planesUpdated = 0;
  if (movie->playing && movie->sound >= 0) {
    HaltSoundHandle(movie->sound, 0);
    SetSoundCurrentTimeMs(s.playTime / 1000, movie->sound);
    StartSoundHandle(movie->sound, 1, 0);
  }
  return 0;
}

int SeekTimeMediaFoundation(MovieHandle* movie, int milliseconds) {
  if (milliseconds < 0) return -1;
  MoviePlatformState& s = *movie->platform;
  // Rounded down to a whole frame: 500 ms at 30 frames a second gives frame 15.
  const int64_t frame = (int64_t)((Int128)milliseconds * 1000 * RateFixed16(s) / 65536000000LL);
  if (frame >= s.totalFrames) return -1;
  if (SeekMovieFramePlatform(movie, (int)frame) < 0) return -1;
  // Unlike a seek by frame, a seek by time makes the new picture at once; failure to get it is not
  // reported.
  ReadWanted(movie, 0);
  return 0;
}

// The sound track is an engine sound handle.
int SetVolumeMediaFoundation(MovieHandle* movie, int volume) {
  if (movie->sound >= 0) SetSoundVolumeDb(volume, movie->sound);
  return 0;
}

int SetSpeedMediaFoundation(MovieHandle* movie, double rate) {
  // Picture clock and sound are scaled by the same rate to stay together. With a base of 44100,
  // rate 0.5 gives 22050, and going back to 1.0 gives 44100 again.
  movie->platform->speed = rate;
  if (movie->sound >= 0) SetSoundFrequency((int)(movie->soundFrequency * rate), movie->sound);
  return 0;
}

uint32_t GetTimeMediaFoundation(MovieHandle* movie) {
  // Brings the movie up to now first, so asking for the time can change the frame and run the
  // frame callback.
  UpdateMoviePlatform(movie, 0);
  // The time is that of the current frame's start and moves in whole frames: frame 10 at 25 frames
  // a second is 400 ms.
  return (uint32_t)FrameToTime(*movie->platform, movie->platform->currentFrame, 1000);
}

int GetPlayStateMediaFoundation(MovieHandle* movie) { return movie->playing; }
int GetTotalFramesMediaFoundation(MovieHandle* movie) { return movie->platform->totalFrames; }

const MoviePlayerOps kMediaFoundationPlayer = {
    UpdateMediaFoundationMovie, PlayMediaFoundation,      PauseMediaFoundation,    SeekFrameMediaFoundation,
    SeekTimeMediaFoundation,    SetVolumeMediaFoundation, SetSpeedMediaFoundation, GetTimeMediaFoundation,
    GetPlayStateMediaFoundation, GetTotalFramesMediaFoundation,
};

// A movie no player holds (no platform state): every control answers as for
// an unknown movie.
int UpdateNoPlayer(MovieHandle* movie, int) {
  // The frame callback still runs here, as it does after a Media Foundation update.
  if (movie->frameCallback) movie->frameCallback(movie, movie->callbackUser);
  return 0;
}
int NoPlayerDone(MovieHandle*) { return 0; }
int NoPlayerSeek(MovieHandle*, int) { return -1; }
int NoPlayerVolume(MovieHandle*, int) { return 0; }
int NoPlayerSpeed(MovieHandle*, double) { return 0; }
uint32_t NoPlayerTime(MovieHandle*) { return 0xFFFFFFFFu; }
int NoPlayerState(MovieHandle* movie) { return movie->playing; }
int NoPlayerFrames(MovieHandle*) { return -1; }

const MoviePlayerOps kNoPlayer = {
    UpdateNoPlayer, NoPlayerDone,  NoPlayerDone, NoPlayerSeek,  NoPlayerSeek,
    NoPlayerVolume, NoPlayerSpeed, NoPlayerTime, NoPlayerState, NoPlayerFrames,
};

// Always yields a usable table, so the entries below need no checks for a movie that failed to
// open or is already closed.
const MoviePlayerOps& Player(const MovieHandle* movie) {
  return movie->platform && movie->platform->player ? *movie->platform->player : kNoPlayer;
}

// What a player's open is given.
struct MovieOpenArgs {
  const WChar* path;
  int32_t* outWidth;
  int32_t* outHeight;
  // Only the Media Foundation open honours this; the DirectShow row opens the movie fully in
  // either case.
  int sizeOnly;
  int asyncFlag;
};

ChainOutcome OpenMediaFoundationRow(MovieHandle* movie, const MovieOpenArgs& a) {
  return ChainResult(OpenMovieMediaFoundation(movie, a.path, a.outWidth, a.outHeight, a.sizeOnly, a.asyncFlag));
}

ChainOutcome OpenDirectShowRow(MovieHandle* movie, const MovieOpenArgs& a) {
  return ChainResult(OpenMovieDirectShow(movie, a.path, a.outWidth, a.outHeight, a.asyncFlag));
}

using MoviePlayerRow =
    ChainRow<MoviePlayerOps, ChainOutcome (*)(MovieHandle*, const MovieOpenArgs&), void (*)(MovieHandle*)>;
// Both players' objects are released by the close of every movie.
const MoviePlayerRow kMoviePlayers[] = {
    {"Media Foundation", OpenMediaFoundationRow, nullptr, &kMediaFoundationPlayer},
    {"DirectShow", OpenDirectShowRow, nullptr, &kDirectShowPlayer},
};

// One record per thread, so opens running on different threads do not overwrite each other's
// attempts.
thread_local ChainRecord t_OpenAttempts;

}  // namespace

const ChainRecord& GetMovieOpenAttempts() { return t_OpenAttempts; }

int OpenMoviePlatform(MovieHandle* movie, const int32_t*, const WChar* path, int32_t* outWidth, int32_t* outHeight,
                      int sizeOnly, int asyncFlag) {
  if (!path) return -1;
  // Zeroed memory matters: the release code and Player rely on unset pointers being null.
  movie->platform = static_cast<MoviePlatformState*>(CallocTagged(sizeof(MoviePlatformState), __FILE__, __LINE__));
  if (!movie->platform) return -1;
  movie->temporaryFile = 0;
  movie->sound = -1;
  movie->image = &movie->frameImage;
  const MovieOpenArgs args{path, outWidth, outHeight, sizeOnly, asyncFlag};
  // A copy a refused player made is not the next one's.
  const MoviePlayerRow* winner = TryChainThen(
      kMoviePlayers, &t_OpenAttempts, [movie](const MoviePlayerRow&, ChainOutcome) { DeleteMovieTemporaryFile(movie); },
      movie, args);
  if (winner) {
    // Binds the movie to the player that opened it; all later controls go through this table.
    movie->platform->player = winner->ops;
    return 0;
  }
  ClosePlatformMovie(movie);
  return -1;
}

int ClosePlatformMovie(MovieHandle* movie) {
  // A second close, or one after a failed open, ends here.
  if (!movie->platform) return 0;
  DeleteMovieTemporaryFile(movie);
  if (movie->sound > 0) FreeTypedHandle(movie->sound, 0, 0);
  movie->sound = -1;
  ReleaseMediaFoundation(movie->platform);
  CloseMovieDirectShow(movie);
  movie->frameImage.Pixels = nullptr;
  FreeTagged(movie->platform);
  movie->platform = nullptr;
  return 0;
}

int UpdateMoviePlatform(MovieHandle* movie, int flag) { return Player(movie).update(movie, flag); }
int PlayMoviePlatform(MovieHandle* movie, int, int) { return Player(movie).play(movie); }
int PauseMoviePlatform(MovieHandle* movie) { return Player(movie).pause(movie); }
int SeekMovieFramePlatform(MovieHandle* movie, int frame) { return Player(movie).seekFrame(movie, frame); }
int SeekMovieTimePlatform(MovieHandle* movie, int milliseconds) { return Player(movie).seekTime(movie, milliseconds); }

int SetMovieVolumePlatform(MovieHandle* movie, int volume) {
  // Clamped here for every player. DirectShow then subtracts 10000, so 10000 means full volume and
  // 0 means -10000, its silence.
  volume = volume < 0 ? 0 : volume > 10000 ? 10000 : volume;
  return Player(movie).setVolume(movie, volume);
}

int SetMoviePlaySpeedPlatform(MovieHandle* movie, double rate) { return Player(movie).setSpeed(movie, rate); }
uint32_t GetMovieTimePlatform(MovieHandle* movie) { return Player(movie).time(movie); }
int GetMoviePlayStatePlatform(MovieHandle* movie) { return Player(movie).playState(movie); }
int GetMovieTotalFramesPlatform(MovieHandle* movie) { return Player(movie).totalFrames(movie); }

int GetMovieFrameDurationPlatform(MovieHandle* movie) {
  // From 100 ns units to microseconds, rounded down: 333666 becomes 33366.
  return movie->platform ? (int)(movie->platform->frameTime / 10) : -1;
}

int ShutdownMoviePlatform() { return ShutdownMediaFoundation(); }

}  // namespace ReRaz
