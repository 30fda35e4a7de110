// The placement arithmetic of the hardware renderers' graph quads (see
// RzGraphDrawPlace.h); called by both renderers' graph draws.
#include "Graphics/RzGraphDrawPlace.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

#include "Core/RzBase.h"

namespace ReRaz {

// The tile's texture area is taken as upright: u comes from the top corners and v from TL and BL,
// so the other texture values in the entry are ignored. The blend coordinates stay 0 until
// SetBlendCoords fills them.
void TileQuadCorners(const GraphTileDrawEntry& e, GraphQuadCorner c[4]) {
  const float u0 = e.vertex[0][2], u1 = e.vertex[1][2];
  const float v0 = e.vertex[0][3], v1 = e.vertex[2][3];
  c[0] = GraphQuadCorner{e.vertex[0][0], e.vertex[0][1], u0, v0, 0, 0};
  c[1] = GraphQuadCorner{e.vertex[1][0], e.vertex[1][1], u1, v0, 0, 0};
  c[2] = GraphQuadCorner{e.vertex[2][0], e.vertex[2][1], u0, v1, 0, 0};
  c[3] = GraphQuadCorner{e.vertex[3][0], e.vertex[3][1], u1, v1, 0, 0};
}

const GraphTileDrawEntry* BlendTile(const GraphRecord* graph, const GraphRecord* blend, int i) {
  if (!blend || blend->drawEntryCount < 1) return nullptr;
  // With equal tile counts the tiles pair by index. Otherwise every tile takes blend tile 0, which
  // keeps i inside the blend graph's entries.
  return blend->drawEntryCount == graph->drawEntryCount ? &blend->DrawEntries()[i] : &blend->DrawEntries()[0];
}

// clip is left, top, right, bottom. All four corners must be beyond the same edge, and touching it
// counts, so a quad that only shares the edge is left out.
bool CornersBeyondAnEdge(const GraphQuadCorner c[4], const float clip[4]) {
  bool left = true, top = true, right = true, bottom = true;
  for (int i = 0; i < 4; ++i) {
    left = left && c[i].x <= clip[0];
    top = top && c[i].y <= clip[1];
    right = right && c[i].x >= clip[2];
    bottom = bottom && c[i].y >= clip[3];
  }
  return left || top || right || bottom;
}

AngleSinCos RotationSinCos(double angle) {
  static float last = std::numeric_limits<float>::quiet_NaN();  // no angle yet: never equal
  static AngleSinCos turn{0.0f, 1.0f};
  const float a = (float)angle;
  // By bits: -0 keeps its own signed sine.
  if (std::memcmp(&a, &last, sizeof a) != 0) {
    SinCosF(a, &turn.sine, &turn.cosine);
    last = a;
  }
  return turn;
}

RotationPlacement PlaceRotation(const RotatedGraphDraw& d) {
  RotationPlacement p{};
  // Angle 0 gets an exact sine and cosine and leaves the kept pair of the last angle alone.
  p.turn = d.angle != 0.0 ? RotationSinCos(d.angle) : AngleSinCos{0.0f, 1.0f};
  const int w = d.graph->width, h = d.graph->height;
  const bool oddW = (w & 1) != 0, oddH = (h & 1) != 0;
  if (!d.pixelExact && d.filterMode != 0) {
    p.posX = d.xf, p.posY = d.yf;
    p.centreX = d.graph->widthF / 2, p.centreY = d.graph->heightF / 2;
    p.centred = true;
  } else {
    // Both axes must match their whole positions; a fraction on one alone sends the draw to the
    // last branch.
    const bool whole = std::fabs(d.xf - (float)d.x) < 1e-5f && std::fabs(d.yf - (float)d.y) < 1e-5f;
    if (whole && d.scale == 1.0) {
      p.posX = (float)d.x, p.posY = (float)d.y;
      if (oddW && oddH) {
        // With both sizes odd, half a pixel off the position puts unrotated edges on whole
        // coordinates: width 5 at x 10 gives 9.5 - 2.5 = 7, where 10 - 2.5 would give 7.5.
        p.posX -= 0.5f, p.posY -= 0.5f;
        p.centreX = w * 0.5f, p.centreY = h * 0.5f;
        p.centred = true;
      } else if (!oddW && !oddH) {
        p.centreX = (float)(w / 2), p.centreY = (float)(h / 2);
      } else {
        // The odd axis turns about a whole coordinate (width 5 gives 2), not its true middle.
        // centred therefore stays false, since mirroring corners through this point would misplace
        // them.
        p.centreX = w * 0.5f - (oddW ? 0.5f : 0.0f);
        p.centreY = h * 0.5f - (oddH ? 0.5f : 0.0f);
      }
    } else if (whole) {
      p.posX = (float)d.x, p.posY = (float)d.y;
      p.centreX = w * 0.5f, p.centreY = h * 0.5f;
      p.centred = true;
    } else {
      // Whatever the fraction is, the position becomes the whole one plus a half;
      // SnapRotatedQuadToGrid then tests both axes.
      p.posX = (float)d.x + 0.5f, p.posY = (float)d.y + 0.5f;
      p.centreX = w * 0.5f, p.centreY = h * 0.5f;
      p.fraction = true;
    }
  }
  if (d.pixelExact == 1 && !p.fraction && d.angle != 0.0 && (oddW || oddH)) {
    // Within 4 degrees of a quarter turn (or beyond a whole one) the snap applies.
    const double limit = 0.06981317007977318;
    const double pi = 3.14159265358979323846;
    for (double a : {0.0, pi / 2, pi, pi * 1.5, pi * 2}) p.nearAxis |= std::fabs(d.angle - a) <= limit;
    // Angles are not reduced to one turn, so -1.0 counts as near an axis too; the edge tests in
    // SnapRotatedQuadToGrid still decide whether anything moves.
    p.nearAxis |= d.angle < -limit || d.angle > 2 * pi + limit;
  }
  return p;
}

void RotateTileCorners(const RotatedGraphDraw& d, const RotationPlacement& place, float shift, bool oneTile,
                       GraphQuadCorner c[4]) {
  const float xs = (float)d.scale * (d.reverseX == 1 ? -1.0f : 1.0f);
  const float ys = (float)d.scale * (d.reverseY == 1 ? -1.0f : 1.0f);
  const float sinA = place.turn.sine, cosA = place.turn.cosine;
  const float posX = place.posX + shift, posY = place.posY + shift;
  auto transform = [&](GraphQuadCorner& k) {
    const float dx = (k.x - place.centreX) * xs, dy = (k.y - place.centreY) * ys;
    // Screen y grows downward, so a positive angle turns clockwise: at a quarter turn, a point
    // right of the centre goes below it.
    k.x = dx * cosA - dy * sinA + posX;
    k.y = dy * cosA + dx * sinA + posY;
  };
  if (oneTile && place.centred) {
    transform(c[0]);
    transform(c[1]);
    // BR is TL reflected through the centre, and BL is TR: with posX 100 and TL at 90, BR lands at
    // 110. This holds only when the tile covers the whole graph.
    c[3].x = 2 * posX - c[0].x, c[3].y = 2 * posY - c[0].y;
    c[2].x = 2 * posX - c[1].x, c[2].y = 2 * posY - c[1].y;
  } else {
    for (int i = 0; i < 4; ++i) transform(c[i]);
  }
}

void SnapRotatedQuadToGrid(const RotatedGraphDraw& d, const RotationPlacement& place, float shift,
                           GraphQuadCorner c[4]) {
  if (d.angle == 0.0 || !(place.fraction || place.nearAxis)) return;
  // Without a fraction only odd sizes are tested, as half of an even size is whole.
  const bool testX = place.fraction || (d.graph->width & 1) != 0;
  const bool testY = place.fraction || (d.graph->height & 1) != 0;
  auto aligned = [](float a, float b) { return a == b || std::fabs(a - b) < 0.01f; };
  auto offGrid = [&](float v) {
    // The shift comes off first, so the test is against the grid before the pixel-centre offset:
    // with shift 0, 12.5 is off the grid and 12.0 is on it.
    const float g = v - shift;
    return std::fabs(std::fabs(g - std::trunc(g)) - 0.5f) < 0.001f;
  };
  const GraphQuadCorner &tl = c[0], &tr = c[1], &bl = c[2];
  // TL lines up with BL near 0 or a half turn, and with TR near a quarter turn. Only TL is tested,
  // but all four corners move together, so the quad keeps its size.
  const bool shiftX = testX && (aligned(tl.x, bl.x) || aligned(tl.x, tr.x)) && offGrid(tl.x);
  const bool shiftY = testY && (aligned(tl.y, bl.y) || aligned(tl.y, tr.y)) && offGrid(tl.y);
  for (int i = 0; i < 4; ++i) {
    if (shiftX) c[i].x -= 0.5f;
    if (shiftY) c[i].y -= 0.5f;
  }
}

bool IsNearParallelogram(const float* p) {
  // Either pair of edges differs by how far BR lies from TR + BL - TL. For corners (0,0), (10,0),
  // (0,10), a BR at (10.5,10) passes with 0.5, while (12,10) fails and DrawTileOnQuad uses the
  // grid.
  const float topX = p[2] - p[0], topY = p[3] - p[1], bottomX = p[6] - p[4], bottomY = p[7] - p[5];
  const float leftX = p[4] - p[0], leftY = p[5] - p[1], rightX = p[6] - p[2], rightY = p[7] - p[3];
  return std::fabs(topX - bottomX) < 1.0f && std::fabs(topY - bottomY) < 1.0f && std::fabs(leftX - rightX) < 1.0f &&
         std::fabs(leftY - rightY) < 1.0f;
}

bool QuadCornersFlipped(const float* p) {
  const float crossTL = (p[2] - p[0]) * (p[5] - p[1]) - (p[3] - p[1]) * (p[4] - p[0]);
  const float crossBR = (p[4] - p[6]) * (p[3] - p[7]) - (p[5] - p[7]) * (p[2] - p[6]);
  // Both triangles must face away or have no area; a crossed quad with one triangle each way keeps
  // its order.
  return crossTL <= 0 && crossBR <= 0;
}

void FillQuadGrid(const QuadGridParams& q, Vertex2D grid[kQuadGridSide * kQuadGridSide]) {
  const float* p = q.corners;
  // Dividing by 7, not 8, makes the last row and column reach 1, so the grid ends on the
  // quadrilateral's own edges.
  const float steps = (float)(kQuadGridSide - 1);
  for (int r = 0; r < kQuadGridSide; ++r) {
    const float a = r / steps;
    const float lx = p[0] + a * (p[4] - p[0]), ly = p[1] + a * (p[5] - p[1]);
    const float rx = p[2] + a * (p[6] - p[2]), ry = p[3] + a * (p[7] - p[3]);
    for (int col = 0; col < kQuadGridSide; ++col) {
      const float b = col / steps;
      Vertex2D& v = grid[r * kQuadGridSide + col];
      v.x = lx + b * (rx - lx);
      v.y = ly + b * (ry - ly);
      v.z = q.z;
      v.rhw = 1.0f;
      // Copies all four colour bytes at once, so they must lie together in Vertex2D, starting at
      // b.
      std::memcpy(&v.b, &q.color, 4);
      v.u = q.u0 + b * (q.u1 - q.u0);
      v.v = q.v0 + a * (q.v1 - q.v0);
    }
  }
}

TileUvSpan TileUvOnQuad(const GraphTileDrawEntry& tile) {
  // For a texture 256 wide this is 0.0625 / 256, about 0.00024. A tile without a texture counts as
  // one texel wide.
  const float du = 0.0625f / (tile.tile ? (float)tile.tile->textureWidth : 1.0f);
  const float dv = 0.0625f / (tile.tile ? (float)tile.tile->textureHeight : 1.0f);
  return {tile.vertex[0][2] + du, tile.vertex[1][2] - du, tile.vertex[0][3] + dv, tile.vertex[2][3] - dv};
}

TileUvSpan TileUvOnGrid(const GraphTileDrawEntry& tile) {
  const float u0 = tile.vertex[0][2], u1 = tile.vertex[1][2];
  const float v0 = tile.vertex[0][3], v1 = tile.vertex[2][3];
  // A size of 0 would divide by zero below, so it counts as 1.
  const float spanX = tile.widthF > 0 ? tile.widthF : 1.0f, spanY = tile.heightF > 0 ? tile.heightF : 1.0f;
  // An edge at the texture's own border has nothing beyond it to keep off.
  auto inward = [](float value, float delta) { return value < 1e-6f || value > 0.99999f ? value : value + delta; };
  // The delta carries the sign of u1 - u0, so a mirrored span also shrinks. From 0.25 to 0.5 over
  // 64 pixels, each end moves by about 0.000004.
  return {inward(u0, 0.001f * (u1 - u0) / spanX), inward(u1, -0.001f * (u1 - u0) / spanX),
          inward(v0, 0.001f * (v1 - v0) / spanY), inward(v1, -0.001f * (v1 - v0) / spanY)};
}

}  // namespace ReRaz
