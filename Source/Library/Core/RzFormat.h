// The engine's printf-style formatter. One formatter writes into any
// CharCodeId; %s/%c take strings and characters in the current narrow or wide
// code (%S/%C the other one) and convert them to the output code.
//
// Its output is the engine's own, not the C runtime's: "%.2f" of 0.125 gives
// 0.12, exponents have three digits (1e+006), infinity prints as 1.#INF00,
// %I alone is 32 bits for d/i and 64 bits for o/u/x/X, %p is 16 capital hex
// digits. Outside text (file contents, paths, device names) is only ever a %s
// argument, never a format.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

// Formats into buffer (size in units of outputCode) and terminates; returns
// the units written, terminator not counted. 0 and nothing written for an
// unknown output code, a buffer too small for a terminator, or a failed
// scratch allocation for a long format. wideOutput selects which of
// narrowCode/wideCode %s and %c read (1: wideCode).
int FormatCharCodeStringV(CharCodeId outputCode, int wideOutput, CharCodeId narrowCode,
                          CharCodeId wideCode, void* buffer, size_t bufferUnits, const void* format,
                          va_list args);
int FormatCharCodeString(CharCodeId outputCode, int wideOutput, CharCodeId narrowCode,
                         CharCodeId wideCode, void* buffer, size_t bufferUnits, const void* format, ...);
// Without a size (0x7FFFFFFF units): engine-made formats and arguments only.
int FormatCharCodeStringUnbounded(CharCodeId outputCode, int wideOutput, CharCodeId narrowCode,
                                  CharCodeId wideCode, void* buffer, const void* format, ...);
int FormatWideUnboundedV(CharCodeId outputCode, int wideOutput, CharCodeId narrowCode,
                         CharCodeId wideCode, void* buffer, const void* format, va_list args);

// The value in the radix (2..36; anything else counts as 10), a minus sign
// for negatives, lower-case letters above 9, then the terminator. No size
// limit (at most 33 characters and a terminator). Returns buffer.
void* FormatIntCharCode(CharCodeId code, int32_t value, void* buffer, int radix);

}  // namespace ReRaz
