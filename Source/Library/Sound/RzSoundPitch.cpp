// Load-time pitch change, resampling and time stretch. The sound loader hands
// a decoded soft sound to ApplyLoadPitchAndTimeStretch when the load settings
// ask for a pitch change or a time stretch; the result is written as a float
// WAVE image and loaded into the caller's handle. The time stretch overlap-
// adds pitch periods found by autocorrelation; the resampler interpolates
// with a windowed sinc in Q14 from the engine's sine table. Both run once per
// load on the calling thread. Built with floating-point contraction off: the
// float sums must round as written.
#include "Sound/RzSoundPitch.h"

#include "Core/RzASyncLoad.h"
#include "Core/RzBase.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundSoft.h"

namespace ReRaz {

namespace {

// ---- Resampler ----

constexpr int kTaps = 64;           // source frames on each side of the position
constexpr int kSubSteps = 128;      // distances in 1/128 frame

// Coefficient of a tap at distance d (1/128 frames), Q14: the sinc
// 16384 sin(pi t)/(pi t) for t = d/128 (pi as 402 x 128 / 16384) times the
// window 8192 (1 + cos(2 pi t / 257)).
int32_t SincCoefficient(int64_t d) {
  const int32_t x = (int32_t)(d * 402);
  const int32_t s = x == 0 ? 16384 : (int32_t)g_SineTable[(d * 256) & 0xFFFF] * 16384 / x;
  const int64_t e = d * 65536 / 32896;
  const int32_t w = (int32_t)g_SineTable[(e + 16384) & 0xFFFF] * 8192 / 16384 + 8192;
  return w * s / 16384;
}

// Coefficients as floats by fraction (0..127) and offset p - j (-64..64):
// they depend on nothing else, so each is computed once.
struct SincTable {
  float c[kSubSteps][2 * kTaps + 1];
  SincTable() {
    for (int frac = 0; frac < kSubSteps; ++frac) {
      for (int o = -kTaps; o <= kTaps; ++o) c[frac][o + kTaps] = (float)SincCoefficient((int64_t)o * kSubSteps + frac);
    }
  }
};

const SincTable& Sinc() {
  static const SincTable table;
  return table;
}

// ---- Time stretch ----

// Per sample type: silence, correlation term and sum, and the cross-fade.
template <class T>
struct StretchSample;

template <>
struct StretchSample<uint8_t> {
  using Sum = uint32_t;  // 32-bit sum; unsigned so that it wraps as the engine's does
  static constexpr uint8_t kSilence = 128;
  static Sum Term(uint8_t a, uint8_t b) { return (Sum)(((int32_t)a - 128) * ((int32_t)b - 128) / 128); }
  static bool Greater(Sum a, Sum b) { return (int32_t)a > (int32_t)b; }
  static uint8_t Mix(uint8_t a, uint8_t b, int64_t k, int64_t period) {
    return (uint8_t)((a * (period - k) + b * k) / period);
  }
};

template <>
struct StretchSample<int16_t> {
  using Sum = uint32_t;
  static constexpr int16_t kSilence = 0;
  static Sum Term(int16_t a, int16_t b) { return (Sum)((int32_t)a * b / 32768); }
  static bool Greater(Sum a, Sum b) { return (int32_t)a > (int32_t)b; }
  static int16_t Mix(int16_t a, int16_t b, int64_t k, int64_t period) {
    return (int16_t)((a * (period - k) + b * k) / period);
  }
};

template <>
struct StretchSample<float> {
  using Sum = float;
  static constexpr float kSilence = 0.0f;
  static Sum Term(float a, float b) { return a * b; }
  static bool Greater(Sum a, Sum b) { return a > b; }
  static float Mix(float a, float b, int64_t k, int64_t period) {
    return ((float)(period - k) * a + (float)k * b) / (float)period;
  }
};

template <class T>
class Stretcher {
 public:
  Stretcher(const SoundFrames& src, const SoundFrames& dst)
      : x_(static_cast<const T*>(src.data)), y_(static_cast<T*>(dst.data)), s_(src.frames), d_(dst.frames),
        channels_(src.format.channels) {
    const double rate = src.format.samplesPerSec;
    window_ = (int64_t)(rate * 0.01);
    minPeriod_ = (int64_t)(rate * 0.005);
    maxPeriod_ = (int64_t)(rate * 0.02);
    // Below 200 Hz the 5 ms period would be no frame at all.
    if (minPeriod_ < 1) minPeriod_ = 1;
    if (maxPeriod_ < minPeriod_) maxPeriod_ = minPeriod_;
    ratio_ = (double)s_ / (double)d_ * 512.0;
  }

