// The hardware filter passes' descriptions (RzFilterPasses.cpp) against what
// their shaders (Filter/Windows/Shaders/RzFilterPixels.hlsli) read from
// them: where the area filters sample in texels of non-square sources, what
// the colour filters' constants decode to in the shaders' own steps at the
// ends of their ranges, which texel of a gradient the last byte picks, where
// the chroma of a movie frame is read, and each shader number's variant.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "FakeGraphics.h"
#include "Filter/RzFilterHardware.h"
#include "Filter/RzFilterPasses.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Image/RzBaseImage.h"

using namespace ReRaz;

namespace {

class FilterPassConstants : public ::testing::Test {
 protected:
  void SetUp() override {
    rzfake::InstallFakes();
    rzfake::StartGraphicsWithFakes();
    GraphicsCaps().nonPow2Conditional = 0;
    GraphicsCaps().squareOnly = 0;
  }
  void TearDown() override { rzfake::StopGraphics(); }
  // A graph of w x h; with pow2, on a texture of the next powers of two.
  static int32_t Graph(int w, int h, bool pow2) {
    GraphicsCaps().pow2Only = pow2 ? 1 : 0;
    BaseImage image = rzfake::MakeGradient(w, h);
    const int32_t graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    DisposeBaseImage(&image);
    return graph;
  }
  static GraphFilterInfo Source(int32_t graph, int passIndex) {
    GraphFilterInfo info{};
    info.source = graph;
    info.passIndex = passIndex;
    info.sourceRecord = GetGraphRecord(graph, 0);
    return info;
  }
};

// The shader's byte of a 0..1 constant (ToBytes: the nearest step).
float ShaderByte(float unit) { return std::floor(unit * 255.0f + 0.5f); }

// Gauss: the centre and, for tap k, the midpoint of texels 2k - 1 and 2k on
// either side, across the texture in pass 0 and down it in pass 1, in
// texels of a source texture that is not square.
TEST_F(FilterPassConstants, GaussSamplesBetweenTexelPairsAlongThePass) {
  const int32_t source = Graph(50, 12, true);  // a texture of 64 x 16
  ASSERT_GE(source, 0);
  float weights[16];
  for (int k = 0; k < 16; ++k) weights[k] = 1.0f / (float)(k + 2);
  for (int taps : {8, 16, 32}) {
    for (int pass : {0, 1}) {
      SCOPED_TRACE(std::to_string(taps) + " taps, pass " + std::to_string(pass));
      FilterPass p;
      ASSERT_TRUE(DescribeGauss(kFilterShadersD3D11, Source(source, pass), taps, weights, &p));
      EXPECT_EQ(kFsGauss + (taps == 8 ? 0 : taps == 16 ? 1 : 2), p.number);
      EXPECT_EQ(1, p.linear);
      EXPECT_EQ(12, p.vectors);
      for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(weights[k], p.constants[k / 4][k % 4]) << "weight " << k;
        const float* pair = &p.constants[4 + k / 2][(k % 2) * 2];
        const float texels = k == 0 ? 0.0f : 2.0f * k - 0.5f;
        EXPECT_FLOAT_EQ(pass == 0 ? texels : 0.0f, pair[0] * 64) << "tap " << k;
        EXPECT_FLOAT_EQ(pass == 0 ? 0.0f : texels, pair[1] * 16) << "tap " << k;
      }
    }
  }
  FilterPass p;
  EXPECT_FALSE(DescribeGauss(kFilterShadersD3D11, Source(source, 0), 8, nullptr, &p));
  EXPECT_FALSE(DescribeGauss(kFilterShadersD3D11, Source(-1, 0), 8, weights, &p));
}

