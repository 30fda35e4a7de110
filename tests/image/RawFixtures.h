// The BMP, TGA, DDS, BGRA and DBIM fixtures: a pixel pattern, byte-level
// writers of each format, and the fixture lists. gen/imagefixtures writes the
// files of tests/image/fixtures from these lists; the tests recompute what
// each file holds from the same pattern and build hand-made variants with
// the same writers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rawfix {

using Bytes = std::vector<uint8_t>;

// ---- Pattern -------------------------------------------------------------------

// Channel c (0 red, 1 green, 2 blue, 3 alpha) of pixel (x, y), rows top-down.
inline uint8_t Chan(int x, int y, int c) {
  uint32_t v = (uint32_t)(x * 73 + y * 151 + c * 89 + (x ^ y) * 29 + x * y * 7);
  v ^= v >> 3;
  return (uint8_t)v;
}

// The old-style JPEG TIFF fixtures: flat colours in 8 x 8 blocks, which lossy
// coding keeps close.
inline uint8_t OldJpegColour(int x, int y, int c) {
  static const uint8_t kColours[6][3] = {{220, 40, 40},  {40, 200, 60},  {50, 70, 230},
                                         {240, 220, 30}, {30, 200, 210}, {200, 60, 200}};
  return kColours[(x / 8 + 2 * (y / 8)) % 6][c];
}

// A palette index below `levels`.
inline int Index(int x, int y, int levels) { return (int)((x * 5 + y * 3 + (x * y) / 2) % levels); }

// An index image for the run-length files: runs of three, literals, a hole
// in the middle (deltas), a row ending in zeros (end of line) and zero top
// rows (end of bitmap early in a bottom-up file). 0 never appears elsewhere.
inline int RleIndex(int x, int y, int w, int levels) {
  if (y < 2) return 0;
  if (x >= 4 && x < 11 && y >= 3 && y <= 5) return 0;
  if (y == 6 && x >= w - 3) return 0;
  if (y % 2 == 0 && x < 4) return (x * 7 + y) % (levels - 1) + 1;
  return ((x / 3) * 5 + y * 3) % (levels - 1) + 1;
}

struct Rgba {
  uint8_t b, g, r, a;  // memory order of palette entries
};
inline Rgba PaletteColor(int i) {
  return Rgba{(uint8_t)(i * 11 ^ 0x5A), (uint8_t)(255 - i * 3), (uint8_t)(i * 7 + 3), (uint8_t)(i * 13)};
}

// ---- Little-endian writing ---------------------------------------------------

inline void Put8(Bytes* o, uint32_t v) { o->push_back((uint8_t)v); }
inline void Put16(Bytes* o, uint32_t v) {
  o->push_back((uint8_t)v);
  o->push_back((uint8_t)(v >> 8));
}
inline void Put32(Bytes* o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o->push_back((uint8_t)(v >> (8 * i)));
}
inline void Put64(Bytes* o, uint64_t v) {
  Put32(o, (uint32_t)v);
  Put32(o, (uint32_t)(v >> 32));
}
inline void PutN(Bytes* o, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) o->push_back((uint8_t)(v >> (8 * i)));
}
inline void Set32(Bytes* o, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*o)[at + i] = (uint8_t)(v >> (8 * i));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// ---- BMP ---------------------------------------------------------------------------

enum BmpLayout { kBmpPal, kBmpRle8, kBmpRle4, kBmpRaw };

struct BmpFixture {
  const char* name;
  int width, height;
  bool topDown;
  int bpp;
  uint32_t compression;
  uint32_t headerSize;
  uint32_t masks[3];
  BmpLayout layout;
};

// Every table row of the loader, the GDI case, a V5 header with a palette.
inline const std::vector<BmpFixture>& BmpFixtures() {
  static const std::vector<BmpFixture> list = {
      {"bmp_p1", 21, 5, false, 1, 0, 40, {0, 0, 0}, kBmpPal},
      {"bmp_p4", 5, 4, false, 4, 0, 40, {0, 0, 0}, kBmpPal},
      {"bmp_p4rle", 16, 8, false, 4, 2, 40, {0, 0, 0}, kBmpRle4},
      {"bmp_p8", 13, 5, false, 8, 0, 40, {0, 0, 0}, kBmpPal},
      {"bmp_p8td", 13, 5, true, 8, 0, 40, {0, 0, 0}, kBmpPal},
      {"bmp_p8rle", 16, 8, false, 8, 1, 40, {0, 0, 0}, kBmpRle8},
      {"bmp_p8v5", 7, 3, false, 8, 0, 124, {0, 0, 0}, kBmpPal},
      {"bmp_rgb16", 7, 3, false, 16, 0, 40, {0, 0, 0}, kBmpRaw},
      {"bmp_rgb24", 3, 4, false, 24, 0, 40, {0, 0, 0}, kBmpRaw},
      {"bmp_rgb24td", 13, 5, true, 24, 0, 40, {0, 0, 0}, kBmpRaw},
      {"bmp_argb32", 7, 3, false, 32, 0, 40, {0, 0, 0}, kBmpRaw},
      {"bmp_bf32rgbx", 7, 3, false, 32, 3, 40, {0xFF000000, 0x00FF0000, 0x0000FF00}, kBmpRaw},
      {"bmp_bf32xrgb", 7, 3, true, 32, 3, 108, {0x00FF0000, 0x0000FF00, 0x000000FF}, kBmpRaw},
      {"bmp_bf16_565", 7, 3, false, 16, 3, 40, {0xF800, 0x07E0, 0x001F}, kBmpRaw},
      {"bmp_bf16_555", 7, 3, false, 16, 3, 56, {0x7C00, 0x03E0, 0x001F}, kBmpRaw},
      {"bmp_bf16_444", 7, 3, false, 16, 3, 40, {0x0F00, 0x00F0, 0x000F}, kBmpRaw},
      // Widths whose file rows need the rounding up to whole bytes before
      // the padding to four: 33 bits and 36 bits take 8 bytes, not 4.
      {"bmp_p1w33", 33, 3, false, 1, 0, 40, {0, 0, 0}, kBmpPal},
      {"bmp_p4w9", 9, 3, false, 4, 0, 40, {0, 0, 0}, kBmpPal},
  };
  return list;
}

