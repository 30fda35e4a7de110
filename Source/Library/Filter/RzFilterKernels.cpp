// The software filter and blend kernels (see RzFilterKernels.h): formulas,
// alpha policies and walkers as templates, and the tables of their variants.
// Integer arithmetic on 32-bit signed values, shifts arithmetic, divisions
// truncating toward zero, as the renderers' shaders are held to.
#include "Filter/RzFilterKernels.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Image/RzBaseImage.h"

namespace ReRaz {
namespace {

inline int Min(int a, int b) { return a < b ? a : b; }
inline int Max(int a, int b) { return a > b ? a : b; }
inline uint8_t ClampByte(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---- Layer 1: per-channel formulas of the blend modes (s source, b blend) ----
struct NormalRule {
  static int X(int, int b) { return b; }
};
// The shift divides by 256, not 255, so white on white gives 65025 >> 8 = 254.
struct MultipleRule {
  static int X(int s, int b) { return (b * s) >> 8; }
};
// A clamped subtraction, not an absolute difference.
struct DifferenceRule {
  static int X(int s, int b) { return Max(0, s - b); }
};
struct AddRule {
  static int X(int s, int b) { return Min(255, s + b); }
};
// Works on the complements, with the same shift by 8: black on black gives 255 - 254 = 1, not 0.
struct ScreenRule {
  static int X(int s, int b) { return 255 - (((255 - b) * (255 - s)) >> 8); }
};
// Overlay and HardLight: the same curve, the condition on the source or the blend.
inline int OverlayCurve(int s, int b, int condition) {
  // Both branches double the product, the upper one on a scale raised by 255. With s = 100, b =
  // 200 and a condition below 128 the result is 40000 >> 8 = 156; with s = 200, b = 100 and a
  // condition of 128 or more it is (113600 >> 8) - 255 = 188.
  const int x = condition < 128 ? (b * s * 2) >> 8 : ((((256 - b) * s + b * 256) * 2) >> 8) - 255;
  // Needed for the upper branch: s = b = 255 gives 511 - 255 = 256, which would become 0 when
  // stored in a byte.
  return Min(255, x);
}
struct OverlayRule {
  static int X(int s, int b) { return OverlayCurve(s, b, s); }
};
struct HardLightRule {
  static int X(int s, int b) { return OverlayCurve(s, b, b); }
};
struct DodgeRule {
  // b = 255 is answered apart because the divisor 255 - b would be zero. s = 100, b = 128 gives
  // 25600 / 127 = 201.
  static int X(int s, int b) { return b < 255 ? Min(255, (s * 256) / (255 - b)) : 255; }
};
struct BurnRule {
  // The divisor b + 1 cannot be zero. The numerator is zero or negative, so the quotient darkens
  // from 255: s = 200, b = 127 gives -14080 / 128 + 255 = 145, and s = 255 stays 255 for every b.
  static int X(int s, int b) { return Max(0, ((s - 255) * 256) / (b + 1) + 255); }
};
struct DarkenRule {
  static int X(int s, int b) { return Min(s, b); }
};
struct LightenRule {
  static int X(int s, int b) { return Max(s, b); }
};
// In single precision, as the blend shaders compute it.
struct SoftLightRule {
  static int X(int s, int b) {
    const float bf = (float)b / 255.0f;
    // The division by bf is reached only for b of 128 or more, so b = 0 is harmless and gives the
    // exponent 2. b = 255 gives the exponent 0.5, which lifts s = 64 to 127.
    const float e = b < 128 ? 2.0f * (1.0f - bf) : 0.5f / bf;
    const float x = std::pow((float)s / 255.0f, e) * 255.0f;
    return x >= 255.0f ? 255 : x <= 0.0f ? 0 : (int)x;
  }
};
struct ExclusionRule {
  // White on black or black on white gives 255, while white on white gives 510 >> 8 = 1.
  static int X(int s, int b) { return Min(255, (((128 - b) * s + b * 128) * 2) >> 8); }
};

// ---- Layer 2: alpha policies ----
// Straight colours are used as they are.
struct StraightAlpha {
  static int Undo(int c, int) { return c; }
  // The cast does not clamp, so callers must bring v into 0..255 first.
  static uint8_t Redo(int v, int) { return (uint8_t)v; }
};
// Premultiplied colours are made straight with their own alpha first and
// premultiplied again with the alpha the rule names.
struct PremultipliedAlpha {
  // Both tables are indexed by colour first and alpha second.
  static int Undo(int c, int a) { return DivTo255Table[c][a]; }
  // The masks keep the lookup inside the table, but they wrap and do not clamp: a v of 256 would
  // read row 0.
  static uint8_t Redo(int v, int a) { return MulDiv255Table[v & 255][a & 255]; }
};

// ---- Blend pixel rules (bytes B, G, R, A) ----
template <class Rule, class Alpha>
struct WeightedBlend {
  static void Pixel(const uint8_t* s, const uint8_t* b, uint8_t* d, const BlendKernelParams& p) {
    // The weight combines the blend pixel's alpha with the ratio and reaches at most 255 x 256 =
    // 65280, so even an opaque blend at full ratio falls just short of 65536.
    const int w = b[3] * p.r256;
    for (int c = 0; c < 3; ++c) {
      const int sc = Alpha::Undo(s[c], s[3]);
      const int x = Rule::X(sc, Alpha::Undo(b[c], b[3]));
      // Moves from the source toward the rule's result by w / 65536, with a single shift at the
      // end. A source of 0 and a result of 255 at the full weight give 16646400 >> 16 = 254. The
      // value stays between sc and x, and the source's alpha is used for Redo because that alpha
      // is kept.
      d[c] = Alpha::Redo((sc * 65536 + (x - sc) * w) >> 16, s[3]);
    }
    d[3] = s[3];
  }
};

// Lays the blend over the source and gives the result the alpha of both together, unlike
// WeightedBlend, which keeps the source's alpha. The colours are weighted by the share each layer
// has in that alpha.
template <class Alpha>
struct NormalAlphaChBlend {
  static void Pixel(const uint8_t* s, const uint8_t* b, uint8_t* d, const BlendKernelParams& p) {
    const int a = (b[3] * p.r256) >> 8;
    // D is the combined alpha times 256. Alphas of 128 and 128 at full ratio give 16384 + 32768 =
    // 49152, so outA is 192; a source colour of 0 under a blend colour of 255 then becomes 8355840
    // / 49152 = 170.
    const int D = s[3] * (256 - a) + a * 256;
    // D is the divisor below. It is zero only when both the source's alpha and the weighted blend
    // alpha are zero, because a is at most 255 and 256 - a never vanishes.
    if (D == 0) return;  // left as the destination holds it
    const int outA = D >> 8;
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = (uint32_t)(Alpha::Undo(s[c], s[3]) * s[3] * (256 - a) + Alpha::Undo(b[c], b[3]) * a * 256) /
                         (uint32_t)D;
      d[c] = Alpha::Redo((int)v, outA);
    }
    d[3] = (uint8_t)outA;
  }
};

// Adds the alpha-weighted colours of both layers and divides by the same combined alpha as
// NormalAlphaChBlend. The source's share is not reduced by the blend's alpha, so overlapping
// layers get brighter.
template <class Alpha>
struct AddAlphaChBlend {
  static void Pixel(const uint8_t* s, const uint8_t* b, uint8_t* d, const BlendKernelParams& p) {
    const int a = (b[3] * p.r256) >> 8;
    const int outA = ((256 - a) * s[3] + a * 256) >> 8;
    // Must come before the loop, which divides by outA.
    if (outA == 0) return;  // left as the destination holds it
    for (int c = 0; c < 3; ++c) {
      // With alphas of 128 and 128 outA is 192, and two colours of 100 give 25600 / 192 = 133. Two
      // colours of 255 give 340, hence the Min on the next line.
      const int v = (Alpha::Undo(b[c], b[3]) * a + Alpha::Undo(s[c], s[3]) * s[3]) / outA;
      d[c] = Alpha::Redo(Min(255, v), outA);
    }
    d[3] = (uint8_t)outA;
  }
};

// Multiplies only the alphas. The straight colour is kept, so in the premultiplied form the stored
// colour has to be scaled again to the new alpha.
template <class Alpha>
struct MultipleAOnlyBlend {
  static void Pixel(const uint8_t* s, const uint8_t* b, uint8_t* d, const BlendKernelParams& p) {
    // Moves the source's alpha toward the product of both alphas by the ratio. Alphas of 200 and
    // 128 have the product 100; at full ratio (200 x 65536 - 100 x 65280) >> 16 gives 100.
    const int outA = (s[3] * 65536 + (((b[3] * s[3]) >> 8) - s[3]) * p.r256 * 255) >> 16;
    for (int c = 0; c < 3; ++c) d[c] = Alpha::Redo(Alpha::Undo(s[c], s[3]), outA);
    d[3] = (uint8_t)outA;
  }
};

// Mixes the blend colour in by its own alpha and then by the ratio, and keeps the source's alpha.
// The two steps shift separately, so results can differ by rounding from WeightedBlend with
// NormalRule.
template <class Alpha>
struct MaskBlend {
  static void Pixel(const uint8_t* s, const uint8_t* b, uint8_t* d, const BlendKernelParams& p) {
    for (int c = 0; c < 3; ++c) {
      const int sc = Alpha::Undo(s[c], s[3]);
      // t is the result at full ratio: sc = 0 under a blend colour of 255 with alpha 255 gives
      // 65025 >> 8 = 254. A ratio of 128 on the next line then halves it to 127.
      const int t = (((Alpha::Undo(b[c], b[3]) - sc) * b[3] + sc * 256) >> 8) & 255;
      d[c] = Alpha::Redo(((t - sc) * p.r256 + sc * 256) >> 8, s[3]);
    }
    d[3] = s[3];
  }
};

// Codes 0..3 the source's R, G, B, A, 4..7 the blend's, 8..15 one minus the
// channel of code - 8. The ratio and the premultiplied flag play no part.
struct RgbaMixBlend {
  static void Pixel(const uint8_t* s, const uint8_t* b, uint8_t* d, const BlendKernelParams& p) {
    // Copies all eight bytes before the first write, so an output byte cannot disturb a later read
    // even where d is the same pixel as s. The order is R, G, B, A to suit the codes, not the
    // order in memory.
    const uint8_t channels[8] = {s[2], s[1], s[0], s[3], b[2], b[1], b[0], b[3]};
    static constexpr int kOutByte[4] = {2, 1, 0, 3};  // output R, G, B, A in memory order
    for (int k = 0; k < 4; ++k) {
      const int code = p.codes[k];
      // The low three bits pick the channel and a code of 8 or more inverts it. Code 11 takes
      // channel 3, the source's alpha, and writes 255 minus it; code 4 takes the blend's red.
      const uint8_t v = channels[code & 7];
      d[kOutByte[k]] = code >= 8 ? (uint8_t)(255 - v) : v;
    }
  }
};

// ---- Layer 3: walkers ----
template <class Rule>
void WalkBlend(const KernelRun& run, const BlendKernelParams& p) {
  for (int y = 0; y < run.height; ++y) {
    const uint8_t* s = run.source + (size_t)y * (size_t)run.sourcePitch;
    const uint8_t* b = run.blend + (size_t)y * (size_t)run.sourcePitch;
    uint8_t* d = run.dest + (size_t)y * (size_t)run.destPitch;
    for (int x = 0; x < run.width; ++x) Rule::Pixel(s + 4 * x, b + 4 * x, d + 4 * x, p);
  }
}

// The rule is a template parameter, so a kernel is called through its pointer once per run and not
// once per pixel. The walker writes nothing itself: a rule that returns early leaves that
// destination pixel as it was.
template <class Rule>
void WalkFilter(const KernelRun& run, const PixelFilterParams& p) {
  for (int y = 0; y < run.height; ++y) {
    const uint8_t* s = run.source + (size_t)y * (size_t)run.sourcePitch;
    uint8_t* d = run.dest + (size_t)y * (size_t)run.destPitch;
    for (int x = 0; x < run.width; ++x) Rule::Pixel(s + 4 * x, d + 4 * x, p);
  }
}

// ---- Per-pixel filter rules ----
// 4096 times the brightness (the weights sum to 4094).
inline int Luma(int b, int g, int r) { return 2404 * g + 1224 * r + 466 * b; }
// Takes the luma of the straight colour, so that a premultiplied pixel is not judged darker just
// for being translucent.
template <class Alpha>
inline int LumaOf(const uint8_t* s) {
  return Luma(Alpha::Undo(s[0], s[3]), Alpha::Undo(s[1], s[3]), Alpha::Undo(s[2], s[3]));
}
inline void Copy4(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 4); }

// Works on the stored bytes without an alpha policy, which is why the table holds one Mono row and
// no premultiplied twin.
struct MonoRule {
  static void Pixel(const uint8_t* s, uint8_t* d, const PixelFilterParams& p) {
    const int y = Luma(s[0], s[1], s[2]);
    // The offset is added at the full 4096 scale, before the shift, so its fraction still counts.
    // Grey 100 has a luma of 409400; an offset of 81920 (20 steps) gives 491320 >> 12 = 119. Sums
    // below zero stay negative and clamp to 0.
    d[0] = ClampByte((y + p.offsetB) >> 12);
    d[1] = ClampByte((y + p.offsetG) >> 12);
    d[2] = ClampByte((y + p.offsetR) >> 12);
    d[3] = s[3];
  }
};

// The inversion has to happen on straight colour: premultiplied white at alpha 128 is stored as
// 128, and inverting that byte directly would give 127 where black is due.
template <class Alpha>
struct InvertRule {
  static void Pixel(const uint8_t* s, uint8_t* d, const PixelFilterParams&) {
    for (int c = 0; c < 3; ++c) d[c] = Alpha::Redo(255 - Alpha::Undo(s[c], s[3]), s[3]);
    d[3] = s[3];
  }
};

// A shift by 8, not a division by 255: white gives 254.
struct PremultiplyRule {
  static void Pixel(const uint8_t* s, uint8_t* d, const PixelFilterParams&) {
    for (int c = 0; c < 3; ++c) d[c] = (uint8_t)((s[c] * s[3]) >> 8);
    d[3] = s[3];
  }
};

struct UnpremultiplyRule {
  static void Pixel(const uint8_t* s, uint8_t* d, const PixelFilterParams&) {
    // Guards the division below and makes a fully transparent pixel all zero, whatever colour it
    // carried.
    if (s[3] == 0) {
      std::memset(d, 0, 4);
      return;
    }
    // 64 at alpha 128 becomes 16320 / 128 = 127. A colour above its alpha, which proper
    // premultiplied data does not have, would pass 255 (200 at alpha 100 gives 510) and is capped.
    for (int c = 0; c < 3; ++c) d[c] = (uint8_t)Min(255, (s[c] * 255) / s[3]);
    d[3] = s[3];
  }
};

template <class Alpha>
struct BrightClipRule {
  static void Pixel(const uint8_t* s, uint8_t* d, const PixelFilterParams& p) {
    const int y = LumaOf<Alpha>(s);
    // Both comparisons are strict, so a pixel exactly at the threshold is kept in either kind.
    // Every clipKind other than 2 clips the brighter pixels.
    const bool clipped = p.clipKind == 2 ? y < p.threshold : y > p.threshold;
    // There are three outcomes: kept pixels are copied, clipped ones take the fill colour, and
    // clipped ones without a fill are not written at all. In the last case the destination's
    // earlier content shows through.
    if (!clipped) {
      Copy4(d, s);
    } else if (p.fill) {
      Copy4(d, p.colorA);
    }
  }
};

template <class Alpha>
struct TwoColorRule {
  static void Pixel(const uint8_t* s, uint8_t* d, const PixelFilterParams& p) {
    // A luma equal to the threshold takes colorB. The chosen colour is copied with its own alpha
    // and without Redo, so the source's alpha does not reach the output.
    Copy4(d, LumaOf<Alpha>(s) < p.threshold ? p.colorA : p.colorB);
  }
};

template <class Alpha>
struct GradientMapRule {
  static void Pixel(const uint8_t* s, uint8_t* d, const PixelFilterParams& p) {
    // The shift turns the luma into a table index. Straight white gives 1043970 >> 12 = 254,
    // because the weights sum to 4094 and not 4096. The entry replaces all four bytes, alpha
    // included.
    std::memcpy(d, &p.table[LumaOf<Alpha>(s) >> 12], 4);
  }
};

template <class Alpha>
struct ReplacementRule {
  static void Pixel(const uint8_t* s, uint8_t* d, const PixelFilterParams& p) {
    // The match is exact on all four channels, with no tolerance. In the premultiplied form the
    // target colour is compared with the straight colour, while colorB is written as it stands.
    const bool match = Alpha::Undo(s[0], s[3]) == p.colorA[0] && Alpha::Undo(s[1], s[3]) == p.colorA[1] &&
                       Alpha::Undo(s[2], s[3]) == p.colorA[2] && s[3] == p.colorA[3];
    Copy4(d, match ? p.colorB : s);
  }
};

// The pure colour of a pixel's hue (h: ((max - X) x 256) / (max - min)).
struct HueSteps {
  int r, g, b;
};
// The largest channel gets 0 and the smallest 256: 200, 100, 50 gives 0, 170, 256. Callers must
// check max != min first, or the range they divide by is zero.
inline HueSteps HueOf(int r, int g, int b, int max, int min) {
  const int range = max - min;
  return {((max - r) * 256) / range, ((max - g) * 256) / range, ((max - b) * 256) / range};
}
// Returns 0..256, where 256 is full saturation. The divisor depends on the lightness: 200 and 50
// average 125 and give 150 x 256 / 250 = 153, while brighter pairs divide by 512 - min - max.
// Equal channels return early, which also keeps black from dividing by zero.
inline int SaturationOf(int max, int min) {
  if (max == min) return 0;
  const int s = (max + min) >> 1 > 128 ? 512 - min - max : max + min;
  return ((max - min) * 256) / s;
}

// Takes a pixel apart into pure hue, saturation and lightness, stretches only the lightness, and
// puts it together again with RebuildChannel.
template <class Alpha>
struct BrightnessScaleRule {
  static void Pixel(const uint8_t* s, uint8_t* d, const PixelFilterParams& p) {
    const int b = Alpha::Undo(s[0], s[3]), g = Alpha::Undo(s[1], s[3]), r = Alpha::Undo(s[2], s[3]);
    const int max = Max(r, Max(g, b)), min = Min(r, Min(g, b));
    // Greys keep this red start value. It does no harm: at saturation 0 RebuildChannel turns every
    // pure value into 128, so the hue drops out.
    int pr = 255, pg = 0, pb = 0;
    const int saturation = SaturationOf(max, min);
    if (max != min) {
      const HueSteps h = HueOf(r, g, b, max, min);
      // Ties go to red first, then to green. The largest channel becomes 255, the smallest 0, and
      // the middle one the difference of the two other steps: for 200, 100, 50 that is 256 - 170 =
      // 86.
      if (r == max) {
        pr = 255;
        if (h.b > h.g) pg = h.b - h.g, pb = 0;
        else pb = h.g - h.b, pg = 0;
      } else if (g != max) {
        pb = 255;
        if (h.g > h.r) pr = h.g - h.r, pg = 0;
        else pg = h.r - h.g, pr = 0;
      } else {
        pg = 255;
        if (h.r > h.b) pb = h.r - h.b, pr = 0;
        else pr = h.b - h.r, pb = 0;
      }
    }
    // Maps scaleMin to 0 and the upper bound to about 255 in 1/4096 steps. For bounds of 50 and
    // 200 the factor is 1044480 / 150 = 6963, so a lightness of 125 becomes 75 x 6963 >> 12 = 127.
    const int lightness = ((((max + min) >> 1) - p.scaleMin) * p.scaleFactor) >> 12;
    if (lightness < 0) {
      d[0] = d[1] = d[2] = Alpha::Redo(0, s[3]);
    } else {
      // Lightness above the upper bound saturates here. RebuildChannel expects at most 255.
      const int l = Min(lightness, 255);
      d[0] = Alpha::Redo(RebuildChannel(pb, saturation, l), s[3]);
      d[1] = Alpha::Redo(RebuildChannel(pg, saturation, l), s[3]);
      d[2] = Alpha::Redo(RebuildChannel(pr, saturation, l), s[3]);
    }
    d[3] = s[3];
  }
};

// Applies brightness to the channels first, then measures hue, saturation and lightness on the
// brightened colour and rebuilds it from the changed values. Swapping these steps would change the
// result.
template <class Alpha>
struct HsbRule {
  static void Pixel(const uint8_t* s, uint8_t* d, const PixelFilterParams& p) {
    int ch[3];
    for (int c = 0; c < 3; ++c) {
      const int x = Alpha::Undo(s[c], s[3]);
      // Positive steps move the channel toward 255, others scale it toward 0. With x = 100, 128
      // steps give 100 + 77 = 177 and -128 steps give 50; 0 steps leave it as it is.
      ch[c] = p.brightnessSteps > 0 ? x + (((255 - x) * p.brightnessSteps) >> 8)
                                    : (x * (p.brightnessSteps + 256)) >> 8;
    }
    const int b = ch[0], g = ch[1], r = ch[2];
    const int max = Max(r, Max(g, b)), min = Min(r, Min(g, b));
    const int lightness = (max + min) >> 1;
    // 0 steps keep the saturation and -256 remove it. The cap at 256 matters because
    // RebuildChannel uses 256 - saturation as its distance from grey.
    const int saturation = Min(256, (SaturationOf(max, min) * (p.saturationSteps + 256)) >> 8);
    int position;
    // Kind 1 sets the hue outright and ignores the pixel's own. Any other kind turns the pixel's
    // own hue by hueSteps.
    if (p.hueKind == 1) {
      position = p.hueSteps >= 1536 ? p.hueSteps - 1536 : p.hueSteps;
    } else {
      int own = 0;
      if (max != min) {
        const HueSteps h = HueOf(r, g, b, max, min);
        // Red, green and blue sit at 0, 512 and 1024 on a circle of 1536. For 200, 100, 50 the
        // position is 256 - 170 = 86, between red and yellow. Only the red case can go negative:
        // 200, 50, 100 gives -86, which wraps to 1450.
        own = r == max ? h.b - h.g : g == max ? h.r - h.b + 512 : h.g - h.r + 1024;
        if (own < 0) own += 1536;
      }
      position = own + p.hueSteps;
      // One correction in either direction is enough only while hueSteps stays within -1536..1536.
      if (position < 0) position += 1536;
      else if (position >= 1536) position -= 1536;
    }
    // Six sectors of 256 steps: red, yellow, green, cyan, blue, magenta.
    const int f = position & 255;
    int pr, pg, pb;
    // The high part picks the sector and f the place inside it. Position 86 turned by 512 is 598:
    // sector 2 with f = 86, so the pure colour is 0, 255, 86.
    switch (position >> 8) {
      case 0: pr = 255, pg = f, pb = 0; break;
      case 1: pr = 255 - f, pg = 255, pb = 0; break;
      case 2: pr = 0, pg = 255, pb = f; break;
      case 3: pr = 0, pg = 255 - f, pb = 255; break;
      case 4: pr = f, pg = 0, pb = 255; break;
      default: pr = 255, pg = 0, pb = 255 - f; break;
    }
    d[0] = Alpha::Redo(RebuildChannel(pb, saturation, lightness), s[3]);
    d[1] = Alpha::Redo(RebuildChannel(pg, saturation, lightness), s[3]);
    d[2] = Alpha::Redo(RebuildChannel(pr, saturation, lightness), s[3]);
    d[3] = s[3];
  }
};

// Runs each colour channel through three steps: the input bounds stretch it to a table index,
// levelTable applies its curve, and the output bounds scale what comes out. Alpha is passed on.
template <class Alpha>
struct LevelRule {
  static void Pixel(const uint8_t* s, uint8_t* d, const PixelFilterParams& p) {
    const int range = p.inMax - p.inMin;
    for (int c = 0; c < 3; ++c) {
      const int x = Alpha::Undo(s[c], s[3]);
      int v;
      if (range == 0) {
        // Equal bounds: a step there, as the hardware's infinite scale gives.
        v = p.levelTable[x < p.inMin ? 0 : 255];
      } else {
        // Bounds of 50 and 200 turn x = 125 into 75 x 256 / 150 = 128. The upper bound itself
        // gives 256, one past the table, so the next line must limit k. Swapped bounds make the
        // range negative and run the curve backwards.
        const int k = ((x - p.inMin) * 256) / range;
        v = p.levelTable[k < 0 ? 0 : k >= 256 ? 255 : k];
      }
      // A table value of 128 with output bounds of 20 and 220 gives (25600 + 5120) >> 8 = 120.
      d[c] = Alpha::Redo((uint8_t)((v * (p.outMax - p.outMin) + p.outMin * 256) >> 8), s[3]);
    }
    d[3] = s[3];
  }
};

// Names the walker instantiated for one rule, so each table row below holds a plain function
// pointer.
template <class Rule>
constexpr BlendKernel kBlend = &WalkBlend<Rule>;
using S = StraightAlpha;
using P = PremultipliedAlpha;

// Blend types 0..35: 17..33 the premultiplied forms of 0..16, 35 of 34. The
// RGBA mix rows (1, 18) take their codes from the parameters.
const BlendKernelRow kBlendKernels[36] = {
    {"Normal", kBlend<WeightedBlend<NormalRule, S>>},
    {"RGBAMix", kBlend<RgbaMixBlend>},
    {"Multiple", kBlend<WeightedBlend<MultipleRule, S>>},
    {"Difference", kBlend<WeightedBlend<DifferenceRule, S>>},
    {"Add", kBlend<WeightedBlend<AddRule, S>>},
    {"Screen", kBlend<WeightedBlend<ScreenRule, S>>},
    {"Overlay", kBlend<WeightedBlend<OverlayRule, S>>},
    {"Dodge", kBlend<WeightedBlend<DodgeRule, S>>},
    {"Burn", kBlend<WeightedBlend<BurnRule, S>>},
    {"Darken", kBlend<WeightedBlend<DarkenRule, S>>},
    {"Lighten", kBlend<WeightedBlend<LightenRule, S>>},
    {"SoftLight", kBlend<WeightedBlend<SoftLightRule, S>>},
    {"HardLight", kBlend<WeightedBlend<HardLightRule, S>>},
    {"Exclusion", kBlend<WeightedBlend<ExclusionRule, S>>},
    {"Normal_AlphaCh", kBlend<NormalAlphaChBlend<S>>},
    {"Add_AlphaCh", kBlend<AddAlphaChBlend<S>>},
    {"Multiple_AOnly", kBlend<MultipleAOnlyBlend<S>>},
    {"Normal_PMA", kBlend<WeightedBlend<NormalRule, P>>},
    {"RGBAMix_PMA", kBlend<RgbaMixBlend>},
    {"Multiple_PMA", kBlend<WeightedBlend<MultipleRule, P>>},
    {"Difference_PMA", kBlend<WeightedBlend<DifferenceRule, P>>},
    {"Add_PMA", kBlend<WeightedBlend<AddRule, P>>},
    {"Screen_PMA", kBlend<WeightedBlend<ScreenRule, P>>},
    {"Overlay_PMA", kBlend<WeightedBlend<OverlayRule, P>>},
    {"Dodge_PMA", kBlend<WeightedBlend<DodgeRule, P>>},
    {"Burn_PMA", kBlend<WeightedBlend<BurnRule, P>>},
    {"Darken_PMA", kBlend<WeightedBlend<DarkenRule, P>>},
    {"Lighten_PMA", kBlend<WeightedBlend<LightenRule, P>>},
    {"SoftLight_PMA", kBlend<WeightedBlend<SoftLightRule, P>>},
    {"HardLight_PMA", kBlend<WeightedBlend<HardLightRule, P>>},
    {"Exclusion_PMA", kBlend<WeightedBlend<ExclusionRule, P>>},
    {"Normal_AlphaCh_PMA", kBlend<NormalAlphaChBlend<P>>},
    {"Add_AlphaCh_PMA", kBlend<AddAlphaChBlend<P>>},
    {"Multiple_AOnly_PMA", kBlend<MultipleAOnlyBlend<P>>},
    {"Mask", kBlend<MaskBlend<S>>},
    {"Mask_PMA", kBlend<MaskBlend<P>>},
};

template <class Rule>
constexpr PixelFilterKernel kFilter = &WalkFilter<Rule>;

// In the order of PixelFilterVariant.
const PixelFilterRow kPixelFilterKernels[kPixelFilterVariants] = {
    {"Mono", kFilter<MonoRule>},
    {"Invert", kFilter<InvertRule<S>>},
    {"Invert_PMA", kFilter<InvertRule<P>>},
    {"PremultipliedAlpha", kFilter<PremultiplyRule>},
    {"InterpolatedAlpha", kFilter<UnpremultiplyRule>},
    {"BrightClip", kFilter<BrightClipRule<S>>},
    {"BrightClip_PMA", kFilter<BrightClipRule<P>>},
    {"TwoColor", kFilter<TwoColorRule<S>>},
    {"TwoColor_PMA", kFilter<TwoColorRule<P>>},
    {"GradientMap", kFilter<GradientMapRule<S>>},
    {"GradientMap_PMA", kFilter<GradientMapRule<P>>},
    {"Replacement", kFilter<ReplacementRule<S>>},
    {"Replacement_PMA", kFilter<ReplacementRule<P>>},
    {"BrightnessScale", kFilter<BrightnessScaleRule<S>>},
    {"BrightnessScale_PMA", kFilter<BrightnessScaleRule<P>>},
    {"Hsb", kFilter<HsbRule<S>>},
    {"Hsb_PMA", kFilter<HsbRule<P>>},
    {"Level", kFilter<LevelRule<S>>},
    {"Level_PMA", kFilter<LevelRule<P>>},
};

// ---- The blur ----
// One direction over `count` pixels of 4 int channels in a line padded with
// `reach` copies of its edge pixels on each side, so the taps need no
// clamping. Weights 1.. are below 32768 (each is at most a third of the
// total), so every product is a 16 x 16-bit multiply.
template <int K>
void BlurLineScalar(const int32_t* padded, uint8_t* out, int count, int outStep, const int32_t* w) {
  for (int x = 0; x < count; ++x) {
    const int32_t* p = padded + 4 * x;
    for (int c = 0; c < 4; ++c) {
      int32_t sum = 0;
      for (int i = 1; i < K / 2; ++i) {
        // One weight serves four taps, at the distances 2i - 1 and 2i on both sides. The last i is
        // K / 2 - 1, so the furthest tap lies K - 2 pixels away, which is the padding the line
        // must have.
        sum += w[i] * (p[c - 4 * (2 * i - 1)] + p[c - 4 * (2 * i)] + p[c + 4 * (2 * i - 1)] + p[c + 4 * (2 * i)]);
      }
      // Halving the sum makes each outer tap count for w[i] / 2, so brightness is kept when w[0]
      // plus twice the other weights is 65536. With w[0] = 32768, w[1] = 16384 and the rest 0, a
      // centre of 200 among taps of 100 gives (3276800 + 6553600) >> 16 = 150.
      out[(size_t)x * (size_t)outStep + (size_t)c] = (uint8_t)(((sum >> 1) + w[0] * p[c]) >> 16);
    }
  }
}

#if defined(__SSE2__)
// All four channels of a pixel at once: channel values and tap-group sums
// (at most 1020) sit in the low halves of 32-bit lanes, so _mm_madd_epi16
// multiplies them exactly. The centre weight (up to 65536) is split in two
// halves that each fit 16 bits; weights that do not fit take the scalar loop.
template <int K>
void BlurLine(const int32_t* padded, uint8_t* out, int count, int outStep, const int32_t* w) {
  // 65534 is the largest centre weight whose halves both fit a signed 16-bit value (32767 each);
  // 65535 would need a half of 32768.
  bool fits = w[0] >= 0 && w[0] <= 65534;
  for (int i = 1; i < K / 2; ++i) fits = fits && w[i] >= 0 && w[i] <= 32767;
  if (!fits) {
    BlurLineScalar<K>(padded, out, count, outStep, w);
    return;
  }
  // Element 0 stays unset and is not read: the centre weight has its own register.
  __m128i weight[K / 2];
  for (int i = 1; i < K / 2; ++i) weight[i] = _mm_set1_epi32(w[i]);
  const int32_t half = w[0] / 2;
  // Puts the two halves of w[0] into the high and low 16 bits of each lane; 60001 becomes 30001
  // and 30000.
  const __m128i centre = _mm_set1_epi32((int32_t)((uint32_t)(w[0] - half) << 16) | half);
  const __m128i* v = reinterpret_cast<const __m128i*>(padded);
  for (int x = 0; x < count; ++x, ++v) {
    __m128i sum = _mm_setzero_si128();
    for (int i = 1; i < K / 2; ++i) {
      // Stepping v by one moves a whole pixel, four ints. The loads are the unaligned kind, so the
      // line needs no 16-byte alignment.
      const __m128i group = _mm_add_epi32(_mm_add_epi32(_mm_loadu_si128(v - (2 * i - 1)), _mm_loadu_si128(v - 2 * i)),
                                          _mm_add_epi32(_mm_loadu_si128(v + (2 * i - 1)), _mm_loadu_si128(v + 2 * i)));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(group, weight[i]));
    }
    const __m128i p = _mm_loadu_si128(v);
    // With the channel value in both halves of the lane, the multiply-add yields p x half + p x
    // (w[0] - half), which is exactly p x w[0].
    const __m128i mid = _mm_madd_epi16(_mm_or_si128(p, _mm_slli_epi32(p, 16)), centre);
    const __m128i result = _mm_srli_epi32(_mm_add_epi32(_mm_srai_epi32(sum, 1), mid), 16);
    // Two narrowing packs bring the four lanes down to the lowest four bytes, in channel order.
    // The other bytes are duplicates that are not stored.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(result, result), result);
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(out + (size_t)x * (size_t)outStep, &four, 4);
  }
}
#else
template <int K>
void BlurLine(const int32_t* padded, uint8_t* out, int count, int outStep, const int32_t* w) {
  BlurLineScalar<K>(padded, out, count, outStep, w);
}
#endif

