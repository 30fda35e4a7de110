// The engine's own PNG decoder over arbitrary bytes, in both modes; its rows
// are never padded.
#include "FuzzLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzOneLoader(ReRaz::LoadPngImageOwnDecoder, data, size, /*exactPitch=*/true);
  return 0;
}
