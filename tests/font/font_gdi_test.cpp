// Fonts through the real GDI and Uniscribe on the real Direct3D 11 renderer
// (under Wine; the prefix has DejaVu Sans and Noto Sans CJK, and the default
// face is replaced by Noto Sans CJK JP). Platform metrics are never asserted
// exactly: glyphs are checked for coverage, sizes for plausibility, and the
// drawn text against fixtures/text_reference.png.
//
// Tolerance of the reference: each colour channel within 4 levels, at most
// 0.5 % of the pixels outside. RZ_REFERENCE_OUT=<file> writes the drawn text
// as a PNG file for making a new reference image (read back first).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "D3D11TestSupport.h"
#include "Core/RzASyncLoad.h"
#include "Core/RzCharCode.h"
#include "Core/RzCodec.h"
#include "Font/RzDefaultFontData.h"
#include "Font/RzFontInternal.h"
#include "Font/RzFontPlatform.h"
#include "RzTestSupport.h"

using namespace ReRaz;
using rzd3d::Image;
using rzd3d::Rgba;

namespace {

auto* const g_Engine = static_cast<rzd3d::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzd3d::EngineEnvironment("RzFontGdi")));

constexpr int kW = rzd3d::kScreenWidth, kH = rzd3d::kScreenHeight;

// Pixels further than 4 levels apart in some channel, and the first few.
int Mismatches(const Image& got, const Image& want, std::string* first) {
  int n = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      if (rzd3d::Near(got.at(x, y), want.at(x, y), 4)) continue;
      if (++n <= 5) {
        *first += " (" + std::to_string(x) + "," + std::to_string(y) + ") got " + rzd3d::Describe(got.at(x, y)) +
                  " want " + rzd3d::Describe(want.at(x, y));
      }
    }
  return n;
}

