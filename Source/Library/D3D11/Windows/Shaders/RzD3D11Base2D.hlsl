// The base shader set: one vertex shader per vertex format, the pixel shaders
// that emulate the engine's draw modes, the mask shaders and the simple
// transfer. D3D11Shaders.cmake compiles one permutation per slot.
//
// Vertex shaders (entry VsMain): FORMAT 0..7.
// Draw-mode pixel shaders (entry PsMain):
//   TEXTABLE 0 no texture, 1 one texture, 2 blend graph mixed by a value,
//            3 blend graph as a border wipe, 4 blend graph alpha as a mask;
//   KIND     0..6, the blend kind of the blend-mode table:
//            0 plain, 1 multiply kept white where transparent, 2 inverted,
//            3 x4, 4 premultiplied, 5 premultiplied inverted, 6 premultiplied x4;
//   IGCOLOR  the texture colour is replaced by white;
//   IGALPHA  the texture alpha is replaced by one;
//   ACH      0: the alpha test is "greater than the reference", 1: any
//            comparison (AlphaTestCmpMode);
//   PLAIN    1: no colour is added and the alpha test passes every pixel, so
//            neither is done (no discard); 2: no colour is added and the
//            alpha test "greater than 0" is not a discard: a failing pixel
//            comes out transparent black, which the blend modes that take
//            this variant leave unseen.
// Mask pixel shaders (entry PsMask): MASKCHANNEL -1 the mask texture's red,
//   0..3 channel a, r, g, b of a graph; REVERSE inverts the mask.
// Simple transfer: VsTransfer (TRANSFER8 for eight coordinate pairs), PsTransfer.
#include "D3D11/Windows/Shaders/RzD3D11Common.hlsli"

#ifndef FORMAT
#define FORMAT 0
#endif
#ifndef PLAIN
#define PLAIN 0
#endif
#include "Graphics/Windows/Shaders/RzBlendKinds.hlsli"
#include "D3D11/Windows/Shaders/RzD3D11AlphaTest.hlsli"

// ---------------------------------------------------------------------------
// Vertex shaders
// ---------------------------------------------------------------------------

// Formats 0, 1, 2 and 7 carry screen pixels (x, y, z, rhw); 3, 4, 5 and 6
// carry model-space positions.
#if FORMAT == 0
struct VsInput { float4 Position : POSITION; float4 Diffuse : COLOR0; };
#elif FORMAT == 1
struct VsInput { float4 Position : POSITION; float4 Diffuse : COLOR0; float2 TexCoord0 : TEXCOORD0; };
#elif FORMAT == 2 || FORMAT == 7
struct VsInput
{
    float4 Position : POSITION;
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
};
#elif FORMAT == 3
struct VsInput { float3 Position : POSITION; float4 Diffuse : COLOR0; };
#elif FORMAT == 4
struct VsInput { float3 Position : POSITION; float4 Diffuse : COLOR0; float2 TexCoord0 : TEXCOORD0; };
#elif FORMAT == 5
struct VsInput
{
    float3 Position : POSITION;
    float3 Normal : NORMAL;
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
};
#else
struct VsInput
{
    float3 Position : POSITION0;
    float4 Position1 : POSITION1;
    float3 Normal : NORMAL;
    float3 Tangent : TANGENT;
    float3 Binormal : BINORMAL;
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
};
#endif

#define SCREEN_FORMAT (FORMAT == 0 || FORMAT == 1 || FORMAT == 2 || FORMAT == 7)

VsOutput VsMain(VsInput input)
{
    VsOutput output;
#if SCREEN_FORMAT
    output.Position = TransformByColumns(float4(input.Position.xyz, 1.0), AntiViewportMatrix);
#else
    float4 local = float4(input.Position, 1.0);
    float3 world = TransformByColumns3(local, LocalWorldMatrix);
    float3 view = TransformByColumns3(float4(world, 1.0), ViewMatrix);
    float4 screen = TransformByColumns(float4(view, 1.0), ProjectionMatrix);
    output.Position = TransformByColumns(screen, AntiViewportMatrix);
#endif
    output.Diffuse = input.Diffuse;
#if FORMAT == 2 || FORMAT == 5 || FORMAT == 6 || FORMAT == 7
    output.Specular = input.Specular;
#else
    output.Specular = float4(0.0, 0.0, 0.0, 0.0);
#endif
#if FORMAT == 0 || FORMAT == 3
    output.TexCoord0 = float2(0.0, 0.0);
    output.TexCoord1 = float2(0.0, 0.0);
#elif FORMAT == 1
    output.TexCoord0 = input.TexCoord0;
    output.TexCoord1 = float2(0.0, 0.0);
#elif SCREEN_FORMAT
    output.TexCoord0 = input.TexCoord0;
    output.TexCoord1 = input.TexCoord1;
#else
    // 3D coordinates go through the texture transform.
    float4 uv = float4(input.TexCoord0, 0.0, 1.0);
    output.TexCoord0 = float2(dot(uv, TextureMatrix[0]), dot(uv, TextureMatrix[1]));
#if FORMAT == 4
    output.TexCoord1 = float2(0.0, 0.0);
#else
    output.TexCoord1 = input.TexCoord1;
#endif
#endif
    return output;
}

