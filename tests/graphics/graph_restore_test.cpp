// Restoring graphs after device loss and the built-in graphs, against the
// recording fakes with a re-initialisation whose renderer deletes the
// device-loss graphs and runs the restore, as the real renderers do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GraphCapture.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphLoad.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Image/RzImageDecode.h"
#include "RzTestSupport.h"

using namespace ReRaz;
using rzcapture::LastUpload;
using rzcapture::Upload;

namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) { return rztest::SourcePath("tests/graphics/fixtures/load/" + name); }

// Sheet cell i is filled with (i * 30, 255 - i * 30, i).
uint32_t SheetCell(int i) { return 0xFF000000u | (uint32_t)(i * 30) << 16 | (uint32_t)(255 - i * 30) << 8 | (uint32_t)i; }

class GraphRestoreTest : public ::testing::Test {
 protected:
  // The capturing fakes have to be in place before graphics start. Premultiplied loading is set to
  // 0 here so that a test which turns it on cannot change what the following ones upload.
  void SetUp() override {
    SetNarrowCharCode(65001);
    rzcapture::InstallCapturingFakes();
    rzfake::StartGraphicsWithFakes();
    SetPremultipliedAlphaOnLoad(0);
  }
  void TearDown() override { rzfake::StopGraphics(); }

