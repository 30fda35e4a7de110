// A Theora movie graph under Wine on the real Direct3D 11 renderer: after a
// seek a draw shows that frame's code in colours within 2 levels of the frame
// image the decoder converted (the image road; the plane road waits for the
// Y+UV filter), and the movie's Vorbis track, captured from the device,
// equals the reference mix of the decoded track.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MovieClips.h"
#include "RzASyncLoad.h"
#include "RzDisplay.h"
#include "RzFileStream.h"
#include "RzGraph.h"
#include "RzGraphLoad.h"
#include "RzGraphics.h"
#include "RzLog.h"
#include "RzMemory.h"
#include "RzMovie.h"
#include "RzSound.h"
#include "RzSoundConvert.h"
#include "RzSystem.h"
#include "RzTheora.h"
#include "RzWindow.h"
#include "SoundMixReference.h"
#include "WindowTestSupport.h"

using namespace ReRaz;
using namespace movietest;

namespace {

std::wstring CapturePath() {
  const char* path = std::getenv("RZ_SOUND_CAPTURE");
  std::string p = path ? path : "";
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  return std::wstring(p.begin(), p.end());
}

// Captured stereo floats from byte offset on; frames silent on both sides
// go (the null device runs ahead and Wine fills the gaps with silence).
std::vector<float> CapturedSince(size_t offset) {
  const std::string bytes = rzwin::ReadFileBytes(CapturePath());
  std::vector<float> all, out;
  if (bytes.size() <= offset) return out;
  all.resize((bytes.size() - offset) / 8 * 2);
  std::memcpy(all.data(), bytes.data() + offset, all.size() * 4);
  for (size_t i = 0; i + 1 < all.size(); i += 2) {
    if (all[i] == 0.0f && all[i + 1] == 0.0f) continue;
    out.push_back(all[i]);
    out.push_back(all[i + 1]);
  }
  return out;
}

struct EngineSession {
  EngineSession() {
    ::DeleteFileW(CapturePath().c_str());
    SetLogFileOutput(0);
    SetWindowClassName("RzMovieTest");
    ChangeWindowMode(1);
    SetRunWhileInactive(1);
    started = StartEngine() == 0;
  }
  ~EngineSession() {
    SetASyncLoadEnabled(0);
    StopEngine();
    SetLogFileOutput(1);
  }
  bool started = false;
};

class MovieWin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GetD3D11BackEndOps()) GTEST_SKIP() << "no Direct3D 11 renderer in this build";
    SetNarrowCharCode(65001);
    ASSERT_EQ(0, SetScreenModeRequest(640, 480, 32, 60));
    engine = new EngineSession;
    ASSERT_TRUE(engine->started);
    ASSERT_EQ(kGraphicsBackEndD3D11, GetGraphicsBackEnd());
  }
  void TearDown() override { delete engine; }
  EngineSession* engine = nullptr;
};

TEST_F(MovieWin, ADrawAfterASeekShowsThatFrame) {
  const int32_t graph = LoadGraphFromFile(ClipPath("clip_short.ogv").c_str());
  ASSERT_GT(graph, 0);
  const int32_t target = CreateDrawableGraph(kClipWidth, kClipHeight, 0);
  ASSERT_GT(target, 0);
  const MovieHandle* movie = GetMovieHandleRecord(GetGraphRecord(graph, 0)->image->movieHandle);
  ASSERT_NE(nullptr, movie);
  EXPECT_EQ(-1, SeekGraphMovieFrame(graph, kClipFrames));
  // First, middle, last, backwards, the same packet again.
  for (int frame : {0, 13, 29, 5, 5}) {
    ASSERT_EQ(0, SeekGraphMovieFrame(graph, frame));
    ASSERT_EQ(0, SetDrawTarget(target));
    ClearDrawTarget(nullptr);
    SetBlendModeParam(0, 255);
    DrawGraphAtPoint(0, 0, graph, 0);
    std::vector<uint32_t> drawn;
    for (int y = 0; y < kClipHeight; ++y)
      for (int x = 0; x < kClipWidth; ++x) drawn.push_back(GetDrawScreenPixel(x, y));
    SetDrawTarget(kScreenBack);
    EXPECT_EQ(frame, ReadCode(kClipWidth, kClipHeight, [&](int x, int y) { return (drawn[y * kClipWidth + x] >> 8) & 255; }));
    // The renderer shows the decoder's converted picture (2 levels: the
    // texture upload and the blend unit round).
    const BaseImage* image = GetTheoraFrameImage(movie->decoder);
    int worst = 0;
    for (int y = 0; y < kClipHeight; ++y) {
      for (int x = 0; x < kClipWidth; ++x) {
        const uint8_t* want = image->Pixels + (size_t)y * image->Pitch + 4 * x;
        const uint32_t got = drawn[y * kClipWidth + x];
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs((int)((got >> (8 * c)) & 255) - want[c]));
      }
    }
    EXPECT_LE(worst, 2) << "frame " << frame;
  }
  DeleteEngineHandle(target);
  DeleteEngineHandle(graph);
}

