// Random model lists through the Direct3D 9 back end's CPU work: the fill
// pass writes inside one copy of the list's layout, the copies and indices
// inside their block, the skinning and the toon lighting inside the work
// array, and lighting leaves finite texture coordinates whatever the inputs
// and gives a vertex the same results whether lit among others or alone.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzModel.h"
#include "D3D9/RzModelD3D9Vertex.h"

using namespace ReRaz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  ModelBaseMaterial material{};
  ModelBaseFrame frame{};
  ModelBaseMesh mesh{};
  ModelBaseTriangleList list{};
  ModelBaseRecord base{};
  material.type = in.Byte() % 4;  // 1 and 2: the toon lighting runs
  material.normalMap = in.Byte() & 1;
  material.sphereMapTexture = (int8_t)in.Byte();
  base.copyMode = in.Byte() & 1;
  list.vertexType = (uint16_t)(in.Byte() % 5);
  // The signed remainder gives -10 to 10; a negative count is treated as no UV sets when the
  // records are sized.
  mesh.uvSetCount = (int8_t)in.Byte() % 11;
  mesh.usesVertexDiffuse = in.Byte() & 1;
  mesh.usesVertexSpecular = in.Byte() & 1;
  const int meshVertices = 1 + in.Byte() % 16;
  const int listVertices = 1 + in.Byte() % 24;
  const int normalRecords = 1 + in.Byte() % 8;
  list.copiesPerDraw = in.Byte() % 5;
  list.boneCount = in.Byte() % 60;
  list.type3RecordSize = (uint16_t)(in.Byte() % 96);
  // Drawn independently of the record size, so the pairs may not fit: 11 pairs of 8 bytes need 88
  // bytes, yet a record has at most 95 and its pairs start at byte 32.
  list.type3Pairs = in.Byte() % 12;
  const int sets = mesh.uvSetCount > 0 ? mesh.uvSetCount : 0;
  // Each record has 20 fixed bytes, with the normal's index at byte 4, then 8 bytes per UV set:
  // three sets make 44 bytes.
  mesh.vertexRecordSize = 20 + 8 * sets;
  mesh.vertexCount = meshVertices;
  std::vector<uint8_t> vertices((size_t)mesh.vertexRecordSize * meshVertices);
  for (int v = 0; v < meshVertices; ++v) {
    uint8_t* r = &vertices[(size_t)mesh.vertexRecordSize * v];
    const uint32_t normal = in.Byte() % normalRecords;
    std::memcpy(r + 4, &normal, 4);
    for (int b = 8; b < 16; ++b) r[b] = in.Byte();
    FillFloats(in, r + 20, 2 * (size_t)sets);
  }
  // Nine floats per normal record; the indices stored above were reduced modulo normalRecords, so
  // each one lands in this array.
  std::vector<float> normals(9 * (size_t)normalRecords);
  FillFloats(in, normals.data(), normals.size());
  std::vector<uint32_t> meshIndex((size_t)listVertices);
  for (uint32_t& m : meshIndex) m = in.Byte() % meshVertices;
  mesh.frame = &frame;
  mesh.material = &material;
  mesh.vertices = vertices.data();
  frame.normals = normals.data();
  list.mesh = &mesh;
  list.vertexCount = listVertices;
  list.meshVertexIndex = meshIndex.data();
  // The layout is worked out from the list, so its type and type-3 record size must be set before
  // this.
  const size_t recordSize = (uint32_t)GetModelPositionLayout(list).size;
  std::vector<uint8_t> records(recordSize * listVertices + 16);
  for (uint8_t& b : records) b = in.Byte();
  // Moves the start up to the next 16-byte boundary: an address ending in 8 gives a skew of 8, and
  // the outer mask turns 16 into 0 when the address is already aligned. The 16 spare bytes above
  // make room for it.
  const size_t skew = (16 - ((uintptr_t)records.data() & 15)) & 15;
  // Exactly the records behind the alignment; the slack goes in front.
  list.positions = records.data() + skew;
  // Replaces about a quarter of the 4-byte words with picked floats, leaving the rest as raw
  // bytes.
  for (size_t i = 0; i + 4 <= recordSize * listVertices; i += 4) {
    if (in.Byte() < 64) {
      const float f = AnyFloat(in);
      std::memcpy(records.data() + skew + i, &f, 4);
    }
  }

  // Fill pass and copies: exactly the block's room for this list.
  const int kind = Model_D3D9_ListKind(base, list);
  // A negative kind means there are no vertices to write for this list; skinning and lighting
  // below still run.
  if (kind >= 0) {
    const int t = Model_D3D9_ListTangentFrame(list);
    const uint32_t stride = Model_D3D9_Stride(kind, t, Model_D3D9_SlotUvSets(mesh.uvSetCount));
    const int copies = base.copyMode ? list.copiesPerDraw : 1;
    if (copies > 0) {
      std::vector<uint8_t> block((size_t)stride * listVertices * copies);
      // Must come before the replication, which makes the remaining copies from this first one.
      Model_D3D9_WriteListVertices({&base, &list, nullptr, block.data(), stride});
      if (base.copyMode) Model_D3D9_ReplicateCopies(list, kind, block.data(), stride);
      // The indices are all zero, which is valid for any list here because each has at least one
      // vertex.
      std::vector<uint16_t> triangles(3 + in.Byte() % 6), outline(in.Byte() % 6);
      list.indices = triangles.data();
      list.indexCount = (uint16_t)triangles.size();
      list.outlineIndices = outline.data();
      list.outlineIndexCount = (uint16_t)outline.size();
      list.bufferFirstIndex = in.Byte() % 4;
      // The outline runs follow every copy of the triangles: first index 2, 6 indices and 3 copies
      // put them at 2 + 18 = 20, and 4 outline indices then make the array 20 + 12 = 32 long.
      list.bufferFirstOutlineIndex = list.bufferFirstIndex + list.indexCount * (uint32_t)copies;
      std::vector<uint16_t> indices(list.bufferFirstOutlineIndex + (size_t)list.outlineIndexCount * copies);
      Model_D3D9_WriteListIndices(base, list, indices.data());
    }
  }

  // Skinning and lighting on the work array.
  std::vector<ModelMatrix3x4> matrices(1 + in.Byte() % 8);
  for (ModelMatrix3x4& m : matrices) FillFloats(in, m.f, 12);
  std::vector<const ModelMatrix3x4*> table;
  // About one entry in sixteen is null, so the skinning meets bones without a matrix. The pointers
  // stay valid because matrices is not resized after this.
  for (ModelMatrix3x4& m : matrices) table.push_back(in.Byte() < 16 ? nullptr : &m);
  // Skinning writes into this work array and lighting reads it back, so the order of the three
  // steps matters.
  if (!Model_D3D9_AllocVertexWork(&list)) return 0;
  {
    Model_D3D9_SkinVertices({&list, ModelPositionRecords(list.positions), table.data(), (int32_t)table.size(), 0});
  }
  Model_D3D9_MatricesScaled(table.data(), (int32_t)table.size(), 0);
  float constants[256][4];
  // Fills 32 floats, registers 0 to 7; the loop below starts at 8, so the whole table is set.
  FillFloats(in, constants, 256 * 4 / 32);  // the first registers carry the interesting values
  for (int r = 8; r < 256; ++r) FillFloats(in, constants[r], 4);
  ModelToonLight lights[8];
  for (ModelToonLight& l : lights) {
    l.type = 1 + in.Byte() % 3;
    FillFloats(in, l.position, 3);
    FillFloats(in, l.direction, 3);
    l.theta = AnyFloat(in), l.phi = AnyFloat(in);
  }
  float view[16], world[16];
  FillFloats(in, view, 16);
  FillFloats(in, world, 16);
  const bool toon = material.type == 1 || material.type == 2;
  // The light count runs from -8 to 8, never more than the eight lights filled above.
  ModelToonLighting lighting{&list, in.Byte() & 1, (in.Byte() & 1) ? world : nullptr, constants, lights,
                             (int8_t)in.Byte() % 9, view};
  if (toon) Model_D3D9_ComputeToonVertexLighting(lighting);
  const uint8_t* work = Model_D3D9_VertexWork(list);
  const bool set2Written = material.type == 1 || material.sphereMapTexture >= 0;
  // The size test keeps the reads below, which end at byte 72, inside each work vertex.
  for (int v = 0; v < listVertices && toon && work && list.workVertexSize >= 80; ++v) {
    const uint8_t* vertex = work + (size_t)list.workVertexSize * v;
    float set1[2];
    std::memcpy(set1, vertex + 48, 8);
    if (!std::isfinite(set1[0]) || !std::isfinite(set1[1])) std::abort();
    // Lit alone, the vertex gets what it got among its neighbours.
    ModelBaseTriangleList single = list;
    // The copy shares the mesh but points at this vertex's own entry, so its vertex 0 reads
    // meshIndex[v]. Its work pointers are cleared so that it gets its own block and freeing it
    // leaves the full list's work alone.
    single.vertexCount = 1;
    single.meshVertexIndex = &meshIndex[(size_t)v];
    single.work[0] = single.work[1] = nullptr;
    if (!Model_D3D9_AllocVertexWork(&single)) continue;
    uint8_t* alone = Model_D3D9_VertexWork(single);
    // The single list is never skinned, so the first 24 bytes are taken from the skinned vertex as
    // the lighting's input.
    std::memcpy(alone, vertex, 24);
    std::memcpy(alone + 64, vertex + 64, 8);
    lighting.list = &single;
    Model_D3D9_ComputeToonVertexLighting(lighting);
    // Compares bytes, not values, so even the sign of a zero must match. Bytes 64 to 71 count only
    // for material type 1 or with a sphere map.
    if (std::memcmp(alone + 24, vertex + 24, 8) != 0 || std::memcmp(alone + 48, vertex + 48, 8) != 0 ||
        (set2Written && std::memcmp(alone + 64, vertex + 64, 8) != 0))
      std::abort();
    Model_D3D9_FreeTriangleListWork(&single);
  }
  // When the float work is allocated, the outline work must be there too.
  if (Model_D3D9_AllocFloatWork(&list) && Model_D3D9_OutlineWork(list) == nullptr) std::abort();
  Model_D3D9_FreeTriangleListWork(&list);
  return 0;
}
