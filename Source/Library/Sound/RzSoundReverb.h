// The 30 built-in environment reverb presets (I3DL2 room parameters) and
// their conversion into the reverb effect's native parameters. Portable:
// the XAudio2 output converts them once at start-up and gives each 3D
// voice's reverb set 0; the host tests check the conversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ReRaz {

// One I3DL2 environment: levels in hundredths of a decibel, times in seconds.
struct SoundReverbI3DL2 {
  float WetDryMix;          // percent
  int32_t Room;
  int32_t RoomHF;
  float RoomRolloffFactor;  // has no native counterpart
  float DecayTime;
  float DecayHFRatio;
  int32_t Reflections;
  float ReflectionsDelay;
  int32_t Reverb;
  float ReverbDelay;
  float Diffusion;          // percent
  float Density;            // percent
  float HFReference;        // Hz
};

#pragma pack(push, 1)
// The reverb effect's parameters as XAudio2 2.8 takes them (56 bytes); 2.7
// takes the first 52 (it has no DisableLateField).
struct SoundReverbNative {
  float WetDryMix;
  uint32_t ReflectionsDelay;  // ms
  uint8_t ReverbDelay;        // ms
  uint8_t RearDelay;          // ms
  uint8_t PositionLeft;
  uint8_t PositionRight;
  uint8_t PositionMatrixLeft;
  uint8_t PositionMatrixRight;
  uint8_t EarlyDiffusion;
  uint8_t LateDiffusion;
  uint8_t LowEQGain;
  uint8_t LowEQCutoff;
  uint8_t HighEQGain;
  uint8_t HighEQCutoff;
  float RoomFilterFreq;
  float RoomFilterMain;  // dB
  float RoomFilterHF;    // dB
  float ReflectionsGain;  // dB
  float ReverbGain;       // dB
  float DecayTime;
  float Density;
  float RoomSize;
  int32_t DisableLateField;
};
#pragma pack(pop)
static_assert(sizeof(SoundReverbNative) == 56, "XAudio2 2.8 reverb parameter layout");
static_assert(offsetof(SoundReverbNative, RoomFilterFreq) == 20, "XAudio2 reverb parameter layout");
static_assert(offsetof(SoundReverbNative, DisableLateField) == 52, "the 2.7 layout is the first 52 bytes");
constexpr uint32_t kSoundReverbNativeBytes27 = 52;

constexpr int kSoundReverbPresetCount = 30;
// Preset `index` (0 .. 29; 0 is "Default", a silent reverb); null past the ends.
const SoundReverbI3DL2* GetSoundReverbPreset(int index);
const char* GetSoundReverbPresetName(int index);
// The published I3DL2-to-native mapping: reflections delay kept within
// 1 .. 299 ms, reverb delay below 85 ms, the decay's high-frequency ratio
// moved into the EQ gains.
void ConvertSoundReverbI3DL2ToNative(const SoundReverbI3DL2& in, SoundReverbNative* out);

}  // namespace ReRaz
