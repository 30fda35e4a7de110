// The platform movie players' frame rules, portable: which plane layout a
// Media Foundation sample is read with, the DirectShow renderer's format per
// subtype and its refusals at the extremes, how a sample reaches the frame
// store (bottom-up rows turned upright, short samples left out, planes after
// the first image) and the plane conversion's two roads, the table road
// exact against its integer rule at widths that end off its eight-pixel steps
// and the per-pixel road against its float rule with the chroma each layout
// gives a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "Image/RzBaseImage.h"
#include "Movie/RzMovieFrame.h"
#include "TheoraReference.h"

using namespace ReRaz;
using rzmovie::FloatRulePixel;
using rzmovie::TableRulePixel;

namespace {

TEST(MovieFrame, PlaneLayoutIsTheFirstThatFitsTheSample) {
  struct Row {
    uint32_t w, h;
    uint64_t length;
    int layout;  // -1: none fits
  };
  const Row rows[] = {
      // 64 x 48 padded to 32 rows of luma and 16 of chroma: 64 x 64 + 2 x 32 x 32.
      {64, 48, 6144, 1},
      // The same frame unpadded is also every smaller rounding's size.
      {64, 48, 4608, 2},
      // 30 x 18: no rounding fits but none at all.
      {30, 18, 30 * 18 + 2 * 15 * 9, 5},
      {30, 18, 32 * 20 + 2 * 16 * 10, 4},
      {30, 18, 30 * 18 + 2 * 15 * 9 - 1, -1},
      {2, 2, 6, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.w << "x" << r.h << " in " << r.length);
    MoviePlaneLayout layout{};
    const int found = FindMoviePlaneLayout(r.w, r.h, r.length, &layout);
    if (r.layout < 0) {
      EXPECT_EQ(found, -1);
      continue;
    }
    ASSERT_EQ(found, 0);
    EXPECT_EQ(layout.index, r.layout);
    EXPECT_LE((uint64_t)layout.yPitch * layout.yRows + 2ull * layout.chromaPitch * layout.chromaRows, r.length);
  }
}

TEST(MovieFrame, EachSubtypeGetsItsPitchAndPlanes) {
  struct Row {
    int32_t subtype;
    uint32_t pitch;
    int imageMode;
    uint32_t yw, yh, yp, uvw, uvh, uvp;
  };
  // A 6 x 4 frame: the pitches' rounding shows at this width.
  const Row rows[] = {
      {kMovieRgb24, 20, 0, 0, 0, 0, 0, 0, 0},  // (6 + 1) x 3 = 21, down to 20
      {kMovieRgb32, 24, 0, 0, 0, 0, 0, 0, 0},
      {kMovieYv12, 24, 1, 6, 4, 6, 3, 2, 6},
      {kMovieNv12, 24, 1, 6, 4, 6, 3, 2, 6},
      {kMovieYuy2, 24, 1, 6, 4, 6, 3, 4, 6},
      {kMovieUyvy, 24, 1, 6, 4, 6, 3, 4, 6},
      {kMovieYvyu, 24, 1, 6, 4, 6, 3, 4, 6},
      {kMovieNv11, 24, 1, 6, 4, 6, 1, 4, 2},
      {kMovieRgb565, 12, 0, 0, 0, 0, 0, 0, 0},  // 6 x 2 + 3 = 15, down to 12
      {kMovieRgb555, 12, 0, 0, 0, 0, 0, 0, 0},
      {kMovieRgb8, 8, 0, 0, 0, 0, 0, 0, 0},  // 6 + 3 = 9, down to 8
  };
  static_assert(sizeof rows / sizeof rows[0] == kMovieSubtypeCount, "every subtype");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.subtype);
    MovieRenderFormat f{};
    ASSERT_EQ(ComputeMovieRenderFormat(r.subtype, 6, 4, 200, &f), 0);
    EXPECT_EQ(f.pitch, r.pitch);
    EXPECT_EQ(f.imageMode, r.imageMode);
    EXPECT_EQ(f.planesOff, 0);
    // YUV sources count as top-down whatever their header says.
    EXPECT_EQ(f.bottomUp, r.imageMode ? 0 : 1);
    const uint32_t planes[6] = {f.yWidth, f.yHeight, f.yPitch, f.uvWidth, f.uvHeight, f.uvPitch};
    const uint32_t want[6] = {r.yw, r.yh, r.yp, r.uvw, r.uvh, r.uvp};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(planes[i], want[i]) << "plane field " << i;
  }
}

