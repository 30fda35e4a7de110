// The run-time table of Windows entry points and the WinAPI_ wrappers.
#include "Core/Windows/RzWinApi.h"

#include <cstddef>
#include <cstring>
#include <cwchar>

#include "Core/RzCharConvert.h"
#include "Core/RzMemory.h"
#include "Core/RzString.h"

namespace ReRaz {

// Static storage starts zeroed, so entries read as null until they are looked up. FillTable and
// FreeGroup take a null Module to mean an empty group.
WinAPIFunctions g_WinAPI;
// The thread that moves this to 1 owns the table until it stores 0 or 2. The release store of 2
// pairs with the acquire load in WinAPI(), so a thread that sees 2 also sees the filled entries.
std::atomic<int> g_WinAPIState{0};

// Does not load the table, unlike WinAPI(). An entry changed before the load is overwritten when
// its library is loaded, so load first and change afterwards.
WinAPIFunctions& WinAPITable() { return g_WinAPI; }

namespace {

// System libraries start threads and hooks of their own (input devices, the
// graphics runtime) that outlive our last handle; unloading one left such a
// thread to fault on execute at a later start. Loaded once, they stay mapped:
// FreeLibrary then only drops our count.
HMODULE Pinned(HMODULE module) {
  // A module handle is the module's base address, which is why it can serve as the address to look
  // up. The pin's own result is ignored: if pinning fails, the library is still usable and the
  // caller still holds its counted handle.
  HMODULE pinned = nullptr;
  if (module)
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(module), &pinned);
  return module;
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
  // A bare name would also find a DLL planted beside the program or in the
  // working folder; the system folder is the only place these may come from.
  HMODULE module = ::LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // ERROR_INVALID_PARAMETER means that the system does not know the search flag. Other errors,
  // such as a missing library, end here with null, since Pinned passes null through.
  if (module || ::GetLastError() != ERROR_INVALID_PARAMETER) return Pinned(module);
  // Systems without the search flags: the full path in the system folder.
  wchar_t path[MAX_PATH + 64];
  const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
  const size_t nameLength = std::wcslen(fileName);
  // A length of MAX_PATH or more is the size needed, not a path. With these limits the longest
  // result is 259 units of folder, a backslash, 60 of name and a terminator, 321 in all, which
  // fits the 324 units of path.
  if (length == 0 || length >= MAX_PATH || nameLength > 60) return nullptr;
  path[length] = L'\\';
  std::memcpy(path + length + 1, fileName, (nameLength + 1) * sizeof(wchar_t));
  return Pinned(::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

// Reads g_WinAPI directly. During a load the state is 1, and going through WinAPI() would make
// this thread wait for itself without end.
int ProbeWideWinAPI() {
  // Where the wide entries are stubs the buffer stays untouched.
  wchar_t buffer[1024];
  // 0xFFFF is no character, so no real path starts with it. If it is still there after the call,
  // or the entry is missing, WideApi becomes 0 and the wrappers take their narrow path.
  buffer[0] = 0xFFFF;
  if (g_WinAPI.Kernel32.GetCurrentDirectoryW) g_WinAPI.Kernel32.GetCurrentDirectoryW(1024, buffer);
  g_WinAPI.WideApi = buffer[0] != 0xFFFF ? 1 : 0;
  return g_WinAPI.WideApi;
}

namespace {

// Takes the state from `from` to "busy"; false when the table is already in
// the other settled state. Waits while another thread fills or empties it.
bool EnterTableChange(int from) {
  for (;;) {
    // Set again on each pass, because a failed exchange overwrites it with the state found. A load
    // passes 0 here: finding 0 it proceeds, finding 2 it returns false, and finding 1 it yields
    // and tries again. Sleep is called directly, since the table may be empty at this point.
    int expected = from;
    if (g_WinAPIState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return true;
    if (expected != 1) return false;
    ::Sleep(0);
  }
}

// Runs with the state at 1. A group that already has a Module is skipped, and one whose library
// does not load keeps null entries, so callers of optional libraries must test an entry before
// using it.
void FillTable() {
// The entry's name serves as both the member and the exported name looked up, so a name in the
// header's lists must match the export exactly.
#define RZ_WINAPI_LOOKUP(name) \
  group.name = reinterpret_cast<decltype(group.name)>(reinterpret_cast<void*>(::GetProcAddress(group.Module, #name)));
#define RZ_WINAPI_LOAD_GROUP(member, file, list)            \
  {                                                         \
    auto& group = g_WinAPI.member;                          \
    if (!group.Module) {                                    \
      group.Module = LoadSystemLibrary(file);               \
      if (group.Module) { list(RZ_WINAPI_LOOKUP) }          \
    }                                                       \
  }
  // Ole32 and Ole32Second name the same library and each take a reference of their own, which the
  // unload gives back one by one.
  RZ_WINAPI_GROUPS(RZ_WINAPI_LOAD_GROUP)
#undef RZ_WINAPI_LOAD_GROUP
#undef RZ_WINAPI_LOOKUP
}

// Clearing the whole group drops the handle together with its entries, so no pointer into a freed
// library stays behind and the next FillTable loads the group again. It needs Module to be a
// member of the group, as the table's macro makes it.
template <typename Group>
void FreeGroup(Group& group) {
  if (!group.Module) return;
  ::FreeLibrary(group.Module);
  std::memset(&group, 0, sizeof group);
}

}  // namespace

int LoadWinAPIFunctions() {
  // False means that another caller has already loaded the table, so there is nothing left to do.
  if (!EnterTableChange(0)) return 0;
  FillTable();
  // Has to come before the state becomes 2, because the wrappers choose their path by WideApi as
  // soon as they can see the table.
  ProbeWideWinAPI();
  g_WinAPI.Loaded = 1;
  g_WinAPIState.store(2, std::memory_order_release);
  // Reached only by the thread that filled the table. Systems without shcore leave the entry null
  // and the process as it was.
  if (g_WinAPI.Shcore.SetProcessDpiAwareness) g_WinAPI.Shcore.SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE);
  return 0;
}

int UnloadWinAPIFunctions() {
  // A table that is already empty returns at once. From here until the state is 0, a thread
  // calling WinAPI() waits and then loads everything again.
  if (!EnterTableChange(2)) return 0;
  WinAPIFunctions& t = g_WinAPI;
  FreeGroup(t.Dwmapi);
  FreeGroup(t.Winmm);
  // The kernel32 entries are null after this, but the groups below can still be freed because
  // FreeGroup calls FreeLibrary directly.
  FreeGroup(t.Kernel32);
  FreeGroup(t.Ole32);
  FreeGroup(t.OleAut32);
  FreeGroup(t.Comctl32);
  FreeGroup(t.Ole32Second);
  FreeGroup(t.User32);
  FreeGroup(t.Gdi32);
  FreeGroup(t.Advapi32);
  FreeGroup(t.Shell32);
  FreeGroup(t.Ntdll);
  FreeGroup(t.Mfplat);
  FreeGroup(t.Mfreadwrite);
  FreeGroup(t.Propsys);
  FreeGroup(t.Usp10);
  FreeGroup(t.Shcore);
  FreeGroup(t.Ws2_32);
  FreeGroup(t.Imm32);
  t.Loaded = 0;  // the wide flag keeps its value
  g_WinAPIState.store(0, std::memory_order_release);
  return 0;
}

int32_t GetNarrowApiCharCode() {
  // The A entries read and write the system's ANSI code page; text in any
  // other code would name other files.
  switch (::GetACP()) {
    // These code pages are passed on unchanged; 65001 is UTF-8, which Windows can also use as its
    // ANSI code page. With another code page, such as 1251, the engine's narrow code is used.
    case 932: return 932;
    case 936: return 936;
    case 949: return 949;
    case 950: return 950;
    case 1252: return 1252;
    case 65001: return 65001;
    default: return GetNarrowCharCode();
  }
}

// --- The narrow path ---------------------------------------------------------
namespace {

// The Windows number for UTF-16 little-endian, the form of wchar_t text on this platform.
constexpr CharCodeId kWide = 1200;

// A byte buffer on the stack up to 512 bytes, else from the engine heap.
class Scratch {
 public:
  // A size of 512 stays on the stack and 513 goes to the heap. The contents start undefined, and a
  // failed allocation shows only through Failed(), which must be tested before Data() is used.
  explicit Scratch(size_t size) : size_(size) {
    data_ = size <= sizeof stack_ ? stack_ : static_cast<char*>(RZ_ALLOC(size));
  }
  ~Scratch() {
    if (data_ && data_ != stack_) RZ_FREE(data_);
  }
  // data_ may point into the object's own stack_, so a copy would point into the other object or
  // free the same heap block twice.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  char* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool Failed() const { return data_ == nullptr; }

 private:
  char stack_[512];
  char* data_;
  size_t size_;
};

// A wide text argument converted for an A entry. Null stays null; a resource
// or atom number (below 0x10000) passes through as it is. units < 0: the
// whole terminated text, else exactly that many units (the text need not be
// terminated then).
class NarrowArg {
 public:
  // Allows six bytes a unit plus 16: 10 units ask for 76 bytes, and from 83 units on (514 bytes)
  // the buffer comes from the heap. Null and resource numbers ask for 0 bytes, which Failed() uses
  // to tell them from a failed allocation. Get() can point into this object, so it must outlive
  // the call that uses the text.
  explicit NarrowArg(const wchar_t* text, int units = -1)
      : scratch_(text && !IS_INTRESOURCE(text)
                     ? (size_t)(units < 0 ? CharCodeStringLength(kWide, text) : units) * 6 + 16
                     : 0) {
    if (!text || IS_INTRESOURCE(text)) {
      passed_ = reinterpret_cast<const char*>(text);
      return;
    }
    // Leaves passed_ null with a non-zero size, the pair that Failed() reports.
    if (scratch_.Failed()) return;
    const int bytes = ConvertCharCodeStringEx(text, units, kWide, scratch_.Data(), scratch_.Size(),
                                              GetNarrowApiCharCode());
    // The converter's count includes the terminator: three ASCII letters give 4, so Bytes() is 3.
    bytes_ = bytes > 0 ? bytes - 1 : 0;
    // A conversion that fails becomes empty text and does not count as Failed(), so the A entry is
    // still called.
    if (bytes <= 0) scratch_.Data()[0] = 0;
    passed_ = scratch_.Data();
  }
  // A null pointer alone is no failure, because a null argument is legal for many entries and has
  // to reach them as null.
  bool Failed() const { return !passed_ && scratch_.Size() != 0; }
  const char* Get() const { return passed_; }
  char* Mutable() const { return const_cast<char*>(passed_); }
  int Bytes() const { return bytes_; }

 private:
  Scratch scratch_;
  const char* passed_ = nullptr;
  int bytes_ = 0;
};

// Narrow text (at most sourceBytes bytes, stopping at a zero) into a wide
// buffer of units units, always terminated there; the units written without
// the terminator.
int NarrowToWide(const char* source, size_t sourceBytes, wchar_t* destination, size_t units) {
  if (!destination || units == 0) return 0;
  // A fixed field may be filled to its last byte without a zero, so the search for the end stops
  // at sourceBytes.
  const size_t length = strnlen(source, sourceBytes);
  const int bytes = ConvertCharCodeStringEx(source, (int)length, GetNarrowApiCharCode(), destination,
                                            units * sizeof(wchar_t), kWide);
  if (bytes <= 0) {
    destination[0] = 0;
    return 0;
  }
  // The byte count covers the terminator: three characters give 8 bytes, 8 / 2 - 1 = 3.
  return bytes / 2 - 1;
}

// Units (with the terminator) the wide form of narrow text takes.
int WideUnitsNeeded(const char* source) {
  // The null destination makes the converter count without writing, and the huge capacity keeps
  // the count from being cut short.
  return ConvertCharCodeStringEx(source, -1, GetNarrowApiCharCode(), nullptr, 0x7FFFFFFF, kWide) / 2;
}

// A wide field from a narrow field of the same number of characters.
template <typename C, size_t A, size_t W>
void FieldToWide(const C (&source)[A], wchar_t (&destination)[W]) {
  static_assert(sizeof(C) == 1, "narrow field");
  // Both sizes come from the array types, so the arguments must be real arrays; a pointer would
  // not compile.
  NarrowToWide(reinterpret_cast<const char*>(source), A, destination, W);
}

// A narrow field from wide text, truncated to the field and terminated.
template <typename C, size_t A>
void FieldToNarrow(const wchar_t* source, size_t sourceUnits, C (&destination)[A]) {
  static_assert(sizeof(C) == 1, "narrow field");
  // The end is searched within the field, so a source that fills it without a terminator is not
  // read past its last unit.
  const size_t length = wcsnlen(source, sourceUnits);
  if (ConvertCharCodeStringEx(source, (int)length, kWide, destination, A, GetNarrowApiCharCode()) <= 0)
    destination[0] = 0;
}

// The two records differ in their two text fields, so the members after each text are copied as a
// block from that record's own offset.
void DevModeToNarrow(const DEVMODEW& w, DEVMODEA& a) {
  std::memset(&a, 0, sizeof a);
  DEVMODEW full;
  // Members that a short record lacks must read as zero and not as stack contents.
  std::memset(&full, 0, sizeof full);
  // An older, shorter record is read only as far as it goes.
  const size_t given = w.dmSize < sizeof full ? w.dmSize : sizeof full;
  // At least the 64 bytes of device name are copied, even if dmSize claims less. A larger dmSize
  // is cut to the structure, which leaves out the driver data behind it.
  std::memcpy(&full, &w, given > offsetof(DEVMODEW, dmSpecVersion) ? given : offsetof(DEVMODEW, dmSpecVersion));
  FieldToNarrow(full.dmDeviceName, 32, a.dmDeviceName);
  std::memcpy(&a.dmSpecVersion, &full.dmSpecVersion,
              offsetof(DEVMODEW, dmFormName) - offsetof(DEVMODEW, dmSpecVersion));
  FieldToNarrow(full.dmFormName, 32, a.dmFormName);
  // From dmLogPixels on both layouts agree: 54 bytes remain, from offset 166 in the wide record
  // and from 102 in the narrow one.
  std::memcpy(&a.dmLogPixels, &full.dmLogPixels, sizeof(DEVMODEW) - offsetof(DEVMODEW, dmLogPixels));
  // The block copy brought over the wide record's size and driver-data length. Neither is true of
  // a, which has its own size and no driver data behind it.
  a.dmSize = sizeof a;
  a.dmDriverExtra = 0;
}

void DevModeToWide(const DEVMODEA& a, DEVMODEW& w) {
  // Kept aside because the block copy below overwrites it with the narrow record's size, while the
  // caller's size describes the wide record.
  const WORD size = w.dmSize;
  FieldToWide(a.dmDeviceName, w.dmDeviceName);
  std::memcpy(&w.dmSpecVersion, &a.dmSpecVersion,
              offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion));
  FieldToWide(a.dmFormName, w.dmFormName);
  std::memcpy(&w.dmLogPixels, &a.dmLogPixels, sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
  w.dmSize = size;
  w.dmDriverExtra = 0;
}

// Sizes, times and attributes are the same in both records, so the two names alone need
// converting. Callers use this after a successful find, when a is filled.
void FindDataToWide(const WIN32_FIND_DATAA& a, WIN32_FIND_DATAW* w) {
  w->dwFileAttributes = a.dwFileAttributes;
  w->ftCreationTime = a.ftCreationTime;
  w->ftLastAccessTime = a.ftLastAccessTime;
  w->ftLastWriteTime = a.ftLastWriteTime;
  w->nFileSizeHigh = a.nFileSizeHigh;
  w->nFileSizeLow = a.nFileSizeLow;
  w->dwReserved0 = a.dwReserved0;
  w->dwReserved1 = a.dwReserved1;
  FieldToWide(a.cFileName, w->cFileName);
  FieldToWide(a.cAlternateFileName, w->cAlternateFileName);
}

// W semantics for a text read by an A entry: the units written without the
// terminator, or the units (with the terminator) a bigger buffer needs.
DWORD ReturnTextAsWide(const char* text, DWORD bufferLength, wchar_t* buffer) {
  const int needed = WideUnitsNeeded(text);
  // For a text of 7 units needed is 8. A buffer of 7, or a null one, returns 8 and writes nothing,
  // and a buffer of 8 is filled and returns 7. A result below bufferLength therefore means
  // success.
  if (!buffer || (DWORD)needed > bufferLength) return (DWORD)needed;
  return (DWORD)NarrowToWide(text, (size_t)-1, buffer, bufferLength);
}

}  // namespace

// Each wrapper gets the table through this, so calling one loads the table if needed and WideApi
// is settled before it is tested.
#define RZ_API (WinAPI())

DWORD WinAPI_CharLowerBuff(wchar_t* text, DWORD length) {
  const auto& api = RZ_API;
  // The wide entry follows Windows' own case rules; the loop below changes A to Z alone and leaves
  // accented letters as they are.
  if (api.WideApi) return api.User32.CharLowerBuffW(text, length);
  // Only the given length: the buffer need not be terminated.
  for (DWORD i = 0; text && i < length; ++i)
    if (text[i] >= L'A' && text[i] <= L'Z') text[i] = (wchar_t)(text[i] + 0x20);
  return length;
}

HDC WinAPI_CreateDC(const wchar_t* driver, const wchar_t* device, const wchar_t* output,
                    const DEVMODEW* mode) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Gdi32.CreateDCW(driver, device, output, mode);
  NarrowArg d(driver), v(device), o(output);
  if (d.Failed() || v.Failed() || o.Failed()) return nullptr;
  DEVMODEA narrowMode;
  // A null mode leaves narrowMode unset, so null is passed on below and not its address.
  if (mode) DevModeToNarrow(*mode, narrowMode);
  return api.Gdi32.CreateDCA(d.Get(), v.Get(), o.Get(), mode ? &narrowMode : nullptr);
}

HANDLE WinAPI_CreateFile(const wchar_t* fileName, DWORD access, DWORD shareMode,
                         SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                         HANDLE templateFile) {
  const auto& api = RZ_API;
  if (api.WideApi)
    return api.Kernel32.CreateFileW(fileName, access, shareMode, security, disposition, flags, templateFile);
  // The converted name lives until the function returns, which covers the call that reads it.
  NarrowArg name(fileName);
  // The failure value of CreateFile, so that callers testing for it see one.
  if (name.Failed()) return INVALID_HANDLE_VALUE;
  return api.Kernel32.CreateFileA(name.Get(), access, shareMode, security, disposition, flags, templateFile);
}

HFONT WinAPI_CreateFont(int height, int width, int escapement, int orientation, int weight,
                        DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                        DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                        DWORD pitchAndFamily, const wchar_t* faceName) {
  const auto& api = RZ_API;
  if (api.WideApi)
    return api.Gdi32.CreateFontW(height, width, escapement, orientation, weight, italic, underline,
                                 strikeOut, charSet, outPrecision, clipPrecision, quality,
                                 pitchAndFamily, faceName);
  NarrowArg face(faceName);
  if (face.Failed()) return nullptr;
  return api.Gdi32.CreateFontA(height, width, escapement, orientation, weight, italic, underline,
                               strikeOut, charSet, outPrecision, clipPrecision, quality,
                               pitchAndFamily, face.Get());
}

HWND WinAPI_CreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName,
                           DWORD style, int x, int y, int width, int height, HWND parent,
                           HMENU menu, HINSTANCE instance, void* parameter) {
  const auto& api = RZ_API;
  if (api.WideApi)
    return api.User32.CreateWindowExW(exStyle, className, windowName, style, x, y, width, height,
                                      parent, menu, instance, parameter);
  // The class may be given as an atom from RegisterClassEx; NarrowArg hands such a number on
  // unconverted.
  NarrowArg cls(className), name(windowName);
  if (cls.Failed() || name.Failed()) return nullptr;
  return api.User32.CreateWindowExA(exStyle, cls.Get(), name.Get(), style, x, y, width, height, parent,
                                    menu, instance, parameter);
}

LRESULT WinAPI_DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto& api = RZ_API;
  // A window must get the same kind of default handling as its class was registered with. WideApi
  // decides both here and in WinAPI_RegisterClassEx, so the two agree.
  return api.WideApi ? api.User32.DefWindowProcW(window, message, wParam, lParam)
                     : api.User32.DefWindowProcA(window, message, wParam, lParam);
}

BOOL WinAPI_DeleteFile(const wchar_t* fileName) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.DeleteFileW(fileName);
  NarrowArg name(fileName);
  if (name.Failed()) return FALSE;
  return api.Kernel32.DeleteFileA(name.Get());
}

LRESULT WinAPI_DispatchMessage(const MSG* message) {
  const auto& api = RZ_API;
  return api.WideApi ? api.User32.DispatchMessageW(message) : api.User32.DispatchMessageA(message);
}

UINT WinAPI_DragQueryFile(HDROP drop, UINT index, wchar_t* fileName, UINT count) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Shell32.DragQueryFileW(drop, index, fileName, count);
  // The byte length is at least the unit length, so it is a safe size to ask.
  if (!fileName) return api.Shell32.DragQueryFileA(drop, index, nullptr, 0);
  // Three bytes is the most that one UTF-16 unit takes in UTF-8. A count of 260 gives 796 bytes,
  // which come from the heap.
  Scratch buffer((size_t)count * 3 + 16);
  if (buffer.Failed()) return 0;
  const UINT bytes = api.Shell32.DragQueryFileA(drop, index, buffer.Data(), (UINT)buffer.Size());
  if (bytes == 0) return 0;
  // Returns the units written, not the A entry's bytes, because callers measure the name in wide
  // units.
  return (UINT)NarrowToWide(buffer.Data(), buffer.Size(), fileName, count);
}

BOOL WinAPI_EnumDisplayDevices(const wchar_t* device, DWORD index, DISPLAY_DEVICEW* displayDevice,
                               DWORD flags) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.User32.EnumDisplayDevicesW(device, index, displayDevice, flags);
  NarrowArg name(device);
  if (name.Failed()) return FALSE;
  DISPLAY_DEVICEA a;
  std::memset(&a, 0, sizeof a);
  // Windows checks cb before it fills the record, so it must hold the narrow record's size. The
  // caller's own cb is left alone.
  a.cb = sizeof a;
  const BOOL result = api.User32.EnumDisplayDevicesA(name.Get(), index, &a, flags);
  if (result && displayDevice) {
    FieldToWide(a.DeviceName, displayDevice->DeviceName);
    FieldToWide(a.DeviceString, displayDevice->DeviceString);
    displayDevice->StateFlags = a.StateFlags;
    FieldToWide(a.DeviceID, displayDevice->DeviceID);
    FieldToWide(a.DeviceKey, displayDevice->DeviceKey);
  }
  return result;
}

