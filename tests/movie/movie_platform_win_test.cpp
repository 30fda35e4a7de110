// The platform movie players under Wine's real Media Foundation and
// DirectShow (GStreamer), on the generated AVI clips whose frame k shows k in
// blocks along its top. This file runs twice: as is, the I420 clip plays
// through Media Foundation; with Media Foundation kept from loading
// (WINEDLLOVERRIDES=mfreadwrite=) every clip plays through DirectShow and the
// engine's renderer filter. Movies are driven as the movie handles drive them.
// DirectShow plays sound tracks itself: they are listened to through the
// capture device, as the sound tests do.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChainAttempts.h"
#include "Image/RzBaseImage.h"
#include "Movie/RzMovie.h"
#include "Movie/RzMoviePlatform.h"
#include "RzTestSupport.h"
#include "Core/Windows/RzWinApi.h"
#include "SoundCapture.h"
#include "Movie/Windows/RzMoviePlayerWin.h"
#include "Movie/Windows/RzMovieRendererWin.h"
#include "Movie/Windows/RzMovieTimedCallWin.h"

using namespace ReRaz;

namespace {

constexpr int kClipFrames = 24;
constexpr int kClipFrameUs = 33333;

std::string FixturePath(const std::string& name) {
  const char* dir = std::getenv("RZ_MOVIE_FIXTURE");
  std::string path = dir ? dir : ".";
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  return path + "/" + name;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool DirectShowRun() {
  const char* overrides = std::getenv("WINEDLLOVERRIDES");
  return overrides && std::string(overrides).find("mfreadwrite=") != std::string::npos;
}

std::string OpenAttempts() { return rztest::AttemptsText(GetMovieOpenAttempts()); }

// What the frame callback saw last: the code in the top blocks, whether the
// picture is upright (grey band above the red and blue halves) and its colours.
struct Seen {
  int frames = 0;
  int code = -1;
  bool upright = false;
  int red[3] = {}, blue[3] = {};  // B, G, R of the lower left and right halves
  int alpha[2] = {-1, -1};        // alpha bytes of the lower halves (32-bit frames)
  uint32_t alphaMask = 0;         // of the frame image's colour layout
};

// Blue, green, red at c = 0, 1, 2 (32-bit and 24-bit frames).
int Channel(const BaseImage* image, int x, int y, int c) {
  return image->Pixels[(size_t)image->Pitch * y + (size_t)image->Color.PixelBytes * x + c];
}

void ReadFrame(MovieHandle* movie, void* user) {
  auto* seen = static_cast<Seen*>(user);
  const BaseImage* image = movie->image;
  if (!image || !image->Pixels) return;
  ++seen->frames;
  ASSERT_GE(image->Color.PixelBytes, 3);
  int code = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (Channel(image, 8 * bit + 4, 8, 1) > 128) code |= 1 << bit;
  seen->code = code;
  const int grey = Channel(image, 32, 24, 1);
  seen->upright = grey > 96 && grey < 160 && Channel(image, 8, 40, 1) < 64;
  for (int c = 0; c < 3; ++c) {
    seen->red[c] = Channel(image, 16, 40, c);
    seen->blue[c] = Channel(image, 48, 40, c);
  }
  if (image->Color.PixelBytes == 4) {
    seen->alpha[0] = Channel(image, 16, 40, 3);
    seen->alpha[1] = Channel(image, 48, 40, 3);
  }
  seen->alphaMask = image->Color.AlphaMask;
}

// A movie record as the movie handles make it, opened by the platform players.
struct Movie {
  MovieHandle record{};
  Seen seen;
  int opened = -1;
  int32_t width = 0, height = 0;
  explicit Movie(const std::string& path, int alpha32 = 0) {
    record.yPlaneGraph = record.uvPlaneGraph = -1;
    record.settings[kMovieAlpha32] = alpha32;
    record.sound = -1;
    record.stopped = 1;
    record.playType = 1;
    record.volume = 10000;
    record.frameCallback = ReadFrame;
    record.callbackUser = &seen;
    const std::u16string wide = Wide(path);
    opened = OpenMoviePlatform(&record, record.settings, reinterpret_cast<const WChar*>(wide.c_str()), &width,
                               &height, 0, 0);
  }
  ~Movie() { ClosePlatformMovie(&record); }
  void Play(int type) {
    record.playType = type;
    record.playing = 1;
    record.stopped = 0;
    PlayMoviePlatform(&record, type, 0);
  }
  void Pause() {
    PauseMoviePlatform(&record);
    record.stopped = 1;
  }
  void Update() { UpdateMoviePlatform(&record, 0); }
  // Updates until the movie has stopped, or the time is up.
  void WaitForStop(int ms) {
    for (int t = 0; t < ms && record.playing; t += 5) {
      Update();
      ::Sleep(5);
    }
  }
  // Updates until the callback saw a frame with the code or a later one, or
  // the time is up. (Each look sees the newest frame: waiting for the exact
  // code, a busy machine let the movie pass it between two looks.)
  bool WaitForCode(int code, int ms) {
    for (int t = 0; t < ms; t += 5) {
      Update();
      if (seen.code >= code) return true;
      ::Sleep(5);
    }
    return false;
  }
};

class MoviePlatformWin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadWinAPIFunctions();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  void TearDown() override { EXPECT_EQ(Movie_GetLiveObjectCount(), 0); }
};

TEST_F(MoviePlatformWin, ClipReportsItsSizeFramesAndFrameTime) {
  Movie movie(FixturePath(DirectShowRun() ? "yv12.avi" : "i420.avi"));
  ASSERT_EQ(movie.opened, 0);
  EXPECT_EQ(movie.width, 64);
  EXPECT_EQ(movie.height, 48);
  EXPECT_EQ(GetMovieTotalFramesPlatform(&movie.record), kClipFrames);
  EXPECT_EQ(GetMovieFrameDurationPlatform(&movie.record), kClipFrameUs);
  EXPECT_EQ(movie.record.endPosition, (int64_t)kClipFrames * 10000000 / 30);
  EXPECT_EQ(movie.record.pixelsBorrowed, 1);
  EXPECT_EQ(movie.record.platform->reader != nullptr, !DirectShowRun());
  EXPECT_EQ(movie.record.platform->graphBuilder != nullptr, DirectShowRun());
  std::printf("open: %s\n", OpenAttempts().c_str());
  EXPECT_EQ(OpenAttempts(), DirectShowRun() ? "Media Foundation: failed, DirectShow: opened" : "Media Foundation: opened");
}

TEST_F(MoviePlatformWin, MediaFoundationSeeksByFrameCode) {
  if (DirectShowRun()) GTEST_SKIP() << "Media Foundation kept away";
  Movie movie(FixturePath("i420.avi"));
  ASSERT_EQ(movie.opened, 0);
  movie.Update();
  EXPECT_EQ(movie.seen.code, 0);
  EXPECT_TRUE(movie.seen.upright);
  // First, middle, last, backwards and the same frame again; a paused movie
  // still gets its frame converted on the next draw.
  for (int frame : {0, 11, 23, 5, 5}) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(SeekMovieFramePlatform(&movie.record, frame), 0);
    movie.Update();
    EXPECT_EQ(movie.seen.code, frame);
  }
  EXPECT_EQ(SeekMovieFramePlatform(&movie.record, kClipFrames), -1);
  EXPECT_EQ(SeekMovieFramePlatform(&movie.record, -1), -1);
  movie.Update();
  EXPECT_EQ(movie.seen.code, 5);  // left where it was
  ASSERT_EQ(SeekMovieTimePlatform(&movie.record, 400), 0);  // 400 ms = frame 12
  movie.Update();
  EXPECT_EQ(movie.seen.code, 12);
  EXPECT_EQ(GetMovieTimePlatform(&movie.record), 400u);
  EXPECT_EQ(SeekMovieTimePlatform(&movie.record, 800), -1);
  // Colours: full-range YUV read back through the limited-range tables.
  EXPECT_GT(movie.seen.red[2], 200);
  EXPECT_LT(movie.seen.red[0], 60);
  EXPECT_GT(movie.seen.blue[0], 200);
  EXPECT_LT(movie.seen.blue[2], 60);
}

