// The pass functions both hardware renderers share: each describes its pass
// (RzFilterPasses.h) for the renderer's shader files and hands it to the
// renderer's Run. A renderer's filter module instantiates the set with its
// policy and fills its table from it; the Direct3D 11 and Direct3D 9 filter
// modules call it.
#pragma once

#include <cstdint>

#include "Filter/RzFilterPasses.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"

namespace ReRaz {

// A renderer's side: kBackEnd, its shader file set; Run, its pass of a
// description (described false: the description failed); StretchRow, its
// stretch of the source's last row down to a height.
template <int kBackEnd, int (*Run)(GraphFilterInfo*, const FilterPass&, bool),
          int (*StretchRow)(const GraphFilterInfo*, int)>
struct FilterPassSet {
  static int Mono(GraphFilterInfo* info, float cb, float cr) {
    FilterPass filterPass;
    DescribeMono(kBackEnd, cb, cr, &filterPass);
    return Run(info, filterPass, true);
  }
  static int BrightClip(GraphFilterInfo* info, int kind, float threshold, int fill, const float* fillColor, int pm) {
    // A fill flag other than 1 takes the files without the fill.
    const int withFill = fill == 1 && fillColor ? 1 : 0;
    if (!withFill) FilterKeepDestination(*info);
    FilterPass filterPass;
    DescribeBrightClip(kBackEnd, kind, threshold, withFill, fillColor, pm, &filterPass);
    return Run(info, filterPass, true);
  }
  static int BrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int pm) {
    FilterPass filterPass;
    DescribeBrightnessScale(kBackEnd, minimum, maximum, pm, &filterPass);
    return Run(info, filterPass, true);
  }
  static int Hsb(GraphFilterInfo* info, int hueKind, float hue, float saturation, float brightness, int pm) {
    FilterPass filterPass;
    DescribeHsb(kBackEnd, info->passIndex, hueKind, hue, saturation, brightness, pm, &filterPass);
    return Run(info, filterPass, true);
  }
  static int Invert(GraphFilterInfo* info, int pm) {
    FilterPass filterPass;
    DescribeInvert(kBackEnd, pm, &filterPass);
    return Run(info, filterPass, true);
  }
  static int Level(GraphFilterInfo* info, float low, float high, float gamma, float outLow, float outHigh, int pm) {
    FilterPass filterPass;
    const bool described = DescribeLevel(kBackEnd, low, high, gamma, outLow, outHigh, pm, &filterPass);
    return Run(info, filterPass, described);
  }
  static int TwoColor(GraphFilterInfo* info, float threshold, const float* low, const float* high, int pm) {
    FilterPass filterPass;
    DescribeTwoColor(kBackEnd, threshold, low, high, pm, &filterPass);
    return Run(info, filterPass, true);
  }
  static int GradientMap(GraphFilterInfo* info, int32_t gradient, int reverse, int pm) {
    FilterPass filterPass;
    const bool described = DescribeGradientMap(kBackEnd, gradient, reverse, pm, &filterPass);
    return Run(info, filterPass, described);
  }
  static int Replacement(GraphFilterInfo* info, uint32_t target, uint32_t newColor, int pm) {
    FilterPass filterPass;
    DescribeReplacement(kBackEnd, target, newColor, pm, &filterPass);
    return Run(info, filterPass, true);
  }
  static int PremultipliedAlpha(GraphFilterInfo* info) {
    FilterPass filterPass;
    DescribeAlphaFilter(kBackEnd, kFilterPremultipliedAlpha, &filterPass);
    return Run(info, filterPass, true);
  }
  static int InterpolatedAlpha(GraphFilterInfo* info) {
    FilterPass filterPass;
    DescribeAlphaFilter(kBackEnd, kFilterInterpolatedAlpha, &filterPass);
    return Run(info, filterPass, true);
  }
  static int YuvToRgb(GraphFilterInfo* info, int32_t uvGraph, YuvRange range) {
    FilterPass filterPass;
    const bool described = DescribeYuvToRgb(kBackEnd, *info, uvGraph, range, &filterPass);
    return Run(info, filterPass, described);
  }
  static int Gauss(GraphFilterInfo* info, int kernelSize, float, const float* weights) {
    FilterPass filterPass;
    const int result =
        Run(info, filterPass, DescribeGauss(kBackEnd, *info, kernelSize, weights, &filterPass));
    if (result < 0 || info->passIndex != 0) return result;
    // The vertical pass reads below the rectangle: the source's last row is
    // stretched down over the rows its taps reach (kernelSize - 2 of them,
    // two more for safety), not to the bottom of a large work target.
    int32_t targetW = 0, targetH = 0;
    QueryGraphTextureSize(info->dest, &targetW, &targetH);
    const int32_t bottom = info->destY + (info->srcY2 - info->srcY1);
    const int32_t reach = bottom + kernelSize;
    if (bottom < targetH) StretchRow(info, reach < targetH ? reach : targetH);
    return result;
  }
  static int DownScale(GraphFilterInfo* info, int divisor) {
    FilterPass filterPass;
    const bool described =
        GetGraphRecord(info->source, 0) && DescribeDownScale(kBackEnd, *info, divisor, &filterPass);
    return Run(info, filterPass, described);
  }
  static int Bicubic(GraphFilterInfo* info, int width, int height) {
    FilterPass filterPass;
    const bool described = DescribeResample(kBackEnd, *info, kFilterBicubic, width, height, &filterPass);
    return Run(info, filterPass, described);
  }
  static int Lanczos3(GraphFilterInfo* info, int width, int height) {
    FilterPass filterPass;
    const bool described = DescribeResample(kBackEnd, *info, kFilterLanczos3, width, height, &filterPass);
    return Run(info, filterPass, described);
  }
  static int Blend(GraphFilterInfo* info) {
    FilterPass filterPass;
    DescribeBlend(kBackEnd, *info, &filterPass);
    return Run(info, filterPass, true);
  }

  // Every operation of the set into a renderer's table.
  static void Fill(GraphicsBackEndOps* o) {
    o->Filter_Blend = Blend;
    o->Filter_Mono = Mono;
    o->Filter_BrightClip = BrightClip;
    o->Filter_BrightnessScale = BrightnessScale;
    o->Filter_Hsb = Hsb;
    o->Filter_Invert = Invert;
    o->Filter_Level = Level;
    o->Filter_TwoColor = TwoColor;
    o->Filter_GradientMap = GradientMap;
    o->Filter_Replacement = Replacement;
    o->Filter_PremultipliedAlpha = PremultipliedAlpha;
    o->Filter_InterpolatedAlpha = InterpolatedAlpha;
    o->Filter_YuvToRgb = YuvToRgb;
    o->Filter_Gauss = Gauss;
    o->Filter_DownScale = DownScale;
    o->Filter_Bicubic = Bicubic;
    o->Filter_Lanczos3 = Lanczos3;
  }
};

}  // namespace ReRaz
