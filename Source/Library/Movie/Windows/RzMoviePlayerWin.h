// The platform movie players' shared state and their thin call layer: the
// Media Foundation player (RzMovieMediaFoundationWin.cpp, which also holds
// the dispatch of RzMoviePlatform.h) and the DirectShow player
// (RzMovieDirectShowWin.cpp). Every platform call that can fail goes through
// MovieCall (counted, failing on demand in tests); every platform object a
// movie holds is counted while held, so tests see that a release or a failed
// open leaves nothing behind.
#pragma once

#include <windows.h>

#include <cstdint>

#include "Movie/RzMovie.h"

struct IMFSourceReader;
struct IMFMediaType;
struct IGraphBuilder;
struct IMediaControl;
struct IMediaSeeking;
struct IBasicAudio;

namespace ReRaz {

class D_CMovieRender;
struct ChainRecord;

#define RZ_MOVIE_FAULT_POINTS(X) \
  X(MediaFoundationReader) X(MediaFoundationRead) X(TemporaryWrite) X(DirectShowGraph) X(DirectShowRender)

enum MovieFaultPoint : int {
#define RZ_MOVIE_FAULT_ENUM(name) kMovieFault##name,
  RZ_MOVIE_FAULT_POINTS(RZ_MOVIE_FAULT_ENUM)
#undef RZ_MOVIE_FAULT_ENUM
  kMovieFaultPointCount
};

// The next count calls at the point fail with result.
void Movie_InjectFault(MovieFaultPoint point, HRESULT result, int count);
// Injected as a fault: the call is held, as a platform call that does not
// answer, until Movie_ReleaseHeldCalls, and then fails with E_ABORT.
constexpr HRESULT kMovieFaultHold = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0A11);
HRESULT Movie_HoldCall();
void Movie_ReleaseHeldCalls();
void Movie_ClearFaults();
uint64_t Movie_GetCallCount(MovieFaultPoint point);
// Platform objects (and temporary copies) movies hold now.
int32_t Movie_GetLiveObjectCount();
HRESULT Movie_TakeFault(MovieFaultPoint point);
void Movie_CountObject(int delta);

template <class F>
HRESULT MovieCall(MovieFaultPoint point, F&& call) {
  const HRESULT fault = Movie_TakeFault(point);
  if (fault == kMovieFaultHold) return Movie_HoldCall();
  if (fault != S_OK) return fault;
  return call();
}

template <class T>
void MovieRelease(T*& object) {
  if (!object) return;
  object->Release();
  object = nullptr;
  Movie_CountObject(-1);
}

template <class T>
HRESULT MovieHold(HRESULT hr, T* const& object) {
  if (SUCCEEDED(hr) && object) Movie_CountObject(1);
  return hr;
}

// What a movie's controls call on the player that opened it, chosen once at
// open; the meaning of each is that of its platform entry (RzMoviePlatform.h).
struct MoviePlayerOps {
  int (*update)(MovieHandle* movie, int flag);
  int (*play)(MovieHandle* movie);
  int (*pause)(MovieHandle* movie);
  int (*seekFrame)(MovieHandle* movie, int frame);
  int (*seekTime)(MovieHandle* movie, int milliseconds);
  int (*setVolume)(MovieHandle* movie, int volume);  // 0 .. 10000
  int (*setSpeed)(MovieHandle* movie, double rate);
  uint32_t (*time)(MovieHandle* movie);
  int (*playState)(MovieHandle* movie);
  int (*totalFrames)(MovieHandle* movie);
};

// Defined here, named by the handle record.
struct MoviePlatformState {
  const MoviePlayerOps* player;  // the player that opened the movie
  // Media Foundation.
  IMFSourceReader* reader;  // null when the movie is not a Media Foundation movie
  IMFMediaType* currentType;
  IMFMediaType* outputType;
  uint32_t width, height;
  uint32_t rateNumerator, rateDenominator;
  uint32_t aspectNumerator, aspectDenominator;
  int64_t lastSampleTime;  // 100 ns; -1 after a seek
  int32_t lastReadFrame;   // -1 after open and seek
  int64_t duration;        // 100 ns
  int32_t totalFrames;
  uint8_t* bgraBuffer;  // the frame image's pixels
  int32_t currentFrame;
  uint64_t clockMark;  // microseconds
  int64_t playTime;    // microseconds
  double speed;
  uint8_t* yBuffer;
  uint8_t* uvBuffer;  // U, V pairs
  uint32_t yWidth, yHeight, yPitch;
  uint32_t uvWidth, uvHeight, uvPitch;
  int32_t imageConverted;
  int32_t planesUpdated;
  // DirectShow.
  IGraphBuilder* graphBuilder;
  IMediaControl* mediaControl;
  IMediaSeeking* mediaSeeking;
  IBasicAudio* basicAudio;
  D_CMovieRender* renderer;
  int64_t frameTime;  // 100 ns, both players
  int64_t frameCount;
};

// The Media Foundation functions' frame time when the rate is unknown (a
// sixtieth of a second in 100-ns units).
constexpr int64_t kDefaultMovieFrameTime = 166666;
constexpr uint64_t kMovieCopyChunk = 1048576;

// Copies the engine file (archives included) to a new temporary file with the
// extension (null: none), whose path goes to the record's path buffer;
// the temporary-file flag is set once the file exists. 0, or -1 (a copy that
// was made is deleted again).
int CopyMovieToTemporaryFile(MovieHandle* movie, const WChar* path, const WChar* extension);
// Deletes the temporary copy when the flag is set and clears the flag.
void DeleteMovieTemporaryFile(MovieHandle* movie);

// The DirectShow player (RzMovieDirectShowWin.cpp): its open, close and the
// controls of a movie it opened.
int OpenMovieDirectShow(MovieHandle* movie, const WChar* path, int32_t* outWidth, int32_t* outHeight, int asyncFlag);
void CloseMovieDirectShow(MovieHandle* movie);
extern const MoviePlayerOps kDirectShowPlayer;

// The players the last open on this thread tried, in order, with their outcomes.
const ChainRecord& GetMovieOpenAttempts();

}  // namespace ReRaz
