// Font handles and the glyph cache against the fake platform font layer and
// the recording graphics fakes: creation defaults and settings, the platform
// font's sizing passes and fall-backs, the cache's sizing in a texture and in
// memory, the cyclic reuse of cells, the list of other glyphs, image glyphs,
// the default font and its built-in bitmap fall-back, re-creation under the
// same handle values.
#include "FontTestSupport.h"
#include "Core/RzCharCode.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsState.h"

using namespace ReRaz;
using rzfont::FakeFonts;

namespace {

class FontHandles : public rzfont::FontTest {};

// Each row pairs the arguments of one creation with the settings it must store, and -1 as an
// argument asks for the default. The settings are read back twice, through GetFontHandleInfo and
// from the handle's record, so a value that is stored but reported differently shows up.
TEST_F(FontHandles, CreationDefaultsAndSettings) {
  struct Case {
    const char* what;
    int size, thickness, type, charSet, edge;
    int wantSize, wantThickness, wantType, wantEdge, wantCharSet, wantCodePage;
  };
  const int engineSet = (int)GetCharSetId();
  // The row of defaults expects size 16, thickness 6, the normal type, no edge and the engine's
  // own character set. Character sets 1 and 4 bring code pages 932 and 936, while set 0 brings
  // 65535, which stands for no particular code page.
  const Case cases[] = {
      {"all defaults", -1, -1, -1, -1, -1, 16, 6, kFontTypeNormal, 0, engineSet, 65535},
      {"edge type, default edge", 20, 3, kFontTypeEdge, 0, -1, 20, 3, kFontTypeEdge, 1, 0, 65535},
      {"edge size 5 makes a circle", 20, 3, kFontTypeAntialiasingEdge, 1, 5, 20, 3, kFontTypeAntialiasingEdge, 5, 1,
       932},
      {"edge size ignored without the edge bit", 12, 9, kFontTypeAntialiasing, 4, 3, 12, 9, kFontTypeAntialiasing, 0,
       4, 936},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FontCreateOptions options = rzfont::Options();
    const int32_t font = CreateFontHandleBase(&options, nullptr, c.size, c.thickness, c.type, c.charSet, c.edge, 0, -1, 0);
    ASSERT_GE(font, 0);
    WChar face[256];
    int32_t size, thickness, type, charSet, edge, italic;
    ASSERT_EQ(0, GetFontHandleInfo(face, &size, &thickness, font, &type, &charSet, &edge, &italic));
    EXPECT_EQ(c.wantSize, size);
    EXPECT_EQ(c.wantThickness, thickness);
    EXPECT_EQ(c.wantType, type);
    EXPECT_EQ(c.wantEdge, edge);
    EXPECT_EQ(c.wantCharSet, charSet);
    const FontHandle* record = GetFontHandleRecord(font);
    EXPECT_EQ(c.wantCodePage, record->Metrics.CodePage);
    // A font whose character set fixes no code page (65535) reads narrow text in the engine's
    // current narrow character code; otherwise the code page itself becomes the text's code.
    EXPECT_EQ(c.wantCodePage == 65535 ? GetNarrowCharCode() : c.wantCodePage, GetFontTextCharCode(font));
    // The circular edge pattern exists from edge size 5 up and spans the radius on both sides of a
    // centre pixel: 2 * 5 + 1 = 11. The smaller edges in the table leave the width at 0.
    EXPECT_EQ(c.wantEdge >= 5 ? 2 * c.wantEdge + 1 : 0, record->EdgePattern.Width);
    EXPECT_EQ(u"Fake Sans", std::u16string(face, face + 9));
    EXPECT_EQ(0, DeleteEngineHandle(font));
  }
}

TEST_F(FontHandles, SettersQueriesAndTheDump) {
  const int32_t font = rzfont::MakeFont();
  EXPECT_EQ(0, SetFontLineHeight(30, font));
  // Setting the line height a second time replaces the first value, even when the new one is
  // smaller: 24 after 30.
  EXPECT_EQ(0, SetFontLineHeight(24, font));
  EXPECT_EQ(24, GetFontHandleRecord(font)->LineHeight);
  EXPECT_EQ(0, SetFontCharSpacing(3, font));
  EXPECT_EQ(3, GetFontCharSpacing(font));
  EXPECT_EQ(0, SetFontTextCharCode(kCharCodeUtf16Le, font));
  EXPECT_EQ(kCharCodeUtf16Le, GetFontTextCharCode(font));
  // Starting from 7 proves that registering the address writes 0 at once. The font keeps the
  // address and writes 1 through it on deletion, so the variable has to live at least as long as
  // the font.
  int32_t deleted = 7;
  EXPECT_EQ(0, SetFontDeletedFlagAddress(font, &deleted));
  EXPECT_EQ(0, deleted);

  // An invalid handle: -1 everywhere, nothing touched.
  const int32_t bad = font + 1;
  // The odd start value shows whether a failed query still writes to its outputs.
  int32_t size = -5;
  EXPECT_EQ(0, IsFontHandleValid(bad));
  EXPECT_EQ(-1, GetFontHandleSize(bad));
  EXPECT_EQ(-1, GetFontHandleInfo(nullptr, &size, nullptr, bad, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(-5, size);
  EXPECT_EQ(-1, SetFontCharSpacing(1, bad));

  // The dump names the type, or "Null" for a value outside the table.
  FontHandle* record = GetFontHandleRecord(font);
  // The type is written straight into the record because the dump has to meet a value that its
  // name table does not hold. It is put back right after the dump, so the font is deleted with its
  // real type.
  record->FontType = 77;
  GetHandleTypeEntry(kFontHandleType)->dumpCallback(&record->Header);
  record->FontType = kFontTypeNormal;
  EXPECT_NE(std::string::npos, rzfont::LogText().find("IsFontFile:false FontName:Fake Sans FontType:Null Size:16"));

  EXPECT_EQ(0, DeleteEngineHandle(font));
  EXPECT_EQ(1, deleted);
}

TEST_F(FontHandles, SecondPassMakesTheHeightWithoutLeadingTheSizeAsked) {
  struct Case {
    // The two leadings are in sixteenths of the height asked, so the same row scales with an
    // enlarged request: 2 at height 128 is 2 * 128 / 16 = 16.
    int size, type, internal, external, noAdjust;
    std::vector<int> heightsAsked;
  };
  // 16 with 2 of leading in 16: c = -(trunc(16 / (2/16 - 1)) + 16) = 2.
  const Case cases[] = {
      {16, kFontTypeNormal, 2, 0, 0, {16, 18}},
      {16, kFontTypeNormal, 1, 1, 1, {16}},                      // no height adjustment asked
      {16, kFontTypeNormal, 0, 0, 0, {16}},                      // no leading: one pass
      {16, kFontTypeAntialiasing8x8, 2, 0, 0, {128, 146}},      // 8 times the size, then corrected
  };
  for (const Case& c : cases) {
    FakeFonts().created.clear();
    // The row is captured by value because the fake keeps this function after the loop's reference
    // has moved on.
    FakeFonts().metrics = [c](int h) {
      return FontPlatformTextMetrics{h, h * 3 / 4, c.internal * h / 16, c.external * h / 16, h / 2};
    };
    const FontCreateOptions options{0, 0, 0, 0, c.noAdjust};
    const int32_t font = CreateFontHandleBase(&options, nullptr, c.size, -1, c.type, -1, -1, 0, -1, 0);
    ASSERT_GE(font, 0);
    std::vector<int> asked;
    for (const FontPlatformFontArgs& a : FakeFonts().created) asked.push_back(a.height);
    EXPECT_EQ(c.heightsAsked, asked);
    const int factor = c.type == kFontTypeAntialiasing8x8 ? 8 : 1;
    // The stored adjustment is in final pixels, not in the enlarged ones of an antialiased type.
    // For the 8 x 8 row, 128 / (16/128 - 1) truncates to -146, so 146 is asked, and (146 - 128) /
    // 8 = 2.
    EXPECT_EQ((asked.back() - asked.front()) / factor, GetFontHandleRecord(font)->Metrics.HeightAdjust);
    DeleteEngineHandle(font);
  }
}

// Creation tries again with a looser request after each refusal. The fake records refused requests
// too, so the list of character sets shows the whole path: two refusals and then a success make
// three entries, while three refusals make three entries and no font.
TEST_F(FontHandles, RefusedFacesFallBackAndFailOnlyWhenAllRefuse) {
  struct Case {
    const char16_t* face;
    int refusals;
    bool made;
    std::vector<uint32_t> charSets;
  };
  const Case cases[] = {
      {u"Fake Serif", 1, true, {1, 1}},          // then the default set
      {u"Fake Serif", 2, true, {1, 1, 128}},     // then Shift-JIS
      {u"Fake Serif", 3, false, {1, 1, 128}},
      {nullptr, 2, true, {1, 1, 1}},              // the default face, then no face
  };
  for (const Case& c : cases) {
    FakeFonts().created.clear();
    FakeFonts().refuseCreates = c.refusals;
    std::vector<WChar> face;
    if (c.face) face = rzfont::W(c.face);
    // The last option turns the height adjustment off, which keeps a second sizing pass from
    // adding a request of its own to the recorded list.
    const FontCreateOptions options{0, 0, 0, 0, 1};
    const int32_t font = CreateFontHandleBase(&options, c.face ? face.data() : nullptr, 16, -1, 0, 0, -1, 0, -1, 0);
    EXPECT_EQ(c.made, font >= 0);
    std::vector<uint32_t> sets;
    for (const FontPlatformFontArgs& a : FakeFonts().created) sets.push_back(a.charSet);
    EXPECT_EQ(c.charSets, sets);
    if (!c.face) {
      // "ＭＳ ゴシック" twice, then no face name.
      EXPECT_EQ(0xFF2D, (int)FakeFonts().created[0].face[0]);
      // An empty face name leaves the choice of face to the platform, the last resort once the
      // default face has been refused twice.
      EXPECT_EQ(0, (int)FakeFonts().created[2].face[0]);
    }
    if (font >= 0) DeleteEngineHandle(font);
  }
  EXPECT_NE(std::string::npos, rzfont::LogText().find(rzfont::Utf8(u"指定のフォントの作成に失敗しました")));
}

TEST_F(FontHandles, KerningPairsAreSortedAndReduced) {
  // The pairs are given out of order and two of them share the first character, so both sort keys
  // matter: A-T must come before A-V, and V-A last.
  FakeFonts().kerning = {{'V', 'A', -8}, {'A', 'V', -4}, {'A', 'T', -6}, {'T', 'o', -9}};
  const int32_t font = rzfont::MakeFont(16, kFontTypeAntialiasing4x4);
  const FontHandle* f = GetFontHandleRecord(font);
  ASSERT_EQ(4u, f->Metrics.KerningPairCount);
  const uint32_t want[4][2] = {{'A', 'T'}, {'A', 'V'}, {'T', 'o'}, {'V', 'A'}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(want[i][0], f->KerningPairs[i].First);
    EXPECT_EQ(want[i][1], f->KerningPairs[i].Second);
  }
  // (amount + f / 4) / f at factor 4: -6 -> -1, -8 -> -1.
  EXPECT_EQ(-1, f->KerningPairs[0].Amount);
  // The added quarter decides this one: -8 + 1 = -7, and -7 / 4 truncates toward zero to -1, where
  // -8 / 4 would give -2.
  EXPECT_EQ(-1, f->KerningPairs[3].Amount);
  DeleteEngineHandle(font);
}

class CacheSizing : public rzfont::FontTest {
 protected:
  // The limit lies far above the 512 x 512 textures expected below, so it does not shape their
  // size. The cache in memory is not bound by it: 320 cells of 32 make a height of 10240.
  void Configure() override { rzfake::Fake().caps.maxTextureSize = 8192; }
  // Metrics giving MaxWidth w (before rounding) and Height h.
  static void Metrics(int maxWidth, int height) {
    // The height asked is ignored, so the cell size depends on the row alone. The reported numbers
    // are smaller than the wanted ones by what creation adds: 4 to the widest character and 1 to
    // the height.
    FakeFonts().metrics = [maxWidth, height](int) {
      return FontPlatformTextMetrics{height - 1, height - 4, 0, 0, maxWidth - 4};
    };
  }
};

TEST_F(CacheSizing, TextureAndMemoryCaches) {
  struct Case {
    const char* what;
    int maxWidth, height, type, edge, noTexture;
    int cell, cacheWidth, cacheHeight, cells;
  };
  // Widths round up to the cell: 21 to 24, 28 to 32 and 156 to 160. A texture holds whole cells
  // only, 512 / 24 = 21 each way and so 21 * 21 = 441. A cache in memory is a single column, one
  // cell wide.
  const Case cases[] = {
      {"640 x 480, cell 24: 512 x 512", 21, 19, kFontTypeNormal, -1, 0, 24, 512, 512, 441},
      {"an edge of 2 grows the cell to 32", 21, 19, kFontTypeEdge, 2, 0, 32, 512, 512, 256},
      {"memory, cell 32: 320 cells", 28, 28, kFontTypeNormal, -1, 1, 32, 32, 32 * 320, 320},
      {"memory, cell 160: at least 20", 156, 150, kFontTypeAntialiasing, -1, 1, 160, 160, 160 * 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Metrics(c.maxWidth, c.height);
    const int32_t font = rzfont::MakeFont(16, c.type, c.edge, rzfont::Options(c.noTexture));
    ASSERT_GE(font, 0);
    const FontHandle* f = GetFontHandleRecord(font);
    EXPECT_EQ(c.cell, f->Metrics.MaxWidth);
    EXPECT_EQ(c.cacheWidth, f->CacheWidth);
    EXPECT_EQ(c.cacheHeight, f->CacheHeight);
    EXPECT_EQ(c.cells, f->CacheCharNum);
    EXPECT_EQ(c.noTexture ? 0u : 1u, f->TextureCache);
    EXPECT_EQ(c.cells, f->Glyphs[c.cells - 1].CellIndex + 1);
    // One entry more than there are cells is kept, and its index of -1 marks the end of the glyph
    // array.
    EXPECT_EQ(-1, f->Glyphs[c.cells].CellIndex);
    if (!c.noTexture) {
      int32_t w = 0, h = 0;
      QueryGraphSize(f->CacheGraph, &w, &h);
      // An edged font needs a graph twice as wide as CacheWidth, here 1024 for 512; CacheWidth and
      // the number of cells count one half only.
      EXPECT_EQ((c.edge > 0 ? 2 : 1) * c.cacheWidth, w);
    }
    DeleteEngineHandle(font);
  }
}

class CacheCycle : public rzfont::FontTest {
 protected:
  void Configure() override {
    // Tiny glyphs: cell 8; a cache of exactly 2024 cells.
    FakeFonts().metrics = [](int) { return FontPlatformTextMetrics{5, 4, 0, 0, 2}; };
    // Every code gets the same small glyph, so the tests can cache thousands of arbitrary codes
    // and only the order of caching matters.
    FakeFonts().glyph = [](uint32_t, int) { return rzfont::FakeGlyph{3, 3, 0, 3, 4}; };
  }
};

TEST_F(CacheCycle, TheCellAfterTheLastIsCellZero) {
  const int32_t handle = rzfont::MakeFont(4, kFontTypeNormal, -1, rzfont::Options(0, 2024));
  FontHandle* font = GetFontHandleRecord(handle);
  // The fill below must use up the cells exactly. With any other capacity the next slot would not
  // be back at 0 after 2024 glyphs.
  ASSERT_EQ(2024, font->CacheCharNum);
  for (uint32_t code = 0x4E00; code < 0x4E00 + 2024; ++code) {
    ASSERT_NE(nullptr, FindOrCacheGlyph(font, code, 0, nullptr, nullptr, nullptr, 0, 0));
  }
  EXPECT_EQ(0, font->NextSlot);
  EXPECT_TRUE(font->DirectTable[0x4E00].Used);
  // This code lies outside the range just cached (0x4E00 to 0x55E7), so it is a true miss and has
  // to take over a cell. The table entry of the previous owner must be cleared with it, or a
  // lookup of 0x4E00 would find another character's glyph.
  GlyphCacheEntry* e = FindOrCacheGlyph(font, 0x3042, 0, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_EQ(&font->Glyphs[0], e);
  EXPECT_EQ(0, e->CellIndex);
  EXPECT_FALSE(font->DirectTable[0x4E00].Used) << "the glyph that was in cell 0 is forgotten";
  EXPECT_EQ(nullptr, font->DirectTable[0x4E00].Entry);
  DeleteEngineHandle(handle);
}

TEST_F(CacheCycle, TheListDropsItsOldestAt1024) {
  const int32_t handle = rzfont::MakeFont(4, kFontTypeNormal, -1, rzfont::Options(0, 2024));
  FontHandle* font = GetFontHandleRecord(handle);
  // Codes above 0xFFFF do not go into the direct table but into the list. 1024 of them fill the
  // list while only about half of the 2024 cells are used, so what is dropped next is due to the
  // list's limit and not to cells being reused.
  for (uint32_t code = 0x20000; code < 0x20000 + 1024; ++code) FindOrCacheGlyph(font, code, 0, nullptr, nullptr, nullptr, 0, 0);
  ASSERT_EQ(1024, font->ListCount);
  // The pointer is taken before the list moves on, so the dropped entry can still be examined
  // afterwards.
  GlyphCacheEntry* oldest = font->List[0];
  EXPECT_EQ(0x20000u, oldest->Code);
  // Copies the 8 x 8 pixels of cell 0, stepping by Pitch because a row of the image is wider than
  // the cell.
  auto cell0 = [font] {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 8; ++y) {
      const uint8_t* row = font->CacheImage.Pixels + (size_t)y * font->CacheImage.Pitch;
      pixels.insert(pixels.end(), row, row + 8 * font->CacheImage.Color.PixelBytes);
    }
    return pixels;
  };
  const std::vector<uint8_t> before = cell0();
  FindOrCacheGlyph(font, 0x30000, 0, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_EQ(1024, font->ListCount);
  // The list stays in order of age: with 0x20000 gone, the next oldest moves to the front and the
  // count remains 1024.
  EXPECT_EQ(0x20001u, font->List[0]->Code);
  EXPECT_EQ(0, oldest->InUse);
  EXPECT_EQ(before, cell0()) << "the dropped glyph's cell keeps its pixels";
  // Variation sequences live in the list, never in the direct table.
  GlyphCacheEntry* ivs = FindOrCacheGlyph(font, 0x3042, 0xE0100, nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(nullptr, ivs);
  EXPECT_EQ(nullptr, ivs->TableSlot);
  // The base character alone would fit the direct table. Marking it used there would make the
  // plain character come out as its variant.
  EXPECT_FALSE(font->DirectTable[0x3042].Used);
  EXPECT_EQ(ivs, font->List[font->ListCount - 1]);
  DeleteEngineHandle(handle);
}

TEST_F(FontHandles, ImageGlyphsReplaceTheirCharacterAndSurviveClearing) {
  const int32_t handle = rzfont::MakeFont();
  const int32_t a = CreateDrawableGraph(8, 12, 1), b = CreateDrawableGraph(10, 14, 1);
  EXPECT_EQ(0, AddImageGlyphToFont(handle, "Q", a, 1, 2, 9));
  EXPECT_EQ(0, AddImageGlyphToFont(handle, "Q", b, 3, 4, 11));
  FontHandle* font = GetFontHandleRecord(handle);
  // The second image for the same character takes the place of the first, so one glyph remains,
  // not two.
  EXPECT_EQ(1, font->ImageGlyphCount);
  ClearGlyphCache(font, 0);
  const GlyphCacheEntry* e = FindOrCacheGlyph(font, 'Q', 0, nullptr, nullptr, nullptr, 1, 0);
  ASSERT_NE(nullptr, e);
  // For an image glyph CellIndex holds the handle of its graph and not a cell of the cache, which
  // is why clearing the cache leaves it usable. The width comes from graph b, the advance from the
  // last argument of the second call.
  EXPECT_EQ(b, e->CellIndex);
  EXPECT_EQ(11, e->Advance);
  EXPECT_EQ(10, e->Width);
  EXPECT_EQ(-1, AddImageGlyphToFont(handle + 1, "Q", a, 0, 0, 0));
  DeleteEngineHandle(handle);
}

TEST_F(FontHandles, DefaultFontFollowsItsSettings) {
  // Only the size changes; thickness, type and edge are expected to stay at their defaults.
  EXPECT_EQ(0, SetDefaultFontSize(23));
  WChar face[256];
  int32_t size, thickness, type, charSet, edge, italic;
  ASSERT_EQ(0, GetFontHandleInfo(face, &size, &thickness, kDefaultFontHandle, &type, &charSet, &edge, &italic));
  EXPECT_EQ(23, size);
  EXPECT_EQ(6, thickness);
  EXPECT_EQ(kFontTypeNormal, type);
  EXPECT_EQ(0, edge);
  const int32_t made = EnsureDefaultFont();
  // Asking twice without a change of settings must not make a new font, or the handle would
  // differ.
  EXPECT_EQ(made, EnsureDefaultFont()) << "an up-to-date default font is kept";

  // Type 0 with edge 2 stores the edge type.
  SetDefaultFontSettings(nullptr, 20, -1, 0, -1, 2, 0);
  GetFontHandleInfo(nullptr, &size, nullptr, kDefaultFontHandle, &type, nullptr, &edge, nullptr);
  EXPECT_EQ(kFontTypeEdge, type);
  EXPECT_EQ(2, edge);

  // A face the platform reports otherwise makes the font again on every use.
  const std::vector<WChar> serif = rzfont::W(u"Fake Serif");
  SetDefaultFontSettings(serif.data(), 20, -1, 0, -1, -1, 0);
  FakeFonts().defaultFace = u"Fake Sans";
  const int32_t first = EnsureDefaultFont();
  EXPECT_EQ(first, EnsureDefaultFont()) << "the named face is what the platform reported";
}

TEST_F(FontHandles, WithoutPlatformFontsTheDefaultIsTheBuiltInBitmapFont) {
  // Far more refusals than one creation makes attempts, so every fall-back fails as well.
  FakeFonts().refuseCreates = 1000;
  SetDefaultFontSize(16);
  SetDefaultFontSettings(nullptr, 17, -1, 0, -1, -1, 0);  // forces a new default font
  FontHandle* font = GetFontHandleRecord(kDefaultFontHandle);
  ASSERT_NE(nullptr, font);
  EXPECT_EQ(1u, font->IsFontFile);
  // One image glyph for each ASCII code, 0 to 127. With no platform font behind them, a character
  // outside that range has no source, and its lookup gives null.
  EXPECT_EQ(128, font->ImageGlyphCount);
  const GlyphCacheEntry* a = FindOrCacheGlyph(font, 'A', 0, nullptr, nullptr, nullptr, 1, 0);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(1, a->IsImageGlyph);
  EXPECT_EQ(8, a->Advance);
  EXPECT_EQ(8, a->Width);
  EXPECT_EQ(16, a->Height);
  EXPECT_EQ(nullptr, FindOrCacheGlyph(font, 0x3042, 0, nullptr, nullptr, nullptr, 1, 0)) << "no glyph outside ASCII";
  const std::vector<WChar> text = rzfont::W(u"AB");
  // Two characters with an advance of 8 each.
  EXPECT_EQ(16, MeasureTextWidthWithFont(text.data(), 0, -1, kDefaultFontHandle, 0));
}

TEST_F(FontHandles, RecreationKeepsHandlesAndTheirSettings) {
  const int32_t font = rzfont::MakeFont(20, kFontTypeAntialiasingEdge, 2);
  SetFontLineHeight(31, font);
  SetFontCharSpacing(2, font);
  SetFontTextCharCode(kCharCodeUtf8, font);
  // The start value of 5 must turn to 0 on registering and stay 0 through the re-creation below.
  int32_t deleted = 5;
  SetFontDeletedFlagAddress(font, &deleted);
  const int32_t defaultFont = EnsureDefaultFont();
  ASSERT_EQ(0, RecreateAllFontHandles());
  ASSERT_EQ(1, IsFontHandleValid(font));
  // The record is looked up after the re-creation, since the handle value is what is promised to
  // stay the same.
  const FontHandle* f = GetFontHandleRecord(font);
  EXPECT_EQ(31, f->LineHeight);
  EXPECT_EQ(1u, f->LineHeightSet);
  EXPECT_EQ(2, f->CharSpacing);
  EXPECT_EQ(kCharCodeUtf8, f->TextCharCode);
  EXPECT_EQ(2u, f->EdgeSize);
  EXPECT_EQ(0, deleted) << "a font made again was not deleted for its owner";
  EXPECT_EQ(defaultFont, EnsureDefaultFont()) << "the default font keeps its handle";
  DeleteEngineHandle(font);
  // The registered address survives the re-creation too: the real deletion still reaches the
  // owner's flag.
  EXPECT_EQ(1, deleted);
}

}  // namespace
