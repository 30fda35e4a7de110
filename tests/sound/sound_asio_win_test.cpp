// The ASIO output over the stand-in driver (fake_asio_driver.cpp), registered
// in the prefix as installed drivers are: the engine finds it, opens it, and
// the driver's own thread, paced in real time, writes exactly what the
// reference mixer makes of a sound, in each channel format, streams play
// their loops, and a soft-sound player fed as the game feeds it plays every
// pushed frame. A driver that is
// missing, does not load or fails a step logs why and leaves the choice to
// the next output, holding nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FakeAsioRegistry.h"
#include "Core/RzLog.h"
#include "Sound/RzSound.h"
#include "Sound/Windows/RzSoundCallWin.h"
#include "Sound/RzSoundInternal.h"
#include "System/RzSystem.h"
#include "RzTestSupport.h"
#include "System/RzWindow.h"
#include "SoundCapture.h"
#include "SoundMixReference.h"
#include "SoundSequence.h"
#include "WaveImage.h"
#include "WindowTestSupport.h"

using namespace ReRaz;

namespace {

using rzsound::WindowsPath;

void RegisterDriver(const std::wstring& library) { ASSERT_TRUE(rzsound::RegisterFakeAsio(library)); }
std::wstring DriverLibrary() { return rzsound::FakeAsioLibrary(); }
std::wstring OutputPath() { return rzsound::CapturePath() + L".asio"; }

// Driver objects alive, buffer switches and output-ready calls so far.
struct DriverCounts {
  LONG objects = 0, switches = 0, ready = 0;
};
DriverCounts ReadDriverCounts() {
  DriverCounts c;
  HMODULE driver = ::GetModuleHandleW(L"rz_fake_asio.dll");
  using Counts = void(WINAPI*)(LONG*, LONG*, LONG*);
  auto counts = driver ? reinterpret_cast<Counts>(reinterpret_cast<void*>(::GetProcAddress(driver, "FakeAsioCounts")))
                       : nullptr;
  if (counts) counts(&c.objects, &c.switches, &c.ready);
  return c;
}

// Periods the driver's thread was too late for (a loaded machine): they pass
// unplayed, as on a device.
long ReadMissedPeriods() {
  HMODULE driver = ::GetModuleHandleW(L"rz_fake_asio.dll");
  using Missed = LONG(WINAPI*)();
  auto missed = driver ? reinterpret_cast<Missed>(reinterpret_cast<void*>(::GetProcAddress(driver, "FakeAsioMissedPeriods")))
                       : nullptr;
  return missed ? (long)missed() : 0;
}

std::string StartWithAsio(int driverIndex, int32_t frames, uint32_t rate) {
  ::DeleteFileW(L"Log.txt");
  SetAsioOutputSetting(1, driverIndex, frames, rate);
  EXPECT_EQ(StartEngine(), 0);
  return rzwin::ReadFileBytes(L"Log.txt");
}

void Stop() {
  StopEngine();
  SetAsioOutputSetting(0, 0, 0, 0);
  ::SetEnvironmentVariableA("RZ_FAKE_ASIO_FAIL", nullptr);
  EXPECT_EQ(Sound_GetLiveObjectCount(), 0);
  EXPECT_EQ(ReadDriverCounts().objects, 0);
}

bool Has(const std::string& log, const char* text) { return log.find(text) != std::string::npos; }

class SoundAsioWin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The engine echoes each log line to standard error; six engine starts
    // would bury a failure's message in a test runner's excerpt. Log.txt keeps it.
    std::freopen("NUL", "w", stderr);
    SetLogFileOutput(1);
    SetWindowClassName("RzSoundAsioTest");
    ChangeWindowMode(1);
    SetRunWhileInactive(1);
    RegisterDriver(DriverLibrary());
  }
  static void TearDownTestSuite() { rzsound::UnregisterFakeAsio(); }
};

// A second of two tones, at volume 200 of 255, panned a little right.
std::vector<uint8_t> TonePcm(int frames) {
  std::vector<uint8_t> pcm((size_t)frames * 4);
  for (int i = 0; i < frames; ++i) {
    const int16_t l = (int16_t)std::lround(14000.0 * std::cos(6.283185307179586 * 441.0 * i / 44100.0));
    const int16_t r = (int16_t)std::lround(9000.0 * std::cos(6.283185307179586 * 735.0 * i / 44100.0));
    std::memcpy(&pcm[(size_t)i * 4], &l, 2);
    std::memcpy(&pcm[(size_t)i * 4 + 2], &r, 2);
  }
  return pcm;
}