// The 4 bytes of a pixel as 4 int channels.
inline void Widen(const uint8_t* p, int32_t* to) {
  for (int c = 0; c < 4; ++c) to[c] = p[c];
}

// Horizontal pass row by row, then the vertical pass column by column, each
// through a padded line of ints.
template <int K>
void GaussPasses(const KernelRun& run, uint8_t* intermediate, const int32_t* w) {
  // The distance of the furthest tap in the blur loops, for example 30 for K = 32. It must follow
  // those loops, or they read outside the line.
  constexpr int kReach = K - 2;
  const int width = run.width, height = run.height;
  const int longest = width > height ? width : height;
  // One buffer serves rows and columns, so it is sized for the longer side plus the padding at
  // both ends.
  int32_t* line = new int32_t[(size_t)4 * ((size_t)longest + 2 * kReach)];
  int32_t* centre = line + 4 * kReach;
  // Has to run after each line is filled and with that line's own count, because the right padding
  // starts directly behind the last pixel.
  auto pad = [&](int count) {
    for (int i = 1; i <= kReach; ++i) {
      std::memcpy(centre - 4 * i, centre, 16);
      std::memcpy(centre + 4 * (count - 1 + i), centre + 4 * (count - 1), 16);
    }
  };
  // This pass writes only to the intermediate image. The source is not read after it, and dest is
  // not written before it ends.
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = run.source + (size_t)y * (size_t)run.sourcePitch;
    for (int x = 0; x < width; ++x) Widen(s + 4 * x, centre + 4 * x);
    pad(width);
    BlurLine<K>(centre, intermediate + (size_t)y * (size_t)run.destPitch, width, 4, w);
  }
  for (int x = 0; x < width; ++x) {
    const uint8_t* column = intermediate + 4 * (size_t)x;
    for (int y = 0; y < height; ++y) Widen(column + (size_t)y * (size_t)run.destPitch, centre + 4 * y);
    pad(height);
    // An output step of one row pitch makes the same line blur write down a column.
    BlurLine<K>(centre, run.dest + 4 * (size_t)x, height, run.destPitch, w);
  }
  delete[] line;
}

}  // namespace

