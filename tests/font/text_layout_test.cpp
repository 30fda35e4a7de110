// String layout and the text drawing paths against the fake platform font and
// the recording graphics fakes. The fake's glyphs at size 16: cell 18, line
// 18, every glyph 8 (odd codes 7) x 8 pixels at (1, 2) from the pen, advance 9.
#include <cmath>

#include "FontTestSupport.h"
#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Font/RzFontPlatform.h"
#include "RzGlyphReference.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"

using namespace ReRaz;
using rzfont::Draw;
using rzfont::FakeFonts;

namespace {

class TextLayout : public rzfont::FontTest {
 protected:
  void SetUp() override {
    rzfont::FontTest::SetUp();
    font = rzfont::MakeFont(16);
    ASSERT_GE(font, 0);
  }
  FontHandle* Record() { return GetFontHandleRecord(font); }
  // The glyph draws of one draw call, in target pixels (the whole cache graph
  // drawn clipped to a cell becomes that cell's glyph top-left).
  std::vector<Draw> DrawsOf(const std::u16string& text, int x, int y, uint32_t color = 0xFFFFFF, double scale = 0) {
    const std::vector<WChar> w = rzfont::W(text);
    const auto calls = rzfake::Record([&] {
      if (scale > 0) {
        EXPECT_EQ(0, DrawScaledStringWithFontBase(x, y, scale, scale, w.data(), text.size(), color, font, 0, 0));
      } else {
        EXPECT_EQ(0, DrawStringWithFontBase(x, y, w.data(), text.size(), color, font, 0, 0));
      }
    });
    std::vector<Draw> draws;
    for (const std::string& call : rzfont::DrawAndBrightCalls(calls)) {
      if (call.rfind("DrawGraph", 0) == 0) draws.push_back(rzfont::ParseDraw(call));
    }
    return draws;
  }
  // Where a glyph of the code drawn with DrawGraphAtPoint lands.
  void ExpectGlyphAt(const Draw& d, uint32_t code, int x, int y) {
    const GlyphCacheEntry* e = Record()->DirectTable[code].Entry;
    ASSERT_NE(nullptr, e);
    const int cell = Record()->Metrics.MaxWidth;
    EXPECT_EQ("at", d.kind);
    EXPECT_EQ(x, (int)d.x1 + e->CellColumn * cell + 1);
    EXPECT_EQ(y, (int)d.y1 + e->CellRow * cell + 1);
  }
  int32_t font = -1;
};

TEST_F(TextLayout, LinesWidthsAndHeights) {
  struct Case {
    std::u16string text;
    int width, height, lines;
  };
  const Case cases[] = {
      {u"A\nB", 9, 36, 2},     // the wider line; one line advance more
      {u"A\n", 9, 36, 2},      // a trailing line feed counts its empty line
      {u"AB", 18, 18, 1},
      {u"A B", 27, 18, 1},     // a space advances
      {u"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    const std::vector<WChar> w = rzfont::W(c.text);
    int32_t width = -1, height = -1, lines = -1;
    EXPECT_EQ(c.width, MeasureTextSizeCore(&width, &height, &lines, w.data(), 0, -1, font, 0));
    EXPECT_EQ(c.width, width);
    EXPECT_EQ(c.height, height);
    EXPECT_EQ(c.lines, lines);
  }
  const std::vector<Draw> draws = DrawsOf(u"A\nB", 10, 20);
  ASSERT_EQ(2u, draws.size());
  ExpectGlyphAt(draws[0], 'A', 11, 22);
  ExpectGlyphAt(draws[1], 'B', 11, 40);
  EXPECT_EQ(2u, DrawsOf(u"A B", 0, 0).size()) << "a space issues no draw";
}

TEST_F(TextLayout, LineHeightSpacingAndKerning) {
  FakeFonts().kerning = {{'A', 'V', -3}};
  const int32_t kerned = rzfont::MakeFont(16);
  const std::vector<WChar> av = rzfont::W(u"AV\nAV");
  int32_t width, height, lines;
  EXPECT_EQ(15, MeasureTextSizeCore(&width, &height, &lines, av.data(), 0, -1, kerned, 0));
  SetFontCharSpacing(2, kerned);
  SetFontLineHeight(30, kerned);
  EXPECT_EQ(19, MeasureTextSizeCore(&width, &height, &lines, av.data(), 0, -1, kerned, 0));
  EXPECT_EQ(30 + 18, height) << "the last line keeps the font's own height";
  // Without a cached entry the pairs are searched by code: same result.
  ClearGlyphCache(GetFontHandleRecord(kerned), 0);
  EXPECT_EQ(19, MeasureTextWidthWithFont(av.data(), 0, -1, kerned, 0));
  DeleteEngineHandle(kerned);
}

TEST_F(TextLayout, SurrogatesAndVariationSequences) {
  const std::u16string pair = u"\U00020BB7";
  const std::u16string ivs = u"\u845B\U000E0100";
  const std::vector<WChar> cut = rzfont::W(u"A" + pair);
  // A pair cut by the length is dropped.
  EXPECT_EQ(9, MeasureTextWidthWithFont(cut.data(), 2, -1, font, 0));
  EXPECT_EQ(18, MeasureTextWidthWithFont(cut.data(), 3, -1, font, 0));
  const std::vector<Draw> draws = DrawsOf(ivs + u"A", 0, 0);
  EXPECT_EQ(2u, draws.size()) << "the selector draws nothing itself";
  FontHandle* f = Record();
  ASSERT_EQ(2, f->ListCount);
  EXPECT_EQ(0x845Bu, f->List[1]->Code);
  EXPECT_EQ(0xE0100u, f->List[1]->SecondCode);
  EXPECT_FALSE(f->DirectTable[0x845B].Used);
  // The fake's glyph indices were asked for by index, not by character.
  EXPECT_GE(GetFontPlatformCallCount(kFontCallShapeGlyphIndex), 1u);
  EXPECT_GE(GetFontPlatformCallCount(kFontCallGetGlyphIndex), 1u);
}

// Only U+E0100..U+E01EF join the character before them: a code just outside
// the range is a character of its own with its own advance.
TEST_F(TextLayout, TheSelectorRangeEndsJoinAndTheirNeighboursDoNot) {
  const struct {
    std::u16string selector;
    int width;
  } cases[] = {{u"\U000E00FF", 18}, {u"\U000E0100", 9}, {u"\U000E01EF", 9}, {u"\U000E01F0", 18}};
  for (const auto& c : cases) {
    const std::vector<WChar> w = rzfont::W(u"\u845B" + c.selector);
    EXPECT_EQ(c.width, MeasureTextWidthWithFont(w.data(), 0, -1, font, 0))
        << std::hex << (((uint32_t)c.selector[0] - 0xD800) << 10 | ((uint32_t)c.selector[1] - 0xDC00));
  }
}

TEST_F(TextLayout, ScaledGlyphsTakeTheirCellBorder) {
  const std::vector<Draw> draws = DrawsOf(u"AB", 100, 50, 0xFFFFFF, 2.5);
  ASSERT_EQ(2u, draws.size());
  // A: pen 0, DrawX 1, DrawY 2, 7 x 8 -> (w + 2) x scale from one pixel left and up.
  EXPECT_EQ("stretched", draws[0].kind);
  EXPECT_DOUBLE_EQ(100 + 0 * 2.5, draws[0].x1);
  EXPECT_DOUBLE_EQ(50 + 1 * 2.5, draws[0].y1);
  EXPECT_DOUBLE_EQ(draws[0].x1 + 9 * 2.5, draws[0].x2);
  EXPECT_DOUBLE_EQ(draws[0].y1 + 10 * 2.5, draws[0].y2);
  EXPECT_EQ(9, draws[0].graphWidth);
  EXPECT_EQ(10, draws[0].graphHeight);
  // B: the pen moved 9 x 2.5.
  EXPECT_DOUBLE_EQ(100 + 9 * 2.5, draws[1].x1);
  EXPECT_EQ(10, draws[1].graphWidth);
}

TEST_F(TextLayout, EdgedGlyphsDrawTheEdgeFirstAndTheBrightComesBack) {
  const int32_t edged = rzfont::MakeFont(16, kFontTypeEdge, 1);
  SetBrightColor(200, 100, 50);
  const std::vector<WChar> text = rzfont::W(u"A");
  const auto calls = rzfont::DrawAndBrightCalls(rzfake::Record([&] {
    DrawStringWithFontBase(0, 0, text.data(), 1, 0xFFFFFF, edged, 0x0000FF, 0);
  }));
  // Colours multiplied by the bright (200, 100, 50): edge 0x000032, text 0xc86432.
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ("UpdateDrawColorPacked(0x32)", calls[0]);
  const Draw edgeDraw = rzfont::ParseDraw(calls[1]);
  EXPECT_EQ("UpdateDrawColorPacked(0xc86432)", calls[2]);
  const Draw glyphDraw = rzfont::ParseDraw(calls[3]);
  const FontHandle* f = GetFontHandleRecord(edged);
  EXPECT_EQ(f->CacheWidth, edgeDraw.graphWidth) << "the edge half first";
  EXPECT_EQ(2 * f->CacheWidth, glyphDraw.graphWidth);
  EXPECT_EQ(0xC86432u, g_DrawState.drawBright);
  SetBrightColor(255, 255, 255);
  DeleteEngineHandle(edged);
}

TEST_F(TextLayout, MeasuringCachesAndDrawingAgainRasterisesNothing) {
  const std::vector<WChar> text = rzfont::W(u"Hello, world\n\u3042\u3000!");
  const int measured = MeasureTextWidthWithFont(text.data(), 0, -1, font, 0);
  const uint64_t rendered = GetFontPlatformCallCount(kFontCallGetGlyphBitmap);
  StringDrawArgs a{1, 0, 0, 0, 1.0, 1.0, text.data(), 0xFFFFFF, nullptr, &g_DrawState.drawArea, Record(), 0, -1,
                   nullptr, nullptr};
  EXPECT_EQ(measured, DrawStringCore(a));
  EXPECT_EQ(rendered, GetFontPlatformCallCount(kFontCallGetGlyphBitmap));
  EXPECT_EQ(measured, DrawStringCore(a));
  EXPECT_EQ(rendered, GetFontPlatformCallCount(kFontCallGetGlyphBitmap));
}

// A string whose characters are all cached skips the preparation pass: its
// draws and colour changes must be those of its first, preparing draw, and
// one new character among cached ones must still be cached and drawn.
TEST_F(TextLayout, CachedStringsDrawAsTheirFirstDraw) {
  const std::vector<WChar> text = rzfont::W(u"AB\nC");
  auto record = [&](const std::vector<WChar>& w) {
    return rzfont::DrawAndBrightCalls(rzfake::Record([&] {
      EXPECT_EQ(0, DrawScaledStringWithFontBase(5, 7, 2.0, 2.0, w.data(), w.size() - 1, 0x336699, font, 0, 0));
    }));
  };
  const std::vector<std::string> first = record(text);
  ASSERT_EQ(5u, first.size()) << "colour, three glyphs, colour back";
  EXPECT_EQ(first, record(text));
  // What rasterising one glyph costs the platform, then D among cached ones.
  auto rasterised = [&](const std::u16string& t) {
    const uint64_t before = GetFontPlatformCallCount(kFontCallGetGlyphBitmap);
    EXPECT_EQ(t.size() + 2, record(rzfont::W(t)).size());
    return GetFontPlatformCallCount(kFontCallGetGlyphBitmap) - before;
  };
  const uint64_t oneGlyph = rasterised(u"E");
  EXPECT_EQ(oneGlyph, rasterised(u"ADB")) << "D alone rasterised";
  EXPECT_TRUE(Record()->DirectTable[u'D'].Used);
}

// Texts from the program: ASCII in UTF-8 takes a shortcut that must widen
// as the converter does; anything else, longer than the room on the stack
// or in another code goes to the converter.
TEST_F(TextLayout, WideTextsAsTheConverterMakesThem) {
  const std::string ascii(504, 'k');
  const struct {
    std::string text;
    CharCodeId code;
  } cases[] = {{"", kCharCodeUtf8},          {"Key A", kCharCodeUtf8}, {ascii, kCharCodeUtf8},
               {ascii + "k", kCharCodeUtf8}, {"caf\xC3\xA9", kCharCodeUtf8}, {"\xC3\xA9t\xC3\xA9", kCharCodeUtf8},
               {"Key \x82\xA0", (CharCodeId)932}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12) + " (" + std::to_string(c.text.size()) + " bytes)");
    std::vector<WChar> wanted(c.text.size() * 2 + 8);
    const int written = ConvertCharCodeStringEx(c.text.c_str(), -1, c.code, wanted.data(),
                                                wanted.size() * sizeof(WChar), GetWideCharCode());
    const WideText wide(c.text.c_str(), c.code);
    ASSERT_TRUE(wide.ok());
    ASSERT_EQ(written / (int)sizeof(WChar) - 1, wide.length());
    EXPECT_EQ(std::vector<WChar>(wanted.begin(), wanted.begin() + wide.length() + 1),
              std::vector<WChar>(wide.text(), wide.text() + wide.length() + 1));
  }
}

