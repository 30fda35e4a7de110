// Joypads through a fake XInput library and fake multimedia joystick
// functions (the clock moves by hand), and the answers of the real platform,
// which has no pad under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "InputTestSupport.h"
#include "Input/RzInput.h"
#include "System/RzWindow.h"
#include "Input/Windows/RzInputInternalWin.h"
#include "System/Windows/RzWindowInternalWin.h"

using namespace ReRaz;
using rzinput::g_Now;
using rzinput::ScopedEntry;

namespace {

// One of XInput's four users. Tests change the state in place, and the engine sees it at its next
// read.
struct FakeController {
  bool connected;
  XINPUT_STATE state;
};
FakeController g_Controllers[4];
struct Sent {
  DWORD user;
  // Motor speeds as XInput takes them, 0 to 65535: left is the low-frequency motor, right the
  // high-frequency one.
  WORD left, right;
};
std::vector<Sent> g_Sent;
int g_LibraryFrees = 0;
HMODULE const kFakeLibrary = reinterpret_cast<HMODULE>(0x5A000);

DWORD WINAPI FakeXInputGetState(DWORD user, XINPUT_STATE* state) {
  // The index is checked first, so a user above 3 never reaches the array of four.
  if (user > 3 || !g_Controllers[user].connected) return ERROR_DEVICE_NOT_CONNECTED;
  *state = g_Controllers[user].state;
  return ERROR_SUCCESS;
}
DWORD WINAPI FakeXInputSetState(DWORD user, XINPUT_VIBRATION* vibration) {
  g_Sent.push_back({user, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed});
  return ERROR_SUCCESS;
}
HMODULE FakeLoadLibrary(const wchar_t*) { return kFakeLibrary; }
FARPROC FakeGetProcAddress(HMODULE module, const char* name) {
  // Only the handle given out by FakeLoadLibrary finds functions, so a lookup with another handle
  // fails.
  if (module != kFakeLibrary) return nullptr;
  if (std::strcmp(name, "XInputGetState") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&FakeXInputGetState));
  if (std::strcmp(name, "XInputSetState") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&FakeXInputSetState));
  return nullptr;
}
void FakeFreeLibrary(HMODULE) { ++g_LibraryFrees; }

struct FakeJoystick {
  UINT caps;  // wCaps: JOYCAPS_HASZ, HASR, HASU, HASV, HASPOV
  JOYINFOEX position;
  // Lets a joystick be listed by its capabilities and still fail when its position is read.
  MMRESULT readResult;
};
// The joystick id is the index here; ids past the end answer as unplugged.
std::vector<FakeJoystick> g_Joysticks;

MMRESULT WINAPI FakeJoyGetDevCaps(UINT_PTR id, JOYCAPSW* caps, UINT) {
  if (id >= g_Joysticks.size()) return JOYERR_UNPLUGGED;
  // Axis limits and button count stay 0, so the expected values rest on positions from 0 to 65535,
  // not on reported limits.
  std::memset(caps, 0, sizeof *caps);
  caps->wCaps = g_Joysticks[id].caps;
  return JOYERR_NOERROR;
}
// The copy also overwrites the caller's dwSize and dwFlags, which Centred leaves at 0, so they
// have to be set again before another read.
MMRESULT WINAPI FakeJoyGetPosEx(UINT id, JOYINFOEX* info) {
  if (id >= g_Joysticks.size()) return JOYERR_UNPLUGGED;
  if (g_Joysticks[id].readResult != JOYERR_NOERROR) return g_Joysticks[id].readResult;
  *info = g_Joysticks[id].position;
  return JOYERR_NOERROR;
}

// A joystick at rest: axes in the middle of 0 to 65535, no buttons, and 65535 as the hat's centred
// value.
JOYINFOEX Centred() {
  JOYINFOEX p = {};
  p.dwXpos = p.dwYpos = p.dwZpos = p.dwRpos = p.dwUpos = p.dwVpos = 32767;
  p.dwPOV = 65535;
  return p;
}

