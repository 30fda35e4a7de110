// The archive manager: the back end installed in the FileStreamTable. A path
// is served from the archive standing for its outermost folder that has one,
// else (or when the archive lacks the file) from the disk.
#include "Files/RzArchive.h"

#include "Core/RzCharConvert.h"
#include "Files/RzFileStream.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Core/RzPlatform.h"
#include "Core/RzThread.h"

namespace ReRaz {

namespace {

// An archive held open for its users. At a useCount of zero it stays cached, so a later path can
// use it without opening it again, until FreeUnusedArchives closes it.
struct CacheEntry {
  int32_t useCount;
  ArchiveRecord record;
  WChar path[kArchivePathLength];
};

// One slot of the open file table. Only the members of its kind mean anything: plain for 0,
// cacheIndex and state for 1.
struct OpenFileRecord {
  int32_t kind;  // 1 inside an archive, 0 a plain file
  WinFileRecord* plain;
  int32_t cacheIndex;
  ArchiveFileState state;
};

// The handle given to a search's caller is this record's address. Kind 1 uses archive and holds
// one use of the cached archive; kind 0 uses plain alone.
struct FindRecord {
  int32_t kind;
  int32_t cacheIndex;
  FileFind plain;
  ArchiveFindRecord* archive;
};

CacheEntry* g_cache[kArchiveCacheSize];
int g_cacheCount;
OpenFileRecord* g_open[kMaxOpenFiles];
int g_openCount;
int g_lowestFree;  // no slot below it is empty
int g_setUp;

// The last archive a path resolved to: a hint for the next path.
WChar g_lastArchive[kArchivePathLength];
WChar g_lastFolder[kArchivePathLength];  // upper case
int g_lastFolderLength;
int g_lastIndex = -1;

// Archives found bad, logged once each (by a hash of the path).
uint64_t g_badLogged[256];
int g_badLoggedCount;

// C++ runs a local static's initializer once even when threads race to it, so nobody enters the
// section before it is set up.
TaggedCriticalSection& Lock() {
  static TaggedCriticalSection* lock = [] {
    static TaggedCriticalSection storage;
    InitTaggedCriticalSection(&storage);
    return &storage;
  }();
  return *lock;
}

// Holds the manager's lock for a scope. Scopes nest, as when OpenArchiveStream calls
// ResolveArchivePath and that calls LoadArchiveCached, so the lock must let its own thread enter
// again.
struct Locked {
  Locked() { RZ_ENTER_LOCK(&Lock()); }
  ~Locked() { LeaveTaggedCriticalSection(&Lock()); }
};

bool IsSeparator(WChar c) { return c == '\\' || c == '/'; }

void LogBadArchiveOnce(const WChar* path, const char* why) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const WChar* p = path; *p; ++p) {
    // Folds a-z so that spellings of one path differing only in ASCII case are logged once.
    const WChar c = (*p >= 'a' && *p <= 'z') ? (WChar)(*p - 0x20) : *p;
    hash = (hash ^ (uint64_t)c) * 0x100000001B3ull;
  }
  for (int i = 0; i < g_badLoggedCount; ++i)
    if (g_badLogged[i] == hash) return;
  // With 256 hashes stored, a further bad archive is logged but not remembered, so it is logged
  // again at its next failure.
  if (g_badLoggedCount < 256) g_badLogged[g_badLoggedCount++] = hash;
  AddLogFormatUtf16(u"アーカイブファイルの内容が正しくないため使用しません : %s : %S", path, why);
}

// The caller holds the lock and passes a filled slot. Clearing g_lastIndex keeps the hint from
// naming a slot that another archive may take later.
void FreeCacheEntry(int index) {
  CloseArchiveCore(&g_cache[index]->record);
  RZ_FREE(g_cache[index]);
  g_cache[index] = nullptr;
  --g_cacheCount;
  if (g_lastIndex == index) g_lastIndex = -1;
}

