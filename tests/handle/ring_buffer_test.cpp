// The growable byte ring buffer: growth sizes, wrap-around writes and reads,
// peeking, refusals, and a long random run against a plain queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "Core/RzMemory.h"
#include "Core/RzRingBuffer.h"
#include "RzTestSupport.h"

using namespace ReRaz;

namespace {

// The step of 7 is odd, so the values repeat only after 256 bytes and a copy that is off by a few
// positions shows up as a mismatch. Seed 1 gives 1, 8, 15 and so on.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = (uint8_t)(seed + i * 7);
  return bytes;
}

// SetUp and TearDown bracket each test, so the storage is released even when an ASSERT leaves the
// test body early.
struct RingBufferTest : ::testing::Test {
  RingBuffer buffer;
  void SetUp() override { InitRingBuffer(&buffer); }
  void TearDown() override { TermRingBuffer(&buffer); }
};

}  // namespace

TEST_F(RingBufferTest, FirstAddReservesTheBytesPlus1000) {
  EXPECT_EQ(nullptr, buffer.data);
  const auto data = Pattern(10, 1);
  ASSERT_EQ(0, AddRingBufferData(&buffer, data.data(), 10));
  EXPECT_EQ(1010, buffer.capacity);
  EXPECT_EQ(10, buffer.storedBytes);
  // Growth with bytes stored: bytes + 1000 + stored * 3 / 2.
  const auto more = Pattern(1005, 2);
  // 10 + 1005 = 1015 bytes no longer fit in 1010, so this add has to grow.
  ASSERT_EQ(0, AddRingBufferData(&buffer, more.data(), 1005));
  EXPECT_EQ(1005 + 1000 + 15, buffer.capacity);
}

TEST_F(RingBufferTest, WritesAndReadsWrapPastTheEnd) {
  const auto first = Pattern(1500, 3);
  ASSERT_EQ(0, AddRingBufferData(&buffer, first.data(), 1500));
  ASSERT_EQ(2500, buffer.capacity);
  std::vector<uint8_t> taken(1400);
  ASSERT_EQ(0, GetRingBufferData(&buffer, taken.data(), 1400, 0));
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 1400), taken);

  const auto second = Pattern(1200, 90);
  // Writing resumes at 1500: 1000 bytes fill the space up to 2500 and the other 200 go to the
  // front.
  ASSERT_EQ(0, AddRingBufferData(&buffer, second.data(), 1200));
  EXPECT_EQ(2500, buffer.capacity);  // 100 + 1200 fit: no growth, the write wraps
  EXPECT_EQ(200, buffer.writePosition);

  std::vector<uint8_t> expected(first.begin() + 1400, first.end());
  expected.insert(expected.end(), second.begin(), second.end());
  std::vector<uint8_t> out(1300);
  // Reading starts at 1400, so 1100 bytes come from the end and 200 from the front.
  ASSERT_EQ(0, GetRingBufferData(&buffer, out.data(), 1300, 0));  // the read wraps too
  EXPECT_EQ(expected, out);
  EXPECT_EQ(0, buffer.storedBytes);
}

TEST_F(RingBufferTest, GrowingAWrappedBufferKeepsTheOrder) {
  const auto a = Pattern(1000, 5);
  ASSERT_EQ(0, AddRingBufferData(&buffer, a.data(), 1000));  // capacity 2000
  std::vector<uint8_t> sink(900);
  ASSERT_EQ(0, GetRingBufferData(&buffer, sink.data(), 900, 0));
  const auto b = Pattern(1500, 77);  // 100 + 1500 fit in 2000: wraps
  // 1000 bytes go to the end and 500 to the front, ahead of the read position at 900.
  ASSERT_EQ(0, AddRingBufferData(&buffer, b.data(), 1500));
  ASSERT_EQ(2000, buffer.capacity);
  const auto c = Pattern(3000, 200);  // forces growth of the wrapped contents
  ASSERT_EQ(0, AddRingBufferData(&buffer, c.data(), 3000));
  EXPECT_EQ(3000 + 1000 + 1600 * 3 / 2, buffer.capacity);
  // Growth moves the contents to the start of the new block. The older 1100 bytes at 900 to 1999
  // must come before the 500 at the front; a straight copy of the old block would swap them.
  EXPECT_EQ(0, buffer.readPosition);

  std::vector<uint8_t> expected(a.begin() + 900, a.end());
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  std::vector<uint8_t> out(expected.size());
  ASSERT_EQ(0, GetRingBufferData(&buffer, out.data(), (int32_t)out.size(), 0));
  EXPECT_EQ(expected, out);
}

