#include "Core/RzASyncLoad.h"

#include <cstddef>

#include "Core/RzClock.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

int32_t g_LoadASync = 0;
uint32_t g_MainThreadId = 0;
int32_t g_RequestedCap = 0;  // 0: derive the cap from the processor count

// Everything below is read and written under g_QueueLock (recursive).
TaggedCriticalSection g_QueueLock;
int32_t g_SetUp = 0;
int32_t g_ThreadsStarted = 0;
int32_t g_EndFlag = 0;
int32_t g_WorkerCount = kASyncLoadWorkerCount;
int32_t g_Cap = 1;
int32_t g_Running = 0;  // threads not suspended
ASyncLoadRequest* g_Slots[kASyncLoadMaxRequests];
int32_t g_UsedRange = 0;  // one past the highest slot in use
int32_t g_Queued = 0;
int32_t g_Untaken = 0;    // queued requests no thread has taken
int32_t g_ImmediatePending = 0;
int32_t g_ImmediateSlot = -1;
MainThreadCallRequest* g_MainQueue[kASyncLoadThreadCount];
int32_t g_MainCount = 0;
ASyncLoadThread g_Threads[kASyncLoadThreadCount];

int (*g_Pump)() = nullptr;

constexpr int32_t kRequestHeaderBytes = 40;
static_assert(offsetof(ASyncLoadRequest, arguments) <= kRequestHeaderBytes, "request header fits");

uint32_t Now() { return (uint32_t)GetMillisecondClock(); }
int32_t ElapsedSince(uint32_t since) { return MillisecondClockDiff((int32_t)Now(), (int32_t)since); }
// Clock readings wrap at 31 bits: compare them through their difference.
bool Earlier(uint32_t a, uint32_t b) { return MillisecondClockDiff((int32_t)a, (int32_t)b) < 0; }

void Lock(int line) { EnterTaggedCriticalSection(&g_QueueLock, __FILE__, line); }
void Unlock() { LeaveTaggedCriticalSection(&g_QueueLock); }

bool HasThread(const ASyncLoadThread& t) { return t.thread.handle != 0 && !t.exited; }

// A thread flagged suspended has committed to suspending itself (it set the
// flag under the lock and needs nothing more before it suspends), so a
// resume that comes too early is simply repeated.
void ResumeSuspended(ASyncLoadThread* t) {
  WakeEngineThread(&t->thread);
  t->suspended = 0;
  t->waitingForMain = 0;
  ++g_Running;
}

void WakeLocked(int extra) {
  // A thread whose main-thread request has been run goes first.
  for (ASyncLoadThread& t : g_Threads) {
    if (HasThread(t) && t.suspended && t.busy && t.waitingForMain && !t.mainRequestPending) {
      ResumeSuspended(&t);
      break;
    }
  }
  if (g_Running >= g_Cap + extra) return;
  ASyncLoadThread* chosen = nullptr;
  for (int i = 0; i < kASyncLoadWorkerCount; ++i) {
    ASyncLoadThread& t = g_Threads[i];
    if (!HasThread(t) || !t.suspended || t.mainRequestPending || !t.busy || !t.current) continue;
    if (!chosen || Earlier(t.current->queuedTime, chosen->current->queuedTime)) chosen = &t;
  }
  // An idle worker is only worth waking when there is work for it (or it
  // must come out to end).
  if (!chosen && (g_Untaken > 0 || g_EndFlag)) {
    for (int i = 0; i < kASyncLoadWorkerCount; ++i) {
      ASyncLoadThread& t = g_Threads[i];
      if (!HasThread(t) || !t.suspended || t.mainRequestPending || t.busy) continue;
      if (!chosen || Earlier(t.suspendedSince, chosen->suspendedSince)) chosen = &t;
    }
  }
  if (chosen) ResumeSuspended(chosen);
}

// Among the untaken requests the oldest, the highest slot among equals.
ASyncLoadRequest* PickOldestUntaken() {
  if (g_Untaken == 0) return nullptr;
  ASyncLoadRequest* best = nullptr;
  for (int32_t slot = g_UsedRange - 1; slot >= 0; --slot) {
    ASyncLoadRequest* request = g_Slots[slot];
    if (!request || request->taken) continue;
    if (!best || Earlier(request->queuedTime, best->queuedTime)) best = request;
  }
  return best;
}

