// The image filters' pixel rules as both renderers' filter shaders run them,
// one function per shader family; the renderer's source wraps them in its
// entry points. The includer defines the constants P[] (vectors from the
// first), Source(uv) and Second(uv) (reads of textures 0 and 1 through
// their samplers), SecondTexel(i, texelSize) (texel i of the first row of
// texture 1, the lookup and gradient graphs), and the macros that pick a
// variant:
//   ColourPixel  KIND (the filter number 0..12, 20), PMA, FILL, GREATER, LOCK, REVERSE
//   BlendPixel   BLEND (blend type 0..35 but the RGBA mixes);  RgbaMixPixel (codes in
//                MIX_CODES: P[0] unless the includer says otherwise)
//   NamedMixPixel  MIX_R, MIX_G, MIX_B (the source's channels), MIX_A (the blend's)
//   GaussPixel   TAPS (8, 16, 32);  DownScalePixel  DIVISOR (2, 4, 8)
//   BicubicPixel, LanczosPixel;  YuvPixel  UV, RRA
#ifndef RZ_FILTER_PIXELS_HLSLI
#define RZ_FILTER_PIXELS_HLSLI

#ifndef PMA
#define PMA 0
#endif
#ifndef KIND
#define KIND 0
#endif
#ifndef FILL
#define FILL 0
#endif
#ifndef GREATER
#define GREATER 0
#endif
#ifndef REVERSE
#define REVERSE 0
#endif
#ifndef LOCK
#define LOCK 0
#endif
#ifndef BLEND
#define BLEND 0
#endif
#ifndef TAPS
#define TAPS 8
#endif
#ifndef DIVISOR
#define DIVISOR 2
#endif
#ifndef UV
#define UV 0
#endif
#ifndef RRA
#define RRA 0
#endif
#ifndef MIX_CODES
#define MIX_CODES P[0]
#endif
#ifndef MIX_R
#define MIX_R 0
#define MIX_G 1
#define MIX_B 2
#define MIX_A 3
#endif

// The eight coordinate pairs the filters' custom vertices carry, as members
// of TYPE; the position before them is each renderer's own semantic.
#define FILTER_COORD_PAIRS(TYPE) \
    TYPE T0 : TEXCOORD0;         \
    TYPE T1 : TEXCOORD1;         \
    TYPE T2 : TEXCOORD2;         \
    TYPE T3 : TEXCOORD3;         \
    TYPE T4 : TEXCOORD4;         \
    TYPE T5 : TEXCOORD5;         \
    TYPE T6 : TEXCOORD6;         \
    TYPE T7 : TEXCOORD7;

#include "Filter/Windows/Shaders/RzFilterRules.hlsli"

// ---- Hsb: brightness first, then the hue moved (or locked) in 1536 steps ----
// The hue position (0..1535), the adjusted saturation (0..256) and the
// lightness of a straight pixel, with the adjustment of P[0] as the run
// works it out (RzFilterPasses.cpp): hue steps, saturation steps + 256, and
// the brightness step as floor((x A + B) / 256).
float3 HsbAnalyse(float3 x)
{
    float hueSteps = P[0].x;
    float3 c = floor((x * P[0].z + P[0].w) / 256.0);
    float mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b));
    float lightness = floor((mx + mn) / 2.0);
    float saturation = min(256.0, floor(SaturationOf(mx, mn) * P[0].y / 256.0));
#if LOCK
    // Hue lock (the HLOCK files).
    float position = hueSteps >= 1536.0 ? hueSteps - 1536.0 : hueSteps;
#else
    // Selects, not branches: neighbouring pixels rarely agree on the case.
    float3 h = HueOf(c, mx, mn);
    float own = c.r == mx ? h.b - h.g : c.g == mx ? h.r - h.b + 512.0 : h.g - h.r + 1024.0;
    own = mx == mn ? 0.0 : own < 0.0 ? own + 1536.0 : own;
    float position = own + hueSteps;
    position = position < 0.0 ? position + 1536.0 : position >= 1536.0 ? position - 1536.0 : position;
#endif
    return float3(position, saturation, lightness);
}

