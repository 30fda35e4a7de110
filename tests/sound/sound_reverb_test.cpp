// The built-in reverb presets converted into the reverb effect's native
// parameters: chosen rows against values worked out by hand (levels to
// decibels, the decay ratio moved into the EQ, delays clamped), and every
// preset within the effect's ranges.
#include <gtest/gtest.h>

#include <cstring>

#include "Sound/RzSoundReverb.h"

using namespace ReRaz;

namespace {

struct Row {
  int index;
  const char* name;
  float roomMain, roomHF;
  int lowEQ, highEQ;
  float decayTime;
  uint32_t reflectionsDelay;
  int reverbDelay;
  int diffusion;
  float reflectionsGain, reverbGain;
};

const Row kRows[] = {
    // Room -10000 is the silent default; 4 log10(0.5) = -1.2 -> one EQ step.
    {0, "Default", -100.0f, 0.0f, 8, 7, 1.00f, 20, 40, 15, -100.0f, -100.0f},
    // 4 log10(0.83) = -0.32 truncates to 0: no EQ step.
    {1, "Generic", -10.0f, -1.0f, 8, 8, 1.49f, 7, 11, 15, -26.02f, 2.0f},
    // 4 log10(0.1) = -4: four EQ steps; 1 ms stays 1.
    {2, "PaddedCell", -10.0f, -60.0f, 8, 4, 0.17f, 1, 2, 15, -12.04f, 2.07f},
    // A ratio above 1 multiplies the decay time; -4 log10(1.3) truncates to 0.
    {9, "Cave", -10.0f, 0.0f, 8, 8, 2.91f * 1.30f, 15, 22, 15, -6.02f, -3.02f},
    // 88 ms of reverb delay is cut to 84; diffusion 79 % -> 11 of 15.
    {16, "Forest", -10.0f, -33.0f, 8, 7, 1.49f, 162, 84, 11, -25.60f, -6.13f},
    // 300 ms of reflections delay is cut to 299; 4 log10(0.21) -> -2.
    {18, "Mountains", -10.0f, -25.0f, 8, 6, 1.49f, 299, 84, 4, -27.80f, -20.14f},
    {29, "Plate", -10.0f, -2.0f, 8, 8, 1.30f, 2, 10, 15, 0.0f, 0.0f},
};

TEST(SoundReverb, PresetsConvertAsWorkedOut) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ASSERT_STREQ(GetSoundReverbPresetName(row.index), row.name);
    SoundReverbNative n;
    std::memset(&n, 0xCD, sizeof n);
    ConvertSoundReverbI3DL2ToNative(*GetSoundReverbPreset(row.index), &n);
    EXPECT_FLOAT_EQ(n.RoomFilterMain, row.roomMain);
    EXPECT_FLOAT_EQ(n.RoomFilterHF, row.roomHF);
    EXPECT_EQ(n.LowEQGain, row.lowEQ);
    EXPECT_EQ(n.HighEQGain, row.highEQ);
    EXPECT_FLOAT_EQ(n.DecayTime, row.decayTime);
    EXPECT_EQ(n.ReflectionsDelay, row.reflectionsDelay);
    EXPECT_EQ(n.ReverbDelay, row.reverbDelay);
    EXPECT_EQ(n.EarlyDiffusion, row.diffusion);
    EXPECT_EQ(n.LateDiffusion, row.diffusion);
    EXPECT_FLOAT_EQ(n.ReflectionsGain, row.reflectionsGain);
    EXPECT_FLOAT_EQ(n.ReverbGain, row.reverbGain);
    // What I3DL2 has no word for: the effect's defaults.
    EXPECT_EQ(n.RearDelay, 5);
    EXPECT_EQ(n.PositionLeft, 6);
    EXPECT_EQ(n.PositionRight, 6);
    EXPECT_EQ(n.PositionMatrixLeft, 27);
    EXPECT_EQ(n.PositionMatrixRight, 27);
    EXPECT_EQ(n.LowEQCutoff, 4);
    EXPECT_EQ(n.HighEQCutoff, 6);
    EXPECT_FLOAT_EQ(n.RoomSize, 100.0f);
    EXPECT_FLOAT_EQ(n.WetDryMix, 100.0f);
    EXPECT_FLOAT_EQ(n.RoomFilterFreq, 5000.0f);
    EXPECT_EQ(n.DisableLateField, 0);
  }
}

TEST(SoundReverb, EveryPresetIsWithinTheEffectsRanges) {
  for (int i = 0; i < kSoundReverbPresetCount; ++i) {
    SCOPED_TRACE(GetSoundReverbPresetName(i));
    SoundReverbNative n;
    ConvertSoundReverbI3DL2ToNative(*GetSoundReverbPreset(i), &n);
    EXPECT_GE(n.ReflectionsDelay, 1u);
    EXPECT_LE(n.ReflectionsDelay, 299u);
    EXPECT_LE(n.ReverbDelay, 84);
    EXPECT_LE(n.EarlyDiffusion, 15);
    EXPECT_LE(n.LowEQGain, 8);
    EXPECT_LE(n.HighEQGain, 8);
    EXPECT_GE(n.RoomFilterMain, -100.0f);
    EXPECT_LE(n.RoomFilterMain, 0.0f);
    EXPECT_GT(n.DecayTime, 0.0f);
  }
  EXPECT_EQ(GetSoundReverbPreset(-1), nullptr);
  EXPECT_EQ(GetSoundReverbPreset(kSoundReverbPresetCount), nullptr);
  EXPECT_EQ(GetSoundReverbPresetName(kSoundReverbPresetCount), nullptr);
}

}  // namespace
