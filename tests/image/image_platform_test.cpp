// The platform side under Wine: the imaging-component loader (an animated
// GIF gives its first frame through the format converter, a 24-bit bitmap
// keeps its unaligned rows, a stream that is not a memory image is refused,
// without the factory everything is refused) and the DIB sections of
// CreateDIBGraph in each of its header cases.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <psapi.h>

#include "DecoderTestSupport.h"
#include "RawFixtures.h"
#include "Image/RzImageDecode.h"
#include "Core/RzMemory.h"

using namespace ReRaz;
using rzimage::Bytes;
using rzimage::RawPixel;
using rzimage::DecodeWith;

namespace {

class WicLoader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    CreateWicImagingFactory();
  }
  static void TearDownTestSuite() {
    ReleaseWicImagingFactory();
    ::CoUninitialize();
  }
};

TEST_F(WicLoader, GifGivesItsFirstFrameAsArgb32) {
  const uint32_t live = GetAllocCount();
  for (int headerOnly = 0; headerOnly < 2; ++headerOnly) {
    BaseImage image;
    // The header-only flag is not looked at: the pixels always come.
    ASSERT_EQ(DecodeWith(LoadImageThroughWic, rzimage::Fixture("gif_2frames.gif"), &image, headerOnly), 0);
    EXPECT_TRUE(IsArgb32ColorData(&image.Color));
    EXPECT_EQ(image.Width, 7);
    EXPECT_EQ(image.Height, 5);
    EXPECT_EQ(image.Pitch, 28);
    ASSERT_NE(image.Pixels, nullptr);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        const rawfix::Rgba c = rawfix::PaletteColor(rawfix::Index(x, y, 256));
        const uint32_t expected = 0xFF000000u | (uint32_t)c.r << 16 | (uint32_t)c.g << 8 | c.b;
        ASSERT_EQ(RawPixel(image, x, y), expected) << x << "," << y;
      }
    DisposeBaseImage(&image);
  }
  EXPECT_EQ(GetAllocCount(), live);
}

TEST_F(WicLoader, TwentyFourBitRowsAreNotAligned) {
  // A 3 x 4 24-bit bitmap: rows of 9 bytes, blue first.
  const rawfix::BmpFixture& f = rawfix::BmpFixtures()[8];
  ASSERT_STREQ(f.name, "bmp_rgb24");
  BaseImage image;
  ASSERT_EQ(DecodeWith(LoadImageThroughWic, rawfix::BmpFile(f), &image), 0);
  EXPECT_EQ(image.Color.PixelBytes, 3);
  EXPECT_EQ(image.Color.BlueMask, 0x0000FFu);
  EXPECT_EQ(image.Pitch, 9);
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) ASSERT_EQ(RawPixel(image, x, y), rawfix::BmpValue(f, x, y)) << x << "," << y;
  DisposeBaseImage(&image);
}

size_t OtherRead(void* buffer, size_t size, size_t count, void* stream) {
  return GetMemStreamFuncSet()->read(buffer, size, count, stream);
}

TEST_F(WicLoader, OnlyMemoryImagesAndOnlyWithTheFactory) {
  const Bytes gif = rzimage::Fixture("gif_2frames.gif");
  MemStream* mem = CreateMemStream(gif.data(), gif.size());
  LoaderStream stream{*GetMemStreamFuncSet(), mem};
  stream.funcs.read = OtherRead;  // same bytes, another kind of stream
  BaseImage image;
  std::memset(&image, 0, sizeof image);
  EXPECT_EQ(LoadImageThroughWic(&stream, &image, 0), -1);
  EXPECT_EQ(image.Pixels, nullptr);
  GetMemStreamFuncSet()->close(mem);

  // Not an image at all, and an empty one.
  EXPECT_EQ(DecodeWith(LoadImageThroughWic, Bytes(64, 0x5A), &image), -1);
  EXPECT_EQ(DecodeWith(LoadImageThroughWic, Bytes(), &image), -1);

  ReleaseWicImagingFactory();
  EXPECT_EQ(DecodeWith(LoadImageThroughWic, gif, &image), -1);
  CreateWicImagingFactory();
  ASSERT_EQ(DecodeWith(LoadImageThroughWic, gif, &image), 0);
  DisposeBaseImage(&image);
}

