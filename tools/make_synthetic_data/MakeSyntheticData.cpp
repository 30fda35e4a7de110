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
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "EffectRows.h"
#include "GameFiles.h"
#include "MenuText.h"
#include "RzFntfWriter.h"
#include "SyntheticStage.h"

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

FT_Face FaceFor(uint32_t code) { return code < 0x80 || !FT_Get_Char_Index(gCjk, code) ? gSans : gCjk; }

// Renders one character at a pixel size; false when the face lacks it.
bool RenderCode(uint32_t code, int pixels, FT_Face* used) {
  FT_Face face = FaceFor(code);
  *used = face;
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

// Draws text with its baseline at y, blending white-ish ink over the image.
void DrawText(Image& image, int x, int y, const char* text, int pixels, Colour ink) {
  FT_Face face;
  for (uint32_t code : Utf8ToCodes(text)) {
    if (!RenderCode(code, pixels, &face)) continue;
    const FT_Bitmap& b = face->glyph->bitmap;
    for (int gy = 0; gy < (int)b.rows; ++gy) {
      for (int gx = 0; gx < (int)b.width; ++gx) {
        const int px = x + face->glyph->bitmap_left + gx, py = y - face->glyph->bitmap_top + gy;
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
        const int cover = b.buffer[gy * b.pitch + gx] * ink.a / 255;
        uint8_t* p = &image.rgba[((size_t)py * image.width + px) * 4];
        p[0] = (uint8_t)((ink.r * cover + p[0] * (255 - cover)) / 255);
        p[1] = (uint8_t)((ink.g * cover + p[1] * (255 - cover)) / 255);
        p[2] = (uint8_t)((ink.b * cover + p[2] * (255 - cover)) / 255);
        p[3] = (uint8_t)std::max<int>(p[3], cover);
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

void WriteNumbered(const char* prefix, int number, int columns, int rows, int cellWidth, int cellHeight) {
  char name[96];
  std::snprintf(name, sizeof name, "sys/%s%04d.png", prefix, number);
  WriteSheet(name, columns, rows, cellWidth, cellHeight, number);
}

struct SheetRow {
  const char* name;
  int columns, rows, cellWidth, cellHeight;
};

// The sheets cut at start-up with their fixed layouts.
constexpr SheetRow kSheets[] = {
    {"sys/oo/kizu0001.png", 3, 1, 10, 10},  {"sys/oo/kizu0002.png", 2, 1, 10, 10},
    {"sys/oo/gun0001.png", 1, 1, 23, 10},   {"sys/oo/face0001.png", 8, 1, 22, 32},
    {"sys/oo/face0003.png", 8, 1, 22, 32},  {"sys/oo/face0005.png", 8, 1, 22, 32},
    {"sys/oo/eye0003.png", 3, 1, 6, 2},     {"sys/oo/houc0001.png", 6, 1, 10, 28},
    {"sys/oo/blt0001.png", 3, 5, 12, 12},   {"sys/oo/blt0002.png", 3, 5, 10, 10},
    {"sys/oo/blt0003.png", 3, 5, 12, 12},   {"sys/oo/blt0005.png", 3, 5, 12, 12},
    {"sys/oo/fun0001.png", 3, 1, 6, 6},     {"sys/ii/quart.png", 2, 2, 24, 24},
    {"sys/ii/doubl.png", 2, 2, 24, 24},     {"sys/ktp/here.png", 2, 1, 34, 34},
    // Single images (one cell).
    {"sys/ktp/BlkBrd.png", 1, 1, 400, 240}, {"sys/ktp/light00.png", 1, 1, 64, 256},
    {"sys/ktp/light01.png", 1, 1, 64, 256}, {"sys/ktp/GBarw.png", 1, 1, 32, 32},
    {"sys/ktp/GBbox.png", 1, 1, 64, 64},    {"sys/ktp/nazo.png", 1, 1, 64, 64},
};

// Numbered HUD sheets: prefix, number, layout and the cell size drawn here
// (the counters' digit sheets at their digit spacing and height).
struct NumberedRow {
  const char* prefix;
  int number, columns, rows, cellWidth, cellHeight;
};
constexpr NumberedRow kHudSheets[] = {
    {"ktp/hnb", 0, 15, 1, 63, 60},     {"ktp/hnb", 1, 17, 1, 33, 40},  {"ktp/inc", 0, 19, 2, 40, 40},
    {"ktp/mpb", 0, 11, 1, 24, 24},     {"ktp/slt", 0, 1, 6, 240, 48},  {"ktp/rnk", 0, 11, 2, 48, 48},
    {"ktp/nam", 0, 10, 4, 40, 40},     {"ktp/ctr", 0, 1, 6, 240, 48},  {"ktp/sanso", 0, 1, 4, 160, 32},
    {"ktp/unk", 0, 5, 1, 40, 40},      {"ktp/life", 0, 3, 1, 40, 40},  {"ktp/pen", 0, 3, 1, 40, 40},
    {"ktp/ruiseki", 0, 10, 10, 32, 32}, {"ktp/rnkline", 0, 1, 2, 640, 40},
};

// The world's tiles (sheet number = first tile, 12-pixel cells) and map
// objects (sheets of scenery types; controllers have no image).
constexpr NumberedRow kWorldSheets[] = {
    {"mm/m", 10, 10, 1, 12, 12},  {"mm/m", 20, 2, 1, 12, 12},   {"mm/m", 22, 2, 1, 12, 12},
    {"mm/m", 25, 2, 1, 12, 12},   {"mm/m", 27, 4, 1, 12, 12},   {"mm/m", 50, 2, 6, 12, 12},
    {"mm/m", 100, 10, 10, 12, 12}, {"mm/m", 500, 2, 6, 12, 12}, {"mm/m", 550, 2, 6, 12, 12},
    {"mm/m", 600, 2, 8, 12, 12},  {"mm/m", 620, 2, 8, 12, 12},  {"mm/m", 640, 2, 5, 12, 12},
    {"mm/m", 660, 2, 8, 12, 12},  {"mm/m", 700, 2, 6, 12, 12},  {"bb/bb", 101, 1, 1, 36, 24},
    {"bb/bb", 102, 1, 1, 36, 24}, {"bb/bb", 103, 1, 1, 36, 24}, {"bb/bb", 104, 1, 1, 36, 24},
    {"bb/bb", 105, 1, 1, 36, 24}, {"bb/bb", 106, 1, 1, 36, 24}, {"bb/bb", 107, 1, 1, 36, 24},
    {"bb/bb", 108, 1, 1, 36, 24}, {"bb/bb", 109, 1, 1, 36, 24}, {"bb/bb", 110, 1, 1, 36, 24},
    {"bb/bb", 201, 1, 1, 48, 36}, {"bb/bb", 301, 1, 1, 48, 36}, {"bb/bb", 401, 1, 1, 48, 36},
    {"bb/bb", 501, 1, 1, 24, 36}, {"bb/bb", 510, 1, 2, 24, 24}, {"bb/bb", 601, 1, 1, 24, 24},
    {"bb/bb", 613, 1, 1, 24, 24}, {"bb/bb", 620, 7, 1, 24, 24}, {"bb/bb", 630, 6, 1, 24, 24},
    {"bb/bb", 640, 2, 1, 24, 24}, {"bb/bb", 650, 1, 1, 24, 24}, {"bb/bb", 705, 1, 1, 24, 24},
    {"bb/bb", 706, 1, 1, 24, 24}, {"bb/bb", 710, 1, 1, 24, 24}, {"bb/bb", 720, 1, 1, 24, 24},
};

void WriteImages() {
  for (const SheetRow& s : kSheets) WriteSheet(s.name, s.columns, s.rows, s.cellWidth, s.cellHeight);
  for (int page = 0; page < 8; ++page) {
    WriteSheet("sys/ktp/GB0" + std::to_string(page) + ".png", 1, 1, 480, 270, page);
  }
  for (const NumberedRow& s : kHudSheets) {
    WriteNumbered(s.prefix, s.number, s.columns, s.rows, s.cellWidth, s.cellHeight);
  }
  for (const NumberedRow& s : kWorldSheets) {
    WriteNumbered(s.prefix, s.number, s.columns, s.rows, s.cellWidth, s.cellHeight);
  }
  // Effect images by the built-in rows' frame layout: 1 one image, -n a strip
  // of n across, n above 1 a strip of n down.
  for (int i = 0; i < Trelvo::kBuiltInEffectRowCount; ++i) {
    const int32_t* row = Trelvo::kBuiltInEffectRows[i];
    const int number = row[0], layout = row[2];
    if (number < 1 || number > 999 || layout == 0) continue;
    if (layout == 1 || layout < -Trelvo::kEffectImagesPerRow || layout > Trelvo::kEffectImagesPerRow) {
      WriteNumbered("oo/efc/efc", number, 1, 1, 32, 32);
    } else if (layout < 0) {
      WriteNumbered("oo/efc/efc", number, -layout, 1, 32, 32);
    } else {
      WriteNumbered("oo/efc/efc", number, 1, layout, 32, 32);
    }
  }
  // The six pattern images: stripes of their own colour and width.
  for (int t = 0; t < 6; ++t) {
    Image image(64, 64);
    for (int x = 0; x < 64; x += 8 + 4 * t) FillRect(image, x, 0, 4 + 2 * t, 64, IndexColour(t, 160));
    DrawLabel(image, 0, 0, 64, 64, "T" + std::to_string(t));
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

// Glyph codes of the sheet: digits 0..9, minus 12, A..Z 16..41, the arrow
// 48, separators 76 and 79; 218 is the blank and stays empty.
constexpr int kGlyphColumns = 20;
constexpr int kGlyphCodes = 5000;
constexpr int kCodeMinus = 12, kCodeA = 16, kCodeArrow = 48, kCodeColon = 76, kCodeDot = 79, kCodeBlank = 218;

std::string GlyphOf(int code) {
  if (code >= 0 && code <= 9) return std::string(1, (char)('0' + code));
  if (code == kCodeMinus) return "-";
  if (code >= kCodeA && code < kCodeA + 26) return std::string(1, (char)('A' + code - kCodeA));
  if (code == kCodeArrow) return ">";
  if (code == kCodeColon) return ":";
  if (code == kCodeDot) return ".";
  return "";
}

void WriteGlyphSheet() {
  Image image(kGlyphColumns * 12, kGlyphCodes / kGlyphColumns * 16);
  for (int code = 0; code < kGlyphCodes; ++code) {
    const std::string glyph = GlyphOf(code);
    if (glyph.empty()) continue;
    const int x = code % kGlyphColumns * 12, y = code / kGlyphColumns * 16;
    const int width = TextWidth(glyph.c_str(), 15);
    DrawText(image, x + (10 - width) / 2, y + 13, glyph.c_str(), 15, kWhite);
  }
  WritePng("sys/tt/TTIMLST1.png", image);
}

// Text lines: line n below 300 is "J<n>" (the Japanese form), n + 300 is
// "E<n>" (its English form), lines 600..999 "L<n>"; glyph code 0 of the table
// is the blank, so lines left empty draw nothing.
void WriteGlyphTables() {
  std::vector<int32_t> codes(60000, 0);
  std::vector<int32_t> index(20000, 0);
  codes[0] = kCodeBlank;
  int next = 1;
  for (int line = 0; line < 1000; ++line) {
    const char lead = line < 300 ? 'J' : line < 600 ? 'E' : 'L';
    const std::string text = lead + std::to_string(line < 300 ? line : line < 600 ? line - 300 : line);
    index[line * 2] = next;
    for (char c : text) codes[next++] = c >= '0' && c <= '9' ? c - '0' : kCodeA + (c - 'A');
    index[line * 2 + 1] = next - 1;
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
  const char sys[] = "960\n540\n960\n540\n";
  WriteFile("sys/sys.txt", sys, sizeof sys - 1);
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
