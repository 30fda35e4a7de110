// The engine heap on private heaps: layout, TLSF classes, splitting, merging,
// growth and give-back, reallocation, the other free-structure kinds and the
// separate tag mode, and the stop on corruption.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/RzHeap.h"
#include "Core/RzHeapInternal.h"
#include "Core/RzMemory.h"
#include "Core/RzPlatform.h"
#include "RzTestSupport.h"

using namespace ReRaz;
using ::testing::HasSubstr;

namespace {

// A page source that records what the heap asks of it.
struct PageSource {
  int allocs = 0;
  int frees = 0;
  int failures = 0;  // this many requests fail before one succeeds (-1: all fail)
  std::vector<uint64_t> requests;
};
PageSource g_Sources[4];

int TestPageAlloc(uint32_t parameter, HeapPageRecord* page, uint64_t size) {
  PageSource& source = g_Sources[parameter];
  source.requests.push_back(size);
  if (source.failures != 0) {
    if (source.failures > 0) --source.failures;
    return -1;
  }
  ++source.allocs;
  return WinPageAlloc(parameter, page, size);
}
int TestPageFree(uint32_t parameter, HeapPageRecord* page) {
  ++g_Sources[parameter].frees;
  return WinPageFree(parameter, page);
}

MemTag* TagOf(void* user) { return FindMemTag(user, 0); }
uint32_t IdOf(const MemTag* tag) { return (uint32_t)tag->IDHigh << 16 | tag->IDLow; }
uint64_t Addr(const void* p) { return (uint64_t)(uintptr_t)p; }
using rztest::PeekUnchecked;
using rztest::PokeUnchecked;

// A TLSF heap with inline tags that grows through the counting page source.
class GrowingHeap : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Sources[0] = PageSource{};
    InitHeap(&heap, kHeapKindTlsf, 16, 1, 0x400000, 0, TestPageAlloc, WinPageAddress, WinPageSize,
             TestPageFree, nullptr, 0, 0, 0, nullptr, 0, nullptr);
  }
  void TearDown() override { TermHeap(&heap); }
  void* Alloc(uint64_t size, uint64_t alignment = 0) {
    return AllocHeapMemory(&heap, size, alignment, 0, __FILE__, __LINE__, 0);
  }
  HeapInfo heap;
};

// A fixed block of memory owned by the test, of an exact size.
class FixedHeap : public ::testing::Test {
 protected:
  void Make(uint32_t kind, uint64_t blockSize) {
    made = true;
    memory = Platform::PagesAlloc(1 << 20, &region);
    ASSERT_NE(nullptr, memory);
    ASSERT_EQ(0, InitHeap(&heap, kind, 16, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, memory, blockSize, 0, 0,
                          nullptr, 0, nullptr));
  }
  void TearDown() override {
    if (made) TermHeap(&heap);
    if (memory) Platform::PagesFree(memory, region);
    made = false;
    memory = nullptr;
  }
  HeapInfo heap;
  bool made = false;
  void* memory = nullptr;
  uint64_t region = 0;
};

}  // namespace

TEST(HeapLayout, TlsfClassesAndBitSearch) {
  struct Case { uint64_t size; int f, s; };
  const Case cases[] = {{1, 0, 0},         {31, 4, 0},          {32, 5, 0},          {63, 5, 31},
                        {64, 6, 0},        {96, 6, 16},         {65535, 15, 31},     {65536, 16, 0},
                        {0x1000000, 24, 0}, {0x17FFFFF, 24, 15}, {~0ull, 63, 31}};
  for (const Case& c : cases) {
    int f, s;
    GetTlsfClass(c.size, &f, &s);
    EXPECT_EQ(c.f, f) << c.size;
    EXPECT_EQ(c.s, s) << c.size;
  }
  EXPECT_EQ(-1, FindHighestSetBit64(0));
  EXPECT_EQ(-1, FindLowestSetBit64(0));
  EXPECT_EQ(63, FindHighestSetBit64(0x8000000000000001ull));
  EXPECT_EQ(0, FindLowestSetBit64(0x8000000000000001ull));
  EXPECT_EQ(40, FindLowestSetBit64(0x30000000000ull));
}

