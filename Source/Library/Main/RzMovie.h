// Movie handles as the graph side sees them: open, the per-frame callback,
// the controls and the per-draw update. Until the movie players land, a
// movie is played by a registered frame source (tests install a scripted
// one); without one every open fails as an unplayable file does.
#pragma once

#include <cstdint>

#include "RzBase.h"
#include "RzBaseImage.h"
#include "RzHandle.h"

namespace ReRaz {

constexpr int kMovieHandleType = 6;

struct MovieHandle;
using MovieFrameCallback = void (*)(MovieHandle* movie, void* user);

// A frame source: opens what it can play and draws its frames.
struct MovieSourceInfo {
  int32_t width, height;
  int32_t totalFrames;
  double frameRate;
};
struct MovieFrameSource {
  // 0 and the movie's facts when the source plays the file or memory image.
  int (*Open)(const WChar* fileName, const void* memImage, uint64_t memSize, MovieSourceInfo* info, void** state);
  // The frame due after the given play time (microseconds).
  int (*FrameDue)(void* state, uint64_t playTimeUs);
  // Draws frame index into image (32-bit ARGB of the movie's size).
  int (*DrawFrame)(void* state, int index, BaseImage* image);
  void (*Close)(void* state);
};
// Null: no source, nothing plays.
void SetMovieFrameSource(const MovieFrameSource* source);

struct MovieHandle {
  HandleRecordHeader header;
  int32_t graph;
  int32_t playType;  // 1 background, bit 2 loop
  int32_t theora;
  void* decoder;
  int32_t kind;
  int32_t totalFrames;
  double frameRate;
  int32_t firstFrameShown;
  double speed;
  int32_t volume;  // 0..10000
  int32_t width, height;
  int32_t settings[3];
  int32_t playing;
  int32_t stopped;
  uint64_t clockMark;   // microsecond clock at play start or the last update
  uint64_t playTimeUs;  // movie time reached
  int32_t currentFrame;  // -1 before the first frame
  BaseImage frameImage;
  BaseImage* image;
  int32_t yPlaneGraph, uvPlaneGraph;  // -1 none
  MovieFrameCallback frameCallback;
  void* callbackUser;
  const MovieFrameSource* source;
  void* sourceState;
};

int InitializeMovieHandles();
int TerminateMovieHandles();
// The three movie-open settings (all 0 in this system).
int GetMovieGraphDefaults(int32_t settings[3]);
int32_t OpenMovieHandle(int32_t graph, const int32_t* settings, const WChar* fileName, const void* memImage,
                        uint64_t memSize, int32_t* outWidth, int32_t* outHeight, int sizeOnly, int asyncFlag);
MovieHandle* GetMovieHandleRecord(int32_t movie);
int SetMovieFrameCallback(int32_t movie, MovieFrameCallback callback, void* user);
int StartMoviePlayback(int32_t movie, int playType, int onlyIfMarked);
int PauseMoviePlayback(int32_t movie, int keepMark);
int SeekMovieTime(int32_t movie, int milliseconds);
int SeekMovieFrame(int32_t movie, int frame);
int SetMoviePlaySpeed(int32_t movie, double speed);
int SetMovieHandleVolume(int volume, int32_t movie);
int GetMovieTime(int32_t movie);
int GetMoviePlayState(int32_t movie);
int GetMovieTotalFrames(int32_t movie);
int GetMovieFrameDuration(int32_t movie);
int UpdateMovieFrame(int32_t movie, int flag);

}  // namespace ReRaz
