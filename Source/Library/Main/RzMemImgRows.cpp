// The software renderer's row blends of 32-bit alpha sources (modes 0 and 1)
// in their SSE2 form, and the choice between it and the AVX2 form made once
// at start-up. Called through g_MemImgRowRuns by the unscaled, scaled,
// rotated and triangle kernels.
#include "RzMemImgKernel.h"

namespace ReRaz {

using namespace memimg;

namespace {

template <bool Mode1>
void NarrowRowRun(const RowRun& run) {
  RowBlender<Mode1, Vec128>(run.p).Rows(run);
}

bool WideRowsRun() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Chosen before main: no draw runs earlier.
const int s_rowRunsChosen = SelectMemImgRowRuns(1);

}  // namespace

namespace memimg {
RowRunFn g_MemImgRowRuns[2] = {&NarrowRowRun<false>, &NarrowRowRun<true>};
}  // namespace memimg

int SelectMemImgRowRuns(int wide) {
  (void)s_rowRunsChosen;
  const bool use = wide && WideRowsRun();
  g_MemImgRowRuns[0] = use ? &WideRowRunMode0 : &NarrowRowRun<false>;
  g_MemImgRowRuns[1] = use ? &WideRowRunMode1 : &NarrowRowRun<true>;
  return use ? 1 : 0;
}

}  // namespace ReRaz
