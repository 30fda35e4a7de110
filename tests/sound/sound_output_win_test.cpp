// The sound engine on Wine's real outputs, listened to as a player would: the
// ALSA file plugin appends every frame the device is given to a file, and the
// tests compare what was captured with the sound's own samples or with the
// reference mix of the same data. The null device consumes faster than real
// time, so the tests wait on states, never on the audio clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/RzASyncLoad.h"
#include "Files/RzArchive.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/RzSoundInternal.h"
#include "System/RzSystem.h"
#include "RzTestSupport.h"
#include "Sound/Windows/RzSoundCallWin.h"
#include "System/RzWindow.h"
#include "SoundMixReference.h"
#include "SoundCapture.h"
#include "WaveImage.h"
#include "WindowTestSupport.h"

using namespace ReRaz;
using namespace rzsound;

namespace {

using rzsound::CapturePath;
using rzsound::FixturePath;

// Waits until the handle has stopped and the device has taken what was mixed.
void WaitEnd(int handle) {
  for (int i = 0; i < 20000 && QuerySoundPlaying(handle) == 1; ++i) {
    PumpEngineMessages();
    ::Sleep(1);
  }
  // The mix reaches the file a few device periods later.
  for (int i = 0; i < 30; ++i) {
    PumpEngineMessages();
    ::Sleep(10);
  }
}

struct Session {
  Session() {
    ::DeleteFileW(CapturePath().c_str());
    ::DeleteFileW(L"Log.txt");
    SetLogFileOutput(1);
    SetWindowClassName("RzSoundTest");
    ChangeWindowMode(1);
    SetRunWhileInactive(1);
    started = StartEngine() == 0;
  }
  ~Session() {
    SetASyncLoadEnabled(0);
    StopEngine();
  }
  bool started = false;
};
Session* g_Session = nullptr;

class SoundOutputWin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetNarrowCharCode(65001);
    g_Session = new Session;
  }
  static void TearDownTestSuite() {
    delete g_Session;
    g_Session = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(g_Session->started);
    ASSERT_EQ(IsSoundOutputReady(), 1);
  }
  static int LoadImage(const std::vector<uint8_t>& image, int buffers = 1) {
    SoundLoadParams p;
    FillSoundLoadParams(&p);
    return LoadSoundFromMemImageWithParams(&p, 1, -1, image.data(), image.size(), buffers, -1, 0, 0);
  }
  // Plays the handle once and returns what the device got.
  static std::vector<float> Listen(int handle) {
    const size_t mark = CaptureSize();
    EXPECT_EQ(StartSoundHandle(handle, kSoundPlayBack, 1), 0);
    WaitEnd(handle);
    return CapturedSince(mark);
  }
  static void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, size_t count,
                         float tolerance) {
    ASSERT_GE(got.size(), count);
    ASSERT_GE(want.size(), count);
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < count; ++i) {
      if (std::fabs(got[i] - want[i]) > tolerance) {
        if (bad++ == 0) first = i;
      }
    }
    EXPECT_EQ(bad, 0u) << "first at " << first << ": " << got[first] << " vs " << want[first];
  }
};

std::vector<uint8_t> Stereo16(int frames, int periodL, int periodR, int amplitude = 12000) {
  std::vector<uint8_t> data((size_t)frames * 4);
  for (int i = 0; i < frames; ++i) {
    // Starts off zero so the capture's leading silence trims to the first frame.
    const int16_t l = (int16_t)(amplitude * std::sin(6.2831853 * (i + 0.25 * periodL) / periodL));
    const int16_t r = (int16_t)(amplitude * std::sin(6.2831853 * (i + 0.25 * periodR) / periodR));
    std::memcpy(&data[(size_t)i * 4], &l, 2);
    std::memcpy(&data[(size_t)i * 4 + 2], &r, 2);
  }
  return data;
}

rztest::RefVoice Voice(const std::vector<uint8_t>& pcm, int channels, int rate) {
  rztest::RefVoice v;
  v.data = pcm;
  v.channels = channels;
  v.rate = rate;
  return v;
}

TEST_F(SoundOutputWin, StartsOnWasapiAndLogsIt) {
  const std::string log = rzwin::ReadFileBytes(L"Log.txt");
  EXPECT_NE(log.find("WASAPI の初期化は正常に終了しました"), std::string::npos);
  EXPECT_EQ(g_Sound.SelfMixing, 1u);
  EXPECT_EQ(g_Sound.outputFormat.rate, 48000u);
  EXPECT_EQ(g_SoundMixer.floatMode, 1u);
}

