// A Theora movie graph under Wine on the real Direct3D 11 renderer: after a
// seek a draw shows that frame's code in colours within 2 levels of the frame
// image the decoder converted (the image road; the plane road waits for the
// Y+UV filter).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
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
#include "RzMovie.h"
#include "RzSystem.h"
#include "RzTheora.h"
#include "RzWindow.h"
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

class MovieWin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GetD3D11BackEndOps()) GTEST_SKIP() << "no Direct3D 11 renderer in this build";
    SetNarrowCharCode(65001);
    ASSERT_EQ(0, SetScreenModeRequest(640, 480, 32, 60));
    ::DeleteFileW(CapturePath().c_str());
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

}  // namespace
