/*
 * Formats printf-style text straight into a bounded buffer in a chosen character code.
 * FormatCharCodeStringV turns the format into code points, parses each specification into a
 * FieldLayout, takes its arguments in order and hands the value to a field writer for integers,
 * floating point, characters or strings. The field writers share one Output, which holds back room
 * for the terminator, so output that does not fit is cut short and still terminated.
 * Floating-point digits are generated here by repeated scaling, not by the C library, and gathered
 * in a FloatText before padding is worked out. The remaining entry points wrap this core, except
 * FormatIntCharCode, which writes a plain integer without bounds.
 */
#include "Core/RzFormat.h"

#include <cmath>

#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Core/RzMemory.h"
#include "Core/RzDigitRun.h"
#include "Core/RzString.h"

namespace ReRaz {

namespace {

// Lower-case digits come first and capitals 16 places later, so index 16 + 10 gives 'A'.
const char kDigits[] = "0123456789abcdef0123456789ABCDEF";

// The output buffer. Every character is written only when it and one
// terminator still fit.
struct Output {
  // Invariant: used + term never exceeds size. FormatCharCodeStringV sets term to the byte length
  // of one terminator and relies on that room being left at the end.
  uint8_t* base;
  size_t size;  // bytes
  size_t used;
  size_t term;
  CharCodeId code;

  bool Put(uint32_t value) {
    const size_t room = size - used;
    // The first call only measures. With 2-byte characters and a 2-byte terminator, 4 bytes must
    // be left before anything is written; a length of 0 is treated like a full buffer.
    const int n = EncodeCharCode(value, code, nullptr, room);
    if (n == 0 || room < (size_t)n + term) return false;
    EncodeCharCode(value, code, base + used, room);
    used += (size_t)n;
    return true;
  }

  bool PutRepeated(uint32_t value, int64_t count) {
    // A negative count writes nothing and succeeds, so callers may pass a padding that came out
    // below zero.
    for (int64_t i = 0; i < count; ++i)
      if (!Put(value)) return false;
    return true;
  }

  bool PutAscii(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
      if (!Put((uint8_t)text[i])) return false;
    return true;
  }

  // Copies whole code units of the output code as they are.
  bool PutUnits(const uint8_t* units, size_t count, int unitSize) {
    for (size_t i = 0; i < count; ++i) {
      // Room is checked per code unit here, not per character, in line with StringField, which
      // counts width and precision in units.
      if (size - used < (size_t)unitSize + term) return false;
      for (int k = 0; k < unitSize; ++k) base[used + k] = units[i * unitSize + k];
      used += (size_t)unitSize;
    }
    return true;
  }

  // Lets the main loop stop as soon as nothing but the terminator can follow, without reading
  // further arguments.
  bool Full() const { return size - used <= term; }
};

struct FieldLayout {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  // -1 must stay distinct from 0: a precision of 0 is a real request, while -1 selects the default
  // of the conversion.
  int64_t width = -1;      // none
  int64_t precision = -1;  // none
};

// ---- Integers ----------------------------------------------------------------

void IntegerField(Output& out, uint64_t magnitude, bool negative, bool signedDecimal, int radix,
                  const FieldLayout& s, bool capitals) {
  char digits[72];
  int count = 0;
  // Runs at least once, so zero prints as one digit even with precision 0. Digits come out least
  // significant first and are written backwards by body.
  do {
    digits[count++] = kDigits[(capitals ? 16 : 0) + magnitude % (uint64_t)radix];
    magnitude /= (uint64_t)radix;
  } while (magnitude != 0);
  const int64_t minimum = s.precision >= 0 ? s.precision : 1;
  const int64_t zeros = minimum > count ? minimum - count : 0;
  char sign = 0;
  if (signedDecimal) sign = negative ? '-' : s.plus ? '+' : s.space ? ' ' : 0;
  const char* prefix = "";
  if (s.alt && !signedDecimal) {
    if (radix == 8) prefix = "0";
    if (radix == 16) prefix = capitals ? "0X" : "0x";
  }
  const size_t prefixLength = prefix[0] ? (prefix[1] ? 2 : 1) : 0;
  // An explicit precision turns zero padding off for integers, so pad zeros and precision zeros
  // never occur together.
  const bool zeroPad = s.zero && !s.left && s.precision < 0;
  // For -42 with width 8 and precision 4: count 2, zeros 2, sign 1, so pad is 3 and the field is
  // three spaces and -0042.
  const int64_t pad = (s.width < 0 ? 0 : s.width) - zeros - (sign ? 1 : 0) - (int64_t)prefixLength - count;

  // Zero padding goes between the sign or prefix and the digits, while space padding stays outside
  // the body. False means the buffer is full, and the rest of the field is then given up.
  auto body = [&]() {
    if (sign && !out.Put((uint8_t)sign)) return false;
    if (!out.PutAscii(prefix, prefixLength)) return false;
    if (zeroPad && !out.PutRepeated('0', pad)) return false;
    if (!out.PutRepeated('0', zeros)) return false;
    for (int i = count - 1; i >= 0; --i)
      if (!out.Put((uint8_t)digits[i])) return false;
    return true;
  };
  if (s.left) {
    if (body()) out.PutRepeated(' ', pad);
  } else {
    if (!zeroPad && !out.PutRepeated(' ', pad)) return;
    body();
  }
}

// ---- Floating point -------------------------------------------------------------

// Text of a magnitude: head, then `zeros` zero digits, then tail. Digits past
// the point that a double can still produce are stored; beyond that every
// digit is 0 (the fraction reaches zero after at most ~1075 steps), so huge
// precisions need no storage.
struct FloatText {
  // Enough for the largest head: up to 400 integer digits, the point and kMaxStoredDigits fraction
  // digits.
  static constexpr size_t kHeadCapacity = 2200;
  char head[kHeadCapacity];
  size_t headLength = 0;
  uint64_t zeros = 0;
  char tail[24];
  size_t tailLength = 0;

