// The Direct3D 9 mesh draw: the normal pass and the toon outline pass over a
// mesh's triangle lists, each list through the shaders the renderer can set
// (the caller's own pair; its matrices in vertex-shader registers from c94,
// copy batches included) or else skinned, lit and drawn from CPU memory with
// the fixed-function pipeline. Reached through the model dispatch.
#include <cmath>
#include <cstring>

#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Model/RzModelBackEnd.h"
#include "D3D9/RzModelD3D9Vertex.h"
#include "Graphics/RzShaderHandle.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Model.h"
#include "D3D9/Windows/RzD3D9Shader.h"

namespace ReRaz {

namespace {

// First register of the matrix block that SetMatrices fills. Each 3x4 matrix takes three
// registers, so two matrices occupy c94 to c99.
constexpr int kFirstMatrixRegister = 94;
// Twelve bytes of position and four of colour, which gives the 16-byte stride that
// DrawOutlineFixed writes and passes on.
constexpr DWORD kOutlineFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
// Fixed order of a work vertex: position at float 0, normal at float 3, then the two colours, 32
// bytes before the texture coordinates. DrawOutlineFixed relies on these offsets when it reads
// v[0..2] and v[3..5].
constexpr DWORD kWorkFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

ModelDrawSettings& Settings() { return GetModelDrawSettings(); }

enum class Pass { Normal, Outline };

// One mesh draw's state.
struct MeshDraw {
  ModelMesh* mesh;
  ModelRecord* model;
  ModelBaseRecord* base;
  // Shader codes of the normal pass before the list kind is added. The outline pass still reads
  // codes[0] to pick its vertex declaration.
  int32_t codes[4];
  D3D9DrawModeRecord record;
  int32_t specular;
  int32_t resourceState;  // -1 nothing yet, 0 fixed function, 1 shaders
  // True when the view is multiplied into the matrices on the CPU in double precision. The
  // device's view must then be the identity while such a list is drawn.
  bool viewFold;
  float outlineWidth;
  uint64_t cpuDone;  // lists (below 64) whose CPU vertices this call computed
};

bool Toon(const ModelMesh& mesh) { return mesh.material->base->type == 1 || mesh.material->base->type == 2; }

// Skips the device call while the flag says the identity is already set. The flag is shared
// through the settings, so code that puts another world matrix on the device must clear it, as
// FrameWorldToDevice does.
void IdentityWorldOnce() {
  if (Settings().worldIsIdentity) return;
  Settings().worldIsIdentity = 1;
  Mat44F identity;
  SetIdentityMatrixF(&identity);
  SetDeviceWorldMatrixDirect(&identity);
}

// The packed matrix is cached on the frame, so whatever changes frame.world must also clear
// deviceMatrixValid or the old placement is drawn.
void FrameWorldToDevice(ModelFrame& frame) {
  if (!frame.deviceMatrixValid) {
    PackMatrix3x4ForShader(&frame.deviceMatrix, &frame.world);
    frame.deviceMatrixValid = 1;
  }
  SetDeviceWorldMatrixDirect(&frame.deviceMatrix);
  Settings().worldIsIdentity = 0;
}

// Rigid lists keep model-space vertices and are placed by the device's world matrix. The other
// lists are drawn on the fixed path with an identity world.
bool Rigid(const MeshDraw& d, const ModelBaseTriangleList& list) { return list.vertexType == 0 && !d.base->copyMode; }

// The list's bone table from the frame's skinning table; false when a bone
// lies outside it.
int BoneTable(const ModelFrame& frame, const ModelBaseTriangleList& list, const ModelMatrix3x4** out) {
  const int32_t count = list.boneCount < 0 ? 0 : list.boneCount > kModelMaxBones ? kModelMaxBones : list.boneCount;
  const int32_t entries = frame.base->skinningEntryCount;
  for (int32_t j = 0; j < count; ++j) {
    const int32_t bone = list.bones[j];
    out[j] = frame.skinning && bone >= 0 && bone < entries ? frame.skinning[bone] : nullptr;
  }
  return count;
}

// Positions and normals of the list's work vertices for this call (rigid:
// model space; others skinned into world space). False when an array cannot
// be had: the list is then not drawn.
bool ComputeCpuVertices(MeshDraw& d, ModelBaseTriangleList& list, ModelTriangleList& own, int index) {
  if (!Model_D3D9_AllocVertexWork(&list)) return false;
  // The normal pass and the outline pass share these vertices: a list finished in the first is not
  // skinned again in the second. Lists numbered 64 and up have no bit in the mask and are computed
  // in each pass.
  if (index < 64 && (d.cpuDone >> index & 1)) return true;
  const ModelFrame& frame = *d.mesh->frame;
  // The mesh's own copy of the vertices is the source only when the base mesh has shapes and the
  // copy exists. Otherwise the shared base data is used.
  const bool shaped = list.mesh->hasShape && own.d3d9SkinCopy;
  uint8_t* work = Model_D3D9_VertexWork(list);
  if (Rigid(d, list)) {
    if (shaped) {
      const uint8_t* copy = ModelPositionRecords(own.d3d9SkinCopy);
      // Only the 12 position bytes of each 32-byte record are copied; the rest of the work vertex
      // stays as it was. A rigid list without shapes needs no write here at all.
      for (int32_t i = 0; i < list.vertexCount; ++i) std::memcpy(work + (size_t)list.workVertexSize * i, copy + 32 * (size_t)i, 12);
    }
  } else if (list.vertexType != 0) {
    const ModelMatrix3x4* table[kModelMaxBones];
    ModelD3D9SkinJob job{&list, ModelPositionRecords(shaped ? own.d3d9SkinCopy : list.positions), nullptr, 0,
                         Settings().doublePrecisionMatrices};
    // Type 3 lists index the frame's whole skinning table, while the other skinned types go
    // through the list's own short bone table.
    if (list.vertexType == 3) {
      job.matrices = frame.skinning;
      job.matrixCount = frame.skinning ? frame.base->skinningEntryCount : 0;
    } else {
      job.matrixCount = BoneTable(frame, list, table);
      job.matrices = table;
    }
    Model_D3D9_SkinVertices(job);
  }
  if (index < 64) d.cpuDone |= uint64_t{1} << index;
  return true;
}

// Gathers lights, constants and the placement of the list for the CPU toon lighting. For a rigid
// list it reads frame.deviceMatrix, so FrameWorldToDevice must have run first, as it does at the
// top of DrawFixed.
void ToonLighting(MeshDraw& d, ModelBaseTriangleList& list) {
  const ModelFrame& frame = *d.mesh->frame;
  const int doublePrecision = Settings().doublePrecisionMatrices;
  ModelToonLight lights[kModelToonMaxLights];
  int count = 0;
  // Takes lights in hardware order and stops at the first position without a slot, or when the
  // array is full.
  while (count < kModelToonMaxLights && GetLightHardwareOrderSlot(count) >= 0) {
    const D3DLIGHT9& l = g_D3D9State.lights[count];
    lights[count] = ModelToonLight{(int32_t)l.Type, {l.Position.x, l.Position.y, l.Position.z},
                                   {l.Direction.x, l.Direction.y, l.Direction.z}, l.Theta, l.Phi};
    ++count;
  }
  ModelToonLighting in{&list, 0, nullptr,
                       reinterpret_cast<const float(*)[4]>(g_D3D9ConstantBank.layers[kShaderConstantVertexFloat][0].values),
                       lights, count, &FrontView().camera->viewF.m[0][0]};
  if (Rigid(d, list)) {
    const float* m = &frame.deviceMatrix.m[0][0];
    // Asks for normalised normals as soon as one column of the matrix's 3x3 part is not of unit
    // length. A scale of 2 gives a squared length of 4 and sets the flag; an unscaled rotation
    // stays near 1 and leaves it clear.
    for (int c = 0; c < 3 && !in.normalize; ++c) {
      const float squared = m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c];
      in.normalize = squared < 0.999f || (double)squared > 1.001;
    }
    in.world = m;
  } else if (list.vertexType == 3) {
    in.normalize = frame.skinning && Model_D3D9_MatricesScaled(frame.skinning, frame.base->skinningEntryCount, doublePrecision);
  } else if (list.vertexType != 0) {
    const ModelMatrix3x4* table[kModelMaxBones];
    // BoneTable fills the table while the arguments are evaluated, so it is complete before the
    // scale test starts to read it.
    in.normalize = Model_D3D9_MatricesScaled(table, BoneTable(frame, list, table), doublePrecision);
  }
  Model_D3D9_ComputeToonVertexLighting(in);
}

// Draws straight from CPU arrays. The shaders and buffers are unbound through the state functions
// first, and this happens even when the list turns out to be too small to draw. Leftover indices
// that do not make a full triangle are dropped: 8 indices give 2 triangles.
void DrawFromMemory(DWORD fvf, const ModelBaseTriangleList& list, const uint16_t* indices, uint32_t indexCount,
                    const void* vertices, uint32_t stride) {
  Graphics_D3D9_DeviceState_SetVertexShader(nullptr, 0);
  Graphics_D3D9_DeviceState_SetPixelShader(nullptr, 0);
  Graphics_D3D9_DeviceState_SetIndexBuffer(nullptr);
  Graphics_D3D9_DeviceState_SetVertexBuffer(nullptr, 0);
  Graphics_D3D9_DeviceState_SetFVF(fvf);
  if (indexCount < 3 || list.vertexCount <= 0) return;
  Direct3DDevice9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, (UINT)list.vertexCount, indexCount / 3, indices,
                                         D3DFMT_INDEX16, vertices, stride);
}

