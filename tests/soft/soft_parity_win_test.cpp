// The software renderer against Direct3D 11 on the software scene: the scene
// is drawn through the front-end on the real Direct3D 11 renderer (under
// Wine) and by the reference model, which the software scene test holds equal
// to the software renderer bit for bit. Point sampling, the sprite loaded
// without premultiplication, blend modes 0-4, 10, 11 and a blend graph.
//
// Tolerance: a pixel differs when a colour channel is more than 2 levels
// off. Where both renderers cover the same pixels by rule (outside modes 3
// and 4: unscaled draws, the turn about a centre at a fractional point, the
// part drawn at its own size; and boxes, outlines, circles and rings,
// one-pixel lines) fewer than 1 % of a cell's pixels may differ; the whole
// scene is printed cell by cell and held below its measured level. Quad lists and the smooth
// boxes built on them have no software form, so their cell is left out.
// RZ_PARITY_OUT=<path prefix> writes both renderings as PNG files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "D3D11TestSupport.h"
#include "SoftScene.h"

using namespace ReRaz;

namespace {

auto* const g_Engine = static_cast<rzd3d::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzd3d::EngineEnvironment("RzSoftwareParity")));

constexpr int kW = rzsoft::kSceneWidth, kH = rzsoft::kSceneHeight;
static_assert(kW == rzd3d::kScreenWidth && kH == rzd3d::kScreenHeight, "one screen size");

// A 32-bit memory image over its own bytes.
struct Canvas {
  std::vector<uint32_t> pixels;
  MemImg image{};
  Canvas(int width, int height, int alpha) : pixels((size_t)width * height) {
    InitializeMemImg(&image, width, height, width * 4, 0, kMemImgPixel32, 0, alpha, 0,
                     reinterpret_cast<uint8_t*>(pixels.data()));
  }
  ~Canvas() { TerminateMemImg(&image); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
};

uint32_t Argb(const rztest::Rgba& p) { return (uint32_t)p.a << 24 | (uint32_t)p.r << 16 | (uint32_t)p.g << 8 | p.b; }
rztest::Rgba Rgb(uint32_t v) { return rztest::Rgba{(int)(v >> 16 & 0xFF), (int)(v >> 8 & 0xFF), (int)(v & 0xFF), 255}; }

// Cells of the scene's rows (SoftScene.h): unscaled, turned about a
// fractional centre (both put the image's centre on a pixel's sample point),
// part at its own size, quad lists and smooth boxes, filled boxes and
// outlines, circles and rings, one-pixel lines.
constexpr int kUnscaledCell = 0, kFractionCell = 3, kPartCell = 8, kQuadListCell = 10, kBoxCell = 11, kCircleCell = 12,
              kLineCell = 13;
constexpr int kCellPixels = rzsoft::kCellWidth * rzsoft::kRowHeight;

TEST(SoftwareParityTest, SceneIsCloseToDirect3D11) {
  ASSERT_TRUE(g_Engine->started());
  ASSERT_EQ(kGraphicsBackEndD3D11, GetGraphicsBackEnd());
  const int32_t sprite = rzsoft::LoadSceneSprite();
  ASSERT_GE(sprite, 0);
  const int32_t blendGraph = rzsoft::MakeSceneBlendGraph();
  ASSERT_GT(blendGraph, 0);
  SetDrawFilterMode(0);

  // The model's sprite: the file's pixels as the software loader keeps them.
  const rzd3d::Image file = rzd3d::LoadPngImage(rztest::SourcePath("tests/graphics/fixtures/sprite.png"));
  ASSERT_EQ(rzsoft::kSpriteSize, file.width);
  Canvas spriteImage(file.width, file.height, 1);
  for (size_t i = 0; i < file.pixels.size(); ++i) spriteImage.pixels[i] = Argb(file.pixels[i]);

  rzsoft::ClearBackScreen();
  const rzd3d::Image before = rzd3d::BackScreenImage();
  ASSERT_EQ(kW, before.width);
  Canvas model(kW, kH, 0);
  for (size_t i = 0; i < before.pixels.size(); ++i) model.pixels[i] = Argb(before.pixels[i]) & 0xFFFFFF;
  const rzsoft::SceneBlendImage blend;
  rzsoft::DrawScene(sprite, blendGraph, rzsoft::SceneModel{&model.image, &spriteImage.image, &blend.image});
  const rzd3d::Image drawn = rzd3d::BackScreenImage();
  ASSERT_EQ(kW, drawn.width);

  if (const char* out = std::getenv("RZ_PARITY_OUT")) {
    rzd3d::Image soft = drawn;
    for (size_t i = 0; i < soft.pixels.size(); ++i) soft.pixels[i] = Rgb(model.pixels[i]);
    ASSERT_NO_FATAL_FAILURE(rzd3d::WritePngImage(drawn, (std::string(out) + "-d3d11.png").c_str()));
    ASSERT_NO_FATAL_FAILURE(rzd3d::WritePngImage(soft, (std::string(out) + "-software.png").c_str()));
  }

  // Pixels beyond the tolerance per row and cell of the scene.
  constexpr int kRows = (int)(sizeof rzsoft::kSceneModes / sizeof rzsoft::kSceneModes[0]), kCells = 15;
  int grid[kRows][kCells] = {};
  int differing = 0, compared = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int row = (y - 4) / rzsoft::kRowHeight, cell = (x - 4) / rzsoft::kCellWidth;
      if (cell == kQuadListCell) continue;
      ++compared;
      if (rzd3d::Near(drawn.at(x, y), Rgb(model.pixels[(size_t)y * kW + x]), 2)) continue;
      ++differing;
      if (y >= 4 && x >= 4 && row < kRows && cell < kCells) ++grid[row][cell];
    }
  std::string table;
  for (int row = 0; row < kRows; ++row) {
    table += "mode " + std::to_string(rzsoft::kSceneModes[row].mode) + ":";
    for (int c : grid[row]) table += " " + std::to_string(c);
    table += "\n";
  }
  std::printf("software vs Direct3D 11: %d of %d pixels beyond +-2 (%.2f %%); per row and cell:\n%s", differing,
              compared, 100.0 * differing / compared, table.c_str());

  // Where both renderers put the same pixels by rule the colours agree.
  for (int row = 0; row < kRows; ++row) {
    const int mode = rzsoft::kSceneModes[row].mode;
    for (const int cell : {kUnscaledCell, kFractionCell, kPartCell, kBoxCell, kCircleCell, kLineCell}) {
      const bool textured = cell == kUnscaledCell || cell == kFractionCell || cell == kPartCell;
      if (textured && (mode == 3 || mode == 4)) continue;
      EXPECT_LT(grid[row][cell], kCellPixels / 100) << "row " << row << " cell " << cell << "\n" << table;
    }
  }
  // The whole scene stays near its measured 11.7 % (the scaled draws sample
  // a pixel's top-left against its centre, the turn about an integer centre
  // lies half a pixel off, triangles cover and sample by the walker's rules,
  // Direct3D 11 ignores alpha with transparency off and in multiply, and
  // subtract and multiply round their own way).
  EXPECT_LT(differing, compared * 13 / 100) << table;
  DeleteEngineHandle(blendGraph);
  DeleteEngineHandle(sprite);
}

}  // namespace
