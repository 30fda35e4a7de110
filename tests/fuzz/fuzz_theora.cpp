// The Theora movie open's header reading and index building over a memory
// stream: a stream it accepts has frames, a positive rate and a picture of
// some pixels, and every allocation is given back.
#include <cstdint>
#include <cstdlib>

#include "Files/RzFileStream.h"
#include "Core/RzMemory.h"
#include "Movie/RzTheora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ReRaz;
  const uint32_t live = GetAllocCount();
  MemStream* stream = CreateMemStream(data, size);
  if (!stream) return 0;
  TheoraMovieInfo info{};
  if (ProbeTheoraStream(GetMemStreamFuncSet(), stream, &info) == 0) {
    if (info.frameCount <= 0 || !(info.frameRate > 0.0) || info.width <= 0 || info.height <= 0) std::abort();
  }
  GetMemStreamFuncSet()->close(stream);
  if (GetAllocCount() != live) std::abort();
  return 0;
}
