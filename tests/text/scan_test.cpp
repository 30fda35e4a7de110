// The scanner and the decimal parsers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Core/RzCharCode.h"
#include "Core/RzScan.h"
#include "TextTestSupport.h"

using namespace ReRaz;
using namespace rztext;

namespace {

// Text and format in UTF-8; %s/%c store UTF-8, %S/%C UTF-16.
template <class... A>
int S(const char* text, const char* format, A... args) {
  return ScanCharCodeString(65001, 0, 65001, 1200, text, format, args...);
}

}  // namespace

TEST(Scan, DeviceIdentifiers) {
  int vid = -1, pid = -1;
  EXPECT_EQ(0, S("USB\\VID_045E&PID_028E", "VID_%4X", &vid));
  EXPECT_EQ(-1, vid);
  EXPECT_EQ(1, S("VID_045E&PID_028E", "VID_%4X", &vid));
  EXPECT_EQ(0x45E, vid);
  EXPECT_EQ(2, S("VID_045E&PID_028E", "VID_%4X&PID_%4X", &vid, &pid));
  EXPECT_EQ(0x28E, pid);
}

TEST(Scan, Integers) {
  int a = 0, b = 0;
  char rest[16] = {};
  EXPECT_EQ(2, S("-17abc", "%d%s", &a, rest));
  EXPECT_EQ(-17, a);
  EXPECT_STREQ("abc", rest);
  a = 99;
  // The scanner takes a minus sign but no plus, and a failed field leaves its argument alone,
  // hence the 99. The decimal parsers tested at the end do accept +7.
  EXPECT_EQ(0, S("+5", "%d", &a));
  EXPECT_EQ(99, a);
  EXPECT_EQ(2, S("12345", "%3d%d", &a, &b));
  EXPECT_EQ(123, a);
  EXPECT_EQ(45, b);
  EXPECT_EQ(0, S("-5", "%1d", &a));  // the width is used up by the sign
  EXPECT_EQ(1, S("0x1F", "%i", &a));
  EXPECT_EQ(31, a);
  EXPECT_EQ(1, S("017", "%i", &a));
  EXPECT_EQ(15, a);
  EXPECT_EQ(1, S("-9", "%i", &a));
  EXPECT_EQ(-9, a);
  // Only a lower-case x makes the hex prefix. Here the 0 is taken as the octal prefix, X is no
  // octal digit, and the field fails.
  EXPECT_EQ(0, S("0X1F", "%i", &a));
  EXPECT_EQ(0, S("0", "%i", &a));  // the 0 is only a prefix
  EXPECT_EQ(1, S("0x1F", "%x", &a));  // no prefix: reads the 0 and stops at x
  EXPECT_EQ(0, a);
  EXPECT_EQ(1, S("777", "%o", &a));
  // 7 * 64 + 7 * 8 + 7 = 511.
  EXPECT_EQ(511, a);
  EXPECT_EQ(1, S("  \t\r\n42", "%u", &a));
  EXPECT_EQ(42, a);
  EXPECT_EQ(0, S("\v42", "%u", &a));  // 0x0B is no scanner whitespace

  // The second element is a guard: %hd must store exactly 16 bits, so the 0x1111 beside it has to
  // survive. The words array does the same for the 32 bits of %ld.
  int16_t halves[2] = {0x1111, 0x1111};
  EXPECT_EQ(1, S("-2", "%hd", &halves[0]));
  EXPECT_EQ(-2, halves[0]);
  EXPECT_EQ(0x1111, halves[1]);
  int32_t words[2] = {0x11111111, 0x11111111};
  EXPECT_EQ(1, S("70000", "%ld", &words[0]));
  EXPECT_EQ(70000, words[0]);
  EXPECT_EQ(0x11111111, words[1]);
  int64_t wide = 0;
  EXPECT_EQ(1, S("-9000000000", "%I64d", &wide));
  EXPECT_EQ(-9000000000ll, wide);
  // The text is 2^64 + 1, which leaves 1 in 64 bits.
  EXPECT_EQ(1, S("18446744073709551617", "%I64u", &wide));  // wraps
  EXPECT_EQ(1, wide);
}

