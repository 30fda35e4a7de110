// The whole decoder chain over arbitrary bytes: every loader in its order,
// then mirroring, premultiplication or the colour key, the companion alpha
// image and the DIB output, as the first bytes choose:
//   byte 0: bit 0 premultiply, 1 colour key in use, 2 keep the colour key,
//           3 mirror, 4 DIB output, 5 header only, 6 a companion alpha image;
//   bytes 1-3: the colour key (R, G, B); bytes 4-5: the main image's length
//   (of what follows; the rest is the alpha image).
// The result is 0, 1 or -1 with every buffer released, a refusal says why,
// an image covers its rows, and nothing holds gigabytes: each loader keeps to its limits
// (FuzzLoader.h), and a conversion after it makes one image of at most four
// bytes a pixel beside the one it converts.
#include "FuzzLoader.h"
#include "Image/RzImageSignature.h"

namespace {

using namespace ReRaz;

void CheckImage(const BaseImage& image, bool headerOnly) {
  if (image.Width <= 0 || image.Height <= 0) std::abort();
  if (headerOnly) {
    if (image.Pixels) std::abort();
    return;
  }
  if (!image.Pixels) std::abort();
  if (image.Color.FormatType == 0) {
    volatile uint8_t last = image.Pixels[(size_t)image.Pitch * (image.Height - 1) +
                                         (size_t)image.Width * image.Color.PixelBytes - 1];
    (void)last;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (InitializeBaseImageModule(), true);
  (void)ready;
  FuzzImageLimits();
  if (size < 6) return 0;
  const uint8_t flags = data[0];
  const bool headerOnly = flags & 32, dib = flags & 16;
  ImageLoadParams params;
  FillImageLoadParams(&params, headerOnly ? 1 : 0);
  params.PremultiplyAlpha = flags & 1;
  params.UseColorKey = (flags >> 1) & 1;
  params.ColorKey = (uint32_t)data[1] << 16 | (uint32_t)data[2] << 8 | data[3];
  const int keepColorKey = (flags >> 2) & 1, mirror = (flags >> 3) & 1;
  const uint8_t* rest = data + 6;
  const size_t restSize = size - 6;
  const size_t split = (size_t)(data[4] | data[5] << 8);
  const size_t mainSize = split < restSize ? split : restSize;
  // The graph loader's look at the first bytes of what the chain refuses:
  // within them, whatever follows.
  const size_t head = mainSize < kImageSignatureBytes ? mainSize : kImageSignatureBytes;
  if (IdentifyImageSignature(rest, mainSize) != IdentifyImageSignature(rest, head)) std::abort();

  const uint32_t live = GetAllocCount();
  ResetAllocPeakSize();
  const uint64_t base = GetAllocTotalSize();
  if (dib) {
    void* info = nullptr;
    void* bits = nullptr;
    const int r = DecodeImageToBaseImage(&params, nullptr, rest, mainSize, 1, 1, mirror, keepColorKey, nullptr,
                                         &info, &bits);
    if (r != 0 && r != -1) std::abort();
    CheckRefusalReason("DIB decode", r != 0);
    if (r != 0 && (info || bits)) std::abort();
    if (info) RZ_FREE(info);
    if (bits) RZ_FREE(bits);
  } else {
    BaseImage image, alpha;
    std::memset(&image, 0, sizeof image);
    std::memset(&alpha, 0, sizeof alpha);
    const int alphaMode = (flags & 64) ? 1 : 2;
    const int r = LoadImageWithAlphaFile(&params, nullptr, rest, mainSize, 1, rest + mainSize, restSize - mainSize,
                                         alphaMode, &image, &alpha, mirror, keepColorKey);
    if (r != 0 && r != 1 && r != -1) std::abort();
    // 1: the main image only, the alpha image refused or (mode 2) not tried.
    CheckRefusalReason(r == 1 ? "alpha image decode" : "decode", r == -1 || (r == 1 && alphaMode == 1));
    if (r == -1 && (image.Pixels || alpha.Pixels)) std::abort();
    if (r != -1) CheckImage(image, headerOnly);
    if (r == 0) CheckImage(alpha, headerOnly);
    if (r == 1 && alpha.Pixels) std::abort();
    DisposeBaseImage(&image);
    DisposeBaseImage(&alpha);
  }
  // A one-byte image widened to four bytes, then to a DIB of three beside it.
  if (GetAllocPeakSize() - base > 8 * GetImageOutputLimit() + GetImageLoadWorkingSetLimit()) std::abort();
  if (GetAllocCount() != live) std::abort();
  return 0;
}
