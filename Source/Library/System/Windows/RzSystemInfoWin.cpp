// The start-up system report and the clipboard's text, on Windows.
#include "System/RzSystemInfo.h"

#include <cpuid.h>
#include <x86intrin.h>

#include "Core/RzCharConvert.h"
#include "Core/RzClock.h"
#include "Core/RzLog.h"
#include "Core/RzString.h"
#include "Core/Windows/RzWinApi.h"

namespace ReRaz {

namespace {

// Static storage starts as zeros, so readers see zeros and an empty name until
// LogSystemInformation has run.
SystemInformation g_Info;

// The text is a literal and is never freed. It is appended straight to "Windows", so "10" gives
// "Windows10".
struct OsName {
  const wchar_t* text;
  int32_t code;
};

// VerifyVersionInfo: is the system's version (major.minor) compared with the
// given one by the condition (VER_GREATER or VER_GREATER_EQUAL)?
bool VersionIs(BYTE condition, DWORD major, DWORD minor) {
  const auto& kernel = WinAPI().Kernel32;
  OSVERSIONINFOEXW version;
  FillBytes(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  version.dwMajorVersion = major;
  version.dwMinorVersion = minor;
  // Each call adds one field's condition to the mask, so the second must build on the first one's
  // result. The major version decides before the minor: 10.0 passes "at least 6.3" although its
  // minor number is lower.
  ULONGLONG mask = kernel.VerSetConditionMask(0, VER_MAJORVERSION, condition);
  mask = kernel.VerSetConditionMask(mask, VER_MINORVERSION, condition);
  return WinAPI_VerifyVersionInfo(&version, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE;
}

// The name's version text and the code; the build number and service-pack
// text when the version query gave them.
OsName DetectOs(DWORD* build, bool* buildKnown, wchar_t (&servicePack)[128]) {
  const auto& api = WinAPI();
  OSVERSIONINFOW version;
  // The record is zeroed because the call's result is not read. If the query fills nothing in,
  // platform 0 selects the Win32s case below.
  FillBytes(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;  // 276 bytes
  WinAPI_GetVersionEx(&version);
  *build = version.dwBuildNumber;
  *buildKnown = true;
  CopyWideStringSized(servicePack, sizeof servicePack, version.szCSDVersion);
  const DWORD major = version.dwMajorVersion;
  const DWORD minor = version.dwMinorVersion;
  switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      return {L"3.1", 0};
    case VER_PLATFORM_WIN32_WINDOWS:
      *build = version.dwBuildNumber & 0xFFFF;
      // The second character of the service-pack text tells the releases apart: 0x43 is 'C', 0x41
      // is 'A'.
      if (minor == 0) return {version.szCSDVersion[1] == 0x43 ? L"95OSR2" : L"95", 1};
      if (minor == 10) return {version.szCSDVersion[1] == 0x41 ? L"98SE" : L"98", 2};
      if (minor == 90) return {L"Me", 3};
      return {L"", 0};
    default:
      break;
  }
  // From 8 on the reported version stops at 6.2 for programs that do not
  // declare newer systems; a later major version counts as such a system too.
  const bool newFamily = major > 6 || (major == 6 && minor >= 2);
  const bool canVerify = api.Kernel32.VerifyVersionInfoW && api.Kernel32.VerSetConditionMask;
  // RtlGetVersion is asked first because it reports the real version whatever the program
  // declares, and it also gives the build and service pack.
  if (newFamily && api.Ntdll.RtlGetVersion) {
    OSVERSIONINFOEXW real;
    FillBytes(&real, 0, sizeof real);
    real.dwOSVersionInfoSize = sizeof real;  // 284 bytes
    api.Ntdll.RtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&real));
    *build = real.dwBuildNumber;
    CopyWideStringSized(servicePack, sizeof servicePack, real.szCSDVersion);
    // Windows 11 still reports major version 10, so only the build separates them: 19045 gives
    // 268, 22000 gives 269.
    if (real.dwMajorVersion >= 10)
      return real.dwBuildNumber >= 22000 ? OsName{L"11", 269} : OsName{L"10", 268};
    if (real.dwMajorVersion == 6) {
      switch (real.dwMinorVersion) {
        case 0: return {L"Vista", 264};
        case 1: return {L"7", 265};
        case 2: return {L"8", 266};
        case 3: return {L"8.1", 267};
        default: return {L"10", 268};
      }
    }
    // A major version from 7 to 9 ends here with code 0 and no version text.
    return {L"", 0};
  }
  // Comparisons can only place the version in a range, so the build is marked unknown and the
  // service pack cleared. The tests must run from newest to oldest, since the first match wins and
  // 10.0 would also pass the 6.3 test.
  if (newFamily && canVerify) {
    *buildKnown = false;
    servicePack[0] = 0;
    if (VersionIs(VER_GREATER, 10, 0)) return {L"10 After", 268};
    if (VersionIs(VER_GREATER_EQUAL, 10, 0)) return {L"10", 268};
    if (VersionIs(VER_GREATER_EQUAL, 6, 4)) return {L"10", 268};
    if (VersionIs(VER_GREATER_EQUAL, 6, 3)) return {L"8.1", 267};
    return {L"8", 266};
  }
  // Reached below 6.2, or when neither newer query exists. Versions with no row here, such as 5.2,
  // give an empty text and code 0.
  if (major == 3) return {L"NT 3.51", 260};
  if (major == 4) return {L"4.0", 261};
  if (major == 5 && minor == 0) return {L"2000", 262};
  if (major == 5 && minor == 1) return {L"XP", 263};
  if (major == 6 && minor == 0) return {L"Vista", 264};
  if (major == 6 && minor == 1) return {L"7", 265};
  return {L"", 0};
}

}  // namespace

const SystemInformation& GetSystemInformation() { return g_Info; }

int32_t DetectOperatingSystem(WChar* line, size_t size) {
  DWORD build = 0;
  bool buildKnown = false;
  wchar_t servicePack[128];
  servicePack[0] = 0;
  const OsName os = DetectOs(&build, &buildKnown, servicePack);
  WChar name[64];
  CopyWideStringSized(name, sizeof name, RZ_W("Windows"));
  AppendWideStringSized(name, sizeof name, os.text);
  // The size comes in bytes but the formatter counts units: a 512-byte line holds 256 two-byte
  // units.
  const size_t units = size / sizeof(WChar);
  if (buildKnown)
    FormatWideString(line, units, RZ_W("%s ( Build %d %s )"), name, (int)build, servicePack);
  else
    FormatWideString(line, units, RZ_W("%s"), name);
  return os.code;
}

int LogSystemInformation() {
  const auto& api = WinAPI();
  AddLogUtf16(u"システムの情報を出力します\n");
  IncLogIndent();

  WChar line[256];
  FormatWideString(line, 64, RZ_W("RIvodaz Ver%s\n"), RZ_W("3.24c"));
  WriteLogLine(0, line);

  SYSTEM_INFO system;
  api.Kernel32.GetSystemInfo(&system);
  g_Info.logicalProcessors = (int32_t)system.dwNumberOfProcessors;
  AddLogFormatUtf16(u"論理プロセッサの数 : %d", g_Info.logicalProcessors);

  AddLogUtf16(u"ＯＳ  ");
  g_Info.osCode = DetectOperatingSystem(line, sizeof line);
  AddLogFormat(RZ_W("%s"), line);

  // This outlasts the report: the finest timer period stays in force after the function returns,
  // and the Sleep(1) calls in the message pump depend on that period for their accuracy.
  if (api.Winmm.timeGetDevCaps && api.Winmm.timeBeginPeriod) {
    TIMECAPS caps;
    if (api.Winmm.timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) api.Winmm.timeBeginPeriod(caps.wPeriodMin);
  }

  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  char vendor[13] = {0};
  __cpuid(0, eax, ebx, ecx, edx);
  // CPUID leaf 0 spreads the 12 vendor characters over EBX, EDX and ECX in that order, so edx is
  // copied before ecx.
  CopyBytes(vendor, &ebx, 4);
  CopyBytes(vendor + 4, &edx, 4);
  CopyBytes(vendor + 8, &ecx, 4);
  __cpuid(1, eax, ebx, ecx, edx);
  // Kept aside because the next CPUID call overwrites edx.
  const unsigned int features = edx;
  char brand[49] = {0};
  __cpuid(0x80000000u, eax, ebx, ecx, edx);
  // The brand string needs leaves 0x80000002 to 0x80000004, 16 bytes each. The 49th byte of the
  // buffer stays zero and ends the string.
  const bool hasBrand = eax >= 0x80000004u;
  if (hasBrand) {
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
      unsigned int regs[4];
      __cpuid(0x80000002u + leaf, regs[0], regs[1], regs[2], regs[3]);
      CopyBytes(brand + leaf * 16, regs, 16);
    }
  }
  // The levels are cumulative: 1 none, 3 MMX, 4 SSE, 5 SSE2. A processor reporting SSE2 but not
  // SSE stays at 3.
  int level = 1;
  if (features & (1u << 23)) {
    level = 3;
    if (features & (1u << 25)) level = (features & (1u << 26)) ? 5 : 4;
  }

