// Asynchronous loading: argument packing, the order in which workers take
// requests, 10,000 requests with hand-overs to the main thread, every worker
// handing over at once, the immediate thread, waits that must serve the main
// thread, withdrawing a handle's request, the running cap, and repeated
// start/stop cycles that must leave nothing behind. The test thread is the
// main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

#include "Core/RzASyncLoad.h"
#include "Core/RzHandle.h"
#include "Core/RzMemory.h"
#include "Core/RzThread.h"

using namespace ReRaz;

namespace {

using Closure = std::function<void()>;
using MainClosure = std::function<int32_t()>;

// A request whose one argument is a closure owned by the test.
void RunClosure(ASyncLoadRequest* request) {
  // The block carries only the closure's address, so the closure has to stay alive until the
  // request has run.
  int32_t offset = 0;
  (*reinterpret_cast<Closure*>(UnpackASyncArgInt64(request->arguments, &offset)))();
}

// Packs in two passes, as all requests here do: a null block only adds up the size, then the same
// call writes into the allocated block. Returns null when the allocation fails.
ASyncLoadRequest* MakeClosureRequest(Closure* closure) {
  int32_t size = 0;
  PackASyncArgInt64(nullptr, &size, reinterpret_cast<uint64_t>(closure));
  ASyncLoadRequest* request = AllocASyncLoadRequest(size);
  if (!request) return nullptr;
  request->function = RunClosure;
  int32_t offset = 0;
  PackASyncArgInt64(request->arguments, &offset, reinterpret_cast<uint64_t>(closure));
  return request;
}

// Queues and returns the slot (-1 on failure).
int32_t QueueClosure(Closure* closure) {
  ASyncLoadRequest* request = MakeClosureRequest(closure);
  int32_t slot = -1;
  if (QueueASyncLoadRequest(request, &slot) != 0) {
    // A request the queue did not accept still belongs to the caller and must be freed here. An
    // accepted one belongs to the queue.
    FreeTagged(request);
    return -1;
  }
  return slot;
}

// The closure's return value travels back to the loading thread as the result of its
// RequestMainThreadCall.
int32_t RunMainClosure(MainThreadCallRequest* request) {
  return (*reinterpret_cast<MainClosure*>(request->arguments[0]))();
}

// Called from a loading thread. The request and the closure may live on the caller's stack,
// because the call comes back only with the main thread's result.
int32_t CallOnMainThread(MainClosure* closure) {
  MainThreadCallRequest request{};
  request.function = RunMainClosure;
  request.arguments[0] = reinterpret_cast<uint64_t>(closure);
  return RequestMainThreadCall(&request);
}

// The main thread's idle loop: serve hand-overs until done() holds.
void ServeUntil(const std::function<bool()>& done) {
  // The condition is tested first, so nothing is served once it holds. The short sleep gives the
  // loading threads time to run.
  while (!done()) {
    RunMainThreadRequests();
    SleepEngineThread(1);
  }
}

// Waits without serving the main-thread queue.
void SpinUntil(const std::function<bool()>& done) {
  while (!done()) SleepEngineThread(1);
}

int LogicalProcessors() {
  // The library may answer 0 when the number is unknown. Two processors are assumed then.
  const unsigned n = std::thread::hardware_concurrency();
  return n ? (int)n : 2;
}

// Starts loading with a chosen cap and takes it down after the test. Tests that need steps between
// set-up and thread start do this by hand and set started themselves, so that TearDown still
// cleans up.
class ASyncLoadTest : public ::testing::Test {
 protected:
  // Stays false if a start step fails or the test never starts the threads, and TearDown then does
  // nothing.
  bool started = false;
  void Start(int cap = 0, int processors = LogicalProcessors()) {
    SetASyncLoadThreadCap(0);  // no earlier choice
    ASSERT_EQ(0, InitializeASyncLoad(GetCurrentEngineThreadId()));
    // Set between set-up and thread start, so the threads begin under the wanted cap.
    if (cap) SetASyncLoadThreadCap(cap);
    ASSERT_EQ(0, StartASyncLoadThreads(processors));
    started = true;
  }
  void TearDown() override {
    if (!started) return;
    // The queue is emptied before the threads are stopped. Serving goes on meanwhile, because a
    // worker may be waiting for the main thread.
    ServeUntil([] { return GetASyncLoadRequestCount() == 0; });
    EXPECT_EQ(0, StopASyncLoadThreads());
    EXPECT_EQ(0, TerminateASyncLoad());
    SetASyncLoadThreadCap(0);
  }
};

}  // namespace

