// Puts every module of the world back to its compiled-in state; the tests
// run it between cases (the program starts from those values).
#include "World.h"

namespace Trelvo {

void ResetWorldState() {
  ResetObjectPoolState();
  ResetCameraState();
  ResetScreenFxState();
  ResetLayerState();
  ResetTileState();
  ResetMapObjectState();
  ResetCellState();
  ResetStampLayerState();
  ResetSolverState();
  ResetUpdateState();
  ResetBossState();
  ResetStageState();
  LoadBodyPartTable();
  LoadLegPartTable();
}

}  // namespace Trelvo
