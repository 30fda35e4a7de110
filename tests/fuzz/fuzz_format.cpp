// The formatter with fixed formats and fuzzed arguments, output codes and
// buffer sizes: output stays inside the buffer and is terminated.
#include <cstdarg>
#include <cstdlib>

#include "FuzzInput.h"
#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Core/RzFormat.h"
#include "Core/RzString.h"

using namespace ReRaz;

namespace {

// Formats are written in UTF-8 and converted to the output code.
const char* const kFormats[] = {
    "%d|%i|%u|%x|%X|%o",                       // 0: 6 ints
    "%*.*d|%-*.*x|%+0*.*i|%#*.*o",             // 1: 4 x (int, int, int)
    "%*.*f|%-*.*e|%+0*.*g|%#*.*a",             // 2: 4 x (int, int, double)
    "%#*.*E|% *.*G|%*.*A|%0*.*f",              // 3: 4 x (int, int, double)
    "%s|%-*.*s|%S|%0*.*S",                     // 4: s, (int,int,s), S, (int,int,S)
    "%c|%-*c|%C|%0*C",                         // 5: int, (int,int), int, (int,int)
    "%p|%I64d|%Iu|%lld|%hd|%hu|%I32x|%Id",     // 6: p, ll, ll, ll, int, int, int, ll
    "\xE3\x81\x82%d\xF0\x9F\x98\x80%s%%%n%Z%y%5 d%l5d%",  // 7: int, s, int
};

int Format(CharCodeId code, int wide, CharCodeId narrowCode, CharCodeId wideCode, void* buffer, size_t units,
           const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatCharCodeStringV(code, wide, narrowCode, wideCode, buffer, units, format, args);
  va_end(args);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t which = in.Byte() % 8;
  const CharCodeId outputCode = PickCode(in);
  const CharCodeId narrowCode = PickCode(in), wideCode = PickCode(in);
  const int wide = in.Byte() & 1;
  const size_t units = in.Byte() % 160 + (in.Byte() & 1 ? 256 : 0);
  const int unit = GetCharUnitSize(outputCode) > 0 ? GetCharUnitSize(outputCode) : 1;

  uint8_t format[512];
  ConvertCharCodeStringEx(kFormats[which], -1, 65001, format, sizeof format, GetCharUnitSize(outputCode) > 0 ? outputCode : 65001);
  const size_t bytes = units * (size_t)unit;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));

  auto I = [&] { return (int)in.U32(); };
  // Widths and precisions: mostly small, sometimes anything.
  auto W = [&] { const uint8_t b = in.Byte(); return b < 200 ? (int)(b % 40) - 4 : (int)in.U32(); };
  auto D = [&] { return in.Double(); };
  auto L = [&] { return (long long)in.U64(); };
  std::vector<uint8_t> s1 = in.Text(in.Byte() % 48), s2 = in.Text(in.Byte() % 48);
  const void* str1 = s1.data();
  const void* str2 = in.Byte() < 16 ? nullptr : s2.data();

  int n = 0;
  switch (which) {
    case 0: n = Format(outputCode, wide, narrowCode, wideCode, buffer, units, format, I(), I(), I(), I(), I(), I()); break;
    case 1: n = Format(outputCode, wide, narrowCode, wideCode, buffer, units, format, W(), W(), I(), W(), W(), I(), W(), W(), I(), W(), W(), I()); break;
    case 2:
    case 3: n = Format(outputCode, wide, narrowCode, wideCode, buffer, units, format, W(), W(), D(), W(), W(), D(), W(), W(), D(), W(), W(), D()); break;
    case 4: n = Format(outputCode, wide, narrowCode, wideCode, buffer, units, format, str1, W(), W(), str1, str2, W(), W(), str2); break;
    case 5: n = Format(outputCode, wide, narrowCode, wideCode, buffer, units, format, I(), W(), I(), I(), W(), I()); break;
    case 6: n = Format(outputCode, wide, narrowCode, wideCode, buffer, units, format, (void*)(uintptr_t)L(), L(), L(), L(), I(), I(), I(), L()); break;
    default: n = Format(outputCode, wide, narrowCode, wideCode, buffer, units, format, I(), str1, I()); break;
  }
  if (n < 0 || (units > 0 && (size_t)n >= units && GetCharUnitSize(outputCode) > 0)) std::abort();
  if (n > 0) {
    // Terminated right after the units written.
    for (int k = 0; k < unit; ++k)
      if (buffer[(size_t)n * unit + k] != 0) std::abort();
  }
  std::free(buffer);
  return 0;
}