TEST(MovieFrame, ConnectionExtremesAreRefusedOrSized) {
  struct Row {
    int32_t subtype, width, height;
    int ok;
    int bottomUp;
  };
  const Row rows[] = {
      {kMovieRgb24, 0, 48, 0, 0},        {kMovieRgb24, -64, 48, 0, 0},
      {kMovieRgb24, INT_MIN, 48, 0, 0},  {kMovieRgb24, 64, 0, 0, 0},
      {kMovieRgb24, 64, -48, 1, 0},      {kMovieRgb24, 64, 48, 1, 1},
      {kMovieRgb32, 1, INT_MIN, 0, 0},   {kMovieRgb32, INT_MAX, 1, 0, 0},
      {kMovieYv12, 65536, 65536, 0, 0},  {kMovieYv12, 1, 1, 1, 0},
      {kMovieSubtypeCount, 64, 48, 0, 0}, {-1, 64, 48, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.subtype << " " << r.width << "x" << r.height);
    MovieRenderFormat f{};
    const int got = ComputeMovieRenderFormat(r.subtype, r.width, r.height, 0, &f);
    EXPECT_EQ(got, r.ok ? 0 : -1);
    if (r.ok) {
      EXPECT_EQ(f.bottomUp, r.bottomUp);
      EXPECT_EQ(f.planesOff, f.imageMode);  // shader level 0: no planes
    }
  }
}

struct Taken {
  int calls = 0;
  std::vector<uint8_t> pixels;
  bool planes = false;
  std::vector<uint8_t> y;
};

void Take(const MovieRenderView& view, void* user) {
  auto* t = static_cast<Taken*>(user);
  ++t->calls;
  t->pixels.clear();
  if (view.pixels) t->pixels.assign(view.pixels, view.pixels + (size_t)view.format->pitch * view.format->height);
  t->planes = view.planes.y != nullptr;
  if (view.planes.y) t->y.assign(view.planes.y, view.planes.y + (size_t)view.planes.yPitch * view.planes.yHeight);
}

MovieRenderFormat Format(int32_t subtype, int32_t w, int32_t h, int shaderLevel) {
  MovieRenderFormat f{};
  EXPECT_EQ(ComputeMovieRenderFormat(subtype, w, h, shaderLevel, &f), 0);
  return f;
}

TEST(MovieFrame, RgbSamplesAreCopiedUprightAndShortOnesLeftOut) {
  // 4 x 3 RGB24, rows of 12 bytes: row i filled with i + 1.
  std::vector<uint8_t> sample(36);
  for (int i = 0; i < 3; ++i) std::memset(&sample[12 * i], i + 1, 12);
  for (int32_t height : {3, -3}) {
    SCOPED_TRACE(height);
    MovieRenderStore store;
    SetMovieRenderStoreFormat(&store, Format(kMovieRgb24, 4, height, 0), nullptr);
    Taken taken;
    EXPECT_EQ(RenderMovieSample(&store, sample.data(), sample.size() - 1), -1);
    EXPECT_EQ(TakeMovieRenderFrame(&store, Take, &taken), 0);
    ASSERT_EQ(RenderMovieSample(&store, sample.data(), sample.size()), 0);
    ASSERT_EQ(TakeMovieRenderFrame(&store, Take, &taken), 1);
    ASSERT_EQ(taken.pixels.size(), 36u);
    // A positive header height stores the bottom row first.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(taken.pixels[12 * i], height > 0 ? 3 - i : i + 1) << "row " << i;
    EXPECT_EQ(TakeMovieRenderFrame(&store, Take, &taken), 0);  // the flag was taken
  }
}

