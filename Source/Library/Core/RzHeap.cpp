// The engine heap: memory blocks, tags, TLSF and first-fit free structures,
// allocation, freeing and reallocation. Checks and dumps: RzHeapCheck.cpp.
#include "Core/RzHeap.h"

#include <atomic>

#include "Core/RzHeapInternal.h"
#include "Core/RzLog.h"
#include "Core/RzPlatform.h"
#include "Core/RzWordRead.h"

namespace ReRaz {

using namespace HeapInternal;

namespace {

constexpr uint64_t kUserOffsetMin = 132;     // tag, then the 4-byte back offset
constexpr uint64_t kSplitMin = 192;          // inline: smallest remainder split off
constexpr uint64_t kSeparateSplitMin = 16;   // separate mode
constexpr uint64_t kBlockInfoInline = 120;   // HeapMemInfo at the start of an inline block
constexpr uint64_t kMinAlignedBlock = 320;
constexpr uint64_t kMinGrowSize = 0x100000;  // blocks and grow steps of at least 1 MiB
// Larger requests or alignments would overflow the size arithmetic.
constexpr uint64_t kMaxRequest = 1ull << 56;
constexpr uint64_t kMaxAlignment = 1ull << 30;

inline bool IsPowerOfTwo(uint64_t v) { return (v & (v - 1)) == 0; }
inline uint64_t RoundUp(uint64_t v, uint64_t a) {
  return IsPowerOfTwo(a) ? (v + a - 1) & ~(a - 1) : (v + a - 1) / a * a;
}
inline uint64_t RoundDown(uint64_t v, uint64_t a) { return IsPowerOfTwo(a) ? v & ~(a - 1) : v / a * a; }
inline uint64_t Max(uint64_t a, uint64_t b) { return a > b ? a : b; }

inline uintptr_t Addr(const void* p) { return (uintptr_t)p; }
inline MemTag* TagAt(uint64_t address) { return (MemTag*)(uintptr_t)address; }

// ---- Registry of heap pages ----
// One bit per 4 KiB page of the 47-bit address space, in leaves of 4 GiB made
// on first use. FreeMemory and friends consult it before they read through an
// address, so a foreign pointer stops the program with the heap's message
// instead of faulting.
constexpr int kPageShift = 12;
constexpr uint64_t kAddressLimit = 1ull << 47;
constexpr size_t kLeafWords = (size_t{1} << (32 - kPageShift)) / 64;
std::atomic<uint64_t*> g_PageLeaves[kAddressLimit >> 32];

uint64_t* PageLeaf(uint64_t address, bool create) {
  std::atomic<uint64_t*>& slot = g_PageLeaves[address >> 32];
  uint64_t* leaf = slot.load(std::memory_order_acquire);
  if (leaf || !create) return leaf;
  uint64_t region = 0;
  auto* fresh = static_cast<uint64_t*>(Platform::PagesAlloc(kLeafWords * 8, &region));
  if (!fresh) return nullptr;
  if (!slot.compare_exchange_strong(leaf, fresh, std::memory_order_acq_rel)) {
    Platform::PagesFree(fresh, region);
    return leaf;
  }
  return fresh;
}

// Marks or clears the pages from firstPage to lastPage (inclusive).
bool MarkPages(uint64_t firstPage, uint64_t lastPage, bool on) {
  for (uint64_t page = firstPage; page <= lastPage; ++page) {
    uint64_t* leaf = PageLeaf(page << kPageShift, on);
    if (!leaf) {
      if (on) return false;
      continue;
    }
    const uint64_t index = page & ((uint64_t{1} << (32 - kPageShift)) - 1);
    const uint64_t bit = uint64_t{1} << (index & 63);
    if (on)
      __atomic_fetch_or(&leaf[index >> 6], bit, __ATOMIC_RELEASE);
    else
      __atomic_fetch_and(&leaf[index >> 6], ~bit, __ATOMIC_RELEASE);
  }
  return true;
}

bool RegisterBlock(const HeapMemInfo* info) {
  const uint64_t begin = info->Address, end = info->Address + info->Size;
  if (end > kAddressLimit || end <= begin) return false;
  if (MarkPages(begin >> kPageShift, (end - 1) >> kPageShift, true)) return true;
  MarkPages(begin >> kPageShift, (end - 1) >> kPageShift, false);
  return false;
}

void UnregisterBlock(const HeapMemInfo* info) {
  // Memory given by the caller may share its first and last page with other
  // memory that stays; only pages wholly inside the block are cleared.
  uint64_t begin = info->Address, end = info->Address + info->Size;
  if (!(info->Flags & 1)) {
    begin = RoundUp(begin, uint64_t{1} << kPageShift);
    end = RoundDown(end, uint64_t{1} << kPageShift);
  }
  if (end > begin) MarkPages(begin >> kPageShift, (end - 1) >> kPageShift, false);
}

// ---- Tag fields ----

inline void FillGuard(uint8_t* p) {
  const uint64_t pattern = 0xAAAAAAAAAAAAAAAAull;
  __builtin_memcpy(p, &pattern, 8);
  __builtin_memcpy(p + 8, &pattern, 8);
}

inline void FillGuards(MemTag* tag) {
  FillGuard(tag->Guard);
  FillGuard((uint8_t*)tag + tag->Size - 16);
}

// A tag whose end did not move keeps the end guard already there (a free
// tag's, or a freed block's that was just checked); only the front guard,
// which shares the header's cache line, is written again. That guard may
// still be poisoned from the tag's time as a used block.
inline void FillFrontGuard(MemTag* tag) {
  UnpoisonRange(Addr(tag->Guard), sizeof tag->Guard);
  FillGuard(tag->Guard);
}

// An inline used tag's bytes outside its user area: the front guard up to the
// user address (the back offset included) and the end of the user size up to
// the next tag (alignment slack and the end guard).
inline void PoisonGuardRegions(const MemTag* tag) {
  const uint64_t front = Addr(tag->Guard), userEnd = tag->UserAddress + tag->UserSize;
  PoisonRange(front, tag->UserAddress - front);
  PoisonRange(userEnd, Addr(tag) + tag->Size - userEnd);
}

inline void WriteMagic(MemTag* tag) {
  const uint32_t magic = kMagic;
  __builtin_memcpy(tag->MagicID, &magic, 4);
}

inline uint32_t NextId(HeapInfo* heap) {
  const uint32_t id = heap->IDCounter;
  heap->IDCounter = id + 1 >= 0x1000000 ? 0 : id + 1;
  return id;
}

inline void WriteIdTime(HeapInfo* heap, MemTag* tag) {
  const uint32_t id = NextId(heap);
  tag->IDHigh = (uint8_t)(id >> 16);
  tag->IDLow = (uint16_t)id;
  tag->Time = heap->Clock;
}

// The last 17 bytes of the path ("NoName" without one).
void WriteFileName(MemTag* tag, const char* file) {
  if (!file) file = "NoName";
  const size_t length = ByteStringLength(file, (size_t)-1);
  const size_t kept = length > 17 ? 17 : length;
  CopyBytes(tag->FileName, file + length - kept, kept);
  tag->FileName[kept] = 0;
}

inline void WriteFreeName(MemTag* tag) { __builtin_memcpy(tag->FileName, "Free", 5); }

// Line bits 0-15 in the field, bits 16-17 in the flags; a negative line is 0.
inline uint8_t SetLine(MemTag* tag, int line) {
  const uint32_t value = line < 0 ? 0 : (uint32_t)line;
  tag->Line = (uint16_t)value;
  return (uint8_t)(value >> 16 & kMemTagLineHighMask);
}

// ---- Lists ----

void TagListInsertAfter(HeapInfo* heap, MemTag* after, MemTag* tag) {
  tag->Prev = after;
  tag->Next = after->Next;
  if (after->Next)
    after->Next->Prev = tag;
  else
    heap->LastTag = tag;
  after->Next = tag;
}

void TagListPushFront(HeapInfo* heap, MemTag* tag) {
  tag->Prev = nullptr;
  tag->Next = heap->FirstTag;
  if (heap->FirstTag)
    heap->FirstTag->Prev = tag;
  else
    heap->LastTag = tag;
  heap->FirstTag = tag;
}

void TagListRemove(HeapInfo* heap, MemTag* tag) {
  if (tag->Prev)
    tag->Prev->Next = tag->Next;
  else
    heap->FirstTag = tag->Next;
  if (tag->Next)
    tag->Next->Prev = tag->Prev;
  else
    heap->LastTag = tag->Prev;
}

// A doubly linked list over ListPrev/ListNext with the given head and tail.
void LinkAfter(MemTag** head, MemTag** tail, MemTag* after, MemTag* tag) {
  tag->ListPrev = after;
  tag->ListNext = after ? after->ListNext : *head;
  if (tag->ListNext)
    tag->ListNext->ListPrev = tag;
  else
    *tail = tag;
  if (after)
    after->ListNext = tag;
  else
    *head = tag;
}

void Unlink(MemTag** head, MemTag** tail, MemTag* tag) {
  if (tag->ListPrev)
    tag->ListPrev->ListNext = tag->ListNext;
  else
    *head = tag->ListNext;
  if (tag->ListNext)
    tag->ListNext->ListPrev = tag->ListPrev;
  else
    *tail = tag->ListPrev;
}

// The used list follows the all-tags order: a tag goes after the nearest used
// tag before it. Free tags never touch, so the walk is a step or two.
void UsedListInsert(HeapInfo* heap, MemTag* tag) {
  MemTag* before = tag->Prev;
  while (before && !(before->Flags & kMemTagUsed)) before = before->Prev;
  LinkAfter(&heap->FirstUseTag, &heap->LastUseTag, before, tag);
}

// Kind 0: a free tag that merged with nothing goes after the nearest free tag
// before it in the all-tags list.
void FirstFitInsert(HeapInfo* heap, MemTag* tag) {
  MemTag* before = tag->Prev;
  while (before && (before->Flags & kMemTagUsed)) before = before->Prev;
  LinkAfter(&heap->FirstFreeTag, &heap->LastFreeTag, before, tag);
}

// Kind 0: tag takes old's place in the free list.
void FirstFitReplace(HeapInfo* heap, MemTag* old, MemTag* tag) {
  tag->ListPrev = old->ListPrev;
  tag->ListNext = old->ListNext;
  if (old->ListPrev)
    old->ListPrev->ListNext = tag;
  else
    heap->FirstFreeTag = tag;
  if (old->ListNext)
    old->ListNext->ListPrev = tag;
  else
    heap->LastFreeTag = tag;
}

// ---- TLSF ----

inline void ClassOf(uint64_t size, int* f, int* s) {
  const int high = 63 - __builtin_clzll(size);
  *f = high;
  *s = high < 5 ? 0 : (int)((size & ~(uint64_t{1} << high)) >> (high - 5));
}

// The class after (f, s); false past the last row.
inline bool NextClass(int* f, int* s) {
  if (++*s == 32) {
    *s = 0;
    ++*f;
  }
  return *f < 64;
}

inline uint64_t ClassLowerBound(int f, int s) {
  return (uint64_t{1} << f) + (f < 5 ? 0 : (uint64_t)s << (f - 5));
}

void TlsfInsert(HeapInfo* heap, MemTag* tag) {
  int f, s;
  ClassOf(tag->Size, &f, &s);
  tag->FLI = (uint8_t)f;
  tag->SLI = (uint8_t)s;
  MemTag** head = &heap->FreeLists[f * 32 + s];
  tag->ListPrev = nullptr;
  tag->ListNext = *head;
  if (*head) (*head)->ListPrev = tag;
  *head = tag;
  heap->SLBitmap[f] |= 1u << s;
  heap->FLBitmap |= uint64_t{1} << f;
}

void TlsfRemove(HeapInfo* heap, MemTag* tag) {
  const int f = tag->FLI, s = tag->SLI;
  MemTag** head = &heap->FreeLists[f * 32 + s];
  if (tag->ListPrev)
    tag->ListPrev->ListNext = tag->ListNext;
  else
    *head = tag->ListNext;
  if (tag->ListNext) tag->ListNext->ListPrev = tag->ListPrev;
  if (!*head) {
    heap->SLBitmap[f] &= ~(1u << s);
    if (!heap->SLBitmap[f]) heap->FLBitmap &= ~(uint64_t{1} << f);
  }
}

// The head of the first non-empty list at or above the class after size's:
// every tag there is larger than size.
MemTag* TlsfFind(HeapInfo* heap, uint64_t size) {
  int f, s;
  ClassOf(size, &f, &s);
  if (!NextClass(&f, &s)) return nullptr;
  uint32_t row = heap->SLBitmap[f] & (~0u << s);
  if (!row) {
    const uint64_t rows = f + 1 < 64 ? heap->FLBitmap & (~uint64_t{0} << (f + 1)) : 0;
    if (!rows) return nullptr;
    f = __builtin_ctzll(rows);
    row = heap->SLBitmap[f];
  }
  return heap->FreeLists[f * 32 + __builtin_ctz(row)];
}

void FreeStructureRemove(HeapInfo* heap, MemTag* tag) {
  if (heap->Kind == kHeapKindTlsf)
    TlsfRemove(heap, tag);
  else
    Unlink(&heap->FirstFreeTag, &heap->LastFreeTag, tag);
}

// ---- Separate-mode spare records ----

MemTag* TakeSpareTag(HeapInfo* heap) {
  MemTag* tag = heap->SepTagSpare;
  if (!tag) return nullptr;
  heap->SepTagSpare = tag->ListNext;
  ++heap->SepTagArrayUseNum;
  __builtin_memset(tag, 0, kSeparateMemTagSize);
  return tag;
}

void ReturnSpareTag(HeapInfo* heap, MemTag* tag) {
  __builtin_memset(tag, 0, kSeparateMemTagSize);
  tag->ListNext = heap->SepTagSpare;
  heap->SepTagSpare = tag;
  --heap->SepTagArrayUseNum;
}

HeapMemInfo* TakeSpareInfo(HeapInfo* heap) {
  HeapMemInfo* info = heap->SepHeapMemSpare;
  if (!info) return nullptr;
  heap->SepHeapMemSpare = info->Next;
  ++heap->SepHeapMemArrayUseNum;
  return info;
}

void ReturnSpareInfo(HeapInfo* heap, HeapMemInfo* info) {
  __builtin_memset(info, 0, sizeof *info);
  info->Next = heap->SepHeapMemSpare;
  heap->SepHeapMemSpare = info;
  --heap->SepHeapMemArrayUseNum;
}

// ---- Blocks ----

uint64_t EffectiveAlignment(const HeapInfo* heap, uint64_t alignment) {
  if (alignment == 0) return heap->Aligned;
  // Tags sit on 16-byte boundaries, so user addresses keep to multiples of 16.
  return RoundUp(Max(alignment, 16), 16);
}

int AddBlockLocked(HeapInfo* heap, void* address, uint64_t size) {
  const bool separate = heap->UseSeparateInfo != 0;
  // Separate mode needs a block record and a tag record; look before taking memory.
  if (separate && (!heap->SepHeapMemSpare || !heap->SepTagSpare)) return -1;
  HeapPageRecord page{};
  uint64_t base, total;
  uint32_t flags = 0;
  if (address) {
    if (size == 0 || size > kAddressLimit) return -1;
    base = Addr(address);
    total = size;
    const uint64_t start = RoundUp(base, 16), end = RoundDown(base + size, 16);
    const uint64_t alignedSize = end > start ? end - start : 0;
    if (!separate && alignedSize < kMinAlignedBlock) {
      AddLogFormatUtf16(u"ヒープのサイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です", (int)alignedSize,
                        (int)kMinAlignedBlock);
      return -1;
    }
  } else {
    if (!heap->AutoGrow || !heap->PageAlloc || !heap->PageAddress || !heap->PageSize) return -1;
    if (size > kMaxRequest) return -1;
    const uint64_t request = RoundUp(Max(size, kMinGrowSize) + 16, 16);
    if (!separate && request < kMinAlignedBlock) {
      AddLogFormatUtf16(u"ヒープの自動確保サイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です", (int)request,
                        (int)kMinAlignedBlock);
      return -1;
    }
    if (heap->PageAlloc(heap->PageParameter, &page, request) < 0) {
      AddLogFormatUtf16(u"ヒープ用メモリの確保に失敗しました");
      return -1;
    }
    base = Addr(heap->PageAddress(heap->PageParameter, &page));
    total = heap->PageSize(heap->PageParameter, &page);
    flags = 1;
  }

  const uint64_t alignedStart = RoundUp(base, 16);
  HeapMemInfo* info = separate ? TakeSpareInfo(heap) : (HeapMemInfo*)(uintptr_t)alignedStart;
  if (!info) return -1;  // not reached: checked above
  __builtin_memset(info, 0, sizeof *info);
  info->Address = base;
  info->Size = total;
  info->AlignedAddress = alignedStart;
  info->AlignedSize = RoundDown(base + total, 16) - alignedStart;
  info->FirstTagAddress = RoundUp(alignedStart + (separate ? 0 : kBlockInfoInline), 16);
  info->TagAreaSize = RoundDown(base + total - info->FirstTagAddress, 16);
  info->Flags = flags;
  info->Page = page;
  if (!separate && !RegisterBlock(info)) {
    if (flags & 1) heap->PageFree(heap->PageParameter, &page);
    return -1;
  }
  info->Prev = nullptr;
  info->Next = heap->FirstHeapMem;
  if (heap->FirstHeapMem) heap->FirstHeapMem->Prev = info;
  heap->FirstHeapMem = info;

  MemTag* tag = separate ? TakeSpareTag(heap) : TagAt(info->FirstTagAddress);
  WriteMagic(tag);
  WriteFreeName(tag);
  tag->Flags = SetLine(tag, 0);
  WriteIdTime(heap, tag);
  tag->Size = info->TagAreaSize;
  tag->AllocAddress = separate ? info->FirstTagAddress : 0;
  tag->UserAddress = 0;
  tag->UserSize = 0;
  tag->Heap = heap;
  tag->UseHeapMem = info;
  if (!separate) FillGuards(tag);
  info->FirstTag = tag;
  TagListPushFront(heap, tag);
  ++heap->FreeTagNum;
  heap->TotalFreeSize += tag->Size;
  if (heap->Kind == kHeapKindTlsf)
    TlsfInsert(heap, tag);
  else
    LinkAfter(&heap->FirstFreeTag, &heap->LastFreeTag, nullptr, tag);
  return 0;
}

HeapMemInfo* FindBlock(HeapInfo* heap, uint64_t address) {
  for (HeapMemInfo* info = heap->FirstHeapMem; info; info = info->Next)
    if (heap->UseSeparateInfo ? info->Address == address : info->AlignedAddress == RoundUp(address, 16))
      return info;
  return nullptr;
}

void SubBlockLocked(HeapInfo* heap, uint64_t blockAddress) {
  const bool separate = heap->UseSeparateInfo != 0;
  // Inline the record sits at the block's start; looking it up in the block
  // list also refuses an address that is no block of this heap.
  HeapMemInfo* info = FindBlock(heap, blockAddress);
  if (!info)
    HeapStop(nullptr, u"SubHeapMemory Error : 指定されたメモリアドレスを持つヒープメモリが見つかりません  HeapAddress:0x%016llx",
             blockAddress);
  if (info->UseMemTagCount != 0)
    HeapStop(nullptr, u"SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  HeapMemInfo->UseMemTagCount:%d",
             (int)info->UseMemTagCount);
  MemTag* tag = info->FirstTag;
  if (tag->Flags & kMemTagUsed)
    HeapStop(tag, u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした");
  if (tag->UseHeapMem != info)
    HeapStop(tag, u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx",
             (uint64_t)Addr(tag->UseHeapMem), (uint64_t)Addr(info));
  if (tag->Size != info->TagAreaSize)
    HeapStop(tag, u"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります");

  heap->TotalFreeSize -= tag->Size;
  --heap->FreeTagNum;
  TagListRemove(heap, tag);
  FreeStructureRemove(heap, tag);
  if (info->Prev)
    info->Prev->Next = info->Next;
  else
    heap->FirstHeapMem = info->Next;
  if (info->Next) info->Next->Prev = info->Prev;
  if (heap->SpareBlock == info) heap->SpareBlock = nullptr;
  const uint32_t flags = info->Flags;
  HeapPageRecord page = info->Page;
  if (separate) {
    ReturnSpareTag(heap, tag);
    ReturnSpareInfo(heap, info);
  } else {
    UnregisterBlock(info);
    UnpoisonRange(info->Address, info->Size);
  }
  if ((flags & 1) && heap->PageFree) heap->PageFree(heap->PageParameter, &page);
}

// ---- Used tags ----

// Writes the header of a used tag (the layout fields are the caller's).
void WriteUsedTag(HeapInfo* heap, MemTag* tag, uint8_t keepFlags, uint64_t user, uint64_t size,
                  const char* file, int line, int noDump) {
  WriteMagic(tag);
  WriteFileName(tag, file);
  tag->Flags = keepFlags | kMemTagUsed | (noDump ? kMemTagNoDump : 0) | SetLine(tag, line);
  WriteIdTime(heap, tag);
  tag->UserAddress = user;
  tag->UserSize = size;
  tag->Heap = heap;
  if (!heap->UseSeparateInfo) {
    const uint32_t back = (uint32_t)(user - Addr(tag));
    __builtin_memcpy((void*)(uintptr_t)(user - 4), &back, 4);
  }
}

// Turns free tag T into a used tag with user address U (SetupUsedMemTag).
void* SetupUsedTag(HeapInfo* heap, MemTag* tag, uint64_t user, uint64_t size, uint64_t alignedSize,
                   bool fromTop, const char* file, int line, int noDump) {
  const bool separate = heap->UseSeparateInfo != 0;
  if (separate && !heap->SepTagSpare) return nullptr;
  ++heap->UseTagNum;
  ++tag->UseHeapMem->UseMemTagCount;
  const uint64_t base = TagBase(tag, separate);
  bool split = true;

  if (heap->Kind == kHeapKindFirstFit && fromTop) {
    // The used tag goes right below U; the rest of T stays free below it. The
    // tag only needs 16-byte alignment, which also keeps it at or above T.
    const uint64_t top = separate ? user : RoundDown(user - kUserOffsetMin, 16);
    if (top - base >= (separate ? kSeparateSplitMin : kSplitMin)) {
      if (!separate) UnpoisonRange(top - 16, base + tag->Size - top + 16);
      MemTag* used = separate ? TakeSpareTag(heap) : TagAt(top);
      used->Size = base + tag->Size - top;
      used->AllocAddress = separate ? user : 0;
      used->UseHeapMem = tag->UseHeapMem;
      WriteUsedTag(heap, used, kMemTagPrevAdjacent | (tag->Flags & kMemTagNextAdjacent), user, size, file,
                   line, noDump);
      if (!separate) FillFrontGuard(used);
      TagListInsertAfter(heap, tag, used);
      UsedListInsert(heap, used);
      tag->Flags |= kMemTagNextAdjacent;
      tag->Size = top - base;
      if (!separate) {
        FillGuards(tag);
        PoisonGuardRegions(used);
      }
      heap->TotalFreeSize -= used->Size;
      heap->TotalUseSize += used->Size;
      return separate ? (void*)used : (void*)(uintptr_t)user;
    }
    split = false;
  }

  MemTag* listPrev = tag->ListPrev;
  FreeStructureRemove(heap, tag);
  // The new user area, back offset and guard may lie where a freed block was.
  if (!separate) UnpoisonRange(base, RoundUp(user + alignedSize + 16, 16) - base);
  WriteUsedTag(heap, tag, tag->Flags & (kMemTagNextAdjacent | kMemTagPrevAdjacent), user, size, file, line,
               noDump);
  UsedListInsert(heap, tag);

  if (split) {
    const uint64_t next = separate ? user + alignedSize : RoundUp(user + alignedSize + 16, 16);
    const uint64_t remainder = base + tag->Size - next;
    if (remainder >= (separate ? kSeparateSplitMin : kSplitMin)) {
      if (!separate) UnpoisonRange(base, next - base + sizeof(MemTag));
      MemTag* rest = separate ? TakeSpareTag(heap) : TagAt(next);
      WriteMagic(rest);
      WriteFreeName(rest);
      rest->Flags = kMemTagPrevAdjacent | (tag->Flags & kMemTagNextAdjacent) | SetLine(rest, 0);
      WriteIdTime(heap, rest);
      rest->Size = remainder;
      rest->AllocAddress = separate ? next : 0;
      rest->UserAddress = 0;
      rest->UserSize = 0;
      rest->Heap = heap;
      rest->UseHeapMem = tag->UseHeapMem;
      if (!separate) FillFrontGuard(rest);
      TagListInsertAfter(heap, tag, rest);
      if (heap->Kind == kHeapKindTlsf)
        TlsfInsert(heap, rest);
      else
        LinkAfter(&heap->FirstFreeTag, &heap->LastFreeTag, listPrev, rest);
      tag->Flags |= kMemTagNextAdjacent;
      tag->Size = next - base;
      if (!separate) {
        FillGuards(tag);
        PoisonGuardRegions(tag);
      }
      heap->TotalFreeSize -= tag->Size;
      heap->TotalUseSize += tag->Size;
      return separate ? (void*)tag : (void*)(uintptr_t)user;
    }
  }
  // The remainder is too small to stand alone: the whole tag is used.
  if (!separate) UnpoisonRange(base, tag->Size);
  --heap->FreeTagNum;
  heap->TotalFreeSize -= tag->Size;
  heap->TotalUseSize += tag->Size;
  if (!separate) {
    FillFrontGuard(tag);
    PoisonGuardRegions(tag);
  }
  return separate ? (void*)tag : (void*)(uintptr_t)user;
}

// ---- Allocation ----

// Makes room for an aligned size A (AllocHeapMemoryGrow without the retry).
bool Grow(HeapInfo* heap, uint64_t alignedSize, uint64_t alignment) {
  if (!heap->AutoGrow) return false;
  const bool separate = heap->UseSeparateInfo != 0;
  uint64_t s = alignedSize;
  uint64_t needed;
  if (heap->Kind == kHeapKindTlsf) {
    int bigF, bigS;
    ClassOf(alignedSize, &bigF, &bigS);
    if (!NextClass(&bigF, &bigS)) return false;
    for (;;) {
      int f, sl;
      ClassOf(s, &f, &sl);
      if (!(f <= bigF && sl < bigS)) break;
      s += Max(s / 100, kMinGrowSize);
    }
    // The block must hold a tag of the class the search looks in; for the
    // largest requests the steps above can fall short of it.
    const uint64_t search = RoundDown(alignedSize + (separate ? 0 : kSplitMin) + 2 * alignment - 1, alignment);
    int f, sl;
    ClassOf(search, &f, &sl);
    if (!NextClass(&f, &sl)) return false;
    needed = ClassLowerBound(f, sl);
  } else {
    needed = alignedSize + kSplitMin + 2 * alignment;
  }
  needed += 256;  // the block record and rounding
  uint64_t unit = heap->GrowUnit;
  for (;;) {
    if (AddBlockLocked(heap, nullptr, Max(unit + s, needed)) == 0) return true;
    unit /= 2;
    if (unit < kMinGrowSize) return false;
  }
}

void* AllocLocked(HeapInfo* heap, uint64_t size, uint64_t alignment, int fromTop, const char* file, int line,
                  int noDump) {
  if (heap->Kind > kHeapKindTlsf || size > kMaxRequest || alignment > kMaxAlignment) return nullptr;
  const bool separate = heap->UseSeparateInfo != 0;
  const uint64_t a = EffectiveAlignment(heap, alignment);
  const uint64_t A = RoundUp(size, a);
  for (int attempt = 0;; ++attempt) {
    MemTag* tag = nullptr;
    uint64_t user = 0;
    if (heap->Kind == kHeapKindTlsf) {
      tag = TlsfFind(heap, RoundDown(A + (separate ? 0 : kSplitMin) + 2 * a - 1, a));
      if (tag) {
        const uint64_t base = TagBase(tag, separate);
        user = RoundUp(separate ? base : base + kUserOffsetMin, a);
        const uint64_t need = (user - base) + A + (separate ? 0 : 16);
        if (tag->Size < need) {
          if (separate) HeapStop(nullptr, u"TLSF カテゴリ構造エラー 1  MemTag->Size %d", (int)tag->Size);
          HeapStop(nullptr, u"TLSF カテゴリ構造エラー 2  MemTag->Size %d", (int)tag->Size);
        }
      }
      fromTop = 0;
    } else if (!fromTop) {
      for (MemTag* t = heap->FirstFreeTag; t; t = t->ListNext) {
        const uint64_t base = TagBase(t, separate);
        const uint64_t u = RoundUp(separate ? base : base + kUserOffsetMin, a);
        const uint64_t used = (u - base) + (separate ? 0 : 16);
        if (t->Size >= used && RoundDown(t->Size - used, a) >= A) {
          tag = t;
          user = u;
          break;
        }
      }
    } else {
      for (MemTag* t = heap->LastFreeTag; t; t = t->ListPrev) {
        const uint64_t base = TagBase(t, separate);
        if (separate) {
          if (t->Size < A) continue;
          const uint64_t u = RoundDown(base + t->Size - A, a);
          if (u >= base) {
            tag = t;
            user = u;
            break;
          }
        } else {
          if (t->Size < A + kUserOffsetMin + 16) continue;
          const uint64_t u = RoundDown(base + t->Size - 16 - A, a);
          if (u >= base + kUserOffsetMin) {
            tag = t;
            user = u;
            break;
          }
        }
      }
    }
    if (tag) return SetupUsedTag(heap, tag, user, size, A, fromTop != 0, file, line, noDump);
    if (attempt > 0 || !Grow(heap, A, a)) return nullptr;
  }
}

// Frees a used tag under its heap's lock (FreeMemTag). In reallocation mode
// only the following tag is merged and the block is kept.
void FreeTagLocked(HeapInfo* heap, MemTag* tag, bool reallocating) {
  const bool separate = heap->UseSeparateInfo != 0;
  HeapMemInfo* info = tag->UseHeapMem;
  if (!separate && !reallocating) PoisonRange(tag->UserAddress, tag->UserSize);
  --heap->UseTagNum;
  --info->UseMemTagCount;
  ++heap->FreeTagNum;
  heap->TotalUseSize -= tag->Size;
  heap->TotalFreeSize += tag->Size;
  tag->Flags &= (uint8_t)~kMemTagUsed;
  Unlink(&heap->FirstUseTag, &heap->LastUseTag, tag);

  bool mergedBack = false, mergedForward = false;
  if (!reallocating && (tag->Flags & kMemTagPrevAdjacent) && !(tag->Prev->Flags & kMemTagUsed)) {
    MemTag* prev = tag->Prev;
    if (heap->Kind == kHeapKindTlsf) TlsfRemove(heap, prev);
    prev->Size += tag->Size;
    prev->Flags = (prev->Flags & (uint8_t)~kMemTagNextAdjacent) | (tag->Flags & kMemTagNextAdjacent);
    TagListRemove(heap, tag);
    if (separate) ReturnSpareTag(heap, tag);
    --heap->FreeTagNum;
    tag = prev;
    mergedBack = true;
  }
  if ((tag->Flags & kMemTagNextAdjacent) && !(tag->Next->Flags & kMemTagUsed)) {
    MemTag* next = tag->Next;
    if (heap->Kind == kHeapKindTlsf)
      TlsfRemove(heap, next);
    else if (mergedBack)
      Unlink(&heap->FirstFreeTag, &heap->LastFreeTag, next);
    else
      FirstFitReplace(heap, next, tag);
    tag->Size += next->Size;
    tag->Flags = (tag->Flags & (uint8_t)~kMemTagNextAdjacent) | (next->Flags & kMemTagNextAdjacent);
    TagListRemove(heap, next);
    if (separate) ReturnSpareTag(heap, next);
    --heap->FreeTagNum;
    mergedForward = true;
  }
  if (!separate) FillFrontGuard(tag);
  if (heap->Kind == kHeapKindTlsf)
    TlsfInsert(heap, tag);
  else if (!mergedBack && !mergedForward)
    FirstFitInsert(heap, tag);

  if (!reallocating && info->UseMemTagCount == 0 && (info->Flags & 1)) {
    // The spare is the one empty block kept; one in use again is no longer spare.
    HeapMemInfo* spare = heap->SpareBlock;
    const bool keep = heap->KeepEmptyBlock && !(info->Flags & kHeapMemFresh) &&
                      (info == spare || !spare || spare->UseMemTagCount != 0);
    if (keep)
      heap->SpareBlock = info;
    else
      SubBlockLocked(heap, info->Address);
  }
}

void CheckUsedTagForFree(MemTag* tag, bool separate) {
  if (!separate && !GuardsIntact(tag))
    HeapStop(tag, u"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
  if (!(tag->Flags & kMemTagUsed))
    HeapStop(tag, u"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
}

}  // namespace

// ---- Interface ----

namespace HeapInternal {

bool PagesKnown(uint64_t begin, uint64_t length) {
  if (length == 0) length = 1;
  const uint64_t end = begin + length;
  if (end < begin || end > kAddressLimit) return false;
  for (uint64_t page = begin >> kPageShift; page <= (end - 1) >> kPageShift; ++page) {
    const uint64_t* leaf = g_PageLeaves[page >> (32 - kPageShift)].load(std::memory_order_acquire);
    if (!leaf) return false;
    const uint64_t index = page & ((uint64_t{1} << (32 - kPageShift)) - 1);
    if (!(__atomic_load_n(&leaf[index >> 6], __ATOMIC_RELAXED) >> (index & 63) & 1)) return false;
  }
  return true;
}

RZ_HEAP_NO_ASAN bool GuardsIntact(const MemTag* tag) {
  const uint64_t size = tag->Size;
  if (size < 160 || !PagesKnown(Addr(tag) + size - 16, 16)) return false;
  uint64_t words[4];
  __builtin_memcpy(words, tag->Guard, 16);
  __builtin_memcpy(words + 2, (const uint8_t*)tag + size - 16, 16);
  const uint64_t pattern = 0xAAAAAAAAAAAAAAAAull;
  return ((words[0] ^ pattern) | (words[1] ^ pattern) | (words[2] ^ pattern) | (words[3] ^ pattern)) == 0;
}

}  // namespace HeapInternal

int FindHighestSetBit64(uint64_t value) { return value ? 63 - __builtin_clzll(value) : -1; }
int FindLowestSetBit64(uint64_t value) { return value ? __builtin_ctzll(value) : -1; }

void GetTlsfClass(uint64_t size, int* firstLevel, int* secondLevel) {
  if (size == 0) {
    *firstLevel = -1;
    *secondLevel = 0;
    return;
  }
  ClassOf(size, firstLevel, secondLevel);
}

int InitHeap(HeapInfo* heap, uint32_t kind, uint64_t alignment, uint32_t autoGrow, uint64_t growUnit,
             uint32_t pageParameter, HeapPageAllocFunction pageAlloc, HeapPageAddressFunction pageAddress,
             HeapPageSizeFunction pageSize, HeapPageFreeFunction pageFree, void* blockAddress,
             uint64_t blockSize, uint32_t separate, uint32_t tagArrayLength, void* tagArray,
             uint32_t blockInfoArrayLength, HeapMemInfo* blockInfoArray) {
  __builtin_memset(heap, 0, sizeof *heap);
  InitTaggedCriticalSection(&heap->Lock);
  heap->AutoGrow = autoGrow;
  heap->GrowUnit = growUnit;
  heap->PageParameter = pageParameter;
  heap->PageAlloc = pageAlloc;
  heap->PageAddress = pageAddress;
  heap->PageSize = pageSize;
  heap->PageFree = pageFree;
  heap->Kind = kind;
  heap->Aligned = alignment == 0 ? 16 : RoundUp(alignment, 16);
  heap->UseSeparateInfo = separate;
  if (separate) {
    if (tagArrayLength < 1 || blockInfoArrayLength < 1 || !tagArray || !blockInfoArray) return -1;
    heap->SepTagArrayLength = tagArrayLength;
    heap->SepTagArray = tagArray;
    heap->SepHeapMemArrayLength = blockInfoArrayLength;
    heap->SepHeapMemArray = blockInfoArray;
    __builtin_memset(tagArray, 0, (size_t)tagArrayLength * kSeparateMemTagSize);
    __builtin_memset(blockInfoArray, 0, (size_t)blockInfoArrayLength * sizeof(HeapMemInfo));
    // Spare lists in array order.
    for (uint32_t i = tagArrayLength; i-- > 0;) {
      auto* tag = (MemTag*)((uint8_t*)tagArray + (size_t)i * kSeparateMemTagSize);
      tag->ListNext = heap->SepTagSpare;
      heap->SepTagSpare = tag;
    }
    for (uint32_t i = blockInfoArrayLength; i-- > 0;) {
      blockInfoArray[i].Next = heap->SepHeapMemSpare;
      heap->SepHeapMemSpare = &blockInfoArray[i];
    }
  }
  if (blockAddress && blockSize) return AddHeapMemoryBlock(heap, blockAddress, blockSize);
  return 0;
}

int TermHeap(HeapInfo* heap) {
  LockHeap(heap, __FILE__, __LINE__);
  HeapMemInfo* info = heap->FirstHeapMem;
  while (info) {
    HeapMemInfo* next = info->Next;
    if (!heap->UseSeparateInfo) {
      UnregisterBlock(info);
      UnpoisonRange(info->Address, info->Size);
    }
    if ((info->Flags & 1) && heap->PageFree) {
      HeapPageRecord page = info->Page;
      heap->PageFree(heap->PageParameter, &page);
    }
    info = next;
  }
  UnlockHeap(heap);
  DeleteTaggedCriticalSection(&heap->Lock);
  __builtin_memset(heap, 0, sizeof *heap);
  return 0;
}

int AddHeapMemoryBlock(HeapInfo* heap, void* address, uint64_t size) {
  LockHeap(heap, __FILE__, __LINE__);
  const int result = AddBlockLocked(heap, address, size);
  UnlockHeap(heap);
  return result;
}

int SubHeapMemory(HeapInfo* heap, void* blockAddress) {
  LockHeap(heap, __FILE__, __LINE__);
  SubBlockLocked(heap, Addr(blockAddress));
  UnlockHeap(heap);
  return 0;
}

void* AllocHeapMemory(HeapInfo* heap, uint64_t size, uint64_t alignment, int fromTop, const char* file,
                      int line, int noDump) {
  if (size == 0) return nullptr;
  LockHeap(heap, __FILE__, __LINE__);
  void* result = AllocLocked(heap, size, alignment, fromTop, file, line, noDump);
  UnlockHeap(heap);
  return result;
}

void* AllocHeapMemoryFresh(HeapInfo* heap, uint64_t size, const char* file, int line, int noDump) {
  if (size == 0 || size > kMaxRequest || heap->UseSeparateInfo) return nullptr;
  LockHeap(heap, __FILE__, __LINE__);
  const uint64_t a = heap->Aligned;
  const uint64_t A = RoundUp(size, a);
  // Room for the block record, the tag and the end guard around the user area.
  const uint64_t overhead = kBlockInfoInline + kUserOffsetMin + 2 * a + 16;
  void* result = nullptr;
  if (AddBlockLocked(heap, nullptr, A + overhead) == 0) {
    // The block just added is the list's head and holds one free tag; the
    // user area lies past everything the heap writes, on untouched pages.
    heap->FirstHeapMem->Flags |= kHeapMemFresh;
    MemTag* tag = heap->FirstHeapMem->FirstTag;
    const uint64_t user = RoundUp(Addr(tag) + kUserOffsetMin, a);
    result = SetupUsedTag(heap, tag, user, size, A, false, file, line, noDump);
  }
  UnlockHeap(heap);
  return result;
}

RZ_HEAP_NO_ASAN MemTag* FindMemTag(const void* address, int separate) {
  if (!address) return nullptr;
  if (separate) return (MemTag*)address;
  const uint64_t user = Addr(address);
  if ((user & 15) != 0 || !PagesKnown(user - 4, 4)) return nullptr;
  const uint32_t back = ReadBackOffset(user);
  if (back < kUserOffsetMin || (back & 15) != 0 || back > user) return nullptr;
  if (!PagesKnown(user - back, sizeof(MemTag))) return nullptr;
  return TagAt(user - back);
}

int FreeMemoryEx(void* address, int separate, uint64_t* userSize) {
  if (!address) return 0;
  MemTag* tag = FindMemTag(address, separate);
  if (!tag || !HasMagic(tag))
    HeapStop(nullptr, u"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
  HeapInfo* heap = tag->Heap;
  LockHeap(heap, __FILE__, __LINE__);
  CheckUsedTagForFree(tag, separate != 0);
  if (userSize) *userSize = tag->UserSize;
  FreeTagLocked(heap, tag, false);
  UnlockHeap(heap);
  return 0;
}

int FreeMemory(void* address, int separate) { return FreeMemoryEx(address, separate, nullptr); }

void* ReallocMemoryEx(void* address, int separate, uint64_t newSize, uint64_t alignment, const char* file,
                      int line, uint64_t* oldUserSize) {
  if (!address) return nullptr;
  MemTag* tag = FindMemTag(address, separate);
  if (!tag || !HasMagic(tag))
    HeapStop(nullptr, u"ReallocMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
  HeapInfo* heap = tag->Heap;
  LockHeap(heap, __FILE__, __LINE__);
  if (newSize == 0) {
    UnlockHeap(heap);
    return nullptr;
  }
  // The checks come before the same-size shortcut, which would otherwise mark
  // a freed block used while it stays on the free lists.
  if (!separate && !GuardsIntact(tag))
    HeapStop(tag, u"ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
  if (!(tag->Flags & kMemTagUsed))
    HeapStop(tag, u"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました");
  const uint64_t oldSize = tag->UserSize;
  if (oldUserSize) *oldUserSize = oldSize;

  if (newSize == oldSize) {
    WriteMagic(tag);
    WriteFileName(tag, file);
    tag->Flags = (tag->Flags & (uint8_t) ~(kMemTagNoDump | kMemTagLineHighMask)) | kMemTagUsed | SetLine(tag, line);
    tag->Heap = heap;
    WriteIdTime(heap, tag);
    UnlockHeap(heap);
    return address;
  }
  if (newSize > kMaxRequest || alignment > kMaxAlignment) {
    UnlockHeap(heap);
    return nullptr;
  }

  const bool sep = separate != 0;
  const uint64_t a = EffectiveAlignment(heap, alignment);
  const uint64_t A = RoundUp(newSize, a);
  const uint64_t user = tag->UserAddress;
  const uint64_t base = TagBase(tag, sep);
  const uint64_t room = sep ? base + tag->Size - user : RoundDown(base + tag->Size - 16 - user, a);
  MemTag* next = tag->Next;
  const bool nextFree = (tag->Flags & kMemTagNextAdjacent) && !(next->Flags & kMemTagUsed);
  // In place only where the address already has the asked alignment, and (in
  // separate mode) a spare record is there for the set-up.
  const bool inPlace = user % a == 0 && (A <= room || (nextFree && A <= room + next->Size)) &&
                       (!sep || heap->SepTagSpare);
  void* result;
  if (inPlace) {
    FreeTagLocked(heap, tag, true);
    result = SetupUsedTag(heap, tag, user, newSize, A, false, file, line, 0);
  } else if (sep && !heap->SepTagSpare) {
    result = nullptr;
  } else {
    result = AllocLocked(heap, newSize, alignment, 0, file, line, 0);
    if (result) {
      const uint64_t target = sep ? ((MemTag*)result)->UserAddress : Addr(result);
      CopyBytes((void*)(uintptr_t)target, (const void*)(uintptr_t)user, oldSize < newSize ? oldSize : newSize);
      FreeTagLocked(heap, tag, false);
    }
  }
  UnlockHeap(heap);
  return result;
}

void* ReallocMemory(void* address, int separate, uint64_t newSize, uint64_t alignment, const char* file,
                    int line) {
  return ReallocMemoryEx(address, separate, newSize, alignment, file, line, nullptr);
}

uint64_t GetAllocSize(const void* address, int separate) {
  const MemTag* tag = FindMemTag(address, separate);
  return tag && HasMagic(tag) ? tag->UserSize : 0;
}

int SetHeapClock(HeapInfo* heap, uint16_t clock) {
  LockHeap(heap, __FILE__, __LINE__);
  heap->Clock = clock;
  UnlockHeap(heap);
  return 0;
}

int WinPageAlloc(uint32_t, HeapPageRecord* page, uint64_t size) {
  uint64_t region = 0;
  void* address = Platform::PagesAlloc(size, &region);
  if (!address) return -1;
  page->Words[0] = Addr(address);
  page->Words[1] = region;
  return 0;
}

void* WinPageAddress(uint32_t, HeapPageRecord* page) { return (void*)(uintptr_t)page->Words[0]; }

uint64_t WinPageSize(uint32_t, HeapPageRecord* page) { return page->Words[1]; }

int WinPageFree(uint32_t, HeapPageRecord* page) {
  Platform::PagesFree((void*)(uintptr_t)page->Words[0], page->Words[1]);
  return 0;
}

}  // namespace ReRaz
