// Runs one image loader over arbitrary bytes in both modes and checks the
// loader contract: 0, -1 or a refusal over the limits, a reason recorded for
// every refusal and none after a success, pixels only after a full success, a
// buffer that covers every row, nothing left allocated; and
// what the load held: the engine's blocks at most an output within the
// limit and the working set. No input is skipped: scripts/fuzz.sh runs image
// targets under a libFuzzer allocation limit of the working set, which every
// library allocation must meet, and the output limit is lowered here so that
// run-length, deflate and cut-short bombs are refused after their headers
// instead of filling an image per run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Image/RzImageDecode.h"
#include "Image/RzImageLimits.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

// Images of up to a million pixels at four bytes are made; filling bigger
// ones would spend the run on memset.
constexpr uint64_t kFuzzOutputLimit = 4u << 20;

// Once per run: the lowered output limit, and no log output (the decoders'
// lines are still made, but a file written per line would slow the run).
inline void FuzzImageLimits() {
  static const bool once = (ReRaz::SetImageOutputLimit(kFuzzOutputLimit), ReRaz::SetLogFileOutput(0), true);
  (void)once;
}

// Engine memory one load may have held at once: an output within the limit
// and the working set.
inline void CheckLoadPeak(uint64_t base) {
  if (ReRaz::GetAllocPeakSize() - base > ReRaz::GetImageOutputLimit() + ReRaz::GetImageLoadWorkingSetLimit())
    std::abort();
}

// A refusal records why and a success leaves nothing recorded. With
// RZ_FUZZ_VERBOSE set in the environment each refusal's reason is printed, so
// a run over a corpus shows which check each input met.
inline void CheckRefusalReason(const char* what, bool refused) {
  static const bool verbose = std::getenv("RZ_FUZZ_VERBOSE") != nullptr;
  const ReRaz::ImageRefusal why = ReRaz::LastImageRefusal();
  if (verbose && refused) std::fprintf(stderr, "%s refused: %s\n", what, ReRaz::ImageRefusalName(why));
  if (refused != (why != ReRaz::ImageRefusal::None)) std::abort();
}

// exactPitch: the loader promises rows without padding (Pitch equal to the
// row's bytes), not only rows that fit.
inline void FuzzOneLoader(ReRaz::ImageLoaderFunc loader, const uint8_t* data, size_t size, bool exactPitch = false) {
  using namespace ReRaz;
  FuzzImageLimits();
  const uint32_t live = GetAllocCount();
  for (int headerOnly = 1; headerOnly >= 0; --headerOnly) {
    MemStream* mem = CreateMemStream(data, size);
    LoaderStream stream{*GetMemStreamFuncSet(), mem};
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    ResetAllocPeakSize();
    const uint64_t base = GetAllocTotalSize();
    ClearImageRefusal();
    const int r = loader(&stream, &image, headerOnly);
    stream.funcs.close(mem);
    if (r != 0 && r != -1 && r != kImageOverLimits) std::abort();
    CheckRefusalReason(headerOnly ? "header-only load" : "full load", r != 0);
    if (r != 0 && image.Pixels) std::abort();
    CheckLoadPeak(base);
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
