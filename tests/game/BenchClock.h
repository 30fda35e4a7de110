// Main-thread CPU time of the game's benchmarks (GetThreadTimes), in ms.
#pragma once

#include <windows.h>

inline double ThreadMs() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto ticks = [](const FILETIME& t) { return (double)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime); };
  return (ticks(kernel) + ticks(user)) / 10000.0;
}
