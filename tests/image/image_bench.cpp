// Image speed, run by hand (scripts/wine/run <build>/bin/image_bench.exe):
//  - a 2048 x 2048 RGBA sprite sheet through the engine's PNG decoder and
//    through plain libpng on the same file (pixels checked identical first);
//  - the A8R8G8B8 -> A8B8G8R8 row conversion against memcpy;
//  - alpha premultiplication.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Image/RzBaseImage.h"
#include "Files/RzFileStream.h"
#include "Image/RzImageDecode.h"
#include "Image/RzPixelConvert.h"

using namespace ReRaz;

namespace {

// One decoded image is 2048 * 2048 * 4 = 16,777,216 bytes. The 32 in SheetRgba's cell number is
// this side divided by the cell size of 64, so the two change together.
constexpr int kSide = 2048;

// Scrambles the bits of v, modulo 2^32. It has no state, so the sheet is the same on each run.
// Mix(0) is 0, which leaves cell 0 of the sheet empty.
uint32_t Mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  return v ^ (v >> 16);
}

// Sprites on a transparent sheet: 64 x 64 cells, each a shaded disc with an
// outline and some texture, a few cells left empty.
std::vector<uint8_t> SheetRgba() {
  std::vector<uint8_t> px((size_t)kSide * kSide * 4, 0);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Position relative to the cell's centre, -32 to 31, and the cell's number: x = 70 in the
      // top row gives cx = -26 in cell 1.
      const int cx = x % 64 - 32, cy = y % 64 - 32, cell = (y / 64) * 32 + x / 64;
      if (Mix(cell) % 7 == 0) continue;
      // The radius is 20 to 29, so a disc stays inside its cell with a transparent margin.
      const int d2 = cx * cx + cy * cy, r = 20 + (int)(Mix(cell * 3) % 10);
      if (d2 > r * r) continue;
      uint8_t* p = &px[((size_t)y * kSide + x) * 4];
      const uint32_t base = Mix(cell * 7);
      // Falls from 255 at the centre to 127 at the rim, where d2 equals r * r.
      const int shade = 255 - d2 * 128 / (r * r);
      const bool edge = d2 > (r - 2) * (r - 2);
      const int grain = (int)(Mix((uint32_t)(x * 131 + y * 7)) & 7);
      p[0] = edge ? 20 : (uint8_t)(((base & 0xFF) * shade >> 8) + grain);
      p[1] = edge ? 20 : (uint8_t)(((base >> 8 & 0xFF) * shade >> 8) + grain);
      p[2] = edge ? 30 : (uint8_t)(((base >> 16 & 0xFF) * shade >> 8) + grain);
      // The outline is opaque; the inside has one alpha per cell, from 200 to 255.
      p[3] = edge ? 255 : (uint8_t)(200 + (base >> 24) % 56);
    }
  return px;
}

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Compresses the sheet with libpng's default settings, row by row. A libpng error aborts the
// program, since nothing could be measured without the file.
std::vector<uint8_t> EncodeSheet() {
  const std::vector<uint8_t> rgba = SheetRgba();
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &file, Append, nullptr);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kSide; ++y) png_write_row(png, const_cast<png_bytep>(&rgba[(size_t)y * kSide * 4]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file;
}

// Encoded on the first call and then shared, so the decoders all read the same bytes.
// CheckIdentical makes that first call, outside the timed loops.
const std::vector<uint8_t>& Sheet() {
  static const std::vector<uint8_t> file = EncodeSheet();
  return file;
}

// Read position in a PNG held in memory; the vector is borrowed and must outlive the read.
struct MemReader {
  const std::vector<uint8_t>* data;
  size_t offset;
};
void ReadMem(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in PlainLibpng, so the copy below can't run
  // past the data.
  if (r->offset + length > r->data->size()) png_error(png, "short");
  std::memcpy(out, r->data->data() + r->offset, length);
  r->offset += length;
}

// Plain libpng into a B, G, R, A buffer.
std::vector<uint8_t> PlainLibpng(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> pixels((size_t)kSide * kSide * 4);
  std::vector<png_bytep> rows(kSide);
  for (int y = 0; y < kSide; ++y) rows[y] = &pixels[(size_t)y * kSide * 4];
  MemReader reader{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_read_fn(png, &reader, ReadMem);
  png_read_info(png, info);
  // Must come before png_read_update_info, which applies the requested transforms. The file holds
  // R, G, B, A, while the engine's pixels are compared as B, G, R, A.
  png_set_bgr(png);
  png_read_update_info(png, info);
  png_read_image(png, rows.data());
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

// Runs one loader over the file through a memory stream and closes the stream again. Callers take
// 0 as success and dispose of the image themselves.
int DecodeEngine(ImageLoaderFunc loader, const std::vector<uint8_t>& file, BaseImage* image) {
  MemStream* mem = CreateMemStream(file.data(), file.size());
  LoaderStream stream{*GetMemStreamFuncSet(), mem};
  std::memset(image, 0, sizeof *image);
  const int r = loader(&stream, image, 0);
  stream.funcs.close(mem);
  return r;
}

// The PNG benchmarks call this before their loops, so it stays out of the timing. The work is done
// once per process, and a mismatch ends the run with exit code 1.
void CheckIdentical() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::vector<uint8_t> expected = PlainLibpng(Sheet());
  for (ImageLoaderFunc loader : {LoadPngImageOwnDecoder, LoadPngImageLibpng}) {
    BaseImage image;
    // The pitch is checked before the bytes, because one memcmp over the whole buffer is right
    // only for rows without padding.
    if (DecodeEngine(loader, Sheet(), &image) != 0 || image.Pitch != kSide * 4 ||
        std::memcmp(image.Pixels, expected.data(), expected.size()) != 0) {
      std::fprintf(stderr, "image_bench: decoded pixels differ from libpng's\n");
      std::exit(1);
    }
    DisposeBaseImage(&image);
  }
  std::printf("sheet: %zu bytes of PNG, %d x %d RGBA\n", Sheet().size(), kSide, kSide);
}

// Each iteration covers the stream, the decoding and the release of the image. The rate counts
// decoded bytes, not the size of the PNG.
void BM_PngEngineDecoder(benchmark::State& state) {
  CheckIdentical();
  for (auto _ : state) {
    BaseImage image;
    if (DecodeEngine(LoadPngImageOwnDecoder, Sheet(), &image) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.Pixels);
    DisposeBaseImage(&image);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)kSide * kSide * 4);
}
BENCHMARK(BM_PngEngineDecoder)->Unit(benchmark::kMillisecond);

void BM_PngPlainLibpng(benchmark::State& state) {
  CheckIdentical();
  // The result vector is allocated, zero-filled and freed within the timed loop.
  for (auto _ : state) benchmark::DoNotOptimize(PlainLibpng(Sheet()).data());
  state.SetBytesProcessed(state.iterations() * (int64_t)kSide * kSide * 4);
}
BENCHMARK(BM_PngPlainLibpng)->Unit(benchmark::kMillisecond);

void BM_PngEngineLibpngPath(benchmark::State& state) {
  CheckIdentical();
  for (auto _ : state) {
    BaseImage image;
    if (DecodeEngine(LoadPngImageLibpng, Sheet(), &image) != 0) state.SkipWithError("decode failed");
    DisposeBaseImage(&image);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)kSide * kSide * 4);
}
BENCHMARK(BM_PngEngineLibpngPath)->Unit(benchmark::kMillisecond);

