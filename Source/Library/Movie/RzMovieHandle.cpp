// Movie handles (RzMovie.h): handle type 6, the open that tries the Theora
// decoder first and the platform players after, the controls, suspension and
// resumption of all movies, and the per-draw update with the Theora timing
// rule (movie time from the microsecond clock, scaled by the speed, the
// sound track restarted at each wrap). The graph side and the window code
// call it, on the main thread.
#include <cstring>
#include <initializer_list>

#include "Core/RzASyncLoad.h"
#include "Core/RzClock.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Movie/RzMovie.h"
#include "Movie/RzMoviePlatform.h"
#include "Sound/RzSound.h"
#include "Movie/RzTheora.h"

namespace ReRaz {

namespace {

// Frames each Theora movie decodes ahead.
constexpr int kTheoraStock = 20;
// Movie handles alive at once.
constexpr int kMaxMovies = 100;

// OpenMovieHandle registers the type on first use when this is 0. PauseAllMovies and
// ResumeAllMovies return -1 until then.
int32_t g_Initialized = 0;
// The three load settings every open copies (all 0 unless a caller sets them).
int32_t g_LoadSettings[3] = {0, 0, 0};

// Null selects the engine's clock. A replacement must count in microseconds too, as the frame
// arithmetic in UpdateMovieFrame relies on it.
MovieClock g_Clock = nullptr;

// A negative reading becomes 0, since the cast to unsigned would otherwise turn it into an
// enormous time.
uint64_t NowUs() {
  if (g_Clock) return g_Clock();
  const int64_t now = GetMicrosecondClock();
  return now < 0 ? 0 : (uint64_t)now;
}

// -1 means no graph, both for UpdateMoviePlaneGraphs and for the release below. A field left at 0
// would be taken for a handle.
int InitMovieRecord(HandleRecordHeader* record) {
  auto* movie = reinterpret_cast<MovieHandle*>(record);
  movie->yPlaneGraph = -1;
  movie->uvPlaneGraph = -1;
  return 0;
}

// The stream must be closed by the function set it was opened with, which streamIsMemory
// remembers. Clearing the pointer makes a second call harmless.
void CloseMovieStream(MovieHandle* movie) {
  if (!movie->stream) return;
  const StreamFuncSet* funcs = movie->streamIsMemory ? GetMemStreamFuncSet() : GetFileStreamFuncSet();
  funcs->close(movie->stream);
  movie->stream = nullptr;
}

// Also runs for a movie whose opening failed, so each part is tested before it is released.
int ReleaseMovieHandleRecord(HandleRecordHeader* record) {
  auto* movie = reinterpret_cast<MovieHandle*>(record);
  for (int32_t* graph : {&movie->yPlaneGraph, &movie->uvPlaneGraph}) {
    if (*graph != -1) {
      const int32_t handle = *graph;
      *graph = -1;
      // The field is cleared and the notice withdrawn before the deletion, so deleting the graph
      // does not reach back into a record that is going away.
      SetHandleDeleteNotice(handle, nullptr);
      DeleteEngineHandle(handle);
    }
  }
  ClosePlatformMovie(movie);
  if (movie->theora) {
    // The decoder reads from the stream, so it is closed before the stream.
    CloseTheoraMovie(movie->decoder);
    movie->decoder = nullptr;
    CloseMovieStream(movie);
    if (movie->sound != -1) DeleteEngineHandle(movie->sound);
    movie->sound = -1;
    movie->theora = 0;
  }
  // frameImage is disposed only when it owns its pixels. The image pointer refers to frameImage or
  // to the decoder's image, so it is cleared without freeing anything.
  if (!movie->pixelsBorrowed) DisposeBaseImage(&movie->frameImage);
  movie->image = nullptr;
  return 0;
}

// Start time of a frame: at 25 frames a second, frame 50 gives 40000 x 50 = 2000000. frameRate
// must not be 0.
int64_t FrameTimeUs(const MovieHandle* movie, int frame) { return (int64_t)(1000000.0 / movie->frameRate * frame); }

// A sound longer than the video keeps the movie's own play type and runs on by itself. Otherwise
// it is started with type 1, and UpdateMovieFrame starts it again each time the picture wraps.
void StartTheoraSound(MovieHandle* movie, int fromTop) {
  if (movie->sound == -1) return;
  const int type = movie->soundOutlastsVideo && movie->playType != 0 ? movie->playType : 1;
  StartSoundHandle(movie->sound, type, fromTop);
}

// Start steps shared by a start and a resumption.
void RunMovie(MovieHandle* movie, int onlyIfMarked) {
  movie->playing = 1;
  movie->stopped = 0;
  if (!movie->theora) {
    PlayMoviePlatform(movie, movie->playType, onlyIfMarked);
    return;
  }
  // A fresh mark keeps the time spent stopped out of the next update. The play time is rebuilt
  // from the decoder's frame, so both agree again when the movie goes on.
  movie->clockMark = NowUs();
  movie->playTimeUs = (uint64_t)FrameTimeUs(movie, GetTheoraCurrentFrame(movie->decoder));
  StartTheoraSound(movie, 0);
}

// Stops a playing movie; false when the platform player could not.
bool HaltMovie(MovieHandle* movie) {
  if (!movie->theora) return PauseMoviePlatform(movie) == 0;
  if (movie->sound != -1) HaltSoundHandle(movie->sound, 0);
  // This must run while stopped is still 0, because UpdateMovieFrame counts time only then. It
  // brings the picture up to the moment of the halt, may run the frame callback, and may find that
  // the movie has ended and clear playing.
  UpdateMovieFrame(movie->header.handle, 0);
  movie->stopped = 1;
  return true;
}

// Loads the movie's Vorbis track from the source the decoder reads.
void LoadTheoraSound(MovieHandle* movie, const WChar* fileName, const void* memImage, uint64_t memSize,
                     int asyncFlag) {
  // movie->totalTimeMs must be set before this call, since the sound's length is compared with it
  // at the end.
  SoundLoadParams params;
  FillSoundLoadParams(&params);
  params.keepOnDeleteAll = 1;
  params.dataKind = memImage ? 2 : 3;
  params.skipMask = (uint32_t)-3;  // the Ogg Vorbis converter only
  params.vorbisInstance = 1;
  // The load itself runs at once; the movie's asynchronous flag says whether
  // this is the loading thread.
  movie->sound = memImage ? LoadSoundFromMemImageWithParams(&params, 1, -1, memImage, memSize, 1, -1, 0, asyncFlag)
                          : LoadSoundFileWithParams(&params, fileName, 1, -1, 0, asyncFlag);
  // A movie without a usable sound track still opens. The sound stays -1, and the code that uses
  // it tests for that.
  if (movie->sound == -1) return;
  movie->soundLengthMs = (int32_t)GetSoundTotalTimeMs(movie->sound);
  // Kept as the base for SetMoviePlaySpeed, which scales from this value.
  movie->soundFrequency = GetSoundFrequency(movie->sound);
  movie->soundOutlastsVideo = movie->soundLengthMs > movie->totalTimeMs ? 1 : 0;
}

// On failure nothing stays open, so OpenMovieHandle can go on to the platform player with the same
// record.
bool OpenTheora(MovieHandle* movie, const WChar* fileName, const void* memImage, uint64_t memSize, int sizeOnly,
                int asyncFlag) {
  const StreamFuncSet* funcs;
  if (memImage) {
    movie->stream = CreateMemStream(memImage, memSize);
    movie->streamIsMemory = 1;
    funcs = GetMemStreamFuncSet();
  } else {
    movie->stream = (void*)OpenFileStream(fileName, 0, 1, 0);
    movie->streamIsMemory = 0;
    funcs = GetFileStreamFuncSet();
  }
  if (!movie->stream) return false;
  const int noPlanes = movie->settings[kMovieNoPlanes] || !MoviePlaneRoadAvailable() ? 1 : 0;
  const TheoraOpenArgs args{funcs, movie->stream, kTheoraStock, noPlanes, asyncFlag};
  movie->decoder = OpenTheoraMovie(&args);
  if (!movie->decoder) {
    // ReleaseMovieHandleRecord closes the stream only when theora is set, and it is not set yet,
    // so the stream has to be closed here.
    CloseMovieStream(movie);
    return false;
  }
  TheoraMovieInfo info;
  GetTheoraMovieInfo(movie->decoder, &info);
  movie->theora = 1;
  movie->frameRate = info.frameRate;
  movie->totalFrames = info.frameCount;
  movie->width = info.width;
  movie->height = info.height;
  // 250 frames at 25 a second give 40 x 250 = 10000 ms.
  movie->totalTimeMs = (int32_t)(1000.0 / info.frameRate * info.frameCount);
  movie->sound = -1;
  if (!sizeOnly) LoadTheoraSound(movie, fileName, memImage, memSize, asyncFlag);
  // The image belongs to the decoder and is valid no longer than the decoder is.
  movie->image = GetTheoraFrameImage(movie->decoder);
  return true;
}

}  // namespace

void SetMovieClock(MovieClock clock) { g_Clock = clock; }

// The limit counts the terminating zero, so the longest path has kMoviePathUnits - 1 units. The
// length is checked in full before the first write, so a path that is too long leaves the stored
// one unchanged.
int StoreMoviePath(MovieHandle* movie, const WChar* path) {
  int length = 0;
  while (path[length]) {
    if (++length >= kMoviePathUnits) return -1;
  }
  for (int i = 0; i <= length; ++i) movie->path[i] = path[i] == '/' ? (WChar)'\\' : path[i];
  return 0;
}

int InitializeMovieHandles() {
  if (g_Initialized) return -1;
  if (RegisterHandleType(kMovieHandleType, (int32_t)sizeof(MovieHandle), kMaxMovies, InitMovieRecord,
                         ReleaseMovieHandleRecord, nullptr, RZ_W("Movie")) < 0) {
    return -1;
  }
  g_Initialized = 1;
  return 0;
}

int TerminateMovieHandles() {
  if (!g_Initialized) return -1;
  // The type goes before the platform layer, since a record released at this point still calls
  // ClosePlatformMovie. The flag is cleared even if the platform shutdown then fails.
  UnregisterHandleType(kMovieHandleType);
  g_Initialized = 0;
  return ShutdownMoviePlatform() < 0 ? -1 : 0;
}

int GetMovieGraphDefaults(int32_t settings[3]) {
  for (int i = 0; i < 3; ++i) settings[i] = g_LoadSettings[i];
  return 0;
}

// Any nonzero value is stored as 1. OpenMovieHandle does not read these values itself and takes
// null settings as three zeros, so a caller that wants them has to pass them in.
int SetMovieGraphDefaults(const int32_t settings[3]) {
  for (int i = 0; i < 3; ++i) g_LoadSettings[i] = settings[i] ? 1 : 0;
  return 0;
}

MovieHandle* GetMovieHandleRecord(int32_t movie) {
  if (movie < 0 || ((movie & kHandleTypeMask) >> kHandleTypeShift) != kMovieHandleType) return nullptr;
  HandleRecordHeader* record = GetHandleRecord(movie);
  // A record still being loaded is waited for. It is looked up again afterwards, because the
  // handle may have gone during the wait.
  if (record && record->asyncCount != 0 && ValidateHandleWaitLoad(movie) < 0) return nullptr;
  return reinterpret_cast<MovieHandle*>(GetHandleRecord(movie));
}

// A memory image can be opened by the Theora decoder alone, since OpenMoviePlatform takes a file
// name. The handle is returned with the movie stopped, and StartMoviePlayback sets it going.
int32_t OpenMovieHandle(int32_t graph, const int32_t* settings, const WChar* fileName, const void* memImage,
                        uint64_t memSize, int32_t* outWidth, int32_t* outHeight, int sizeOnly, int asyncFlag) {
  if (!g_Initialized) InitializeMovieHandles();
  const int32_t handle = AllocTypedHandle(kMovieHandleType, asyncFlag, -1);
  if (handle < 0) return -1;
  auto* movie = reinterpret_cast<MovieHandle*>(GetHandleRecord(handle));
  movie->graph = graph;
  for (int i = 0; i < 3; ++i) movie->settings[i] = settings ? settings[i] : 0;
  movie->sound = -1;
  bool opened = (fileName || memImage) && OpenTheora(movie, fileName, memImage, memSize, sizeOnly, asyncFlag);
  if (!opened) {
    movie->firstFrameShown = 0;
    if (memImage) {
      AddLogUtf16(u"ムービーファイルオープン処理時に失敗しました");
    } else if (fileName && OpenMoviePlatform(movie, movie->settings, fileName, outWidth, outHeight, sizeOnly,
                                             asyncFlag) == 0) {
      movie->width = movie->frameImage.Width;
      movie->height = movie->frameImage.Height;
      movie->image = &movie->frameImage;
      opened = true;
    } else {
      AddLogUtf16(u"ムービーファイルオープン処理時にエラーが発生しました");
    }
  }
  if (!opened) {
    // The count taken for the asynchronous load is given back before the handle is freed.
    if (asyncFlag) DecHandleASyncCount(handle);
    FreeTypedHandle(handle, IsASyncLoadEnabled(), 0);
    return -1;
  }
  if (outWidth) *outWidth = movie->width;
  if (outHeight) *outHeight = movie->height;
  movie->speed = 1.0;
  movie->stopped = 1;
  movie->playing = 0;
  movie->playType = 1;
  movie->volume = 10000;
  // This comes after the last field is set: until the count drops, GetMovieHandleRecord makes
  // other callers wait, so they do not see a half-filled record.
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
  // -1 keeps the stored type and 0 is stored as 1. The type is saved even when the movie is
  // already running and the call does nothing more.
  if (playType != -1) record->playType = playType == 0 ? 1 : playType;
  if (!record->stopped || (onlyIfMarked == 1 && !record->playing)) return 0;
  RunMovie(record, onlyIfMarked);
  return 0;
}

// With keepMark the playing mark stays, so ResumeAllMovies, or a start with onlyIfMarked 1, takes
// the movie up again. Without it only a plain start does. If the platform player could not pause,
// the state is unchanged and the result is still 0.
int PauseMoviePlayback(int32_t movie, int keepMark) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  if (record->stopped) return 0;
  if (!HaltMovie(record)) return 0;
  record->stopped = 1;
  if (!keepMark) record->playing = 0;
  return 0;
}

