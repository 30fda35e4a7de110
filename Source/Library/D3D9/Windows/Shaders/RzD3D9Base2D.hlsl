// The Direct3D 9 base shader set (vs_2_0 / ps_2_0): the 2D vertex shader,
// the pixel shaders that emulate the engine's draw modes the way the
// fixed-function stage programs do, and the mask shaders. D3D9Shaders.cmake
// compiles one permutation per file of the base-shader archive.
//
// Registers read (the engine's layer-0 constants):
//   vertex c98   (2 / width, -2 / height, -1 - 2 x / width, 1 + 2 y / height)
//                of the viewport: target pixels to clip space;
//   pixel  c5    the texture factor as (blue, green, red, alpha) / 255;
//   pixel  c22   the draw add colour.
// Samplers: s0 the stage-0 texture, s1 the stage-1 texture.
//
// Draw-mode pixel shaders (entry PsMain), the dimensions of the Direct3D 11 set:
//   TEXTABLE 0 untextured; else BLEND = TEXTABLE - 1 is the blend-graph kind:
//            0 none, 1 mixed by the factor alpha (blend graph in s0, graph in
//            s1), 2 border wipe (likewise), 3 blend alpha as a mask (graph
//            in s0, blend graph in s1);
//   KIND     the blend type of the blend-mode table (RzBlendKinds.hlsli);
//   IGCOLOR, IGALPHA  the texture colour, resp. alpha, is ignored;
//   ACH      1: pixels of alpha 0 are rejected in the shader.
// The alpha test itself is the device's render state.
// Mask pixel shaders (entry PsMask): MASKCHANNEL -1 the mask texture's red,
//   0..3 channel a, r, g, b of a graph; REVERSE inverts the mask.
#ifdef BLEND
#define TEXTABLE (BLEND + 1)
#endif
#include "Graphics/Windows/Shaders/RzBlendKinds.hlsli"
#include "D3D9/Windows/Shaders/RzD3D9Registers.hlsli"

sampler2D Stage0 : register(s0);
sampler2D Stage1 : register(s1);

// ---------------------------------------------------------------------------
// Vertex shader: pre-transformed target pixels (x, y, z, rhw).
// ---------------------------------------------------------------------------

struct VsInput
{
    float4 Position : POSITION0;
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
};

struct VsOutput
{
    float4 Position : POSITION;
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
};

VsOutput VsMain(VsInput input)
{
    VsOutput output;
    output.Position = float4(input.Position.xy * ScreenToClip.xy + ScreenToClip.zw, input.Position.z, 1.0);
    output.Diffuse = input.Diffuse;
    output.Specular = input.Specular;
    output.TexCoord0 = input.TexCoord0;
    output.TexCoord1 = input.TexCoord1;
    return output;
}

// ---------------------------------------------------------------------------
// Draw-mode pixel shaders
// ---------------------------------------------------------------------------

struct PsInput
{
    float4 Diffuse : COLOR0;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
};

float4 PsMain(PsInput input) : COLOR0
{
    // A transparent texel of kind 1 fades to the texture factor, as the stage program does.
    float3 neutral = TextureFactor.zyx;
#if TEXTABLE == 0
    float4 color = ApplyKindUntextured(input.Diffuse, neutral);
#elif TEXTABLE == 1
    float4 color = ApplyKind(IgnoreParts(tex2D(Stage0, input.TexCoord0)), input.Diffuse, neutral);
#else
#if TEXTABLE == 4
    float4 graph = IgnoreParts(tex2D(Stage0, input.TexCoord1));
    float4 blend = tex2D(Stage1, input.TexCoord0);
    float4 mixed = float4(graph.rgb, graph.a * blend.a);
#else
    float4 blend = tex2D(Stage0, input.TexCoord0);
    float4 graph = IgnoreParts(tex2D(Stage1, input.TexCoord1));
#if TEXTABLE == 2
    float4 mixed = lerp(graph, blend, TextureFactor.w);
#else
    // Border wipe: the blend alpha moved by the factor's alpha, steepened by four.
    float wipe = saturate((blend.a + TextureFactor.w - 1.0) * 4.0);
    float4 mixed = float4(graph.rgb, graph.a * wipe);
#endif
#endif
    float4 color = ApplyKind(mixed, input.Diffuse, neutral);
#endif
    color.rgb = AddDrawColor(color, DrawAddColor.rgb);
#if ACH
    clip(color.a - 0.5 / 255.0);
#endif
    return color;
}

// ---------------------------------------------------------------------------
// Mask shaders: the drawn texture in s0, the mask in s1.
// ---------------------------------------------------------------------------

float4 PsMask(PsInput input) : COLOR0
{
    float4 color = tex2D(Stage0, input.TexCoord0);
    float4 mask = tex2D(Stage1, input.TexCoord1);
    float m = MaskCoverage(mask);
    // Where the mask is set the drawn pixels do not get through.
    color.a *= 1.0 - m;
    return color;
}
