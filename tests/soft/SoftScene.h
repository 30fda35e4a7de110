// The software scene: every entry point of the reference scene, one row per
// blend mode and one drawn through a blend graph, drawn through the front-end
// and (when a model canvas is given) through the reference model with the
// same arguments. The front-end's own geometry (pivots, quad corners, thick
// line corners, ring spans) is written out here from its rules, so the model
// side never calls the front-end. Shared by the software scene test, the
// Direct3D 11 parity test and the frame-rate benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "Core/RzBase.h"
#include "Image/RzBaseImage.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsState.h"
#include "Image/RzImageDecode.h"
#include "Software/RzMemImg.h"
#include "RzMemImgModel.h"
#include "RzTestSupport.h"

namespace rzsoft {

using namespace ReRaz;

constexpr int kSceneWidth = 640, kSceneHeight = 480;
constexpr int kSpriteSize = 32;

// The blend graph: kBlendSize square, one byte per pixel (its red and alpha on
// hardware), selected as a ramp of border kRampBorder and width kRampWidth.
constexpr int kBlendSize = 48;
constexpr int kRampBorder = 100, kRampWidth = 60;
inline uint8_t BlendByte(int x, int y) { return (uint8_t)(x * 5 + y * 3); }

// The scene's rows: blend mode and parameter, draw bright, draw area, and
// whether the blend graph is selected. The last rows are cut by their areas.
struct SceneMode {
  int mode, param;
  uint8_t r, g, b;
  PixelRect area;
  bool blendGraph;
};
constexpr SceneMode kSceneModes[] = {
    {0, 255, 255, 255, 255, {0, 0, kSceneWidth, kSceneHeight}, false},
    {1, 170, 255, 255, 255, {0, 0, kSceneWidth, kSceneHeight}, false},
    {2, 200, 255, 255, 255, {0, 0, kSceneWidth, kSceneHeight}, false},
    {3, 130, 255, 255, 255, {0, 0, kSceneWidth, kSceneHeight}, false},
    {4, 255, 200, 255, 160, {0, 0, kSceneWidth, kSceneHeight}, false},
    {10, 255, 255, 220, 180, {30, 0, 600, kSceneHeight}, false},
    {11, 255, 180, 200, 255, {0, 0, 410, 460}, false},
    {1, 200, 255, 255, 255, {0, 0, kSceneWidth, kSceneHeight}, true},
};
constexpr int kRowHeight = 58, kCellWidth = 42;

// What the model draws with; null canvas: the front-end only.
struct SceneModel {
  MemImg* canvas = nullptr;
  const MemImg* sprite = nullptr;
  const MemImg* blend = nullptr;
};

// One row of the scene, through the front-end and through the model.
struct SceneRow {
  int32_t sprite;
  const SceneModel& model;
  rzmodel::State state;
  const MemImg* blend;  // the model's blend image in this row, or null

  template <typename Draw>
  void Model(Draw draw) const {
    if (model.canvas) draw();
  }

  // Two textured triangles of a quadrilateral in strip order P1, P2, P4, P3.
  void ModelQuad(const int32_t s[8], const MemImg* source, int w, int h) const {
    const int32_t first[12] = {s[0], s[1], 0, 0, s[2], s[3], w, 0, s[4], s[5], 0, h};
    const int32_t second[12] = {s[2], s[3], w, 0, s[4], s[5], 0, h, s[6], s[7], w, h};
    rzmodel::Triangle(state, model.canvas, source, first, 1, blend, 0);
    rzmodel::Triangle(state, model.canvas, source, second, 1, blend, 0);
  }

