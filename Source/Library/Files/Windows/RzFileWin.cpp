// The plain file back end on Windows: files read-only, directly or through a
// reader thread of lowest priority that owns the file, serves one request at
// a time and, with the cache, reads ahead into 128 KB while idle; the
// directory search, the current directory, a temporary file for writing and
// write-only files.
#include "Core/Windows/RzWinApi.h"

#include "Core/RzClock.h"
#include "Files/RzFileStream.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Core/RzThread.h"

namespace ReRaz {

constexpr uint32_t kReadAheadSize = 0x20000;

// Shared between the owner and the reader thread. The two manual-reset
// events are the whole protocol: the owner writes a request only while the
// done event is set; the thread writes results and the cache only between
// taking a request and setting the done event, or while none is pending.
struct WinFileReader {
  DWORD threadId;
  HANDLE thread;
  HANDLE file;  // opened and owned by the thread
  HANDLE requestEvent;
  HANDLE doneEvent;
  int32_t command;  // 0 open, 1 close file, 2 read, 3 seek, 4 end
  volatile LONG ended;
  int32_t openFailed;
  WChar path[1536];
  uint8_t* readDestination;
  uint64_t readPosition;
  uint64_t readSizeOrDone;  // bytes asked for; bytes read once done
  uint64_t seekTarget;
  uint8_t* cache;
  uint64_t cachePosition;  // file offset of the first cached byte
  uint64_t cacheFill;
  int32_t cacheAtEnd;      // the read-ahead met the end of the file
};

namespace {

enum : int32_t { kOpen = 0, kCloseFile = 1, kRead = 2, kSeek = 3, kEnd = 4 };

HANDLE OpenForRead(const WChar* path) {
  return WinAPI_CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
}

// Reads in pieces of at most 0xFFFFFFFF bytes until all is read or a piece
// comes back short.
uint64_t ReadAll(HANDLE file, void* buffer, uint64_t size) {
  uint64_t total = 0;
  while (total < size) {
    const DWORD piece = size - total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)(size - total);
    DWORD got = 0;
    if (!WinAPI().Kernel32.ReadFile(file, static_cast<uint8_t*>(buffer) + total, piece, &got, nullptr)) break;
    total += got;
    if (got < piece) break;
  }
  return total;
}

bool TakeSize(HANDLE file, uint64_t* size) {
  DWORD high = 0;
  const DWORD low = WinAPI().Kernel32.GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && WinAPI().Kernel32.GetLastError() != NO_ERROR) return false;
  *size = (uint64_t)high << 32 | low;
  return true;
}

void Issue(WinFileReader* reader, int32_t command) {
  const auto& k = WinAPI().Kernel32;
  reader->command = command;
  k.ResetEvent(reader->doneEvent);
  k.SetEvent(reader->requestEvent);
}

void WaitDone(WinFileReader* reader) { WinAPI().Kernel32.WaitForSingleObject(reader->doneEvent, INFINITE); }

void WaitThreadEnd(WinFileReader* reader, DWORD sleep) {
  const auto& k = WinAPI().Kernel32;
  DWORD code = STILL_ACTIVE;
  while (k.GetExitCodeThread(reader->thread, &code) && code == STILL_ACTIVE) k.Sleep(sleep);
}

void ServeRead(WinFileReader* r) {
  uint8_t* destination = r->readDestination;
  uint64_t position = r->readPosition;
  uint64_t size = r->readSizeOrDone;
  uint64_t total = 0;
  if (r->cache && position == r->cachePosition && r->cacheFill > 0) {
    const uint64_t n = size < r->cacheFill ? size : r->cacheFill;
    CopyBytes(destination, r->cache, (size_t)n);
    destination += n;
    position += n;
    r->cachePosition += n;
    size -= n;
    r->cacheFill -= n;
    total += n;
    MoveBytes(r->cache, r->cache + n, (size_t)r->cacheFill);
  }
  if (size > 0) {
    SetWinFilePointer(r->file, position);
    const uint64_t got = ReadAll(r->file, destination, size);
    total += got;
    if (r->cache) {
      r->cachePosition = position + got;
      r->cacheFill = 0;
      r->cacheAtEnd = 0;
    }
  }
  r->readSizeOrDone = total;
}