TEST(ASyncLoadArguments, PackedLayoutAndRoundTrip) {
  const WChar text[] = RZ_W("ab");
  const uint8_t run[3] = {0xB1, 0xB2, 0xB3};
  // One packing sequence serves both the measuring and the writing pass, so the two cannot drift
  // apart.
  auto packAll = [&](uint8_t* block, int32_t* offset) {
    PackASyncArgInt32(block, offset, 0x11223344u);
    PackASyncArgWideString(block, offset, nullptr);
    PackASyncArgWideString(block, offset, RZ_W(""));
    PackASyncArgWideString(block, offset, text);
    PackASyncArgBytes(block, offset, run, 3);
    PackASyncArgInt64(block, offset, 0x0102030405060708ull);
  };
  int32_t size = 0;
  packAll(nullptr, &size);
  // A variable value starts with a 16-bit count that includes its own two bytes, and strings
  // include their terminator: "ab" takes 2 + 3 * 2 = 8 and the three bytes take 5. All numbers are
  // stored low byte first.
  const std::vector<uint8_t> expected = {
      0x44, 0x33, 0x22, 0x11,                          // int32
      0x02, 0x00,                                      // null string: the count alone
      0x04, 0x00, 0x00, 0x00,                          // empty string: count 4, one zero unit
      0x08, 0x00, 0x61, 0x00, 0x62, 0x00, 0x00, 0x00,  // "ab"
      0x05, 0x00, 0xB1, 0xB2, 0xB3,                    // three bytes
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // int64
  };
  ASSERT_EQ((int32_t)expected.size(), size);
  std::vector<uint8_t> block(size);
  int32_t offset = 0;
  packAll(block.data(), &offset);
  // Writing has to end exactly where measuring did, or the allocated block would be too small or
  // partly unused.
  EXPECT_EQ(size, offset);
  EXPECT_EQ(expected, block);

  // The block holds no type marks, so values must be read in the order they were packed.
  offset = 0;
  EXPECT_EQ(0x11223344u, UnpackASyncArgInt32(block.data(), &offset));
  // A null string and an empty one stay distinct: a count of 2 reads back as null, a count of 4 as
  // a pointer to a terminator.
  EXPECT_EQ(nullptr, UnpackASyncArgWideString(block.data(), &offset));
  const WChar* empty = UnpackASyncArgWideString(block.data(), &offset);
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0, empty[0]);
  const WChar* ab = UnpackASyncArgWideString(block.data(), &offset);
  ASSERT_NE(nullptr, ab);
  EXPECT_EQ(std::u16string(u"ab"), std::u16string(reinterpret_cast<const char16_t*>(ab)));
  EXPECT_EQ(0, std::memcmp(run, UnpackASyncArgBytes(block.data(), &offset), 3));
  EXPECT_EQ(0x0102030405060708ull, UnpackASyncArgInt64(block.data(), &offset));
  EXPECT_EQ(size, offset);
}

