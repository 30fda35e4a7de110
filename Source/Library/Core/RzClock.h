// The engine's clocks: a 31-bit millisecond clock for time stamps and
// time-outs, a microsecond clock, and a raw high-resolution count for short
// precise waits, with conversions; and the local date and time.
//
// Raw timer units are performance-counter counts while the counter is in use,
// else milliseconds (the multimedia timer stands in).
#pragma once

#include <cstdint>

#include "Core/RzBase.h"

#ifdef _WIN32
struct _FILETIME;
#endif

namespace ReRaz {

// timeGetTime masked to 31 bits (0..0x7FFFFFFF, wrapping to 0); -1 when the
// multimedia timer library is not there.
int32_t GetMillisecondClock();

// later - earlier for two millisecond-clock readings, correct across the
// clock's 31-bit wrap: a plain 32-bit difference would come out negative.
inline int32_t MillisecondClockDiff(int32_t later, int32_t earlier) {
  const uint32_t difference = ((uint32_t)later - (uint32_t)earlier) & 0x7FFFFFFFu;
  return (int32_t)(difference << 1) >> 1;
}

// Microseconds; -1 when the multimedia timer library is not there.
int64_t GetMicrosecondClock();
// Performance-counter counts, or milliseconds while the counter is not in use
// (0 without the multimedia timer library).
int64_t GetRawTimerCount();

int64_t MillisecondsToTimerCount(int64_t milliseconds);
int64_t TimerCountToMicroseconds(int64_t count);
int64_t TimerCountToNanoseconds(int64_t count);

// Reads the counter's frequency; the counter is in use when it has one.
// Engine start-up calls it; the clocks also call it on their first use.
int InitTimerFrequency();
// The window set-up's precision test switches the counter off (0) when it
// cannot be trusted; the millisecond timer then stands in.
void SetTimerCounterInUse(int inUse);
int IsTimerCounterInUse();
// Counts per second of raw timer units (1000 while the counter is not in use).
int64_t GetTimerFrequency();

// Year, month, day, hour, minute, second of the local time; 0.
int GetLocalDateTime(int32_t dateTime[6]);
#ifdef _WIN32
// The same six values for a file time, in local time; 0, or -1 when the
// conversion fails (dateTime is then left alone).
int FileTimeToLocalDateTime(const _FILETIME* fileTime, int32_t dateTime[6]);
#endif

// --- Platform side (Windows/RzClockWin.cpp, Posix/RzClockPosix.cpp) ---
namespace ClockPlatform {
// Counts per second of the high-resolution counter; 0 when there is none.
int64_t ReadCounterFrequency();
int64_t ReadCounter();
// The full 32-bit multimedia-timer milliseconds; false without the library.
bool ReadMilliseconds(uint32_t* milliseconds);
}  // namespace ClockPlatform

}  // namespace ReRaz
