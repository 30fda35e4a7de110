// The plain back end of the file layer: ordinary files read-only, directly or
// through a reader thread of their own, and the stream types and table every
// back end shares. The archive back end (RzArchive.h) stands on it and the
// table's callers (RzFileStream.h) stand on both, so it includes neither.
// The stream level is portable (RzPlainFile.cpp); the platform part is
// Windows/RzFileWin.cpp, and the host build's stand-in Posix/RzFilePosix.cpp.
//
// Paths are in the wide code (UTF-16). Buffer sizes are in bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

// A stream of the table: opaque, 0 for none.
using FileStream = uintptr_t;
// A search of the table: opaque, kFindFailed for none.
using FileFind = uintptr_t;
constexpr FileFind kFindFailed = ~(uintptr_t)0;

constexpr int kFileInfoNameLength = 260;

// One entry of a directory search; times in local time: year, month, day,
// hour, minute, second.
struct FileInfoRecord {
  WChar name[kFileInfoNameLength];
  int32_t isDirectory;
  uint64_t size;
  int32_t creationTime[6];
  int32_t lastWriteTime[6];
};

// Seek origins.
constexpr int kSeekSet = 0;
constexpr int kSeekCurrent = 1;
constexpr int kSeekEnd = 2;

struct FileStreamTable {
  FileStream (*open)(const WChar* path, int useCache, int blockRead, int asyncAccess);
  int (*close)(FileStream stream);
  int64_t (*tell)(FileStream stream);
  int (*seek)(FileStream stream, int64_t offset, int origin);
  // Whole elements read.
  size_t (*read)(void* buffer, size_t elementSize, size_t count, FileStream stream);
  // Non-zero once a read has met the end.
  int (*eof)(FileStream stream);
  // Non-zero when no asynchronous operation is in flight on the stream.
  int (*idleCheck)(FileStream stream);
  int (*isInArchive)(FileStream stream);
  int (*setCurrentDir)(const WChar* path);
  // Unsized: the buffer holds at least 1024 units.
  int (*getCurrentDir)(WChar* buffer);
  int (*getCurrentDirSized)(WChar* buffer, size_t byteSize);
  FileFind (*findFirst)(const WChar* pattern, FileInfoRecord* info);
  // 0, or -1 when nothing more matches.
  int (*findNext)(FileFind find, FileInfoRecord* info);
  int (*findClose)(FileFind find);
};

// Ordinary files read-only, directly or through a reader thread of their own
// (the platform part: Windows/RzFileWin.cpp; the host build's stand-in
// Posix/RzFilePosix.cpp). The stream level below is portable.
struct WinFileReader;
struct WinFileRecord {
  int32_t end;          // set when a read meets the end, cleared by a seek
  int64_t position;
  uint64_t size;        // taken at open
  int32_t asyncAccess;
  void* file;           // the platform's handle when read directly
  int32_t threaded;     // a reader thread serves the file
  int32_t cached;       // the reader thread keeps a read-ahead cache
  WinFileReader* reader;
};

WinFileRecord* OpenWinFileStream(const WChar* path, int useCache, int blockRead, int asyncAccess);
// -1 when the close failed (the record is then kept).
int CloseWinFileStream(WinFileRecord* record);
int64_t TellWinFile(WinFileRecord* record);
// Origin 0, 1 or 2 (else -1); the target is clamped into 0..size.
int SeekWinFileStream(WinFileRecord* record, int64_t offset, int origin);
// Whole elements only: a trailing part of an element is never delivered.
size_t ReadWinFileStream(void* buffer, size_t elementSize, size_t count, WinFileRecord* record);
// -1 when the end flag is set, else 0.
int EofWinFileStream(WinFileRecord* record);
int IdleCheckWinFile(WinFileRecord* record);
// The back end's own slots of a complete table: the idle check of a stream,
// the current directory (0, or -1 on failure; the unsized read fills at most
// 1024 units) and the search's next step.
int IdleCheckWinFileStream(FileStream stream);
int SetCurrentDirWin(const WChar* path);
int GetCurrentDirWin(WChar* buffer);
int GetCurrentDirSizedWin(WChar* buffer, size_t byteSize);
int FindNextWin(FileFind find, FileInfoRecord* info);
// The back end's own complete table (never installed by start-up).
const FileStreamTable* GetWinFileStreamTable();

// Platform part.
// 0, or -1 when the file cannot be opened (size and threaded fields set).
int OpenWinFileRecord(WinFileRecord* record, const WChar* path, int cache, int blockRead);
int CloseWinFileRecord(WinFileRecord* record);
// Bytes read (asynchronous threaded reads: the bytes asked for, at once).
uint64_t ReadWinFileRecord(void* buffer, size_t elementSize, size_t count, WinFileRecord* record);
int SeekWinFileRecord(WinFileRecord* record, uint64_t position);
// 1 when no request is in flight.
int IdleCheckWinFileRecord(WinFileRecord* record);
FileFind FindFirstWin(const WChar* pattern, FileInfoRecord* info);
int FindNextWinFile(FileFind find, FileInfoRecord* info);
int FindCloseWin(FileFind find);
int SetCurrentDirWinCore(const WChar* path);
// A Windows file time (UTC) as six local date-time values; 0, or -1.
int FileTimeToLocalDateTimeValue(uint64_t fileTime, int32_t dateTime[6]);

#ifdef _WIN32
// Moves a Windows file handle's pointer to an absolute position; 0, or -1.
int SetWinFilePointer(void* file, uint64_t position);
// A new file opened for writing in the temporary folder, named by Windows
// plus "." and the extension when given; outPath gets its full path. The
// Windows file handle, or null.
void* MakeTempWriteFile(WChar* outPath, size_t outPathSize, const WChar* extension);
int WriteWinWriteFile(void* file, const void* data, uint64_t size, uint64_t* written);
int SeekWinWriteFile(void* file, int64_t offset, int origin);
int CloseWinWriteFile(void* file);
int WriteWriteOnlyFile(void* file, const void* data, uint64_t size, uint64_t* written);
int SeekWriteOnlyFile(void* file, int64_t offset, int origin);
int CloseWriteOnlyFile(void* file);
#endif

}  // namespace ReRaz
