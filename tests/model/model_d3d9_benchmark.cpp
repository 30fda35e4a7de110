// The model back ends' CPU work by hand: the Direct3D 9 skinning of 10,000
// four-bone vertices and the shared SkinModelVertices of 10,000 type-3
// vertices of four pairs, each beside a plain scalar loop (results compared
// once before timing), and the toon lighting of 1,000 vertices under four
// lights. The *Turns benchmarks time the engine and the reference by turns
// within each iteration and report the fastest of each and their ratio
// (speedup): a shared machine's speed drifts over the seconds between two
// separate benchmarks, enough to move their ratio across the 2x goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RzModelD3D9Vertex.h"
#include "RzModelVertex.h"

using namespace ReRaz;

namespace {

constexpr int kVertices = 10000, kBones = 32;

struct SkinScene {
  ModelBaseMaterial material{};
  ModelBaseFrame frame{};
  ModelBaseMesh mesh{};
  ModelBaseTriangleList list{};
  std::vector<ModelBaseMeshVertex> vertices;
  std::vector<float> normals = std::vector<float>(9, 0.0f);
  std::vector<uint32_t> meshIndex;
  std::vector<uint8_t> records;
  std::vector<ModelMatrix3x4> matrices;
  std::vector<const ModelMatrix3x4*> table;

