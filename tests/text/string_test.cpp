// String functions per character code.
#include <gtest/gtest.h>

#include "Core/RzString.h"
#include "TextTestSupport.h"

using namespace ReRaz;
using namespace rztext;

TEST(CodeString, LengthCountsUnits) {
  // A unit is the code's fixed-size element, not a character: this one emoji is a surrogate pair
  // and counts 2, the kana below is one character of 3 bytes and counts 3, and code 32767 has
  // 4-byte units.
  EXPECT_EQ(2, CharCodeStringLength(1200, U16({0xD83D, 0xDE00}).data()));
  EXPECT_EQ(3, CharCodeStringLength(65001, Str("\xE3\x81\x82").data()));
  EXPECT_EQ(1, CharCodeStringLength(32767, Z(B({0, 0, 0, 0x41}), 4).data()));
  // Code 1250 is not handled by these functions: the length is 0, comparisons further down report
  // equality, and the case change returns null.
  EXPECT_EQ(0, CharCodeStringLength(1250, Str("abc").data()));
}

TEST(CodeString, SizedCopyCutsToWholeUnitsAndTerminates) {
  const Bytes abc = U16({'a', 'b', 'c'});
  // The size is in bytes and is rounded down to whole 2-byte units, the last of which goes to the
  // terminator. Size 5 gives 2 units, so 'a' and a zero; size 1 gives none, so nothing is written.
  // The 0xEE filling shows which bytes were left alone.
  const struct { size_t size; Bytes expected; } cases[] = {
      {5, B({'a', 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE})},
      {6, B({'a', 0, 'b', 0, 0, 0, 0xEE, 0xEE})},
      {1, B({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})},
      {8, B({'a', 0, 'b', 0, 'c', 0, 0, 0})},
  };
  for (const auto& c : cases) {
    Bytes out(8, 0xEE);
    CopyCharCodeStringSized(1200, out.data(), c.size, abc.data());
    EXPECT_EQ(Hex(c.expected), Hex(out)) << c.size;
  }
  Bytes out(12, 0xEE);
  // 7 bytes hold one whole 4-byte unit, and the terminator takes it, so no character is copied.
  CopyCharCodeStringSized(32766, out.data(), 7, Z(B({'a', 0, 0, 0, 'b', 0, 0, 0}), 4).data());
  EXPECT_EQ(Hex(B({0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})), Hex(out));
}

TEST(CodeString, AppendSizedNeverOverfills) {
  char buffer[10] = "123456789";
  // Nine characters and the terminator already fill the 10 bytes, so nothing can be added. In the
  // next case 8 bytes hold "ab", five more characters and the terminator.
  AppendCharCodeStringSized(65001, buffer, sizeof buffer, "x");
  EXPECT_STREQ("123456789", buffer);
  char small[8] = "ab";
  AppendCharCodeStringSized(65001, small, sizeof small, "cdefghij");
  EXPECT_STREQ("abcdefg", small);
  // A destination without a terminator inside its size is left alone.
  char full[4] = {'w', 'x', 'y', 'z'};
  AppendCharCodeStringSized(65001, full, sizeof full, "q");
  EXPECT_EQ('z', full[3]);
  char unbounded[16] = "ab";
  AppendCharCodeString(65001, unbounded, "cd");
  EXPECT_STREQ("abcd", unbounded);
}

