// The table of Windows entry points the engine calls through, filled at run
// time library by library, and the WinAPI_ wrappers over its text functions.
// The wrappers take and return UTF-16 text; they call the W entries while the
// wide entries work and otherwise the A entries with converted text.
#pragma once

#ifndef _WIN32
#error "RzWinApi.h belongs to the Windows build"
#endif

#include "Core/Windows/RzWinSystemHeaders.h"

#include <atomic>
#include <cstdint>

// Not in the SDK headers; only its type is used.
extern "C" LONG WINAPI RtlGetVersion(OSVERSIONINFOW* version);

// "ws2_32.dll", 24 entries
#define RZ_WINAPI_WS2_32(X) \
  X(WSAGetLastError) X(WSAStartup) X(WSACleanup) X(WSAAsyncSelect) X(getaddrinfo) X(freeaddrinfo) \
  X(gethostbyaddr) X(gethostbyname) X(gethostname) X(ntohs) X(htons) X(connect) X(socket) X(send) \
  X(sendto) X(recvfrom) X(accept) X(closesocket) X(shutdown) X(listen) X(bind) X(inet_addr) X(recv) \
  X(setsockopt)

// "Imm32.dll", 11 entries
#define RZ_WINAPI_IMM32(X) \
  X(ImmAssociateContext) X(ImmGetContext) X(ImmReleaseContext) X(ImmGetOpenStatus) \
  X(ImmGetConversionStatus) X(ImmNotifyIME) X(ImmSetOpenStatus) X(ImmGetCandidateListW) \
  X(ImmGetCandidateListCountW) X(ImmGetCompositionStringW) X(ImmSetCompositionStringW)

// "winmm.dll", 15 entries
#define RZ_WINAPI_WINMM(X) \
  X(timeSetEvent) X(timeKillEvent) X(timeBeginPeriod) X(timeEndPeriod) X(timeGetTime) \
  X(timeGetDevCaps) X(joyGetPosEx) X(joyGetDevCapsW) X(mciSendCommandW) X(waveOutOpen) \
  X(waveOutClose) X(waveOutPrepareHeader) X(waveOutUnprepareHeader) X(waveOutWrite) X(waveOutReset)

// "kernel32.dll", 90 entries
#define RZ_WINAPI_KERNEL32(X) \
  X(GetModuleHandleA) X(GetModuleHandleW) X(VerifyVersionInfoA) X(VerifyVersionInfoW) \
  X(VerSetConditionMask) X(CreateEventA) X(SetEvent) X(ResetEvent) X(CreateThread) \
  X(SetThreadPriority) X(GetThreadPriority) X(ExitThread) X(GetExitCodeThread) X(GetCurrentThread) \
  X(GetCurrentThreadId) X(SuspendThread) X(ResumeThread) X(WaitForSingleObject) \
  X(WaitForMultipleObjects) X(GetProcessHeap) X(HeapAlloc) X(HeapFree) X(VirtualAlloc) \
  X(VirtualFree) X(VirtualQuery) X(GlobalAlloc) X(GlobalFree) X(GlobalLock) X(GlobalUnlock) \
  X(GlobalSize) X(CreateSemaphoreA) X(ReleaseSemaphore) X(GetVersionExA) X(GetVersionExW) \
  X(GetSystemInfo) X(lstrlenA) X(lstrlenW) X(lstrcmpA) X(lstrcmpW) X(lstrcpyA) X(lstrcpyW) \
  X(lstrcpynA) X(lstrcpynW) X(GetTickCount) X(QueryPerformanceCounter) X(QueryPerformanceFrequency) \
  X(CloseHandle) X(GetTempPathA) X(GetTempPathW) X(GetTempFileNameA) X(GetTempFileNameW) \
  X(CreateFileA) X(CreateFileW) X(DeleteFileA) X(DeleteFileW) X(GetFileSize) X(WriteFile) \
  X(ReadFile) X(SetFilePointer) X(FindFirstFileA) X(FindFirstFileW) X(FindNextFileA) \
  X(FindNextFileW) X(FindClose) X(SetCurrentDirectoryA) X(SetCurrentDirectoryW) \
  X(GetCurrentDirectoryA) X(GetCurrentDirectoryW) X(Sleep) X(InitializeCriticalSection) \
  X(DeleteCriticalSection) X(EnterCriticalSection) X(LeaveCriticalSection) X(ExitProcess) \
  X(LoadResource) X(FindResourceA) X(FindResourceW) X(LockResource) X(SizeofResource) X(GetOEMCP) \
  X(OutputDebugStringA) X(OutputDebugStringW) X(GlobalMemoryStatus) X(MulDiv) X(GetLocalTime) \
  X(GetSystemPowerStatus) X(FileTimeToLocalFileTime) X(FileTimeToSystemTime) X(GetLastError) \
  X(MultiByteToWideChar)

