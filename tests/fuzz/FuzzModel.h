// Values for the model fuzz targets: floats that now and then are the odd
// ones (NaN, infinities, signed zero, huge and tiny), and blocks allocated to
// exactly their size on a 16-byte boundary, as the model records keep them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"

inline float AnyFloat(FuzzInput& in) {
  const uint8_t pick = in.Byte();
  if (pick < 8) {
    static const float kOdd[8] = {NAN, INFINITY, -INFINITY, 0.0f, -0.0f, 1e30f, -1e-30f, 1.0f};
    return kOdd[pick];
  }
  return (float)(int8_t)in.Byte() / 16.0f;
}

inline void FillFloats(FuzzInput& in, void* at, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const float f = AnyFloat(in);
    std::memcpy(static_cast<uint8_t*>(at) + 4 * i, &f, 4);
  }
}

// bytes bytes on a 16-byte boundary; the sanitizer sees the end exactly.
class ExactBlock {
 public:
  explicit ExactBlock(size_t bytes) {
    if (posix_memalign(&p_, 16, bytes ? bytes : 1) != 0) p_ = nullptr;
    else std::memset(p_, 0, bytes);
  }
  ~ExactBlock() { std::free(p_); }
  ExactBlock(const ExactBlock&) = delete;
  ExactBlock& operator=(const ExactBlock&) = delete;
  uint8_t* data() const { return static_cast<uint8_t*>(p_); }

 private:
  void* p_ = nullptr;
};
