// The filter and blend type functions the door runs once per pass: each
// hands its converted parameters to the renderer's filter operation when the
// renderer has it and shaders are usable, else prepares the working images,
// runs its kernel (RzFilterKernels.h) and writes the result. Also the
// process-wide caches of the blur weights and the Level gamma table.
#include <cmath>
#include <cstring>

#include "Image/RzBaseImage.h"
#include "Filter/RzFilter.h"
#include "Filter/RzFilterInternal.h"
#include "Filter/RzFilterKernels.h"
#include "Graphics/RzGraphics.h"

namespace ReRaz {
namespace {

// Each entry point brings its parameters into range, then calls the renderer's operation if
// FilterShaderOps offers one and otherwise computes the result on the CPU. The CPU path has a
// fixed order: GraphFilter_PrepareImages fills the working images, RunOf gathers their pixels for
// a kernel, and GraphFilter_FinishImages ends the pass. Once preparing has succeeded, every path
// ends in either finishing or disposing of the images. The blur weights and the gamma table are
// shared by all calls and are rebuilt when their parameters change, so a pointer into them sees
// the next rebuild.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// A 0..1 colour value back to its byte: truncated, but a value that is
// exactly some byte / 255 gives that byte (the door stored it so).
uint8_t FloatToByte(float f) {
  // Held to 0..1 first: a colour or alpha parameter may be any int.
  int v = (int)(Clamp(f, 0.0f, 1.0f) * 255.0f);
  // Dividing a byte by 255 and multiplying back can land just under the whole number and truncate
  // to one less; the exact comparison restores it. Other values stay truncated: 0.5 gives 127,
  // since 128 / 255 is not 0.5.
  if (v < 255 && (float)(v + 1) / 255.0f == f) ++v;
  return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Four 0..1 floats R, G, B, A as bytes B, G, R, A; premultiplied: B, G, R
// premultiplied by the colour's own A.
void ColorToBytes(const float* rgba, int premultiplied, uint8_t* out) {
  out[0] = FloatToByte(rgba[2]);
  out[1] = FloatToByte(rgba[1]);
  out[2] = FloatToByte(rgba[0]);
  out[3] = FloatToByte(rgba[3]);
  // Alpha has to be in out[3] by now, because it scales the three colour channels.
  if (premultiplied) {
    for (int c = 0; c < 3; ++c) out[c] = MulDiv255Table[out[c]][out[3]];
  }
}

// The run borrows the working images' pixels, so it is taken after they are prepared and is not to
// be used once they are finished or disposed of. The size is the source image's.
KernelRun RunOf(GraphFilterInfo* info) {
  KernelRun run{};
  run.source = info->sourceImage.Pixels;
  run.sourcePitch = info->sourceImage.Pitch;
  run.blend = info->blendImage.Pixels;
  run.dest = info->destImage.Pixels;
  run.destPitch = info->destImage.Pitch;
  run.width = info->sourceImage.Width;
  run.height = info->sourceImage.Height;
  return run;
}

// Prepare, run one per-pixel kernel, finish: the common software form.
int RunPixelFilter(GraphFilterInfo* info, int variant, const PixelFilterParams& params, int destIsNew) {
  EnsureBaseImageTables();
  if (GraphFilter_PrepareImages(info, destIsNew, -1, -1, nullptr) < 0) return -1;
  // The variant indexes the kernel table directly and is not checked, so it must be a valid kernel
  // number.
  PixelFilterKernels()[variant].kernel(RunOf(info), params);
  return GraphFilter_FinishImages(info);
}

// This relies on each premultiplied kernel number coming directly after its straight one.
int Variant(int straight, int premultiplied) { return straight + (premultiplied ? 1 : 0); }

// ---- Process-wide caches ----
struct GaussWeightCache {
  int kernelSize = 0;
  // No real variance comes near this start value, so the first request always builds the weights.
  float variance = -10000000.0f;
  // Sixteen entries are half of the largest kernel, 32; the other half mirrors them.
  float weights[16] = {};
  int builds = 0;
};
GaussWeightCache g_Gauss;

struct LevelTableCache {
  // GraphFilter_Level keeps gamma at 0.001 or more, so this start value never matches and the
  // first call builds the table.
  float gamma = -10000000.0f;
  int32_t table[256] = {};
  int builds = 0;
};
LevelTableCache g_Level;

void MakeGaussWeights(int kernelSize, float variance) {
  // A variance within 0.0002 of the cached one reuses its weights, as long as the kernel size is
  // the same.
  if (g_Gauss.kernelSize == kernelSize && std::fabs(g_Gauss.variance - variance) <= 0.0002f) return;
  // The floor prevents a division by zero. A variance of 0 then gives 1 for the centre and 0 for
  // the rest.
  const float v = variance > 1e-10f ? variance : 1e-10f;
  float total = 0.0f;
  for (int i = 0; i < kernelSize / 2; ++i) {
    g_Gauss.weights[i] = std::exp(-0.5f * (float)(i * i) / v);
    // Each weight but the centre's stands for two taps, one on either side, so it counts twice in
    // the total. Kernel size 8 stores 4 weights for 7 taps, and after the division those 7 add up
    // to 1.
    total += i == 0 ? g_Gauss.weights[i] : 2.0f * g_Gauss.weights[i];
  }
  for (int i = 0; i < kernelSize / 2; ++i) g_Gauss.weights[i] /= total;
  g_Gauss.kernelSize = kernelSize;
  // The variance is stored as given, not as floored, so that the next call compares like with
  // like.
  g_Gauss.variance = variance;
  ++g_Gauss.builds;
}

void MakeLevelTable(float gamma) {
  if (std::fabs(g_Level.gamma - gamma) <= 0.0001f) return;
  for (int i = 0; i < 256; ++i) {
    // The curve is truncated to whole values: with gamma 2, entry 64 is the root of 64 / 255,
    // about 0.501, times 255, which gives 127. Gamma must be above zero.
    const int v = (int)(std::pow((float)i / 255.0f, 1.0f / gamma) * 255.0f);
    g_Level.table[i] = v > 255 ? 255 : v;
  }
  g_Level.gamma = gamma;
  ++g_Level.builds;
}

}  // namespace

void GraphFilter_LevelTable(float gamma, int32_t* table) {
  MakeLevelTable(gamma);
  // The caller gets a copy of all 256 entries, so a later rebuild for another gamma does not
  // change it.
  std::memcpy(table, g_Level.table, sizeof g_Level.table);
}

// Both counts rise only on a rebuild; a count that stays the same after a call means the cache was
// used.
int GetGaussWeightBuildCount() { return g_Gauss.builds; }
int GetLevelTableBuildCount() { return g_Level.builds; }

int GraphFilter_Mono(GraphFilterInfo* info, float cbStored, float crStored) {
  // The stored values reach full strength at 100 either way: 100 / 200 = 0.5, and anything beyond
  // is held there. Both paths use the held values.
  const float cb = Clamp(cbStored / 200.0f, -0.5f, 0.5f), cr = Clamp(crStored / 200.0f, -0.5f, 0.5f);
  // Both the table and its single entry may be null; either case falls through to the software
  // path.
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_Mono) {
    return hw->Filter_Mono(info, cb, cr);
  }
  // BT.601 colour-difference weights, in luma units of 4096.
  PixelFilterParams p{};
  // A cb of 0.5 gives 0.5 x 1.772 x 255 x 4096 = 925409 after truncation, a rise of about 226 byte
  // steps.
  p.offsetB = (int32_t)((double)cb * 1.772 * 255.0 * 4096.0);
  p.offsetG = (int32_t)(-((double)cb * 0.34414 + (double)cr * 0.71414) * 255.0 * 4096.0);
  p.offsetR = (int32_t)((double)cr * 1.402 * 255.0 * 4096.0);
  return RunPixelFilter(info, kPixelMono, p, 1);
}

int GraphFilter_Invert(GraphFilterInfo* info, int premultiplied) {
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_Invert) {
    return hw->Filter_Invert(info, premultiplied);
  }
  // Inverting needs no parameters, so the kernel gets a zeroed set.
  return RunPixelFilter(info, Variant(kPixelInvert, premultiplied), PixelFilterParams{}, 1);
}

