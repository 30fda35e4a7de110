// Loading images into graphs against the recording fakes: the calls a load
// makes, the pixels that reach the graph (colour, the "_a" companion alpha),
// synchronous against queued loads from loose files and from an archive,
// missing files, divided sheets, long names, and graphs playing movies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "GraphCapture.h"
#include "MovieClips.h"
#include "Core/RzASyncLoad.h"
#include "Files/RzArchive.h"
#include "Core/RzCharConvert.h"
#include "Files/RzFileStream.h"
#include "Graphics/RzGraphLoad.h"
#include "Graphics/RzGraphics.h"
#include "Image/RzImageDecode.h"
#include "Movie/RzMovie.h"
#include "RzTestSupport.h"
#include "Core/RzThread.h"

using namespace ReRaz;
using rzcapture::LastUpload;
using rzcapture::Upload;
using rzfake::Record;
using Calls = std::vector<std::string>;

namespace {

std::string Fixture(const std::string& name) { return rztest::SourcePath("tests/graphics/fixtures/load/" + name); }

// The build-time tree holding pack.diz (the archive stands in for pack/).
std::string PackedFixture(const std::string& name) {
  const char* root = std::getenv("RZ_GRAPH_FIXTURE");
  std::string path = root ? root : ".";
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
  return path + "/" + name;
}

int GraphCount() { return GetHandleTypeEntry(kGraphHandleType)->count; }

// The pixels of fixtures/load/sprite.png (no alpha) and plain.png (alpha 200),
// and the grey values of sprite_a.png.
uint32_t SpriteColor(int x, int y, int alpha) {
  return (uint32_t)alpha << 24 | (uint32_t)(x * 30) << 16 | (uint32_t)(y * 60) << 8 | 100u;
}
int SpriteAlphaFile(int x, int y) { return x * 32 + y; }

class GraphLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNarrowCharCode(65001);
    rzcapture::InstallCapturingFakes();
    rzfake::StartGraphicsWithFakes();
    SetPremultipliedAlphaOnLoad(0);
  }
  void TearDown() override {
    if (threads) {
      SetASyncLoadEnabled(0);
      ProcessDeferredHandleFrees(1);
      EXPECT_EQ(0, StopASyncLoadThreads());
    }
    rzfake::StopGraphics();
    TerminateMovieHandles();
  }
  void StartThreads() {
    ASSERT_EQ(0, StartASyncLoadThreads(2));
    threads = true;
  }
  bool threads = false;
};

TEST_F(GraphLoadTest, LoadsAPngWithOneTextureAndOneUpload) {
  int32_t graph = -1;
  const Calls calls = Record([&] { graph = LoadGraphFromFile(Fixture("sprite.png").c_str()); });
  ASSERT_GT(graph, 0);
  const std::string h = std::to_string(graph);
  EXPECT_EQ((Calls{"CreateGraphTexture(image(8x4),0)", "CheckCompressedTransfer(image(8x4),0,out,0,out)",
                   "BltBmpOrBaseImageToGraph3([0,0,8,4],0,0," + h + ",img(8x4),img(8x4),0,1,0,0)"}),
            calls);
  int32_t w = 0, h2 = 0;
  ASSERT_EQ(0, QueryGraphSize(graph, &w, &h2));
  EXPECT_EQ(8, w);
  EXPECT_EQ(4, h2);
  EXPECT_EQ(1, GetGraphRecord(graph, 0)->image->format.alpha);
}