TEST_F(TextLayout, BaseLayerRefusals) {
  const std::vector<WChar> text = rzfont::W(u"A");
  const std::string message = rzfont::Utf8(u"フォントハンドル値が異常です");
  auto count = [&] {
    const std::string log = rzfont::LogText();
    size_t n = 0;
    for (size_t at = log.find(message); at != std::string::npos; at = log.find(message, at + 1)) ++n;
    return n;
  };
  const size_t before = count();
  EXPECT_EQ(-1, DrawFormatTextWithFont(0, 0, 0, font + 1, "%s", "A"));
  EXPECT_EQ(before, count()) << "the formatting layer logs nothing";
  EXPECT_EQ(-1, DrawStringWithFontBase(0, 0, text.data(), 1, 0, font + 1, 0, 0));
  EXPECT_EQ(before + 1, count());
  EXPECT_EQ(0, DrawFormatText(0, 0, 0, "%s", ""));
  EXPECT_EQ(0, DrawStringWithFontBase(0, 0, text.data(), 0, 0, font, 0, 0));
  // The default font through the formatted entry point.
  const auto calls = rzfake::Record([] { EXPECT_EQ(0, DrawFormatText(0, 0, 0xFFFFFF, "%d", 7)); });
  size_t draws = 0;
  for (const std::string& c : calls) draws += c.rfind("DrawGraphAtPoint", 0) == 0;
  EXPECT_EQ(1u, draws);
}

