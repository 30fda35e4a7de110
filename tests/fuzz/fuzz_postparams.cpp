// The post-processing block "sys/mk2/A0.dat" over arbitrary bytes: the
// layers are set up from it and three frames are drawn and post-processed
// (the copy pass, patterns, filters, tints and the glow layers' fades).
#include <cstdint>

#include "WorldFuzzFake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Trelvo;
  rzfuzz::InstallFakeEngine();
  ResetShellGlobals();
  ResetWorldState();
  rzfuzz::PostFile().assign(data, data + size);
  gScreenW = 1920;
  gScreenH = 1080;
  SetupLayers();
  for (int frame = 0; frame < 3; ++frame) {
    gFrameCount = frame * 977;  // frames far apart reach other drift and turn phases
    gDrawnFrame = 1;
    UpdateCamera(500 + 37.5f * (float)frame, 500, 6.5f, -1);
    ScreenFlash(-1, 0, 0, 0, -1, 0, 0);
    ScreenFlash2(-1, 0, 0, 0, -1, 0, 0);
    LayerOp(1, 1, 0, 255);
    LayerOp(0, 3, 0, 255);
    LayerOp(1, 10, 0, 255);
    for (int32_t layer : {1, 10, 11, 8, 9, 7}) LayerOp(layer, -1, 0, 255);
  }
  return 0;
}