TEST(MovieFrame, YuvGivesItsFirstFrameAsAnImageThenPlanesOnly) {
  // 4 x 2 YV12: Y plane, then V and U (2 x 1 each); white on neutral chroma.
  std::vector<uint8_t> sample(12, 128);
  std::memset(sample.data(), 255, 8);
  MovieRenderStore store;
  SetMovieRenderStoreFormat(&store, Format(kMovieYv12, 4, 2, 200), nullptr);
  Taken taken;
  ASSERT_EQ(RenderMovieSample(&store, sample.data(), sample.size()), 0);
  ASSERT_EQ(TakeMovieRenderFrame(&store, Take, &taken), 1);
  // The image exists but the hand-over passes the planes once there are some.
  EXPECT_TRUE(taken.pixels.empty());
  ASSERT_TRUE(taken.planes);
  EXPECT_EQ(taken.y, std::vector<uint8_t>(8, 255));
  {
    std::lock_guard<std::mutex> hold(store.lock);
    EXPECT_EQ(store.imageMade, 1);
    EXPECT_EQ(store.pixels[0], 255);  // blue of the first pixel
  }
  sample[0] = 0;
  std::memset(store.pixels, 7, 4);  // a second sample must not touch the image
  ASSERT_EQ(RenderMovieSample(&store, sample.data(), sample.size()), 0);
  ASSERT_EQ(TakeMovieRenderFrame(&store, Take, &taken), 1);
  EXPECT_EQ(taken.y[0], 0);
  EXPECT_EQ(store.pixels[0], 7);
  // Below shader level 200 there are no planes: every frame is an image.
  MovieRenderStore imageOnly;
  SetMovieRenderStoreFormat(&imageOnly, Format(kMovieYv12, 4, 2, 199), nullptr);
  ASSERT_EQ(RenderMovieSample(&imageOnly, sample.data(), sample.size()), 0);
  ASSERT_EQ(TakeMovieRenderFrame(&imageOnly, Take, &taken), 1);
  EXPECT_FALSE(taken.planes);
  ASSERT_EQ(taken.pixels.size(), 32u);
  EXPECT_EQ(taken.pixels[0], 0);
  EXPECT_EQ(taken.pixels[4], 255);
}

TEST(MovieFrame, FreedBuffersAreMadeAgainByTheNextSample) {
  std::vector<uint8_t> sample(16, 9);
  MovieRenderStore store;
  SetMovieRenderStoreFormat(&store, Format(kMovieRgb32, 2, -2, 0), nullptr);
  {
    std::lock_guard<std::mutex> hold(store.lock);
    FreeMovieRenderBuffers(&store);
  }
  Taken taken;
  EXPECT_EQ(TakeMovieRenderFrame(&store, Take, &taken), 0);
  ASSERT_EQ(RenderMovieSample(&store, sample.data(), sample.size()), 0);
  ASSERT_EQ(TakeMovieRenderFrame(&store, Take, &taken), 1);
  EXPECT_EQ(taken.pixels, sample);
  std::lock_guard<std::mutex> hold(store.lock);
  FreeMovieRenderBuffers(&store);
}

TEST(MovieFrame, PlanesConvertByTableWhenHalfSizeElseByFloats) {
  // Limited range: Y 235 white, 16 black; a red pixel's chroma.
  const uint8_t y[2 * 4] = {235, 16, 81, 81, 235, 16, 81, 81};
  const uint8_t uvHalf[4] = {128, 128, 90, 240};
  std::vector<uint8_t> pixels(4 * 4 * 2);
  BaseImage image{};
  image.Width = 4;
  image.Height = 2;
  image.Pitch = 16;
  image.Pixels = pixels.data();
  // Half size: pairs share chroma (pixels 0-1 neutral, 2-3 red).
  ConvertMoviePlanesToBgra(MoviePlanes{y, uvHalf, 4, 2, 4, 2, 1, 4}, &image);
  const auto near = [](int got, int want) { return got >= want - 2 && got <= want + 2; };
  EXPECT_TRUE(near(pixels[0], 255) && near(pixels[1], 255) && near(pixels[2], 255)) << (int)pixels[0];
  EXPECT_TRUE(near(pixels[4], 0) && near(pixels[6], 0));
  EXPECT_GT(pixels[8 + 2], 200);  // red
  EXPECT_LT(pixels[8 + 0], 60);
  EXPECT_EQ(pixels[3], 255);
  // The same planes with a full-width chroma row take the float road, each
  // pixel its own pair: pixel 1 (black) red, pixel 2 grey.
  const uint8_t uvFull[8] = {128, 128, 90, 240, 128, 128, 128, 128};
  std::vector<uint8_t> again(pixels.size());
  image.Pixels = again.data();
  ConvertMoviePlanesToBgra(MoviePlanes{y, uvFull, 4, 2, 4, 4, 1, 8}, &image);
  EXPECT_TRUE(near(again[0], 255) && near(again[4 + 0], 0));
  EXPECT_TRUE(near(again[4 + 2], 178)) << (int)again[4 + 2];
  EXPECT_TRUE(near(again[8 + 0], 75) && near(again[8 + 2], 75)) << (int)again[8 + 0] << " " << (int)again[8 + 2];
  // A row without a chroma row converts nothing.
  std::vector<uint8_t> untouched(16, 1);
  image.Pixels = untouched.data();
  image.Height = 1;
  ConvertMoviePlanesToBgra(MoviePlanes{y, uvHalf, 4, 1, 4, 2, 0, 4}, &image);
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 1));
}

