// The world window tests' shared scene: the engine started once per process,
// a small stage with placed objects and post-processing, and the comparison
// of the drawn back screen with a checked-in image.
#pragma once

#include "Assets.h"
#include "D3D11TestSupport.h"
#include "EnginePort.h"
#include "MainLoop.h"
#include "RzTestSupport.h"
#include "ShellState.h"
#include "StageFormat.h"
#include "World.h"

namespace rztest {

using rzd3d::Image;
using rzd3d::Rgba;

bool EngineStarted();
int32_t Filled(int w, int h, int r, int g, int b);
void BuildScene();
// One frame of the scene through the game's frame drawing (the end of the
// previous frame first, as the main loop does), read back from the back screen.
Image DrawSceneFrame();
// The drawn back screen against a checked-in image: each channel within 4,
// at most 0.1 % of the pixels outside. RZ_REFERENCE_OUT=<file> writes the drawn
// one.
void ExpectMatchesReference(const Image& drawn, const char* fixture);

class WorldWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { Trelvo::RestoreDefaultEngineTable(); }
};

}  // namespace rztest
