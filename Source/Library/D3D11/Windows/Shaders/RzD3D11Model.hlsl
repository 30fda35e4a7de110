// The model set: the programs the model renderer picks by vertex type, material
// and draw state. D3D11Shaders.cmake compiles one permutation per slot.
//
// VsModel, by VMODE: 0 per-pixel lighting, 1 per-vertex lighting (LIGHT0..2),
//   2 lighting off, 3 into a shadow map, 4 outline, 5 outline into a shadow map;
//   V vertex type (0 rigid, 1 four bones, 2 eight bones), B normal map, F fog,
//   H shadow maps received.
// PsModel, by PMODE: 0 per-pixel lighting over N lights (three targets),
//   1 per-vertex lighting (LIGHT0..2 as classes), 2 lighting off, 3 into a
//   shadow map, 4 two targets, 5 material types 3..8 (TYPE);
//   TOON 0, 1 (GD, GS gradation blends) or 2 (K sphere map: 0 none, 1
//   multiply, 2 add); L second layer (0 none, 1..4 its blend + 1); B normal
//   map; H shadow maps received; A alpha test by the material's comparison.
#include "D3D11/Windows/Shaders/RzD3D11Common.hlsli"

#ifndef V
#define V 0
#endif
#ifndef B
#define B 0
#endif
#ifndef H
#define H 0
#endif
#ifndef A
#define A 0
#endif
#ifndef TOON
#define TOON 0
#endif
#ifndef GD
#define GD 0
#endif
#ifndef GS
#define GS 0
#endif
#ifndef K
#define K 0
#endif
#ifndef L
#define L 0
#endif
#ifndef N
#define N 0
#endif
#ifndef TYPE
#define TYPE 0
#endif
#define SHADOW H
#define ACH A
#include "D3D11/Windows/Shaders/RzD3D11Lighting.hlsli"
#include "D3D11/Windows/Shaders/RzD3D11AlphaTest.hlsli"

// Three float4 rows per bone matrix; a bone index byte is the first row's number.
struct LocalWorldMatrixBlock
{
    float4 Matrix[54 * 3];
};
cbuffer cbD3D11_CONST_BUFFER_VS_LOCALWORLDMATRIX : register(b3)
{
    LocalWorldMatrixBlock g_LocalWorldMatrix;
};

Texture2D g_DiffuseMapTexture : register(t0);
Texture2D g_NormalMapTexture : register(t1);
Texture2D g_SpecularMapTexture : register(t2);
Texture2D g_ToonDiffuseGradTexture : register(t3);
Texture2D g_ToonSpecularGradTexture : register(t4);
Texture2D g_ToonSphereMapTexture : register(t5);
Texture3D g_ToonRGBtoVMaxRGBVolumeTexture : register(t6);
Texture2D g_SubTexture : register(t7);
SamplerState g_DiffuseMapSampler : register(s0);
SamplerState g_NormalMapSampler : register(s1);
SamplerState g_SpecularMapSampler : register(s2);
SamplerState g_ToonDiffuseGradSampler : register(s3);
SamplerState g_ToonSpecularGradSampler : register(s4);
SamplerState g_ToonSphereMapSampler : register(s5);
SamplerState g_ToonRGBtoVMaxRGBVolumeSampler : register(s6);
SamplerState g_SubSampler : register(s7);

struct ModelInput
{
    float3 Position : POSITION;
    float3 Normal : NORMAL;
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float4 TexCoord0 : TEXCOORD0;
    float4 TexCoord1 : TEXCOORD1;
#if B
    float3 Tangent : TANGENT;
    float3 Binormal : BINORMAL;
#endif
#if V >= 1
    uint4 Bones0 : BLENDINDICES0;
    float4 Weights0 : BLENDWEIGHT0;
#endif
#if V >= 2
    uint4 Bones1 : BLENDINDICES1;
    float4 Weights1 : BLENDWEIGHT1;
#endif
};

struct ModelOutput
{
    float4 Position : SV_POSITION;
    float4 Diffuse : COLOR0;        // per pixel: material colour; per vertex: lit colour
    float4 Specular : COLOR1;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
    float3 ViewPosition : TEXCOORD2; // into a shadow map: x holds the depth
    float3 ViewNormal : TEXCOORD3;   // per vertex: light 0's part of the lit colour
    float3 ViewTangent : TEXCOORD4;
    float3 ViewBinormal : TEXCOORD5;
    float Fog : TEXCOORD6;
#if H
    float4 ShadowClip0 : TEXCOORD7;
    float4 ShadowClip1 : TEXCOORD8;
    float4 ShadowClip2 : TEXCOORD9;
#endif
};

