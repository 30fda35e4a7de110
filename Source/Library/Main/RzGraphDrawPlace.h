// Where the hardware renderers' graph quads go: the placement of a rotated
// graph, its corners and their snap onto the pixel grid near a quarter turn,
// and the grid that follows a quadrilateral which is no parallelogram. Pure
// arithmetic on the front-end's records, shared so that both renderers put a
// graph on the same pixels; each renderer adds its own pixel-centre offset.
#pragma once

#include <cstdint>

#include "RzGraph.h"
#include "RzGraphicsDispatch.h"

namespace ReRaz {

// The 2D set-up flags of a graph draw: textured, `bits`, and its image's alpha bits.
inline uint32_t GraphSetupFlags(const GraphRecord* graph, uint32_t bits) {
  uint32_t flags = kSetup2DGraph | bits;
  if (graph->image && graph->image->format.alpha) flags |= kSetup2DImageAlpha;
  if (graph->image && graph->image->format.alphaTest) flags |= kSetup2DImageAlphaTest;
  return flags;
}

// A corner of a graph quad: position, texture coordinates, blend-graph coordinates.
struct GraphQuadCorner {
  float x, y, u, v, bu, bv;
};

// The corners of one tile at the graph's own position and size (TL, TR, BL, BR).
void TileQuadCorners(const GraphTileDrawEntry& entry, GraphQuadCorner c[4]);

// A rotated draw as the dispatch hands it over, plus the sampling mode in use.
struct RotatedGraphDraw {
  const GraphRecord* graph;
  int x, y;
  float xf, yf;
  double scale, angle;
  int reverseX, reverseY, pixelExact;
  int filterMode;  // the front-end's draw filter mode
};

// The sine and cosine of a rotated draw's angle (SinCosF of the angle as a
// float). The last angle's pair is kept: the front-end's centre offset and
// the renderer's corners of one draw, and a run of sprites at one angle,
// evaluate it once. Draws come from one thread.
struct AngleSinCos {
  float sine, cosine;
};
AngleSinCos RotationSinCos(double angle);

// Where a rotated graph goes: its centre on the screen and in the graph, and
// whether the quad is placed by its centre, whether the position has a
// fraction, and whether a pixel-exact draw lies near a quarter turn; the
// angle's sine and cosine for every tile.
struct RotationPlacement {
  float posX, posY, centreX, centreY;
  bool centred, fraction, nearAxis;
  AngleSinCos turn;
};

RotationPlacement PlaceRotation(const RotatedGraphDraw& d);

// Turns one tile's corners (graph coordinates in, screen out) about the
// placement; `shift` is the renderer's pixel-centre offset added to the
// screen position. A one-tile graph placed by its centre mirrors two corners
// so that the quad stays exactly symmetric.
void RotateTileCorners(const RotatedGraphDraw& d, const RotationPlacement& place, float shift, bool oneTile,
                       GraphQuadCorner c[4]);

// Near a quarter turn (or with a fractional position) an axis-aligned edge
// that lies half a pixel off the grid moves onto it; `shift` as above.
void SnapRotatedQuadToGrid(const RotatedGraphDraw& d, const RotationPlacement& place, float shift,
                           GraphQuadCorner c[4]);

// True when the quadrilateral (TL, TR, BL, BR as x, y pairs) has opposite
// edges within a pixel of each other.
bool IsNearParallelogram(const float* corners);

// True when the quad's two triangles, drawn TL, TR, BL and BR, BL, TR, would
// face away: TR and BL then change places.
bool QuadCornersFlipped(const float* corners);

constexpr int kQuadGridSide = 8;
// The 8 x 8 grid of vertices spread over the quadrilateral, texture
// coordinates running u0..u1 and v0..v1, depth z and colour bytes `color`.
struct QuadGridParams {
  const float* corners;  // TL, TR, BL, BR
  float u0, u1, v0, v1;
  float z;
  uint32_t color;
};
void FillQuadGrid(const QuadGridParams& p, Vertex2D grid[kQuadGridSide * kQuadGridSide]);

}  // namespace ReRaz