int PauseAllMovies() {
  if (!g_Initialized) return -1;
  ForEachLiveHandle(kMovieHandleType, [](HandleRecordHeader* header) {
    auto* movie = reinterpret_cast<MovieHandle*>(header);
    // playing is deliberately not cleared here, as ResumeAllMovies uses it to tell suspended
    // movies from those that were paused or had ended.
    if (!movie->stopped && HaltMovie(movie)) movie->stopped = 1;
  });
  return 0;
}

int ResumeAllMovies() {
  if (!g_Initialized) return -1;
  ForEachLiveHandle(kMovieHandleType, [](HandleRecordHeader* header) {
    auto* movie = reinterpret_cast<MovieHandle*>(header);
    if (movie->stopped && movie->playing) RunMovie(movie, 1);
  });
  return 0;
}

int InvalidateMovieSurface(int32_t movie) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  if (record->theora) MarkTheoraSurfaceLost(record->decoder);
  return 0;
}

namespace {

// After a Theora seek: the play time and the sound follow the new frame.
void FollowTheoraSeek(MovieHandle* movie, int64_t soundMs) {
  // The time is taken from the frame the decoder reports after the seek, not from the one asked
  // for.
  movie->playTimeUs = (uint64_t)FrameTimeUs(movie, GetTheoraCurrentFrame(movie->decoder));
  if (movie->sound == -1) return;
  // A running sound is halted before its position is changed and then started from that position,
  // not from the top.
  if (movie->playing) HaltSoundHandle(movie->sound, 0);
  SetSoundCurrentTimeMs(soundMs, movie->sound);
  if (movie->playing) StartSoundHandle(movie->sound, 1, 0);
}

}  // namespace