// ---------------------------------------------------------------------------
// Draw-mode pixel shaders
// ---------------------------------------------------------------------------


float4 PsMain(VsOutput input) : SV_TARGET
{
#if TEXTABLE == 0
    float4 color = ApplyKindUntextured(input.Diffuse, float3(1.0, 1.0, 1.0));
#elif TEXTABLE == 1
    float4 color = ApplyKind(IgnoreParts(g_Texture.Sample(g_Sampler, input.TexCoord0)), input.Diffuse, float3(1.0, 1.0, 1.0));
#else
    // With a blend graph the graph's coordinates come second.
    float4 graph = IgnoreParts(g_Texture.Sample(g_Sampler, input.TexCoord1));
    float4 blend = g_BlendTexture.Sample(g_BlendSampler, input.TexCoord0);
#if TEXTABLE == 2
    float4 mixed = lerp(graph, blend, FactorColor.a);
#elif TEXTABLE == 3
    // Border wipe: the blend alpha moved by the offset, steepened by the scale.
    float wipe = saturate(saturate(blend.a + FactorColor.w) * FactorColor.z);
    float4 mixed = float4(graph.rgb, graph.a * wipe);
#else
    float4 mixed = float4(graph.rgb, graph.a * blend.a);
#endif
    float4 color = ApplyKind(mixed, input.Diffuse, float3(1.0, 1.0, 1.0));
#endif
#if PLAIN
    float4 plain = float4(saturate(color.rgb), color.a);
#if PLAIN == 2
    // The test's own steps against reference 0 (a whole number of steps is
    // above 0 when it is at least 1), so that exactly the pixels it drops fail.
    return color.a * 255.0 + 0.5 >= 1.0 ? plain : float4(0.0, 0.0, 0.0, 0.0);
#else
    return plain;
#endif
#else
    color.rgb = AddDrawColor(color, DrawAddColor.rgb);
    if (!AlphaTestPasses(color.a))
        discard;
    return color;
#endif
}

// ---------------------------------------------------------------------------
// Mask shaders: the draw texture in slot 0, the mask in slot 1.
// ---------------------------------------------------------------------------

float4 PsMask(TransferOutput input) : SV_TARGET
{
    float4 color = g_Texture.Sample(g_Sampler, input.TexCoord0);
    float4 mask = g_BlendTexture.Sample(g_BlendSampler, input.TexCoord1);
    float m = MaskCoverage(mask);
    // Where the mask is set the drawn pixels do not get through.
    color.a *= 1.0 - m;
    return color;
}

// ---------------------------------------------------------------------------
// Simple transfer
// ---------------------------------------------------------------------------

#if TRANSFER8
struct TransferInput
{
    float2 Position : POSITION;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
    float2 TexCoord2 : TEXCOORD2;
    float2 TexCoord3 : TEXCOORD3;
    float2 TexCoord4 : TEXCOORD4;
    float2 TexCoord5 : TEXCOORD5;
    float2 TexCoord6 : TEXCOORD6;
    float2 TexCoord7 : TEXCOORD7;
};
struct Transfer8Output
{
    float4 Position : SV_POSITION;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
    float2 TexCoord2 : TEXCOORD2;
    float2 TexCoord3 : TEXCOORD3;
    float2 TexCoord4 : TEXCOORD4;
    float2 TexCoord5 : TEXCOORD5;
    float2 TexCoord6 : TEXCOORD6;
    float2 TexCoord7 : TEXCOORD7;
};

Transfer8Output VsTransfer(TransferInput input)
{
    Transfer8Output output;
    output.Position = float4(input.Position, 0.0, 1.0);
    output.TexCoord0 = input.TexCoord0;
    output.TexCoord1 = input.TexCoord1;
    output.TexCoord2 = input.TexCoord2;
    output.TexCoord3 = input.TexCoord3;
    output.TexCoord4 = input.TexCoord4;
    output.TexCoord5 = input.TexCoord5;
    output.TexCoord6 = input.TexCoord6;
    output.TexCoord7 = input.TexCoord7;
    return output;
}
#else
struct TransferInput
{
    float2 Position : POSITION;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
};

TransferOutput VsTransfer(TransferInput input)
{
    TransferOutput output;
    output.Position = float4(input.Position, 0.0, 1.0);
    output.TexCoord0 = input.TexCoord0;
    output.TexCoord1 = input.TexCoord1;
    return output;
}
#endif

float4 PsTransfer(TransferOutput input) : SV_TARGET
{
    return g_Texture.Sample(g_Sampler, input.TexCoord0);
}
