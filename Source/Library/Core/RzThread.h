// The engine's lock and thread primitives. A TaggedCriticalSection remembers
// where and by whom it was last taken; an EngineThread starts suspended by its
// own hand and runs its function only once the creator resumes it.
#pragma once

#include <cstdint>

#include "Core/RzPlatform.h"

namespace ReRaz {

// A recursive lock that also records its last taker (for diagnosis only).
struct TaggedCriticalSection {
  Platform::LockStorage lock;
  char file[512];  // source file of the last taker, cut to 511 bytes
  uint32_t line;
  uint32_t thread;
};
static_assert(sizeof(TaggedCriticalSection) == 560, "TaggedCriticalSection layout");

int InitTaggedCriticalSection(TaggedCriticalSection* lock);
int EnterTaggedCriticalSection(TaggedCriticalSection* lock, const char* file, int line);
int LeaveTaggedCriticalSection(TaggedCriticalSection* lock);
int DeleteTaggedCriticalSection(TaggedCriticalSection* lock);

#define RZ_ENTER_LOCK(lock) ::ReRaz::EnterTaggedCriticalSection((lock), __FILE__, __LINE__)

struct EngineThread;
using EngineThreadFunction = void (*)(EngineThread* record, void* parameter);

struct EngineThread {
  EngineThreadFunction function;
  void* parameter;
  uint64_t handle;  // 0 when none
  uint32_t threadId;
};
static_assert(sizeof(EngineThread) == 32, "EngineThread layout");

// Creates the thread; it suspends itself at once and runs function(record,
// parameter) only when resumed (WakeEngineThread). -1 when no thread could be made.
int StartEngineThread(EngineThread* record, EngineThreadFunction function, void* parameter);
// The new thread's body: suspend, then run the function once.
void EngineThreadTrampoline(EngineThread* record);
// 1 when the thread had been suspended (or the call failed), 0 when it was running.
int ResumeEngineThread(EngineThread* record);
// The creator's half of the handshake, also used to wake an idle worker:
// resumes until a resume meets the thread suspended, so a resume that comes
// before the thread's own suspension is not lost.
void WakeEngineThread(EngineThread* record);
void SuspendCurrentEngineThread();
// Level 0 lowest, 1 below normal, 2 normal, 3 highest; other levels change nothing.
void SetEngineThreadPriority(EngineThread* record, int level);
void SleepEngineThread(uint32_t milliseconds);
uint32_t GetCurrentEngineThreadId();
int IsEngineThreadValid(const EngineThread* record);
// Waits until the thread's function has returned (the handle stays open).
void WaitEngineThreadEnd(EngineThread* record);
void CloseEngineThread(EngineThread* record);

}  // namespace ReRaz
