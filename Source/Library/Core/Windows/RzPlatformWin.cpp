/*
 * Implements the engine's platform layer on Windows: text conversion and debug output, page
 * allocation, process stop, locks, threads and events. Most calls go through the table that
 * WinAPI() returns, while ending the process and converting debug text to UTF-8 call Windows
 * directly. Thread and event handles travel as uint64_t values, are cast back for each call and
 * are closed by the caller. A lock lives inside the caller's LockStorage, initialised before use
 * and deleted last. ThreadStart hands its entry and argument to ThreadProc in a process-heap block
 * that ThreadProc frees.
 */
#include "Core/RzPlatform.h"

#include <windows.h>

#include "Core/RzClock.h"
#include "Core/Windows/RzWinApi.h"

#include <cstdio>

namespace ReRaz::Platform {

// Windows is reached through the engine's API table, loaded on first use (it
// loads libraries only, so it is safe before the engine heap exists).
uint32_t GetOemCodePage() { return WinAPI().Kernel32.GetOEMCP(); }

WChar* GetCurrentDir(WChar* buffer, size_t byteSize) {
  wchar_t current[1024];
  current[0] = 0;
  const DWORD n = WinAPI_GetCurrentDirectory(1024, current);
  // With too small a buffer n is the size needed and not a length, so a folder path that does not
  // fit comes back as empty text, as a failed call does.
  if (n == 0 || n >= 1024) current[0] = 0;
  if (byteSize >= sizeof(WChar)) CopyWideStringSized(buffer, byteSize, current);
  return buffer;
}

int MultiByteToWide(uint32_t codePage, uint32_t flags, const char* src, int srcLen, WChar* dst,
                    int dstLen) {
  return WinAPI().Kernel32.MultiByteToWideChar(codePage, flags, src, srcLen, dst, dstLen);
}

void WriteDebugText(const WChar* text) {
  WinAPI().Kernel32.OutputDebugStringW(text);
  char utf8[4096];
  // The length -1 makes the output include the terminator that fputs needs. When the UTF-8 form
  // does not fit in 4096 bytes n is 0, and the text reaches the debugger output only.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  if (n <= 0) return;
  std::fputs(utf8, stderr);
  // The C runtime may buffer standard error when it is a pipe (Wine's does):
  // each line goes out at once, so it keeps its place among other output and
  // is not lost when the process hangs or is killed.
  std::fflush(stderr);
}

}  // namespace ReRaz::Platform

// --- Memory pages, clock, process stop, locks and threads ---
namespace ReRaz::Platform {

void* PagesAlloc(uint64_t size, uint64_t* regionSize) {
  const auto& kernel = WinAPI().Kernel32;
  void* address = kernel.VirtualAlloc(nullptr, (SIZE_T)size, MEM_COMMIT, PAGE_READWRITE);
  if (!address) return nullptr;
  MEMORY_BASIC_INFORMATION info;
  // The query gives the size rounded up to whole pages: 5000 bytes become 8192 with 4096-byte
  // pages.
  if (kernel.VirtualQuery(address, &info, sizeof info) == 0) {
    kernel.VirtualFree(address, 0, MEM_RELEASE);
    return nullptr;
  }
  *regionSize = info.RegionSize;
  return address;
}

// MEM_RELEASE demands the base address and a size of 0, so the size argument is ignored.
void PagesFree(void* address, uint64_t) { WinAPI().Kernel32.VirtualFree(address, 0, MEM_RELEASE); }

uint32_t GetMilliClock() {
  // The engine's millisecond clock; -1 (no winmm) reads as 0.
  const int32_t now = GetMillisecondClock();
  return now < 0 ? 0 : (uint32_t)now;
}

void StopProcess(int exitCode) {
  // TerminateProcess skips the C runtime's exit work, so buffered error text is written out first.
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), (UINT)exitCode);
  ::ExitProcess((UINT)exitCode);
}

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(LockStorage), "critical section fits");

// The critical section is built in place, so the storage must not be moved or copied until
// LockDelete.
void LockInit(LockStorage* lock) {
  WinAPI().Kernel32.InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(lock->bytes));
}
void LockEnter(LockStorage* lock) {
  WinAPI().Kernel32.EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(lock->bytes));
}
void LockLeave(LockStorage* lock) {
  WinAPI().Kernel32.LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(lock->bytes));
}
void LockDelete(LockStorage* lock) {
  WinAPI().Kernel32.DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(lock->bytes));
}

