// Uses every constant block of the renderer's shaders, so that the compiler
// lays each of them out in the reflection data of one of these two shaders
// (d3d11_constant_layout_test reads it).
#include "D3D11/Windows/Shaders/RzD3D11Common.hlsli"
#include "D3D11/Windows/Shaders/RzD3D11Ssao.hlsli"

float4 VsProbe(float4 position : POSITION) : SV_POSITION
{
    return position * Light[0].Ambient + AntiViewportMatrix[0] + TextureMatrix[0];
}

float4 PsProbe() : SV_TARGET
{
    return FactorColor + ShadowMap[0].AdjustDepth + MaterialDiffuse + SsaoParam + SsaoParam1 + SsaoProjection[0] +
           SsaoInverseProjection[0] + SsaoKernel[0];
}