// Closes every cached archive no stream or search uses; true when any was.
bool FreeUnusedArchives() {
  bool freed = false;
  for (int i = 0; i < kArchiveCacheSize; ++i) {
    if (g_cache[i] && g_cache[i]->useCount < 1) {
      FreeCacheEntry(i);
      freed = true;
    }
  }
  return freed;
}

// Masks off the stream tag. Null means an index out of range or an empty slot, which the callers
// turn into their error value.
OpenFileRecord* Slot(FileStream stream) {
  const uint32_t index = (uint32_t)(stream & 0x0FFFFFFF);
  return index < (uint32_t)kMaxOpenFiles ? g_open[index] : nullptr;
}

void EnsureSetUp() {
  if (!g_setUp) InitArchiveManager();
}

// Where the folder walk of an absolute path starts: after the root (a drive,
// the server and share of a network path, or a leading separator). Roots are
// never probed as archive names.
int RootLength(const WChar* path) {
  // For \\server\share\dir the result is 15, the index of dir. Without a separator after the share
  // there is no folder to walk, so the result is -1.
  if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    int i = 2, parts = 0;
    while (path[i] && parts < 2) {
      if (IsSeparator(path[i])) ++parts;
      ++i;
    }
    return parts < 2 ? -1 : i;
  }
  // C:\a gives 3 and C:a gives 2.
  if (path[0] && path[1] == ':') return IsSeparator(path[2]) ? 3 : 2;
  if (IsSeparator(path[0])) return 1;
  return 0;
}

}  // namespace

int InitArchiveManager() {
  Locked guard;
  if (g_setUp) return -1;
  // LoadArchiveCached works without the set-up, so archives may be cached already; the unused ones
  // are closed here.
  FreeUnusedArchives();
  g_setUp = 1;
  return 0;
}

// Closes each cached archive whatever its use count, so streams and searches inside archives must
// be closed before this call.
int TermArchiveManager() {
  Locked guard;
  if (!g_setUp) return -1;
  for (int i = 0; i < kArchiveCacheSize; ++i)
    if (g_cache[i]) FreeCacheEntry(i);
  g_lastIndex = -1;
  g_setUp = 0;
  return 0;
}

// Returns the archive's slot with one use added, which the caller gives back through
// ReleaseArchiveCached, or -1. The path is the identity: when it is already cached, the image and
// the loading options are ignored. The lock is held while a new archive opens, so two threads
// cannot cache one path twice.
int LoadArchiveCached(const WChar* archivePath, void* image, uint64_t imageSize, int copy, int keepScrambled,
                      int hint, int loadWhole, int async) {
  Locked guard;
  // A stale or wrong hint does no harm, since the path is compared and the full search follows.
  if (hint >= 0 && hint < kArchiveCacheSize && g_cache[hint] &&
      CompareWideString(g_cache[hint]->path, archivePath) == 0) {
    ++g_cache[hint]->useCount;
    return hint;
  }
  for (int i = 0; i < kArchiveCacheSize; ++i) {
    if (g_cache[i] && CompareWideStringNoCase(g_cache[i]->path, archivePath) == 0) {
      ++g_cache[i]->useCount;
      return i;
    }
  }
  // A path cut to fit the entry could later match a different archive.
  if (WideStrLenUnits(archivePath) >= kArchivePathLength) return -1;
  // A full cache gives up its unused archives all at once; if each one is in use, the load fails.
  if (g_cacheCount >= kArchiveCacheSize && !FreeUnusedArchives()) return -1;
  CacheEntry* entry = static_cast<CacheEntry*>(RZ_CALLOC(sizeof(CacheEntry)));
  if (!entry) return -1;
  ArchiveOpenFault fault;
  int result;
  if (image)
    result = OpenArchiveInMemory(&entry->record, image, imageSize, copy, keepScrambled, nullptr, archivePath, &fault);
  else if (loadWhole) result = OpenArchiveLoadedWhole(&entry->record, archivePath, nullptr, async, &fault);
  else result = OpenArchiveFromFile(&entry->record, archivePath, nullptr, &fault);
  if (result != 0) {
    // Other failures stay silent here, as the folder walk tries many names that need not exist.
    if (fault.bad) LogBadArchiveOnce(archivePath, fault.why);
    RZ_FREE(entry);
    return -1;
  }
  // The capacity check left at least one slot empty, so this scan ends inside the table.
  int index = 0;
  while (g_cache[index]) ++index;
  entry->useCount = 1;
  CopyWideStringSized(entry->path, sizeof entry->path, archivePath);
  g_cache[index] = entry;
  ++g_cacheCount;
  return index;
}

