// A slow, plain model of the engine's software mixer, one sample at a time,
// written from the mixer's rules without the engine's code: sample fetch,
// gains, direct and interpolated rate conversion, loop and end, the peak
// limiter and the device formats. Mixer tests compare the engine's output
// with it bit for bit; sound tests listen against it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rztest {

// Plays 16-bit-scaled voices into a stream of device frames. RefMixer::Mix adds every RefVoice
// into per-call left and right sums, limits the sums, then encodes each frame in the RefDevice
// layout and appends it to the output. Each voice carries its own read position, conversion state
// and end flag from call to call, and the mixer carries the limiter's recovery, so consecutive
// calls must reuse the same objects to continue the sound. RefLevelGain and RefPanGain yield
// factors in the form volumeGain and panGain take.
struct RefVoice {
  std::vector<uint8_t> data;
  int bits = 16;          // 8, 16, 24, 32 (integer PCM)
  int channels = 2;
  int rate = 44100;
  int frequency = -1;     // -1: the format's own rate
  bool loop = false;
  float volumeGain = 1.0f;
  float panGain = 0.0f;
  // State.
  uint32_t pos = 0;
  // Equals pos plus the fraction already travelled towards the next frame; it is read only once
  // converting is set.
  double posF = 0.0;
  bool converting = false;
  bool ended = false;

  // The division drops an incomplete frame at the end of the data.
  uint32_t Frames() const { return (uint32_t)(data.size() / (size_t)(channels * bits / 8)); }
  int32_t Sample(uint32_t frame, int channel) const {
    const uint8_t* p = data.data() + (size_t)frame * (size_t)(channels * bits / 8) + (size_t)channel * (bits / 8);
    switch (bits) {
      // Multiplying by 257 stretches 0..255 over the full 16-bit range: 0 gives -32768 and 255
      // gives 65535 - 32768 = 32767.
      case 8: return (int32_t)p[0] * 257 - 32768;
      case 16: return (int16_t)(uint16_t)(p[0] | (p[1] << 8));
      // Wider samples keep only their top 16 bits, so the low bytes are cut off without rounding.
      case 24: return (int16_t)(uint16_t)(p[1] | (p[2] << 8));
      default: return (int16_t)(uint16_t)(p[2] | (p[3] << 8));
    }
  }
  int32_t Left(uint32_t frame) const { return Sample(frame, 0); }
  int32_t Right(uint32_t frame) const { return Sample(frame, channels == 1 ? 0 : 1); }
};

struct RefDevice {
  int channels = 2;       // 1 mono; more: the first two get the mix, the rest 0
  int containerBits = 16;
  int validBits = 16;
  bool isFloat = false;
  int rate = 48000;
  int BlockAlign() const { return channels * containerBits / 8; }
};

struct RefMixer {
  bool limiterActive = false;
  float limiterGain = 0.0f;
  int32_t limiterCounter = 0;
  uint32_t limiterLength = 24000;

