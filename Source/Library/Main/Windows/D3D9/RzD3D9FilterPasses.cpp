// The Direct3D 9 filter back end's pass functions: each describes its pass
// (RzFilterPasses.h), takes the shader through the filter shader cache and
// runs the pass pattern of RzD3D9Filter.h. The renderer's table takes them
// from Graphics_D3D9_FillFilterOps.
#include "RzD3D9Filter.h"

#include "RzD3D9Call.h"

#include "../../RzFilterHardware.h"
#include "../../RzFilterPasses.h"
#include "../../RzGraphics.h"

namespace ReRaz {
namespace {

// Each pass function here fills a local FilterPassSpec through its Describe call and hands it to
// Run, which picks the shader cache slot by the spec's number. RunShader then gets the shader for
// that slot, copies the spec's settings into a D3D9FilterPass and draws. The cache slots are the
// state the passes share, so a spec's number must be final before Run is called. A failed
// description, an invalid device or a missing shader ends the pass with -1 before anything is
// drawn. Most filters differ only in their description; BrightClip, Gauss, DownScale and
// RgbaMixBlend add steps of their own.
constexpr int kBackEnd = kFilterShadersD3D9;

// The pass borrows the constant and vertex arrays of spec through pointers, so spec must stay
// alive until Graphics_D3D9_Filter_RunPass returns. The callers ensure this by keeping it as a
// local.
int RunShader(GraphFilterInfo* info, const FilterPassSpec& spec, int32_t* slot, const char* fileName) {
  if (!Direct3DDevice9_IsValid()) return -1;
  D3D9FilterPass pass{};
  // The slot belongs to the shared cache and is passed by pointer together with the Direct3D 9
  // loader. A negative handle means there is no shader to draw with.
  pass.shader = FilterShaderFromSlot(slot, fileName, Graphics_D3D9_Filter_LoadShader);
  if (pass.shader < 0) return -1;
  pass.constants = &spec.constants[0][0];
  pass.vectors = spec.vectors;
  pass.linear = spec.linear;
  pass.divisor = spec.divisor;
  pass.second = spec.second;
  pass.vertices = spec.hasVertices ? &spec.vertices[0][0] : nullptr;
  return Graphics_D3D9_Filter_RunPass(info, pass);
}

// A described pass (false: its description failed).
int Run(GraphFilterInfo* info, const FilterPassSpec& spec, bool described = true) {
  // Leaves before spec.number is used as a cache index, because nothing in a spec can be relied on
  // once its description has failed.
  if (!described) return -1;
  return RunShader(info, spec, &GetFilterShaderCache().shader[FilterShaderCacheIndex(kBackEnd, spec.number)],
                   FilterShaderFileName(kBackEnd, spec.number));
}

int Mono(GraphFilterInfo* info, float cb, float cr) {
  FilterPassSpec spec;
  DescribeMono(kBackEnd, cb, cr, &spec);
  return Run(info, spec);
}

int BrightClip(GraphFilterInfo* info, int kind, float threshold, int fill, const float* fillColor, int pm) {
  // Filling needs both a flag of exactly 1 and a colour. Fill 2, or fill 1 with a null colour,
  // gives 0 here and takes the FilterKeepDestination step, which has to come before the pass
  // draws.
  const int withFill = fill == 1 && fillColor ? 1 : 0;
  if (!withFill) FilterKeepDestination(*info);
  FilterPassSpec spec;
  DescribeBrightClip(kBackEnd, kind, threshold, withFill, fillColor, pm, &spec);
  return Run(info, spec);
}

int BrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int pm) {
  FilterPassSpec spec;
  DescribeBrightnessScale(kBackEnd, minimum, maximum, pm, &spec);
  return Run(info, spec);
}

int Hsb(GraphFilterInfo* info, int hueKind, float hue, float saturation, float brightness, int pm) {
  FilterPassSpec spec;
  // The pass index is part of the description, so a filter run in several passes can get a
  // different spec for each.
  DescribeHsb(kBackEnd, info->passIndex, hueKind, hue, saturation, brightness, pm, &spec);
  return Run(info, spec);
}

int Invert(GraphFilterInfo* info, int pm) {
  FilterPassSpec spec;
  DescribeInvert(kBackEnd, pm, &spec);
  return Run(info, spec);
}

int Level(GraphFilterInfo* info, float low, float high, float gamma, float outLow, float outHigh, int pm) {
  FilterPassSpec spec;
  const bool described = DescribeLevel(kBackEnd, low, high, gamma, outLow, outHigh, pm, &spec);
  return Run(info, spec, described);
}

int TwoColor(GraphFilterInfo* info, float threshold, const float* low, const float* high, int pm) {
  FilterPassSpec spec;
  DescribeTwoColor(kBackEnd, threshold, low, high, pm, &spec);
  return Run(info, spec);
}

int GradientMap(GraphFilterInfo* info, int32_t gradient, int reverse, int pm) {
  FilterPassSpec spec;
  const bool described = DescribeGradientMap(kBackEnd, gradient, reverse, pm, &spec);
  return Run(info, spec, described);
}

int Replacement(GraphFilterInfo* info, uint32_t target, uint32_t newColor, int pm) {
  FilterPassSpec spec;
  DescribeReplacement(kBackEnd, target, newColor, pm, &spec);
  return Run(info, spec);
}

int PremultipliedAlpha(GraphFilterInfo* info) {
  FilterPassSpec spec;
  DescribeAlphaFilter(kBackEnd, kFilterPremultipliedAlpha, &spec);
  return Run(info, spec);
}

int InterpolatedAlpha(GraphFilterInfo* info) {
  FilterPassSpec spec;
  DescribeAlphaFilter(kBackEnd, kFilterInterpolatedAlpha, &spec);
  return Run(info, spec);
}

int YuvToRgb(GraphFilterInfo* info, int32_t uvGraph) {
  FilterPassSpec spec;
  const bool described = DescribeYuvToRgb(kBackEnd, *info, uvGraph, &spec);
  return Run(info, spec, described);
}

int Gauss(GraphFilterInfo* info, int kernelSize, float, const float* weights) {
  FilterPassSpec spec;
  // Run takes spec by reference, so DescribeGauss has filled it by the time Run's body reads it,
  // although both stand in the same argument list.
  const int result = Run(info, spec, DescribeGauss(kBackEnd, *info, kernelSize, weights, &spec));
  // Only a successful first pass goes on to the row fill; later passes and failures return here.
  if (result < 0 || info->passIndex != 0) return result;
  // The vertical pass reads below the rectangle: rows are filled down to the
  // bottom of the target.
  int32_t targetW = 0, targetH = 0;
  QueryGraphTextureSize(info->dest, &targetW, &targetH);
  // With destY 10 and source rows 0 to 100 the pass ends at row 110. A target 256 high still has
  // rows below that and gets them filled, while one 110 high has none.
  if (info->destY + (info->srcY2 - info->srcY1) < targetH) Graphics_D3D9_Filter_StretchRow(info, targetH);
  return result;
}

int DownScale(GraphFilterInfo* info, int divisor) {
  FilterPassSpec spec;
  // The source record is checked first, and the short circuit keeps DescribeDownScale from running
  // without one.
  const bool described = GetGraphRecord(info->source, 0) && DescribeDownScale(kBackEnd, *info, divisor, &spec);
  return Run(info, spec, described);
}

int Bicubic(GraphFilterInfo* info, int width, int height) {
  FilterPassSpec spec;
  // Shares DescribeResample with Lanczos3; only the filter kind passed in differs.
  const bool described = DescribeResample(kBackEnd, *info, kFilterBicubic, width, height, &spec);
  return Run(info, spec, described);
}

int Lanczos3(GraphFilterInfo* info, int width, int height) {
  FilterPassSpec spec;
  const bool described = DescribeResample(kBackEnd, *info, kFilterLanczos3, width, height, &spec);
  return Run(info, spec, described);
}

int Blend(GraphFilterInfo* info) {
  FilterPassSpec spec;
  DescribeBlend(kBackEnd, *info, &spec);
  return Run(info, spec);
}

// Every RGBA mix runs the general shader with the codes as constants.
int RgbaMixBlend(GraphFilterInfo* info, int r, int g, int b, int a, int pm) {
  const int codes[4] = {r, g, b, a};
  for (int code : codes) {
    // The unsigned cast turns a negative code into a huge number, so one comparison keeps the
    // codes in 0 to 15. One bad code rejects the whole mix before anything is described.
    if ((unsigned)code > 15) return -1;
  }
  FilterPassSpec spec;
  // DescribeBlend supplies the rest of the spec. The shader number and the first constant row are
  // overwritten afterwards, so this call must stay ahead of them.
  DescribeBlend(kBackEnd, *info, &spec);
  spec.number = FilterRgbaMixBaseNumber(kBackEnd) + (pm ? 1 : 0);
  // Code 3 is sent as 3.5, midway between whole numbers, so a small floating-point error cannot
  // turn it into a neighbouring code.
  for (int c = 0; c < 4; ++c) spec.constants[0][c] = (float)codes[c] + 0.5f;
  return Run(info, spec);
}

}  // namespace

// The pass functions have internal linkage, so these pointers are the way to reach them from
// outside. Entries of the table not assigned here keep what the caller put in them.
void Graphics_D3D9_FillFilterOps(GraphicsBackEndOps* o) {
  o->Filter_Begin = Graphics_D3D9_Filter_Begin;
  o->Filter_PassBegin = Graphics_D3D9_Filter_PassBegin;
  o->Filter_PassEnd = Graphics_D3D9_Filter_PassEnd;
  o->Filter_End = Graphics_D3D9_Filter_End;
  o->Filter_Blend = Blend;
  o->Filter_RGBAMixBlend = RgbaMixBlend;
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

}  // namespace ReRaz
