// A reference scene on the real Direct3D 11 renderer: every draw entry point
// in blend modes 0, 1, 2, 3 and 17 (parameter 255, as the game sets them) with
// a sprite loaded premultiplied, drawn into the back screen and compared with
// fixtures/reference_scene.png. After the flip the window's pixels, read from
// the X display through the screen device context (GDI BitBlt of the desktop,
// which Wine answers from the X server), are to equal the back screen.
//
// Tolerance: a pixel matches when each colour channel is within 4 levels of
// the reference; at most 0.1% of the pixels may miss (edges of rotated and
// bilinear draws can round differently on another rasteriser; a lost 32 x 32
// sprite is about 700 pixels), and the mean difference stays below 0.25
// levels. The window capture must match the back screen within 1 level.
//
// The same program runs a second time with Direct3D 11 switched off
// (WINEDLLOVERRIDES=d3d11=), on the Direct3D 9 renderer: there a pixel matches
// within 2 levels and at most 1% of the pixels may miss (its rasteriser and
// blend unit round edges and bilinear taps on their own).
//
// RZ_REFERENCE_OUT=<file> writes the drawn scene as a PNG file for making a
// new reference image (read back before the comparison).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "D3D11TestSupport.h"
#include "Image/RzImageDecode.h"
#include "RzTestSupport.h"

using namespace ReRaz;
using rzd3d::Image;
using rzd3d::Rgba;

namespace {

auto* const g_Engine = static_cast<rzd3d::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzd3d::EngineEnvironment("RzReferenceScene")));

constexpr int kW = rzd3d::kScreenWidth, kH = rzd3d::kScreenHeight;

// One row of the scene: every entry point once, left to right, 44 pixels apart.
void DrawSceneRow(int32_t sprite, int y) {
  const uint32_t orange = MakeScreenColorValue(255, 160, 40);
  const uint32_t teal = MakeScreenColorValue(40, 200, 180);
  int x = 4;
  auto next = [&x] { return (x += 44) - 44; };
  DrawGraphAtPoint(next(), y, sprite, 1);
  { const int l = next(); DrawGraphStretched(l, y, l + 40, y + 60, sprite, 1); }
  { const int l = next(); DrawGraphRotatedAboutCentre(l + 20, y + 30, 16, 16, 1.2, 0.6, sprite, 1, 0, 0); }
  { const int l = next(); DrawGraphRotatedScaledXY(l + 20, y + 30, 16, 16, 0.6, 1.6, -0.4, sprite, 1, 1, 0); }
  { const int l = next(); DrawGraphToQuad(l + 8, y, l + 40, y + 10, l + 36, y + 50, l, y + 40, sprite, 1); }
  { const int l = next(); DrawGraphPartAtPoint(l, y + 8, 4, 0, 24, 24, sprite, 1, 0, 1); }
  { const int l = next(); DrawGraphPartAtPointFloat((float)l + 0.5f, (float)y + 20.0f, 0, 0, 16, 32, sprite, 1, 1, 0); }
  {
    const float l = (float)next();
    const float fy = (float)y;
    // Two quads of the sprite's halves, the right half lowered.
    const float v[32] = {l,      fy + 4,  0, 0, l + 16, fy + 4,  0.5f, 0, l,      fy + 36, 0,    1, l + 16, fy + 36, 0.5f, 1,
                         l + 18, fy + 12, 0.5f, 0, l + 34, fy + 12, 1, 0, l + 18, fy + 44, 0.5f, 1, l + 34, fy + 44, 1, 1};
    const GraphQuadList list{2, v, sprite, 1};
    DrawGraphQuadList(&list);
  }
  { const int l = next(); DrawFilledRectangle(l, y + 4, l + 36, y + 30, orange); DrawRectangleOutline(l + 4, y + 34, l + 36, y + 56, teal); }
  { const int l = next(); DrawRectangleSmooth((float)l + 0.5f, (float)y + 4.25f, (float)l + 34.5f, (float)y + 28.75f, teal, 1, 1.0f);
    DrawRectangleSmooth((float)l + 2.0f, (float)y + 34.5f, (float)l + 36.0f, (float)y + 58.0f, orange, 0, 3.0f); }
  { const int l = next(); DrawCircleShape(l + 18, y + 18, 14, orange, 1, 1); DrawCircleShape(l + 18, y + 46, 10, teal, 0, 3); }
  { const int l = next(); DrawLineSegment(l, y, l + 36, y + 56, teal, 1); DrawLineSegment(l + 36, y, l, y + 56, orange, 4);
    DrawLineSegment(l + 18, y, l + 18, y + 56, orange, 3); }
}

