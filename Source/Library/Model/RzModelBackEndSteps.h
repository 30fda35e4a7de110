// The steps both hardware model back ends take alike: the device set-up each
// model draw starts with, the walk of a base's models and the release of a
// base's buffers. Included by the renderers' model draw and buffer sources.
#pragma once

#include <cstdint>

#include "Core/RzHandle.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Model/RzModel.h"
#include "Model/RzModelBackEnd.h"

namespace ReRaz {

// A hardware renderer's device calls for the set-up each model draw starts
// with; their results are not read.
struct ModelDeviceCalls {
  int (*beforeDepth)();  // the renderer's own step before the depth settings, or null
  int (*setDepthEnable)(int enable);
  int (*setDepthWriteEnable)(int enable);
  int (*setDepthFunc)(int function);
  int (*setDepthBias)(int bias);
  int (*afterDepth)();  // the renderer's own step after the depth settings, or null
  int (*refreshFogEnable)();
  int (*setMaxAnisotropy)(int value, int sampler);
  int (*setFillMode)(int mode);
  int solidFill, wireframeFill;  // the device's fill-mode values
};

// The samplers a model's textures are bound to.
constexpr int kModelDrawSamplers = 3;

// The device set-up each model draw starts with: the pending draws out, the
// lights on the device, then the model's depth settings, fog, anisotropy and
// fill mode through the renderer's constant calls D (direct calls, no table
// at run time); last the front-end hears that the model draw took the device.
template <const ModelDeviceCalls& D>
void SetupModelDrawDevice(const ModelRecord& model) {
  FlushAllDrawBatches();
  ApplyLightsToDevice();
  GetModelDrawSettings().worldIsIdentity = 0;
  if constexpr (D.beforeDepth != nullptr) D.beforeDepth();
  D.setDepthEnable(model.depthEnable);
  D.setDepthWriteEnable(model.depthWriteEnable);
  D.setDepthFunc(model.depthFunction);
  D.setDepthBias(model.depthBias);
  if constexpr (D.afterDepth != nullptr) D.afterDepth();
  D.refreshFogEnable();
  for (int sampler = 0; sampler < kModelDrawSamplers; ++sampler) D.setMaxAnisotropy(model.maxAnisotropy, sampler);
  D.setFillMode(model.wireframe ? D.wireframeFill : D.solidFill);
  NoticeModelDrawTakesDevice();
}

// Calls visit(handle) for every loaded Model that instances the base, lowest
// slot first (the highest is re-read after each call: a call may add models).
template <class Visit>
void ForEachModelOf(const ModelBaseRecord* base, Visit visit) {
  HandleTypeEntry* entry = GetHandleTypeEntry(kModelHandleType);
  if (!entry || !entry->enabled || !entry->records) return;
  for (int32_t i = entry->lowestIndex; i <= entry->highestIndex && i < entry->maxCount; ++i) {
    auto* model = reinterpret_cast<ModelRecord*>(entry->records[i]);
    if (model && model->header.asyncCount == 0 && model->base == base) visit(model->header.handle);
  }
}

// A base's buffers released: the renderer's tearDown(base) while they are
// built, then the buffers of every Model of it; -1 for a bad handle.
template <class TearDown>
int ReleaseModelBaseBuffersWith(int32_t handle, TearDown tearDown) {
  ModelBaseRecord* base = CheckModelBaseHandle(handle);
  if (!base) return -1;
  if (!base->buffersBuilt) return 0;
  tearDown(base);
  base->buffersBuilt = 0;
  ForEachModelOf(base, [](int32_t model) { Model_Hardware_ReleaseModelBuffers(model); });
  return 0;
}

}  // namespace ReRaz
