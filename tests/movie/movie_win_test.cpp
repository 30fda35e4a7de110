// A Theora movie graph under Wine on the real Direct3D 11 renderer: after a
// seek a draw shows that frame's code in colours within 2 levels of the frame
// image the decoder converted (the image road; the plane road waits for the
// Y+UV filter); while it plays, its Vorbis track reaches the device (the ALSA
// file plugin's capture) as the reference mix of the decoded track.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "MovieClips.h"
#include "RzASyncLoad.h"
#include "RzDisplay.h"
#include "RzGraph.h"
#include "RzGraphLoad.h"
#include "RzGraphics.h"
#include "RzLog.h"
#include "RzMemory.h"
#include "RzMovie.h"
#include "RzSound.h"
#include "RzSoundConvert.h"
#include "RzSoundInternal.h"
#include "RzSystem.h"
#include "RzTheora.h"
#include "RzWindow.h"
#include "SoundCapture.h"
#include "WindowTestSupport.h"

using namespace ReRaz;
using namespace movietest;
using soundtest::CapturedSince;
using soundtest::CaptureSize;

namespace {

class MovieWin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GetD3D11BackEndOps()) GTEST_SKIP() << "no Direct3D 11 renderer in this build";
    SetNarrowCharCode(65001);
    ASSERT_EQ(0, SetScreenModeRequest(640, 480, 32, 60));
    soundtest::DeleteCaptures();
    engine = new rzwin::EngineSession("RzMovieTest");
    ASSERT_TRUE(engine->started);
    ASSERT_EQ(kGraphicsBackEndD3D11, GetGraphicsBackEnd());
  }
  void TearDown() override { delete engine; }
  rzwin::EngineSession* engine = nullptr;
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

// The clip's sound track as the engine's converter the movie uses decodes it.
struct DecodedTrack {
  std::vector<uint8_t> pcm;
  SoundFormat format{};
};

DecodedTrack DecodeTrack(const std::string& clip, uint32_t skipMask) {
  DecodedTrack track;
  const std::vector<uint8_t> image = ReadClip(clip);
  EXPECT_FALSE(image.empty());
  MemStream* stream = CreateMemStream(image.data(), image.size());
  SoundConvertRecord convert{};
  void* data = nullptr;
  int64_t bytes = 0;
  EXPECT_EQ(0, SetupSoundConvert(&convert, GetMemStreamFuncSet(), stream, skipMask, 2, 1));
  EXPECT_EQ(0, ConvertWholeSoundStream(&convert, &track.format, &data, &bytes));
  if (data) track.pcm.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
  RZ_FREE(data);
  TerminateSoundConvert(&convert);
  GetMemStreamFuncSet()->close(stream);
  return track;
}

// The capture leaves out frames that are exactly 0; the reference model's
// interpolation (in doubles) may put a value a hair off 0 where the mixer
// gives 0: such frames go on both sides.
std::vector<float> DropNearSilentFrames(const std::vector<float>& in) {
  std::vector<float> out;
  for (size_t i = 0; i + 1 < in.size(); i += 2) {
    if (std::fabs(in[i]) < 1e-6f && std::fabs(in[i + 1]) < 1e-6f) continue;
    out.push_back(in[i]);
    out.push_back(in[i + 1]);
  }
  return out;
}

// Converter skip masks: the Ogg Vorbis converter alone (Theora clips), the
// Media Foundation one alone (platform movies).
constexpr uint32_t kOnlyOggVorbis = (uint32_t)-3, kOnlyMediaFoundation = (uint32_t)-65;

TEST_F(MovieWin, APlayingMoviesSoundTrackIsTheReferenceMixOfTheDecodedTrack) {
  struct Case {
    const char* clip;
    uint32_t skipMask;
    double speed;
    int volume;  // the graph's 0..255 level
  } cases[] = {{"clip_short.ogv", kOnlyOggVorbis, 1.0, 255},
               {"clip_vorbis_first.ogv", kOnlyOggVorbis, 1.0, 255},
               {"clip_short.ogv", kOnlyOggVorbis, 2.0, 160},
               {"i420.avi", kOnlyMediaFoundation, 1.0, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + " speed " + std::to_string(c.speed) + " volume " + std::to_string(c.volume));
    const DecodedTrack track = DecodeTrack(c.clip, c.skipMask);
    ASSERT_GT(track.format.samplesPerSec, 0u);
    ASSERT_EQ(16, track.format.bitsPerSample);
    ASSERT_GE(track.pcm.size(), track.format.samplesPerSec / 2 * track.format.blockAlign);  // half a second
    const int32_t graph = LoadGraphFromFile(ClipPath(c.clip).c_str());
    ASSERT_GT(graph, 0);
    const MovieHandle* movie = GetMovieHandleRecord(GetGraphRecord(graph, 0)->image->movieHandle);
    ASSERT_NE(nullptr, movie);
    EXPECT_EQ(c.skipMask == kOnlyOggVorbis, movie->theora == 1);
    const int sound = movie->sound;
    ASSERT_GE(sound, 0);
    ASSERT_EQ(0, SetGraphMovieSpeed(graph, c.speed));
    ASSERT_EQ(0, SetGraphMovieVolume(c.volume, graph));
    const size_t mark = CaptureSize();
    ASSERT_EQ(0, PlayGraphMovie(graph, 1, 0));
    // Drawn as a game draws it, until the movie has ended and the device has
    // taken the whole mix.
    for (int i = 0; i < 1000 && (GetGraphMoviePlayState(graph) == 1 || QuerySoundPlaying(sound) == 1); ++i) {
      DrawGraphAtPoint(0, 0, graph, 0);
      PumpEngineMessages();
      ::Sleep(5);
    }
    EXPECT_EQ(0, GetGraphMoviePlayState(graph));
    for (int i = 0; i < 30; ++i) {
      PumpEngineMessages();
      ::Sleep(10);
    }
    rztest::RefVoice voice;
    voice.data = track.pcm;
    voice.channels = track.format.channels;
    voice.rate = (int)track.format.samplesPerSec;
    voice.frequency = (int)(voice.rate * c.speed);
    voice.volumeGain = GetSoundRecord(sound, 0)->Buffer[0].VolumeGain;
    EXPECT_EQ(c.volume < 255, voice.volumeGain < 0.9f);
    // The rate conversion may end a few frames early or late.
    const int frames = (int)(voice.Frames() * 48000.0 / voice.frequency) - 8;
    const std::vector<float> want = DropNearSilentFrames(soundtest::ReferenceMix(voice, frames));
    const std::vector<float> got = DropNearSilentFrames(CapturedSince(mark));
    ASSERT_GE(got.size(), want.size());
    // Rate conversion carries its phase across device passes: one 16-bit step.
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      if (std::fabs(got[i] - want[i]) > 1.0f / 32768 && bad++ == 0) first = i;
    }
    EXPECT_EQ(0u, bad) << "first at " << first << ": " << got[first] << " vs " << want[first];
    DeleteEngineHandle(graph);
  }
}

}  // namespace
