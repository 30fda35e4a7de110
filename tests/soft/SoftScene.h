// The software scene: every entry point the software renderer draws, one row
// per blend mode, drawn through the front-end and (when a model canvas is
// given) through the reference model with the same arguments. Shared by the
// software scene test and the frame-rate benchmark.
#pragma once

#include <cstdint>

#include "RzGraphics.h"
#include "RzGraphicsState.h"
#include "RzImageDecode.h"
#include "RzMemImg.h"
#include "RzMemImgModel.h"
#include "RzTestSupport.h"

namespace rzsoft {

using namespace ReRaz;

// One row of the scene, through the front-end and through the model.
struct SceneRow {
  int32_t sprite;
  const MemImg* source;
  MemImg* model;  // null: the front-end only
  rzmodel::State state;

  // Runs the model's side of a draw unless the row has no model.
  template <typename Draw>
  void Model(Draw draw) const {
    if (model) draw();
  }

  void Draw(int y) const {
    const uint32_t orange = MakeScreenColorValue(255, 160, 40);
    const uint32_t teal = MakeScreenColorValue(40, 200, 180);
    int x = 4;
    auto next = [&x] { return (x += 48) - 48; };
    {
      const int l = next();
      DrawGraphAtPoint(l, y, sprite, 1);
      Model([&] { rzmodel::DrawAt(state, model, source, l, y, 1, nullptr); });
    }
    {
      const int l = next();
      DrawGraphStretched(l, y, l + 44, y + 50, sprite, 1);
      const PixelRect corners{l, y, l + 44, y + 50};
      Model([&] { rzmodel::DrawScaled(state, model, source, &corners, 1, nullptr); });
    }
    {
      // Mirrored: the corners in the caller's order.
      const int l = next();
      DrawGraphStretched(l + 40, y, l, y + 30, sprite, 0);
      const PixelRect corners{l + 40, y, l, y + 30};
      Model([&] { rzmodel::DrawScaled(state, model, source, &corners, 0, nullptr); });
    }
    {
      const int l = next();
      DrawGraphRotatedCore((float)(l + 22) + 0.7f, (float)(y + 26), 1.3, 0.6, sprite, 1, 0, 0);
      Model([&] { rzmodel::DrawRotated(state, model, source, l + 22, y + 26, 0.6f, 1.3f, 1.3f, 1, 0, 0, nullptr); });
    }
    {
      const int l = next();
      DrawGraphRotatedCore((float)(l + 22), (float)(y + 26), 0.8, -2.2, sprite, 0, 1, 0);
      Model([&] { rzmodel::DrawRotated(state, model, source, l + 22, y + 26, -2.2f, 0.8f, 0.8f, 0, 1, 0, nullptr); });
    }
    {
      // Two triangles P1, P2, P4 and P2, P4, P3 in whole source pixels.
      const int l = next();
      DrawGraphToQuad(l + 8, y, l + 44, y + 10, l + 38, y + 52, l, y + 40, sprite, 1);
      const int32_t first[12] = {l + 8, y, 0, 0, l + 44, y + 10, 32, 0, l, y + 40, 0, 32};
      const int32_t second[12] = {l + 44, y + 10, 32, 0, l, y + 40, 0, 32, l + 38, y + 52, 32, 32};
      Model([&] { rzmodel::Triangle(state, model, source, first, 1, nullptr, 0); });
      Model([&] { rzmodel::Triangle(state, model, source, second, 1, nullptr, 0); });
    }
    {
      const int l = next();
      DrawFilledRectangle(l, y + 4, l + 36, y + 26, orange);
      const PixelRect box{l, y + 4, l + 36, y + 26};
      Model([&] { rzmodel::FillBox(state, model, &box, orange); });
      // The outline's four lines, each ending before the next corner.
      DrawRectangleOutline(l + 4, y + 30, l + 40, y + 54, teal);
      Model([&] { rzmodel::Line(state, model, l + 4, y + 30, l + 39, y + 30, teal); });
      Model([&] { rzmodel::Line(state, model, l + 39, y + 30, l + 39, y + 53, teal); });
      Model([&] { rzmodel::Line(state, model, l + 39, y + 53, l + 4, y + 53, teal); });
      Model([&] { rzmodel::Line(state, model, l + 4, y + 53, l + 4, y + 30, teal); });
    }
    {
      const int l = next();
      DrawCircleShape(l + 20, y + 16, 14, orange, 1, 1);
      Model([&] { rzmodel::Circle(state, model, l + 20, y + 16, 14, orange, 1, 0, 0); });
      DrawCircleShape(l + 20, y + 44, 10, teal, 0, 1);
      Model([&] { rzmodel::Circle(state, model, l + 20, y + 44, 10, teal, 0, 0, 0); });
    }
    {
      const int l = next();
      DrawLineSegment(l, y, l + 36, y + 56, teal, 1);
      Model([&] { rzmodel::Line(state, model, l, y, l + 36, y + 56, teal); });
      DrawLineSegment(l + 40, y + 2, l + 2, y + 50, orange, 1);
      Model([&] { rzmodel::Line(state, model, l + 40, y + 2, l + 2, y + 50, orange); });
    }
  }
};

// The sprite of the reference scenes, loaded without premultiplication.
inline int32_t LoadSceneSprite() {
  SetPremultipliedAlphaOnLoad(0);
  return LoadGraphFromFile(rztest::SourcePath("tests/graphics/fixtures/sprite.png").c_str());
}

inline void ClearBackScreen() {
  SetDrawTarget(kScreenBack);
  SetBackgroundColor(40, 60, 80, 255);
  ClearDrawTarget(nullptr);
}

}  // namespace rzsoft
