// The bounds of a font data file at their last good value (the font loads
// and measures as written) and their first bad one (refused, naming the
// field once): the header's size for both versions, the character count
// against the header with and without kerning pairs, glyph data ending at
// the file's end, a packed image against the largest-image field and its own
// stream head; and the kerning pairs up to the table's last.
#include <cstring>
#include <functional>

#include "FontFileEdit.h"
#include "FontTestSupport.h"

using namespace ReRaz;
using rzfont::Bytes;
using rzfont::Poke;

namespace {

class FontBounds : public rzfont::FontTest {
 protected:
  int32_t Load(const Bytes& file) {
    const FontCreateOptions options = rzfont::Options(1);
    return CreateFontFromMemoryBase(&options, file.data(), (uint32_t)file.size(), 0, -1, 0);
  }
  int Width(int32_t font, const std::u16string& text) {
    const std::vector<WChar> w = rzfont::W(text);
    return MeasureTextWidthWithFont(w.data(), 0, -1, font, 0);
  }
};

rzfntf::Font WithoutPairs(uint16_t version = 1) {
  rzfntf::Font f = rzfont::SampleFont(version);
  f.kerning.clear();
  return f;
}

// 'A', U+20000 and, last in the file, the packed 'B': its image ends the glyph data.
rzfntf::Font PackedLast() {
  rzfntf::Font f = rzfont::SampleFont();
  f.glyphs = {rzfont::Glyph('A', 9, 10, 10, false), rzfont::Glyph(0x20000, 7, 7, 8, true),
              rzfont::Glyph('B', 11, 12, 12, true)};
  return f;
}

// Where entry i's image starts in the file.
size_t ImageAt(const Bytes& file, int i) {
  uint32_t glyphData, offset = 0;
  std::memcpy(&glyphData, file.data() + rzfntf::kOffsetGlyphData, 4);
  rzfont::Repacked(file, [&](Bytes& h) { std::memcpy(&offset, h.data() + 412 + 32 * i + 16, 4); });
  return (size_t)glyphData + offset;
}

TEST_F(FontBounds, EachFieldAtItsLastGoodAndFirstBadValue) {
  struct Case {
    const char* what;
    std::function<Bytes()> make;
    const char* field;    // null: loads
    std::u16string text;  // measured when it loads
    int width;
  };
  const auto written = [](const rzfntf::Font& f) { return rzfntf::WriteFontFile(f); };
  const auto resized = [](const rzfntf::Font& f, size_t header) {
    return rzfont::Repacked(rzfntf::WriteFontFile(f), [=](Bytes& h) { h.resize(header); });
  };
  const auto head = [](const rzfntf::Font& f, size_t at, uint32_t value) {
    Bytes b = rzfntf::WriteFontFile(f);
    Poke<uint32_t>(b, at, value);
    return b;
  };
  // The packed 'B' of PackedLast: its stream's head at the end of the glyph data.
  const auto packedHead = [](size_t at, int32_t by) {
    Bytes b = rzfntf::WriteFontFile(PackedLast());
    const size_t lz = ImageAt(b, 2);
    uint32_t v;
    std::memcpy(&v, b.data() + lz + at, 4);
    Poke<uint32_t>(b, lz + at, v + (uint32_t)by);
    return b;
  };
  const rzfntf::Font empty, emptyV0 = [] {
    rzfntf::Font f;
    f.version = 0;
    return f;
  }();
  const Case cases[] = {
      // The header holds the character table at 412 (version 0: 44 bytes less).
      {"no characters, header of 412 bytes", [&] { return resized(empty, 412); }, nullptr, u"A", 0},
      {"no characters, header of 411 bytes", [&] { return resized(empty, 411); }, "header size", u"", 0},
      {"version 0, header of 368 bytes", [&] { return resized(emptyV0, 368); }, nullptr, u"A", 0},
      {"version 0, header of 367 bytes", [&] { return resized(emptyV0, 367); }, "header size", u"", 0},
      // Three entries without pairs: the table ends the header.
      {"three characters in room for three", [&] { return written(WithoutPairs()); }, nullptr, u"AB", 22},
      {"four characters in room for three", [&] { return head(WithoutPairs(), rzfntf::kOffsetCount, 4); },
       "character count", u"", 0},
      {"version 0, four characters in room for three",
       [&] { return head(WithoutPairs(0), rzfntf::kOffsetCount, 4); }, "character count", u"", 0},
      // With two pairs: one entry more takes a pair's room, two more the table's.
      {"four characters beside two pairs",
       [&] { return head(rzfont::SampleFont(), rzfntf::kOffsetCount, 4); }, "kerning pair count", u"", 0},
      {"five characters beside two pairs",
       [&] { return head(rzfont::SampleFont(), rzfntf::kOffsetCount, 5); }, "character count", u"", 0},
      // Glyph data that starts at the file's end: glyphs without images.
      {"no glyph data at the file's end",
       [&] {
         rzfntf::Font f = WithoutPairs();
         f.glyphs = {rzfont::Glyph('A', 0, 0, 10, false), rzfont::Glyph('B', 0, 0, 12, true)};
         return written(f);
       },
       nullptr, u"AB", 22},
      // The largest-image field against the largest packed image (24 bytes of 'B').
      {"largest image field 24", [&] { return head(rzfont::SampleFont(), rzfntf::kOffsetLargestImage, 24); },
       nullptr, u"AB", 19},
      {"largest image field 23", [&] { return head(rzfont::SampleFont(), rzfntf::kOffsetLargestImage, 23); },
       "packed glyph image size", u"", 0},
      // The packed stream's own head: its decoded size, and its length
      // against the glyph data left.
      {"packed image as written", [&] { return packedHead(0, 0); }, nullptr, u"BA", 21},
      {"packed image decoding to one byte more", [&] { return packedHead(0, 1); }, "packed glyph image size",
       u"", 0},
      {"packed image decoding to one byte less", [&] { return packedHead(0, -1); }, "packed glyph image size",
       u"", 0},
      {"packed stream one byte past the glyph data", [&] { return packedHead(4, 1); }, "packed glyph image", u"",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = c.make();
    ASSERT_FALSE(file.empty());
    const size_t before = c.field ? rzfont::Count(rzfont::LogText(), rzfont::Logged(c.field)) : 0;
    const int32_t font = Load(file);
    if (c.field) {
      EXPECT_EQ(-1, font);
      EXPECT_EQ(before + 1, rzfont::Count(rzfont::LogText(), rzfont::Logged(c.field)));
    } else {
      ASSERT_GE(font, 0);
      EXPECT_EQ(c.width, Width(font, c.text));
      DeleteEngineHandle(font);
    }
  }
}

// Every pair of the table applies, the last one too: a code whose pairs run
// to the table's end, one whose pairs start it, and pairs of no glyph's.
TEST_F(FontBounds, KerningPairsApplyUpToTheTablesLast) {
  rzfntf::Font f = rzfont::SampleFont();
  f.glyphs.push_back(rzfont::Glyph('C', 5, 6, 7, false));
  f.kerning = {{'A', 'B', -3}, {'B', 'A', -1}, {'B', 'C', -2}, {'0', 'A', -5}};
  const int32_t font = Load(rzfntf::WriteFontFile(f));
  ASSERT_GE(font, 0);
  ASSERT_EQ(4u, GetFontHandleRecord(font)->Metrics.KerningPairCount);
  const struct {
    std::u16string text;
    int width;
  } cases[] = {{u"AB", 10 - 3 + 12}, {u"BA", 12 - 1 + 10}, {u"BC", 12 - 2 + 7}, {u"CB", 7 + 12},
               {u"AC", 10 + 7},      {u"BCB", 12 - 2 + 7 + 12}, {u"BAB", 12 - 1 + 10 - 3 + 12}};
  for (const auto& c : cases) EXPECT_EQ(c.width, Width(font, c.text)) << rzfont::Utf8(c.text.c_str());
  DeleteEngineHandle(font);
}

}  // namespace
