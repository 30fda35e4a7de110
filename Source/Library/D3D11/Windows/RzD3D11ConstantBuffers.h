// The built-in shaders' constant buffers as C++ records: one struct per
// cbuffer of Shaders/RzD3D11Common.hlsli, its members named as there. The
// device-state cache writes these records as the CPU copies of the buffers
// (RendererConstantBuffer) and the whole record goes to the device.
//
// Each buffer is one row list X(type, name, extent, offset): the member
// `type name extent;` at byte offset `offset` by the HLSL packing rules
// (16-byte registers; a member never straddles a register, arrays and structs
// start on one). Every offset is asserted here, and d3d11_constant_layout_test
// compares the rows with the layout the shader compiler gives the same HLSL.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ReRaz {

// A member as the layout test reads it.
struct D3D11ConstantMember {
  const char* name;
  uint32_t offset;
  uint32_t size;
};

#define RZ_D3D11_CB_DECLARE(Type, Name, Extent, Offset) Type Name Extent;
// One struct and its size from a row list.
#define RZ_D3D11_CONSTANT_STRUCT(Struct, Rows, Bytes) \
  struct Struct {                                     \
    Rows(RZ_D3D11_CB_DECLARE)                         \
  };                                                  \
  static_assert(sizeof(Struct) == (Bytes), #Struct " size");

// ---- Slot 0 of both stages: lights, material, fog (cbD3D11_CONST_BUFFER_COMMON) ----

// One light, in view space.
#define RZ_D3D11_LIGHT_BLOCK(X)                                        \
  X(int32_t, Type, , 0) /* 0 none, 1 point, 2 spot, 3 directional */   \
  X(int32_t, Padding0, [3], 4)                                         \
  X(float, Position, [3], 16)                                          \
  X(float, RangePow2, , 28)                                            \
  X(float, Direction, [3], 32)                                         \
  X(float, FallOff, , 44)                                              \
  X(float, Diffuse, [3], 48)                                           \
  X(float, SpotParam0, , 60) /* cos(phi / 2) */                        \
  X(float, Specular, [3], 64)                                          \
  X(float, SpotParam1, , 76) /* 1 / (cos(theta / 2) - cos(phi / 2)) */ \
  X(float, Ambient, [4], 80) /* light ambient x material ambient */    \
  X(float, Attenuation0, , 96)                                         \
  X(float, Attenuation1, , 100)                                        \
  X(float, Attenuation2, , 104)                                        \
  X(float, Padding1, , 108)
RZ_D3D11_CONSTANT_STRUCT(D3D11LightBlock, RZ_D3D11_LIGHT_BLOCK, 112)

#define RZ_D3D11_CB_COMMON(X)                                                                    \
  X(D3D11LightBlock, Light, [6], 0)                                                              \
  X(float, MaterialDiffuse, [4], 672)                                                            \
  X(float, MaterialSpecular, [4], 688)                                                           \
  X(float, MaterialAmbientEmissive, [4], 704) /* global ambient x material ambient + emissive */ \
  X(float, MaterialPower, , 720)                                                                 \
  X(float, TypeParam0, , 724)                                                                    \
  X(float, TypeParam1, , 728)                                                                    \
  X(float, TypeParam2, , 732)                                                                    \
  X(float, FogLinearAdd, , 736) /* end / (end - start) */                                        \
  X(float, FogLinearDiv, , 740) /* -1 / (end - start) */                                         \
  X(float, FogDensity, , 744)                                                                    \
  X(float, FogE, , 748)                                                                          \
  X(float, FogColor, [4], 752)
RZ_D3D11_CONSTANT_STRUCT(D3D11CbCommon, RZ_D3D11_CB_COMMON, 768)

// ---- Vertex slot 1: matrices, stored by column (cbD3D11_CONST_BUFFER_VS_BASE) ----
#define RZ_D3D11_CB_VS_BASE(X)                                                 \
  X(float, AntiViewportMatrix, [4][4], 0) /* draw-area pixels to clip space */ \
  X(float, ProjectionMatrix, [4][4], 64)  /* projection x viewport */          \
  X(float, ViewMatrix, [3][4], 128)                                            \
  X(float, LocalWorldMatrix, [3][4], 176)                                      \
  X(float, ToonOutLineSize, [4], 224)                                          \
  X(float, DiffuseSource, , 240) /* 1: vertex colour, 0: material */           \
  X(float, SpecularSource, , 244)                                              \
  X(float, MulSpecularColor, , 248)                                            \
  X(float, Padding2, , 252)
RZ_D3D11_CONSTANT_STRUCT(D3D11CbVsBase, RZ_D3D11_CB_VS_BASE, 256)

// ---- Vertex slot 2: shadow-map and texture matrices (cbD3D11_CONST_BUFFER_VS_OTHERMATRIX) ----
#define RZ_D3D11_CB_VS_OTHER_MATRIX(X)                       \
  X(float, ShadowMapLightViewProjectionMatrix, [3][4][4], 0) \
  X(float, TextureMatrix, [2][4], 192)                       \
  X(float, Padding3, [4][4], 224)
RZ_D3D11_CONSTANT_STRUCT(D3D11CbVsOtherMatrix, RZ_D3D11_CB_VS_OTHER_MATRIX, 288)

// ---- Vertex slot 3: the model code's skinning matrices, 54 of three rows ----
// (cbD3D11_CONST_BUFFER_VS_LOCALWORLDMATRIX; its shaders come with the models)
#define RZ_D3D11_CB_VS_LOCAL_WORLD_MATRIX(X) X(float, Matrix, [54 * 3][4], 0)
RZ_D3D11_CONSTANT_STRUCT(D3D11CbVsLocalWorldMatrix, RZ_D3D11_CB_VS_LOCAL_WORLD_MATRIX, 2592)

// ---- Pixel slot 1: draw-mode constants (cbD3D11_CONST_BUFFER_PS_BASE) ----
#define RZ_D3D11_CB_PS_BASE(X)                                                             \
  X(float, FactorColor, [4], 0) /* blend-graph factors (common vector 0) */                \
  X(float, MulAlphaColor, , 16) /* model draws */                                          \
  X(float, AlphaTestRef, , 20)  /* 0..1, or -1/255 for none */                             \
  X(float, DrawTextured, , 24)  /* 1.0 while a draw texture is bound (lit 3D draws) */     \
  X(float, Padding4, , 28)                                                                 \
  X(int32_t, AlphaTestCmpMode, , 32) /* D3D11_COMPARISON_FUNC */                           \
  X(int32_t, DrawSwitchC, , 36)                                                            \
  X(float, Padding5, [2], 40)                                                              \
  X(float, IgnoreTextureColor, [3], 48) /* 1.0 each while the texture colour is ignored */ \
  X(float, IgnoreTextureAlpha, , 60)    /* 1.0 while the texture alpha is ignored */       \
  X(float, DrawAddColor, [4], 64)       /* added to the colour (alpha 0) */
RZ_D3D11_CONSTANT_STRUCT(D3D11CbPsBase, RZ_D3D11_CB_PS_BASE, 80)

// ---- Pixel slot 2: shadow maps (cbD3D11_CONST_BUFFER_PS_SHADOWMAP) ----
#define RZ_D3D11_SHADOW_MAP_BLOCK(X) \
  X(float, AdjustDepth, , 0)         \
  X(float, GradationParam, , 4)      \
  X(float, EnableLight0, , 8)        \
  X(float, EnableLight1, , 12)       \
  X(float, EnableLight2, , 16)       \
  X(float, Padding6, [3], 20)
RZ_D3D11_CONSTANT_STRUCT(D3D11ShadowMapBlock, RZ_D3D11_SHADOW_MAP_BLOCK, 32)

#define RZ_D3D11_CB_PS_SHADOW_MAP(X) X(D3D11ShadowMapBlock, ShadowMap, [3], 0)
RZ_D3D11_CONSTANT_STRUCT(D3D11CbPsShadowMap, RZ_D3D11_CB_PS_SHADOW_MAP, 96)

// ---- Pixel slot 3: the image filters' constants (their shaders name them) ----
#define RZ_D3D11_CB_FILTER(X) X(float, Param, [80][4], 0)
RZ_D3D11_CONSTANT_STRUCT(D3D11CbFilter, RZ_D3D11_CB_FILTER, 1280)

// The same slot as the ambient-occlusion passes read it (cbFilterSsao of
// Shaders/RzD3D11Ssao.hlsli), written over the filter buffer's memory.
// SsaoParam, SsaoParam1 by pass: occlusion (p0..p3), (near, far, W, H); blur
// (depth step, 0, 0, 0), (W, H, 0, 0); mix (occlusion colour, 0), (power, 0, 0, 0).
#define RZ_D3D11_CB_SSAO(X)                                   \
  X(float, SsaoParam, [4], 0)                                 \
  X(float, SsaoParam1, [4], 16)                               \
  X(float, SsaoProjection, [4][4], 32) /* by column */        \
  X(float, SsaoInverseProjection, [4][4], 96) /* by column */ \
  X(float, SsaoKernel, [64][4], 160)
RZ_D3D11_CONSTANT_STRUCT(D3D11CbSsao, RZ_D3D11_CB_SSAO, 1184)
static_assert(sizeof(D3D11CbSsao) <= sizeof(D3D11CbFilter), "the SSAO constants fit the filter buffer");

// ---- Offsets and member tables ----
#define RZ_D3D11_CB_OFFSET_IS(Type, Name, Extent, Offset) \
  static_assert(offsetof(S, Name) == (Offset), #Name " offset");
#define RZ_D3D11_CB_TABLE_ROW(Type, Name, Extent, Offset) {#Name, Offset, sizeof(Type Extent)},
// Every row's offset asserted against the member's place, and the table of
// the rows for the layout test.
#define RZ_D3D11_CB_CHECKED(Struct, Rows) \
  namespace detail_##Struct {             \
  using S = Struct;                       \
  Rows(RZ_D3D11_CB_OFFSET_IS)             \
  }                                       \
  inline constexpr D3D11ConstantMember k##Struct##Members[] = {Rows(RZ_D3D11_CB_TABLE_ROW)};

RZ_D3D11_CB_CHECKED(D3D11LightBlock, RZ_D3D11_LIGHT_BLOCK)
RZ_D3D11_CB_CHECKED(D3D11CbCommon, RZ_D3D11_CB_COMMON)
RZ_D3D11_CB_CHECKED(D3D11CbVsBase, RZ_D3D11_CB_VS_BASE)
RZ_D3D11_CB_CHECKED(D3D11CbVsOtherMatrix, RZ_D3D11_CB_VS_OTHER_MATRIX)
RZ_D3D11_CB_CHECKED(D3D11CbVsLocalWorldMatrix, RZ_D3D11_CB_VS_LOCAL_WORLD_MATRIX)
RZ_D3D11_CB_CHECKED(D3D11CbPsBase, RZ_D3D11_CB_PS_BASE)
RZ_D3D11_CB_CHECKED(D3D11ShadowMapBlock, RZ_D3D11_SHADOW_MAP_BLOCK)
RZ_D3D11_CB_CHECKED(D3D11CbPsShadowMap, RZ_D3D11_CB_PS_SHADOW_MAP)
RZ_D3D11_CB_CHECKED(D3D11CbFilter, RZ_D3D11_CB_FILTER)
RZ_D3D11_CB_CHECKED(D3D11CbSsao, RZ_D3D11_CB_SSAO)

}  // namespace ReRaz
