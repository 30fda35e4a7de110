// Shader handles, the user shader selection and texture slots, and the
// callbacks of the graphics resource handle types.
#include "Graphics/RzShaderHandle.h"

#include "Core/RzASyncLoad.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzMemory.h"

namespace ReRaz {

// Creates shaders at once or through the asynchronous loader, keeps which shaders and textures
// user drawing selects, and passes buffer data on to the hardware renderer. Lookups of shader,
// buffer and shadow map handles go through TypedRecord, which checks the type and can wait for a
// pending load. RegisterGraphicsResourceHandleTypes must run before handles of these types are
// made, since it installs their record sizes and release callbacks and clears the selection.
UserShaderSelection g_UserShaders;

namespace {

// Returns null for a negative handle, another type or a handle without a record. Unless noWait is
// set, it first waits for pending loads, and it looks the record up again after each wait because
// the handle may have been freed meanwhile.
HandleRecordHeader* TypedRecord(int32_t handle, int type, int noWait) {
  if (handle < 0 || ((handle & kHandleTypeMask) >> kHandleTypeShift) != type) return nullptr;
  HandleRecordHeader* record = GetHandleRecord(handle);
  if (!record) return nullptr;
  if (!noWait && record->asyncCount != 0) {
    // A single outstanding load with a known request is waited for directly; whatever is still
    // pending afterwards is left to ValidateHandleWaitLoad.
    if (record->asyncCount == 1 && record->asyncRequest >= 0) WaitASyncLoadRequest(record->asyncRequest);
    record = GetHandleRecord(handle);
    if (record && record->asyncCount != 0 && ValidateHandleWaitLoad(handle) < 0) return nullptr;
    // A failed creation frees its handle.
    record = GetHandleRecord(handle);
  }
  return record;
}

// The arguments must be unpacked in exactly the order and widths in which the pack lambda of
// CreateShaderFromMemory writes them.
void CreateShaderTask(ASyncLoadRequest* request) {
  int32_t offset = 0;
  const int32_t handle = (int32_t)UnpackASyncArgInt32(request->arguments, &offset);
  const int kind = (int)UnpackASyncArgInt32(request->arguments, &offset);
  // Only the address travels in the request, so the caller's code must stay in memory until this
  // task has run.
  const void* code = (const void*)(uintptr_t)UnpackASyncArgInt64(request->arguments, &offset);
  const int size = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const int option = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const int result = Graphics_Hardware_Shader_Create(handle, kind, code, size, option, 1);
  // The result is stored before the count drops, so that whoever waits for the count finds it in
  // place. The handle of a failed creation is freed last, as the record is needed until then.
  if (HandleRecordHeader* record = GetHandleRecord(handle)) record->asyncResult = result;
  DecHandleASyncCount(handle);
  if (result < 0) FreeTypedHandle(handle, 0, 0);
}

int SelectUserShader(int32_t shader, int kind, int32_t* slot) {
  // Zero or a negative handle clears the selection and counts as success.
  if (shader <= 0) {
    *slot = 0;
    return 0;
  }
  const ShaderRecord* record = GetShaderRecord(shader, 0);
  // A shader of the wrong kind is refused and the earlier selection stays in force.
  if (!record || record->kind != kind) return -1;
  *slot = shader;
  return 0;
}

int SetBufferData(int start, const void* data, int count, int32_t handle, int type) {
  auto* record = reinterpret_cast<BufferRecord*>(TypedRecord(handle, type, 0));
  // The sum is taken in 64 bits because two large ints could overflow. With 100 elements, start 90
  // and count 10 is accepted, while count 11 is refused.
  if (!record || start < 0 || count < 0 || (int64_t)start + count > record->elementCount) return -1;
  if (record->keptData && count > 0) {
    // Positions count elements, so start 10 with 32-byte elements begins at byte 320 of the kept
    // copy.
    CopyBytes(static_cast<uint8_t*>(record->keptData) + (size_t)start * (size_t)record->elementSize, data,
              (size_t)count * (size_t)record->elementSize);
  }
  const int result = type == kIndexBufferHandleType ? Graphics_Hardware_IndexBuffer_SetData(record, start, data, count)
                                                    : Graphics_Hardware_VertexBuffer_SetData(record, start, data, count);
  return result < 0 ? -1 : 0;
}

}  // namespace

// ---- Handle types ----

void RegisterGraphicsResourceHandleTypes() {
  g_UserShaders = UserShaderSelection{};
  RegisterHandleType(kShaderHandleType, (int32_t)sizeof(ShaderRecord), 4096, InitBufferHandleRecord,
                     TerminateShaderHandle, nullptr, RZ_W("Shader"));
  RegisterHandleType(kShaderConstantBufferHandleType, 152, 32768, InitBufferHandleRecord,
                     TerminateShaderConstantBufferHandle, nullptr, RZ_W("ShaderConstantBuffer"));
  RegisterHandleType(kVertexBufferHandleType, (int32_t)sizeof(BufferRecord), 16384, InitBufferHandleRecord,
                     TerminateBufferHandle, nullptr, RZ_W("VertexBuffer"));
  RegisterHandleType(kIndexBufferHandleType, (int32_t)sizeof(BufferRecord), 16384, InitBufferHandleRecord,
                     TerminateBufferHandle, nullptr, RZ_W("IndexBuffer"));
  // Shadow maps are made and released by the renderers' shadow-map code.
  RegisterHandleType(kShadowMapHandleType, kShadowMapRecordSize, 8192, nullptr, nullptr, nullptr, RZ_W("ShadowMap"));
}

// The records are zero-filled; the renderers keep their objects in the
// fields after the front-end's, so nothing needs pointing.
int InitBufferHandleRecord(HandleRecordHeader*) { return 0; }

int TerminateShaderHandle(HandleRecordHeader* header) {
  auto* record = reinterpret_cast<ShaderRecord*>(header);
  const int32_t handle = header->handle;
  // A handle about to die must leave the selection, or a later draw would look up a shader that no
  // longer exists.
  if (g_UserShaders.vertexShader == handle) g_UserShaders.vertexShader = 0;
  if (g_UserShaders.pixelShader == handle) g_UserShaders.pixelShader = 0;
  if (g_UserShaders.geometryShader == handle) g_UserShaders.geometryShader = 0;
  if (record->code) RZ_FREE(record->code);
  // The pointer is cleared before the renderer's release gets the record, so that it cannot meet
  // freed memory there.
  record->code = nullptr;
  Graphics_Hardware_Shader_Release(record);
  return 0;
}

int TerminateBufferHandle(HandleRecordHeader* header) {
  Graphics_Hardware_ReleaseBufferHandle(header);
  return 0;
}

int TerminateShaderConstantBufferHandle(HandleRecordHeader* header) {
  Graphics_Hardware_ShaderConstantBuffer_Release(header);
  return 0;
}

// ---- Shaders ----

int32_t CreateShaderFromMemory(int kind, const void* code, int size, int option, int asyncFlag, int onLoadingThread) {
  if (!Graphics_Hardware_IsDeviceValid() || Graphics_Hardware_GetShaderVersionLevel() <= 0) return -1;
  if (!IsGraphicsInitialized()) return -1;
  const int32_t handle = AllocTypedHandle(kShaderHandleType, onLoadingThread, -1);
  if (handle < 0) return -1;
  // The kind is set before any load is queued, so it does not depend on when the task runs.
  reinterpret_cast<ShaderRecord*>(GetHandleRecord(handle))->kind = kind;
  if (asyncFlag && !onLoadingThread) {
    // Used twice: with a null block it only adds up the size of the arguments, then it writes them
    // into the request. One lambda for both keeps the size and the contents in step.
    auto pack = [&](uint8_t* block, int32_t* offset) {
      PackASyncArgInt32(block, offset, (uint32_t)handle);
      PackASyncArgInt32(block, offset, (uint32_t)kind);
      PackASyncArgInt64(block, offset, (uint64_t)(uintptr_t)code);
      PackASyncArgInt32(block, offset, (uint32_t)size);
      PackASyncArgInt32(block, offset, (uint32_t)option);
    };
    int32_t bytes = 0;
    pack(nullptr, &bytes);
    ASyncLoadRequest* request = AllocASyncLoadRequest(bytes);
    if (!request) {
      FreeTypedHandle(handle, 0, 0);
      return -1;
    }
    request->function = CreateShaderTask;
    int32_t offset = 0;
    pack(request->arguments, &offset);
    if (QueueASyncLoadRequestForHandle(handle, request) != 0) {
      // A request that could not be queued still belongs to this function, so it is freed together
      // with the handle.
      RZ_FREE(request);
      FreeTypedHandle(handle, 0, 0);
      return -1;
    }
    return handle;
  }
  const int result = Graphics_Hardware_Shader_Create(handle, kind, code, size, option, onLoadingThread);
  // As in CreateShaderTask, the pending count is lowered before a failure frees the handle.
  if (onLoadingThread) DecHandleASyncCount(handle);
  if (result < 0) {
    FreeTypedHandle(handle, 0, 0);
    return -1;
  }
  return handle;
}

int32_t CreatePixelShaderFromMemory(const void* code, int size) {
  return CreateShaderFromMemory(1, code, size, 0, IsASyncLoadEnabled(), 0);
}

ShaderRecord* GetShaderRecord(int32_t shader, int noWait) {
  // The cast holds because the header is the first member of ShaderRecord.
  return reinterpret_cast<ShaderRecord*>(TypedRecord(shader, kShaderHandleType, noWait));
}

HandleRecordHeader* GetShadowMapRecord(int32_t shadowMap, int noWait) {
  return TypedRecord(shadowMap, kShadowMapHandleType, noWait);
}

int SelectUserVertexShader(int32_t shader) { return SelectUserShader(shader, 0, &g_UserShaders.vertexShader); }
int SelectUserPixelShader(int32_t shader) { return SelectUserShader(shader, 1, &g_UserShaders.pixelShader); }

int BindUserShaderTexture(int slot, int32_t handle) {
  // The unsigned comparison also catches negative slots, since -1 becomes 4294967295.
  if ((unsigned)slot >= (unsigned)kUserShaderTextureSlots) return -1;
  // Unbinding stores 0, the value for an empty slot; GetUserShaderTextureSlot turns it back into
  // -1 for its caller.
  if (handle == -1) {
    g_UserShaders.textures[slot] = 0;
    return 0;
  }
  // Either a graph or a shadow map may be bound. If the handle is neither, the slot keeps its
  // earlier texture.
  if (!GetGraphRecord(handle, 0) && !GetShadowMapRecord(handle, 0)) return -1;
  g_UserShaders.textures[slot] = handle;
  return 0;
}

int32_t GetUserShaderTextureSlot(int slot) {
  if ((unsigned)slot >= (unsigned)kUserShaderTextureSlots) return -1;
  return g_UserShaders.textures[slot] > 0 ? g_UserShaders.textures[slot] : -1;
}

int QueryShadowMapSize(int32_t handle, int32_t* width, int32_t* height) {
  // The record is read through the front-end's leading fields only; either output may be null when
  // the caller does not need it.
  const auto* record = reinterpret_cast<const ShadowMapHead*>(GetShadowMapRecord(handle, 0));
  if (!record) return -1;
  if (width) *width = record->width;
  if (height) *height = record->height;
  return 0;
}

// ---- Buffers ----

int SetIndexBufferData(int start, const void* data, int count, int32_t buffer) {
  return SetBufferData(start, data, count, buffer, kIndexBufferHandleType);
}

int CopyVertexBufferContents(int start, const void* data, int count, int32_t buffer) {
  return SetBufferData(start, data, count, buffer, kVertexBufferHandleType);
}

}  // namespace ReRaz
