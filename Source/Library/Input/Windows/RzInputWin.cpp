// Input's life cycle, the keyboard and the mouse. The keyboard comes from the
// Windows keyboard state through a virtual-key table, or from the DirectInput
// keyboard where DirectInput is forced or the system predates Vista.
#include "Graphics/RzGraphicsRecords.h"
#include "Input/Windows/RzInputInternalWin.h"

#include "Core/RzClock.h"
#include "Graphics/RzDisplay.h"
#include "Core/RzLog.h"
#include "System/RzSystem.h"
#include "System/RzSystemInfo.h"
#include "System/RzWindow.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

namespace {

// One global state carries input from start to stop, and key and mouse queries are answered from
// snapshots kept in it. InitializeInputDevices starts the core, and a query passes
// EnterInputOperation and a guarded refresh before it looks at run.keys. ReadWindowsKeyboard
// latches the mouse buttons from the same snapshot, which ReadMouseButtons then uses.
// run.directInput doubles as the started mark: null before a start, NoDirectInput() when running
// without DirectInput, otherwise the object. Because refreshes can pump messages, the refreshing
// flag keeps handlers from starting another one.
InputState g_Input;

// virtualKey indexes the 256-byte Windows state and keyCode indexes run.keys, so both have to stay
// below 256.
struct KeyRow {
  uint16_t virtualKey;
  uint8_t keyCode;
};

// Virtual keys to key codes; one virtual key may feed two codes (Enter).
constexpr KeyRow kKeyTable[] = {
    // A-Z
    {65, 30}, {66, 48}, {67, 46}, {68, 32}, {69, 18}, {70, 33}, {71, 34}, {72, 35}, {73, 23},
    {74, 36}, {75, 37}, {76, 38}, {77, 50}, {78, 49}, {79, 24}, {80, 25}, {81, 16}, {82, 19},
    {83, 31}, {84, 20}, {85, 22}, {86, 47}, {87, 17}, {88, 45}, {89, 21}, {90, 44},
    // 0-9
    {48, 11}, {49, 2}, {50, 3}, {51, 4}, {52, 5}, {53, 6}, {54, 7}, {55, 8}, {56, 9}, {57, 10},
    // arrows
    {37, 203}, {38, 200}, {39, 205}, {40, 208},
    // punctuation
    {187, 39}, {186, 146}, {219, 26}, {221, 27}, {192, 145}, {226, 43}, {188, 51}, {222, 144},
    {223, 41}, {189, 12}, {220, 125}, {190, 52}, {191, 53},
    {46, 211}, {27, 1}, {32, 57}, {8, 14}, {9, 15}, {13, 28}, {144, 69},
    // numeric pad
    {96, 82}, {97, 79}, {98, 80}, {99, 81}, {100, 75}, {101, 76}, {102, 77}, {103, 71}, {104, 72},
    {105, 73}, {106, 55}, {107, 78}, {109, 74}, {110, 83}, {111, 181},
    {13, 156},
    {160, 42}, {161, 54}, {162, 29}, {163, 157}, {33, 201}, {34, 209}, {35, 207}, {36, 199},
    {45, 210}, {164, 56}, {165, 184}, {145, 70}, {93, 221}, {20, 58}, {44, 183}, {19, 197},
    {91, 219}, {92, 220},
    {244, 148}, {28, 121}, {29, 123}, {242, 112},
    // F1-F12
    {112, 59}, {113, 60}, {114, 61}, {115, 62}, {116, 63}, {117, 64}, {118, 65}, {119, 66},
    {120, 67}, {121, 68}, {122, 87}, {123, 88},
};
// Adding or removing a row means changing this count with it.
static_assert(sizeof kKeyTable / sizeof kKeyTable[0] == 110, "key table rows");

bool IsVistaOrLater() { return GetSystemInformation().osCode >= kOsWindowsVista; }

bool IsMainThread() {
  return WinAPI().Kernel32.GetCurrentThreadId() == GetEngineWindowState().mainThreadId;
}

uint32_t TimeNow() {
  const auto entry = WinAPI().Winmm.timeGetTime;
  return entry ? entry() : 0;
}

void FillKeyAssignmentDefaults() {
  InputState& s = g_Input;
  // Every slot starts at -1, no key; pads other than the first have no defaults and stay that way.
  for (auto& pad : s.keyAssignment)
    for (auto& bit : pad)
      for (int32_t& key : bit) key = -1;
  struct Default {
    int bit;
    int32_t keys[2];
  };
  // Pad 1: the arrows and the numeric-pad arrows, then ten keys for buttons.
  constexpr Default kPad1[] = {
      {0, {80, 208}}, {1, {75, 203}}, {2, {77, 205}}, {3, {72, 200}}, {4, {44, -1}},
      {5, {45, -1}},  {6, {46, -1}},  {7, {30, -1}},  {8, {31, -1}},  {9, {32, -1}},
      {10, {16, -1}}, {11, {17, -1}}, {12, {1, -1}},  {13, {57, -1}},
  };
  // Bit 0, for example, gets key codes 80 and 208, numeric-pad 2 and the down arrow, so either key
  // sets it. Slots 2 and 3 remain -1.
  for (const Default& d : kPad1) {
    s.keyAssignment[0][d.bit][0] = d.keys[0];
    s.keyAssignment[0][d.bit][1] = d.keys[1];
  }
  s.keyAssignmentFilled = 1;
}

// Clears what a start of input clears; the settings, the dead zone, the key
// assignment and the flags stay.
void ClearRuntime() {
  // This erases device and library pointers without releasing them, so it may run only when input
  // is stopped; StartInputCore makes sure by checking run.directInput first.
  FillBytes(&g_Input.run, 0, sizeof g_Input.run);
  // The touch logs belong to input too.
  ResetTouchState();
}

int StartInputCore() {
  InputState& s = g_Input;
  // A set pointer means input is already up. coreStarting catches a nested start coming from a
  // message pumped further down, which would clear the half-built state.
  if (s.run.directInput || s.coreStarting) return 0;
  s.coreStarting = 1;
  ClearRuntime();
  LoadXInputLibrary();

  bool withDirectInput = false;
  // Failing to create the object does not fail the start: it only selects the branch without
  // DirectInput.
  if (!s.directInputDisabled) withDirectInput = CreateDirectInputObject() == 0;
  // A renderer restarts input between releasing and re-making its device: a
  // pump then could flip or repaint into a device that is not there.
  const bool pump = g_Graphics.initialized == 0;

  if (withDirectInput) {
    if (pump) PumpWindowMessages();
    RestartPadInput();
    SetupDirectInputMouse();
    s.run.lastKeyboardRead = TimeNow();
    SetupDirectInputKeyboard();
    s.run.lastKeyboardRead = TimeNow();
    DecLogIndent();
    AddLogUtf16(u"DirectInput 関連の初期化は正常に終了しました\n");
  } else {
    IncLogIndent();
    if (pump) PumpWindowMessages();
    RestartPadInput();
    AddMultimediaJoysticks();
    AddLogFormatUtf16(u"パッドの数は %d 個です", s.run.padCount);
    DecLogIndent();
    // The marker is not null, so later checks see input as started, but it must never be
    // dereferenced; code that uses the object compares against it first.
    s.run.directInput = NoDirectInput();
    AddLogUtf16(u"入力関連の初期化をしました\n");
  }

  // Filled once only, so an assignment changed by the program survives later starts.
  if (!s.keyAssignmentFilled) FillKeyAssignmentDefaults();
  s.coreStarting = 0;
  return 0;
}

void StopInputCore() {
  InputState& s = g_Input;
  if (!s.run.directInput) return;
  // A pad must not keep buzzing once nothing drives it any more.
  SilenceXInputPads();
  if (s.run.directInput == NoDirectInput()) {
    AddLogUtf16(u"入力関連の終了処理... 完了\n");
    s.run.directInput = nullptr;
  } else {
    AddLogUtf16(u"DirectInput 関連の終了処理... 完了\n");
    TerminatePads();
    ReleaseDirectInputDevices();
  }
  FreeXInputLibrary();
}

// Returns 1 only when a new snapshot was taken; on 0 the key states and the latch keep their
// earlier values.
int ReadWindowsKeyboard(int pumpFlag) {
  InputState& s = g_Input;
  // GetKeyboardState reports the calling thread's own input state, so only the window's thread
  // gets a meaningful answer.
  if (!IsMainThread()) return 0;
  const uint32_t now = TimeNow();
  // Reads at most once per millisecond tick; further queries in the same tick use the snapshot
  // already there.
  if (now == s.run.lastKeyboardRead) return 0;
  s.run.lastKeyboardRead = now;
  // Windows updates the thread's key state as its messages are taken from the queue, so the pump
  // has to precede the read.
  if (pumpFlag && PumpWindowMessages() != 0) return 0;

  BYTE state[256];
  const auto getKeyboardState = WinAPI().User32.GetKeyboardState;
  if (!getKeyboardState || !getKeyboardState(state)) return 0;
  // Cleared only after the read succeeded, so a failure does not look like every key being
  // released.
  FillBytes(s.run.keys, 0, sizeof s.run.keys);
  // The byte is copied whole and readers test bit 7. Virtual key 13 feeds codes 28 and 156, so
  // either code reports Enter.
  for (const KeyRow& row : kKeyTable) s.run.keys[row.keyCode] = state[row.virtualKey];

  auto& latch = s.run.mouseLatch;
  latch.left = (state[VK_LBUTTON] & 0x80) ? 1 : 0;
  latch.right = (state[VK_RBUTTON] & 0x80) ? 1 : 0;
  latch.middle = (state[VK_MBUTTON] & 0x80) ? 1 : 0;
  if (IsVistaOrLater()) {
    latch.extra1 = (state[VK_XBUTTON1] & 0x80) ? 1 : 0;
    latch.extra2 = (state[VK_XBUTTON2] & 0x80) ? 1 : 0;
  }
  latch.valid = 1;
  return 1;
}

bool UsesDirectInputMouse() {
  const InputState& s = g_Input;
  return !s.directInputDisabled && s.run.mouse && PrefersDirectInputDevices();
}

// The engine's wrapper takes one argument more than the seam's function type, so it cannot be
// stored there directly.
HRESULT CreateComObject(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** object) {
  return WinAPI_CoCreateInstance(classId, outer, context, interfaceId, object, 0);
}

// FreeLibrary returns a BOOL while the seam expects void, hence the wrapper.
void ReleaseModule(HMODULE module) { ::FreeLibrary(module); }

}  // namespace

