// The input modules' shared state and internal entry points: keyboard and
// mouse (RzInputWin.cpp), pads and vibration (RzPadWin.cpp), DirectInput and
// the XInput device scan (RzDirectInputWin.cpp), text input and IME
// (RzInputStringWin.cpp). Only these modules and their tests include it.
#pragma once

#include "Input/RzInput.h"
#include "Input/RzInputString.h"
#include "Core/Windows/RzWinApi.h"

#include <dinput.h>
#include <msctf.h>
#include <xinput.h>

namespace ReRaz {

constexpr int32_t kDefaultDeadZone = 22937;  // 0.35 in units of 1/65536
constexpr int kMouseLogSize = 64;
constexpr int kPadInputBits = 32;
constexpr int kKeysPerPadBit = 4;

struct PadMotor {
  int32_t playing;
  int32_t power;         // 0-10000
  int32_t duration;      // ms; negative: until stopped
  int32_t elapsed;       // ms
  int32_t lastUpkeep;    // GetMillisecondClock
  int32_t lastSend;      // -1 forces the next send (motor 0's serves a whole XInput pad)
  int32_t sentPlaying;
  int32_t sentPower;
  IDirectInputEffect* effect;
};

struct PadRecord {
  uint32_t lastReadTime;  // timeGetTime
  PadMotor motors[2];
  int32_t deadZone;       // 1/65536 of the range
  int32_t x, y, z, rx, ry, rz;  // -1000..1000
  int32_t sliders[2];     // DirectInput pads only
  int32_t hats[4];        // hundredths of a degree clockwise from up, -1 centred
  uint8_t buttons[32];    // 128 pressed, 0 released
  XInputPadState xinput;
  int32_t userIndex;      // XInput 0-3, -1 another kind
  IDirectInputDevice8W* device;
  HANDLE event;           // the device's notification event
  uint32_t joystickCaps;  // 1 Z, 2 R, 4 U, 8 V, 16 hat
};

struct MouseClickEntry {
  int32_t button;
  int32_t x;
  int32_t y;
};

struct MouseButtonEntry {
  int32_t up;  // 0 pressed, 1 released
  int32_t button;
  int32_t x;
  int32_t y;
  int32_t synthetic;
};

using XInputGetStateFunction = DWORD(WINAPI*)(DWORD userIndex, XINPUT_STATE* state);
using XInputSetStateFunction = DWORD(WINAPI*)(DWORD userIndex, XINPUT_VIBRATION* vibration);

struct XInputLibrary {
  HMODULE module;
  XInputGetStateFunction getState;
  XInputSetStateFunction setState;
};

// What each start of input clears.
struct InputRuntime {
  uint8_t keys[256];  // bit 7: down
  uint32_t lastKeyboardRead;  // timeGetTime
  struct {
    int32_t valid, left, right, middle, extra1, extra2;
  } mouseLatch;
  int32_t directInputWheel;  // 120 per notch
  struct {
    int32_t count;
    MouseClickEntry entries[kMouseLogSize];
  } clicks;
  struct {
    int32_t count;
    MouseButtonEntry entries[kMouseLogSize];
    int32_t hasEvent[3];
    MouseButtonEntry last[3];
  } buttons;
  int32_t padCount;
  PadRecord pads[kMaxPads];
  XInputLibrary xinput;
  int32_t xinputPadCount;
  IDirectInput8W* directInput;  // NoDirectInput(): input runs without it
  IDirectInputDevice8W* mouse;
  IDirectInputDevice8W* keyboard;
  HANDLE keyboardEvent;
};

struct InputState {
  // Kept across starts of input.
  int32_t initialized;
  int32_t directInputDisabled;
  int32_t directInputForced;
  int32_t deadZoneSet;
  int32_t deadZone;
  int32_t keyAssignment[kMaxPads][kPadInputBits][kKeysPerPadBit];  // below 1: no key
  int32_t keyAssignmentFilled;
  int32_t coreStarting;
  int32_t refreshing;
  InputRuntime run;
};

InputState& GetInputState();

// The DirectInput object's value while input runs without DirectInput.
inline IDirectInput8W* NoDirectInput() { return reinterpret_cast<IDirectInput8W*>(~(uintptr_t)0); }
// DirectInput is enabled but there is no object to use.
bool IsDirectInputMissing();
// The DirectInput keyboard and mouse are read instead of the keyboard state:
// forced, or a system before Vista.
bool PrefersDirectInputDevices();
// The public pad and keyboard operations' common start: waits while the
// window is inactive; false with *result set when input is not up.
bool EnterInputOperation(int* result);
// Runs the keyboard refresh with the pump unless one is running.
void RefreshKeysOnce();

// --- Platform seams. The program uses the real functions; tests put fakes
// in (fake XInput library, fake COM objects, fake TSF elements). ---
struct InputSeams {
  HMODULE (*loadLibrary)(const wchar_t* fileName);  // system folder only
  FARPROC (*getProcAddress)(HMODULE module, const char* name);
  void (*freeLibrary)(HMODULE module);
  HRESULT (*coCreateInstance)(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId,
                              void** object);
  // The TSF element of an id (with a reference), or null.
  ITfUIElement* (*findUIElement)(DWORD id);
};
extern InputSeams g_InputSeams;
extern const InputSeams kRealInputSeams;

// --- Pads (RzPadWin.cpp) ---
void LoadXInputLibrary();
void FreeXInputLibrary();
int SetupPads();
void AddMultimediaJoysticks();
int UpdatePadState(int padIndex);
int ApplyPadVibration();
int ReleasePads();
int PadHasVibration(const PadRecord* pad, int motor);
int IsPadXInputCore(int inputType);
// A pad index for the input type's number, -1 when it names no pad.
int PadIndexOf(int inputType);
// Both motors of every XInput pad still sent running get 0 (input stops).
void SilenceXInputPads();
// A motor's send counts as recent for at most 1000 ms.
bool IsSendRecent(int32_t lastSend, int32_t now);

// --- DirectInput (RzDirectInputWin.cpp) ---
// Creates and initialises the object (logged); 0, or -1 with DirectInput
// switched off for good.
int CreateDirectInputObject();
void SetupDirectInputMouse();
void SetupDirectInputKeyboard();
// Keyboard, mouse and the object; the pads go first (TerminatePads).
void ReleaseDirectInputDevices();
// 1 read, 0 skipped or failed (the key states stay).
int ReadDirectInputKeyboard(int pumpFlag);
// The mouse button mask (adds the wheel movement); 0 when the read fails.
int ReadDirectInputMouse();
void ReacquireDirectInputKeyboard();
void EnumerateDirectInputPads();
BOOL CALLBACK SetupDirectInputPad(const DIDEVICEINSTANCEW* instance, void* context);
int ScanXInputDevices(const GUID& productId);
int UpdateDirectInputPadState(int padIndex);
void ApplyDirectInputPadVibration(PadRecord* pad);
void ReleaseDirectInputPad(PadRecord* pad);
void ReacquireDirectInputPads();
// The instance names that mark an XInput controller seen through DirectInput.
extern const wchar_t* const kXInputDeviceNames[2];

// --- Text input (RzInputStringWin.cpp) ---
// The candidate-list UI element of the text services, which the SDK headers
// of this tool chain leave out; {EA1EA138-19DF-11D7-A6D2-00065B84435C}.
extern const GUID kIID_ITfCandidateListUIElement;
struct D_ITfCandidateListUIElement : public ITfUIElement {
  virtual HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr** manager) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelection(UINT* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPageIndex(UINT* index, UINT size, UINT* pageCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPageIndex(UINT* index, UINT pageCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT* page) = 0;
};

constexpr int kCompositionUnits = 512;
constexpr int kClauseBytes = 4096;
constexpr int kAttributeBytes = 1024;

struct TextInputState {
  int32_t composing;
  WChar composition[kCompositionUnits];
  int32_t cursorPosition;  // characters
  uint32_t clause[kClauseBytes / 4];
  int32_t clauseCount;     // 32-bit entries
  uint8_t attributes[kAttributeBytes];
  int32_t attributeCount;
  CANDIDATELIST* candidates;  // tagged block, null when none
  int32_t candidateBytes;
  uint32_t openStatus;
  int32_t settingOpenStatus;
  HIMC previousContext;
  ITfThreadMgrEx* threadManager;
  IUnknown* sink;  // the RZ_UIElementSink
  DWORD adviseCookie;
  int32_t sinkAdvised;
  TfClientId clientId;
  int32_t openCandidateElements;
  int32_t activeHandle;
  uint32_t defaultColors[kTextInputColorSlots];
};
const TextInputState& GetTextInputState();
// The element through the thread manager's ITfUIElementMgr (kRealInputSeams).
ITfUIElement* FindUIElementThroughThreadManager(DWORD id);
// The TSF element of an id (with a reference), or null.
ITfUIElement* GetUIElementById(DWORD id);
// Replaces the candidate list with the element's candidates.
void ReadCandidateList(D_ITfCandidateListUIElement* element);
// The TSF path is up: candidates come through the UI-element sink.
int IsTextServicesActive();
// A new sink (reference count 1), as start-up advises it.
IUnknown* CreateUIElementSink();
// Drops the candidate list.
void DropCandidateList();

}  // namespace ReRaz
