// Walks an open archive as a reader would: every folder listed, every file
// opened, read whole and read again after seeks; shared by the archive
// fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "Files/RzArchive.h"
#include "Core/RzMemory.h"

namespace rzfuzz {

using namespace ReRaz;

// Feeds each entry that the archive enumeration reports through one callback, which lists folders
// and reads files, using a shared Visit to carry the open record and a running file count. A size
// or end-of-file mismatch aborts, so the fuzzer sees it as a crash.
struct Visit {
  ArchiveRecord* record;
  int files;
};

inline void VisitEntry(void* context, const uint8_t* path, int isDirectory) {
  Visit* v = static_cast<Visit*>(context);
  if (isDirectory) {
    // The folder's listing: "<path>\*", in the names' code.
    const int32_t code = v->record->nameCode;
    const size_t unit = (size_t)ArchiveNameUnitSize(code);
    const bool bigEndian = code == 1201 || code == 32767;
    // The copy stops by 4096 bytes, leaving room for the separator, the star and a terminator,
    // which comes from the zero fill.
    uint8_t pattern[4200] = {};
    size_t n = 0;
    auto zeroAt = [&](size_t at) {
      for (size_t k = 0; k < unit; ++k)
        if (path[at + k]) return false;
      return true;
    };
    while (n + unit <= 4096 && !zeroAt(n)) {
      for (size_t k = 0; k < unit; ++k) pattern[n + k] = path[n + k];
      n += unit;
    }
    auto put = [&](char c) {
      // An ASCII character sits in the unit's last byte for big-endian codes and in its first
      // otherwise.
      pattern[n + (bigEndian ? unit - 1 : 0)] = (uint8_t)c;
      n += unit;
    };
    if (n) put('\\');
    put('*');
    FileInfoRecord info;
    if (ArchiveFindRecord* find = FindFirstInArchive(v->record, pattern, &info)) {
      for (int i = 0; i < 100000 && FillArchiveFindData(find, &info) == 0; ++i) {
      }
      RZ_FREE(find);
    }
    return;
  }
  // Bounds one run's work: files past the 2000th are counted but not opened.
  if (++v->files > 2000) return;
  ArchiveFileState state;
  if (OpenArchiveFile(&state, v->record, path, 0) != 0) return;
  uint8_t buffer[4096];
  uint64_t total = 0;
  while (uint64_t got = ReadInArchiveFile(&state, buffer, sizeof buffer)) total += got;
  // The sequential read must deliver exactly the size the entry declares.
  if (total != state.entry.dataSize || !IsArchiveFileAtEnd(&state)) std::abort();
  SeekInArchiveFile(&state, -7, kSeekEnd);
  ReadInArchiveFile(&state, buffer, 100);
  SeekInArchiveFile(&state, (int64_t)(total / 2), kSeekSet);
  ReadInArchiveFile(&state, buffer, 3);
  CloseArchiveFile(&state);
}

inline void WalkArchive(ArchiveRecord* record) {
  Visit visit{record, 0};
  EnumerateArchiveEntries(record, VisitEntry, &visit);
}

}  // namespace rzfuzz
