// The shader-constant bank of the Direct3D 9 renderer: every writer of shader
// constants (the engine's own state, the filter passes, model drawing, the
// caller's constants) writes into a usage layer, and for every register the
// device holds the value of the highest active layer that has set it. A
// register that no active layer sets keeps what the device last received.
//
// The bank is plain bookkeeping; it reaches the device through a sink the
// renderer installs (the host build's tests install a recording one).
#pragma once

#include <cstdint>

namespace ReRaz {

// Constant kinds: vertex float, integer, bool; pixel float, integer, bool.
enum ShaderConstantKind : int {
  kShaderConstantVertexFloat,
  kShaderConstantVertexInt,
  kShaderConstantVertexBool,
  kShaderConstantPixelFloat,
  kShaderConstantPixelInt,
  kShaderConstantPixelBool,
  kShaderConstantKindCount
};
constexpr int kShaderConstantLayers = 4;
constexpr int kShaderConstantMaxRegisters = 256;
constexpr int kShaderConstantMaxRanges = 256;

// Half-open register ranges [first, end), sorted, never overlapping or touching.
struct ShaderConstantRangeList {
  struct Range {
    uint16_t first;
    uint16_t end;
  };
  Range ranges[kShaderConstantMaxRanges];
  int32_t count;
};

struct ShaderConstantLayer {
  ShaderConstantRangeList used;
  int32_t registerCount;
  int32_t registerSize;  // bytes
  uint8_t values[kShaderConstantMaxRegisters][16];
};

// Where the bank's runs go. send: -1 when no device (nothing is sent and the
// device image stays as it was), else 0. `always` is set for the runs of a
// use-mask change, which reach the device even when shaders are not in use.
struct ShaderConstantSink {
  int (*deviceReady)();
  int (*send)(int kind, int first, const void* values, int count, bool always);
};

struct ShaderConstantBank {
  int32_t layerActive[kShaderConstantLayers];
  uint32_t useMask;
  ShaderConstantLayer layers[kShaderConstantKindCount][kShaderConstantLayers];
  uint8_t setFlags[kShaderConstantKindCount][kShaderConstantLayers][kShaderConstantMaxRegisters];
  uint8_t deviceImage[kShaderConstantKindCount][kShaderConstantMaxRegisters][16];
  uint8_t winner[kShaderConstantKindCount][kShaderConstantMaxRegisters];  // 255: none
  ShaderConstantSink sink;
};

// Registers and bytes per register of a kind.
int ShaderConstantRegisterCount(int kind);
int ShaderConstantRegisterSize(int kind);

// Every field 0, winners none, the kinds' sizes; the sink is kept. 0.
int Graphics_D3D9_ShaderConstant_Initialize(ShaderConstantBank* bank);
// Stores count registers into the layer (recordRange: the range joins the
// layer's list); an active layer's registers reach the device unless a
// higher active layer holds them. 0, -1 for a bad kind, layer or range.
int Graphics_D3D9_ShaderConstant_Set(ShaderConstantBank* bank, int kind, int layer, int first, const void* values,
                                     int count, int recordRange);
// The layer gives up the range; registers it held pass to the next lower
// layer that set them. 0 (-1 for bad arguments).
int Graphics_D3D9_ShaderConstant_ResetUseArea(ShaderConstantBank* bank, int kind, int layer, int first, int count);
// Activates the layers of the mask (bit L: layer L) and sends every run of
// registers whose winner changed to another layer. -1 without a device.
int Graphics_D3D9_ShaderConstant_SetUseMask(ShaderConstantBank* bank, uint32_t mask);
// Adds (add 1) or removes [first, first + count) in a range list; count 0
// does nothing. 0, -1 when the list is full.
int Graphics_D3D9_ShaderConstant_MarkUseArea(ShaderConstantRangeList* list, int add, int first, int count);
// Sends a run of registers (values null: gathered from each register's
// winner, the device image where none) and copies it into the device image.
// -1 without a device (nothing sent or copied).
int Graphics_D3D9_ShaderConstant_Upload(ShaderConstantBank* bank, int kind, int first, const void* values,
                                        int count);
// Sends the whole device image of every kind (a new device). -1 without a device.
int Graphics_D3D9_ShaderConstant_UploadDeviceImage(ShaderConstantBank* bank);

}  // namespace ReRaz
