// The sprite scene the engine's benchmark (sprite_scene_benchmark) and the
// peer program (tests/peers/sdl2) both draw, so that their figures compare:
// a 640 x 480 window, one 32 x 32 straight-alpha texture sampled nearest,
// alpha blending, a number of sprites a frame either unscaled at whole
// pixels or rotated and scaled about their centres, the back buffer cleared
// every frame. Also the clocks and the one-line report both print, which
// scripts/bench/sprite-peer.sh reads. Header only, Windows API alone.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rztest {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kTexture = 32;
constexpr int kSprites = 10000;
// Frames not counted: the first frames pay for shader and state creation.
constexpr int kWarmUpFrames = 10;
constexpr int kDefaultFrames = 100;

enum class Kind { kUnscaled, kRotated };

// The texture: a disc with a soft edge (so that the blend shows) over a
// colour gradient, straight (not premultiplied) alpha, 0xAARRGGBB.
inline std::vector<uint32_t> TexturePixels() {
  std::vector<uint32_t> pixels((size_t)kTexture * kTexture);
  for (int y = 0; y < kTexture; ++y)
    for (int x = 0; x < kTexture; ++x) {
      const double dx = x + 0.5 - kTexture / 2.0, dy = y + 0.5 - kTexture / 2.0;
      const double edge = 14.0 - std::sqrt(dx * dx + dy * dy);  // pixels inside the rim
      const int a = edge >= 2.0 ? 255 : edge <= 0.0 ? 0 : (int)(edge * 127.5);
      pixels[(size_t)y * kTexture + x] =
          (uint32_t)a << 24 | (uint32_t)(64 + x * 6) << 16 | (uint32_t)(255 - y * 6) << 8 | (uint32_t)(128 + x * 3);
    }
  return pixels;
}

// Sprite n of a frame: its centre for rotated sprites, its top-left corner
// (whole pixels) for unscaled ones; scale 1 to 1.75 and angle in radians.
struct Sprite {
  int x, y;
  double scale, angle;
};
inline Sprite SpriteAt(int n, int frame) {
  return Sprite{(n * 37 + frame) % 600, (n * 53) % 440, 1.0 + (n & 3) * 0.25, n * 0.01 + frame * 0.02};
}

inline double Milliseconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

// The process's user + kernel time, all threads (the driver's too).
inline double ProcessCpuMilliseconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ms = [](const FILETIME& t) { return (double)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) / 10000.0; };
  return ms(kernel) + ms(user);
}

// The command line both programs take: unscaled|rotated [frames] [cpu |
// software] [bits32]. "cpu" keeps the rasteriser from filling anything: the
// frame's CPU-bound part; "software" takes the library's software renderer;
// "bits32" asks the engine for a 32-bit screen in place of its default 16-bit
// one (the peer always draws in the display's 32 bits), so that both software
// renderers can be compared at one depth.
struct Options {
  Kind kind = Kind::kUnscaled;
  int frames = kDefaultFrames;
  bool cpuBound = false;
  bool software = false;
  bool bits32 = false;
};
inline bool ParseArguments(int argc, char** argv, Options* o) {
  if (argc < 2) return false;
  if (!std::strcmp(argv[1], "rotated")) {
    o->kind = Kind::kRotated;
  } else if (std::strcmp(argv[1], "unscaled") != 0) {
    return false;
  }
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "cpu")) {
      o->cpuBound = true;
    } else if (!std::strcmp(argv[i], "software")) {
      o->software = true;
    } else if (!std::strcmp(argv[i], "bits32")) {
      o->bits32 = true;
    } else {
      o->frames = std::atoi(argv[i]);
      if (o->frames < 1) return false;
    }
  }
  return !(o->cpuBound && o->software);
}
// The options, or false after the usage line.
inline bool ParseOptions(int argc, char** argv, Options* o) {
  if (ParseArguments(argc, argv, o)) return true;
  std::fprintf(stderr, "usage: %s unscaled|rotated [frames] [cpu | software] [bits32]\n", argv[0]);
  return false;
}

// The frames' figures. submit: the draw calls until the device has the
// whole frame (the batch flushed), clear and present excluded; clear and
// present: those calls alone (the present with the message pump after it);
// frame: wall time per frame; cpu: process time per frame.
struct Totals {
  double submit = 0, clear = 0, present = 0, start = 0, cpuStart = 0;
  int frames = 0;
};
inline void Report(const char* program, const Options& o, const Totals& t) {
  const double wall = Milliseconds() - t.start, cpu = ProcessCpuMilliseconds() - t.cpuStart;
  std::printf("%s%s %s %s frame_ms %.3f cpu_ms %.3f submit_ms %.3f clear_ms %.3f present_ms %.3f\n", program,
              o.software ? "-software" : "", o.kind == Kind::kRotated ? "rotated" : "unscaled",
              o.cpuBound ? "cpu" : "full", wall / t.frames, cpu / t.frames, t.submit / t.frames, t.clear / t.frames,
              t.present / t.frames);
  std::fflush(stdout);
}

// Runs the warm-up and counted frames; draw(frame) draws one frame's
// sprites and flushes them to the device, clear() and present() the rest.
template <typename Clear, typename Draw, typename Present>
Totals RunFrames(const Options& o, Clear clear, Draw draw, Present present, bool (*pump)()) {
  Totals t;
  int frame = 0;
  for (int i = 0; i < kWarmUpFrames; ++i, ++frame) {
    clear();
    draw(frame);
    present();
    if (!pump()) return t;
  }
  t.start = Milliseconds();
  t.cpuStart = ProcessCpuMilliseconds();
  for (int i = 0; i < o.frames; ++i, ++frame) {
    const double cleared = Milliseconds();
    clear();
    const double drawn = Milliseconds();
    draw(frame);
    const double presented = Milliseconds();
    present();
    ++t.frames;
    const bool more = pump();
    t.clear += drawn - cleared;
    t.submit += presented - drawn;
    t.present += Milliseconds() - presented;
    if (!more) break;
  }
  return t;
}

}  // namespace rztest
