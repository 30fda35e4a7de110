// The ambient-occlusion filter's three passes on the Direct3D 11 renderer,
// packed into its filter archive as SSAO.pso, SSAO_Blur.pso and SSAO_MIX.pso.
// Texture 0 is the pass source; texture 1 the depth graph's depth (occlusion,
// blur) or the mix graph (mix); texture 2 the 4 x 4 sample vectors, wrapped.
// Every read is point-sampled. The depth texture is taken as the whole view
// its scene was drawn into. tests/common/SsaoReference.h computes the same
// in double precision: change the two together.
#include "D3D11/Windows/Shaders/RzD3D11Common.hlsli"
#include "D3D11/Windows/Shaders/RzD3D11Ssao.hlsli"

// Level 0 by name: the kernel's reads sit in a real loop.
float DepthAt(float2 uv) { return g_BlendTexture.SampleLevel(g_BlendSampler, uv, 0.0).r; }

float4 ByColumns(float4 p, float4 c0, float4 c1, float4 c2, float4 c3)
{
    return float4(dot(p, c0), dot(p, c1), dot(p, c2), dot(p, c3));
}

// The view-space point of a depth-texture coordinate and its stored depth
// (w 0 when the inverse projection gives none).
float4 ViewPoint(float2 uv, float depth)
{
    float4 v = ByColumns(float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0), SsaoInverseProjection[0],
                         SsaoInverseProjection[1], SsaoInverseProjection[2], SsaoInverseProjection[3]);
    return abs(v.w) > 1e-20 ? float4(v.xyz / v.w, 1.0) : float4(0.0, 0.0, 0.0, 0.0);
}

// Of the steps to the two neighbours the one with the smaller depth change
// (an edge lies on the other side); a step of length 0 (the texture's border) loses.
float3 SurfaceStep(float3 before, float3 after)
{
    bool useAfter = dot(before, before) == 0.0 || (dot(after, after) > 0.0 && abs(after.z) < abs(before.z));
    return useAfter ? after : before;
}

// Pass 0: the share of the kernel's samples the depth buffer hides. p0 is
// the kernel's radius, p1 the depth gap where a sample starts to count (fully
// at twice that), p2 the depth range past which an occluder fades out, p3 the
// strength.
float4 PsSsao(TransferOutput input) : SV_TARGET
{
    uint width, height;
    g_BlendTexture.GetDimensions(width, height);
    float2 texel = 1.0 / float2(width, height);
    float2 uv = input.TexCoord1;
    float depth = DepthAt(uv);
    float4 centre = ViewPoint(uv, depth);
    float4 left = ViewPoint(uv - float2(texel.x, 0.0), DepthAt(uv - float2(texel.x, 0.0)));
    float4 right = ViewPoint(uv + float2(texel.x, 0.0), DepthAt(uv + float2(texel.x, 0.0)));
    float4 up = ViewPoint(uv - float2(0.0, texel.y), DepthAt(uv - float2(0.0, texel.y)));
    float4 down = ViewPoint(uv + float2(0.0, texel.y), DepthAt(uv + float2(0.0, texel.y)));
    float3 p = centre.xyz;
    float3 normal = cross(SurfaceStep(p - left.xyz, right.xyz - p), SurfaceStep(p - up.xyz, down.xyz - p));
    float normalLength = length(normal);
    // Nothing drawn there (the far plane), no point, or no surface: no occlusion.
    if (depth >= 1.0 || centre.w == 0.0 || normalLength == 0.0) return float4(0.0, 0.0, 0.0, 1.0);
    normal /= normalLength;
    if (dot(normal, p) > 0.0) normal = -normal;

    float3 turn = g_Texture2.Sample(g_Sampler2, uv * float2(width, height) * 0.25).xyz;
    float3 tangent = turn - normal * dot(turn, normal);
    if (dot(tangent, tangent) < 1e-8) tangent = cross(normal, float3(0.0, 0.0, 1.0));
    tangent = normalize(tangent);
    float3 bitangent = cross(normal, tangent);

    float gap = max(SsaoParam.y, 1e-6);
    float hidden = 0.0;
    // A loop, not 64 copies: a tenth of the code and of the compile time.
    [loop] for (int i = 0; i < 64; ++i) {
        float3 k = SsaoKernel[i].xyz;
        float3 s = p + (tangent * k.x + bitangent * k.y + normal * k.z) * SsaoParam.x;
        float4 c = ByColumns(float4(s, 1.0), SsaoProjection[0], SsaoProjection[1], SsaoProjection[2],
                             SsaoProjection[3]);
        float2 at = float2(c.x / c.w * 0.5 + 0.5, 0.5 - c.y / c.w * 0.5);
        float sceneZ = ViewPoint(at, DepthAt(at)).z;
        float share = saturate((s.z - sceneZ) / gap - 1.0);
        float near = saturate(SsaoParam.z / max(abs(p.z - sceneZ), 1e-6));
        hidden += c.w > 0.0 ? share * near : 0.0;
    }
    float occlusion = saturate(SsaoParam.w * hidden / 64.0);
    return float4(occlusion, occlusion, occlusion, 1.0);
}

// Pass 1: the occlusion averaged over the 4 x 4 pixels the sample vectors
// repeat in, each weighted down as its depth leaves the centre's (by more
// than the depth step times the centre's distance to 1 it counts nothing).
float4 PsSsaoBlur(TransferOutput input) : SV_TARGET
{
    uint width, height;
    g_BlendTexture.GetDimensions(width, height);
    float2 depthTexel = 1.0 / float2(width, height);
    float2 sourceTexel = 1.0 / SsaoParam1.xy;
    float centre = DepthAt(input.TexCoord1);
    float limit = SsaoParam.x * (1.0 - centre) + 1e-6;
    float sum = 0.0, weights = 0.0;
    for (int j = -2; j < 2; ++j) {
        for (int i = -2; i < 2; ++i) {
            float2 d = input.TexCoord1 + float2(i, j) * depthTexel;
            float inside = d.x >= 0.0 && d.x <= 1.0 && d.y >= 0.0 && d.y <= 1.0 ? 1.0 : 0.0;
            float w = inside * saturate(1.0 - abs(DepthAt(d) - centre) / limit);
            sum += w * g_Texture.Sample(g_Sampler, input.TexCoord0 + float2(i, j) * sourceTexel).r;
            weights += w;
        }
    }
    float occlusion = sum / max(weights, 1e-6);
    return float4(occlusion, occlusion, occlusion, 1.0);
}

// Pass 2: the mix graph's colour moved toward the occlusion colour by the
// blurred occlusion times the power; its alpha kept.
float4 PsSsaoMix(TransferOutput input) : SV_TARGET
{
    float4 base = g_BlendTexture.Sample(g_BlendSampler, input.TexCoord1);
    float amount = saturate(g_Texture.Sample(g_Sampler, input.TexCoord0).r * SsaoParam1.x);
    return float4(lerp(base.rgb, SsaoParam.rgb, amount), base.a);
}