  void Run() {
    const bool shorten = s_ > d_;
    int64_t in = 0, out = 0;
    while (in + 2 * maxPeriod_ < s_ && out + 2 * maxPeriod_ < d_) Step(shorten, false, in, out);
    while (out < d_ && in < s_) Step(shorten, true, in, out);
    for (int64_t i = out < 0 ? 0 : out; i < d_; ++i) WriteSilence(i);
  }

 private:
  T Read(int64_t frame, int c) const { return frame < s_ ? x_[frame * channels_ + c] : StretchSample<T>::kSilence; }
  void Write(int64_t frame, int c, T v) {
    if (frame >= 0 && frame < d_) y_[frame * channels_ + c] = v;
  }
  void WriteSilence(int64_t frame) {
    for (int c = 0; c < channels_; ++c) y_[frame * channels_ + c] = StretchSample<T>::kSilence;
  }

  // The period of the strongest positive correlation of the first channel
  // over one window; ties keep the shorter period.
  int64_t Period(int64_t in) const {
    using S = StretchSample<T>;
    typename S::Sum best = 0;
    int64_t period = minPeriod_;
    const bool inside = in + window_ + maxPeriod_ <= s_;
    for (int64_t p = minPeriod_; p <= maxPeriod_; ++p) {
      typename S::Sum sum = 0;
      if (inside) {
        const T* a = x_ + in * channels_;
        const T* b = x_ + (in + p) * channels_;
        for (int64_t k = 0; k < window_; ++k) sum += S::Term(a[k * channels_], b[k * channels_]);
      } else {
        // Past the source a term counts nothing.
        for (int64_t k = 0; k < window_; ++k) {
          if (in + k + p >= s_) break;
          sum += S::Term(x_[(in + k) * channels_], x_[(in + k + p) * channels_]);
        }
      }
      if (S::Greater(sum, best)) {
        best = sum;
        period = p;
      }
    }
    return period;
  }

  void Step(bool shorten, bool tail, int64_t& in, int64_t& out) {
    using S = StretchSample<T>;
    const int64_t p = Period(in);
    int64_t length, copy;
    if (shorten) {
      // One period cross-fades into the next; both are skipped in the source.
      for (int64_t k = 0; k < p; ++k) {
        for (int c = 0; c < channels_; ++c) Write(out + k, c, S::Mix(Read(in + k, c), Read(in + p + k, c), k, p));
      }
      length = ((int64_t)(p * 262144.0 / (ratio_ - 512.0)) + 256) / 512;
      copy = length - p;
      if (in + 2 * p + copy > s_) {
        copy = s_ - in - 2 * p;
        length = p + copy;
      }
      if (out + p + copy > d_) {
        copy = d_ - p - out;
        length = d_ - out;
      }
      if (!tail || (out + p < d_ && in + 2 * p < s_)) {
        for (int64_t j = 0; j < copy; ++j) {
          for (int c = 0; c < channels_; ++c) Write(out + p + j, c, Read(in + 2 * p + j, c));
        }
      }
      in += p + length;
      out += length;
    } else {
      // One period plays, then again while fading back into its start.
      for (int64_t k = 0; k < p; ++k) {
        for (int c = 0; c < channels_; ++c) {
          Write(out + k, c, Read(in + k, c));
          Write(out + p + k, c, S::Mix(Read(in + p + k, c), Read(in + k, c), k, p));
        }
      }
      length = ((int64_t)(ratio_ * p * 512.0 / (512.0 - ratio_)) + 256) / 512;
      copy = length - p;
      if (in + length > s_) {
        copy = s_ - in - p;
        length = s_ - in;
      }
      if (out + 2 * p + copy > d_) {
        copy = d_ - 2 * p - out;
        length = copy + p;
      }
      if (!tail || (out + 2 * p < d_ && in + p < s_)) {
        for (int64_t j = 0; j < copy; ++j) {
          for (int c = 0; c < channels_; ++c) Write(out + 2 * p + j, c, Read(in + p + j, c));
        }
      }
      out += p + length;
      in += length;
    }
  }

