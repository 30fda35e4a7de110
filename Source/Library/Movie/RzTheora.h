// The engine's Ogg Theora decoder: indexes the whole stream at open, decodes
// pictures ahead on a thread of its own into a small stock, and hands the main
// thread the current frame as a 32-bit image or as Y and UV plane graphs,
// both holding the stream's picture from their top-left corner (the coded
// frame may pad it on every side). The movie handles (RzMovieHandle.cpp)
// drive it; page, packet and picture decoding are libogg's and libtheora's.
#pragma once

#include <cstdint>

#include "Image/RzBaseImage.h"
#include "Files/RzFileStream.h"

namespace ReRaz {

struct TheoraDecoder;
struct MoviePlanes;

struct TheoraMovieInfo {
  double frameRate;
  int32_t frameCount;
  int32_t width, height;  // display size
};

struct TheoraOpenArgs {
  const StreamFuncSet* funcs;
  void* stream;
  int32_t stockSize;
  int32_t noPlanes;
  int32_t asyncFlag;
};

// Null when the stream is not an Ogg Theora stream one can index (no log
// line unless memory runs out or the thread cannot start).
TheoraDecoder* OpenTheoraMovie(const TheoraOpenArgs* args);
// Ends the thread and frees everything (the stream is the caller's); 0.
int CloseTheoraMovie(TheoraDecoder* decoder);
int GetTheoraMovieInfo(TheoraDecoder* decoder, TheoraMovieInfo* info);
int GetTheoraCurrentFrame(TheoraDecoder* decoder);
void AdvanceTheoraFrames(TheoraDecoder* decoder, int frames);
int SeekTheoraFrame(TheoraDecoder* decoder, int frame);
int SeekTheoraTime(TheoraDecoder* decoder, int64_t microseconds);
// 1 when it produced what was asked, 0 when nothing was to do or no picture
// could be had.
int TheoraFrameToImage(TheoraDecoder* decoder, int wantImage, int wantPlanes, int wantSurface, int asyncFlag);
BaseImage* GetTheoraFrameImage(TheoraDecoder* decoder);
// The current frame's picture planes (valid until the frame moves): halved
// chroma in whole pairs, or per luma sample where the picture's offset splits
// the pairs. 0, or -1 when no picture could be had.
int GetTheoraFramePlanes(TheoraDecoder* decoder, MoviePlanes* planes);
int32_t GetTheoraYPlaneGraph(TheoraDecoder* decoder);
int32_t GetTheoraUVPlaneGraph(TheoraDecoder* decoder);
// The back-end surface slot: no back end here fills it, so these act on an
// empty slot (the surface query answers 0).
int MarkTheoraSurfaceLost(TheoraDecoder* decoder);
int ReleaseTheoraSurfaces(TheoraDecoder* decoder, int asyncFlag);
void* GetTheoraYUVSurface(TheoraDecoder* decoder);

// Reads the headers and builds the index as an open does, without the decode
// thread: 0 with the movie's facts, or -1. For the fuzzer.
int ProbeTheoraStream(const StreamFuncSet* funcs, void* stream, TheoraMovieInfo* info);

// For tests and the benchmark: 1 while the decode thread exists.
int IsTheoraThreadRunning(const TheoraDecoder* decoder);

}  // namespace ReRaz
