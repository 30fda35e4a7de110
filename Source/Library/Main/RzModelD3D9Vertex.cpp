// The Direct3D 9 model back end's CPU work: vertex layouts, the vertex and
// index writers of the buffer build and the shape refresh, the work arrays,
// CPU skinning and toon lighting of the fixed-function path (see the header).
#include "RzModelD3D9Vertex.h"

#include <cmath>
#include <cstring>

#include "RzMemory.h"

namespace ReRaz {

namespace {

// [kind][tangent frame]: bones 0-3, bones 4-7, weights, tangent, binormal,
// normal, diffuse, specular, first set, stride without sets.
constexpr ModelD3D9Layout kLayouts[3][2] = {
    {{-1, -1, -1, -1, -1, 12, 24, 28, 32, 64}, {-1, -1, -1, 12, 24, 36, 48, 52, 56, 56}},
    {{12, -1, 16, -1, -1, 32, 44, 48, 52, 52}, {12, -1, 16, 32, 44, 56, 68, 72, 76, 76}},
    {{12, 16, 20, -1, -1, 52, 64, 68, 72, 72}, {12, 16, 20, 52, 64, 76, 88, 92, 96, 96}},
};

// Indexed by set count. Bits 8-11 hold the count and each set has two bits from bit 16 up, where 2
// means four floats. Two sets give 0xA0200: count 2 and the pairs 10 10. This matches the 16 bytes
// written per set.
constexpr uint32_t kTexCoordFvf[9] = {0,        0x20100,   0xA0200,   0x2A0300,  0xAA0400,
                                      0x2AA0500, 0xAAA0600, 0x2AAA0700, 0xAAAA0800};
constexpr uint32_t kRigidFvf = 0xD2;  // position, normal, diffuse, specular

// Skin-source record fields.
constexpr int kType1Bones = 44;
// The two groups of four bone bytes are not adjacent, so readers have to switch base at slot 4.
// The weights sit at the start of the record.
constexpr int kType2Bones0 = 44, kType2Bones4 = 60;
// Also the smallest usable type-3 record size: SkinVertices refuses shorter ones.
constexpr int kType3Pairs = 32;

// Work vertex fields (the fixed-function vertex).
constexpr int kWorkDiffuse = 24, kWorkSpecular = 28, kWorkSets = 32;

template <class T>
T Read(const uint8_t* at) {
  // Copied through memcpy because record fields are reached by byte offset, with no promise of
  // alignment or type.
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
// Bytes 4-7 of a mesh vertex hold the number of its normal record in the frame.
const uint8_t* NormalRecord(const ModelBaseMesh& mesh, const uint8_t* vertex) {
  return reinterpret_cast<const uint8_t*>(ModelNormalRecord(*mesh.frame, Read<uint32_t>(vertex + 4)));
}

float Finite(float x) { return std::isfinite(x) ? x : 0.0f; }

// Non-finite input is zeroed before the range tests, so +infinity gives 0 and not 255. Fractions
// are cut: 254.9 becomes 254.
uint8_t SaturateByte(float x) {
  x = Finite(x);
  if (x <= 0.0f) return 0;
  if (x >= 255.0f) return 255;
  return (uint8_t)(int)x;
}

// A zero vector comes out as NaN; the lighting code passes its results through Finite before they
// reach a sum or a byte.
void Normalize(float v[3]) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int c = 0; c < 3; ++c) v[c] /= length;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Row vector times a row-major 4x4 matrix (w 1: a point, 0: a direction).
void RowTransform(const float in[3], float w, const float* m, float out[3]) {
  // Built in a temporary so that in and out may be the same array, as the toon code does with P
  // and N.
  float r[3];
  for (int c = 0; c < 3; ++c) r[c] = in[0] * m[c] + in[1] * m[4 + c] + in[2] * m[8 + c] + w * m[12 + c];
  std::memcpy(out, r, sizeof r);
}

}  // namespace

// kind must be 0 to 2; the -1 of Model_D3D9_ListKind has to be sorted out before calling.
const ModelD3D9Layout& Model_D3D9_Layout(int kind, int tangentFrame) { return kLayouts[kind][tangentFrame ? 1 : 0]; }

// A single mesh set takes two slots, the second a repeat of the first written by
// Model_D3D9_WriteListVertices. So 1 gives 2, 3 gives 3 and 12 gives 8.
int Model_D3D9_SlotUvSets(int32_t meshUvSets) {
  if (meshUvSets <= 0) return 0;
  if (meshUvSets == 1) return 2;
  return meshUvSets > 8 ? 8 : meshUvSets;
}

uint32_t Model_D3D9_Stride(int kind, int tangentFrame, int uvSets) {
  // Kind 1 without tangents and with 2 sets: 52 + 32 = 84 bytes. Kind 0 without tangents starts
  // its sets at 32 but has a base of 64, so two further slots stay free behind the sets.
  return (uint32_t)(Model_D3D9_Layout(kind, tangentFrame).strideBase + 16 * uvSets);
}

uint32_t Model_D3D9_TexCoordFvf(int sets) { return kTexCoordFvf[sets < 0 ? 0 : sets > 8 ? 8 : sets]; }

uint32_t Model_D3D9_BlockFvf(int kind, int tangentFrame, int uvSets) {
  // Only the rigid layout without a tangent frame has a fixed-function code; for the other layouts
  // the result is 0.
  return kind == 0 && !tangentFrame ? kRigidFvf | Model_D3D9_TexCoordFvf(uvSets) : 0;
}

int Model_D3D9_ListKind(const ModelBaseRecord& base, const ModelBaseTriangleList& list) {
  switch (list.vertexType) {
    // In copy mode a rigid list takes the one-group skinned layout, because each copy needs a bone
    // byte to pick its own matrix.
    case 0: return base.copyMode ? 1 : 0;
    case 1: return 1;
    case 2: return 2;
    default: return -1;
  }
}

// Builds each output vertex from three sources: the list's position record (by list vertex), the
// mesh vertex it refers to, and that vertex's normal record. dest must have room for vertexCount
// times stride bytes, and stride must cover the layout and its sets. Lists without a layout kind,
// such as type 3, are left unwritten.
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
    // Shape positions are indexed by mesh vertex, records by list vertex; mixing the two indices
    // would scatter the mesh.
    std::memcpy(out, w.shapeVertices ? w.shapeVertices[m].position : reinterpret_cast<const float*>(record + positionAt),
                12);
    if (list.vertexType == 1 || list.vertexType == 2) {
      const int bones = list.vertexType == 1 ? 4 : 8;
      const uint8_t* in[2] = {record + (list.vertexType == 1 ? kType1Bones : kType2Bones0), record + kType2Bones4};
      for (int b = 0; b < bones; ++b) {
        // Bones are stored times 3, the row count of a 3x4 matrix: bone 5 becomes 15, and bone 85,
        // at 255, is the last that fits the byte.
        out[(b < 4 ? layout.bones0 : layout.bones1) + (b & 3)] = (uint8_t)(in[b >> 2][b & 3] * 3);
      }
      std::memcpy(out + layout.weights, record, 4 * (size_t)bones);
    } else if (kind == 1) {
      // A rigid vertex in copy mode hangs with full weight on bone 0; Model_D3D9_ReplicateCopies
      // then changes that one byte per copy.
      std::memset(out + layout.bones0, 0, 4);
      std::memcpy(out + layout.weights, kCopyWeights, sizeof kCopyWeights);
    }
    if (t) {
      // A normal record holds the normal at 0, the tangent at 12 and the binormal at 24.
      std::memcpy(out + layout.tangent, normals + 12, 12);
      std::memcpy(out + layout.binormal, normals + 24, 12);
    }
    std::memcpy(out + layout.normal, normals, 12);
    std::memcpy(out + layout.diffuse, vertex + 8, 4);
    std::memcpy(out + layout.specular, vertex + 12, 4);
    for (int set = 0; set < k; ++set) {
      // With one mesh set, slot 1 repeats set 0 instead of reading a set the mesh lacks.
      const float* uv = MeshUv(vertex, set == 1 && mesh.uvSetCount == 1 ? 0 : set);
      const float slot[4] = {uv[0], uv[1], 1.0f, 1.0f};
      std::memcpy(out + layout.uvStart + 16 * set, slot, sizeof slot);
    }
  }
}

