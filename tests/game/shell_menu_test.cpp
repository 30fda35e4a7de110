// The pause menu as a player meets it: keys, pad flags and the mouse go in
// through the real input poll, the rows come out as the texts the menu draws
// (recorded by the fake engine), and the settings it edits are read back.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "Input.h"
#include "PauseMenu.h"
#include "SaveFiles.h"
#include "ShellScreens.h"
#include "ShellTestSupport.h"
#include "World.h"

namespace {

using namespace Trelvo;
using rztest::Fake;

constexpr int kEscape = 1, kZ = 44, kX = 45, kQ = 16, kW = 17, kReturn = 28, kUp = 200, kDown = 208, kLeft = 203, kRight = 205;

class MenuTest : public rztest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    gLayoutScale = 1.0f;
    gLayerScale = 1.0f;
    gLanguage = 1;
    gGameFont = 5;
  }
  // One paused frame: the poll, then the menu.
  int32_t Frame() {
    Fake().texts.clear();
    PollInput();
    return PauseMenu();
  }
  // Frames without input until the input lock is gone.
  void WaitOutLock() {
    for (int i = 0; i < 20 && gInputLock > 0; ++i) Frame();
  }
  // A key pressed for one frame once the menu takes input, then released.
  int32_t Tap(int key) {
    WaitOutLock();
    Fake().keys[key] = 1;
    const int32_t result = Frame();
    Fake().keys[key] = 0;
    Frame();
    WaitOutLock();
    return result;
  }
  void CursorTo(int32_t row) {
    for (int i = 0; i < 20 && gMenuCursor != row; ++i) Tap(gMenuCursor < row ? kDown : kUp);
    ASSERT_EQ(gMenuCursor, row);
  }
  // The text drawn at a row of the current page's first column ("" none).
  std::string Row(int32_t row) const {
    const int pitch = gMenuPage == 3 ? 50 : 65;
    for (const rztest::TextCall& text : Fake().texts) {
      if (text.x == 210 && text.y == 520 + 50 + pitch * row) return text.text;
    }
    return "";
  }
  // The row the marker is drawn at (-1: none drawn).
  int32_t MarkerRow() const {
    const int pitch = gMenuPage == 3 ? 50 : 65;
    for (const rztest::TextCall& text : Fake().texts) {
      if (text.x == 170 && text.text == ">") return (text.y - 570) / pitch;
    }
    return -1;
  }
  void Open(int32_t mainRow) {
    CursorTo(mainRow);
    Tap(kReturn);
  }
};

TEST_F(MenuTest, CursorWrapsAndRowsAnswerTheirCommands) {
  Frame();
  EXPECT_EQ(Row(0), "RESUME");
  EXPECT_EQ(Row(8), "SAVE & QUIT");
  EXPECT_EQ(MarkerRow(), 0);
  Tap(kUp);
  EXPECT_EQ(gMenuCursor, 8);
  Tap(kDown);
  EXPECT_EQ(gMenuCursor, 0);
  struct Case {
    int32_t row, command;
  } const cases[] = {{0, 1}, {1, 2}, {8, -1}};
  for (const Case& c : cases) {
    CursorTo(c.row);
    EXPECT_EQ(Tap(kReturn), c.command) << c.row;
    EXPECT_EQ(gMenuPage, 0);
  }
  // Every text in the game's colour and font, scaled 3.5.
  Frame();
  ASSERT_FALSE(Fake().texts.empty());
  for (const rztest::TextCall& text : Fake().texts) {
    EXPECT_EQ(text.font, 5);
    EXPECT_EQ(text.colour, (uint32_t)gTextColour);
    EXPECT_DOUBLE_EQ(text.scale, 3.5);
  }
}

