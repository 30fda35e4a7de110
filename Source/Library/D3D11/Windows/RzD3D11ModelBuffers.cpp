// The Direct3D 11 model back end's buffers: each ModelBase's triangle lists
// grouped into a few shared vertex and index buffers per vertex layout, the
// per-Model storage of meshes with shapes, the shape refresh upload with its
// work buffer, and the upload of CPU-skinned lists.
// Reached through the model dispatch (GetD3D11ModelBackEndOps) and the mesh
// draw.
#include <cstring>

#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Model/RzModel.h"
#include "Model/RzModelBackEndSteps.h"
#include "Model/RzModelVertex.h"
#include "D3D11/Windows/RzD3D11Model.h"

namespace ReRaz {

namespace {

// A list's vertex count times its copies must stay addressable by 16-bit indices.
constexpr uint32_t kMaxListVertices = 65536;
// A list joins a chain's current block while both sums stay strictly under these limits. A block
// may hold more than 65536 vertices because index values count from the list's own first vertex,
// not from the block's start.
constexpr uint32_t kBlockVertexLimit = 0x60000;
constexpr uint32_t kBlockIndexLimit = 0xC0000;
// Every list is filed under two texture-coordinate sets: the vertex always has two fields.
constexpr int kUvChain = 2;

// Scratch memory that the shape refresh shares between lists. The capacity is 0 whenever the block
// is null, so the size test alone tells whether memory is there.
struct GeneralBuffer {
  uint8_t* block;
  int32_t capacity;
};
GeneralBuffer g_General;

// Returns a reference into the block's object slot, so the same accessor serves for reading the
// buffer and as the out pointer at creation. The block's set pointer must already be valid;
// NewBlock sees to that.
ID3D11Buffer*& VertexBufferOf(ModelBaseBufferBlock* block) {
  return reinterpret_cast<ID3D11Buffer*&>(block->set->objects[0]);
}
ID3D11Buffer*& IndexBufferOf(ModelBaseBufferBlock* block) {
  return reinterpret_cast<ID3D11Buffer*&>(block->set->objects[1]);
}

bool NormalMapped(const ModelBaseTriangleList& list) { return list.mesh->material->normalMap != 0; }

// Outside copy mode a list is stored once. In copy mode its vertices and indices are repeated
// copiesPerDraw times, and placement, writing and index offsets must all use this same number.
int Copies(const ModelBaseRecord& base, const ModelBaseTriangleList& list) {
  return base.copyMode ? list.copiesPerDraw : 1;
}

// The zeroed memory gives null links, buffers and data arrays and zero counts, which the teardown
// and the fullness test depend on. Returns null when the allocation fails.
ModelBaseBufferBlock* NewBlock() {
  auto* block = static_cast<ModelBaseBufferBlock*>(RZ_CALLOC(sizeof(ModelBaseBufferBlock)));
  if (block) block->set = &block->ownSet;
  return block;
}

// A null buffer is the mark of a list without storage: writing skips it, per-model setup makes no
// vertex buffer for it, and the CPU upload returns -1.
void Unplace(ModelBaseTriangleList& list) {
  list.buffer = nullptr;
  list.bufferFirstVertex = list.bufferFirstIndex = list.bufferFirstOutlineIndex = 0;
}

void UnplaceListsIn(ModelBaseRecord* base, const ModelBaseBufferBlock* block) {
  for (int32_t i = 0; i < base->triangleListCount; ++i) {
    if (base->triangleLists[i].buffer == block) Unplace(base->triangleLists[i]);
  }
}

// Frees a block's data arrays and buffers, and the block.
void DestroyBlock(ModelBaseBufferBlock* block, int loadingThread) {
  // The data arrays are still held here when the setup failed before the upload; after an upload
  // both pointers are already null.
  RZ_FREE(block->vertexData);
  RZ_FREE(block->indexData);
  // Either buffer can be missing when creation stopped halfway through this block, hence the
  // separate checks.
  if (ID3D11Buffer* vb = VertexBufferOf(block)) D3D11Buffer_Release_ASync(vb, loadingThread);
  if (ID3D11Buffer* ib = IndexBufferOf(block)) D3D11Buffer_Release_ASync(ib, loadingThread);
  RZ_FREE(block);
}

template <class Visit>
void ForEachChain(Visit visit) {
  for (int t = 0; t < kModelSlotTypes; ++t)
    for (int n = 0; n < kModelSlotNormalMaps; ++n)
      for (int s = 0; s < kModelSlotUvSets; ++s) visit(t, n, s);
}

// Takes every block of every chain down and forgets every placement.
void TearDownChains(ModelBaseRecord* base, int loadingThread) {
  ForEachChain([&](int t, int n, int s) {
    for (ModelBaseBufferBlock* block = base->slotFirst[t][n][s]; block;) {
      // The link has to be read before the block is freed.
      ModelBaseBufferBlock* next = block->next;
      DestroyBlock(block, loadingThread);
      block = next;
    }
    base->slotFirst[t][n][s] = base->slotLast[t][n][s] = nullptr;
    base->slotRecordCounts[t][n][s] = 0;
  });
  base->bufferRecordTotal = 0;
  // The lists still point at the blocks just freed, so their placements must go too.
  for (int32_t i = 0; i < base->triangleListCount; ++i) Unplace(base->triangleLists[i]);
}

// Creates the buffer without initial data. Default usage lets the contents arrive later through
// UpdateSubresource, both for whole blocks and for the range of a single list.
HRESULT CreateDeviceBuffer(UINT bytes, UINT bind, ID3D11Buffer** out, int loadingThread) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = bytes;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = bind;
  return D3D11Device_CreateBuffer(&desc, nullptr, out, loadingThread);
}

// For a buffer the box counts bytes in left and right, right being exclusive, while the other two
// axes must span 0 to 1. The data pointer is the source of the byte at left, not of the buffer's
// start.
void Upload(ID3D11Buffer* buffer, UINT left, UINT right, const void* data, int loadingThread) {
  const D3D11_BOX box{left, 0, 0, right, 1, 1};
  D3D11DeviceContext_UpdateSubresource_ASync(buffer, 0, &box, data, 0, 0, loadingThread);
}

// Grouping: every list with buffers placed in its chain's current block.
void PlaceLists(ModelBaseRecord* base) {
  // One open block per vertex type and normal-map choice, since a block has a single vertex
  // stride. Lists of different layouts may alternate without closing each other's blocks.
  ModelBaseBufferBlock* current[kModelSlotTypes][kModelSlotNormalMaps] = {};
  for (int32_t i = 0; i < base->triangleListCount; ++i) {
    ModelBaseTriangleList& list = base->triangleLists[i];
    const int type = Model_D3D11_ListChainType(*base, list);
    if (type < 0) continue;
    const int n = NormalMapped(list) ? 1 : 0;
    const int copies = Copies(*base, list);
    const uint32_t v = (uint32_t)list.vertexCount * (uint32_t)copies;
    const uint32_t indices = ((uint32_t)list.indexCount + list.outlineIndexCount) * (uint32_t)copies;
    // Exactly 65536 is still accepted, as the highest index is then 65535. For example, 9000
    // vertices with 8 copies make 72000, so that list is logged and left without a buffer.
    if (v > kMaxListVertices) {
      AddLogFormatUtf16(u"モデルの三角形リストの頂点数 %d が 16bit インデックスで扱える数を超えています\n", (int)v);
      Unplace(list);
      continue;
    }
    ModelBaseBufferBlock*& block = current[type][n];
    // An empty block never counts as full, so a list that exceeds a limit by itself still gets a
    // block of its own. With 0x5F000 vertices in the block, a list of 0x1000 reaches 0x60000
    // exactly and opens a new one.
    const bool full = block && (block->vertexCount || block->indexCount) &&
                      (block->indexCount + indices >= kBlockIndexLimit || block->vertexCount + v >= kBlockVertexLimit);
    if (!block || full) {
      ModelBaseBufferBlock* fresh = NewBlock();
      // Only this list loses its storage; the chain and its current block are unchanged, and the
      // next list tries again.
      if (!fresh) {
        Unplace(list);
        continue;
      }
      fresh->previous = block;
      if (block) block->next = fresh;
      else base->slotFirst[type][n][kUvChain] = fresh;
      base->slotLast[type][n][kUvChain] = fresh;
      ++base->slotRecordCounts[type][n][kUvChain];
      ++base->bufferRecordTotal;
      block = fresh;
    }
    list.buffer = block;
    list.bufferFirstVertex = block->vertexCount;
    list.bufferFirstIndex = block->indexCount;
    // The outline indices follow the main indices of all copies. With a first index of 1000, 600
    // main indices and 4 copies, they start at 1000 + 2400 = 3400.
    list.bufferFirstOutlineIndex = block->indexCount + (uint32_t)list.indexCount * (uint32_t)copies;
    block->vertexCount += v;
    block->indexCount += indices;
  }
  // A chain's last block that received no index is dropped.
  ForEachChain([&](int t, int n, int s) {
    ModelBaseBufferBlock* last = base->slotLast[t][n][s];
    // Direct3D 11 refuses a buffer of zero bytes, so an index buffer for such a block could not be
    // created.
    if (!last || last->indexCount) return;
    base->slotLast[t][n][s] = last->previous;
    if (last->previous) last->previous->next = nullptr;
    else base->slotFirst[t][n][s] = nullptr;
    // Lists with vertices but no indices may have been placed here and would keep a dangling
    // pointer. Freeing the bare block is enough, because its buffers and data arrays are made
    // later, in CreateBlocks.
    UnplaceListsIn(base, last);
    RZ_FREE(last);
    --base->slotRecordCounts[t][n][s];
    --base->bufferRecordTotal;
  });
}

// The chain walk cannot be stopped early, so the shared flag turns the remaining visits into
// no-ops after a failure. What was made up to then stays linked in the chains for the caller to
// tear down.
bool CreateBlocks(ModelBaseRecord* base, int loadingThread) {
  bool ok = true;
  ForEachChain([&](int t, int n, int s) {
    for (ModelBaseBufferBlock* block = base->slotFirst[t][n][s]; block && ok; block = block->next) {
      block->vertexStride = (uint32_t)Model_D3D11_VertexSize(n, t);
      const uint32_t vertexBytes = block->vertexStride * block->vertexCount, indexBytes = block->indexCount * 2;
      // The order of the && chain matters: the first failure leaves the later members null, which
      // DestroyBlock can handle. The one-byte minimum makes a null array mean a failed allocation,
      // not an empty one.
      ok = SUCCEEDED(CreateDeviceBuffer(vertexBytes, D3D11_BIND_VERTEX_BUFFER, &VertexBufferOf(block), loadingThread)) &&
           (block->vertexData = RZ_CALLOC(vertexBytes ? vertexBytes : 1)) != nullptr &&
           SUCCEEDED(CreateDeviceBuffer(indexBytes, D3D11_BIND_INDEX_BUFFER, &IndexBufferOf(block), loadingThread)) &&
           (block->indexData = RZ_CALLOC(indexBytes ? indexBytes : 1)) != nullptr;
    }
  });
  return ok;
}

// Fills the blocks' CPU arrays, so it must run between CreateBlocks, which allocates them, and
// UploadBlocks, which frees them.
void WriteLists(ModelBaseRecord* base) {
  for (int32_t i = 0; i < base->triangleListCount; ++i) {
    ModelBaseTriangleList& list = base->triangleLists[i];
    ModelBaseBufferBlock* block = list.buffer;
    if (!block || !VertexBufferOf(block) || !IndexBufferOf(block)) continue;
    const int copies = Copies(*base, list);
    uint8_t* vertices = static_cast<uint8_t*>(block->vertexData) + (size_t)list.bufferFirstVertex * block->vertexStride;
    // Lists of type 3 are skinned on the CPU, and Model_D3D11_UpdateCPUVertices later overwrites
    // their range. In copy mode their vertices are left zeroed here; otherwise a single copy is
    // written. Their indices are written in both cases.
    const bool writes = !(list.vertexType == 3 && base->copyMode);
    const int written = list.vertexType == 3 ? 1 : copies;
    for (int c = 0; writes && c < written; ++c) {
      Model_D3D11_WriteListCopy(base->copyMode, list, c, vertices + (size_t)c * list.vertexCount * block->vertexStride,
                                nullptr, nullptr);
    }
    uint16_t* indices = static_cast<uint16_t*>(block->indexData);
    // The block's first vertex is not passed in, so the indices stay relative to the list and a
    // draw has to add bufferFirstVertex itself.
    Model_D3D11_CopyIndexRuns(list.indices, list.indexCount, copies, list.vertexCount, indices + list.bufferFirstIndex);
    Model_D3D11_CopyIndexRuns(list.outlineIndices, list.outlineIndexCount, copies, list.vertexCount,
                  indices + list.bufferFirstOutlineIndex);
  }
}

void UploadBlocks(ModelBaseRecord* base, int loadingThread) {
  ForEachChain([&](int t, int n, int s) {
    for (ModelBaseBufferBlock* block = base->slotFirst[t][n][s]; block; block = block->next) {
      Upload(VertexBufferOf(block), 0, block->vertexStride * block->vertexCount, block->vertexData, loadingThread);
      Upload(IndexBufferOf(block), 0, block->indexCount * 2, block->indexData, loadingThread);
      RZ_FREE(block->vertexData);
      RZ_FREE(block->indexData);
      // DestroyBlock frees these fields again at teardown, so they must not keep the old
      // addresses.
      block->vertexData = block->indexData = nullptr;
    }
  });
}

}  // namespace