TEST_F(WicLoader, TruncatedGifsFailCleanly) {
  rzimage::SweepTruncations(LoadImageThroughWic, rzimage::Fixture("gif_2frames.gif"), "gif");
}

// ---- CreateDIBGraph -----------------------------------------------------------------------

struct Section {
  HBITMAP dib = nullptr;
  BITMAP bm{};
  explicit Section(void* handle) : dib(static_cast<HBITMAP>(handle)) {
    if (dib) ::GetObjectA(dib, sizeof bm, &bm);
  }
  ~Section() {
    if (dib) ::DeleteObject(dib);
  }
  const uint8_t* Row(int y) const { return static_cast<const uint8_t*>(bm.bmBits) + (size_t)y * bm.bmWidthBytes; }
  std::vector<RGBQUAD> Table() const {
    std::vector<RGBQUAD> t(256);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, dib);
    t.resize(::GetDIBColorTable(dc, 0, 256, t.data()));
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return t;
  }
};

// A bitmap-info block (header and 256-entry table) and bits of a bottom-up
// file: 8-bit indices or 24-bit pixels, rows padded to 4 bytes.
struct GivenDib {
  Bytes info, bits;
  GivenDib(int w, int h, int bpp) {
    const uint32_t none[3] = {0, 0, 0};
    const Bytes file = rawfix::MakeBmp(w, h, false, bpp, 0, 40, none, bpp == 8 ? rawfix::BmpPalette(8) : Bytes(), {});
    info.assign(file.begin() + 14, file.end());
    info.resize(40 + 1024, 0);
    const int pitch = ((w * bpp / 8) + 3) & ~3;
    bits.resize((size_t)pitch * h);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = (uint8_t)(i * 7 + 3);
  }
};

// A PNG chunk claiming about 1.9 GB that the file does not hold costs the
// platform decoder that much at once: the chain refuses it before the
// platform decoder sees it. The process's peak working set may not rise.
TEST_F(WicLoader, ChunksClaimingWhatTheFileLacksNeverReachThePlatformDecoder) {
  ImageLoadParams params;
  FillImageLoadParams(&params, 0);
  for (const char* type : {"tEXt", "iTXt", "sPLT"}) {
    SCOPED_TRACE(type);
    Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    rzimage::AddChunk(&png, "IHDR", rzimage::Ihdr(1, 1, 8, 2));
    rzimage::PutBe32(&png, 0x71000000);
    png.insert(png.end(), type, type + 4);
    PROCESS_MEMORY_COUNTERS before{}, after{};
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before));
    BaseImage image;
    EXPECT_EQ(-1, DecodeImageToBaseImage(&params, nullptr, png.data(), png.size(), 1, 0, 0, 0, &image, nullptr,
                                         nullptr));
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after));
    EXPECT_LT(after.PeakWorkingSetSize, before.PeakWorkingSetSize + (64u << 20));
  }
}

TEST(DibGraph, EightBitHeaderKeepsItsColourTable) {
  GivenDib given(5, 3, 8);
  Section s(CreateDIBGraph(given.info.data(), given.bits.data(), 0, nullptr));
  ASSERT_NE(s.dib, nullptr);
  EXPECT_EQ(s.bm.bmBitsPixel, 8);
  EXPECT_EQ(s.bm.bmHeight, 3);
  const std::vector<RGBQUAD> table = s.Table();
  ASSERT_EQ(table.size(), 256u);
  EXPECT_EQ(table[9].rgbRed, rawfix::PaletteColor(9).r);
  EXPECT_EQ(table[9].rgbBlue, rawfix::PaletteColor(9).b);
  // Bottom-up rows drawn into a top-down section: the last file row first.
  EXPECT_EQ(std::memcmp(s.Row(0), given.bits.data() + 2 * 8, 5), 0);
  EXPECT_EQ(std::memcmp(s.Row(2), given.bits.data(), 5), 0);
}