  // The separate-scale rotated draw: corners about the pivot, turned, put in
  // the image's clockwise order after the reversal, moved by the half pixel
  // and truncated.
  void ModelRotatedScaledXY(float x, float y, float cx, float cy, double scaleX, double scaleY, double angle,
                            int reverseX, int reverseY) const {
    const float sx = (float)scaleX, sy = (float)scaleY;
    float sn, cs;
    SinCosF((float)angle, &sn, &cs);
    const float w = (float)kSpriteSize, h = (float)kSpriteSize;
    const float left = -sx * cx, right = (w - cx) * sx, top = -sy * cy, bottom = (h - cy) * sy;
    const float px[4] = {left, right, left, right}, py[4] = {top, top, bottom, bottom};
    static const int kOrder[4][4] = {{0, 1, 3, 2}, {1, 0, 2, 3}, {2, 3, 1, 0}, {3, 2, 0, 1}};
    const int* order = kOrder[(reverseX ? 1 : 0) + (reverseY ? 2 : 0)];
    float p[8];
    for (int i = 0; i < 4; ++i) {
      const int k = order[i];
      p[i * 2] = x + cs * px[k] - sn * py[k] - 0.5f;
      p[i * 2 + 1] = y + cs * py[k] + sn * px[k] - 0.5f;
    }
    // Public corners P1, P2, P3, P4 to strip order P1, P2, P4, P3.
    const int32_t strip[8] = {(int32_t)p[0], (int32_t)p[1], (int32_t)p[2], (int32_t)p[3],
                              (int32_t)p[6], (int32_t)p[7], (int32_t)p[4], (int32_t)p[5]};
    ModelQuad(strip, model.sprite, kSpriteSize, kSpriteSize);
  }

  // A line of thickness t: boxes for odd axis-aligned ones, else two solid
  // triangles of the corners offset by half the thickness across the line.
  void ModelThickLine(int x1, int y1, int x2, int y2, uint32_t colour, int t) const {
    if (t % 2 == 1 && x1 == x2) {
      const PixelRect box{x1 - t / 2, y1, x1 - t / 2 + t, y2};
      rzmodel::FillBox(state, model.canvas, &box, colour);
      return;
    }
    if (t % 2 == 1 && y1 == y2) {
      const PixelRect box{x1, y1 - t / 2, x2, y1 - t / 2 + t};
      rzmodel::FillBox(state, model.canvas, &box, colour);
      return;
    }
    const float dx = (float)(x2 - x1), dy = (float)(y2 - y1);
    const float k = ((float)t * 0.5f) / std::sqrt(dx * dx + dy * dy);
    const float ox = dy * k, oy = -dx * k;
    const int32_t p1x = (int32_t)((float)x1 + ox), p1y = (int32_t)((float)y1 + oy);
    const int32_t p2x = (int32_t)((float)x2 + ox), p2y = (int32_t)((float)y2 + oy);
    const int32_t p3x = (int32_t)((float)x2 - ox), p3y = (int32_t)((float)y2 - oy);
    const int32_t p4x = (int32_t)((float)x1 - ox), p4y = (int32_t)((float)y1 - oy);
    const int32_t first[12] = {p1x, p1y, 0, 0, p2x, p2y, 0, 0, p4x, p4y, 0, 0};
    const int32_t second[12] = {p3x, p3y, 0, 0, p4x, p4y, 0, 0, p2x, p2y, 0, 0};
    rzmodel::Triangle(state, model.canvas, nullptr, first, 0, blend, colour);
    rzmodel::Triangle(state, model.canvas, nullptr, second, 0, blend, colour);
  }

  // A ring of thickness t: per row inside the draw area, the outer circle's
  // widest span and the inner circle's narrowest, drawn as one or two runs.
  void ModelRing(int cx, int cy, int radius, int t, uint32_t colour) const {
    struct Span {
      bool outer = false, inner = false;
      int ol = 0, orr = 0, il = 0, ir = 0;
    };
    std::map<int, Span> rows;
    auto walk = [&](int r, bool outer) {
      auto mark = [&](int row, int xl, int xr) {
        if (row < state.area.top || row >= state.area.bottom) return;
        Span& s = rows[row];
        if (outer) {
          s.ol = s.outer ? std::min(s.ol, xl) : xl;
          s.orr = s.outer ? std::max(s.orr, xr) : xr;
          s.outer = true;
        } else {
          s.il = s.inner ? std::max(s.il, xl) : xl;
          s.ir = s.inner ? std::min(s.ir, xr) : xr;
          s.inner = true;
        }
      };
      int x = 0, y = r;
      mark(cy, cx - r, cx + r);
      mark(cy + r, cx, cx);
      mark(cy - r, cx, cx);
      int d = 3 - 2 * r;
      if (d >= 0) d -= 4 * --y;
      d += 6;
      x = 1;
      if (y < 1) return;
      do {
        mark(cy + x, cx - y, cx + y);
        mark(cy - x, cx - y, cx + y);
        mark(cy + y, cx - x, cx + x);
        mark(cy - y, cx - x, cx + x);
        if (d >= 0) d -= 4 * --y;
        ++x;
        d += 4 * x + 2;
      } while (y >= x);
    };
    walk(radius + t / 2, true);
    walk(radius - t / 2 + (t % 2 == 0 ? 1 : 0), false);
    for (const auto& [row, s] : rows) {
      if (s.inner && s.il < s.ir) {
        rzmodel::Line(state, model.canvas, s.ol, row, s.il + 1, row, colour);
        rzmodel::Line(state, model.canvas, s.ir, row, s.orr + 1, row, colour);
      } else {
        rzmodel::Line(state, model.canvas, s.ol, row, s.orr + 1, row, colour);
      }
    }
  }

