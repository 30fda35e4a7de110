// The Direct3D 9 model buffers: a ModelBase's triangle lists packed by
// layout into blocks of one write-only vertex buffer and one 16-bit index
// buffer each, filled once per device; the dynamic per-Model buffers of
// shape-deformed lists and the shape refresh that rewrites them; their
// release around device changes and handle deletion. Reached through the
// model dispatch (GetD3D9ModelBackEndOps).
#include <cstring>

#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Core/RzMemory.h"
#include "Model/RzModelBackEndSteps.h"
#include "D3D9/RzModelD3D9Vertex.h"
#include "D3D9/Windows/RzD3D9Device.h"
#include "D3D9/Windows/RzD3D9Model.h"
#include "D3D9/Windows/RzD3D9Shader.h"

namespace ReRaz {

namespace {

// A block may not reach these counts (the test is made before a list joins).
constexpr int32_t kBlockIndexLimit = 0xC0000;
// Both limits are compared with >=, so lists joining a block can bring it to at most 0xBFFFF
// indices and 0x5FFFF vertices. They bound joining alone: a list that reaches a limit by itself
// still gets a block.
constexpr int32_t kBlockVertexLimit = 0x60000;

// Holds references into the record's own tables, so a write through a SlotRef changes the
// ModelBase itself, and a copy of it still refers to the same slot.
struct SlotRef {
  ModelBaseBufferBlock*& first;
  ModelBaseBufferBlock*& last;
  int32_t& count;
};

SlotRef Slot(ModelBaseRecord& base, int kind, int t, int k) {
  return {base.slotFirst[kind][t][k], base.slotLast[kind][t][k], base.slotRecordCounts[kind][t][k]};
}

// Every slot in index order (k + 9 x (2 x kind + t)).
template <class Visit>
void ForEachSlot(ModelBaseRecord& base, Visit visit) {
  for (int kind = 0; kind < kModelSlotTypes; ++kind)
    for (int t = 0; t < kModelSlotNormalMaps; ++t)
      for (int k = 0; k < kModelSlotUvSets; ++k) visit(Slot(base, kind, t, k), kind, t);
}

// How often a list's geometry is repeated in its block. In copy mode this comes from the list and
// can be 0, in which case Place reserves no room and Fill skips the list.
int Copies(const ModelBaseRecord& base, const ModelBaseTriangleList& list) {
  return base.copyMode ? list.copiesPerDraw : 1;
}

// Needed before a block is freed: other code tests list.buffer for null to learn whether the list
// has a block, and takes stride and format from it.
void ForgetBlock(ModelBaseRecord& base, const ModelBaseBufferBlock* block) {
  for (int32_t i = 0; i < base.triangleListCount; ++i) {
    if (base.triangleLists[i].buffer == block) base.triangleLists[i].buffer = nullptr;
  }
}

// A Model handle checked without waiting for its load, or null.
ModelRecord* PeekModel(int32_t handle) {
  // The type bits are compared before the lookup, so a handle of another kind yields null instead
  // of a record cast to the wrong type.
  HandleTypeEntry* entry = GetHandleTypeEntry(kModelHandleType);
  if (!entry || !entry->enabled || handle < 0 || ((uint32_t)handle & (uint32_t)kHandleTypeMask) != entry->typeBits)
    return nullptr;
  return reinterpret_cast<ModelRecord*>(GetHandleRecord(handle));
}

// The cache must not keep a buffer that goes (a new one may get its address).
void ForgetBound(IDirect3DVertexBuffer9* vertices, IDirect3DIndexBuffer9* indices) {
  if (vertices && g_D3D9State.vertexBuffer == vertices) Graphics_D3D9_DeviceState_SetVertexBuffer(nullptr, 0);
  if (indices && g_D3D9State.indexBuffer == indices) Graphics_D3D9_DeviceState_SetIndexBuffer(nullptr);
}

// The order matters: the buffers leave the device cache first, are unlocked while they still
// exist, and are then released. The unlock argument is for a build that fails halfway, when the
// buffers made so far are still locked. Nulling the pointers lets Complete see the block as
// unfinished.
void ReleaseBlockBuffers(ModelBaseBufferBlock* block, bool unlock, int loadingThread) {
  D3D9ModelBufferSet& set = D3D9Set(*block);
  ForgetBound(set.vertexBuffer, set.indexBuffer);
  if (set.vertexBuffer) {
    if (unlock) Direct3DVertexBuffer9_Unlock_ASync(set.vertexBuffer, loadingThread);
    Direct3D9_ReleaseVertexBuffer_ASync(set.vertexBuffer, loadingThread);
    set.vertexBuffer = nullptr;
  }
  if (set.indexBuffer) {
    if (unlock) Direct3DIndexBuffer9_Unlock_ASync(set.indexBuffer, loadingThread);
    Direct3D9_ReleaseIndexBuffer_ASync(set.indexBuffer, loadingThread);
    set.indexBuffer = nullptr;
  }
}

// Frees every block of every slot (unlocking first during a build) and
// leaves no list referring to one.
void FreeAllBlocks(ModelBaseRecord& base, bool unlock, int loadingThread) {
  ForEachSlot(base, [&](SlotRef slot, int, int) {
    for (ModelBaseBufferBlock* block = slot.first; block;) {
      // The link has to be read before the block is freed.
      ModelBaseBufferBlock* next = block->next;
      ReleaseBlockBuffers(block, unlock, loadingThread);
      FreeTagged(block);
      block = next;
    }
    slot.first = slot.last = nullptr;
    slot.count = 0;
  });
  base.bufferRecordTotal = 0;
  for (int32_t i = 0; i < base.triangleListCount; ++i) base.triangleLists[i].buffer = nullptr;
}

// Unlinks a block from its slot and frees it.
void DropBlock(ModelBaseRecord& base, SlotRef slot, ModelBaseBufferBlock* block, int loadingThread) {
  (block->previous ? block->previous->next : slot.first) = block->next;
  (block->next ? block->next->previous : slot.last) = block->previous;
  ReleaseBlockBuffers(block, false, loadingThread);
  // Lists still pointing here would keep a dangling pointer once the block is freed on the next
  // line.
  ForgetBlock(base, block);
  FreeTagged(block);
  --slot.count;
  --base.bufferRecordTotal;
}

// Adds an empty block at the tail of the slot. The zeroed memory gives it null buffers and counts
// of 0, which Place then raises. On failed allocation the slot is left as it was.
ModelBaseBufferBlock* AppendBlock(ModelBaseRecord& base, SlotRef slot, uint32_t stride) {
  auto* block = static_cast<ModelBaseBufferBlock*>(RZ_CALLOC(sizeof(ModelBaseBufferBlock)));
  if (!block) return nullptr;
  // The pointer refers into the block itself, so a bytewise copy of a block would still use the
  // buffers of the old one.
  block->set = &block->ownSet;
  block->vertexStride = stride;
  block->previous = slot.last;
  (slot.last ? slot.last->next : slot.first) = block;
  slot.last = block;
  ++slot.count;
  ++base.bufferRecordTotal;
  return block;
}

// Assigns each drawable list a block and its offsets there, without touching the device; the
// buffers are sized later from the totals gathered here. Only the last block of a slot is tried,
// so lists keep their order. With 4 copies, a list of 100 vertices, 300 indices and 60 outline
// indices takes 400 vertices and 1440 indices; the next list in that block starts at vertex 400
// and index 1440.
bool Place(ModelBaseRecord& base) {
  for (int32_t i = 0; i < base.triangleListCount; ++i) {
    ModelBaseTriangleList& list = base.triangleLists[i];
    list.buffer = nullptr;
    const int kind = Model_D3D9_ListKind(base, list);
    // A negative kind means the list fits no slot; it keeps a null buffer, and the later steps
    // pass over it.
    if (kind < 0) continue;
    const int t = Model_D3D9_ListTangentFrame(list);
    const int k = Model_D3D9_SlotUvSets(list.mesh->uvSetCount);
    const int copies = Copies(base, list);
    const int32_t v = list.vertexCount * copies;
    const int32_t n = ((int32_t)list.indexCount + (int32_t)list.outlineIndexCount) * copies;
    SlotRef slot = Slot(base, kind, t, k);
    const uint32_t stride = Model_D3D9_Stride(kind, t, k);
    ModelBaseBufferBlock* last = slot.last;
    // A block with 393200 vertices still takes a list of 15, but a list of 16 would bring it to
    // 393216, the limit, and opens a new block.
    if (!last || (int32_t)(last->indexCount + (uint32_t)n) >= kBlockIndexLimit ||
        (int32_t)(last->vertexCount + (uint32_t)v) >= kBlockVertexLimit) {
      last = AppendBlock(base, slot, stride);
      if (!last) return false;
    }
    list.buffer = last;
    list.bufferFirstVertex = last->vertexCount;
    list.bufferFirstIndex = last->indexCount;
    // The outline indices follow the normal indices of all copies, not those of the first copy: in
    // the example of 300 indices and 4 copies they begin 1200 after the list's first index.
    list.bufferFirstOutlineIndex = last->indexCount + (uint32_t)list.indexCount * (uint32_t)copies;
    last->vertexCount += (uint32_t)v;
    last->indexCount += (uint32_t)n;
  }
  return true;
}

// Creates both buffers at their final size and leaves them locked, with the mapped addresses in
// vertexData and indexData for Fill to write. The counts must be final, since a buffer can't grow.
// On failure it returns with whatever was made so far, and the caller frees all blocks.
bool MakeBuffers(ModelBaseBufferBlock* block, int kind, int t, int k, int loadingThread) {
  D3D9ModelBufferSet& set = D3D9Set(*block);
  set.fvf = Model_D3D9_BlockFvf(kind, t, k);
  void* data = nullptr;
  if (Direct3DDevice9_CreateVertexBuffer_ASync(block->vertexStride * block->vertexCount, D3DUSAGE_WRITEONLY, set.fvf,
                                               D3DPOOL_DEFAULT, &set.vertexBuffer, loadingThread) < 0) {
    set.vertexBuffer = nullptr;
    return false;
  }
  if (Direct3DVertexBuffer9_Lock_ASync(set.vertexBuffer, 0, 0, &data, 0, loadingThread) != 0) return false;
  block->vertexData = data;
  // An index takes two bytes, so 1440 indices need 2880 bytes.
  if (Direct3DDevice9_CreateIndexBuffer_ASync(2 * block->indexCount, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                              D3DPOOL_DEFAULT, &set.indexBuffer, loadingThread) < 0) {
    set.indexBuffer = nullptr;
    return false;
  }
  if (Direct3DIndexBuffer9_Lock_ASync(set.indexBuffer, 0, 0, &data, 0, loadingThread) != 0) return false;
  block->indexData = data;
  return true;
}

// Accepts null, so lists without a block and blocks that were given no buffers are both filtered
// by one test.
bool Complete(const ModelBaseBufferBlock* block) {
  return block && D3D9Set(*block).vertexBuffer && D3D9Set(*block).indexBuffer;
}

// Has to run between MakeBuffers and the unlocking, while the mapped addresses are valid.
void Fill(ModelBaseRecord& base) {
  for (int32_t i = 0; i < base.triangleListCount; ++i) {
    ModelBaseTriangleList& list = base.triangleLists[i];
    ModelBaseBufferBlock* block = list.buffer;
    if (!Complete(block) || Copies(base, list) <= 0) continue;
    const uint32_t stride = block->vertexStride;
    uint8_t* copy0 = static_cast<uint8_t*>(block->vertexData) + (size_t)stride * list.bufferFirstVertex;
    // The null is the place of the shape vertices: the shared block gets the base shape, while
    // WriteRefreshedList passes the Model's deformed vertices there.
    Model_D3D9_WriteListVertices({&base, &list, nullptr, copy0, stride});
    if (base.copyMode) Model_D3D9_ReplicateCopies(list, Model_D3D9_ListKind(base, list), copy0, stride);
    // The index writer is given the start of the whole block, unlike the vertex writer, which is
    // given the address of the list's first vertex.
    Model_D3D9_WriteListIndices(base, list, static_cast<uint16_t*>(block->indexData));
  }
}

// The refresh's writer: whole vertices into the Model's own buffer of a
// list that has one, and the positions into the Model's copy of the list's
// skin-source records where it has one and no own buffer stands in for it.
void WriteRefreshedList(const ModelRefreshList& refreshed) {
  const ModelMesh& mesh = *refreshed.mesh;
  const ModelBaseTriangleList& list = *refreshed.base;
  ModelTriangleList& own = *refreshed.own;
  IDirect3DVertexBuffer9* buffer = D3D9OwnVertexBuffer(own);
  // Type 0 needs just a usable device, types 1 and 2 need the built-in shaders, and other types
  // are not written to a buffer.
  const bool eligible = list.vertexType == 0 ? Model_D3D9_DeviceUsable()
                        : list.vertexType <= 2 ? Model_D3D9_BuiltInShadersUsable()
                                               : false;
  if (eligible) {
    // The fixed-function draw, which every built-in list takes, reads the
    // CPU copy: it gets the positions too, or the shape would not show.
    if (own.d3d9SkinCopy && mesh.shapeVertices) Model_D3D9_WriteSkinCopyPositions(list, mesh.shapeVertices, own.d3d9SkinCopy);
    // The stride is read from the shared block, so a list without one can't be written even if it
    // has its own buffer.
    if (!buffer || !list.buffer) return;
    void* data = nullptr;
    // Discarding drops the old contents, so whole vertices must be written and not the changed
    // positions alone. If the lock fails, this refresh of the buffer is skipped.
    if (Direct3DVertexBuffer9_Lock(buffer, 0, 0, &data, D3DLOCK_DISCARD) != 0) return;
    const ModelBaseRecord* base = mesh.frame->model->base;
    Model_D3D9_WriteListVertices({base, &list, mesh.shapeVertices, static_cast<uint8_t*>(data), list.buffer->vertexStride});
    Direct3DVertexBuffer9_Unlock(buffer);
    return;
  }
  if (buffer || !own.d3d9SkinCopy || !mesh.shapeVertices) return;
  Model_D3D9_WriteSkinCopyPositions(list, mesh.shapeVertices, own.d3d9SkinCopy);
}

}  // namespace

int Model_D3D9_RefreshModelVertices(int32_t model) {
  return RefreshModelShapes(model, WriteRefreshedList);
}

// Vertex shader 2.0 is not demanded when the device runs with mixed vertex processing, where
// vertices can be processed in software.
bool Model_D3D9_DeviceUsable() {
  return IsHardwareInUse() && !FrontView().settings->hardwareRefused &&
         (g_D3D9Renderer.mixedVertexProcessing || g_D3D9Caps.vertexShader20);
}

bool Model_D3D9_BuiltInShadersUsable() { return g_D3D9Shaders.used != 0; }

// Builds in a fixed order: place the lists, create and lock the buffers, fill them, unlock them,
// then give the Models their own buffers. Returns 0 also when there is nothing to do (no usable
// device, or already built), and -1 for a bad handle or a failed build, after which no block
// remains.
int Model_D3D9_SetupModelBaseBuffers(int32_t handle, uint32_t buildArgument, int loadingThread) {
  if (!Model_D3D9_DeviceUsable()) return 0;
  ModelBaseRecord* base = CheckModelBaseHandle(handle);
  if (!base) return -1;
  if (base->buffersBuilt) return 0;
  base->buildArgument = buildArgument;
  // The tables are cleared without freeing, which relies on no blocks being held while
  // buffersBuilt is 0.
  std::memset(base->slotRecordCounts, 0, sizeof base->slotRecordCounts);
  std::memset(base->slotFirst, 0, sizeof base->slotFirst);
  std::memset(base->slotLast, 0, sizeof base->slotLast);
  base->bufferRecordTotal = 0;
  if (!Place(*base)) {
    FreeAllBlocks(*base, false, loadingThread);
    return -1;
  }
  // A last block no index reached holds nothing to draw.
  ForEachSlot(*base, [&](SlotRef slot, int, int) {
    if (slot.last && slot.last->indexCount == 0) DropBlock(*base, slot, slot.last, loadingThread);
  });
  bool failed = false;
  const bool shaders = Model_D3D9_BuiltInShadersUsable();
  for (int kind = 0; kind < kModelSlotTypes && !failed; ++kind)
    for (int t = 0; t < kModelSlotNormalMaps && !failed; ++t)
      for (int k = 0; k < kModelSlotUvSets && !failed; ++k) {
        // Without the built-in shaders only the slots of kind 0 without tangent frame get buffers.
        // Blocks in the others stay incomplete and are dropped below, which sets their lists'
        // buffer back to null.
        if ((kind != 0 || t != 0) && !shaders) continue;
        for (ModelBaseBufferBlock* block = base->slotFirst[kind][t][k]; block && !failed; block = block->next) {
          // An empty block (left before a list that alone passes a limit) gets no buffers and goes below.
          if (block->vertexCount == 0 || block->indexCount == 0) continue;
          failed = !MakeBuffers(block, kind, t, k, loadingThread);
        }
      }
  if (failed) {
    // Unlocks as well, because the blocks finished before the failure are still mapped.
    FreeAllBlocks(*base, true, loadingThread);
    return -1;
  }
  Fill(*base);
  ForEachSlot(*base, [&](SlotRef slot, int, int) {
    for (ModelBaseBufferBlock* block = slot.first; block;) {
      ModelBaseBufferBlock* next = block->next;
      if (Complete(block)) {
        Direct3DVertexBuffer9_Unlock_ASync(D3D9Set(*block).vertexBuffer, loadingThread);
        Direct3DIndexBuffer9_Unlock_ASync(D3D9Set(*block).indexBuffer, loadingThread);
        // The mapped addresses end with the unlock and must not be used again.
        block->vertexData = block->indexData = nullptr;
      } else {
        DropBlock(*base, slot, block, loadingThread);
      }
      block = next;
    }
  });
  base->buffersBuilt = 1;
  // Comes last because the per-Model buffers take their stride and vertex format from the finished
  // blocks.
  ForEachModelOf(base, [&](int32_t model) { Model_Hardware_SetupModelBuffers(model, loadingThread); });
  return 0;
}

// Gives a Model its own dynamic vertex buffer for each list of a mesh with shapes. Lists that
// already have one are passed over, so a repeated call adds just the missing ones. On a loading
// thread the handle is looked up without waiting for the load.
int Model_D3D9_SetupModelBuffers(int32_t handle, int loadingThread) {
  if (!IsModelSystemInitialized()) return -1;
  ModelRecord* model = loadingThread ? PeekModel(handle) : CheckModelHandle(handle);
  if (!model) return -1;
  const bool device = Model_D3D9_DeviceUsable(), shaders = Model_D3D9_BuiltInShadersUsable();
  if (!device && !shaders) return 0;
  const ModelBaseRecord& base = *model->base;
  for (int32_t f = 0; f < base.frameCount; ++f) {
    const ModelBaseFrame& baseFrame = base.frames[f];
    if (!baseFrame.shapeCount) continue;
    ModelFrame& frame = model->frames[f];
    for (int32_t m = 0; m < baseFrame.meshCount; ++m) {
      const ModelBaseMesh& mesh = baseFrame.firstMesh[m];
      if (!mesh.hasShape) continue;
      ModelMesh& own = frame.firstMesh[m];
      for (int32_t l = 0; l < mesh.triangleListCount; ++l) {
        const ModelBaseTriangleList& list = mesh.firstTriangleList[l];
        ModelTriangleList& ownList = own.firstTriangleList[l];
        if (list.vertexType == 0 ? !device : !shaders) continue;
        IDirect3DVertexBuffer9*& buffer = D3D9OwnVertexBuffer(ownList);
        if (buffer || !list.buffer) continue;
        // Sized for one copy of the list, whatever the copy mode, but with the stride and format
        // of the shared block, so both hold the same vertex layout.
        Direct3DDevice9_CreateVertexBuffer_ASync(list.buffer->vertexStride * (uint32_t)list.vertexCount,
                                                 D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3D9Set(*list.buffer).fvf,
                                                 D3DPOOL_DEFAULT, &buffer, loadingThread);
        // The new buffer holds no vertices yet, so Model and frame are marked as changed for the
        // shape refresh to fill it.
        model->shapeVerticesChanged = 1;
        frame.shapeChanged = 1;
      }
    }
  }
  return 0;
}

int Model_D3D9_ReleaseModelBaseBuffers(int32_t handle) {
  return ReleaseModelBaseBuffersWith(handle, [](ModelBaseRecord* base) {
    FreeAllBlocks(*base, false, 0);
    for (int32_t i = 0; i < base->triangleListCount; ++i) {
      base->triangleLists[i].bufferFirstVertex = base->triangleLists[i].bufferFirstIndex = 0;
    }
  });
}

// The Model's lists run parallel to those of its base, so the base's count bounds the loop. A
// Model without base or lists has nothing to release and counts as success.
int Model_D3D9_ReleaseModelBuffers(int32_t handle) {
  ModelRecord* model = PeekModel(handle);
  if (!model) return -1;
  if (!model->base || !model->triangleLists) return 0;
  for (int32_t i = 0; i < model->base->triangleListCount; ++i) {
    // Taken by reference, so that setting it to null below clears the list's own pointer and a
    // later setup creates the buffer anew.
    IDirect3DVertexBuffer9*& buffer = D3D9OwnVertexBuffer(model->triangleLists[i]);
    if (!buffer) continue;
    ForgetBound(buffer, nullptr);
    Direct3D9_ReleaseVertexBuffer_ASync(buffer, 0);
    buffer = nullptr;
  }
  return 0;
}

}  // namespace ReRaz
