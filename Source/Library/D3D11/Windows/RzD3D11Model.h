// The Direct3D 11 model back end: the grouped vertex and index buffers of
// each ModelBase with the per-Model storage of shape meshes, the shape
// refresh upload and the CPU skinning upload (RzD3D11ModelBuffers.cpp; the
// vertex writer: RzModelD3D11Vertex.h); the mesh states, textures and mesh
// draw with its outline pass and copy batches (RzD3D11ModelDraw.cpp); the
// shader choice (RzD3D11ModelShader.h). The model dispatch reaches it
// through GetD3D11ModelBackEndOps.
#pragma once

#include <cstdint>

#include "D3D11/Windows/RzD3D11Call.h"
#include "D3D11/Windows/RzD3D11ModelShader.h"
#include "D3D11/RzModelD3D11Vertex.h"

namespace ReRaz {

struct ModelRecord;
struct ModelMesh;
struct ModelFrame;
struct ModelBaseFrame;
struct ModelBaseTriangleList;
struct ModelTriangleList;
struct ModelTexture;
union ModelMatrix3x4;

// ---- Buffers ----

int Model_D3D11_SetupModelBaseBuffers(int32_t base, uint32_t setupValue, int loadingThread);
int Model_D3D11_SetupModelBuffers(int32_t model, int loadingThread);
int Model_D3D11_ReleaseModelBaseBuffers(int32_t base);
int Model_D3D11_ReleaseModelBuffers(int32_t model);
int Model_D3D11_FreeTriangleListWork(ModelBaseTriangleList* list);
int Model_D3D11_FreeCommonBuffer();
// Makes the model work buffer at least size bytes: 0, or -1 (logged).
int Model_D3D11_AllocGeneralBuffer(int size);
// The work buffer's capacity in bytes (0 without one).
int Model_D3D11_GeneralBufferCapacity();
int Model_D3D11_RefreshModelVertices(int32_t model);
// Skins a CPU-skinned list into its CPU vertices and uploads them into the
// list's range of the base's vertex buffer, once per mesh draw: 0, or -1
// when the vertices cannot be allocated.
int Model_D3D11_UpdateCPUVertices(const ModelBaseFrame* baseFrame, ModelBaseTriangleList* list,
                                  const ModelFrame* frame, const ModelTriangleList* own);

// ---- Mesh states and textures ----
bool Model_D3D11_SetupMeshStates(ModelMesh* mesh);
void Model_D3D11_SetupOutlineStates(ModelMesh* mesh, float width);
void Model_D3D11_SetupMeshResources(ModelMesh* mesh);
void Model_D3D11_BindDefaultTexture(ModelMesh* mesh);
ID3D11ShaderResourceView* Model_D3D11_GetGraphShaderResource(int32_t graph);
ID3D11ShaderResourceView* Model_D3D11_GetDefaultGraphShaderResource();
ID3D11ShaderResourceView* Model_D3D11_GetMaterialTextureResource(const ModelTexture* texture);

// ---- Mesh draw ----
int Model_D3D11_SetupMeshDrawState(ModelRecord* model);
int Model_D3D11_DrawMesh(ModelMesh* mesh, int triangleList);
int Model_D3D11_RestoreWorldMatrix();
void Model_D3D11_SetupWorldConstants(const ModelMatrix3x4* matrix, int keepView);
void Model_D3D11_SetupBoneConstants(const ModelFrame* frame, const ModelBaseTriangleList* list, int keepView);
// The outline width of a toon mesh, never thinner on screen than the dot width.
float Model_D3D11_OutlineWidth(const ModelMesh* mesh);

}  // namespace ReRaz
