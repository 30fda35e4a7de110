// The shape refresh's common half (see the header).
#include "RzModelRefresh.h"

#include <cstring>

namespace ReRaz {

namespace {

// Rebuilds a model's morphed vertices in two passes. The first copies base positions and normals
// into the shape vertices of each flagged mesh. The second goes frame by frame, adding weighted
// shape offsets on top and passing the triangle lists to the writer. Blending only accumulates, so
// the reset has to come first, and it reads the frame flags that the second pass clears.
void ResetMesh(const ModelBaseMesh& mesh, ModelShapeVertex* vertices) {
  const ModelBaseFrame& frame = *mesh.frame;
  for (int32_t v = 0; v < mesh.vertexCount; ++v) {
    const auto* record = reinterpret_cast<const ModelBaseMeshVertex*>(static_cast<const uint8_t*>(mesh.vertices) +
                                                                      (size_t)mesh.vertexRecordSize * v);
    std::memcpy(vertices[v].position,
                static_cast<const uint8_t*>(frame.positions) + (size_t)frame.positionStride * record->positionIndex, 12);
    std::memcpy(vertices[v].normal, static_cast<const uint8_t*>(frame.normals) + 36 * (size_t)record->normalIndex, 12);
  }
}

// Mode 1 takes the shape's own rate alone; mode 0 adds each usable track's value times its blend
// rate, so 0.2 with a track of 0.5 at blend rate 0.4 gives 0.4. Other modes report not applied.
float EffectiveRate(const ModelRecord& model, int32_t frame, const ModelShape& shape, int32_t index, bool* applied) {
  *applied = true;
  if (shape.rateMode == 1) return shape.rate;
  if (shape.rateMode != 0) {
    *applied = false;
    return 0.0f;
  }
  float rate = shape.rate;
  for (int32_t a = 0; a < model.attachmentCount; ++a) {
    // Tracks lie in rows of attachmentCount per frame: with 3 attachments, frame 2 and attachment
    // 1 give index 7.
    const ModelFrameAnimTrack& track = model.frameTracks[frame * model.attachmentCount + a];
    if (!track.present || model.attachments[a].shapeExclusion || !track.state) continue;
    rate += static_cast<const float*>(track.state)[index] * track.blendRate;
  }
  return rate;
}

void Blend(ModelRecord& model, int32_t f) {
  const ModelBaseRecord& base = *model.base;
  const ModelFrame& frame = model.frames[f];
  for (int32_t j = 0; j < frame.base->shapeCount; ++j) {
    const ModelShape& shape = frame.shapes[j];
    bool applied;
    const float rate = EffectiveRate(model, f, shape, j, &applied);
    // The negated comparison also drops a NaN rate, and negative rates never blend.
    if (!applied || !(rate >= kModelMinShapeRate) || !shape.base) continue;
    for (int32_t s = 0; s < shape.base->meshCount; ++s) {
      const ModelBaseShapeMesh& target = shape.base->meshes[s];
      // The pointer difference is the mesh's index, which also selects the matching entry in
      // model.meshes.
      const ptrdiff_t mesh = target.target - base.meshes;
      if (mesh < 0 || mesh >= base.meshCount) continue;
      ModelShapeVertex* vertices = model.meshes[mesh].shapeVertices;
      if (!vertices) continue;
      for (uint32_t v = 0; v < target.vertexCount; ++v) {
        const ModelBaseShapeVertex& offset = target.vertices[v];
        if (offset.target < 0 || offset.target >= target.target->vertexCount) continue;
        ModelShapeVertex& out = vertices[offset.target];
        for (int c = 0; c < 3; ++c) {
          // Shapes touching the same vertex add up: base 1.0 with offset 2.0 at rate 0.5 becomes
          // 2.0. Normals are summed likewise and not renormalised here.
          out.position[c] = rate * offset.position[c] + out.position[c];
          out.normal[c] = rate * offset.normal[c] + out.normal[c];
        }
      }
    }
  }
}

}  // namespace

int Model_RefreshShapeVertices(int32_t handle, const ModelRefreshWriter& writer) {
  if (!IsModelSystemInitialized()) return -1;
  ModelRecord* model = CheckModelHandle(handle);
  if (!model) return -1;
  if (!model->shapeVerticesChanged) return 0;
  model->shapeVerticesChanged = 0;
  const ModelBaseRecord& base = *model->base;
  for (int32_t i = 0; i < base.meshCount; ++i) {
    ModelMesh& mesh = model->meshes[i];
    if (base.meshes[i].hasShape && mesh.frame->shapeChanged && mesh.shapeVertices) {
      ResetMesh(base.meshes[i], mesh.shapeVertices);
    }
  }
  for (int32_t f = 0; f < base.frameCount; ++f) {
    ModelFrame& frame = model->frames[f];
    if (!frame.base->shapeCount || !frame.shapeChanged) continue;
    frame.shapeChanged = 0;
    // With shapes off the lists are still written, so the reset base shape reaches the writer.
    if (!model->shapesOff) Blend(*model, f);
    for (int32_t m = 0; m < frame.base->meshCount; ++m) {
      const ModelBaseMesh& mesh = frame.base->firstMesh[m];
      if (!mesh.hasShape) continue;
      ModelMesh& own = frame.firstMesh[m];
      for (int32_t l = 0; l < mesh.triangleListCount; ++l) {
        writer.write(writer.context, own, mesh.firstTriangleList[l], own.firstTriangleList[l]);
      }
    }
  }
  return 0;
}

}  // namespace ReRaz
