// The plain file back end's platform part for the host build: POSIX files
// behaving as the Windows ones do for the engine (read-only, names matched
// without regard to case when no exact match exists, backslashes as
// separators). Reads are always direct: the reader thread is Windows only.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Core/RzCharConvert.h"
#include "Files/RzFileStream.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

constexpr size_t kPathBytes = 4096;

// A path that does not convert is reported as a failure before out is read. The output is UTF-8
// (65001), whose multi-byte characters use no byte below 0x80, so replacing the backslash byte
// cannot split a character.
bool ToHostPath(const WChar* path, char* out) {
  if (ConvertCharCodeStringEx(path, -1, GetWideCharCode(), out, kPathBytes, 65001) <= 0) return false;
  for (char* p = out; *p; ++p)
    if (*p == '\\') *p = '/';
  return true;
}

// Rewrites path component by component to names that exist, matching case
// where no exact match exists (as Windows does).
bool ResolveNoCase(char* path) {
  char result[kPathBytes];
  size_t length = 0;
  const char* p = path;
  if (*p == '/') {
    result[length++] = '/';
    while (*p == '/') ++p;
  }
  result[length] = 0;
  while (*p) {
    const char* end = std::strchr(p, '/');
    const size_t part = end ? (size_t)(end - p) : std::strlen(p);
    if (length + part + 2 >= kPathBytes) return false;
    char candidate[kPathBytes];
    std::memcpy(candidate, result, length);
    std::memcpy(candidate + length, p, part);
    candidate[length + part] = 0;
    struct stat st;
    // An entry that exists as spelled wins, so the folder is scanned just for parts that fail
    // here. With folders Data and DATA both present, "DATA" stays DATA; with Data alone, "data"
    // becomes Data.
    if (lstat(candidate, &st) != 0) {
      DIR* dir = opendir(length ? result : ".");
      if (!dir) return false;
      bool found = false;
      while (dirent* e = readdir(dir)) {
        if (std::strlen(e->d_name) == part && strncasecmp(e->d_name, p, part) == 0) {
          std::memcpy(candidate + length, e->d_name, part);
          found = true;
          break;
        }
      }
      closedir(dir);
      if (!found) return false;
    }
    std::memcpy(result, candidate, length + part);
    length += part;
    p += part;
    if (*p == '/') {
      result[length++] = '/';
      while (*p == '/') ++p;
    }
    result[length] = 0;
  }
  // Names keep their byte lengths and runs of slashes shrink to one, so the result fits where path
  // was. Failures return before this and leave path as it came.
  std::memcpy(path, result, length + 1);
  return true;
}

// The descriptor is kept in the pointer field plus one, so descriptor 0 is stored as 1 and does
// not look like a null file; OpenWinFileRecord does the adding.
int FdOf(const WinFileRecord* record) { return (int)(intptr_t)record->file - 1; }

struct PosixFind {
  DIR* dir;
  char folder[kPathBytes];
  char pattern[kPathBytes];
};

void StatToDateTime(time_t seconds, int32_t out[6]) {
  struct tm t;
  if (!localtime_r(&seconds, &t)) return;
  out[0] = t.tm_year + 1900;
  out[1] = t.tm_mon + 1;
  out[2] = t.tm_mday;
  out[3] = t.tm_hour;
  out[4] = t.tm_min;
  out[5] = t.tm_sec;
}

// Advances the directory stream to the next name that fits, with or without info to fill. No
// FNM_PERIOD is given, so "*" also matches names that begin with a dot, "." and ".." among them.
bool NextMatch(PosixFind* find, FileInfoRecord* info) {
  while (dirent* e = readdir(find->dir)) {
    if (fnmatch(find->pattern, e->d_name, FNM_CASEFOLD) != 0) continue;
    if (info) {
      FillBytes(info, 0, sizeof *info);
      ConvertCharCodeStringEx(e->d_name, -1, 65001, info->name, sizeof info->name, GetWideCharCode());
      char full[kPathBytes * 2];
      std::snprintf(full, sizeof full, "%s/%s", find->folder, e->d_name);
      struct stat st;
      if (stat(full, &st) == 0) {
        info->isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
        info->size = info->isDirectory ? 0 : (uint64_t)st.st_size;
        StatToDateTime(st.st_mtime, info->creationTime);
        StatToDateTime(st.st_mtime, info->lastWriteTime);
      }
    }
    return true;
  }
  return false;
}

}  // namespace

