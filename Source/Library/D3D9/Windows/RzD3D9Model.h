// The Direct3D 9 model back end: the shared and per-model buffers
// (RzD3D9ModelBuffers.cpp), the shape refresh's writer, the draw state, the
// texture stages and the mesh draw with its fixed-function path
// (RzD3D9ModelDraw.cpp). The model dispatch reaches them through
// GetD3D9ModelBackEndOps; the CPU work is RzModelD3D9Vertex.h's.
#pragma once

#include <d3d9.h>
#undef DrawState

#include <cstdint>

#include "Model/RzModel.h"
#include "D3D9/Windows/RzD3D9State.h"

namespace ReRaz {

// What a block keeps in its set on this renderer.
struct D3D9ModelBufferSet {
  uint32_t fvf;
  IDirect3DVertexBuffer9* vertexBuffer;
  IDirect3DIndexBuffer9* indexBuffer;
};
static_assert(sizeof(D3D9ModelBufferSet) <= sizeof(ModelBaseBufferSet), "the set fits the block");
inline D3D9ModelBufferSet& D3D9Set(const ModelBaseBufferBlock& block) {
  return *reinterpret_cast<D3D9ModelBufferSet*>(block.set);
}
// A Model list's own vertex buffer (its first own-storage field).
inline IDirect3DVertexBuffer9*& D3D9OwnVertexBuffer(ModelTriangleList& list) {
  return *reinterpret_cast<IDirect3DVertexBuffer9**>(&list.own[0]);
}

// The device takes model buffers: hardware rendering not refused, and
// mixed vertex processing or vertex shaders 2.0.
bool Model_D3D9_DeviceUsable();
// The renderer's built-in shaders exist (skinned layouts get buffers).
bool Model_D3D9_BuiltInShadersUsable();

int Model_D3D9_SetupModelBaseBuffers(int32_t base, uint32_t buildArgument, int loadingThread);
int Model_D3D9_SetupModelBuffers(int32_t model, int loadingThread);
int Model_D3D9_ReleaseModelBaseBuffers(int32_t base);
int Model_D3D9_ReleaseModelBuffers(int32_t model);
int Model_D3D9_RefreshModelVertices(int32_t model);

int Model_D3D9_SetupMeshDrawState(ModelRecord* model);
int Model_D3D9_DrawMesh(ModelMesh* mesh, int triangleList);

// A draw-mode record whose header fields are -1 and stage operations
// "leave": blend modes and stage types the tables do not list change nothing.
D3D9DrawModeRecord Model_D3D9_NewDrawModeRecord();
// Draw state and resources of one mesh draw.
bool Model_D3D9_SetupMeshRenderStates(int32_t codes[4], D3D9DrawModeRecord* record, ModelMesh* mesh,
                                      int32_t* specular);
void Model_D3D9_SetupOutlineStates(D3D9DrawModeRecord* record, ModelMesh* mesh, float outlineWidth);
void Model_D3D9_SetupMeshResources(D3D9DrawModeRecord* record, ModelMesh* mesh, int shaderMode, int32_t specular);
void Model_D3D9_SetupOutlineTextureStages(D3D9DrawModeRecord* record, ModelMesh* mesh, int shaderMode);

// The four model shader codes the lighting choice leaves (vertex, pixel,
// alternative vertex, alternative pixel); the draw starts from them.
int32_t* Model_D3D9_ShaderCodes();

}  // namespace ReRaz
