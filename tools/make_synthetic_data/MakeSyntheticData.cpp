// make_synthetic_data: writes the game's data folder sys/ (and a few files the
// tests install elsewhere) from nothing but this program, FreeType faces of
// Debian's font packages, libpng and the font data writer. Every file is made
// the same way on every run: fixed order, fixed compression, no time stamps,
// so two runs give identical bytes (tests/game compares them with the
// checked-in manifest). Built natively for the Windows tree (game/CMakeLists)
// and run at build time into build/win/bin.
//
//   make_synthetic_data <out-folder> <sans.ttf> <cjk.ttc>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "BodyRows.h"
#include "EffectRows.h"
#include "GameFiles.h"
#include "GuideBook.h"
#include "MenuText.h"
#include "RzFntfWriter.h"
#include "SyntheticStage.h"
#include "SyntheticTexts.h"

namespace {

std::string gOut;
bool gFailed = false;

void MakeFolders(const std::string& path) {
  for (size_t at = gOut.size() + 1; (at = path.find('/', at)) != std::string::npos; ++at) {
    mkdir(path.substr(0, at).c_str(), 0755);
  }
}

void WriteFile(const std::string& name, const void* data, size_t bytes) {
  const std::string path = gOut + "/" + name;
  MakeFolders(path);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, bytes, f) != bytes) {
    std::fprintf(stderr, "make_synthetic_data: cannot write %s\n", path.c_str());
    gFailed = true;
  }
  if (f) std::fclose(f);
}

template <typename T>
void Put(std::vector<uint8_t>& out, size_t at, T value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}

// ---- images ----

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // straight alpha, rows top-down
  Image(int w, int h) : width(w), height(h), rgba((size_t)w * h * 4, 0) {}
};

struct Colour {
  uint8_t r, g, b, a;
};

void FillRect(Image& image, int x, int y, int w, int h, Colour c) {
  for (int py = std::max(y, 0); py < std::min(y + h, image.height); ++py) {
    for (int px = std::max(x, 0); px < std::min(x + w, image.width); ++px) {
      uint8_t* p = &image.rgba[((size_t)py * image.width + px) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  }
}

// Straight-alpha "over" with a coverage 0..1.
void Blend(Image& image, int px, int py, Colour c, double cover) {
  if (px < 0 || py < 0 || px >= image.width || py >= image.height || cover <= 0) return;
  uint8_t* p = &image.rgba[((size_t)py * image.width + px) * 4];
  const double a = c.a / 255.0 * std::min(cover, 1.0), da = p[3] / 255.0, oa = a + da * (1 - a);
  if (oa <= 0) return;
  const uint8_t src[3] = {c.r, c.g, c.b};
  for (int k = 0; k < 3; ++k) p[k] = (uint8_t)std::lround((src[k] * a + p[k] * da * (1 - a)) / oa);
  p[3] = (uint8_t)std::lround(oa * 255);
}

// Shapes filled by a 4 x 4 sample test per pixel inside their bounds, so
// edges are smooth without depending on any library's rasteriser.
template <typename Inside>
void FillShape(Image& image, double x0, double y0, double x1, double y1, Colour c, Inside inside) {
  for (int py = std::max(0, (int)std::floor(y0)); py < std::min(image.height, (int)std::ceil(y1) + 1); ++py) {
    for (int px = std::max(0, (int)std::floor(x0)); px < std::min(image.width, (int)std::ceil(x1) + 1); ++px) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) hits += inside(px + (sx + 0.5) / 4, py + (sy + 0.5) / 4) ? 1 : 0;
      }
      Blend(image, px, py, c, hits / 16.0);
    }
  }
}

void FillEllipse(Image& image, double cx, double cy, double rx, double ry, Colour c) {
  FillShape(image, cx - rx, cy - ry, cx + rx, cy + ry, c, [&](double x, double y) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  });
}

struct Point {
  double x, y;
};

void FillPolygon(Image& image, std::initializer_list<Point> points, Colour c) {
  const std::vector<Point> p(points);
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const Point& q : p) x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  FillShape(image, x0, y0, x1, y1, c, [&](double x, double y) {
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      if ((p[i].y > y) != (p[j].y > y) && x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x) in = !in;
    }
    return in;
  });
}

// A stroke of the given width with round ends.
void Line(Image& image, double ax, double ay, double bx, double by, double width, Colour c) {
  const double r = width / 2, dx = bx - ax, dy = by - ay, length2 = std::max(dx * dx + dy * dy, 1e-9);
  FillShape(image, std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r, c,
            [&](double x, double y) {
              const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / length2, 0.0, 1.0);
              const double ex = ax + t * dx - x, ey = ay + t * dy - y;
              return ex * ex + ey * ey <= r * r;
            });
}

Colour Shade(Colour c, double factor) {
  auto k = [&](uint8_t v) { return (uint8_t)std::clamp(v * factor, 0.0, 255.0); };
  return {k(c.r), k(c.g), k(c.b), c.a};
}

// A small deterministic hash for texture speckles.
uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 73856093u ^ b * 19349663u ^ c * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

// A colour of its own for every index: hues spread by the golden angle.
Colour IndexColour(int index, uint8_t alpha) {
  const double hue = std::fmod(index * 137.508, 360.0) / 60.0;
  const double x = 1.0 - std::fabs(std::fmod(hue, 2.0) - 1.0);
  double r = 0, g = 0, b = 0;
  switch ((int)hue) {
    case 0: r = 1, g = x; break;
    case 1: r = x, g = 1; break;
    case 2: g = 1, b = x; break;
    case 3: g = x, b = 1; break;
    case 4: r = x, b = 1; break;
    default: r = 1, b = x; break;
  }
  // Mid tones, so white labels stay readable.
  return {(uint8_t)(40 + r * 150), (uint8_t)(40 + g * 150), (uint8_t)(40 + b * 150), alpha};
}

void WritePng(const std::string& name, const Image& image) {
  struct Sink {
    std::vector<uint8_t> bytes;
  } sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    std::fprintf(stderr, "make_synthetic_data: libpng failed on %s\n", name.c_str());
    gFailed = true;
    png_destroy_write_struct(&png, &info);
    return;
  }
  png_set_write_fn(
      png, &sink,
      [](png_structp p, png_bytep data, png_size_t bytes) {
        auto* s = static_cast<Sink*>(png_get_io_ptr(p));
        s->bytes.insert(s->bytes.end(), data, data + bytes);
      },
      nullptr);
  // Fixed settings: the same bytes on every run and every libpng build.
  png_set_compression_level(png, 9);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, (png_uint_32)image.width, (png_uint_32)image.height, 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(&image.rgba[(size_t)y * image.width * 4]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  WriteFile(name, sink.bytes.data(), sink.bytes.size());
}

// ---- text through FreeType ----

FT_Library gFreeType;
FT_Face gSans, gCjk;

std::vector<uint32_t> Utf8ToCodes(const char* text) {
  std::vector<uint32_t> codes;
  for (const unsigned char* p = (const unsigned char*)text; *p;) {
    uint32_t c = *p;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    ++p;
    for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p) c = c << 6 | (*p & 0x3F);
    codes.push_back(c);
  }
  return codes;
}

std::string CodesToUtf8(std::initializer_list<uint32_t> codes) {
  std::string out;
  for (uint32_t c : codes) {
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | c >> 6), out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xE0 | c >> 12), out += (char)(0x80 | (c >> 6 & 0x3F)), out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

FT_Face FaceFor(uint32_t code) { return code < 0x80 || !FT_Get_Char_Index(gCjk, code) ? gSans : gCjk; }

// The faces' glyphs drawn this much narrower or wider (1: as the faces have
// them), the Latin and the Japanese face.
struct GlyphWidths {
  double latin = 1.0, japanese = 1.0;
};
GlyphWidths gGlyphWidths;

// Sets gGlyphWidths for a scope.
struct ScopedGlyphWidths {
  explicit ScopedGlyphWidths(GlyphWidths widths) : previous(gGlyphWidths) { gGlyphWidths = widths; }
  ~ScopedGlyphWidths() { gGlyphWidths = previous; }
  GlyphWidths previous;
};

// Renders one character at a pixel size; false when the face lacks it.
bool RenderCode(uint32_t code, int pixels, FT_Face* used) {
  FT_Face face = FaceFor(code);
  *used = face;
  const double width = face == gSans ? gGlyphWidths.latin : gGlyphWidths.japanese;
  FT_Matrix scale = {(FT_Fixed)std::lround(width * 0x10000), 0, 0, 0x10000};
  FT_Set_Transform(face, &scale, nullptr);
  return FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixels) == 0 &&
         FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0;
}

int TextWidth(const char* text, int pixels) {
  int width = 0;
  FT_Face face;
  for (uint32_t code : Utf8ToCodes(text)) {
    if (RenderCode(code, pixels, &face)) width += (int)(face->glyph->advance.x >> 6);
  }
  return width;
}

// Draws text with its baseline at y, blending the ink over the image.
void DrawText(Image& image, int x, int y, const char* text, int pixels, Colour ink) {
  FT_Face face;
  for (uint32_t code : Utf8ToCodes(text)) {
    if (!RenderCode(code, pixels, &face)) continue;
    const FT_Bitmap& b = face->glyph->bitmap;
    for (int gy = 0; gy < (int)b.rows; ++gy) {
      for (int gx = 0; gx < (int)b.width; ++gx) {
        const int px = x + face->glyph->bitmap_left + gx, py = y - face->glyph->bitmap_top + gy;
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
        Blend(image, px, py, ink, b.buffer[gy * b.pitch + gx] / 255.0);
      }
    }
    x += (int)(face->glyph->advance.x >> 6);
  }
}

