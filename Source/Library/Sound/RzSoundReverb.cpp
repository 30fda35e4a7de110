// The built-in environment reverb presets and their conversion into the
// reverb effect's native parameters (see RzSoundReverb.h).
#include "Sound/RzSoundReverb.h"

#include <cmath>

namespace ReRaz {

namespace {

// The standard I3DL2 environment list, in its usual order. Columns: wet/dry
// mix, room, room HF, room roll-off, decay time, decay HF ratio, reflections,
// reflections delay, reverb, reverb delay, diffusion, density, HF reference.
#define RZ_SOUND_REVERB_PRESETS(X)                                                                       \
  X(Default, 100, -10000, 0, 0.0f, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100.0f, 100.0f, 5000.0f) \
  X(Generic, 100, -1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f)   \
  X(PaddedCell, 100, -1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f) \
  X(Room, 100, -1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f)       \
  X(Bathroom, 100, -1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f)  \
  X(LivingRoom, 100, -1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f) \
  X(StoneRoom, 100, -1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f)   \
  X(Auditorium, 100, -1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f) \
  X(ConcertHall, 100, -1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f) \
  X(Cave, 100, -1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f)         \
  X(Arena, 100, -1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f)      \
  X(Hangar, 100, -1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f)   \
  X(CarpetedHallway, 100, -1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, \
    5000.0f)                                                                                               \
  X(Hallway, 100, -1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f)   \
  X(StoneCorridor, 100, -1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f,      \
    5000.0f)                                                                                               \
  X(Alley, 100, -1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f)      \
  X(Forest, 100, -1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f)   \
  X(City, 100, -1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f)    \
  X(Mountains, 100, -1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f) \
  X(Quarry, 100, -1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f)  \
  X(Plain, 100, -1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f)   \
  X(ParkingLot, 100, -1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f) \
  X(SewerPipe, 100, -1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f)    \
  X(UnderWater, 100, -1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f) \
  X(SmallRoom, 100, -1000, -600, 0.0f, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f)  \
  X(MediumRoom, 100, -1000, -600, 0.0f, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f, 5000.0f) \
  X(LargeRoom, 100, -1000, -600, 0.0f, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f) \
  X(MediumHall, 100, -1000, -600, 0.0f, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f) \
  X(LargeHall, 100, -1000, -600, 0.0f, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f) \
  X(Plate, 100, -1000, -200, 0.0f, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f)

// The preset name is dropped and the other 13 columns fill a SoundReverbI3DL2 by position, so the
// column order of the list and the member order of the struct must change together. Most
// neighbouring members convert into each other, so a swapped pair would still compile.
#define RZ_REVERB_ROW(name, ...) {__VA_ARGS__},
const SoundReverbI3DL2 kPresets[] = {RZ_SOUND_REVERB_PRESETS(RZ_REVERB_ROW)};
#undef RZ_REVERB_ROW
#define RZ_REVERB_NAME(name, ...) #name,
// Expanding the same list again keeps name i with preset i. A preset added to the list lands in
// both arrays at once.
const char* const kPresetNames[] = {RZ_SOUND_REVERB_PRESETS(RZ_REVERB_NAME)};
#undef RZ_REVERB_NAME
// The two getters check an index against this count and nothing else, so a list shorter than the
// count would let them read past the arrays.
static_assert(sizeof(kPresets) / sizeof(kPresets[0]) == kSoundReverbPresetCount, "30 presets");

// Native parameters I3DL2 has no word for: the effect's own defaults.
constexpr uint8_t kRearDelay = 5;            // ms
constexpr uint8_t kPosition = 6;
constexpr uint8_t kPositionMatrix = 27;
constexpr uint8_t kLowEQCutoff = 4;
constexpr uint8_t kHighEQCutoff = 6;
constexpr float kRoomSize = 100.0f;          // feet
constexpr uint8_t kNeutralEQGain = 8;        // 0 dB
constexpr float kMaxReflectionsDelay = 300;  // ms, exclusive
constexpr float kMaxReverbDelay = 85;        // ms, exclusive
constexpr float kMaxDiffusion = 15;

}  // namespace

// The pointer leads into a constant table that lasts for the whole run, so callers neither free
// nor change it. Both -1 and 30 give null.
const SoundReverbI3DL2* GetSoundReverbPreset(int index) {
  return index >= 0 && index < kSoundReverbPresetCount ? &kPresets[index] : nullptr;
}

const char* GetSoundReverbPresetName(int index) {
  return index >= 0 && index < kSoundReverbPresetCount ? kPresetNames[index] : nullptr;
}

// Writes each member of out, so the caller need not clear it first. Only RoomRolloffFactor of the
// input goes unused.
void ConvertSoundReverbI3DL2ToNative(const SoundReverbI3DL2& in, SoundReverbNative* out) {
  out->RearDelay = kRearDelay;
  out->PositionLeft = out->PositionRight = kPosition;
  out->PositionMatrixLeft = out->PositionMatrixRight = kPositionMatrix;
  out->RoomSize = kRoomSize;
  out->LowEQCutoff = kLowEQCutoff;
  out->HighEQCutoff = kHighEQCutoff;
  // Hundredths of a decibel become decibels, so -1000 gives -10 dB. The cast comes before the
  // division to keep the fraction: -454 has to give -4.54, not -4.
  out->RoomFilterMain = (float)in.Room / 100.0f;
  out->RoomFilterHF = (float)in.RoomHF / 100.0f;
  // A decay ratio above 1 lengthens the low end instead: 4 EQ steps per decade.
  if (in.DecayHFRatio >= 1.0f) {
    // The cast truncates towards zero, so the low gain first moves at a ratio of about 1.78.
    // Cave's 1.30 gives -0.46, which becomes 0 and the neutral gain 8, while a ratio of 10 gives
    // -4 and gain 4.
    int32_t index = (int32_t)(-4.0 * std::log10(in.DecayHFRatio));
    // The floor keeps index + 8 at 0 or more. Without it, -9 would become -1 and wrap to 255 in
    // the unsigned byte.
    if (index < -8) index = -8;
    out->LowEQGain = (uint8_t)(index < 0 ? index + 8 : 8);
    out->HighEQGain = kNeutralEQGain;
    // The native decay time then stands for the longer low end: Cave's 2.91 s times 1.30 is about
    // 3.78 s.
    out->DecayTime = in.DecayTime * in.DecayHFRatio;
  } else {
    // Ratios below 1 have a negative logarithm, so the sign is not flipped here. A ratio of 0.50
    // gives -1.2, index -1 and high gain 7; Mountains' 0.21 gives -2.7, index -2 and gain 6.
    int32_t index = (int32_t)(4.0 * std::log10(in.DecayHFRatio));
    if (index < -8) index = -8;
    out->LowEQGain = kNeutralEQGain;
    out->HighEQGain = (uint8_t)(index < 0 ? index + 8 : 8);
    out->DecayTime = in.DecayTime;
  }
  float reflectionsDelay = in.ReflectionsDelay * 1000.0f;
  // The limit itself is out of range, so the clamp goes one below it: Mountains' 0.300 s is 300 ms
  // and becomes 299.
  if (reflectionsDelay >= kMaxReflectionsDelay) reflectionsDelay = kMaxReflectionsDelay - 1;
  else if (reflectionsDelay <= 1) reflectionsDelay = 1;
  out->ReflectionsDelay = (uint32_t)reflectionsDelay;
  float reverbDelay = in.ReverbDelay * 1000.0f;
  // Forest's 88 ms and the 100 ms of Mountains and Plain all become 84. The limit also keeps long
  // delays within the one-byte field.
  if (reverbDelay >= kMaxReverbDelay) reverbDelay = kMaxReverbDelay - 1;
  out->ReverbDelay = (uint8_t)reverbDelay;
  out->ReflectionsGain = (float)in.Reflections / 100.0f;
  out->ReverbGain = (float)in.Reverb / 100.0f;
  // Percent is scaled to 0 .. 15 and the fraction dropped: 100 gives 15, Forest's 79 gives 11.85
  // and so 11, City's 50 gives 7.
  out->EarlyDiffusion = (uint8_t)(kMaxDiffusion * in.Diffusion / 100.0f);
  // I3DL2 has a single diffusion value, so the early and late stages share it.
  out->LateDiffusion = out->EarlyDiffusion;
  out->Density = in.Density;
  out->RoomFilterFreq = in.HFReference;
  out->WetDryMix = in.WetDryMix;
  // Zero keeps the late reverb on. A caller passing only the first 52 bytes leaves this member
  // out.
  out->DisableLateField = 0;
}

}  // namespace ReRaz
