/*
 * Converts strings and single characters between character codes, taking one of three routes
 * chosen by ConvertCharCodeStringEx: a plain copy for equal codes, a specialised converter for the
 * common pairs, or a decode-map-encode loop for the rest. A specialised converter is one loop
 * template joined from a reader, which turns source bytes into a Unicode value, and a writer,
 * which turns that value into target bytes. Code-page tables must be built before a reader, writer
 * or mapping uses them, and the entry function does that first. Source lengths count source units,
 * while results count target bytes including the terminator.
 */
#include "Core/RzCharConvert.h"

#include "Core/RzCharCode.h"
#include "Core/RzWordRead.h"

namespace ReRaz {

// ---- UTF-8 steps -------------------------------------------------------------

namespace {

// Covers the old five- and six-byte forms too, so values above 0x10FFFF still get a length. Only
// values above 0x7FFFFFFF give 0, which callers take as not encodable.
inline int Utf8EncodedLength(uint32_t v) {
  if (v <= 0x7F) return 1;
  if (v <= 0x7FF) return 2;
  if (v <= 0xFFFF) return 3;
  if (v <= 0x1FFFFF) return 4;
  if (v <= 0x3FFFFFF) return 5;
  if (v <= 0x7FFFFFFF) return 6;
  return 0;
}

// Needs n from 1 to 6, as Utf8EncodedLength gives for v. Fills the bytes from last to first, six
// bits each, and what is left of v goes under the length marker. For 0x20AC with n = 3: 0xAC, then
// 0x82, then 0xE0 | 2 = 0xE2.
inline void Utf8Write(uint8_t* d, uint32_t v, int n) {
  if (n == 1) {
    d[0] = (uint8_t)v;
    return;
  }
  static const uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int i = n - 1; i > 0; --i) {
    d[i] = (uint8_t)(0x80 | (v & 0x3F));
    v >>= 6;
  }
  d[0] = (uint8_t)(kLead[n] | v);
}

}  // namespace

// With a null destination, or a pointer to null, only the count grows. On failure the pointer and
// the count stay as they were.
bool EncodeUtf8Step(uint8_t** destination, uint32_t value, size_t* count, size_t destinationSize) {
  const int n = Utf8EncodedLength(value);
  if (n == 0) return false;
  if (destination && *destination) {
    // destinationSize is the whole buffer and *count the part already used. Testing for
    // destinationSize < *count first keeps the subtraction from wrapping. The extra byte is kept
    // free for a terminator, which this function does not write itself.
    if (destinationSize < *count || destinationSize - *count < (size_t)n + 1) return false;
    Utf8Write(*destination, value, n);
    *destination += n;
  }
  *count += n;
  return true;
}

// Fails alike at the terminator, at an invalid first byte and at a cut-short character, and then
// leaves source, value and count unchanged.
bool DecodeUtf8Step(const uint8_t** source, uint32_t* value, size_t* count) {
  uint32_t v = 0;
  int bytes = 0, units = 0;
  if (ReadCharCodeChar(*source, 65001, &v, &bytes, &units) != kCharRead) return false;
  *value = v;
  *source += bytes;
  if (count) *count += bytes;
  return true;
}

// ---- Direct converters -------------------------------------------------------

namespace {

// Builds the unit from single bytes, so the pointer needs no alignment and the host byte order
// does not matter.
inline uint32_t Get16(const uint8_t* p, bool be) {
  return be ? (uint32_t)p[0] << 8 | p[1] : (uint32_t)p[1] << 8 | p[0];
}
inline void Put16(uint8_t* p, uint32_t u, bool be) {
  if (be) {
    p[0] = (uint8_t)(u >> 8); p[1] = (uint8_t)u;
  } else {
    p[0] = (uint8_t)u; p[1] = (uint8_t)(u >> 8);
  }
}

// A reader returns false at the end of the source; otherwise it advances and
// reports the units consumed and a Unicode value (0: no mapping, dropped).
struct ReadShiftJis {
  // Looked up once when the reader is made. The lookup does not build the table, so
  // BuildCodePageTable(932) has to come first.
  const uint16_t* toUnicode = GetCodePageTable(932)->toUnicode;
  bool operator()(const uint8_t*& p, uint32_t& v, int& units) const {
    const uint32_t b = p[0];
    if (b == 0) return false;
    // First bytes of two-byte characters. Values between the two ranges, 0xA0 to 0xDF, are single
    // bytes.
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      // A first byte followed by the terminator ends the source; p stays put, so nothing beyond
      // the terminator is read.
      if (p[1] == 0) return false;
      v = toUnicode[b << 8 | p[1]];
      p += 2;
      units = 2;
    } else {
      v = toUnicode[b];
      p += 1;
      units = 1;
    }
    return true;
  }
};

