// The Direct3D 11 model back end's CPU side (see RzModelD3D11Vertex.h).
#include "D3D11/RzModelD3D11Vertex.h"

#include <cstring>

namespace ReRaz {

namespace {

// The fields of list vertex i (position: in place of the record's, or null).
ModelD3D11VertexFields ListVertexFields(const ModelBaseTriangleList& list, int32_t i, const float* position) {
  const ModelBaseMesh& mesh = *list.mesh;
  // The layout gives the byte offsets inside one position record, so the position, bone indices
  // and weights are all read relative to the record of vertex i.
  const ModelPositionLayout layout = GetModelPositionLayout(list);
  const uint8_t* record = ModelPositionRecords(list.positions) + (size_t)i * (uint32_t)layout.size;
  // A list vertex joins three sources: its own position record, the mesh vertex named by
  // meshVertexIndex (colours and texture coordinates), and the frame's normal record named by that
  // mesh vertex.
  const ModelBaseMeshVertex* vertex = ModelMeshVertex(mesh, list.meshVertexIndex[i]);
  const float* normal = ModelNormalRecord(*mesh.frame, vertex->normalIndex);
  ModelD3D11VertexFields f{};
  f.position = position ? position : reinterpret_cast<const float*>(record + layout.position);
  f.normal = normal;
  f.diffuse = vertex->diffuse;
  f.specular = vertex->specular;
  if (mesh.uvSetCount >= 1) f.uv0 = ModelMeshVertexUv(vertex, 0);
  if (mesh.uvSetCount >= 2) f.uv1 = ModelMeshVertexUv(vertex, 1);
  // With a normal map the normal record holds nine floats: normal, tangent from 3, binormal from
  // 6. Without one both pointers stay null and the writer leaves out those 24 bytes.
  if (list.mesh->material->normalMap) {
    f.tangent = normal + 3;
    f.binormal = normal + 6;
  }
  if (list.vertexType == 1 || list.vertexType == 2) {
    f.bones0 = record + layout.bones0;
    f.weights0 = reinterpret_cast<const float*>(record + layout.weights0);
  }
  if (list.vertexType == 2) {
    f.bones1 = record + layout.bones1;
    f.weights1 = reinterpret_cast<const float*>(record + layout.weights1);
  }
  return f;
}

}  // namespace

int Model_D3D11_VertexSize(int normalMap, int vertexType) {
  // 64 is position 12, normal 12, two colours 8 and two texture coordinate sets 32. Each group of
  // four bones adds 4 index bytes and 16 weight bytes, giving 84 and 104. The sums must match what
  // Model_D3D11_WriteVertex puts out.
  const int size = vertexType == 1 ? 84 : vertexType == 2 ? 104 : 64;
  return normalMap ? size + 24 : size;
}

int Model_D3D11_ListChainType(const ModelBaseRecord& base, const ModelBaseTriangleList& list) {
  switch (list.vertexType) {
    case 0: return base.copyMode ? 1 : 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    default: return -1;
  }
}

void Model_D3D11_WriteVertex(uint8_t** cursor, const ModelD3D11VertexFields& f) {
  uint8_t* out = *cursor;
  auto put = [&](const void* data, size_t bytes) {
    std::memcpy(out, data, bytes);
    out += bytes;
  };
  auto putUv = [&](const float* uv) {
    const float field[4] = {uv ? uv[0] : 0.0f, uv ? uv[1] : 0.0f, 1.0f, 1.0f};
    put(field, sizeof field);
  };
  auto putColour = [&](const uint8_t* bgra) {
    const uint8_t rgba[4] = {bgra[2], bgra[1], bgra[0], bgra[3]};
    put(rgba, 4);
  };
  auto putBones = [&](const uint8_t* bones) {
    // The product is kept in 8 bits, so a bone index may be at most 85 (85 x 3 = 255).
    const uint8_t tripled[4] = {(uint8_t)(bones[0] * 3), (uint8_t)(bones[1] * 3), (uint8_t)(bones[2] * 3),
                                (uint8_t)(bones[3] * 3)};
    put(tripled, 4);
  };
  put(f.position, 12);
  put(f.normal, 12);
  putColour(f.diffuse);
  putColour(f.specular);
  putUv(f.uv0);
  putUv(f.uv1 ? f.uv1 : f.uv0);
  if (f.tangent) put(f.tangent, 12);
  if (f.binormal) put(f.binormal, 12);
  if (f.bones0) putBones(f.bones0);
  if (f.weights0) put(f.weights0, 16);
  if (f.bones1) putBones(f.bones1);
  if (f.weights1) put(f.weights1, 16);
  *cursor = out;
}

void Model_D3D11_WriteListCopy(int copyMode, const ModelBaseTriangleList& list, int c, uint8_t* out,
                               ModelD3D11PositionSource position, const void* context) {
  static const float kRigidWeights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  // With 20 bones, copy 2 shifts by 40: bone 5 becomes 45 and is stored as 135.
  const uint8_t shift = (uint8_t)(c * list.boneCount);
  for (int32_t i = 0; i < list.vertexCount; ++i) {
    ModelD3D11VertexFields f = ListVertexFields(list, i, position ? position(list, i, context) : nullptr);
    uint8_t bones0[4] = {}, bones1[4] = {};
    // A rigid vertex in copy mode gets bone c at full weight, which is why
    // Model_D3D11_ListChainType puts such a list among the four-bone vertices.
    if (list.vertexType == 0 && copyMode) {
      bones0[0] = (uint8_t)c;
      f.bones0 = bones0;
      f.weights0 = kRigidWeights;
    } else if (f.bones0) {
      // The shifted indices go into a local array, so the model's shared records stay unchanged
      // for the next copy.
      for (int k = 0; k < 4; ++k) bones0[k] = (uint8_t)(f.bones0[k] + shift);
      f.bones0 = bones0;
      if (f.bones1) {
        for (int k = 0; k < 4; ++k) bones1[k] = (uint8_t)(f.bones1[k] + shift);
        f.bones1 = bones1;
      }
    }
    Model_D3D11_WriteVertex(&out, f);
  }
}

void Model_D3D11_CopyIndexRuns(const uint16_t* source, uint16_t count, int copies, int32_t vertexCount, uint16_t* out) {
  if (!count || !source) return;
  for (int c = 0; c < copies; ++c) {
    // With 100 vertices per copy, index 7 of copy 2 becomes 207. Results are 16-bit, so copies x
    // vertexCount must not exceed 65536.
    const uint16_t add = (uint16_t)(c * vertexCount);
    for (uint16_t k = 0; k < count; ++k) *out++ = (uint16_t)(source[k] + add);
  }
}

const float* Model_D3D11_ShapePosition(const ModelBaseTriangleList& list, int32_t i, const void* mesh) {
  // Morphed positions are stored per mesh vertex, not per list vertex, so list vertices that share
  // a mesh vertex get the same position.
  return static_cast<const ModelMesh*>(mesh)->shapeVertices[list.meshVertexIndex[i]].position;
}

void Model_D3D11_WriteRefreshedPositions(const ModelRefreshList& item) {
  const ModelBaseTriangleList& list = *item.base;
  auto* positions = static_cast<float*>(item.own->own[0]);
  // A list without storage of its own has nothing to refresh here.
  if (!positions) return;
  for (int32_t i = 0; i < list.vertexCount; ++i)
    std::memcpy(positions + 3 * (size_t)i, Model_D3D11_ShapePosition(list, i, item.mesh), 12);
}

}  // namespace ReRaz
