// The tagged allocator: heap choice, totals, reallocation, the leak report, a
// long randomized stress with structural checks, concurrent use, and the stop
// on misuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "Core/RzHeap.h"
#include "Core/RzMemory.h"
#include "RzTestSupport.h"
#include "Core/RzThread.h"

using namespace ReRaz;
using ::testing::HasSubstr;

namespace {

const MemTag* TagOf(void* p) { return FindMemTag(p, 0); }

// Blocks of the large-block heap; emptyOnly: those holding no used block.
int LargeBlockCount(bool emptyOnly = false) {
  int n = 0;
  for (const HeapMemInfo* info = GetTaggedHeap(1)->FirstHeapMem; info; info = info->Next)
    n += !emptyOnly || info->UseMemTagCount == 0;
  return n;
}

// Every test leaves the allocator as it found it.
class Allocator : public ::testing::Test {
 protected:
  void SetUp() override {
    count = GetAllocCount();
    total = GetAllocTotalSize();
  }
  void TearDown() override {
    EXPECT_EQ(count, GetAllocCount());
    EXPECT_EQ(total, GetAllocTotalSize());
    CheckHeapsTagged();
  }
  uint32_t count = 0;
  uint64_t total = 0;
};

}  // namespace

TEST_F(Allocator, SizeZeroAndTheSmallLargeSplit) {
  void* zero = RZ_ALLOC(0);
  ASSERT_NE(nullptr, zero);
  EXPECT_EQ(1u, TagOf(zero)->UserSize);
  static_cast<uint8_t*>(zero)[0] = 1;
  EXPECT_EQ(count + 1, GetAllocCount());
  EXPECT_EQ(total + 1, GetAllocTotalSize());

  void* small = RZ_ALLOC(65536);
  void* large = RZ_ALLOC(65537);
  EXPECT_EQ(GetTaggedHeap(0), TagOf(small)->Heap);
  EXPECT_EQ(GetTaggedHeap(1), TagOf(large)->Heap);

  // A block keeps to its heap when it grows or shrinks.
  small = RZ_REALLOC(small, 1 << 20);
  large = RZ_REALLOC(large, 16);
  EXPECT_EQ(GetTaggedHeap(0), TagOf(small)->Heap);
  EXPECT_EQ(GetTaggedHeap(1), TagOf(large)->Heap);
  EXPECT_EQ(total + 1 + (1 << 20) + 16, GetAllocTotalSize());
  for (void* p : {zero, small, large}) RZ_FREE(p);
}

TEST_F(Allocator, TotalsCallocAndNullCases) {
  void* a = RZ_ALLOC(100);
  void* b = RZ_CALLOC(300);
  void* c = RZ_ALLOC(70000);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(0, static_cast<uint8_t*>(b)[i]);
  RZ_FREE(b);
  EXPECT_EQ(count + 2, GetAllocCount());
  EXPECT_EQ(total + 100 + 70000, GetAllocTotalSize());

  RZ_FREE(nullptr);
  EXPECT_EQ(count + 2, GetAllocCount());

  // Reallocating null allocates.
  void* d = RZ_REALLOC(nullptr, 50);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(count + 3, GetAllocCount());

  // Reallocating to 0 fails, reports the live blocks and leaves the block.
  std::memset(a, 0x7E, 100);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, RZ_REALLOC(a, 0));
  const std::string report = rztest::StripLogLines(::testing::internal::GetCapturedStderr());
  EXPECT_THAT(report, HasSubstr("Alloc memory dump\n"));
  EXPECT_EQ(100u, TagOf(a)->UserSize);
  EXPECT_EQ(0x7E, static_cast<uint8_t*>(a)[99]);
  EXPECT_EQ(count + 3, GetAllocCount());

  // A real reallocation moves the totals by the difference.
  a = RZ_REALLOC(a, 5000);
  EXPECT_EQ(0x7E, static_cast<uint8_t*>(a)[99]);
  EXPECT_EQ(total + 5000 + 70000 + 50, GetAllocTotalSize());
  for (void* p : {a, c, d}) RZ_FREE(p);
}