// The entries are positional and must follow the field order of InputSeams.
constexpr InputSeams kRealInputSeams = {
    LoadSystemLibrary, ::GetProcAddress, ReleaseModule, CreateComObject, FindUIElementThroughThreadManager,
};
InputSeams g_InputSeams = kRealInputSeams;

InputState& GetInputState() { return g_Input; }

bool IsDirectInputMissing() {
  const InputState& s = g_Input;
  return !s.directInputDisabled && (!s.run.directInput || s.run.directInput == NoDirectInput());
}

bool PrefersDirectInputDevices() {
  return g_Input.directInputForced || GetSystemInformation().osCode < kOsWindowsVista;
}

// When input is not up, the call tries to start it and the caller returns that result without
// reading anything; the next call is the first to deliver real states.
bool EnterInputOperation(int* result) {
  WinAPI();
  const EngineWindowState& w = GetEngineWindowState();
  if (!IsWindowActive() && !w.handlingActivation) WaitWhileWindowInactive();
  if (!g_Input.initialized) {
    *result = EnsureInputInitialized();
    return false;
  }
  return true;
}

void RefreshKeysOnce() {
  // A handler run by the pump may ask for keys too; it gets the last snapshot instead of a nested
  // pump.
  if (g_Input.refreshing) return;
  g_Input.refreshing = 1;
  UpdateKeyboardState(1);
  g_Input.refreshing = 0;
}

