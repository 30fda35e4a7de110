// The TGA, DDS, BGRA and DBIM loaders: the fixtures (every orientation and
// packing of TGA, each DDS kind), hand-made files for the edge cases, the
// header extremes and the truncation sweep of each loader, and DBIM round
// trips of every kind of layout.
#include <gtest/gtest.h>

#include "DecoderTestSupport.h"
#include "RawFixtures.h"
#include "Image/RzImageDecode.h"
#include "Core/RzMemory.h"

using namespace ReRaz;
using rzimage::Bytes;
using rzimage::Extreme;
using rzimage::RawPixel;
using rzimage::Why;
using rzimage::DecodeWith;

namespace {

// Takes the bytes by value and returns the changed copy, so the table rows can share one base file
// and calls can be nested to edit several fields. The offset is not checked against the size.
Bytes With32(Bytes b, size_t at, uint32_t v) {
  rawfix::Set32(&b, at, v);
  return b;
}
// Writes the low byte first: 32769 (0x8001) is stored as 0x01, 0x80. Both at and at + 1 must lie
// inside the buffer.
Bytes With16(Bytes b, size_t at, uint16_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
  return b;
}
Bytes With8(Bytes b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}
// A length beyond the buffer gives the whole buffer rather than reading past its end.
Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + (long)(n < b.size() ? n : b.size())); }

// ---- TGA ----------------------------------------------------------------------------------

class TgaFixtureTest : public ::testing::TestWithParam<rawfix::TgaFixture> {};

TEST_P(TgaFixtureTest, TopDownLeftToRightWithTheOutputDepth) {
  const rawfix::TgaFixture& f = GetParam();
  const Bytes file = rzimage::Fixture(std::string(f.name) + ".tga");
  // Compares the stored file with what the generator gives now, so a stale fixture is reported as
  // such and not as a decoder error.
  ASSERT_EQ(file, rawfix::TgaFile(f)) << "fixture out of date: ninja image_fixtures";
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadTgaImage, file, &image), 0);
  ColorData expected;
  std::memset(&expected, 0, sizeof expected);
  // The output keeps the file's depth: 16 bits as 1-5-5-5, 24 as RGB and the rest as 32-bit ARGB.
  if (f.depth == 16) InitXrgb1555ColorData(&expected);
  else if (f.depth == 24) InitRgb24ColorData(&expected);
  else InitArgb32ColorData(&expected);
  EXPECT_TRUE(rzimage::SameLayout(image.Color, expected));
  EXPECT_EQ(image.Width, f.width);
  EXPECT_EQ(image.Height, f.height);
  // Rows are packed: 5 pixels of 24 bits give 15 bytes.
  EXPECT_EQ(image.Pitch, f.width * f.depth / 8);
  // Row 0 is the top and column 0 the left for every fixture, so a file stored in another
  // orientation must have been turned by the loader. ASSERT stops at the first wrong pixel instead
  // of listing them all.
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) ASSERT_EQ(RawPixel(image, x, y), rawfix::TgaValue(f, x, y)) << x << "," << y;
  DisposeBaseImage(&image);

  // Header-only mode fills in layout and pitch as the full load does, but allocates no pixels.
  ASSERT_EQ(DecodeWith(LoadTgaImage, file, &image, 1), 0);
  EXPECT_EQ(image.Pixels, nullptr);
  EXPECT_EQ(image.Pitch, f.width * f.depth / 8);
  EXPECT_TRUE(rzimage::SameLayout(image.Color, expected));
}

TEST_P(TgaFixtureTest, TruncatedFilesFailCleanly) {
  rzimage::SweepTruncations(LoadTgaImage, rzimage::Fixture(std::string(GetParam().name) + ".tga"), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TgaFixtureTest, ::testing::ValuesIn(rawfix::TgaFixtures()),
                         [](const ::testing::TestParamInfo<rawfix::TgaFixture>& info) {
                           return std::string(info.param.name);
                         });

TEST(TgaLoader, FooterWithAnExtensionAreaLetsRunLengthDataRunToTheEnd) {
  // 2 x 1, 32 bits, top-down, no packets at all: only the footer follows.
  Bytes file = rawfix::TgaHeader(0, 0, 10, 0, 0, 0, 2, 1, 32, 0x20);
  rawfix::TgaFooter(&file, 0);
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadTgaImage, file, &image), 0);
  // No packet was decoded before the footer, so the pixels stay 0 and the load still succeeds.
  EXPECT_EQ(RawPixel(image, 0, 0), 0u);
  EXPECT_EQ(RawPixel(image, 1, 0), 0u);
  DisposeBaseImage(&image);
  // A non-zero extension offset: the footer is no end mark, its first byte
  // (0x81) reads as a run of two of the next four bytes.
  file = rawfix::TgaHeader(0, 0, 10, 0, 0, 0, 2, 1, 32, 0x20);
  // Stored low byte first, the offset reads 81 43 42 41. 0x81 has the run bit set and a count of 1
  // + 1 = 2; the pixel is 43 42 41 and the zero byte after the offset, which gives 0x00414243.
  rawfix::TgaFooter(&file, 0x41424381);
  ASSERT_EQ(DecodeWith(LoadTgaImage, file, &image), 0);
  EXPECT_EQ(RawPixel(image, 0, 0), 0x00414243u);
  EXPECT_EQ(RawPixel(image, 1, 0), 0x00414243u);
  DisposeBaseImage(&image);
}