TEST_F(MoviePlatformWin, PlaysForwardAndStopsAtTheLastFrame) {
  for (const char* clip : {"i420.avi", "yv12.avi", "rgb24.avi"}) {
    if (!DirectShowRun() && std::string(clip) != "i420.avi") continue;
    SCOPED_TRACE(clip);
    Movie movie(FixturePath(clip));
    ASSERT_EQ(movie.opened, 0);
    movie.Play(1);
    ASSERT_TRUE(movie.WaitForCode(kClipFrames - 1, 5000)) << "last code seen " << movie.seen.code;
    // Upright (the RGB24 clip is stored bottom-up) and in its colours.
    EXPECT_TRUE(movie.seen.upright);
    EXPECT_GT(movie.seen.red[2], 200);
    EXPECT_LT(movie.seen.red[0], 60);
    EXPECT_GT(movie.seen.blue[0], 200);
    EXPECT_LT(movie.seen.blue[2], 60);
    EXPECT_GT(movie.seen.frames, 2);
    for (int i = 0; i < 400 && movie.record.playing; ++i) {
      movie.Update();
      ::Sleep(5);
    }
    EXPECT_EQ(GetMoviePlayStatePlatform(&movie.record), 0);
    EXPECT_EQ(movie.record.stopped, 1);
  }
}

