// YUV frames: the pixel formula's worked examples, every layout against a
// per-pixel reference over random frames (sizes that exercise the vector
// path, its tail and the groups left out), the untouched bytes around what
// is written, and the splitters' two planes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RzTestSupport.h"
#include "Movie/RzYuv.h"

using namespace ReRaz;

namespace {

// Fields follow the byte order of a destination pixel, so b, g and r compare with bytes 0, 1 and
// 2.
struct Bgr {
  int b, g, r;
};

// The formula written out as described, in 32-bit sums.
int ToByte(int32_t sum) { return sum < 0 ? 0 : sum > 8355840 ? 255 : sum >> 15; }
// Factors carry 15 fraction bits, so 8355840 is 255 * 32768 and 58064 stands for about 1.772. For
// Y 255, U 255, V 128 the green sum is 8355840 - 11272 * 127 = 6924296, which shifts down to 211,
// while blue exceeds the limit and clamps to 255. The shift truncates and does not round.
Bgr Reference(int Y, int U, int V) {
  const int32_t u = U - 128, v = V - 128, y = Y * 32768;
  return Bgr{ToByte(y + 58064 * u), ToByte(y - 11272 * u - 23396 * v), ToByte(y + 45940 * v)};
}

// Frame picks the byte arrangement by this value; whatever is neither packed, NV11 nor NV12 is
// laid out as YV12.
enum Kind { kNV11, kNV12, kYV12, kUYVY, kYUY2, kYVYU };
struct LayoutInfo {
  const char* name;
  Kind kind;
  int h, v;  // pixels and rows per chroma pair
  int (*convert)(const uint8_t*, int32_t, int32_t, BaseImage*);
  int (*split)(const uint8_t*, int32_t, int32_t, uint8_t*, uint8_t*);
};
// The order matters: tests take NV11, NV12 and YV12 by index 0, 1 and 2, and the packed layouts as
// 3 to 5.
const LayoutInfo kLayouts[] = {
    {"NV11", kNV11, 4, 1, ConvertNV11ToBgra, SplitNV11ToPlanes},
    {"NV12", kNV12, 2, 2, ConvertNV12ToBgra, SplitNV12ToPlanes},
    {"YV12", kYV12, 2, 2, ConvertYV12ToBgra, SplitYV12ToPlanes},
    {"UYVY", kUYVY, 2, 1, ConvertUYVYToBgra, SplitUYVYToPlanes},
    {"YUY2", kYUY2, 2, 1, ConvertYUY2ToBgra, SplitYUY2ToPlanes},
    {"YVYU", kYVYU, 2, 1, ConvertYVYUToBgra, SplitYVYUToPlanes},
};

// A picture: Y per pixel, U and V per chroma group (gx, gy) of the layout.
struct Picture {
  // gw and gh count chroma groups, and gw is also the row stride of u and v. Callers of U and V
  // must pass group coordinates, that is x / l.h and y / l.v.
  int w, h, gw, gh;
  std::vector<uint8_t> y, u, v;
  int Y(int x, int yy) const { return y[(size_t)yy * w + x]; }
  int U(int gx, int gy) const { return u[(size_t)gy * gw + gx]; }
  int V(int gx, int gy) const { return v[(size_t)gy * gw + gx]; }
};

Picture RandomPicture(const LayoutInfo& l, int w, int h, uint32_t seed) {
  rztest::TestRng rng(seed);
  // Group counts round up, so a cut-off group at the edge still has a sample: width 5 with
  // two-pixel groups gives 3. Frame and the checks use whole groups only.
  Picture p{w, h, (w + l.h - 1) / l.h, (h + l.v - 1) / l.v, {}, {}, {}};
  p.y.resize((size_t)w * h);
  p.u.resize((size_t)p.gw * p.gh);
  p.v.resize(p.u.size());
  for (auto& b : p.y) b = (uint8_t)rng.Next();
  for (auto& b : p.u) b = (uint8_t)rng.Next();
  for (auto& b : p.v) b = (uint8_t)rng.Next();
  return p;
}

// The frame bytes of a picture in a layout, as the decoders deliver them.
std::vector<uint8_t> Frame(const LayoutInfo& l, const Picture& p) {
  const int w = p.w, h = p.h;
  std::vector<uint8_t> f;
  if (l.kind == kUYVY || l.kind == kYUY2 || l.kind == kYVYU) {
    // The row stride is 2 * w even for odd widths. At w = 5 a row has 10 bytes, the two whole
    // groups fill 8 and the last two stay 0.
    f.assign((size_t)2 * w * h, 0);
    for (int y = 0; y < h; ++y)
      for (int g = 0; g < w / 2; ++g) {
        uint8_t* q = &f[(size_t)y * 2 * w + 4 * g];
        const uint8_t Y0 = (uint8_t)p.Y(2 * g, y), Y1 = (uint8_t)p.Y(2 * g + 1, y);
        const uint8_t U = (uint8_t)p.U(g, y), V = (uint8_t)p.V(g, y);
        // The same four samples in the three byte orders; only the positions differ, which is why
        // these layouts must convert to equal pixels.
        const uint8_t uyvy[4] = {U, Y0, V, Y1}, yuy2[4] = {Y0, U, Y1, V}, yvyu[4] = {Y0, V, Y1, U};
        std::memcpy(q, l.kind == kUYVY ? uyvy : l.kind == kYUY2 ? yuy2 : yvyu, 4);
      }
    return f;
  }
  // The Y plane goes in whole, including columns and rows outside the chroma groups. A converter
  // that wrongly writes those pixels thus has real data to write and gets caught.
  f = p.y;
  if (l.kind == kNV11) {
    // A chroma row is w / 2 bytes but holds w / 4 pairs. At w = 6 that is 3 bytes with one pair,
    // and the third byte stays 0.
    const size_t row = (size_t)w / 2;
    f.resize(f.size() + row * h, 0);
    for (int y = 0; y < h; ++y)
      for (int g = 0; g < w / 4; ++g) {
        f[(size_t)w * h + y * row + 2 * g] = (uint8_t)p.U(g, y);
        f[(size_t)w * h + y * row + 2 * g + 1] = (uint8_t)p.V(g, y);
      }
  } else if (l.kind == kNV12) {
    // Chroma rows keep the full width w as stride. A 5 x 5 frame gets two rows of 5 bytes, each
    // with two pairs and one zero byte.
    f.resize(f.size() + (size_t)w * (h / 2), 0);
    for (int r = 0; r < h / 2; ++r)
      for (int g = 0; g < w / 2; ++g) {
        f[(size_t)w * h + (size_t)r * w + 2 * g] = (uint8_t)p.U(g, r);
        f[(size_t)w * h + (size_t)r * w + 2 * g + 1] = (uint8_t)p.V(g, r);
      }
  } else {
    // V plane right after Y, U plane at w*h + (w*h)/4.
    const size_t vAt = (size_t)w * h, uAt = vAt + (size_t)w * h / 4, row = (size_t)w / 2;
    // Odd sizes leave a gap between the planes: at 5 x 5, V starts at 25 and fills 4 bytes, while
    // U starts at 25 + 25 / 4 = 31, so bytes 29 and 30 stay 0.
    f.resize(uAt + row * (h / 2), 0);
    for (int r = 0; r < h / 2; ++r)
      for (int g = 0; g < w / 2; ++g) {
        f[vAt + r * row + g] = (uint8_t)p.V(g, r);
        f[uAt + r * row + g] = (uint8_t)p.U(g, r);
      }
  }
  return f;
}

// Differs from the alpha of 255 that converters write, so a converted pixel can't pass for an
// untouched one whatever its colour.
constexpr uint8_t kUntouched = 0xA5;

// The vector owns the memory and image.Pixels points into it, so a copy of this struct would still
// refer to the first one's bytes.
struct Destination {
  std::vector<uint8_t> bytes;
  BaseImage image;
  // Each row ends in extra padding bytes, filled with the marker like the rest. At least one row
  // is allocated even if h is zero or negative.
  Destination(int w, int h, int extra) : bytes((size_t)(w * 4 + extra) * (h > 0 ? h : 1), kUntouched) {
    std::memset(&image, 0, sizeof image);
    InitArgb32ColorData(&image.Color);
    image.Width = w;
    image.Height = h;
    image.Pitch = w * 4 + extra;
    image.Pixels = bytes.data();
  }
  const uint8_t* At(int x, int y) const { return &bytes[(size_t)y * image.Pitch + 4 * x]; }
};

// Every written pixel equals the reference; every other byte is untouched.
void CheckConversion(const LayoutInfo& l, int w, int h, int extra, uint32_t seed) {
  // Names layout and size in a failure message. A failed ASSERT leaves only this helper, so the
  // caller goes on with its remaining sizes.
  SCOPED_TRACE(std::string(l.name) + " " + std::to_string(w) + "x" + std::to_string(h));
  const Picture p = RandomPicture(l, w, h, seed);
  const std::vector<uint8_t> frame = Frame(l, p);
  Destination d(w, h, extra);
  ASSERT_EQ(l.convert(frame.data(), w, h, &d.image), 0);
  // Rounds down to whole groups: NV11 at width 17 covers 16 columns, NV12 at height 7 covers 6
  // rows. Pixels beyond must keep the marker.
  const int coveredW = w / l.h * l.h, coveredH = h / l.v * l.v;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* q = d.At(x, y);
      if (x < coveredW && y < coveredH) {
        const Bgr e = Reference(p.Y(x, y), p.U(x / l.h, y / l.v), p.V(x / l.h, y / l.v));
        ASSERT_TRUE(q[0] == e.b && q[1] == e.g && q[2] == e.r && q[3] == 255)
            << x << "," << y << ": " << (int)q[0] << " " << (int)q[1] << " " << (int)q[2] << " " << (int)q[3]
            << " expected " << e.b << " " << e.g << " " << e.r;
      } else {
        ASSERT_TRUE(q[0] == kUntouched && q[1] == kUntouched && q[2] == kUntouched && q[3] == kUntouched)
            << "written outside the groups at " << x << "," << y;
      }
    }
    // Catches a vector store that runs past the end of the row into the padding.
    for (int k = 0; k < extra; ++k) ASSERT_EQ(d.bytes[(size_t)y * d.image.Pitch + 4 * w + k], kUntouched) << y;
  }
}

