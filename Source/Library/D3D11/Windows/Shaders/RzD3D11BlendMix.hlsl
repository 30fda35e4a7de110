// The RGBA-mix blend of the image filters: each output channel takes one
// channel of the source (SRC_R, SRC_G, SRC_B, SRC_A: 0 red, 1 green, 2 blue,
// 3 alpha). Premultiplied images mix as they are, as the general shader and
// the software mix do, so the PMA entries hold the same code.
#include "D3D11/Windows/Shaders/RzD3D11Common.hlsli"

#ifndef SRC_R
#define SRC_R 0
#endif
#ifndef SRC_G
#define SRC_G 1
#endif
#ifndef SRC_B
#define SRC_B 2
#endif
#ifndef SRC_A
#define SRC_A 3
#endif

float Channel(float4 c, int index)
{
    if (index == 0) return c.r;
    if (index == 1) return c.g;
    if (index == 2) return c.b;
    return c.a;
}

float4 PsMain(TransferOutput input) : SV_TARGET
{
    float4 source = g_Texture.Sample(g_Sampler, input.TexCoord0);
    float4 color = float4(Channel(source, SRC_R), Channel(source, SRC_G), Channel(source, SRC_B),
                          Channel(source, SRC_A));
    return color;
}
