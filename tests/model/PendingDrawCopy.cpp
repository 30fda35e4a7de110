// The Direct3D 11 renderer's textured and untextured 2D draws, their own
// sources compiled again under other names for the pending-test benchmark
// (model_pending_benchmark.cpp), included by a generated source per copy.
// RZ_PENDING_COPY names the copy; RZ_PENDING_DROP_TEST compiles every "load
// and branch" on the pending model draw out (the entry test keeps its device
// half); RZ_PENDING_PAD places the copy. Nothing else differs from the shipped
// objects, so the copies time the test alone; the shipped draws are left as
// they are.
#include "PendingDrawCopy.h"

// The copy's code starts RZ_PENDING_PAD bytes past a 4 KB boundary: GCC
// emits top-level asm ahead of the functions (the benchmark prints where each
// copy's draws landed).
#define RZ_PENDING_STR2(x) #x
#define RZ_PENDING_STR(x) RZ_PENDING_STR2(x)
asm(".text\n\t.balign 4096\n\t.skip " RZ_PENDING_STR(RZ_PENDING_PAD) ", 0xcc\n");

#define RZ_PENDING_PASTE2(a, b) a##b
#define RZ_PENDING_PASTE(a, b) RZ_PENDING_PASTE2(a, b)
#define RZ_PENDING_NAME(name) RZ_PENDING_PASTE(RZ_PENDING_PASTE(Pending, RZ_PENDING_COPY), _##name)

// Every function with external linkage the two sources define, so that the
// copy links beside the library's originals (the headers' declarations are
// renamed with them).
#define Graphics_D3D11_DrawVertexArray2D RZ_PENDING_NAME(DrawVertexArray2D)
#define Graphics_D3D11_DrawGraphTileToQuad RZ_PENDING_NAME(DrawGraphTileToQuad)
#define Graphics_D3D11_DrawThickLine RZ_PENDING_NAME(DrawThickLine)
#define Graphics_D3D11_DrawCircle RZ_PENDING_NAME(DrawCircle)
#define Graphics_D3D11_DrawCircleThick RZ_PENDING_NAME(DrawCircleThick)
#define Graphics_D3D11_DrawGridStrips RZ_PENDING_NAME(DrawGridStrips)
#define Graphics_D3D11_FillGraphDrawOps RZ_PENDING_NAME(FillGraphDrawOps)
#define Graphics_D3D11_FillShapeDrawOps RZ_PENDING_NAME(FillShapeDrawOps)

// Every header the two sources include, before the test is taken out: an
// inline body in a header must stay the same in every object.
#include <cmath>
#include <utility>

#include "Core/RzBase.h"
#include "Graphics/RzCircleStep.h"
#include "D3D11/Windows/RzD3D11Draw2DInternal.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphDrawPlace.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Model/RzModel.h"

#ifdef RZ_PENDING_DROP_TEST
#define FlushPendingModelDrawIfAny() ((void)0)
#define StartDraw2D() (g_D3D11.device != nullptr)
#endif

#include "D3D11/Windows/RzD3D11Draw2D.cpp"
#include "D3D11/Windows/RzD3D11DrawGraph.cpp"

namespace ReRaz {

// Only the draws the benchmark's loops reach.
void RZ_PENDING_NAME(InstallDraws)(GraphicsBackEndOps* ops) {
  GraphicsBackEndOps draws{};
  Graphics_D3D11_FillGraphDrawOps(&draws);
  Graphics_D3D11_FillShapeDrawOps(&draws);
  ops->DrawGraphAtPoint = draws.DrawGraphAtPoint;
  ops->DrawFilledRectangle = draws.DrawFilledRectangle;
}

}  // namespace ReRaz
