// Graphs against the recording fakes: texture tiles, the tile draw
// information, transfers and their clipping, sub-rectangle and divided
// graphs, fills and copies, the keep predicate and the queries.
#include <gtest/gtest.h>

#include <cstdio>

#include "FakeGraphics.h"
#include "Core/RzASyncLoad.h"
#include "Graphics/RzGraphicsRecords.h"

using namespace ReRaz;
using rzfake::Fake;
using rzfake::Record;
using Calls = std::vector<std::string>;

namespace {

// The fixture starts the graphics on recording fakes, so a test can compare the exact back-end
// calls as text. Tests that need another back end stop the graphics, change the globals and start
// them again, and have to put those globals back before they end.
class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rzfake::InstallFakes();
    rzfake::StartGraphicsWithFakes();
  }
  void TearDown() override { rzfake::StopGraphics(); }

  // This writes the device limits straight into the shared caps, so it affects graphs made
  // afterwards and not those that exist already. It must come before the graph or split under
  // test.
  static void SetCaps(int maxSize, int pow2Only, int squareOnly) {
    GraphicsCaps().maxTextureSize = maxSize;
    GraphicsCaps().pow2Only = pow2Only;
    GraphicsCaps().nonPow2Conditional = 0;
    GraphicsCaps().squareOnly = squareOnly;
  }

  // A plain (not render-target) graph of the size, no pixels.
  static int32_t PlainGraph(int width, int height) {
    GraphCreateParams params;
    InitGraphCreateParams(&params, 32, 0, 0);
    return CreateGraphFromParams(&params, width, height, 0, 0, 0, 0);
  }
};

// A count of zero or less gives an empty list, so a refused split shows up as a mismatch instead
// of a read past the array. The 256 entries are also the largest number of tiles that an image may
// have.
std::vector<int> Split(int size, int blockFlag) {
  uint16_t tiles[256];
  const int count = SplitSizeIntoTextureTiles(size, tiles, blockFlag);
  return std::vector<int>(tiles, tiles + (count > 0 ? count : 0));
}

