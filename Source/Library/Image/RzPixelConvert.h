// The one converter of a pixel rectangle between any two ColorData layouts,
// with its clipped base-image form, a rectangle clear and the box-filter
// halving used for mip levels.
#pragma once

#include <cstdint>

#include "Image/RzBaseImage.h"

namespace ReRaz {

struct PixelPoint {
  int32_t x, y;
};
// Right and bottom exclusive.
struct PixelRect {
  int32_t left, top, right, bottom;
};

// One conversion: three regions (first byte, row pitch in bytes, layout),
// where the source rectangle lands, and the options.
struct PixelConvertJob {
  uint8_t* DestPixels = nullptr;
  int32_t DestPitch = 0;
  const ColorData* DestColor = nullptr;
  const uint8_t* SrcPixels = nullptr;
  int32_t SrcPitch = 0;
  const ColorData* SrcColor = nullptr;
  // The separate alpha image, addressed as the source; none when either
  // pointer is null. Its red field carries the alpha value.
  const uint8_t* AlphaPixels = nullptr;
  int32_t AlphaPitch = 0;
  const ColorData* AlphaColor = nullptr;
  PixelPoint DestPos{0, 0};
  PixelRect SrcRect{0, 0, 0, 0};
  // Only the value 1 turns the colour key on, as callers have always passed it.
  int KeyToAlpha = 0;
  uint32_t KeyColor = 0;  // 0x00RRGGBB
  bool ZeroColorChannels = false;
  bool AlphaFromRed = false;
  bool RemapPalette = false;

  // The source and the separate alpha image read from base images; the pixel
  // pointers may start past an image's first row (a cube face).
  void SetSourceImages(const BaseImage& image, const uint8_t* pixels, const BaseImage* alphaImage,
                       const uint8_t* alphaPixels) {
    SrcPixels = pixels;
    SrcPitch = image.Pitch;
    SrcColor = &image.Color;
    AlphaPixels = alphaPixels;
    AlphaPitch = alphaImage ? alphaImage->Pitch : 0;
    AlphaColor = alphaImage ? &alphaImage->Color : nullptr;
  }
};

// Copies the source rectangle to DestPos converting the layout. Nothing is
// clipped: the caller keeps all three regions inside their images, and they
// must not overlap. 0; -1 for an empty rectangle, a refused 4-bit
// destination or a pair of layouts the converter does not define; the
// 8-bit index copy returns the largest index copied.
int ConvertPixelFormatBlt(const PixelConvertJob& job);

// A clipped copy between two images (block-compressed ones are expanded
// first); -1 only when an expansion fails.
int BltBaseImageRect(int srcX, int srcY, int width, int height, int destX, int destY,
                     BaseImage* source, BaseImage* dest);
// Replaces an uncompressed image's pixels by their A8R8G8B8 conversion (no
// change when already so); mipmaps and cube faces are dropped. -1, image
// untouched, when the new pixels cannot be had.
int ConvertBaseImageToArgb32(BaseImage* image);
// Clears a clipped rectangle to zero bytes; -1 when refused.
int ZeroBaseImageRect(BaseImage* image, int x, int y, int width, int height);
// Widens 5-6-5 rows to X8R8G8B8 as a display shows a 16-bit image: each
// field's top bits repeat into its freed low bits, so full white stays full
// white (the converter's 5-6-5 pair shifts in zeros); the spare byte is 0.
void WidenRgb565ForDisplay(uint8_t* destPixels, int32_t destPitch, const uint8_t* srcPixels, int32_t srcPitch,
                           int width, int height);
// Halves a 16- or 32-bit image by a truncating 2 x 2 box average (a side of 1
// stays 1); -1 for odd sides other than 1 or other depths.
int DownsampleHalfBox(const ColorData* color, uint8_t* destPixels, int32_t destPitch,
                      const uint8_t* srcPixels, int32_t srcPitch, int srcWidth, int srcHeight);

}  // namespace ReRaz
