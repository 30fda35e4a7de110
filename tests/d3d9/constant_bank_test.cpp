// The layered shader-constant bank against a recording sink: range lists,
// which layer's value the device holds, what reaches the device and in how
// many runs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3D9/RzShaderConstantBank.h"

using namespace ReRaz;

namespace {

struct SentRun {
  int kind, first, count;
  bool always;
};
std::vector<SentRun> g_Sent;
bool g_DeviceReady = true;

int Ready() { return g_DeviceReady ? 1 : 0; }
int Send(int kind, int first, const void*, int count, bool always) {
  if (!g_DeviceReady) return -1;
  g_Sent.push_back(SentRun{kind, first, count, always});
  return 0;
}

// A float register holding (v, v, v, v).
struct Reg {
  float v[4];
};
Reg R(float v) { return Reg{{v, v, v, v}}; }

class ConstantBank : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Sent.clear();
    g_DeviceReady = true;
    bank_ = new ShaderConstantBank{};
    bank_->sink = ShaderConstantSink{Ready, Send};
    Graphics_D3D9_ShaderConstant_Initialize(bank_);
  }
  void TearDown() override { delete bank_; }

  void SetFloat(int layer, int first, std::vector<float> values) {
    std::vector<Reg> regs;
    for (float v : values) regs.push_back(R(v));
    ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_Set(bank_, kShaderConstantVertexFloat, layer, first, regs.data(),
                                                  (int)regs.size(), 1));
  }
  float Device(int reg) const {
    float v;
    std::memcpy(&v, bank_->deviceImage[kShaderConstantVertexFloat][reg], 4);
    return v;
  }
  ShaderConstantBank* bank_ = nullptr;
};

using Ranges = std::vector<std::pair<int, int>>;
Ranges ListOf(const ShaderConstantRangeList& list) {
  Ranges out;
  for (int i = 0; i < list.count; ++i) out.emplace_back(list.ranges[i].first, list.ranges[i].end);
  return out;
}

TEST(ConstantBankRanges, MergeTrimAndSplit) {
  struct Step {
    int add, first, count;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Ranges expected;
  };
  const Case cases[] = {
      {"filling the gap merges both sides", {{1, 0, 4}, {1, 8, 2}, {1, 4, 4}}, {{0, 10}}},
      {"touching on the left merges", {{1, 4, 4}, {1, 0, 4}}, {{0, 8}}},
      {"overlap widens", {{1, 2, 4}, {1, 4, 6}}, {{2, 10}}},
      {"disjoint stays sorted", {{1, 20, 2}, {1, 2, 2}, {1, 10, 1}}, {{2, 4}, {10, 11}, {20, 22}}},
      {"removing the middle splits", {{1, 0, 10}, {0, 3, 2}}, {{0, 3}, {5, 10}}},
      {"removing across two trims both", {{1, 0, 4}, {1, 6, 4}, {0, 2, 6}}, {{0, 2}, {8, 10}}},
      {"removing all empties", {{1, 0, 4}, {0, 0, 4}}, {}},
      {"count 0 changes nothing", {{1, 0, 4}, {1, 9, 0}, {0, 1, 0}}, {{0, 4}}},
  };
  for (const Case& c : cases) {
    ShaderConstantRangeList list{};
    for (const Step& s : c.steps) ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_MarkUseArea(&list, s.add, s.first, s.count));
    EXPECT_EQ(c.expected, ListOf(list)) << c.what;
  }
}

TEST_F(ConstantBank, AnInactiveLayerWaitsUntilItIsSwitchedOn) {
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(bank_, 1));
  g_Sent.clear();
  SetFloat(2, 40, {7});
  EXPECT_TRUE(g_Sent.empty());
  EXPECT_EQ(0.0f, Device(40));
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(bank_, 5));
  ASSERT_EQ(1u, g_Sent.size());
  EXPECT_EQ(40, g_Sent[0].first);
  EXPECT_EQ(1, g_Sent[0].count);
  EXPECT_EQ(7.0f, Device(40));
}