// A companion "_a" file gives the alpha (the colour image is not keyed then);
// without one the image's own is kept.
TEST_F(GraphLoadTest, CompanionAlphaFileIsUsedWhenItExists) {
  struct Case {
    const char* file;
    bool companion;
  };
  for (const Case& c : {Case{"sprite.png", true}, Case{"plain.png", false}}) {
    SCOPED_TRACE(c.file);
    const int32_t graph = LoadGraphFromFile(Fixture(c.file).c_str());
    ASSERT_GT(graph, 0);
    const Upload* upload = LastUpload(graph);
    ASSERT_NE(nullptr, upload);
    ASSERT_EQ(32u, upload->color.size());
    ASSERT_EQ(c.companion ? 32u : 0u, upload->alpha.size());
    // Uploads take the companion only for a colour image without alpha.
    EXPECT_EQ(c.companion ? 0 : 8, upload->colorAlphaBits);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(SpriteColor(x, y, c.companion ? 0 : 200), upload->color[y * 8 + x]) << x << "," << y;
        if (c.companion) {
          EXPECT_EQ(SpriteAlphaFile(x, y), upload->alpha[y * 8 + x]) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(GraphLoadTest, PremultipliedLoadsReachTheGraphPremultiplied) {
  SetPremultipliedAlphaOnLoad(1);
  const int32_t graph = LoadGraphFromFile(Fixture("plain.png").c_str());
  SetPremultipliedAlphaOnLoad(0);
  ASSERT_GT(graph, 0);
  const Upload* upload = LastUpload(graph);
  ASSERT_NE(nullptr, upload);
  // (210, 180, 100) at alpha 200.
  const uint32_t pixel = upload->color[3 * 8 + 7];
  EXPECT_EQ(200u, pixel >> 24);
  EXPECT_NEAR(210 * 200 / 255, (int)(pixel >> 16 & 0xFF), 1);
  EXPECT_NEAR(180 * 200 / 255, (int)(pixel >> 8 & 0xFF), 1);
}

// The same pixels whether the load runs at once or on a loading thread, from
// loose files and from inside pack.diz.
TEST_F(GraphLoadTest, QueuedLoadsGiveTheSamePixelsAsImmediateOnes) {
  StartThreads();
  for (const std::string& path : {Fixture("sprite.png"), PackedFixture("pack/sprite.png")}) {
    SCOPED_TRACE(path);
    SetASyncLoadEnabled(0);
    const int32_t now = LoadGraphFromFile(path.c_str());
    ASSERT_GT(now, 0);
    SetASyncLoadEnabled(1);
    const int32_t queued = LoadGraphFromFile(path.c_str());
    ASSERT_GT(queued, 0);
    EXPECT_EQ(1, IsGraphHandleValid(queued));  // waits for the load
    SetASyncLoadEnabled(0);
    const Upload* a = LastUpload(now);
    const Upload* b = LastUpload(queued);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->color, b->color);
    EXPECT_EQ(a->alpha, b->alpha);
    EXPECT_EQ(32u, b->alpha.size());
    EXPECT_EQ(SpriteColor(5, 2, 0), b->color[2 * 8 + 5]);  // no alpha bits of its own
    EXPECT_EQ(0, QueryGraphSize(queued, nullptr, nullptr));
  }
}

TEST_F(GraphLoadTest, MissingFileLogsItsAbsolutePathAndFails) {
  const std::string missing = Fixture("no_such_sprite.png");
  WChar wide[1024], absolute[2048];
  ConvertCharCodeStringEx(missing.c_str(), -1, 65001, wide, sizeof wide, GetWideCharCode());
  ASSERT_EQ(0, MakeAbsolutePathW(wide, absolute, sizeof absolute, nullptr));
  char utf8[4096];
  ConvertCharCodeStringEx(absolute, -1, GetWideCharCode(), utf8, sizeof utf8, 65001);
  const int before = GraphCount();

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(-1, LoadGraphFromFile(missing.c_str()));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find(std::string("画像ファイル ") + utf8 + " がありません")) << log;
  EXPECT_EQ(before, GraphCount());

  // Queued: the handle comes first and goes when the load fails.
  StartThreads();
  SetASyncLoadEnabled(1);
  const int32_t queued = LoadGraphFromFile(missing.c_str());
  ASSERT_GT(queued, 0);
  EXPECT_EQ(0, IsGraphHandleValid(queued));
  SetASyncLoadEnabled(0);
  EXPECT_EQ(before, GraphCount());
}

// An image the decoders refuse whose first bytes name its format (each
// format the decoders know by its signature, cut in half) fails at once with
// a log line, and is never tried as a movie: no movie handle is made (the
// platform players waited without end on a PNG or JPEG cut in half). A movie
// (a clip the engine's own decoder plays) still is one.
TEST_F(GraphLoadTest, DamagedImagesAreRefusedWithoutAMovieTry) {
  InitializeMovieHandles();
  auto movieHandlesMade = [] { return GetHandleTypeEntry(kMovieHandleType)->checkCounter; };
  for (const char* fixture :
       {"rgb8.png", "jpeg_rgb.jpg", "bmp_rgb24.bmp", "tga_tc24_bl.tga", "dds_dxt1.dds", "tiff_s3.tif"}) {
    SCOPED_TRACE(fixture);
    std::vector<uint8_t> bytes =
        rztest::ReadWholeFile(rztest::SourcePath(std::string("tests/image/fixtures/") + fixture));
    ASSERT_GT(bytes.size(), 40u);
    bytes.resize(bytes.size() / 2);
    const std::string cut = std::string("cut_") + fixture;
    FILE* file = std::fopen(cut.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    const int graphs = GraphCount();
    const int32_t movies = movieHandlesMade();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, LoadGraphFromFile(cut.c_str()));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("Image File Load Error : ")) << log;
    EXPECT_EQ(movies, movieHandlesMade()) << "tried as a movie";
    EXPECT_EQ(graphs, GraphCount());
    std::remove(cut.c_str());
  }
  const int32_t movies = movieHandlesMade();
  const int32_t clip = LoadGraphFromFile(rzmovie::ClipPath("clip_silent.ogv").c_str());
  EXPECT_GT(clip, 0);
  EXPECT_NE(movies, movieHandlesMade());
  DeleteEngineHandle(clip);
}