TEST(TgaLoader, RunLengthPacketsAreCutAtTheLastPixel) {
  // 3 x 1: a run of 128 pixels, then junk that must not be read.
  Bytes file = rawfix::TgaHeader(0, 0, 10, 0, 0, 0, 3, 1, 24, 0x20);
  // 0xFF is a run of 127 + 1 = 128 pixels of the bytes 1, 2, 3. Only three fit, and the image is
  // then full, so the raw packet that starts with 0x7F must have no effect.
  file.insert(file.end(), {0xFF, 1, 2, 3, 0x7F, 9, 9, 9});
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadTgaImage, file, &image), 0);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(RawPixel(image, x, 0), 0x030201u);
  DisposeBaseImage(&image);
}

// Each row gives a name, the file, the result of a full load, the result of a header-only load and
// the refusal reason. Rows with -1 and then 0 have a fault that only shows once the part after the
// header is read.
std::vector<Extreme> TgaExtremes() {
  // The fixtures are picked by position, so a change of order in TgaFixtures() would put the byte
  // edits below on a different kind of file.
  const Bytes tc24 = rawfix::TgaFile(rawfix::TgaFixtures()[0]);
  const Bytes cm16 = rawfix::TgaFile(rawfix::TgaFixtures()[4]);
  // Offsets edited here: 0 ID length, 2 image type, 3 and 5 first map entry and map length, 7 map
  // entry size, 8 and 10 origin, 12 and 14 size, 16 depth. The header is 18 bytes, so a cut at 18
  // still passes header-only while a cut at 17 is not recognised at all.
  return {
      {"valid", tc24, 0, 0},
      {"type 3 (grey)", With8(tc24, 2, 3), -1, -1, Why::Unsupported},
      {"type 11", With8(tc24, 2, 11), -1, -1, Why::Unsupported},
      {"x origin", With16(tc24, 8, 1), -1, -1, Why::NotThisFormat},
      {"y origin", With16(tc24, 10, 5), -1, -1, Why::NotThisFormat},
      {"width 0", With16(tc24, 12, 0), -1, -1, Why::BadField},
      {"height 0", With16(tc24, 14, 0), -1, -1, Why::BadField},
      {"width 32768 (data short)", With16(tc24, 12, 32768), -1, 0, Why::Truncated},
      {"width 32769", With16(tc24, 12, 32769), -1, -1, Why::OverLimits},
      {"height 65535", With16(tc24, 14, 65535), -1, -1, Why::OverLimits},
      {"depth 8", With8(tc24, 16, 8), -1, -1, Why::Unsupported},
      {"depth 15", With8(tc24, 16, 15), -1, -1, Why::Unsupported},
      {"depth 255", With8(tc24, 16, 255), -1, -1, Why::Unsupported},
      {"ID longer than the file", With8(tc24, 0, 255), -1, 0, Why::Truncated},
      {"map entry size 8", With8(cm16, 7, 8), -1, -1, Why::Unsupported},
      {"map past 256 entries", With16(cm16, 3, 250), -1, 0, Why::Unsupported},
      {"map length 65535", With16(cm16, 5, 65535), -1, 0, Why::Unsupported},
      {"header only", Cut(tc24, 18), -1, 0, Why::Truncated},
      {"shorter than a header", Cut(tc24, 17), -1, -1, Why::NotThisFormat},
  };
}

TEST(TgaExtremes, Table) { rzimage::RunExtremes(LoadTgaImage, TgaExtremes()); }

// ---- DDS ----------------------------------------------------------------------------------

class DdsFixtureTest : public ::testing::TestWithParam<rawfix::DdsFixture> {};

// The seed is the fixture's position in the list, counted from 1, and must agree with the one used
// when the file was written. The name is compared too, because the parameter may be a copy with
// another address. An unknown fixture gives 0.
uint32_t SeedOf(const rawfix::DdsFixture& f) {
  uint32_t seed = 1;
  for (const rawfix::DdsFixture& g : rawfix::DdsFixtures()) {
    if (&g == &f || std::string(g.name) == f.name) return seed;
    ++seed;
  }
  return 0;
}

