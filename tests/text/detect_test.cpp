// Text character-code detection.
#include <gtest/gtest.h>

#include "Core/RzCharCode.h"
#include "Core/RzTextDetect.h"
#include "TextTestSupport.h"

using namespace ReRaz;
using namespace rztext;

namespace {

struct Score {
  int score;
  int flawless;
};

Score Measure(const Bytes& text, CharCodeId code) {
  Score s{0, -1};
  s.score = ScoreTextInCharCode(text.data(), code, &s.flawless);
  return s;
}

bool InAnyEastAsianPage(uint32_t unit) {
  for (CharCodeId code : {932, 936, 949, 950}) {
    BuildCodePageTable(code);
    if (GetCodePageTable(code)->fromUnicode[unit] != 0) return true;
  }
  return false;
}

}  // namespace

TEST(Detect, DocumentedCases) {
  const Score utf8AsUtf8 = Measure(Str("\xE3\x81\x82"), 65001);
  EXPECT_EQ(1, utf8AsUtf8.score);
  EXPECT_EQ(1, utf8AsUtf8.flawless);
  const Score sjis = Measure(Str("\x82\xA0"), 932);
  EXPECT_EQ(1, sjis.score);
  EXPECT_EQ(1, sjis.flawless);
  const Score sjisAsUtf8 = Measure(Str("\x82\xA0"), 65001);
  EXPECT_EQ(0, sjisAsUtf8.score);
  EXPECT_EQ(0, sjisAsUtf8.flawless);

  // E3 81 is one character in 932; 82 is then cut short by the terminator.
  BuildTable932();
  const Score utf8AsSjis = Measure(Str("\xE3\x81\x82"), 932);
  EXPECT_EQ(GetCodePageTable(932)->toUnicode[0xE381] != 0 ? 1 : 0, utf8AsSjis.score);
  EXPECT_EQ(0, utf8AsSjis.flawless);

  // ASCII read as UTF-16: 0x6548, 0x6C6C, 0x006F.
  const Score hello = Measure(Z(B({'H', 'e', 'l', 'l', 'o'}), 3), 1200);  // ends in a zero unit
  const int expected = InAnyEastAsianPage(0x6548) + InAnyEastAsianPage(0x6C6C) + InAnyEastAsianPage(0x006F);
  EXPECT_EQ(expected, hello.score);
  EXPECT_EQ(expected == 3 ? 1 : 0, hello.flawless);
}

TEST(Detect, EmptyTextsAndUnknownCodes) {
  const uint8_t zeros[4] = {};
  for (CharCodeId code : {932, 936, 949, 950, 1252, 32764, 32765, 1200, 1201, 32766, 32767, 65001}) {
    int flawless = -1;
    EXPECT_EQ(0, ScoreTextInCharCode(zeros, code, &flawless)) << code;
    EXPECT_EQ(1, flawless) << code;
  }
  int flawless = -1;
  EXPECT_EQ(0, ScoreTextInCharCode("abc", 1250, &flawless));
  EXPECT_EQ(1, flawless);
  EXPECT_EQ(0, ScoreTextInCharCode("", 65001, nullptr));
}

TEST(Detect, BrokenCharactersCountAsImplausiblePositions) {
  // A surrogate pair: two implausible positions in UTF-16.
  const Score pair = Measure(U16({'a', 0xD83D, 0xDE00}), 1200);
  EXPECT_EQ(InAnyEastAsianPage('a') ? 1 : 0, pair.score);
  EXPECT_EQ(0, pair.flawless);
  // ASCII is plausible everywhere; a stray byte is not in UTF-8.
  EXPECT_EQ(3, Measure(Str("abc"), 32765).score);
  const Score stray = Measure(Str("a\x80" "bc"), 65001);
  EXPECT_EQ(3, stray.score);
  EXPECT_EQ(0, stray.flawless);
  // A UTF-8 lead byte cut short by the terminator ends the walk.
  const Score cut = Measure(Bytes{'a', 'b', 0xE3, 0x81, 0x00}, 65001);
  EXPECT_EQ(2, cut.score);
  EXPECT_EQ(0, cut.flawless);
  // Windows-1252 text is flawless in 1252.
  BuildTable1252();
  const Score latin = Measure(Str("caf\xE9"), 1252);
  EXPECT_EQ(4, latin.score);
  EXPECT_EQ(1, latin.flawless);
}