  void Draw(int y) const {
    const uint32_t orange = MakeScreenColorValue(255, 160, 40);
    const uint32_t teal = MakeScreenColorValue(40, 200, 180);
    const MemImg* src = model.sprite;
    MemImg* canvas = model.canvas;
    int x = 4;
    auto next = [&x] { return (x += kCellWidth) - kCellWidth; };
    {
      const int l = next();
      DrawGraphAtPoint(l, y, sprite, 1);
      Model([&] { rzmodel::DrawAt(state, canvas, src, l, y, 1, blend); });
    }
    {
      const int l = next();
      DrawGraphStretched(l, y, l + 40, y + 50, sprite, 1);
      const PixelRect corners{l, y, l + 40, y + 50};
      Model([&] { rzmodel::DrawScaled(state, canvas, src, &corners, 1, blend); });
    }
    {
      // Mirrored: the corners in the caller's order.
      const int l = next();
      DrawGraphStretched(l + 38, y, l, y + 30, sprite, 0);
      const PixelRect corners{l + 38, y, l, y + 30};
      Model([&] { rzmodel::DrawScaled(state, canvas, src, &corners, 0, blend); });
    }
    {
      const int l = next();
      DrawGraphRotatedCore((float)(l + 20) + 0.7f, (float)(y + 26), 1.3, 0.6, sprite, 1, 0, 0);
      Model([&] { rzmodel::DrawRotated(state, canvas, src, l + 20, y + 26, 0.6f, 1.3f, 1.3f, 1, 0, 0, blend); });
    }
    {
      const int l = next();
      DrawGraphRotatedCore((float)(l + 20), (float)(y + 26), 0.8, -2.2, sprite, 0, 1, 0);
      Model([&] { rzmodel::DrawRotated(state, canvas, src, l + 20, y + 26, -2.2f, 0.8f, 0.8f, 0, 1, 0, blend); });
    }
    {
      // About the sprite's centre: the pivot stays on the integer point.
      const int l = next();
      DrawGraphRotatedAboutCentre(l + 20, y + 28, 16, 16, 1.2, 0.6, sprite, 1, 0, 0);
      Model([&] { rzmodel::DrawRotated(state, canvas, src, l + 20, y + 28, 0.6f, 1.2f, 1.2f, 1, 0, 0, blend); });
    }
    {
      const int l = next();
      DrawGraphRotatedScaledXY(l + 20, y + 28, 16, 16, 0.6, 1.6, -0.4, sprite, 1, 1, 0);
      Model([&] { ModelRotatedScaledXY((float)(l + 20), (float)(y + 28), 16.0f, 16.0f, 0.6, 1.6, -0.4, 1, 0); });
    }
    {
      const int l = next();
      DrawGraphToQuad(l + 8, y, l + 40, y + 10, l + 36, y + 52, l, y + 40, sprite, 1);
      const int32_t strip[8] = {l + 8, y, l + 40, y + 10, l, y + 40, l + 36, y + 52};
      Model([&] { ModelQuad(strip, src, kSpriteSize, kSpriteSize); });
    }
    {
      // A part, upside down: the draw area narrows to the part's rectangle
      // and the whole sprite is drawn mirrored under it.
      const int l = next();
      DrawGraphPartAtPoint(l, y + 8, 4, 0, 24, 24, sprite, 1, 0, 1);
      Model([&] {
        rzmodel::State part = state;
        const PixelRect& a = state.area;
        auto clamp = [](int v, int low, int high) { return std::min(std::max(v, low), high); };
        part.area = PixelRect{clamp(l, a.left, a.right), clamp(y + 8, a.top, a.bottom), clamp(l + 24, a.left, a.right),
                              clamp(y + 32, a.top, a.bottom)};
        const PixelRect corners{l - 4, y + 32, l + 28, y};
        rzmodel::DrawScaled(part, canvas, src, &corners, 1, blend);
      });
    }
    {
      // In software a part at a float point is a view of the part, mirrored.
      const int l = next();
      DrawGraphPartAtPointFloat((float)l + 0.5f, (float)(y + 4), 0, 0, 16, 32, sprite, 1, 1, 0);
      Model([&] {
        MemImg view{};
        MakeDerivedMemImg(&view, src, 0, 0, 16, 32);
        const PixelRect corners{l + 16, y + 4, l, y + 36};
        rzmodel::DrawScaled(state, canvas, &view, &corners, 1, blend);
        TerminateMemImg(&view);
      });
    }
    {
      // Quad lists and the smooth boxes made of them have no software form.
      const float l = (float)next();
      const float fy = (float)y;
      const float v[32] = {l,      fy + 4,  0,    0, l + 16, fy + 4,  0.5f, 0, l,      fy + 36, 0,    1, l + 16, fy + 36, 0.5f, 1,
                           l + 18, fy + 12, 0.5f, 0, l + 34, fy + 12, 1,    0, l + 18, fy + 44, 0.5f, 1, l + 34, fy + 44, 1,    1};
      const GraphQuadList list{2, v, sprite, 1};
      DrawGraphQuadList(&list);
      DrawRectangleSmooth(l + 0.5f, fy + 40.25f, l + 38.5f, fy + 54.75f, teal, 1, 1.0f);
      DrawRectangleSmooth(l + 2.0f, fy + 2.5f, l + 36.0f, fy + 30.0f, orange, 0, 3.0f);
    }
    {
      const int l = next();
      DrawFilledRectangle(l, y + 4, l + 36, y + 26, orange);
      const PixelRect box{l, y + 4, l + 36, y + 26};
      Model([&] { rzmodel::FillBox(state, canvas, &box, orange); });
      // The outline's four lines, each ending before the next corner.
      DrawRectangleOutline(l + 4, y + 30, l + 40, y + 54, teal);
      Model([&] {
        rzmodel::Line(state, canvas, l + 4, y + 30, l + 39, y + 30, teal);
        rzmodel::Line(state, canvas, l + 39, y + 30, l + 39, y + 53, teal);
        rzmodel::Line(state, canvas, l + 39, y + 53, l + 4, y + 53, teal);
        rzmodel::Line(state, canvas, l + 4, y + 53, l + 4, y + 30, teal);
      });
    }
    {
      const int l = next();
      DrawCircleShape(l + 20, y + 16, 14, orange, 1, 1);
      Model([&] { rzmodel::Circle(state, canvas, l + 20, y + 16, 14, orange, 1, 0, 0); });
      DrawCircleShape(l + 20, y + 44, 10, teal, 0, 3);
      Model([&] { ModelRing(l + 20, y + 44, 10, 3, teal); });
      DrawCircleShape(l + 34, y + 34, 6, orange, 0, 2);
      Model([&] { ModelRing(l + 34, y + 34, 6, 2, orange); });
    }
    {
      const int l = next();
      DrawLineSegment(l, y, l + 36, y + 56, teal, 1);
      Model([&] { rzmodel::Line(state, canvas, l, y, l + 36, y + 56, teal); });
      DrawLineSegment(l + 40, y + 2, l + 2, y + 50, orange, 1);
      Model([&] { rzmodel::Line(state, canvas, l + 40, y + 2, l + 2, y + 50, orange); });
    }
    {
      // Thick lines: slanted (two triangles), vertical odd (a box), horizontal even (two triangles).
      const int l = next();
      DrawLineSegment(l + 36, y, l, y + 56, orange, 4);
      Model([&] { ModelThickLine(l + 36, y, l, y + 56, orange, 4); });
      DrawLineSegment(l + 18, y, l + 18, y + 56, teal, 3);
      Model([&] { ModelThickLine(l + 18, y, l + 18, y + 56, teal, 3); });
      DrawLineSegment(l + 2, y + 28, l + 38, y + 28, teal, 2);
      Model([&] { ModelThickLine(l + 2, y + 28, l + 38, y + 28, teal, 2); });
    }
  }
};

// The sprite of the reference scenes, loaded without premultiplication.
inline int32_t LoadSceneSprite() {
  SetPremultipliedAlphaOnLoad(0);
  return LoadGraphFromFile(rztest::SourcePath("tests/graphics/fixtures/sprite.png").c_str());
}

// The blend graph of BlendByte values (red, green, blue and alpha alike).
inline int32_t MakeSceneBlendGraph() {
  GraphCreateParams params;
  InitGraphCreateParams(&params, 32, 1, 0);
  params.blendImage = 1;
  const int32_t graph = CreateGraphFromParams(&params, kBlendSize, kBlendSize, 0, 0, 0, 0);
  if (graph < 0) return -1;
  BaseImage image{};
  if (CreateArgb32BaseImage(kBlendSize, kBlendSize, &image) < 0) return -1;
  for (int y = 0; y < kBlendSize; ++y)
    for (int x = 0; x < kBlendSize; ++x) {
      const uint32_t v = BlendByte(x, y);
      const uint32_t argb = v << 24 | v << 16 | v << 8 | v;
      std::memcpy(image.Pixels + (size_t)y * image.Pitch + (size_t)x * 4, &argb, 4);
    }
  const PixelRect whole{0, 0, kBlendSize, kBlendSize};
  const int result = TransferBaseImageToGraphAt(&image, nullptr, &whole, 0, 0, graph, 0, 0);
  DisposeBaseImage(&image);
  return result < 0 ? -1 : graph;
}

// The model's blend image: the same bytes in a one-byte memory image.
struct SceneBlendImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>((size_t)kBlendSize * kBlendSize);
  MemImg image{};
  SceneBlendImage() {
    for (int y = 0; y < kBlendSize; ++y)
      for (int x = 0; x < kBlendSize; ++x) bytes[(size_t)y * kBlendSize + x] = BlendByte(x, y);
    InitializeMemImg(&image, kBlendSize, kBlendSize, kBlendSize, 0, kMemImgPixelMono8, 0, 0, 0, bytes.data());
  }
  ~SceneBlendImage() { TerminateMemImg(&image); }
  SceneBlendImage(const SceneBlendImage&) = delete;
  SceneBlendImage& operator=(const SceneBlendImage&) = delete;
};

