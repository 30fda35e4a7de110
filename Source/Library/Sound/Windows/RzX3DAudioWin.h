// Our own declarations of the positional-audio library that comes with
// XAudio2 (the toolchain ships none): the records X3DAudioCalculate reads and
// writes, its flags, and the two entry points, which the XAudio2 output takes
// from XAudio2_8.dll or from X3DAudio1_x.dll by name. Byte-packed records, as
// the library lays them out; only RzSoundXAudio2Win.cpp includes this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ReRaz {

#pragma pack(push, 1)
struct D_X3DAUDIO_VECTOR {
  float x, y, z;
};

struct D_X3DAUDIO_CONE {
  float InnerAngle;  // radians
  float OuterAngle;
  float InnerVolume;
  float OuterVolume;
  float InnerLPF;
  float OuterLPF;
  float InnerReverb;
  float OuterReverb;
};

struct D_X3DAUDIO_DISTANCE_CURVE_POINT {
  float Distance;  // normalised: 0 .. 1 of the curve distance scaler
  float DSPSetting;
};

struct D_X3DAUDIO_DISTANCE_CURVE {
  D_X3DAUDIO_DISTANCE_CURVE_POINT* pPoints;
  uint32_t PointCount;
};

struct D_X3DAUDIO_LISTENER {
  D_X3DAUDIO_VECTOR OrientFront;
  D_X3DAUDIO_VECTOR OrientTop;
  D_X3DAUDIO_VECTOR Position;
  D_X3DAUDIO_VECTOR Velocity;
  D_X3DAUDIO_CONE* pCone;
};

struct D_X3DAUDIO_EMITTER {
  D_X3DAUDIO_CONE* pCone;
  D_X3DAUDIO_VECTOR OrientFront;
  D_X3DAUDIO_VECTOR OrientTop;
  D_X3DAUDIO_VECTOR Position;
  D_X3DAUDIO_VECTOR Velocity;
  float InnerRadius;
  float InnerRadiusAngle;
  uint32_t ChannelCount;
  float ChannelRadius;
  float* pChannelAzimuths;
  D_X3DAUDIO_DISTANCE_CURVE* pVolumeCurve;
  D_X3DAUDIO_DISTANCE_CURVE* pLFECurve;
  D_X3DAUDIO_DISTANCE_CURVE* pLPFDirectCurve;
  D_X3DAUDIO_DISTANCE_CURVE* pLPFReverbCurve;
  D_X3DAUDIO_DISTANCE_CURVE* pReverbCurve;
  float CurveDistanceScaler;
  float DopplerScaler;
};

struct D_X3DAUDIO_DSP_SETTINGS {
  float* pMatrixCoefficients;  // SrcChannelCount x DstChannelCount, filled by the call
  float* pDelayTimes;
  uint32_t SrcChannelCount;
  uint32_t DstChannelCount;
  float LPFDirectCoefficient;
  float LPFReverbCoefficient;
  float ReverbLevel;
  float DopplerFactor;
  float EmitterToListenerAngle;
  float EmitterToListenerDistance;
  float EmitterVelocityComponent;
  float ListenerVelocityComponent;
};
#pragma pack(pop)
static_assert(sizeof(D_X3DAUDIO_CONE) == 32, "X3DAudio cone layout");
static_assert(sizeof(D_X3DAUDIO_LISTENER) == 56, "X3DAudio listener layout");
static_assert(offsetof(D_X3DAUDIO_EMITTER, InnerRadius) == 56, "X3DAudio emitter layout");
static_assert(offsetof(D_X3DAUDIO_EMITTER, pChannelAzimuths) == 72, "X3DAudio emitter layout");
static_assert(sizeof(D_X3DAUDIO_EMITTER) == 128, "X3DAudio emitter layout");
static_assert(sizeof(D_X3DAUDIO_DSP_SETTINGS) == 56, "X3DAudio DSP settings layout");

// The library's per-speaker-layout state.
constexpr size_t kX3DAudioHandleBytes = 20;
using D_X3DAUDIO_HANDLE = uint8_t[kX3DAudioHandleBytes];

// Speed of sound in metres per second, the library's usual constant.
constexpr float kX3DAudioSpeedOfSound = 343.5f;

enum : uint32_t {
  kX3DAudioCalculateMatrix = 0x00000001,
  kX3DAudioCalculateDelay = 0x00000002,
  kX3DAudioCalculateLpfDirect = 0x00000004,
  kX3DAudioCalculateLpfReverb = 0x00000008,
  kX3DAudioCalculateReverb = 0x00000010,
  kX3DAudioCalculateDoppler = 0x00000020,
  kX3DAudioCalculateEmitterAngle = 0x00000040,
  kX3DAudioCalculateZeroCenter = 0x00010000,
  kX3DAudioCalculateRedirectToLfe = 0x00020000,
};

// The low-frequency speaker bit of a channel mask.
constexpr uint32_t kSpeakerLowFrequency = 0x8;

// 2.8 returns an HRESULT; the 1.x libraries return nothing (not read).
using D_X3DAudioInitialize = long(__stdcall*)(uint32_t speakerChannelMask, float speedOfSound,
                                              D_X3DAUDIO_HANDLE instance);
using D_X3DAudioCalculate = void(__stdcall*)(const D_X3DAUDIO_HANDLE instance, const D_X3DAUDIO_LISTENER* listener,
                                             const D_X3DAUDIO_EMITTER* emitter, uint32_t flags,
                                             D_X3DAUDIO_DSP_SETTINGS* dsp);

}  // namespace ReRaz
