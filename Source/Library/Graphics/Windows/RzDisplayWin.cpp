// The display table from the Windows monitor and display-device enumeration,
// the screen metrics without it, and the front-screen refresh timer.
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Core/RzLog.h"
#include "Core/RzString.h"
#include "Core/Windows/RzWinApi.h"

namespace ReRaz {

// Fills the display table with one entry per monitor, each with its position, capabilities and
// mode list, and supplies plain screen metrics and a periodic flip timer. SetupDisplayInfo
// enumerates the monitors twice through the same callback, first to count and then to fill, with
// g_Fill carrying the state between calls. It then matches display devices to entries by name to
// read their modes. The table owns the entries and mode lists until FreeDisplayInfo returns them
// to the process heap.
DisplayTable g_DisplayTable;

namespace {

constexpr UINT_PTR kFlipTimerId = 32767;
// In milliseconds, as SetTimer expects.
constexpr UINT kFlipTimerPeriod = 32;

// The enumeration's fill: without entries it only counts. A monitor plugged
// in between the counting and the filling pass must not write past the
// entries allocated from the first count.
struct MonitorFill {
  DisplayEntry* entries;
  int32_t capacity;
  int32_t count;
};
// The callback takes its state from here and not from its LPARAM, so it has to be reset before
// each enumeration.
MonitorFill g_Fill;

// Zeroed memory matters: ReadDisplayModes frees an entry's old mode list, which must be null the
// first time, and values that cannot be read stay 0.
void* ProcessHeapAlloc(size_t bytes) {
  const auto& api = WinAPI();
  return api.Kernel32.HeapAlloc(api.Kernel32.GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

void ProcessHeapFree(void* block) {
  const auto& api = WinAPI();
  if (block) api.Kernel32.HeapFree(api.Kernel32.GetProcessHeap(), 0, block);
}

void CopyDeviceName(WChar* destination, const wchar_t* source) {
  // The size is in bytes and comes from the field itself, since the destination pointer no longer
  // knows its length.
  CopyWideStringSized(destination, sizeof(DisplayEntry::deviceName), source);
}

void ReadDeviceCaps(HDC dc, DisplayEntry* entry) {
  const auto& gdi = WinAPI().Gdi32;
  entry->width = gdi.GetDeviceCaps(dc, HORZRES);
  entry->height = gdi.GetDeviceCaps(dc, VERTRES);
  entry->desktopWidth = gdi.GetDeviceCaps(dc, DESKTOPHORZRES);
  entry->desktopHeight = gdi.GetDeviceCaps(dc, DESKTOPVERTRES);
  // If either desktop size is missing, both are replaced, so that width and height come from the
  // same pair of readings.
  if (entry->desktopWidth < 1 || entry->desktopHeight < 1) {
    entry->desktopWidth = entry->width;
    entry->desktopHeight = entry->height;
  }
  // Planes times bits per plane, so one plane of 32 bits gives 32.
  entry->colorBits = gdi.GetDeviceCaps(dc, PLANES) * gdi.GetDeviceCaps(dc, BITSPIXEL);
  entry->refreshRate = gdi.GetDeviceCaps(dc, VREFRESH);
}

// Runs once per monitor. Without an entry array it only counts; with one it fills the next entry,
// and monitors beyond the capacity are passed over.
BOOL CALLBACK LogMonitorInfo(HMONITOR monitor, HDC, LPRECT, LPARAM) {
  const auto& api = WinAPI();
  if (g_Fill.entries && g_Fill.count < g_Fill.capacity) {
    DisplayEntry* entry = &g_Fill.entries[g_Fill.count];
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    WinAPI_GetMonitorInfo(monitor, &info);
    entry->primary = (info.dwFlags & MONITORINFOF_PRIMARY) ? 1 : 0;
    // This goes straight into the table, so SetupDisplayInfo must reset the index before the
    // filling pass and not after it.
    if (entry->primary) g_DisplayTable.primaryIndex = g_Fill.count;
    entry->left = info.rcMonitor.left;
    entry->top = info.rcMonitor.top;
    entry->right = info.rcMonitor.right;
    entry->bottom = info.rcMonitor.bottom;
    CopyDeviceName(entry->deviceName, info.szDevice);
    if (HDC dc = WinAPI_CreateDC(info.szDevice, info.szDevice, nullptr, nullptr)) {
      ReadDeviceCaps(dc, entry);
      api.Gdi32.DeleteDC(dc);
    }
    entry->monitor = monitor;
    // The function pointer is null on systems that do not offer it; the DPI fields then stay 0 and
    // the log line leaves them out.
    if (api.Shcore.GetDpiForMonitor) {
      UINT dpiX = 0, dpiY = 0;
      if (SUCCEEDED(api.Shcore.GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) {
        entry->dpiX = (int32_t)dpiX;
        entry->dpiY = (int32_t)dpiY;
      }
      AddLogFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", (int)g_Fill.count,
                        (const char16_t*)entry->deviceName, (int)entry->desktopWidth, (int)entry->desktopHeight,
                        (int)entry->colorBits, (int)entry->refreshRate, (int)entry->dpiX, (int)entry->dpiY);
    } else {
      AddLogFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", (int)g_Fill.count,
                        (const char16_t*)entry->deviceName, (int)entry->desktopWidth, (int)entry->desktopHeight,
                        (int)entry->colorBits, (int)entry->refreshRate);
    }
    ++g_Fill.count;
  } else if (!g_Fill.entries) {
    ++g_Fill.count;
  }
  // TRUE keeps the enumeration going to the last monitor.
  return TRUE;
}

// Returns null for a display device that has no monitor in the table, and SetupDisplayInfo skips
// such devices.
DisplayEntry* FindEntryByName(const wchar_t* name) {
  for (int32_t i = 0; i < g_DisplayTable.count; ++i) {
    if (CompareWideString(g_DisplayTable.entries[i].deviceName, name) == 0) return &g_DisplayTable.entries[i];
  }
  return nullptr;
}

// Lists the device's modes of at least 16 bits, each once.
int ReadDisplayModes(const wchar_t* deviceName, DisplayEntry* entry) {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  int32_t wanted = 0;
  // This first pass counts duplicates too, so the result is an upper bound for the list.
  for (DWORD i = 0; WinAPI_EnumDisplaySettings(deviceName, i, &mode); ++i) {
    if (mode.dmBitsPerPel >= 16) ++wanted;
  }
  auto* modes = static_cast<DisplayModeInfo*>(ProcessHeapAlloc(sizeof(DisplayModeInfo) * (wanted > 0 ? wanted : 1)));
  if (!modes) return -1;
  // The old list is released only once the new block exists, so running out of memory leaves the
  // entry as it was.
  ProcessHeapFree(entry->modes);
  entry->modes = modes;
  entry->modeCount = 0;
  // The limit keeps the list inside its block even if more modes are reported this time. Three
  // modes that differ only in refresh rates of 60, 60 and 59 give wanted = 3 but a modeCount of 2.
  for (DWORD i = 0; entry->modeCount < wanted && WinAPI_EnumDisplaySettings(deviceName, i, &mode); ++i) {
    if (mode.dmBitsPerPel < 16) continue;
    const DisplayModeInfo info = {(int32_t)mode.dmPelsWidth, (int32_t)mode.dmPelsHeight, (int32_t)mode.dmBitsPerPel,
                                  (int32_t)mode.dmDisplayFrequency};
    bool known = false;
    for (int32_t j = 0; j < entry->modeCount && !known; ++j) {
      const DisplayModeInfo& m = modes[j];
      known = m.width == info.width && m.height == info.height && m.colorBits == info.colorBits &&
              m.refreshRate == info.refreshRate;
    }
    if (!known) modes[entry->modeCount++] = info;
  }
  return 0;
}

// Adapts FlipTimerProc to the signature SetTimer requires; the arguments are not needed.
void CALLBACK FlipTimerThunk(HWND, UINT, UINT_PTR, DWORD) { FlipTimerProc(); }

}  // namespace

int SetupDisplayInfo() {
  const auto& api = WinAPI();
  AddLogFormatUtf16(u"ディスプレイ情報のセットアップ開始");
  IncLogIndent();

  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  api.Kernel32.GetVersionExA(&version);
  // Anything before NT 5 (Windows 2000) is treated as one monitor with one device and is not
  // enumerated.
  const bool oldPlatform = version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion < 5;
  int32_t monitorCount = 1;
  int32_t deviceCount = 1;
  if (!oldPlatform) {
    g_Fill = MonitorFill{};
    api.User32.EnumDisplayMonitors(nullptr, nullptr, LogMonitorInfo, 0);
    monitorCount = g_Fill.count;
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    // The loop ends at the first index refused, which equals the number of devices.
    for (deviceCount = 0; WinAPI_EnumDisplayDevices(nullptr, (DWORD)deviceCount, &device, 0); ++deviceCount) {
    }
  }
  AddLogFormatUtf16(u"モニターの数：%d  ディスプレイデバイスの数：%d", (int)monitorCount, (int)deviceCount);

  auto* entries =
      static_cast<DisplayEntry*>(ProcessHeapAlloc(sizeof(DisplayEntry) * (monitorCount > 0 ? monitorCount : 1)));
  if (!entries) {
    AddLogFormatUtf16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました");
    DecLogIndent();
    return -1;
  }
  // From here on the table holds the block, so after a later failure FreeDisplayInfo can still
  // release it.
  g_DisplayTable.entries = entries;
  g_DisplayTable.primaryIndex = 0;
  if (oldPlatform) {
    DisplayEntry* entry = &entries[0];
    if (HDC dc = api.User32.GetDC(nullptr)) {
      ReadDeviceCaps(dc, entry);
      api.User32.ReleaseDC(nullptr, dc);
    }
    entry->desktopWidth = entry->width;
    entry->desktopHeight = entry->height;
    // Left and top remain 0 from the zeroed block, which places the single monitor at the origin.
    entry->right = entry->width;
    entry->bottom = entry->height;
    CopyDeviceName(entry->deviceName, L"DISPLAY");
    entry->primary = 1;
    g_DisplayTable.count = 1;
    AddLogFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", 0, (const char16_t*)entry->deviceName,
                      (int)entry->width, (int)entry->height, (int)entry->colorBits, (int)entry->refreshRate);
  } else {
    g_Fill = MonitorFill{entries, monitorCount, 0};
    api.User32.EnumDisplayMonitors(nullptr, nullptr, LogMonitorInfo, 0);
    // The number actually filled is used, as it can be lower than the first count if a monitor was
    // unplugged in between.
    g_DisplayTable.count = g_Fill.count;
    g_Fill = MonitorFill{};
  }

