// The sprite scene of SpriteScene.h drawn through the public draw functions,
// the engine's half of scripts/bench/sprite-peer.sh (which runs it by turns
// with the peer program in one Wine session and prints the ratios); by hand:
//   scripts/wine/run <build>/bin/sprite_scene_benchmark.exe unscaled|rotated [frames] [cpu | software] [bits32]
// "cpu" shrinks the Direct3D 11 viewport to one pixel after each clear;
// "software" runs the software renderer instead of the hardware one.
#include "SpriteScene.h"

#include "D3D11TestSupport.h"
#include "Image/RzImageDecode.h"
#include "System/RzSystem.h"

using namespace ReRaz;

namespace {

bool Pump() { return PumpEngineMessages() == 0; }

}  // namespace

int main(int argc, char** argv) {
  using namespace rztest;
  Options o;
  if (!ParseOptions(argc, argv, &o)) return 2;
  rzwin::TempWorkingFolder folder;
  folder.SetUp();
  SetLogFileOutput(0);
  rzwin::PrepareEngineSettings("RzSpriteSceneBench");
  SetWaitVSync(0);
  if (o.software) SetHardwareRenderingWanted(0);
  if (o.bits32) SetScreenModeRequest(kWidth, kHeight, 32, 0);
  if (StartEngine() != 0) return 1;
  SetPremultipliedAlphaOnLoad(0);
  const int32_t texture = rzd3d::MakeGraph(kTexture, kTexture, TexturePixels());
  SetBlendModeParam(1, 255);  // straight alpha

  auto clear = [] { rzd3d::ClearBackScreen(0, 0, 0); };
  auto draw = [&](int frame) {
    if (o.cpuBound) {
      DrawGraphAtPoint(0, 0, texture, 1);  // the draw set-up first: it sets the viewport
      Graphics_D3D11_DeviceState_SetViewportRect(0, 0, 1, 1);
    }
    for (int n = 0; n < kSprites; ++n) {
      const Sprite s = SpriteAt(n, frame);
      if (o.kind == Kind::kRotated)
        DrawGraphRotatedAboutCentreFloat((float)s.x, (float)s.y, kTexture / 2.0f, kTexture / 2.0f, s.scale, s.angle,
                                         texture, 1, 0, 0);
      else
        DrawGraphAtPoint(s.x, s.y, texture, 1);
    }
    FlushDrawBatch();
  };
  const Totals t = RunFrames(o, clear, draw, [] { FlipScreen(); }, Pump);
  Report("ours", o, t);
  StopEngine();
  folder.TearDown();
  return t.frames == o.frames ? 0 : 1;
}
