// The file layer. Every engine file access and directory query goes through
// one table of 14 functions, the FileStreamTable; start-up fills it with the
// archive back end (RzArchive.h), which serves a path from an archive file
// standing in for one of its folders and hands every other path to the plain
// back end declared at the end of this file. Loaders take a StreamFuncSet
// with a stream pointer, so one decoder reads loose files, files inside
// archives and images in memory (MemStream) alike.
//
// Paths are in the wide code (UTF-16). Buffer sizes are in bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RzBase.h"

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
// The same with the name in the narrow code.
struct NarrowFileInfoRecord {
  char name[kFileInfoNameLength];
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

// A caller's back end with narrow-code paths (every slot but is-in-archive).
struct UserFileFunctions {
  FileStream (*open)(const char* path, int useCache, int blockRead, int asyncAccess);
  int (*close)(FileStream stream);
  int64_t (*tell)(FileStream stream);
  int (*seek)(FileStream stream, int64_t offset, int origin);
  size_t (*read)(void* buffer, size_t elementSize, size_t count, FileStream stream);
  int (*eof)(FileStream stream);
  int (*idleCheck)(FileStream stream);
  int (*setCurrentDir)(const char* path);
  int (*getCurrentDir)(char* buffer);
  int (*getCurrentDirSized)(char* buffer, size_t byteSize);
  FileFind (*findFirst)(const char* pattern, NarrowFileInfoRecord* info);
  int (*findNext)(FileFind find, NarrowFileInfoRecord* info);
  int (*findClose)(FileFind find);
};

// Six stream functions a loader holds next to its stream pointer.
struct StreamFuncSet {
  int64_t (*tell)(void* stream);
  int (*seek)(void* stream, int64_t offset, int origin);
  size_t (*read)(void* buffer, size_t elementSize, size_t count, void* stream);
  int (*eof)(void* stream);
  int (*idleCheck)(void* stream);
  int (*close)(void* stream);
};

// A stream over an image in memory (the image is not owned).
struct MemStream {
  const uint8_t* data;
  uint64_t size;
  uint64_t position;
  int32_t end;
};

// With a caller's table installs its functions, converting paths to the
// narrow code, in every slot but is-in-archive (which then answers 0: a
// caller's streams are never inside the engine's archives). Without one
// installs the archive back end in all 14 slots. 0.
int SetupFileStreamTable(const UserFileFunctions* user);
// The table; the archive back end is installed on first use when start-up
// has not installed one.
FileStreamTable* GetFileStreamTable();

FileStream OpenFileStream(const WChar* path, int useCache, int blockRead, int asyncAccess);
int CloseFileStream(FileStream stream);
int64_t TellFileStream(FileStream stream);
int SeekFileStream(FileStream stream, int64_t offset, int origin);
size_t ReadFileStream(void* buffer, size_t elementSize, size_t count, FileStream stream);
int EofFileStream(FileStream stream);
int IdleCheckFileStream(FileStream stream);
int IsStreamInArchive(FileStream stream);
int SetStreamCurrentDir(const WChar* path);
int GetStreamCurrentDir(WChar* buffer, size_t byteSize);

// The file set (over the table; the stream pointer is a FileStream) and the
// memory set (over a MemStream).
const StreamFuncSet* GetFileStreamFuncSet();
const StreamFuncSet* GetMemStreamFuncSet();
// A zeroed MemStream at position 0, or null when memory runs out; the memory
// set's close frees it.
MemStream* CreateMemStream(const void* data, uint64_t size);

// Directory search with narrow-code patterns and records.
FileFind FindFirstFileThroughStream(const char* pattern, NarrowFileInfoRecord* info);
FileFind FindFirstFileNarrow(const char* pattern, NarrowFileInfoRecord* info);
int FindNextFileNarrow(FileFind find, NarrowFileInfoRecord* info);
int CloseFileFind(FileFind find);
void ConvertFileInfoToWide(const NarrowFileInfoRecord* narrow, FileInfoRecord* wide);
void ConvertFileInfoToNarrow(const FileInfoRecord* wide, NarrowFileInfoRecord* narrow);

// ---- Paths (wide code) ------------------------------------------------
// The last backslash, slash or colon splits directory (without it) and name.
int SplitPathDirAndName(const WChar* path, WChar* name, size_t nameSize, WChar* directory,
                        size_t directorySize);
// The name's last dot splits base name and extension (without the dot).
int SplitFileNameAndExt(const WChar* path, WChar* baseName, size_t baseNameSize, WChar* extension,
                        size_t extensionSize);
// An absolute path with "." and ".." components resolved (a last component
// stays as it is). base: the directory relative paths start from, or null for
// the current directory.
int MakeAbsolutePathW(const WChar* path, WChar* out, size_t outSize, const WChar* base);
// The same for a narrow-code path.
int MakeAbsolutePathHelper(const char* path, char* out, size_t outSize, const char* base);
int WideStrLenUnits(const WChar* s);

// ---- Plain back end ---------------------------------------------------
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
// Converts the current directory into buffer; returns buffer.
WChar* GetCurrentDirWinCore(WChar* buffer, size_t byteSize);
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
