/*
 * Keeps a table of handle types, each with its own lock, slot array and lists, and turns integer
 * handles into record pointers. A handle packs type bits, a check number and a slot index, and a
 * lookup succeeds only when all three match, so a stale handle is refused after its slot is
 * reused. A type must be registered before handles are allocated. A free either happens at once,
 * waiting for running loads, or queues the record until the main thread runs
 * ProcessDeferredHandleFrees. Loads raise and lower a count in the record, and the last one to
 * finish runs the loaded callback and can trigger the free.
 */
#include "Core/RzHandle.h"

#include "Core/RzASyncLoad.h"
#include "Core/RzCharConvert.h"
#include "Core/RzClock.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// Static storage starts zeroed, so each type is disabled until RegisterHandleType fills its entry.
HandleTypeEntry g_Types[kHandleTypeCount];

HandleTypeEntry* EntryOf(int32_t handle) { return &g_Types[(handle >> kHandleTypeShift) & 31]; }

// Takes no lock itself. Callers that change the record hold the type lock around the lookup and
// the use, because the pointer goes stale when the record is freed or moved by a resize.
HandleRecordHeader* FindRecord(const HandleTypeEntry* entry, int32_t handle) {
  if (!entry->enabled || handle < 0 || (uint32_t)(handle & kHandleTypeMask) != entry->typeBits) return nullptr;
  const int32_t index = handle & kHandleIndexMask;
  if (index >= entry->maxCount) return nullptr;
  HandleRecordHeader* record = entry->records[index];
  // The check number tells apart two records that held the same slot at different times: a handle
  // made with check 7 fails once the slot holds a record with check 8.
  if (!record || (int32_t)(record->checkNumber << kHandleCheckShift) != (handle & kHandleCheckMask)) {
    return nullptr;
  }
  return record;
}

int32_t ElapsedMilliseconds(int32_t since) { return MillisecondClockDiff(GetMillisecondClock(), since); }

void Unqueue(HandleTypeEntry* entry, HandleRecordHeader* record) {
  UnlinkHandleNode(&record->freeNode);
  record->queued = 0;
  --entry->queuedCount;
}

// The record leaves every list and its slot; under the type lock.
void DiscardRecord(HandleTypeEntry* entry, HandleRecordHeader* record) {
  // Tells the holder of the registered variable that its handle is gone.
  if (record->deleteNotice) *record->deleteNotice = -1;
  UnlinkHandleNode(&record->allNode);
  if (record->queued) Unqueue(entry, record);
  // Read before the free, since the index comes out of the record itself.
  const int32_t index = record->handle & kHandleIndexMask;
  RZ_FREE(record);
  entry->records[index] = nullptr;
  --entry->count;
  if (entry->count == 0) {
    entry->lowestIndex = 0;
    entry->highestIndex = 0;
    return;
  }
  // Keeps the range tight so that scans stay short. With slots 2, 5 and 9 in use, freeing 9 walks
  // highestIndex down to 5, and freeing 2 walks lowestIndex up to 5.
  if (index == entry->highestIndex) {
    while (entry->highestIndex > 0 && !entry->records[entry->highestIndex]) --entry->highestIndex;
  }
  if (index == entry->lowestIndex) {
    while (entry->lowestIndex < entry->maxCount - 1 && !entry->records[entry->lowestIndex]) ++entry->lowestIndex;
  }
}