std::vector<WChar> W(const std::u16string& text) {
  std::vector<WChar> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

int32_t MakeFont(const char16_t* face, int size, int type, int edge = -1) {
  const std::vector<WChar> name = W(face ? face : u"");
  return CreateFontHandleW(face ? name.data() : nullptr, size, -1, type, -1, edge, 0, -1);
}

// The cache cell of a glyph has ink (alpha above 0 somewhere).
bool CellHasInk(const FontHandle* f, const GlyphCacheEntry* e) {
  if (!f->TextureCache) return false;
  const int cell = f->Metrics.MaxWidth;
  BaseImage image = f->CacheImage;
  for (int y = 0; y < cell; ++y)
    for (int x = 0; x < cell; ++x) {
      int r, g, b, a;
      GetBaseImagePixelRgba(&image, e->CellColumn * cell + x, e->CellRow * cell + y, &r, &g, &b, &a);
      if (a > 0) return true;
    }
  return false;
}

const int kAllTypes[] = {kFontTypeNormal,          kFontTypeEdge,
                         kFontTypeAntialiasing,    kFontTypeAntialiasingEdge,
                         kFontTypeAntialiasing4x4, kFontTypeAntialiasingEdge4x4,
                         kFontTypeAntialiasing8x8, kFontTypeAntialiasingEdge8x8,
                         kFontTypeAntialiasing16x16, kFontTypeAntialiasingEdge16x16};

TEST(FontGdi, EveryTypeGivesAnInkedAAndAnEmptySpace) {
  ASSERT_TRUE(g_Engine->started());
  for (int type : kAllTypes) {
    SCOPED_TRACE("type " + std::to_string(type));
    const int32_t font = MakeFont(u"DejaVu Sans", 16, type, 2);
    ASSERT_GE(font, 0);
    FontHandle* f = GetFontHandleRecord(font);
    EXPECT_EQ((uint32_t)type, f->FontType);
    EXPECT_EQ(u"DejaVu Sans", std::u16string(f->FontName, f->FontName + 11));
    EXPECT_GE(f->Metrics.Height, 16);
    EXPECT_LE(f->Metrics.Height, 32);
    const GlyphCacheEntry* a = FindOrCacheGlyph(f, 'A', 0, nullptr, nullptr, nullptr, 0, 1);
    ASSERT_NE(nullptr, a);
    EXPECT_GT(a->Width, 4);
    EXPECT_GT(a->Height, 6);
    EXPECT_GT(a->Advance, 6);
    EXPECT_TRUE(CellHasInk(f, a));
    const GlyphCacheEntry* space = FindOrCacheGlyph(f, ' ', 0, nullptr, nullptr, nullptr, 0, 1);
    ASSERT_NE(nullptr, space);
    EXPECT_GT(space->Advance, 2);
    EXPECT_EQ(0, space->Width + space->Height);
    // A space draws nothing.
    rzd3d::ClearBackScreen(10, 20, 30);
    SetBlendModeParam(1, 255);
    const std::vector<WChar> blank = W(u"   ");
    EXPECT_EQ(0, DrawStringWithFontBase(20, 20, blank.data(), 3, 0xFFFFFF, font, 0xFF0000, 0));
    const Image screen = rzd3d::BackScreenImage();
    int drawn = 0;
    for (const Rgba& p : screen.pixels) drawn += !rzd3d::Near(p, Rgba{10, 20, 30, 255}, 0);
    EXPECT_EQ(0, drawn);
    DeleteEngineHandle(font);
  }
}

TEST(FontGdi, KerningPairsComeSorted) {
  const int32_t font = MakeFont(u"DejaVu Sans", 24, kFontTypeAntialiasing);
  const FontHandle* f = GetFontHandleRecord(font);
  ASSERT_NE(nullptr, f);
  ASSERT_GT(f->Metrics.KerningPairCount, 10u);
  for (uint32_t i = 1; i < f->Metrics.KerningPairCount; ++i) {
    const KerningPair& a = f->KerningPairs[i - 1];
    const KerningPair& b = f->KerningPairs[i];
    ASSERT_TRUE(a.First < b.First || (a.First == b.First && a.Second <= b.Second)) << i;
  }
  DeleteEngineHandle(font);
}

TEST(FontGdi, WideCodesAndVariationSequencesGoThroughGlyphIndices) {
  const int32_t font = MakeFont(u"Noto Sans CJK JP", 24, kFontTypeAntialiasing);
  FontHandle* f = GetFontHandleRecord(font);
  ASSERT_NE(nullptr, f);
  const uint64_t indices = GetFontPlatformCallCount(kFontCallGetGlyphIndex);
  const uint64_t shaped = GetFontPlatformCallCount(kFontCallShapeGlyphIndex);
  const GlyphCacheEntry* wide = FindOrCacheGlyph(f, 0x20BB7, 0, nullptr, nullptr, nullptr, 0, 1);
  const GlyphCacheEntry* ivs = FindOrCacheGlyph(f, 0x845B, 0xE0100, nullptr, nullptr, nullptr, 0, 1);
  ASSERT_NE(nullptr, wide);
  ASSERT_NE(nullptr, ivs);
  EXPECT_EQ(indices + 1, GetFontPlatformCallCount(kFontCallGetGlyphIndex));
  EXPECT_EQ(shaped + 1, GetFontPlatformCallCount(kFontCallShapeGlyphIndex));
  EXPECT_TRUE(CellHasInk(f, wide));
  EXPECT_TRUE(CellHasInk(f, ivs));
  EXPECT_EQ(nullptr, wide->TableSlot);
  EXPECT_EQ(nullptr, ivs->TableSlot);
  EXPECT_EQ(2, f->ListCount);
  EXPECT_FALSE(f->DirectTable[0x845B].Used);
  DeleteEngineHandle(font);
}

// The real table with its font creation refused: the default font falls
// back to the built-in 8 x 16 bitmap font.
FontPlatformOps g_Refusing;

TEST(FontGdi, WithoutAPlatformFontTheDefaultDrawsTheBuiltInGlyph) {
  g_Refusing = *GetFontPlatformOps();
  g_Refusing.CreatePlatformFont = [](const FontPlatformFontArgs*) -> void* { return nullptr; };
  SetFontPlatformOverride(&g_Refusing);
  SetDefaultFontSize(15);  // a new default font
  const std::vector<WChar> ab = W(u"AB");
  EXPECT_EQ(16, MeasureTextWidthWithFont(ab.data(), 0, -1, kDefaultFontHandle, 0));
  rzd3d::ClearBackScreen(0, 0, 0);
  SetBlendModeParam(1, 255);
  const std::vector<WChar> a = W(u"A");
  EXPECT_EQ(0, DrawStringWithFontBase(100, 50, a.data(), 1, 0xFFFFFF, kDefaultFontHandle, 0, 0));
  const Image screen = rzd3d::BackScreenImage();
  SetFontPlatformOverride(nullptr);
  SetDefaultFontSize(16);

  // The sheet's cell of 'A' (column 1, row 4), white where it has ink.
  std::vector<uint8_t> lz((size_t)DecodeBase64Block(kDefaultFontSheet, sizeof kDefaultFontSheet - 1, nullptr, 0));
  DecodeBase64Block(kDefaultFontSheet, sizeof kDefaultFontSheet - 1, lz.data(), lz.size());
  std::vector<uint8_t> bmp((size_t)DecodeEngineLz(lz.data(), lz.size(), nullptr, 0));
  DecodeEngineLz(lz.data(), lz.size(), bmp.data(), bmp.size());
  const size_t bits = 62;
  int ink = 0;
  for (int y = 0; y < 16; ++y) {
    const size_t row = bits + (size_t)(255 - (4 * 16 + y)) * 16;
    for (int x = 0; x < 8; ++x) {
      const bool on = (bmp[row + (8 + x) / 8] >> (7 - (8 + x) % 8)) & 1;
      ink += on;
      const Rgba want = on ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
      EXPECT_TRUE(rzd3d::Near(screen.at(100 + x, 50 + y), want, 0)) << x << "," << y;
    }
  }
  EXPECT_GT(ink, 10);
}

// A font without glyph outlines (GDI's answer for a raster face, which Wine
// does not give) is drawn a glyph at a time by text output into the work
// bitmap. Each cached glyph holds the ink GDI's own text output draws for it
// with the same font at the work bitmap's corner.
FontPlatformOps g_NoOutlines;

// GDI's text output of one character, white on black at (0, 0) in a
// side x side bitmap: its extent and whether each pixel is inked.
std::vector<bool> GdiTextOutput(void* font, int side, WChar code, int* width, int* height) {
  HDC dc = ::CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), side, -side, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
  HGDIOBJ oldFont = ::SelectObject(dc, static_cast<HFONT>(font));
  ::SetTextColor(dc, RGB(255, 255, 255));
  ::SetBkColor(dc, RGB(0, 0, 0));
  ::SetBkMode(dc, OPAQUE);
  const wchar_t text[1] = {(wchar_t)code};
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text, 1, &size);
  ::TextOutW(dc, 0, 0, text, 1);
  ::GdiFlush();
  *width = size.cx;
  *height = size.cy;
  std::vector<bool> ink((size_t)side * side);
  const uint32_t* px = static_cast<const uint32_t*>(bits);
  for (size_t i = 0; i < ink.size(); ++i) ink[i] = (px[i] & 0xFFFFFF) != 0;
  ::SelectObject(dc, oldFont);
  ::SelectObject(dc, oldBitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return ink;
}

