// The filter and blend door over arbitrary requests on the software path:
// graphs of any small size (fake software images, exact-size buffers), any
// rectangle and position, any filter or blend type (valid or not) and any
// parameters, through all four entry points. A run may only change the
// destination inside the rectangle it maps to; every other graph (source,
// blend, gradient, chroma, a bystander) keeps its pixels, and nothing is left
// allocated.
#include <cstring>
#include <vector>

#include "FakeGraphics.h"
#include "FuzzInput.h"
#include "Filter/RzFilter.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzHandle.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

using namespace ReRaz;

namespace {

bool Start() {
  SetLogFileOutput(0);
  rzfake::InstallFakes();
  g_DrawAside.hardwareRefused = 1;
  g_Screen.colorBits = 32;
  rzfake::StartGraphicsWithFakes();
  return true;
}

struct Graph {
  int32_t handle = -1;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

std::vector<uint32_t> ReadPixels(int32_t handle) {
  BaseImage image{};
  std::vector<uint32_t> out;
  if (ReadGraphToBaseImage(handle, &image, nullptr) < 0) __builtin_trap();
  out.resize((size_t)image.Width * image.Height);
  for (int y = 0; y < image.Height; ++y)
    std::memcpy(&out[(size_t)y * image.Width], image.Pixels + (size_t)y * image.Pitch, 4 * (size_t)image.Width);
  DisposeBaseImage(&image);
  return out;
}

Graph MakeGraph(FuzzInput& in) {
  Graph g;
  g.width = 1 + in.Byte() % 40;
  g.height = 1 + in.Byte() % 40;
  GraphCreateParams params;
  InitGraphCreateParams(&params, 32, 1, 0);
  g.handle = CreateGraphFromParams(&params, g.width, g.height, 0, 0, 0, 0);
  if (g.handle < 0) __builtin_trap();
  // A few seed bytes spread over the pixels: edge values stay likely.
  BaseImage image{};
  if (CreateArgb32BaseImage(g.width, g.height, &image) < 0) __builtin_trap();
  const uint32_t seed = in.U32(), step = in.U32() | 1;
  uint32_t v = seed;
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x, v = v * 747796405u + step) {
      const uint32_t pixel = (v >> 29) == 0 ? 0 : (v >> 29) == 1 ? 0xFFFFFFFFu : v;
      std::memcpy(image.Pixels + (size_t)y * image.Pitch + 4 * (size_t)x, &pixel, 4);
    }
  }
  const PixelRect whole{0, 0, g.width, g.height};
  TransferBaseImageToGraph(&whole, 0, 0, g.handle, &image, nullptr, 0, 0, 0, 0);
  DisposeBaseImage(&image);
  g.pixels = ReadPixels(g.handle);
  return g;
}

int SmallInt(FuzzInput& in) { return (int)(int8_t)in.Byte(); }

// A parameter: now and then one of the graphs, else a small or a wild value.
int Param(FuzzInput& in, const std::vector<Graph>& graphs) {
  const uint8_t kind = in.Byte();
  if (kind < 40) return graphs[kind % graphs.size()].handle;
  if (kind < 200) return (int)(int16_t)(in.Byte() << 8 | in.Byte()) % 400;
  return (int)in.U32();
}

double AnyDouble(FuzzInput& in) {
  const uint8_t kind = in.Byte();
  return kind < 200 ? (double)(int8_t)in.Byte() / 8.0 : in.Double();
}

// The destination rectangle a request may touch, before clipping: the source
// rectangle moved to the destination position (twice as wide for the types
// that read the alpha picture from the right half).
struct Span {
  long long x1, y1, x2, y2;
  bool Contains(int x, int y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  (void)started;
  FuzzInput in{data, size};
  const uint32_t live = GetAllocCount();
  {
    std::vector<Graph> graphs;
    const int count = 2 + in.Byte() % 3;  // the last one is a bystander nothing names
    for (int i = 0; i < count; ++i) graphs.push_back(MakeGraph(in));
    const std::vector<Graph> named(graphs.begin(), graphs.end() - 1);
    const uint8_t entry = in.Byte() % 4;
    const Graph& source = named[in.Byte() % named.size()];
    const Graph& dest = entry == 0 || entry == 3 ? source : named[in.Byte() % named.size()];
    const int type = (int)(int8_t)in.Byte() % 40;
    int x1 = 0, y1 = 0, x2 = source.width, y2 = source.height, dx = 0, dy = 0;
    if (entry == 2) {
      x1 = SmallInt(in), y1 = SmallInt(in), x2 = SmallInt(in), y2 = SmallInt(in), dx = SmallInt(in), dy = SmallInt(in);
    }
    int p[8];
    for (int& v : p) v = Param(in, named);
    double d[8];
    for (double& v : d) v = AnyDouble(in);
    if (in.Byte() % 2) SetFilterLinearSampling(in.Byte() % 2);

    rzfake::ClearCalls();
    if (entry == 3) {
      const Graph& blend = named[in.Byte() % named.size()];
      ApplyGraphBlend(source.handle, blend.handle, Param(in, named), type, p[0], p[1], p[2], p[3]);
    } else if (entry == 0) {
      if (type == kFilterSsao) ApplyGraphFilter(source.handle, type, p[0], d[0], d[1], d[2], d[3], p[1], d[4]);
      else if (type == kFilterFloatColorScale) ApplyGraphFilter(source.handle, type, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
      else ApplyGraphFilter(source.handle, type, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    } else if (entry == 1) {
      if (type == kFilterSsao) ApplyGraphFilterTo(source.handle, dest.handle, type, p[0], d[0], d[1], d[2], d[3], p[1], d[4]);
      else if (type == kFilterFloatColorScale) ApplyGraphFilterTo(source.handle, dest.handle, type, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
      else ApplyGraphFilterTo(source.handle, dest.handle, type, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    } else {
      if (type == kFilterSsao)
        ApplyGraphFilterRectTo(source.handle, dest.handle, x1, y1, x2, y2, dx, dy, type, p[0], d[0], d[1], d[2], d[3], p[1], d[4]);
      else if (type == kFilterFloatColorScale)
        ApplyGraphFilterRectTo(source.handle, dest.handle, x1, y1, x2, y2, dx, dy, type, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
      else
        ApplyGraphFilterRectTo(source.handle, dest.handle, x1, y1, x2, y2, dx, dy, type, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    }
    rzfake::ClearCalls();

    const bool alphaRight = entry != 3 && (type == kFilterY2uv2ToRgbRra || type == kFilterY2uv1ToRgbRra);
    const long long reach = alphaRight ? 2LL * (x2 - x1) : (long long)x2 - x1;
    const Span written{(long long)dx, (long long)dy, (long long)dx + reach, (long long)dy + (y2 - y1)};
    // In place, the reduction clears the source rectangle of the graph too.
    const bool clearsSource = entry != 3 && type == kFilterDownScale && source.handle == dest.handle;
    const Span cleared{x1, y1, x2, y2};
    for (const Graph& g : graphs) {
      const std::vector<uint32_t> now = ReadPixels(g.handle);
      for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
          const size_t i = (size_t)y * g.width + x;
          if (now[i] == g.pixels[i]) continue;
          if (g.handle == dest.handle && (written.Contains(x, y) || (clearsSource && cleared.Contains(x, y)))) continue;
          __builtin_trap();  // a pixel outside the run's reach changed
        }
      }
    }
    for (const Graph& g : graphs) DeleteEngineHandle(g.handle);
  }
  rzfake::ClearCalls();
  if (GetAllocCount() != live) __builtin_trap();
  return 0;
}