// Input restarted over the fakes, without DirectInput (as the game runs).
class FakePadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinAPI();
    // Closes input left by an earlier test while the functions it was opened with are still in
    // place.
    TerminateInputDevices();
    std::memset(g_Controllers, 0, sizeof g_Controllers);
    g_Sent.clear();
    g_Joysticks.clear();
    g_LibraryFrees = 0;
    g_Now = 1000;
    savedSeams_ = g_InputSeams;
    g_InputSeams.loadLibrary = FakeLoadLibrary;
    g_InputSeams.getProcAddress = FakeGetProcAddress;
    g_InputSeams.freeLibrary = FakeFreeLibrary;
    SetDirectInputEnabled(0);
    // The tests have no active window; with this on, motor speeds are sent anyway.
    SetRunWhileInactive(1);
  }
  void TearDown() override {
    // Must run before the seams come back, or the real FreeLibrary would be given the fake handle.
    TerminateInputDevices();
    g_InputSeams = savedSeams_;
  }
  // Starts input with the controllers and joysticks set up so far.
  void Start() { ASSERT_EQ(0, InitializeInputDevices()); }
  // The next millisecond: a pad is read at most once per millisecond.
  void Tick(uint32_t ms = 1) { g_Now += ms; }

  InputSeams savedSeams_;
  int tableLoaded_ = (WinAPI(), 0);  // before the entries are swapped
  ScopedEntry<decltype(WinAPIFunctions{}.Winmm.timeGetTime)> clock_{WinAPITable().Winmm.timeGetTime,
                                                                      rzinput::FakeTimeGetTime};
  ScopedEntry<decltype(WinAPIFunctions{}.Winmm.joyGetDevCapsW)> caps_{WinAPITable().Winmm.joyGetDevCapsW,
                                                                       FakeJoyGetDevCaps};
  ScopedEntry<decltype(WinAPIFunctions{}.Winmm.joyGetPosEx)> pos_{WinAPITable().Winmm.joyGetPosEx, FakeJoyGetPosEx};
};

TEST_F(FakePadTest, ThumbsAndTriggersAreScaledPastTheDeadZone) {
  g_Controllers[1].connected = true;  // user index 1 only
  Start();
  ASSERT_EQ(1, GetPadCount());
  EXPECT_EQ(1, IsXInputPad(1));
  // Pad numbers are packed, user indexes are not: pad 1 is user 1 here.
  EXPECT_EQ(1, ReRaz::GetInputState().run.pads[0].userIndex);
  struct Case {
    SHORT thumb;
    int32_t axis;  // X from it; Y from the same value is the negation
  };
  // Dead zone 22937/65536 of 32767: 11468.
  const Case thumbs[] = {{20000, 400}, {11469, 0}, {11468, 0}, {-11469, 0}, {-20000, -400},
                         {-32768, -1000}, {32767, 1000}, {-32767, -1000}, {0, 0}};
  // Refers to the engine's own record, so each read of the pad shows up in it.
  const PadRecord& pad = ReRaz::GetInputState().run.pads[0];
  for (const Case& c : thumbs) {
    XINPUT_GAMEPAD& g = g_Controllers[1].state.Gamepad;
    g = {};
    g.sThumbLX = g.sThumbRX = c.thumb;
    g.sThumbLY = g.sThumbRY = c.thumb;
    Tick();
    // Called for its effect: it reads the controller and refreshes the record. The checks below
    // compare against 20000 as (20000 - 11468) * 1000 / (32767 - 11468) = 400, rounded toward
    // zero.
    GetPadInputBits(1);
    EXPECT_EQ(c.axis, pad.x) << c.thumb;
    EXPECT_EQ(c.axis, pad.rx) << c.thumb;
    // XInput's Y grows upward and the pad's grows downward, hence the sign.
    EXPECT_EQ(-c.axis, pad.y) << c.thumb;
    EXPECT_EQ(-c.axis, pad.ry) << c.thumb;
  }
  struct Trigger {
    BYTE left, right;
    int32_t z;
  };
  // Trigger dead zone 22937 * 255 >> 16 = 89.
  const Trigger triggers[] = {{255, 0, 1000}, {0, 255, -1000}, {255, 255, 0}, {89, 0, 0}, {90, 0, 6}, {0, 0, 0}};
  for (const Trigger& t : triggers) {
    XINPUT_GAMEPAD& g = g_Controllers[1].state.Gamepad;
    g = {};
    g.bLeftTrigger = t.left;
    g.bRightTrigger = t.right;
    Tick();
    GetPadInputBits(1);
    // Both triggers share one axis, left positive and right negative, and cancel out when equal. A
    // left trigger of 90 gives (90 - 89) * 1000 / (255 - 89) = 6.
    EXPECT_EQ(t.z, pad.z) << (int)t.left << " " << (int)t.right;
  }
  // Thumb up: Y -1000 and the up bit.
  g_Controllers[1].state.Gamepad = {};
  g_Controllers[1].state.Gamepad.sThumbLY = 32767;
  Tick();
  EXPECT_EQ(8, GetPadInputBits(1));
}