// The straight colour of (hue position, saturation, lightness). The pure
// hue's channels by sixths of the circle (f the step within one): red 255,
// 255 - f, 0, 0, f, 255; green f, 255, 255, 255 - f, 0, 0; blue 0, 0, f,
// 255, 255, 255 - f: each a rising and a falling edge, clamped.
float3 HsbRebuild(float3 hsl)
{
    float p = hsl.x;
    float3 rising = p - float3(1024.0, 0.0, 512.0);
    float3 falling = float3(511.0, 1023.0, 1535.0) - p;
    float3 pure = float3(max(rising.r, falling.r), min(rising.g, falling.g), min(rising.b, falling.b));
    return RebuildChannels(clamp(pure, 0.0, 255.0), hsl.y, hsl.z);
}

// The two halves of a two-pass Hsb through an 8-bit image: hue position,
// saturation and lightness scaled to bytes, the alpha kept.
float4 HsbEncodePixel(float2 t0)
{
    float4 S = ToBytes(Source(t0));
    float3 hsl = HsbAnalyse(Undo(S.rgb, S.a));
    return FromBytes(float4(floor(hsl.x * 255.0 / 1536.0 + 0.5), floor(hsl.y * 255.0 / 256.0 + 0.5), hsl.z, S.a));
}

float4 HsbDecodePixel(float2 t0)
{
    float4 E = ToBytes(Source(t0));
    float3 hsl = float3(min(E.r * 1536.0 / 255.0, 1535.0), E.g * 256.0 / 255.0, E.b);
    return FromBytes(float4(Redo(HsbRebuild(hsl), E.a), E.a));
}

// ---- Per-pixel colour filters ----
float4 Colour(float4 S, float2 uv)
{
#if KIND == 0
    // Mono: the luma plus the colour offsets of c1 (4096ths of a byte step).
    float y = Luma4096(S.rgb);
    return float4(clamp(floor((y + P[1].rgb) / 4096.0), 0.0, 255.0), S.a);
#elif KIND == 3
    // BrightClip: a pixel darker (brighter) than the threshold (c0, in
    // 4096ths) is clipped to the fill (c2, the bytes written); without the
    // fill it keeps what the target holds.
    float y = Luma4096(Undo(S.rgb, S.a));
    float t = P[0].x;
#if GREATER
    bool clipped = y > t;
#else
    bool clipped = y < t;
#endif
#if FILL
    return clipped ? P[2] : S;
#else
    clip(clipped ? -1.0 : 1.0);
    return S;
#endif
#elif KIND == 4
    // BrightnessScale: lightness stretched from (min..max) to 0..255.
    float3 c = Undo(S.rgb, S.a);
    float mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b));
    float3 pure = float3(255.0, 0.0, 0.0);
    float saturation = SaturationOf(mx, mn);
    if (mx != mn) {
        float3 h = HueOf(c, mx, mn);
        if (c.r == mx) pure = float3(255.0, max(h.b - h.g, 0.0), max(h.g - h.b, 0.0));
        else if (c.g != mx) pure = float3(max(h.g - h.r, 0.0), max(h.r - h.g, 0.0), 255.0);
        else pure = float3(max(h.b - h.r, 0.0), 255.0, max(h.r - h.b, 0.0));
    }
    float minimum = floor(P[0].x * 255.0 + 0.5);
    float factor = floor(1044480.0 / floor(255.0 / P[0].y + 0.5));
    float lightness = floor((floor((mx + mn) / 2.0) - minimum) * factor / 4096.0);
    float3 v = lightness < 0.0 ? 0.0 : RebuildChannels(pure, saturation, min(lightness, 255.0));
    return float4(Redo(v, S.a), S.a);
#elif KIND == 5
    return float4(Redo(HsbRebuild(HsbAnalyse(Undo(S.rgb, S.a))), S.a), S.a);
#elif KIND == 6
    return float4(Redo(255.0 - Undo(S.rgb, S.a), S.a), S.a);
#elif KIND == 7
    // Level: each straight byte through the run's lookup graph (texture 1,
    // 256 texels: input range, gamma and output range in one).
    float3 x = Undo(S.rgb, S.a);
    float3 v;
    const float2 lookupTexel = float2(1.0 / 256.0, 1.0);
    v.r = ToBytes(SecondTexel(x.r, lookupTexel)).r;
    v.g = ToBytes(SecondTexel(x.g, lookupTexel)).r;
    v.b = ToBytes(SecondTexel(x.b, lookupTexel)).r;
    return float4(Redo(v, S.a), S.a);
