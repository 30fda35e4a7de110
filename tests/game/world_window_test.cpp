// The world drawn by the real engine on Direct3D 11 (under Wine): a small
// stage (tiles of three passes, edge fills, placed objects, a glow tint and a
// post-processing block with level and monochrome overlay) goes through the
// game's frame drawing into the layers and onto the back screen, which is
// compared with fixtures/world_scene.png: each channel within 4 levels, at
// most 0.1 % of the pixels outside. A mark stamped into the stamp layer reads
// back from its tile.
//
// RZ_REFERENCE_OUT=<file> writes the drawn scene as a PNG file (read back first)
// for making a new reference image.
#include "WorldWindowScene.h"

namespace {

using namespace rztest;

TEST_F(WorldWindowTest, StageCompositedToTheBackScreenMatchesTheReference) {
  using namespace Trelvo;
  BuildScene();
  ScreenFlash(-1, 0, 0, 0, -1, 0, 0);  // the tint reaches the bank's sum
  const Image drawn = DrawSceneFrame();
  ASSERT_EQ(rzd3d::kScreenWidth, drawn.width);
  ExpectMatchesReference(drawn, "tests/game/fixtures/world_scene.png");
  // Spot checks that the picture holds the stage: the ground tiles below
  // the camera and the background colour in a corner of the world.
  const Rgba ground = drawn.at(320, 240 + (int)((126 - 100) * 6.5f * gLayerScale));
  EXPECT_TRUE(rzd3d::Near(ground, Rgba{150, 110, 70, 255}, 40)) << rzd3d::Describe(ground);
  // The end of the frame leaves the layers clear: the next frame is the same.
  const Image next = DrawSceneFrame();
  ASSERT_EQ(next.width, drawn.width);
  std::string first;
  EXPECT_EQ(rzd3d::CountPixelsOutside(next, drawn, 0, &first), 0) << first;
}

TEST_F(WorldWindowTest, StampedMarkReadsBackFromItsTile) {
  using namespace Trelvo;
  BuildScene();
  const int32_t mark = Filled(8, 8, 255, 40, 40);
  ASSERT_EQ(StampSurface(0, 100, 100, 4),
            1);  // tile row 1, column 1, inside (40, 40)
  DrawWorldSprite(100, 100, 4, 4, 1.0f, 0, mark, 0);
  gDirectDraw = gDirectOffX = gDirectOffY = 0;
  const int32_t tile = gSurfaceTiles[1][1];
  ReRaz::SetDrawTarget(tile);
  {
    const rzd3d::ScreenPixels pixels;
    ASSERT_TRUE(pixels.ok());
    EXPECT_TRUE(rzd3d::Near(pixels.at(40, 40), Rgba{255, 40, 40, 255}, 2)) << rzd3d::Describe(pixels.at(40, 40));
    EXPECT_EQ(pixels.at(10, 10).a, 0);  // unmarked: transparent
  }
  ReRaz::SetDrawTarget(ReRaz::kScreenBack);
}

// A broken cell cuts a 20 x 30 window out of the marks round it, also out of
// the neighbour tile it reaches into, and leaves the rest of the marks.
TEST_F(WorldWindowTest, BrokenCellCutsAHoleOutOfTheStampedMarks) {
  using namespace Trelvo;
  BuildScene();
  for (int r = 1; r <= 2; ++r) {
    for (int c = 0; c <= 1; ++c) ReRaz::FillGraph(gSurfaceTiles[r][c], 255, 40, 40, 255, 0);
  }
  StampSurfaceCell(90, 90);   // tile (1, 1) at (30, 30)
  StampSurfaceCell(62, 150);  // tile (2, 1) at (2, 30), within reach of tile (2, 0)
  const struct {
    int row, column, x, y;
    bool hole;
  } cases[] = {{1, 1, 30, 30, true},  {1, 1, 25, 20, true},   {1, 1, 30, 10, false}, {1, 1, 45, 30, false},
               {1, 1, 30, 50, false}, {2, 1, 5, 30, true},    {2, 1, 15, 30, false}, {2, 0, 55, 30, true},
               {2, 0, 45, 30, false}, {2, 0, 55, 10, false},  {1, 0, 30, 30, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tile " << c.row << "," << c.column << " at " << c.x << "," << c.y);
    ReRaz::SetDrawTarget(gSurfaceTiles[c.row][c.column]);
    const rzd3d::ScreenPixels pixels;
    ASSERT_TRUE(pixels.ok());
    const Rgba p = pixels.at(c.x, c.y);
    if (c.hole) {
      EXPECT_EQ(p.a, 0) << rzd3d::Describe(p);
    } else {
      EXPECT_TRUE(rzd3d::Near(p, Rgba{255, 40, 40, 255}, 2)) << rzd3d::Describe(p);
    }
  }
  ReRaz::SetDrawTarget(ReRaz::kScreenBack);
}

}  // namespace
