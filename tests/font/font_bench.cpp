// Font costs on the real renderer and GDI (run under Wine by hand:
// scripts/wine/run <build>/bin/font_bench.exe), with the 1-pixel viewport so
// that the device fills nothing and only CPU time counts:
//   LineOfCachedGlyphs: a 60-glyph line whose glyphs are cached, per glyph;
//   LineOfGraphParts:   60 DrawGraphPartAtPoint of same-size parts of one
//                       graph, per part (the peer: the goal is at most 1.5x);
//   OneCachedGlyph, OneGraphPart: a string of one glyph against one part (the
//                       fixed cost of a string);
//   MeasureThousandChars: laying out 1,000 cached characters in measure mode,
//                       per character;
//   Convert/<kind>:     one 64 x 64 glyph converted into a 32-bit texture cell,
//                       per pixel, against CopyCell (copying the cell's pixels);
//   RasteriseThroughGdi: one glyph rendered by GDI into the cache, per glyph.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "D3D11TestSupport.h"
#include "Font/RzFontInternal.h"

using namespace ReRaz;

namespace {

const char16_t kLine[] = u"The quick brown fox jumps over the lazy dog, 0123456789 ABCDE";  // 60 characters
int32_t g_Font = -1;
int32_t g_JapaneseFont = -1;
int32_t g_Sheet = -1;

std::vector<WChar> W(const char16_t* text) {
  std::vector<WChar> out;
  for (; *text; ++text) out.push_back((WChar)*text);
  out.push_back(0);
  return out;
}

// Runs the draws of the benchmark with the device filling nothing.
struct OnePixelViewport {
  D3D11_VIEWPORT saved = g_D3D11State.viewport;
  OnePixelViewport() { Graphics_D3D11_DeviceState_SetViewportRect(0, 0, 1, 1); }
  ~OnePixelViewport() {
    Graphics_D3D11_FlushVertexBatch(-1, 0);
    Graphics_D3D11_DeviceState_SetViewportRect((int)saved.TopLeftX, (int)saved.TopLeftY, (int)saved.Width,
                                               (int)saved.Height);
  }
};

void LineOfCachedGlyphs(benchmark::State& state) {
  const std::vector<WChar> line = W(kLine);
  SetBlendModeParam(1, 255);
  DrawStringWithFontBase(0, 0, line.data(), 60, 0xFFFFFF, g_Font, 0, 0);
  OnePixelViewport viewport;
  for (auto _ : state) DrawStringWithFontBase(0, 100, line.data(), 60, 0xFFFFFF, g_Font, 0, 0);
  state.SetItemsProcessed(state.iterations() * 60);
}
BENCHMARK(LineOfCachedGlyphs);

// The fixed cost of a string: one cached glyph, against one part below.
void OneCachedGlyph(benchmark::State& state) {
  const std::vector<WChar> line = W(u"A");
  SetBlendModeParam(1, 255);
  DrawStringWithFontBase(0, 0, line.data(), 1, 0xFFFFFF, g_Font, 0, 0);
  OnePixelViewport viewport;
  for (auto _ : state) DrawStringWithFontBase(0, 100, line.data(), 1, 0xFFFFFF, g_Font, 0, 0);
}
BENCHMARK(OneCachedGlyph);

void OneGraphPart(benchmark::State& state) {
  SetBlendModeParam(1, 255);
  OnePixelViewport viewport;
  for (auto _ : state) DrawGraphPartAtPoint(0, 100, 0, 0, 10, 14, g_Sheet, 1, 0, 0);
}
BENCHMARK(OneGraphPart);

void LineOfGraphParts(benchmark::State& state) {
  SetBlendModeParam(1, 255);
  OnePixelViewport viewport;
  for (auto _ : state) {
    for (int i = 0; i < 60; ++i) DrawGraphPartAtPoint(i * 10, 100, (i % 16) * 16, (i / 16) * 16, 10, 14, g_Sheet, 1, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * 60);
}
BENCHMARK(LineOfGraphParts);

void MeasureThousandChars(benchmark::State& state) {
  std::vector<WChar> text;
  for (int i = 0; i < 1000; ++i) text.push_back((WChar)kLine[i % 60]);
  text.push_back(0);
  MeasureTextWidthWithFont(text.data(), 0, -1, g_Font, 0);
  for (auto _ : state) benchmark::DoNotOptimize(MeasureTextWidthWithFont(text.data(), 0, -1, g_Font, 0));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(MeasureThousandChars);

// A record with one 68-pixel cell of a 32-bit premultiplied texture cache.
struct ConvertFont {
  std::vector<FontHandle> record = std::vector<FontHandle>(1);
  std::vector<uint8_t> pixels, work;
  explicit ConvertFont(int type) {
    FontHandle& f = record[0];
    const int cell = 72;
    f.OSFont = &f.OSFontStateRecord;
    f.FontType = (uint32_t)type;
    f.Metrics.MaxWidth = (uint16_t)cell;
    f.TextureCache = 1;
    f.CacheGraphBitDepth = 32;
    f.PremultipliedAlpha = 1;
    f.CacheWidth = f.CacheHeight = cell;
    f.CellsPerColumn = f.CacheCharNum = 1;
    SetupColorDataFromMasks(&f.CacheImage.Color, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    f.CacheImage.Width = f.CacheImage.Height = cell;
    f.CacheImage.Pitch = cell * 4;
    pixels.assign((size_t)cell * cell * 4, 0);
    f.CacheImage.Pixels = pixels.data();
    work.assign((size_t)GlyphWorkBufferBytes(cell), 0);
    f.GlyphWorkBuffer = work.data();
    ClearGlyphCache(&f, 0);
  }
};

void Convert(benchmark::State& state) {
  const int kind = (int)state.range(0);
  const int factor = kind == kGlyphBits1x4 ? 4 : kind == kGlyphBits1x8 ? 8 : kind == kGlyphBits1x16 ? 16 : 1;
  const int type = kind == kGlyphBits1 || kind == kGlyphTextOut ? kFontTypeNormal
                   : factor == 4 ? kFontTypeAntialiasing4x4
                   : factor == 8 ? kFontTypeAntialiasing8x8
                   : factor == 16 ? kFontTypeAntialiasing16x16
                                  : kFontTypeAntialiasing;
  ConvertFont f(type);
  const int size = 64 * factor;
  const bool bits = kind <= kGlyphBits1x16;
  const int pitch = bits ? (size + 31) / 32 * 4 : kind == kGlyphNibbles ? 32 : 64;
  std::vector<uint8_t> source((size_t)pitch * size);
  for (size_t i = 0; i < source.size(); ++i) source[i] = (uint8_t)(i * 131 >> 3);
  const GlyphBitmap b{kind, source.data(), size, size, pitch, 0, 0, size, 0};
  for (auto _ : state) ConvertGlyphBitmapToCache(&f.record[0], &f.record[0].Glyphs[0], 'A', 0, b, 1);
  state.SetItemsProcessed(state.iterations() * 64 * 64);
  static const char* const names[] = {"1-bit", "1-bit 4x4", "1-bit 8x8", "1-bit 16x16", "4-bit",
                                      "text output", "17 levels", "65 levels", "256 levels"};
  state.SetLabel(names[kind]);
}
BENCHMARK(Convert)->DenseRange(0, 8);

void CopyCell(benchmark::State& state) {
  std::vector<uint32_t> from(64 * 72), to(72 * 72);
  for (auto _ : state) {
    for (int y = 0; y < 64; ++y) std::memcpy(&to[(size_t)(y + 1) * 72 + 1], &from[(size_t)y * 72], 64 * 4);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(CopyCell);

void RasteriseThroughGdi(benchmark::State& state) {
  FontHandle* f = GetFontHandleRecord(g_JapaneseFont);
  uint32_t codes[20], seconds[20] = {};
  for (int i = 0; i < 20; ++i) codes[i] = 0x4E00 + (uint32_t)i;  // Japanese glyphs, as the menu's
  for (auto _ : state) {
    ClearGlyphCache(f, 0);
    CacheGlyph(20, codes, seconds, f, 1);
  }
  state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(RasteriseThroughGdi)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  rzwin::TempWorkingFolder folder;
  folder.SetUp();
  rzwin::PrepareEngineSettings("RzFontBench");
  SetWaitVSync(0);
  if (StartEngine() != 0) return 1;
  SetDrawTarget(kScreenBack);
  // The menu's kind of font: anti-aliased, premultiplied, size 23. Latin
  // text from DejaVu Sans (whose cache holds the line); Japanese glyphs from
  // the default face for the rasterising (its widest glyph makes big cells).
  SetFontCachePremultipliedAlpha(1);
  g_Font = CreateFontHandle("DejaVu Sans", 23, -1, kFontTypeAntialiasing, -1, -1, 0, -1);
  g_JapaneseFont = CreateFontHandle(nullptr, 23, -1, kFontTypeAntialiasing, -1, -1, 0, -1);
  std::vector<uint32_t> sheet(256 * 256, 0xFFFFFFFF);
  g_Sheet = rzd3d::MakeGraph(256, 256, sheet);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  StopEngine();
  folder.TearDown();
  return 0;
}