TEST_F(GrowingHeap, EmptyRequestsAndNulls) {
  EXPECT_EQ(nullptr, Alloc(0));
  EXPECT_EQ(0, FreeMemory(nullptr, 0));
  EXPECT_EQ(nullptr, ReallocMemory(nullptr, 0, 100, 0, __FILE__, __LINE__));
  void* p = Alloc(100);
  ASSERT_NE(nullptr, p);
  std::memset(p, 0x5C, 100);
  const uint32_t id = IdOf(TagOf(p));
  EXPECT_EQ(nullptr, ReallocMemory(p, 0, 0, 0, __FILE__, __LINE__));
  EXPECT_EQ(100u, GetAllocSize(p, 0));
  EXPECT_EQ(id, IdOf(TagOf(p)));
  EXPECT_EQ(0x5C, static_cast<uint8_t*>(p)[99]);
  EXPECT_EQ(1u, heap.UseTagNum);
  FreeMemory(p, 0);
}

TEST_F(GrowingHeap, TagLayoutAndUserAddresses) {
  // Every alignment from 1 to 4096: the user address is aligned, at least 132
  // bytes past its tag, and the tag is found from it.
  std::vector<void*> blocks;
  for (uint64_t alignment = 1; alignment <= 4096; alignment *= 2) {
    for (uint64_t size : {1ull, 15ull, 16ull, 17ull, 1000ull, 70000ull}) {
      void* p = Alloc(size, alignment);
      ASSERT_NE(nullptr, p);
      const uint64_t u = Addr(p);
      EXPECT_EQ(0u, u % (alignment < 16 ? 16 : alignment));
      MemTag* tag = TagOf(p);
      ASSERT_NE(nullptr, tag);
      EXPECT_EQ(0u, Addr(tag) % 16);
      EXPECT_GE(u - Addr(tag), 132u);
      EXPECT_EQ(0, std::memcmp(tag->MagicID, "DMEM", 4));
      EXPECT_EQ(u, tag->UserAddress);
      EXPECT_EQ(size, tag->UserSize);
      EXPECT_EQ(&heap, tag->Heap);
      EXPECT_TRUE(tag->Flags & kMemTagUsed);
      // The end guard ends the tag's span, right past the user area.
      const uint8_t* end = reinterpret_cast<uint8_t*>(tag) + tag->Size;
      EXPECT_GE(end - 16, static_cast<uint8_t*>(p) + size);
      for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(0xAA, PeekUnchecked(tag->Guard + i));
        EXPECT_EQ(0xAA, PeekUnchecked(end - 16 + i));
      }
      std::memset(p, 0x11, size);
      blocks.push_back(p);
    }
  }
  HeapErrorCheck(&heap);
  for (void* p : blocks) FreeMemory(p, 0);
  EXPECT_EQ(0u, heap.UseTagNum);
  EXPECT_EQ(nullptr, heap.FirstHeapMem);
}

TEST_F(GrowingHeap, FileNameLineAndId) {
  const char* path40 = "0123456789012345678901234567890123456789";
  void* a = AllocHeapMemory(&heap, 8, 0, 0, path40, 0x2ABCD, 0);
  void* b = AllocHeapMemory(&heap, 8, 0, 0, nullptr, -5, 0);
  MemTag* ta = TagOf(a);
  EXPECT_STREQ("34567890123456789", ta->FileName);
  EXPECT_EQ(0xABCD, ta->Line);
  EXPECT_EQ(2, ta->Flags & kMemTagLineHighMask);
  EXPECT_STREQ("NoName", TagOf(b)->FileName);
  EXPECT_EQ(0, TagOf(b)->Line);
  EXPECT_EQ(0, TagOf(b)->Flags & kMemTagLineHighMask);

  // IDs run in 24 bits: after 0xFFFFFF comes 0 (here the split-off free tag).
  heap.IDCounter = 0xFFFFFF;
  void* c = Alloc(8);
  MemTag* tc = TagOf(c);
  EXPECT_EQ(0xFFFFFFu, IdOf(tc));
  ASSERT_TRUE(tc->Flags & kMemTagNextAdjacent);
  EXPECT_EQ(0u, IdOf(tc->Next));
  EXPECT_EQ(1u, heap.IDCounter);

  SetHeapClock(&heap, 0x1234);
  void* d = Alloc(8);
  EXPECT_EQ(0x1234, TagOf(d)->Time);
  for (void* p : {a, b, c, d}) FreeMemory(p, 0);
}

