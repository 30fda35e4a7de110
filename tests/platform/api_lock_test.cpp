// The engine API lock: recursion and strict arrival order.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "Core/RzApiLock.h"
#include "Core/RzThread.h"

using namespace ReRaz;

namespace {

// Takes only the lock's inner guard, not the API lock, so a thread can poll the count without
// joining the queue it measures.
int QueueLength() {
  EngineAPILock& lock = GetEngineAPILock();
  RZ_ENTER_LOCK(&lock.guard);
  const int n = lock.queueLength;
  LeaveTaggedCriticalSection(&lock.guard);
  return n;
}

// Has no time limit and tests for equality, so the count must come to rest at n; here the caller
// holds the API lock, which keeps the queued waiters from leaving.
void WaitForQueueLength(int n) {
  while (QueueLength() != n) SleepEngineThread(1);
}

struct Waiter {
  int index;
  std::atomic<int>* next;  // the order of acquisition
  // Stays -1 if the thread never gets the lock, which matches no expected place.
  int acquiredAs = -1;
  EngineThread thread{};
};

void TakeAndRelease(EngineThread*, void* parameter) {
  auto* waiter = static_cast<Waiter*>(parameter);
  LockEngineAPI();
  // Numbered while the lock is held, so the numbers follow the order of acquisition: the first
  // holder gets 0, the next 1.
  waiter->acquiredAs = waiter->next->fetch_add(1);
  // Recursion inside a hand-over does not disturb the queue.
  LockEngineAPI();
  UnlockEngineAPI();
  UnlockEngineAPI();
}

}  // namespace

TEST(EngineApiLock, IsRecursiveAndLeavesNoEventSignalled) {
  LockEngineAPI();
  LockEngineAPI();
  LockEngineAPI();
  EngineAPILock& lock = GetEngineAPILock();
  EXPECT_EQ(3, lock.nestCount);
  EXPECT_EQ(GetCurrentEngineThreadId(), lock.ownerThread);
  UnlockEngineAPI();
  UnlockEngineAPI();
  EXPECT_EQ(1, lock.held);
  UnlockEngineAPI();
  EXPECT_EQ(0, lock.held);
  EXPECT_EQ(0, lock.nestCount);
  EXPECT_EQ(0xFFFFFFFFu, lock.ownerThread);
  EXPECT_EQ(0, lock.queueLength);
  for (const auto& entry : lock.queue) ASSERT_EQ(0, Platform::EventIsSet(entry.event));
}

TEST(EngineApiLock, EightWaitersGetItInArrivalOrderAndTheReleaserQueuesBehind) {
  constexpr int kWaiters = 8;
  std::atomic<int> next{0};
  std::vector<Waiter> waiters(kWaiters);
  LockEngineAPI();
  for (int i = 0; i < kWaiters; ++i) {
    waiters[i].index = i;
    waiters[i].next = &next;
    ASSERT_EQ(0, StartEngineThread(&waiters[i].thread, TakeAndRelease, &waiters[i]));
    WakeEngineThread(&waiters[i].thread);
    WaitForQueueLength(i + 1);  // queued before the next one starts
  }
  UnlockEngineAPI();
  // The releasing thread asks again at once and must wait for all eight.
  LockEngineAPI();
  // The eight waiters take 0 to 7, so a releaser that queued behind them gets 8.
  const int me = next.fetch_add(1);
  UnlockEngineAPI();
  // Joining comes before acquiredAs is read and before the vector that the threads point into goes
  // away.
  for (Waiter& waiter : waiters) {
    WaitEngineThreadEnd(&waiter.thread);
    CloseEngineThread(&waiter.thread);
  }
  for (int i = 0; i < kWaiters; ++i) EXPECT_EQ(i, waiters[i].acquiredAs) << "waiter " << i;
  EXPECT_EQ(kWaiters, me);
  EXPECT_EQ(0, GetEngineAPILock().held);
  EXPECT_EQ(0, QueueLength());
}

TEST(EngineApiLock, TearDownAndSetUpAgain) {
  LockEngineAPI();
  UnlockEngineAPI();
  TearDownEngineAPILock();
  EXPECT_EQ(0, GetEngineAPILock().setUp);
  EXPECT_EQ(0u, GetEngineAPILock().queue[0].event);
  // Locking alone sets the lock up again, up to the event of queue entry 4095.
  LockEngineAPI();
  EXPECT_EQ(1, GetEngineAPILock().setUp);
  EXPECT_NE(0u, GetEngineAPILock().queue[4095].event);
  UnlockEngineAPI();
}
