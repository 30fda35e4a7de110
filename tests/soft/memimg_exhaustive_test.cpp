// The 16-bit packed add and subtract over all 2^32 pairs of destination and
// term, and the 16-bit row blends over every alpha, blend parameter and pair
// of channel values, against the model's channel-by-channel reading. Long:
// CTest label "exhaustive", outside the default run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Software/RzMemImgKernel.h"
#include "RzMemImgModel.h"

namespace {

TEST(MemImgExhaustive, PackedAddAndSubtractOf16BitPixels) {
  std::atomic<uint64_t> mismatches{0};
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      uint64_t bad = 0;
      for (uint32_t d = t; d < 65536; d += threads)
        for (uint32_t s = 0; s < 65536; ++s) {
          bad += ReRaz::memimg::Fmt16::Add(d, s) != rzmodel::AddPacked(16, d, s);
          bad += ReRaz::memimg::Fmt16::Sub(d, s) != rzmodel::SubPacked(16, d, s);
        }
      mismatches += bad;
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(mismatches.load(), 0u);
}

// Row pixel i pairs source channel value s = i >> 6 with destination value
// d = i & 63 in green, and s / 2 with d / 2 in red and (complemented) blue,
// so a row of 4096 holds every pair of every channel. Every alpha, in mode 0
// and in mode 1 at every p from 1 to 254, through both forms.
TEST(MemImgExhaustive, RowBlendsOf16BitPixelsForEveryChannelPair) {
  using namespace ReRaz;
  InitializeMemImgBlendTables();
  constexpr uint32_t kRow = 4096;
  std::vector<uint32_t> colours(kRow), dests(kRow);
  for (uint32_t i = 0; i < kRow; ++i) {
    auto pack = [](uint32_t v) { return (v >> 1) << 11 | v << 5 | (31 - (v >> 1)); };
    colours[i] = pack(i >> 6);
    dests[i] = pack(i & 63);
  }
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (int wide : {0, 1}) {
    if (SelectMemImgRowRuns(wide) != wide) continue;
    std::atomic<uint64_t> mismatches{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        uint64_t bad = 0;
        std::vector<uint32_t> source(kRow);
        std::vector<uint16_t> out(kRow);
        // p 255 stands for mode 0 (mode 1 at p 255 draws as mode 0).
        for (uint32_t p = 1 + t; p <= 255; p += threads)
          for (uint32_t a = 0; a < 256; ++a) {
            for (uint32_t i = 0; i < kRow; ++i) {
              source[i] = a << 16 | colours[i];
              out[i] = (uint16_t)dests[i];
            }
            const int mode = p == 255 ? 0 : 1;
            memimg::g_MemImgRowBlends[mode].rows16(memimg::RowRun{reinterpret_cast<const uint8_t*>(source.data()), 0,
                                                                  reinterpret_cast<uint8_t*>(out.data()), 0, kRow, 1, p});
            for (uint32_t i = 0; i < kRow; ++i) {
              const uint32_t want =
                  a == 0 ? dests[i]
                         : rzmodel::ImagePixel({16, mode, (int)p, 0xFFFFFF, false, 0, a != 255, (int)a, colours[i]},
                                               dests[i]);
              bad += out[i] != want;
            }
          }
        mismatches += bad;
      });
    for (auto& th : pool) th.join();
    EXPECT_EQ(mismatches.load(), 0u) << (wide ? "AVX2" : "SSE2") << " form";
  }
  SelectMemImgRowRuns(1);
}

}  // namespace
