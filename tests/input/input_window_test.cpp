// Keyboard, mouse and text input with the engine's window running: real key
// presses through SendInput, keyboard states and IME answers from fakes put
// into the API table, and messages sent to the window as Windows would.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../window/WindowTestSupport.h"
#include "InputTestSupport.h"
#include "Input/RzInput.h"
#include "Input/RzInputString.h"
#include "System/RzSystemInfo.h"
#include "Input/Windows/RzInputInternalWin.h"
#include "System/Windows/RzWindowInternalWin.h"

using namespace ReRaz;
using rzinput::g_Now;
using rzinput::ScopedEntry;

namespace {

// GoogleTest takes ownership of a registered environment, so nothing here deletes it. Registration
// happens during static initialization, before any test runs.
const auto* const g_Folder = ::testing::AddGlobalTestEnvironment(new rzwin::TempWorkingFolder);

// One engine start per suite (a start takes seconds under Wine); each test
// begins with input started afresh, as after a screen-mode change.
class InputWindowTest : public ::testing::Test {
 protected:
  // Settings are written and DirectInput is switched off before StartEngine. In this setup the
  // keyboard is read through GetKeyboardState, the table entry that the once-per-millisecond test
  // replaces.
  static void SetUpTestSuite() {
    WinAPI();
    rzwin::PrepareEngineSettings("RzTestInput");
    SetDirectInputEnabled(0);
    ASSERT_EQ(0, StartEngine());
  }
  static void TearDownTestSuite() { StopEngine(); }
  // Restarting input empties the button and click logs, so the log test can assert a count of 0 at
  // its start. The engine and its window live on from test to test.
  void SetUp() override {
    window_ = static_cast<HWND>(GetEngineWindow());
    ASSERT_NE(nullptr, window_);
    TerminateInputDevices();
    ASSERT_EQ(0, InitializeInputDevices());
  }
  HWND window_ = nullptr;
};

// SendInput feeds the system's input, not a given window: whichever window has the keyboard focus
// gets the key. Callers must therefore bring the engine's window to the front first, and must send
// a release for every press.
void SendKey(WORD virtualKey, bool up, bool extended = false) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  // This mapping gives the scan code without its extended prefix. The numeric-pad Enter therefore
  // differs from the main one only by the KEYEVENTF_EXTENDEDKEY flag below.
  input.ki.wScan = (WORD)::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
  input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
  ::SendInput(1, &input, sizeof input);
}

// Reads until the key has the state (each read pumps the window's messages).
bool KeyBecomes(int keyCode, int down) {
  // Up to 2000 reads with a sleep of at least 1 ms between them, so a failing wait takes two
  // seconds or more. The sleep also lets the clock move on, without which repeated reads in one
  // millisecond would return the same state.
  for (int i = 0; i < 2000; ++i) {
    // The comparison is exact, so `down` must be 1 or 0 and not just any non-zero value.
    if (IsKeyDown(keyCode) == down) return true;
    ::Sleep(1);
  }
  return false;
}

// kRead: the engine reported the key down. kElsewhere: it never did, but the system showed the key
// down in at least one attempt. kLost: neither saw it, which the caller treats as a failure and
// not as a reason to skip.
enum class Press { kRead, kElsewhere, kLost };

// Presses the key until the engine reads it down. Test programs running
// beside this one may hold the keyboard focus for a while: the system saw
// the press, but another window got it.
Press PressKey(HWND window, WORD virtualKey, int keyCode, bool extended) {
  // Gathered over all attempts: one press seen by the system is enough for kElsewhere.
  bool seen = false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    ::SetForegroundWindow(window);
    // Activation reaches the window through messages, so they are pumped while waiting. After 50
    // rounds the key is sent even if the window is still not in front.
    for (int i = 0; i < 50 && ::GetForegroundWindow() != window; ++i) PumpEngineMessages();
    SendKey(virtualKey, false, extended);
    // Success returns with the key still held down, so that the caller can inspect the state; the
    // caller has to release it.
    if (KeyBecomes(keyCode, 1)) return Press::kRead;
    // GetAsyncKeyState has its high bit set while the key is down, whichever window has the focus.
    // It must be asked before the release below, or the bit would be gone.
    seen = seen || (::GetAsyncKeyState(virtualKey) & 0x8000) != 0;
    // Each failed attempt lets go of the key, so neither the next attempt nor the caller starts
    // with it held.
    SendKey(virtualKey, true, extended);
  }
  return seen ? Press::kElsewhere : Press::kLost;
}