TEST(FontGdi, AFontWithoutOutlinesIsDrawnByTextOutput) {
  g_NoOutlines = *GetFontPlatformOps();
  g_NoOutlines.GetGlyphBitmap = [](void*, uint32_t, uint32_t, FontPlatformGlyphMetrics*, uint32_t, void*) {
    return kGlyphOutlineError;
  };
  SetFontPlatformOverride(&g_NoOutlines);
  // An odd size, so that the work bitmap's rows are padded.
  const int32_t font = MakeFont(u"DejaVu Sans", 19, kFontTypeNormal);
  ASSERT_GE(font, 0);
  FontHandle* f = GetFontHandleRecord(font);
  EXPECT_EQ(1u, f->OSFont->UseTextOut);
  ASSERT_TRUE(f->TextureCache);
  const int cell = f->Metrics.MaxWidth;
  for (char16_t code : u"AgWj1") {
    if (!code) continue;
    SCOPED_TRACE(std::string(1, (char)code));
    const GlyphCacheEntry* e = FindOrCacheGlyph(f, code, 0, nullptr, nullptr, nullptr, 0, 1);
    ASSERT_NE(nullptr, e);
    int w = 0, h = 0;
    const std::vector<bool> want = GdiTextOutput(f->OSFont->Font, cell, code, &w, &h);
    // The cell keeps a one-pixel margin; the glyph lies inside it.
    const int shownW = std::min({w, cell, cell - 1}), shownH = std::min({h, cell, cell - 1});
    EXPECT_EQ(shownW, e->Width);
    EXPECT_EQ(shownH, e->Height);
    int inked = 0, wrong = 0;
    for (int y = 0; y < shownH; ++y)
      for (int x = 0; x < shownW; ++x) {
        int r, g, b, a;
        GetBaseImagePixelRgba(&f->CacheImage, e->CellColumn * cell + 1 + x, e->CellRow * cell + 1 + y, &r, &g, &b, &a);
        const bool on = want[(size_t)y * cell + x];
        inked += on;
        if ((a > 0) != on && ++wrong <= 3) ADD_FAILURE() << "(" << x << ", " << y << "): alpha " << a;
      }
    EXPECT_GT(inked, 8);
  }
  SetFontPlatformOverride(nullptr);
  DeleteEngineHandle(font);
}

