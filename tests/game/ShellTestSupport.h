// The fixture of the shell's host tests: compiled-in globals, fresh module
// state and the fake engine in every case; the real engine table afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "FakeEngine.h"
#include "GameFaults.h"
#include "Input.h"
#include "MainLoop.h"
#include "ModeLogic.h"
#include "PauseMenu.h"
#include "ScreenEffects.h"
#include "ShellState.h"
#include "SoundFx.h"
#include "SurfaceLight.h"

namespace rztest {

// A new empty folder under the system's temporary folder ("" on failure).
inline std::string MakeTempFolder(const char* prefix) {
#ifdef _WIN32
  // Falls back to the current folder when TEMP is not set.
  const char* base = std::getenv("TEMP");
  static int serial;
  // _mkdir fails if the name is taken, and serial grows with each attempt, so a retry tries a new
  // name; after 100 failures the result is "".
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = std::string(base ? base : ".") + "\\" + prefix + std::to_string(_getpid()) + "_" +
                             std::to_string(serial++);
    if (_mkdir(path.c_str()) == 0) return path;
  }
  return "";
#else
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string,
  // which then holds the real path.
  std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
  return mkdtemp(&pattern[0]) ? pattern : "";
#endif
}

// Removes an empty folder only, so a test deletes its files first; 0 means success.
inline int RemoveFolder(const std::string& path) {
#ifdef _WIN32
  return _rmdir(path.c_str());
#else
  return rmdir(path.c_str());
#endif
}

// Creates one level: the parent must exist, and an existing folder gives a non-zero result.
inline int MakeFolder(const std::string& path) {
#ifdef _WIN32
  return _mkdir(path.c_str());
#else
  return mkdir(path.c_str(), 0700);
#endif
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Trelvo::ResetShellGlobals();
    Trelvo::ResetInputState();
    Trelvo::ResetSoundState();
    Trelvo::ResetLoopState();
    Trelvo::ResetDisplayModeState();
    Trelvo::ResetMenuState();
    Trelvo::ResetScreenEffects();
    Trelvo::ResetModeState();
    Trelvo::ResetSurfaceState();
    Trelvo::ResetFaultState();
    Trelvo::gPauseMenuHook = nullptr;
    // Resets the fake's records and input as well as the table rows, so a test scripts its input
    // after this.
    Fake().Install();
  }
  void TearDown() override {
    // Cleared here too, so that a hook set by a test does not outlive it.
    Trelvo::gPauseMenuHook = nullptr;
    Trelvo::RestoreDefaultEngineTable();
  }
};

}  // namespace rztest
