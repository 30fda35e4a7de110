// The engine's allocator over two engine heaps, with running totals and the
// leak report.
#include "Core/RzMemory.h"

#include <atomic>

#include "Core/RzHeap.h"
#include "Core/RzLog.h"
#include "Core/RzPlatform.h"

namespace ReRaz {

namespace {

TaggedCriticalSection g_AllocLock;
std::atomic<int> g_AllocLockState{0};  // 0 none, 1 being created, 2 ready
uint32_t g_Initialized = 0;
uint64_t g_TotalSize = 0;
uint64_t g_PeakSize = 0;  // largest g_TotalSize since the last reset
uint32_t g_AllocCount = 0;
HeapInfo g_SmallHeap;
HeapInfo g_LargeHeap;

constexpr uint64_t kSmallGrowUnit = 0x400000;
constexpr uint64_t kLargeGrowUnit = 0x2000000;

// The lock is made on first use by whichever thread comes first.
void EnterAllocLock(int line) {
  if (g_AllocLockState.load(std::memory_order_acquire) != 2) {
    int expected = 0;
    if (g_AllocLockState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      InitTaggedCriticalSection(&g_AllocLock);
      g_AllocLockState.store(2, std::memory_order_release);
    } else {
      while (g_AllocLockState.load(std::memory_order_acquire) != 2) Platform::ThreadSleep(0);
    }
  }
  EnterTaggedCriticalSection(&g_AllocLock, __FILE__, line);
}

void LeaveAllocLock() { LeaveTaggedCriticalSection(&g_AllocLock); }

void InitHeaps() {
  InitHeap(&g_SmallHeap, kHeapKindTlsf, 16, 1, kSmallGrowUnit, 0, WinPageAlloc, WinPageAddress,
           WinPageSize, WinPageFree, nullptr, 0, 0, 0, nullptr, 0, nullptr);
  InitHeap(&g_LargeHeap, kHeapKindTlsf, 16, 1, kLargeGrowUnit, 0, WinPageAlloc, WinPageAddress,
           WinPageSize, WinPageFree, nullptr, 0, 0, 0, nullptr, 0, nullptr);
  // Every call on these heaps is made under the allocator lock, which is
  // enough; a second lock per call would double the locking cost.
  g_SmallHeap.OwnerSerialised = 1;
  g_LargeHeap.OwnerSerialised = 1;
  // Working images of a frame (filters, transfers) come and go each frame.
  g_LargeHeap.KeepEmptyBlock = 1;
}

}  // namespace

int InitMemory() {
  EnterAllocLock(__LINE__);
  if (!g_Initialized) {
    g_Initialized = 1;
    InitHeaps();
  }
  LeaveAllocLock();
  return 0;
}

int TermMemory() {
  EnterAllocLock(__LINE__);
  if (g_Initialized) {
    g_Initialized = 0;
    TermHeap(&g_SmallHeap);
    TermHeap(&g_LargeHeap);
  }
  LeaveAllocLock();
  return 0;
}

void* AllocTagged(size_t size, const char* file, int line) {
  return AllocTaggedAligned(size, 0, file, line, 0);
}

namespace {

// Counts a block the heap gave (or reports the heaps when it gave none);
// called under the allocator lock.
void* Counted(void* address, size_t size) {
  if (address) {
    g_TotalSize += size;  // the block's user size
    if (g_TotalSize > g_PeakSize) g_PeakSize = g_TotalSize;
    ++g_AllocCount;
  } else {
    DumpLiveAllocations();
    CheckHeapsTagged();
  }
  return address;
}

}  // namespace

void* AllocTaggedAligned(size_t size, size_t alignment, const char* file, int line, int noDump) {
  EnterAllocLock(__LINE__);
  if (!g_Initialized) InitMemory();
  if (size == 0) size = 1;
  HeapInfo* heap = size <= kSmallBlockLimit ? &g_SmallHeap : &g_LargeHeap;
  void* address = Counted(AllocHeapMemory(heap, size, alignment, 0, file, line, noDump), size);
  LeaveAllocLock();
  return address;
}

void* AllocTaggedZeroed(size_t size, const char* file, int line) {
  if (size < kFreshPagesLimit) return CallocTagged(size, file, line);
  EnterAllocLock(__LINE__);
  if (!g_Initialized) InitMemory();
  void* address = Counted(AllocHeapMemoryFresh(&g_LargeHeap, size, file, line, 0), size);
  LeaveAllocLock();
  return address;
}

void* CallocTagged(size_t size, const char* file, int line) {
  void* address = AllocTagged(size, file, line);
  if (address) FillBytes(address, 0, size);
  return address;
}

void* ReallocTagged(void* address, size_t size, const char* file, int line) {
  return ReallocTaggedAligned(address, size, 0, file, line);
}

void* ReallocTaggedAligned(void* address, size_t size, size_t alignment, const char* file, int line) {
  if (!address) return AllocTaggedAligned(size, alignment, file, line, 0);
  EnterAllocLock(__LINE__);
  // The block stays in the heap that holds it.
  uint64_t oldSize = 0;
  void* result = ReallocMemoryEx(address, 0, size, alignment, file, line, &oldSize);
  if (result) {
    g_TotalSize = g_TotalSize - oldSize + size;
    if (g_TotalSize > g_PeakSize) g_PeakSize = g_TotalSize;
  } else {
    DumpLiveAllocations();
  }
  LeaveAllocLock();
  return result;
}

void FreeTagged(void* address) {
  if (!address) return;
  EnterAllocLock(__LINE__);
  uint64_t size = 0;
  FreeMemoryEx(address, 0, &size);
  g_TotalSize -= size;
  --g_AllocCount;
  LeaveAllocLock();
}

uint32_t GetAllocCount() {
  EnterAllocLock(__LINE__);
  const uint32_t count = g_AllocCount;
  LeaveAllocLock();
  return count;
}

uint64_t GetAllocTotalSize() {
  EnterAllocLock(__LINE__);
  const uint64_t total = g_TotalSize;
  LeaveAllocLock();
  return total;
}

uint64_t GetAllocPeakSize() {
  EnterAllocLock(__LINE__);
  const uint64_t peak = g_PeakSize;
  LeaveAllocLock();
  return peak;
}

void ResetAllocPeakSize() {
  EnterAllocLock(__LINE__);
  g_PeakSize = g_TotalSize;
  LeaveAllocLock();
}

void LogAllocTotals() {
  EnterAllocLock(__LINE__);
  const uint64_t total = g_TotalSize;
  const uint32_t count = g_AllocCount;
  LeaveAllocLock();
  AddLogFormat(RZ_W("\tTotal size:%d(%.3fkb)  Alloc num:%d"), (int)total, (double)((float)total / 1024.0f),
               (int)count);
}

void DumpLiveAllocations() {
  EnterAllocLock(__LINE__);
  AddLogRaw(RZ_W("\n"));
  AddLogRaw(RZ_W("Alloc memory dump\n"));
  if (g_Initialized) {
    DumpHeap(&g_SmallHeap);
    DumpHeap(&g_LargeHeap);
  }
  LogAllocTotals();
  AddLogRaw(RZ_W("\n"));
  LeaveAllocLock();
}

int CheckHeapsTagged() {
  EnterAllocLock(__LINE__);
  if (g_Initialized) {
    HeapErrorCheck(&g_SmallHeap);
    HeapErrorCheck(&g_LargeHeap);
  }
  LeaveAllocLock();
  return 0;
}

int UpdateHeapClock() {
  EnterAllocLock(__LINE__);
  // Before the first allocation there are no heaps to stamp.
  if (g_Initialized) {
    const uint16_t clock = (uint16_t)((Platform::GetMilliClock() / 1000) & 0xFFFF);
    SetHeapClock(&g_SmallHeap, clock);
    SetHeapClock(&g_LargeHeap, clock);
  }
  LeaveAllocLock();
  return 0;
}

HeapInfo* GetTaggedHeap(int large) { return large ? &g_LargeHeap : &g_SmallHeap; }

}  // namespace ReRaz
