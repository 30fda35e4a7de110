// What the test build adds around the shipped game: engine rows wrapped so
// that the script runs once a frame (after the message pump) and at each
// drawn frame's flip, keys sent through SendInput as a player types them, the
// back screen written to PNG files, the texts of a frame recorded, the window
// read back from the X display, and the report file. Used by PlayScript.cpp
// and ScriptMain.cpp only; never part of the shipped program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Trelvo {
namespace Script {

struct ProbeSetup {
  uint32_t seed;
  std::string shotFolder;  // where the PNG files go
  std::string reportPath;
  // Called after every message pump (frame end) and at every drawn flip
  // (before the picture is presented).
  void (*onFrameEnd)();
  void (*onDrawnFlip)();
  // 0: the game runs on the real clock and paces itself. N > 0: the script
  // clock: the game's clock moves 1/60 s a frame whatever the frame cost, so
  // the pacing sees a machine that keeps up and the course never depends on
  // the machine's speed; of those frames only one in N is drawn (and those a
  // shot asks for, DrawNextFrame).
  int drawEvery = 0;
};

// Installs the wrapped rows; the engine log stays on so its exit report is kept.
// Every update starts from the generator seeded by the seed, the phase and the
// updates run in that phase, so a run's game states do not depend on which
// frames were drawn.
void InstallProbe(const ProbeSetup& setup);

// The play phase's frame figures as one report line ("figures ..."): frames
// updated and drawn, median and 99th percentile of the update's and the
// drawing's milliseconds (main thread, present excluded), the main thread's
// CPU milliseconds of both per updated frame, the present's milliseconds (the
// wait for the device included), the frame interval and the mean count of
// live objects after an update.
void ReportFrameFigures();

// The next frame is drawn whatever the pacing chose (call from onFrameEnd).
void DrawNextFrame();

// Keys, by Windows virtual-key code.
void PressKey(int virtualKey);
void ReleaseKey(int virtualKey);
// True once the game's own key state (gKeys) shows the key down.
bool GameSeesKey(int virtualKey);
// Whether the game's window has the keyboard.
bool GameHasFocus();
// True while a key the script sent down is not yet released.
bool AnyKeyHeld();
// Releases every key the script holds (end of run, failure).
void ReleaseAllKeys();

struct Rgb8 {
  uint8_t r, g, b;
};
static_assert(sizeof(Rgb8) == 3, "pixels are written and read as packed RGB");
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb8> pixels;
};
// The back screen as drawn so far this frame (call from onDrawnFlip).
Picture ReadBackScreen();
// A draw target's pixels (alpha dropped), w x h from its corner.
Picture ReadTarget(int32_t target, int w, int h);
// Writes a picture as <shot folder>/<name>.png; false on failure.
bool WritePicture(const Picture& picture, const char* name);
// A PNG file; empty when it cannot be read.
Picture ReadPicture(const std::string& path);
// The engine window's client area as the X display shows it.
Picture ReadWindowFromDisplay();

// Texts drawn through the game's text rows since the last call.
std::vector<std::string> TakeDrawnTexts();

// One line of the report ("key value..."), flushed at once.
void Report(const char* format, ...);
double SecondsSinceStart();
// CPU time of the whole process (every thread, the renderer's included).
double ProcessCpuSeconds();

}  // namespace Script
}  // namespace Trelvo
