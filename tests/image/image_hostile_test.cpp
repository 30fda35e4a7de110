// Hostile pictures, each decoded through the whole decoder chain in a child
// process: files of a few bytes that declare huge images, claim data they do
// not hold, carry samples nobody reads or make a library warn without end.
// The child's resident memory may rise by no more than the output image and
// the load's working set (and a margin for the sanitizers' own books), and
// every file is refused, or loaded, with a line in the log saying why.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ChildPeak.h"
#include "ImageTestSupport.h"
#include "RawFixtures.h"
#include "Image/RzImageDecode.h"
#include "Image/RzImageLimits.h"

using namespace ReRaz;
using rawfix::Bytes;

namespace {

constexpr uint64_t kMiB = 1ull << 20;
// What the sanitizer adds: its shadow of every block the engine maps (an
// eighth of it, cleared when mapped) and its runtime's own books.
uint64_t SanitizerMargin(uint64_t output) { return output / 8 + 8 * kMiB; }

// Deflate of `zeros` zero bytes, made a block at a time.
Bytes DeflateZeros(uint64_t zeros) {
  z_stream z{};
  deflateInit(&z, 1);
  std::vector<uint8_t> in(1 << 16, 0), out(1 << 16);
  Bytes packed;
  int flush = Z_NO_FLUSH;
  do {
    const uInt take = zeros < in.size() ? (uInt)zeros : (uInt)in.size();
    zeros -= take;
    flush = zeros ? Z_NO_FLUSH : Z_FINISH;
    z.next_in = in.data();
    z.avail_in = take;
    do {
      z.next_out = out.data();
      z.avail_out = (uInt)out.size();
      deflate(&z, flush);
      packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return packed;
}

// 8-bit grey TIFF with `samples` samples a pixel in one deflated strip that
// holds only a few bytes of it.
Bytes TiffManySamples(uint32_t side, uint16_t samples) {
  rawfix::TiffLayout t;
  t.width = t.height = side;
  t.samples = samples;
  t.photometric = 1;  // grey, black at 0
  t.compression = 8;
  t.alpha = false;
  t.strips = {DeflateZeros(100)};
  return rawfix::MakeTiff(t);
}

// RGBA TIFF whose one deflated strip is the whole image.
Bytes TiffTallStrip(uint32_t width, uint32_t height) {
  rawfix::TiffLayout t;
  t.width = width;
  t.height = height;
  t.compression = 8;
  t.strips = {DeflateZeros((uint64_t)width * height * 4)};
  return rawfix::MakeTiff(t);
}

// A PNG whose only chunk after IHDR claims about 1.9 GB and holds nothing.
Bytes PngChunkClaim(const char* type) {
  Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  rzimage::AddChunk(&png, "IHDR", rzimage::Ihdr(1, 1, 8, 2, 0, 0, 1));
  rzimage::PutBe32(&png, 0x71000000);
  png.insert(png.end(), type, type + 4);
  return png;
}

// A valid RGBA PNG of zeros: rows of `width` pixels after their filter
// bytes, deflated, in IDAT chunks of 1 MB.
Bytes PngOfZeros(uint32_t width, uint32_t height) {
  const Bytes packed = DeflateZeros(((uint64_t)width * 4 + 1) * height);
  Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  rzimage::AddChunk(&png, "IHDR", rzimage::Ihdr(width, height, 8, 6, 0, 0, 0));
  for (size_t at = 0; at < packed.size(); at += 1 << 20)
    rzimage::AddChunk(&png, "IDAT",
                      Bytes(packed.begin() + (long)at, packed.begin() + (long)std::min(packed.size(), at + (1 << 20))));
  rzimage::AddChunk(&png, "IEND", {});
  return png;
}

// A PNG with `chunks` private chunks whose CRCs are wrong: libpng warns about each.
Bytes PngManyBadChunks(int chunks) {
  // Interlaced 2 x 2 RGB: passes 1, 6 and 7 hold rows of 1, 1 and 2 pixels,
  // each after its filter byte.
  const Bytes raw(4 + 4 + 7, 0);
  Bytes png = rzimage::MakePng(rzimage::Ihdr(2, 2, 8, 2, 0, 0, 1), {}, raw);
  const Bytes tail(png.end() - 12, png.end());  // IEND
  png.resize(png.size() - 12);
  for (int i = 0; i < chunks; ++i) {
    rzimage::AddChunk(&png, "prVt", {1, 2, 3});
    png[png.size() - 1] ^= 0xFF;
  }
  png.insert(png.end(), tail.begin(), tail.end());
  return png;
}

// A 16 x 16 progressive colour JPEG, then its frame header made to say
// side x side: the scans that follow cover almost nothing of it.
Bytes ProgressiveJpeg(uint16_t side) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = c.image_height = 16;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(16 * 3, 128);
  while (c.next_scanline < 16) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes file(buffer, buffer + size);
  free(buffer);
  for (size_t i = 0; i + 9 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xC2) {
      file[i + 5] = file[i + 7] = (uint8_t)(side >> 8);
      file[i + 6] = file[i + 8] = (uint8_t)side;
      break;
    }
  return file;
}

// A bottom-up run-length TGA (true colour, or colour-mapped with a 256-entry
// map) whose data ends after one packet.
Bytes TgaRleBomb(int width, int height, bool mapped) {
  Bytes f = rawfix::TgaHeader(0, mapped ? 1 : 0, mapped ? 9 : 10, 0, mapped ? 256 : 0, mapped ? 32 : 0, width,
                              height, mapped ? 8 : 32, 0);
  if (mapped)
    for (int i = 0; i < 256; ++i) rawfix::PutN(&f, 0xFF000000u | (uint32_t)i * 0x010101u, 4);
  f.push_back(0xFF);  // 128 copies of one value
  if (mapped) f.push_back(7);
  else rawfix::PutN(&f, 0xFF112233u, 4);
  return f;
}

// A bottom-up run-length BMP of 8-bit indices whose runs end long before
// its rows do.
Bytes BmpRleBomb(int width, int height) {
  const uint32_t noMasks[3] = {0, 0, 0};
  Bytes runs;
  for (int i = 0; i < 120; ++i) runs.insert(runs.end(), {255, (uint8_t)i});
  return rawfix::MakeBmp(width, height, false, 8, 1, 40, noMasks, rawfix::BmpPalette(8), runs);
}

// A bottom-up 24-bit BMP with all its rows: a legitimate picture, turned
// top-down in place.
Bytes BmpBottomUp(int width, int height) {
  const uint32_t noMasks[3] = {0, 0, 0};
  return rawfix::MakeBmp(width, height, false, 24, 0, 40, noMasks, {}, Bytes((size_t)width * 3 * height, 0x5A));
}

struct HostileCase {
  const char* name;
  std::function<Bytes()> make;
  bool loads;
  const char* logText;  // a line that must be in the log
};

// The chain over a memory image, as the graphics front-end runs it (no
// premultiplication, so the loader alone holds memory). detail: the output
// image's bytes.
int64_t DecodeChain(const Bytes& file, int headerOnly, uint64_t* outputBytes) {
  ImageLoadParams params;
  FillImageLoadParams(&params, headerOnly);
  BaseImage image;
  std::memset(&image, 0, sizeof image);
  const int r = DecodeImageToBaseImage(&params, nullptr, file.data(), file.size(), 1, 0, 0, 0, &image, nullptr,
                                       nullptr);
  *outputBytes = r == 0 ? (uint64_t)image.Pitch * (uint64_t)image.Height : 0;
  DisposeBaseImage(&image);
  return r;
}

void RunHostile(const HostileCase& c) {
  SCOPED_TRACE(c.name);
  const Bytes file = c.make();
  for (int headerOnly = 1; headerOnly >= 0; --headerOnly) {
    const rztest::ChildPeak run =
        rztest::RunMeasured([&](uint64_t* output) { return DecodeChain(file, headerOnly, output); });
    ASSERT_TRUE(run.ran) << run.stderrText.substr(0, 2000);
    EXPECT_EQ(run.result, c.loads ? 0 : -1) << (headerOnly ? "header-only" : "full");
    const uint64_t output = headerOnly ? 0 : run.detail;
    const uint64_t allowed = output + GetImageLoadWorkingSetLimit() + SanitizerMargin(output);
    EXPECT_LE(run.peakGrowth, allowed) << (headerOnly ? "header-only" : "full") << ", output " << run.detail;
    // Refusals say why in both modes; what a full load found in the data,
    // the full load says.
    if (!c.loads || !headerOnly) EXPECT_NE(run.stderrText.find(c.logText), std::string::npos) << run.stderrText;
  }
}

const HostileCase kCases[] = {
    // libtiff sized its strip buffer by 1601 samples a pixel (420 MB here).
    {"TIFF with 1601 samples a pixel", [] { return TiffManySamples(512, 1601); }, false, "samples per pixel"},
    // A strip as tall as the image was held twice besides the image.
    {"TIFF of 128 MB in one strip", [] { return TiffTallStrip(4096, 8192); }, true, ""},
    // The progressive image's coefficients need about 4 GB.
    {"progressive JPEG of 26000 x 26000", [] { return ProgressiveJpeg(26000); }, false, "JPEG: decoding needs"},
    // Its rows were decoded into one buffer and turned into a second.
    {"run-length TGA of 128 MB", [] { return TgaRleBomb(8192, 4096, false); }, true, "TGA: run-length data ends"},
    {"colour-mapped run-length TGA of 128 MB", [] { return TgaRleBomb(8192, 4096, true); }, true,
     "TGA: run-length data ends"},
    {"run-length BMP of 128 MB", [] { return BmpRleBomb(8192, 16384); }, true, "BMP: run-length data ends"},
    // Read whole, then copied row by row into a second buffer.
    {"bottom-up BMP of 128 MB", [] { return BmpBottomUp(4096, 10923); }, true, ""},
    // The working set limits waste, not images: one twice its size loads.
    {"PNG of 128 MB", [] { return PngOfZeros(4096, 8192); }, true, ""},
};

TEST(HostileImages, EachLoadStaysWithinItsImageAndTheWorkingSet) {
  for (const HostileCase& c : kCases) RunHostile(c);
}

TEST(HostileImages, PngChunksClaimingDataTheFileLacksAreRefusedBeforeLibpngSizesThem) {
  // The own decoder refuses them; libpng would make each chunk's buffer
  // before it read a byte of it.
  for (const char* type : {"tEXt", "iTXt", "zTXt", "pCAL", "eXIf", "sCAL", "sPLT", "iCCP"}) {
    const HostileCase c{type, [type] { return PngChunkClaim(type); }, false, "claims 1895825408 bytes"};
    RunHostile(c);
  }
}

TEST(HostileImages, DecoderMessagesAreCappedPerLoad) {
  struct Flood {
    const char* name;
    Bytes file;
    const char* prefix;
  };
  rawfix::TiffLayout t;
  t.width = t.height = 2;
  t.unknownTags = 3000;
  t.strips = {Bytes(16, 0x40)};
  const Flood floods[] = {
      {"TIFF with 3000 private tags", rawfix::MakeTiff(t), "TIFF: "},
      {"PNG with 3000 damaged chunks", PngManyBadChunks(3000), "PNG: "},
  };
  for (const Flood& f : floods) {
    SCOPED_TRACE(f.name);
    const rztest::ChildPeak run = rztest::RunMeasured([&](uint64_t* output) { return DecodeChain(f.file, 0, output); });
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.result, 0);
    size_t lines = 0;
    for (size_t at = 0; (at = run.stderrText.find(f.prefix, at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, (size_t)DecoderLog::kDecoderLogLines + 1) << run.stderrText;
    EXPECT_NE(run.stderrText.find("more messages about this image not logged"), std::string::npos);
  }
}

}  // namespace