TEST(DibGraph, OtherHeadersGiveTwentyFourBitsAndMirrorFlips) {
  GivenDib given(3, 2, 24);
  Section plain(CreateDIBGraph(given.info.data(), given.bits.data(), 0, nullptr));
  Section mirrored(CreateDIBGraph(given.info.data(), given.bits.data(), 1, nullptr));
  ASSERT_NE(plain.dib, nullptr);
  ASSERT_NE(mirrored.dib, nullptr);
  EXPECT_EQ(plain.bm.bmBitsPixel, 24);
  for (int y = 0; y < 2; ++y) {
    const uint8_t* fileRow = given.bits.data() + (1 - y) * 12;
    EXPECT_EQ(std::memcmp(plain.Row(y), fileRow, 9), 0) << y;
    for (int x = 0; x < 3; ++x) EXPECT_EQ(std::memcmp(mirrored.Row(y) + 3 * x, fileRow + 3 * (2 - x), 3), 0) << x;
  }
}

TEST(DibGraph, ColourDataChoosesTheSection) {
  // A palette depth: the section's table is the colour data's palette.
  GivenDib pal(4, 2, 8);
  ColorData grey;
  std::memset(&grey, 0, sizeof grey);
  InitGray8ColorData(&grey);
  {
    Section s(CreateDIBGraph(pal.info.data(), pal.bits.data(), 0, &grey));
    ASSERT_NE(s.dib, nullptr);
    EXPECT_EQ(s.bm.bmBitsPixel, 8);
    const std::vector<RGBQUAD> table = s.Table();
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(table[77].rgbRed, 77);
    EXPECT_EQ(table[77].rgbGreen, 77);
  }
  // 32-bit colour data over a 24-bit header: a 24-bit section, and the
  // colour data becomes R8G8B8.
  GivenDib rgb(4, 2, 24);
  ColorData argb;
  std::memset(&argb, 0, sizeof argb);
  InitArgb32ColorData(&argb);
  {
    Section s(CreateDIBGraph(rgb.info.data(), rgb.bits.data(), 0, &argb));
    ASSERT_NE(s.dib, nullptr);
    EXPECT_EQ(s.bm.bmBitsPixel, 24);
    EXPECT_EQ(argb.BitDepth, 24);
    EXPECT_EQ(argb.PixelBytes, 3);
  }
  // 16 bits: bit fields with the colour data's masks.
  ColorData r565;
  std::memset(&r565, 0, sizeof r565);
  InitRgb565ColorData(&r565);
  {
    Section s(CreateDIBGraph(rgb.info.data(), rgb.bits.data(), 0, &r565));
    ASSERT_NE(s.dib, nullptr);
    EXPECT_EQ(s.bm.bmBitsPixel, 16);
    DIBSECTION ds{};
    ASSERT_EQ(::GetObjectA(s.dib, sizeof ds, &ds), (int)sizeof ds);
    EXPECT_EQ(ds.dsBmih.biCompression, (DWORD)BI_BITFIELDS);
    EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
    EXPECT_EQ(ds.dsBitfields[1], 0x07E0u);
    EXPECT_EQ(ds.dsBitfields[2], 0x001Fu);
    // Pixel (0, 0) from the last file row: blue, green, red bytes 0, 1, 2 of it.
    const uint8_t* p = rgb.bits.data() + 12;
    const uint16_t expected = (uint16_t)((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
    uint16_t got;
    std::memcpy(&got, s.Row(0), 2);
    EXPECT_EQ(got, expected) << std::hex << ds.dsBitfields[0] << " " << ds.dsBitfields[1];
  }
  // Missing input gives no section.
  EXPECT_EQ(CreateDIBGraph(nullptr, rgb.bits.data(), 0, nullptr), nullptr);
  EXPECT_EQ(CreateDIBGraph(rgb.info.data(), nullptr, 0, nullptr), nullptr);
}

}  // namespace
