// Stream sounds and soft sounds on an output that plays nothing, with the
// device's frames kept: a looping Ogg Vorbis track comes back as start to loop
// end, then loop point to loop end again and again; a loop file beside a WAVE
// likewise; a loop point makes a whole sound a stream; tracks sharing a ring
// stop each other; players take exactly the frames pushed and go on with
// their queue after stalled refills; the soft-sound cases as a table.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <objbase.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/RzASyncLoad.h"
#include "Core/RzCharCode.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/RzSoundInternal.h"
#include "Sound/RzSoundSoft.h"
#include "RzTestSupport.h"
#include "Core/RzThread.h"
#include "SoundCapture.h"
#include "SoundSequence.h"
#include "WaveImage.h"

using namespace ReRaz;
using namespace rzsound;

namespace {

std::vector<uint8_t> g_Device;

void Keep(const uint8_t* frames, size_t bytes) { g_Device.insert(g_Device.end(), frames, frames + bytes); }

struct StreamSoft : ::testing::Test {
  static void SetUpTestSuite() {
    InitCharCodes();
    InitializeASyncLoad(GetCurrentEngineThreadId());
  }
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the kept device frames are the host output's";
#else
    SetHostSoundOutputFormat(SoundOutputFormat{2, 44100, 16, 16, 4, 0});
    SetHostSoundSink(Keep);
    g_Device.clear();
    ASSERT_EQ(InitializeSoundSystem(), 0);
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    TerminateSoundSystem();
    SetHostSoundSink(nullptr);
#endif
  }
  // Device passes with the periodic work between them.
  static void Run(int passes) {
    for (int i = 0; i < passes; ++i) {
      ProcessStreamSoundsTick();
      ProcessSoftSoundPlayersTick();
      SoundPumpMessages();
    }
  }
  // The device's frames from the first frame that is not silent.
  static std::vector<uint8_t> Heard() {
    size_t first = 0;
    while (first + 4 <= g_Device.size() && g_Device[first] == 0 && g_Device[first + 1] == 0 &&
           g_Device[first + 2] == 0 && g_Device[first + 3] == 0)
      first += 4;
    return std::vector<uint8_t>(g_Device.begin() + (long)first, g_Device.end());
  }
};

TEST_F(StreamSoft, OggLoopCommentsStreamFromMemoryAndFromTheFile) {
  const std::vector<uint8_t> image = rztest::ReadWholeFile(rzsound::FixturePath("stream_loop.ogg"));
  ASSERT_FALSE(image.empty());
  const std::vector<uint8_t> pcm = DecodeWhole(image);
  const std::vector<uint8_t> expected = LoopSequence(pcm, 44100, 132300, 400000);
  for (uint32_t kind : {2u, 3u}) {
    SCOPED_TRACE(kind);
    g_Device.clear();
    SetSoundDataKindSetting((int)kind);
    std::vector<WChar> name;
    for (char c : rzsound::FixturePath("stream_loop.ogg")) name.push_back((WChar)c);
    name.push_back(0);
    const int h = LoadSoundFromFileW(name.data(), 1, -1);
    SetSoundDataKindSetting(0);
    ASSERT_GE(h, 0);
    SoundHandleRecord* r = GetSoundRecord(h, 0);
    ASSERT_EQ(r->Type, 1u);
    ASSERT_EQ(StartSoundHandle(h, kSoundPlayLoop, 1), 0);
    Run(420);  // 420 passes of 1024 frames
    const std::vector<uint8_t> heard = Heard();
    ASSERT_GE(heard.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
    HaltSoundHandle(h, 0);
    FreeTypedHandle(h, 0, 0);
  }
}

TEST_F(StreamSoft, PlayTypeOneStopsAfterItsSilenceAndALoopFileLoops) {
  std::vector<uint8_t> data(20000 * 4);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 13 + 1);
  const std::vector<uint8_t> wave = PcmWave(2, 44100, 16, data);
  const std::string path = "stream_fixture.wav", loop = "stream_fixture_loop.txt";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(wave.data(), 1, wave.size(), f);
  std::fclose(f);
  std::vector<WChar> name(path.begin(), path.end());
  name.push_back(0);
  {
    SetSoundDataKindSetting(2);
    const int h = LoadSoundFromFileW(name.data(), 1, -1);
    SetSoundDataKindSetting(0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);
    Run(60);
    EXPECT_EQ(QuerySoundPlaying(h), 0);
    const std::vector<uint8_t> heard = Heard();
    ASSERT_GE(heard.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), heard.begin()));
    FreeTypedHandle(h, 0, 0);
  }
  f = std::fopen(loop.c_str(), "wb");
  std::fputs("LOOPSTART=5000\nLOOPLENGTH=10000\n", f);
  std::fclose(f);
  {
    g_Device.clear();
    const int h = LoadSoundFromFileW(name.data(), 1, -1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetSoundRecord(h, 0)->Type, 1u);
    ASSERT_EQ(StartSoundHandle(h, kSoundPlayLoop, 1), 0);
    Run(80);
    const std::vector<uint8_t> expected = LoopSequence(data, 5000, 15000, 60000);
    const std::vector<uint8_t> heard = Heard();
    ASSERT_GE(heard.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
    FreeTypedHandle(h, 0, 0);
  }
  std::remove(path.c_str());
  std::remove(loop.c_str());
}

