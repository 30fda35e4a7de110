// Conversion of one rasterised glyph into its glyph-cache cell: the source
// (1-bit bitmaps, 1-bit bitmaps at 4, 8 or 16 times the size, 4-bit images,
// text-output bytes, grey levels) is normalised into coverage values, written
// in the cache's pixel format through a per-glyph value-to-pixel table, and
// given its edge for edged fonts; then the entry's metrics are set and it is
// registered in the cache tables. Called by the platform rasteriser and by
// the font-file glyph fetch, on the main thread (or a creating worker).
#include <cstring>

#include "Font/RzFontInternal.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// Number of set bits in a byte, used to count ink when oversized bitmaps are reduced.
uint8_t g_BitCount[256];
// Skips level 1 so that both ends fit: 0 stays 0, 1 becomes 2 and 15 becomes the full 16.
uint8_t g_Level4To17[16];
// Rounds down, so grey values below 16 vanish, 128 becomes 8 and just 255 reaches 16.
uint8_t g_Level256To17[256];
// Spreads 0 to 15 over 0 to 64: 8 becomes 512 / 15 = 34, and 15 becomes 64.
uint8_t g_Level4To65[16];
// 0 for 0, 4 x n - 1 for n = 1..64: 65 edge levels as 8-bit alpha.
uint8_t g_Level65ToAlpha[65];
bool g_TablesReady = false;

// The neighbourhoods of edge sizes 1 to 4 (side 2e + 1, centred).
const char* const kEdgePatterns[4][9] = {
    {".X.", "XXX", ".X."},
    {".XXX.", "XXXXX", "XXXXX", "XXXXX", ".XXX."},
    {"...X...", ".XXXXX.", ".XXXXX.", "XXXXXXX", ".XXXXX.", ".XXXXX.", "...X..."},
    {"..XXXXX..", ".XXXXXXX.", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", ".XXXXXXX.",
     "..XXXXX.."},
};

// Rounds towards minus infinity for a positive b, where plain division rounds towards zero:
// FloorDiv(-5, 4) is -2. Glyph offsets left of the pen or above the origin need this to land on
// the right pixel.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Coverage levels of a normalised glyph.
enum LevelKind { kLevel1Bit, kLevel17, kLevel65, kLevel256 };

// The highest value a level kind can hold; it is also the last index the pixel tables are filled
// up to.
int FullLevel(LevelKind level) {
  switch (level) {
    case kLevel1Bit: return 1;
    case kLevel17: return 16;
    case kLevel65: return 64;
    default: return 255;
  }
}

// Offsets of one neighbourhood.
struct Neighbourhood {
  // Number of valid offsets, whichever pair of arrays holds them.
  int count = 0;
  int dx[81 + 1];  // the largest pattern frame is 9 x 9
  int dy[81 + 1];
  int* bigDx = nullptr;  // circles above 4 live on the heap
  int* bigDy = nullptr;
  // Frees the heap arrays, so a copy of this struct would free them twice; it is passed by pointer
  // or reference.
  ~Neighbourhood() {
    if (bigDx) RZ_FREE(bigDx);
    if (bigDy) RZ_FREE(bigDy);
  }
  int X(int i) const { return bigDx ? bigDx[i] : dx[i]; }
  int Y(int i) const { return bigDy ? bigDy[i] : dy[i]; }
};

// The texture cache uses the full square for edge 1, the memory cache the
// four direct neighbours; the patterns above; a circle image above 4.
bool BuildNeighbourhood(const FontHandle* font, int edge, bool memoryCache, Neighbourhood* n) {
  // Returns false when the circle image is absent or has the wrong size, or when memory runs out;
  // the caller then writes the glyph without an edge.
  if (edge == 1) {
    for (int y = -1; y <= 1; ++y) {
      for (int x = -1; x <= 1; ++x) {
        // The test is true for the centre and the four corners, which leaves the four direct
        // neighbours.
        if (memoryCache && (x == 0) == (y == 0)) continue;
        n->dx[n->count] = x;
        n->dy[n->count] = y;
        ++n->count;
      }
    }
    return true;
  }
  if (edge <= 4) {
    const int side = 2 * edge + 1;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        if (kEdgePatterns[edge - 1][y][x] != 'X') continue;
        // Pattern columns and rows become offsets from the centre: for edge 2, column 0 is -2 and
        // column 4 is +2.
        n->dx[n->count] = x - edge;
        n->dy[n->count] = y - edge;
        ++n->count;
      }
    }
    return true;
  }
  const BaseImage& circle = font->EdgePattern;
  // The image has to be exactly 2 * edge + 1 on each side, so that offsets stay within the edge;
  // the planes have no room beyond that.
  if (!circle.Pixels || circle.Width != 2 * edge + 1 || circle.Height != 2 * edge + 1) return false;
  const size_t cap = (size_t)circle.Width * (size_t)circle.Height;
  n->bigDx = static_cast<int*>(RZ_ALLOC(cap * sizeof(int)));
  n->bigDy = static_cast<int*>(RZ_ALLOC(cap * sizeof(int)));
  // If one of the two allocations succeeded, the destructor releases it.
  if (!n->bigDx || !n->bigDy) return false;
  for (int y = 0; y < circle.Height; ++y) {
    for (int x = 0; x < circle.Width; ++x) {
      if (circle.Pixels[(size_t)y * (size_t)circle.Pitch + (size_t)x] == 0) continue;
      n->bigDx[n->count] = x - edge;
      n->bigDy[n->count] = y - edge;
      ++n->count;
    }
  }
  return true;
}