// --- Life cycle ---

int InitializeInputDevices() {
  WinAPI();
  InputState& s = g_Input;
  if (s.initialized) return 0;
  // Set before the core starts because that can pump messages, and a query made from one must not
  // begin a second initialisation. A failed start takes it back.
  s.initialized = 1;
  if (!s.deadZoneSet) {
    s.deadZone = kDefaultDeadZone;
    s.deadZoneSet = 1;
  }
  if (StartInputCore() != 0) {
    s.initialized = 0;
    return -1;
  }
  // The cleared value 0 would mean a hat pushed up, so centred has to be written after the start.
  for (PadRecord& pad : s.run.pads)
    for (int32_t& hat : pad.hats) hat = -1;
  return 0;
}

// Once a window close is posted nothing is started and the result is still 0, so 0 alone does not
// prove that input is up.
int EnsureInputInitialized() {
  if (IsWindowClosePosted()) return 0;
  return InitializeInputDevices();
}

int TerminateInputDevices() {
  WinAPI();
  if (!g_Input.initialized) return 0;
  StopInputCore();
  g_Input.initialized = 0;
  return 0;
}

// Nonzero forces DirectInput, zero switches it off. Until the first call neither flag is set and
// the system version decides. The object is created only at a start of input, but the choice
// between the keyboard readers follows the flags at once.
int SetDirectInputEnabled(int flag) {
  g_Input.directInputForced = flag ? 1 : 0;
  g_Input.directInputDisabled = flag ? 0 : 1;
  return 0;
}

