// The engine rows the world's fuzz targets need, answered without an engine:
// graphs are numbers with a fixed size, every draw and filter succeeds, files
// come from two buffers the target fills. Header-only: each target is one
// executable.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "EnginePort.h"
#include "ShellState.h"
#include "World.h"

namespace rzfuzz {

// Replaces the engine with a table of canned answers, so world code runs on bytes the target
// supplies. The three buffers are function-local statics returned by reference; the read rows look
// at them on each call, so a target can refill them between runs without installing again. Graph
// handles come from one counter, and the size query derives its answer from the handle alone.
inline std::vector<uint8_t>& MapFile() {
  static std::vector<uint8_t> file;
  return file;
}
inline std::vector<uint8_t>& ObjFile() {
  static std::vector<uint8_t> file;
  return file;
}
inline std::vector<uint8_t>& PostFile() {
  static std::vector<uint8_t> file;
  return file;
}

// Copies the smaller of the file's size and the request, and returns that count. A 10-byte file
// asked for 64 gives 10; an empty one gives 0 and leaves the buffer untouched.
inline int64_t Serve(const std::vector<uint8_t>& file, void* buffer, int64_t bytes) {
  const int64_t n = (int64_t)file.size() < bytes ? (int64_t)file.size() : bytes;
  if (n > 0) std::memcpy(buffer, file.data(), (size_t)n);
  return n;
}

inline void InstallFakeEngine() {
  using namespace Trelvo;
  // Later calls return at once, so rows a target has changed since the first call stay changed.
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Static so that the captureless lambdas can use it. It is not reset between runs, so handles
  // keep rising.
  static int32_t next = 1000;
  EngineTable& t = InstalledEngineTable();
  t.AddLogNarrow = [](const char*) { return 0; };
  t.ReadEngineFile = [](const char* path, void* buffer, int64_t bytes) -> int64_t {
    // MAP is tested first, so a path holding both words gets the map buffer.
    if (std::strstr(path, "MAP")) return Serve(MapFile(), buffer, bytes);
    if (std::strstr(path, "OBJ")) return Serve(ObjFile(), buffer, bytes);
    return -1;
  };
  t.ReadRawFileNarrow = [](const char*, void* buffer, int64_t bytes) { return Serve(PostFile(), buffer, bytes); };
  t.LoadGraphFromFile = [](const char*) { return next++; };
  t.CreateSubRectGraph = [](int, int, int, int, int32_t) { return next++; };
  t.CreateDrawableGraph = [](int, int, int) { return next++; };
  t.QueryGraphSize = [](int32_t graph, int32_t* w, int32_t* h) {
    if (graph < 1000) return -1;
    // Sizes vary by handle but repeat for the same one: graph 1000 is 30 by 24, graph 1001 is 24
    // by 25.
    if (w) *w = 24 + graph % 7;
    if (h) *h = 24 + graph % 5;
    return 0;
  };
  t.DeleteEngineHandle = [](int32_t) { return 0; };
  t.MakeScreenColorValue = [](int r, int g, int b) { return (uint32_t)((r & 255) << 16 | (g & 255) << 8 | (b & 255)); };
  t.SetBlendModeParam = [](int, int) { return 0; };
  t.SetDrawTarget = [](int32_t) { return 0; };
  t.ClearDrawTarget = [] { return 0; };
  t.DrawRectangle = [](int, int, int, int, uint32_t, int) { return 0; };
  t.DrawGraphAtPoint = [](int, int, int32_t, int) { return 0; };
  t.DrawGraphRotatedAboutCentre = [](int, int, int, int, double, double, int32_t, int, int, int) { return 0; };
  t.DrawGraphRotatedAboutCentreFloat = [](float, float, float, float, double, double, int32_t, int, int, int) {
    return 0;
  };
  t.DrawGraphRotatedScaledXYFloat = [](float, float, float, float, double, double, double, int32_t, int, int, int) {
    return 0;
  };
  t.DrawGraphPartRotatedAboutCentre = [](float, float, int, int, int, int, float, float, double, double, double,
                                         int32_t, int, int, int) { return 0; };
  t.SetAddedDrawColor = [](int, int, int) { return 0; };
  t.SetDrawBright = [](int, int, int) { return 0; };
  t.ApplyGraphFilter = [](int32_t, int, int, int, int, int, int) { return 0; };
  t.ApplyGraphBlend = [](int32_t, int32_t, int, int, int, int, int, int) { return 0; };
  t.StartPadVibration = [](int, int, int, int) { return 0; };
  t.StopPadVibration = [](int, int) { return 0; };
  t.LoadSoundFromFile = [](const char*, int, int) { return -1; };
}

}  // namespace rzfuzz
