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

#include "D3D9/RzModelD3D9Vertex.h"
#include "Model/RzModelVertex.h"

using namespace ReRaz;

namespace {

// The bone count is also the bound of the random bone choice, so the drawn indices run from 0 to
// 31: they fit the record's bone bytes and stay inside the matrix table, which the scalar loops
// index without a range check.
constexpr int kVertices = 10000, kBones = 32;

// An in-memory model list whose structures point at one another and into the vectors beside them.
// A copied or moved scene would keep pointing into the old one, so a scene has to stay where it
// was built for as long as a job refers to it.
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

  // One mesh vertex is enough: the list's index array is filled with 0, so the whole list shares
  // it. The count and type apply to the list alone, while the records are written in the type-1
  // layout whatever type is passed.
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
    // A type-1 record takes 48 bytes: four weights at 0, the position at 16, the normal at 32 and
    // four bone bytes at 44. The 16 extra bytes leave room for ModelPositionRecords to move the
    // start up to an aligned address.
    records.assign(48 * (size_t)count + 16, 0);
    list.positions = records.data();
    uint8_t* r = const_cast<uint8_t*>(ModelPositionRecords(list.positions));
    // The fixed seed gives separately built scenes the same bones, so the engine and the reference
    // benchmarks work on equal input.
    srand(7);
    for (int i = 0; i < count; ++i, r += 48) {
      // The weights add up to 1, but none of them is 0 and the first is not 1. Those are the
      // values that let the engine leave out slots, so here it has to blend four matrices per
      // vertex, as the reference does.
      float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
      // Positions lie on a grid 100 wide: vertex 1234 stands at (34, 12, 1).
      const float p[3] = {(float)(i % 100), (float)(i / 100), 1.0f}, n[3] = {0, 0, 1};
      std::memcpy(r, w, 16);
      std::memcpy(r + 16, p, 12);
      std::memcpy(r + 32, n, 12);
      for (int b = 0; b < 4; ++b) r[44 + b] = (uint8_t)(rand() % kBones);
    }
    matrices.resize(kBones);
    // Bone b turns by 0.1 * b radians about z and shifts by b along x. The twelve floats are three
    // rows of four with the shift last in its row, so bone 2 turns by 0.2 and has 2 in element 3.
    for (int b = 0; b < kBones; ++b) {
      const float a = 0.1f * b;
      const float m[12] = {std::cos(a), -std::sin(a), 0, (float)b, std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0};
      std::memcpy(matrices[b].f, m, 48);
      // The table keeps addresses of vector elements, so the matrices must have their final size
      // before this loop; a later resize could leave the pointers dangling.
      table.push_back(&matrices[b]);
    }
    // This comes after the mesh, the material and the vertex count are in place, because the size
    // of a work vertex depends on the material.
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
  // The output is packed at six floats a vertex, the point first and the normal after it, unlike
  // the engine's, which is spaced by workVertexSize.
  for (int i = 0; i < s.list.vertexCount; ++i, r += 48, out += 6) {
    float w[4], p[3], n[3], m[12] = {};
    std::memcpy(w, r, 16);
    std::memcpy(p, r + 16, 12);
    std::memcpy(n, r + 32, 12);
    for (int k = 0; k < 4; ++k)
      for (int e = 0; e < 12; ++e) m[e] += w[k] * s.matrices[r[44 + k]].f[e];
    for (int row = 0; row < 3; ++row) {
      // The fourth element of a row is the shift. It moves the point and is left out for the
      // normal, which is a direction.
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
    // The skinned point and normal are the first six floats of a work vertex; the stride skips the
    // colours and texture sets behind them.
    const float* got = reinterpret_cast<const float*>(Model_D3D9_VertexWork(s.list) + s.list.workVertexSize * (size_t)i);
    for (int c = 0; c < 6; ++c) {
      // The bound is absolute. Coordinates here reach somewhat over a hundred, where neighbouring
      // floats are about 1e-5 apart, so 1e-3 lets the two sides round differently but not pick a
      // different bone.
      if (std::fabs(got[c] - reference[6 * (size_t)i + c]) > 1e-3f) return false;
    }
  }
  return true;
}

// Engine and reference by turns, the fastest call of each.
template <class Engine, class Reference>
void TimeInTurns(benchmark::State& state, Engine engine, Reference reference) {
  using Clock = std::chrono::steady_clock;
  // Larger than any real time in microseconds, so the first iteration replaces both values.
  double bestEngine = 1e30, bestReference = 1e30;
  for (auto _ : state) {
    // The middle reading ends the engine's span and starts the reference's, so the two calls run
    // back to back under nearly the same machine speed. The time the library itself reports covers
    // both calls together; the counters below tell them apart.
    const Clock::time_point t0 = Clock::now();
    engine();
    const Clock::time_point t1 = Clock::now();
    reference();
    const Clock::time_point t2 = Clock::now();
    // An interruption can only lengthen a call, so the shortest one seen is the steadiest measure
    // of its cost, where a mean would carry the disturbances along.
    bestEngine = std::min(bestEngine, std::chrono::duration<double, std::micro>(t1 - t0).count());
    bestReference = std::min(bestReference, std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  state.counters["engine_us"] = bestEngine;
  state.counters["reference_us"] = bestReference;
  // Above 1 the engine is faster: 50 us against 120 us gives 2.4.
  state.counters["speedup"] = bestReference / bestEngine;
}

void BM_SkinEngine(benchmark::State& state) {
  SkinScene s(kVertices);
  // The job holds pointers into the scene and no data of its own, so the scene must outlive it. It
  // is built once, outside the timed loop.
  const ModelD3D9SkinJob job{&s.list, ModelPositionRecords(s.list.positions), s.table.data(), kBones, 0};
  if (!SkinMatches(s, job)) {
    // After SkipWithError the function has to return before the timing loop, so a wrong result
    // yields an error instead of a time.
    state.SkipWithError("engine and reference differ");
    return;
  }
  for (auto _ : state) {
    Model_D3D9_SkinVertices(job);
    benchmark::DoNotOptimize(Model_D3D9_VertexWork(s.list));
  }
  // Lets the library report vertices per second rather than calls.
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
  // The reference writes here and the engine into the list's work vertices. Neither changes the
  // shared input, so each turn repeats the same work.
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
  // A record is 32 + 8 * 4 = 64 bytes: the position at 0, the normal at 16, then the pairs from
  // 32, each a 32-bit bone followed by its float weight. The last pair sits at 56 and 60.
  static constexpr int kPairs = 4, kRecord = 32 + 8 * kPairs;
  ModelBaseTriangleList list{};
  std::vector<uint8_t> records = std::vector<uint8_t>((size_t)kRecord * kVertices + 16);
  std::vector<float> out = std::vector<float>(6 * (size_t)kVertices);
  // Borrowed for its matrices and pointer table; its own one-vertex list is not skinned. As a
  // member it is built before the constructor body, so its srand(7) is over before srand(11)
  // starts the sequence for the pairs.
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
        // A vertex may draw the same bone twice, which does no harm. No draw gives -1, the bone
        // that ends a type-3 list early, so four pairs are blended.
        const int32_t bone = rand() % kBones;
        std::memcpy(r + 32 + 8 * k, &bone, 4);
        std::memcpy(r + 36 + 8 * k, &w[k], 4);
      }
    }
  }
  // Results go to out at 24 bytes a vertex, which is six floats. The cast is needed because the
  // job takes pointers to non-const matrices while the table holds const ones. The job points into
  // this scene and must not outlive it.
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
      // The first pair assigns and the later ones add, so m needs no clearing.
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
    // Relative above 1 and absolute below: a value of 100 may be off by 1e-3, a value of 0.5 by
    // 1e-5.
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
    // The engine does not run in this benchmark, so the scene's own output buffer is free for the
    // reference.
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

// A toon type-1 list of 1,000 vertices under four lights (directional,
// point, spot, directional), normals tilted vertex by vertex; state.range(0)
// is ten times the specular power (whole powers take the engine's faster
// power, others the library's).
struct ToonScene {
  static constexpr int kCount = 1000;
  // Built with type 3 for its list and work vertices; the lighting input is written straight into
  // those work vertices by the constructor, without a skinning pass.
  SkinScene s{kCount, 3};
  float constants[256][4] = {};
  const ModelToonLight lights[4] = {{3, {0, 0, 0}, {0, 0, 1}, 0, 0},
                                    {1, {0, 2, -3}, {0, 0, 0}, 0, 0},
                                    {2, {1, 0, -4}, {0, 0, 1}, 0.5f, 1.2f},
                                    {3, {0, 0, 0}, {0.6f, 0, 0.8f}, 0, 0}};
  // The shift is in the last row, for row vectors: a point at z = 0 has view z = 5, which puts the
  // eye at (0, 0, -5).
  const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
  std::vector<uint8_t> reference;  // the reference's vertices, laid out as the engine's

