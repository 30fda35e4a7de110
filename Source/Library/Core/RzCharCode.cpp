/*
 * Reads, measures and writes single characters in numbered character codes, and fills the tables
 * that link code pages to UTF-16. ReadCharCodeChar does the decoding; the functions that decode,
 * step, count or convert strings are built on it. For the table codes its values are raw code-page
 * values, not Unicode, and need a table to be mapped. Writing goes through EncodedLength, then
 * EncodeInto. A table has to be built before it is looked up, since GetCodePageTable does not
 * build it. InitCharCodes chooses the default codes from the platform's OEM code page.
 */
#include "Core/RzCharCode.h"

#include <mutex>

#include "Core/RzPlatform.h"

namespace ReRaz {

namespace {

// Built byte by byte, so p needs no alignment and the host's byte order does not matter: bytes 41
// 30 give 0x3041 little-endian and 0x4130 big-endian.
inline uint32_t Load16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t)p[0] << 8 | p[1] : (uint32_t)p[1] << 8 | p[0];
}

inline uint32_t Load32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
                   : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

// The gap from 0xA0 to 0xDF holds single-byte characters: 0x83 leads a pair, 0xB1 stands alone.
inline bool IsShiftJisLead(uint32_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Length of a UTF-8 character from its first byte; -1 when it cannot start one.
inline int Utf8Length(uint32_t b) {
  // Continuation bytes (0x80 to 0xBF), 0xFE and 0xFF match no test and give -1. The 5 and 6 byte
  // forms are accepted, which allows values up to 0x7FFFFFFF.
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  if ((b & 0xFC) == 0xF8) return 5;
  if ((b & 0xFE) == 0xFC) return 6;
  return -1;
}

}  // namespace

int GetCharUnitSize(CharCodeId code) {
  switch (code) {
    case 932: case 936: case 949: case 950: case 1252: case 32764: case 32765: case 65001:
      return 1;
    case 1200: case 1201:
      return 2;
    case 32766: case 32767:
      return 4;
    default:
      return -1;
  }
}

bool IsUnicodeCharCode(CharCodeId code) {
  return code == 1200 || code == 1201 || code == 32766 || code == 32767 || code == 65001;
}

// Code 32765 is in neither this list nor the one above: its bytes are used as values directly and
// it has no table.
bool IsTableCharCode(CharCodeId code) {
  return code == 932 || code == 936 || code == 949 || code == 950 || code == 1252 || code == 32764;
}

// Judges by the first unit alone and does not look for a terminator behind it; a terminator itself
// counts as one unit. The result can be -1, so test it before adding it to a pointer.
int GetCharByteLength(const void* p, CharCodeId code) {
  const auto* b = static_cast<const uint8_t*>(p);
  switch (code) {
    case 932: return IsShiftJisLead(b[0]) ? 2 : 1;
    case 936: case 949: case 950: return b[0] >= 0x80 ? 2 : 1;
    case 1252: case 32764: case 32765: return 1;
    case 1200: case 1201: {
      const uint32_t u = Load16(b, code == 1201);
      return (u >= 0xD800 && u <= 0xDBFF) ? 4 : 2;
    }
    case 32766: case 32767: return 4;
    case 65001: return Utf8Length(b[0]);
    default: return -1;
  }
}

