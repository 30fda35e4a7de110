// The engine's seam to the operating system for the portable modules. The
// product implements it over Windows (Windows/RzPlatformWin.cpp); the host
// build implements it over POSIX (Posix/RzPlatformPosix.cpp) so the portable
// modules and their tests also run natively under sanitizers.
#pragma once

#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz::Platform {

// Diagnostic text for a developer: the debugger output and standard error.
void WriteDebugText(const WChar* text);

// The OEM code page, or 0 when the platform has none.
uint32_t GetOemCodePage();

// The platform's multi-byte to UTF-16 conversion (MultiByteToWideChar): units
// written, the terminator included when srcLen is -1; 0 when the input is
// refused or the code page is not available.
int MultiByteToWide(uint32_t codePage, uint32_t flags, const char* src, int srcLen, WChar* dst,
                    int dstLen);

// The process's current directory into buffer (empty when the platform
// cannot give it); returns buffer.
WChar* GetCurrentDir(WChar* buffer, size_t byteSize);

// --- Memory pages, clock, process stop (engine heap) ---

// Committed read-write pages of at least size bytes; regionSize gets the size
// of the region actually obtained. Null on failure.
void* PagesAlloc(uint64_t size, uint64_t* regionSize);
void PagesFree(void* address, uint64_t regionSize);

// Milliseconds, 31 bits: wraps from 0x7FFFFFFF to 0.
uint32_t GetMilliClock();

// Ends the process at once with exitCode, without any clean-up.
[[noreturn]] void StopProcess(int exitCode);

// --- Locks and threads (engine threads) ---

// Storage of a recursive lock (a critical section on Windows).
struct LockStorage {
  alignas(8) unsigned char bytes[40];
};
void LockInit(LockStorage* lock);
void LockEnter(LockStorage* lock);
void LockLeave(LockStorage* lock);
void LockDelete(LockStorage* lock);

using ThreadEntry = void (*)(void* argument);
// Starts entry(argument) on a new thread; 0, or -1 when no thread could be made.
int ThreadStart(ThreadEntry entry, void* argument, uint64_t* handle, uint32_t* threadId);
// Windows' ResumeThread: the previous suspend count, 0xFFFFFFFF on failure.
uint32_t ThreadResume(uint64_t handle);
// Suspends the calling thread until another thread resumes it.
void ThreadSuspendSelf();
// Windows priority values (-2 lowest .. 2 highest).
void ThreadSetPriority(uint64_t handle, int priority);
int ThreadGetPriority(uint64_t handle);
// Waits until the thread has ended.
void ThreadWaitEnd(uint64_t handle);
void ThreadClose(uint64_t handle);
void ThreadSleep(uint32_t milliseconds);
uint32_t ThreadCurrentId();

// --- Events (engine API lock) ---

// A manual-reset event that starts non-signalled; 0 when none could be made.
uint64_t EventCreate();
void EventSet(uint64_t event);
void EventReset(uint64_t event);
void EventWait(uint64_t event);  // without a time limit
// 1 when signalled, without waiting.
int EventIsSet(uint64_t event);
void EventClose(uint64_t event);

}  // namespace ReRaz::Platform
