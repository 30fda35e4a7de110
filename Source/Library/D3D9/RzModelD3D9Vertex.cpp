// The Direct3D 9 model back end's CPU work: vertex layouts, the vertex and
// index writers of the buffer build and the shape refresh, the work arrays,
// CPU skinning and toon lighting of the fixed-function path (see the header).
#include "D3D9/RzModelD3D9Vertex.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// [kind][tangent frame]: bones 0-3, bones 4-7, weights, tangent, binormal,
// normal, diffuse, specular, first set, stride without sets.
constexpr ModelD3D9Layout kLayouts[3][2] = {
    {{-1, -1, -1, -1, -1, 12, 24, 28, 32, 64}, {-1, -1, -1, 12, 24, 36, 48, 52, 56, 56}},
    {{12, -1, 16, -1, -1, 32, 44, 48, 52, 52}, {12, -1, 16, 32, 44, 56, 68, 72, 76, 76}},
    {{12, 16, 20, -1, -1, 52, 64, 68, 72, 72}, {12, 16, 20, 52, 64, 76, 88, 92, 96, 96}},
};

constexpr uint32_t kTexCoordFvf[9] = {0,        0x20100,   0xA0200,   0x2A0300,  0xAA0400,
                                      0x2AA0500, 0xAAA0600, 0x2AAA0700, 0xAAAA0800};
constexpr uint32_t kRigidFvf = 0xD2;  // position, normal, diffuse, specular

// Skin-source record fields.
constexpr int kType1Bones = 44;
constexpr int kType2Bones0 = 44, kType2Bones4 = 60;
constexpr int kType3Pairs = 32;

// Work vertex fields (the fixed-function vertex).
constexpr int kWorkDiffuse = 24, kWorkSpecular = 28, kWorkSets = 32;

template <class T>
T Read(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
template <class T>
void Write(uint8_t* at, const T& value) {
  std::memcpy(at, &value, sizeof value);
}

// Byte views of the shared record readers.
const uint8_t* MeshVertex(const ModelBaseMesh& mesh, uint32_t index) {
  return reinterpret_cast<const uint8_t*>(ModelMeshVertex(mesh, index));
}
const float* MeshUv(const uint8_t* vertex, int set) {
  return ModelMeshVertexUv(reinterpret_cast<const ModelBaseMeshVertex*>(vertex), set);
}
const uint8_t* NormalRecord(const ModelBaseMesh& mesh, const uint8_t* vertex) {
  return reinterpret_cast<const uint8_t*>(ModelNormalRecord(*mesh.frame, Read<uint32_t>(vertex + 4)));
}

float Finite(float x) { return std::isfinite(x) ? x : 0.0f; }

uint8_t SaturateByte(float x) {
  x = Finite(x);
  if (x <= 0.0f) return 0;
  if (x >= 255.0f) return 255;
  return (uint8_t)(int)x;
}

}  // namespace

const ModelD3D9Layout& Model_D3D9_Layout(int kind, int tangentFrame) { return kLayouts[kind][tangentFrame ? 1 : 0]; }

int Model_D3D9_SlotUvSets(int32_t meshUvSets) {
  if (meshUvSets <= 0) return 0;
  if (meshUvSets == 1) return 2;
  return meshUvSets > 8 ? 8 : meshUvSets;
}

uint32_t Model_D3D9_Stride(int kind, int tangentFrame, int uvSets) {
  return (uint32_t)(Model_D3D9_Layout(kind, tangentFrame).strideBase + 16 * uvSets);
}

uint32_t Model_D3D9_TexCoordFvf(int sets) { return kTexCoordFvf[sets < 0 ? 0 : sets > 8 ? 8 : sets]; }

uint32_t Model_D3D9_BlockFvf(int kind, int tangentFrame, int uvSets) {
  return kind == 0 && !tangentFrame ? kRigidFvf | Model_D3D9_TexCoordFvf(uvSets) : 0;
}

int Model_D3D9_ListKind(const ModelBaseRecord& base, const ModelBaseTriangleList& list) {
  switch (list.vertexType) {
    case 0: return base.copyMode ? 1 : 0;
    case 1: return 1;
    case 2: return 2;
    default: return -1;
  }
}