// ---- Pixel values of the texture cache ----

uint32_t WhiteBits(const ColorData& c) { return c.RedMask | c.GreenMask | c.BlueMask; }
// Full white with full alpha, the pixel of complete coverage.
uint32_t AllBits(const ColorData& c) { return WhiteBits(c) | c.AlphaMask; }

// A level of levelBits bits in the top bits of every channel.
uint32_t LevelInEveryChannel(const ColorData& c, uint32_t level, int levelBits) {
  // Aligns the level's top bit with the channel's top bit: the 4-bit level 5 becomes 0x50 in an
  // 8-bit channel and 10 in a 5-bit one. The level must fit in levelBits, or it would spill into
  // the neighbouring channel.
  auto place = [&](int width, int shift) -> uint32_t {
    if (width == 0) return 0;
    const uint32_t v = levelBits >= width ? level >> (levelBits - width) : level << (width - levelBits);
    return v << shift;
  };
  return place(c.RedWidth, c.RedShift) | place(c.GreenWidth, c.GreenShift) | place(c.BlueWidth, c.BlueShift) |
         place(c.AlphaWidth, c.AlphaShift);
}

// value -> pixel for the no-edge writes (the conversion's first table).
uint32_t PlainPixel(const ColorData& c, LevelKind level, int premultiplied, int v) {
  // Without premultiplied alpha the colour bits stay white at each level and coverage lives in
  // alpha alone; with it, colour and alpha carry the same level.
  const uint32_t white = WhiteBits(c);
  const uint32_t all = AllBits(c);
  if (level == kLevel1Bit) return v ? all : premultiplied ? 0 : white;
  const int alphaTop = c.AlphaShift + c.AlphaWidth;
  if (level == kLevel17) {
    if (!premultiplied) {
      if (v == 0) return white;
      // Level v fills v sixteenths of the alpha range, less one: with 8-bit alpha in the top byte,
      // 8 gives 0x7F and 16 gives 0xFF. The shift is done in 64 bits because 16 << 28 does not fit
      // in 32. Bits that fall below the alpha field land on colour bits that are white anyway.
      const uint64_t alpha = ((uint64_t)v << (alphaTop - 4)) - 1;
      return ((uint32_t)alpha & all) | white;
    }
    // 16 needs five bits, so full coverage cannot go through the 4-bit placement below.
    if (v == 16) return all;
    return v ? LevelInEveryChannel(c, (uint32_t)v, 4) : 0;
  }
  if (level == kLevel65) {
    if (!premultiplied) {
      if (v == 0) return white;
      // Puts v - 1 in the top six alpha bits: with 8-bit alpha, level 33 gives 128 and level 64
      // gives 252.
      return ((uint32_t)((uint64_t)(v - 1) << (alphaTop - 6)) & all) | white;
    }
    // As with 16 above, 64 is one more than six bits can hold.
    if (v == 64) return all;
    return v ? LevelInEveryChannel(c, (uint32_t)v, 6) : 0;
  }
  if (!premultiplied) return ((uint32_t)((uint64_t)v << (alphaTop - 8)) & all) | white;
  return LevelInEveryChannel(c, (uint32_t)v, 8);
}