inline bool BmpIsGdi(const BmpFixture& f) { return f.masks[0] == 0x0F00; }
inline int BmpLevels(const BmpFixture& f) { return f.bpp == 1 ? 2 : f.bpp == 4 ? 16 : 256; }

// The index of a palette file at (x, y).
inline int BmpIndex(const BmpFixture& f, int x, int y) {
  return f.layout == kBmpPal ? Index(x, y, BmpLevels(f)) : RleIndex(x, y, f.width, BmpLevels(f));
}

// The pixel value of a non-palette file at (x, y), as stored (little-endian).
inline uint32_t BmpValue(const BmpFixture& f, int x, int y) {
  const uint32_t r = Chan(x, y, 0), g = Chan(x, y, 1), b = Chan(x, y, 2), a = Chan(x, y, 3);
  if (f.bpp == 24) return r << 16 | g << 8 | b;
  if (f.bpp == 32 && f.compression == 0) return a << 24 | r << 16 | g << 8 | b;
  if (f.bpp == 32) {
    // Channel bytes under the masks, spare bits from the pattern.
    const uint32_t spare = ~(f.masks[0] | f.masks[1] | f.masks[2]);
    auto place = [](uint32_t v, uint32_t mask) {
      int s = 0;
      while (!(mask >> s & 1)) ++s;
      return v << s & mask;
    };
    return place(r, f.masks[0]) | place(g, f.masks[1]) | place(b, f.masks[2]) | ((a * 0x01010101u) & spare);
  }
  // 16 bits: the pattern's bits as they are (spare bit included).
  return ((uint32_t)Chan(x, y, 0) << 8 | Chan(x, y, 1)) & 0xFFFF;
}

inline Bytes RunLength8(const BmpFixture& f, bool nibbles);

// The file's pixel data (rows in file order, padded to 4 bytes).
inline Bytes BmpPixelData(const BmpFixture& f) {
  if (f.layout == kBmpRle8 || f.layout == kBmpRle4) return RunLength8(f, f.layout == kBmpRle4);
  const size_t pitch = (((size_t)f.width * f.bpp + 7) / 8 + 3) & ~(size_t)3;
  Bytes data(pitch * f.height, 0);
  for (int fy = 0; fy < f.height; ++fy) {
    const int y = f.topDown ? fy : f.height - 1 - fy;
    uint8_t* row = &data[fy * pitch];
    for (int x = 0; x < f.width; ++x) {
      if (f.bpp <= 8) {
        const int v = BmpIndex(f, x, y);
        const size_t bit = (size_t)x * f.bpp;
        row[bit / 8] |= (uint8_t)(v << (8 - f.bpp - bit % 8));
      } else {
        const uint32_t v = BmpValue(f, x, y);
        for (int k = 0; k < f.bpp / 8; ++k) row[x * (f.bpp / 8) + k] = (uint8_t)(v >> (8 * k));
      }
    }
  }
  return data;
}

