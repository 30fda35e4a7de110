// Small fixed graphs the engine makes for itself: the smooth-rectangle masks,
// the ambient-occlusion sample graph and the white stand-in texture. Each is
// made on first request through the ordinary base-image load, cached, and
// deleted on device loss so that the next request makes it again.
#include "Graphics/RzGraphLoad.h"
#include "Graphics/RzGraphics.h"
#include "Core/RzHandle.h"
#include "RzSsaoVectors.h"

namespace ReRaz {

namespace {

// 0: not made; -1 after a failed load or once the graph was freed.
int32_t g_OutlineA[2];
int32_t g_OutlineB[2];
int32_t g_Fill[2];
int32_t g_SsaoSamples;
int32_t g_WhiteDummy;

enum class Pattern { OutlineA, OutlineB, Fill };

bool Inside(int x, int y, int low, int high) { return x >= low && x <= high && y >= low && y <= high; }

int PatternValue(Pattern pattern, int x, int y) {
  switch (pattern) {
    case Pattern::OutlineA:
      return Inside(x, y, 2, 13) && !Inside(x, y, 3, 12) ? 255 : 0;
    case Pattern::OutlineB:
      return Inside(x, y, 2, 13) && !Inside(x, y, 6, 9) ? 255 : 0;
    case Pattern::Fill:
      return Inside(x, y, 2, 5) ? 255 : 0;
  }
  return 0;
}

void InitBuiltinParams(GraphLoadParams* params) {
  LoadGraphParamInit(params);
  GraphCreateParams& p = params->create;
  p.transparentColor = 0xFF00FF;
  p.levelCount = 1;
  p.managed = 1;
  p.noAlphaFile = 1;
  p.keepAlways = p.keepOnModeChange = 0;
  p.cubeMap = p.blendImage = 0;
  p.renderTarget = p.renderTargetAlpha = p.renderTargetFloatKind = p.renderTargetLevels = 0;
  p.renderTargetChannels = p.depthBuffer = p.depthBufferBits = 0;
  p.multiSampleCount = p.multiSampleQuality = 0;
  p.alphaTest = 0;
}

// Loads the image (never queued), caches the result and lets the handle
// manager reset the cache when the graph goes.
int32_t LoadBuiltin(BaseImage* image, GraphLoadParams* params, bool white, int32_t* cache) {
  int32_t graph;
  if (white) {
    graph = LoadGraphFromImageRequest(params, 0, -1, image, nullptr, 0, 0);
  } else {
    GraphLoadRequest request{};
    request.params = *params;
    request.graph = -1;
    request.baseGraph = -1;
    request.colorImage = image;
    graph = RunGraphLoadRequest(&request, 0, 0);
  }
  *cache = graph;
  if (graph > 0) {
    SetHandleDeleteNotice(graph, cache);
    SetDeleteGraphOnDeviceLost(graph, 1);
  }
  DisposeBaseImage(image);
  return graph;
}

int32_t GetMask(Pattern pattern, int mode, int32_t* cache) {
  if (*cache > 0) return *cache;
  const int size = pattern == Pattern::Fill ? 8 : 16;
  BaseImage image{};
  if (CreateArgb32BaseImage(size, size, &image) < 0) return *cache = -1;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int v = PatternValue(pattern, x, y);
      if (mode) {
        SetBaseImagePixelRgba(&image, x, y, v, v, v, v);
      } else {
        SetBaseImagePixelRgba(&image, x, y, 255, 255, 255, v);
      }
    }
  }
  GraphLoadParams params;
  InitBuiltinParams(&params);
  params.create.colorBits = 16;
  params.create.alphaChannel = 1;
  return LoadBuiltin(&image, &params, false, cache);
}

}  // namespace

int32_t GetSmoothRectOutlineGraphA(int mode) { return GetMask(Pattern::OutlineA, mode, &g_OutlineA[mode ? 1 : 0]); }
int32_t GetSmoothRectOutlineGraphB(int mode) { return GetMask(Pattern::OutlineB, mode, &g_OutlineB[mode ? 1 : 0]); }
int32_t GetSmoothRectFillGraph(int mode) { return GetMask(Pattern::Fill, mode, &g_Fill[mode ? 1 : 0]); }

int32_t GetSsaoSampleVectorGraph() {
  if (g_SsaoSamples > 0) return g_SsaoSamples;
  BaseImage image{};
  if (CreateRgbaF32BaseImage(4, 4, &image) < 0) return g_SsaoSamples = -1;
  for (int i = 0; i < 16; ++i) {
    float* pixel = reinterpret_cast<float*>(image.Pixels + (size_t)image.Pitch * (i / 4)) + 4 * (i % 4);
    for (int c = 0; c < 4; ++c) pixel[c] = SsaoSampleVectors[i][c];
  }
  GraphLoadParams params;
  InitBuiltinParams(&params);
  params.create.colorBits = 32;
  params.create.floatFlag = 1;
  params.create.channelCount = 4;
  params.create.channelBits = 32;
  return LoadBuiltin(&image, &params, false, &g_SsaoSamples);
}

int32_t GetWhiteDummyGraph() {
  if (g_WhiteDummy > 0) return g_WhiteDummy;
  BaseImage image{};
  if (CreateArgb32BaseImage(8, 8, &image) < 0) return g_WhiteDummy = -1;
  FillBytes(image.Pixels, 0xFF, (size_t)image.Pitch * 8);
  GraphLoadParams params;
  InitBuiltinParams(&params);
  params.create.colorBits = 16;
  params.create.alphaChannel = 1;
  return LoadBuiltin(&image, &params, true, &g_WhiteDummy);
}

}  // namespace ReRaz
