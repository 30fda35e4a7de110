// Character codes: unit sizes, reading and writing one character, walks,
// the code-page tables and the default codes; and the string and formatting
// functions bound to the current codes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Core/RzBase.h"
#include "Core/RzCharCode.h"
#include "Core/RzLog.h"
#include "TextTestSupport.h"

using namespace ReRaz;
using namespace rztext;

// Most tests here run a table of cases through one function and print the code or the bytes in hex
// when a case fails. Codes are given by number, and a character is checked by its value, its byte
// count and its count of units. Strings built with Str, U16 and Z carry the terminator that the
// walks stop at, while B adds none, so a buffer from B ends with the listed bytes. The current
// narrow and wide codes outlast a test, so tests that depend on them set them first.
TEST(CharCode, UnitSizes) {
  // A unit is the step of the code, not a whole character: 65001 gives 1 though a character may
  // take six bytes, and 1200 gives 2 though a surrogate pair takes 4. An unsupported code gives
  // -1, so a caller must check before stepping by the result.
  const struct { CharCodeId code; int size; } cases[] = {
      {932, 1}, {936, 1}, {949, 1}, {950, 1}, {1252, 1}, {32764, 1}, {32765, 1}, {65001, 1},
      {1200, 2}, {1201, 2}, {32766, 4}, {32767, 4}, {1250, -1}, {0, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(c.size, GetCharUnitSize(c.code)) << c.code;
}

TEST(CharCode, ByteLengthFromTheFirstByteOnly) {
  // The 932 rows sit on the edges of its two lead-byte ranges, 0x81-0x9F and 0xE0-0xFC. The
  // buffers stop after the lead byte, or after one whole unit for UTF-16, so the length must come
  // from that alone. A UTF-8 continuation byte, 0xFE or 0xFF cannot start a character and gives
  // -1.
  const struct { CharCodeId code; Bytes text; int length; } cases[] = {
      {932, B({0x81}), 2}, {932, B({0x9F}), 2}, {932, B({0xE0}), 2}, {932, B({0xFC}), 2},
      {932, B({0x80}), 1}, {932, B({0xA0}), 1}, {932, B({0xDF}), 1}, {932, B({0xFD}), 1},
      {936, B({0x80}), 2}, {936, B({0xFF}), 2}, {936, B({0x7F}), 1}, {949, B({0x80}), 2},
      {950, B({0xA4}), 2}, {1252, B({0xE9}), 1}, {32765, B({0xFF}), 1},
      {65001, B({0x41}), 1}, {65001, B({0xC3}), 2}, {65001, B({0xE3}), 3}, {65001, B({0xF0}), 4},
      {65001, B({0xF8}), 5}, {65001, B({0xFC}), 6}, {65001, B({0xBF}), -1}, {65001, B({0x80}), -1},
      {65001, B({0xFE}), -1}, {65001, B({0xFF}), -1},
      {1200, B({0x3D, 0xD8}), 4}, {1200, B({0x00, 0xDC}), 2}, {1201, B({0xD8, 0x3D}), 4},
      {32766, B({0, 0, 0, 0}), 4}, {1250, B({0x41}), -1}};
  for (const auto& c : cases)
    EXPECT_EQ(c.length, GetCharByteLength(c.text.data(), c.code)) << c.code << " " << Hex(c.text);
}

TEST(CharCode, DecodeValuesLengthsAndUnitCounts) {
  // The first unit of a pair gives 0x10000 + (0x3D << 10) = 0x1F400, and the low ten bits of the
  // second are added: 0x200 makes 0x1F600, 0x41 makes 0x1F441. Code-page characters keep their own
  // code, lead byte high, and are not mapped to Unicode.
  const struct { CharCodeId code; Bytes text; uint32_t value; int bytes; int units; } cases[] = {
      {1200, U16({0xD83D, 0xDE00}), 0x1F600, 4, 2},
      {1200, U16({0xD83D, 0x0041}), 0x1F441, 4, 2},  // second unit not checked
      {1201, Z(B({0xD8, 0x3D, 0xDE, 0x00}), 2), 0x1F600, 4, 2},
      {932, Str("\x82\xA0"), 0x82A0, 2, 2},
      {932, Str("\xB1"), 0xB1, 1, 1},
      {936, Str("\x80\x41"), 0x8041, 2, 2},
      {32765, Str("\xE9"), 0xE9, 1, 1},
      {65001, Str("\xE3\x81\x82"), 0x3042, 3, 3},
      {65001, Str("\xC0\x80"), 0, 2, 2},  // overlong zero decodes as 0
      {65001, Str("\xFC\x84\x80\x80\x80\x80"), 0x4000000, 6, 6},
      {65001, Str("\xE3\x41\x41"), 0x3041, 3, 3},  // continuation bytes not checked
      {32767, Z(B({0x00, 0x01, 0xF6, 0x00}), 4), 0x1F600, 4, 1},
      // Terminator: value 0, byte count = unit size, counter unchanged.
      {1200, U16({}), 0, 2, 0},
      {32766, Z(B({}), 4), 0, 4, 0},
      // Invalid first byte, unknown code: 0 with byte count 0.
      {65001, Str("\x80"), 0, 0, 0},
      {1250, Str("A"), 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Both start at odd values on purpose: the byte count must be overwritten even when it is 0,
    // while the counter is added to, so it goes from 10 to 12 for a surrogate pair.
    int bytes = -7, counter = 10;
    EXPECT_EQ(c.value, DecodeCharCodeAt(c.text.data(), c.code, &bytes, &counter)) << Hex(c.text);
    EXPECT_EQ(c.bytes, bytes) << Hex(c.text);
    EXPECT_EQ(10 + c.units, counter) << Hex(c.text);
  }
}

TEST(CharCode, CharactersCutShortByTheTerminatorEndTheString) {
  // Each buffer ends exactly at its terminator; ASan catches any read past it.
  const struct { CharCodeId code; Bytes text; } cases[] = {
      {932, B({0x82, 0x00})}, {936, B({0xB0, 0x00})}, {65001, B({0xE3, 0x00})},
      {65001, B({0xE3, 0x81, 0x00})}, {65001, B({0xFC, 0x80, 0x80, 0x80, 0x00})},
      {1200, B({0x3D, 0xD8, 0x00, 0x00})}, {1201, B({0xD8, 0x3D, 0x00, 0x00})}};
  for (const auto& c : cases) {
    // The copy is a heap block of just these bytes, which lets the sanitizer see a read one byte
    // too far.
    std::vector<uint8_t> exact(c.text);
    int bytes = -1;
    // A cut character and a real terminator both decode to 0; the byte count tells them apart, 0
    // here against the unit size for a terminator.
    EXPECT_EQ(0u, DecodeCharCode(exact.data(), c.code, &bytes)) << Hex(c.text);
    EXPECT_EQ(0, bytes);
    EXPECT_EQ(0, CountCharCodeChars(exact.data(), c.code));
    EXPECT_EQ(nullptr, GetCharPointerAt(exact.data(), c.code, 1));
    // Position 0 is the start itself and needs no valid character there, while position 1 would
    // have to pass the broken one.
    EXPECT_EQ(exact.data(), GetCharPointerAt(exact.data(), c.code, 0));
    uint32_t points[4] = {9, 9, 9, 9};
    // The result counts bytes of output: one 32-bit zero, hence 4.
    EXPECT_EQ(4u, ConvertToCodePoints(exact.data(), c.code, points));
    EXPECT_EQ(0u, points[0]);
  }
}

TEST(CharCode, EncodeOneCharacter) {
  // For UTF-16, 0x1F600 - 0x10000 = 0xF600 splits into 0x3D and 0x200, giving D83D DE00. In UTF-8,
  // 0x200000 is the first value to need five bytes and 0x4000000 the first to need six. Values
  // beyond a code's reach, and unknown codes, give 0 bytes.
  const struct { uint32_t value; CharCodeId code; Bytes expected; } cases[] = {
      {0x1F600, 1201, B({0xD8, 0x3D, 0xDE, 0x00})},
      {0x1F600, 1200, B({0x3D, 0xD8, 0x00, 0xDE})},
      {0x1F600, 65001, B({0xF0, 0x9F, 0x98, 0x80})},
      {0x4000000, 65001, B({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80})},
      {0x7FFFFFFF, 65001, B({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
      {0x200000, 65001, B({0xF8, 0x88, 0x80, 0x80, 0x80})},
      {0xD800, 65001, B({0xED, 0xA0, 0x80})},  // surrogates written like any value
      {0xDC00, 1200, B({0x00, 0xDC})},
      {0x10FFFF, 1200, B({0xFF, 0xDB, 0xFF, 0xDF})},
      {0x12345678, 32766, B({0x78, 0x56, 0x34, 0x12})},
      {0x12345678, 32767, B({0x12, 0x34, 0x56, 0x78})},
      {0x82A0, 932, B({0x82, 0xA0})},
      {0xB1, 932, B({0xB1})},
      {0x1E9, 1252, B({0xE9})},  // low eight bits
      {0x41, 32765, B({0x41})},
      {0x110000, 1200, B({})},
      {0x80000000, 65001, B({})},
      {0x41, 1250, B({})},
  };
  for (const auto& c : cases) {
    uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const int n = EncodeCharCode(c.value, c.code, out, sizeof out);
    EXPECT_EQ((int)c.expected.size(), n) << std::hex << c.value << " " << std::dec << c.code;
    EXPECT_EQ(Hex(c.expected), Hex(Bytes(out, out + (n > 0 ? n : 0))));
    // A null destination only measures, and must agree with the writing call.
    EXPECT_EQ(n, EncodeCharCode(c.value, c.code, nullptr, 8));
    EXPECT_EQ(n, WriteCharCodeChar(c.value, c.code, nullptr));
  }
}

TEST(CharCode, EncodeTestsTheSizeFirst) {
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(0, EncodeCharCode('A', 65001, out, 0));
  EXPECT_EQ(0xEE, out[0]);
  EXPECT_EQ(1, EncodeCharCode('A', 65001, out, 1));
  EXPECT_EQ('A', out[0]);
  // The character needs three bytes and two are offered: the result is 0 and nothing is written in
  // part, as the untouched second byte shows.
  EXPECT_EQ(0, EncodeCharCode(0x3042, 65001, out, 2));
  EXPECT_EQ(0xEE, out[1]);
  EXPECT_EQ(0, EncodeCharCode(0x3042, 65001, nullptr, 2));  // a measuring call too
  EXPECT_EQ(0, EncodeCharCode(0x1F600, 1200, nullptr, 3));
  EXPECT_EQ(4, EncodeCharCode(0x1F600, 1200, nullptr, 4));
}

TEST(CharCode, WalksAndCodePoints) {
  const Bytes abc = Str("abc");
  // Position 3 is the terminator, still a valid place to point at; one further gives null.
  EXPECT_EQ(abc.data() + 3, GetCharPointerAt(abc.data(), 65001, 3));
  EXPECT_EQ(nullptr, GetCharPointerAt(abc.data(), 65001, 4));
  EXPECT_EQ(3, CountCharCodeChars(abc.data(), 65001));

  const Bytes mixed = Str("a\xE3\x81\x82" "b");
  // Two characters are passed, one of 1 byte and one of 3, so the pointer moves 4 bytes.
  EXPECT_EQ(mixed.data() + 4, GetCharPointerAt(mixed.data(), 65001, 2));
  EXPECT_EQ(3, CountCharCodeChars(mixed.data(), 65001));
  uint32_t points[8];
  // Three characters and the closing zero at 4 bytes each make 16; the call with a null output
  // below gives the same size, so it can be used to allocate.
  EXPECT_EQ(16u, ConvertToCodePoints(mixed.data(), 65001, points));
  EXPECT_EQ((std::vector<uint32_t>{'a', 0x3042, 'b', 0}), std::vector<uint32_t>(points, points + 4));
  EXPECT_EQ(16u, ConvertToCodePoints(mixed.data(), 65001, nullptr));

  // The walk stops at an overlong zero and at an invalid first byte.
  EXPECT_EQ(1, CountCharCodeChars(Str("a\xC0\x80" "b").data(), 65001));
  EXPECT_EQ(1, CountCharCodeChars(Str("a\x80" "b").data(), 65001));
  EXPECT_EQ(2, CountCharCodeChars(U16({0xD83D, 0xDE00, 0x41}).data(), 1200));

  const Bytes empty = Str("");
  points[0] = 7;
  EXPECT_EQ(4u, ConvertToCodePoints(empty.data(), 65001, points));
  EXPECT_EQ(0u, points[0]);
  EXPECT_EQ(4u, ConvertToCodePoints(abc.data(), 1250, points));  // unknown: empty
}

TEST(CharCodeTables, Iso8859_15IsCodePage1252WithEightPositionsReplaced) {
  // 32764 is asked for before 1252, so its builder must not count on the caller having built the
  // base table.
  BuildTable32764();
  BuildTable1252();
  const CodePageTable* t = GetCodePageTable(32764);
  const CodePageTable* w = GetCodePageTable(1252);
  ASSERT_EQ(1u, t->built);
  EXPECT_EQ(0x20AC, t->toUnicode[0xA4]);
  EXPECT_EQ(0xA4, t->fromUnicode[0x20AC]);
  EXPECT_EQ(0xA4, t->fromUnicode[0x00A4]);  // what 1252 wrote stays
  EXPECT_EQ(0x20AC, t->toUnicode[0x80]);    // 0x80-0x9F as in 1252
  const uint16_t patch[8][2] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
  for (const auto& p : patch) {
    EXPECT_EQ(p[1], t->toUnicode[p[0]]);
    EXPECT_EQ(p[0], t->fromUnicode[p[1]]);
    // The way back is many to one: U+00A4 and U+20AC both give 0xA4, which reads as U+20AC, so
    // U+00A4 does not survive a round trip.
    EXPECT_EQ(p[0], t->fromUnicode[p[0]]);
  }
  for (int v = 0; v < 256; ++v) {
    bool patched = false;
    for (const auto& p : patch) patched = patched || p[0] == v;
    if (!patched) {
      EXPECT_EQ(w->toUnicode[v], t->toUnicode[v]) << v;
    }
  }
  // A single-byte page fills only the first 256 entries. ASSERT stops at the first wrong one
  // instead of reporting thousands.
  for (int v = 256; v < 65536; ++v) ASSERT_EQ(0, t->toUnicode[v]) << v;
}

TEST(CharCodeTables, BuiltOnceWhenManyThreadsAskAtOnce) {
  std::atomic<int> go{0};
  std::vector<std::thread> threads;
  std::vector<uint16_t> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // The threads spin until all have been created, so that their build calls overlap as far as
      // possible.
      while (!go.load()) {
      }
      BuildTable936();
      // Built by whichever thread came first, and complete for every caller.
      seen[i] = GetCodePageTable(936)->built ? GetCodePageTable(936)->toUnicode[0x41] : 0xFFFF;
    });
  }
  go = 1;
  for (auto& t : threads) t.join();
  for (uint16_t s : seen) EXPECT_EQ(seen[0], s);
  EXPECT_EQ(1u, GetCodePageTable(936)->built);
  EXPECT_EQ(nullptr, GetCodePageTable(65001));
}

TEST(CharCodeDefaults, InitChoosesShiftJisForAnOemPageWithoutItsOwnCode) {
  // The host has no OEM code page and Wine reports 437: both give 932.
  SetCharSetId(0);
  // A wide code of 0 counts as unset, so InitCharCodes fills it in with 1200.
  SetWideCharCode(0);
  InitCharCodes();
  EXPECT_EQ(932, GetNarrowCharCode());
  EXPECT_EQ(1200, GetWideCharCode());
  EXPECT_EQ(1u, GetCharSetId());
  SetNarrowCharCode(65001);
  InitCharCodes();  // a set narrow code stays
  EXPECT_EQ(65001, GetNarrowCharCode());
}

// ---- Bound to the current codes ---------------------------------------------------

TEST(CurrentCodeStrings, WideAndNarrowWrappersUseTheCurrentCodes) {
  SetNarrowCharCode(65001);
  SetWideCharCode(1200);
  // Length is in bytes, not characters: the accented letter counts twice.
  EXPECT_EQ(5, NarrowStringLength("h\xC3\xA9ll"));
  EXPECT_EQ(-1, CompareNarrowString("ab", "abc"));
  char narrow[6];
  CopyNarrowStringSized(narrow, sizeof narrow, "abcdefgh");
  EXPECT_STREQ("abcde", narrow);
  CopyNarrowStringSized(narrow, sizeof narrow, "ab");
  // The size is that of the whole buffer, not of the room left: 6 bytes hold "ab", three more
  // letters and the terminator.
  AppendNarrowStringSized(narrow, sizeof narrow, "cdefg");
  EXPECT_STREQ("abcde", narrow);

  WChar wide[16];
  EXPECT_EQ(3, CopyWideString(wide, RZ_W("abc")));
  AppendWideString(wide, RZ_W("de"));
  EXPECT_EQ(0, CompareWideString(wide, RZ_W("abcde")));
  CopyWideStringSized(wide, 7, RZ_W("xyz"));  // 7 bytes: three units
  EXPECT_EQ(0, CompareWideString(wide, RZ_W("xy")));
  AppendWideStringSized(wide, 8, RZ_W("123"));
  EXPECT_EQ(0, CompareWideString(wide, RZ_W("xy1")));
  WChar counted[4] = {9, 9, 9, 9};
  // The six bytes given are filled to their end with zeros after the short source, and the fourth
  // unit keeps its 9.
  CopyWideStringCountSized(counted, 6, RZ_W("a"), 4);  // count cut to 3 units
  EXPECT_EQ((std::vector<WChar>{'a', 0, 0, 9}), std::vector<WChar>(counted, counted + 4));
  CopyWideString(wide, RZ_W("Data.Bin"));
  EXPECT_EQ(wide + 4, FindWideChar(wide, '.'));
  EXPECT_EQ(wide + 5, FindWideSubstring(wide, RZ_W("Bin")));
  EXPECT_EQ(0, CompareWideStringNoCase(wide, RZ_W("data.bin")));
  UpperCaseWideString(wide);
  EXPECT_EQ(0, CompareWideString(wide, RZ_W("DATA.BIN")));
}

TEST(CurrentCodeStrings, FormattingEntryPoints) {
  SetNarrowCharCode(65001);
  SetWideCharCode(1200);
  char narrow[32];
  // %s takes a string of the format's own width and %S one of the other width, converted through
  // the current codes. The result counts bytes: 2 + 1 + 2 + 1 + 2 = 8.
  EXPECT_EQ(8, FormatNarrowString(narrow, sizeof narrow, "%s-%S-%d", "\xC3\xA9", RZ_W("\x00e9"), 42));
  EXPECT_STREQ("\xC3\xA9-\xC3\xA9-42", narrow);
  WChar wide[32];
  EXPECT_EQ(6, FormatWideString(wide, 32, RZ_W("%s|%S|%c"), RZ_W("ab"), "\xE3\x81\x82", 'z'));
  EXPECT_EQ(0, CompareWideString(wide, RZ_W("ab|\x3042|z")));
  // The size here is in units, unlike the byte sizes of the sized copies, and the result is what
  // was written, 3, not the full length of 6 that snprintf would report.
  EXPECT_EQ(3, FormatWideString(wide, 4, RZ_W("abcdef")));
  EXPECT_EQ(6, FormatWideStringUnbounded(wide, RZ_W("%06x"), 0xBEEF));
  EXPECT_EQ(0, CompareWideString(wide, RZ_W("00beef")));
  EXPECT_EQ(0, CompareWideString(FormatIntWide(-255, wide, 16), RZ_W("-ff")));
  // INT32_MIN has no positive counterpart in 32 bits, so its digits cannot come from a plain
  // signed negation.
  EXPECT_EQ(0, CompareWideString(FormatIntWide(INT32_MIN, wide, 10), RZ_W("-2147483648")));
  EXPECT_EQ(0, CompareWideString(FormatIntWide(0, wide, 2), RZ_W("0")));
  EXPECT_EQ(0, CompareWideString(FormatIntWide(35, wide, 36), RZ_W("z")));
  EXPECT_EQ(0, CompareWideString(FormatIntWide(12, wide, 1), RZ_W("12")));  // bad radix: 10
}

TEST(CurrentCodeStrings, UnboundedConversion) {
  char out[16];
  // The count includes the terminator: three bytes of UTF-8 and one zero. No size is passed, so
  // the caller must provide enough room.
  EXPECT_EQ(4, ConvertCharCodeString(1200, u"\x3042", 65001, out));
  EXPECT_STREQ("\xE3\x81\x82", out);
}

TEST(InterimLog, EntriesFormatConvertAndReportErrors) {
  SetNarrowCharCode(65001);
  SetWideCharCode(1200);
  EXPECT_EQ(0, WriteLogLine(0, RZ_W("text test: plain line\n")));
  // A nonzero error code turns the result into -1 and a zero code gives 0, so a caller can log and
  // return its failure in one statement.
  EXPECT_EQ(-1, WriteLogLine(5, RZ_W("text test: error line\n")));
  EXPECT_EQ(0, AddLogNarrow("text test: narrow \xC3\xA9\n"));
  EXPECT_EQ(0, AddLogShiftJis("text test: \x82\xA0\n"));
  EXPECT_EQ(0, AddLogUtf16(u"text test: \x3042\n"));
  EXPECT_EQ(-1, AddErrorLogUtf16(7, u"text test: error\n"));
  EXPECT_EQ(0, AddErrorLogUtf16(0, u"text test: no error\n"));
  EXPECT_EQ(0, AddLogFormatUtf16(u"text test: %d %S", 42, "\xC3\xA9"));
  EXPECT_EQ(-1, AddErrorLogFormatUtf16(3, u"text test: %s", u"failed"));
  // The string argument is Shift-JIS like the format, although the current narrow code is 65001.
  EXPECT_EQ(0, AddLogFormatShiftJis("text test: %s %d", "\x82\xA0", 7));
  EXPECT_EQ(0, AddLogFormat(RZ_W("text test: %.2f"), 0.125));
  const std::string longLine = "text test: long line " + std::string(600, '.') + "\n";
  EXPECT_EQ(0, AddLogNarrow(longLine.c_str()));  // converted through the heap
}