// Only lowers the count and closes nothing. Each successful load or resolve needs exactly one such
// call.
void ReleaseArchiveCached(int cacheIndex) {
  Locked guard;
  if (cacheIndex >= 0 && cacheIndex < kArchiveCacheSize && g_cache[cacheIndex]) --g_cache[cacheIndex]->useCount;
}

// On success returns 0 and leaves one use on the archive for the caller to release. The path below
// the archive's folder goes to inside, upper case and in the archive's own name code. Returns -1
// when no folder of the path has an archive that opens.
int ResolveArchivePath(const WChar* path, int* cacheIndex, void* inside, size_t insideSize) {
  WChar absolute[1536];
  WChar upper[1536];
  MakeAbsolutePathW(path, absolute, sizeof absolute, nullptr);
  const int length = WideStrLenUnits(absolute);
  for (int i = 0; i <= length; ++i)
    upper[i] = (absolute[i] >= 'a' && absolute[i] <= 'z') ? (WChar)(absolute[i] - 0x20) : absolute[i];

  Locked guard;
  int index = -1, folderLength = 0;
  // The last archive again when the path lies in its folder.
  if (g_lastIndex >= 0 && g_lastFolderLength < length && IsSeparator(upper[g_lastFolderLength]) &&
      CompareBytes(upper, g_lastFolder, (size_t)g_lastFolderLength * sizeof(WChar)) == 0) {
    // The separator test above keeps a last folder C:\DATA from claiming C:\DATABASE\A. Loading
    // again adds the use this path needs, and a failure falls through to the walk.
    index = LoadArchiveCached(g_lastArchive, nullptr, 0, 0, 0, g_lastIndex, 0, 0);
    if (index >= 0) folderLength = g_lastFolderLength;
  }
  WChar candidate[kArchivePathLength + 8];
  if (index < 0) {
    // The outermost folder with an archive wins; the file name at the end
    // is never a candidate.
    int start = RootLength(absolute);
    if (start < 0) return -1;
    // For C:\game\data\a.png the walk starts at 3 and tries C:\game.DIZ at i = 7, then
    // C:\game\data.DIZ at i = 12.
    for (int i = start; i < length && index < 0; ++i) {
      if (!IsSeparator(absolute[i])) continue;
      if (i == start) return -1;  // an empty component
      // The extension and its terminating zero take five units.
      if (i + 5 >= kArchivePathLength) return -1;
      CopyBytes(candidate, absolute, (size_t)i * sizeof(WChar));
      const WChar extension[] = {'.', 'D', 'I', 'Z', 0};
      CopyBytes(candidate + i, extension, sizeof extension);
      index = LoadArchiveCached(candidate, nullptr, 0, 0, 0, -1, 0, 0);
      if (index >= 0) {
        folderLength = i;
        CopyWideStringSized(g_lastArchive, sizeof g_lastArchive, candidate);
        // Stored without a terminating zero; g_lastFolderLength marks its end. The four hint
        // variables change together, under the lock.
        CopyBytes(g_lastFolder, upper, (size_t)i * sizeof(WChar));
        g_lastFolderLength = i;
        g_lastIndex = index;
      }
      start = i + 1;
    }
  }
  if (index < 0) return -1;
  *cacheIndex = index;
  if (inside) {
    const ArchiveRecord& record = g_cache[index]->record;
    // Skips the folder and its separator: with folderLength 7, C:\GAME\DATA\A.PNG passes on
    // DATA\A.PNG. When the conversion fails, four zero bytes make an empty string in any unit
    // size.
    if (ConvertCharCodeStringEx(upper + folderLength + 1, -1, GetWideCharCode(), inside, insideSize,
                                record.nameCode) <= 0)
      FillBytes(inside, 0, insideSize < 4 ? insideSize : 4);
  }
  return 0;
}

