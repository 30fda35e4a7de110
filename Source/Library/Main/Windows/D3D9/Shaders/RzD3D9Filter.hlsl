// The image filters' shaders of the Direct3D 9 renderer, packed into its
// filter archive under the names the filter back end asks for: the rules of
// RzFilterPixels.hlsli (entry points and macros listed there, each PsX
// wrapping XPixel), the two halves of the two-pass Hsb, and the vs_3_0
// vertex shader that the ps_3_0 passes run with. Pixel registers from c0 are
// the pass's constants; s0 is the source, s1 the second texture.
sampler2D Stage0 : register(s0);
sampler2D Stage1 : register(s1);
float4 P[12] : register(c0);  // the Gauss weights and offsets are the most

float4 Source(float2 uv) { return tex2D(Stage0, uv); }
float4 Second(float2 uv) { return tex2D(Stage1, uv); }

#include "../../Shaders/RzFilterPixels.hlsli"

float4 PsColour(float2 t0 : TEXCOORD0) : COLOR0 { return ColourPixel(t0); }
float4 PsHsbEncode(float2 t0 : TEXCOORD0) : COLOR0 { return HsbEncodePixel(t0); }
float4 PsHsbDecode(float2 t0 : TEXCOORD0) : COLOR0 { return HsbDecodePixel(t0); }
float4 PsBlend(float2 t0 : TEXCOORD0, float2 t1 : TEXCOORD1) : COLOR0 { return BlendPixel(t0, t1); }
float4 PsRgbaMix(float2 t0 : TEXCOORD0, float2 t1 : TEXCOORD1) : COLOR0 { return RgbaMixPixel(t0, t1); }
float4 PsGauss(float2 t0 : TEXCOORD0) : COLOR0 { return GaussPixel(t0); }
float4 PsDownScale(float2 t0 : TEXCOORD0) : COLOR0 { return DownScalePixel(t0); }
float4 PsBicubic(float2 t5 : TEXCOORD5) : COLOR0 { return BicubicPixel(t5); }
float4 PsLanczos3(float2 t2 : TEXCOORD2) : COLOR0 { return LanczosPixel(t2); }
float4 PsYuv(float2 t0 : TEXCOORD0) : COLOR0 { return YuvPixel(t0); }

// Target pixels to clip space (vertex c98, kept by the viewport set-up); the
// eight coordinate pairs pass through.
float4 ScreenToClip : register(c98);

struct FilterVertex
{
    float4 Position : POSITION;
    float2 T0 : TEXCOORD0;
    float2 T1 : TEXCOORD1;
    float2 T2 : TEXCOORD2;
    float2 T3 : TEXCOORD3;
    float2 T4 : TEXCOORD4;
    float2 T5 : TEXCOORD5;
    float2 T6 : TEXCOORD6;
    float2 T7 : TEXCOORD7;
};

FilterVertex VsFilter(FilterVertex input)
{
    FilterVertex output = input;
    output.Position = float4(input.Position.xy * ScreenToClip.xy + ScreenToClip.zw, input.Position.z, 1.0);
    return output;
}
