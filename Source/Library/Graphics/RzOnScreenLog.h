// The on-screen log: lines of text with a colour and an edge colour per
// character, drawn over the screen by the screen flip (RzScreenFlip.cpp)
// while its display flag is set. Start-up and shutdown (RzSystemWin.cpp) set
// it up and tear it down. It sits on the graphics side, apart from the log
// file (RzLog.h), so that the log needs no fonts or display.
#pragma once

#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

// Nothing in the engine sets the display flag or writes the text: tests do,
// through the state.
constexpr int kOnScreenLines = 80;
constexpr int kOnScreenLineUnits = 255;
struct OnScreenLogState {
  int32_t setUp;
  int32_t displayFlag;  // the screen flip draws the log only while set
  int32_t charSize;
  int32_t ownFont;      // -1 none, -2 creation failed
  int32_t fontLost;     // the font's deleted-flag: 1 when it must be made again
  int32_t callerFont;   // 0: none
  int32_t area[4];      // all 0: the whole screen
  WChar text[kOnScreenLines][kOnScreenLineUnits];
  uint32_t color[kOnScreenLines][kOnScreenLineUnits];
  uint32_t edgeColor[kOnScreenLines][kOnScreenLineUnits];
};
extern OnScreenLogState g_OnScreen;
int InitOnScreenLog();  // -1 unless the display is ready
int CreateOnScreenLogFont();
int DrawOnScreenLog();
int GetOnScreenLogDrawFlag();
int TermOnScreenLog();

}  // namespace ReRaz
