// The ambient-occlusion filter on a real Direct3D 11 device: a 64 x 64 depth
// scene (a floor facing the camera, a box raised from it) written straight
// into a render-target graph's 32-bit depth buffer, filtered in place and into
// another render target, read back and held to the double-precision reference
// of tests/common/SsaoReference.h run on the same depths, projection and
// colours. Also: a flat depth gives the colour back, a depth graph whose depth
// cannot be read or a shader that cannot be made leaves the destination.
//
// Tolerance 2 per channel: the device works in float where the reference
// works in double, so an occlusion or blur value that lands within float
// error of a half step between two 8-bit values may be stored one step off
// (each pass rounds to 8 bits), and a kernel sample projected within float
// error of a texel border may read the neighbour's depth (1/64 of the
// strength before the 16-pixel blur, under half a step after it). The mix
// then rounds once more.
#include "D3D11TestSupport.h"
#include "GraphPixels.h"
#include "D3D11/Windows/RzD3D11Call.h"
#include "D3D11/Windows/RzD3D11Filter.h"
#include "Filter/RzFilter.h"
#include "Filter/RzFilterHardware.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzMath.h"
#include "SsaoReference.h"

#include <algorithm>
#include <cmath>

using namespace ReRaz;

namespace {

auto* const g_Engine = static_cast<rzd3d::EngineEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new rzd3d::EngineEnvironment("RzD3D11Ssao")));

constexpr int kSize = 64;
constexpr double kFloorZ = 10.0, kBoxZ = 8.0;
// The box's top in view space (off the axis, so that a mirrored image would show).
constexpr double kBoxLeft = -2.0, kBoxRight = 0.6, kBoxBottom = -0.8, kBoxTop = 1.6;

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB

const rzd3d::Settings kSettings{1.0, 0.05, 2.0, 1.5, {0, 0, 64}, 0.8};

Pixels Gradient() {
  Pixels p((size_t)kSize * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      p[(size_t)y * kSize + x] =
          0xFF000000u | (uint32_t)(x * 4) << 16 | (uint32_t)(y * 4) << 8 | (uint32_t)(200 - x - y);
  return p;
}

Pixels Read(int32_t graph) { return rzd3d::ReadGraphPixels(graph); }

// The largest channel difference and the number of pixels above the tolerance.
struct Difference {
  int largest = 0, over = 0;
};
Difference Compare(const Pixels& got, const Pixels& want, int tolerance) {
  Difference d;
  if (got.size() != want.size()) return Difference{256, (int)want.size()};
  for (size_t i = 0; i < got.size(); ++i) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
      worst = std::max(worst, std::abs((int)(got[i] >> shift & 255) - (int)(want[i] >> shift & 255)));
    d.largest = std::max(d.largest, worst);
    if (worst > tolerance) ++d.over;
  }
  return d;
}

// A render-target graph with its colour set to the pixels and a depth buffer
// of depthBits (32: readable float depth; 0: the default 16 bits, not readable).
int32_t MakeDepthGraph(const Pixels& colour, int depthBits) {
  GraphCreateParams params;
  InitDivisionParams(&params);
  params.renderTarget = 1;
  params.renderTargetAlpha = 1;
  params.depthBufferBits = depthBits;
  const int32_t graph = CreateGraphFromParams(&params, kSize, kSize, 0, 0, 0, 0);
  const int32_t image = rzd3d::MakeGraph(kSize, kSize, colour);
  if (graph < 0 || image < 0) return -1;
  CopyGraphRectToGraph(image, 0, 0, 0, 0, kSize, kSize, 0, 0, graph);
  DeleteEngineHandle(image);
  return graph;
}

// Writes the depths into the graph's 32-bit depth buffer through a staging copy.
bool WriteDepth(int32_t graph, const std::vector<float>& depth) {
  GraphRecord* record = GetGraphRecord(graph, 0);
  if (!record || !record->image->tiles[0].texture) return false;
  ID3D11Texture2D* target = record->image->tiles[0].texture->depthTexture;
  if (!target) return false;
  D3D11_TEXTURE2D_DESC desc;
  target->GetDesc(&desc);
  if (desc.Width != kSize || desc.Height != kSize || desc.Format != DXGI_FORMAT_R32_TYPELESS) return false;
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  desc.MipLevels = 1;
  const D3D11_SUBRESOURCE_DATA data{depth.data(), kSize * sizeof(float), 0};
  ID3D11Texture2D* staging = nullptr;
  if (FAILED(D3D11Device_CreateTexture2D(&desc, &data, &staging, 0))) return false;
  D3D11DeviceContext_CopyResource(target, staging);
  staging->Release();
  return true;
}