TEST_F(InputWindowTest, KeysPressedThroughSendInputReadAsKeyCodes) {
  struct Key {
    WORD virtualKey;
    bool extended;
    // Key codes expected down together. The -1 means no second code: the loop over 0 to 255 can't
    // match it.
    int codes[2];
  };
  // Enter and the numeric-pad Enter share a virtual key: both codes follow it.
  const Key keys[] = {{'A', false, {30, -1}}, {VK_RETURN, false, {28, 156}}, {VK_RETURN, true, {28, 156}}};
  for (const Key& k : keys) {
    const Press press = PressKey(window_, k.virtualKey, k.codes[0], k.extended);
    // GTEST_SKIP leaves the test at once. No key stays down, because PressKey has already released
    // it on this path.
    if (press == Press::kElsewhere) GTEST_SKIP() << "another window holds the keyboard";
    ASSERT_EQ(Press::kRead, press) << k.virtualKey;
    uint8_t all[256];
    ASSERT_EQ(0, GetAllKeyStates(all));
    // All 256 codes are compared, so a key that reads down under a wrong code fails as well as one
    // that is missing.
    for (int code = 0; code < 256; ++code) {
      const bool expected = code == k.codes[0] || code == k.codes[1];
      EXPECT_EQ(expected ? 1 : 0, all[code]) << k.virtualKey << " code " << code;
      if (expected) {
        EXPECT_EQ(1, IsKeyDown(code));
      }
    }
    SendKey(k.virtualKey, true, k.extended);
    // The release has to be read before the next round. Both Enter cases expect codes 28 and 156,
    // so a leftover press of the first would pass for the second.
    EXPECT_TRUE(KeyBecomes(k.codes[0], 0));
  }
  // Codes just outside 0 to 255 read as not pressed.
  EXPECT_EQ(0, IsKeyDown(256));
  EXPECT_EQ(0, IsKeyDown(-1));
}

// Indexed by virtual key, as GetKeyboardState fills it: bit 0x80 means down, bit 0x01 is the
// toggle state.
BYTE g_Keyboard[256];
int g_KeyboardReads = 0;
BOOL WINAPI FakeGetKeyboardState(BYTE* state) {
  ++g_KeyboardReads;
  std::memcpy(state, g_Keyboard, 256);
  return TRUE;
}

// With the clock replaced, time moves only when the test raises g_Now, and g_KeyboardReads shows
// whether an answer came from a new read or from the kept one.
TEST_F(InputWindowTest, TheKeyboardIsReadAtMostOncePerMillisecond) {
  ScopedEntry<decltype(WinAPIFunctions{}.Winmm.timeGetTime)> clock(WinAPITable().Winmm.timeGetTime,
                                                                   rzinput::FakeTimeGetTime);
  ScopedEntry<decltype(WinAPIFunctions{}.User32.GetKeyboardState)> keys(WinAPITable().User32.GetKeyboardState,
                                                                        FakeGetKeyboardState);
  std::memset(g_Keyboard, 0, sizeof g_Keyboard);
  g_Keyboard[VK_SPACE] = 0x80;
  g_Keyboard[VK_LBUTTON] = 0x80;
  // Down and toggled at once: the toggle bit must not disturb the button bits checked below.
  g_Keyboard[VK_XBUTTON2] = 0x81;
  g_Now = 5000;
  g_KeyboardReads = 0;
  EXPECT_EQ(1, IsKeyDown(57));
  // The key is let go in the fake, but the engine can't see it until the clock moves.
  g_Keyboard[VK_SPACE] = 0;
  EXPECT_EQ(1, IsKeyDown(57));  // same millisecond: the first read stands
  EXPECT_EQ(0, RefreshKeyboardState(0));
  EXPECT_EQ(1, g_KeyboardReads);
  // One millisecond later the next query reads again, finds the space key up and raises the count
  // to 2.
  ++g_Now;
  EXPECT_EQ(0, IsKeyDown(57));
  EXPECT_EQ(2, g_KeyboardReads);
  // The buttons come from the same read; the extra ones from Vista on.
  const int extra = GetSystemInformation().osCode >= kOsWindowsVista ? 16 : 0;
  // The left button is bit 1 and the second extra button bit 16, so the expected value is 17 from
  // Vista on and 1 before it.
  EXPECT_EQ(1 | extra, GetMouseButtonBits());
  EXPECT_EQ(2, g_KeyboardReads);
  // Another thread reads nothing.
  ++g_Now;
  // A static member of a local struct gives CreateThread a plain function with the right calling
  // convention.
  struct Other {
    static DWORD WINAPI Run(void*) { return (DWORD)UpdateKeyboardState(0); }
  };
  HANDLE thread = ::CreateThread(nullptr, 0, Other::Run, nullptr, 0, nullptr);
  ::WaitForSingleObject(thread, INFINITE);
  // Starts at a value other than the expected 0, so a failed GetExitCodeThread can't look like
  // success.
  DWORD result = 9;
  ::GetExitCodeThread(thread, &result);
  ::CloseHandle(thread);
  EXPECT_EQ(0u, result);
  // The clock was advanced before the thread ran, so the kept state had expired. The count stays
  // at 2 because of the calling thread, not because of the time.
  EXPECT_EQ(2, g_KeyboardReads);
}