inline void ClearBackScreen() {
  SetDrawTarget(kScreenBack);
  SetBackgroundColor(40, 60, 80, 255);
  ClearDrawTarget(nullptr);
}

// Draws every row of the scene into the draw target (the model too when it
// has a canvas) and puts the draw state back.
inline void DrawScene(int32_t sprite, int32_t blendGraph, const SceneModel& model) {
  int y = 4;
  for (const SceneMode& m : kSceneModes) {
    SetDrawClipRect(m.area.left, m.area.top, m.area.right, m.area.bottom);
    SetBlendModeParam(m.mode, m.param);
    SetBrightColor(m.r, m.g, m.b);
    if (m.blendGraph) SelectBlendGraph(blendGraph, 1, kRampBorder, kRampWidth);
    rzmodel::State state;
    state.mode = m.mode;
    state.param = m.param;
    state.bright = (uint32_t)m.r << 16 | (uint32_t)m.g << 8 | m.b;
    state.area = m.area;
    state.rampBorder = kRampBorder;
    state.rampRange = kRampWidth;
    SceneRow{sprite, model, state, m.blendGraph ? model.blend : nullptr}.Draw(y);
    if (m.blendGraph) SelectBlendGraph(-1, 0);
    y += kRowHeight;
  }
  SetBlendModeParam(0, 255);
  SetBrightColor(255, 255, 255);
  SetDrawClipRect(0, 0, kSceneWidth, kSceneHeight);
}

}  // namespace rzsoft
