/*
 * Stands in for the engine in host tests by putting captureless lambdas into the installed engine
 * table, which answer from and record into the one FakeEngine that Fake() returns. A test calls
 * Install() first, because it wipes earlier state, then sets inputs such as keys, clock or soft
 * files, runs game code and reads the record lists. Rows that Install() does not assign keep what
 * the table held. Some reads have effects: a clock read adds step, and reading the wheel or the
 * maximize click clears it.
 */
#include "FakeEngine.h"

#include <cstring>

namespace rztest {

// The table's lambdas capture nothing and find their state through this object. Install() called
// on a different FakeEngine would reset that one and leave the records here as they were.
FakeEngine& Fake() {
  static FakeEngine fake;
  return fake;
}

std::vector<SoundCall> FakeEngine::CallsOf(const std::string& what) const {
  std::vector<SoundCall> out;
  for (const SoundCall& call : soundCalls) {
    if (call.what == what) out.push_back(call);
  }
  return out;
}

namespace {

// Appends "what(a,b)" to calls, with 0 for an argument left out, so StartEngine is stored as
// "StartEngine(0,0)".
void Record(const char* what, int a = 0, int b = 0) {
  Fake().calls.push_back(std::string(what) + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
}

}  // namespace

// Assigning a fresh FakeEngine drops the records and scripted input of the previous test before
// the rows are set.
void FakeEngine::Install() {
  *this = FakeEngine();
  Trelvo::EngineTable& t = Trelvo::InstalledEngineTable();
  t.GetMillisecondClock = [] {
    const int32_t now = Fake().clock;
    // The sum is made unsigned and masked to 31 bits, so the clock wraps to 0 after 0x7FFFFFFF
    // instead of overflowing into negative times.
    Fake().clock = (int32_t)(((uint32_t)Fake().clock + (uint32_t)Fake().step) & 0x7FFFFFFF);
    return now;
  };
  // Both clocks are the same function, so a beat read also moves the shared clock on by step.
  t.GetBeatClock = t.GetMillisecondClock;
  t.WaitMilliseconds = [](int ms) {
    Fake().waits.push_back(ms);
    Fake().clock = (int32_t)(((uint32_t)Fake().clock + (uint32_t)ms) & 0x7FFFFFFF);
    return 0;
  };
  // Unlike WaitMilliseconds, this neither advances the clock nor leaves a record.
  t.SleepMs = [](int) { return 0; };
  t.StartEngine = [] {
    Record("StartEngine");
    return Fake().startResult;
  };
  t.StopEngine = [] {
    Record("StopEngine");
    return 0;
  };
  t.PumpEngineMessages = [] { return Fake().pumpResult; };
  t.AddLogNarrow = [](const char* text) {
    Fake().log.push_back(text);
    return 0;
  };
  t.ShowGameMessage = [](const char* title, const char* text, int kind) {
    Fake().messages.push_back(std::string(title) + "|" + text + "|" + std::to_string(kind));
    Record("ShowGameMessage", kind);
    return 1;
  };
  t.CheckCloseButtonPressed = [](int) { return Fake().closeRequest; };
  // A click is reported once and then cleared, whereas closeRequest above stays set until the test
  // changes it.
  t.CheckMaximizeButtonPressed = [](int) {
    const int click = Fake().maximizeClick;
    Fake().maximizeClick = 0;
    return click;
  };
  t.SetCursorVisible = [](int visible) {
    Fake().cursorCalls.push_back(visible);
    return 0;
  };
  t.ShowEngineWindow = [](int command) {
    Record("ShowEngineWindow", command);
    return 0;
  };
  t.SetEngineWindowStyles = [](uint32_t ex, uint32_t style) {
    Record("SetEngineWindowStyles", (int)ex, (int)style);
    return 0;
  };
  t.SetEngineWindowSize = [](int w, int h) {
    Record("SetEngineWindowSize", w, h);
    return 0;
  };
  t.ChangeWindowMode = [](int windowed) {
    Record("ChangeWindowMode", windowed);
    return 0;
  };
  t.SetScreenModeRequest = [](int w, int h, int, int) {
    Record("SetScreenModeRequest", w, h);
    return 0;
  };
  t.ChooseMediaFile = [](char* out, int bytes) {
    Record("ChooseMediaFile");
    // An empty chosenFile acts as a cancelled dialog: 0 is returned and out is left untouched.
    if (Fake().chosenFile.empty()) return 0;
    // strncpy adds no terminator when the name fills the space, so the last byte is set by hand.
    // With bytes = 4, "abcdef" arrives as "abc"; bytes must be at least 1.
    std::strncpy(out, Fake().chosenFile.c_str(), (size_t)bytes - 1);
    out[bytes - 1] = 0;
    return 1;
  };
  // A pad counts as present if xinput is set or some pad bit is held; with neither, the count is
  // 0.
  t.GetPadCount = [] { return Fake().xinput || Fake().padBits ? 1 : 0; };
  t.IsXInputPad = [](int) { return Fake().xinput ? 1 : 0; };
  // The state is copied out even when xinput is false; the -1 result is what tells the caller
  // there is no such pad.
  t.GetXInputPadState = [](int, Trelvo::XInputPadState* state) {
    *state = Fake().pad;
    return Fake().xinput ? 0 : -1;
  };
  t.GetPadInputBits = [](int) { return Fake().padBits; };
  t.GetMouseButtonBits = [] { return Fake().mouseButtons; };
  t.QueryMousePosition = [](int* x, int* y) {
    *x = Fake().mouseX;
    *y = Fake().mouseY;
    return 0;
  };
  t.QueryCursorScreenPosition = [](int* x, int* y) {
    *x = Fake().windowX + Fake().mouseX;
    *y = Fake().windowY + Fake().mouseY;
    return 0;
  };
  // Notches are handed over once and reset, so a second read in the same frame gives 0.
  t.GetMouseWheelNotches = [](int) {
    const int notches = Fake().wheel;
    Fake().wheel = 0;
    return notches;
  };
  // Writes 256 bytes, so the caller's buffer must be at least that long.
  t.GetAllKeyStates = [](uint8_t* keys) {
    std::memcpy(keys, Fake().keys, 256);
    return 0;
  };
  t.IsKeyDown = [](int key) { return key >= 0 && key < 256 ? (int)Fake().keys[key] : 0; };
  // A path listed in missingSounds gives -1 and uses up no number, so the first sound that loads
  // is 100 and the next 101, whatever failed between them.
  t.LoadSoundFromFile = [](const char* path, int, int) {
    for (const std::string& missing : Fake().missingSounds) {
      if (missing == path) return -1;
    }
    Fake().loadedSounds.push_back(path);
    return 100 + (int)Fake().loadedSounds.size() - 1;
  };
  t.StartSoundHandle = [](int sound, int type, int) {
    Fake().soundCalls.push_back({"start", sound, type});
    return 0;
  };
  t.HaltSoundHandle = [](int sound) {
    Fake().soundCalls.push_back({"halt", sound, 0});
    return 0;
  };
  // The engine row takes the value before the handle; the record is stored as handle, then value,
  // like the other sound calls.
  t.SetSoundPan255 = [](int pan, int sound) {
    Fake().soundCalls.push_back({"pan", sound, pan});
    return 0;
  };
  t.SetSoundVolume255 = [](int volume, int sound) {
    Fake().soundCalls.push_back({"volume", sound, volume});
    return 0;
  };
  t.SetNextPlayPan255 = [](int pan, int sound) {
    Fake().soundCalls.push_back({"nextPan", sound, pan});
    return 0;
  };
  t.SetNextPlayVolume255 = [](int volume, int sound) {
    Fake().soundCalls.push_back({"nextVolume", sound, volume});
    return 0;
  };
  t.LoadSoftSoundFromFile = [](const char* path) {
    auto found = Fake().softFiles.find(path);
    if (found == Fake().softFiles.end()) return -1;
    // Each load stores its own copy, so loading one file twice gives two handles.
    Fake().softs.push_back(found->second);
    return (int)Fake().softs.size() - 1;
  };
  t.GetSoftSoundSampleCount = [](int soft) {
    return soft >= 0 && soft < (int)Fake().softs.size() ? (int64_t)Fake().softs[soft].left.size() : int64_t{-1};
  };
  // The index is checked against the left channel alone, so a test's SoftSound needs a right
  // channel at least as long as its left.
  t.ReadSoftSoundSample = [](int soft, int64_t index, int* left, int* right) {
    if (soft < 0 || soft >= (int)Fake().softs.size() || index < 0 ||
        index >= (int64_t)Fake().softs[soft].left.size()) {
      return -1;
    }
    *left = Fake().softs[soft].left[index];
    *right = Fake().softs[soft].right[index];
    return 0;
  };
  // 7 is the one player handle given out; the other player rows ignore the handle they receive.
  t.MakeSoftSoundPlayerLike = [](int soft) { return Fake().playerMade && soft >= 0 ? 7 : -1; };
  // playerLeft and playerRight keep the full history, while queued is the amount the player
  // reports as waiting. Nothing here drains queued as the clock moves, so a test lowers it to
  // imitate playback.
  t.AddSampleToSoftSoundPlayer = [](int, int left, int right) {
    Fake().playerLeft.push_back(left);
    Fake().playerRight.push_back(right);
    Fake().queued += 1;
    return 0;
  };
  t.GetSoftSoundPlayerQueued = [](int, int) { return Fake().queued; };
  t.BeginSoftSoundPlayback = [](int) {
    Fake().playerBegun += 1;
    return 0;
  };
  t.EndSoftSoundPlayback = [](int) {
    Fake().playerEnded += 1;
    return 0;
  };
  // Empties the queue count but keeps the appended samples, so a test can still inspect what was
  // sent before the reset.
  t.ResetSoftSoundPlayer = [](int) {
    Fake().playerReset += 1;
    Fake().queued = 0;
    return 0;
  };
  // Keeps the horizontal scale and drops the vertical one.
  t.DrawScaledTextWithFont = [](int x, int y, double sx, double, const char* text, uint32_t colour, int32_t font) {
    Fake().texts.push_back({x, y, sx, text, colour, font});
    return 0;
  };
  // Recorded with scale 1.0 so that plain and scaled text share one list in drawing order.
  t.DrawTextWithFont = [](int x, int y, const char* text, uint32_t colour, int32_t font) {
    Fake().texts.push_back({x, y, 1.0, text, colour, font});
    return 0;
  };
  t.FlipScreen = [] {
    Record("FlipScreen");
    return 0;
  };
  t.ClearDrawTarget = [] { return 0; };
  t.DrawGraphRotatedAboutCentre = [](int x, int y, int cx, int cy, double scale, double angle, int32_t graph,
                                     int, int reverseX, int) {
    Fake().draws.push_back({x, y, cx, cy, scale, angle, graph, reverseX});
    return 0;
  };
  // Recorded with the horizontal scale.
  t.DrawGraphRotatedScaledXY = [](int x, int y, int cx, int cy, double scaleX, double, double angle, int32_t graph,
                                  int, int reverseX, int) {
    Fake().draws.push_back({x, y, cx, cy, scaleX, angle, graph, reverseX});
    return 0;
  };
}

}  // namespace rztest