TEST_P(DdsFixtureTest, KindSizesAndData) {
  const rawfix::DdsFixture& f = GetParam();
  const Bytes file = rzimage::Fixture(std::string(f.name) + ".dds");
  ASSERT_EQ(file, rawfix::DdsFile(f, SeedOf(f))) << "fixture out of date: ninja image_fixtures";
  const rawfix::DdsHeader& h = f.header;
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadDdsImage, file, &image), 0);
  EXPECT_EQ((uint32_t)image.Width, h.width);
  EXPECT_EQ((uint32_t)image.Height, h.height);
  // 0xFE00 is the cube bit 0x200 plus the six face bits 0x400 to 0x8000. All seven must be set, so
  // a cube with a face missing is not expected as a cube.
  const bool cube = (h.caps2 & 0xFE00) == 0xFE00;
  EXPECT_EQ(image.CubeFaceCount, cube ? 6 : 0);
  // The header's mip count only holds when the flag 0x20000 says the field is in use.
  EXPECT_EQ((uint32_t)image.MipMapCount, (h.flags & 0x20000) ? h.mips : 0u);
  int kind = 0;
  // The last letter of a FourCC sits in the top byte, so the digit can be taken from there: DXT5
  // gives '5' - '0' = 5, the number of the format type.
  if (h.fourCC >= rawfix::FourCC("DXT1") && h.fourCC <= rawfix::FourCC("DXT5")) kind = (int)(h.fourCC >> 24) - '0';
  // 98 is the DXGI code for BC7.
  if (h.dx10Format == 98) kind = kFormatBc7;
  EXPECT_EQ(image.Color.FormatType, kind);
  if (kind) {
    // Compressed data has no rows of pixels, so the pitch is 0.
    EXPECT_EQ(image.Pitch, 0);
    // A 4 x 4 block covers 16 pixels: 8 bytes make 4 bits a pixel, 16 bytes make 8.
    EXPECT_EQ(image.Color.BitDepth, kind == kFormatDxt1 ? 4 : 8);
  } else {
    // Flag 0x8 marks the header's pitch as valid, and a padded row then keeps it. Otherwise the
    // rows are packed.
    EXPECT_EQ(image.Pitch, (h.flags & 0x8) ? (int)h.pitch : (int)h.width * image.Color.PixelBytes);
  }
  // The data as stored, every level of every face.
  const Bytes data(file.begin() + 4 + h.headerSize + (h.dx10Format >= 0 ? 20 : 0), file.end());
  // The data starts after the 4-byte magic, the header and, when dx10Format is not negative, the
  // 20-byte DX10 extension: at 128 for a header of 124 bytes, at 148 with the extension.
  ASSERT_EQ(data.size(), f.dataBytes);
  // The loader must not convert or reorder anything, so the bytes are compared directly, padding
  // included.
  EXPECT_EQ(std::memcmp(image.Pixels, data.data(), data.size()), 0);
  DisposeBaseImage(&image);
}

// The pitch stays 0 in this mode, unlike in the TGA loader, which works it out from the header.
TEST_P(DdsFixtureTest, HeaderOnlyReadsNoData) {
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadDdsImage, rzimage::Fixture(std::string(GetParam().name) + ".dds"), &image, 1), 0);
  EXPECT_EQ(image.Pixels, nullptr);
  EXPECT_EQ(image.Pitch, 0);
  EXPECT_EQ((uint32_t)image.Width, GetParam().header.width);
}

TEST_P(DdsFixtureTest, TruncatedFilesFailCleanly) {
  rzimage::SweepTruncations(LoadDdsImage, rzimage::Fixture(std::string(GetParam().name) + ".dds"), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DdsFixtureTest, ::testing::ValuesIn(rawfix::DdsFixtures()),
                         [](const ::testing::TestParamInfo<rawfix::DdsFixture>& info) {
                           return std::string(info.param.name);
                         });

// The reference points into the list DdsFixtures() gives, so that list has to outlive the call. An
// unknown name fails the test but still returns the first fixture, which gives the caller
// something valid to go on with.
const rawfix::DdsFixture& DdsNamed(const char* name) {
  for (const rawfix::DdsFixture& f : rawfix::DdsFixtures())
    if (std::string(f.name) == name) return f;
  ADD_FAILURE() << name;
  return rawfix::DdsFixtures()[0];
}

// Decompresses each face alone as a plain 4 x 4 image, then the whole cube, and compares the two.
TEST(DdsLoader, EachCubeFaceExpandsFromItsOwnTopLevel) {
  BaseImage cube;
  ASSERT_EQ(DecodeWith(LoadDdsImage, rzimage::Fixture("dds_cube_dxt5.dds"), &cube), 0);
  ASSERT_EQ(cube.MipMapCount, 3);
  // Bytes from one face to the next. The levels 4 x 4, 2 x 2 and 1 x 1 each take one 16-byte
  // block, so the stride is 48 and face 2 starts at 96.
  const size_t faceStride = rawfix::DdsDataSize(4, 4, 3, 1, 16, 0);
  std::vector<BaseImage> faces(6);
  for (int f = 0; f < 6; ++f) {
    BaseImage& one = faces[f];
    std::memset(&one, 0, sizeof one);
    one.Color = cube.Color;
    // The mip and face counts stay 0 from the memset, so this is a single image of one block.
    one.Width = one.Height = 4;
    // Comes from RZ_ALLOC because the buffer is handed to the image functions, which dispose of
    // it.
    one.Pixels = static_cast<uint8_t*>(RZ_ALLOC(16));
    std::memcpy(one.Pixels, cube.Pixels + f * faceStride, 16);
    ASSERT_EQ(DecompressDxtBaseImage(&one, 1), 0);
  }
  // Has to come after the copies above, since it replaces the compressed data they are taken from.
  ASSERT_EQ(DecompressDxtBaseImage(&cube, 1), 0);
  // Only the top level of each face is kept, so the result has no mip levels.
  EXPECT_EQ(cube.MipMapCount, 0);
  EXPECT_EQ(cube.Pitch, 16);
  for (int f = 0; f < 6; ++f) {
    // With the lower levels gone the faces lie directly behind each other, 4 * 4 pixels of 4 bytes
    // = 64 bytes apart.
    EXPECT_EQ(std::memcmp(cube.Pixels + f * 64, faces[f].Pixels, 64), 0) << f;
    DisposeBaseImage(&faces[f]);
  }
  DisposeBaseImage(&cube);
}

// A missing lower level shortens the chain, while a missing top level refuses the file.
TEST(DdsLoader, UncompressedMipLevelsCutShortEndTheImageThere) {
  const rawfix::DdsFixture& f = DdsNamed("dds_argb_mips");  // 5x3, 3 levels: 60 + 8 + 4 bytes
  const Bytes file = rawfix::DdsFile(f, 1);
  // Size of everything before the pixel data, so the cuts below can be given in data bytes.
  const size_t header = file.size() - f.dataBytes;
  struct Row {
    size_t data;
    int result, levels;
  } rows[] = {{72, 0, 3}, {71, 0, 2}, {68, 0, 2}, {67, 0, 1}, {60, 0, 1}, {59, -1, 0}};
  // Level 1 is complete from 68 bytes and level 2 from 72. So 71 bytes give two levels, 67 give
  // one, and 59 are not enough for the 60 of the top level.
  for (const Row& r : rows) {
    BaseImage image;
    ASSERT_EQ(DecodeWith(LoadDdsImage, Cut(file, header + r.data), &image), r.result) << r.data;
    if (r.result == 0) {
      EXPECT_EQ(image.MipMapCount, r.levels) << r.data;
    }
    DisposeBaseImage(&image);
  }
}

TEST(DdsLoader, MipCountIsCappedAtTheFullChain) {
  // 10 x 6 has four levels; the file claims a billion.
  rawfix::DdsFixture f = DdsNamed("dds_dxt1_mips");
  f.header.mips = 1000000000;
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadDdsImage, rawfix::DdsFile(f, 3), &image), 0);
  // The chain is 10 x 6, 5 x 3, 2 x 1, 1 x 1; each side is halved, rounded down and never below 1.
  EXPECT_EQ(image.MipMapCount, 4);
  DisposeBaseImage(&image);
  // Without the complex and mip-map caps the count is not used.
  f.header.caps = 0x1000;
  ASSERT_EQ(DecodeWith(LoadDdsImage, rawfix::DdsFile(f, 3), &image), 0);
  EXPECT_EQ(image.MipMapCount, 0);
  DisposeBaseImage(&image);
}

