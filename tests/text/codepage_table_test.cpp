// The code-page tables against MultiByteToWideChar over all 65,536 values.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "Core/RzCharCode.h"

using namespace ReRaz;

namespace {

// Both arrays start zeroed, and zero stands for no mapping, so a value that Ask skips is still
// compared: ExpectTable then demands a zero there from the built table.
struct Expected {
  std::vector<uint16_t> toUnicode = std::vector<uint16_t>(65536);
  std::vector<uint16_t> fromUnicode = std::vector<uint16_t>(65536);
};

bool IsShiftJisLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The candidate and acceptance rules, asked of the platform directly.
Expected Ask(UINT codePage, bool shiftJis, bool singleByte) {
  Expected e;
  for (unsigned v = 0; v < (singleByte ? 256u : 65536u); ++v) {
    char source[3] = {};
    if (v < 256) {
      source[0] = (char)v;
    } else {
      // Acceptance for 932 takes any n but 0, so without this filter 0x4141 would convert as two
      // letters (n = 3) and be entered as a mapping to the first, 'A'.
      if (shiftJis && !IsShiftJisLead(v >> 8)) continue;
      // With a zero second byte the string ends after one character: 0x4100 would read as "A",
      // give n = 2 and pass as a double-byte value.
      if (!shiftJis && (v & 0xFF) == 0) continue;
      source[0] = (char)(v >> 8);
      source[1] = (char)v;
    }
    wchar_t out[8] = {};
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, source, -1, out, 8);
    // The length of -1 makes n count the terminator, so one character gives 2, while 0x4141 in 936
    // reads as two letters, gives 3 and is refused. Invalid input gives 0 because of
    // MB_ERR_INVALID_CHARS.
    const bool accepted = (shiftJis || singleByte) ? n != 0 : n == 2;
    if (!accepted) continue;
    e.toUnicode[v] = out[0];
    // Values run upwards, so when several decode to the same character the highest one stays as
    // its reverse mapping.
    e.fromUnicode[out[0]] = (uint16_t)v;
  }
  return e;
}

void ExpectTable(CharCodeId code, const Expected& e) {
  BuildCodePageTable(code);
  const CodePageTable* t = GetCodePageTable(code);
  ASSERT_EQ(1u, t->built);
  int toDiffs = 0, fromDiffs = 0;
  for (int i = 0; i < 65536; ++i) {
    // Counts each difference but reports the first four per direction, so a broken table does not
    // flood the log.
    if (t->toUnicode[i] != e.toUnicode[i] && ++toDiffs < 5)
      ADD_FAILURE() << code << " toUnicode[" << std::hex << i << "] " << t->toUnicode[i] << " != " << e.toUnicode[i];
    if (t->fromUnicode[i] != e.fromUnicode[i] && ++fromDiffs < 5)
      ADD_FAILURE() << code << " fromUnicode[" << std::hex << i << "] " << t->fromUnicode[i] << " != " << e.fromUnicode[i];
  }
  EXPECT_EQ(0, toDiffs) << code;
  EXPECT_EQ(0, fromDiffs) << code;
}

}  // namespace

TEST(CodePageTables, DoubleByteTablesMatchThePlatform) {
  ExpectTable(932, Ask(932, true, false));
  ExpectTable(936, Ask(936, false, false));
  ExpectTable(949, Ask(949, false, false));
  ExpectTable(950, Ask(950, false, false));
}

TEST(CodePageTables, SingleByteTablesMatchThePlatform) {
  ExpectTable(1252, Ask(1252, false, true));
  Expected iso = Ask(1252, false, true);
  const uint16_t patch[8][2] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
  for (const auto& p : patch) {
    // The 1252 entries stay unless overwritten: 0x80 still decodes to 0x20AC, but the reverse
    // entry of 0x20AC moves from 0x80 to 0xA4.
    iso.toUnicode[p[0]] = p[1];
    iso.fromUnicode[p[1]] = p[0];
  }
  ExpectTable(32764, iso);
}

TEST(CodePageTables, WellKnownCharacters) {
  const struct { CharCodeId code; unsigned value; unsigned unicode; } cases[] = {
      {932, 0x82A0, 0x3042}, {932, 0x41, 0x41}, {932, 0xB1, 0xFF71}, {932, 0x889F, 0x4E9C},
      {936, 0xB0A1, 0x554A}, {949, 0xB0A1, 0xAC00}, {950, 0xA440, 0x4E00}, {1252, 0x80, 0x20AC},
      {1252, 0xE9, 0xE9}, {32764, 0xA4, 0x20AC},
  };
  for (const auto& c : cases) {
    BuildCodePageTable(c.code);
    EXPECT_EQ(c.unicode, GetCodePageTable(c.code)->toUnicode[c.value]) << c.code << " " << std::hex << c.value;
    EXPECT_EQ(c.value, GetCodePageTable(c.code)->fromUnicode[c.unicode]) << c.code << " " << std::hex << c.value;
  }
  // Trail bytes of 0 and lone lead bytes never map.
  EXPECT_EQ(0, GetCodePageTable(932)->toUnicode[0x8200]);
  EXPECT_EQ(0, GetCodePageTable(932)->toUnicode[0x82]);
  EXPECT_EQ(0, GetCodePageTable(936)->toUnicode[0x4141]);
}