TEST_F(GraphTest, SplitsSizesIntoTexturesTheDeviceHolds) {
  struct Case {
    int size, maxSize, pow2Only, block;
    std::vector<int> tiles;
  };
  // Size 3000 fills one 2048 tile and the remaining 952 go into 1024. With tiles of at most 256,
  // the last 232 of 1000 take one 256 tile, but the last 44 of 300 become 32 + 8 + 4. An exact
  // multiple such as 768 gets no extra tile. Size 5000 ends in 1024 for its last 904 even without
  // the power-of-two limit, while 1000 alone stays 1000. The block flag rounds up to a multiple of
  // 4, so 10 becomes 12.
  const Case cases[] = {
      {1000, 2048, 1, 0, {1024}},
      {1000, 2048, 0, 0, {1000}},
      {3000, 2048, 1, 0, {2048, 1024}},
      {2048, 2048, 1, 0, {2048}},
      {1, 2048, 1, 0, {1}},
      {10, 2048, 0, 1, {12}},
      {2, 2048, 1, 1, {4}},
      {5000, 2048, 0, 0, {2048, 2048, 1024}},
      {1000, 256, 1, 0, {256, 256, 256, 256}},
      {300, 256, 1, 0, {256, 32, 8, 4}},
      {768, 256, 1, 0, {256, 256, 256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    SetCaps(c.maxSize, c.pow2Only, 0);
    EXPECT_EQ(c.tiles, Split(c.size, c.block));
  }
}

TEST_F(GraphTest, SquareOnlyDevicesCutTilesIntoSquares) {
  SetCaps(2048, 1, 1);
  const int32_t graph = PlainGraph(256, 64);
  ASSERT_GE(graph, 0);
  const GraphRecord* record = GetGraphRecord(graph, 0);
  const GraphImageInfo* image = record->image;
  ASSERT_EQ(4, image->tileCount);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(64 * k, image->tiles[k].x);
    EXPECT_EQ(0, image->tiles[k].y);
    EXPECT_EQ(64, image->tiles[k].textureWidth);
    EXPECT_EQ(64, image->tiles[k].textureHeight);
  }
  EXPECT_EQ(4, record->drawEntryCount);
  // The fourth square starts at 3 * 64 = 192, so its first corner has that x. The draw entries are
  // placed in graph coordinates, not from zero within each texture.
  EXPECT_EQ(192.0f, record->DrawEntries()[3].vertex[0][0]);
}

TEST_F(GraphTest, ManyTilesGrowTheRecordAndCoverTheGraph) {
  SetCaps(256, 1, 0);
  // The width gives four tiles of 256 and the height gives 256, 32, 8 and 4, hence 16 entries.
  // That is more than the record holds inline, so it has to grow.
  const int32_t graph = PlainGraph(1000, 300);
  ASSERT_GE(graph, 0);
  const GraphRecord* record = GetGraphRecord(graph, 0);
  ASSERT_EQ(16, record->drawEntryCount);
  int covered = 0;
  for (int i = 0; i < record->drawEntryCount; ++i) {
    const GraphTileDrawEntry& e = record->DrawEntries()[i];
    // The last column has textures 256 wide but only 1000 - 768 = 232 pixels of the graph. The sum
    // must count used pixels, and the right-hand texture coordinate there is 232 / 256 = 0.90625,
    // not 1.
    covered += e.width * e.height;
    EXPECT_FLOAT_EQ((float)(e.sourceX + e.width) / e.tile->textureWidth, e.vertex[3][2]);
  }
  EXPECT_EQ(1000 * 300, covered);
  // Texture size of the first tile, not of the graph.
  int32_t w, h;
  ASSERT_EQ(0, QueryGraphTextureSize(graph, &w, &h));
  EXPECT_EQ(256, w);
  // A cell across four of the tiles keeps its entries inline.
  const int32_t cell = CreateSubRectGraph(200, 200, 100, 70, graph);
  ASSERT_GE(cell, 0);
  EXPECT_EQ(4, GetGraphRecord(cell, 0)->drawEntryCount);
  EXPECT_EQ((int32_t)sizeof(GraphRecord), GetGraphRecord(cell, 0)->header.recordSize);
}

TEST_F(GraphTest, ImagesNeedingMoreThan256TilesAreRefused) {
  SetCaps(16, 1, 0);
  EXPECT_EQ(-1, PlainGraph(300, 300));  // 19 x 19 tiles
  // This is the limit itself: 256 / 16 = 16 tiles each way. The size above needs 361 and is
  // refused as a whole, not made in part.
  EXPECT_GE(PlainGraph(256, 256), 0);   // exactly 256
  // A render target is never tiled.
  EXPECT_EQ(-1, CreateDrawableGraph(32, 16, 0));
}

TEST_F(GraphTest, FormatRequestLevelsAndColourFormats) {
  GraphCreateParams params;
  InitGraphCreateParams(&params, 0, 0, 0);
  // A level count of -1 asks for the full chain down to one pixel. For 16 x 4 the longer side
  // decides: 16, 8, 4, 2, 1 makes the five levels expected below.
  params.levelCount = -1;
  GraphFormatRequest request;
  BuildGraphFormatRequest(&request, &params, 16, 4, 0, 0, 0, 0, -1);
  EXPECT_EQ(5, request.levelCount);
  EXPECT_EQ(16, request.colorBits);  // the screen's without alpha
  // The level count passed as the last argument, 3, wins over the -1 still in the parameters.
  // Asking for alpha raises the depth to 32 bits although the screen has 16.
  BuildGraphFormatRequest(&request, &params, 16, 4, 1, 0, 0, 0, 3);
  EXPECT_EQ(3, request.levelCount);
  EXPECT_EQ(32, request.colorBits);

  struct Case {
    int bits, alpha, alphaTest, renderTarget, index;
  };
  // For ordinary textures the 16-bit formats have the even indexes 6, 8 and 10 and the 32-bit ones
  // the odd 7, 9 and 11, in the order opaque, alpha, alpha test. Render targets have a range of
  // their own, from 35 for 16 bits to 37 for 32 bits with alpha.
  const Case cases[] = {{32, 1, 0, 0, 9}, {32, 0, 1, 0, 11}, {32, 0, 0, 0, 7},  {16, 1, 0, 0, 8}, {16, 0, 1, 0, 10},
                        {16, 0, 0, 0, 6}, {16, 0, 0, 1, 35}, {32, 0, 0, 1, 36}, {32, 1, 0, 1, 37}};
  for (const Case& c : cases) {
    GraphFormatRequest r{};
    r.colorBits = (uint8_t)c.bits;
    r.alpha = (uint8_t)c.alpha;
    r.alphaTest = (uint8_t)c.alphaTest;
    r.renderTarget = (uint8_t)c.renderTarget;
    EXPECT_EQ(c.index, ClassifyColorFormat(&r)) << c.bits << " " << c.alpha << c.alphaTest << c.renderTarget;
  }
  GraphFormatRequest channels{};
  channels.channelCount = 1;
  channels.channelBits = 8;
  EXPECT_EQ(27, ClassifyColorFormat(&channels));
  // The same single channel changes its index with its number kind, width and use as a render
  // target: 27 for 8 bits becomes 43 for a 16-bit float target.
  channels.floatKind = 1;
  channels.channelBits = 16;
  channels.renderTarget = 1;
  EXPECT_EQ(43, ClassifyColorFormat(&channels));
  // The request is cleared first, so that the channel fields set above cannot take part in
  // choosing the block-compressed format.
  channels = GraphFormatRequest{};
  channels.blockKind = 3;
  EXPECT_EQ(14, ClassifyColorFormat(&channels));

  // Index 0 is a real entry with no depth, not an error, while 49 is outside the table and gives
  // null. Callers therefore have to test the pointer and not the depth.
  const ColorData* zero = GetStandardColorDataByIndex(0);
  ASSERT_NE(nullptr, zero);
  EXPECT_EQ(0, zero->BitDepth);
  EXPECT_EQ(nullptr, GetStandardColorDataByIndex(49));
  EXPECT_EQ(0xFF000000u, GetStandardColorDataByIndex(9)->AlphaMask);
  EXPECT_EQ(1, GetStandardColorDataByIndex(12)->FormatType);
  EXPECT_EQ(4, GetStandardColorDataByIndex(12)->BitDepth);
  EXPECT_EQ(GetStandardColorDataByIndex(10), GetStandardColorData(0, 1, 0, 0));
}

TEST_F(GraphTest, SubRectanglesClipAndAddTheirOffsets) {
  const int32_t source = PlainGraph(64, 64);
  // The requested 100 pixels run past the right edge, so the width is cut to 64 - 10 = 54. A
  // rectangle that starts on the edge, such as x = 64, has nothing left and is refused.
  const int32_t sub = CreateSubRectGraph(10, 0, 100, 20, source);
  ASSERT_GE(sub, 0);
  int32_t w, h;
  QueryGraphSize(sub, &w, &h);
  EXPECT_EQ(54, w);
  EXPECT_EQ(20, h);
  EXPECT_EQ(-1, CreateSubRectGraph(64, 0, 1, 1, source));
  const int32_t subSub = CreateSubRectGraph(4, 5, 8, 8, sub);
  const GraphRecord* r = GetGraphRecord(subSub, 0);
  // Offsets add up through the levels: 10 + 4 = 14 across and 0 + 5 = 5 down, both counted from
  // the original image. The three graphs share that image, one reference each, and the refused
  // rectangle left none behind.
  EXPECT_EQ(14, r->useX);
  EXPECT_EQ(5, r->useY);
  EXPECT_EQ(14, r->sourceX);
  EXPECT_EQ(3, r->image->refCount);
  // The cells keep the image after the source goes; the textures go with the last one.
  rzfake::ClearCalls();
  DeleteEngineHandle(source);
  DeleteEngineHandle(sub);
  EXPECT_TRUE(Fake().calls.empty());
  EXPECT_NE(nullptr, GetGraphRecord(subSub, 0));
  DeleteEngineHandle(subSub);
  EXPECT_EQ((Calls{"ReleaseGraphTextures(image(64x64))"}), Fake().calls);
}

TEST_F(GraphTest, DividedCellsAddressTheirRectangles) {
  BaseImage image = rzfake::MakeGradient(128, 64);
  GraphCreateParams params;
  InitDivisionParams(&params);
  const int32_t base = AllocTypedHandle(kGraphHandleType, 0, -1);
  int32_t cells[8];
  // The cell handles have to exist before the division, which fills them in instead of allocating
  // them. Clearing the calls afterwards leaves only those of the division to compare.
  for (int32_t& cell : cells) cell = AllocTypedHandle(kGraphHandleType, 0, -1);
  rzfake::ClearCalls();
  ASSERT_EQ(0, CreateDivGraphFromGraphImage(&params, 0, base, &image, nullptr,
                                            WholePixelCells(7, 4, 2, 32, 32, 0, 0, cells), 0));
  EXPECT_EQ(
      (Calls{"CreateGraphTexture(image(128x64),0)", "CheckCompressedTransfer(image(128x64),0,out,-1,out)",
             "BltBmpOrBaseImageToGraph3([0,0,128,64],0,0," + std::to_string(base) + ",img(128x64),null,0,1,0,0)"}),
      Fake().calls);
  // The base graph was only needed to create the image and receive its pixels. The cells hold
  // references of their own, so their records and coordinates stay valid once it is gone.
  DeleteEngineHandle(base);
  for (int i = 0; i < 7; ++i) {
    const GraphRecord* cell = GetGraphRecord(cells[i], 0);
    ASSERT_NE(nullptr, cell);
    // Cell 6 is column 2, row 1: it starts at (64, 32) and covers 0.5 to 0.75 of the texture's
    // width, from 0.5 of its height. The coordinates are fractions of the whole 128 x 64 texture,
    // not of the cell.
    EXPECT_EQ(32 * (i % 4), cell->useX);
    EXPECT_EQ(32 * (i / 4), cell->useY);
    ASSERT_EQ(1, cell->drawEntryCount);
    const GraphTileDrawEntry& e = cell->DrawEntries()[0];
    EXPECT_FLOAT_EQ(32.0f * (i % 4) / 128.0f, e.vertex[0][2]);
    EXPECT_FLOAT_EQ(32.0f * (i % 4 + 1) / 128.0f, e.vertex[3][2]);
    EXPECT_FLOAT_EQ(32.0f * (i / 4) / 64.0f, e.vertex[0][3]);
  }
  EXPECT_NE(nullptr, GetGraphRecord(cells[7], 0));  // the unused eighth handle stays empty
  EXPECT_EQ(nullptr, GetGraphRecord(cells[7], 0)->image);

  // New pixels for the grid: one whole-image transfer into the shared image.
  EXPECT_EQ(
      (Calls{"CheckCompressedTransfer(image(128x64),0,out,-1,out)",
             "BltBmpOrBaseImageToGraph3([0,0,128,64],0,0," + std::to_string(cells[0]) + ",img(128x64),null,0,1,1,0)"}),
      Record([&] {
        // With the second argument 1 and no base graph, the existing cells are refilled. No
        // texture is created, and the first cell stands for the shared image as the target of the
        // transfer, yet the rectangle is the whole image and is sent once, not seven times.
        EXPECT_EQ(0, CreateDivGraphFromGraphImage(&params, 1, -1, &image, nullptr,
                                                  WholePixelCells(7, 4, 2, 32, 32, 0, 0, cells), 0));
      }));
  // Cells of different images each get the rectangle of their own origin.
  const int32_t loose[2] = {PlainGraph(32, 32), PlainGraph(32, 32)};
  EXPECT_EQ(
      (Calls{"CheckCompressedTransfer(image(32x32),0,out,-1,out)",
             "BltBmpOrBaseImageToGraph3([0,0,32,32],0,0," + std::to_string(loose[0]) + ",img(128x64),null,0,1,0,0)",
             "CheckCompressedTransfer(image(32x32),0,out,-1,out)",
             "BltBmpOrBaseImageToGraph3([32,0,64,32],0,0," + std::to_string(loose[1]) + ",img(128x64),null,0,1,0,0)"}),
      Record([&] { EXPECT_EQ(0, DivideImageIntoGraphs(&image, nullptr, 2, 2, 1, 32, 32, 32, 32, loose, 1, 0)); }));
  // A grid larger than the image is refused with its message.
  EXPECT_EQ(-1, CreateDivGraphFromGraphImage(&params, 0, AllocTypedHandle(kGraphHandleType, 0, -1), &image, nullptr,
                                             WholePixelCells(9, 4, 2, 32, 32, 0, 0, cells), 0));
  DisposeBaseImage(&image);
}

TEST_F(GraphTest, TransferClipsToTheTileOfTheCell) {
  // Cell (1, 0) of a 128 x 64 image cut in 32 x 32 cells: image pixel 32 is its first.
  const int32_t image = PlainGraph(128, 64);
  const int32_t cell = CreateSubRectGraph(32, 0, 32, 32, image);
  const GraphRecord* record = GetGraphRecord(cell, 0);
  PixelRect texture, source;
  // The destination (0, 0) is relative to the cell, so it lands on texture pixel 32. The source
  // offers 96 x 64 pixels from there and both rectangles are cut to the cell's 32 x 32; without
  // the cut the transfer would run into the neighbouring cells.
  ASSERT_EQ(0, ClipTransferRectToTexture(&record->DrawEntries()[0], 32, 0, 128, 64, 0, 0, &texture, &source, 0));
  EXPECT_EQ((PixelRect{32, 0, 64, 32}), texture);
  EXPECT_EQ((PixelRect{32, 0, 64, 32}), source);
  // A destination 40 pixels into a cell 32 wide leaves nothing to write, which is reported as -1
  // instead of as an empty rectangle.
  EXPECT_EQ(-1, ClipTransferRectToTexture(&record->DrawEntries()[0], 0, 0, 10, 10, 40, 0, &texture, &source, 0));
  const GraphTileEntry& tile = record->image->tiles[0];
  ASSERT_EQ(0, ClipTransferRectToTextureAt(&tile, 0, 0, 3, 3, 126, 62, &texture, &source, 1));
  EXPECT_EQ((PixelRect{128, 64, 128, 64}), texture);
  EXPECT_EQ((PixelRect{0, 0, 4, 4}), source);
}

TEST_F(GraphTest, TransfersOfEmptyRectanglesAndCubeMaps) {
  BaseImage image = rzfake::MakeGradient(8, 8);
  const int32_t graph = PlainGraph(8, 8);
  // Left equals right, so the rectangle has no width although it has a height. That counts as
  // success, and the back end must not be called at all.
  const PixelRect empty{4, 4, 4, 8};
  rzfake::ClearCalls();
  EXPECT_EQ(0, TransferBaseImageToGraph(&empty, 0, 0, graph, &image, nullptr, 0, 1, 0, 0));
  EXPECT_TRUE(Fake().calls.empty());
  // This is a shallow copy that shares the pixels of image, so only image is disposed of at the
  // end. Only the face count differs, and that alone gets it refused for an ordinary graph.
  BaseImage cube = image;
  cube.CubeFaceCount = 6;
  const PixelRect whole{0, 0, 8, 8};
  EXPECT_EQ(-1, TransferBaseImageToGraph(&whole, 0, 0, graph, &cube, nullptr, 0, 1, 0, 0));
  DisposeBaseImage(&image);
}

TEST_F(GraphTest, FailedPixelTransferFailsTheLoadAndFreesItsHandle) {
  BaseImage image = rzfake::MakeGradient(100, 60);
  rzfake::SetResult("BltBmpOrBaseImageToGraph3", -1);
  // The count of live handles is compared before and after, because the caller gets -1 and no
  // number with which to free a half-made graph. The load has to free it itself.
  const int before = GetHandleTypeEntry(kGraphHandleType)->count;
  EXPECT_EQ(-1, CreateGraphFromBaseImage(&image, nullptr, 0));
  EXPECT_EQ(before, GetHandleTypeEntry(kGraphHandleType)->count);
  // Also from a loading thread (no-wait): the handle's pending count must not keep the free waiting.
  EXPECT_EQ(-1, CreateGraphFromBaseImage(&image, nullptr, 1));
  EXPECT_EQ(before, GetHandleTypeEntry(kGraphHandleType)->count);
  rzfake::SetResult("BltBmpOrBaseImageToGraph3", 0);
  const int32_t graph = CreateGraphFromBaseImage(&image, nullptr, 0);
  EXPECT_GE(graph, 0);
  // A reload into an existing graph reports the failure but keeps the graph.
  rzfake::SetResult("BltBmpOrBaseImageToGraph3", -1);
  GraphCreateParams params;
  InitDivisionParams(&params);
  EXPECT_EQ(-1, CreateGraphsFromLoadedImage(&params, 1, graph, &image, nullptr, 0));
  EXPECT_EQ(1, IsGraphHandleValid(graph));
  DisposeBaseImage(&image);
}

TEST_F(GraphTest, FillAndCopy) {
  const int32_t target = CreateDrawableGraph(32, 32, 0);
  EXPECT_EQ((Calls{"FillGraph(graph(32x32),255,0,10,255,0)"}),
            Record([&] { EXPECT_EQ(0, FillGraph(target, 300, -1, 10, 255, 0)); }));
  // A texture the renderer cannot clear is written with a filled image.
  const int32_t plain = PlainGraph(16, 8);
  // A result of 2 makes FillGraph fall back instead of failing: it builds an image of the fill
  // colour in the graph's size and sends it as an ordinary transfer, so the call still returns 0.
  rzfake::SetResult("FillGraph", 2);
  EXPECT_EQ((Calls{"FillGraph(graph(16x8),1,2,3,4,0)", "CheckCompressedTransfer(image(16x8),0,out,-1,out)",
                   "BltBmpOrBaseImageToGraph3([0,0,16,8],0,0," + std::to_string(plain) + ",img(16x8),null,0,0,0,0)"}),
            Record([&] { EXPECT_EQ(0, FillGraph(plain, 1, 2, 3, 4, 0)); }));
  // Copies past the destination's edge are refused, not clipped.
  EXPECT_EQ(-1, CopyGraphRectToGraph(target, 0, 0, 0, 0, 17, 8, 0, 0, plain));
  // The destination is 16 x 8, so one column too many or a start at -1 is enough for a refusal.
  // The copy below moves 4..20 by 4..12, which is exactly 16 x 8 and just fits.
  EXPECT_EQ(-1, CopyGraphRectToGraph(target, 0, 0, 0, 0, 16, 8, -1, 0, plain));
  EXPECT_EQ((Calls{"CopyGraphRect(graph(16x8),graph(32x32)," + std::to_string(target) + ",0,0,32,32,4,4,20,12,0,0)"}),
            Record([&] { EXPECT_EQ(0, CopyGraphRectToGraph(target, 0, 0, 4, 4, 20, 12, 0, 0, plain)); }));
  EXPECT_EQ(-1, CopyDrawScreenRectToGraph(0, 0, 17, 8, plain));
  EXPECT_EQ(0, CopyDrawScreenRectToGraph(0, 0, 16, 8, plain));
}

TEST_F(GraphTest, KeepPredicateOfBulkDeletions) {
  // The option is read when a graph is created and stays with it, so changing it affects later
  // graphs only. Here 0 makes a graph that the predicate keeps, and 1 makes one that it lets go.
  SetGraphCreateOption(0);
  const int32_t kept = CreateDrawableGraph(8, 8, 0);
  SetGraphCreateOption(1);
  const int32_t dropped = CreateDrawableGraph(8, 8, 0);
  EXPECT_EQ(1, GetGraphCreateOption());
  FreeAllTypedHandles(kGraphHandleType, KeepGraphOnReset);
  EXPECT_EQ(1, IsGraphHandleValid(kept));
  EXPECT_EQ(0, IsGraphHandleValid(dropped));
  // While the engine is ending, the predicate keeps nothing, so the same bulk deletion now frees
  // the graph that it spared before. The flag is global and is cleared directly afterwards so that
  // later calls do not see it.
  g_Graphics.ending = 1;
  FreeAllTypedHandles(kGraphHandleType, KeepGraphOnReset);
  g_Graphics.ending = 0;
  EXPECT_EQ(0, IsGraphHandleValid(kept));
  SetGraphCreateOption(1);
}

TEST_F(GraphTest, QueriesOfScreensAndGraphs) {
  int32_t w = 0, h = 0;
  EXPECT_EQ(0, QueryGraphSize(kScreenBack, &w, &h));
  EXPECT_EQ(640, w);
  EXPECT_EQ(480, h);
  EXPECT_EQ(0, QueryGraphSize(kScreenFront, nullptr, nullptr));
  EXPECT_EQ(-1, QueryGraphSize(-3, &w, &h));
  // Valid coordinates end at (639, 479). Outside them the function answers 0xFFFFFFFF without a
  // real pixel, which differs from the value that the fake returns for a point inside.
  EXPECT_EQ(0xFFFFFFFFu, GetDrawScreenPixel(640, 0));
  EXPECT_EQ(0xFFFFFFFFu, GetDrawScreenPixel(0, -1));
  rzfake::SetResult("GetPixel", 0x00ABCDEF);
  EXPECT_EQ(0x00ABCDEFu, GetDrawScreenPixel(639, 479));
  // Starting from 5 proves that registering the pointer writes 0 to it. Deleting the graph later
  // writes 1 through the same pointer, so the variable must live at least as long as the graph.
  int32_t flag = 5;
  const int32_t graph = PlainGraph(4, 4);
  EXPECT_EQ(0, SetGraphLostFlagPointer(graph, &flag));
  EXPECT_EQ(0, flag);
  EXPECT_EQ(0, DumpGraphHandle(GetHandleRecord(graph)));  // "None" for a graph without a file
  DeleteEngineHandle(graph);
  EXPECT_EQ(1, flag);
  EXPECT_EQ(-1, SetDeleteGraphOnDeviceLost(graph, 1));
  int32_t lw, lh;
  // Each level halves the size and rounds down, but never below 1: 5 goes to 2 and then 1, while 3
  // goes to 1 and stays there.
  EXPECT_EQ(0, GetMipmapLevelSize(5, 3, 2, &lw, &lh));
  EXPECT_EQ(1, lw);
  EXPECT_EQ(1, lh);
}

TEST_F(GraphTest, AsynchronousCreationCompletesBeforeTheHandleIsUsed) {
  // The threads are started before queued creation is switched on, and it is switched off and the
  // graph deleted before they are stopped, so that no creation is queued without a thread to
  // finish it.
  ASSERT_EQ(0, StartASyncLoadThreads(2));
  SetASyncLoadEnabled(1);
  const int32_t graph = CreateDrawableGraph(64, 32, 0);
  ASSERT_GE(graph, 0);
  int32_t w = 0, h = 0;
  EXPECT_EQ(0, QueryGraphSize(graph, &w, &h));  // waits for the loading thread
  EXPECT_EQ(64, w);
  EXPECT_EQ(1, GetGraphRecord(graph, 0)->drawEntryCount);
  EXPECT_TRUE(rzfake::ContainsInOrder(Fake().calls, {"CreateGraphTexture(image(64x32),1)"}));
  SetASyncLoadEnabled(0);
  DeleteEngineHandle(graph);
  EXPECT_EQ(0, StopASyncLoadThreads());
}

// A software graph's image is the software table's all its life: made,
// viewed, written, filled, copied and freed through its rows.
TEST_F(GraphTest, SoftwareGraphImagesGoThroughTheSoftwareTable) {
  rzfake::StopGraphics();
  rzfake::InstallFakes();
  // The software back end is chosen when graphics start, so the graphics of SetUp are stopped
  // first and this flag is set before the new start.
  g_DrawAside.hardwareRefused = 1;
  // It is static because the table holds plain function pointers, and only a lambda without
  // captures converts to one. A static outlives the test, hence the clear for repeated runs.
  static Calls rows;
  rows.clear();
  // The test works on a copy of the real table. Rows that are not replaced below keep their
  // original functions, and those that are replaced still do the real work after noting their
  // name.
  GraphicsBackEndOps table = *GetSoftwareBackEndOps();
#define RZ_RECORD_ROW(Name, Params, Args) \
  table.Name = [] Params {                \
    rows.push_back(#Name);                \
    return GetSoftwareBackEndOps()->Name Args; \
  };
  RZ_RECORD_ROW(CreateGraphImage, (GraphImageInfo * i, int p, int d), (i, p, d))
  RZ_RECORD_ROW(MakeGraphView, (GraphRecord * g), (g))
  RZ_RECORD_ROW(BltBmpOrBaseImageToGraph3,
                (const PixelRect* r, int x, int y, int32_t g, const BaseImage* i, const BaseImage* a, int b, int t,
                 int p, int n),
                (r, x, y, g, i, a, b, t, p, n))
  RZ_RECORD_ROW(FillGraph, (GraphRecord * g, int r, int gr, int b, int a, int n), (g, r, gr, b, a, n))
  RZ_RECORD_ROW(FillGraphRect, (GraphRecord * g, const PixelRect* r, int re, int gr, int b), (g, r, re, gr, b))
  RZ_RECORD_ROW(CopyGraphRect,
                (GraphRecord * d, GraphRecord* s, int32_t h, int su, int l, int sw, int sh, int le, int t, int r,
                 int b, int x, int y),
                (d, s, h, su, l, sw, sh, le, t, r, b, x, y))
  RZ_RECORD_ROW(ReleaseMemoryImage, (MemImg * i), (i))
  RZ_RECORD_ROW(ReleaseGraphTextures, (GraphImageInfo * i), (i))
#undef RZ_RECORD_ROW
  SetGraphicsBackEndOverride(kGraphicsBackEndSoftware, &table);
  rzfake::StartGraphicsWithFakes();
  const int32_t graph = CreateDrawableGraph(10, 6, 0);
  ASSERT_GE(graph, 0);
  BaseImage image = rzfake::MakeGradient(10, 6);
  GraphCreateParams params;
  InitDivisionParams(&params);
  // This reloads the graph that exists already, so only a transfer is recorded. The second
  // CreateGraphImage in the expected list belongs to the other graph made next.
  ASSERT_EQ(0, CreateGraphsFromLoadedImage(&params, 1, graph, &image, nullptr, 0));
  const int32_t other = CreateDrawableGraph(10, 6, 0);
  EXPECT_EQ(0, FillGraph(graph, 1, 2, 3, 4, 0));
  EXPECT_EQ(0, FillGraphByDrawing(graph, 1, 1, 4, 4, 1, 2, 3, 4));
  EXPECT_EQ(0, CopyGraphRectToGraph(graph, 0, 0, 0, 0, 4, 4, 2, 2, other));
  DeleteEngineHandle(graph);
  // The order matters, not just the set of names: on deletion the memory image goes before the
  // textures. The other graph is still alive at this comparison, so its release is not in the
  // list.
  const Calls expected{"CreateGraphImage", "MakeGraphView", "BltBmpOrBaseImageToGraph3", "CreateGraphImage",
                       "MakeGraphView", "FillGraph", "FillGraphRect", "CopyGraphRect", "ReleaseMemoryImage",
                       "ReleaseGraphTextures"};
  EXPECT_EQ(expected, rows);
  DisposeBaseImage(&image);
  // The override points to a local table, so the graphics stop while it still exists, and the
  // override is cleared before the function returns. The last start gives TearDown running
  // graphics to stop.
  rzfake::StopGraphics();
  SetGraphicsBackEndOverride(kGraphicsBackEndSoftware, nullptr);
  g_DrawAside.hardwareRefused = 0;
  rzfake::StartGraphicsWithFakes();
}

TEST_F(GraphTest, SoftwareGraphsWriteMemoryImages) {
  rzfake::StopGraphics();
  rzfake::InstallFakes();
  g_DrawAside.hardwareRefused = 1;
  // The depth is set before the start so that the memory images have 32 bits. With 16 bits a
  // pixel, the 8-bit channels of the gradient could not be read back exactly.
  g_Screen.colorBits = 32;
  rzfake::StartGraphicsWithFakes();
  BaseImage image = rzfake::MakeGradient(10, 6);
  const int32_t graph = CreateDrawableGraph(10, 6, 0);
  ASSERT_GE(graph, 0);
  GraphCreateParams params;
  InitDivisionParams(&params);
  ASSERT_EQ(0, CreateGraphsFromLoadedImage(&params, 1, graph, &image, nullptr, 0));
  // Pixels are read from the current draw target, so the graph has to be selected before the loop
  // can see its contents.
  ASSERT_EQ(0, SetDrawTarget(graph));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(rzfake::GradientPixel(10, 6, x, y), GetDrawScreenPixel(x, y));
  // The expected text is built from MakeScreenColorValue because the box is drawn in the screen's
  // colour layout. The fill's alpha of 4 does not appear in the recorded call.
  char fill[64];
  std::snprintf(fill, sizeof fill, "sw.DrawFillBox([0,0,10,6],0x%x)", (unsigned)MakeScreenColorValue(1, 2, 3));
  EXPECT_EQ((Calls{fill}), Record([&] { FillGraph(graph, 1, 2, 3, 4, 0); }));
  DisposeBaseImage(&image);
  g_DrawAside.hardwareRefused = 0;
  g_Screen.colorBits = 16;
}

}  // namespace
