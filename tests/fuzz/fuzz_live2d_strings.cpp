// The Live2D kit's cached text conversions (GetLive2DStringNarrow and
// GetLive2DStringWide) over fuzzed UTF-8 texts, engine char codes and text
// changes: the text comes back terminated inside the buffer that holds it
// (the string's own below the inline limit, a heap block from there on),
// equal to a plain conversion of the whole text, from the cache on a second
// call; a conversion that fails leaves the cache unconverted and gives an
// empty text, whatever an earlier text left in the buffer.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Core/RzBase.h"
#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Live2D/RzLive2DFramework.h"

using namespace ReRaz;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// One side of the conversion: its cache, inline buffer and limit.
struct Side {
  const void* (*get)(D_JsonValue*);
  D_csmString::Cache D_csmString::*cache;
  size_t inlineBytes;
  int32_t inlineLimit;  // lengths (bytes without the first terminator byte) below it stay inline
  const char* (*buffer)(const D_csmString&);
  CharCodeId (*code)();
};

const Side kSides[] = {
    {[](D_JsonValue* v) -> const void* { return v->GetLive2DStringNarrow(); }, &D_csmString::narrow, 64, 63,
     [](const D_csmString& s) -> const char* { return s.narrowInline; }, GetNarrowCharCode},
    {[](D_JsonValue* v) -> const void* { return v->GetLive2DStringWide(); }, &D_csmString::wide, 256, 127,
     [](const D_csmString& s) -> const char* { return s.wideInline; }, GetWideCharCode},
};

void Check(D_JsonString* value, const std::string& text) {
  D_csmString& string = value->GetString();
  for (const Side& side : kSides) {
    const CharCodeId code = side.code();
    const int size = ConvertCharCodeStringEx(text.c_str(), -1, kCharCodeUtf8, nullptr, 0, code);
    const void* got = side.get(value);
    Require(got != nullptr);  // the fuzzer's blocks are small: none fails
    const D_csmString::Cache& cache = string.*side.cache;
    const char* own = side.buffer(string);
    if (size <= 0) {
      // Unconverted, and an empty text in the string's own buffer (a whole
      // unit of zeros for any code).
      Require(!cache.converted && got == own);
      Require(std::memcmp(own, "\0\0\0\0", 4) == 0);
      continue;
    }
    std::vector<char> expected((size_t)size);
    Require(ConvertCharCodeStringEx(text.c_str(), -1, kCharCodeUtf8, expected.data(), expected.size(), code) ==
            size);
    Require(cache.converted && cache.length == size - 1);
    const bool inlineText = size - 1 < side.inlineLimit;
    Require((got == own) == inlineText);
    if (inlineText) Require((size_t)size <= side.inlineBytes);
    // Reads exactly the converted bytes with their terminator: a block any
    // shorter is a heap overflow under ASan.
    Require(std::memcmp(got, expected.data(), expected.size()) == 0);
    Require(side.get(value) == got);
  }
}

// Fuzzed bytes as a UTF-8 text (valid or not), without embedded terminators.
std::string Text(FuzzInput& in, size_t length) {
  std::string text;
  while (text.size() < length && in.size) {
    const char c = (char)in.Byte();
    text.push_back(c ? c : 'a');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InitCharCodes();
  FuzzInput in{data, size};
  const CharCodeId narrow = GetNarrowCharCode(), wide = GetWideCharCode();
  SetNarrowCharCode(PickCode(in));
  SetWideCharCode(PickCode(in));
  // Up to 140 bytes: both inline limits and a little past them.
  const size_t firstLength = in.Byte() % 141, secondLength = in.Byte() % 141;
  const std::string first = Text(in, firstLength);
  const std::string second = Text(in, secondLength);
  D_JsonString* value = NewLive2DObject<D_JsonString>(first.c_str());
  Require(value != nullptr);
  Check(value, first);
  // A changed text converts afresh, perhaps under other codes.
  if (in.Byte() & 1) SetNarrowCharCode(PickCode(in));
  if (in.Byte() & 1) SetWideCharCode(PickCode(in));
  value->SetText(second.c_str());
  Check(value, second);
  DeleteLive2DFrameworkObject(value);
  SetNarrowCharCode(narrow);
  SetWideCharCode(wide);
  return 0;
}