// DownScale: one bilinear sample at the centre of each 2 x 2 group of the
// block under the output pixel, each group once, in texels of a texture
// that is not square.
TEST_F(FilterPassConstants, DownScaleSamplesEachTwoByTwoGroupOfTheBlockOnce) {
  const int32_t source = Graph(100, 30, true);  // a texture of 128 x 32
  ASSERT_GE(source, 0);
  struct Case {
    int asked, divisor, number, vectors;
  };
  const Case cases[] = {{2, 2, kFsDownScale, 1}, {4, 4, kFsDownScale + 1, 2}, {8, 8, kFsDownScale + 2, 8},
                        {3, 2, kFsDownScale, 1}, {16, 2, kFsDownScale, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("divisor " + std::to_string(c.asked));
    FilterPass p;
    ASSERT_TRUE(DescribeDownScale(kFilterShadersD3D11, Source(source, 0), c.asked, &p));
    EXPECT_EQ(c.number, p.number);
    EXPECT_EQ(c.divisor, p.divisor);
    EXPECT_EQ(c.vectors, p.vectors);
    EXPECT_EQ(1, p.linear);
    // The groups' centres: odd texel steps from the block's centre.
    std::set<std::pair<int, int>> want, got;
    const int side = c.divisor / 2;
    for (int gy = 0; gy < side; ++gy) {
      for (int gx = 0; gx < side; ++gx) want.insert({2 * gx - (side - 1), 2 * gy - (side - 1)});
    }
    for (int k = 0; k < side * side; ++k) {
      const float* pair = &p.constants[k / 2][(k % 2) * 2];
      const float x = pair[0] * 128, y = pair[1] * 32;
      EXPECT_EQ(x, std::round(x));
      EXPECT_EQ(y, std::round(y));
      got.insert({(int)std::lround(x), (int)std::lround(y)});
    }
    EXPECT_EQ(want, got);
  }
}

// Bicubic and Lanczos3: the quad covers the result exactly (half a pixel up
// and left on Direct3D 9), and the pair each shader reads as its base (T5,
// T2) lies half a texel up and left of the corner's texture coordinate;
// vector 0 holds the texture size and the shader's step.
TEST_F(FilterPassConstants, ResampleCornersAndTheBasePairTheShadersRead) {
  const int32_t source = Graph(90, 20, true);  // a texture of 128 x 32
  ASSERT_GE(source, 0);
  struct Case {
    int type, backEnd, base;
    float shift, step;
  };
  const Case cases[] = {{kFilterBicubic, kFilterShadersD3D11, 5, 0.0f, 2.0f},
                        {kFilterBicubic, kFilterShadersD3D9, 5, -0.5f, 2.0f},
                        {kFilterLanczos3, kFilterShadersD3D11, 2, 0.0f, 1.0f},
                        {kFilterLanczos3, kFilterShadersD3D9, 2, -0.5f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", back end " + std::to_string(c.backEnd));
    FilterPass p;
    ASSERT_TRUE(DescribeResample(c.backEnd, Source(source, 0), c.type, 33, 7, &p));
    EXPECT_EQ(c.type == kFilterLanczos3 ? kFsLanczos3 : kFsBicubic, p.number);
    EXPECT_EQ(1, p.hasVertices);
    for (int corner = 0; corner < 4; ++corner) {
      const float u = (float)(corner & 1), v = (float)(corner >> 1);
      EXPECT_EQ(u * 33 + c.shift, p.vertices[corner][0]) << corner;
      EXPECT_EQ(v * 7 + c.shift, p.vertices[corner][1]) << corner;
      EXPECT_FLOAT_EQ(u - 0.5f / 128, p.vertices[corner][5 + 2 * c.base]) << corner;
      EXPECT_FLOAT_EQ(v - 0.5f / 32, p.vertices[corner][6 + 2 * c.base]) << corner;
    }
    EXPECT_EQ(128.0f, p.constants[0][0]);
    EXPECT_EQ(32.0f, p.constants[0][1]);
    EXPECT_FLOAT_EQ(c.step / 128, p.constants[0][2]);
    FilterPass none;
    EXPECT_FALSE(DescribeResample(c.backEnd, Source(source, 0), c.type, 0, 7, &none));
    EXPECT_FALSE(DescribeResample(c.backEnd, Source(source, 0), c.type, 33, 0, &none));
    EXPECT_TRUE(DescribeResample(c.backEnd, Source(source, 0), c.type, 1, 1, &none));
  }
}

// BrightnessScale: the shader rebuilds the minimum and the range from
// vector 0 as bytes; at the ends of the byte range and for ranges of one.
TEST_F(FilterPassConstants, BrightnessScaleRangeDecodesToItsBytes) {
  const int ranges[][2] = {{0, 255}, {0, 1}, {254, 255}, {100, 101}, {1, 254}, {37, 200}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(std::to_string(r[0]) + ".." + std::to_string(r[1]));
    for (int pm : {0, 1}) {
      FilterPass p;
      DescribeBrightnessScale(kFilterShadersD3D11, r[0], r[1], pm, &p);
      EXPECT_EQ(kFsBrightnessScale + pm, p.number);
      EXPECT_EQ((float)r[0], std::floor(p.constants[0][0] * 255.0f + 0.5f));
      EXPECT_EQ((float)(r[1] - r[0]), std::floor(255.0f / p.constants[0][1] + 0.5f));
    }
  }
}

// Hsb: vector 0 in the shader's steps; a brightness step of b as
// floor((x A + B) / 256) takes black and white where it should at the ends
// and leaves a byte alone at 0; saturation -1 is grey and raising counts
// five-fold. The shader number of each back end's passes and hue kinds.
TEST_F(FilterPassConstants, HsbStepsAtTheEndsOfTheirRanges) {
  auto step = [](const FilterPass& p, float x) { return std::floor((x * p.constants[0][2] + p.constants[0][3]) / 256); };
  struct Brightness {
    float brightness;
    float atBlack, atWhite;  // the step of 0 and of 255
  };
  const Brightness levels[] = {{0.0f, 0, 255}, {1.0f, 255, 255}, {-1.0f, 0, 0}, {0.5f, 127, 255}, {-0.5f, 0, 127}};
  for (const Brightness& b : levels) {
    FilterPass p;
    DescribeHsb(kFilterShadersD3D11, 0, 0, 0.0f, 0.0f, b.brightness, 0, &p);
    EXPECT_EQ(b.atBlack, step(p, 0)) << b.brightness;
    EXPECT_EQ(b.atWhite, step(p, 255)) << b.brightness;
    for (float x : {1.0f, 128.0f, 254.0f}) {
      if (b.brightness == 0.0f) {
        EXPECT_EQ(x, step(p, x));
      }
    }
  }
  const float saturations[][2] = {{0.0f, 256}, {-1.0f, 0}, {-0.5f, 128}, {0.2f, 512}, {1.0f, 1536}};
  for (const auto& s : saturations) {
    FilterPass p;
    DescribeHsb(kFilterShadersD3D11, 0, 0, 0.0f, s[0], 0.0f, 0, &p);
    EXPECT_EQ(s[1], p.constants[0][1]) << s[0];
  }
  struct Number {
    int backEnd, pass, hueKind, pm, number;
  };
  const Number numbers[] = {
      {kFilterShadersD3D11, 0, 0, 0, kFsHsb},         {kFilterShadersD3D11, 0, 0, 1, kFsHsb + 1},
      {kFilterShadersD3D11, 0, 1, 0, kFsHsb + 2},     {kFilterShadersD3D11, 0, 1, 1, kFsHsb + 3},
      {kFilterShadersD3D9, 0, 0, 0, kFsHsb},          {kFilterShadersD3D9, 1, 0, 0, kFsHsb + 2},
      {kFilterShadersD3D9, 1, 0, 1, kFsHsb + 3},      {kFilterShadersD3D9, 0, 1, 0, kFsHsb + 4},
      {kFilterShadersD3D9, 0, 1, 1, kFsHsb + 5},      {kFilterShadersD3D11, 1, 0, 0, kFsHsb},
  };
  for (const Number& n : numbers) {
    FilterPass p;
    DescribeHsb(n.backEnd, n.pass, n.hueKind, 0.0f, 0.0f, 0.0f, n.pm, &p);
    EXPECT_EQ(n.number, p.number) << n.backEnd << " pass " << n.pass << " kind " << n.hueKind << " pm " << n.pm;
  }
}

// BrightClip: the threshold in the shader's 4096ths of a byte step, the fill
// as the bytes written (premultiplied by its own alpha in the _PMA files),
// and the variant by fill and direction.
TEST_F(FilterPassConstants, BrightClipThresholdAndFillBytes) {
  struct Case {
    int kind, withFill, pm;
    float threshold;
    float fill[4];
    int number;
    float bytes[4];
  };
  const Case cases[] = {
      {0, 0, 0, 0.0f, {0, 0, 0, 0}, kFsBrightClip, {0, 0, 0, 0}},
      {5, 0, 1, 1.0f, {0, 0, 0, 0}, kFsBrightClip + 5, {0, 0, 0, 0}},
      {0, 1, 0, 0.5f, {1.0f, 0.5f, 0.0f, 0.5f}, kFsBrightClip + 2, {255, 128, 0, 128}},
      {5, 1, 1, 0.5f, {1.0f, 0.5f, 0.0f, 0.5f}, kFsBrightClip + 7, {128, 64, 0, 128}},
      {0, 1, 1, 0.25f, {1.0f, 1.0f, 1.0f, 1.0f}, kFsBrightClip + 3, {255, 255, 255, 255}},
      {0, 1, 1, 0.25f, {1.0f, 1.0f, 1.0f, 0.0f}, kFsBrightClip + 3, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("number " + std::to_string(c.number));
    FilterPass p;
    DescribeBrightClip(kFilterShadersD3D11, c.kind, c.threshold, c.withFill, c.fill, c.pm, &p);
    EXPECT_EQ(c.number, p.number);
    EXPECT_EQ(ShaderByte(c.threshold) * 4096, p.constants[0][0]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.bytes[i], p.constants[2][i]) << i;
  }
}

// TwoColor and Replacement: what the shader decodes as bytes is the byte
// given, at both ends of the range.
TEST_F(FilterPassConstants, ThresholdsAndColoursDecodeToTheirBytes) {
  for (float threshold : {0.0f, 1.0f, 127.0f, 128.0f, 254.0f, 255.0f}) {
    FilterPass p;
    const float low[4] = {0, 0, 0, 1}, high[4] = {1, 1, 1, 1};
    DescribeTwoColor(kFilterShadersD3D11, threshold, low, high, 1, &p);
    EXPECT_EQ(kFsTwoColor + 1, p.number);
    EXPECT_EQ(threshold, ShaderByte(p.constants[0][3]));
    EXPECT_EQ(1.0f, p.constants[2][0]);
  }
  for (uint32_t colour : {0x00000000u, 0xFFFFFFFFu, 0x80FF0001u, 0x01FE7F00u}) {
    FilterPass p;
    DescribeReplacement(kFilterShadersD3D11, colour, ~colour, 0, &p);
    const uint32_t back = (uint32_t)ShaderByte(p.constants[0][3]) << 24 | (uint32_t)ShaderByte(p.constants[0][0]) << 16 |
                          (uint32_t)ShaderByte(p.constants[0][1]) << 8 | (uint32_t)ShaderByte(p.constants[0][2]);
    const uint32_t other = (uint32_t)ShaderByte(p.constants[1][3]) << 24 |
                           (uint32_t)ShaderByte(p.constants[1][0]) << 16 |
                           (uint32_t)ShaderByte(p.constants[1][1]) << 8 | (uint32_t)ShaderByte(p.constants[1][2]);
    EXPECT_EQ(colour, back);
    EXPECT_EQ(~colour, other);
  }
}

// GradientMap: the luma byte k reads texel floor(k * width / 256) of the
// gradient's first row: the last byte reads the gradient's last texel (of
// the first 256), never one past it, also when its texture is wider than the
// graph; the texel size is the texture's.
TEST_F(FilterPassConstants, GradientMapsLastByteReadsTheLastTexel) {
  for (int width : {1, 2, 5, 255, 256, 257, 300}) {
    const int32_t gradient = Graph(width, 3, true);
    ASSERT_GE(gradient, 0);
    int32_t tw = 0, th = 0;
    ASSERT_EQ(0, QueryGraphTextureSize(gradient, &tw, &th));
    for (int reverse : {0, 1}) {
      FilterPass p;
      ASSERT_TRUE(DescribeGradientMap(kFilterShadersD3D11, gradient, reverse, 0, &p));
      EXPECT_EQ(reverse ? kFsGradientMapRev : kFsGradientMap, p.number);
      EXPECT_EQ(gradient, p.second);
      EXPECT_EQ(0.0f, std::floor(0 * p.constants[1][0] / 256)) << width;
      const float last = std::floor(255 * p.constants[1][0] / 256);
      if (width <= 256) {
        EXPECT_EQ((float)(width - 1), last) << width;
      }
      EXPECT_LT(last, (float)width) << width;
      EXPECT_FLOAT_EQ(1.0f / (float)tw, p.constants[1][1]);
      EXPECT_FLOAT_EQ(1.0f / (float)th, p.constants[1][2]);
    }
  }
  FilterPass p;
  EXPECT_FALSE(DescribeGradientMap(kFilterShadersD3D11, -1, 0, 0, &p));
}

// Y + UV: the chroma is read at the same place relative to the UV graph as
// the luma relative to its own, whatever textures they lie on; the right
// halves' alpha half a graph further in. Without a UV graph the chroma
// step stays put.
TEST_F(FilterPassConstants, ChromaIsReadWhereTheLumaIs) {
  const int32_t luma = Graph(13, 9, true);  // texture 16 x 16
  const int32_t chroma = Graph(7, 5, true);  // texture 8 x 8
  const int32_t flatChroma = Graph(7, 5, false);
  ASSERT_TRUE(luma >= 0 && chroma >= 0 && flatChroma >= 0);
  for (int32_t uv : {chroma, flatChroma}) {
    for (int type : {(int)kFilterY2uv1ToRgb, (int)kFilterY2uv1ToRgbRra, -(int)kFilterY2uv1ToRgb}) {
      GraphFilterInfo info = Source(luma, 0);
      info.type = type < 0 ? -type : type;
      if (type < 0) info.sourceRecord = nullptr;  // the luma's size from its handle
      FilterPass p;
      ASSERT_TRUE(DescribeYuvToRgb(kFilterShadersD3D11, info, uv, YuvRange::Full, &p));
      const bool rra = info.type == kFilterY2uv1ToRgbRra;
      EXPECT_EQ(kFsYuv + 1 + (rra ? 2 : 0), p.number);
      EXPECT_EQ(uv, p.second);
      int32_t uw, uh;
      ASSERT_EQ(0, QueryGraphTextureSize(uv, &uw, &uh));
      // Luma pixel (x, y)'s centre as a coordinate of its texture, and the
      // UV texture's coordinate the shader makes of it.
      for (const auto& at : {std::pair<float, float>{0.5f, 0.5f}, {12.5f, 8.5f}, {6.5f, 4.0f}}) {
        const float tu = at.first / 16, tv = at.second / 16;
        EXPECT_FLOAT_EQ(at.first / 13, tu * p.constants[0][0] * (float)uw / 7) << uw;
        EXPECT_FLOAT_EQ(at.second / 9, tv * p.constants[0][1] * (float)uh / 5) << uh;
      }
      // Half the luma graph and half the UV graph as texture coordinates.
      EXPECT_FLOAT_EQ(6.5f / 16, p.constants[0][2]);
      EXPECT_FLOAT_EQ(3.5f / (float)uw, p.constants[0][3]);
    }
  }
  GraphFilterInfo info = Source(luma, 0);
  info.type = kFilterY2uv1ToRgb;
  FilterPass p;
  ASSERT_TRUE(DescribeYuvToRgb(kFilterShadersD3D11, info, -1, YuvRange::Full, &p));
  EXPECT_EQ(kFsYuv, p.number);
  EXPECT_FLOAT_EQ(6.5f / 16, p.constants[0][2]);
  EXPECT_EQ(-1, p.second);
}

}  // namespace
