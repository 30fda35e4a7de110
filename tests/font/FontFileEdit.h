// Font data files for the font file tests: sample glyphs and fonts written
// with the host writer (tools/fntf), single fields changed in place or in
// the unpacked header block, and the log lines a refusal writes.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Core/RzCodec.h"
#include "RzFntfWriter.h"
#include "RzPackCodec.h"

namespace rzfont {

using Bytes = std::vector<uint8_t>;

// A glyph whose image is a pattern of its code; a 1-bit row has ink only in
// the glyph's own columns.
inline rzfntf::Glyph Glyph(uint32_t code, int width, int height, int advance, bool packed, uint8_t kind = 0) {
  rzfntf::Glyph g;
  g.code = code;
  g.width = (uint16_t)width;
  g.height = (uint16_t)height;
  g.advance = (int16_t)advance;
  g.xOffset = 1;
  g.yOffset = 2;
  g.packed = packed;
  g.pitch = rzfntf::RowBytes(kind, (uint32_t)width);
  g.image.resize((size_t)g.pitch * height);
  for (size_t i = 0; i < g.image.size(); ++i) g.image[i] = (uint8_t)(i * 37 + code);
  if (kind == rzfntf::kImage1Bit && width % 8) {
    for (int y = 0; y < height; ++y) g.image[(size_t)y * g.pitch + g.pitch - 1] &= (uint8_t)(0xFF << (8 - width % 8));
  }
  return g;
}

// 'A' 9 x 10 plain (advance 10), 'B' 11 x 12 packed (12), U+20000 7 x 7
// packed (8); pairs A-B -3 and B-A -1.
inline rzfntf::Font SampleFont(uint16_t version = 1, uint8_t kind = rzfntf::kImage1Bit) {
  rzfntf::Font f;
  f.version = version;
  f.face = u"Sample Face";
  f.size = 14;
  f.height = 16;
  f.maxWidth = 14;
  f.ascent = 12;
  f.thickness = 5;
  f.imageKind = kind;
  f.glyphs = {Glyph('A', 9, 10, 10, false, kind), Glyph('B', 11, 12, 12, true, kind),
              Glyph(0x20000, 7, 7, 8, true, kind)};
  f.kerning = {{'B', 'A', -1}, {'A', 'B', -3}};
  return f;
}

// The log line of a refused memory image naming the field.
inline std::string Logged(const char* field) {
  return std::string("Font Data File Format Error : (memory image) : ") + field;
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

template <typename T>
void Poke(Bytes& b, size_t at, T value) {
  std::memcpy(b.data() + at, &value, sizeof value);
}

// The file with its header block unpacked, changed and packed again (the
// glyph data offset follows the new block).
inline Bytes Repacked(const Bytes& file, const std::function<void(Bytes& header)>& change) {
  uint32_t glyphData;
  std::memcpy(&glyphData, file.data() + 8, 4);
  const int64_t n = ReRaz::DecodeEngineLz(file.data() + 24, file.size() - 24, nullptr, 0);
  Bytes header(24 + (size_t)n);
  ReRaz::DecodeEngineLz(file.data() + 24, file.size() - 24, header.data() + 24, (size_t)n);
  change(header);
  Bytes block;
  rzpack::EncodeEngineLz(header.data() + 24, header.size() - 24, &block);
  Bytes out(24 + block.size() + (file.size() - glyphData));
  std::memcpy(out.data(), file.data(), 24);
  Poke<uint32_t>(out, 8, (uint32_t)(24 + block.size()));
  std::memcpy(out.data() + 24, block.data(), block.size());
  std::memcpy(out.data() + 24 + block.size(), file.data() + glyphData, file.size() - glyphData);
  return out;
}

}  // namespace rzfont
