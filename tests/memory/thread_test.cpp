// Tagged critical sections and engine threads: the taker's record, mutual
// exclusion, the start handshake, self-suspension and wake-up, priorities.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Core/RzPlatform.h"
#include "Core/RzThread.h"

using namespace ReRaz;

// The record follows the latest enter: file, line and thread are compared after an outer enter,
// then file and line again after an inner one on the same thread.
TEST(TaggedCriticalSection, RecordsTheLastTaker) {
  TaggedCriticalSection lock;
  ASSERT_EQ(0, InitTaggedCriticalSection(&lock));
  EXPECT_EQ(0, lock.file[0]);

  // The name is 600 f's plus "tail", 604 characters, and the record must hold exactly the first
  // 511, so an overlong path loses its end and the enter still succeeds.
  const std::string longName(600, 'f');
  EXPECT_EQ(0, EnterTaggedCriticalSection(&lock, (longName + "tail").c_str(), 123));
  EXPECT_EQ(std::string(511, 'f'), std::string(lock.file));
  EXPECT_EQ(123u, lock.line);
  EXPECT_EQ(GetCurrentEngineThreadId(), lock.thread);
  // Recursive on one thread; the inner taker is recorded.
  EXPECT_EQ(0, EnterTaggedCriticalSection(&lock, "inner.cpp", 7));
  EXPECT_STREQ("inner.cpp", lock.file);
  EXPECT_EQ(7u, lock.line);
  // Each enter needs its own leave, and the section is deleted only after both.
  EXPECT_EQ(0, LeaveTaggedCriticalSection(&lock));
  EXPECT_EQ(0, LeaveTaggedCriticalSection(&lock));
  EXPECT_EQ(0, DeleteTaggedCriticalSection(&lock));
}

// Four threads each add 1 to a plain counter 20000 times under the lock; a lost update would leave
// the sum below 80000.
TEST(TaggedCriticalSection, ExcludesOtherThreads) {
  struct Shared {
    TaggedCriticalSection lock;
    int64_t counter = 0;  // not atomic: only the lock keeps it right
    std::atomic<int> ended{0};
    bool recordOk = true;
  } shared;
  InitTaggedCriticalSection(&shared.lock);
  EngineThread threads[4];
  for (EngineThread& t : threads) {
    ASSERT_EQ(0, StartEngineThread(&t,
                                   [](EngineThread*, void* parameter) {
                                     auto& s = *static_cast<Shared*>(parameter);
                                     for (int i = 0; i < 20000; ++i) {
                                       RZ_ENTER_LOCK(&s.lock);
                                       // Reading and writing back are separate steps: two threads
                                       // inside together could both read 5 and both store 6,
                                       // losing one count.
                                       const int64_t value = s.counter;
                                       if (s.lock.thread != GetCurrentEngineThreadId()) s.recordOk = false;
                                       s.counter = value + 1;
                                       LeaveTaggedCriticalSection(&s.lock);
                                     }
                                     ++s.ended;
                                   },
                                   &shared));
  }
  for (EngineThread& t : threads) WakeEngineThread(&t);
  for (EngineThread& t : threads) {
    WaitEngineThreadEnd(&t);
    CloseEngineThread(&t);
  }
  // The plain fields are read only after all four threads have ended, so these reads need no lock.
  EXPECT_EQ(4, shared.ended.load());
  EXPECT_EQ(4 * 20000, shared.counter);
  EXPECT_TRUE(shared.recordOk);
  DeleteTaggedCriticalSection(&shared.lock);
}

