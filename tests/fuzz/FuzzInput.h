// Takes typed values off the front of a fuzz input; zeros once it runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct FuzzInput {
  const uint8_t* data;
  size_t size;

  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  uint64_t U64() { return (uint64_t)U32() << 32 | U32(); }
  double Double() {
    const uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // n bytes (fewer at the end) followed by unitSize zero bytes, padded so the
  // terminator is a whole unit of every code.
  std::vector<uint8_t> Text(size_t n) {
    std::vector<uint8_t> t;
    while (n-- && size) t.push_back(Byte());
    while (t.size() % 4) t.push_back('x');
    t.insert(t.end(), 4, 0);
    return t;
  }
  std::vector<uint8_t> Rest() { return Text(size); }
};

static const int32_t kFuzzCodes[] = {932, 936, 949, 950, 1252, 32764, 32765, 1200, 1201, 32766, 32767, 65001};
inline int32_t PickCode(FuzzInput& in) {
  const uint8_t b = in.Byte();
  return b < 240 ? kFuzzCodes[b % 12] : 1250 + b % 2;  // now and then an unknown code
}
