// The handle manager: handle numbering (slot choice, check numbers),
// validation, deferred frees, the bulk free with its keep predicate, release
// callbacks that keep their record, waits for pending asynchronous
// operations, record growth and the node lists. No loading threads run here:
// the test thread is the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Core/RzASyncLoad.h"
#include "Core/RzHandle.h"
#include "Core/RzMemory.h"
#include "Core/RzThread.h"

using namespace ReRaz;

namespace {

// A record: the header and a few fields the callbacks look at.
struct TestRecord {
  // Has to stay the first member: the manager hands callbacks a HandleRecordHeader pointer, and
  // the casts to TestRecord only work if both start at the same address.
  HandleRecordHeader header;
  int32_t keepOnReset;    // the bulk-free predicate keeps it
  int32_t refuseRelease;  // the release callback keeps it (once)
  int32_t value;
};

// Shared by all tests of the fixture, so SetUp clears it. A release that keeps its record adds
// nothing here.
std::vector<int32_t> g_Released;  // handles, in release order
int g_Created = 0;

// The value 77 is a marker: a test that reads it back through the handle knows the callback was
// given the very record the manager hands out later.
int CreateRecord(HandleRecordHeader* record) {
  ++g_Created;
  reinterpret_cast<TestRecord*>(record)->value = 77;
  return 0;
}

// A nonzero result tells the manager to keep the record. The flag is cleared first, so a refusal
// happens only once and the next attempt goes through, which lets a test free the same handle
// afterwards.
int ReleaseRecord(HandleRecordHeader* record) {
  auto* test = reinterpret_cast<TestRecord*>(record);
  if (test->refuseRelease) {
    test->refuseRelease = 0;
    return 1;
  }
  g_Released.push_back(record->handle);
  return 0;
}

int KeepOnReset(HandleRecordHeader* record) { return reinterpret_cast<TestRecord*>(record)->keepOnReset; }

int32_t IndexOf(int32_t handle) { return handle & kHandleIndexMask; }
// The mask drops the type bits that remain above the check number after the shift, and any sign
// bits as well.
int32_t CheckOf(int32_t handle) { return (handle >> kHandleCheckShift) & 0xFF; }
// A null result for an invalid handle passes through the cast unchanged, so a caller that expects
// a live record has to know the handle is valid before reading a field.
TestRecord* Record(int32_t handle) { return reinterpret_cast<TestRecord*>(GetHandleRecord(handle)); }

// Each test registers its own type number, so every type starts with a fresh
// check-number counter.
class HandleTest : public ::testing::Test {
 protected:
  // The handle manager runs with the main thread declared to asynchronous loading.
  static void SetUpTestSuite() { ASSERT_EQ(0, InitializeASyncLoad(GetCurrentEngineThreadId())); }
  static void TearDownTestSuite() { TerminateASyncLoad(); }
  // Moves on by one per Register call and never goes back, because check-number counters outlive a
  // registration. The numbers kHandleTypeCount - 1 and kHandleTypeCount - 2 are used directly by
  // some tests, so this counter must stay below them.
  static int nextType;
  int type = 0;
  uint32_t blocksBefore = 0;
  // A fixture test calls this before anything else, as Alloc and TearDown work on the type number
  // it stores.
  void Register(int32_t maxCount, int32_t recordSize = sizeof(TestRecord)) {
    type = nextType++;
    ASSERT_LT(type, kHandleTypeCount);
    ASSERT_EQ(0, RegisterHandleType(type, recordSize, maxCount, CreateRecord, ReleaseRecord, nullptr,
                                    RZ_W("Test")));
  }
  void SetUp() override {
    g_Released.clear();
    g_Created = 0;
    // Taken before the test registers its type, so memory that registration itself takes also
    // counts in the balance TearDown checks.
    blocksBefore = GetAllocCount();
  }
  void TearDown() override {
    // Undoes the switch set by the deferred-free test, which would otherwise carry over into later
    // tests.
    SetASyncLoadEnabled(0);
    // A test may have unregistered its type itself, and a second unregistering returns -1.
    // Otherwise this call frees whatever handles the test left alive, so tests need not clean up.
    if (GetHandleTypeEntry(type)->enabled) {
      EXPECT_EQ(0, UnregisterHandleType(type));
    }
    EXPECT_EQ(blocksBefore, GetAllocCount()) << "blocks left behind";
  }
  // The 0 means no pending asynchronous operation, the -1 that no particular handle value is
  // wanted.
  int32_t Alloc() { return AllocTypedHandle(type, 0, -1); }
};
int HandleTest::nextType = 1;

}  // namespace