// Reserves a slot and resolves the path under the lock, opens the file outside it, and takes the
// lock again only to undo the reservation when both archive and disk fail. Returns 0 on failure.
FileStream OpenArchiveStream(const WChar* path, int useCache, int blockRead, int asyncAccess) {
  EnsureSetUp();
  int slot;
  OpenFileRecord* record;
  int cacheIndex = -1;
  uint8_t inside[4096];
  {
    Locked guard;
    if (g_openCount >= kMaxOpenFiles) {
      AddLogUtf16(u"同時に開けるファイルの数が限界を超えました\n");
      return 0;
    }
    record = static_cast<OpenFileRecord*>(RZ_CALLOC(sizeof(OpenFileRecord)));
    if (!record) {
      AddLogUtf16(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
      return 0;
    }
    // The count check guarantees an empty slot, and none lies below g_lowestFree, so the scan
    // stays inside the table.
    slot = g_lowestFree;
    while (g_open[slot]) ++slot;
    g_open[slot] = record;  // reserved while it opens
    g_lowestFree = slot + 1;
    ++g_openCount;
    if (ResolveArchivePath(path, &cacheIndex, inside, sizeof inside) != 0) cacheIndex = -1;
  }
  // The archive's record is read-only while its use count holds it, so the
  // file inside is opened (and decoded) outside the lock.
  bool ok = false;
  if (cacheIndex >= 0) {
    ok = OpenArchiveFile(&record->state, &g_cache[cacheIndex]->record, inside, asyncAccess) == 0;
    if (ok) {
      record->kind = 1;
      record->cacheIndex = cacheIndex;
    } else {
      // The archive lacks the file or could not open it. Its use is given back, because the disk
      // stream tried next does not depend on it.
      ReleaseArchiveCached(cacheIndex);
    }
  }
  if (!ok) {
    (void)blockRead;
    record->plain = OpenWinFileStream(path, useCache, 1, asyncAccess);
    ok = record->plain != nullptr;
    record->kind = 0;
  }
  if (!ok) {
    Locked guard;
    RZ_FREE(record);
    g_open[slot] = nullptr;
    if (slot < g_lowestFree) g_lowestFree = slot;
    --g_openCount;
    return 0;
  }
  // The tag must stay clear of the low 28 bits, which Slot reads as the index.
  return (FileStream)((uint32_t)slot | kArchiveStreamTag);
}

int CloseArchiveStream(FileStream stream) {
  OpenFileRecord* record = Slot(stream);
  if (!record) return -1;
  if (record->kind == 1) {
    // The file is closed before its archive is released, since at zero uses another thread may
    // free the record the file was opened from.
    CloseArchiveFile(&record->state);
    ReleaseArchiveCached(record->cacheIndex);
  } else {
    CloseWinFileStream(record->plain);
  }
  Locked guard;
  const int slot = (int)(stream & 0x0FFFFFFF);
  RZ_FREE(record);
  g_open[slot] = nullptr;
  // Keeps the rule that no slot below g_lowestFree is empty.
  if (slot < g_lowestFree) g_lowestFree = slot;
  --g_openCount;
  return 0;
}

int64_t TellArchiveStream(FileStream stream) {
  OpenFileRecord* r = Slot(stream);
  if (!r) return -1;
  return r->kind == 1 ? TellArchiveFile(&r->state) : TellWinFile(r->plain);
}

int SeekArchiveStream(FileStream stream, int64_t offset, int origin) {
  OpenFileRecord* r = Slot(stream);
  if (!r) return -1;
  return r->kind == 1 ? SeekInArchiveFile(&r->state, offset, origin) : SeekWinFileStream(r->plain, offset, origin);
}

size_t ReadArchiveStream(void* buffer, size_t elementSize, size_t count, FileStream stream) {
  OpenFileRecord* r = Slot(stream);
  if (!r) return 0;
  if (r->kind != 1) return ReadWinFileStream(buffer, elementSize, count, r->plain);
  if (elementSize == 0) return 0;
  // Keeps the byte count from wrapping, which would turn a huge request into a small one.
  if (count > ~(size_t)0 / elementSize) count = ~(size_t)0 / elementSize;
  // Counts whole elements: 10 bytes read at an element size of 4 return 2.
  return (size_t)(ReadInArchiveFile(&r->state, buffer, (uint64_t)elementSize * count) / elementSize);
}

int EofArchiveStream(FileStream stream) {
  OpenFileRecord* r = Slot(stream);
  if (!r) return -1;
  return r->kind == 1 ? IsArchiveFileAtEnd(&r->state) : EofWinFileStream(r->plain);
}

int IdleCheckArchiveStream(FileStream stream) {
  OpenFileRecord* r = Slot(stream);
  if (!r) return -1;
  return r->kind == 1 ? IsArchiveFileIdle(&r->state) : IdleCheckWinFile(r->plain);
}

int IsArchiveStream(FileStream stream) {
  OpenFileRecord* r = Slot(stream);
  return r ? r->kind : -1;
}

int SetCurrentDirArchive(const WChar* path) {
  SetCurrentDirWinCore(path);
  return 0;
}

int GetCurrentDirArchive(WChar* buffer) {
  Platform::GetCurrentDir(buffer, 2048);
  return 0;
}

int GetCurrentDirSizedArchive(WChar* buffer, size_t byteSize) {
  Platform::GetCurrentDir(buffer, byteSize);
  return 0;
}

// Returns a handle that holds its archive until FindCloseArchive. Once an archive stands for the
// path, the search stays in it: with no match there it fails and does not turn to the disk, unlike
// OpenArchiveStream.
FileFind FindFirstArchive(const WChar* pattern, FileInfoRecord* info) {
  EnsureSetUp();
  FindRecord* find = static_cast<FindRecord*>(RZ_CALLOC(sizeof(FindRecord)));
  if (!find) return kFindFailed;
  int cacheIndex = -1;
  uint8_t inside[4096];
  {
    Locked guard;
    if (ResolveArchivePath(pattern, &cacheIndex, inside, sizeof inside) != 0) cacheIndex = -1;
  }
  if (cacheIndex >= 0) {
    find->kind = 1;
    find->cacheIndex = cacheIndex;
    find->archive = FindFirstInArchive(&g_cache[cacheIndex]->record, inside, info);
    if (!find->archive) {
      ReleaseArchiveCached(cacheIndex);
      RZ_FREE(find);
      return kFindFailed;
    }
    return (FileFind)find;
  }
  find->plain = FindFirstWin(pattern, info);
  if (find->plain == kFindFailed) {
    RZ_FREE(find);
    return kFindFailed;
  }
  return (FileFind)find;
}

// The handle's kind, fixed by FindFirstArchive, decides which back end continues the search.
int FindNextArchive(FileFind handle, FileInfoRecord* info) {
  if (handle == kFindFailed || !handle) return -1;
  FindRecord* find = reinterpret_cast<FindRecord*>(handle);
  return find->kind == 1 ? FillArchiveFindData(find->archive, info) : FindNextWinFile(find->plain, info);
}

int FindCloseArchive(FileFind handle) {
  if (handle == kFindFailed || !handle) return -1;
  FindRecord* find = reinterpret_cast<FindRecord*>(handle);
  if (find->kind == 1) {
    // Frees the search before giving up the use that keeps its archive open.
    RZ_FREE(find->archive);
    ReleaseArchiveCached(find->cacheIndex);
  } else if (FindCloseWin(find->plain) != 0) {
    return -1;
  }
  RZ_FREE(find);
  return 0;
}

// Includes slots whose files are still being opened, as a slot is counted when it is reserved.
int GetOpenFileCount() {
  Locked guard;
  return g_openCount;
}

// Includes archives that nobody uses at the moment but that are still cached.
int GetArchiveCacheCount() {
  Locked guard;
  return g_cacheCount;
}

}  // namespace ReRaz
