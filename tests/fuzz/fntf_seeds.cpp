// Writes the seeds of fuzz_fntf: small font data files of both versions and
// every image kind, packed and plain images, wide codes and kerning pairs,
// and one whose height and widest glyph are 0 (no glyph cell).
#include <cstdio>
#include <string>

#include "RzFntfWriter.h"

namespace {

// Builds small fonts in memory, serialises them with the font writer and saves each as a seed in
// the directory given on the command line. Glyph pixels and offsets are computed from the
// character code, so every run produces the same fonts.
rzfntf::Glyph MakeGlyph(uint32_t code, uint8_t kind, int width, int height, bool packed) {
  rzfntf::Glyph g;
  g.code = code;
  g.width = (uint16_t)width;
  g.height = (uint16_t)height;
  // Gives offsets from -1 to 1: 'A' (65) gets 1 and 'B' (66) gets -1.
  g.xOffset = (int16_t)(code % 3) - 1;
  g.yOffset = (int16_t)(code % 5);
  g.advance = (int16_t)(width + 1);
  g.packed = packed;
  g.pitch = rzfntf::RowBytes(kind, (uint32_t)width);
  g.image.resize((size_t)g.pitch * height);
  for (size_t i = 0; i < g.image.size(); ++i) g.image[i] = (uint8_t)(i * 29 + code);
  return g;
}

rzfntf::Font MakeFont(uint16_t version, uint8_t kind) {
  rzfntf::Font font;
  font.version = version;
  font.face = u"Seed";
  font.imageKind = kind;
  font.maxWidth = 12;
  font.height = 14;
  // Every glyph fits the 12 by 14 cell. 0x20BB7 lies above 16 bits, and the space has an empty
  // image.
  font.glyphs = {MakeGlyph('A', kind, 7, 9, false), MakeGlyph('B', kind, 9, 11, true),
                 MakeGlyph(0x3042, kind, 12, 12, true), MakeGlyph(0x20BB7, kind, 10, 10, false),
                 MakeGlyph(' ', kind, 0, 0, false)};
  font.kerning = {{'A', 'B', -2}, {'B', 'A', 1}};
  return font;
}

bool WriteSeed(const std::string& path, const rzfntf::Font& font) {
  const std::vector<uint8_t> file = rzfntf::WriteFontFile(font);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fwrite(file.data(), 1, file.size(), out);
  std::fclose(out);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int written = 0;
  for (uint16_t version : {0, 1}) {
    for (uint8_t kind : {rzfntf::kImage1Bit, rzfntf::kImage4Bit, rzfntf::kImage8Bit}) {
      const std::string path =
          std::string(argv[1]) + "/seed_v" + std::to_string(version) + "_kind" + std::to_string(kind) + ".fntf";
      if (!WriteSeed(path, MakeFont(version, kind))) return 1;
      ++written;
    }
  }
  rzfntf::Font empty = MakeFont(1, rzfntf::kImage1Bit);
  // Only the cell measures become 0; the glyphs keep their own sizes.
  empty.maxWidth = empty.height = 0;
  if (!WriteSeed(std::string(argv[1]) + "/seed_zero_cell.fntf", empty)) return 1;
  // Two versions times three kinds make 6, plus the zero-cell seed: 7.
  std::printf("%d seeds\n", written + 1);
  return 0;
}
