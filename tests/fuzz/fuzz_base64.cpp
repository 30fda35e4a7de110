// The base64 block decoder over arbitrary text: the count it reports is
// backed by the text, and decoding stays in range.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Core/RzCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const int64_t n = ReRaz::DecodeBase64Block(text, size, nullptr, 0);
  if (n < 0) return 0;
  if (ReRaz::Base64BlockLength((uint64_t)n) > size) std::abort();
  std::vector<uint8_t> out((size_t)n);
  if (ReRaz::DecodeBase64Block(text, size, out.data(), out.size()) != n) std::abort();
  if (n > 0 && ReRaz::DecodeBase64Block(text, size, out.data(), out.size() - 1) != -1) std::abort();
  return 0;
}
