// The shape (morph) refresh both model back ends share: the marked model's
// flagged meshes reset to their base positions, the shape rates of its
// flagged frames blended in on the CPU, and each triangle list of those
// meshes handed to the back end's writer. Called by the back ends'
// RefreshModelVertices entries.
#pragma once

#include <cstdint>

#include "RzModel.h"

namespace ReRaz {

// Writes one list of a refreshed mesh (the morphed positions are the mesh's
// shape vertices).
struct ModelRefreshWriter {
  void (*write)(void* context, ModelMesh& mesh, const ModelBaseTriangleList& list, ModelTriangleList& own);
  void* context;
};

// 0 when done or nothing was marked; -1 for a model system not started, a
// bad handle or a failed wait.
int Model_RefreshShapeVertices(int32_t model, const ModelRefreshWriter& writer);

// Rates below this are passed over.
constexpr float kModelMinShapeRate = 1e-7f;

}  // namespace ReRaz
