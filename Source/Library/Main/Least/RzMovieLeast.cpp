// The least of movie playback: Movie handles whose frames come from a
// registered frame source, enough for graphs that play movies (open, frame
// callback, controls, the per-draw update). Replaced by the movie module.
#include <cmath>

#include "../RzClock.h"
#include "../RzLog.h"
#include "../RzMemory.h"
#include "../RzMovie.h"
#include "RzLeast.h"

namespace ReRaz {

namespace {

// Plays movies by turning elapsed clock time into a frame number and having a registered source
// draw that frame into an image owned by the handle. Opening creates the handle, the source state
// and the image, and leaves the movie stopped. Starting only stamps the clock; UpdateMovieFrame
// advances the play time, draws and calls the frame callback, so a movie stands still unless it is
// updated. Seeks change just the play time, and the next update draws the result. The source must
// be registered before a movie is opened, since each handle keeps the source it was opened with.
int32_t g_Initialized = 0;
const MovieFrameSource* g_Source = nullptr;

int InitMovieRecord(HandleRecordHeader* record) {
  auto* movie = reinterpret_cast<MovieHandle*>(record);
  movie->yPlaneGraph = -1;
  movie->uvPlaneGraph = -1;
  return 0;
}

// The source is null for a handle whose open did not complete, so Close runs only for a state that
// was really handed over.
int ReleaseMovieRecord(HandleRecordHeader* record) {
  auto* movie = reinterpret_cast<MovieHandle*>(record);
  if (movie->source && movie->source->Close) movie->source->Close(movie->sourceState);
  movie->source = nullptr;
  DisposeBaseImage(&movie->frameImage);
  movie->image = nullptr;
  return 0;
}

// A negative clock reading becomes 0, because the cast to unsigned would turn it into a huge time.
uint64_t NowUs() {
  const int64_t now = GetMicrosecondClock();
  return now < 0 ? 0 : (uint64_t)now;
}


}  // namespace

void SetMovieFrameSource(const MovieFrameSource* source) { g_Source = source; }

int InitializeMovieHandles() {
  if (g_Initialized) return -1;
  if (RegisterHandleType(kMovieHandleType, (int32_t)sizeof(MovieHandle), 100, InitMovieRecord, ReleaseMovieRecord,
                         nullptr, RZ_W("Movie")) < 0) {
    return -1;
  }
  g_Initialized = 1;
  return 0;
}

int TerminateMovieHandles() {
  if (!g_Initialized) return -1;
  UnregisterHandleType(kMovieHandleType);
  g_Initialized = 0;
  return 0;
}

int PauseAllMovies() { return 0; }
int InvalidateMovieSurface(int32_t) { return 0; }
int StoreMoviePath(MovieHandle* movie, const WChar* path) {
  int length = 0;
  // The length test leaves room for the terminator, and a path that is too long returns before the
  // stored one is touched.
  while (path[length]) {
    if (++length >= kMoviePathUnits) return -1;
  }
  for (int i = 0; i <= length; ++i) movie->path[i] = path[i] == '/' ? (WChar)'\\' : path[i];
  return 0;
}
int ResumeAllMovies() { return 0; }

int GetMovieGraphDefaults(int32_t settings[3]) {
  settings[0] = settings[1] = settings[2] = 0;
  return 0;
}

MovieHandle* GetMovieHandleRecord(int32_t movie) {
  if (movie < 0 || ((movie & kHandleTypeMask) >> kHandleTypeShift) != kMovieHandleType) return nullptr;
  HandleRecordHeader* record = GetHandleRecord(movie);
  // A handle still loading asynchronously is waited for first. The record is then looked up
  // afresh, as the handle may have changed during the wait.
  if (record && record->asyncCount != 0 && ValidateHandleWaitLoad(movie) < 0) return nullptr;
  return reinterpret_cast<MovieHandle*>(GetHandleRecord(movie));
}

int32_t OpenMovieHandle(int32_t graph, const int32_t* settings, const WChar* fileName, const void* memImage,
                        uint64_t memSize, int32_t* outWidth, int32_t* outHeight, int, int asyncFlag) {
  if (!g_Initialized) InitializeMovieHandles();
  const int32_t handle = AllocTypedHandle(kMovieHandleType, asyncFlag, -1);
  if (handle < 0) return -1;
  // The plain lookup is used here because GetMovieHandleRecord would wait for the asynchronous
  // count that this very function releases at its end.
  auto* movie = reinterpret_cast<MovieHandle*>(GetHandleRecord(handle));
  movie->graph = graph;
  for (int i = 0; i < 3; ++i) movie->settings[i] = settings ? settings[i] : 0;
  MovieSourceInfo info{};
  void* state = nullptr;
  // A size or frame rate of zero counts as a failed open; later code divides by the frame rate.
  const bool opened = g_Source && g_Source->Open && g_Source->Open(fileName, memImage, memSize, &info, &state) == 0 &&
                      info.width > 0 && info.height > 0 && info.frameRate > 0.0;
  if (!opened || CreateArgb32BaseImage(info.width, info.height, &movie->frameImage) < 0) {
    // The state is closed here because the record does not hold the source yet, so releasing the
    // handle would not close it.
    if (opened && g_Source->Close) g_Source->Close(state);
    AddLogUtf16(memImage ? u"ムービーファイルオープン処理時に失敗しました"
                         : u"ムービーファイルオープン処理時にエラーが発生しました");
    if (asyncFlag) DecHandleASyncCount(handle);
    FreeTypedHandle(handle, 0, 0);
    return -1;
  }
  ClearBaseImageToColor(&movie->frameImage, 0, 0, 0, 255);
  movie->source = g_Source;
  movie->sourceState = state;
  movie->width = info.width;
  movie->height = info.height;
  movie->totalFrames = info.totalFrames;
  movie->frameRate = info.frameRate;
  movie->image = &movie->frameImage;
  // No real frame has number -1, so the first update draws even when frame 0 is due.
  movie->currentFrame = -1;
  movie->speed = 1.0;
  movie->volume = 10000;
  movie->stopped = 1;
  movie->playType = 1;
  if (outWidth) *outWidth = info.width;
  if (outHeight) *outHeight = info.height;
  if (asyncFlag) DecHandleASyncCount(handle);
  return handle;
}

int SetMovieFrameCallback(int32_t movie, MovieFrameCallback callback, void* user) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  record->frameCallback = callback;
  record->callbackUser = user;
  return 0;
}