// The platform's metrics made to report 2 pixels of leading in 16: the
// second font is asked 2 pixels taller.
FontPlatformOps g_Recording;
std::vector<int> g_Heights;

TEST(FontGdi, SecondPassCorrectsByTheLeading) {
  g_Recording = *GetFontPlatformOps();
  g_Heights.clear();
  g_Recording.CreatePlatformFont = [](const FontPlatformFontArgs* args) {
    g_Heights.push_back(args->height);
    return GetFontPlatformOps()->CreatePlatformFont(args);
  };
  g_Recording.GetFontMetrics = [](void* dc, FontPlatformTextMetrics* m) {
    const int result = GetFontPlatformOps()->GetFontMetrics(dc, m);
    if (g_Heights.size() == 1) *m = FontPlatformTextMetrics{16, 13, 2, 0, m->maxCharWidth};
    return result;
  };
  SetFontPlatformOverride(&g_Recording);
  const int32_t font = MakeFont(u"DejaVu Sans", 16, kFontTypeNormal);
  SetFontPlatformOverride(nullptr);
  ASSERT_GE(font, 0);
  EXPECT_EQ((std::vector<int>{16, 18}), g_Heights);
  DeleteEngineHandle(font);
}

TEST(FontGdi, QueuedCreationEqualsDirect) {
  const int32_t direct = MakeFont(u"DejaVu Sans", 20, kFontTypeAntialiasingEdge, 2);
  SetASyncLoadEnabled(1);
  const int32_t queued = MakeFont(u"DejaVu Sans", 20, kFontTypeAntialiasingEdge, 2);
  SetASyncLoadEnabled(0);
  ASSERT_GE(queued, 0);
  const FontHandle* a = GetFontHandleRecord(direct);
  const FontHandle* b = GetFontHandleRecord(queued);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(0, std::memcmp(&a->Metrics, &b->Metrics, sizeof a->Metrics));
  EXPECT_EQ(a->CacheCharNum, b->CacheCharNum);
  const std::vector<WChar> text = W(u"Queued, direct.");
  EXPECT_EQ(MeasureTextWidthWithFont(text.data(), 0, -1, direct, 0),
            MeasureTextWidthWithFont(text.data(), 0, -1, queued, 0));
  DeleteEngineHandle(direct);
  DeleteEngineHandle(queued);
}