// ---- The software paths ----

class SoftwareText : public rzfont::FontTest {
 protected:
  void Configure() override {
    rzfake::SetResult("Initialize", -1);
    rzfake::SetResult("d3d9.Initialize", -1);
  }
  uint32_t Pixel(MemImg* image, int x, int y) {
    MemImgInfo info{};
    rzfake::FakeSoftware()->GetImageInfo(image, &info);
    const int bytes = info.pixelType == 1 ? 4 : info.pixelType == 0 ? 2 : 1;
    uint32_t v = 0;
    std::memcpy(&v, info.pixels + (size_t)info.pitch * y + (size_t)bytes * x, (size_t)bytes);
    return v;
  }
};

// Writes into destinations of each colour depth: the written pixels by font
// type (ink only; everything else untouched).
TEST_F(SoftwareText, GlyphPixelsIntoDestinationsOfEachDepth) {
  struct Case {
    const char* what;
    int type, depth, pixelType;
  };
  const Case cases[] = {
      {"normal, 8-bit", kFontTypeNormal, 8, 2},      {"normal, 16-bit", kFontTypeNormal, 16, 0},
      {"normal, 32-bit", kFontTypeNormal, 32, 1},    {"edge, 16-bit", kFontTypeEdge, 16, 0},
      {"edge, 32-bit", kFontTypeEdge, 32, 1},        {"anti-aliased, 8-bit", kFontTypeAntialiasing, 8, 2},
      {"anti-aliased, 16-bit", kFontTypeAntialiasing, 16, 1},
      {"anti-aliased, 32-bit", kFontTypeAntialiasing, 32, 1},
      {"anti-aliased edge, 32-bit", kFontTypeAntialiasingEdge, 32, 1},
      {"anti-aliased edge 16x16, 16-bit", kFontTypeAntialiasingEdge16x16, 16, 1},
  };
  ASSERT_EQ(0, IsHardwareInUse());
  const uint32_t untouched = 0x5A5A5A5A;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t handle = rzfont::MakeFont(16, c.type, 1);
    FontHandle* f = GetFontHandleRecord(handle);
    ASSERT_EQ(0u, f->TextureCache);
    MemImg* dest = rzfake::FakeSoftware()->CreateImage(40, 30, -1, 0, c.pixelType, 0, 0);
    rzfake::FakeSoftware()->FillBox(dest, nullptr, untouched);
    if (c.pixelType == 2) {
      MemImgInfo info{};
      rzfake::FakeSoftware()->GetImageInfo(dest, &info);
      std::memset(info.pixels, 0x5A, (size_t)info.pitch * 30);
    }
    const int kept = g_Screen.colorBits;
    g_Screen.colorBits = c.depth;
    // Pixel values of the screen format: a 565 or XRGB text colour, edge colour.
    const uint32_t text = c.depth == 16 ? 0xF800 : c.depth == 8 ? 0x21 : 0xFF0000;
    const uint32_t edge = c.depth == 16 ? 0x001F : c.depth == 8 ? 0x42 : 0x0000FF;
    const std::vector<WChar> w = rzfont::W(u"B");
    const PixelRect clip{0, 0, 40, 30};
    StringDrawArgs a{1, 3, 4, 0, 1.0, 1.0, w.data(), text, dest, &clip, f, edge, -1, nullptr, nullptr};
    DrawStringCore(a);
    g_Screen.colorBits = kept;
    const GlyphCacheEntry* e = f->DirectTable[(uint32_t)'B'].Entry;
    ASSERT_NE(nullptr, e);
    const int x0 = 3 + e->DrawX, y0 = 4 + e->DrawY;
    const uint8_t* cell = f->MemCacheImage + (size_t)(e->CellRow * f->Metrics.MaxWidth) * f->MemCachePitch;
    int written = 0;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        const int gx = x - x0, gy = y - y0;
        const bool inGlyph = gx >= 0 && gy >= 0 && gx < e->Width && gy < e->Height;
        uint32_t want = untouched;
        if (c.depth == 8) want = 0x5A;
        else if (c.pixelType == 0) want = 0x5A5A;
        if (inGlyph) {
          const uint8_t* row = cell + (size_t)gy * f->MemCachePitch;
          if (c.type == kFontTypeNormal) {
            if (row[gx / 8] & (0x80 >> (gx % 8))) want = text;
          } else if (c.type == kFontTypeEdge) {
            if (row[gx]) want = row[gx] == 1 ? text : edge;
          } else if (c.depth == 8) {
            // anti-aliased fonts write nothing into 8-bit images
          } else if (!(c.type & 1)) {
            if (row[gx]) want = c.depth == 16 ? (uint32_t)row[gx] << 20 | text : (uint32_t)row[gx] << 28 | text;
          } else {
            const int b = row[gx] & 15, g = row[gx] >> 4;
            if (b || g) {
              // The blend of the two colours by the body and edge coverage.
              const int alpha = b == 0 ? g * 16 : b == 15 ? 255 : g * (15 - b) + 16 * b;
              const bool red = c.depth == 32;
              auto channel = [&](uint32_t mask, int shift) -> uint32_t {
                const int t = (int)((text & mask) >> shift), d = (int)((edge & mask) >> shift);
                if (b == 0) return (uint32_t)d << shift;
                if (b == 15) return (uint32_t)t << shift;
                const int64_t scaled = (int64_t)(t - d) * ((b << 12) / alpha);
                return (uint32_t)(d + (int)rzfont::FloorDiv(scaled, 256)) << shift;
              };
              const uint32_t colour = red ? channel(0xFF0000, 16) | channel(0xFF00, 8) | channel(0xFF, 0)
                                          : channel(0xF800, 11) | channel(0x07E0, 5) | channel(0x1F, 0);
              want = red ? (uint32_t)alpha << 24 | colour : (uint32_t)alpha << 16 | colour;
            }
          }
        }
        if (want != untouched && want != 0x5A && want != 0x5A5A) ++written;
        ASSERT_EQ(want, Pixel(dest, x, y)) << x << "," << y;
      }
    }
    if (!(c.depth == 8 && (c.type & 2))) {
      EXPECT_GT(written, 0);
    }
    rzfake::FakeSoftware()->TerminateImage(dest);
    DeleteEngineHandle(handle);
  }
}