DWORD WINAPI WinFileReaderThread(void* parameter) {
  WinFileReader* r = static_cast<WinFileReader*>(parameter);
  const auto& k = WinAPI().Kernel32;
  for (;;) {
    const DWORD wait = k.WaitForSingleObject(r->requestEvent, r->cache ? 100 : INFINITE);
    if (wait == WAIT_TIMEOUT) {
      // Idle: fill the read-ahead cache, until the end of the file is met.
      if (r->file && r->cacheFill < kReadAheadSize && !r->cacheAtEnd) {
        SetWinFilePointer(r->file, r->cachePosition + r->cacheFill);
        const uint64_t got = ReadAll(r->file, r->cache + r->cacheFill, kReadAheadSize - r->cacheFill);
        r->cacheFill += got;
        if (got == 0) r->cacheAtEnd = 1;
      }
      continue;
    }
    if (wait != WAIT_OBJECT_0) continue;
    k.ResetEvent(r->requestEvent);
    bool leave = false;
    switch (r->command) {
      case kOpen:
        r->file = OpenForRead(r->path);
        if (r->file == INVALID_HANDLE_VALUE) {
          r->file = nullptr;
          r->openFailed = 1;
          k.SetEvent(r->doneEvent);
          InterlockedExchange(&r->ended, 1);
          return 0;
        }
        break;
      case kCloseFile:
        if (r->file) k.CloseHandle(r->file);
        r->file = nullptr;
        break;
      case kRead:
        ServeRead(r);
        break;
      case kSeek:
        SetWinFilePointer(r->file, r->seekTarget);
        if (r->cache) {
          r->cachePosition = r->seekTarget;
          r->cacheFill = 0;
          r->cacheAtEnd = 0;
        }
        break;
      default:
        leave = true;
        break;
    }
    if (leave) break;
    k.SetEvent(r->doneEvent);
  }
  if (r->file) k.CloseHandle(r->file);
  r->file = nullptr;
  k.SetEvent(r->doneEvent);
  InterlockedExchange(&r->ended, 1);
  return 0;
}

void FreeReader(WinFileReader* r) {
  const auto& k = WinAPI().Kernel32;
  if (r->cache) RZ_FREE(r->cache);
  if (r->requestEvent) k.CloseHandle(r->requestEvent);
  if (r->doneEvent) k.CloseHandle(r->doneEvent);
  RZ_FREE(r);
}

void FillInfo(const WIN32_FIND_DATAW& data, FileInfoRecord* info) {
  if (!info) return;
  FillBytes(info, 0, sizeof *info);
  CopyWideStringSized(info->name, sizeof info->name, data.cFileName);
  info->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
  info->size = (uint64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow;
  FileTimeToLocalDateTime(&data.ftCreationTime, info->creationTime);
  FileTimeToLocalDateTime(&data.ftLastWriteTime, info->lastWriteTime);
}

struct WinFind {
  HANDLE handle;
};

}  // namespace

int SetWinFilePointer(void* file, uint64_t position) {
  LONG high = (LONG)(position >> 32);
  const DWORD low = WinAPI().Kernel32.SetFilePointer(static_cast<HANDLE>(file), (LONG)(uint32_t)position, &high,
                                                     FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && WinAPI().Kernel32.GetLastError() != NO_ERROR) return -1;
  return 0;
}

