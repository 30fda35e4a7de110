// Reading byte strings a whole aligned word at a time: such a word never
// crosses a page, so where a string ends inside one the bytes after its end
// are read but never used. Base functions (RzBase.cpp) and the hot paths of
// the locks, the heap and the text converters use it.
#pragma once

#include <cstddef>

// Marks a function that reads whole words around the end of a string, which
// AddressSanitizer would take for an overflow.
#if defined(__SANITIZE_ADDRESS__)
#define RZ_WHOLE_WORD_READ __attribute__((no_sanitize_address))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RZ_WHOLE_WORD_READ __attribute__((no_sanitize_address))
#endif
#endif
#ifndef RZ_WHOLE_WORD_READ
#define RZ_WHOLE_WORD_READ
#endif

namespace ReRaz {

// Bytes before the first zero byte, at most limit.
size_t ByteStringLength(const char* s, size_t limit);

}  // namespace ReRaz