void DrawScene(int32_t sprite) {
  rzd3d::ClearBackScreen(40, 60, 80);
  SetDrawClipRect(0, 0, kW, kH);
  const int modes[5] = {0, 1, 2, 3, 17};
  for (int i = 0; i < 5; ++i) {
    SetBlendModeParam(modes[i], 255);
    DrawSceneRow(sprite, 8 + i * 94);
  }
  SetBlendModeParam(17, 255);
}

// The window's client area as the X display shows it.
Image CaptureWindow() {
  Image out;
  const std::vector<uint32_t> shown = rzwin::CaptureClientArea(kW, kH);
  if (shown.empty()) return out;
  out.width = kW;
  out.height = kH;
  out.pixels.resize(shown.size());
  for (size_t i = 0; i < shown.size(); ++i)
    out.pixels[i] = Rgba{(int)(shown[i] >> 16 & 0xFF), (int)(shown[i] >> 8 & 0xFF), (int)(shown[i] & 0xFF), 255};
  return out;
}

struct Comparison {
  int mismatches = 0;
  double meanDifference = 0;
  std::string first;
};

Comparison Compare(const Image& got, const Image& want, int tolerance) {
  Comparison c;
  double total = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const Rgba& a = got.at(x, y);
      const Rgba& b = want.at(x, y);
      total += (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b)) / 3.0;
      if (rzd3d::Near(a, b, tolerance)) continue;
      if (++c.mismatches <= 5)
        c.first += " (" + std::to_string(x) + "," + std::to_string(y) + ") got " + rzd3d::Describe(a) + " want " +
                   rzd3d::Describe(b);
    }
  c.meanDifference = total / ((double)want.width * want.height);
  return c;
}

int32_t LoadSprite() {
  SetPremultipliedAlphaOnLoad(1);
  return LoadGraphFromFile(rztest::SourcePath("tests/graphics/fixtures/sprite.png").c_str());
}

TEST(ReferenceSceneTest, SceneMatchesTheReference) {
  ASSERT_TRUE(g_Engine->started());
  const int32_t sprite = LoadSprite();
  ASSERT_GE(sprite, 0);
  SetDrawTarget(kScreenBack);
  DrawScene(sprite);
  const Image drawn = rzd3d::BackScreenImage();
  ASSERT_EQ(kW, drawn.width);

  if (const char* out = std::getenv("RZ_REFERENCE_OUT")) {
    ASSERT_NO_FATAL_FAILURE(rzd3d::WritePngImage(drawn, out));
  }

  const Image reference = rzd3d::LoadPngImage(rztest::SourcePath("tests/graphics/fixtures/reference_scene.png"));
  ASSERT_EQ(kW, reference.width);
  ASSERT_EQ(kH, reference.height);
  ASSERT_EQ(rzwin::ExpectedHardwareBackEnd(), GetGraphicsBackEnd());
  if (GetGraphicsBackEnd() == kGraphicsBackEndD3D9) {
    const Comparison scene = Compare(drawn, reference, 2);
    EXPECT_LT(scene.mismatches, kW * kH / 100) << scene.first;
  } else {
    const Comparison scene = Compare(drawn, reference, 4);
    EXPECT_LE(scene.mismatches, kW * kH / 1000) << scene.first;
    EXPECT_LT(scene.meanDifference, 0.25);
  }
  DeleteEngineHandle(sprite);
}

