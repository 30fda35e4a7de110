/*
 * Measures, copies, compares, searches and re-cases zero-terminated strings, using two ways of
 * walking them. Copying, exact comparison and substring search go unit by unit through Units,
 * which hides unit size and byte order; case change, caseless comparison and character search go
 * through ReadCharCodeChar and so see whole characters. Each public function, directly or through
 * ChangeCase, turns away a code with a negative unit size before any access, since that size would
 * become a huge offset in the unit arithmetic. Sized functions first convert bytes to whole units;
 * the others depend on terminators and on the caller's room.
 */
#include "Core/RzString.h"

#include "Core/RzCharCode.h"

namespace ReRaz {

namespace {

// Unit access in the code's byte order, through bytes so that any alignment works.
struct Units {
  int size;
  bool bigEndian;

  explicit Units(CharCodeId code) : size(GetCharUnitSize(code)), bigEndian(code == 1201 || code == 32767) {}

  // Builds the number from single bytes: 0x30 0x42 reads as 0x3042 in code 1201 and as 0x4230 in a
  // little-endian two-byte code. Zero is the same in both orders, so terminator tests don't depend
  // on it.
  uint32_t Get(const void* s, size_t index) const {
    const uint8_t* p = static_cast<const uint8_t*>(s) + index * (size_t)size;
    switch (size) {
      case 1: return p[0];
      case 2: return bigEndian ? (uint32_t)p[0] << 8 | p[1] : (uint32_t)p[1] << 8 | p[0];
      default:
        return bigEndian ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
                         : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
  }

  // Copies one unit as it is (byte order kept).
  void Copy(void* d, size_t di, const void* s, size_t si) const {
    uint8_t* dp = static_cast<uint8_t*>(d) + di * (size_t)size;
    const uint8_t* sp = static_cast<const uint8_t*>(s) + si * (size_t)size;
    for (int i = 0; i < size; ++i) dp[i] = sp[i];
  }

  void Zero(void* d, size_t di) const {
    uint8_t* dp = static_cast<uint8_t*>(d) + di * (size_t)size;
    for (int i = 0; i < size; ++i) dp[i] = 0;
  }

  size_t Length(const void* s) const {
    size_t n = 0;
    while (Get(s, n) != 0) ++n;
    return n;
  }
};

// Copies at most room - 1 units and terminates; room is in whole units (>= 1).
void CopyBounded(const Units& u, void* d, size_t room, const void* s) {
  // Testing i + 1 < room keeps one unit back for the terminator: with room 4, "abcdef" becomes
  // "abc" and the zero goes to index 3.
  size_t i = 0;
  for (; i + 1 < room && u.Get(s, i) != 0; ++i) u.Copy(d, i, s, i);
  u.Zero(d, i);
}

// The source is not read past its terminator; the second loop fills what is left. With count 5,
// "ab" gives two copied units and three zeros, while "abcdef" gives five units and no terminator.
void CopyCount(const Units& u, void* d, const void* s, size_t count) {
  size_t i = 0;
  for (; i < count && u.Get(s, i) != 0; ++i) u.Copy(d, i, s, i);
  for (; i < count; ++i) u.Zero(d, i);
}

// Callers pass only unequal values; equal ones would come out as 1.
int Sign(uint32_t a, uint32_t b) { return a < b ? -1 : 1; }

// Character value and byte length as the walks see them: the terminator gives
// (0, unit size), an invalid or cut-short position (0, 0).
struct Char {
  uint32_t value;
  int bytes;
  CharReadStatus status;
};

Char ReadAt(const void* p, CharCodeId code) {
  Char c{0, 0, kCharEnd};
  int units;
  c.status = ReadCharCodeChar(p, code, &c.value, &c.bytes, &units);
  if (c.status == kCharEnd) {
    c.value = 0;
    // Giving the terminator a real length lets a prefix sort first: for "ab" against "abc" in a
    // one-byte code both lengths are 1, so the values 0 and 0x43 decide and the result is -1.
    c.bytes = GetCharUnitSize(code);
  } else if (c.status != kCharRead) {
    c.value = 0;
    c.bytes = 0;
  }
  return c;
}

// Rewrites characters in place, which works because the ranges passed in are ASCII letters and the
// shifted letter is an ASCII letter too. A negative delta wraps in unsigned arithmetic to the
// right value: 0x61 with -0x20 gives 0x41.
void* ChangeCase(CharCodeId code, void* s, uint32_t from, uint32_t to, int delta) {
  const int unit = GetCharUnitSize(code);
  if (unit < 0) return nullptr;
  auto* p = static_cast<uint8_t*>(s);
  for (;;) {
    uint32_t v = 0;
    int bytes = 0, units = 0;
    const CharReadStatus status = ReadCharCodeChar(p, code, &v, &bytes, &units);
    if (status == kCharEnd || status == kCharCutShort) break;
    if (status == kCharInvalid) {
      p += unit;  // not the start of a character: pass one unit
      continue;
    }
    if (v >= from && v <= to) WriteCharCodeChar(v + delta, code, p);
    // One-byte codes step two bytes over any multi-byte character, so the rest
    // of a long UTF-8 character is passed byte by byte as invalid positions.
    if (unit == 1) p += bytes > 1 ? 2 : 1;
    else p += (size_t)unit * units;
  }
  return s;
}

}  // namespace

int CharCodeStringLength(CharCodeId code, const void* s) {
  const Units u(code);
  if (u.size < 0) return 0;
  return (int)u.Length(s);
}

int CopyCharCodeString(CharCodeId code, void* destination, const void* source) {
  const Units u(code);
  if (u.size < 0) return 0;
  size_t i = 0;
  // Runs forwards and tests the source as it goes, so the destination must not begin inside the
  // source string: the copy would overwrite the terminator before reaching it.
  for (; u.Get(source, i) != 0; ++i) u.Copy(destination, i, source, i);
  u.Zero(destination, i);
  return (int)i;
}

void AppendCharCodeString(CharCodeId code, void* destination, const void* source) {
  const Units u(code);
  if (u.size < 0) return;
  const size_t start = u.Length(destination);
  // Length counts units, so the offset is scaled to bytes: three two-byte units put the new text
  // at byte 6.
  CopyCharCodeString(code, static_cast<uint8_t*>(destination) + start * u.size, source);
}

void CopyCharCodeStringSized(CharCodeId code, void* destination, size_t size, const void* source) {
  const Units u(code);
  if (u.size < 0) return;
  // Rounds down, so a trailing partial unit is never written: 7 bytes of two-byte units give room
  // 3, that is two units and the terminator.
  const size_t room = size / (size_t)u.size;
  if (room < 1) return;
  CopyBounded(u, destination, room, source);
}

void AppendCharCodeStringSized(CharCodeId code, void* destination, size_t size, const void* source) {
  const Units u(code);
  if (u.size < 0) return;
  const size_t room = size / (size_t)u.size;
  if (room < 1) return;
  // Never looks past the buffer for the end of the destination string.
  size_t start = 0;
  while (start < room && u.Get(destination, start) != 0) ++start;
  // Also covers a buffer without a terminator, where start equals room; it is left as it is. With
  // room 8 and start 5, three units remain, for two more characters' units and the zero.
  if (start >= room - 1) return;
  CopyBounded(u, static_cast<uint8_t*>(destination) + start * u.size, room - start, source);
}

void CopyCharCodeStringN(CharCodeId code, void* destination, const void* source, int count) {
  const Units u(code);
  // The count is tested while still signed, as a negative one would turn into a huge size_t.
  if (u.size < 0 || count < 1) return;
  CopyCount(u, destination, source, (size_t)count);
}

void CopyCharCodeStringCountSized(CharCodeId code, void* destination, size_t size, const void* source,
                                  int count) {
  const Units u(code);
  if (u.size < 0 || count < 1) return;
  size_t n = (size_t)count;
  const size_t room = size / (size_t)u.size;
  // The buffer limit replaces the count, so padding stops there too: count 10 with 8 bytes of
  // two-byte units handles 4 units.
  if (n > room) n = room;
  CopyCount(u, destination, source, n);
}

int CompareCharCodeString(CharCodeId code, const void* a, const void* b) {
  const Units u(code);
  if (u.size < 0) return 0;
  for (size_t i = 0;; ++i) {
    const uint32_t x = u.Get(a, i), y = u.Get(b, i);
    if (x != y) return Sign(x, y);
    if (x == 0) return 0;
  }
}

int CompareCharCodeStringN(CharCodeId code, const void* a, const void* b, int count) {
  const Units u(code);
  if (u.size < 0) return 0;
  // A count of zero or less compares nothing and yields 0, and a shared terminator ends the loop
  // before the count does.
  for (int i = 0; i < count; ++i) {
    const uint32_t x = u.Get(a, i), y = u.Get(b, i);
    if (x != y) return Sign(x, y);
    if (x == 0) return 0;
  }
  return 0;
}

int CompareCharCodeStringNoCase(CharCodeId code, const void* a, const void* b) {
  if (GetCharUnitSize(code) < 0) return 0;
  // Folds to upper case, which decides where the signs between the two alphabets sort: '_' (0x5F)
  // comes after 'a', folded to 0x41.
  auto fold = [](uint32_t v) { return v >= 0x61 && v <= 0x7A ? v - 0x20 : v; };
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  for (;;) {
    const Char ca = ReadAt(pa, code), cb = ReadAt(pb, code);
    if (ca.value == 0 && cb.value == 0) return 0;  // both end here
    const uint32_t va = fold(ca.value), vb = fold(cb.value);
    if (va != vb || ca.bytes != cb.bytes) {
      // Length outranks value, so a one-byte character sorts before a two-byte one whatever their
      // values.
      if (ca.bytes != cb.bytes) return ca.bytes < cb.bytes ? -1 : 1;
      return Sign(va, vb);
    }
    // Reached only with equal folded values and equal lengths, so both strings advance in step.
    pa += ca.bytes;
    pb += cb.bytes;
  }
}

int CompareCharCodeStringEq(CharCodeId code, const void* s, const char* oneByteText) {
  const Units u(code);
  if (u.size < 0) return 0;
  for (size_t i = 0;; ++i) {
    // The cast stops bytes from 0x80 up being sign-extended where char is signed; 0xE9 must
    // compare as 0xE9, not 0xFFFFFFE9.
    const uint32_t x = u.Get(s, i), y = (uint8_t)oneByteText[i];
    if (x != y) return Sign(x, y);
    if (x == 0) return 0;
  }
}

void* FindCharCodeChar(CharCodeId code, const void* s, uint32_t value) {
  const int unit = GetCharUnitSize(code);
  if (unit < 0) return nullptr;
  const auto* p = static_cast<const uint8_t*>(s);
  for (;;) {
    uint32_t v = 0;
    int bytes = 0, units = 0;
    const CharReadStatus status = ReadCharCodeChar(p, code, &v, &bytes, &units);
    // The end is tested before the value, so searching for 0 gives null rather than the
    // terminator's position.
    if (status == kCharEnd || status == kCharCutShort) return nullptr;
    if (status == kCharInvalid) {
      p += unit;
      continue;
    }
    if (v == value) return const_cast<uint8_t*>(p);
    // Passes the whole character, so its later bytes can't be taken for a match.
    p += bytes;
  }
}

void* FindCharCodeSubstring(CharCodeId code, const void* s, const void* part) {
  const Units u(code);
  if (u.size < 0) return nullptr;
  const size_t m = u.Length(part);
  // An empty part matches at the start, even in an empty string.
  if (m == 0) return const_cast<void*>(s);
  const size_t n = u.Length(s);
  // Written as a sum because n - m would wrap when part is longer than s. Positions advance by
  // units, without regard to character boundaries.
  for (size_t start = 0; start + m <= n; ++start) {
    size_t k = 0;
    while (k < m && u.Get(s, start + k) == u.Get(part, k)) ++k;
    if (k == m) return const_cast<uint8_t*>(static_cast<const uint8_t*>(s) + start * u.size);
  }
  return nullptr;
}

void* LowerCaseCharCodeString(CharCodeId code, void* s) { return ChangeCase(code, s, 0x41, 0x5A, 0x20); }

void* UpperCaseCharCodeString(CharCodeId code, void* s) { return ChangeCase(code, s, 0x61, 0x7A, -0x20); }

}  // namespace ReRaz