TEST_F(RingBufferTest, PeekAndShortReadsChangeNothing) {
  const auto data = Pattern(300, 9);
  ASSERT_EQ(0, AddRingBufferData(&buffer, data.data(), 300));
  const RingBuffer before = buffer;
  // The extra byte is a guard: it must still hold 0xEE after a read of 300.
  std::vector<uint8_t> out(301, 0xEE);
  ASSERT_EQ(0, GetRingBufferData(&buffer, out.data(), 300, 1));
  EXPECT_EQ(data, std::vector<uint8_t>(out.begin(), out.begin() + 300));
  EXPECT_EQ(0xEE, out[300]);
  // The peek left all 300 bytes stored, so one byte more is refused outright instead of being cut
  // to what is there.
  EXPECT_EQ(-1, GetRingBufferData(&buffer, out.data(), 301, 0));
  EXPECT_EQ(-1, GetRingBufferData(&buffer, out.data(), -1, 0));
  // This compares the struct only: positions, counts and the data pointer, not the bytes behind
  // that pointer.
  EXPECT_EQ(0, std::memcmp(&before, &buffer, sizeof before));
}

TEST_F(RingBufferTest, FailedGrowthEmptiesTheBufferAndFreesItsStorage) {
  // Counting from a baseline keeps allocations made elsewhere out of the result.
  const uint32_t blocksBefore = GetAllocCount();
  // Only 100 bytes exist here although the later add claims 0x7FFFFF00, so that add must fail
  // before it copies anything.
  const auto data = Pattern(100, 1);
  ASSERT_EQ(0, AddRingBufferData(&buffer, data.data(), 100));
  EXPECT_EQ(blocksBefore + 1, GetAllocCount());
  // A size whose new capacity cannot be had (it passes 31 bits).
  EXPECT_EQ(-1, AddRingBufferData(&buffer, data.data(), 0x7FFFFF00));
  // The 100 bytes stored earlier are lost as well, so a caller cannot go on reading after a failed
  // add.
  EXPECT_EQ(nullptr, buffer.data);
  EXPECT_EQ(0, buffer.storedBytes);
  EXPECT_EQ(0, buffer.capacity);
  EXPECT_EQ(blocksBefore, GetAllocCount());
  EXPECT_EQ(-1, AddRingBufferData(&buffer, nullptr, 5));
}

TEST_F(RingBufferTest, RandomRunMatchesAQueue) {
  // The fixed seed makes every run take the same steps, so a reported step number can be
  // reproduced.
  rztest::TestRng rng(0x5eed);
  std::deque<uint8_t> model;
  uint8_t next = 0;
  for (int step = 0; step < 20000; ++step) {
    const int32_t size = (int32_t)(rng.Next() % 1500);
    // Two of the three outcomes read, which keeps the queue short and makes reads beyond the
    // stored count common.
    switch (rng.Next() % 3) {
      case 0: {
        std::vector<uint8_t> data(size);
        // The counter runs on across adds and wraps from 255 to 0, so lost or reordered bytes
        // break the sequence.
        for (auto& byte : data) byte = next++;
        ASSERT_EQ(0, AddRingBufferData(&buffer, data.data(), size));
        model.insert(model.end(), data.begin(), data.end());
        break;
      }
      default: {
        const int peek = (int)(rng.Next() % 4 == 0);
        std::vector<uint8_t> out(size);
        const int result = GetRingBufferData(&buffer, out.data(), size, peek);
        if ((size_t)size > model.size()) {
          ASSERT_EQ(-1, result);
          // This leaves only the switch, so the checks below also run after a refused read.
          break;
        }
        ASSERT_EQ(0, result);
        ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin())) << "step " << step;
        if (!peek) model.erase(model.begin(), model.begin() + size);
        break;
      }
    }
    ASSERT_EQ((int32_t)model.size(), buffer.storedBytes);
    ASSERT_LE(buffer.storedBytes, buffer.capacity);
  }
}
