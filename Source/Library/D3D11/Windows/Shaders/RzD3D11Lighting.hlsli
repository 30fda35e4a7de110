// The fixed-function lighting, fog and shadow-map test of the lit 3D and model
// shaders, in view space. A variant fixes the light types at compile time:
// LIGHTn (n = 0..5) is 0 off, 1 point, 2 spot, 3 directional; LIGHT_CLASSn
// (n = 0..2) is 0 off, 1 point or spot (both handled), 2 directional. FOG is
// the fog mode (0 none, 1 exponential, 2 squared exponential, 3 linear) and
// SHADOW says the lights are tested against the three shadow maps.
#ifndef RZ_D3D11_LIGHTING_HLSLI
#define RZ_D3D11_LIGHTING_HLSLI

#ifndef FOG
#define FOG 0
#endif
#ifndef SHADOW
#define SHADOW 0
#endif
#ifndef LIGHT0
#define LIGHT0 0
#endif
#ifndef LIGHT1
#define LIGHT1 0
#endif
#ifndef LIGHT2
#define LIGHT2 0
#endif
#ifndef LIGHT3
#define LIGHT3 0
#endif
#ifndef LIGHT4
#define LIGHT4 0
#endif
#ifndef LIGHT5
#define LIGHT5 0
#endif

Texture2D g_ShadowMap0Texture : register(t8);
Texture2D g_ShadowMap1Texture : register(t9);
Texture2D g_ShadowMap2Texture : register(t10);
SamplerState g_ShadowMap0Sampler : register(s8);
SamplerState g_ShadowMap1Sampler : register(s9);
SamplerState g_ShadowMap2Sampler : register(s10);

struct LightSum
{
    float3 Ambient;
    float3 Diffuse;
    float3 Specular;
};

// One light's contribution; kind 1 point, 2 spot, 3 directional, and for the
// class variants 4 "point or spot" (the spot cone applied when the slot is one).
void AddLight(inout LightSum sum, LightBlock light, int kind, float3 position, float3 normal, float power,
              float shadow)
{
    float3 toLight;
    float attenuation = 1.0;
    if (kind == 3)
    {
        toLight = -normalize(light.Direction);
    }
    else
    {
        float3 offset = light.Position - position;
        float distance2 = dot(offset, offset);
        float distance = sqrt(distance2);
        toLight = offset / max(distance, 1e-6);
        attenuation = distance2 <= light.RangePow2
            ? 1.0 / max(light.Attenuation0 + light.Attenuation1 * distance + light.Attenuation2 * distance2, 1e-6)
            : 0.0;
        if (kind == 2 || (kind == 4 && light.Type == 2))
        {
            float rho = dot(-toLight, normalize(light.Direction));
            attenuation *= pow(saturate((rho - light.SpotParam0) * light.SpotParam1), max(light.FallOff, 1e-6));
        }
    }
    float lambert = saturate(dot(normal, toLight));
    float3 halfway = normalize(toLight - normalize(position));
    float highlight = lambert > 0.0 ? pow(saturate(dot(normal, halfway)), max(power, 1e-6)) : 0.0;
    sum.Ambient += light.Ambient.rgb * attenuation;
    sum.Diffuse += light.Diffuse * (lambert * attenuation * shadow);
    sum.Specular += light.Specular * (highlight * attenuation * shadow);
}

// The fog factor (1: no fog) of a view-space depth.
float FogFactor(float depth)
{
#if FOG == 1
    return saturate(1.0 / pow(FogE, depth * FogDensity));
#elif FOG == 2
    return saturate(1.0 / pow(FogE, (depth * FogDensity) * (depth * FogDensity)));
#elif FOG == 3
    return saturate(FogLinearAdd + depth * FogLinearDiv);
#else
    return 1.0;
#endif
}

#if SHADOW
// The clip-space position of a world-space point in each shadow map (vertex stage).
void ShadowMapPositions(float3 world, out float4 clip0, out float4 clip1, out float4 clip2)
{
    float4 p = float4(world, 1.0);
    clip0 = TransformByColumns(p, ShadowMapLightViewProjectionMatrix[0]);
    clip1 = TransformByColumns(p, ShadowMapLightViewProjectionMatrix[1]);
    clip2 = TransformByColumns(p, ShadowMapLightViewProjectionMatrix[2]);
}

float ShadowMapTest(Texture2D map, SamplerState s, float4 clip, ShadowMapBlock block)
{
    float2 uv = float2(clip.x, -clip.y) / max(clip.w, 1e-6) * 0.5 + 0.5;
    float depth = clip.z / max(clip.w, 1e-6) - block.AdjustDepth;
    return depth <= map.SampleLevel(s, uv, 0).r ? 1.0 : 0.0;
}

// How much of lights 0..2 gets past the three shadow maps (pixel stage).
float3 ShadowFactors(float4 clip0, float4 clip1, float4 clip2)
{
    float3 lit = float3(1.0, 1.0, 1.0);
    float t0 = ShadowMapTest(g_ShadowMap0Texture, g_ShadowMap0Sampler, clip0, ShadowMap[0]);
    float t1 = ShadowMapTest(g_ShadowMap1Texture, g_ShadowMap1Sampler, clip1, ShadowMap[1]);
    float t2 = ShadowMapTest(g_ShadowMap2Texture, g_ShadowMap2Sampler, clip2, ShadowMap[2]);
    lit *= lerp(float3(1.0, 1.0, 1.0), t0.xxx,
                float3(ShadowMap[0].EnableLight0, ShadowMap[0].EnableLight1, ShadowMap[0].EnableLight2));
    lit *= lerp(float3(1.0, 1.0, 1.0), t1.xxx,
                float3(ShadowMap[1].EnableLight0, ShadowMap[1].EnableLight1, ShadowMap[1].EnableLight2));
    lit *= lerp(float3(1.0, 1.0, 1.0), t2.xxx,
                float3(ShadowMap[2].EnableLight0, ShadowMap[2].EnableLight1, ShadowMap[2].EnableLight2));
    return lit;
}
#endif

#endif
