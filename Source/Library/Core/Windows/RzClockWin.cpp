// The clocks' Windows side: the performance counter and the multimedia timer
// through the engine's API table.
#include "Core/RzClock.h"

#include "Core/Windows/RzWinApi.h"

namespace ReRaz {

namespace ClockPlatform {

int64_t ReadCounterFrequency() {
  LARGE_INTEGER frequency;
  // Zero stands for a counter that cannot be used, so a caller must test the result before
  // dividing by it.
  if (!WinAPI().Kernel32.QueryPerformanceFrequency(&frequency)) return 0;
  return frequency.QuadPart;
}

int64_t ReadCounter() {
  LARGE_INTEGER count;
  WinAPI().Kernel32.QueryPerformanceCounter(&count);
  return count.QuadPart;
}

bool ReadMilliseconds(uint32_t* milliseconds) {
  // Null when winmm or this entry did not load; the false result then leaves *milliseconds
  // untouched.
  const auto timeGetTimeEntry = WinAPI().Winmm.timeGetTime;
  if (!timeGetTimeEntry) return false;
  *milliseconds = timeGetTimeEntry();
  return true;
}

}  // namespace ClockPlatform

namespace {
// The order runs from year down to second; the weekday and milliseconds of SYSTEMTIME are dropped.
void StoreSystemTime(const SYSTEMTIME& time, int32_t dateTime[6]) {
  dateTime[0] = time.wYear;
  dateTime[1] = time.wMonth;
  dateTime[2] = time.wDay;
  dateTime[3] = time.wHour;
  dateTime[4] = time.wMinute;
  dateTime[5] = time.wSecond;
}
}  // namespace

int GetLocalDateTime(int32_t dateTime[6]) {
  SYSTEMTIME time;
  WinAPI().Kernel32.GetLocalTime(&time);
  StoreSystemTime(time, dateTime);
  return 0;
}

int FileTimeToLocalDateTime(const _FILETIME* fileTime, int32_t dateTime[6]) {
  const auto& kernel = WinAPI().Kernel32;
  FILETIME local;
  SYSTEMTIME time;
  // A file time is UTC, so it is shifted to local time before it is split into fields. If either
  // step fails, dateTime keeps its old contents.
  if (!kernel.FileTimeToLocalFileTime(fileTime, &local) || !kernel.FileTimeToSystemTime(&local, &time))
    return -1;
  StoreSystemTime(time, dateTime);
  return 0;
}

}  // namespace ReRaz