constexpr Colour kWhite = {255, 255, 255, 255};

// A label fitted into a box, centred.
void DrawLabel(Image& image, int x, int y, int w, int h, const std::string& text) {
  int pixels = std::min(h - 2, 40);
  while (pixels > 5 && TextWidth(text.c_str(), pixels) > w - 2) --pixels;
  if (pixels < 5) return;  // too small to read: the cell's colour alone marks it
  const int width = TextWidth(text.c_str(), pixels);
  DrawText(image, x + (w - width) / 2, y + (h + pixels * 7 / 10) / 2, text.c_str(), pixels, kWhite);
}

// ---- sprite sheets: every cell its own colour, a frame and its number ----

void WriteSheet(const std::string& name, int columns, int rows, int cellWidth, int cellHeight, int firstNumber = 0) {
  Image image(columns * cellWidth, rows * cellHeight);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int cell = row * columns + column, x = column * cellWidth, y = row * cellHeight;
      FillRect(image, x, y, cellWidth, cellHeight, IndexColour(firstNumber + cell, 255));
      if (cellWidth >= 6 && cellHeight >= 6) {
        // A 1-pixel frame shows the cut.
        const Colour edge = {20, 20, 20, 255};
        FillRect(image, x, y, cellWidth, 1, edge);
        FillRect(image, x, y + cellHeight - 1, cellWidth, 1, edge);
        FillRect(image, x, y, 1, cellHeight, edge);
        FillRect(image, x + cellWidth - 1, y, 1, cellHeight, edge);
      }
      DrawLabel(image, x, y, cellWidth, cellHeight, std::to_string(cell));
    }
  }
  WritePng(name, image);
}


// ---- the game's pictures: simple vector shapes, one painter per sheet ----

// Text drawn with a dark rim, centred in a box, shrunk until it fits.
void DrawCentred(Image& image, int x, int y, int w, int h, const std::string& text, int largest, Colour ink,
                 bool rim = true) {
  int pixels = std::min(largest, h);
  while (pixels > 6 && TextWidth(text.c_str(), pixels) > w - 4) --pixels;
  const int tx = x + (w - TextWidth(text.c_str(), pixels)) / 2, ty = y + (h + pixels * 7 / 10) / 2;
  if (rim) {
    const Colour dark = {10, 10, 30, 230};
    for (int d = 0; d < 8; ++d) {
      static const int kAround[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
      DrawText(image, tx + kAround[d][0] * 2, ty + kAround[d][1] * 2, text.c_str(), pixels, dark);
    }
  }
  DrawText(image, tx, ty, text.c_str(), pixels, ink);
}

constexpr Colour kInk = {255, 236, 140, 255};           // HUD digits and letters
constexpr Colour kCharacterColours[3] = {{220, 60, 50, 255}, {60, 110, 230, 255}, {60, 180, 80, 255}};
constexpr Colour kSkin = {250, 210, 170, 255}, kDark = {30, 25, 40, 255};

// A cell painter: the sheet's own number, the cell index and its box.
struct Cell {
  Image& image;
  int number, index, x, y, w, h;
  double cx() const { return x + w / 2.0; }
  double cy() const { return y + h / 2.0; }
};
using Painter = void (*)(const Cell&);

void WriteCells(const std::string& name, int columns, int rows, int cellWidth, int cellHeight, int number,
                Painter paint) {
  Image image(columns * cellWidth, rows * cellHeight);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      paint({image, number, row * columns + column, column * cellWidth, row * cellHeight, cellWidth, cellHeight});
    }
  }
  WritePng(name, image);
}

// A diver's head: helmet in the character's colour, face, eyes by mood.
void DrawHead(Image& image, double cx, double cy, double r, Colour helmet, int mood) {
  FillEllipse(image, cx, cy, r, r, helmet);
  FillEllipse(image, cx + r * 0.1, cy + r * 0.1, r * 0.72, r * 0.62, kSkin);
  const double ex = r * 0.28, ey = cy - r * 0.02, er = std::max(1.0, r * 0.11);
  for (double side : {-1.0, 1.0}) {
    const double x = cx + r * 0.12 + side * ex;
    if (mood == 1) {
      Line(image, x - er, ey, x + er, ey, std::max(1.0, r * 0.08), kDark);  // blink
    } else if (mood == 3) {
      Line(image, x - er, ey - er, x + er, ey + er, std::max(1.0, r * 0.08), kDark);  // hurt
      Line(image, x - er, ey + er, x + er, ey - er, std::max(1.0, r * 0.08), kDark);
    } else {
      FillEllipse(image, x, ey, er, er * 1.3, kDark);
    }
  }
  const double my = cy + r * 0.35;
  if (mood == 2) {
    FillEllipse(image, cx + r * 0.12, my, r * 0.16, r * 0.14, {150, 40, 40, 255});  // shouting
  } else {
    Line(image, cx - r * 0.08, my, cx + r * 0.32, my, std::max(1.0, r * 0.07), {150, 60, 60, 255});
  }
}

// Sea creatures by kind: a fish, a crab, a jellyfish, an urchin, an eel, a
// squid; kinds repeat with other colours.
void DrawCreature(Image& image, double cx, double cy, double rx, double ry, int kind, Colour body) {
  const Colour light = Shade(body, 1.35), dark = Shade(body, 0.55);
  switch (kind % 6) {
    case 0:  // fish
      FillPolygon(image, {{cx + rx * 0.55, cy}, {cx + rx, cy - ry * 0.7}, {cx + rx, cy + ry * 0.7}}, dark);
      FillEllipse(image, cx - rx * 0.15, cy, rx * 0.75, ry * 0.7, body);
      FillEllipse(image, cx - rx * 0.55, cy - ry * 0.15, rx * 0.1, ry * 0.12, kDark);
      break;
    case 1:  // crab
      for (double side : {-1.0, 1.0}) {
        Line(image, cx + side * rx * 0.5, cy, cx + side * rx * 0.9, cy - ry * 0.7, std::max(1.0, ry * 0.12), dark);
        FillEllipse(image, cx + side * rx * 0.85, cy - ry * 0.75, rx * 0.17, ry * 0.22, body);
        for (double leg : {0.2, 0.5})
          Line(image, cx + side * rx * leg, cy, cx + side * rx * (leg + 0.4), cy + ry * 0.85, std::max(1.0, ry * 0.08), dark);
      }
      FillEllipse(image, cx, cy, rx * 0.6, ry * 0.45, body);
      for (double side : {-1.0, 1.0}) FillEllipse(image, cx + side * rx * 0.2, cy - ry * 0.35, rx * 0.07, ry * 0.1, kDark);
      break;
    case 2:  // jellyfish
      for (int t = 0; t < 4; ++t) {
        const double x = cx - rx * 0.45 + t * rx * 0.3;
        Line(image, x, cy, x + (t % 2 ? 1 : -1) * rx * 0.1, cy + ry * 0.9, std::max(1.0, rx * 0.07), light);
      }
      FillShape(image, cx - rx * 0.7, cy - ry * 0.8, cx + rx * 0.7, cy + ry * 0.1, body, [&](double x, double y) {
        const double dx = (x - cx) / (rx * 0.7), dy = (y - cy) / (ry * 0.8);
        return y <= cy + ry * 0.1 && dx * dx + dy * dy <= 1.0;
      });
      break;
    case 3:  // urchin
      for (int s = 0; s < 12; ++s) {
        const double a = s * 3.14159265 / 6;
        Line(image, cx, cy, cx + std::cos(a) * rx * 0.95, cy + std::sin(a) * ry * 0.95, std::max(1.0, rx * 0.08), dark);
      }
      FillEllipse(image, cx, cy, rx * 0.55, ry * 0.55, body);
      break;
    case 4:  // eel
      for (int k = 0; k < 8; ++k) {
        const double t = k / 7.0;
        FillEllipse(image, cx - rx * 0.85 + t * rx * 1.7, cy + std::sin(t * 6.283) * ry * 0.35, ry * 0.3, ry * 0.3,
                    k == 7 ? light : body);
      }
      FillEllipse(image, cx + rx * 0.9, cy - ry * 0.05, ry * 0.06 + 0.5, ry * 0.06 + 0.5, kDark);
      break;
    default:  // squid
      for (int t = 0; t < 5; ++t) {
        const double y = cy - ry * 0.4 + t * ry * 0.2;
        Line(image, cx + rx * 0.2, y, cx + rx * 0.95, y + (t - 2) * ry * 0.1, std::max(1.0, ry * 0.08), dark);
      }
      FillPolygon(image, {{cx - rx, cy}, {cx - rx * 0.2, cy - ry * 0.7}, {cx + rx * 0.3, cy - ry * 0.45},
                          {cx + rx * 0.3, cy + ry * 0.45}, {cx - rx * 0.2, cy + ry * 0.7}}, body);
      FillEllipse(image, cx + rx * 0.05, cy - ry * 0.15, rx * 0.08, ry * 0.1, kDark);
      break;
  }
}

// ---- painters of the loaded sheets ----