// Run-length coding of the index image: runs of 3 or more, absolute runs,
// deltas over zero gaps (also to later rows), end of line, end of bitmap.
inline Bytes RunLength8(const BmpFixture& f, bool nibbles) {
  const int w = f.width, h = f.height, levels = BmpLevels(f);
  auto at = [&](int x, int fy) { return RleIndex(x, h - 1 - fy, w, levels); };  // bottom-up
  auto nextNonZero = [&](int x, int fy, int* nx, int* ny) {
    for (int yy = fy; yy < h; ++yy)
      for (int xx = yy == fy ? x : 0; xx < w; ++xx)
        if (at(xx, yy)) {
          *nx = xx;
          *ny = yy;
          return true;
        }
    return false;
  };
  Bytes out;
  int x = 0, fy = 0;
  while (fy < h) {
    if (x >= w) {
      out.insert(out.end(), {0, 0});  // end of line
      x = 0;
      ++fy;
      continue;
    }
    const int v = at(x, fy);
    if (v == 0) {
      int nx, ny;
      if (!nextNonZero(x, fy, &nx, &ny)) break;
      if (ny == fy && nx - x < 3) {
        out.insert(out.end(), {(uint8_t)(nx - x), 0});
        x = nx;
      } else if (ny == fy || nx >= x) {
        out.insert(out.end(), {0, 2, (uint8_t)(nx - x), (uint8_t)(ny - fy)});  // delta
        x = nx;
        fy = ny;
      } else {
        out.insert(out.end(), {0, 0});
        x = 0;
        ++fy;
      }
      continue;
    }
    int run = 1;
    while (x + run < w && run < 255 && at(x + run, fy) == v) ++run;
    if (run >= 3) {
      out.push_back((uint8_t)run);
      out.push_back((uint8_t)(nibbles ? (v << 4 | v) : v));
      x += run;
      continue;
    }
    // Literals until a zero or a run of three.
    int n = 0;
    while (x + n < w && n < 255 && at(x + n, fy) != 0) {
      if (x + n + 2 < w && at(x + n, fy) == at(x + n + 1, fy) && at(x + n, fy) == at(x + n + 2, fy)) break;
      ++n;
    }
    if (n < 3) {
      out.push_back(1);
      out.push_back((uint8_t)(nibbles ? v << 4 : v));
      ++x;
      continue;
    }
    out.push_back(0);
    out.push_back((uint8_t)n);
    const size_t start = out.size();
    if (nibbles) {
      for (int k = 0; k < n; k += 2)
        out.push_back((uint8_t)(at(x + k, fy) << 4 | (k + 1 < n ? at(x + k + 1, fy) : 0)));
    } else {
      for (int k = 0; k < n; ++k) out.push_back((uint8_t)at(x + k, fy));
    }
    if ((out.size() - start) & 1) out.push_back(0);  // absolute runs end on an even offset
    x += n;
  }
  out.insert(out.end(), {0, 1});
  return out;
}

// A whole BMP file: the info header of headerSize bytes (masks inside it from
// 52 bytes on, else after it), the colour table of 2^bpp entries for 8 bits
// or fewer, then the data.
inline Bytes MakeBmp(int width, int height, bool topDown, int bpp, uint32_t compression, uint32_t headerSize,
                     const uint32_t masks[3], const Bytes& palette, const Bytes& data) {
  Bytes h;
  Put32(&h, headerSize);
  Put32(&h, (uint32_t)width);
  Put32(&h, (uint32_t)(topDown ? -height : height));
  Put16(&h, 1);
  Put16(&h, (uint32_t)bpp);
  Put32(&h, compression);
  Put32(&h, (uint32_t)data.size());
  Put32(&h, 2835);
  Put32(&h, 2835);
  Put32(&h, 0);
  Put32(&h, 0);
  if (compression == 3) {
    for (int i = 0; i < 3; ++i) Put32(&h, masks[i]);
  }
  if (headerSize >= 108 && h.size() < 60) Put32(&h, 0);  // alpha mask
  if (headerSize >= 108 && h.size() < 64) Put32(&h, 0x73524742);  // "sRGB"
  while (h.size() < headerSize) h.push_back(0);
  Bytes out = {'B', 'M'};
  const uint32_t offset = 14 + (uint32_t)h.size() + (uint32_t)palette.size();
  Put32(&out, offset + (uint32_t)data.size());
  Put32(&out, 0);
  Put32(&out, offset);
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), palette.begin(), palette.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline Bytes BmpPalette(int bpp) {
  Bytes p;
  if (bpp > 8) return p;
  for (int i = 0; i < (1 << bpp); ++i) {
    const Rgba c = PaletteColor(i);
    p.insert(p.end(), {c.b, c.g, c.r, c.a});
  }
  return p;
}

inline Bytes BmpFile(const BmpFixture& f) {
  return MakeBmp(f.width, f.height, f.topDown, f.bpp, f.compression, f.headerSize, f.masks, BmpPalette(f.bpp),
                 BmpPixelData(f));
}

// ---- TGA ---------------------------------------------------------------------------

struct TgaFixture {
  const char* name;
  int type;    // 1, 2, 9, 10
  int depth;   // output depth: pixel depth or colour-map entry size
  int width, height;
  int descriptor;  // bit 4 right to left, bit 5 top to bottom
  bool footer;
  int mapFirst, mapLength;  // colour-mapped only
};

