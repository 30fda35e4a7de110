// The model facility: start-up and shutdown of the ModelBase and Model handle
// types, the handle check, the release callbacks of both types with their
// auxiliary release steps, and the change bits the draw code marks. Engine
// start-up and shutdown and the graphics shutdown call in here; records are
// filled by whoever creates the handles.
#include "Model/RzModel.h"

#include "Core/RzASyncLoad.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsView.h"
#include "Model/RzModelBackEnd.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

struct ModelModule {
  bool initialized = false;
  // Values kept for model operations outside the engine (reset at start-up).
  int64_t reserved64[3] = {};
  int32_t reserved32[3] = {};
  float limitAngle = 1.5620697f;  // 89.5 degrees in radians
  void* workBlock = nullptr;
};
ModelModule g_Model;
ModelDrawSettings g_DrawSettings;

int ReturnZero(HandleRecordHeader*) { return 0; }

template <class T>
void FreeAndClear(T*& block) {
  FreeTagged(block);
  block = nullptr;
}

// A pair without the flag keeps its pointers, since its blocks are not allocations of their own to
// free.
void FreePair(ModelOwnedPair& pair) {
  if (!pair.owned) return;
  FreeAndClear(pair.blocks[0]);
  FreeAndClear(pair.blocks[1]);
}

// Waits for the record's pending load: a single queued request is waited for
// directly, anything else through the handle layer.
template <class Record>
Record* CheckHandle(int type, int32_t handle) {
  HandleTypeEntry* entry = GetHandleTypeEntry(type);
  if (!entry || !entry->enabled || handle < 0) return nullptr;
  // A handle carries its type, so one of another type is refused here before its index is used on
  // this table.
  if (((uint32_t)handle & (uint32_t)kHandleTypeMask) != entry->typeBits) return nullptr;
  const int32_t index = handle & kHandleIndexMask;
  if (index >= entry->maxCount) return nullptr;
  HandleRecordHeader* record = entry->records[index];
  // The check number separates successive users of one slot: an old handle whose index is in use
  // again fails when the numbers differ.
  if (!record || (record->checkNumber << kHandleCheckShift) != ((uint32_t)handle & (uint32_t)kHandleCheckMask)) {
    return nullptr;
  }
  if (record->asyncCount != 0) {
    const int waited = record->asyncCount <= 1 && record->asyncRequest >= 0 ? WaitASyncLoadRequest(record->asyncRequest)
                                                                            : ValidateHandleWaitLoad(handle);
    if (waited < 0) return nullptr;
    // Read again because the slot may have been emptied during the wait; the earlier pointer must
    // not be used past this point.
    record = entry->records[index];
    if (!record) return nullptr;
  }
  return reinterpret_cast<Record*>(record);
}

// The block chosen by (frame, mesh) as the auxiliary and chained releases
// choose it; false when an index is out of range.
struct BlockChoice {
  // After a successful choice exactly one of aux4 and aux2 is set, aux2 for a mesh and aux4 for a
  // model or frame, while chained is set in every case.
  ModelAuxBlocks4* aux4 = nullptr;
  ModelAuxBlocks2* aux2 = nullptr;
  ModelChainedBlock** chained = nullptr;
};

// A negative index means that level is not chosen: (-1, -1) is the model itself, (2, -1) its frame
// 2, (-1, 3) mesh 3 of the whole model and (2, 3) mesh 3 counted from the first mesh of frame 2.
bool ChooseBlock(ModelRecord* model, int frame, int mesh, BlockChoice* choice) {
  ModelBaseRecord* base = model->base;
  if (frame < 0 && mesh < 0) {
    *choice = {&model->aux, nullptr, &model->chained};
    return true;
  }
  if (frame >= 0 && mesh < 0) {
    if (!base || frame >= base->frameCount) return false;
    ModelFrame& f = model->frames[frame];
    *choice = {&f.aux, nullptr, &f.chained};
    return true;
  }
  ModelMesh* target;
  if (base && frame >= 0 && frame < base->frameCount) {
    ModelFrame& f = model->frames[frame];
    if (mesh >= f.base->meshCount) return false;
    target = f.firstMesh + mesh;
  } else {
    if (!base || mesh >= base->meshCount) return false;
    target = model->meshes + mesh;
  }
  *choice = {nullptr, &target->aux, &target->chained};
  return true;
}

void FreeAux(int32_t& present, void*& block) {
  if (block) FreeAndClear(block);
  // Cleared even when there was no block, so the flag never outlasts the pointer.
  present = 0;
}