  explicit ToonScene(float power) {
    s.material.type = 1;
    // The base scene allocated its work vertices before the material became toon. Toon vertices
    // are larger, to hold sets 1 and 2, so the block is freed and allocated again; the base
    // scene's destructor frees the new one.
    Model_D3D9_FreeTriangleListWork(&s.list);
    Model_D3D9_AllocVertexWork(&s.list);
    const float diffuse[4] = {0.8f, 0.6f, 0.4f, 1}, specular[4] = {0.5f, 0.5f, 0.5f, 1};
    const float ambient[4] = {0.1f, 0.1f, 0.2f, 0};
    std::memcpy(constants[11], diffuse, 16);
    std::memcpy(constants[12], specular, 16);
    std::memcpy(constants[1], ambient, 16);
    constants[13][0] = power;
    // Seven registers separate one light from the next. Light 0 has diffuse, specular and ambient
    // in 16 to 18 and its attenuation in 19.z, 19.w and 20.x; light 3 has them in 37 to 41.
    for (int i = 0; i < 4; ++i) {
      const float d[4] = {0.6f + 0.1f * i, 0.5f, 0.3f, 1}, sp[4] = {0.3f, 0.2f * i, 0.4f, 1};
      const float a[4] = {0.05f, 0.02f, 0.01f * i, 0};
      std::memcpy(constants[16 + 7 * i], d, 16);
      std::memcpy(constants[17 + 7 * i], sp, 16);
      std::memcpy(constants[18 + 7 * i], a, 16);
      constants[19 + 7 * i][2] = 1.0f, constants[19 + 7 * i][3] = 0.1f, constants[20 + 7 * i][0] = 0.01f;
    }
    uint8_t* work = Model_D3D9_VertexWork(s.list);
    for (int i = 0; i < kCount; ++i) {
      // The tilt runs from -0.3 to 0.3 in x and from -0.2 to 0.2 in y around -z, towards the eye.
      // Dividing by the length makes unit normals, which the reference relies on because it does
      // not normalise them.
      const float tx = 0.1f * (i % 7 - 3), ty = 0.1f * (i % 5 - 2), length = std::sqrt(tx * tx + ty * ty + 1);
      const float pn[6] = {0.1f * (i % 10), 0.1f * (i / 10 % 10), 0.01f * (i / 100),
                           tx / length,      ty / length,           -1 / length};
      std::memcpy(work + s.list.workVertexSize * (size_t)i, pn, 24);
    }
    // Copied after the positions and normals are written, so the reference starts from the same
    // input and keeps its results apart from the engine's.
    reference.assign(work, work + s.list.workVertexSize * (size_t)kCount);
  }
  ModelToonLighting Lighting() const { return {&s.list, 0, nullptr, constants, lights, 4, view}; }
};

// Toon type 1 as its formulas read, one vertex and one light at a time (no
// world matrix, no normalising; the values stay finite, so nothing is
// cleared to 0 on the way). What does not depend on the light is computed
// once a vertex.
RZ_SCALAR_REFERENCE void ReferenceToon(const ToonScene& t, uint8_t* work) {
  struct V {
    float x, y, z;
  };
  auto dot = [](V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  auto normalized = [&](V a) {
    const float squared = dot(a, a);
    // A vector too short to normalise becomes (-1, -1, -1) instead of being divided by zero.
    if (squared < 1e-7f) return V{-1, -1, -1};
    const float length = std::sqrt(squared);
    return V{a.x / length, a.y / length, a.z / length};
  };
  auto byView = [&](V a, float w) {
    const float* m = t.view;
    V r{a.x * m[0] + a.y * m[4] + a.z * m[8], a.x * m[1] + a.y * m[5] + a.z * m[9],
        a.x * m[2] + a.y * m[6] + a.z * m[10]};
    // Points pass 1 and take the shift of the view matrix; directions pass 0 and are only turned.
    if (w != 0) r = {r.x + m[12], r.y + m[13], r.z + m[14]};
    return r;
  };
  // The largest component to 1, the hue kept.
  auto fullBright = [](const float in[3], float out[3]) {
    out[0] = out[1] = out[2] = 1;
    if (1e-5f > in[0] + in[1] + in[2]) return;
    int hi, mid, lo;
    if (in[0] > in[1]) {
      if (in[0] > in[2]) hi = 0, mid = in[1] > in[2] ? 1 : 2, lo = 3 - mid;
      else hi = 2, mid = 0, lo = 1;
    } else if (in[1] > in[2]) {
      hi = 1, mid = in[0] > in[2] ? 0 : 2, lo = 2 - mid;
    } else {
      hi = 2, mid = 1, lo = 0;
    }
    if (1e-5f > in[hi] - in[lo]) return;
    // For (0.8, 0.4, 0.2) the width is 0.6, the drop 0.75 and u a third, so the lowest becomes
    // 0.25 and the middle 1 - 2/3 * 0.75 = 0.5: the input divided by its largest component.
    const float width = in[hi] - in[lo], drop = width / in[hi], u = (in[mid] - in[lo]) / width;
    out[lo] = 1 - drop;
    out[mid] = 1 - (1 - u) * drop;
  };
  auto byte = [](float x) -> uint8_t { return x <= 0 ? 0 : x >= 255 ? 255 : (uint8_t)x; };
  const auto& c = t.constants;
  uint8_t materialDiffuse[3], materialSpecular[3];  // R, G, B
  for (int n = 0; n < 3; ++n) {
    materialDiffuse[n] = byte(std::trunc(c[11][n] * 255));
    materialSpecular[n] = byte(std::trunc(c[12][n] * 255));
  }
  float cosOuter[4], cosInner[4];
  for (int i = 0; i < 4; ++i) {
    // The light holds full cone angles, so they are halved: 0.5 and 1.2 give cosines of about
    // 0.969 and 0.825.
    cosOuter[i] = std::cos(t.lights[i].phi / 2);
    cosInner[i] = std::cos(t.lights[i].theta / 2);
  }
  const uint32_t stride = t.s.list.workVertexSize;
  for (int v = 0; v < ToonScene::kCount; ++v) {
    uint8_t* out = work + (size_t)stride * v;
    float pn[6];
    // Bytes 0 to 23 are read and the results start at byte 24, so running again over the same
    // buffer gives the same answer.
    std::memcpy(pn, out, sizeof pn);
    const V P{pn[0], pn[1], pn[2]}, N{pn[3], pn[4], pn[5]};
    float Sd[3] = {}, Sl[3] = {}, Ss[3] = {};
    const V Pv = byView(P, 1), Nv = byView(N, 0), E = normalized({-Pv.x, -Pv.y, -Pv.z});
    for (int i = 0; i < 4; ++i) {
      const ModelToonLight& light = t.lights[i];
      const V direction{light.direction[0], light.direction[1], light.direction[2]};
      V D = direction;
      float att = 1, spot = 1;
      if (light.type != 3) {
        const V Vl{light.position[0] - P.x, light.position[1] - P.y, light.position[2] - P.z};
        const float squared = dot(Vl, Vl), dist = squared < 1e-7f ? 0 : std::sqrt(squared);
        const V L{Vl.x / dist, Vl.y / dist, Vl.z / dist};
        D = {-L.x, -L.y, -L.z};
        // At distance 3 this is 1 / (1 + 0.3 + 0.09), about 0.72.
        att = 1 / (c[19 + 7 * i][2] + c[19 + 7 * i][3] * dist + c[20 + 7 * i][0] * (dist * dist));
        if (light.type == 2) {
          const float rho = -dot(L, direction);
          float width = cosInner[i] - cosOuter[i];
          if (std::fabs(width) < 1e-7f) width = 1e-7f;
          // Dark outside the outer cone, full inside the inner one and linear between: a cosine of
          // 0.9 gives about 0.52.
          spot = cosOuter[i] > rho ? 0 : rho > cosInner[i] ? 1 : (rho - cosOuter[i]) / width;
        }
      }
      const float d = std::fmax(0.0f, -dot(D, N));
      for (int n = 0; n < 3; ++n) {
        // Two sums are kept apart: Sd, without ambient, decides the hue of the diffuse colour,
        // while Sl, with ambient, becomes the brightness in set 1.
        Sd[n] += d * att * spot * c[16 + 7 * i][n];
        Sl[n] += (d * c[16 + 7 * i][n] + c[18 + 7 * i][n]) * att * spot;
      }
      const V Dv = byView(D, 0);
      const V H = normalized({E.x - Dv.x, E.y - Dv.y, E.z - Dv.z});
      // With power 7.5 a negative cosine makes pow return NaN, and fmax then picks 0. With power 8
      // the result is positive and is kept.
      const float sp = std::fmax(0.0f, std::pow(dot(H, Nv), c[13][0]));
      for (int n = 0; n < 3; ++n) Ss[n] += (light.type == 3 ? sp : sp * att * spot) * c[17 + 7 * i][n];
    }
    for (int n = 0; n < 3; ++n) Sl[n] += c[1][n];
    float scale[3];
    fullBright(Sd, scale);
    // Colours are stored blue first: n = 0, red, goes to byte 26. Alpha goes to bytes 27 and 31
    // unscaled.
    for (int n = 0; n < 3; ++n) out[24 + 2 - n] = byte(std::trunc(materialDiffuse[n] * scale[n]));
    fullBright(Ss, scale);
    for (int n = 0; n < 3; ++n) out[28 + 2 - n] = byte(std::trunc(materialSpecular[n] * scale[n]));
    out[27] = byte(std::trunc(c[11][3] * 255));
    out[31] = byte(std::trunc(c[12][3] * 255));
    const float set1 = std::fmax(Sl[0], std::fmax(Sl[1], Sl[2])), set2 = std::fmax(Ss[0], std::fmax(Ss[1], Ss[2]));
    const float sets1[2] = {set1, set1}, sets2[2] = {set2, set2};
    std::memcpy(out + 48, sets1, sizeof sets1);
    std::memcpy(out + 64, sets2, sizeof sets2);
  }
}

// Colours and sets 1 and 2 of every vertex the same as the reference's,
// checked once before timing.
bool ToonMatches(ToonScene& t) {
  ReferenceToon(t, t.reference.data());
  Model_D3D9_ComputeToonVertexLighting(t.Lighting());
  const uint8_t* work = Model_D3D9_VertexWork(t.s.list);
  for (int v = 0; v < ToonScene::kCount; ++v) {
    const uint8_t* got = work + t.s.list.workVertexSize * (size_t)v;
    const uint8_t* want = t.reference.data() + t.s.list.workVertexSize * (size_t)v;
    float gotSets[6], wantSets[6];
    std::memcpy(gotSets, got + 48, sizeof gotSets);
    std::memcpy(wantSets, want + 48, sizeof wantSets);
    if (std::memcmp(got + 24, want + 24, 8) != 0) return false;
    // Floats 0 and 1 are set 1 at byte 48, floats 4 and 5 are set 2 at byte 64. The two between
    // them are not written by the reference, so they are left out. The comparison is exact, so the
    // engine must round as the reference does.
    for (int k : {0, 1, 4, 5}) {
      if (gotSets[k] != wantSets[k]) return false;
    }
  }
  return true;
}

void BM_ToonLighting(benchmark::State& state) {
  // The argument is a whole number, so 75 stands for a power of 7.5.
  ToonScene t(state.range(0) / 10.0f);
  if (!ToonMatches(t)) {
    state.SkipWithError("engine and reference differ");
    return;
  }
  for (auto _ : state) {
    Model_D3D9_ComputeToonVertexLighting(t.Lighting());
    benchmark::DoNotOptimize(Model_D3D9_VertexWork(t.s.list));
  }
  state.SetItemsProcessed(state.iterations() * ToonScene::kCount);
}
BENCHMARK(BM_ToonLighting)->ArgName("power_x10")->Arg(80)->Arg(75);

void BM_ToonTurns(benchmark::State& state) {
  ToonScene t(state.range(0) / 10.0f);
  if (!ToonMatches(t)) {
    state.SkipWithError("engine and reference differ");
    return;
  }
  TimeInTurns(
      state,
      [&] {
        Model_D3D9_ComputeToonVertexLighting(t.Lighting());
        benchmark::DoNotOptimize(Model_D3D9_VertexWork(t.s.list));
      },
      [&] {
        ReferenceToon(t, t.reference.data());
        benchmark::DoNotOptimize(t.reference.data());
      });
}
BENCHMARK(BM_ToonTurns)->ArgName("power_x10")->Arg(80)->Arg(75);

}  // namespace

BENCHMARK_MAIN();