inline const std::vector<TgaFixture>& TgaFixtures() {
  static const std::vector<TgaFixture> list = {
      {"tga_tc24_bl", 2, 24, 7, 5, 0x00, false, 0, 0},
      {"tga_tc24_br_rle", 10, 24, 7, 5, 0x10, false, 0, 0},
      {"tga_tc32_tl_rle_footer", 10, 32, 9, 6, 0x28, true, 0, 0},
      {"tga_tc16_tr", 2, 16, 7, 5, 0x30, true, 0, 0},
      {"tga_cm16", 1, 16, 7, 5, 0x20, false, 3, 9},
      {"tga_cm32_rle", 9, 32, 9, 6, 0x00, true, 0, 256},
  };
  return list;
}

// The value of image pixel (x, y): a colour-map entry for mapped files.
inline uint32_t TgaMapValue(int depth, int i) {
  const Rgba c = PaletteColor(i);
  if (depth == 16) return ((uint32_t)c.r << 8 | c.g) & 0xFFFF;
  const uint32_t v = (uint32_t)c.r << 16 | (uint32_t)c.g << 8 | c.b;
  return depth == 32 ? v | (uint32_t)c.a << 24 : v;
}
inline int TgaIndex(const TgaFixture& f, int x, int y) {
  // Runs for the run-length files, every map entry reachable.
  return f.mapFirst + ((x / 2 + y * 3) % f.mapLength);
}
inline uint32_t TgaValue(const TgaFixture& f, int x, int y) {
  if (f.type == 1 || f.type == 9) return TgaMapValue(f.depth, TgaIndex(f, x, y));
  // Runs of two in the run-length files.
  const int px = (f.type == 10) ? x / 2 * 2 : x;
  const uint32_t r = Chan(px, y, 0), g = Chan(px, y, 1), b = Chan(px, y, 2), a = Chan(px, y, 3);
  if (f.depth == 16) return (r << 8 | g) & 0xFFFF;
  if (f.depth == 24) return r << 16 | g << 8 | b;
  return a << 24 | r << 16 | g << 8 | b;
}

// Run-length packets of byte values (each value `bytes` long): repeats of
// two or more as run packets, the rest as raw packets.
inline Bytes TgaRle(const std::vector<uint32_t>& values, int bytes) {
  Bytes out;
  size_t i = 0;
  while (i < values.size()) {
    size_t run = 1;
    while (i + run < values.size() && run < 128 && values[i + run] == values[i]) ++run;
    if (run >= 2) {
      out.push_back((uint8_t)(0x80 | (run - 1)));
      PutN(&out, values[i], bytes);
      i += run;
      continue;
    }
    size_t n = 1;
    while (i + n < values.size() && n < 128 && !(i + n + 1 < values.size() && values[i + n] == values[i + n + 1])) ++n;
    out.push_back((uint8_t)(n - 1));
    for (size_t k = 0; k < n; ++k) PutN(&out, values[i + k], bytes);
    i += n;
  }
  return out;
}

inline Bytes TgaHeader(int idLength, int mapType, int type, int mapFirst, int mapLength, int mapBits, int width,
                       int height, int pixelDepth, int descriptor) {
  Bytes h;
  Put8(&h, (uint32_t)idLength);
  Put8(&h, (uint32_t)mapType);
  Put8(&h, (uint32_t)type);
  Put16(&h, (uint32_t)mapFirst);
  Put16(&h, (uint32_t)mapLength);
  Put8(&h, (uint32_t)mapBits);
  Put16(&h, 0);
  Put16(&h, 0);
  Put16(&h, (uint32_t)width);
  Put16(&h, (uint32_t)height);
  Put8(&h, (uint32_t)pixelDepth);
  Put8(&h, (uint32_t)descriptor);
  return h;
}

inline void TgaFooter(Bytes* o, uint32_t extensionOffset) {
  Put32(o, extensionOffset);
  Put32(o, 0);
  const char sig[18] = "TRUEVISION-XFILE.";
  o->insert(o->end(), sig, sig + 18);
}

inline Bytes TgaFile(const TgaFixture& f) {
  const bool mapped = f.type == 1 || f.type == 9;
  const int bytes = f.depth / 8;
  const char id[] = "rz";
  Bytes out = TgaHeader(2, mapped ? 1 : 0, f.type, f.mapFirst, mapped ? f.mapLength : 0, mapped ? f.depth : 0,
                        f.width, f.height, mapped ? 8 : f.depth, f.descriptor);
  out.insert(out.end(), id, id + 2);
  if (mapped)
    for (int i = 0; i < f.mapLength; ++i) PutN(&out, TgaMapValue(f.depth, f.mapFirst + i), bytes);
  // Values in storage order.
  std::vector<uint32_t> values;
  for (int sy = 0; sy < f.height; ++sy)
    for (int sx = 0; sx < f.width; ++sx) {
      const int y = (f.descriptor & 0x20) ? sy : f.height - 1 - sy;
      const int x = (f.descriptor & 0x10) ? f.width - 1 - sx : sx;
      values.push_back(mapped ? (uint32_t)TgaIndex(f, x, y) : TgaValue(f, x, y));
    }
  const int valueBytes = mapped ? 1 : bytes;
  if (f.type == 9 || f.type == 10) {
    const Bytes packed = TgaRle(values, valueBytes);
    out.insert(out.end(), packed.begin(), packed.end());
  } else {
    for (uint32_t v : values) PutN(&out, v, valueBytes);
  }
  if (f.footer) TgaFooter(&out, 0);
  return out;
}

