// Constant-buffer arrays read with a variable index, as the model shaders read their
// bone rows: 16 points, point i moved by the 3x4 matrix (i * 7) mod 16 (three rows,
// so immediate-plus-register offsets) and coloured by colour i in the pixel shader.
cbuffer cbRows : register(b3)
{
    float4 g_Rows[48];
};

cbuffer cbColours : register(b1)
{
    float4 g_Unused;
    float4 g_Colours[16];
};

struct VsOut
{
    float4 position : SV_Position;
    nointerpolation uint index : TEXCOORD0;
};

VsOut vs_main(uint id : SV_VertexID)
{
    const float4 origin = float4(0.0, 0.0, 0.0, 1.0);
    const uint row = (id * 7 % 16) * 3;
    VsOut o;
    o.position = float4(dot(origin, g_Rows[row]), dot(origin, g_Rows[row + 1]),
                        dot(origin, g_Rows[row + 2]), 1.0);
    o.index = id;
    return o;
}

float4 ps_main(VsOut i) : SV_Target
{
    return g_Colours[i.index];
}