int StartMoviePlayback(int32_t movie, int playType, int onlyIfMarked) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  // Play type 0 is stored as 1, and -1 keeps the type already set.
  if (playType != -1) record->playType = playType == 0 ? 1 : playType;
  // With onlyIfMarked 1, only a movie whose playing mark survived its pause (keepMark) starts
  // again.
  if (!record->stopped || (onlyIfMarked == 1 && !record->playing)) return 0;
  record->playing = 1;
  record->stopped = 0;
  record->clockMark = NowUs();
  return 0;
}

int PauseMoviePlayback(int32_t movie, int keepMark) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  if (record->stopped) return 0;
  // The time since the last update is counted before the stop. That update also runs the frame
  // callback, so the record is fetched again afterwards.
  UpdateMovieFrame(movie, 0);
  record = GetMovieHandleRecord(movie);
  record->stopped = 1;
  if (!keepMark) record->playing = 0;
  return 0;
}

int SeekMovieTime(int32_t movie, int milliseconds) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  // At 25 frames per second, 100 frames give 4000 ms, so 0 to 3999 are accepted.
  const double total = 1000.0 / record->frameRate * record->totalFrames;
  if (milliseconds < 0 || milliseconds >= (int)total) return -1;
  record->playTimeUs = (uint64_t)milliseconds * 1000u;
  return 0;
}

int SeekMovieFrame(int32_t movie, int frame) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  if (frame < 0 || frame >= record->totalFrames) return -1;
  // Frame 10 at 25 frames per second starts at 40000 * 10 = 400000 microseconds.
  record->playTimeUs = (uint64_t)(1000000.0 / record->frameRate * frame);
  return 0;
}

int SetMoviePlaySpeed(int32_t movie, double speed) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  record->speed = speed;
  return 0;
}

int SetMovieHandleVolume(int volume, int32_t movie) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  record->volume = volume;
  return 0;
}

uint32_t GetMovieTime(int32_t movie) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return 0xFFFFFFFFu;
  return (uint32_t)(record->playTimeUs / 1000u);
}

int GetMoviePlayState(int32_t movie) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  return record ? record->playing : -1;
}

int GetMovieTotalFrames(int32_t movie) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  return record ? record->totalFrames : -1;
}

int GetMovieFrameDuration(int32_t movie) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  return record ? (int)(1000000.0 / record->frameRate) : -1;
}

int UpdateMovieFrame(int32_t movie, int) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  if (!record->stopped) {
    const uint64_t now = NowUs();
    const uint64_t elapsed = now - record->clockMark;
    record->clockMark = now;
    // Only the time since the last mark is scaled: at speed 2.0, 10000 microseconds add 20000. A
    // new speed therefore leaves the time already played as it is.
    record->playTimeUs += (uint64_t)((double)elapsed * record->speed);
  }
  int due = record->source && record->source->FrameDue ? record->source->FrameDue(record->sourceState, record->playTimeUs)
                                                      : 0;
  // Bit 2 of the play type loops: of 100 frames, due frame 103 becomes 3 with it and 99 without.
  if (due >= record->totalFrames) due = record->playType & 2 ? due % record->totalFrames : record->totalFrames - 1;
  if (due < 0) due = 0;
  // This also runs while stopped, so a seek in a paused movie shows at the next update.
  if (due != record->currentFrame) {
    if (record->source->DrawFrame) record->source->DrawFrame(record->sourceState, due, &record->frameImage);
    record->currentFrame = due;
    record->firstFrameShown = 0;
  } else if (!record->stopped && due == record->totalFrames - 1 && !(record->playType & 2)) {
    // The end is noticed one update after the last frame was drawn, so that frame is shown before
    // the movie stops.
    record->playing = 0;
    record->stopped = 1;
  }
  if (record->frameCallback) record->frameCallback(record, record->callbackUser);
  return 0;
}

}  // namespace ReRaz
