// What both hardware renderers' tables (RzD3D11BackEnd.cpp, RzD3D9BackEnd.cpp)
// fill alike: the rows of GraphicsBackEndOps (RzGraphicsDispatch.h) they
// answer with an entry point of the row's own name after their prefix
// (Graphics_D3D11_Present, Graphics_D3D9_Present), the row families they fill
// from shared templates, the rows they adapt alike and the mask rows, which
// neither has buffers for. Each renderer fills them with one line and writes
// by hand only the rows it adapts its own way and those it has alone.
#pragma once

#include "Graphics/RzGraphicsDispatch.h"

namespace ReRaz {

// A hardware renderer's table begun: its name, the size of its texture
// record and the front-screen timer after a target change.
template <class TextureRecord>
GraphicsBackEndOps HardwareBackEndOps(const char* name) {
  GraphicsBackEndOps o{};
  o.name = name;
  o.textureRecordSize = (int32_t)sizeof(TextureRecord);
  o.AfterSetDrawTarget = ArmFlipTimerOnFront;
  return o;
}

// The rows both renderers adapt alike from entry points of theirs: the three
// draw-colour notices only say that the colour changed, and neither the step
// before the flip nor the fill of a graph takes the front-end's flag.
template <int (*UpdateDrawColor)(), int (*BeforeFlip)(), int (*FillGraph)(GraphRecord*, int, int, int, int)>
void FillHardwareAdapters(GraphicsBackEndOps* o) {
  o->UpdateDrawColorForBlend = [](int, int) { return UpdateDrawColor(); };
  o->UpdateDrawColorPacked = [](uint32_t) { return UpdateDrawColor(); };
  o->UpdateDrawColor = [](int, int, int) { return UpdateDrawColor(); };
  o->BeforeFlip = [](int) { return BeforeFlip(); };
  o->FillGraph = [](GraphRecord* graph, int r, int g, int b, int a, int) { return FillGraph(graph, r, g, b, a); };
}

// The mask rows: neither renderer ever makes a mask screen, so there are no
// mask buffers to make, fill or draw into; making them fails.
inline void FillNoMaskBufferOps(GraphicsBackEndOps* o) {
  o->Mask_BeginRect = [](const PixelRect*) { return 0; };
  o->Mask_ApplyToRect = [](const PixelRect*) { return 0; };
  o->Mask_ReleaseAll = [] { return 0; };
  o->Mask_ReleaseForResize = [] { return 0; };
  o->Mask_CreateBuffers = [](int, int) { return -1; };
  o->Mask_UploadMaskData = [](const PixelRect*) { return 0; };
  o->Mask_SelectDrawTarget = [](int) { return 0; };
}

}  // namespace ReRaz

#define RZ_HARDWARE_SHARED_OPS(X, Prefix) \
  X(Prefix, Initialize)                   \
  X(Prefix, AfterDeviceSetup)             \
  X(Prefix, Reinitialize)                 \
  X(Prefix, Terminate)                    \
  X(Prefix, CheckCompressedTransfer)      \
  X(Prefix, RefreshFogEnable)             \
  X(Prefix, BltBmpOrBaseImageToGraph3)    \
  X(Prefix, CreateGraphTexture)           \
  X(Prefix, ReleaseGraphTextures)         \
  X(Prefix, ClearDrawScreen)              \
  X(Prefix, GetPixel)                     \
  X(Prefix, UnlockDrawScreen)             \
  X(Prefix, SyncDrawTargets)              \
  X(Prefix, SetRenderTargetSlot)          \
  X(Prefix, ApplyDepthBuffer)             \
  X(Prefix, Present)                      \
  X(Prefix, SetFullscreenState)           \
  X(Prefix, DrawCircle)                   \
  X(Prefix, DrawCircleThick)              \
  X(Prefix, DrawThickLine)                \
  X(Prefix, ReapplyRenderState)           \
  X(Prefix, SetBlendGraph)                \
  X(Prefix, SetDrawAddColor)              \
  X(Prefix, SetDrawArea)                  \
  X(Prefix, DeviceState_SetLighting)      \
  X(Prefix, Shader_Create)                \
  X(Prefix, Shader_Release)               \
  X(Prefix, GetShaderVersionLevel)        \
  X(Prefix, ShaderConstantBuffer_Release) \
  X(Prefix, ReleaseBufferHandle)          \
  X(Prefix, ReleaseDeviceObjects)         \
  X(Prefix, Filter_Begin)                 \
  X(Prefix, Filter_PassBegin)             \
  X(Prefix, Filter_PassEnd)

// The renderers' fills of whole row families, Prefix##Fill(GraphicsBackEndOps*):
// the filters' (RzFilterPassSet.h), the graph draws' and the lines' and rectangles'
// (RzGraphDrawPlace.h).
#define RZ_HARDWARE_SHARED_FILLS(X, Prefix) \
  X(Prefix, FillFilterOps)                  \
  X(Prefix, FillGraphDrawOps)               \
  X(Prefix, FillShapeDrawOps)

#define RZ_HARDWARE_FILL_ROW(Prefix, Name) o.Name = Prefix##Name;
#define RZ_HARDWARE_CALL_FILL(Prefix, Fill) Prefix##Fill(&o);

// Every row both renderers fill alike into the table `o` of the caller's
// scope, from the entry points named after Prefix (Graphics_D3D11_).
#define RZ_HARDWARE_FILL_SHARED(Prefix)                     \
  RZ_HARDWARE_SHARED_OPS(RZ_HARDWARE_FILL_ROW, Prefix)      \
  RZ_HARDWARE_SHARED_FILLS(RZ_HARDWARE_CALL_FILL, Prefix)   \
  ReRaz::FillHardwareAdapters<Prefix##UpdateDrawColor, Prefix##BeforeFlip, Prefix##FillGraph>(&o); \
  ReRaz::FillNoMaskBufferOps(&o);
