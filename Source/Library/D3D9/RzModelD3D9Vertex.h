// The Direct3D 9 model back end's CPU side, free of Direct3D: the six vertex
// layouts of the shared model buffers and the rules that choose them, the
// writer of a list's vertices in its layout (buffer build and shape refresh),
// the copies of copy mode, the per-list work arrays of the fixed-function
// path, its CPU skinning, the CPU toon lighting and its colour normaliser.
// Called by the Direct3D 9 model back end (Windows/RzD3D9Model*.cpp);
// the host tests and the fuzz target call it directly.
#pragma once

#include <cstdint>

#include "Model/RzModel.h"
#include "Model/RzModelVertex.h"

namespace ReRaz {

// Byte offsets of one layout (-1: the layout has no such field); the stride
// is strideBase + 16 per texture-coordinate set.
struct ModelD3D9Layout {
  int16_t bones0, bones1, weights, tangent, binormal, normal, diffuse, specular, uvStart, strideBase;
};
// kind: 0 rigid, 1 four bones, 2 eight bones; tangentFrame 0 or 1.
const ModelD3D9Layout& Model_D3D9_Layout(int kind, int tangentFrame);
// The slot's texture-coordinate set count for a mesh's count: one set is
// stored as two, more than 8 as 8.
int Model_D3D9_SlotUvSets(int32_t meshUvSets);
uint32_t Model_D3D9_Stride(int kind, int tangentFrame, int uvSets);
// The flexible vertex format of a block: only rigid lists without tangent
// frame have one (0 otherwise).
uint32_t Model_D3D9_BlockFvf(int kind, int tangentFrame, int uvSets);
// D3DFVF_TEXn with four-component sets 0..n-1 (n above 8 taken as 8).
uint32_t Model_D3D9_TexCoordFvf(int sets);
// The layout kind of a list (rigid lists of a copy-mode base use the
// four-bone layout); -1 for vertex types without a block.
int Model_D3D9_ListKind(const ModelBaseRecord& base, const ModelBaseTriangleList& list);
inline int Model_D3D9_ListTangentFrame(const ModelBaseTriangleList& list) {
  return list.mesh->material->normalMap != 0 ? 1 : 0;
}

struct ModelD3D9VertexWrite {
  const ModelBaseRecord* base;
  const ModelBaseTriangleList* list;
  // Positions by mesh vertex (the refresh's morphed ones); null: the list's records.
  const ModelShapeVertex* shapeVertices;
  uint8_t* dest;  // copy 0, vertex count x stride bytes
  uint32_t stride;
};
// One copy of the list's vertices in its block's layout; bytes a layout
// leaves out are not touched.
void Model_D3D9_WriteListVertices(const ModelD3D9VertexWrite& write);
// Copies 1.. of copy mode behind copy 0 with their bone bytes moved on.
void Model_D3D9_ReplicateCopies(const ModelBaseTriangleList& list, int kind, uint8_t* copy0, uint32_t stride);
// The list's triangle and outline indices (all copies) at their first indices.
void Model_D3D9_WriteListIndices(const ModelBaseRecord& base, const ModelBaseTriangleList& list, uint16_t* indexData);
// The positions of a list's records written into a copy of them (the other
// bytes stay), taken from the morphed mesh vertices.
void Model_D3D9_WriteSkinCopyPositions(const ModelBaseTriangleList& list, const ModelShapeVertex* shapeVertices,
                                       void* copy);

// ---- Fixed-function work arrays ----
// Texture sets of the work vertex: the mesh's own (at least one for toon
// materials, whose lighting writes sets 1 and 2) plus two.
int Model_D3D9_WorkUvSets(const ModelBaseTriangleList& list);
bool Model_D3D9_AllocVertexWork(ModelBaseTriangleList* list);
bool Model_D3D9_AllocFloatWork(ModelBaseTriangleList* list);
int Model_D3D9_FreeTriangleListWork(ModelBaseTriangleList* list);
inline uint8_t* Model_D3D9_VertexWork(const ModelBaseTriangleList& list) { return static_cast<uint8_t*>(list.work[0]); }
inline float* Model_D3D9_OutlineWork(const ModelBaseTriangleList& list) {
  return reinterpret_cast<float*>(const_cast<uint8_t*>(ModelPositionRecords(list.work[1])));
}

struct ModelD3D9SkinJob {
  const ModelBaseTriangleList* list;
  const uint8_t* records;  // aligned skin-source records
  // By bone number: types 1 and 2 the list's bone table, type 3 the frame's table.
  const ModelMatrix3x4* const* matrices;
  int32_t matrixCount;
  int32_t doublePrecision;
};
// Positions and normals of every work vertex, skinned; a bone number outside
// the table adds nothing.
void Model_D3D9_SkinVertices(const ModelD3D9SkinJob& job);
// True when a row of the rotation part of any matrix is not of unit length
// (squared length below 0.999 or above 1.001).
bool Model_D3D9_MatricesScaled(const ModelMatrix3x4* const* matrices, int32_t count, int doublePrecision);

// ---- Toon lighting ----
constexpr int kModelToonMaxLights = 4;
struct ModelToonLight {
  int32_t type;  // 1 point, 2 spot, 3 directional
  float position[3], direction[3];
  float theta, phi;
};
struct ModelToonLighting {
  const ModelBaseTriangleList* list;
  int normalize;
  const float* world;               // 16 floats, row vectors; null: vertices already in world space
  const float (*constants)[4];      // the vertex-shader float registers of layer 0
  const ModelToonLight* lights;     // hardware lights 0..lightCount-1 (at most 4 are used)
  int32_t lightCount;
  const float* view;                // 16 floats, row vectors
};
// Four vertices at a time; a vertex's results do not depend on its neighbours.
void Model_D3D9_ComputeToonVertexLighting(const ModelToonLighting& lighting);
// The specular power the lighting takes: the float nearest base^exponent
// (computed in double for whole exponents 0..256 and fractional ones, by the
// library otherwise).
float Model_D3D9_ToonPower(float base, float exponent);
void Model_D3D9_ColorHelper(float r, float g, float b, float* outR, float* outG, float* outB);

}  // namespace ReRaz
