// The sound engine over an output that plays nothing (the host's, or Wine's
// null device): start-up tables and settings, the 0..255 conversions, gains
// and the 3D factor, loop-point files, temporary WAVE headers, loading and
// playback control, pause, that failed or repeated loads leave nothing, and
// that a refused load says why.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <objbase.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "Core/RzASyncLoad.h"
#include "Core/RzThread.h"
#include "Core/RzCharCode.h"
#include "Core/RzLog.h"
#include "Files/RzFileStream.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/RzSoundInternal.h"
#include "RzTestSupport.h"
#include "WaveImage.h"

using namespace ReRaz;
using namespace rzsound;

namespace {

// Widens byte by byte with no decoding, so it suits ASCII text only. The added zero ends the
// string. Callers pass .data() of the returned temporary, which lives until the end of the full
// expression that made it, long enough for the call.
std::vector<WChar> Wide(const std::string& s) {
  std::vector<WChar> w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

// Fixture that brings the whole sound system up before a test and takes it down after, so handles
// never carry over from one test to the next. Character codes and the loading thread are set up
// once for the suite.
struct SoundEngine : ::testing::Test {
  static void SetUpTestSuite() {
#ifdef _WIN32
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the outputs are COM objects
#endif
    InitCharCodes();
    // Names the thread that runs the tests as the one asynchronous loading works with, before any
    // test loads a sound.
    InitializeASyncLoad(GetCurrentEngineThreadId());
  }
  void SetUp() override {
    // g_Sound is global and may hold the rate an earlier start chose. Zero asks
    // InitializeSoundSystem for its default, which StartUpTablesAndSettings expects to be 44100.
    g_Sound.outputRateSetting = 0;
    ASSERT_EQ(InitializeSoundSystem(), 0);
  }
  void TearDown() override { TerminateSoundSystem(); }

  static SoundLoadParams Params() {
    SoundLoadParams p;
    FillSoundLoadParams(&p);
    return p;
  }
  // Returns the new handle, or -1 when the load is refused. Most tests pass a temporary image,
  // which is destroyed as soon as this returns, before the handle is played.
  static int Load(const std::vector<uint8_t>& image, int buffers = 3) {
    const SoundLoadParams p = Params();
    return LoadSoundFromMemImageWithParams(&p, 1, -1, image.data(), image.size(), buffers, -1, 0, 0);
  }
  // Builds a 16-bit stereo sawtooth with the same value in both channels. It rises by 37 a frame
  // from -10000 and wraps below 10000: frame 540 holds 9980 and frame 541 holds -9983. A frame is
  // 4 bytes, which is why the tests below multiply frame counts by 4 to get byte positions.
  static std::vector<uint8_t> Tone(int frames, uint32_t rate = 48000) {
    std::vector<uint8_t> data((size_t)frames * 4);
    for (int i = 0; i < frames; ++i) {
      const int16_t v = (int16_t)((i * 37) % 20000 - 10000);
      std::memcpy(&data[(size_t)i * 4], &v, 2);
      std::memcpy(&data[(size_t)i * 4 + 2], &v, 2);
    }
    return PcmWave(2, rate, 16, data);
  }
  static SoundHandleRecord* Rec(int handle) { return GetSoundRecord(handle, 0); }
  // Until the device has taken at least frames more (the host's pump mixes
  // at once; Wine's render thread in its own time).
  static void DeviceAdvance(uint64_t frames) {
    // Progress is counted from this call, not from start-up. The wait ends after 5000 rounds of
    // about a millisecond even if the device stands still, and reports nothing, so a stalled
    // output shows up in the caller's own checks.
    const uint64_t start = g_SoundMixer.FramesMixed;
    for (int i = 0; i < 5000 && g_SoundMixer.FramesMixed - start < frames; ++i) {
      SoundPumpMessages();
      SleepEngineThread(1);
    }
  }
};

TEST_F(SoundEngine, StartUpTablesAndSettings) {
  EXPECT_EQ(InitializeSoundSystem(), -1);  // already up: nothing changes
  EXPECT_EQ(g_Sound.outputRateSetting, 44100u);
  EXPECT_EQ(g_SineTable[0], 0);
  EXPECT_EQ(g_SineTable[16384], 16384);
  // The four entries checked fit v * 257 - 32768: 0 gives -32768, 127 gives -129, 128 gives 128
  // and 255 gives 32767. Both ends of the 16-bit range are reached, at the price that the 8-bit
  // middle value 128 does not become 0.
  EXPECT_EQ(g_Pcm8To16Table[0], -32768);
  EXPECT_EQ(g_Pcm8To16Table[128], 128);
  EXPECT_EQ(g_Pcm8To16Table[127], -129);
  EXPECT_EQ(g_Pcm8To16Table[255], 32767);

  // The rows depend on their order: a refused kind must leave the value stored by the row before,
  // so 4 and -1 both still read 3. Kind 1 is accepted but stored as 0. The last row puts the
  // setting back to 0 for the checks that follow.
  struct {
    int kind, result;
    uint32_t stored;
  } kinds[] = {{1, 0, 0}, {2, 0, 2}, {3, 0, 3}, {4, -1, 3}, {-1, -1, 3}, {0, 0, 0}};
  for (auto& k : kinds) {
    EXPECT_EQ(SetSoundDataKindSetting(k.kind), k.result) << k.kind;
    EXPECT_EQ(g_Sound.loadSettings.dataKind, k.stored) << k.kind;
  }
  // With the stored kind at 0, having a loop range set is enough for the load parameters to come
  // out as kind 2. The noLoop flag then overrides the range and gives 0 again.
  g_Sound.loadSettings.loopStartMs = 1000;
  g_Sound.loadSettings.loopEndMs = 2000;
  EXPECT_EQ(Params().dataKind, 2u);
  g_Sound.loadSettings.noLoop = 1;
  EXPECT_EQ(Params().dataKind, 0u);
  // These settings live in the global g_Sound and SetUp itself resets only the output rate, so the
  // test clears what it changed.
  g_Sound.loadSettings.loopStartMs = g_Sound.loadSettings.loopEndMs = 0;
  g_Sound.loadSettings.noLoop = 0;
}

TEST(SoundUnits, VolumeAndPanConversions) {
  // The expected values follow 5000 * log10(value / 255), cut towards zero and held at -10000
  // below: 128 gives -1496, 64 gives -3001, and 1 would give about -12032 and so becomes -10000.
  // There is no upper limit here, so 300 gives 352; the next-play variant stops at 0.
  struct {
    int value, volume;
  } rows[] = {{255, 0}, {128, -1496}, {64, -3001}, {1, -10000}, {0, -10000}, {-5, -10000}, {300, 352}};
  for (auto& r : rows) EXPECT_EQ(Volume255ToDb(r.value), r.volume) << r.value;
  EXPECT_EQ(NextVolume255ToDb(300), 0);
  EXPECT_EQ(NextVolume255ToDb(0), -10000);
  // Pan uses the same curve on what is left of the quieter side: 128 leaves 127 of 255, and 5000 *
  // log10(127 / 255) is about -1513. The sign of the input gives the direction, and the result is
  // limited to 10000 either way.
  struct {
    int pan, db;
  } pans[] = {{128, 1513}, {-128, -1513}, {1, 8}, {254, 10000}, {-255, -10000}, {400, 10000}, {0, 0}, {-300, -10000}};
  for (auto& p : pans) EXPECT_EQ(Pan255ToDb(p.pan), p.db) << p.pan;
  EXPECT_EQ(MillisecondsToSamples(44100, 1500), 66150);
  // The way back truncates: 66149 samples are 1499.98 ms and read as 1499, one sample short of the
  // 1500 ms converted above.
  EXPECT_EQ(SamplesToMilliseconds(44100, 66149), 1499);
}

TEST(SoundGains, LevelsPansAnd3DFactor) {
  // Exact zero is a special case. The curve 10^(level / 2000), which turns -2000 into 0.1, would
  // still leave 0.00001 at -10000.
  EXPECT_EQ(SoundLevelToGain(-10000), 0.0f);
  EXPECT_EQ(SoundLevelToGain(0), 1.0f);
  EXPECT_NEAR(SoundLevelToGain(-2000), 0.1f, 1e-6f);
  EXPECT_EQ(SoundPanToGain(10000), 1.0f);
  EXPECT_EQ(SoundPanToGain(-10000), -1.0f);
  EXPECT_EQ(SoundPanToGain(0), 0.0f);
  // The gain on the reduced side is 0.1, and pan is stored as the signed loss, -(1 - 0.1).
  EXPECT_NEAR(SoundPanToGain(-2000), -0.9f, 1e-6f);

  // Only the tables and the mixer are started, with no output device. The listener values that the
  // 3D calculation reads are therefore filled in by hand below.
  InitializeSoundTables();
  InitializeSoundMixer();
  SetSoundSelfMixing(true);
  g_Sound.listenerFront[2] = 1.0f;
  g_Sound.listenerSide[0] = 1.0f;
  g_Sound.listenerConeAngle[0] = 2.617994f;
  g_Sound.listenerConeAngle[1] = 5.759587f;
  g_Sound.listenerConeGain[0] = 1.0f;
  g_Sound.listenerConeGain[1] = 0.75f;
  SoundFormat f{1, 1, 44100, 88200, 2, 16, 0};
  SOUNDBUFFER source{}, copy{};
  ASSERT_EQ(SoundBuffer_Initialize(&source, 100, &f, nullptr, 1, 0, 1), 0);
  // The second buffer is made from the first and shares its wave data, so the reference count goes
  // to 2. No size or format is given, as both come with the shared wave.
  ASSERT_EQ(SoundBuffer_Initialize(&copy, 0, nullptr, &source, 1, 0, 1), 0);
  EXPECT_EQ(source.Wave, copy.Wave);
  EXPECT_EQ(source.Wave->RefCount, 2u);
  source.Radius3D = copy.Radius3D = 14.0f;
  // At the listener: c = pi, between the cone angles.
  SoundBuffer_Compute3D(&source);
  // The cone gain is interpolated between the two angles: (3.1416 - 2.6180) / 3.1416 is 1/6 of the
  // way from 1.0 to 0.75, about 0.958.
  EXPECT_NEAR(source.Volume3D, 1.0f - 0.25f * (3.14159265f - 2.617994f) / (5.759587f - 2.617994f), 1e-5f);
  EXPECT_EQ(source.Pan3D, 0.0f);
  // 20 units away is outside the radius of 14, so the sound must be fully silent.
  const float distant[3] = {20.0f, 0.0f, 0.0f};
  SoundBuffer_Set3DPosition(&source, distant);
  SoundBuffer_Compute3D(&source);
  EXPECT_EQ(source.Volume3D, 0.0f);
  // Cleared by hand so that the next check can tell whether the move sets it. A step of 0.0005
  // succeeds but is too small to ask for a new 3D calculation.
  source.Changed3D = 0;
  const float close[3] = {20.0005f, 0.0f, 0.0f};
  EXPECT_EQ(SoundBuffer_Set3DPosition(&source, close), 0);
  EXPECT_EQ(source.Changed3D, 0u);
  SOUNDBUFFER flat{};
  ASSERT_EQ(SoundBuffer_Initialize(&flat, 100, &f, nullptr, 1, 0, 0), 0);
  EXPECT_EQ(SoundBuffer_Set3DPosition(&flat, distant), -1);
  SoundBuffer_SetChannelVolume(&flat, 3, -10000);
  EXPECT_EQ(flat.VolumeGain, 1.0f);  // only channel 0 counts for a 2D sound
  SoundBuffer_SetPan(&flat, 10000);
  EXPECT_EQ(flat.PanGain, 1.0f);
  // Channel indexes stop at 7, so 8 is refused.
  EXPECT_EQ(SoundBuffer_SetChannelVolume(&flat, 8, 0), -1);
  EXPECT_EQ(SoundBuffer_SetCurrentPosition(&flat, 100), -1);  // at the end
  // A frequency of 0 is stored as -1, and the set flag still ends at 1 while the sound's own 44100
  // Hz differs from the 48000 Hz output.
  g_Sound.outputFormat.rate = 48000;
  SoundBuffer_SetFrequency(&flat, 0);
  EXPECT_EQ(flat.Frequency, -1);
  EXPECT_EQ(flat.FrequencySet, 1u);
  // The original goes first: the wave has to survive for the copy, with one reference left, until
  // the copy is terminated too.
  SoundBuffer_Terminate(&source);
  EXPECT_EQ(copy.Wave->RefCount, 1u);
  SoundBuffer_Terminate(&copy);
  SoundBuffer_Terminate(&flat);
  TerminateSoundMixer();
  SetSoundSelfMixing(false);
}

// Outputs switch self mixing on and off and install or drop their table while
// buffers exist; each operation goes to whoever owns the voices at that time.
TEST(SoundVoiceOwner, FollowsSelfMixingAndTheInstalledTable) {
  // Static because the Play lambda below must convert to a plain function pointer and so cannot
  // capture a local. It keeps its value between runs of the test, hence the reset.
  static int platformPlays;
  platformPlays = 0;
  SoundPlatformBufferOps table{};
#define RZ_IDLE_OP(name, args) table.name = [] args { return 0; };
  // Fills each operation with a stub that returns 0. The counting Play has to be assigned after
  // this, or the stub would replace it.
  RZ_SOUND_PLATFORM_BUFFER_OPS(RZ_IDLE_OP)
#undef RZ_IDLE_OP
  table.Play = [](SOUNDBUFFER*, int) { return ++platformPlays, 0; };

  InitializeSoundTables();
  InitializeSoundMixer();
  const SoundFormat f = MakePcmFormat(1, 44100, 16);
  // The same buffer goes through the whole table of steps, so ownership has to be decided at the
  // time of each call and not fixed when the buffer was made.
  SOUNDBUFFER b{};
  ASSERT_EQ(SoundBuffer_Initialize(&b, 100, &f, nullptr, 1, 0, 0), 0);
  // One switch per step, so each of the two re-chooses the owner on its own.
  struct {
    // The platform owns the voices only when a table is installed and self mixing is off. In the
    // other combinations, including neither, the mixer takes the buffer.
    const char* step;
    bool selfMixing, installed, platform;
  } steps[] = {{"table installed while mixing", true, true, false},
               {"mixing off", false, true, true},
               {"table dropped", false, false, false},
               {"table back", false, true, true},
               {"mixing on", true, true, false},
               {"table dropped while mixing", true, false, false},
               {"mixing off without a table", false, false, false}};
  bool selfMixing = false, installed = false;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    if (s.installed != installed) {
      ASSERT_EQ(InstallSoundPlatformBufferOps(s.installed ? &table : nullptr, u"test"), 0);
    }
    if (s.selfMixing != selfMixing) SetSoundSelfMixing(s.selfMixing);
    selfMixing = s.selfMixing, installed = s.installed;
    // Comparing the count before and after shows who got this Play. The mixer puts the buffer in
    // its list and reports it playing; with the platform, the list stays empty and the 0 from
    // IsPlaying is the stub's answer.
    const int before = platformPlays;
    EXPECT_EQ(SoundBuffer_Play(&b, 0), 0);
    EXPECT_EQ(platformPlays - before, s.platform ? 1 : 0);
    EXPECT_EQ(b.InMixList, s.platform ? 0u : 1u);
    EXPECT_EQ(SoundBuffer_IsPlaying(&b), s.platform ? 0 : 1);
    EXPECT_EQ(SoundBuffer_Stop(&b, 1), 0);
    EXPECT_EQ(b.InMixList, 0u);
  }
  SoundBuffer_Terminate(&b);
  TerminateSoundMixer();
}

TEST(SoundLoopFile, NamesAndTexts) {
  InitCharCodes();
  struct {
    // Only a dot after the last path separator starts an extension, so the one in "data.old/se"
    // stays. With several dots the last one counts: "a.b.c" becomes "a.b_loop.txt".
    const char *sound, *loop;
  } names[] = {{"bgm/title.ogg", "bgm/title_loop.txt"},
               {"data.old/se", "data.old/se_loop.txt"},
               {"a.b.c", "a.b_loop.txt"},
               {"C:\\x.y\\z.wav", "C:\\x.y\\z_loop.txt"}};
  for (auto& n : names) {
    WChar out[256];
    // The room for the result is given in bytes, not characters.
    MakeLoopInfoFileName(Wide(n.sound).data(), out, sizeof out);
    EXPECT_EQ(std::u16string(out, out + std::char_traits<WChar>::length(out)),
              std::u16string(n.loop, n.loop + strlen(n.loop)))
        << n.sound;
  }
  // The end is one past the last looped sample, and a length is turned into an end: 1000 with
  // length 500 gives 1500. An empty loop, a missing second value or a sum beyond 2147483647 makes
  // the text invalid. Other characters between the equals sign and the digits are skipped, as in
  // "x 12".
  struct {
    const char* text;
    bool valid;
    int32_t start, end;
  } texts[] = {
      {"LOOPSTART=1000\r\nLOOPLENGTH=500", true, 1000, 1500},
      {"LOOPSTART=1000\nLOOPEND=4000\n", true, 1000, 4000},
      {"  LOOPSTART = x 12 ; LOOPEND = 99", true, 12, 99},
      {"LOOPSTART=1000", false, 0, 0},
      {"LOOPSTART=500\nLOOPEND=500", false, 0, 0},
      {"# Loop points\nLOOPSTART=1\nLOOPEND=9", false, 0, 0},
      {"LOOPSTART=10\nLENGTH=5", false, 0, 0},
      // The ends of the range: a loop of one sample, one ending at 2^31 - 1.
      {"LOOPSTART=499\nLOOPEND=500", true, 499, 500},
      {"LOOPSTART=500\nLOOPLENGTH=1", true, 500, 501},
      {"LOOPSTART=500\nLOOPLENGTH=0", false, 0, 0},
      {"LOOPSTART=0\nLOOPLENGTH=2147483647", true, 0, 2147483647},
      {"LOOPSTART=1\nLOOPLENGTH=2147483647", false, 0, 0},
      {"LOOPSTART=2147483646\nLOOPEND=2147483647", true, 2147483646, 2147483647},
  };
  for (auto& t : texts) {
    // Starts from values no row expects, so an accepted text that leaves a result unwritten fails
    // the comparison.
    int32_t s = -7, e = -7;
    EXPECT_EQ(ParseLoopInfoText(Wide(t.text).data(), &s, &e), t.valid) << t.text;
    if (t.valid) {
      EXPECT_EQ(s, t.start) << t.text;
      EXPECT_EQ(e, t.end) << t.text;
    }
  }
}

TEST(SoundLoopFile, EncodingsByTheirMarks) {
  InitCharCodes();
  // Each readable encoding of this text must give start 44100 and end 44100 + 100 = 44200.
  const std::string body = "LOOPSTART=44100\nLOOPLENGTH=100";
  std::vector<std::vector<uint8_t>> files;
  files.push_back(std::vector<uint8_t>(body.begin(), body.end()));
  std::vector<uint8_t> utf8 = {0xEF, 0xBB, 0xBF};
  utf8.insert(utf8.end(), body.begin(), body.end());
  files.push_back(utf8);
  std::vector<uint8_t> le = {0xFF, 0xFE}, be = {0xFE, 0xFF};
  // The text is ASCII, so a UTF-16 unit is the character plus a zero byte: after it for little
  // endian, before it for big endian.
  for (char c : body) {
    le.push_back((uint8_t)c), le.push_back(0);
    be.push_back(0), be.push_back((uint8_t)c);
  }
  files.push_back(le);
  files.push_back(be);
  files.push_back({'L', 'O'});  // too short
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string path = "sound_loop_" + std::to_string(i) + ".txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(files[i].data(), 1, files[i].size(), f);
    std::fclose(f);
    int32_t s = -1, e = -1;
    const int result = ReadLoopInfoText(Wide(path).data(), &s, &e);
    // Removed before the results are checked, so a failed expectation leaves no file in the
    // working directory.
    std::remove(path.c_str());
    // Index 4 is the two-byte file added last.
    if (i == 4) {
      EXPECT_EQ(result, -1);
      continue;
    }
    EXPECT_EQ(result, 0) << i;
    EXPECT_EQ(s, 44100) << i;
    EXPECT_EQ(e, 44200) << i;
  }
}