TEST(ASyncLoadArguments, ValuesTooLongForTheirCountFailTheRequest) {
  // 40,000 units take 80,000 bytes, more than a 16-bit count can hold.
  std::vector<WChar> longText(40000, (WChar)'x');
  longText.back() = 0;
  int32_t size = 0;
  PackASyncArgInt32(nullptr, &size, 1);
  PackASyncArgWideString(nullptr, &size, longText.data());
  // A value packed after the failed one must not turn the size positive again, so a single check
  // at the end covers the whole block.
  PackASyncArgInt32(nullptr, &size, 2);
  EXPECT_LT(size, 0);
  // The negative size is refused by the allocation, so a caller that tests for null needs no check
  // of its own.
  EXPECT_EQ(nullptr, AllocASyncLoadRequest(size));
  std::vector<uint8_t> bytes(70000);
  size = 0;
  PackASyncArgBytes(nullptr, &size, bytes.data(), (int32_t)bytes.size());
  EXPECT_LT(size, 0);
  // Counts at the edge of 16 bits (the count includes its own two bytes): a
  // value that fits round-trips with the one after it, one that does not
  // fails the whole block.
  struct Edge {
    bool wide;
    int32_t length;  // bytes, or wide units before the terminator
    bool fits;
  };
  // For bytes, 65533 + 2 = 65535 just fits and one more does not. Wide strings have even counts:
  // 32765 units and a terminator give 65532 + 2 = 65534, while one more unit gives 65536.
  const Edge edges[] = {{false, 0xFFFF - 2, true}, {false, 0x10000 - 2, false},
                        {true, (0xFFFE - 2) / 2 - 1, true}, {true, (0x10000 - 2) / 2 - 1, false}};
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.length);
    // One unit more than the length, for the terminator. The byte rows take their data from bytes
    // instead.
    std::vector<WChar> text((size_t)e.length + 1, (WChar)'w');
    text.back() = 0;
    auto pack = [&](uint8_t* block, int32_t* offset) {
      if (e.wide) PackASyncArgWideString(block, offset, text.data());
      else PackASyncArgBytes(block, offset, bytes.data(), e.length);
      // A known value placed behind the edge value. It reads back correctly only if the reader
      // skips exactly the full count.
      PackASyncArgInt32(block, offset, 0xA5A5A5A5u);
    };
    size = 0;
    pack(nullptr, &size);
    if (!e.fits) {
      EXPECT_LT(size, 0);
      continue;
    }
    // The limit applies to each count, not to the block: with the four bytes of the marker these
    // blocks are longer than 65535.
    ASSERT_GT(size, 0xFFFF);
    std::vector<uint8_t> block((size_t)size);
    int32_t offset = 0;
    pack(block.data(), &offset);
    offset = 0;
    if (e.wide) EXPECT_EQ((size_t)e.length, std::u16string(reinterpret_cast<const char16_t*>(
                                                   UnpackASyncArgWideString(block.data(), &offset))).size());
    else UnpackASyncArgBytes(block.data(), &offset);
    EXPECT_EQ(0xA5A5A5A5u, UnpackASyncArgInt32(block.data(), &offset));
    EXPECT_EQ(size, offset);
  }
}

TEST_F(ASyncLoadTest, RequestsOfOneMillisecondAreTakenHighestSlotFirst) {
  // Set up by hand instead of through Start, because the requests have to be queued before any
  // thread exists.
  SetASyncLoadThreadCap(0);
  ASSERT_EQ(0, InitializeASyncLoad(GetCurrentEngineThreadId()));
  // A single running worker takes the requests one after another, which makes their order
  // observable and lets them share the vector without a lock.
  SetASyncLoadThreadCap(1);
  std::vector<int> order;
  Closure closures[3];
  ASyncLoadRequest* requests[3];
  for (int i = 0; i < 3; ++i) {
    closures[i] = [&order, i] { order.push_back(i); };
    requests[i] = MakeClosureRequest(&closures[i]);
    ASSERT_EQ(0, QueueASyncLoadRequest(requests[i]));  // no threads yet: nothing runs
    EXPECT_EQ(i, requests[i]->slot);
  }
  EXPECT_EQ(3, GetASyncLoadRequestCount());
  // Equal times leave the slot number as the only thing that decides the order.
  for (ASyncLoadRequest* request : requests) request->queuedTime = requests[0]->queuedTime;
  ASSERT_EQ(0, StartASyncLoadThreads(LogicalProcessors()));
  // From here on TearDown has threads to stop.
  started = true;
  EXPECT_EQ(3, GetASyncLoadRequestCount()) << "starting the threads wakes none";
  WakeASyncLoadThreads(0);
  ServeUntil([] { return GetASyncLoadRequestCount() == 0; });
  EXPECT_EQ((std::vector<int>{2, 1, 0}), order);
}