void DrawFixed(MeshDraw& d, ModelBaseTriangleList& list, ModelTriangleList& own, int index) {
  const bool rigid = Rigid(d, list);
  if (rigid) FrameWorldToDevice(*d.mesh->frame);
  // Texture and stage setup is done once for a run of lists on the same path. It is repeated when
  // the previous list went through the shaders or nothing was set yet.
  if (d.resourceState != 0) {
    Model_D3D9_SetupMeshResources(&d.record, d.mesh, 0, d.specular);
    d.resourceState = 0;
  }
  Graphics_D3D9_DeviceState_ResetVertexShader(0);
  Graphics_D3D9_DeviceState_ResetPixelShader(0);
  // Skinned vertices are already in world space, so a world matrix left over from a rigid list
  // would move them a second time.
  if (!rigid) IdentityWorldOnce();
  if (!ComputeCpuVertices(d, list, own, index)) return;
  if (Toon(*d.mesh)) ToonLighting(d, list);
  DrawFromMemory(kWorkFvf | Model_D3D9_TexCoordFvf(Model_D3D9_WorkUvSets(list)), list, list.indices, list.indexCount,
                 Model_D3D9_VertexWork(list), list.workVertexSize);
}

void DrawOutlineFixed(MeshDraw& d, ModelBaseTriangleList& list, ModelTriangleList& own, int index) {
  const bool rigid = Rigid(d, list);
  if (rigid) FrameWorldToDevice(*d.mesh->frame);
  if (d.resourceState != 0) {
    Model_D3D9_SetupOutlineTextureStages(&d.record, d.mesh, 0);
    d.resourceState = 0;
  }
  Graphics_D3D9_DeviceState_ResetVertexShader(0);
  Graphics_D3D9_DeviceState_ResetPixelShader(0);
  if (!rigid) IdentityWorldOnce();
  // Positions and normals come from the same work vertices as the normal pass; the outline itself
  // goes to a separate array, so those vertices stay intact.
  if (!ComputeCpuVertices(d, list, own, index) || !Model_D3D9_AllocFloatWork(&list)) return;
  const float* color = d.mesh->material->outlineColor;
  // Turns a colour channel into a byte by clamping and truncating: 0.5 becomes 127, 1.2 becomes
  // 255, and negative or non-finite values become 0.
  auto byte = [](float x) -> uint32_t {
    const float v = std::isfinite(x) ? x * 255.0f : 0.0f;
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : (uint32_t)(int32_t)v;
  };
  const uint32_t argb = 0xFF000000u | byte(color[0]) << 16 | byte(color[1]) << 8 | byte(color[2]);
  float* out = Model_D3D9_OutlineWork(list);
  const uint8_t* work = Model_D3D9_VertexWork(list);
  for (int32_t i = 0; i < list.vertexCount; ++i) {
    const float* v = reinterpret_cast<const float*>(work + (size_t)list.workVertexSize * i);
    float* o = out + 4 * i;
    // Pushes the vertex out along its normal: a coordinate of 10 with a normal component of 1 and
    // a width of 0.5 lands at 10.5. For rigid lists this happens in model space, before the world
    // matrix is applied.
    for (int c = 0; c < 3; ++c) o[c] = v[c] + d.outlineWidth * v[3 + c];
    // The colour's bits go into the fourth float slot unchanged; assigning argb would convert it
    // to a float value instead.
    std::memcpy(o + 3, &argb, 4);
  }
  DrawFromMemory(kOutlineFvf, list, list.outlineIndices, list.outlineIndexCount, out, 16);
}