void FreeChainedBlock(ModelChainedBlock*& slot) {
  ModelChainedBlock* block = slot;
  // The owner's pointer is cleared before anything is freed, so a second release of the same slot
  // finds null and returns. Each link's next pointer is read before the link goes.
  slot = nullptr;
  if (!block) return;
  for (ModelChainBlock* link = block->chain; link;) {
    ModelChainBlock* next = link->next;
    FreeTagged(link);
    link = next;
  }
  FreeTagged(block);
}

// The (a, b) order every auxiliary release walks.
constexpr int kAuxOrder[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

}  // namespace

ModelDrawSettings& GetModelDrawSettings() { return g_DrawSettings; }
bool IsModelSystemInitialized() { return g_Model.initialized; }

ModelRecord* CheckModelHandle(int32_t model) { return CheckHandle<ModelRecord>(kModelHandleType, model); }
ModelBaseRecord* CheckModelBaseHandle(int32_t base) {
  return CheckHandle<ModelBaseRecord>(kModelBaseHandleType, base);
}

int InitializeModelSystem() {
  // Returns 0 here as well, so success does not mean that the types are registered;
  // IsModelSystemInitialized tells that.
  if (g_Model.initialized || !IsHardwareInUse() || FrontView().settings->hardwareRefused) return 0;
  RegisterHandleType(kModelBaseHandleType, (int32_t)sizeof(ModelBaseRecord), kModelHandleMaxCount, ReturnZero,
                     ReleaseModelBaseRecord, nullptr, RZ_W("ModelBase"));
  RegisterHandleType(kModelHandleType, (int32_t)sizeof(ModelRecord), kModelHandleMaxCount, ReturnZero, ReleaseModelRecord,
                     nullptr, RZ_W("Model"));
  g_Model.reserved64[0] = g_Model.reserved64[1] = g_Model.reserved64[2] = 0;
  g_Model.reserved32[0] = g_Model.reserved32[1] = g_Model.reserved32[2] = 0;
  g_Model.limitAngle = 1.5620697f;
  ModelBuiltinGraphs& graphs = GetModelBuiltinGraphs();
  graphs.white = graphs.steppedRamp = graphs.smoothRamp = -1;
  g_Model.initialized = true;
  return 0;
}

int TerminateModelSystem() {
  if (!g_Model.initialized) return 0;
  // Models go before bases, because releasing a model reads its base's counts, unlinks it from the
  // base's list and gives up its hold on the base handle.
  DeleteAllModels();
  // Every base goes, whatever holders its count still claims: after the
  // models only creators can hold one, and none outlives the facility.
  ForEachLiveHandle(kModelBaseHandleType,
                    [](HandleRecordHeader* record) { reinterpret_cast<ModelBaseRecord*>(record)->useCount = 1; });
  // With the count at 1, the decrement in ReleaseModelBaseRecord reaches 0 and the full release
  // runs instead of the early return.
  DeleteAllModelBases();
  FreeModelMeshLists();
  Model_Hardware_FreeCommonBuffer();
  // The types stay registered until here because the release callbacks look up their own handles
  // through CheckHandle. The initialized flag is cleared last for a like reason: DetachModelAnim
  // refuses to work without it.
  UnregisterHandleType(kModelHandleType);
  UnregisterHandleType(kModelBaseHandleType);
  FreeAndClear(g_Model.workBlock);
  g_Model.initialized = false;
  return 0;
}

int DeleteAllModels() { return FreeAllTypedHandles(kModelHandleType, nullptr); }
int DeleteAllModelBases() { return FreeAllTypedHandles(kModelBaseHandleType, nullptr); }

