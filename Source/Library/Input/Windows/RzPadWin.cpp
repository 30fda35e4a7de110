// Joypads: XInput controllers, DirectInput game controllers and multimedia
// joysticks in one table of 16 records, read into axes of -1000..1000, hats
// and buttons; and the two vibration motors of each pad.
#include "Input/Windows/RzInputInternalWin.h"

#include "Core/RzClock.h"
#include "Core/RzLog.h"
#include "System/RzWindow.h"

namespace ReRaz {

namespace {

// Keeps the pad table in the shared input state: SetupPads fills it with XInput pads first, and
// UpdatePadState refreshes one record by the route its kind needs. A userIndex of 0 or more marks
// an XInput pad. Vibration works in two steps: StartMotor and StopMotor set the wanted state in
// PadMotor, and ApplyPadVibration passes it on to the device. Durations run out only in
// UpdatePadVibration, so that has to be called regularly. Public functions take 1-based pad
// numbers, which PadIndexOf turns into indexes.
InputRuntime& Run() { return GetInputState().run; }

uint32_t TimeNow() {
  const auto entry = WinAPI().Winmm.timeGetTime;
  return entry ? entry() : 0;
}

template <typename T>
T Clamp(T value, T low, T high) {
  return value < low ? low : value > high ? high : value;
}

// Hats rest at -1, since 0 means up.
void ClearPadValues(PadRecord& pad) {
  pad.x = pad.y = pad.z = pad.rx = pad.ry = pad.rz = 0;
  pad.sliders[0] = pad.sliders[1] = 0;
  FillBytes(pad.buttons, 0, sizeof pad.buttons);
  for (int32_t& hat : pad.hats) hat = -1;
}

// A multimedia-joystick position (0-65535, centre 32767) with the dead zone.
int32_t NormaliseJoystickAxis(uint32_t p, int32_t deadZone) {
  // The three exact positions come first, so the ends give full deflection and the centre gives 0
  // whatever the dead zone is.
  if (p == 0) return -1000;
  if (p == 32767) return 0;
  if (p == 65535) return 1000;
  // The dead zone is a share of 65536, scaled here to half the axis. With 16384, t is 8192 and
  // range 24576: position 50000 gives 9040 * 1000 / 24576 = 367, and 10000 gives -593.
  const uint64_t t = ((uint64_t)(uint32_t)deadZone << 15) >> 16;
  if (t >= 32768) return 0;
  const uint64_t range = 32768 - t;
  if (p < 32768 - t) return -(int32_t)((32768 - t - p) * 1000 / range);
  if (p > 32768 + t) return (int32_t)Clamp<uint64_t>((p - t - 32768) * 1000 / range, 0, 1000);
  return 0;
}

// An XInput thumb value (right and up positive) with the dead zone.
int32_t NormaliseThumb(int16_t v, int32_t deadZone) {
  // Full deflection gives 1000 even when the dead zone covers the whole range. The two ends need
  // separate tests because int16_t reaches one step further down than up.
  if (v == -32768) return -1000;
  if (v == 32767) return 1000;
  // With a dead zone of 16384, t is 8191 and range 24576, so a thumb value of 20000 gives 11809 *
  // 1000 / 24576 = 480. The axis starts from 0 at the edge of the dead zone instead of jumping.
  const int32_t t = (int16_t)(((int64_t)deadZone * 32767) >> 16);
  const int32_t range = 32767 - t;
  // A dead zone of 65536 makes t 32767 and the range 0; leaving here avoids the division by zero.
  if (range <= 0) return 0;
  int32_t value = 0;
  if (v < -t) {
    value = (v + t) * 1000 / range;
  } else if (v > t) {
    value = (v - t) * 1000 / range;
  }
  return Clamp<int32_t>(value, -1000, 1000);
}

// Turns the four direction bits into a hat angle in hundredths of a degree, clockwise from up, or
// -1 for none. Up with down gives 0, left with right gives 9000.
int32_t DpadHat(WORD buttons) {
  const bool up = buttons & XINPUT_GAMEPAD_DPAD_UP;
  const bool down = buttons & XINPUT_GAMEPAD_DPAD_DOWN;
  const bool left = buttons & XINPUT_GAMEPAD_DPAD_LEFT;
  const bool right = buttons & XINPUT_GAMEPAD_DPAD_RIGHT;
  // The first rule that holds wins, so contradictory presses still give one direction.
  if (up && !left && !right) return 0;
  if (up && right) return 4500;
  if (right && !up && !down) return 9000;
  if (down && right) return 13500;
  if (down && !left && !right) return 18000;
  if (down && left) return 22500;
  if (left && !up && !down) return 27000;
  if (up && left) return 31500;
  return -1;
}

int UpdateJoystick(PadRecord& pad, UINT joystickId) {
  const uint32_t now = TimeNow();
  // Several queries within the same millisecond share one device read.
  if (pad.lastReadTime == now) return 0;
  pad.lastReadTime = now;
  JOYINFOEX info;
  FillBytes(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  const auto getPos = WinAPI().Winmm.joyGetPosEx;
  // An unplugged joystick reads as centred with nothing pressed, and the call still counts as a
  // success.
  if (!getPos || getPos(joystickId, &info) != JOYERR_NOERROR) {
    ClearPadValues(pad);
    return 0;
  }
  const int32_t dz = pad.deadZone;
  const uint32_t caps = pad.joystickCaps;
  pad.x = NormaliseJoystickAxis(info.dwXpos, dz);
  pad.y = NormaliseJoystickAxis(info.dwYpos, dz);
  // An axis the device does not report stays 0. Its raw field must not be normalised, because a
  // raw 0 would become -1000.
  pad.z = (caps & 1) ? NormaliseJoystickAxis(info.dwZpos, dz) : 0;
  pad.rz = (caps & 2) ? NormaliseJoystickAxis(info.dwRpos, dz) : 0;
  pad.rx = (caps & 4) ? NormaliseJoystickAxis(info.dwUpos, dz) : 0;
  pad.ry = (caps & 8) ? NormaliseJoystickAxis(info.dwVpos, dz) : 0;
  for (int b = 0; b < 24; ++b) pad.buttons[b] = (info.dwButtons >> b) & 1 ? 128 : 0;
  // 65535 is the multimedia API's value for a centred hat; other values are already hundredths of
  // a degree.
  pad.hats[0] = (caps & 16) && info.dwPOV != 65535 ? (int32_t)info.dwPOV : -1;
  pad.hats[1] = pad.hats[2] = pad.hats[3] = -1;
  return 0;
}

int UpdateXInputPad(PadRecord& pad) {
  const uint32_t now = TimeNow();
  if (pad.lastReadTime == now) return 0;
  pad.lastReadTime = now;
  XINPUT_STATE state;
  const auto getState = Run().xinput.getState;
  if (!getState || getState((DWORD)pad.userIndex, &state) != ERROR_SUCCESS) {
    FillBytes(&pad.xinput, 0, sizeof pad.xinput);
    for (int32_t& hat : pad.hats) hat = -1;
    return 0;
  }
  const XINPUT_GAMEPAD& g = state.Gamepad;
  // The raw copy for GetXInputPadState, taken before the dead zone is applied.
  for (int b = 0; b < 16; ++b) pad.xinput.buttons[b] = (g.wButtons >> b) & 1;
  pad.xinput.leftTrigger = g.bLeftTrigger;
  pad.xinput.rightTrigger = g.bRightTrigger;
  pad.xinput.thumbLX = g.sThumbLX;
  pad.xinput.thumbLY = g.sThumbLY;
  pad.xinput.thumbRX = g.sThumbRX;
  pad.xinput.thumbRY = g.sThumbRY;

  const int32_t dz = pad.deadZone;
  pad.x = NormaliseThumb(g.sThumbLX, dz);
  pad.rx = NormaliseThumb(g.sThumbRX, dz);
  // Up is negative on the engine's axes.
  pad.y = -NormaliseThumb(g.sThumbLY, dz);
  pad.ry = -NormaliseThumb(g.sThumbRY, dz);

  // Both triggers share the z axis, left positive and right negative. With a dead zone of 16384,
  // t8 is 63: a left trigger of 159 gives 96 * 1000 / 192 = 500, and an equal right trigger brings
  // it back to 0.
  const int32_t t8 = (int32_t)(((int64_t)dz * 255) >> 16);
  pad.z = 0;
  if (t8 >= 0 && t8 < 255) {
    if (g.bLeftTrigger > t8) pad.z = (g.bLeftTrigger - t8) * 1000 / (255 - t8);
    if (g.bRightTrigger > t8) pad.z += (t8 - g.bRightTrigger) * 1000 / (255 - t8);
  }

  constexpr WORD kButtonBits[10] = {
      XINPUT_GAMEPAD_A,          XINPUT_GAMEPAD_B,           XINPUT_GAMEPAD_X,    XINPUT_GAMEPAD_Y,
      XINPUT_GAMEPAD_LEFT_SHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER, XINPUT_GAMEPAD_BACK, XINPUT_GAMEPAD_START,
      XINPUT_GAMEPAD_LEFT_THUMB, XINPUT_GAMEPAD_RIGHT_THUMB,
  };
  // Packs the buttons in the order of kButtonBits, so A is button 0 and Start button 7. The D-pad
  // is left out, as it goes into hats[0].
  for (int b = 0; b < 10; ++b) pad.buttons[b] = (g.wButtons & kButtonBits[b]) ? 128 : 0;
  pad.hats[0] = DpadHat(g.wButtons);
  pad.hats[1] = pad.hats[2] = pad.hats[3] = -1;
  return 0;
}

// Sends both motor speeds in one call, since XInput has no way to set just one. The send is
// skipped when neither power changed and the last one is recent.
void ApplyXInputVibration(PadRecord& pad) {
  const auto setState = Run().xinput.setState;
  const int32_t now = GetMillisecondClock();
  PadMotor* motors = pad.motors;
  // The send time of motor 0 stands for the pad, because both speeds travel together.
  const bool recent = IsSendRecent(motors[0].lastSend, now);
  bool changed = false;
  XINPUT_VIBRATION speeds = {0, 0};
  // In an inactive window the motors are silenced but playing and power are kept. Once the window
  // is active again, the target differs from sentPower and the vibration resumes.
  if (!IsWindowActive() && !IsRunWhileInactive()) {
    for (PadMotor& m : pad.motors) {
      if (m.sentPower != 0 || !recent) {
        m.sentPower = 0;
        changed = true;
      }
      m.sentPlaying = 0;
    }
  } else {
    WORD* speed[2] = {&speeds.wLeftMotorSpeed, &speeds.wRightMotorSpeed};
    for (int i = 0; i < 2; ++i) {
      PadMotor& m = motors[i];
      // Power runs to 10000 and XInput's speed to 65535, so 5000 becomes 32767. The speed is
      // filled in even when unchanged, or a send for the other motor would stop this one.
      const int32_t target = m.playing ? m.power : 0;
      *speed[i] = (WORD)((int64_t)target * 65535 / 10000);
      if (target != m.sentPower || !recent) {
        m.sentPower = target;
        changed = true;
      }
      m.sentPlaying = m.playing;
    }
    if (IsRunWhileInactive()) changed = true;
  }
  if (!changed) return;
  if (setState) setState((DWORD)pad.userIndex, &speeds);
  motors[0].lastSend = now;
}

// A negative motor stops both. An index of -1, as PadIndexOf gives for an unknown pad, does
// nothing.
int StopMotor(int padIndex, int motor) {
  if (padIndex < 0 || padIndex >= Run().padCount) return 0;
  if (motor < 0) {
    StopMotor(padIndex, 0);
    StopMotor(padIndex, 1);
    return 0;
  }
  PadRecord& pad = Run().pads[padIndex];
  if (motor > 1 || !PadHasVibration(&pad, motor)) return 0;
  PadMotor& m = pad.motors[motor];
  if (!m.playing) return 0;
  m.playing = 0;
  // Leaves full power behind, so a later start with negative power, which reuses this value, runs
  // at full strength.
  m.power = 10000;
  ApplyPadVibration();
  return 0;
}

// Power is 0 to 1000 and a negative one keeps the motor's present power. Duration is in
// milliseconds, and a negative one runs until stopped. A negative motor spreads the power over
// both.
int StartMotor(int padIndex, int power, int duration, int motor) {
  if (padIndex < 0) return 0;
  if (motor < 0) {
    // Up to 500 only the low-frequency motor runs; above it both.
    int p0 = power;
    int p1 = power;
    if (power >= 0) {
      // A power of 300 gives 600 and 0, while 700 gives 1000 and 400. The 64-bit doubling keeps
      // large values from overflowing before the clamp.
      const int64_t twice = 2 * (int64_t)power;
      p0 = (int)Clamp<int64_t>(twice, 0, 1000);
      p1 = (int)Clamp<int64_t>(twice - 1000, 0, 1000);
    }
    StartMotor(padIndex, p0, duration, 0);
    StartMotor(padIndex, p1, duration, 1);
    return 0;
  }
  PadRecord& pad = Run().pads[padIndex];
  if (motor >= 2 || !PadHasVibration(&pad, motor)) return 0;
  PadMotor& m = pad.motors[motor];
  const int32_t newPower = power < 0 ? m.power : (int32_t)Clamp<int64_t>((int64_t)power * 10, 0, 10000);
  // No motor is kept playing at power 0; such a start is handled as a stop.
  if (newPower == 0) return StopMotor(padIndex, motor);
  m.lastUpkeep = GetMillisecondClock();
  m.duration = duration;
  m.elapsed = 0;
  // -1 makes IsSendRecent answer false for this motor.
  m.lastSend = -1;
  // A repeated start at the same power only renews the duration, without another pass over all
  // pads.
  if (m.playing && m.power == newPower) return 0;
  m.playing = 1;
  m.power = newPower;
  ApplyPadVibration();
  return 0;
}

void ResetMotors(PadRecord& pad, int32_t power) {
  for (PadMotor& m : pad.motors) {
    m.playing = 0;
    m.power = power;
    m.sentPlaying = 0;
    m.sentPower = 0;
    m.lastSend = -1;
  }
}

}  // namespace

// Exactly 1000 ms still counts as recent. A negative difference, from a clock that went back, does
// not, so the power is sent again.
bool IsSendRecent(int32_t lastSend, int32_t now) {
  if (lastSend == -1) return false;
  const int32_t passed = MillisecondClockDiff(now, lastSend);
  return passed >= 0 && passed <= 1000;
}

// The low 12 bits hold the pad number from 1; flags such as kPadKeyboardFlag lie above them.
// Number 0 and numbers beyond padCount give -1.
int PadIndexOf(int inputType) {
  const int index = (inputType & 0xFFF) - 1;
  return index >= 0 && index < Run().padCount ? index : -1;
}

void LoadXInputLibrary() {
  XInputLibrary& x = Run().xinput;
  AddLogUtf16(u"XInput DLL の読み込み中... ");
  // Tried in this order, and the first one that loads is used.
  static const wchar_t* const kNames[] = {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"};
  HMODULE module = nullptr;
  for (const wchar_t* name : kNames) {
    module = g_InputSeams.loadLibrary(name);
    if (module) break;
  }
  if (!module) {
    AddLogUtf16(u"失敗、XInputは使用しません\n");
    return;
  }
  AddLogUtf16(u"成功\n");
  x.module = module;
  x.getState = reinterpret_cast<XInputGetStateFunction>(
      reinterpret_cast<void*>(g_InputSeams.getProcAddress(module, "XInputGetState")));
  x.setState = reinterpret_cast<XInputSetStateFunction>(
      reinterpret_cast<void*>(g_InputSeams.getProcAddress(module, "XInputSetState")));
}

// The function pointers go with the module. Readers test them for null, so none can call into an
// unloaded DLL.
void FreeXInputLibrary() {
  XInputLibrary& x = Run().xinput;
  if (x.module) g_InputSeams.freeLibrary(x.module);
  x.module = nullptr;
  x.getState = nullptr;
  x.setState = nullptr;
}

// Rebuilds the whole table, so a pad's number can change when controllers were plugged in or
// removed. With DirectInput disabled it ends after the XInput pads and still returns 0.
int SetupPads() {
  InputState& s = GetInputState();
  InputRuntime& run = s.run;
  if (IsDirectInputMissing()) return -1;
  TerminatePads();
  AddLogUtf16(u"ジョイパッドの初期化... \n");
  IncLogIndent();
  run.padCount = 0;
  run.xinputPadCount = 0;
  AddLogFormatUtf16(u"XInput 対応コントローラーのチェックを開始します");
  IncLogIndent();
  // All four user slots are probed, and an empty one takes no record: with users 0 and 2
  // connected, pads 0 and 1 get userIndex 0 and 2.
  if (run.xinput.getState) {
    for (int user = 0; user < 4; ++user) {
      AddLogFormatUtf16(u"XInput 対応コントローラー No.%d をチェック", user);
      XINPUT_STATE state;
      if (run.xinput.getState((DWORD)user, &state) != ERROR_SUCCESS) {
        AddLogFormatUtf16(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", user);
        continue;
      }
      AddLogFormatUtf16(u"XInput 対応コントローラー No.%d の接続を確認しました", user);
      PadRecord& pad = run.pads[run.padCount];
      FillBytes(&pad, 0, sizeof pad);
      pad.userIndex = user;
      pad.deadZone = s.deadZone;
      // The zeroed record has lastSend 0, which would pass for a real send time; this sets it to
      // -1.
      ResetMotors(pad, 0);
      AddLogFormatUtf16(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", user, run.padCount);
      ++run.padCount;
    }
  }
  // UpdatePadState subtracts this count to get a joystick id, so it is taken before other kinds of
  // pads are added.
  run.xinputPadCount = run.padCount;
  DecLogIndent();
  AddLogFormatUtf16(u"XInput 対応コントローラーのチェック完了");
  if (s.directInputDisabled) {
    DecLogIndent();
    return 0;
  }
  AddLogFormatUtf16(u"DirectInput 対応ジョイパッドの列挙を開始します");
  IncLogIndent();
  EnumerateDirectInputPads();
  DecLogIndent();
  AddLogFormatUtf16(u"DirectInput 対応ジョイパッドの列挙終了");
  DecLogIndent();
  return 0;
}

void AddMultimediaJoysticks() {
  InputState& s = GetInputState();
  InputRuntime& run = s.run;
  const auto getCaps = WinAPI().Winmm.joyGetDevCapsW;
  if (!getCaps) return;
  // Stops at the first id without a device, so ids and records run in step from the first joystick
  // on.
  for (UINT id = 0; id < (UINT)kMaxPads && run.padCount < kMaxPads; ++id) {
    JOYCAPSW caps;
    if (getCaps(id, &caps, sizeof caps) != JOYERR_NOERROR) break;
    PadRecord& pad = run.pads[run.padCount++];
    FillBytes(&pad, 0, sizeof pad);
    pad.userIndex = -1;
    pad.joystickCaps = caps.wCaps & 0x1F;  // Z, R, U, V, hat
    pad.deadZone = s.deadZone;
  }
}

// Returns -1 for an index outside the table. Otherwise userIndex is tested first, so XInput pads
// take the same route whether DirectInput is disabled or not.
int UpdatePadState(int padIndex) {
  InputRuntime& run = Run();
  if (padIndex < 0 || padIndex >= run.padCount) return -1;
  PadRecord& pad = run.pads[padIndex];
  if (pad.userIndex >= 0) return UpdateXInputPad(pad);
  if (!GetInputState().directInputDisabled) return UpdateDirectInputPadState(padIndex);
  return UpdateJoystick(pad, (UINT)(padIndex - run.xinputPadCount));
}

// An XInput pad answers 1 without looking at the motor number, so callers check that range
// themselves. Other pads need a device and an effect created for that motor.
int PadHasVibration(const PadRecord* pad, int motor) {
  if (pad->userIndex >= 0) return 1;
  return pad->device && motor >= 0 && motor < 2 && pad->motors[motor].effect ? 1 : 0;
}

int IsPadXInputCore(int inputType) {
  const int index = PadIndexOf(inputType);
  return index >= 0 && Run().pads[index].userIndex >= 0 ? 1 : 0;
}

// Visits all pads, not just the one that changed. Repeating it costs little for an XInput pad that
// is up to date, since ApplyXInputVibration then sends nothing.
int ApplyPadVibration() {
  if (IsDirectInputMissing()) return 0;
  InputRuntime& run = Run();
  for (int i = 0; i < run.padCount; ++i) {
    PadRecord& pad = run.pads[i];
    if (pad.userIndex >= 0) {
      ApplyXInputVibration(pad);
    } else if (pad.device) {
      ApplyDirectInputPadVibration(&pad);
    }
  }
  return 0;
}

int ReleasePads() {
  InputRuntime& run = Run();
  for (int i = 0; i < run.padCount; ++i) {
    // The device has to be released before the record is zeroed, because the zeroing wipes the
    // only pointer to it used here.
    if (run.pads[i].device) ReleaseDirectInputPad(&run.pads[i]);
    FillBytes(&run.pads[i], 0, sizeof run.pads[i]);
  }
  run.padCount = 0;
  return 0;
}

void SilenceXInputPads() {
  InputRuntime& run = Run();
  if (!run.xinput.setState) return;
  for (int i = 0; i < run.padCount; ++i) {
    PadRecord& pad = run.pads[i];
    // Pads whose last sent powers are both 0 are skipped. Only the sent state is cleared; playing
    // stays, so a later ApplyPadVibration would start the motors again.
    if (pad.userIndex < 0 || (pad.motors[0].sentPower == 0 && pad.motors[1].sentPower == 0)) continue;
    XINPUT_VIBRATION stop = {0, 0};
    run.xinput.setState((DWORD)pad.userIndex, &stop);
    pad.motors[0].sentPower = pad.motors[1].sentPower = 0;
  }
}

// --- Public ---

int GetPadCount() {
  int result = 0;
  if (!EnterInputOperation(&result)) return result;
  return Run().padCount;
}

int IsXInputPad(int inputType) {
  int result = 0;
  if (!EnterInputOperation(&result)) return result;
  if (PadIndexOf(inputType) < 0) return -1;
  return IsPadXInputCore(inputType);
}

// Merges stick, first hat, buttons and, on request, assigned keys into one mask: bit 0 down, 1
// left, 2 right, 3 up, buttons from bit 4. Stick left with button 0 gives 2 | 16 = 18.
int GetPadInputBits(int inputType) {
  int result = 0;
  if (!EnterInputOperation(&result)) return result;
  InputState& s = GetInputState();
  const bool withKeys = (inputType & kPadKeyboardFlag) != 0;
  const int index = (inputType & 0xFFF) - 1;
  const bool namesPad = index >= 0 && index < s.run.padCount;
  if (s.run.padCount > 0 && !withKeys && !namesPad) return 0;

  uint32_t mask = 0;
  if (namesPad) {
    UpdatePadState(index);
    const PadRecord& pad = s.run.pads[index];
    // The dead zone is already taken out, so any value other than 0 is a direction.
    if (pad.x < 0) mask |= 2;
    if (pad.x > 0) mask |= 4;
    if (pad.y < 0) mask |= 8;
    if (pad.y > 0) mask |= 1;
    switch (pad.hats[0]) {
      case 0: mask |= 8; break;
      case 4500: mask |= 12; break;
      case 9000: mask |= 4; break;
      case 13500: mask |= 5; break;
      case 18000: mask |= 1; break;
      case 22500: mask |= 3; break;
      case 27000: mask |= 2; break;
      case 31500: mask |= 10; break;
      default: break;
    }
    for (int b = 0; b < 24; ++b)
      if (pad.buttons[b] & 0x80) mask |= 1u << (4 + b);
  }
  if (withKeys) {
    RefreshKeysOnce();
    // Keys are assigned to pads 1-16 only; a higher number reads none.
    const int assigned = index < 0 ? 0 : index;
    if (assigned < kMaxPads) {
      for (int bit = 0; bit < kPadInputBits; ++bit) {
        for (int k = 0; k < kKeysPerPadBit; ++k) {
          // Codes outside 1 to 255 are unused places; the test also keeps the index inside the key
          // table.
          const int32_t code = s.keyAssignment[assigned][bit][k];
          if (code >= 1 && code <= 255 && (s.run.keys[code] & 0x80)) mask |= 1u << bit;
        }
      }
    }
  }
  return (int)mask;
}

int GetXInputPadState(int inputType, XInputPadState* state) {
  int result = 0;
  if (!EnterInputOperation(&result)) {
    // Nothing was read: the caller must not take its own memory for a state.
    if (state) FillBytes(state, 0, sizeof *state);
    return result;
  }
  const int index = PadIndexOf(inputType);
  if (index < 0 || Run().pads[index].userIndex < 0) {
    if (state) FillBytes(state, 0, sizeof *state);
    return -1;
  }
  UpdatePadState(index);
  if (state) *state = Run().pads[index].xinput;
  return 0;
}

int StartPadVibration(int inputType, int power, int duration, int motor) {
  int result = 0;
  if (!EnterInputOperation(&result)) return result;
  return StartMotor(PadIndexOf(inputType), power, duration, motor);
}

int StopPadVibration(int inputType, int motor) {
  int result = 0;
  if (!EnterInputOperation(&result)) return result;
  return StopMotor(PadIndexOf(inputType), motor);
}

// Counts playing time and stops motors whose duration has passed. A duration of 0 ends at the
// first call.
int UpdatePadVibration() {
  if (!GetInputState().initialized) return 0;
  InputRuntime& run = Run();
  for (int i = 0; i < run.padCount; ++i) {
    for (int motor = 0; motor < 2; ++motor) {
      PadMotor& m = run.pads[i].motors[motor];
      if (!PadHasVibration(&run.pads[i], motor) || !m.playing || m.duration < 0) continue;
      const int32_t now = GetMillisecondClock();
      const int32_t passed = MillisecondClockDiff(now, m.lastUpkeep);
      if (passed != 0) {
        if (passed > 0) m.elapsed += passed;  // a clock that went back adds nothing
        // Moved on even when the clock went back, so counting continues from the new time.
        m.lastUpkeep = now;
      }
      if (m.elapsed >= m.duration) StopMotor(i, motor);
    }
  }
  // Runs even when no motor stopped: this is what renews a power sent more than a second ago and
  // follows changes of window activity.
  ApplyPadVibration();
  return 0;
}

int ReapplyPadVibration() {
  if (GetInputState().initialized) ApplyPadVibration();
  return 0;
}

// Goes through SetupPads, which empties the table first, so running vibrations and their durations
// are lost.
int RestartPadInput() {
  if (!GetInputState().initialized || SetupPads() != 0) return -1;
  AddLogUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
  return 0;
}

int TerminatePads() {
  if (!GetInputState().initialized) return -1;
  ReleasePads();
  return 0;
}

}  // namespace ReRaz
