// The model back-end table: one member per Model_Hardware_ operation, filled
// by each hardware renderer's model back end (GetD3D11ModelBackEndOps,
// GetD3D9ModelBackEndOps; null: that renderer draws no models yet). The
// dispatch (RzModelDispatch.cpp) forwards each operation to the table of the
// active renderer and answers 0 without one; rows a back end has no use for
// are Optional and answer 0.
#pragma once

#include <cstdint>

#include "Graphics/RzBackEndTable.h"

namespace ReRaz {

struct ModelRecord;
struct ModelBaseRecord;
struct ModelMesh;
struct ModelBaseTriangleList;

#define RZ_MODEL_BACKEND_OPS(X)                                                                                    \
  X(Required, , int, SetupMeshDrawState, (ModelRecord * model), (model))                                          \
  X(Required, , int, DrawMesh, (ModelMesh * mesh, int triangleList), (mesh, triangleList))                        \
  X(Optional, 0, int, RestoreWorldMatrix, (), ())                                                                  \
  X(Required, , int, RefreshModelVertices, (int32_t model), (model))                                              \
  X(Required, , int, SetupModelBaseBuffers, (int32_t base, uint32_t buildArgument, int loadingThread),            \
    (base, buildArgument, loadingThread))                                                                          \
  X(Required, , int, SetupModelBuffers, (int32_t model, int loadingThread), (model, loadingThread))               \
  X(Optional, 0, int, NoOp, (ModelBaseRecord * base), (base))                                                      \
  X(Required, , int, FreeTriangleListWork, (ModelBaseTriangleList * list), (list))                                \
  X(Required, , int, ReleaseModelBaseBuffers, (int32_t base), (base))                                             \
  X(Required, , int, ReleaseModelBuffers, (int32_t model), (model))                                               \
  X(Optional, 0, int, FreeCommonBuffer, (), ())

struct ModelBackEndOps {
  const char* name;
  RZ_MODEL_BACKEND_OPS(RZ_BACKEND_MEMBER)
};

// The hardware renderers fill every Required row from their entry point of
// the row's name (Model_D3D11_DrawMesh) with RZ_MODEL_BACKEND_OPS(RZ_MODEL_FILL_D3D11)
// into the table `o` in scope, and the optional rows they answer by hand.
#define RZ_MODEL_FILL_Required(Name, Entry) o.Name = Entry;
#define RZ_MODEL_FILL_Optional(Name, Entry)
#define RZ_MODEL_FILL_D3D11(Need, Answer, R, Name, Params, Args) RZ_MODEL_FILL_##Need(Name, Model_D3D11_##Name)
#define RZ_MODEL_FILL_D3D9(Need, Answer, R, Name, Params, Args) RZ_MODEL_FILL_##Need(Name, Model_D3D9_##Name)

#define RZ_MODEL_OP_DECLARE(Need, Answer, R, Name, Params, Args) R Model_Hardware_##Name Params;
RZ_MODEL_BACKEND_OPS(RZ_MODEL_OP_DECLARE)
#undef RZ_MODEL_OP_DECLARE

// The renderers' providers.
const ModelBackEndOps* GetD3D11ModelBackEndOps();
const ModelBackEndOps* GetD3D9ModelBackEndOps();
// Tests: a table used instead of the provider's for back end 1 or 2 (null
// returns to the provider).
void SetModelBackEndOverride(int backEnd, const ModelBackEndOps* ops);
// The installed table of a back end, null when it has none or it lacks a
// required member (logged).
const ModelBackEndOps* GetModelBackEndOps(int backEnd);

}  // namespace ReRaz
