// The text drawing entry points: formatted and plain text in the font's text
// code is converted into the engine's wide code; the base layer checks the
// font, waits while the window is inactive and brackets the draw with the
// mask and blend-mode-3 handling; the path layer draws the glyphs from the
// cache graph through the graphics front-end, or hands a font without one to
// the memory-image renderer's text draw (DrawOps(0)). Called by the
// program (the game's menu) and the engine's on-screen log; main thread only.
#include <climits>

#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Graphics/RzDisplay.h"
#include "Font/RzFontInternal.h"
#include "Core/RzFormat.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphDraw.h"
#include "Graphics/RzGraphicsNeighbours.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"
#include "Core/RzLog.h"
#include "Graphics/RzClipRect.h"
#include "Core/RzString.h"

namespace ReRaz {

namespace {

constexpr int kFormatUnits = 2048;
constexpr int kWideUnitsOnStack = 504;

int ClampLength(uint64_t length) { return length > (uint64_t)INT_MAX ? INT_MAX : (int)length; }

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
  const bool emulate = g_DrawState.blendMode == kDrawBlendSubtract && !GraphicsCaps().blendOperations && gpu;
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
    if (gpu) return DrawStringGPU(x, y, text, count, color, record, edgeColor);
    const MemoryTextDraw memory{x, y, 0, 1.0, 1.0, text, count, color, edgeColor, record};
    return DrawOps(0).DrawMemoryText(&memory);
  });
}

namespace {

int DrawScaledStringWithFontRecord(int x, int y, double scaleX, double scaleY, const WChar* text, uint64_t length,
                                   uint32_t color, int32_t font, FontHandle* known, uint32_t edgeColor) {
  return DrawStringBase(x, y, text, length, font, known, true, scaleY, [&](FontHandle* record, int count, bool gpu) {
    if (gpu) return DrawScaledStringGPU(x, y, scaleX, scaleY, text, count, color, record, edgeColor);
    const MemoryTextDraw memory{x, y, 1, scaleX, scaleY, text, count, color, edgeColor, record};
    return DrawOps(0).DrawMemoryText(&memory);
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