void Model_D3D9_WriteListVertices(const ModelD3D9VertexWrite& w) {
  const ModelBaseTriangleList& list = *w.list;
  const ModelBaseMesh& mesh = *list.mesh;
  const int kind = Model_D3D9_ListKind(*w.base, list);
  if (kind < 0) return;
  const int t = Model_D3D9_ListTangentFrame(list);
  const int k = Model_D3D9_SlotUvSets(mesh.uvSetCount);
  const ModelD3D9Layout& layout = Model_D3D9_Layout(kind, t);
  const uint8_t* records = ModelPositionRecords(list.positions);
  const uint32_t recordSize = (uint32_t)GetModelPositionLayout(list).size;
  const int positionAt = GetModelPositionLayout(list).position;
  static const float kCopyWeights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < list.vertexCount; ++i) {
    uint8_t* out = w.dest + (size_t)w.stride * i;
    const uint8_t* record = records + (size_t)recordSize * i;
    const uint32_t m = list.meshVertexIndex[i];
    const uint8_t* vertex = MeshVertex(mesh, m);
    const uint8_t* normals = NormalRecord(mesh, vertex);
    std::memcpy(out, w.shapeVertices ? w.shapeVertices[m].position : reinterpret_cast<const float*>(record + positionAt),
                12);
    if (list.vertexType == 1 || list.vertexType == 2) {
      const int bones = list.vertexType == 1 ? 4 : 8;
      const uint8_t* in[2] = {record + (list.vertexType == 1 ? kType1Bones : kType2Bones0), record + kType2Bones4};
      for (int b = 0; b < bones; ++b) {
        out[(b < 4 ? layout.bones0 : layout.bones1) + (b & 3)] = (uint8_t)(in[b >> 2][b & 3] * 3);
      }
      std::memcpy(out + layout.weights, record, 4 * (size_t)bones);
    } else if (kind == 1) {
      std::memset(out + layout.bones0, 0, 4);
      std::memcpy(out + layout.weights, kCopyWeights, sizeof kCopyWeights);
    }
    if (t) {
      std::memcpy(out + layout.tangent, normals + 12, 12);
      std::memcpy(out + layout.binormal, normals + 24, 12);
    }
    std::memcpy(out + layout.normal, normals, 12);
    std::memcpy(out + layout.diffuse, vertex + 8, 4);
    std::memcpy(out + layout.specular, vertex + 12, 4);
    for (int set = 0; set < k; ++set) {
      const float* uv = MeshUv(vertex, set == 1 && mesh.uvSetCount == 1 ? 0 : set);
      const float slot[4] = {uv[0], uv[1], 1.0f, 1.0f};
      std::memcpy(out + layout.uvStart + 16 * set, slot, sizeof slot);
    }
  }
}

void Model_D3D9_ReplicateCopies(const ModelBaseTriangleList& list, int kind, uint8_t* copy0, uint32_t stride) {
  const size_t bytes = (size_t)stride * (size_t)list.vertexCount;
  const ModelD3D9Layout& layout = Model_D3D9_Layout(kind, Model_D3D9_ListTangentFrame(list));
  const int bones = kind == 2 ? 8 : 4;
  for (int32_t j = 1; j < list.copiesPerDraw; ++j) {
    uint8_t* copy = copy0 + bytes * (size_t)j;
    std::memcpy(copy, copy0, bytes);
    for (int32_t i = 0; i < list.vertexCount; ++i) {
      uint8_t* v = copy + (size_t)stride * i;
      if (list.vertexType == 0) {
        v[layout.bones0] = (uint8_t)(3 * j);
        continue;
      }
      const uint8_t step = (uint8_t)(3 * list.boneCount * j);
      for (int b = 0; b < bones; ++b) v[(b < 4 ? layout.bones0 : layout.bones1) + (b & 3)] += step;
    }
  }
}

void Model_D3D9_WriteListIndices(const ModelBaseRecord& base, const ModelBaseTriangleList& list, uint16_t* indexData) {
  const int copies = base.copyMode ? (list.copiesPerDraw > 0 ? list.copiesPerDraw : 0) : 1;
  struct Run {
    const uint16_t* source;
    uint32_t count, first;
  };
  const Run runs[2] = {{list.indices, list.indexCount, list.bufferFirstIndex},
                       {list.outlineIndices, list.outlineIndexCount, list.bufferFirstOutlineIndex}};
  for (const Run& run : runs) {
    if (!run.source || !run.count) continue;
    for (int j = 0; j < copies; ++j) {
      uint16_t* out = indexData + run.first + (size_t)run.count * j;
      const uint16_t offset = (uint16_t)(j * list.vertexCount);
      for (uint32_t n = 0; n < run.count; ++n) out[n] = (uint16_t)(run.source[n] + offset);
    }
  }
}

void Model_D3D9_WriteSkinCopyPositions(const ModelBaseTriangleList& list, const ModelShapeVertex* shapeVertices,
                                       void* copy) {
  uint8_t* records = const_cast<uint8_t*>(ModelPositionRecords(copy));
  const uint32_t size = (uint32_t)GetModelPositionLayout(list).size;
  if (size < 12) return;
  const int at = GetModelPositionLayout(list).position;
  for (int32_t i = 0; i < list.vertexCount; ++i) {
    std::memcpy(records + (size_t)size * i + at, shapeVertices[list.meshVertexIndex[i]].position, 12);
  }
}

// ---- Work arrays ----

int Model_D3D9_WorkUvSets(const ModelBaseTriangleList& list) {
  const ModelBaseMesh& mesh = *list.mesh;
  const uint32_t type = mesh.material->type;
  int sets = mesh.uvSetCount < 0 ? 0 : mesh.uvSetCount;
  if (sets == 0 && (type == 1 || type == 2)) sets = 1;
  return sets + 2;
}