int GraphFilter_PremultipliedAlpha(GraphFilterInfo* info) {
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_PremultipliedAlpha) {
    return hw->Filter_PremultipliedAlpha(info);
  }
  return RunPixelFilter(info, kPixelPremultipliedAlpha, PixelFilterParams{}, 1);
}

int GraphFilter_InterpolatedAlpha(GraphFilterInfo* info) {
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_InterpolatedAlpha) {
    return hw->Filter_InterpolatedAlpha(info);
  }
  return RunPixelFilter(info, kPixelInterpolatedAlpha, PixelFilterParams{}, 1);
}

int GraphFilter_BrightClip(GraphFilterInfo* info, int kind, float threshold, int fill, const float* fillColor,
                           int premultiplied) {
  // Only the kinds 2 and 5 exist, and a requested fill needs a colour. The test comes first so
  // that both paths refuse the same input.
  if ((kind != 2 && kind != 5) || (fill == 1 && !fillColor)) return -1;
  const float t = Clamp(threshold / 255.0f, 0.0f, 1.0f);
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_BrightClip) {
    // The renderer gets the threshold in 0..1, while the kernel below takes it in 4096ths of a
    // byte step: 128 becomes 524288.
    return hw->Filter_BrightClip(info, kind, t, fill, fillColor, premultiplied);
  }
  PixelFilterParams p{};
  // t x 255 x 4096, from the unscaled threshold so whole values stay exact.
  p.threshold = (int32_t)(Clamp(threshold, 0.0f, 255.0f) * 4096.0f);
  p.clipKind = kind;
  p.fill = fill;
  if (fill && fillColor) ColorToBytes(fillColor, premultiplied, p.colorA);
  // Pixels left unclipped without a fill keep what the destination holds.
  return RunPixelFilter(info, Variant(kPixelBrightClip, premultiplied), p, 0);
}