  // A forced re-initialisation; returns what it logged.
  static std::string ForceReinitialize() {
    // The fake renderer does the two steps in this order: graphs marked for deletion go first, so
    // the restore that follows has no work to do for them. Returning 0 reports that the
    // re-initialisation succeeded.
    rzfake::Fake().behaviours["Reinitialize"] = [] {
      DeleteDeviceLostGraphs();
      RunGraphRestore();
      return 0;
    };
    // With the list emptied here, LastUpload finds only what the restore wrote, and a null result
    // means that the graph was not refilled. Code that needs an upload from before this call must
    // copy it first.
    rzcapture::Uploads().clear();
    ::testing::internal::CaptureStderr();
    ReinitializeGraphicsAfterChange();
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(GraphRestoreTest, RestoresEveryGraphDecodingEachSourceOnce) {
  const int32_t a = LoadGraphFromFile(Fixture("sprite.png").c_str());
  const int32_t b = LoadGraphFromFile(Fixture("sprite.png").c_str());
  int32_t cells[8], memoryCells[8];
  ASSERT_EQ(0, LoadDivGraphFromFile(Fixture("sheet.png").c_str(), 8, 4, 2, 4, 4, cells));
  const std::vector<uint8_t> sheet = rztest::ReadWholeFile(Fixture("sheet.png"));
  // The bytes are the same as those of sheet.png, but a file in memory is a source of its own. It
  // therefore adds a decode of its own to the count below instead of sharing the file's.
  ASSERT_EQ(0, CreateDivGraphFromMemoryFile(sheet.data(), (int)sheet.size(), 8, 4, 2, 4, 4, memoryCells));
  BaseImage gradient = rzfake::MakeGradient(5, 3);
  GraphLoadParams params;
  LoadGraphParamInit(&params);
  // This graph comes from pixels that are already decoded, so its restore adds nothing to the
  // decode count, although it does add an upload.
  const int32_t fromImage = LoadGraphFromImageRequest(&params, 0, -1, &gradient, nullptr, 0, 0);
  DisposeBaseImage(&gradient);  // the restore source is a copy
  const int32_t drawable = CreateDrawableGraph(8, 8, 0);
  ASSERT_TRUE(a > 0 && b > 0 && fromImage > 0 && drawable > 0);
  // Copied by value, because ForceReinitialize empties the list that LastUpload points into.
  const Upload spriteBefore = *LastUpload(a);

  const int64_t decodes = GetGraphRestoreDecodeCount();
  const std::string log = ForceReinitialize();
  // sprite.png (both graphs), sheet.png (eight cells), the memory sheet.
  EXPECT_EQ(3, GetGraphRestoreDecodeCount() - decodes);
  EXPECT_NE(std::string::npos, log.find("グラフィックを復帰します"));
  EXPECT_NE(std::string::npos, log.find("グラフィックの復帰が完了しました"));

  for (int32_t graph : {a, b}) {
    ASSERT_NE(nullptr, LastUpload(graph));
    EXPECT_EQ(spriteBefore.color, LastUpload(graph)->color);
    EXPECT_EQ(spriteBefore.alpha, LastUpload(graph)->alpha);
  }
  // Every cell refills its own rectangle.
  for (const int32_t* set : {cells, memoryCells}) {
    // Cell 6 should go to left 8, top 4 and start with SheetCell(6), which is 0xFFB44B06. Checking
    // the rectangle and the first pixel together catches cells that get the right place but the
    // wrong part of the sheet, or the reverse.
    for (int i = 0; i < 8; ++i) {
      const Upload* upload = LastUpload(set[i]);
      ASSERT_NE(nullptr, upload) << i;
      EXPECT_EQ((i % 4) * 4, upload->rect.left) << i;
      EXPECT_EQ((i / 4) * 4, upload->rect.top) << i;
      EXPECT_EQ(SheetCell(i), upload->color[0]) << i;
    }
  }
  ASSERT_NE(nullptr, LastUpload(fromImage));
  // Index 2 * 5 + 4 = 14 is the last pixel of the 5 x 3 image, so a copy cut short would show
  // here. The gradient itself was disposed of before the restore.
  EXPECT_EQ(rzfake::GradientPixel(5, 3, 4, 2), LastUpload(fromImage)->color[2 * 5 + 4]);
  // Drawn-to graphs have no source.
  EXPECT_EQ(nullptr, LastUpload(drawable));
  EXPECT_EQ(1, IsGraphHandleValid(drawable));
}

TEST_F(GraphRestoreTest, VanishedFileIsLoggedAndSkipped) {
  const fs::path dir = fs::temp_directory_path() / ("rz_restore_" + std::to_string((long)::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  const fs::path copy = dir / "gone.png";
  fs::copy_file(fs::u8path(Fixture("plain.png")), copy, fs::copy_options::overwrite_existing);
  // Both graphs hold the same picture but come from different paths, so they have separate
  // sources, and losing one file must not touch the other graph.
  const int32_t gone = LoadGraphFromFile(copy.u8string().c_str());
  const int32_t kept = LoadGraphFromFile(Fixture("plain.png").c_str());
  ASSERT_TRUE(gone > 0 && kept > 0);
  fs::remove_all(dir);

  const std::string log = ForceReinitialize();
  EXPECT_NE(std::string::npos, log.find("Image File Load Error : ")) << log;
  EXPECT_NE(std::string::npos, log.find("gone.png")) << log;
  // A failed source costs only the refill: the graph gets no upload but keeps its handle, and the
  // restore goes on to the graph loaded from the fixture.
  EXPECT_EQ(nullptr, LastUpload(gone));
  EXPECT_EQ(1, IsGraphHandleValid(gone));
  EXPECT_NE(nullptr, LastUpload(kept));
}

TEST_F(GraphRestoreTest, PremultipliedLoadsRestorePremultiplied) {
  SetPremultipliedAlphaOnLoad(1);
  const int32_t graph = LoadGraphFromFile(Fixture("plain.png").c_str());
  // The setting is off again by the time of the restore, so a premultiplied result can only come
  // from what was remembered at load time, not from the current setting.
  SetPremultipliedAlphaOnLoad(0);
  ASSERT_GT(graph, 0);
  const Upload before = *LastUpload(graph);
  ForceReinitialize();
  ASSERT_NE(nullptr, LastUpload(graph));
  EXPECT_EQ(before.color, LastUpload(graph)->color);
  // Index 31 is pixel (7, 3). Multiplied by 200 / 255, its colour is about (165, 141, 78), so the
  // straight value here would mean the restore had decoded the file without the multiplication.
  // The comparison above would also pass if both uploads were straight.
  EXPECT_NE(0xC8D2B464u, LastUpload(graph)->color[3 * 8 + 7]);  // not the straight (210, 180, 100, 200)
}

// A graph told to keep its own record (count 1) keeps it and still restores;
// new pixels written into a graph become its source.
TEST_F(GraphRestoreTest, SourcesAreSharedAndReplacedSafely) {
  const int32_t graph = LoadGraphFromFile(Fixture("plain.png").c_str());
  ASSERT_GT(graph, 0);
  // The graph is named as the source for itself. Its record has a single owner, so dropping the
  // old reference before taking the new one would free the very record that is to be kept. The
  // file name read next shows that it survived.
  ASSERT_EQ(0, KeepGraphRestoreSource(graph, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, graph, 0));
  ASSERT_NE(nullptr, GetGraphRestoreFileName(GetGraphRecord(graph, 0)->restoreSource));
  // A part takes a reference to the same record as its parent, not a copy, yet is refilled through
  // its own rectangle. That is why its upload below starts at left 2 instead of 0.
  const int32_t part = CreateSubRectGraph(2, 1, 4, 2, graph);
  ASSERT_GT(part, 0);
  EXPECT_EQ(GetGraphRecord(graph, 0)->restoreSource, GetGraphRecord(part, 0)->restoreSource);
  ForceReinitialize();
  ASSERT_NE(nullptr, LastUpload(graph));
  ASSERT_NE(nullptr, LastUpload(part));
  EXPECT_EQ(2, LastUpload(part)->rect.left);

  BaseImage gradient = rzfake::MakeGradient(8, 4);
  // The new pixels give this graph a record of its own, without a file name. The shared record is
  // not changed in place, for the part still depends on it: after this, one texture image is
  // restored from two sources.
  ASSERT_EQ(0, ReloadGraphFromImageData(graph, &gradient, nullptr));
  DisposeBaseImage(&gradient);
  EXPECT_EQ(nullptr, GetGraphRestoreFileName(GetGraphRecord(graph, 0)->restoreSource));
  ForceReinitialize();
  ASSERT_NE(nullptr, LastUpload(graph));
  EXPECT_EQ(rzfake::GradientPixel(8, 4, 7, 3), LastUpload(graph)->color[3 * 8 + 7]);
  // The part still shares the file's record.
  ASSERT_NE(nullptr, LastUpload(part));
  EXPECT_EQ(0xC83C3C64u, LastUpload(part)->color[0]);  // plain.png at (2, 1)
}

// A view into a larger image is kept by its own rows only (its last row ends
// before the larger image's pitch does).
TEST_F(GraphRestoreTest, ImageViewsAreKeptByTheirOwnRows) {
  BaseImage big = rzfake::MakeGradient(20, 10);
  BaseImage view{};
  // The corners (12, 6) and (20, 10) give an 8 x 4 view onto the bottom right of the 20 x 10
  // image. Taking four full rows of 20 pixels from its first pixel would reach pixel 212 of an
  // image that has 200.
  ASSERT_EQ(0, MakeBaseImageSubView(&big, 12, 6, 20, 10, &view));
  const int32_t graph = CreateDrawableGraph(8, 4, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(0, ReloadGraphFromImageData(graph, &view, nullptr));
  // The view has no pixels of its own, so disposing of the larger image here leaves only the kept
  // copy for the restore to read.
  DisposeBaseImage(&big);
  ForceReinitialize();
  const Upload* upload = LastUpload(graph);
  ASSERT_NE(nullptr, upload);
  ASSERT_EQ(32u, upload->color.size());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(rzfake::GradientPixel(20, 10, 12 + x, 6 + y), upload->color[y * 8 + x]);
}

TEST_F(GraphRestoreTest, DeviceLossGraphsGoAndBuiltinGraphsAreMadeAgain) {
  const int32_t doomed = LoadGraphFromFile(Fixture("plain.png").c_str());
  ASSERT_EQ(0, SetDeleteGraphOnDeviceLost(doomed, 1));
  const int32_t fill = GetSmoothRectFillGraph(1);
  // The built-in graph is made on the first request and then handed out again. The two modes have
  // separate graphs, so asking for mode 0 must not return the handle of mode 1.
  ASSERT_GT(fill, 0);
  EXPECT_EQ(fill, GetSmoothRectFillGraph(1));
  EXPECT_NE(fill, GetSmoothRectFillGraph(0));
  ForceReinitialize();
  EXPECT_EQ(0, IsGraphHandleValid(doomed));
  EXPECT_EQ(0, IsGraphHandleValid(fill));
  // The re-initialisation removed the old graph, and this request makes a new one under another
  // handle. Callers must ask for it again after a device loss instead of holding on to the number.
  const int32_t again = GetSmoothRectFillGraph(1);
  EXPECT_GT(again, 0);
  EXPECT_NE(fill, again);
  EXPECT_EQ(1, IsGraphHandleValid(again));
}

TEST_F(GraphRestoreTest, BuiltinMasksHoldTheirPatterns) {
  struct Case {
    int32_t (*get)(int);
    int mode, size, x, y;
    uint32_t pixel;
  };
  // The points lie on either side of an edge: the mode 1 fill is opaque at (5, 5) and empty at (6,
  // 5). The modes differ in their empty pixels, as (3, 3) of the first outline shows: 0 in mode 1,
  // but white with zero alpha in mode 0.
  const Case cases[] = {
      {GetSmoothRectOutlineGraphA, 1, 16, 2, 2, 0xFFFFFFFFu}, {GetSmoothRectOutlineGraphA, 1, 16, 3, 3, 0},
      {GetSmoothRectOutlineGraphA, 1, 16, 13, 7, 0xFFFFFFFFu}, {GetSmoothRectOutlineGraphB, 1, 16, 7, 7, 0},
      {GetSmoothRectOutlineGraphB, 1, 16, 5, 5, 0xFFFFFFFFu}, {GetSmoothRectFillGraph, 1, 8, 5, 5, 0xFFFFFFFFu},
      {GetSmoothRectFillGraph, 1, 8, 6, 5, 0},                {GetSmoothRectOutlineGraphA, 0, 16, 3, 3, 0x00FFFFFFu},
      {GetSmoothRectOutlineGraphB, 0, 16, 5, 5, 0xFFFFFFFFu}, {GetSmoothRectFillGraph, 0, 8, 0, 0, 0x00FFFFFFu},
  };
  for (const Case& c : cases) {
    const int32_t graph = c.get(c.mode);
    ASSERT_GT(graph, 0);
    const Upload* upload = LastUpload(graph);
    ASSERT_NE(nullptr, upload);
    ASSERT_EQ((size_t)(c.size * c.size), upload->color.size());
    EXPECT_EQ(c.pixel, upload->color[c.y * c.size + c.x]) << c.x << "," << c.y << " mode " << c.mode;
  }
  const int32_t white = GetWhiteDummyGraph();
  ASSERT_GT(white, 0);
  EXPECT_EQ(std::vector<uint32_t>(64, 0xFFFFFFFFu), LastUpload(white)->color);
  const int32_t samples = GetSsaoSampleVectorGraph();
  ASSERT_GT(samples, 0);
  // The sample vectors are stored as four 32-bit float channels, 128 bits a pixel, so the format
  // is checked through the record instead of through uploaded colours. Asking again must give the
  // same handle.
  const GraphRecord* record = GetGraphRecord(samples, 0);
  EXPECT_EQ(4, record->width);
  EXPECT_EQ(1, record->image->format.floatKind);
  EXPECT_EQ(4, record->image->format.channelCount);
  EXPECT_EQ(32, record->image->format.channelBits);
  EXPECT_EQ(samples, GetSsaoSampleVectorGraph());
}

}  // namespace