TEST(YuvFormula, WorkedExamples) {
  struct Row {
    int Y, U, V, b, g, r;
  } rows[] = {
      {128, 128, 128, 128, 128, 128}, {255, 128, 128, 255, 255, 255}, {0, 128, 128, 0, 0, 0},
      {255, 255, 128, 255, 211, 255}, {0, 0, 0, 0, 135, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.Y << " " << row.U << " " << row.V);
    // The reference is held against fixed numbers first, because the other conversion tests trust
    // it. For 0, 0, 0 the green sum is (11272 + 23396) * 128 = 4437504, which gives 135; blue and
    // red are negative and clamp to 0.
    const Bgr ref = Reference(row.Y, row.U, row.V);
    EXPECT_TRUE(ref.b == row.b && ref.g == row.g && ref.r == row.r);
    // Each example through every layout: a frame of one colour.
    for (const LayoutInfo& l : kLayouts) {
      // 4 x 2 is the smallest frame that whole groups fill in every layout: NV11 needs four
      // columns, NV12 and YV12 two rows.
      Picture p{4, 2, 4 / l.h, 2 / l.v, std::vector<uint8_t>(8, (uint8_t)row.Y), {}, {}};
      p.u.assign((size_t)p.gw * p.gh, (uint8_t)row.U);
      p.v.assign(p.u.size(), (uint8_t)row.V);
      const std::vector<uint8_t> frame = Frame(l, p);
      Destination d(4, 2, 0);
      l.convert(frame.data(), 4, 2, &d.image);
      for (int i = 0; i < 8; ++i) {
        const uint8_t* q = &d.bytes[4 * i];
        EXPECT_TRUE(q[0] == row.b && q[1] == row.g && q[2] == row.r && q[3] == 255) << l.name << " pixel " << i;
      }
    }
  }
}

