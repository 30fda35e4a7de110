/*
 * Reads formatted values out of text in a given character code, in the style of sscanf, and
 * converts decimal text to integers. The scanner first turns format and text into arrays of
 * character values, then walks both with the indices f and t, storing results through the variable
 * arguments. The number converters instead read the encoded text directly, sharing FindDigits to
 * pass spaces and a sign. Neither part keeps state between calls.
 */
#include "Core/RzScan.h"

#include <cmath>

#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

inline bool IsScanSpace(uint32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }
// Wider than the scanner's set: vertical tab and form feed count as space here too.
inline bool IsParseSpace(uint32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

// Returns -1 for a digit outside the radix, so an 8 ends an octal number.
int DigitValue(uint32_t c, int radix) {
  int d = -1;
  if (c >= '0' && c <= '9') d = (int)(c - '0');
  else if (c >= 'a' && c <= 'f') d = (int)(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') d = (int)(c - 'A' + 10);
  return d >= 0 && d < radix ? d : -1;
}

// Digits beyond this count are not consumed; they stay in the text for the next field.
constexpr int kMaxDigitsPerPart = 255;
constexpr int kScansetCapacity = 1023;

// Character values of a text, on the stack unless long.
struct ValueArray {
  // Aligned for uint32_t because Load reads the bytes as character values; the 4096 bytes used
  // hold 1024 of them.
  alignas(4) uint8_t stack[4096 + 64];
  uint32_t* values = nullptr;
  void* heap = nullptr;

  bool Load(const void* s, CharCodeId code) {
    // The call without a destination measures, and its result decides between stack and heap.
    const size_t bytes = ConvertToCodePoints(s, code, nullptr);
    values = reinterpret_cast<uint32_t*>(stack);
    if (bytes > 4096) {
      heap = RZ_ALLOC(bytes);
      if (!heap) return false;
      values = static_cast<uint32_t*>(heap);
    }
    ConvertToCodePoints(s, code, values);
    return true;
  }
  // Frees the heap copy on each way out of the scanner, including when the other array failed to
  // load.
  ~ValueArray() {
    if (heap) RZ_FREE(heap);
  }
};

enum class Size { None, H, L, I64 };

// Writes exactly 2, 4 or 8 bytes, so the argument must point to a type of that size; L stores 4
// bytes, as no modifier does. A value too wide is cut: 70000 with h stores 4464. The byte copy
// puts no alignment demand on the target.
void StoreInteger(void* target, Size size, int64_t value) {
  if (size == Size::I64) {
    int64_t v = value;
    __builtin_memcpy(target, &v, sizeof v);
  } else if (size == Size::H) {
    int16_t v = (int16_t)value;
    __builtin_memcpy(target, &v, sizeof v);
  } else {
    int32_t v = (int32_t)value;
    __builtin_memcpy(target, &v, sizeof v);
  }
}

}  // namespace

// The zero that ends the array is not a space, so the loop stops there.
int CountLeadingSpaces(const uint32_t* values) {
  int n = 0;
  while (IsScanSpace(values[n])) ++n;
  return n;
}

// Returns the number of fields counted, and 0 for a null argument, an empty format or a failed
// load. Fields stored before a mismatch remain stored. wideFlag chooses which code %s and %c
// write; %S and %C write the other one.
int ScanCharCodeStringV(CharCodeId textCode, int wideFlag, CharCodeId narrowCode, CharCodeId wideCode,
                        const void* text, const void* format, va_list args) {
  if (!text || !format) return 0;
  ValueArray textArray, formatArray;
  if (!formatArray.Load(format, textCode) || !textArray.Load(text, textCode)) return 0;
  const uint32_t* F = formatArray.values;
  const uint32_t* T = textArray.values;
  if (F[0] == 0) return 0;

  va_list ap;
  // Arguments are taken from a copy, so the caller's list is left for the caller to end. The
  // earlier returns come before the copy and need no va_end.
  va_copy(ap, args);
  const CharCodeId plainCode = wideFlag ? wideCode : narrowCode;
  const CharCodeId otherCode = wideFlag ? narrowCode : wideCode;
  int stored = 0;
  size_t f = 0, t = 0;

  while (F[f] != 0) {
    const uint32_t c = F[f];
    if (IsScanSpace(c)) {
      while (IsScanSpace(F[f])) ++f;
      while (IsScanSpace(T[t])) ++t;
      // When the text runs out after a space in the format, the scan ends, whatever the format
      // still holds.
      if (T[t] == 0) break;
      continue;
    }
    if (c != '%') {
      // A literal run: one text character per format character; a mismatch
      // stays consumed and stops only the comparison.
      bool compare = true;
      while (F[f] != 0 && !IsScanSpace(F[f]) && F[f] != '%') {
        if (compare) {
          if (T[t] == 0) {
            compare = false;
          } else {
            // Format abc on text axcd: a matches, x differs but is passed, and c is no longer
            // compared, so the next field starts reading at cd.
            compare = T[t] == F[f];
            ++t;
          }
        }
        ++f;
      }
      continue;
    }
    ++f;  // past '%'
    if (F[f] == 0) break;
    if (F[f] == '%') {
      if (T[t] != 0) ++t;
      ++f;
      continue;
    }
    bool suppress = false;
    if (F[f] == '*') {
      suppress = true;
      ++f;
    }
    // -1 means that no width was given.
    int64_t width = -1;
    if (F[f] >= '0' && F[f] <= '9') {
      int n = 0;
      const int32_t w = ScanDigitsToNumber(F + f, &n);
      f += (size_t)n;
      // A width of 0, or a format that ends right after the width, ends the scan.
      if (w <= 0 || F[f] == 0) break;
      width = w;
    }
    Size size = Size::None;
    if (F[f] == 'h' || F[f] == 'H') {
      size = Size::H;
      ++f;
    } else if (F[f] == 'l' || F[f] == 'L') {
      size = Size::L;
      ++f;
    } else if (F[f] == 'I' && F[f + 1] == '6' && F[f + 2] == '4') {
      size = Size::I64;
      f += 3;
    }
    const uint32_t conversion = F[f];
    if (conversion == 0) break;
    const int64_t limit = width < 0 ? INT64_MAX : width;

    // A break inside the switch leaves just the switch, so a failed field sets this flag for the
    // test at the bottom of the loop.
    bool stop = false;
    switch (conversion) {
      case 'd': case 'D': case 'u': case 'U': case 'o': case 'O': case 'x': case 'X': case 'i': case 'I': {
        while (IsScanSpace(T[t])) ++t;
        // Counts sign and prefix as well as digits against the width: %3d on -1234 takes -12 and
        // leaves 34.
        int64_t taken = 0;
        bool negative = false;
        if (T[t] == '-' && taken < limit) {
          negative = true;
          ++t;
          ++taken;
          if (taken >= limit) {
            stop = true;
            break;
          }
        }
        int radix = 10;
        if (conversion == 'o' || conversion == 'O') radix = 8;
        if (conversion == 'x' || conversion == 'X') radix = 16;
        if (conversion == 'i' || conversion == 'I') {
          if (T[t] == '0') {
            // The 0 is a prefix: octal digits or x and hex digits must follow.
            ++t;
            ++taken;
            // With %i, 017 gives 15 and 0x1F gives 31.
            radix = 8;
            if (taken < limit && T[t] == 'x') {
              ++t;
              ++taken;
              radix = 16;
            }
          }
        }
        // Unsigned, so that a long number wraps modulo 2^64 instead of overflowing a signed type;
        // the negation below relies on the same arithmetic.
        uint64_t value = 0;
        int digits = 0;
        while (taken < limit && digits < kMaxDigitsPerPart) {
          const int d = DigitValue(T[t], radix);
          if (d < 0) break;
          value = value * (uint64_t)radix + (uint64_t)d;
          ++digits;
          ++t;
          ++taken;
        }
        if (digits == 0) {
          stop = true;
          break;
        }
        if (negative) value = 0 - value;
        // A suppressed field has consumed its text but takes no argument and isn't counted.
        if (!suppress) {
          StoreInteger(va_arg(ap, void*), size, (int64_t)value);
          ++stored;
        }
        ++f;
        break;
      }
      case 'e': case 'f': case 'g': case 'E': case 'F': case 'G': {
        while (IsScanSpace(T[t])) ++t;
        int64_t taken = 0;
        bool negative = false;
        if (T[t] == '-' && taken < limit) {
          negative = true;
          ++t;
          ++taken;
          if (taken >= limit) {
            stop = true;
            break;
          }
        }
        uint8_t intDigits[kMaxDigitsPerPart], fracDigits[kMaxDigitsPerPart];
        int intCount = 0, fracCount = 0;
        while (taken < limit && intCount < kMaxDigitsPerPart && T[t] >= '0' && T[t] <= '9') {
          intDigits[intCount++] = (uint8_t)(T[t++] - '0');
          ++taken;
        }
        if (taken < limit && T[t] == '.') {
          ++t;
          ++taken;
          while (taken < limit && fracCount < kMaxDigitsPerPart && T[t] >= '0' && T[t] <= '9') {
            fracDigits[fracCount++] = (uint8_t)(T[t++] - '0');
            ++taken;
          }
        }
        // One digit on either side of the point is enough: .5 and 5. are accepted, a lone point
        // ends the scan.
        if (intCount == 0 && fracCount == 0) {
          stop = true;
          break;
        }
        int64_t exponent = 0;
        if (taken < limit && (T[t] == 'e' || T[t] == 'E')) {
          ++t;
          ++taken;
          bool expNegative = false;
          if (taken < limit && (T[t] == '+' || T[t] == '-')) {
            expNegative = T[t] == '-';
            ++t;
            ++taken;
          }
          int expCount = 0;
          while (taken < limit && expCount < kMaxDigitsPerPart && T[t] >= '0' && T[t] <= '9') {
            // Past a few thousand the factor is already 0 or infinite.
            if (exponent < 100000) exponent = exponent * 10 + (T[t] - '0');
            ++t;
            ++taken;
            ++expCount;
          }
          if (expNegative) exponent = -exponent;
        }
        double value = 0, power = 1.0;
        // Integer digits are added from the units upwards and fraction digits from the tenths
        // downwards; 12.5 becomes 2 + 10 + 0.5.
        for (int k = intCount - 1; k >= 0; --k) {
          value += intDigits[k] * power;
          power *= 10.0;
        }
        power = 1.0;
        for (int k = 0; k < fracCount; ++k) {
          power /= 10.0;
          value += fracDigits[k] * power;
        }
        if (negative) value = -value;
        // Zero skips the scaling because zero times an infinite factor would be NaN.
        if (exponent != 0 && value != 0) {
          double factor = 1.0;
          const int64_t steps = exponent < 0 ? -exponent : exponent;
          // Stops as soon as the factor reaches 0 or infinity, so a huge exponent costs a few
          // hundred steps at most.
          for (int64_t k = 0; k < steps && factor != 0 && !std::isinf(factor); ++k)
            factor = exponent < 0 ? factor / 10.0 : factor * 10.0;
          value *= factor;
        }
        if (!suppress) {
          void* target = va_arg(ap, void*);
          // The l modifier selects a double; without it the target must be a float.
          if (size == Size::L) {
            __builtin_memcpy(target, &value, sizeof value);
          } else {
            const float v = (float)value;
            __builtin_memcpy(target, &v, sizeof v);
          }
          ++stored;
        }
        ++f;
        break;
      }
      case 'c': case 'C': case 's': case 'S': {
        const bool isString = conversion == 's' || conversion == 'S';
        const CharCodeId code = (conversion == 'c' || conversion == 's') ? plainCode : otherCode;
        const int unit = GetCharUnitSize(code);
        if (unit < 0) {
          stop = true;
          break;
        }
        if (isString) {
          while (IsScanSpace(T[t])) ++t;
          if (T[t] == 0) {
            stop = true;  // nothing left to read into the string
            break;
          }
        }
        // The width counts units of the destination code, not characters. Without a width, %c
        // takes one unit and %s runs to the next space, so its target must hold the whole word and
        // a terminator.
        const int64_t units = width < 0 ? (isString ? INT64_MAX : 1) : width;
        uint8_t* target = suppress ? nullptr : static_cast<uint8_t*>(va_arg(ap, void*));
        int64_t used = 0;
        while (T[t] != 0 && !(isString && IsScanSpace(T[t]))) {
          uint32_t v = T[t];
          if (code != textCode) v = ConvertCharBetweenCodes(v, textCode, code);
          int bytes = WriteCharCodeChar(v, code, nullptr);
          if (bytes == 0) {
            v = 0;  // no mapping: written as a zero unit
            bytes = unit;
          }
          const int64_t need = bytes / unit;
          // A character is stored whole or left in the text. With %3s and characters of 1, 1 and 2
          // units, the third would make 4, so two units are written and the third character waits.
          if (used + need > units) break;  // never more than the width's units
          if (target) target += WriteCharCodeChar(v, code, target);
          used += need;
          ++t;
          if (used >= units) break;
        }
        // Only strings get a terminator; the units written by %c stand alone.
        if (isString && target) WriteCharCodeChar(0, code, target);
        if (!suppress) ++stored;
        ++f;
        break;
      }
      // Reads a set of characters, then copies text while it matches. Spaces at the start of the
      // text are dropped first, so a set containing a space can match one only after some other
      // character.
      case '[': {
        if (size != Size::None) {
          stop = true;
          break;
        }
        ++f;
        bool negate = false;
        if (F[f] == '^') {
          negate = true;
          ++f;
        }
        uint32_t set[kScansetCapacity + 1];
        int setCount = 0;
        auto add = [&](uint32_t v) {
          if (setCount < kScansetCapacity) set[setCount++] = v;  // further entries are ignored
        };
        bool closed = false;
        if (F[f] == ']') {
          closed = true;  // "[]" and "[^]": an empty set
          ++f;
        }
        bool first = true;
        while (!closed && F[f] != 0) {
          if (F[f] == ']') {
            closed = true;
            ++f;
            break;
          }
          // A hyphen that is first or last in the set stands for itself. In [a-c] the a is already
          // in the set when the hyphen is reached; the range adds a, b and c, and the duplicate
          // does no harm.
          if (F[f] == '-' && !first && F[f + 1] != ']' && F[f + 1] != 0) {
            uint32_t a = set[setCount > 0 ? setCount - 1 : 0] & 0xFF, b = F[f + 1] & 0xFF;
            // A reversed range is turned round, so z-a means the same as a-z.
            if (a > b) {
              const uint32_t x = a;
              a = b;
              b = x;
            }
            for (uint32_t v = a; v <= b; ++v) add(v);
            f += 2;
            continue;
          }
          add(F[f]);
          first = false;
          ++f;
        }
        if (!closed) {
          stop = true;
          break;
        }
        set[setCount] = 0;
        while (IsScanSpace(T[t])) ++t;
        const int unit = GetCharUnitSize(textCode);
        uint8_t* target = suppress ? nullptr : static_cast<uint8_t*>(va_arg(ap, void*));
        int64_t used = 0;
        while (T[t] != 0) {
          bool inSet = false;
          for (int k = 0; k < setCount && !inSet; ++k) inSet = set[k] == T[t];
          // Ends the field at the first character outside a plain set or inside a negated one:
          // %[^,] on ab,c stores ab and leaves the comma.
          if (inSet == negate) break;
          const int bytes = WriteCharCodeChar(T[t], textCode, nullptr);
          const int64_t need = bytes / unit;
          if (used + need > limit) break;
          if (target) target += WriteCharCodeChar(T[t], textCode, target);
          used += need;
          ++t;
        }
        if (target) WriteCharCodeChar(0, textCode, target);
        // Counted even when no character matched; the target then holds an empty string.
        if (!suppress) ++stored;
        break;  // f is already past ']'
      }
      default:
        // Counts as a field and is then matched as an ordinary character.
        if (!suppress) ++stored;
        break;
    }
    if (stop) break;
  }
  va_end(ap);
  return stored;
}

int ScanCharCodeString(CharCodeId textCode, int wideFlag, CharCodeId narrowCode, CharCodeId wideCode,
                       const void* text, const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = ScanCharCodeStringV(textCode, wideFlag, narrowCode, wideCode, text, format, args);
  va_end(args);
  return n;
}

namespace {

// Walks the text to its digits: returns false when there are none.
bool FindDigits(CharCodeId code, const void* text, bool& negative, const uint8_t*& digits) {
  // On success, digits points at the first digit, past the spaces and at most one sign. The helper
  // next() reads without advancing, so p moves by bytes only once a character is accepted. A
  // failed read counts as 0, which is neither space nor digit and so ends the walk.
  const auto* p = static_cast<const uint8_t*>(text);
  uint32_t v = 0;
  int bytes = 0;
  auto next = [&]() {
    if (ReadCharCodeChar(p, code, &v, &bytes, nullptr) != kCharRead) v = 0;
    return v;
  };
  while (IsParseSpace(next())) p += bytes;
  negative = false;
  if (v == '-' || v == '+') {
    negative = v == '-';
    p += bytes;
    next();
  }
  if (v < '0' || v > '9') return false;
  digits = p;
  return true;
}

}  // namespace

// Clamps to the int32_t range instead of wrapping, and gives 0 when no digits are found.
int32_t CharCodeStrToInt(CharCodeId code, const void* text) {
  if (!text) return 0;
  bool negative;
  const uint8_t* p;
  if (!FindDigits(code, text, negative, p)) return 0;
  // Collect the digits' values, then add them from the last one backwards.
  uint8_t last10[10];
  int count = 0;
  bool highNonZero = false;  // a non-zero digit beyond the tenth from the right
  uint32_t v;
  int bytes;
  int total = 0;
  const uint8_t* q = p;
  // A first pass counts the digits so that the second knows how far each one is from the right.
  while (ReadCharCodeChar(q, code, &v, &bytes, nullptr) == kCharRead && v >= '0' && v <= '9') {
    q += bytes;
    ++total;
  }
  q = p;
  for (int i = 0; i < total; ++i) {
    ReadCharCodeChar(q, code, &v, &bytes, nullptr);
    q += bytes;
    const uint8_t d = (uint8_t)(v - '0');
    // INT32_MAX has ten digits, so a non-zero digit further left already means overflow, while
    // leading zeros there are harmless. The ten kept digits sum to at most 9999999999, which fits
    // int64_t.
    if (total - i > 10) {
      if (d != 0) highNonZero = true;
    } else {
      last10[count++] = d;
    }
  }
  if (highNonZero) return negative ? INT32_MIN : INT32_MAX;
  int64_t sum = 0, multiplier = 1;
  for (int i = count - 1; i >= 0; --i) {
    sum += last10[i] * multiplier;
    multiplier *= 10;
  }
  // 2147483648 with a minus sign is exactly INT32_MIN, so clamping gives the right value there
  // too.
  if (negative) return sum > 2147483647 ? INT32_MIN : (int32_t)-sum;
  return sum >= 2147483647 ? INT32_MAX : (int32_t)sum;
}

// Unlike CharCodeStrToInt this does not clamp: the value wraps modulo 2^64, and a run of 256 or
// more digits returns -1.
int64_t CharCodeStrToInt64(CharCodeId code, const void* text) {
  if (!text) return 0;
  bool negative;
  const uint8_t* p;
  if (!FindDigits(code, text, negative, p)) return 0;
  uint64_t value = 0;
  int count = 0;
  uint32_t v;
  int bytes;
  while (ReadCharCodeChar(p, code, &v, &bytes, nullptr) == kCharRead && v >= '0' && v <= '9') {
    if (++count >= 256) return -1;
    value = value * 10u + (v - '0');
    p += bytes;
  }
  return (int64_t)(negative ? 0 - value : value);
}

}  // namespace ReRaz