int GraphFilter_TwoColor(GraphFilterInfo* info, float threshold, const float* low, const float* high,
                         int premultiplied) {
  // Null colours are refused before the paths part, because both of them read the colours.
  if (!low || !high) return -1;
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_TwoColor) {
    // The threshold is handed over in its 0..255 scale; DescribeTwoColor does the division.
    return hw->Filter_TwoColor(info, threshold, low, high, premultiplied);
  }
  PixelFilterParams p{};
  // Below 0 every pixel is high, from 256 every pixel low: held there, the product fits.
  p.threshold = (int32_t)(Clamp(threshold, -1.0f, 256.0f) * 4096.0f);
  // colorA is the colour for the low side and colorB the one for the high side.
  ColorToBytes(low, premultiplied, p.colorA);
  ColorToBytes(high, premultiplied, p.colorB);
  return RunPixelFilter(info, Variant(kPixelTwoColor, premultiplied), p, 1);
}

int GraphFilter_GradientMap(GraphFilterInfo* info, int32_t gradientGraph, int reverse, int premultiplied) {
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_GradientMap) {
    return hw->Filter_GradientMap(info, gradientGraph, reverse, premultiplied);
  }
  EnsureBaseImageTables();
  int32_t width, height;
  BaseImage gradient{};
  if (QueryGraphSize(gradientGraph, &width, &height) < 0 || gradientGraph < 0 ||
      ReadGraphToBaseImage(gradientGraph, &gradient, nullptr) < 0) {
    return -1;
  }
  uint32_t table[256];
  for (int k = 0; k < 256; ++k) {
    uint8_t px[4];
    // The 256 entries are spread over the gradient's first row: with a width of 64, k = 255 reads
    // pixel 16320 >> 8 = 63, the last one. Wider gradients are sampled with gaps, so a width of
    // 512 reads every second pixel.
    std::memcpy(px, gradient.Pixels + 4 * (size_t)((k * width) >> 8), 4);
    if (premultiplied) {
      for (int c = 0; c < 3; ++c) px[c] = MulDiv255Table[px[c]][px[3]];
    }
    // Reversing only changes where an entry is stored; pixel 0 then goes to entry 255.
    std::memcpy(&table[reverse ? 255 - k : k], px, 4);
  }
  // The table holds copies of the pixels, so the gradient can be released before the kernel runs.
  DisposeBaseImage(&gradient);
  PixelFilterParams p{};
  // The pointer refers to a local array, which is enough because RunPixelFilter finishes the
  // kernel before it returns.
  p.table = table;
  return RunPixelFilter(info, Variant(kPixelGradientMap, premultiplied), p, 1);
}