// Source and destination of 16 MiB each. The source is noise derived from the byte index, the same
// on each run.
struct Pair {
  std::vector<uint8_t> src, dst;
  Pair() : src((size_t)kSide * kSide * 4), dst((size_t)kSide * kSide * 4) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = (uint8_t)Mix((uint32_t)i);
  }
};

void BM_ArgbToAbgr(benchmark::State& state) {
  // Static because the library may call the function several times while it settles the iteration
  // count; the buffers are then filled just once.
  static Pair p;
  ColorData argb, abgr;
  InitArgb32ColorData(&argb);
  InitAbgr32ColorData(&abgr);
  PixelConvertJob job;
  job.DestPixels = p.dst.data();
  job.DestPitch = kSide * 4;
  job.DestColor = &abgr;
  job.SrcPixels = p.src.data();
  job.SrcPitch = kSide * 4;
  job.SrcColor = &argb;
  job.SrcRect = PixelRect{0, 0, kSide, kSide};
  for (auto _ : state) {
    ConvertPixelFormatBlt(job);
    // Makes the compiler treat the written pixels as used, so the work can't be optimised away.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)p.src.size());
}
BENCHMARK(BM_ArgbToAbgr)->Unit(benchmark::kMicrosecond);

// Copies as many bytes as BM_ArgbToAbgr converts, so the two rates compare directly.
void BM_Memcpy(benchmark::State& state) {
  static Pair p;
  for (auto _ : state) {
    std::memcpy(p.dst.data(), p.src.data(), p.src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)p.src.size());
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_Premultiply(benchmark::State& state) {
  BaseImage image;
  std::memset(&image, 0, sizeof image);
  CreateArgb32BaseImage(kSide, kSide, &image);
  const std::vector<uint8_t> rgba = SheetRgba();
  for (auto _ : state) {
    state.PauseTiming();
    // Premultiplying works in place, so each iteration needs fresh pixels, or it would multiply
    // its own result again. The copy isn't timed. Red and blue end up swapped, but alpha is the
    // fourth byte in both layouts.
    std::memcpy(image.Pixels, rgba.data(), rgba.size());
    state.ResumeTiming();
    PremultiplyBaseImageAlpha(&image);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)rgba.size());
  DisposeBaseImage(&image);
}
BENCHMARK(BM_Premultiply)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