TEST_F(FakePadTest, DpadRulesApplyInOrderAndButtonsFollow) {
  g_Controllers[0].connected = true;
  Start();
  struct Case {
    WORD dpad;  // up 1, down 2, left 4, right 8
    int32_t hat;
    int bits;
  };
  // Hats count hundredths of a degree clockwise from up. Opposite directions do not cancel: up
  // wins over down and right over left, so all four pressed give 4500, up and right. The bits
  // follow the hat: 31500 is up 8 plus left 2, 10.
  const Case cases[] = {
      {0, -1, 0},         {1, 0, 8},          {1 | 8, 4500, 12},  {1 | 4 | 8, 4500, 12}, {8, 9000, 4},
      {4 | 8, 9000, 4},   {2 | 8, 13500, 5},  {2, 18000, 1},      {1 | 2, 0, 8},         {2 | 4, 22500, 3},
      {4, 27000, 2},      {1 | 4, 31500, 10}, {2 | 4 | 8, 13500, 5}, {1 | 2 | 4 | 8, 4500, 12},
  };
  const PadRecord& pad = ReRaz::GetInputState().run.pads[0];
  for (const Case& c : cases) {
    g_Controllers[0].state.Gamepad = {};
    g_Controllers[0].state.Gamepad.wButtons = c.dpad;
    Tick();
    EXPECT_EQ(c.bits, GetPadInputBits(1)) << c.dpad;
    EXPECT_EQ(c.hat, pad.hats[0]) << c.dpad;
    // XInput has a single d-pad, so the second hat stays centred.
    EXPECT_EQ(-1, pad.hats[1]);
  }
  // A, B, X, Y, shoulders, Back, Start, thumbs: buttons 0-9, input bits 4-13.
  const WORD order[10] = {0x1000, 0x2000, 0x4000, 0x8000, 0x100, 0x200, 0x20, 0x10, 0x40, 0x80};
  for (int b = 0; b < 10; ++b) {
    g_Controllers[0].state.Gamepad = {};
    g_Controllers[0].state.Gamepad.wButtons = order[b];
    Tick();
    // The place in the array decides the bit, not the XInput mask: 0x40 is entry 8 and gives bit
    // 12.
    EXPECT_EQ(1 << (4 + b), GetPadInputBits(1)) << b;
  }
  // The raw state keeps one byte per bit and the thumbs as they came.
  XINPUT_GAMEPAD& g = g_Controllers[0].state.Gamepad;
  g = {};
  // Bits 15, 12 and 0, checked one by one below.
  g.wButtons = 0x9001;
  g.bLeftTrigger = 7;
  g.sThumbRY = -5;
  Tick();
  XInputPadState raw;
  ASSERT_EQ(0, GetXInputPadState(1, &raw));
  EXPECT_EQ(1, raw.buttons[0]);
  EXPECT_EQ(1, raw.buttons[12]);
  EXPECT_EQ(1, raw.buttons[15]);
  EXPECT_EQ(0, raw.buttons[1]);
  EXPECT_EQ(7, raw.leftTrigger);
  EXPECT_EQ(-5, raw.thumbRY);
  // A controller that stops answering keeps its axes and centres its hats.
  g.wButtons = 1;
  Tick();
  // Moves the hat to 0 first, so that the -1 after the disconnect is a visible change.
  GetPadInputBits(1);
  g_Controllers[0].connected = false;
  Tick();
  // The pad stays in the list after the controller is gone, so the call still succeeds, with
  // nothing pressed.
  EXPECT_EQ(0, GetXInputPadState(1, &raw));
  EXPECT_EQ(0, raw.buttons[0]);
  EXPECT_EQ(-1, pad.hats[0]);
}

