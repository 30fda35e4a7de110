// Writes font data files ("FNTF"): a 24-byte head, the header block packed in
// the engine's LZ format (face name, metrics, image kind, character entries,
// kerning pairs), then the glyph images, each stored plain or LZ-packed.
// Host-side: the engine's tests and fuzz seeds use it, and so does the data
// tool that makes the game's font file. Plain C++ over rzpack's encoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rzfntf {

// Image kinds of the header: bits a pixel 1, 4 or 8.
enum ImageKind : uint8_t { kImage1Bit = 0, kImage4Bit = 1, kImage8Bit = 2 };

struct Glyph {
  uint32_t code = 0;
  int16_t xOffset = 0;
  int16_t yOffset = 0;  // from the line top
  int16_t advance = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t pitch = 0;          // bytes a row; 0: the least the width needs
  std::vector<uint8_t> image;  // height rows of pitch bytes
  bool packed = false;         // store the image LZ-packed
};

struct Kerning {
  uint32_t first = 0;
  uint32_t second = 0;
  int32_t amount = 0;
};

struct Font {
  uint16_t version = 1;  // 0 has no kerning pairs
  std::u16string face;   // at most 127 units are kept
  uint16_t thickness = 0, size = 16, height = 18, heightAdjust = 0;
  uint8_t italic = 0;
  uint16_t maxWidth = 16, charSet = 0, codePage = 65535, ascent = 14;
  uint8_t imageKind = kImage1Bit;
  std::vector<Glyph> glyphs;     // written in this order
  std::vector<Kerning> kerning;  // sorted on writing
};

// The least pitch of a row of width pixels of the kind.
uint32_t RowBytes(uint8_t imageKind, uint32_t width);

// The file's bytes; empty when a glyph's image is smaller than pitch x
// height or the sizes do not fit the format.
std::vector<uint8_t> WriteFontFile(const Font& font);

// Byte offsets inside a written file, for tests that damage single fields.
constexpr size_t kOffsetGlyphData = 8;
constexpr size_t kOffsetLargestImage = 12;
constexpr size_t kOffsetCount = 16;
constexpr size_t kOffsetWideCount = 20;
constexpr size_t kOffsetHeaderBlock = 24;

}  // namespace rzfntf