const BlendKernelRow* BlendKernels() { return kBlendKernels; }
const PixelFilterRow* PixelFilterKernels() { return kPixelFilterKernels; }

// Turns the kernel size into a template argument so that the tap loops have fixed bounds. Any size
// other than 32 or 16 runs as 8.
void GaussKernel(const KernelRun& run, uint8_t* intermediate, int kernelSize, const int32_t* weights) {
  if (kernelSize == 32) {
    GaussPasses<32>(run, intermediate, weights);
  } else if (kernelSize == 16) {
    GaussPasses<16>(run, intermediate, weights);
  } else {
    GaussPasses<8>(run, intermediate, weights);
  }
}

void DownScaleKernel(const KernelRun& run, int divisor) {
  // 4, 16 or 64 pixels per block: the sum shifted by 2, 4 or 6.
  const int shift = divisor == 2 ? 2 : divisor == 4 ? 4 : 6;
  // Incomplete blocks are dropped: a width of 10 with divisor 4 gives 2 output pixels, and the
  // last 2 columns are not read.
  const int outWidth = run.width / divisor, outHeight = run.height / divisor;
  for (int j = 0; j < outHeight; ++j) {
    uint8_t* d = run.dest + (size_t)j * (size_t)run.destPitch;
    for (int i = 0; i < outWidth; ++i) {
      // Divisor 1 must be copied here, since the choice of shift above would give it 6 and divide
      // every pixel by 64.
      if (divisor == 1) {
        std::memcpy(d + 4 * i, run.source + (size_t)j * (size_t)run.sourcePitch + 4 * (size_t)i, 4);
        continue;
      }
      int sum[4] = {0, 0, 0, 0};
      for (int y = 0; y < divisor; ++y) {
        const uint8_t* s = run.source + (size_t)(j * divisor + y) * (size_t)run.sourcePitch + 4 * (size_t)(i * divisor);
        for (int x = 0; x < divisor; ++x) {
          for (int c = 0; c < 4; ++c) sum[c] += s[4 * x + c];
        }
      }
      // The average is cut, not rounded: 10, 20, 30 and 41 sum to 101 and give 25. Alpha is
      // averaged like a colour, without weighting the colours by it.
      for (int c = 0; c < 4; ++c) d[4 * i + c] = (uint8_t)(sum[c] >> shift);
    }
  }
}