// ---------------------------------------------------------------------------
// Vertex stage
// ---------------------------------------------------------------------------

// Four weighted bone matrices added to the rows.
void AddBones(uint4 bones, float4 weights, inout float4 r0, inout float4 r1, inout float4 r2)
{
    [unroll] for (int i = 0; i < 4; ++i)
    {
        r0 += g_LocalWorldMatrix.Matrix[bones[i]] * weights[i];
        r1 += g_LocalWorldMatrix.Matrix[bones[i] + 1] * weights[i];
        r2 += g_LocalWorldMatrix.Matrix[bones[i] + 2] * weights[i];
    }
}

// The blended local-to-world (or, in double precision mode, local-to-view) rows.
void ModelRows(ModelInput input, out float4 r0, out float4 r1, out float4 r2)
{
#if V == 0
    r0 = LocalWorldMatrix[0];
    r1 = LocalWorldMatrix[1];
    r2 = LocalWorldMatrix[2];
#else
    r0 = r1 = r2 = float4(0.0, 0.0, 0.0, 0.0);
    AddBones(input.Bones0, input.Weights0, r0, r1, r2);
#if V >= 2
    AddBones(input.Bones1, input.Weights1, r0, r1, r2);
#endif
#endif
}

float3 ByRows(float4 p, float4 r0, float4 r1, float4 r2)
{
    return float3(dot(p, r0), dot(p, r1), dot(p, r2));
}

ModelOutput VsModel(ModelInput input)
{
    ModelOutput o = (ModelOutput)0;
    float4 r0, r1, r2;
    ModelRows(input, r0, r1, r2);
    float3 local = input.Position;
#if VMODE >= 4
    // The outline pushes the surface out along its normal.
    local += normalize(input.Normal) * ToonOutLineSize.x;
#endif
    float3 world = ByRows(float4(local, 1.0), r0, r1, r2);
    float3 view = TransformByColumns3(float4(world, 1.0), ViewMatrix);
    o.Position = TransformByColumns(TransformByColumns(float4(view, 1.0), ProjectionMatrix), AntiViewportMatrix);
    o.ViewPosition = view;
    o.ViewNormal = normalize(TransformByColumns3(float4(ByRows(float4(input.Normal, 0.0), r0, r1, r2), 0.0), ViewMatrix));
#if B
    o.ViewTangent = TransformByColumns3(float4(ByRows(float4(input.Tangent, 0.0), r0, r1, r2), 0.0), ViewMatrix);
    o.ViewBinormal = TransformByColumns3(float4(ByRows(float4(input.Binormal, 0.0), r0, r1, r2), 0.0), ViewMatrix);
#endif
    float4 uv = float4(input.TexCoord0.xy, 0.0, 1.0);
    o.TexCoord0 = float2(dot(uv, TextureMatrix[0]), dot(uv, TextureMatrix[1]));
    o.TexCoord1 = input.TexCoord1.xy;
    o.Fog = FogFactor(view.z);
    o.Diffuse = lerp(MaterialDiffuse, input.Diffuse, DiffuseSource);
    o.Specular = lerp(MaterialSpecular, input.Specular, SpecularSource) * MulSpecularColor;
#if H
    ShadowMapPositions(world, o.ShadowClip0, o.ShadowClip1, o.ShadowClip2);
#endif
#if VMODE == 1
    LightSum first = (LightSum)0, rest = (LightSum)0;
    if (LIGHT0 != 0)
        AddLight(first, Light[0], LIGHT0, view, o.ViewNormal, MaterialPower, 1.0);
    if (LIGHT1 != 0)
        AddLight(rest, Light[1], LIGHT1, view, o.ViewNormal, MaterialPower, 1.0);
    if (LIGHT2 != 0)
        AddLight(rest, Light[2], LIGHT2, view, o.ViewNormal, MaterialPower, 1.0);
    float3 material = o.Diffuse.rgb;
    o.ViewTangent = first.Diffuse;  // light 0's diffuse strength, for the toon gradation
    o.ViewBinormal = rest.Diffuse;
    o.ViewNormal = first.Diffuse * material;
    o.Diffuse.rgb = MaterialAmbientEmissive.rgb + first.Ambient + rest.Ambient + rest.Diffuse * material;
    o.Specular.rgb *= first.Specular + rest.Specular;
#elif VMODE == 2 || VMODE >= 4
    o.Diffuse = lerp(MaterialDiffuse, input.Diffuse, DiffuseSource);
#elif VMODE == 3
    o.ViewPosition = float3(o.Position.z / o.Position.w, 0.0, 0.0);
    o.Fog = 1.0;
#endif
    return o;
}

