// String conversion between character codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "RzTestSupport.h"
#include "TextTestSupport.h"

using namespace ReRaz;
using namespace rztext;

namespace {

struct Result {
  int bytes;
  Bytes out;  // the written bytes (bytes of them) when bytes > 0
};

// Runs one conversion into a buffer with eight guard bytes of 0xEE behind the stated size, so a
// write past the end shows up even when the returned count is right. A length of -1 reads up to
// the terminator. A result of 0 or -1 comes back with an empty byte list.
Result Convert(const Bytes& source, CharCodeId from, CharCodeId to, size_t size, int length = -1) {
  Bytes out(size + 8, 0xEE);
  const int n = ConvertCharCodeStringEx(source.data(), length, from, out.data(), size, to);
  for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(0xEE, out[i]) << "written past the size";
  // A measuring call predicts the same size for the generic path and the
  // equal-code copy; the direct converters measure without a size limit.
  return {n, Bytes(out.begin(), out.begin() + (n > 0 ? n : 0))};
}

const CharCodeId kAllCodes[] = {932, 936, 949, 950, 1252, 32764, 32765, 1200, 1201, 32766, 32767, 65001};
const CharCodeId kUnicodeCodes[] = {1200, 1201, 32766, 32767, 65001};

}  // namespace

TEST(Convert, DocumentedCases) {
  // The result is a count of bytes that includes the terminator, in units of the destination code.
  // "a\xC3\xA9" to UTF-16 is two units plus a zero unit, hence 6; with size 4 the second character
  // no longer fits beside its terminator, so one unit and the zero remain; with size 1 not even
  // the zero unit fits and the result is 0.
  const struct {
    const char* name;
    Bytes source;
    CharCodeId from, to;
    size_t size;
    int length;
    int result;
    Bytes out;
  } cases[] = {
      {"utf8 to utf16, fits", Str("a\xC3\xA9"), 65001, 1200, 6, -1, 6, B({0x61, 0, 0xE9, 0, 0, 0})},
      {"utf8 to utf16, cut", Str("a\xC3\xA9"), 65001, 1200, 4, -1, 4, B({0x61, 0, 0, 0})},
      {"utf8 to utf16, no room", Str("a\xC3\xA9"), 65001, 1200, 1, -1, 0, B({})},
      {"direct skips what does not fit", U16({0x3042, 0x61}), 1200, 65001, 3, -1, 2, B({0x61, 0})},
      {"generic stops at the first misfit", U16({0x3042, 0x61}), 1200, 949, 2, -1, 1, B({0})},
      {"pair to utf8", U16({0xD83D, 0xDE00}), 1200, 65001, 16, -1, 5, B({0xF0, 0x9F, 0x98, 0x80, 0})},
      {"pair to 932 dropped", U16({0xD83D, 0xDE00}), 1200, 932, 16, -1, 1, B({0})},
      {"invalid utf8 first byte ends", Str("a\x80" "b"), 65001, 1200, 16, -1, 4, B({0x61, 0, 0, 0})},
      {"straddling length converted whole", Str("\x82\xA0" "A"), 932, 1200, 16, 1, 4, B({0x42, 0x30, 0, 0})},
      {"1252 euro", Str("\x80"), 1252, 1200, 16, -1, 4, B({0xAC, 0x20, 0, 0})},
      {"1252 byte to ascii unchanged", Str("\xE9"), 1252, 32765, 16, -1, 2, B({0xE9, 0})},
      {"euro to ascii dropped", U16({0x20AC}), 1200, 32765, 16, -1, 1, B({0})},
      {"ascii to 932 keeps the byte", Str("\xB1"), 32765, 932, 16, -1, 2, B({0xB1, 0})},
      {"ascii to utf8", Str("\xE9"), 32765, 65001, 16, -1, 3, B({0xC3, 0xA9, 0})},
      {"same code utf16 cut", U16({'a', 'b'}), 1200, 1200, 5, -1, 4, B({'a', 0, 0, 0})},
      {"same code utf8 cuts a character", Str("\xE3\x81\x82"), 65001, 65001, 3, -1, 3, B({0xE3, 0x81, 0})},
      {"same code utf32 size 7", Z(B({'a', 0, 0, 0, 'b', 0, 0, 0}), 4), 32766, 32766, 7, -1, 4, B({0, 0, 0, 0})},
      {"same code with length", Str("abcdef"), 65001, 65001, 16, 2, 3, B({'a', 'b', 0})},
      {"lone high surrogate re-paired", U16({0xD800, 0x0041}), 1200, 1201, 16, -1, 6, B({0xD8, 0x00, 0xDC, 0x41, 0, 0})},
      {"utf16 swap", U16({0x3042}), 1200, 1201, 16, -1, 4, B({0x30, 0x42, 0, 0})},
      {"utf32 swap", Z(B({0x00, 0xF6, 0x01, 0x00}), 4), 32766, 32767, 16, -1, 8, B({0x00, 0x01, 0xF6, 0x00, 0, 0, 0, 0})},
      {"bom passes", U16({0xFEFF, 'a'}), 1200, 65001, 16, -1, 5, B({0xEF, 0xBB, 0xBF, 'a', 0})},
      {"length 0 writes the terminator", Str("abc"), 65001, 1200, 16, 0, 2, B({0, 0})},
      {"unknown source gives empty", Str("abc"), 1250, 65001, 16, -1, 1, B({0})},
      {"unknown destination gives 0", Str("abc"), 65001, 1250, 16, -1, 0, B({})},
      {"same unknown gives -1", Str("abc"), 1250, 1250, 16, -1, -1, B({})},
      {"utf32 above utf16 range dropped", Z(B({0, 0, 0x11, 0, 'a', 0, 0, 0}), 4), 32766, 1200, 16, -1, 4, B({'a', 0, 0, 0})},
      {"utf32 above utf8 range dropped", Z(B({0, 0, 0, 0x80, 'a', 0, 0, 0}), 4), 32766, 65001, 16, -1, 2, B({'a', 0})},
      {"utf8 overlong zero ends the source", Str("a\xC0\x80" "b"), 65001, 1200, 16, -1, 4, B({'a', 0, 0, 0})},
      {"utf8 cut short by terminator", Bytes{'a', 0xE3, 0x81, 0x00}, 65001, 1200, 16, -1, 4, B({'a', 0, 0, 0})},
      {"sjis lead before terminator", Bytes{'a', 0x82, 0x00}, 932, 1200, 16, -1, 4, B({'a', 0, 0, 0})},
      {"generic 1252 to 32764 euro", Str("\x80"), 1252, 32764, 16, -1, 2, B({0xA4, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Convert(c.source, c.from, c.to, c.size, c.length);
    EXPECT_EQ(c.result, r.bytes);
    EXPECT_EQ(Hex(c.out), Hex(r.out));
  }
}

TEST(Convert, MeasuringMatchesWriting) {
  // Holds a surrogate pair and characters missing from some of the codes, so the measuring call
  // has to drop the same characters as the writing call.
  const Bytes text = U16({'a', 0x3042, 0xD83D, 0xDE00, 0xE9, 'z'});
  for (CharCodeId to : kAllCodes) {
    // The null destination still gets the real size of 4096, because the count may depend on it
    // for table-based codes.
    const int measured = ConvertCharCodeStringEx(text.data(), -1, 1200, nullptr, 4096, to);
    Bytes out(4096);
    EXPECT_EQ(measured, ConvertCharCodeStringEx(text.data(), -1, 1200, out.data(), out.size(), to)) << to;
  }
  // The generic path measures against the given size: a null destination of
  // size 2 predicts what a destination of size 2 would get.
  const Bytes abc = Str("abc");
  Bytes two(2);
  EXPECT_EQ(ConvertCharCodeStringEx(abc.data(), -1, 1252, two.data(), 2, 1200),
            ConvertCharCodeStringEx(abc.data(), -1, 1252, nullptr, 2, 1200));
}

TEST(Convert, NothingIsWrittenPastTheSizeForAnyPairOrSize) {
  rztest::TestRng rng(7);
  for (int round = 0; round < 300; ++round) {
    Bytes text(1 + rng.Next() % 24);
    // Yields 0x20..0x7F or 0x80..0xFF, so the text has no zero byte that could end it early in one
    // code and not in another.
    for (auto& b : text) b = (uint8_t)(rng.Next() % 3 == 0 ? 0x80 + rng.Next() % 128 : 0x20 + rng.Next() % 96);
    while (text.size() % 4) text.push_back('x');  // whole units of every code
    // Four zero bytes after a length padded to a multiple of four form a terminator for one-, two-
    // and four-byte units alike, so the same buffer can be read as every code in the list.
    for (int i = 0; i < 4; ++i) text.push_back(0);
    for (CharCodeId from : kAllCodes) {
      for (CharCodeId to : kAllCodes) {
        // Sizes 0 to 11 include those too small for a terminator (below 4 in UTF-32) and those
        // that are not a multiple of the unit size.
        for (size_t size = 0; size < 12; ++size) {
          Bytes out(size + 8, 0xEE);
          const int n = ConvertCharCodeStringEx(text.data(), -1, from, out.data(), size, to);
          ASSERT_LE(n, (int)size) << from << "->" << to << " size " << size;
          for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(0xEE, out[i]) << from << "->" << to;
        }
      }
    }
  }
}

namespace {

// UTF-16 to UTF-8 by the character rule: surrogate pairs joined (a lone low
// surrogate is a value of its own), each character written only while it
// fits with the terminator, a skipped one not ending the conversion, a
// straddled length converting its character whole.
Bytes Utf16ToUtf8ByRule(const std::vector<uint16_t>& units, int length, size_t size, bool measure) {
  Bytes out;
  size_t i = 0;
  // A length of 0 skips the loop and leaves just the terminator. A negative length runs to the
  // zero unit, which the caller must supply.
  while (length != 0 && units[i] != 0) {
    uint32_t v = units[i];
    size_t n = 1;
    if (v >= 0xD800 && v <= 0xDBFF) {
      // A high surrogate directly before the terminator has no partner, so the text ends there and
      // nothing is written for it.
      if (units[i + 1] == 0) break;
      // The second unit is not checked for being a low surrogate; its low ten bits are taken as
      // they are. D83D DE00 gives 0xF400 | 0x200, plus 0x10000 = 0x1F600, while D800 0041 gives
      // 0x10041.
      v = (((v & 0x3FF) << 10) | (units[i + 1] & 0x3FF)) + 0x10000;
      n = 2;
    }
    i += n;
    Bytes c;
    if (v < 0x80) {
      c = {(uint8_t)v};
    } else if (v < 0x800) {
      c = {(uint8_t)(0xC0 | v >> 6), (uint8_t)(0x80 | (v & 0x3F))};
    } else if (v < 0x10000) {
      c = {(uint8_t)(0xE0 | v >> 12), (uint8_t)(0x80 | (v >> 6 & 0x3F)), (uint8_t)(0x80 | (v & 0x3F))};
    } else {
      c = {(uint8_t)(0xF0 | v >> 18), (uint8_t)(0x80 | (v >> 12 & 0x3F)), (uint8_t)(0x80 | (v >> 6 & 0x3F)),
           (uint8_t)(0x80 | (v & 0x3F))};
    }
    // The extra 1 reserves the terminator. Since it is kept free for each character, out stays
    // shorter than size and the unsigned subtraction cannot wrap, provided size is at least 1 when
    // not measuring.
    if (measure || size - out.size() >= c.size() + 1) out.insert(out.end(), c.begin(), c.end());
    // Tested after the character is consumed, so a length that falls between the halves of a pair
    // still converts both.
    if (length >= 0 && i >= (size_t)length) break;
  }
  out.push_back(0);
  return out;
}

}  // namespace

// Runs of ASCII, two- and three-byte characters, surrogate pairs, lone
// surrogates and a terminator, at every destination size, several lengths,
// each byte order and each alignment of the source.
TEST(Convert, Utf16ToUtf8FollowsTheCharacterRuleInEveryRun) {
  std::vector<uint16_t> units;
  const char* prose = "A plain run of ASCII text, long enough for whole words.";
  for (const char* p = prose; *p; ++p) units.push_back((uint16_t)*p);
  // Picks the edges where the encoded length changes (0x7F/0x80, 0x7FF/0x800, 0xFFFF), a proper
  // pair, a lone low surrogate (0xDC41) and a high one followed by a letter (0xD800, 0x41), with
  // short ASCII runs between them.
  for (int u : std::initializer_list<int>{0xE9, 0x7FF, 0x800, 0x3042, 0xFFFF, 0xD83D, 0xDE00, 'a', 'b', 0xDC41, 'c', 'd', 'e', 'f',
                     0xD800, 0x41, 0x100, 'x', 'y', 'z', 'w', 0x30A2, 0x30A2, 'q', 0x7F, 0x80})
    units.push_back((uint16_t)u);
  for (const char* p = prose; *p; ++p) units.push_back((uint16_t)*p);
  units.push_back(0);
  for (int bigEndian = 0; bigEndian < 2; ++bigEndian) {
    // Odd offsets put the 16-bit units on odd addresses, and the range of eight covers each
    // position within an eight-byte word.
    for (size_t offset = 0; offset < 8; ++offset) {
      // The text at each offset of an aligned buffer, with bytes after it
      // that a reader must not take for text.
      Bytes buffer(offset + units.size() * 2 + 16, 0x41);
      for (size_t k = 0; k < units.size(); ++k) {
        buffer[offset + 2 * k + (bigEndian ? 1 : 0)] = (uint8_t)units[k];
        buffer[offset + 2 * k + (bigEndian ? 0 : 1)] = (uint8_t)(units[k] >> 8);
      }
      const CharCodeId from = bigEndian ? 1201 : 1200;
      // The prose is 55 units long, which puts the pair D83D DE00 at indexes 60 and 61. So 60
      // stops before it, 61 cuts it and must convert it whole, and 62 ends right after it. The
      // terminator is at index 136, so 200 checks that it still ends the text.
      for (int length : {-1, 0, 1, 5, 57, 60, 61, 62, 90, 200}) {
        // The size of 0 is ignored when measuring, and the converter is likewise asked with size
        // 0: this direct path must report the full length.
        const Bytes measured = Utf16ToUtf8ByRule(units, length, 0, true);
        ASSERT_EQ((int)measured.size(),
                  ConvertCharCodeStringEx(buffer.data() + offset, length, from, nullptr, 0, 65001))
            << length;
        // Begins at 1, the smallest size the rule function handles, and runs two bytes past the
        // full length, so the cut at each byte, the exact fit and spare room are all covered.
        for (size_t size = 1; size <= measured.size() + 2; ++size) {
          const Bytes expected = Utf16ToUtf8ByRule(units, length, size, false);
          Bytes out(size + 8, 0xEE);
          const int n = ConvertCharCodeStringEx(buffer.data() + offset, length, from, out.data(), size, 65001);
          ASSERT_EQ((int)expected.size(), n) << bigEndian << " " << offset << " " << length << " " << size;
          ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
              << bigEndian << " " << offset << " " << length << " " << size;
          for (size_t k = size; k < out.size(); ++k) ASSERT_EQ(0xEE, out[k]);
        }
      }
    }
  }
}

TEST(Convert, EveryScalarValueRoundTripsThroughEveryUnicodePair) {
  // Reference encodings of 1..0x10FFFF without surrogates in each code.
  std::vector<Bytes> encoded;
  for (CharCodeId code : kUnicodeCodes) {
    Bytes s;
    // No scalar value takes more than four bytes in these codes, so this reserves enough for the
    // whole list plus a terminator and avoids regrowth.
    s.reserve(0x110000 * 4 + 4);
    uint8_t unit[8];
    for (uint32_t v = 1; v <= 0x10FFFF; ++v) {
      // Surrogates are left out because a pair of them would be joined on the way through UTF-16
      // and could not come back as two values.
      if (v >= 0xD800 && v <= 0xDFFF) continue;
      const int n = EncodeCharCode(v, code, unit, sizeof unit);
      s.insert(s.end(), unit, unit + n);
    }
    // The terminator has to be part of the reference, since the returned counts below include it.
    encoded.push_back(Z(s, GetCharUnitSize(code)));
  }
  const int count = (int)(sizeof kUnicodeCodes / sizeof kUnicodeCodes[0]);
  for (int a = 0; a < count; ++a) {
    for (int b = 0; b < count; ++b) {
      // Equal codes take a plain copy, which DocumentedCases covers.
      if (a == b) continue;
      const CharCodeId from = kUnicodeCodes[a], to = kUnicodeCodes[b];
      Bytes out(encoded[b].size() + 16, 0xEE);
      const int n = ConvertCharCodeStringEx(encoded[a].data(), -1, from, out.data(), out.size(), to);
      ASSERT_EQ((int)encoded[b].size(), n) << from << "->" << to;
      ASSERT_TRUE(std::equal(encoded[b].begin(), encoded[b].end(), out.begin())) << from << "->" << to;
      ASSERT_EQ(n, ConvertCharCodeStringEx(encoded[a].data(), -1, from, nullptr, 0, to));
      Bytes back(encoded[a].size() + 16, 0xEE);
      // Converts the produced text back, not the reference, so both directions must agree byte for
      // byte.
      ASSERT_EQ((int)encoded[a].size(),
                ConvertCharCodeStringEx(out.data(), -1, to, back.data(), back.size(), from));
      ASSERT_TRUE(std::equal(encoded[a].begin(), encoded[a].end(), back.begin())) << to << "->" << from;
    }
  }
}

TEST(Convert, MapOneCharacterBetweenCodes) {
  // A result of 0 means that the value has no counterpart. Here a value is one whole character,
  // not bytes: 0x82A0 is a double-byte 932 code and 0x1F600 a joined pair. A value above 0xFFFF
  // cannot come from or go to a table code, and equal codes return the value unchanged even when
  // the code is unknown.
  const struct { uint32_t value; CharCodeId from, to; uint32_t result; } cases[] = {
      {0x1F600, 1200, 65001, 0x1F600},
      {0xE9, 65001, 32765, 0xE9},
      {0x20AC, 65001, 32765, 0},
      {0x20AC, 65001, 1252, 0x80},
      {0x80, 1252, 1200, 0x20AC},
      {0x80, 1252, 32764, 0xA4},
      {0xA4, 32764, 1252, 0x80},
      {0x1234, 32765, 932, 0x1234},  // from ASCII: the value passes unchanged
      {0xE9, 1252, 32765, 0xE9},
      {0x1E9, 1252, 32765, 0},
      {0x10000, 932, 1200, 0},
      {0x41, 1250, 1200, 0},
      {0x41, 1200, 1250, 0},
      {0x41, 1250, 1250, 0x41},
      {0x10000, 1200, 932, 0},
      {0x82A0, 932, 65001, 0x3042},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.result, ConvertCharBetweenCodes(c.value, c.from, c.to))
        << std::hex << c.value << " " << std::dec << c.from << "->" << c.to;
}

TEST(Convert, Utf8Steps) {
  uint8_t out[8] = {};
  uint8_t* p = out;
  size_t count = 0;
  // The count adds up over calls and is checked against the limit together with a terminator: 3
  // bytes plus 1 just fit into 4. A refused step must leave both count and pointer untouched, as
  // the next checks show.
  EXPECT_TRUE(EncodeUtf8Step(&p, 0x3042, &count, 4));
  EXPECT_EQ(3u, count);
  EXPECT_FALSE(EncodeUtf8Step(&p, 'a', &count, 4));  // needs room for a terminator too
  EXPECT_EQ(3u, count);
  EXPECT_EQ(out + 3, p);
  size_t measured = 0;
  // A null pointer turns the step into measuring, where the limit of 0 does not apply. The encoder
  // goes beyond Unicode: 31 bits take six bytes, and 0x80000000 needs a 32nd bit, so it is
  // refused.
  EXPECT_TRUE(EncodeUtf8Step(nullptr, 0x7FFFFFFF, &measured, 0));
  EXPECT_EQ(6u, measured);
  EXPECT_FALSE(EncodeUtf8Step(nullptr, 0x80000000, &measured, 0));

  const Bytes text = Str("\xE3\x81\x82" "a\xFE");
  const uint8_t* q = text.data();
  uint32_t v = 0;
  size_t read = 0;
  EXPECT_TRUE(DecodeUtf8Step(&q, &v, &read));
  EXPECT_EQ(0x3042u, v);
  EXPECT_TRUE(DecodeUtf8Step(&q, &v, &read));
  EXPECT_EQ((uint32_t)'a', v);
  // The read count adds up as well: three bytes for the first character and one for the letter.
  EXPECT_EQ(4u, read);
  EXPECT_FALSE(DecodeUtf8Step(&q, &v, &read));  // 0xFE is no first byte
}
