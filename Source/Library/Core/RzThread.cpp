/*
 * Wraps the platform's locks and threads in records owned by the caller. StartEngineThread fills
 * the record and starts a thread that suspends itself in the trampoline; WakeEngineThread then
 * releases it into its function. The handle in the record governs later calls: zero marks an
 * invalid thread and turns waiting and closing into no-ops.
 */
#include "Core/RzThread.h"

#include "Core/RzWordRead.h"

namespace ReRaz {

int InitTaggedCriticalSection(TaggedCriticalSection* lock) {
  Platform::LockInit(&lock->lock);
  lock->file[0] = 0;
  return 0;
}

int EnterTaggedCriticalSection(TaggedCriticalSection* lock, const char* file, int line) {
  const uint32_t thread = Platform::ThreadCurrentId();
  Platform::LockEnter(&lock->lock);
  // Written once the lock is held, so it always names the current or last holder.
  const size_t length = file ? ByteStringLength(file, sizeof lock->file - 1) : 0;
  // A null file has length 0, so the stored name becomes empty.
  CopyBytes(lock->file, file, length);
  lock->file[length] = 0;
  lock->line = (uint32_t)line;
  lock->thread = thread;
  return 0;
}

// Leaves the tag in place; after a nested enter and leave it still shows the inner place while the
// outer hold lasts.
int LeaveTaggedCriticalSection(TaggedCriticalSection* lock) {
  Platform::LockLeave(&lock->lock);
  return 0;
}

int DeleteTaggedCriticalSection(TaggedCriticalSection* lock) {
  Platform::LockDelete(&lock->lock);
  return 0;
}

namespace {
void ThreadEntryPoint(void* argument) { EngineThreadTrampoline(static_cast<EngineThread*>(argument)); }
}  // namespace

int StartEngineThread(EngineThread* record, EngineThreadFunction function, void* parameter) {
  // Stored before the thread starts, because the trampoline reads both from the record, which must
  // stay alive until then.
  record->function = function;
  record->parameter = parameter;
  uint64_t handle = 0;
  uint32_t threadId = 0;
  if (Platform::ThreadStart(ThreadEntryPoint, record, &handle, &threadId) != 0) {
    record->handle = 0;
    record->threadId = 0;
    return -1;
  }
  record->handle = handle;
  record->threadId = threadId;
  return 0;
}

void EngineThreadTrampoline(EngineThread* record) {
  Platform::ThreadSuspendSelf();
  record->function(record, record->parameter);
}

int ResumeEngineThread(EngineThread* record) {
  return Platform::ThreadResume(record->handle) != 0 ? 1 : 0;
}

// The zero sleep gives up the processor between tries, so the new thread can reach its own
// suspension.
void WakeEngineThread(EngineThread* record) {
  while (ResumeEngineThread(record) == 0) SleepEngineThread(0);
}

void SuspendCurrentEngineThread() { Platform::ThreadSuspendSelf(); }

void SetEngineThreadPriority(EngineThread* record, int level) {
  static const int kPriorities[4] = {-2, -1, 0, 2};
  // Must precede the table lookup, which uses level as an index; level 3 gives 2.
  if (level < 0 || level > 3) return;
  Platform::ThreadSetPriority(record->handle, kPriorities[level]);
}

void SleepEngineThread(uint32_t milliseconds) { Platform::ThreadSleep(milliseconds); }

uint32_t GetCurrentEngineThreadId() { return Platform::ThreadCurrentId(); }

int IsEngineThreadValid(const EngineThread* record) { return record->handle != 0 ? 1 : 0; }

void WaitEngineThreadEnd(EngineThread* record) {
  if (record->handle) Platform::ThreadWaitEnd(record->handle);
}

void CloseEngineThread(EngineThread* record) {
  if (record->handle) Platform::ThreadClose(record->handle);
  // Makes a second close harmless and IsEngineThreadValid return 0.
  record->handle = 0;
}

}  // namespace ReRaz