// Offsets count from the start of the file, magic included: 4 header size, 12 height, 16 width, 20
// pitch, 80 pixel-format flags, 84 FourCC, 88 bits per pixel. Offset 87 is thus the last letter of
// the FourCC.
std::vector<Extreme> DdsExtremes() {
  const rawfix::DdsFixture& dxt1 = DdsNamed("dds_dxt1");
  const Bytes file = rawfix::DdsFile(dxt1, 1);
  const rawfix::DdsFixture& pitched = DdsNamed("dds_rgb24_pitch");
  const Bytes rgb = rawfix::DdsFile(pitched, 1);
  rawfix::DdsHeader longer = dxt1.header;
  longer.headerSize = 200;
  rawfix::DdsHeader bc1 = DdsNamed("dds_bc7").header;
  // 71 is the DXGI code for BC1, which the loader refuses through the DX10 header although it
  // reads the same data as DXT1.
  bc1.dx10Format = 71;
  rawfix::DdsHeader noDx10 = DdsNamed("dds_bc7").header;
  // A negative format leaves the DX10 extension out of the file while the rest of the header stays
  // as it was.
  noDx10.dx10Format = -1;
  rawfix::DdsHeader grey = pitched.header;
  // Turns the 24-bit header into one with a single 8-bit red channel. The pitch flag is cleared as
  // well, because the stored pitch belongs to 3-byte pixels; the row size then follows from the
  // width and 15 bytes of data are enough.
  grey.rgbBits = 8;
  grey.masks[0] = 0xFF;
  grey.flags &= ~0x8u;
  rawfix::DdsHeader mips = DdsNamed("dds_dxt1_mips").header;
  mips.mips = 0xFFFFFFFF;
  return {
      {"valid", file, 0, 0},
      {"magic DDT", With8(file, 2, 'T'), -1, -1, Why::NotThisFormat},
      {"header size 0", With32(file, 4, 0), -1, -1, Why::BadField},
      {"header size 123", With32(file, 4, 123), -1, -1, Why::BadField},
      {"header size 2^32-1", With32(file, 4, 0xFFFFFFFF), -1, 0, Why::Truncated},
      {"a longer header is stepped over", rawfix::MakeDds(longer, rawfix::Filler(32, 1)), 0, 0},
      {"width 0", With32(file, 16, 0), -1, -1, Why::BadField},
      {"height 0", With32(file, 12, 0), -1, -1, Why::BadField},
      {"width 2^31", With32(file, 16, 0x80000000), -1, -1, Why::BadField},
      {"width and height 65536", With32(With32(file, 16, 65536), 12, 65536), -1, -1, Why::OverLimits},
      {"DX10 BC1 refused", rawfix::MakeDds(bc1, rawfix::Filler(64, 1)), -1, -1, Why::Unsupported},
      {"DX10 header missing", rawfix::MakeDds(noDx10, {}), -1, -1, Why::Truncated},
      {"FourCC DXT6", With8(file, 87, '6'), -1, -1, Why::Unsupported},
      {"FourCC 28 (not a format)", With32(With32(file, 80, 4), 84, 28), -1, -1, Why::Unsupported},
      {"no pixel-format flags", With32(file, 80, 0), -1, -1, Why::Unsupported},
      {"RGB 12 bits", With32(rgb, 88, 12), -1, -1, Why::BadField},
      {"RGB 0 bits", With32(rgb, 88, 0), -1, -1, Why::BadField},
      {"pitch below the row", With32(rgb, 20, 14), -1, -1, Why::BadField},
      {"pitch 2^32-1", With32(rgb, 20, 0xFFFFFFFF), -1, -1, Why::OverLimits},
      {"one 8-bit channel", rawfix::MakeDds(grey, rawfix::Filler(15, 1)), 0, 0},
      {"mip count 2^32-1 (data short)", rawfix::MakeDds(mips, rawfix::Filler(64, 1)), -1, 0, Why::Truncated},
      {"data short", Cut(file, file.size() - 1), -1, 0, Why::Truncated},
      {"header cut", Cut(file, 100), -1, -1, Why::Truncated},
  };
}