int ReleaseModelBaseRecord(HandleRecordHeader* header) {
  ModelBaseRecord* base = reinterpret_cast<ModelBaseRecord*>(header);
  // While holders remain, only the count changes and 1 is returned: a count of 3 drops to 2 and
  // every block stays. The last holder brings it to 0 and the release goes on.
  if (--base->useCount > 0) return 1;
  Model_Hardware_ReleaseModelBaseBuffers(base->header.handle);
  Model_Hardware_NoOp(base);
  FreeTagged(base->secondDataBlock);
  for (uint64_t& value : base->secondDataValues) value = 0;
  const int deferGraphs = IsASyncLoadEnabled() ? 1 : 0;
  for (int32_t i = 0; i < base->textureCount; ++i) {
    ModelBaseTexture& texture = base->textures[i];
    FreePair(texture.pair0);
    FreeTypedHandle(texture.graph, deferGraphs, 0);
    texture.graph = 0;
    FreePair(texture.pair2);
    FreePair(texture.pair1);
    FreeAndClear(texture.single1);
    FreeAndClear(texture.single2);
  }
  // The array goes only after the loop has released what its entries hold; an array not allocated
  // on its own is left alone.
  if (base->texturesOwned) FreeAndClear(base->textures);
  for (int32_t i = 0; i < base->shapeMeshCount; ++i) {
    ModelBaseShapeMesh& shapeMesh = base->shapeMeshes[i];
    if (shapeMesh.verticesOwned) FreeAndClear(shapeMesh.vertices);
  }
  for (int32_t i = 0; i < base->frameCount; ++i) {
    ModelBaseFrame& frame = base->frames[i];
    if (frame.normalsOwned) FreeAndClear(frame.normals);
  }
  for (int32_t i = 0; i < base->meshCount; ++i) {
    ModelBaseMesh& mesh = base->meshes[i];
    if (mesh.verticesOwned) FreeAndClear(mesh.vertices);
  }
  for (int32_t i = 0; i < base->triangleListCount; ++i) {
    ModelBaseTriangleList& list = base->triangleLists[i];
    if (list.meshVertexIndexOwned) FreeAndClear(list.meshVertexIndex);
    if (list.positionsOwned) FreeAndClear(list.positions);
    Model_Hardware_FreeTriangleListWork(&list);
  }
  for (int32_t i = 0; i < base->extraRecordCount; ++i) {
    ModelBaseExtraRecord& extra = base->extraRecords[i];
    if (!extra.owned) continue;
    FreeAndClear(extra.blocks[0]);
    FreeAndClear(extra.blocks[1]);
  }
  // The next pointer is read before the link holding it is freed.
  for (ModelChainBlock* link = base->blockChain; link;) {
    ModelChainBlock* next = link->next;
    FreeTagged(link);
    link = next;
  }
  base->blockChain = nullptr;
  // The frames, meshes and triangleLists arrays get no free of their own here, so this block goes
  // last, after the loops that read them.
  FreeAndClear(base->dataBlock);
  return 0;
}

int ReleaseModelRecord(HandleRecordHeader* header) {
  ModelRecord* model = reinterpret_cast<ModelRecord*>(header);
  ModelBaseRecord* base = model->base;
  // Without a base there are no counts to walk the other parts by, so only the record's own block
  // is freed.
  if (!base) {
    FreeAndClear(model->dataBlock);
    return 0;
  }
  const int32_t handle = model->header.handle;
  // Detaching reads the attachments, frames and tracks, so it comes before any of them is freed.
  // It finds the model by handle, as the block releases below do, so the handle must still resolve
  // while this callback runs.
  for (int32_t slot = 0; slot < model->attachmentCount; ++slot) DetachModelAnim(handle, slot);
  Model_Hardware_ReleaseModelBuffers(handle);
  FreeAndClear(model->attachments);

  for (const auto& ab : kAuxOrder) {
    // The order of kAuxOrder visits the indexes 0, 2, 1, 3.
    const int index = ab[0] * 2 + ab[1];
    if (model->aux.present[index]) FreeAux(model->aux.present[index], model->aux.blocks[index]);
  }
  for (int32_t frame = 0; frame < base->frameCount; ++frame) {
    for (const auto& ab : kAuxOrder) ReleaseModelAuxBlock(handle, frame, ab[0], ab[1], -1);
  }
  for (int32_t mesh = 0; mesh < base->meshCount; ++mesh) {
    // A mesh has two blocks, chosen by a alone, so the passes with b = 1 come to slots already
    // emptied and only clear the flag again.
    for (const auto& ab : kAuxOrder) ReleaseModelAuxBlock(handle, -1, ab[0], ab[1], mesh);
  }

  FreeChainedBlock(model->chained);
  for (int32_t frame = 0; frame < base->frameCount; ++frame) ReleaseModelChainedBlock(handle, frame, -1);
  for (int32_t mesh = 0; mesh < base->meshCount; ++mesh) ReleaseModelChainedBlock(handle, -1, mesh);

  if (base->rigidBodyCount) ReleaseModelPhysics(model);

  for (int32_t i = 0; i < base->textureCount && model->textures; ++i) {
    ModelTexture& texture = model->textures[i];
    // Only a texture with an image of its own has anything to release; the others leave the base's
    // graph to the base.
    if (!texture.ownImage) continue;
    for (void*& block : texture.ownBlocksA) FreeAndClear(block);
    for (void*& block : texture.ownBlocksB) FreeAndClear(block);
    FreeTypedHandle(texture.ownGraph, 0, 0);
    texture.ownGraph = -1;
    texture.ownImage = 0;
  }
  if (model->texturesOwned) FreeAndClear(model->textures);

  // Takes the model out of the base's two-way list. The ends move inward: removing the last model
  // makes its predecessor the last, and removing the only one leaves both ends null.
  if (model->previousModel) model->previousModel->nextModel = model->nextModel;
  if (model->nextModel) model->nextModel->previousModel = model->previousModel;
  if (base->lastModel == model) base->lastModel = model->previousModel;
  if (base->firstModel == model) base->firstModel = model->nextModel;
  --base->modelCount;

  // Gives up this model's hold on the base. If it was the last one the base record is released, so
  // base must not be touched after this line; the unlinking and the count above have to come
  // first.
  FreeTypedHandle(model->baseHandle, IsASyncLoadEnabled() ? 1 : 0, 0);
  FreeAndClear(model->dataBlock);
  return 0;
}

