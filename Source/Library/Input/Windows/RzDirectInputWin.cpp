// DirectInput: the object, the system keyboard and mouse devices, game
// controllers as pads with two force-feedback effects for their motors, and
// the WMI query that tells XInput controllers apart from other controllers.
#include "Input/Windows/RzInputInternalWin.h"

#include <wbemidl.h>

#include <cstdarg>

#include "Core/RzClock.h"
#include "Core/RzFormat.h"
#include "Core/RzLog.h"
#include "Core/RzScan.h"
#include "System/RzSystem.h"
#include "System/RzSystemInfo.h"
#include "System/RzWindow.h"
#include "System/Windows/RzWindowInternalWin.h"

namespace ReRaz {

// Instance names of XInput controllers as DirectInput reports them (upper case).
const wchar_t* const kXInputDeviceNames[2] = {L"XBOX 360 FOR WINDOWS", L"XBOX ONE FOR WINDOWS"};

namespace {

// Background and non-exclusive: the device can be read while the window is inactive and other
// programs keep their access to it. Mouse and keyboard use this level, pads fall back to it.
constexpr DWORD kBackgroundShared = DISCL_BACKGROUND | DISCL_NONEXCLUSIVE;     // 10
// Tried first for pads, because DirectInput plays force feedback only on a device acquired
// exclusively. Such a device is lost when the window leaves the foreground, so pad reads must be
// ready to acquire it again.
constexpr DWORD kForegroundExclusive = DISCL_FOREGROUND | DISCL_EXCLUSIVE;     // 5
constexpr DWORD kSinePeriod = 1500000;  // microseconds

InputRuntime& Run() { return GetInputState().run; }
HWND MainWindow() { return GetEngineWindowState().mainWindow; }

// Gives 0 when the timer entry is missing. Two calls then look like the same millisecond, so once
// a read has stored 0, a signalled event is what lets the next read through.
uint32_t TimeNow() {
  const auto entry = WinAPI().Winmm.timeGetTime;
  return entry ? entry() : 0;
}

// The zero timeout makes this a test that does not block; a null event counts as not signalled.
// The events made here are manual-reset, so the test leaves them set and the reader has to reset
// them.
bool IsSignalled(HANDLE event) {
  return event && WinAPI().Kernel32.WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// A log text without the formatted entries' line feed.
void LogPart(const char16_t* format, ...) {
  char16_t text[512];
  va_list args;
  va_start(args, format);
  FormatCharCodeStringV(1200, 1, GetNarrowCharCode(), GetWideCharCode(), text, 512, format, args);
  va_end(args);
  AddLogUtf16(text);
}

void LogFailure(HRESULT result) { AddLogFormatUtf16(u"失敗 Error Code :0x%08x", (unsigned)result); }

void LogResult(HRESULT result) {
  if (SUCCEEDED(result)) {
    AddLogUtf16(u"成功\n");
  } else {
    LogFailure(result);
  }
}

// The label is itself the format string and must hold eleven conversions: three for Data1 to Data3
// and eight for the bytes of Data4.
void LogGuid(const char16_t* label, const GUID& g) {
  AddLogFormatUtf16(label, (unsigned)g.Data1, (unsigned)g.Data2, (unsigned)g.Data3, g.Data4[0], g.Data4[1],
                    g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// An axis as its byte offset in the joystick data format, with the name used in the log. The
// offsets mean something to a device only after SetDataFormat(c_dfDIJoystick).
struct Axis {
  DWORD offset;
  const wchar_t* name;
};
const Axis kAxes[6] = {
    {DIJOFS_X, L"X"}, {DIJOFS_Y, L"Y"}, {DIJOFS_Z, L"Z"}, {DIJOFS_RX, L"Rx"}, {DIJOFS_RY, L"Ry"}, {DIJOFS_RZ, L"Rz"},
};

// Motor 0 is a constant force, motor 1 a sine; both infinite on X and Y.
IDirectInputEffect* CreateMotorEffect(IDirectInputDevice8W* device, int motor, HRESULT* result) {
  // With DIEFF_OBJECTOFFSETS these are offsets into the device's data format, so the format must
  // be set before an effect is created.
  DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
  LONG direction[2] = {0, 0};
  DICONSTANTFORCE constant = {10000};
  DIPERIODIC periodic = {10000, 0, 0, kSinePeriod};
  // Attack from level 0 over 500000 microseconds: the sine swells to full strength in half a
  // second. The one-second fade belongs to the end of the duration, which is infinite here.
  DIENVELOPE envelope = {sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
  DIEFFECT effect;
  FillBytes(&effect, 0, sizeof effect);
  effect.dwSize = sizeof effect;
  effect.dwFlags = DIEFF_OBJECTOFFSETS | (motor == 1 ? DIEFF_POLAR : DIEFF_CARTESIAN);
  effect.dwDuration = INFINITE;
  effect.dwGain = 10000;
  // No button starts the effect; it plays when Start is called or when its parameters are set with
  // DIEP_START.
  effect.dwTriggerButton = DIEB_NOTRIGGER;
  effect.cAxes = 2;
  effect.rgdwAxes = axes;
  effect.rglDirection = direction;
  effect.lpEnvelope = motor == 1 ? &envelope : nullptr;
  // Size and pointer must describe the same structure, so this line and the next choose by the
  // same motor test.
  effect.cbTypeSpecificParams = motor == 1 ? sizeof periodic : sizeof constant;
  effect.lpvTypeSpecificParams = motor == 1 ? static_cast<void*>(&periodic) : static_cast<void*>(&constant);
  IDirectInputEffect* object = nullptr;
  *result = device->CreateEffect(motor == 1 ? GUID_Sine : GUID_ConstantForce, &effect, &object, nullptr);
  // The failure code stays in *result for the caller's log. The null return leaves the motor
  // without an effect, and the vibration and release code skips such a motor.
  if (FAILED(*result)) {
    if (object) object->Release();
    return nullptr;
  }
  return object;
}

// Changes the effect's magnitude. A periodic effect takes its whole
// parameter block: DirectInput refuses a constant-force-sized one for it.
void SetEffectMagnitude(IDirectInputEffect* object, int motor, LONG magnitude, DWORD extraFlags) {
  // Only the type-specific block is sent, as the DIEP flag says, so duration, axes and envelope
  // keep the values from CreateMotorEffect. DIEP_START in extraFlags also starts the effect, or
  // restarts one that is playing.
  DICONSTANTFORCE constant = {magnitude};
  DIPERIODIC periodic = {(DWORD)magnitude, 0, 0, kSinePeriod};
  DIEFFECT effect;
  FillBytes(&effect, 0, sizeof effect);
  effect.dwSize = sizeof effect;
  effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN;
  effect.cbTypeSpecificParams = motor == 1 ? sizeof periodic : sizeof constant;
  effect.lpvTypeSpecificParams = motor == 1 ? static_cast<void*>(&periodic) : static_cast<void*>(&constant);
  object->SetParameters(&effect, DIEP_TYPESPECIFICPARAMS | extraFlags);
}

// Must run before the device is released. Clearing each pointer makes a second call harmless, and
// a motor whose effect could not be created is passed over.
void ReleaseEffects(PadRecord& pad) {
  for (PadMotor& m : pad.motors) {
    if (!m.effect) continue;
    m.effect->Stop();
    m.effect->Unload();
    m.effect->Release();
    m.effect = nullptr;
  }
}

// Tells whether a Windows device ID belongs to the controller DirectInput reports under productId.
// "IG_" in the ID marks an XInput device; IDs without it are refused before any number is parsed.
bool MatchesProduct(const WChar* deviceId, const GUID& productId) {
  if (!FindWideSubstring(deviceId, L"IG_")) return false;
  // A number that is missing or does not parse counts as 0.
  uint32_t vendor = 0;
  uint32_t product = 0;
  const CharCodeId narrow = GetNarrowCharCode();
  const CharCodeId wide = GetWideCharCode();
  if (const WChar* at = FindWideSubstring(deviceId, L"VID_")) {
    int value = 0;
    if (ScanCharCodeString(1200, 1, narrow, wide, at, u"VID_%4X", &value) == 1) vendor = (uint32_t)value;
  }
  if (const WChar* at = FindWideSubstring(deviceId, L"PID_")) {
    int value = 0;
    if (ScanCharCodeString(1200, 1, narrow, wide, at, u"PID_%4X", &value) == 1) product = (uint32_t)value;
  }
  // Data1 of a product GUID holds the product number in the high word and the vendor number in the
  // low word. An ID with VID_1234 and PID_5678 gives 0x56781234.
  return product * 65536u + vendor == productId.Data1;
}

// Device gone, quit or pad table changed while the pump ran.
bool PadReadAbandoned(int padIndex) {
  // The pump runs first and the state is checked after it, since window messages can release or
  // rebuild the pads. After a false result the caller must fetch its record pointer again.
  const InputRuntime& run = Run();
  if (PumpWindowMessages() != 0) return true;
  return !run.directInput || run.directInput == NoDirectInput() || padIndex >= run.padCount ||
         !run.pads[padIndex].device;
}

}  // namespace

// Stores the object in the runtime state and returns 0. On either failure it sets
// directInputDisabled, leaves the stored pointer alone and returns -1.
int CreateDirectInputObject() {
  AddLogUtf16(u"DirectInput関係初期化処理\n");
  IncLogIndent();
  AddLogUtf16(u"DirectInput8 の取得を試みます...");
  IDirectInput8W* object = nullptr;
  const HRESULT created = g_InputSeams.coCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER,
                                                        IID_IDirectInput8W, reinterpret_cast<void**>(&object));
  if (SUCCEEDED(created) && object) {
    AddLogUtf16(u"成功\n");
    IncLogIndent();
    AddLogUtf16(u"引き続き初期化処理... ");
    // An object made through CoCreateInstance has to be initialized by hand before use; 0x0800
    // asks for the DirectInput 8 interface version.
    if (SUCCEEDED(object->Initialize(WinAPI_GetModuleHandle(nullptr), 0x0800))) {
      AddLogUtf16(u"初期化成功\n");
      DecLogIndent();
      Run().directInput = object;
      return 0;
    }
    AddLogUtf16(u"初期化に失敗。");
    object->Release();
    DecLogIndent();
  } else {
    AddLogUtf16(u"取得に失敗。");
  }
  AddLogUtf16(u"DirectInput を使用しません。\n");
  DecLogIndent();
  GetInputState().directInputDisabled = 1;
  return -1;
}

// Needs a real DirectInput object in run.directInput. The mouse is optional: a failure is logged
// and run.mouse is not set. The device is not acquired here; the first failing read in
// ReadDirectInputMouse does that.
void SetupDirectInputMouse() {
  InputRuntime& run = Run();
  AddLogUtf16(u"マウスデバイスの初期化... ");
  IDirectInputDevice8W* mouse = nullptr;
  if (FAILED(run.directInput->CreateDevice(GUID_SysMouse, &mouse, nullptr)) || !mouse) {
    AddLogUtf16(u"マウスデバイスの取得に失敗しました\n");
    return;
  }
  // c_dfDIMouse2 is the eight-button format and must match the DIMOUSESTATE2 that
  // ReadDirectInputMouse passes.
  if (FAILED(mouse->SetDataFormat(&c_dfDIMouse2)) ||
      FAILED(mouse->SetCooperativeLevel(MainWindow(), kBackgroundShared))) {
    mouse->Release();
    AddLogUtf16(u"マウスデバイスの取得に失敗しました\n");
    return;
  }
  run.mouse = mouse;
  AddLogUtf16(u"初期化成功\n");
}

// Builds device and event in locals and stores both only after the device is acquired, so a
// failure at any step leaves the runtime state as it was.
void SetupDirectInputKeyboard() {
  InputRuntime& run = Run();
  const auto& kernel = WinAPI().Kernel32;
  AddLogUtf16(u"キーボードデバイスの初期化... ");
  IDirectInputDevice8W* keyboard = nullptr;
  HANDLE event = nullptr;
  bool ok = SUCCEEDED(run.directInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)) && keyboard &&
            SUCCEEDED(keyboard->SetDataFormat(&c_dfDIKeyboard)) &&
            SUCCEEDED(keyboard->SetCooperativeLevel(MainWindow(), kBackgroundShared));
  if (ok) {
    // Room for 100 buffered events. The property has to be set before Acquire, and dwObj must be 0
    // with DIPH_DEVICE. A refusal is only logged; the setup goes on.
    DIPROPDWORD buffer;
    buffer.diph.dwSize = sizeof buffer;
    buffer.diph.dwHeaderSize = sizeof buffer.diph;
    buffer.diph.dwObj = 0;
    buffer.diph.dwHow = DIPH_DEVICE;
    buffer.dwData = 100;
    if (FAILED(keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph)))
      AddLogUtf16(u"キーボードのプロパティ設定に失敗しました\n");
    // Manual-reset and initially clear: IsSignalled can test it repeatedly, and
    // ReadDirectInputKeyboard resets it after a read.
    event = kernel.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event || FAILED(keyboard->SetEventNotification(event))) {
      AddLogUtf16(u"キーボードイベントのセットアップが失敗しました\n");
      ok = false;
    }
  }
  // A failed Acquire gets one more try, and the second result decides.
  if (ok && FAILED(keyboard->Acquire())) ok = SUCCEEDED(keyboard->Acquire());
  if (!ok) {
    if (keyboard) {
      // The device lets go of the event before the handle is closed below, so it cannot signal a
      // dead handle.
      keyboard->SetEventNotification(nullptr);
      keyboard->Release();
    }
    if (event) kernel.CloseHandle(event);
    AddLogUtf16(u"キーボードデバイスの取得に失敗しました\n");
    return;
  }
  run.keyboard = keyboard;
  run.keyboardEvent = event;
  AddLogUtf16(u"初期化成功\n");
}

// Frees keyboard, its event, mouse and then the object that created them. Cleared pointers make a
// repeated call harmless. Pads are not touched; ReleaseDirectInputPad frees those.
void ReleaseDirectInputDevices() {
  InputRuntime& run = Run();
  if (run.keyboard) {
    run.keyboard->SetEventNotification(nullptr);
    run.keyboard->Unacquire();
    run.keyboard->Release();
    run.keyboard = nullptr;
  }
  if (run.keyboardEvent) {
    WinAPI().Kernel32.CloseHandle(run.keyboardEvent);
    run.keyboardEvent = nullptr;
  }
  if (run.mouse) {
    run.mouse->Unacquire();
    run.mouse->Release();
    run.mouse = nullptr;
  }
  // NoDirectInput() is a marker compared against the pointer, not an object to release; it is
  // cleared like a real one.
  if (run.directInput && run.directInput != NoDirectInput()) run.directInput->Release();
  run.directInput = nullptr;
}

// Returns 1 when run.keys was refreshed. With 0 the keys of the last good read stay in place.
int ReadDirectInputKeyboard(int pumpFlag) {
  InputRuntime& run = Run();
  const uint32_t now = TimeNow();
  // Within one millisecond only new input (the event) is worth a read.
  if (now == run.lastKeyboardRead && !IsSignalled(run.keyboardEvent)) return 0;
  if (pumpFlag && PumpWindowMessages() != 0) return 0;
  // Checked after the pump, because a message handled there may have shut input down or replaced
  // the device.
  if (!run.directInput || run.directInput == NoDirectInput() || !run.keyboard) return 0;
  BYTE state[256];
  if (FAILED(run.keyboard->GetDeviceState(sizeof state, state))) {
    // Access can be lost between reads; acquire once more and retry a single time before giving
    // up.
    run.keyboard->Acquire();
    if (FAILED(run.keyboard->GetDeviceState(sizeof state, state))) return 0;
  }
  // The bytes are kept as DirectInput gives them: the high bit (0x80) is set for a key that is
  // down.
  CopyBytes(run.keys, state, sizeof state);
  run.lastKeyboardRead = now;
  // Without the reset the manual-reset event would stay signalled, and the same-millisecond test
  // above would let every later call through.
  if (IsSignalled(run.keyboardEvent)) WinAPI().Kernel32.ResetEvent(run.keyboardEvent);
  // Right Shift from the keyboard state.
  BYTE windowsState[256];
  const auto getKeyboardState = WinAPI().User32.GetKeyboardState;
  // 54 is DirectInput's code for right Shift. Windows also marks a pressed key with the high bit,
  // so the byte fits in unchanged.
  if (getKeyboardState && getKeyboardState(windowsState)) run.keys[54] = windowsState[VK_RSHIFT];
  return 1;
}

// Needs run.mouse to be set. After a second failed read it returns 0, which the caller cannot tell
// from no button pressed.
int ReadDirectInputMouse() {
  InputRuntime& run = Run();
  DIMOUSESTATE2 state;
  if (FAILED(run.mouse->GetDeviceState(sizeof state, &state))) {
    run.mouse->Acquire();
    if (FAILED(run.mouse->GetDeviceState(sizeof state, &state))) return 0;
  }
  // The wheel axis is relative: each read reports the movement since the one before. It must be
  // added up here or it is lost.
  run.directInputWheel += state.lZ;
  int mask = 0;
  // Button i becomes bit i: buttons 0 and 2 held together give 1 + 4 = 5.
  for (int i = 0; i < 8; ++i)
    if (state.rgbButtons[i] & 0x80) mask |= 1 << i;
  return mask;
}

// Unacquire comes first because Acquire on a device that still counts as acquired does nothing.
void ReacquireDirectInputKeyboard() {
  IDirectInputDevice8W* keyboard = Run().keyboard;
  if (!keyboard) return;
  keyboard->Unacquire();
  keyboard->Acquire();
}

// EnumDevices calls SetupDirectInputPad for each attached game controller before it returns. The
// callback appends at run.padCount and looks at run.xinputPadCount, so the XInput pads must be
// entered beforehand.
void EnumerateDirectInputPads() {
  IDirectInput8W* object = Run().directInput;
  if (!object || object == NoDirectInput()) return;
  object->EnumDevices(DI8DEVCLASS_GAMECTRL, SetupDirectInputPad, nullptr, DIEDFL_ATTACHEDONLY);
}

// Prepares the record just past the counted pads and raises the count only at the end. A
// controller that fails on the way is undone and its record zeroed, so the next one reuses the
// same place.
BOOL CALLBACK SetupDirectInputPad(const DIDEVICEINSTANCEW* instance, void*) {
  WinAPI();
  InputState& s = GetInputState();
  InputRuntime& run = s.run;
  if (run.padCount >= kMaxPads || !instance) return DIENUM_STOP;
  AddLogFormatUtf16(u"DirectInput 対応入力装置を検出しました");
  IncLogIndent();
  IncLogIndent();
  LogGuid(u"Device Product GUID  : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", instance->guidProduct);
  LogGuid(u"Device Instance GUID : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x",
          instance->guidInstance);
  DecLogIndent();
  PadRecord& pad = run.pads[run.padCount];
  FillBytes(&pad, 0, sizeof pad);
  // No XInput user belongs to this record; 0 would not do as the mark, since it is a valid XInput
  // user index.
  pad.userIndex = -1;

  IDirectInputDevice8W* device = nullptr;
  HANDLE event = nullptr;
  // Undoes whatever has been set up so far: effects before their device, and the event after the
  // device has let go of it. DIENUM_CONTINUE keeps the enumeration going, so one bad controller
  // does not cost the others.
  auto abandon = [&](HRESULT result, bool infoStep) {
    if (infoStep) {
      AddLogFormatUtf16(u"失敗 ErrorCode :%08x", (unsigned)result);
    } else {
      LogFailure(result);
    }
    DecLogIndent();
    AddLogFormatUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します");
    ReleaseEffects(pad);
    if (device) {
      device->SetEventNotification(nullptr);
      device->Release();
    }
    if (event) WinAPI().Kernel32.CloseHandle(event);
    FillBytes(&pad, 0, sizeof pad);
    return DIENUM_CONTINUE;
  };

  AddLogUtf16(u"DirectInputDevice8 の作成... ");
  HRESULT result = run.directInput->CreateDevice(instance->guidInstance, &device, nullptr);
  // A success code without a device is turned into E_POINTER, so that the log shows a failure
  // code.
  if (FAILED(result) || !device) return abandon(FAILED(result) ? result : E_POINTER, false);
  AddLogUtf16(u"成功\n");

  AddLogUtf16(u"DirectInputDevice の情報を取得します... ");
  DIDEVICEINSTANCEW info;
  FillBytes(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  result = device->GetDeviceInfo(&info);
  if (FAILED(result)) return abandon(result, true);
  AddLogUtf16(u"成功\n");
  // Terminates both names by force before they are logged with %s and copied.
  info.tszProductName[MAX_PATH - 1] = 0;
  info.tszInstanceName[MAX_PATH - 1] = 0;
  IncLogIndent();
  AddLogFormatUtf16(u"Device Product Name  : %s", info.tszProductName);
  AddLogFormatUtf16(u"Device Instance Name : %s", info.tszInstanceName);
  DecLogIndent();

  WChar upper[MAX_PATH];
  CopyWideStringSized(upper, sizeof upper, info.tszInstanceName);
  UpperCaseWideString(upper);
  AddLogUtf16(u"検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ");
  // The tests run from cheap to costly: two name comparisons, then on Windows 10 and later the WMI
  // query, which can wait seconds for an answer. The names are compared in upper case because the
  // table is.
  bool xinputController = FindWideSubstring(upper, kXInputDeviceNames[0]) != nullptr;
  if (!xinputController) {
    AddLogUtf16(u"不一致\n");
    AddLogUtf16(u"検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... ");
    xinputController = FindWideSubstring(upper, kXInputDeviceNames[1]) != nullptr;
    if (!xinputController) {
      AddLogUtf16(u"不一致\n");
      if (GetSystemInformation().osCode >= kOsWindows10) {
        AddLogUtf16(u"検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
        xinputController = ScanXInputDevices(info.guidProduct) != 0;
        if (!xinputController) AddLogUtf16(u"不一致\n");
      }
    }
  }
  if (xinputController) {
    AddLogUtf16(u"一致\n");
    // A match is dropped only when XInput pads were found. With none, the controller is set up
    // below as an ordinary DirectInput pad and stays usable.
    if (run.xinputPadCount > 0) {
      // XInput reads this controller already.
      DecLogIndent();
      AddLogFormatUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します");
      device->Release();
      FillBytes(&pad, 0, sizeof pad);
      return DIENUM_CONTINUE;
    }
  }

  AddLogUtf16(u"DirectInputDevice のデータ形式に JOYSTICK 形式を設定... ");
  // Must match the DIJOYSTATE read in UpdateDirectInputPadState, and must come before the axis
  // properties and effects, which address objects by offset in this format.
  result = device->SetDataFormat(&c_dfDIJoystick);
  if (FAILED(result)) return abandon(result, false);
  AddLogUtf16(u"成功\n");

  AddLogUtf16(u"DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... ");
  // If exclusive access is refused, the shared level is set instead. Neither result ends the
  // setup.
  result = device->SetCooperativeLevel(MainWindow(), kForegroundExclusive);
  LogResult(result);
  if (FAILED(result)) {
    AddLogUtf16(u"DirectInputDevice の協調レベルに DISCL_BACKGROUND | DISCL_NONEXCLUSIVE を設定... ");
    LogResult(device->SetCooperativeLevel(MainWindow(), kBackgroundShared));
  }

  // Brings every axis to -1000 to 1000 with 0 as centre, whatever the hardware reports. A
  // controller lacking an axis just gets a failure logged for it.
  for (const Axis& axis : kAxes) {
    LogPart(u"DirectInputDevice から取得する %s軸 の値の範囲を設定... ", axis.name);
    DIPROPRANGE range;
    range.diph.dwSize = sizeof range;
    range.diph.dwHeaderSize = sizeof range.diph;
    range.diph.dwObj = axis.offset;
    range.diph.dwHow = DIPH_BYOFFSET;
    range.lMin = -1000;
    range.lMax = 1000;
    LogResult(device->SetProperty(DIPROP_RANGE, &range.diph));
  }

  // The default is taken only while no dead zone has been set; after that this pad and later ones
  // share the stored value.
  if (!s.deadZoneSet) {
    s.deadZone = kDefaultDeadZone;
    s.deadZoneSet = 1;
  }
  pad.deadZone = s.deadZone;
  AddLogUtf16(u"DirectInputDevice のボタンの数を取得... ");
  DIDEVCAPS caps;
  FillBytes(&caps, 0, sizeof caps);
  caps.dwSize = sizeof caps;
  // The capabilities serve only the logged button count, yet a failure here drops the controller.
  result = device->GetCapabilities(&caps);
  if (FAILED(result)) return abandon(result, false);
  AddLogFormatUtf16(u"成功　ボタンの数は %d 個です", (int)caps.dwButtons);

  for (const Axis& axis : kAxes) {
    LogPart(u"DirectInputDevice の %s軸 のデッドゾーンを設定... ", axis.name);
    DIPROPDWORD deadZone;
    deadZone.diph.dwSize = sizeof deadZone;
    deadZone.diph.dwHeaderSize = sizeof deadZone.diph;
    deadZone.diph.dwObj = axis.offset;
    deadZone.diph.dwHow = DIPH_BYOFFSET;
    // Converts a fraction of 65536 to DirectInput's ten-thousandths: 16384 gives 16384 * 10000 >>
    // 16 = 2500, a quarter of the range. The 64-bit product avoids overflow for values above
    // 214748.
    deadZone.dwData = (DWORD)(((int64_t)pad.deadZone * 10000) >> 16);
    LogResult(device->SetProperty(DIPROP_DEADZONE, &deadZone.diph));
  }

  AddLogUtf16(u"DirectInputDevice の DirectInputEffect No.0 を作成... ");
  // The log's effect No.0 is motor 1, the sine, and No.1 is motor 0. A controller without force
  // feedback fails both and is still registered, with null effects.
  pad.motors[1].effect = CreateMotorEffect(device, 1, &result);
  LogResult(result);
  AddLogUtf16(u"DirectInputDevice の DirectInputEffect No.1 を作成... ");
  pad.motors[0].effect = CreateMotorEffect(device, 0, &result);
  LogResult(result);
  // power is what the motor should do, in DirectInput's 0-10000 scale; the sent fields are what
  // the device was last told. ApplyDirectInputPadVibration compares the two.
  for (PadMotor& m : pad.motors) {
    m.playing = 0;
    m.power = 10000;
    m.sentPlaying = 0;
    m.sentPower = 0;
    m.lastSend = -1;
  }

  AddLogUtf16(u"DirectInputDevice の通知処理用の Event を作成... ");
  event = WinAPI().Kernel32.CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The error code is read while the argument is evaluated, before the logging in abandon could
  // change it.
  if (!event) return abandon(HRESULT_FROM_WIN32(WinAPI().Kernel32.GetLastError()), false);
  AddLogUtf16(u"成功\n");
  AddLogUtf16(u"DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... ");
  result = device->SetEventNotification(event);  // DI_POLLEDDEVICE is a success
  if (FAILED(result)) return abandon(result, false);
  AddLogUtf16(u"成功\n");

  AddLogUtf16(u"DirectInputDevice のアクセス権を取得... ");
  result = device->Acquire();
  LogResult(result);
  // Exclusive access fails while the window is not in front, so the shared level is tried. A
  // second failure is only logged: the pad is registered anyway, and UpdateDirectInputPadState
  // tries to acquire it again.
  if (FAILED(result)) {
    AddLogUtf16(u"DirectInputDevice の協調レベルを DISCL_BACKGROUND | DISCL_NONEXCLUSIVE に変更... ");
    LogResult(device->SetCooperativeLevel(MainWindow(), kBackgroundShared));
    AddLogUtf16(u"DirectInputDevice のアクセス権を取得... ");
    LogResult(device->Acquire());
  }

  // From here the record owns device and event, and ReleaseDirectInputPad frees them.
  pad.device = device;
  pad.event = event;
  pad.x = pad.y = pad.z = pad.rx = pad.ry = pad.rz = 0;
  pad.sliders[0] = pad.sliders[1] = 0;
  for (int32_t& hat : pad.hats) hat = 0;
  FillBytes(pad.buttons, 0, sizeof pad.buttons);
  AddLogFormatUtf16(u"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", run.padCount);
  // Raised last, so loops over padCount do not meet a half-built record. The number logged above
  // is the zero-based index in the table.
  ++run.padCount;
  DecLogIndent();
  AddLogUtf16(u"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
  return run.padCount >= kMaxPads ? DIENUM_STOP : DIENUM_CONTINUE;
}

// Walks the Plug and Play devices known to WMI and returns 1 when one matches productId as an
// XInput device. Any failure on the way gives 0, the same answer as no match.
int ScanXInputDevices(const GUID& productId) {
  const auto& api = WinAPI();
  // Fails when the thread already runs COM in another mode; the query then goes on with that COM.
  // The matching CoUninitialize below therefore depends on this result.
  const HRESULT comResult = api.Ole32.CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  VARIANT value;
  api.OleAut32.VariantInit(&value);
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* devices = nullptr;
  BSTR nameSpace = api.OleAut32.SysAllocString(L"\\\\.\\root\\cimv2");
  BSTR className = api.OleAut32.SysAllocString(L"Win32_PNPEntity");
  BSTR property = api.OleAut32.SysAllocString(L"DeviceID");
  int found = 0;
  // Each step needs the one before it, and the chain stops at the first failure. Pointers not
  // reached stay null, which the clean-up relies on. The proxy blanket sets the impersonation
  // level for the calls to the WMI service.
  const bool ready =
      nameSpace && className && property &&
      SUCCEEDED(g_InputSeams.coCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                              reinterpret_cast<void**>(&locator))) &&
      locator && SUCCEEDED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
      services && api.Ole32Second.CoSetProxyBlanket &&
      SUCCEEDED(api.Ole32Second.CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                                  RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                                  EOAC_NONE)) &&
      SUCCEEDED(services->CreateInstanceEnum(className, WBEM_FLAG_FORWARD_ONLY, nullptr, &devices)) && devices;
  while (ready && !found) {
    IWbemClassObject* objects[20] = {};
    ULONG returned = 0;
    // Waits up to 10000 ms for as many as 20 objects. A short last batch still counts as success:
    // 45 devices arrive as 20, 20 and 5, and the next call returns none and ends the loop.
    if (FAILED(devices->Next(10000, 20, objects, &returned)) || returned == 0) break;
    if (returned > 20) returned = 20;
    for (ULONG i = 0; i < returned; ++i) {
      if (!objects[i]) continue;
      // After a match the rest of the batch is no longer examined, but each object still has to be
      // released.
      if (!found && SUCCEEDED(objects[i]->Get(property, 0, &value, nullptr, nullptr))) {
        if (value.vt == VT_BSTR && value.bstrVal && MatchesProduct(value.bstrVal, productId)) found = 1;
        // Frees the string that Get stored; the same variant takes the next device's value.
        api.OleAut32.VariantClear(&value);
      }
      objects[i]->Release();
    }
  }
  // The interfaces must be gone before CoUninitialize closes COM on this thread.
  if (devices) devices->Release();
  if (services) services->Release();
  if (locator) locator->Release();
  if (nameSpace) api.OleAut32.SysFreeString(nameSpace);
  if (className) api.OleAut32.SysFreeString(className);
  if (property) api.OleAut32.SysFreeString(property);
  if (SUCCEEDED(comResult)) api.Ole32.CoUninitialize();
  return found;
}

// Returns -1 when the pad has no device or was abandoned during the pump, else 0. That includes a
// read that failed for good: the record then keeps its earlier values.
int UpdateDirectInputPadState(int padIndex) {
  InputRuntime& run = Run();
  PadRecord* pad = &run.pads[padIndex];
  if (!pad->device) return -1;
  const uint32_t now = TimeNow();
  if (pad->lastReadTime == now && !IsSignalled(pad->event)) return 0;
  // Stored before the read, so a failing pad is not retried within the same millisecond unless its
  // event is signalled.
  pad->lastReadTime = now;

  DIJOYSTATE state;
  // Poll is needed by devices that do not report changes themselves; its result is ignored because
  // GetDeviceState decides. The lambda holds pad by reference, so it follows the pointer when that
  // is fetched again below.
  auto read = [&]() {
    pad->device->Poll();
    return SUCCEEDED(pad->device->GetDeviceState(sizeof state, &state));
  };
  bool ok = read();
  if (!ok) {
    if (PadReadAbandoned(padIndex)) return -1;
    pad = &run.pads[padIndex];
    bool acquired = SUCCEEDED(pad->device->Acquire());
    if (!acquired) {
      // Exclusive access cannot be regained in the background. The shared level keeps the pad
      // readable there, until ReacquireDirectInputPads asks for exclusive access again.
      pad->device->SetCooperativeLevel(MainWindow(), kBackgroundShared);
      acquired = SUCCEEDED(pad->device->Acquire());
    }
    if (acquired) {
      if (PadReadAbandoned(padIndex)) return -1;
      pad = &run.pads[padIndex];
      ok = read();
    }
  }
  if (ok) {
    pad->x = state.lX;
    pad->y = state.lY;
    pad->z = state.lZ;
    pad->rx = state.lRx;
    pad->ry = state.lRy;
    pad->rz = state.lRz;
    pad->sliders[0] = state.rglSlider[0];
    pad->sliders[1] = state.rglSlider[1];
    // A hat gives its angle in hundredths of a degree clockwise from up, so 9000 is right. The
    // centred value 0xFFFFFFFF becomes -1 through the cast.
    for (int i = 0; i < 4; ++i) pad->hats[i] = (int32_t)state.rgdwPOV[i];
    CopyBytes(pad->buttons, state.rgbButtons, sizeof pad->buttons);
  }
  if (IsSignalled(pad->event)) WinAPI().Kernel32.ResetEvent(pad->event);
  return 0;
}

// Brings each motor's effect to the wanted state, sending when something differs from the last
// send or when that send is no longer recent. A full-power start sets magnitude 10000 and calls
// Start; the next call, if soon enough, sends nothing.
void ApplyDirectInputPadVibration(PadRecord* pad) {
  const int32_t now = GetMillisecondClock();
  const bool active = IsWindowActive() != 0;
  for (int i = 0; i < 2; ++i) {
    PadMotor& m = pad->motors[i];
    if (!m.effect) continue;
    const bool recent = IsSendRecent(m.lastSend, now);
    if (!active) {
      // Inactive: everything stops, whatever run-while-inactive says.
      if (m.sentPower == 0 && m.sentPlaying == 0 && recent) continue;
      if (!(m.sentPlaying == 0 && recent)) m.effect->Stop();
      if (!(m.sentPower == 0 && recent)) SetEffectMagnitude(m.effect, i, 0, 0);
      // Only the sent fields are cleared; playing and power keep the request. Once the window is
      // active again, a motor still wanted has sentPlaying 0 and is started afresh.
      m.sentPlaying = 0;
      m.sentPower = 0;
      m.lastSend = now;
      continue;
    }
    // A stopped motor and one with power 0 both give target 0 and take the same stop path.
    const int32_t target = m.playing ? m.power : 0;
    const int32_t playing = target > 0 ? 1 : 0;
    if (m.sentPower == target && m.sentPlaying == playing && recent) continue;
    const bool sameRecently = m.sentPower == target && recent;
    if (target > 0 && m.sentPlaying) {
      // Already running: DIEP_START makes the new magnitude take effect in the same call. A motor
      // at rest gets its magnitude first and then Start.
      if (!sameRecently) SetEffectMagnitude(m.effect, i, target, DIEP_START);
    } else if (target > 0) {
      if (!sameRecently) SetEffectMagnitude(m.effect, i, target, 0);
      m.effect->Start(INFINITE, 0);
    } else {
      if (!(m.sentPlaying == 0 && recent)) m.effect->Stop();
      if (!sameRecently) SetEffectMagnitude(m.effect, i, 0, 0);
    }
    m.sentPlaying = playing;
    m.sentPower = target;
    m.lastSend = now;
  }
}

// Unacquires first, because the event notification cannot be changed on an acquired device. The
// record stays in the table with a null device, which the other pad functions check for.
void ReleaseDirectInputPad(PadRecord* pad) {
  if (!pad->device) return;
  pad->device->Unacquire();
  pad->device->SetEventNotification(nullptr);
  ReleaseEffects(*pad);
  pad->device->Release();
  pad->device = nullptr;
  if (pad->event) WinAPI().Kernel32.CloseHandle(pad->event);
  pad->event = nullptr;
}

void ReacquireDirectInputPads() {
  InputRuntime& run = Run();
  for (int i = 0; i < run.padCount; ++i) {
    IDirectInputDevice8W* device = run.pads[i].device;
    if (!device) continue;
    // The cooperative level can be changed only while the device is not acquired.
    device->Unacquire();
    // Exclusive access is asked for only with the window active, which also restores it to pads
    // that a background read had moved to the shared level.
    const bool exclusive =
        IsWindowActive() && SUCCEEDED(device->SetCooperativeLevel(MainWindow(), kForegroundExclusive));
    if (!exclusive) device->SetCooperativeLevel(MainWindow(), kBackgroundShared);
    // If the chosen level cannot be acquired, the pad gets one last try as shared. A failure there
    // is left to the next read, which tries again.
    if (FAILED(device->Acquire())) {
      device->SetCooperativeLevel(MainWindow(), kBackgroundShared);
      device->Acquire();
    }
  }
}

}  // namespace ReRaz