// The time a player reports: after a seek, the start of the frame sought,
// in milliseconds rounded down; while playing, growing, never a frame behind
// the frame last shown and never past the clip.
TEST_F(MoviePlatformWin, ReportsTheTimeOfTheFrameItShows) {
  Movie movie(FixturePath(DirectShowRun() ? "yv12.avi" : "i420.avi"));
  ASSERT_EQ(movie.opened, 0);
  for (int frame : {7, 23, 1, 0}) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(SeekMovieFramePlatform(&movie.record, frame), 0);
    movie.Update();
    EXPECT_EQ(GetMovieTimePlatform(&movie.record), (uint32_t)(frame * 1000 / 30));
  }
  movie.Play(1);
  uint32_t last = 0;
  int lastCode = -1, codes = 0;
  for (int t = 0; t < 5000 && movie.seen.code != kClipFrames - 1; t += 2) {
    movie.Update();
    const uint32_t now = GetMovieTimePlatform(&movie.record);
    EXPECT_GE(now, last);
    EXPECT_LE(now, (uint32_t)(kClipFrames * 1000 / 30));
    if (movie.seen.code != lastCode && movie.seen.code >= 0) {
      lastCode = movie.seen.code;
      ++codes;
      EXPECT_GE(now + 1000 / 30, (uint32_t)(lastCode * 1000 / 30)) << "at frame " << lastCode;
    }
    last = now;
    ::Sleep(2);
  }
  EXPECT_EQ(movie.seen.code, kClipFrames - 1);
  EXPECT_GT(codes, 2);
  movie.Pause();
}

TEST_F(MoviePlatformWin, LoopingMovieRewindsAtTheEnd) {
  Movie movie(FixturePath(DirectShowRun() ? "rgb24.avi" : "i420.avi"));
  ASSERT_EQ(movie.opened, 0);
  movie.Play(3);
  ASSERT_TRUE(movie.WaitForCode(kClipFrames - 1, 5000));
  // After the last frame the first ones come again, still playing.
  bool rewound = false;
  for (int i = 0; i < 600 && !rewound; ++i) {
    movie.Update();
    rewound = movie.seen.code >= 0 && movie.seen.code < 10;
    ::Sleep(5);
  }
  EXPECT_TRUE(rewound) << "last code seen " << movie.seen.code;
  EXPECT_EQ(GetMoviePlayStatePlatform(&movie.record), 1);
  movie.Pause();
}

