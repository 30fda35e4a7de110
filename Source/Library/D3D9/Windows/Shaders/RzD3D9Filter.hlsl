// The image filters' shaders of the Direct3D 9 renderer, packed into its
// filter archive under the names the filter back end asks for: the rules of
// RzFilterPixels.hlsli (entry points and macros listed there, each PsX
// wrapping XPixel), the two halves of the two-pass Hsb, and the vs_3_0
// vertex shader that the ps_3_0 passes run with. Pixel registers from c0 are
// the pass's constants; s0 is the source, s1 the second texture.
sampler2D Stage0 : register(s0);
sampler2D Stage1 : register(s1);
float4 P[12] : register(c0);  // the Gauss weights and offsets are the most
#define MIX_CODES P[1]        // c0 holds the blend ratio

float4 Source(float2 uv) { return tex2D(Stage0, uv); }
float4 Second(float2 uv) { return tex2D(Stage1, uv); }
float4 SecondTexel(float index, float2 texelSize) { return tex2D(Stage1, (float2(index, 0.0) + 0.5) * texelSize); }

#include "Filter/Windows/Shaders/RzFilterPixels.hlsli"

// Inputs as whole registers, so that no two pairs share one.
float4 PsColour(float4 t0 : TEXCOORD0) : COLOR0 { return ColourPixel(t0.xy); }
float4 PsHsbEncode(float4 t0 : TEXCOORD0) : COLOR0 { return HsbEncodePixel(t0.xy); }
float4 PsHsbDecode(float4 t0 : TEXCOORD0) : COLOR0 { return HsbDecodePixel(t0.xy); }
float4 PsBlend(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1) : COLOR0 { return BlendPixel(t0.xy, t1.xy); }
float4 PsRgbaMix(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1) : COLOR0 { return RgbaMixPixel(t0.xy, t1.xy); }
float4 PsNamedMix(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1) : COLOR0 { return NamedMixPixel(t0.xy, t1.xy); }

// The precompiled RGBA mixes: each output channel one channel of the source
// (SRC_R, SRC_G, SRC_B, SRC_A: 0 red .. 3 alpha). Premultiplied images mix
// as they are, as the general shader does, so the PMA entries hold the same code.
#ifndef SRC_R
#define SRC_R 0
#define SRC_G 1
#define SRC_B 2
#define SRC_A 3
#endif
float4 PsRgbaMixTable(float4 t0 : TEXCOORD0) : COLOR0
{
    float4 s = Source(t0.xy);
    return float4(s[SRC_R], s[SRC_G], s[SRC_B], s[SRC_A]);
}
float4 PsGauss(float4 t0 : TEXCOORD0) : COLOR0 { return GaussPixel(t0.xy); }
float4 PsDownScale(float4 t0 : TEXCOORD0) : COLOR0 { return DownScalePixel(t0.xy); }
float4 PsBicubic(float4 t5 : TEXCOORD5) : COLOR0 { return BicubicPixel(t5.xy); }
float4 PsLanczos3(float4 t2 : TEXCOORD2) : COLOR0 { return LanczosPixel(t2.xy); }
float4 PsYuv(float4 t0 : TEXCOORD0) : COLOR0 { return YuvPixel(t0.xy); }

// Target pixels to clip space (vertex c98, kept by the viewport set-up); the
// eight coordinate pairs pass through.
float4 ScreenToClip : register(c98);

struct FilterVertex
{
    float4 Position : POSITION;
    FILTER_COORD_PAIRS(float2)
};

// Whole registers out: each pair keeps a register of its own.
struct FilterVertexOut
{
    float4 Position : POSITION;
    FILTER_COORD_PAIRS(float4)
};

FilterVertexOut VsFilter(FilterVertex input)
{
    FilterVertexOut output;
    output.Position = float4(input.Position.xy * ScreenToClip.xy + ScreenToClip.zw, input.Position.z, 1.0);
    output.T0 = float4(input.T0, 0.0, 1.0);
    output.T1 = float4(input.T1, 0.0, 1.0);
    output.T2 = float4(input.T2, 0.0, 1.0);
    output.T3 = float4(input.T3, 0.0, 1.0);
    output.T4 = float4(input.T4, 0.0, 1.0);
    output.T5 = float4(input.T5, 0.0, 1.0);
    output.T6 = float4(input.T6, 0.0, 1.0);
    output.T7 = float4(input.T7, 0.0, 1.0);
    return output;
}