TEST_F(GrowingHeap, GrowthStepsAndGiveBack) {
  // A small request: the class loop adds one 1 MiB step to the grow unit.
  void* p = Alloc(100);
  ASSERT_EQ(1u, g_Sources[0].requests.size());
  EXPECT_EQ(0x400000u + 0x100000u + 112u + 16u, g_Sources[0].requests[0]);
  FreeMemory(p, 0);
  // Freeing the only used tag gives the block back at once.
  EXPECT_EQ(1, g_Sources[0].frees);
  EXPECT_EQ(nullptr, heap.FirstHeapMem);
  EXPECT_EQ(0u, heap.FreeTagNum);
  EXPECT_EQ(0u, heap.TotalFreeSize);

  // A request in the last class of its row takes no step.
  p = Alloc(0xFC00);
  EXPECT_EQ(0x400000u + 0xFC00u + 16u, g_Sources[0].requests.back());
  FreeMemory(p, 0);

  // Failing pages: the unit halves down to 1 MiB, then the request fails.
  g_Sources[0].requests.clear();
  g_Sources[0].failures = -1;
  EXPECT_EQ(nullptr, Alloc(100));
  const uint64_t s = 0x100000 + 112;
  EXPECT_THAT(g_Sources[0].requests,
              ::testing::ElementsAre(0x400000 + s + 16, 0x200000 + s + 16, 0x100000 + s + 16));
  // One failure, then success with half the unit.
  g_Sources[0].requests.clear();
  g_Sources[0].failures = 1;
  p = Alloc(100);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0x200000 + s + 16, g_Sources[0].requests.back());
  FreeMemory(p, 0);
}

TEST_F(GrowingHeap, HugeRequestGetsABlockThatFits) {
  // Past the grow unit the class steps alone could fall short of the class the
  // search looks in; the block is made large enough.
  // With a 1 MiB unit: a request in the last class of row 26 (about 127 MiB)
  // takes no class step and unit + size stays below 128 MiB.
  g_Sources[0] = PageSource{};
  heap.GrowUnit = 0x100000;
  void* p = Alloc(0x7F00000 - 300);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(1, g_Sources[0].allocs);
  EXPECT_GE(g_Sources[0].requests[0], 0x8000000u);
  HeapErrorCheck(&heap);
  FreeMemory(p, 0);
}

TEST_F(FixedHeap, SplitThresholdIs192Bytes) {
  // One free tag of 65600 bytes (class (16, 0)); a request leaves 192 or 176
  // bytes behind it, or below it when a first-fit heap takes it from the top.
  struct Case { uint32_t kind; int fromTop; uint64_t size; bool split; };
  const Case cases[] = {{kHeapKindTlsf, 0, 65600 - 160 - 192, true},      {kHeapKindTlsf, 0, 65600 - 160 - 176, false},
                        {kHeapKindFirstFit, 0, 65600 - 160 - 192, true},  {kHeapKindFirstFit, 0, 65600 - 160 - 176, false},
                        {kHeapKindFirstFit, 1, 65600 - 160 - 192, true},  {kHeapKindFirstFit, 1, 65600 - 160 - 176, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.fromTop ? " from the top" : ""));
    Make(c.kind, 65600 + 128);
    ASSERT_EQ(65600u, heap.FirstTag->Size);
    void* p = AllocHeapMemory(&heap, c.size, 0, c.fromTop, "x", 1, 0);
    ASSERT_NE(nullptr, p) << c.size;
    MemTag* tag = TagOf(p);
    EXPECT_EQ(c.split ? 1u : 0u, heap.FreeTagNum);
    EXPECT_EQ(c.split ? 65600u - 192 : 65600u, tag->Size);
    EXPECT_EQ(c.split ? 192u : 0u, heap.TotalFreeSize);
    HeapErrorCheck(&heap);
    FreeMemory(p, 0);
    EXPECT_EQ(1u, heap.FreeTagNum);
    EXPECT_EQ(65600u, heap.FirstTag->Size);
    TearDown();
  }
}