  for (int32_t i = 0; i < deviceCount; ++i) {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    DisplayEntry* entry = nullptr;
    // A null name makes the mode enumeration use the current display, which is what the
    // single-monitor path needs.
    const wchar_t* modeDevice = nullptr;
    if (oldPlatform) {
      entry = &entries[0];
    } else {
      if (!WinAPI_EnumDisplayDevices(nullptr, (DWORD)i, &device, 0)) continue;
      entry = FindEntryByName(device.DeviceName);
      modeDevice = device.DeviceName;
    }
    if (!entry) continue;
    if (ReadDisplayModes(modeDevice, entry) < 0) {
      DecLogIndent();
      return -1;
    }
  }

  DecLogIndent();
  AddLogFormatUtf16(u"ディスプレイ情報のセットアップ完了");
  return 0;
}

void FreeDisplayInfo() {
  if (!g_DisplayTable.entries) return;
  // The mode lists go first, because their pointers are stored in the entries freed next.
  for (int32_t i = 0; i < g_DisplayTable.count; ++i) ProcessHeapFree(g_DisplayTable.entries[i].modes);
  ProcessHeapFree(g_DisplayTable.entries);
  g_DisplayTable = DisplayTable{};
}

namespace GraphicsPlatform {

void EnsureWinApi() { WinAPI(); }

void GetScreenMetrics(int32_t* width, int32_t* height, int32_t* colorBits, int32_t* refreshRate) {
  const auto& api = WinAPI();
  if (width) *width = api.User32.GetSystemMetrics(SM_CXSCREEN);
  if (height) *height = api.User32.GetSystemMetrics(SM_CYSCREEN);
  // Without a device context the colour depth and refresh rate keep whatever the caller put there.
  if (HDC dc = api.User32.GetDC(nullptr)) {
    if (colorBits) *colorBits = api.Gdi32.GetDeviceCaps(dc, PLANES) * api.Gdi32.GetDeviceCaps(dc, BITSPIXEL);
    if (refreshRate) *refreshRate = api.Gdi32.GetDeviceCaps(dc, VREFRESH);
    api.User32.ReleaseDC(nullptr, dc);
  }
}

void ArmFlipTimer(void* window) {
  // Setting a timer again with the same window and id replaces the old one, so repeated arming
  // does not pile up timers. The callback runs from the message loop of the window's thread.
  if (window) WinAPI().User32.SetTimer(static_cast<HWND>(window), kFlipTimerId, kFlipTimerPeriod, FlipTimerThunk);
}

void KillFlipTimer(void* window) {
  if (window) WinAPI().User32.KillTimer(static_cast<HWND>(window), kFlipTimerId);
}

int LogicalProcessorCount() {
  SYSTEM_INFO info{};
  WinAPI().Kernel32.GetSystemInfo(&info);
  return (int)info.dwNumberOfProcessors;
}

}  // namespace GraphicsPlatform

}  // namespace ReRaz
