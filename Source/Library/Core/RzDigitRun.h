// Decimal digit runs in text already decoded into character values (as
// ConvertToCodePoints gives it); the scanner's widths and the formatter's
// widths and precisions read them. A leaf, so the formatter, which the log
// uses, does not reach the scanner and its scratch allocations.
#pragma once

#include <cstdint>

namespace ReRaz {

// A run of up to 1024 decimal digit values as a wrapping 32-bit number; the
// digits read go to count.
inline int32_t ScanDigitsToNumber(const uint32_t* values, int* count) {
  uint32_t number = 0;
  int n = 0;
  while (n < 1024 && values[n] >= '0' && values[n] <= '9') {
    number = number * 10u + (values[n] - '0');
    ++n;
  }
  if (count) *count = n;
  return (int32_t)number;
}

}  // namespace ReRaz