TEST(DdsExtremes, Table) { rzimage::RunExtremes(LoadDdsImage, DdsExtremes()); }

// Valid files are cut as well as broken ones, so the sweep also passes through headers that
// already hold a bad field.
TEST(DdsExtremes, EveryPrefixOfTheHandMadeFilesFailsCleanly) {
  for (const Extreme& e : DdsExtremes()) rzimage::SweepTruncations(LoadDdsImage, e.file, e.name.c_str());
}

// ---- BGRA ---------------------------------------------------------------------------------

TEST(BgraLoader, EightAndSixteenBitFixtures) {
  for (const char* name : {"bgra8.bgra", "bgra16.bgra"}) {
    SCOPED_TRACE(name);
    // The fifth character tells the two apart: '8' in bgra8 and '1' in bgra16.
    const bool wide = name[4] == '1';
    const Bytes file = rzimage::Fixture(name);
    // The format code holds the width of each of the four channels in one byte, 8 or 16.
    ASSERT_EQ(file, rawfix::MakeBgra(13, 5, wide ? 0x10101010 : 0x08080808, rawfix::BgraPixels(13, 5, wide)));
    BaseImage image;
    ASSERT_EQ(DecodeWith(LoadBgraImage, file, &image), 0);
    EXPECT_TRUE(IsArgb32ColorData(&image.Color));
    EXPECT_EQ(image.Pitch, 13 * 4);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) {
        // Builds 0xAARRGGBB from channels 3, 0, 1 and 2. Both files share the expected value,
        // since the 16-bit one is narrowed to 8 bits on loading.
        const uint32_t v = (uint32_t)rawfix::Chan(x, y, 3) << 24 | (uint32_t)rawfix::Chan(x, y, 0) << 16 |
                           (uint32_t)rawfix::Chan(x, y, 1) << 8 | rawfix::Chan(x, y, 2);
        ASSERT_EQ(RawPixel(image, x, y), v) << x << "," << y;
      }
    DisposeBaseImage(&image);
    rzimage::SweepTruncations(LoadBgraImage, file, name);
  }
}

TEST(BgraLoader, SixteenBitChannelsKeepTheirHighByte) {
  // Channels are stored low byte first: FF 12 is 0x12FF and must become 0x12, which shows that the
  // value is cut and not rounded to 0x13.
  const Bytes px = {0xFF, 0x12, 0x00, 0x34, 0x78, 0x56, 0xFF, 0xFF};
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadBgraImage, rawfix::MakeBgra(1, 1, 0x10101010, px), &image), 0);
  EXPECT_EQ(image.Pixels[0], 0x12);
  EXPECT_EQ(image.Pixels[1], 0x34);
  EXPECT_EQ(image.Pixels[2], 0x56);
  EXPECT_EQ(image.Pixels[3], 0xFF);
  DisposeBaseImage(&image);
}

TEST(BgraExtremes, Table) {
  // 3 x 2 pixels of 4 bytes fill the 24 bytes exactly. One byte less is short, and so is the same
  // data under the 16-bit code, which needs 48.
  const Bytes valid = rawfix::MakeBgra(3, 2, 0x08080808, Bytes(24, 7));
  // Offset 4 is the channel code, 8 the width and 12 the height. A width of 0x7FFFFFFF times 4 is
  // 0x1FFFFFFFC, which no longer fits in 32 bits, so the size has to be worked out in a wider
  // type.
  rzimage::RunExtremes(LoadBgraImage,
                       {
                           {"valid", valid, 0, 0},
                           {"magic BGRX", With8(valid, 3, 'X'), -1, -1, Why::NotThisFormat},
                           {"code 0x08080809", With32(valid, 4, 0x08080809), -1, -1, Why::Unsupported},
                           {"code 0x20202020", With32(valid, 4, 0x20202020), -1, -1, Why::Unsupported},
                           {"width 0", With32(valid, 8, 0), -1, -1, Why::BadField},
                           {"width negative", With32(valid, 8, 0xFFFFFFFF), -1, -1, Why::BadField},
                           {"height negative", With32(valid, 12, 0x80000000), -1, -1, Why::BadField},
                           {"size beyond the limit", With32(With32(valid, 8, 0x40000000), 12, 0x40000000), rzimage::kOver,
                            rzimage::kOver, Why::OverLimits},
                           {"width x 4 overflows 32 bits", With32(With32(valid, 8, 0x7FFFFFFF), 12, 1), rzimage::kOver,
                            rzimage::kOver, Why::OverLimits},
                           {"pixels short", Cut(valid, valid.size() - 1), -1, 0, Why::Truncated},
                           {"16-bit pixels short", With32(valid, 4, 0x10101010), -1, 0, Why::Truncated},
                           {"header cut", Cut(valid, 15), -1, -1, Why::Truncated},
                       });
}