void PaintScratch(const Cell& c) {
  const Colour red = {230, 60, 60, 230};
  for (int k = 0; k <= c.index + (c.number == 2 ? 1 : 0); ++k) {
    const double o = (k - c.index * 0.5) * 2.5;
    Line(c.image, c.x + 2 + o, c.y + 1.5, c.x + 6 + o, c.y + c.h - 1.5, 1.3, red);
  }
}
void PaintGun(const Cell& c) {
  FillRect(c.image, c.x + 3, c.y + 2, c.w - 4, 3, {90, 95, 110, 255});
  FillPolygon(c.image, {{c.x + 3.0, c.y + 4.0}, {c.x + 9.0, c.y + 4.0}, {c.x + 7.0, c.y + 10.0}, {c.x + 3.0, c.y + 10.0}},
              {70, 50, 40, 255});
}
void PaintFace(const Cell& c) {
  // Sheets 1, 3 and 5 belong to the characters 0, 1 and 2.
  const Colour helmet = kCharacterColours[std::clamp((c.number - 1) / 2, 0, 2)];
  DrawHead(c.image, c.cx(), c.y + c.h * 0.55, c.w * 0.45, helmet, c.index % 4);
}
void PaintEye(const Cell& c) {
  if (c.index == 0) FillRect(c.image, c.x + 1, c.y, 4, 2, kDark);
  else FillRect(c.image, c.x, c.y + (c.index == 1 ? 0 : 1), c.w, 1, kDark);
}
void PaintTool(const Cell& c) {
  const Colour steel = c.index % 2 ? Colour{200, 210, 230, 255} : Colour{240, 200, 80, 255};
  FillPolygon(c.image, {{c.cx(), c.y + 1.0}, {c.x + c.w - 2.0, c.y + c.h * 0.6}, {c.x + 2.0, c.y + c.h * 0.6}}, steel);
  FillRect(c.image, c.x + 3, c.y + (int)(c.h * 0.6), c.w - 6, c.h - (int)(c.h * 0.6) - 1, {110, 70, 40, 255});
}
void PaintShot(const Cell& c) {
  // One colour family per sheet, brighter down the rows.
  const Colour base = c.number == 1 ? Colour{255, 140, 40, 255}
                      : c.number == 2 ? Colour{120, 220, 90, 255}
                      : c.number == 3 ? Colour{90, 180, 255, 255}
                                      : Colour{210, 110, 255, 255};
  const double r = c.w * (0.28 + 0.04 * (c.index % 3));
  FillEllipse(c.image, c.cx(), c.cy(), r + 1, r + 1, Shade(base, 0.5));
  FillEllipse(c.image, c.cx(), c.cy(), r, r, Shade(base, 0.8 + 0.1 * (c.index / 3)));
  FillEllipse(c.image, c.cx() - r * 0.35, c.cy() - r * 0.35, r * 0.35, r * 0.35, {255, 255, 255, 220});
}
void PaintBlob(const Cell& c) {
  FillEllipse(c.image, c.cx(), c.cy() + 0.5, c.w * 0.45, c.h * 0.35, {120, 80, 40, 255});
  FillEllipse(c.image, c.cx(), c.cy() - 1, c.w * 0.25, c.h * 0.2, {150, 100, 55, 255});
}
void PaintMarker(const Cell& c) {
  const Colour yellow = {255, 220, 40, 255};
  if (c.index == 0) {
    FillPolygon(c.image, {{c.cx(), c.y + 2.0}, {c.x + c.w - 3.0, c.y + 18.0}, {c.x + 3.0, c.y + 18.0}}, yellow);
    FillRect(c.image, c.x + 12, c.y + 18, 10, 14, yellow);
  } else {
    FillPolygon(c.image, {{c.x + 2.0, c.cy()}, {c.x + 18.0, c.y + 3.0}, {c.x + 18.0, c.y + c.h - 3.0}}, yellow);
    FillRect(c.image, c.x + 18, c.y + 12, 14, 10, yellow);
  }
}
// HUD digits: ten digits, then signs (sheet 0: 13 the percent sign; sheet 1:
// 13..16 the scroll states, moving or held).
void PaintBigDigit(const Cell& c) {
  static const char* const kSigns[] = {":", ".", "-", "%", "x", "", ""};
  if (c.number == 1 && c.index >= 13) {
    const Colour go = {80, 230, 120, 255}, hold = {240, 80, 70, 255};
    if (c.index <= 14) {
      FillPolygon(c.image, {{c.x + 6.0, c.y + 8.0}, {c.x + c.w - 6.0, c.cy()}, {c.x + 6.0, c.y + c.h - 8.0}}, go);
    } else {
      FillRect(c.image, c.x + 8, c.y + 8, 6, c.h - 16, hold);
      FillRect(c.image, c.x + c.w - 14, c.y + 8, 6, c.h - 16, hold);
    }
    return;
  }
  const std::string text = c.index < 10 ? std::to_string(c.index) : kSigns[c.index - 10];
  // Sheet 0 (score, air, continue) keeps its ink to the cells' lower 38
  // rows: on the results page the air counter's cells (size 1.8) begin 37
  // units above the end of the CREDITS row's text, that is 21 rows down.
  const int top = c.number == 0 ? 22 : 0;
  if (!text.empty()) DrawCentred(c.image, c.x, c.y + top, c.w, c.h - top, text, c.h - top, kInk);
}
// Health icon frames 0..35: a heart filled from the bottom.
void PaintHeart(const Cell& c) {
  if (c.index > 35) return;
  const double level = c.y + 5 + (c.h - 9) * (1.0 - c.index / 35.0);
  auto heart = [&](Colour colour, bool filledOnly) {
    FillShape(c.image, c.x, c.y, c.x + c.w, c.y + c.h, colour, [&](double x, double y) {
      if (filledOnly && y < level) return false;
      const double u = (x - c.cx()) / (c.w * 0.42), v = (c.cy() - y) / (c.h * 0.42) + 0.2;
      const double k = u * u + v * v - 1;
      return k * k * k - u * u * v * v * v <= 0;
    });
  };
  heart({60, 30, 40, 255}, false);
  heart({235, 50, 70, 255}, true);
}
void PaintGaugeSegment(const Cell& c) {
  FillRect(c.image, c.x + 2, c.y + 2, c.w - 4, c.h - 4, {30, 40, 60, 255});
  const int fill = (c.h - 8) * c.index / 10;
  FillRect(c.image, c.x + 4, c.y + c.h - 4 - fill, c.w - 8, fill, {80, 220, 255, 255});
}
void PaintCoinSlot(const Cell& c) {
  const double cx = c.x + 70, cy = c.y + 24;
  if (c.index == 0) {
    FillRect(c.image, c.x + 20, c.y + 4, 100, 40, {60, 60, 75, 255});
    FillRect(c.image, c.x + 66, c.y + 10, 8, 28, {10, 10, 10, 255});
  } else if (c.index == 1) {
    for (int t = 0; t < 3; ++t) {
      FillRect(c.image, c.x + 20 + t, c.y + 4 + t, 100 - 2 * t, 1, {180, 180, 200, 255});
      FillRect(c.image, c.x + 20 + t, c.y + 43 - t, 100 - 2 * t, 1, {180, 180, 200, 255});
    }
    DrawCentred(c.image, c.x + 130, c.y, 100, 48, "COIN", 22, kInk);
  } else {
    const double rx = 18.0 * std::fabs(std::cos((c.index - 2) * 0.45));
    FillEllipse(c.image, cx, cy, rx + 1.5, 19.5, {150, 110, 20, 255});
    FillEllipse(c.image, cx, cy, rx, 18, {250, 200, 50, 255});
  }
}
// Medals with a number: places 1..10 and stage badges; red in hard mode.
void PaintMedal(const Cell& c) {
  const int n = c.index % 11;
  const Colour rim = c.index < 11 ? Colour{240, 190, 60, 255} : Colour{230, 70, 60, 255};
  FillEllipse(c.image, c.cx(), c.cy(), c.w * 0.46, c.h * 0.46, rim);
  FillEllipse(c.image, c.cx(), c.cy(), c.w * 0.38, c.h * 0.38, Shade(rim, 0.45));
  DrawCentred(c.image, c.x, c.y, c.w, c.h, std::to_string(n), c.h * 2 / 3, {255, 255, 255, 255}, false);
}
// Name letters: 0..9, A..Z, then a dot.
void PaintNameLetter(const Cell& c) {
  const int i = c.index;
  const std::string text = i < 10 ? std::string(1, (char)('0' + i)) : i < 36 ? std::string(1, (char)('A' + i - 10)) : i == 36 ? "." : "";
  if (!text.empty()) DrawCentred(c.image, c.x, c.y, c.w, c.h, text, c.h, kInk);
}
// What the attract screen tells about the keys, Japanese (0..2) and English.
void PaintControls(const Cell& c) {
  static const char* const kText[6] = {"矢印キー: 移動", "Z / C: 攻撃", "X / V: ボタンB",
                                       "ARROWS: MOVE", "Z / C: ATTACK", "X / V: BUTTON B"};
  FillRect(c.image, c.x + 2, c.y + 2, c.w - 4, c.h - 4, {20, 40, 80, 200});
  DrawCentred(c.image, c.x, c.y, c.w, c.h, kText[c.index], 26, {255, 255, 255, 255});
}
void PaintAirSign(const Cell& c) {
  static const char* const kText[4] = {"空気がない!", "空気が少ない", "NO AIR!", "LOW AIR"};
  const bool out = c.index % 2 == 0;
  FillRect(c.image, c.x + 2, c.y + 2, c.w - 4, c.h - 4, out ? Colour{200, 30, 30, 230} : Colour{220, 150, 20, 230});
  DrawCentred(c.image, c.x, c.y, c.w, c.h, kText[c.index], 24, {255, 255, 255, 255});
}
void PaintCharacterFace(const Cell& c) {
  DrawHead(c.image, c.cx(), c.cy(), c.w * 0.44, kCharacterColours[c.index % 3], 0);
}
// The banner's diver: a head about the point (11, 10) it is drawn by (at
// 3.25 times), clear of the "X n" the banner sets 115 units to its right.
void PaintBannerDiver(const Cell& c) {
  DrawHead(c.image, c.x + 11, c.y + 10, 9.5, kCharacterColours[c.index % 3], 0);
}
// Portraits and the unknown one are drawn about their point (13, 13), small
// enough that the defeat records' rows (110 units apart) stay apart.
void PaintPortrait(const Cell& c) {
  const double cx = c.x + 13, cy = c.y + 13;
  FillEllipse(c.image, cx, cy, 10, 10, {20, 50, 90, 255});
  DrawCreature(c.image, cx, cy, 8.5, 6.5, c.index, IndexColour(c.index, 255));
}
void PaintRankLine(const Cell& c) {
  FillRect(c.image, c.x, c.y + 4, c.w, c.h - 8, c.index == 0 ? Colour{20, 40, 90, 160} : Colour{90, 70, 20, 160});
}
void PaintUnknown(const Cell& c) {
  const int r = std::min(c.w, 26) / 2;
  FillEllipse(c.image, c.x + 13, c.y + 13, r, r, {40, 40, 60, 255});
  DrawCentred(c.image, c.x + 13 - r, c.y + 13 - r, 2 * r, 2 * r, "?", 2 * r * 3 / 4, {200, 200, 220, 255}, false);
}