TEST(SoundTempWave, RiffOrRf64BySizeAlone) {
  // 56 bytes is the longer of the two headers, the RF64 one. The returned length covers everything
  // up to the format data: 20 bytes for RIFF, 56 for RF64.
  uint8_t header[56];
  EXPECT_EQ(BuildTempWaveHeader(header, 18, 1000, 4), 20);
  EXPECT_EQ(std::memcmp(header, "RIFF", 4), 0);
  uint32_t riffSize;
  std::memcpy(&riffSize, header + 4, 4);
  // The whole file is 12 bytes of RIFF header, two 8-byte chunk headers, 18 of format and 1000 of
  // data. The size field leaves out its first 8 bytes, giving 1038.
  EXPECT_EQ(riffSize, 28u + 18 + 1000 - 8);
  // The largest RIFF: 28 + f + d = 0xFFFFFFFF; one byte more is RF64.
  const uint64_t largest = 0xFFFFFFFFull - 28 - 18;
  EXPECT_EQ(BuildTempWaveHeader(header, 18, largest, 4), 20);
  EXPECT_EQ(BuildTempWaveHeader(header, 18, largest + 1, 4), 56);
  EXPECT_EQ(std::memcmp(header, "RF64", 4), 0);
  uint64_t total, data, frames;
  // The 64-bit sizes sit in the ds64 chunk: whole size less 8, data bytes, then frames, which is
  // the data size divided by the block size of 4.
  std::memcpy(&total, header + 20, 8);
  std::memcpy(&data, header + 28, 8);
  std::memcpy(&frames, header + 36, 8);
  EXPECT_EQ(total, 64 + 18 + largest + 1 - 8);
  EXPECT_EQ(data, largest + 1);
  EXPECT_EQ(frames, (largest + 1) / 4);

  // An image made here reads back through the converter.
  const SoundFormat f{1, 2, 44100, 176400, 4, 16, 0};
  std::vector<uint8_t> pcm(4000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = (uint8_t)(i * 7);
  void* image = nullptr;
  uint64_t bytes = 0;
  ASSERT_EQ(MakeTempWaveFileImage(&image, &bytes, &f, 18, pcm.data(), pcm.size()), 0);
  MemStream* stream = CreateMemStream(image, bytes);
  SoundConvertRecord c{};
  ASSERT_EQ(SetupSoundConvert(&c, GetMemStreamFuncSet(), stream, 0, 2, 0), 0);
  std::vector<uint8_t> back(4000);
  EXPECT_EQ(RunSoundConvert(&c, back.data(), 4000), 4000);
  EXPECT_EQ(back, pcm);
  // Released in the reverse of the order they were made: the converter, the stream it reads from,
  // then the image under the stream.
  TerminateSoundConvert(&c);
  GetMemStreamFuncSet()->close(stream);
  RZ_FREE(image);
}

TEST_F(SoundEngine, ThreeBuffersSoundTogetherAndAFourthStartsTwoWays) {
  const int h = Load(Tone(48000));
  ASSERT_GE(h, 0);
  SoundHandleRecord* r = Rec(h);
  ASSERT_EQ(r->BufferCount, 3);
  EXPECT_EQ(GetSoundTotalSamples(h, 0), 48000);
  EXPECT_EQ(GetSoundTotalTimeMs(h), 1000);
  // The buffer index moves on before playing and wraps at three, so the first start uses buffer 1
  // and the third uses buffer 0.
  for (int expected : {1, 2, 0}) {
    ASSERT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);
    EXPECT_EQ(r->CurrentBuffer, expected);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r->Buffer[i].Playing, 1u) << i;
  // Lets the buffers get some way in, but well short of their 48000 frames, so that carrying on
  // and starting again give different positions.
  DeviceAdvance(4096);
  const uint32_t before = r->Buffer[1].CompPos;
  const uint32_t third = r->Buffer[2].CompPos;
  EXPECT_GT(before, 0u);
  // The last argument chooses between the two ways: 0 leaves the position where it is, 1 goes back
  // to the start.
  EXPECT_EQ(StartSoundHandle(h, kSoundPlayBack, 0), 0);  // buffer 1 plays on
  EXPECT_GE(r->Buffer[1].CompPos, before);
  EXPECT_EQ(r->CurrentBuffer, 1);
  EXPECT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);  // buffer 2 from the top
  EXPECT_LT(r->Buffer[2].CompPos, third);
  EXPECT_EQ(QuerySoundPlaying(h), 1);
  EXPECT_EQ(HaltSoundHandle(h, 0), 0);
  EXPECT_EQ(QuerySoundPlaying(h), 0);
}

