// A fake platform font layer for the font tests: fonts are plain records,
// metrics follow the requested height through settable functions, glyph
// bitmaps are patterns made from the character code (1-bit, 17 or 65
// levels), kerning pairs, glyph indices, text output and the face list come
// from settings. Installed with SetFontPlatformOverride; usable on the host
// and under Wine alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Font/RzFontPlatform.h"

namespace rzfont {

struct FakeFontObject {
  ReRaz::FontPlatformFontArgs args;
  std::u16string face;
};

struct FakeBitmap {
  int side = 0, pitch = 0;
  std::vector<uint8_t> bits;
};

struct FakeDC {
  FakeFontObject* font = nullptr;
  FakeBitmap* bitmap = nullptr;
};

// The glyph of a code at a requested height.
struct FakeGlyph {
  uint32_t blackBoxX, blackBoxY;
  int32_t originX, originY, cellIncX;
};

struct FakeFontSettings {
  // Metrics of a font made at height h (after the factor): height, ascent,
  // internal and external leading, widest character.
  std::function<ReRaz::FontPlatformTextMetrics(int h)> metrics = [](int h) {
    return ReRaz::FontPlatformTextMetrics{h, h * 3 / 4, 0, 0, h / 2 + 1};
  };
  std::function<FakeGlyph(uint32_t code, int h)> glyph = [](uint32_t code, int h) {
    const uint32_t w = (uint32_t)(h / 2 > 1 ? h / 2 : 1) - code % 2;
    return FakeGlyph{w, (uint32_t)(h / 2 > 1 ? h / 2 : 1), 1, h * 3 / 4 - h / 8, h / 2 + 1};
  };
  std::u16string defaultFace = u"Fake Sans";  // what a font made without a face reports
  std::vector<ReRaz::FontPlatformKerning> kerning;  // in the order the platform gives them
  bool outlines = true;          // false: a bitmap font (text output)
  bool shaping = true;           // false: no Uniscribe
  int refuseCreates = 0;         // the next n creations fail
  std::vector<std::u16string> installedFaces{u"Fake Sans", u"@Fake Sans", u"Fake Serif", u"Fake Sans"};
  std::vector<ReRaz::FontPlatformFontArgs> created;  // every creation asked for
  int liveObjects = 0;
};

FakeFontSettings& FakeFonts();
// Installs the fake with fresh settings.
void InstallFakeFontPlatform();
const ReRaz::FontPlatformOps* FakeFontOps();

// Ink of the pattern of a code: 1-bit pixel, and levels 0..max for grey formats.
inline bool PatternInk(uint32_t code, int x, int y) { return ((x * 7 + y * 3 + (int)code) % 5) != 0; }
inline int PatternLevel(uint32_t code, int x, int y, int max) { return (int)((x * 5 + y * 3 + code) % (uint32_t)(max + 1)); }

}  // namespace rzfont
