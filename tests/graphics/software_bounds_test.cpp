// The software renderer's copies into graphs at the edges of their images:
// a base image's rectangle is cut to the graph and to the image (ending on
// an edge it is whole, one pixel past it one pixel less, wholly past it
// nothing), and a movie frame fills as many rows as both have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeGraphics.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Image/RzBaseImage.h"
#include "Software/RzSoftwareBackEnd.h"

using namespace ReRaz;
using Calls = std::vector<std::string>;

namespace {

class SoftwareBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    rzfake::InstallFakes();
    g_DrawAside.hardwareRefused = 1;
    g_Screen.colorBits = 32;
    rzfake::StartGraphicsWithFakes();
  }
  void TearDown() override {
    rzfake::StopGraphics();
    g_DrawAside.hardwareRefused = 0;
    g_Screen.colorBits = 16;
  }
};

// A 10 x 6 image into a graph of 8 x 5.
TEST_F(SoftwareBounds, BaseImageRectanglesAreCutToTheGraphAndTheImage) {
  const int32_t graph = CreateDrawableGraph(8, 5, 0);
  ASSERT_GE(graph, 0);
  BaseImage image = rzfake::MakeGradient(10, 6);
  struct Case {
    const char* what;
    PixelRect source;
    int destX, destY;
    const char* call;  // null: refused, nothing copied
  };
  const Case cases[] = {
      {"the graph's size", {0, 0, 8, 5}, 0, 0, "sw.BltBaseImage(img(10x6),0,0,8,5,0,0,0)"},
      {"a column and a row more than the graph", {0, 0, 9, 6}, 0, 0, "sw.BltBaseImage(img(10x6),0,0,8,5,0,0,0)"},
      {"ending on the image's right and bottom edges", {2, 1, 10, 6}, 0, 0, "sw.BltBaseImage(img(10x6),2,1,8,5,0,0,0)"},
      {"a column past the image's right edge", {3, 1, 11, 6}, 0, 0, "sw.BltBaseImage(img(10x6),3,1,7,5,0,0,0)"},
      {"a row past the image's bottom edge", {0, 2, 8, 7}, 0, 0, "sw.BltBaseImage(img(10x6),0,2,8,4,0,0,0)"},
      {"at the graph's last pixel", {0, 0, 2, 2}, 7, 4, "sw.BltBaseImage(img(10x6),0,0,1,1,7,4,0)"},
      {"at the graph's right edge", {0, 0, 2, 2}, 8, 0, nullptr},
      {"at the graph's bottom edge", {0, 0, 2, 2}, 0, 5, nullptr},
      {"from the image's right edge", {10, 0, 12, 2}, 0, 0, nullptr},
      {"from the image's last column", {9, 0, 12, 2}, 0, 0, "sw.BltBaseImage(img(10x6),9,0,1,2,0,0,0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int result = 0;
    const Calls calls = rzfake::Record([&] {
      result = GetSoftwareBackEndOps()->BltBmpOrBaseImageToGraph3(&c.source, c.destX, c.destY, graph, &image, nullptr,
                                                                 0, 0, 0, 0);
    });
    Calls copies;
    for (const std::string& call : calls)
      if (call.rfind("sw.BltBaseImage", 0) == 0) copies.push_back(call);
    EXPECT_EQ(c.call ? 0 : -1, result);
    EXPECT_EQ(c.call ? Calls{c.call} : Calls{}, copies);
  }
  DisposeBaseImage(&image);
  DeleteEngineHandle(graph);
}

// A frame of the graph's depth: rows of both, the frame taller, the frame
// shorter (the graph's other rows stay as they were).
TEST_F(SoftwareBounds, MovieFramesFillTheRowsBothHave) {
  for (int frameHeight : {5, 7, 3}) {
    SCOPED_TRACE("frame of " + std::to_string(frameHeight) + " rows");
    const int32_t graph = CreateDrawableGraph(8, 5, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(0, SetDrawTarget(graph));
    std::vector<uint32_t> before;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x) before.push_back(GetDrawScreenPixel(x, y));
    BaseImage frame = rzfake::MakeGradient(8, frameHeight);
    ASSERT_EQ(0, GetSoftwareBackEndOps()->CopyFrameToGraph(GetGraphRecord(graph, 0), &frame));
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 8; ++x) {
        const uint32_t want = y < frameHeight ? rzfake::GradientPixel(8, frameHeight, x, y) : before[(size_t)y * 8 + x];
        ASSERT_EQ(want & 0xFFFFFF, GetDrawScreenPixel(x, y) & 0xFFFFFF) << x << ", " << y;
      }
    }
    DisposeBaseImage(&frame);
    DeleteEngineHandle(graph);
  }
}

}  // namespace