TEST_F(ASyncLoadTest, TenThousandRequestsCompleteWithTheirResults) {
  Start();
  constexpr int kRequests = 10000;
  struct Job {
    int32_t index;
    uint64_t value;
    std::u16string name;
  };
  // The task is stored as a plain function pointer and cannot capture, so what it shares with the
  // test is static.
  static std::vector<int64_t> s_Results;
  static std::atomic<int> s_Done;
  static std::atomic<int> s_HandOvers;
  static std::atomic<int> s_OffMainHandOvers;
  // No correct result is negative, so -1 marks a request that never ran.
  s_Results.assign(kRequests, -1);
  s_Done = 0;
  s_HandOvers = 0;
  s_OffMainHandOvers = 0;
  std::set<uint32_t> workers;
  std::mutex workersLock;
  static std::set<uint32_t>* s_Workers;
  static std::mutex* s_WorkersLock;
  // The statics point at objects in this frame. That holds because the test waits for the last
  // request before it leaves.
  s_Workers = &workers;
  s_WorkersLock = &workersLock;

  // Unpacks number, value and name, and stores three times the value, plus 1 if the name arrived
  // intact. Each request writes its own element of s_Results, so that vector needs no lock.
  auto task = [](ASyncLoadRequest* request) {
    int32_t offset = 0;
    const int32_t index = (int32_t)UnpackASyncArgInt32(request->arguments, &offset);
    const uint64_t value = UnpackASyncArgInt64(request->arguments, &offset);
    const WChar* name = UnpackASyncArgWideString(request->arguments, &offset);
    const std::string digits = std::to_string(index);
    const std::u16string expectedName = u"job" + std::u16string(digits.begin(), digits.end());
    int64_t result = (int64_t)value * 3 + (std::u16string(reinterpret_cast<const char16_t*>(name)) == expectedName);
    if (index % 50 == 0) {
      // Hand one call to the main thread and use its result.
      MainClosure onMain = [index] {
        if (!IsMainThread()) ++s_OffMainHandOvers;
        return index + 1;
      };
      // A correct answer adds nothing, so hand-over requests can be checked by the same formula as
      // the others, and a wrong one shifts the result.
      result += CallOnMainThread(&onMain) - (index + 1);
      ++s_HandOvers;
    }
    {
      std::lock_guard<std::mutex> guard(*s_WorkersLock);
      s_Workers->insert(GetCurrentEngineThreadId());
    }
    s_Results[index] = result;
    // Raised after the result is stored, so a main thread that sees the full count can read every
    // result.
    ++s_Done;
  };
  for (int32_t i = 0; i < kRequests; ++i) {
    const std::string digits = std::to_string(i);
    std::vector<WChar> name = {(WChar)'j', (WChar)'o', (WChar)'b'};
    for (char c : digits) name.push_back((WChar)c);
    // The packing reads up to a terminator, which the vector does not add by itself.
    name.push_back(0);
    const uint64_t value = (uint64_t)i * 7919u;
    int32_t size = 0;
    PackASyncArgInt32(nullptr, &size, (uint32_t)i);
    PackASyncArgInt64(nullptr, &size, value);
    PackASyncArgWideString(nullptr, &size, name.data());
    ASyncLoadRequest* request = AllocASyncLoadRequest(size);
    ASSERT_NE(nullptr, request);
    request->function = task;
    int32_t offset = 0;
    PackASyncArgInt32(request->arguments, &offset, (uint32_t)i);
    PackASyncArgInt64(request->arguments, &offset, value);
    PackASyncArgWideString(request->arguments, &offset, name.data());
    ASSERT_EQ(0, QueueASyncLoadRequest(request));
  }
  // Both conditions are needed: the count reaches its goal inside the last task, while that
  // request leaves the queue a little later.
  ServeUntil([] { return s_Done == kRequests && GetASyncLoadRequestCount() == 0; });
  // For i = 2 the value is 15838, so the result must be 47514 + 1 = 47515.
  for (int32_t i = 0; i < kRequests; ++i) ASSERT_EQ((int64_t)i * 7919 * 3 + 1, s_Results[i]) << i;
  // Every fiftieth request hands over, which makes 10000 / 50 = 200.
  EXPECT_EQ(kRequests / 50, s_HandOvers.load());
  EXPECT_EQ(0, s_OffMainHandOvers.load());
  EXPECT_LE(workers.size(), (size_t)kASyncLoadWorkerCount);
  for (uint32_t id : workers) EXPECT_NE(GetCurrentEngineThreadId(), id);
}