// ---- DBIM ---------------------------------------------------------------------------------

rawfix::DbimLayout LayoutOf(const ColorData& c) {
  rawfix::DbimLayout l;
  std::memset(&l, 0, sizeof l);
  l.formatType = c.FormatType;
  l.channelCount = c.ChannelCount;
  l.channelBits = c.ChannelBits;
  l.isFloat = c.IsFloat;
  l.pixelBytes = c.PixelBytes;
  l.bitDepth = c.BitDepth;
  l.spareShift = c.SpareShift;
  l.spareWidth = c.SpareWidth;
  // The three arrays share one order: red, green, blue, alpha.
  const uint8_t widths[4] = {c.RedWidth, c.GreenWidth, c.BlueWidth, c.AlphaWidth};
  const uint8_t shifts[4] = {c.RedShift, c.GreenShift, c.BlueShift, c.AlphaShift};
  const uint32_t masks[4] = {c.RedMask, c.GreenMask, c.BlueMask, c.AlphaMask};
  for (int i = 0; i < 4; ++i) {
    l.widths[i] = widths[i];
    l.shifts[i] = shifts[i];
    l.masks[i] = masks[i];
  }
  l.spareMask = c.SpareMask;
  l.maxPaletteIndex = c.MaxPaletteIndex;
  // Points into c and copies nothing, so the result must not be used after c is gone. DbimOf uses
  // it while the image still exists.
  l.palette = reinterpret_cast<const uint8_t*>(c.Palette);
  return l;
}

// The bytes a record of this shape holds.
size_t DataBytes(const BaseImage& image) {
  // Mip counts 0 and 1 both mean a single level, and any face count other than 0 stands for a full
  // cube of six.
  const int levels = image.MipMapCount > 1 ? image.MipMapCount : 1, faces = image.CubeFaceCount ? 6 : 1;
  const int kind = image.Color.FormatType;
  // Block formats have no pitch, so the size follows from blocks of 8 bytes for DXT1 and 16 for
  // the others.
  if (kind) return rawfix::DdsDataSize(image.Width, image.Height, levels, faces, kind == kFormatDxt1 ? 8 : 16, 0);
  // Only the top level is padded to the pitch; lower levels are packed. The packed total is taken,
  // and its top level replaced by the padded one: 5 x 3 RGB24 with pitch 16 gives 48 + 45 - 45 =
  // 48, and 6 x 4 at 2 bytes with three levels gives 48 + 62 - 48 = 62.
  return ((size_t)image.Pitch * image.Height +
          rawfix::DdsDataSize(image.Width, image.Height, levels, 1, 0, image.Color.PixelBytes) -
          (size_t)image.Width * image.Height * image.Color.PixelBytes) *
         faces;
}

Bytes DbimOf(const BaseImage& image, uint32_t dataOffset = 0) {
  return rawfix::MakeDbim(image.Width, image.Height, image.Pitch, image.MipMapCount, image.CubeFaceCount,
                          LayoutOf(image.Color), Bytes(image.Pixels, image.Pixels + DataBytes(image)), dataOffset);
}

// Makes an image in memory with a given layout and filler data. The caller owns the pixels and
// must dispose of them.
BaseImage Record(void (*layout)(ColorData*), int w, int h, int pitch, int mips = 0, int faces = 0) {
  BaseImage image;
  // Also clears padding and unused fields, which the bytewise comparison of whole ColorData
  // records relies on.
  std::memset(&image, 0, sizeof image);
  layout(&image.Color);
  image.Width = w;
  image.Height = h;
  image.Pitch = pitch;
  image.MipMapCount = mips;
  image.CubeFaceCount = faces;
  // DataBytes reads the size, pitch and counts from the record, so they have to be set before this
  // line. The seed depends on the size, 5 * 7 + 3 = 38 for 5 x 3, so records of different shape
  // get different data.
  const Bytes data = rawfix::Filler(DataBytes(image), (uint32_t)(w * 7 + h));
  image.Pixels = static_cast<uint8_t*>(RZ_ALLOC(data.size()));
  std::memcpy(image.Pixels, data.data(), data.size());
  return image;
}

// With all masks 0 the layout is given by channel count, bits per channel and the float flag: 4
// channels of 16 bits make 8 bytes a pixel.
void Rgba16F(ColorData* c) { SetupColorDataFromMasks(c, 0, 0, 0, 0, 0, 4, 16, 1); }
// Two integer channels of 8 bits, 2 bytes a pixel.
void Rg8(ColorData* c) { SetupColorDataFromMasks(c, 0, 0, 0, 0, 0, 2, 8, 0); }
// Ten bits for each colour and the top two for alpha, together the full 32.
void A2R10G10B10(ColorData* c) { SetupColorDataFromMasks(c, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000); }
// Starts from the 32-bit layout and overrides only the format type and the depth. The depth is
// that of the stored data, 16 bytes for 16 pixels, while PixelBytes keeps the value of the 32-bit
// layout.
void Dxt5(ColorData* c) {
  InitArgb32ColorData(c);
  c->FormatType = kFormatDxt5;
  c->BitDepth = 8;
}
// As Dxt5, but with blocks of 8 bytes and so 4 bits a pixel.
void Dxt1(ColorData* c) {
  InitArgb32ColorData(c);
  c->FormatType = kFormatDxt1;
  c->BitDepth = 4;
}