TEST_F(FakePadTest, VibrationTimeline) {
  g_Controllers[0].connected = true;
  Start();
  const PadRecord& pad = ReRaz::GetInputState().run.pads[0];
  // Points into the live record, so the checks below see each change without fetching it again.
  const PadMotor* m = pad.motors;

  // Up to 500 the low-frequency motor runs alone, scaled by ten.
  ASSERT_EQ(0, StartPadVibration(1, 300, 50, -1));
  EXPECT_EQ(1, m[0].playing);
  // With both motors addressed, 300 becomes 300 * 20 = 6000; XInput then gets 6000 * 65535 / 10000
  // = 39321.
  EXPECT_EQ(6000, m[0].power);
  EXPECT_EQ(0, m[1].playing);
  ASSERT_FALSE(g_Sent.empty());
  EXPECT_EQ(0u, g_Sent.back().user);
  EXPECT_EQ(6000 * 65535 / 10000, g_Sent.back().left);
  EXPECT_EQ(0, g_Sent.back().right);

  // Above 500 both run; the durations restart.
  ASSERT_EQ(0, StartPadVibration(1, 800, 50, -1));
  EXPECT_EQ(10000, m[0].power);
  EXPECT_EQ(1, m[1].playing);
  // The second motor takes the part above 500: (800 - 500) * 20 = 6000.
  EXPECT_EQ(6000, m[1].power);
  EXPECT_EQ(65535, g_Sent.back().left);
  EXPECT_EQ(6000 * 65535 / 10000, g_Sent.back().right);

  // The upkeep counts the clock; at 50 ms both stop and their powers reset.
  Tick(49);
  UpdatePadVibration();
  EXPECT_EQ(1, m[0].playing);
  EXPECT_EQ(1, m[1].playing);
  // Brings the elapsed time from 49 to exactly 50 ms, which already ends the vibration.
  Tick(1);
  UpdatePadVibration();
  EXPECT_EQ(0, m[0].playing);
  EXPECT_EQ(0, m[1].playing);
  EXPECT_EQ(10000, m[0].power);
  EXPECT_EQ(10000, m[1].power);
  EXPECT_EQ(0, g_Sent.back().left);
  EXPECT_EQ(0, g_Sent.back().right);

  // Running while inactive: every upkeep sends again.
  const size_t sends = g_Sent.size();
  UpdatePadVibration();
  // One more send although both motors are still and the clock has not moved.
  EXPECT_EQ(sends + 1, g_Sent.size());

  // A clock that goes back adds no time; a negative duration runs until stopped.
  ASSERT_EQ(0, StartPadVibration(1, 100, 10, 1));
  // Addressed alone, a motor covers the whole range itself: 100 * 10 = 1000.
  EXPECT_EQ(1000, m[1].power);
  // An unsigned difference would wrap to over four billion milliseconds and end the 10 ms
  // vibration at once; the motor must still be playing.
  g_Now -= 100;
  UpdatePadVibration();
  EXPECT_EQ(1, m[1].playing);
  ASSERT_EQ(0, StartPadVibration(1, -1, -1, 0));  // negative power: keeps 10000
  EXPECT_EQ(10000, m[0].power);
  Tick(100000);
  UpdatePadVibration();
  EXPECT_EQ(1, m[0].playing);
  EXPECT_EQ(0, m[1].playing);  // its 10 ms passed
  // Power 0 stops a motor; a stop resets the power.
  ASSERT_EQ(0, StartPadVibration(1, 0, -1, 0));
  EXPECT_EQ(0, m[0].playing);
  EXPECT_EQ(10000, m[0].power);
  EXPECT_EQ(0, StartPadVibration(1, 500, -1, 2));  // no motor 2
  EXPECT_EQ(0, m[0].playing);
  EXPECT_EQ(0, StartPadVibration(2, 500, -1, -1));  // no pad 2

  // Inactive and not running while inactive: speeds 0, once until a second passes.
  ASSERT_EQ(0, StartPadVibration(1, 1000, -1, -1));
  SetRunWhileInactive(0);
  GetEngineWindowState().active = 0;
  UpdatePadVibration();
  EXPECT_EQ(0, g_Sent.back().left);
  const size_t quiet = g_Sent.size();
  // Exactly 1000 ms is still too early for a repeat; the next millisecond allows it.
  Tick(1000);
  UpdatePadVibration();
  EXPECT_EQ(quiet, g_Sent.size());
  Tick(1);
  UpdatePadVibration();
  EXPECT_EQ(quiet + 1, g_Sent.size());
  SetRunWhileInactive(1);
}