TEST_F(ASyncLoadTest, EveryWorkerHandsOneCallToTheMainThreadAtOnce) {
  Start(kASyncLoadWorkerCount);
  std::atomic<int> arrived{0};
  std::atomic<int> finished{0};
  std::atomic<int> wrongResults{0};
  std::atomic<int> offMain{0};
  std::mutex lock;
  std::set<uint32_t> threads;
  // Both vectors get their full size up front, because the requests hold addresses of their
  // elements.
  std::vector<Closure> closures(kASyncLoadWorkerCount);
  std::vector<MainClosure> onMain(kASyncLoadWorkerCount);
  for (int i = 0; i < kASyncLoadWorkerCount; ++i) {
    onMain[i] = [&, i] {
      if (!IsMainThread()) ++offMain;
      return 1000 + i;
    };
    closures[i] = [&, i] {
      {
        std::lock_guard<std::mutex> guard(lock);
        threads.insert(GetCurrentEngineThreadId());
      }
      // Nobody goes on before all 32 hold a request: 32 distinct workers.
      ++arrived;
      while (arrived < kASyncLoadWorkerCount) SleepEngineThread(1);
      // All workers get here together and each waits for its own answer. The distinct values 1000
      // + i would show an answer given to the wrong worker.
      if (CallOnMainThread(&onMain[i]) != 1000 + i) ++wrongResults;
      ++finished;
    };
    ASSERT_GE(QueueClosure(&closures[i]), 0);
  }
  ServeUntil([&] { return finished == kASyncLoadWorkerCount && GetASyncLoadRequestCount() == 0; });
  EXPECT_EQ(0, wrongResults.load());
  EXPECT_EQ(0, offMain.load());
  std::set<uint32_t> workerIds;
  for (int i = 0; i < kASyncLoadWorkerCount; ++i) workerIds.insert(GetASyncLoadThreadRecord(i)->thread.threadId);
  // Equal sets mean that each worker took exactly one request and no other thread ran any.
  EXPECT_EQ(workerIds, threads);
}

TEST_F(ASyncLoadTest, WaitRunsAnUntakenRequestOnTheImmediateThreadWhileAllWorkersAreBusy) {
  Start(kASyncLoadWorkerCount);
  std::atomic<int> busy{0};
  std::atomic<int> release{0};
  // Each copy reports itself busy and then holds its worker until release is set.
  std::vector<Closure> blockers(kASyncLoadWorkerCount, [&] {
    ++busy;
    while (!release) SleepEngineThread(1);
  });
  for (Closure& blocker : blockers) ASSERT_GE(QueueClosure(&blocker), 0);
  // From here on no worker is free, so the request queued next can only be run by the wait itself.
  SpinUntil([&] { return busy == kASyncLoadWorkerCount; });

  uint32_t ranOn = 0;
  int32_t mainResult = 0;
  MainClosure onMain = [] { return IsMainThread() ? 7 : -7; };
  Closure waited = [&] {
    ranOn = GetCurrentEngineThreadId();
    mainResult = CallOnMainThread(&onMain);  // the waiting main thread serves it
  };
  const int32_t slot = QueueClosure(&waited);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(0, WaitASyncLoadRequest(slot));
  // The wait did not run the closure on the calling thread: it went to the immediate thread, which
  // could then hand a call to the main thread like any worker.
  EXPECT_EQ(GetASyncLoadThreadRecord(kASyncLoadImmediateThread)->thread.threadId, ranOn);
  EXPECT_EQ(7, mainResult);
  EXPECT_EQ(kASyncLoadWorkerCount, GetASyncLoadRequestCount()) << "the blockers still run";
  EXPECT_EQ(-1, WaitASyncLoadRequest(slot)) << "the slot is empty now";
  int offMain = 0;
  // Waiting is refused on a thread other than the main one.
  std::thread([&] { offMain = WaitASyncLoadRequest(0); }).join();
  EXPECT_EQ(-1, offMain);
  // The blockers must be let go before the queue can empty. They use variables of this frame, so
  // the test may not return earlier.
  release = 1;
  ServeUntil([] { return GetASyncLoadRequestCount() == 0; });  // the blockers use this frame
}

TEST_F(ASyncLoadTest, WaitOnATakenRequestServesTheWorkersHandOver) {
  Start(1);
  std::atomic<int> running{0};
  std::atomic<int> go{0};
  std::atomic<int> finished{0};
  int32_t handed = 0;
  MainClosure onMain = [] { return IsMainThread() ? 41 : -1; };
  Closure request = [&] {
    running = 1;
    while (!go) SleepEngineThread(1);
    handed = CallOnMainThread(&onMain);
    finished = 1;
  };
  const int32_t slot = QueueClosure(&request);
  // Makes sure the worker has taken the request, so the wait below cannot pass it to the immediate
  // thread.
  SpinUntil([&] { return running == 1; });
  go = 1;
  // The worker needs the main thread while the main thread waits for it.
  ASSERT_EQ(0, WaitASyncLoadRequest(slot));
  EXPECT_EQ(1, finished.load());
  EXPECT_EQ(41, handed);
  EXPECT_EQ(0, GetASyncLoadRequestCount()) << "the worker removed it before the wait ended";
}

