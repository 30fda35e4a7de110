// The engine API lock.
#include "Core/RzApiLock.h"

#include <atomic>

namespace ReRaz {

namespace {

EngineAPILock g_ApiLock;
// Set-up may race when several threads take the lock first: one sets it up.
std::atomic<int> g_SetUpState{0};  // 0 none, 1 being set up, 2 ready

void SetUpLock() {
  int expected = 0;
  // The thread that moves the state from 0 to 1 does the set-up. A loser waits below until it
  // reads 2, so it does not enter a guard that is still being initialised.
  if (g_SetUpState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    g_ApiLock.setUp = 1;
    for (auto& entry : g_ApiLock.queue) {
      entry.thread = 0;
      entry.event = Platform::EventCreate();
    }
    g_ApiLock.queueLength = 0;
    g_ApiLock.nestCount = 0;
    g_ApiLock.held = 0;
    g_ApiLock.ownerThread = 0xFFFFFFFF;
    InitTaggedCriticalSection(&g_ApiLock.guard);
    g_SetUpState.store(2, std::memory_order_release);
    return;
  }
  while (g_SetUpState.load(std::memory_order_acquire) != 2) Platform::ThreadSleep(0);
}

}  // namespace

// Does not set the lock up: before the first LockEngineAPI the guard is not initialised and must
// not be entered.
EngineAPILock& GetEngineAPILock() { return g_ApiLock; }

void LockEngineAPI() {
  if (g_SetUpState.load(std::memory_order_acquire) != 2) SetUpLock();
  const uint32_t self = Platform::ThreadCurrentId();
  EngineAPILock& lock = g_ApiLock;
  for (;;) {
    RZ_ENTER_LOCK(&lock.guard);
    const int n = lock.queueLength;
    bool acquire = false;
    // A nested call by the owner passes at once. When the lock is free but others wait, only the
    // head of the queue may take it.
    if (lock.held) {
      acquire = lock.ownerThread == self;
    } else if (n == 0 || lock.ownerThread == self) {
      acquire = true;
    } else if (lock.queue[0].thread == self) {
      // Woken by the hand-over: leave the queue; the head's event goes to
      // the freed last place, the others move up with their threads.
      const uint64_t headEvent = lock.queue[0].event;
      // With waiters A/e1, B/e2, C/e3 and A leaving, the queue becomes B/e2, C/e3, free/e1. No
      // event is lost, and each sleeper keeps the one it waits on.
      for (int i = 1; i < n; ++i) lock.queue[i - 1] = lock.queue[i];
      lock.queue[n - 1].event = headEvent;
      lock.queue[n - 1].thread = 0;
      lock.queueLength = n - 1;
      acquire = true;
    }
    if (acquire) {
      ++lock.nestCount;
      lock.held = 1;
      lock.ownerThread = self;
      LeaveTaggedCriticalSection(&lock.guard);
      return;
    }
    if (n == kApiLockQueueSize) {
      LeaveTaggedCriticalSection(&lock.guard);
      Platform::ThreadSleep(1);
      continue;
    }
    lock.queue[n].thread = self;
    const uint64_t event = lock.queue[n].event;
    lock.queueLength = n + 1;
    LeaveTaggedCriticalSection(&lock.guard);
    Platform::EventWait(event);
    // Reset while this thread is still queued: once the loop gives the event to the freed place, a
    // new waiter may sleep on it.
    Platform::EventReset(event);
  }
}

void UnlockEngineAPI() {
  EngineAPILock& lock = g_ApiLock;
  RZ_ENTER_LOCK(&lock.guard);
  bool wake = false;
  uint64_t headEvent = 0;
  // Only the outermost release frees the lock. The head's entry stays queued until its thread
  // runs, so newcomers cannot overtake it.
  if (lock.nestCount == 1) {
    lock.held = 0;
    lock.ownerThread = 0xFFFFFFFF;
    wake = lock.queueLength > 0;
    headEvent = lock.queue[0].event;
  }
  if (lock.nestCount > 0) --lock.nestCount;
  LeaveTaggedCriticalSection(&lock.guard);
  if (wake) {
    Platform::EventSet(headEvent);
    Platform::ThreadSleep(0);
  }
}

void TearDownEngineAPILock() {
  if (g_SetUpState.load(std::memory_order_acquire) != 2) return;
  g_ApiLock.setUp = 0;
  for (auto& entry : g_ApiLock.queue) {
    if (entry.event) Platform::EventClose(entry.event);
    entry.event = 0;
    entry.thread = 0;
  }
  DeleteTaggedCriticalSection(&g_ApiLock.guard);
  // Goes back to 0 last, after the events and the guard are gone.
  g_SetUpState.store(0, std::memory_order_release);
}

}  // namespace ReRaz