TEST(YuvConvert, EveryLayoutMatchesTheFormulaPixelByPixel) {
  // 64 wide runs the vector path alone; 38 and 70 add a scalar tail; odd and
  // non-multiple sizes leave columns and rows out; 1920 x 4 is a video row.
  struct Size {
    // 3 x 1 is the edge case: NV11 has no whole group across, NV12 and YV12 none down, and the
    // packed layouts cover two columns.
    int w, h, extra;
  } sizes[] = {{64, 4, 0}, {38, 6, 12}, {70, 3, 4}, {6, 2, 0}, {5, 5, 8}, {17, 7, 0}, {1920, 4, 0}, {3, 1, 0}};
  // The seed rises with each conversion, so no two of them are given the same one.
  uint32_t seed = 1;
  for (const LayoutInfo& l : kLayouts)
    for (const Size& s : sizes) CheckConversion(l, s.w, s.h, s.extra, seed++);
}

TEST(YuvConvert, SaturationAtEveryChromaExtreme) {
  // Y and chroma at 0, 1, 127, 128, 129, 254, 255 in every combination.
  const int values[] = {0, 1, 127, 128, 129, 254, 255};
  for (const LayoutInfo& l : kLayouts) {
    // 49 blocks of 16 pixels, one per (U, V) pair of the seven values. 16 is a multiple of every
    // group width, so no group straddles two blocks.
    Picture p{16 * 49, 2, 16 * 49 / l.h, 2 / l.v, {}, {}, {}};
    p.y.resize((size_t)p.w * 2);
    p.u.resize((size_t)p.gw * p.gh);
    p.v.resize(p.u.size());
    for (int x = 0; x < p.w; ++x)
      for (int y = 0; y < 2; ++y) p.y[(size_t)y * p.w + x] = (uint8_t)values[(x / 16 + y) % 7];
    for (int gy = 0; gy < p.gh; ++gy)
      for (int gx = 0; gx < p.gw; ++gx) {
        // Turns a group index back into its block. With two-pixel groups, gx = 24 starts at pixel
        // 48, block 3, so U is values[3] = 128 and V is values[0] = 0.
        const int combo = gx * l.h / 16;
        p.u[(size_t)gy * p.gw + gx] = (uint8_t)values[combo % 7];
        p.v[(size_t)gy * p.gw + gx] = (uint8_t)values[combo / 7];
      }
    const std::vector<uint8_t> frame = Frame(l, p);
    Destination d(p.w, 2, 0);
    l.convert(frame.data(), p.w, 2, &d.image);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < p.w; ++x) {
        const Bgr e = Reference(p.Y(x, y), p.U(x / l.h, y / l.v), p.V(x / l.h, y / l.v));
        const uint8_t* q = d.At(x, y);
        ASSERT_TRUE(q[0] == e.b && q[1] == e.g && q[2] == e.r) << l.name << " " << x << "," << y;
      }
  }
}