#elif KIND == 8
    // TwoColor: by the luma against the threshold.
    float4 colour = ToBytes(Luma4096(Undo(S.rgb, S.a)) < floor(P[0].w * 255.0 + 0.5) * 4096.0 ? P[1] : P[2]);
    return float4(Redo(colour.rgb, colour.a), colour.a);
#elif KIND == 9
    // GradientMap: the luma picks a texel of the gradient graph (texture 1):
    // c1 = (its width, 1 / its texture width, 1 / its texture height).
    float k = floor(Luma4096(Undo(S.rgb, S.a)) / 4096.0);
#if REVERSE
    k = 255.0 - k;
#endif
    float4 colour = ToBytes(SecondTexel(floor(k * P[1].x / 256.0), P[1].yz));
    return float4(Redo(colour.rgb, colour.a), colour.a);
#elif KIND == 10
    // Replacement: an exact match of the (straight) colour and alpha.
    float4 target = ToBytes(P[0]);
    float4 replacement = ToBytes(P[1]);
    bool match = all(Undo(S.rgb, S.a) == target.rgb) && S.a == target.a;
    return match ? float4(Redo(replacement.rgb, replacement.a), replacement.a) : S;
#elif KIND == 11
    // Premultiplied: a shift by 8, so white gives 254.
    return float4(floor(S.rgb * S.a / 256.0), S.a);
#elif KIND == 12
    if (S.a == 0.0) return 0.0;
    return float4(min(255.0, floor(S.rgb * 255.0 / S.a + 1e-4)), S.a);
#else
    return S;
#endif
}

float4 ColourPixel(float2 t0)
{
#if KIND == 20
    // FloatColorScale on the values as they are (float targets keep any range).
    return Source(t0) * P[0] + P[1];
#else
    return FromBytes(Colour(ToBytes(Source(t0)), t0));
#endif
}

// ---- Blends: the source at the first coordinates, the blend graph at the second ----
float4 BlendPixel(float2 t0, float2 t1)
{
    float4 S = ToBytes(Source(t0));
    float4 B = ToBytes(Second(t1));
#if BLEND == 35
    const int rule = 34;
#elif BLEND >= 17 && BLEND <= 33
    const int rule = BLEND - 17;
#else
    const int rule = BLEND;
#endif
    return FromBytes(BlendBytes(S, B, P[0].x, rule));
}

// The RGBA mixes: the codes (+ 0.5) in MIX_CODES. Premultiplied images are
// mixed as they are, as the software mix does.
float4 RgbaMixPixel(float2 t0, float2 t1)
{
    float4 S = ToBytes(Source(t0));
    float4 B = ToBytes(Second(t1));
    float4 codes = MIX_CODES;
    float4 O = float4(MixChannel(S, B, codes.x), MixChannel(S, B, codes.y), MixChannel(S, B, codes.z),
                      MixChannel(S, B, codes.w));
    return FromBytes(O);
}

// The mixes named by their letters: three channels of the source and the
// alpha from one of the blend graph's, as they are.
float4 NamedMixPixel(float2 t0, float2 t1)
{
    float4 S = Source(t0);
    float4 B = Second(t1);
    return float4(S[MIX_R], S[MIX_G], S[MIX_B], B[MIX_A]);
}

// ---- Area filters ----
// Gauss: w0 s(0) + the sum of wi (s(+oi) + s(-oi)), oi = 2i - 0.5 texels
// along the pass's direction; weights in vectors 0..3, the offsets as (x, y)
// pairs in vectors 4..11. A sample midway between two texels gives each half
// the weight, as the software kernel does.
#define GAUSS_WEIGHT(i) P[(i) / 4][(i) % 4]
#define GAUSS_OFFSET(i) ((i) % 2 == 0 ? P[4 + (i) / 2].xy : P[4 + (i) / 2].zw)
#define GAUSS_TAP(i) sum += GAUSS_WEIGHT(i) * (Source(uv + GAUSS_OFFSET(i)) + Source(uv - GAUSS_OFFSET(i)));

float4 GaussPixel(float2 uv)
{
    float4 sum = GAUSS_WEIGHT(0) * Source(uv);
    GAUSS_TAP(1) GAUSS_TAP(2) GAUSS_TAP(3)
#if TAPS >= 16
    GAUSS_TAP(4) GAUSS_TAP(5) GAUSS_TAP(6) GAUSS_TAP(7)
#endif
#if TAPS >= 32
    GAUSS_TAP(8) GAUSS_TAP(9) GAUSS_TAP(10) GAUSS_TAP(11) GAUSS_TAP(12) GAUSS_TAP(13) GAUSS_TAP(14) GAUSS_TAP(15)
#endif
    return sum;
}