TEST_F(MoviePlatformWin, ArchivedClipPlaysFromATemporaryCopyDeletedAtRelease) {
  const std::string original = FixturePath(DirectShowRun() ? "rgb24.avi" : "i420.avi");
  const std::string archived = FixturePath(DirectShowRun() ? "pack/rgb24.avi" : "pack/i420.avi");
  std::wstring copy;
  {
    Movie movie(archived);
    ASSERT_EQ(movie.opened, 0);
    ASSERT_EQ(movie.record.temporaryFile, 1);
    copy.assign(reinterpret_cast<const wchar_t*>(movie.record.path));
    std::string narrow(copy.begin(), copy.end());
    EXPECT_EQ(rztest::ReadWholeFile(narrow), rztest::ReadWholeFile(original));
    // DirectShow picks its source by the extension, so the copy keeps it.
    if (DirectShowRun()) {
      EXPECT_EQ(copy.substr(copy.size() - 4), L".avi");
    }
    movie.Play(1);
    EXPECT_TRUE(movie.WaitForCode(3, 3000));
  }
  EXPECT_EQ(::GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Noise that names no container and a missing file: every player refuses, and
// nothing is left behind. (A file whose first bytes name a container is no
// input for a test: on two busy CPUs Wine's media parser now and then never
// answered on noise after a whole AVI header, in about one DirectShow open in
// fourteen, and on a clip cut inside its header, about one in ninety.)
TEST_F(MoviePlatformWin, BadFilesFailWithNothingLeftBehind) {
  for (const char* name : {"noise.avi", "no_such_movie.avi"}) {
    SCOPED_TRACE(name);
    Movie movie(FixturePath(name));
    EXPECT_EQ(movie.opened, -1);
    EXPECT_EQ(movie.record.platform, nullptr);
    EXPECT_EQ(movie.record.temporaryFile, 0);
    EXPECT_EQ(OpenAttempts(), "Media Foundation: failed, DirectShow: failed");
  }
}

// A player whose open does not answer (the call held as Wine's media parser
// holds it on a PNG cut in half) is given up after the call limit, shortened
// here, with a log line, and is not asked again while its call is out (the
// other player fails at once here: no real call meets the short limit). When
// the call returns at last, what it held is released on its own thread:
// nothing is left, the player answers again, the program ends as usual.
TEST_F(MoviePlatformWin, APlayerWhoseOpenDoesNotAnswerIsGivenUp) {
  const bool directShow = DirectShowRun();
  const MovieFaultPoint held = directShow ? kMovieFaultDirectShowRender : kMovieFaultMediaFoundationReader;
  const char* given = directShow ? "DirectShow's graph connection did not answer in 500 ms: given up"
                                 : "Media Foundation's source reader did not answer in 500 ms: given up";
  const std::string clip = FixturePath(directShow ? "yv12.avi" : "i420.avi");
  const MovieCallSite site =
      directShow ? MovieCallSite::DirectShowConnection : MovieCallSite::MediaFoundationReader;
  ASSERT_EQ(1, MovieCallSiteAnswers(site)) << "a call of an earlier test is still out";
  SetMovieCallLimit(500);
  Movie_InjectFault(held, kMovieFaultHold, 1);
  if (!directShow) Movie_InjectFault(kMovieFaultDirectShowGraph, E_FAIL, 2);
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open ? "while the call is out" : "the call held");
    const uint64_t calls = Movie_GetCallCount(held);
    ::testing::internal::CaptureStderr();
    Movie movie(clip);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(open == 0, log.find(given) != std::string::npos) << log;
    EXPECT_EQ(open == 0 ? 1u : 0u, Movie_GetCallCount(held) - calls);
    EXPECT_EQ(movie.opened, -1);
    EXPECT_EQ(OpenAttempts(), "Media Foundation: failed, DirectShow: failed");
  }
  Movie_ClearFaults();
  EXPECT_EQ(0, MovieCallSiteAnswers(site));
  Movie_ReleaseHeldCalls();
  while (!MovieCallSiteAnswers(site)) ::Sleep(1);
  SetMovieCallLimit(0);
  Movie movie(clip);
  EXPECT_EQ(movie.opened, 0);
  EXPECT_EQ(OpenAttempts(), directShow ? "Media Foundation: failed, DirectShow: opened" : "Media Foundation: opened");
}