BOOL WinAPI_EnumDisplaySettings(const wchar_t* device, DWORD modeNumber, DEVMODEW* mode) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.User32.EnumDisplaySettingsW(device, modeNumber, mode);
  NarrowArg name(device);
  if (name.Failed()) return FALSE;
  DEVMODEA a;
  std::memset(&a, 0, sizeof a);
  // The call needs the size in advance, and the zeroed dmDriverExtra says that no room follows for
  // driver data.
  a.dmSize = sizeof a;
  const BOOL result = api.User32.EnumDisplaySettingsA(name.Get(), modeNumber, &a);
  if (result && mode) DevModeToWide(a, *mode);
  return result;
}

int WinAPI_EnumFontFamiliesEx(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM parameter,
                              DWORD flags) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Gdi32.EnumFontFamiliesExW(dc, font, callback, parameter, flags);
  // The callback takes wide records, so no font is enumerated without the wide entries and the
  // callback is not called.
  return -1;
}

HANDLE WinAPI_FindFirstFile(const wchar_t* fileName, WIN32_FIND_DATAW* findData) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.FindFirstFileW(fileName, findData);
  NarrowArg name(fileName);
  if (name.Failed()) return INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA a;
  const HANDLE find = api.Kernel32.FindFirstFileA(name.Get(), &a);
  // The record is filled on success alone; otherwise a holds nothing usable and the caller's
  // record is left as it was.
  if (find != INVALID_HANDLE_VALUE) FindDataToWide(a, findData);
  return find;
}

