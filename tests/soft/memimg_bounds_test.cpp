// The software copies' rectangles at each edge of their images: a copy whose
// source or destination rectangle ends on the image's edge is made whole, one
// a pixel past it (or starting before it, or empty) changes nothing; a box
// fill is cut to the image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Image/RzBaseImage.h"
#include "MemImgTestSupport.h"
#include "Software/RzMemImg.h"

using namespace ReRaz;
using rztest::Img;

namespace {

constexpr uint32_t kUntouched = 0xDEADBEEF;

// Source 5 x 3 and destination 7 x 4, both odd; source pixel (x, y) is
// 0xFF000000 | x << 8 | y.
uint32_t SourcePixel(int x, int y) { return 0xFF000000u | (uint32_t)x << 8 | (uint32_t)y; }

struct CopyCase {
  const char* what;
  PixelRect source;  // the source rectangle
  int destX, destY;
  bool copied;
};

const CopyCase kCopies[] = {
    {"whole source at the origin", {0, 0, 5, 3}, 0, 0, true},
    {"whole source ending on both destination edges", {0, 0, 5, 3}, 2, 1, true},
    {"one column past the destination's right edge", {0, 0, 5, 3}, 3, 1, false},
    {"one row past the destination's bottom edge", {0, 0, 5, 3}, 2, 2, false},
    {"one column before the destination's left edge", {0, 0, 5, 3}, -1, 0, false},
    {"one row above the destination's top edge", {0, 0, 5, 3}, 0, -1, false},
    {"part ending on the source's right and bottom edges", {2, 1, 5, 3}, 0, 0, true},
    {"part one column past the source's right edge", {2, 1, 6, 3}, 0, 0, false},
    {"part one row past the source's bottom edge", {2, 1, 5, 4}, 0, 0, false},
    {"part one column before the source's left edge", {-1, 0, 3, 2}, 0, 0, false},
    {"part one row above the source's top edge", {0, -1, 3, 2}, 0, 0, false},
    {"one pixel at the source's last corner", {4, 2, 5, 3}, 6, 3, true},
    {"the first two rows' middle ending on the destination's corner", {1, 0, 4, 2}, 4, 2, true},
    {"empty width", {2, 1, 2, 3}, 0, 0, false},
    {"empty height", {2, 1, 4, 1}, 0, 0, false},
};

void ExpectCopy(const CopyCase& c, const Img& dest) {
  const int w = c.source.right - c.source.left, h = c.source.bottom - c.source.top;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 7; ++x) {
      const bool inside = c.copied && x >= c.destX && x < c.destX + w && y >= c.destY && y < c.destY + h;
      const uint32_t want =
          inside ? SourcePixel(c.source.left + x - c.destX, c.source.top + y - c.destY) : kUntouched;
      ASSERT_EQ(want, dest.get(x, y)) << x << ", " << y;
    }
  }
}

TEST(MemImgBounds, CopiesBetweenMemoryImagesAtEachEdge) {
  Img source(5, 3, 1, 0, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) source.set(x, y, SourcePixel(x, y));
  for (const CopyCase& c : kCopies) {
    SCOPED_TRACE(c.what);
    Img dest(7, 4, 1, 0, 1);
    dest.fill(kUntouched);
    BltMemImgToMemImg(&dest, &source.m, &c.source, c.destX, c.destY);
    ExpectCopy(c, dest);
  }
}