// Tiles: a rock or brick texture per sheet, bevelled, speckled by a hash.
void PaintTile(const Cell& c) {
  const int tile = c.number + c.index;
  Colour base = tile >= 27 && tile <= 30 ? Colour{105, 105, 120, 255}
                : tile >= 20 && tile <= 26 ? Colour{150, 100, 55, 255}
                                           : Shade(IndexColour(c.number, 255), 0.75);
  if (tile == 20 || tile == 21 || tile == 25 || tile == 26) base = Colour{165, 110, 60, 255};
  FillRect(c.image, c.x, c.y, c.w, c.h, base);
  FillRect(c.image, c.x, c.y, c.w, 1, Shade(base, 1.4));
  FillRect(c.image, c.x, c.y, 1, c.h, Shade(base, 1.25));
  FillRect(c.image, c.x, c.y + c.h - 1, c.w, 1, Shade(base, 0.55));
  FillRect(c.image, c.x + c.w - 1, c.y, 1, c.h, Shade(base, 0.65));
  for (int k = 0; k < 5; ++k) {
    const uint32_t h = Hash((uint32_t)tile, (uint32_t)k, 7);
    FillRect(c.image, c.x + 2 + (int)(h % (c.w - 4)), c.y + 2 + (int)(h / 16 % (c.h - 4)), 1, 1, Shade(base, 0.7));
  }
  if (tile >= 20 && tile <= 26) Line(c.image, c.x + 3, c.y + 2, c.x + 8, c.y + 9, 1, Shade(base, 0.45));  // cracks
}

// Scenery of the placed map objects: weed, rocks, wrecks, pillars, items.
void PaintScenery(const Cell& c) {
  const int n = c.number;
  const Colour weed = {50, 160, 90, 255}, rock = {110, 105, 100, 255}, wood = {130, 85, 45, 255};
  if (n <= 110) {
    if (n % 2) {
      for (int s = 0; s < 3; ++s) {
        const double x = c.x + 8 + s * 10;
        Line(c.image, x, c.y + c.h - 1, x + 3, c.y + c.h * 0.55, 2.5, weed);
        Line(c.image, x + 3, c.y + c.h * 0.55, x - 1, c.y + 3 + s * 2, 2.5, Shade(weed, 1.2));
      }
    } else {
      FillEllipse(c.image, c.cx(), c.y + c.h * 0.65, c.w * 0.45, c.h * 0.35, rock);
      FillEllipse(c.image, c.cx() - 4, c.y + c.h * 0.55, c.w * 0.2, c.h * 0.15, Shade(rock, 1.3));
    }
  } else if (n <= 401) {
    // A sunken crate or chest.
    FillRect(c.image, c.x + 4, c.y + 10, c.w - 8, c.h - 12, wood);
    FillRect(c.image, c.x + 4, c.y + 10, c.w - 8, 3, Shade(wood, 1.4));
    FillRect(c.image, c.x + c.w / 2 - 3, c.y + 16, 6, 6, {240, 200, 60, 255});
  } else if (n <= 510) {
    FillRect(c.image, c.x + 5, c.y + 1, c.w - 10, c.h - 2, rock);
    FillRect(c.image, c.x + 5, c.y + 1, 3, c.h - 2, Shade(rock, 1.3));
    if (c.index == 1) Line(c.image, c.x + 8, c.y + 3, c.x + c.w - 8, c.y + c.h - 4, 1.5, kDark);
  } else if (n < 700) {
    // Items: pearls, shells and stars by number.
    const Colour item = IndexColour(n + c.index, 255);
    if ((n + c.index) % 3 == 0) {
      FillEllipse(c.image, c.cx(), c.cy(), 9, 9, Shade(item, 1.2));
      FillEllipse(c.image, c.cx() - 3, c.cy() - 3, 3, 3, {255, 255, 255, 220});
    } else if ((n + c.index) % 3 == 1) {
      FillPolygon(c.image, {{c.cx(), c.y + 3.0}, {c.x + c.w - 3.0, c.y + c.h - 5.0}, {c.x + 3.0, c.y + c.h - 5.0}}, item);
      for (int r = 0; r < 3; ++r) Line(c.image, c.cx(), c.y + 4.0, c.x + 7.0 + 5 * r, c.y + c.h - 6.0, 1, Shade(item, 0.6));
    } else {
      for (int k = 0; k < 5; ++k) {
        const double a = k * 1.2566 - 1.5708;
        Line(c.image, c.cx(), c.cy(), c.cx() + std::cos(a) * 10, c.cy() + std::sin(a) * 10, 4, item);
      }
    }
  } else {
    // Signs and lamps.
    FillRect(c.image, c.x + 10, c.y + 8, 4, c.h - 8, wood);
    FillRect(c.image, c.x + 3, c.y + 3, c.w - 6, 9, Shade(wood, 1.3));
  }
}

// Effects: frames of a burst, a ring, a splash or sparkles, by row.
void PaintEffect(const Cell& c) {
  const Colour colour = Shade(IndexColour(c.number, 255), 1.4);
  const double t = (c.index + 1.0) / 8.0, r = 4 + 11 * std::min(t, 1.0);
  switch (c.number % 4) {
    case 0:
      FillEllipse(c.image, c.cx(), c.cy(), r, r, {colour.r, colour.g, colour.b, 200});
      FillEllipse(c.image, c.cx(), c.cy(), r * 0.55, r * 0.55, {255, 250, 220, 230});
      break;
    case 1:
      for (int k = 0; k < 24; ++k) {
        const double a = k * 0.2618;
        FillEllipse(c.image, c.cx() + std::cos(a) * r, c.cy() + std::sin(a) * r, 1.6, 1.6, colour);
      }
      break;
    case 2:
      for (int k = 0; k < 6; ++k) {
        const double a = -0.4 - k * 0.47;
        Line(c.image, c.cx(), c.y + c.h - 4.0, c.cx() + std::cos(a) * r * 1.2, c.y + c.h - 4 + std::sin(a) * r * 1.4, 2,
             colour);
      }
      break;
    default:
      for (int k = 0; k < 4; ++k) {
        const uint32_t h = Hash((uint32_t)c.number, (uint32_t)k, 3);
        const double x = c.x + 6 + h % 20, y = c.y + 6 + h / 32 % 20, s = 2 + 2 * std::min(t, 1.0);
        Line(c.image, x - s, y, x + s, y, 1.2, colour);
        Line(c.image, x, y - s, x, y + s, 1.2, colour);
      }
      break;
  }
}

// ---- unit bodies and legs, sized by the built-in part rows ----

// The creature each unit type shows; the stage bosses have their own.
int CreatureOf(int type) {
  switch (type) {
    case 107: return 1;  // crab
    case 150: return 0;  // fish
    case 155: return 2;  // jellyfish
    case 169: return 4;  // eel
    case 172: return 3;  // urchin
    default: return type % 6;
  }
}

// A diver's suit: the bands the player is jointed from (chest, belt, hips).
void DrawSuit(Image& image, int w, int h, Colour suit) {
  FillRect(image, 1, 0, w - 2, h, suit);
  FillRect(image, 3, 1, w - 6, h / 3, Shade(suit, 1.3));
  FillRect(image, 1, h / 2, w - 2, 2, {40, 40, 40, 255});
  FillRect(image, w / 2 - 1, h / 2, 3, 2, {240, 200, 60, 255});
}