// Scaled text draws each glyph as a part of the cache graph: no graph handle
// per glyph, and glyphs cut by the draw area keep the pixels they have uncut
// (plain and edged, where the edge pass reads a sub-rectangle graph).
TEST(FontGdi, ScaledTextMakesNoGraphHandlesAndCutsGlyphsInPlace) {
  ASSERT_TRUE(g_Engine->started());
  const int32_t plain = MakeFont(u"DejaVu Sans", 20, kFontTypeAntialiasing);
  const int32_t edged = MakeFont(u"DejaVu Sans", 22, kFontTypeAntialiasingEdge, 2);
  ASSERT_GE(plain, 0);
  ASSERT_GE(edged, 0);
  // Scales whose sample points keep off the texel edges: a point on an edge
  // may round either way once the cut moves the corner.
  const std::vector<WChar> text = W(u"Clipped 1.5x");
  // Clearing makes the back screen the target again: the draw area is set after it.
  auto draw = [&](const PixelRect& area) {
    rzd3d::ClearBackScreen(24, 40, 64);
    SetDrawClipRect(area.left, area.top, area.right, area.bottom);
    SetBlendModeParam(1, 255);
    DrawScaledStringWithFontBase(12, 40, 1.37, 1.37, text.data(), 12, 0xFFFFFF, plain, 0, 0);
    DrawScaledStringWithFontBase(12, 100, 1.83, 1.29, text.data(), 12, 0xFFE080, edged, 0xC02020, 0);
  };
  draw(PixelRect{0, 0, kW, kH});  // the glyphs are cached by now
  const Image whole = rzd3d::BackScreenImage();
  ASSERT_EQ(kW, whole.width);
  const PixelRect clip{40, 52, 150, 118};  // through the glyphs of both lines
  const HandleTypeEntry* graphs = GetHandleTypeEntry(kGraphHandleType);
  const int made = graphs->checkCounter;
  draw(clip);
  EXPECT_EQ(made, graphs->checkCounter) << "graph handles were made";
  SetDrawClipRect(0, 0, kW, kH);
  const Image cut = rzd3d::BackScreenImage();
  ASSERT_EQ(kW, cut.width);
  const Rgba background{24, 40, 64, 255};
  int inked = 0, outside = 0;
  std::string first;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool in = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
      const Rgba want = in ? whole.at(x, y) : background;
      inked += in && !rzd3d::Near(want, background, 0);
      // The cut's first and last rows and columns take corners worked out
      // anew, a rounding step from the uncut ones.
      const bool frame = in && (x == clip.left || y == clip.top || x == clip.right - 1 || y == clip.bottom - 1);
      if (frame || rzd3d::Near(cut.at(x, y), want, 4)) continue;
      if (++outside <= 5)
        first += " (" + std::to_string(x) + "," + std::to_string(y) + ") got " + rzd3d::Describe(cut.at(x, y)) +
                 " want " + rzd3d::Describe(want);
    }
  EXPECT_GT(inked, 200);
  EXPECT_EQ(0, outside) << first;
  DeleteEngineHandle(plain);
  DeleteEngineHandle(edged);
}

// ---- The reference text ----

struct TextFonts {
  int32_t normal, antialiased, edged, japanese;
};

