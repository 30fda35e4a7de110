/*
 * Translates the archive's header, file entries and directory entries between bytes and structs,
 * handles names in their several codes, works out how many bytes a file's data takes up in
 * storage, and makes the key that scrambles it. A file's key takes shape in a fixed order: its
 * string is started from the archive key string, names are appended, the key is derived from the
 * result, and the XOR step applies that key. No function keeps anything between calls, so the
 * order and the running lengths are the caller's to carry.
 */
#include "Files/RzArchiveFormat.h"

#include "RzArchiveKey.h"
#include "Core/RzCodec.h"

// The build generates the key string's header (cmake/HostTools.cmake) for the
// engine and the packing tool alike; there is no fallback value in the sources.
#ifndef RZ_ARCHIVE_DEFAULT_KEY
#error "RZ_ARCHIVE_DEFAULT_KEY must be defined by the build"
#endif

namespace ReRaz {

// Takes the values as stored and judges none of them, so magic, version and offsets are for the
// caller to check. Bytes 45 to 47 and 49 to 63 belong to no field and are skipped.
void ReadArchiveHeader(const uint8_t bytes[kArchiveHeaderSize], ArchiveHeader* h) {
  h->magic = ReadLe16(bytes);
  h->version = ReadLe16(bytes + 2);
  h->tableSize = ReadLe32(bytes + 4);
  h->dataPosition = ReadLe64(bytes + 8);
  h->tablePosition = ReadLe64(bytes + 16);
  h->fileTableOffset = ReadLe64(bytes + 24);
  h->dirTableOffset = ReadLe64(bytes + 32);
  h->charCode = (int32_t)ReadLe32(bytes + 40);
  h->flags = bytes[44];
  h->huffmanSpanKb = bytes[48];
}

void WriteArchiveHeader(const ArchiveHeader& h, uint8_t bytes[kArchiveHeaderSize]) {
  // Clears the whole header first, so the bytes no field covers are written as zero and not as
  // leftover memory.
  for (size_t i = 0; i < kArchiveHeaderSize; ++i) bytes[i] = 0;
  WriteLe16(bytes, h.magic);
  WriteLe16(bytes + 2, h.version);
  WriteLe32(bytes + 4, h.tableSize);
  WriteLe64(bytes + 8, h.dataPosition);
  WriteLe64(bytes + 16, h.tablePosition);
  WriteLe64(bytes + 24, h.fileTableOffset);
  WriteLe64(bytes + 32, h.dirTableOffset);
  WriteLe32(bytes + 40, (uint32_t)h.charCode);
  bytes[44] = h.flags;
  bytes[48] = h.huffmanSpanKb;
}

// Needs 72 readable bytes, the last field ending at 64 + 8. Going field by field keeps the layout
// independent of the host's byte order and struct padding.
void ReadArchiveFileEntry(const uint8_t* b, ArchiveFileEntry* e) {
  e->nameOffset = ReadLe64(b);
  e->attributes = ReadLe64(b + 8);
  e->creationTime = ReadLe64(b + 16);
  e->accessTime = ReadLe64(b + 24);
  e->writeTime = ReadLe64(b + 32);
  e->dataOffset = ReadLe64(b + 40);
  e->dataSize = ReadLe64(b + 48);
  e->lzSize = ReadLe64(b + 56);
  e->huffmanSize = ReadLe64(b + 64);
}

void WriteArchiveFileEntry(const ArchiveFileEntry& e, uint8_t* b) {
  WriteLe64(b, e.nameOffset);
  WriteLe64(b + 8, e.attributes);
  WriteLe64(b + 16, e.creationTime);
  WriteLe64(b + 24, e.accessTime);
  WriteLe64(b + 32, e.writeTime);
  WriteLe64(b + 40, e.dataOffset);
  WriteLe64(b + 48, e.dataSize);
  WriteLe64(b + 56, e.lzSize);
  WriteLe64(b + 64, e.huffmanSize);
}

void ReadArchiveDirEntry(const uint8_t* b, ArchiveDirEntry* e) {
  e->fileEntryOffset = ReadLe64(b);
  e->parentOffset = ReadLe64(b + 8);
  e->entryCount = ReadLe64(b + 16);
  e->firstEntryOffset = ReadLe64(b + 24);
}

void WriteArchiveDirEntry(const ArchiveDirEntry& e, uint8_t* b) {
  WriteLe64(b, e.fileEntryOffset);
  WriteLe64(b + 8, e.parentOffset);
  WriteLe64(b + 16, e.entryCount);
  WriteLe64(b + 24, e.firstEntryOffset);
}

// A code added here may also need its unit size, lead bytes and ASCII test in the functions below,
// whose default branches treat a code as single bytes.
int32_t ArchiveNameCode(int32_t code) {
  switch (code) {
    case 932: case 936: case 949: case 950: case 1200: case 1201: case 1252:
    case 32764: case 32766: case 32767: case 65001:
      return code;
    default:
      return 932;
  }
}

int ArchiveNameUnitSize(int32_t code) {
  switch (code) {
    case 1200: case 1201: return 2;
    case 32766: case 32767: return 4;
    default: return 1;
  }
}

// In the Unicode codes an ASCII value is never part of a longer character,
// so stepping unit by unit finds every a-z and separator; the two-byte codes
// step over a lead byte with its trail byte, which may look like ASCII.
size_t ArchiveNameCharLength(const uint8_t* p, size_t left, int32_t code) {
  if (left == 0) return 0;
  const int unit = ArchiveNameUnitSize(code);
  // A name cut off inside a unit yields the bytes that remain, so the caller never steps past its
  // end.
  if (unit > 1) return left < (size_t)unit ? left : (size_t)unit;
  const uint8_t b = p[0];
  bool lead = false;
  // In 932 the bytes 0xA0 to 0xDF stand alone, hence the gap. The pair 0x95 0x5C is one character,
  // so its second byte is not taken for a backslash.
  if (code == 932) lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  else if (code == 936 || code == 949 || code == 950) lead = b >= 0x81 && b <= 0xFE;
  // A lead byte with nothing after it counts as one byte.
  return lead && left >= 2 ? 2 : 1;
}

// Expects the length ArchiveNameCharLength gave. For code 1201 the bytes 00 61 give 0x61, while 30
// 61 give 0 because the high byte is set.
uint32_t ArchiveNameAscii(const uint8_t* p, size_t len, int32_t code) {
  switch (code) {
    case 1200: return len == 2 && p[1] == 0 && p[0] < 0x80 ? p[0] : 0;
    case 1201: return len == 2 && p[0] == 0 && p[1] < 0x80 ? p[1] : 0;
    case 32766: return len == 4 && !p[1] && !p[2] && !p[3] && p[0] < 0x80 ? p[0] : 0;
    case 32767: return len == 4 && !p[0] && !p[1] && !p[2] && p[3] < 0x80 ? p[3] : 0;
    default: return len == 1 && p[0] < 0x80 ? p[0] : 0;
  }
}

uint32_t PackArchiveNameBytes(const uint8_t* name, size_t length, int32_t code, uint8_t* out,
                              size_t outSize, uint16_t* check) {
  // n always leaves room for a zero character: 3 bytes give n = 1 with one zero byte, 4 bytes give
  // n = 2 with four. As n is at least 1, a return of 0 can only mean failure.
  const uint32_t n = ArchiveNameUnits(length);
  if (n > 0xFFFF || (uint64_t)n * 4 > outSize) return 0;
  // Wraps at 16 bits. The name "ab" sums to 0x41 + 0x42 = 0x83; the zero fill would add nothing.
  uint16_t sum = 0;
  size_t i = 0;
  while (i < length) {
    const size_t len = ArchiveNameCharLength(name + i, length - i, code);
    const uint32_t ascii = ArchiveNameAscii(name + i, len, code);
    for (size_t k = 0; k < len; ++k) {
      uint8_t b = name[i + k];
      // The ASCII byte of the unit is the one that changes.
      if (ascii >= 'a' && ascii <= 'z' && b == ascii) b = (uint8_t)(b - 0x20);
      out[i + k] = b;
      sum = (uint16_t)(sum + b);
    }
    i += len;
  }
  for (size_t k = length; k < (size_t)n * 4; ++k) out[k] = 0;
  if (check) *check = sum;
  return n;
}

// Tests whole units because a single zero byte may be half a character: "A" in code 1200 is 41 00,
// and a byte scan would stop at 1.
size_t ArchiveNameLength(const uint8_t* form, size_t formBytes, int32_t code) {
  const size_t unit = (size_t)ArchiveNameUnitSize(code);
  for (size_t i = 0; i + unit <= formBytes; i += unit) {
    bool zero = true;
    for (size_t k = 0; k < unit; ++k) zero = zero && form[i + k] == 0;
    if (zero) return i;
  }
  // Without a zero character the form counts as full, less a broken unit at its end.
  return formBytes - formBytes % unit;
}

bool ArchiveStoredSize(const ArchiveFileEntry& e, uint8_t spanKb, uint64_t* stored) {
  const bool lz = e.lzSize != kArchiveNone;
  const bool huffman = e.huffmanSize != kArchiveNone;
  if (!huffman) {
    *stored = lz ? e.lzSize : e.dataSize;
    return true;
  }
  // The Huffman stage runs after LZ, so its input is the LZ stream when there is one.
  const uint64_t n = lz ? e.lzSize : e.dataSize;
  const uint64_t part = HuffmanSpanPart(n, spanKb);
  if (part == n) {
    *stored = e.huffmanSize;
    return true;
  }
  // Only 2 * part bytes were coded and the rest is stored as it is. With n = 1000, part = 100 and
  // a Huffman size of 150, the stored size is 150 + 800 = 950.
  const uint64_t middle = n - 2 * part;
  // Compares before adding, since a wrapped sum would look like a small valid size.
  if (e.huffmanSize > ~0ull - middle) return false;
  *stored = e.huffmanSize + middle;
  return true;
}

const char* ArchiveDefaultKeyString() { return RZ_ARCHIVE_DEFAULT_KEY; }

size_t MakeArchiveKeyString(const char* given, char out[kArchiveKeyStringMax + 1]) {
  const char* source = given ? given : ArchiveDefaultKeyString();
  size_t length = 0;
  while (length < kArchiveKeyStringMax && source[length]) {
    out[length] = source[length];
    ++length;
  }
  // Reached by a short or empty given string: "ab" becomes "ab" followed by the default, still cut
  // at 63 bytes.
  if (length < 4) {
    const char* extra = ArchiveDefaultKeyString();
    for (size_t i = 0; extra[i] && length < kArchiveKeyStringMax; ++i) out[length++] = extra[i];
  }
  out[length] = 0;
  return length;
}

// Must run before the first append, as it sets the name count to zero. The output has no
// terminating zero, so the returned length has to be carried along.
size_t StartArchiveFileKeyString(const char* archiveKeyString, size_t archiveKeyLength, uint8_t* out,
                                 size_t* nameBytes) {
  if (archiveKeyLength > kArchiveKeyStringMax) archiveKeyLength = kArchiveKeyStringMax;
  for (size_t i = 0; i < archiveKeyLength; ++i) out[i] = (uint8_t)archiveKeyString[i];
  *nameBytes = 0;
  return archiveKeyLength;
}

size_t AppendArchiveFileKeyName(uint8_t* out, size_t length, size_t* nameBytes, const uint8_t* name,
                                size_t nameLength) {
  size_t take = nameLength;
  // The limit covers the names alone, not the key string before them. With 2035 bytes used, a
  // 10-byte name adds 5, and later names add none.
  if (take > kArchiveKeyNamesMax - *nameBytes) take = kArchiveKeyNamesMax - *nameBytes;
  for (size_t k = 0; k < take; ++k) out[length + k] = name[k];
  *nameBytes += take;
  return length + take;
}

size_t BuildArchiveFileKeyString(const char* archiveKeyString, size_t archiveKeyLength,
                                 const uint8_t* const* names, const size_t* nameLengths,
                                 int nameCount, uint8_t* out) {
  size_t nameBytes;
  size_t length = StartArchiveFileKeyString(archiveKeyString, archiveKeyLength, out, &nameBytes);
  for (int i = 0; i < nameCount; ++i)
    length = AppendArchiveFileKeyName(out, length, &nameBytes, names[i], nameLengths[i]);
  return length;
}

void DeriveArchiveKey(const void* keyString, size_t length, uint8_t key[kArchiveKeySize]) {
  const uint8_t* s = static_cast<const uint8_t*>(keyString);
  // Here the string must end in a zero byte, which the built file key strings do not have; those
  // need their length passed.
  if (length == 0) {
    while (s[length]) ++length;
  }
  uint8_t even[kArchiveFileKeyStringMax / 2 + 1];
  uint8_t odd[kArchiveFileKeyStringMax / 2 + 1];
  size_t evenCount = 0, oddCount = 0;
  // Must come before the split: 2103 bytes put 1052 into even, exactly its size.
  if (length > kArchiveFileKeyStringMax) length = kArchiveFileKeyStringMax;
  for (size_t i = 0; i < length; ++i) {
    // "ABCDE" splits into "ACE" and "BD".
    if (i & 1) odd[oddCount++] = s[i];
    else even[evenCount++] = s[i];
  }
  const uint32_t first = BuildCrc32Table(even, evenCount);
  const uint32_t second = BuildCrc32Table(odd, oddCount);
  for (int i = 0; i < 4; ++i) key[i] = (uint8_t)(first >> (8 * i));
  // Only three bytes of the second value fit the 7-byte key, so its top byte is dropped.
  for (int i = 0; i < 3; ++i) key[4 + i] = (uint8_t)(second >> (8 * i));
}

void XorArchiveBytes(void* bytes, size_t count, uint64_t phase, const uint8_t key[kArchiveKeySize]) {
  uint8_t* p = static_cast<uint8_t*>(bytes);
  // Lets data be processed in pieces: a piece starting at phase 10 begins with key[3], and the
  // next one needs the phase raised by the count already done.
  size_t k = (size_t)(phase % kArchiveKeySize);
  for (size_t i = 0; i < count; ++i) {
    p[i] ^= key[k];
    if (++k == kArchiveKeySize) k = 0;
  }
}

}  // namespace ReRaz
