// The software renderer's text: the glyphs are written into the target's
// memory image, or into a work image that is then drawn (blended) or
// stretched (scaled) onto it. Part of the software renderer's table
// (RzSoftwareBackEnd.cpp); the text front-end reaches it through DrawOps(0)
// for a font without a glyph-cache graph.
#include "Graphics/RzDisplay.h"
#include "Font/RzFontInternal.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzGraphicsView.h"
#include "Graphics/RzClipRect.h"
#include "Software/RzSoftwareBackEnd.h"

namespace ReRaz {

namespace {

MemImg* SoftwareBlendImage() {
  const int32_t blendGraph = FrontView().draw->blendGraph;
  if (blendGraph < 0) return nullptr;
  const GraphRecord* graph = GetGraphRecord(blendGraph, 1);
  return graph ? graph->memImg : nullptr;
}

// The front-end's draws of the text's image glyphs clip to it too.
void SetSoftwareDrawArea(const PixelRect& rect) {
  NoticeDrawAreaReplaced(rect);
  if (const SoftwareRendererOps* software = SoftwareRenderer(); software && software->SetDrawArea) {
    software->SetDrawArea(&rect);
  }
}

// Work image, saved draw area and the rectangle the text was rendered into.
struct SoftText {
  MemImg* image = nullptr;
  int32_t size[2] = {0, 0};
  PixelRect rect{0, 0, 0, 0};
  PixelRect savedArea{0, 0, 0, 0};
};

// The colour key of the keyed work image: its key, raised past both colours.
uint32_t WorkImageKey(const SoftwareRendererOps* software, MemImg* image, bool alpha, uint32_t color,
                      uint32_t edgeColor) {
  if (alpha) return 0;
  MemImgInfo info{};
  if (software->GetImageInfo) software->GetImageInfo(image, &info);
  uint32_t key = info.transparentColor;
  while (key == color || key == edgeColor) ++key;
  if (software->SetTransparentColor) software->SetTransparentColor(image, key);
  return key;
}

// Renders the text unscaled at (0, 0) into the work image; the draw area
// becomes the work rectangle.
int RenderIntoWorkImage(FontHandle* font, const WChar* text, int length, uint32_t color, uint32_t edgeColor,
                        int widenItalic, int fillMargin, SoftText* out) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  StringDrawArgs measure{0, 0, 0, 0, 1.0, 1.0, text, color, nullptr, nullptr, font, edgeColor, length, out->size,
                         nullptr};
  DrawStringCore(measure);
  const bool alpha = font->IsAntialiased();
  out->image = FrontView().system->screenImages[alpha ? 3 : 2];
  out->savedArea = FrontView().draw->drawArea;
  if (!software || !out->image) return -1;
  int32_t screenWidth = 0, screenHeight = 0;
  GetScreenSize(&screenWidth, &screenHeight);
  auto clampTo = [](int v, int high) { return v < 0 ? 0 : v > high ? high : v; };
  int width = out->size[0] + (widenItalic && font->Metrics.Italic ? font->Metrics.MaxWidth / 2 : 0);
  out->rect = PixelRect{0, 0, clampTo(width, screenWidth), clampTo(out->size[1], screenHeight)};
  SetSoftwareDrawArea(out->rect);
  const uint32_t key = WorkImageKey(software, out->image, alpha, color, edgeColor);
  PixelRect fill = out->rect;
  fill.right = clampTo(fill.right + fillMargin, screenWidth);
  fill.bottom = clampTo(fill.bottom + fillMargin, screenHeight);
  if (software->FillBox) software->FillBox(out->image, &fill, key);
  StringDrawArgs draw{1, 0, 0, 0, 1.0, 1.0, text, color, out->image, &out->rect, font, edgeColor, length, nullptr,
                      nullptr};
  DrawStringCore(draw);
  return 0;
}

void RestoreSoftText(const SoftText& t) { SetSoftwareDrawArea(t.savedArea); }

// The work image holds the text in its final colours, the draw bright
// already in them: the layer draws it with its bright white, then takes the
// front-end's again (else a tinted text came out tinted twice).
template <typename Draw>
void DrawWorkImage(const SoftwareRendererOps& software, Draw draw) {
  const uint32_t bright = FrontView().draw->drawBright & 0xFFFFFF;
  const bool tinted = bright != 0xFFFFFF && software.SetDrawBright;
  if (tinted) software.SetDrawBright(0xFFFFFF);
  draw();
  if (tinted) software.SetDrawBright(bright);
}

PixelRect ClampedArea(const SoftText& t, int left, int top, int right, int bottom) {
  PixelRect area{left, top, right, bottom};
  ClipRectangle(&area, &t.savedArea);
  return area;
}

int DrawPlainText(int x, int y, const WChar* text, int length, uint32_t color, FontHandle* font, uint32_t edgeColor) {
  const DrawState& front = *FrontView().draw;
  const int mode = front.blendMode, param = front.blendParam;
  if (!font->IsAntialiased() && (mode == kDrawBlendNone || (mode == kDrawBlendAlpha && param == 255))) {
    // Straight into the target: no work image and no second pass.
    StringDrawArgs a{1, x, y, 0, 1.0, 1.0, text, color, SoftwareTargetImage(), &front.drawArea, font, edgeColor,
                     length, nullptr, nullptr};
    if (a.destination) DrawStringCore(a);
    return 0;
  }
  SoftText t;
  if (RenderIntoWorkImage(font, text, length, color, edgeColor, 1, 0, &t) == 0) {
    const PixelRect area = ClampedArea(t, x, y, x + t.rect.right, y + t.rect.bottom);
    SetSoftwareDrawArea(area);
    const SoftwareRendererOps* software = SoftwareRenderer();
    MemImg* target = SoftwareTargetImage();
    if (software->DrawMemImgAt && target) {
      DrawWorkImage(*software, [&] { software->DrawMemImgAt(target, t.image, x, y, 1, SoftwareBlendImage()); });
    }
  }
  RestoreSoftText(t);
  return 0;
}

int DrawStretchedText(int x, int y, double scaleX, double scaleY, const WChar* text, int length, uint32_t color,
                      FontHandle* font, uint32_t edgeColor) {
  SoftText t;
  // The rendering is stretched afterwards: 4 more key pixels right and below
  // keep the stretch's edge samples empty.
  if (RenderIntoWorkImage(font, text, length, color, edgeColor, 0, 4, &t) == 0) {
    int right = x + 3 + (int)(t.rect.right * scaleX), bottom = y + 3 + (int)(t.rect.bottom * scaleY);
    if (right < x) right = x;
    if (bottom < y) bottom = y;
    SetSoftwareDrawArea(ClampedArea(t, x, y, right, bottom));
    int32_t screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    const PixelRect destRect{x, y, x + 3 + (int)(screenWidth * scaleX), y + 3 + (int)(screenHeight * scaleY)};
    const SoftwareRendererOps* software = SoftwareRenderer();
    MemImg* target = SoftwareTargetImage();
    if (software->DrawMemImgScaled && target) {
      DrawWorkImage(*software,
                    [&] { software->DrawMemImgScaled(target, t.image, &destRect, 1, SoftwareBlendImage()); });
    }
  }
  RestoreSoftText(t);
  return 0;
}

}  // namespace

int DrawMemoryText(const MemoryTextDraw* t) {
  return t->scaled ? DrawStretchedText(t->x, t->y, t->scaleX, t->scaleY, t->text, t->length, t->color, t->font,
                                    t->edgeColor)
                   : DrawPlainText(t->x, t->y, t->text, t->length, t->color, t->font, t->edgeColor);
}

}  // namespace ReRaz