TEST(YuvConvert, EveryChromaPairMatchesTheFormula) {
  // One row group holding all 65536 (U, V) pairs, Y running through its
  // values: an off-by-one constant shows up somewhere.
  for (const LayoutInfo& l : kLayouts) {
    // The width follows from the group size, giving a single chroma row of 65536 groups: 262144 x
    // 1 for NV11, 131072 x 2 for NV12.
    Picture p{65536 * l.h, l.v, 65536, 1, {}, {}, {}};
    p.y.resize((size_t)p.w * p.h);
    p.u.resize(65536);
    p.v.resize(65536);
    // 7 is odd, so each run of 256 pixels starting at a multiple of 256 takes all 256 Y values
    // once; i / 256 shifts the sequence from one run to the next.
    for (size_t i = 0; i < p.y.size(); ++i) p.y[i] = (uint8_t)(i * 7 + i / 256);
    for (int g = 0; g < 65536; ++g) {
      // The low byte of g is U and the high byte V, so each pair occurs exactly once: g = 0x1234
      // gives U 0x34 and V 0x12.
      p.u[g] = (uint8_t)g;
      p.v[g] = (uint8_t)(g >> 8);
    }
    const std::vector<uint8_t> frame = Frame(l, p);
    Destination d(p.w, p.h, 0);
    l.convert(frame.data(), p.w, p.h, &d.image);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        const Bgr e = Reference(p.Y(x, y), p.U(x / l.h, 0), p.V(x / l.h, 0));
        const uint8_t* q = d.At(x, y);
        ASSERT_TRUE(q[0] == e.b && q[1] == e.g && q[2] == e.r) << l.name << " " << x << "," << y;
      }
  }
}

