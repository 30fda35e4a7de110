// The renderer's constant blocks, resources and the vertex-to-pixel record
// shared by the built-in shaders. The block layouts match the CPU copies the
// device-state cache writes (RzD3D11ConstantBuffers.h gives the byte offsets).
#ifndef RZ_D3D11_COMMON_HLSLI
#define RZ_D3D11_COMMON_HLSLI

// ---- Vertex and pixel stage slot 0: lights, material, fog (768 bytes) ----
struct LightBlock
{
    int Type;                 // 0 none, 1 point, 2 spot, 3 directional
    int3 Padding0;
    float3 Position;          // view space
    float RangePow2;
    float3 Direction;         // view space
    float FallOff;
    float3 Diffuse;
    float SpotParam0;         // cos(phi / 2)
    float3 Specular;
    float SpotParam1;         // 1 / (cos(theta / 2) - cos(phi / 2))
    float4 Ambient;           // light ambient x material ambient
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    float Padding1;
};

cbuffer cbD3D11_CONST_BUFFER_COMMON : register(b0)
{
    LightBlock Light[6];
    float4 MaterialDiffuse;
    float4 MaterialSpecular;
    float4 MaterialAmbientEmissive;  // global ambient x material ambient + emissive
    float MaterialPower;
    float TypeParam0;
    float TypeParam1;
    float TypeParam2;
    float FogLinearAdd;              // end / (end - start)
    float FogLinearDiv;              // -1 / (end - start)
    float FogDensity;
    float FogE;
    float4 FogColor;
};

// ---- Vertex slot 1: matrices (256 bytes). Matrices are stored by column. ----
cbuffer cbD3D11_CONST_BUFFER_VS_BASE : register(b1)
{
    float4 AntiViewportMatrix[4];    // draw-area pixels to clip space
    float4 ProjectionMatrix[4];      // projection x viewport
    float4 ViewMatrix[3];
    float4 LocalWorldMatrix[3];
    float4 ToonOutLineSize;
    float DiffuseSource;             // 1: vertex colour, 0: material
    float SpecularSource;
    float MulSpecularColor;
    float Padding2;
};

// ---- Vertex slot 2: shadow-map and texture matrices (288 bytes) ----
cbuffer cbD3D11_CONST_BUFFER_VS_OTHERMATRIX : register(b2)
{
    float4 ShadowMapLightViewProjectionMatrix[3][4];
    float4 TextureMatrix[2];
    float4 Padding3[4];
};

// ---- Pixel slot 1: draw-mode constants (80 bytes) ----
cbuffer cbD3D11_CONST_BUFFER_PS_BASE : register(b1)
{
    float4 FactorColor;              // blend-graph factors (common vector 0)
    float MulAlphaColor;             // model draws
    float AlphaTestRef;              // 0..1, or -1/255 for none
    float DrawTextured;              // 1.0 while a draw texture is bound (lit 3D draws)
    float Padding4;
    int AlphaTestCmpMode;            // D3D11_COMPARISON_FUNC
    int DrawSwitchC;
    float2 Padding5;
    float3 IgnoreTextureColor;       // 1.0 each while the texture colour is ignored
    float IgnoreTextureAlpha;        // 1.0 while the texture alpha is ignored
    float4 DrawAddColor;             // added to the colour (alpha 0)
};

// ---- Pixel slot 2: shadow maps (96 bytes) ----
struct ShadowMapBlock
{
    float AdjustDepth;
    float GradationParam;
    float EnableLight0;
    float EnableLight1;
    float EnableLight2;
    float3 Padding6;
};

cbuffer cbD3D11_CONST_BUFFER_PS_SHADOWMAP : register(b2)
{
    ShadowMapBlock ShadowMap[3];
};

Texture2D g_Texture : register(t0);
Texture2D g_BlendTexture : register(t1);
Texture2D g_Texture2 : register(t2);
SamplerState g_Sampler : register(s0);
SamplerState g_BlendSampler : register(s1);
SamplerState g_Sampler2 : register(s2);

// What every built-in 2D and 3D vertex shader hands to the pixel stage.
struct VsOutput
{
    float4 Position : SV_POSITION;
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
};

// What the simple-transfer vertex shaders hand on.
struct TransferOutput
{
    float4 Position : SV_POSITION;
    float2 TexCoord0 : TEXCOORD0;
    float2 TexCoord1 : TEXCOORD1;
};

float4 TransformByColumns(float4 p, float4 m[4])
{
    return float4(dot(p, m[0]), dot(p, m[1]), dot(p, m[2]), dot(p, m[3]));
}

float3 TransformByColumns3(float4 p, float4 m[3])
{
    return float3(dot(p, m[0]), dot(p, m[1]), dot(p, m[2]));
}

#endif
