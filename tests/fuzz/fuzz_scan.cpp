// The scanner on fuzzed text against the formats the engine uses and the
// field kinds around them; every field has a buffer of exactly its width.
#include <cstdlib>

#include "FuzzInput.h"
#include "Core/RzCharConvert.h"
#include "Core/RzScan.h"

using namespace ReRaz;

namespace {

const char* const kFormats[] = {
    "VID_%4X",           "PID_%4X",          "%d %i %u",         "%I64d%hd%x",   "%lf %f %e",
    "%4s%3c%5[a-z0-9]",  "%*d%%%o%*[^,],%i", "%2C%3S",           "%[]a-]%[^]x]", "%y%3lf%2hd",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t which = in.Byte() % 10;
  const CharCodeId textCode = PickCode(in);
  const CharCodeId narrowCode = PickCode(in), wideCode = PickCode(in);
  const int wide = in.Byte() & 1;
  std::vector<uint8_t> text = in.Rest();

  uint8_t format[256];
  ConvertCharCodeStringEx(kFormats[which], -1, 65001, format, sizeof format, textCode);

  // Fields with a width get exactly width units (+1 for a terminator) of the
  // widest code; unbounded ones room for the whole text.
  auto exact = [](size_t units) { return static_cast<uint8_t*>(std::malloc(units * 4)); };
  uint8_t* w4s = exact(5);
  uint8_t* w3c = exact(3);
  uint8_t* w5set = exact(6);
  uint8_t* w2c = exact(2);
  uint8_t* w3s = exact(4);
  uint8_t* any1 = exact(text.size() + 1);
  uint8_t* any2 = exact(text.size() + 1);
  int64_t i1 = 0, i2 = 0, i3 = 0;
  double d1 = 0, d2 = 0;

  int n = 0;
  switch (which) {
    case 0:
    case 1: n = ScanCharCodeString(textCode, wide, narrowCode, wideCode, text.data(), format, &i1); break;
    case 2: n = ScanCharCodeString(textCode, wide, narrowCode, wideCode, text.data(), format, &i1, &i2, &i3); break;
    case 3: n = ScanCharCodeString(textCode, wide, narrowCode, wideCode, text.data(), format, &i1, &i2, &i3); break;
    case 4: n = ScanCharCodeString(textCode, wide, narrowCode, wideCode, text.data(), format, &d1, &d2, &d2); break;
    case 5: n = ScanCharCodeString(textCode, wide, narrowCode, wideCode, text.data(), format, w4s, w3c, w5set); break;
    case 6: n = ScanCharCodeString(textCode, wide, narrowCode, wideCode, text.data(), format, &i1, &i2); break;
    case 7: n = ScanCharCodeString(textCode, wide, narrowCode, wideCode, text.data(), format, w2c, w3s); break;
    case 8: n = ScanCharCodeString(textCode, wide, narrowCode, wideCode, text.data(), format, any1, any2); break;
    default: n = ScanCharCodeString(textCode, wide, narrowCode, wideCode, text.data(), format, &d1, &i1); break;
  }
  if (n < 0 || n > 4) std::abort();
  CharCodeStrToInt(textCode, text.data());
  CharCodeStrToInt64(textCode, text.data());
  for (uint8_t* p : {w4s, w3c, w5set, w2c, w3s, any1, any2}) std::free(p);
  return 0;
}