TEST_F(MovieWin, TheVorbisTrackPlaysAsDecoded) {
  // The track as the converter decodes it from the clip.
  const std::vector<uint8_t> clip = ReadClip("clip_long.ogv");
  MemStream* stream = CreateMemStream(clip.data(), clip.size());
  SoundConvertRecord convert{};
  ASSERT_EQ(0, SetupSoundConvert(&convert, GetMemStreamFuncSet(), stream, (uint32_t)-3, 2, 1));
  SoundFormat format{};
  void* pcm = nullptr;
  int64_t bytes = 0;
  ASSERT_EQ(0, ConvertWholeSoundStream(&convert, &format, &pcm, &bytes));
  rztest::RefVoice voice;
  voice.data.assign((const uint8_t*)pcm, (const uint8_t*)pcm + bytes);
  voice.channels = format.channels;
  voice.rate = (int)format.samplesPerSec;
  RZ_FREE(pcm);
  TerminateSoundConvert(&convert);
  GetMemStreamFuncSet()->close(stream);

  const int32_t graph = LoadGraphFromFile(ClipPath("clip_long.ogv").c_str());
  ASSERT_GT(graph, 0);
  const MovieHandle* movie = GetMovieHandleRecord(GetGraphRecord(graph, 0)->image->movieHandle);
  ASSERT_NE(-1, movie->sound);
  const size_t mark = rzwin::ReadFileBytes(CapturePath()).size();
  ASSERT_EQ(0, PlayGraphMovie(graph));
  for (int i = 0; i < 5000 && QuerySoundPlaying(movie->sound) == 1; ++i) {
    DrawGraphAtPoint(0, 0, graph, 0);
    PumpEngineMessages();
    ::Sleep(1);
  }
  for (int i = 0; i < 30; ++i) {
    PumpEngineMessages();
    ::Sleep(10);
  }
  const std::vector<float> got = CapturedSince(mark);
  // The device: 48 kHz stereo floats.
  rztest::RefDevice device{2, 32, 32, true, 48000};
  rztest::RefMixer mixer;
  mixer.limiterLength = 24000;
  std::vector<rztest::RefVoice*> voices = {&voice};
  const int frames = (int)((int64_t)voice.Frames() * 48000 / voice.rate) - 64;
  std::vector<uint8_t> mixed;
  mixer.Mix(voices, device, frames, mixed);
  std::vector<float> want(mixed.size() / 4);
  std::memcpy(want.data(), mixed.data(), mixed.size());
  ASSERT_GE(got.size(), (size_t)frames * 2);
  size_t bad = 0, first = 0;
  for (size_t i = 0; i < (size_t)frames * 2; ++i) {
    if (std::fabs(got[i] - want[i]) > 1.0f / 32768 && bad++ == 0) first = i;
  }
  EXPECT_EQ(0u, bad) << "first at " << first << ": " << got[first] << " vs " << want[first];
  DeleteEngineHandle(graph);
}

}  // namespace