int SeekMovieTime(int32_t movie, int milliseconds) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  if (!record->theora) return SeekMovieTimePlatform(record, milliseconds) < 0 ? -1 : 0;
  if (milliseconds < 0 || milliseconds >= record->totalTimeMs) return -1;
  // Widened before the multiplication, since milliseconds times 1000 can exceed 32 bits. The sound
  // is sent to the requested time, while the picture goes by whole frames.
  SeekTheoraTime(record->decoder, (int64_t)milliseconds * 1000);
  FollowTheoraSeek(record, milliseconds);
  return 0;
}

int SeekMovieFrame(int32_t movie, int frame) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  if (!record->theora) return SeekMovieFramePlatform(record, frame) < 0 ? -1 : 0;
  if (frame < 0 || frame >= record->totalFrames) return -1;
  SeekTheoraFrame(record->decoder, frame);
  FollowTheoraSeek(record, (int64_t)((double)(int32_t)(frame * 1000) / record->frameRate));
  return 0;
}

int SetMoviePlaySpeed(int32_t movie, double speed) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  if (!record->theora) return SetMoviePlaySpeedPlatform(record, speed) < 0 ? -1 : 0;
  record->speed = speed;
  // Scaled from the frequency noted at loading, so repeated calls do not add up: 44100 at speed
  // 1.5 gives 66150 however often it is set.
  if (record->sound != -1) SetSoundFrequency((int)(record->soundFrequency * speed), record->sound);
  return 0;
}