TEST_F(InputWindowTest, WheelNotchesLeaveTheRemainder) {
  // The movement travels in the high word of wParam. The cast to WORD keeps the bits of a negative
  // value, which the window reads back as signed.
  auto wheel = [&](short delta) { ::SendMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)delta), 0); };
  // A reference to the engine's own running total, so each message's effect can be checked
  // directly.
  int32_t& total = GetEngineWindowState().wheel;
  total = 0;
  wheel(125);
  wheel(125);
  // A notch is 120 units: 125 + 125 = 250 holds two and leaves 10. This call only looks, so the
  // total stays at 250.
  EXPECT_EQ(2, GetMouseWheelNotches(0));
  EXPECT_EQ(250, total);
  // With 1 the whole notches are taken out: 250 - 240 leaves 10.
  EXPECT_EQ(2, ReadMouseWheelNotches(1));
  EXPECT_EQ(10, total);
  wheel(-250);  // the other way: counting restarts
  // The leftover 10 is thrown away at the change of direction; adding it would have given -240.
  EXPECT_EQ(-250, total);
  EXPECT_EQ(-2, ReadMouseWheelNotches(1));
  // The remainder keeps its sign: -250 + 240 = -10.
  EXPECT_EQ(-10, total);
  wheel(-100);
  // Same direction, so the remainder counts on: -10 - 100 = -110, still short of a notch.
  EXPECT_EQ(-110, total);
  EXPECT_EQ(0, ReadMouseWheelNotches(1));
  wheel(60);
  EXPECT_EQ(60, total);
}

TEST_F(InputWindowTest, ButtonLogAlternatesPressesAndReleases) {
  // Kept as a reference, so it follows the log through the messages and through the restart of
  // input at the end.
  const auto& log = ReRaz::GetInputState().run.buttons;
  ASSERT_EQ(0, log.count);
  auto at = [](int x, int y) { return (LPARAM)MAKELONG(x, y); };
  ::SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, at(10, 20));
  ::SendMessageW(window_, WM_LBUTTONUP, 0, at(11, 21));
  ::SendMessageW(window_, WM_LBUTTONUP, 0, at(12, 22));  // a release without a press
  ::SendMessageW(window_, WM_RBUTTONDOWN, MK_RBUTTON, at(5, 5));
  struct Entry {
    int up, button, x, y, synthetic;
  };
  const Entry expected[] = {
      {0, 1, 10, 20, 0}, {1, 1, 11, 21, 0}, {0, 1, -100, -100, 1}, {1, 1, 12, 22, 0}, {0, 2, 5, 5, 0},
  };
  ASSERT_EQ(5, log.count);
  for (int i = 0; i < 5; ++i) {
    const MouseButtonEntry& e = log.entries[i];
    EXPECT_EQ(expected[i].up, e.up) << i;
    EXPECT_EQ(expected[i].button, e.button) << i;
    EXPECT_EQ(expected[i].synthetic, e.synthetic) << i;
    if (!e.synthetic) continue;  // real positions depend on the window's scale
    EXPECT_EQ(-100, e.x);
    EXPECT_EQ(-100, e.y);
  }
  EXPECT_EQ(2, ReRaz::GetInputState().run.clicks.count);  // presses only
  // A late real press after its stand-in only becomes the button's last event.
  LogMouseButtonEvent(1, 1, 1, 0, 0);
  EXPECT_EQ(5, log.count);
  EXPECT_EQ(1, log.last[0].x);
  // The log keeps 64 events; the 65th and later are dropped.
  for (int i = log.count; i < 70; ++i) LogMouseButtonEvent(4, i, 0, i % 2, 0);
  // The loop starts at the current count, so each event's x equals its index. Entry 63 therefore
  // holds 63, and the events with x from 64 to 69 are the ones dropped.
  EXPECT_EQ(64, log.count);
  EXPECT_EQ(63, log.entries[63].x);
  // The click log has the same limit: 2 clicks already there plus 70 more stop at 64.
  for (int i = 0; i < 70; ++i) LogMouseClick(1, i, 0);
  EXPECT_EQ(64, ReRaz::GetInputState().run.clicks.count);
  // A new start of input empties the logs.
  TerminateInputDevices();
  ASSERT_EQ(0, InitializeInputDevices());
  EXPECT_EQ(0, log.count);
  EXPECT_EQ(0, ReRaz::GetInputState().run.clicks.count);
}

