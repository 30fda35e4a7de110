// What each hardware filter or blend pass draws, the same on both renderers:
// the shader number, the constants from the first vector, the sampling, the
// second texture and the custom vertices. Platform-free; the Direct3D 11 and
// Direct3D 9 pass functions describe a pass here and draw it their way.
#pragma once

#include <cstdint>

#include "Filter/RzFilter.h"

namespace ReRaz {

constexpr int kFilterPassVectors = 12;

struct FilterPass {
  int32_t number = -1;  // shader number on the back end
  float constants[kFilterPassVectors][4] = {};
  int32_t vectors = 0;
  int32_t linear = 0;     // linear sampling, else point
  int32_t divisor = 1;    // the result is the source rectangle / divisor
  int32_t second = -1;    // a second texture (filters; blends read the blend graph)
  int32_t hasVertices = 0;
  float vertices[4][21] = {};  // four 84-byte vertices
};

// Each returns false when a handle it reads is dead (the pass then fails).
void DescribeMono(int backEnd, float cb, float cr, FilterPass* filterPass);
// withFill: the fill files (fill flag 1 and a colour).
void DescribeBrightClip(int backEnd, int kind, float threshold, int withFill, const float* fillColor, int pm,
                        FilterPass* filterPass);
void DescribeBrightnessScale(int backEnd, int minimum, int maximum, int pm, FilterPass* filterPass);
// Direct3D 9 runs kinds other than 1 in two passes (pass 0 to an 8-bit
// hue-saturation-lightness image, pass 1 back).
void DescribeHsb(int backEnd, int passIndex, int hueKind, float hue, float saturation, float brightness, int pm,
                 FilterPass* filterPass);
void DescribeInvert(int backEnd, int pm, FilterPass* filterPass);
bool DescribeLevel(int backEnd, float low, float high, float gamma, float outLow, float outHigh, int pm,
                   FilterPass* filterPass);
void DescribeTwoColor(int backEnd, float threshold, const float* low, const float* high, int pm,
                      FilterPass* filterPass);
bool DescribeGradientMap(int backEnd, int32_t gradient, int reverse, int pm, FilterPass* filterPass);
void DescribeReplacement(int backEnd, uint32_t target, uint32_t newColor, int pm, FilterPass* filterPass);
void DescribeAlphaFilter(int backEnd, int type, FilterPass* filterPass);  // PremultipliedAlpha, InterpolatedAlpha
// Vectors 3 and 4 carry the rule (RzFilterPixels.hlsli's YuvPixel).
bool DescribeYuvToRgb(int backEnd, const GraphFilterInfo& info, int32_t uvGraph, YuvRange range,
                      FilterPass* filterPass);
void DescribeFloatColorScale(int backEnd, const float* scale, const float* offset, FilterPass* filterPass);
bool DescribeGauss(int backEnd, const GraphFilterInfo& info, int kernelSize, const float* weights,
                   FilterPass* filterPass);
bool DescribeDownScale(int backEnd, const GraphFilterInfo& info, int divisor, FilterPass* filterPass);
// Bicubic (type 17) and Lanczos3 (18): the whole source texture into
// (0, 0)..(width, height); Direct3D 9 vertices sit half a pixel up and left.
bool DescribeResample(int backEnd, const GraphFilterInfo& info, int type, int width, int height,
                      FilterPass* filterPass);
void DescribeBlend(int backEnd, const GraphFilterInfo& info, FilterPass* filterPass);

// BrightClip without fill: clipped pixels keep what the destination holds,
// so a work target first gets the destination's pixels.
void FilterKeepDestination(const GraphFilterInfo& info);

}  // namespace ReRaz
