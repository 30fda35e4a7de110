// Sized conversions between all code pairs: fuzzed bytes, lengths and sizes
// never write past the destination size.
#include <cstdlib>

#include "FuzzInput.h"
#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Core/RzString.h"

using namespace ReRaz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const CharCodeId from = PickCode(in), to = PickCode(in);
  const size_t destinationSize = in.Byte() % 64;
  const uint8_t lengthByte = in.Byte();
  const int length = lengthByte >= 128 ? -1 : lengthByte % 40;
  std::vector<uint8_t> source = in.Rest();

  // Exactly destinationSize bytes, so ASan sees any write past it.
  uint8_t* destination = static_cast<uint8_t*>(std::malloc(destinationSize ? destinationSize : 1));
  const int written = ConvertCharCodeStringEx(source.data(), length, from, destinationSize ? destination : nullptr,
                                              destinationSize, to);
  if (destinationSize && written > (int)destinationSize) std::abort();
  if (written > 0 && destinationSize) {
    // The output is terminated within the size.
    const int unit = GetCharUnitSize(to);
    if (CharCodeStringLength(to, destination) * unit + unit > written) std::abort();
  }
  const int measured = ConvertCharCodeStringEx(source.data(), length, from, nullptr, destinationSize, to);
  (void)measured;

  // The per-code string functions over the same bytes.
  const size_t half = destinationSize / 2;
  CopyCharCodeStringSized(from, destination, destinationSize, source.data());
  if (destinationSize) AppendCharCodeStringSized(from, destination, destinationSize, source.data() + (source.size() > 8 ? 4 : 0));
  CopyCharCodeStringCountSized(from, destination, destinationSize, source.data(), (int)half + 3);
  FindCharCodeChar(from, source.data(), '\\');
  FindCharCodeSubstring(from, source.data(), "\0\0\0\0");
  CompareCharCodeStringNoCase(from, source.data(), source.data() + (source.size() > 8 ? 4 : 0));
  UpperCaseCharCodeString(from, source.data());
  LowerCaseCharCodeString(from, source.data());
  CountCharCodeChars(source.data(), from);
  std::vector<uint32_t> points(ConvertToCodePoints(source.data(), from, nullptr) / 4);
  ConvertToCodePoints(source.data(), from, points.data());
  std::free(destination);
  return 0;
}