// Loading into a graph that exists: same size only; a refused reuse leaves
// the graph as it was.
TEST_F(GraphLoadTest, ReusedGraphsTakeImagesOfTheirSize) {
  const int32_t graph = LoadGraphFromFile(Fixture("plain.png").c_str());
  ASSERT_GT(graph, 0);
  GraphLoadParams params;
  LoadGraphParamInit(&params);
  WChar name[1024];
  const int before = GraphCount();
  struct Case {
    const char* file;
    int result;
  };
  for (const Case& c : {Case{"sprite.png", 0}, Case{"sheet.png", -1}, Case{"missing.png", -1}}) {
    SCOPED_TRACE(c.file);
    ConvertCharCodeStringEx(Fixture(c.file).c_str(), -1, 65001, name, sizeof name, GetWideCharCode());
    rzcapture::Uploads().clear();
    EXPECT_EQ(c.result, BuildGraphFileLoadRequest(&params, 1, graph, name, 0, 0));
    EXPECT_EQ(c.result == 0 ? 1u : 0u, rzcapture::Uploads().size());
    EXPECT_EQ(1, IsGraphHandleValid(graph));
    EXPECT_EQ(before, GraphCount());
  }
  // The reused graph now restores from the new file.
  EXPECT_NE(nullptr, GetGraphRestoreFileName(GetGraphRecord(graph, 0)->restoreSource));
}

TEST_F(GraphLoadTest, NamesLongerThanTheStackBufferLoadNormally) {
  // "./" repeated: the name passes 512 code units, the file is the same.
  std::string name = Fixture("");
  while (name.size() < 600) name += "./";
  name += "sprite.png";
  const int32_t graph = LoadGraphFromFile(name.c_str());
  ASSERT_GT(graph, 0);
  ASSERT_NE(nullptr, LastUpload(graph));
  EXPECT_EQ(32u, LastUpload(graph)->alpha.size());
}

TEST_F(GraphLoadTest, DividedSheetGivesCellsThatShareOneTexture) {
  int32_t cells[8];
  const int before = GraphCount();
  ASSERT_EQ(0, LoadDivGraphFromFile(Fixture("sheet.png").c_str(), 8, 4, 2, 4, 4, cells));
  // The whole-image graph is gone; the cells keep the image.
  EXPECT_EQ(before + 8, GraphCount());
  for (int i = 0; i < 8; ++i) {
    const GraphRecord* cell = GetGraphRecord(cells[i], 0);
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(4, cell->width);
    EXPECT_EQ((i % 4) * 4, cell->useX);
    EXPECT_EQ((i / 4) * 4, cell->useY);
    EXPECT_EQ(GetGraphRecord(cells[0], 0)->image, cell->image);
  }
  // Deleting the cells one by one releases the texture with the last one.
  for (int i = 0; i < 8; ++i) {
    const Calls calls = Record([&] { DeleteEngineHandle(cells[i]); });
    const bool released = !calls.empty() && calls.back() == "ReleaseGraphTextures(image(16x8))";
    EXPECT_EQ(i == 7, released) << i;
  }
  EXPECT_EQ(before, GraphCount());
}

