// The 16-bit packed add and subtract over all 2^32 pairs of destination and
// term, against the model's channel-by-channel reading. Long: CTest label
// "exhaustive", outside the default run.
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

}  // namespace
