// The text drawing entry points: formatted and plain text in the font's text
// code is converted into the engine's wide code; the base layer checks the
// font, waits while the window is inactive and brackets the draw with the
// mask and blend-mode-3 handling; the path layer draws the glyphs from the
// cache graph through the graphics front-end (hardware) or writes them into a
// work image that the software renderer draws (software). Called by the
// program (the game's menu) and the engine's on-screen log; main thread only.
#include <climits>

#include "RzCharCode.h"
#include "RzCharConvert.h"
#include "RzDisplay.h"
#include "RzFontInternal.h"
#include "RzFormat.h"
#include "RzGraph.h"
#include "RzGraphDraw.h"
#include "RzGraphicsNeighbours.h"
#include "RzGraphicsRecords.h"
#include "RzGraphicsState.h"
#include "RzLog.h"
#include "RzClipRect.h"
#include "RzString.h"

namespace ReRaz {

namespace {

constexpr int kFormatUnits = 2048;
constexpr int kWideUnitsOnStack = 504;

int ClampLength(uint64_t length) { return length > (uint64_t)INT_MAX ? INT_MAX : (int)length; }

MemImg* SoftwareBlendImage() {
  if (g_DrawState.blendGraph < 0) return nullptr;
  const GraphRecord* graph = GetGraphRecord(g_DrawState.blendGraph, 1);
  return graph ? graph->memImg : nullptr;
}

void SetSoftwareDrawArea(const PixelRect& rect) {
  g_DrawState.drawArea = rect;
  if (const SoftwareRendererOps* software = SoftwareRenderer(); software && software->SetDrawArea) {
    software->SetDrawArea(&rect);
  }
}

// Work image, saved state and the rectangle the text was rendered into.
struct SoftText {
  MemImg* image = nullptr;
  int32_t size[2] = {0, 0};
  PixelRect rect{0, 0, 0, 0};
  PixelRect savedArea{0, 0, 0, 0};
  uint32_t savedBright = 0xFFFFFF;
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
// becomes the work rectangle and the front-end's draw bright white.
int RenderIntoWorkImage(FontHandle* font, const WChar* text, int length, uint32_t color, uint32_t edgeColor,
                        int widenItalic, int fillMargin, SoftText* out) {
  const SoftwareRendererOps* software = SoftwareRenderer();
  StringDrawArgs measure{0, 0, 0, 0, 1.0, 1.0, text, color, nullptr, nullptr, font, edgeColor, length, out->size,
                         nullptr};
  DrawStringCore(measure);
  const bool alpha = font->IsAntialiased();
  out->image = g_Graphics.screenImages[alpha ? 3 : 2];
  out->savedArea = g_DrawState.drawArea;
  out->savedBright = g_DrawState.drawBright;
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
  g_DrawState.drawBright = 0xFFFFFF;
  return 0;
}

void RestoreSoftText(const SoftText& t) {
  SetSoftwareDrawArea(t.savedArea);
  g_DrawState.drawBright = t.savedBright;
}

PixelRect ClampedArea(const SoftText& t, int left, int top, int right, int bottom) {
  PixelRect area{left, top, right, bottom};
  ClipRectangle(&area, &t.savedArea);
  return area;
}

}  // namespace

// ---- WideText ----

WideText::WideText(const void* text, CharCodeId code, int units) {
  if (!text) return;
  // ASCII in UTF-8 widens unit for unit (most texts drawn every frame): as
  // the converter would, without measuring first and its tables.
  if (units < 0 && code == kCharCodeUtf8 && GetWideCharCode() == kCharCodeUtf16Le) {
    const auto* bytes = static_cast<const uint8_t*>(text);
    int n = 0;
    while (n < kWideUnitsOnStack && bytes[n] != 0 && bytes[n] < 0x80) {
      local_[n] = (WChar)bytes[n];
      ++n;
    }
    if (bytes[n] == 0) {
      local_[n] = 0;
      text_ = local_;
      length_ = n;
      return;
    }
  }
  if (units < 0) units = CharCodeStringLength(code, text);
  size_t bytes = sizeof local_;
  text_ = local_;
  if (units > kWideUnitsOnStack) {
    bytes = (size_t)units * 2 + 32;
    text_ = static_cast<WChar*>(RZ_ALLOC(bytes));
    if (!text_) return;
  }
  const int written = ConvertCharCodeStringEx(text, -1, code, text_, bytes, GetWideCharCode());
  length_ = written > 0 ? written / (int)sizeof(WChar) - 1 : 0;
  if (length_ < 0) length_ = 0;
}

WideText::~WideText() {
  if (text_ && text_ != local_) RZ_FREE(text_);
}

// ---- Paths ----

int DrawStringGPU(int x, int y, const WChar* text, int length, uint32_t color, FontHandle* font, uint32_t edgeColor) {
  if (!font->TextureCache) return 0;
  if (font->CacheGraphLost == 1) SetupGlyphCacheGraph(font, 0);
  StringDrawArgs a{1, x, y, 0, 1.0, 1.0, text, color, nullptr, &g_DrawState.drawArea, font, edgeColor, length,
                   nullptr, nullptr};
  DrawStringCore(a);
  return 0;
}

int DrawScaledStringGPU(int x, int y, double scaleX, double scaleY, const WChar* text, int length, uint32_t color,
                        FontHandle* font, uint32_t edgeColor) {
  if (!font->TextureCache) return 0;
  if (font->CacheGraphLost == 1) SetupGlyphCacheGraph(font, 0);
  StringDrawArgs a{1, x, y, 1, scaleX, scaleY, text, color, nullptr, &g_DrawState.drawArea, font, edgeColor, length,
                   nullptr, nullptr};
  DrawStringCore(a);
  return 0;
}

int DrawStringSoftware(int x, int y, const WChar* text, int length, uint32_t color, FontHandle* font,
                       uint32_t edgeColor) {
  const int mode = g_DrawState.blendMode, param = g_DrawState.blendParam;
  if (!font->IsAntialiased() && (mode == 0 || (mode == 1 && param == 255))) {
    // Straight into the target: no work image and no second pass.
    StringDrawArgs a{1, x, y, 0, 1.0, 1.0, text, color, SoftwareTargetImage(), &g_DrawState.drawArea, font, edgeColor,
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
    if (software->DrawMemImgAt && target) software->DrawMemImgAt(target, t.image, x, y, 1, SoftwareBlendImage());
  }
  RestoreSoftText(t);
  return 0;
}

int DrawScaledStringSoftware(int x, int y, double scaleX, double scaleY, const WChar* text, int length,
                             uint32_t color, FontHandle* font, uint32_t edgeColor) {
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
      software->DrawMemImgScaled(target, t.image, &destRect, 1, SoftwareBlendImage());
    }
  }
  RestoreSoftText(t);
  return 0;
}

// ---- Base layer ----

namespace {

// known: the font's record when the caller has it already (a text drawn in
// the font's code looked it up for the code), else null.
template <typename PathCall>
int DrawStringBase(int x, int y, const WChar* text, uint64_t length, int32_t fontHandle, FontHandle* known,
                   bool scaled, double scaleY, PathCall path) {
  if (!text || text[0] == 0 || length == 0 || g_DrawState.drawAreaEmpty) return 0;
  if (!IsGraphicsWindowActive()) WaitGraphicsWindowActive();
  FontHandle* font = known ? known : GetFontHandleRecord(fontHandle);
  if (!font) {
    AddLogUtf16(u"フォントハンドル値が異常です\n");
    return -1;
  }
  const int count = ClampLength(length);
  const bool gpu = font->TextureCache != 0;
  const bool emulate = g_DrawState.blendMode == 3 && !GraphicsCaps().blendOperations && gpu;
  // Nearly every text: straight to its path, no bracket to set up.
  if (!emulate && !g_Mask.inEffect) {
    if (IsHardwareInUse()) BeginDraw2D();
    return path(font, count, gpu);
  }
  if (x >= g_DrawState.drawArea.right) return 0;
  auto run = [&]() { return path(font, count, gpu); };
  auto bracket = [&]() -> PixelRect {
    const int right = g_DrawState.drawArea.right;
    if (scaled) return PixelRect{x, y, right, y + 3 + (int)(font->Metrics.Height * scaleY)};
    const int e = font->Metrics.HeightAdjust >> 1;
    return PixelRect{x, y - e, right, y + 3 + font->Metrics.Height};
  };
  return RunDrawBracket(gpu ? 1 : 0, bracket, run);
}

}  // namespace

int DrawStringWithFontBase(int x, int y, const WChar* text, uint64_t length, uint32_t color, int32_t font,
                           uint32_t edgeColor, int vertical) {
  return DrawStringBase(x, y, text, length, font, nullptr, false, 1.0, [&](FontHandle* record, int count, bool gpu) {
    return gpu ? DrawStringGPU(x, y, text, count, color, record, edgeColor)
               : DrawStringSoftware(x, y, text, count, color, record, edgeColor);
  });
}

namespace {

int DrawScaledStringWithFontRecord(int x, int y, double scaleX, double scaleY, const WChar* text, uint64_t length,
                                   uint32_t color, int32_t font, FontHandle* known, uint32_t edgeColor) {
  return DrawStringBase(x, y, text, length, font, known, true, scaleY, [&](FontHandle* record, int count, bool gpu) {
    return gpu ? DrawScaledStringGPU(x, y, scaleX, scaleY, text, count, color, record, edgeColor)
               : DrawScaledStringSoftware(x, y, scaleX, scaleY, text, count, color, record, edgeColor);
  });
}

}  // namespace

int DrawScaledStringWithFontBase(int x, int y, double scaleX, double scaleY, const WChar* text, uint64_t length,
                                 uint32_t color, int32_t font, uint32_t edgeColor, int vertical) {
  return DrawScaledStringWithFontRecord(x, y, scaleX, scaleY, text, length, color, font, nullptr, edgeColor);
}

// ---- Converting ----

int DrawTextWithFontConverted(int x, int y, const char* text, uint32_t color, int32_t font, uint32_t edgeColor,
                              int vertical) {
  const int code = GetFontTextCharCode(font);
  if (code < 0) return -1;
  if (!text) return 0;
  const WideText wide(text, code);
  if (!wide.ok()) return -1;
  return DrawStringWithFontBase(x, y, wide.text(), (uint64_t)wide.length(), color, font, edgeColor, vertical);
}

int DrawScaledTextWithFont(int x, int y, double scaleX, double scaleY, const char* text, uint32_t color, int32_t font,
                           uint32_t edgeColor, int vertical) {
  // The record is looked up once for the code and the draw (texts drawn
  // every frame are short, and the lookup is a good part of their cost).
  FontHandle* record = GetFontHandleRecord(font);
  if (!record) return -1;
  if (!text) return 0;
  const WideText wide(text, FontTextCharCode(record));
  if (!wide.ok()) return -1;
  return DrawScaledStringWithFontRecord(x, y, scaleX, scaleY, wide.text(), (uint64_t)wide.length(), color, font,
                                        record, edgeColor);
}

// ---- Formatting ----

namespace {

// Formats into a buffer of 2048 units of the font's text code; the resolved
// handle and its code, or -1.
struct FormattedText {
  uint32_t units[kFormatUnits];  // room for the widest unit
  int32_t font = -1;
  int code = -1;
};

int FormatForFont(FormattedText* out, int32_t font, const char* format, va_list args) {
  out->font = font == kDefaultFontHandle ? EnsureDefaultFont() : font;
  out->code = GetFontTextCharCode(out->font);
  if (out->code < 0) return -1;
  out->units[0] = 0;
  if (format) {
    FormatCharCodeStringV(out->code, 0, GetNarrowCharCode(), GetWideCharCode(), out->units, kFormatUnits, format,
                          args);
  }
  return 0;
}

}  // namespace

int DrawFormatText(int x, int y, uint32_t color, const char* format, ...) {
  FormattedText t;
  va_list args;
  va_start(args, format);
  const int ok = FormatForFont(&t, kDefaultFontHandle, format, args);
  va_end(args);
  if (ok < 0) return -1;
  return DrawTextWithFontConverted(x, y, reinterpret_cast<const char*>(t.units), color, kDefaultFontHandle, 0, 0);
}

int DrawFormatTextWithFont(int x, int y, uint32_t color, int32_t font, const char* format, ...) {
  FormattedText t;
  va_list args;
  va_start(args, format);
  const int ok = FormatForFont(&t, font, format, args);
  va_end(args);
  if (ok < 0) return -1;
  return DrawTextWithFontConverted(x, y, reinterpret_cast<const char*>(t.units), color, t.font, 0, 0);
}

int DrawScaledFormatTextWithFont(int x, int y, double scaleX, double scaleY, uint32_t color, int32_t font,
                                 const char* format, ...) {
  FormattedText t;
  va_list args;
  va_start(args, format);
  const int ok = FormatForFont(&t, font, format, args);
  va_end(args);
  if (ok < 0) return -1;
  return DrawScaledTextWithFont(x, y, scaleX, scaleY, reinterpret_cast<const char*>(t.units), color, t.font, 0, 0);
}

// ---- Image glyphs (in the font's text code) ----

int AddImageGlyphToFont(int32_t font, const char* text, int32_t graph, int x, int y, int advance) {
  const int code = GetFontTextCharCode(font);
  if (code < 0 || !text) return -1;
  FontHandle* record = GetFontHandleRecord(font);
  if (!record) return -1;
  const WideText wide(text, code);
  if (!wide.ok()) return -1;
  return AddImageGlyphToFontCore(record, wide.text(), graph, x, y, advance);
}

}  // namespace ReRaz