TEST_F(HandleTest, SlotChoiceAppendsThenFillsDownwardsThenScans) {
  Register(10);
  std::vector<int32_t> handles;
  for (int i = 0; i < 10; ++i) {
    handles.push_back(Alloc());
    ASSERT_EQ(i, IndexOf(handles.back()));
  }
  EXPECT_EQ(10, g_Created);
  EXPECT_EQ(-1, Alloc()) << "a full type refuses";

  // Handles at 3..9: the next goes just below the lowest.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, FreeTypedHandle(handles[i], 0, 0));
  // The entry is read live: the same pointer shows the changed bounds and count after each later
  // allocation and free.
  const HandleTypeEntry* entry = GetHandleTypeEntry(type);
  EXPECT_EQ(3, entry->lowestIndex);
  EXPECT_EQ(9, entry->highestIndex);
  // Index 9 is the last of the ten slots, so nothing can be appended, and the choice falls to the
  // one below the lowest, 3 - 1 = 2.
  const int32_t at2 = Alloc();
  EXPECT_EQ(2, IndexOf(at2));

  // Handles at 1..9: below the lowest would be 0, which only the scan takes.
  const int32_t at1 = Alloc();
  EXPECT_EQ(1, IndexOf(at1));
  EXPECT_EQ(0, IndexOf(Alloc()));

  // A gap in the middle is found by the scan once both ends are full.
  ASSERT_EQ(0, FreeTypedHandle(handles[5], 0, 0));
  // At this point 0 and 9 are both in use, so neither end can grow and slot 5 is the only free
  // one.
  EXPECT_EQ(5, IndexOf(Alloc()));

  // Freeing the highest moves it down past the holes.
  ASSERT_EQ(0, FreeTypedHandle(handles[9], 0, 0));
  ASSERT_EQ(0, FreeTypedHandle(handles[8], 0, 0));
  EXPECT_EQ(7, entry->highestIndex);
  ASSERT_EQ(0, FreeAllTypedHandles(type, nullptr));
  EXPECT_EQ(0, entry->count);
  EXPECT_EQ(0, entry->lowestIndex);
  EXPECT_EQ(0, entry->highestIndex);
  EXPECT_EQ(0, IndexOf(Alloc())) << "an empty type starts at 0 again";
}

TEST_F(HandleTest, CheckNumbersRunOneTo254ThenWrapAndSurviveReRegistration) {
  Register(4);
  std::vector<int32_t> checks;
  // Each handle is freed at once, so four slots suffice for 256 allocations. Round i gets check
  // number (i + 1) modulo 255: round 253 gives 254, round 254 gives 0 and round 255 gives 1 again.
  // The value 255 does not occur.
  for (int i = 0; i < 256; ++i) {
    const int32_t handle = Alloc();
    ASSERT_GE(handle, 0);
    // The shift is done unsigned because the type bits sit at the top of the word, then cast back
    // to compare with the signed handle.
    EXPECT_EQ((int32_t)((uint32_t)type << kHandleTypeShift), handle & kHandleTypeMask);
    checks.push_back(CheckOf(handle));
    ASSERT_EQ(0, FreeTypedHandle(handle, 0, 0));
  }
  EXPECT_EQ(1, checks[0]);
  EXPECT_EQ(254, checks[253]);
  EXPECT_EQ(0, checks[254]);
  EXPECT_EQ(1, checks[255]);

  // A handle kept from before the type was re-registered stays invalid.
  const int32_t old = Alloc();
  EXPECT_EQ(2, CheckOf(old));
  // The old handle is still live here and goes away with its type.
  ASSERT_EQ(0, UnregisterHandleType(type));
  ASSERT_EQ(0, RegisterHandleType(type, sizeof(TestRecord), 4, nullptr, nullptr, nullptr, RZ_W("Test")));
  const int32_t fresh = Alloc();
  // Both handles share type and slot, so only the check number, 2 against 3, keeps the old one
  // from reaching the new record. A counter restarted by registration could hand out the old value
  // again.
  EXPECT_EQ(IndexOf(old), IndexOf(fresh));
  EXPECT_EQ(3, CheckOf(fresh));
  EXPECT_EQ(nullptr, GetHandleRecord(old));
  EXPECT_NE(nullptr, GetHandleRecord(fresh));
}

