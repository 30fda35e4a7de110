// The render layers: eleven off-screen screens in one 2000-square space, the
// post-processing chain on the world layer (parameters from "sys/mk2/A0.dat")
// and the compositing onto the back screen with the camera's scale, tilt and
// shake. Set up by the start-up loading; LayerOp is called by the frame
// drawing and the main loop in a fixed order.
#include <cstdio>
#include <cstring>

#include "EnginePort.h"
#include "ShellState.h"
#include "World.h"

namespace Trelvo {

uint8_t PostParams[kPostParamBytes];

namespace {

struct Layer {
  int32_t graph;
  double scale;
  int32_t kind;  // 0 normal, 1 and 2 additive glow layers
};

struct LayerTable {
  Layer layers[12];
  int32_t current;
  int32_t patterns[6];
  int32_t driftX, driftY;
  int32_t copyTurns, worldTurns;
};
LayerTable gL;

constexpr int kSpace = 2000;
constexpr int kWorld = 1, kMonoScratch = 3, kCopy = 6;

// One little-endian int32 of the parameter block.
int32_t P(int offset) {
  return (int32_t)((uint32_t)PostParams[offset] | (uint32_t)PostParams[offset + 1] << 8 |
                   (uint32_t)PostParams[offset + 2] << 16 | (uint32_t)PostParams[offset + 3] << 24);
}

// The layer table: size (in the 2000 space), scale and kind of layers 1..11.
struct LayerRow {
  double scale;
  int32_t kind;
};
constexpr LayerRow kLayerRows[12] = {
    {1.0, 0},                                                           // 0: the back screen
    {1.0, 0}, {1.0, 0}, {1.0, 0}, {1.0, 0}, {1.0, 0}, {1.0, 0}, {1.0, 0},  // 1..7: full size
    {0.5, 0},                                                           // 8: HUD at half size
    {0.25, 0}, {0.25, 1}, {0.25, 2},                                    // 9..11: glow layers
};

void Target(int32_t layer) { eng::SetDrawTarget(gL.layers[layer].graph); }

void DrawScaled(int32_t graph, float x, float y, double scale) {
  eng::DrawGraphRotatedAboutCentreFloat(x, y, 0, 0, scale, 0, graph, 1, 0, 0);
}

// Advances a quarter-turn counter on the frames of its period.
void TurnPattern(int32_t* turns) {
  const int32_t period = P(288);
  if (period > 0 && gFrameCount % period == 0) *turns = (*turns + eng::GetRandomUpTo(2) + 1) % 4;
}

void DrawPattern(int32_t turns, double offsetX, double offsetY) {
  int32_t index = P(280);
  index = index < 0 ? 0 : index > 5 ? 5 : index;
  const double p = P(284) * 0.01 > 0.01 ? P(284) * 0.01 : 0.01;
  const double tiles = kSpace / (p * 400) + 1;
  eng::SetBlendModeParam(17, P(292));
  for (int i = 0; i < tiles; ++i) {
    for (int j = 0; j < tiles; ++j) {
      eng::DrawGraphRotatedAboutCentreFloat((float)((i * 400 + 200) * p - offsetX),
                                            (float)((j * 400 + 200) * p - offsetY), 200, 200, p, turns * 1.5708,
                                            gL.patterns[index], 1, 0, 0);
    }
  }
  eng::SetBlendModeParam(17, 255);
}

void Filter(int32_t layer, int type, int firstOffset, int count) {
  int v[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < count; ++i) v[i] = P(firstOffset + 4 * i);
  eng::ApplyGraphFilter(gL.layers[layer].graph, type, v[0], v[1], v[2], v[3], v[4]);
}

// |10 - ((frame / period) mod 20)| - 10 + (offset mod 10), in 64 bits.
int32_t Drift(int64_t period, float cameraOffset) {
  const int64_t phase = ((int64_t)gFrameCount / period) % 20;
  const int64_t wave = (10 - phase < 0 ? phase - 10 : 10 - phase) - 10;
  return (int32_t)(wave + (int64_t)cameraOffset % 10);
}

void ProcessedCopyPass() {
  const double s = P(240) * 0.01;
  const int32_t period = P(248);
  if (period > 0) {
    gL.driftX = Drift(period, gCamOffX);
    gL.driftY = Drift(2 * (int64_t)period + 1, gCamOffY);
  }
  Target(kCopy);
  eng::ClearDrawTarget();
  DrawScaled(gL.layers[kWorld].graph, (float)(-gL.driftX * s), (float)(-gL.driftY * s), s);
  if (P(324) > 0) {
    TurnPattern(&gL.copyTurns);
    DrawPattern(gL.copyTurns, gL.driftX * s, gL.driftY * s);
  }
  if (P(256) > 0) Filter(kCopy, 0, 120, 2);
  if (P(320) > 0) Filter(kCopy, 6, 0, 0);
  if (P(272) > 0) Filter(kCopy, 25, 400, 5);
  if (P(244) > 0) eng::ApplyGraphFilter(gL.layers[kCopy].graph, 1, 8, P(332), 0, 0, 0);
  Target(kWorld);
  const int32_t kind = P(268);
  if (kind >= 0 && kind <= 2) eng::SetBlendModeParam(17 + kind, P(252));
  const bool added = P(260) > 0 && kind == 0;
  if (added) eng::SetAddedDrawColor(P(200), P(204), P(208));
  DrawScaled(gL.layers[kCopy].graph, (float)gL.driftX, (float)gL.driftY, 1 / s);
  if (added) eng::SetAddedDrawColor(0, 0, 0);
  eng::SetBlendModeParam(17, 255);
}

void PostProcess() {
  // A copy scale of 0 or less would divide by zero when drawn back.
  if (P(276) > 0 && P(240) > 0) ProcessedCopyPass();
  if (P(316) > 0) {
    TurnPattern(&gL.worldTurns);
    Target(kWorld);
    DrawPattern(gL.worldTurns, 0, 0);
  }
  if (P(116) > 0) Filter(kWorld, 25, 80, 5);
  if (P(156) > 0) {
    Target(kMonoScratch);
    eng::DrawGraphAtPoint(0, 0, gL.layers[kWorld].graph, 1);
    Filter(kMonoScratch, 0, 120, 2);
    Target(kWorld);
    eng::SetBlendModeParam(17, P(128));
    eng::DrawGraphAtPoint(0, 0, gL.layers[kMonoScratch].graph, 1);
    eng::SetBlendModeParam(17, 255);
  }
  if (P(196) > 0) Filter(kWorld, 23, 160, 4);
  if (P(440) > 0) ScreenFlash(P(444), P(448), P(452), 0, -1, 0, 0);
  if (P(460) > 0) ScreenFlash2(P(464), P(468), P(472), 0, -1, 0, 0);
}

void Composite(int32_t layer, int32_t target, int32_t alpha) {
  const Layer& source = gL.layers[layer];
  gLayoutScale = 1.0f;
  Target(target);
  bool changed = false;
  if (source.kind == 1 || source.kind == 2) {
    eng::SetBlendModeParam(17 + source.kind, alpha);
    changed = true;
  } else if (alpha < 255) {
    eng::SetBlendModeParam(17, alpha);
    changed = true;
  }
  if (gDrawnFrame) {
    const double s = source.scale;
    const float centre = (float)(1000 * s);
    if (target == 0) {
      eng::DrawGraphRotatedAboutCentreFloat((float)(gScreenCX + gShakeX * s), (float)(gScreenCY + gShakeY * s), centre,
                                            centre, gLayerScale / s, gViewTilt, source.graph, 1, 0, 0);
    } else {
      const double t = gL.layers[target].scale;
      // The HUD turns back against most of the tilt to stay nearly level.
      const double angle = layer == 8 ? -0.9 * gViewTilt : 0.0;
      eng::DrawGraphRotatedAboutCentreFloat((float)(1000 * t), (float)(1000 * t), centre, centre, t / s, angle,
                                            source.graph, 1, 0, 0);
    }
  }
  if (changed) eng::SetBlendModeParam(17, 255);
}

void EndOfFrame(int32_t layer) {
  const Layer& l = gL.layers[layer];
  Target(layer);
  if (l.kind == 0) {
    eng::ClearDrawTarget();
  } else {
    // Glow layers fade to black, leaving a trail of earlier frames.
    const bool tint = l.kind == 1 ? P(440) > 0 : P(460) > 0;
    const int32_t fade = l.kind == 1 ? P(456) : P(476);
    const int32_t alpha = tint && fade > 0 ? fade : l.kind == 1 ? 100 : 255;
    const int size = (int)(kSpace * l.scale);
    eng::SetBlendModeParam(17, alpha);
    eng::DrawRectangle(0, 0, size, size, (uint32_t)gColBlack, 1);
    eng::SetBlendModeParam(17, 255);
  }
  eng::SetDrawTarget(-2);
}

}  // namespace

void ResetLayerState() {
  // The layer screens are large: give them back rather than forget them.
  for (Layer& layer : gL.layers) {
    if (layer.graph > 0) eng::DeleteEngineHandle(layer.graph);
  }
  gL = {};
  for (int i = 0; i < 12; ++i) gL.layers[i] = {-1, kLayerRows[i].scale, kLayerRows[i].kind};
  for (int32_t& pattern : gL.patterns) pattern = -1;
  std::memset(PostParams, 0, sizeof PostParams);
}

void SetupLayers() {
  UpdateLayerScale();
  for (int i = 0; i < 6; ++i) {
    char path[32];
    std::snprintf(path, sizeof path, "sys/mk2/T%d.png", i);
    gL.patterns[i] = eng::LoadGraphFromFile(path);
  }
  std::memset(PostParams, 0, sizeof PostParams);
  if (eng::ReadRawFileNarrow("sys/mk2/A0.dat", PostParams, kPostParamBytes) < 0) {
    std::memset(PostParams, 0, sizeof PostParams);
  }
  for (Layer& layer : gL.layers) {
    if (layer.graph > 0) eng::DeleteEngineHandle(layer.graph);
    layer.graph = -1;
  }
  gL.layers[0] = {-2, 1.0, 0};
  for (int i = 1; i <= 11; ++i) {
    const int size = (int)(kSpace * kLayerRows[i].scale);
    gL.layers[i] = {eng::CreateDrawableGraph(size, size, 1), kLayerRows[i].scale, kLayerRows[i].kind};
  }
}

int32_t LayerOp(int32_t layer, int32_t op, int32_t a, int32_t b) {
  if (layer < 0 || layer > 11) return 0;
  switch (op) {
    case 1:
      eng::SetBlendModeParam(gL.layers[layer].kind != 0 ? 18 : 17, 255);
      gL.current = layer;
      gLayoutScale = (float)gL.layers[layer].scale;
      Target(layer);
      return 0;
    case 2:
      return gL.layers[layer].graph;
    case 3:
      PostProcess();
      return 0;
    case 10:
      if (a >= 0 && a <= 11) Composite(layer, a, b);
      return 0;
    case -1:
      EndOfFrame(layer);
      return 0;
    default:
      return 0;
  }
}

namespace {
const bool gLayersReady = (ResetLayerState(), true);
}  // namespace

}  // namespace Trelvo