TEST_F(MenuTest, SettingsWrapAsTheirRowsShow) {
  Open(3);  // SOUND
  ASSERT_EQ(gMenuPage, 1);
  CursorTo(1);
  gSeVol = 20;
  Tap(kRight);
  EXPECT_EQ(gSeVol, 0);
  Frame();
  EXPECT_EQ(Row(1), "SE VOL   < 0% >");
  Tap(kLeft);
  EXPECT_EQ(gSeVol, 20);
  CursorTo(0);
  Tap(kReturn);
  EXPECT_EQ(gMenuPage, 0);
  EXPECT_EQ(gMenuCursor, 3);

  Open(6);  // SIVVELTORA: the opacity runs 1..20
  CursorTo(5);
  struct Case {
    int32_t from;
    int key;
    int32_t to;
  } const cases[] = {{1, kLeft, 20}, {20, kRight, 1}, {10, kRight, 11}};
  for (const Case& c : cases) {
    gGameOpacity = c.from;
    Tap(c.key);
    EXPECT_EQ(gGameOpacity, c.to) << c.from;
  }
  CursorTo(1);
  EXPECT_EQ(Tap(kReturn), 20);
  EXPECT_EQ(gSivveltOn, 1);
  CursorTo(2);
  EXPECT_EQ(Tap(kReturn), 21);
}

TEST_F(MenuTest, KeysAreAssignedOncePerPressAndNeverTwice) {
  Open(5);  // CONTROLS
  ASSERT_EQ(gMenuPage, 3);
  CursorTo(7);  // "A", slot 12, Z by default
  Frame();
  EXPECT_EQ(Row(7), "A");
  ASSERT_EQ(KeyAssignment[12], kZ);
  Tap(kZ);
  EXPECT_EQ(KeyAssignment[12], 0) << "its own key again clears it";
  Tap(kX);
  EXPECT_EQ(KeyAssignment[12], 0) << "slot 13 holds X";
  EXPECT_EQ(KeyAssignment[13], kX);
  Tap(kQ);
  EXPECT_EQ(KeyAssignment[12], kQ);
  // Two keys on one frame: the lower code; held: taken once.
  KeyAssignment[12] = 0;
  Fake().keys[kW] = Fake().keys[kQ] = 1;
  for (int i = 0; i < 5; ++i) Frame();
  Fake().keys[kW] = Fake().keys[kQ] = 0;
  Frame();
  EXPECT_EQ(KeyAssignment[12], kQ);
}