BOOL WinAPI_FindNextFile(HANDLE find, WIN32_FIND_DATAW* findData) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.FindNextFileW(find, findData);
  WIN32_FIND_DATAA a;
  const BOOL result = api.Kernel32.FindNextFileA(find, &a);
  if (result) FindDataToWide(a, findData);
  return result;
}

HWND WinAPI_FindWindow(const wchar_t* className, const wchar_t* windowName) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.User32.FindWindowW(className, windowName);
  NarrowArg cls(className), name(windowName);
  if (cls.Failed() || name.Failed()) return nullptr;
  return api.User32.FindWindowA(cls.Get(), name.Get());
}

DWORD WinAPI_GetCharacterPlacement(HDC dc, const wchar_t* text, int count, int maxExtent,
                                   GCP_RESULTSW* results, DWORD flags) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Gdi32.GetCharacterPlacementW(dc, text, count, maxExtent, results, flags);
  return 0;
}

DWORD WinAPI_GetCurrentDirectory(DWORD bufferLength, wchar_t* buffer) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.GetCurrentDirectoryW(bufferLength, buffer);
  char narrow[1024];
  const DWORD bytes = api.Kernel32.GetCurrentDirectoryA(sizeof narrow, narrow);
  // A longer folder than the buffer leaves nothing to read.
  if (bytes == 0 || bytes >= sizeof narrow) return 0;
  return ReturnTextAsWide(narrow, bufferLength, buffer);
}

