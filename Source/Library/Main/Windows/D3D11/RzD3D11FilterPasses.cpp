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
#include "../../RzGraphics.h"
#include "../../RzLog.h"

namespace ReRaz {
namespace {

constexpr int kBackEnd = kFilterShadersD3D11;

struct Vec4 {
  float v[4];
};

// The pass pattern: the device, the shader through its slot, the constants,
// the common pass. A failed common pass is passed on.
int RunPass(GraphFilterInfo* info, int32_t* slot, const char* fileName, const Vec4* constants, int vectors,
            D3D11FilterDraw draw) {
  if (!D3D11Device_IsValid()) return -1;
  draw.shader = FilterShaderFromSlot(slot, fileName, Graphics_D3D11_Filter_LoadShader);
  if (draw.shader < 0) return -1;
  if (vectors > 0) {
    D3D11CbFilter* cb = EditConstants<D3D11CbFilter>();
    if (!cb) return -1;
    std::memcpy(cb->Param, constants, sizeof(Vec4) * (size_t)vectors);
    Graphics_D3D11_ConstantBuffer_Update(g_D3D11Renderer.cbFilter);
  }
  return Graphics_D3D11_Filter_DrawPass(info, draw);
}

int RunNumbered(GraphFilterInfo* info, int number, const Vec4* constants, int vectors, const D3D11FilterDraw& draw) {
  return RunPass(info, &GetFilterShaderCache().shader[FilterShaderCacheIndex(kBackEnd, number)],
                 FilterShaderFileName(kBackEnd, number), constants, vectors, draw);
}

D3D11FilterDraw Point() {
  D3D11FilterDraw d{};
  d.divisor = 1;
  return d;
}

constexpr Vec4 kLumaWeights{{0.299f, 0.587f, 0.114f, 0.0f}};

Vec4 Splat(float v) { return Vec4{{v, v, v, v}}; }
Vec4 ColorOf(uint32_t packed) {
  return Vec4{{(float)(packed >> 16 & 255) / 255.0f, (float)(packed >> 8 & 255) / 255.0f, (float)(packed & 255) / 255.0f,
               (float)(packed >> 24) / 255.0f}};
}
Vec4 FourOf(const float* v) { return v ? Vec4{{v[0], v[1], v[2], v[3]}} : Vec4{}; }

int Mono(GraphFilterInfo* info, float cb, float cr) {
  const Vec4 c[2] = {kLumaWeights, {{1.402f * cr, -0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f}}};
  return RunNumbered(info, kFsMono, c, 2, Point());
}

int BrightClip(GraphFilterInfo* info, int kind, float threshold, int fill, const float* fillColor, int pm) {
  // A fill flag other than 1 takes the files without the fill.
  const int withFill = fill == 1 && fillColor ? 1 : 0;
  const Vec4 c[3] = {Splat(threshold), kLumaWeights, withFill ? FourOf(fillColor) : Vec4{}};
  // Without the fill, clipped pixels keep what the destination holds: a
  // work target gets the destination's pixels first.
  const int32_t dest = info->destRecord ? info->destRecord->header.handle : -1;
  if (!withFill && dest >= 0 && info->dest != dest) {
    const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
    CopyGraphRectToGraph(dest, 0, 0, info->destX, info->destY, info->destX + w, info->destY + h, info->destX,
                         info->destY, info->dest);
  }
  return RunNumbered(info, kFsBrightClip + (pm ? 1 : 0) + 2 * withFill + 4 * (kind == 5 ? 1 : 0), c, 3, Point());
}

int BrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int pm) {
  const Vec4 c[1] = {{{(float)minimum / 255.0f, 255.0f / (float)(maximum - minimum), 0.0f, 0.0f}}};
  return RunNumbered(info, kFsBrightnessScale + (pm ? 1 : 0), c, 1, Point());
}

int Hsb(GraphFilterInfo* info, int hueKind, float hue, float saturation, float brightness, int pm) {
  // Raising the saturation counts five-fold, as in the software filter.
  const float s = saturation > 0.0f ? 5.0f * saturation : saturation;
  const Vec4 c[3] = {{{hue, s, brightness, 0.0f}}, Splat(0.5f), Splat(1.0f)};
  return RunNumbered(info, kFsHsb + (hueKind == 1 ? 2 : 0) + (pm ? 1 : 0), c, 3, Point());
}

int Invert(GraphFilterInfo* info, int pm) { return RunNumbered(info, kFsInvert + (pm ? 1 : 0), nullptr, 0, Point()); }

int Level(GraphFilterInfo* info, float low, float high, float gamma, float outLow, float outHigh, int pm) {
  D3D11FilterDraw draw = Point();
  draw.linear = 1;
  draw.second = FilterGammaGraph(gamma);
  if (draw.second < 0) return -1;
  const Vec4 c[1] = {{{low, 1.0f / (high - low), outLow, outHigh}}};
  return RunNumbered(info, kFsLevel + (pm ? 1 : 0), c, 1, draw);
}

int TwoColor(GraphFilterInfo* info, float threshold, const float* low, const float* high, int pm) {
  Vec4 c[3] = {kLumaWeights, FourOf(low), FourOf(high)};
  c[0].v[3] = threshold / 255.0f;
  return RunNumbered(info, kFsTwoColor + (pm ? 1 : 0), c, 3, Point());
}

int GradientMap(GraphFilterInfo* info, int32_t gradient, int reverse, int pm) {
  int32_t width = 0, height = 0, textureWidth = 0, textureHeight = 0;
  if (QueryGraphSize(gradient, &width, &height) < 0 || gradient < 0 ||
      QueryGraphTextureSize(gradient, &textureWidth, &textureHeight) < 0) {
    return -1;
  }
  D3D11FilterDraw draw = Point();
  draw.second = gradient;
  // The second vector tells the shader where the gradient's texels lie.
  const Vec4 c[2] = {kLumaWeights, {{(float)width, 1.0f / (float)textureWidth, 1.0f / (float)textureHeight, 0.0f}}};
  return RunNumbered(info, (reverse ? kFsGradientMapRev : kFsGradientMap) + (pm ? 1 : 0), c, 2, draw);
}

int Replacement(GraphFilterInfo* info, uint32_t target, uint32_t newColor, int pm) {
  const Vec4 c[2] = {ColorOf(target), ColorOf(newColor)};
  return RunNumbered(info, kFsReplacement + (pm ? 1 : 0), c, 2, Point());
}

int PremultipliedAlpha(GraphFilterInfo* info) { return RunNumbered(info, kFsPremultipliedAlpha, nullptr, 0, Point()); }
int InterpolatedAlpha(GraphFilterInfo* info) { return RunNumbered(info, kFsInterpolatedAlpha, nullptr, 0, Point()); }

int FloatColorScale(GraphFilterInfo* info, const float* scale, const float* offset) {
  const Vec4 c[2] = {FourOf(scale), FourOf(offset)};
  return RunNumbered(info, kFsFloatColorScale, c, 2, Point());
}

// The pass source's texture size.
bool SourceTextureSize(const GraphFilterInfo* info, float* w, float* h) {
  int32_t tw = 0, th = 0;
  if (QueryGraphTextureSize(info->source, &tw, &th) < 0 || tw <= 0 || th <= 0) return false;
  *w = (float)tw;
  *h = (float)th;
  return true;
}

int Gauss(GraphFilterInfo* info, int kernelSize, float, const float* weights) {
  float W, H;
  if (!weights || !SourceTextureSize(info, &W, &H)) return -1;
  const int number = kFsGauss + (kernelSize == 16 ? 1 : kernelSize == 32 ? 2 : 0);
  Vec4 c[12] = {};
  std::memcpy(c, weights, 16 * sizeof(float));
  // Offset k lies 2k - 0.5 texels out (k >= 1), across in pass 0, down in pass 1.
  for (int k = 0; k < 16; ++k) {
    const float texels = k == 0 ? 0.0f : 2.0f * (float)k - 0.5f;
    float* pair = &c[4 + k / 2].v[(k % 2) * 2];
    pair[0] = info->passIndex == 0 ? texels / W : 0.0f;
    pair[1] = info->passIndex == 0 ? 0.0f : texels / H;
  }
  D3D11FilterDraw draw = Point();
  draw.linear = 1;
  const int result = RunNumbered(info, number, c, 12, draw);
  if (result < 0 || info->passIndex != 0) return result;
  // The vertical pass reads below the rectangle: the source's last row is
  // stretched down to the bottom of the target.
  int32_t targetW = 0, targetH = 0;
  QueryGraphTextureSize(info->dest, &targetW, &targetH);
  if (info->destY + (info->srcY2 - info->srcY1) < targetH) Graphics_D3D11_Filter_StretchRow(info, targetH);
  return result;
}

int DownScale(GraphFilterInfo* info, int divisor) {
  float W, H;
  if (!GetGraphRecord(info->source, 0) || !SourceTextureSize(info, &W, &H)) return -1;
  const int d = divisor == 4 ? 4 : divisor == 8 ? 8 : 2;
  const int number = kFsDownScale + (d == 4 ? 1 : d == 8 ? 2 : 0);
  Vec4 c[8] = {};
  if (d > 2) {
    // Rows -3, -1, 1, 3 (or -1, 1), each across the same.
    const int side = d / 2;
    for (int k = 0; k < side * side; ++k) {
      const float x = (float)(2 * (k % side) - (side - 1)), y = (float)(2 * (k / side) - (side - 1));
      float* pair = &c[k / 2].v[(k % 2) * 2];
      pair[0] = x / W;
      pair[1] = y / H;
    }
  }
  D3D11FilterDraw draw = Point();
  draw.linear = 1;
  draw.divisor = d;
  return RunNumbered(info, number, c, d == 8 ? 8 : d == 4 ? 2 : 1, draw);
}

// Bicubic and Lanczos3: the whole source texture into (0, 0)..(width,
// height) of the target; each vertex carries the base coordinate plus the
// texel offsets of its kind.
int Resample(GraphFilterInfo* info, int number, int width, int height, const float (*offsets)[2], int pairs,
             float step) {
  float W, H;
  if (!SourceTextureSize(info, &W, &H) || width <= 0 || height <= 0) return -1;
  float vertices[4][21] = {};
  for (int corner = 0; corner < 4; ++corner) {
    const float u = (float)(corner & 1), v = (float)(corner >> 1);
    float* vertex = vertices[corner];
    vertex[0] = u * (float)width;
    vertex[1] = v * (float)height;
    vertex[3] = 1.0f;
    for (int k = 0; k < pairs; ++k) {
      vertex[5 + 2 * k] = u + offsets[k][0] / W;
      vertex[6 + 2 * k] = v + offsets[k][1] / H;
    }
  }
  D3D11FilterDraw draw = Point();
  draw.vertices = &vertices[0][0];
  const Vec4 c[1] = {{{W, H, step / W, 0.0f}}};
  return RunNumbered(info, number, c, 1, draw);
}

int Bicubic(GraphFilterInfo* info, int width, int height) {
  static const float kOffsets[8][2] = {{-1.5f, -1.5f}, {-1.5f, -0.5f}, {-1.5f, 0.5f}, {-1.5f, 1.5f},
                                       {-0.5f, -1.5f}, {-0.5f, -0.5f}, {-0.5f, 0.5f}, {-0.5f, 1.5f}};
  return Resample(info, kFsBicubic, width, height, kOffsets, 8, 2.0f);
}

int Lanczos3(GraphFilterInfo* info, int width, int height) {
  static const float kOffsets[6][2] = {{-0.5f, -2.5f}, {-0.5f, -1.5f}, {-0.5f, -0.5f},
                                       {-0.5f, 0.5f},  {-0.5f, 1.5f},  {-0.5f, 2.5f}};
  return Resample(info, kFsLanczos3, width, height, kOffsets, 6, 1.0f);
}

int Blend(GraphFilterInfo* info) {
  D3D11FilterDraw draw = Point();
  draw.linear = info->linearSampling ? 1 : 0;
  const Vec4 c[1] = {Splat(info->blendRatio)};
  return RunNumbered(info, FilterBlendShaderNumber(kBackEnd, info->type), c, 1, draw);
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
  // The special forms need the blend graph laid over the source exactly.
  const GraphRecord* source = info->sourceRecord;
  const GraphRecord* blend = info->blendRecord;
  bool sameLayout = source && blend && source->width == blend->width && source->height == blend->height;
  if (info->blendRectGiven) {
    sameLayout = sameLayout && info->blendX1 == info->srcX1 && info->blendY1 == info->srcY1 &&
                 (!info->blendRectScaled || (info->blendX2 == info->srcX2 && info->blendY2 == info->srcY2));
  }
  const RgbaMixChoice choice = ChooseRgbaMixVariant(codes, pm, sameLayout ? 1 : 0, kBackEnd);
  FilterShaderCache& cache = GetFilterShaderCache();
  int32_t* slot = RgbaMixCacheSlot(cache, choice, kBackEnd);
  D3D11FilterDraw draw = Point();
  draw.linear = info->linearSampling ? 1 : 0;
  const Vec4 c[1] = {{{(float)choice.codes[0] + 0.5f, (float)choice.codes[1] + 0.5f, (float)choice.codes[2] + 0.5f,
                       (float)choice.codes[3] + 0.5f}}};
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
  o->Filter_FloatColorScale = FloatColorScale;
  o->Filter_Gauss = Gauss;
  o->Filter_DownScale = DownScale;
  o->Filter_Bicubic = Bicubic;
  o->Filter_Lanczos3 = Lanczos3;
}

}  // namespace ReRaz
