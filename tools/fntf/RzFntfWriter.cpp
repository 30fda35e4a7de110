// WriteFontFile (RzFntfWriter.h).
#include "RzFntfWriter.h"

#include <algorithm>
#include <cstring>

#include "RzPackCodec.h"

namespace rzfntf {

namespace {

// Serialises a Font into one in-memory file. WriteFontFile gathers the glyph images first, noting
// the offset and pitch of each, then fills a header buffer that refers to them, compresses it, and
// joins head, header block and images in that order. The offsets and pitches run parallel to
// font.glyphs, so index i means the same glyph in all three. A failed size check or encoder call
// gives an empty vector, not a partial file.
constexpr size_t kHeadSize = 24;
constexpr size_t kFaceBytes = 256;
constexpr size_t kCharTableOffset = 412;  // in a version-1 header
constexpr size_t kVersion0Gap = 44;       // version 0 lacks offsets 300..343

// T is spelled out at the calls because it sets how many bytes are written, in the host's byte
// order. Nothing checks bounds: at + sizeof(T) must lie within out.
template <typename T>
void Put(std::vector<uint8_t>& out, size_t at, T value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}

}  // namespace

uint32_t RowBytes(uint8_t imageKind, uint32_t width) {
  switch (imageKind) {
    case kImage4Bit: return (width + 1) / 2;
    case kImage8Bit: return width;
    // An unknown kind also lands here and counts as 1 bit a pixel: 9 pixels take (9 + 7) / 8 = 2
    // bytes.
    default: return (width + 7) / 8;
  }
}

std::vector<uint8_t> WriteFontFile(const Font& font) {
  // Images first: their offsets go into the entries.
  std::vector<uint8_t> images;
  std::vector<uint32_t> offsets, pitches;
  uint32_t largest = 0, wideCount = 0;
  for (const Glyph& g : font.glyphs) {
    const uint32_t pitch = g.pitch ? g.pitch : RowBytes(font.imageKind, g.width);
    // Widened before multiplying: a 32-bit product could wrap to a small number and pass the check
    // below.
    const uint64_t bytes = (uint64_t)pitch * g.height;
    if (g.image.size() < bytes || bytes > 0xFFFFFFFFu) return {};
    // Counted from the start of the glyph data, so it does not depend on the packed header's size,
    // unknown until later.
    offsets.push_back((uint32_t)images.size());
    pitches.push_back(pitch);
    if (g.packed && bytes) {
      std::vector<uint8_t> lz;
      if (!rzpack::EncodeEngineLz(g.image.data(), (size_t)bytes, &lz)) return {};
      images.insert(images.end(), lz.begin(), lz.end());
    } else {
      images.insert(images.end(), g.image.begin(), g.image.begin() + (ptrdiff_t)bytes);
    }
    // The size before packing, for packed images too.
    largest = std::max(largest, (uint32_t)bytes);
    if (g.code >= 0x10000) ++wideCount;
  }

  std::vector<Kerning> pairs = font.version == 0 ? std::vector<Kerning>{} : font.kerning;
  std::sort(pairs.begin(), pairs.end(), [](const Kerning& a, const Kerning& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });

  // The version-1 header from offset 24, laid out as in the file.
  std::vector<uint8_t> header(kCharTableOffset + 32 * font.glyphs.size() + 16 * pairs.size(), 0);
  // One of the field's 128 units stays zero, so even a cut name is terminated.
  const size_t faceUnits = std::min(font.face.size(), kFaceBytes / 2 - 1);
  std::memcpy(header.data() + kHeadSize, font.face.data(), faceUnits * 2);
  Put<uint16_t>(header, 280, font.thickness);
  Put<uint16_t>(header, 282, font.size);
  Put<uint16_t>(header, 284, font.height);
  Put<uint16_t>(header, 286, font.heightAdjust);
  header[288] = font.italic;
  Put<uint16_t>(header, 290, font.maxWidth);
  Put<uint16_t>(header, 292, font.charSet);
  Put<uint16_t>(header, 294, font.codePage);
  Put<uint16_t>(header, 296, font.ascent);
  Put<uint32_t>(header, 300, (uint32_t)pairs.size());
  header[344] = font.imageKind;
  for (size_t i = 0; i < font.glyphs.size(); ++i) {
    const Glyph& g = font.glyphs[i];
    const size_t at = kCharTableOffset + 32 * i;
    Put<uint32_t>(header, at, g.code);
    // Must agree with the packing condition above: a glyph without image bytes is never encoded,
    // so it is marked plain even if packed is set.
    header[at + 4] = g.packed && g.height && pitches[i] ? 1 : 0;
    Put<int16_t>(header, at + 6, g.xOffset);
    Put<int16_t>(header, at + 8, g.yOffset);
    Put<int16_t>(header, at + 10, g.advance);
    Put<uint16_t>(header, at + 12, g.width);
    Put<uint16_t>(header, at + 14, g.height);
    Put<uint32_t>(header, at + 16, offsets[i]);
    Put<uint32_t>(header, at + 20, pitches[i]);
  }
  const size_t pairsAt = kCharTableOffset + 32 * font.glyphs.size();
  for (size_t i = 0; i < pairs.size(); ++i) {
    Put<uint32_t>(header, pairsAt + 16 * i, pairs[i].first);
    Put<uint32_t>(header, pairsAt + 16 * i + 4, pairs[i].second);
    Put<int32_t>(header, pairsAt + 16 * i + 8, pairs[i].amount);
  }
  // Done after all the writes, which use version-1 offsets. It drops the pair count and moves the
  // image kind from 344 to 300 and the character table from 412 to 368.
  if (font.version == 0) header.erase(header.begin() + 300, header.begin() + 300 + kVersion0Gap);

  std::vector<uint8_t> block;
  if (!rzpack::EncodeEngineLz(header.data() + kHeadSize, header.size() - kHeadSize, &block)) return {};
  std::vector<uint8_t> file(kHeadSize, 0);
  std::memcpy(file.data(), "FNTF", 4);
  Put<uint16_t>(file, 4, font.version);
  Put<uint32_t>(file, kOffsetGlyphData, (uint32_t)(kHeadSize + block.size()));
  Put<uint32_t>(file, kOffsetLargestImage, largest);
  Put<uint32_t>(file, kOffsetCount, (uint32_t)font.glyphs.size());
  Put<uint32_t>(file, kOffsetWideCount, wideCount);
  file.insert(file.end(), block.begin(), block.end());
  file.insert(file.end(), images.begin(), images.end());
  return file;
}

}  // namespace rzfntf
