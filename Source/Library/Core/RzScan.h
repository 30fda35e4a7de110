// The engine's scanf-style scanner and decimal parsers over text in any
// CharCodeId.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Core/RzBase.h"
#include "Core/RzDigitRun.h"

namespace ReRaz {

// Text and format are both in textCode. %c/%s store in the narrow code (wide
// code when wideFlag is 1), %C/%S in the other one, %[ in textCode. Returns
// the number of fields stored before scanning ended; 0 for an empty format or
// a failed scratch allocation. A width bounds %c, %s and %[ to that many
// destination units (plus a terminator for %s and %[); without a width %s and
// %[ are unbounded, so formats that read outside text into a buffer give one.
int ScanCharCodeStringV(CharCodeId textCode, int wideFlag, CharCodeId narrowCode, CharCodeId wideCode,
                        const void* text, const void* format, va_list args);
int ScanCharCodeString(CharCodeId textCode, int wideFlag, CharCodeId narrowCode, CharCodeId wideCode,
                       const void* text, const void* format, ...);

// Decimal value after optional whitespace (0x09-0x0D, 0x20) and sign;
// saturates at the 32-bit limits. 0 for a null text or no digits.
int32_t CharCodeStrToInt(CharCodeId code, const void* text);
// The same in 64 bits, wrapping; 256 or more digits give -1.
int64_t CharCodeStrToInt64(CharCodeId code, const void* text);

// Leading scanner whitespace (0x09, 0x0A, 0x0D, 0x20).
int CountLeadingSpaces(const uint32_t* values);

}  // namespace ReRaz