void ASyncLoadThreadLoop(ASyncLoadThread* self) {
  const bool immediate = self == &g_Threads[kASyncLoadImmediateThread];
  for (;;) {
    Lock(__LINE__);
    if (g_EndFlag) {
      self->exited = 1;
      --g_Running;
      Unlock();
      return;
    }
    ASyncLoadRequest* request = nullptr;
    bool lookedInVain = false;
    if (immediate) {
      if (g_ImmediatePending && g_ImmediateSlot >= 0) request = g_Slots[g_ImmediateSlot];
      if (g_ImmediatePending && !request) g_ImmediatePending = 0;
    } else if (g_UsedRange > 0) {
      request = PickOldestUntaken();
      if (request) {
        request->taken = 1;
        --g_Untaken;
      } else {
        lookedInVain = true;
      }
    }
    if (request) {
      self->busy = 1;
      self->current = request;
      Unlock();
      request->function(request);
      Lock(__LINE__);
      DeleteASyncLoadRequest(request->slot, 0);
      self->busy = 0;
      self->current = nullptr;
      if (immediate) g_ImmediatePending = 0;
      Unlock();
      continue;
    }
    Unlock();
    // Lets a worker whose main-thread request is done run again.
    if (lookedInVain) WakeASyncLoadThreads(1);
    Lock(__LINE__);
    // Work or the end may have come since the look above; the wake for it
    // passed this thread by, since it was not yet marked suspended.
    if (g_EndFlag || (!immediate && g_Untaken > 0)) {
      Unlock();
      continue;
    }
    self->suspended = 1;
    self->suspendedSince = Now();
    --g_Running;
    Unlock();
    SuspendCurrentEngineThread();
  }
}

void FreeQueuedRequests() {
  for (int32_t slot = 0; slot < g_UsedRange; ++slot) {
    ASyncLoadRequest* request = g_Slots[slot];
    if (!request) continue;
    if (request->doneFlag) *request->doneFlag = 1;
    RZ_FREE(request);
    g_Slots[slot] = nullptr;
  }
  g_UsedRange = 0;
  g_Queued = 0;
  g_Untaken = 0;
  g_ImmediatePending = 0;
  g_ImmediateSlot = -1;
  g_MainCount = 0;
}

// Waits for a flag written under the lock, serving main-thread requests.
void WaitForDoneFlag(int32_t* flag) {
  for (;;) {
    Lock(__LINE__);
    const int32_t done = *flag;
    Unlock();
    if (done) return;
    RunMainThreadRequests();
    SleepEngineThread(0);
  }
}

}  // namespace

int IsASyncLoadEnabled() { return g_LoadASync != 0 ? 1 : 0; }
void SetASyncLoadEnabled(int32_t value) { g_LoadASync = value; }

int IsMainThread() {
  return g_MainThreadId != 0 && GetCurrentEngineThreadId() == g_MainThreadId ? 1 : 0;
}

int InitializeASyncLoad(uint32_t mainThreadId) {
  if (g_SetUp) return -1;
  AddLogUtf16(u"非同期読み込み処理の初期化...");
  g_MainThreadId = mainThreadId;
  InitTaggedCriticalSection(&g_QueueLock);
  FreeQueuedRequests();
  g_EndFlag = 0;
  g_ThreadsStarted = 0;
  AddLogUtf16(u"成功\n");
  g_SetUp = 1;
  return 0;
}

void ASyncLoadThreadEntry(EngineThread*, void* record) {
  ASyncLoadThreadLoop(static_cast<ASyncLoadThread*>(record));
}

int StartASyncLoadThreads(int logicalProcessors) {
  if (!g_SetUp || g_ThreadsStarted) return -1;
  g_WorkerCount = kASyncLoadWorkerCount;
  if (g_RequestedCap != 0) {
    SetASyncLoadThreadCap(g_RequestedCap);
  } else {
    g_Cap = logicalProcessors - 1 > 1 ? logicalProcessors - 1 : 1;
  }
  Lock(__LINE__);
  FillBytes(g_Threads, 0, sizeof g_Threads);
  g_Running = 0;
  g_ThreadsStarted = 1;
  Unlock();
  for (int i = 0; i < kASyncLoadThreadCount; ++i) {
    ASyncLoadThread* t = &g_Threads[i];
    // The new thread suspends itself before it runs anything.
    if (StartEngineThread(&t->thread, ASyncLoadThreadEntry, t) != 0) return -1;
    SetEngineThreadPriority(&t->thread, i == kASyncLoadImmediateThread ? 2 : 1);
    Lock(__LINE__);
    t->suspended = 1;
    t->suspendedSince = Now();
    Unlock();
  }
  SleepEngineThread(16);
  return 0;
}

