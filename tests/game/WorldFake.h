// A recording fake of the engine rows the game world draws and reads through:
// every draw-state, draw, filter and blend call is kept as one line of text
// (a call log to compare with a golden list), graphs are numbered handles
// with sizes, and files (engine and raw) come from an in-memory table. Used
// with the shell's fake (clock, input, sound) by the world's host tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Assets.h"
#include "FakeEngine.h"
#include "Core/RzRandom.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "World.h"

namespace rztest {

struct WorldFake {
  std::vector<std::string> calls;               // the call log
  std::map<std::string, std::vector<uint8_t>> files;  // by path, engine and raw files alike
  std::map<std::string, std::pair<int, int>> images;  // loadable image files and their sizes
  std::map<int32_t, std::pair<int, int>> graphs;      // live graph handles and sizes
  std::vector<int32_t> deleted;
  int32_t nextGraph = 1000;
  bool logging = true;

  void Install();
  // Log lines whose text starts with one of the prefixes (all when empty).
  std::vector<std::string> Lines(const std::vector<std::string>& prefixes = {}) const;
  int32_t MakeGraph(int w, int h);
};

WorldFake& World();

// Compiled-in shell and world state, both fakes, a fixed random seed.
class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Trelvo::ResetShellGlobals();
    Fake().Install();
    World().Install();
    Trelvo::ResetWorldState();
    ReRaz::SeedMtRandom(20261215);
    Trelvo::gDrawnFrame = 1;
    Trelvo::gHalfFrame = 1;
    World().calls.clear();
  }
  void TearDown() override { Trelvo::RestoreDefaultEngineTable(); }
};

// Units in open water (the surface at y 0), the camera at scale 1, the
// effect rows loaded and the sound state cleared.
class UnitWorldTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    Trelvo::ResetSoundState();
    Trelvo::LoadEffectTable();
    Trelvo::gSURF = 0;
    Trelvo::gDSPs = 1;
  }
};

}  // namespace rztest
