// Bitmap glyph text into the fake's recorded draws: signed numbers with
// their nine digit places and leading zeros, advances at a scale, alignment,
// blank and remapped codes, text lines from the tables and their clamping.
#include <cstring>
#include <vector>

#include "GlyphText.h"
#include "ShellTestSupport.h"

namespace {

using namespace Trelvo;
using rztest::Fake;

class ShellGlyphs : public rztest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    LoadGlyphs();  // widths; the fake loads no sheet
    for (int code = 0; code < kGlyphCodes; ++code) gGlyphGraphs[code] = 1000 + code;
  }
  // The codes drawn, in order.
  static std::vector<int> Codes() {
    std::vector<int> codes;
    for (const rztest::DrawCall& d : Fake().draws) codes.push_back(d.graph - 1000);
    return codes;
  }
  static std::vector<int> Xs() {
    std::vector<int> xs;
    for (const rztest::DrawCall& d : Fake().draws) xs.push_back(d.x);
    return xs;
  }
};

TEST_F(ShellGlyphs, NumbersKeepNineDigitPlacesASignAndLeadingZeros) {
  struct Case {
    int32_t value, prefix, suffix, minimum;
    std::vector<int> codes;
  } const cases[] = {
      {-7, 0, 0, 0, {12, 7}},
      {1234567890, 0, 0, 0, {2, 3, 4, 5, 6, 7, 8, 9, 0}},
      {0, 0, 0, 0, {0}},
      {5, 0, 0, 3, {0, 0, 5}},
      {42, 0, 0, 3, {0, 4, 2}},
      {7, 0, 0, 9, {0, 0, 0, 0, 7}},  // at most five digits from the minimum
      {-35, 16, 17, 0, {16, 12, 3, 5, 17}},
  };
  for (const Case& c : cases) {
    Fake().draws.clear();
    DrawGlyphNumber(0, 0, c.value, 1.0f, 0, c.suffix, 0, c.prefix, c.minimum);
    EXPECT_EQ(Codes(), c.codes) << c.value;
  }
}

TEST_F(ShellGlyphs, AdvancesScaleAndAlignmentPlaceTheGlyphs) {
  DrawGlyphNumber(100, 50, 12, 2.0f, 0, 0, 0, 0, 0);
  EXPECT_EQ(Xs(), (std::vector<int>{100, 120}));  // a digit advances 10 at scale 1
  Fake().draws.clear();
  DrawGlyphNumber(100, 50, 12, 1.0f, 1, 0, 0, 0, 0);  // centred: 20 wide
  EXPECT_EQ(Xs(), (std::vector<int>{90, 100}));
  Fake().draws.clear();
  DrawGlyphNumber(100, 50, 12, 1.0f, 2, 0, 0, 0, 0);  // right-aligned
  EXPECT_EQ(Xs(), (std::vector<int>{80, 90}));
  EXPECT_EQ(Fake().draws[0].y, 50);
  EXPECT_EQ(GlyphWidth(58), 6);
  EXPECT_EQ(GlyphWidth(280), 5);
  EXPECT_EQ(GlyphWidth(4999), 12);
  EXPECT_EQ(GlyphWidth(218), 0);
  EXPECT_EQ(GlyphWidth(5000), 0);
}

TEST_F(ShellGlyphs, TextLinesDrawTheirCodesSkippingBlanksAndRemappedCodes) {
  // Line 0: 1, blank, -4 (blank), 25000 (remap range, blank), 3; line 1: only blanks; line 2 empty.
  const int32_t codes[] = {1, 218, -4, 25000, 3, 218, 218};
  const int32_t index[] = {0, 4, 5, 6, 3, 2};
  SetGlyphTextTables(reinterpret_cast<const uint8_t*>(codes), sizeof codes, reinterpret_cast<const uint8_t*>(index),
                     sizeof index);
  DrawGlyphString(10, 0, 0, 1.0f, 0);
  EXPECT_EQ(Codes(), (std::vector<int>{1, 3}));
  EXPECT_EQ(Xs(), (std::vector<int>{10, 20}));  // blanks take no width
  Fake().draws.clear();
  DrawGlyphString(10, 0, 1, 1.0f, 1);
  DrawGlyphString(10, 0, 2, 1.0f, 0);
  DrawGlyphString(10, 0, -1, 1.0f, 0);
  DrawGlyphString(10, 0, kTextLines, 1.0f, 0);
  EXPECT_TRUE(Fake().draws.empty());
}

TEST_F(ShellGlyphs, LineIndexEntriesAreHeldWithinTheCodeTable) {
  const int32_t index[] = {-5, 70000, 59999, 2000000000};
  SetGlyphTextTables(nullptr, 0, reinterpret_cast<const uint8_t*>(index), sizeof index);
  EXPECT_EQ(TextLineIndex[0][0], 0);
  EXPECT_EQ(TextLineIndex[0][1], kGlyphCodeTableEntries - 1);
  EXPECT_EQ(TextLineIndex[1][0], kGlyphCodeTableEntries - 1);
  EXPECT_EQ(TextLineIndex[1][1], kGlyphCodeTableEntries - 1);
  DrawGlyphString(0, 0, 0, 1.0f, 1);  // the whole table of zeros, no read past it
  EXPECT_EQ(Fake().draws.size(), (size_t)kGlyphCodeTableEntries);
}

}  // namespace