int StopASyncLoadThreads() {
  if (!g_SetUp) return 0;
  Lock(__LINE__);
  g_EndFlag = 1;
  Unlock();
  for (int i = 0; i < kASyncLoadThreadCount; ++i) {
    ASyncLoadThread* t = &g_Threads[i];
    if (!t->thread.handle) continue;
    for (;;) {
      Lock(__LINE__);
      const int32_t exited = t->exited;
      if (!exited) {
        if (i == kASyncLoadImmediateThread) {
          // Never chosen by the wake: resumed here when idle.
          if (t->suspended && !t->busy && !t->mainRequestPending) ResumeSuspended(t);
        } else if (g_Running == 0) {
          WakeLocked(0);
        }
      }
      Unlock();
      if (exited) break;
      RunMainThreadRequests();
      SleepEngineThread(1);
    }
    WaitEngineThreadEnd(&t->thread);
    CloseEngineThread(&t->thread);
  }
  Lock(__LINE__);
  g_EndFlag = 0;
  g_ThreadsStarted = 0;
  Unlock();
  return 0;
}

int TerminateASyncLoad() {
  if (!g_SetUp) return -1;
  if (g_ThreadsStarted) StopASyncLoadThreads();
  Lock(__LINE__);
  FreeQueuedRequests();
  Unlock();
  DeleteTaggedCriticalSection(&g_QueueLock);
  g_SetUp = 0;
  return 0;
}

// --- Requests ---

ASyncLoadRequest* AllocASyncLoadRequest(int32_t blockSize) {
  const int64_t bytes = (int64_t)blockSize + kRequestHeaderBytes;
  void* request = blockSize >= 0 && bytes <= 0x7FFFFFFF ? RZ_CALLOC((size_t)bytes) : nullptr;
  if (!request) {
    AddLogFormatUtf16(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました",
                      (int)(int32_t)bytes);
  }
  return static_cast<ASyncLoadRequest*>(request);
}

namespace {
// Advances the offset by bytes; a negative offset (an earlier value did not
// fit) stays negative. False when nothing is to be written.
bool Advance(int32_t* offset, int64_t bytes, int32_t* at) {
  if (*offset < 0) return false;
  if (bytes < 0 || *offset + bytes > 0x7FFFFFFF) {
    *offset = -1;
    return false;
  }
  *at = *offset;
  *offset += (int32_t)bytes;
  return true;
}

void PutCount(uint8_t* at, uint32_t count) {
  at[0] = (uint8_t)count;
  at[1] = (uint8_t)(count >> 8);
}

uint32_t GetCount(const uint8_t* at) { return (uint32_t)at[0] | (uint32_t)at[1] << 8; }
}  // namespace

void PackASyncArgInt64(uint8_t* block, int32_t* offset, uint64_t value) {
  int32_t at;
  if (Advance(offset, 8, &at) && block) CopyBytes(block + at, &value, 8);
}

void PackASyncArgInt32(uint8_t* block, int32_t* offset, uint32_t value) {
  int32_t at;
  if (Advance(offset, 4, &at) && block) CopyBytes(block + at, &value, 4);
}

void PackASyncArgWideString(uint8_t* block, int32_t* offset, const WChar* text) {
  int64_t units = 0;
  if (text) {
    while (text[units]) ++units;
    ++units;  // the terminator
  }
  const int64_t count = 2 + 2 * units;
  if (count > 0xFFFF) {
    *offset = -1;
    return;
  }
  int32_t at;
  if (!Advance(offset, count, &at) || !block) return;
  PutCount(block + at, (uint32_t)count);
  if (text) CopyBytes(block + at + 2, text, (size_t)(2 * units));
}

void PackASyncArgBytes(uint8_t* block, int32_t* offset, const void* bytes, int32_t length) {
  const int64_t count = (int64_t)length + 2;
  if (length < 0 || count > 0xFFFF || (length > 0 && !bytes)) {
    *offset = -1;
    return;
  }
  int32_t at;
  if (!Advance(offset, count, &at) || !block) return;
  PutCount(block + at, (uint32_t)count);
  if (length > 0) CopyBytes(block + at + 2, bytes, (size_t)length);
}

