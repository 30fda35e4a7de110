// A caller's compiled shader before the Direct3D 9 renderer takes it: the
// token-stream check and the constant table read from the code, which must
// lie inside the comment that holds it and the comment inside the code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Graphics/RzShaderCode.h"

namespace {

using ReRaz::IsShaderTokenStream;
using ReRaz::ReadShaderConstantTable;
using ReRaz::ShaderConstantTable;

constexpr uint32_t kPixel30 = 0xFFFF0300u, kVertex20 = 0xFFFE0200u, kEnd = 0x0000FFFFu;

// version, a comment of `commentTokens` tokens holding a table header that
// claims `count` entries (and holds `held` of them), one instruction, the end.
std::vector<uint32_t> ShaderWithTable(uint32_t count, uint32_t held, uint32_t commentTokens = 0) {
  std::vector<uint32_t> t = {kPixel30, 0, 0x42415443u /* CTAB */, 28, 0, kPixel30, count, 28, 0, 0};
  for (uint32_t i = 0; i < held; ++i) {
    for (uint32_t w : {0x100u + i, i << 16 /* register set 0, index i */, 1u, 0u, 0u}) t.push_back(w);
  }
  const uint32_t length = commentTokens ? commentTokens : (uint32_t)t.size() - 2;
  t[1] = 0xFFFEu | length << 16;
  t.push_back(0x02000001u);  // mov with two operands
  t.push_back(0x800F0800u);
  t.push_back(0xA0E40000u);
  t.push_back(kEnd);
  return t;
}

size_t Bytes(const std::vector<uint32_t>& t) { return t.size() * 4; }

TEST(ShaderConstantTable, EntriesLieInsideTheCommentOrTheShaderIsRefused) {
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    size_t size;  // 0: the whole code
    int result;
    uint32_t count;
  };
  const std::vector<uint32_t> plain = {kVertex20, 0x02000001u, 0x800F0800u, 0xA0E40000u, kEnd};
  const auto two = ShaderWithTable(2, 2);
  const Case cases[] = {
      {"no comment after the version: no table", plain, 0, 0, 0},
      {"two entries held", two, 0, 0, 2},
      {"none claimed", ShaderWithTable(0, 0), 0, 0, 0},
      {"three claimed, two held", ShaderWithTable(3, 2), 0, -1, 0},
      {"a count that wraps when multiplied", ShaderWithTable(0xCCCCCCCDu, 2), 0, -1, 0},
      {"comment too short for the header", ShaderWithTable(0, 0, 7), 0, -1, 0},
      {"comment running past the code", ShaderWithTable(2, 2, 0x7FFF), 0, -1, 0},
      {"code cut inside the entries", two, 40 + 20, -1, 0},
      {"code cut right after the comment", two, 8 + 8 * 4 + 2 * 20, 0, 2},
      {"shorter than two tokens", two, 7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShaderConstantTable table{reinterpret_cast<const uint8_t*>(1), 99};
    const size_t size = c.size ? c.size : Bytes(c.code);
    EXPECT_EQ(ReadShaderConstantTable(c.code.data(), size, &table), c.result);
    EXPECT_EQ(table.count, c.count);
    if (c.count) {
      EXPECT_EQ(table.entries, reinterpret_cast<const uint8_t*>(c.code.data()) + 40);
    } else {
      EXPECT_EQ(table.entries, nullptr);
    }
  }
  // The entries read back as written: the second names register 1.
  ShaderConstantTable table;
  ASSERT_EQ(ReadShaderConstantTable(two.data(), Bytes(two), &table), 0);
  uint16_t registerIndex;
  std::memcpy(&registerIndex, table.entries + ReRaz::kShaderConstantInfoSize + 6, 2);
  EXPECT_EQ(registerIndex, 1);
}

TEST(ShaderConstantTable, TokenStreamNeedsItsKindAndAnEndInsideTheSize) {
  const auto code = ShaderWithTable(1, 1);
  const size_t size = Bytes(code);
  EXPECT_TRUE(IsShaderTokenStream(code.data(), size, 1));
  EXPECT_FALSE(IsShaderTokenStream(code.data(), size, 0)) << "a pixel shader given as a vertex shader";
  EXPECT_FALSE(IsShaderTokenStream(code.data(), size - 4, 1)) << "end token cut off";
  EXPECT_FALSE(IsShaderTokenStream(code.data(), size - 1, 1)) << "not whole tokens";
  EXPECT_FALSE(IsShaderTokenStream(code.data(), 4, 1));
  EXPECT_FALSE(IsShaderTokenStream(nullptr, size, 1));
}

}  // namespace