TEST(CodeString, CopyNPadsWithZerosAndMayLeaveNoTerminator) {
  // The fifth byte is a guard: the count of 4 covers two characters and two padding zeros, and the
  // 9 must stay.
  uint8_t out[5] = {9, 9, 9, 9, 9};
  CopyCharCodeStringN(65001, out, "ab", 4);
  EXPECT_EQ(Hex(B({'a', 'b', 0, 0, 9})), Hex(Bytes(out, out + 5)));
  uint8_t two[3] = {9, 9, 9};
  CopyCharCodeStringN(65001, two, "ab", 2);
  EXPECT_EQ(Hex(B({'a', 'b', 9})), Hex(Bytes(two, two + 3)));
  // A count of 0 writes nothing, not even a terminator, so the 'a' of the previous copy is still
  // there.
  CopyCharCodeStringN(65001, two, "zz", 0);
  EXPECT_EQ('a', two[0]);
  uint8_t sized[4] = {9, 9, 9, 9};
  // The size of 3 caps the count of 10. All three bytes go to characters and none to a terminator,
  // unlike CopyCharCodeStringSized.
  CopyCharCodeStringCountSized(65001, sized, 3, "abcdef", 10);
  EXPECT_EQ(Hex(B({'a', 'b', 'c', 9})), Hex(Bytes(sized, sized + 4)));
}

