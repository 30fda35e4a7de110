// A growable byte ring buffer: network connections keep their received bytes
// in one, soft-sound players their queued sample frames. Not locked: each
// owner serialises access to its own buffer.
#pragma once

#include <cstdint>

namespace ReRaz {

struct RingBuffer {
  uint8_t* data;      // null while the buffer has no storage
  int32_t readPosition;
  int32_t writePosition;
  int32_t storedBytes;
  int32_t capacity;   // a position equal to the capacity means 0
};
static_assert(sizeof(RingBuffer) == 24, "RingBuffer layout");

void InitRingBuffer(RingBuffer* buffer);
// Frees the storage and clears the record; 0.
int TermRingBuffer(RingBuffer* buffer);
// Makes room for bytes more bytes. On a failed allocation the old storage is
// freed and the buffer emptied; -1.
int ReserveRingBuffer(RingBuffer* buffer, int32_t bytes);
int AddRingBufferData(RingBuffer* buffer, const void* data, int32_t bytes);
// Takes bytes from the front (with peek set: copies them and leaves them);
// -1 and nothing changes when fewer are stored.
int GetRingBufferData(RingBuffer* buffer, void* out, int32_t bytes, int peek);

}  // namespace ReRaz