DWORD WinAPI_GetGlyphOutline(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics,
                             DWORD bufferSize, void* buffer, const MAT2* matrix) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Gdi32.GetGlyphOutlineW(dc, character, format, metrics, bufferSize, buffer, matrix);
  // The character is the sole text among the arguments; metrics, matrix and outline data pass
  // through unchanged.
  const UINT narrow = ConvertCharBetweenCodes(character, kWide, GetNarrowApiCharCode());
  return api.Gdi32.GetGlyphOutlineA(dc, narrow, format, metrics, bufferSize, buffer, matrix);
}

BOOL WinAPI_GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.User32.GetMenuItemInfoW(menu, item, byPosition, info);
  static_assert(sizeof(MENUITEMINFOA) == sizeof(MENUITEMINFOW), "same layout but the text pointer");
  MENUITEMINFOA a;
  // Copies the caller's mask and values as they are; the text pointer and its count are replaced
  // below when text is asked for.
  std::memcpy(&a, info, sizeof a);
  // Text can be requested in two ways: by the older MIIM_TYPE with a string type, or by
  // MIIM_STRING.
  const bool wantsText =
      ((info->fMask & MIIM_TYPE) && info->fType == MFT_STRING) || (info->fMask & MIIM_STRING);
  char text[1024];
  text[0] = 0;
  if (wantsText) {
    // A null pointer asks for the length alone and stays null. Otherwise the A entry writes to the
    // local buffer, since the caller's holds wide units; a count of 2000 is cut to 1024.
    a.dwTypeData = info->dwTypeData ? text : nullptr;
    a.cch = info->cch < sizeof text ? info->cch : (UINT)sizeof text;
  }
  const BOOL result = api.User32.GetMenuItemInfoA(menu, item, byPosition, &a);
  if (!result) return result;
  // Both are saved because the copy below overwrites info with a's pointer to the local text and
  // its narrow count.
  wchar_t* const callerText = info->dwTypeData;
  const UINT callerCount = info->cch;
  std::memcpy(info, &a, sizeof a);
  info->dwTypeData = callerText;
  if (wantsText && callerText) {
    info->cch = (UINT)NarrowToWide(text, sizeof text, callerText, callerCount);
  } else if (wantsText) {
    info->cch = a.cch;  // the length asked for
  }
  return result;
}

