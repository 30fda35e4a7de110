// The clocks' host side: the monotonic clock in nanoseconds stands in for the
// performance counter and, in milliseconds, for the multimedia timer.
#include "Core/RzClock.h"

#include <time.h>

namespace ReRaz {

namespace ClockPlatform {

int64_t ReadCounterFrequency() { return 1000000000; }

int64_t ReadCounter() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

bool ReadMilliseconds(uint32_t* milliseconds) {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  *milliseconds = (uint32_t)((uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000);
  return true;
}

}  // namespace ClockPlatform

int GetLocalDateTime(int32_t dateTime[6]) {
  const time_t now = ::time(nullptr);
  tm local;
  ::localtime_r(&now, &local);
  dateTime[0] = local.tm_year + 1900;
  dateTime[1] = local.tm_mon + 1;
  dateTime[2] = local.tm_mday;
  dateTime[3] = local.tm_hour;
  dateTime[4] = local.tm_min;
  dateTime[5] = local.tm_sec;
  return 0;
}

}  // namespace ReRaz