TEST_F(HandleTest, ValidationRefusesEverythingButTheLiveHandle) {
  Register(8);
  const int32_t handle = Alloc();
  // Takes index 1 and is freed below, to serve as the stale handle in the table.
  const int32_t other = Alloc();
  ASSERT_NE(nullptr, Record(handle));
  EXPECT_EQ(77, Record(handle)->value) << "the create callback saw the record";
  ASSERT_EQ(0, FreeTypedHandle(other, 0, 0));

  const int32_t unusedType = kHandleTypeCount - 1;
  ASSERT_FALSE(GetHandleTypeEntry(unusedType)->enabled);
  // Each value differs from a live handle in one respect. The live handle has index 0 and check
  // number 1, so flipping the lowest check bit gives 0. Index 5 is within the eight slots but was
  // never used, and 8 is the first index beyond them.
  const struct {
    const char* what;
    int32_t value;
  } invalid[] = {
      {"-1", -1},
      {"negative", (int32_t)((uint32_t)handle | 0x80000000u)},
      {"another check number", handle ^ (1 << kHandleCheckShift)},
      {"an empty slot", (handle & ~kHandleIndexMask) | 5},
      {"an index past the maximum", (handle & ~kHandleIndexMask) | 8},
      {"a type that is not registered",
       (handle & ~kHandleTypeMask) | (int32_t)((uint32_t)unusedType << kHandleTypeShift)},
      {"a freed handle", other},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nullptr, GetHandleRecord(c.value));
    EXPECT_EQ(-1, ValidateHandleWaitLoad(c.value));
    EXPECT_EQ(-1, IsHandleASyncLoading(c.value));
    EXPECT_EQ(-1, IncHandleASyncCount(c.value, -1));
    EXPECT_EQ(-1, FreeTypedHandle(c.value, 0, 0));
    EXPECT_EQ(-1, DeleteEngineHandle(c.value));
    EXPECT_EQ(-1, SetHandleDeleteNotice(c.value, nullptr));
    // The size 4096 is well above the header, so the refusal comes from the handle and not from
    // the size.
    EXPECT_EQ(-1, ResizeHandleRecord(c.value, 4096));
  }
  EXPECT_EQ(0, ValidateHandleWaitLoad(handle));
  EXPECT_EQ(0, IsHandleASyncLoading(handle));

  // Off the main thread the wait refuses every handle.
  int offMain = 0;
  // Joining before the read is what makes a plain int sufficient for the result.
  std::thread([&] { offMain = ValidateHandleWaitLoad(handle); }).join();
  EXPECT_EQ(-1, offMain);
}

TEST_F(HandleTest, WantedHandleIsRecreatedUnderTheSameValue) {
  Register(8);
  Alloc();
  const int32_t handle = Alloc();
  ASSERT_EQ(0, FreeTypedHandle(handle, 0, 0));
  // Recreating a wanted handle reuses the check number inside it, so the counter must not advance.
  const int32_t counterBefore = GetHandleTypeEntry(type)->checkCounter;
  EXPECT_EQ(handle, AllocTypedHandle(type, 0, handle));
  EXPECT_EQ(counterBefore, GetHandleTypeEntry(type)->checkCounter);
  // The slot is taken now: the same wish gets another slot.
  const int32_t second = AllocTypedHandle(type, 0, handle);
  EXPECT_NE(IndexOf(handle), IndexOf(second));
}

