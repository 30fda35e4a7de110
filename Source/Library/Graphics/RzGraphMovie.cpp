// Graphs that play movies: a file no image decoder takes is opened as a
// movie, the graph gets the frame's size, and the movie's frame callback
// moves each frame into the graph. The controls forward to the movie.
#include <cmath>

#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Graphics/RzDisplay.h"
#include "Filter/RzFilter.h"
#include "Graphics/RzGraphLoad.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzLog.h"
#include "Movie/RzMovie.h"
#include "Movie/RzTheora.h"

namespace ReRaz {

namespace {

// A load from memory passes no file name, so text starts out as an empty string and the message is
// still logged, with a blank name. The size handed to the conversion is sizeof text, a count of
// bytes and not of characters.
void LogWithName(const char16_t* format, const WChar* fileName) {
  char16_t text[1024];
  text[0] = 0;
  if (fileName) ConvertCharCodeStringEx(fileName, -1, GetWideCharCode(), text, sizeof text, kCharCodeUtf16Le);
  AddLogFormatUtf16(format, text);
}

// The movie of a valid graph: -1 for an invalid graph, 0 without a movie.
int GraphMovie(int32_t graph, int32_t* movie) {
  const GraphRecord* record = GetGraphRecord(graph, 0);
  if (!record) return -1;
  // A negative handle marks a graph without a movie. The output is written only when 1 is
  // returned, so callers must test the result before they use it.
  if (!record->image || record->image->movieHandle < 0) return 0;
  *movie = record->image->movieHandle;
  return 1;
}

}  // namespace

int MoviePlaneRoadAvailable() { return FilterYuvToRgbOnDevice(); }

namespace {

// The way a decoded Theora frame reaches the graph: through the decoder's YUV surface, through a
// base image, or through separate Y and UV plane graphs.
enum class TheoraRoad { Surface, Image, Planes };

// A frame's plane graphs converted into the graph by the Y+UV filter, by the
// rule the player's frame image follows (the picture must not change with the
// renderer); with the right-half alpha setting the luma graph's left half is
// the picture and its right half the alpha.
void ConvertMoviePlanes(const MovieHandle* movie, int32_t yPlane, int32_t graph, int32_t uvPlane) {
  ConvertMoviePlanesToGraph(yPlane, uvPlane, graph, movie->settings[kMovieRightHalfAlpha],
                            movie->planesFullRange ? YuvRange::Full : YuvRange::Limited);
}

}  // namespace

// Runs as the movie's frame callback. The user pointer carries the graph's handle, not its record,
// so the record is looked up again for each frame and a handle that no longer resolves ends the
// call quietly.
void SetupMovieGraphImage(MovieHandle* movie, void* user) {
  const int32_t graph = (int32_t)(intptr_t)user;
  GraphRecord* record = GetGraphRecord(graph, 1);
  if (!record || !record->image) return;
  if (!record->image->format.hardware) {
    if (movie->theora) {
      // A zero result skips the copy only once a frame has been shown. The first call goes on
      // regardless, so the graph doesn't stay without a picture.
      if (!TheoraFrameToImage(movie->decoder, 1, 0, 0, 0) && movie->firstFrameShown) return;
      movie->firstFrameShown = 1;
    }
    DrawOps(0).CopyFrameToGraph(record, movie->image);
    return;
  }
  if (movie->theora) {
    TheoraDecoder* decoder = movie->decoder;
    // The surface wins whenever the decoder has one. Planes need hardware shaders, the YUV filter
    // on the device and a clear kMovieNoPlanes setting; if one of these fails, the frame goes
    // through the base image.
    const TheoraRoad road = GetTheoraYUVSurface(decoder) ? TheoraRoad::Surface
                            : !GraphicsCaps().hardwareShadersAvailable || !MoviePlaneRoadAvailable() ||
                                    movie->settings[kMovieNoPlanes]
                                ? TheoraRoad::Image
                                : TheoraRoad::Planes;
    // Exactly one of the three output flags is set, so the decoder is asked only for the form that
    // the chosen road reads below.
    if (!TheoraFrameToImage(decoder, road == TheoraRoad::Image, road == TheoraRoad::Planes,
                            road == TheoraRoad::Surface, 0) &&
        movie->firstFrameShown) {
      return;
    }
    if (road == TheoraRoad::Surface) {
      Graphics_Hardware_MovieCopyYUVSurface(movie, record);
      movie->firstFrameShown = 1;
      return;
    }
    if (road == TheoraRoad::Planes) {
      ConvertMoviePlanes(movie, GetTheoraYPlaneGraph(decoder), graph, GetTheoraUVPlaneGraph(decoder));
      movie->firstFrameShown = 1;
      return;
    }
    // The image road has no transfer of its own. It falls through to the code shared with other
    // movies, which uploads movie->image when there is no Y plane graph.
    movie->firstFrameShown = 1;
  }
  if (movie->yPlaneGraph >= 0) {
    ConvertMoviePlanes(movie, movie->yPlaneGraph, graph, movie->uvPlaneGraph);
  } else if (movie->image && movie->image->Pixels) {
    // The rectangle takes its size from the graph, not from the movie image, which matters because
    // a graph with right-half alpha is set up at half the frame's width.
    const PixelRect rect{record->useX, record->useY, record->useX + record->width, record->useY + record->height};
    TransferBaseImageToGraph(&rect, 0, 0, graph, movie->image, nullptr, 0, 0, 0, 1);
  }
}

// The movie is opened first because its frame size decides the graph's size. Returns 0, or -1 with
// no movie left open. The create parameters inside the caller's request are overwritten on the
// way.
int SetupGraphFromFileOrMovie(GraphLoadRequest* request, int32_t graph, const WChar* fileName, const void* memImage,
                              int32_t memSize, int noWait) {
  int32_t width = 0, height = 0;
  // The cast through uint32_t stops sign extension: a size stored as -2147483648 is passed on as
  // 2147483648, not as a huge 64-bit number.
  const int32_t movie = OpenMovieHandle(graph, request->params.movieSettings, fileName, memImage,
                                        (uint64_t)(uint32_t)memSize, &width, &height, 0, 0);
  if (movie < 0) {
    LogWithName(u"Image File Load Error : %s \n", fileName);
    return -1;
  }
  // A frame that carries its alpha in the right half shows half as wide.
  const int rightHalfAlpha = request->params.movieSettings[kMovieRightHalfAlpha] ? 1 : 0;
  // A 1280 pixel wide frame gives a graph 640 wide; the other 640 columns hold the alpha.
  if (rightHalfAlpha) width /= 2;
  GraphCreateParams& p = request->params.create;
  p.colorBits = ScreenColorBits();
  p.alphaChannel = rightHalfAlpha;
  p.channelCount = 0;
  p.alphaTest = 0;
  p.cubeMap = 0;
  p.levelCount = 0;
  p.managed = 0;
  p.textureOption2 = 1;
  // With shaders in use, the render target choices copied from the global settings are cleared so
  // that they can't shape the movie's graph.
  if (IsHardwareInUse() && GetShaderVersionLevel() > 0) {
    p.textureFormatOverride = 1;
    p.renderTarget = p.renderTargetAlpha = p.renderTargetFloatKind = p.renderTargetLevels = 0;
    p.renderTargetChannels = 0;
  }
  if (SetupGraphHandle(&p, graph, width, height, rightHalfAlpha, 0, 0, 0, -1, noWait) < 0) {
    LogWithName(u"Graph Handle Setup Error : %s", fileName);
    // The movie isn't attached to the graph yet, so nothing else would release it on this path.
    FreeTypedHandle(movie, 0, 0);
    return -1;
  }
  GraphRecord* record = GetGraphRecord(graph, noWait);
  record->image->movieHandle = movie;
  // Set last, when the graph has its image and size, since the callback returns without drawing if
  // the record or its image is absent.
  SetMovieFrameCallback(movie, SetupMovieGraphImage, (void*)(intptr_t)graph);
  return 0;
}

// ---- Controls ----

int PlayGraphMovie(int32_t graph, int playType, int second) {
  // The controls share this pattern: -1 for an invalid graph and 0 for a graph without a movie are
  // returned as they are, and the movie is called only for state 1.
  int32_t movie = -1;
  const int state = GraphMovie(graph, &movie);
  return state <= 0 ? state : StartMoviePlayback(movie, playType, second);
}

int PauseGraphMovie(int32_t graph, int argument) {
  int32_t movie = -1;
  const int state = GraphMovie(graph, &movie);
  return state <= 0 ? state : PauseMoviePlayback(movie, argument);
}

int SeekGraphMovieTime(int32_t graph, int milliseconds) {
  int32_t movie = -1;
  const int state = GraphMovie(graph, &movie);
  return state <= 0 ? state : SeekMovieTime(movie, milliseconds);
}

int SeekGraphMovieFrame(int32_t graph, int frame) {
  int32_t movie = -1;
  const int state = GraphMovie(graph, &movie);
  return state <= 0 ? state : SeekMovieFrame(movie, frame);
}

int SetGraphMovieSpeed(int32_t graph, double speed) {
  int32_t movie = -1;
  const int state = GraphMovie(graph, &movie);
  return state <= 0 ? state : SetMoviePlaySpeed(movie, speed);
}

int GetGraphMovieTimeMs(int32_t graph) {
  int32_t movie = -1;
  const int state = GraphMovie(graph, &movie);
  return state <= 0 ? state : (int)GetMovieTime(movie);
}

int GetGraphMoviePlayState(int32_t graph) {
  int32_t movie = -1;
  const int state = GraphMovie(graph, &movie);
  // A result of 0 can also mean that the graph has no movie.
  return state <= 0 ? state : GetMoviePlayState(movie);
}

int GetGraphMovieTotalFrames(int32_t graph) {
  int32_t movie = -1;
  const int state = GraphMovie(graph, &movie);
  return state <= 0 ? state : GetMovieTotalFrames(movie);
}

int GetGraphMovieFrameTime(int32_t graph) {
  int32_t movie = -1;
  const int state = GraphMovie(graph, &movie);
  return state <= 0 ? state : GetMovieFrameDuration(movie);
}

// Turns a linear level into a logarithmic volume: 10000 plus 5000 times log10(level / 255). Level
// 255 gives 10000; level 128 gives a logarithm of about -0.2993, so 10000 - 1496 = 8504.
int MovieVolumeFromLevel(int volume) {
  if (volume > 255) volume = 255;
  // Zero must leave here, as its logarithm would be minus infinity and can't be converted to int.
  if (volume <= 0) return 0;
  const float ratio = (float)volume / 255.0f;
  return 10000 - (int)(100.0 * -50.0 * std::log10(ratio));
}

int SetGraphMovieVolume(int volume, int32_t graph) {
  int32_t movie = -1;
  const int state = GraphMovie(graph, &movie);
  return state <= 0 ? state : SetMovieHandleVolume(MovieVolumeFromLevel(volume), movie);
}

}  // namespace ReRaz