int GraphFilter_Replacement(GraphFilterInfo* info, const uint8_t* target, const uint8_t* newColor,
                            int premultiplied) {
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_Replacement) {
    uint32_t packedTarget, packedNew;
    // On a little-endian machine the fourth byte becomes the top one, where SetColor looks for
    // alpha.
    std::memcpy(&packedTarget, target, 4);
    std::memcpy(&packedNew, newColor, 4);
    return hw->Filter_Replacement(info, packedTarget, packedNew, premultiplied);
  }
  EnsureBaseImageTables();
  PixelFilterParams p{};
  std::memcpy(p.colorA, target, 4);
  std::memcpy(p.colorB, newColor, 4);
  if (premultiplied) {
    // Only the new colour is premultiplied; the target goes to the kernel as given.
    for (int c = 0; c < 3; ++c) p.colorB[c] = MulDiv255Table[p.colorB[c]][p.colorB[3]];
  }
  return RunPixelFilter(info, Variant(kPixelReplacement, premultiplied), p, 1);
}

int GraphFilter_BrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int premultiplied) {
  minimum = minimum < 0 ? 0 : minimum > 254 ? 254 : minimum;
  maximum = maximum < 1 ? 1 : maximum > 255 ? 255 : maximum;
  // The clamps leave the minimum at 254 or less, so adding one stays within 255. 100 and 100
  // become 100 and 101, which keeps the divisions on both paths from dividing by zero.
  if (minimum == maximum) maximum = minimum + 1;
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_BrightnessScale) {
    return hw->Filter_BrightnessScale(info, minimum, maximum, premultiplied);
  }
  PixelFilterParams p{};
  p.scaleMin = minimum;
  // 255 x 4096 over the kept range: lightness in 12-bit fixed point.
  p.scaleFactor = 1044480 / (maximum - minimum);
  return RunPixelFilter(info, Variant(kPixelBrightnessScale, premultiplied), p, 1);
}

int GraphFilter_Hsb(GraphFilterInfo* info, int hueKind, float hue, float saturation, float brightness,
                    int premultiplied) {
  // Kind 0 shifts the hue by up to half a turn either way; the other kinds take it as a position
  // within one full turn.
  const float h = hueKind == 0 ? Clamp(hue / 360.0f, -0.5f, 0.5f) : Clamp(hue / 360.0f, 0.0f, 1.0f);
  float s = Clamp(saturation / 100.0f, -1.0f, 1.0f);
  const float b = brightness / 100.0f;
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_Hsb) {
    // The saturation is handed over before the five-fold increase because DescribeHsb applies it
    // itself; moving the call below that step would apply it twice. The hue goes over in sectors,
    // 0 to 6 for a full turn.
    return hw->Filter_Hsb(info, hueKind, h * 6.0f, s, b, premultiplied);
  }
  // Six sectors of 256 hue steps; raising the saturation counts five-fold.
  if (s > 0.0f) s *= 5.0f;
  PixelFilterParams p{};
  p.hueKind = hueKind;
  // A hue of 90 degrees is a quarter turn, 1.5 sectors, and gives 384 steps.
  p.hueSteps = (int32_t)(h * 6.0f * 256.0f);
  // With the increase the steps run from -256 to 1280.
  p.saturationSteps = (int32_t)(s * 256.0f);
  // Beyond +-1 every channel is already 255 or 0: held there, the steps stay in range.
  p.brightnessSteps = (int32_t)(Clamp(b, -1.0f, 1.0f) * 256.0f);
  return RunPixelFilter(info, Variant(kPixelHsb, premultiplied), p, 1);
}

