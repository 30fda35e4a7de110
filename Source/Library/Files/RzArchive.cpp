// Open archives and the files inside them.
#include "Files/RzArchive.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Core/RzCodec.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Core/RzThread.h"

namespace ReRaz {

namespace {

std::atomic<uint64_t> g_tableLimit{kDefaultArchiveUnpackLimits.tableBytes};
std::atomic<uint64_t> g_packedRatio{kDefaultArchiveUnpackLimits.packedRatio};
std::atomic<uint64_t> g_packedFloor{kDefaultArchiveUnpackLimits.packedFloor};

// "<what> of <bytes> bytes is over the limit of <limit>".
void FormatOverLimit(char* text, size_t size, const char* what, uint64_t bytes, uint64_t limit) {
  std::snprintf(text, size, "%s of %" PRIu64 " bytes is over the limit of %" PRIu64, what, bytes, limit);
}

void LogReason(const char* reason) {
  char text[sizeof(ArchiveOpenFault::why) + 16];
  std::snprintf(text, sizeof text, "archive: %s\n", reason);
  AddLogNarrow(text);
}

void LogOverLimit(const char* what, uint64_t bytes, uint64_t limit) {
  char reason[sizeof(ArchiveOpenFault::why)];
  FormatOverLimit(reason, sizeof reason, what, bytes, limit);
  LogReason(reason);
}

// Why an open failed, as the steps of opening find it: `told.bad` when the
// archive's own bytes are at fault (rather than memory), and then what.
struct OpenFault {
  ArchiveOpenFault told{};
  bool overLimit = false;  // a size over its limit: `told.why` names the sizes
  bool Bad(const char* why) {
    told.bad = 1;
    std::snprintf(told.why, sizeof told.why, "%s", why);
    return false;
  }
  bool OverLimit(const char* what, uint64_t bytes, uint64_t limit) {
    told.bad = 1;
    FormatOverLimit(told.why, sizeof told.why, what, bytes, limit);
    overLimit = true;
    return false;
  }
  bool NoMemory() {
    told.bad = 0;
    told.why[0] = 0;
    return false;
  }
};

// ---- Table access. Every reader checks its range; the walk at open time
// checks the whole reachable tree once more, so later lookups never meet a
// field that does not hold.

uint64_t FileRegion(const ArchiveRecord* a) {
  // The region runs from the header's offset to the end of the unpacked table. An offset past the
  // end gives 0, not a wrapped difference, and FileEntryAt then refuses each entry.
  return a->header.fileTableOffset <= a->tableSize ? a->tableSize - a->header.fileTableOffset : 0;
}
uint64_t DirRegion(const ArchiveRecord* a) {
  return a->header.dirTableOffset <= a->tableSize ? a->tableSize - a->header.dirTableOffset : 0;
}

bool FileEntryAt(const ArchiveRecord* a, uint64_t offset, ArchiveFileEntry* e) {
  const uint64_t region = FileRegion(a);
  // Offsets are bytes from the start of the file table, not indexes. Comparing offset with region
  // first keeps region - offset from wrapping.
  if (!a->table || offset > region || region - offset < kArchiveFileEntrySize) return false;
  ReadArchiveFileEntry(a->table + a->header.fileTableOffset + offset, e);
  return true;
}

bool DirEntryAt(const ArchiveRecord* a, uint64_t offset, ArchiveDirEntry* d) {
  const uint64_t region = DirRegion(a);
  if (!a->table || offset > region || region - offset < kArchiveDirEntrySize) return false;
  ReadArchiveDirEntry(a->table + a->header.dirTableOffset + offset, d);
  return true;
}

// The name entry at offset: n, check value, the upper-case form (4n bytes)
// and the display form after it.
bool NameAt(const ArchiveRecord* a, uint64_t offset, uint32_t* n, uint16_t* check, const uint8_t** upper) {
  if (!a->table || offset > a->tableSize || a->tableSize - offset < 4) return false;
  const uint8_t* p = a->table + offset;
  *n = ReadLe16(p);
  *check = ReadLe16(p + 2);
  // Both forms take 4n bytes each after the 4-byte head, so n = 3 needs 24 more bytes. The product
  // is formed in 64 bits, so no n overflows it.
  if ((uint64_t)*n * 8 > a->tableSize - offset - 4) return false;
  *upper = p + 4;
  return true;
}

bool IsDirectory(const ArchiveFileEntry& e) { return (e.attributes & kArchiveAttrDirectory) != 0; }
bool IsPacked(const ArchiveFileEntry& e) { return e.lzSize != kArchiveNone || e.huffmanSize != kArchiveNone; }

// A name entry whose display form ends within its 4n bytes.
bool NameIsSound(const ArchiveRecord* a, uint64_t offset) {
  uint32_t n;
  uint16_t check;
  const uint8_t* upper;
  if (!NameAt(a, offset, &n, &check, &upper)) return false;
  // The length stops at 4n when no terminator is met, so a smaller one proves the terminator is
  // there. An entry with n = 0 fails this as well.
  return ArchiveNameLength(upper + 4 * (size_t)n, 4 * (size_t)n, a->nameCode) < 4 * (size_t)n;
}

// Walks every directory reachable from the root, checking each field on the
// way: entries inside the tables, names, each folder's entry and its parent
// link pointing back the way the walk came (so no cycle or shared folder
// passes), counts within the table, and each file's stored bytes within the
// archive. onFile(entry offset, entry, directory offset) sees every file.
template <class OnFile>
bool WalkArchiveTree(const ArchiveRecord* a, OnFile onFile) {
  const uint64_t maxDirs = DirRegion(a) / kArchiveDirEntrySize;
  const uint64_t maxEntries = FileRegion(a) / kArchiveFileEntrySize;
  ArchiveDirEntry root;
  ArchiveFileEntry own;
  if (!DirEntryAt(a, 0, &root) || root.parentOffset != kArchiveNone) return false;
  if (!FileEntryAt(a, root.fileEntryOffset, &own) || !IsDirectory(own) || own.dataOffset != 0 ||
      !NameIsSound(a, own.nameOffset))
    return false;
  // Folders waiting to be walked; the stack grows with the folders met, so
  // it never outgrows the entries (a table's size says nothing of them).
  uint64_t capacity = 64;
  uint64_t* stack = static_cast<uint64_t*>(RZ_ALLOC((size_t)capacity * sizeof(uint64_t)));
  if (!stack) return false;
  uint64_t depth = 0, pushed = 1, entries = 0;
  stack[depth++] = 0;
  bool ok = true;
  while (ok && depth > 0) {
    const uint64_t dirOffset = stack[--depth];
    ArchiveDirEntry dir;
    ok = DirEntryAt(a, dirOffset, &dir);
    if (!ok) break;
    const uint64_t region = FileRegion(a);
    // entries never exceeds maxEntries, so the subtraction cannot wrap. The running total bounds
    // the whole walk even when folders claim overlapping ranges: with room for 10 entries, a
    // folder of 6 and a second of 6 fail at the second.
    if (dir.entryCount > maxEntries - entries || dir.firstEntryOffset > region ||
        dir.entryCount > (region - dir.firstEntryOffset) / kArchiveFileEntrySize) {
      ok = false;
      break;
    }
    entries += dir.entryCount;
    for (uint64_t i = 0; ok && i < dir.entryCount; ++i) {
      const uint64_t offset = dir.firstEntryOffset + i * kArchiveFileEntrySize;
      ArchiveFileEntry e;
      ok = FileEntryAt(a, offset, &e) && NameIsSound(a, e.nameOffset);
      if (!ok) break;
      if (IsDirectory(e)) {
        // For a folder, dataOffset is a place in the directory table. The entry found there must
        // name this very file entry and this parent, and the count of pushed folders may not pass
        // what the table can hold.
        ArchiveDirEntry child;
        ok = DirEntryAt(a, e.dataOffset, &child) && child.fileEntryOffset == offset &&
             child.parentOffset == dirOffset && ++pushed <= maxDirs;
        // The stack doubles when full: 64, 128, 256. The new pointer is held apart, so on failure
        // the old block is still in stack and the RZ_FREE after the loop releases it.
        if (ok && depth == capacity) {
          uint64_t* grown = static_cast<uint64_t*>(RZ_REALLOC(stack, (size_t)(2 * capacity) * sizeof(uint64_t)));
          ok = grown != nullptr;
          if (ok) {
            stack = grown;
            capacity *= 2;
          }
        }
        if (ok) stack[depth++] = e.dataOffset;
        continue;
      }
      uint64_t stored;
      ok = ArchiveStoredSize(e, a->header.huffmanSpanKb, &stored);
      // A plain file stores exactly its data. For a packed one the Huffman stream has to lie
      // within the stored bytes, since OpenArchiveFile reads past it for the middle part.
      if (ok && !IsPacked(e)) ok = stored == e.dataSize;
      if (ok && e.huffmanSize != kArchiveNone) ok = e.huffmanSize <= stored;
      // start may wrap here, but it is used last, after the two comparisons before it have shown
      // that position and offset stay within the archive.
      const uint64_t start = a->header.dataPosition + e.dataOffset;
      ok = ok && a->header.dataPosition <= a->archiveSize &&
           e.dataOffset <= a->archiveSize - a->header.dataPosition && stored <= a->archiveSize - start;
      if (ok) ok = onFile(offset, e, dirOffset);
    }
  }
  RZ_FREE(stack);
  return ok;
}

// Bytes of the archive at position, from its file or its image.
bool ReadArchiveRange(ArchiveRecord* a, uint64_t position, void* out, uint64_t count) {
  // Written as a subtraction so that a huge count cannot wrap the sum: position 100 of 150 leaves
  // room for 50 bytes. Nothing is read unless the whole range fits.
  if (position > a->archiveSize || count > a->archiveSize - position) return false;
  if (a->image) {
    CopyBytes(out, a->image + position, (size_t)count);
    return true;
  }
  if (!a->file || SeekWinFileStream(a->file, (int64_t)position, kSeekSet) != 0) return false;
  return ReadWinFileStream(out, 1, (size_t)count, a->file) == count;
}

void FreeTable(ArchiveRecord* a) {
  if (a->table) RZ_FREE(a->table);
  a->table = nullptr;
  a->tableSize = 0;
}

// Reads the header at the start of the archive; false for anything but "DX"
// version 8.
bool TakeHeader(ArchiveRecord* a) {
  uint8_t bytes[kArchiveHeaderSize];
  if (a->archiveSize < kArchiveHeaderSize || !ReadArchiveRange(a, 0, bytes, 4)) return false;
  if (ReadLe16(bytes) != kArchiveMagic || ReadLe16(bytes + 2) != kArchiveVersion) return false;
  if (!ReadArchiveRange(a, 4, bytes + 4, kArchiveHeaderSize - 4)) return false;
  ReadArchiveHeader(bytes, &a->header);
  a->notScrambled = (a->header.flags & kArchiveFlagNotScrambled) ? 1 : 0;
  return true;
}

// Builds the unpacked table block and checks the tree; false with the fault.
bool BuildTable(ArchiveRecord* a, OpenFault* fault) {
  const ArchiveHeader& h = a->header;
  constexpr char kPastTheEnd[] = "the table block lies past the end";
  a->table = nullptr;
  a->tableSize = 0;
  if (h.tablePosition > a->archiveSize) return fault->Bad(kPastTheEnd);
  const uint64_t tableLimit = g_tableLimit.load(std::memory_order_relaxed);
  if (h.tableSize > tableLimit) return fault->OverLimit("the table block", h.tableSize, tableLimit);
  if (h.flags & kArchiveFlagTableUnpacked) {
    if (h.tableSize > a->archiveSize - h.tablePosition) return fault->Bad(kPastTheEnd);
    // From here the record owns the block, even on a failing return; the callers of FinishOpen
    // release it with FreeTable. One byte is asked for when the size is 0, so a null pointer can
    // mean lack of memory.
    a->table = static_cast<uint8_t*>(RZ_ALLOC(h.tableSize ? h.tableSize : 1));
    if (!a->table) return fault->NoMemory();
    a->tableSize = h.tableSize;
    if (!ReadArchiveRange(a, h.tablePosition, a->table, h.tableSize)) return fault->Bad(kPastTheEnd);
    if (!a->notScrambled) XorArchiveBytes(a->table, h.tableSize, 0, a->key);
  } else {
    // Huffman over LZ; the stored bytes run to the end of the archive, but
    // a table within the limit needs no more than four times it (an LZ
    // stream takes at most two bytes a byte, the Huffman code of a packed
    // table little more than a byte a byte) and the Huffman head.
    const uint64_t storedLimit = 4 * tableLimit + 4096;
    const uint64_t storedSize = a->archiveSize - h.tablePosition < storedLimit ? a->archiveSize - h.tablePosition
                                                                                : storedLimit;
    uint8_t* stored = static_cast<uint8_t*>(RZ_ALLOC(storedSize ? (size_t)storedSize : 1));
    if (!stored) return fault->NoMemory();
    bool ok = ReadArchiveRange(a, h.tablePosition, stored, storedSize);
    if (ok && !a->notScrambled) XorArchiveBytes(stored, (size_t)storedSize, 0, a->key);
    // Without an output buffer the decoder just reports the size it would produce, which is
    // compared with its bound before memory is taken. A failed read gives -1 and ends in the same
    // refusal.
    const int64_t lzSize = ok ? DecodeEngineHuffman(stored, (size_t)storedSize, nullptr, 0) : -1;
    uint8_t* lz = nullptr;
    // The LZ stream of the table can take at most two bytes a byte.
    if (lzSize >= 0 && (uint64_t)lzSize <= 2 * (uint64_t)h.tableSize + kLzHeadSize) {
      lz = static_cast<uint8_t*>(RZ_ALLOC(lzSize ? (size_t)lzSize : 1));
      if (!lz) {
        RZ_FREE(stored);
        return fault->NoMemory();
      }
      ok = DecodeEngineHuffman(stored, (size_t)storedSize, lz, (size_t)lzSize) == lzSize;
    } else {
      ok = false;
    }
    RZ_FREE(stored);
    // The LZ stream is checked whole before its output is allocated.
    ok = ok && DecodeEngineLz(lz, (size_t)lzSize, nullptr, 0) == (int64_t)h.tableSize;
    if (ok) {
      a->table = static_cast<uint8_t*>(RZ_ALLOC(h.tableSize ? h.tableSize : 1));
      if (!a->table) {
        RZ_FREE(lz);
        return fault->NoMemory();
      }
      a->tableSize = h.tableSize;
      ok = DecodeEngineLz(lz, (size_t)lzSize, a->table, h.tableSize) == (int64_t)h.tableSize;
    }
    if (lz) RZ_FREE(lz);
    if (!ok) return fault->Bad("the table block does not unpack");
  }
  a->rootDir = 0;
  if (!WalkArchiveTree(a, [](uint64_t, const ArchiveFileEntry&, uint64_t) { return true; }))
    return fault->Bad("the folders and files of the table do not hold together");
  return true;
}

// Has to run before FinishOpen, since BuildTable unscrambles the table with a->key, and after
// ClearArchiveRecord, which would wipe it. The string is kept because GetArchiveFileKey starts
// each file's key from it.
void SetKey(ArchiveRecord* a, const char* keyString) {
  a->keyLength = (int32_t)MakeArchiveKeyString(keyString, a->keyString);
  DeriveArchiveKey(a->keyString, (size_t)a->keyLength, a->key);
}

void StorePath(ArchiveRecord* a, const WChar* path) {
  a->path[0] = 0;
  if (path) CopyWideStringSized(a->path, sizeof a->path, path);
}

// Unscrambles (or scrambles back: the same operation) each file's stored
// bytes in the image.
void XorImageData(ArchiveRecord* a) {
  // The walk reads the table and not the image, so changing file data during it does not disturb
  // it. Table and key string must still be present, which is why CloseArchiveCore calls this
  // before FreeTable.
  WalkArchiveTree(a, [a](uint64_t offset, const ArchiveFileEntry& e, uint64_t dir) {
    uint64_t stored;
    ArchiveStoredSize(e, a->header.huffmanSpanKb, &stored);
    // Packed empty files still store their streams: the stored size decides.
    if (stored == 0) return true;
    uint8_t keyString[kArchiveFileKeyStringMax];
    uint8_t key[kArchiveKeySize];
    DeriveArchiveKey(keyString, GetArchiveFileKey(a, dir, offset, keyString), key);
    // The key stream starts at dataSize for a file's first stored byte; OpenArchiveFile and
    // ReadInArchiveFile use the same start, and the three have to agree.
    XorArchiveBytes(a->image + a->header.dataPosition + e.dataOffset, (size_t)stored, e.dataSize, key);
    return true;
  });
}

// Reads the header and builds the table; names are read in the header's
// code, from a file and from memory alike (the packing tool writes them in
// any code it offers). -1 with the fault.
int FinishOpen(ArchiveRecord* a, OpenFault* fault) {
  if (!TakeHeader(a)) {
    fault->Bad("not an archive of this engine's version");
    return -1;
  }
  a->nameCode = ArchiveNameCode(a->header.charCode);
  return BuildTable(a, fault) ? 0 : -1;
}

// Hands the fault to a caller that reports it. Without one, a size over its
// limit is still logged with its sizes: a limit is a setting, and what it
// refused must show.
void TellFault(const OpenFault& fault, ArchiveOpenFault* told) {
  if (told) *told = fault.told;
  else if (fault.overLimit) LogReason(fault.told.why);
}

// The end of a whole-file load: the data is checked and unscrambled once
// the read is done; false while it is still running.
bool FinishLoadIfIdle(ArchiveRecord* a, OpenFault* fault) {
  if (!a->loading) return true;
  if (!IdleCheckWinFile(a->loadStream)) return false;
  CloseWinFileStream(a->loadStream);
  a->loadStream = nullptr;
  a->loading = 0;
  // A bad image leaves the record without a table: nothing is found in it.
  if (FinishOpen(a, fault) != 0) {
    // The return is true because the load is over, not because it succeeded; callers tell a failed
    // one by a->table being null.
    FreeTable(a);
    return true;
  }
  if (!a->notScrambled) XorImageData(a);
  return true;
}

// ---- Names in the names' code.

size_t UnitSize(const ArchiveRecord* a) { return (size_t)ArchiveNameUnitSize(a->nameCode); }

// Bytes of a terminated string in the names' code, at most limit.
size_t StringBytes(const ArchiveRecord* a, const void* s, size_t limit) {
  return ArchiveNameLength(static_cast<const uint8_t*>(s), limit, a->nameCode);
}

bool IsSeparator(const ArchiveRecord* a, const uint8_t* p, size_t len, bool colon) {
  const uint32_t c = ArchiveNameAscii(p, len, a->nameCode);
  return c == '\\' || c == '/' || (colon && c == ':');
}

// The ASCII text in the names' code (terminated), for "." and "..".
size_t EncodeAscii(const ArchiveRecord* a, const char* text, uint8_t* out) {
  const size_t unit = UnitSize(a);
  const bool big = a->nameCode == 1201 || a->nameCode == 32767;
  size_t length = 0;
  for (const char* c = text;; ++c) {
    for (size_t k = 0; k < unit; ++k) out[length + k] = 0;
    // In a code taken as big-endian the character goes in the last byte of its unit. With two-byte
    // units ".." becomes 00 2E 00 2E 00 00 there and 2E 00 2E 00 00 00 otherwise; the result is 4,
    // terminator excluded.
    out[length + (big ? unit - 1 : 0)] = (uint8_t)*c;
    if (!*c) break;
    length += unit;
  }
  return length;
}

// Matching by the rules of the listing: "?" one character; a run of "*" up
// to the first occurrence of the character after it (no backtracking), or
// the rest at the end of the pattern.
bool MatchPattern(const ArchiveRecord* a, const uint8_t* name, size_t nameLength, const uint8_t* pattern,
                  size_t patternLength) {
  const int32_t code = a->nameCode;
  size_t n = 0, p = 0;
  while (p < patternLength) {
    size_t pl = ArchiveNameCharLength(pattern + p, patternLength - p, code);
    const uint32_t pc = ArchiveNameAscii(pattern + p, pl, code);
    if (pc == '*') {
      while (p < patternLength) {
        pl = ArchiveNameCharLength(pattern + p, patternLength - p, code);
        if (ArchiveNameAscii(pattern + p, pl, code) != '*') break;
        p += pl;
      }
      // A trailing star takes whatever is left, an empty rest included.
      if (p >= patternLength) return true;
      pl = ArchiveNameCharLength(pattern + p, patternLength - p, code);
      // The name moves on to the first place where the next pattern character occurs, and the
      // match goes on from there for good. "*.PNG" therefore does not match "A.B.PNG": the star
      // stops at the first dot, and P then meets B.
      while (n < nameLength) {
        const size_t nl = ArchiveNameCharLength(name + n, nameLength - n, code);
        if (nl == pl && CompareBytes(name + n, pattern + p, pl) == 0) break;
        n += nl;
      }
      if (n >= nameLength) return false;
      continue;
    }
    if (n >= nameLength) return false;
    const size_t nl = ArchiveNameCharLength(name + n, nameLength - n, code);
    if (pc != '?' && (nl != pl || CompareBytes(name + n, pattern + p, pl) != 0)) return false;
    n += nl;
    p += pl;
  }
  // Leftover name characters are a mismatch: "A" does not match "AB", and an empty pattern matches
  // just an empty name.
  return n >= nameLength;
}

// Upper-cases a-z of a terminated string in place.
void UpperInPlace(const ArchiveRecord* a, uint8_t* s, size_t limit) {
  const size_t length = StringBytes(a, s, limit);
  uint16_t check;
  uint8_t packed[2048];
  for (size_t start = 0; start < length;) {
    // Pieces of about 1024 bytes let a longer string go through the fixed buffer. Taking whole
    // characters may carry a piece slightly past 1024, which the 2048 bytes allow for.
    const size_t take = length - start < 1024 ? length - start : 1024;
    // Pieces end on character boundaries: step over whole characters.
    size_t piece = 0;
    while (piece < take) piece += ArchiveNameCharLength(s + start + piece, length - start - piece, a->nameCode);
    PackArchiveNameBytes(s + start, piece, a->nameCode, packed, sizeof packed, &check);
    CopyBytes(s + start, packed, piece);
    start += piece;
  }
}

bool EntryNameEquals(const ArchiveRecord* a, const ArchiveFileEntry& e, const uint8_t* packed, uint32_t n,
                     uint16_t check) {
  uint32_t en;
  uint16_t echeck;
  const uint8_t* upper;
  // Length and check value are compared first, so the byte comparison runs just for names that are
  // likely equal. The table's upper-case form is used, so packed has to be upper-cased too.
  return NameAt(a, e.nameOffset, &en, &echeck, &upper) && en == n && echeck == check &&
         CompareBytes(upper, packed, 4 * (size_t)n) == 0;
}

}  // namespace

// ---- What opening may unpack --------------------------------------------

void SetArchiveUnpackLimits(const ArchiveUnpackLimits& limits) {
  // A zero field selects the default for that limit alone. It also keeps a caller's zero out of
  // the ratio, by which OpenArchiveFile divides.
  const ArchiveUnpackLimits& d = kDefaultArchiveUnpackLimits;
  g_tableLimit.store(limits.tableBytes ? limits.tableBytes : d.tableBytes, std::memory_order_relaxed);
  g_packedRatio.store(limits.packedRatio ? limits.packedRatio : d.packedRatio, std::memory_order_relaxed);
  g_packedFloor.store(limits.packedFloor ? limits.packedFloor : d.packedFloor, std::memory_order_relaxed);
}

ArchiveUnpackLimits GetArchiveUnpackLimits() {
  return {g_tableLimit.load(std::memory_order_relaxed), g_packedRatio.load(std::memory_order_relaxed),
          g_packedFloor.load(std::memory_order_relaxed)};
}

// ---- Open archives -----------------------------------------------------

void ClearArchiveRecord(ArchiveRecord* record) { FillBytes(record, 0, sizeof *record); }

int OpenArchiveFromFile(ArchiveRecord* a, const WChar* path, const char* keyString, ArchiveOpenFault* told) {
  if (told) *told = ArchiveOpenFault{};
  // A record in use is refused untouched, so its file and image are not lost to the clearing
  // below. A fresh record therefore has to be zeroed before its first open.
  if (a->inUse) return -1;
  ClearArchiveRecord(a);
  a->file = OpenWinFileStream(path, 0, 0, 0);
  if (!a->file) return -1;
  StorePath(a, path);
  SetKey(a, keyString);
  a->archiveSize = a->file->size;
  OpenFault fault;
  if (FinishOpen(a, &fault) != 0) {
    TellFault(fault, told);
    FreeTable(a);
    CloseWinFileStream(a->file);
    ClearArchiveRecord(a);
    return -1;
  }
  a->inUse = 1;
  return 0;
}

int OpenArchiveInMemory(ArchiveRecord* a, void* image, uint64_t imageSize, int copy, int keepScrambled,
                        const char* keyString, const WChar* folderPath, ArchiveOpenFault* told) {
  if (told) *told = ArchiveOpenFault{};
  if (a->inUse || !image) return -1;
  ClearArchiveRecord(a);
  SetKey(a, keyString);
  StorePath(a, folderPath);
  // With copy the record owns its own image and the caller's bytes stay as they are. Without it
  // the record works in the caller's memory, which must outlive the record.
  if (copy) {
    a->image = static_cast<uint8_t*>(RZ_ALLOC(imageSize ? (size_t)imageSize : 1));
    if (!a->image) return -1;
    CopyBytes(a->image, image, (size_t)imageSize);
    a->imageCopied = 1;
    a->callerImage = image;
  } else {
    a->image = static_cast<uint8_t*>(image);
  }
  a->imageSize = imageSize;
  a->archiveSize = imageSize;
  OpenFault fault;
  if (FinishOpen(a, &fault) != 0) {
    TellFault(fault, told);
    // A caller that asks for no report (the renderers' and the model
    // library's built-in archives) would leave a bad image unexplained.
    if (!told && fault.told.bad && !fault.overLimit) {
      char text[sizeof fault.told.why + 64];
      std::snprintf(text, sizeof text, "archive: the image of %" PRIu64 " bytes in memory is not opened: %s\n",
                    imageSize, fault.told.why);
      AddLogNarrow(text);
    }
    FreeTable(a);
    // A caller's own image is not freed. Its data is untouched at this point, because unscrambling
    // comes after a successful FinishOpen.
    if (a->imageCopied) RZ_FREE(a->image);
    ClearArchiveRecord(a);
    return -1;
  }
  a->inMemory = 1;
  if (!a->notScrambled) {
    // keepScrambled counts without copy alone. The image then stays as given and each file is
    // unscrambled as it is read; otherwise the whole image is unscrambled now, and a caller's
    // image is marked so that CloseArchiveCore scrambles it back.
    if (keepScrambled && !copy) {
      a->dataScrambled = 1;
    } else {
      XorImageData(a);
      a->unscrambledInPlace = copy ? 0 : 1;
    }
  }
  a->inUse = 1;
  return 0;
}

int OpenArchiveLoadedWhole(ArchiveRecord* a, const WChar* path, const char* keyString, int async,
                           ArchiveOpenFault* told) {
  if (told) *told = ArchiveOpenFault{};
  if (a->inUse) return -1;
  ClearArchiveRecord(a);
  WinFileRecord* stream = OpenWinFileStream(path, 0, 0, async ? 1 : 0);
  if (!stream) return -1;
  const uint64_t size = stream->size;
  a->image = static_cast<uint8_t*>(RZ_ALLOC(size ? (size_t)size : 1));
  if (!a->image) {
    CloseWinFileStream(stream);
    return -1;
  }
  // Path, key and sizes are set before the read starts, since FinishLoadIfIdle uses them whenever
  // the read is found finished.
  StorePath(a, path);
  SetKey(a, keyString);
  a->imageSize = size;
  a->archiveSize = size;
  a->imageLoaded = 1;
  a->inMemory = 1;
  a->loading = 1;
  a->loadStream = stream;
  // Set ahead of the result because CloseArchiveCore does nothing for a record not in use, and it
  // is what frees the image when a synchronous load fails below.
  a->inUse = 1;
  ReadWinFileStream(a->image, 1, (size_t)size, stream);
  // An asynchronous open returns 0 while the bytes may still be arriving; a fault found later can
  // reach the log but not told. CheckArchiveLoadIdle or WaitArchiveReady completes it.
  if (!async) {
    OpenFault fault;
    while (!FinishLoadIfIdle(a, &fault)) SleepEngineThread(0);
    if (!a->table) {
      TellFault(fault, told);
      CloseArchiveCore(a);
      return -1;
    }
  }
  return 0;
}

int CheckArchiveLoadIdle(ArchiveRecord* a) {
  OpenFault fault;
  // Polling is what drives the finish: the call that first finds the read done also builds the
  // table and unscrambles the data. Later calls return 1 at once, and so does a record that had no
  // load running.
  if (!FinishLoadIfIdle(a, &fault)) return 0;
  TellFault(fault, nullptr);
  return 1;
}

void* WaitArchiveReady(ArchiveRecord* a) {
  while (!CheckArchiveLoadIdle(a)) SleepEngineThread(0);
  // An archive read from its file has no image and gives null. After a failed load the image is
  // still returned, with no table behind it.
  return a->inMemory ? a->image : nullptr;
}

int SetupArchiveTables(ArchiveRecord* a, uint64_t dirOffset) {
  if (!a->inMemory || a->notScrambled || !a->table) return -1;
  (void)dirOffset;  // the whole tree, from the root
  XorImageData(a);
  return 0;
}

int CloseArchiveCore(ArchiveRecord* a) {
  if (!a->inUse) return 0;
  // The reader may still be writing into the image, so a running load is finished before anything
  // is freed.
  if (a->loading) WaitArchiveReady(a);
  // Gives the caller's image back in the scrambled form it came in; loaded and copied images are
  // freed below and need no such step.
  if (a->unscrambledInPlace && a->table) XorImageData(a);
  FreeTable(a);
  if (a->file) CloseWinFileStream(a->file);
  if ((a->imageLoaded || a->imageCopied) && a->image) RZ_FREE(a->image);
  ClearArchiveRecord(a);
  return 0;
}

int CloseArchiveRecord(ArchiveRecord* record) { return CloseArchiveCore(record); }

int GetArchiveFileLocation(ArchiveRecord* a, CharCodeId pathCode, const void* path, uint64_t* dataPosition,
                           uint64_t* size) {
  if (!a->inUse || !path) return -1;
  WaitArchiveReady(a);
  uint8_t converted[4096];
  // Lookups compare bytes in the archive's name code, so a path in another code is converted
  // first. The codes are compared after the wait, because nameCode is unknown until the header has
  // been read.
  if (pathCode != a->nameCode) {
    if (ConvertCharCodeStringEx(path, -1, pathCode, converted, sizeof converted, a->nameCode) <= 0) return -1;
    path = converted;
  }
  uint64_t dir;
  const int64_t offset = FindArchiveEntry(a, path, &dir);
  ArchiveFileEntry e;
  if (offset < 0 || !FileEntryAt(a, (uint64_t)offset, &e)) return -1;
  // The position is where the stored bytes begin, but the size is the unpacked one, so for a
  // packed file it is not the count of bytes found there.
  if (dataPosition) *dataPosition = a->header.dataPosition + e.dataOffset;
  if (size) *size = e.dataSize;
  return 0;
}

// ---- Names and folders ---------------------------------------------------

uint32_t PackArchiveName(ArchiveRecord* a, uint8_t* out, size_t outSize, const uint8_t* name, size_t nameLimit,
                         uint16_t* check, size_t* length) {
  size_t end = 0;
  while (end < nameLimit) {
    const size_t len = ArchiveNameCharLength(name + end, nameLimit - end, a->nameCode);
    // A colon is an ordinary character here, unlike in SplitArchivePath. For TEX\A.PNG in a
    // one-byte code the scan ends at 3, and length lets the caller step past the name but not its
    // separator.
    if (IsSeparator(a, name + end, len, false)) break;
    end += len;
  }
  if (length) *length = end;
  return PackArchiveNameBytes(name, end, a->nameCode, out, outSize, check);
}

int ChangeArchiveDir(ArchiveRecord* a, uint64_t* dir, const uint8_t* packed, uint32_t n, uint16_t check) {
  ArchiveDirEntry d;
  if (!DirEntryAt(a, *dir, &d)) return -1;
  for (uint64_t i = 0; i < d.entryCount; ++i) {
    ArchiveFileEntry e;
    if (!FileEntryAt(a, d.firstEntryOffset + i * kArchiveFileEntrySize, &e)) return -1;
    if (IsDirectory(e) && EntryNameEquals(a, e, packed, n, check)) {
      *dir = e.dataOffset;
      return 0;
    }
  }
  return -1;
}

int MatchArchivePath(ArchiveRecord* a, uint64_t* dir, const void* pathBytes, int restore) {
  const uint8_t* path = static_cast<const uint8_t*>(pathBytes);
  const size_t length = StringBytes(a, path, 4096);
  const uint64_t start = *dir;
  uint8_t one[8], two[12];
  const size_t oneLength = EncodeAscii(a, ".", one), twoLength = EncodeAscii(a, "..", two);
  // These two forms are recognised when they are the whole path; inside a longer path they are
  // looked up as ordinary names. At the root ".." fails, as there is no parent.
  if (length == oneLength && CompareBytes(path, one, length) == 0) return 0;
  if (length == twoLength && CompareBytes(path, two, length) == 0) {
    ArchiveDirEntry d;
    if (!DirEntryAt(a, *dir, &d) || d.parentOffset == kArchiveNone) return -1;
    *dir = d.parentOffset;
    return 0;
  }
  uint8_t packed[1040];
  size_t p = 0;
  while (p < length) {
    const size_t first = ArchiveNameCharLength(path + p, length - p, a->nameCode);
    if (IsSeparator(a, path + p, first, false)) {
      if (p == 0) *dir = a->rootDir;  // a leading separator: the root
      p += first;
      continue;
    }
    uint16_t check;
    size_t taken;
    const uint32_t n = PackArchiveName(a, packed, sizeof packed, path + p, length - p, &check, &taken);
    if (n == 0 || ChangeArchiveDir(a, dir, packed, n, check) != 0) {
      // Without restore, dir stays at the deepest folder reached: for A\B\C with C missing it is
      // left at B.
      if (restore) *dir = start;
      return -1;
    }
    p += taken;
  }
  return 0;
}

int64_t FindArchiveEntry(ArchiveRecord* a, const void* pathBytes, uint64_t* dirOffset) {
  if (!a->table) return -1;
  const uint8_t* path = static_cast<const uint8_t*>(pathBytes);
  const size_t length = StringBytes(a, path, 4096);
  // The search starts from the root whatever folder the caller last used, and dir is a local, so
  // nothing is written out unless the file is found.
  uint64_t dir = a->rootDir;
  // Every component but the last is a folder.
  size_t last = 0;
  for (size_t p = 0; p < length;) {
    // Stepping by whole characters matters in double-byte codes, where the second byte of a
    // character can equal the backslash. For \TEX\A.PNG in one-byte characters last ends as 5, the
    // start of A.PNG.
    const size_t len = ArchiveNameCharLength(path + p, length - p, a->nameCode);
    p += len;
    if (IsSeparator(a, path + p - len, len, false)) last = p;
  }
  uint8_t packed[1040];
  for (size_t p = 0; p < last;) {
    const size_t len = ArchiveNameCharLength(path + p, last - p, a->nameCode);
    if (IsSeparator(a, path + p, len, false)) {
      if (p == 0) dir = a->rootDir;
      p += len;
      continue;
    }
    uint16_t check;
    size_t taken;
    const uint32_t n = PackArchiveName(a, packed, sizeof packed, path + p, last - p, &check, &taken);
    if (n == 0 || ChangeArchiveDir(a, &dir, packed, n, check) != 0) return -1;
    p += taken;
  }
  uint16_t check;
  size_t taken;
  const uint32_t n = PackArchiveName(a, packed, sizeof packed, path + last, length - last, &check, &taken);
  if (n == 0 || taken == 0) return -1;
  ArchiveDirEntry d;
  if (!DirEntryAt(a, dir, &d)) return -1;
  for (uint64_t i = 0; i < d.entryCount; ++i) {
    const uint64_t offset = d.firstEntryOffset + i * kArchiveFileEntrySize;
    ArchiveFileEntry e;
    if (!FileEntryAt(a, offset, &e)) return -1;
    if (!IsDirectory(e) && EntryNameEquals(a, e, packed, n, check)) {
      if (dirOffset) *dirOffset = dir;
      // The result is a byte offset into the file table, the form FileEntryAt and
      // GetArchiveFileKey take. A folder of the same name is passed over.
      return (int64_t)offset;
    }
  }
  return -1;
}

size_t GetArchiveFileKey(ArchiveRecord* a, uint64_t dirOffset, uint64_t fileEntryOffset, uint8_t* out) {
  size_t nameBytes;
  // The string starts from the archive's key string and then takes the upper-case names, the
  // file's first: for TEX\UI\A.PNG they go in as A.PNG, UI, TEX. The callers here give out
  // kArchiveFileKeyStringMax bytes.
  size_t length = StartArchiveFileKeyString(a->keyString, (size_t)a->keyLength, out, &nameBytes);
  auto append = [&](const ArchiveFileEntry& e) {
    uint32_t n;
    uint16_t check;
    const uint8_t* upper;
    if (!NameAt(a, e.nameOffset, &n, &check, &upper)) return;
    length = AppendArchiveFileKeyName(out, length, &nameBytes, upper,
                                      ArchiveNameLength(upper, 4 * (size_t)n, a->nameCode));
  };
  ArchiveFileEntry e;
  if (FileEntryAt(a, fileEntryOffset, &e)) append(e);
  // Enclosing folders, innermost first, up to the root (checked at open: the
  // parent links of reachable folders lead to the root).
  ArchiveDirEntry d;
  // Ends at the root, whose name is not added, or once nameBytes reaches its cap, which bounds the
  // climb however deep the folders go.
  while (nameBytes < kArchiveKeyNamesMax && DirEntryAt(a, dirOffset, &d) && d.parentOffset != kArchiveNone) {
    if (FileEntryAt(a, d.fileEntryOffset, &e)) append(e);
    dirOffset = d.parentOffset;
  }
  return length;
}

uint64_t ReadArchiveBytesXor(void* buffer, uint64_t count, WinFileRecord* stream, const uint8_t* key,
                             int64_t phase) {
  // Taken before the read moves the stream: with a negative phase the key stream follows the
  // stream position, otherwise phase says where it starts.
  const int64_t before = TellWinFile(stream);
  const uint64_t got = ReadWinFileStream(buffer, 1, (size_t)count, stream);
  while (!IdleCheckWinFile(stream)) SleepEngineThread(1);
  // The wait must come first, since bytes that arrive after the XOR would stay scrambled. Just the
  // got bytes are changed, so the rest of a short read's buffer is left alone.
  if (key) XorArchiveBytes(buffer, (size_t)got, (uint64_t)(phase < 0 ? before : phase), key);
  return got;
}

// ---- Files inside archives ---------------------------------------------

int OpenArchiveFile(ArchiveFileState* s, ArchiveRecord* a, const void* path, int async) {
  FillBytes(s, 0, sizeof *s);
  if (a->loading) WaitArchiveReady(a);
  uint64_t dir;
  const int64_t offset = FindArchiveEntry(a, path, &dir);
  if (offset < 0 || !FileEntryAt(a, (uint64_t)offset, &s->entry)) return -1;
  const ArchiveFileEntry& e = s->entry;
  s->archive = a;
  s->async = async;
  s->notScrambled = a->notScrambled;
  s->dataPosition = a->header.dataPosition + e.dataOffset;
  if (!s->notScrambled) {
    uint8_t keyString[kArchiveFileKeyStringMax];
    DeriveArchiveKey(keyString, GetArchiveFileKey(a, dir, (uint64_t)offset, keyString), s->key);
  }
  // Data still scrambled where it lies: a file's, or an image kept scrambled.
  const bool scrambled = !s->notScrambled && (!a->inMemory || a->dataScrambled);
  if (!IsPacked(e)) {
    if (!a->inMemory) {
      // Each open file gets a stream of its own from the archive's path, so several can be read in
      // turn without moving one another's position.
      s->stream = OpenWinFileStream(a->path, 0, 0, 0);
      if (!s->stream) return -1;
    }
    return 0;
  }

  // Packed: unscramble and decode the whole file now. Each stream is checked
  // before the buffer it fills is sized, and what it unpacks to is capped
  // relative to what it stores.
  uint64_t stored;
  ArchiveStoredSize(e, a->header.huffmanSpanKb, &stored);
  const uint64_t ratio = g_packedRatio.load(std::memory_order_relaxed);
  const uint64_t floor = g_packedFloor.load(std::memory_order_relaxed);
  // The product saturates instead of wrapping. With ratio 10 and floor 4096, 500 stored bytes
  // allow 5000, while 100 allow 4096, so the floor keeps small files from being refused for a high
  // ratio.
  const uint64_t scaled = stored > UINT64_MAX / ratio ? UINT64_MAX : stored * ratio;
  const uint64_t unpackLimit = scaled > floor ? scaled : floor;
  // The larger of what the file and its LZ stage unpack to is named.
  const uint64_t unpacked = e.lzSize != kArchiveNone && e.lzSize > e.dataSize ? e.lzSize : e.dataSize;
  if (unpacked > unpackLimit) {
    LogOverLimit("a packed file", unpacked, unpackLimit);
    FillBytes(s, 0, sizeof *s);
    return -1;
  }
  const uint8_t* raw;
  uint8_t* rawOwned = nullptr;
  // Data already unscrambled in the image is decoded where it lies. Otherwise a private copy is
  // made, because an image kept scrambled must stay so for later opens.
  if (a->inMemory && !scrambled) {
    raw = a->image + s->dataPosition;
  } else {
    rawOwned = static_cast<uint8_t*>(RZ_ALLOC(stored ? (size_t)stored : 1));
    if (!rawOwned) return -1;
    bool ok;
    if (a->inMemory) {
      CopyBytes(rawOwned, a->image + s->dataPosition, (size_t)stored);
      ok = true;
    } else {
      WinFileRecord* stream = OpenWinFileStream(a->path, 0, 0, 0);
      ok = stream && SeekWinFileStream(stream, (int64_t)s->dataPosition, kSeekSet) == 0 &&
           ReadWinFileStream(rawOwned, 1, (size_t)stored, stream) == stored;
      if (stream) CloseWinFileStream(stream);
    }
    if (!ok) {
      RZ_FREE(rawOwned);
      return -1;
    }
    if (scrambled) XorArchiveBytes(rawOwned, (size_t)stored, e.dataSize, s->key);
    raw = rawOwned;
  }

  const bool lz = e.lzSize != kArchiveNone;
  uint8_t* huffmanOut = nullptr;
  const uint8_t* lzStream = raw;
  bool ok = true;
  if (e.huffmanSize != kArchiveNone) {
    const uint64_t n = lz ? e.lzSize : e.dataSize;
    // When part differs from n, the Huffman stream holds just the first and last part bytes, and
    // the middle follows it as stored. For n = 1000 and part = 100 it decodes to 200 bytes, with
    // 800 plain ones behind it.
    const uint64_t part = HuffmanSpanPart(n, a->header.huffmanSpanKb);
    const uint64_t coded = part == n ? n : 2 * part;
    // The stream must decode to exactly its part: then n is backed by bytes
    // that are really there.
    ok = DecodeEngineHuffman(raw, (size_t)e.huffmanSize, nullptr, 0) == (int64_t)coded;
    if (ok) {
      huffmanOut = static_cast<uint8_t*>(RZ_ALLOC(n ? (size_t)n : 1));
      ok = huffmanOut && DecodeEngineHuffman(raw, (size_t)e.huffmanSize, huffmanOut, (size_t)coded) == (int64_t)coded;
    }
    if (ok && part != n) {
      // The tail moves first, since the middle is copied over the place it was decoded to. For n =
      // 1000 and part = 100, bytes 100..199 go to 900..999, then 800 stored bytes fill 100..899.
      // With n = 250 source and target overlap, hence a move.
      MoveBytes(huffmanOut + n - part, huffmanOut + part, (size_t)part);
      CopyBytes(huffmanOut + part, raw + e.huffmanSize, (size_t)(n - 2 * part));
    }
    lzStream = huffmanOut;
  }
  if (ok && lz) {
    ok = DecodeEngineLz(lzStream, (size_t)e.lzSize, nullptr, 0) == (int64_t)e.dataSize;
    if (ok) {
      s->decoded = static_cast<uint8_t*>(RZ_ALLOC(e.dataSize ? (size_t)e.dataSize : 1));
      ok = s->decoded && DecodeEngineLz(lzStream, (size_t)e.lzSize, s->decoded, (size_t)e.dataSize) ==
                             (int64_t)e.dataSize;
    }
    if (huffmanOut) RZ_FREE(huffmanOut);
  } else if (ok) {
    s->decoded = huffmanOut;  // Huffman alone: its output is the data
  } else if (huffmanOut) {
    RZ_FREE(huffmanOut);
  }
  if (rawOwned) RZ_FREE(rawOwned);
  if (!ok) {
    if (s->decoded) RZ_FREE(s->decoded);
    FillBytes(s, 0, sizeof *s);
    return -1;
  }
  return 0;
}

uint64_t ReadInArchiveFile(ArchiveFileState* s, void* buffer, uint64_t count) {
  if (s->end) return 0;
  const uint64_t size = s->entry.dataSize;
  // The end is flagged by a read that starts there, not by the one that reaches it: with 10 bytes
  // and position 8, asking for 5 gives 2 and end stays 0; the next read gives 0 and sets it.
  if (s->position >= size) {
    s->end = 1;
    return 0;
  }
  uint64_t n = count < size - s->position ? count : size - s->position;
  ArchiveRecord* a = s->archive;
  if (s->decoded) {
    CopyBytes(buffer, s->decoded + s->position, (size_t)n);
  } else if (s->stream) {
    const uint64_t at = s->dataPosition + s->position;
    if ((uint64_t)TellWinFile(s->stream) != at) SeekWinFileStream(s->stream, (int64_t)at, kSeekSet);
    // The phase is counted from the file's size, so a partial read uses the same stretch of key
    // stream as the whole file would: size 100 at position 30 gives 130. n shrinks to what was
    // read, and position advances by that much.
    n = ReadArchiveBytesXor(buffer, n, s->stream, s->notScrambled ? nullptr : s->key,
                            (int64_t)(size + s->position));
  } else {
    CopyBytes(buffer, a->image + s->dataPosition + s->position, (size_t)n);
    if (!s->notScrambled && a->dataScrambled) XorArchiveBytes(buffer, (size_t)n, size + s->position, s->key);
  }
  s->position += n;
  s->end = 0;
  return n;
}

int SeekInArchiveFile(ArchiveFileState* s, int64_t offset, int origin) {
  const int64_t size = (int64_t)s->entry.dataSize;
  int64_t base = origin == kSeekCurrent ? (int64_t)s->position : origin == kSeekEnd ? size : 0;
  int64_t target;
  // On overflow there is no usable sum, so the direction of offset decides. Results are then
  // clamped: position 30 of 100 moved by -50 becomes 0. An unknown origin counts from the start.
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : size;
  if (target < 0) target = 0;
  if (target > size) target = size;
  s->position = (uint64_t)target;
  s->end = 0;
  return 0;
}

int64_t TellArchiveFile(ArchiveFileState* s) { return (int64_t)s->position; }

int IsArchiveFileAtEnd(ArchiveFileState* s) { return s->end ? -1 : 0; }

// Reads complete before they return: nothing is ever left pending.
int IsArchiveFileIdle(ArchiveFileState*) { return 1; }

int CloseArchiveFile(ArchiveFileState* s) {
  if (s->decoded) RZ_FREE(s->decoded);
  if (s->stream) CloseWinFileStream(s->stream);
  FillBytes(s, 0, sizeof *s);
  return 0;
}

// ---- Listings ----------------------------------------------------------

int SplitArchivePath(ArchiveRecord* a, const void* pathBytes, void* name, size_t nameSize, void* folder,
                     size_t folderSize) {
  const uint8_t* path = static_cast<const uint8_t*>(pathBytes);
  const size_t length = StringBytes(a, path, 4096);
  size_t split = 0;
  bool found = false;
  for (size_t p = 0; p < length;) {
    const size_t len = ArchiveNameCharLength(path + p, length - p, a->nameCode);
    // The last separator wins, and a colon counts too, so a pattern such as TEX:*.PNG splits into
    // TEX and *.PNG.
    if (IsSeparator(a, path + p, len, true)) {
      split = p;
      found = true;
    }
    p += len;
  }
  const size_t unit = UnitSize(a);
  auto copy = [&](void* out, size_t outSize, const uint8_t* from, size_t bytes) {
    if (!out || outSize < unit) return;
    // Cut to whole units with room for the terminator: 9 bytes of space and two-byte units keep 6
    // bytes of text. A null or too small buffer is skipped, so callers can ask for one half alone.
    if (bytes > outSize - unit) bytes = (outSize - unit) / unit * unit;
    CopyBytes(out, from, bytes);
    FillBytes(static_cast<uint8_t*>(out) + bytes, 0, unit);
  };
  if (!found) {
    copy(folder, folderSize, path, 0);
    copy(name, nameSize, path, length);
    return 0;
  }
  const size_t sepLength = ArchiveNameCharLength(path + split, length - split, a->nameCode);
  copy(folder, folderSize, path, split);
  copy(name, nameSize, path + split + sepLength, length - split - sepLength);
  return 0;
}

int MatchArchiveFindPattern(ArchiveRecord* a, const void* name, const void* pattern) {
  const uint8_t* n = static_cast<const uint8_t*>(name);
  const uint8_t* p = static_cast<const uint8_t*>(pattern);
  return MatchPattern(a, n, StringBytes(a, n, 4096), p, StringBytes(a, p, 4096)) ? 0 : -1;
}

ArchiveFindRecord* FindFirstInArchive(ArchiveRecord* a, const void* pattern, FileInfoRecord* info) {
  if (a->loading) WaitArchiveReady(a);
  if (!a->table) return nullptr;
  ArchiveFindRecord* find = static_cast<ArchiveFindRecord*>(RZ_CALLOC(sizeof(ArchiveFindRecord)));
  if (!find) return nullptr;
  uint8_t folder[1536];
  SplitArchivePath(a, pattern, find->pattern, sizeof find->pattern, folder, sizeof folder);
  // The stored names are matched in their upper-case form, so pattern and folder are brought to it
  // once here.
  UpperInPlace(a, find->pattern, sizeof find->pattern);
  UpperInPlace(a, folder, sizeof folder);
  find->archive = a;
  find->dir = a->rootDir;
  // An empty folder part means the root, which find->dir already holds; this covers both *.PNG and
  // \*.PNG.
  if (StringBytes(a, folder, sizeof folder) > 0 && MatchArchivePath(a, &find->dir, folder, 1) != 0) {
    RZ_FREE(find);
    return nullptr;
  }
  if (FillArchiveFindData(find, info) != 0) {
    RZ_FREE(find);
    return nullptr;
  }
  return find;
}

int FillArchiveFindData(ArchiveFindRecord* find, FileInfoRecord* info) {
  ArchiveRecord* a = find->archive;
  ArchiveDirEntry d;
  if (!DirEntryAt(a, find->dir, &d)) return -1;
  // After the real entries come "." and, except in the root, "..": with 5 entries in a subfolder,
  // index 5 is "." and 6 is "..".
  const uint64_t extra = d.parentOffset == kArchiveNone ? 1 : 2;
  const size_t patternLength = StringBytes(a, find->pattern, sizeof find->pattern);
  uint8_t dots[12];
  while (find->next < d.entryCount + extra) {
    const uint64_t index = find->next++;
    if (index >= d.entryCount) {
      const size_t length = EncodeAscii(a, index == d.entryCount ? "." : "..", dots);
      if (!MatchPattern(a, dots, length, find->pattern, patternLength)) continue;
      if (info) {
        FillBytes(info, 0, sizeof *info);
        info->name[0] = '.';
        info->name[1] = index == d.entryCount ? 0 : '.';
        info->isDirectory = 1;
      }
      return 0;
    }
    ArchiveFileEntry e;
    uint32_t n;
    uint16_t check;
    const uint8_t* upper;
    if (!FileEntryAt(a, d.firstEntryOffset + index * kArchiveFileEntrySize, &e) ||
        !NameAt(a, e.nameOffset, &n, &check, &upper))
      return -1;
    const size_t length = ArchiveNameLength(upper, 4 * (size_t)n, a->nameCode);
    if (!MatchPattern(a, upper, length, find->pattern, patternLength)) continue;
    if (info) {
      FillBytes(info, 0, sizeof *info);
      const uint8_t* display = upper + 4 * (size_t)n;
      // Matching used the upper-case form; the caller is given the display form, converted to the
      // wide character code. The length is passed in units of the name code, not in bytes.
      const size_t displayLength = ArchiveNameLength(display, 4 * (size_t)n, a->nameCode);
      ConvertCharCodeStringEx(display, (int)(displayLength / UnitSize(a)), a->nameCode, info->name,
                              sizeof info->name, GetWideCharCode());
      info->isDirectory = IsDirectory(e) ? 1 : 0;
      info->size = IsDirectory(e) ? 0 : e.dataSize;
      FileTimeToLocalDateTimeValue(e.creationTime, info->creationTime);
      FileTimeToLocalDateTimeValue(e.writeTime, info->lastWriteTime);
    }
    return 0;
  }
  return -1;
}

namespace {

// One block is shared by all levels of the recursion, so the path buffer is not repeated on the
// stack for each folder.
struct Enumeration {
  ArchiveRecord* archive;
  void (*visit)(void*, const uint8_t*, int);
  void* context;
  uint8_t path[4100];
};

void EnumerateFolder(Enumeration* en, uint64_t dirOffset, size_t length, int depth) {
  ArchiveRecord* a = en->archive;
  // A folder is reported before its contents, the root first with an empty path. path belongs to
  // the walk and is rewritten for the next entry, so visit has to copy what it wants to keep.
  en->visit(en->context, en->path, 1);
  ArchiveDirEntry d;
  // A folder at depth 256 is still reported but not entered, which bounds the recursion.
  if (depth >= 256 || !DirEntryAt(a, dirOffset, &d)) return;
  const size_t unit = UnitSize(a);
  uint8_t separator[8];
  EncodeAscii(a, "\\", separator);
  for (uint64_t i = 0; i < d.entryCount; ++i) {
    ArchiveFileEntry e;
    uint32_t n;
    uint16_t check;
    const uint8_t* upper;
    if (!FileEntryAt(a, d.firstEntryOffset + i * kArchiveFileEntrySize, &e) || !NameAt(a, e.nameOffset, &n, &check, &upper))
      return;
    const uint8_t* display = upper + 4 * (size_t)n;
    const size_t nameLength = ArchiveNameLength(display, 4 * (size_t)n, a->nameCode);
    const size_t joined = length + (length ? unit : 0) + nameLength;
    // An entry whose joined path would not fit with its terminator in 4096 bytes is left out,
    // together with what lies below it; the walk goes on with the next one.
    if (joined + unit > 4096) continue;
    size_t at = length;
    if (length) {
      CopyBytes(en->path + at, separator, unit);
      at += unit;
    }
    CopyBytes(en->path + at, display, nameLength);
    FillBytes(en->path + joined, 0, unit);
    if (IsDirectory(e)) EnumerateFolder(en, e.dataOffset, joined, depth + 1);
    else en->visit(en->context, en->path, 0);
    // Cuts the path back to this folder's own, so the next entry joins at the same place. In a
    // one-byte code, TEX has length 3, adding A.PNG gives 9, and the zero at 3 restores TEX.
    FillBytes(en->path + length, 0, unit);
  }
}

}  // namespace

int EnumerateArchiveEntries(ArchiveRecord* archive, void (*visit)(void* context, const uint8_t* path, int isDirectory),
                            void* context) {
  if (!archive->inUse) return -1;
  WaitArchiveReady(archive);
  if (!archive->table) return -1;
  Enumeration* en = static_cast<Enumeration*>(RZ_CALLOC(sizeof(Enumeration)));
  if (!en) return -1;
  en->archive = archive;
  en->visit = visit;
  en->context = context;
  EnumerateFolder(en, archive->rootDir, 0, 0);
  RZ_FREE(en);
  return 0;
}

}  // namespace ReRaz