TEST_F(FixedHeap, OneFreeTagPassesTheCheckAndTooSmallBlocksAreRefused) {
  Make(kHeapKindTlsf, 4096);
  HeapErrorCheck(&heap);
  EXPECT_EQ(1u, heap.FreeTagNum);
  EXPECT_EQ(4096u - 128, heap.TotalFreeSize);
  HeapInfo small;
  EXPECT_EQ(-1, InitHeap(&small, kHeapKindTlsf, 16, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
                         static_cast<uint8_t*>(memory) + 8192, 319, 0, 0, nullptr, 0, nullptr));
  TermHeap(&small);
  EXPECT_EQ(0, InitHeap(&small, kHeapKindTlsf, 16, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
                        static_cast<uint8_t*>(memory) + 8192, 320, 0, 0, nullptr, 0, nullptr));
  HeapErrorCheck(&small);
  TermHeap(&small);
}

TEST_F(GrowingHeap, FreeingMergesWithBothNeighbours) {
  void* a = Alloc(1000);
  void* b = Alloc(1000);
  void* c = Alloc(1000);
  void* d = Alloc(1000);
  MemTag* ta = TagOf(a);
  const uint64_t span = ta->Size + TagOf(b)->Size + TagOf(c)->Size;
  FreeMemory(a, 0);
  FreeMemory(c, 0);
  const uint32_t freeTags = heap.FreeTagNum;
  FreeMemory(b, 0);
  EXPECT_EQ(freeTags - 1, heap.FreeTagNum);
  EXPECT_FALSE(ta->Flags & kMemTagUsed);
  EXPECT_EQ(span, ta->Size);
  EXPECT_EQ(TagOf(d), ta->Next);
  HeapErrorCheck(&heap);
  FreeMemory(d, 0);
  EXPECT_EQ(nullptr, heap.FirstHeapMem);
}

TEST_F(GrowingHeap, ReallocationInPlaceAndMoving) {
  void* a = Alloc(100);
  void* b = Alloc(100);
  void* c = Alloc(100);
  for (int i = 0; i < 100; ++i) static_cast<uint8_t*>(b)[i] = (uint8_t)i;

  // Same size: same address, new ID, line rewritten.
  const uint32_t id = IdOf(TagOf(b));
  EXPECT_EQ(b, ReallocMemory(b, 0, 100, 0, "again.cpp", 77));
  EXPECT_NE(id, IdOf(TagOf(b)));
  EXPECT_EQ(77, TagOf(b)->Line);
  EXPECT_STREQ("again.cpp", TagOf(b)->FileName);

  // Shrinking and regrowing within the block's own room stays in place.
  EXPECT_EQ(b, ReallocMemory(b, 0, 20, 0, __FILE__, __LINE__));
  EXPECT_EQ(b, ReallocMemory(b, 0, 100, 0, __FILE__, __LINE__));

  // Growing into the following free tag stays in place.
  FreeMemory(c, 0);
  EXPECT_EQ(b, ReallocMemory(b, 0, 5000, 0, __FILE__, __LINE__));
  EXPECT_EQ(5000u, GetAllocSize(b, 0));
  for (int i = 0; i < 100; ++i) ASSERT_EQ((uint8_t)i, static_cast<uint8_t*>(b)[i]);

  // Growing past a used neighbour moves, keeping the contents.
  void* d = Alloc(100);
  void* moved = ReallocMemory(a, 0, 20000, 0, __FILE__, __LINE__);
  ASSERT_NE(nullptr, moved);
  EXPECT_NE(a, moved);
  // A larger alignment than the block has also moves.
  void* aligned = ReallocMemory(b, 0, 6000, 4096, __FILE__, __LINE__);
  ASSERT_NE(nullptr, aligned);
  EXPECT_EQ(0u, Addr(aligned) % 4096);
  for (int i = 0; i < 100; ++i) ASSERT_EQ((uint8_t)i, static_cast<uint8_t*>(aligned)[i]);
  HeapErrorCheck(&heap);
  for (void* p : {moved, aligned, d}) FreeMemory(p, 0);
  EXPECT_EQ(nullptr, heap.FirstHeapMem);
}

