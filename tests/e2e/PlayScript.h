// The scripts of the test build: each is a list of steps, and each step waits
// for a game state (phase, phase timer, stage clear, menu page and cursor),
// then types a key, holds or releases one, or takes a named screenshot.
// ScriptMain.cpp runs one by name; the probe calls the stepper each frame.
#pragma once

#include <cstdint>

namespace Trelvo {
namespace Script {

// Selects the script; false when there is none of that name.
bool SelectScript(const char* name);
// The names of the scripts, blank-separated (usage text).
const char* ScriptNames();
// Per frame, after the message pump.
void StepAtFrameEnd();
// Per drawn frame, before the flip.
void StepAtDrawnFlip();
// True when every step ran; the failure (or nothing) otherwise.
bool ScriptFinished();
const char* ScriptFailure();
// Each shot is also compared with <folder>/<shot>.png where that exists:
// the report counts the pixels with a channel off by more than tolerance.
void AddShotComparison(const char* folder, int tolerance);
// Gives the whole run this long before the script fails.
void SetScriptDeadline(double seconds);

}  // namespace Script
}  // namespace Trelvo