bool Model_D3D9_AllocVertexWork(ModelBaseTriangleList* list) {
  if (list->work[0]) return true;
  const ModelBaseMesh& mesh = *list->mesh;
  const int uvSets = mesh.uvSetCount < 0 ? 0 : mesh.uvSetCount;
  const uint32_t stride = (uint32_t)(Model_D3D9_WorkUvSets(*list) + 2) * 16;
  list->workVertexSize = (uint16_t)stride;
  auto* work = static_cast<uint8_t*>(RZ_CALLOC((size_t)stride * (size_t)(list->vertexCount > 0 ? list->vertexCount : 1)));
  if (!work) return false;
  const uint8_t* records = ModelPositionRecords(list->positions);
  for (int32_t i = 0; i < list->vertexCount; ++i) {
    uint8_t* out = work + (size_t)stride * i;
    const uint8_t* vertex = MeshVertex(mesh, list->meshVertexIndex[i]);
    std::memcpy(out + kWorkDiffuse, vertex + 8, 8);
    for (int j = 0; j < uvSets && j < 8; ++j) {
      const float* uv = MeshUv(vertex, j);
      const float slot[4] = {uv[0], uv[1], 1.0f, 1.0f};
      std::memcpy(out + kWorkSets + 16 * j, slot, sizeof slot);
    }
    if (list->vertexType == 0) {
      const uint8_t* record = records + 32 * (size_t)i;
      std::memcpy(out, record, 12);
      std::memcpy(out + 12, record + 16, 12);
    }
  }
  list->work[0] = work;
  return true;
}

bool Model_D3D9_AllocFloatWork(ModelBaseTriangleList* list) {
  if (list->work[1]) return true;
  list->work[1] = RZ_CALLOC(((size_t)(list->vertexCount > 0 ? list->vertexCount : 0) + 1) * 16);
  return list->work[1] != nullptr;
}

int Model_D3D9_FreeTriangleListWork(ModelBaseTriangleList* list) {
  for (void*& array : list->work) {
    if (array) FreeTagged(array);
    array = nullptr;
  }
  return 0;
}

// ---- CPU skinning ----

namespace {

// The (bone number, weight) slots of one skin-source record.
struct SkinSlots {
  int32_t bone[8];
  float weight[8];
  int count;
};

SkinSlots ReadSlots(const ModelBaseTriangleList& list, const uint8_t* record) {
  SkinSlots s;  // only the first count slots are read
  s.count = 0;
  if (list.vertexType == 1 || list.vertexType == 2) {
    s.count = list.vertexType == 1 ? 4 : 8;
    for (int k = 0; k < s.count; ++k) {
      s.weight[k] = Read<float>(record + 4 * k);
      s.bone[k] = (k < 4 ? record[(list.vertexType == 1 ? kType1Bones : kType2Bones0) + k] : record[kType2Bones4 + k - 4]);
    }
    return s;
  }
  // Type 3: as many pairs as the record holds, ended by bone -1.
  const uint32_t room = list.type3RecordSize > kType3Pairs ? (list.type3RecordSize - kType3Pairs) / 8 : 0;
  const uint32_t pairs = list.type3Pairs < room ? list.type3Pairs : room;
  for (uint32_t k = 0; k < pairs && k < 8; ++k) {
    const int32_t bone = Read<int32_t>(record + kType3Pairs + 8 * k);
    if (k > 0 && bone == -1) break;
    s.bone[k] = bone;
    s.weight[k] = Read<float>(record + kType3Pairs + 8 * k + 4);
    s.count = (int)k + 1;
  }
  return s;
}

// One vertex: the blended matrix in T (weights widened in double mode), then
// the point and the rotation of the normal, rounded to float32.
template <class T>
void SkinOne(const SkinSlots& s, const ModelD3D9SkinJob& job, const float point[3], const float normal[3],
             float out[6]) {
  auto matrix = [&](int32_t bone) -> const ModelMatrix3x4* {
    return bone >= 0 && bone < job.matrixCount ? job.matrices[bone] : nullptr;
  };
  T m[12];
  const ModelMatrix3x4* first = s.count ? matrix(s.bone[0]) : nullptr;
  if (first && s.weight[0] == 1.0f) {
    std::memcpy(m, ModelMatrixElements<T>(*first), sizeof m);
  } else {
    for (T& e : m) e = 0;
    for (int k = 0; k < s.count; ++k) {
      const ModelMatrix3x4* add = matrix(s.bone[k]);
      if (!add || (k > 0 && s.weight[k] == 0.0f)) continue;
      const T* e = ModelMatrixElements<T>(*add);
      const T w = (T)s.weight[k];
      for (int n = 0; n < 12; ++n) m[n] += w * e[n];
    }
  }
  const T x = point[0], y = point[1], z = point[2], nx = normal[0], ny = normal[1], nz = normal[2];
  for (int r = 0; r < 3; ++r) {
    out[r] = (float)(m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3]);
    out[3 + r] = (float)(m[4 * r] * nx + m[4 * r + 1] * ny + m[4 * r + 2] * nz);
  }
}

// The float32 steps of SkinOne on ModelSkinRows (the same bits).
void SkinOneFloat(const SkinSlots& s, const ModelD3D9SkinJob& job, const float point[3], const float normal[3],
                  uint8_t* out) {
  auto matrix = [&](int32_t bone) -> const ModelMatrix3x4* {
    return bone >= 0 && bone < job.matrixCount ? job.matrices[bone] : nullptr;
  };
  const ModelMatrix3x4* first = s.count ? matrix(s.bone[0]) : nullptr;
  ModelSkinRows m;
  if (first && s.weight[0] == 1.0f) {
    m = ModelSkinRows::Of(first->f);
  } else {
    m = ModelSkinRows::Zero();
    for (int k = 0; k < s.count; ++k) {
      const ModelMatrix3x4* add = matrix(s.bone[k]);
      if (!add || (k > 0 && s.weight[k] == 0.0f)) continue;
      m.AddScaled(add->f, s.weight[k]);
    }
  }
  m.Transform(point, normal, out);
}

