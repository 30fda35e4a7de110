// The BMP loader over arbitrary bytes, in both modes.
#include "FuzzLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzOneLoader(ReRaz::LoadBmpImage, data, size);
  return 0;
}