// "ole32.dll", 7 entries
#define RZ_WINAPI_OLE32(X) \
  X(CoCreateInstance) X(CoTaskMemAlloc) X(CoTaskMemFree) X(CoInitializeEx) X(CoFreeUnusedLibraries) \
  X(CoUninitialize) X(CLSIDFromString)

// "oleaut32.dll", 4 entries
#define RZ_WINAPI_OLEAUT32(X) \
  X(SysAllocString) X(SysFreeString) X(VariantClear) X(VariantInit)

// "comctl32.dll", 1 entries
#define RZ_WINAPI_COMCTL32(X) \
  X(InitCommonControls)

// "Ole32.dll", 2 entries
#define RZ_WINAPI_OLE32SECOND(X) \
  X(CoSetProxyBlanket) X(PropVariantClear)

// "User32.dll", 138 entries
#define RZ_WINAPI_USER32(X) \
  X(WINNLSEnableIME) X(UpdateLayeredWindow) X(CreateWindowExA) X(CreateWindowExW) X(DestroyWindow) \
  X(IsWindow) X(ShowWindow) X(UpdateWindow) X(BringWindowToTop) X(SetForegroundWindow) \
  X(GetWindowThreadProcessId) X(SetActiveWindow) X(GetForegroundWindow) X(GetDesktopWindow) \
  X(FindWindowA) X(FindWindowW) X(MoveWindow) X(SetWindowPos) X(GetClientRect) \
  X(AdjustWindowRectEx) X(GetWindowRect) X(SetWindowLongA) X(SetWindowLongW) X(SetWindowLongPtrA) \
  X(SetWindowLongPtrW) X(GetWindowLongA) X(GetWindowLongW) X(GetWindowLongPtrA) \
  X(GetWindowLongPtrW) X(SetWindowTextA) X(SetWindowTextW) X(ClientToScreen) X(EnumDisplayDevicesA) \
  X(EnumDisplayDevicesW) X(CloseTouchInputHandle) X(GetTouchInputInfo) X(IsTouchWindow) \
  X(RegisterTouchWindow) X(UnregisterTouchWindow) X(ShutdownBlockReasonCreate) \
  X(ShutdownBlockReasonDestroy) X(SetTimer) X(PostThreadMessageA) X(PostThreadMessageW) \
  X(PeekMessageA) X(PeekMessageW) X(GetMessageA) X(GetMessageW) X(SendMessageA) X(SendMessageW) \
  X(PostMessageA) X(PostMessageW) X(PostQuitMessage) X(DefWindowProcA) X(DefWindowProcW) \
  X(TranslateAcceleratorA) X(TranslateAcceleratorW) X(TranslateMessage) X(DispatchMessageA) \
  X(DispatchMessageW) X(MsgWaitForMultipleObjects) X(GetQueueStatus) X(RegisterWindowMessageA) \
  X(RegisterWindowMessageW) X(RegisterClassA) X(RegisterClassW) X(RegisterClassExA) \
  X(RegisterClassExW) X(UnregisterClassA) X(UnregisterClassW) X(SetClassLongA) X(SetClassLongW) \
  X(SetClassLongPtrA) X(SetClassLongPtrW) X(GetDC) X(ReleaseDC) X(BeginPaint) X(EndPaint) \
  X(MessageBoxA) X(MessageBoxW) X(GetSystemMetrics) X(ChangeDisplaySettingsA) \
  X(ChangeDisplaySettingsW) X(ShowCursor) X(SetCursorPos) X(GetCursorPos) X(SetCursor) \
  X(LoadCursorA) X(LoadCursorW) X(LoadIconA) X(LoadIconW) X(ClipCursor) X(LoadMenuA) X(LoadMenuW) \
  X(CreateMenu) X(DeleteMenu) X(DestroyMenu) X(EnableMenuItem) X(GetSubMenu) X(SetMenuItemInfoA) \
  X(SetMenuItemInfoW) X(GetMenuItemInfoA) X(GetMenuItemInfoW) X(SetMenu) X(DrawMenuBar) \
  X(GetMenuItemCount) X(InsertMenuItemA) X(InsertMenuItemW) X(SetWindowRgn) X(FillRect) \
  X(SystemParametersInfoA) X(SystemParametersInfoW) X(AttachThreadInput) X(UnhookWindowsHookEx) \
  X(GetKeyboardState) X(KillTimer) X(EnumDisplaySettingsA) X(EnumDisplaySettingsW) \
  X(EnumDisplayMonitors) X(IsDialogMessageA) X(IsDialogMessageW) X(OpenClipboard) X(CloseClipboard) \
  X(EmptyClipboard) X(SetClipboardData) X(GetClipboardData) X(IsClipboardFormatAvailable) \
  X(CreateAcceleratorTableA) X(CreateAcceleratorTableW) X(DestroyAcceleratorTable) \
  X(CopyAcceleratorTableA) X(CopyAcceleratorTableW) X(GetMonitorInfoA) X(GetMonitorInfoW) \
  X(CharLowerBuffA) X(CharLowerBuffW) X(GetRawInputDeviceList) X(GetRawInputDeviceInfoA)

