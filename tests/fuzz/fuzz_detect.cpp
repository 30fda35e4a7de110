// Text-code detection over fuzzed bytes in every code.
#include <cstdlib>

#include "FuzzInput.h"
#include "Core/RzTextDetect.h"

using namespace ReRaz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const std::vector<uint8_t> text = in.Rest();
  for (int32_t code : kFuzzCodes) {
    // Starts at -1, neither valid answer, so a call that leaves the flag unwritten aborts below.
    int flawless = -1;
    const int score = ScoreTextInCharCode(text.data(), code, &flawless);
    if (score < 0 || (flawless != 0 && flawless != 1)) std::abort();
    // A score may not exceed one point per byte of the buffer.
    if (score > (int)text.size()) std::abort();
  }
  int flawless = -1;
  // Code 1250 must score 0 and report flawless whatever the bytes.
  if (ScoreTextInCharCode(text.data(), 1250, &flawless) != 0 || flawless != 1) std::abort();
  return 0;
}
