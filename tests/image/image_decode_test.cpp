// The decoding driver: load settings, the loader order, post-processing
// (mirror, premultiplied alpha, colour key), the companion alpha image, file
// and memory sources, and the module's start and end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "RawFixtures.h"
#include "Image/RzImageDecode.h"
#include "Core/RzMemory.h"

using namespace ReRaz;
namespace fs = std::filesystem;

namespace {

using WString = std::basic_string<WChar>;
// Converts a path to the WChar string the decoder's path arguments take; each branch must return
// the string type that matches WChar on its platform.
WString W(const fs::path& p) {
#ifdef _WIN32
  return p.wstring();
#else
  return p.u16string();
#endif
}

// A temporary folder removed at the end of the test.
struct TempDir {
  fs::path path;
  TempDir() {
    // The object's address seeds the generator, and the remainder gives a folder number from 0 to
    // 999999.
    path = fs::temp_directory_path() / ("rz_image_" + std::to_string(rztest::TestRng((uintptr_t)this).Next() % 1000000));
    fs::create_directories(path);
  }
  ~TempDir() {
    // With an error code remove_all reports failure instead of throwing, and an exception leaving
    // a destructor would end the process.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const fs::path p = path / name;
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is returned. Binary mode keeps Windows from expanding 0x0A bytes.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    return p;
  }
};

// A 2 x 1 RGBA PNG: (R 200, G 100, B 50, A 128) and (1, 2, 3, 255).
std::vector<uint8_t> RgbaPng() {
  // The leading 0 is the row's filter byte: 1 + 2 x 4 = 9 bytes of raw data.
  return rzimage::MakePng(rzimage::Ihdr(2, 1, 8, 6), {}, {0, 200, 100, 50, 128, 1, 2, 3, 255});
}
// A 3 x 1 RGB PNG with a magenta pixel in the middle.
std::vector<uint8_t> RgbPng() {
  return rzimage::MakePng(rzimage::Ihdr(3, 1, 8, 2), {}, {0, 10, 20, 30, 255, 0, 255, 40, 50, 60});
}

uint32_t Px(const BaseImage& image, int x) {
  // Starting from zero leaves the top byte 0 for a 3-byte pixel, so magenta reads as 0x00FF00FF.
  // Only the first row can be reached.
  uint32_t v = 0;
  std::memcpy(&v, image.Pixels + x * image.Color.PixelBytes, image.Color.PixelBytes);
  return v;
}

ImageLoadParams Params(int premultiply, int useKey, uint32_t key) {
  ImageLoadParams p;
  // Filling comes first because it writes these same three fields from the global settings; the
  // arguments then replace them.
  FillImageLoadParams(&p, 0);
  p.PremultiplyAlpha = premultiply;
  p.UseColorKey = useKey;
  p.ColorKey = key;
  return p;
}

int DecodeMemory(const ImageLoadParams& p, const std::vector<uint8_t>& bytes, BaseImage* out, int mirror = 0,
                 int keepKey = 0) {
  // The 1 after the size selects the memory source, so the path may be null; file loads pass 0
  // there and a path instead.
  return DecodeImageToBaseImage(&p, nullptr, bytes.data(), bytes.size(), 1, 0, mirror, keepKey, out, nullptr,
                                nullptr);
}

TEST(LoadSettings, FillCopiesTheGlobals) {
  ImageLoadParams p;
  SetPremultipliedAlphaOnLoad(0);
  FillImageLoadParams(&p, 1);
  EXPECT_EQ(p.HeaderOnly, 1);
  EXPECT_EQ(p.PremultiplyAlpha, 0);
  EXPECT_EQ(p.UserLoaderCount, 0);
  EXPECT_EQ(p.MemStreamFuncs.read, GetMemStreamFuncSet()->read);
  EXPECT_EQ(p.FileFuncs.open, GetFileStreamTable()->open);
  SetPremultipliedAlphaOnLoad(1);
  SetImageLoadColorKeyUse(1);
  // The top byte 0x12 must be gone from the filled settings, leaving 0xFF00FF.
  SetImageLoadColorKey(0x12FF00FF);
  FillImageLoadParams(&p, 0);
  EXPECT_EQ(p.PremultiplyAlpha, 1);
  EXPECT_EQ(p.UseColorKey, 1);
  EXPECT_EQ(p.ColorKey, 0xFF00FFu);
  // These settings are global and outlive the test, so they are put back to 0 for whatever runs
  // next.
  SetPremultipliedAlphaOnLoad(0);
  SetImageLoadColorKeyUse(0);
  SetImageLoadColorKey(0);
}

TEST(Driver, UserLoadersFirstThenTheChain) {
  ImageLoadParams p = Params(0, 0, 0);
  // Static, because a lambda that becomes a plain function pointer cannot capture a local
  // variable.
  static int calls = 0;
  // Returning -1 passes the data on to the next loader; the second returns 0, which ends the
  // search with two calls counted.
  p.UserLoaders[0] = [](LoaderStream*, BaseImage*) { ++calls; return -1; };
  p.UserLoaders[1] = [](LoaderStream* s, BaseImage* image) {
    ++calls;
    // Handed the stream at offset 0 and a cleared record.
    EXPECT_EQ(s->funcs.tell(s->handle), 0);
    EXPECT_EQ(image->Pixels, nullptr);
    InitArgb32ColorData(&image->Color);
    image->Width = image->Height = 1;
    image->Pitch = 4;
    image->Pixels = static_cast<uint8_t*>(RZ_CALLOC(4));
    return 0;
  };
  p.UserLoaderCount = 2;
  BaseImage image;
  ASSERT_EQ(DecodeMemory(p, {1, 2, 3}, &image), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(image.Width, 1);
  DisposeBaseImage(&image);
  // The two function pointers stay in the array, but a count of 0 keeps them out and the built-in
  // loaders read the PNG.
  p.UserLoaderCount = 0;
  ASSERT_EQ(DecodeMemory(p, RgbaPng(), &image), 0);
  EXPECT_EQ(Px(image, 1), 0xFF010203u);
  DisposeBaseImage(&image);
}

TEST(Driver, RefusedDataFailsAndLeavesTheOutImage) {
  const ImageLoadParams p = Params(1, 1, 0);
  BaseImage image;
  // A known pattern shows whether a refused decode wrote to the record: an untouched Width still
  // reads 0x5C5C5C5C.
  std::memset(&image, 0x5C, sizeof image);
  // Taken before both failing calls, so any block they leave allocated shows up as a higher count
  // at the end.
  const uint32_t live = GetAllocCount();
  EXPECT_EQ(DecodeMemory(p, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, &image), -1);
  EXPECT_STREQ(ImageRefusalName(LastImageRefusal()), "not_this_format");
  EXPECT_EQ(image.Width, 0x5C5C5C5C);
  EXPECT_EQ(DecodeImageToBaseImage(&p, nullptr, nullptr, 0, 1, 0, 0, 0, &image, nullptr, nullptr), -1);
  EXPECT_STREQ(ImageRefusalName(LastImageRefusal()), "bad_argument");
  EXPECT_EQ(GetAllocCount(), live);
}

// The chain's reason is the first firm one of a loader that recognised the
// data, not the last loader's "not this format"; a loader that leaves the data
// to another (the own PNG decoder, interlaced images) only speaks when no
// other does; a success leaves nothing recorded.
TEST(Driver, RefusalReasonComesFromTheLoaderThatRecognisedTheData) {
  const uint32_t noMasks[3] = {0, 0, 0};
  // A row of three 24-bit pixels takes 9 bytes, padded to 12, so two rows need the 24 bytes given.
  const std::vector<uint8_t> bmp = rawfix::MakeBmp(3, 2, false, 24, 0, 40, noMasks, {}, std::vector<uint8_t>(24, 1));
  std::vector<uint8_t> shortBmp = bmp;
  shortBmp.pop_back();
  std::vector<uint8_t> hugeBmp = bmp;
  // Offset 18 is the width: 14 bytes of file header, then the 4-byte size field of the info
  // header.
  rawfix::Set32(&hugeBmp, 18, 0x7FFFFFFF);
  std::vector<uint8_t> greyTga = rawfix::TgaFile(rawfix::TgaFixtures()[0]);
  // Byte 2 of a TGA header is the image type, and 3 means uncompressed grey.
  greyTga[2] = 3;
  const std::vector<uint8_t> interlaced = rzimage::MakePng(rzimage::Ihdr(1, 1, 8, 6, 0, 0, 1), {}, {0, 1, 2, 3, 4});
  std::vector<uint8_t> interlacedBadCrc = interlaced;
  // IEND fills the final 12 bytes (length, type and CRC, 4 each), so size - 13 is the byte just
  // before it.
  interlacedBadCrc[interlacedBadCrc.size() - 13] ^= 0xFF;  // the IDAT CRC's last byte
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    int result;
    const char* why;
  } cases[] = {
      {"BMP cut short", shortBmp, -1, "truncated"},
      {"BMP over the limits (no later loader tries)", hugeBmp, -1, "over_limits"},
      {"grey TGA, read by no loader", greyTga, -1, "unsupported"},
      {"interlaced PNG with a bad CRC: libpng's reason", interlacedBadCrc, -1, "corrupt"},
      {"interlaced PNG: libpng reads it", interlaced, 0, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordImageRefusal(ImageRefusal::StreamFailed);  // cleared when the decode starts
    BaseImage image;
    EXPECT_EQ(DecodeMemory(Params(0, 0, 0), c.file, &image), c.result);
    EXPECT_STREQ(ImageRefusalName(LastImageRefusal()), c.why);
    // A refused decode leaves the record as it was, so only a successful one has pixels to
    // release.
    if (c.result == 0) DisposeBaseImage(&image);
  }
}

TEST(Driver, PremultiplyAndColourKey) {
  BaseImage image;
  // Alpha present: premultiplied.
  ASSERT_EQ(DecodeMemory(Params(1, 1, 0), RgbaPng(), &image), 0);
  // Each colour is scaled by 128/255: 200 gives 100 (0x64), 100 gives 50 (0x32) and 50 gives 25
  // (0x19), while alpha stays 0x80.
  EXPECT_EQ(Px(image, 0), 0x80643219u);
  DisposeBaseImage(&image);
  // No alpha and the colour key on: A8R8G8B8 with the key cleared.
  ASSERT_EQ(DecodeMemory(Params(1, 1, 0xFF00FF), RgbPng(), &image), 0);
  EXPECT_TRUE(IsArgb32ColorData(&image.Color));
  EXPECT_EQ(Px(image, 0), 0xFF0A141Eu);
  EXPECT_EQ(Px(image, 1), 0x00000000u);
  EXPECT_EQ(Px(image, 2), 0xFF28323Cu);
  DisposeBaseImage(&image);
  // Keep-colour-key: premultiplied instead, which leaves an image without
  // alpha as it is (magenta kept).
  ASSERT_EQ(DecodeMemory(Params(1, 1, 0xFF00FF), RgbPng(), &image, 0, 1), 0);
  EXPECT_EQ(image.Color.PixelBytes, 3);
  EXPECT_EQ(Px(image, 1), 0xFF00FFu);
  DisposeBaseImage(&image);
  // Premultiplication off: no key at load time.
  ASSERT_EQ(DecodeMemory(Params(0, 1, 0xFF00FF), RgbPng(), &image), 0);
  EXPECT_EQ(image.Color.PixelBytes, 3);
  DisposeBaseImage(&image);
  // The default key 0x000000 makes pure black transparent in an 8-bit grey image.
  const std::vector<uint8_t> grey = rzimage::MakePng(rzimage::Ihdr(2, 1, 8, 0), {}, {0, 0, 9});
  ASSERT_EQ(DecodeMemory(Params(1, 1, 0), grey, &image), 0);
  // Grey 0 matches the key and loses its alpha too; grey 9 becomes 0x090909 with full alpha.
  EXPECT_EQ(Px(image, 0), 0u);
  EXPECT_EQ(Px(image, 1), 0xFF090909u);
  DisposeBaseImage(&image);
}

TEST(Driver, MirrorAndHeaderOnly) {
  BaseImage image;
  ASSERT_EQ(DecodeMemory(Params(0, 0, 0), RgbaPng(), &image, 1), 0);
  // Mirroring swaps the two pixels of the row, so the opaque one now comes first.
  EXPECT_EQ(Px(image, 0), 0xFF010203u);
  DisposeBaseImage(&image);
  ImageLoadParams p = Params(1, 1, 0);
  p.HeaderOnly = 1;
  // Mirroring is requested as well, but there are no pixels to turn, and none to dispose of
  // afterwards.
  ASSERT_EQ(DecodeMemory(p, RgbPng(), &image, 1), 0);
  EXPECT_EQ(image.Pixels, nullptr);
  EXPECT_EQ(image.Width, 3);
  EXPECT_EQ(image.Color.PixelBytes, 3);  // no colour keying in header-only mode
}

TEST(Driver, FilesByContentAndTheAlphaCompanion) {
  TempDir dir;
  // PNG data under a .bmp name: the load succeeds only if the content, not the extension, picks
  // the loader.
  const fs::path bmpNamed = dir.Write("x.bmp", RgbaPng());
  const fs::path image = dir.Write("image.png", RgbPng());
  const ImageLoadParams p = Params(0, 0, 0);
  BaseImage main, alpha;
  ASSERT_EQ(DecodeImageToBaseImage(&p, W(bmpNamed).c_str(), nullptr, 0, 0, 0, 0, 0, &main, nullptr, nullptr), 0);
  EXPECT_EQ(Px(main, 1), 0xFF010203u);
  DisposeBaseImage(&main);

  // The result 1 means the main image loaded without an alpha image, here because image_a.png does
  // not exist yet; only main is disposed.
  EXPECT_EQ(LoadImageWithAlphaFile(&p, W(image).c_str(), nullptr, 0, 0, nullptr, 0, 0, &main, &alpha, 0, 0), 1);
  DisposeBaseImage(&main);
  dir.Write("image_a.png", RgbaPng());
  ASSERT_EQ(LoadImageWithAlphaFile(&p, W(image).c_str(), nullptr, 0, 0, nullptr, 0, 0, &main, &alpha, 0, 0), 0);
  // The companion is 2 pixels wide and the main image 3, so the widths prove which file went into
  // which record.
  EXPECT_EQ(main.Width, 3);
  EXPECT_EQ(alpha.Width, 2);
  DisposeBaseImage(&main);
  DisposeBaseImage(&alpha);
  // Memory alpha image; other modes only load the main image.
  const std::vector<uint8_t> a = RgbaPng();
  ASSERT_EQ(LoadImageWithAlphaFile(&p, W(image).c_str(), nullptr, 0, 0, a.data(), a.size(), 1, &main, &alpha, 0, 0), 0);
  DisposeBaseImage(&main);
  DisposeBaseImage(&alpha);
  EXPECT_EQ(LoadImageWithAlphaFile(&p, W(image).c_str(), nullptr, 0, 0, a.data(), a.size(), 2, &main, &alpha, 0, 0), 1);
  DisposeBaseImage(&main);
  // With no record to receive it, the alpha image is skipped although image_a.png is now on disk.
  EXPECT_EQ(LoadImageWithAlphaFile(&p, W(image).c_str(), nullptr, 0, 0, nullptr, 0, 0, &main, nullptr, 0, 0), 1);
  DisposeBaseImage(&main);
  EXPECT_EQ(LoadImageWithAlphaFile(&p, W(dir.path / "missing.png").c_str(), nullptr, 0, 0, nullptr, 0, 0, &main,
                                   &alpha, 0, 0),
            -1);
}

TEST(AlphaFileName, Table) {
  struct Row {
    const char16_t* in;
    const char16_t* out;
  };
  // The suffix goes before the last dot, but only a dot after the last slash or backslash counts:
  // in dir.old/image the dot belongs to the folder.
  const Row rows[] = {
      {u"image.png", u"image_a.png"},
      {u"sys/a0001.png", u"sys/a0001_a.png"},
      {u"dir.old/image", u"dir.old/image_a"},
      {u"dir.old\\image", u"dir.old\\image_a"},
      {u"noext", u"noext_a"},
      {u"a.b.c", u"a.b_a.c"},
      {u"", u"_a"},
  };
  for (const Row& row : rows) {
    WChar in[64], out[64];
    size_t n = 0;
    for (; row.in[n]; ++n) in[n] = (WChar)row.in[n];
    in[n] = 0;
    // The size is in bytes, not characters.
    ASSERT_EQ(MakeAlphaImageFileName(in, out, sizeof out), 0);
    WString expected;
    for (size_t i = 0; row.out[i]; ++i) expected.push_back((WChar)row.out[i]);
    EXPECT_EQ(WString(out), expected);
  }
  WChar in[] = {'i', 'm', 'g', '.', 'p', 'n', 'g', 0};
  WChar small[5];
  small[4] = 0x7777;
  // Room for four characters holds "img" and its terminator; the marker in small[4] must survive,
  // showing that nothing is written past the given size.
  MakeAlphaImageFileName(in, small, 4 * sizeof(WChar));
  EXPECT_EQ(WString(small), W(fs::path("img")));
  EXPECT_EQ(small[4], 0x7777);
}

TEST(Module, StartsAndEndsOnce) {
  const int ready = IsBaseImageModuleReady();
  // The module may already be running in this process, so it is stopped first to give the checks
  // below a known start.
  if (ready) {
    ASSERT_EQ(TerminateBaseImageModule(), 0);
  }
  EXPECT_EQ(TerminateBaseImageModule(), -1);
  EXPECT_EQ(InitializeBaseImageModule(), 0);
  EXPECT_EQ(InitializeBaseImageModule(), -1);
  // The table must be filled once the module has started: 255 x 128 / 255 = 128.
  EXPECT_EQ(MulDiv255Table[255][128], 128);
  EXPECT_EQ(TerminateBaseImageModule(), 0);
}

}  // namespace