// A font whose cache was asked for premultiplied colour writes each
// anti-aliased pixel as the straight font's with its channels scaled by its
// alpha (rounded), so the premultiplied blend does not thicken the edges.
TEST_F(SoftwareText, PremultipliedFontsWritePremultipliedGlyphPixels) {
  struct Case {
    const char* what;
    int type, depth;
    uint32_t text, edge;  // pixel values of the screen format
  };
  const Case cases[] = {
      {"anti-aliased, 32-bit white", kFontTypeAntialiasing, 32, 0xFFFFFF, 0},
      {"anti-aliased, 32-bit mixed", kFontTypeAntialiasing, 32, 0x80FF01, 0},
      {"anti-aliased, 16-bit", kFontTypeAntialiasing, 16, 0xFFFF, 0},
      {"anti-aliased edge, 32-bit", kFontTypeAntialiasingEdge, 32, 0xFFC040, 0x2000FF},
      {"anti-aliased edge 16x16, 16-bit", kFontTypeAntialiasingEdge16x16, 16, 0xF81F, 0x07E0},
  };
  ASSERT_EQ(0, IsHardwareInUse());
  auto render = [&](const Case& c, int premultiplied) {
    const int32_t handle = rzfont::MakeFont(16, c.type, 1, rzfont::Options(0, 0, premultiplied));
    FontHandle* f = GetFontHandleRecord(handle);
    EXPECT_EQ(0u, f->TextureCache);
    MemImg* dest = rzfake::FakeSoftware()->CreateImage(40, 30, -1, 0, 1, 0, 0);
    rzfake::FakeSoftware()->FillBox(dest, nullptr, 0);
    const int kept = g_Screen.colorBits;
    g_Screen.colorBits = c.depth;
    const std::vector<WChar> w = rzfont::W(u"Bg");
    const PixelRect clip{0, 0, 40, 30};
    StringDrawArgs a{1, 3, 4, 0, 1.0, 1.0, w.data(), c.text, dest, &clip, f, c.edge, -1, nullptr, nullptr};
    DrawStringCore(a);
    g_Screen.colorBits = kept;
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) pixels.push_back(Pixel(dest, x, y));
    rzfake::FakeSoftware()->TerminateImage(dest);
    DeleteEngineHandle(handle);
    return pixels;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint32_t> straight = render(c, 0), premultiplied = render(c, 1);
    const bool wide = c.depth == 32;
    const int widths[3] = {wide ? 8 : 5, wide ? 8 : 6, wide ? 8 : 5};
    int partial = 0;
    for (size_t i = 0; i < straight.size(); ++i) {
      const uint32_t s = straight[i];
      uint32_t alpha = wide ? s >> 24 : s >> 16 & 0xFF;
      // Without an edge the alpha is the hardware caches' for the level:
      // one step of 16 up, full coverage opaque.
      if (!(c.type & 1) && alpha) alpha = alpha == 240 ? 255 : alpha + 16;
      uint32_t want = alpha << (wide ? 24 : 16);
      int shift = 0;
      for (int ch = 2; ch >= 0; --ch) {
        const uint32_t v = s >> shift & ((1u << widths[ch]) - 1);
        want |= (uint32_t)std::lround(v * alpha / 255.0) << shift;
        shift += widths[ch];
      }
      if (alpha > 0 && alpha < 255) ++partial;
      ASSERT_EQ(want, premultiplied[i]) << "pixel " << i % 40 << "," << i / 40 << " straight 0x" << std::hex << s;
    }
    EXPECT_GT(partial, 10);
  }
}