  void Add(char c) {
    if (headLength < kHeadCapacity) head[headLength++] = c;
  }
  void AddTail(char c) {
    if (tailLength < sizeof tail) tail[tailLength++] = c;
  }
  uint64_t Length() const { return headLength + zeros + tailLength; }
};

constexpr size_t kMaxStoredDigits = 1400;

// The lowest digit of x in the base, held within 0..base - 1 so that it can index a digit table:
// 123 in base 10 gives 3.
inline int DigitOf(double x, double base) {
  const double d = std::trunc(std::fmod(x, base));
  if (!(d >= 0)) return 0;  // never expected; keeps a NaN out of the cast
  return d > base - 1 ? (int)(base - 1) : (int)d;
}

// Generates `count` digits of frac in the base, dividing scale by the base per
// digit. Stops storing once frac is 0 (all further digits are 0). Returns
// whether all count digits were really generated (only then can rounding
// apply).
bool FractionDigits(double& frac, double& scale, int64_t count, double base, char* store,
                    size_t& stored, uint64_t& zeros) {
  stored = 0;
  zeros = 0;
  // For 0.625 and a count of 5 this stores 6, 2 and 5, then finds frac at 0 and reports 2 zeros.
  for (int64_t k = 0; k < count; ++k) {
    if (frac == 0 || stored >= kMaxStoredDigits) {
      zeros = (uint64_t)(count - k);
      return frac == 0;
    }
    frac *= base;
    // Keeps scale at the weight of the digit just made; the callers add it to the value to round
    // up by one in the last place.
    scale /= base;
    const int d = DigitOf(frac, base);
    frac -= d;
    // Floating-point error could leave frac just outside 0..1, which would spoil the next digit.
    if (!(frac >= 0 && frac < 1)) frac = 0;
    store[stored++] = (char)d;
  }
  return true;
}

void AppendExponent(FloatText& t, char mark, int exponent, int minDigits) {
  // With a minimum of 3 digits an exponent of 5 reads e+005; with 1 it reads p+5. The tail is kept
  // apart from the head because the run of zeros goes between them.
  t.AddTail(mark);
  t.AddTail(exponent < 0 ? '-' : '+');
  unsigned magnitude = exponent < 0 ? (unsigned)-exponent : (unsigned)exponent;
  char digits[12];
  int n = 0;
  do {
    digits[n++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  while (n < minDigits) digits[n++] = '0';
  while (n) t.AddTail(digits[--n]);
}

// Fixed notation: integer digits, point, p fraction digits.
void FixedText(double v, int64_t p, bool alt, FloatText& t) {
  char frac_digits[kMaxStoredDigits];
  size_t stored = 0;
  uint64_t zeros = 0;
  char int_digits[400];
  int int_count = 0;
  bool rounded = false;
  // Runs at most twice. Rounding adds one unit of the last place to v and generates the digits
  // again, so carries through nines need no code: 9.96 with one digit becomes 10.06 and prints
  // 10.0.
  for (;;) {
    double frac = std::fmod(v, 1.0);
    double ip = v - frac;
    int_count = 0;
    // The loop below makes no digit for a value under 1, so the single 0 before the point is
    // stored here.
    if (v < 1.0) {
      int_digits[int_count++] = 0;
    } else {
      while (ip >= 1.0 && int_count < 400) {
        const int d = DigitOf(ip, 10.0);
        int_digits[int_count++] = (char)d;
        ip = (ip - d) / 10.0;
      }
    }
    double scale = 1.0;
    const bool complete = FractionDigits(frac, scale, p, 10.0, frac_digits, stored, zeros);
    // The rounded flag stops a second round-up: 10.06 would otherwise qualify again. A remainder
    // of exactly one half stays down, so 2.5 with precision 0 prints 2.
    if (!rounded && complete && std::fmod(frac * 10.0, 10.0) > 5.0) {
      rounded = true;
      v += scale;  // scale <= 1: v stays finite
      continue;
    }
    break;
  }
  for (int i = int_count - 1; i >= 0; --i) t.Add((char)('0' + int_digits[i]));
  if (p > 0 || alt) t.Add('.');
  for (size_t i = 0; i < stored; ++i) t.Add((char)('0' + frac_digits[i]));
  t.zeros = zeros;
}

// Scientific digits: first digit, then `count` digits, exponent; one rounding.
struct SciDigits {
  int first = 0;
  char digits[kMaxStoredDigits];
  size_t stored = 0;
  uint64_t zeros = 0;
  int exponent = 0;
  double value = 0;  // v after rounding
  long long last_nonzero = -1;
};

// Splits v into m * scale with 1 <= m < 10 and scale = 10^exponent: 1234 gives 1.234, 1000 and 3.
void Normalise10(double v, double& m, double& scale, int& exponent) {
  m = v;
  scale = 1.0;
  exponent = 0;
  // Zero can never be scaled up to 1, so the first loop would not end.
  if (v == 0) return;
  while (m < 1.0) {
    m *= 10.0;
    scale /= 10.0;
    --exponent;
  }
  while (m >= 10.0) {
    m /= 10.0;
    scale *= 10.0;
    ++exponent;
  }
}

// Adds one to the last generated digit in decimal text, for the one case where
// adding the rounding scale to v would overflow to infinity.
void CarryDigits(int& first, char* digits, size_t stored, int& exponent, int base) {
  // A digit at base - 1 turns to 0 and passes the carry on. When the first digit overflows too, as
  // in 9.99, the result is 1.00 with the exponent one higher.
  for (size_t i = stored; i-- > 0;) {
    if (digits[i] + 1 < base) {
      ++digits[i];
      return;
    }
    digits[i] = 0;
  }
  if (first + 1 < base) {
    ++first;
    return;
  }
  first = 1;
  ++exponent;
}

void GenerateScientific(double v, int64_t count, SciDigits& s) {
  bool rounded = false;
  for (;;) {
    double m, scale;
    Normalise10(v, m, scale, s.exponent);
    s.first = DigitOf(m, 10.0);
    double frac = std::fmod(m, 1.0);
    // scale enters as the weight of the first digit in v and leaves as that of the last one, so it
    // can be added to v itself rather than to m.
    const bool complete = FractionDigits(frac, scale, count, 10.0, s.digits, s.stored, s.zeros);
    if (!rounded && complete && std::fmod(frac * 10.0, 10.0) > 5.0) {
      rounded = true;
      const double next = v + scale;
      if (!std::isinf(next)) {
        v = next;
        continue;
      }
      // The largest double, about 1.797e308, with precision 0 lands here: adding 1e308 would give
      // infinity, so the digit 1 is raised to 2 instead.
      CarryDigits(s.first, s.digits, s.stored, s.exponent, 10);
    }
    break;
  }
  s.value = v;
  // Stays -1 when only the first digit is significant; GeneralText derives from it how many
  // trailing zeros to drop.
  s.last_nonzero = -1;
  for (size_t i = 0; i < s.stored; ++i)
    if (s.digits[i] != 0) s.last_nonzero = (long long)i;
}

// Scientific notation with at least three exponent digits: 1500 with precision 2 gives 1.50e+003.
void ExponentText(double v, int64_t p, bool alt, bool capitals, FloatText& t) {
  SciDigits local;
  GenerateScientific(v, p, local);
  t.Add((char)('0' + local.first));
  if (p > 0 || alt) t.Add('.');
  for (size_t i = 0; i < local.stored; ++i) t.Add((char)('0' + local.digits[i]));
  t.zeros = local.zeros;
  AppendExponent(t, capitals ? 'E' : 'e', local.exponent, 3);
}

void GeneralText(double v, int64_t p, bool alt, bool capitals, FloatText& t) {
  // For this style precision counts significant digits, the first included, so 0 is raised to 1
  // and P - 1 digits are generated after the first.
  const int64_t P = p == 0 ? 1 : p;
  SciDigits s;
  GenerateScientific(v, P - 1, s);
  const int64_t E = s.exponent;
  const int64_t L = s.last_nonzero;
  // Exponents from -4 to P - 1 use fixed notation, others scientific. L - E + 1 fraction digits
  // reach the last nonzero digit: for 0.0012, E is -3 and L is 0, which gives 4.
  if (E >= -4 && E <= -1) {
    FixedText(s.value, alt ? P - E - 1 : L - E + 1, alt, t);
    return;
  }
  if (E >= 0 && E < P) {
    int64_t precision = alt ? P - E - 1 : L - E + 1;
    // Whole numbers ending in zeros go negative here: 1500 has E = 3 and L = 0, which gives -2.
    if (precision < 0) precision = 0;
    FixedText(s.value, precision, alt, t);
    return;
  }
  t.Add((char)('0' + s.first));
  // Trailing zeros are dropped unless the alternate form asks for them: 1234567 with precision 6
  // has E = 6 and prints 1.23457e+006.
  const int64_t follow = alt ? P - 1 : L + 1;
  if (follow > 0 || alt) t.Add('.');
  size_t shown = 0;
  for (; shown < s.stored && (int64_t)shown < follow; ++shown) t.Add((char)('0' + s.digits[shown]));
  if (follow > (int64_t)shown) t.zeros = (uint64_t)(follow - (int64_t)shown);
  AppendExponent(t, capitals ? 'E' : 'e', (int)E, 3);
}

void HexText(double v, int64_t p, bool alt, bool capitals, FloatText& t) {
  char digits[kMaxStoredDigits];
  size_t stored = 0;
  uint64_t zeros = 0;
  int lead = 0, exponent = 0;
  bool rounded = false;
  for (;;) {
    double m = v, scale = 1.0;
    exponent = 0;
    // Scales by powers of two until 1 <= m < 2, which leaves a leading digit of 1 and a binary
    // exponent. 10 becomes 1.25 with exponent 3, so precision 2 gives 1.40 and p+3. Zero is
    // skipped because it would never reach 1.
    if (v != 0) {
      while (m < 1.0) {
        m *= 2.0;
        scale /= 2.0;
        --exponent;
      }
      while (m >= 2.0) {
        m /= 2.0;
        scale *= 2.0;
        ++exponent;
      }
    }
    lead = (int)std::trunc(m);
    double frac = std::fmod(m, 1.0);
    // The scale shrinks by 1/16 per digit, as the digits do.
    const bool complete = FractionDigits(frac, scale, p, 16.0, digits, stored, zeros);
    // The same single rounding as in the decimal styles, with 8 as half of a base-16 digit.
    if (!rounded && complete && std::fmod(frac * 16.0, 16.0) > 8.0) {
      rounded = true;
      const double next = v + scale;
      if (!std::isinf(next)) {
        v = next;
        continue;
      }
      CarryDigits(lead, digits, stored, exponent, 16);
    }
    break;
  }
  t.Add('0');
  t.Add('x');
  t.Add(kDigits[(capitals ? 16 : 0) + lead]);
  if (p > 0 || alt) t.Add('.');
  for (size_t i = 0; i < stored; ++i) t.Add(kDigits[(capitals ? 16 : 0) + digits[i]]);
  t.zeros = zeros;
  AppendExponent(t, capitals ? 'P' : 'p', exponent, 1);
}

// "1.#INF00" and relatives; q picks the entry, the padding styles add zeros.
void SpecialText(bool nan, char conversion, int64_t p, bool alt, FloatText& t) {
  // Entries are picked by the number of characters wanted after the point, and the short ones end
  // as if the letters had been rounded like digits: infinity with precision 2 gives 1.#J.
  static const char* const kNan[] = {"1", "1.", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
  static const char* const kInf[] = {"1", "1.", "1.$", "1.#J", "1.#IO", "1.#INF"};
  const int64_t k = nan ? 5 : 4;
  const bool general = conversion == 'g' || conversion == 'G';
  const bool hex = conversion == 'a' || conversion == 'A';
  int64_t q = p;
  if (general) q = p >= 1 ? p - 1 : 0;
  if (hex) {
    t.Add('0');
    t.Add('0');
  }
  if (q == 0) {
    t.Add('1');
    if (alt) t.Add('.');
  } else {
    // With precision 6, infinity takes the last entry and two zeros (1.#INF00), and a NaN takes
    // its last entry and one zero (1.#QNAN0).
    const char* entry = (nan ? kNan : kInf)[(q < k ? q : k) + 1];
    for (const char* c = entry; *c; ++c) t.Add(*c);
    if (!general && q > k) t.zeros = (uint64_t)(q - k);
  }
  switch (conversion) {
    case 'e': case 'E':
      t.AddTail(conversion);
      for (const char* c = "+000"; *c; ++c) t.AddTail(*c);
      break;
    case 'a': case 'A':
      t.AddTail(conversion == 'a' ? 'p' : 'P');
      t.AddTail('+');
      t.AddTail('0');
      break;
    default:
      break;
  }
}

void FloatField(Output& out, double value, char conversion, const FieldLayout& s) {
  FloatText t;
  bool negative = false;
  // Without a precision, six digits are used in each floating-point style, hexadecimal included.
  const int64_t p = s.precision >= 0 ? s.precision : 6;
  if (std::isnan(value)) {
    SpecialText(true, conversion, p, s.alt, t);
  } else if (std::isinf(value)) {
    negative = value < 0;
    SpecialText(false, conversion, p, s.alt, t);
  } else {
    if (value < 0) {
      negative = true;
      value = -value;
    }
    value = std::fabs(value);  // negative zero prints without a sign
    switch (conversion) {
      case 'f': FixedText(value, p, s.alt, t); break;
      case 'e': case 'E': ExponentText(value, p, s.alt, conversion == 'E', t); break;
      case 'g': case 'G': GeneralText(value, p, s.alt, conversion == 'G', t); break;
      default: HexText(value, p, s.alt, conversion == 'A', t); break;
    }
  }
  const char sign = negative ? '-' : s.plus ? '+' : s.space ? ' ' : 0;
  // Unlike in IntegerField, a precision does not turn zero padding off: -3.14159 with width 8,
  // precision 2 and the zero flag prints -0003.14.
  const bool zeroPad = s.zero && !s.left;
  const int64_t pad = (s.width < 0 ? 0 : s.width) - (sign ? 1 : 0) - (int64_t)t.Length();
  auto body = [&]() {
    if (sign && !out.Put((uint8_t)sign)) return false;
    if (zeroPad && !out.PutRepeated('0', pad)) return false;
    if (!out.PutAscii(t.head, t.headLength)) return false;
    if (!out.PutRepeated('0', (int64_t)t.zeros)) return false;
    return out.PutAscii(t.tail, t.tailLength);
  };
  if (s.left) {
    if (body()) out.PutRepeated(' ', pad);
  } else {
    if (!zeroPad && !out.PutRepeated(' ', pad)) return;
    body();
  }
}

// ---- Characters and strings -------------------------------------------------------

void CharField(Output& out, uint32_t value, const FieldLayout& s) {
  // No width counts as 1, the character itself, so nothing is padded.
  const int64_t pad = (s.width < 0 ? 1 : s.width) - 1;
  if (s.left) {
    if (out.Put(value)) out.PutRepeated(' ', pad);
  } else {
    if (!out.PutRepeated(s.zero ? '0' : ' ', pad)) return;
    out.Put(value);
  }
}

void StringField(Output& out, const void* text, CharCodeId textCode, const FieldLayout& s) {
  // A null string prints nothing at all, not even the padding of its width.
  if (!text) return;
  const int unit = GetCharUnitSize(out.code);
  const void* units = text;
  uint8_t stackScratch[512];
  void* heapScratch = nullptr;
  // Text already in the output code is used in place; other text is converted whole, up to its
  // terminator, even when a precision will cut it.
  if (textCode != out.code) {
    // Room for 8 output units per source unit: enough for any expansion.
    const size_t sourceLength = (size_t)CharCodeStringLength(textCode, text);
    // With 1-byte output units up to 63 source units fit the stack buffer (8 * 64 = 512); longer
    // text goes to the heap.
    const size_t bytes = 8 * (sourceLength + 1) * (size_t)unit;
    void* scratch = stackScratch;
    if (bytes > sizeof stackScratch) {
      heapScratch = RZ_ALLOC(bytes);
      if (!heapScratch) return;
      scratch = heapScratch;
    }
    ConvertCharCodeStringEx(text, -1, textCode, scratch, bytes, out.code);
    units = scratch;
  }
  // Measured after the conversion, so width and precision count units of the output code, not of
  // the source text.
  int64_t n = CharCodeStringLength(out.code, units);
  if (s.precision >= 0 && n > s.precision) n = s.precision;
  const int64_t pad = (s.width < 0 ? 0 : s.width) - n;
  const auto* bytes = static_cast<const uint8_t*>(units);
  if (s.left) {
    if (out.PutUnits(bytes, (size_t)n, unit)) out.PutRepeated(' ', pad);
  } else {
    if (out.PutRepeated(s.zero ? '0' : ' ', pad)) out.PutUnits(bytes, (size_t)n, unit);
  }
  if (heapScratch) RZ_FREE(heapScratch);
}

// For numbers, L, W and I32 change nothing: the argument is still read as an int or unsigned int.
// String and character conversions ignore the modifier and choose their code by letter case alone.
enum class Length { None, H, L, LL, W, I, I32, I64 };

// One argument list walked by reference, so helpers can take arguments.
struct Args {
  va_list list;
};

}  // namespace

// The format text itself must be in outputCode. Returns the code units written without the
// terminator, so a shortened result cannot be told from a complete one by the return value alone.
int FormatCharCodeStringV(CharCodeId outputCode, int wideOutput, CharCodeId narrowCode,
                          CharCodeId wideCode, void* buffer, size_t bufferUnits, const void* format,
                          va_list args) {
  const int unit = GetCharUnitSize(outputCode);
  if (unit < 0 || !buffer) return 0;
  const size_t sizeBytes = bufferUnits * (size_t)unit;
  // The terminator's length is settled before anything is written, because each later write holds
  // back that much room; a 0 leaves the buffer untouched.
  const int term = EncodeCharCode(0, outputCode, nullptr, sizeBytes);
  if (term == 0) return 0;
  // Four zero bytes, so that it ends the text whatever the unit size of the output code.
  static const uint32_t kEmpty = 0;
  if (!format) format = &kEmpty;

  // The format as character values; on the stack unless it is long.
  alignas(4) uint8_t stackValues[4096 + 64];
  uint32_t* values = reinterpret_cast<uint32_t*>(stackValues);
  // The first call only asks for the size in bytes. Up to 4096 bytes, or 1024 values, stay on the
  // stack.
  const size_t valueBytes = ConvertToCodePoints(format, outputCode, nullptr);
  void* heapValues = nullptr;
  if (valueBytes > 4096) {
    heapValues = RZ_ALLOC(valueBytes);
    if (!heapValues) return 0;
    values = static_cast<uint32_t*>(heapValues);
  }
  ConvertToCodePoints(format, outputCode, values);

  Output out{static_cast<uint8_t*>(buffer), sizeBytes, 0, (size_t)term, outputCode};
  Args a;
  // Works on a copy, so the caller's list is not advanced; the va_end after the loop belongs to
  // this copy.
  va_copy(a.list, args);

  // Lower-case %s and %c take text in the output's own width, and the capitals take the other one.
  const CharCodeId plainCode = wideOutput ? wideCode : narrowCode;  // %s, %c
  const CharCodeId otherCode = wideOutput ? narrowCode : wideCode;  // %S, %C

  size_t i = 0;
  while (values[i] != 0) {
    if (values[i] != '%') {
      if (!out.Put(values[i])) break;
      ++i;
      if (out.Full()) break;
      continue;
    }
    if (values[i + 1] == '%') {
      if (!out.Put('%')) break;
      i += 2;
      if (out.Full()) break;
      continue;
    }
    // A conversion specification.
    FieldLayout s;
    Length length = Length::None;
    int stage = 0;  // 0 flags, 1 width digits seen, 2 after '.', 3 after a length modifier
    size_t j = i + 1;
    bool invalid = false;
    uint32_t conversion = 0;
    // A break inside the switch leaves only the switch; the scan goes on until a conversion letter
    // is found or invalid is set.
    while (!invalid && conversion == 0) {
      const uint32_t c = values[j];
      if (c == 0) break;  // a lone % at the end prints nothing
      if (c < 0x20 || c > 0x78) {
        invalid = true;
        break;
      }
      switch (c) {
        case ' ': case '#': case '+': case '-':
          if (stage != 0) {
            invalid = true;
            break;
          }
          if (c == ' ') s.space = true;
          if (c == '#') s.alt = true;
          if (c == '+') s.plus = true;
          if (c == '-') s.left = true;
          ++j;
          break;
        case '0':
          // A zero is a flag only before the width. In %08d it sets the flag and 8 is the width;
          // in %10d it is read as part of 10, and after a point it is a precision digit.
          if (stage == 0) {
            s.zero = true;
            ++j;
            break;
          }
          [[fallthrough]];
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
          if (stage == 3) {
            invalid = true;
            break;
          }
          int count = 0;
          const int32_t number = ScanDigitsToNumber(values + j, &count);
          j += (size_t)count;
          if (stage == 2) {
            // Digit runs wrap at 32 bits, so 3000000000 comes out negative and counts as no
            // precision.
            s.precision = number < 0 ? -1 : number;
          } else {
            s.width = number < 0 ? -1 : number;
            stage = 1;
          }
          break;
        }
        case '.':
          if (stage >= 2) {
            invalid = true;
            break;
          }
          stage = 2;
          // A point without digits means precision 0, not the default.
          s.precision = 0;
          ++j;
          break;
        case '*': {
          if (stage == 3) {
            invalid = true;
            break;
          }
          // Starred values are taken when they are met, so %*.*f uses up width, precision and then
          // the number. A negative width counts as none and does not select left alignment.
          const int v = va_arg(a.list, int);
          if (stage == 2) s.precision = v < 0 ? -1 : v;
          else s.width = v < 0 ? -1 : v;
          ++j;
          break;
        }
        case 'h': case 'l': case 'w':
          // Only two l in a row combine; otherwise the last modifier wins.
          if (c == 'l' && length == Length::L && stage == 3) length = Length::LL;
          else length = c == 'h' ? Length::H : c == 'l' ? Length::L : Length::W;
          stage = 3;
          ++j;
          break;
        case 'I':
          // The tests run left to right, so the second value is read only when the first was a
          // digit, and the scan never passes the format's terminator.
          if (values[j + 1] == '3' && values[j + 2] == '2') {
            length = Length::I32;
            j += 3;
          } else if (values[j + 1] == '6' && values[j + 2] == '4') {
            length = Length::I64;
            j += 3;
          } else {
            length = Length::I;
            ++j;
          }
          stage = 3;
          break;
        case 'c': case 'C': case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p':
        case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A': case 's': case 'S':
        case 'n': case 'Z':
          conversion = c;
          ++j;
          break;
        default:
          invalid = true;
          break;
      }
    }
    if (invalid) {
      // For example %5y prints y. When the offending character is itself a %, it starts a new
      // specification.
      i = j;  // drop the specification; the offending character is text
      continue;
    }
    if (conversion == 0) {
      i = j;  // the format ended inside the specification
      break;
    }
    i = j;
    switch (conversion) {
      case 'c': case 'C': {
        const CharCodeId code = conversion == 'c' ? plainCode : otherCode;
        uint32_t v = (uint32_t)va_arg(a.list, int);
        const int argUnit = GetCharUnitSize(code);
        // A char arrives promoted to int, perhaps sign-extended. Masking to the unit size brings
        // -23 back to the code 0xE9.
        if (argUnit == 1) v &= 0xFF;
        if (argUnit == 2) v &= 0xFFFF;
        if (code != outputCode) v = ConvertCharBetweenCodes(v, code, outputCode);
        CharField(out, v, s);
        break;
      }
      case 'd': case 'i': {
        int64_t v;
        // The cast cuts the promoted argument to 16 bits: 40000 prints as -25536.
        if (length == Length::H) v = (int16_t)va_arg(a.list, int);
        else if (length == Length::LL || length == Length::I64) v = va_arg(a.list, long long);
        else v = va_arg(a.list, int);
        const bool negative = v < 0;
        const uint64_t magnitude = negative ? 0 - (uint64_t)v : (uint64_t)v;
        IntegerField(out, magnitude, negative, true, 10, s, false);
        break;
      }
      case 'o': case 'u': case 'x': case 'X': {
        uint64_t v;
        if (length == Length::H) v = (uint16_t)va_arg(a.list, int);
        else if (length == Length::LL || length == Length::I || length == Length::I64)
          v = va_arg(a.list, unsigned long long);
        else v = va_arg(a.list, unsigned int);
        const int radix = conversion == 'o' ? 8 : conversion == 'u' ? 10 : 16;
        IntegerField(out, v, false, false, radix, s, conversion == 'X');
        break;
      }
      case 'p': {
        const uint64_t v = (uint64_t)(uintptr_t)va_arg(a.list, void*);
        FieldLayout ps = s;
        // Forces 16 capital digits with leading zeros, so 0x1A2B prints as 0000000000001A2B;
        // 0x-style prefixes appear only with the # flag.
        ps.precision = 16;
        IntegerField(out, v, false, false, 16, ps, true);
        break;
      }
      case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A':
        FloatField(out, va_arg(a.list, double), (char)conversion, s);
        break;
      case 's': case 'S':
        StringField(out, va_arg(a.list, const void*), conversion == 's' ? plainCode : otherCode, s);
        break;
      // These letters are accepted but print nothing and take no argument, so an argument passed
      // for one would be read by the next conversion.
      default:  // n, Z
        break;
    }
    if (out.Full()) break;
  }
  va_end(a.list);
  // This fits even after a cut, because Put and PutUnits never use up the last term bytes.
  EncodeCharCode(0, outputCode, out.base + out.used, out.size - out.used);
  if (heapValues) RZ_FREE(heapValues);
  return (int)(out.used / (size_t)unit);
}

int FormatCharCodeString(CharCodeId outputCode, int wideOutput, CharCodeId narrowCode,
                         CharCodeId wideCode, void* buffer, size_t bufferUnits, const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatCharCodeStringV(outputCode, wideOutput, narrowCode, wideCode, buffer, bufferUnits,
                                      format, args);
  va_end(args);
  return n;
}

int FormatCharCodeStringUnbounded(CharCodeId outputCode, int wideOutput, CharCodeId narrowCode,
                                  CharCodeId wideCode, void* buffer, const void* format, ...) {
  va_list args;
  va_start(args, format);
  // The limit only stands in for "no limit" and keeps the result within int; the caller must
  // supply a buffer that holds the whole text and its terminator.
  const int n = FormatCharCodeStringV(outputCode, wideOutput, narrowCode, wideCode, buffer, 0x7FFFFFFF,
                                      format, args);
  va_end(args);
  return n;
}

int FormatWideUnboundedV(CharCodeId outputCode, int wideOutput, CharCodeId narrowCode,
                         CharCodeId wideCode, void* buffer, const void* format, va_list args) {
  // The va_list form of the unbounded call. The output code still comes from the argument,
  // whatever the name says.
  return FormatCharCodeStringV(outputCode, wideOutput, narrowCode, wideCode, buffer, 0x7FFFFFFF, format,
                               args);
}

void* FormatIntCharCode(CharCodeId code, int32_t value, void* buffer, int radix) {
  // Radixes outside 2..36 fall back to 10. A minus sign is written in any radix, so -255 in base
  // 16 gives -ff.
  if (radix < 2 || radix > 36) radix = 10;
  static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  char digits[40];
  int n = 0;
  // Full magnitude also for the most negative value.
  uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  do {
    digits[n++] = kLetters[magnitude % (uint32_t)radix];
    magnitude /= (uint32_t)radix;
  } while (magnitude);
  // No size is checked here. In base 2 the buffer may need 34 characters: the sign, 32 digits and
  // the terminator.
  auto* p = static_cast<uint8_t*>(buffer);
  if (value < 0) p += WriteCharCodeChar('-', code, p);
  while (n) p += WriteCharCodeChar((uint8_t)digits[--n], code, p);
  WriteCharCodeChar(0, code, p);
  return buffer;
}

}  // namespace ReRaz