// "gdi32.dll", 39 entries
#define RZ_WINAPI_GDI32(X) \
  X(AddFontMemResourceEx) X(RemoveFontMemResourceEx) X(GetFontUnicodeRanges) X(GetDeviceCaps) \
  X(EnumFontFamiliesExA) X(EnumFontFamiliesExW) X(CreateFontA) X(CreateFontW) X(GetTextMetricsA) \
  X(GetTextMetricsW) X(GetTextExtentPoint32A) X(GetTextExtentPoint32W) X(GetCharacterPlacementA) \
  X(GetCharacterPlacementW) X(GetGlyphOutlineA) X(GetGlyphOutlineW) X(TextOutA) X(TextOutW) \
  X(SetTextColor) X(SetBkColor) X(SetBkMode) X(CreateCompatibleDC) X(CreateDCA) X(CreateDCW) \
  X(GetObjectA) X(GetObjectW) X(GetStockObject) X(SelectObject) X(DeleteObject) X(DeleteDC) \
  X(CreateSolidBrush) X(Rectangle) X(BitBlt) X(CreateDIBSection) X(StretchDIBits) \
  X(SetDIBitsToDevice) X(CreateRectRgn) X(CombineRgn) X(GetKerningPairsW)

// "advapi32.dll", 8 entries
#define RZ_WINAPI_ADVAPI32(X) \
  X(RegOpenKeyA) X(RegOpenKeyW) X(RegEnumKeyA) X(RegEnumKeyW) X(RegOpenKeyExA) X(RegOpenKeyExW) \
  X(RegQueryValueExA) X(RegQueryValueExW)

// "shell32.dll", 4 entries
#define RZ_WINAPI_SHELL32(X) \
  X(DragQueryFileA) X(DragQueryFileW) X(DragFinish) X(DragAcceptFiles)

// "ntdll.dll", 1 entries
#define RZ_WINAPI_NTDLL(X) \
  X(RtlGetVersion)

// "Mfplat.dll", 7 entries
#define RZ_WINAPI_MFPLAT(X) \
  X(MFStartup) X(MFShutdown) X(MFCreateMediaType) X(MFCreateWaveFormatExFromMFMediaType) \
  X(MFCreateAttributes) X(MFCreateAsyncResult) X(MFInvokeCallback)

// "Mfreadwrite.dll", 2 entries
#define RZ_WINAPI_MFREADWRITE(X) \
  X(MFCreateSourceReaderFromURL) X(MFCreateSourceReaderFromByteStream)

// "Propsys.dll", 1 entries
#define RZ_WINAPI_PROPSYS(X) \
  X(PropVariantToInt64)

// "usp10.dll", 3 entries
#define RZ_WINAPI_USP10(X) \
  X(ScriptItemize) X(ScriptShape) X(ScriptFreeCache)

// "shcore.dll", 3 entries
#define RZ_WINAPI_SHCORE(X) \
  X(SetProcessDpiAwareness) X(GetProcessDpiAwareness) X(GetDpiForMonitor)

// "dwmapi.dll", 2 entries
#define RZ_WINAPI_DWMAPI(X) \
  X(DwmEnableComposition) X(DwmGetWindowAttribute)