TEST_F(FakePadTest, JoysticksFollowTheXInputPadsUpToSixteen) {
  g_Controllers[0].connected = true;
  g_Controllers[2].connected = true;
  // 15 joysticks, the controllers again among them: the table takes 14.
  for (int i = 0; i < 15; ++i) g_Joysticks.push_back({JOYCAPS_HASZ | JOYCAPS_HASPOV, Centred(), JOYERR_NOERROR});
  Start();
  // Users 0 and 2 become pads 1 and 2, and 14 joysticks fill the table. The checks below tell a
  // joystick pad (0) from a number without a pad (-1).
  ASSERT_EQ(16, GetPadCount());
  EXPECT_EQ(1, IsXInputPad(2));
  EXPECT_EQ(0, IsXInputPad(3));
  EXPECT_EQ(0, IsXInputPad(16));
  EXPECT_EQ(-1, IsXInputPad(17));
  EXPECT_EQ(0, GetPadInputBits(17));
  XInputPadState raw;
  // A pattern that cannot pass for zeros, so the comparison below proves that a failed call clears
  // the structure.
  std::memset(&raw, 0xAB, sizeof raw);
  EXPECT_EQ(-1, GetXInputPadState(3, &raw));
  const XInputPadState zero = {};
  EXPECT_EQ(0, std::memcmp(&zero, &raw, sizeof raw));

  // Joystick 0 is pad 3.
  struct Case {
    DWORD position;
    int32_t axis;
  };
  // The ends reach exactly -1000 and 1000. 50000 is 17233 from the centre, 5765 past the dead zone
  // of 11468, which is 0.27 of the remaining 21299 and gives 270. The values around 21300 and
  // 44237 lie at the edges of the dead zone.
  const Case cases[] = {{0, -1000},   {1, -999},  {32767, 0},  {65535, 1000}, {65534, 999},
                        {21300, 0},   {44236, 0}, {44237, 0},  {44238, 0},    {50000, 270}};
  const PadRecord& pad = ReRaz::GetInputState().run.pads[2];
  for (const Case& c : cases) {
    JOYINFOEX& p = g_Joysticks[0].position;
    p = Centred();
    // R gets the same position although the capabilities lack JOYCAPS_HASR, to show that it is
    // ignored.
    p.dwXpos = p.dwZpos = p.dwRpos = c.position;
    Tick();
    GetPadInputBits(3);
    EXPECT_EQ(c.axis, pad.x) << c.position;
    EXPECT_EQ(c.axis, pad.z) << c.position;
    EXPECT_EQ(0, pad.rz) << "no R axis";
  }
  JOYINFOEX& p = g_Joysticks[0].position;
  p = Centred();
  p.dwPOV = 9000;
  p.dwButtons = 0x800001;
  Tick();
  // Right (4) from the hat at 9000, and buttons 0 and 23 as bits 4 and 27.
  EXPECT_EQ(4 | 1 << 4 | 1 << 27, GetPadInputBits(3));
  // A joystick that cannot be read reads as nothing pressed.
  g_Joysticks[0].readResult = JOYERR_UNPLUGGED;
  Tick();
  EXPECT_EQ(0, GetPadInputBits(3));
  EXPECT_EQ(-1, pad.hats[0]);
}

