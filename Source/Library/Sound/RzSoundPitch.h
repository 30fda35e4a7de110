// Load-time pitch change and time stretch (RzSoundPitch.cpp): the sound
// loader hands a decoded soft sound to ApplyLoadPitchAndTimeStretch when the
// load settings ask for either. The two offline kernels also work on plain
// frame arrays, for the benchmark beside their reference transcription.
#pragma once

#include <cstdint>

#include "Sound/RzSound.h"
#include "Sound/RzSoundInternal.h"

namespace ReRaz {

// 0, or the failing step: -1 working copy, -2 octave work sound, -3 pitch
// target, -4 stretch target, -5 result, -6 WAVE image, -7 load into the handle.
int ApplyLoadPitchAndTimeStretch(int soundHandle, const SoundLoadParams* params, int softSound, int bufferCount,
                                 int onLoadingThread);
// Whole soft sounds of one format: -1 when either is not a soft sound, the
// frame counts are equal or the formats differ.
int ResampleSoftSound(int source, int destination);
int TimeStretchSoftSound(int source, int destination);

// The kernels over interleaved frames (1 or 2 channels; other counts leave
// the destination as the soft-sound operations do).
struct SoundFrames {
  SoundFormat format;
  void* data;
  int64_t frames;
};
// Float frames only: destination of dst.frames from source of src.frames.
void ResampleFloatFrames(const SoundFrames& src, const SoundFrames& dst);
// 8-bit, 16-bit or float frames.
void TimeStretchFrames(const SoundFrames& src, const SoundFrames& dst);

}  // namespace ReRaz