// Every group in load order: member name, file name, entry list.
#define RZ_WINAPI_GROUPS(G)                        \
  G(Ws2_32, L"ws2_32.dll", RZ_WINAPI_WS2_32)       \
  G(Imm32, L"Imm32.dll", RZ_WINAPI_IMM32)          \
  G(Winmm, L"winmm.dll", RZ_WINAPI_WINMM)          \
  G(Kernel32, L"kernel32.dll", RZ_WINAPI_KERNEL32) \
  G(Ole32, L"ole32.dll", RZ_WINAPI_OLE32)          \
  G(OleAut32, L"oleaut32.dll", RZ_WINAPI_OLEAUT32) \
  G(Comctl32, L"comctl32.dll", RZ_WINAPI_COMCTL32) \
  G(Ole32Second, L"Ole32.dll", RZ_WINAPI_OLE32SECOND) \
  G(User32, L"User32.dll", RZ_WINAPI_USER32)       \
  G(Gdi32, L"gdi32.dll", RZ_WINAPI_GDI32)          \
  G(Advapi32, L"advapi32.dll", RZ_WINAPI_ADVAPI32) \
  G(Shell32, L"shell32.dll", RZ_WINAPI_SHELL32)    \
  G(Ntdll, L"ntdll.dll", RZ_WINAPI_NTDLL)          \
  G(Mfplat, L"Mfplat.dll", RZ_WINAPI_MFPLAT)       \
  G(Mfreadwrite, L"Mfreadwrite.dll", RZ_WINAPI_MFREADWRITE) \
  G(Propsys, L"Propsys.dll", RZ_WINAPI_PROPSYS)    \
  G(Usp10, L"usp10.dll", RZ_WINAPI_USP10)          \
  G(Shcore, L"shcore.dll", RZ_WINAPI_SHCORE)       \
  G(Dwmapi, L"dwmapi.dll", RZ_WINAPI_DWMAPI)

namespace ReRaz {

#define RZ_WINAPI_ENTRY(name) decltype(&::name) name;
#define RZ_WINAPI_GROUP(member, file, list) \
  struct {                                  \
    HMODULE Module;                         \
    list(RZ_WINAPI_ENTRY)                   \
  } member;

// One group per library: its module handle (null when it did not load), then
// its entries (null when missing).
struct WinAPIFunctions {
  int32_t Loaded;
  int32_t WideApi;  // 1 while the W entries work
  RZ_WINAPI_GROUPS(RZ_WINAPI_GROUP)
};

#undef RZ_WINAPI_GROUP
#undef RZ_WINAPI_ENTRY

// Fills the table once (0 always); the first fill of a run, and every fill
// after an unload, also makes the process system-DPI aware where possible.
int LoadWinAPIFunctions();
// Frees the libraries and empties the table (0 always). Only after every
// engine thread has ended.
int UnloadWinAPIFunctions();

extern WinAPIFunctions g_WinAPI;
extern std::atomic<int> g_WinAPIState;  // 0 empty, 1 being filled or emptied, 2 loaded

// The table, loaded first when needed.
inline const WinAPIFunctions& WinAPI() {
  if (g_WinAPIState.load(std::memory_order_acquire) != 2) LoadWinAPIFunctions();
  return g_WinAPI;
}

// The table for changing entries (tests make an entry unavailable this way).
WinAPIFunctions& WinAPITable();

// Probes the wide entries (GetCurrentDirectoryW) and sets WideApi; returns it.
int ProbeWideWinAPI();

// Loads a library of the Windows system folder only, never one beside the
// program or in the working folder. Null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* fileName);

// The character code the A entries take (the system's ANSI code page when the
// engine has that code, else the engine's narrow code).
int32_t GetNarrowApiCharCode();

// --- Wrappers: every text in UTF-16; the Windows function's result. --------
// Where the narrow path needs a heap buffer and none can be had, nothing is
// called: the registry wrappers return -1, CreateFile and FindFirstFile
// INVALID_HANDLE_VALUE, all others 0.
DWORD WinAPI_CharLowerBuff(wchar_t* text, DWORD length);
HDC WinAPI_CreateDC(const wchar_t* driver, const wchar_t* device, const wchar_t* output,
                    const DEVMODEW* mode);
HANDLE WinAPI_CreateFile(const wchar_t* fileName, DWORD access, DWORD shareMode,
                         SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                         HANDLE templateFile);
HFONT WinAPI_CreateFont(int height, int width, int escapement, int orientation, int weight,
                        DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                        DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                        DWORD pitchAndFamily, const wchar_t* faceName);
HWND WinAPI_CreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName,
                           DWORD style, int x, int y, int width, int height, HWND parent,
                           HMENU menu, HINSTANCE instance, void* parameter);
LRESULT WinAPI_DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WinAPI_DeleteFile(const wchar_t* fileName);
LRESULT WinAPI_DispatchMessage(const MSG* message);
UINT WinAPI_DragQueryFile(HDROP drop, UINT index, wchar_t* fileName, UINT count);
BOOL WinAPI_EnumDisplayDevices(const wchar_t* device, DWORD index, DISPLAY_DEVICEW* displayDevice,
                               DWORD flags);