TEST_F(GrowingHeap, RandomMixPassesTheCheck) {
  rztest::TestRng rng(11);
  std::vector<void*> live(300, nullptr);
  for (int op = 0; op < 30000; ++op) {
    void*& slot = live[rng.Next() % live.size()];
    const uint64_t size = 1 + rng.Next() % (rng.Next() % 8 == 0 ? 300000 : 3000);
    if (!slot)
      slot = Alloc(size, uint64_t{1} << (rng.Next() % 13));
    else if (rng.Next() % 3 == 0)
      slot = ReallocMemory(slot, 0, size, 0, __FILE__, __LINE__);
    else {
      FreeMemory(slot, 0);
      slot = nullptr;
    }
    if (op % 1000 == 0) HeapErrorCheck(&heap);
  }
  for (void* p : live) FreeMemory(p, 0);
  EXPECT_EQ(0u, heap.UseTagNum);
  EXPECT_EQ(nullptr, heap.FirstHeapMem);
  EXPECT_EQ(g_Sources[0].allocs, g_Sources[0].frees);
}

TEST_F(FixedHeap, FirstFitKindAndAllocationFromTheTop) {
  Make(kHeapKindFirstFit, 0x10000);
  MemTag* first = heap.FirstTag;
  const uint64_t end = Addr(first) + first->Size;
  void* low = AllocHeapMemory(&heap, 100, 0, 0, "k0", 1, 0);
  void* top = AllocHeapMemory(&heap, 100, 0, 1, "k0", 2, 0);
  ASSERT_NE(nullptr, low);
  ASSERT_NE(nullptr, top);
  EXPECT_EQ(Addr(first), Addr(TagOf(low)));
  // From the top: the user area ends right below the end guard of the block.
  EXPECT_EQ(end - 16 - 112, Addr(top));
  EXPECT_EQ(end, Addr(TagOf(top)) + TagOf(top)->Size);
  EXPECT_EQ(1u, heap.FreeTagNum);
  HeapErrorCheck(&heap);

  rztest::TestRng rng(5);
  std::vector<void*> live(40, nullptr);
  for (int op = 0; op < 5000; ++op) {
    void*& slot = live[rng.Next() % live.size()];
    if (!slot) {
      slot = AllocHeapMemory(&heap, 1 + rng.Next() % 900, 16 << (rng.Next() % 3), (int)(rng.Next() % 2), "k0", op, 0);
    } else if (rng.Next() % 4 == 0) {
      void* r = ReallocMemory(slot, 0, 1 + rng.Next() % 900, 0, "k0", op);
      if (r) slot = r;
    } else {
      FreeMemory(slot, 0);
      slot = nullptr;
    }
    if (op % 250 == 0) HeapErrorCheck(&heap);
  }
  for (void* p : live) FreeMemory(p, 0);
  FreeMemory(low, 0);
  FreeMemory(top, 0);
  HeapErrorCheck(&heap);
  EXPECT_EQ(1u, heap.FreeTagNum);
  EXPECT_EQ(first, heap.FirstFreeTag);
  EXPECT_EQ(end - Addr(first), first->Size);
}