TEST_F(ASyncLoadTest, FreeingAHandleWithdrawsItsUntakenRequestAndWaitsForATakenOne) {
  Start(1);
  const int type = 20;
  // The release callback is registered as a plain function, so the test reaches its values through
  // statics.
  static std::atomic<int> s_TaskDone{0};
  static std::atomic<int> s_DoneWhenReleased{-1};
  ASSERT_EQ(0, RegisterHandleType(type, sizeof(HandleRecordHeader), 64, nullptr,
                                  [](HandleRecordHeader*) {
                                    // Notes whether the loading task had finished at the moment
                                    // the handle was released.
                                    s_DoneWhenReleased = s_TaskDone.load();
                                    return 0;
                                  },
                                  nullptr, RZ_W("Load")));
  // The only running worker is held, so the next request stays untaken.
  std::atomic<int> busy{0};
  std::atomic<int> release{0};
  Closure blocker = [&] {
    busy = 1;
    while (!release) SleepEngineThread(1);
  };
  ASSERT_GE(QueueClosure(&blocker), 0);
  SpinUntil([&] { return busy == 1; });

  std::atomic<int> ran{0};
  Closure neverRuns = [&] { ran = 1; };
  // With the one worker held, the request queued for this handle stays untaken, which is the case
  // the free has to withdraw.
  const int32_t handle = AllocTypedHandle(type, 0, -1);
  ASSERT_EQ(0, QueueASyncLoadRequestForHandle(handle, MakeClosureRequest(&neverRuns)));
  EXPECT_EQ(1, IsHandleASyncLoading(handle));
  EXPECT_EQ(2, GetASyncLoadRequestCount());
  ASSERT_EQ(0, FreeTypedHandle(handle, 0, 0));
  EXPECT_EQ(nullptr, GetHandleRecord(handle));
  EXPECT_EQ(1, GetASyncLoadRequestCount()) << "withdrawn";
  release = 1;
  ServeUntil([] { return GetASyncLoadRequestCount() == 0; });
  // The worker has been free since release was set, so a request left behind in the queue would
  // have run by now.
  EXPECT_EQ(0, ran.load());

  // A taken request: the removal that refuses taken requests gives -2, and
  // the free waits until the request has ended the handle's operation.
  std::atomic<int> waiting{0};
  // Captured by reference and assigned before the request is queued, so the closure sees the real
  // handle.
  int32_t taken = -1;
  MainClosure onMain = [&] { return waiting.load(); };
  Closure loads = [&] {
    waiting = 1;
    // The main thread may already be inside FreeTypedHandle by now, so the free has to serve
    // hand-overs while it waits, or neither side could go on.
    CallOnMainThread(&onMain);
    // Set before the handle's operation ends. The release can follow the next line at once and
    // must find 1 here.
    s_TaskDone = 1;
    DecHandleASyncCount(taken);
  };
  taken = AllocTypedHandle(type, 0, -1);
  ASSERT_EQ(0, QueueASyncLoadRequestForHandle(taken, MakeClosureRequest(&loads)));
  // Waits until the worker is inside the request, so the removal below meets a taken one.
  SpinUntil([&] { return waiting == 1; });
  const int32_t slot = GetHandleRecord(taken)->asyncRequest;
  EXPECT_EQ(-2, DeleteASyncLoadRequest(slot, 1));
  ASSERT_EQ(0, FreeTypedHandle(taken, 0, 0));
  EXPECT_EQ(1, s_DoneWhenReleased.load());
  EXPECT_EQ(nullptr, GetHandleRecord(taken));
  EXPECT_EQ(0, UnregisterHandleType(type));
}