TEST(MemImgBounds, CopiesFromBaseImagesAtEachEdge) {
  BaseImage source{};
  CreateArgb32BaseImage(5, 3, &source);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint32_t v = SourcePixel(x, y);
      std::memcpy(source.Pixels + y * source.Pitch + 4 * x, &v, 4);
    }
  BaseImage shortAlpha{};
  CreateArgb32BaseImage(5, 2, &shortAlpha);
  for (const CopyCase& c : kCopies) {
    SCOPED_TRACE(c.what);
    Img dest(7, 4, 1, 0, 1);
    dest.fill(kUntouched);
    BltBaseImageToMemImg(&source, nullptr, &dest.m, c.source.left, c.source.top, c.source.right - c.source.left,
                         c.source.bottom - c.source.top, c.destX, c.destY, 0);
    ExpectCopy(c, dest);
    // An alpha image one row shorter than the source covers rows 0 and 1 only.
    Img masked(7, 4, 1, 0, 1);
    masked.fill(kUntouched);
    BltBaseImageToMemImg(&source, &shortAlpha, &masked.m, c.source.left, c.source.top,
                         c.source.right - c.source.left, c.source.bottom - c.source.top, c.destX, c.destY, 0);
    if (c.copied && c.source.bottom <= 2) {
      EXPECT_NE(kUntouched, masked.get(c.destX, c.destY));
    } else {
      EXPECT_EQ(kUntouched, masked.get(c.copied ? c.destX : 0, c.copied ? c.destY : 0));
    }
  }
  DisposeBaseImage(&source);
  DisposeBaseImage(&shortAlpha);
}

// A pitch given for an image covers its row: one of the row's bytes is
// taken, one byte less is refused, in each pixel size.
TEST(MemImgBounds, GivenPitchesCoverARow) {
  struct Case {
    int type, alpha, width, rowBytes;
  };
  const Case cases[] = {{0, 0, 5, 10}, {1, 0, 5, 20}, {2, 0, 5, 5}, {0, 1, 3, 12}};
  for (const Case& c : cases) {
    for (int pitch : {c.rowBytes, c.rowBytes - 1}) {
      MemImg image{};
      const int result = InitializeMemImg(&image, c.width, 3, pitch, 0, c.type, 0, c.alpha, 0, nullptr);
      EXPECT_EQ(pitch == c.rowBytes ? 0 : -1, result) << "type " << c.type << " pitch " << pitch;
      if (result == 0) {
        EXPECT_EQ(pitch, image.Base->Pitch);
        TerminateMemImg(&image);
      }
    }
  }
}

// A box is cut to the image: at each edge, past it, reversed and empty.
TEST(MemImgBounds, BoxFillsAreCutToTheImage) {
  struct Case {
    const char* what;
    PixelRect box;
    PixelRect filled;  // empty: nothing
  };
  const Case cases[] = {
      {"the whole image", {0, 0, 5, 3}, {0, 0, 5, 3}},
      {"past every edge", {-2, -1, 9, 8}, {0, 0, 5, 3}},
      {"the last pixel", {4, 2, 5, 3}, {4, 2, 5, 3}},
      {"starting on the right edge", {5, 0, 9, 3}, {0, 0, 0, 0}},
      {"starting on the bottom edge", {0, 3, 5, 9}, {0, 0, 0, 0}},
      {"ending on the left edge", {-3, 0, 0, 3}, {0, 0, 0, 0}},
      {"one column from the left", {-3, 0, 1, 3}, {0, 0, 1, 3}},
      {"reversed", {3, 2, 1, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int type : {0, 1, 2}) {
      Img image(5, 3, type);
      image.fill(0);
      image.base()->RunTableValid = 1;
      FillMemImgBox(&image.m, &c.box, 0xFFFFFFFF);
      const bool empty = c.filled.left == c.filled.right;
      EXPECT_EQ(empty ? 1 : 0, image.base()->RunTableValid) << "an empty box leaves the run table as it was";
      const uint32_t full = type == 0 ? 0xFFFF : type == 2 ? 0xFF : 0xFFFFFFFF;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
          const bool in = x >= c.filled.left && x < c.filled.right && y >= c.filled.top && y < c.filled.bottom;
          ASSERT_EQ(in ? full : 0u, image.get(x, y)) << "type " << type << " at " << x << ", " << y;
        }
    }
  }
}

}  // namespace
