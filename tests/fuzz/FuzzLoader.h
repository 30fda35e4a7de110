// Runs one image loader over arbitrary bytes in both modes and checks the
// loader contract: a result of 0 or -1, pixels only after a full success,
// a buffer that covers every row, nothing left allocated. Block-compressed
// results are expanded as the graphics front-end would.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RzImageDecode.h"
#include "RzMemory.h"

// Run-length formats may rightly declare a picture of gigabytes in a few
// bytes; the loaders allow that (up to kMaxImageBytes), but the fuzzer's
// memory does not: such inputs are skipped by the callers.
constexpr uint64_t kFuzzMaxPixels = 1u << 18;

// exactPitch: the loader promises rows without padding (Pitch equal to the
// row's bytes), not only rows that fit.
inline void FuzzOneLoader(ReRaz::ImageLoaderFunc loader, const uint8_t* data, size_t size, bool exactPitch = false) {
  using namespace ReRaz;
  const uint32_t live = GetAllocCount();
  for (int headerOnly = 1; headerOnly >= 0; --headerOnly) {
    MemStream* mem = CreateMemStream(data, size);
    LoaderStream stream{*GetMemStreamFuncSet(), mem};
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    const int r = loader(&stream, &image, headerOnly);
    stream.funcs.close(mem);
    if (r != 0 && r != -1) std::abort();
    if (r != 0 && image.Pixels) std::abort();
    if (r != 0) continue;
    if (image.Width <= 0 || image.Height <= 0) std::abort();
    if ((image.Pixels == nullptr) != (headerOnly != 0)) std::abort();
    if (image.Pixels && image.Color.FormatType == 0) {
      const int rowBytes = image.Width * image.Color.PixelBytes;
      if (exactPitch ? image.Pitch != rowBytes : image.Pitch < rowBytes) std::abort();
      volatile uint8_t last = image.Pixels[(size_t)image.Pitch * (image.Height - 1) +
                                           (size_t)image.Width * image.Color.PixelBytes - 1];
      (void)last;
    }
    if (image.Pixels && image.Color.FormatType >= 1 && image.Color.FormatType <= 5) {
      if (DecompressDxtBaseImage(&image, 1) != 0) std::abort();
      volatile uint8_t last = image.Pixels[(size_t)image.Pitch * (image.Height - 1) + (size_t)image.Width * 4 - 1];
      (void)last;
    }
    DisposeBaseImage(&image);
  }
  if (GetAllocCount() != live) std::abort();
}
