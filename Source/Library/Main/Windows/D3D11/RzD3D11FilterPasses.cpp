// The Direct3D 11 filter back end's pass functions: one per filter or blend
// family, each choosing its shader through the filter shader cache, writing
// its constants into the filter buffer and drawing the common pass (see
// RzD3D11Filter.h). The renderer's table takes them from
// Graphics_D3D11_FillFilterOps.
#include <cstring>
#include <utility>

#include "RzD3D11.h"
#include "RzD3D11Filter.h"

#include "../../RzFilterHardware.h"
#include "../../RzFilterPasses.h"
#include "../../RzGraphics.h"
#include "../../RzLog.h"

namespace ReRaz {
namespace {

constexpr int kBackEnd = kFilterShadersD3D11;

// The pass pattern: the device, the shader through its slot, the constants,
// the common pass. A failed common pass is passed on.
int RunPass(GraphFilterInfo* info, int32_t* slot, const char* fileName, const void* constants, int vectors,
            D3D11FilterDraw draw) {
  if (!D3D11Device_IsValid()) return -1;
  draw.shader = FilterShaderFromSlot(slot, fileName, Graphics_D3D11_Filter_LoadShader);
  if (draw.shader < 0) return -1;
  if (vectors > 0) {
    D3D11CbFilter* cb = EditConstants<D3D11CbFilter>();
    if (!cb) return -1;
    std::memcpy(cb->Param, constants, 4 * sizeof(float) * (size_t)vectors);
    Graphics_D3D11_ConstantBuffer_Update(g_D3D11Renderer.cbFilter);
  }
  return Graphics_D3D11_Filter_DrawPass(info, draw);
}

// A described pass (false: its description failed).
int Run(GraphFilterInfo* info, const FilterPassSpec& spec, bool described = true) {
  if (!described) return -1;
  D3D11FilterDraw draw{};
  draw.linear = spec.linear;
  draw.divisor = spec.divisor;
  draw.second = spec.second;
  draw.vertices = spec.hasVertices ? &spec.vertices[0][0] : nullptr;
  return RunPass(info, &GetFilterShaderCache().shader[FilterShaderCacheIndex(kBackEnd, spec.number)],
                 FilterShaderFileName(kBackEnd, spec.number), spec.constants, spec.vectors, draw);
}

int Mono(GraphFilterInfo* info, float cb, float cr) {
  FilterPassSpec spec;
  DescribeMono(kBackEnd, cb, cr, &spec);
  return Run(info, spec);
}

int BrightClip(GraphFilterInfo* info, int kind, float threshold, int fill, const float* fillColor, int pm) {
  // A fill flag other than 1 takes the files without the fill.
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

int FloatColorScale(GraphFilterInfo* info, const float* scale, const float* offset) {
  FilterPassSpec spec;
  DescribeFloatColorScale(kBackEnd, scale, offset, &spec);
  return Run(info, spec);
}

int Gauss(GraphFilterInfo* info, int kernelSize, float, const float* weights) {
  FilterPassSpec spec;
  const int result = Run(info, spec, DescribeGauss(kBackEnd, *info, kernelSize, weights, &spec));
  if (result < 0 || info->passIndex != 0) return result;
  // The vertical pass reads below the rectangle: the source's last row is
  // stretched down to the bottom of the target.
  int32_t targetW = 0, targetH = 0;
  QueryGraphTextureSize(info->dest, &targetW, &targetH);
  if (info->destY + (info->srcY2 - info->srcY1) < targetH) Graphics_D3D11_Filter_StretchRow(info, targetH);
  return result;
}

int DownScale(GraphFilterInfo* info, int divisor) {
  FilterPassSpec spec;
  const bool described = GetGraphRecord(info->source, 0) && DescribeDownScale(kBackEnd, *info, divisor, &spec);
  return Run(info, spec, described);
}

int Bicubic(GraphFilterInfo* info, int width, int height) {
  FilterPassSpec spec;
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

int32_t PrecompiledMixShader(int32_t* slot, int entry) {
  if (*slot >= 0) return *slot;
  const ShaderCodeEntry* code = Graphics_D3D11_GetBlendMixShaderCode(entry);
  const int32_t shader = code && code->code ? CreatePixelShaderFromMemory(code->code, (int)code->size) : -1;
  if (shader < 0) {
    AddLogUtf16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました");
    return -1;
  }
  *slot = shader;
  SetHandleDeleteNotice(shader, slot);
  return shader;
}

int RgbaMixBlend(GraphFilterInfo* info, int r, int g, int b, int a, int pm) {
  if (!D3D11Device_IsValid()) return -1;
  const int codes[4] = {r, g, b, a};
  for (int code : codes) {
    if ((unsigned)code > 15) return -1;
  }
  const RgbaMixChoice choice = ChooseRgbaMixVariant(codes, pm, RgbaMixSameLayout(*info), kBackEnd);
  FilterShaderCache& cache = GetFilterShaderCache();
  int32_t* slot = RgbaMixCacheSlot(cache, choice, kBackEnd);
  D3D11FilterDraw draw{};
  draw.divisor = 1;
  draw.linear = info->linearSampling ? 1 : 0;
  const float c[4] = {(float)choice.codes[0] + 0.5f, (float)choice.codes[1] + 0.5f, (float)choice.codes[2] + 0.5f,
                      (float)choice.codes[3] + 0.5f};
  if (choice.swap) std::swap(info->source, info->blendGraph);
  int result;
  if (choice.kind == kRgbaMixTable) {
    draw.shader = PrecompiledMixShader(slot, choice.slot);
    result = draw.shader < 0 ? -1 : Graphics_D3D11_Filter_DrawPass(info, draw);
  } else {
    result = RunPass(info, slot, choice.fileName, c, 1, draw);
  }
  if (choice.swap) std::swap(info->source, info->blendGraph);
  return result;
}

}  // namespace

void Graphics_D3D11_FillFilterOps(GraphicsBackEndOps* o) {
  o->Filter_Begin = Graphics_D3D11_Filter_Begin;
  o->Filter_PassBegin = Graphics_D3D11_Filter_PassBegin;
  o->Filter_PassEnd = Graphics_D3D11_Filter_PassEnd;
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
  o->Filter_FloatColorScale = FloatColorScale;
  o->Filter_Gauss = Gauss;
  o->Filter_DownScale = DownScale;
  o->Filter_Bicubic = Bicubic;
  o->Filter_Lanczos3 = Lanczos3;
}

}  // namespace ReRaz