TEST_F(ASyncLoadTest, TheRunningCapFollowsTheProcessorCount) {
  const struct {
    int processors;
    int cap;
  } cases[] = {{1, 1}, {2, 1}, {3, 2}, {8, 7}};
  for (const auto& c : cases) {
    SetASyncLoadThreadCap(0);
    ASSERT_EQ(0, InitializeASyncLoad(GetCurrentEngineThreadId()));
    // A second set-up without a termination in between is refused.
    EXPECT_EQ(-1, InitializeASyncLoad(GetCurrentEngineThreadId()));
    ASSERT_EQ(0, StartASyncLoadThreads(c.processors));
    EXPECT_EQ(c.cap, GetASyncLoadThreadCap()) << c.processors << " processors";
    ASSERT_EQ(0, StopASyncLoadThreads());
    ASSERT_EQ(0, TerminateASyncLoad());
  }
  // The last pass has already terminated the system, so another call has nothing to end.
  EXPECT_EQ(-1, TerminateASyncLoad());
  // A cap chosen before set-up is applied at the start, clamped to the workers.
  SetASyncLoadThreadCap(100);
  ASSERT_EQ(0, InitializeASyncLoad(GetCurrentEngineThreadId()));
  ASSERT_EQ(0, StartASyncLoadThreads(4));
  EXPECT_EQ(kASyncLoadWorkerCount, GetASyncLoadThreadCap());
  SetASyncLoadThreadCap(0);
  // Once the threads run, 0 no longer asks for the processor rule: the cap becomes 1, not the 3
  // that four processors would give.
  EXPECT_EQ(1, GetASyncLoadThreadCap());
  started = true;
}

TEST(ASyncLoadRefusals, OutsideTheLoadingThreadsAndTheMainThread) {
  ASSERT_EQ(0, InitializeASyncLoad(GetCurrentEngineThreadId()));
  MainClosure closure = [] { return 5; };
  EXPECT_EQ(-1, CallOnMainThread(&closure)) << "the main thread is no loading thread";
  int fromOther = 0;
  // A thread that is neither the main thread nor a loading thread may not serve the main-thread
  // queue.
  std::thread([&] {
    fromOther = RunMainThreadRequests();
    EXPECT_EQ(0, IsMainThread());
  }).join();
  EXPECT_EQ(-1, fromOther);
  EXPECT_EQ(1, IsMainThread());
  // No request was queued, so slot 5 is empty, and -1 is no slot at all. Removal and waiting
  // refuse these instead of blocking.
  EXPECT_EQ(-1, DeleteASyncLoadRequest(5, 0));
  EXPECT_EQ(-1, DeleteASyncLoadRequest(-1, 0));
  EXPECT_EQ(-1, WaitASyncLoadRequest(5));
  ASSERT_EQ(0, TerminateASyncLoad());
  EXPECT_EQ(-1, RunMainThreadRequests()) << "not set up";
}