// 16-bit stereo frames, none silent, each telling its index (and the sound by the offset).
std::vector<uint8_t> CountingFrames(int frames, int offset) {
  std::vector<uint8_t> data((size_t)frames * 4);
  for (int i = 0; i < frames; ++i) {
    const int16_t l = (int16_t)(i % 30000 + 1 + offset), r = (int16_t)-(i % 30000 + 1 + offset);
    std::memcpy(&data[(size_t)i * 4], &l, 2);
    std::memcpy(&data[(size_t)i * 4 + 2], &r, 2);
  }
  return data;
}

int LoadImage(const std::vector<uint8_t>& image, int dataKind, int bufferOwner) {
  SoundLoadParams p;
  FillSoundLoadParams(&p);
  p.dataKind = (uint32_t)dataKind;
  return LoadSoundFromMemImageWithParams(&p, 1, -1, image.data(), image.size(), 1, bufferOwner, 0, 0);
}

// A loop point on a playing whole sound makes it a stream under the same
// handle, with its volume, pan, frequency and play position; started again without a restart
// it goes on from there to the end and then loops from the loop point.
TEST_F(StreamSoft, ALoopPointTurnsAWholeSoundIntoAStreamKeepingHandleVolumeAndPosition) {
  const std::vector<uint8_t> data = CountingFrames(20000, 0);
  const std::vector<uint8_t> image = PcmWave(2, 44100, 16, data);
  const int h = LoadImage(image, 0, -1);
  ASSERT_GE(h, 0);
  ASSERT_EQ(GetSoundRecord(h, 0)->Type, 0u);
  ASSERT_EQ(SetSoundVolume255(180, h), 0);
  ASSERT_EQ(SetSoundPanDb(-1500, h), 0);
  ASSERT_EQ(SetSoundFrequency(48000, h), 0);
  const int volume = GetSoundChannelVolumeDb(0, h);
  ASSERT_EQ(StartSoundHandle(h, kSoundPlayLoop, 1), 0);
  Run(3);
  const int64_t position = GetSoundPlayPosition(h);
  ASSERT_GT(position, 0);
  ASSERT_EQ(SetSoundLoopPointSamples(5000, h, 0), 0);
  SoundHandleRecord* r = GetSoundRecord(h, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Type, 1u);
  EXPECT_EQ(GetSoundChannelVolumeDb(0, h), volume);
  EXPECT_EQ(GetSoundPanDb(h), -1500);
  EXPECT_EQ(GetSoundFrequency(h), 48000);
  EXPECT_EQ(GetSoundPlayPosition(h), position);
  EXPECT_EQ(QuerySoundPlaying(h), 0);

  // Heard as it was made.
  ASSERT_EQ(SetSoundVolume255(255, h), 0);
  ASSERT_EQ(SetSoundPanDb(0, h), 0);
  ASSERT_EQ(SetSoundFrequency(-1, h), 0);
  g_Device.clear();
  ASSERT_EQ(StartSoundHandle(h, kSoundPlayLoop, 0), 0);
  Run(60);
  std::vector<uint8_t> expected(data.begin() + position, data.end());
  while (expected.size() < 50000u * 4) expected.insert(expected.end(), data.begin() + 5000 * 4, data.end());
  expected.resize(50000u * 4);
  const std::vector<uint8_t> heard = Heard();
  ASSERT_GE(heard.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
  FreeTypedHandle(h, 0, 0);
}

// A part added with a repeat count plays that many extra times, exactly:
// part A once, then part B 1 + n times, then silence.
TEST_F(StreamSoft, APartPlaysItsRepeatCountExactly) {
  const std::vector<uint8_t> a = CountingFrames(3001, 0), b = CountingFrames(1999, 5000);
  const std::vector<uint8_t> imageA = PcmWave(2, 44100, 16, a), imageB = PcmWave(2, 44100, 16, b);
  for (const int repeats : {0, 1, 3}) {
    SCOPED_TRACE(repeats);
    g_Device.clear();
    const int h = LoadImage(imageA, 2, -1);
    ASSERT_GE(h, 0);
    SoundLoadParams p;
    FillSoundLoadParams(&p);
    ASSERT_EQ(AddStreamSoundMemImage(&p, imageB.data(), imageB.size(), repeats, h, 2, -1, 0), 0);
    // The load filled the ring from part A alone: played a little and started
    // again from the top, the ring is filled anew over both parts.
    ASSERT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);
    Run(2);
    g_Device.clear();
    ASSERT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);
    Run(40);
    EXPECT_EQ(QuerySoundPlaying(h), 0);
    std::vector<uint8_t> expected = a;
    for (int k = 0; k <= repeats; ++k) expected.insert(expected.end(), b.begin(), b.end());
    expected.resize(expected.size() + 4000, 0);  // then silence
    const std::vector<uint8_t> heard = Heard();
    ASSERT_GE(heard.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
    FreeTypedHandle(h, 0, 0);
  }
}

