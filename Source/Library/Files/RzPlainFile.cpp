// The plain back end's stream level: records over the platform part's files,
// positions, the end flag and the back end's own complete table.
#include "Files/RzPlainFile.h"

#include "Core/RzMemory.h"
#include "Core/RzPlatform.h"

namespace ReRaz {

// The record starts zeroed, so a new stream is at position 0 with the end flag clear. A null path
// gives null, as does a failed platform open, and the record is freed in both cases.
WinFileRecord* OpenWinFileStream(const WChar* path, int useCache, int blockRead, int asyncAccess) {
  WinFileRecord* record = static_cast<WinFileRecord*>(RZ_CALLOC(sizeof(WinFileRecord)));
  if (!record) return nullptr;
  // Must be set before the platform open, which reads it to decide whether a reader thread serves
  // the file.
  record->asyncAccess = asyncAccess;
  if (!path || OpenWinFileRecord(record, path, useCache, blockRead) != 0) {
    RZ_FREE(record);
    return nullptr;
  }
  return record;
}

int CloseWinFileStream(WinFileRecord* record) {
  if (!record) return -1;
  if (CloseWinFileRecord(record) != 0) return -1;
  RZ_FREE(record);
  return 0;
}

int64_t TellWinFile(WinFileRecord* record) { return record->position; }

// With size 100 and position 90, a seek of +20 from the current position aims at 110 and lands on
// 100; -95 lands on 0. Both return 0.
int SeekWinFileStream(WinFileRecord* record, int64_t offset, int origin) {
  int64_t base;
  switch (origin) {
    case kSeekSet: base = 0; break;
    case kSeekCurrent: base = record->position; break;
    case kSeekEnd: base = (int64_t)record->size; break;
    default: return -1;
  }
  int64_t target;
  // A sum too large for 64 bits is clamped by the sign of the offset, as the checks below would
  // clamp it.
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : (int64_t)record->size;
  if (target < 0) target = 0;
  if ((uint64_t)target > record->size) target = (int64_t)record->size;
  // Position and end flag change only after the platform seek succeeds, so a failed one leaves
  // both as they were.
  if (SeekWinFileRecord(record, (uint64_t)target) != 0) return -1;
  record->position = target;
  record->end = 0;
  return 0;
}

// With 10 bytes left and elements of 4, a request for 5 is cut to 2: 8 bytes are read and the end
// flag stays clear. The next call finds 2 bytes, less than an element, so it sets the flag and
// returns 0 with the position still at 8.
size_t ReadWinFileStream(void* buffer, size_t elementSize, size_t count, WinFileRecord* record) {
  if (elementSize == 0) return 0;
  if ((uint64_t)record->position < record->size) {
    const uint64_t left = record->size - (uint64_t)record->position;
    // Dividing avoids the overflow that elementSize * count could have, and bounds the product the
    // platform read forms.
    if (count > left / elementSize) count = (size_t)(left / elementSize);
    if (count != 0) {
      const uint64_t bytes = ReadWinFileRecord(buffer, elementSize, count, record);
      // Advanced only after the call, because a threaded read takes its file offset from this
      // field.
      record->position += (int64_t)bytes;
      return (size_t)(bytes / elementSize);
    }
  }
  record->end = 1;
  return 0;
}

int EofWinFileStream(WinFileRecord* record) { return record->end ? -1 : 0; }

// A file read directly has no request in flight, so it is idle at once.
int IdleCheckWinFile(WinFileRecord* record) { return record->threaded ? IdleCheckWinFileRecord(record) : 1; }

int IdleCheckWinFileStream(FileStream stream) { return IdleCheckWinFile(reinterpret_cast<WinFileRecord*>(stream)); }

int SetCurrentDirWin(const WChar* path) { return SetCurrentDirWinCore(path); }

// The table's unsized slot: its buffer holds 1024 units.
int GetCurrentDirWin(WChar* buffer) { return Platform::GetCurrentDir(buffer, 1024 * sizeof(WChar)) ? 0 : -1; }

int GetCurrentDirSizedWin(WChar* buffer, size_t byteSize) { return Platform::GetCurrentDir(buffer, byteSize) ? 0 : -1; }

int FindNextWin(FileFind find, FileInfoRecord* info) { return FindNextWinFile(find, info); }

const FileStreamTable* GetWinFileStreamTable() {
  // The stream slots take the record as the table's opaque stream.
  struct Forward {
    // A null record becomes 0, the table's value for no stream.
    static FileStream Open(const WChar* p, int c, int b, int a) { return (FileStream)OpenWinFileStream(p, c, b, a); }
    static int Close(FileStream s) { return CloseWinFileStream((WinFileRecord*)s); }
    static int64_t Tell(FileStream s) { return TellWinFile((WinFileRecord*)s); }
    static int Seek(FileStream s, int64_t o, int r) { return SeekWinFileStream((WinFileRecord*)s, o, r); }
    static size_t Read(void* b, size_t e, size_t c, FileStream s) { return ReadWinFileStream(b, e, c, (WinFileRecord*)s); }
    static int Eof(FileStream s) { return EofWinFileStream((WinFileRecord*)s); }
    static int InArchive(FileStream) { return 0; }  // plain files are never inside an archive
  };
  // Filled by position, so the order must follow the fields of FileStreamTable; several slots
  // share a signature, and swapping those would still compile.
  static const FileStreamTable table = {Forward::Open,      Forward::Close,   Forward::Tell,
                                        Forward::Seek,      Forward::Read,    Forward::Eof,
                                        IdleCheckWinFileStream, Forward::InArchive, SetCurrentDirWin,
                                        GetCurrentDirWin,   GetCurrentDirSizedWin, FindFirstWin,
                                        FindNextWin,        FindCloseWin};
  return &table;
}

}  // namespace ReRaz