// value -> pixel for the two planes of an edged glyph.
uint32_t EdgedPixel(const ColorData& c, LevelKind level, int premultiplied, int v) {
  // Differs from PlainPixel at 65 levels, which go through a table that reaches alpha 255. The
  // same result serves the glyph plane and the edge plane.
  const uint32_t white = WhiteBits(c);
  const uint32_t transparent = premultiplied ? 0 : white;
  switch (level) {
    case kLevel1Bit: return v ? AllBits(c) : transparent;
    case kLevel17: return PlainPixel(c, kLevel17, premultiplied, v);
    case kLevel65: {
      // Level 32 becomes 127 and level 64 becomes 255.
      const uint32_t alpha = g_Level65ToAlpha[v];
      if (!premultiplied) return (alpha << c.AlphaShift & c.AlphaMask) | white;
      return LevelInEveryChannel(c, alpha, 8);
    }
    default:
      if (!premultiplied) return ((uint32_t)v << c.AlphaShift & c.AlphaMask) | white;
      return LevelInEveryChannel(c, (uint32_t)v, 8);
  }
}

// ---- Reading the coverage of a source row ----

struct ReadBit {
  // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted down by 5.
  static int At(const uint8_t* row, int i) { return row[i >> 3] >> (7 - (i & 7)) & 1; }
};
// The byte is the level itself, and the writers use it directly as a table index, so it must not
// exceed the full level.
struct ReadLevel {
  static int At(const uint8_t* row, int i) { return row[i]; }
};

// A coverage image: rows of bytes (or bits) the writers read through R.
struct Coverage {
  // Not owned: it points into the source bitmap or the font's work buffer, and both must stay
  // unchanged until the glyph has been written.
  const uint8_t* bits;
  int pitch;
  int width, height;
};

// Does no bounds check; ComposeEdged tests the position before calling.
template <typename R>
int CoverageAt(const Coverage& s, int i, int j) {
  return R::At(s.bits + (size_t)j * (size_t)s.pitch, i);
}

// Each level is turned into a pixel by one table lookup, so the format arithmetic runs once per
// level instead of once per pixel. The table needs an entry for each level the source can contain.
template <typename Pixel, typename R>
void WritePlain(const Coverage& s, uint8_t* dest, int destPitch, const uint32_t* table) {
  for (int j = 0; j < s.height; ++j) {
    const uint8_t* row = s.bits + (size_t)j * (size_t)s.pitch;
    Pixel* out = reinterpret_cast<Pixel*>(dest + (size_t)j * (size_t)destPitch);
    for (int i = 0; i < s.width; ++i) out[i] = (Pixel)table[R::At(row, i)];
  }
}

// Two-byte pixels get the 16-bit writer; other sizes are written as four bytes.
template <typename R>
void WritePlainCache(const Coverage& s, uint8_t* dest, int destPitch, int pixelBytes, const uint32_t* table) {
  if (pixelBytes == 2) {
    WritePlain<uint16_t, R>(s, dest, destPitch, table);
  } else {
    WritePlain<uint32_t, R>(s, dest, destPitch, table);
  }
}

// Marks the edge plane around every pixel with coverage.
template <typename R, typename Update>
void MarkEdge(const Coverage& s, int edge, const Neighbourhood& hood, uint8_t* plane, int planePitch, Update update) {
  // The plane is larger than the glyph by the edge on each side and must be cleared beforehand.
  // Offsets stay within plus or minus the edge, so pixels at the glyph's border still mark inside
  // the plane.
  for (int j = 0; j < s.height; ++j) {
    for (int i = 0; i < s.width; ++i) {
      const int v = CoverageAt<R>(s, i, j);
      if (v <= 0) continue;
      for (int k = 0; k < hood.count; ++k) {
        uint8_t& n = plane[(size_t)(j + edge + hood.Y(k)) * (size_t)planePitch + (size_t)(i + edge + hood.X(k))];
        n = (uint8_t)update(n, v);
      }
    }
  }
}