  g_Info.hasTimeStampCounter = (features & (1u << 4)) ? 1 : 0;
  const int32_t start = GetMillisecondClock();
  // Without a time stamp counter, or with a negative clock reading, the measurement is skipped and
  // both speed fields keep their old values.
  if (g_Info.hasTimeStampCounter && start >= 0) {
    const uint64_t before = __rdtsc();
    // Spins on purpose, so start-up is held for at least 100 ms. Any overshoot is counted as extra
    // speed.
    while (MillisecondClockDiff(GetMillisecondClock(), start) < 100) {
    }
    const uint64_t cycles = __rdtsc() - before;
    // 100 ms is a tenth of a second: 300,000,000 cycles give 3,000,000,000 per second and 3000
    // MHz, logged as 3.00GHz.
    g_Info.cyclesPerSecond = (int64_t)(cycles * 10);
    g_Info.clockMhz = (int32_t)(cycles / 100000.0);
    AddLogFormatUtf16(u"現時点のＣＰＵ動作速度：大体%.2fGHz", g_Info.clockMhz / 1000.0);
  }

  g_Info.hasMmx = level >= 3;
  g_Info.hasSse = level >= 4;
  g_Info.hasSse2 = level >= 5;
  if (level == 1) AddLogUtf16(u"ＭＭＸは使えません\n");
  if (level >= 3) AddLogUtf16(u"ＭＭＸ命令を使用します\n");
  if (level >= 4) AddLogUtf16(u"ＳＳＥ命令が使用可能です\n");
  if (level >= 5) AddLogUtf16(u"ＳＳＥ２命令が使用可能です\n");