// Places the lists, creates the blocks, writes their CPU arrays and uploads them, in that order,
// as each step needs the one before. The built flag is set only after the upload, so a failed
// setup can be tried again.
int Model_D3D11_SetupModelBaseBuffers(int32_t handle, uint32_t setupValue, int loadingThread) {
  ModelBaseRecord* base = CheckModelBaseHandle(handle);
  if (!base) return -1;
  if (base->buffersBuilt) return 0;
  base->buildArgument = setupValue;
  // The chain heads are overwritten without freeing anything, which is right only because the
  // built flag was found clear.
  ForEachChain([&](int t, int n, int s) {
    base->slotFirst[t][n][s] = base->slotLast[t][n][s] = nullptr;
    base->slotRecordCounts[t][n][s] = 0;
  });
  base->bufferRecordTotal = 0;
  PlaceLists(base);
  if (!CreateBlocks(base, loadingThread)) {
    TearDownChains(base, loadingThread);
    return -1;
  }
  WriteLists(base);
  UploadBlocks(base, loadingThread);
  base->buffersBuilt = 1;
  // Models already made from this base need their own shape storage, whose size depends on the
  // vertex stride just set in the blocks.
  ForEachModelOf(base, [&](int32_t model) { Model_Hardware_SetupModelBuffers(model, loadingThread); });
  return 0;
}