TEST(SeparateHeap, TagsInCallerArrays) {
  uint64_t region = 0;
  void* memory = Platform::PagesAlloc(0x10000, &region);
  std::vector<uint8_t> tags(8 * kSeparateMemTagSize);
  std::vector<HeapMemInfo> blocks(2);
  HeapInfo heap;
  ASSERT_EQ(0, InitHeap(&heap, kHeapKindTlsf, 16, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, memory, 0x10000, 1,
                        8, tags.data(), 2, blocks.data()));
  EXPECT_EQ(1u, heap.SepTagArrayUseNum);
  HeapErrorCheck(&heap);

  // In separate mode the result is the tag record; the user memory is apart.
  auto* a = static_cast<MemTag*>(AllocHeapMemory(&heap, 100, 0, 0, "sep", 1, 0));
  ASSERT_NE(nullptr, a);
  EXPECT_GE(Addr(a), Addr(tags.data()));
  EXPECT_LT(Addr(a), Addr(tags.data() + tags.size()));
  EXPECT_EQ(Addr(memory), a->UserAddress);
  EXPECT_EQ(112u, a->Size);
  std::memset((void*)(uintptr_t)a->UserAddress, 0x33, 100);
  auto* b = static_cast<MemTag*>(AllocHeapMemory(&heap, 50, 0, 0, "sep", 2, 0));
  EXPECT_EQ(a->UserAddress + 112, b->UserAddress);
  HeapErrorCheck(&heap);

  auto* grown = static_cast<MemTag*>(ReallocMemory(a, 1, 1000, 0, "sep", 3));
  ASSERT_NE(nullptr, grown);
  EXPECT_EQ(0x33, *(uint8_t*)(uintptr_t)(grown->UserAddress + 99));
  HeapErrorCheck(&heap);

  // With every record in use the heap refuses, without damage.
  std::vector<MemTag*> more;
  while (MemTag* t = static_cast<MemTag*>(AllocHeapMemory(&heap, 16, 0, 0, "sep", 4, 0))) more.push_back(t);
  EXPECT_EQ(nullptr, heap.SepTagSpare);
  EXPECT_EQ(nullptr, ReallocMemory(b, 1, 4000, 0, "sep", 5));
  HeapErrorCheck(&heap);
  for (MemTag* t : more) FreeMemory(t, 1);
  FreeMemory(b, 1);
  FreeMemory(grown, 1);
  HeapErrorCheck(&heap);
  EXPECT_EQ(1u, heap.FreeTagNum);
  EXPECT_EQ(1u, heap.SepTagArrayUseNum);
  TermHeap(&heap);
  Platform::PagesFree(memory, region);
}

TEST(HeapDump, LineOfAThreeByteBlockAndNoDumpTags) {
  HeapInfo heap;
  InitHeap(&heap, kHeapKindTlsf, 16, 1, 0x100000, 0, WinPageAlloc, WinPageAddress, WinPageSize,
           WinPageFree, nullptr, 0, 0, 0, nullptr, 0, nullptr);
  auto* p = static_cast<uint8_t*>(AllocHeapMemory(&heap, 3, 0, 0, "dir/dumped.cpp", 42, 0));
  p[0] = 0x01;
  p[1] = 0xAB;
  p[2] = 0xF0;
  void* hidden = AllocHeapMemory(&heap, 3, 0, 0, "dir/hidden.cpp", 43, 1);
  ::testing::internal::CaptureStderr();
  DumpMemTag(p, 0);
  DumpMemTag(hidden, 0);
  const std::string out = rztest::StripLogLines(::testing::internal::GetCapturedStderr());
  const MemTag* tag = FindMemTag(p, 0);
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  "
                "addr:%016llx  data:[01 ab f0]\n",
                (int)tag->Size, (double)((float)tag->Size / 1024.0f), 3, (double)(3.0f / 1024.0f), 0,
                "dir/dumped.cpp", 42, (int)IdOf(tag), (unsigned long long)Addr(p));
  EXPECT_EQ(expected, out);
  FreeMemory(p, 0);
  FreeMemory(hidden, 0);
  TermHeap(&heap);
}

// ---- Corruption and misuse stop the process ----

namespace {

HeapInfo* NewDeathHeap() {
  static HeapInfo heap;
  InitHeap(&heap, kHeapKindTlsf, 16, 1, 0x100000, 0, WinPageAlloc, WinPageAddress, WinPageSize,
           WinPageFree, nullptr, 0, 0, 0, nullptr, 0, nullptr);
  return &heap;
}

}  // namespace

