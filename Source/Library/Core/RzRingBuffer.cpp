/*
 * Stores bytes in a circular block that grows on demand. Adding reserves room first, then copies
 * in up to two pieces around the end; reading mirrors this. Equal positions can mean empty or
 * full, so storedBytes decides.
 */
#include "Core/RzRingBuffer.h"

#include "Core/RzBase.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// Brings a position equal to the capacity back to 0 before it is used for an offset.
void WrapPositions(RingBuffer* buffer) {
  if (buffer->readPosition == buffer->capacity) buffer->readPosition = 0;
  if (buffer->writePosition == buffer->capacity) buffer->writePosition = 0;
}

}  // namespace

void InitRingBuffer(RingBuffer* buffer) { FillBytes(buffer, 0, sizeof *buffer); }

int TermRingBuffer(RingBuffer* buffer) {
  if (buffer->data) RZ_FREE(buffer->data);
  InitRingBuffer(buffer);
  return 0;
}

int ReserveRingBuffer(RingBuffer* buffer, int32_t bytes) {
  WrapPositions(buffer);
  if (bytes < 0) return -1;
  const int64_t needed = (int64_t)buffer->storedBytes + bytes;
  if (buffer->capacity >= needed) return 0;
  // Growth leaves slack so that small additions don't reallocate each time: 2000 stored bytes plus
  // 500 new ones ask for 500 + 1000 + 3000 = 4500.
  const int64_t wanted = (int64_t)bytes + 1000 + (int64_t)buffer->storedBytes * 3 / 2;
  uint8_t* storage = wanted <= 0x7FFFFFFF ? static_cast<uint8_t*>(RZ_ALLOC((size_t)wanted)) : nullptr;
  if (!storage) {
    TermRingBuffer(buffer);
    AddLogFormatUtf16(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)",
                      (int)(wanted <= 0x7FFFFFFF ? wanted : -1));
    return -1;
  }
  // The stored bytes move to the start in order: read position to the old
  // end, then the part that had wrapped to the old start.
  const int32_t stored = buffer->storedBytes;
  if (stored > 0) {
    const int32_t first = buffer->capacity - buffer->readPosition < stored
                              ? buffer->capacity - buffer->readPosition
                              : stored;
    CopyBytes(storage, buffer->data + buffer->readPosition, (size_t)first);
    CopyBytes(storage + first, buffer->data, (size_t)(stored - first));
  }
  if (buffer->data) RZ_FREE(buffer->data);
  buffer->data = storage;
  buffer->capacity = (int32_t)wanted;
  buffer->readPosition = 0;
  buffer->writePosition = stored;
  return 0;
}

// The data must not point into this buffer's own storage, which the reservation may free before
// the copy.
int AddRingBufferData(RingBuffer* buffer, const void* data, int32_t bytes) {
  if (bytes < 0 || (bytes > 0 && !data)) return -1;
  if (ReserveRingBuffer(buffer, bytes) != 0) {
    AddLogFormatUtf16(u"リングバッファへのデータの追加に失敗しました(追加する長さ %d byte)", (int)bytes);
    return -1;
  }
  // Leaves before the modulo below, as the capacity may still be 0 here.
  if (bytes == 0) return 0;
  const uint8_t* source = static_cast<const uint8_t*>(data);
  // With capacity 100 and write position 90, 25 bytes split into 10 at the end and 15 at the
  // start, and the position becomes 15.
  const int32_t first =
      buffer->capacity - buffer->writePosition < bytes ? buffer->capacity - buffer->writePosition : bytes;
  CopyBytes(buffer->data + buffer->writePosition, source, (size_t)first);
  CopyBytes(buffer->data, source + first, (size_t)(bytes - first));
  buffer->writePosition = (int32_t)(((int64_t)buffer->writePosition + bytes) % buffer->capacity);
  buffer->storedBytes += bytes;
  return 0;
}

int GetRingBufferData(RingBuffer* buffer, void* out, int32_t bytes, int peek) {
  WrapPositions(buffer);
  // Checked before anything is copied, so a short buffer yields no partial read.
  if (bytes < 0 || bytes > buffer->storedBytes || (bytes > 0 && !out)) return -1;
  if (bytes == 0) return 0;
  uint8_t* destination = static_cast<uint8_t*>(out);
  const int32_t first =
      buffer->capacity - buffer->readPosition < bytes ? buffer->capacity - buffer->readPosition : bytes;
  CopyBytes(destination, buffer->data + buffer->readPosition, (size_t)first);
  CopyBytes(destination + first, buffer->data, (size_t)(bytes - first));
  // Peeking skips this step, so the next read returns the same bytes.
  if (!peek) {
    buffer->readPosition = (int32_t)(((int64_t)buffer->readPosition + bytes) % buffer->capacity);
    buffer->storedBytes -= bytes;
  }
  return 0;
}

}  // namespace ReRaz