TEST_F(SoundOutputWin, A48kHzWaveAtFullVolumeComesBackAsItsSamples) {
  const std::vector<uint8_t> pcm = Stereo16(9600, 109, 73);
  const int h = LoadImage(PcmWave(2, 48000, 16, pcm));
  ASSERT_GE(h, 0);
  const std::vector<float> got = Listen(h);
  ASSERT_GE(got.size(), 9600u * 2);
  const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
  int worst = 0;
  for (size_t i = 0; i < 9600 * 2; ++i) worst = std::max(worst, std::abs((int)std::lround(got[i] * 32768.0f) - s[i]));
  EXPECT_LE(worst, 1);
  DeleteEngineHandle(h);
}

TEST_F(SoundOutputWin, VolumePanRateLoopAndCompressedFilesEqualTheReferenceMix) {
  const std::vector<uint8_t> pcm = Stereo16(4800, 97, 61);
  struct Case {
    const char* name;
    int volume, pan;
  } cases[] = {{"volume 128", 128, 0}, {"pan +128", 255, 128}, {"pan -128", 255, -128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int h = LoadImage(PcmWave(2, 48000, 16, pcm));
    ASSERT_GE(h, 0);
    SetSoundVolume255(c.volume, h);
    SetSoundPan255(c.pan, h);
    // The gains the buffers computed (their formulas have a test of their own).
    SoundHandleRecord* r = GetSoundRecord(h, 0);
    EXPECT_NEAR(r->Buffer[0].VolumeGain, rztest::RefLevelGain(Volume255ToDb(c.volume)), 1e-6f);
    EXPECT_NEAR(r->Buffer[0].PanGain, rztest::RefPanGain(Pan255ToDb(c.pan)), 1e-6f);
    rztest::RefVoice v = Voice(pcm, 2, 48000);
    v.volumeGain = r->Buffer[0].VolumeGain;
    v.panGain = r->Buffer[0].PanGain;
    ExpectNear(Listen(h), ReferenceMix(v, 4800), 4800 * 2, 0.0f);
    DeleteEngineHandle(h);
  }
  {
    SCOPED_TRACE("22050 Hz mono");
    std::vector<uint8_t> mono(2205 * 2);
    for (int i = 0; i < 2205; ++i) {
      const int16_t s = (int16_t)(10000 * std::cos(6.2831853 * i / 49.0));
      std::memcpy(&mono[(size_t)i * 2], &s, 2);
    }
    const int h = LoadImage(PcmWave(1, 22050, 16, mono));
    ASSERT_GE(h, 0);
    // Rate conversion carries its phase across device passes, whose sizes the
    // device chooses: within one 16-bit step.
    ExpectNear(Listen(h), ReferenceMix(Voice(mono, 1, 22050), 4700), 4700 * 2, 1.0f / 32768);
    DeleteEngineHandle(h);
  }
  {
    SCOPED_TRACE("looping");
    const std::vector<uint8_t> loop = Stereo16(300, 100, 50);
    const int h = LoadImage(PcmWave(2, 48000, 16, loop));
    ASSERT_GE(h, 0);
    const size_t mark = CaptureSize();
    ASSERT_EQ(StartSoundHandle(h, kSoundPlayLoop, 1), 0);
    for (int i = 0; i < 100; ++i) {
      PumpEngineMessages();
      ::Sleep(2);
    }
    HaltSoundHandle(h, 0);
    WaitEnd(h);
    rztest::RefVoice v = Voice(loop, 2, 48000);
    v.loop = true;
    ExpectNear(CapturedSince(mark), ReferenceMix(v, 1500), 1500 * 2, 0.0f);  // five rounds
    DeleteEngineHandle(h);
  }
  for (const char* file : {"tone.ogg", "tone.opus"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> image = rztest::ReadWholeFile(FixturePath(file));
    ASSERT_FALSE(image.empty());
    MemStream* stream = CreateMemStream(image.data(), image.size());
    SoundConvertRecord convert{};
    ASSERT_EQ(SetupSoundConvert(&convert, GetMemStreamFuncSet(), stream, 0, 2, 0), 0);
    SoundFormat format{};
    void* data = nullptr;
    int64_t bytes = 0;
    ASSERT_EQ(ConvertWholeSoundStream(&convert, &format, &data, &bytes), 0);
    const std::vector<uint8_t> decoded(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
    RZ_FREE(data);
    TerminateSoundConvert(&convert);
    GetMemStreamFuncSet()->close(stream);
    const int h = LoadImage(image);
    ASSERT_GE(h, 0);
    const float tolerance = format.samplesPerSec == 48000 ? 0.0f : 1.0f / 32768;
    ExpectNear(Listen(h), ReferenceMix(Voice(decoded, format.channels, (int)format.samplesPerSec), 24000), 24000 * 2,
               tolerance);
    DeleteEngineHandle(h);
  }
}

TEST_F(SoundOutputWin, AnOggTrackWithLoopCommentsStreamsItsLoop) {
  // LOOPSTART=44100, LOOPLENGTH=88200: start to 132300, then 44100 to 132300 again and again.
  const std::vector<uint8_t> image = rztest::ReadWholeFile(FixturePath("stream_loop.ogg"));
  ASSERT_FALSE(image.empty());
  MemStream* stream = CreateMemStream(image.data(), image.size());
  SoundConvertRecord convert{};
  ASSERT_EQ(SetupSoundConvert(&convert, GetMemStreamFuncSet(), stream, 0, 2, 0), 0);
  SoundFormat format{};
  void* data = nullptr;
  int64_t bytes = 0;
  ASSERT_EQ(ConvertWholeSoundStream(&convert, &format, &data, &bytes), 0);
  const auto* pcm = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> sequence(pcm, pcm + 132300 * 4);
  while (sequence.size() < 300000 * 4) sequence.insert(sequence.end(), pcm + 44100 * 4, pcm + 132300 * 4);
  RZ_FREE(data);
  TerminateSoundConvert(&convert);
  GetMemStreamFuncSet()->close(stream);

  const int h = LoadSoundFromFile(FixturePath("stream_loop.ogg").c_str(), 1, -1);
  ASSERT_GE(h, 0);
  ASSERT_EQ(GetSoundRecord(h, 0)->Type, 1u);
  const size_t mark = CaptureSize();
  const uint64_t from = g_SoundMixer.FramesMixed;
  ASSERT_EQ(StartSoundHandle(h, kSoundPlayLoop, 1), 0);
  // Until the device has taken well past the second return to the loop point.
  while (g_SoundMixer.FramesMixed - from < 400000 && QuerySoundPlaying(h) == 1) {
    PumpEngineMessages();
    ::Sleep(2);
  }
  HaltSoundHandle(h, 0);
  WaitEnd(h);
  ExpectNear(CapturedSince(mark), ReferenceMix(Voice(sequence, 2, 44100), 300000), 300000 * 2, 1.0f / 32768);
  DeleteEngineHandle(h);
}

TEST_F(SoundOutputWin, ADeviceChangeReopensAndPlaybackGoesOn) {
  const int h = LoadImage(PcmWave(2, 48000, 16, Stereo16(48000, 100, 100)));
  ASSERT_GE(h, 0);
  ASSERT_EQ(StartSoundHandle(h, kSoundPlayLoop, 1), 0);
  SoundHandleRecord* r = GetSoundRecord(h, 0);
  SOUNDBUFFER* b = &r->Buffer[r->CurrentBuffer];
  auto advances = [&] {
    const uint64_t before = g_SoundMixer.FramesMixed;
    for (int i = 0; i < 200 && g_SoundMixer.FramesMixed == before; ++i) {
      PumpEngineMessages();
      ::Sleep(2);
    }
    return g_SoundMixer.FramesMixed != before;
  };
  ASSERT_TRUE(advances());
  const uint64_t objects = Sound_GetLiveObjectCount();

  // A reopen that fails keeps the mixer and the buffer; the next notice retries.
  Sound_InjectFault(kSoundFaultWasapiActivate, E_FAIL, 1);
  ASSERT_EQ(RaiseWasapiDefaultDeviceChanged(), 0);
  PumpEngineMessages();
  EXPECT_EQ(g_Sound.SelfMixing, 1u);
  EXPECT_EQ(IsSoundOutputReady(), 1);
  EXPECT_EQ(b->Playing, 1u);
  const uint32_t stoodAt = b->CompPos;
  EXPECT_EQ(QuerySoundPlaying(h), 1);
  EXPECT_EQ(SetSoundVolume255(200, h), 0);  // operations still reach the buffer only

  ASSERT_EQ(RaiseWasapiDefaultDeviceChanged(), 0);
  PumpEngineMessages();
  ASSERT_TRUE(advances());
  EXPECT_EQ(b->Playing, 1u);
  EXPECT_NE(b->CompPos, stoodAt);
  EXPECT_EQ((uint64_t)Sound_GetLiveObjectCount(), objects);
  HaltSoundHandle(h, 0);
  DeleteEngineHandle(h);
  const std::string log = rzwin::ReadFileBytes(L"Log.txt");
  size_t opened = 0;
  for (size_t at = 0; (at = log.find("WASAPI の初期化は正常に終了しました", at)) != std::string::npos; ++at) ++opened;
  EXPECT_EQ(opened, 2u);
}

std::vector<uint8_t> Pcm(int handle) {
  SoundHandleRecord* r = GetSoundRecord(handle, 0);
  if (!r || !r->Pcm) return {};
  return std::vector<uint8_t>(static_cast<uint8_t*>(r->Pcm), static_cast<uint8_t*>(r->Pcm) + r->PcmBytes);
}

TEST_F(SoundOutputWin, LoadsAtOnceAndQueuedFromFilesAndAnArchiveGiveTheSamePcm) {
  for (const char* name : {"tone48.wav", "tone.ogg", "tone.opus"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> first;
    for (const std::string& path : {FixturePath(name), FixturePath(std::string("pack/") + name)}) {
      for (int queued : {0, 1}) {
        SetASyncLoadEnabled(queued);
        const int h = LoadSoundFromFile(path.c_str(), 3, -1);
        SetASyncLoadEnabled(0);
        ASSERT_GE(h, 0) << path << " queued " << queued;
        const std::vector<uint8_t> pcm = Pcm(h);
        ASSERT_FALSE(pcm.empty());
        if (first.empty()) first = pcm;
        EXPECT_EQ(pcm, first) << path << " queued " << queued;
        DeleteEngineHandle(h);
      }
    }
  }
}

TEST_F(SoundOutputWin, AMissingFileLogsAndFails) {
  const std::string path = FixturePath("no_such_sound.wav");
  EXPECT_EQ(LoadSoundFromFile(path.c_str(), 3, -1), -1);
  const std::string log = rzwin::ReadFileBytes(L"Log.txt");
  EXPECT_NE(log.find("File Open Error : "), std::string::npos);
  EXPECT_NE(log.find("no_such_sound.wav"), std::string::npos);
}

TEST_F(SoundOutputWin, TwentyStartsAndStopsLeakNothing) {
  auto once = [] {
    ASSERT_EQ(TerminateSoundSystem(), 0);
    EXPECT_EQ(Sound_GetLiveObjectCount(), 0);
    ASSERT_EQ(InitializeSoundSystem(), 0);
    const int h = LoadImage(PcmWave(2, 48000, 16, Stereo16(480, 100, 100)));
    ASSERT_GE(h, 0);
    ASSERT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);
    DeleteEngineHandle(h);
  };
  once();
  const rzwin::ProcessResources before = rzwin::ProcessResources::Now();
  for (int i = 0; i < 20; ++i) once();
  const rzwin::ProcessResources after = rzwin::ProcessResources::Settled(before);
  EXPECT_EQ(after.heapBlocks, before.heapBlocks);
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(after.handles, before.handles);
}

// Wine's device takes a 50 ms buffer in several steps of its own timer, so
// the render thread's refills find frames still queued (with the default
// 10 ms period Wine drains the whole buffer each tick and they never do).
// Each refill must fill exactly the free part and continue the sound.
TEST_F(SoundOutputWin, RefillsWhileFramesAreQueuedContinueTheSound) {
  auto reopen = [](int64_t latency) {
    SetWasapiLatency(latency);
    DeleteCaptures();  // the new stream writes a fresh capture
    ASSERT_EQ(RaiseWasapiDefaultDeviceChanged(), 0);
    PumpEngineMessages();
    ASSERT_EQ(IsSoundOutputReady(), 1);
  };
  reopen(500000);
  const int32_t bufferFrames = g_SoundMixer.capacity;
  ASSERT_EQ(bufferFrames, 2400);  // 50 ms at 48 kHz

  const std::vector<uint8_t> loop = Stereo16(300, 100, 50);
  const int h = LoadImage(PcmWave(2, 48000, 16, loop));
  ASSERT_GE(h, 0);
  const size_t mark = CaptureSize();
  const uint64_t from = g_SoundMixer.FramesMixed;
  uint64_t seen = from;
  ASSERT_EQ(StartSoundHandle(h, kSoundPlayLoop, 1), 0);
  // A refill of an empty buffer moves the mixer by a whole buffer, one
  // behind queued frames by less. About a fifth of the passes find frames
  // queued: 20 s of sound (400 passes) or 5000 looks at it are plenty.
  int partial = 0;
  for (int i = 0; i < 5000 && partial < 4 && seen - from < 20 * 48000; ++i) {
    const uint64_t now = g_SoundMixer.FramesMixed;
    if (now != seen && (now - seen) % (uint64_t)bufferFrames != 0) ++partial;
    seen = now;
    PumpEngineMessages();
    ::Sleep(1);
  }
  HaltSoundHandle(h, 0);
  WaitEnd(h);
  EXPECT_EQ(partial, 4) << "no refill found frames queued";
  const std::vector<float> got = CapturedSince(mark);
  rztest::RefVoice v = Voice(loop, 2, 48000);
  v.loop = true;
  ASSERT_GE(got.size(), 4u * bufferFrames * 2);
  ExpectNear(got, ReferenceMix(v, (int)(got.size() / 2)), got.size(), 0.0f);
  DeleteEngineHandle(h);
  reopen(0);
  EXPECT_EQ(g_SoundMixer.capacity, 1440);
}

}  // namespace