// Layer 3 covers three of layer 0's registers: with mask 9 it wins them, and
// mask 1 hands the three back to layer 0 in one run; registers only layer 0
// set are not sent again.
TEST_F(ConstantBank, TheHighestActiveLayerWinsAndGivesBackInOneRun) {
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(bank_, 1));
  SetFloat(0, 10, {1, 2, 3, 4, 5, 6});
  SetFloat(3, 11, {30, 31, 32});
  EXPECT_EQ(2.0f, Device(11));
  g_Sent.clear();
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(bank_, 9));
  ASSERT_EQ(1u, g_Sent.size());
  EXPECT_EQ(11, g_Sent[0].first);
  EXPECT_EQ(3, g_Sent[0].count);
  EXPECT_TRUE(g_Sent[0].always);
  for (int r = 11; r <= 13; ++r) EXPECT_EQ(30.0f + (r - 11), Device(r)) << r;
  EXPECT_EQ(1.0f, Device(10));

  // Layer 0 writes under layer 3: only its own registers move.
  SetFloat(0, 10, {100, 101, 102, 103, 104, 105});
  EXPECT_EQ(100.0f, Device(10));
  EXPECT_EQ(30.0f, Device(11));
  EXPECT_EQ(104.0f, Device(14));

  g_Sent.clear();
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(bank_, 1));
  ASSERT_EQ(1u, g_Sent.size());
  EXPECT_EQ(11, g_Sent[0].first);
  EXPECT_EQ(3, g_Sent[0].count);
  for (int r = 10; r <= 15; ++r) EXPECT_EQ(100.0f + (r - 10), Device(r)) << r;
  // The same mask again sends nothing.
  g_Sent.clear();
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(bank_, 1));
  EXPECT_TRUE(g_Sent.empty());
}

TEST_F(ConstantBank, ARegisterNoActiveLayerSetsKeepsItsDeviceValue) {
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(bank_, 8));
  SetFloat(3, 60, {9});
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(bank_, 1));
  EXPECT_EQ(9.0f, Device(60));
  EXPECT_EQ(255, bank_->winner[kShaderConstantVertexFloat][60]);
}

TEST_F(ConstantBank, ResettingAnAreaHandsItDownToTheNextLowerLayer) {
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(bank_, 3));
  SetFloat(0, 5, {1, 2});
  SetFloat(1, 5, {10, 20});
  EXPECT_EQ(10.0f, Device(5));
  g_Sent.clear();
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_ResetUseArea(bank_, kShaderConstantVertexFloat, 1, 5, 2));
  ASSERT_EQ(1u, g_Sent.size());
  EXPECT_EQ(1.0f, Device(5));
  EXPECT_EQ(2.0f, Device(6));
  EXPECT_EQ(0, bank_->layers[kShaderConstantVertexFloat][1].used.count);
  // Nothing below: the register keeps the device's value and nothing is sent.
  SetFloat(1, 80, {3});
  g_Sent.clear();
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_ResetUseArea(bank_, kShaderConstantVertexFloat, 1, 80, 1));
  EXPECT_TRUE(g_Sent.empty());
  EXPECT_EQ(3.0f, Device(80));
}

TEST_F(ConstantBank, BoolRegistersAreFourBytes) {
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(bank_, 1));
  const int32_t flags[3] = {1, 0, 1};
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_Set(bank_, kShaderConstantVertexBool, 0, 4, flags, 3, 1));
  int32_t stored[3];
  for (int i = 0; i < 3; ++i) std::memcpy(&stored[i], bank_->deviceImage[kShaderConstantVertexBool][4 + i], 4);
  EXPECT_EQ(1, stored[0]);
  EXPECT_EQ(0, stored[1]);
  EXPECT_EQ(1, stored[2]);
  // Past the 16 bool registers is refused.
  EXPECT_EQ(-1, Graphics_D3D9_ShaderConstant_Set(bank_, kShaderConstantVertexBool, 0, 15, flags, 2, 1));
}

TEST_F(ConstantBank, WithoutADeviceNothingIsSentOrKept) {
  ASSERT_EQ(0, Graphics_D3D9_ShaderConstant_SetUseMask(bank_, 1));
  g_DeviceReady = false;
  const Reg r = R(5);
  EXPECT_EQ(-1, Graphics_D3D9_ShaderConstant_Upload(bank_, kShaderConstantPixelFloat, 0, &r, 1));
  float v;
  std::memcpy(&v, bank_->deviceImage[kShaderConstantPixelFloat][0], 4);
  EXPECT_EQ(0.0f, v);
  EXPECT_EQ(-1, Graphics_D3D9_ShaderConstant_SetUseMask(bank_, 3));
  EXPECT_EQ(-1, Graphics_D3D9_ShaderConstant_UploadDeviceImage(bank_));
}

}  // namespace
