// Reading the engine's archives (format: RzArchiveFormat.h): open archives,
// files inside them, listings, and the archive manager, the back end of the
// FileStreamTable in which an archive named like a folder with the extension
// "DIZ" (any case) stands in for that folder.
//
// Archives are outside input. Opening one checks every header and table
// field against the archive's size (offsets, sizes, names, directory counts,
// parent links) before anything relies on them, and each packed file's
// streams are checked before its buffer is sized; a bad archive is not used
// and the disk serves its folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Files/RzArchiveFormat.h"
#include "Core/RzBase.h"
#include "Files/RzPlainFile.h"

namespace ReRaz {

constexpr int kArchivePathLength = 1024;    // wide units
constexpr int kArchiveCacheSize = 4096;
constexpr int kMaxOpenFiles = 32768;
constexpr uint32_t kArchiveStreamTag = 0xF0000000u;

// One open archive (all zero when none is open in it).
struct ArchiveRecord {
  ArchiveHeader header;
  int32_t nameCode;           // CharCodeId of the names
  WinFileRecord* file;        // the archive file (archives read from a file)
  uint8_t* image;             // archives in memory
  uint64_t imageSize;
  uint64_t archiveSize;       // bytes of the file or image
  uint8_t* table;             // the unpacked table block
  uint64_t tableSize;
  uint64_t rootDir;           // directory entry lookups start from
  WChar path[kArchivePathLength];
  uint8_t notScrambled;
  uint8_t key[kArchiveKeySize];
  char keyString[kArchiveKeyStringMax + 1];
  int32_t keyLength;
  uint8_t inMemory;
  uint8_t imageLoaded;        // read whole by the manager; freed at close
  uint8_t imageCopied;        // a copy of the caller's image; freed at close
  uint8_t dataScrambled;      // file data left scrambled in the image
  uint8_t unscrambledInPlace; // the caller's own image: scrambled back at close
  void* callerImage;
  int32_t loading;            // 1 while the whole file is still being read
  WinFileRecord* loadStream;
  int32_t inUse;
};

// One file open inside an archive.
struct ArchiveFileState {
  ArchiveRecord* archive;
  ArchiveFileEntry entry;
  uint8_t* decoded;           // packed files: the whole data
  WinFileRecord* stream;      // stored files of archives read from a file
  uint8_t notScrambled;
  uint8_t key[kArchiveKeySize];
  int32_t end;
  uint64_t position;
  int32_t async;
  uint64_t dataPosition;      // of the stored data, in the file or image
};

// A listing of one folder of an archive.
struct ArchiveFindRecord {
  ArchiveRecord* archive;
  uint8_t pattern[1536];      // upper case, names' code
  uint64_t dir;               // directory entry listed
  uint64_t next;              // next candidate: entries, then "." and ".."
};

// ---- What opening may unpack --------------------------------------------
// Archives lie beside any folder: the table block and each packed file are
// unpacked whole, so their sizes are capped before anything is allocated.
struct ArchiveUnpackLimits {
  uint64_t tableBytes;   // the unpacked table block (real tables are small)
  uint64_t packedRatio;  // a packed file unpacks to at most its stored bytes times this,
  uint64_t packedFloor;  // or to this many bytes, whichever is more
};
constexpr ArchiveUnpackLimits kDefaultArchiveUnpackLimits = {64ull << 20, 1024, 64ull << 20};
// A setting; zero fields take their defaults.
void SetArchiveUnpackLimits(const ArchiveUnpackLimits& limits);
ArchiveUnpackLimits GetArchiveUnpackLimits();

// ---- Open archives -----------------------------------------------------
// Why an archive was not opened, for a caller that reports it itself: `bad`
// when the archive's own bytes are at fault (rather than memory or a missing
// file), and `why` then says what is wrong. Without such a caller a size over
// its limit is logged with its sizes.
struct ArchiveOpenFault {
  int bad = 0;
  char why[160] = {};
};

void ClearArchiveRecord(ArchiveRecord* record);
// keyString: null for the default. -1 for a record in use, a missing or bad
// archive, or memory exhaustion (told, when given, says which).
int OpenArchiveFromFile(ArchiveRecord* record, const WChar* path, const char* keyString,
                        ArchiveOpenFault* told = nullptr);
// Reads the whole file into memory first; with async the read runs on the
// file's reader thread until CheckArchiveLoadIdle finds it done (a bad file
// found then is told to nobody).
int OpenArchiveLoadedWhole(ArchiveRecord* record, const WChar* path, const char* keyString, int async,
                           ArchiveOpenFault* told = nullptr);
// An archive image in memory. Without copy and keepScrambled the caller's
// image is unscrambled in place (so it must be writable) and scrambled back
// at close; names are read in the archive's own code, as from a file.
// Without told, a bad image is logged.
int OpenArchiveInMemory(ArchiveRecord* record, void* image, uint64_t imageSize, int copy, int keepScrambled,
                        const char* keyString, const WChar* folderPath, ArchiveOpenFault* told = nullptr);
int CloseArchiveCore(ArchiveRecord* record);
int CloseArchiveRecord(ArchiveRecord* record);
// 1 once a whole-file load has finished (the data is then unscrambled).
int CheckArchiveLoadIdle(ArchiveRecord* record);
// Finishes a pending load; the image, or null for an archive read from a file.
void* WaitArchiveReady(ArchiveRecord* record);
// Unscrambles (or scrambles back) every file's stored data in place, in an
// image held in memory. -1 for an archive not in memory or not scrambled.
int SetupArchiveTables(ArchiveRecord* record, uint64_t dirOffset);
// Where a file's stored data lies within the image and its data size; path
// in the given code. 0, or -1 when absent.
int GetArchiveFileLocation(ArchiveRecord* record, CharCodeId pathCode, const void* path,
                           uint64_t* dataPosition, uint64_t* size);

// ---- Files inside archives (paths in the names' code, terminated) -------
int OpenArchiveFile(ArchiveFileState* state, ArchiveRecord* archive, const void* path, int async);
uint64_t ReadInArchiveFile(ArchiveFileState* state, void* buffer, uint64_t count);
int SeekInArchiveFile(ArchiveFileState* state, int64_t offset, int origin);
int64_t TellArchiveFile(ArchiveFileState* state);
int IsArchiveFileAtEnd(ArchiveFileState* state);
int IsArchiveFileIdle(ArchiveFileState* state);
int CloseArchiveFile(ArchiveFileState* state);
// The file entry (its offset in the file table), or -1; dirOffset gets the
// directory holding it.
int64_t FindArchiveEntry(ArchiveRecord* archive, const void* path, uint64_t* dirOffset);
// Walks folders from *dir; -1 when a folder is missing (*dir then unchanged
// with restore, else where the walk stopped).
int MatchArchivePath(ArchiveRecord* archive, uint64_t* dir, const void* path, int restore);
int ChangeArchiveDir(ArchiveRecord* archive, uint64_t* dir, const uint8_t* packed, uint32_t n,
                     uint16_t check);
// Packs the path component at name (up to a separator or the end): the
// upper-case form in out (4n bytes), n, check value and the component's bytes.
uint32_t PackArchiveName(ArchiveRecord* archive, uint8_t* out, size_t outSize, const uint8_t* name,
                         size_t nameLimit, uint16_t* check, size_t* length);
ArchiveFindRecord* FindFirstInArchive(ArchiveRecord* archive, const void* pattern, FileInfoRecord* info);
int FillArchiveFindData(ArchiveFindRecord* find, FileInfoRecord* info);
// 0 on a match.
int MatchArchiveFindPattern(ArchiveRecord* archive, const void* name, const void* pattern);
int SplitArchivePath(ArchiveRecord* archive, const void* path, void* name, size_t nameSize, void* folder,
                     size_t folderSize);
// The file's key string and its length.
size_t GetArchiveFileKey(ArchiveRecord* archive, uint64_t dirOffset, uint64_t fileEntryOffset,
                         uint8_t* out);
// Reads count bytes from a plain stream, waits until it is idle and
// unscrambles them at phase (-1: the stream's position before the read).
uint64_t ReadArchiveBytesXor(void* buffer, uint64_t count, WinFileRecord* stream, const uint8_t* key,
                             int64_t phase);

// ---- Archive manager and the back end's 14 slots -----------------------
int InitArchiveManager();
int TermArchiveManager();
// 0 and the cache index of the archive standing for a folder of path, with
// the rest of the path in the archive's names' code; -1 when none.
int ResolveArchivePath(const WChar* path, int* cacheIndex, void* inside, size_t insideSize);
int LoadArchiveCached(const WChar* archivePath, void* image, uint64_t imageSize, int copy, int keepScrambled,
                      int hint, int loadWhole, int async);
// Lowers the use count of a cache entry.
void ReleaseArchiveCached(int cacheIndex);

FileStream OpenArchiveStream(const WChar* path, int useCache, int blockRead, int asyncAccess);
int CloseArchiveStream(FileStream stream);
int64_t TellArchiveStream(FileStream stream);
int SeekArchiveStream(FileStream stream, int64_t offset, int origin);
size_t ReadArchiveStream(void* buffer, size_t elementSize, size_t count, FileStream stream);
int EofArchiveStream(FileStream stream);
int IdleCheckArchiveStream(FileStream stream);
int IsArchiveStream(FileStream stream);
int SetCurrentDirArchive(const WChar* path);
int GetCurrentDirArchive(WChar* buffer);
int GetCurrentDirSizedArchive(WChar* buffer, size_t byteSize);
FileFind FindFirstArchive(const WChar* pattern, FileInfoRecord* info);
int FindNextArchive(FileFind find, FileInfoRecord* info);
int FindCloseArchive(FileFind find);

// Calls visit for every folder (the root first, with an empty path) and file
// of an open archive: its path from the root in the names' code (display
// names, backslashes, terminated). Folders deeper than 256 levels and paths
// longer than 4096 bytes are passed over. 0, or -1 for an archive not open.
int EnumerateArchiveEntries(ArchiveRecord* archive, void (*visit)(void* context, const uint8_t* path, int isDirectory),
                            void* context);

// Diagnostics and tests.
int GetOpenFileCount();
int GetArchiveCacheCount();

}  // namespace ReRaz