// ---- Text input ----

std::u16string DrainRing() {
  std::u16string text;
  // Room for two units, because one read may return a surrogate pair.
  uint16_t units[2];
  // n is the number of units read. The loop also stops at a lone first half, for which
  // ReadInputChar answers 0, so such a half stays in the ring.
  for (int n; (n = ReadInputChar(units, 1)) > 0;) text.append(reinterpret_cast<const char16_t*>(units), n);
  return text;
}

TEST_F(InputWindowTest, TypedCharactersFillTheRing) {
  DrainRing();
  // WM_CHAR carries one UTF-16 unit, so the character outside the basic plane takes two messages,
  // 0xD83D and 0xDE00. Of the 18 units sent, 0x02, 0x07, 0x1A and 0x1F are dropped, which leaves
  // 14.
  const WPARAM typed[] = {'a', 0x0A, 0x01, 0x02, 0x03, 0x07, 0x08, 0x09, 0x0D, 0x10, 0x16, 0x18, 0x1A,
                          0x1B, 0x1F, 0xD83D, 0xDE00, 0x3042};
  for (WPARAM c : typed) ::SendMessageW(window_, WM_CHAR, c, 0);
  // LF becomes CR; of the controls only 01 03 08 09 0D 10 16 18 1B stay.
  const std::u16string expected = {u'a', 0x0D, 0x01, 0x03, 0x08, 0x09, 0x0D, 0x10, 0x16,
                                   0x18, 0x1B, 0xD83D, 0xDE00, 0x3042};
  uint16_t units[2];
  std::u16string got;
  for (int n; (n = ReadInputChar(units, 1)) > 0;) {
    if (n == 2) {
      EXPECT_EQ(0xD83D, units[0]);  // the pair comes as one character
    }
    got.append(reinterpret_cast<const char16_t*>(units), n);
  }
  EXPECT_EQ(expected, got);

  // A lone first half waits for its second.
  PushInputChar(0xD83D);
  EXPECT_EQ(0, ReadInputChar(units, 1));
  PushInputChar(0xDE00);
  // With 0 the character is only looked at, so the next call returns the same pair; with 1 it is
  // removed.
  EXPECT_EQ(2, ReadInputChar(units, 0));
  EXPECT_EQ(2, ReadInputChar(units, 1));
  EXPECT_EQ(0, ReadInputChar(units, 1));

  // 1024 units fill the ring.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(0, PushInputChar('x')) << i;
  // A full ring refuses new units and overwrites nothing, so neither this 'y' nor the 'z' sent as
  // a message shows up in the drained text.
  EXPECT_EQ(-1, PushInputChar('y'));
  EXPECT_EQ(1, IsInputCharRingFull());
  ::SendMessageW(window_, WM_CHAR, 'z', 0);
  EXPECT_EQ(std::u16string(1024, u'x'), DrainRing());
}