TEST_F(SoftwareText, ScalingIntoAMemoryImageIsRefused) {
  const int32_t handle = rzfont::MakeFont(16);
  const std::vector<WChar> w = rzfont::W(u"A");
  StringDrawArgs a{1, 0, 0, 1, 2.0, 2.0, w.data(), 0, nullptr, nullptr, GetFontHandleRecord(handle), 0, -1, nullptr,
                   nullptr};
  EXPECT_EQ(-1, DrawStringCore(a));
  DeleteEngineHandle(handle);
}

TEST_F(SoftwareText, WorkImagesCarryBlendedText) {
  // An anti-aliased font in blend mode 1 at 128 goes through the alpha work
  // image: cleared to 0, then drawn 1:1 at the text's position.
  const int32_t aa = rzfont::MakeFont(16, kFontTypeAntialiasing);
  SetBlendModeParam(1, 128);
  const std::vector<WChar> w = rzfont::W(u"AB");
  auto calls = rzfake::Record([&] { DrawStringWithFontBase(30, 40, w.data(), 2, 0xFF0000, aa, 0, 0); });
  EXPECT_TRUE(rzfake::ContainsInOrder(calls, {"sw.FillBox([0,0,18,18],0x0)", "sw.DrawMemImgAt(30,40,1)"}));
  // A normal font in blend mode 2: the keyed image, whose key differs from both colours.
  const int32_t plain = rzfont::MakeFont(16);
  SetBlendModeParam(2, 255);
  rzfake::FakeSoftware()->SetTransparentColor(g_Graphics.screenImages[2], 0xFF0000);
  calls = rzfake::Record([&] { DrawStringWithFontBase(5, 6, w.data(), 2, 0xFF0000, plain, 0xFF0001, 0); });
  EXPECT_TRUE(rzfake::ContainsInOrder(calls, {"sw.SetTransparentColor(0xff0002)", "sw.FillBox([0,0,18,18],0xff0002)",
                                              "sw.DrawMemImgAt(5,6,1)"}));
  // Scaled: the unscaled rendering stretched, four key pixels more filled.
  calls = rzfake::Record([&] { DrawScaledStringWithFontBase(5, 6, 2.0, 2.0, w.data(), 2, 0xFF0000, plain, 0, 0); });
  EXPECT_TRUE(rzfake::ContainsInOrder(calls, {"sw.FillBox([0,0,22,22],0xff0002)", "sw.DrawMemImgScaled([5,6,1288,969],1)"}));
  // The draw area and bright are back.
  EXPECT_EQ((PixelRect{0, 0, 640, 480}), g_DrawState.drawArea);
  EXPECT_EQ(0xFFFFFFu, g_DrawState.drawBright);
  SetBlendModeParam(0, 255);
  DeleteEngineHandle(aa);
  DeleteEngineHandle(plain);
}