// The front end's projection, its float inverse as the filter takes it, and
// the depth of the floor with or without the box as seen through it.
rzd3d::Scene MakeScene(bool withBox) {
  rzd3d::Scene s;
  s.width = s.height = kSize;
  const Mat44F& p = g_Camera.projectionF;
  Mat44F inverse{};
  InvertMatrixF(&inverse, &p);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      s.projection[r][c] = p.m[r][c];
      s.inverse[r][c] = inverse.m[r][c];
    }
  auto depthAt = [&](double z) { return (z * p.m[2][2] + p.m[3][2]) / (z * p.m[2][3] + p.m[3][3]); };
  s.depth.resize((size_t)kSize * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double ndcX = (x + 0.5) / kSize * 2 - 1, ndcY = 1 - (y + 0.5) / kSize * 2;
      const double boxX = ndcX * kBoxZ / p.m[0][0], boxY = ndcY * kBoxZ / p.m[1][1];
      const bool onBox = withBox && boxX >= kBoxLeft && boxX <= kBoxRight && boxY >= kBoxBottom && boxY <= kBoxTop;
      s.depth[(size_t)y * kSize + x] = (float)depthAt(onBox ? kBoxZ : kFloorZ);
    }
  return s;
}

int RunSsao(int32_t source, int32_t dest, int32_t depthGraph) {
  const rzd3d::Settings& k = kSettings;
  const uint32_t colour = MakeScreenColorValue(k.colour[0], k.colour[1], k.colour[2]);
  return ApplyGraphFilterTo(source, dest, kFilterSsao, depthGraph, k.radius, k.gap, k.range, k.strength, colour,
                            k.power);
}

class D3D11Ssao : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_Engine->started());
    ASSERT_EQ(1, GraphicsCaps().hardwareShadersAvailable);
    SetDrawTarget(kScreenBack);
    SetProjectionMode(0);
    SetProjectionFieldOfView(60.0 * 3.14159265358979 / 180.0);
    SetProjectionNearFar(1.0, 20.0);
    // The reference reads the projection as a plain perspective.
    const Mat44F& p = g_Camera.projectionF;
    ASSERT_EQ(0.0f, p.m[2][0]);
    ASSERT_EQ(0.0f, p.m[2][1]);
    ASSERT_EQ(1.0f, p.m[2][3]);
  }
  void TearDown() override { D3D11_ClearFaults(); }
};

// The box scene in place and into another render target against the
// reference; a flat floor gives the colour back; the box darkens only a band
// of floor along its edge, toward the occlusion colour.
TEST_F(D3D11Ssao, MatchesTheReferenceOnADepthScene) {
  int32_t width = 0, height = 0;
  ASSERT_EQ(0, QueryGraphTextureSize(GetSsaoSampleVectorGraph(), &width, &height));
  ASSERT_EQ(4, width);  // the sample vectors tile every 4 pixels
  ASSERT_EQ(4, height);
  const Pixels colour = Gradient();
  struct Case {
    const char* what;
    bool box, inPlace;
  };
  for (const Case& c : {Case{"box, in place", true, true}, Case{"box, into a render target", true, false},
                        Case{"flat, in place", false, true}}) {
    SCOPED_TRACE(c.what);
    const rzd3d::Scene scene = MakeScene(c.box);
    const int32_t graph = MakeDepthGraph(colour, 32);
    ASSERT_GE(graph, 0);
    ASSERT_TRUE(WriteDepth(graph, scene.depth));
    const int32_t dest = c.inPlace ? graph : CreateDrawableGraph(kSize, kSize, 1);
    ASSERT_GE(dest, 0);
    const uint64_t drawsBefore = D3D11_GetDrawCallCount();
    EXPECT_EQ(0, RunSsao(graph, dest, graph));
    // Into a render target every pass is one draw (no copy at the end).
    if (!c.inPlace) {
      EXPECT_EQ(3u, D3D11_GetDrawCallCount() - drawsBefore);
    }
    const Pixels got = Read(dest);
    const Pixels want = rzd3d::Run(scene, kSettings, colour);
    const Difference d = Compare(got, want, 2);
    EXPECT_EQ(0, d.over) << "largest difference " << d.largest;
    if (!c.box) {
      EXPECT_EQ(0, Compare(got, colour, 2).over);
    } else {
      // The reference itself: darkened pixels lie on the floor next to the
      // box and moved toward the occlusion colour; there are some.
      int darkened = 0;
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          const size_t i = (size_t)y * kSize + x;
          if (Compare({want[i]}, {colour[i]}, 2).over == 0) continue;
          ++darkened;
          EXPECT_EQ(scene.depth[i], scene.depth[0]) << "box top at " << x << "," << y;
          bool nearBox = false;
          for (int j = -8; j <= 8 && !nearBox; ++j)
            for (int k = -8; k <= 8 && !nearBox; ++k) {
              const int nx = x + k, ny = y + j;
              nearBox = nx >= 0 && ny >= 0 && nx < kSize && ny < kSize &&
                        scene.depth[(size_t)ny * kSize + nx] != scene.depth[0];
            }
          EXPECT_TRUE(nearBox) << x << "," << y;
          for (int ch = 0; ch < 3; ++ch) {
            const int target = kSettings.colour[2 - ch], shift = 8 * ch;
            EXPECT_LE(std::abs((int)(want[i] >> shift & 255) - target),
                      std::abs((int)(colour[i] >> shift & 255) - target));
          }
        }
      EXPECT_GT(darkened, 40);
    }
    if (dest != graph) DeleteEngineHandle(dest);
    DeleteEngineHandle(graph);
  }
}

