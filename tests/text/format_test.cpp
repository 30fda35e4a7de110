// The engine formatter: its output is its own (not the C runtime's).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Core/RzCharCode.h"
#include "Core/RzFormat.h"
#include "TextTestSupport.h"

using namespace ReRaz;
using namespace rztext;

namespace {

// Narrow output in UTF-8 with the wide code 1200.
template <class... A>
std::string F(const char* format, A... args) {
  char buffer[1024];
  // Fills the buffer with a nonzero byte, so that the zero found by strlen must come from the
  // formatter and not from a cleared buffer.
  std::memset(buffer, 0x55, sizeof buffer);
  const int n = FormatCharCodeString(65001, 0, 65001, 1200, buffer, sizeof buffer, format, args...);
  // The count leaves out the terminator. Output with a zero unit inside would fail here, because
  // strlen stops at the first one.
  EXPECT_EQ((int)std::strlen(buffer), n) << format;
  return std::string(buffer);
}

// Wide output (1200) with the narrow code 65001.
template <class... A>
std::u16string W(const char16_t* format, A... args) {
  char16_t buffer[256];
  // The size is given in output units, not bytes: 256 char16_t. The second argument of 1 makes %s
  // and %c take wide arguments and %S and %C narrow ones; F passes 0 for the reverse.
  FormatCharCodeString(1200, 1, 65001, 1200, buffer, 256, format, args...);
  return std::u16string(buffer);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Format, StringsAndCharactersInBothCodes) {
  EXPECT_EQ(u"ab|\x3042", W(u"%s|%S", u"ab", "\xE3\x81\x82"));
  EXPECT_EQ("ab|\xE3\x81\x82", F("%s|%S", "ab", u"\x3042"));
  EXPECT_EQ(u"x|a", W(u"%c|%C", u'x', 'a'));  // %C: a narrow character in wide output
  EXPECT_EQ("   ab", F("%5.2s", "abcdef"));
  EXPECT_EQ("x    ", F("%-5c", 'x'));
  EXPECT_EQ("000ab", F("%05s", "ab"));
  EXPECT_EQ("ab   ", F("%-05s", "ab"));  // zero flag ignored when left-justified
  EXPECT_EQ("0000x", F("%05c", 'x'));
  EXPECT_EQ("[]", F("[%s]", (const char*)nullptr));
  // A null string prints nothing and also drops the width, so no ten spaces appear.
  EXPECT_EQ("[]", F("[%10s]", (const char*)nullptr));
  EXPECT_EQ("ab", F("%hs%ls", "a", "b"));  // length modifiers do not change s
  // Precision and width count output units, so a cut can split a character.
  EXPECT_EQ("\xE3\x81", F("%.2s", "\xE3\x81\x82"));
  // A character without a mapping becomes a zero unit, which ends the text.
  char ascii[8];
  // Called directly because the result 3 counts the zero unit in the middle, where the strlen
  // check in F would see a length of 1.
  EXPECT_EQ(3, FormatCharCodeString(32765, 1, 32765, 1200, ascii, 8, "a%cb", 0x3042));
  EXPECT_EQ(Hex(B({'a', 0, 'b', 0})), Hex(Bytes(ascii, ascii + 4)));
}

TEST(Format, Integers) {
  // Several results differ from standard C: a zero value with precision 0 still prints "0", and #
  // prefixes even zero ("0x0", "00"). A precision switches off zero padding, hence the spaces in "
  // 005". With h the low 16 bits count: 0x18001 becomes 0x8001, which is -32767 signed and 32769
  // unsigned.
  const struct { const char* format; long long value; const char* expected; } cases[] = {
      {"%+d", 5, "+5"}, {"% d", 5, " 5"}, {"%+u", 5, "5"}, {"% u", 5, "5"}, {"%05d", -42, "-0042"},
      {"%5.3d", 7, "  007"}, {"%-6x", 255, "ff    "}, {"%#X", 255, "0XFF"}, {"%.0d", 0, "0"},
      {"%.3d", 0, "000"}, {"%#x", 0, "0x0"}, {"%#o", 0, "00"}, {"%#o", 8, "010"}, {"%#u", 8, "8"},
      {"%d", -2147483647 - 1, "-2147483648"}, {"%u", -1, "4294967295"}, {"%hd", 0x18001, "-32767"},
      {"%hu", 0x18001, "32769"}, {"%-+5d|", 3, "+3   |"}, {"%+05d", 3, "+0003"}, {"%08.3d", 5, "     005"},
      {"%#08x", 255, "0x0000ff"}, {"%-#8x|", 255, "0xff    |"}, {"%i", -9, "-9"}, {"%o", 8, "10"},
      {"%wd", 12, "12"}, {"%I32d", -12, "-12"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, F(c.format, (int)c.value)) << c.format;
  // The same 64-bit argument reads differently by sign: %Id keeps the low 32 bits, 5, while %Iu
  // prints all of it, 4294967296 + 5.
  EXPECT_EQ("5", F("%Id", 0x100000005ll));
  EXPECT_EQ("4294967301", F("%Iu", 0x100000005ll));
  EXPECT_EQ("-9223372036854775808", F("%lld", std::numeric_limits<long long>::min()));
  EXPECT_EQ("18446744073709551615", F("%I64u", ~0ull));
  EXPECT_EQ("ffffffffffffffff", F("%llx", ~0ull));
  EXPECT_EQ("0000000000001234", F("%p", (void*)0x1234));
  // Pointers print as 16 digits whatever the precision; with # the prefix is a capital 0X, and the
  // width counts it.
  EXPECT_EQ("0000000000001234", F("%.3p", (void*)0x1234));
  EXPECT_EQ("  0X0000000000001234", F("%#20p", (void*)0x1234));
  EXPECT_EQ("    7", F("%*d", 5, 7));
  // In standard C this would left-justify to "7    ".
  EXPECT_EQ("7", F("%*d", -5, 7));  // a negative width is no width
  EXPECT_EQ("  007", F("%5.*d", 3, 7));
  EXPECT_EQ("7", F("%.*d", -1, 7));
  EXPECT_EQ("7    |", F("%-*d|", 5, 7));
}

TEST(Format, FixedNotation) {
  // Exact ties stay on the lower digit in these cases: 0.125 gives 0.12, 2.5 gives 2 and
  // 123456789.25 gives .2. A carry can run into the integer part, as 0.96 to 1.0 shows, and
  // negative zero prints without a sign.
  const struct { const char* format; double value; const char* expected; } cases[] = {
      {"%.2f", 0.125, "0.12"}, {"%.2f", 0.126, "0.13"}, {"%.0f", 2.5, "2"}, {"%.0f", 2.6, "3"},
      {"%#.0f", 3.0, "3."}, {"%f", 1.5, "1.500000"}, {"%f", 0.0, "0.000000"}, {"%f", -0.0, "0.000000"},
      {"%f", -1.25, "-1.250000"}, {"%+.1f", 2.0, "+2.0"}, {"% .1f", 2.0, " 2.0"}, {"%08.2f", -3.5, "-0003.50"},
      {"%-8.2f|", 3.5, "3.50    |"}, {"%8.2f", 3.5, "    3.50"}, {"%.3f", 9.9995, "9.999"},
      {"%.1f", 0.96, "1.0"}, {"%.0f", 1e15, "1000000000000000"}, {"%.1f", 123456789.25, "123456789.2"},
      {"%010.0f", 5.0, "0000000005"}, {"%.10f", 0.1, "0.1000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, F(c.format, c.value)) << c.format << " " << c.value;
  // The largest double has 309 integer digits.
  EXPECT_EQ(309u, F("%.0f", std::numeric_limits<double>::max()).size());
}

TEST(Format, ExponentAndGeneralNotation) {
  // Exponents have at least three digits. %g goes to exponent form when the exponent is below -4
  // or reaches the precision, 6 by default: 100000 has exponent 5 and stays fixed, 1000000 has 6
  // and becomes 1e+006. It strips trailing zeros unless # is given, and a precision of 0 acts as
  // 1.
  const struct { const char* format; double value; const char* expected; } cases[] = {
      {"%e", 12345.678, "1.234568e+004"}, {"%E", 0.0, "0.000000E+000"}, {"%.2e", 1.5, "1.50e+000"},
      {"%e", 1e-300, "1.000000e-300"}, {"%.0e", 5.0, "5e+000"}, {"%#.0e", 5.0, "5.e+000"},
      {"%.1e", 9.96, "1.0e+001"}, {"%e", -2.0, "-2.000000e+000"},
      {"%g", 100000.0, "100000"}, {"%g", 1000000.0, "1e+006"}, {"%g", 0.0001, "0.0001"},
      {"%g", 0.00001, "1e-005"}, {"%g", 123.450, "123.45"}, {"%#g", 1.5, "1.50000"}, {"%g", 0.0, "0"},
      {"%G", 1e-10, "1E-010"}, {"%g", 1.5e20, "1.5e+020"}, {"%#g", 1e20, "1.00000e+020"},
      {"%.3g", 3.14159, "3.14"}, {"%.0g", 2.0, "2"}, {"%g", 9.9999999, "10"}, {"%g", 0.000123456, "0.000123457"},  // digits by repeated x10 in doubles
      
      {"%10.3g|", 3.14159, "      3.14|"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, F(c.format, c.value)) << c.format << " " << c.value;
}

TEST(Format, HexFloat) {
  // Without a precision, six hexadecimal digits are printed. 255 is 1.9921875 * 2^7, whose
  // fraction is FE in hexadecimal.
  EXPECT_EQ("0x1.000000p+0", F("%a", 1.0));
  EXPECT_EQ("0x1.FE0000P+7", F("%A", 255.0));
  EXPECT_EQ("0x0.000000p+0", F("%a", 0.0));
  EXPECT_EQ("0x1.8p-1", F("%.1a", 0.75));
  EXPECT_EQ("-0x1p+1", F("%.0a", -2.0));
  EXPECT_EQ("0x1.p+1", F("%#.0a", 2.0));
}

TEST(Format, InfinityAndNotANumber) {
  // The marker text is rounded as if its characters were digits. With one place, "1.#INF" is cut
  // after '#', the next character 'I' is above '5', and so '#' is raised to '$'. Two places raise
  // 'I' to 'J' and three 'N' to 'O'; four need no raise, as '0' follows. A negative NaN shows no
  // sign, a negative infinity does.
  const struct { const char* format; double value; const char* expected; } cases[] = {
      {"%f", -kInf, "-1.#INF00"}, {"%+f", kNan, "+1.#QNAN0"}, {"%.1f", kInf, "1.$"}, {"%.2f", kInf, "1.#J"},
      {"%.3f", kInf, "1.#IO"}, {"%.4f", kInf, "1.#INF"}, {"%.0f", kInf, "1"}, {"%#.0f", kInf, "1."},
      {"%.2f", kNan, "1.#R"}, {"%.3f", kNan, "1.#QO"}, {"%.4f", kNan, "1.#QNB"}, {"%f", -kNan, "1.#QNAN0"},
      {"%e", kInf, "1.#INF00e+000"}, {"%E", kNan, "1.#QNAN0E+000"}, {"%g", kInf, "1.#INF"}, {"%g", kNan, "1.#QNAN"},
      {"%.0g", kInf, "1"}, {"%a", kInf, "001.#INF00p+0"}, {"%A", kInf, "001.#INF00P+0"},
      {"%10f", kInf, "  1.#INF00"}, {"%010f", -kInf, "-01.#INF00"}, {"%-10f|", kInf, "1.#INF00  |"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, F(c.format, c.value)) << c.format;
}

TEST(Format, InvalidAndSpecialSpecifications) {
  EXPECT_EQ("ab", F("ab%"));
  // An unknown conversion character prints as itself, and the width before it is lost, as "%5z"
  // shows.
  EXPECT_EQ("y", F("%y"));
  EXPECT_EQ("%", F("%%"));
  EXPECT_EQ("z", F("%5z"));
  EXPECT_EQ(" d", F("%5 d", 1));   // a flag after the width ends the specification
  EXPECT_EQ(".d", F("%5..d", 1));  // a second point
  // The broken specification takes no argument, so the 7 is still there for the following %d.
  EXPECT_EQ("5d7", F("%l5d%d", 7));  // a digit after a length modifier
  EXPECT_EQ("\n", F("%\n"));
  EXPECT_EQ("ab", F("a%nb"));
  EXPECT_EQ("ab", F("a%Zb"));
  EXPECT_EQ("3", F("%hld", 3));  // a further modifier replaces the first
  EXPECT_EQ("1    |", F("%-0*x|", 5, 1));  // flags around *, zero ignored when left-justified
}

TEST(Format, BufferLimitsAndCodes) {
  char small[4];
  // The result is the number of units written, not the length the full text would have had, as
  // snprintf would return.
  EXPECT_EQ(3, FormatCharCodeString(65001, 0, 65001, 1200, small, 4, "abcdef"));
  EXPECT_STREQ("abc", small);
  EXPECT_EQ(3, FormatCharCodeString(65001, 0, 65001, 1200, small, 4, "%d", 123456));
  EXPECT_STREQ("123", small);
  // A character that does not fit with the terminator ends the output.
  EXPECT_EQ(1, FormatCharCodeString(65001, 0, 65001, 1200, small, 4, "a\xE3\x81\x82"));
  EXPECT_STREQ("a", small);
  char one[1] = {'q'};
  // Room for one unit holds just the terminator; with size 0 the result is 0 as well.
  EXPECT_EQ(0, FormatCharCodeString(65001, 0, 65001, 1200, one, 1, "abc"));
  EXPECT_EQ(0, one[0]);
  EXPECT_EQ(0, FormatCharCodeString(65001, 0, 65001, 1200, one, 0, "abc"));
  EXPECT_EQ(0, FormatCharCodeString(1250, 0, 65001, 1200, small, 4, "abc"));
  // UTF-32BE output with a Shift-JIS-free format.
  uint8_t wide[32];
  // The format itself is in the output code, so its characters and its terminator are four bytes
  // each here.
  const uint8_t format32[] = {0, 0, 0, '%', 0, 0, 0, 'd', 0, 0, 0, 0};
  // The size 8 counts four-byte units and so equals the 32 bytes of the buffer.
  EXPECT_EQ(2, FormatCharCodeString(32767, 1, 65001, 32767, wide, 8, format32, 42));
  EXPECT_EQ(Hex(B({0, 0, 0, '4', 0, 0, 0, '2', 0, 0, 0, 0})), Hex(Bytes(wide, wide + 12)));
  // Huge widths and precisions stop at the buffer.
  char line[16];
  EXPECT_EQ(15, FormatCharCodeString(65001, 0, 65001, 1200, line, 16, "%*d", 2000000000, 1));
  EXPECT_EQ(15, FormatCharCodeString(65001, 0, 65001, 1200, line, 16, "%.2000000000f", 1.0));
  EXPECT_STREQ("1.0000000000000", line);
  EXPECT_EQ(15, FormatCharCodeString(65001, 0, 65001, 1200, line, 16, "%.*e", 2000000000, 0.5));
  // Without # the trailing zeros go, leaving "0.5"; the next call keeps them and fills the line.
  EXPECT_EQ(3, FormatCharCodeString(65001, 0, 65001, 1200, line, 16, "%.*g", 2000000000, 0.5));
  EXPECT_EQ(15, FormatCharCodeString(65001, 0, 65001, 1200, line, 16, "%#.*g", 2000000000, 0.5));
  EXPECT_EQ(15, FormatCharCodeString(65001, 0, 65001, 1200, line, 16, "%.*a", 2000000000, 0.5));
  EXPECT_EQ(15, FormatCharCodeString(65001, 0, 65001, 1200, line, 16, "%.*f", 2000000000, kInf));
  // Places beyond the marker are filled with '0': six characters of "1.#INF" and nine zeros make
  // 15.
  EXPECT_STREQ("1.#INF000000000", line);
}

TEST(Format, LongFormatsAndStringsUseTheHeap) {
  std::string format(6000, 'x');
  format += "%s|%S";
  std::u16string wide(700, u'\x3042');
  std::vector<char> out(40000);
  // Needs its own buffer, since the output is far longer than the 1024 bytes of F.
  const int n = FormatCharCodeString(65001, 0, 65001, 1200, out.data(), out.size(), format.c_str(), "end",
                                     wide.c_str());
  // The 6000 letters, "end", the bar and 700 characters of three UTF-8 bytes each.
  EXPECT_EQ(6000 + 3 + 1 + 700 * 3, n);
}

TEST(Format, RoundingNearTheLargestDoubleStaysFinite) {
  // The rounded value 2e308 exceeds the largest double, so rounding up the number itself would
  // give infinity. The hexadecimal form likewise carries its leading digit to 2 and keeps the
  // exponent 1023.
  EXPECT_EQ("2e+308", F("%.0e", std::numeric_limits<double>::max()));
  EXPECT_EQ("0x2p+1023", F("%.0a", std::numeric_limits<double>::max()));
  EXPECT_EQ("4.9e-324", F("%.1e", std::numeric_limits<double>::denorm_min()));
}

TEST(Format, IntegerToText) {
  char buffer[40];
  // The magnitude 2147483648 does not fit a signed 32-bit int, so negating the value as an int
  // would overflow. In base 2 it is a 1 and 31 zeros, which with sign and terminator take 34 of
  // the 40 bytes.
  EXPECT_STREQ("-2147483648", (char*)FormatIntCharCode(65001, INT32_MIN, buffer, 10));
  EXPECT_STREQ("-10000000000000000000000000000000", (char*)FormatIntCharCode(65001, INT32_MIN, buffer, 2));
  // 1295 is 35 * 36 + 35, the highest digit twice.
  EXPECT_STREQ("zz", (char*)FormatIntCharCode(65001, 36 * 36 - 1, buffer, 36));
  uint8_t wide[8];
  // No size is passed, so the caller must provide enough room: sign, digit and terminator take
  // three two-byte units here.
  FormatIntCharCode(1201, -7, wide, 10);
  EXPECT_EQ(Hex(B({0, '-', 0, '7', 0, 0})), Hex(Bytes(wide, wide + 6)));
}
