// What submitting a rigid model mesh costs the CPU on each hardware renderer,
// in one run: the engine starts on Direct3D 11, then again with the Direct3D
// 11 table refusing to start, so that it falls back to Direct3D 9. On each,
// the model tests' lit cube (one mesh, one list) is drawn 1,000 times into a
// 1 x 1 viewport through DrawModelCore, and beside it 1,000 bare indexed draw
// calls of the same list with the state the model draw left in place:
// Direct3D 11 DrawIndexed from the list's buffers, Direct3D 9
// DrawIndexedPrimitiveUP from its CPU vertices (the built-in draw without
// shaders). Times are the fastest of several wall-clock runs, which on a
// shared machine keeps most of what other work adds out. Run by hand:
//   scripts/wine/run <build>/bin/model_submission_benchmark.exe
#include <windows.h>

#include <cstdio>

#include "D3D11TestSupport.h"
#include "ModelFixture.h"
#include "ModelScenes.h"
#include "D3D11/Windows/RzD3D11Call.h"
#include "D3D9/Windows/RzD3D9Call.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "D3D9/RzModelD3D9Vertex.h"
#include "WindowTestSupport.h"

using namespace ReRaz;

namespace {

constexpr int kMeshes = 1000, kRuns = 7;

// What differs between the two renderers.
struct Renderer {
  const char* name;
  int backEnd;
  void (*tinyViewport)();
  void (*bareDraw)(const ModelBaseTriangleList& list);
  uint64_t (*drawCalls)();
};

const Renderer kD3D11{"Direct3D 11", kGraphicsBackEndD3D11, [] { Graphics_D3D11_DeviceState_SetViewportRect(0, 0, 1, 1); },
                      [](const ModelBaseTriangleList& list) {
                        D3D11DeviceContext_DrawIndexed(list.indexCount, list.bufferFirstIndex,
                                                       (INT)list.bufferFirstVertex);
                      },
                      D3D11_GetDrawCallCount};

const Renderer kD3D9{"Direct3D 9", kGraphicsBackEndD3D9, [] { Graphics_D3D9_DeviceState_SetViewportRect(0, 0, 1, 1); },
                     [](const ModelBaseTriangleList& list) {
                       Direct3DDevice9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, (UINT)list.vertexCount,
                                                              list.indexCount / 3u, list.indices, D3DFMT_INDEX16,
                                                              Model_D3D9_VertexWork(list), list.workVertexSize);
                     },
                     D3D9_GetDrawCallCount};

using rzd3d::Seconds;

// Microseconds per call of `step`, the fastest of the runs.
template <class Step>
double UsPerCall(Step step) {
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    const double start = Seconds();
    for (int i = 0; i < kMeshes; ++i) step();
    const double us = (Seconds() - start) * 1e6 / kMeshes;
    if (us < best) best = us;
  }
  return best;
}

struct Figures {
  double modelUs = 0, bareUs = 0, callsPerMesh = 0;
};

int g_Failures = 0;

bool RunOn(const Renderer& r, Figures* out) {
  rzwin::PrepareEngineSettings("RzModelSubmitBench");
  SetWaitVSync(0);
  if (StartEngine() != 0 || GetGraphicsBackEnd() != r.backEnd || !IsModelSystemInitialized()) {
    std::printf("%s: the engine did not start on it\n", r.name);
    ++g_Failures;
    StopEngine();
    return false;
  }
  const int32_t light = rzmodel::BeginModelScene();
  {
    rzmodel::GeometryStore store;
    const int32_t model = rzmodel::LitCubeScene(&store);
    ModelRecord* record = model >= 0 ? rzmodel::Model(model) : nullptr;
    if (!record) {
      std::printf("%s: no model\n", r.name);
      ++g_Failures;
    } else {
      r.tinyViewport();
      DrawModelCore(record);  // the state of the loop is in place before it is timed
      const uint64_t calls = r.drawCalls();
      out->modelUs = UsPerCall([&] { DrawModelCore(record); });
      out->callsPerMesh = (double)(r.drawCalls() - calls) / ((double)kRuns * kMeshes);
      DrawModelCore(record);
      const ModelBaseTriangleList& list = record->base->triangleLists[0];
      out->bareUs = UsPerCall([&] { r.bareDraw(list); });
      FlushAllDrawBatches();
    }
  }
  rzmodel::EndModelScene(light);
  rzmodel::DeleteSceneModels();
  StopEngine();
  return true;
}

}  // namespace

int main() {
  rzwin::TempWorkingFolder folder;
  folder.SetUp();
  Figures d3d11, d3d9;
  const bool have11 = RunOn(kD3D11, &d3d11);
  bool have9 = false;
  {
    const rzd3d::D3D11Refused onD3D9;
    have9 = RunOn(kD3D9, &d3d9);
  }
  folder.TearDown();
  std::printf("%-12s %14s %13s %14s %15s\n", "renderer", "model us/mesh", "bare us/draw", "model : bare",
              "draw calls/mesh");
  for (const Renderer* r : {&kD3D11, &kD3D9}) {
    if (r == &kD3D11 ? !have11 : !have9) continue;
    const Figures& f = r == &kD3D11 ? d3d11 : d3d9;
    std::printf("%-12s %14.2f %13.2f %14.2f %15.2f\n", r->name, f.modelUs, f.bareUs, f.modelUs / f.bareUs,
                f.callsPerMesh);
  }
  if (have11 && have9) std::printf("Direct3D 9 : Direct3D 11 model us/mesh: %.2f\n", d3d9.modelUs / d3d11.modelUs);
  return g_Failures ? 1 : 0;
}