BOOL WinAPI_EnumDisplaySettings(const wchar_t* device, DWORD modeNumber, DEVMODEW* mode);
int WinAPI_EnumFontFamiliesEx(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM parameter,
                              DWORD flags);
HANDLE WinAPI_FindFirstFile(const wchar_t* fileName, WIN32_FIND_DATAW* findData);
BOOL WinAPI_FindNextFile(HANDLE find, WIN32_FIND_DATAW* findData);
HWND WinAPI_FindWindow(const wchar_t* className, const wchar_t* windowName);
DWORD WinAPI_GetCharacterPlacement(HDC dc, const wchar_t* text, int count, int maxExtent,
                                   GCP_RESULTSW* results, DWORD flags);
DWORD WinAPI_GetCurrentDirectory(DWORD bufferLength, wchar_t* buffer);
DWORD WinAPI_GetGlyphOutline(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics,
                             DWORD bufferSize, void* buffer, const MAT2* matrix);
BOOL WinAPI_GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
HMODULE WinAPI_GetModuleHandle(const wchar_t* moduleName);
BOOL WinAPI_GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
UINT WinAPI_GetTempFileName(const wchar_t* folder, const wchar_t* prefix, UINT unique,
                            wchar_t* fileName);
DWORD WinAPI_GetTempPath(DWORD bufferLength, wchar_t* buffer);
BOOL WinAPI_GetTextExtentPoint32(HDC dc, const wchar_t* text, int count, SIZE* size);
BOOL WinAPI_GetTextMetrics(HDC dc, TEXTMETRICW* metrics);
BOOL WinAPI_GetVersionEx(OSVERSIONINFOW* version);
LONG_PTR WinAPI_GetWindowLongPtr(HWND window, int index);
BOOL WinAPI_IsDialogMessage(HWND dialog, MSG* message);
HCURSOR WinAPI_LoadCursor(HINSTANCE instance, const wchar_t* cursorName);
HICON WinAPI_LoadIcon(HINSTANCE instance, const wchar_t* iconName);
int WinAPI_MessageBox(HWND window, const wchar_t* text, const wchar_t* caption, UINT type);
void WinAPI_OutputDebugString(const wchar_t* text);
BOOL WinAPI_PeekMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL WinAPI_PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LONG WinAPI_RegEnumKey(HKEY key, DWORD index, wchar_t* name, DWORD count);
LONG WinAPI_RegOpenKeyEx(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access,
                         HKEY* result);
LONG WinAPI_RegOpenKey(HKEY key, const wchar_t* subKey, HKEY* result);
LONG WinAPI_RegQueryValueEx(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type,
                            BYTE* data, DWORD* dataSize);
ATOM WinAPI_RegisterClassEx(const WNDCLASSEXW* windowClass);
LRESULT WinAPI_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ULONG_PTR WinAPI_SetClassLongPtr(HWND window, int index, LONG_PTR value);
BOOL WinAPI_SetCurrentDirectory(const wchar_t* path);
LONG_PTR WinAPI_SetWindowLongPtr(HWND window, int index, LONG_PTR value);
LONG WinAPI_SetWindowLong(HWND window, int index, LONG value);
BOOL WinAPI_SetWindowText(HWND window, const wchar_t* text);
BOOL WinAPI_SystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni);
BOOL WinAPI_TextOut(HDC dc, int x, int y, const wchar_t* text, int count);
int WinAPI_TranslateAccelerator(HWND window, HACCEL table, MSG* message);
BOOL WinAPI_UnregisterClass(const wchar_t* className, HINSTANCE instance);
BOOL WinAPI_VerifyVersionInfo(OSVERSIONINFOEXW* version, DWORD typeMask, DWORDLONG condition);
int WinAPI_lstrcmp(const wchar_t* a, const wchar_t* b);
wchar_t* WinAPI_lstrcpy(wchar_t* destination, const wchar_t* source);
wchar_t* WinAPI_lstrcpyn(wchar_t* destination, const wchar_t* source, int count);
int WinAPI_lstrlen(const wchar_t* text);

// COM object creation; a non-zero hand-over flag (on a loading thread) has
// the creation run on the main thread.
HRESULT WinAPI_CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId,
                                void** object, int handOver);

struct MainThreadCallRequest;
// The main thread's half of a handed-over creation; the request's result.
int32_t CoCreateInstanceOnMainThread(MainThreadCallRequest* request);
// Fills a request that CoCreateInstanceOnMainThread runs.
void PackCoCreateInstanceRequest(MainThreadCallRequest* request, REFCLSID classId, IUnknown* outer,
                                 DWORD context, REFIID interfaceId, void** object);

}  // namespace ReRaz
