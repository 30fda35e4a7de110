// The installed engine table, its call counts and the names of its rows.
#include "EnginePort.h"

#include <cstring>

namespace Trelvo {

// Fills the rows of the engine's portable modules (EnginePortEngine.cpp) and
// of the platform (Windows/EnginePortWin.cpp or Posix/EnginePortPosix.cpp).
void BindEngineRows(EngineTable* table);
void BindPlatformRows(EngineTable* table);

namespace detail {
EngineTable gEngine = DefaultEngineTable();
uint64_t gEngineCalls[static_cast<int>(EngineCall::Count)];
}  // namespace detail

const EngineTable& DefaultEngineTable() {
  static const EngineTable table = [] {
    EngineTable t;
    std::memset(&t, 0, sizeof t);
    BindEngineRows(&t);
    BindPlatformRows(&t);
    return t;
  }();
  return table;
}

EngineTable& InstalledEngineTable() { return detail::gEngine; }

void RestoreDefaultEngineTable() { detail::gEngine = DefaultEngineTable(); }

uint64_t EngineCallCount(EngineCall call) { return detail::gEngineCalls[static_cast<int>(call)]; }

void ResetEngineCallCounts() { std::memset(detail::gEngineCalls, 0, sizeof detail::gEngineCalls); }

const char* EngineCallName(EngineCall call) {
  static const char* const kNames[] = {
#define TRELVO_ROW(R, N, P, A) #N,
      TRELVO_ENGINE_CALLS(TRELVO_ROW)
#undef TRELVO_ROW
  };
  const int index = static_cast<int>(call);
  return index >= 0 && index < static_cast<int>(EngineCall::Count) ? kNames[index] : "?";
}

}  // namespace Trelvo
