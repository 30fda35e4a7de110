/*
 * Draws text and numbers as runs of glyph codes, where a code indexes both the graph and the width
 * array. Loading fills those from the sheet and the range table, and the line tables from two raw
 * files. A text line is a first and last position in the code table, both included. Lines, numbers
 * and single codes all end in DrawCodes, which maps, aligns and draws them.
 */
#include "GlyphText.h"

#include <cstring>

#include "EnginePort.h"

namespace Trelvo {

int32_t gGlyphGraphs[kGlyphCodes];
int32_t GlyphCodeTable[kGlyphCodeTableEntries];
int32_t TextLineIndex[kTextLines][2];

namespace {

uint8_t gGlyphWidths[kGlyphCodes];

// Advance widths at scale 1 by code range; codes in no row (218, 272, 273)
// have none.
struct WidthRange {
  // Both ends belong to the range. LoadGlyphs writes the rows unchecked, so last must stay below
  // kGlyphCodes.
  int first, last, width;
};
constexpr WidthRange kWidthRanges[] = {
    {0, 10, 10},    {58, 58, 6},    {61, 61, 6},    {11, 15, 8},    {48, 57, 8},    {59, 60, 8},
    {62, 75, 8},    {320, 339, 8},  {240, 259, 9},  {16, 47, 11},   {76, 217, 11},  {219, 239, 11},
    {260, 271, 11}, {274, 279, 11}, {300, 319, 11}, {280, 280, 5},  {281, 296, 7},  {297, 299, 5},
    {340, 4999, 12},
};

// Glyph cells of the sheet.
constexpr int kCellWidth = 12, kCellHeight = 16;
// Codes past this are the remap range, which start-up leaves empty.
constexpr int kRemapStart = 20000;

// The blank has width 0, so a mapped code draws nothing and takes no room. Codes from 5000 to
// 20000 pass through with the same effect, as GlyphWidth gives 0 for them.
int32_t MapCode(int32_t code) { return code < 0 || code > kRemapStart ? kGlyphBlank : code; }

void DrawCodes(int32_t x, int32_t y, const int32_t* codes, int count, float scale, int32_t align) {
  int32_t offset = 0;
  if (align > 0) {
    int32_t total = 0;
    for (int i = 0; i < count; ++i) total += GlyphWidth(MapCode(codes[i]));
    // Widths adding up to 30 at scale 2 shift the text left by 30 for align 1 and by 60 for align
    // 2.
    offset = (int32_t)((float)(total * align / 2) * scale);
  }
  int32_t pen = 0;
  for (int i = 0; i < count; ++i) {
    const int32_t code = MapCode(codes[i]);
    const int32_t width = GlyphWidth(code);
    if (width >= 1 && code < kGlyphCodes) {
      eng::DrawGraphRotatedAboutCentre(x + pen - offset, y, 0, 0, scale, 0.0, gGlyphGraphs[code], 1, 0, 0);
    }
    // The fraction is dropped after each glyph: at scale 1.5 two glyphs of width 11 move the pen
    // to 16, then 32.
    pen = (int32_t)(width * scale + pen);
  }
}

}  // namespace

void LoadGlyphs() {
  std::memset(gGlyphWidths, 0, sizeof gGlyphWidths);
  for (const WidthRange& range : kWidthRanges) {
    for (int code = range.first; code <= range.last; ++code) gGlyphWidths[code] = (uint8_t)range.width;
  }
  // Codes without a cell on the sheet keep -1. The widths are already set, so text can be measured
  // even if the sheet fails to load.
  for (int32_t& graph : gGlyphGraphs) graph = -1;
  const int32_t sheet = eng::LoadGraphFromFile("sys/tt/TTIMLST1.png");
  int32_t width = 0, height = 0;
  if (sheet == -1 || eng::QueryGraphSize(sheet, &width, &height) != 0) return;
  const int columns = width / kCellWidth, rows = height / kCellHeight;
  int code = 0;
  for (int row = 0; row < rows && code < kGlyphCodes; ++row) {
    for (int column = 0; column < columns && code < kGlyphCodes; ++column) {
      gGlyphGraphs[code++] =
          eng::CreateSubRectGraph(column * kCellWidth, row * kCellHeight, kCellWidth, kCellHeight, sheet);
    }
  }
  eng::DeleteEngineHandle(sheet);
}

void SetGlyphTextTables(const uint8_t* codes, size_t codeBytes, const uint8_t* index, size_t indexBytes) {
  std::memset(GlyphCodeTable, 0, sizeof GlyphCodeTable);
  std::memset(TextLineIndex, 0, sizeof TextLineIndex);
  // Extra bytes are cut off, and a short file leaves the rest at the zeros set above.
  if (codes) std::memcpy(GlyphCodeTable, codes, codeBytes < sizeof GlyphCodeTable ? codeBytes : sizeof GlyphCodeTable);
  if (index) std::memcpy(TextLineIndex, index, indexBytes < sizeof TextLineIndex ? indexBytes : sizeof TextLineIndex);
  for (auto& line : TextLineIndex) {
    for (int32_t& entry : line) {
      // DrawGlyphString takes its span from these entries unchecked, so this clamp keeps it inside
      // GlyphCodeTable.
      if (entry < 0) entry = 0;
      if (entry >= kGlyphCodeTableEntries) entry = kGlyphCodeTableEntries - 1;
    }
  }
}

void LoadGlyphTextTables() {
  // Static because the two buffers take 240000 and 80000 bytes, a lot for a stack.
  static uint8_t codes[sizeof GlyphCodeTable];
  static uint8_t index[sizeof TextLineIndex];
  const int64_t codeBytes = eng::ReadRawFileNarrow("sys/tt/nb0.dat", codes, sizeof codes);
  const int64_t indexBytes = eng::ReadRawFileNarrow("sys/tt/mp0.dat", index, sizeof index);
  SetGlyphTextTables(codes, codeBytes > 0 ? (size_t)codeBytes : 0, index, indexBytes > 0 ? (size_t)indexBytes : 0);
}

int32_t GlyphWidth(int32_t code) { return code >= 0 && code < kGlyphCodes ? gGlyphWidths[code] : 0; }

void DrawGlyphString(int32_t x, int32_t y, int32_t line, float scale, int32_t align) {
  if (line < 0 || line >= kTextLines) return;
  const int32_t first = TextLineIndex[line][0], last = TextLineIndex[line][1];
  // Equal ends mean one code, so a line left at 0, 0 draws the table's first entry.
  if (first > last) return;
  DrawCodes(x, y, &GlyphCodeTable[first], last - first + 1, scale, align);
}

void DrawGlyphNumber(int32_t x, int32_t y, int32_t value, float scale, int32_t align, int32_t suffix,
                     int32_t ignored, int32_t prefix, int32_t minimumDigits) {
  // Exactly enough for a prefix, a minus, nine digits and a suffix.
  int32_t codes[12];
  int count = 0;
  if (prefix > 0) codes[count++] = prefix;
  if (value < 0) codes[count++] = kGlyphMinus;
  // Nine digit places at most: the units up to the 10^8 digit.
  int64_t magnitude = value < 0 ? -(int64_t)value : value;
  int digits = 1;
  for (int64_t bound = 10; digits < 9 && magnitude >= bound; bound *= 10) ++digits;
  // Leading zeros reach the minimum, up to five digits.
  const int minimum = minimumDigits < 5 ? minimumDigits : 5;
  if (digits < minimum) digits = minimum;
  int32_t place = 1;
  for (int i = 1; i < digits; ++i) place *= 10;
  // The digit serves as its own glyph code. Value 7 with minimumDigits 3 starts at place 100 and
  // gives 0, 0, 7; 1234567890 starts at 10^8, where 12 % 10 leaves 2, so its leading 1 is not
  // drawn.
  for (; place >= 1; place /= 10) codes[count++] = (int32_t)(magnitude / place % 10);
  if (suffix > 0) codes[count++] = suffix;
  DrawCodes(x, y, codes, count, scale, align);
}

void DrawGlyphField(int32_t x, int32_t y, float scale, int32_t align, int32_t code) {
  DrawCodes(x, y, &code, 1, scale, align);
}

}  // namespace Trelvo
