// The engine LZ decoder over arbitrary bytes: the check pass and the decode
// agree, a stream never decodes into a buffer one byte short, and nothing
// is read or written out of range.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Core/RzCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t n = ReRaz::DecodeEngineLz(data, size, nullptr, 0);
  if (n < 0) return 0;
  // Each match token decodes at most 8195 bytes from at least 2 bytes.
  if ((uint64_t)n > (uint64_t)size * 4098) std::abort();
  std::vector<uint8_t> out((size_t)n);
  if (ReRaz::DecodeEngineLz(data, size, out.data(), out.size()) != n) std::abort();
  if (n > 0 && ReRaz::DecodeEngineLz(data, size, out.data(), out.size() - 1) != -1) std::abort();
  return 0;
}
