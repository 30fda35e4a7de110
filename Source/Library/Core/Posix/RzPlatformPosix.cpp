/*
 * Implements the Platform layer on POSIX calls: code page conversion through iconv, debug text on
 * standard error, page allocation, a millisecond clock, process exit, recursive locks, threads and
 * events. Threads and events are heap records whose address is handed out as a 64-bit handle, and
 * each record carries its own mutex and condition variable. A thread record is shared by the
 * handle's owner and the running thread, and the last of the two to let go frees it. A handle must
 * therefore not be used after its close call.
 */
#include "Core/RzPlatform.h"

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Core/RzCharConvert.h"

namespace ReRaz::Platform {

uint32_t GetOemCodePage() { return 0; }

WChar* GetCurrentDir(WChar* buffer, size_t byteSize) {
  char host[4096];  // PATH_MAX, as the host file back end's paths
  // Terminated before the call, so a failing getcwd (for one, a path that does not fit host)
  // leaves an empty string.
  if (byteSize >= sizeof(WChar)) buffer[0] = 0;
  if (getcwd(host, sizeof host))
    ConvertCharCodeStringEx(host, -1, 65001, buffer, byteSize, GetWideCharCode());
  return buffer;
}

// The host has no Windows code pages; the C library's converters give the same
// mappings closely enough for the portable tests (the Windows build checks the
// exact tables).
int MultiByteToWide(uint32_t codePage, uint32_t flags, const char* src, int srcLen, WChar* dst,
                    int dstLen) {
  static std::mutex lock;
  // Opened on first use and kept for the life of the process. (iconv_t)-1 marks both "not opened"
  // and "could not be opened", so a failed open is tried again on the next call.
  static iconv_t converters[5] = {(iconv_t)-1, (iconv_t)-1, (iconv_t)-1, (iconv_t)-1, (iconv_t)-1};
  static const uint32_t kPages[5] = {932, 936, 949, 950, 1252};
  static const char* const kNames[5] = {"CP932", "CP936", "CP949", "CP950", "CP1252"};
  int slot = -1;
  for (int i = 0; i < 5; ++i) if (kPages[i] == codePage) slot = i;
  if (slot < 0 || !src || dstLen <= 0) return 0;
  // A negative length counts the terminator in, so it is converted and included in the returned
  // count as well.
  const size_t inLength = srcLen < 0 ? std::strlen(src) + 1 : (size_t)srcLen;
  // A converter carries shift state between calls, so two threads must not use one at once; the
  // lock also covers the opening on first use.
  std::lock_guard<std::mutex> guard(lock);
  if (converters[slot] == (iconv_t)-1) converters[slot] = iconv_open("UTF-16LE", kNames[slot]);
  if (converters[slot] == (iconv_t)-1) return 0;
  // Returns the converter to its initial state, since an earlier call may have stopped in the
  // middle of a sequence.
  iconv(converters[slot], nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(src);
  size_t inLeft = inLength;
  char out[64];
  char* outPtr = out;
  // At most 32 units fit, or dstLen if that is less. A longer result makes iconv fail, and the
  // function then returns 0 with dst untouched.
  size_t outLeft = std::min(sizeof out, (size_t)dstLen * 2);
  if (iconv(converters[slot], &in, &inLeft, &outPtr, &outLeft) == (size_t)-1) return 0;
  const int units = (int)((outPtr - out) / 2);
  // Joins the low and high byte by hand, so the result does not depend on the host's byte order:
  // CP932 82 A0 arrives as 42 30 and becomes 0x3042.
  for (int i = 0; i < units; ++i) dst[i] = (WChar)((uint8_t)out[2 * i] | (uint8_t)out[2 * i + 1] << 8);
  return units;
}

void WriteDebugText(const WChar* text) {
  // Plain UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
  std::string out;
  for (const WChar* p = text; *p; ++p) {
    uint32_t c = *p;
    // Reading p[1] stays inside the string, because *p is not the terminator. The pair D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written below as F0 9F 98 80.
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | c >> 6);
      out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += (char)(0xE0 | c >> 12);
      out += (char)(0x80 | (c >> 6 & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xF0 | c >> 18);
      out += (char)(0x80 | (c >> 12 & 0x3F));
      out += (char)(0x80 | (c >> 6 & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  std::fputs(out.c_str(), stderr);
}

}  // namespace ReRaz::Platform

// --- Memory pages, clock, process stop, locks and threads ---
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

namespace ReRaz::Platform {

// Rounds up to whole pages and reports the rounded size, which PagesFree needs to unmap the full
// region. With 4096-byte pages, 5000 becomes 8192. The memory comes zero-filled.
void* PagesAlloc(uint64_t size, uint64_t* regionSize) {
  const uint64_t page = (uint64_t)::sysconf(_SC_PAGESIZE);
  const uint64_t rounded = (size + page - 1) & ~(page - 1);
  // A size near the 64-bit limit wraps to a small value when rounded, so it is refused along with
  // zero.
  if (size == 0 || rounded < size) return nullptr;
  void* address = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return nullptr;
  *regionSize = rounded;
  return address;
}

void PagesFree(void* address, uint64_t regionSize) { ::munmap(address, regionSize); }

uint32_t GetMilliClock() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Keeps 31 bits, so the reading is never negative as an int32_t but returns to 0 after about
  // 24.8 days. Compare two readings through their wrapped difference, not with a plain less-than.
  return (uint32_t)((uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000) & 0x7FFFFFFF;
}

void StopProcess(int exitCode) {
  // _exit runs no exit handlers and flushes no streams, so pending error text has to be pushed out
  // first.
  std::fflush(stderr);
  ::_exit(exitCode);
}

static_assert(sizeof(pthread_mutex_t) <= sizeof(LockStorage), "mutex fits");

// Recursive, so the owning thread may enter again without blocking; the lock is free only after as
// many leaves as enters.
void LockInit(LockStorage* lock) {
  pthread_mutexattr_t attributes;
  ::pthread_mutexattr_init(&attributes);
  ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  ::pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(lock->bytes), &attributes);
  ::pthread_mutexattr_destroy(&attributes);
}
void LockEnter(LockStorage* lock) { ::pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(lock->bytes)); }
void LockLeave(LockStorage* lock) { ::pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(lock->bytes)); }
void LockDelete(LockStorage* lock) { ::pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(lock->bytes)); }

namespace {

// Windows' suspend count, emulated: a thread is only ever suspended by itself,
// so a count and a condition variable serve.
struct PosixThread {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
  uint32_t suspendCount = 0;
  int priority = 0;
  bool ended = false;
  int references = 1;  // the handle; a started thread holds a second one
  uint32_t id = 0;
  ThreadEntry entry = nullptr;
  void* argument = nullptr;
};

// 0 is kept to mean "no id yet" in t_ThreadId, so numbering starts above it.
std::atomic<uint32_t> g_NextThreadId{0x100};
thread_local uint32_t t_ThreadId = 0;
// Null on threads that ThreadStart did not create; ThreadSuspendSelf then falls back to a record
// of its own.
thread_local PosixThread* t_Self = nullptr;

void ReleaseThread(PosixThread* thread) {
  ::pthread_mutex_lock(&thread->mutex);
  // Decided under the mutex, so that when the thread's end and ThreadClose coincide exactly one of
  // them sees the count reach 0.
  const bool last = --thread->references == 0;
  ::pthread_mutex_unlock(&thread->mutex);
  if (last) delete thread;
}

void* PosixThreadMain(void* parameter) {
  auto* thread = static_cast<PosixThread*>(parameter);
  // Set before the entry runs, so that suspending uses the record behind the handle and
  // ThreadCurrentId returns the id that ThreadStart reported.
  t_Self = thread;
  t_ThreadId = thread->id;
  thread->entry(thread->argument);
  ::pthread_mutex_lock(&thread->mutex);
  thread->ended = true;
  ::pthread_cond_broadcast(&thread->wake);
  ::pthread_mutex_unlock(&thread->mutex);
  t_Self = nullptr;
  // This may free the record, so nothing may touch it afterwards.
  ReleaseThread(thread);
  return nullptr;
}

}  // namespace

int ThreadStart(ThreadEntry entry, void* argument, uint64_t* handle, uint32_t* threadId) {
  auto* thread = new (std::nothrow) PosixThread;
  if (!thread) return -1;
  thread->entry = entry;
  thread->argument = argument;
  thread->id = g_NextThreadId++;
  // Both references are counted before the thread exists, since it may finish before
  // pthread_create returns. The handle's reference keeps the record valid for reading the id
  // below, and the thread may end before or after ThreadClose.
  thread->references = 2;
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t posixThread;
  const int result = ::pthread_create(&posixThread, &attributes, PosixThreadMain, thread);
  ::pthread_attr_destroy(&attributes);
  if (result != 0) {
    // No thread ran to drop the second reference, so the record is deleted directly.
    delete thread;
    return -1;
  }
  *handle = reinterpret_cast<uint64_t>(thread);
  *threadId = thread->id;
  return 0;
}

// Returns the count before the call, as Windows does. A result of 0 means the thread was not
// suspended; such an early resume is not remembered, and the caller must repeat it once the thread
// sleeps.
uint32_t ThreadResume(uint64_t handle) {
  auto* thread = reinterpret_cast<PosixThread*>(handle);
  if (!thread) return 0xFFFFFFFF;
  ::pthread_mutex_lock(&thread->mutex);
  const uint32_t previous = thread->suspendCount;
  if (previous != 0 && --thread->suspendCount == 0) ::pthread_cond_broadcast(&thread->wake);
  ::pthread_mutex_unlock(&thread->mutex);
  return previous;
}

void ThreadSuspendSelf() {
  // A thread not started here has no handle, so nobody can resume it: as on
  // Windows it then sleeps for good.
  static thread_local PosixThread own;
  PosixThread* thread = t_Self ? t_Self : &own;
  ::pthread_mutex_lock(&thread->mutex);
  // Raised under the mutex, which the wait gives up only once it is asleep, so a resume cannot
  // slip in between and be lost. The loop also absorbs spurious wakeups.
  ++thread->suspendCount;
  while (thread->suspendCount != 0) ::pthread_cond_wait(&thread->wake, &thread->mutex);
  ::pthread_mutex_unlock(&thread->mutex);
}

void ThreadSetPriority(uint64_t handle, int priority) {
  // Recorded only: the host build runs tests, not timing.
  auto* thread = reinterpret_cast<PosixThread*>(handle);
  ::pthread_mutex_lock(&thread->mutex);
  thread->priority = priority;
  ::pthread_mutex_unlock(&thread->mutex);
}

int ThreadGetPriority(uint64_t handle) {
  auto* thread = reinterpret_cast<PosixThread*>(handle);
  ::pthread_mutex_lock(&thread->mutex);
  const int priority = thread->priority;
  ::pthread_mutex_unlock(&thread->mutex);
  return priority;
}

// The thread is detached and cannot be joined, so its end is read from the flag set after the
// entry returns. Call this before ThreadClose, because the handle's reference keeps the record
// alive during the wait.
void ThreadWaitEnd(uint64_t handle) {
  auto* thread = reinterpret_cast<PosixThread*>(handle);
  ::pthread_mutex_lock(&thread->mutex);
  while (!thread->ended) ::pthread_cond_wait(&thread->wake, &thread->mutex);
  ::pthread_mutex_unlock(&thread->mutex);
}

void ThreadClose(uint64_t handle) { ReleaseThread(reinterpret_cast<PosixThread*>(handle)); }

void ThreadSleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    ::sched_yield();
    return;
  }
  // 1500 ms splits into 1 s and 500000000 ns; the nanosecond part has to stay below one second.
  timespec duration{(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
  // A signal ends nanosleep early and stores the remaining time in duration, so the loop sleeps
  // only for the rest.
  while (::nanosleep(&duration, &duration) != 0) {
  }
}

uint32_t ThreadCurrentId() {
  // Threads not created here, such as the main thread, get their id on first asking and keep it
  // from then on.
  if (t_ThreadId == 0) t_ThreadId = g_NextThreadId++;
  return t_ThreadId;
}

}  // namespace ReRaz::Platform