// The channel formats: those the mixer writes itself, and two it needs help
// with (a big-endian 32-bit container of 16 valid bits, 64-bit floats).
struct FormatRow {
  long type;
  const char* name;
  int bytes;
  bool isFloat;
};
const FormatRow kFormats[] = {
    {16, "ASIOSTInt16LSB", 2, false},
    {19, "ASIOSTFloat32LSB", 4, true},
    {8, "ASIOSTInt32MSB16", 4, false},
    {20, "ASIOSTFloat64LSB", 8, true},
};

// The reference mix in the row's format: 16-bit integers or 32-bit floats,
// then as the driver holds them.
std::vector<uint8_t> InDriverFormat(const std::vector<uint8_t>& mix, const FormatRow& row) {
  if (row.bytes == 2 || row.type == 19) return mix;
  std::vector<uint8_t> out;
  if (row.isFloat) {
    for (size_t at = 0; at + 4 <= mix.size(); at += 4) {
      float f;
      std::memcpy(&f, &mix[at], 4);
      const double d = f;
      rzsound::Append(out, &d, 8);
    }
    return out;
  }
  for (size_t at = 0; at + 2 <= mix.size(); at += 2) {
    int16_t v;
    std::memcpy(&v, &mix[at], 2);
    const uint32_t w = (uint32_t)(int32_t)v;
    const uint8_t be[4] = {(uint8_t)(w >> 24), (uint8_t)(w >> 16), (uint8_t)(w >> 8), (uint8_t)w};
    rzsound::Append(out, be, 4);
  }
  return out;
}

TEST_F(SoundAsioWin, EachChannelFormatGetsExactlyTheReferenceMix) {
  constexpr int kFrames = 44100;
  const std::vector<uint8_t> pcm = TonePcm(kFrames);
  const std::vector<uint8_t> image = rzsound::PcmWave(2, 44100, 16, pcm);
  for (const FormatRow& row : kFormats) {
    SCOPED_TRACE(row.name);
    ::DeleteFileW(OutputPath().c_str());
    ::SetEnvironmentVariableA("RZ_FAKE_ASIO_TYPE", std::to_string(row.type).c_str());
    const std::wstring output = OutputPath();
    ::SetEnvironmentVariableW(L"RZ_FAKE_ASIO_OUTPUT", output.c_str());
    const DriverCounts before = ReadDriverCounts();
    const DWORD began = ::GetTickCount();
    const std::string log = StartWithAsio(0, 0, 0);
    EXPECT_TRUE(Has(log, "ASIOドライバNo.0 のドライバキー名は RIvodaz stand-in です"));
    EXPECT_TRUE(Has(log, "Stand-in Driver"));
    EXPECT_TRUE(Has(log, (std::string("フォーマットタイプ : ") + row.name).c_str()));
    EXPECT_TRUE(Has(log, "使用するバッファサイズ : 512"));
    EXPECT_TRUE(Has(log, "ASIO の初期化に成功しました"));
    EXPECT_FALSE(Has(log, "WASAPI の初期化"));

    SoundLoadParams p;
    FillSoundLoadParams(&p);
    const int h = LoadSoundFromMemImageWithParams(&p, 1, -1, image.data(), image.size(), 1, -1, 0, 0);
    ASSERT_GE(h, 0);
    SetSoundVolume255(200, h);
    SetSoundPanDb(1200, h);
    // The mixer's gains are what the reference applies.
    const SOUNDBUFFER* b = &GetSoundRecord(h, 0)->Buffer[0];
    rztest::RefVoice voice;
    voice.data = pcm;
    voice.volumeGain = b->VolumeGain;
    voice.panGain = b->PanGain;
    ASSERT_EQ(StartSoundHandle(h, kSoundPlayBack, 1), 0);
    for (int i = 0; i < 20000 && QuerySoundPlaying(h) == 1; ++i) {
      PumpEngineMessages();
      ::Sleep(1);
    }
    ::Sleep(100);
    Stop();
    const double seconds = (::GetTickCount() - began) / 1000.0;
    const DriverCounts after = ReadDriverCounts();

    // Every switch was answered with output-ready, and the driver's clock set the pace.
    const LONG switches = after.switches - before.switches;
    EXPECT_EQ(after.ready - before.ready, switches);
    const std::string written = rzwin::ReadFileBytes(output);
    const size_t frameBytes = (size_t)row.bytes * 2;
    ASSERT_EQ(written.size(), (size_t)switches * 512 * frameBytes);
    const double playedSeconds = (double)switches * 512 / 44100.0;
    std::printf("%s: %ld switches, %.2f s of sound in %.2f s\n", row.name, (long)switches, playedSeconds, seconds);
    EXPECT_GT(playedSeconds, 1.0);
    EXPECT_LT(playedSeconds, seconds + 0.05);

    rztest::RefDevice device{2, row.isFloat ? 32 : 16, row.isFloat ? 32 : 16, row.isFloat, 44100};
    rztest::RefMixer mixer;
    std::vector<rztest::RefVoice*> voices = {&voice};
    std::vector<uint8_t> mix;
    mixer.Mix(voices, device, kFrames, mix);
    const std::vector<uint8_t> want = InDriverFormat(mix, row);
    // Silence until the sound starts at a buffer's edge, then the mix, then silence.
    size_t start = 0;
    const std::string zero(frameBytes, '\0');
    while (start + frameBytes <= written.size() && written.compare(start, frameBytes, zero) == 0) start += frameBytes;
    EXPECT_EQ(start % (512 * frameBytes), 0u);
    ASSERT_GE(written.size(), start + want.size());
    EXPECT_EQ(std::memcmp(written.data() + start, want.data(), want.size()), 0);
    const std::string tail = written.substr(start + want.size());
    EXPECT_EQ(tail.find_first_not_of('\0'), std::string::npos);
  }
  ::SetEnvironmentVariableA("RZ_FAKE_ASIO_TYPE", nullptr);
  ::SetEnvironmentVariableA("RZ_FAKE_ASIO_OUTPUT", nullptr);
}