// The immediate free; the caller holds the type lock exactly once. With
// force the record goes even when its release callback would keep it.
int FreeRecordLocked(HandleTypeEntry* entry, HandleRecordHeader* record, bool force) {
  // Copied now because the record may be freed or moved while the lock is released below, and only
  // the handle can find it again.
  const int32_t handle = record->handle;
  if (record->asyncCount != 0) {
    // A request no thread has taken yet is withdrawn; it will never end its
    // operation, so its share of the count goes with it.
    if (record->asyncRequest >= 0 && DeleteASyncLoadRequest(record->asyncRequest, 1) == 0) {
      record->asyncRequest = -1;
      --record->asyncCount;
    }
    // The lock is released on each round so that the loading thread can get in and lower the
    // count. If the caller held it twice, one leave would not release it and this loop would not
    // end.
    while (record->asyncCount != 0) {
      LeaveTaggedCriticalSection(&entry->lock);
      RunMainThreadRequests();
      SleepEngineThread(0);
      RZ_ENTER_LOCK(&entry->lock);
      record = FindRecord(entry, handle);
      if (!record) return 0;  // freed by someone else meanwhile
    }
  }
  // The callback runs even with force, which only overrides its answer. A kept record still gives
  // 0, so callers can't tell it from a freed one.
  if (entry->releaseCallback && entry->releaseCallback(record) == 1 && !force) {
    // Kept: it must not stay in the deferred-free list, where it would be
    // found again on every pass and could never be freed later.
    if (record->queued) Unqueue(entry, record);
    return 0;
  }
  DiscardRecord(entry, record);
  return 0;
}

// One pass from the lowest to the highest index; a record that is kept, by
// the predicate or by its release callback, or that is queued, is passed over.
void FreeAllRecords(HandleTypeEntry* entry, HandleKeepPredicate keep) {
  // Where the next search resumes. It moves past each record that was tried, so one kept by its
  // callback is not picked again and the loop ends.
  int32_t next = 0;
  for (;;) {
    RZ_ENTER_LOCK(&entry->lock);
    int32_t found = -1;
    if (entry->count > 0) {
      int32_t index = next > entry->lowestIndex ? next : entry->lowestIndex;
      for (; index <= entry->highestIndex; ++index) {
        HandleRecordHeader* record = entry->records[index];
        if (!record || record->queued) continue;
        if (keep && keep(record) != 0) continue;
        found = record->handle;
        break;
      }
      next = index + 1;
    }
    LeaveTaggedCriticalSection(&entry->lock);
    if (found < 0) return;
    // Called after the lock is released, because FreeTypedHandle takes it itself and may have to
    // let go of it while a load finishes.
    FreeTypedHandle(found, 0, 0);
  }
}

bool AnyQueued() {
  for (const HandleTypeEntry& entry : g_Types) {
    if (entry.enabled && entry.queuedCount > 0) return true;
  }
  return false;
}

}  // namespace

// --- Node lists ---

void InitHandleNodeList(HandleNode* head, HandleNode* tail) {
  // Head and tail are sentinels that hold no record. An empty list is the two linked to each
  // other, so a real node has a neighbour on both sides.
  head->handle = -1;
  head->data = nullptr;
  head->previous = nullptr;
  head->next = tail;
  tail->handle = -1;
  tail->data = nullptr;
  tail->previous = head;
  tail->next = nullptr;
}

// Adding at the head leaves the oldest node just before the tail, which is where
// ProcessDeferredHandleFrees takes from.
void LinkHandleNodeFirst(HandleNode* head, HandleNode* node, int32_t handle, void* data) {
  node->handle = handle;
  node->data = data;
  node->previous = head;
  node->next = head->next;
  if (head->next) head->next->previous = node;
  head->next = node;
}

// Clearing the node's own links makes a second unlink harmless: both tests then fail and no
// neighbour is touched.
void UnlinkHandleNode(HandleNode* node) {
  if (node->previous) node->previous->next = node->next;
  if (node->next) node->next->previous = node->previous;
  node->previous = nullptr;
  node->next = nullptr;
}

void InitDataNodeList(DataNode* head, DataNode* tail) {
  head->data = nullptr;
  head->previous = nullptr;
  head->next = tail;
  tail->data = nullptr;
  tail->previous = head;
  tail->next = nullptr;
}

// Passing the head puts the new node first; passing the tail's previous node puts it last.
void LinkDataNodeAfter(DataNode* node, DataNode* newNode, void* data) {
  newNode->data = data;
  newNode->previous = node;
  newNode->next = node->next;
  if (node->next) node->next->previous = newNode;
  node->next = newNode;
}

// Unlike UnlinkHandleNode, this leaves the node's own links as they were, so a walk can still step
// on from it. Unlink a node only once, or its old neighbours are rewritten.
void UnlinkDataNode(DataNode* node) {
  if (node->previous) node->previous->next = node->next;
  if (node->next) node->next->previous = node->previous;
}