// The work image's pixels carry the draw bright already: the layer draws it
// with a white bright, plain or scaled, and takes the tint back after.
TEST_F(SoftwareText, TintedTextThroughAWorkImageIsTintedOnce) {
  const int32_t aa = rzfont::MakeFont(16, kFontTypeAntialiasing);
  SetBlendModeParam(1, 128);
  SetBrightColor(128, 64, 32);
  const std::vector<WChar> w = rzfont::W(u"AB");
  auto calls = rzfake::Record([&] { DrawStringWithFontBase(30, 40, w.data(), 2, 0xFFFFFF, aa, 0, 0); });
  EXPECT_TRUE(rzfake::ContainsInOrder(
      calls, {"sw.SetDrawBright(0xffffff)", "sw.DrawMemImgAt(30,40,1)", "sw.SetDrawBright(0x804020)"}));
  const int32_t plain = rzfont::MakeFont(16);
  calls = rzfake::Record([&] { DrawScaledStringWithFontBase(5, 6, 2.0, 2.0, w.data(), 2, 0xFFFFFF, plain, 0, 0); });
  EXPECT_TRUE(rzfake::ContainsInOrder(
      calls, {"sw.SetDrawBright(0xffffff)", "sw.DrawMemImgScaled([5,6,1288,969],1)", "sw.SetDrawBright(0x804020)"}));
  EXPECT_EQ(0x804020u, g_DrawState.drawBright);
  SetBrightColor(255, 255, 255);
  SetBlendModeParam(0, 255);
  DeleteEngineHandle(aa);
  DeleteEngineHandle(plain);
}