TEST(HeapDeath, MisuseStopsWithTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*misuse)(HeapInfo* heap, uint8_t* a, uint8_t* b);
    const char* message;
  };
  static uint8_t foreign[256];
  const Case cases[] = {
      {"end guard",
       [](HeapInfo*, uint8_t* a, uint8_t*) {
         PokeUnchecked(a + 112, PeekUnchecked(a + 112) ^ 1);
         FreeMemory(a, 0);
       },
       u8"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます"},
      {"front guard", [](HeapInfo*, uint8_t* a, uint8_t*) { PokeUnchecked(a - 20, 0); FreeMemory(a, 0); },
       u8"FreeMemory Error : デバッグ領域の破壊を確認しました"},
      {"double free", [](HeapInfo*, uint8_t* a, uint8_t*) { FreeMemory(a, 0); FreeMemory(a, 0); },
       u8"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました"},
      {"foreign", [](HeapInfo*, uint8_t*, uint8_t*) { FreeMemory(foreign + 16, 0); },
       u8"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています"},
      {"inside a block", [](HeapInfo*, uint8_t* a, uint8_t*) { FreeMemory(a + 32, 0); },
       u8"FreeMemory Error : メモリタグの MagicID が不正です"},
      {"freed twice, block given back", [](HeapInfo* heap, uint8_t*, uint8_t*) {
         void* own = AllocHeapMemory(heap, 0x800000, 0, 0, "x", 1, 0);  // grows a block of its own
         FreeMemory(own, 0);
         FreeMemory(own, 0);
       },
       u8"FreeMemory Error : メモリタグの MagicID が不正です"},
      {"realloc same size after free",
       [](HeapInfo*, uint8_t* a, uint8_t*) { FreeMemory(a, 0); ReallocMemory(a, 0, 100, 0, "x", 1); },
       u8"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました"},
      {"realloc damaged",
       [](HeapInfo*, uint8_t* a, uint8_t*) {
         PokeUnchecked(a + 100 + 12, 7);
         ReallocMemory(a, 0, 300, 0, "x", 1);
       },
       u8"ReallocMemory Error : デバッグ領域の破壊を確認しました"},
      {"realloc foreign", [](HeapInfo*, uint8_t*, uint8_t*) { ReallocMemory(foreign + 32, 0, 10, 0, "x", 1); },
       u8"ReallocMemory Error : メモリタグの MagicID が不正です"},
      // Addresses print as 16 hex digits (user-space addresses start with 0000).
      {"check adjacency", [](HeapInfo* heap, uint8_t* a, uint8_t* b) {
         FindMemTag(b, 0)->Prev = FindMemTag(b, 0)->Next;
         HeapErrorCheck(heap);
       },
       u8"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size ):0x0000"},
      {"check", [](HeapInfo* heap, uint8_t*, uint8_t* b) { PokeUnchecked(b + 48, 0); HeapErrorCheck(heap); },
       u8"HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます\n\tsize:"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          HeapInfo* heap = NewDeathHeap();
          auto* a = static_cast<uint8_t*>(AllocHeapMemory(heap, 100, 0, 0, "death.cpp", 1, 0));
          auto* b = static_cast<uint8_t*>(AllocHeapMemory(heap, 40, 0, 0, "death.cpp", 2, 0));
          AllocHeapMemory(heap, 100, 0, 0, "death.cpp", 3, 0);
          c.misuse(heap, a, b);
          std::exit(0);
        },
        ::testing::ExitedWithCode(kHeapStopExitCode), HasSubstr(c.message))
        << c.name;
  }
}