// The float road with planes whose chroma is short of half the luma (odd
// sizes): the last columns and rows take the plane's last pair and row, as the
// same planes widened by a copy of that pair and row give them. The chroma
// plane is exactly its rows, so a read past it is a read past the block.
TEST(MovieFrame, FloatRoadHoldsOddSizesToTheLastChromaPairAndRow) {
  std::mt19937 random(31);
  struct Size {
    uint32_t w, h, uvW, uvH;
  } sizes[] = {{7, 5, 3, 2}, {9, 3, 4, 1}, {5, 7, 2, 3}, {3, 1, 1, 1}};
  for (const Size& z : sizes) {
    SCOPED_TRACE(testing::Message() << z.w << "x" << z.h << " with chroma " << z.uvW << "x" << z.uvH);
    std::vector<uint8_t> y((size_t)z.w * z.h), uv((size_t)2 * z.uvW * z.uvH);
    for (uint8_t& b : y) b = (uint8_t)(random() % 220 + 16);
    for (uint8_t& b : uv) b = (uint8_t)(random() % 220 + 16);
    // Widened: one more pair per row and one more row, copies of the last.
    const uint32_t wideW = z.uvW + 1, wideH = z.uvH + 1;
    std::vector<uint8_t> wide((size_t)2 * wideW * wideH);
    for (uint32_t r = 0; r < wideH; ++r) {
      for (uint32_t p = 0; p < wideW; ++p) {
        const uint8_t* from = &uv[((size_t)std::min(r, z.uvH - 1) * z.uvW + std::min(p, z.uvW - 1)) * 2];
        wide[((size_t)r * wideW + p) * 2] = from[0];
        wide[((size_t)r * wideW + p) * 2 + 1] = from[1];
      }
    }
    std::vector<uint8_t> held((size_t)4 * z.w * z.h, 7), widened(held.size(), 9);
    BaseImage image{};
    image.Width = (int32_t)z.w;
    image.Height = (int32_t)z.h;
    image.Pitch = (int32_t)(4 * z.w);
    image.Pixels = held.data();
    ConvertMoviePlanesToBgra(MoviePlanes{y.data(), uv.data(), z.w, z.h, z.w, z.uvW, z.uvH, 2 * z.uvW}, &image);
    image.Pixels = widened.data();
    // Twice the widened width is still not the luma width: the float road too.
    ASSERT_NE(z.w, 2 * wideW);
    ConvertMoviePlanesToBgra(MoviePlanes{y.data(), wide.data(), z.w, z.h, z.w, wideW, wideH, 2 * wideW}, &image);
    EXPECT_EQ(widened, held);
  }
}