TEST_F(SoundEngine, PlayTypeZeroReturnsAfterTheEnd) {
  const int h = Load(Tone(6000), 1);
  ASSERT_GE(h, 0);
  // This type of play returns only when the sound has ended, so the state is checked at once
  // without pumping messages. The position stays at the end, 24000 bytes, and is not rewound.
  ASSERT_EQ(StartSoundHandle(h, kSoundPlayWait, 1), 0);
  EXPECT_EQ(QuerySoundPlaying(h), 0);
  EXPECT_EQ(GetSoundPlayPosition(h), 6000 * 4);
}

TEST_F(SoundEngine, NextPlaySettingsApplyOnceAndSettersReachEveryBuffer) {
  const int h = Load(Tone(4800), 2);
  ASSERT_GE(h, 0);
  SoundHandleRecord* r = Rec(h);
  // Next-play values are used by one start and then dropped: the second start below is back at
  // full volume and centre pan.
  ASSERT_EQ(SetNextPlayVolume255(128, h), 0);
  ASSERT_EQ(SetNextPlayPan255(-128, h), 0);
  ASSERT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);
  // The getter answers on a scale of 0 to 10000 while the buffers hold -10000 to 0, so -1496 reads
  // as 8504. This keeps -1 free to mean failure, as for channel 8.
  EXPECT_EQ(GetSoundChannelVolumeDb(0, h), -1496 + 10000);
  EXPECT_EQ(GetSoundPanDb(h), -1513);
  ASSERT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);
  EXPECT_EQ(GetSoundChannelVolumeDb(0, h), 10000);
  EXPECT_EQ(GetSoundPanDb(h), 0);
  EXPECT_EQ(GetSoundChannelVolumeDb(8, h), -1);
  ASSERT_EQ(SetSoundVolume255(64, h), 0);
  ASSERT_EQ(SetSoundPanDb(20000, h), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r->Buffer[i].Volume[0], -3001);
    EXPECT_EQ(r->Buffer[i].Pan, 10000);
  }
  // The setter takes the 0 to 10000 scale too: -1 is raised to 0, which is stored as -10000.
  EXPECT_EQ(SetSoundVolumeDb(-1, h), 0);
  EXPECT_EQ(r->ChannelVolume[0], -10000);
  ASSERT_EQ(SetSoundFrequency(22050, h), 0);
  EXPECT_EQ(GetSoundFrequency(h), 22050);
  // -1 returns to the sound's own rate, 48000.
  ASSERT_EQ(SetSoundFrequency(-1, h), 0);
  EXPECT_EQ(GetSoundFrequency(h), 48000);
  // A loop needs an end beyond its start, and a loop point must lie inside the sound: 4800 is one
  // past the last sample.
  EXPECT_EQ(SetSoundLoopSamples(1000, 1000, h, 0), -1);
  EXPECT_EQ(SetSoundLoopPointSamples(4800, h, 0), -1);
  EXPECT_EQ(SetSoundCurrentTimeMs(50, h), 0);
  // 50 ms at 48000 Hz is 2400 frames of 4 bytes.
  EXPECT_EQ(GetSoundPlayPosition(h), 2400 * 4);
  EXPECT_EQ(GetSoundCurrentTimeMs(h), 50);
}

