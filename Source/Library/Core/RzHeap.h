// The engine heap: blocks handed out from large memory blocks obtained through
// page functions, each behind a 128-byte MemTag (source file, line, ID, time,
// sizes, guards), free space found by two-level segregated fit (TLSF).
//
// Options chosen at InitHeap: kind 0 (address-ordered first fit) or 1 (TLSF),
// tags inline in the managed memory or in caller-supplied arrays (separate
// mode), allocation from the top of a free area (kind 0), fixed memory, no
// growth. The tagged allocator (RzMemory) runs two TLSF heaps with inline tags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzThread.h"

namespace ReRaz {

struct HeapInfo;
struct HeapMemInfo;

// Heap corruption or misuse stops the process with this exit code.
constexpr int kHeapStopExitCode = 109;

enum : uint8_t {
  kMemTagLineHighMask = 0x03,  // bits 16-17 of the line
  kMemTagUsed = 0x04,
  kMemTagNextAdjacent = 0x08,  // the next tag begins where this one ends
  kMemTagPrevAdjacent = 0x10,  // the previous tag ends where this one begins
  kMemTagNoDump = 0x20,
};

struct MemTag {
  char MagicID[4];  // "DMEM"
  char FileName[18];
  uint8_t Flags;
  uint8_t FLI;
  uint8_t SLI;
  uint8_t IDHigh;  // ID bits 16-23
  uint16_t IDLow;  // ID bits 0-15
  uint16_t Time;
  uint16_t Line;           // bits 0-15 of the line
  uint64_t Size;           // inline: bytes from this tag to the next; separate: bytes described
  uint64_t AllocAddress;   // separate: start of the memory described
  uint64_t UserAddress;
  uint64_t UserSize;
  MemTag* Prev;  // all-tags list
  MemTag* Next;
  MemTag* ListPrev;  // free list or used list
  MemTag* ListNext;
  HeapInfo* Heap;
  HeapMemInfo* UseHeapMem;
  uint8_t Guard[16];  // inline only: 0xAA
};
static_assert(sizeof(MemTag) == 128, "MemTag layout");
static_assert(offsetof(MemTag, Flags) == 22 && offsetof(MemTag, IDLow) == 26 &&
                  offsetof(MemTag, Line) == 30 && offsetof(MemTag, Size) == 32 &&
                  offsetof(MemTag, UserSize) == 56 && offsetof(MemTag, UseHeapMem) == 104 &&
                  offsetof(MemTag, Guard) == 112,
              "MemTag field offsets");
// A tag record of the separate mode: the tag without its guard.
constexpr size_t kSeparateMemTagSize = offsetof(MemTag, Guard);

// Owned by the page functions; the system page functions keep the address in
// the first word and the size in the second.
struct HeapPageRecord {
  uint64_t Words[4];
};
static_assert(sizeof(HeapPageRecord) == 32, "page record layout");

struct HeapMemInfo {
  uint64_t Address;
  uint64_t Size;
  uint64_t AlignedAddress;
  uint64_t AlignedSize;
  uint64_t FirstTagAddress;
  uint64_t TagAreaSize;
  uint64_t UseMemTagCount;
  MemTag* FirstTag;
  HeapMemInfo* Prev;
  HeapMemInfo* Next;
  uint32_t Flags;  // bit 0: from the page functions; bit 1 kHeapMemFresh
  HeapPageRecord Page;
};
// HeapMemInfo::Flags bit of a block made by AllocHeapMemoryFresh.
enum HeapMemFlag : uint32_t { kHeapMemFresh = 2 };
static_assert(sizeof(HeapMemInfo) == 120 && offsetof(HeapMemInfo, Page) == 88, "HeapMemInfo layout");

using HeapPageAllocFunction = int (*)(uint32_t parameter, HeapPageRecord* page, uint64_t size);
using HeapPageAddressFunction = void* (*)(uint32_t parameter, HeapPageRecord* page);
using HeapPageSizeFunction = uint64_t (*)(uint32_t parameter, HeapPageRecord* page);
using HeapPageFreeFunction = int (*)(uint32_t parameter, HeapPageRecord* page);

enum : uint32_t { kHeapKindFirstFit = 0, kHeapKindTlsf = 1 };

struct HeapInfo {
  uint32_t AutoGrow;
  uint64_t GrowUnit;
  uint32_t PageParameter;
  HeapPageAllocFunction PageAlloc;
  HeapPageAddressFunction PageAddress;
  HeapPageSizeFunction PageSize;
  HeapPageFreeFunction PageFree;
  uint32_t Kind;
  uint64_t Aligned;
  uint32_t IDCounter;
  uint16_t Clock;
  uint32_t UseSeparateInfo;
  uint32_t SepTagArrayLength;
  uint32_t SepTagArrayUseNum;
  void* SepTagArray;
  MemTag* SepTagSpare;
  uint32_t SepHeapMemArrayLength;
  uint32_t SepHeapMemArrayUseNum;
  HeapMemInfo* SepHeapMemArray;
  HeapMemInfo* SepHeapMemSpare;
  HeapMemInfo* FirstHeapMem;
  uint32_t FreeTagNum;
  uint64_t TotalFreeSize;
  MemTag* FirstTag;
  MemTag* LastTag;
  uint32_t UseTagNum;
  uint64_t TotalUseSize;
  MemTag* FirstUseTag;
  MemTag* LastUseTag;
  TaggedCriticalSection Lock;
  uint64_t FLBitmap;
  uint32_t SLBitmap[64];
  MemTag* FreeLists[64 * 32];  // list (f, s) at f * 32 + s
  MemTag* FirstFreeTag;        // kind 0, address order
  MemTag* LastFreeTag;
  // Non-zero when the heap's owner holds a lock of its own across every call
  // on the heap (the tagged allocator does): the heap lock is then not taken.
  uint32_t OwnerSerialised;
  // Non-zero: one auto-grown block that falls empty is kept (SpareBlock) for
  // the next large request instead of going back, so a big buffer made and
  // freed every frame does not commit, fault in and release its pages each
  // time. Blocks of AllocHeapMemoryFresh always go back.
  uint32_t KeepEmptyBlock;
  HeapMemInfo* SpareBlock;
};

// Separate mode: tagArray holds tagArrayLength records of kSeparateMemTagSize
// bytes, blockInfoArray blockInfoArrayLength HeapMemInfo records.
int InitHeap(HeapInfo* heap, uint32_t kind, uint64_t alignment, uint32_t autoGrow, uint64_t growUnit,
             uint32_t pageParameter, HeapPageAllocFunction pageAlloc, HeapPageAddressFunction pageAddress,
             HeapPageSizeFunction pageSize, HeapPageFreeFunction pageFree, void* blockAddress,
             uint64_t blockSize, uint32_t separate, uint32_t tagArrayLength, void* tagArray,
             uint32_t blockInfoArrayLength, HeapMemInfo* blockInfoArray);
int TermHeap(HeapInfo* heap);
int AddHeapMemoryBlock(HeapInfo* heap, void* address, uint64_t size);
int SubHeapMemory(HeapInfo* heap, void* blockAddress);
// The user address (separate mode: the tag record), or null.
void* AllocHeapMemory(HeapInfo* heap, uint64_t size, uint64_t alignment, int fromTop, const char* file,
                      int line, int noDump);
// Inline mode only: a block on a memory block of its own, fresh from the page
// functions, whose user bytes the heap never writes (system pages are zero);
// the memory block goes back when the block is freed. Null when it cannot grow.
void* AllocHeapMemoryFresh(HeapInfo* heap, uint64_t size, const char* file, int line, int noDump);
int FreeMemory(void* address, int separate);
void* ReallocMemory(void* address, int separate, uint64_t newSize, uint64_t alignment, const char* file,
                    int line);
// The same, also giving the user size the block had (for the allocator's totals).
int FreeMemoryEx(void* address, int separate, uint64_t* userSize);
void* ReallocMemoryEx(void* address, int separate, uint64_t newSize, uint64_t alignment, const char* file,
                      int line, uint64_t* oldUserSize);
uint64_t GetAllocSize(const void* address, int separate);
int SetHeapClock(HeapInfo* heap, uint16_t clock);

// The tag of a user address (separate mode: the address itself); null when the
// address is not inside the engine's heap memory or carries no tag.
MemTag* FindMemTag(const void* address, int separate);

// Diagnostics.
int HeapErrorCheck(HeapInfo* heap);
int DumpHeap(HeapInfo* heap);
void DumpMemTag(const void* address, int separate);

// TLSF size class of a size: f the highest set bit, s the next five bits.
void GetTlsfClass(uint64_t size, int* firstLevel, int* secondLevel);
int FindHighestSetBit64(uint64_t value);  // -1 for 0
int FindLowestSetBit64(uint64_t value);   // -1 for 0

// Page functions over the operating system's pages (VirtualAlloc/VirtualQuery/
// VirtualFree on Windows, mmap on the host, under the Windows names).
int WinPageAlloc(uint32_t parameter, HeapPageRecord* page, uint64_t size);
void* WinPageAddress(uint32_t parameter, HeapPageRecord* page);
uint64_t WinPageSize(uint32_t parameter, HeapPageRecord* page);
int WinPageFree(uint32_t parameter, HeapPageRecord* page);

}  // namespace ReRaz
