// The renderer's constant-buffer records (RzD3D11ConstantBuffers.h) against
// the layout the shader compiler gives the HLSL blocks: two probe shaders
// that use every block are compiled at build time, and their reflection
// chunk must list each record's members by the same names, offsets and
// sizes, and each block at the record's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ConstantLayoutProbePS.h"
#include "ConstantLayoutProbeVS.h"
#include "D3D11/Windows/RzD3D11ConstantBuffers.h"

using namespace ReRaz;

namespace {

// A variable of a reflected block, or a member of a reflected struct.
struct Field {
  std::string name;
  uint32_t offset;
  uint32_t size;  // 0 for struct members (the chunk gives no size for them)
  std::vector<Field> members;
};

struct Block {
  uint32_t size;
  std::vector<Field> fields;
};

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The constant blocks of a compiled shader's RDEF chunk, by name.
std::map<std::string, Block> ReflectedBlocks(const uint8_t* code, size_t size) {
  std::map<std::string, Block> blocks;
  if (size < 32 || std::memcmp(code, "DXBC", 4) != 0) return blocks;
  const uint32_t chunks = U32(code + 28);
  for (uint32_t i = 0; i < chunks && 32 + 4 * (i + 1) <= size; ++i) {
    const uint32_t at = U32(code + 32 + 4 * i);
    if (at + 8 > size || std::memcmp(code + at, "RDEF", 4) != 0) continue;
    const uint8_t* c = code + at + 8;
    auto text = [c](uint32_t offset) { return std::string(reinterpret_cast<const char*>(c + offset)); };
    // Shader model 5 chunks carry 16 more bytes per variable.
    const uint32_t variableBytes = std::memcmp(c + 28, "RD11", 4) == 0 ? 40 : 24;
    const uint32_t count = U32(c), first = U32(c + 4);
    for (uint32_t b = 0; b < count; ++b) {
      const uint8_t* entry = c + first + 24 * b;
      Block& block = blocks[text(U32(entry))];
      block.size = U32(entry + 12);
      for (uint32_t v = 0; v < U32(entry + 4); ++v) {
        const uint8_t* variable = c + U32(entry + 8) + variableBytes * v;
        Field field{text(U32(variable)), U32(variable + 4), U32(variable + 8), {}};
        const uint8_t* type = c + U32(variable + 16);
        for (uint32_t m = 0; m < U16(type + 10); ++m) {
          const uint8_t* member = c + U32(type + 12) + 12 * m;
          field.members.push_back(Field{text(U32(member)), U32(member + 8), 0, {}});
        }
        block.fields.push_back(field);
      }
    }
  }
  return blocks;
}

template <size_t N>
std::vector<D3D11ConstantMember> Rows(const D3D11ConstantMember (&rows)[N]) {
  return std::vector<D3D11ConstantMember>(rows, rows + N);
}

// Every row at its reflected place (struct members: name and offset).
void ExpectSameLayout(const std::vector<Field>& reflected, const std::vector<D3D11ConstantMember>& rows,
                      bool withSizes) {
  ASSERT_EQ(rows.size(), reflected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(rows[i].name, reflected[i].name);
    EXPECT_EQ(rows[i].offset, reflected[i].offset);
    if (withSizes) {
      EXPECT_EQ(rows[i].size, reflected[i].size);
    }
  }
}

TEST(D3D11ConstantLayout, RecordsMatchTheCompiledBlocks) {
  struct Case {
    const char* block;
    uint32_t size;
    std::vector<D3D11ConstantMember> rows;
    // The members of the block's one struct array, when it has one.
    std::vector<D3D11ConstantMember> structRows;
  };
  const Case cases[] = {
      {"cbD3D11_CONST_BUFFER_COMMON", sizeof(D3D11CbCommon), Rows(kD3D11CbCommonMembers),
       Rows(kD3D11LightBlockMembers)},
      {"cbD3D11_CONST_BUFFER_VS_BASE", sizeof(D3D11CbVsBase), Rows(kD3D11CbVsBaseMembers), {}},
      {"cbD3D11_CONST_BUFFER_VS_OTHERMATRIX", sizeof(D3D11CbVsOtherMatrix), Rows(kD3D11CbVsOtherMatrixMembers), {}},
      {"cbD3D11_CONST_BUFFER_PS_BASE", sizeof(D3D11CbPsBase), Rows(kD3D11CbPsBaseMembers), {}},
      {"cbD3D11_CONST_BUFFER_PS_SHADOWMAP", sizeof(D3D11CbPsShadowMap), Rows(kD3D11CbPsShadowMapMembers),
       Rows(kD3D11ShadowMapBlockMembers)},
      {"cbFilterSsao", sizeof(D3D11CbSsao), Rows(kD3D11CbSsaoMembers), {}},
  };
  std::map<std::string, Block> blocks = ReflectedBlocks(kLayoutProbeVS, sizeof kLayoutProbeVS);
  for (const auto& [name, block] : ReflectedBlocks(kLayoutProbePS, sizeof kLayoutProbePS)) blocks[name] = block;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    const auto found = blocks.find(c.block);
    ASSERT_NE(blocks.end(), found) << "the probes do not use this block";
    EXPECT_EQ(c.size, found->second.size);
    ExpectSameLayout(found->second.fields, c.rows, true);
    if (!c.structRows.empty()) ExpectSameLayout(found->second.fields[0].members, c.structRows, false);
  }
}

}  // namespace
