// The hardware filter back ends' shared decisions: the target and copy of
// every pass, work-target sizes, the shader file tables and the RGBA-mix
// variant choice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Filter/RzFilterHardware.h"

using namespace ReRaz;

namespace {

struct PlanCase {
  const char* what;
  FilterPassFacts facts;
  int targetIsDest, targetSlot, copySource, copySlot;
};

// facts: source graph, dest graph, source = dest, dest drawable, same needs
// work flag (Direct3D 9), work flag, pass index, pass count, source plain.
const PlanCase kPlans[] = {
    {"one pass A into render target B", {1, 1, 0, 1, 0, 0, 0, 1, 1}, 1, -1, 0, 0},
    {"one pass in place", {1, 1, 1, 1, 0, 0, 0, 1, 1}, 0, 1, 0, 0},
    {"one pass into a graph that is no render target", {1, 1, 0, 0, 0, 0, 0, 1, 1}, 0, 1, 0, 0},
    {"one pass to the back screen", {1, 0, 0, 1, 0, 1, 0, 1, 1}, 1, -1, 0, 0},
    {"moved rectangle A into B", {1, 1, 0, 1, 0, 1, 0, 1, 1}, 1, -1, 0, 0},
    {"Gauss A into B, pass 0", {1, 1, 0, 1, 0, 1, 0, 2, 1}, 0, 0, 0, 1},
    {"Gauss A into B, pass 1", {1, 1, 0, 1, 0, 1, 1, 2, 1}, 1, -1, 0, 0},
    {"Gauss in place, pass 0", {1, 1, 1, 1, 0, 1, 0, 2, 1}, 0, 0, 0, 1},
    {"Gauss in place, pass 1", {1, 1, 1, 1, 0, 1, 1, 2, 1}, 0, 1, 0, 0},
    {"SSAO into B, pass 0", {1, 1, 0, 1, 0, 1, 0, 3, 1}, 1, -1, 0, 0},
    {"SSAO into B, pass 1", {1, 1, 0, 1, 0, 1, 1, 3, 1}, 0, 0, 0, 1},
    {"SSAO into B, pass 2", {1, 1, 0, 1, 0, 1, 2, 3, 1}, 1, -1, 0, 0},
    {"SSAO in place, pass 0", {1, 1, 1, 1, 0, 1, 0, 3, 1}, 0, 1, 0, 0},
    {"SSAO in place, pass 1", {1, 1, 1, 1, 0, 1, 1, 3, 1}, 0, 0, 0, 1},
    {"SSAO in place, pass 2", {1, 1, 1, 1, 0, 1, 2, 3, 1}, 0, 1, 0, 0},
    {"tiled source copied in pass 0", {1, 1, 0, 1, 0, 0, 0, 1, 0}, 1, -1, 1, 0},
    {"tiled source in place: copy into the other slot", {1, 1, 1, 1, 0, 0, 0, 1, 0}, 0, 1, 1, 0},
    {"tiled source read from the work target in pass 1", {1, 1, 0, 1, 0, 1, 1, 2, 0}, 1, -1, 0, 0},
    {"shadow-map source is never copied", {0, 1, 0, 1, 0, 0, 0, 1, 0}, 1, -1, 0, 0},
    {"Direct3D 9: in place without the work flag", {1, 1, 1, 1, 1, 0, 0, 1, 1}, 1, -1, 0, 0},
    {"Direct3D 9: in place with the work flag", {1, 1, 1, 1, 1, 1, 0, 1, 1}, 0, 1, 0, 0},
};

TEST(FilterPassPlan, TargetsAndCopiesOfEveryFraming) {
  for (const PlanCase& c : kPlans) {
    const FilterPassPlan plan = PlanFilterPass(c.facts);
    EXPECT_EQ(c.targetIsDest, plan.targetIsDest) << c.what;
    if (!c.targetIsDest) {
      EXPECT_EQ(c.targetSlot, plan.targetSlot) << c.what;
    }
    EXPECT_EQ(c.copySource, plan.copySource) << c.what;
    if (c.copySource) {
      EXPECT_EQ(c.copySlot, plan.copySlot) << c.what;
    }
  }
}

TEST(FilterPassPlan, WorkSidesArePowersOfTwo) {
  const int sides[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {200, 8}, {256, 8}, {257, 9}, {300, 9}, {131072, 17}};
  for (const auto& s : sides) EXPECT_EQ(s[1], FilterWorkExponent(s[0])) << s[0];
  EXPECT_EQ(((1 * 18 + 9) * 18 + 8) * 2 + 1, FilterWorkIndex(1, 9, 8, 1));
}

TEST(FilterPassPlan, WorkTargetCoversTheResultAtTheDestinationPosition) {
  GraphFilterInfo info{};
  info.source = -1;  // no graph: the texture size reads as 0
  info.srcX1 = 10, info.srcY1 = 20, info.srcX2 = 310, info.srcY2 = 220;
  info.destX = 100, info.destY = 50;
  info.divisor = 1;
  int32_t w = 0, h = 0;
  FilterWorkSize(info, 0, &w, &h);
  EXPECT_EQ(400, w);
  EXPECT_EQ(250, h);
  info.divisor = 4;
  FilterWorkSize(info, 0, &w, &h);
  EXPECT_EQ(175, w);
  EXPECT_EQ(100, h);
}

TEST(FilterShaderNames, TablesOfBothBackEnds) {
  struct Row {
    int backEnd, number;
    const char* name;
  };
  const Row rows[] = {
      {kFilterShadersD3D11, kFsMono, "Mono.pso"},
      {kFilterShadersD3D11, 15, "BrightClipFillGreater_PMA.pso"},
      {kFilterShadersD3D11, 18, "Hsb_HSB_BASE.pso"},
      {kFilterShadersD3D11, 21, "Hsb_HSB_HLOCK_PMA.pso"},
      {kFilterShadersD3D11, 22, nullptr},
      {kFilterShadersD3D9, 18, "Hsb_RGB_TO_HSB.pso"},
      {kFilterShadersD3D9, 23, "Hsb_HSB_HLOCK_PMA.pso"},
      {kFilterShadersD3D11, 7, nullptr},
      {kFilterShadersD3D11, 43, "Lanczos3.pso"},
      {kFilterShadersD3D11, 46, "SSAO_MIX.pso"},
      {kFilterShadersD3D11, 47, "FloatColorScale.pso"},
      {kFilterShadersD3D11, 48, "BasBF_Normal.pso"},
      {kFilterShadersD3D11, 49, nullptr},
      {kFilterShadersD3D11, 48 + 33, "BasBF_Multiple_AOnly_PMA.pso"},
      {kFilterShadersD3D9, 44 + 35, "BasBF_Mask_PMA.pso"},
      {kFilterShadersD3D11, 85, "RGBAMix_Base_PMA.pso"},
      {kFilterShadersD3D9, 80, "RGBAMix_Base.pso"},
      {kFilterShadersD3D9, 82, nullptr},
      {kFilterShadersD3D11, 86, nullptr},
  };
  for (const Row& r : rows) {
    const char* name = FilterShaderFileName(r.backEnd, r.number);
    if (!r.name) {
      EXPECT_EQ(nullptr, name) << r.number;
    } else {
      ASSERT_NE(nullptr, name) << r.number;
      EXPECT_STREQ(r.name, name) << r.number;
    }
  }
  // Both back ends keep a shader role in the same cache slot.
  EXPECT_EQ(FilterShaderCacheIndex(kFilterShadersD3D11, 48 + 7), FilterShaderCacheIndex(kFilterShadersD3D9, 44 + 7));
  EXPECT_EQ(84, FilterShaderCacheIndex(kFilterShadersD3D9, 80));
}

struct MixCase {
  int codes[4];
  int pm, sameLayout;
  int kind, slot, swap;
  int adjusted[4];
  const char* file;
};

const MixCase kMixes[] = {
    // Source channels only: a precompiled entry.
    {{2, 1, 0, 3}, 0, 1, kRgbaMixTable, (((2 * 4 + 1) * 4 + 0) * 4 + 3) * 2, 0, {2, 1, 0, 3}, ""},
    {{0, 1, 2, 3}, 1, 1, kRgbaMixTable, (((0 * 4 + 1) * 4 + 2) * 4 + 3) * 2 + 1, 0, {0, 1, 2, 3}, ""},
    // Blend channels only: the graphs exchanged, the same entry.
    {{6, 5, 4, 7}, 0, 1, kRgbaMixTable, (((2 * 4 + 1) * 4 + 0) * 4 + 3) * 2, 1, {2, 1, 0, 3}, ""},
    // The source's colour and a blend alpha: the file of letters R, G, B and A.
    {{0, 1, 2, 7}, 0, 1, kRgbaMixNamedRgb, 3 * 2, 0, {0, 1, 2, 7}, "RGBAMix_SRSGSBBA.pso"},
    {{4, 5, 6, 3}, 1, 1, kRgbaMixNamedRgb, 3 * 2 + 1, 1, {0, 1, 2, 7}, "RGBAMix_SRSGSBBA_PMA.pso"},
    // One channel three times.
    {{1, 1, 1, 4}, 0, 1, kRgbaMixNamedGrey, (0 + 1 * 4) * 2, 0, {1, 1, 1, 4}, "RGBAMix_SGSGSGBR.pso"},
    {{6, 6, 6, 0}, 0, 1, kRgbaMixNamedGrey, (0 + 2 * 4) * 2, 1, {2, 2, 2, 4}, "RGBAMix_SBSBSBBR.pso"},
    // The game's mixes and anything else: the general shader.
    {{0, 1, 2, 12}, 1, 1, kRgbaMixGeneral, 48 + 37, 0, {0, 1, 2, 12}, "RGBAMix_Base_PMA.pso"},
    {{15, 15, 15, 11}, 1, 1, kRgbaMixGeneral, 48 + 37, 0, {15, 15, 15, 11}, "RGBAMix_Base_PMA.pso"},
    {{2, 5, 0, 3}, 0, 1, kRgbaMixGeneral, 48 + 36, 0, {2, 5, 0, 3}, "RGBAMix_Base.pso"},
    {{3, 3, 3, 4}, 0, 1, kRgbaMixGeneral, 48 + 36, 0, {3, 3, 3, 4}, "RGBAMix_Base.pso"},
    // A blend graph of another size: the general shader even for source codes.
    {{2, 1, 0, 3}, 0, 0, kRgbaMixGeneral, 48 + 36, 0, {2, 1, 0, 3}, "RGBAMix_Base.pso"},
};

TEST(RgbaMixVariant, ChoiceByCodesAndLayout) {
  for (const MixCase& m : kMixes) {
    const std::string what = std::to_string(m.codes[0]) + "," + std::to_string(m.codes[1]) + "," +
                             std::to_string(m.codes[2]) + "," + std::to_string(m.codes[3]);
    const RgbaMixChoice c = ChooseRgbaMixVariant(m.codes, m.pm, m.sameLayout, kFilterShadersD3D11);
    EXPECT_EQ(m.kind, c.kind) << what;
    EXPECT_EQ(m.slot, c.slot) << what;
    EXPECT_EQ(m.swap, c.swap) << what;
    EXPECT_EQ(0, std::memcmp(m.adjusted, c.codes, sizeof c.codes)) << what;
    if (m.kind != kRgbaMixTable) {
      EXPECT_STREQ(m.file, c.fileName) << what;
    }
  }
  // The general shaders live at the Direct3D 11 numbers of the cache on both back ends.
  FilterShaderCache cache{};
  const int codes[4] = {0, 1, 2, 12};
  EXPECT_EQ(&cache.shader[85],
            RgbaMixCacheSlot(cache, ChooseRgbaMixVariant(codes, 1, 1, kFilterShadersD3D9), kFilterShadersD3D9));
}

}  // namespace