int GraphFilter_Level(GraphFilterInfo* info, float inMin, float inMax, float gamma, float outMin, float outMax,
                      int premultiplied) {
  // Bounds as whole 0..255 values (the door stores whole numbers), the
  // minimum never above the maximum.
  const float mx = Clamp(inMax, 0.0f, 255.0f), oMax = Clamp(outMax, 0.0f, 255.0f);
  // A minimum above its maximum is pulled down to it: 200 with a maximum of 100 becomes 100.
  const float mn = Clamp(inMin, 0.0f, 255.0f) < mx ? Clamp(inMin, 0.0f, 255.0f) : mx;
  const float oMin = Clamp(outMin, 0.0f, 255.0f) < oMax ? Clamp(outMin, 0.0f, 255.0f) : oMax;
  // The floor keeps 1 / gamma finite in the table.
  const float g = gamma > 0.001f ? gamma : 0.001f;
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_Level) {
    // The bounds go over as parts of 255, and DescribeLevel rounds them back to whole bytes for
    // its map.
    return hw->Filter_Level(info, mn / 255.0f, mx / 255.0f, g, oMin / 255.0f, oMax / 255.0f, premultiplied);
  }
  MakeLevelTable(g);
  PixelFilterParams p{};
  // This points into the shared cache and is not a copy, so the table must not be rebuilt for
  // another gamma until the kernel is done.
  p.levelTable = g_Level.table;
  p.inMin = (int32_t)mn;
  p.inMax = (int32_t)mx;
  p.outMin = (int32_t)oMin;
  p.outMax = (int32_t)oMax;
  return RunPixelFilter(info, Variant(kPixelLevel, premultiplied), p, 1);
}

int GraphFilter_Gauss(GraphFilterInfo* info, int pixelWidth, float variance) {
  // The width is rounded up to a kernel that exists: 12 takes 16, and anything above 16 takes 32.
  const int kernelSize = pixelWidth <= 8 ? 8 : pixelWidth <= 16 ? 16 : 32;
  // The weights are built before the paths part because the renderer's operation needs them as
  // well.
  MakeGaussWeights(kernelSize, variance);
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_Gauss) {
    return hw->Filter_Gauss(info, kernelSize, variance, g_Gauss.weights);
  }
  if (GraphFilter_PrepareImages(info, 1, -1, -1, nullptr) < 0) return -1;
  const KernelRun run = RunOf(info);
  // With almost no variance the blur would change nothing, so the pixels are copied. This goes row
  // by row because the two images have their own pitches.
  if (variance < 1e-7f) {
    for (int y = 0; y < run.height; ++y) {
      std::memcpy(run.dest + (size_t)y * (size_t)run.destPitch, run.source + (size_t)y * (size_t)run.sourcePitch,
                  4 * (size_t)run.width);
    }
    return GraphFilter_FinishImages(info);
  }
  BaseImage intermediate{};
  // The kernel needs a second image of the same size for its intermediate result. If it cannot be
  // created, the working images prepared above must be released as well.
  if (CreateArgb32BaseImage(run.width, run.height, &intermediate) < 0) {
    DisposeBaseImage(&intermediate);
    GraphFilter_DisposeImages(info);
    return -1;
  }
  int32_t weights[16];
  // The weights become 16-bit fixed point, so 0.25 is 16384. Truncation can leave their sum
  // slightly under 65536. Only the first kernelSize / 2 entries are set.
  for (int i = 0; i < kernelSize / 2; ++i) weights[i] = (int32_t)(g_Gauss.weights[i] * 65536.0f);
  GaussKernel(run, intermediate.Pixels, kernelSize, weights);
  DisposeBaseImage(&intermediate);
  return GraphFilter_FinishImages(info);
}