// ---- Shader path ----

bool Complete(const ModelBaseBufferBlock* block) {
  return block && D3D9Set(*block).vertexBuffer && D3D9Set(*block).indexBuffer;
}

// False means that a shader could not be set, which sends the list to the fixed-function path. A
// handle of zero or less is not a failure: that stage keeps the built-in shader.
bool SetUserShaders() {
  if (!Settings().userShaderMode) return true;
  if (g_UserShaders.vertexShader > 0 && Graphics_D3D9_DeviceState_SetUserVertexShader(g_UserShaders.vertexShader) < 0)
    return false;
  if (g_UserShaders.pixelShader > 0 && Graphics_D3D9_DeviceState_SetUserPixelShader(g_UserShaders.pixelShader) < 0)
    return false;
  return true;
}

// Writes the 12 floats the shader reads. With viewFold the product with the view is formed in
// doubles and rounded afterwards, which keeps detail far from the origin: near 1,000,000 a float
// can only step by 0.0625. The view argument is read in that case alone, so it may be unset
// otherwise.
void Matrix3x4ToFloat(const MeshDraw& d, const ModelMatrix3x4* m, const double view[12], float out[12]) {
  if (!Settings().doublePrecisionMatrices) {
    std::memcpy(out, m->f, 48);
  } else if (d.viewFold) {
    double folded[12];
    MultiplyMatrix3x4(folded, m->d, view);
    DoubleMatrix3x4ToFloat(out, folded);
  } else {
    DoubleMatrix3x4ToFloat(out, m->d);
  }
}