// Writes both planes of an edged glyph in one pass over the enlarged box. Glyph coverage is read
// edge pixels further in, and counts as 0 in the surrounding frame.
template <typename Pixel, typename R>
void ComposeEdged(const Coverage& s, int edge, const uint8_t* plane, int planePitch, uint8_t* glyphDest,
                  uint8_t* edgeDest, int destPitch, const uint32_t* table, int fullLevel, uint32_t opaque,
                  uint32_t transparent) {
  const int w = s.width + 2 * edge, h = s.height + 2 * edge;
  for (int j = 0; j < h; ++j) {
    Pixel* glyphRow = reinterpret_cast<Pixel*>(glyphDest + (size_t)j * (size_t)destPitch);
    Pixel* edgeRow = reinterpret_cast<Pixel*>(edgeDest + (size_t)j * (size_t)destPitch);
    const uint8_t* nRow = plane + (size_t)j * (size_t)planePitch;
    const int sj = j - edge;
    for (int i = 0; i < w; ++i) {
      const int si = i - edge;
      const int g = sj >= 0 && sj < s.height && si >= 0 && si < s.width ? CoverageAt<R>(s, si, sj) : 0;
      // A fully covered pixel hides the edge beneath it, so the edge plane is left transparent
      // there. Passing -1 as the full level switches this off, as coverage is not negative.
      if (g == fullLevel) {
        glyphRow[i] = (Pixel)opaque;
        edgeRow[i] = (Pixel)transparent;
      } else {
        glyphRow[i] = (Pixel)table[g];
        // Edge strength uses the glyph's own level scale, which is why one table does for both
        // planes.
        edgeRow[i] = (Pixel)table[nRow[i]];
      }
    }
  }
}

// ---- Normalising a source into levels ----

struct Normalised {
  Coverage coverage;
  LevelKind level;
  int readKind;  // 0 bits, 2 level bytes
};

// Output row j covers source rows j x s - r .. j x s - r + s - 1; columns are
// read in blocks of s bits.
void ReduceBits(const GlyphBitmap& b, int s, int r, int width, int height, bool texture32, uint8_t* out,
                Normalised* result) {
  // A block of s source columns is half a byte, one byte or two bytes wide for s = 4, 8 or 16, so
  // whole blocks can be counted with the bit table.
  const int blockBytes = s == 16 ? 2 : 1;
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      int sum = 0;
      for (int k = 0; k < s; ++k) {
        // The shift by r puts the output rows on whole-pixel positions. With s = 4 and r = 1,
        // output row 0 covers source rows -1 to 2, and the missing row -1 counts as blank.
        const int sy = j * s - r + k;
        if (sy < 0 || sy >= b.height) continue;
        const uint8_t* row = b.bits + (size_t)sy * (size_t)b.pitch;
        if (s == 4) {
          const int byte = i >> 1;
          if (byte >= b.pitch) continue;
          // Even output columns take the high half of the byte, odd ones the low half.
          sum += g_BitCount[(i & 1) ? row[byte] & 0x0F : row[byte] >> 4];
        } else {
          for (int q = 0; q < blockBytes; ++q) {
            const int byte = i * blockBytes + q;
            if (byte < b.pitch) sum += g_BitCount[row[byte]];
          }
        }
      }
      int v;
      if (texture32) {
        // The sum runs to 16, 64 or 256 for s = 4, 8 or 16. The first is scaled to 0 to 64, the
        // second already fits, and the third is capped because 256 does not fit in a byte.
        v = s == 4 ? sum * 4 : s == 8 ? sum : (sum > 255 ? 255 : sum);
      } else {
        // Brings the three ranges to 0 to 16: 16, 64 / 4 and 256 / 16.
        v = s == 4 ? sum : s == 8 ? sum / 4 : sum / 16;
      }
      out[(size_t)j * (size_t)width + (size_t)i] = (uint8_t)v;
    }
  }
  result->coverage = Coverage{out, width, width, height};
  result->level = !texture32 ? kLevel17 : s == 16 ? kLevel256 : kLevel65;
  result->readKind = 2;
}

