// Engine LZ streams made token by token for tests of what unpacking may
// cost: a few hundred kilobytes that unpack to gigabytes, which the packing
// tool's encoder could only make from the whole output in memory.
#pragma once

#include <cstdint>
#include <vector>

namespace rztest {

// `prefix` as literals (its last byte must be 0), then zeros up to `size`
// bytes: matches of 8194 bytes whose distance is the previous one's plus one
// (three bytes each: escape, code, extension), the rest as literals.
inline std::vector<uint8_t> LzZeros(uint32_t size, const std::vector<uint8_t>& prefix = {0}) {
  constexpr uint8_t kEscape = 0xFF;  // every code below it is itself
  std::vector<uint8_t> s(9, 0);      // head: decoded size, stream size, escape
  for (const uint8_t b : prefix) {
    s.push_back(b);
    if (b == kEscape) s.push_back(b);  // an escape byte stands for itself doubled
  }
  uint64_t left = size - prefix.size();
  const uint32_t v = 8194 - 4;  // length field: low 5 bits in the code, the rest in the extension
  for (; left >= 8194; left -= 8194) s.insert(s.end(), {kEscape, (uint8_t)((v & 31) << 3 | 4 | 3), (uint8_t)(v >> 5)});
  s.insert(s.end(), (size_t)left, 0);
  const uint32_t head[2] = {size, (uint32_t)s.size()};
  for (int i = 0; i < 8; ++i) s[(size_t)i] = (uint8_t)(head[i / 4] >> (8 * (i % 4)));
  s[8] = kEscape;
  return s;
}

}  // namespace rztest