// DownScale: the average of the block under the output pixel from bilinear
// samples, each the mean of a 2 x 2 part of the block (offsets as (x, y)
// pairs, two per vector).
#define DOWN_TAP(i) sum += Source(uv + ((i) % 2 == 0 ? P[(i) / 2].xy : P[(i) / 2].zw));

float4 DownScalePixel(float2 uv)
{
    float4 sum = 0.0;
    DOWN_TAP(0)
#if DIVISOR >= 4
    DOWN_TAP(1) DOWN_TAP(2) DOWN_TAP(3)
#endif
#if DIVISOR >= 8
    DOWN_TAP(4) DOWN_TAP(5) DOWN_TAP(6) DOWN_TAP(7) DOWN_TAP(8) DOWN_TAP(9) DOWN_TAP(10) DOWN_TAP(11)
    DOWN_TAP(12) DOWN_TAP(13) DOWN_TAP(14) DOWN_TAP(15)
#endif
#if DIVISOR >= 8
    return sum / 16.0;
#elif DIVISOR >= 4
    return sum / 4.0;
#else
    return sum;
#endif
}


// Bicubic convolution with a = -0.5 (weights of the four taps at fraction t).
float4 CubicWeights(float t)
{
    const float a = -0.5;
    float4 d = float4(1.0 + t, t, 1.0 - t, 2.0 - t);
    float4 near = ((a + 2.0) * d - (a + 3.0)) * d * d + 1.0;
    float4 far = ((a * d - 5.0 * a) * d + 8.0 * a) * d - 4.0 * a;
    return float4(far.x, near.y, near.z, far.w);
}

// The texel under a coordinate pair at -0.5 texels from the base and the
// fraction past it; the taps are read at texel centres from there, so a
// base exactly on a texel edge picks the same texels every time.
void TapOrigin(float2 pair, out float2 cell, out float2 fraction)
{
    float2 p = pair * P[0].xy;
    cell = floor(p);
    fraction = p - cell;
}

float4 Tap(float2 cell, float i, float j) { return Source((cell + float2(i, j) + 0.5) / P[0].xy); }

// Bicubic: the 4 x 4 texels around the base (the -0.5 texel pair; vector 0:
// W, H, 2 / W).
float4 BicubicPixel(float2 base)
{
    float2 cell, f;
    TapOrigin(base, cell, f);
    float4 wx = CubicWeights(f.x);
    float4 wy = CubicWeights(f.y);
    float4 sum = 0.0;
    [unroll] for (int j = 0; j < 4; ++j) {
        float4 row = wx.x * Tap(cell, -1.0, j - 1.0) + wx.y * Tap(cell, 0.0, j - 1.0) + wx.z * Tap(cell, 1.0, j - 1.0) +
                     wx.w * Tap(cell, 2.0, j - 1.0);
        sum += (j == 0 ? wy.x : j == 1 ? wy.y : j == 2 ? wy.z : wy.w) * row;
    }
    return saturate(sum);
}

// The weights of the six taps at -2 - f .. 3 - f (f the fraction past the
// cell): with sin(pi (k - f)) = -(-1)^k sin(pi f) and sin(pi (k - f) / 3)
// from the sine and cosine of pi f / 3, three sines serve all six.
void LanczosWeights(float f, out float3 low, out float3 high)
{
    const float pi = 3.14159265;
    float s = sin(pi * f), s3 = sin(pi * f / 3.0), c3 = cos(pi * f / 3.0);
    float3 dLow = float3(-2.0, -1.0, 0.0) - f, dHigh = float3(1.0, 2.0, 3.0) - f;
    float3 sinLow = float3(-0.8660254, -0.8660254, 0.0) * c3 - float3(-0.5, 0.5, 1.0) * s3;
    float3 sinHigh = float3(0.8660254, 0.8660254, 0.0) * c3 - float3(0.5, -0.5, -1.0) * s3;
    low = 3.0 * float3(-1.0, 1.0, -1.0) * s * sinLow / (pi * pi * max(dLow * dLow, 1e-8));
    high = 3.0 * float3(1.0, -1.0, 1.0) * s * sinHigh / (pi * pi * max(dHigh * dHigh, 1e-8));
    // The centre tap at f = 0 is the limit 1.
    low.z = f < 1e-4 ? 1.0 : low.z;
}