TEST(DbimLoader, RoundTripOfEveryKindOfLayout) {
  struct Row {
    const char* name;
    BaseImage image;
  };
  // Several rows have a pitch above the packed width, such as 16 for 5 RGB24 pixels (15 bytes) or
  // 8 for 3 pixels of R5G6B5 (6 bytes), so that padding has to survive the trip. Each record owns
  // its pixels until the end of its loop pass.
  std::vector<Row> rows = {
      {"argb32", Record(InitArgb32ColorData, 5, 3, 20)},
      {"rgb24 padded", Record(InitRgb24ColorData, 5, 3, 16)},
      {"x1r5g5b5 with mips", Record(InitXrgb1555ColorData, 6, 4, 12, 3)},
      {"r5g6b5", Record(InitRgb565ColorData, 3, 3, 8)},
      {"a2r10g10b10", Record(A2R10G10B10, 2, 2, 8)},
      {"grey palette", Record(InitGray8ColorData, 7, 2, 8)},
      {"four 16-bit floats", Record(Rgba16F, 3, 2, 24)},
      {"two 8-bit channels, cube", Record(Rg8, 2, 2, 4, 0, 6)},
      {"dxt5 with mips", Record(Dxt5, 9, 5, 0, 4)},
      {"dxt1 cube with mips", Record(Dxt1, 8, 4, 0, 2, 6)},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The second pass places the data at a fixed offset further into the file, so the loader has
    // to follow the stored offset and not assume where the data starts.
    for (uint32_t offset : {0u, 2000u}) {
      const Bytes file = DbimOf(r.image, offset);
      BaseImage back;
      ASSERT_EQ(DecodeWith(LoadDbimImage, file, &back), 0);
      // Compares the whole record, unused fields and palette included, so a field the loader
      // leaves unset or fills in differently fails here.
      EXPECT_EQ(std::memcmp(&back.Color, &r.image.Color, sizeof back.Color), 0);
      EXPECT_EQ(back.Width, r.image.Width);
      EXPECT_EQ(back.Height, r.image.Height);
      EXPECT_EQ(back.Pitch, r.image.Pitch);
      EXPECT_EQ(back.MipMapCount, r.image.MipMapCount);
      EXPECT_EQ(back.CubeFaceCount, r.image.CubeFaceCount);
      // Covers the padding, every mip level and every face, not just the visible pixels of the top
      // level.
      EXPECT_EQ(std::memcmp(back.Pixels, r.image.Pixels, DataBytes(r.image)), 0);
      DisposeBaseImage(&back);
      ASSERT_EQ(DecodeWith(LoadDbimImage, file, &back, 1), 0);
      EXPECT_EQ(back.Pixels, nullptr);
    }
    DisposeBaseImage(&r.image);
  }
}

TEST(DbimLoader, Fixtures) {
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadDbimImage, rzimage::Fixture("dbim_pal8.dbim"), &image), 0);
  EXPECT_EQ(image.Color.BitDepth, 8);
  // The image is 5 wide, so each row has 3 bytes of padding, and the loop below steps by 8.
  EXPECT_EQ(image.Pitch, 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(image.Pixels[y * 8 + x], rawfix::Index(x, y, 256));
  EXPECT_EQ(image.Color.Palette[7].Red, rawfix::PaletteColor(7).r);
  DisposeBaseImage(&image);
  ASSERT_EQ(DecodeWith(LoadDbimImage, rzimage::Fixture("dbim_dxt1_cube.dbim"), &image), 0);
  EXPECT_EQ(image.Color.FormatType, kFormatDxt1);
  EXPECT_EQ(image.CubeFaceCount, 6);
  EXPECT_EQ(image.MipMapCount, 2);
  ASSERT_EQ(DecompressDxtBaseImage(&image, 1), 0);
  // After decompression the rows are 8 pixels of 4 bytes.
  EXPECT_EQ(image.Pitch, 32);
  DisposeBaseImage(&image);
  for (const char* name : {"dbim_pal8.dbim", "dbim_dxt1_cube.dbim"})
    rzimage::SweepTruncations(LoadDbimImage, rzimage::Fixture(name), name);
}