TEST_F(SoundEngine, PauseAllResumesExactlyWhatPlayed) {
  const int playing = Load(Tone(48000), 1);
  const int stopped = Load(Tone(48000), 1);
  ASSERT_GE(playing, 0);
  ASSERT_GE(stopped, 0);
  ASSERT_EQ(StartSoundHandle(playing, kSoundPlayLoop, 1), 0);
  ASSERT_EQ(StartSoundHandle(stopped, kSoundPlayBack, 1), 0);
  // Started and then halted, so this sound has been played but is not playing when the pause
  // comes; resuming must not bring it back.
  ASSERT_EQ(HaltSoundHandle(stopped, 0), 0);
  ASSERT_EQ(PauseAllSounds(1), 0);
  EXPECT_EQ(Rec(playing)->Buffer[0].Playing, 0u);
  EXPECT_EQ(QuerySoundPlaying(playing), 1);  // paused while playing counts as playing
  EXPECT_EQ(QuerySoundPlaying(stopped), 0);
  ASSERT_EQ(PauseAllSounds(0), 0);
  EXPECT_EQ(Rec(playing)->Buffer[0].Playing, 1u);
  // Resuming must also restore the loop flag, or a looped sound would end after its current pass.
  EXPECT_EQ(Rec(playing)->Buffer[0].Loop, 1u);
  EXPECT_EQ(Rec(stopped)->Buffer[0].Playing, 0u);
  for (int i = 0; i < kBeepBufferCount; ++i) EXPECT_EQ(GetBeepBuffer(i)->Playing, 0u);  // no tone starts
  RemoveStoppedFromPlayingList();
  EXPECT_EQ(Rec(stopped)->PlayingLinked, 0u);
  EXPECT_EQ(Rec(playing)->PlayingLinked, 1u);
}