TEST(MovieFrame, TableRoadIsItsIntegerRuleAtEveryWidth) {
  std::mt19937 random(29);
  // Whole eight-pixel steps, a step and a pair, a step and an odd column,
  // below one step; the destination narrower than the planes cuts them.
  struct Size {
    uint32_t w, h, destW, destH;
  } sizes[] = {{16, 4, 16, 4}, {26, 6, 26, 6}, {10, 2, 9, 2}, {6, 4, 6, 4}, {32, 8, 21, 5}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " into " << size.destW << "x" << size.destH);
    const uint32_t yPitch = size.w + 3, uvPitch = size.w + 6;  // pitches beyond the rows
    std::vector<uint8_t> y((size_t)yPitch * size.h), uv((size_t)uvPitch * (size.h / 2));
    for (uint8_t& b : y) b = (uint8_t)random();
    for (uint8_t& b : uv) b = (uint8_t)random();
    const uint32_t destPitch = 4 * size.destW + 8;
    std::vector<uint8_t> pixels((size_t)destPitch * size.destH, 7);
    BaseImage image{};
    image.Width = (int32_t)size.destW;
    image.Height = (int32_t)size.destH;
    image.Pitch = (int32_t)destPitch;
    image.Pixels = pixels.data();
    ConvertMoviePlanesToBgra(MoviePlanes{y.data(), uv.data(), size.w, size.h, yPitch, size.w / 2, size.h / 2, uvPitch},
                             &image);
    int wrong = 0;
    for (uint32_t row = 0; row < size.destH; ++row) {
      for (uint32_t x = 0; x < destPitch; ++x) {
        const uint8_t got = pixels[(size_t)row * destPitch + x];
        uint8_t want = 7;  // untouched: padding, and an odd last row
        if (x < 4 * size.destW && row < (size.destH & ~1u)) {
          const int luma = y[(size_t)row * yPitch + x / 4];
          const uint8_t* pair = &uv[(size_t)(row / 2) * uvPitch + (x / 4) / 2 * 2];
          want = (uint8_t)(TableRulePixel(luma, pair[0], pair[1]) >> 8 * (x % 4));
        }
        if (got != want && wrong++ < 3) ADD_FAILURE() << "row " << row << " byte " << x << ": " << (int)got << " vs " << (int)want;
      }
    }
  }
}

// Planes whose chroma is not half size both ways go pixel by pixel: the
// chroma is halved only in the directions where its plane is smaller (4:2:2,
// the per-pixel rows of a picture whose offset splits 4:2:0 pairs, 4:4:4),
// at odd sizes, with the last chroma sample serving a last odd pixel.
TEST(MovieFrame, PerPixelRoadTakesTheChromaItsLayoutGives) {
  std::mt19937 random(31);
  struct Layout {
    const char* name;
    uint32_t w, h, uvW, uvH;
  } layouts[] = {{"4:2:2", 41, 27, 21, 27}, {"4:4:0", 37, 6, 37, 3}, {"4:4:4", 37, 23, 37, 23},
                 {"4:2:0 odd size", 9, 5, 4, 2}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const uint32_t yPitch = l.w + 5, uvPitch = 2 * l.uvW + 4;
    std::vector<uint8_t> y((size_t)yPitch * l.h), uv((size_t)uvPitch * l.uvH);
    for (uint8_t& b : y) b = (uint8_t)random();
    for (uint8_t& b : uv) b = (uint8_t)random();
    std::vector<uint32_t> pixels((size_t)l.w * l.h);
    BaseImage image{};
    image.Width = (int32_t)l.w;
    image.Height = (int32_t)l.h;
    image.Pitch = (int32_t)(4 * l.w);
    image.Pixels = reinterpret_cast<uint8_t*>(pixels.data());
    ConvertMoviePlanesToBgra(MoviePlanes{y.data(), uv.data(), l.w, l.h, yPitch, l.uvW, l.uvH, uvPitch}, &image);
    const uint32_t shiftX = l.uvW < l.w, shiftY = l.uvH < l.h;
    int wrong = 0;
    for (uint32_t row = 0; row < l.h; ++row) {
      for (uint32_t x = 0; x < l.w; ++x) {
        const uint32_t cx = std::min(x >> shiftX, l.uvW - 1), cy = std::min(row >> shiftY, l.uvH - 1);
        const uint8_t* pair = &uv[(size_t)cy * uvPitch + 2 * cx];
        const uint32_t want = FloatRulePixel(y[(size_t)row * yPitch + x], pair[0], pair[1]);
        const uint32_t got = pixels[(size_t)row * l.w + x];
        if (got != want && wrong++ < 3)
          ADD_FAILURE() << "at " << x << ", " << row << ": " << std::hex << got << " vs " << want;
      }
    }
  }
}

}  // namespace
