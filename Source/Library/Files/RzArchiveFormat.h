// The bytes of the engine's archive format (".DIZ" files and built-in
// archive images), shared by the engine's reader and the packing tool
// (tools/rzpack) so that the format is written down once.
//
// Layout: a 64-byte header (never scrambled), the table block (names, then
// the file table of 72-byte entries, then the directory table of 32-byte
// entries) and the file data. Integers are little-endian.
//
// Like RzCodec.cpp, RzArchiveFormat.cpp depends on nothing else in the engine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ReRaz {

constexpr uint16_t kArchiveMagic = 0x5844;  // "DX"
constexpr uint16_t kArchiveVersion = 8;
constexpr size_t kArchiveHeaderSize = 64;
constexpr size_t kArchiveFileEntrySize = 72;
constexpr size_t kArchiveDirEntrySize = 32;
constexpr uint64_t kArchiveNone = ~0ull;  // "not packed", "no parent"
constexpr uint64_t kArchiveAttrDirectory = 0x10;
constexpr uint8_t kArchiveFlagNotScrambled = 1;
constexpr uint8_t kArchiveFlagTableUnpacked = 2;
constexpr uint8_t kArchiveSpanWhole = 255;
constexpr size_t kArchiveKeySize = 7;
constexpr size_t kArchiveKeyStringMax = 63;
constexpr size_t kArchiveKeyNamesMax = 2040;
// Longest archive key string followed by the longest run of names.
constexpr size_t kArchiveFileKeyStringMax = kArchiveKeyStringMax + kArchiveKeyNamesMax;

struct ArchiveHeader {
  uint16_t magic;
  uint16_t version;
  uint32_t tableSize;        // the table block unscrambled and unpacked
  uint64_t dataPosition;     // file offset data offsets count from
  uint64_t tablePosition;    // file offset of the stored table block
  uint64_t fileTableOffset;  // within the table block
  uint64_t dirTableOffset;   // within the table block
  int32_t charCode;          // CharCodeId of the names
  uint8_t flags;
  uint8_t huffmanSpanKb;     // 255: whole data
};

struct ArchiveFileEntry {
  uint64_t nameOffset;    // into the table block
  uint64_t attributes;    // 0x10: directory
  uint64_t creationTime;  // Windows file times, UTC
  uint64_t accessTime;    // not read by the engine
  uint64_t writeTime;
  uint64_t dataOffset;    // file: from the data position; directory: its directory entry
  uint64_t dataSize;
  uint64_t lzSize;        // kArchiveNone when not LZ-packed
  uint64_t huffmanSize;   // kArchiveNone when not Huffman-coded
};

struct ArchiveDirEntry {
  uint64_t fileEntryOffset;  // its own file entry, within the file table
  uint64_t parentOffset;     // within the directory table; kArchiveNone for the root
  uint64_t entryCount;
  uint64_t firstEntryOffset; // within the file table; entries at 72-byte steps
};

inline uint64_t ReadLe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
inline uint32_t ReadLe32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint16_t ReadLe16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline void WriteLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
inline void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
inline void WriteLe16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

void ReadArchiveHeader(const uint8_t bytes[kArchiveHeaderSize], ArchiveHeader* header);
void WriteArchiveHeader(const ArchiveHeader& header, uint8_t bytes[kArchiveHeaderSize]);
void ReadArchiveFileEntry(const uint8_t* bytes, ArchiveFileEntry* entry);
void WriteArchiveFileEntry(const ArchiveFileEntry& entry, uint8_t* bytes);
void ReadArchiveDirEntry(const uint8_t* bytes, ArchiveDirEntry* entry);
void WriteArchiveDirEntry(const ArchiveDirEntry& entry, uint8_t* bytes);

// The names' code an archive is read with: its header's code when the format
// allows it, else 932.
int32_t ArchiveNameCode(int32_t headerCode);
// Bytes of one code unit of a names' code (1, 2 or 4).
int ArchiveNameUnitSize(int32_t code);
// Bytes of the character at p (at most left), for stepping over names.
size_t ArchiveNameCharLength(const uint8_t* p, size_t left, int32_t code);
// The ASCII value of the character of len bytes at p, or 0 when it is not
// an ASCII character.
uint32_t ArchiveNameAscii(const uint8_t* p, size_t len, int32_t code);

// A name entry: u16 n, u16 check value (16-bit sum of the upper-case bytes),
// the upper-case form and the display form, 4n bytes each, zero-filled.
// n = floor((L + 4) / 4) for a name of L bytes.
inline uint32_t ArchiveNameUnits(size_t nameBytes) { return (uint32_t)((nameBytes + 4) / 4); }
// Writes the packed upper-case form of a name of length bytes (a-z become
// A-Z character by character, every other character stays) into out, zero
// filled to 4n bytes. Returns n, or 0 when the form does not fit outSize or
// n does not fit 16 bits. check gets the check value.
uint32_t PackArchiveNameBytes(const uint8_t* name, size_t length, int32_t code, uint8_t* out,
                              size_t outSize, uint16_t* check);
// Bytes of a name form up to its zero character (whole units of the code).
size_t ArchiveNameLength(const uint8_t* form, size_t formBytes, int32_t code);

// Stored bytes of a file's data: the data itself, its LZ stream, or its
// Huffman stream plus the bytes the span rule leaves unchanged. False when
// the sizes overflow or do not fit together (a Huffman stream whose input
// could not be the LZ stream or the data).
bool ArchiveStoredSize(const ArchiveFileEntry& entry, uint8_t spanKb, uint64_t* stored);

// ---- Scrambling --------------------------------------------------------
// The default key string: a build setting (RZ_ARCHIVE_DEFAULT_KEY) shared by
// the engine and the packing tool. Never shown anywhere.
const char* ArchiveDefaultKeyString();
// The archive key string of an open: the given string cut to 63 bytes, or the
// default; one shorter than 4 bytes gets the default appended. Returns its
// length; out holds 64 bytes.
size_t MakeArchiveKeyString(const char* given, char out[kArchiveKeyStringMax + 1]);
// The key string of one file: the archive key string, then the upper-case
// names of the file and of its enclosing folders innermost first, root
// excluded, each without its zero padding; at most 2040 bytes of names (cut
// there). out holds kArchiveFileKeyStringMax bytes.
// Start and Append build it piece by piece (nameBytes counts the names so
// far); each returns the new length.
size_t StartArchiveFileKeyString(const char* archiveKeyString, size_t archiveKeyLength, uint8_t* out,
                                 size_t* nameBytes);
size_t AppendArchiveFileKeyName(uint8_t* out, size_t length, size_t* nameBytes, const uint8_t* name,
                                size_t nameLength);
// The whole string at once; names[0] is the file's upper-case form.
size_t BuildArchiveFileKeyString(const char* archiveKeyString, size_t archiveKeyLength,
                                 const uint8_t* const* names, const size_t* nameLengths,
                                 int nameCount, uint8_t* out);
// The 7-byte key: CRC-32 of the even-indexed bytes (key bytes 0-3, least
// significant first) and of the odd-indexed bytes (key bytes 4-6). A length of
// 0 measures the string up to its first zero byte.
void DeriveArchiveKey(const void* keyString, size_t length, uint8_t key[kArchiveKeySize]);
// XOR with key[(phase + i) % 7] for byte i; its own inverse.
void XorArchiveBytes(void* bytes, size_t count, uint64_t phase, const uint8_t key[kArchiveKeySize]);

}  // namespace ReRaz
