// Textured quad for shader models 4.0 and 5.0. Texels whose alpha is below one half
// are clipped, so a draw shows both sampling and discard.
Texture2D g_texture : register(t0);
SamplerState g_sampler : register(s0);

struct VsOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

VsOut vs_main(float2 position : POSITION, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.position = float4(position, 0.0, 1.0);
    o.uv = uv;
    return o;
}

float4 ps_main(VsOut i) : SV_Target
{
    float4 c = g_texture.Sample(g_sampler, i.uv);
    clip(c.a - 0.5);
    return c;
}
