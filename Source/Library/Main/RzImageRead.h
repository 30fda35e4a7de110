// Small reading helpers shared by the image loaders: exact reads, the stream's
// size and what is left of it, and little-endian fields.
#pragma once

#include <cstdint>
#include <cstring>

#include "RzImageDecode.h"

namespace ReRaz {
namespace imageread {

// Reads exactly n bytes (element size 1: the memory stream hands over a
// partial element as a whole one). False on a short read.
inline bool ReadExact(LoaderStream* s, void* buffer, size_t n) {
  if (n == 0) return true;
  return s->funcs.read(buffer, 1, n, s->handle) == n;
}

inline bool Seek(LoaderStream* s, int64_t offset, int origin = kSeekSet) {
  return s->funcs.seek(s->handle, offset, origin) == 0;
}

inline int64_t Tell(LoaderStream* s) { return s->funcs.tell(s->handle); }

// The stream's size; the position is restored. -1 when it cannot be had.
inline int64_t StreamSize(LoaderStream* s) {
  const int64_t here = Tell(s);
  if (here < 0 || !Seek(s, 0, kSeekEnd)) return -1;
  const int64_t end = Tell(s);
  Seek(s, here, kSeekSet);
  return end;
}

// Bytes from the current position to the end (0 when past it or unknown).
inline uint64_t Remaining(LoaderStream* s, int64_t size) {
  const int64_t here = Tell(s);
  return size < 0 || here < 0 || here >= size ? 0 : (uint64_t)(size - here);
}

inline uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint64_t Le64(const uint8_t* p) { return (uint64_t)Le32(p) | (uint64_t)Le32(p + 4) << 32; }
inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

// Levels of a full mip chain: floor(log2(max(width, height))) + 1.
inline int MaxMipLevels(uint32_t width, uint32_t height) {
  uint32_t side = width > height ? width : height;
  int levels = 1;
  while (side > 1) {
    side >>= 1;
    ++levels;
  }
  return levels;
}

}  // namespace imageread
}  // namespace ReRaz