TEST_F(GraphLoadTest, DivisionsThatCannotBeMadeAllocateNothing) {
  const int before = GraphCount();
  int32_t cells[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(-1, LoadDivGraphFromFile(Fixture("sheet.png").c_str(), 0, 4, 2, 4, 4, cells));
  EXPECT_EQ(before, GraphCount());
  struct Case {
    int total, countX, countY, width, height;
  };
  for (const Case& c : {Case{8, 4, 2, 5, 4}, Case{8, 2, 2, 4, 4}, Case{4, 1, 4, 4, 4}}) {
    SCOPED_TRACE(c.total * 100 + c.width);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, LoadDivGraphFromFile(Fixture("sheet.png").c_str(), c.total, c.countX, c.countY, c.width, c.height,
                                       cells));
    const std::string log = ::testing::internal::GetCapturedStderr();
    for (int i = 0; i < c.total; ++i) EXPECT_EQ(-1, cells[i]);
    EXPECT_EQ(before, GraphCount());
    if (c.total <= c.countX * c.countY) {
      EXPECT_NE(std::string::npos, log.find("の分割読み込みに失敗しました")) << log;
    }
  }
  // A missing sheet logs its name.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(-1, LoadDivGraphFromFile(Fixture("missing_sheet.png").c_str(), 8, 4, 2, 4, 4, cells));
  EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("missing_sheet.png のロードに失敗しました"));
  EXPECT_EQ(before, GraphCount());
}

TEST_F(GraphLoadTest, QueuedDivisionGivesTheSameCells) {
  StartThreads();
  const std::vector<uint8_t> file = rztest::ReadWholeFile(Fixture("sheet.png"));
  ASSERT_FALSE(file.empty());
  // The whole image goes up once, through the graph that holds it.
  auto onlyUpload = [] {
    EXPECT_EQ(1u, rzcapture::Uploads().size());
    Upload upload{};
    if (!rzcapture::Uploads().empty()) upload = rzcapture::Uploads().begin()->second.back();
    rzcapture::Uploads().clear();
    return upload;
  };
  int32_t now[8], queued[8];
  rzcapture::Uploads().clear();
  ASSERT_EQ(0, CreateDivGraphFromMemoryFile(file.data(), (int)file.size(), 8, 4, 2, 4, 4, now));
  const Upload a = onlyUpload();
  SetASyncLoadEnabled(1);
  ASSERT_EQ(0, LoadDivGraphFromFile(Fixture("sheet.png").c_str(), 8, 4, 2, 4, 4, queued));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(1, IsGraphHandleValid(queued[i])) << i;
  SetASyncLoadEnabled(0);
  const Upload b = onlyUpload();
  EXPECT_EQ(a.color, b.color);
  ASSERT_EQ(128u, b.color.size());
  EXPECT_EQ(0xFF000000u | 5u * 30 << 16 | (255u - 5 * 30) << 8 | 5u, b.color[4 * 16 + 4]);
  EXPECT_EQ(4, GetGraphRecord(queued[5], 0)->useX);
  // A queued division that fails takes every handle away.
  const int before = GraphCount();
  SetASyncLoadEnabled(1);
  int32_t bad[8];
  ASSERT_EQ(0, LoadDivGraphFromFile(Fixture("sheet.png").c_str(), 8, 4, 2, 5, 4, bad));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(0, IsGraphHandleValid(bad[i])) << i;
  SetASyncLoadEnabled(0);
  EXPECT_EQ(before, GraphCount());
}

// ---- Movies ----

