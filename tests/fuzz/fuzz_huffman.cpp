// The engine Huffman decoder over arbitrary bytes: the size it reports is
// bounded by the input, and decoding stays in range.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Core/RzCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t n = ReRaz::DecodeEngineHuffman(data, size, nullptr, 0);
  if (n < 0) return 0;
  if ((uint64_t)n > (uint64_t)size * 8) std::abort();
  std::vector<uint8_t> out((size_t)n);
  const int64_t decoded = ReRaz::DecodeEngineHuffman(data, size, out.data(), out.size());
  if (decoded != n && decoded != -1) std::abort();
  return 0;
}