int OpenWinFileRecord(WinFileRecord* record, const WChar* path, int, int) {
  char host[kPathBytes];
  if (!ToHostPath(path, host)) return -1;
  int fd = open(host, O_RDONLY | O_CLOEXEC);
  // Just a missing name leads to the search without case; other errors, such as a denied
  // permission, fail at once. ResolveNoCase rewrites host, so the second open uses the names
  // found.
  if (fd < 0 && errno == ENOENT && ResolveNoCase(host)) fd = open(host, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // Opening a folder read-only succeeds on POSIX, so the type is checked on the descriptor itself.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  record->size = (uint64_t)st.st_size;
  record->file = (void*)(intptr_t)(fd + 1);
  record->threaded = 0;
  record->cached = 0;
  return 0;
}

int CloseWinFileRecord(WinFileRecord* record) { return close(FdOf(record)) == 0 ? 0 : -1; }

uint64_t ReadWinFileRecord(void* buffer, size_t elementSize, size_t count, WinFileRecord* record) {
  const uint64_t want = (uint64_t)elementSize * count;
  uint64_t got = 0;
  // read may deliver less than asked, so it is repeated until the buffer is full, the file ends or
  // an error occurs. The result counts bytes, not elements: 22 bytes left for 10 elements of 4
  // give 22.
  while (got < want) {
    const ssize_t n = read(FdOf(record), static_cast<char*>(buffer) + got, (size_t)(want - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (uint64_t)n;
  }
  return got;
}

int SeekWinFileRecord(WinFileRecord* record, uint64_t position) {
  return lseek(FdOf(record), (off_t)position, SEEK_SET) < 0 ? -1 : 0;
}

int IdleCheckWinFileRecord(WinFileRecord*) { return 1; }

FileFind FindFirstWin(const WChar* pattern, FileInfoRecord* info) {
  char host[kPathBytes];
  if (!ToHostPath(pattern, host)) return kFindFailed;
  PosixFind* find = static_cast<PosixFind*>(RZ_CALLOC(sizeof(PosixFind)));
  if (!find) return kFindFailed;
  char* slash = std::strrchr(host, '/');
  if (slash) {
    *slash = 0;
    std::snprintf(find->folder, sizeof find->folder, "%s", slash == host ? "/" : host);
    std::snprintf(find->pattern, sizeof find->pattern, "%s", slash + 1);
  } else {
    std::snprintf(find->folder, sizeof find->folder, ".");
    std::snprintf(find->pattern, sizeof find->pattern, "%s", host);
  }
  find->dir = opendir(find->folder);
  if (!find->dir && ResolveNoCase(find->folder)) find->dir = opendir(find->folder);
  if (!find->dir || !NextMatch(find, info)) {
    if (find->dir) closedir(find->dir);
    RZ_FREE(find);
    return kFindFailed;
  }
  return (FileFind)find;
}

int FindNextWinFile(FileFind handle, FileInfoRecord* info) {
  if (handle == kFindFailed || !handle) return -1;
  return NextMatch(reinterpret_cast<PosixFind*>(handle), info) ? 0 : -1;
}

int FindCloseWin(FileFind handle) {
  if (handle == kFindFailed || !handle) return -1;
  PosixFind* find = reinterpret_cast<PosixFind*>(handle);
  closedir(find->dir);
  RZ_FREE(find);
  return 0;
}

int SetCurrentDirWinCore(const WChar* path) {
  char host[kPathBytes];
  if (!ToHostPath(path, host)) return -1;
  if (chdir(host) == 0) return 0;
  return ResolveNoCase(host) && chdir(host) == 0 ? 0 : -1;
}

int FileTimeToLocalDateTimeValue(uint64_t fileTime, int32_t dateTime[6]) {
  // File times count 100 ns steps from 1601: dividing by 10000000 gives seconds, and 11644473600
  // of them lie before 1970. So 116444736000000000 becomes 0, the POSIX epoch.
  const time_t seconds = (time_t)(fileTime / 10000000ull) - (time_t)11644473600LL;
  struct tm t;
  if (!localtime_r(&seconds, &t)) return -1;
  StatToDateTime(seconds, dateTime);
  return 0;
}

}  // namespace ReRaz