// Fills result from the source; the work area takes reduced or re-levelled
// pixels. width and height are the (clipped) output size.
void Normalise(const FontHandle* font, const GlyphBitmap& b, int s, int r, int width, int height, uint8_t* work,
               Normalised* result) {
  const bool texture = font->TextureCache != 0;
  // The bit depth alone is not enough: it can still say 32 after a failed texture cache has given
  // way to the memory cache.
  const bool texture32 = texture && font->CacheGraphBitDepth == 32;
  switch (b.kind) {
    // Bits are read straight from the source; this is the one case with readKind 0.
    case kGlyphBits1:
      *result = Normalised{Coverage{b.bits, b.pitch, width, height}, kLevel1Bit, 0};
      return;
    case kGlyphTextOut:
      // Text-output bytes become 0/1 coverage: any non-zero byte is ink.
      for (int j = 0; j < height; ++j) {
        const uint8_t* row = b.bits + (size_t)j * (size_t)b.pitch;
        for (int i = 0; i < width; ++i) work[(size_t)j * (size_t)width + (size_t)i] = row[i] != 0;
      }
      *result = Normalised{Coverage{work, width, width, height}, kLevel1Bit, 2};
      return;
    case kGlyphBits1x4:
    case kGlyphBits1x8:
    case kGlyphBits1x16:
      ReduceBits(b, s, r, width, height, texture32, work, result);
      return;
    case kGlyphNibbles: {
      // The memory cache takes 17 levels because it has four bits for a non-zero level.
      const uint8_t* table = texture ? g_Level4To65 : g_Level4To17;
      for (int j = 0; j < height; ++j) {
        const uint8_t* row = b.bits + (size_t)j * (size_t)b.pitch;
        for (int i = 0; i < width; ++i) {
          const int nibble = (i & 1) ? row[i >> 1] & 0x0F : row[i >> 1] >> 4;
          work[(size_t)j * (size_t)width + (size_t)i] = table[nibble];
        }
      }
      *result = Normalised{Coverage{work, width, width, height}, texture ? kLevel65 : kLevel17, 2};
      return;
    }
    default: break;
  }
  // Grey levels: used in place, or brought to 17 levels for the memory cache.
  const LevelKind level = b.kind == kGlyphLevel17 ? kLevel17 : b.kind == kGlyphLevel65 ? kLevel65 : kLevel256;
  // The source is used without a copy, so its buffer has to outlive the write.
  if (texture || level == kLevel17) {
    *result = Normalised{Coverage{b.bits, b.pitch, width, height}, level, 2};
    return;
  }
  for (int j = 0; j < height; ++j) {
    const uint8_t* row = b.bits + (size_t)j * (size_t)b.pitch;
    for (int i = 0; i < width; ++i) {
      const uint8_t v = row[i];
      // 64 / 4 gives the full level 16, but levels 1 to 3 drop to 0; 256 levels go through the
      // table.
      work[(size_t)j * (size_t)width + (size_t)i] = level == kLevel65 ? (uint8_t)(v / 4) : g_Level256To17[v];
    }
  }
  *result = Normalised{Coverage{work, width, width, height}, kLevel17, 2};
}

// Each covered neighbour closes part of the gap that is left to the full level: at 17 levels, 8
// followed by another 8 gives 8 + 8 * 8 / 16 = 12. The result cannot pass the full level, so it
// stays a valid table index. At 256 levels the division by 256 makes 254 the highest value
// reached.
int EdgeUpdateFor(LevelKind level, int n, int v) {
  switch (level) {
    case kLevel1Bit: return 1;
    case kLevel17: return n + ((16 - n) * v) / 16;
    case kLevel65: return n + ((64 - n) * v) / 64;
    default: return n + ((255 - n) * v) / 256;
  }
}

// ---- Texture cache ----

template <typename R>
void WriteTextureGlyph(FontHandle* font, const Normalised& g, int x, int y, const Neighbourhood* hood,
                       uint8_t* plane) {
  const ColorData& c = font->CacheImage.Color;
  const int pixelBytes = c.PixelBytes;
  const int pitch = font->CacheImage.Pitch;
  uint8_t* dest = font->CacheImage.Pixels + (size_t)y * (size_t)pitch + (size_t)x * (size_t)pixelBytes;
  uint32_t table[256];
  const int premultiplied = font->PremultipliedAlpha ? 1 : 0;
  const int full = FullLevel(g.level);
  // With no neighbourhood the glyph goes straight into its cell and the edge plane is not written.
  if (!hood) {
    for (int v = 0; v <= full; ++v) table[v] = PlainPixel(c, g.level, premultiplied, v);
    WritePlainCache<R>(g.coverage, dest, pitch, pixelBytes, table);
    return;
  }
  const int edge = (int)font->EdgeSize;
  const int planePitch = g.coverage.width + 2 * edge;
  // MarkEdge builds on the value already there, so traces of the previous glyph would show up as
  // edge.
  FillBytes(plane, 0, (size_t)planePitch * (size_t)(g.coverage.height + 2 * edge));
  const LevelKind level = g.level;
  MarkEdge<R>(g.coverage, edge, *hood, plane, planePitch, [level](int n, int v) { return EdgeUpdateFor(level, n, v); });
  for (int v = 0; v <= full; ++v) table[v] = EdgedPixel(c, g.level, premultiplied, v);
  // Kind 8 keeps both planes where the glyph is full.
  const int fullRule = g.level == kLevel256 ? -1 : full;
  const uint32_t opaque = AllBits(c);
  const uint32_t transparent = premultiplied ? 0 : WhiteBits(c);
  // The same cell in the edge plane, CacheWidth pixels to the right on the same rows.
  uint8_t* edgeDest = dest + (size_t)font->CacheWidth * (size_t)pixelBytes;
  if (pixelBytes == 2) {
    ComposeEdged<uint16_t, R>(g.coverage, edge, plane, planePitch, dest, edgeDest, pitch, table, fullRule, opaque,
                              transparent);
  } else {
    ComposeEdged<uint32_t, R>(g.coverage, edge, plane, planePitch, dest, edgeDest, pitch, table, fullRule, opaque,
                              transparent);
  }
}