TEST(Scan, FloatingPoint) {
  float f = 0;
  double d = 0;
  EXPECT_EQ(1, S("1.5e3", "%f", &f));
  EXPECT_EQ(1500.0f, f);
  EXPECT_EQ(1, S("-2.25", "%lf", &d));
  EXPECT_EQ(-2.25, d);
  EXPECT_EQ(1, S(".5", "%f", &f));
  EXPECT_EQ(0.5f, f);
  EXPECT_EQ(1, S("25E-1", "%G", &f));
  EXPECT_EQ(2.5f, f);
  EXPECT_EQ(1, S("1e+2", "%e", &f));
  EXPECT_EQ(100.0f, f);
  // The 7 shows that an exponent with no digits before it fails the field and stores nothing.
  f = 7;
  EXPECT_EQ(0, S("e5", "%f", &f));
  EXPECT_EQ(7.0f, f);
  // Both fields store into f: the first takes 1.5 and stops at the second point, the next reads .5
  // and overwrites it.
  EXPECT_EQ(2, S("1.5.5", "%f%f", &f, &f));  // one point per field
  EXPECT_EQ(0.5f, f);
  EXPECT_EQ(1, S("12345", "%3lf", &d));
  EXPECT_EQ(123.0, d);
  // Huge exponents end quickly.
  EXPECT_EQ(1, S("1e999999999999999999999", "%lf", &d));
  EXPECT_TRUE(std::isinf(d));
  // A zero mantissa must stay zero however large the exponent; multiplying it by an infinite power
  // of ten would give NaN.
  EXPECT_EQ(1, S("0e999999999999", "%lf", &d));
  EXPECT_EQ(0.0, d);
  EXPECT_EQ(1, S("5e-99999999", "%lf", &d));
  EXPECT_EQ(0.0, d);
}

TEST(Scan, StringsCharactersAndSets) {
  char a[16] = {}, b[16] = {};
  EXPECT_EQ(1, S("two words", "%s", a));
  EXPECT_STREQ("two", a);
  EXPECT_EQ(2, S("abcdef", "%3s%s", a, b));
  EXPECT_STREQ("abc", a);
  EXPECT_STREQ("def", b);
  EXPECT_EQ(1, S("abcd", "%[a-c]", a));
  EXPECT_STREQ("abc", a);
  // Unlike %s, a set can take whitespace inside the field, so only the comma ends it.
  EXPECT_EQ(1, S("x y,z", "%[^,]", a));
  EXPECT_STREQ("x y", a);
  EXPECT_EQ(1, S("  x", "%[^,]", a));  // whitespace before the field is skipped
  EXPECT_STREQ("x", a);
  EXPECT_EQ(1, S("zzz", "%[a-c]", a));  // counts even when empty
  EXPECT_STREQ("", a);
  EXPECT_EQ(1, S("]]x", "%[]]", a));  // ']' first closes an empty set
  EXPECT_STREQ("", a);
  EXPECT_EQ(1, S("cab", "%[c-a]", a));  // reversed range
  EXPECT_STREQ("cab", a);
  // A minus sign right after the bracket stands for itself and opens no range.
  EXPECT_EQ(1, S("a-b", "%[-ab]", a));
  EXPECT_STREQ("a-b", a);
  EXPECT_EQ(0, S("abc", "%[abc", a));  // unclosed set ends the scan
  EXPECT_EQ(0, S("abc", "%h[abc]", a));
  EXPECT_EQ(1, S("abcdef", "%2[a-f]", a));
  EXPECT_STREQ("ab", a);

  char c[4] = {'.', '.', '.', '.'};
  EXPECT_EQ(1, S("xyz", "%2c", c));
  EXPECT_EQ('x', c[0]);
  EXPECT_EQ('y', c[1]);
  EXPECT_EQ('.', c[2]);  // no terminator
  EXPECT_EQ(1, S("", "%c", c));  // the text ends inside the field: still counts

  char16_t w[8] = {};
  EXPECT_EQ(1, S("\xE3\x81\x82z", "%S", w));
  EXPECT_EQ(u"\x3042z", std::u16string(w));
  // A width never lets a field write more units than it names.
  char16_t one[2] = {u'.', u'.'};
  // The character needs a surrogate pair, but the width allows one unit. Nothing is stored, not
  // even half a pair, yet the field counts. The narrow case below is the same with 3 UTF-8 bytes
  // against a width of 2.
  EXPECT_EQ(1, S("\xF0\x9F\x98\x80", "%1C", one));
  EXPECT_EQ(u'.', one[0]);
  char narrow[4] = {'.', '.', '.', '.'};
  EXPECT_EQ(1, S("\xE3\x81\x82", "%2c", narrow));
  EXPECT_EQ('.', narrow[0]);
  EXPECT_EQ(0, S("   ", "%s", a));  // nothing left for a string
}