// Types 1 and 2 in float32: the slots read in place, the steps of
// SkinOneFloat.
template <int kSlots>
void SkinFixedSlotsFloat(const ModelD3D9SkinJob& job, uint8_t* work, const ModelPositionLayout& layout,
                         uint32_t stride) {
  const int bones0 = kSlots == 4 ? kType1Bones : kType2Bones0;
  auto matrix = [&](int32_t bone) -> const ModelMatrix3x4* {
    return bone < job.matrixCount ? job.matrices[bone] : nullptr;
  };
  for (int32_t i = 0; i < job.list->vertexCount; ++i) {
    const uint8_t* record = job.records + (size_t)(uint32_t)layout.size * i;
    float weight[kSlots];
    std::memcpy(weight, record, sizeof weight);
    auto bone = [&](int k) -> int32_t { return k < 4 ? record[bones0 + k] : record[kType2Bones4 + k - 4]; };
    const ModelMatrix3x4* first = matrix(bone(0));
    ModelSkinRows m;
    if (first && weight[0] == 1.0f) {
      m = ModelSkinRows::Of(first->f);
    } else {
      m = ModelSkinRows::Zero();
      for (int k = 0; k < kSlots; ++k) {
        const ModelMatrix3x4* add = matrix(bone(k));
        if (!add || (k > 0 && weight[k] == 0.0f)) continue;
        m.AddScaled(add->f, weight[k]);
      }
    }
    float point[3], normal[3];
    std::memcpy(point, record + layout.position, 12);
    std::memcpy(normal, record + layout.normal, 12);
    m.Transform(point, normal, work + (size_t)stride * i);
  }
}

}  // namespace

void Model_D3D9_SkinVertices(const ModelD3D9SkinJob& job) {
  const ModelBaseTriangleList& list = *job.list;
  // Only skinned types; a type-3 record must hold its position and normal.
  if (list.vertexType < 1 || list.vertexType > 3 || (list.vertexType == 3 && list.type3RecordSize < kType3Pairs)) return;
  uint8_t* work = Model_D3D9_VertexWork(list);
  const uint32_t size = (uint32_t)GetModelPositionLayout(list).size, stride = list.workVertexSize;
  const ModelPositionLayout layout = GetModelPositionLayout(list);
  const int positionAt = layout.position, normalAt = layout.normal;
  if (!job.doublePrecision && list.vertexType == 1) return SkinFixedSlotsFloat<4>(job, work, layout, stride);
  if (!job.doublePrecision && list.vertexType == 2) return SkinFixedSlotsFloat<8>(job, work, layout, stride);
  for (int32_t i = 0; i < list.vertexCount; ++i) {
    const uint8_t* record = job.records + (size_t)size * i;
    const SkinSlots slots = ReadSlots(list, record);
    float point[3], normal[3];
    std::memcpy(point, record + positionAt, 12);
    std::memcpy(normal, record + normalAt, 12);
    uint8_t* at = work + (size_t)stride * i;
    if (!job.doublePrecision) {
      SkinOneFloat(slots, job, point, normal, at);
      continue;
    }
    float out[6];
    SkinOne<double>(slots, job, point, normal, out);
    std::memcpy(at, out, sizeof out);
  }
}

