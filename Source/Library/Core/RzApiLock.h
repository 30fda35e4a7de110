// The engine API lock: one process-wide lock over the engine's life-cycle
// calls (start, stop, the message pump). Recursive per thread, and handed
// over strictly in arrival order: a waiting thread joins a FIFO and sleeps on
// an event of its own; a release wakes exactly the first waiter, and the lock
// stays free until that thread runs.
#pragma once

#include <cstdint>

#include "Core/RzThread.h"

namespace ReRaz {

constexpr int kApiLockQueueSize = 4096;

struct EngineAPILock {
  int32_t nestCount;
  int32_t held;
  uint32_t ownerThread;  // 0xFFFFFFFF once the last level is released
  struct {
    uint64_t thread;  // 0: free entry
    uint64_t event;
  } queue[kApiLockQueueSize];
  int32_t setUp;
  int32_t queueLength;
  TaggedCriticalSection guard;
};

void LockEngineAPI();
void UnlockEngineAPI();
// Closes the events and deletes the guard; the next LockEngineAPI sets the
// lock up again. Only when no thread uses the lock.
void TearDownEngineAPILock();

// The lock's record, for diagnostics and tests; read it under its guard.
EngineAPILock& GetEngineAPILock();

}  // namespace ReRaz