void WriteBodies() {
  // Rows in the loader's order: a split picture covers the rows after it.
  int covered = 0;
  for (int row = 1; row < 1000; ++row) {
    const Trelvo::BodyRow* body = nullptr;
    for (const Trelvo::BodyRow& b : Trelvo::kBuiltInBodyRows) {
      for (int16_t r : b.rows) body = r == row ? &b : body;
    }
    if (!body || row < covered) continue;
    const int pieces = std::max(1, std::abs((int)body->c10));
    covered = row + pieces;
    const int bands = body->c11 + body->c12 + body->c13;
    const bool player = row == 1 || row == 3 || row == 5;
    // Players: upright bands; banded units: lengthwise bands; others whole.
    const int w = std::max(2, player ? 2 * body->c1 : bands > 0 ? bands : 2 * body->c1);
    const int h = std::max(2, player ? bands + body->c8 : 2 * body->c2);
    const bool across = body->c10 < 0;
    Image image(across ? w * pieces : w, across ? h : h * pieces);
    for (int k = 0; k < pieces; ++k) {
      Image piece(w, h);
      if (player) {
        DrawSuit(piece, w, h, kCharacterColours[row / 2]);
      } else {
        DrawCreature(piece, w / 2.0, h / 2.0, w / 2.0 - 0.5, h / 2.0 - 0.5, CreatureOf(row + k),
                     IndexColour(row + k, 255));
      }
      for (int y = 0; y < h; ++y) {
        std::memcpy(&image.rgba[(((size_t)(across ? 0 : k * h) + y) * image.width + (across ? k * w : 0)) * 4],
                    &piece.rgba[(size_t)y * w * 4], (size_t)w * 4);
      }
    }
    char name[40];
    std::snprintf(name, sizeof name, "sys/oo/bod%04d.png", row);
    WritePng(name, image);
  }
  for (const Trelvo::LegRow& leg : Trelvo::kBuiltInLegRows) {
    for (int16_t row : leg.rows) {
      if (row <= 0) break;
      const int w = std::max(1, (int)leg.l1), h = std::max(2, leg.l11 - leg.l2 + leg.l12);
      Image image(w, h);
      const Colour limb = row <= 5 ? kCharacterColours[row / 2] : Shade(IndexColour(row, 255), 0.7);
      FillRect(image, 0, 0, w, h, limb);
      FillRect(image, 0, h - std::max(1, h / 5), w, std::max(1, h / 5), kDark);  // feet
      char name[40];
      std::snprintf(name, sizeof name, "sys/oo/leg%04d.png", row);
      WritePng(name, image);
    }
  }
}

// ---- the guide book ----

// The canvas the data set asks for (sys/sys.txt, both display choices).
constexpr int kCanvasWidth = 960, kCanvasHeight = 540;

// Pages of 1080 x 982 about their point (540, 491) (GuideBook.h). The
// canvas shows the page's middle 960 x 540; all a page says lies there, at
// sizes that read in the smallest window (864 x 486) and full screen alike,
// clear of the corner image and the page number. The arrows, 650 pixels to
// either side, show on canvases wider than 1300 only, so the pages say how
// to turn them.
constexpr int kPageWidth = 2 * Trelvo::kGuidePagePoint.x, kPageHeight = 2 * Trelvo::kGuidePagePoint.y;
constexpr Colour kPaper = {238, 230, 205, 255}, kPageInk = {40, 35, 30, 255}, kGuideBlue = {40, 70, 120, 255};
// The corner image: a bookmark under the page number (drawn in black at
// scale 5, about 80 x 95 pixels from (20, 10)).
constexpr int kCornerWidth = 156, kCornerHeight = 150;

struct GuideText {
  const char* title;
  const char* lines[6];
};
// What the game does, page by page: controls, the title, air, power and
// score, bosses, lives, the ranking, the menu.
constexpr GuideText kGuideTexts[Trelvo::kGuidePages] = {
    {"HOW TO PLAY",
     {"Arrow keys: swim. Tap a direction twice to dash.", "Z or C (button A): attack; hold it to keep on.",
      "X or V (button B): tap to swing, hold to charge a shot.", "Hold Z and X together: a beam (it uses power).",
      "INSERT: a coin, then start.    DELETE: this menu.", "Pad: A attacks, B is button B, START starts, BACK coins."}},
    {"THE TITLE",
     {"INSERT puts in a coin (CREDIT, bottom right);", "INSERT again starts the game.",
      "UP and DOWN choose the diver: RED, BLUE or GREEN.", "LEFT and RIGHT choose EASY or HARD;",
      "a stage cleared in HARD scores 3000 more.", "Left alone, the title shows keys, ranking and records."}},
    {"AIR",
     {"The number at the bottom right is your air in percent.", "It runs down while you are under water:",
      "swim up out of the water to fill it to 100 again.", "Below 10 % the LOW AIR sign shows.",
      "At 0 (NO AIR) your health drains away.", ""}},
    {"POWER AND SCORE",
     {"Your score is at the top left.", "Beaten enemies leave pieces: points, health or power.",
      "Swim into a piece to take it.", "The ten blocks at the top right are your power:",
      "beams and charged shots use it.", "Enemies beaten together score a bonus."}},
    {"BOSSES",
     {"Two bosses wait in this stage. Their health shows", "at the top right, under the distance.",
      "Green arrows there: the stage scrolls on by itself.", "Red bars: it waits until you go on.",
      "Falling behind the left edge costs health.", "Beat the bosses and swim on to clear the stage."}},
    {"LIVES",
     {"The heart at the bottom left is your health,", "the faces beside it the lives you have left.",
      "A hit costs health; no health costs a life.", "100,000 points give one extra life.",
      "No lives left: CONTINUE? counts down. INSERT puts", "in a coin, INSERT again plays on (the score restarts)."}},
    {"RANKING",
     {"A game over with a top ten score takes your name.", "UP and DOWN choose a letter, Z takes it:",
      "three letters. The seconds under them count down.", "The title shows the ranking when left alone.",
      "SAVE & QUIT in this menu keeps it.", "A cleared stage shows your record, no name."}},
    {"THE MENU",
     {"DELETE pauses the game and opens this menu.", "UP and DOWN choose a row; Enter, Z, X, C, V",
      "or a click confirms. OK goes back to the first page.", "RESUME plays on, RESTART goes to the title.",
      "SAVE & QUIT saves settings, keys and ranking;", "closing the window quits without saving."}},
};

// A point of the page for a point of the canvas.
int PageX(int canvasX) { return canvasX + Trelvo::kGuidePagePoint.x - kCanvasWidth / 2; }
int PageY(int canvasY) { return canvasY + Trelvo::kGuidePagePoint.y - kCanvasHeight / 2; }

// Text with its baseline at y, left-aligned at x (right-aligned at x when
// right is set), shrunk until it fits the width.
void DrawFitted(Image& image, int x, int y, int width, const char* text, int pixels, Colour ink, bool right = false) {
  while (pixels > 18 && TextWidth(text, pixels) > width) --pixels;
  if (TextWidth(text, pixels) > width) {
    std::fprintf(stderr, "make_synthetic_data: \"%s\" does not fit %d pixels\n", text, width);
    gFailed = true;
  }
  DrawText(image, right ? x - TextWidth(text, pixels) : x, y, text, pixels, ink);
}

void FillTriangle(Image& image, double x, double y, double w, double h, bool left, Colour c) {
  if (left) {
    FillPolygon(image, {{x, y + h / 2}, {x + w, y}, {x + w, y + h}}, c);
  } else {
    FillPolygon(image, {{x, y}, {x + w, y + h / 2}, {x, y + h}}, c);
  }
}

void WriteGuidePage(int page) {
  const GuideText& text = kGuideTexts[page];
  Image image(kPageWidth, kPageHeight);
  FillRect(image, 0, 0, kPageWidth, kPageHeight, kPaper);
  // Canvas coordinates from here on. The title band starts right of the
  // corner image.
  const int bandLeft = kCornerWidth + Trelvo::kGuideCornerAt.x + 20;
  FillRect(image, PageX(bandLeft), PageY(22), PageX(kCanvasWidth - 30) - PageX(bandLeft), 70, kGuideBlue);
  const int titleWidth = TextWidth(text.title, 40);
  DrawText(image, PageX((bandLeft + kCanvasWidth - 30 - titleWidth) / 2), PageY(72), text.title, 40, kWhite);
  for (int line = 0; line < 6; ++line) {
    DrawFitted(image, PageX(60), PageY(160 + 50 * line), kCanvasWidth - 120, text.lines[line], 28, kPageInk);
  }
  FillRect(image, PageX(60), PageY(458), kCanvasWidth - 120, 2, kGuideBlue);
  FillTriangle(image, PageX(60), PageY(482), 18, 24, true, kGuideBlue);
  FillTriangle(image, PageX(84), PageY(482), 18, 24, false, kGuideBlue);
  DrawFitted(image, PageX(114), PageY(502), 360, "LEFT / RIGHT: turn the page", 24, kPageInk);
  const std::string number = std::to_string(page + 1) + " / " + std::to_string(Trelvo::kGuidePages);
  DrawFitted(image, PageX(kCanvasWidth - 60), PageY(502), 360, ("Enter or Z: back    " + number).c_str(), 24,
             kPageInk, true);
  char name[32];
  std::snprintf(name, sizeof name, "sys/ktp/GB%02d.png", page);
  WritePng(name, image);
}