TEST_F(MoviePlatformWin, ShortTemporaryWriteFailsThatOpenAndDeletesTheCopy) {
  Movie_InjectFault(kMovieFaultTemporaryWrite, E_FAIL, 1);
  Movie movie(FixturePath(DirectShowRun() ? "pack/rgb24.avi" : "pack/i420.avi"));
  Movie_ClearFaults();
  if (DirectShowRun()) {
    EXPECT_EQ(movie.opened, -1);
    EXPECT_EQ(movie.record.temporaryFile, 0);
    return;
  }
  // Media Foundation's cut copy is gone; DirectShow made a whole one of its own.
  ASSERT_EQ(movie.opened, 0);
  EXPECT_EQ(movie.record.platform->reader, nullptr);
  EXPECT_EQ(movie.record.temporaryFile, 1);
  EXPECT_EQ(OpenAttempts(), "Media Foundation: failed, DirectShow: opened");
}

TEST_F(MoviePlatformWin, PathTooLongForTheRecordFails) {
  Movie movie(FixturePath(std::string(1600, 'a') + ".avi"));
  EXPECT_EQ(movie.opened, -1);
}

TEST_F(MoviePlatformWin, DirectShowShowsTheAlphaOfAnRgb32ClipWhenAsked) {
  if (!DirectShowRun()) GTEST_SKIP() << "the RGB32 clip is a DirectShow case";
  for (int alpha32 : {0, 1}) {
    SCOPED_TRACE(alpha32);
    Movie movie(FixturePath("rgb32.avi"), alpha32);
    ASSERT_EQ(movie.opened, 0);
    movie.Play(1);
    ASSERT_TRUE(movie.WaitForCode(3, 3000)) << "last code seen " << movie.seen.code;
    EXPECT_TRUE(movie.seen.upright);
    EXPECT_GT(movie.seen.red[2], 200);
    EXPECT_GT(movie.seen.blue[0], 200);
    // The bytes are the clip's either way; only the layout says whether they count.
    EXPECT_EQ(movie.seen.alpha[0], 64);
    EXPECT_EQ(movie.seen.alpha[1], 192);
    EXPECT_EQ(movie.seen.alphaMask, alpha32 ? 0xFF000000u : 0u);
    movie.Pause();
  }
}

// The captured frames of the left channel with level above silence.
std::vector<float> CapturedSound() {
  std::vector<float> left;
  const std::vector<float> frames = rzsound::CapturedSince(0);
  for (size_t i = 0; i < frames.size(); i += 2) left.push_back(frames[i]);
  return left;
}

double Rms(const std::vector<float>& samples) {
  double sum = 0.0;
  for (float s : samples) sum += (double)s * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / (double)samples.size());
}

TEST_F(MoviePlatformWin, DirectShowVolumeSetsTheTracksLevelInHundredthsOfADecibel) {
  if (!DirectShowRun()) GTEST_SKIP() << "Media Foundation movies play their sound through the engine";
  double level[2] = {};
  const int volumes[2] = {10000, 8000};  // 0 dB and -20 dB
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(volumes[i]);
    rzsound::DeleteCaptures();
    {
      Movie movie(FixturePath("rgb32.avi"));
      ASSERT_EQ(movie.opened, 0);
      ASSERT_EQ(SetMovieVolumePlatform(&movie.record, volumes[i]), 0);
      movie.Play(1);
      movie.WaitForStop(5000);
      EXPECT_EQ(movie.record.stopped, 1);
    }
    const std::vector<float> sound = CapturedSound();
    // Of the 0.8 s track: the graph pauses at the picture's end, and the
    // sound renderer's last buffers may not have played by then (on a busy
    // machine much of the track); 50 ms give the sine's level.
    EXPECT_GT(sound.size(), 4800u);
    level[i] = Rms(sound);
  }
  ASSERT_GT(level[0], 0.1);  // a 440 Hz sine of amplitude 12000 / 32768
  EXPECT_NEAR(20.0 * std::log10(level[1] / level[0]), -20.0, 0.5);
}

}  // namespace

namespace {

// A sample with no times: all the renderer's paused path reads of it.
struct UntimedSample : IMediaSample {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE**) override { return E_NOTIMPL; }
  LONG STDMETHODCALLTYPE GetSize() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return E_NOTIMPL; }
  LONG STDMETHODCALLTYPE GetActualDataLength() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override {
    *type = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
};