namespace {

// Counts the threads of this process, through a system snapshot on Windows and the entries of
// /proc/self/task elsewhere.
int CountThreads() {
#ifdef _WIN32
  int count = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry;
  // Windows requires the structure's size to be filled in before the first entry is read.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // The snapshot lists the threads of every process, whatever process id is passed in, so
    // foreign ones are skipped.
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
#else
  int count = 0;
  // Each thread has one directory entry. Names that begin with a dot are the directory itself and
  // its parent.
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
#endif
}

// Open kernel handles (Windows) or file descriptors.
int CountHandles() {
  int count = 0;
#ifdef _WIN32
  // Handle values are multiples of four, so each candidate below 0x10000 is probed, and the query
  // succeeds for open ones only.
  for (uintptr_t value = 4; value < 0x10000; value += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
#else
  // The listing includes the descriptor opened to read it. Both counts contain it, so the
  // comparison is not affected.
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
#endif
  return count;
}

// One life of the loading system with handle-bound requests and hand-overs.
void LoadingCycle(int type, int requests) {
  // These are plain assertions in a helper: a failure leaves this function but not the test, so
  // the caller has to check for one.
  ASSERT_EQ(0, InitializeASyncLoad(GetCurrentEngineThreadId()));
  ASSERT_EQ(0, RegisterHandleType(type, sizeof(HandleRecordHeader) + 8, 1024, nullptr, nullptr, nullptr,
                                  RZ_W("Cycle")));
  ASSERT_EQ(0, StartASyncLoadThreads(LogicalProcessors()));
  auto task = [](ASyncLoadRequest* request) {
    int32_t offset = 0;
    const int32_t handle = (int32_t)UnpackASyncArgInt32(request->arguments, &offset);
    MainThreadCallRequest call{};
    // Halves the handle on the main thread. The task compares this with its own handle >> 1 to see
    // that the right answer came back.
    call.function = [](MainThreadCallRequest* r) { return (int32_t)(r->arguments[0] >> 1); };
    call.arguments[0] = (uint64_t)handle;
    HandleRecordHeader* record = GetHandleRecord(handle);
    // The result is written before the count drops, because a thread waiting for the handle may
    // read it as soon as the operation ends.
    record->asyncResult = RequestMainThreadCall(&call) == handle >> 1 ? 1 : -1;
    DecHandleASyncCount(handle);
  };
  std::vector<int32_t> handles;
  for (int i = 0; i < requests; ++i) {
    const int32_t handle = AllocTypedHandle(type, 0, -1);
    ASSERT_GE(handle, 0);
    int32_t size = 0;
    PackASyncArgInt32(nullptr, &size, (uint32_t)handle);
    ASyncLoadRequest* request = AllocASyncLoadRequest(size);
    request->function = task;
    int32_t offset = 0;
    PackASyncArgInt32(request->arguments, &offset, (uint32_t)handle);
    ASSERT_EQ(0, QueueASyncLoadRequestForHandle(handle, request));
    handles.push_back(handle);
  }
  // Half are waited for by handle, the rest through their requests.
  for (size_t i = 0; i < handles.size(); ++i) {
    if (i % 2 == 0) {
      ASSERT_EQ(0, ValidateHandleWaitLoad(handles[i]));
    } else {
      const int32_t slot = GetHandleRecord(handles[i])->asyncRequest;
      // The slot is already negative if the request has left the queue. A wait may also find the
      // slot empty by now, so its result is not checked.
      if (slot >= 0) WaitASyncLoadRequest(slot);
      ASSERT_EQ(0, ValidateHandleWaitLoad(handles[i]));
    }
    EXPECT_EQ(1, GetHandleRecord(handles[i])->asyncResult);
  }
  // Switched on for the deletions, so that the cycle also goes through the handling of deferred
  // frees.
  SetASyncLoadEnabled(1);
  for (int32_t handle : handles) ASSERT_EQ(0, DeleteEngineHandle(handle));
  // The engine's shutdown order: loading off, wait for the queue (a request
  // leaves it just after its task ended the handle's operation), then every
  // deferred free.
  SetASyncLoadEnabled(0);
  // Hand-overs and deferred frees are both served while waiting, since remaining requests may
  // depend on the main thread.
  while (GetASyncLoadRequestCount() > 0) {
    ProcessDeferredHandleFrees(0);
    RunMainThreadRequests();
    SleepEngineThread(1);
  }
  ASSERT_EQ(0, ProcessDeferredHandleFrees(1));
  ASSERT_EQ(0, StopASyncLoadThreads());
  ASSERT_EQ(0, TerminateASyncLoad());
  // The type goes last, when no handle of it is left.
  ASSERT_EQ(0, UnregisterHandleType(type));
}

}  // namespace

TEST(ASyncLoadLifecycle, TwentyStartStopCyclesLeaveNothingBehind) {
  SetASyncLoadThreadCap(0);
  const int type = 21;
  // Warm-up: the platform's own first uses (under Wine the first cycle loads
  // libraries with their handles). No SCOPED_TRACE below: under Windows it
  // starts a thread of GoogleTest's own.
  LoadingCycle(type, 24);
  // Counted after the warm-up cycle, so that what the platform sets up once and keeps is not taken
  // for something left behind.
  const int threadsBefore = CountThreads();
  const int handlesBefore = CountHandles();
  const uint32_t blocksBefore = GetAllocCount();
  for (int cycle = 0; cycle < 20; ++cycle) {
    LoadingCycle(type, 24);
    // A fatal failure inside the helper only returns from the helper, so the loop has to stop the
    // test itself.
    ASSERT_FALSE(HasFatalFailure()) << "cycle " << cycle;
  }
  // An ended thread may take a moment to leave the process's list.
  int threadsAfter = CountThreads();
  // Polls at most 500 times and stops early once the count is back down.
  for (int i = 0; i < 500 && threadsAfter > threadsBefore; ++i) {
    SleepEngineThread(10);
    threadsAfter = CountThreads();
  }
  // A thread that was still ending when counted before may be gone now.
  EXPECT_LE(threadsAfter, threadsBefore);
  EXPECT_EQ(handlesBefore, CountHandles());
  // Any block a cycle failed to free would remain in this count, and twenty cycles would add it up
  // twenty times.
  EXPECT_EQ(blocksBefore, GetAllocCount());
}