// Copy 0 must already be written, because the others are duplicated from it and then get their
// bone bytes shifted. The buffer needs copiesPerDraw blocks of vertexCount vertices, the block
// order Model_D3D9_WriteListIndices relies on.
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
        // Only the first slot carries weight here, so only its byte changes; copy 4 gets 12.
        v[layout.bones0] = (uint8_t)(3 * j);
        continue;
      }
      // Each copy has its own block of boneCount matrices. With 10 bones, copy 2 adds 60, so bone
      // 5 moves from 15 to 75. The bytes stay in range while boneCount times the number of copies
      // is at most 85.
      const uint8_t step = (uint8_t)(3 * list.boneCount * j);
      for (int b = 0; b < bones; ++b) v[(b < 4 ? layout.bones0 : layout.bones1) + (b & 3)] += step;
    }
  }
}

void Model_D3D9_WriteListIndices(const ModelBaseRecord& base, const ModelBaseTriangleList& list, uint16_t* indexData) {
  // Outside copy mode exactly one copy is written; in copy mode a count of zero or less writes
  // nothing.
  const int copies = base.copyMode ? (list.copiesPerDraw > 0 ? list.copiesPerDraw : 0) : 1;
  struct Run {
    const uint16_t* source;
    uint32_t count, first;
  };
  // Triangles and outline are separate runs, each with its own place in the shared index buffer; a
  // missing or empty run is skipped.
  const Run runs[2] = {{list.indices, list.indexCount, list.bufferFirstIndex},
                       {list.outlineIndices, list.outlineIndexCount, list.bufferFirstOutlineIndex}};
  for (const Run& run : runs) {
    if (!run.source || !run.count) continue;
    for (int j = 0; j < copies; ++j) {
      uint16_t* out = indexData + run.first + (size_t)run.count * j;
      // Copy j's vertices begin at j * vertexCount. With 100 vertices, index 7 of copy 2 becomes
      // 207. The indices are 16-bit, so all copies together must stay within 65536 vertices.
      const uint16_t offset = (uint16_t)(j * list.vertexCount);
      for (uint32_t n = 0; n < run.count; ++n) out[n] = (uint16_t)(run.source[n] + offset);
    }
  }
}