// Runs that cannot read the depth, or whose projection has no inverse: the
// destination keeps its pixels (or, without an inverse, gets the colour back).
TEST_F(D3D11Ssao, UnreadableDepthOrShaderLeavesTheDestination) {
  const Pixels colour = Gradient();
  const Pixels before(colour.size(), 0xFF102030u);
  const rzd3d::Scene scene = MakeScene(true);
  struct Case {
    const char* what;
    int depthBits;        // of the depth graph
    bool deadDepth;       // the depth graph deleted before the run
    bool shaderFault;     // the occlusion shader cannot be made
  };
  const Case cases[] = {
      {"16-bit depth (no depth view)", 0, false, false},
      {"deleted depth graph", 32, true, false},
      {"occlusion shader not made", 32, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t depthGraph = MakeDepthGraph(colour, c.depthBits);
    ASSERT_GE(depthGraph, 0);
    if (c.depthBits == 32) {
      ASSERT_TRUE(WriteDepth(depthGraph, scene.depth));
    }
    if (c.deadDepth) DeleteEngineHandle(depthGraph);
    int32_t* slot = &GetFilterShaderCache().shader[FilterShaderCacheIndex(kFilterShadersD3D11, kFsSsao)];
    for (bool inPlace : {true, false}) {
      if (c.shaderFault) {
        if (*slot >= 0) DeleteEngineHandle(*slot);  // its free notice empties the slot
        ASSERT_LT(*slot, 0);
        D3D11_InjectFault(kD3D11FaultCreatePixelShader, E_FAIL, 1);
      }
      const int32_t dest = rzd3d::MakeGraph(kSize, kSize, before);
      const int32_t target = CreateDrawableGraph(kSize, kSize, 1);
      CopyGraphRectToGraph(dest, 0, 0, 0, 0, kSize, kSize, 0, 0, target);
      const int32_t into = inPlace ? target : CreateDrawableGraph(kSize, kSize, 1);
      if (!inPlace) CopyGraphRectToGraph(dest, 0, 0, 0, 0, kSize, kSize, 0, 0, into);
      const uint64_t drawsBefore = D3D11_GetDrawCallCount();
      EXPECT_EQ(-1, RunSsao(target, into, depthGraph)) << inPlace;
      EXPECT_EQ(0u, D3D11_GetDrawCallCount() - drawsBefore) << inPlace;
      EXPECT_EQ(0, Compare(Read(into), before, 0).over) << inPlace;
      DeleteEngineHandle(dest);
      DeleteEngineHandle(target);
      if (into != target) DeleteEngineHandle(into);
      D3D11_ClearFaults();
    }
    if (c.shaderFault) {
      const std::string log = rzwin::ReadFileBytes(L"Log.txt");
      EXPECT_NE(std::string::npos, log.find("フィルター用シェーダーの作成に失敗しました SSAO.pso"));
      EXPECT_LT(*slot, 0);
    }
    if (!c.deadDepth) DeleteEngineHandle(depthGraph);
  }

  // No inverse of the projection: no point, no occlusion, the colour back.
  const Mat44D saved = g_Camera.projection;
  const Mat44D singular{};
  SetProjectionMatrixInternal(&singular);
  const int32_t graph = MakeDepthGraph(colour, 32);
  ASSERT_TRUE(WriteDepth(graph, scene.depth));
  EXPECT_EQ(0, RunSsao(graph, graph, graph));
  EXPECT_EQ(0, Compare(Read(graph), colour, 2).over);
  SetProjectionMatrixInternal(&saved);
  DeleteEngineHandle(graph);
}

}  // namespace