// Lanczos3: the 6 x 6 texels around the base (the -0.5 texel pair; vector 0:
// W, H, 1 / W), the weights normalised to sum 1.
// Rows unrolled by hand; the column coordinates are found once. The weights
// are separable, so the total is the product of the row and column sums.
#define LANCZOS_ROW(weight, k)                                                                         \
    v = (cell.y + (k) + 0.5) / P[0].y;                                                                  \
    sum += (weight) * (wx0 * Source(float2(u0, v)) + wx1 * Source(float2(u1, v)) + wx2 * Source(float2(u2, v)) + \
                 wx3 * Source(float2(u3, v)) + wx4 * Source(float2(u4, v)) + wx5 * Source(float2(u5, v))); \
    totalY += (weight);

float4 LanczosPixel(float2 base)
{
    float2 cell, f;
    TapOrigin(base, cell, f);
    float3 xLow, xHigh, yLow, yHigh;
    LanczosWeights(f.x, xLow, xHigh);
    LanczosWeights(f.y, yLow, yHigh);
    float wx0 = xLow.x, wx1 = xLow.y, wx2 = xLow.z, wx3 = xHigh.x, wx4 = xHigh.y, wx5 = xHigh.z;
    float u0 = (cell.x - 1.5) / P[0].x, u1 = (cell.x - 0.5) / P[0].x, u2 = (cell.x + 0.5) / P[0].x;
    float u3 = (cell.x + 1.5) / P[0].x, u4 = (cell.x + 2.5) / P[0].x, u5 = (cell.x + 3.5) / P[0].x;
    float4 sum = 0.0;
    float v, totalY = 0.0;
    LANCZOS_ROW(yLow.x, -2.0) LANCZOS_ROW(yLow.y, -1.0) LANCZOS_ROW(yLow.z, 0.0)
    LANCZOS_ROW(yHigh.x, 1.0) LANCZOS_ROW(yHigh.y, 2.0) LANCZOS_ROW(yHigh.z, 3.0)
    return saturate(sum / (totalY * (wx0 + wx1 + wx2 + wx3 + wx4 + wx5)));
}

// ---- Y + UV to RGB: the luma in the first byte of the source, U and V in
// the first two bytes of the UV graph (texture 1), read at the luma
// coordinate scaled by P[0].xy; the _RRA forms take the alpha from the right
// half, P[0].z further in the luma and P[0].w in the UV graph. The first byte
// is blue in a colour graph but red in a graph of one or two channels: P[1]
// picks the luma's component, P[2] U's (V is green in both). Without a UV
// graph the chroma is neutral. The rule, in 1.14 fixed point as the software
// converts (exact in float: every sum stays below 2^24): P[3] = (luma
// offset, luma factor, blue from U, red from V), P[4] = (green from U, green
// from V, green rounding, 0).
float YuvChannel(float v) { return clamp(floor(v / 16384.0), 0.0, 255.0); }

float YuvLuma(float4 texel) { return (dot(ToBytes(texel), P[1]) - P[3].x) * P[3].y; }

float4 YuvPixel(float2 t)
{
    float y = YuvLuma(Source(t));
#if UV
    float2 c = t * P[0].xy;
    float4 chroma = ToBytes(Second(c));
    float u = dot(chroma, P[2]) - 128.0, v = chroma.g - 128.0;
#else
    float u = 0.0, v = 0.0;
#endif
    float4 o;
    o.b = YuvChannel(y + u * P[3].z);
    o.g = YuvChannel(y + u * P[4].x + v * P[4].y + P[4].z);
    o.r = YuvChannel(y + v * P[3].w);
#if RRA
    float alphaLuma = YuvLuma(Source(t + float2(P[0].z, 0.0)));
#if UV
    float alphaV = ToBytes(Second(c + float2(P[0].w, 0.0))).g - 128.0;
#else
    float alphaV = 0.0;
#endif
    o.a = YuvChannel(alphaLuma + alphaV * P[3].w);
#else
    o.a = 255.0;
#endif
    return FromBytes(o);
}

#endif
