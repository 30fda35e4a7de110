// The engine's register numbers against the shader side: a probe compiled
// from RzD3D9Registers.hlsli, whose constant table says where the compiler
// put each name, must find every register where the renderer writes it, and
// no two of them may share a register.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RegisterProbePS.h"
#include "RegisterProbeVS.h"
#include "D3D9/Windows/RzD3D9State.h"
#include "Graphics/RzShaderCode.h"

using namespace ReRaz;

namespace {

struct Placed {
  std::string name;
  int first, count;
};

// The constant table's entries: name, first register and register count.
std::vector<Placed> ConstantsOf(const unsigned char* code, size_t size) {
  ShaderConstantTable table;
  std::vector<Placed> out;
  if (ReadShaderConstantTable(code, size, &table) < 0 || !table.entries) return out;
  const uint8_t* tableStart = code + 12;  // after the version, comment and CTAB tokens
  for (uint32_t i = 0; i < table.count; ++i) {
    const uint8_t* e = table.entries + i * kShaderConstantInfoSize;
    uint32_t nameOffset;
    uint16_t first, count;
    std::memcpy(&nameOffset, e, 4);
    std::memcpy(&first, e + 6, 2);
    std::memcpy(&count, e + 8, 2);
    out.push_back(Placed{reinterpret_cast<const char*>(tableStart + nameOffset), first, count});
  }
  return out;
}

void ExpectPlaced(const std::vector<Placed>& placed, const std::vector<Placed>& wanted) {
  ASSERT_EQ(placed.size(), wanted.size());
  for (const Placed& w : wanted) {
    SCOPED_TRACE(w.name);
    const Placed* p = nullptr;
    for (const Placed& c : placed)
      if (c.name == w.name) p = &c;
    ASSERT_NE(p, nullptr) << "not in the probe's table";
    EXPECT_EQ(p->first, w.first);
    EXPECT_EQ(p->count, w.count);
  }
  for (size_t i = 0; i < placed.size(); ++i)
    for (size_t j = i + 1; j < placed.size(); ++j) {
      const Placed &a = placed[i], &b = placed[j];
      EXPECT_TRUE(a.first + a.count <= b.first || b.first + b.count <= a.first) << a.name << " and " << b.name;
    }
}

TEST(D3D9Registers, PixelRegistersAreWhereTheRendererWritesThemAndApart) {
  ExpectPlaced(ConstantsOf(kRegisterProbePS, sizeof kRegisterProbePS),
               {{"TextureFactor", 5, 1},
                {"LightTerms", kD3D9PsLightTerms, 3 * 4},
                {"DrawAddColor", kD3D9PsDrawAddColor, 1},
                {"ShadowMapTerms", kD3D9PsShadowMapTerms, kD3D9PsShadowMapTermRegisters}});
}

TEST(D3D9Registers, VertexRegistersAreWhereTheRendererWritesThemAndApart) {
  ExpectPlaced(ConstantsOf(kRegisterProbeVS, sizeof kRegisterProbeVS),
               {{"ShadowMapLightViewProjection", kD3D9VsShadowMapMatrices, (int)sizeof(D3D9VsShadowMapMatrices) / 16},
                {"ScreenToClip", 98, 1}});
}

}  // namespace