int OpenWinFileRecord(WinFileRecord* record, const WChar* path, int cache, int) {
  const auto& k = WinAPI().Kernel32;
  record->threaded = (cache || record->asyncAccess) ? 1 : 0;
  record->cached = cache ? 1 : 0;
  HANDLE file = OpenForRead(path);
  if (file == INVALID_HANDLE_VALUE) return -1;
  if (!TakeSize(file, &record->size)) {
    k.CloseHandle(file);
    return -1;
  }
  if (!record->threaded) {
    record->file = file;
    return 0;
  }
  // The reader thread opens the file again as its own.
  k.CloseHandle(file);
  WinFileReader* r = static_cast<WinFileReader*>(RZ_CALLOC(sizeof(WinFileReader)));
  if (!r) return -1;
  if (cache) {
    r->cache = static_cast<uint8_t*>(RZ_ALLOC(kReadAheadSize));
    if (!r->cache) {
      AddLogUtf16(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
      FreeReader(r);
      return -1;
    }
  }
  r->requestEvent = k.CreateEventA(nullptr, TRUE, FALSE, nullptr);
  r->doneEvent = k.CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (r->requestEvent && r->doneEvent)
    r->thread = k.CreateThread(nullptr, 0, WinFileReaderThread, r, 0, &r->threadId);
  if (!r->thread) {
    FreeReader(r);
    AddLogUtf16(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
    return -1;
  }
  k.SetThreadPriority(r->thread, THREAD_PRIORITY_LOWEST);
  CopyWideStringSized(r->path, sizeof r->path, path);
  Issue(r, kOpen);
  WaitDone(r);
  if (r->openFailed) {
    WaitThreadEnd(r, 0);
    k.CloseHandle(r->thread);
    FreeReader(r);
    AddLogUtf16(u"ファイルのオープンに失敗しました\n");
    return -1;
  }
  record->reader = r;
  return 0;
}

int CloseWinFileRecord(WinFileRecord* record) {
  const auto& k = WinAPI().Kernel32;
  if (!record->threaded) return k.CloseHandle(static_cast<HANDLE>(record->file)) ? 0 : -1;
  WinFileReader* r = record->reader;
  WaitDone(r);
  Issue(r, kEnd);
  WaitDone(r);
  WaitThreadEnd(r, 1);
  k.CloseHandle(r->thread);
  FreeReader(r);
  record->reader = nullptr;
  return 0;
}

uint64_t ReadWinFileRecord(void* buffer, size_t elementSize, size_t count, WinFileRecord* record) {
  const uint64_t size = (uint64_t)elementSize * count;
  if (!record->threaded) return ReadAll(static_cast<HANDLE>(record->file), buffer, size);
  WinFileReader* r = record->reader;
  WaitDone(r);
  r->readDestination = static_cast<uint8_t*>(buffer);
  r->readPosition = (uint64_t)record->position;
  r->readSizeOrDone = size;
  Issue(r, kRead);
  // An asynchronous caller polls the idle check before it uses the bytes.
  if (record->asyncAccess) return size;
  WaitDone(r);
  return r->readSizeOrDone;
}

int SeekWinFileRecord(WinFileRecord* record, uint64_t position) {
  if (!record->threaded) return SetWinFilePointer(static_cast<HANDLE>(record->file), position);
  WinFileReader* r = record->reader;
  WaitDone(r);
  r->seekTarget = position;
  Issue(r, kSeek);
  return 0;
}

int IdleCheckWinFileRecord(WinFileRecord* record) {
  if (!record->threaded) return 1;
  return WinAPI().Kernel32.WaitForSingleObject(record->reader->doneEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

// Starts the Windows search into the find record; false when nothing matches.
static bool FindFirstWinFile(WinFind* find, const WChar* pattern, FileInfoRecord* info) {
  WIN32_FIND_DATAW data;
  find->handle = WinAPI_FindFirstFile(pattern, &data);
  if (find->handle == INVALID_HANDLE_VALUE) return false;
  FillInfo(data, info);
  return true;
}

FileFind FindFirstWin(const WChar* pattern, FileInfoRecord* info) {
  WinFind* find = static_cast<WinFind*>(RZ_ALLOC(sizeof(WinFind)));
  if (!find) return kFindFailed;
  if (!FindFirstWinFile(find, pattern, info)) {
    RZ_FREE(find);
    return kFindFailed;
  }
  return (FileFind)find;
}

int FindNextWinFile(FileFind handle, FileInfoRecord* info) {
  if (handle == kFindFailed || !handle) return -1;
  WIN32_FIND_DATAW data;
  if (!WinAPI_FindNextFile(reinterpret_cast<WinFind*>(handle)->handle, &data)) return -1;
  FillInfo(data, info);
  return 0;
}

int FindCloseWin(FileFind handle) {
  if (handle == kFindFailed || !handle) return -1;
  WinFind* find = reinterpret_cast<WinFind*>(handle);
  if (!WinAPI().Kernel32.FindClose(find->handle)) return -1;
  RZ_FREE(find);
  return 0;
}

int SetCurrentDirWinCore(const WChar* path) {
  wchar_t utf16[1024];
  CopyWideStringSized(utf16, sizeof utf16, path);
  return WinAPI_SetCurrentDirectory(utf16) ? 0 : -1;
}

int FileTimeToLocalDateTimeValue(uint64_t fileTime, int32_t dateTime[6]) {
  FILETIME time;
  time.dwLowDateTime = (DWORD)fileTime;
  time.dwHighDateTime = (DWORD)(fileTime >> 32);
  return FileTimeToLocalDateTime(&time, dateTime);
}

namespace {

// Tries of MakeTempWriteFile when the final name already exists.
constexpr int kTempNameTries = 8;

}  // namespace

void* MakeTempWriteFile(WChar* outPath, size_t outPathSize, const WChar* extension) {
  wchar_t folder[1536];
  const DWORD n = WinAPI_GetTempPath(1536, folder);
  if (n == 0 || n >= 1534) return nullptr;
  if (folder[n - 1] != L'\\' && folder[n - 1] != L'/') {
    folder[n] = L'\\';
    folder[n + 1] = 0;
  }
  // The final name may exist although Windows' name did not: a copy a killed
  // run left behind, or one another process made from the same name between
  // our delete and create. Such a name is passed over for the next one
  // Windows makes; the names of the failed tries are kept until the end, so
  // that Windows cannot hand them out again meanwhile.
  wchar_t made[kTempNameTries][1536];
  int tries = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  wchar_t path[1600];
  while (tries < kTempNameTries && file == INVALID_HANDLE_VALUE) {
    wchar_t* name = made[tries];
    if (WinAPI_GetTempFileName(folder, L"tmp", 0, name) == 0) break;
    ++tries;
    MakeAbsolutePathW(name, path, sizeof path, nullptr);
    if (extension) {
      wchar_t tail[34] = L".";
      CopyWideStringSized(tail + 1, sizeof tail - sizeof(wchar_t), extension);
      AppendWideStringSized(path, sizeof path, tail);
    }
    if (!extension) WinAPI_DeleteFile(name);
    file = WinAPI_CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && WinAPI().Kernel32.GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (extension) {
    for (int i = 0; i < tries; ++i) WinAPI_DeleteFile(made[i]);
  }
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  if (outPath && outPathSize >= sizeof(WChar)) CopyWideStringSized(outPath, outPathSize, path);
  return file;
}

int WriteWinWriteFile(void* file, const void* data, uint64_t size, uint64_t* written) {
  uint64_t total = 0;
  while (total < size) {
    const DWORD piece = size - total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)(size - total);
    DWORD done = 0;
    if (!WinAPI().Kernel32.WriteFile(static_cast<HANDLE>(file), static_cast<const uint8_t*>(data) + total, piece,
                                     &done, nullptr) || done == 0)
      break;
    total += done;
  }
  if (written) *written = total;
  return 0;
}

int SeekWinWriteFile(void* file, int64_t offset, int origin) {
  const DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
  WinAPI().Kernel32.SetFilePointer(static_cast<HANDLE>(file), (LONG)offset, nullptr, method);
  return 0;
}

int CloseWinWriteFile(void* file) {
  WinAPI().Kernel32.CloseHandle(static_cast<HANDLE>(file));
  return 0;
}

int WriteWriteOnlyFile(void* file, const void* data, uint64_t size, uint64_t* written) {
  return WriteWinWriteFile(file, data, size, written);
}
int SeekWriteOnlyFile(void* file, int64_t offset, int origin) { return SeekWinWriteFile(file, offset, origin); }
int CloseWriteOnlyFile(void* file) { return CloseWinWriteFile(file); }

}  // namespace ReRaz
