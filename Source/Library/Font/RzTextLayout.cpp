// String layout: decodes a wide string into characters (surrogate pairs and
// ideographic variation selectors joined), brings every glyph the string
// lacks into the font's cache in one batch, then walks the characters line by
// line, drawing each glyph from the cache graph through the graphics
// front-end, writing its pixels into a memory image, or only measuring, with
// character spacing, kerning and line feeds. Every text the engine draws or
// measures passes through DrawStringCore. Main thread only.
#include "Core/RzCharCode.h"
#include "Graphics/RzDisplay.h"
#include "Font/RzFontInternal.h"
#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphDraw.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"
#include "Graphics/RzClipRect.h"

namespace ReRaz {

namespace {

constexpr int kStaticUnits = 1024;
constexpr uint32_t kSelectorFirst = 0xE0100;
constexpr uint32_t kSelectorLast = 0xE01EF;
constexpr uint32_t kLineFeed = 10;

// Work arrays of strings up to 1024 units.
uint32_t g_Codes[2048];
uint32_t g_SecondCodes[2048];
uint32_t g_PrepareArrays[6][kStaticUnits];

int UnitsOf(const WChar* text, int length) {
  if (length >= 0) return length;
  int n = 0;
  while (text[n]) ++n;
  return n;
}

struct UnitReader {
  const WChar* text;
  int length;
  bool bigEndian;
  uint32_t Unit(int i) const {
    const uint16_t u = (uint16_t)text[i];
    return bigEndian ? (uint32_t)(u >> 8 | (u & 0xFF) << 8) : u;
  }
  // The code at unit i and the units it takes; 0 units when it crosses the end.
  int Decode(int i, uint32_t* code) const {
    const uint32_t first = Unit(i);
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (i + 1 >= length) return 0;
      *code = (((first & 0x3FF) << 10) | (Unit(i + 1) & 0x3FF)) + 0x10000;
      return 2;
    }
    *code = first;
    return 1;
  }
};

bool IsImageGlyph(const FontHandle* font, uint32_t code, uint32_t second) {
  for (int i = 0; i < font->ImageGlyphCount; ++i) {
    if (font->ImageGlyphs[i].Code == code && font->ImageGlyphs[i].SecondCode == second) return true;
  }
  return false;
}

// ---- Colours ----

struct TextColors {
  uint32_t textRgb, edgeRgb;      // 0xRRGGBB for the draw bright
  uint32_t textPixel, edgePixel;  // pixel values for a destination image
};

void SplitColor(uint32_t value, const ColorData* c, int rgb[3]) {
  if (!c) {
    rgb[0] = (int)(value >> 16 & 0xFF);
    rgb[1] = (int)(value >> 8 & 0xFF);
    rgb[2] = (int)(value & 0xFF);
    return;
  }
  const uint32_t masks[3] = {c->RedMask, c->GreenMask, c->BlueMask};
  const int shifts[3] = {c->RedShift, c->GreenShift, c->BlueShift};
  const int widths[3] = {c->RedWidth, c->GreenWidth, c->BlueWidth};
  for (int k = 0; k < 3; ++k) {
    const uint32_t top = widths[k] ? (1u << widths[k]) - 1 : 1;
    rgb[k] = (int)(((value & masks[k]) >> shifts[k]) * 255 / top);
  }
}

uint32_t PackPixel(const int rgb[3], const ColorData* c) {
  if (!c) return (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | (uint32_t)rgb[2];
  const int shifts[3] = {c->RedShift, c->GreenShift, c->BlueShift};
  const int widths[3] = {c->RedWidth, c->GreenWidth, c->BlueWidth};
  uint32_t pixel = 0;
  for (int k = 0; k < 3; ++k) pixel |= (uint32_t)(rgb[k] >> (8 - widths[k])) << shifts[k];
  return pixel;
}

TextColors PrepareColors(uint32_t color, uint32_t edgeColor) {
  const ColorData* c = nullptr;
  // The hardware renderers take the colours as they are: no layout.
  c = DrawOps(IsHardwareInUse()).GetMemoryColorData(GetScreenColorBitDepth() == 16 ? 0 : 1, 0, 0);
  int text[3], edge[3];
  SplitColor(color, c, text);
  SplitColor(edgeColor, c, edge);
  const uint32_t bright = g_DrawState.drawBright & 0xFFFFFF;
  if (bright != 0xFFFFFF) {
    const int b[3] = {(int)(bright >> 16 & 0xFF), (int)(bright >> 8 & 0xFF), (int)(bright & 0xFF)};
    for (int k = 0; k < 3; ++k) {
      text[k] = text[k] * b[k] / 255;
      edge[k] = edge[k] * b[k] / 255;
    }
  }
  TextColors out;
  out.textRgb = PackPixel(text, nullptr);
  out.edgeRgb = PackPixel(edge, nullptr);
  out.textPixel = PackPixel(text, c);
  out.edgePixel = PackPixel(edge, c);
  return out;
}

// Where a string's colour changes go, looked up once a string: a string
// sets its colour and puts the caller's back, and an edged one switches
// glyph by glyph, each through the table of the renderer in use.
struct BrightTarget {
  const GraphicsBackEndOps* ops = &DrawOps(IsHardwareInUse());
};

void SetTextBright(uint32_t rgb, const BrightTarget& target) {
  if ((g_DrawState.drawBright & 0xFFFFFF) == rgb) return;
  g_DrawState.drawBright = rgb;
  target.ops->UpdateDrawColorPacked(rgb);
}

// ---- Writing a glyph into a destination image ----

struct DestImage {
  uint8_t* pixels;
  int32_t pitch;
  int depth;  // the screen's colour depth, 8, 16 or 32
};

template <typename Pixel>
void Put(uint8_t* row, int x, uint32_t value) {
  reinterpret_cast<Pixel*>(row)[x] = (Pixel)value;
}

// One channel of the blend of edge and text colour for an anti-aliased edged pixel.
uint32_t BlendChannel(uint32_t pt, uint32_t pe, uint32_t mask, int shift, int b, int a) {
  const int t = (int)((pt & mask) >> shift), e = (int)((pe & mask) >> shift);
  const int64_t scaled = (int64_t)(t - e) * ((b << 12) / a);
  const int64_t floor256 = scaled >= 0 ? scaled / 256 : -((-scaled + 255) / 256);
  return (uint32_t)(e + (int)floor256) << shift & mask;
}

uint32_t BlendEdged(uint32_t pt, uint32_t pe, int b, int g, int depth) {
  if (b == 0) return depth == 16 ? (uint32_t)(g * 16) << 16 | (pe & 0xFFFF) : (uint32_t)(g * 16) << 24 | (pe & 0xFFFFFF);
  if (b == 15) return depth == 16 ? 0xFFu << 16 | (pt & 0xFFFF) : 0xFFu << 24 | (pt & 0xFFFFFF);
  const int a = g * (15 - b) + 16 * b;
  uint32_t colour;
  if (depth == 16) {
    colour = BlendChannel(pt, pe, 0xF800, 11, b, a) | BlendChannel(pt, pe, 0x07E0, 5, b, a) |
             BlendChannel(pt, pe, 0x001F, 0, b, a);
    return (uint32_t)a << 16 | colour;
  }
  colour = BlendChannel(pt, pe, 0xFF0000, 16, b, a) | BlendChannel(pt, pe, 0xFF00, 8, b, a) |
           BlendChannel(pt, pe, 0xFF, 0, b, a);
  return (uint32_t)a << 24 | colour;
}

// An anti-aliased glyph pixel (alpha in byte 3 at 32 bits, byte 2 at 16) with
// its colour scaled by its alpha, for fonts whose cache was asked to hold
// premultiplied colour: the premultiplied blend adds the colour as it is.
uint32_t PremultiplyGlyphPixel(uint32_t value, int depth) {
  static constexpr uint32_t kChannelMasks[2][3] = {{0xF800, 0x07E0, 0x001F}, {0xFF0000, 0xFF00, 0xFF}};
  const bool wide = depth == 32;
  const uint32_t alpha = wide ? value >> 24 : value >> 16 & 0xFF;
  uint32_t out = value & (wide ? 0xFF000000u : 0x00FF0000u);
  for (const uint32_t mask : kChannelMasks[wide]) {
    const int shift = __builtin_ctz(mask);
    // channel * alpha / 255 rounded to nearest, as the premultiplied blend scales.
    const uint32_t x = ((value & mask) >> shift) * alpha + 128;
    out |= ((x + (x >> 8)) >> 8) << shift;
  }
  return out;
}

void WriteGlyphPixels(const FontHandle* font, const GlyphCacheEntry& e, const PixelRect& glyph, const PixelRect& clip,
                      const DestImage& dest, const TextColors& colors) {
  PixelRect r = glyph;
  ClipRectangle(&r, &clip);
  if (r.right <= r.left || r.bottom <= r.top) return;
  const int sx0 = r.left - glyph.left, sy0 = r.top - glyph.top;
  const int cellTop = e.CellRow * font->Metrics.MaxWidth;
  const uint32_t pt = colors.textPixel, pe = colors.edgePixel;
  const bool aa = font->IsAntialiased();
  if (dest.depth == 8 && aa) return;
  const int bytes = aa ? 4 : dest.depth / 8;
  for (int y = r.top; y < r.bottom; ++y) {
    const uint8_t* src = font->MemCacheImage + (size_t)(cellTop + sy0 + (y - r.top)) * (size_t)font->MemCachePitch;
    uint8_t* row = dest.pixels + (size_t)y * (size_t)dest.pitch;
    for (int x = r.left; x < r.right; ++x) {
      const int sx = sx0 + (x - r.left);
      uint32_t value;
      if (font->MemCacheBitDepth == 1) {
        if (!(src[sx >> 3] & (0x80 >> (sx & 7)))) continue;
        value = pt;
      } else if (!aa) {
        const uint8_t v = src[sx];
        if (!v) continue;
        value = v == 1 ? pt : pe;
      } else if (!font->HasEdge()) {
        const uint32_t v = src[sx];
        if (!v) continue;
        // A premultiplied cache holds the hardware caches' alpha for the
        // stored level v - 1 of 16: (v + 1) x 16, full coverage opaque.
        const uint32_t alpha = !font->PremultipliedAlpha ? v << 4 : v == 15 ? 255 : (v + 1) << 4;
        value = dest.depth == 16 ? alpha << 16 | (pt & 0xFFFF) : alpha << 24 | pt;
      } else {
        const int b = src[sx] & 0x0F, g = src[sx] >> 4;
        if (!b && !g) continue;
        value = BlendEdged(pt, pe, b, g, dest.depth);
      }
      if (aa && font->PremultipliedAlpha) value = PremultiplyGlyphPixel(value, dest.depth);
      switch (bytes) {
        case 1: Put<uint8_t>(row, x, value); break;
        case 2: Put<uint16_t>(row, x, value); break;
        default: Put<uint32_t>(row, x, value); break;
      }
    }
  }
}

// Searches the kerning pairs of a character for the next one.
int KerningAmount(const FontHandle* font, const GlyphCacheEntry* entry, uint32_t code, uint32_t next) {
  const KerningPair* pairs;
  uint32_t count;
  if (entry) {
    pairs = entry->Kerning;
    count = entry->KerningCount;
  } else {
    pairs = nullptr;
    count = 0;
    for (uint32_t i = 0; i < font->Metrics.KerningPairCount; ++i) {
      if (font->KerningPairs[i].First != code) continue;
      pairs = &font->KerningPairs[i];
      while (i + count < font->Metrics.KerningPairCount && font->KerningPairs[i + count].First == code) ++count;
      break;
    }
  }
  for (uint32_t i = 0; pairs && i < count; ++i) {
    if (pairs[i].Second == next) return pairs[i].Amount;
  }
  return 0;
}

// The font's part records for scaled draws, two for each cache cell (see
// GraphPartMemo); null when there is no room.
GraphPartMemo* GlyphPartMemos(FontHandle* font) {
  const int32_t count = 2 * font->CacheCharNum;
  if (font->PartMemos && font->PartMemoCount == count) return font->PartMemos;
  if (font->PartMemos) RZ_FREE(font->PartMemos);
  font->PartMemos = count > 0 ? static_cast<GraphPartMemo*>(RZ_ALLOC(sizeof(GraphPartMemo) * (size_t)count)) : nullptr;
  font->PartMemoCount = font->PartMemos ? count : 0;
  for (int32_t i = 0; i < font->PartMemoCount; ++i) font->PartMemos[i].graph = -1;
  return font->PartMemos;
}

// The string's codes when every character is one the direct table holds
// cached (nearly every text drawn every frame): the preparation pass would
// queue nothing, so its decoding and queue are skipped. False otherwise.
bool TakeCachedDirectCodes(const FontHandle* font, const WChar* text, int length, uint32_t* codes,
                           uint32_t* secondCodes) {
  if (font->ImageGlyphCount != 0 || GetWideCharCode() != kCharCodeUtf16Le) return false;
  for (int i = 0; i < length; ++i) {
    const uint32_t unit = (uint16_t)text[i];
    // A surrogate may start a code beyond the table or a variation selector.
    if ((unit >= 0xD800 && unit <= 0xDFFF) || !font->DirectTable[unit].Used) return false;
    codes[i] = unit;
    secondCodes[i] = 0;
  }
  return true;
}

// Heap blocks of long strings, freed on every way out.
struct HeapBlock {
  uint32_t* block = nullptr;
  ~HeapBlock() {
    if (block) RZ_FREE(block);
  }
};

}  // namespace

int PrepareStringGlyphs(FontHandle* font, const WChar* text, int length, uint32_t* codes, uint32_t* secondCodes,
                        int* count) {
  length = UnitsOf(text, length);
  HeapBlock heap;
  uint32_t* arrays[6];
  if (length <= kStaticUnits) {
    for (int k = 0; k < 6; ++k) arrays[k] = g_PrepareArrays[k];
  } else {
    heap.block = static_cast<uint32_t*>(RZ_ALLOC(sizeof(uint32_t) * 6 * (size_t)length));
    if (!heap.block) return -1;
    for (int k = 0; k < 6; ++k) arrays[k] = heap.block + (size_t)k * (size_t)length;
  }
  if (!codes) codes = arrays[0];
  if (!secondCodes) secondCodes = arrays[1];
  uint32_t* queueCodes = arrays[2];
  uint32_t* queueSeconds = arrays[3];
  uint32_t* pending = arrays[4];  // codes that bypass the direct table, with their selectors
  uint32_t* pendingSeconds = arrays[5];
  int queued = 0, pendingCount = 0, n = 0;
  const UnitReader reader{text, length, GetWideCharCode() != kCharCodeUtf16Le};
  for (int i = 0; i < length;) {
    uint32_t code = 0;
    const int units = reader.Decode(i, &code);
    if (units == 0) break;
    i += units;
    uint32_t second = 0;
    if (i < length) {
      uint32_t next = 0;
      const int nextUnits = reader.Decode(i, &next);
      if (nextUnits && next >= kSelectorFirst && next <= kSelectorLast) {
        second = next;
        i += nextUnits;
      }
    }
    codes[n] = code;
    secondCodes[n] = second;
    ++n;
    if (IsImageGlyph(font, code, second) || queued >= font->CacheCharNum) continue;
    if (code <= 0xFFFF && second == 0) {
      DirectGlyphSlot& slot = font->DirectTable[code];
      if (slot.Used) continue;
      slot.Used = 1;
    } else {
      bool known = false;
      for (int p = 0; p < pendingCount && !known; ++p) known = pending[p] == code && pendingSeconds[p] == second;
      for (int p = 0; p < font->ListCount && !known; ++p) {
        known = font->List[p]->Code == code && font->List[p]->SecondCode == second;
      }
      if (known) continue;
      pending[pendingCount] = code;
      pendingSeconds[pendingCount] = second;
      ++pendingCount;
    }
    queueCodes[queued] = code;
    queueSeconds[queued] = second;
    ++queued;
  }
  for (int q = 0; q < queued; ++q) {
    if (queueCodes[q] <= 0xFFFF && queueSeconds[q] == 0) {
      font->DirectTable[queueCodes[q]].Used = 0;
    }
  }
  if (queued > 0) CacheGlyph(queued, queueCodes, queueSeconds, font, 1);
  if (count) *count = n;
  return 0;
}

int DrawStringCore(const StringDrawArgs& a) {
  FontHandle* font = a.font;
  if (a.outSize) a.outSize[0] = a.outSize[1] = 0;
  if (a.outLines) *a.outLines = 0;
  if (!font) return -1;
  if (font->TextureCache && !Graphics_Hardware_IsDeviceValid()) return -1;
  if ((a.destination || !font->TextureCache) && a.scaled) return -1;
  const double scaleX = a.scaled ? a.scaleX : 1.0;
  const double scaleY = a.scaled ? a.scaleY : 1.0;
  const int adjust = font->Metrics.HeightAdjust;
  const int shift = adjust ? (int)((adjust >> 1) * scaleY) : 0;
  const int baseX = a.x, baseY = a.y - shift;
  const double lineAdvance =
      (font->LineHeightSet ? font->LineHeight : font->Metrics.Height - font->Metrics.HeightAdjust) * scaleY;
  const TextColors colors = PrepareColors(a.color, a.edgeColor);
  if (!a.text || a.text[0] == 0) return 0;

  const int length = UnitsOf(a.text, a.length);
  HeapBlock heap;
  uint32_t* codes = g_Codes;
  uint32_t* seconds = g_SecondCodes;
  if (length > kStaticUnits) {
    heap.block = static_cast<uint32_t*>(RZ_ALLOC(sizeof(uint32_t) * 2 * (size_t)length));
    if (!heap.block) return -1;
    codes = heap.block;
    seconds = heap.block + length;
  }
  int n = length;
  if (!TakeCachedDirectCodes(font, a.text, length, codes, seconds) &&
      PrepareStringGlyphs(font, a.text, length, codes, seconds, &n) < 0) {
    return -1;
  }

  const bool draw = a.mode == 1;
  const bool edged = font->HasEdge();
  const uint32_t savedBright = g_DrawState.drawBright & 0xFFFFFF;
  const int32_t blendGraph = g_DrawState.blendGraph;
  const int32_t blendMode = g_DrawState.blendGraphMode;
  const int32_t blendParams[2] = {g_DrawState.blendGraphParam[0], g_DrawState.blendGraphParam[1]};
  DestImage dest{nullptr, 0, GetScreenColorBitDepth()};
  const BrightTarget bright;
  if (draw) {
    if (!edged) SetTextBright(colors.textRgb, bright);
    // Glyphs are drawn without the blend graph.
    if (blendGraph >= 0) SelectBlendGraphTwoParams(-1, 0, 0);
    if (a.destination) {
      MemImgInfo info{};
      if (DrawOps(0).GetMemoryImageInfo(a.destination, &info) >= 0) {
        dest.pixels = info.pixels;
        dest.pitch = info.pitch;
      }
    }
  }
  // Scaled glyphs from the cache graph (and its edge half): one draw run each.
  GraphPartRun runs[2];
  GraphPartMemo* memos = nullptr;
  if (draw && a.scaled && font->TextureCache) {
    for (int pass = edged ? 0 : 1; pass < 2; ++pass) {
      runs[pass].Begin(pass == 0 ? font->CacheEdgeGraph : font->CacheGraph, 1);
    }
    memos = GlyphPartMemos(font);
  }
  const uint32_t fullWidthSpace = FullWidthSpaceCode();
  double pen = 0, top = 0, widest = 0;
  int lineFeeds = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t code = codes[i];
    GlyphCacheEntry* e = nullptr;
    if (draw || code != kLineFeed) {
      // FindOrCacheGlyph's answer for a character of the direct table, taken
      // here: nearly every glyph of a string drawn every frame is one.
      const DirectGlyphSlot* slot = font->ImageGlyphCount == 0 ? DirectGlyphSlotOf(font, code, seconds[i]) : nullptr;
      e = slot && slot->Used ? slot->Entry : FindOrCacheGlyph(font, code, seconds[i], nullptr, nullptr, nullptr, 1, 0);
    }
    if (draw && e && code != kLineFeed && code != ' ' && code != fullWidthSpace && (e->Width || e->Height)) {
      const int P = (int)pen, T = (int)top;
      const int w = e->Width, h = e->Height;
      if (e->IsImageGlyph) {
        SetTextBright(colors.textRgb, bright);
        if (a.scaled) {
          const float x1 = (float)(baseX + pen + e->DrawX * scaleX), y1 = (float)(baseY + top + e->DrawY * scaleY);
          DrawGraphStretchedFloat(x1, y1, (float)(x1 + w * scaleX), (float)(y1 + h * scaleY), e->CellIndex, 1);
        } else {
          DrawGraphAtPoint(baseX + P + e->DrawX, baseY + T + e->DrawY, e->CellIndex, 1);
        }
      } else if (font->TextureCache) {
        const int cx = e->CellColumn * font->Metrics.MaxWidth + 1, cy = e->CellRow * font->Metrics.MaxWidth + 1;
        for (int pass = edged ? 0 : 1; pass < 2; ++pass) {
          const int32_t graph = pass == 0 ? font->CacheEdgeGraph : font->CacheGraph;
          if (edged) SetTextBright(pass == 0 ? colors.edgeRgb : colors.textRgb, bright);
          if (a.scaled) {
            const float x1 = (float)(baseX + pen + (e->DrawX - 1) * scaleX);
            const float y1 = (float)(baseY + top + (e->DrawY - 1) * scaleY);
            const ptrdiff_t cell = e - font->Glyphs;
            GraphPartMemo* memo =
                memos && cell >= 0 && 2 * cell + pass < font->PartMemoCount ? &memos[2 * cell + pass] : nullptr;
            runs[pass].DrawStretchedFloat(x1, y1, (float)(x1 + (w + 2) * scaleX), (float)(y1 + (h + 2) * scaleY),
                                           cx - 1, cy - 1, w + 2, h + 2, memo);
          } else {
            DrawGraphPartAtPoint(baseX + P + e->DrawX, baseY + T + e->DrawY, cx, cy, w, h, graph, 1, 0, 0);
          }
        }
      } else if (dest.pixels && a.clip && font->MemCacheImage) {
        const PixelRect glyph{baseX + P + e->DrawX, baseY + T + e->DrawY, baseX + P + e->DrawX + w,
                              baseY + T + e->DrawY + h};
        if (dest.depth == 8 || dest.depth == 16 || dest.depth == 32) {
          WriteGlyphPixels(font, *e, glyph, *a.clip, dest, colors);
        }
      }
    }
    if (code == kLineFeed) {
      top += lineAdvance;
      ++lineFeeds;
      pen = 0;
    } else {
      pen += ((e ? e->Advance : 0) + font->CharSpacing) * scaleX;
      if (font->Metrics.KerningPairCount && font->KerningPairs && i + 1 < n) {
        pen += KerningAmount(font, e, code, codes[i + 1]) * scaleX;
      }
    }
    if (pen > widest) widest = pen;
  }
  const double height = top + (font->Metrics.Height - font->Metrics.HeightAdjust) * scaleY;
  if (a.outSize) {
    a.outSize[0] = (int32_t)widest;
    a.outSize[1] = (int32_t)height;
  }
  if (a.outLines) *a.outLines = lineFeeds + 1;
  if (draw) {
    if (blendGraph >= 0) SelectBlendGraph(blendGraph, blendMode, blendParams[0], blendParams[1]);
    SetTextBright(savedBright, bright);
  }
  return (int32_t)widest;
}

}  // namespace ReRaz