// The arrow: its point (70, 55) is its middle; the pictures are drawn
// without transparency, so it stands on the white the menu fills the canvas
// with. It points left; the right one is drawn mirrored.
void WriteGuideArrow() {
  const int w = 2 * Trelvo::kGuideArrowPoint.x, h = 2 * Trelvo::kGuideArrowPoint.y;
  Image arrow(w, h);
  FillRect(arrow, 0, 0, w, h, kWhite);
  FillPolygon(arrow, {{10, h / 2.0}, {60, 10}, {60, 35}, {130, 35}, {130, h - 35.0}, {60, h - 35.0}, {60, h - 10.0}},
              kGuideBlue);
  WritePng("sys/ktp/GBarw.png", arrow);
}

// The corner image: a bookmark from the canvas's top-left corner (its first
// rows and columns lie off the canvas) around the page number.
void WriteGuideCorner() {
  Image corner(kCornerWidth, kCornerHeight);
  FillRect(corner, 0, 0, kCornerWidth, kCornerHeight, {245, 205, 90, 255});
  FillRect(corner, kCornerWidth - 5, 0, 5, kCornerHeight, kGuideBlue);
  FillRect(corner, 0, kCornerHeight - 5, kCornerWidth, 5, kGuideBlue);
  WritePng("sys/ktp/GBbox.png", corner);
}

void WriteSingles() {
  Image board(400, 240);
  FillRect(board, 0, 0, 400, 240, {120, 80, 40, 255});
  FillRect(board, 10, 10, 380, 220, {30, 70, 50, 255});
  WritePng("sys/ktp/BlkBrd.png", board);
  for (int shaft = 0; shaft < 2; ++shaft) {
    Image light(64, 256);
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 64; ++x) {
        const double across = std::sin(3.14159265 * (x + 0.5) / 64), down = 1.0 - y / 256.0;
        Blend(light, x, y, {255, 255, 230, 255}, across * across * down * (shaft ? 0.5 : 0.8));
      }
    }
    WritePng("sys/ktp/light0" + std::to_string(shaft) + ".png", light);
  }
  Image unknown(64, 64);
  PaintUnknown({unknown, 0, 0, 0, 0, 64, 64});
  WritePng("sys/ktp/nazo.png", unknown);
}

struct SheetRow {
  const char* name;
  int columns, rows, cellWidth, cellHeight, number;
  Painter paint;
};

// The sheets cut at start-up with their fixed layouts.
constexpr SheetRow kSheets[] = {
    {"sys/oo/kizu0001.png", 3, 1, 10, 10, 1, PaintScratch}, {"sys/oo/kizu0002.png", 2, 1, 10, 10, 2, PaintScratch},
    {"sys/oo/gun0001.png", 1, 1, 23, 10, 1, PaintGun},      {"sys/oo/face0001.png", 8, 1, 22, 32, 1, PaintFace},
    {"sys/oo/face0003.png", 8, 1, 22, 32, 3, PaintFace},    {"sys/oo/face0005.png", 8, 1, 22, 32, 5, PaintFace},
    {"sys/oo/eye0003.png", 3, 1, 6, 2, 3, PaintEye},        {"sys/oo/houc0001.png", 6, 1, 10, 28, 1, PaintTool},
    {"sys/oo/blt0001.png", 3, 5, 12, 12, 1, PaintShot},     {"sys/oo/blt0002.png", 3, 5, 10, 10, 2, PaintShot},
    {"sys/oo/blt0003.png", 3, 5, 12, 12, 3, PaintShot},     {"sys/oo/blt0005.png", 3, 5, 12, 12, 5, PaintShot},
    {"sys/oo/fun0001.png", 3, 1, 6, 6, 1, PaintBlob},       {"sys/ktp/here.png", 2, 1, 34, 34, 0, PaintMarker},
};

// Numbered sheets: prefix, number, layout, cell size and painter.
struct NumberedRow {
  const char* prefix;
  int number, columns, rows, cellWidth, cellHeight;
  Painter paint;
};
constexpr NumberedRow kHudSheets[] = {
    {"ktp/hnb", 0, 15, 1, 63, 60, PaintBigDigit},     {"ktp/hnb", 1, 17, 1, 33, 40, PaintBigDigit},
    {"ktp/inc", 0, 19, 2, 40, 40, PaintHeart},        {"ktp/mpb", 0, 11, 1, 24, 24, PaintGaugeSegment},
    {"ktp/slt", 0, 1, 6, 240, 48, PaintCoinSlot},     {"ktp/rnk", 0, 11, 2, 48, 48, PaintMedal},
    {"ktp/nam", 0, 10, 4, 40, 40, PaintNameLetter},   {"ktp/ctr", 0, 1, 6, 240, 48, PaintControls},
    {"ktp/sanso", 0, 1, 4, 160, 32, PaintAirSign},    {"ktp/unk", 0, 5, 1, 40, 40, PaintUnknown},
    {"ktp/life", 0, 3, 1, 40, 40, PaintCharacterFace}, {"ktp/pen", 0, 3, 1, 22, 20, PaintBannerDiver},
    {"ktp/ruiseki", 0, 10, 10, 32, 32, PaintPortrait}, {"ktp/rnkline", 0, 1, 2, 640, 40, PaintRankLine},
};

// The world's tiles (sheet number = first tile, 12-pixel cells) and map
// objects (sheets of scenery types; controllers have no image).
constexpr NumberedRow kWorldSheets[] = {
    {"mm/m", 10, 10, 1, 12, 12, PaintTile},  {"mm/m", 20, 2, 1, 12, 12, PaintTile},   {"mm/m", 22, 2, 1, 12, 12, PaintTile},
    {"mm/m", 25, 2, 1, 12, 12, PaintTile},   {"mm/m", 27, 4, 1, 12, 12, PaintTile},   {"mm/m", 50, 2, 6, 12, 12, PaintTile},
    {"mm/m", 100, 10, 10, 12, 12, PaintTile}, {"mm/m", 500, 2, 6, 12, 12, PaintTile}, {"mm/m", 550, 2, 6, 12, 12, PaintTile},
    {"mm/m", 600, 2, 8, 12, 12, PaintTile},  {"mm/m", 620, 2, 8, 12, 12, PaintTile},  {"mm/m", 640, 2, 5, 12, 12, PaintTile},
    {"mm/m", 660, 2, 8, 12, 12, PaintTile},  {"mm/m", 700, 2, 6, 12, 12, PaintTile},
    {"bb/bb", 101, 1, 1, 36, 24, PaintScenery}, {"bb/bb", 102, 1, 1, 36, 24, PaintScenery},
    {"bb/bb", 103, 1, 1, 36, 24, PaintScenery}, {"bb/bb", 104, 1, 1, 36, 24, PaintScenery},
    {"bb/bb", 105, 1, 1, 36, 24, PaintScenery}, {"bb/bb", 106, 1, 1, 36, 24, PaintScenery},
    {"bb/bb", 107, 1, 1, 36, 24, PaintScenery}, {"bb/bb", 108, 1, 1, 36, 24, PaintScenery},
    {"bb/bb", 109, 1, 1, 36, 24, PaintScenery}, {"bb/bb", 110, 1, 1, 36, 24, PaintScenery},
    {"bb/bb", 201, 1, 1, 48, 36, PaintScenery}, {"bb/bb", 301, 1, 1, 48, 36, PaintScenery},
    {"bb/bb", 401, 1, 1, 48, 36, PaintScenery}, {"bb/bb", 501, 1, 1, 24, 36, PaintScenery},
    {"bb/bb", 510, 1, 2, 24, 24, PaintScenery}, {"bb/bb", 601, 1, 1, 24, 24, PaintScenery},
    {"bb/bb", 613, 1, 1, 24, 24, PaintScenery}, {"bb/bb", 620, 7, 1, 24, 24, PaintScenery},
    {"bb/bb", 630, 6, 1, 24, 24, PaintScenery}, {"bb/bb", 640, 2, 1, 24, 24, PaintScenery},
    {"bb/bb", 650, 1, 1, 24, 24, PaintScenery}, {"bb/bb", 705, 1, 1, 24, 24, PaintScenery},
    {"bb/bb", 706, 1, 1, 24, 24, PaintScenery}, {"bb/bb", 710, 1, 1, 24, 24, PaintScenery},
    {"bb/bb", 720, 1, 1, 24, 24, PaintScenery},
};

void WriteNumbered(const NumberedRow& s, int number, int columns, int rows) {
  char name[96];
  std::snprintf(name, sizeof name, "sys/%s%04d.png", s.prefix, number);
  WriteCells(name, columns, rows, s.cellWidth, s.cellHeight, number, s.paint);
}

