// String and formatting functions bound to the current narrow and wide codes.
#include "Core/RzBase.h"

#include "Core/RzCharConvert.h"
#include "Core/RzFormat.h"
#include "Core/RzString.h"

namespace ReRaz {

int ConvertCharCodeString(CharCodeId sourceCode, const void* source, CharCodeId destinationCode,
                          void* destination) {
  // A destination size of 0x7FFFFFFF sets no practical limit, so the caller must know that the
  // converted text and its terminator fit.
  return ConvertCharCodeStringEx(source, -1, sourceCode, destination, 0x7FFFFFFF, destinationCode);
}

// The code is fetched on each call, here and in the functions below, so changing the current code
// changes how the same bytes are read. The first fetch may run InitCharCodes to choose the
// defaults.
int NarrowStringLength(const char* s) { return CharCodeStringLength(GetNarrowCharCode(), s); }

int CompareNarrowString(const char* a, const char* b) {
  return CompareCharCodeString(GetNarrowCharCode(), a, b);
}

void CopyNarrowStringSized(char* destination, size_t size, const char* source) {
  CopyCharCodeStringSized(GetNarrowCharCode(), destination, size, source);
}

void AppendNarrowStringSized(char* destination, size_t size, const char* source) {
  AppendCharCodeStringSized(GetNarrowCharCode(), destination, size, source);
}

int CopyWideString(WChar* destination, const WChar* source) {
  return CopyCharCodeString(GetWideCharCode(), destination, source);
}

// The size counts bytes: a WChar[64] buffer passes 128 here, but 64 to FormatWideString.
void CopyWideStringSized(WChar* destination, size_t size, const WChar* source) {
  CopyCharCodeStringSized(GetWideCharCode(), destination, size, source);
}

void CopyWideStringCountSized(WChar* destination, size_t size, const WChar* source, int count) {
  CopyCharCodeStringCountSized(GetWideCharCode(), destination, size, source, count);
}

// The destination must already hold a terminated string, with room behind it for the whole source.
void AppendWideString(WChar* destination, const WChar* source) {
  AppendCharCodeString(GetWideCharCode(), destination, source);
}

void AppendWideStringSized(WChar* destination, size_t size, const WChar* source) {
  AppendCharCodeStringSized(GetWideCharCode(), destination, size, source);
}

int CompareWideString(const WChar* a, const WChar* b) {
  return CompareCharCodeString(GetWideCharCode(), a, b);
}

// The return type drops the const of s; a caller that passed a literal must not write through the
// result.
WChar* FindWideChar(const WChar* s, uint32_t character) {
  return static_cast<WChar*>(FindCharCodeChar(GetWideCharCode(), s, character));
}

WChar* FindWideSubstring(const WChar* s, const WChar* part) {
  return static_cast<WChar*>(FindCharCodeSubstring(GetWideCharCode(), s, part));
}

WChar* UpperCaseWideString(WChar* s) {
  return static_cast<WChar*>(UpperCaseCharCodeString(GetWideCharCode(), s));
}

int CompareWideStringNoCase(const WChar* a, const WChar* b) {
  return CompareCharCodeStringNoCase(GetWideCharCode(), a, b);
}

int FormatNarrowString(char* buffer, size_t size, const char* format, ...) {
  // The first argument below is the code of the format and buffer, followed by 0 for narrow or 1
  // for wide; both current codes go along in either case.
  const CharCodeId narrow = GetNarrowCharCode(), wide = GetWideCharCode();
  va_list args;
  va_start(args, format);
  const int n = FormatCharCodeStringV(narrow, 0, narrow, wide, buffer, size, format, args);
  va_end(args);
  return n;
}

// The call may use up args: the caller still owns it, ends it with va_end, and needs va_copy to
// walk the arguments twice.
int FormatWideStringV(WChar* buffer, size_t size, const WChar* format, va_list args) {
  const CharCodeId narrow = GetNarrowCharCode(), wide = GetWideCharCode();
  return FormatCharCodeStringV(wide, 1, narrow, wide, buffer, size, format, args);
}

int FormatWideString(WChar* buffer, size_t size, const WChar* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatWideStringV(buffer, size, format, args);
  va_end(args);
  return n;
}

// Cannot go through FormatWideStringV, which needs a size; the buffer must hold the longest text
// the arguments can give.
int FormatWideStringUnbounded(WChar* buffer, const WChar* format, ...) {
  const CharCodeId narrow = GetNarrowCharCode(), wide = GetWideCharCode();
  va_list args;
  va_start(args, format);
  const int n = FormatWideUnboundedV(wide, 1, narrow, wide, buffer, format, args);
  va_end(args);
  return n;
}

// No size is passed. In radix 10 the longest text is -2147483648, 11 units, or 12 with a
// terminator; smaller radixes need more.
WChar* FormatIntWide(int32_t value, WChar* buffer, int radix) {
  return static_cast<WChar*>(FormatIntCharCode(GetWideCharCode(), value, buffer, radix));
}

}  // namespace ReRaz
