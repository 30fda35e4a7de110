// The file layer. Every engine file access and directory query goes through
// one table of 14 functions, the FileStreamTable (RzPlainFile.h); start-up
// fills it with the archive back end (RzArchive.h), which serves a path from
// an archive file standing in for one of its folders and hands every other
// path to the plain back end (RzPlainFile.h). Loaders take a StreamFuncSet
// with a stream pointer, so one decoder reads loose files, files inside
// archives and images in memory (MemStream) alike.
//
// Paths are in the wide code (UTF-16). Buffer sizes are in bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzBase.h"
#include "Files/RzPlainFile.h"

namespace ReRaz {

// A directory search entry (FileInfoRecord) with the name in the narrow code.
struct NarrowFileInfoRecord {
  char name[kFileInfoNameLength];
  int32_t isDirectory;
  uint64_t size;
  int32_t creationTime[6];
  int32_t lastWriteTime[6];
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

}  // namespace ReRaz