void SetMatrices(const float* staging, int count) {
  Graphics_D3D9_ShaderConstant_Set(&g_D3D9ConstantBank, kShaderConstantVertexFloat, 0, kFirstMatrixRegister, staging,
                                   3 * count, 0);
}

// Constants and draw calls of one list on the shader path.
void DrawShaderCalls(MeshDraw& d, const ModelBaseTriangleList& list, int kind, int baseVertex, Pass pass) {
  const ModelFrame& frame = *d.mesh->frame;
  const uint32_t firstIndex = pass == Pass::Normal ? list.bufferFirstIndex : list.bufferFirstOutlineIndex;
  const uint32_t primitives = (pass == Pass::Normal ? list.indexCount : list.outlineIndexCount) / 3u;
  float staging[kModelMaxBones][12];
  if (!d.base->copyMode) {
    double view[12];
    if (d.viewFold) {
      CopyMatrix3x4Transposed(view, &FrontView().camera->view);
      Mat44F identity;
      SetIdentityMatrixF(&identity);
      D3DMATRIX m;
      std::memcpy(&m, &identity, sizeof m);
      // The matrices set below already contain the view, so the device's own view has to be
      // neutral for this draw. It is put back from the camera right after the call.
      Graphics_D3D9_DeviceState_SetViewMatrix(&m);
    }
    int count = 1;
    if (kind == 0) {
      Matrix3x4ToFloat(d, &frame.world, view, staging[0]);
    } else {
      const ModelMatrix3x4* table[kModelMaxBones];
      count = BoneTable(frame, list, table);
      for (int j = 0; j < count; ++j) {
        if (table[j]) Matrix3x4ToFloat(d, table[j], view, staging[j]);
        else std::memset(staging[j], 0, sizeof staging[j]);
      }
    }
    SetMatrices(&staging[0][0], count);
    Direct3DDevice9_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, (UINT)list.vertexCount, firstIndex, primitives);
    if (d.viewFold) {
      D3DMATRIX m;
      std::memcpy(&m, &FrontView().camera->viewF, sizeof m);
      Graphics_D3D9_DeviceState_SetViewMatrix(&m);
    }
    return;
  }
  // Copy mode: batches of up to copies-per-draw copies, each with its own matrices.
  const int32_t perCopy = d.base->matricesPerCopy;
  // A rigid list uses one matrix per copy. A skinned list uses its bone count, capped so that one
  // copy always fits the staging array.
  const int32_t bones = list.vertexType == 0 ? 1 : (list.boneCount > kModelMaxBones ? kModelMaxBones : list.boneCount);
  int32_t remaining = d.model->copiesToDraw;
  const float* at = d.model->copyMatrices;
  if (!at || perCopy <= 0 || list.copiesPerDraw <= 0 || bones <= 0) return;
  // Each copy's block holds perCopy matrices. A rigid list needs just the one of its frame, so the
  // pointer is moved there once: frame 2 with a frame0MatrixIndex of 5 skips 7 matrices, or 84
  // floats.
  if (list.vertexType == 0) at += 12 * (size_t)((frame.model->frames ? &frame - frame.model->frames : 0) + d.base->frame0MatrixIndex);
  while (remaining > 0) {
    int32_t n = remaining < list.copiesPerDraw ? remaining : list.copiesPerDraw;
    // Cuts the batch to what the registers can hold. As bones is at most kModelMaxBones, n stays
    // at least 1 and the loop moves on. Ten copies at four per draw go out as 4, 4 and 2.
    if (n * bones > kModelMaxBones) n = kModelMaxBones / bones;
    for (int32_t i = 0; i < n; ++i) {
      if (list.vertexType == 0) {
        std::memcpy(staging[i], at, 48);
      } else {
        for (int32_t j = 0; j < bones; ++j) {
          const ModelMatrix3x4* slot = frame.skinning && list.bones[j] >= 0 && list.bones[j] < frame.base->skinningEntryCount
                                           ? frame.skinning[list.bones[j]]
                                           : nullptr;
          // The skinning table points into the model's matrix array, so the distance from its
          // start is also the matrix's place in a copy's block. Bones that fall outside the block
          // get a zero matrix.
          const ptrdiff_t index = slot ? slot - d.model->matrices : -1;
          if (index >= 0 && index < perCopy) std::memcpy(staging[i * bones + j], at + 12 * index, 48);
          else std::memset(staging[i * bones + j], 0, 48);
        }
      }
      at += 12 * (size_t)perCopy;
    }
    SetMatrices(&staging[0][0], n * bones);
    // One call covers n copies by multiplying the vertex and triangle counts, so the buffers must
    // hold the list repeated back to back for at least copiesPerDraw copies.
    Direct3DDevice9_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, (UINT)(list.vertexCount * n), firstIndex,
                                         primitives * (UINT)n);
    remaining -= n;
  }
}

