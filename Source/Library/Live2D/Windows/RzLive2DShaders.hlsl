// The Live2D renderer's ten programs, for shader model 4.0 (SM4 defined:
// one constant buffer, separate textures and samplers) and 3.0 (registers,
// no indexing, no branches). PROGRAM picks the program:
//   vertex: 1 normal, 2 masked, 3 mask set-up;
//   pixel: 4 normal, 5 masked, 6 mask set-up; PREMULT: the texture holds
//   premultiplied alpha; INVERTED: the mask keeps what lies outside it.
#ifndef PREMULT
#define PREMULT 0
#endif
#ifndef INVERTED
#define INVERTED 0
#endif

#if SM4
cbuffer ConstantBuffer : register(b0) {
  float4x4 projectMatrix;
  float4x4 clipMatrix;
  float4 baseColor;
  float4 channelFlag;
};
Texture2D mainTexture : register(t0);
Texture2D maskTexture : register(t1);
SamplerState mainSampler : register(s0);
#define SAMPLE_MAIN(uv) mainTexture.Sample(mainSampler, uv)
#define SAMPLE_MASK(uv) maskTexture.Sample(mainSampler, uv)
#define OUT_POSITION SV_POSITION
#else
float4x4 projectMatrix : register(c0);
float4x4 clipMatrix : register(c4);
float4 baseColor : register(c8);
float4 channelFlag : register(c9);
sampler2D mainSampler : register(s0);
sampler2D maskSampler : register(s1);
#define SAMPLE_MAIN(uv) tex2D(mainSampler, uv)
#define SAMPLE_MASK(uv) tex2D(maskSampler, uv)
#define OUT_POSITION POSITION
#endif

struct VertexIn {
  float3 position : POSITION0;
  float4 position1 : POSITION1;
  float3 normal : NORMAL0;
  float3 tangent : TANGENT0;
  float3 binormal : BINORMAL0;
  float4 color0 : COLOR0;
  float4 color1 : COLOR1;
  float2 uv0 : TEXCOORD0;
  float2 uv1 : TEXCOORD1;
};

struct VertexOut {
  float4 position : OUT_POSITION;
  float2 uv : TEXCOORD0;
  float4 clipPosition : TEXCOORD1;
};

struct PixelIn {
#if SM4
  float4 position : SV_POSITION;
#endif
  float2 uv : TEXCOORD0;
  float4 clipPosition : TEXCOORD1;
};

VertexOut VsMain(VertexIn input) {
  VertexOut output;
  const float4 position = float4(input.position.xy, 0.0, 1.0);
  output.position = mul(position, projectMatrix);
  // The texture's rows run downwards.
  output.uv = float2(input.uv0.x, 1.0 - input.uv0.y);
#if PROGRAM == 2
  output.clipPosition = mul(position, clipMatrix);
#elif PROGRAM == 3
  output.clipPosition = output.position;
#else
  output.clipPosition = float4(0.0, 0.0, 0.0, 1.0);
#endif
  return output;
}

float4 PsMain(PixelIn input) : SV_TARGET {
  const float4 texel = SAMPLE_MAIN(input.uv);
#if PROGRAM == 6
  // The mask of the clip rectangle baseColor (left, top, right, bottom), in the
  // channel channelFlag names.
  const float2 p = input.clipPosition.xy / input.clipPosition.w;
  const float inside = step(baseColor.x, p.x) * step(baseColor.y, p.y) * step(p.x, baseColor.z) * step(p.y, baseColor.w);
  return channelFlag * texel.a * inside;
#else
  float4 color = texel * baseColor;
#if !PREMULT
  color.rgb *= color.a;
#endif
#if PROGRAM == 5
  float2 maskUv = input.clipPosition.xy / input.clipPosition.w;
  const float4 mask = (1.0 - SAMPLE_MASK(maskUv)) * channelFlag;
  const float coverage = dot(mask, float4(1.0, 1.0, 1.0, 1.0));
#if INVERTED
  color *= 1.0 - coverage;
#else
  color *= coverage;
#endif
#endif
  return color;
#endif
}
