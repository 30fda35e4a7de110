// An independent plain model of the glyph conversion into a cache cell, for
// checking the engine's conversion kernels pixel by pixel: the source kinds
// (1-bit, 1-bit at 4/8/16 times, 4-bit, text-output bytes, 17/65/256 grey
// levels), the cache formats (memory 1-bit or bytes, texture 16- or 32-bit),
// premultiplied alpha and edges. Written straight from the rules, one pixel at
// a time, in 64-bit arithmetic with explicit floor divisions; shares nothing
// with the engine.
#pragma once

#include <cstdint>
#include <vector>

namespace rzfont {

// Turns one glyph bitmap into a square cell of cache values, plus a second cell for the edge in
// edged texture caches. ConvertGlyph drives it: it works out the placement, has Normalise reduce
// the source to a Plane of coverage levels, then takes one of the branches for texture or memory
// caches with or without an edge. Texture branches turn levels into pixels through PlainPixel or
// EdgedPixel, memory branches store small numbers. No state outlives a call, and cell writes are
// not bounds-checked, so the caller's cell must hold the glyph, both edge margins and a texture's
// blank first row and column.
inline int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Rows are pitch bytes apart. Sizes, offsets and advance count source pixels, so for kinds 1 to 3
// they are in quarters, eighths or sixteenths of a cache pixel and ConvertGlyph divides them down.
struct GlyphSource {
  int kind = 0;                // 0..8
  std::vector<uint8_t> bits;   // empty: no pixels
  int width = 0, height = 0, pitch = 0;
  int xOffset = 0, yOffset = 0, advance = 0;
  bool isSpace = false;
};

struct PixelFormat {
  int bits = 16;  // 16 or 32
  uint32_t r = 0, g = 0, b = 0, a = 0;          // masks
  int rs = 0, gs = 0, bs = 0, as = 0;           // shifts
  int rw = 0, gw = 0, bw = 0, aw = 0;           // widths
};

inline PixelFormat A1R5G5B5() { return {16, 0x7C00, 0x03E0, 0x001F, 0x8000, 10, 5, 0, 15, 5, 5, 5, 1}; }
inline PixelFormat A4R4G4B4() { return {16, 0x0F00, 0x00F0, 0x000F, 0xF000, 8, 4, 0, 12, 4, 4, 4, 4}; }
inline PixelFormat A8R8G8B8() {
  return {32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, 16, 8, 0, 24, 8, 8, 8, 8};
}

struct CacheSetting {
  bool texture = false;
  PixelFormat format;    // texture caches
  bool texture32 = false;
  bool premultiplied = false;
  bool antialiased = false;  // font type bit 1
  int edge = 0;              // 0: no edge
  int cell = 32;
  // Edge sizes above 4: the circle, (2e + 1)^2 bytes, non-zero = neighbour.
  std::vector<uint8_t> circle;
};

// The converted cell: texture pixels, memory bytes, or memory bits as 0/1,
// cell x cell values each (the edge half for edged texture caches).
struct Converted {
  int drawX = 0, drawY = 0, advance = 0, width = 0, height = 0;
  bool pixels = false;
  std::vector<uint32_t> cell;
  std::vector<uint32_t> edgeCell;
};

namespace detail {

inline int BitCount(uint32_t v) {
  int n = 0;
  for (; v; v >>= 1) n += (int)(v & 1);
  return n;
}

inline bool Bit(const GlyphSource& s, int x, int y) {
  return (s.bits[(size_t)y * s.pitch + (size_t)x / 8] >> (7 - x % 8)) & 1;
}

// Coverage levels: 1 (bit), 17, 65 or 256.
struct Plane {
  int levels = 1;
  int width = 0, height = 0;
  std::vector<int> v;
  // Reads outside the plane give 0, which lets the edged branch ask for x - e and y - e in the
  // margin.
  int At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return v[(size_t)y * width + x];
  }
};

inline Plane Normalise(const GlyphSource& s, const CacheSetting& c, int factor, int r, int width, int height) {
  Plane p;
  p.width = width;
  p.height = height;
  p.v.assign((size_t)width * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int v = 0;
      switch (s.kind) {
        case 0: v = Bit(s, x, y); break;
        case 5: v = s.bits[(size_t)y * s.pitch + x] != 0; break;
        case 1:
        case 2:
        case 3: {
          int sum = 0;
          for (int k = 0; k < factor; ++k) {
            // The first r fine rows of the top cache row lie above the bitmap and count as blank.
            // With factor 4 and r = 3, output row 0 covers source rows -3 to 0 and takes samples
            // from row 0 alone.
            const int sy = y * factor - r + k;
            if (sy < 0 || sy >= s.height) continue;
            for (int q = 0; q < factor; ++q) {
              const int sx = x * factor + q;
              if (sx / 8 < s.pitch) sum += Bit(s, sx, sy);
            }
          }
          if (c.texture && c.texture32) {
            // The three scales must land on the range given to levels below: 16 samples times 4
            // and 64 samples both reach 64, while 256 samples are cut to 255 to stay within a byte
            // level.
            v = s.kind == 1 ? sum * 4 : s.kind == 2 ? sum : (sum > 255 ? 255 : sum);
          } else {
            v = s.kind == 1 ? sum : s.kind == 2 ? sum / 4 : sum / 16;
          }
          break;
        }
        case 4: {
          const uint8_t byte = s.bits[(size_t)y * s.pitch + x / 2];
          const int n = x % 2 ? byte & 15 : byte >> 4;
          // A texture stretches 0..15 to 0..64, so 8 becomes 512 / 15 = 34. Memory caches skip
          // level 1: 1 becomes 2 and 15 becomes 16, and the later subtraction of 1 gives the
          // nibble back.
          v = c.texture ? 64 * n / 15 : (n == 0 ? 0 : n + 1);
          break;
        }
        default: {
          const int raw = s.bits[(size_t)y * s.pitch + x];
          if (!c.texture && s.kind == 7) {
            v = raw / 4;
          } else if (!c.texture && s.kind == 8) {
            v = 16 * raw / 255;
          } else {
            v = raw;
          }
        }
      }
      p.v[(size_t)y * width + x] = v;
    }
  }
  if (s.kind == 0 || s.kind == 5) {
    p.levels = 1;
  } else if (!c.texture) {
    p.levels = 17;
  } else if (s.kind == 6) {
    p.levels = 17;
  } else if (s.kind >= 1 && s.kind <= 3) {
    p.levels = !c.texture32 ? 17 : s.kind == 3 ? 256 : 65;
  } else if (s.kind == 8) {
    p.levels = 256;
  } else {
    p.levels = 65;  // kinds 4 and 7 in a texture
  }
  return p;
}