// --- Events ---
namespace ReRaz::Platform {

namespace {
// Stays set until EventReset: a wait does not clear it, so one EventSet releases all current
// waiters and lets later ones pass straight through.
struct PosixEvent {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t signal = PTHREAD_COND_INITIALIZER;
  bool set = false;
};
}  // namespace

// Yields 0 when the allocation fails; the other event calls except EventClose dereference the
// handle without testing it.
uint64_t EventCreate() { return reinterpret_cast<uint64_t>(new (std::nothrow) PosixEvent); }

void EventSet(uint64_t event) {
  auto* e = reinterpret_cast<PosixEvent*>(event);
  ::pthread_mutex_lock(&e->mutex);
  e->set = true;
  ::pthread_cond_broadcast(&e->signal);
  ::pthread_mutex_unlock(&e->mutex);
}

void EventReset(uint64_t event) {
  auto* e = reinterpret_cast<PosixEvent*>(event);
  ::pthread_mutex_lock(&e->mutex);
  e->set = false;
  ::pthread_mutex_unlock(&e->mutex);
}

void EventWait(uint64_t event) {
  auto* e = reinterpret_cast<PosixEvent*>(event);
  ::pthread_mutex_lock(&e->mutex);
  while (!e->set) ::pthread_cond_wait(&e->signal, &e->mutex);
  ::pthread_mutex_unlock(&e->mutex);
}

int EventIsSet(uint64_t event) {
  auto* e = reinterpret_cast<PosixEvent*>(event);
  ::pthread_mutex_lock(&e->mutex);
  const int set = e->set ? 1 : 0;
  ::pthread_mutex_unlock(&e->mutex);
  return set;
}

// Unlike threads, events have no reference count: the record goes at once, so no thread may still
// be waiting on it.
void EventClose(uint64_t event) { delete reinterpret_cast<PosixEvent*>(event); }

}  // namespace ReRaz::Platform