// ---- Memory cache ----

template <typename R>
void WriteMemoryGlyph(FontHandle* font, const Normalised& g, int y, const Neighbourhood* hood) {
  // Relies on the cell having been zeroed by ConvertGlyphBitmapToCache, as several branches below
  // merge into existing bytes or skip blank pixels.
  const int pitch = font->MemCachePitch;
  uint8_t* cell = font->MemCacheImage + (size_t)y * (size_t)pitch;
  const Coverage& s = g.coverage;
  if (font->MemCacheBitDepth == 1) {
    // Normal fonts: bits, most significant first.
    for (int j = 0; j < s.height; ++j) {
      uint8_t* row = cell + (size_t)j * (size_t)pitch;
      if (g.readKind == 0) {
        const int bytes = (s.width + 7) / 8 < pitch ? (s.width + 7) / 8 : pitch;
        CopyBytes(row, s.bits + (size_t)j * (size_t)s.pitch, (size_t)bytes);
        // Bits past the glyph's width stay clear.
        if (s.width & 7) row[bytes - 1] &= (uint8_t)(0xFF << (8 - (s.width & 7)));
      } else {
        for (int i = 0; i < s.width; ++i) {
          if (CoverageAt<R>(s, i, j)) row[i >> 3] |= (uint8_t)(0x80 >> (i & 7));
        }
      }
    }
    return;
  }
  if (!hood) {
    for (int j = 0; j < s.height; ++j) {
      uint8_t* row = cell + (size_t)j * (size_t)pitch;
      for (int i = 0; i < s.width; ++i) {
        const int v = CoverageAt<R>(s, i, j);
        // Stores 17 levels in 0 to 15: level 16 becomes 15, while 0 and 1 both become 0.
        row[i] = (uint8_t)(v > 0 ? v - 1 : 0);
      }
    }
    return;
  }
  const int edge = (int)font->EdgeSize;
  // Moved in by the edge on both axes, so neighbours at negative offsets still fall inside the
  // cell.
  uint8_t* origin = cell + (size_t)edge * (size_t)pitch + (size_t)edge;
  const bool oneBit = g.level == kLevel1Bit;
  for (int j = 0; j < s.height; ++j) {
    for (int i = 0; i < s.width; ++i) {
      const int v = CoverageAt<R>(s, i, j);
      if (v <= 0) continue;
      uint8_t& self = origin[(size_t)j * (size_t)pitch + (size_t)i];
      if (oneBit) {
        // In 1-bit glyphs a cell byte is 0 for blank, 1 for ink and 2 for edge. Ink overwrites an
        // edge mark set earlier by a neighbour.
        self = 1;
      } else {
        // The low half holds the glyph level less one and the high half the edge level. Keeping
        // the high half matters because earlier pixels may have marked it.
        self = (uint8_t)((self & 0xF0) | (v - 1));
      }
      for (int k = 0; k < hood->count; ++k) {
        uint8_t& n = origin[(ptrdiff_t)(j + hood->Y(k)) * pitch + (i + hood->X(k))];
        if (oneBit) {
          // Ink already written is kept, so the result does not depend on the scan order.
          if (n != 1) n = 2;
        } else if ((n >> 4) < v - 1) {
          n = (uint8_t)((n & 0x0F) | (v - 1) << 4);
        }
      }
    }
  }
}

// Grows the dirty area to a box around the changed cells, with right and bottom exclusive. Cells
// of side 32 at (0, 0) and (64, 32) give 0, 0, 96, 64; cells in between are simply sent again.
// Coordinates refer to the glyph plane.
void MergeDirty(FontHandle* font, int x, int y, int cell) {
  const PixelRect r{x, y, x + cell, y + cell};
  PixelRect& d = font->CacheDirtyRect;
  if (!font->CacheDirty) {
    d = r;
    font->CacheDirty = 1;
    return;
  }
  if (r.left < d.left) d.left = r.left;
  if (r.top < d.top) d.top = r.top;
  if (r.right > d.right) d.right = r.right;
  if (r.bottom > d.bottom) d.bottom = r.bottom;
}