  const T* x_;
  T* y_;
  int64_t s_, d_;
  int channels_;
  int64_t window_, minPeriod_, maxPeriod_;
  double ratio_;
};

// ---- Soft sounds ----

bool SameFormat(const SoundFormat& a, const SoundFormat& b) {
  return a.formatTag == b.formatTag && a.channels == b.channels && a.samplesPerSec == b.samplesPerSec &&
         a.bitsPerSample == b.bitsPerSample;
}

SoundFrames FramesOf(SoftSoundRecord* r) { return SoundFrames{r->Format, r->sound.Data, (int64_t)r->sound.SampleCount}; }

// Both soft sounds of one format and different lengths, else null.
bool PairOf(int source, int destination, SoftSoundRecord** s, SoftSoundRecord** d) {
  *s = GetSoftSoundDataRecord(source);
  *d = GetSoftSoundDataRecord(destination);
  return *s && *d && (*s)->sound.SampleCount != (*d)->sound.SampleCount && SameFormat((*s)->Format, (*d)->Format);
}

// Soft sounds made here, freed on every path.
struct MadeSoftSounds {
  int handles[4] = {-1, -1, -1, -1};
  int Keep(int handle) {
    for (int& h : handles) {
      if (h < 0) {
        h = handle;
        break;
      }
    }
    return handle;
  }
  void Free(int& handle) {
    if (handle < 0) return;
    for (int& h : handles) {
      if (h == handle) h = -1;
    }
    FreeTypedHandle(handle, 0, 0);
    handle = -1;
  }
  ~MadeSoftSounds() {
    for (int& h : handles) Free(h);
  }
};

// A soft sound like another with frames frames, its data cleared (a stretch
// that writes nothing leaves silence, not old memory).
int MakeClearedLike(MadeSoftSounds& made, int like, int64_t frames) {
  const int handle = made.Keep(MakeSoftSoundLike(like, frames));
  if (handle < 0) return -1;
  SoftSoundRecord* r = GetSoftSoundDataRecord(handle);
  if (!r) return -1;
  FillBytes(r->sound.Data, 0, (size_t)(r->sound.SampleCount * r->Format.blockAlign));
  return handle;
}

}  // namespace

void ResampleFloatFrames(const SoundFrames& src, const SoundFrames& dst) {
  const int channels = dst.format.channels;
  float* y = static_cast<float*>(dst.data);
  FillBytes(y, 0, (size_t)(dst.frames * channels * 4));
  // No source frame: nothing to interpolate from.
  if ((channels != 1 && channels != 2) || src.frames <= 0) return;
  const float* x = static_cast<const float*>(src.data);
  const int64_t s = src.frames, d = dst.frames;
  const SincTable& table = Sinc();
  const float kQ14 = 6.1035156e-5f;
  int64_t p = 0, f = 0;
  for (int64_t i = 0; i < d; ++i) {
    int64_t lo = p + (f > 0 ? 1 : 0) - kTaps;
    if (lo < 0) lo = 0;
    if (lo >= s) lo = s - 1;
    int64_t hi = p + kTaps;
    if (hi >= s) hi = s - 1;
    const float* row = table.c[f * kSubSteps / d];
    const int64_t base = kTaps + p;  // row[base - j] is the coefficient of tap j
    if (channels == 1) {
      float acc = 0.0f;
      for (int64_t j = lo; j <= hi; ++j) acc = acc + row[base - j] * x[j] * kQ14;
      y[i] = acc;
    } else {
      float left = 0.0f, right = 0.0f;
      for (int64_t j = lo; j <= hi; ++j) {
        left = left + row[base - j] * x[2 * j] * kQ14;
        right = right + row[base - j] * x[2 * j + 1] * kQ14;
      }
      y[2 * i] = left;
      y[2 * i + 1] = right;
    }
    f += s;
    while (f >= d) {
      f -= d;
      ++p;
    }
  }
}

void TimeStretchFrames(const SoundFrames& src, const SoundFrames& dst) {
  const SoundFormat& f = src.format;
  if (f.channels != 1 && f.channels != 2) return;
  if (f.formatTag == kFormatFloat && f.bitsPerSample == 32) {
    Stretcher<float>(src, dst).Run();
  } else if (f.formatTag == kFormatPcm && f.bitsPerSample == 8) {
    Stretcher<uint8_t>(src, dst).Run();
  } else if (f.formatTag == kFormatPcm && f.bitsPerSample == 16) {
    Stretcher<int16_t>(src, dst).Run();
  }
}

int ResampleSoftSound(int source, int destination) {
  SoftSoundRecord *s, *d;
  if (!PairOf(source, destination, &s, &d)) return -1;
  if (s->Format.formatTag == kFormatFloat) {
    ResampleFloatFrames(FramesOf(s), FramesOf(d));
    return 0;
  }
  if (s->Format.formatTag != kFormatPcm) return 0;
  // Integer data goes through float copies of both lengths.
  MadeSoftSounds made;
  int from = made.Keep(MakeSoftSoundWithFormat(s->Format.channels, 32, (int)s->Format.samplesPerSec,
                                               (int64_t)s->sound.SampleCount, 1));
  int to = from < 0 ? -1
                    : made.Keep(MakeSoftSoundWithFormat(s->Format.channels, 32, (int)s->Format.samplesPerSec,
                                                        (int64_t)d->sound.SampleCount, 1));
  if (to < 0) return -1;
  ConvertIntSoftSoundToFloat(source, from);
  ResampleFloatFrames(FramesOf(GetSoftSoundDataRecord(from)), FramesOf(GetSoftSoundDataRecord(to)));
  ConvertFloatSoftSoundToInt(to, destination);
  made.Free(from);
  made.Free(to);
  return 0;
}

int TimeStretchSoftSound(int source, int destination) {
  SoftSoundRecord *s, *d;
  if (!PairOf(source, destination, &s, &d)) return -1;
  TimeStretchFrames(FramesOf(s), FramesOf(d));
  return 0;
}

int ApplyLoadPitchAndTimeStretch(int soundHandle, const SoundLoadParams* params, int softSound, int bufferCount,
                                 int onLoadingThread) {
  SoftSoundRecord* decoded = GetSoftSoundDataRecord(softSound);
  if (!decoded) return -1;
  MadeSoftSounds made;
  const SoundFormat format = decoded->Format;
  const int64_t frames = (int64_t)decoded->sound.SampleCount;
  int work = made.Keep(MakeSoftSoundHandle(0, format.channels, 32, (int)format.samplesPerSec, frames, 1, -1,
                                           IsASyncLoadEnabled()));
  if (work < 0 || !GetSoftSoundDataRecord(work)) return -1;
  // Widths the conversion does not take stay silent rather than old memory.
  FillBytes(GetSoftSoundDataRecord(work)->sound.Data, 0, (size_t)(frames * format.channels * 4));
  if (format.formatTag == kFormatFloat) CopySoftSoundData(softSound, work);
  else ConvertIntSoftSoundToFloat(softSound, work);

  if (params->pitchChange) {
    float rate = params->pitchRate;
    if (rate > 2.0f) {
      // Each pass raises the pitch by an octave.
      int octave = MakeClearedLike(made, work, DoubleToInt64((double)frames * 2.0));
      if (octave < 0) return -2;
      for (; rate > 2.0f; rate *= 0.5f) {
        TimeStretchSoftSound(work, octave);
        ResampleSoftSound(octave, work);
      }
      made.Free(octave);
    }
    int target = MakeClearedLike(made, work, DoubleToInt64((double)((float)frames * rate)));
    if (target < 0) return -3;
    TimeStretchSoftSound(work, target);
    ResampleSoftSound(target, work);
    made.Free(target);
  }
  if (params->timeStretch) {
    const int64_t current = GetSoftSoundSampleCount(work);
    int target = MakeClearedLike(made, work, DoubleToInt64((double)((float)current * params->timeStretchRate)));
    if (target < 0) return -4;
    // The stretch refuses equal lengths: the same length is the source itself.
    if (TimeStretchSoftSound(work, target) != 0) CopySoftSoundData(work, target);
    made.Free(work);
    work = target;
  }

  SoftSoundRecord* result = GetSoftSoundDataRecord(work);
  if (!result) return -5;
  void* image = nullptr;
  uint64_t imageBytes = 0;
  if (MakeTempWaveFileImage(&image, &imageBytes, &result->Format, sizeof(SoundFormat), result->sound.Data,
                            result->sound.SampleCount * result->Format.blockAlign) != 0) {
    return -6;
  }
  SoundLoadParams whole = *params;
  whole.dataKind = 0;
  whole.pitchChange = 0;
  whole.pitchRate = 1.0f;
  whole.timeStretch = 0;
  whole.timeStretchRate = 1.0f;
  const int loaded =
      LoadSoundFromMemImageWithParams(&whole, 0, soundHandle, image, imageBytes, bufferCount, -1, 0, onLoadingThread);
  FreeTagged(image);
  return loaded < 0 ? -7 : 0;
}

}  // namespace ReRaz
