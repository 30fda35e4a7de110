// Reads every register of RzD3D9Registers.hlsli so the compiled code's
// constant table lists each one where the compiler placed it.
#include "D3D9/Windows/Shaders/RzD3D9Registers.hlsli"

float4 PsProbe() : COLOR
{
    float4 s = TextureFactor + DrawAddColor;
    for (int i = 0; i < 12; ++i) s += LightTerms[i];
    for (int j = 0; j < 4; ++j) s += ShadowMapTerms[j];
    return s;
}

float4 VsProbe(float4 p : POSITION) : POSITION
{
    float4 s = p * ScreenToClip;
    for (int i = 0; i < 3; ++i) s += mul(p, ShadowMapLightViewProjection[i]);
    return s;
}