// Zeroed blocks are zero even where a dirty block of the same size lay just
// before, are counted like any block, and the big ones (pages of their own)
// give their pages back when freed, survive a reallocation and leave the
// pages nobody wrote untouched.
TEST_F(Allocator, ZeroedBlocksAtEverySize) {
  const size_t kSizes[] = {300, kSmallBlockLimit + 1, kFreshPagesLimit - 16, kFreshPagesLimit,
                           3 * kFreshPagesLimit + 5};
  for (const size_t size : kSizes) {
    SCOPED_TRACE(size);
    void* dirty = RZ_ALLOC(size);
    std::memset(dirty, 0xA5, size);
    RZ_FREE(dirty);
    const int blocks = LargeBlockCount();
    auto* p = static_cast<uint8_t*>(AllocTaggedZeroed(size, __FILE__, __LINE__));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(count + 1, GetAllocCount());
    EXPECT_EQ(total + size, GetAllocTotalSize());
    EXPECT_EQ(size, TagOf(p)->UserSize);
    EXPECT_EQ(GetTaggedHeap(size > kSmallBlockLimit ? 1 : 0), TagOf(p)->Heap);
#if defined(__linux__)
    if (size >= kFreshPagesLimit) {
      // Only the first and last page may hold what the heap wrote around the block.
      const long page = ::sysconf(_SC_PAGESIZE);
      const uintptr_t first = (uintptr_t)p & ~(uintptr_t)(page - 1);
      const size_t span = (uintptr_t)p + size - first;
      std::vector<unsigned char> resident((span + page - 1) / page);
      ASSERT_EQ(0, ::mincore((void*)first, span, resident.data()));
      EXPECT_LE(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }), 2);
    }
#endif
    EXPECT_EQ(size, (size_t)std::count(p, p + size, 0));
    // The whole user area is the caller's: writing all of it keeps the guards.
    std::memset(p, 0x5A, size);
    CheckHeapsTagged();
    p = static_cast<uint8_t*>(RZ_REALLOC(p, size + 100));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0x5A, p[size - 1]);
    RZ_FREE(p);
    if (size >= kFreshPagesLimit) {
      EXPECT_EQ(blocks, LargeBlockCount());
    }
  }
}

// A big buffer made and freed every frame keeps its block (and its pages)
// instead of growing and releasing one each time; only one empty block stays.
TEST_F(Allocator, AnEmptiedLargeBlockIsKeptForTheNextRequest) {
  const size_t kFrameBuffer = 16000000;  // a 2000 x 2000 working image
  void* held = RZ_ALLOC(kFrameBuffer);
  ASSERT_NE(nullptr, held);
  std::memset(held, 0xA5, kFrameBuffer);
  const int blocks = LargeBlockCount();
  RZ_FREE(held);
  EXPECT_EQ(blocks, LargeBlockCount());
  for (int frame = 0; frame < 3; ++frame) {
    void* p = RZ_ALLOC(kFrameBuffer);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(blocks, LargeBlockCount());
    RZ_FREE(p);
  }
  // Requests too big for the kept block grow blocks of their own, which go
  // back when emptied: one empty block stays, not one per request.
  const size_t kBeyondUnit = 0x3000000;
  void* a = RZ_ALLOC(kBeyondUnit);
  void* b = RZ_ALLOC(kBeyondUnit);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_LT(blocks, LargeBlockCount());
  RZ_FREE(a);
  RZ_FREE(b);
  EXPECT_EQ(1, LargeBlockCount(true));
}