// A generated clip (tests/movie): frame k shows k as black and white blocks.
TEST_F(GraphLoadTest, MovieFileGivesAGraphThatShowsItsFrames) {
  InitializeMovieHandles();
  int32_t graph = -1;
  const std::string clip = rzmovie::ClipPath("clip_silent.ogv");
  const Calls calls = Record([&] { graph = LoadGraphFromFile(clip.c_str()); });
  ASSERT_GT(graph, 0);
  // The frame's size, no alpha, filled black until the first frame.
  const GraphRecord* record = GetGraphRecord(graph, 0);
  EXPECT_EQ(rzmovie::kClipWidth, record->width);
  EXPECT_EQ(rzmovie::kClipHeight, record->height);
  EXPECT_EQ(0, record->image->format.alpha);
  EXPECT_EQ(1, record->image->format.textureOption2);
  EXPECT_TRUE(rzfake::ContainsInOrder(calls, {"CreateGraphTexture(image(64x48),0)", "FillGraph(graph(64x48),0,0,0,0,0)"}));
  const int32_t movie = record->image->movieHandle;
  ASSERT_GT(movie, 0);

  EXPECT_EQ(0, GetGraphMoviePlayState(graph));
  EXPECT_EQ(0, PlayGraphMovie(graph));
  EXPECT_EQ(1, GetGraphMoviePlayState(graph));
  EXPECT_EQ(30, GetGraphMovieTotalFrames(graph));
  EXPECT_EQ(33333, GetGraphMovieFrameTime(graph));
  EXPECT_EQ(0, SetGraphMovieSpeed(graph, 2.0));
  EXPECT_EQ(2.0, GetMovieHandleRecord(movie)->speed);
  EXPECT_EQ(-1, SeekGraphMovieFrame(graph, 30));
  EXPECT_EQ(0, PauseGraphMovie(graph));
  EXPECT_EQ(0, GetGraphMoviePlayState(graph));

  // The update after a seek pulls that frame into the graph.
  for (int frame : {3, 17, 29, 8}) {
    rzcapture::Uploads().clear();
    ASSERT_EQ(0, SeekGraphMovieFrame(graph, frame));
    ASSERT_EQ(0, UpdateMovieFrame(movie, 0));
    const Upload* upload = LastUpload(graph);
    ASSERT_NE(nullptr, upload) << frame;
    ASSERT_EQ(64u * 48u, upload->color.size());
    EXPECT_EQ(frame, rzmovie::ReadCode(64, 48, [&](int x, int y) { return (upload->color[y * 64 + x] >> 8) & 255; }))
        << frame;
  }

  // Deleting the graph deletes its movie.
  ASSERT_EQ(0, DeleteEngineHandle(graph));
  EXPECT_EQ(nullptr, GetMovieHandleRecord(movie));
}

TEST_F(GraphLoadTest, MovieControlsOfOtherGraphsAndVolumes) {
  InitializeMovieHandles();
  const int32_t image = LoadGraphFromFile(Fixture("plain.png").c_str());
  ASSERT_GT(image, 0);
  EXPECT_EQ(0, GetGraphMoviePlayState(image));
  EXPECT_EQ(0, PlayGraphMovie(image));
  EXPECT_EQ(-1, GetGraphMoviePlayState(image + 1));
  EXPECT_EQ(-1, SetGraphMovieVolume(100, -1));
  // A file neither an image decoder nor a movie player takes fails and logs.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(-1, LoadGraphFromFile(Fixture("clip.mov").c_str()));
  EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("Image File Load Error : "));

  const int32_t graph = LoadGraphFromFile(rzmovie::ClipPath("clip_silent.ogv").c_str());
  ASSERT_GT(graph, 0);
  const int32_t movie = GetGraphRecord(graph, 0)->image->movieHandle;
  struct Case {
    int volume, sent;
  };
  for (const Case& c : {Case{300, 10000}, Case{255, 10000}, Case{128, 8504}, Case{0, 0}, Case{-4, 0}}) {
    EXPECT_EQ(0, SetGraphMovieVolume(c.volume, graph));
    EXPECT_EQ(c.sent, GetMovieHandleRecord(movie)->volume) << c.volume;
  }
}

}  // namespace