// A turned and scaled float draw covers the same pixels with the same texels
// whichever entry point takes it: the uniform-scale one (a rotated draw on
// the renderer) and the separate-scale one (a quadrilateral). On a renderer
// whose pixel centres lie on whole coordinates both are placed half a pixel
// up and left; if one were not, its edges and texels would land half a pixel
// off (the game's world sprites and the stage go through the second).
TEST(ReferenceSceneTest, TurnedScaledFloatDrawsAgreeAcrossEntryPoints) {
  ASSERT_TRUE(g_Engine->started());
  const int32_t sprite = LoadSprite();
  ASSERT_GE(sprite, 0);
  SetDrawTarget(kScreenBack);
  SetBlendModeParam(17, 255);
  const struct {
    float x, y;
    double scale, angle;
  } kDraws[] = {{120.0f, 110.0f, 2.0, 0.6}, {300.0f, 120.0f, 3.0, -0.25}, {480.0f, 100.0f, 1.5, 2.2}};
  auto draw = [&](bool separateScales) {
    rzd3d::ClearBackScreen(40, 60, 80);
    for (const auto& d : kDraws) {
      if (separateScales) {
        DrawGraphRotatedScaledXYFloat(d.x, d.y, 16, 16, d.scale, d.scale, d.angle, sprite, 1, 0, 0);
      } else {
        DrawGraphRotatedAboutCentreFloat(d.x, d.y, 16, 16, d.scale, d.angle, sprite, 1, 0, 0);
      }
    }
    return rzd3d::BackScreenImage();
  };
  // Where each draw landed: the centre of its difference from the
  // background (the paths inset texture coordinates a little differently,
  // which changes edge pixels but not where the sprite lies).
  auto centres = [&](const Image& image) {
    std::vector<std::pair<double, double>> out;
    for (const auto& d : kDraws) {
      double sum = 0, sx = 0, sy = 0;
      const int reach = (int)(d.scale * 24);
      for (int y = (int)d.y - reach; y <= (int)d.y + reach; ++y)
        for (int x = (int)d.x - reach; x <= (int)d.x + reach; ++x) {
          const Rgba& p = image.at(x, y);
          const double weight = std::abs(p.r - 40) + std::abs(p.g - 60) + std::abs(p.b - 80);
          sum += weight;
          sx += weight * (x + 0.5);
          sy += weight * (y + 0.5);
        }
      out.emplace_back(sum > 0 ? sx / sum : 0, sum > 0 ? sy / sum : 0);
    }
    return out;
  };
  const Image uniform = draw(false), separate = draw(true);
  ASSERT_EQ(kW, uniform.width);
  const auto want = centres(uniform), got = centres(separate);
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("draw " + std::to_string(i));
    EXPECT_NEAR(want[i].first, got[i].first, 0.15);
    EXPECT_NEAR(want[i].second, got[i].second, 0.15);
  }
  DeleteEngineHandle(sprite);
}

// The first frame the game presents must survive the message pump that
// follows it (the window's surface can change at the first present).
TEST(ReferenceSceneTest, WindowShowsTheBackScreenAfterTheFlip) {
  ASSERT_TRUE(g_Engine->started());
  const int32_t sprite = LoadSprite();
  ASSERT_GE(sprite, 0);
  SetDrawTarget(kScreenBack);
  DrawScene(sprite);
  const Image drawn = rzd3d::BackScreenImage();
  ASSERT_EQ(kW, drawn.width);
  ASSERT_EQ(0, FlipScreen());
  Image shown;
  Comparison window;
  // The X server may show the presented frame a little later.
  for (int attempt = 0; attempt < 20; ++attempt) {
    PumpEngineMessages();
    shown = CaptureWindow();
    ASSERT_EQ(kW, shown.width) << "the screen cannot be captured";
    window = Compare(shown, drawn, 1);
    if (window.mismatches == 0) break;
    Sleep(50);
  }
  EXPECT_EQ(0, window.mismatches) << window.first;
  DeleteEngineHandle(sprite);
}

}  // namespace