// Writes the outputs only when it returns kCharRead, and each may be null. Units are bytes for the
// byte codes, 16-bit units for 1200 and 1201: a surrogate pair gives 4 bytes and 2 units.
CharReadStatus ReadCharCodeChar(const void* p, CharCodeId code, uint32_t* value, int* bytes,
                                int* units) {
  const auto* b = static_cast<const uint8_t*>(p);
  uint32_t v = 0;
  int n = 0, u = 0;
  switch (code) {
    case 932: case 936: case 949: case 950:
      if (b[0] == 0) return kCharEnd;
      if (code == 932 ? IsShiftJisLead(b[0]) : b[0] >= 0x80) {
        // A zero here is the string's terminator. Taking it as the second byte would send callers
        // past the end.
        if (b[1] == 0) return kCharCutShort;
        v = (uint32_t)b[0] << 8 | b[1];
        n = 2; u = 2;
      } else {
        v = b[0]; n = 1; u = 1;
      }
      break;
    case 1252: case 32764: case 32765:
      if (b[0] == 0) return kCharEnd;
      v = b[0]; n = 1; u = 1;
      break;
    case 1200: case 1201: {
      const bool be = code == 1201;
      const uint32_t first = Load16(b, be);
      if (first == 0) return kCharEnd;
      if (first >= 0xD800 && first <= 0xDBFF) {
        const uint32_t second = Load16(b + 2, be);
        if (second == 0) return kCharCutShort;
        // D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, plus 0x10000 = 0x1F600.
        v = (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
        n = 4; u = 2;
      } else {
        v = first; n = 2; u = 1;
      }
      break;
    }
    case 32766: case 32767:
      v = Load32(b, code == 32767);
      if (v == 0) return kCharEnd;
      n = 4; u = 1;
      break;
    case 65001: {
      if (b[0] == 0) return kCharEnd;
      n = Utf8Length(b[0]);
      if (n < 0) return kCharInvalid;
      // Payload bits of the first byte: 7, 5, 4, 3, 2 or 1 by the length.
      static const uint8_t kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
      v = b[0] & kLeadMask[n];
      // Following bytes are not checked to be continuation bytes, but a zero
      // among them is the terminator and ends the string here.
      for (int i = 1; i < n; ++i) {
        if (b[i] == 0) return kCharCutShort;
        // E3 81 82 starts as 3, becomes 0xC1, then 0x3042.
        v = v << 6 | (b[i] & 0x3F);
      }
      u = n;
      break;
    }
    default:
      return kCharInvalid;
  }
  if (value) *value = v;
  if (bytes) *bytes = n;
  if (units) *units = u;
  return kCharRead;
}

// Sets byteCount but adds to unitCounter, so one counter can run over a whole string. A return of
// 0 is the end when byteCount is the unit size, and a cut or invalid character when it is 0; a
// loop must stop there, as it would not advance.
uint32_t DecodeCharCodeAt(const void* p, CharCodeId code, int* byteCount, int* unitCounter) {
  uint32_t v = 0;
  int n = 0, u = 0;
  switch (ReadCharCodeChar(p, code, &v, &n, &u)) {
    case kCharRead:
      if (byteCount) *byteCount = n;
      if (unitCounter) *unitCounter += u;
      return v;
    case kCharEnd:
      if (byteCount) *byteCount = GetCharUnitSize(code);
      return 0;
    default:
      if (byteCount) *byteCount = 0;
      return 0;
  }
}

uint32_t DecodeCharCode(const void* p, CharCodeId code, int* byteCount) {
  return DecodeCharCodeAt(p, code, byteCount, nullptr);
}

const void* GetCharPointerAt(const void* s, CharCodeId code, int n) {
  const auto* p = static_cast<const uint8_t*>(s);
  for (int i = 0; i < n; ++i) {
    uint32_t v;
    int bytes;
    // A value of 0 can come with kCharRead: the UTF-8 bytes C0 80 decode to it. It counts as the
    // end here, as in the loops below. With n equal to the string's length the result points at
    // the terminator; beyond that it is null.
    if (ReadCharCodeChar(p, code, &v, &bytes, nullptr) != kCharRead || v == 0) return nullptr;
    p += bytes;
  }
  return p;
}

int CountCharCodeChars(const void* s, CharCodeId code) {
  const auto* p = static_cast<const uint8_t*>(s);
  int count = 0;
  uint32_t v;
  int bytes;
  // A cut or invalid character ends the count just as the terminator does.
  while (ReadCharCodeChar(p, code, &v, &bytes, nullptr) == kCharRead && v != 0) {
    p += bytes;
    ++count;
  }
  return count;
}

namespace {

// Bytes needed for a value in the code; 0 when the code cannot hold it.
int EncodedLength(uint32_t value, CharCodeId code) {
  switch (code) {
    case 32766: case 32767: return 4;
    case 65001:
      // Each limit is the payload of that length: 7, 11, 16, 21, 26 and 31 bits.
      if (value <= 0x7F) return 1;
      if (value <= 0x7FF) return 2;
      if (value <= 0xFFFF) return 3;
      if (value <= 0x1FFFFF) return 4;
      if (value <= 0x3FFFFFF) return 5;
      if (value <= 0x7FFFFFFF) return 6;
      return 0;
    case 1200: case 1201:
      if (value > 0x10FFFF) return 0;
      return value < 0x10000 ? 2 : 4;
    case 932: case 936: case 949: case 950:
      // The value must already be in the code page, lead byte high: 0x82A0 takes two bytes, 0x41
      // one.
      return value >= 256 ? 2 : 1;
    case 1252: case 32764: case 32765:
      return 1;
    default:
      return 0;
  }
}

void Store16(uint8_t* d, uint32_t u, bool bigEndian) {
  if (bigEndian) {
    d[0] = (uint8_t)(u >> 8); d[1] = (uint8_t)u;
  } else {
    d[0] = (uint8_t)u; d[1] = (uint8_t)(u >> 8);
  }
}

// Needs the nonzero length EncodedLength gave for the same value and code, and that much room at
// d; it checks neither.
void EncodeInto(uint32_t value, CharCodeId code, int length, uint8_t* d) {
  switch (code) {
    case 32766:
      d[0] = (uint8_t)value; d[1] = (uint8_t)(value >> 8);
      d[2] = (uint8_t)(value >> 16); d[3] = (uint8_t)(value >> 24);
      break;
    case 32767:
      d[0] = (uint8_t)(value >> 24); d[1] = (uint8_t)(value >> 16);
      d[2] = (uint8_t)(value >> 8); d[3] = (uint8_t)value;
      break;
    case 65001: {
      if (length == 1) {
        d[0] = (uint8_t)value;
        break;
      }
      static const uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
      // Filled from the back, six bits at a time, until the rest fits beside the lead bits: 0x3042
      // gives 82, then 81, and the remaining 3 makes E3.
      for (int i = length - 1; i > 0; --i) {
        d[i] = (uint8_t)(0x80 | (value & 0x3F));
        value >>= 6;
      }
      d[0] = (uint8_t)(kLead[length] | value);
      break;
    }
    case 1200: case 1201: {
      const bool be = code == 1201;
      if (length == 2) {
        Store16(d, value, be);
      } else {
        // 0x1F600 gives 0xF600 >> 10 = 0x3D, so D83D, then DE00. The low half needs no
        // subtraction, because 0x10000 has no bits in the low ten.
        Store16(d, 0xD800 | ((value - 0x10000) >> 10), be);
        Store16(d + 2, 0xDC00 | (value & 0x3FF), be);
      }
      break;
    }
    case 932: case 936: case 949: case 950:
      if (length == 2) {
        d[0] = (uint8_t)(value >> 8); d[1] = (uint8_t)value;
      } else {
        d[0] = (uint8_t)value;
      }
      break;
    default:
      d[0] = (uint8_t)value;
      break;
  }
}

}  // namespace

// A null destination only measures, though the size is still checked. 0 means that the code cannot
// hold the value or that the room is too small; nothing is written then.
int EncodeCharCode(uint32_t value, CharCodeId code, void* destination, size_t destinationSize) {
  const int length = EncodedLength(value, code);
  if (length == 0 || destinationSize < (size_t)length) return 0;
  if (destination) EncodeInto(value, code, length, static_cast<uint8_t*>(destination));
  return length;
}

// Takes no size: the destination needs room for the longest form, up to 6 bytes in code 65001.
int WriteCharCodeChar(uint32_t value, CharCodeId code, void* destination) {
  const int length = EncodedLength(value, code);
  if (length != 0 && destination) EncodeInto(value, code, length, static_cast<uint8_t*>(destination));
  return length;
}

// Returns bytes, not characters, with the terminator included: "AB" gives 12. Call it with a null
// output first to learn the size needed. An unknown code gives an empty string, 4 bytes.
size_t ConvertToCodePoints(const void* s, CharCodeId code, uint32_t* output) {
  const auto* p = static_cast<const uint8_t*>(s);
  size_t count = 0;
  uint32_t v;
  int bytes;
  if (GetCharUnitSize(code) > 0) {
    while (ReadCharCodeChar(p, code, &v, &bytes, nullptr) == kCharRead && v != 0) {
      if (output) output[count] = v;
      p += bytes;
      ++count;
    }
  }
  if (output) output[count] = 0;
  return 4 * (count + 1);
}

// ---- Code-page tables ------------------------------------------------------

namespace {

CodePageTable g_Table932, g_Table936, g_Table949, g_Table950, g_Table1252, g_Table32764;
std::once_flag g_Once932, g_Once936, g_Once949, g_Once950, g_Once1252, g_Once32764;

enum class Candidates { ShiftJis, DoubleByte, SingleByte };

// Asks the platform for every candidate value of the code page; values are
// visited in increasing order so the highest value wins in fromUnicode.
void FillTable(CodePageTable& table, uint32_t codePage, Candidates candidates) {
  const uint32_t last = candidates == Candidates::SingleByte ? 255 : 65535;
  for (uint32_t v = 0; v <= last; ++v) {
    char source[3];
    if (v < 256) {
      source[0] = (char)v;
      source[1] = 0;
    } else {
      if (candidates == Candidates::ShiftJis && !IsShiftJisLead(v >> 8)) continue;
      // A zero second byte would end the source string early and make the pair look like its lead
      // byte alone.
      if (candidates == Candidates::DoubleByte && (v & 0xFF) == 0) continue;
      source[0] = (char)(v >> 8);
      source[1] = (char)(v & 0xFF);
      source[2] = 0;
    }
    WChar out[8] = {};
    const int n = Platform::MultiByteToWide(codePage, 8 /* fail on invalid input */, source, -1,
                                            out, 8);
    // The count includes the terminator, so 2 means exactly one unit; a pair read as two separate
    // characters gives 3 and is refused.
    const bool accepted = candidates == Candidates::DoubleByte ? n == 2 : n != 0;
    if (!accepted) continue;
    const uint16_t unit = (uint16_t)out[0];
    // For v = 0x82A0 in 932 the bytes 82 A0 convert to 0x3042, so toUnicode[0x82A0] = 0x3042 and
    // fromUnicode[0x3042] = 0x82A0.
    table.toUnicode[v] = unit;
    table.fromUnicode[unit] = (uint16_t)v;
  }
}

// The built flag is set last; call_once publishes the filled table to every
// thread that goes through the same builder.
void Finish(CodePageTable& table) { __atomic_store_n(&table.built, 1u, __ATOMIC_RELEASE); }

}  // namespace

// Callers that arrive during the build wait in call_once until the table is full; later calls
// return without filling it again. The other builders work alike, each with its own flag.
void BuildTable932() {
  std::call_once(g_Once932, [] {
    FillTable(g_Table932, 932, Candidates::ShiftJis);
    Finish(g_Table932);
  });
}

void BuildTable936() {
  std::call_once(g_Once936, [] {
    FillTable(g_Table936, 936, Candidates::DoubleByte);
    Finish(g_Table936);
  });
}

void BuildTable949() {
  std::call_once(g_Once949, [] {
    FillTable(g_Table949, 949, Candidates::DoubleByte);
    Finish(g_Table949);
  });
}

void BuildTable950() {
  std::call_once(g_Once950, [] {
    FillTable(g_Table950, 950, Candidates::DoubleByte);
    Finish(g_Table950);
  });
}

void BuildTable1252() {
  std::call_once(g_Once1252, [] {
    FillTable(g_Table1252, 1252, Candidates::SingleByte);
    Finish(g_Table1252);
  });
}

void BuildTable32764() {
  std::call_once(g_Once32764, [] {
    // ISO-8859-15 is code page 1252 with eight positions replaced; the
    // fromUnicode entries 1252 wrote for the replaced Latin-1 characters stay.
    FillTable(g_Table32764, 1252, Candidates::SingleByte);
    static const uint16_t kPatch[8][2] = {
        {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
        {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
    };
    // Must follow FillTable, which would overwrite it. For 0xA4, toUnicode changes to 0x20AC, and
    // fromUnicode[0x20AC] changes from 1252's 0x80 to 0xA4.
    for (const auto& p : kPatch) {
      g_Table32764.toUnicode[p[0]] = p[1];
      g_Table32764.fromUnicode[p[1]] = p[0];
    }
    Finish(g_Table32764);
  });
}

void BuildCodePageTable(CharCodeId code) {
  switch (code) {
    case 932: BuildTable932(); break;
    case 936: BuildTable936(); break;
    case 949: BuildTable949(); break;
    case 950: BuildTable950(); break;
    case 1252: BuildTable1252(); break;
    case 32764: BuildTable32764(); break;
    default: break;
  }
}

// Returns the table's address whether or not it is filled, so call BuildCodePageTable for the code
// first. Null means the code has no table.
const CodePageTable* GetCodePageTable(CharCodeId code) {
  switch (code) {
    case 932: return &g_Table932;
    case 936: return &g_Table936;
    case 949: return &g_Table949;
    case 950: return &g_Table950;
    case 1252: return &g_Table1252;
    case 32764: return &g_Table32764;
    default: return nullptr;
  }
}

// ---- Default codes ---------------------------------------------------------

void InitCharCodes() {
  // A nonzero character set id means a choice was already made, which must not be overwritten.
  if (GetCharSetId() != 0) return;
  SetWideCharCode(1200);
  CharCodeId narrow = 932;
  switch (Platform::GetOemCodePage()) {
    case 1252: narrow = 1252; break;
    case 950: narrow = 950; break;
    case 936: narrow = 936; break;
    case 949: narrow = 949; break;
    // Other OEM code pages, such as 437, keep 932.
    default: break;
  }
  // Also sets a nonzero character set id, which makes a second InitCharCodes return at the top.
  SetNarrowCharCodeCore(narrow);
}

}  // namespace ReRaz