inline uint32_t White(const PixelFormat& f) { return f.r | f.g | f.b; }
inline uint32_t All(const PixelFormat& f) { return f.r | f.g | f.b | f.a; }

// v, a level of `bits` bits, in the top bits of every channel.
inline uint32_t EveryChannel(const PixelFormat& f, uint64_t v, int bits) {
  auto put = [&](int width, int shift) -> uint64_t {
    const uint64_t top = width >= bits ? v << (width - bits) : v >> (bits - width);
    return top << shift;
  };
  return (uint32_t)(put(f.rw, f.rs) | put(f.gw, f.gs) | put(f.bw, f.bs) | put(f.aw, f.as));
}

inline bool IsA4R4G4B4(const PixelFormat& f) { return f.bits == 16 && f.a == 0xF000 && f.r == 0x0F00; }

// The pixel of a glyph without edge.
inline uint32_t PlainPixel(const PixelFormat& f, int levels, bool premultiplied, int v) {
  const uint32_t white = White(f), all = All(f);
  const int top = f.as + f.aw;
  if (levels == 1) return v ? all : (premultiplied ? 0 : white);
  if (levels == 17) {
    if (IsA4R4G4B4(f)) {
      if (!premultiplied) return v > 0 ? (uint32_t)((v << 12) - 1) : 0x0FFF;
      return v == 16 ? 0xFFFF : v > 0 ? (uint32_t)v * 0x1111 : 0;
    }
    // Subtracting 1 after the shift gives the alpha just below v sixteenths: at 32 bits v = 8
    // gives alpha 0x7F and v = 16 gives 0xFF. The shift is done in 64 bits since 16 << 28 does not
    // fit in 32.
    if (!premultiplied) return v > 0 ? (uint32_t)((((uint64_t)v << (top - 4)) - 1) & all) | white : white;
    return v == 16 ? all : v > 0 ? EveryChannel(f, (uint64_t)v, 4) : 0;
  }
  if (levels == 65) {
    if (!premultiplied) return v > 0 ? (uint32_t)(((uint64_t)(v - 1) << (top - 6)) & all) | white : white;
    return v == 64 ? all : v > 0 ? EveryChannel(f, (uint64_t)v, 6) : 0;
  }
  if (!premultiplied) return (uint32_t)(((uint64_t)v << (top - 8)) & all) | white;
  return EveryChannel(f, (uint64_t)v, 8);
}