namespace {
struct ThreadStartPair {
  ThreadEntry entry;
  void* argument;
};

DWORD WINAPI ThreadProc(LPVOID parameter) {
  // Copied out first, because the block is freed before the entry runs.
  const ThreadStartPair pair = *static_cast<ThreadStartPair*>(parameter);
  const auto& kernel = WinAPI().Kernel32;
  kernel.HeapFree(kernel.GetProcessHeap(), 0, parameter);
  pair.entry(pair.argument);
  return 0;
}
}  // namespace

int ThreadStart(ThreadEntry entry, void* argument, uint64_t* handle, uint32_t* threadId) {
  const auto& kernel = WinAPI().Kernel32;
  auto* pair = static_cast<ThreadStartPair*>(kernel.HeapAlloc(kernel.GetProcessHeap(), 0, sizeof(ThreadStartPair)));
  if (!pair) return -1;
  pair->entry = entry;
  pair->argument = argument;
  DWORD id = 0;
  // Creation flags 0 start the thread at once, so the entry may run before *handle and *threadId
  // are stored.
  HANDLE thread = kernel.CreateThread(nullptr, 0, ThreadProc, pair, 0, &id);
  if (!thread) {
    // No thread took the block over, so it is still ours to free.
    kernel.HeapFree(kernel.GetProcessHeap(), 0, pair);
    return -1;
  }
  *handle = reinterpret_cast<uint64_t>(thread);
  *threadId = id;
  return 0;
}

uint32_t ThreadResume(uint64_t handle) { return WinAPI().Kernel32.ResumeThread(reinterpret_cast<HANDLE>(handle)); }

void ThreadSuspendSelf() {
  const auto& kernel = WinAPI().Kernel32;
  kernel.SuspendThread(kernel.GetCurrentThread());
}

void ThreadSetPriority(uint64_t handle, int priority) {
  WinAPI().Kernel32.SetThreadPriority(reinterpret_cast<HANDLE>(handle), priority);
}

int ThreadGetPriority(uint64_t handle) {
  return WinAPI().Kernel32.GetThreadPriority(reinterpret_cast<HANDLE>(handle));
}

void ThreadWaitEnd(uint64_t handle) {
  WinAPI().Kernel32.WaitForSingleObject(reinterpret_cast<HANDLE>(handle), INFINITE);
}

void ThreadClose(uint64_t handle) { WinAPI().Kernel32.CloseHandle(reinterpret_cast<HANDLE>(handle)); }

void ThreadSleep(uint32_t milliseconds) { WinAPI().Kernel32.Sleep(milliseconds); }

uint32_t ThreadCurrentId() { return WinAPI().Kernel32.GetCurrentThreadId(); }

}  // namespace ReRaz::Platform

// --- Events ---
namespace ReRaz::Platform {

// Manual reset and initially unset: once set, the event releases all waiters and stays set until
// EventReset.
uint64_t EventCreate() {
  return reinterpret_cast<uint64_t>(WinAPI().Kernel32.CreateEventA(nullptr, TRUE, FALSE, nullptr));
}
void EventSet(uint64_t event) { WinAPI().Kernel32.SetEvent(reinterpret_cast<HANDLE>(event)); }
void EventReset(uint64_t event) { WinAPI().Kernel32.ResetEvent(reinterpret_cast<HANDLE>(event)); }
void EventWait(uint64_t event) {
  WinAPI().Kernel32.WaitForSingleObject(reinterpret_cast<HANDLE>(event), INFINITE);
}
int EventIsSet(uint64_t event) {
  // A zero timeout polls without blocking, and a manual-reset event is not cleared by the test.
  return WinAPI().Kernel32.WaitForSingleObject(reinterpret_cast<HANDLE>(event), 0) == WAIT_OBJECT_0 ? 1 : 0;
}
void EventClose(uint64_t event) { WinAPI().Kernel32.CloseHandle(reinterpret_cast<HANDLE>(event)); }

}  // namespace ReRaz::Platform