// Sanitizer build: while a block is used, the bytes from its front guard up to
// the user address and from the end of its user size up to the next tag are
// poisoned, so a read or write just outside it is reported; the user area is
// open, also after reallocation in place or moving and after reuse of freed
// memory.
TEST(HeapPoison, GuardRegionsOfLiveBlocksArePoisoned) {
#ifndef RZ_HEAP_ASAN
  GTEST_SKIP() << "sanitizer build only";
#else
  const auto expectFenced = [](void* p, const char* what) {
    const MemTag* tag = TagOf(p);
    ASSERT_NE(nullptr, tag) << what;
    auto* user = static_cast<uint8_t*>(p);
    const uint64_t size = tag->UserSize;
    EXPECT_EQ(nullptr, __asan_region_is_poisoned(user, size)) << what << " size " << size;
    EXPECT_TRUE(__asan_address_is_poisoned(user + size)) << what << " size " << size;
    EXPECT_TRUE(__asan_address_is_poisoned(user - 1)) << what << " size " << size;
    EXPECT_TRUE(__asan_address_is_poisoned(tag->Guard)) << what << " size " << size;
    const auto* end = reinterpret_cast<const uint8_t*>(tag) + tag->Size;
    EXPECT_TRUE(__asan_address_is_poisoned(end - 1)) << what << " size " << size;
  };
  for (const uint32_t kind : {kHeapKindTlsf, kHeapKindFirstFit}) {
    HeapInfo heap;
    InitHeap(&heap, kind, 16, 1, 0x100000, 0, WinPageAlloc, WinPageAddress, WinPageSize, WinPageFree, nullptr, 0,
             0, 0, nullptr, 0, nullptr);
    rztest::TestRng rng(kind + 3);
    std::vector<void*> live(64, nullptr);
    for (int op = 0; op < 4000; ++op) {
      void*& slot = live[rng.Next() % live.size()];
      // Odd sizes, sizes one short of and one past the 16-byte slack, and the
      // rarer large one.
      const uint64_t size = 1 + rng.Next() % (rng.Next() % 16 == 0 ? 70000 : 700);
      const int fromTop = kind == kHeapKindFirstFit ? (int)(rng.Next() % 2) : 0;
      if (!slot) {
        slot = AllocHeapMemory(&heap, size, uint64_t{1} << (rng.Next() % 8), fromTop, "poison", op, 0);
        ASSERT_NE(nullptr, slot);
        std::memset(slot, 0x5A, size);
        expectFenced(slot, "alloc");
      } else if (rng.Next() % 3 == 0) {
        const uint64_t kept = std::min<uint64_t>(GetAllocSize(slot, 0), size);
        slot = ReallocMemory(slot, 0, size, 0, "poison", op);
        ASSERT_NE(nullptr, slot);
        for (uint64_t i = 0; i < kept; ++i) ASSERT_EQ(0x5A, static_cast<uint8_t*>(slot)[i]);
        std::memset(slot, 0x5A, size);
        expectFenced(slot, "realloc");
      } else {
        FreeMemory(slot, 0);
        slot = nullptr;
      }
      if (op % 500 == 0) HeapErrorCheck(&heap);
    }
    for (void* p : live) FreeMemory(p, 0);
    HeapErrorCheck(&heap);
    TermHeap(&heap);
  }
  // The engine's allocator hands out its blocks from such heaps.
  auto* block = static_cast<uint8_t*>(RZ_ALLOC(13));
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(nullptr, __asan_region_is_poisoned(block, 13));
  EXPECT_TRUE(__asan_address_is_poisoned(block + 13));
  RZ_FREE(block);
  // And the sanitizer reports the stray access itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        HeapInfo* heap = NewDeathHeap();
        auto* p = static_cast<volatile uint8_t*>(AllocHeapMemory(heap, 13, 0, 0, "x", 1, 0));
        std::printf("%d\n", p[13]);
      },
      "use-after-poison");
#endif
}

// With an empty block kept: the first block emptied stays as the spare and
// serves the next growth; a second one emptied while the spare is still
// empty goes back; once the spare is in use again, the next block emptied
// becomes the spare, and the old one goes back when it empties; a block made
// fresh for one request is never kept.
TEST_F(GrowingHeap, OneEmptiedBlockIsKeptAsTheSpare) {
  heap.KeepEmptyBlock = 1;
  heap.GrowUnit = 0x100000;
  const uint64_t big = 0x400000;  // more than the room the block of another one leaves
  void* a = Alloc(big);
  void* b = Alloc(big);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(2, g_Sources[0].allocs);
  FreeMemory(a, 0);
  EXPECT_EQ(0, g_Sources[0].frees) << "the first block emptied is kept";
  FreeMemory(b, 0);
  EXPECT_EQ(1, g_Sources[0].frees) << "a second empty block goes back";
  a = Alloc(big);
  EXPECT_EQ(2, g_Sources[0].allocs) << "the spare serves the next request";
  b = Alloc(big);
  ASSERT_EQ(3, g_Sources[0].allocs);
  FreeMemory(b, 0);
  EXPECT_EQ(1, g_Sources[0].frees) << "with the spare in use, the block emptied becomes the spare";
  FreeMemory(a, 0);
  EXPECT_EQ(2, g_Sources[0].frees) << "the old spare emptied again beside the new one goes back";
  void* fresh = AllocHeapMemoryFresh(&heap, 0x1000, __FILE__, __LINE__, 0);
  ASSERT_NE(nullptr, fresh);
  ASSERT_EQ(4, g_Sources[0].allocs);
  FreeMemory(fresh, 0);
  EXPECT_EQ(3, g_Sources[0].frees) << "a fresh block is never the spare";
  HeapErrorCheck(&heap);
  a = Alloc(big);
  EXPECT_EQ(4, g_Sources[0].allocs) << "the spare kept all along still serves";
  FreeMemory(a, 0);
}