void WriteImages() {
  for (const SheetRow& s : kSheets) WriteCells(s.name, s.columns, s.rows, s.cellWidth, s.cellHeight, s.number, s.paint);
  // The sprite helpers' masks keep their plain cells: they are cut, never shown.
  WriteSheet("sys/ii/quart.png", 2, 2, 24, 24);
  WriteSheet("sys/ii/doubl.png", 2, 2, 24, 24);
  WriteSingles();
  WriteBodies();
  for (int page = 0; page < Trelvo::kGuidePages; ++page) WriteGuidePage(page);
  WriteGuideArrow();
  WriteGuideCorner();
  for (const NumberedRow& s : kHudSheets) WriteNumbered(s, s.number, s.columns, s.rows);
  for (const NumberedRow& s : kWorldSheets) WriteNumbered(s, s.number, s.columns, s.rows);
  // Effect images by the built-in rows' frame layout: 1 one image, -n a strip
  // of n across, n above 1 a strip of n down.
  const NumberedRow effect = {"oo/efc/efc", 0, 1, 1, 32, 32, PaintEffect};
  for (int i = 0; i < Trelvo::kBuiltInEffectRowCount; ++i) {
    const int32_t* row = Trelvo::kBuiltInEffectRows[i];
    const int number = row[0], layout = row[2];
    if (number < 1 || number > 999 || layout == 0) continue;
    if (layout == 1 || layout < -Trelvo::kEffectImagesPerRow || layout > Trelvo::kEffectImagesPerRow) {
      WriteNumbered(effect, number, 1, 1);
    } else if (layout < 0) {
      WriteNumbered(effect, number, -layout, 1);
    } else {
      WriteNumbered(effect, number, 1, layout);
    }
  }
  // The six pattern images of the post passes: stripes of their own colour and width.
  for (int t = 0; t < 6; ++t) {
    Image image(64, 64);
    for (int x = 0; x < 64; x += 8 + 4 * t) FillRect(image, x, 0, 4 + 2 * t, 64, IndexColour(t, 160));
    WritePng("sys/mk2/T" + std::to_string(t) + ".png", image);
  }
}

// ---- the background media's panel sheet and frame gradients ----

// A labelled cell on a transparent sheet: framed, its own colour, its name.
void PanelCell(Image& image, int x, int y, int w, int h, int index, const std::string& text) {
  FillRect(image, x, y, w, h, IndexColour(index, 255));
  const Colour edge = {20, 20, 20, 255};
  FillRect(image, x, y, w, 1, edge);
  FillRect(image, x, y + h - 1, w, 1, edge);
  FillRect(image, x, y, 1, h, edge);
  FillRect(image, x + w - 1, y, 1, h, edge);
  DrawLabel(image, x, y, w, h, text);
}

// "sys/gg/gg_opt.png": 70 tiles of 140, the level bar's fill and frame and the
// seek bar (y 980), rarity icon 5 (1344, 1010), the 48 x 50 row at 1060
// (digits, colon, segment icons, knob, marker, rarity icons), the signed
// numbers at 1110 and the small digits and count icons at 1170.
void WritePanelSheet() {
  Image image(1400, 1200);
  for (int n = 0; n < 70; ++n) PanelCell(image, 140 * (n % 10), 140 * (n / 10), 140, 140, n, "T" + std::to_string(n));
  PanelCell(image, 0, 980, 280, 70, 70, "FILL");
  FillRect(image, 280, 980, 280, 70, {0, 0, 0, 0});
  for (int t = 0; t < 3; ++t) {
    const Colour white = {255, 255, 255, 255};
    FillRect(image, 280 + t, 980 + t, 280 - 2 * t, 1, white);
    FillRect(image, 280 + t, 1049 - t, 280 - 2 * t, 1, white);
    FillRect(image, 280 + t, 980 + t, 1, 70 - 2 * t, white);
    FillRect(image, 559 - t, 980 + t, 1, 70 - 2 * t, white);
  }
  PanelCell(image, 560, 980, 700, 70, 71, "SEEK");
  static const char* const kRow1060[29] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                           ":",  "S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8",
                                           "-",  "K",  "M",  "-",  "R0", "R1", "R2", "R3", "R4"};
  for (int k = 0; k < 29; ++k) PanelCell(image, 48 * k, 1060, 48, 50, 80 + k, kRow1060[k]);
  PanelCell(image, 1344, 1010, 48, 50, 110, "R5");
  for (int v = 0; v < 20; ++v) {
    const int value = v - 9;
    PanelCell(image, 48 * v, 1110, 48, 50, 120 + v, v == 19 ? "-" : (value > 0 ? "+" : "") + std::to_string(value));
  }
  static const char* const kSmall[12] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "V", "P"};
  for (int d = 0; d < 12; ++d) PanelCell(image, 24 * d, 1170, 24, 25, 140 + d, kSmall[d]);
  WritePng("sys/gg/gg_opt.png", image);
}

// "sys/gg/gg_grd1.png" and "gg_grd2.png": bands opaque at their left edge
// (the picture's edge) fading to nothing at their right edge.
void WriteFrameGradients() {
  const Colour tints[2] = {{0, 0, 0, 255}, {30, 40, 110, 255}};
  for (int style = 0; style < 2; ++style) {
    Image image(64, 16);
    for (int x = 0; x < 64; ++x) {
      Colour c = tints[style];
      c.a = (uint8_t)(255 - x * 255 / 63);
      FillRect(image, x, 0, 1, 16, c);
    }
    WritePng("sys/gg/gg_grd" + std::to_string(style + 1) + ".png", image);
  }
}

// ---- bitmap glyph text ----

// The glyph sheet: 12 x 16 cells, 20 to a row, glyph code n in cell n. The
// English lines use the narrow codes of NarrowGlyphCode; every other
// character gets a wide code (advance 12) from kFirstWideGlyph on, drawn from
// the same faces as the game font.
constexpr int kGlyphColumns = 20;
constexpr int kGlyphCodes = 5000;
constexpr int kCodeBlank = 218;

// Wide glyphs in the order the lines first use them.
std::vector<uint32_t> WideGlyphs() {
  std::vector<uint32_t> wide;
  for (const Trelvo::GlyphLine& line : Trelvo::kGlyphLines) {
    for (uint32_t c : Utf8ToCodes(line.text)) {
      if (Trelvo::NarrowGlyphCode(c) < 0 && std::find(wide.begin(), wide.end(), c) == wide.end()) wide.push_back(c);
    }
  }
  return wide;
}

int32_t GlyphCodeOf(uint32_t c, const std::vector<uint32_t>& wide) {
  const int32_t narrow = Trelvo::NarrowGlyphCode(c);
  if (narrow >= 0) return narrow;
  const auto at = std::find(wide.begin(), wide.end(), c);
  return Trelvo::kFirstWideGlyph + (int32_t)(at - wide.begin());
}

void WriteGlyphSheet() {
  Image image(kGlyphColumns * 12, kGlyphCodes / kGlyphColumns * 16);
  // The ink lies in rows 7..12 of the 16-row cell, centred on row 10 where
  // the screens expect it: the banner centres a line on half its 20-row
  // height, the results set a size-6 separator 10 units above a size-5
  // label, and the title turns the arrow about its point (2, 10) to stand
  // above the diver's name. Six rows leave two free: lines at size 6 only 48
  // units (8 rows) apart stay apart.
  constexpr int kBaseline = 13, kNarrowPixels = 8, kWidePixels = 10, kWideBaseline = 14;
  auto cell = [&](int code, uint32_t c, int pixels, int baseline, int room) {
    const int x = code % kGlyphColumns * 12, y = code / kGlyphColumns * 16;
    const std::string glyph = CodesToUtf8({c});
    const int width = TextWidth(glyph.c_str(), pixels);
    DrawText(image, x + (room - width) / 2, y + baseline, glyph.c_str(), pixels, kWhite);
  };
  auto dot = [&](int code, int column, int row) {
    FillRect(image, code % kGlyphColumns * 12 + column, code / kGlyphColumns * 16 + row, 2, 2, kWhite);
  };
  {
    // The narrow glyphs a little wide for their 8-pixel height: they sit in
    // advances of 10 and 11.
    const ScopedGlyphWidths wide({1.3, 1.0});
    for (uint32_t c = 32; c < 127; ++c) {
      const int32_t code = Trelvo::NarrowGlyphCode(c);
      if (code < 0 || c == ' ' || c == '.' || c == ':' || c == '>') continue;
      cell(code, c, kNarrowPixels, kBaseline, 10);
    }
  }
  // Square dots, which a face this small draws a pixel wide; the point
  // stands between the seconds and the hundredths the screens set around it.
  dot(Trelvo::NarrowGlyphCode('.'), 2, 11);
  dot(Trelvo::NarrowGlyphCode(':'), 4, 7);
  dot(Trelvo::NarrowGlyphCode(':'), 4, 11);
  // The selection arrow, pointing right from column 1 to 6.
  const int arrow = Trelvo::NarrowGlyphCode('>');
  const double ax = arrow % kGlyphColumns * 12, ay = arrow / kGlyphColumns * 16;
  FillPolygon(image, {{ax + 1, ay + 7}, {ax + 7, ay + 10}, {ax + 1, ay + 13}}, kWhite);
  const std::vector<uint32_t> wide = WideGlyphs();
  for (size_t i = 0; i < wide.size(); ++i) {
    cell(Trelvo::kFirstWideGlyph + (int)i, wide[i], kWidePixels, kWideBaseline, 12);
  }
  WritePng("sys/tt/TTIMLST1.png", image);
}

