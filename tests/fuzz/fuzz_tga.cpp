// The TGA loader over arbitrary bytes, in both modes.
#include "FuzzLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Width and height; run-length files need no data for them.
  if (size >= 16 && (uint64_t)(data[12] | data[13] << 8) * (uint64_t)(data[14] | data[15] << 8) > kFuzzMaxPixels)
    return 0;
  FuzzOneLoader(ReRaz::LoadTgaImage, data, size);
  return 0;
}
