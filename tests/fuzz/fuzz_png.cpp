// The engine's own PNG decoder over arbitrary bytes, in both modes: a result
// of 0, -1 or a refusal over the limits, pixels only on success and in the
// format's size, nothing read or written out of range, nothing left
// allocated, no more held than the limits allow (FuzzLoader.h).
#include "FuzzLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    const int r = LoadPngImageOwnDecoder(&stream, &image, headerOnly);
    stream.funcs.close(mem);
    CheckLoadPeak(base);
    if (r != 0 && r != -1 && r != kImageOverLimits) std::abort();
    if (r != 0 && image.Pixels) std::abort();
    if (r == 0) {
      if ((image.Pixels == nullptr) != (headerOnly != 0)) std::abort();
      if (image.Pitch != image.Width * image.Color.PixelBytes) std::abort();
      if (image.Pixels) {
        // Touch the last byte: the buffer covers every row.
        volatile uint8_t last = image.Pixels[(size_t)image.Pitch * image.Height - 1];
        (void)last;
      }
      DisposeBaseImage(&image);
    }
  }
  if (GetAllocCount() != live) std::abort();
  return 0;
}
