// DirectInput pads through fake DirectInput objects (devices scripted with
// names and states, effects that record what they are sent) and the WMI scan
// through a fake enumerator of device ids. No engine window: the window's
// active flag is set by hand where the effects depend on it.
#include <windows.h>
#include <wbemidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "InputTestSupport.h"
#include "Input/RzInput.h"
#include "System/RzSystemInfo.h"
#include "System/RzWindow.h"
#include "Input/Windows/RzInputInternalWin.h"
#include "System/Windows/RzWindowInternalWin.h"

using namespace ReRaz;
using rzinput::FakeObject;
using rzinput::FakeTable;
using rzinput::g_Now;
using rzinput::ScopedEntry;
using rzinput::SlotOf;

namespace {

// ---- Fake effects, devices and the DirectInput object ----

struct EffectCall {
  char what;  // 'P' parameters, 'S' start, 'T' stop
  // Filled from the parameter block for 'P'; starts and stops record 0.
  LONG magnitude;
  // Holds the DIEP_ flags of a 'P' call, but the iteration count of an 'S' call.
  DWORD flags;
};

// Keeps two views of one effect: a snapshot of how it was created and the list of calls it
// received later. The pointers inside `created` still lead to the caller's blocks, which may be
// gone after the call, so magnitude, period and envelope are copied into members of their own.
struct FakeEffect : FakeObject {
  GUID kind;
  DIEFFECT created;
  LONG createdMagnitude;
  DWORD createdPeriod;
  DIENVELOPE envelope;
  bool hasEnvelope;
  std::vector<EffectCall> calls;
};

// A scripted pad. Tests fill name, product and state; the device functions below fill the rest as
// the engine sets the pad up. The device owns its effects, so a test can still read an effect
// after the engine has released it.
struct FakeDevice : FakeObject {
  std::wstring name;
  GUID product;
  DIJOYSTATE state;
  std::vector<DWORD> levels;
  // Counts only range settings of exactly -1000 to 1000; another range leaves it unchanged.
  int ranges = 0;
  DWORD deadZone = 0;
  std::vector<std::unique_ptr<FakeEffect>> effects;
};

struct FakeDirectInput : FakeObject {
  std::vector<std::unique_ptr<FakeDevice>> devices;
  int callbacks = 0;
};

// While this is null, FakeCoCreate refuses to make a DirectInput object.
FakeDirectInput* g_DI = nullptr;

// The magnitude is read whatever the flags say, so each parameter call must carry its
// type-specific block.
HRESULT STDMETHODCALLTYPE EffectSetParameters(FakeEffect* self, const DIEFFECT* effect, DWORD flags) {
  LONG magnitude = 0;
  std::memcpy(&magnitude, effect->lpvTypeSpecificParams, 4);  // both blocks start with it
  self->calls.push_back({'P', magnitude, flags});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE EffectStart(FakeEffect* self, DWORD iterations, DWORD) {
  self->calls.push_back({'S', 0, iterations});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE EffectStop(FakeEffect* self) {
  self->calls.push_back({'T', 0, 0});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE EffectOk(FakeEffect*) { return S_OK; }

// One table serves all fake effects. Calling this again just writes the same slots; those not
// named here keep AddRef, Release or the E_NOTIMPL answer.
FakeTable& EffectTable() {
  static FakeTable table;
  table.Set(SlotOf(&IDirectInputEffect::SetParameters), &EffectSetParameters);
  table.Set(SlotOf(&IDirectInputEffect::Start), &EffectStart);
  table.Set(SlotOf(&IDirectInputEffect::Stop), &EffectStop);
  table.Set(SlotOf(&IDirectInputEffect::Unload), &EffectOk);
  return table;
}

// Stands in several slots, including SetEventNotification, which passes a handle that this
// function does not declare. That works where the caller cleans up the arguments, as on 64-bit
// Windows.
HRESULT STDMETHODCALLTYPE DeviceOk(FakeDevice*) { return S_OK; }
// Instance and product name are the same text, so it makes no difference which of them is
// compared. For a shorter name wcsncpy pads the rest with zeros, which also ends the string.
HRESULT STDMETHODCALLTYPE DeviceInfo(FakeDevice* self, DIDEVICEINSTANCEW* info) {
  std::wcsncpy(info->tszInstanceName, self->name.c_str(), MAX_PATH - 1);
  std::wcsncpy(info->tszProductName, self->name.c_str(), MAX_PATH - 1);
  info->guidProduct = self->product;
  return S_OK;
}
// Only a format of DIJOYSTATE's size is accepted, since DeviceState below hands out exactly that
// structure.
HRESULT STDMETHODCALLTYPE DeviceFormat(FakeDevice*, const DIDATAFORMAT* format) {
  return format && format->dwDataSize == sizeof(DIJOYSTATE) ? S_OK : E_INVALIDARG;
}
HRESULT STDMETHODCALLTYPE DeviceLevel(FakeDevice* self, HWND, DWORD level) {
  self->levels.push_back(level);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DeviceProperty(FakeDevice* self, const GUID* property, const DIPROPHEADER* header) {
  // The DIPROP_ names are small numbers dressed up as GUID references, not GUIDs in memory. They
  // can only be told apart by address; comparing their contents would read an invalid address.
  if (property == &DIPROP_RANGE) {
    // The header is the first member of each property structure, so its address is also that of
    // the whole structure.
    const DIPROPRANGE* range = reinterpret_cast<const DIPROPRANGE*>(header);
    if (range->lMin == -1000 && range->lMax == 1000) ++self->ranges;
  } else if (property == &DIPROP_DEADZONE) {
    self->deadZone = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DeviceCaps(FakeDevice*, DIDEVCAPS* caps) {
  // Only the button count is written; the other capabilities stay as the caller left them.
  caps->dwButtons = 12;
  return S_OK;
}
// Records the creation data and hands out the new effect with a reference count of 1. That single
// reference belongs to the caller, so the count falls to 0 when the engine releases it, while the
// memory stays with the device.
HRESULT STDMETHODCALLTYPE DeviceCreateEffect(FakeDevice* self, const GUID* kind, const DIEFFECT* effect,
                                             IDirectInputEffect** out, IUnknown*) {
  auto made = std::make_unique<FakeEffect>();
  made->table = EffectTable().slots;
  made->kind = *kind;
  made->created = *effect;
  std::memcpy(&made->createdMagnitude, effect->lpvTypeSpecificParams, 4);
  // The block's size tells the two kinds apart: a DIPERIODIC has a period, the smaller constant
  // force block has none and gives 0.
  made->createdPeriod =
      effect->cbTypeSpecificParams == sizeof(DIPERIODIC) ? static_cast<DIPERIODIC*>(effect->lpvTypeSpecificParams)->dwPeriod : 0;
  made->hasEnvelope = effect->lpEnvelope != nullptr;
  if (made->hasEnvelope) made->envelope = *effect->lpEnvelope;
  *out = reinterpret_cast<IDirectInputEffect*>(made.get());
  // Moving the pointer does not move the effect, so the address already stored in *out stays
  // valid.
  self->effects.push_back(std::move(made));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DeviceState(FakeDevice* self, DWORD size, void* data) {
  if (size != sizeof(DIJOYSTATE)) return E_INVALIDARG;
  std::memcpy(data, &self->state, size);
  return S_OK;
}

FakeTable& DeviceTable() {
  static FakeTable table;
  table.Set(SlotOf(&IDirectInputDevice8W::GetDeviceInfo), &DeviceInfo);
  table.Set(SlotOf(&IDirectInputDevice8W::SetDataFormat), &DeviceFormat);
  table.Set(SlotOf(&IDirectInputDevice8W::SetCooperativeLevel), &DeviceLevel);
  table.Set(SlotOf(&IDirectInputDevice8W::SetProperty), &DeviceProperty);
  table.Set(SlotOf(&IDirectInputDevice8W::GetCapabilities), &DeviceCaps);
  table.Set(SlotOf(&IDirectInputDevice8W::CreateEffect), &DeviceCreateEffect);
  table.Set(SlotOf(&IDirectInputDevice8W::SetEventNotification), &DeviceOk);
  table.Set(SlotOf(&IDirectInputDevice8W::Acquire), &DeviceOk);
  table.Set(SlotOf(&IDirectInputDevice8W::Unacquire), &DeviceOk);
  table.Set(SlotOf(&IDirectInputDevice8W::Poll), &DeviceOk);
  table.Set(SlotOf(&IDirectInputDevice8W::GetDeviceState), &DeviceState);
  return table;
}

// Derives a device's identity from its index, so enumeration and creation agree without a stored
// table: index 2 is 0x1002 in both.
GUID InstanceGuid(size_t index) { return {(unsigned long)(0x1000 + index), 0, 0, {0}}; }

// An object made through CoCreateInstance has to be initialized before use; 0x0800 is the version
// number of DirectInput 8.
HRESULT STDMETHODCALLTYPE DIInitialize(FakeDirectInput*, HINSTANCE, DWORD version) {
  return version == 0x0800 ? S_OK : E_INVALIDARG;
}
HRESULT STDMETHODCALLTYPE DICreateDevice(FakeDirectInput* self, const GUID* instance, IDirectInputDevice8W** out,
                                         IUnknown*) {
  for (size_t i = 0; i < self->devices.size(); ++i) {
    if (InstanceGuid(i) != *instance) continue;
    // Added on top of the one reference the fixture holds, so a count back at 1 means the engine
    // has released its own.
    ++self->devices[i]->references;
    *out = reinterpret_cast<IDirectInputDevice8W*>(self->devices[i].get());
    return S_OK;
  }
  return DIERR_DEVICENOTREG;  // the system keyboard and mouse
}
// Ignores the requested class and flags and reports the devices in the order they were added,
// until the callback answers DIENUM_STOP.
HRESULT STDMETHODCALLTYPE DIEnumDevices(FakeDirectInput* self, DWORD, LPDIENUMDEVICESCALLBACKW callback, void* context,
                                        DWORD) {
  for (size_t i = 0; i < self->devices.size(); ++i) {
    // Names are left empty here; they come from DeviceInfo once the device has been created.
    DIDEVICEINSTANCEW instance = {};
    instance.dwSize = sizeof instance;
    instance.guidInstance = InstanceGuid(i);
    instance.guidProduct = self->devices[i]->product;
    // Counted before the call, so the callback that ends the enumeration is included.
    ++self->callbacks;
    if (callback(&instance, context) == DIENUM_STOP) break;
  }
  return S_OK;
}

FakeTable& DirectInputTable() {
  static FakeTable table;
  table.Set(SlotOf(&IDirectInput8W::Initialize), &DIInitialize);
  table.Set(SlotOf(&IDirectInput8W::CreateDevice), &DICreateDevice);
  table.Set(SlotOf(&IDirectInput8W::EnumDevices), &DIEnumDevices);
  return table;
}

// ---- Fake WMI ----

struct FakeWmi : FakeObject {};  // locator, services and enumerator share one object
struct FakeWmiObject : FakeObject {
  std::wstring deviceId;
};
std::vector<std::unique_ptr<FakeWmiObject>> g_WmiObjects;
// Read position of the enumerator, shared by all scans and rewound by WmiEnum.
size_t g_WmiNext = 0;
// Set to false to make the connection fail before any query is made.
bool g_WmiConnects = true;
FakeWmi g_Wmi;

HRESULT STDMETHODCALLTYPE WmiConnect(FakeWmi*, BSTR, BSTR, BSTR, BSTR, LONG, BSTR, IWbemContext*,
                                     IWbemServices** out) {
  if (!g_WmiConnects) return E_FAIL;
  // Locator, services and enumerator each add a reference to the same object, so one count shows
  // whether all of them were released.
  ++g_Wmi.references;
  *out = reinterpret_cast<IWbemServices*>(&g_Wmi);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE WmiEnum(FakeWmi*, BSTR className, LONG, IWbemContext*, IEnumWbemClassObject** out) {
  // The comparison is case-sensitive: the query must spell the class exactly like this.
  if (std::wcscmp(className, L"Win32_PNPEntity") != 0) return E_INVALIDARG;
  g_WmiNext = 0;
  ++g_Wmi.references;
  *out = reinterpret_cast<IEnumWbemClassObject*>(&g_Wmi);
  return S_OK;
}
// Hands out the next batch, as the real enumerator does: a short batch still delivers its objects
// but answers WBEM_S_FALSE. With 26 objects and a count of 20, the first call gives 20 and
// WBEM_S_NO_ERROR, the second 6 and WBEM_S_FALSE, a third none.
HRESULT STDMETHODCALLTYPE WmiNext(FakeWmi*, LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) {
  *returned = 0;
  while (*returned < count && g_WmiNext < g_WmiObjects.size()) {
    FakeWmiObject* o = g_WmiObjects[g_WmiNext++].get();
    // The caller has to release each object it receives.
    ++o->references;
    objects[(*returned)++] = reinterpret_cast<IWbemClassObject*>(o);
  }
  return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
}
HRESULT STDMETHODCALLTYPE WmiGet(FakeWmiObject* self, LPCWSTR name, LONG, VARIANT* value, CIMTYPE*, LONG*) {
  if (std::wcscmp(name, L"DeviceID") != 0) return WBEM_E_NOT_FOUND;
  value->vt = VT_BSTR;
  // The string belongs to the caller, who frees it by clearing the variant.
  value->bstrVal = ::SysAllocString(self->deviceId.c_str());
  return S_OK;
}
// The real function needs a COM proxy, which the fake services object is not, so the table entry
// is replaced by one that accepts it.
HRESULT WINAPI FakeProxyBlanket(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, RPC_AUTH_IDENTITY_HANDLE, DWORD) {
  return S_OK;
}

// The locator, the services and the enumerator are one object: their slots
// in use (3, 18 and 4) do not meet.
FakeTable& WmiTable() {
  static FakeTable table;
  table.Set(SlotOf(&IWbemLocator::ConnectServer), &WmiConnect);
  table.Set(SlotOf(&IWbemServices::CreateInstanceEnum), &WmiEnum);
  table.Set(SlotOf(&IEnumWbemClassObject::Next), &WmiNext);
  return table;
}
// Kept apart from WmiTable because Get and the enumerator's Next use the same slot, 4.
FakeTable& WmiObjectTable() {
  static FakeTable table;
  table.Set(SlotOf(&IWbemClassObject::Get), &WmiGet);
  return table;
}

// Replaces object creation: the two known classes answer with their shared fake plus one
// reference, whatever interface is asked for. Other classes give null and an error.
HRESULT FakeCoCreate(REFCLSID classId, IUnknown*, DWORD, REFIID, void** object) {
  if (classId == CLSID_DirectInput8 && g_DI) {
    ++g_DI->references;
    *object = g_DI;
    return S_OK;
  }
  if (classId == CLSID_WbemLocator) {
    ++g_Wmi.references;
    *object = &g_Wmi;
    return S_OK;
  }
  *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}

// ---- Fake XInput, for the controllers XInput finds ----

int g_XInputControllers = 0;
// User indexes below g_XInputControllers are connected and at rest, with no button pressed.
DWORD WINAPI FakeXInputGetState(DWORD user, XINPUT_STATE* state) {
  if ((int)user >= g_XInputControllers) return ERROR_DEVICE_NOT_CONNECTED;
  std::memset(state, 0, sizeof *state);
  return ERROR_SUCCESS;
}
DWORD WINAPI FakeXInputSetState(DWORD, XINPUT_VIBRATION*) { return ERROR_SUCCESS; }
// A non-null handle is enough here, as the other library fakes in this file never look at it.
HMODULE FakeLoadLibrary(const wchar_t*) { return reinterpret_cast<HMODULE>(0x5A000); }
FARPROC FakeGetProcAddress(HMODULE, const char* name) {
  if (std::strcmp(name, "XInputGetState") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&FakeXInputGetState));
  if (std::strcmp(name, "XInputSetState") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&FakeXInputSetState));
  return nullptr;
}
void FakeFreeLibrary(HMODULE) {}
ITfUIElement* NoElement(DWORD) { return nullptr; }

// Puts the engine's outside calls on the fakes for one test. Devices must be added before
// InitializeInputDevices, which enumerates them. The members are built before SetUp and destroyed
// after TearDown, so the fake clock and the DirectInput object outlive the shutdown there.
class DirectInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Input left running by an earlier test is closed first, through the functions it was opened
    // with, before they are swapped.
    TerminateInputDevices();
    saved_ = g_InputSeams;
    g_InputSeams = {FakeLoadLibrary, FakeGetProcAddress, FakeFreeLibrary, FakeCoCreate, NoElement};
    g_Wmi.table = WmiTable().slots;
    g_Wmi.references = 1;
    g_WmiObjects.clear();
    g_WmiNext = 0;
    g_WmiConnects = true;
    g_XInputControllers = 0;
    di_.table = DirectInputTable().slots;
    g_DI = &di_;
    g_Now = 1000;
    SetDirectInputEnabled(1);
  }
  void TearDown() override {
    // Has to come before the seams are restored: the engine still holds fake objects and a fake
    // library handle.
    TerminateInputDevices();
    g_InputSeams = saved_;
    g_DI = nullptr;
    SetDirectInputEnabled(0);
    GetEngineWindowState().active = 0;
  }
  // The returned pointer stays valid when more devices are added, since the vector holds pointers
  // and not the devices. productData1 becomes the first field of the product GUID.
  FakeDevice* AddDevice(const wchar_t* name, uint32_t productData1 = 0x12345678) {
    auto device = std::make_unique<FakeDevice>();
    device->table = DeviceTable().slots;
    device->name = name;
    device->product = {productData1, 0, 0, {0}};
    di_.devices.push_back(std::move(device));
    return di_.devices.back().get();
  }
  void AddWmiDevice(const wchar_t* id) {
    auto o = std::make_unique<FakeWmiObject>();
    o->table = WmiObjectTable().slots;
    o->deviceId = id;
    g_WmiObjects.push_back(std::move(o));
  }

  InputSeams saved_;
  FakeDirectInput di_;
  // Members are initialized in declaration order, so WinAPI() runs before the next two members
  // save and replace their entries. The comma only turns the call into a value for the int.
  int tableLoaded_ = (WinAPI(), 0);
  // The temporary table inside decltype is never created; it only names the type of the entry.
  ScopedEntry<decltype(WinAPIFunctions{}.Winmm.timeGetTime)> clock_{WinAPITable().Winmm.timeGetTime,
                                                                      rzinput::FakeTimeGetTime};
  ScopedEntry<decltype(WinAPIFunctions{}.Ole32Second.CoSetProxyBlanket)> blanket_{
      WinAPITable().Ole32Second.CoSetProxyBlanket, FakeProxyBlanket};
};

TEST_F(DirectInputTest, ControllersNamedLikeXInputOnesAreLeftToXInput) {
  FakeDevice* x360 = AddDevice(L"Controller (XBOX 360 For Windows)");
  FakeDevice* one = AddDevice(L"Controller (Xbox One For Windows)");
  FakeDevice* other = AddDevice(L"Generic USB Joystick");
  for (int controllers : {1, 0}) {
    g_XInputControllers = controllers;
    ASSERT_EQ(0, InitializeInputDevices());
    const InputRuntime& run = ReRaz::GetInputState().run;
    if (controllers) {
      // The XInput pad, then only the device XInput does not serve.
      ASSERT_EQ(2, GetPadCount());
      EXPECT_EQ(1, IsXInputPad(1));
      EXPECT_EQ(reinterpret_cast<IDirectInputDevice8W*>(other), run.pads[1].device);
      // Still 1 because the reference taken by creating the device to look at it was given back.
      EXPECT_EQ(1, x360->references) << "a skipped device is released";
      EXPECT_EQ(1, one->references);
    } else {
      // Without XInput pads every controller is a DirectInput pad.
      ASSERT_EQ(3, GetPadCount());
      for (int i = 0; i < 3; ++i) EXPECT_EQ(0, IsXInputPad(i + 1));
      EXPECT_EQ(reinterpret_cast<IDirectInputDevice8W*>(x360), run.pads[0].device);
      // 22937/65536 of DirectInput's full scale of 10000 is 3499.9, cut to 3499.
      EXPECT_EQ(3499u, x360->deadZone);
      // Counters and levels are not cleared between the two rounds, so 6 also covers whatever the
      // first round did to this skipped device.
      EXPECT_EQ(6, x360->ranges);
      EXPECT_EQ(DISCL_FOREGROUND | DISCL_EXCLUSIVE, x360->levels.front());
    }
    ASSERT_EQ(0, TerminateInputDevices());
    for (const auto& d : di_.devices) EXPECT_EQ(1, d->references) << "every pad is released";
  }
  EXPECT_EQ(1, di_.references);
}

TEST_F(DirectInputTest, TheSixteenthPadEndsTheEnumeration) {
  g_XInputControllers = 2;
  for (int i = 0; i < 20; ++i) AddDevice(L"Pad");
  ASSERT_EQ(0, InitializeInputDevices());
  EXPECT_EQ(16, GetPadCount());
  // Two XInput pads leave 14 places. The 14th callback fills the last one and stops the
  // enumeration, so six devices are never offered.
  EXPECT_EQ(14, di_.callbacks);
  EXPECT_EQ(0, IsXInputPad(16));
  EXPECT_EQ(-1, IsXInputPad(17));
  // A restart finds the same pads again.
  ASSERT_EQ(0, RestartPadInput());
  EXPECT_EQ(16, GetPadCount());
  EXPECT_EQ(28, di_.callbacks);
}

TEST_F(DirectInputTest, PadsReadTheJoystickStateAsItComes) {
  FakeDevice* device = AddDevice(L"Pad");
  device->state.lX = -500;
  device->state.lY = 700;
  device->state.rgdwPOV[0] = 27000;
  device->state.rgdwPOV[1] = (DWORD)-1;
  device->state.rgbButtons[2] = 0x80;
  ASSERT_EQ(0, InitializeInputDevices());
  ASSERT_EQ(1, GetPadCount());
  // Left (2) comes from both lX and the hat at 27000, down (1) from the positive lY, and button 2
  // is bit 4 + 2 = 6.
  EXPECT_EQ(2 | 1 | 1 << 6, GetPadInputBits(1));
  const PadRecord& pad = ReRaz::GetInputState().run.pads[0];
  // The device was told to report -1000 to 1000, so the axis arrives without scaling.
  EXPECT_EQ(-500, pad.x);
  EXPECT_EQ(-1, pad.hats[1]);
}

TEST_F(DirectInputTest, EffectsPlayTheMotors) {
  FakeDevice* device = AddDevice(L"Pad");
  ASSERT_EQ(0, InitializeInputDevices());
  ASSERT_EQ(2u, device->effects.size());
  // Made in this order: the sine for motor 1, the constant force for motor 0.
  FakeEffect& sine = *device->effects[0];
  FakeEffect& constant = *device->effects[1];
  EXPECT_EQ(GUID_Sine, sine.kind);
  EXPECT_EQ(GUID_ConstantForce, constant.kind);
  EXPECT_EQ((DWORD)(DIEFF_OBJECTOFFSETS | DIEFF_POLAR), sine.created.dwFlags);
  EXPECT_EQ((DWORD)(DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN), constant.created.dwFlags);
  for (FakeEffect* e : {&sine, &constant}) {
    EXPECT_EQ(INFINITE, e->created.dwDuration);
    EXPECT_EQ(10000u, e->created.dwGain);
    EXPECT_EQ((DWORD)DIEB_NOTRIGGER, e->created.dwTriggerButton);
    EXPECT_EQ(2u, e->created.cAxes);
    EXPECT_EQ(10000, e->createdMagnitude);
  }
  // DirectInput counts in microseconds: a period of 1.5 seconds, with an attack of 0.5 and a fade
  // of 1 second below.
  EXPECT_EQ(1500000u, sine.createdPeriod);
  ASSERT_TRUE(sine.hasEnvelope);
  EXPECT_EQ(500000u, sine.envelope.dwAttackTime);
  EXPECT_EQ(1000000u, sine.envelope.dwFadeTime);
  EXPECT_EQ(0u, sine.envelope.dwAttackLevel);
  EXPECT_FALSE(constant.hasEnvelope);

  GetEngineWindowState().active = 1;
  // Turns the recorded calls into text and empties the record, so each check sees only what came
  // since the last one. "P6000 S " is a magnitude of 6000 followed by a start; "!" marks
  // parameters sent with DIEP_START.
  auto calls = [](FakeEffect& e) {
    std::string text;
    for (const EffectCall& c : e.calls) {
      text += c.what;
      if (c.what == 'P') text += std::to_string(c.magnitude) + ((c.flags & DIEP_START) ? "!" : "");
      text += ' ';
    }
    e.calls.clear();
    return text;
  };
  // Motor 0 starts; motor 1 is told to be still.
  ASSERT_EQ(0, StartPadVibration(1, 300, -1, -1));
  // A power of 300 becomes 20 * 300 = 6000.
  EXPECT_EQ("P6000 S ", calls(constant));
  EXPECT_EQ("T P0 ", calls(sine));
  // Both run: a playing effect gets its new magnitude with a restart.
  ASSERT_EQ(0, StartPadVibration(1, 800, -1, -1));
  EXPECT_EQ("P10000! ", calls(constant));
  // 800 is 300 above 500, so this motor gets 20 * 300 = 6000 while the other is at its full 10000.
  EXPECT_EQ("P6000 S ", calls(sine));
  // Nothing changed within a second: nothing is sent.
  g_Now += 1000;
  ASSERT_EQ(0, ReapplyPadVibration());
  EXPECT_EQ("", calls(constant));
  // The limit is exclusive: after exactly 1000 ms nothing is sent, after 1001 both magnitudes go
  // out again.
  g_Now += 1;
  ASSERT_EQ(0, ReapplyPadVibration());
  EXPECT_EQ("P10000! ", calls(constant));
  EXPECT_EQ("P6000! ", calls(sine));
  // Inactive: everything stops, once.
  GetEngineWindowState().active = 0;
  ASSERT_EQ(0, ReapplyPadVibration());
  EXPECT_EQ("T P0 ", calls(constant));
  EXPECT_EQ("T P0 ", calls(sine));
  ASSERT_EQ(0, ReapplyPadVibration());
  EXPECT_EQ("", calls(constant));
  // Active again: the motors come back.
  GetEngineWindowState().active = 1;
  ASSERT_EQ(0, ReapplyPadVibration());
  // A stopped effect needs a separate start, so there is no "!" here.
  EXPECT_EQ("P10000 S ", calls(constant));
  EXPECT_EQ("P6000 S ", calls(sine));
  ASSERT_EQ(0, StopPadVibration(1, 1));
  EXPECT_EQ("T P0 ", calls(sine));
  EXPECT_EQ("", calls(constant));
  ASSERT_EQ(0, TerminateInputDevices());
  // The engine held the only reference of each effect.
  EXPECT_EQ(0, sine.references);
  EXPECT_EQ(0, constant.references);
  // Shutdown stops each effect once more, without sending a magnitude. Reading this after the
  // release works because the fake device still owns the effects.
  EXPECT_EQ("T ", calls(sine));
  EXPECT_EQ("T ", calls(constant));
}

TEST_F(DirectInputTest, TheDeviceScanMatchesVendorAndProductOfIgDevices) {
  AddWmiDevice(L"HID\\VID_045E&PID_028E\\7&1");             // no IG_
  // Matches a product GUID starting with 0xC21D046D: product in the high half, vendor in the low
  // half.
  AddWmiDevice(L"USB\\VID_046D&PID_C21D&IG_00\\8&2");
  AddWmiDevice(L"USB\\IG_01&VID_ZZZZ&PID_0001\\9&3");       // vendor unreadable: 0
  // Fillers that push the last device to place 26, so the scan has to ask for more than one batch.
  for (int i = 0; i < 22; ++i) AddWmiDevice(L"ROOT\\OTHER\\0000");
  AddWmiDevice(L"USB\\VID_045E&PID_0B12&IG_00\\A&4");       // in the second batch
  struct Case {
    uint32_t productData1;
    int found;
  };
  // 0x028E045E is listed but has no IG_ mark, 0x00010000 is the unreadable vendor with product 1,
  // and 0x0B12045F misses the last device by one in the vendor.
  const Case cases[] = {{0xC21D046D, 1}, {0x028E045E, 0}, {0x00010000, 1}, {0x0B12045E, 1}, {0x0B12045F, 0}};
  for (const Case& c : cases) {
    g_WmiNext = 0;
    EXPECT_EQ(c.found, ScanXInputDevices(GUID{c.productData1, 0, 0, {0}})) << std::hex << c.productData1;
  }
  for (const auto& o : g_WmiObjects) EXPECT_EQ(1, o->references);
  EXPECT_EQ(1, g_Wmi.references) << "the scan releases what it took";
  // A failing query counts as no match.
  g_WmiConnects = false;
  g_WmiNext = 0;
  // The same product matched above, so the 0 comes from the failed connection alone.
  EXPECT_EQ(0, ScanXInputDevices(GUID{0xC21D046D, 0, 0, {0}}));

  // From Windows 10 on, a controller the scan knows is left to XInput too.
  if (GetSystemInformation().osCode < kOsWindows10) return;
  g_WmiConnects = true;
  g_XInputControllers = 1;
  // The name does not look like an XInput one, so only the scan's match on vendor and product can
  // exclude this device.
  AddDevice(L"Wireless Controller", 0xC21D046D);
  AddDevice(L"Wheel", 0x11112222);
  ASSERT_EQ(0, InitializeInputDevices());
  // One XInput pad and the wheel; the wireless controller is not counted a second time.
  EXPECT_EQ(2, GetPadCount());
}

}  // namespace