TEST_F(Allocator, LeakReportListsExactlyTheLiveBlocks) {
  ASSERT_EQ(0u, count) << "the report below expects no other live blocks";
  struct Block { size_t size; int line; void* p; };
  Block blocks[3] = {{3, 0, nullptr}, {200, 0, nullptr}, {100016, 0, nullptr}};
  blocks[0].line = __LINE__, blocks[0].p = RZ_ALLOC(3);
  blocks[1].line = __LINE__, blocks[1].p = RZ_ALLOC(200);
  blocks[2].line = __LINE__, blocks[2].p = RZ_ALLOC(100016);
  void* freed = RZ_ALLOC(64);
  RZ_FREE(freed);
  for (Block& b : blocks)
    for (size_t i = 0; i < b.size; ++i) static_cast<uint8_t*>(b.p)[i] = (uint8_t)(i * 7 + b.size);

  ::testing::internal::CaptureStderr();
  DumpLiveAllocations();
  const std::string report = rztest::StripLogLines(::testing::internal::GetCapturedStderr());

  std::string file = __FILE__;
  if (file.size() > 17) file = file.substr(file.size() - 17);
  std::string expected = "\nAlloc memory dump\n";
  uint64_t sum = 0;
  for (const Block& b : blocks) {
    const MemTag* tag = TagOf(b.p);
    for (double kb : {tag->Size / 1024.0, b.size / 1024.0})  // no halfway cases for the two formatters
      EXPECT_GT(std::fabs(std::fmod(kb * 1000, 1.0) - 0.5), 1e-6);
    char line[512];
    int n = std::snprintf(line, sizeof line,
                          "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  "
                          "ID:%-5d  addr:%016llx  data:[",
                          (int)tag->Size, (double)((float)tag->Size / 1024.0f), (int)b.size,
                          (double)((float)b.size / 1024.0f), (int)tag->Time, file.c_str(), b.line,
                          (int)((uint32_t)tag->IDHigh << 16 | tag->IDLow), (unsigned long long)(uintptr_t)b.p);
    for (size_t i = 0; i < b.size && i < 16; ++i)
      n += std::snprintf(line + n, sizeof line - n, "%02x ", static_cast<uint8_t*>(b.p)[i]);
    line[n - 1] = ']';
    expected += std::string(line) + "\n";
    sum += b.size;
  }
  char totals[128];
  std::snprintf(totals, sizeof totals, "\tTotal size:%d(%.3fkb)  Alloc num:%d\n", (int)sum,
                (double)((float)sum / 1024.0f), 3);
  expected += std::string(totals) + "\n";
  EXPECT_EQ(expected, report);
  for (Block& b : blocks) RZ_FREE(b.p);
}

TEST_F(Allocator, RandomizedStressWithChecks) {
  // A million mixed operations, sizes 1 B to 4 MiB (mostly small), alignments
  // 1 to 4096; every block carries a pattern checked when it is reallocated
  // or freed, and both heaps are checked every 1000 operations.
  struct Slot { uint8_t* p; size_t size; uint8_t seed; };
  std::vector<Slot> slots(1024, Slot{nullptr, 0, 0});
  rztest::TestRng rng(2024);
  auto pickSize = [&] {
    const uint64_t r = rng.Next();
    const double u = (double)(r >> 11) / (double)(1ull << 53);
    if (r % 16 == 0) return (size_t)std::exp(std::log(65536.0) + u * std::log(64.0));  // 64 KiB-4 MiB
    return (size_t)std::exp(u * std::log(65536.0));                                      // 1 B-64 KiB
  };
  // The first and last 16 bytes of a block carry a pattern of seed and position.
  auto patternAt = [](const Slot& s, size_t i) { return (uint8_t)(s.seed + i * 31 + (i >> 8)); };
  auto mark = [&](Slot& s) {
    for (size_t i = 0; i < s.size && i < 16; ++i) s.p[i] = patternAt(s, i);
    for (size_t i = s.size > 16 ? s.size - 16 : 0; i < s.size; ++i) s.p[i] = patternAt(s, i);
  };
  // Checks the pattern positions below upTo.
  auto verify = [&](const Slot& s, size_t upTo) {
    for (size_t i = 0; i < s.size && i < 16 && i < upTo; ++i)
      if (s.p[i] != patternAt(s, i)) return false;
    for (size_t i = s.size > 16 ? s.size - 16 : 0; i < s.size && i < upTo; ++i)
      if (s.p[i] != patternAt(s, i)) return false;
    return true;
  };

  constexpr int kOperations = 1000000;
  for (int op = 1; op <= kOperations; ++op) {
    Slot& s = slots[rng.Next() % slots.size()];
    const uint64_t action = rng.Next() % 8;
    if (!s.p) {
      s.size = pickSize();
      const size_t alignment = size_t{1} << (rng.Next() % 13);
      s.p = static_cast<uint8_t*>(AllocTaggedAligned(s.size, alignment, __FILE__, __LINE__, 0));
      ASSERT_NE(nullptr, s.p) << op;
      ASSERT_EQ(0u, (uintptr_t)s.p % (alignment < 16 ? 16 : alignment)) << op;
      s.seed = (uint8_t)rng.Next();
      mark(s);
    } else if (action < 3) {
      const size_t size = pickSize();
      auto* p = static_cast<uint8_t*>(ReallocTagged(s.p, size, __FILE__, __LINE__));
      ASSERT_NE(nullptr, p) << op;
      const size_t oldSize = s.size;
      s.p = p;
      // Whatever of the old pattern lies inside the new size survives.
      ASSERT_TRUE(verify(Slot{p, oldSize, s.seed}, size)) << op;
      s.size = size;
      mark(s);
    } else {
      ASSERT_TRUE(verify(s, s.size)) << op;
      FreeTagged(s.p);
      s.p = nullptr;
    }
    if (op % 1000 == 0) CheckHeapsTagged();
  }
  for (Slot& s : slots)
    if (s.p) FreeTagged(s.p);
}

