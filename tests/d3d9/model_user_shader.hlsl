// A caller's shader pair for a rigid model list on Direct3D 9 (vs_3_0 /
// ps_3_0): the list's world rows from c94 to c96, world units mapped one to
// one onto the pixels of a 640 x 480 screen, one flat colour.
float4 WorldRow0 : register(c94);
float4 WorldRow1 : register(c95);
float4 WorldRow2 : register(c96);

float4 vs_main(float3 position : POSITION) : POSITION
{
    float4 p = float4(position, 1.0);
    float2 world = float2(dot(WorldRow0, p), dot(WorldRow1, p));
    return float4(world.x / 320.0, world.y / 240.0, 0.5, 1.0);
}

float4 ps_main() : COLOR
{
    return float4(1.0, 0.0, 1.0, 1.0);
}