// Gives each list of a shape mesh its per-model storage, and creates only what is missing, so it
// can be called again. After a failure the storage made so far is kept, and a later call goes on
// from there.
int Model_D3D11_SetupModelBuffers(int32_t handle, int loadingThread) {
  if (!IsModelSystemInitialized()) return -1;
  ModelRecord* model = CheckModelHandle(handle);
  if (!model) return -1;
  ModelBaseRecord* base = model->base;
  for (int32_t f = 0; f < base->frameCount; ++f) {
    ModelFrame& frame = model->frames[f];
    if (!frame.base->shapeCount) continue;
    for (int32_t m = 0; m < frame.base->meshCount; ++m) {
      ModelMesh& mesh = frame.firstMesh[m];
      if (!mesh.base->hasShape) continue;
      for (int32_t l = 0; l < mesh.base->triangleListCount; ++l) {
        const ModelBaseTriangleList& list = mesh.base->firstTriangleList[l];
        ModelTriangleList& own = mesh.firstTriangleList[l];
        bool made = false;
        // Type 3 keeps positions in CPU memory, three floats or 12 bytes per vertex, which the
        // skinning then reads. The extra byte keeps the size above zero for an empty list.
        if (list.vertexType == 3) {
          if (!own.own[0]) {
            own.own[0] = RZ_ALLOC((size_t)list.vertexCount * 12 + 1);
            if (!own.own[0]) return -1;
            made = true;
          }
        } else if (list.buffer && !own.own[1]) {
          // Other types get a vertex buffer for one copy of the list, with the stride of the
          // shared block. The base's buffers must therefore exist first.
          ID3D11Buffer* buffer = nullptr;
          if (FAILED(CreateDeviceBuffer((UINT)list.vertexCount * list.buffer->vertexStride, D3D11_BIND_VERTEX_BUFFER,
                                        &buffer, loadingThread)))
            return -1;
          own.own[1] = buffer;
          made = true;
        }
        // The new storage has no contents yet, so the shapes are marked as changed for the model
        // and the frame.
        if (made) {
          model->shapeVerticesChanged = 1;
          frame.shapeChanged = 1;
        }
      }
    }
  }
  return 0;
}

