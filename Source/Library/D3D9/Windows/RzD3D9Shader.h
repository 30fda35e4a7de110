// The Direct3D 9 renderer's built-in shaders: the packed shader code held in
// the program (the base-shader archive, the RGBA-mix table, the filter-shader
// archive), the 2D base shaders and mask shaders made from it by file name,
// the vertex declarations, the lighting-variant choice for models and the
// model-shader hook.
#pragma once

#include "D3D9/Windows/RzD3D9Call.h"

#include <cstdint>

#include "Graphics/RzShaderCode.h"

namespace ReRaz {

struct ArchiveRecord;

constexpr int kD3D9BlendKinds = 4;   // no blend graph, blend-graph modes 0, 1, 2
constexpr int kD3D9BlendTypes = 7;
constexpr int kD3D9FixedDeclarations = 12;
constexpr int kD3D9ModelDeclarations = 2 * 3 * 9;  // bump x skinning x texture coordinates

struct D3D9ShaderObjects {
  int32_t used;  // the programmable path is in use
  IDirect3DVertexShader9* base2DVertex;
  IDirect3DPixelShader9* noTexture[kD3D9BlendTypes][2];                    // [type][ach]
  IDirect3DPixelShader9* texture[kD3D9BlendKinds][kD3D9BlendTypes][2][2][2];  // [blend][type][igcolor][igtalpha][ach]
  IDirect3DPixelShader9* maskBlend;
  IDirect3DPixelShader9* maskChannel[4][2];  // channel a, r, g, b; [reverse]
  IDirect3DVertexDeclaration9* declarations[kD3D9FixedDeclarations];
  IDirect3DVertexDeclaration9* modelDeclarations[kD3D9ModelDeclarations];
  // The lighting variants of the enabled lights (Graphics_D3D9_SelectLightingShader).
  int32_t vertexLightingIndex, classIndex, fogIndex, perPixelIndex;
};
extern D3D9ShaderObjects g_D3D9Shaders;

// 1 when the code is set up (also when it already was), 0 on failure.
int Graphics_D3D9_ShaderCode_Setup();
int Graphics_D3D9_ShaderCode_Terminate();
// The base-shader archive and the filter-shader archive, or null.
ArchiveRecord* Graphics_D3D9_GetBaseShaderArchive();
ArchiveRecord* Graphics_D3D9_GetFilterShaderArchive();
// The RGBA-mix entry (((R x 4 + G) x 4 + B) x 4 + A) x 2 + premultiplied; an empty one has size 0.
const ShaderCodeEntry* Graphics_D3D9_GetRGBAMixShaderCode(int index);

int Graphics_D3D9_SetupBaseShaders();
int Graphics_D3D9_ReleaseBaseShaders();
int Graphics_D3D9_SetupVertexDeclarations();
int Graphics_D3D9_ReleaseVertexDeclarations();
void Graphics_D3D9_SelectLightingShader();
// 1 or 0: the renderer holds no model shader code, so no shader is set.
int Graphics_D3D9_Shader_ModelSetup(int vertexIndex, int secondVertexIndex, int pixelIndex, int lightingIndex);
// Shader objects made through the layer (the base set's 248 when complete).
int Graphics_D3D9_CountBaseShaderObjects();

}  // namespace ReRaz
