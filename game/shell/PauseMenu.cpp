// The pause and options menu: one step a frame while the game is paused
// (input decode, the new key, the cursor, the page's rows, the marker), the
// CONTROLS page's names and the help screens of the background-media
// feature. Called by the main loop (PauseMenu) and start-up
// (BuildSivveltHelp); its texts are in MenuText.h.
#include "PauseMenu.h"

#include <cstdio>

#include "EnginePort.h"
#include "Input.h"
#include "MenuText.h"
#include "ShellScreens.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

int32_t gMenuCursor, gMenuKeyFrames, gMenuButtonCount;
int32_t CODE, gCodeDigit, gCodeWeight;
int32_t gSivveltHelp[2] = {-1, -1};
int32_t gGuidePage;

namespace {

enum Page : int32_t { kMain = 0, kSound = 1, kWindow = 2, kControls = 3, kOther = 4, kGuide = 5, kSivvelt = 7, kHelp = 8 };

constexpr int32_t kNoRow = 99;
// Frames the input stays locked after a direction and after a confirm.
constexpr int32_t kDirectionLock = 12, kConfirmLock = 15;

// Rows of each page (GUIDE BOOK and HOW TO USE: one; OTHER's VER row is not
// selectable).
int32_t PageRows(int32_t page) {
  switch (page) {
    case kMain: return 9;
    case kSound: return 3;
    case kWindow: return 2;
    case kControls: return 17;
    case kOther: return 7;
    case kSivvelt: return 8;
    default: return 1;
  }
}

int32_t RowPitch(int32_t page) { return page == kControls ? 50 : 65; }

const char* Text(const MenuText& text) { return gLanguage == 0 ? text.japanese : text.english; }

bool KeyDown(int32_t code) { return code >= 0 && code < 256 && gKeys[code] != 0; }

// What this frame's input asks of the page.
struct Request {
  bool up, down, decrease, increase, confirm;
  int32_t newKey;  // a key pressed this frame, else -1
};

// One frame of the page: its drawing and its result.
struct Pass {
  Request in;
  int32_t result = 0;
  float s = 1.0f;  // gLayoutScale
};

// Screen position of a row: unscaled offset y from the top of the list.
int32_t RowX(const Pass& pass, float column) { return (int32_t)(150.0f + column * pass.s); }
int32_t RowY(const Pass& pass, int32_t y) { return (int32_t)(520.0f + (float)y * pass.s); }
int32_t RowOffset(int32_t page, int32_t row) { return 50 + RowPitch(page) * row; }

void DrawAt(const Pass& pass, float column, int32_t y, const char* text) {
  if (!gDrawnFrame) return;
  const double scale = 3.5 * pass.s;
  eng::DrawScaledTextWithFont(RowX(pass, column), RowY(pass, y), scale, scale, text, (uint32_t)gTextColour,
                              gGameFont);
}

void DrawRow(const Pass& pass, int32_t row, const char* text) {
  DrawAt(pass, 60.0f, RowOffset(gMenuPage, row), text);
}

void DrawValueRow(const Pass& pass, int32_t row, const MenuText& format, int32_t value) {
  char line[160];
  std::snprintf(line, sizeof line, Text(format), value);
  DrawRow(pass, row, line);
}

void DrawCodeRow(const Pass& pass, int32_t row) {
  char line[160];
  if (gCodeWeight == 10000000) {
    std::snprintf(line, sizeof line, Text(kCodeFirst), gCodeDigit);
  } else if (gCodeWeight < 1) {
    std::snprintf(line, sizeof line, Text(kCodeDone), CODE);
  } else {
    std::snprintf(line, sizeof line, Text(kCodeMore), CODE / gCodeWeight / 10, gCodeDigit);
  }
  DrawRow(pass, row, line);
}

// Goes to a page at a row (mouse mode: no row); no later row of this pass
// acts on the confirm, nor on the key that gave it (CONTROLS' rows would
// assign it to the row the cursor lands on).
void GoTo(Pass& pass, int32_t page, int32_t row) {
  gMenuPage = page;
  gMenuCursor = gMouseMode == 1 ? kNoRow : row;
  pass.in.confirm = false;
  pass.in.newKey = -1;
}

bool On(int32_t row) { return gMenuCursor == row; }

// A setting counted in steps, wrapping within 0..count-1.
void Step(const Pass& pass, int32_t* value, int32_t count) {
  if (pass.in.decrease) *value -= 1;
  if (pass.in.increase) *value += 1;
  if (*value < 0) *value += count;
  if (*value > count - 1) *value -= count;
}

// A 0..20 setting shown in percent.
void VolumeRow(Pass& pass, int32_t row, const MenuText& format, int32_t* value) {
  DrawValueRow(pass, row, format, *value * 5);
  if (On(row)) Step(pass, value, 21);
}

// Key names by code (the first listed wins): the CONTROLS page looks up
// sixteen a frame.
struct KeyNameByCode {
  const char* name[256] = {};
  constexpr KeyNameByCode() {
    for (const KeyName& key : kKeyNames) {
      if (key.code >= 0 && key.code < 256 && !name[key.code]) name[key.code] = key.name;
    }
  }
};
constexpr KeyNameByCode kKeyNameByCode;

Request Decode() {
  Request in = {};
  in.newKey = -1;
  if (cB1 == 0 && gInputLock <= 0) {
    if (gHoldUp && !KeyDown(KeyAssignment[0])) {
      in.up = true;
    } else if (gHoldDown && !KeyDown(KeyAssignment[1])) {
      in.down = true;
    } else if ((gHoldLeft && !KeyDown(KeyAssignment[2])) || gWheel < 0) {
      in.decrease = true;
    } else if ((gHoldRight && !KeyDown(KeyAssignment[3])) || gWheel >= 1) {
      in.increase = true;
    } else if (cB2 || cB3 || cB4 || gHoldStart || KeyDown(kKeyReturn) || gMouseL) {
      in.confirm = true;
    }
    if (in.up || in.down || in.decrease || in.increase) gInputLock = kDirectionLock;
    if (in.confirm) gInputLock = kConfirmLock;
  }
  // The lowest key down, once per press; the arrows, INSERT and DELETE move
  // the menu and are never assigned.
  int32_t candidate = -1;
  for (int32_t code = 0; code < 256 && candidate < 0; ++code) {
    const bool skipped = code == 200 || code == 203 || code == 205 || code == 208 || code == 210 || code == 211;
    if (!skipped && gKeys[code]) candidate = code;
  }
  if (candidate >= 0) {
    gMenuKeyFrames += 1;
    if (gMenuKeyFrames == 1) in.newKey = candidate;
  } else {
    gMenuKeyFrames = 0;
  }
  return in;
}

void MoveCursor(const Request& in) {
  const int32_t page = gMenuPage, rows = PageRows(page);
  if (gMouseMode == 0 && gMenuCursor >= kNoRow) gMenuCursor = 0;
  if (gMouseMode == 1) {
    gMenuCursor = (int32_t)(((float)gMouseY - 50.0f) / gLayerScale / (float)RowPitch(page));
    if (gMouseY < 50 || gMouseX >= 600) gMenuCursor = kNoRow;
  } else {
    if (in.up) gMenuCursor -= 1;
    if (in.down) gMenuCursor += 1;
  }
  if (page == kGuide || page == kHelp) {
    if (gMouseMode == 1) {
      if (gMenuCursor > 0) gMenuCursor = kNoRow;
    } else if (gMenuCursor > 0) {
      gMenuCursor -= 1;
    } else if (gMenuCursor < 0) {
      gMenuCursor += 1;
    }
  } else if (gMouseMode == 0) {
    if (gMenuCursor < 0) gMenuCursor += rows;
    if (gMenuCursor > rows - 1) gMenuCursor -= rows;
  } else if (gMenuCursor > rows - 1) {
    gMenuCursor = kNoRow;
  }
}

void MainPage(Pass& pass) {
  // Pages opened by rows 2..7, in row order.
  constexpr int32_t kOpens[9] = {-1, -1, kGuide, kSound, kWindow, kControls, kSivvelt, kOther, -1};
  for (int32_t row = 0; row < 9; ++row) {
    DrawRow(pass, row, Text(kMainRows[row]));
    if (!On(row) || !pass.in.confirm) continue;
    if (row == 0 || row == 1) {
      pass.result = row + 1;
      gMenuCursor = gMouseMode == 1 ? kNoRow : 0;
    } else if (row == 8) {
      pass.result = -1;
    } else {
      if (row == 7) CODE = 0;
      GoTo(pass, kOpens[row], 0);
    }
  }
}

void SoundPage(Pass& pass) {
  DrawRow(pass, 0, Text(kOk));
  if (On(0) && pass.in.confirm) GoTo(pass, kMain, 3);
  VolumeRow(pass, 1, kSeVolRow, &gSeVol);
  VolumeRow(pass, 2, kBgmVolRow, &gBgmVol);
}

void WindowPage(Pass& pass) {
  if (gWindowMode == 1) {
    pass.result = 10;
    GoTo(pass, kMain, 4);
  }
  DrawRow(pass, 0, Text(kOk));
  if (On(0) && pass.in.confirm) {
    pass.result = 10;
    GoTo(pass, kMain, 4);
  }
  DrawRow(pass, 1, Text(kWindowModeRows[gWindowMode < 2 ? 0 : 1]));
  if (On(1) && pass.in.confirm) gWindowMode = gWindowMode < 2 ? 2 : 0;
}

void ControlsPage(Pass& pass) {
  gMenuButtonCount = 0;
  for (int32_t action : PadAssignment) gMenuButtonCount += action == kActionMenu;
  DrawRow(pass, 0, Text(kOk));
  if (On(0) && pass.in.confirm) GoTo(pass, kMain, 5);
  for (int32_t row = 1; row <= 16; ++row) {
    const int32_t slot = kControlRows[row - 1].slot, y = RowOffset(kControls, row);
    DrawRow(pass, row, kControlRows[row - 1].label);
    DrawPadName(y, slot);
    if (On(row)) {
      const int32_t key = pass.in.newKey;
      if (key >= 0) {
        bool taken = false;
        for (int32_t assigned : KeyAssignment) taken = taken || assigned == key;
        if (KeyAssignment[slot] == key) {
          KeyAssignment[slot] = 0;
        } else if (!taken) {
          KeyAssignment[slot] = key;
        }
      }
      // The direction slots keep their actions; one MENU slot always stays.
      const bool lastMenu = PadAssignment[slot] == kActionMenu && gMenuButtonCount <= 1;
      if (row >= 5 && !lastMenu && (pass.in.decrease || pass.in.increase)) {
        int32_t action = PadAssignment[slot] + (pass.in.increase ? 1 : -1);
        if (action < 4) action += 6;
        if (action > 9) action -= 6;
        PadAssignment[slot] = action;
      }
    }
    DrawKeyName(y, slot);
  }
  // A held pad button shows its row.
  if (gMenuCursor > 0) {
    for (int32_t slot = 4; slot < kInputSlots; ++slot) {
      if (!gPadSlots[slot]) continue;
      for (int32_t row = 1; row <= 16; ++row) {
        if (kControlRows[row - 1].slot == slot) gMenuCursor = row;
      }
      break;
    }
  }
}

void OtherPage(Pass& pass) {
  DrawRow(pass, 0, Text(kOk));
  if (On(0) && pass.in.confirm) GoTo(pass, kMain, 7);
  VolumeRow(pass, 1, kVibrationRow, &gVibration);
  DrawRow(pass, 2, Text(kLanguageRow));
  if (On(2)) Step(pass, &gLanguage, 2);
  DrawRow(pass, 3, Text(kArcadeStyleRows[gArcadeStyle == 1 ? 1 : 0]));
  if (On(3) && pass.in.confirm) gArcadeStyle = gArcadeStyle == 1 ? 0 : 1;
  // Zoom and shake step 0, 1, 2, 0 on confirm.
  int32_t* const cycled[2] = {&gCamZoom, &gCamShake};
  const MenuText* const texts[2] = {kCamZoomRows, kCamShakeRows};
  for (int32_t i = 0; i < 2; ++i) {
    int32_t& value = *cycled[i];
    DrawRow(pass, 4 + i, Text(texts[i][value >= 0 && value <= 2 ? value : 0]));
    if (On(4 + i) && pass.in.confirm) value = value >= 2 || value < 0 ? 0 : value + 1;
  }
  if (CODE == 0) gCodeWeight = 10000000;
  DrawCodeRow(pass, 6);
  if (On(6)) {
    Step(pass, &gCodeDigit, 10);
    if (pass.in.confirm) {
      if (gCodeWeight > 0) {
        CODE += gCodeDigit * gCodeWeight;
        gCodeDigit = 0;
        gCodeWeight /= 10;
        if (CODE == 0) GoTo(pass, kMain, 7);
      } else {
        GoTo(pass, kMain, 7);
      }
    }
  }
  DrawValueRow(pass, 7, kVersion, kVersionNumber);
}

void GuidePage(Pass& pass) {
  if (pass.in.confirm) GoTo(pass, kMain, 2);
  Step(pass, &gGuidePage, 8);
}

// Returns false when the help page opens (the frame ends at once, no marker).
bool SivveltPage(Pass& pass) {
  DrawRow(pass, 0, Text(kOk));
  if (On(0) && pass.in.confirm) GoTo(pass, kMain, 6);
  DrawRow(pass, 1, Text(kSivveltOnRows[gSivveltOn == 1 ? 1 : 0]));
  if (On(1) && pass.in.confirm) {
    gSivveltOn = gSivveltOn == 1 ? 0 : 1;
    pass.result = 20;
  }
  DrawRow(pass, 2, Text(kAddFolder));
  if (On(2) && pass.in.confirm) pass.result = 21;
  VolumeRow(pass, 3, kSivveltSeVolRow, &gSivveltSeVol);
  VolumeRow(pass, 4, kSivveltBgmVolRow, &gSivveltBgmVol);
  // Opacity runs 1..20: the game never vanishes.
  DrawValueRow(pass, 5, kOpacityRow, gGameOpacity * 5);
  if (On(5)) {
    if (pass.in.decrease) gGameOpacity -= 1;
    if (pass.in.increase) gGameOpacity += 1;
    if (gGameOpacity < 1) gGameOpacity += 20;
    if (gGameOpacity > 20) gGameOpacity -= 20;
  }
  DrawRow(pass, 6, Text(kBubbleRows[gBubbleOff == 1 ? 1 : 0]));
  if (On(6) && pass.in.confirm) gBubbleOff = gBubbleOff == 1 ? 0 : 1;
  DrawRow(pass, 7, Text(kHowToUse));
  if (On(7) && pass.in.confirm) {
    GoTo(pass, kHelp, 0);
    return false;
  }
  return true;
}

void HelpPage(Pass& pass) {
  // Back on the row that opened it, as every page returns.
  if (pass.in.confirm) {
    GoTo(pass, kSivvelt, 7);
    return;
  }
  if (!gDrawnFrame) return;
  const int32_t graph = gSivveltHelp[gLanguage == 0 ? 0 : 1];
  eng::DrawGraphRotatedAboutCentre(RowX(pass, 60.0f), RowY(pass, 50), 0, 0, 3.2 * pass.s, 0.0, graph, 1, 0, 0);
}

}  // namespace