// Runs the graph from inside the paused picture's drawing: the worst moment
// for the stream thread's wait for Run.
struct RunWhileDrawing : D_CBaseRenderer {
  explicit RunWhileDrawing(HRESULT* result) : D_CBaseRenderer(GUID_NULL, result) {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT SetMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override {
    ++drawn;
    return Run(0);
  }
  int drawn = 0;
};

// A sample due ten seconds into the stream.
struct LateSample : UntimedSample {
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    *start = 100000000;
    *stop = *start + 1;
    return S_OK;
  }
};

// A clock standing at zero: a timed sample waits for its moment.
struct StoppedClock : IReferenceClock {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override {
    *time = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
};

// Counts its pins slowly once asked to: the filter's stop counts them before
// it marks the filter stopped, so a stream thread woken too early by the stop
// has time to go back to its wait.
struct SlowToStop : D_CBaseRenderer {
  explicit SlowToStop(HRESULT* result) : D_CBaseRenderer(GUID_NULL, result) {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT SetMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
  int GetPinCount() override {
    if (slow) Sleep(200);
    return D_CBaseRenderer::GetPinCount();
  }
  bool slow = false;
};

// A clock the test moves; it counts its reads.
struct MovedClock : StoppedClock {
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override {
    *time = now.load();
    reads.fetch_add(1);
    return S_OK;
  }
  std::atomic<REFERENCE_TIME> now{0};
  std::atomic<int> reads{0};
};

// Tells each sample it draws.
struct DrawTeller : D_CBaseRenderer {
  explicit DrawTeller(HRESULT* result) : D_CBaseRenderer(GUID_NULL, result) {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT SetMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override {
    SetEvent(drawn);
    return S_OK;
  }
  HANDLE drawn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

// A sample holding bytes (no times).
struct DataSample : UntimedSample {
  explicit DataSample(size_t size) : bytes(size, 0x80) {}
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** data) override {
    *data = bytes.data();
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetActualDataLength() override { return (LONG)bytes.size(); }
  std::vector<BYTE> bytes;
};

}  // namespace

// The renderer filter the engine puts in its graph answers IAMovieSetup
// (found through the graph by its name): Register and Unregister have
// nothing to register and leave the system's classes as they were; the
// interface counts on the filter's own count, and a Release through it frees
// the frame buffers a sample made while the filter lives on in the graph
// (the next sample makes them again, the movie plays on).
TEST_F(MoviePlatformWin, DirectShowRendererAnswersMovieSetup) {
  if (!DirectShowRun()) GTEST_SKIP() << "the renderer filter is DirectShow's";
  Movie movie(FixturePath("i420.avi"));
  ASSERT_EQ(movie.opened, 0);
  MoviePlatformState& s = *movie.record.platform;
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(S_OK, s.graphBuilder->FindFilterByName(L"MovieRenderer", &filter));
  IAMovieSetup* setup = nullptr;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)));
  ASSERT_NE(nullptr, setup);
  const ULONG count = filter->AddRef();
  EXPECT_EQ(count + 1, setup->AddRef());
  EXPECT_EQ(count, setup->Release());
  filter->Release();
  filter->Release();

  const auto classRegistered = [] {
    HKEY key = nullptr;
    const LONG opened =
        RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{71771540-2017-11CF-AE26-0020AFD79767}", 0, KEY_READ, &key);
    if (opened == ERROR_SUCCESS) RegCloseKey(key);
    return opened == ERROR_SUCCESS;
  };
  const bool registered = classRegistered();
  EXPECT_EQ(S_FALSE, setup->Register());
  EXPECT_EQ(registered, classRegistered());
  EXPECT_EQ(S_FALSE, setup->Unregister());
  EXPECT_EQ(registered, classRegistered());

