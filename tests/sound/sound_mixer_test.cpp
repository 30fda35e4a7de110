// The software mixer against the plain reference model: random voice sets
// over every sample width, channel layout, rate, gain kind and end case, into
// every device layout in both modes, several calls in a row, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Core/RzMemory.h"
#include "Sound/RzSoundInternal.h"
#include "RzTestSupport.h"
#include "SoundMixReference.h"

using namespace ReRaz;

namespace {

// Turns reference voices into engine buffers, renders them with the engine's own mixer and checks
// the bytes against the model or against values worked out by hand. No output is opened: SetDevice
// writes the output format into the global sound state, then SetupSelfMixBuffer readies the mixer,
// and only then do the tests play and mix. The format, the limiter fields and the playing list are
// global, so the fixture owns each buffer it makes and clears both buffers and limiter before the
// next set. The last two tests need no fixture, as they query only the format check and the kernel
// names.
struct MixerFixture : ::testing::Test {
  void SetUp() override {
    InitializeSoundTables();
    InitializeSoundMixer();
    SetSoundSelfMixing(true);
  }
  void TearDown() override {
    // Buffers are ended while the mixer they may still be linked into exists.
    DropBuffers();
    TerminateSoundMixer();
    SetSoundSelfMixing(false);
  }
  void DropBuffers() {
    for (SOUNDBUFFER* b : buffers) {
      SoundBuffer_Terminate(b);
      delete b;
    }
    buffers.clear();
    // The limiter state is global and outlives the buffers. Each random trial starts a new
    // reference model, so a ramp left running here would make the next trial's first samples
    // differ.
    g_SoundMixer.limiterActive = 0;
    g_SoundMixer.limiterCounter = 0;
  }
  // Derives the block fields from the voice: 6 channels of 24 bits give blocks of 18 bytes and, at
  // 44100 Hz, 793800 bytes per second. The fixture keeps ownership, and the buffers stand in the
  // order they were made.
  SOUNDBUFFER* Make(const rztest::RefVoice& v) {
    SoundFormat f{};
    f.formatTag = kFormatPcm;
    f.channels = (uint16_t)v.channels;
    f.samplesPerSec = (uint32_t)v.rate;
    f.bitsPerSample = (uint16_t)v.bits;
    f.blockAlign = (uint16_t)(v.channels * v.bits / 8);
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    auto* b = new SOUNDBUFFER{};
    EXPECT_EQ(SoundBuffer_Initialize(b, (uint32_t)v.data.size(), &f, nullptr, 1, 0, 0), 0);
    std::copy(v.data.begin(), v.data.end(), b->Wave->Buffer);
    buffers.push_back(b);
    return b;
  }
  std::vector<SOUNDBUFFER*> buffers;
};

void SetDevice(const rztest::RefDevice& d) {
  g_Sound.outputFormat = SoundOutputFormat{(uint32_t)d.channels, (uint32_t)d.rate, (uint32_t)d.containerBits,
                                           (uint32_t)d.validBits, (uint32_t)d.BlockAlign(), d.isFloat ? 1u : 0u};
}

std::vector<uint8_t> EngineMix(const rztest::RefDevice& d, int frames) {
  // The fill is not silence, so bytes the mixer fails to write show up in the comparison.
  std::vector<uint8_t> out((size_t)frames * d.BlockAlign(), 0xCD);
  const int sampleBytes = d.containerBits / 8;
  // The second pointer is one sample into the frame, the right channel on a stereo device. On a
  // mono device it equals the start of the second frame.
  MixSoundBuffers(out.data(), out.data() + sampleBytes, d.BlockAlign(), frames);
  return out;
}

TEST_F(MixerFixture, RandomVoiceSetsMatchTheReferenceBitForBit) {
  const rztest::RefDevice devices[] = {
      {2, 16, 16, false, 48000}, {2, 32, 24, false, 44100}, {2, 24, 24, false, 48000}, {2, 32, 32, false, 48000},
      {2, 32, 32, true, 48000},  {1, 16, 16, false, 44100}, {1, 32, 32, true, 48000},  {6, 16, 16, false, 48000},
      {6, 32, 32, true, 44100},
  };
  const int widths[] = {8, 16, 24, 32};
  const int channelCounts[] = {1, 2, 6};
  const int rates[] = {8000, 11025, 22050, 44100, 48000, 96000};
  // A fixed seed repeats the same sets on each run. Adding or removing a draw changes every set
  // after it.
  rztest::TestRng rng(20240601);
  int trials = 0;
  for (const rztest::RefDevice& device : devices) {
    for (int trial = 0; trial < 12; ++trial, ++trials) {
      SCOPED_TRACE(::testing::Message() << "device " << device.channels << "ch " << device.validBits << "/"
                                        << device.containerBits << (device.isFloat ? " float" : " int")
                                        << " trial " << trial);
      SetDevice(device);
      // 512 is also the longest call drawn below.
      ASSERT_EQ(SetupSelfMixBuffer(device.isFloat, 512), 0);
      g_SoundMixer.limiterLength = device.rate / 2;
      rztest::RefMixer reference;
      reference.limiterLength = device.rate / 2;
      // Sized once, because refs keeps pointers to the elements.
      std::vector<rztest::RefVoice> voices(1 + rng.Next() % 6);
      std::vector<rztest::RefVoice*> refs;
      for (rztest::RefVoice& v : voices) {
        v.bits = widths[rng.Next() % 4];
        v.channels = channelCounts[rng.Next() % 3];
        v.rate = rates[rng.Next() % 6];
        // Up to 700 frames against five calls of up to 512 lets voices end or wrap within a call
        // as well as between calls.
        const uint32_t frames = 1 + (uint32_t)(rng.Next() % 700);
        v.data.resize((size_t)frames * v.channels * v.bits / 8);
        // Loud enough for the limiter to engage in some sets.
        for (uint8_t& byte : v.data) byte = (uint8_t)rng.Next();
        v.loop = rng.Next() % 2 == 0;
        // A third of the voices get gains of exactly 1 and 0, which random draws would seldom hit
        // together. For the others, pan draws of 0 and 2000 give -1.0 and 1.0.
        const bool unscaled = rng.Next() % 3 == 0;
        v.volumeGain = unscaled ? 1.0f : (float)(rng.Next() % 1000) / 999.0f;
        v.panGain = unscaled ? 0.0f : ((float)(rng.Next() % 2001) - 1000.0f) / 1000.0f;
        SOUNDBUFFER* b = Make(v);
        if (rng.Next() % 3 == 0) {
          v.frequency = 4000 + (int)(rng.Next() % 90000);
          SoundBuffer_SetFrequency(b, (uint32_t)v.frequency);
          v.converting = v.frequency != v.rate;
          v.posF = 0.0;
        }
        // Written straight into the fields, so both sides multiply by identical floats with no
        // volume conversion between them.
        b->VolumeGain = v.volumeGain;
        b->PanGain = v.panGain;
        SoundBuffer_Play(b, v.loop);
        refs.push_back(&v);
      }
      // Each play links its buffer at the front of the list: the mixing order.
      std::reverse(refs.begin(), refs.end());
      // Read positions and the limiter ramp must carry over from call to call on both sides.
      for (int call = 0; call < 5; ++call) {
        const int frames = 1 + (int)(rng.Next() % 512);
        std::vector<uint8_t> expected;
        reference.Mix(refs, device, frames, expected);
        const std::vector<uint8_t> got = EngineMix(device, frames);
        ASSERT_EQ(got, expected) << "call " << call << " frames " << frames;
      }
      for (size_t i = 0; i < voices.size(); ++i) {
        // The indexes match because only refs was reversed, not voices or buffers.
        EXPECT_EQ(buffers[i]->Playing != 0, !voices[i].ended) << "voice " << i;
        if (voices[i].ended) {
          EXPECT_EQ((int32_t)buffers[i]->Pos, buffers[i]->SampleNum);
        }
      }
      DropBuffers();
    }
  }
  EXPECT_EQ(trials, 9 * 12);
}

TEST_F(MixerFixture, LimiterPullsPeaksToFullScaleAndRecoversAcrossCalls) {
  rztest::RefDevice device{2, 16, 16, false, 48000};
  SetDevice(device);
  ASSERT_EQ(SetupSelfMixBuffer(0, 256), 0);
  g_SoundMixer.limiterLength = 100;  // a short ramp that spans calls
  rztest::RefVoice loud;
  loud.channels = 1;
  loud.rate = 48000;
  // Two frames of one 16-bit channel, so the peaks fall in output frames 0 and 1 only.
  loud.data.resize(2 * 2);
  const int16_t peak[] = {32767, 32767};
  std::memcpy(loud.data.data(), peak, sizeof peak);
  SOUNDBUFFER* a = Make(loud);
  SOUNDBUFFER* b = Make(loud);
  SoundBuffer_Play(a, 0);
  SoundBuffer_Play(b, 0);
  const std::vector<uint8_t> first = EngineMix(device, 60);
  const auto* s = reinterpret_cast<const int16_t*>(first.data());
  EXPECT_EQ(s[0], 32767);  // the sum 65534 is pulled back to full scale
  EXPECT_EQ(g_SoundMixer.limiterActive, 1u);
  // Frames 1 to 59 of the call have been counted since that restart.
  EXPECT_EQ(g_SoundMixer.limiterCounter, 59);  // the second peak frame restarted the ramp
  EngineMix(device, 60);
  // The count would reach 59 + 60 = 119, past the length of 100, so the ramp finishes within this
  // call.
  EXPECT_EQ(g_SoundMixer.limiterActive, 0u);  // 100 frames after the peak
}

TEST_F(MixerFixture, EndedBufferLeavesTheListAndKnownEdges) {
  rztest::RefDevice device{2, 16, 16, false, 44100};
  SetDevice(device);
  ASSERT_EQ(SetupSelfMixBuffer(0, 256), 0);
  rztest::RefVoice v;
  v.rate = 22050;
  v.data.assign(10 * 4, 0x11);
  SOUNDBUFFER* half = Make(v);
  SoundBuffer_Play(half, 1);
  // The step is 22050 / 44100 = 0.5, so three frames move the position from 0 to 1.5, whose whole
  // part is 1.
  EngineMix(device, 3);
  // Two output frames per source frame; the half-frame phase survives the call.
  EXPECT_EQ(half->CompPos, 1u);
  EXPECT_DOUBLE_EQ(half->CompPosF, 1.5);

  rztest::RefVoice shortOne;
  shortOne.rate = 44100;
  // Five frames at the device's own rate, so the voice runs out a quarter of the way into the
  // 20-frame call.
  shortOne.data.assign(5 * 4, 0x22);
  SOUNDBUFFER* ends = Make(shortOne);
  SoundBuffer_Play(ends, 0);
  EngineMix(device, 20);
  EXPECT_EQ(ends->Playing, 0u);
  EXPECT_EQ(ends->InMixList, 0u);
  EXPECT_EQ((int32_t)ends->Pos, ends->SampleNum);
  // The ended buffer was linked in front of the looping one, so the head pointing at the latter
  // again shows that it was unlinked.
  EXPECT_EQ(g_PlayingListHead.next, &half->mixNode);
}

TEST(MixerFormats, OnlyIntegerPcmOfWholeBlocksIsMixable) {
  struct Row {
    uint16_t tag, channels, bits, block;
    // A block must be channels * bits / 8, as in 6 * 24 / 8 = 18. The last row meets that with 0,
    // so zero channels has to be refused in its own right.
    bool mixable;
  } rows[] = {{1, 2, 16, 4, true},  {1, 1, 8, 1, true},   {1, 6, 24, 18, true}, {1, 2, 32, 8, true},
              {3, 2, 32, 8, false}, {1, 2, 12, 4, false}, {1, 2, 16, 2, false}, {1, 0, 16, 0, false}};
  for (const Row& r : rows) {
    SoundFormat f{};
    f.formatTag = r.tag;
    f.channels = r.channels;
    f.bitsPerSample = r.bits;
    f.blockAlign = r.block;
    EXPECT_EQ(IsMixableSoundFormat(&f), r.mixable) << r.tag << " " << r.channels << " " << r.bits;
  }
}

TEST(MixerKernels, EveryVariantHasItsName) {
  int count = 0;
  while (GetMixerKernelName(count)) ++count;
  // The loop stops at the first null name, so this pins the size of the kernel table and must
  // change when a variant is added or removed.
  EXPECT_EQ(count, 72);
  EXPECT_STREQ(GetMixerKernelName(0), "direct/8/kMono/kIntUnscaled");
}

}  // namespace