TEST_F(Allocator, ThreadsShareTheAllocator) {
  struct Work {
    uint64_t seed;
    std::atomic<int> done{0};
    bool ok = true;
  };
  Work work[4];
  EngineThread threads[4];
  for (int t = 0; t < 4; ++t) {
    work[t].seed = 100 + t;
    ASSERT_EQ(0, StartEngineThread(&threads[t],
                                   [](EngineThread*, void* parameter) {
                                     Work& w = *static_cast<Work*>(parameter);
                                     rztest::TestRng rng(w.seed);
                                     std::vector<uint8_t*> live(64, nullptr);
                                     for (int op = 0; op < 20000; ++op) {
                                       uint8_t*& p = live[rng.Next() % live.size()];
                                       if (p) {
                                         if (p[0] != (uint8_t)(uintptr_t)&p) w.ok = false;
                                         RZ_FREE(p);
                                         p = nullptr;
                                       } else {
                                         p = static_cast<uint8_t*>(RZ_ALLOC(1 + rng.Next() % 100000));
                                         p[0] = (uint8_t)(uintptr_t)&p;
                                       }
                                     }
                                     for (uint8_t* p : live) RZ_FREE(p);
                                     w.done = 1;
                                   },
                                   &work[t]));
  }
  for (EngineThread& t : threads) WakeEngineThread(&t);
  for (int t = 0; t < 4; ++t) {
    WaitEngineThreadEnd(&threads[t]);
    CloseEngineThread(&threads[t]);
    EXPECT_EQ(1, work[t].done.load());
    EXPECT_TRUE(work[t].ok);
  }
}

TEST(AllocatorDeath, MisuseStopsWithTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*misuse)(uint8_t* block);
    const char* message;
  };
  const Case cases[] = {
      {"damaged guard", [](uint8_t* p) { rztest::PokeUnchecked(p + 48, 0); RZ_FREE(p); },
       u8"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます\n\tsize:"},
      {"double free", [](uint8_t* p) { RZ_FREE(p); RZ_FREE(p); },
       u8"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました\n\tsize:"},
      {"foreign pointer", [](uint8_t*) { static uint8_t buffer[64]; RZ_FREE(buffer + 32); },
       u8"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています"},
      {"foreign heap block", [](uint8_t*) { RZ_FREE(std::malloc(64)); },
       u8"FreeMemory Error : メモリタグの MagicID が不正です"},
      {"reallocating a freed block", [](uint8_t* p) { RZ_FREE(p); RZ_REALLOC(p, 40); },
       u8"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          auto* keep = RZ_ALLOC(16);  // neighbours stay used, so nothing merges
          auto* p = static_cast<uint8_t*>(RZ_ALLOC(40));
          auto* after = RZ_ALLOC(16);
          (void)keep;
          (void)after;
          c.misuse(p);
          std::exit(0);
        },
        ::testing::ExitedWithCode(kHeapStopExitCode), HasSubstr(c.message))
        << c.name;
  }
}

// In the sanitizer build a freed block stays poisoned until the heap reuses
// its memory, so engine code touching it is reported.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
TEST(AllocatorSanitizer, TouchingAFreedBlockIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* keep = RZ_ALLOC(64);  // keeps the heap's block in place
        auto* p = static_cast<volatile uint8_t*>(RZ_ALLOC(64));
        RZ_FREE((void*)p);
        p[10] = 1;
        RZ_FREE(keep);
      },
      "use-after-poison");
}
#endif
#endif