// --- Types ---

int RegisterHandleType(int type, int32_t recordSize, int32_t maxCount, HandleCreateCallback create,
                       HandleReleaseCallback release, HandleDumpCallback dump, const WChar* name) {
  if (type < 0 || type >= kHandleTypeCount) return -1;
  HandleTypeEntry* entry = &g_Types[type];
  if (entry->enabled) return -1;
  // A record begins with the header, so it can't be smaller, and the slot count is capped so that
  // an index fits its handle bits.
  if (recordSize < (int32_t)sizeof(HandleRecordHeader) || maxCount <= 0 || maxCount > kHandleMaxIndexCount) {
    return -1;
  }
  auto** records = static_cast<HandleRecordHeader**>(RZ_CALLOC(sizeof(HandleRecordHeader*) * (size_t)maxCount));
  if (!records) return -1;
  // Carried across the wipe so that handles from an earlier registration of this type don't soon
  // match new ones.
  const int32_t checkCounter = entry->checkCounter;
  FillBytes(entry, 0, sizeof *entry);
  entry->checkCounter = checkCounter;
  entry->records = records;
  InitHandleNodeList(&entry->allHead, &entry->allTail);
  InitHandleNodeList(&entry->freeHead, &entry->freeTail);
  entry->typeBits = (uint32_t)type << kHandleTypeShift;
  entry->recordSize = recordSize;
  entry->maxCount = maxCount;
  entry->createCallback = create;
  entry->releaseCallback = release;
  entry->dumpCallback = dump;
  // Only the pointer is stored, so the caller's string must outlive the registration. The log
  // messages use the UTF-16 copy made below.
  entry->name = name;
  if (name) {
    ConvertCharCodeStringEx(name, -1, GetWideCharCode(), entry->nameUtf16, sizeof entry->nameUtf16, 1200);
  }
  InitTaggedCriticalSection(&entry->lock);
  // Set last: the other functions test this flag before they enter the lock, so the lock and
  // tables must already exist.
  entry->enabled = 1;
  return 0;
}

int UnregisterHandleType(int type) {
  if (type < 0 || type >= kHandleTypeCount) return -1;
  HandleTypeEntry* entry = &g_Types[type];
  if (!entry->enabled) return -1;
  FreeAllRecords(entry, nullptr);
  // What is left was kept by its release callback or waits for a deferred
  // free; the type is going, so they go too (the callback runs once each).
  RZ_ENTER_LOCK(&entry->lock);
  while (entry->count > 0) {
    HandleRecordHeader* record = nullptr;
    // Searches again from the lowest index each time, since freeing a queued record may release
    // the lock and let the table change.
    for (int32_t index = entry->lowestIndex; index <= entry->highestIndex && !record; ++index) {
      record = entry->records[index];
    }
    if (!record) break;
    // A queued record has not had its release callback yet, so it takes the full path with force.
    // One that is not queued was already offered to its callback by FreeAllRecords and is only
    // discarded.
    if (record->queued) {
      FreeRecordLocked(entry, record, true);
    } else {
      DiscardRecord(entry, record);
    }
  }
  LeaveTaggedCriticalSection(&entry->lock);
  RZ_FREE(entry->records);
  DeleteTaggedCriticalSection(&entry->lock);
  const int32_t checkCounter = entry->checkCounter;
  FillBytes(entry, 0, sizeof *entry);
  entry->checkCounter = checkCounter;
  return 0;
}

// Also returns entries of types that are not registered, so callers must look at enabled. Null
// only for a type out of range.
HandleTypeEntry* GetHandleTypeEntry(int type) {
  return type >= 0 && type < kHandleTypeCount ? &g_Types[type] : nullptr;
}

// --- Handles ---

