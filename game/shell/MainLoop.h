// Start-up (the program's entry up to the first frame), the main loop and its
// frame pacing: frame counters, the drawn-frame flag, the per-frame
// order of the world's update and drawing, and the pause menu's commands.
// GameMain is what WinMain runs; tests run single frames.
#pragma once

#include <cstdint>

namespace Trelvo {

// The whole program: start-up, the loop, shutdown. 0, or a GameExit code: the
// engine did not start, a data file did not load, a save was not written.
int GameMain();
// Reads the window save and "sys/sys.txt", sets the engine up, starts it and
// applies the settings that follow the start; -1 when the start failed.
int LoadStartupSettings();
void ApplyDisplayMode();
// Restores the window with the framed style and redraws its frame.
void ShowFramedWindow();
// Forgets the display choice and window mode applied last (tests).
void ResetDisplayModeState();

// The loop's own state: 0 pause menu, 1 playing; frames at zero hit points
// since a beat pulse.
struct LoopState {
  int32_t runState;
  int32_t pulseCounter;
  // Frames after which the loop ends as a close request ends it (0: no
  // limit); for scripted runs of the program.
  int32_t frameLimit;
  int32_t framesRun;
};
extern LoopState gLoop;

enum class FrameEnd { Continue, Quit, SaveAndQuit };
// One frame of the loop (steps 1 to 15).
FrameEnd RunFrame();
// Runs frames until the loop ends, saving on the menu's quit, then stops the
// engine (after 100 ms); returns 0, or GameExit::SaveFailed once the player
// was told that a save could not be written.
int RunMainLoop();

int32_t EndFrame();
// Clears or fades the layers for the frame to be drawn next (the loop's step
// 14, after EndFrame chose to draw it).
void PrepareLayersForDrawnFrame();
void UpdateFrame();
void DrawFrame();

// Start-up applies the feature switch as the menu's command 20 does, unsaved.
void ApplyFeatureSwitchAtStart();

// Tests script the menu's commands: when set, the loop calls this in place
// of PauseMenu.
extern int32_t (*gPauseMenuHook)();

// Scripted runs time a frame's update and drawing: when set, the loop calls
// this before the update, after it and after the drawing, and once a frame
// after the pacing has chosen whether the next frame is drawn (gDrawnFrame),
// so that a script can draw fewer frames than a machine that keeps up.
enum class FramePoint { UpdateStart, UpdateEnd, DrawEnd, DrawChosen };
extern void (*gFrameProbe)(FramePoint point);

// Back to the state before the first frame and the first display mode (tests).
void ResetLoopState();

}  // namespace Trelvo
