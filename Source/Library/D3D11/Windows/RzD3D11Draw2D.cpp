// The untextured 2D primitives: each turns its arguments into finished
// vertices (screen pixels, z = the 2D draw depth, rhw 1) and appends them to
// the vertex batch, or draws open-count shapes (circles, grids) at once;
// lines, rectangles and circles through the shared draws of RzGraphDrawPlace.h.
#include "D3D11/Windows/RzD3D11Draw2DInternal.h"
#include "D3D11/Windows/RzD3D11Device.h"

#include <cmath>
#include <utility>

#include "Core/RzBase.h"
#include "Graphics/RzCircleStep.h"
#include "Graphics/RzDisplay.h"
#include "Graphics/RzGraphDrawPlace.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

using namespace d3d11draw;

namespace {

// Untextured primitives: no texture, and the vertex colour's RGB.
void UntexturedPreamble() {
  if (g_D3D11DrawMode.texture) Graphics_D3D11_DrawMode_SetTexture(nullptr);
  if (NeedsSetup(kSetup2DDiffuseRgb)) Graphics_D3D11_DeviceState_SetupDraw2D(kSetup2DDiffuseRgb);
}

// The colour of an untextured vertex: each channel scaled by the draw colour.
uint32_t UntexturedColor(uint32_t color) {
  int r, g, b;
  SplitScreenColorValue(color, &r, &g, &b);
  const uint32_t dc = g_VertexBatch.drawColor;
  const bool bgra = GraphicsCaps().vertexColorBgra != 0;
  const uint32_t brightR = bgra ? dc >> 16 & 0xFF : dc & 0xFF;
  const uint32_t brightG = dc >> 8 & 0xFF;
  const uint32_t brightB = bgra ? dc & 0xFF : dc >> 16 & 0xFF;
  const uint32_t rr = (uint32_t)r * brightR / 255, gg = (uint32_t)g * brightG / 255, bb = (uint32_t)b * brightB / 255;
  const uint32_t a = dc & 0xFF000000u;
  return bgra ? (bb | gg << 8 | rr << 16 | a) : (rr | gg << 8 | bb << 16 | a);
}

void Put0(Vertex0* v, float x, float y, uint32_t color) { *v = Vertex0{x, y, Z(), 1.0f, color}; }

// The untextured shapes' side of the shared lines, rectangles and circles
// (RzGraphDrawPlace.h).
struct D3D11Shapes {
  static constexpr Place2DPolicy kPolicy = kD3D11Place2D;
  using Vertex = Vertex0;
  using Color = uint32_t;
  static bool StartDraw() { return StartDraw2D(); }
  static Vertex0* ReserveLines(int count) {
    return reinterpret_cast<Vertex0*>(Graphics_D3D11_ReserveVertices(count, kLineList));
  }
  static Vertex0* ReserveTriangles(int count) {
    return reinterpret_cast<Vertex0*>(Graphics_D3D11_ReserveVertices(count, kTriangleList));
  }
  // Ends on pixel centres; an axis-aligned line moves a tenth of a pixel
  // back along itself, so that its last pixel is left out.
  static LineEnds PlaceLine(int x1, int y1, int x2, int y2) {
    float fx1 = x1 + 0.5f, fy1 = y1 + 0.5f, fx2 = x2 + 0.5f, fy2 = y2 + 0.5f;
    if (x1 == x2) {
      const float d = y1 < y2 ? -0.1f : 0.1f;
      fy1 += d;
      fy2 += d;
    } else if (y1 == y2) {
      const float d = x1 < x2 ? -0.1f : 0.1f;
      fx1 += d;
      fx2 += d;
    }
    return {fx1, fy1, fx2, fy2};
  }
  static bool BeginShape() {
    UntexturedPreamble();
    return true;
  }
  static Color ShapeColor(uint32_t color) { return UntexturedColor(color); }
  static void Put(Vertex0* v, float x, float y, uint32_t color) { Put0(v, x, y, color); }
  static void DrawPoints(Vertex0* v, int count) {
    Graphics_D3D11_DrawPrimitiveDirect(0, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, v, count, 1);
  }
  static void DrawLines(Vertex0* v, int count) {
    Graphics_D3D11_DrawPrimitiveDirect(0, D3D11_PRIMITIVE_TOPOLOGY_LINELIST, v, count, 1);
  }
  // Points and span ends a tenth of a pixel inside their pixel, off the edge
  // where the rasteriser could leave them out; a filled circle's rows a fifth.
  static constexpr float kPointOffset = 0.1f;
  static CircleSpanOffsets FilledSpanOffsets() { return {0.1f, 0.1f, 0.2f}; }
  static CircleSpanOffsets RingSpanOffsets() { return {0.1f, 0.1f, 0.1f}; }
};

}  // namespace

// ---- Lines, rectangles ----

void Graphics_D3D11_FillShapeDrawOps(GraphicsBackEndOps* o) { FillShapeDrawOps<D3D11Shapes>(o); }

int Graphics_D3D11_DrawThickLine(const float* corners, uint32_t color, int fill) {
  if (!StartDraw2D()) return -1;
  UntexturedPreamble();
  const uint32_t c = UntexturedColor(color);
  const float* p = corners;  // P1..P4 as (x, y)
  if (fill) {
    auto* v = reinterpret_cast<Vertex0*>(Graphics_D3D11_ReserveVertices(6, kTriangleList));
    if (!v) return -1;
    static const int kOrder[6] = {0, 1, 3, 2, 3, 1};
    for (int i = 0; i < 6; ++i) Put0(&v[i], p[kOrder[i] * 2], p[kOrder[i] * 2 + 1], c);
    return 0;
  }
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    auto* v = reinterpret_cast<Vertex0*>(Graphics_D3D11_ReserveVertices(2, kLineList));
    if (!v) return -1;
    Put0(&v[0], p[i * 2], p[i * 2 + 1], c);
    Put0(&v[1], p[j * 2], p[j * 2 + 1], c);
  }
  return 0;
}

// ---- Circles ----

int Graphics_D3D11_DrawCircle(int x, int y, int r, uint32_t color, int fill, int rightLessOne, int bottomLessOne) {
  if (!g_D3D11.device) return -1;
  Graphics_D3D11_FlushAll();
  return DrawCircleShape<D3D11Shapes>(x, y, r, color, fill, rightLessOne, bottomLessOne);
}

int Graphics_D3D11_DrawCircleThick(int x, int y, int r, uint32_t color, int thickness) {
  if (!g_D3D11.device) return -1;
  if (thickness < 2) return -1;
  Graphics_D3D11_FlushAll();
  return DrawCircleRing<D3D11Shapes>(x, y, r, color, thickness);
}

// ---- Grid strips ----

int Graphics_D3D11_DrawGridStrips(const Vertex2D* vertices, int width, int height) {
  if (!g_D3D11.device) return 0;
  if (width < 2 || height < 2 || width > kGridStripMaxColumns) return -1;
  Graphics_D3D11_FlushAll();
  ForEachGridStripRun(width, height, [&](const uint16_t* indices, int count) {
    Graphics_D3D11_DrawIndexedPrimitiveDirect(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, vertices, width * height,
                                              indices, count, DXGI_FORMAT_R16_UINT, 1);
  });
  return 0;
}

}  // namespace ReRaz