// False: the list goes to the fixed-function path.
bool DrawShader(MeshDraw& d, ModelBaseTriangleList& list, ModelTriangleList& own, Pass pass) {
  ModelBaseBufferBlock* block = list.buffer;
  if (!Complete(block)) return false;
  const int kind = Model_D3D9_ListKind(*d.base, list);
  int32_t codes[4];
  if (pass == Pass::Normal) {
    // The list kind moves the vertex code in steps of 320 and its companion in steps of 8. The
    // stored codes 1 and 2 change places here to match the argument order of the setup call.
    codes[0] = d.codes[0] + 320 * kind, codes[1] = d.codes[2] + 8 * kind, codes[2] = d.codes[1], codes[3] = d.codes[3];
  } else {
    const int fog = g_D3D9State.fogEnable ? g_D3D9State.fogMode : 0;
    // Outline codes start at 40 * 192 = 7680. Kind 1 without fog gives 7680 + 320 = 8000 and a
    // second code of 8.
    codes[0] = 40 * (192 + fog) + 320 * kind, codes[1] = 8 * kind, codes[2] = 0, codes[3] = 0;
  }
  // Kept before a user shader can replace the code with -1, because the vertex declaration is
  // still chosen from the built-in code.
  const int32_t builtInVertex = codes[0];
  if (!SetUserShaders()) return false;
  if (Settings().userShaderMode) {
    if (g_UserShaders.vertexShader > 0) codes[0] = -1;
    if (g_UserShaders.pixelShader > 0) codes[2] = -1;
  }
  if (!Graphics_D3D9_Shader_ModelSetup(codes[0], codes[1], codes[2], codes[3])) return false;
  // The outline code does not carry this bit, so it comes from the normal pass's code. The kind
  // can be read back from either: 8000 / 320 = 25, and 25 % 3 = 1.
  const int t = pass == Pass::Normal ? (builtInVertex / 160) % 2 : (d.codes[0] / 160) % 2;
  const int sets = Model_D3D9_SlotUvSets(list.mesh->uvSetCount);
  Graphics_D3D9_DeviceState_SetVertexDeclarationByType(t, (builtInVertex / 320) % 3,
                                                       pass == Pass::Normal ? (sets < 2 ? sets : 2) : (sets < 1 ? sets : 1));
  if (pass == Pass::Normal && d.resourceState != 1) {
    Model_D3D9_SetupMeshResources(&d.record, d.mesh, 1, d.specular);
    d.resourceState = 1;
  }
  IDirect3DVertexBuffer9* own_buffer = D3D9OwnVertexBuffer(own);
  // A mesh with its own vertex buffer replaces the shared one but keeps the shared index buffer.
  // Its vertices start at 0, whereas the shared buffer needs the list's bufferFirstVertex as the
  // base.
  Graphics_D3D9_DeviceState_SetVertexBuffer(own_buffer ? own_buffer : D3D9Set(*block).vertexBuffer, block->vertexStride);
  Graphics_D3D9_DeviceState_SetIndexBuffer(D3D9Set(*block).indexBuffer);
  if (pass == Pass::Outline && d.resourceState != 1) {
    Model_D3D9_SetupOutlineTextureStages(&d.record, d.mesh, 1);
    d.resourceState = 1;
  }
  DrawShaderCalls(d, list, kind, own_buffer ? 0 : (int)list.bufferFirstVertex, pass);
  return true;
}

