// The BMP loader over arbitrary bytes, in both modes.
#include "FuzzLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Width and height of the info header; run-length files need no data for them.
  if (size >= 26) {
    int32_t w, h;
    std::memcpy(&w, data + 18, 4);
    std::memcpy(&h, data + 22, 4);
    const uint64_t pixels = (uint64_t)(w < 0 ? -(int64_t)w : w) * (uint64_t)(h < 0 ? -(int64_t)h : h);
    if (pixels > kFuzzMaxPixels) return 0;
  }
  FuzzOneLoader(ReRaz::LoadBmpImage, data, size);
  return 0;
}