// Fed as the game feeds it (topped up to 2206 queued frames) for 10 s of the
// driver's real-time pace, a player gives the device exactly the pushed
// frames, in order, none lost or repeated. The feeder is a thread of its own
// that tops up every 5 ms; when it and the sound thread's refills stall past
// the written data (here once on purpose, 300 ms after the buffer's first
// lap, by holding the players' lock; a loaded machine does it by chance) the
// player rightly plays silence until it is fed again, never the buffer's
// older contents, so silent frames (never pushed: every pushed frame is
// non-zero) are counted, not refused.
TEST_F(SoundAsioWin, ASoftSoundPlayerFedAsTheGameDoesPlaysEveryPushedFrame) {
  const std::wstring output = OutputPath();
  ::DeleteFileW(output.c_str());
  ::SetEnvironmentVariableW(L"RZ_FAKE_ASIO_OUTPUT", output.c_str());
  StartWithAsio(0, 0, 0);
  const int sound = MakeSoftSoundWithFormat(2, 16, 44100, 10, 0);
  const int player = MakeSoftSoundPlayerLike(sound);
  ASSERT_GE(player, 0);
  struct Feeder {
    int player;
    int32_t pushed = 0;
    volatile LONG stop = 0;
    void Feed() {
      int unplayed = 0;
      while (GetSoftSoundPlayerQueued(player, &unplayed) < 2206) {
        AddSampleToSoftSoundPlayer(player, pushed % 30000 + 1, -(pushed % 30000 + 1));
        ++pushed;
      }
    }
  } feeder{player};
  feeder.Feed();
  ASSERT_EQ(BeginSoftSoundPlayback(player), 0);
  HANDLE thread = ::CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* f = static_cast<Feeder*>(p);
        while (!f->stop) {
          f->Feed();
          ::Sleep(5);
        }
        return 0;
      },
      &feeder, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ::SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
  const DWORD began = ::GetTickCount();
  bool stalled = false;
  while (::GetTickCount() - began < 10000) {
    PumpEngineMessages();
    ::Sleep(16);
    if (!stalled && ::GetTickCount() - began > 3000) {
      HandleTypeLock lock(kSoftSoundHandleType);
      ::Sleep(300);
      stalled = true;
    }
  }
  ::InterlockedExchange(&feeder.stop, 1);
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  const int32_t pushed = feeder.pushed;
  Stop();
  ::SetEnvironmentVariableA("RZ_FAKE_ASIO_OUTPUT", nullptr);
  const std::string written = rzwin::ReadFileBytes(output);
  // What was still queued or ahead in the player's buffer at the stop may not have played.
  const int32_t played = pushed - 2206 - 5512 - 4096;
  ASSERT_GT(played, 400000 - 13230);  // less the 300 ms stall
  int32_t next = 0;
  size_t silent = 0, leading = 0;
  for (size_t at = 0; at + 4 <= written.size() && next < played; at += 4) {
    int16_t l, r;
    std::memcpy(&l, written.data() + at, 2);
    std::memcpy(&r, written.data() + at + 2, 2);
    if (l == 0 && r == 0) {
      ++(next == 0 ? leading : silent);
      continue;
    }
    ASSERT_EQ(l, next % 30000 + 1) << "frame " << next << " at " << at / 4;
    ASSERT_EQ(r, -(next % 30000 + 1)) << "frame " << next << " at " << at / 4;
    ++next;
  }
  EXPECT_EQ(next, played);
  std::printf("%d frames pushed, %d checked, %zu silent before, %zu silent between\n", (int)pushed, (int)next,
              leading, silent);
}

