// Shader handles and the user shader selection, and the other graphics
// resource handle types graphics start registers (vertex and index buffers,
// shader constant buffers, shadow maps). The renderers own the device objects
// behind the records; this module owns the handles' life and the selection.
#pragma once

#include <cstdint>

#include "Core/RzHandle.h"

namespace ReRaz {

// The handle types of the graphics resources, as graphics start registers them.
enum GraphicsResourceHandleType : int {
  kShaderHandleType = 12,
  kVertexBufferHandleType = 15,
  kIndexBufferHandleType = 16,
  kShadowMapHandleType = 18,
  kShaderConstantBufferHandleType = 19,
};
constexpr int kUserShaderTextureSlots = 16;

// The front-end's view of a Shader record; the renderer keeps its device
// object in the field after the code and may use the rest of the 184 bytes.
struct ShaderRecord {
  HandleRecordHeader header;
  int32_t kind;  // 0 vertex, 1 pixel, 2 geometry
  int32_t codeSize;
  void* code;  // the renderer's copy, freed with the handle
  void* platformData;
  uint8_t platformArea[184 - 128 - 24];
};
static_assert(sizeof(ShaderRecord) == 184, "ShaderRecord layout");

// Vertex and index buffer records (the renderer's buffer after the CPU copy).
struct BufferRecord {
  HandleRecordHeader header;
  int32_t elementSize;
  int32_t elementCount;
  void* keptData;
  void* platformData;
  uint8_t platformArea[168 - 128 - 24];
};
static_assert(sizeof(BufferRecord) == 168, "BufferRecord layout");

// The first fields of a ShadowMap record, the front-end's part; the
// renderers keep their device objects after it, within the record's size.
constexpr int32_t kShadowMapRecordSize = 1232;
struct ShadowMapHead {
  HandleRecordHeader header;
  int32_t floatFormat;
  int32_t bitDepth;
  int32_t colorFormatIndex;
  int32_t depthFormatIndex;
  int32_t width, height;
  float lightViewProjection[16];  // row-major
  float shaderParams[2];          // depth adjustment and gradation
};

// What the renderers read when a draw uses user shaders (0 = none).
struct UserShaderSelection {
  int32_t vertexShader;
  int32_t pixelShader;
  int32_t geometryShader;
  int32_t textures[kUserShaderTextureSlots];
};
extern UserShaderSelection g_UserShaders;

// Registers types 12, 15, 16, 18 and 19 with their callbacks (graphics start).
void RegisterGraphicsResourceHandleTypes();

ShaderRecord* GetShaderRecord(int32_t shader, int noWait);
HandleRecordHeader* GetShadowMapRecord(int32_t shadowMap, int noWait);
int SetIndexBufferData(int start, const void* data, int count, int32_t buffer);
int CopyVertexBufferContents(int start, const void* data, int count, int32_t buffer);

int InitBufferHandleRecord(HandleRecordHeader* record);
int TerminateShaderHandle(HandleRecordHeader* record);
int TerminateBufferHandle(HandleRecordHeader* record);
int TerminateShaderConstantBufferHandle(HandleRecordHeader* record);

}  // namespace ReRaz
