// The lit 3D set: vertex format 5 drawn with the renderer's lights, fog and
// shadow maps. D3D11Shaders.cmake compiles one permutation per slot.
//
// VsPixelLit (SHADOW, FOG) and PsPixelLit (SHADOW, LIGHT0..5, KIND, ACH):
//   lighting per pixel with six lights of fixed types;
// VsVertexLit (SHADOW, FOG, LIGHT0..2) and PsVertexLit (SHADOW, LIGHT0..2 as
//   classes: 4 point or spot, 3 directional; KIND, ACH): per vertex, three lights;
// VsSingle (VARIANT 0..1 into a shadow map, 2..5 unlit with fog 0..3),
// PsShadowTarget (ACH) and PsUnlit (KIND, ACH).
// KIND and ACH are the blend kind and alpha-test dimensions of the base set.
#include "D3D11/Windows/Shaders/RzD3D11Common.hlsli"
#include "Graphics/Windows/Shaders/RzBlendKinds.hlsli"
#include "D3D11/Windows/Shaders/RzD3D11AlphaTest.hlsli"

#ifdef VARIANT
#if VARIANT >= 2
#define FOG (VARIANT - 2)
#endif
#endif
#include "D3D11/Windows/Shaders/RzD3D11Lighting.hlsli"

struct Format5Input
{
    float3 Position : POSITION;
    float3 Normal : NORMAL;
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
};

struct Lit3DOutput
{
    float4 Position : SV_POSITION;
    float4 Diffuse : COLOR0;       // per pixel: the material colour; per vertex: the lit colour
    float4 Specular : COLOR1;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
    float3 ViewPosition : TEXCOORD2;
    float3 ViewNormal : TEXCOORD3;  // per vertex: the light-0 part of the lit colour
    float Fog : TEXCOORD4;
#if SHADOW
    float4 ShadowClip0 : TEXCOORD5;
    float4 ShadowClip1 : TEXCOORD6;
    float4 ShadowClip2 : TEXCOORD7;
#endif
};


// Shared vertex work: positions, normal, texture coordinates, fog and shadow-map places.
Lit3DOutput Transform(Format5Input input)
{
    Lit3DOutput o;
    float3 world = TransformByColumns3(float4(input.Position, 1.0), LocalWorldMatrix);
    float3 view = TransformByColumns3(float4(world, 1.0), ViewMatrix);
    float3 worldNormal = TransformByColumns3(float4(input.Normal, 0.0), LocalWorldMatrix);
    o.ViewNormal = normalize(TransformByColumns3(float4(worldNormal, 0.0), ViewMatrix));
    o.ViewPosition = view;
    o.Position = TransformByColumns(TransformByColumns(float4(view, 1.0), ProjectionMatrix), AntiViewportMatrix);
    float4 uv = float4(input.TexCoord0, 0.0, 1.0);
    o.TexCoord0 = float2(dot(uv, TextureMatrix[0]), dot(uv, TextureMatrix[1]));
    o.TexCoord1 = input.TexCoord1;
    o.Fog = FogFactor(view.z);
    o.Diffuse = lerp(MaterialDiffuse, input.Diffuse, DiffuseSource);
    // The specular switch is a vertex-stage constant: applied here.
    o.Specular = lerp(MaterialSpecular, input.Specular, SpecularSource) * MulSpecularColor;
#if SHADOW
    ShadowMapPositions(world, o.ShadowClip0, o.ShadowClip1, o.ShadowClip2);
#endif
    return o;
}

// The drawn colour: texture, blend kind, added colour, alpha test and fog.
float4 Finish(float4 lit, float3 specular, float2 uv, float fog)
{
    // Untextured draws take white: the slot may still hold an earlier draw's
    // view, and an empty slot need not read as size 0.
    float4 texel = float4(1.0, 1.0, 1.0, 1.0);
    if (DrawTextured != 0.0)
    {
        texel = g_Texture.Sample(g_Sampler, uv);
        // Drawn without alpha test, alpha channel and depth test the texture is opaque.
        texel.a = lerp(texel.a, 1.0, IgnoreTextureAlpha);
    }
    float4 color = ApplyKind(texel, lit, float3(1.0, 1.0, 1.0));
    color.rgb = saturate(color.rgb + specular);
    color.rgb = saturate(color.rgb + DrawAddColor.rgb);
    if (!AlphaTestPasses(color.a))
        discard;
    color.rgb = lerp(FogColor.rgb, color.rgb, fog);
    return color;
}