  // One call: frames of the device format appended to out.
  void Mix(std::vector<RefVoice*>& voices, const RefDevice& device, int frames, std::vector<uint8_t>& out) {
    std::vector<double> accL(frames, 0.0), accR(frames, 0.0);  // exact holders of i32 or f32 sums
    std::vector<int32_t> iL(frames, 0), iR(frames, 0);
    std::vector<float> fL(frames, 0.0f), fR(frames, 0.0f);
    // Float sums depend on the order of addition, so the order of the list matters for a bit-exact
    // match.
    for (RefVoice* v : voices) MixVoice(*v, device, frames, iL, iR, fL, fR);
    // Limiter.
    for (int i = 0; i < frames; ++i) {
      const float high = device.isFloat ? 1.0f : 32767.0f;
      const float low = device.isFloat ? -1.0f : -32768.0f;
      // The gain climbs in a straight line back to 1: from 0.5, with the counter at 12000 of
      // 24000, f is 0.75.
      float f = limiterActive
                    ? limiterGain + (1.0f - limiterGain) * (float)limiterCounter / (float)limiterLength
                    : 1.0f;
      const float l = device.isFloat ? fL[i] : (float)iL[i];
      const float r = device.isFloat ? fR[i] : (float)iR[i];
      if (l * f > high || l * f < low) {
        // The new gain puts this peak exactly on the bound: 65534 on an integer device gives 32767
        // / 65534 = 0.5. The recovery then restarts from there.
        limiterGain = (l * f > high ? high : low) / l;
        f = limiterGain;
        limiterCounter = 0;
        limiterActive = true;
      }
      // The right side is tested with the gain the left may just have lowered. Both sides are
      // scaled only afterwards, so they share one gain and the stereo balance holds.
      if (r * f > high || r * f < low) {
        limiterGain = (r * f > high ? high : low) / r;
        f = limiterGain;
        limiterCounter = 0;
        limiterActive = true;
      }
      if (limiterActive) {
        ++limiterCounter;
        if (device.isFloat) {
          fL[i] = l * f;
          fR[i] = r * f;
        } else {
          iL[i] = (int32_t)(l * f);
          iR[i] = (int32_t)(r * f);
        }
        if ((uint32_t)limiterCounter >= limiterLength) {
          limiterActive = false;
          limiterCounter = 0;
        }
      }
    }
    // Device format.
    const int sampleBytes = device.containerBits / 8;
    for (int i = 0; i < frames; ++i) {
      // Zero filling is what keeps the channels after the second silent.
      std::vector<uint8_t> frame((size_t)device.BlockAlign(), 0);
      const int used = device.channels == 1 ? 1 : 2;
      for (int c = 0; c < used; ++c) {
        uint8_t* p = frame.data() + c * sampleBytes;
        if (device.isFloat) {
          const float v = device.channels == 1 ? (fL[i] + fR[i]) * 0.5f : (c == 0 ? fL[i] : fR[i]);
          std::memcpy(p, &v, 4);
          continue;
        }
        // The shift rounds down, not towards zero: a sum of -3 gives -2.
        const int32_t v = device.channels == 1 ? (iL[i] + iR[i]) >> 1 : (c == 0 ? iL[i] : iR[i]);
        const uint16_t u = (uint16_t)v;
        if (device.validBits == 16) {
          p[0] = (uint8_t)u, p[1] = (uint8_t)(u >> 8);
        } else if (device.validBits == 24 && device.containerBits == 32) {
          p[0] = 0, p[1] = (uint8_t)u, p[2] = (uint8_t)(u >> 8), p[3] = 0;
        } else if (device.validBits == 24) {
          p[0] = 0, p[1] = (uint8_t)u, p[2] = (uint8_t)(u >> 8);
        } else {
          // The 16 bits land in the upper half of the 32-bit word, so 1 becomes 0x00010000.
          const uint32_t w = (uint32_t)((int32_t)(int16_t)u * 65536);
          p[0] = (uint8_t)w, p[1] = (uint8_t)(w >> 8), p[2] = (uint8_t)(w >> 16), p[3] = (uint8_t)(w >> 24);
        }
      }
      out.insert(out.end(), frame.begin(), frame.end());
    }
  }

