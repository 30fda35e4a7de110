// String functions per character code. Every function takes the code first
// and works on zero-terminated strings of 1-, 2- or 4-byte units alike.
// Lengths and counts are in code units, destination sizes in bytes. With an
// unknown code each does nothing and returns 0 or null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

int CharCodeStringLength(CharCodeId code, const void* s);
// Unbounded: the caller provides room for the whole result. Engine strings only.
int CopyCharCodeString(CharCodeId code, void* destination, const void* source);
void AppendCharCodeString(CharCodeId code, void* destination, const void* source);
// Copies at most (whole units of size) - 1 units and always terminates;
// nothing when the size is below one unit.
void CopyCharCodeStringSized(CharCodeId code, void* destination, size_t size, const void* source);
// Nothing when the destination string already fills the buffer.
void AppendCharCodeStringSized(CharCodeId code, void* destination, size_t size, const void* source);
// At most count units; a shorter source is padded with zero units; no
// terminator when the source fills the count; a count below 1 does nothing.
void CopyCharCodeStringN(CharCodeId code, void* destination, const void* source, int count);
void CopyCharCodeStringCountSized(CharCodeId code, void* destination, size_t size, const void* source,
                                  int count);

// -1, 0, 1; units compared as unsigned numbers in the code's byte order.
int CompareCharCodeString(CharCodeId code, const void* a, const void* b);
int CompareCharCodeStringN(CharCodeId code, const void* a, const void* b, int count);
// Character by character, ASCII letters folded; at the first difference a
// shorter encoded character sorts first.
int CompareCharCodeStringNoCase(CharCodeId code, const void* a, const void* b);
// Each unit of s against the byte at the same index of a one-byte text.
int CompareCharCodeStringEq(CharCodeId code, const void* s, const char* oneByteText);

// First character whose character value equals value, or null.
void* FindCharCodeChar(CharCodeId code, const void* s, uint32_t value);
// First unit position where part's units occur, or null.
void* FindCharCodeSubstring(CharCodeId code, const void* s, const void* part);

// ASCII letters only, in place; return s (null for an unknown code).
void* LowerCaseCharCodeString(CharCodeId code, void* s);
void* UpperCaseCharCodeString(CharCodeId code, void* s);

}  // namespace ReRaz
