// The engine's own (layer-0) float registers a Direct3D 9 shader reads; the
// renderer's numbers are in RzD3D9State.h and a test compares the two.
#ifndef RZ_D3D9_REGISTERS_HLSLI
#define RZ_D3D9_REGISTERS_HLSLI

// Pixel shaders.
float4 TextureFactor : register(c5);              // the draw mode's texture factor, (b, g, r, a) / 255
float4 LightTerms[12] : register(c9);             // light i (0-3): diffuse, specular, ambient at 9 + 3i
float4 DrawAddColor : register(c22);              // the draw add colour
// Per slot s (0-2), floats 5s .. 5s + 4 of the four registers: depth
// adjustment, gradation, and 1 per light 0-2 that casts into the map.
float4 ShadowMapTerms[4] : register(c23);

// Vertex shaders.
float4x4 ShadowMapLightViewProjection[3] : register(c44);  // slot s at 44 + 4s
float4 ScreenToClip : register(c98);              // target pixels to clip space

#endif