TEST_F(HandleTest, DeferredFreeKeepsTheHandleUntilThePumpPass) {
  Register(8);
  const int32_t handle = Alloc();
  int32_t notice = 0;
  // The manager stores -1 through this pointer when the handle is really freed, not when it is
  // queued. The variable therefore has to outlive the record.
  ASSERT_EQ(0, SetHandleDeleteNotice(handle, &notice));
  // With asynchronous loading on, DeleteEngineHandle only queues the handle. It stays valid until
  // the main thread runs ProcessDeferredHandleFrees.
  SetASyncLoadEnabled(1);
  ASSERT_EQ(0, DeleteEngineHandle(handle));
  EXPECT_NE(nullptr, GetHandleRecord(handle));
  EXPECT_EQ(0, notice);
  EXPECT_EQ(-1, DeleteEngineHandle(handle)) << "already queued";
  EXPECT_EQ(-1, FreeTypedHandle(handle, 0, 0)) << "already queued";
  EXPECT_EQ(-1, ResizeHandleRecord(handle, 4096)) << "a queued record is not moved";
  EXPECT_EQ(1, GetHandleTypeEntry(type)->queuedCount);

  int offMain = 0;
  // The pump refuses any thread but the main one and leaves the queue as it was.
  std::thread([&] { offMain = ProcessDeferredHandleFrees(0); }).join();
  EXPECT_EQ(-1, offMain);
  EXPECT_NE(nullptr, GetHandleRecord(handle));

  ASSERT_EQ(0, ProcessDeferredHandleFrees(0));
  EXPECT_EQ(nullptr, GetHandleRecord(handle));
  EXPECT_EQ(-1, notice);
  EXPECT_EQ(0, GetHandleTypeEntry(type)->queuedCount);
}

TEST_F(HandleTest, DeferredFreesGoOldestFirstInSlicesAndWaitForPendingLoads) {
  Register(64);
  // Each release takes a millisecond, so one pass stops after about 2 ms.
  static int s_Slow = 0;
  ASSERT_EQ(0, UnregisterHandleType(type));
  // The callback is a plain function pointer, so the lambda can't capture anything; that is why
  // the slow switch is static.
  ASSERT_EQ(0, RegisterHandleType(type, sizeof(TestRecord), 64, nullptr,
                                  [](HandleRecordHeader* record) {
                                    if (s_Slow) SleepEngineThread(1);
                                    g_Released.push_back(record->handle);
                                    return 0;
                                  },
                                  nullptr, RZ_W("Slow")));
  s_Slow = 1;
  std::vector<int32_t> handles;
  // Forty releases of at least 1 ms each need some 40 ms, far more than one pass allows, so the
  // first pass has to leave some for later.
  for (int i = 0; i < 40; ++i) handles.push_back(Alloc());
  const int32_t pending = AllocTypedHandle(type, 1, -1);  // one pending operation
  for (int32_t handle : handles) ASSERT_EQ(0, FreeTypedHandle(handle, 1, 0));
  // With the last argument 1 the handle is queued while its operation is pending; with 0 the call
  // would block until that operation ended.
  ASSERT_EQ(0, FreeTypedHandle(pending, 0, 1));

  ASSERT_EQ(0, ProcessDeferredHandleFrees(0));
  EXPECT_GE(g_Released.size(), 1u);
  EXPECT_LT(g_Released.size(), 40u) << "one pass works for about 2 ms only";
  while (g_Released.size() < 40) ASSERT_EQ(0, ProcessDeferredHandleFrees(0));
  EXPECT_EQ(handles, g_Released) << "oldest first";
  s_Slow = 0;

  // The pending one stays queued until its operation ends.
  ASSERT_EQ(0, ProcessDeferredHandleFrees(0));
  EXPECT_NE(nullptr, GetHandleRecord(pending));
  ASSERT_EQ(0, DecHandleASyncCount(pending));
  // The argument 1 makes the pass go on until the queue is empty. That can end only because the
  // operation was finished just before.
  ASSERT_EQ(0, ProcessDeferredHandleFrees(1));
  EXPECT_EQ(nullptr, GetHandleRecord(pending));
}

