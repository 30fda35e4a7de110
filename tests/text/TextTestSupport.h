// Byte-string helpers for the text tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace rztext {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back((uint8_t)v);
  return b;
}

// A string's bytes followed by its terminator of unitSize zero bytes.
inline Bytes Z(Bytes b, int unitSize) {
  for (int i = 0; i < unitSize; ++i) b.push_back(0);
  return b;
}

inline Bytes Str(const std::string& s) { return Z(Bytes(s.begin(), s.end()), 1); }

// UTF-16LE units with terminator.
inline Bytes U16(std::initializer_list<unsigned> units) {
  Bytes b;
  for (unsigned u : units) {
    b.push_back((uint8_t)u);
    b.push_back((uint8_t)(u >> 8));
  }
  return Z(b, 2);
}

inline std::string Hex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t x : b) {
    if (!s.empty()) s += ' ';
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

}  // namespace rztext
