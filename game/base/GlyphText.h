// Bitmap glyph text: the 12 x 16 glyph sheet "sys/tt/TTIMLST1.png", the
// advance width of each glyph code and the game's text lines, numbered
// sequences of glyph codes from "sys/tt/nb0.dat" (GlyphCodeTable) and
// "sys/tt/mp0.dat" (TextLineIndex). Messages, banners and HUD numbers are
// drawn with it. Loaded at start-up; drawn by the HUD, pop-ups and banners.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Trelvo {

constexpr int kGlyphCodes = 5000;
constexpr int kGlyphCodeTableEntries = 60000;
constexpr int kTextLines = 10000;
constexpr int kGlyphBlank = 218;
constexpr int kGlyphMinus = 12;
constexpr int kGlyphLineHeight = 20;

extern int32_t gGlyphGraphs[kGlyphCodes];
extern int32_t GlyphCodeTable[kGlyphCodeTableEntries];
extern int32_t TextLineIndex[kTextLines][2];

// Widths, the glyph graphs cut from the sheet (row by row, codes in order).
void LoadGlyphs();
// The two tables from files read as raw bytes (missing or short: zeros).
void LoadGlyphTextTables();
// The same from bytes in memory; index entries are held within the code
// table (0..59999).
void SetGlyphTextTables(const uint8_t* codes, size_t codeBytes, const uint8_t* index, size_t indexBytes);

int32_t GlyphWidth(int32_t code);
// align 0 or less: starts at x; 1 centred on x; 2 right-aligned at x.
void DrawGlyphString(int32_t x, int32_t y, int32_t line, float scale, int32_t align);
void DrawGlyphNumber(int32_t x, int32_t y, int32_t value, float scale, int32_t align, int32_t suffix,
                     int32_t ignored, int32_t prefix, int32_t minimumDigits);
void DrawGlyphField(int32_t x, int32_t y, float scale, int32_t align, int32_t code);

}  // namespace Trelvo
