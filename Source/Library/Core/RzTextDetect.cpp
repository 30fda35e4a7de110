/*
 * Scores how well a text reads in one candidate code by decoding it position by position and
 * looking each value up in code page tables. Unicode values are checked against four East Asian
 * pages, table codes against their own page.
 */
#include "Core/RzTextDetect.h"

#include "Core/RzCharCode.h"

namespace ReRaz {

int ScoreTextInCharCode(const void* text, CharCodeId code, int* flawless) {
  const int unit = GetCharUnitSize(code);
  if (unit < 0) {
    if (flawless) *flawless = 1;
    return 0;
  }
  const bool unicode = IsUnicodeCharCode(code);
  // A Unicode character is plausible when one of the East-Asian code pages has it.
  const CodePageTable* eastAsian[4] = {};
  const CodePageTable* own = nullptr;
  if (unicode) {
    static const CharCodeId kPages[4] = {932, 936, 949, 950};
    for (int i = 0; i < 4; ++i) {
      BuildCodePageTable(kPages[i]);
      eastAsian[i] = GetCodePageTable(kPages[i]);
    }
  } else if (IsTableCharCode(code)) {
    BuildCodePageTable(code);
    own = GetCodePageTable(code);
  }

  const auto* p = static_cast<const uint8_t*>(text);
  int score = 0, examined = 0;
  for (;;) {
    uint32_t value = 0;
    int bytes = 0, units = 0;
    const CharReadStatus status = ReadCharCodeChar(p, code, &value, &bytes, &units);
    if (status == kCharEnd) break;
    bool plausible = false;
    if (status == kCharRead) {
      if (unicode) {
        // Keeps the table index in range; a character above 0xFFFF therefore counts as implausible
        // and is examined again one unit further on.
        if (value <= 0xFFFF)
          for (int i = 0; i < 4 && !plausible; ++i) plausible = eastAsian[i]->fromUnicode[value] != 0;
      } else if (own) {
        plausible = value <= 0xFFFF && own->toUnicode[value] != 0;
      } else {
        plausible = value != 0;  // 32765
      }
    }
    ++examined;
    if (status == kCharCutShort) break;  // one implausible position, then the end
    if (plausible) {
      ++score;
      p += bytes;
    } else {
      p += unit;  // re-examine the rest of a broken character
    }
  }
  // Compares positions, not characters: one bad position makes them differ. An empty text has 0 of
  // each and counts as flawless.
  if (flawless) *flawless = examined == score ? 1 : 0;
  return score;
}

}  // namespace ReRaz