int SetMovieHandleVolume(int volume, int32_t movie) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  if (!record->theora) {
    // The volume is recorded only when the platform player took it, but the result is 0 either
    // way.
    if (SetMovieVolumePlatform(record, volume) == 0) record->volume = volume;
    return 0;
  }
  if (record->sound != -1) SetSoundVolumeDb(volume, record->sound);
  record->volume = volume;
  return 0;
}

uint32_t GetMovieTime(int32_t movie) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return 0xFFFFFFFFu;
  if (!record->theora) return GetMovieTimePlatform(record);
  // Brings the picture up to date before the time is read, so this query can advance frames, end
  // the movie and run the frame callback.
  UpdateMovieFrame(movie, 0);
  return (uint32_t)(int32_t)((double)(int32_t)(GetTheoraCurrentFrame(record->decoder) * 1000) / record->frameRate);
}

int GetMoviePlayState(int32_t movie) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  // For Theora this is the playing mark, so a movie suspended by PauseAllMovies still counts as
  // playing.
  return record->theora ? record->playing : GetMoviePlayStatePlatform(record);
}

int GetMovieTotalFrames(int32_t movie) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  return record->theora ? record->totalFrames : GetMovieTotalFramesPlatform(record);
}

int GetMovieFrameDuration(int32_t movie) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  return record->theora ? (int)(1000000.0 / record->frameRate) : GetMovieFrameDurationPlatform(record);
}

