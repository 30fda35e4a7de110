// The filter buffer (pixel slot 3) as the ambient-occlusion passes read it;
// RzD3D11ConstantBuffers.h holds the same rows as D3D11CbSsao.
#ifndef RZ_D3D11_SSAO_HLSLI
#define RZ_D3D11_SSAO_HLSLI

cbuffer cbFilterSsao : register(b3)
{
    float4 SsaoParam;                 // by pass: (p0..p3), (depth step), (occlusion colour)
    float4 SsaoParam1;                // by pass: (near, far, W, H), (W, H), (power)
    float4 SsaoProjection[4];         // the projection's columns
    float4 SsaoInverseProjection[4];  // its inverse's columns
    float4 SsaoKernel[64];
};

#endif
