// Small reading helpers shared by the image loaders: exact reads, the stream's
// size and what is left of it, and little-endian fields.
#pragma once

#include <cstdint>
#include <cstring>

#include "Image/RzImageDecode.h"
#include "Core/RzMemory.h"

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

// The reason a loader logs when its stream would not move.
constexpr char kSeekFailed[] = "the stream could not be sought";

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

// The bytes [offset, offset + n) where they lie when the stream is a memory
// image (the decoder driver always hands one over); null otherwise or when
// the range is not wholly inside it.
inline const uint8_t* StreamBytesAt(LoaderStream* s, uint64_t offset, uint64_t n) {
  if (s->funcs.read != GetMemStreamFuncSet()->read || !s->handle) return nullptr;
  const MemStream* mem = static_cast<const MemStream*>(s->handle);
  if (!mem->data || offset > mem->size || n > mem->size - offset) return nullptr;
  return mem->data + offset;
}

// Reads the next `length` bytes of a stream one block at a time, for loaders
// that walk run-length data: they hold one block, never the whole range (a
// file may carry far more data than its image can use).
class BlockReader {
 public:
  BlockReader(LoaderStream* s, uint64_t length) : stream_(s), left_(length) {}

  bool Byte(uint8_t* b) {
    if (at_ == have_ && !Refill()) return false;
    *b = buffer_[at_++];
    return true;
  }
  // Up to n bytes; the count copied (fewer only at the end of the range).
  size_t Read(uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (at_ == have_ && !Refill()) break;
      const size_t take = have_ - at_ < n - done ? have_ - at_ : n - done;
      CopyBytes(out + done, buffer_ + at_, take);
      at_ += take;
      done += take;
    }
    return done;
  }
  // Steps over up to n bytes.
  void Skip(size_t n) {
    uint8_t b;
    while (n--) if (!Byte(&b)) return;
  }
  // Bytes taken from the range so far.
  uint64_t Consumed() const { return consumed_ - (have_ - at_); }

 private:
  bool Refill() {
    const size_t want = left_ < sizeof buffer_ ? (size_t)left_ : sizeof buffer_;
    have_ = want ? stream_->funcs.read(buffer_, 1, want, stream_->handle) : 0;
    at_ = 0;
    left_ = have_ == want ? left_ - want : 0;
    consumed_ += have_;
    return have_ > 0;
  }

  LoaderStream* stream_;
  uint64_t left_;
  uint64_t consumed_ = 0;
  size_t at_ = 0, have_ = 0;
  uint8_t buffer_[16384];
};

// Swaps rows i and height - 1 - i in place: rows stored bottom-up become
// the image without a second buffer. False when its one row of room cannot
// be had.
inline bool TurnRowsUpsideDown(uint8_t* rows, size_t pitch, uint64_t height) {
  uint8_t* temp = static_cast<uint8_t*>(RZ_ALLOC(pitch ? pitch : 1));
  if (!temp) return false;
  for (uint64_t y = 0; y < height / 2; ++y) {
    uint8_t* a = rows + y * pitch;
    uint8_t* b = rows + (height - 1 - y) * pitch;
    CopyBytes(temp, a, pitch);
    CopyBytes(a, b, pitch);
    CopyBytes(b, temp, pitch);
  }
  RZ_FREE(temp);
  return true;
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