TEST_F(HandleTest, ReleaseCallbackThatKeepsTheRecordLeavesTheDeferredList) {
  Register(8);
  const int32_t handle = Alloc();
  Record(handle)->refuseRelease = 1;
  ASSERT_EQ(0, FreeTypedHandle(handle, 1, 0));
  // With the wait flag this would never end if the kept record stayed queued.
  ASSERT_EQ(0, ProcessDeferredHandleFrees(1));
  ASSERT_NE(nullptr, Record(handle));
  EXPECT_EQ(0, Record(handle)->header.queued);
  EXPECT_EQ(0, GetHandleTypeEntry(type)->queuedCount);
  // The owner can free it later.
  EXPECT_EQ(0, FreeTypedHandle(handle, 0, 0));
  EXPECT_EQ(nullptr, GetHandleRecord(handle));
}

TEST_F(HandleTest, FreeAllFreesWhatThePredicateDoesNotKeep) {
  Register(16);
  int32_t handles[6];
  for (int32_t& handle : handles) handle = Alloc();
  Record(handles[1])->keepOnReset = 1;     // kept by the predicate
  Record(handles[2])->refuseRelease = 1;   // kept by its release callback
  ASSERT_EQ(0, FreeTypedHandle(handles[3], 1, 0));  // queued: left to the deferred free

  ASSERT_EQ(0, FreeAllTypedHandles(type, KeepOnReset));
  EXPECT_EQ(nullptr, GetHandleRecord(handles[0]));
  EXPECT_NE(nullptr, GetHandleRecord(handles[1]));
  EXPECT_NE(nullptr, GetHandleRecord(handles[2]));
  EXPECT_NE(nullptr, GetHandleRecord(handles[3]));
  EXPECT_EQ(nullptr, GetHandleRecord(handles[4]));
  EXPECT_EQ(nullptr, GetHandleRecord(handles[5]));
  // Left are index 1 (predicate), 2 (release callback) and 3 (queued).
  EXPECT_EQ(3, GetHandleTypeEntry(type)->count);

  // Without a predicate all go but the queued one, which is left to the
  // deferred free (here: to the unregistering in TearDown).
  ASSERT_EQ(0, FreeAllTypedHandles(type, nullptr));
  EXPECT_EQ(nullptr, GetHandleRecord(handles[1]));
  // The first bulk free used up its single refusal, so this time the release goes through.
  EXPECT_EQ(nullptr, GetHandleRecord(handles[2]));
  EXPECT_NE(nullptr, GetHandleRecord(handles[3]));
  EXPECT_EQ(-1, FreeAllTypedHandles(kHandleTypeCount - 1, nullptr)) << "type not registered";
}

TEST_F(HandleTest, UnregisterFreesKeptAndQueuedRecordsToo) {
  Register(16);
  int32_t notices[3] = {0, 0, 0};
  int32_t handles[3];
  for (int i = 0; i < 3; ++i) {
    handles[i] = Alloc();
    SetHandleDeleteNotice(handles[i], &notices[i]);
  }
  // The three handles cover a refusing callback, a queued free and a plain live record;
  // unregistering has to free them all, whatever the callback returns.
  Record(handles[0])->refuseRelease = 1;
  ASSERT_EQ(0, FreeTypedHandle(handles[1], 1, 0));
  ASSERT_EQ(0, UnregisterHandleType(type));
  EXPECT_EQ(-1, UnregisterHandleType(type));
  for (int32_t notice : notices) EXPECT_EQ(-1, notice);
  // TearDown checks that no block is left.
}

