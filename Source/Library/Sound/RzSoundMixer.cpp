// The software mixer: sums every buffer of the PlayingList into a stereo
// accumulator (sample width, channel layout and rate converted on the way),
// runs the peak limiter and writes the device's sample format. The output
// thread (WASAPI render thread, or the ASIO and waveOut callbacks) calls
// MixSoundBuffers; it holds the MixerLock for the whole pass.
//
// Voice loops are one template over (sample width, channel layout, mode,
// direct or interpolated); kVoiceKernels lists every variant by name. Built
// with floating-point contraction off so that each product and sum rounds as
// written.
#include <initializer_list>
#include <type_traits>

#include "Core/RzBase.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundInternal.h"

namespace ReRaz {

// The limiter fields live on between passes, so a gain recovery that begins in one pass goes on in
// the next. The capacity counts frames of 8 bytes.
SoundMixerState g_SoundMixer;
TaggedCriticalSection g_MixerLock;
// Head and tail are fixed end nodes that carry no buffer; a walk stops at the node whose next is
// null.
DataNode g_PlayingListHead, g_PlayingListTail;

namespace {

// ---- Sample fetch: every source sample becomes a 16-bit value ----
template <int Bits>
inline int32_t Fetch(const uint8_t* p);
// Eight-bit samples go through a table instead of arithmetic.
template <>
inline int32_t Fetch<8>(const uint8_t* p) { return g_Pcm8To16Table[p[0]]; }
// The bytes are joined low first, and the cast to int16_t brings back the sign: FF FF becomes -1.
template <>
inline int32_t Fetch<16>(const uint8_t* p) { return (int16_t)(p[0] | (p[1] << 8)); }
// 24-bit data gives its upper two bytes.
template <>
inline int32_t Fetch<24>(const uint8_t* p) { return (int16_t)(p[1] | (p[2] << 8)); }
// 32-bit integer data is read like 24-bit data: its upper two bytes.
template <>
inline int32_t Fetch<32>(const uint8_t* p) { return (int16_t)(p[2] | (p[3] << 8)); }

// kMulti takes part with its first two channels; the step by blockAlign passes over the others.
enum Layout { kMono, kStereo, kMulti };
// Modes: integer unscaled, integer scaled, float.
enum Mode { kIntUnscaled, kIntScaled, kFloat };

// The right sample lies one sample width after the left. In 24-bit stereo the block is 6 bytes and
// right starts at byte 3.
template <int Bits, int Lay>
inline void FetchFrame(const uint8_t* data, uint32_t block, uint32_t frame, int32_t* l, int32_t* r) {
  const uint8_t* p = data + (size_t)frame * block;
  *l = Fetch<Bits>(p);
  *r = Lay == kMono ? *l : Fetch<Bits>(p + Bits / 8);
}

// A working copy of one buffer's state for one pass. MixOneBuffer fills it, the kernel moves it
// forward, and the position is written back unless the voice ended. Kernels need pos < count on
// entry.
struct Voice {
  const uint8_t* data;
  uint32_t block;
  uint32_t count;     // SampleNum
  uint32_t pos;       // CompPos
  bool loop;
  bool ended;
  float gainL, gainR;
  // frac is the distance past pos, from 0 up to but not including 1; step is how many source
  // frames one output frame advances.
  double frac, step;
};

// The same 8 bytes as AccFloat, so one allocation of frames x 8 serves either mode.
struct AccInt {
  int32_t l, r;
};
struct AccFloat {
  float l, r;
};

template <int M>
using Acc = typename std::conditional<M == kFloat, AccFloat, AccInt>::type;

// Scaled integer products are cut toward zero for each voice before they are added: 1001 at gain
// 0.5 adds 500.
template <int M>
inline void AddDirect(Acc<M>& a, int32_t l, int32_t r, float gl, float gr) {
  if constexpr (M == kIntUnscaled) {
    a.l += l;
    a.r += r;
  } else if constexpr (M == kIntScaled) {
    a.l += (int32_t)((float)l * gl);
    a.r += (int32_t)((float)r * gr);
  } else {
    a.l += (float)l * gl;
    a.r += (float)r * gr;
  }
}

template <int M>
inline void AddInterp(Acc<M>& a, double vl, double vr, float gl, float gr) {
  if constexpr (M == kIntUnscaled) {
    a.l += (int32_t)vl;
    a.r += (int32_t)vr;
  } else if constexpr (M == kIntScaled) {
    a.l += (int32_t)(vl * (double)gl);
    a.r += (int32_t)(vr * (double)gr);
  } else {
    a.l += (float)vl * gl;
    a.r += (float)vr * gr;
  }
}

// Mixes at the device's own rate in runs that stop at the end of the data or of the output, so the
// inner loop needs no end test. A looping voice of 1000 frames at 900, asked for 256, runs 100 and
// then 156 frames and stops at position 156.
template <int Bits, int Lay, int M>
void MixDirect(Voice& v, void* accumulator, int32_t frames) {
  Acc<M>* acc = static_cast<Acc<M>*>(accumulator);
  int32_t i = 0;
  while (i < frames) {
    uint32_t run = v.count - v.pos;
    if (run > (uint32_t)(frames - i)) run = (uint32_t)(frames - i);
    const uint8_t* p = v.data + (size_t)v.pos * v.block;
    for (uint32_t k = 0; k < run; ++k, p += v.block) {
      const int32_t l = Fetch<Bits>(p);
      const int32_t r = Lay == kMono ? l : Fetch<Bits>(p + Bits / 8);
      AddDirect<M>(acc[i + (int32_t)k], l, r, v.gainL, v.gainR);
    }
    i += (int32_t)run;
    v.pos += run;
    // This also applies when the data ends exactly with the output, so a voice that stays in the
    // list has pos < count for the next pass.
    if (v.pos >= v.count) {
      if (!v.loop) {
        v.ended = true;
        return;
      }
      v.pos = 0;
    }
  }
}

// The frame to interpolate toward. After the last frame this is frame 0 for a loop, which joins
// the seam smoothly, and silence otherwise.
template <int Bits, int Lay>
inline void FetchNext(const Voice& v, int32_t* l, int32_t* r) {
  if (v.pos + 1 < v.count) FetchFrame<Bits, Lay>(v.data, v.block, v.pos + 1, l, r);
  else if (v.loop) FetchFrame<Bits, Lay>(v.data, v.block, 0, l, r);
  else *l = *r = 0;
}

// Keeps the current and the next frame at hand and mixes between them. At step 0.5 each source
// frame gives two outputs, itself and the midpoint to its successor.
template <int Bits, int Lay, int M>
void MixInterp(Voice& v, void* accumulator, int32_t frames) {
  Acc<M>* acc = static_cast<Acc<M>*>(accumulator);
  int32_t curL, curR, nextL, nextR;
  FetchFrame<Bits, Lay>(v.data, v.block, v.pos, &curL, &curR);
  FetchNext<Bits, Lay>(v, &nextL, &nextR);
  double frac = v.frac;
  for (int32_t i = 0; i < frames; ++i) {
    // Linear interpolation: between 100 and 200 at 0.25 this gives 125.
    const double vl = (double)curL + (double)(nextL - curL) * frac;
    const double vr = (double)curR + (double)(nextR - curR) * frac;
    AddInterp<M>(acc[i], vl, vr, v.gainL, v.gainR);
    frac += v.step;
    // A loop and not a single test, because a step above 1 can pass several source frames for one
    // output frame.
    while (frac >= 1.0) {
      frac -= 1.0;
      if (++v.pos >= v.count) {
        if (!v.loop) {
          v.ended = true;
          v.frac = 0.0;
          return;
        }
        v.pos = 0;
      }
      // After a wrap this is still right, since the next frame fetched earlier was already frame
      // 0.
      curL = nextL;
      curR = nextR;
      FetchNext<Bits, Lay>(v, &nextL, &nextR);
    }
  }
  v.frac = frac;
}

using VoiceKernel = void (*)(Voice&, void*, int32_t);
struct VoiceKernelEntry {
  const char* name;
  VoiceKernel kernel;
};

// Name and kernel come from the same macro arguments, so they cannot drift apart. Direct stands
// before interpolated because the index adds 1 for interpolated.
#define RZ_KERNEL_ROW(bits, lay, mode)                                                           \
  {"direct/" #bits "/" #lay "/" #mode, MixDirect<bits, lay, mode>},                              \
  {"interpolated/" #bits "/" #lay "/" #mode, MixInterp<bits, lay, mode>}
#define RZ_KERNEL_MODES(bits, lay) \
  RZ_KERNEL_ROW(bits, lay, kIntUnscaled), RZ_KERNEL_ROW(bits, lay, kIntScaled), RZ_KERNEL_ROW(bits, lay, kFloat)
// The order here, and in the macro above it, has to follow the values of Layout and Mode, which
// the index is computed from.
#define RZ_KERNEL_LAYOUTS(bits) \
  RZ_KERNEL_MODES(bits, kMono), RZ_KERNEL_MODES(bits, kStereo), RZ_KERNEL_MODES(bits, kMulti)

// Index: ((width index x 3 + layout) x 3 + mode) x 2 + interpolated.
const VoiceKernelEntry kVoiceKernels[] = {
    RZ_KERNEL_LAYOUTS(8), RZ_KERNEL_LAYOUTS(16), RZ_KERNEL_LAYOUTS(24), RZ_KERNEL_LAYOUTS(32)};
static_assert(sizeof kVoiceKernels / sizeof kVoiceKernels[0] == 4 * 3 * 3 * 2, "one kernel per variant");

// Any width not listed falls to the 32-bit kernels, so formats need to pass IsMixableSoundFormat
// beforehand.
int WidthIndex(uint32_t bits) { return bits == 8 ? 0 : bits == 16 ? 1 : bits == 24 ? 2 : 3; }

// Leaves the position at the end and takes the buffer off the list. The InMixList test keeps the
// node from being unlinked twice.
void EndBuffer(SOUNDBUFFER* b) {
  b->Pos = b->CompPos = (uint32_t)b->SampleNum;
  b->Playing = 0;
  if (b->InMixList) {
    b->InMixList = 0;
    UnlinkDataNode(&b->mixNode);
  }
}

// Works out gains, step and kernel for one buffer, runs the kernel and stores the new position.
void MixOneBuffer(SOUNDBUFFER* b, void* accumulator, int32_t frames, bool floatMode, uint32_t outRate) {
  const float g = b->VolumeGain;
  const float pan = b->PanGain;
  float gl = g, gr = g;
  // Pan lowers the side it moves away from and leaves the other alone: pan 0.5 at gain 1 gives
  // left 0.5 and right 1.
  if (pan > 0.0f) gl = g * (1.0f - pan);
  else if (pan < 0.0f) gr = g * (1.0f + pan);
  if (floatMode) {
    // The float accumulator works in -1..1.
    gl *= 3.0517578e-5f;
    // The factor is 1/32768, so a sample of -32768 at full gain becomes -1.0.
    gr *= 3.0517578e-5f;
  }
  const uint32_t rate = b->Format.samplesPerSec;
  // The fractional position starts from the whole one at the switch, so the sound goes on without
  // a jump. Later passes find Converting set and keep the fraction.
  if (!b->Converting && rate != outRate) {
    b->Converting = 1;
    b->CompPosF = (double)b->CompPos;
  }
  Voice v;
  v.data = b->Wave ? b->Wave->Buffer : nullptr;
  v.block = b->Format.blockAlign;
  v.count = b->SampleNum > 0 ? (uint32_t)b->SampleNum : 0;
  v.pos = b->CompPos;
  v.loop = b->Loop != 0;
  v.ended = false;
  v.gainL = gl;
  v.gainR = gr;
  if (!v.data || v.count == 0 || (v.pos >= v.count && !v.loop)) {
    EndBuffer(b);
    return;
  }
  // The kernels compute count - pos without a sign, so a looping buffer at its end is taken back
  // to the start first.
  if (v.pos >= v.count) v.pos = 0;
  const bool interpolated = b->Converting != 0;
  if (interpolated) {
    const int32_t frequency = b->Frequency > 0 ? b->Frequency : (int32_t)rate;
    // The product amounts to frequency / outRate: 44100 Hz data played at 22050 on a 48000 device
    // steps 0.91875 x 0.5 = 0.459375 source frames.
    v.step = ((double)rate / (double)outRate) * ((double)frequency / (double)rate);
    v.frac = b->CompPosF - (double)b->CompPos;
  }
  // The unscaled kernels ignore the gains, so they are chosen only at gain 1 and centre pan.
  const int mode = floatMode ? kFloat : (g == 1.0f && pan == 0.0f) ? kIntUnscaled : kIntScaled;
  const int channels = b->Format.channels;
  const int layout = channels == 1 ? kMono : channels == 2 ? kStereo : kMulti;
  // 16-bit stereo, scaled and interpolated, gives ((1 x 3 + 1) x 3 + 1) x 2 + 1 = 27.
  const int index = ((WidthIndex(b->Format.bitsPerSample) * 3 + layout) * 3 + mode) * 2 + (interpolated ? 1 : 0);
  kVoiceKernels[index].kernel(v, accumulator, frames);
  if (v.ended) {
    EndBuffer(b);
    return;
  }
  b->Pos = b->CompPos = v.pos;
  if (interpolated) b->CompPosF = (double)b->CompPos + v.frac;
}

// Lowers the gain at once when a sample would pass a bound, then lets it climb back to 1 in a
// straight line over limiterLength frames. A peak of 40000 against 32767 sets the gain to about
// 0.819; halfway through the recovery it is about 0.910.
template <class T>
void RunLimiter(T* acc, int32_t frames, T low, T high) {
  SoundMixerState& m = g_SoundMixer;
  // A length of 0 would otherwise divide by zero in the ramp.
  const float length = (float)(m.limiterLength ? m.limiterLength : 1);
  for (int32_t i = 0; i < frames; ++i) {
    float f = m.limiterActive ? m.limiterGain + (1.0f - m.limiterGain) * (float)m.limiterCounter / length : 1.0f;
    const float l = (float)acc[2 * i], r = (float)acc[2 * i + 1];
    // Left first, then right with the gain left may have set.
    for (const float side : {l, r}) {
      const float scaled = side * f;
      if (scaled > (float)high || scaled < (float)low) {
        // The gain that puts this side exactly on the bound. side cannot be 0 here, as its scaled
        // value lies beyond a bound.
        m.limiterGain = (scaled > (float)high ? (float)high : (float)low) / side;
        f = m.limiterGain;
        m.limiterCounter = 0;
        m.limiterActive = 1;
      }
    }
    // Frames are rewritten only while the limiter is active. Both sides get the final f, so a peak
    // on the right lowers the left sample of the same frame too.
    if (m.limiterActive) {
      ++m.limiterCounter;
      acc[2 * i] = (T)(l * f);
      acc[2 * i + 1] = (T)(r * f);
      if ((uint32_t)m.limiterCounter >= m.limiterLength) {
        m.limiterActive = 0;
        m.limiterCounter = 0;
      }
    }
  }
}

inline void Store16(uint8_t* p, int32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// One output sample from a 16-bit value by the device's integer layout.
inline void StoreInt(uint8_t* p, int32_t v, uint32_t validBits, uint32_t containerBits) {
  const uint16_t u = (uint16_t)v;
  if (validBits == 16) Store16(p, v);
  else if (validBits == 24 && containerBits == 32) Store32(p, (uint32_t)u << 8);
  else if (validBits == 24) {
    p[0] = 0;
    p[1] = (uint8_t)u;
    p[2] = (uint8_t)(u >> 8);
  } else Store32(p, (uint32_t)((int32_t)(int16_t)u * 65536));
}

// left and right point at each channel's first sample, and stride is the distance in bytes between
// frames. Interleaved output is recognised by right lying one sample after left; otherwise each
// side has a block of its own.
void WriteDevice(uint8_t* left, uint8_t* right, int32_t stride, int32_t frames, bool floatMode) {
  const SoundOutputFormat& f = g_Sound.outputFormat;
  const bool mono = f.channels == 1;
  const int32_t sampleBytes = (int32_t)(f.containerBits / 8);
  const bool knownInt = f.validBits == 16 || f.validBits == 24 || (f.validBits == 32 && f.containerBits == 32);
  const bool known = floatMode ? f.validBits == 32 : knownInt;
  // Bytes of a frame this pass writes; the rest of an interleaved frame is zeroed.
  const int32_t used = known ? (mono ? sampleBytes : (right == left + sampleBytes ? 2 * sampleBytes : sampleBytes)) : 0;
  for (int32_t i = 0; i < frames; ++i) {
    uint8_t* l = left + (size_t)i * stride;
    uint8_t* r = right + (size_t)i * stride;
    // Clears device channels beyond the first two: with six 16-bit channels the stride is 12, 4
    // bytes are used and 8 are zeroed.
    if (used < stride) FillBytes(l + used, 0, (size_t)(stride - used));
    if (!known) continue;
    if (floatMode) {
      const float* acc = static_cast<const float*>(g_SoundMixer.accumulator) + 2 * i;
      if (mono) {
        const float m = (acc[0] + acc[1]) * 0.5f;
        CopyBytes(l, &m, 4);
      } else {
        CopyBytes(l, &acc[0], 4);
        CopyBytes(r, &acc[1], 4);
      }
    } else {
      const int32_t* acc = static_cast<const int32_t*>(g_SoundMixer.accumulator) + 2 * i;
      if (mono) {
        // Both values are already limited to 16 bits, so the sum cannot overflow and its half fits
        // again.
        StoreInt(l, (acc[0] + acc[1]) >> 1, f.validBits, f.containerBits);
      } else {
        StoreInt(l, acc[0], f.validBits, f.containerBits);
        StoreInt(r, acc[1], f.validBits, f.containerBits);
      }
    }
  }
}

}  // namespace

// The fetch code relies on tightly packed frames, so blockAlign has to match exactly: two channels
// of 24 bits need 6.
bool IsMixableSoundFormat(const SoundFormat* f) {
  const uint32_t bits = f->bitsPerSample;
  if (f->formatTag != kFormatPcm || f->channels == 0) return false;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  return f->blockAlign == f->channels * bits / 8;
}

// Comes before any other mixer call. The zero fill leaves no accumulator, capacity 0 and the
// limiter at rest.
void InitializeSoundMixer() {
  FillBytes(&g_SoundMixer, 0, sizeof g_SoundMixer);
  InitTaggedCriticalSection(&g_MixerLock);
  InitDataNodeList(&g_PlayingListHead, &g_PlayingListTail);
}

// The lock is deleted here, so no pass may be running or start afterwards.
void TerminateSoundMixer() {
  RZ_FREE(g_SoundMixer.accumulator);
  g_SoundMixer.accumulator = nullptr;
  g_SoundMixer.capacity = 0;
  DeleteTaggedCriticalSection(&g_MixerLock);
}

// A frame count of 0 or less ends in the same failure as a refused allocation. No lock is taken
// here, so the caller has to keep mixing passes out while the accumulator is replaced.
int SetupSelfMixBuffer(int floatMode, int32_t frames) {
  g_SoundMixer.floatMode = floatMode ? 1 : 0;
  RZ_FREE(g_SoundMixer.accumulator);
  g_SoundMixer.accumulator = frames > 0 ? RZ_CALLOC((size_t)frames * 8) : nullptr;
  if (!g_SoundMixer.accumulator) {
    g_SoundMixer.capacity = 0;
    AddLogUtf16(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
    return -1;
  }
  g_SoundMixer.capacity = frames;
  return 0;
}

// Returns -1 only when the software mixer is off. A pass that falls back to silence still returns
// 0, but it moves no buffer and adds nothing to FramesMixed.
int MixSoundBuffers(void* left, void* right, int32_t stride, int32_t frames) {
  if (!g_Sound.SelfMixing) return -1;
  if (frames <= 0) return 0;
  RZ_ENTER_LOCK(&g_MixerLock);
  if (frames > g_SoundMixer.capacity) {
    // A pass that cannot grow the accumulator writes silence and mixes nothing.
    void* grown = RZ_ALLOC((size_t)frames * 8);
    if (!grown) {
      const SoundOutputFormat& f = g_Sound.outputFormat;
      for (int32_t i = 0; i < frames; ++i) FillBytes(static_cast<uint8_t*>(left) + (size_t)i * stride, 0, (size_t)stride);
      // For interleaved output the right channel lies inside the frames just cleared.
      if (right != static_cast<uint8_t*>(left) + f.containerBits / 8) {
        for (int32_t i = 0; i < frames; ++i) FillBytes(static_cast<uint8_t*>(right) + (size_t)i * stride, 0, (size_t)stride);
      }
      LeaveTaggedCriticalSection(&g_MixerLock);
      return 0;
    }
    // The old contents need no copying, since the accumulator is cleared for each pass.
    RZ_FREE(g_SoundMixer.accumulator);
    g_SoundMixer.accumulator = grown;
    g_SoundMixer.capacity = frames;
  }
  // The kernels add to what is there, so the sum has to start from zero.
  FillBytes(g_SoundMixer.accumulator, 0, (size_t)frames * 8);
  const bool floatMode = g_SoundMixer.floatMode != 0;
  const uint32_t outRate = g_Sound.outputFormat.rate ? g_Sound.outputFormat.rate : 44100;
  for (DataNode* node = g_PlayingListHead.next; node && node->next;) {
    DataNode* next = node->next;  // the buffer may leave the list when it ends
    MixOneBuffer(static_cast<SOUNDBUFFER*>(node->data), g_SoundMixer.accumulator, frames, floatMode, outRate);
    node = next;
  }
  // The bounds follow the accumulator's scale: -1 to 1 for float, the 16-bit range for integers.
  if (floatMode) RunLimiter(static_cast<float*>(g_SoundMixer.accumulator), frames, -1.0f, 1.0f);
  else RunLimiter(static_cast<int32_t*>(g_SoundMixer.accumulator), frames, (int32_t)-32768, (int32_t)32767);
  WriteDevice(static_cast<uint8_t*>(left), static_cast<uint8_t*>(right), stride, frames, floatMode);
  g_SoundMixer.FramesMixed += (uint64_t)frames;
  LeaveTaggedCriticalSection(&g_MixerLock);
  return 0;
}

// Index in the order of kVoiceKernels; an index outside the table gives nullptr, so a caller can
// count up until then.
const char* GetMixerKernelName(int index) {
  return index >= 0 && index < (int)(sizeof kVoiceKernels / sizeof kVoiceKernels[0]) ? kVoiceKernels[index].name
                                                                                       : nullptr;
}

}  // namespace ReRaz