int ReacquireInputDevices() {
  WinAPI();
  const InputState& s = g_Input;
  // The marker value is ruled out along with null, since there are no devices to reacquire without
  // a real object.
  if (!s.initialized || !s.run.directInput || s.run.directInput == NoDirectInput()) return 0;
  ReacquireDirectInputPads();
  ReacquireDirectInputKeyboard();
  return 0;
}

// --- Keyboard ---

int UpdateKeyboardState(int pumpFlag) {
  WinAPI();
  const InputState& s = g_Input;
  if (!s.directInputDisabled && s.run.keyboard && PrefersDirectInputDevices())
    return ReadDirectInputKeyboard(pumpFlag);
  return ReadWindowsKeyboard(pumpFlag);
}

// Unlike RefreshKeysOnce it passes on the pump flag and the result; 0 also stands for a refresh
// already in progress.
int RefreshKeyboardState(int pumpFlag) {
  if (g_Input.refreshing) return 0;
  g_Input.refreshing = 1;
  const int result = UpdateKeyboardState(pumpFlag);
  g_Input.refreshing = 0;
  return result;
}

int IsKeyDown(int keyCode) {
  int result = 0;
  if (!EnterInputOperation(&result)) return result;
  RefreshKeysOnce();
  if (keyCode < 0 || keyCode > 255) return 0;
  return (g_Input.run.keys[keyCode] & 0x80) ? 1 : 0;
}

// The buffer must hold 256 bytes, one per key code, each set to 1 or 0. A null buffer still causes
// the refresh.
int GetAllKeyStates(uint8_t* buffer) {
  int result = 0;
  if (!EnterInputOperation(&result)) return result;
  RefreshKeysOnce();
  if (!buffer) return 0;
  for (int i = 0; i < 256; ++i) buffer[i] = (g_Input.run.keys[i] & 0x80) ? 1 : 0;
  return 0;
}

// --- Mouse ---