// Text lines: (first, last) index pairs into the code table. Glyph code 0 of
// the table is the blank, so every line without text draws nothing.
void WriteGlyphTables() {
  std::vector<int32_t> codes(60000, 0);
  std::vector<int32_t> index(20000, 0);
  codes[0] = kCodeBlank;
  int next = 1;
  const std::vector<uint32_t> wide = WideGlyphs();
  for (const Trelvo::GlyphLine& line : Trelvo::kGlyphLines) {
    index[line.line * 2] = next;
    for (uint32_t c : Utf8ToCodes(line.text)) codes[next++] = GlyphCodeOf(c, wide);
    index[line.line * 2 + 1] = next - 1;
  }
  WriteFile("sys/tt/nb0.dat", codes.data(), codes.size() * 4);
  WriteFile("sys/tt/mp0.dat", index.data(), index.size() * 4);
}

// ---- the game font: every character of the menu and help texts ----

void WriteGameFont() {
  std::set<uint32_t> characters;
  for (uint32_t c = 32; c < 127; ++c) characters.insert(c);
  Trelvo::ForEachMenuText([&](const char* text) {
    for (uint32_t c : Utf8ToCodes(text)) characters.insert(c);
  });
  constexpr int kPixels = 16, kAscent = 15, kHeight = 19;
  // Glyphs narrower than the faces': the help screen's longest lines (79
  // Latin, 32 Japanese characters) then fit the graph they are drawn into at
  // scale 1.
  const ScopedGlyphWidths condensed({0.8, 0.95});
  rzfntf::Font font;
  font.version = 1;
  font.face = u"Balmwhirt";
  font.size = kPixels;
  font.height = kHeight;
  font.ascent = kAscent;
  font.maxWidth = kPixels;
  font.imageKind = rzfntf::kImage8Bit;
  for (uint32_t code : characters) {
    FT_Face face;
    if (!RenderCode(code, kPixels, &face)) {
      std::fprintf(stderr, "make_synthetic_data: no glyph for U+%04X\n", code);
      gFailed = true;
      continue;
    }
    const FT_Bitmap& b = face->glyph->bitmap;
    rzfntf::Glyph glyph;
    glyph.code = code;
    glyph.xOffset = (int16_t)face->glyph->bitmap_left;
    glyph.yOffset = (int16_t)(kAscent - face->glyph->bitmap_top);
    glyph.advance = (int16_t)(face->glyph->advance.x >> 6);
    glyph.width = (uint16_t)b.width;
    glyph.height = (uint16_t)b.rows;
    glyph.pitch = b.width;
    for (unsigned y = 0; y < b.rows; ++y) {
      glyph.image.insert(glyph.image.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + b.width);
    }
    glyph.packed = glyph.image.size() > 64;
    font.maxWidth = std::max<uint16_t>(font.maxWidth, (uint16_t)glyph.advance);
    font.glyphs.push_back(std::move(glyph));
  }
  // The help lines as the game draws them: pen advances from x = 0.
  for (const Trelvo::HelpLine& line : Trelvo::kSivveltHelp) {
    for (const char* text : {line.text.english, line.text.japanese}) {
      int width = 0;
      for (uint32_t code : Utf8ToCodes(text)) {
        for (const rzfntf::Glyph& glyph : font.glyphs) width += glyph.code == code ? glyph.advance : 0;
      }
      if (width > Trelvo::kHelpGraphWidth) {
        std::fprintf(stderr, "make_synthetic_data: the help line \"%s\" is %d pixels, over %d\n", text, width,
                     Trelvo::kHelpGraphWidth);
        gFailed = true;
      }
    }
  }
  const std::vector<uint8_t> file = rzfntf::WriteFontFile(font);
  if (file.empty()) {
    std::fprintf(stderr, "make_synthetic_data: the font does not fit the format\n");
    gFailed = true;
    return;
  }
  WriteFile("sys/tt/Balmwhirtttf.dft", file.data(), file.size());
}

// ---- sound: one PCM format (44.1 kHz, mono, 16-bit) for every file ----

constexpr int kRate = 44100;

void WriteWave(const std::string& name, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(44 + samples.size() * 2);
  const uint32_t data = (uint32_t)samples.size() * 2;
  std::memcpy(&out[0], "RIFF", 4);
  Put<uint32_t>(out, 4, 36 + data);
  std::memcpy(&out[8], "WAVEfmt ", 8);
  Put<uint32_t>(out, 16, 16);
  Put<uint16_t>(out, 20, 1);  // PCM
  Put<uint16_t>(out, 22, 1);  // mono
  Put<uint32_t>(out, 24, kRate);
  Put<uint32_t>(out, 28, kRate * 2);
  Put<uint16_t>(out, 32, 2);
  Put<uint16_t>(out, 34, 16);
  std::memcpy(&out[36], "data", 4);
  Put<uint32_t>(out, 40, data);
  std::memcpy(&out[44], samples.data(), data);
  WriteFile(name, out.data(), out.size());
}

// A sine of the given pitch; integer phase steps keep the bytes exact.
int16_t Tone(double hz, int frame, double level) {
  return (int16_t)std::lround(std::sin(2.0 * 3.14159265358979 * hz * frame / kRate) * level);
}

void WriteSounds() {
  // Effects: 0.2 s each, a pitch per id, fading out.
  for (const Trelvo::EffectFile& effect : Trelvo::kEffectFiles) {
    const int frames = kRate / 5;
    std::vector<int16_t> samples(frames);
    for (int i = 0; i < frames; ++i) {
      samples[i] = Tone(200.0 + 20.0 * effect.id, i, 12000.0 * (frames - i) / frames);
    }
    WriteWave(std::string("sys/se/") + effect.name, samples);
  }
  // Music parts: 64 steps of a length per part, a quiet tone of the part's
  // own pitch, and a full-scale click (8 frames) at the start of every 4th step.
  for (const Trelvo::MusicFile& part : Trelvo::kMusicFiles) {
    const int step = 4410 + 21 * part.part;  // about 100 ms
    std::vector<int16_t> samples((size_t)step * 64);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = Tone(110.0 + 11.0 * part.part, (int)i, 3000.0);
    for (int s = 0; s < 64; s += 4) {
      for (int i = 0; i < 8; ++i) samples[(size_t)s * step + i] = (int16_t)(i % 2 ? -32000 : 32000);
    }
    WriteWave(std::string("sys/se/jj/") + part.name, samples);
  }
}

// ---- stages ----

void WriteStage(int number) {
  const Trelvo::StageWriter stage = Trelvo::SyntheticStage(number);
  char name[40];
  std::snprintf(name, sizeof name, "sys/mm/MAP%04d.dat", number);
  WriteFile(name, stage.map.data(), stage.map.size());
  std::snprintf(name, sizeof name, "sys/mm/OBJ%04d.dat", number);
  WriteFile(name, stage.obj.data(), stage.obj.size());
}

// ---- small blocks and test files ----

void WritePostParams() {
  std::vector<uint8_t> zero(800, 0);
  WriteFile("sys/mk2/A0.dat", zero.data(), zero.size());
  // A variant with every pass on, for tests that install it over the zero one.
  std::vector<uint8_t> on(800, 0);
  const int32_t fields[][2] = {
      {80, 0},    {84, 255},  {88, 100},  {92, 0},    {96, 255},  {116, 1},  {120, 0},   {124, 0},
      {128, 64},  {156, 1},   {160, 0},   {164, 30},  {168, 0},   {172, 0},  {196, 1},   {200, 20},
      {204, 10},  {208, 0},   {240, 50},  {244, 1},   {248, 8},   {252, 128}, {256, 1},  {260, 1},
      {268, 1},   {272, 1},   {276, 1},   {280, 2},   {284, 100}, {288, 60}, {292, 64},  {316, 1},
      {324, 1},   {332, 2},   {400, 0},   {404, 255}, {408, 120}, {412, 0},  {416, 255}, {440, 1},
      {444, 255}, {448, 200}, {452, 100}, {456, 80},  {460, 1},   {464, 100}, {468, 200}, {472, 255},
      {476, 200},
  };
  for (const auto& f : fields) Put<int32_t>(on, (size_t)f[0], f[1]);
  WriteFile("testdata/A0-on.dat", on.data(), on.size());
}

void WriteSettings() {
  const std::string size = std::to_string(kCanvasWidth) + "\n" + std::to_string(kCanvasHeight) + "\n";
  const std::string sys = size + size;
  WriteFile("sys/sys.txt", sys.data(), sys.size());
  // A settings file of the window kind: framed window (0), display choice 0.
  std::vector<uint8_t> ww(1000, 0);
  WriteFile("testdata/ww_save.dat", ww.data(), ww.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_synthetic_data <out-folder> <sans.ttf> <cjk.ttc>\n");
    return 2;
  }
  gOut = argv[1];
  mkdir(gOut.c_str(), 0755);
  if (FT_Init_FreeType(&gFreeType) != 0 || FT_New_Face(gFreeType, argv[2], 0, &gSans) != 0 ||
      FT_New_Face(gFreeType, argv[3], 0, &gCjk) != 0) {
    std::fprintf(stderr, "make_synthetic_data: cannot open the faces %s and %s\n", argv[2], argv[3]);
    return 1;
  }
  WriteGameFont();
  WriteGlyphSheet();
  WriteGlyphTables();
  WriteImages();
  WritePanelSheet();
  WriteFrameGradients();
  WriteSounds();
  for (int stage : {1, 2, 5, 21, 22, 23, 24, 25, 26}) WriteStage(stage);
  WritePostParams();
  WriteSettings();
  FT_Done_FreeType(gFreeType);
  return gFailed ? 1 : 0;
}
