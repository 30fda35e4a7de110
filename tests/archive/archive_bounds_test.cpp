// The archive format's bounds at their last good and first bad values: the
// lead-byte ranges of the two-byte name codes (a trail byte that looks like
// "a" stays as it is), a lead byte that ends a name, the ASCII test of every
// code unit size, the end of a name form, and the lengths of key strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/RzArchiveFormat.h"

using namespace ReRaz;

namespace {

using Bytes = std::vector<uint8_t>;

// The upper-case form of a name, from a buffer of exactly its size.
Bytes Packed(const Bytes& name, int32_t code) {
  const Bytes exact(name);
  Bytes out(4 * (exact.size() / 4 + 1) + 4, 0xEE);
  uint16_t check = 0;
  const uint32_t units = PackArchiveNameBytes(exact.data(), exact.size(), code, out.data(), out.size(), &check);
  EXPECT_EQ(ArchiveNameUnits(exact.size()), units);
  out.resize(exact.size());
  return out;
}

bool Lead(int32_t code, uint8_t b) {
  if (code == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  if (code == 936 || code == 949 || code == 950) return b >= 0x81 && b <= 0xFE;
  return false;
}

// Every byte at the ends of the lead ranges, and the bytes beside them,
// before an "a": a lead byte takes the "a" as its trail byte.
TEST(ArchiveNameBounds, LeadBytesAtTheEndsOfTheirRanges) {
  const uint8_t bytes[] = {0x7F, 0x80, 0x81, 0x9F, 0xA0, 0xDF, 0xE0, 0xFC, 0xFD, 0xFE, 0xFF};
  for (int32_t code : {932, 936, 949, 950, 1252, 65001}) {
    for (uint8_t b : bytes) {
      SCOPED_TRACE("code " + std::to_string(code) + ", byte " + std::to_string(b));
      // "a", the byte, "a", "a": the second "a" changes unless the byte leads.
      const Bytes out = Packed({'a', b, 'a', 'a'}, code);
      EXPECT_EQ((Bytes{'A', b, (uint8_t)(Lead(code, b) ? 'a' : 'A'), 'A'}), out);
      // As the last byte it stands alone, and nothing past the name is read.
      EXPECT_EQ((Bytes{'A', b}), Packed({'a', b}, code));
      EXPECT_EQ(1u, ArchiveNameCharLength(&b, 1, code));
      const uint8_t pair[2] = {b, 'a'};
      EXPECT_EQ(Lead(code, b) ? 2u : 1u, ArchiveNameCharLength(pair, 2, code));
    }
  }
  const uint8_t any = 'x';
  EXPECT_EQ(0u, ArchiveNameCharLength(&any, 0, 932));
}

// A character is ASCII only when its unit holds a value below 0x80 and its
// other bytes are zero, in each unit size and byte order; a unit cut short
// by the name's end is no ASCII character.
TEST(ArchiveNameBounds, AsciiUnitsOfEveryCode) {
  struct Case {
    int32_t code;
    Bytes unit;
    uint32_t ascii;
  };
  const Case cases[] = {
      {65001, {0x7F}, 0x7F},           {65001, {0x80}, 0},
      {1200, {0x7F, 0}, 0x7F},         {1200, {0x80, 0}, 0},          {1200, {'a', 1}, 0},
      {1201, {0, 0x7F}, 0x7F},         {1201, {0, 0x80}, 0},          {1201, {1, 'a'}, 0},
      {32766, {'a', 0, 0, 0}, 'a'},    {32766, {0x80, 0, 0, 0}, 0},   {32766, {'a', 0, 0, 1}, 0},
      {32766, {'a', 0, 1, 0}, 0},      {32766, {'a', 1, 0, 0}, 0},
      {32767, {0, 0, 0, 'a'}, 'a'},    {32767, {0, 0, 0, 0x80}, 0},   {32767, {1, 0, 0, 'a'}, 0},
      {32767, {0, 1, 0, 'a'}, 0},      {32767, {0, 0, 1, 'a'}, 0},
      {1200, {'a'}, 0},                {32766, {'a', 0, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ascii, ArchiveNameAscii(c.unit.data(), c.unit.size(), c.code))
        << c.code << " " << std::string(c.unit.begin(), c.unit.end());
  }
  EXPECT_EQ(2u, ArchiveNameCharLength((const uint8_t*)"ab", 2, 1200));
  EXPECT_EQ(1u, ArchiveNameCharLength((const uint8_t*)"a", 1, 1200));
  EXPECT_EQ(3u, ArchiveNameCharLength((const uint8_t*)"abc", 3, 32767));
  EXPECT_EQ(4u, ArchiveNameCharLength((const uint8_t*)"abcde", 5, 32767));
}

// A name form ends at its first zero unit, or where the form ends (whole
// units only).
TEST(ArchiveNameBounds, NameFormsEndAtTheirFirstZeroUnit) {
  struct Case {
    int32_t code;
    Bytes form;
    size_t length;
  };
  const Case cases[] = {
      {932, {'A', 'B', 0, 0}, 2},         {932, {'A', 'B', 'C', 'D'}, 4},    {932, {0, 'B'}, 0},
      {1200, {'A', 0, 'B', 0, 0, 0}, 4},  {1200, {'A', 0, 0, 'B', 0, 0}, 4}, {1200, {'A', 0, 'B', 0, 'C'}, 4},
      {32767, {0, 0, 0, 'A', 0, 0, 0, 0}, 4}, {32767, {0, 0, 0, 'A', 0, 0, 0}, 4},
      {32766, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    const Bytes form(c.form);
    EXPECT_EQ(c.length, ArchiveNameLength(form.data(), form.size(), c.code))
        << c.code << " " << std::string(c.form.begin(), c.form.end());
  }
}

// Key strings: an archive key of 3 bytes gets the default appended, one of
// 4 does not; 63 bytes are kept, a 64th is cut. The names of a file's key
// string stop at 2040 bytes, across names too.
TEST(ArchiveKeyBounds, KeyStringLengthsAtTheirLimits) {
  char key[kArchiveKeyStringMax + 1];
  const std::string def = ArchiveDefaultKeyString();
  const struct {
    std::string given;
    std::string made;
  } keys[] = {{"abc", "abc" + def},
              {"abcd", "abcd"},
              {std::string(63, 'k'), std::string(63, 'k')},
              {std::string(64, 'k'), std::string(63, 'k')},
              {"", def}};
  for (const auto& k : keys) {
    EXPECT_EQ(k.made.size(), MakeArchiveKeyString(k.given.c_str(), key)) << k.given.size();
    EXPECT_EQ(k.made, std::string(key)) << k.given.size();
  }
  // Names of 2040 bytes in all, and of one more, in one piece or two.
  const std::string a(2000, 'A'), b(40, 'B'), c(41, 'C');
  const struct {
    std::vector<std::string> names;
    size_t length;
  } files[] = {{{std::string(2040, 'N')}, 4 + 2040}, {{std::string(2041, 'N')}, 4 + 2040},
               {{a, b}, 4 + 2040},                   {{a, c}, 4 + 2040},
               {{a, b, "D"}, 4 + 2040},              {{std::string(2039, 'N'), "DE"}, 4 + 2040}};
  std::vector<uint8_t> out(kArchiveFileKeyStringMax + 16, 0xEE);
  for (const auto& f : files) {
    std::vector<const uint8_t*> names;
    std::vector<size_t> lengths;
    for (const std::string& n : f.names) {
      names.push_back((const uint8_t*)n.data());
      lengths.push_back(n.size());
    }
    const size_t n = BuildArchiveFileKeyString("KEYS", 4, names.data(), lengths.data(), (int)names.size(), out.data());
    EXPECT_EQ(f.length, n);
    EXPECT_EQ(0xEE, out[kArchiveFileKeyStringMax]) << "nothing written past the string";
    std::string joined = "KEYS";
    for (const std::string& name : f.names) joined += name;
    EXPECT_EQ(joined.substr(0, n), std::string(out.begin(), out.begin() + (long)n));
  }
  // The key of a string past the longest a file's key string can be is the
  // key of its first kArchiveFileKeyStringMax bytes.
  const std::string longest(kArchiveFileKeyStringMax, 'q');
  uint8_t cut[kArchiveKeySize], whole[kArchiveKeySize], shorter[kArchiveKeySize];
  DeriveArchiveKey((longest + "r").data(), longest.size() + 1, cut);
  DeriveArchiveKey(longest.data(), longest.size(), whole);
  DeriveArchiveKey(longest.data(), longest.size() - 1, shorter);
  EXPECT_EQ(0, std::memcmp(cut, whole, kArchiveKeySize));
  EXPECT_NE(0, std::memcmp(whole, shorter, kArchiveKeySize));
}

}  // namespace
