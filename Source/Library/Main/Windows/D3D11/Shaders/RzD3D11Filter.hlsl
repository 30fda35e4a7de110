// The image filters' pixel shaders of the Direct3D 11 renderer, packed into
// its filter archive under the names the filter back end asks for. The
// source is texture 0, a second image (blend graph, lookup or gradient graph,
// depth) texture 1, a third texture 2; the constants come from the filter
// buffer in slot 3. Entry points and their macros:
//   PsColour   KIND (the filter number 0..12, 20), PMA, FILL, GREATER, LOCK, REVERSE
//   PsBlend    BLEND (blend type 0..35 but the RGBA mixes)
//   PsRgbaMix  codes from the constants (the general and the named forms)
//   PsGauss    TAPS (8, 16, 32);  PsDownScale  DIVISOR (2, 4, 8)
//   PsBicubic, PsLanczos3;  PsSsao, PsSsaoBlur, PsSsaoMix;  PsYuv  UV, RRA
#include "RzD3D11Common.hlsli"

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

#include "../../Shaders/RzFilterRules.hlsli"

cbuffer cbFilter : register(b3)
{
    float4 P[80];
};

float4 Source(float2 uv) { return g_Texture.Sample(g_Sampler, uv); }
float4 Second(float2 uv) { return g_BlendTexture.Sample(g_BlendSampler, uv); }

// ---- Per-pixel colour filters ----
float4 Colour(float4 S, float2 uv)
{
#if KIND == 0
    // Mono: the luma plus the colour offsets of c1.
    float y = Luma4096(S.rgb);
    float3 offset = trunc(P[1].rgb * (255.0 * 4096.0));
    return float4(clamp(floor((y + offset) / 4096.0), 0.0, 255.0), S.a);
#elif KIND == 3
    // BrightClip: a pixel darker (brighter) than t is clipped; without the
    // fill it keeps what the target holds.
    float y = Luma4096(Undo(S.rgb, S.a));
    float t = floor(P[0].x * 255.0 + 0.5) * 4096.0;
#if GREATER
    bool clipped = y > t;
#else
    bool clipped = y < t;
#endif
    if (!clipped) return S;
#if FILL
    float4 fill = ToBytes(P[2]);
    return float4(Redo(fill.rgb, fill.a), fill.a);
#else
    discard;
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
    // Hsb: brightness first, then the hue moved (or locked) in 1536 steps.
    float hueSteps = trunc(P[0].x * 256.0);
    float saturationSteps = trunc(P[0].y * 256.0);
    float brightnessSteps = trunc(P[0].z * 256.0);
    float3 x = Undo(S.rgb, S.a);
    float3 c = brightnessSteps > 0.0 ? x + floor((255.0 - x) * brightnessSteps / 256.0)
                                     : floor(x * (brightnessSteps + 256.0) / 256.0);
    float mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b));
    float lightness = floor((mx + mn) / 2.0);
    float saturation = min(256.0, floor(SaturationOf(mx, mn) * (saturationSteps + 256.0) / 256.0));
#if LOCK
    // Hue lock (the HLOCK files).
    float position = hueSteps >= 1536.0 ? hueSteps - 1536.0 : hueSteps;
#else
    float own = 0.0;
    if (mx != mn) {
        float3 h = HueOf(c, mx, mn);
        own = c.r == mx ? h.b - h.g : c.g == mx ? h.r - h.b + 512.0 : h.g - h.r + 1024.0;
        if (own < 0.0) own += 1536.0;
    }
    float position = own + hueSteps;
    if (position < 0.0) position += 1536.0;
    else if (position >= 1536.0) position -= 1536.0;
#endif
    float sector = floor(position / 256.0);
    float f = position - sector * 256.0;
    float3 pure;
    if (sector < 1.0) pure = float3(255.0, f, 0.0);
    else if (sector < 2.0) pure = float3(255.0 - f, 255.0, 0.0);
    else if (sector < 3.0) pure = float3(0.0, 255.0, f);
    else if (sector < 4.0) pure = float3(0.0, 255.0 - f, 255.0);
    else if (sector < 5.0) pure = float3(f, 0.0, 255.0);
    else pure = float3(255.0, 0.0, 255.0 - f);
    return float4(Redo(RebuildChannels(pure, saturation, lightness), S.a), S.a);
#elif KIND == 6
    return float4(Redo(255.0 - Undo(S.rgb, S.a), S.a), S.a);