TEST_F(FakePadTest, KeysAssignedToPadOneGiveItsBits) {
  // Static because the member function of the local struct below cannot use the test's ordinary
  // local variables.
  static BYTE keyboard[256];
  std::memset(keyboard, 0, sizeof keyboard);
  struct Reader {
    static BOOL WINAPI Read(BYTE* state) {
      std::memcpy(state, keyboard, 256);
      return TRUE;
    }
  };
  ScopedEntry<decltype(WinAPIFunctions{}.User32.GetKeyboardState)> keys(WinAPITable().User32.GetKeyboardState,
                                                                        Reader::Read);
  EngineWindowState& w = GetEngineWindowState();
  const DWORD savedThread = w.mainThreadId;
  // Makes the test's thread count as the main thread; the old id is put back at the end for later
  // tests.
  w.mainThreadId = ::GetCurrentThreadId();
  Start();
  struct Case {
    int virtualKey;
    int bits;
  };
  const Case cases[] = {{VK_DOWN, 1}, {VK_NUMPAD4, 2}, {VK_RIGHT, 4}, {VK_NUMPAD8, 8}, {'Z', 1 << 4},
                        {'X', 1 << 5}, {'C', 1 << 6}, {'A', 1 << 7}, {'S', 1 << 8}, {'D', 1 << 9},
                        {'Q', 1 << 10}, {'W', 1 << 11}, {VK_ESCAPE, 1 << 12}, {VK_SPACE, 1 << 13}, {'B', 0}};
  for (const Case& c : cases) {
    std::memset(keyboard, 0, sizeof keyboard);
    // GetKeyboardState marks a key that is down with the high bit.
    keyboard[c.virtualKey] = 0x80;
    Tick();
    // No controller or joystick is set up, so the bits can only come from the keys. The flag alone
    // and the flag with pad 1 mean the same.
    EXPECT_EQ(c.bits, GetPadInputBits(kPadKeyboardFlag)) << c.virtualKey;
    EXPECT_EQ(c.bits, GetPadInputBits(kPadKeyboardFlag | 1)) << c.virtualKey;
    EXPECT_EQ(0, GetPadInputBits(kPadKeyboardFlag | 2)) << "pad 2 has no keys";
  }
  w.mainThreadId = savedThread;
}

// Uses no fixture, so the calls reach the real platform. It expects a machine without a pad and
// checks that the calls still answer in a defined way, also after shutdown.
TEST(RealPadTest, WithoutAPadEveryCallAnswersNothing) {
  WinAPI();
  TerminateInputDevices();
  SetDirectInputEnabled(0);
  ASSERT_EQ(0, InitializeInputDevices());
  EXPECT_EQ(0, GetPadCount());
  EXPECT_EQ(0, GetPadInputBits(1));
  EXPECT_EQ(-1, IsXInputPad(1));
  XInputPadState raw;
  std::memset(&raw, 0xAB, sizeof raw);
  EXPECT_EQ(-1, GetXInputPadState(1, &raw));
  const XInputPadState zero = {};
  EXPECT_EQ(0, std::memcmp(&zero, &raw, sizeof raw));
  // A null destination is answered like the missing pad, with -1.
  EXPECT_EQ(-1, GetXInputPadState(1, nullptr));
  // Vibration calls for a pad that does not exist count as done, not as errors.
  EXPECT_EQ(0, StartPadVibration(1, 500, 50, -1));
  EXPECT_EQ(0, StopPadVibration(1, -1));
  EXPECT_EQ(0, UpdatePadVibration());
  EXPECT_EQ(0, ReapplyPadVibration());
  EXPECT_EQ(0, RestartPadInput());
  EXPECT_EQ(0, GetPadCount());
  EXPECT_EQ(0, TerminateInputDevices());
  // The order matters: the shutdown above already ended the pads, so ending or restarting them now
  // fails, while the restart before it succeeded.
  EXPECT_EQ(-1, TerminatePads());
  EXPECT_EQ(-1, RestartPadInput());
}

}  // namespace

