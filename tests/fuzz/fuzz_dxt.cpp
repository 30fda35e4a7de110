// Block expansion over arbitrary block data: the kind, the size (odd sizes
// included), cube faces and mip levels come from the first bytes; the
// expanded image must cover every row, keep the size, and give DXT1 alphas
// of 0 or 255 and DXT3 alphas in steps of 17. Premultiplication runs on the
// same input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "Image/RzBaseImage.h"
#include "Core/RzMemory.h"

namespace {

using namespace ReRaz;

bool MakeImage(FuzzInput in, BaseImage* image) {
  std::memset(image, 0, sizeof *image);
  const int kind = in.Byte() % 5 + 1;
  const int width = in.Byte() % 40 + 1, height = in.Byte() % 40 + 1;
  const bool cube = in.Byte() & 1;
  InitArgb32ColorData(&image->Color);
  image->Color.FormatType = (uint8_t)kind;
  image->Color.BitDepth = kind == kFormatDxt1 ? 4 : 8;
  image->Width = width;
  image->Height = height;
  image->CubeFaceCount = cube ? 6 : 0;
  int maxLevels = 1;
  for (int side = width > height ? width : height; side > 1; side >>= 1) ++maxLevels;
  image->MipMapCount = in.Byte() % (maxLevels + 1);
  size_t face = 0;
  int w = width, h = height;
  for (int i = 0; i < (image->MipMapCount > 1 ? image->MipMapCount : 1); ++i) {
    face += (size_t)((w + 3) / 4) * ((h + 3) / 4) * (kind == kFormatDxt1 ? 8 : 16);
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  const size_t bytes = face * (cube ? 6 : 1);
  image->Pixels = static_cast<uint8_t*>(RZ_ALLOC(bytes));
  if (!image->Pixels) return false;
  // The block data: the rest of the input, repeated.
  for (size_t i = 0; i < bytes; ++i) image->Pixels[i] = in.size ? in.data[i % in.size] : (uint8_t)i;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t live = GetAllocCount();
  BaseImage image;
  if (!MakeImage(FuzzInput{data, size}, &image)) std::abort();
  const int kind = image.Color.FormatType, width = image.Width, height = image.Height;
  if (DecompressDxtBaseImage(&image, 1) != 0) std::abort();
  if (image.Color.FormatType != 0 || image.Width != width || image.Height != height) std::abort();
  if (image.Pitch != (width + 3) / 4 * 16) std::abort();
  const int rows = (height + 3) / 4 * 4 * (image.CubeFaceCount ? 6 : 1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t a = image.Pixels[(size_t)y * image.Pitch + (size_t)x * 4 + 3];
      if (kind == kFormatDxt1 && a != 0 && a != 255) std::abort();
      if (kind == kFormatDxt3 && a % 17 != 0) std::abort();
    }
  DisposeBaseImage(&image);

  if (!MakeImage(FuzzInput{data, size}, &image)) std::abort();
  if (PremultiplyBaseImageAlpha(&image) != 0) std::abort();
  if (image.Color.FormatType != 0) std::abort();
  DisposeBaseImage(&image);
  if (GetAllocCount() != live) std::abort();
  return 0;
}