uint32_t UnpackASyncArgInt32(const uint8_t* block, int32_t* offset) {
  uint32_t value;
  CopyBytes(&value, block + *offset, 4);
  *offset += 4;
  return value;
}

uint64_t UnpackASyncArgInt64(const uint8_t* block, int32_t* offset) {
  uint64_t value;
  CopyBytes(&value, block + *offset, 8);
  *offset += 8;
  return value;
}

const WChar* UnpackASyncArgWideString(const uint8_t* block, int32_t* offset) {
  const uint32_t count = GetCount(block + *offset);
  const uint8_t* characters = block + *offset + 2;
  *offset += (int32_t)count;
  return count == 2 ? nullptr : reinterpret_cast<const WChar*>(characters);
}

const void* UnpackASyncArgBytes(const uint8_t* block, int32_t* offset) {
  const uint32_t count = GetCount(block + *offset);
  const uint8_t* bytes = block + *offset + 2;
  *offset += (int32_t)count;
  return bytes;
}

int QueueASyncLoadRequest(ASyncLoadRequest* request, int32_t* slotOut) {
  if (!g_SetUp || !request) return -1;
  Lock(__LINE__);
  if (g_Queued >= kASyncLoadMaxRequests) {
    Unlock();
    AddLogFormatUtf16(u"非同期読み込みデータの数が許容量を越えました終了します");
    return -1;
  }
  int32_t slot = g_UsedRange;
  if (slot >= kASyncLoadMaxRequests) {
    for (slot = 0; g_Slots[slot]; ++slot) {
    }
  }
  request->slot = slot;
  request->taken = 0;
  request->doneFlag = nullptr;
  request->queuedTime = Now();
  if (slot == g_UsedRange) ++g_UsedRange;
  g_Slots[slot] = request;
  ++g_Queued;
  ++g_Untaken;
  if (slotOut) *slotOut = slot;
  WakeLocked(0);
  Unlock();
  return 0;
}

int GetASyncLoadRequestCount() {
  if (!g_SetUp) return 0;
  Lock(__LINE__);
  const int32_t count = g_Queued;
  Unlock();
  return count;
}

int DeleteASyncLoadRequest(int32_t slot, int onlyIfNotTaken) {
  if (!g_SetUp || slot < 0 || slot >= kASyncLoadMaxRequests) return -1;
  Lock(__LINE__);
  ASyncLoadRequest* request = g_Slots[slot];
  if (!request) {
    Unlock();
    return -1;
  }
  if (onlyIfNotTaken && request->taken) {
    Unlock();
    return -2;
  }
  if (request->doneFlag) *request->doneFlag = 1;
  if (!request->taken) --g_Untaken;
  --g_Queued;
  g_Slots[slot] = nullptr;
  if (slot == g_UsedRange - 1) {
    while (g_UsedRange > 0 && !g_Slots[g_UsedRange - 1]) --g_UsedRange;
  }
  Unlock();
  RZ_FREE(request);
  return 0;
}

int WaitASyncLoadRequest(int32_t slot) {
  if (!g_SetUp || !IsMainThread() || slot < 0 || slot >= kASyncLoadMaxRequests) return -1;
  Lock(__LINE__);
  ASyncLoadRequest* request = g_Slots[slot];
  if (!request) {
    Unlock();
    return -1;
  }
  ASyncLoadThread* immediate = &g_Threads[kASyncLoadImmediateThread];
  const bool immediateExists = HasThread(*immediate) && !g_EndFlag;
  if (!request->taken && !immediateExists) {
    // No loading threads: the main thread runs it itself.
    request->taken = 1;
    --g_Untaken;
    Unlock();
    request->function(request);
    DeleteASyncLoadRequest(slot, 0);
    return 0;
  }
  if (request->taken || g_ImmediatePending || !immediate->suspended) {
    // Taken by a thread, or the immediate thread is still busy (a wait
    // further out on this thread uses it): wait until the request leaves the
    // queue. A waiter further out keeps its flag; it outlives this wait.
    int32_t done = 0;
    int32_t* flag = request->doneFlag ? request->doneFlag : (request->doneFlag = &done);
    Unlock();
    WaitForDoneFlag(flag);
    return 0;
  }
  request->taken = 1;
  --g_Untaken;
  g_ImmediateSlot = slot;
  g_ImmediatePending = 1;
  ResumeSuspended(immediate);
  Unlock();
  bool pumping = g_Pump != nullptr;
  for (int phase = 0; phase < 2; ++phase) {
    for (;;) {
      Lock(__LINE__);
      const bool done = phase == 0 ? g_ImmediatePending == 0 : immediate->suspended != 0;
      Unlock();
      if (done) break;
      // After a quit the pump is left alone, but the wait goes on: the
      // request is still running on the immediate thread.
      if (pumping && g_Pump() != 0) pumping = false;
      RunMainThreadRequests();
      SleepEngineThread(1);
    }
  }
  return 0;
}