// The glyph and edge planes of an edged glyph.
inline uint32_t EdgedPixel(const PixelFormat& f, int levels, bool premultiplied, int v) {
  const uint32_t white = White(f);
  if (levels == 1) return v ? All(f) : (premultiplied ? 0 : white);
  if (levels == 17) return PlainPixel(f, 17, premultiplied, v);
  if (levels == 65) {
    // Maps 1..64 to 3..255, so full coverage is opaque here, whereas PlainPixel's 65 levels stop
    // at alpha 0xFC with straight alpha at 32 bits.
    const uint64_t alpha = v == 0 ? 0 : 4 * (uint64_t)v - 1;
    if (!premultiplied) return (uint32_t)((alpha << f.as) & f.a) | white;
    return EveryChannel(f, alpha, 8);
  }
  if (!premultiplied) return (uint32_t)(((uint64_t)v << f.as) & f.a) | white;
  return EveryChannel(f, (uint64_t)v, 8);
}

// Offsets of the neighbourhood of edge size e.
inline std::vector<std::pair<int, int>> Neighbours(const CacheSetting& c) {
  static const char* const patterns[3][9] = {
      {".XXX.", "XXXXX", "XXXXX", "XXXXX", ".XXX."},
      {"...X...", ".XXXXX.", ".XXXXX.", "XXXXXXX", ".XXXXX.", ".XXXXX.", "...X..."},
      {"..XXXXX..", ".XXXXXXX.", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", ".XXXXXXX.",
       "..XXXXX.."},
  };
  std::vector<std::pair<int, int>> out;
  const int e = c.edge;
  // Edge size 1 has no pattern: memory caches take the four direct neighbours without the centre,
  // textures the whole 3 x 3 block with it.
  if (e == 1) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (c.texture || (dx == 0) != (dy == 0)) out.push_back({dx, dy});
    return out;
  }
  const int side = 2 * e + 1;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const bool in = e <= 4 ? patterns[e - 2][y][x] == 'X' : c.circle[(size_t)y * side + x] != 0;
      if (in) out.push_back({x - e, y - e});
    }
  }
  return out;
}

}  // namespace detail

