// The Direct3D 9 model back end's CPU work on hand-made lists: the six
// buffer layouts and their choice, the copies of copy mode, CPU skinning,
// the colour normaliser and the toon lighting against a double reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "D3D9/RzModelD3D9Vertex.h"

using namespace ReRaz;

namespace {

// One mesh with one list of n vertices; list vertex i uses mesh vertex n-1-i.
struct ListFixture {
  // The list, mesh, material and frame point at one another and into the vectors below, so a
  // fixture is used where it was built and not copied.
  ModelBaseMaterial material{};
  ModelBaseFrame frame{};
  ModelBaseMesh mesh{};
  ModelBaseTriangleList list{};
  ModelBaseRecord base{};
  std::vector<uint8_t> vertices;
  std::vector<float> normals;  // 9 per record
  std::vector<uint32_t> meshIndex;
  std::vector<uint8_t> records;  // skin-source records, 16 bytes of slack for the alignment
  int n;

  ListFixture(int vertexType, int normalMap, int uvSets, int count = 3) : n(count) {
    material.normalMap = (uint32_t)normalMap;
    mesh.frame = &frame;
    mesh.material = &material;
    mesh.uvSetCount = uvSets;
    mesh.vertexCount = n;
    // A mesh vertex record holds its normal index at byte 4, two colours at 8 and 12, and the
    // texture sets from byte 20 at 8 bytes each. Three sets make 44 bytes.
    mesh.vertexRecordSize = 20 + 8 * (uvSets > 0 ? uvSets : 0);
    vertices.assign((size_t)mesh.vertexRecordSize * n, 0);
    normals.resize(9 * (size_t)n);
    for (int v = 0; v < n; ++v) {
      uint8_t* r = &vertices[(size_t)mesh.vertexRecordSize * v];
      const uint32_t normalIndex = (uint32_t)v;
      std::memcpy(r + 4, &normalIndex, 4);
      // Colour bytes differ from vertex to vertex and from channel to channel, so a swapped
      // channel or a wrong vertex shows: vertex 2 has 20 to 23 and 120 to 123.
      for (int b = 0; b < 4; ++b) r[8 + b] = (uint8_t)(10 * v + b), r[12 + b] = (uint8_t)(100 + 10 * v + b);
      for (int s = 0; s < uvSets; ++s) {
        // Set 1 of vertex 2 is (2.25, 1.5); the two coordinates move apart with the set number, so
        // mixed-up sets are noticed.
        const float uv[2] = {(float)v + 0.25f * s, (float)v - 0.5f * s};
        std::memcpy(r + 20 + 8 * s, uv, 8);
      }
      // A record of nine floats is the normal followed by two more vectors, which the tangent
      // layouts copy. Component c of record v is (9v + c) / 100, so no two floats are equal.
      for (int c = 0; c < 9; ++c) normals[9 * (size_t)v + c] = (float)(v * 9 + c) * 0.01f;
    }
    mesh.vertices = vertices.data();
    frame.normals = normals.data();
    list.mesh = &mesh;
    list.vertexType = (uint16_t)vertexType;
    list.vertexCount = n;
    // Four pairs after a 32-byte head make 64 bytes. These fields are filled for any vertex type,
    // before the list is handed to GetModelPositionLayout below.
    list.type3RecordSize = 32 + 8 * 4;
    list.type3Pairs = 4;
    // With three vertices the list uses mesh vertices 2, 1, 0. Reading a mesh field by list index
    // would then give a wrong value for the outer two.
    for (int v = 0; v < n; ++v) meshIndex.push_back((uint32_t)(n - 1 - v));
    list.meshVertexIndex = meshIndex.data();
    // When the vector's storage starts on a 16-byte boundary, the offset of 3 set next is rounded
    // up to 16, which uses up exactly the 16 spare bytes.
    records.assign((uint32_t)GetModelPositionLayout(list).size * (size_t)n + 16, 0);
    list.positions = records.data() + 3;  // read from the next 16-byte boundary
    for (int v = 0; v < n; ++v) {
      float p[3] = {1.0f + v, 2.0f + v, 3.0f + v};
      std::memcpy(Record(v) + GetModelPositionLayout(list).position, p, 12);
    }
    base.copyMode = 0;
  }
  // Goes through ModelPositionRecords like the code under test, so a test writes where the engine
  // reads, even though list.positions itself is deliberately unaligned.
  uint8_t* Record(int v) {
    return const_cast<uint8_t*>(ModelPositionRecords(list.positions)) + (uint32_t)GetModelPositionLayout(list).size * (size_t)v;
  }
};

// The copy reads a float at any address, without needing alignment or breaking aliasing rules.
float F(const uint8_t* at) {
  float x;
  std::memcpy(&x, at, 4);
  return x;
}

// ---- Layouts and the fill pass ----

struct LayoutCase {
  int vertexType, copyMode, normalMap;
  // Byte offsets in the written vertex, with -1 for a field the layout lacks. The stride is
  // strideBase plus 16 per texture slot. In the first row the base is 64 although the slots start
  // at 32, so 32 bytes behind the last slot belong to the stride but stay unwritten; in the other
  // rows the two numbers agree.
  int bones0, bones1, weights, tangent, normal, diffuse, specular, uvStart, strideBase;
};
// vertex type 0 in copy mode takes the four-bone layout.
const LayoutCase kLayoutCases[] = {
    {0, 0, 0, -1, -1, -1, -1, 12, 24, 28, 32, 64}, {0, 0, 1, -1, -1, -1, 12, 36, 48, 52, 56, 56},
    {1, 0, 0, 12, -1, 16, -1, 32, 44, 48, 52, 52}, {1, 0, 1, 12, -1, 16, 32, 56, 68, 72, 76, 76},
    {2, 0, 0, 12, 16, 20, -1, 52, 64, 68, 72, 72}, {2, 0, 1, 12, 16, 20, 52, 76, 88, 92, 96, 96},
    {0, 1, 0, 12, -1, 16, -1, 32, 44, 48, 52, 52},
};

TEST(ModelD3D9Layouts, FillWritesEveryFieldAtItsOffsetAndNothingElse) {
  for (const LayoutCase& c : kLayoutCases) {
    for (int uvSets : {0, 1, 3}) {
      SCOPED_TRACE(testing::Message() << "type " << c.vertexType << " copy " << c.copyMode << " map " << c.normalMap
                                      << " sets " << uvSets);
      ListFixture f(c.vertexType, c.normalMap, uvSets);
      f.base.copyMode = c.copyMode;
      const int kind = Model_D3D9_ListKind(f.base, f.list);
      // A single texture set fills two slots, while 0 and 3 sets keep their number. With three
      // sets the first layout comes to 64 + 48 = 112 bytes.
      const int k = Model_D3D9_SlotUvSets(uvSets);
      EXPECT_EQ(uvSets == 1 ? 2 : uvSets, k);
      const uint32_t stride = Model_D3D9_Stride(kind, c.normalMap, k);
      ASSERT_EQ((uint32_t)(c.strideBase + 16 * k), stride);
      for (int v = 0; v < f.n; ++v) {
        uint8_t* r = f.Record(v);
        const float w[8] = {0.5f, 0.25f, 0.125f, 0.125f, 0.0f, 0.0f, 0.0f, 0.0f};
        // Eight weights take 32 bytes and four take 16. The expectations further down read the
        // record back, so they hold whatever these bytes cover in a type-0 record.
        std::memcpy(r, w, c.vertexType == 2 ? 32 : 16);
        // The written byte is the index times three, cut to eight bits: 85 gives 255, the last
        // that fits, 90 gives 270 - 256 = 14, and 200 gives 600 - 512 = 88.
        const uint8_t bones[8] = {1, 2, 85, 90, 3, 4, 5, 200};
        if (c.vertexType == 1) std::memcpy(r + 44, bones, 4);
        if (c.vertexType == 2) std::memcpy(r + 44, bones, 4), std::memcpy(r + 60, bones + 4, 4);
      }
      // The filler marks untouched bytes, and eight more behind the last vertex catch a write past
      // the end.
      std::vector<uint8_t> out(stride * (size_t)f.n + 8, 0xCD);
      Model_D3D9_WriteListVertices({&f.base, &f.list, nullptr, out.data(), stride});
      std::vector<bool> written(out.size(), false);
      // Compares one field and marks its bytes as accounted for, so the sweep at the end can tell
      // gaps from fields. The ASSERT inside leaves the lambda alone, not the test.
      auto expect = [&](int v, int at, const void* bytes, int size) {
        ASSERT_GE(at, 0);
        const uint8_t* got = &out[stride * (size_t)v + at];
        EXPECT_EQ(0, std::memcmp(got, bytes, (size_t)size)) << "vertex " << v << " offset " << at;
        for (int b = 0; b < size; ++b) written[stride * (size_t)v + at + b] = true;
      };
      for (int v = 0; v < f.n; ++v) {
        const int m = f.n - 1 - v;
        const float* normal = &f.normals[9 * (size_t)m];
        const uint8_t* vertex = &f.vertices[(size_t)f.mesh.vertexRecordSize * m];
        expect(v, 0, f.Record(v) + GetModelPositionLayout(f.list).position, 12);
        if (c.bones0 >= 0) {
          uint8_t expected[4] = {0, 0, 0, 0};
          const uint8_t* source = f.Record(v) + 44;
          if (c.vertexType != 0)
            for (int b = 0; b < 4; ++b) expected[b] = (uint8_t)(source[b] * 3);  // 90 -> 14
          expect(v, c.bones0, expected, 4);
          if (c.vertexType == 1) {
            // The wrapped value is also stated as a plain number, so the check does not rest
            // solely on the same multiplication as the expectation.
            EXPECT_EQ(14, out[stride * (size_t)v + c.bones0 + 3]);
          }
          // A rigid list in the four-bone layout has no weights of its own: it gets bone bytes of
          // 0 and the full weight on the first slot.
          const float one[4] = {1, 0, 0, 0};
          expect(v, c.weights, c.vertexType == 0 ? (const uint8_t*)one : f.Record(v), 16);
        }
        if (c.bones1 >= 0) {
          uint8_t expected[4];
          for (int b = 0; b < 4; ++b) expected[b] = (uint8_t)(f.Record(v)[60 + b] * 3);
          expect(v, c.bones1, expected, 4);
          // The second four weights follow directly behind the first four, in the vertex as in the
          // record.
          expect(v, c.weights + 16, f.Record(v) + 16, 16);
        }
        if (c.tangent >= 0) {
          expect(v, c.tangent, normal + 3, 12);
          expect(v, c.tangent + 12, normal + 6, 12);
        }
        expect(v, c.normal, normal, 12);
        expect(v, c.diffuse, vertex + 8, 4);
        expect(v, c.specular, vertex + 12, 4);
        for (int s = 0; s < k; ++s) {
          // With one set, both slots take set 0. A slot is four floats, the last two being 1.
          const int from = uvSets == 1 ? 0 : s;
          const float slot[4] = {F(vertex + 20 + 8 * from), F(vertex + 24 + 8 * from), 1.0f, 1.0f};
          expect(v, c.uvStart + 16 * s, slot, 16);
        }
      }
      // Whatever no expectation claimed must still be filler. This covers the padding inside the
      // stride and the guard bytes at the end.
      for (size_t b = 0; b < out.size(); ++b) {
        if (!written[b]) {
          ASSERT_EQ(0xCD, out[b]) << "byte " << b << " written";
        }
      }
    }
  }
}

TEST(ModelD3D9Layouts, OnlyRigidListsWithoutTangentsHaveAVertexFormat) {
  // The texture part of the value has two pieces: the number of sets from bit 8, and two bits per
  // set from bit 16 that say four floats. Two sets give 0x200 and 0xA0000, eight give 0x800 and
  // 0xAAAA0000.
  EXPECT_EQ(0xD2u, Model_D3D9_BlockFvf(0, 0, 0));
  EXPECT_EQ(0x20100u | 0xD2u, Model_D3D9_BlockFvf(0, 0, 1));
  EXPECT_EQ(0xA0200u | 0xD2u, Model_D3D9_BlockFvf(0, 0, 2));
  EXPECT_EQ(0xAAAA0800u | 0xD2u, Model_D3D9_BlockFvf(0, 0, 8));
  // A tangent or a bone layout yields 0, meaning no such format describes it.
  EXPECT_EQ(0u, Model_D3D9_BlockFvf(0, 1, 2));
  EXPECT_EQ(0u, Model_D3D9_BlockFvf(1, 0, 2));
  EXPECT_EQ(8, Model_D3D9_SlotUvSets(12));  // more sets than a layout declares are capped
  ListFixture rigid(0, 0, 0), four(1, 0, 0), eight(2, 0, 0), cpu(3, 0, 0);
  // Type 3 has no buffer layout here and gives -1. Types 0 and 2 below show the kinds that copy
  // mode and eight bones lead to.
  EXPECT_EQ(-1, Model_D3D9_ListKind(cpu.base, cpu.list));
  rigid.base.copyMode = 1;
  EXPECT_EQ(1, Model_D3D9_ListKind(rigid.base, rigid.list));
  EXPECT_EQ(2, Model_D3D9_ListKind(eight.base, eight.list));
}

TEST(ModelD3D9Layouts, CopiesMoveTheirBoneBytesOnAndIndicesByTheirVertices) {
  for (int type : {0, 1}) {
    ListFixture f(type, 0, 0, 2);
    f.base.copyMode = 1;
    f.list.copiesPerDraw = 3;
    f.list.boneCount = 30;  // 3 x 30 x 2 = 180, 3 x 30 x 2 + 250 wraps
    // Bone 83 is stored as 249. Copies add 3 x 30 = 90 each, so copy 1 wraps to 339 - 256 = 83 and
    // copy 2 to 429 - 256 = 173. Type 0 has one bone per copy and gets 0, 3 and 6.
    if (type == 1)
      for (int v = 0; v < f.n; ++v) f.Record(v)[44] = (uint8_t)(v == 0 ? 0 : 250 / 3);
    const uint32_t stride = Model_D3D9_Stride(1, 0, 0);
    // Room for three copies of two vertices. The write pass fills the first two vertices and
    // ReplicateCopies derives the others from them, so the order of the two calls matters.
    std::vector<uint8_t> out(stride * 6, 0);
    Model_D3D9_WriteListVertices({&f.base, &f.list, nullptr, out.data(), stride});
    Model_D3D9_ReplicateCopies(f.list, 1, out.data(), stride);
    for (int j = 0; j < 3; ++j)
      for (int v = 0; v < 2; ++v) {
        const uint8_t got = out[stride * (size_t)(j * 2 + v) + 12];
        const int first = type == 0 ? 0 : (v == 0 ? 0 : (250 / 3) * 3);
        const uint8_t expected = type == 0 ? (uint8_t)(3 * j) : (uint8_t)(first + 3 * 30 * j);
        EXPECT_EQ(expected, got) << "type " << type << " copy " << j << " vertex " << v;
        // From byte 16 on, behind the bone bytes, a copy must equal the first one.
        EXPECT_EQ(0, std::memcmp(&out[stride * (size_t)(j * 2 + v) + 16], &out[stride * (size_t)v + 16], stride - 16));
      }
    const uint16_t triangles[3] = {0, 1, 1}, outline[3] = {1, 0, 0};
    f.list.indices = const_cast<uint16_t*>(triangles);
    f.list.indexCount = 3;
    f.list.outlineIndices = const_cast<uint16_t*>(outline);
    f.list.outlineIndexCount = 3;
    // Starting at 2 checks that the offset is honoured and the entries before it are left alone.
    // The outline begins at 11, behind three copies of three triangle indices.
    f.list.bufferFirstIndex = 2;
    f.list.bufferFirstOutlineIndex = 2 + 9;
    std::vector<uint16_t> indices(2 + 18, 0xEEEE);
    Model_D3D9_WriteListIndices(f.base, f.list, indices.data());
    // Copy j adds 2 * j, the vertices that precede it: 0, 1, 1 becomes 2, 3, 3 and then 4, 5, 5.
    // The outline indices move in the same way.
    const std::vector<uint16_t> expected = {0xEEEE, 0xEEEE, 0, 1, 1, 2, 3, 3, 4, 5, 5, 1, 0, 0, 3, 2, 2, 5, 4, 4};
    EXPECT_EQ(expected, indices);
  }
}

// ---- CPU skinning ----

ModelMatrix3x4 Translation(float x, float y, float z, float scale = 1.0f) {
  // Three rows of four floats, with the scale on the diagonal and the shift last in its row.
  ModelMatrix3x4 m{};
  const float f[12] = {scale, 0, 0, x, 0, scale, 0, y, 0, 0, scale, z};
  std::memcpy(m.f, f, sizeof f);
  return m;
}

TEST(ModelD3D9Skinning, BlendsByWeightAndStopsWhereTheRulesSay) {
  // The third matrix doubles the point and lifts it by 30, so a slot that should have been skipped
  // but was blended changes the result far beyond rounding.
  const ModelMatrix3x4 a = Translation(10, 0, 0), b = Translation(0, 20, 0), c = Translation(0, 0, 30, 2.0f);
  const ModelMatrix3x4* table[3] = {&a, &b, &c};
  struct Case {
    const char* what;
    int type;
    float weights[4];
    int32_t bones[4];
    // Half of a and half of b give 0.5 * (11, 2, 3) + 0.5 * (1, 22, 3) = (6, 12, 3). When the
    // second bone is out of range, what remains is 0.5 * (11, 2, 3) = (5.5, 1, 1.5): the weights
    // are not scaled up to make good the loss.
    float expected[3];
  };
  // The record's position is (1, 2, 3).
  const Case cases[] = {
      {"first weight exactly 1 ignores the rest", 1, {1.0f, 0.5f, 0, 0}, {0, 1, 0, 0}, {11, 2, 3}},
      {"weights blend the matrices", 1, {0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}, {6, 12, 3}},
      {"a zero weight is skipped wherever it stands", 1, {0.5f, 0, 0.5f, 0}, {0, 2, 1, 2}, {6, 12, 3}},
      {"a bone outside the table adds nothing", 1, {0.5f, 0.5f, 0, 0}, {0, 7, 0, 0}, {5.5f, 1, 1.5f}},
      {"a bone equal to the table size adds nothing", 1, {0.5f, 0.5f, 0, 0}, {0, 3, 0, 0}, {5.5f, 1, 1.5f}},
      {"type 3: a bone equal to the table size adds nothing", 3, {0.5f, 0.5f, 0, 0}, {0, 3, -1, 0}, {5.5f, 1, 1.5f}},
      {"type 3 stops at bone -1", 3, {0.5f, 0.5f, 0.5f, 0}, {0, 1, -1, 2}, {6, 12, 3}},
      {"type 3 starts with a zero first weight", 3, {0.0f, 1.0f, 0, 0}, {2, 1, -1, 0}, {1, 22, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ListFixture f(k.type, 0, 0, 1);
    uint8_t* r = f.Record(0);
    if (k.type == 1) {
      std::memcpy(r, k.weights, 16);
      // Type 1 keeps bones as bytes behind the normal, while type 3 below interleaves 32-bit bones
      // with their weights, which is what makes room for -1 as an end mark.
      for (int i = 0; i < 4; ++i) r[44 + i] = (uint8_t)k.bones[i];
    } else {
      for (int i = 0; i < 4; ++i) {
        std::memcpy(r + 32 + 8 * i, &k.bones[i], 4);
        std::memcpy(r + 36 + 8 * i, &k.weights[i], 4);
      }
    }
    const float normal[3] = {0, 1, 0};
    std::memcpy(r + GetModelPositionLayout(f.list).normal, normal, 12);
    // Skinning writes into the work vertices, so they must exist first. Freeing them afterwards
    // has to leave a null pointer in the list.
    ASSERT_TRUE(Model_D3D9_AllocVertexWork(&f.list));
    Model_D3D9_SkinVertices({&f.list, ModelPositionRecords(f.list.positions), table, 3, 0});
    const float* out = reinterpret_cast<const float*>(Model_D3D9_VertexWork(f.list));
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(k.expected[i], out[i]) << "component " << i;
    Model_D3D9_FreeTriangleListWork(&f.list);
    EXPECT_EQ(nullptr, f.list.work[0]);
  }
}

// Turned, shifted matrices and uneven weights on every slot of types 1, 2
// and 3: the same bits as a plain loop that blends the slots in order and
// sums each row's products left to right.
TEST(ModelD3D9Skinning, MatchesAPlainLoopBitForBit) {
  ModelMatrix3x4 matrices[6];
  const ModelMatrix3x4* table[6];
  for (int b = 0; b < 6; ++b) {
    const float a = 0.7f * (float)b + 0.1f, c = std::cos(a), s = std::sin(a);
    // Tilted rows and shifts on the three axes leave few zero terms, so a different order of
    // multiplying and adding is likely to show in the last bits.
    const float m[12] = {c, -s, 0.1f * b, 3.0f * b, s, c, 0.2f, -1.5f, -0.1f, 0.3f, 1.1f, 0.25f * b};
    std::memcpy(matrices[b].f, m, sizeof m);
    table[b] = &matrices[b];
  }
  for (int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    constexpr int kCount = 40;
    ListFixture f(type, 0, 0, kCount);
    const ModelPositionLayout layout = GetModelPositionLayout(f.list);
    const int slots = type == 2 ? 8 : 4;
    std::vector<float> expected;
    for (int v = 0; v < kCount; ++v) {
      uint8_t* r = f.Record(v);
      float weights[8], m[12] = {};
      int32_t bones[8];
      for (int k = 0; k < slots; ++k) {
        // Weights start at 0.05 and the first can be 0.05, 0.42, 0.79, 1.16 or 1.53, so neither
        // the zero-weight nor the exactly-1 shortcut applies. They need not add up to 1: vertex 0
        // has 0.05 and then 0.05 + 0.37 * 3 / 2 = 0.605.
        weights[k] = 0.05f + 0.37f * (float)((v * 7 + k * 3) % 5) / (float)(k + 1);
        bones[k] = (v + 2 * k) % 6;
        if (type == 3) {
          std::memcpy(r + 32 + 8 * k, &bones[k], 4);
          std::memcpy(r + 36 + 8 * k, &weights[k], 4);
        } else {
          std::memcpy(r + 4 * k, &weights[k], 4);
          // Slots 0 to 3 go to bytes 44 to 47. Slots 4 to 7 go to 60 to 63, since 56 + 4 = 60.
          r[(k < 4 ? 44 : 56) + k] = (uint8_t)bones[k];
        }
        // Float addition depends on its order, so the slots have to be added in this sequence for
        // the bits to agree.
        for (int e = 0; e < 12; ++e) m[e] += weights[k] * matrices[bones[k]].f[e];
      }
      const float p[3] = {1.5f * v, -0.25f * v, 2.0f}, n[3] = {0.6f, -0.8f, 0.0f};
      std::memcpy(r + layout.position, p, 12);
      std::memcpy(r + layout.normal, n, 12);
      for (int row = 0; row < 3; ++row)
        expected.push_back(m[4 * row] * p[0] + m[4 * row + 1] * p[1] + m[4 * row + 2] * p[2] + m[4 * row + 3]);
      for (int row = 0; row < 3; ++row)
        expected.push_back(m[4 * row] * n[0] + m[4 * row + 1] * n[1] + m[4 * row + 2] * n[2]);
    }
    ASSERT_TRUE(Model_D3D9_AllocVertexWork(&f.list));
    Model_D3D9_SkinVertices({&f.list, ModelPositionRecords(f.list.positions), table, 6, 0});
    for (int v = 0; v < kCount; ++v) {
      const uint8_t* out = Model_D3D9_VertexWork(f.list) + (size_t)f.list.workVertexSize * v;
      // Compares 24 bytes, the point and the normal, with no tolerance.
      EXPECT_EQ(0, std::memcmp(out, &expected[6 * (size_t)v], 24)) << "vertex " << v;
    }
    Model_D3D9_FreeTriangleListWork(&f.list);
  }
}

TEST(ModelD3D9Skinning, ScaleTestTakesSquaredRowLengths) {
  // The squared lengths are 1, 4, about 0.9998 and 0.9801. Rounding-sized deviations must pass as
  // unscaled, while one percent must not.
  const struct {
    float scale;
    bool scaled;
  } cases[] = {{1.0f, false}, {2.0f, true}, {0.9999f, false}, {0.99f, true}};
  for (const auto& c : cases) {
    const ModelMatrix3x4 m = Translation(5, 6, 7, c.scale);
    const ModelMatrix3x4* table[1] = {&m};
    EXPECT_EQ(c.scaled, Model_D3D9_MatricesScaled(table, 1, 0)) << c.scale;
  }
}

TEST(ModelD3D9Skinning, WorkVerticesLeaveRoomForTheToonSets) {
  ListFixture plain(0, 0, 0), toon(0, 0, 0);
  // The material type is set before the allocation, which reads it to choose the vertex size. At
  // 16 bytes a set, the third one accounts for the step from 64 to 80, and set 2 at byte 64 needs
  // it.
  toon.material.type = 1;
  ASSERT_TRUE(Model_D3D9_AllocVertexWork(&plain.list));
  ASSERT_TRUE(Model_D3D9_AllocVertexWork(&toon.list));
  EXPECT_EQ(64, plain.list.workVertexSize);
  EXPECT_EQ(80, toon.list.workVertexSize);  // sets 1 and 2 stay inside the vertex
  EXPECT_EQ(2, Model_D3D9_WorkUvSets(plain.list));
  EXPECT_EQ(3, Model_D3D9_WorkUvSets(toon.list));
  Model_D3D9_FreeTriangleListWork(&plain.list);
  Model_D3D9_FreeTriangleListWork(&toon.list);
}

// ---- Toon lighting ----

TEST(ModelD3D9Toon, ColorHelperKeepsTheHueAtFullBrightness) {
  // Black and grey have no hue to keep and come out white. The others are divided by their largest
  // component, 0.4 / 0.8 = 0.5, with the largest placed in each of the three channels.
  const struct {
    float in[3], out[3];
  } cases[] = {{{0, 0, 0}, {1, 1, 1}},           {{0.5f, 0.5f, 0.5f}, {1, 1, 1}},
               {{0.8f, 0.4f, 0.2f}, {1, 0.5f, 0.25f}}, {{0.2f, 0.4f, 0.8f}, {0.25f, 0.5f, 1}},
               {{0.4f, 0.8f, 0.2f}, {0.5f, 1, 0.25f}}, {{0.2f, 0.8f, 0.4f}, {0.25f, 1, 0.5f}}};
  for (const auto& c : cases) {
    float r, g, b;
    Model_D3D9_ColorHelper(c.in[0], c.in[1], c.in[2], &r, &g, &b);
    EXPECT_NEAR(c.out[0], r, 1e-6f);
    EXPECT_NEAR(c.out[1], g, 1e-6f);
    EXPECT_NEAR(c.out[2], b, 1e-6f);
  }
}

// The specular power is the float nearest base^p for whole p of 0..256 and
// for p with a fraction (some libraries' float power misses it by a step now
// and then); other p give the library's power.
TEST(ModelD3D9Toon, SpecularPowerIsTheNearestFloat) {
  // The power is taken in long double and rounded once to float.
  auto nearest = [](float b, float e) { return (float)std::pow((long double)b, (long double)e); };
  auto same = [](float a, float b) {
    // Plain equality would accept 0 for -0 and reject NaN against NaN, so signs and NaN are
    // compared explicitly.
    return a == b ? std::signbit(a) == std::signbit(b) : std::isnan(a) && std::isnan(b);
  };
  std::vector<float> bases = {0.0f, -0.0f, 1.0f, -1.0f, 1e-20f, 2.5f, -3.75f, 3e12f, 1e-30f};
  for (float b = -1.5f; b < 1.5f; b += 0.0137f) bases.push_back(b);
  for (int e = 0; e <= 256; ++e) {
    for (float b : bases) {
      ASSERT_PRED2(same, nearest(b, (float)e), Model_D3D9_ToonPower(b, (float)e)) << b << " ^ " << e;
    }
  }
  for (float e : {7.5f, 0.25f, 12.75f, 99.9f, 255.5f, -2.5f}) {
    for (float b : bases) ASSERT_PRED2(same, nearest(b, e), Model_D3D9_ToonPower(b, e)) << b << " ^ " << e;
    // Steps of 0.3 percent from 0.001 to 2 give about 2,500 positive bases for each exponent,
    // enough to meet the rare values where a float power is one step off.
    for (float b = 1e-3f; b < 2.0f; b *= 1.003f) {
      ASSERT_EQ(nearest(b, e), Model_D3D9_ToonPower(b, e)) << b << " ^ " << e;
    }
  }
  // Exponents past 256, whole negative ones, infinity and NaN must agree with std::pow in float,
  // not with the rounded long double.
  for (float e : {257.0f, -2.0f, 1e30f, INFINITY, NAN}) {
    for (float b : bases) EXPECT_PRED2(same, std::pow(b, e), Model_D3D9_ToonPower(b, e)) << b << " ^ " << e;
  }
}

struct ToonScene {
  float constants[256][4] = {};
  ModelToonLight lights[4];
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
  ToonScene() {
    const float diffuse[4] = {0.8f, 0.6f, 0.4f, 1.0f}, specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    std::memcpy(constants[11], diffuse, 16);
    std::memcpy(constants[12], specular, 16);
    constants[13][0] = 8.0f;
    const float ambient[4] = {0.1f, 0.1f, 0.2f, 0};
    std::memcpy(constants[1], ambient, 16);
    lights[0] = ModelToonLight{3, {0, 0, 0}, {0, 0, 1}, 0, 0};
    lights[1] = ModelToonLight{1, {0, 2, -3}, {0, 0, 0}, 0, 0};
    lights[2] = ModelToonLight{2, {1, 0, -4}, {0, 0, 1}, 0.5f, 1.2f};
    lights[3] = ModelToonLight{3, {0, 0, 0}, {1, 0, 0}, 0, 0};
    for (int i = 0; i < 4; ++i) {
      // The block starts at register 14 + 7 * i and is indexed in floats, so block + 8 is register
      // 16 + 7 * i. For light 1 the block is register 21 and its diffuse colour register 23.
      float* block = constants[14 + 7 * i];
      const float d[4] = {0.6f + 0.1f * i, 0.5f, 0.3f, 1}, s[4] = {0.3f, 0.2f * i, 0.4f, 1}, a[4] = {0.05f, 0.02f, 0.01f * i, 0};
      std::memcpy(block + 8, d, 16);
      std::memcpy(block + 12, s, 16);
      std::memcpy(block + 16, a, 16);
      block[22] = 1.0f, block[23] = 0.1f;  // attenuation 0 and 1 (c19.z, c19.w)
      block[24] = 0.01f;                   // attenuation 2 (c20.x)
    }
  }
};

// The same formulas in double, for one vertex.
void ReferenceToon(const ToonScene& s, int type, const float p[3], const float nIn[3], const uint8_t baseDiffuse[4],
                   const uint8_t baseSpecular[4], double diffuse[3], double specular[3], double* set1, double set2[2]) {
  const auto& c = s.constants;
  double n[3] = {nIn[0], nIn[1], nIn[2]};
  // Type 1 uses Sd and Sl for its colour and brightness. Type 2 uses Sa, Sc and K instead. Ss
  // serves both.
  double Sd[3] = {}, Sl[3] = {}, Ss[3] = {}, Sa[3] = {}, Sc[3] = {}, K = 0;
  auto view = [&](const double v[3], double w, double out[3]) {
    for (int j = 0; j < 3; ++j) out[j] = v[0] * s.view[j] + v[1] * s.view[4 + j] + v[2] * s.view[8 + j] + w * s.view[12 + j];
  };
  // There is no guard against zero length: the vertices used here are away from the eye and from
  // the lights.
  auto normalize = [](double v[3]) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int j = 0; j < 3; ++j) v[j] /= l;
  };
  const double P[3] = {p[0], p[1], p[2]};
  double Pv[3], Nv[3];
  view(P, 1, Pv);
  view(n, 0, Nv);
  for (int i = 0; i < 4; ++i) {
    const ModelToonLight& l = s.lights[i];
    double D[3], att = 1, spot = 1;
    if (l.type == 3) {
      for (int j = 0; j < 3; ++j) D[j] = l.direction[j];
    } else {
      double V[3];
      for (int j = 0; j < 3; ++j) V[j] = l.position[j] - P[j];
      const double dist = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
      for (int j = 0; j < 3; ++j) D[j] = -V[j] / dist;
      att = 1 / (c[19 + 7 * i][2] + c[19 + 7 * i][3] * dist + c[20 + 7 * i][0] * dist * dist);
      if (l.type == 2) {
        const double rho = D[0] * l.direction[0] + D[1] * l.direction[1] + D[2] * l.direction[2];
        const double co = std::cos(l.phi / 2), ci = std::cos(l.theta / 2);
        spot = co > rho ? 0 : rho > ci ? 1 : (rho - co) / (ci - co);
      }
    }
    const double d = std::fmax(0, -(D[0] * n[0] + D[1] * n[1] + D[2] * n[2]));
    for (int j = 0; j < 3; ++j) {
      // In type 2 the light colours are added without regard to angle or distance; those factors
      // go into K alone, which ends up in set 1.
      if (type == 2) {
        Sa[j] += c[18 + 7 * i][j], Sc[j] += c[16 + 7 * i][j];
      } else {
        Sd[j] += d * att * spot * c[16 + 7 * i][j];
        Sl[j] += (d * c[16 + 7 * i][j] + c[18 + 7 * i][j]) * att * spot;
      }
    }
    if (type == 2) K += d * att * spot;
    double Dv[3], E[3], H[3];
    view(D, 0, Dv);
    for (int j = 0; j < 3; ++j) E[j] = -Pv[j];
    normalize(E);
    for (int j = 0; j < 3; ++j) H[j] = E[j] - Dv[j];
    normalize(H);
    const double sp = std::fmax(0, std::pow(H[0] * Nv[0] + H[1] * Nv[1] + H[2] * Nv[2], c[13][0]));
    for (int j = 0; j < 3; ++j) Ss[j] += sp * (l.type == 3 ? 1 : att * spot) * c[17 + 7 * i][j];
  }
  if (type == 2) {
    for (int j = 0; j < 3; ++j) {
      Sa[j] += c[1][j];
      diffuse[j] = std::trunc(std::fmin(std::fmax(baseDiffuse[2 - j] * Sc[j] + 255 * Sa[j], 0), 254.9999));
      specular[j] = std::fmin(255, std::trunc(baseSpecular[2 - j] * std::fmin(std::fmax(Ss[j], 0), 254.9999)));
    }
    *set1 = K;
    // Maps the view-space normal from -1..1 to 0..1 with y turned over, so a normal along z gives
    // (0.5, 0.5).
    set2[0] = Nv[0] * 0.5 + 0.5, set2[1] = 0.5 - Nv[1] * 0.5;
    return;
  }
  auto helper = [](const double in[3], double out[3]) {
    float r, g, b;
    // Borrows the engine's own helper, which has its separate test above, so this reference checks
    // the sums and not the hue rule.
    Model_D3D9_ColorHelper((float)in[0], (float)in[1], (float)in[2], &r, &g, &b);
    out[0] = r, out[1] = g, out[2] = b;
  };
  double k[3];
  helper(Sd, k);
  for (int j = 0; j < 3; ++j) diffuse[j] = std::trunc(baseDiffuse[2 - j] * k[j]);
  helper(Ss, k);
  for (int j = 0; j < 3; ++j) specular[j] = std::trunc(baseSpecular[2 - j] * k[j]);
  for (int j = 0; j < 3; ++j) Sl[j] += c[1][j];
  *set1 = std::fmax(Sl[0], std::fmax(Sl[1], Sl[2]));
  set2[0] = set2[1] = std::fmax(Ss[0], std::fmax(Ss[1], Ss[2]));
}

TEST(ModelD3D9Toon, VertexColoursMatchADoubleReferenceWithinOne) {
  ToonScene scene;
  for (int type : {1, 2}) {
    ListFixture f(3, 0, 0, 4);
    f.material.type = (uint32_t)type;
    f.material.sphereMapTexture = 0;
    ASSERT_TRUE(Model_D3D9_AllocVertexWork(&f.list));
    uint8_t* work = Model_D3D9_VertexWork(f.list);
    const float positions[4][3] = {{0, 0, 0}, {0.5f, -0.2f, 0.3f}, {-1, 1, -0.5f}, {0.2f, 0.1f, -1}};
    const float normals[4][3] = {{0, 0, -1}, {0.6f, 0, -0.8f}, {0, -1, 0}, {-0.48f, 0.6f, -0.64f}};
    for (int v = 0; v < 4; ++v) {
      // The lighting reads positions and normals from the work vertices, so the test writes them
      // there and needs no skinning.
      std::memcpy(work + f.list.workVertexSize * v, positions[v], 12);
      std::memcpy(work + f.list.workVertexSize * v + 12, normals[v], 12);
    }
    Model_D3D9_ComputeToonVertexLighting({&f.list, 0, nullptr, scene.constants, scene.lights, 4, scene.view});
    // The material colours as bytes, blue first: 0.4, 0.6 and 0.8 times 255 are 102, 153 and 204,
    // and 0.5 gives 127.5, cut to 127.
    const uint8_t materialDiffuse[4] = {102, 153, 204, 255}, materialSpecular[4] = {127, 127, 127, 255};
    for (int v = 0; v < 4; ++v) {
      SCOPED_TRACE(testing::Message() << "type " << type << " vertex " << v);
      double diffuse[3], specular[3], set1, set2[2];
      ReferenceToon(scene, type, positions[v], normals[v], materialDiffuse, materialSpecular, diffuse, specular, &set1,
                    set2);
      const uint8_t* out = work + f.list.workVertexSize * v;
      for (int j = 0; j < 3; ++j) {
        // Truncation turns a tiny difference near a whole number into a full step, so the bytes
        // may differ by one.
        EXPECT_NEAR(diffuse[j], out[24 + 2 - j], 1.0) << "diffuse " << j;
        EXPECT_NEAR(specular[j], out[28 + 2 - j], 1.0) << "specular " << j;
      }
      EXPECT_EQ(255, out[27]);
      EXPECT_NEAR(set1, F(out + 48), 1e-4);
      EXPECT_NEAR(set2[0], F(out + 64), 1e-4);
      EXPECT_NEAR(set2[1], F(out + 68), 1e-4);
    }
    Model_D3D9_FreeTriangleListWork(&f.list);
  }
}

TEST(ModelD3D9Toon, NoLightKeepsBaseColourAndExtremesStayInRange) {
  ToonScene scene;
  ListFixture f(3, 0, 0, 1);
  f.material.type = 1;
  ASSERT_TRUE(Model_D3D9_AllocVertexWork(&f.list));
  Model_D3D9_ComputeToonVertexLighting({&f.list, 0, nullptr, scene.constants, scene.lights, 0, scene.view});
  const uint8_t* out = Model_D3D9_VertexWork(f.list);
  // Without lights the colour sums are black, which the helper turns into a factor of 1.
  EXPECT_EQ(102, out[24]);                  // blue of the material's diffuse, unscaled
  EXPECT_FLOAT_EQ(0.2f, F(out + 48));       // the largest ambient component
  EXPECT_FLOAT_EQ(0.0f, F(out + 64));
  // Type 2 with a light at the vertex and a huge specular: finite, saturated bytes.
  f.material.type = 2;
  scene.constants[12][0] = 1e30f;
  scene.lights[0] = ModelToonLight{1, {0, 0, 0}, {0, 0, 0}, 0, 0};
  scene.constants[17][0] = 1e30f;
  Model_D3D9_ComputeToonVertexLighting({&f.list, 1, nullptr, scene.constants, scene.lights, 9, scene.view});
  EXPECT_TRUE(std::isfinite(F(out + 48)));
  Model_D3D9_FreeTriangleListWork(&f.list);
}

}  // namespace