int32_t AllocTypedHandle(int type, int asyncFlag, int32_t wantedHandle) {
  if (type < 0 || type >= kHandleTypeCount) return -1;
  HandleTypeEntry* entry = &g_Types[type];
  if (!entry->enabled) return -1;
  RZ_ENTER_LOCK(&entry->lock);
  if (entry->count >= entry->maxCount) {
    LeaveTaggedCriticalSection(&entry->lock);
    AddLogFormatUtf16(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません",
                      entry->nameUtf16, (int)entry->maxCount);
    return -1;
  }
  int32_t index = -1;
  // The wanted slot is used if it is in range and free; otherwise one is chosen as usual. The
  // result can therefore differ from wantedHandle, and callers must use the returned handle.
  if (wantedHandle >= 0) {
    const int32_t wanted = wantedHandle & kHandleIndexMask;
    if (wanted < entry->maxCount && !entry->records[wanted]) index = wanted;
  }
  // Tries slots that need no search first. With 8 slots, highest 7 and lowest 3, it takes 2; with
  // lowest 1 it scans from 0 instead. The scan finds a gap because count was below maxCount under
  // this same lock.
  if (index < 0) {
    if (entry->count == 0) {
      index = 0;
    } else if (entry->highestIndex + 1 < entry->maxCount) {
      index = entry->highestIndex + 1;
    } else if (entry->lowestIndex - 1 >= 1) {
      index = entry->lowestIndex - 1;
    } else {
      for (index = 0; index < entry->maxCount && entry->records[index]; ++index) {
      }
    }
  }
  auto* record = static_cast<HandleRecordHeader*>(RZ_CALLOC((size_t)entry->recordSize));
  if (!record) {
    LeaveTaggedCriticalSection(&entry->lock);
    AddLogFormatUtf16(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", entry->nameUtf16);
    return -1;
  }
  uint32_t check;
  if (wantedHandle >= 0) {
    check = ((uint32_t)wantedHandle & kHandleCheckMask) >> kHandleCheckShift;
  } else {
    // Runs 1 to 254, then 0, then 1 again. A wanted handle brings its own check number and leaves
    // the counter alone.
    if (++entry->checkCounter >= 255) entry->checkCounter = 0;
    check = (uint32_t)entry->checkCounter;
  }
  record->checkNumber = check;
  record->recordSize = entry->recordSize;
  // Slot 0 is a valid request, so "no request" has to be -1 rather than the zero of the fresh
  // block.
  record->asyncRequest = -1;
  // The record is born loading; a matching DecHandleASyncCount must follow, or waits and frees on
  // this handle will not finish.
  if (asyncFlag) record->asyncCount = 1;
  const int32_t handle = (int32_t)(entry->typeBits | check << kHandleCheckShift | (uint32_t)index);
  record->handle = handle;
  entry->records[index] = record;
  // The first record sets both ends outright. An empty type has both at 0, so a wanted index of 5
  // would otherwise leave lowestIndex at 0, an empty slot.
  if (++entry->count == 1) {
    entry->lowestIndex = index;
    entry->highestIndex = index;
  } else {
    if (index < entry->lowestIndex) entry->lowestIndex = index;
    if (index > entry->highestIndex) entry->highestIndex = index;
  }
  LinkHandleNodeFirst(&entry->allHead, &record->allNode, handle, record);
  // Runs under the type lock, with the record already in its slot and list, so the callback can
  // look the handle up.
  if (entry->createCallback) entry->createCallback(record);
  LeaveTaggedCriticalSection(&entry->lock);
  return handle;
}

int FreeTypedHandle(int32_t handle, int deferFlag, int deferFlag2) {
  HandleTypeEntry* entry = EntryOf(handle);
  if (!entry->enabled) return -1;
  RZ_ENTER_LOCK(&entry->lock);
  HandleRecordHeader* record = FindRecord(entry, handle);
  if (!record || record->queued) {
    LeaveTaggedCriticalSection(&entry->lock);
    return -1;
  }
  // A queued record stays in its slot, so lookups still find it until the real free; a second free
  // of it returns -1.
  if (deferFlag || deferFlag2) {
    LinkHandleNodeFirst(&entry->freeHead, &record->freeNode, handle, record);
    record->queued = 1;
    ++entry->queuedCount;
  } else {
    FreeRecordLocked(entry, record, false);
  }
  LeaveTaggedCriticalSection(&entry->lock);
  return 0;
}

// With asynchronous loading on, the free is left to the main thread's next
// ProcessDeferredHandleFrees pass.
int DeleteEngineHandle(int32_t handle) { return FreeTypedHandle(handle, IsASyncLoadEnabled(), 0); }

// For callers that already hold the type lock, exactly once, and have the record in hand.
int FreeHandleRecordNow(HandleTypeEntry* entry, HandleRecordHeader* record) {
  return FreeRecordLocked(entry, record, false);
}

int FreeAllTypedHandles(int type, HandleKeepPredicate keep) {
  if (type < 0 || type >= kHandleTypeCount || !g_Types[type].enabled) return -1;
  FreeAllRecords(&g_Types[type], keep);
  return 0;
}

int ProcessDeferredHandleFrees(int waitFlag) {
  if (!IsMainThread()) return -1;
  for (;;) {
    // One start time serves all types in the pass. The 2 ms limit is tested after a free, so even
    // when time is up each later type still gets one record freed, unless its oldest is loading.
    const int32_t start = GetMillisecondClock();
    for (HandleTypeEntry& entry : g_Types) {
      if (!entry.enabled || entry.queuedCount <= 0) continue;
      RZ_ENTER_LOCK(&entry.lock);
      while (entry.queuedCount > 0) {
        auto* oldest = static_cast<HandleRecordHeader*>(entry.freeTail.previous->data);
        // Stops this type rather than waiting inside FreeRecordLocked; newer queued records wait
        // behind the loading one.
        if (oldest->asyncCount != 0) break;
        FreeRecordLocked(&entry, oldest, false);
        if (ElapsedMilliseconds(start) >= 2) break;
      }
      LeaveTaggedCriticalSection(&entry.lock);
    }
    // Without waitFlag a single pass is made and leftovers stay for the next call. With it, passes
    // repeat until no type has queued records.
    if (!waitFlag || !AnyQueued()) return 0;
    RunMainThreadRequests();
    SleepEngineThread(0);
  }
}

int ValidateHandleWaitLoad(int32_t handle) {
  if (!IsMainThread()) return -1;
  HandleTypeEntry* entry = EntryOf(handle);
  if (!entry->enabled) return -1;
  RZ_ENTER_LOCK(&entry->lock);
  for (;;) {
    // Looked up afresh on every round, because the handle may have been freed while the lock was
    // open; that ends the wait with -1.
    HandleRecordHeader* record = FindRecord(entry, handle);
    if (!record) {
      LeaveTaggedCriticalSection(&entry->lock);
      return -1;
    }
    if (record->asyncCount == 0) break;
    LeaveTaggedCriticalSection(&entry->lock);
    RunMainThreadRequests();
    SleepEngineThread(1);
    RZ_ENTER_LOCK(&entry->lock);
  }
  LeaveTaggedCriticalSection(&entry->lock);
  return 0;
}

// Returns without locking, so the pointer holds only until the record is freed or
// ResizeHandleRecord moves it.
HandleRecordHeader* GetHandleRecord(int32_t handle) { return FindRecord(EntryOf(handle), handle); }

int IsHandleASyncLoading(int32_t handle) {
  HandleTypeEntry* entry = EntryOf(handle);
  if (!entry->enabled) return -1;
  RZ_ENTER_LOCK(&entry->lock);
  HandleRecordHeader* record = FindRecord(entry, handle);
  const int result = !record ? -1 : record->asyncCount != 0 ? 1 : 0;
  LeaveTaggedCriticalSection(&entry->lock);
  return result;
}

int IncHandleASyncCount(int32_t handle, int32_t requestIndex) {
  HandleTypeEntry* entry = EntryOf(handle);
  if (!entry->enabled) return -1;
  RZ_ENTER_LOCK(&entry->lock);
  HandleRecordHeader* record = FindRecord(entry, handle);
  if (record) {
    ++record->asyncCount;
    // Only the latest request is remembered, and it is the one an immediate free tries to
    // withdraw.
    record->asyncRequest = requestIndex;
  }
  LeaveTaggedCriticalSection(&entry->lock);
  return record ? 0 : -1;
}

int QueueASyncLoadRequestForHandle(int32_t handle, ASyncLoadRequest* request) {
  HandleTypeEntry* entry = EntryOf(handle);
  if (!entry->enabled) return -1;
  RZ_ENTER_LOCK(&entry->lock);
  HandleRecordHeader* record = FindRecord(entry, handle);
  int32_t slot = -1;
  // Queued while the type lock is held, so a thread that finishes the request at once waits in
  // DecHandleASyncCount until the count is raised. Otherwise it would find 0 and fail, and the
  // count would stay at 1.
  const int result = record && QueueASyncLoadRequest(request, &slot) == 0 ? 0 : -1;
  if (result == 0) {
    ++record->asyncCount;
    record->asyncRequest = slot;
  }
  LeaveTaggedCriticalSection(&entry->lock);
  return result;
}

int DecHandleASyncCount(int32_t handle) {
  HandleTypeEntry* entry = EntryOf(handle);
  if (!entry->enabled) return -1;
  RZ_ENTER_LOCK(&entry->lock);
  HandleRecordHeader* record = FindRecord(entry, handle);
  if (!record || record->asyncCount <= 0) {
    LeaveTaggedCriticalSection(&entry->lock);
    return -1;
  }
  --record->asyncCount;
  // The named request is ending: its slot will be reused, so a later free
  // must not withdraw whatever request takes the slot next.
  if (record->asyncRequest >= 0 &&
      (record->asyncCount == 0 || record->asyncRequest == GetCurrentASyncLoadRequestSlot())) {
    record->asyncRequest = -1;
  }
  if (record->asyncCount == 0) {
    // Called with the type lock held. The free below enters that lock again, so it relies on the
    // owning thread being able to nest it.
    if (record->loadedCallback) record->loadedCallback(handle, record->loadedArgument);
    record = FindRecord(entry, handle);  // the callback may have freed it
    // Not when the callback started another operation: the free would wait
    // for it with this lock still held.
    if (record && record->freeWhenLoaded && record->asyncCount == 0) FreeTypedHandle(handle, 0, 0);
  }
  LeaveTaggedCriticalSection(&entry->lock);
  return 0;
}

int SetHandleDeleteNotice(int32_t handle, int32_t* address) {
  HandleRecordHeader* record = GetHandleRecord(handle);
  if (!record) return -1;
  // One address per record, a later call replacing the earlier one. The variable must live as long
  // as the record, or be withdrawn by passing null.
  record->deleteNotice = address;
  return 0;
}

int ResizeHandleRecord(int32_t handle, int32_t newSize) {
  HandleRecordHeader* record = GetHandleRecord(handle);
  if (!record) return -1;
  if (newSize == record->recordSize) return 0;
  if (newSize < (int32_t)sizeof(HandleRecordHeader)) return -1;
  HandleTypeEntry* entry = EntryOf(handle);
  RZ_ENTER_LOCK(&entry->lock);
  // The first lookup was made without the lock and only served the early exits, so it is repeated
  // here.
  record = FindRecord(entry, handle);
  // A queued record's deferred-free node would be left pointing at the old block.
  if (!record || record->queued) {
    LeaveTaggedCriticalSection(&entry->lock);
    return -1;
  }
  const int32_t oldSize = record->recordSize;
  auto* moved = static_cast<HandleRecordHeader*>(RZ_REALLOC(record, (size_t)newSize));
  if (!moved) {
    LeaveTaggedCriticalSection(&entry->lock);
    return -1;
  }
  // Growing from 200 to 260 bytes clears bytes 200 to 259, so new fields start at zero as in a
  // fresh record.
  if (newSize > oldSize) FillBytes(reinterpret_cast<uint8_t*>(moved) + oldSize, 0, (size_t)(newSize - oldSize));
  moved->recordSize = newSize;
  // The list node lies inside the record, so the slot and both neighbours still hold the old
  // address. The sentinels guarantee that the neighbours exist.
  if (moved != record) {
    entry->records[handle & kHandleIndexMask] = moved;
    moved->allNode.data = moved;
    moved->allNode.previous->next = &moved->allNode;
    moved->allNode.next->previous = &moved->allNode;
  }
  LeaveTaggedCriticalSection(&entry->lock);
  return 0;
}

}  // namespace ReRaz
