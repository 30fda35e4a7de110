// What the model back ends share about vertices (RzModelVertex.cpp): reading
// a base's position, mesh-vertex and normal records, CPU skinning of a list's
// vertices, and the shape refresh of a Model up to the point where each
// changed triangle list goes to the back end's writer. Called by the
// Direct3D 11 and Direct3D 9 model back ends.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "Model/RzModel.h"

namespace ReRaz {

// ---- Base records ----

// Where the fields of a position record lie, by vertex type (-1: absent).
// Every 3-vector takes a 16-byte slot.
struct ModelPositionLayout {
  int32_t size;  // type 3: the list's own record size
  int32_t position, normal;
  int32_t weights0, weights1;  // 4 x float32
  int32_t bones0, bones1;      // 4 x uint8, indices into the list's bone list
};
ModelPositionLayout GetModelPositionLayout(const ModelBaseTriangleList& list);

// A list's position records (from the first 16-byte boundary of the array).
inline const uint8_t* ModelPositionRecords(const void* stored) {
  return reinterpret_cast<const uint8_t*>(((uintptr_t)stored + 15) & ~(uintptr_t)15);
}
inline const ModelBaseMeshVertex* ModelMeshVertex(const ModelBaseMesh& mesh, uint32_t index) {
  return reinterpret_cast<const ModelBaseMeshVertex*>(static_cast<const uint8_t*>(mesh.vertices) +
                                                      (size_t)index * (uint32_t)mesh.vertexRecordSize);
}
// Texture-coordinate set k of a mesh vertex (two float32).
inline const float* ModelMeshVertexUv(const ModelBaseMeshVertex* vertex, int set) {
  return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(vertex) + 20 + 8 * set);
}
// The 36-byte normal record of a frame: normal, tangent, binormal.
inline const float* ModelNormalRecord(const ModelBaseFrame& frame, uint32_t index) {
  return static_cast<const float*>(frame.normals) + (size_t)index * 9;
}

// ---- CPU skinning ----

// A skinning matrix's twelve elements in the precision the frame holds them.
template <class T>
const T* ModelMatrixElements(const ModelMatrix3x4& m);
template <>
inline const float* ModelMatrixElements<float>(const ModelMatrix3x4& m) { return m.f; }
template <>
inline const double* ModelMatrixElements<double>(const ModelMatrix3x4& m) { return m.d; }

// A blended float32 skinning matrix, one row per vector (SSE where the
// compiler has it), and the point and normal through it. Every element is
// summed and multiplied in the scalar order (no fused steps): the same
// bits as the plain loop.
struct ModelSkinRows {
#if defined(__SSE2__) || defined(_M_X64)
  // Three named rows, not an array: an array indexed in a loop stays in
  // memory, and every added pair then waits on a store and a load.
  __m128 r0, r1, r2;
  static ModelSkinRows Zero() { return {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()}; }
  static ModelSkinRows Of(const float* e) { return {_mm_loadu_ps(e), _mm_loadu_ps(e + 4), _mm_loadu_ps(e + 8)}; }
  static ModelSkinRows Scaled(const float* e, float weight) {
    const __m128 w = _mm_set1_ps(weight);
    return {_mm_mul_ps(w, _mm_loadu_ps(e)), _mm_mul_ps(w, _mm_loadu_ps(e + 4)), _mm_mul_ps(w, _mm_loadu_ps(e + 8))};
  }
  void AddScaled(const float* e, float weight) {
    const __m128 w = _mm_set1_ps(weight);
    r0 = _mm_add_ps(r0, _mm_mul_ps(w, _mm_loadu_ps(e)));
    r1 = _mm_add_ps(r1, _mm_mul_ps(w, _mm_loadu_ps(e + 4)));
    r2 = _mm_add_ps(r2, _mm_mul_ps(w, _mm_loadu_ps(e + 8)));
  }
  // The point at out + 0 and the normal at out + 12 (24 bytes, stored
  // straight from the registers).
  void Transform(const float p[3], const float n[3], uint8_t* out) const {
    __m128 c0 = r0, c1 = r1, c2 = r2, c3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    const __m128 xy = _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p[0])), _mm_mul_ps(c1, _mm_set1_ps(p[1])));
    const __m128 point = _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(c2, _mm_set1_ps(p[2]))), c3);
    const __m128 nxy = _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(n[0])), _mm_mul_ps(c1, _mm_set1_ps(n[1])));
    const __m128 normal = _mm_add_ps(nxy, _mm_mul_ps(c2, _mm_set1_ps(n[2])));
    // The point's fourth lane is overwritten by the normal.
    _mm_storeu_ps(reinterpret_cast<float*>(out), point);
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 12), normal);
    _mm_store_ss(reinterpret_cast<float*>(out + 20), _mm_movehl_ps(normal, normal));
  }
#else
  float m[12];
  static ModelSkinRows Zero() { return {}; }
  static ModelSkinRows Of(const float* e) {
    ModelSkinRows rows;
    std::memcpy(rows.m, e, sizeof rows.m);
    return rows;
  }
  static ModelSkinRows Scaled(const float* e, float weight) {
    ModelSkinRows rows;
    for (int k = 0; k < 12; ++k) rows.m[k] = weight * e[k];
    return rows;
  }
  void AddScaled(const float* e, float weight) {
    for (int k = 0; k < 12; ++k) m[k] += weight * e[k];
  }
  void Transform(const float p[3], const float n[3], uint8_t* out) const {
    float v[6];
    for (int k = 0; k < 3; ++k) {
      v[k] = m[4 * k] * p[0] + m[4 * k + 1] * p[1] + m[4 * k + 2] * p[2] + m[4 * k + 3];
      v[3 + k] = m[4 * k] * n[0] + m[4 * k + 1] * n[1] + m[4 * k + 2] * n[2];
    }
    std::memcpy(out, v, sizeof v);
  }
#endif
};

// One run of a type-3 list's vertices through its frame's skinning table.
struct ModelSkinJob {
  const ModelBaseTriangleList* list;
  ModelMatrix3x4* const* matrices;  // the frame's table
  int32_t matrixCount;
  const float* ownPositions;  // 3 x float32 per vertex in place of the records', or null
  uint8_t* out;               // position at +0, normal at +12 of each vertex
  uint32_t outStride;
  int doublePrecision;  // the matrices are float64
};
// Writes the skinned position and normal of every vertex. The first pair is
// always used (a weight of exactly 1 uses it alone); later pairs stop at bone
// -1 and skip a weight of exactly 0. A bone outside the table is skipped; a
// vertex whose first bone is outside keeps what the output held.
void SkinModelVertices(const ModelSkinJob& job);

// ---- Shape refresh ----

// One triangle list of a changed mesh, as the writer gets it.
struct ModelRefreshList {
  ModelRecord* model;
  ModelMesh* mesh;
  ModelBaseTriangleList* base;
  ModelTriangleList* own;
};
using ModelRefreshWriter = void (*)(const ModelRefreshList& list);

// The common half of a back end's RefreshModelVertices: -1 without the
// model system or for a bad handle (after waiting for a pending load), 0
// otherwise. Only a model marked changed is blended; the meshes of its
// changed frames are reset to their base positions, the shape rates added,
// and each of their triangle lists handed to the writer.
int RefreshModelShapes(int32_t model, ModelRefreshWriter writer);
// The same on a Model's record, its handle already checked.
void RefreshModelRecordShapes(ModelRecord* model, ModelRefreshWriter writer);

}  // namespace ReRaz