inline Converted ConvertGlyph(const GlyphSource& s, const CacheSetting& c) {
  using namespace detail;
  Converted out;
  const int n = c.cell * c.cell;
  const int factor = s.kind == 1 ? 4 : s.kind == 2 ? 8 : s.kind == 3 ? 16 : 1;
  const uint32_t transparent = c.texture && !c.premultiplied && c.edge == 0 ? White(c.format) : 0;
  out.cell.assign((size_t)n, c.texture ? transparent : 0);
  if (c.texture && c.edge) out.edgeCell.assign((size_t)n, 0);
  // The added quarter pixel rounds three quarters and up to the next whole: with factor 4 an
  // advance of 7 gives 2 and 6 gives 1.
  out.advance = (int)FloorDiv(s.advance + factor / 4, factor);
  if (s.isSpace || s.bits.empty() || s.width <= 0 || s.height <= 0) {
    out.advance += 2 * c.edge;
    return out;
  }
  out.pixels = true;
  out.drawX = (int)FloorDiv(s.xOffset + factor / 4, factor);
  out.drawY = (int)FloorDiv(s.yOffset, factor);
  // drawY is floored and the rest of the offset kept as r, so the glyph keeps its vertical phase
  // within the pixel grid: yOffset -3 at factor 4 gives drawY -1 and r 1.
  const int r = (int)(s.yOffset - FloorDiv(s.yOffset, factor) * factor);
  const int width = (s.width + factor - 1) / factor;
  const int height = (s.height + r + factor - 1) / factor;
  const Plane g = Normalise(s, c, factor, r, width, height);
  const int e = c.edge;
  const int origin = c.texture ? 1 : 0;
  auto at = [&](std::vector<uint32_t>& cell, int x, int y) -> uint32_t& {
    return cell[(size_t)(origin + y) * c.cell + (size_t)(origin + x)];
  };
  if (c.texture) {
    if (e == 0) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) at(out.cell, x, y) = PlainPixel(c.format, g.levels, c.premultiplied, g.At(x, y));
    } else {
      const int w = width + 2 * e, h = height + 2 * e;
      std::vector<int> edgePlane((size_t)w * h, 0);
      const auto hood = Neighbours(c);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const int v = g.At(x, y);
          // At one level the case below sets m without looking at v, so empty pixels must be left
          // out here.
          if (v <= 0) continue;
          for (const auto& d : hood) {
            int& m = edgePlane[(size_t)(y + e + d.second) * w + (size_t)(x + e + d.first)];
            switch (g.levels) {
              case 1: m = 1; break;
              // Each covered neighbour closes v / 16 of the gap to full, so overlaps build up
              // without passing 16: two neighbours of level 8 give 8, then 12.
              case 17: m = m + (16 - m) * v / 16; break;
              case 65: m = m + (64 - m) * v / 64; break;
              default: m = m + (255 - m) * v / 256; break;
            }
          }
        }
      }
      const int full = g.levels == 1 ? 1 : g.levels == 17 ? 16 : g.levels == 65 ? 64 : -1;
      const uint32_t clear = c.premultiplied ? 0 : White(c.format);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int gv = g.At(x - e, y - e), nv = edgePlane[(size_t)y * w + x];
          if (gv == full) {
            at(out.cell, x, y) = All(c.format);
            at(out.edgeCell, x, y) = clear;
          } else {
            at(out.cell, x, y) = EdgedPixel(c.format, g.levels, c.premultiplied, gv);
            at(out.edgeCell, x, y) = EdgedPixel(c.format, g.levels, c.premultiplied, nv);
          }
        }
      }
    }
  } else if (!c.antialiased && e == 0) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) at(out.cell, x, y) = g.At(x, y) ? 1 : 0;
  } else if (!c.antialiased) {
    const auto hood = Neighbours(c);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (!g.At(x, y)) continue;
        at(out.cell, x + e, y + e) = 1;
        for (const auto& d : hood) {
          uint32_t& m = at(out.cell, x + e + d.first, y + e + d.second);
          // 1 is glyph and 2 is edge; a glyph pixel overwrites 2 and is never turned back to 2, so
          // the scan order does not matter.
          if (m != 1) m = 2;
        }
      }
    }
  } else if (e == 0) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) at(out.cell, x, y) = g.At(x, y) > 0 ? (uint32_t)g.At(x, y) - 1 : 0;
  } else {
    const auto hood = Neighbours(c);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int v = g.At(x, y);
        if (v <= 0) continue;
        uint32_t& self = at(out.cell, x + e, y + e);
        // The low nibble holds the glyph level and the high nibble the strongest edge level so
        // far, so each write must keep the other half.
        self = (self & 0xF0) | (uint32_t)(v - 1);
        for (const auto& d : hood) {
          uint32_t& m = at(out.cell, x + e + d.first, y + e + d.second);
          if ((int)(m >> 4) < v - 1) m = (m & 0x0F) | (uint32_t)(v - 1) << 4;
        }
      }
    }
  }
  // The size and advance grow by the edge on both sides, but drawX and drawY stay those of the
  // bare glyph.
  out.width = width + 2 * e;
  out.height = height + 2 * e;
  out.advance += 2 * e;
  return out;
}

}  // namespace rzfont