TEST(TextInputText, CharactersAndSurrogatePositions) {
  // One ordinary unit, a pair, another ordinary unit, then a second half without its first, and
  // the terminator.
  const WChar text[] = {'a', 0xD83D, 0xDE00, 'b', 0xDC00, 0};
  struct Count {
    int units, chars;
  };
  // Four units are 'a', the pair and 'b', so 3 characters. Two units cut the pair, and its first
  // half still counts as one. A limit of 99 stops at the terminator with 4, the stray half
  // included.
  for (const Count& c : {Count{4, 3}, Count{2, 2}, Count{3, 2}, Count{0, 0}, Count{5, 4}, Count{99, 4}})
    EXPECT_EQ(c.chars, CountCharsInUnits(text, c.units)) << c.units;
  // 1 and 2 mark the first and second half of a pair, 0 any other unit. The stray half at index 4
  // gives 0 because no first half precedes it; from the terminator on the answer is -1.
  const int positions[] = {0, 1, 2, 0, 0, -1, -1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(positions[i], GetSurrogatePosition(text, i)) << i;
  EXPECT_EQ(-1, GetSurrogatePosition(text, -1));
  // 22 is the highest number accepted; 23 and negative numbers are refused.
  EXPECT_EQ(0, SetTextInputDefaultColors(22));
  EXPECT_EQ(-1, SetTextInputDefaultColors(23));
  EXPECT_EQ(-1, SetTextInputDefaultColors(-1));
}

// A scripted IME: each composition part reports a byte size and fills at
// most the room it is given.
struct ImePart {
  std::vector<uint8_t> bytes;
  // Separate from the bytes, so a test can make the IME claim a size of its own choosing.
  LONG reportedSize;  // what a size query answers
};
ImePart g_Parts[3];  // composition, result, clause
std::vector<uint8_t> g_Candidates;
DWORD g_CandidateReported = 0;
// An arbitrary value: the fakes that receive it never look at it.
HIMC const kContext = reinterpret_cast<HIMC>(0x1C0);

ImePart* PartOf(DWORD part) {
  switch (part) {
    case GCS_COMPSTR: return &g_Parts[0];
    case GCS_RESULTSTR: return &g_Parts[1];
    case GCS_COMPCLAUSE: return &g_Parts[2];
    default: return nullptr;
  }
}
HIMC WINAPI FakeImmGetContext(HWND) { return kContext; }
BOOL WINAPI FakeImmReleaseContext(HWND, HIMC) { return TRUE; }
// Follows the two-step use of the real call: without a buffer it answers the size in bytes, with
// one it copies. The cursor position is no string and comes back as the return value itself, here
// 3 units.
LONG WINAPI FakeImmGetCompositionString(HIMC, DWORD index, void* buffer, DWORD length) {
  if (index == GCS_CURSORPOS) return 3;
  ImePart* part = PartOf(index);
  if (!part) return 0;
  if (!buffer || length == 0) return part->reportedSize;
  // The copy is cut to the caller's room, but the returned size is not. The engine must therefore
  // limit the length by its own buffer and not by the answer.
  const DWORD n = (DWORD)part->bytes.size() < length ? (DWORD)part->bytes.size() : length;
  std::memcpy(buffer, part->bytes.data(), n);
  return part->reportedSize;  // a careless IME answers the full size again
}
// Same two steps as for the composition strings: size first, then a copy cut to the given room.
DWORD WINAPI FakeImmGetCandidateList(HIMC, DWORD, CANDIDATELIST* list, DWORD length) {
  if (!list || length == 0) return g_CandidateReported;
  const DWORD n = (DWORD)g_Candidates.size() < length ? (DWORD)g_Candidates.size() : length;
  std::memcpy(list, g_Candidates.data(), n);
  return g_CandidateReported;
}

// No terminator is added, as IME composition strings come without one; CandidateBlock appends its
// own.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
  std::vector<uint8_t> bytes(text.size() * 2);
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

// A candidate list in the platform layout: count, selection, offsets from
// byte 24, then the strings.
std::vector<uint8_t> CandidateBlock(const std::vector<std::u16string>& strings, uint32_t badOffset = 0) {
  const uint32_t count = (uint32_t)strings.size();
  std::vector<uint8_t> block(24 + 4 * count);
  for (const auto& s : strings) {
    const auto bytes = Utf16Bytes(s + u'\0');
    block.insert(block.end(), bytes.begin(), bytes.end());
  }
  // Size, style, count, selection, page start and page size. It is built after the strings are
  // appended, because the first field is the size of the whole block.
  uint32_t header[6] = {(uint32_t)block.size(), 1, count, 0, 0, count};
  std::memcpy(block.data(), header, 24);
  uint32_t offset = 24 + 4 * count;
  for (uint32_t i = 0; i < count; ++i) {
    // A non-zero badOffset replaces only the last string's offset. For "a" and "b" the good
    // offsets are 32 and 36: 24 bytes of header, 8 of offsets, then 4 for "a" with its terminator.
    const uint32_t at = i == count - 1 && badOffset ? badOffset : offset;
    std::memcpy(block.data() + 24 + 4 * i, &at, 4);
    offset += (uint32_t)(strings[i].size() + 1) * 2;
  }
  return block;
}

class ImeTest : public InputWindowTest {
 protected:
  // The scripted parts are globals shared by the tests, so they are cleared here. The ring is
  // drained last, so that text left in it can't mix with a test's results.
  void SetUp() override {
    InputWindowTest::SetUp();
    for (ImePart& p : g_Parts) p = {};
    g_Candidates.clear();
    g_CandidateReported = 0;
    DrainRing();
  }
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) { return ::SendMessageW(window_, message, wParam, lParam); }

  // These members are built with the test object, before SetUp runs, so the fakes are already in
  // the table when input is started.
  ScopedEntry<decltype(WinAPIFunctions{}.Imm32.ImmGetContext)> context_{WinAPITable().Imm32.ImmGetContext,
                                                                        FakeImmGetContext};
  ScopedEntry<decltype(WinAPIFunctions{}.Imm32.ImmReleaseContext)> release_{WinAPITable().Imm32.ImmReleaseContext,
                                                                            FakeImmReleaseContext};
  ScopedEntry<decltype(WinAPIFunctions{}.Imm32.ImmGetCompositionStringW)> string_{
      WinAPITable().Imm32.ImmGetCompositionStringW, FakeImmGetCompositionString};
  ScopedEntry<decltype(WinAPIFunctions{}.Imm32.ImmGetCandidateListW)> candidates_{
      WinAPITable().Imm32.ImmGetCandidateListW, FakeImmGetCandidateList};
};