// Each thread must stay parked between its start and its wake, then run its function once with the
// very record it was started with.
TEST(EngineThread, HundredThreadsRunOnceEachAfterTheirResume) {
  constexpr int kThreads = 100;
  struct Slot {
    std::atomic<int> released{0};
    std::atomic<int> runs{0};
    std::atomic<int> early{0};  // ran before the creator released it
    EngineThread* expectedRecord = nullptr;
    std::atomic<int> recordOk{0};
  };
  // Static storage keeps slots and records alive for threads already started if an ASSERT in the
  // loop leaves the test early.
  static Slot slots[kThreads];
  static EngineThread records[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    slots[i].expectedRecord = &records[i];
    ASSERT_EQ(0, StartEngineThread(&records[i],
                                   [](EngineThread* record, void* parameter) {
                                     auto& s = *static_cast<Slot*>(parameter);
                                     if (!s.released.load()) ++s.early;
                                     s.recordOk = record == s.expectedRecord;
                                     ++s.runs;
                                   },
                                   &slots[i]))
        << i;
    EXPECT_EQ(1, IsEngineThreadValid(&records[i]));
    EXPECT_NE(0u, records[i].threadId);
  }
  // Give the threads every chance to run early: none may.
  SleepEngineThread(20);
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(0, slots[i].runs.load()) << i;
  for (int i = 0; i < kThreads; ++i) {
    // Set before the wake, or a prompt thread could still read 0 and be counted as early.
    slots[i].released = 1;
    WakeEngineThread(&records[i]);
  }
  for (int i = 0; i < kThreads; ++i) {
    WaitEngineThreadEnd(&records[i]);
    CloseEngineThread(&records[i]);
    EXPECT_EQ(0, IsEngineThreadValid(&records[i]));
    EXPECT_EQ(1, slots[i].runs.load()) << i;
    EXPECT_EQ(0, slots[i].early.load()) << i;
    EXPECT_EQ(1, slots[i].recordOk.load()) << i;
  }
}

TEST(EngineThread, ResumeReportsWhetherTheThreadWasSuspended) {
  // A worker that suspends itself whenever it runs out of work, as the
  // loading threads do; each wake runs exactly one round.
  struct Worker {
    std::atomic<int> rounds{0};
    std::atomic<int> stop{0};
    std::atomic<int> busy{0};
    std::atomic<int> hold{0};
  } worker;
  EngineThread thread;
  ASSERT_EQ(0, StartEngineThread(&thread,
                                 [](EngineThread*, void* parameter) {
                                   auto& w = *static_cast<Worker*>(parameter);
                                   while (!w.stop) {
                                     // Counted at the start of a round, so the creator can wait
                                     // for round i to begin before sending the next wake.
                                     ++w.rounds;
                                     w.busy = 1;
                                     while (w.hold) SleepEngineThread(0);
                                     w.busy = 0;
                                     SuspendCurrentEngineThread();
                                   }
                                 },
                                 &worker));
  // While the worker runs (held inside a round), a resume finds it running.
  worker.hold = 1;
  WakeEngineThread(&thread);
  while (!worker.busy) SleepEngineThread(0);
  // 0 means the thread was not suspended; hold keeps it inside the round, so it cannot have
  // suspended itself yet.
  EXPECT_EQ(0, ResumeEngineThread(&thread));
  worker.hold = 0;
  // The held round was number 1, so 49 more wakes bring the count to 50.
  for (int i = 2; i <= 50; ++i) {
    WakeEngineThread(&thread);  // returns once a resume met it suspended
    while (worker.rounds.load() < i) SleepEngineThread(0);
  }
  EXPECT_EQ(50, worker.rounds.load());
  // Set before the last wake: the worker returns from its suspension, sees stop and leaves the
  // loop without another round, so the count stays 50.
  worker.stop = 1;
  WakeEngineThread(&thread);
  WaitEngineThreadEnd(&thread);
  EXPECT_EQ(50, worker.rounds.load());
  CloseEngineThread(&thread);
}

TEST(EngineThread, PriorityLevels) {
  EngineThread thread;
  ASSERT_EQ(0, StartEngineThread(&thread, [](EngineThread*, void*) {}, nullptr));
  const int expected[4] = {-2, -1, 0, 2};
  for (int level = 0; level < 4; ++level) {
    SetEngineThreadPriority(&thread, level);
    EXPECT_EQ(expected[level], Platform::ThreadGetPriority(thread.handle)) << level;
  }
  // Level 3 left the value at 2; level 0 brings it back to -2, and levels outside 0 to 3 must then
  // still read -2.
  SetEngineThreadPriority(&thread, 0);
  for (int level : {4, -1, 100}) {
    SetEngineThreadPriority(&thread, level);
    EXPECT_EQ(-2, Platform::ThreadGetPriority(thread.handle)) << level;
  }
  // The thread is still parked from its start, so without this wake the wait below would not
  // return.
  WakeEngineThread(&thread);
  WaitEngineThreadEnd(&thread);
  CloseEngineThread(&thread);
}