HMODULE WinAPI_GetModuleHandle(const wchar_t* moduleName) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.GetModuleHandleW(moduleName);
  NarrowArg name(moduleName);
  if (name.Failed()) return nullptr;
  return api.Kernel32.GetModuleHandleA(name.Get());
}

BOOL WinAPI_GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.User32.GetMonitorInfoW(monitor, info);
  // The plain record holds no text and has one layout for both entries, so it goes straight
  // through. With a cbSize of 40 the call ends here; 104, the wide extended record, goes on to
  // have its device name converted.
  if (!info || info->cbSize < sizeof(MONITORINFOEXW)) return api.User32.GetMonitorInfoA(monitor, info);
  MONITORINFOEXA a;
  std::memset(&a, 0, sizeof a);
  a.cbSize = sizeof a;
  const BOOL result = api.User32.GetMonitorInfoA(monitor, &a);
  if (result) {
    auto* w = reinterpret_cast<MONITORINFOEXW*>(info);
    w->rcMonitor = a.rcMonitor;
    w->rcWork = a.rcWork;
    w->dwFlags = a.dwFlags;
    FieldToWide(a.szDevice, w->szDevice);
  }
  return result;
}

UINT WinAPI_GetTempFileName(const wchar_t* folder, const wchar_t* prefix, UINT unique,
                            wchar_t* fileName) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.GetTempFileNameW(folder, prefix, unique, fileName);
  NarrowArg f(folder), p(prefix);
  if (f.Failed() || p.Failed()) return 0;
  char name[MAX_PATH];
  const UINT result = api.Kernel32.GetTempFileNameA(f.Get(), p.Get(), unique, name);
  // The caller's buffer must hold MAX_PATH units, as for the Windows function, because no size is
  // passed in.
  if (result) NarrowToWide(name, sizeof name, fileName, MAX_PATH);
  return result;
}