// A font without a glyph-cache graph is the software renderer's to draw:
// the front-end hands the whole text to its table, scaled or not.
TEST_F(SoftwareText, TextsWithoutACacheGraphGoToTheSoftwareTable) {
  static std::vector<MemoryTextDraw> seen;
  seen.clear();
  GraphicsBackEndOps table = *GetSoftwareBackEndOps();
  table.DrawMemoryText = [](const MemoryTextDraw* text) {
    seen.push_back(*text);
    return 0;
  };
  SetGraphicsBackEndOverride(kGraphicsBackEndSoftware, &table);
  const int32_t handle = rzfont::MakeFont(16);
  const std::vector<WChar> w = rzfont::W(u"AB");
  EXPECT_EQ(0, DrawStringWithFontBase(3, 4, w.data(), 2, 0x123456, handle, 0x654321, 0));
  EXPECT_EQ(0, DrawScaledStringWithFontBase(5, 6, 2.0, 3.0, w.data(), 1, 0xFF, handle, 0, 0));
  SetGraphicsBackEndOverride(kGraphicsBackEndSoftware, nullptr);
  ASSERT_EQ(2u, seen.size());
  const MemoryTextDraw& plain = seen[0];
  EXPECT_EQ((std::vector<int>{3, 4, 0, 2}), (std::vector<int>{plain.x, plain.y, plain.scaled, plain.length}));
  EXPECT_EQ(w.data(), plain.text);
  EXPECT_EQ(0x123456u, plain.color);
  EXPECT_EQ(0x654321u, plain.edgeColor);
  EXPECT_EQ(GetFontHandleRecord(handle), plain.font);
  const MemoryTextDraw& scaled = seen[1];
  EXPECT_EQ((std::vector<int>{5, 6, 1, 1}), (std::vector<int>{scaled.x, scaled.y, scaled.scaled, scaled.length}));
  EXPECT_EQ(2.0, scaled.scaleX);
  EXPECT_EQ(3.0, scaled.scaleY);
  DeleteEngineHandle(handle);
}

TEST_F(SoftwareText, DirectDrawsLandOnTheScreenImage) {
  const int32_t handle = rzfont::MakeFont(16);
  const std::vector<WChar> w = rzfont::W(u"B");
  ASSERT_EQ(0, DrawStringWithFontBase(10, 10, w.data(), 1, 0x00FF00, handle, 0, 0));
  int ink = 0;
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) ink += Pixel(GetSoftwareScreenImage(), x, y) == 0x00FF00;
  EXPECT_GT(ink, 10);
  DeleteEngineHandle(handle);
}

}  // namespace
