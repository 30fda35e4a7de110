// The software renderer's GraphicsBackEndOps: the front-end's operations
// adapted to its memory-image layer (SoftwareRendererOps), drawing into the
// draw target's memory image. The dispatch installs it as back end 0 and the
// draws reach it through DrawOps; the operations it leaves out are those that
// need a device, and answer 0.
#include "RzDisplay.h"
#include "RzGraphDraw.h"
#include "RzGraphicsDispatch.h"
#include "RzGraphicsNeighbours.h"
#include "RzMemImg.h"

namespace ReRaz {
namespace {

// The memory-image layer and the draw target's image; false when there is
// nothing to draw into.
bool SoftwareDraw(const SoftwareRendererOps** software, MemImg** target) {
  *software = SoftwareRenderer();
  *target = SoftwareTargetImage();
  return *software && *target;
}

MemImg* BlendImage(GraphRecord* blendGraph) { return blendGraph ? blendGraph->memImg : nullptr; }

int DrawGraphAtPoint(int x, int y, float, float, GraphRecord* graph, GraphRecord* blendGraph, int transparent, int) {
  const SoftwareRendererOps* software;
  MemImg* target;
  if (SoftwareDraw(&software, &target)) software->DrawMemImgAt(target, graph->memImg, x, y, transparent, BlendImage(blendGraph));
  return 0;
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, float, float, float, float, GraphRecord* graph,
                       GraphRecord* blendGraph, int transparent, int) {
  const SoftwareRendererOps* software;
  MemImg* target;
  const PixelRect corners{x1, y1, x2, y2};  // unsorted: the order mirrors
  if (SoftwareDraw(&software, &target)) {
    software->DrawMemImgScaled(target, graph->memImg, &corners, transparent, BlendImage(blendGraph));
  }
  return 0;
}

int DrawGraphRotated(int x, int y, float, float, double scale, double angle, GraphRecord* graph,
                     GraphRecord* blendGraph, int transparent, int reverseX, int reverseY, int) {
  const SoftwareRendererOps* software;
  MemImg* target;
  if (SoftwareDraw(&software, &target)) {
    software->DrawMemImgRotated(target, graph->memImg, x, y, (float)angle, (float)scale, (float)scale, transparent,
                                reverseX, reverseY, BlendImage(blendGraph));
  }
  return 0;
}

// Strip order P1, P2, P4, P3: two textured triangles in whole source pixels.
int DrawGraphToQuad(const int32_t* strip, GraphRecord* graph, GraphRecord* blendGraph, int transparent, int) {
  const SoftwareRendererOps* software;
  MemImg* target;
  if (!SoftwareDraw(&software, &target)) return 0;
  const int w = graph->width, h = graph->height;
  const MemImgVertex p1{strip[0], strip[1], 0, 0}, p2{strip[2], strip[3], w, 0};
  const MemImgVertex p4{strip[4], strip[5], 0, h}, p3{strip[6], strip[7], w, h};
  const MemImgVertex first[3] = {p1, p2, p4}, second[3] = {p2, p4, p3};
  software->DrawMemImgTriangle(target, graph->memImg, first, transparent, BlendImage(blendGraph), 0);
  software->DrawMemImgTriangle(target, graph->memImg, second, transparent, BlendImage(blendGraph), 0);
  return 0;
}

// The kernels place whole pixels: the corners are truncated.
int DrawGraphToQuadFloat(const float* strip, GraphRecord* graph, GraphRecord* blendGraph, int transparent,
                         int extraFlag) {
  const int32_t points[8] = {(int)strip[0], (int)strip[1], (int)strip[2], (int)strip[3],
                             (int)strip[4], (int)strip[5], (int)strip[6], (int)strip[7]};
  return DrawGraphToQuad(points, graph, blendGraph, transparent, extraFlag);
}

// The front screen is shown by a timer while it is the draw target.
int AfterSetDrawTarget(int32_t target) {
  if (target == kScreenFront) GraphicsPlatform::ArmFlipTimer(GetGraphicsMainWindow());
  return 0;
}

GraphicsBackEndOps MakeOps() {
  GraphicsBackEndOps o{};
  o.name = "software";
  o.AfterSetDrawTarget = AfterSetDrawTarget;
  o.DrawGraphAtPoint = DrawGraphAtPoint;
  o.DrawGraphStretched = DrawGraphStretched;
  o.DrawGraphRotated = DrawGraphRotated;
  o.DrawGraphToQuad = DrawGraphToQuad;
  o.DrawGraphToQuadFloat = DrawGraphToQuadFloat;
  return o;
}

}  // namespace

const GraphicsBackEndOps* GetSoftwareBackEndOps() {
  static const GraphicsBackEndOps ops = MakeOps();
  return &ops;
}

}  // namespace ReRaz
