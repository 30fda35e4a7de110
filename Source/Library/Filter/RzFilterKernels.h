// The software filter and blend kernels on 32-bit working images (bytes B, G,
// R, A), in three layers: per-channel formulas of the blend modes; alpha
// policies (straight, or premultiplied undone and redone through the
// base-image alpha tables); walkers over the pixels of a run. One explicit
// table names every blend variant (BlendKernels) and every per-pixel filter
// variant (PixelFilterKernels). Used by the type functions of
// RzFilterSoftware.cpp; tests hold every variant against the plain model of
// tests/common/RzFilterModel.h.
#pragma once

#include <cstdint>

#include "Filter/RzFilter.h"
#include "Image/RzBaseImage.h"

namespace ReRaz {

// The pixels of one run: source, blend (blends only) and destination, all
// width x height. Blend rows step with the source's pitch (both images are
// read over the same rectangle).
struct KernelRun {
  const uint8_t* source;
  int32_t sourcePitch;
  const uint8_t* blend;
  uint8_t* dest;
  int32_t destPitch;
  int32_t width, height;
};

// ---- Blends ----
struct BlendKernelParams {
  int32_t r256;       // ratio x 256, 0..256
  int32_t codes[4];   // RGBA mix: sources of the output R, G, B, A (0..15)
};
using BlendKernel = void (*)(const KernelRun& run, const BlendKernelParams& params);
struct BlendKernelRow {
  const char* name;
  BlendKernel kernel;
};
// Indexed by blend type 0..35; the premultiplied rule of a straight type t is
// row PremultipliedBlendRow(t).
const BlendKernelRow* BlendKernels();
inline int PremultipliedBlendRow(int type) { return type == 34 ? 35 : type <= 16 ? type + 17 : type; }

// ---- Per-pixel filters ----
// Everything a per-pixel filter reads, made once per run by its type function.
struct PixelFilterParams {
  int32_t offsetB, offsetG, offsetR;  // Mono, luma units x 4096
  int32_t threshold;                  // BrightClip, TwoColor: luma x 4096
  int32_t clipKind;                   // 2 clips darker pixels, 5 brighter
  int32_t fill;                       // BrightClip: fill clipped pixels
  uint8_t colorA[4], colorB[4];       // fill / low and high / target and new (B, G, R, A)
  const uint32_t* table;              // GradientMap: 256 pixels
  int32_t scaleMin, scaleFactor;      // BrightnessScale: minimum, 1044480 / (max - min)
  int32_t hueKind, hueSteps, saturationSteps, brightnessSteps;  // Hsb
  const int32_t* levelTable;          // Level: 256 entries of the gamma curve
  int32_t inMin, inMax, outMin, outMax;
};
using PixelFilterKernel = void (*)(const KernelRun& run, const PixelFilterParams& params);
enum PixelFilterVariant : int {
  kPixelMono,
  kPixelInvert,
  kPixelInvertPremultiplied,
  kPixelPremultipliedAlpha,
  kPixelInterpolatedAlpha,
  kPixelBrightClip,
  kPixelBrightClipPremultiplied,
  kPixelTwoColor,
  kPixelTwoColorPremultiplied,
  kPixelGradientMap,
  kPixelGradientMapPremultiplied,
  kPixelReplacement,
  kPixelReplacementPremultiplied,
  kPixelBrightnessScale,
  kPixelBrightnessScalePremultiplied,
  kPixelHsb,
  kPixelHsbPremultiplied,
  kPixelLevel,
  kPixelLevelPremultiplied,
  kPixelFilterVariants,
};
struct PixelFilterRow {
  const char* name;
  PixelFilterKernel kernel;
};
const PixelFilterRow* PixelFilterKernels();

// ---- Area filters ----
// Both directions of the blur into dest, through an intermediate image of the
// same size (intermediate pitch: destPitch). kernelSize 8, 16 or 32; weights:
// kernelSize / 2 fixed-point 16.16 values.
void GaussKernel(const KernelRun& run, uint8_t* intermediate, int kernelSize, const int32_t* weights);
// Box average of divisor x divisor blocks (1, 2, 4 or 8) into the
// width / divisor x height / divisor destination.
void DownScaleKernel(const KernelRun& run, int divisor);

// Y+UV to RGB by a rule (RzBaseImage.h). The luma image holds the luma in its
// first byte; the chroma image U and V in its first two. blockW x blockH luma
// pixels share a chroma sample; with alphaFromRight the luma picture's right
// half (lumaWidth / 2 further) gives A by the red formula through the V of
// the chroma sample half the chroma width further right.
//
// The full-range rule is BT.601 as JPEG has it: 1.772, 0.344, 0.714 and
// 1.402 times 32768 truncated, halved to 1.14 (each of them even, so the
// results are those of the 1.15 sums).
constexpr YuvRule kYuvFullRule{0, 16384, 29032, -5636, -11698, 0, 22970};
const YuvRule& YuvRuleOf(YuvRange range);

struct YuvKernelRun {
  const uint8_t* luma;
  int32_t lumaPitch;
  const uint8_t* chroma;
  int32_t chromaPitch;
  int32_t chromaWidth, chromaHeight;
  uint8_t* dest;
  int32_t destPitch;
  int32_t x1, y1, width, height;  // the converted rectangle of the luma image (and dest)
  int32_t blockW, blockH;
  int32_t alphaFromRight;
  int32_t halfWidth;  // luma width / 2
  const YuvRule* rule;
};
void YuvToRgbKernel(const YuvKernelRun& run);

// The hue-saturation-lightness rebuild shared by BrightnessScale and Hsb. A
// pure channel of 256 (two equal largest channels) can give 256: stored as 255.
inline uint8_t RebuildChannel(int pure, int saturation, int lightness) {
  const int q = pure + (((128 - pure) * (256 - saturation)) >> 8);
  const int v = lightness <= 128 ? (2 * lightness * q) >> 8 : q + (((255 - q) * (lightness - 128) * 2) >> 8);
  return (uint8_t)(v > 255 ? 255 : v);
}

}  // namespace ReRaz
