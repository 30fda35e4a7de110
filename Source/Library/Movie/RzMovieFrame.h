// Movie frame rules shared by the platform movie players and their tests:
// the plane-to-BGRA conversion, the plane layouts a Media Foundation
// sample may carry, the frame formats the DirectShow renderer accepts, and
// the renderer's frame store (pixel buffer, planes, new-frame flag) that the
// streaming thread fills and the main thread hands over. Portable, so the
// host build checks the size and copy rules under the sanitizers. Called by
// Windows/RzMovieMediaFoundationWin.cpp, Windows/RzMovieRendererWin.cpp and
// the Theora hand-over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Image/RzBaseImage.h"

namespace ReRaz {

// A luminance plane and an interleaved chroma plane (U first).
struct MoviePlanes {
  const uint8_t* y;
  const uint8_t* uv;
  uint32_t yWidth, yHeight, yPitch;
  uint32_t uvWidth, uvHeight, uvPitch;  // uvWidth counts U, V pairs
};

// Converts into dest's pixels (BGRA, alpha 255, dest->Pitch a row), as much
// of the planes as dest holds: two-by-two with the BT.601 tables when the
// chroma plane is exactly half size (nothing below two rows; an odd last row
// stays as it was), else per pixel in floats, the chroma halved in each
// direction where its plane is smaller than the luma plane. 0.
int ConvertMoviePlanesToBgra(const MoviePlanes& planes, BaseImage* dest);

// Creates the one-channel and two-channel 8-bit plane graphs while they are
// -1 (with delete notices on the two fields) and transfers the planes. 0 or -1.
int UpdateMoviePlaneGraphs(const MoviePlanes& planes, int32_t* yGraph, int32_t* uvGraph, int asyncFlag);

// ---- Media Foundation samples ------------------------------------------------
struct MoviePlaneLayout {
  int32_t index;  // 1..5
  uint32_t yPitch, yRows, chromaPitch, chromaRows;
};
// The first of the five layouts (most padded first) whose three planes fit
// into length bytes; 0, or -1 when none fits.
int FindMoviePlaneLayout(uint32_t width, uint32_t height, uint64_t length, MoviePlaneLayout* layout);

// ---- DirectShow renderer formats ------------------------------------------------
// Accepted subtypes, indexed as the renderer stores them.
enum MovieRenderSubtype : int32_t {
  kMovieRgb24,
  kMovieRgb32,
  kMovieYv12,
  kMovieNv12,
  kMovieYuy2,
  kMovieUyvy,
  kMovieYvyu,
  kMovieNv11,
  kMovieRgb565,
  kMovieRgb555,
  kMovieRgb8,
  kMovieSubtypeCount
};

struct MovieRenderFormat {
  int32_t subtype;
  uint32_t width, height, pitch;
  int32_t bottomUp;
  int32_t imageMode;  // YUV: converted to 32 bits first
  int32_t planesOff;  // no Y/UV planes
  uint32_t yWidth, yHeight, yPitch, uvWidth, uvHeight, uvPitch;
  uint64_t frameBytes;  // what one sample must hold to be copied
};

// The format of a connection: 0, or -1 for a width of 0 or less, a height of
// 0, an unknown subtype or a frame too large for the engine's images.
int ComputeMovieRenderFormat(int32_t subtype, int32_t width, int32_t headerHeight, int shaderLevel,
                             MovieRenderFormat* format);
// The frame image's colour layout for a subtype (the 32-bit alpha setting
// picks A8R8G8B8 for RGB32); palette: the 256 entries of an RGB8 type.
void SetMovieRenderColorData(const MovieRenderFormat& format, int alpha32, const uint8_t* palette, ColorData* color);

// The renderer's frame store. One lock covers the streaming thread's copy,
// the main thread's hand-over and the freeing of the buffers.
struct MovieRenderStore {
  std::mutex lock;
  int32_t typeSet = 0;
  int32_t imageMade = 0;
  int32_t alwaysImage = 0;  // nothing sets it
  MovieRenderFormat format = {};
  uint8_t palette[256 * 4] = {};  // blue, green, red, reserved
  BaseImage conversion = {};      // X8R8G8B8, image mode only
  uint8_t* pixels = nullptr;      // pitch x height
  uint8_t* planes = nullptr;      // Y plane, then the UV plane
  int32_t newFrame = 0;
};

// Takes a new connection's format: the buffers are made again. 0.
int SetMovieRenderStoreFormat(MovieRenderStore* store, const MovieRenderFormat& format, const uint8_t* palette);
// Copies one sample (streaming thread); a sample shorter than the frame is
// not copied. 0, or -1 when nothing was copied.
int RenderMovieSample(MovieRenderStore* store, const uint8_t* data, uint64_t length);
// Frees the pixel buffer, the planes and the conversion image (made again by
// the next sample).
void FreeMovieRenderBuffers(MovieRenderStore* store);

// What a hand-over sees (pointers valid only inside the visitor).
struct MovieRenderView {
  const MovieRenderFormat* format;
  const uint8_t* palette;
  uint8_t* pixels;  // null when only planes are made
  MoviePlanes planes;  // y null when there are none
};
using MovieRenderVisitor = void (*)(const MovieRenderView& view, void* user);
// When a new frame waits: clears the flag and calls visit under the lock; 1,
// else 0.
int TakeMovieRenderFrame(MovieRenderStore* store, MovieRenderVisitor visit, void* user);

}  // namespace ReRaz
