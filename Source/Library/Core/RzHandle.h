// Typed integer handles. A handle value is bit 31 clear, bits 26-30 the type,
// bits 18-25 a check number, bits 0-17 the slot index; -1 means none. Each of
// the 32 types keeps a table of records, a list of all its handles, a list of
// handles waiting for a deferred free, and its own lock; the manager never
// holds two type locks at once.
#pragma once

#include <cstdint>

#include "Core/RzBase.h"
#include "Core/RzThread.h"

namespace ReRaz {

constexpr int kHandleTypeCount = 32;
constexpr int32_t kHandleMaxIndexCount = 0x40000;  // 18 index bits
constexpr int32_t kHandleIndexMask = 0x3FFFF;
constexpr int32_t kHandleCheckMask = 0x3FC0000;
constexpr int32_t kHandleTypeMask = 0x7C000000;
constexpr int kHandleTypeShift = 26;
constexpr int kHandleCheckShift = 18;

// A node of a handle list; lists have a head and a tail sentinel (handle -1,
// data null), the head's next pointing at the tail when the list is empty.
struct HandleNode {
  int32_t handle;
  void* data;
  HandleNode* previous;
  HandleNode* next;
};
static_assert(sizeof(HandleNode) == 32, "HandleNode layout");

struct DataNode {
  void* data;
  DataNode* previous;
  DataNode* next;
};
static_assert(sizeof(DataNode) == 24, "DataNode layout");

using HandleLoadedCallback = void (*)(int32_t handle, uint64_t argument);

// The first 128 bytes of every handle record; the type's own fields follow.
struct HandleRecordHeader {
  uint32_t checkNumber;         // 0-255
  int32_t handle;
  int32_t recordSize;
  int32_t asyncResult;          // result of the asynchronous operation, set by its task
  int32_t* deleteNotice;        // receives -1 when the handle is freed
  int32_t asyncCount;           // pending asynchronous operations
  int32_t asyncRequest;         // loading-queue slot serving the handle, -1 none
  int32_t freeWhenLoaded;       // free the handle once asyncCount reaches 0
  HandleLoadedCallback loadedCallback;  // run when asyncCount reaches 0
  uint64_t loadedArgument;
  HandleNode allNode;           // in the type's list of all handles
  int32_t queued;               // waiting in the deferred-free list
  HandleNode freeNode;          // in the deferred-free list
};
static_assert(sizeof(HandleRecordHeader) == 128, "HandleRecordHeader layout");

using HandleCreateCallback = int (*)(HandleRecordHeader* record);
// Returns 1 to keep the record (and its handle), 0 to let it go.
using HandleReleaseCallback = int (*)(HandleRecordHeader* record);
using HandleDumpCallback = int (*)(HandleRecordHeader* record);
// Bulk frees ask it about every record: non-zero keeps the record.
using HandleKeepPredicate = int (*)(HandleRecordHeader* record);

struct HandleTypeEntry {
  uint32_t enabled;
  HandleRecordHeader** records;  // maxCount slots, null when free
  HandleNode allHead;
  HandleNode allTail;
  uint32_t typeBits;             // type << 26
  int32_t recordSize;
  int32_t maxCount;
  int32_t count;
  int32_t lowestIndex;           // both 0 while the type holds no handle
  int32_t highestIndex;
  int32_t checkCounter;          // survives unregistering
  TaggedCriticalSection lock;
  HandleCreateCallback createCallback;
  HandleReleaseCallback releaseCallback;
  HandleDumpCallback dumpCallback;  // kept for the owner; the manager never calls it
  const WChar* name;             // as given, in the wide code
  char16_t nameUtf16[64];        // for messages
  int32_t queuedCount;
  HandleNode freeHead;           // newest first
  HandleNode freeTail;
};
static_assert(sizeof(HandleTypeEntry) == 904, "HandleTypeEntry layout");

// -1 when the type is already enabled, out of range, or its table cannot be
// allocated. recordSize must hold the header; maxCount is 1..262144.
int RegisterHandleType(int type, int32_t recordSize, int32_t maxCount, HandleCreateCallback create,
                       HandleReleaseCallback release, HandleDumpCallback dump, const WChar* name);
// Frees every handle of the type (also those a release callback keeps or
// that wait for a deferred free), the table and the lock; the check-number
// counter stays. -1 when not enabled.
int UnregisterHandleType(int type);
HandleTypeEntry* GetHandleTypeEntry(int type);

// A new handle of the type, or -1. asyncFlag starts it with one pending
// operation. wantedHandle (-1 none) asks for that slot and check number.
int32_t AllocTypedHandle(int type, int asyncFlag, int32_t wantedHandle);
// Frees at once, or with either defer flag set queues the free for
// ProcessDeferredHandleFrees (the handle stays valid until then). -1 for an
// invalid handle or one already queued.
int FreeTypedHandle(int32_t handle, int deferFlag, int deferFlag2);
// The public delete of any engine handle: deferred while asynchronous loading is on.
int DeleteEngineHandle(int32_t handle);
// The immediate free. The caller holds the type's lock exactly once: the
// lock is released while a pending asynchronous operation is waited for.
int FreeHandleRecordNow(HandleTypeEntry* entry, HandleRecordHeader* record);
// Frees every record of the type that keep (when given) does not keep,
// skipping those queued for a deferred free and those whose release callback
// keeps them. -1 when the type is not enabled.
int FreeAllTypedHandles(int type, HandleKeepPredicate keep);
// Runs queued frees in slices of about 2 ms (main thread only, else -1);
// with waitFlag, until none is left.
int ProcessDeferredHandleFrees(int waitFlag);

// Main thread only: 0 once the valid handle has no pending asynchronous
// operation (serving main-thread requests meanwhile), -1 when invalid or freed.
int ValidateHandleWaitLoad(int32_t handle);
// The record of a valid handle, else null; takes no lock.
HandleRecordHeader* GetHandleRecord(int32_t handle);
// 1 while operations are pending, 0 when none, -1 for an invalid handle.
int IsHandleASyncLoading(int32_t handle);
int IncHandleASyncCount(int32_t handle, int32_t requestIndex);
struct ASyncLoadRequest;
// Queues a request that works on the handle and records it as the handle's
// pending operation, under the type lock: the request's own
// DecHandleASyncCount cannot come before the count went up. 0 or -1 (the
// caller then frees the request).
int QueueASyncLoadRequestForHandle(int32_t handle, ASyncLoadRequest* request);
// At 0 runs the loaded callback and a free asked for meanwhile.
int DecHandleASyncCount(int32_t handle);
int SetHandleDeleteNotice(int32_t handle, int32_t* address);
// Reallocates the record; a record queued for a deferred free is refused.
int ResizeHandleRecord(int32_t handle, int32_t newSize);

void InitHandleNodeList(HandleNode* head, HandleNode* tail);
void LinkHandleNodeFirst(HandleNode* head, HandleNode* node, int32_t handle, void* data);
void UnlinkHandleNode(HandleNode* node);  // also clears its links
void InitDataNodeList(DataNode* head, DataNode* tail);
void LinkDataNodeAfter(DataNode* node, DataNode* newNode, void* data);
void UnlinkDataNode(DataNode* node);      // leaves its links

// Calls visit(record) for every live handle of a type in index order, after
// its pending asynchronous load has finished (the renderers' release and
// re-creation of every handle's device objects).
template <class Visit>
void ForEachLiveHandle(int type, Visit visit) {
  HandleTypeEntry* entry = GetHandleTypeEntry(type);
  if (!entry || !entry->enabled || !entry->records) return;
  for (int32_t i = entry->lowestIndex; i <= entry->highestIndex && i < entry->maxCount; ++i) {
    HandleRecordHeader* record = entry->records[i];
    if (!record) continue;
    const int32_t handle = record->handle;
    if (ValidateHandleWaitLoad(handle) < 0) continue;
    if (HandleRecordHeader* live = GetHandleRecord(handle)) visit(live);
  }
}

}  // namespace ReRaz