DWORD WinAPI_GetTempPath(DWORD bufferLength, wchar_t* buffer) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.GetTempPathW(bufferLength, buffer);
  char narrow[MAX_PATH + 1];
  const DWORD bytes = api.Kernel32.GetTempPathA(sizeof narrow, narrow);
  // Zero is a failure, and a value of the buffer's size or more means that nothing usable was
  // written.
  if (bytes == 0 || bytes >= sizeof narrow) return 0;
  return ReturnTextAsWide(narrow, bufferLength, buffer);
}

BOOL WinAPI_GetTextExtentPoint32(HDC dc, const wchar_t* text, int count, SIZE* size) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Gdi32.GetTextExtentPoint32W(dc, text, count, size);
  // The count is in wide units; the A entry needs the converted text's bytes.
  NarrowArg narrow(text, count < 0 ? 0 : count);
  if (narrow.Failed()) return FALSE;
  // Two kanji are 2 units but 4 bytes in code page 932. A negative count was turned into 0 above,
  // since NarrowArg would read it as the whole terminated text.
  return api.Gdi32.GetTextExtentPoint32A(dc, narrow.Get(), narrow.Bytes(), size);
}

BOOL WinAPI_GetTextMetrics(HDC dc, TEXTMETRICW* metrics) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Gdi32.GetTextMetricsW(dc, metrics);
  TEXTMETRICA a;
  const BOOL result = api.Gdi32.GetTextMetricsA(dc, &a);
  if (!result || !metrics) return result;
  // Copied member by member because the four character members are bytes in the narrow record and
  // wide in the other, which shifts what follows them.
  metrics->tmHeight = a.tmHeight;
  metrics->tmAscent = a.tmAscent;
  metrics->tmDescent = a.tmDescent;
  metrics->tmInternalLeading = a.tmInternalLeading;
  metrics->tmExternalLeading = a.tmExternalLeading;
  metrics->tmAveCharWidth = a.tmAveCharWidth;
  metrics->tmMaxCharWidth = a.tmMaxCharWidth;
  metrics->tmWeight = a.tmWeight;
  metrics->tmOverhang = a.tmOverhang;
  metrics->tmDigitizedAspectX = a.tmDigitizedAspectX;
  metrics->tmDigitizedAspectY = a.tmDigitizedAspectY;
  metrics->tmFirstChar = a.tmFirstChar;
  metrics->tmLastChar = a.tmLastChar;
  metrics->tmDefaultChar = a.tmDefaultChar;
  metrics->tmBreakChar = a.tmBreakChar;
  metrics->tmItalic = a.tmItalic;
  metrics->tmUnderlined = a.tmUnderlined;
  metrics->tmStruckOut = a.tmStruckOut;
  metrics->tmPitchAndFamily = a.tmPitchAndFamily;
  metrics->tmCharSet = a.tmCharSet;
  return result;
}

BOOL WinAPI_GetVersionEx(OSVERSIONINFOW* version) {
  // Tested first, because the narrow path writes through the pointer.
  if (!version) return FALSE;
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.GetVersionExW(version);
  OSVERSIONINFOA a;
  std::memset(&a, 0, sizeof a);
  // The A entry rejects a record without its size. On this path the caller's own size member is
  // neither read nor changed.
  a.dwOSVersionInfoSize = sizeof a;
  const BOOL result = api.Kernel32.GetVersionExA(&a);
  if (result) {
    version->dwMajorVersion = a.dwMajorVersion;
    version->dwMinorVersion = a.dwMinorVersion;
    version->dwBuildNumber = a.dwBuildNumber;
    version->dwPlatformId = a.dwPlatformId;
    FieldToWide(a.szCSDVersion, version->szCSDVersion);
  }
  return result;
}

LONG_PTR WinAPI_GetWindowLongPtr(HWND window, int index) {
  const auto& api = RZ_API;
  // The A or W form matters for the window procedure index, where Windows may return a handle
  // suited to that kind of text in place of the address.
  return api.WideApi ? api.User32.GetWindowLongPtrW(window, index) : api.User32.GetWindowLongPtrA(window, index);
}