// --- Main-thread hand-over ---

int32_t RequestMainThreadCall(MainThreadCallRequest* request) {
  if (!g_SetUp) return -1;
  Lock(__LINE__);
  const uint32_t self = GetCurrentEngineThreadId();
  int index = -1;
  for (int i = 0; i < kASyncLoadThreadCount && index < 0; ++i) {
    if (g_Threads[i].thread.handle && g_Threads[i].thread.threadId == self) index = i;
  }
  if (index < 0 || g_MainCount >= kASyncLoadThreadCount) {
    Unlock();
    AddLogFormatUtf16(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
    return -1;
  }
  ASyncLoadThread* t = &g_Threads[index];
  request->result = 0;
  request->threadIndex = index;
  t->mainRequestPending = 1;
  g_MainQueue[g_MainCount++] = request;
  WakeLocked(1);  // this thread is about to stop running
  t->suspended = 1;
  t->suspendedSince = Now();
  --g_Running;
  t->waitingForMain = 1;
  Unlock();
  SuspendCurrentEngineThread();
  Lock(__LINE__);
  const int32_t result = request->result;
  Unlock();
  return result;
}

int RunMainThreadRequests() {
  if (!g_SetUp || !IsMainThread()) return -1;
  const uint32_t start = Now();
  // One request at a time off the front, run without the queue lock, so the
  // call may take handle locks or wait on loads (and run this again).
  for (bool first = true;; first = false) {
    Lock(__LINE__);
    if (g_MainCount == 0 || (!first && ElapsedSince(start) > 2)) {
      Unlock();
      break;
    }
    MainThreadCallRequest* request = g_MainQueue[0];
    for (int32_t i = 1; i < g_MainCount; ++i) g_MainQueue[i - 1] = g_MainQueue[i];
    --g_MainCount;
    Unlock();
    const int32_t result = request->function(request);
    Lock(__LINE__);
    request->result = result;
    g_Threads[request->threadIndex].mainRequestPending = 0;
    WakeLocked(0);
    Unlock();
  }
  // Keep the workers topped up, leaving one processor to this thread.
  Lock(__LINE__);
  if (g_Queued > 0) {
    const int32_t spare = g_Cap > 1 ? g_Cap - 1 : 1;
    const int32_t target = spare < g_Queued ? spare : g_Queued;
    for (int32_t missing = target - g_Running; missing > 0; --missing) WakeLocked(0);
  }
  Unlock();
  return 0;
}

int WakeASyncLoadThreads(int extra) {
  if (!g_SetUp) return 0;
  Lock(__LINE__);
  WakeLocked(extra);
  Unlock();
  return 0;
}

int SetASyncLoadThreadCap(int32_t count) {
  if (!g_SetUp) {
    g_RequestedCap = count;
    return 0;
  }
  if (count < 1) count = 1;
  if (count > g_WorkerCount) count = g_WorkerCount;
  Lock(__LINE__);
  g_Cap = count;
  g_RequestedCap = count;
  Unlock();
  return 0;
}

int32_t GetASyncLoadThreadCap() { return g_Cap; }

int32_t GetCurrentASyncLoadRequestSlot() {
  // A thread's current request is written by that thread only.
  const uint32_t self = GetCurrentEngineThreadId();
  for (const ASyncLoadThread& t : g_Threads) {
    if (t.thread.handle && t.thread.threadId == self) return t.current ? t.current->slot : -1;
  }
  return -1;
}

void SetASyncLoadMessagePump(int (*pump)()) { g_Pump = pump; }

const ASyncLoadThread* GetASyncLoadThreadRecord(int index) {
  return index >= 0 && index < kASyncLoadThreadCount ? &g_Threads[index] : nullptr;
}

}  // namespace ReRaz