int DetachModelAnim(int32_t handle, int slot) {
  if (!g_Model.initialized) return -1;
  ModelRecord* model = CheckModelHandle(handle);
  if (!model || slot < 0 || slot >= model->attachmentCount) return -1;
  ModelAnimAttachment& attachment = model->attachments[slot];
  // A slot that is not in use skips the clean-up, but the two state bytes at the end are reset all
  // the same.
  if (attachment.inUse) {
    if (ModelAnimDescription* data = attachment.data) {
      for (int32_t i = 0; i < data->entryCount; ++i) {
        ModelFrame* frame = data->entries[i];
        if (!frame) continue;
        // Each frame this animation drove is marked as changed, so its matrix is not kept from the
        // animation that is going away. This must come before the description, which lists those
        // frames, is freed.
        frame->model->matrixState = 0;
        SetModelChangeBits(frame->matrixChange, frame->matrixFlags);
      }
    }
    FreeAndClear(attachment.data);
    attachment.inUse = 0;
    const int32_t frameCount = model->base ? model->base->frameCount : 0;
    for (int32_t frame = 0; frame < frameCount; ++frame) {
      // Tracks are laid out frame by frame, attachmentCount to a frame: with 4 attachments, slot 1
      // of frame 2 is entry 2 x 4 + 1 = 9.
      ModelFrameAnimTrack& track = model->frameTracks[frame * model->attachmentCount + slot];
      track.present = 0;
      track.state = nullptr;
      track.shapeRates = nullptr;
    }
    model->shapeVerticesChanged = 1;
    for (int32_t frame = 0; frame < frameCount; ++frame) {
      // Only frames with shapes need the mark, as the detached animation may have supplied some of
      // their shape rates.
      if (model->frames[frame].base->shapeCount) model->frames[frame].shapeChanged = 1;
    }
    --model->usedAttachments;
  }
  model->attachmentState = 0;
  model->matrixState = 0;
  return 0;
}

int ReleaseModelAuxBlock(int32_t handle, int frame, int a, int b, int mesh) {
  ModelRecord* model = CheckModelHandle(handle);
  if (!model) return -1;
  // Any nonzero value counts as 1, which keeps the index 2a + b within 0 to 3: a = 5, b = 0
  // chooses block 2.
  a = a ? 1 : 0;
  b = b ? 1 : 0;
  BlockChoice choice;
  if (!ChooseBlock(model, frame, mesh, &choice)) return -1;
  if (choice.aux4) {
    FreeAux(choice.aux4->present[a * 2 + b], choice.aux4->blocks[a * 2 + b]);
  } else {
    FreeAux(choice.aux2->present[a], choice.aux2->blocks[a]);
  }
  return 0;
}

int ReleaseModelChainedBlock(int32_t handle, int frame, int mesh) {
  ModelRecord* model = CheckModelHandle(handle);
  if (!model) return -1;
  BlockChoice choice;
  if (!ChooseBlock(model, frame, mesh, &choice)) return -1;
  FreeChainedBlock(*choice.chained);
  return 0;
}

void SetModelChangeBits(const ModelChangeInfo* info, uint32_t* flags) {
  // A set own bit is taken to mean that the whole mask is already in, which saves marking the same
  // change twice. It is the bit that ModelChanged tests.
  if (!info || !flags || (*flags & info->ownBit)) return;
  if (info->maskWords) {
    // The mask lets one change mark others with it: a mask word 0x7 sets three bits in one go. The
    // caller's flags must reach over wordCount words, not just the first.
    for (uint32_t i = 0; i < info->wordCount; ++i) flags[i] |= info->maskWords[i];
  } else {
    *flags |= info->ownBit;
  }
}

void ClearModelChangeBits(const ModelChangeInfo* info, uint32_t* flags) {
  if (!info || !flags) return;
  if (info->maskWords) {
    // Takes away the whole mask, not just the own bit: with the mask 0x7, flags of 0xF become 0x8.
    // Bits in the mask that other changes had set are cleared too.
    for (uint32_t i = 0; i < info->wordCount; ++i) flags[i] &= ~info->maskWords[i];
  } else {
    *flags &= ~info->ownBit;
  }
}

}  // namespace ReRaz