// ---- DDS ---------------------------------------------------------------------------

struct DdsHeader {
  uint32_t flags = 0x1007;  // caps, height, width, pixel format
  uint32_t width = 0, height = 0, pitch = 0, mips = 0;
  uint32_t pixelFlags = 0, fourCC = 0, rgbBits = 0, masks[4] = {0, 0, 0, 0};
  uint32_t caps = 0x1000, caps2 = 0;
  uint32_t headerSize = 124;
  int dx10Format = -1;  // extended header when >= 0
};

constexpr uint32_t FourCC(const char* s) {
  return (uint32_t)(uint8_t)s[0] | (uint32_t)(uint8_t)s[1] << 8 | (uint32_t)(uint8_t)s[2] << 16 |
         (uint32_t)(uint8_t)s[3] << 24;
}

inline Bytes MakeDds(const DdsHeader& d, const Bytes& data) {
  Bytes o = {'D', 'D', 'S', ' '};
  Put32(&o, d.headerSize);
  Put32(&o, d.flags);
  Put32(&o, d.height);
  Put32(&o, d.width);
  Put32(&o, d.pitch);
  Put32(&o, 0);  // depth
  Put32(&o, d.mips);
  for (int i = 0; i < 11; ++i) Put32(&o, 0);
  Put32(&o, 32);  // pixel format size
  Put32(&o, d.pixelFlags);
  Put32(&o, d.fourCC);
  Put32(&o, d.rgbBits);
  for (int i = 0; i < 4; ++i) Put32(&o, d.masks[i]);
  Put32(&o, d.caps);
  Put32(&o, d.caps2);
  Put32(&o, 0);
  Put32(&o, 0);
  Put32(&o, 0);
  while (o.size() < 4 + d.headerSize) o.push_back(0);
  if (d.dx10Format >= 0) {
    Put32(&o, (uint32_t)d.dx10Format);
    Put32(&o, 3);  // 2D
    Put32(&o, 0);
    Put32(&o, 1);
    Put32(&o, 0);
  }
  o.insert(o.end(), data.begin(), data.end());
  return o;
}

// Deterministic filler bytes (block data and pixels).
inline Bytes Filler(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t s = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    b[i] = (uint8_t)s;
  }
  return b;
}

struct DdsFixture {
  const char* name;
  DdsHeader header;
  size_t dataBytes;
};

inline uint32_t BlockBytesOf(uint32_t fourCC) { return fourCC == FourCC("DXT1") ? 8 : 16; }