TEST_F(HandleTest, WaitForPendingOperationRunsTheLoadedCallbackAndFreeWhenLoaded) {
  Register(8);
  // Static because the loaded callback below can't capture, and atomic so it can be read whichever
  // thread runs the callback.
  static std::atomic<int32_t> s_Loaded{-1};
  const int32_t handle = AllocTypedHandle(type, 1, -1);
  EXPECT_EQ(1, IsHandleASyncLoading(handle));
  EXPECT_EQ(-1, GetHandleRecord(handle)->asyncRequest);
  // Adding the argument to the handle lets one comparison, handle + 5, prove that both were passed
  // on correctly.
  GetHandleRecord(handle)->loadedCallback = [](int32_t h, uint64_t argument) {
    s_Loaded = h + (int32_t)argument;
  };
  GetHandleRecord(handle)->loadedArgument = 5;
  ASSERT_EQ(0, IncHandleASyncCount(handle, -1));  // a second operation
  // The first decrement takes the count from 2 to 1, which must not end the wait; only the second
  // one does.
  std::thread finisher([&] {
    SleepEngineThread(5);
    DecHandleASyncCount(handle);
    SleepEngineThread(5);
    DecHandleASyncCount(handle);
  });
  EXPECT_EQ(0, ValidateHandleWaitLoad(handle));
  EXPECT_EQ(handle + 5, s_Loaded.load()) << "the callback ran before the wait ended";
  EXPECT_EQ(0, IsHandleASyncLoading(handle));
  finisher.join();
  EXPECT_EQ(-1, DecHandleASyncCount(handle)) << "no operation pending";

  // With free-when-loaded the wait finds the handle gone.
  const int32_t doomed = AllocTypedHandle(type, 1, -1);
  GetHandleRecord(doomed)->freeWhenLoaded = 1;
  std::thread loader([&] {
    SleepEngineThread(5);
    DecHandleASyncCount(doomed);
  });
  EXPECT_EQ(-1, ValidateHandleWaitLoad(doomed));
  loader.join();
  EXPECT_EQ(nullptr, GetHandleRecord(doomed));
  EXPECT_EQ(std::vector<int32_t>{doomed}, g_Released);
}

TEST_F(HandleTest, ImmediateFreeWaitsForAPendingOperation) {
  Register(8);
  const int32_t handle = AllocTypedHandle(type, 1, -1);
  std::atomic<int> ended{0};
  std::thread finisher([&] {
    SleepEngineThread(10);
    // Set before the decrement, so a free that returned too early would still find 0 here.
    ended = 1;
    DecHandleASyncCount(handle);
  });
  ASSERT_EQ(0, FreeTypedHandle(handle, 0, 0));
  EXPECT_EQ(1, ended.load()) << "freed before its operation ended";
  EXPECT_EQ(nullptr, GetHandleRecord(handle));
  finisher.join();
}

TEST_F(HandleTest, ResizedRecordMovesWithItsListNodesAndContents) {
  Register(8);
  const int32_t before = Alloc();
  const int32_t handle = Alloc();
  // The resized record is the middle one of three, so both its neighbours' links must be updated
  // when it moves.
  const int32_t after = Alloc();
  Record(handle)->value = 1234;
  // Kept only to compare addresses: once the record has moved, this pointer no longer refers to
  // it.
  TestRecord* old = Record(handle);
  EXPECT_EQ(0, ResizeHandleRecord(handle, sizeof(TestRecord))) << "same size: nothing happens";
  EXPECT_EQ(old, Record(handle));
  EXPECT_EQ(-1, ResizeHandleRecord(handle, 64)) << "smaller than the header";

  // Large enough to move to the large-block heap.
  const int32_t bigSize = 200000;
  ASSERT_EQ(0, ResizeHandleRecord(handle, bigSize));
  TestRecord* moved = Record(handle);
  ASSERT_NE(nullptr, moved);
  EXPECT_EQ(1234, moved->value);
  EXPECT_EQ(bigSize, moved->header.recordSize);
  // The added part must be zeroed; the two checks look at its first byte and at the record's last,
  // offset 199999.
  const uint8_t* tail = reinterpret_cast<const uint8_t*>(moved) + sizeof(TestRecord);
  EXPECT_EQ(0, tail[0]);
  EXPECT_EQ(0, tail[bigSize - sizeof(TestRecord) - 1]);

  // The list of all handles still runs through the moved node.
  const HandleTypeEntry* entry = GetHandleTypeEntry(type);
  std::vector<int32_t> listed;
  // Head and tail are sentinels outside the records, so the walk starts after one and stops at the
  // other. New nodes are linked first, which gives newest to oldest.
  for (const HandleNode* node = entry->allHead.next; node != &entry->allTail; node = node->next) {
    listed.push_back(node->handle);
    if (node->handle == handle) {
      EXPECT_EQ(moved, node->data);
    }
  }
  EXPECT_EQ((std::vector<int32_t>{after, handle, before}), listed);
  ASSERT_EQ(0, FreeTypedHandle(before, 0, 0));
  ASSERT_EQ(0, FreeTypedHandle(handle, 0, 0));
  ASSERT_EQ(0, FreeTypedHandle(after, 0, 0));
  EXPECT_EQ(entry->allHead.next, &entry->allTail);
}