  explicit SkinScene(int count, uint16_t type = 1) {
    vertices.resize(1);
    mesh.frame = &frame;
    mesh.material = &material;
    mesh.vertices = vertices.data();
    mesh.vertexRecordSize = (int32_t)sizeof(ModelBaseMeshVertex);
    mesh.vertexCount = 1;
    frame.normals = normals.data();
    list.mesh = &mesh;
    list.vertexType = type;
    list.vertexCount = count;
    meshIndex.assign((size_t)count, 0);
    list.meshVertexIndex = meshIndex.data();
    records.assign(48 * (size_t)count + 16, 0);
    list.positions = records.data();
    uint8_t* r = const_cast<uint8_t*>(ModelPositionRecords(list.positions));
    srand(7);
    for (int i = 0; i < count; ++i, r += 48) {
      float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
      const float p[3] = {(float)(i % 100), (float)(i / 100), 1.0f}, n[3] = {0, 0, 1};
      std::memcpy(r, w, 16);
      std::memcpy(r + 16, p, 12);
      std::memcpy(r + 32, n, 12);
      for (int b = 0; b < 4; ++b) r[44 + b] = (uint8_t)(rand() % kBones);
    }
    matrices.resize(kBones);
    for (int b = 0; b < kBones; ++b) {
      const float a = 0.1f * b;
      const float m[12] = {std::cos(a), -std::sin(a), 0, (float)b, std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0};
      std::memcpy(matrices[b].f, m, 48);
      table.push_back(&matrices[b]);
    }
    Model_D3D9_AllocVertexWork(&list);
  }
  ~SkinScene() { Model_D3D9_FreeTriangleListWork(&list); }
};

// The references stay plain scalar loops: GCC vectorises loops at -O2, and a
// vectorised reference is no longer the peer the goals are set against.
#define RZ_SCALAR_REFERENCE __attribute__((optimize("no-tree-vectorize")))

// Every slot blended, then the point and the normal transformed.
RZ_SCALAR_REFERENCE void ReferenceSkin(const SkinScene& s, float* out) {
  const uint8_t* r = ModelPositionRecords(s.list.positions);
  for (int i = 0; i < s.list.vertexCount; ++i, r += 48, out += 6) {
    float w[4], p[3], n[3], m[12] = {};
    std::memcpy(w, r, 16);
    std::memcpy(p, r + 16, 12);
    std::memcpy(n, r + 32, 12);
    for (int k = 0; k < 4; ++k)
      for (int e = 0; e < 12; ++e) m[e] += w[k] * s.matrices[r[44 + k]].f[e];
    for (int row = 0; row < 3; ++row) {
      out[row] = m[4 * row] * p[0] + m[4 * row + 1] * p[1] + m[4 * row + 2] * p[2] + m[4 * row + 3];
      out[3 + row] = m[4 * row] * n[0] + m[4 * row + 1] * n[1] + m[4 * row + 2] * n[2];
    }
  }
}

// Same results as the reference, checked once before timing.
bool SkinMatches(const SkinScene& s, const ModelD3D9SkinJob& job) {
  std::vector<float> reference(6 * (size_t)kVertices);
  ReferenceSkin(s, reference.data());
  Model_D3D9_SkinVertices(job);
  for (int i = 0; i < kVertices; ++i) {
    const float* got = reinterpret_cast<const float*>(Model_D3D9_VertexWork(s.list) + s.list.workVertexSize * (size_t)i);
    for (int c = 0; c < 6; ++c) {
      if (std::fabs(got[c] - reference[6 * (size_t)i + c]) > 1e-3f) return false;
    }
  }
  return true;
}

// Engine and reference by turns, the fastest call of each.
template <class Engine, class Reference>
void TimeInTurns(benchmark::State& state, Engine engine, Reference reference) {
  using Clock = std::chrono::steady_clock;
  double bestEngine = 1e30, bestReference = 1e30;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    engine();
    const Clock::time_point t1 = Clock::now();
    reference();
    const Clock::time_point t2 = Clock::now();
    bestEngine = std::min(bestEngine, std::chrono::duration<double, std::micro>(t1 - t0).count());
    bestReference = std::min(bestReference, std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  state.counters["engine_us"] = bestEngine;
  state.counters["reference_us"] = bestReference;
  state.counters["speedup"] = bestReference / bestEngine;
}

void BM_SkinEngine(benchmark::State& state) {
  SkinScene s(kVertices);
  const ModelD3D9SkinJob job{&s.list, ModelPositionRecords(s.list.positions), s.table.data(), kBones, 0};
  if (!SkinMatches(s, job)) {
    state.SkipWithError("engine and reference differ");
    return;
  }
  for (auto _ : state) {
    Model_D3D9_SkinVertices(job);
    benchmark::DoNotOptimize(Model_D3D9_VertexWork(s.list));
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinEngine);

void BM_SkinReference(benchmark::State& state) {
  SkinScene s(kVertices);
  std::vector<float> out(6 * (size_t)kVertices);
  for (auto _ : state) {
    ReferenceSkin(s, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinReference);

void BM_SkinTurns(benchmark::State& state) {
  SkinScene s(kVertices);
  const ModelD3D9SkinJob job{&s.list, ModelPositionRecords(s.list.positions), s.table.data(), kBones, 0};
  if (!SkinMatches(s, job)) {
    state.SkipWithError("engine and reference differ");
    return;
  }
  std::vector<float> out(6 * (size_t)kVertices);
  TimeInTurns(
      state,
      [&] {
        Model_D3D9_SkinVertices(job);
        benchmark::DoNotOptimize(Model_D3D9_VertexWork(s.list));
      },
      [&] {
        ReferenceSkin(s, out.data());
        benchmark::DoNotOptimize(out.data());
      });
}
BENCHMARK(BM_SkinTurns);

// A type-3 list of four (bone, weight) pairs per vertex on the same bones.
struct PairScene {
  static constexpr int kPairs = 4, kRecord = 32 + 8 * kPairs;
  ModelBaseTriangleList list{};
  std::vector<uint8_t> records = std::vector<uint8_t>((size_t)kRecord * kVertices + 16);
  std::vector<float> out = std::vector<float>(6 * (size_t)kVertices);
  SkinScene bones{1};

  PairScene() {
    list.vertexType = 3;
    list.type3Pairs = kPairs;
    list.type3RecordSize = kRecord;
    list.vertexCount = kVertices;
    list.positions = records.data();
    uint8_t* r = const_cast<uint8_t*>(ModelPositionRecords(list.positions));
    srand(11);
    for (int i = 0; i < kVertices; ++i, r += kRecord) {
      const float p[3] = {(float)(i % 100), (float)(i / 100), 1.0f}, n[3] = {0.6f, 0, 0.8f};
      std::memcpy(r, p, 12);
      std::memcpy(r + 16, n, 12);
      const float w[kPairs] = {0.4f, 0.3f, 0.2f, 0.1f};
      for (int k = 0; k < kPairs; ++k) {
        const int32_t bone = rand() % kBones;
        std::memcpy(r + 32 + 8 * k, &bone, 4);
        std::memcpy(r + 36 + 8 * k, &w[k], 4);
      }
    }
  }
  ModelSkinJob Job() {
    return {&list, const_cast<ModelMatrix3x4* const*>(bones.table.data()), kBones, nullptr,
            reinterpret_cast<uint8_t*>(out.data()), 24, 0};
  }
};

// The first pair's product, the others added in order, each row's products
// summed left to right.
RZ_SCALAR_REFERENCE void ReferencePairs(const PairScene& s, float* out) {
  const uint8_t* r = ModelPositionRecords(s.list.positions);
  for (int i = 0; i < kVertices; ++i, r += PairScene::kRecord, out += 6) {
    float p[3], n[3], m[12];
    std::memcpy(p, r, 12);
    std::memcpy(n, r + 16, 12);
    for (int k = 0; k < PairScene::kPairs; ++k) {
      int32_t bone;
      float w;
      std::memcpy(&bone, r + 32 + 8 * k, 4);
      std::memcpy(&w, r + 36 + 8 * k, 4);
      for (int e = 0; e < 12; ++e) m[e] = k == 0 ? w * s.bones.matrices[bone].f[e] : m[e] + w * s.bones.matrices[bone].f[e];
    }
    for (int row = 0; row < 3; ++row) {
      out[row] = m[4 * row] * p[0] + m[4 * row + 1] * p[1] + m[4 * row + 2] * p[2] + m[4 * row + 3];
      out[3 + row] = m[4 * row] * n[0] + m[4 * row + 1] * n[1] + m[4 * row + 2] * n[2];
    }
  }
}

// Same results as the reference within 1e-5, checked once before timing.
bool PairsMatch(PairScene& s) {
  std::vector<float> reference(s.out.size());
  ReferencePairs(s, reference.data());
  SkinModelVertices(s.Job());
  for (size_t i = 0; i < reference.size(); ++i) {
    if (std::fabs(s.out[i] - reference[i]) > 1e-5f * std::max(1.0f, std::fabs(reference[i]))) return false;
  }
  return true;
}

void BM_SkinPairsEngine(benchmark::State& state) {
  PairScene s;
  if (!PairsMatch(s)) {
    state.SkipWithError("engine and reference differ");
    return;
  }
  const ModelSkinJob job = s.Job();
  for (auto _ : state) {
    SkinModelVertices(job);
    benchmark::DoNotOptimize(s.out.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinPairsEngine);

void BM_SkinPairsReference(benchmark::State& state) {
  PairScene s;
  for (auto _ : state) {
    ReferencePairs(s, s.out.data());
    benchmark::DoNotOptimize(s.out.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinPairsReference);

void BM_SkinPairsTurns(benchmark::State& state) {
  PairScene s;
  if (!PairsMatch(s)) {
    state.SkipWithError("engine and reference differ");
    return;
  }
  const ModelSkinJob job = s.Job();
  std::vector<float> out(s.out.size());
  TimeInTurns(
      state,
      [&] {
        SkinModelVertices(job);
        benchmark::DoNotOptimize(s.out.data());
      },
      [&] {
        ReferencePairs(s, out.data());
        benchmark::DoNotOptimize(out.data());
      });
}
BENCHMARK(BM_SkinPairsTurns);

void BM_ToonLighting(benchmark::State& state) {
  SkinScene s(1000, 3);
  s.material.type = 1;
  Model_D3D9_FreeTriangleListWork(&s.list);
  Model_D3D9_AllocVertexWork(&s.list);
  float constants[256][4] = {};
  for (auto& r : constants) r[0] = r[1] = r[2] = 0.5f, r[3] = 1.0f;
  constants[13][0] = 8.0f;
  const ModelToonLight lights[4] = {{3, {0, 0, 0}, {0, 0, 1}, 0, 0}, {1, {0, 2, -3}, {0, 0, 0}, 0, 0},
                                    {2, {1, 0, -4}, {0, 0, 1}, 0.5f, 1.2f}, {3, {0, 0, 0}, {1, 0, 0}, 0, 0}};
  const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
  uint8_t* work = Model_D3D9_VertexWork(s.list);
  for (int i = 0; i < 1000; ++i) {
    const float pn[6] = {(float)(i % 10), (float)(i / 10), 0, 0, 0, -1};
    std::memcpy(work + s.list.workVertexSize * (size_t)i, pn, 24);
  }
  for (auto _ : state) {
    Model_D3D9_ComputeToonVertexLighting({&s.list, 0, nullptr, constants, lights, 4, view});
    benchmark::DoNotOptimize(work);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ToonLighting);

}  // namespace

BENCHMARK_MAIN();