// Picks the path for each list; a negative value of only draws them all. Type 3 lists go straight
// to the CPU path, and the others fall back to it when DrawShader returns false. The base mesh and
// the drawn mesh keep their lists in the same order, so n indexes both.
void DrawLists(MeshDraw& d, int only, Pass pass) {
  ModelBaseMesh& mesh = *d.mesh->base;
  for (int32_t n = 0; n < mesh.triangleListCount; ++n) {
    if (only >= 0 && only != n) continue;
    ModelBaseTriangleList& list = mesh.firstTriangleList[n];
    ModelTriangleList& own = d.mesh->firstTriangleList[n];
    if (list.vertexType > 3) continue;
    if (pass == Pass::Outline && list.outlineIndexCount == 0) continue;
    if (list.vertexType != 3 && DrawShader(d, list, own, pass)) continue;
    if (pass == Pass::Normal) DrawFixed(d, list, own, n);
    else DrawOutlineFixed(d, list, own, n);
  }
}

// The outline never thinner than its minimum width on screen at the frame's origin.
float CorrectedOutlineWidth(const ModelMesh& mesh) {
  const ModelMaterial& m = *mesh.material;
  float w = m.outlineWidth;
  const ModelFrame& frame = *mesh.frame;
  const bool doublePrecision = Settings().doublePrecisionMatrices != 0;
  // Elements 3, 7 and 11 of the 3x4 world matrix are the frame's translation.
  auto at = [&](int i) { return doublePrecision ? frame.world.d[i] : (double)frame.world.f[i]; };
  const Vec3D p{at(3), at(7), at(11)};
  const Mat44D& view = FrontView().camera->view;
  // Steps w units from the origin along the camera's sideways axis, so the difference in screen x
  // is the outline's width in pixels.
  const Vec3D q{p.x + w * view.m[0][0], p.y + w * view.m[1][0], p.z + w * view.m[2][0]};
  const double distance = std::fabs(WorldToScreenPos(p).x - WorldToScreenPos(q).x);
  const double minimum = m.outlineMinWidth < 1e-7f ? 1.125 : (double)m.outlineMinWidth;
  // Widens in proportion to the shortfall: 0.5 pixels measured against a minimum of 1.125
  // multiplies w by 2.25. A distance near zero would make that quotient explode, so a fixed factor
  // is used instead.
  if (minimum > distance) w = distance < 1e-8 ? w * 1e7f : w * (float)(minimum / distance);
  return w;
}

}  // namespace

