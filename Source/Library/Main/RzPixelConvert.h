// The one converter of a pixel rectangle between any two ColorData layouts,
// with its clipped base-image form, a rectangle clear and the box-filter
// halving used for mip levels.
#pragma once

#include <cstdint>

#include "RzBaseImage.h"

namespace ReRaz {

struct PixelPoint {
  int32_t x, y;
};
// Right and bottom exclusive.
struct PixelRect {
  int32_t left, top, right, bottom;
};

// Copies the source rectangle to destPos converting the layout. Nothing is
// clipped: the caller keeps all three regions inside their images, and they
// must not overlap. 0; -1 for an empty rectangle, a refused 4-bit
// destination or a pair of layouts the converter does not define; the
// 8-bit index copy returns the largest index copied.
int ConvertPixelFormatBlt(uint8_t* destPixels, int32_t destPitch, const ColorData* destColor,
                          const uint8_t* srcPixels, int32_t srcPitch, const ColorData* srcColor,
                          const uint8_t* alphaPixels, int32_t alphaPitch,
                          const ColorData* alphaColor, PixelPoint destPos, PixelRect srcRect,
                          int keyToAlpha, uint32_t keyColor, int zeroColorChannels,
                          int alphaFromRed, int remapPalette);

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
// Halves a 16- or 32-bit image by a truncating 2 x 2 box average (a side of 1
// stays 1); -1 for odd sides other than 1 or other depths.
int DownsampleHalfBox(const ColorData* color, uint8_t* destPixels, int32_t destPitch,
                      const uint8_t* srcPixels, int32_t srcPitch, int srcWidth, int srcHeight);

}  // namespace ReRaz