template <bool BE>
struct ReadUtf16 {
  bool operator()(const uint8_t*& p, uint32_t& v, int& units) const {
    const uint32_t first = Get16(p, BE);
    if (first == 0) return false;
    if (first >= 0xD800 && first <= 0xDBFF) {
      const uint32_t second = Get16(p + 2, BE);
      if (second == 0) return false;
      // Joins ten bits from each surrogate. For 0xD83D 0xDE00: 0x3D << 10 | 0x200 = 0xF600, plus
      // 0x10000 = 0x1F600.
      v = (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
      p += 4;
      units = 2;
    } else {
      v = first;
      p += 2;
      units = 1;
    }
    return true;
  }
};

template <bool BE>
struct ReadUtf32 {
  bool operator()(const uint8_t*& p, uint32_t& v, int& units) const {
    v = BE ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
           : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    // All four bytes must be zero to end the source, because ordinary characters contain zero
    // bytes as well.
    if (v == 0) return false;
    p += 4;
    units = 1;
    return true;
  }
};

struct ReadUtf8 {
  bool operator()(const uint8_t*& p, uint32_t& v, int& units) const {
    const uint32_t b = p[0];
    if (b < 0x80) {
      if (b == 0) return false;
      v = b;
      p += 1;
      units = 1;
      return true;
    }
    // Same reading as DecodeUtf8Step, inlined for the common conversions.
    static const int8_t kLength[32] = {  // by the top six bits of the first byte
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        2,  2,  2,  2,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  5,  6};
    static const uint8_t kMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    // b is at least 0x80 here, so b >> 2 lies in 32 to 63 and the index in 0 to 31. For 0xE2 the
    // index is 56 - 32 = 24, giving length 3.
    int n = kLength[(b >> 2) - 32];
    if (n == 6 && (b & 2)) n = -1;  // 0xFE, 0xFF
    // A continuation byte or 0xFE/0xFF in first position ends the whole conversion, just as the
    // terminator does; it is not skipped.
    if (n < 0) return false;
    uint32_t value = b & kMask[n];
    for (int i = 1; i < n; ++i) {
      if (p[i] == 0) return false;  // cut short by the terminator
      value = value << 6 | (p[i] & 0x3F);
    }
    // An overlong zero ends the source like the terminator, as in every walk.
    if (value == 0) return false;
    v = value;
    p += n;
    units = n;
    return true;
  }
};

// A writer returns the bytes of the value in the target (0: dropped) and
// stores them when given a pointer.
struct WriteAscii {
  static constexpr int kTerm = 1;
  int operator()(uint32_t v, uint8_t* d) const {
    // The limit is 255, not 127, matching what MapCodePointBetweenCodes does for target 32765.
    if (v > 255) return 0;
    if (d) d[0] = (uint8_t)v;
    return 1;
  }
};

struct WriteShiftJis {
  static constexpr int kTerm = 1;
  const uint16_t* fromUnicode = GetCodePageTable(932)->fromUnicode;
  int operator()(uint32_t v, uint8_t* d) const {
    // The table has 65536 entries, so larger values must be dropped before indexing.
    if (v >= 0x10000) return 0;
    const uint32_t e = fromUnicode[v];
    if (e == 0) return 0;
    // An entry of 256 or more holds two bytes, first byte on top: 0x82A0 is stored as 0x82, 0xA0.
    if (e >= 256) {
      if (d) {
        d[0] = (uint8_t)(e >> 8);
        d[1] = (uint8_t)e;
      }
      return 2;
    }
    if (d) d[0] = (uint8_t)e;
    return 1;
  }
};

template <bool BE>
struct WriteUtf16 {
  static constexpr int kTerm = 2;
  int operator()(uint32_t v, uint8_t* d) const {
    if (v < 0x10000) {
      if (d) Put16(d, v, BE);
      return 2;
    }
    // Surrogate pairs reach no further than 0x10FFFF, so larger values are dropped.
    if (v > 0x10FFFF) return 0;
    if (d) {
      // Reverses the join in ReadUtf16: 0x1F600 - 0x10000 = 0xF600, whose upper bits 0x3D give
      // 0xD83D and whose low ten bits 0x200 give 0xDE00. Subtracting 0x10000 leaves the low ten
      // bits alone, so the second unit can use v directly.
      Put16(d, 0xD800 | ((v - 0x10000) >> 10), BE);
      Put16(d + 2, 0xDC00 | (v & 0x3FF), BE);
    }
    return 4;
  }
};

template <bool BE>
struct WriteUtf32 {
  static constexpr int kTerm = 4;
  int operator()(uint32_t v, uint8_t* d) const {
    if (d) {
      if (BE) {
        d[0] = (uint8_t)(v >> 24); d[1] = (uint8_t)(v >> 16); d[2] = (uint8_t)(v >> 8); d[3] = (uint8_t)v;
      } else {
        d[0] = (uint8_t)v; d[1] = (uint8_t)(v >> 8); d[2] = (uint8_t)(v >> 16); d[3] = (uint8_t)(v >> 24);
      }
    }
    return 4;
  }
};

struct WriteUtf8 {
  static constexpr int kTerm = 1;
  int operator()(uint32_t v, uint8_t* d) const {
    const int n = Utf8EncodedLength(v);
    if (n != 0 && d) Utf8Write(d, v, n);
    return n;
  }
};

// Runs of plain characters (no zero unit, no surrogate) of UTF-16 to UTF-8,
// ahead of the character-by-character loop; the pairs without one convert
// nothing here. Converts at most maxUnits units, each into at most 3 bytes
// (so every one fits while 3 * maxUnits bytes are free), stores them when out
// is given, and returns the units taken; *bytes gets the bytes made.
template <class Reader, class Writer>
struct PlainRun {
  // Lets DirectConvert leave out the run step at compile time for pairs without a specialisation.
  static constexpr bool kActive = false;
  size_t operator()(const uint8_t*, size_t, uint8_t*, size_t*) const { return 0; }
};

template <bool BE>
struct PlainRun<ReadUtf16<BE>, WriteUtf8> {
  static constexpr bool kActive = true;
  // Four ASCII units at a time are read as one aligned 8-byte word: such a
  // word never crosses a page, so where it holds the terminator the bytes
  // after it are read but not used.
  RZ_WHOLE_WORD_READ size_t operator()(const uint8_t* in, size_t maxUnits, uint8_t* out, size_t* bytes) const {
    size_t i = 0, n = 0;
    while (i < maxUnits) {
      // Tested again after each single unit, so a source that starts unaligned switches to whole
      // words once it reaches an 8-byte boundary. At an odd address that never happens and every
      // unit takes the single path.
      if (!BE && ((uintptr_t)(in + 2 * i) & 7) == 0) {
        while (maxUnits - i >= 4) {
          uint64_t x;
          __builtin_memcpy(&x, in + 2 * i, 8);
          if ((x & 0xFF80FF80FF80FF80ull) != 0) break;                                      // not all ASCII
          // Each unit is at most 0x7F here, so subtracting 1 sets its top bit only by borrowing,
          // which needs a zero unit: 0x0041 becomes 0x0040, 0x0000 becomes 0xFFFF. The single-unit
          // path below then takes the units before the zero.
          if (((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) != 0) break;      // a zero unit
          if (out) {
            // Squeezes out the zero upper bytes in two steps. For "ABCD", x is 0x0044004300420041,
            // y becomes 0x0000444300004241 and four becomes 0x44434241, which is stored as 41 42
            // 43 44.
            uint64_t y = (x | x >> 8) & 0x0000FFFF0000FFFFull;
            const uint32_t four = (uint32_t)(y | y >> 16);
            __builtin_memcpy(out + n, &four, 4);
          }
          n += 4;
          i += 4;
        }
        // The word loop may have used up the limit exactly; reading one more unit would go past
        // the length the caller gave.
        if (i >= maxUnits) break;
      }
      const uint32_t u = Get16(in + 2 * i, BE);
      if (u < 0x80) {
        // The zero is not counted as taken, so the reader in DirectConvert meets it next and ends
        // the conversion.
        if (u == 0) break;
        if (out) out[n] = (uint8_t)u;
        n += 1;
      } else if (u < 0x800) {
        if (out) {
          out[n] = (uint8_t)(0xC0 | u >> 6);
          out[n + 1] = (uint8_t)(0x80 | (u & 0x3F));
        }
        n += 2;
      } else if (u < 0xD800 || u > 0xDFFF) {
        if (out) {
          out[n] = (uint8_t)(0xE0 | u >> 12);
          out[n + 1] = (uint8_t)(0x80 | (u >> 6 & 0x3F));
          out[n + 2] = (uint8_t)(0x80 | (u & 0x3F));
        }
        n += 3;
      } else {
        break;  // a surrogate: the reader joins pairs
      }
      ++i;
    }
    *bytes = n;
    return i;
  }
};

template <class Reader, class Writer>
int DirectConvert(const void* source, int sourceLength, void* destination, size_t size) {
  constexpr size_t kTerm = Writer::kTerm;
  // Establishes the rule the loop keeps: written + kTerm <= size whenever there is a destination.
  // The subtractions below and the final terminator rely on it.
  if (destination && size < kTerm) return 0;
  const Reader read{};
  const Writer write{};
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(destination);
  size_t written = 0;
  // The loop checks the length only after taking something, so length 0 has to be caught here. A
  // negative length means up to the terminator.
  if (sourceLength != 0) {
    long long consumed = 0;
    uint32_t v = 0;
    int units = 0;
    const PlainRun<Reader, Writer> run{};
    for (;;) {
      if constexpr (PlainRun<Reader, Writer>::kActive) {
        // Characters that fit whatever they are: 3 bytes each, a terminator left.
        size_t maxUnits = out ? (size - written - kTerm) / 3 : (size_t)-1 / 4;
        // With size 10, nothing written and a one-byte terminator, the limit is (10 - 1) / 3 = 3
        // units. Near the end of the buffer it falls to 0 and the character loop below takes over.
        // The measuring limit is small enough that three bytes per unit cannot overflow size_t.
        if (sourceLength > 0 && (unsigned long long)(sourceLength - consumed) < maxUnits)
          maxUnits = (size_t)(sourceLength - consumed);
        size_t bytes = 0;
        const size_t taken = run(in, maxUnits, out ? out + written : nullptr, &bytes);
        in += taken * sizeof(uint16_t);
        consumed += (long long)taken;
        written += bytes;
        // Needed before the reader runs, since a source with an explicit length may have no
        // terminator after it.
        if (sourceLength > 0 && consumed >= sourceLength) break;
      }
      if (!read(in, v, units)) break;
      consumed += units;
      // An unmapped character writes nothing but has already been counted as consumed.
      if (v != 0) {
        if (!out) {
          written += (size_t)write(v, nullptr);
        } else if (size - written >= 8 + kTerm) {
          written += (size_t)write(v, out + written);  // room for any character
        } else {
          // Measure first: a character that does not fit with a terminator is
          // skipped and a later, shorter one may still be written.
          uint8_t scratch[8];
          // With 3 bytes free and a UTF-8 target, a three-byte character needs 3 + 1 and is
          // skipped, while a following ASCII letter needs 1 + 1 and is stored.
          const int n = write(v, scratch);
          if (n != 0 && size - written >= (size_t)n + kTerm) {
            for (int i = 0; i < n; ++i) out[written + i] = scratch[i];
            written += (size_t)n;
          }
        }
      }
      if (sourceLength > 0 && consumed >= sourceLength) break;
    }
  }
  if (out)
    for (size_t i = 0; i < kTerm; ++i) out[written + i] = 0;
  // Counts the terminator, so an empty source gives kTerm. With a destination, skipped characters
  // are not counted, so the result can be below the measured size.
  return (int)(written + kTerm);
}

}  // namespace

// Gives each reader and writer pair a plain function with one common signature, so that FindDirect
// can keep them in a table.
#define RZ_DIRECT(name, R, W)                                                             \
  int name(const void* source, int sourceLength, void* destination, size_t destinationSize) { \
    return DirectConvert<R, W>(source, sourceLength, destination, destinationSize);        \
  }
RZ_DIRECT(ConvertShiftJisToAscii, ReadShiftJis, WriteAscii)
RZ_DIRECT(ConvertShiftJisToUtf16Le, ReadShiftJis, WriteUtf16<false>)
RZ_DIRECT(ConvertShiftJisToUtf16Be, ReadShiftJis, WriteUtf16<true>)
RZ_DIRECT(ConvertShiftJisToUtf32Le, ReadShiftJis, WriteUtf32<false>)
RZ_DIRECT(ConvertShiftJisToUtf32Be, ReadShiftJis, WriteUtf32<true>)
RZ_DIRECT(ConvertShiftJisToUtf8, ReadShiftJis, WriteUtf8)
RZ_DIRECT(ConvertUtf16LeToAscii, ReadUtf16<false>, WriteAscii)
RZ_DIRECT(ConvertUtf16LeToShiftJis, ReadUtf16<false>, WriteShiftJis)
RZ_DIRECT(ConvertUtf16LeToUtf16Be, ReadUtf16<false>, WriteUtf16<true>)
RZ_DIRECT(ConvertUtf16LeToUtf32Le, ReadUtf16<false>, WriteUtf32<false>)
RZ_DIRECT(ConvertUtf16LeToUtf32Be, ReadUtf16<false>, WriteUtf32<true>)
RZ_DIRECT(ConvertUtf16LeToUtf8, ReadUtf16<false>, WriteUtf8)
RZ_DIRECT(ConvertUtf16BeToAscii, ReadUtf16<true>, WriteAscii)
RZ_DIRECT(ConvertUtf16BeToShiftJis, ReadUtf16<true>, WriteShiftJis)
RZ_DIRECT(ConvertUtf16BeToUtf16Le, ReadUtf16<true>, WriteUtf16<false>)
RZ_DIRECT(ConvertUtf16BeToUtf32Le, ReadUtf16<true>, WriteUtf32<false>)
RZ_DIRECT(ConvertUtf16BeToUtf32Be, ReadUtf16<true>, WriteUtf32<true>)
RZ_DIRECT(ConvertUtf16BeToUtf8, ReadUtf16<true>, WriteUtf8)
RZ_DIRECT(ConvertUtf32LeToAscii, ReadUtf32<false>, WriteAscii)
RZ_DIRECT(ConvertUtf32LeToShiftJis, ReadUtf32<false>, WriteShiftJis)
RZ_DIRECT(ConvertUtf32LeToUtf16Le, ReadUtf32<false>, WriteUtf16<false>)
RZ_DIRECT(ConvertUtf32LeToUtf16Be, ReadUtf32<false>, WriteUtf16<true>)
RZ_DIRECT(ConvertUtf32LeToUtf32Be, ReadUtf32<false>, WriteUtf32<true>)
RZ_DIRECT(ConvertUtf32LeToUtf8, ReadUtf32<false>, WriteUtf8)
RZ_DIRECT(ConvertUtf32BeToAscii, ReadUtf32<true>, WriteAscii)
RZ_DIRECT(ConvertUtf32BeToShiftJis, ReadUtf32<true>, WriteShiftJis)
RZ_DIRECT(ConvertUtf32BeToUtf16Le, ReadUtf32<true>, WriteUtf16<false>)
RZ_DIRECT(ConvertUtf32BeToUtf16Be, ReadUtf32<true>, WriteUtf16<true>)
RZ_DIRECT(ConvertUtf32BeToUtf32Le, ReadUtf32<true>, WriteUtf32<false>)
RZ_DIRECT(ConvertUtf32BeToUtf8, ReadUtf32<true>, WriteUtf8)
RZ_DIRECT(ConvertUtf8ToAscii, ReadUtf8, WriteAscii)
RZ_DIRECT(ConvertUtf8ToShiftJis, ReadUtf8, WriteShiftJis)
RZ_DIRECT(ConvertUtf8ToUtf16Le, ReadUtf8, WriteUtf16<false>)
RZ_DIRECT(ConvertUtf8ToUtf16Be, ReadUtf8, WriteUtf16<true>)
RZ_DIRECT(ConvertUtf8ToUtf32Le, ReadUtf8, WriteUtf32<false>)
RZ_DIRECT(ConvertUtf8ToUtf32Be, ReadUtf8, WriteUtf32<true>)
#undef RZ_DIRECT

// ---- Mapping one character -----------------------------------------------------

uint32_t MapCodePointBetweenCodes(uint32_t value, CharCodeId from, CharCodeId to) {
  // Equal codes pass the value through before any check, even for an unknown code. Otherwise 0
  // means no mapping. Table codes must be built already; ConvertCharBetweenCodes does that before
  // calling here.
  if (from == to) return value;
  if (GetCharUnitSize(from) < 0) return 0;
  // ASCII values are passed on unchanged whatever the target is, without consulting its table.
  if (from == 32765) return value;
  if (IsUnicodeCharCode(from)) {
    if (IsUnicodeCharCode(to)) return value;
    if (to == 32765) return value < 256 ? value : 0;
    if (IsTableCharCode(to)) return value < 0x10000 ? GetCodePageTable(to)->fromUnicode[value] : 0;
    return 0;
  }
  // from is a table code
  if (to == 32765) return value < 256 ? value : 0;
  if (value >= 0x10000) return 0;
  const uint32_t u = GetCodePageTable(from)->toUnicode[value];
  if (IsUnicodeCharCode(to)) return u;
  // Two table codes are linked through UTF-16. If the first lookup finds nothing, u is 0 and index
  // 0 maps to 0, so the result is still no mapping.
  if (IsTableCharCode(to)) return GetCodePageTable(to)->fromUnicode[u];
  return 0;
}

uint32_t ConvertCharBetweenCodes(uint32_t value, CharCodeId from, CharCodeId to) {
  BuildCodePageTable(from);
  BuildCodePageTable(to);
  return MapCodePointBetweenCodes(value, from, to);
}

// ---- The conversion entry --------------------------------------------------------

namespace {

int CopySameCode(const void* source, int sourceLength, void* destination, size_t size, CharCodeId code) {
  const int unit = GetCharUnitSize(code);
  // An unknown code gives -1 here, unlike the 0 returned when the destination is too small.
  if (unit < 0) return -1;
  if (destination && size < (size_t)unit) return 0;
  const auto* in = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(destination);
  // A trailing part of a unit is ignored: 7 bytes of UTF-16 make room for 3 units, so two are
  // copied and the third is the terminator.
  const size_t room = size / (size_t)unit;  // whole units
  size_t n = 0;
  for (;;) {
    // Comes before the zero test so that no unit beyond the given length is read. The copy counts
    // units rather than characters, so either limit can split a multi-unit character.
    if (sourceLength >= 0 && n >= (size_t)sourceLength) break;
    if (out && n + 1 >= room) break;
    bool zero = true;
    for (int i = 0; i < unit; ++i) zero = zero && in[n * unit + i] == 0;
    if (zero) break;
    if (out)
      for (int i = 0; i < unit; ++i) out[n * unit + i] = in[n * unit + i];
    ++n;
  }
  if (out)
    for (int i = 0; i < unit; ++i) out[n * unit + i] = 0;
  return (int)((n + 1) * (size_t)unit);
}

// Every pair without a direct converter: decode, map, encode, one character at
// a time; stops at the first character that does not fit. A measuring call
// (null destination) obeys the same limits so it predicts the real output.
int ConvertGeneric(const void* source, int sourceLength, CharCodeId from, void* destination,
                   size_t size, CharCodeId to) {
  // Gets the terminator size and at the same time rejects an unknown target or a size too small
  // for even an empty string.
  const int term = EncodeCharCode(0, to, nullptr, size);
  if (term == 0) return 0;
  const auto* in = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(destination);
  size_t written = 0;
  int consumed = 0;
  while (sourceLength < 0 || consumed < sourceLength) {
    int bytes = 0;
    // Adds the units read to consumed, the same measure as sourceLength, while bytes moves the
    // pointer.
    const uint32_t v = DecodeCharCodeAt(in, from, &bytes, &consumed);
    if (v == 0) break;
    in += bytes;
    const uint32_t mapped = MapCodePointBetweenCodes(v, from, to);
    if (mapped == 0) continue;
    const size_t room = size - written;
    const int n = EncodeCharCode(mapped, to, nullptr, room);
    // Stops here instead of trying later characters as DirectConvert does. With size 4 and a
    // one-byte terminator, a first two-byte character fits, a second would need 2 + 1 of the 2
    // bytes left, and the result is 3.
    if (n == 0 || room < (size_t)n + (size_t)term) break;
    if (out) EncodeCharCode(mapped, to, out + written, room);
    written += (size_t)n;
    // Only the terminator still fits, so reading further characters would be pointless.
    if (size - written <= (size_t)term) break;
  }
  if (out) EncodeCharCode(0, to, out + written, size - written);
  return (int)(written + (size_t)term);
}

typedef int (*DirectFn)(const void*, int, void*, size_t);

// Index among the direct codes; -1 for others. 32765 is only a target.
int DirectIndex(CharCodeId code) {
  switch (code) {
    case 932: return 0;
    case 1200: return 1;
    case 1201: return 2;
    case 32766: return 3;
    case 32767: return 4;
    case 65001: return 5;
    case 32765: return 6;
    default: return -1;
  }
}

DirectFn FindDirect(CharCodeId from, CharCodeId to) {
  // Rows: source 932, 1200, 1201, 32766, 32767, 65001. Columns: target in
  // the same order, then 32765. Same-code entries are copies, handled before.
  static const DirectFn kTable[6][7] = {
      {nullptr, ConvertShiftJisToUtf16Le, ConvertShiftJisToUtf16Be, ConvertShiftJisToUtf32Le,
       ConvertShiftJisToUtf32Be, ConvertShiftJisToUtf8, ConvertShiftJisToAscii},
      {ConvertUtf16LeToShiftJis, nullptr, ConvertUtf16LeToUtf16Be, ConvertUtf16LeToUtf32Le,
       ConvertUtf16LeToUtf32Be, ConvertUtf16LeToUtf8, ConvertUtf16LeToAscii},
      {ConvertUtf16BeToShiftJis, ConvertUtf16BeToUtf16Le, nullptr, ConvertUtf16BeToUtf32Le,
       ConvertUtf16BeToUtf32Be, ConvertUtf16BeToUtf8, ConvertUtf16BeToAscii},
      {ConvertUtf32LeToShiftJis, ConvertUtf32LeToUtf16Le, ConvertUtf32LeToUtf16Be, nullptr,
       ConvertUtf32LeToUtf32Be, ConvertUtf32LeToUtf8, ConvertUtf32LeToAscii},
      {ConvertUtf32BeToShiftJis, ConvertUtf32BeToUtf16Le, ConvertUtf32BeToUtf16Be,
       ConvertUtf32BeToUtf32Le, nullptr, ConvertUtf32BeToUtf8, ConvertUtf32BeToAscii},
      {ConvertUtf8ToShiftJis, ConvertUtf8ToUtf16Le, ConvertUtf8ToUtf16Be, ConvertUtf8ToUtf32Le,
       ConvertUtf8ToUtf32Be, nullptr, ConvertUtf8ToAscii},
  };
  const int row = DirectIndex(from), column = DirectIndex(to);
  // 32765 has a column but no row, so as a source it goes to ConvertGeneric, like any pair with an
  // index of -1. For 65001 to 1200, row 5 and column 1 give ConvertUtf8ToUtf16Le.
  if (row < 0 || row > 5 || column < 0) return nullptr;
  return kTable[row][column];
}

}  // namespace

// With a null destination, the copy and the direct converters ignore destinationSize and measure
// the full result, while ConvertGeneric still counts only what would fit in it.
int ConvertCharCodeStringEx(const void* source, int sourceLength, CharCodeId sourceCode,
                            void* destination, size_t destinationSize, CharCodeId destinationCode) {
  // Four zero bytes form a terminator for every unit size, so a null source acts as an empty
  // string even with a positive length.
  static const uint32_t kEmpty = 0;
  if (!source) source = &kEmpty;
  // Must precede all three routes, since the Shift-JIS readers and writers and the mapping only
  // look tables up. For codes without a table these calls do nothing.
  BuildCodePageTable(sourceCode);
  BuildCodePageTable(destinationCode);
  if (sourceCode == destinationCode)
    return CopySameCode(source, sourceLength, destination, destinationSize, sourceCode);
  if (DirectFn direct = FindDirect(sourceCode, destinationCode))
    return direct(source, sourceLength, destination, destinationSize);
  return ConvertGeneric(source, sourceLength, sourceCode, destination, destinationSize, destinationCode);
}

}  // namespace ReRaz
