// The fixture of the shell's host tests: compiled-in globals, fresh module
// state and the fake engine in every case; the real engine table afterwards.
#pragma once

#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "Input.h"
#include "MainLoop.h"
#include "ShellLeast.h"
#include "ShellState.h"
#include "SoundFx.h"

namespace rztest {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Trelvo::ResetShellGlobals();
    Trelvo::ResetInputState();
    Trelvo::ResetSoundState();
    Trelvo::ResetLoopState();
    Trelvo::ResetDisplayModeState();
    Trelvo::gPauseMenuHook = nullptr;
    Fake().Install();
  }
  void TearDown() override {
    Trelvo::gPauseMenuHook = nullptr;
    Trelvo::RestoreDefaultEngineTable();
  }
};

}  // namespace rztest