 private:
  static void MixVoice(RefVoice& v, const RefDevice& device, int frames, std::vector<int32_t>& iL,
                       std::vector<int32_t>& iR, std::vector<float>& fL, std::vector<float>& fR) {
    if (v.ended) return;
    float gl = v.volumeGain, gr = v.volumeGain;
    // Pan only weakens the opposite side: volume 0.8 with pan 0.5 gives left 0.4 and right 0.8.
    if (v.panGain > 0.0f) gl = v.volumeGain * (1.0f - v.panGain);
    if (v.panGain < 0.0f) gr = v.volumeGain * (1.0f + v.panGain);
    if (device.isFloat) {
      // About 1/32768, which brings 16-bit samples to -1..1: 16384 becomes 0.5.
      gl *= 3.0517578e-5f;
      gr *= 3.0517578e-5f;
    }
    const bool unscaled = !device.isFloat && v.volumeGain == 1.0f && v.panGain == 0.0f;
    // Conversion starts only when the rates differ, and nothing here clears the flag afterwards.
    if (!v.converting && v.rate != device.rate) {
      v.converting = true;
      v.posF = v.pos;
    }
    const uint32_t n = v.Frames();
    if (n == 0 || (v.pos >= n && !v.loop)) {
      v.ended = true;
      return;
    }
    if (v.pos >= n) v.pos = 0;
    auto add = [&](int i, double l, double r, bool interpolated) {
      if (device.isFloat) {
        fL[i] += (float)l * gl;
        fR[i] += (float)r * gr;
      } else if (unscaled) {
        iL[i] += (int32_t)l;
        iR[i] += (int32_t)r;
      } else if (interpolated) {
        // Interpolated values are multiplied in double, direct ones below in float. Truncation can
        // turn that difference into another integer, so the branches must stay apart.
        iL[i] += (int32_t)(l * (double)gl);
        iR[i] += (int32_t)(r * (double)gr);
      } else {
        iL[i] += (int32_t)((float)l * gl);
        iR[i] += (int32_t)((float)r * gr);
      }
    };
    if (!v.converting) {
      for (int i = 0; i < frames; ++i) {
        add(i, v.Left(v.pos), v.Right(v.pos), false);
        if (++v.pos == n) {
          if (!v.loop) {
            v.pos = n;
            v.ended = true;
            return;
          }
          v.pos = 0;
        }
      }
      return;
    }
    const int frequency = v.frequency > 0 ? v.frequency : v.rate;
    // Source frames per output frame: 22050 Hz on a 44100 Hz device gives 0.5.
    const double step = ((double)v.rate / (double)device.rate) * ((double)frequency / (double)v.rate);
    double frac = v.posF - (double)v.pos;
    auto next = [&](uint32_t pos, int ch) -> int32_t {
      if (pos + 1 < n) return ch == 0 ? v.Left(pos + 1) : v.Right(pos + 1);
      // After the last frame a looping voice blends towards its first frame, any other towards
      // silence.
      if (v.loop) return ch == 0 ? v.Left(0) : v.Right(0);
      return 0;
    };
    int32_t cl = v.Left(v.pos), cr = v.Right(v.pos);
    int32_t nl = next(v.pos, 0), nr = next(v.pos, 1);
    for (int i = 0; i < frames; ++i) {
      add(i, (double)cl + (double)(nl - cl) * frac, (double)cr + (double)(nr - cr) * frac, true);
      frac += step;
      // A step above 1 can pass several frames for one output frame, hence a loop.
      while (frac >= 1.0) {
        frac -= 1.0;
        if (++v.pos >= n) {
          if (!v.loop) {
            v.pos = n;
            v.ended = true;
            return;
          }
          v.pos = 0;
        }
        cl = nl, cr = nr;
        nl = next(v.pos, 0), nr = next(v.pos, 1);
      }
    }
    // Keeps the fraction so that the next call resumes between the same two frames.
    v.posF = (double)v.pos + frac;
  }
};

// Gains from levels as the buffers compute them: hundredths of a decibel to a factor, pan to a pan factor.
inline float RefLevelGain(int level) { return level <= -10000 ? 0.0f : std::pow(10.0f, (float)level / 2000.0f); }
inline float RefPanGain(int pan) {
  if (pan <= -10000) return -1.0f;
  if (pan >= 10000) return 1.0f;
  if (pan == 0) return 0.0f;
  // Pan 2000 gives 1 - 0.1 = 0.9, which leaves the weaker side a tenth of its volume.
  const float m = 1.0f - std::pow(10.0f, (float)-(pan < 0 ? -pan : pan) / 2000.0f);
  return pan < 0 ? -m : m;
}

}  // namespace rztest
