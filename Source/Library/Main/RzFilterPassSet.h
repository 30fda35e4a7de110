// The pass functions both hardware renderers share: each describes its pass
// (RzFilterPasses.h) for the renderer's shader files and hands it to the
// renderer's Run. A renderer's filter module instantiates the set with its
// policy and fills its table from it; the Direct3D 11 and Direct3D 9 filter
// modules call it.
#pragma once

#include <cstdint>

#include "RzFilterPasses.h"
#include "RzGraph.h"
#include "RzGraphics.h"
#include "RzGraphicsDispatch.h"

namespace ReRaz {

// Device: kBackEnd (its shader file set), Run(info, spec, described) and
// StretchRow(info, targetHeight).
template <class Device>
struct FilterPassSet {
  static int Mono(GraphFilterInfo* info, float cb, float cr) {
    FilterPassSpec spec;
    DescribeMono(Device::kBackEnd, cb, cr, &spec);
    return Device::Run(info, spec, true);
  }
  static int BrightClip(GraphFilterInfo* info, int kind, float threshold, int fill, const float* fillColor, int pm) {
    // A fill flag other than 1 takes the files without the fill.
    const int withFill = fill == 1 && fillColor ? 1 : 0;
    if (!withFill) FilterKeepDestination(*info);
    FilterPassSpec spec;
    DescribeBrightClip(Device::kBackEnd, kind, threshold, withFill, fillColor, pm, &spec);
    return Device::Run(info, spec, true);
  }
  static int BrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int pm) {
    FilterPassSpec spec;
    DescribeBrightnessScale(Device::kBackEnd, minimum, maximum, pm, &spec);
    return Device::Run(info, spec, true);
  }
  static int Hsb(GraphFilterInfo* info, int hueKind, float hue, float saturation, float brightness, int pm) {
    FilterPassSpec spec;
    DescribeHsb(Device::kBackEnd, info->passIndex, hueKind, hue, saturation, brightness, pm, &spec);
    return Device::Run(info, spec, true);
  }
  static int Invert(GraphFilterInfo* info, int pm) {
    FilterPassSpec spec;
    DescribeInvert(Device::kBackEnd, pm, &spec);
    return Device::Run(info, spec, true);
  }
  static int Level(GraphFilterInfo* info, float low, float high, float gamma, float outLow, float outHigh, int pm) {
    FilterPassSpec spec;
    const bool described = DescribeLevel(Device::kBackEnd, low, high, gamma, outLow, outHigh, pm, &spec);
    return Device::Run(info, spec, described);
  }
  static int TwoColor(GraphFilterInfo* info, float threshold, const float* low, const float* high, int pm) {
    FilterPassSpec spec;
    DescribeTwoColor(Device::kBackEnd, threshold, low, high, pm, &spec);
    return Device::Run(info, spec, true);
  }
  static int GradientMap(GraphFilterInfo* info, int32_t gradient, int reverse, int pm) {
    FilterPassSpec spec;
    const bool described = DescribeGradientMap(Device::kBackEnd, gradient, reverse, pm, &spec);
    return Device::Run(info, spec, described);
  }
  static int Replacement(GraphFilterInfo* info, uint32_t target, uint32_t newColor, int pm) {
    FilterPassSpec spec;
    DescribeReplacement(Device::kBackEnd, target, newColor, pm, &spec);
    return Device::Run(info, spec, true);
  }
  static int PremultipliedAlpha(GraphFilterInfo* info) {
    FilterPassSpec spec;
    DescribeAlphaFilter(Device::kBackEnd, kFilterPremultipliedAlpha, &spec);
    return Device::Run(info, spec, true);
  }
  static int InterpolatedAlpha(GraphFilterInfo* info) {
    FilterPassSpec spec;
    DescribeAlphaFilter(Device::kBackEnd, kFilterInterpolatedAlpha, &spec);
    return Device::Run(info, spec, true);
  }
  static int YuvToRgb(GraphFilterInfo* info, int32_t uvGraph) {
    FilterPassSpec spec;
    const bool described = DescribeYuvToRgb(Device::kBackEnd, *info, uvGraph, &spec);
    return Device::Run(info, spec, described);
  }
  static int Gauss(GraphFilterInfo* info, int kernelSize, float, const float* weights) {
    FilterPassSpec spec;
    const int result = Device::Run(info, spec, DescribeGauss(Device::kBackEnd, *info, kernelSize, weights, &spec));
    if (result < 0 || info->passIndex != 0) return result;
    // The vertical pass reads below the rectangle: the source's last row is
    // stretched down over the rows its taps reach (kernelSize - 2 of them,
    // two more for safety), not to the bottom of a large work target.
    int32_t targetW = 0, targetH = 0;
    QueryGraphTextureSize(info->dest, &targetW, &targetH);
    const int32_t bottom = info->destY + (info->srcY2 - info->srcY1);
    const int32_t reach = bottom + kernelSize;
    if (bottom < targetH) Device::StretchRow(info, reach < targetH ? reach : targetH);
    return result;
  }
  static int DownScale(GraphFilterInfo* info, int divisor) {
    FilterPassSpec spec;
    const bool described =
        GetGraphRecord(info->source, 0) && DescribeDownScale(Device::kBackEnd, *info, divisor, &spec);
    return Device::Run(info, spec, described);
  }
  static int Bicubic(GraphFilterInfo* info, int width, int height) {
    FilterPassSpec spec;
    const bool described = DescribeResample(Device::kBackEnd, *info, kFilterBicubic, width, height, &spec);
    return Device::Run(info, spec, described);
  }
  static int Lanczos3(GraphFilterInfo* info, int width, int height) {
    FilterPassSpec spec;
    const bool described = DescribeResample(Device::kBackEnd, *info, kFilterLanczos3, width, height, &spec);
    return Device::Run(info, spec, described);
  }
  static int Blend(GraphFilterInfo* info) {
    FilterPassSpec spec;
    DescribeBlend(Device::kBackEnd, *info, &spec);
    return Device::Run(info, spec, true);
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