// ---------------------------------------------------------------------------
// Pixel stage
// ---------------------------------------------------------------------------


// The diffuse layers: layer 0, and layer 1 blended over it (alpha, add, multiply, subtract).
float4 LayeredTexture(ModelOutput input)
{
    float4 t = g_DiffuseMapTexture.Sample(g_DiffuseMapSampler, input.TexCoord0);
#if L >= 1
    float4 s = g_SubTexture.Sample(g_SubSampler, input.TexCoord1);
#if L == 1
    t.rgb = lerp(t.rgb, s.rgb, s.a);
#elif L == 2
    t.rgb = saturate(t.rgb + s.rgb * s.a);
#elif L == 3
    t.rgb = lerp(t.rgb, t.rgb * s.rgb, s.a);
#else
    t.rgb = saturate(t.rgb - s.rgb * s.a);
#endif
#endif
    return t;
}

// The shading normal: the interpolated one, or the normal map's in the tangent frame.
float3 ShadingNormal(ModelOutput input)
{
    float3 n = normalize(input.ViewNormal);
#if B
    float3 m = g_NormalMapTexture.Sample(g_NormalMapSampler, input.TexCoord0).xyz * 2.0 - 1.0;
    n = normalize(m.x * input.ViewTangent + m.y * input.ViewBinormal + m.z * n);
#endif
    return n;
}

// Toon shading of a lit strength 0..1 and a highlight 0..1 through the gradations.
float3 ToonDiffuse(float strength, float3 material, float3 ambient)
{
    float3 grad = g_ToonDiffuseGradTexture.Sample(g_ToonDiffuseGradSampler, float2(saturate(strength), 0.5)).rgb;
#if GD
    return saturate(ambient + material * saturate(strength) + grad * material);
#else
    return saturate(ambient + material * grad);
#endif
}

float3 ToonSpecular(float highlight, float3 specular)
{
    float3 grad = g_ToonSpecularGradTexture.Sample(g_ToonSpecularGradSampler, float2(saturate(highlight), 0.5)).rgb;
#if GS
    return specular * saturate(highlight) + grad * specular;
#else
    return specular * grad;
#endif
}

float3 SphereMap(float3 color, float3 normal)
{
#if TOON == 2 && K >= 1
    float3 sphere = g_ToonSphereMapTexture.Sample(g_ToonSphereMapSampler, float2(normal.x, -normal.y) * 0.5 + 0.5).rgb;
#if K == 1
    color *= sphere;
#else
    color = saturate(color + sphere);
#endif
#endif
    return color;
}

// Factor colour, premultiplication, added colour, alpha test and fog.
float4 FinishModel(float4 color, float fog)
{
    color.a *= FactorColor.a;
    color.rgb = saturate(color.rgb + DrawAddColor.rgb);
    if (!AlphaTestPasses(color.a))
        discard;
    color.rgb = lerp(FogColor.rgb, color.rgb, fog);
    color.rgb *= lerp(1.0, color.a, MulAlphaColor);
    return color;
}

#if PMODE == 0
struct ThreeTargets
{
    float4 Color : SV_TARGET0;
    float4 Normal : SV_TARGET1;
    float4 Depth : SV_TARGET2;
};
#elif PMODE == 4
struct TwoTargets
{
    float4 Color : SV_TARGET0;
    float4 Normal : SV_TARGET1;
};
#endif

