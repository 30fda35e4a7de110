// Tagged allocation: every engine block names its source file and line. Blocks
// of up to 65536 bytes come from the small-block heap, larger ones from the
// large-block heap (RzHeap); live blocks are listed at shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ReRaz {

struct HeapInfo;

// Requests of up to this many bytes go to the small-block heap.
constexpr size_t kSmallBlockLimit = 0x10000;

void* AllocTagged(size_t size, const char* file, int line);
// alignment 0: the heap's 16 bytes.
void* AllocTaggedAligned(size_t size, size_t alignment, const char* file, int line, int noDump);
void* CallocTagged(size_t size, const char* file, int line);
// Requests of at least this many bytes get pages of their own from AllocTaggedZeroed.
constexpr size_t kFreshPagesLimit = 0x100000;
// Every byte zero, like CallocTagged. From kFreshPagesLimit bytes on the block
// sits on fresh system pages, which are zero already and are not written
// here, so the pages of a big buffer cost nothing until they are first used.
void* AllocTaggedZeroed(size_t size, const char* file, int line);
void* ReallocTagged(void* address, size_t size, const char* file, int line);
// A null address allocates; size 0 fails and leaves the block alone.
void* ReallocTaggedAligned(void* address, size_t size, size_t alignment, const char* file, int line);
void FreeTagged(void* address);

uint32_t GetAllocCount();       // live blocks
uint64_t GetAllocTotalSize();   // their user sizes summed
// The largest total since the last reset (or the start); the reset makes it
// the current total. For measuring what one operation holds at most.
uint64_t GetAllocPeakSize();
void ResetAllocPeakSize();
void LogAllocTotals();
// The leak report: the dump line of every live block, then the totals.
void DumpLiveAllocations();
int CheckHeapsTagged();
int InitMemory();
int TermMemory();
// Stamps new tags with the millisecond clock in seconds (low 16 bits).
int UpdateHeapClock();

// The allocator's heaps (0 small-block, 1 large-block), for diagnostics and tests.
HeapInfo* GetTaggedHeap(int large);

}  // namespace ReRaz

#define RZ_ALLOC(size) ::ReRaz::AllocTagged((size), __FILE__, __LINE__)
#define RZ_CALLOC(size) ::ReRaz::CallocTagged((size), __FILE__, __LINE__)
#define RZ_REALLOC(address, size) ::ReRaz::ReallocTagged((address), (size), __FILE__, __LINE__)
#define RZ_FREE(address) ::ReRaz::FreeTagged(address)
