// The description of each hardware filter or blend pass (see RzFilterPasses.h).
#include "Filter/RzFilterPasses.h"

#include <cmath>
#include <cstring>

#include "Filter/RzFilterHardware.h"
#include "Filter/RzFilterKernels.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsNeighbours.h"

namespace ReRaz {
namespace {

// Turns a filter's parameters into a FilterPass that a renderer can draw: a shader number made of
// a base plus variant offsets, constant vectors, the sampling mode and, for some passes, a second
// texture or ready-made vertices. Nothing is drawn here; the pass functions hand the finished
// description to their renderer's Run. The functions write just the fields they need, so each call
// has to start from a freshly constructed FilterPass. Those that return bool depend on a graph or
// on a caller's pointer, and after false the description may be partly filled.
constexpr float kLumaWeights[4] = {0.299f, 0.587f, 0.114f, 0.0f};

// The vector count only grows, to the highest index written plus one, so the order of the calls
// does not matter. Writing vector 2 alone gives a count of 3, with vectors 0 and 1 sent as zeros.
// The index has to stay below kFilterPassVectors; it is not checked here.
void Set(FilterPass* filterPass, int vector, float x, float y, float z, float w) {
  filterPass->constants[vector][0] = x;
  filterPass->constants[vector][1] = y;
  filterPass->constants[vector][2] = z;
  filterPass->constants[vector][3] = w;
  if (filterPass->vectors < vector + 1) filterPass->vectors = vector + 1;
}
// A null pointer writes zeros but still counts the vector.
void Set(FilterPass* filterPass, int vector, const float* v) {
  if (v) {
    Set(filterPass, vector, v[0], v[1], v[2], v[3]);
  } else {
    Set(filterPass, vector, 0.0f, 0.0f, 0.0f, 0.0f);
  }
}
// The packed colour holds alpha in its top byte, then red, green and blue; the vector takes them
// as R, G, B, A in 0..1. 0x80FF0000 becomes (1, 0, 0, 0.502).
void SetColor(FilterPass* filterPass, int vector, uint32_t packed) {
  Set(filterPass, vector, (float)(packed >> 16 & 255) / 255.0f, (float)(packed >> 8 & 255) / 255.0f,
      (float)(packed & 255) / 255.0f, (float)(packed >> 24) / 255.0f);
}

// The pass source's texture size.
bool SourceTextureSize(const GraphFilterInfo& info, float* w, float* h) {
  int32_t tw = 0, th = 0;
  // Empty sizes are refused too, because the callers divide by the width and height.
  if (QueryGraphTextureSize(info.source, &tw, &th) < 0 || tw <= 0 || th <= 0) return false;
  *w = (float)tw;
  *h = (float)th;
  return true;
}

}  // namespace

namespace {
// What the shaders would work out for each pixel from a run's values, worked
// out once here in the same float steps: a value in 4096ths of a byte step
// truncated, and a byte from 0..1.
float Steps4096(float value) { return std::trunc(value * (255.0f * 4096.0f)); }
// Adding a half before the floor rounds to the nearest byte: 0.5 gives 128, where truncation would
// give 127.
float Byte(float unit) { return std::floor(unit * 255.0f + 0.5f); }
}  // namespace

void DescribeMono(int, float cb, float cr, FilterPass* filterPass) {
  filterPass->number = kFsMono;
  Set(filterPass, 0, kLumaWeights);
  // These are the offsets for red, green and blue. Red depends on cr alone, blue on cb alone and
  // green on both: a cr of 0.5 gives 0.701 x 255 x 4096, truncated to 732180, for red.
  Set(filterPass, 1, Steps4096(1.402f * cr), Steps4096(-0.34414f * cb - 0.71414f * cr), Steps4096(1.772f * cb), 0.0f);
}

void DescribeBrightClip(int, int kind, float threshold, int withFill, const float* fillColor, int pm,
                        FilterPass* filterPass) {
  // The variant is a sum of independent bits: 1 for premultiplied, 2 for the fill, 4 for kind 5.
  // Premultiplied kind 5 without a fill is therefore base + 5.
  filterPass->number = kFsBrightClip + (pm ? 1 : 0) + 2 * (withFill ? 1 : 0) + 4 * (kind == 5 ? 1 : 0);
  const float t = Byte(threshold) * 4096.0f;
  Set(filterPass, 0, t, t, t, t);
  Set(filterPass, 1, kLumaWeights);
  // The fill as the bytes written (premultiplied by its own alpha for the _PMA files).
  Set(filterPass, 2, nullptr);
  if (withFill && fillColor) {
    const float a = Byte(fillColor[3]);
    for (int c = 0; c < 3; ++c) {
      const float v = Byte(fillColor[c]);
      // The product is divided as integers, so it truncates: a channel of 200 with alpha 128 gives
      // 25600 / 255 = 100. The values stay in 0..255 and are not scaled to 0..1.
      filterPass->constants[2][c] = pm ? (float)((int)v * (int)a / 255) : v;
    }
    filterPass->constants[2][3] = a;
  }
}

void DescribeBrightnessScale(int, int minimum, int maximum, int pm, FilterPass* filterPass) {
  filterPass->number = kFsBrightnessScale + (pm ? 1 : 0);
  // The vector holds the start of the kept range and the factor that stretches it: 55 to 155 gives
  // 255 / 100 = 2.55. The two bounds must differ; GraphFilter_BrightnessScale sees to that before
  // it calls the renderer.
  Set(filterPass, 0, (float)minimum / 255.0f, 255.0f / (float)(maximum - minimum), 0.0f, 0.0f);
}

void DescribeHsb(int backEnd, int passIndex, int hueKind, float hue, float saturation, float brightness, int pm,
                 FilterPass* filterPass) {
  // Direct3D 9: 18 to HSB, 20 back, 22 hue lock; Direct3D 11: 18 whole, 20 hue lock.
  if (hueKind == 1) {
    filterPass->number = kFsHsb + (backEnd == kFilterShadersD3D9 ? 4 : 2);
  } else {
    // The pass index matters only here, where Direct3D 9 takes another shader for its second pass.
    filterPass->number = kFsHsb + (backEnd == kFilterShadersD3D9 && passIndex == 1 ? 2 : 0);
  }
  filterPass->number += pm ? 1 : 0;
  // Raising the saturation counts five-fold, as in the software filter. In
  // 256ths: the hue, the saturation + 256 and the brightness step as
  // floor((x A + B) / 256) for a byte x (x + (255 - x) b / 256 brightening,
  // x (256 + b) / 256 darkening).
  const float s = saturation > 0.0f ? 5.0f * saturation : saturation;
  // The sign decides the form of the step. Brightness 0.5 gives b = 128, so A = 128 and B = 32640,
  // and byte 100 becomes floor(45440 / 256) = 177. Brightness -0.5 gives A = 128 and B = 0, and
  // 100 becomes 50.
  const float b = std::trunc(brightness * 256.0f);
  // The added 256 makes an unchanged saturation 256: -1 gives 0, and 0.2 counts as 1 and gives
  // 512.
  Set(filterPass, 0, std::trunc(hue * 256.0f), std::trunc(s * 256.0f) + 256.0f, b > 0.0f ? 256.0f - b : 256.0f + b,
      b > 0.0f ? 255.0f * b : 0.0f);
  Set(filterPass, 1, 0.5f, 0.5f, 0.5f, 0.5f);
  Set(filterPass, 2, 1.0f, 1.0f, 1.0f, 1.0f);
}

void DescribeInvert(int, int pm, FilterPass* filterPass) { filterPass->number = kFsInvert + (pm ? 1 : 0); }

bool DescribeLevel(int, float low, float high, float gamma, float outLow, float outHigh, int pm,
                   FilterPass* filterPass) {
  filterPass->number = kFsLevel + (pm ? 1 : 0);
  // Texel centres only: point sampling reads them as exactly and cheaper.
  filterPass->linear = 0;
  // The map is described in whole bytes plus the gamma, and the graph that comes back is bound as
  // the second texture. A negative handle makes the function return false.
  filterPass->second = FilterLevelGraph(FilterLevelMap{(int32_t)Byte(low), (int32_t)Byte(high), (int32_t)Byte(outLow),
                                                 (int32_t)Byte(outHigh), gamma});
  Set(filterPass, 0, low, 1.0f / (high - low), outLow, outHigh);
  return filterPass->second >= 0;
}

void DescribeTwoColor(int, float threshold, const float* low, const float* high, int pm, FilterPass* filterPass) {
  filterPass->number = kFsTwoColor + (pm ? 1 : 0);
  // The fourth luma weight is zero, so its place carries the threshold. It arrives in 0..255,
  // unlike BrightClip's, hence the division.
  Set(filterPass, 0, kLumaWeights[0], kLumaWeights[1], kLumaWeights[2], threshold / 255.0f);
  Set(filterPass, 1, low);
  Set(filterPass, 2, high);
}

bool DescribeGradientMap(int, int32_t gradient, int reverse, int pm, FilterPass* filterPass) {
  int32_t width = 0, height = 0, textureWidth = 0, textureHeight = 0;
  // A negative handle is refused before any query. Both sizes are needed: the picture's width
  // counts the gradient's texels, while the texture's size turns a texel position into a
  // coordinate.
  if (gradient < 0 || QueryGraphSize(gradient, &width, &height) < 0 ||
      QueryGraphTextureSize(gradient, &textureWidth, &textureHeight) < 0 || textureWidth <= 0 || textureHeight <= 0) {
    return false;
  }
  filterPass->number = (reverse ? kFsGradientMapRev : kFsGradientMap) + (pm ? 1 : 0);
  filterPass->second = gradient;
  Set(filterPass, 0, kLumaWeights);
  // The second vector tells the shader where the gradient's texels lie.
  Set(filterPass, 1, (float)width, 1.0f / (float)textureWidth, 1.0f / (float)textureHeight, 0.0f);
  return true;
}

void DescribeReplacement(int, uint32_t target, uint32_t newColor, int pm, FilterPass* filterPass) {
  filterPass->number = kFsReplacement + (pm ? 1 : 0);
  // Both colours go in as given whatever pm is; pm changes only the shader number.
  SetColor(filterPass, 0, target);
  SetColor(filterPass, 1, newColor);
}

void DescribeAlphaFilter(int, int type, FilterPass* filterPass) {
  filterPass->number = type == kFilterPremultipliedAlpha ? kFsPremultipliedAlpha : kFsInterpolatedAlpha;
}

namespace {
// Which texture component holds a graph's first byte: blue in the colour
// formats, the first channel (red) in the formats of channels (the movies'
// one-channel luma and two-channel chroma planes).
const float* FirstByteComponent(int32_t graph) {
  static const float kBlue[4] = {0.0f, 0.0f, 1.0f, 0.0f}, kRed[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  const GraphRecord* record = GetGraphRecord(graph, 0);
  // A graph without a record or image falls back to blue, so the result is never null. The arrays
  // are static and outlive the call.
  return record && record->image && record->image->format.channelCount != 0 ? kRed : kBlue;
}
}  // namespace

// The luma graph (the caller's source) and the UV graph are read at the same
// place relative to their sizes, so each chroma sample covers its block.
bool DescribeYuvToRgb(int, const GraphFilterInfo& info, int32_t uvGraph, YuvRange range, FilterPass* filterPass) {
  float W, H;
  int32_t lumaW = 0, lumaH = 0;
  if (!SourceTextureSize(info, &W, &H)) return false;
  if (info.sourceRecord) {
    lumaW = info.sourceRecord->width;
    lumaH = info.sourceRecord->height;
  } else if (QueryGraphSize(info.source, &lumaW, &lumaH) < 0) {
    return false;
  }
  // These are the parts of the texture that the luma picture covers: 640 pixels in a 1024 texture
  // give 0.625, and sx / 2 = 0.3125 is the picture's middle, where the right half begins.
  const float sx = (float)lumaW / W, sy = (float)lumaH / H;
  const bool rightAlpha = info.type == kFilterY2uv2ToRgbRra || info.type == kFilterY2uv1ToRgbRra;
  filterPass->number = kFsYuv + (uvGraph >= 0 ? 1 : 0) + (rightAlpha ? 2 : 0);
  // Without a UV graph the chroma factors stay zero; with one, this vector is written again below.
  Set(filterPass, 0, 0.0f, 0.0f, sx / 2.0f, 0.0f);
  Set(filterPass, 1, FirstByteComponent(info.source));
  Set(filterPass, 2, FirstByteComponent(uvGraph));
  const YuvRule& rule = YuvRuleOf(range);
  Set(filterPass, 3, (float)rule.lumaOffset, (float)rule.luma, (float)rule.blueU, (float)rule.redV);
  Set(filterPass, 4, (float)rule.greenU, (float)rule.greenV, (float)rule.greenRound, 0.0f);
  if (uvGraph >= 0) {
    int32_t uw = 0, uh = 0, utw = 0, uth = 0;
    if (QueryGraphSize(uvGraph, &uw, &uh) < 0 || QueryGraphTextureSize(uvGraph, &utw, &uth) < 0 || utw <= 0 ||
        uth <= 0 || sx <= 0.0f || sy <= 0.0f) {
      return false;
    }
    const float ux = (float)uw / (float)utw, uy = (float)uh / (float)uth;
    // The first two values turn a luma coordinate into the chroma one. With sx = 0.625 and a
    // chroma picture that fills its texture (ux = 1), the factor is 1.6, so the luma middle 0.3125
    // lands on 0.5.
    Set(filterPass, 0, ux / sx, uy / sy, sx / 2.0f, ux / 2.0f);
    filterPass->second = uvGraph;
  }
  return true;
}

void DescribeFloatColorScale(int, const float* scale, const float* offset, FilterPass* filterPass) {
  filterPass->number = kFsFloatColorScale;
  // A null scale or offset is sent as zeros.
  Set(filterPass, 0, scale);
  Set(filterPass, 1, offset);
}

bool DescribeGauss(int, const GraphFilterInfo& info, int kernelSize, const float* weights, FilterPass* filterPass) {
  float W, H;
  if (!weights || !SourceTextureSize(info, &W, &H)) return false;
  filterPass->number = kFsGauss + (kernelSize == 16 ? 1 : kernelSize == 32 ? 2 : 0);
  filterPass->linear = 1;
  // All 16 floats are read whatever the kernel size, so the caller's array must be that long. They
  // fill vectors 0 to 3.
  std::memcpy(filterPass->constants, weights, 16 * sizeof(float));
  // Offset k lies 2k - 0.5 texels out (k >= 1), across in pass 0, down in pass 1.
  for (int k = 0; k < 16; ++k) {
    // An offset of 1.5 texels lies midway between texels 1 and 2, so one linear fetch averages
    // both; this is why linear sampling is switched on.
    const float texels = k == 0 ? 0.0f : 2.0f * (float)k - 0.5f;
    // Two offsets share a vector, from vector 4 on: k = 5 goes to the last two components of
    // vector 6.
    float* pair = &filterPass->constants[4 + k / 2][(k % 2) * 2];
    pair[0] = info.passIndex == 0 ? texels / W : 0.0f;
    pair[1] = info.passIndex == 0 ? 0.0f : texels / H;
  }
  // The constants were written without Set, so the count is given by hand: 4 vectors of weights
  // and 8 of offsets.
  filterPass->vectors = 12;
  return true;
}

bool DescribeDownScale(int, const GraphFilterInfo& info, int divisor, FilterPass* filterPass) {
  float W, H;
  if (!SourceTextureSize(info, &W, &H)) return false;
  // Any divisor other than 4 or 8 is treated as 2, which needs no offsets and sends a single zero
  // vector.
  const int d = divisor == 4 ? 4 : divisor == 8 ? 8 : 2;
  filterPass->number = kFsDownScale + (d == 4 ? 1 : d == 8 ? 2 : 0);
  filterPass->linear = 1;
  filterPass->divisor = d;
  filterPass->vectors = 1;
  if (d > 2) {
    // Rows -3, -1, 1, 3 (or -1, 1), each across the same.
    const int side = d / 2;
    for (int k = 0; k < side * side; ++k) {
      float* pair = &filterPass->constants[k / 2][(k % 2) * 2];
      // For d = 8 the side is 4, and k = 5 is column 1, row 1, at (-1, -1) texels. Where a fetch
      // lands on a texel corner, linear sampling averages four texels, so 16 fetches cover the 8 x
      // 8 block.
      pair[0] = (float)(2 * (k % side) - (side - 1)) / W;
      pair[1] = (float)(2 * (k / side) - (side - 1)) / H;
    }
    filterPass->vectors = d == 8 ? 8 : 2;
  }
  return true;
}

bool DescribeResample(int backEnd, const GraphFilterInfo& info, int type, int width, int height,
                      FilterPass* filterPass) {
  static const float kBicubic[8][2] = {{-1.5f, -1.5f}, {-1.5f, -0.5f}, {-1.5f, 0.5f}, {-1.5f, 1.5f},
                                       {-0.5f, -1.5f}, {-0.5f, -0.5f}, {-0.5f, 0.5f}, {-0.5f, 1.5f}};
  static const float kLanczos[6][2] = {{-0.5f, -2.5f}, {-0.5f, -1.5f}, {-0.5f, -0.5f},
                                       {-0.5f, 0.5f},  {-0.5f, 1.5f},  {-0.5f, 2.5f}};
  float W, H;
  if (!SourceTextureSize(info, &W, &H) || width <= 0 || height <= 0) return false;
  const bool lanczos = type == kFilterLanczos3;
  const float(*offsets)[2] = lanczos ? kLanczos : kBicubic;
  const int pairs = lanczos ? 6 : 8;
  const float shift = backEnd == kFilterShadersD3D9 ? -0.5f : 0.0f;
  filterPass->number = lanczos ? kFsLanczos3 : kFsBicubic;
  filterPass->hasVertices = 1;
  for (int corner = 0; corner < 4; ++corner) {
    // Bit 0 of the corner is right and bit 1 is bottom, so corner 2 is the bottom left.
    const float u = (float)(corner & 1), v = (float)(corner >> 1);
    float* vertex = filterPass->vertices[corner];
    vertex[0] = u * (float)width + shift;
    vertex[1] = v * (float)height + shift;
    vertex[3] = 1.0f;
    uint32_t white = 0xFFFFFFFFu;
    // The colour's bits are copied unchanged into a float slot; a numeric conversion would alter
    // them.
    std::memcpy(&vertex[4], &white, sizeof white);
    for (int k = 0; k < pairs; ++k) {
      // The coordinate pairs start at slot 5. Bicubic's eighth pair ends at slot 20, the last of
      // the vertex's 21 floats, so there is no room for a ninth.
      vertex[5 + 2 * k] = u + offsets[k][0] / W;
      vertex[6 + 2 * k] = v + offsets[k][1] / H;
    }
  }
  // The third value is a step across of two texels for bicubic and one for Lanczos. Added to the
  // bicubic columns -1.5 and -0.5, it gives 0.5 and 1.5.
  Set(filterPass, 0, W, H, (lanczos ? 1.0f : 2.0f) / W, 0.0f);
  return true;
}

void DescribeBlend(int backEnd, const GraphFilterInfo& info, FilterPass* filterPass) {
  // The blend's type and the renderer together choose the shader; the ratio is repeated in all
  // four components.
  filterPass->number = FilterBlendShaderNumber(backEnd, info.type);
  filterPass->linear = info.linearSampling ? 1 : 0;
  Set(filterPass, 0, info.blendRatio, info.blendRatio, info.blendRatio, info.blendRatio);
}

void FilterKeepDestination(const GraphFilterInfo& info) {
  const int32_t dest = info.destRecord ? info.destRecord->header.handle : -1;
  // A pass that draws straight into the destination already has those pixels, and without a
  // destination record there is nothing to copy.
  if (dest < 0 || info.dest == dest) return;
  const int w = info.srcX2 - info.srcX1, h = info.srcY2 - info.srcY1;
  // The rectangle keeps its position in both graphs and takes its size from the source rectangle.
  // The copy has to come before the draw, or it would overwrite the result.
  CopyGraphRectToGraph(dest, 0, 0, info.destX, info.destY, info.destX + w, info.destY + h, info.destX, info.destY,
                       info.dest);
}

}  // namespace ReRaz
