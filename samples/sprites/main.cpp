// A small program on the engine: loads sprites (premultiplied, as the game
// does) and draws an animated scene at 60 frames a second until the window is
// closed. "--frames N" closes it by itself after N frames, for scripts and
// tests. The sprites are read from the "data" folder beside the program.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/RzClock.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzHandle.h"
#include "Image/RzImageDecode.h"
#include "Core/RzLastError.h"
#include "System/RzSystem.h"
#include "System/RzWindow.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr double kFrameMicroseconds = 1000000.0 / 60.0;

struct Ball {
  float x, y, vx, vy;
};

// The folder of the program itself, so it runs from any working folder.
void DataPath(const char* name, char* out, size_t size) {
  char exe[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) exe[0] = 0;
  char* slash = std::strrchr(exe, '\\');
  if (!slash) slash = std::strrchr(exe, '/');
  if (slash) slash[1] = 0;
  std::snprintf(out, size, "%sdata\\%s", slash ? exe : "", name);
}

int32_t Load(const char* name) {
  char path[MAX_PATH + 32];
  DataPath(name, path, sizeof path);
  const int32_t graph = ReRaz::LoadGraphFromFile(path);
  if (graph < 0) std::fprintf(stderr, "cannot load %s\n", path);
  return graph;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ReRaz;
  long frames = 0;  // 0: until the window is closed
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::strtol(argv[++i], nullptr, 10);
  }

  SetWindowTitleW(L"RIvodaz sprites");
  SetWindowClassName("RzSprites");
  ChangeWindowMode(1);
  SetRunWhileInactive(1);
  if (StartEngine() != 0) {
    std::fprintf(stderr, "The engine did not start (last error 0x%X)\n", (unsigned)GetLastErrorCode());
    return 1;
  }
  SetPremultipliedAlphaOnLoad(1);
  SetBlendModeParam(17, 255);
  SetCloseButtonDestroysWindow(0);
  SetDrawTarget(kScreenBack);

  const int32_t ball = Load("ball.png"), star = Load("star.png"), tile = Load("tile.png");
  if (ball < 0 || star < 0 || tile < 0) {
    StopEngine();
    return 1;
  }

  Ball balls[48];
  for (int i = 0; i < 48; ++i) {
    balls[i] = Ball{(float)(20 + (i * 97) % 600), (float)(20 + (i * 53) % 440), (float)((i % 7) - 3) * 0.9f + 0.5f,
                    (float)((i % 5) - 2) * 1.1f + 0.3f};
  }

  const uint32_t white = MakeScreenColorValue(255, 255, 255);
  const int64_t start = GetRawTimerCount();
  double deadline = 0;
  for (long frame = 0; frames == 0 || frame < frames; ++frame) {
    const double t = frame / 60.0;
    SetBackgroundColor(16, 24, 40, 255);
    ClearDrawTarget(nullptr);

    // Floor of tiles, scrolling.
    const int scroll = (int)(frame % 16);
    for (int y = kHeight - 48; y < kHeight; y += 16)
      for (int x = -16; x < kWidth; x += 16) DrawGraphAtPoint(x + scroll, y, tile, 1);

    // Bouncing balls.
    for (Ball& b : balls) {
      b.x += b.vx;
      b.y += b.vy;
      if (b.x < 0 || b.x > kWidth - 32) b.vx = -b.vx;
      if (b.y < 0 || b.y > kHeight - 80) b.vy = -b.vy;
      DrawGraphAtPointFloat(b.x, b.y, ball, 1);
    }

    // A ring of turning stars, pulsing.
    for (int i = 0; i < 12; ++i) {
      const double a = t * 0.8 + i * (6.283185307 / 12);
      const double scale = 1.0 + 0.35 * std::sin(t * 3 + i);
      DrawGraphRotatedAboutCentre(320 + (int)(150 * std::cos(a)), 200 + (int)(110 * std::sin(a)), 16, 16, scale,
                                  t * 2 + i, star, 1, 0, 0);
    }

    // Additive glow and a frame around the play field.
    SetBlendModeParam(2, 96);
    DrawCircleShape(320, 200, 40 + (int)(10 * std::sin(t * 2)), MakeScreenColorValue(80, 120, 255), 1, 1);
    SetBlendModeParam(17, 255);
    DrawRectangleSmooth(8.5f, 8.5f, kWidth - 8.5f, kHeight - 56.5f, white, 0, 2.0f);

    if (FlipScreen() < 0) break;
    if (PumpEngineMessages() != 0) break;
    if (CheckCloseButtonPressed(1)) break;

    // 60 Hz: each frame has its deadline; a frame late by more than half a
    // second starts the count again instead of hurrying to catch up.
    deadline += kFrameMicroseconds;
    const double now = (double)TimerCountToMicroseconds(GetRawTimerCount() - start);
    if (now > deadline + 500000) deadline = now;
    if (deadline - now >= 1000) WaitMilliseconds((int)((deadline - now) / 1000));
  }

  DeleteEngineHandle(ball);
  DeleteEngineHandle(star);
  DeleteEngineHandle(tile);
  StopEngine();
  return 0;
}