TEST_F(SoundEngine, LongLoadsStreamAndFailedOrRepeatedLoadsLeaveNothing) {
  // Both counts are taken before any load and compared at the end, so each handle made in between
  // has to be freed and each refused load has to clean up after itself.
  const uint32_t live = GetAllocCount();
  const int32_t handles = GetHandleTypeEntry(kSoundHandleType)->count;
  // 181 seconds of 8 kHz 8-bit mono streams; 180 seconds load whole.
  const std::vector<uint8_t> longer = PcmWave(1, 8000, 8, std::vector<uint8_t>(8000 * 181, 128));
  // One sample short of 181 seconds. At 8-bit mono a sample is one byte, and 128 is silence.
  const std::vector<uint8_t> exact = PcmWave(1, 8000, 8, std::vector<uint8_t>(8000 * 180 + 7999, 128));
  const int whole = Load(exact, 1);
  EXPECT_GE(whole, 0);
  EXPECT_EQ(FreeTypedHandle(whole, 0, 0), 0);
  const int streamed = Load(longer, 1);
  ASSERT_GE(streamed, 0);
  EXPECT_EQ(Rec(streamed)->Type, 1u);
  EXPECT_EQ(FreeTypedHandle(streamed, 0, 0), 0);
  // More buffers than a handle can hold, then bytes that are no sound format, then a missing file:
  // each is refused with -1.
  EXPECT_EQ(Load(Tone(100), 11), -1);
  EXPECT_EQ(Load(std::vector<uint8_t>(64, 0x5A)), -1);
  EXPECT_EQ(LoadSoundFromFileW(Wide("no_such_sound.wav").data(), 3, -1), -1);
  for (int i = 0; i < 20; ++i) {
    const int h = Load(Tone(2000));
    ASSERT_GE(h, 0);
    ASSERT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);
    // At least one frame is asked of the device, so the sound is halted and freed after the mixer
    // has run with it.
    DeviceAdvance(1);
    ASSERT_EQ(HaltSoundHandle(h, 0), 0);
    ASSERT_EQ(FreeTypedHandle(h, 0, 0), 0);
  }
  EXPECT_EQ(GetHandleTypeEntry(kSoundHandleType)->count, handles);
  EXPECT_EQ(GetAllocCount(), live);
}