// All refusals expect -1 in both modes, so this loader also checks sizes and missing data when
// only the header is wanted. The TGA and DDS loaders let a file with short data pass in that mode.
std::vector<Extreme> DbimExtremes() {
  // 15 pixels of 4 bytes, 60 bytes in all. A pitch of 19 is below the row of 20, a pitch of 24
  // would need 72 bytes, and data sizes of 59 and 61 miss by one on either side.
  BaseImage argb = Record(InitArgb32ColorData, 5, 3, 20);
  // 8 x 4 has the levels 8 x 4, 4 x 2, 2 x 1 and 1 x 1, so a count of 5 is past the chain. A count
  // of 4 is possible but needs 16 + 8 + 8 + 8 = 40 bytes, and the two stored levels hold only 24.
  BaseImage dxt = Record(Dxt1, 8, 4, 0, 2);
  // The row with 8-bit floats also sets pixel bytes to 4 and the pitch to 3 * 4 = 12, so that the
  // float flag is the only thing wrong. The mask row on the ARGB file does the same: depth 16 and
  // 2 pixel bytes agree, and just the red mask reaches above bit 15.
  BaseImage f16 = Record(Rgba16F, 3, 2, 24);
  BaseImage pal = Record(InitGray8ColorData, 7, 2, 8);
  // The files are independent copies, so the records can be disposed of before the table is built.
  const Bytes a = DbimOf(argb), d = DbimOf(dxt), f = DbimOf(f16), p = DbimOf(pal);
  DisposeBaseImage(&argb);
  DisposeBaseImage(&dxt);
  DisposeBaseImage(&f16);
  DisposeBaseImage(&pal);
  // Field offsets: 4 width, 8 height, 12 pitch, 16 mips, 20 faces, 24 data
  // offset, 28 data size, 36.. format type, channels, bits, float, pixel
  // bytes; 41 depth, 42 spare shift, 43 spare width, 44.. widths, 48.. shifts,
  // 52.. masks, 68 spare mask, 72 palette count.
  return {
      {"argb", a, 0, 0},
      {"dxt", d, 0, 0},
      {"floats", f, 0, 0},
      {"palette", p, 0, 0},
      {"magic DBIX", With8(a, 3, 'X'), -1, -1, Why::NotThisFormat},
      {"width 0", With32(a, 4, 0), -1, -1, Why::BadField},
      {"height negative", With32(a, 8, 0xFFFFFFFF), -1, -1, Why::BadField},
      {"width 2^31-1", With32(a, 4, 0x7FFFFFFF), -1, -1, Why::BadField},
      {"pitch below the row", With32(a, 12, 19), -1, -1, Why::BadField},
      {"pitch negative", With32(a, 12, 0xFFFFFFEC), -1, -1, Why::BadField},
      {"pitch above the data", With32(a, 12, 24), -1, -1, Why::BadField},
      {"mips negative", With32(a, 16, 0xFFFFFFFF), -1, -1, Why::BadField},
      {"mips past the chain", With32(d, 16, 5), -1, -1, Why::BadField},
      {"mips the data lacks", With32(d, 16, 4), -1, -1, Why::BadField},
      {"faces 1", With32(a, 20, 1), -1, -1, Why::BadField},
      {"faces 6, data for one", With32(a, 20, 6), -1, -1, Why::BadField},
      {"data offset into the header", With32(a, 24, 40), -1, -1, Why::BadField},
      {"data offset past the end", With32(a, 24, 0xFFFFFFF0), -1, -1, Why::Truncated},
      {"data size short", With32(a, 28, 59), -1, -1, Why::BadField},
      {"data size past the end", With32(a, 28, 61), -1, -1, Why::Truncated},
      {"data size 2^64-1", With32(With32(a, 28, 0xFFFFFFFF), 32, 0xFFFFFFFF), -1, -1, Why::Truncated},
      {"format type 8", With8(d, 36, 8), -1, -1, Why::BadField},
      {"dxt with a pitch", With32(d, 12, 16), -1, -1, Why::BadField},
      {"dxt with pixel bytes 3", With8(d, 40, 3), -1, -1, Why::BadField},
      {"five channels", With8(f, 37, 5), -1, -1, Why::BadField},
      {"float of 8-bit channels", With8(With8(With8(f, 38, 8), 40, 4), 12, 12), -1, -1, Why::BadField},
      {"pixel bytes not channels x bits", With8(f, 40, 4), -1, -1, Why::BadField},
      {"pixel bytes 2 at depth 32", With8(a, 40, 2), -1, -1, Why::BadField},
      {"pixel bytes 0", With8(a, 40, 0), -1, -1, Why::BadField},
      {"depth 12", With8(a, 41, 12), -1, -1, Why::BadField},
      {"mask shift mismatch", With8(a, 48, 15), -1, -1, Why::BadField},
      {"overlapping masks", With32(a, 52, 0x00FFFF00), -1, -1, Why::BadField},
      {"mask outside the depth", With32(With8(With8(a, 41, 16), 40, 2), 52, 0x00FF0000), -1, -1, Why::BadField},
      {"palette index 256", With32(p, 72, 256), -1, -1, Why::BadField},
      {"palette index negative", With32(p, 72, 0xFFFFFFFF), -1, -1, Why::BadField},
      {"depth 4 (no such palette)", With8(p, 41, 4), -1, -1, Why::BadField},
      {"palette cut", Cut(p, 500), -1, -1, Why::Truncated},
      {"data cut", Cut(a, a.size() - 1), -1, -1, Why::Truncated},
  };
}

TEST(DbimExtremes, Table) { rzimage::RunExtremes(LoadDbimImage, DbimExtremes()); }

TEST(DbimExtremes, EveryPrefixOfTheHandMadeFilesFailsCleanly) {
  const std::vector<Extreme> table = DbimExtremes();
  // Takes only the four valid files, which must stay the first rows of the table; a row added
  // above them would change what is swept.
  for (size_t i = 0; i < 4; ++i) rzimage::SweepTruncations(LoadDbimImage, table[i].file, table[i].name.c_str());
}

}  // namespace
