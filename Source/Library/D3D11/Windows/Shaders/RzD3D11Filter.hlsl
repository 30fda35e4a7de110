// The image filters' pixel shaders of the Direct3D 11 renderer, packed into
// its filter archive under the names the filter back end asks for: the rules
// of RzFilterPixels.hlsli (entry points and macros listed there, each PsX
// wrapping XPixel); the ambient occlusion passes are in RzD3D11Ssao.hlsl.
// The source is texture 0, a second image (blend graph, lookup or gradient
// graph) texture 1, a third texture 2; the constants come from the filter
// buffer in slot 3.
#include "D3D11/Windows/Shaders/RzD3D11Common.hlsli"

cbuffer cbFilter : register(b3)
{
    float4 P[80];
};

// Filter images have one level: no level of detail to work out per read.
float4 Source(float2 uv) { return g_Texture.SampleLevel(g_Sampler, uv, 0.0); }
float4 Second(float2 uv) { return g_BlendTexture.SampleLevel(g_BlendSampler, uv, 0.0); }
// Lookup texels exactly, whatever the sampler: a computed coordinate would
// otherwise cost a filtered read each. (One-to-one reads of whole images
// stay sampled: a point or linear sample at a texel centre is cheaper than
// a texel load on the software rasteriser.)
float4 SecondTexel(float index, float2 texelSize) { return g_BlendTexture.Load(int3(index, 0, 0)); }

#include "Filter/Windows/Shaders/RzFilterPixels.hlsli"

// What the vertex stage hands on with the custom vertices: eight coordinate pairs.
struct Transfer8Input
{
    float4 Position : SV_POSITION;
    FILTER_COORD_PAIRS(float2)
};

float4 PsColour(TransferOutput input) : SV_TARGET { return ColourPixel(input.TexCoord0); }
float4 PsBlend(TransferOutput input) : SV_TARGET { return BlendPixel(input.TexCoord0, input.TexCoord1); }
float4 PsRgbaMix(TransferOutput input) : SV_TARGET { return RgbaMixPixel(input.TexCoord0, input.TexCoord1); }
float4 PsNamedMix(TransferOutput input) : SV_TARGET { return NamedMixPixel(input.TexCoord0, input.TexCoord1); }
float4 PsGauss(TransferOutput input) : SV_TARGET { return GaussPixel(input.TexCoord0); }
float4 PsDownScale(TransferOutput input) : SV_TARGET { return DownScalePixel(input.TexCoord0); }
float4 PsBicubic(Transfer8Input input) : SV_TARGET { return BicubicPixel(input.T5); }
float4 PsLanczos3(Transfer8Input input) : SV_TARGET { return LanczosPixel(input.T2); }
float4 PsYuv(TransferOutput input) : SV_TARGET { return YuvPixel(input.TexCoord0); }