TEST(HandleNodeLists, LinkFirstAndUnlink) {
  HandleNode head, tail, a, b;
  InitHandleNodeList(&head, &tail);
  EXPECT_EQ(&tail, head.next);
  EXPECT_EQ(-1, head.handle);
  EXPECT_EQ(-1, tail.handle);
  // The nodes live on the stack and belong to no record; their own addresses merely serve as data
  // pointers.
  LinkHandleNodeFirst(&head, &a, 10, &a);
  LinkHandleNodeFirst(&head, &b, 20, &b);
  EXPECT_EQ(&b, head.next);
  EXPECT_EQ(&a, b.next);
  EXPECT_EQ(&tail, a.next);
  EXPECT_EQ(&a, tail.previous);
  UnlinkHandleNode(&b);
  EXPECT_EQ(nullptr, b.next);
  EXPECT_EQ(nullptr, b.previous);
  EXPECT_EQ(&a, head.next);
  EXPECT_EQ(&head, a.previous);

  DataNode dHead, dTail, x, y;
  InitDataNodeList(&dHead, &dTail);
  // Linking after a given node keeps insertion order, head, x, y, tail, whereas linking first
  // reverses it.
  LinkDataNodeAfter(&dHead, &x, &x);
  LinkDataNodeAfter(&x, &y, &y);
  EXPECT_EQ(&x, dHead.next);
  EXPECT_EQ(&y, x.next);
  EXPECT_EQ(&dTail, y.next);
  UnlinkDataNode(&x);
  EXPECT_EQ(&y, dHead.next);
  EXPECT_EQ(&dHead, y.previous);
  EXPECT_EQ(&y, x.next) << "an unlinked data node keeps its links";
}

TEST(HandleTypes, RegistrationRefusals) {
  // Differs from the number the fixture tests expect to be unregistered, so the two can't disturb
  // each other.
  const int type = kHandleTypeCount - 2;
  // Each call breaks one rule and is otherwise acceptable: type below and beyond the range, a
  // record size of 100, a maximum of 0, and one above the limit. The limit itself is accepted
  // below.
  EXPECT_EQ(-1, RegisterHandleType(-1, 256, 8, nullptr, nullptr, nullptr, RZ_W("X")));
  EXPECT_EQ(-1, RegisterHandleType(kHandleTypeCount, 256, 8, nullptr, nullptr, nullptr, RZ_W("X")));
  EXPECT_EQ(-1, RegisterHandleType(type, 100, 8, nullptr, nullptr, nullptr, RZ_W("X")));
  EXPECT_EQ(-1, RegisterHandleType(type, 256, 0, nullptr, nullptr, nullptr, RZ_W("X")));
  EXPECT_EQ(-1, RegisterHandleType(type, 256, kHandleMaxIndexCount + 1, nullptr, nullptr, nullptr, RZ_W("X")));
  ASSERT_EQ(0, RegisterHandleType(type, 256, kHandleMaxIndexCount, nullptr, nullptr, nullptr, RZ_W("Graph")));
  EXPECT_EQ(-1, RegisterHandleType(type, 256, 8, nullptr, nullptr, nullptr, RZ_W("X"))) << "already enabled";
  EXPECT_EQ(std::u16string(u"Graph"), std::u16string(GetHandleTypeEntry(type)->nameUtf16));
  EXPECT_EQ(0, UnregisterHandleType(type));
  EXPECT_EQ(-1, AllocTypedHandle(type, 0, -1));
}
