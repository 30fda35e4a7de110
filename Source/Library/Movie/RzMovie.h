// Movie handles: the record of a Movie handle, the open with its fall-backs
// (Ogg Theora through the engine's decoder, then the platform players), the
// controls and the per-draw update. The graph side (RzGraphMovie.cpp) and the
// window code (suspend and resume) call it; the platform players plug in
// through RzMoviePlatform.h.
#pragma once

#include <cstdint>

#include "Core/RzBase.h"
#include "Image/RzBaseImage.h"
#include "Files/RzFileStream.h"
#include "Core/RzHandle.h"

namespace ReRaz {

constexpr int kMovieHandleType = 6;
// Path buffer of a movie in UTF-16 units, terminator included: a longer path
// fails the open rather than being cut.
constexpr int kMoviePathUnits = 1536;

struct MovieHandle;
struct TheoraDecoder;
// The platform players' own state (Media Foundation or DirectShow), defined
// and owned by them; null for Theora movies.
struct MoviePlatformState;
using MovieFrameCallback = void (*)(MovieHandle* movie, void* user);

// The movie's three load settings, in this order.
enum MovieLoadSetting { kMovieRightHalfAlpha = 0, kMovieAlpha32 = 1, kMovieNoPlanes = 2 };

struct MovieHandle {
  HandleRecordHeader header;
  int32_t graph;
  int32_t playType;  // 1 background, bit 2 loop; a requested 0 is stored as 1
  int32_t theora;    // 1 when the Theora decoder plays the movie
  TheoraDecoder* decoder;
  uint64_t clockMark;   // microsecond clock at play start or the last update
  uint64_t playTimeUs;  // movie time reached
  int32_t totalTimeMs;
  int32_t totalFrames;
  void* stream;  // the stream the decoder reads
  int32_t streamIsMemory;
  double frameRate;
  int32_t soundOutlastsVideo;
  int32_t firstFrameShown;  // set by the graph side once it showed a frame
  int32_t sound;            // sound handle of the track, -1 none
  int32_t soundFrequency;
  int32_t soundLengthMs;
  double speed;
  int32_t volume;  // 0..10000
  uint64_t lastFrameChange;
  int64_t endPosition;  // platform movies: the end in 100-ns units
  int32_t width, height;
  int32_t settings[3];  // MovieLoadSetting
  int32_t playing;      // meant to play; a system suspension keeps it
  int32_t stopped;
  BaseImage frameImage;    // platform movies: the current frame
  int32_t pixelsBorrowed;  // the frame image's pixels belong to the player
  BaseImage* image;        // the current frame (decoder's or frameImage)
  int32_t yPlaneGraph, uvPlaneGraph;  // -1 none
  // 1: the planes convert by the full-range rule, as this player's own frame
  // image does (DirectShow); else by the limited range of coded video.
  int32_t planesFullRange;
  MovieFrameCallback frameCallback;
  void* callbackUser;
  MoviePlatformState* platform;
  int32_t temporaryFile;  // path names a temporary copy a platform player made
  WChar path[kMoviePathUnits];
};

int InitializeMovieHandles();
int TerminateMovieHandles();
// The three movie-open settings the graph loader hands to each open (all 0
// until set; Set stores each as 0 or 1).
int GetMovieGraphDefaults(int32_t settings[3]);
int SetMovieGraphDefaults(const int32_t settings[3]);
int32_t OpenMovieHandle(int32_t graph, const int32_t* settings, const WChar* fileName, const void* memImage,
                        uint64_t memSize, int32_t* outWidth, int32_t* outHeight, int sizeOnly, int asyncFlag);
MovieHandle* GetMovieHandleRecord(int32_t movie);
int SetMovieFrameCallback(int32_t movie, MovieFrameCallback callback, void* user);
int StartMoviePlayback(int32_t movie, int playType, int onlyIfMarked);
int PauseMoviePlayback(int32_t movie, int keepMark);
int PauseAllMovies();
int ResumeAllMovies();
int InvalidateMovieSurface(int32_t movie);
int SeekMovieTime(int32_t movie, int milliseconds);
int SeekMovieFrame(int32_t movie, int frame);
int SetMoviePlaySpeed(int32_t movie, double speed);
int SetMovieHandleVolume(int volume, int32_t movie);
// Milliseconds; 0xFFFFFFFF for an invalid handle.
uint32_t GetMovieTime(int32_t movie);
int GetMoviePlayState(int32_t movie);
int GetMovieTotalFrames(int32_t movie);
int GetMovieFrameDuration(int32_t movie);
int UpdateMovieFrame(int32_t movie, int flag);

// Copies a path into the record's path buffer with every '/' turned into
// '\\'; -1 (buffer untouched) when it does not fit. For the platform players.
int StoreMoviePath(MovieHandle* movie, const WChar* path);

// The microsecond clock the Theora timing reads; null restores the engine's.
// Tests drive movie time with a clock of their own.
using MovieClock = uint64_t (*)();
void SetMovieClock(MovieClock clock);

// Graph side (RzGraphMovie.cpp): 1 when frames can reach a graph as Y and UV
// plane graphs (the active renderer's filters convert Y + UV on the device);
// else movies produce only the 32-bit frame image.
int MoviePlaneRoadAvailable();

}  // namespace ReRaz
