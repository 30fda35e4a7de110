// The background media's host test bench: the shell's fake engine (clock,
// input, records of draws and sounds) plus a recording back end for the
// movie, sound, graph, font and screen calls the feature makes, scripted
// load results and random numbers, and a temporary feature folder whose
// three files the real engine file layer reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EnginePort.h"
#include "FakeEngine.h"
#include "Media.h"
#include "MediaState.h"

namespace rztest {

struct MediaItem {
  std::string kind;   // "graph", "movie", "sound", "screen", "font"
  std::string path;
  int loadState = 0;  // QueryHandleLoading: 1 loading, 0 done
  int width = 640, height = 360;
  int totalFrames = 300, frameTimeUs = 33333;  // a 10 s movie
  int timeMs = 0;
  int64_t soundTotalMs = 10000;
  bool playing = false;
  int volume = -1;
  int size = 0;  // fonts
};

struct MediaDraw {
  std::string what;  // "rot", "xy", "point", "quad", "rect", "text"
  int32_t target;    // draw target at the time
  int x, y, cx, cy;
  double sx, sy;
  int32_t graph;
  std::string text;
};

struct MediaFake {
  std::map<int32_t, MediaItem> items;
  int32_t next = 500;
  int32_t target = -2;
  std::vector<std::string> failing;     // paths whose loads fail
  bool loadsPending = false;            // new loads stay in flight until Finish
  std::vector<int32_t> randoms;         // scripted answers, then a fixed-seed sequence
  uint64_t seed = 12345;
  std::vector<std::string> calls;       // movie and sound control calls in order
  std::vector<MediaDraw> draws;
  std::vector<int> blends;
  int asyncFlag = 0;

  void Install();
  MediaItem* Item(int32_t handle);
  int32_t Add(const std::string& kind, const std::string& path);
  void FinishLoads();
  int Count(const std::string& prefix) const;
  std::vector<MediaDraw> DrawsOf(int32_t graph) const;
};

MediaFake& Media();

namespace fs = std::filesystem;

// Start-up of the feature as the shell runs it, on a width x height area.
inline void StartLikeTheShell(int width, int height,
                              Trelvo::SivveltPanelLoad panel = Trelvo::SivveltPanelLoad::AtSetUp) {
  using namespace Trelvo;
  gSivvelt.font = eng::CreateFontHandle(nullptr, 38, 9, 2, 0, -1);
  gSivvelt.fontHalf = eng::GetFontHandleSize(gSivvelt.font) / 2;
  gSivvelt.textColour = (int32_t)eng::MakeScreenColorValue(255, 255, 255);
  gSivvelt.edgeColour = (int32_t)eng::MakeScreenColorValue(0, 0, 0);
  gSivvelt.runState = 1;
  gSivvelt.hideDelayMs = 500;
  gSivvelt.extraToggle = 1;
  InitSivvelt(panel);
  gSivvelt.areaWidth = width;
  gSivvelt.areaHeight = height;
  const float scale = height / 1080.0f < width / 700.0f ? height / 1080.0f : width / 700.0f;
  gSivvelt.panelScale = scale < 0.3f ? 0.3f : scale > 1.0f ? 1.0f : scale;
  gSivvelt.centreX = width / 2;
  gSivvelt.centreY = height / 2;
}

class MediaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
  // A file of the given bytes under the feature folder (folders made).
  std::string Write(const std::string& relative, const std::string& bytes) const;
  std::string Read(const std::string& relative) const;
  // Runs one frame of the player and the panel: advances the clock by ms,
  // then player and panel as the shell calls them.
  void Frame(int ms, bool button = false, int x = -1, int y = -1);
  // Start-up as the shell runs it, on a 1280 x 720 area.
  void Start(int width = 1280, int height = 720,
             Trelvo::SivveltPanelLoad panel = Trelvo::SivveltPanelLoad::AtSetUp);
  fs::path root;
  int mouseX = 0, mouseY = 0;
};

}  // namespace rztest