void ResetMenuState() {
  gMenuPage = gMenuCursor = gMenuKeyFrames = gMenuButtonCount = 0;
  CODE = gCodeDigit = gCodeWeight = 0;
  gGuidePage = 0;
  gSivveltHelp[0] = gSivveltHelp[1] = -1;
}

int32_t PauseMenu() {
  Pass pass;
  pass.s = gLayoutScale;
  pass.in = Decode();
  MoveCursor(pass.in);
  switch (gMenuPage) {
    case kMain: MainPage(pass); break;
    case kSound: SoundPage(pass); break;
    case kWindow: WindowPage(pass); break;
    case kControls: ControlsPage(pass); break;
    case kOther: OtherPage(pass); break;
    case kGuide: GuidePage(pass); break;
    case kSivvelt:
      if (!SivveltPage(pass)) return 0;
      break;
    case kHelp: HelpPage(pass); break;
    default: break;
  }
  if (gMenuPage != kGuide && gMenuPage != kHelp) {
    DrawAt(pass, 20.0f, RowOffset(gMenuPage, gMenuCursor), kMarker);
  }
  return pass.result;
}

void DrawPadName(int32_t y, int32_t slot) {
  const int32_t action = slot >= 0 && slot < kInputSlots ? PadAssignment[slot] : -1;
  if (action < 0 || action > 9 || !gDrawnFrame) return;
  Pass pass;
  pass.s = gLayoutScale;
  DrawAt(pass, 300.0f, y, kPadActionNames[action]);
}