#elif KIND == 7
    // Level: the input range through the gamma lookup graph (texture 1,
    // 256 texels), then into the output range.
    float low = floor(P[0].x * 255.0 + 0.5);
    float range = P[0].y > 1e20 ? 0.0 : floor(255.0 / P[0].y + 0.5);
    float outLow = floor(P[0].z * 255.0 + 0.5), outHigh = floor(P[0].w * 255.0 + 0.5);
    float3 x = Undo(S.rgb, S.a);
    float3 k = range == 0.0 ? (x < low ? 0.0 : 255.0) : clamp(IDiv3((x - low) * 256.0, float3(range, range, range)), 0.0, 255.0);
    float3 v;
    v.r = ToBytes(Second(float2((k.r + 0.5) / 256.0, 0.5))).r;
    v.g = ToBytes(Second(float2((k.g + 0.5) / 256.0, 0.5))).r;
    v.b = ToBytes(Second(float2((k.b + 0.5) / 256.0, 0.5))).r;
    return float4(Redo(floor((v * (outHigh - outLow) + outLow * 256.0) / 256.0), S.a), S.a);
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
    float u = (floor(k * P[1].x / 256.0) + 0.5) * P[1].y;
    float4 colour = ToBytes(Second(float2(u, 0.5 * P[1].z)));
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

float4 PsColour(TransferOutput input) : SV_TARGET
{
#if KIND == 20
    // FloatColorScale on the values as they are (float targets keep any range).
    return Source(input.TexCoord0) * P[0] + P[1];
#else
    return FromBytes(Colour(ToBytes(Source(input.TexCoord0)), input.TexCoord0));
#endif
}

// ---- Blends: the source at the first coordinates, the blend graph at the second ----
float4 PsBlend(TransferOutput input) : SV_TARGET
{
    float4 S = ToBytes(Source(input.TexCoord0));
    float4 B = ToBytes(Second(input.TexCoord1));
#if BLEND == 35
    const int rule = 34;
#elif BLEND >= 17 && BLEND <= 33
    const int rule = BLEND - 17;
#else
    const int rule = BLEND;
#endif
    return FromBytes(BlendBytes(S, B, P[0].x, rule));
}

// The RGBA mixes: the codes (+ 0.5) in the first vector. Premultiplied
// images are mixed as they are, as the software mix does.
float4 PsRgbaMix(TransferOutput input) : SV_TARGET
{
    float4 S = ToBytes(Source(input.TexCoord0));
    float4 B = ToBytes(Second(input.TexCoord1));
    float4 O = float4(MixChannel(S, B, P[0].x), MixChannel(S, B, P[0].y), MixChannel(S, B, P[0].z),
                      MixChannel(S, B, P[0].w));
    return FromBytes(O);
}

// ---- Area filters ----
// Gauss: w0 s(0) + the sum of wi (s(+oi) + s(-oi)), oi = 2i - 0.5 texels
// along the pass's direction; weights in vectors 0..3, the offsets as (x, y)
// pairs in vectors 4..11. A sample midway between two texels gives each half
// the weight, as the software kernel does.
#define GAUSS_WEIGHT(i) P[(i) / 4][(i) % 4]
#define GAUSS_OFFSET(i) ((i) % 2 == 0 ? P[4 + (i) / 2].xy : P[4 + (i) / 2].zw)
#define GAUSS_TAP(i) sum += GAUSS_WEIGHT(i) * (Source(uv + GAUSS_OFFSET(i)) + Source(uv - GAUSS_OFFSET(i)));

float4 PsGauss(TransferOutput input) : SV_TARGET
{
    float2 uv = input.TexCoord0;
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

float4 PsDownScale(TransferOutput input) : SV_TARGET
{
    float2 uv = input.TexCoord0;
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

// What the vertex stage hands on with the custom vertices: eight coordinate pairs.
struct Transfer8Input
{
    float4 Position : SV_POSITION;
    float2 T0 : TEXCOORD0;
    float2 T1 : TEXCOORD1;
    float2 T2 : TEXCOORD2;
    float2 T3 : TEXCOORD3;
    float2 T4 : TEXCOORD4;
    float2 T5 : TEXCOORD5;
    float2 T6 : TEXCOORD6;
    float2 T7 : TEXCOORD7;
};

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

// Bicubic: the 4 x 4 texels around the base (vector 0: W, H, 2 / W).
float4 PsBicubic(Transfer8Input input) : SV_TARGET
{
    float2 cell, f;
    TapOrigin(input.T5, cell, f);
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

float LanczosWeight(float x)
{
    float ax = abs(x);
    float px = 3.14159265 * max(ax, 1e-5);
    float w = 3.0 * sin(px) * sin(px / 3.0) / (px * px);
    return ax < 1e-5 ? 1.0 : ax < 3.0 ? w : 0.0;
}

// Lanczos3: the 6 x 6 texels around the base (vector 0: W, H, 1 / W), the
// weights normalised to sum 1.
float4 PsLanczos3(Transfer8Input input) : SV_TARGET
{
    float2 cell, f;
    TapOrigin(input.T2, cell, f);
    float4 sum = 0.0;
    float total = 0.0;
    for (int j = 0; j < 6; ++j) {
        float wy = LanczosWeight((float)(j - 2) - f.y);
        for (int i = 0; i < 6; ++i) {
            float w = wy * LanczosWeight((float)(i - 2) - f.x);
            sum += w * Tap(cell, (float)(i - 2), (float)(j - 2));
            total += w;
        }
    }
    return saturate(sum / total);
}
