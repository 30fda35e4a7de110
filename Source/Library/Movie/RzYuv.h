// Video frames in YUV layouts (NV11, NV12, UYVY, YUY2, YV12, YVYU) turned
// into pixels: converters write blue, green, red, alpha 255 into a BaseImage
// (its Pixels and Pitch only) with the full-range BT.601 formula in fixed
// point; splitters copy the Y samples and the interleaved U, V pairs into
// two planes for a conversion on the GPU. Only whole chroma groups are
// written; a height below 1 (below 2 for NV12 and YV12) writes nothing.
// No state, no locks, no allocation; every function returns 0.
#pragma once

#include <cstdint>

#include "Image/RzBaseImage.h"

namespace ReRaz {

int ConvertNV11ToBgra(const uint8_t* frame, int32_t width, int32_t height, BaseImage* dest);
int ConvertNV12ToBgra(const uint8_t* frame, int32_t width, int32_t height, BaseImage* dest);
int ConvertUYVYToBgra(const uint8_t* frame, int32_t width, int32_t height, BaseImage* dest);
int ConvertYUY2ToBgra(const uint8_t* frame, int32_t width, int32_t height, BaseImage* dest);
int ConvertYV12ToBgra(const uint8_t* frame, int32_t width, int32_t height, BaseImage* dest);
int ConvertYVYUToBgra(const uint8_t* frame, int32_t width, int32_t height, BaseImage* dest);

// The Y area gets w bytes a row; the U/V area U, V pairs: NV11 h rows of
// w / 2 bytes, NV12 and YV12 h / 2 rows of w bytes, the packed layouts h rows
// of w bytes.
int SplitNV11ToPlanes(const uint8_t* frame, int32_t width, int32_t height, uint8_t* yArea, uint8_t* uvArea);
int SplitNV12ToPlanes(const uint8_t* frame, int32_t width, int32_t height, uint8_t* yArea, uint8_t* uvArea);
int SplitUYVYToPlanes(const uint8_t* frame, int32_t width, int32_t height, uint8_t* yArea, uint8_t* uvArea);
int SplitYUY2ToPlanes(const uint8_t* frame, int32_t width, int32_t height, uint8_t* yArea, uint8_t* uvArea);
int SplitYV12ToPlanes(const uint8_t* frame, int32_t width, int32_t height, uint8_t* yArea, uint8_t* uvArea);
int SplitYVYUToPlanes(const uint8_t* frame, int32_t width, int32_t height, uint8_t* yArea, uint8_t* uvArea);

}  // namespace ReRaz
