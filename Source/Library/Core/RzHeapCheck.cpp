// The engine heap's diagnostics: the structural check, the dump lines of
// blocks, and the stop on corruption.
#include <atomic>
#include <cstdarg>

#include "Core/RzCharCode.h"
#include "Core/RzFormat.h"
#include "Core/RzHeap.h"
#include "Core/RzHeapInternal.h"
#include "Core/RzLog.h"
#include "Core/RzPlatform.h"

namespace ReRaz {

using namespace HeapInternal;

namespace {

// Walks a heap's lists under its lock and compares them with the heap's own totals, counts and
// bitmaps; the first mismatch ends the process. The order of the steps in HeapErrorCheck matters:
// step 1 proves the tags of the Next chain readable and inside their blocks, and the later walks
// of that chain rest on this. The used and free lists run through ListNext, so their tags are
// tested again. BuildDumpLine makes the text of a tag for both DumpTag and HeapStop.
inline uint64_t Addr(const void* p) { return (uint64_t)(uintptr_t)p; }

// The dump line of a tag into line (512 bytes); 0 for a no-dump tag.
int BuildDumpLine(const MemTag* tag, char* line) {
  constexpr int kLineSize = 512;
  if (tag->Flags & kMemTagNoDump) return 0;
  // The copy adds its own terminator, so %s ends after 18 characters even when the field has none.
  char name[19];
  for (int i = 0; i < 18; ++i) name[i] = tag->FileName[i];
  name[18] = 0;
  const float sizeKb = (float)tag->Size / 1024.0f;
  const float userKb = (float)tag->UserSize / 1024.0f;
  int length = FormatCharCodeString(
      kCharCodeAscii, 0, GetNarrowCharCode(), GetWideCharCode(), line, kLineSize,
      "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  addr:%016llx",
      (int)tag->Size, (double)sizeKb, (int)tag->UserSize, (double)userKb, (int)tag->Time, name,
      (int)TagLine(tag), (int)TagId(tag), (unsigned long long)tag->UserAddress);
  static const char kHex[] = "0123456789abcdef";
  const char* lead = "  data:[";
  for (int i = 0; lead[i] && length < kLineSize - 1; ++i) line[length++] = lead[i];
  // A free tag's user fields are stale: no data.
  uint64_t count = !(tag->Flags & kMemTagUsed) ? 0 : tag->UserSize < 16 ? tag->UserSize : 16;
  // A tag inside heap memory describes inline user memory: read it only where
  // it is heap memory too (the tag may be damaged).
  if (count && PagesKnown(Addr(tag), sizeof(MemTag)) && !PagesKnown(tag->UserAddress, count)) count = 0;
  const auto* data = (const uint8_t*)(uintptr_t)tag->UserAddress;
  // Byte 0x4F becomes '4', 'f' and a blank, so 16 bytes take 48 characters. The bound keeps places
  // free for the bracket, the line feed and the terminator.
  for (uint64_t i = 0; i < count && length + 3 < kLineSize - 2; ++i) {
    line[length++] = kHex[data[i] >> 4];
    line[length++] = kHex[data[i] & 15];
    line[length++] = ' ';
  }
  if (count) --length;  // the last blank becomes the bracket
  line[length++] = ']';
  line[length++] = '\n';
  line[length] = 0;
  return length;
}

// A tag pointer taken from the heap's lists that can be read.
bool TagReadable(const HeapInfo* heap, const MemTag* tag) {
  if (!heap->UseSeparateInfo) return PagesKnown(Addr(tag), sizeof(MemTag));
  const uint64_t first = Addr(heap->SepTagArray);
  // For an address below the array this wraps to a huge value; the first test of the return
  // rejects that case. An address inside a record leaves a remainder and fails too.
  const uint64_t offset = Addr(tag) - first;
  return Addr(tag) >= first && offset % kSeparateMemTagSize == 0 &&
         offset / kSeparateMemTagSize < heap->SepTagArrayLength;
}

// Step 1 asks this before it reads the block's range, so a damaged UseHeapMem is reported instead
// of followed.
bool BlockReadable(const HeapInfo* heap, const HeapMemInfo* info) {
  if (!heap->UseSeparateInfo) return PagesKnown(Addr(info), sizeof(HeapMemInfo));
  const uint64_t first = Addr(heap->SepHeapMemArray);
  const uint64_t offset = Addr(info) - first;
  return Addr(info) >= first && offset % sizeof(HeapMemInfo) == 0 &&
         offset / sizeof(HeapMemInfo) < heap->SepHeapMemArrayLength;
}

}  // namespace

namespace HeapInternal {

void DumpTag(const MemTag* tag) {
  char line[512];
  if (BuildDumpLine(tag, line)) AddLogShiftJis(line);
}

void HeapStop(const MemTag* dumpTag, const char16_t* format, ...) {
  static std::atomic<int> stopping{0};
  // Two units more than the formatter is given, for the line feed and the terminator set below.
  char16_t text[1026];
  va_list args;
  va_start(args, format);
  const int length = FormatCharCodeStringV(kCharCodeUtf16Le, 1, GetNarrowCharCode(), GetWideCharCode(), text,
                                           1024, format, args);
  va_end(args);
  text[length] = u'\n';
  text[length + 1] = 0;
  char line[512];
  const int lineLength = dumpTag ? BuildDumpLine(dumpTag, line) : 0;
  // Through the log once; a stop that the logging itself runs into goes
  // straight on to the stop.
  if (stopping.exchange(1) == 0) {
    AddLogUtf16(text);
    if (lineLength) AddLogShiftJis(line);
  }
  // Always visible as well, also when the log writes nowhere.
  WChar wide[1026];
  for (int i = 0; i <= length + 1; ++i) wide[i] = (WChar)text[i];
  Platform::WriteDebugText(wide);
  if (lineLength) {
    WChar wideLine[512];
    // Without the cast to uint8_t a signed char of 0x83 would be sign-extended and give 0xFF83 in
    // a 16-bit unit instead of 0x0083.
    for (int i = 0; i <= lineLength; ++i) wideLine[i] = (WChar)(uint8_t)line[i];
    Platform::WriteDebugText(wideLine);
  }
  // Callers count on never getting control back: after a failed test in HeapErrorCheck the next
  // line already uses what was tested.
  Platform::StopProcess(kHeapStopExitCode);
}

}  // namespace HeapInternal

// Returns 0 when every step passes and does not return otherwise. The lock spans all steps, since
// a block taken or freed in between would make lists and totals disagree; for an OwnerSerialised
// heap the caller must keep other calls away.
int HeapErrorCheck(HeapInfo* heap) {
  LockHeap(heap, __FILE__, __LINE__);
  const bool sep = heap->UseSeparateInfo != 0;
  // Limits the walks of steps 7 and 8 as well, as no sound list holds more tags than the heap has.
  uint32_t tagCount = 0;

  // 1. Every tag: its ID, its place in its block, its guards.
  for (MemTag* tag = heap->FirstTag; tag; tag = tag->Next) {
    // TagReadable has to come first because HasMagic reads the tag. No dump is asked for, as the
    // fields of such a tag mean nothing.
    if (!TagReadable(heap, tag) || !HasMagic(tag))
      HeapStop(nullptr, u"HeapErrorCheck Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    const HeapMemInfo* info = tag->UseHeapMem;
    const uint64_t base = TagBase(tag, sep);
    // The order keeps info unread until BlockReadable accepts it. The last test catches a sum that
    // wraps: base 0x10000 with Size 0xFFFFFFFFFFFFF000 ends at 0xF000, which the upper bound alone
    // would let through.
    if (!BlockReadable(heap, info) || base < info->FirstTagAddress ||
        base + tag->Size > info->FirstTagAddress + info->TagAreaSize || base + tag->Size < base) {
      if (sep)
        HeapStop(nullptr, u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = TRUE");
      HeapStop(tag, u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE");
    }
    if (!sep && !GuardsIntact(tag))
      HeapStop(tag, u"HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
    ++tagCount;
  }

  // 2. Alignment of every tag.
  for (MemTag* tag = heap->FirstTag; tag; tag = tag->Next) {
    if (TagBase(tag, sep) % 16 != 0) {
      if (sep) HeapStop(tag, u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = TRUE");
      HeapStop(tag, u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE");
    }
  }

  // 3. Sizes add up.
  int64_t totalSize = 0, blockSize = 0;
  // Used and free tags fill the blocks without gaps, so one sum must match both the two counters
  // and the tag areas: a single block of 4096 bytes may hold 1024 used and 3072 free.
  for (MemTag* tag = heap->FirstTag; tag; tag = tag->Next) totalSize += (int64_t)tag->Size;
  const int64_t accounted = (int64_t)(heap->TotalUseSize + heap->TotalFreeSize);
  if (totalSize != accounted)
    HeapStop(nullptr, u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + Heap->TotalFreeSize ):%lld",
             (long long)totalSize, (long long)accounted);
  for (HeapMemInfo* info = heap->FirstHeapMem; info; info = info->Next) blockSize += (int64_t)info->TagAreaSize;
  if (totalSize != blockSize)
    HeapStop(nullptr, u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld",
             (long long)totalSize, (long long)blockSize);

  // 4. Adjacency.
  for (MemTag* tag = heap->FirstTag; tag; tag = tag->Next) {
    const uint64_t base = TagBase(tag, sep);
    // Next and Prev link the tags of all blocks, so neighbours in the list need not touch, and
    // only a set flag is tested. A previous tag at 0x1000 with Size 0x40 must end exactly at this
    // tag's base, 0x1040.
    if (tag->Flags & kMemTagPrevAdjacent) {
      const MemTag* prev = tag->Prev;
      const uint64_t prevEnd = prev ? TagBase(prev, sep) + prev->Size : 0;
      if (prevEnd != base) {
        if (sep)
          HeapStop(tag, u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev->AllocAddress + MemTag->Prev->Size ):0x%016llx  MemTag->AllocAddress:0x%016llx",
                   prevEnd, base);
        HeapStop(tag, u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size ):0x%016llx  MemTag:0x%016llx",
                 prevEnd, base);
      }
    }
    if (tag->Flags & kMemTagNextAdjacent) {
      const MemTag* next = tag->Next;
      const uint64_t nextBase = next ? TagBase(next, sep) : 0;
      if (nextBase != base + tag->Size) {
        if (sep)
          HeapStop(nullptr, u"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next->AllocAddress:0x%016llx  ( MemTag->AllocAddress + MemTag->Size ):0x%016llx",
                   nextBase, base + tag->Size);
        HeapStop(tag, u"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( MemTag + MemTag->Size ):0x%016llx",
                 nextBase, base + tag->Size);
      }
    }
  }

  // 5. No two free tags touch.
  for (MemTag* tag = heap->FirstTag; tag; tag = tag->Next) {
    if (tag->Flags & kMemTagUsed) continue;
    // There is no null test because step 4 has matched each set flag with a neighbour. Free tags
    // that touch must have been merged into one.
    if ((tag->Flags & kMemTagPrevAdjacent) && !(tag->Prev->Flags & kMemTagUsed))
      HeapStop(tag, u"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています");
    if ((tag->Flags & kMemTagNextAdjacent) && !(tag->Next->Flags & kMemTagUsed))
      HeapStop(tag, u"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています");
  }

  // 6. Separate mode: the spare records.
  if (sep) {
    int spareTags = 0, spareBlocks = 0;
    // The walk gives up one past the array length, so a cycle shows as a wrong count: with 100
    // records it ends at 101, while at most 100 can be spare.
    for (MemTag* t = heap->SepTagSpare; t && spareTags <= (int)heap->SepTagArrayLength; t = t->ListNext) ++spareTags;
    if (spareTags != (int)(heap->SepTagArrayLength - heap->SepTagArrayUseNum))
      HeapStop(nullptr, u"HeapErrorCheck Error : タグ配列分離タイプの未使用タグの数が一致しません  TagNum:%d  ( Heap->SepTagArrayLength - Heap->SepTagArrayUseNum ):%d",
               spareTags, (int)(heap->SepTagArrayLength - heap->SepTagArrayUseNum));
    for (HeapMemInfo* i = heap->SepHeapMemSpare; i && spareBlocks <= (int)heap->SepHeapMemArrayLength; i = i->Next)
      ++spareBlocks;
    if (spareBlocks != (int)(heap->SepHeapMemArrayLength - heap->SepHeapMemArrayUseNum))
      HeapStop(nullptr, u"HeapErrorCheck Error : ヒープメモリ情報分離タイプの未使用情報の数が一致しません  HeapMemNum:%d  ( Heap->SepHeapMemArrayLength - Heap->SepHeapMemArrayUseNum ):%d",
               spareBlocks, (int)(heap->SepHeapMemArrayLength - heap->SepHeapMemArrayUseNum));
  }

  // 7. The used list. A count beyond all tags means a cycle; the count check reports it.
  uint32_t useCount = 0;
  int64_t useSize = 0;
  for (MemTag* tag = heap->FirstUseTag; tag && useCount <= tagCount; tag = tag->ListNext) {
    if (!TagReadable(heap, tag) || !(tag->Flags & kMemTagUsed))
      HeapStop(TagReadable(heap, tag) ? tag : nullptr, u"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました");
    ++useCount;
    useSize += (int64_t)tag->Size;
  }
  if (useCount != heap->UseTagNum)
    HeapStop(nullptr, u"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d", (int)useCount,
             (int)heap->UseTagNum);
  if (useSize != (int64_t)heap->TotalUseSize)
    HeapStop(nullptr, u"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld",
             (long long)useSize, (long long)heap->TotalUseSize);

  // 8. The free structure.
  uint32_t freeCount = 0;
  int64_t freeSize = 0;
  // First fit has a single free list, the other kind 64 x 32 lists by size class. Both ways fill
  // the same count and sum, which are compared with the heap after the branch.
  if (heap->Kind == kHeapKindFirstFit) {
    for (MemTag* tag = heap->FirstFreeTag; tag && freeCount <= tagCount; tag = tag->ListNext) {
      if (!TagReadable(heap, tag) || (tag->Flags & kMemTagUsed))
        HeapStop(TagReadable(heap, tag) ? tag : nullptr, u"HeapErrorCheck Error : 空きメモリタグのリストの中に使用メモリタグがありました");
      ++freeCount;
      freeSize += (int64_t)tag->Size;
    }
  } else {
    for (int f = 0; f < 64; ++f) {
      // Lists under a clear bit are not visited; free tags left there are missing from freeCount
      // and show in the comparison below.
      if (!(heap->FLBitmap >> f & 1)) continue;
      if (heap->SLBitmap[f] == 0) HeapStop(nullptr, u"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー");
      for (int s = 0; s < 32; ++s) {
        if (!(heap->SLBitmap[f] >> s & 1)) continue;
        // Class f = 5, s = 3 is list 5 * 32 + 3 = 163. Its bit is set, so an empty list is an
        // error.
        MemTag* tag = heap->FreeLists[f * 32 + s];
        if (!tag) HeapStop(nullptr, u"HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー");
        for (; tag && freeCount <= tagCount; tag = tag->ListNext) {
          if (!TagReadable(heap, tag))
            HeapStop(nullptr, u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました");
          int cf, cs;
          // The class is worked out anew from Size and must name the list the tag was found in;
          // the class stored in the tag is compared separately.
          GetTlsfClass(tag->Size, &cf, &cs);
          if (cf != f || cs != s)
            HeapStop(nullptr, u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  j:%d", cf, f, cs, s);
          if (tag->FLI != f || tag->SLI != s)
            HeapStop(nullptr, u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  SLI:%d",
                     (int)tag->FLI, f, (int)tag->SLI, s);
          if (tag->Flags & kMemTagUsed)
            HeapStop(tag, u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました");
          ++freeCount;
          freeSize += (int64_t)tag->Size;
        }
      }
    }
  }
  if (freeCount != heap->FreeTagNum)
    HeapStop(nullptr, u"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d", (int)freeCount,
             (int)heap->FreeTagNum);
  if (freeSize != (int64_t)heap->TotalFreeSize)
    HeapStop(nullptr, u"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld",
             (long long)freeSize, (long long)heap->TotalFreeSize);

  // 9. User addresses of the used tags.
  for (MemTag* tag = heap->FirstTag; tag; tag = tag->Next) {
    if (!(tag->Flags & kMemTagUsed)) continue;
    // Aligned is a divisor and must not be 0. With 16, address 0x20068 leaves 8 and stops the
    // check.
    if (tag->UserAddress % heap->Aligned != 0)
      HeapStop(tag, u"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  MemTag->UserAddress:0x%016llx  Heap->Aligned:0x%08x",
               tag->UserAddress, (uint32_t)heap->Aligned);
    if (sep) {
      const HeapMemInfo* info = tag->UseHeapMem;
      if (tag->UserAddress < info->FirstTagAddress || tag->UserAddress >= info->FirstTagAddress + info->TagAreaSize)
        HeapStop(tag, u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = TRUE");
    } else {
      uint32_t back = 0;
      // The offset is read only where its four bytes are heap memory; otherwise back stays 0 and
      // the tag is reported. With the tag at 0x20000 and the user memory at 0x20060 it must be
      // 0x60.
      if (PagesKnown(tag->UserAddress - 4, 4)) back = ReadBackOffset(tag->UserAddress);
      if (back == 0 || tag->UserAddress - back != Addr(tag))
        HeapStop(tag, u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE");
    }
  }

  UnlockHeap(heap);
  return 0;
}

// The log lock is taken inside the heap lock here. That order is why WriteLogLine takes no memory
// while it holds the log lock.
int DumpHeap(HeapInfo* heap) {
  LockHeap(heap, __FILE__, __LINE__);
  for (MemTag* tag = heap->FirstUseTag; tag; tag = tag->ListNext) DumpTag(tag);
  UnlockHeap(heap);
  return 0;
}

// No heap is given, so no lock is taken: the caller must keep the block from being freed
// meanwhile. An address without a tag logs nothing.
void DumpMemTag(const void* address, int separate) {
  const MemTag* tag = FindMemTag(address, separate);
  if (tag) DumpTag(tag);
}

}  // namespace ReRaz