TEST_F(ImeTest, CompositionAndResultFollowTheMessages) {
  const TextInputState& t = GetTextInputState();
  Send(WM_IME_STARTCOMPOSITION, 0, 0);
  EXPECT_EQ(1, IsIMEComposing());
  // Four units, the middle two forming one pair, make 8 bytes.
  g_Parts[0] = {Utf16Bytes(u"か\U0001F600ん"), 8};
  Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
  EXPECT_EQ(std::u16string(u"か\U0001F600ん"), std::u16string(reinterpret_cast<const char16_t*>(t.composition)));
  EXPECT_EQ(2, t.cursorPosition);  // 3 units: one character and a pair
  // While composing on Windows 10, typed characters wait for the IME.
  if (GetSystemInformation().osCode >= kOsWindows10) {
    Send(WM_CHAR, 'q', 0);
    EXPECT_EQ(u"", DrainRing());
  }
  g_Parts[1] = {Utf16Bytes(u"漢\U0001F600"), 6};
  // The finished text moves from the composition to the result, so the composition is emptied
  // before the message is sent.
  g_Parts[0] = {{}, 0};
  Send(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  // Finished text arrives through the same ring as typed characters.
  EXPECT_EQ(std::u16string(u"漢\U0001F600"), DrainRing());
  EXPECT_EQ(0, t.composition[0]);
  Send(WM_IME_ENDCOMPOSITION, 0, 0);
  EXPECT_EQ(0, IsIMEComposing());
}

TEST_F(ImeTest, SizesBeyondTheBuffersAreCut) {
  const TextInputState& t = GetTextInputState();
  // The IME claims more than the composition buffer holds.
  g_Parts[0] = {Utf16Bytes(std::u16string(2000, u'あ')), 4000};
  // A clause entry takes 4 bytes, so the count checked below is the clause buffer's size divided
  // by 4, not 8192 / 4.
  g_Parts[2] = {std::vector<uint8_t>(8192, 1), 8192};
  Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_COMPCLAUSE);
  // One unit of the buffer is kept for the terminator.
  EXPECT_EQ(std::u16string(kCompositionUnits - 1, u'あ'),
            std::u16string(reinterpret_cast<const char16_t*>(t.composition)));
  EXPECT_EQ(kClauseBytes / 4, t.clauseCount);
  // A result longer than the ring fills it and drops the rest.
  g_Parts[1] = {Utf16Bytes(std::u16string(3000, u'r')), 6000};
  Send(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  EXPECT_EQ(1, IsInputCharRingFull());
  EXPECT_EQ(std::u16string(1024, u'r'), DrainRing());
}

TEST_F(ImeTest, CandidateListsAreKeptOnlyWhenTheyHoldTogether) {
  // Without the text services the candidates come through Imm32.
  TerminateTextInput();
  // A precondition: with the text services active the list would not have to come from the faked
  // Imm32 call.
  ASSERT_EQ(0, IsTextServicesActive());
  const TextInputState& t = GetTextInputState();
  struct Case {
    std::vector<uint8_t> block;
    // 0 means the block's own size is reported.
    DWORD reported;
    bool kept;
  };
  // Offsets 36, 42 and 48, each string taking 6 bytes with its terminator, so the block has 54
  // bytes.
  const std::vector<uint8_t> good = CandidateBlock({u"漢字", u"感じ", u"幹事"});
  std::vector<uint8_t> tooMany = good;
  // Written over the count at byte 8. The offsets alone would need 0x40000000 bytes, far more than
  // the block has.
  const uint32_t hugeCount = 0x10000000;
  std::memcpy(tooMany.data() + 8, &hugeCount, 4);
  const Case cases[] = {
      {good, (DWORD)good.size(), true},
      {CandidateBlock({u"a", u"b"}, 4000), 0, false},  // an offset past the end
      {CandidateBlock({u"a", u"b"}, 8), 0, false},     // an offset into the header
      {tooMany, (DWORD)tooMany.size(), false},
      {std::vector<uint8_t>(16, 0), 16, false},        // smaller than the header
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    // Set before the message goes out, because SendMessageW returns only after the window has
    // handled it.
    g_Candidates = c.block;
    g_CandidateReported = c.reported ? c.reported : (DWORD)c.block.size();
    Send(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0);
    EXPECT_EQ(c.kept, t.candidates != nullptr) << i;
    if (c.kept) {
      EXPECT_EQ((int32_t)c.block.size(), t.candidateBytes);
      EXPECT_EQ(3u, t.candidates->dwCount);
      EXPECT_EQ(std::u16string(u"感じ"),
                reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(t.candidates) +
                                                  t.candidates->dwOffset[1]));
    }
    // Closing drops the list, so each case starts from null and a list kept by an earlier case
    // can't hide a wrong result.
    Send(WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 0);
    EXPECT_EQ(nullptr, t.candidates);
  }
}