// Prepares the state both passes share, draws the normal pass and then, for toon materials, the
// outline. The mesh must have a frame that belongs to a model, as both are followed unchecked. The
// result is 0 on each path, so it tells the caller nothing about what was drawn.
int Model_D3D9_DrawMesh(ModelMesh* mesh, int triangleList) {
  if (!Direct3DDevice9_IsValid()) return 0;
  MeshDraw d{};
  d.mesh = mesh;
  d.model = mesh->frame->model;
  d.base = d.model->base;
  const DrawState& draw = *FrontView().draw;
  // Folding the view is limited to double-precision matrices with none of the three shadow maps
  // set.
  d.viewFold = Settings().doublePrecisionMatrices && !draw.shadowMaps[0] && !draw.shadowMaps[1] && !draw.shadowMaps[2];
  std::memcpy(d.codes, Model_D3D9_ShaderCodes(), sizeof d.codes);
  d.record = Model_D3D9_NewDrawModeRecord();
  int32_t codes[4] = {d.codes[0], d.codes[1], d.codes[2], d.codes[3]};
  // Works on a copy of the codes, which the setup may change. The copy is taken over only when the
  // setup succeeds; otherwise the mesh is not drawn.
  if (!Model_D3D9_SetupMeshRenderStates(codes, &d.record, mesh, &d.specular)) return 0;
  std::memcpy(d.codes, codes, sizeof codes);
  d.resourceState = -1;
  if (!d.model->skipNormalPass) DrawLists(d, triangleList, Pass::Normal);
  const int32_t mode = Settings().userShaderMode;
  // The model has a separate outline switch for user shader modes 0 and 1; in other modes no
  // outline is drawn.
  const bool gate = (mode == 0 && !d.model->noOutlineWithoutUserShaders) ||
                    (mode == 1 && !d.model->noOutlineWithUserShaders);
  if (!gate || !Toon(*mesh) || draw.shadowMapTarget) return 0;
  if (mesh->material->outlineWidth > 1e-6f || mesh->material->outlineMinWidth > 1e-6f) {
    d.outlineWidth = CorrectedOutlineWidth(*mesh);
    Model_D3D9_SetupOutlineStates(&d.record, mesh, d.outlineWidth);
    // The outline needs texture stages of its own, so the setup of the normal pass must not count
    // as done. cpuDone is left alone, which lets the outline reuse the vertices.
    d.resourceState = -1;
    DrawLists(d, triangleList, Pass::Outline);
  }
  // Sets lighting back to what the draw state asks for. This also runs when both widths were too
  // small for an outline.
  Graphics_D3D9_DeviceState_SetLighting(draw.lightingOff == 0 ? 1 : 0);
  return 0;
}

}  // namespace ReRaz