// A stream is sought up to its end and no further; a position inside a frame
// goes back to the frame's start.
TEST_F(StreamSoft, SeeksReachTheEndOfTheStreamAndNoFurther) {
  const std::vector<uint8_t> image = PcmWave(2, 44100, 16, CountingFrames(3001, 0));
  const int h = LoadImage(image, 2, -1);
  ASSERT_GE(h, 0);
  const struct {
    int64_t bytes;
    int result;
  } cases[] = {{3001 * 4, 0}, {3002 * 4, -1}, {3001 * 4 + 3, 0}, {0, 0}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(SeekStreamSoundPosition(c.bytes, h, 0), c.result) << c.bytes;
  EXPECT_EQ(SeekStreamSoundPosition(1001 * 4 + 2, h, 0), 0);
  EXPECT_EQ(GetSoundRecord(h, 0)->PlayPosition, 1001 * 4);
  FreeTypedHandle(h, 0, 0);
}

// Two tracks, the second playing through the first's ring: starting either
// stops the other, and the device goes on with the new track from its start.
TEST_F(StreamSoft, TracksSharingABufferOwnerStopEachOther) {
  const std::vector<uint8_t> first = CountingFrames(30000, 0), second = CountingFrames(30000, 1000);
  const std::vector<uint8_t> firstImage = PcmWave(2, 44100, 16, first), secondImage = PcmWave(2, 44100, 16, second);
  const int a = LoadImage(firstImage, 2, -1);
  ASSERT_GE(a, 0);
  const int b = LoadImage(secondImage, 2, a);
  ASSERT_GE(b, 0);
  ASSERT_EQ(GetSoundRecord(b, 0)->Type, 1u);
  EXPECT_EQ(GetSoundRecord(b, 0)->BufferOwner, a);
  struct Switch {
    int from, to;
    const std::vector<uint8_t>* heard;
  };
  for (const Switch& s : {Switch{a, b, &second}, Switch{b, a, &first}}) {
    SCOPED_TRACE(s.to == b ? "to the borrower" : "back to the owner");
    ASSERT_EQ(StartSoundHandle(s.from, kSoundPlayLoop, 1), 0);
    Run(5);
    ASSERT_EQ(QuerySoundPlaying(s.from), 1);
    g_Device.clear();
    ASSERT_EQ(StartSoundHandle(s.to, kSoundPlayBack, 1), 0);
    EXPECT_EQ(QuerySoundPlaying(s.from), 0);
    EXPECT_EQ(QuerySoundPlaying(s.to), 1);
    Run(20);
    const std::vector<uint8_t> heard = Heard();
    ASSERT_GE(heard.size(), 20000u * 4);
    EXPECT_TRUE(std::equal(s.heard->begin(), s.heard->begin() + 20000 * 4, heard.begin()));
    HaltSoundHandle(s.to, 0);
  }
  FreeTypedHandle(b, 0, 0);
  FreeTypedHandle(a, 0, 0);
}

TEST_F(StreamSoft, PlayersTakeExactlyThePushedFrames) {
  const int sound = MakeSoftSoundWithFormat(2, 16, 44100, 10, 0);
  ASSERT_GE(sound, 0);
  const int player = MakeSoftSoundPlayerLike(sound);
  ASSERT_GE(player, 0);
  auto* r = reinterpret_cast<SoftSoundRecord*>(GetHandleRecord(player));
  EXPECT_EQ(r->Lead, 5512u);
  EXPECT_EQ(r->BufferBytes, 176400u);
  // 500 queued, 2756 wanted: 500 written and no silence.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(AddSampleToSoftSoundPlayer(player, i + 1, -(i + 1)), 0);
  ASSERT_EQ(BeginSoftSoundPlayback(player), 0);
  EXPECT_EQ(r->WritePosition, 500u * 4);
  EXPECT_EQ(r->QueuedFrames, 0);
  const auto* written = reinterpret_cast<const int16_t*>(r->Buffer.Wave->Buffer);
  EXPECT_EQ(written[2 * 499], 500);
  ASSERT_EQ(EndSoftSoundPlayback(player), 0);
  ASSERT_EQ(ResetSoftSoundPlayer(player), 0);
  g_Device.clear();

  // Fed as the game feeds it: at least 2206 frames queued from the start.
  int32_t next = 0;
  auto push = [&] {
    AddSampleToSoftSoundPlayer(player, next % 30000 + 1, -(next % 30000 + 1));
    ++next;
  };
  for (int i = 0; i < 2206; ++i) push();
  ASSERT_EQ(BeginSoftSoundPlayback(player), 0);
  for (int pass = 0; pass < 100; ++pass) {
    while (GetSoftSoundPlayerQueued(player, nullptr) < 2206) push();
    Run(1);
  }
  const std::vector<uint8_t> heard = Heard();
  ASSERT_GE(heard.size(), 50000u * 4);
  for (int i = 0; i < 50000; ++i) {
    int16_t l, rr;
    std::memcpy(&l, &heard[(size_t)i * 4], 2);
    std::memcpy(&rr, &heard[(size_t)i * 4 + 2], 2);
    ASSERT_EQ(l, i % 30000 + 1) << i;
    ASSERT_EQ(rr, -(i % 30000 + 1)) << i;
  }
  EXPECT_EQ(AddSampleToSoftSoundPlayer(player, 40000, -40000), 0);
  EXPECT_EQ(EndSoftSoundPlayback(player), 0);
  EXPECT_EQ(ResetSoftSoundPlayer(player), 0);
  EXPECT_EQ(GetSoftSoundPlayerQueued(player, nullptr), 0);
}

// Refills that stall longer than the player's lead let the device play on
// past the written data. Once they resume, the queued frames follow at once
// and in order: old buffer contents are heard only while the stall lasts.
TEST_F(StreamSoft, AfterStalledRefillsThePlayerGoesOnWithTheQueueNotOldBufferData) {
  const int sound = MakeSoftSoundWithFormat(2, 16, 44100, 10, 0);
  const int player = MakeSoftSoundPlayerLike(sound);
  ASSERT_GE(player, 0);
  // Frame i carries i in both channels (never 0, 0).
  int32_t next = 0;
  auto feed = [&] {
    while (GetSoftSoundPlayerQueued(player, nullptr) < 2206) {
      AddSampleToSoftSoundPlayer(player, next % 30000 + 1, next / 30000 + 1);
      ++next;
    }
  };
  feed();
  ASSERT_EQ(BeginSoftSoundPlayback(player), 0);
  // Over a second played, so the whole buffer holds earlier frames.
  for (int pass = 0; pass < 60; ++pass) {
    feed();
    Run(1);
  }
  constexpr int kStallPasses = 4;  // 4096 device frames, past the 2756 written ahead
  for (int pass = 0; pass < kStallPasses; ++pass) SoundPumpMessages();
  for (int pass = 0; pass < 40; ++pass) {
    feed();
    Run(1);
  }
  const std::vector<uint8_t> heard = Heard();
  int32_t expected = 0, stray = 0;
  for (size_t at = 0; at + 4 <= heard.size(); at += 4) {
    int16_t l, rr;
    std::memcpy(&l, &heard[at], 2);
    std::memcpy(&rr, &heard[at + 2], 2);
    if ((int32_t)(rr - 1) * 30000 + (l - 1) == expected) {
      ++expected;
    } else {
      ++stray;
    }
  }
  EXPECT_LE(stray, kStallPasses * 1024);
  EXPECT_GE(expected, 100 * 1024 - kStallPasses * 1024);
  EXPECT_EQ(EndSoftSoundPlayback(player), 0);
}

TEST_F(StreamSoft, SoftSoundCasesAsATable) {
  const int mono8 = MakeSoftSoundWithFormat(1, 8, 8000, 2, 0);
  const int floats = MakeSoftSoundWithFormat(2, 32, 8000, 2, 1);
  const int ints16 = MakeSoftSoundWithFormat(2, 16, 8000, 2, 0);
  const int ints8 = MakeSoftSoundWithFormat(2, 8, 8000, 2, 0);
  ASSERT_GE(mono8, 0);
  ASSERT_GE(floats, 0);
  auto* f = reinterpret_cast<SoftSoundRecord*>(GetHandleRecord(floats));
  const float values[] = {0.5f, 1.0f, -1.0f, 0.0f};
  std::memcpy(f->sound.Data, values, sizeof values);
  static_cast<uint8_t*>(reinterpret_cast<SoftSoundRecord*>(GetHandleRecord(mono8))->sound.Data)[0] = 200;
  int l = 0, r = 0;
  EXPECT_EQ(ReadSoftSoundSample(mono8, 0, &l, &r), 0);
  EXPECT_EQ(l, 200);
  EXPECT_EQ(r, 127);
  EXPECT_EQ(ReadSoftSoundSample(floats, 0, &l, &r), 0);
  EXPECT_EQ(l, 16384);
  EXPECT_EQ(r, 32768);
  EXPECT_EQ(ReadSoftSoundSample(floats, 2, &l, &r), -1);
  ASSERT_EQ(ConvertFloatSoftSoundToInt(floats, ints16), 0);
  ASSERT_EQ(ConvertFloatSoftSoundToInt(floats, ints8), 0);
  const auto* s16 = static_cast<const int16_t*>(reinterpret_cast<SoftSoundRecord*>(GetHandleRecord(ints16))->sound.Data);
  const auto* s8 = static_cast<const uint8_t*>(reinterpret_cast<SoftSoundRecord*>(GetHandleRecord(ints8))->sound.Data);
  EXPECT_EQ(s16[1], 32767);
  EXPECT_EQ(s16[2], -32768);
  EXPECT_EQ(s8[1], 255);
  EXPECT_EQ(s8[2], 0);
  EXPECT_EQ(ConvertFloatSoftSoundToInt(ints16, floats), -1);
  EXPECT_EQ(CopySoftSoundData(floats, ints16), -1);
  EXPECT_EQ(MakeSoftSoundLike(-1, 100), -1);
  EXPECT_EQ(GetSoftSoundSampleCount(mono8), 2);
}

}  // namespace