int Model_D3D11_ReleaseModelBaseBuffers(int32_t handle) {
  return ReleaseModelBaseBuffersWith(handle, [](ModelBaseRecord* base) { TearDownChains(base, 0); });
}

// Walks all lists of the base, with or without shapes. Clearing both slots lets
// Model_D3D11_SetupModelBuffers create the storage anew.
int Model_D3D11_ReleaseModelBuffers(int32_t handle) {
  ModelRecord* model = CheckModelHandle(handle);
  if (!model) return -1;
  for (int32_t l = 0; l < model->base->triangleListCount; ++l) {
    ModelTriangleList& own = model->triangleLists[l];
    RZ_FREE(own.own[0]);
    own.own[0] = nullptr;
    if (own.own[1]) D3D11Buffer_Release(static_cast<ID3D11Buffer*>(own.own[1]));
    own.own[1] = nullptr;
  }
  return 0;
}

int Model_D3D11_FreeTriangleListWork(ModelBaseTriangleList* list) {
  RZ_FREE(list->work[0]);
  list->work[0] = nullptr;
  // The computed flag must fall with the work memory; otherwise the next CPU update would return
  // early and upload nothing.
  list->cpuComputed = 0;
  return 0;
}

int Model_D3D11_FreeCommonBuffer() {
  RZ_FREE(g_General.block);
  g_General = {};
  return 0;
}