// ---- The text services' UI-element sink, with a fake candidate element ----

struct FakeCandidates : rzinput::FakeObject {
  std::vector<std::u16string> strings;
  UINT selection = 1;
  bool countFails = false;
};
FakeCandidates* g_Element = nullptr;
const DWORD kElementId = 77;

// A COM method gets its object as the first argument, so a free function with `self` in front can
// fill a slot of the function table.
HRESULT STDMETHODCALLTYPE ElementQuery(FakeCandidates* self, REFIID id, void** out) {
  if (id == kIID_ITfCandidateListUIElement || id == __uuidof(ITfUIElement) || id == __uuidof(IUnknown)) {
    // A successful query hands out a reference, which the engine must give back; the sink test
    // checks the count at the end.
    ++self->references;
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
HRESULT STDMETHODCALLTYPE ElementCount(FakeCandidates* self, UINT* count) {
  if (self->countFails) return E_FAIL;
  *count = (UINT)self->strings.size();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE ElementSelection(FakeCandidates* self, UINT* index) {
  *index = self->selection;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE ElementString(FakeCandidates* self, UINT index, BSTR* text) {
  // "?" marks a string whose reading fails, so a test can put a gap in the middle of a list.
  if (index >= self->strings.size() || self->strings[index] == u"?") return E_FAIL;  // unreadable
  *text = ::SysAllocString(reinterpret_cast<const wchar_t*>(self->strings[index].c_str()));
  return S_OK;
}
// Stands in for the engine's lookup of an element by its id. It adds a reference for the caller,
// who has to release it.
ITfUIElement* FindFakeElement(DWORD id) {
  if (id != kElementId || !g_Element) return nullptr;
  ++g_Element->references;
  return reinterpret_cast<ITfUIElement*>(g_Element);
}

TEST(TextServicesSink, KeepsTheCandidatesOfItsElement) {
  using rzinput::SlotOf;
  static rzinput::FakeTable table;
  // Slot 0 of every COM table is QueryInterface; the other slots are worked out from the
  // interface's own methods.
  table.Set(0, &ElementQuery);
  table.Set(SlotOf(&D_ITfCandidateListUIElement::GetCount), &ElementCount);
  table.Set(SlotOf(&D_ITfCandidateListUIElement::GetSelection), &ElementSelection);
  table.Set(SlotOf(&D_ITfCandidateListUIElement::GetString), &ElementString);
  FakeCandidates element;
  element.table = table.slots;
  element.strings = {u"ab", u"?", u"c"};
  g_Element = &element;
  // The seams are global, so they are saved here and put back at the end.
  const InputSeams saved = g_InputSeams;
  g_InputSeams.findUIElement = FindFakeElement;

  IUnknown* sinkObject = CreateUIElementSink();
  ASSERT_NE(nullptr, sinkObject);
  ITfUIElementSink* sink = nullptr;
  ASSERT_EQ(S_OK, sinkObject->QueryInterface(__uuidof(ITfUIElementSink), reinterpret_cast<void**>(&sink)));
  // Starts non-null to show that a refused query clears the pointer.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, sinkObject->QueryInterface(__uuidof(ITfSource), &other));
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(E_INVALIDARG, sinkObject->QueryInterface(__uuidof(IUnknown), nullptr));

  const TextInputState& t = GetTextInputState();
  BOOL show = TRUE;
  // No element has the id 5, so the lookup returns null and the sink refuses the call.
  EXPECT_EQ(E_INVALIDARG, sink->BeginUIElement(5, &show));
  ASSERT_EQ(S_OK, sink->BeginUIElement(kElementId, &show));
  // FALSE tells the text services not to draw the element themselves.
  EXPECT_EQ(FALSE, show);
  ASSERT_NE(nullptr, t.candidates);
  // 24 + 3 offsets + "ab", "" and "c" with their ends.
  EXPECT_EQ(24 + 12 + 6 + 2 + 4, t.candidateBytes);
  EXPECT_EQ(3u, t.candidates->dwCount);
  EXPECT_EQ(1u, t.candidates->dwSelection);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(t.candidates);
  EXPECT_EQ(std::u16string(u"ab"), reinterpret_cast<const char16_t*>(base + t.candidates->dwOffset[0]));
  // The unreadable string stays in the list as an empty one, so later strings keep their index and
  // the selection still points at the right entry.
  EXPECT_EQ(std::u16string(u""), reinterpret_cast<const char16_t*>(base + t.candidates->dwOffset[1]));
  EXPECT_EQ(std::u16string(u"c"), reinterpret_cast<const char16_t*>(base + t.candidates->dwOffset[2]));
  // An element whose count cannot be read leaves an empty list.
  element.countFails = true;
  ASSERT_EQ(S_OK, sink->UpdateUIElement(kElementId));
  ASSERT_NE(nullptr, t.candidates);
  // Only the six header fields remain, without offsets or strings.
  EXPECT_EQ(24, t.candidateBytes);
  EXPECT_EQ(0u, t.candidates->dwCount);
  ASSERT_EQ(S_OK, sink->EndUIElement(kElementId));
  EXPECT_EQ(nullptr, t.candidates);
  EXPECT_EQ(1, element.references);  // every reference taken was given back

  // Two references were held, one from CreateUIElementSink and one from the query, so the counts
  // go to 1 and then 0.
  EXPECT_EQ(1u, sink->Release());
  EXPECT_EQ(0u, sinkObject->Release());
  g_InputSeams = saved;
  g_Element = nullptr;
}

}  // namespace