#if PMODE == 0
ThreeTargets PsModel(ModelOutput input)
#elif PMODE == 4
TwoTargets PsModel(ModelOutput input)
#else
float4 PsModel(ModelOutput input) : SV_TARGET
#endif
{
    float4 t = LayeredTexture(input);
    float3 normal = ShadingNormal(input);
#if PMODE == 0 || PMODE == 4
    // Per pixel over the first N lights, whatever their types.
    float3 shadow = float3(1.0, 1.0, 1.0);
#if H
    shadow = ShadowFactors(input.ShadowClip0, input.ShadowClip1, input.ShadowClip2);
#endif
    LightSum sum = (LightSum)0;
    const float shadows[6] = {shadow.x, shadow.y, shadow.z, 1.0, 1.0, 1.0};
#if PMODE == 0
    [unroll] for (int i = 0; i < N; ++i)
    {
        if (Light[i].Type != 0)
            AddLight(sum, Light[i], Light[i].Type, input.ViewPosition, normal, MaterialPower, shadows[i]);
    }
#endif
    float3 ambient = MaterialAmbientEmissive.rgb + sum.Ambient;
    float3 specular = sum.Specular * input.Specular.rgb * g_SpecularMapTexture.Sample(g_SpecularMapSampler, input.TexCoord0).rgb;
#if TOON == 1
    float3 lit = ToonDiffuse(dot(sum.Diffuse, float3(0.299, 0.587, 0.114)), input.Diffuse.rgb, ambient);
    specular = ToonSpecular(dot(sum.Specular, float3(0.299, 0.587, 0.114)), input.Specular.rgb);
#elif TOON == 2
    float3 lit = ToonDiffuse(dot(sum.Diffuse, float3(0.299, 0.587, 0.114)), input.Diffuse.rgb, ambient);
#else
    float3 lit = saturate(ambient + sum.Diffuse * input.Diffuse.rgb);
#endif
    float4 color = float4(lit, input.Diffuse.a) * t;
    color.rgb = SphereMap(saturate(color.rgb + specular), normal);
    color = FinishModel(color, input.Fog);
#if PMODE == 0
    ThreeTargets o;
    o.Color = color;
    o.Normal = float4(normal * 0.5 + 0.5, color.a);
    o.Depth = float4(input.ViewPosition.z, 0.0, 0.0, color.a);
    return o;
#else
    TwoTargets o;
    o.Color = color;
    o.Normal = float4(normal * 0.5 + 0.5, color.a);
    return o;
#endif
#elif PMODE == 1
    float shadow = 1.0;
#if H
    shadow = ShadowFactors(input.ShadowClip0, input.ShadowClip1, input.ShadowClip2).x;
#endif
    float3 specular = input.Specular.rgb * g_SpecularMapTexture.Sample(g_SpecularMapSampler, input.TexCoord0).rgb;
#if TOON >= 1
    // The vertex stage left the ambient plus the other lights' diffuse share in
    // Diffuse; the gradation takes the material's colour, lit by strength.
    float strength = dot(input.ViewTangent * shadow + input.ViewBinormal, float3(0.299, 0.587, 0.114));
    float3 material = MaterialDiffuse.rgb;
    float3 lit = ToonDiffuse(strength, material, input.Diffuse.rgb - input.ViewBinormal * material);
#if TOON == 1
    specular = ToonSpecular(dot(specular, float3(0.299, 0.587, 0.114)), input.Specular.rgb);
#endif
#else
    float3 lit = saturate(input.Diffuse.rgb + input.ViewNormal * shadow);
#endif
    float4 color = float4(lit, input.Diffuse.a) * t;
    color.rgb = SphereMap(saturate(color.rgb + specular), normal);
    return FinishModel(color, input.Fog);
#elif PMODE == 2
    float4 color = input.Diffuse * t;
#if TOON == 1
    color.rgb *= g_ToonDiffuseGradTexture.Sample(g_ToonDiffuseGradSampler, float2(1.0, 0.5)).rgb;
#endif
    color.rgb = SphereMap(color.rgb, normal);
    return FinishModel(color, input.Fog);
#elif PMODE == 3
    float alpha = t.a * input.Diffuse.a * FactorColor.a;
    if (!AlphaTestPasses(alpha))
        discard;
    return float4(input.ViewPosition.x, 0.0, 0.0, 1.0);
#else
    // Material types 3..8: the texture and the vertex colour, shaped by the type's parameters.
    float4 color = input.Diffuse * t;
#if TYPE == 4 || TYPE == 7
    color.rgb = saturate(color.rgb * (1.0 + TypeParam0));
#elif TYPE == 5 || TYPE == 8
    color.rgb = lerp(color.rgb, dot(color.rgb, float3(0.299, 0.587, 0.114)).xxx, saturate(TypeParam0));
#elif TYPE == 6
    color.a *= saturate(TypeParam1 + 1.0);
#endif
    return FinishModel(color, input.Fog);
#endif
}