TEST(YuvConvert, GroupsLeftOutAndShortFrames) {
  const LayoutInfo& nv11 = kLayouts[0];
  const LayoutInfo& nv12 = kLayouts[1];
  // A 6 x 2 NV11 frame writes the first 4 columns; a 5 x 5 NV12 frame a 4 x 4 block.
  CheckConversion(nv11, 6, 2, 0, 77);
  CheckConversion(nv12, 5, 5, 0, 78);
  // Heights below one row group, and widths below one group, write nothing.
  for (const LayoutInfo& l : kLayouts) {
    // Filled with 0x80, which would convert to grey 128, so any pixel written by mistake shows
    // against the marker.
    const std::vector<uint8_t> frame(64, 0x80);
    // l.v - 1 is 1 for NV12 and YV12, half a row group, and 0 for the others. These heights are
    // not errors: the converter returns 0 and does nothing.
    for (int h : {0, -1, l.v - 1}) {
      Destination d(4, 1, 0);
      EXPECT_EQ(l.convert(frame.data(), 4, h, &d.image), 0);
      EXPECT_EQ(d.bytes, std::vector<uint8_t>(16, kUntouched)) << l.name << " height " << h;
    }
    Destination d(4, 2, 0);
    // One pixel short of a group: width 3 for NV11 and 1 for the rest, with enough rows, so only
    // the width can stop the write.
    EXPECT_EQ(l.convert(frame.data(), l.h - 1, 2, &d.image), 0);
    EXPECT_EQ(d.bytes, std::vector<uint8_t>(32, kUntouched)) << l.name << " width " << l.h - 1;
  }
}