  AddLogUtf16(u"ＣＰＵベンダ：");
  vendor[12] = 0;
  AddLogFormatShiftJis("%s", vendor);
  // Cleared first, so a processor without a brand string leaves the name empty.
  g_Info.processorName[0] = 0;
  if (hasBrand) {
    AddLogFormatShiftJis("\x82\x62\x82\x6F\x82\x74\x96\xBC\x81\x46%s", brand);  // "ＣＰＵ名：%s"
    ConvertCharCodeStringEx(brand, -1, 32765, g_Info.processorName, sizeof g_Info.processorName,
                            GetWideCharCode());
  }

  DecLogIndent();
  return 0;
}

// --- Clipboard ---------------------------------------------------------------

// The main window owns the clipboard once the window module exists; until
// then the calling task does.
int ReadClipboardText(WChar* buffer, int size) { return ReadClipboardTextCore(nullptr, buffer, size); }
int WriteClipboardText(const char16_t* text) { return WriteClipboardTextCore(nullptr, text); }

int ReadClipboardTextCore(void* window, WChar* buffer, int size) {
  const auto& api = WinAPI();
  if (!api.User32.OpenClipboard(static_cast<HWND>(window))) return -1;
  // Stays -1 when there is no Unicode text or the block cannot be locked.
  int result = -1;
  // The handle still belongs to the clipboard: it is locked and unlocked here but never freed, and
  // the text is copied before the clipboard closes.
  HANDLE data = api.User32.IsClipboardFormatAvailable(CF_UNICODETEXT)
                    ? api.User32.GetClipboardData(CF_UNICODETEXT)
                    : nullptr;
  if (data) {
    const SIZE_T blockSize = api.Kernel32.GlobalSize(data);
    // A 12-byte block measures as 13. Size 0 with a buffer is not a measurement: it writes nothing
    // and returns 0.
    if (!buffer || size < 0) {
      // Measuring only; a copy is always bounded by the caller's size.
      result = blockSize < 0x7FFFFFFF ? (int)blockSize + 1 : 0x7FFFFFFF;
    } else if (const auto* text = static_cast<const WChar*>(api.Kernel32.GlobalLock(data))) {
      const size_t room = (size_t)size / sizeof(WChar);
      const size_t available = blockSize / sizeof(WChar);
      size_t i = 0;
      if (room > 0) {
        // Stops at the room, the block's end or the terminator, whichever comes first. A size of
        // 10 gives room 5, so at most 4 units and the terminator; a longer text is cut and still
        // returns 0.
        for (; i + 1 < room && i < available && text[i]; ++i) buffer[i] = text[i];
        buffer[i] = 0;
      }
      api.Kernel32.GlobalUnlock(data);
      result = 0;
    }
  }
  // No path returns between opening and this call; a clipboard left open would block other
  // programs.
  api.User32.CloseClipboard();
  return result;
}

int WriteClipboardTextCore(void* window, const char16_t* text) {
  if (!text) return -1;
  const auto& api = WinAPI();
  // The terminator is counted and copied too: "abc" takes 4 units, 8 bytes.
  const size_t units = (size_t)CharCodeStringLength(1200, text) + 1;
  // The clipboard takes only movable memory.
  HGLOBAL block = api.Kernel32.GlobalAlloc(GMEM_MOVEABLE, units * sizeof(char16_t));
  // Only a null text gives -1; a failed allocation or a busy clipboard also returns 0.
  if (!block) return 0;
  if (void* memory = api.Kernel32.GlobalLock(block)) {
    CopyBytes(memory, text, units * sizeof(char16_t));
    api.Kernel32.GlobalUnlock(block);
  }
  if (!api.User32.OpenClipboard(static_cast<HWND>(window))) {
    api.Kernel32.GlobalFree(block);
    return 0;
  }
  // Must come before SetClipboardData: it drops the old contents and assigns ownership to the
  // window that opened the clipboard.
  api.User32.EmptyClipboard();
  // On success the system owns the block and it must not be freed or touched again; on failure it
  // is still ours to free.
  if (!api.User32.SetClipboardData(CF_UNICODETEXT, block)) api.Kernel32.GlobalFree(block);
  api.User32.CloseClipboard();
  return 0;
}

}  // namespace ReRaz