// A sound no converter takes says why in one line before the loader's own.
TEST_F(SoundEngine, ARefusedLoadSaysWhyOnce) {
  AddLogNarrow("loads follow\n");  // the log file is open before the mark
  const size_t mark = rztest::LogMark();
  // Zero channels is what makes the format unacceptable. The other fields are plausible, and 48000
  // * 4 gives the 192000 bytes per second in the expected line.
  EXPECT_EQ(Load(Riff({{"fmt ", FmtChunk(1, 0, 48000, 16, 16, 4)}, {"data", std::vector<uint8_t>(400)}})), -1);
  const std::string said = rztest::LogSince(mark);
  const std::string line = "WAVE: 0 channels, block align 4, 192000 bytes per second: not converted\n";
  const size_t why = said.find(line);
  ASSERT_NE(why, std::string::npos) << said;
  EXPECT_LT(why, said.find("音声ファイルのＰＣＭへの変換に失敗しました")) << said;
  // Searches on from the end of the line found, so a second report of the same reason would fail
  // the test.
  EXPECT_EQ(said.find("not converted", why + line.size()), std::string::npos) << said;
}

}  // namespace

namespace {
TEST(SoundStartStop, CyclesLeaveNothingAllocated) {
  InitCharCodes();
  ASSERT_EQ(InitializeSoundSystem(), 0);
  // One full cycle runs before the count is taken, so anything set up once and kept for good is
  // not mistaken for a leak. The three cycles after it must then balance exactly.
  ASSERT_EQ(TerminateSoundSystem(), 0);
  const uint32_t live = GetAllocCount();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(InitializeSoundSystem(), 0);
    ASSERT_EQ(TerminateSoundSystem(), 0);
  }
  EXPECT_EQ(GetAllocCount(), live);
}
}  // namespace