BOOL WinAPI_IsDialogMessage(HWND dialog, MSG* message) {
  const auto& api = RZ_API;
  return api.WideApi ? api.User32.IsDialogMessageW(dialog, message) : api.User32.IsDialogMessageA(dialog, message);
}

HCURSOR WinAPI_LoadCursor(HINSTANCE instance, const wchar_t* cursorName) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.User32.LoadCursorW(instance, cursorName);
  // Standard cursors are numbers and not names: IDC_ARROW is 32512, below 0x10000, and passes
  // through unconverted.
  NarrowArg name(cursorName);
  if (name.Failed()) return nullptr;
  return api.User32.LoadCursorA(instance, name.Get());
}

HICON WinAPI_LoadIcon(HINSTANCE instance, const wchar_t* iconName) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.User32.LoadIconW(instance, iconName);
  NarrowArg name(iconName);
  if (name.Failed()) return nullptr;
  return api.User32.LoadIconA(instance, name.Get());
}

int WinAPI_MessageBox(HWND window, const wchar_t* text, const wchar_t* caption, UINT type) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.User32.MessageBoxW(window, text, caption, type);
  NarrowArg t(text), c(caption);
  // With no memory for either text no box is shown, and the result 0 matches MessageBox's own
  // failure value.
  if (t.Failed() || c.Failed()) return 0;
  return api.User32.MessageBoxA(window, t.Get(), c.Get(), type);
}

void WinAPI_OutputDebugString(const wchar_t* text) {
  const auto& api = RZ_API;
  if (api.WideApi) {
    api.Kernel32.OutputDebugStringW(text);
    return;
  }
  NarrowArg narrow(text);
  // Debug text is dropped silently when no buffer can be had, as there is no result to report it
  // with.
  if (!narrow.Failed()) api.Kernel32.OutputDebugStringA(narrow.Get());
}

BOOL WinAPI_PeekMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  const auto& api = RZ_API;
  // Peek, translate and dispatch all follow WideApi, so a message is handled in one character form
  // from the queue to the window procedure.
  return api.WideApi ? api.User32.PeekMessageW(message, window, filterMin, filterMax, remove)
                     : api.User32.PeekMessageA(message, window, filterMin, filterMax, remove);
}

BOOL WinAPI_PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto& api = RZ_API;
  return api.WideApi ? api.User32.PostMessageW(window, message, wParam, lParam)
                     : api.User32.PostMessageA(window, message, wParam, lParam);
}

LONG WinAPI_RegEnumKey(HKEY key, DWORD index, wchar_t* name, DWORD count) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Advapi32.RegEnumKeyW(key, index, name, count);
  // Sized for three bytes a unit: a count of 256 gives 784 bytes.
  Scratch buffer((size_t)count * 3 + 16);
  if (buffer.Failed()) return -1;
  const LONG result = api.Advapi32.RegEnumKeyA(key, index, buffer.Data(), (DWORD)buffer.Size());
  // Other results, such as the one for no more keys, leave name untouched and go back as they are,
  // so a caller's enumeration loop ends as usual.
  if (result == ERROR_SUCCESS) NarrowToWide(buffer.Data(), buffer.Size(), name, count);
  return result;
}

LONG WinAPI_RegOpenKeyEx(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Advapi32.RegOpenKeyExW(key, subKey, options, access, result);
  NarrowArg name(subKey);
  // The value -1 is no Windows error code, which sets a lack of memory apart from a registry
  // error.
  if (name.Failed()) return -1;
  return api.Advapi32.RegOpenKeyExA(key, name.Get(), options, access, result);
}

LONG WinAPI_RegOpenKey(HKEY key, const wchar_t* subKey, HKEY* result) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Advapi32.RegOpenKeyW(key, subKey, result);
  NarrowArg name(subKey);
  if (name.Failed()) return -1;
  return api.Advapi32.RegOpenKeyA(key, name.Get(), result);
}

LONG WinAPI_RegQueryValueEx(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type,
                            BYTE* data, DWORD* dataSize) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Advapi32.RegQueryValueExW(key, valueName, reserved, type, data, dataSize);
  NarrowArg name(valueName);
  if (name.Failed()) return -1;
  // Only the value's name is converted; data and dataSize are handed on as raw bytes and a byte
  // count.
  return api.Advapi32.RegQueryValueExA(key, name.Get(), reserved, type, data, dataSize);
}

ATOM WinAPI_RegisterClassEx(const WNDCLASSEXW* windowClass) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.User32.RegisterClassExW(windowClass);
  // Both texts must stay alive until RegisterClassExA returns, because a points into them. The
  // narrow path reads windowClass at once, so it must not be null.
  NarrowArg menu(windowClass->lpszMenuName), name(windowClass->lpszClassName);
  if (menu.Failed() || name.Failed()) return 0;
  // Not zeroed, so each member has to be assigned below; one left out would reach Windows as stack
  // contents.
  WNDCLASSEXA a;
  a.cbSize = sizeof a;
  a.style = windowClass->style;
  a.lpfnWndProc = windowClass->lpfnWndProc;
  a.cbClsExtra = windowClass->cbClsExtra;
  a.cbWndExtra = windowClass->cbWndExtra;
  a.hInstance = windowClass->hInstance;
  a.hIcon = windowClass->hIcon;
  a.hCursor = windowClass->hCursor;
  a.hbrBackground = windowClass->hbrBackground;
  a.lpszMenuName = menu.Get();
  a.lpszClassName = name.Get();
  a.hIconSm = windowClass->hIconSm;
  return api.User32.RegisterClassExA(&a);
}

LRESULT WinAPI_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto& api = RZ_API;
  // Both parameters pass through unconverted, so a text pointer among them must already suit the
  // path that WideApi selects.
  return api.WideApi ? api.User32.SendMessageW(window, message, wParam, lParam)
                     : api.User32.SendMessageA(window, message, wParam, lParam);
}

