// The game's glyph text tables over arbitrary bytes: the input's first half
// is the line index ("mp0.dat"), the rest the code table ("nb0.dat"). Every
// text line given by the input is drawn (into a counting stand-in of the
// draw call) centred and right-aligned, and a number from the input too;
// every draw names a glyph of the table.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "EnginePort.h"
#include "GlyphText.h"

namespace {

uint64_t gDraws;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Trelvo;
  static bool ready = false;
  if (!ready) {
    ready = true;
    InstalledEngineTable().LoadGraphFromFile = [](const char*) { return int32_t{-1}; };
    LoadGlyphs();
    for (int i = 0; i < kGlyphCodes; ++i) gGlyphGraphs[i] = 1000 + i;
  }
  InstalledEngineTable().DrawGraphRotatedAboutCentre = [](int, int, int, int, double, double, int32_t graph, int,
                                                          int, int) {
    if (graph < 1000 || graph >= 1000 + kGlyphCodes) std::abort();
    ++gDraws;
    return 0;
  };
  const size_t indexBytes = size / 2;
  SetGlyphTextTables(data + indexBytes, size - indexBytes, data, indexBytes);
  const int lines = (int)(indexBytes / 8) < kTextLines ? (int)(indexBytes / 8) : kTextLines;
  for (int line = 0; line < lines; ++line) {
    DrawGlyphString(100, 100, line, 1.5f, 1);
    DrawGlyphString(100, 100, line, 0.5f, 2);
  }
  int32_t value = 0;
  if (size >= 4) std::memcpy(&value, data, 4);
  DrawGlyphNumber(0, 0, value, 2.0f, 1, size > 4 ? data[4] : 0, 0, size > 5 ? data[5] : 0, size > 6 ? data[6] % 8 : 0);
  return 0;
}