void WriteFile(const char* name, const void* data, size_t bytes) {
  FILE* f = std::fopen(name, "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(data, 1, bytes, f);
  std::fclose(f);
}

// Streams at the driver's real-time pace, refilled by the sound thread while
// the driver's thread mixes: an Ogg track with loop comments read into memory
// (kind 2) and from its open file (kind 3), a WAVE with a loop file beside it,
// and a WAVE played once, which stops after its data and the silence behind
// it. Each comes back as exactly the reference mix of its sequence. A memory
// stream keeps about 0.75 s written ahead, so only a sound thread stalled
// longer than that could break the order.
TEST_F(SoundAsioWin, StreamsPlayTheirSequencesAtTheDriversPace) {
  std::vector<uint8_t> counting(20000 * 4);
  for (int i = 0; i < 20000; ++i) {
    const int16_t l = (int16_t)(i + 1), r = (int16_t)-(i + 1);
    std::memcpy(&counting[(size_t)i * 4], &l, 2);
    std::memcpy(&counting[(size_t)i * 4 + 2], &r, 2);
  }
  const std::vector<uint8_t> wave = rzsound::PcmWave(2, 44100, 16, counting);
  WriteFile("asio_loop.wav", wave.data(), wave.size());
  const char loopText[] = "LOOPSTART=5000\nLOOPLENGTH=10000\n";
  WriteFile("asio_loop_loop.txt", loopText, sizeof loopText - 1);
  WriteFile("asio_once.wav", wave.data(), wave.size());
  const std::string ogg = rzsound::FixturePath("stream_loop.ogg");
  const std::vector<uint8_t> oggPcm = rzsound::DecodeWhole(rztest::ReadWholeFile(ogg));
  ASSERT_FALSE(oggPcm.empty());

  struct Row {
    const char* name;
    std::string file;
    int kind;
    int playType;
    std::vector<uint8_t> sequence;
  };
  const Row rows[] = {
      {"ogg read into memory", ogg, 2, kSoundPlayLoop, rzsound::LoopSequence(oggPcm, 44100, 132300, 320000)},
      {"ogg from its open file", ogg, 3, kSoundPlayLoop, rzsound::LoopSequence(oggPcm, 44100, 132300, 320000)},
      {"wave with a loop file", "asio_loop.wav", 0, kSoundPlayLoop, rzsound::LoopSequence(counting, 5000, 15000, 60000)},
      {"wave played once", "asio_once.wav", 2, kSoundPlayBack, counting},
  };
  const std::wstring output = OutputPath();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::DeleteFileW(output.c_str());
    ::SetEnvironmentVariableW(L"RZ_FAKE_ASIO_OUTPUT", output.c_str());
    StartWithAsio(0, 0, 0);
    SetSoundDataKindSetting(row.kind);
    const int h = LoadSoundFromFile(row.file.c_str(), 1, -1);
    SetSoundDataKindSetting(0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(GetSoundRecord(h, 0)->Type, 1u);
    const SOUNDBUFFER* b = &GetSoundRecord(h, 0)->Buffer[0];
    rztest::RefVoice voice;
    voice.data = row.sequence;
    voice.volumeGain = b->VolumeGain;
    voice.panGain = b->PanGain;
    const size_t frames = row.sequence.size() / 4;
    const long missedBefore = ReadMissedPeriods();
    const uint64_t from = g_SoundMixer.FramesMixed;
    ASSERT_EQ(StartSoundHandle(h, row.playType, 1), 0);
    const DWORD began = ::GetTickCount();
    while (g_SoundMixer.FramesMixed - from < frames + 22050 && ::GetTickCount() - began < 60000) {
      if (row.playType == kSoundPlayBack && QuerySoundPlaying(h) == 0) break;
      PumpEngineMessages();
      ::Sleep(5);
    }
    EXPECT_EQ(QuerySoundPlaying(h), row.playType == kSoundPlayLoop ? 1 : 0);
    HaltSoundHandle(h, 0);
    std::printf("%s: %ld driver periods missed\n", row.name, ReadMissedPeriods() - missedBefore);
    Stop();
    ::SetEnvironmentVariableA("RZ_FAKE_ASIO_OUTPUT", nullptr);

    rztest::RefDevice device{2, 16, 16, false, 44100};
    rztest::RefMixer mixer;
    std::vector<rztest::RefVoice*> voices = {&voice};
    std::vector<uint8_t> want;
    mixer.Mix(voices, device, (int)frames, want);
    // The stream starts on a buffer's edge; its first frames may be silent.
    const std::string written = rzwin::ReadFileBytes(output);
    size_t start = 0;
    while (start + 4 <= written.size() && std::memcmp(written.data() + start, "\0\0\0\0", 4) == 0) start += 4;
    start -= start % (512 * 4);
    ASSERT_GE(written.size(), start + want.size());
    EXPECT_EQ(std::memcmp(written.data() + start, want.data(), want.size()), 0);
    if (row.playType == kSoundPlayBack) {
      EXPECT_EQ(written.find_first_not_of('\0', start + want.size()), std::string::npos);
    }
  }
  ::DeleteFileA("asio_loop.wav");
  ::DeleteFileA("asio_loop_loop.txt");
  ::DeleteFileA("asio_once.wav");
}

TEST_F(SoundAsioWin, SettingsPickTheDriverSizeAndRate) {
  // An index past the list takes the last driver; 1000 frames on a driver of
  // powers of two from 64 give 512.
  const std::string log = StartWithAsio(7, 1000, 48000);
  EXPECT_TRUE(Has(log, "ASIOのサンプルレートを 48000Hz に設定します"));
  EXPECT_TRUE(Has(log, "サンプルレート : 48000.000"));
  EXPECT_TRUE(Has(log, "使用するバッファサイズ : 512"));
  EXPECT_TRUE(Has(log, "ASIO の初期化に成功しました"));
  EXPECT_EQ(g_Sound.outputFormat.rate, 48000u);
  EXPECT_EQ(g_Sound.SelfMixing, 1);
  Stop();
}

// Each failure logs its line, clears the setting and lets WASAPI (or the
// next output) open; nothing of the driver stays.
TEST_F(SoundAsioWin, FailuresLogAndFallBack) {
  struct Row {
    const char* name;
    const char* fail;        // the driver's failing step
    const wchar_t* library;  // what the class's server names (null: the driver)
    const char* line;
  };
  const std::wstring missing = DriverLibrary() + L".missing";
  const std::wstring notLibrary = WindowsPath(std::getenv("RZ_FAKE_ASIO_DLL")) + L".txt";
  {
    HANDLE f = ::CreateFileW(notLibrary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ::WriteFile(f, "not a library", 13, nullptr, nullptr);
    ::CloseHandle(f);
  }
  const Row rows[] = {
      {"missing file", nullptr, missing.c_str(), "ASIOドライバがみつかりませんでした"},
      {"not a library", nullptr, notLibrary.c_str(), "ASIOドライバのロードに失敗しました"},
      {"init", "init", nullptr, "ASIOの初期化に失敗しました"},
      {"buffers", "buffers", nullptr, "ASIOのバッファー作成に失敗しました"},
      {"start", "start", nullptr, "ASIOのサウンドの再生の開始に失敗しました"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.library) RegisterDriver(row.library);
    ::SetEnvironmentVariableA("RZ_FAKE_ASIO_FAIL", row.fail);
    const std::string log = StartWithAsio(0, 0, 0);
    EXPECT_TRUE(Has(log, "ASIO の初期化を行います"));
    EXPECT_TRUE(Has(log, row.line));
    EXPECT_FALSE(Has(log, "ASIO の初期化に成功しました"));
    if (row.fail && std::strcmp(row.fail, "init") == 0) {
      EXPECT_TRUE(Has(log, "stand-in driver refused to start"));
    }
    EXPECT_EQ(IsSoundOutputReady(), 1);
    EXPECT_EQ(IsAsioOutputEnabled(), 0);
    Stop();
    if (row.library) RegisterDriver(DriverLibrary());
  }
  ::DeleteFileW(notLibrary.c_str());
}

}  // namespace
