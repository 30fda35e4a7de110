// Character codes: the twelve text encodings named by a CharCodeId, reading
// and writing one character at a pointer, walking strings, the code-page
// tables of the double-byte and single-byte codes, and the one-time choice of
// the default codes.
//
// Ids: 932 Shift-JIS, 936 GB2312, 949 UHC, 950 Big5, 1252 Windows-1252,
// 32764 ISO-8859-15, 32765 ASCII, 1200 UTF-16LE, 1201 UTF-16BE,
// 32766 UTF-32LE, 32767 UTF-32BE, 65001 UTF-8. Any other id is unknown and
// every function here treats it as failure.
//
// A character value is the Unicode scalar value in the Unicode codes, the
// byte in the single-byte codes, and first byte * 256 + second byte for a
// two-byte character of 932, 936, 949 and 950.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

enum : CharCodeId {
  kCharCodeShiftJis = 932,
  kCharCodeGb2312 = 936,
  kCharCodeUhc = 949,
  kCharCodeBig5 = 950,
  kCharCodeWin1252 = 1252,
  kCharCodeIso8859_15 = 32764,
  kCharCodeAscii = 32765,
  kCharCodeUtf16Le = 1200,
  kCharCodeUtf16Be = 1201,
  kCharCodeUtf32Le = 32766,
  kCharCodeUtf32Be = 32767,
  kCharCodeUtf8 = 65001,
};

// 1, 2 or 4; -1 for an unknown code.
int GetCharUnitSize(CharCodeId code);
bool IsUnicodeCharCode(CharCodeId code);
// 932, 936, 949, 950, 1252, 32764: the codes mapped through a CodePageTable.
bool IsTableCharCode(CharCodeId code);

// Byte length of the character at p from its first byte or unit alone; -1 for
// an invalid UTF-8 first byte or an unknown code.
int GetCharByteLength(const void* p, CharCodeId code);

// Result of reading one character (ReadCharCodeChar).
enum CharReadStatus {
  kCharRead = 0,      // a character; value, bytes and units are set
  kCharEnd = 1,       // the terminator
  kCharInvalid = 2,   // invalid UTF-8 first byte or unknown code
  kCharCutShort = 3,  // a multi-unit character that the terminator cuts short
};
// Reads the character at p. Never reads past a zero unit: a character whose
// following units contain the terminator is reported as cut short.
CharReadStatus ReadCharCodeChar(const void* p, CharCodeId code, uint32_t* value, int* bytes,
                                int* units);

// The character value at p; byteCount gets its length (the unit size at the
// terminator, 0 for an invalid or cut-short character or an unknown code);
// unitCounter (when given) grows by the units consumed.
uint32_t DecodeCharCodeAt(const void* p, CharCodeId code, int* byteCount, int* unitCounter);
uint32_t DecodeCharCode(const void* p, CharCodeId code, int* byteCount);

// The character after the first n characters; the terminator after exactly
// all of them; null when the string ends first.
const void* GetCharPointerAt(const void* s, CharCodeId code, int n);
int CountCharCodeChars(const void* s, CharCodeId code);

// Writes one character value; returns its bytes (or, with a null
// destination, the bytes it would take); 0 when the size is too small, the
// value cannot be written in the code or the code is unknown.
int EncodeCharCode(uint32_t value, CharCodeId code, void* destination, size_t destinationSize);
// The same without a size limit.
int WriteCharCodeChar(uint32_t value, CharCodeId code, void* destination);

// Stores every character value as a u32 followed by a 0; returns
// 4 * (characters + 1). With a null array only measures. An unknown code
// gives the empty array.
size_t ConvertToCodePoints(const void* s, CharCodeId code, uint32_t* output);

// Mapping of a table code to and from UTF-16 units. An entry of 0 means no
// mapping (index 0 maps to 0).
struct CodePageTable {
  uint32_t built;
  uint16_t toUnicode[65536];
  uint16_t fromUnicode[65536];
};

// Each builds its table exactly once (thread-safe); later calls do nothing.
void BuildTable932();
void BuildTable936();
void BuildTable949();
void BuildTable950();
void BuildTable1252();
void BuildTable32764();
// Builds the table of a table code; does nothing for other codes.
void BuildCodePageTable(CharCodeId code);
// The table of a table code (built or not), else null.
const CodePageTable* GetCodePageTable(CharCodeId code);

// Chooses the default narrow and wide codes once, unless a narrow code was set.
void InitCharCodes();

}  // namespace ReRaz