int Model_D3D11_AllocGeneralBuffer(int size) {
  if (size <= g_General.capacity) return 0;
  Model_D3D11_FreeCommonBuffer();
  // Rounds up to 16 bytes and adds 16384 spare, so slightly larger requests later need no new
  // allocation: 1000 becomes 1008 + 16384 = 17392. The old contents are not carried over.
  const int capacity = (int)(((int64_t)size + 16399) & ~int64_t{15});
  g_General.block = static_cast<uint8_t*>(RZ_ALLOC((size_t)capacity));
  if (!g_General.block) {
    AddLogFormatUtf16(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )\n", capacity);
    return -1;
  }
  g_General.capacity = capacity;
  return 0;
}

int Model_D3D11_GeneralBufferCapacity() { return g_General.capacity; }

namespace {

void WriteRefreshedList(const ModelRefreshList& item) {
  const ModelBaseTriangleList& list = *item.base;
  if (list.vertexType == 3) {
    Model_D3D11_WriteRefreshedPositions(item);
    return;
  }
  auto* buffer = static_cast<ID3D11Buffer*>(item.own->own[1]);
  if (!buffer || !list.buffer || list.vertexType > 3) return;
  const uint32_t bytes = list.buffer->vertexStride * (uint32_t)list.vertexCount;
  // The scratch memory is reused by the next list, so its contents must be uploaded before this
  // function returns.
  if (Model_D3D11_AllocGeneralBuffer((int)bytes) < 0) return;
  Model_D3D11_WriteListCopy(item.model->base->copyMode, list, 0, g_General.block, Model_D3D11_ShapePosition, item.mesh);
  // The target is the model's own buffer, which holds this list alone; the upload therefore starts
  // at byte 0 and not at bufferFirstVertex.
  Upload(buffer, 0, bytes, g_General.block, 0);
}

}  // namespace

int Model_D3D11_RefreshModelVertices(int32_t model) { return RefreshModelShapes(model, WriteRefreshedList); }

int Model_D3D11_UpdateCPUVertices(const ModelBaseFrame* baseFrame, ModelBaseTriangleList* list, const ModelFrame* frame,
                                  const ModelTriangleList* own) {
  // The flag sits on the base's list and does not record the frame it was computed for. It has to
  // be cleared before the list is drawn with another pose or another model.
  if (list->cpuComputed) return 0;
  ModelBaseBufferBlock* block = list->buffer;
  if (!block || !VertexBufferOf(block)) return -1;
  const size_t bytes = (size_t)list->vertexCount * block->vertexStride;
  // The unskinned vertices are written once, when the work memory is made; later calls run just
  // the skinning over it.
  if (!list->work[0]) {
    list->work[0] = RZ_ALLOC(bytes ? bytes : 1);
    if (!list->work[0]) return -1;
    Model_D3D11_WriteListCopy(0, *list, 0, static_cast<uint8_t*>(list->work[0]), nullptr, nullptr);
  }
  ModelSkinJob job{};
  job.list = list;
  job.matrices = frame->skinning;
  job.matrixCount = frame->skinning ? baseFrame->skinningEntryCount : 0;
  job.ownPositions = own ? static_cast<const float*>(own->own[0]) : nullptr;
  job.out = static_cast<uint8_t*>(list->work[0]);
  job.outStride = block->vertexStride;
  job.doublePrecision = GetModelDrawSettings().doublePrecisionMatrices;
  SkinModelVertices(job);
  list->cpuComputed = 1;
  // The buffer is shared with other lists, so only this list's bytes may be replaced. With first
  // vertex 200, 50 vertices and a stride of 32, the box runs from 6400 to 8000.
  const D3D11_BOX box{list->bufferFirstVertex * block->vertexStride, 0, 0,
                      (list->bufferFirstVertex + (uint32_t)list->vertexCount) * block->vertexStride, 1, 1};
  D3D11DeviceContext_UpdateSubresource(VertexBufferOf(block), 0, &box, list->work[0], 0, 0);
  return 0;
}

}  // namespace ReRaz
