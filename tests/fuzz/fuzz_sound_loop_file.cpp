// The loop-point text parser over arbitrary wide text.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/RzBase.h"
#include "Sound/RzSoundInternal.h"

// Copies whole byte pairs of the input into a zero-terminated buffer and traps if the parser
// accepts a start not below the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ReRaz;
  std::vector<WChar> text(size / 2 + 1, 0);
  std::memcpy(text.data(), data, size / 2 * 2);
  text[size / 2] = 0;
  int32_t start = 0, end = 0;
  if (ParseLoopInfoText(text.data(), &start, &end) && !(start < end)) __builtin_trap();
  return 0;
}
