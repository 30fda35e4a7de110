// The software renderer's row blends of alpha sources (modes 0 and 1; 32-bit,
// and 16-bit unscaled) in their SSE2 form, and the choice between it and the
// AVX2 form made once at start-up. Called through g_MemImgRowBlends by the
// unscaled, scaled, rotated and triangle kernels.
#include "Software/RzMemImgKernel.h"

namespace ReRaz {

using namespace memimg;

namespace {

bool WideRowsRun() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Chosen before main: no draw runs earlier.
const int s_rowRunsChosen = SelectMemImgRowRuns(1);

}  // namespace

namespace memimg {
RowBlends g_MemImgRowBlends[2] = {RowForms<false, Vec128>::kBlends, RowForms<true, Vec128>::kBlends};
}  // namespace memimg

int SelectMemImgRowRuns(int wide) {
  (void)s_rowRunsChosen;
  const bool use = wide && WideRowsRun();
  g_MemImgRowBlends[0] = use ? g_MemImgWideRowBlends[0] : RowForms<false, Vec128>::kBlends;
  g_MemImgRowBlends[1] = use ? g_MemImgWideRowBlends[1] : RowForms<true, Vec128>::kBlends;
  return use ? 1 : 0;
}

}  // namespace ReRaz
