// The pause and options menu's state: the page, the cursor, the key and
// button counts, the CODE entry and the help graphs. PauseMenu, DrawPadName,
// DrawKeyName and BuildSivveltHelp (ShellScreens.h) work on it; the main loop
// reads gMenuPage (ShellState.h) and gGuidePage. Kept from one pause to the next.
#pragma once

#include <cstdint>

namespace Trelvo {

extern int32_t gMenuCursor;       // row of the page; 99 none (mouse off the list)
extern int32_t gMenuKeyFrames;    // frames some assignable key has been down
extern int32_t gMenuButtonCount;  // pad slots on MENU (the CONTROLS page counts them)
extern int32_t CODE, gCodeDigit, gCodeWeight;
extern int32_t gSivveltHelp[2];   // HOW TO USE graph: Japanese, English

// Back to the state at start (page 0, cursor 0, no code, no help graphs).
void ResetMenuState();

// The CONTROLS page's second and third columns at the row whose unscaled
// offset is y.
void DrawPadName(int32_t y, int32_t slot);
void DrawKeyName(int32_t y, int32_t slot);

}  // namespace Trelvo