TEST(CodeString, Comparisons) {
  // Results are exactly -1, 0 or 1. In the 1201 row the units are 0x0100 and 0x00FF, so the first
  // is greater; read low byte first they would be 0x0001 and 0xFF00 and the order would turn
  // round.
  const struct { CharCodeId code; Bytes a, b; int result; } cases[] = {
      {65001, Str("ab"), Str("abc"), -1},
      {65001, Str("b"), Str("abc"), 1},
      {65001, Str(""), Str(""), 0},
      {65001, Str("\xFF"), Str("\x01"), 1},  // unsigned units
      {1200, U16({0xFF21}), U16({0x41}), 1},
      {1201, Z(B({0x01, 0x00}), 2), Z(B({0x00, 0xFF}), 2), 1},  // read in the code's byte order
      {1250, Str("a"), Str("b"), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.result, CompareCharCodeString(c.code, c.a.data(), c.b.data())) << Hex(c.a);
  EXPECT_EQ(0, CompareCharCodeStringN(65001, "abX", "abY", 2));
  EXPECT_EQ(-1, CompareCharCodeStringN(65001, "abX", "abY", 3));
  // The terminator ends the comparison before the count of 10 is used up.
  EXPECT_EQ(0, CompareCharCodeStringN(65001, "ab", "ab", 10));
  EXPECT_EQ(0, CompareCharCodeStringN(65001, "a", "b", 0));
  // The second string is plain char text whatever the code of the first, so one literal serves
  // 2-byte and 4-byte units alike.
  EXPECT_EQ(0, CompareCharCodeStringEq(1200, U16({'.', '.'}).data(), ".."));
  EXPECT_EQ(1, CompareCharCodeStringEq(1200, U16({'.', '.'}).data(), "."));
  EXPECT_EQ(-1, CompareCharCodeStringEq(32766, Z(B({'.', 0, 0, 0}), 4).data(), ".."));
}

TEST(CodeString, CompareIgnoringAsciiCase) {
  // In the 932 row 0x61 and 0x41 are the second bytes of two-byte characters, though they equal
  // ASCII 'a' and 'A'. Folding byte by byte would wrongly make the two strings equal.
  const struct { CharCodeId code; Bytes a, b; int result; } cases[] = {
      {65001, Str("Data.Bin"), Str("data.bin"), 0},
      {65001, Str("abc"), Str("ABD"), -1},
      {65001, Str("ab"), Str("abc"), -1},
      {65001, Str("abc"), Str("ab"), 1},
      {65001, Str("\xC3\xA9"), Str("z"), 1},  // byte lengths decide
      {65001, Str("z"), Str("\xC3\xA9"), -1},
      {1200, U16({0xFF41}), U16({0xFF21}), 1},  // full-width letters are not folded
      {932, Str("\x82\x61"), Str("\x82\x41"), 1},  // nor second bytes
      {1250, Str("a"), Str("b"), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.result, CompareCharCodeStringNoCase(c.code, c.a.data(), c.b.data())) << Hex(c.a);
}

TEST(CodeString, FindCharacterWalksWholeCharacters) {
  const Bytes sjis = Str("\x95\x5C\x5C");
  // The first 0x5C is the second byte of the character 0x955C, so the match is the one at offset
  // 2. A two-byte character is searched for as lead byte * 256 + second byte.
  EXPECT_EQ(sjis.data() + 2, FindCharCodeChar(932, sjis.data(), 0x5C));
  EXPECT_EQ(sjis.data(), FindCharCodeChar(932, sjis.data(), 0x955C));
  // Searching for 0 gives null, not the terminator's position as strchr would.
  EXPECT_EQ(nullptr, FindCharCodeChar(932, sjis.data(), 0));
  const Bytes pair = U16({0xD83D, 0xDE00, 0xDE00});
  // The offset is in bytes: the first 0xDE00 belongs to the pair and is passed over with it, so
  // the lone one at unit 2, byte 4, is found.
  EXPECT_EQ(pair.data() + 4, FindCharCodeChar(1200, pair.data(), 0xDE00));
  EXPECT_EQ(pair.data(), FindCharCodeChar(1200, pair.data(), 0x1F600));
  const Bytes broken = Str("\x80z");  // an invalid position is passed by one unit
  EXPECT_EQ(broken.data() + 1, FindCharCodeChar(65001, broken.data(), 'z'));
  // A lead byte cut off by the terminator is no character and does not match its own value.
  EXPECT_EQ(nullptr, FindCharCodeChar(932, Bytes{0x82, 0x00}.data(), 0x82));
}

TEST(CodeString, FindSubstringByUnits) {
  const Bytes aab = Str("aab");
  // The attempt at offset 0 fails on its second unit, and the search must then resume at offset 1,
  // not after the units already compared.
  EXPECT_EQ(aab.data() + 1, FindCharCodeSubstring(65001, aab.data(), "ab"));
  EXPECT_EQ(nullptr, FindCharCodeSubstring(65001, aab.data(), "abc"));
  EXPECT_EQ(aab.data(), FindCharCodeSubstring(65001, aab.data(), ""));
  EXPECT_EQ(nullptr, FindCharCodeSubstring(65001, "", "a"));
  const Bytes sjis = Str("\x82\x61" "a");  // a match may start on a second byte
  EXPECT_EQ(sjis.data() + 1, FindCharCodeSubstring(932, sjis.data(), "a"));
  const Bytes wide = U16({'x', 'a', 'b'});
  EXPECT_EQ(wide.data() + 2, FindCharCodeSubstring(1200, wide.data(), U16({'a', 'b'}).data()));
}

TEST(CodeString, CaseChangesTouchOnlyAsciiLetters) {
  const struct { CharCodeId code; bool upper; Bytes in, out; } cases[] = {
      {932, true, Str("\x82\x61" "a"), Str("\x82\x61" "A")},
      {1200, false, U16({'A', 0xFF21}), U16({'a', 0xFF21})},
      {1252, true, Str("\xE9x"), Str("\xE9X")},
      {65001, true, Str("a\xE3\x81\x82z"), Str("A\xE3\x81\x82Z")},
      {65001, true, Str("a\x80q"), Str("A\x80Q")},
      {1200, true, U16({0xD83D, 0xDE00, 'q'}), U16({0xD83D, 0xDE00, 'Q'})},
      {32767, false, Z(B({0, 0, 0, 'Q'}), 4), Z(B({0, 0, 0, 'q'}), 4)},
      {932, true, Bytes{'a', 0x82, 0x00}, Bytes{'A', 0x82, 0x00}},  // cut short: stops
  };
  for (const auto& c : cases) {
    // The functions change the text in place and return the same pointer, so each row works on a
    // copy of its input.
    Bytes s = c.in;
    void* r = c.upper ? UpperCaseCharCodeString(c.code, s.data()) : LowerCaseCharCodeString(c.code, s.data());
    EXPECT_EQ(s.data(), r);
    EXPECT_EQ(Hex(c.out), Hex(s)) << Hex(c.in);
  }
  char text[] = "abc";
  EXPECT_EQ(nullptr, UpperCaseCharCodeString(1250, text));
  EXPECT_STREQ("abc", text);
}