// Leaving CONTROLS never assigns the key that left it: the slots as saved
// stay the defaults (or the one real rebind).
TEST_F(MenuTest, LeavingControlsKeepsEverySlot) {
  const std::vector<int32_t> defaults(std::begin(KeyAssignment), std::end(KeyAssignment));
  auto savedKeys = [] {
    CopyGlobalsToSaveImage();
    std::vector<int32_t> keys;
    for (int32_t slot = 0; slot < kInputSlots; ++slot) keys.push_back(ReadSaveInt(SaveImage, 400 + 4 * slot));
    return keys;
  };
  struct Case {
    const char* how;
    int rebindRow;  // 0: none
    int leaveKey;
  };
  const Case cases[] = {
      {"OK with Enter", 0, kReturn},
      {"Escape on OK, then OK with Enter", 0, kEscape},
      {"a rebind of A to Q, then OK with Enter", 7, kReturn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::copy(defaults.begin(), defaults.end(), KeyAssignment);
    gMenuPage = 0;
    gMenuCursor = 0;
    Open(5);
    ASSERT_EQ(gMenuPage, 3);
    std::vector<int32_t> expected = defaults;
    if (c.rebindRow) {
      CursorTo(c.rebindRow);
      Tap(kQ);
      expected[12] = kQ;
    }
    CursorTo(0);
    if (c.leaveKey == kEscape) {
      Tap(kEscape);
      EXPECT_EQ(gMenuPage, 3) << "Escape is no confirm";
    }
    Tap(kReturn);
    EXPECT_EQ(gMenuPage, 0);
    EXPECT_EQ(gMenuCursor, 5);
    EXPECT_EQ(std::vector<int32_t>(std::begin(KeyAssignment), std::end(KeyAssignment)), expected);
    EXPECT_EQ(savedKeys(), expected);
  }
}

TEST_F(MenuTest, OneMenuSlotAlwaysStays) {
  Open(5);
  CursorTo(15);  // "LTB", slot 6
  for (int32_t& action : PadAssignment) action = action == 5 ? 4 : action;
  PadAssignment[6] = 5;
  Tap(kRight);
  EXPECT_EQ(PadAssignment[6], 5) << "the last MENU slot";
  PadAssignment[7] = 5;
  Tap(kRight);
  EXPECT_EQ(PadAssignment[6], 6);
  // Actions cycle within 4..9.
  PadAssignment[6] = 9;
  Tap(kRight);
  EXPECT_EQ(PadAssignment[6], 4);
  Tap(kLeft);
  EXPECT_EQ(PadAssignment[6], 9);
  // Direction rows keep their actions.
  CursorTo(1);
  Tap(kRight);
  EXPECT_EQ(PadAssignment[0], 0);
}

TEST_F(MenuTest, CodeEntryTakesEightDigitsThenReturns) {
  Open(7);  // OTHER
  ASSERT_EQ(gMenuPage, 4);
  EXPECT_EQ(CODE, 0);
  CursorTo(6);
  Frame();
  EXPECT_EQ(Row(6), "CODE < 0 >");
  Tap(kRight);
  Tap(kReturn);
  Frame();
  EXPECT_EQ(Row(6), "CODE 1 < 0 >");
  Tap(kRight);
  Tap(kRight);
  Tap(kReturn);
  Frame();
  EXPECT_EQ(Row(6), "CODE 12 < 0 >");
  for (int digit = 3; digit <= 8; ++digit) {
    for (int i = 0; i < digit; ++i) Tap(kRight);
    Tap(kReturn);
  }
  Frame();
  EXPECT_EQ(Row(6), "CODE 12345678");
  EXPECT_EQ(gMenuPage, 4);
  Tap(kReturn);
  EXPECT_EQ(gMenuPage, 0);
  EXPECT_EQ(gMenuCursor, 7);
  // A first digit 0 goes straight back.
  Open(7);
  CursorTo(6);
  Tap(kReturn);
  EXPECT_EQ(gMenuPage, 0);
  EXPECT_EQ(CODE, 0);
}

TEST_F(MenuTest, LanguageSwitchRedrawsTheRowsBelowOnTheSameFrame) {
  Open(7);
  CursorTo(2);
  Fake().keys[kRight] = 1;
  Frame();
  Fake().keys[kRight] = 0;
  EXPECT_EQ(gLanguage, 0);
  EXPECT_EQ(Row(1), "VIBRATION  < 0% >") << "drawn before the switch";
  EXPECT_EQ(Row(2), "LANGUAGE  < ENG >");
  EXPECT_EQ(Row(3), "コンソール");
  EXPECT_EQ(Row(7), "VER.407");
}

TEST_F(MenuTest, WindowPageInBorderlessModeLeavesAtOnce) {
  gWindowMode = 1;
  CursorTo(4);
  Fake().keys[kReturn] = 1;
  EXPECT_EQ(Frame(), 0);
  Fake().keys[kReturn] = 0;
  ASSERT_EQ(gMenuPage, 2);
  EXPECT_EQ(Frame(), 10);
  EXPECT_EQ(gMenuPage, 0);
  EXPECT_EQ(gMenuCursor, 4);
  gWindowMode = 2;
  Open(4);
  CursorTo(1);
  Tap(kReturn);
  EXPECT_EQ(gWindowMode, 0);
  CursorTo(0);
  EXPECT_EQ(Tap(kReturn), 10);
}

// The WINDOW page's OK moves and resizes the window under a resting
// pointer: the pointer's place in the window changes, the pointer does not,
// and the keyboard's cursor stays on WINDOW. A real move still takes the
// menu to the mouse.
TEST_F(MenuTest, AWindowMovedUnderTheRestingPointerKeepsTheKeyboardCursor) {
  Fake().mouseX = 700;
  Fake().mouseY = 300;
  Frame();
  Open(4);
  CursorTo(1);
  Tap(kReturn);  // to the framed window
  CursorTo(0);
  EXPECT_EQ(Tap(kReturn), 10);
  ASSERT_EQ(gMenuPage, 0);
  // The framed window's client now starts 150, 90 further on the screen.
  Fake().windowX += 150;
  Fake().windowY += 90;
  Fake().mouseX -= 150;
  Fake().mouseY -= 90;
  Frame();
  EXPECT_EQ(gMouseMode, 0);
  EXPECT_EQ(gMenuCursor, 4);
  EXPECT_EQ(MarkerRow(), 4);
  Fake().mouseY = 50 + 65 * 2 + 10;
  Frame();
  EXPECT_EQ(gMouseMode, 1);
  EXPECT_EQ(gMenuCursor, 2);
}

// Leaving HOW TO USE lands on its own row of SIVVELTORA, as every page
// returns to the row that opened it.
TEST_F(MenuTest, LeavingHowToUseLandsOnItsRow) {
  Open(6);
  ASSERT_EQ(gMenuPage, 7);
  CursorTo(7);
  Tap(kReturn);
  ASSERT_EQ(gMenuPage, 8);
  Tap(kReturn);
  EXPECT_EQ(gMenuPage, 7);
  EXPECT_EQ(gMenuCursor, 7);
  Frame();
  EXPECT_EQ(MarkerRow(), 7);
}

TEST_F(MenuTest, HeldInputsRepeatAtTheirLockPeriods) {
  struct Case {
    const char* what;
    int key;
    int period;
  } const cases[] = {{"A button (Z)", kZ, 16}, {"RETURN", kReturn, 15}, {"down", kDown, 13}};
  for (const Case& c : cases) {
    gInputLock = 0;
    gMenuPage = 4;  // OTHER: confirm on row 3 toggles the play style, down moves
    gMenuCursor = 3;
    std::vector<int> acted;
    Fake().keys[c.key] = 1;
    for (int frame = 0; frame < 40; ++frame) {
      const int32_t style = gArcadeStyle, cursor = gMenuCursor;
      Frame();
      if (gArcadeStyle != style || gMenuCursor != cursor) acted.push_back(frame);
      gMenuCursor = 3;
    }
    Fake().keys[c.key] = 0;
    ASSERT_GE(acted.size(), 2u) << c.what;
    EXPECT_EQ(acted[0], 0) << c.what;
    EXPECT_EQ(acted[1] - acted[0], c.period) << c.what;
  }
}

TEST_F(MenuTest, MouseAboveTheListSelectsNothing) {
  Frame();
  Fake().mouseX = 100;
  Fake().mouseY = 40;
  Frame();  // the move turns mouse mode on
  ASSERT_EQ(gMouseMode, 1);
  EXPECT_EQ(gMenuCursor, 99);
  Fake().mouseButtons = 1;
  EXPECT_EQ(Frame(), 0);
  Fake().mouseButtons = 0;
  EXPECT_EQ(gMenuPage, 0);
  // Rows follow the pointer: y 50 + 65 r.
  Fake().mouseY = 50 + 65 * 3 + 10;
  Frame();
  EXPECT_EQ(gMenuCursor, 3);
  Fake().mouseX = 600;
  Frame();
  EXPECT_EQ(gMenuCursor, 99);
  // On GUIDE BOOK a click anywhere goes back.
  gMenuPage = 5;
  WaitOutLock();
  Fake().mouseButtons = 1;
  Frame();
  Fake().mouseButtons = 0;
  EXPECT_EQ(gMenuPage, 0);
  EXPECT_EQ(gMenuCursor, 99);
}

TEST_F(MenuTest, HelpScreensAreDrawnIntoTwoGraphs) {
  BuildSivveltHelp();
  // Ten lines per language, Japanese first.
  ASSERT_EQ(Fake().texts.size(), 20u);
  EXPECT_EQ(Fake().texts[0].text, "「しべるとら」");
  EXPECT_EQ(Fake().texts[10].text, "\"SIVVELTORA\"");
  EXPECT_EQ(Fake().texts[19].y, 246);
}

}  // namespace
