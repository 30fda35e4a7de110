// String conversion between character codes. Every text crosses codes
// through ConvertCharCodeStringEx; characters the target code cannot hold are
// dropped without a message, and no byte-order mark is written or removed.
//
// Sizes are destination byte sizes; source lengths are in source code units,
// negative for the whole zero-terminated string. A character that straddles a
// non-negative length is converted whole, so the source must stay readable up
// to the end of that character (a terminated buffer always is). Results are
// byte counts including the terminator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

// Converts and terminates. With a null destination returns the bytes the
// output would take in a destination of the given size. 0 when a destination
// is given that cannot hold one terminator, or the destination code is
// unknown; -1 when both codes are the same unknown code.
int ConvertCharCodeStringEx(const void* source, int sourceLength, CharCodeId sourceCode,
                            void* destination, size_t destinationSize, CharCodeId destinationCode);

// One character value between codes; 0 for no mapping. Tables must be built.
uint32_t MapCodePointBetweenCodes(uint32_t value, CharCodeId from, CharCodeId to);
// The same, building the code-page tables of both codes first.
uint32_t ConvertCharBetweenCodes(uint32_t value, CharCodeId from, CharCodeId to);

// One UTF-8 step. EncodeUtf8Step writes (when destination is not null) only
// when the room left, size - count, holds the character and one terminator;
// it returns whether the value was counted.
bool EncodeUtf8Step(uint8_t** destination, uint32_t value, size_t* count, size_t destinationSize);
// False at the terminator, at an invalid first byte and at a character that
// the terminator cuts short.
bool DecodeUtf8Step(const uint8_t** source, uint32_t* value, size_t* count);

// Direct converters between 932 (ShiftJis), 32765 (Ascii), 1200, 1201, 32766,
// 32767 and 65001. Reached through ConvertCharCodeStringEx, which builds the
// Shift-JIS table first. A character that does not fit is skipped and the
// following ones are still tried; a null destination counts without limit.
#define RZ_DIRECT_CONVERTER(name) \
  int name(const void* source, int sourceLength, void* destination, size_t destinationSize);
RZ_DIRECT_CONVERTER(ConvertShiftJisToAscii)
RZ_DIRECT_CONVERTER(ConvertShiftJisToUtf16Le)
RZ_DIRECT_CONVERTER(ConvertShiftJisToUtf16Be)
RZ_DIRECT_CONVERTER(ConvertShiftJisToUtf32Le)
RZ_DIRECT_CONVERTER(ConvertShiftJisToUtf32Be)
RZ_DIRECT_CONVERTER(ConvertShiftJisToUtf8)
RZ_DIRECT_CONVERTER(ConvertUtf16LeToAscii)
RZ_DIRECT_CONVERTER(ConvertUtf16LeToShiftJis)
RZ_DIRECT_CONVERTER(ConvertUtf16LeToUtf16Be)
RZ_DIRECT_CONVERTER(ConvertUtf16LeToUtf32Le)
RZ_DIRECT_CONVERTER(ConvertUtf16LeToUtf32Be)
RZ_DIRECT_CONVERTER(ConvertUtf16LeToUtf8)
RZ_DIRECT_CONVERTER(ConvertUtf16BeToAscii)
RZ_DIRECT_CONVERTER(ConvertUtf16BeToShiftJis)
RZ_DIRECT_CONVERTER(ConvertUtf16BeToUtf16Le)
RZ_DIRECT_CONVERTER(ConvertUtf16BeToUtf32Le)
RZ_DIRECT_CONVERTER(ConvertUtf16BeToUtf32Be)
RZ_DIRECT_CONVERTER(ConvertUtf16BeToUtf8)
RZ_DIRECT_CONVERTER(ConvertUtf32LeToAscii)
RZ_DIRECT_CONVERTER(ConvertUtf32LeToShiftJis)
RZ_DIRECT_CONVERTER(ConvertUtf32LeToUtf16Le)
RZ_DIRECT_CONVERTER(ConvertUtf32LeToUtf16Be)
RZ_DIRECT_CONVERTER(ConvertUtf32LeToUtf32Be)
RZ_DIRECT_CONVERTER(ConvertUtf32LeToUtf8)
RZ_DIRECT_CONVERTER(ConvertUtf32BeToAscii)
RZ_DIRECT_CONVERTER(ConvertUtf32BeToShiftJis)
RZ_DIRECT_CONVERTER(ConvertUtf32BeToUtf16Le)
RZ_DIRECT_CONVERTER(ConvertUtf32BeToUtf16Be)
RZ_DIRECT_CONVERTER(ConvertUtf32BeToUtf32Le)
RZ_DIRECT_CONVERTER(ConvertUtf32BeToUtf8)
RZ_DIRECT_CONVERTER(ConvertUtf8ToAscii)
RZ_DIRECT_CONVERTER(ConvertUtf8ToShiftJis)
RZ_DIRECT_CONVERTER(ConvertUtf8ToUtf16Le)
RZ_DIRECT_CONVERTER(ConvertUtf8ToUtf16Be)
RZ_DIRECT_CONVERTER(ConvertUtf8ToUtf32Le)
RZ_DIRECT_CONVERTER(ConvertUtf8ToUtf32Be)
#undef RZ_DIRECT_CONVERTER

}  // namespace ReRaz