int GraphFilter_DownScale(GraphFilterInfo* info, int divisor) {
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_DownScale) {
    return hw->Filter_DownScale(info, divisor);
  }
  const int width = info->srcX2 - info->srcX1, height = info->srcY2 - info->srcY1;
  // A pass straight into its source clears here; a pass into a work target
  // leaves the clearing to the door.
  const bool inPlace = info->clearAfterReduction && info->source == info->dest;
  // A side shorter than the divisor would shrink to nothing: 7 / 8 is 0. That counts as success
  // with nothing drawn, but an in-place pass still clears its rectangle.
  if (width / divisor < 1 || height / divisor < 1) {
    if (inPlace) ClearGraphRectTransparent(info->dest, info->srcX1, info->srcY1, width, height);
    return 0;
  }
  // The working size is the reduced one, with remainders dropped: a width of 101 halved gives 50.
  if (GraphFilter_PrepareImages(info, 1, width / divisor, height / divisor, nullptr) < 0) return -1;
  DownScaleKernel(RunOf(info), divisor);
  // In place, the rectangle is cleared after it was read and before the
  // reduced image lands in its corner.
  if (inPlace) ClearGraphRectTransparent(info->dest, info->srcX1, info->srcY1, width, height);
  return GraphFilter_FinishImages(info);
}

int GraphFilter_YuvToRgb(GraphFilterInfo* info, int32_t uvGraph, YuvRange range) {
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_YuvToRgb) {
    return hw->Filter_YuvToRgb(info, uvGraph, range);
  }
  // The kernel cannot do without chroma, so a missing UV graph fails here; the renderer's
  // operation above accepts one.
  if (uvGraph < 0) return -1;
  int32_t lumaWidth, lumaHeight;
  if (QueryGraphSize(info->source, &lumaWidth, &lumaHeight) < 0) return -1;
  const bool alphaFromRight = info->type == kFilterY2uv2ToRgbRra || info->type == kFilterY2uv1ToRgbRra;
  if (alphaFromRight) {
    // With the alpha in the right half, the rectangle must be exactly the left half at full
    // height: a luma graph 1280 wide needs 0 to 640.
    if (info->srcX1 != 0 || info->srcY1 != 0 || info->srcX2 != lumaWidth / 2 || info->srcY2 != lumaHeight) return -1;
    // The whole luma picture is read; what lands is cut to the destination.
    const PixelRect whole{0, 0, lumaWidth, lumaHeight};
    int32_t destWidth, destHeight;
    if (QueryGraphSize(info->dest, &destWidth, &destHeight) < 0) return -1;
    const int workWidth = lumaWidth < destWidth - info->destX ? lumaWidth : destWidth - info->destX;
    const int workHeight = lumaHeight < destHeight - info->destY ? lumaHeight : destHeight - info->destY;
    // Passing the whole rectangle makes the source image include the right half, which the
    // caller's rectangle leaves out.
    if (GraphFilter_PrepareImages(info, 1, workWidth, workHeight, &whole) < 0) return -1;
  } else if (GraphFilter_PrepareImages(info, 1, -1, -1, nullptr) < 0) {
    return -1;
  }
  BaseImage uv{};
  if (ReadGraphToBaseImage(uvGraph, &uv, nullptr) < 0) {
    // The working images are already prepared at this point, so a failed chroma read has to
    // release them.
    GraphFilter_DisposeImages(info);
    return -1;
  }
  // Chroma samples per block of luma pixels, by the chroma picture's size.
  struct Layout {
    int width, height, blockW, blockH;
  };
  // The ratio of the two sizes gives the block: luma of 640 x 480 with chroma of 320 x 240 means
  // one chroma sample for 2 x 2 pixels.
  const Layout layouts[5] = {{lumaWidth, lumaHeight, 1, 1},
                             {lumaWidth / 2, lumaHeight / 2, 2, 2},
                             {lumaWidth / 2, lumaHeight, 2, 1},
                             {lumaWidth, lumaHeight / 2, 1, 2},
                             {lumaWidth / 4, lumaHeight, 4, 1}};
  for (const Layout& layout : layouts) {
    // The first layout that fits is used, and the loop ends after it, so the kernel runs at most
    // once.
    if (uv.Width != layout.width || uv.Height != layout.height) continue;
    YuvKernelRun run{};
    run.luma = info->sourceImage.Pixels;
    run.lumaPitch = info->sourceImage.Pitch;
    run.chroma = uv.Pixels;
    run.chromaPitch = uv.Pitch;
    run.chromaWidth = uv.Width;
    run.chromaHeight = uv.Height;
    run.dest = info->destImage.Pixels;
    run.destPitch = info->destImage.Pitch;
    run.x1 = alphaFromRight ? 0 : info->srcX1;
    run.y1 = alphaFromRight ? 0 : info->srcY1;
    // The working width can reach the full luma width, but only its left half is picture. Luma
    // 1280 wide into a large destination gives a working width of 1280 and a run of 640.
    run.width = alphaFromRight ? (lumaWidth / 2 < info->workWidth ? lumaWidth / 2 : info->workWidth) : info->workWidth;
    run.height = info->workHeight;
    run.blockW = layout.blockW;
    run.blockH = layout.blockH;
    run.alphaFromRight = alphaFromRight ? 1 : 0;
    // This is the column where the right half of the luma picture starts.
    run.halfWidth = lumaWidth / 2;
    run.rule = &YuvRuleOf(range);
    YuvToRgbKernel(run);
    break;
  }
  DisposeBaseImage(&uv);
  return GraphFilter_FinishImages(info);
}