// ---- Per-pixel lighting ----

Lit3DOutput VsPixelLit(Format5Input input)
{
    return Transform(input);
}

float4 PsPixelLit(Lit3DOutput input) : SV_TARGET
{
    float3 normal = normalize(input.ViewNormal);
    float3 shadow = float3(1.0, 1.0, 1.0);
#if SHADOW
    shadow = ShadowFactors(input.ShadowClip0, input.ShadowClip1, input.ShadowClip2);
#endif
    LightSum sum = (LightSum)0;
    const int kinds[6] = {LIGHT0, LIGHT1, LIGHT2, LIGHT3, LIGHT4, LIGHT5};
    const float shadows[6] = {shadow.x, shadow.y, shadow.z, 1.0, 1.0, 1.0};
    [unroll] for (int i = 0; i < 6; ++i)
    {
        if (kinds[i] != 0)
            AddLight(sum, Light[i], kinds[i], input.ViewPosition, normal, MaterialPower, shadows[i]);
    }
    float4 lit = float4(saturate(MaterialAmbientEmissive.rgb + sum.Ambient + sum.Diffuse * input.Diffuse.rgb),
                        input.Diffuse.a);
    return Finish(lit, sum.Specular * input.Specular.rgb, input.TexCoord0, input.Fog);
}

// ---- Per-vertex lighting ----

Lit3DOutput VsVertexLit(Format5Input input)
{
    Lit3DOutput o = Transform(input);
    LightSum first = (LightSum)0, rest = (LightSum)0;
    if (LIGHT0 != 0)
        AddLight(first, Light[0], LIGHT0, o.ViewPosition, o.ViewNormal, MaterialPower, 1.0);
    if (LIGHT1 != 0)
        AddLight(rest, Light[1], LIGHT1, o.ViewPosition, o.ViewNormal, MaterialPower, 1.0);
    if (LIGHT2 != 0)
        AddLight(rest, Light[2], LIGHT2, o.ViewPosition, o.ViewNormal, MaterialPower, 1.0);
    float3 material = o.Diffuse.rgb;
    // Light 0's diffuse part travels apart so that its shadow map can take it away.
    o.ViewNormal = first.Diffuse * material;
    o.Diffuse.rgb = MaterialAmbientEmissive.rgb + first.Ambient + rest.Ambient + rest.Diffuse * material;
    o.Specular.rgb = (first.Specular + rest.Specular) * o.Specular.rgb;
    return o;
}

float4 PsVertexLit(Lit3DOutput input) : SV_TARGET
{
    float shadow = 1.0;
#if SHADOW
    shadow = ShadowFactors(input.ShadowClip0, input.ShadowClip1, input.ShadowClip2).x;
#endif
    float4 lit = float4(saturate(input.Diffuse.rgb + input.ViewNormal * shadow), input.Diffuse.a);
    return Finish(lit, input.Specular.rgb, input.TexCoord0, input.Fog);
}

// ---- Unlit and shadow-map drawing ----

Lit3DOutput VsSingle(Format5Input input)
{
    Lit3DOutput o = Transform(input);
#if VARIANT < 2
    // Into a shadow map: the depth travels in the view-position slot.
    o.ViewPosition = float3(o.Position.z / o.Position.w, 0.0, 0.0);
    o.Fog = 1.0;
#else
    o.Diffuse = input.Diffuse;
    o.Specular = input.Specular * MulSpecularColor;
#endif
    return o;
}

float4 PsUnlit(Lit3DOutput input) : SV_TARGET
{
    return Finish(input.Diffuse, input.Specular.rgb, input.TexCoord0, input.Fog);
}

float4 PsShadowTarget(Lit3DOutput input) : SV_TARGET
{
    float alpha = g_Texture.Sample(g_Sampler, input.TexCoord0).a * input.Diffuse.a;
    if (!AlphaTestPasses(alpha))
        discard;
    return float4(input.ViewPosition.x, 0.0, 0.0, 1.0);
}
