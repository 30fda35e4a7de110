// Textured quad for Direct3D 9 (vs_2_0 / ps_2_0). Texels whose alpha is below one half
// are clipped. CLIP_VECTOR clips on a four-component value whose only negative
// component is .w, which a texkill testing only .xyz would not see.
sampler2D g_texture : register(s0);

struct VsOut
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

VsOut vs_main(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.position = position;
    o.uv = uv;
    return o;
}

float4 ps_main(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(g_texture, uv);
#if CLIP_VECTOR
    clip(float4(1.0, 1.0, 1.0, c.a - 0.5));
#else
    clip(c.a - 0.5);
#endif
    return c;
}