void Model_D3D9_WriteSkinCopyPositions(const ModelBaseTriangleList& list, const ModelShapeVertex* shapeVertices,
                                       void* copy) {
  // copy must be writable and laid out like the list's own position data. Only the 12 position
  // bytes per record change, so weights, bones and normals already in it survive.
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
  // Toon lighting writes sets 1 and 2. Counting one set for a mesh without any makes the total 3,
  // enough for both.
  if (sets == 0 && (type == 1 || type == 2)) sets = 1;
  return sets + 2;
}

bool Model_D3D9_AllocVertexWork(ModelBaseTriangleList* list) {
  // An existing array is kept as it is, with its old stride and contents. After a change of
  // material type or mesh it has to be freed first to be rebuilt.
  if (list->work[0]) return true;
  const ModelBaseMesh& mesh = *list->mesh;
  const int uvSets = mesh.uvSetCount < 0 ? 0 : mesh.uvSetCount;
  // The 2 extra units of 16 bytes hold position, normal and both colours; one set gives (3 + 2) *
  // 16 = 80.
  const uint32_t stride = (uint32_t)(Model_D3D9_WorkUvSets(*list) + 2) * 16;
  list->workVertexSize = (uint16_t)stride;
  // Zeroed, so the sets not filled below start at 0. An empty list still gets one vertex, which
  // keeps a null result meaning failure.
  auto* work = static_cast<uint8_t*>(RZ_CALLOC((size_t)stride * (size_t)(list->vertexCount > 0 ? list->vertexCount : 1)));
  if (!work) return false;
  const uint8_t* records = ModelPositionRecords(list->positions);
  for (int32_t i = 0; i < list->vertexCount; ++i) {
    uint8_t* out = work + (size_t)stride * i;
    const uint8_t* vertex = MeshVertex(mesh, list->meshVertexIndex[i]);
    // Eight bytes: diffuse and specular together.
    std::memcpy(out + kWorkDiffuse, vertex + 8, 8);
    for (int j = 0; j < uvSets && j < 8; ++j) {
      const float* uv = MeshUv(vertex, j);
      const float slot[4] = {uv[0], uv[1], 1.0f, 1.0f};
      std::memcpy(out + kWorkSets + 16 * j, slot, sizeof slot);
    }
    // Rigid lists are filled here for good, since Model_D3D9_SkinVertices ignores type 0. For
    // skinned types position and normal stay 0 until it runs.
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
  // One 16-byte element per vertex and one more, so an empty list also gets a real block.
  list->work[1] = RZ_CALLOC(((size_t)(list->vertexCount > 0 ? list->vertexCount : 0) + 1) * 16);
  return list->work[1] != nullptr;
}

int Model_D3D9_FreeTriangleListWork(ModelBaseTriangleList* list) {
  for (void*& array : list->work) {
    if (array) FreeTagged(array);
    // Cleared so that a second call does nothing and the allocators build anew.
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
      // Slots 4-7 come from the second bone group, hence the index k - 4.
      s.bone[k] = (k < 4 ? record[(list.vertexType == 1 ? kType1Bones : kType2Bones0) + k] : record[kType2Bones4 + k - 4]);
    }
    return s;
  }
  // Type 3: as many pairs as the record holds, ended by bone -1.
  const uint32_t room = list.type3RecordSize > kType3Pairs ? (list.type3RecordSize - kType3Pairs) / 8 : 0;
  // Trusts neither number alone: a 56-byte record has room for (56 - 32) / 8 = 3 pairs, even if
  // type3Pairs says more.
  const uint32_t pairs = list.type3Pairs < room ? list.type3Pairs : room;
  for (uint32_t k = 0; k < pairs && k < 8; ++k) {
    const int32_t bone = Read<int32_t>(record + kType3Pairs + 8 * k);
    // The end mark counts only after the first pair. A -1 in the first pair stays as a slot, and
    // the skinning finds no matrix for it.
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
  // Bone numbers outside the table give null, like empty entries, and add nothing to the blend. If
  // no slot has a matrix, the vertex ends at the origin with a zero normal.
  auto matrix = [&](int32_t bone) -> const ModelMatrix3x4* {
    return bone >= 0 && bone < job.matrixCount ? job.matrices[bone] : nullptr;
  };
  T m[12];
  const ModelMatrix3x4* first = s.count ? matrix(s.bone[0]) : nullptr;
  // Full weight on the first bone takes its matrix unchanged and ignores the other slots.
  if (first && s.weight[0] == 1.0f) {
    std::memcpy(m, ModelMatrixElements<T>(*first), sizeof m);
  } else {
    for (T& e : m) e = 0;
    for (int k = 0; k < s.count; ++k) {
      const ModelMatrix3x4* add = matrix(s.bone[k]);
      // Zero weights are skipped from the second slot on, so an unused slot's matrix cannot bring
      // in a NaN through 0 times infinity. Weights are used as given, not rescaled to a sum of 1.
      if (!add || (k > 0 && s.weight[k] == 0.0f)) continue;
      const T* e = ModelMatrixElements<T>(*add);
      const T w = (T)s.weight[k];
      for (int n = 0; n < 12; ++n) m[n] += w * e[n];
    }
  }
  const T x = point[0], y = point[1], z = point[2], nx = normal[0], ny = normal[1], nz = normal[2];
  for (int r = 0; r < 3; ++r) {
    // Here the matrix is three rows of four with the translation in the fourth column, unlike the
    // row-vector convention of RowTransform.
    out[r] = (float)(m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3]);
    // No translation and no renormalizing: a scaled matrix leaves a normal that is not of unit
    // length, a case Model_D3D9_MatricesScaled detects.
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
  // Writes position and normal straight into the work vertex.
  m.Transform(point, normal, out);
}

// Types 1 and 2 in float32: the slots read in place, the steps of
// SkinOneFloat.
template <int kSlots>
void SkinFixedSlotsFloat(const ModelD3D9SkinJob& job, uint8_t* work, const ModelPositionLayout& layout,
                         uint32_t stride) {
  const int bones0 = kSlots == 4 ? kType1Bones : kType2Bones0;
  auto matrix = [&](int32_t bone) -> const ModelMatrix3x4* {
    // The bone comes from a byte and cannot be negative, so only the upper bound is tested.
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

// Rewrites position and normal of each work vertex and leaves colours and texture sets alone. The
// work array must exist already, from Model_D3D9_AllocVertexWork, and doublePrecision must match
// the form in which the matrices were filled.
void Model_D3D9_SkinVertices(const ModelD3D9SkinJob& job) {
  const ModelBaseTriangleList& list = *job.list;
  // Only skinned types; a type-3 record must hold its position and normal.
  if (list.vertexType < 1 || list.vertexType > 3 || (list.vertexType == 3 && list.type3RecordSize < kType3Pairs)) return;
  uint8_t* work = Model_D3D9_VertexWork(list);
  const uint32_t size = (uint32_t)GetModelPositionLayout(list).size, stride = list.workVertexSize;
  const ModelPositionLayout layout = GetModelPositionLayout(list);
  const int positionAt = layout.position, normalAt = layout.normal;
  // Fixed-slot records in float32 skip the SkinSlots copy; type 3 and double precision take the
  // general loop below.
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
    // Blended and transformed in double; rounding to float happens once, on the six results.
    SkinOne<double>(slots, job, point, normal, out);
    std::memcpy(at, out, sizeof out);
  }
}

// Tests the squared length of the three rows of each matrix, without the translation, and stops at
// the first one off. A row of length 1.01 gives 1.0201 and counts as scaled; null entries are
// skipped.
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

void Model_D3D9_ColorHelper(float r, float g, float b, float* outR, float* outG, float* outB) {
  *outR = *outG = *outB = 1.0f;
  // Practically black input has no hue; the three scales stay 1.
  if (1e-5f > r + g + b) return;
  float* largest;
  float* middle;
  float* smallest;
  float vl, vm, vs;
  if (r > g) {
    if (r > b) {
      largest = outR, vl = r;
      if (g > b) middle = outG, vm = g, smallest = outB, vs = b;
      else middle = outB, vm = b, smallest = outG, vs = g;
    } else {
      largest = outB, vl = b, middle = outR, vm = r, smallest = outG, vs = g;
    }
  } else if (g > b) {
    largest = outG, vl = g;
    if (r > b) middle = outR, vm = r, smallest = outB, vs = b;
    else middle = outB, vm = b, smallest = outR, vs = r;
  } else {
    largest = outB, vl = b, middle = outG, vm = g, smallest = outR, vs = r;
  }
  // The same for greys, where the channels are equal or nearly so.
  if (1e-5f > vl - vs) return;
  // In effect each channel is divided by the largest. For (2, 1, 0.5): w = 1.5, t = 0.75, u = 1/3,
  // which gives 1, 0.5 and 0.25.
  const float w = vl - vs, t = w / vl, u = (vm - vs) / w;
  *largest = 1.0f;
  *smallest = 1.0f - t;
  *middle = 1.0f - (1.0f - u) * t;
}

// Lights each work vertex on the CPU: sums the lights, then writes both colours and puts the
// brightness into texture sets 1 and 2. Position and normal are read from the work array, so for
// skinned lists Model_D3D9_SkinVertices has to run first. Those two are not written back, so the
// pass can be repeated.
void Model_D3D9_ComputeToonVertexLighting(const ModelToonLighting& in) {
  const ModelBaseTriangleList& list = *in.list;
  const ModelBaseMesh& mesh = *list.mesh;
  const uint32_t type = mesh.material->type;
  const float(*c)[4] = in.constants;
  uint8_t materialDiffuse[4], materialSpecular[4];  // B, G, R, A
  for (int n = 0; n < 4; ++n) {
    // Constants come as R, G, B, A and the bytes are B, G, R, A: byte 0 reads component 2, and
    // alpha stays at 3.
    const int at = n == 3 ? 3 : 2 - n;
    materialDiffuse[n] = SaturateByte(std::trunc(Finite(c[11][at]) * 255.0f));
    materialSpecular[n] = SaturateByte(std::trunc(Finite(c[12][at]) * 255.0f));
  }
  const float power = c[13][0];
  // Also protects the fixed-size cosine arrays below.
  const int lights = in.lightCount < 0 ? 0 : in.lightCount > kModelToonMaxLights ? kModelToonMaxLights : in.lightCount;
  float cosOuter[kModelToonMaxLights], cosInner[kModelToonMaxLights];
  for (int i = 0; i < lights; ++i) {
    // phi and theta are full cone angles, hence the halves.
    cosOuter[i] = std::cos(in.lights[i].phi * 0.5f);
    cosInner[i] = std::cos(in.lights[i].theta * 0.5f);
  }
  const bool sphere = type == 2 && mesh.material->sphereMapTexture >= 0;
  const float* view = in.view;
  uint8_t* work = Model_D3D9_VertexWork(list);
  const uint32_t stride = list.workVertexSize;
  // Sets 1 and 2 must lie inside the vertex (a work array made for another material type has no room).
  if (!work || stride < kWorkSets + 3 * 16) return;
  for (int32_t v = 0; v < list.vertexCount; ++v) {
    uint8_t* out = work + (size_t)stride * v;
    const uint8_t* vertex = MeshVertex(mesh, list.meshVertexIndex[v]);
    float P[3], N[3];
    std::memcpy(P, out, 12);
    std::memcpy(N, out + 12, 12);
    if (in.world) {
      RowTransform(P, 1.0f, in.world, P);
      RowTransform(N, 0.0f, in.world, N);
      Normalize(N);
    }
    if (in.normalize) {
      const float scale = 1.0f / std::sqrt(Dot(N, N));
      for (float& x : N) x *= scale;
    }
    float Sd[3] = {}, Sl[3] = {}, Ss[3] = {}, Sa[3] = {}, Sc[3] = {}, K = 0.0f;
    float Nv[3];
    RowTransform(N, 0.0f, view, Nv);
    float Pv[3];
    RowTransform(P, 1.0f, view, Pv);
    for (int i = 0; i < lights; ++i) {
      const ModelToonLight& light = in.lights[i];
      const float* Ld = c[16 + 7 * i];
      const float* Ls = c[17 + 7 * i];
      const float* La = c[18 + 7 * i];
      float D[3], att = 1.0f, spot = 1.0f;
      // Type 3 has a direction only: attenuation and spot factor stay 1.
      if (light.type == 3) {
        std::memcpy(D, light.direction, 12);
      } else {
        const float a0 = c[19 + 7 * i][2], a1 = c[19 + 7 * i][3], a2 = c[20 + 7 * i][0];
        float V[3] = {light.position[0] - P[0], light.position[1] - P[1], light.position[2] - P[2]};
        const float dist = std::sqrt(Dot(V, V));
        // D runs from the light to the vertex, like light.direction; that is why the diffuse term
        // below negates its dot product.
        for (int n = 0; n < 3; ++n) D[n] = -(V[n] / dist);
        // With a0 = 1, a1 = 0, a2 = 0.25 and a distance of 2, the factor is 1 / (1 + 1) = 0.5.
        att = 1.0f / (a0 + a1 * dist + a2 * dist * dist);
        if (light.type == 2) {
          const float rho = Dot(D, light.direction);  // -(L . direction)
          if (cosOuter[i] > rho) {
            spot = 0.0f;
          } else if (rho > cosInner[i]) {
            spot = 1.0f;
          } else {
            float divisor = cosInner[i] - cosOuter[i];
            // Equal inner and outer cones would otherwise divide by zero.
            if (std::fabs(divisor) < 1e-7f) divisor = 1e-7f;
            // Linear between the cones: outer 0.5, inner 0.9 and rho 0.7 give 0.5.
            spot = (rho - cosOuter[i]) / divisor;
          }
        }
      }
      const float d = std::fmax(0.0f, -Dot(D, N));
      const float lit = Finite(d * att * spot);
      const float unshadowed = Finite(att * spot);
      if (type == 2) {
        // Type 2 keeps one brightness for all lights, while the light colours are added without
        // angle, distance or cone.
        K += lit;
        for (int n = 0; n < 3; ++n) Sa[n] += Finite(La[n]), Sc[n] += Finite(Ld[n]);
      } else {
        for (int n = 0; n < 3; ++n) {
          Sd[n] += lit * Finite(Ld[n]);
          // Unlike Sd, this sum includes ambient, and both parts fade with distance and cone.
          Sl[n] += Finite((d * Ld[n] + La[n]) * unshadowed);
        }
      }
      float Dv[3], E[3], H[3];
      RowTransform(D, 0.0f, view, Dv);
      // In view space the eye is at the origin, so -Pv points to it. Dv points away from the
      // light, so subtracting it yields the half vector.
      for (int n = 0; n < 3; ++n) E[n] = -Pv[n];
      Normalize(E);
      for (int n = 0; n < 3; ++n) H[n] = E[n] - Dv[n];
      Normalize(H);
      // A negative base with a fractional power gives NaN, which fmax turns into 0; Finite catches
      // an infinite result.
      const float s = Finite(std::fmax(0.0f, std::pow(Dot(H, Nv), power)));
      const float scale = light.type == 3 ? 1.0f : unshadowed;
      for (int n = 0; n < 3; ++n) Ss[n] += Finite(s * scale * Ls[n]);
    }
    // Vertex colours and material colours have the same byte order, so either can serve as the
    // base.
    const uint8_t* baseDiffuse = mesh.usesVertexDiffuse ? vertex + 8 : materialDiffuse;
    const uint8_t* baseSpecular = mesh.usesVertexSpecular ? vertex + 12 : materialSpecular;
    uint8_t diffuse[4], specular[4];
    float set1, set2[2];
    bool writeSet2 = true;
    if (type == 2) {
      // The constant ambient is added once per vertex, outside the light loop.
      for (int n = 0; n < 3; ++n) Sa[n] += Finite(c[1][n]);
      for (int n = 0; n < 3; ++n) {
        const int byte = 2 - n;  // R at byte 2
        // With base 100, colour sum 1 and ambient sum 0.2 the value is 100 + 51 = 151.
        const float value = std::fmin(std::fmax(baseDiffuse[byte] * Sc[n] + 255.0f * Sa[n], 0.0f), 254.9999f);
        diffuse[byte] = SaturateByte(value);
        const float sum = std::fmin(std::fmax(Ss[n], 0.0f), 254.9999f);
        specular[byte] = SaturateByte(std::trunc(baseSpecular[byte] * sum));
      }
      set1 = Finite(K);
      if (sphere) {
        float Nw[3];
        RowTransform(N, 0.0f, view, Nw);
        // The view-space normal as a sphere map coordinate: -1..1 becomes 0..1 with y turned over,
        // so a normal pointing straight up gives (0.5, 0).
        set2[0] = Finite(Nw[0] * 0.5f + 0.5f);
        set2[1] = Finite(0.5f - Nw[1] * 0.5f);
      } else {
        // Without a sphere map, set 2 keeps what it held before.
        writeSet2 = false;
      }
    } else {
      for (int n = 0; n < 3; ++n) Sl[n] += Finite(c[1][n]);
      float scale[3];
      // Only the hue of the light goes into the colours; its strength goes into the texture sets
      // below, so it is not counted twice.
      Model_D3D9_ColorHelper(Sd[0], Sd[1], Sd[2], &scale[0], &scale[1], &scale[2]);
      for (int n = 0; n < 3; ++n) diffuse[2 - n] = SaturateByte(std::trunc(baseDiffuse[2 - n] * scale[n]));
      Model_D3D9_ColorHelper(Ss[0], Ss[1], Ss[2], &scale[0], &scale[1], &scale[2]);
      for (int n = 0; n < 3; ++n) specular[2 - n] = SaturateByte(std::trunc(baseSpecular[2 - n] * scale[n]));
      // The strongest channel stands for the brightness.
      set1 = std::fmax(Sl[0], std::fmax(Sl[1], Sl[2]));
      set2[0] = set2[1] = Finite(std::fmax(Ss[0], std::fmax(Ss[1], Ss[2])));
    }
    // Alpha comes from the base colour; the lights do not change it.
    diffuse[3] = baseDiffuse[3];
    specular[3] = baseSpecular[3];
    std::memcpy(out + kWorkDiffuse, diffuse, 4);
    std::memcpy(out + kWorkSpecular, specular, 4);
    const float uv1[2] = {Finite(set1), Finite(set1)};
    // Eight bytes only: the last two floats of the set are left as they were.
    std::memcpy(out + kWorkSets + 16, uv1, 8);
    if (writeSet2) std::memcpy(out + kWorkSets + 32, set2, 8);
  }
}

}  // namespace ReRaz