template <typename R>
void WriteGlyph(FontHandle* font, const Normalised& g, int x, int y, const Neighbourhood* hood, uint8_t* plane) {
  if (font->TextureCache) {
    WriteTextureGlyph<R>(font, g, x, y, hood, plane);
  } else {
    WriteMemoryGlyph<R>(font, g, y, hood);
  }
}

}  // namespace

// Fills the lookup tables on the first call. ConvertGlyphBitmapToCache calls it before it reads
// them, so no separate start-up step is needed there.
void InitializeGlyphConvertTables() {
  if (g_TablesReady) return;
  for (int i = 0; i < 256; ++i) {
    int bits = 0;
    for (int b = i; b; b >>= 1) bits += b & 1;
    g_BitCount[i] = (uint8_t)bits;
    g_Level256To17[i] = (uint8_t)(16 * i / 255);
  }
  for (int n = 0; n < 16; ++n) {
    g_Level4To17[n] = (uint8_t)(n == 0 ? 0 : n + 1);
    g_Level4To65[n] = (uint8_t)(64 * n / 15);
  }
  g_Level65ToAlpha[0] = 0;
  // The largest entry is 4 * 64 - 1 = 255, which just fits in a byte.
  for (int n = 1; n <= 64; ++n) g_Level65ToAlpha[n] = (uint8_t)(4 * n - 1);
  // Set last, so the flag stands for completed tables.
  g_TablesReady = true;
}

int32_t GlyphWorkBufferBytes(int cellSize) {
  // The normalised glyph and, for edged fonts, the edge plane.
  return 2 * (cellSize + 4) * (cellSize + 4);
}

