// Video-frame and JPEG speed, run by hand
// (scripts/wine/run <build>/bin/yuv_jpeg_bench.exe):
//  - each YUV layout converted from a 1920 x 1080 frame (the goal is under
//    8 ms a frame on one core), and the splitters for comparison;
//  - a 1920 x 1080 photo-like JPEG (4:2:0, quality 90) through the engine's
//    loader and through plain libjpeg over the same bytes in memory, output
//    checked identical first.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "Image/RzBaseImage.h"
#include "Files/RzFileStream.h"
#include "Image/RzImageDecode.h"
#include "Core/RzMemory.h"
#include "Movie/RzYuv.h"

using namespace ReRaz;

namespace {

// 1920 divides by 4 and 1080 by 2, so whole chroma groups cover the frame in every layout and no
// pixel is left out of the timing.
constexpr int kW = 1920, kH = 1080;

// Stateless hash: shifts and wrapping 32-bit multiplies spread an index over all bits, so a given
// index yields the same value on every run. Mix(0) stays 0.
uint32_t Mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  return v ^ (v >> 16);
}

// A frame of any layout: 2 x w x h bytes cover the largest (the packed ones).
const std::vector<uint8_t>& FrameBytes() {
  // Built on the first call and then shared. The callers fetch it before their timed loops, so
  // filling the 4,147,200 bytes is never measured.
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> f((size_t)kW * kH * 2);
    // Dividing by 7 gives runs of seven equal bytes, which drift against the 2- and 4-byte chroma
    // groups, so neighbouring groups differ.
    for (size_t i = 0; i < f.size(); ++i) f[i] = (uint8_t)(Mix((uint32_t)i / 7) >> 8);
    return f;
  }();
  return frame;
}

using Converter = int (*)(const uint8_t*, int32_t, int32_t, BaseImage*);
using Splitter = int (*)(const uint8_t*, int32_t, int32_t, uint8_t*, uint8_t*);

// The destination is created once and reused, which keeps allocation out of the measured time. The
// converter arrives as an argument so that one body serves every layout.
void ConvertFrame(benchmark::State& state, Converter convert) {
  BaseImage dest;
  std::memset(&dest, 0, sizeof dest);
  if (CreateArgb32BaseImage(kW, kH, &dest) != 0) {
    state.SkipWithError("no destination");
    return;
  }
  const uint8_t* frame = FrameBytes().data();
  for (auto _ : state) {
    convert(frame, kW, kH, &dest);
    // Handing the pointer to DoNotOptimize and then clobbering memory makes the pixels count as
    // read; otherwise the compiler could drop work whose result nobody uses.
    benchmark::DoNotOptimize(dest.Pixels);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());  // frames
  DisposeBaseImage(&dest);
}

void SplitFrame(benchmark::State& state, Splitter split) {
  // One byte per pixel is enough chroma room for both splitters: YUY2 fills 1080 rows of 1920
  // bytes, NV12 only 540.
  std::vector<uint8_t> y((size_t)kW * kH), uv((size_t)kW * kH);
  const uint8_t* frame = FrameBytes().data();
  for (auto _ : state) {
    split(frame, kW, kH, y.data(), uv.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(ConvertFrame, NV11, ConvertNV11ToBgra)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertFrame, NV12, ConvertNV12ToBgra)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertFrame, YV12, ConvertYV12ToBgra)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertFrame, UYVY, ConvertUYVYToBgra)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertFrame, YUY2, ConvertYUY2ToBgra)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertFrame, YVYU, ConvertYVYUToBgra)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SplitFrame, NV12, SplitNV12ToPlanes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SplitFrame, YUY2, SplitYUY2ToPlanes)->Unit(benchmark::kMillisecond);

// ---- JPEG ---------------------------------------------------------------------------

// Smooth shading with detail: what a background picture looks like.
std::vector<uint8_t> EncodePhoto() {
  std::vector<uint8_t> rgb((size_t)kW * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // One noise value of 0 to 15 is shared by the three channels of a pixel.
      const uint32_t n = Mix((uint32_t)(y * kW + x)) & 15;
      uint8_t* p = &rgb[((size_t)y * kW + x) * 3];
      // Ramp, 40-pixel checkerboard and noise can pass 255 and then wrap: at x = 1919 the ramp is
      // 254, and 254 + 30 + 15 = 299 becomes 43, a hard edge.
      p[0] = (uint8_t)((x * 255 / kW + ((x / 40 + y / 40) & 1) * 30 + n) & 255);
      p[1] = (uint8_t)((y * 255 / kH + n) & 255);
      p[2] = (uint8_t)(((x + y) * 255 / (kW + kH)) ^ (uint8_t)(n * 3));
    }
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler must be in place before the create call, which may already report through
  // it. The standard handler exits the process on a fatal error, so the calls below return no
  // status to check.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer with size 0 makes jpeg_mem_dest allocate, and regrow, the output itself; the
  // caller then owns it and releases it with free.
  unsigned char* buffer = nullptr;
#if JPEG_LIB_VERSION >= 90
  size_t size = 0;  // the memory destination's count type since release 9
#else
  unsigned long size = 0;
#endif
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. The quality comes afterwards
  // because the defaults would overwrite it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &rgb[(size_t)c.next_scanline * kW * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Buffer and size hold their final values only after jpeg_finish_compress. The block is not part
  // of the compressor's own pools, so it outlives jpeg_destroy_compress.
  std::vector<uint8_t> out(buffer, buffer + size);
  free(buffer);
  return out;
}