int UpdateMovieFrame(int32_t movie, int flag) {
  MovieHandle* record = GetMovieHandleRecord(movie);
  if (!record) return -1;
  if (!record->theora) return UpdateMoviePlatform(record, flag);
  if (!record->stopped) {
    const uint64_t now = NowUs();
    uint64_t elapsed = now - record->clockMark;
    // Speed as a 16.16 fraction; exactly 1 leaves the clock as it is.
    if (record->speed < 0.999999999 || record->speed > 1.0000000001) {
      // Speed 1.5 becomes 98304, and an elapsed 20000 becomes 20000 x 98304 / 65536 = 30000. The
      // 128-bit product cannot overflow.
      const uint64_t scale = (uint64_t)(int64_t)(record->speed * 65536.0);
      elapsed = (uint64_t)((unsigned __int128)elapsed * scale / 65536u);
    }
    record->playTimeUs += elapsed;
    record->clockMark = now;
    const uint64_t rate = (uint64_t)(int64_t)(record->frameRate * 65536.0);
    // The divisor is 65536 x 1000000, which removes the fraction bits and the microseconds
    // together. At 25 frames a second the rate is 1638400, and a play time of 2000000 gives frame
    // 50.
    int32_t due = (int32_t)(uint64_t)((unsigned __int128)record->playTimeUs * rate / 65536000000u);
    // Bit 2 of the play type means looping. With 250 frames, a due frame of 260 becomes 10 when
    // looping and 249 otherwise. playTimeUs itself is not wrapped and goes on growing.
    if (due >= record->totalFrames) due = record->playType & 2 ? due % record->totalFrames : record->totalFrames - 1;
    const int current = GetTheoraCurrentFrame(record->decoder);
    if (due != current) {
      if (due < current) {
        // The decoder is moved forward through the end, not back: from frame 245 of 250 to frame 3
        // is 250 - 245 + 3 = 8 steps. The sound then starts from the top, unless it outlasts the
        // video and runs by itself.
        AdvanceTheoraFrames(record->decoder, record->totalFrames - current + due);
        if (!record->soundOutlastsVideo && record->sound != -1) StartSoundHandle(record->sound, 1, 1);
      } else {
        AdvanceTheoraFrames(record->decoder, due - current);
      }
      record->lastFrameChange = now;
    } else if (due == record->totalFrames - 1 && !(record->playType & 2)) {
      // A movie that does not loop ends only once its last frame is already current and its sound
      // has finished, so a longer sound track is played out over the last picture.
      if (record->sound == -1 || QuerySoundPlaying(record->sound) != 1) {
        record->playing = 0;
        record->stopped = 1;
      }
    }
  }
  // Runs for a stopped Theora movie as well, so the callback must not assume that the frame has
  // changed.
  if (record->frameCallback) record->frameCallback(record, record->callbackUser);
  return 0;
}

}  // namespace ReRaz
