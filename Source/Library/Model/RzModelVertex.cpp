// The model back ends' shared vertex work: position-record layouts, CPU
// skinning of a list and the shape refresh of a Model (see RzModelVertex.h).
#include "Model/RzModelVertex.h"

#include <cstring>

namespace ReRaz {

// Skins a triangle list's vertices on the CPU and rebuilds the shape-blended vertices of a model.
// SkinModelVertices sends a job to the double template or to the float run on ModelSkinRows; both
// find their fields through the layout table here. RefreshModelShapes checks the model system and
// handle, then the record version resets changed meshes to their base, lets BlendFrameShapes add
// weighted offsets and hands each triangle list to the writer. That order matters, because
// blending accumulates into the same shape vertices. The model's and the frames' changed flags
// decide what is redone.
ModelPositionLayout GetModelPositionLayout(const ModelBaseTriangleList& list) {
  switch (list.vertexType) {
    case 0: return {32, 0, 16, -1, -1, -1, -1};
    case 1: return {48, 16, 32, 0, -1, 44, -1};
    case 2: return {64, 48, 32, 0, 16, 44, 60};
    default: return {list.type3RecordSize, 0, 16, -1, -1, -1, -1};
  }
}

namespace {

// One (bone, weight) pair of a type-3 record.
struct SkinPair {
  // Eight bytes each, laid over the record from byte 32, so pair 2 starts at 32 + 2 * 8 = 48.
  int32_t bone;
  float weight;
};

// The blended matrix in float64 (weights widened), the products of a row
// summed in column order.
template <class T>
void SkinVertices(const ModelSkinJob& job) {
  const ModelBaseTriangleList& list = *job.list;
  const ModelPositionLayout layout = GetModelPositionLayout(list);
  const uint8_t* records = ModelPositionRecords(list.positions);
  const int32_t pairs = (int32_t)list.type3Pairs;
  auto valid = [&](int32_t bone) { return bone >= 0 && bone < job.matrixCount; };
  for (int32_t i = 0; i < list.vertexCount; ++i) {
    const uint8_t* record = records + (size_t)i * (uint32_t)layout.size;
    const SkinPair* pair = reinterpret_cast<const SkinPair*>(record + 32);
    if (pairs < 1 || !valid(pair[0].bone)) continue;
    T blended[12];
    const T* m;
    // The table's matrix is used in place here, without a copy, and later pairs are not read.
    if (pair[0].weight == 1.0f) {
      m = ModelMatrixElements<T>(*job.matrices[pair[0].bone]);
    } else {
      const T* first = ModelMatrixElements<T>(*job.matrices[pair[0].bone]);
      const T w0 = (T)pair[0].weight;
      for (int n = 0; n < 12; ++n) blended[n] = w0 * first[n];
      for (int32_t k = 1; k < pairs; ++k) {
        // Bone -1 ends the list, while another bone outside the table drops only its own pair. The
        // weights left are not rescaled: 0.5 and 0.25 with a third pair dropped blend to a total
        // of 0.75.
        if (pair[k].bone == -1) break;
        if (pair[k].weight == 0.0f || !valid(pair[k].bone)) continue;
        const T* add = ModelMatrixElements<T>(*job.matrices[pair[k].bone]);
        const T w = (T)pair[k].weight;
        for (int n = 0; n < 12; ++n) blended[n] += w * add[n];
      }
      m = blended;
    }
    // Replacement positions are tightly packed and indexed by vertex; the normal still comes from
    // the record.
    const float* p = job.ownPositions ? job.ownPositions + 3 * (size_t)i
                                      : reinterpret_cast<const float*>(record + layout.position);
    const float* nrm = reinterpret_cast<const float*>(record + layout.normal);
    const T x = p[0], y = p[1], z = p[2], nx = nrm[0], ny = nrm[1], nz = nrm[2];
    float out[6];
    for (int r = 0; r < 3; ++r) {
      // Sums stay in T and narrow to float only here. The fourth column, the translation, moves
      // the point but not the normal, which is not brought back to unit length.
      out[r] = (float)(m[r * 4] * x + m[r * 4 + 1] * y + m[r * 4 + 2] * z + m[r * 4 + 3]);
      out[3 + r] = (float)(m[r * 4] * nx + m[r * 4 + 1] * ny + m[r * 4 + 2] * nz);
    }
    std::memcpy(job.out + (size_t)i * job.outStride, out, sizeof out);
  }
}

// The shapes of one frame added to its meshes' shape vertices.
void BlendFrameShapes(ModelRecord* model, int32_t f) {
  ModelBaseRecord* base = model->base;
  ModelFrame& frame = model->frames[f];
  for (int32_t j = 0; j < frame.base->shapeCount; ++j) {
    const ModelShape& shape = frame.shapes[j];
    float rate = shape.rate;
    // Mode 0 adds the attachments' rates to the shape's own, mode 1 uses its own alone, and other
    // modes skip the shape. An own rate of 0.2 and a track rate of 0.5 at blend rate 0.6 give 0.2
    // + 0.3 = 0.5.
    if (shape.rateMode == 0) {
      for (int32_t a = 0; a < model->attachmentCount; ++a) {
        // Tracks are stored frame by frame, one per attachment: with 3 attachments, frame 2 and
        // attachment 1 use entry 2 * 3 + 1 = 7.
        const ModelFrameAnimTrack& track = model->frameTracks[f * model->attachmentCount + a];
        if (!track.present || !track.shapeRates || model->attachments[a].shapeExclusion) continue;
        rate += track.shapeRates[j] * track.blendRate;
      }
    } else if (shape.rateMode != 1) {
      continue;
    }
    // Negative totals also fall below this limit, so they add nothing.
    if (rate < 1e-7f || !shape.base) continue;
    for (int32_t k = 0; k < shape.base->meshCount; ++k) {
      const ModelBaseShapeMesh& target = shape.base->meshes[k];
      // The base mesh's place in its array also selects the model's own mesh, so it is
      // range-checked before use.
      const ptrdiff_t index = target.target - base->meshes;
      if (index < 0 || index >= base->meshCount) continue;
      ModelMesh& mesh = model->meshes[index];
      if (!mesh.shapeVertices) continue;
      for (uint32_t v = 0; v < target.vertexCount; ++v) {
        const ModelBaseShapeVertex& offset = target.vertices[v];
        // Targets past the mesh would write outside its shape vertices.
        if (offset.target < 0 || offset.target >= target.target->vertexCount) continue;
        ModelShapeVertex& out = mesh.shapeVertices[offset.target];
        for (int c = 0; c < 3; ++c) {
          // Adding to what is there lets several shapes act on one vertex, and relies on the
          // caller's reset to base.
          out.position[c] = rate * offset.position[c] + out.position[c];
          out.normal[c] = rate * offset.normal[c] + out.normal[c];
        }
      }
    }
  }
}

// The float32 run on ModelSkinRows: the steps of SkinVertices<float>.
void SkinVerticesFloat(const ModelSkinJob& job) {
  const ModelBaseTriangleList& list = *job.list;
  const ModelPositionLayout layout = GetModelPositionLayout(list);
  const uint8_t* records = ModelPositionRecords(list.positions);
  const int32_t pairs = (int32_t)list.type3Pairs;
  // The pair count belongs to the list, so without pairs no vertex can be skinned.
  if (pairs < 1) return;
  auto valid = [&](int32_t bone) { return bone >= 0 && bone < job.matrixCount; };
  for (int32_t i = 0; i < list.vertexCount; ++i) {
    const uint8_t* record = records + (size_t)i * (uint32_t)layout.size;
    const SkinPair* pair = reinterpret_cast<const SkinPair*>(record + 32);
    if (!valid(pair[0].bone)) continue;
    const float* first = job.matrices[pair[0].bone]->f;
    ModelSkinRows m = pair[0].weight == 1.0f ? ModelSkinRows::Of(first) : ModelSkinRows::Scaled(first, pair[0].weight);
    if (pair[0].weight != 1.0f) {
      for (int32_t k = 1; k < pairs; ++k) {
        if (pair[k].bone == -1) break;
        if (pair[k].weight == 0.0f || !valid(pair[k].bone)) continue;
        m.AddScaled(job.matrices[pair[k].bone]->f, pair[k].weight);
      }
    }
    const float* p = job.ownPositions ? job.ownPositions + 3 * (size_t)i
                                      : reinterpret_cast<const float*>(record + layout.position);
    float point[3], normal[3];
    std::memcpy(point, p, 12);
    std::memcpy(normal, record + layout.normal, 12);
    // Each vertex writes 24 bytes, so a stride below that would overlap its neighbour.
    m.Transform(point, normal, job.out + (size_t)i * job.outStride);
  }
}

}  // namespace

void SkinModelVertices(const ModelSkinJob& job) {
  // The flag must match how the matrices were filled, since the element accessors read the float
  // or double member unchecked.
  if (job.doublePrecision) {
    SkinVertices<double>(job);
  } else {
    SkinVerticesFloat(job);
  }
}

int RefreshModelShapes(int32_t handle, ModelRefreshWriter writer) {
  if (!IsModelSystemInitialized()) return -1;
  ModelRecord* model = CheckModelHandle(handle);
  if (!model) return -1;
  RefreshModelRecordShapes(model, writer);
  return 0;
}

void RefreshModelRecordShapes(ModelRecord* model, ModelRefreshWriter writer) {
  if (!model->shapeVerticesChanged) return;
  // Further calls return at once until the model is marked again.
  model->shapeVerticesChanged = 0;
  ModelBaseRecord* base = model->base;

  // All resets finish before any blending, as a frame's shapes may target any mesh of the base and
  // a later reset would wipe their offsets. The frame flags are still needed here, so the next
  // loop clears them.
  for (int32_t i = 0; i < base->meshCount; ++i) {
    const ModelBaseMesh& mesh = base->meshes[i];
    ModelMesh& own = model->meshes[i];
    if (!mesh.hasShape || !own.frame->shapeChanged || !own.shapeVertices) continue;
    const ModelBaseFrame& frame = *mesh.frame;
    for (int32_t v = 0; v < mesh.vertexCount; ++v) {
      const ModelBaseMeshVertex* vertex = ModelMeshVertex(mesh, (uint32_t)v);
      // Shape vertices run per mesh vertex, so vertices sharing one position index each get their
      // own copy.
      const uint8_t* position =
          static_cast<const uint8_t*>(frame.positions) + (size_t)vertex->positionIndex * frame.positionStride;
      std::memcpy(own.shapeVertices[v].position, position, 12);
      std::memcpy(own.shapeVertices[v].normal, ModelNormalRecord(frame, vertex->normalIndex), 12);
    }
  }

  for (int32_t f = 0; f < base->frameCount; ++f) {
    ModelFrame& frame = model->frames[f];
    if (!frame.base->shapeCount || !frame.shapeChanged) continue;
    frame.shapeChanged = 0;
    // With shapes off, the writer still receives the reset meshes, which returns the output to the
    // base form.
    if (!model->shapesOff) BlendFrameShapes(model, f);
    for (int32_t i = 0; i < frame.base->meshCount; ++i) {
      ModelMesh& mesh = frame.firstMesh[i];
      if (!mesh.base->hasShape) continue;
      for (int32_t j = 0; j < mesh.base->triangleListCount; ++j) {
        writer({model, &mesh, &mesh.base->firstTriangleList[j], &mesh.firstTriangleList[j]});
      }
    }
  }
}

}  // namespace ReRaz
