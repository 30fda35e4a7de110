// Font data files made with the host writer (tools/fntf): round trips of both
// versions and every image kind, the later of two entries for one code, an
// image with no characters, queued creations; then damaged files: every
// truncation and a table of header extremes, each refused with a log line
// naming the field; an empty glyph cell, and headers that unpack to far more
// than the file holds.
#include <cstring>
#include <functional>

#include "FontFileEdit.h"
#include "FontTestSupport.h"
#include "LzStreams.h"
#include "Core/RzASyncLoad.h"
#include "Core/RzCodec.h"
#include "Core/RzMemory.h"
#include "RzFntfWriter.h"
#include "RzPackCodec.h"

using namespace ReRaz;

namespace {

using rzfont::Bytes;
using rzfont::Count;
using rzfont::Glyph;
using rzfont::Logged;
using rzfont::Poke;
using rzfont::Repacked;
using rzfont::SampleFont;

class FontFiles : public rzfont::FontTest {
 protected:
  int32_t Load(const Bytes& file, int edge = 0, int noTexture = 1) {
    const FontCreateOptions options = rzfont::Options(noTexture);
    return CreateFontFromMemoryBase(&options, file.data(), (uint32_t)file.size(), edge, -1, 0);
  }
  int Width(int32_t font, const std::u16string& text) {
    const std::vector<WChar> w = rzfont::W(text);
    return MeasureTextWidthWithFont(w.data(), 0, -1, font, 0);
  }
};

TEST_F(FontFiles, RoundTripsOfBothVersions) {
  struct Case {
    uint16_t version;
    uint8_t kind;
    int edge;
    uint32_t type;
    uint32_t kerningPairs;
    int widthAB;
  };
  const Case cases[] = {
      {1, rzfntf::kImage1Bit, 0, kFontTypeNormal, 2, 19},               // 10 - 3 + 12
      {0, rzfntf::kImage1Bit, 0, kFontTypeNormal, 0, 22},                // version 0 has no pairs
      {1, rzfntf::kImage4Bit, 2, kFontTypeAntialiasingEdge4x4, 2, 27},  // edge 2: 4 more each
      {0, rzfntf::kImage8Bit, 0, kFontTypeAntialiasing8x8, 0, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " kind " + std::to_string(c.kind));
    const rzfntf::Font source = SampleFont(c.version, c.kind);
    const Bytes file = rzfntf::WriteFontFile(source);
    ASSERT_FALSE(file.empty());
    const int32_t font = Load(file, c.edge);
    ASSERT_GE(font, 0);
    FontHandle* f = GetFontHandleRecord(font);
    EXPECT_EQ(1u, f->IsFontFile);
    EXPECT_EQ(c.type, f->FontType);
    EXPECT_EQ((uint32_t)c.edge, f->EdgeSize);
    EXPECT_EQ(c.kerningPairs, f->Metrics.KerningPairCount);
    EXPECT_EQ(14, f->Metrics.Size);
    EXPECT_EQ(5, f->Metrics.Thickness);
    EXPECT_EQ(u"Sample Face", std::u16string(f->FontName, f->FontName + 11));
    EXPECT_EQ(c.widthAB, Width(font, u"AB"));
    EXPECT_EQ(8 + 2 * c.edge, Width(font, u"\U00020000")) << "a code above U+FFFF from the wide list";
    EXPECT_EQ(0, Width(font, u"Z")) << "a missing character has no glyph";
    if (c.kind == rzfntf::kImage1Bit && c.version == 1) {
      // The 1-bit image of 'A' is in its memory cell as it was written.
      const GlyphCacheEntry* e = f->DirectTable[(uint32_t)'A'].Entry;
      ASSERT_NE(nullptr, e);
      const rzfntf::Glyph& a = source.glyphs[0];
      for (int y = 0; y < 10; ++y) {
        const uint8_t* row = f->MemCacheImage + (size_t)(e->CellRow * f->Metrics.MaxWidth + y) * f->MemCachePitch;
        EXPECT_EQ(a.image[(size_t)y * a.pitch], row[0]) << y;
        EXPECT_EQ(a.image[(size_t)y * a.pitch + 1], row[1]) << y;
      }
      EXPECT_EQ(1, e->DrawX);
      EXPECT_EQ(2, e->DrawY);
    }
    DeleteEngineHandle(font);
  }
}

// Codes on both sides of the 16-bit direct table's end: U+FFFF is looked up
// in the table, U+10000 and up in the wide list, here with U+20000 listed
// first so that a code taken from the wrong side finds another glyph.
TEST_F(FontFiles, CodesOnBothSidesOfTheDirectTableEnd) {
  rzfntf::Font f = SampleFont();
  f.glyphs = {Glyph(0x20000, 7, 7, 7, true), Glyph(0x10000, 5, 5, 6, false), Glyph(0xFFFF, 3, 3, 5, false),
              Glyph(0xFFFE, 3, 3, 4, false)};
  const int32_t font = Load(rzfntf::WriteFontFile(f));
  ASSERT_GE(font, 0);
  const struct {
    std::u16string text;
    int width;
  } cases[] = {{u"\uFFFE", 4}, {u"\uFFFF", 5}, {u"\U00010000", 6}, {u"\U00010001", 0}, {u"\U00020000", 7}};
  for (const auto& c : cases) EXPECT_EQ(c.width, Width(font, c.text)) << (int)c.text[0] << " " << c.text.size();
  DeleteEngineHandle(font);
}

// Glyphs of odd width in the memory cache, whose cell (the larger of the
// width rounded to 8 and the height rounded to 2) is 18, no multiple of 8:
// 1-bit rows keep every bit up to the last column in a cell row of 3 bytes;
// 4-bit rows are (width + 1) / 2 bytes, the last column the high nibble of
// the last byte, and each nibble becomes one cache byte (levels 1..15 stay).
// Bits and bytes past the width stay 0.
TEST_F(FontFiles, GlyphsOfOddWidthKeepTheirLastColumnInTheMemoryCache) {
  for (const uint8_t kind : {rzfntf::kImage1Bit, rzfntf::kImage4Bit}) {
    for (const int width : {1, 9, 17}) {
      SCOPED_TRACE(testing::Message() << "kind " << (int)kind << ", width " << width);
      rzfntf::Font f = SampleFont(1, kind);
      f.maxWidth = 16;
      f.height = 18;
      f.glyphs = {Glyph('A', width, 5, 10, false, kind)};
      const rzfntf::Glyph& a = f.glyphs[0];
      const int32_t font = Load(rzfntf::WriteFontFile(f));
      ASSERT_GE(font, 0);
      EXPECT_EQ(10, Width(font, u"A"));
      FontHandle* h = GetFontHandleRecord(font);
      ASSERT_EQ(18, h->Metrics.MaxWidth);
      const GlyphCacheEntry* e = h->DirectTable[(uint32_t)'A'].Entry;
      ASSERT_NE(nullptr, e);
      ASSERT_EQ(width, e->Width);
      for (int y = 0; y < 5; ++y) {
        const uint8_t* row = h->MemCacheImage + (size_t)(e->CellRow * h->Metrics.MaxWidth + y) * h->MemCachePitch;
        const uint8_t* source = a.image.data() + (size_t)y * a.pitch;
        for (int x = 0; x < h->Metrics.MaxWidth; ++x) {
          int want = 0, got;
          if (kind == rzfntf::kImage1Bit) {
            if (x < width) want = source[x / 8] >> (7 - x % 8) & 1;
            got = row[x / 8] >> (7 - x % 8) & 1;
          } else {
            if (x < width) want = x % 2 ? source[x / 2] & 15 : source[x / 2] >> 4;
            got = row[x];
          }
          ASSERT_EQ(want, got) << "x " << x << " y " << y;
        }
      }
      DeleteEngineHandle(font);
    }
  }
}

TEST_F(FontFiles, TheLaterEntryOfACodeWinsAndAnEmptyFontIsValid) {
  rzfntf::Font f = SampleFont();
  f.glyphs.push_back(Glyph('A', 3, 3, 30, false));
  const int32_t font = Load(rzfntf::WriteFontFile(f));
  EXPECT_EQ(30, Width(font, u"A"));
  DeleteEngineHandle(font);

  rzfntf::Font empty;
  const int32_t none = Load(rzfntf::WriteFontFile(empty), 0, 0);
  ASSERT_GE(none, 0);
  EXPECT_EQ(0, Width(none, u"ABC"));
  DeleteEngineHandle(none);
}

TEST_F(FontFiles, QueuedCreationsEqualDirectOnes) {
  ASSERT_EQ(0, StartASyncLoadThreads(2));
  const Bytes file = rzfntf::WriteFontFile(SampleFont());
  const FontCreateOptions options = rzfont::Options(1);
  const int32_t queued = CreateFontFromMemoryBase(&options, file.data(), (uint32_t)file.size(), 0, -1, 1);
  ASSERT_GE(queued, 0);
  EXPECT_EQ(19, Width(queued, u"AB")) << "a use waits for the queued creation";
  // A queued platform font: the same record as one made at once.
  const std::vector<WChar> face = rzfont::W(u"Fake Serif");
  const int32_t direct = CreateFontHandleBase(&options, face.data(), 20, 4, kFontTypeEdge, 1, 2, 0, -1, 0);
  const int32_t later = CreateFontHandleBase(&options, face.data(), 20, 4, kFontTypeEdge, 1, 2, 0, -1, 1);
  ASSERT_GE(later, 0);
  const FontHandle* a = GetFontHandleRecord(direct);
  const FontHandle* b = GetFontHandleRecord(later);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(0, std::memcmp(&a->Metrics, &b->Metrics, sizeof a->Metrics));
  EXPECT_EQ(a->FontType, b->FontType);
  EXPECT_EQ(a->EdgeSize, b->EdgeSize);
  EXPECT_EQ(a->CacheCharNum, b->CacheCharNum);
  EXPECT_EQ(Width(direct, u"Hello"), Width(later, u"Hello"));
  DeleteEngineHandle(queued);
  DeleteEngineHandle(direct);
  DeleteEngineHandle(later);
  ProcessDeferredHandleFrees(1);
  EXPECT_EQ(0, StopASyncLoadThreads());
}

// ---- Damaged files ----

TEST_F(FontFiles, EveryTruncationIsRefused) {
  const Bytes file = rzfntf::WriteFontFile(SampleFont());
  const size_t before = Count(rzfont::LogText(), "Font Data File Format Error : (memory image)");
  for (size_t n = 0; n < file.size(); ++n) {
    const Bytes cut = n ? Bytes(file.begin(), file.begin() + n) : Bytes(1, 0);
    ASSERT_EQ(-1, Load(cut)) << n << " of " << file.size() << " bytes";
  }
  EXPECT_EQ(before + file.size() - 24, Count(rzfont::LogText(), "Font Data File Format Error : (memory image)"))
      << "one line for each cut past the 24-byte head";
}

TEST_F(FontFiles, HeaderExtremesAreRefusedNamingTheField) {
  const Bytes good = rzfntf::WriteFontFile(SampleFont());
  uint32_t glyphData;
  std::memcpy(&glyphData, good.data() + 8, 4);
  const size_t entryB = 412 + 32;  // the packed 'B'
  struct Case {
    const char* field;  // null: refused without a message
    std::function<Bytes()> make;
  };
  const Case cases[] = {
      {nullptr, [&] { Bytes b = good; b[0] = 'X'; return b; }},
      {nullptr, [&] { Bytes b = good; Poke<uint16_t>(b, 4, 2); return b; }},
      {"header block", [&] { Bytes b = good; Poke<uint32_t>(b, 28, 0x7FFFFFFF); return b; }},
      {"header size", [&] { return Repacked(good, [](Bytes& h) { h.resize(300); }); }},
      {"character count", [&] { Bytes b = good; Poke<uint32_t>(b, 16, 0xFFFFFFFF); return b; }},
      {"wide character count", [&] { Bytes b = good; Poke<uint32_t>(b, 20, 4); return b; }},
      {"wide character count", [&] { Bytes b = good; Poke<uint32_t>(b, 20, 0); return b; }},
      {"glyph data offset", [&] { Bytes b = good; Poke<uint32_t>(b, 8, (uint32_t)b.size() + 1); return b; }},
      {"kerning pair count", [&] { return Repacked(good, [](Bytes& h) { Poke<uint32_t>(h, 300, 0x10000000); }); }},
      {"glyph image pitch", [&] { return Repacked(good, [](Bytes& h) { Poke<uint32_t>(h, 412 + 20, 1); }); }},
      {"glyph image offset", [&] { return Repacked(good, [](Bytes& h) { Poke<uint32_t>(h, 412 + 16, 0xFFFFFFF0); }); }},
      {"glyph image size", [&] { return Repacked(good, [](Bytes& h) { Poke<uint16_t>(h, 412 + 14, 4000); }); }},
      {"packed glyph image size", [&] { Bytes b = good; Poke<uint32_t>(b, 12, 8); return b; }},
      {"packed glyph image size",
       [&] { return Repacked(good, [&](Bytes& h) { Poke<uint16_t>(h, entryB + 14, 13); }); }},
      // The packed 'B' follows the 20 bytes of 'A': its stream size shrunk to the head.
      {"packed glyph image", [&] { Bytes b = good; Poke<uint32_t>(b, glyphData + 20 + 4, 9); return b; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field ? c.field : "no message");
    const Bytes damaged = c.make();
    const size_t before = c.field ? Count(rzfont::LogText(), Logged(c.field)) : 0;
    EXPECT_EQ(-1, Load(damaged));
    if (c.field) {
      EXPECT_EQ(before + 1, Count(rzfont::LogText(), Logged(c.field)));
    }
  }
  // The good file still loads.
  const int32_t font = Load(good);
  EXPECT_GE(font, 0);
  DeleteEngineHandle(font);
}

// Each bound of the header at its last good value (the font loads) and its
// first bad one (refused naming the field), on a font whose unpacked 'A' is
// the last image, so that its image ends at the file's end.
TEST_F(FontFiles, EachBoundHoldsItsLastGoodValueAndRefusesTheNext) {
  struct Case {
    const char* what;
    uint8_t kind;
    std::function<void(Bytes& header, Bytes& file)> change;
    const char* field;  // null: loads
  };
  constexpr size_t kEntryA = 412 + 32 * 2;
  constexpr size_t kPairCount = 300;
  const auto entry = [](size_t offset, auto value) {
    return [=](Bytes& h, Bytes&) { Poke(h, kEntryA + offset, value); };
  };
  // 'A' moved on by some bytes, with a new height unless negative.
  const auto moveImage = [](uint32_t by, int height) {
    return [=](Bytes& h, Bytes&) {
      uint32_t at;
      std::memcpy(&at, h.data() + kEntryA + 16, 4);
      Poke<uint32_t>(h, kEntryA + 16, at + by);
      if (height >= 0) Poke<uint16_t>(h, kEntryA + 14, (uint16_t)height);
    };
  };
  const Case cases[] = {
      {"two pairs in room for two", rzfntf::kImage1Bit, [](Bytes&, Bytes&) {}, nullptr},
      {"three pairs in room for two", rzfntf::kImage1Bit, [](Bytes& h, Bytes&) { Poke<uint32_t>(h, kPairCount, 3); },
       "kerning pair count"},
      {"three pairs in room for three", rzfntf::kImage1Bit,
       [](Bytes& h, Bytes&) {
         Poke<uint32_t>(h, kPairCount, 3);
         h.resize(h.size() + 16);
       },
       nullptr},
      {"wide count equal to the character count", rzfntf::kImage1Bit,
       [](Bytes&, Bytes& b) { Poke<uint32_t>(b, rzfntf::kOffsetWideCount, 3); }, nullptr},
      {"wide count past the character count", rzfntf::kImage1Bit,
       [](Bytes&, Bytes& b) { Poke<uint32_t>(b, rzfntf::kOffsetWideCount, 4); }, "wide character count"},
      {"image one byte past the glyph data", rzfntf::kImage1Bit, moveImage(1, -1), "glyph image size"},
      {"image one row past the glyph data", rzfntf::kImage1Bit, entry(14, uint16_t{12}), "glyph image size"},
      {"empty image at the end of the glyph data", rzfntf::kImage1Bit, moveImage(22, 0), nullptr},
      {"empty image one byte past the glyph data", rzfntf::kImage1Bit, moveImage(23, 0), "glyph image offset"},
      // Width 9: 1-bit rows take 2 bytes, 4-bit rows 5, 8-bit rows 9.
      {"1-bit pitch 2", rzfntf::kImage1Bit, entry(20, uint32_t{2}), nullptr},
      {"1-bit pitch 1", rzfntf::kImage1Bit, entry(20, uint32_t{1}), "glyph image pitch"},
      {"4-bit pitch 5", rzfntf::kImage4Bit, entry(20, uint32_t{5}), nullptr},
      {"4-bit pitch 4", rzfntf::kImage4Bit, entry(20, uint32_t{4}), "glyph image pitch"},
      {"8-bit pitch 9", rzfntf::kImage8Bit, entry(20, uint32_t{9}), nullptr},
      {"8-bit pitch 8", rzfntf::kImage8Bit, entry(20, uint32_t{8}), "glyph image pitch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rzfntf::Font f = SampleFont(1, c.kind);
    // 'A' last: 9 x 11, so a 1-bit image of 22 bytes ending the file.
    f.glyphs = {Glyph('B', 11, 12, 12, true, c.kind), Glyph(0x20000, 7, 7, 8, true, c.kind),
                Glyph('A', 9, 11, 10, false, c.kind)};
    Bytes file = rzfntf::WriteFontFile(f);
    ASSERT_FALSE(file.empty());
    Bytes head(file.begin(), file.begin() + 24);
    file = Repacked(file, [&](Bytes& h) { c.change(h, head); });
    std::memcpy(file.data() + 16, head.data() + 16, 8);  // the counts of the head
    const size_t before = c.field ? Count(rzfont::LogText(), Logged(c.field)) : 0;
    const int32_t font = Load(file);
    if (c.field) {
      EXPECT_EQ(-1, font);
      EXPECT_EQ(before + 1, Count(rzfont::LogText(), Logged(c.field)));
    } else {
      ASSERT_GE(font, 0);
      EXPECT_EQ(20, Width(font, u"AA"));
      DeleteEngineHandle(font);
    }
  }
}

// The glyph caches divide by the cell, the larger of the widest glyph and
// the height: a font that declares neither is refused naming the field, on
// either cache and whatever its edge; either size alone gives a cell. The
// caches themselves refuse such a cell from the platform (whose metrics give
// it only when they are negative).
TEST_F(FontFiles, AnEmptyGlyphCellIsRefused) {
  const struct {
    uint16_t maxWidth, height;
    int edge, noTexture;
    bool loads;
  } cases[] = {
      {0, 0, 0, 1, false}, {0, 0, 0, 0, false}, {0, 0, 2, 1, false}, {1, 0, 0, 1, true}, {0, 1, 0, 0, true},
  };
  const std::string field = Logged("glyph height and widest glyph");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxWidth << " x " << c.height << ", edge " << c.edge << ", memory cache "
                                    << c.noTexture);
    rzfntf::Font f = SampleFont();
    f.maxWidth = c.maxWidth;
    f.height = c.height;
    const size_t before = Count(rzfont::LogText(), field);
    const int32_t font = Load(rzfntf::WriteFontFile(f), c.edge, c.noTexture);
    if (c.loads) {
      ASSERT_GE(font, 0);
      EXPECT_EQ(19, Width(font, u"AB"));
      DeleteEngineHandle(font);
    } else {
      EXPECT_EQ(-1, font);
      EXPECT_EQ(before + 1, Count(rzfont::LogText(), field));
    }
  }
  rzfont::FakeFonts().metrics = [](int) { return FontPlatformTextMetrics{-1, 0, 0, 0, -4}; };
  for (const int noTexture : {1, 0}) {
    const size_t before = Count(rzfont::LogText(), "Font glyph cell empty");
    EXPECT_EQ(-1, rzfont::MakeFont(16, kFontTypeNormal, -1, rzfont::Options(noTexture))) << noTexture;
    EXPECT_EQ(before + 1, Count(rzfont::LogText(), "Font glyph cell empty")) << noTexture;
  }
}

// A font without characters whose header block unpacks to `header` bytes
// (with the 24 before it): its own header, then zeros.
Bytes FontWithHeaderOf(uint32_t header) {
  rzfntf::Font f;
  f.face = u"Wide Header";
  const Bytes small = rzfntf::WriteFontFile(f);
  const int64_t n = DecodeEngineLz(small.data() + 24, small.size() - 24, nullptr, 0);
  Bytes unpacked((size_t)n);
  DecodeEngineLz(small.data() + 24, small.size() - 24, unpacked.data(), unpacked.size());
  const Bytes block = rztest::LzZeros(header - 24, unpacked);
  Bytes file(small.begin(), small.begin() + 24);
  file.insert(file.end(), block.begin(), block.end());
  Poke<uint32_t>(file, rzfntf::kOffsetGlyphData, (uint32_t)file.size());
  return file;
}

// The header block is unpacked whole, so what its head says it unpacks to is
// capped (64 MiB with the 24 bytes before it) before anything is made, and
// the font holds one copy of it: a header of exactly the cap loads within
// the file, the header and the code table; a byte more, or 1 GiB from half a
// megabyte, is refused within the file.
TEST_F(FontFiles, TheUnpackedHeaderIsCappedAndHeldOnce) {
  constexpr uint32_t kCap = 64u << 20;
  constexpr uint64_t kTables = 65536 * sizeof(void*) + (2u << 20);  // the code table and a margin
  const struct {
    const char* what;
    uint32_t header;
    bool loads;
  } cases[] = {{"64 MiB", kCap, true}, {"64 MiB and a byte", kCap + 1, false}, {"1 GiB", 1u << 30, false}};
  const std::string field = Logged("unpacked header size");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = FontWithHeaderOf(c.header);
    const size_t logged = Count(rzfont::LogText(), field);
    const uint64_t live = GetAllocTotalSize();
    ResetAllocPeakSize();
    const int32_t font = Load(file);
    const uint64_t peak = GetAllocPeakSize() - live;
    if (c.loads) {
      ASSERT_GE(font, 0);
      EXPECT_LT(peak, file.size() + c.header + kTables);
      DeleteEngineHandle(font);
    } else {
      EXPECT_EQ(-1, font);
      EXPECT_EQ(logged + 1, Count(rzfont::LogText(), field));
      EXPECT_LT(peak, file.size() + kTables);
    }
  }
}

}  // namespace