namespace {
// Takes a sum with 14 fraction bits. The limits are tested before the shift and the cast, so
// values out of range become 0 or 255 and do not wrap.
uint8_t YuvChannel(int v) { return v < 0 ? 0 : v >= 256 << 14 ? 255 : (uint8_t)(v >> 14); }
}  // namespace

const YuvRule& YuvRuleOf(YuvRange range) { return range == YuvRange::Limited ? kYuvLimitedRule : kYuvFullRule; }

void YuvToRgbKernel(const YuvKernelRun& run) {
  const YuvRule& r = *run.rule;
  for (int j = 0; j < run.height; ++j) {
    // y1 enters only the chroma position. The luma and dest pointers already stand at the
    // rectangle's first pixel, while chroma points to the start of its image. With y1 = 3, j = 2
    // and blockH = 2 the row is 5 / 2 = 2.
    const int cy = (run.y1 + j) / run.blockH;
    if (cy >= run.chromaHeight) continue;  // an odd last row has no chroma sample
    const uint8_t* luma = run.luma + (size_t)j * (size_t)run.lumaPitch;
    const uint8_t* chroma = run.chroma + (size_t)cy * (size_t)run.chromaPitch;
    uint8_t* d = run.dest + (size_t)j * (size_t)run.destPitch;
    for (int i = 0; i < run.width; ++i) {
      const int cx = (run.x1 + i) / run.blockW;
      // Without a chroma sample the whole destination pixel keeps its earlier content.
      if (cx >= run.chromaWidth) continue;
      // Chroma is centred on 128, so a U and V of 128 cancel the colour terms and leave grey.
      const int y = (luma[4 * i] - r.lumaOffset) * r.luma, u = chroma[4 * cx] - 128, v = chroma[4 * cx + 1] - 128;
      d[4 * i + 0] = YuvChannel(y + u * r.blueU);
      d[4 * i + 1] = YuvChannel(y + u * r.greenU + v * r.greenV + r.greenRound);
      d[4 * i + 2] = YuvChannel(y + v * r.redV);
      if (!run.alphaFromRight) {
        d[4 * i + 3] = 255;
        continue;
      }
      const int alphaChromaX = cx + run.chromaWidth / 2;
      // By this point the colour is written. With a chroma width of 8, cx = 1 reads its alpha
      // sample at 5, while cx = 4 would need 8, so only that pixel's alpha stays as it was.
      if (alphaChromaX >= run.chromaWidth) continue;
      const int alphaLuma = (luma[4 * (i + run.halfWidth)] - r.lumaOffset) * r.luma;
      d[4 * i + 3] = YuvChannel(alphaLuma + (chroma[4 * alphaChromaX + 1] - 128) * r.redV);
    }
  }
}

}  // namespace ReRaz