const std::vector<uint8_t>& Photo() {
  static const std::vector<uint8_t> photo = EncodePhoto();
  return photo;
}

// Returns the loader's code, 0 for success. The image is zeroed first, so pixels it still holds
// must be disposed of before the call or their pointer is lost. The stream is closed whatever the
// result.
int EngineLoad(const std::vector<uint8_t>& file, BaseImage* image) {
  MemStream* mem = CreateMemStream(file.data(), file.size());
  LoaderStream stream{*GetMemStreamFuncSet(), mem};
  std::memset(image, 0, sizeof *image);
  const int r = LoadJpegImage(&stream, image, 0);
  stream.funcs.close(mem);
  return r;
}

// Plain libjpeg from memory into one RGB buffer.
bool PlainLoad(const std::vector<uint8_t>& file, std::vector<uint8_t>* rgb) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, const_cast<unsigned char*>(file.data()), (unsigned long)file.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // The output size and component count are settled by jpeg_start_decompress, so the pitch can't
  // be worked out earlier. Three components give 1920 * 3 = 5760 bytes.
  const size_t pitch = (size_t)d.output_width * d.output_components;
  // Costs nothing when the vector already has this size; an empty one allocates and zero-fills
  // 6,220,800 bytes here.
  rgb->resize(pitch * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = rgb->data() + pitch * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

void BM_JpegEngine(benchmark::State& state) {
  const std::vector<uint8_t>& file = Photo();
  // Same pixels as plain libjpeg (blue, green, red against red, green, blue).
  BaseImage image;
  std::vector<uint8_t> rgb;
  // The pitch must be exactly 5760 because the comparison below walks both buffers with one flat
  // index, which row padding would shift.
  if (EngineLoad(file, &image) != 0 || !PlainLoad(file, &rgb) || image.Pitch != kW * 3) {
    state.SkipWithError("decode failed");
    return;
  }
  for (size_t i = 0; i < rgb.size(); i += 3)
    if (image.Pixels[i] != rgb[i + 2] || image.Pixels[i + 1] != rgb[i + 1] || image.Pixels[i + 2] != rgb[i]) {
      state.SkipWithError("pixels differ");
      DisposeBaseImage(&image);
      return;
    }
  DisposeBaseImage(&image);
  for (auto _ : state) {
    EngineLoad(file, &image);
    benchmark::DoNotOptimize(image.Pixels);
    // Disposal belongs inside the loop, since the next EngineLoad zeroes the image. The time
    // therefore includes allocating and releasing the pixels.
    DisposeBaseImage(&image);
  }
  // The rate counts compressed file bytes, not decoded pixels.
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_JpegEngine)->Unit(benchmark::kMillisecond);

void BM_JpegPlainLibjpeg(benchmark::State& state) {
  const std::vector<uint8_t>& file = Photo();
  // Kept across iterations, so only the first decode pays for the allocation.
  std::vector<uint8_t> rgb;
  for (auto _ : state) {
    PlainLoad(file, &rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_JpegPlainLibjpeg)->Unit(benchmark::kMillisecond);

// Where the difference goes: plain libjpeg into a new buffer each time, and
// the engine allocator's part alone (a frame-sized block, every page touched).
void BM_JpegPlainFreshBuffer(benchmark::State& state) {
  const std::vector<uint8_t>& file = Photo();
  for (auto _ : state) {
    // Declared inside the loop so that allocation, zero-fill and release are all timed; the gap to
    // the benchmark above is the price of a new buffer.
    std::vector<uint8_t> rgb;
    PlainLoad(file, &rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_JpegPlainFreshBuffer)->Unit(benchmark::kMillisecond);

void BM_EngineAllocFrame(benchmark::State& state) {
  const size_t bytes = (size_t)kW * kH * 3;
  for (auto _ : state) {
    uint8_t* p = static_cast<uint8_t*>(RZ_ALLOC(bytes));
    // One write per 4096 bytes, 1519 in all, makes the system back the pages with real memory, as
    // a decode into the block would.
    for (size_t i = 0; i < bytes; i += 4096) p[i] = (uint8_t)i;
    benchmark::DoNotOptimize(p);
    RZ_FREE(p);
  }
}
BENCHMARK(BM_EngineAllocFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