int ReadMouseButtons() {
  WinAPI();
  // While the window is inactive the DirectInput mouse is passed over and the buttons come from
  // the keyboard state.
  if (UsesDirectInputMouse() && IsWindowActive()) return ReadDirectInputMouse();

  // The result does not matter: if no new snapshot was taken, the latch still holds the last one.
  RefreshKeyboardState(1);
  const auto& latch = g_Input.run.mouseLatch;
  int left, right, middle, extra1, extra2;
  if (latch.valid) {
    left = latch.left;
    right = latch.right;
    middle = latch.middle;
    extra1 = latch.extra1;
    extra2 = latch.extra2;
  } else {
    // Reached only while nothing has filled the latch since the start of input, so the buttons are
    // read directly.
    BYTE state[256];
    const auto getKeyboardState = WinAPI().User32.GetKeyboardState;
    if (!getKeyboardState || !getKeyboardState(state)) return 0;
    left = state[VK_LBUTTON] >> 7;
    right = state[VK_RBUTTON] >> 7;
    middle = state[VK_MBUTTON] >> 7;
    extra1 = state[VK_XBUTTON1] >> 7;
    extra2 = state[VK_XBUTTON2] >> 7;
  }
  // Left and middle together give 1 + 4 = 5; the two extra buttons add 8 and 16.
  int mask = (left ? 1 : 0) | (right ? 2 : 0) | (middle ? 4 : 0);
  if (IsVistaOrLater()) mask |= (extra1 ? 8 : 0) | (extra2 ? 16 : 0);
  return mask;
}

int ReadMouseWheelNotches(int consume) {
  WinAPI();
  int32_t* total;
  if (UsesDirectInputMouse()) {
    // Called for its side effect: reading the DirectInput mouse is what adds wheel movement to the
    // total.
    ReadMouseButtons();
    total = &g_Input.run.directInputWheel;
  } else {
    total = &GetEngineWindowState().wheel;
  }
  // Division truncates towards zero and only whole notches are taken off: a total of 300 gives 2
  // and leaves 60, -300 gives -2 and leaves -60.
  const int notches = *total / 120;
  if (consume) *total -= notches * 120;
  return notches;
}

int GetMouseButtonBits() { return ReadMouseButtons(); }
int GetMouseWheelNotches(int consume) { return ReadMouseWheelNotches(consume); }
int QueryMousePosition(int* x, int* y) { return GetMousePosition(x, y); }

int LogMouseClick(int button, int x, int y) {
  auto& log = g_Input.run.clicks;
  // Clicks beyond 64 are dropped; the older entries stay.
  if (log.count >= kMouseLogSize) return 0;
  log.entries[log.count++] = {button, x, y};
  return 0;
}

int LogMouseButtonEvent(int button, int x, int y, int upFlag, int syntheticFlag) {
  auto& log = g_Input.run.buttons;
  // Buttons 2 and 4 have their own history in slots 1 and 2; every other value shares slot 0.
  const int slot = button == 2 ? 1 : button == 4 ? 2 : 0;
  const MouseButtonEntry event = {upFlag, button, x, y, syntheticFlag};
  if (log.count >= kMouseLogSize) return 0;
  if (syntheticFlag == 0) {
    // Only the newest entry with the same button and direction counts. If that one was real, the
    // search ends and the event is logged as a new one.
    for (int i = log.count - 1; i >= 0; --i) {
      const MouseButtonEntry& e = log.entries[i];
      if (e.button != button || e.up != upFlag) continue;
      if (e.synthetic) {
        // The real event arrived after its stand-in: it only takes its place.
        log.last[slot] = event;
        log.hasEvent[slot] = 1;
        return 0;
      }
      break;
    }
  }
  // Two presses of button 1 in a row get a synthetic release at -100, -100 logged between them.
  if (log.hasEvent[slot] && log.last[slot].up == upFlag) {
    // Presses and releases alternate: the missing one is filled in.
    const MouseButtonEntry filler = {upFlag ? 0 : 1, button, -100, -100, 1};
    log.entries[log.count++] = filler;
    log.last[slot] = filler;
    // The filler may take the last free entry; the event itself is then not logged and the filler
    // stays the button's last state.
    if (log.count >= kMouseLogSize) return 0;
  }
  log.entries[log.count++] = event;
  log.hasEvent[slot] = 1;
  log.last[slot] = event;
  return 0;
}

}  // namespace ReRaz