ULONG_PTR WinAPI_SetClassLongPtr(HWND window, int index, LONG_PTR value) {
  const auto& api = RZ_API;
  return api.WideApi ? api.User32.SetClassLongPtrW(window, index, value)
                     : api.User32.SetClassLongPtrA(window, index, value);
}

BOOL WinAPI_SetCurrentDirectory(const wchar_t* path) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.SetCurrentDirectoryW(path);
  NarrowArg narrow(path);
  // Without a buffer the folder stays unchanged and the caller sees an ordinary failure.
  if (narrow.Failed()) return FALSE;
  return api.Kernel32.SetCurrentDirectoryA(narrow.Get());
}

LONG_PTR WinAPI_SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
  const auto& api = RZ_API;
  // A window procedure set through the A or W form is taken to expect that kind of text, so the
  // choice has to match how the window is used elsewhere.
  return api.WideApi ? api.User32.SetWindowLongPtrW(window, index, value)
                     : api.User32.SetWindowLongPtrA(window, index, value);
}

LONG WinAPI_SetWindowLong(HWND window, int index, LONG value) {
  const auto& api = RZ_API;
  return api.WideApi ? api.User32.SetWindowLongW(window, index, value)
                     : api.User32.SetWindowLongA(window, index, value);
}

BOOL WinAPI_SetWindowText(HWND window, const wchar_t* text) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.User32.SetWindowTextW(window, text);
  NarrowArg narrow(text);
  if (narrow.Failed()) return FALSE;
  return api.User32.SetWindowTextA(window, narrow.Get());
}

BOOL WinAPI_SystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni) {
  const auto& api = RZ_API;
  // What pvParam points to depends on the action and is not converted here.
  return api.WideApi ? api.User32.SystemParametersInfoW(action, uiParam, pvParam, winIni)
                     : api.User32.SystemParametersInfoA(action, uiParam, pvParam, winIni);
}

BOOL WinAPI_TextOut(HDC dc, int x, int y, const wchar_t* text, int count) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Gdi32.TextOutW(dc, x, y, text, count);
  NarrowArg narrow(text, count < 0 ? 0 : count);
  if (narrow.Failed()) return FALSE;
  // The length is the converted byte count and not count, for the same reason as in
  // WinAPI_GetTextExtentPoint32, so drawn and measured text agree.
  return api.Gdi32.TextOutA(dc, x, y, narrow.Get(), narrow.Bytes());
}

int WinAPI_TranslateAccelerator(HWND window, HACCEL table, MSG* message) {
  const auto& api = RZ_API;
  return api.WideApi ? api.User32.TranslateAcceleratorW(window, table, message)
                     : api.User32.TranslateAcceleratorA(window, table, message);
}

BOOL WinAPI_UnregisterClass(const wchar_t* className, HINSTANCE instance) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.User32.UnregisterClassW(className, instance);
  // An atom in place of the name passes through unconverted, as it does when a window is created.
  NarrowArg name(className);
  if (name.Failed()) return FALSE;
  return api.User32.UnregisterClassA(name.Get(), instance);
}

BOOL WinAPI_VerifyVersionInfo(OSVERSIONINFOEXW* version, DWORD typeMask, DWORDLONG condition) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.VerifyVersionInfoW(version, typeMask, condition);
  OSVERSIONINFOEXA a;
  std::memset(&a, 0, sizeof a);
  // The size must describe the narrow record. The members are then copied by name, because the
  // service pack text before the last ones is shorter here and moves their offsets.
  a.dwOSVersionInfoSize = sizeof a;
  a.dwMajorVersion = version->dwMajorVersion;
  a.dwMinorVersion = version->dwMinorVersion;
  a.dwBuildNumber = version->dwBuildNumber;
  a.dwPlatformId = version->dwPlatformId;
  FieldToNarrow(version->szCSDVersion, 128, a.szCSDVersion);
  a.wServicePackMajor = version->wServicePackMajor;
  a.wServicePackMinor = version->wServicePackMinor;
  a.wSuiteMask = version->wSuiteMask;
  a.wProductType = version->wProductType;
  return api.Kernel32.VerifyVersionInfoA(&a, typeMask, condition);
}

int WinAPI_lstrcmp(const wchar_t* a, const wchar_t* b) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.lstrcmpW(a, b);
  // A null text compares as an empty one, so the comparison function does not get a null pointer.
  return CompareCharCodeString(kWide, a ? a : L"", b ? b : L"");
}

wchar_t* WinAPI_lstrcpy(wchar_t* destination, const wchar_t* source) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.lstrcpyW(destination, source);
  // No size is known here, so the destination must have room for the whole source and its
  // terminator.
  CopyCharCodeString(kWide, destination, source);
  return destination;
}

wchar_t* WinAPI_lstrcpyn(wchar_t* destination, const wchar_t* source, int count) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.lstrcpynW(destination, source, count);
  // lstrcpyn copies at most count - 1 units and always terminates.
  if (!destination || !source || count <= 0) return destination;
  int i = 0;
  // With a count of 4, "abcdef" becomes "abc" and the terminator takes the fourth unit. With a
  // count of 1 the loop does not run and the terminator alone is written.
  for (; i < count - 1 && source[i]; ++i) destination[i] = source[i];
  destination[i] = 0;
  return destination;
}

int WinAPI_lstrlen(const wchar_t* text) {
  const auto& api = RZ_API;
  if (api.WideApi) return api.Kernel32.lstrlenW(text);
  // A null text has length 0, as with the Windows function.
  return text ? CharCodeStringLength(kWide, text) : 0;
}

#undef RZ_API

}  // namespace ReRaz