TEST(Scan, LiteralsSuppressionAndCounting) {
  int a = 0, b = 0;
  // The suppressed field reads the 1 without storing or counting it, so a receives the second
  // number and the result is 1.
  EXPECT_EQ(1, S("1 2", "%*d %d", &a));
  EXPECT_EQ(2, a);
  EXPECT_EQ(1, S("50%", "%d%%", &a));
  EXPECT_EQ(1, S("%7", "%%%d", &a));
  EXPECT_EQ(7, a);
  EXPECT_EQ(1, S("x5", "a%d", &a));  // a mismatch stays consumed and scanning goes on
  EXPECT_EQ(5, a);
  EXPECT_EQ(1, S("1   ", "%d %d", &a, &b));  // text ends after whitespace
  // %y takes no argument, so &a belongs to %d and the result of 2 is higher than the number of
  // values stored.
  EXPECT_EQ(2, S("y3", "%y%d", &a));  // an unknown conversion counts, then matches as text
  EXPECT_EQ(3, a);
  EXPECT_EQ(0, S("5", "%0d", &a));
  EXPECT_EQ(0, S("5", "", &a));
  EXPECT_EQ(0, S("5", "%", &a));
}

TEST(Scan, WideTextAndCodes) {
  int v = 0;
  EXPECT_EQ(1, ScanCharCodeString(1200, 1, 65001, 1200, u"PID_028E", u"PID_%X", &v));
  EXPECT_EQ(0x28E, v);
  char narrow[8] = {};
  // With 1 as the second argument the two string forms trade places: %S now stores the third
  // argument's code, UTF-8, where S() has it store UTF-16.
  EXPECT_EQ(1, ScanCharCodeString(1200, 1, 65001, 1200, u"\x00e9t\x00e9", u"%S", narrow));
  EXPECT_STREQ("\xC3\xA9t\xC3\xA9", narrow);
  char ascii[4] = {};
  EXPECT_EQ(1, ScanCharCodeString(1200, 0, 32765, 1200, u"\x3042", u"%c", ascii));
  EXPECT_EQ(0, ascii[0]);  // no mapping: a zero unit
}

TEST(ScanNumbers, DecimalParsers) {
  // The 32-bit parser clamps to the int32_t range. The minimum is written as -2147483647 - 1
  // because 2147483648 does not fit an int before the minus applies.
  const struct { const char* text; int32_t value; } cases[] = {
      {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"0000000000001", 1},
      {"12abc", 12}, {"abc", 0}, {"  \t\v\f\r\n -42", -42}, {"+7", 7}, {"-", 0}, {"2147483647", 2147483647},
      {"2147483648", 2147483647}, {"-2147483647", -2147483647}, {"-2147483648", -2147483647 - 1},
      {"", 0}, {"00000000000000000000000000005", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, CharCodeStrToInt(65001, c.text)) << c.text;
  EXPECT_EQ(0, CharCodeStrToInt(65001, nullptr));
  EXPECT_EQ(-12, CharCodeStrToInt(1200, u" -12x"));
  // The 64-bit parser does not clamp here: 2^63 comes out as the smallest value.
  EXPECT_EQ(std::numeric_limits<int64_t>::min(), CharCodeStrToInt64(65001, "9223372036854775808"));
  EXPECT_EQ(-5, CharCodeStrToInt64(65001, "-5"));
  EXPECT_EQ(0, CharCodeStrToInt64(65001, "x"));
  // The limit lies between 255 and 256 digits: the longer text gives -1, the shorter one something
  // else.
  EXPECT_EQ(-1, CharCodeStrToInt64(65001, std::string(256, '1').c_str()));
  EXPECT_NE(-1, CharCodeStrToInt64(65001, std::string(255, '1').c_str()));
  std::string long_zeros(5000, '0');
  EXPECT_EQ(7, CharCodeStrToInt(65001, (long_zeros + "7").c_str()));

  const uint32_t digits[] = {'1', '2', 'x', 0};
  int count = 0;
  EXPECT_EQ(12, ScanDigitsToNumber(digits, &count));
  EXPECT_EQ(2, count);
  // The vertical tab ends the count at 4, in line with the failed scan of \v42 above, although
  // CharCodeStrToInt skips it.
  const uint32_t spaces[] = {' ', '\t', '\n', '\r', 0x0B, 'a', 0};
  EXPECT_EQ(4, CountLeadingSpaces(spaces));
}