// Stores a bitmap in the cell the entry already owns. The entry is first detached from its old
// character, then gets kerning, metrics and pixels, and is registered at the end. CellColumn and
// CellRow must have been set by ClearGlyphCache.
int ConvertGlyphBitmapToCache(FontHandle* font, GlyphCacheEntry* entry, uint32_t code, uint32_t secondCode,
                              const GlyphBitmap& bitmap, int markDirty) {
  InitializeGlyphConvertTables();
  // Otherwise the former character would still be found and drawn with the new glyph's pixels.
  if (entry->InUse) UnregisterGlyphEntry(font, entry);
  entry->InUse = 0;
  entry->Code = code;
  entry->SecondCode = secondCode;
  entry->Kerning = nullptr;
  entry->KerningCount = 0;
  const uint32_t pairCount = font->Metrics.KerningPairCount;
  if (font->KerningPairs && pairCount) {
    for (uint32_t i = 0; i < pairCount; ++i) {
      // Pairs with the same first character must lie next to each other, because the entry records
      // one start and one run length. The pointer refers to the font's own array.
      if (font->KerningPairs[i].First != code) continue;
      entry->Kerning = &font->KerningPairs[i];
      uint32_t n = 0;
      while (i + n < pairCount && font->KerningPairs[i + n].First == code) ++n;
      entry->KerningCount = n;
      break;
    }
  }
  const int s = bitmap.kind == kGlyphBits1x4 ? 4 : bitmap.kind == kGlyphBits1x8 ? 8 : bitmap.kind == kGlyphBits1x16 ? 16 : 1;
  const int edge = font->HasEdge() ? (int)font->EdgeSize : 0;
  // Rounds down unless the fraction is at least three quarters: at s = 4, an advance of 27 gives
  // 28 / 4 = 7 and 26 gives 6. At s = 1 the value is unchanged.
  entry->Advance = (int16_t)FloorDiv(bitmap.advance + s / 4, s);
  // Blank glyphs are cached too, with an advance and no size, so they are not rasterised again at
  // each lookup. Their cell's pixels are left as they were.
  if (bitmap.isSpace || !bitmap.bits || bitmap.width <= 0 || bitmap.height <= 0) {
    entry->DrawX = entry->DrawY = 0;
    entry->Width = entry->Height = 0;
  } else {
    entry->DrawX = (int16_t)FloorDiv(bitmap.xOffset + s / 4, s);
    entry->DrawY = (int16_t)FloorDiv(bitmap.yOffset, s);
    // The part of the offset lost by rounding, from 0 to s - 1. For an offset of -5 at s = 4,
    // DrawY is -2 and r is 3, so output row 0 starts three source rows above the bitmap.
    const int r = bitmap.yOffset - FloorDiv(bitmap.yOffset, s) * s;
    int width = (bitmap.width + s - 1) / s;
    // Counts the r blank rows on top: 9 source rows with r = 3 at s = 4 need 15 / 4 = 3 output
    // rows.
    int height = (bitmap.height + r + s - 1) / s;

    const int cell = font->Metrics.MaxWidth;
    const int margin = font->TextureCache ? 1 : 0;
    // A glyph (with its edge) larger than its cell is cut to the cell.
    const int room = cell - margin - 2 * edge;
    // The room can be zero or negative for a wide edge in a small cell; the size then becomes 0
    // and the pixel step is skipped.
    if (width > room) width = room > 0 ? room : 0;
    if (height > room) height = room > 0 ? room : 0;
    // A 1-bit or byte source never gives more columns than its rows hold.
    if (s == 1) {
      // A row holds 8 pixels per byte for bits, 2 for nibbles and 1 otherwise; this keeps the
      // readers inside the row.
      const int columns = bitmap.kind == kGlyphBits1 ? bitmap.pitch * 8 : bitmap.kind == kGlyphNibbles ? bitmap.pitch * 2 : bitmap.pitch;
      if (width > columns) width = columns;
      if (height > bitmap.height) height = bitmap.height;
    }

    int x = entry->CellColumn * cell;
    int y = entry->CellRow * cell;
    if (font->TextureCache) {
      const ColorData& c = font->CacheImage.Color;
      const uint32_t clear = edge == 0 && !font->PremultipliedAlpha ? WhiteBits(c) : 0;
      // The full cell is wiped, margin included, so that nothing of its last glyph survives around
      // a smaller one.
      FillBaseImageRect(&font->CacheImage, x, y, cell, cell, clear & c.RedMask ? 255 : 0, clear & c.GreenMask ? 255 : 0,
                        clear & c.BlueMask ? 255 : 0, 0);
      if (edge) FillBaseImageRect(&font->CacheImage, x + font->CacheWidth, y, cell, cell, 0, 0, 0, 0);
      // With markDirty at 0 the image changes but no upload is noted, so UploadGlyphCacheTexture
      // will not send this cell on its own account.
      if (markDirty) MergeDirty(font, x, y, cell);
      // Leaves one blank column and row at the left and top of the cell, the margin taken off the
      // room above.
      x += 1;
      y += 1;
    } else {
      // The memory writers merge bits into the cell, so it has to start at zero.
      FillBytes(font->MemCacheImage + (size_t)y * (size_t)font->MemCachePitch, 0,
                (size_t)font->MemCachePitch * (size_t)cell);
    }
    entry->Width = (uint16_t)width;
    entry->Height = (uint16_t)height;
    if (width > 0 && height > 0) {
      uint8_t* work = font->GlyphWorkBuffer;
      // The second half of the work buffer, laid out as GlyphWorkBufferBytes sizes it; the
      // normalised glyph may occupy the first half at the same time.
      uint8_t* plane = work + (size_t)(cell + 4) * (size_t)(cell + 4);
      Normalised g;
      Normalise(font, bitmap, s, r, width, height, work, &g);
      Neighbourhood hood;
      const Neighbourhood* hoodUsed = nullptr;
      if (edge) {
        if (BuildNeighbourhood(font, edge, !font->TextureCache, &hood)) hoodUsed = &hood;
      }
      const int gx = x + (hoodUsed ? edge : 0), gy = y + (hoodUsed ? edge : 0);
      // The cell's inner corner in either case, since the edge writers move the glyph in by the
      // edge themselves.
      const int tx = hoodUsed ? x : gx, ty = hoodUsed ? y : gy;
      switch (g.readKind) {
        case 0: WriteGlyph<ReadBit>(font, g, tx, ty, hoodUsed, plane); break;
        default: WriteGlyph<ReadLevel>(font, g, tx, ty, hoodUsed, plane); break;
      }
    }
  }
  // The edge widens the box and the advance on both sides: an advance of 20 with edge 2 becomes
  // 24. An empty glyph keeps its zero size, so no edge box appears for a space.
  if (edge) {
    entry->Advance = (int16_t)(entry->Advance + 2 * edge);
    if (entry->Width || entry->Height) {
      entry->Width = (uint16_t)(entry->Width + 2 * edge);
      entry->Height = (uint16_t)(entry->Height + 2 * edge);
    }
  }
  // Comes after the fields are filled, since the choice between direct table and list depends on
  // the codes set above.
  RegisterGlyphEntry(font, entry);
  entry->InUse = 1;
  return 0;
}

}  // namespace ReRaz