// Data size of `levels` levels of `faces` faces (blocks or packed pixels).
inline size_t DdsDataSize(uint32_t w, uint32_t h, int levels, int faces, int blockBytes, int pixelBytes) {
  size_t face = 0;
  for (int i = 0; i < (levels < 1 ? 1 : levels); ++i) {
    face += blockBytes ? ((w + 3) / 4) * ((h + 3) / 4) * (size_t)blockBytes : (size_t)w * h * pixelBytes;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return face * faces;
}

inline const std::vector<DdsFixture>& DdsFixtures() {
  static const std::vector<DdsFixture> list = [] {
    std::vector<DdsFixture> l;
    const char* dxt[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5"};
    for (int k = 0; k < 5; ++k) {
      DdsHeader h;
      h.width = 8;
      h.height = 4;
      h.pixelFlags = 0x4;
      h.fourCC = FourCC(dxt[k]);
      static const char* names[] = {"dds_dxt1", "dds_dxt2", "dds_dxt3", "dds_dxt4", "dds_dxt5"};
      l.push_back({names[k], h, DdsDataSize(8, 4, 1, 1, (int)BlockBytesOf(h.fourCC), 0)});
    }
    {
      // 10 x 6 with four levels: 3x2, 2x1 and 1x1 blocks... below a block.
      DdsHeader h;
      h.width = 10;
      h.height = 6;
      h.flags |= 0x20000;
      h.mips = 4;
      h.caps = 0x1000 | 0x8 | 0x400000;
      h.pixelFlags = 0x4;
      h.fourCC = FourCC("DXT1");
      l.push_back({"dds_dxt1_mips", h, DdsDataSize(10, 6, 4, 1, 8, 0)});
    }
    {
      DdsHeader h;
      h.width = 8;
      h.height = 8;
      h.pixelFlags = 0x4;
      h.fourCC = FourCC("DX10");
      h.dx10Format = 98;
      l.push_back({"dds_bc7", h, DdsDataSize(8, 8, 1, 1, 16, 0)});
    }
    {
      DdsHeader h;
      h.width = 4;
      h.height = 4;
      h.flags |= 0x20000;
      h.mips = 3;
      h.caps = 0x1000 | 0x8 | 0x400000;
      h.caps2 = 0x200 | 0xFC00;
      h.pixelFlags = 0x4;
      h.fourCC = FourCC("DXT5");
      l.push_back({"dds_cube_dxt5", h, DdsDataSize(4, 4, 3, 6, 16, 0)});
    }
    {
      // Cube flag with only two faces: one image.
      DdsHeader h;
      h.width = 4;
      h.height = 4;
      h.caps2 = 0x200 | 0x0400 | 0x0800;
      h.pixelFlags = 0x4;
      h.fourCC = FourCC("DXT1");
      l.push_back({"dds_cube_partial", h, DdsDataSize(4, 4, 1, 1, 8, 0)});
    }
    {
      DdsHeader h;
      h.width = 5;
      h.height = 3;
      h.flags |= 0x20000;
      h.mips = 3;
      h.caps = 0x1000 | 0x8 | 0x400000;
      h.pixelFlags = 0x4;
      h.fourCC = 21;  // A8R8G8B8
      l.push_back({"dds_argb_mips", h, DdsDataSize(5, 3, 3, 1, 0, 4)});
    }
    {
      DdsHeader h;
      h.width = 5;
      h.height = 3;
      h.flags |= 0x8;
      h.pitch = 16;  // a padded row
      h.pixelFlags = 0x40;
      h.rgbBits = 24;
      h.masks[0] = 0xFF0000;
      h.masks[1] = 0xFF00;
      h.masks[2] = 0xFF;
      l.push_back({"dds_rgb24_pitch", h, 16 * 3});
    }
    {
      DdsHeader h;
      h.width = 3;
      h.height = 2;
      h.pixelFlags = 0x4;
      h.fourCC = 113;  // four 16-bit floats
      l.push_back({"dds_rgba16f", h, DdsDataSize(3, 2, 1, 1, 0, 8)});
    }
    return l;
  }();
  return list;
}

inline Bytes DdsFile(const DdsFixture& f, uint32_t seed) { return MakeDds(f.header, Filler(f.dataBytes, seed)); }

// ---- BGRA ----------------------------------------------------------------------------

// Pixels as blue, green, red, alpha channels of 1 or 2 bytes each.
inline Bytes MakeBgra(int width, int height, uint32_t code, const Bytes& pixels) {
  Bytes o = {'B', 'G', 'R', 'A'};
  Put32(&o, code);
  Put32(&o, (uint32_t)width);
  Put32(&o, (uint32_t)height);
  o.insert(o.end(), pixels.begin(), pixels.end());
  return o;
}

// The pattern's channels; 16-bit channels carry the pattern in their high
// byte and noise in the low one.
inline Bytes BgraPixels(int width, int height, bool wide) {
  Bytes p;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c : {2, 1, 0, 3}) {
        if (wide) p.push_back((uint8_t)(x * 31 + y * 17 + c));
        p.push_back(Chan(x, y, c));
      }
  return p;
}

// ---- DBIM ------------------------------------------------------------------------------

// The layout fields of a DBIM file, as the record holds them.
struct DbimLayout {
  uint8_t formatType, channelCount, channelBits, isFloat, pixelBytes;
  uint8_t bitDepth, spareShift, spareWidth;
  uint8_t widths[4], shifts[4];
  uint32_t masks[4], spareMask;
  int32_t maxPaletteIndex;
  const uint8_t* palette;  // 1024 bytes, for an 8-bit mask layout
};

// A DBIM file: header, then the data at dataOffset (0: right after the
// header), with the data size field given or (UINT64_MAX) the data's size.
inline Bytes MakeDbim(int32_t width, int32_t height, int32_t pitch, int32_t mips, int32_t faces, const DbimLayout& l,
                      const Bytes& data, uint32_t dataOffset = 0, uint64_t dataSize = UINT64_MAX) {
  Bytes o = {'D', 'B', 'I', 'M'};
  for (int32_t v : {width, height, pitch, mips, faces}) Put32(&o, (uint32_t)v);
  const size_t offsetAt = o.size();
  Put32(&o, 0);
  Put64(&o, dataSize == UINT64_MAX ? data.size() : dataSize);
  for (uint8_t v : {l.formatType, l.channelCount, l.channelBits, l.isFloat, l.pixelBytes}) o.push_back(v);
  if (l.formatType == 0 && !(l.channelCount && l.channelBits)) {
    o.insert(o.end(), {l.bitDepth, l.spareShift, l.spareWidth, l.widths[0], l.widths[1], l.widths[2], l.widths[3],
                       l.shifts[0], l.shifts[1], l.shifts[2], l.shifts[3]});
    for (uint32_t m : l.masks) Put32(&o, m);
    Put32(&o, l.spareMask);
    if (l.bitDepth <= 8) {
      Put32(&o, (uint32_t)l.maxPaletteIndex);
      o.insert(o.end(), l.palette, l.palette + 1024);
    }
  }
  const uint32_t offset = dataOffset ? dataOffset : (uint32_t)o.size();
  Set32(&o, offsetAt, offset);
  while (o.size() < offset) o.push_back(0xEE);
  o.insert(o.end(), data.begin(), data.end());
  return o;
}

// ---- TIFF (hand-made) ------------------------------------------------------------

// A TIFF of one image: 8-bit samples, one strip per rowsPerStrip rows
// (rowsPerStrip 0 leaves the tag out), the strips' bytes as given (already
// compressed when compression says so), the last extra sample associated
// alpha when alpha is set, and unknownTags private tags no reader knows.
struct TiffLayout {
  uint32_t width = 1, height = 1;
  uint16_t samples = 4;
  uint16_t photometric = 2;  // RGB
  uint16_t compression = 1;  // none; 8 deflate
  uint32_t rowsPerStrip = 0;
  bool alpha = true;
  bool bigEndian = false;
  uint32_t unknownTags = 0;
  std::vector<Bytes> strips;
  // Further fields: SHORT (3) or LONG (4) values; with blobs, LONG offsets
  // of the blobs, which are stored between the directory and the strips.
  struct Field {
    uint16_t tag, type;
    std::vector<uint32_t> values;
    std::vector<Bytes> blobs;
  };
  std::vector<Field> fields;
};

inline Bytes MakeTiff(const TiffLayout& t) {
  Bytes o;
  auto p16 = [&](uint32_t v) {
    if (t.bigEndian) o.insert(o.end(), {(uint8_t)(v >> 8), (uint8_t)v});
    else Put16(&o, v);
  };
  auto p32 = [&](uint32_t v) {
    if (t.bigEndian) o.insert(o.end(), {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v});
    else Put32(&o, v);
  };
  const uint32_t strips = (uint32_t)t.strips.size();
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
    bool field = false;  // value: the index of a further field
  };
  std::vector<Entry> e;
  e.push_back({256, 4, 1, t.width});
  e.push_back({257, 4, 1, t.height});
  e.push_back({258, 3, t.samples, 0});  // bits: 8 each, stored after the directory
  e.push_back({259, 3, 1, t.compression});
  e.push_back({262, 3, 1, t.photometric});
  e.push_back({273, 4, strips, 0});  // offsets, filled in below
  e.push_back({277, 3, 1, t.samples});
  if (t.rowsPerStrip) e.push_back({278, 4, 1, t.rowsPerStrip});
  e.push_back({279, 4, strips, 0});  // byte counts
  e.push_back({284, 3, 1, 1});
  e.push_back({296, 3, 1, 1});
  if (t.alpha) e.push_back({338, 3, 1, 1});  // associated alpha
  // Private tags in order from 60000, each a SHORT no reader knows.
  for (uint32_t i = 0; i < t.unknownTags; ++i) e.push_back({(uint16_t)(60000 + i), 3, 1, 7});
  // A further field's values are its blobs' offsets, known once the layout is.
  for (size_t i = 0; i < t.fields.size(); ++i) e.push_back({t.fields[i].tag, t.fields[i].type, 0, (uint32_t)i, true});
  std::stable_sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  const uint32_t entries = (uint32_t)e.size();
  const uint32_t ifdEnd = 8 + 2 + entries * 12 + 4;
  // Bits per sample lie after the directory unless two fit in the entry.
  const uint32_t bitsBytes = t.samples > 2 ? 2 * t.samples : 0;
  const uint32_t bitsAt = ifdEnd, offsetsAt = bitsAt + bitsBytes, countsAt = offsetsAt + 4 * strips;
  uint32_t dataAt = countsAt + 4 * strips;
  // Further fields: values that do not fit their entry, then the blobs.
  std::vector<std::vector<uint32_t>> fieldValues;
  std::vector<uint32_t> fieldAt;
  for (const TiffLayout::Field& f : t.fields) {
    std::vector<uint32_t> values = f.values;
    if (!f.blobs.empty()) values.clear();
    fieldValues.push_back(values);
  }
  for (size_t i = 0; i < t.fields.size(); ++i) {
    const size_t n = t.fields[i].blobs.empty() ? fieldValues[i].size() : t.fields[i].blobs.size();
    const uint32_t bytes = (uint32_t)n * (t.fields[i].type == 3 ? 2 : 4);
    fieldAt.push_back(bytes > 4 ? dataAt : 0);
    if (bytes > 4) dataAt += bytes;
  }
  for (size_t i = 0; i < t.fields.size(); ++i)
    for (const Bytes& blob : t.fields[i].blobs) {
      fieldValues[i].push_back(dataAt);
      dataAt += (uint32_t)blob.size();
    }
  std::vector<uint32_t> offsets, counts;
  for (const Bytes& strip : t.strips) {
    offsets.push_back(dataAt);
    counts.push_back((uint32_t)strip.size());
    dataAt += (uint32_t)strip.size();
  }
  for (Entry& x : e) {
    if (x.field) continue;
    if (x.tag == 258) x.value = t.samples <= 2 ? 8 | 8 << 16 : bitsAt;
    if (x.tag == 273) x.value = strips == 1 ? offsets[0] : offsetsAt;
    if (x.tag == 279) x.value = strips == 1 ? counts[0] : countsAt;
  }
  o.insert(o.end(), t.bigEndian ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
  p16(42);
  p32(8);
  p16(entries);
  for (const Entry& x : e) {
    p16(x.tag);
    p16(x.type);
    if (x.field) {
      const std::vector<uint32_t>& v = fieldValues[x.value];
      p32((uint32_t)v.size());
      if (fieldAt[x.value]) {
        p32(fieldAt[x.value]);
      } else if (x.type == 3) {
        for (size_t k = 0; k < 2; ++k) p16(k < v.size() ? v[k] : 0);
      } else {
        p32(v.empty() ? 0 : v[0]);
      }
      continue;
    }
    p32(x.count);
    if (x.type == 3 && x.count == 1) {
      p16(x.value);
      p16(0);
    } else if (x.type == 3 && x.count == 2) {
      p16(x.value & 0xFFFF);
      p16(x.value >> 16);
    } else {
      p32(x.value);
    }
  }
  p32(0);
  if (bitsBytes)
    for (int i = 0; i < t.samples; ++i) p16(8);
  for (uint32_t v : offsets) p32(v);
  for (uint32_t v : counts) p32(v);
  for (size_t i = 0; i < t.fields.size(); ++i)
    if (fieldAt[i])
      for (uint32_t v : fieldValues[i]) t.fields[i].type == 3 ? p16(v) : p32(v);
  for (const TiffLayout::Field& f : t.fields)
    for (const Bytes& blob : f.blobs) o.insert(o.end(), blob.begin(), blob.end());
  for (const Bytes& strip : t.strips) o.insert(o.end(), strip.begin(), strip.end());
  return o;
}

// A little- or big-endian uncompressed RGBA TIFF with associated alpha, one
// strip per rowsPerStrip rows; rowsPerStrip 0 leaves the tag out.
inline Bytes MakeTiffRgba(uint32_t width, uint32_t height, const Bytes& rgba, uint32_t rowsPerStrip,
                          bool bigEndian = false) {
  TiffLayout t;
  t.width = width;
  t.height = height;
  t.rowsPerStrip = rowsPerStrip;
  t.bigEndian = bigEndian;
  const uint32_t rows = rowsPerStrip && rowsPerStrip < height ? rowsPerStrip : height;
  for (uint32_t y = 0; y < height; y += rows) {
    const size_t from = (size_t)y * width * 4, to = (size_t)std::min(height, y + rows) * width * 4;
    t.strips.emplace_back(rgba.begin() + (long)from, rgba.begin() + (long)std::min(to, rgba.size()));
  }
  return MakeTiff(t);
}

// Old-style JPEG (compression 6) in the tables form: grey, or YCbCr sampled
// 2 x 2; rowsPerStrip 0 for one strip. Every Huffman table holds one one-bit
// code, so each two zero bits of the data are one flat block (no
// difference, end of block); a broken table (three one-bit codes) makes the
// library fail when the first strip is read.
inline Bytes MakeOldJpegTiff(uint32_t width, uint32_t height, bool colour, std::vector<Bytes> strips,
                             uint32_t rowsPerStrip = 0, bool brokenTable = false) {
  TiffLayout t;
  t.width = width;
  t.height = height;
  t.samples = colour ? 3 : 1;
  t.photometric = colour ? 6 : 1;  // YCbCr, or grey with black at 0
  t.compression = 6;
  t.rowsPerStrip = rowsPerStrip;
  t.alpha = false;
  t.strips = std::move(strips);
  const Bytes quantisation(64, 1);
  // Code counts by length (1 to 16 bits), then the symbols: 0 is a DC
  // difference of 0 and an AC end of block.
  Bytes huffman(16, 0);
  huffman[0] = brokenTable ? 3 : 1;
  huffman.insert(huffman.end(), huffman[0], 0);
  const size_t n = colour ? 3 : 1;
  t.fields = {{512, 3, {1}, {}},  // baseline process
              {519, 4, {}, std::vector<Bytes>(n, quantisation)},
              {520, 4, {}, std::vector<Bytes>(n, huffman)},
              {521, 4, {}, std::vector<Bytes>(n, huffman)}};
  if (colour) t.fields.push_back({530, 3, {2, 2}, {}});
  return MakeTiff(t);
}

// 23170 x 23170 in YCbCr (2.1 GB of pixels, 805 MB of rows) from 1449
// strips of 16 rows, 20 bytes each: a file of about 40 KB, with broken tables.
inline Bytes OldJpegTiffIn40KB() {
  return MakeOldJpegTiff(23170, 23170, true, std::vector<Bytes>(1449, Bytes(20, 0)), 16, true);
}

}  // namespace rawfix