int GraphBlend_Basic(GraphFilterInfo* info, int premultiplied) {
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_Blend) {
    // The renderer needs nothing but info, since DescribeBlend reads the type and the ratio from
    // it.
    return hw->Filter_Blend(info);
  }
  EnsureBaseImageTables();
  if (GraphFilter_PrepareImages(info, 1, -1, -1, nullptr) < 0) return -1;
  BlendKernelParams p{};
  // The ratio becomes 256ths: 0.5 is 128 and 1 is 256.
  p.r256 = (int32_t)(info->blendRatio * 256.0f);
  // A straight blend's type is itself its row in the kernel table, while the premultiplied row has
  // to be looked up.
  const int row = premultiplied ? PremultipliedBlendRow(info->type) : info->type;
  BlendKernels()[row].kernel(RunOf(info), p);
  return GraphFilter_FinishImages(info);
}

int GraphBlend_RGBAMix(GraphFilterInfo* info, int r, int g, int b, int a, int premultiplied) {
  // The codes index letter lists and caches: anything outside 0..15 is refused.
  const int codes[4] = {r, g, b, a};
  for (int code : codes) {
    // As unsigned, a negative code becomes a very large number, so one comparison refuses both
    // ends.
    if ((unsigned)code > 15) return -1;
  }
  // FilterPassSet::Fill does not set this entry, so a renderer has to set it separately for this
  // branch to be taken.
  if (const GraphicsBackEndOps* hw = FilterShaderOps(); hw && hw->Filter_RGBAMixBlend) {
    return hw->Filter_RGBAMixBlend(info, r, g, b, a, premultiplied);
  }
  if (GraphFilter_PrepareImages(info, 1, -1, -1, nullptr) < 0) return -1;
  BlendKernelParams p{};
  // The kernel receives the codes in the order red, green, blue, alpha.
  std::memcpy(p.codes, codes, sizeof codes);
  BlendKernels()[kBlendRgbaMix].kernel(RunOf(info), p);
  return GraphFilter_FinishImages(info);
}

}  // namespace ReRaz
