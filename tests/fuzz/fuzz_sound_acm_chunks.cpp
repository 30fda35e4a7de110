// The chunk walk of compressed WAVE files over arbitrary bytes: an accepted
// layout's data lies inside the stream, its format's extra bytes inside the
// held format, and nothing stays allocated.
#include <cstdint>
#include <cstring>

#include "Files/RzFileStream.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundPlatformParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ReRaz;
  const uint32_t allocs = GetAllocCount();
  MemStream* stream = CreateMemStream(data, size);
  AcmWaveLayout layout;
  if (WalkAcmWaveChunks(GetMemStreamFuncSet(), stream, &layout) == 0) {
    if (layout.dataStart < 0 || layout.dataSize < 0 || layout.dataStart + layout.dataSize > (int64_t)size)
      __builtin_trap();
    const uint32_t extra = layout.format[16] | layout.format[17] << 8;
    if (layout.formatBytes < 18 || 18 + extra > layout.formatBytes) __builtin_trap();
    RZ_FREE(layout.format);
  }
  GetMemStreamFuncSet()->close(stream);
  if (GetAllocCount() != allocs) __builtin_trap();
  return 0;
}