TextFonts MakeTextFonts() {
  TextFonts f;
  f.normal = MakeFont(u"DejaVu Sans", 16, kFontTypeNormal);
  f.antialiased = MakeFont(u"DejaVu Sans", 20, kFontTypeAntialiasing);
  f.edged = MakeFont(u"DejaVu Sans", 22, kFontTypeAntialiasingEdge, 2);
  f.japanese = MakeFont(nullptr, 24, kFontTypeAntialiasing4x4);  // the default face: Noto Sans CJK JP
  return f;
}

void DrawReferenceText(const TextFonts& f) {
  rzd3d::ClearBackScreen(24, 40, 64);
  SetDrawClipRect(0, 0, kW, kH);
  SetBlendModeParam(1, 255);
  auto line = [](int y, int32_t font, const std::u16string& text, uint32_t color, uint32_t edge) {
    const std::vector<WChar> w = W(text);
    DrawStringWithFontBase(12, y, w.data(), text.size(), color, font, edge, 0);
  };
  line(10, f.normal, u"Normal: The quick brown fox jumps over 13 lazy dogs.", 0xFFFFFF, 0);
  line(40, f.antialiased, u"Anti-aliased: AVATAR Wavy kerning, 0123456789", 0xFFE080, 0);
  line(76, f.edged, u"Edged: Hello, world! (edge 2)", 0xFFFFFF, 0xC02020);
  line(116, f.japanese, u"日本語のテキスト、かな・カナ。\n二行目：𠮷野家と葛\U000E0100飾", 0x80FFC0, 0);
  const std::vector<WChar> scaled = W(u"Scaled 2.5x");
  DrawScaledStringWithFontBase(12, 200, 2.5, 2.5, scaled.data(), 11, 0xFFFFFF, f.antialiased, 0, 0);
  const std::vector<WChar> jp = W(u"拡大");
  DrawScaledStringWithFontBase(12, 290, 2.5, 2.5, jp.data(), 2, 0xFFC0C0, f.japanese, 0, 0);
}

TEST(FontGdi, DrawnTextMatchesTheReferenceAndSurvivesADeviceReset) {
  ASSERT_TRUE(g_Engine->started());
  const TextFonts fonts = MakeTextFonts();
  ASSERT_GE(fonts.japanese, 0);
  SetFontLineHeight(40, fonts.japanese);
  SetFontCharSpacing(1, fonts.normal);
  SetFontTextCharCode(kCharCodeUtf8, fonts.edged);
  DrawReferenceText(fonts);
  const Image drawn = rzd3d::BackScreenImage();
  ASSERT_EQ(kW, drawn.width);
  if (const char* out = std::getenv("RZ_REFERENCE_OUT")) {
    ASSERT_NO_FATAL_FAILURE(rzd3d::WritePngImage(drawn, out));
  }
  const Image reference = rzd3d::LoadPngImage(rztest::SourcePath("tests/font/fixtures/text_reference.png"));
  ASSERT_EQ(kW, reference.width);
  std::string first;
  EXPECT_LE(Mismatches(drawn, reference, &first), kW * kH / 200) << first;

  // A device made anew, the game's way: the fonts are made again under their
  // handles. The other way the graphs keep their handles and lose their
  // pixels: the caches fill again.
  for (int option : {0, 1}) {
    SCOPED_TRACE("mode change option " + std::to_string(option));
    SetScreenModeChangeOption(option);
    ASSERT_EQ(0, Graphics_Hardware_Reinitialize(0, -1, -1, -1, -1));
    EXPECT_EQ(40, GetFontHandleRecord(fonts.japanese)->LineHeight);
    EXPECT_EQ(1, GetFontCharSpacing(fonts.normal));
    EXPECT_EQ(kCharCodeUtf8, GetFontTextCharCode(fonts.edged));
    DrawReferenceText(fonts);
    const Image again = rzd3d::BackScreenImage();
    first.clear();
    EXPECT_LE(Mismatches(again, drawn, &first), kW * kH / 200) << first;
  }
  for (int32_t font : {fonts.normal, fonts.antialiased, fonts.edged, fonts.japanese}) DeleteEngineHandle(font);
}

}  // namespace