TEST(YuvConvert, Yv12TakesVFirstAndPackedLayoutsAgree) {
  // A red-cast picture (V high, U low): swapping the planes makes it blue.
  const LayoutInfo& yv12 = kLayouts[2];
  Picture p{4, 2, 2, 1, std::vector<uint8_t>(8, 128), {200, 200}, {60, 60}};
  p.v = {220, 220};
  p.u = {40, 40};
  std::vector<uint8_t> frame = Frame(yv12, p);
  Destination d(4, 2, 0);
  yv12.convert(frame.data(), 4, 2, &d.image);
  // With V 220 and U 40 red clamps to 255 and blue to 0, so the test doesn't hang on rounding.
  EXPECT_GT(d.bytes[2], d.bytes[0]);  // red above blue
  // Eight Y bytes come first, then V at 8 and 9 and U at 10 and 11; the two swaps exchange the
  // planes.
  std::swap(frame[8], frame[10]);
  std::swap(frame[9], frame[11]);
  yv12.convert(frame.data(), 4, 2, &d.image);
  EXPECT_GT(d.bytes[0], d.bytes[2]);

  // One picture as UYVY, YUY2 and YVYU: identical pixels.
  const Picture q = RandomPicture(kLayouts[3], 40, 3, 5);
  std::vector<uint8_t> results[3];
  for (int i = 0; i < 3; ++i) {
    Destination out(40, 3, 0);
    // One picture suits all three because they share 2 x 1 groups. The temporary frame lives until
    // the end of this statement, so its data pointer stays valid during the call.
    kLayouts[3 + i].convert(Frame(kLayouts[3 + i], q).data(), 40, 3, &out.image);
    results[i] = out.bytes;
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

TEST(YuvSplit, YPlaneAndInterleavedChromaOfEveryLayout) {
  struct Size {
    int w, h;
  } sizes[] = {{8, 4}, {40, 6}, {6, 3}, {5, 5}};
  for (const LayoutInfo& l : kLayouts)
    for (const Size& s : sizes) {
      SCOPED_TRACE(std::string(l.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
      const Picture p = RandomPicture(l, s.w, s.h, (uint32_t)(s.w * 31 + s.h));
      const std::vector<uint8_t> frame = Frame(l, p);
      // U/V area: rows of w / 2 bytes (NV11) or w bytes, one row per chroma row.
      const size_t uvRow = l.kind == kNV11 ? (size_t)s.w / 2 : (size_t)s.w;
      const int uvRows = l.v == 2 ? s.h / 2 : s.h;
      // The areas are sized exactly and start as marker bytes, so bytes the splitter should skip
      // can be checked too.
      std::vector<uint8_t> yArea((size_t)s.w * s.h, kUntouched), uvArea(uvRow * uvRows, kUntouched);
      ASSERT_EQ(l.split(frame.data(), s.w, s.h, yArea.data(), uvArea.data()), 0);
      // The Y plane is limited to whole groups as well: a 5 x 5 NV12 frame yields a 4 x 4 block,
      // although its fifth row and column hold real Y values.
      const int coveredW = s.w / l.h * l.h, coveredH = s.h / l.v * l.v;
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
          const int expected = x < coveredW && y < coveredH ? p.Y(x, y) : kUntouched;
          ASSERT_EQ(yArea[(size_t)y * s.w + x], expected) << "Y " << x << "," << y;
        }
      for (int r = 0; r < uvRows; ++r)
        for (size_t i = 0; i < uvRow; ++i) {
          // Output chroma is U at even and V at odd bytes for every layout, including YV12 and
          // YVYU, whose frames store V first. NV11 at width 6 has 3-byte rows: bytes 0 and 1 are
          // the pair, and byte 2 belongs to no whole group.
          const int g = (int)i / 2;
          const bool covered = g < s.w / l.h && r < s.h / l.v;
          const int expected = !covered ? kUntouched : (i & 1) ? p.V(g, r) : p.U(g, r);
          ASSERT_EQ(uvArea[r * uvRow + i], expected) << "UV " << i << "," << r;
        }
    }
}

TEST(YuvSplit, ShortFramesWriteNothing) {
  for (const LayoutInfo& l : kLayouts) {
    const std::vector<uint8_t> frame(64, 0x80);
    // Both calls below share these buffers, so one comparison at the end covers the height just
    // under a row group and the negative one.
    std::vector<uint8_t> y(16, kUntouched), uv(16, kUntouched);
    EXPECT_EQ(l.split(frame.data(), 4, l.v - 1, y.data(), uv.data()), 0);
    EXPECT_EQ(l.split(frame.data(), 4, -3, y.data(), uv.data()), 0);
    EXPECT_EQ(y, std::vector<uint8_t>(16, kUntouched)) << l.name;
    EXPECT_EQ(uv, std::vector<uint8_t>(16, kUntouched)) << l.name;
  }
}

}  // namespace