  MovieRenderStore& store = s.renderer->Store();
  const auto buffersMade = [&] {
    std::lock_guard<std::mutex> hold(store.lock);
    return store.pixels != nullptr;
  };
  uint64_t frameBytes = 0;
  {
    std::lock_guard<std::mutex> hold(store.lock);
    frameBytes = store.format.frameBytes;
  }
  ASSERT_GT(frameBytes, 0u);
  DataSample sample((size_t)frameBytes);
  ASSERT_EQ(S_OK, s.renderer->DoRenderSample(&sample));
  EXPECT_TRUE(buffersMade());
  setup->Release();
  EXPECT_FALSE(buffersMade());
  ASSERT_EQ(S_OK, s.renderer->DoRenderSample(&sample));
  EXPECT_TRUE(buffersMade());
  movie.Play(1);
  EXPECT_TRUE(movie.WaitForCode(3, 3000)) << "last code seen " << movie.seen.code;
  movie.Pause();
}

// Stopping a paused graph ends a stream thread waiting for its sample's
// moment (the graph's own Stop waits for that thread).
TEST(MovieRendererWin, StopEndsAPausedStreamsWaitForItsMoment) {
  HRESULT made = E_FAIL;
  auto* renderer = new SlowToStop(&made);
  ASSERT_EQ(S_OK, made);
  renderer->AddRef();
  StoppedClock clock;
  ASSERT_EQ(S_OK, renderer->SetSyncSource(&clock));
  ASSERT_EQ(S_OK, renderer->Run(0));
  LateSample sample;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread stream([&] {
    renderer->Receive(&sample);
    SetEvent(done);
  });
  Sleep(100);  // waiting for the sample's moment
  ASSERT_EQ(S_OK, renderer->Pause());
  Sleep(100);  // waiting for Run
  renderer->slow = true;
  ASSERT_EQ(S_OK, renderer->Stop());
  renderer->slow = false;
  const bool returned = WaitForSingleObject(done, 3000) == WAIT_OBJECT_0;
  if (!returned) renderer->BeginFlush();  // frees a missed wait so the test ends
  stream.join();
  CloseHandle(done);
  EXPECT_TRUE(returned) << "the stream thread missed the Stop";
  renderer->SetSyncSource(nullptr);
  renderer->Release();
}

TEST(MovieRendererWin, RunDuringThePausedPictureEndsTheStreamsWait) {
  HRESULT made = E_FAIL;
  auto* renderer = new RunWhileDrawing(&made);
  ASSERT_EQ(S_OK, made);
  renderer->AddRef();
  ASSERT_EQ(S_OK, renderer->Pause());
  UntimedSample sample;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread stream([&] {
    renderer->Receive(&sample);
    SetEvent(done);
  });
  const bool returned = WaitForSingleObject(done, 3000) == WAIT_OBJECT_0;
  if (!returned) renderer->Stop();  // frees a missed wait so the test ends
  stream.join();
  CloseHandle(done);
  EXPECT_TRUE(returned) << "the stream thread missed the Run";
  EXPECT_EQ(1, renderer->drawn);
  renderer->Stop();
  renderer->Release();
}

// A sample whose moment has passed when a running graph pauses (a movie paused
// at its end while its last frame was on its way) is drawn, not held for a Run
// that never comes.
TEST(MovieRendererWin, APauseDrawsTheSampleWhoseMomentHasPassed) {
  HRESULT made = E_FAIL;
  auto* renderer = new DrawTeller(&made);
  ASSERT_EQ(S_OK, made);
  renderer->AddRef();
  MovedClock clock;
  ASSERT_EQ(S_OK, renderer->SetSyncSource(&clock));
  ASSERT_EQ(S_OK, renderer->Run(0));
  LateSample sample;
  std::thread stream([&] { renderer->Receive(&sample); });
  // The stream thread has read the clock: it waits for the sample's moment.
  for (int i = 0; i < 3000 && clock.reads.load() == 0; ++i) Sleep(1);
  EXPECT_GT(clock.reads.load(), 0);
  clock.now = 110000000;  // a second past the sample's start
  ASSERT_EQ(S_OK, renderer->Pause());
  const bool drawn = WaitForSingleObject(renderer->drawn, 3000) == WAIT_OBJECT_0;
  renderer->Stop();
  stream.join();
  EXPECT_TRUE(drawn) << "the pause held a sample whose moment had passed";
  CloseHandle(renderer->drawn);
  renderer->SetSyncSource(nullptr);
  renderer->Release();
}