bool Model_D3D9_MatricesScaled(const ModelMatrix3x4* const* matrices, int32_t count, int doublePrecision) {
  for (int32_t j = 0; j < count; ++j) {
    const ModelMatrix3x4* m = matrices[j];
    if (!m) continue;
    for (int r = 0; r < 3; ++r) {
      float squared;
      if (doublePrecision) {
        const double* row = m->d + 4 * r;
        squared = (float)(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
      } else {
        const float* row = m->f + 4 * r;
        squared = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
      }
      if (squared < 0.999f || (double)squared > 1.001) return true;
    }
  }
  return false;
}

// ---- Toon lighting ----

namespace {

// Four lanes of float, one vertex each. The lighting runs four vertices at
// once with the operations a single vertex takes, in the same order: each
// lane rounds as the scalar operation does, so the results are the same.
#if defined(__SSE2__) || defined(_M_X64)
struct F4 {
  __m128 v;
  static F4 All(float x) { return {_mm_set1_ps(x)}; }
  static F4 Load(const float* at) { return {_mm_loadu_ps(at)}; }
  void Store(float* at) const { _mm_storeu_ps(at, v); }
  friend F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
  friend F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
  friend F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
  friend F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
  friend F4 operator-(F4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
  friend F4 Sqrt(F4 a) { return {_mm_sqrt_ps(a.v)}; }
  // a > b ? a : b and a < b ? a : b.
  friend F4 Max(F4 a, F4 b) { return {_mm_max_ps(a.v, b.v)}; }
  friend F4 Min(F4 a, F4 b) { return {_mm_min_ps(a.v, b.v)}; }
  // fmax(0, a): 0 for a NaN too (MAXPS returns its second operand then).
  friend F4 MaxZero(F4 a) { return {_mm_max_ps(a.v, _mm_setzero_ps())}; }
  // a < b ? x : y, lane by lane (false for NaN).
  friend F4 IfLess(F4 a, F4 b, F4 x, F4 y) {
    const __m128 m = _mm_cmplt_ps(a.v, b.v);
    return {_mm_or_ps(_mm_and_ps(m, x.v), _mm_andnot_ps(m, y.v))};
  }
  // Non-finite lanes become 0 (x - x is 0 only for finite x).
  friend F4 Finite4(F4 a) { return {_mm_and_ps(a.v, _mm_cmpeq_ps(_mm_sub_ps(a.v, a.v), _mm_setzero_ps()))}; }
};
#else
struct F4 {
  float f[4];
  template <class Op>
  static F4 Each(Op op) {
    F4 r;
    for (int k = 0; k < 4; ++k) r.f[k] = op(k);
    return r;
  }
  static F4 All(float x) { return Each([&](int) { return x; }); }
  static F4 Load(const float* at) { return Each([&](int k) { return at[k]; }); }
  void Store(float* at) const { std::memcpy(at, f, sizeof f); }
  friend F4 operator+(F4 a, F4 b) { return Each([&](int k) { return a.f[k] + b.f[k]; }); }
  friend F4 operator-(F4 a, F4 b) { return Each([&](int k) { return a.f[k] - b.f[k]; }); }
  friend F4 operator*(F4 a, F4 b) { return Each([&](int k) { return a.f[k] * b.f[k]; }); }
  friend F4 operator/(F4 a, F4 b) { return Each([&](int k) { return a.f[k] / b.f[k]; }); }
  friend F4 operator-(F4 a) { return Each([&](int k) { return -a.f[k]; }); }
  friend F4 Sqrt(F4 a) { return Each([&](int k) { return std::sqrt(a.f[k]); }); }
  friend F4 Max(F4 a, F4 b) { return Each([&](int k) { return a.f[k] > b.f[k] ? a.f[k] : b.f[k]; }); }
  friend F4 Min(F4 a, F4 b) { return Each([&](int k) { return a.f[k] < b.f[k] ? a.f[k] : b.f[k]; }); }
  friend F4 MaxZero(F4 a) { return Each([&](int k) { return std::fmax(0.0f, a.f[k]); }); }
  friend F4 IfLess(F4 a, F4 b, F4 x, F4 y) { return Each([&](int k) { return a.f[k] < b.f[k] ? x.f[k] : y.f[k]; }); }
  friend F4 Finite4(F4 a) { return Each([&](int k) { return Finite(a.f[k]); }); }
};
#endif

struct V4 {
  F4 x, y, z;
  static V4 All(const float v[3]) { return {F4::All(v[0]), F4::All(v[1]), F4::All(v[2])}; }
  friend V4 operator-(const V4& a, const V4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend V4 operator-(const V4& a) { return {-a.x, -a.y, -a.z}; }
  friend V4 operator/(const V4& a, F4 s) { return {a.x / s, a.y / s, a.z / s}; }
};
F4 Dot4(const V4& a, const V4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// NormalizeVectorF and VectorLengthF: a squared length below 1e-7 gives
// (-1, -1, -1) and 0.
constexpr float kShortSquared = 1e-7f;
V4 Normalize4(const V4& a) {
  const F4 squared = Dot4(a, a), minusOne = F4::All(-1.0f);
  const V4 q = a / Sqrt(squared);
  const F4 limit = F4::All(kShortSquared);
  return {IfLess(squared, limit, minusOne, q.x), IfLess(squared, limit, minusOne, q.y),
          IfLess(squared, limit, minusOne, q.z)};
}
F4 Length4(const V4& a) {
  const F4 squared = Dot4(a, a);
  return IfLess(squared, F4::All(kShortSquared), F4::All(0.0f), Sqrt(squared));
}

// The colour normaliser on four colours: the largest component 1, the
// smallest 1 - t, the middle 1 - (1 - u) t, with t = w / largest, w =
// largest - smallest and u = (middle - smallest) / w. Every component but
// the largest takes 1 - (1 - (x - smallest) / w) t, which is 1 - t exactly
// for the smallest: ties come out as the normaliser's order of picking gives.
void FullBright4(const F4 in[3], F4 out[3]) {
  const F4 one = F4::All(1.0f), limit = F4::All(1e-5f);
  const F4 largest = Max(Max(in[0], in[1]), in[2]), smallest = Min(Min(in[0], in[1]), in[2]);
  const F4 w = largest - smallest, t = w / largest, sum = in[0] + in[1] + in[2];
  for (int n = 0; n < 3; ++n) {
    const F4 scaled = IfLess(in[n], largest, one - (one - (in[n] - smallest) / w) * t, one);
    // Nearly black or nearly grey: white.
    out[n] = IfLess(sum, limit, one, IfLess(w, limit, one, scaled));
  }
}

// Row vectors times a row-major 4x4 matrix, the matrix's elements broadcast
// once: Point with the translation row, Turn with the upper 3x3 alone.
struct Matrix4 {
  F4 m[12];
  explicit Matrix4(const float* e) {
    for (int k = 0; k < 12; ++k) m[k] = F4::All(e[k < 9 ? k / 3 * 4 + k % 3 : 12 + k - 9]);
  }
  V4 Turn(const V4& a) const {
    return {a.x * m[0] + a.y * m[3] + a.z * m[6], a.x * m[1] + a.y * m[4] + a.z * m[7],
            a.x * m[2] + a.y * m[5] + a.z * m[8]};
  }
  V4 Point(const V4& a) const {
    const V4 t = Turn(a);
    return {t.x + m[9], t.y + m[10], t.z + m[11]};
  }
};

// What a light adds that is the same for every vertex, read once a call.
struct ToonLightTerms {
  int type;
  V4 position, direction;
  V4 viewDirection;  // directional lights: the direction times the view's 3x3
  F4 diffuse[3], specular[3], ambient[3];
  F4 a0, a1, a2;
  F4 cosOuter, cosInner, coneWidth;
};

// How a call raises to its specular power p: a whole p of 0..256 by
// squaring (nine squarings at most), a p with a fraction from the base's
// logarithm, anything else (other whole numbers, infinities, NaN) by the
// library. The first two work in double and round once: their doubles lie
// far closer to the power than half a float step, so the float is the one
// nearest the power, as the library's float power gives it (the Windows one
// always, some others all but now and then).
struct ToonExponent {
  float p;
  int whole;  // -1: not whole or outside 0..256
  bool fractional;
  explicit ToonExponent(float exponent) : p(exponent) {
    const bool finite = std::isfinite(exponent);
    whole = finite && exponent >= 0.0f && exponent <= 256.0f && exponent == (float)(int)exponent ? (int)exponent : -1;
    fractional = finite && std::fabs(exponent) < 0x1p23f && exponent != std::trunc(exponent);
  }
};

double WholePower(double base, int whole) {
  double result = 1.0, square = base;
  for (unsigned n = (unsigned)whole; n; n >>= 1, square *= square) {
    if (n & 1) result *= square;
  }
  return result;
}

// base^p for a base above 0 as exp(p ln base): ln from the base's exponent
// and the atanh series of its mantissa reduced to [0.71, 1.41] (terms up to
// s^23, |s| <= 0.172), exp from a power of two and the Taylor series of the
// rest (|r| <= 0.347, terms up to r^13). Relative error below 2e-13 over the
// float range. False when p ln base leaves the range of the reduction.
bool PositivePower(double base, double p, double* power) {
  uint64_t bits;
  std::memcpy(&bits, &base, 8);
  int exponent = (int)((bits >> 52) & 0x7FF) - 1023;
  bits = (bits & 0xFFFFFFFFFFFFFull) | (1023ull << 52);
  double m;
  std::memcpy(&m, &bits, 8);
  if (m > 1.4142135623730951) m *= 0.5, ++exponent;
  // ln 2 split so that a whole multiple of its high part up to 2^12 is exact.
  const double ln2High = 0x1.62e42fefa38p-1, ln2Low = 0x1.ef35793c7673p-45;
  const double f = m - 1.0, s = f / (2.0 + f), s2 = s * s;
  double series = 1.0 / 23;
  for (int k = 21; k >= 1; k -= 2) series = series * s2 + 1.0 / k;
  const double z = p * ((exponent * ln2High + 2.0 * s * series) + exponent * ln2Low);
  if (!(z > -700.0 && z < 700.0)) return false;
  // Rounded to the nearest whole number by the 1.5 x 2^52 shift.
  const double k = (z * 1.4426950408889634 + 0x1.8p52) - 0x1.8p52;
  const double r = (z - k * ln2High) - k * ln2Low;
  static constexpr double kInverseFactorials[14] = {
      1.0,           1.0,            1.0 / 2,        1.0 / 6,         1.0 / 24,
      1.0 / 120,     1.0 / 720,      1.0 / 5040,     1.0 / 40320,     1.0 / 362880,
      1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600, 1.0 / 6227020800};
  double e = kInverseFactorials[13];
  for (int n = 12; n >= 0; --n) e = e * r + kInverseFactorials[n];
  const uint64_t scaleBits = (uint64_t)((int64_t)k + 1023) << 52;
  double scale;
  std::memcpy(&scale, &scaleBits, 8);
  *power = e * scale;
  return true;
}

float ToonPower(float base, const ToonExponent& e) {
  if (e.whole >= 0) return (float)WholePower(base, e.whole);
  if (e.fractional) {
    double power;
    if (base > 0.0f && base < HUGE_VALF && PositivePower(base, e.p, &power)) return (float)power;
    // A negative finite base has no real fractional power.
    if (base < 0.0f && base > -HUGE_VALF) return std::numeric_limits<float>::quiet_NaN();
  }
  return std::pow(base, e.p);
}

// ToonPower of each lane.
F4 Power4(F4 base, const ToonExponent& e) {
#if defined(__SSE2__) || defined(_M_X64)
  if (e.whole >= 0) {
    __m128d low = _mm_set1_pd(1.0), high = low;
    __m128d squareLow = _mm_cvtps_pd(base.v), squareHigh = _mm_cvtps_pd(_mm_movehl_ps(base.v, base.v));
    for (unsigned n = (unsigned)e.whole; n; n >>= 1) {
      if (n & 1) low = _mm_mul_pd(low, squareLow), high = _mm_mul_pd(high, squareHigh);
      squareLow = _mm_mul_pd(squareLow, squareLow), squareHigh = _mm_mul_pd(squareHigh, squareHigh);
    }
    return {_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high))};
  }
#endif
  float lanes[4];
  base.Store(lanes);
  for (float& x : lanes) x = ToonPower(x, e);
  return F4::Load(lanes);
}

}  // namespace

void Model_D3D9_ColorHelper(float r, float g, float b, float* outR, float* outG, float* outB) {
  const F4 in[3] = {F4::All(r), F4::All(g), F4::All(b)};
  F4 out[3];
  FullBright4(in, out);
  float lanes[3][4];
  for (int n = 0; n < 3; ++n) out[n].Store(lanes[n]);
  *outR = lanes[0][0], *outG = lanes[1][0], *outB = lanes[2][0];
}

float Model_D3D9_ToonPower(float base, float exponent) {
  float lanes[4];
  Power4(F4::All(base), ToonExponent(exponent)).Store(lanes);
  return lanes[0];
}

void Model_D3D9_ComputeToonVertexLighting(const ModelToonLighting& in) {
  const ModelBaseTriangleList& list = *in.list;
  const ModelBaseMesh& mesh = *list.mesh;
  const uint32_t type = mesh.material->type;
  const float(*c)[4] = in.constants;
  uint8_t materialDiffuse[4], materialSpecular[4];  // B, G, R, A
  for (int n = 0; n < 4; ++n) {
    const int at = n == 3 ? 3 : 2 - n;
    materialDiffuse[n] = SaturateByte(std::trunc(Finite(c[11][at]) * 255.0f));
    materialSpecular[n] = SaturateByte(std::trunc(Finite(c[12][at]) * 255.0f));
  }
  const ToonExponent power(c[13][0]);
  const int lights = in.lightCount < 0 ? 0 : in.lightCount > kModelToonMaxLights ? kModelToonMaxLights : in.lightCount;
  const Matrix4 view(in.view), world(in.world ? in.world : in.view);
  ToonLightTerms terms[kModelToonMaxLights];
  // Toon type 2 sums only the lights' ambient and diffuse colours: the same for every vertex.
  float Sa[3] = {}, Sc[3] = {};
  for (int i = 0; i < lights; ++i) {
    const ModelToonLight& light = in.lights[i];
    ToonLightTerms& t = terms[i];
    t.type = light.type;
    t.position = V4::All(light.position);
    t.direction = V4::All(light.direction);
    t.viewDirection = view.Turn(t.direction);
    for (int n = 0; n < 3; ++n) {
      t.diffuse[n] = F4::All(c[16 + 7 * i][n]);
      t.specular[n] = F4::All(c[17 + 7 * i][n]);
      t.ambient[n] = F4::All(c[18 + 7 * i][n]);
      Sa[n] += Finite(c[18 + 7 * i][n]);
      Sc[n] += Finite(c[16 + 7 * i][n]);
    }
    t.a0 = F4::All(c[19 + 7 * i][2]), t.a1 = F4::All(c[19 + 7 * i][3]), t.a2 = F4::All(c[20 + 7 * i][0]);
    const float cosOuter = std::cos(light.phi * 0.5f), cosInner = std::cos(light.theta * 0.5f);
    float width = cosInner - cosOuter;
    if (std::fabs(width) < 1e-7f) width = 1e-7f;
    t.cosOuter = F4::All(cosOuter), t.cosInner = F4::All(cosInner), t.coneWidth = F4::All(width);
  }
  for (int n = 0; n < 3; ++n) Sa[n] = Finite(Finite(Sa[n]) + Finite(c[1][n])), Sc[n] = Finite(Sc[n]);
  const bool sphere = type == 2 && mesh.material->sphereMapTexture >= 0;
  uint8_t* work = Model_D3D9_VertexWork(list);
  const uint32_t stride = list.workVertexSize;
  // Sets 1 and 2 must lie inside the vertex (a work array made for another material type has no room).
  if (!work || stride < kWorkSets + 3 * 16) return;
  const F4 zero = F4::All(0.0f), one = F4::All(1.0f);
  for (int32_t first = 0; first < list.vertexCount; first += 4) {
    // A last group of fewer than four repeats its last vertex.
    const int lanes = list.vertexCount - first < 4 ? list.vertexCount - first : 4;
    float lane[6][4];
    for (int k = 0; k < 4; ++k) {
      float pn[6];
      std::memcpy(pn, work + (size_t)stride * (first + (k < lanes ? k : lanes - 1)), sizeof pn);
      for (int e = 0; e < 6; ++e) lane[e][k] = pn[e];
    }
    V4 P{F4::Load(lane[0]), F4::Load(lane[1]), F4::Load(lane[2])};
    V4 N{F4::Load(lane[3]), F4::Load(lane[4]), F4::Load(lane[5])};
    if (in.world) {
      P = world.Point(P);
      N = Normalize4(world.Turn(N));
    }
    if (in.normalize) {
      const F4 scale = one / Sqrt(Dot4(N, N));
      N = {N.x * scale, N.y * scale, N.z * scale};
    }
    const V4 Nv = view.Turn(N);
    const V4 E = Normalize4(-view.Point(P));
    F4 Sd[3] = {zero, zero, zero}, Sl[3] = {zero, zero, zero}, Ss[3] = {zero, zero, zero}, K = zero;
    for (int i = 0; i < lights; ++i) {
      const ToonLightTerms& t = terms[i];
      V4 D = t.direction, Dv = t.viewDirection;
      F4 att = one, spot = one;
      if (t.type != 3) {
        const V4 V = t.position - P;
        const F4 dist = Length4(V);
        const V4 L = V / dist;
        D = -L;
        Dv = view.Turn(D);
        att = one / (t.a0 + t.a1 * dist + t.a2 * (dist * dist));
        if (t.type == 2) {
          const F4 rho = -Dot4(L, t.direction);
          const F4 inside = IfLess(t.cosInner, rho, one, (rho - t.cosOuter) / t.coneWidth);
          spot = IfLess(rho, t.cosOuter, zero, inside);
        }
      }
      const F4 d = MaxZero(-Dot4(D, N));
      if (type == 2) {
        K = K + d * att * spot;
      } else {
        for (int n = 0; n < 3; ++n) {
          Sd[n] = Sd[n] + d * att * spot * t.diffuse[n];
          Sl[n] = Sl[n] + (d * t.diffuse[n] + t.ambient[n]) * att * spot;
        }
      }
      const F4 specular = MaxZero(Power4(Dot4(Normalize4(E - Dv), Nv), power));
      const F4 scale = t.type == 3 ? specular : specular * att * spot;
      for (int n = 0; n < 3; ++n) Ss[n] = Ss[n] + scale * t.specular[n];
    }
    // Type 1: the colour scales and the two sets; type 2: the sums.
    F4 diffuseScale[3], specularScale[3], lit[3];
    for (int n = 0; n < 3; ++n) {
      Sd[n] = Finite4(Sd[n]), Ss[n] = Finite4(Ss[n]);
      lit[n] = Finite4(Finite4(Sl[n]) + F4::All(Finite(c[1][n])));
    }
    float scales[6][4], sets[2][4], sums[3][4], k4[4], nv[2][4];
    if (type == 2) {
      for (int n = 0; n < 3; ++n) Ss[n].Store(sums[n]);
      Finite4(K).Store(k4);
      Nv.x.Store(nv[0]);
      Nv.y.Store(nv[1]);
    } else {
      FullBright4(Sd, diffuseScale);
      FullBright4(Ss, specularScale);
      for (int n = 0; n < 3; ++n) diffuseScale[n].Store(scales[n]), specularScale[n].Store(scales[3 + n]);
      Max(Max(lit[0], lit[1]), lit[2]).Store(sets[0]);
      Max(Max(Ss[0], Ss[1]), Ss[2]).Store(sets[1]);
    }
    for (int k = 0; k < lanes; ++k) {
      uint8_t* out = work + (size_t)stride * (first + k);
      const uint8_t* vertex = MeshVertex(mesh, list.meshVertexIndex[first + k]);
      const uint8_t* baseDiffuse = mesh.usesVertexDiffuse ? vertex + 8 : materialDiffuse;
      const uint8_t* baseSpecular = mesh.usesVertexSpecular ? vertex + 12 : materialSpecular;
      uint8_t diffuse[4], specular[4];
      float set1, set2[2];
      bool writeSet2 = true;
      // Bytes by truncation: SaturateByte truncates what lies inside 0..255.
      if (type == 2) {
        for (int n = 0; n < 3; ++n) {
          const int byte = 2 - n;  // R at byte 2
          const float value = std::fmin(std::fmax(baseDiffuse[byte] * Sc[n] + 255.0f * Sa[n], 0.0f), 254.9999f);
          diffuse[byte] = SaturateByte(value);
          const float sum = std::fmin(std::fmax(sums[n][k], 0.0f), 254.9999f);
          specular[byte] = SaturateByte(baseSpecular[byte] * sum);
        }
        set1 = k4[k];
        set2[0] = Finite(nv[0][k] * 0.5f + 0.5f);
        set2[1] = Finite(0.5f - nv[1][k] * 0.5f);
        writeSet2 = sphere;
      } else {
        for (int n = 0; n < 3; ++n) {
          diffuse[2 - n] = SaturateByte(baseDiffuse[2 - n] * scales[n][k]);
          specular[2 - n] = SaturateByte(baseSpecular[2 - n] * scales[3 + n][k]);
        }
        set1 = sets[0][k];
        set2[0] = set2[1] = sets[1][k];
      }
      diffuse[3] = baseDiffuse[3];
      specular[3] = baseSpecular[3];
      std::memcpy(out + kWorkDiffuse, diffuse, 4);
      std::memcpy(out + kWorkSpecular, specular, 4);
      const float uv1[2] = {set1, set1};
      std::memcpy(out + kWorkSets + 16, uv1, 8);
      if (writeSet2) std::memcpy(out + kWorkSets + 32, set2, 8);
    }
  }
}

}  // namespace ReRaz