void DrawKeyName(int32_t y, int32_t slot) {
  const int32_t key = slot >= 0 && slot < kInputSlots ? KeyAssignment[slot] : 0;
  const char* name = key >= 0 && key < 256 ? kKeyNameByCode.name[key] : nullptr;
  if (!name) return;
  Pass pass;
  pass.s = gLayoutScale;
  DrawAt(pass, 610.0f, y, name);
}

// Set to 1 by the engine when a help graph went with its device.
int32_t gSivveltHelpLost[2] = {0, 0};

// A help graph drawn once: a device made again deletes it (its texture
// would come back empty) and says so through the lost flag.
void MakeSivveltHelp(int32_t language) {
  const int32_t graph = eng::CreateDrawableGraph(kHelpGraphWidth, kHelpGraphHeight, 1);
  gSivveltHelp[language] = graph;
  eng::SetDeleteGraphOnDeviceLost(graph, 1);
  eng::SetGraphLostFlagPointer(graph, &gSivveltHelpLost[language]);
  eng::SetDrawTarget(graph);
  for (const HelpLine& line : kSivveltHelp) {
    const char* text = language == 0 ? line.text.japanese : line.text.english;
    eng::DrawTextWithFont(0, line.y, text, (uint32_t)gTextColour, gGameFont);
  }
}

void BuildSivveltHelp() {
  for (int32_t language = 0; language < 2; ++language) MakeSivveltHelp(language);
  eng::SetDrawTarget(-2);
}

void RemakeLostSivveltHelp() {
  bool made = false;
  for (int32_t language = 0; language < 2; ++language) {
    if (gSivveltHelp[language] == -1 || gSivveltHelpLost[language] != 1) continue;
    MakeSivveltHelp(language);
    made = true;
  }
  if (made) eng::SetDrawTarget(-2);
}

}  // namespace Trelvo
