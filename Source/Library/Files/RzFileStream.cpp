// The file stream table, its thin callers, the two stream sets and paths.
#include "Files/RzFileStream.h"

#include "Files/RzArchive.h"
#include "Core/RzCharConvert.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// Stream calls go through this one table. Streams already open are not carried over when the back
// end changes, so a switch belongs before the first open; otherwise a stream of one back end would
// reach the functions of the other.
FileStreamTable g_table;
// Kept beside the table because the wrappers below convert paths and records before calling the
// caller's functions.
UserFileFunctions g_user;
StreamFuncSet g_fileSet;
StreamFuncSet g_memSet;

constexpr size_t kNarrowPathBytes = 1536;

bool IsSeparator(WChar c) { return c == '\\' || c == '/'; }

// ---- The caller's back end: paths and records cross into the narrow code.

void ToNarrow(const WChar* wide, char* narrow, size_t size) {
  // Emptied first, so a null path becomes an empty string.
  narrow[0] = 0;
  if (wide) ConvertCharCodeStringEx(wide, -1, GetWideCharCode(), narrow, size, GetNarrowCharCode());
}

void ToWide(const char* narrow, WChar* wide, size_t size) {
  // Below one unit there is no room even for the terminator, so the buffer is left untouched.
  if (size < sizeof(WChar)) return;
  wide[0] = 0;
  ConvertCharCodeStringEx(narrow, -1, GetNarrowCharCode(), wide, size, GetWideCharCode());
}

FileStream UserOpen(const WChar* path, int useCache, int blockRead, int asyncAccess) {
  char narrow[kNarrowPathBytes];
  ToNarrow(path, narrow, sizeof narrow);
  return g_user.open(narrow, useCache, blockRead, asyncAccess);
}
int UserIsInArchive(FileStream) { return 0; }
int UserSetCurrentDir(const WChar* path) {
  char narrow[kNarrowPathBytes];
  ToNarrow(path, narrow, sizeof narrow);
  return g_user.setCurrentDir(narrow);
}
int UserGetCurrentDirSized(WChar* buffer, size_t byteSize) {
  char narrow[3072];
  narrow[0] = 0;
  // The caller's function gets the true size of the buffer it fills.
  const int result = g_user.getCurrentDirSized ? g_user.getCurrentDirSized(narrow, sizeof narrow)
                                               : g_user.getCurrentDir(narrow);
  // Forces an end inside the buffer before the conversion looks for one. The unsized function is
  // told no size, so its result must fit the 3072 bytes.
  narrow[sizeof narrow - 1] = 0;
  ToWide(narrow, buffer, byteSize);
  return result;
}
// The unsized form takes the buffer to be 2048 bytes, or 1024 units; a caller must provide at
// least that.
int UserGetCurrentDir(WChar* buffer) { return UserGetCurrentDirSized(buffer, 2048); }
FileFind UserFindFirst(const WChar* pattern, FileInfoRecord* info) {
  char narrow[3072];
  ToNarrow(pattern, narrow, sizeof narrow);
  NarrowFileInfoRecord record;
  // Without info the back end gets null as well. The record is converted only after a success,
  // since it starts out unset.
  const FileFind find = g_user.findFirst(narrow, info ? &record : nullptr);
  if (find != kFindFailed && info) ConvertFileInfoToWide(&record, info);
  return find;
}
int UserFindNext(FileFind find, FileInfoRecord* info) {
  NarrowFileInfoRecord record;
  const int result = g_user.findNext(find, info ? &record : nullptr);
  if (result != -1 && info) ConvertFileInfoToWide(&record, info);
  return result;
}

// ---- Stream sets.

int64_t FileSetTell(void* s) { return TellFileStream((FileStream)s); }
// The pointer argument is the FileStream value itself, cast to void* when the handle was opened,
// and not the address of one.
int FileSetSeek(void* s, int64_t offset, int origin) { return SeekFileStream((FileStream)s, offset, origin); }
size_t FileSetRead(void* buffer, size_t size, size_t count, void* s) {
  return ReadFileStream(buffer, size, count, (FileStream)s);
}
int FileSetEof(void* s) { return EofFileStream((FileStream)s); }
int FileSetIdle(void* s) { return IdleCheckFileStream((FileStream)s); }
int FileSetClose(void* s) { return CloseFileStream((FileStream)s); }

int64_t MemTell(void* s) { return (int64_t)static_cast<MemStream*>(s)->position; }
// Keeps the position within 0..size: with size 10, an offset of -4 from the end gives 6 and one of
// +4 gives 10. An unknown origin goes to the start. The end mark is cleared even when the target
// is the end.
int MemSeek(void* s, int64_t offset, int origin) {
  MemStream* m = static_cast<MemStream*>(s);
  int64_t target;
  switch (origin) {
    case kSeekSet: target = offset; break;
    case kSeekCurrent:
      // On overflow the target saturates in the direction of the offset; the clamps below then
      // bring it inside the data.
      if (__builtin_add_overflow((int64_t)m->position, offset, &target)) target = offset < 0 ? 0 : INT64_MAX;
      break;
    case kSeekEnd:
      if (__builtin_add_overflow((int64_t)m->size, offset, &target)) target = offset < 0 ? 0 : INT64_MAX;
      break;
    default: target = 0; break;
  }
  if (target < 0) target = 0;
  // The unsigned comparison needs negative targets removed first, as -1 would otherwise count as a
  // huge offset and land on the size.
  if ((uint64_t)target > m->size) target = (int64_t)m->size;
  m->position = (uint64_t)target;
  m->end = 0;
  return 0;
}
size_t MemRead(void* buffer, size_t size, size_t count, void* s) {
  MemStream* m = static_cast<MemStream*>(s);
  // This test precedes the one for an empty request, so asking for nothing at the end still sets
  // the mark.
  if (m->position >= m->size) {
    m->end = 1;
    return 0;
  }
  const uint64_t left = m->size - m->position;
  // Nothing asked, nothing copied (the partial-element rule is for a short remainder).
  if (size == 0 || count == 0) return 0;
  // With 10 bytes left and elements of 4, a count of 5 becomes 2. With 3 bytes left it becomes 0,
  // which leads to the partial delivery below.
  if (count > left / size) count = (size_t)(left / size);
  size_t result;
  if (count != 0) {
    CopyBytes(buffer, m->data + m->position, count * size);
    m->position += count * size;
    result = count;
  } else {
    // Less than one element is left: it is delivered all the same.
    CopyBytes(buffer, m->data + m->position, (size_t)left);
    // The result is 1 although fewer bytes than one element were written; for 3 bytes left and
    // elements of 4, only the move of the position shows the true amount.
    m->position = m->size;
    result = 1;
  }
  m->end = 0;
  return result;
}
int MemEof(void* s) { return static_cast<MemStream*>(s)->end; }
int MemIdle(void*) { return 1; }
int MemClose(void* s) {
  // Frees the stream object alone. The data stays with its owner, which is why
  // FreeFileHandleRecord deals with the image separately.
  RZ_FREE(s);
  return 0;
}

// Both sets are filled together, by position, so the entries must follow the field order of
// StreamFuncSet.
void FillSets() {
  g_fileSet = {FileSetTell, FileSetSeek, FileSetRead, FileSetEof, FileSetIdle, FileSetClose};
  g_memSet = {MemTell, MemSeek, MemRead, MemEof, MemIdle, MemClose};
}

const FileStreamTable& Table() {
  // The static initialiser runs once even if several threads arrive together. A table that was set
  // up earlier already has its open function and is left as it is.
  static const bool installed = [] {
    if (!g_table.open) SetupFileStreamTable(nullptr);
    return true;
  }();
  (void)installed;
  return g_table;
}

// Index of the last backslash, slash or colon, stepping over surrogate
// pairs; -1 when none.
int LastSeparator(const WChar* path) {
  int last = -1;
  for (int i = 0; path[i]; ++i) {
    const WChar c = path[i];
    // Both halves are checked, so an unpaired high surrogate is treated as an ordinary unit and
    // the terminator is not stepped over.
    if (c >= 0xD800 && c < 0xDC00 && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/' || c == ':') last = i;
  }
  return last;
}

// outSize is in bytes and count in units: 8 bytes hold 3 units and the terminator, and longer text
// is cut. A null out is allowed and skips the copy, which SplitFileNameAndExt uses for the
// directory it does not want.
void CopyUnits(WChar* out, size_t outSize, const WChar* from, int count) {
  if (!out || outSize < sizeof(WChar)) return;
  const size_t room = outSize / sizeof(WChar) - 1;
  const size_t n = (size_t)count < room ? (size_t)count : room;
  CopyBytes(out, from, n * sizeof(WChar));
  out[n] = 0;
}

// A bounded wide output for building paths.
struct PathOut {
  WChar* text;
  int length;
  int capacity;  // units, terminator excluded
  // Units beyond the capacity are dropped, yet the text stays terminated. The array behind it must
  // therefore hold capacity + 1 units.
  void Put(WChar c) {
    if (length < capacity) text[length++] = c;
    text[length] = 0;
  }
  bool EndsWithSeparator() const { return length > 0 && IsSeparator(text[length - 1]); }
};

}  // namespace

// ---- Table ----------------------------------------------------------------

int SetupFileStreamTable(const UserFileFunctions* user) {
  if (user) {
    // Copied before the wrappers go into the table, because they call through g_user. Functions
    // that take no text are entered directly; those with paths or find records get a converting
    // wrapper.
    g_user = *user;
    g_table.open = UserOpen;
    g_table.close = user->close;
    g_table.tell = user->tell;
    g_table.seek = user->seek;
    g_table.read = user->read;
    g_table.eof = user->eof;
    g_table.idleCheck = user->idleCheck;
    g_table.isInArchive = UserIsInArchive;
    g_table.setCurrentDir = UserSetCurrentDir;
    g_table.getCurrentDir = UserGetCurrentDir;
    g_table.getCurrentDirSized = UserGetCurrentDirSized;
    g_table.findFirst = UserFindFirst;
    g_table.findNext = UserFindNext;
    g_table.findClose = user->findClose;
    return 0;
  }
  // Without user functions the archive layer becomes the back end. The list is positional and must
  // follow the field order of FileStreamTable.
  g_table = {OpenArchiveStream,    CloseArchiveStream,   TellArchiveStream,         SeekArchiveStream,
             ReadArchiveStream,    EofArchiveStream,     IdleCheckArchiveStream,    IsArchiveStream,
             SetCurrentDirArchive, GetCurrentDirArchive, GetCurrentDirSizedArchive, FindFirstArchive,
             FindNextArchive,      FindCloseArchive};
  return 0;
}

FileStreamTable* GetFileStreamTable() {
  // Called for its effect: the default back end is in place before the caller receives a table it
  // can modify.
  Table();
  return &g_table;
}

FileStream OpenFileStream(const WChar* path, int useCache, int blockRead, int asyncAccess) {
  return Table().open(path, useCache, blockRead, asyncAccess);
}
int CloseFileStream(FileStream stream) { return Table().close(stream); }
int64_t TellFileStream(FileStream stream) { return Table().tell(stream); }
int SeekFileStream(FileStream stream, int64_t offset, int origin) { return Table().seek(stream, offset, origin); }
size_t ReadFileStream(void* buffer, size_t elementSize, size_t count, FileStream stream) {
  return Table().read(buffer, elementSize, count, stream);
}
int EofFileStream(FileStream stream) { return Table().eof(stream); }
int IdleCheckFileStream(FileStream stream) { return Table().idleCheck(stream); }
int IsStreamInArchive(FileStream stream) { return Table().isInArchive(stream); }
int SetStreamCurrentDir(const WChar* path) { return Table().setCurrentDir(path); }
int GetStreamCurrentDir(WChar* buffer, size_t byteSize) {
  const FileStreamTable& t = Table();
  // A back end without the sized form is not told byteSize, so the buffer must then be large
  // enough for whatever that back end writes.
  return t.getCurrentDirSized ? t.getCurrentDirSized(buffer, byteSize) : t.getCurrentDir(buffer);
}

const StreamFuncSet* GetFileStreamFuncSet() {
  // An unset read function marks the sets as unfilled.
  if (!g_fileSet.read) FillSets();
  return &g_fileSet;
}
const StreamFuncSet* GetMemStreamFuncSet() {
  if (!g_memSet.read) FillSets();
  return &g_memSet;
}

MemStream* CreateMemStream(const void* data, uint64_t size) {
  // The zeroed memory gives position 0 and a clear end mark. The data is referenced and not
  // copied, so it must outlive the stream.
  MemStream* m = static_cast<MemStream*>(RZ_CALLOC(sizeof(MemStream)));
  if (!m) return nullptr;
  m->data = static_cast<const uint8_t*>(data);
  m->size = size;
  return m;
}

// ---- Narrow search -------------------------------------------------------

FileFind FindFirstFileThroughStream(const char* pattern, NarrowFileInfoRecord* info) {
  WChar wide[1536];
  ToWide(pattern, wide, sizeof wide);
  FileInfoRecord record;
  const FileFind find = Table().findFirst(wide, info ? &record : nullptr);
  // The record is unset unless the search succeeded, so a failed one leaves the caller's info
  // unchanged.
  if (find != kFindFailed && info) ConvertFileInfoToNarrow(&record, info);
  return find;
}

FileFind FindFirstFileNarrow(const char* pattern, NarrowFileInfoRecord* info) {
  return FindFirstFileThroughStream(pattern, info);
}

int FindNextFileNarrow(FileFind find, NarrowFileInfoRecord* info) {
  FileInfoRecord record;
  const int result = Table().findNext(find, info ? &record : nullptr);
  if (result != -1 && info) ConvertFileInfoToNarrow(&record, info);
  return result;
}

int CloseFileFind(FileFind find) { return Table().findClose(find); }

void ConvertFileInfoToWide(const NarrowFileInfoRecord* narrow, FileInfoRecord* wide) {
  // The four extra zero bytes end a name that fills its whole field, which the conversion needs
  // since it is given no length.
  char name[kFileInfoNameLength + 4] = {};
  CopyBytes(name, narrow->name, kFileInfoNameLength);
  ToWide(name, wide->name, sizeof wide->name);
  wide->isDirectory = narrow->isDirectory;
  wide->size = narrow->size;
  CopyBytes(wide->creationTime, narrow->creationTime, sizeof wide->creationTime);
  CopyBytes(wide->lastWriteTime, narrow->lastWriteTime, sizeof wide->lastWriteTime);
}

void ConvertFileInfoToNarrow(const FileInfoRecord* wide, NarrowFileInfoRecord* narrow) {
  WChar name[kFileInfoNameLength + 1] = {};
  CopyBytes(name, wide->name, sizeof wide->name);
  ToNarrow(name, narrow->name, sizeof narrow->name);
  narrow->isDirectory = wide->isDirectory;
  narrow->size = wide->size;
  CopyBytes(narrow->creationTime, wide->creationTime, sizeof narrow->creationTime);
  CopyBytes(narrow->lastWriteTime, wide->lastWriteTime, sizeof narrow->lastWriteTime);
}

// ---- Paths ---------------------------------------------------------------

int WideStrLenUnits(const WChar* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

int SplitPathDirAndName(const WChar* path, WChar* name, size_t nameSize, WChar* directory,
                        size_t directorySize) {
  // Without a separator this is -1, so the name starts at index 0 and the directory is empty. The
  // separator goes to neither part: "C:\x" gives "C:" and "x", while "C:x" gives "C" and "x".
  const int last = LastSeparator(path);
  CopyUnits(name, nameSize, path + last + 1, WideStrLenUnits(path + last + 1));
  CopyUnits(directory, directorySize, path, last < 0 ? 0 : last);
  return 0;
}

int SplitFileNameAndExt(const WChar* path, WChar* baseName, size_t baseNameSize, WChar* extension,
                        size_t extensionSize) {
  // Results are built in local buffers and copied out last, so an output may share memory with
  // path. The name is cut to 255 units, base and extension to 127 each.
  WChar name[256];
  SplitPathDirAndName(path, name, sizeof name, nullptr, 0);
  int dot = -1;
  for (int i = 0; name[i]; ++i)
    if (name[i] == '.') dot = i;
  WChar base[128], ext[128];
  if (dot < 0) {
    CopyUnits(base, sizeof base, name, WideStrLenUnits(name));
    ext[0] = 0;
  } else {
    // The last dot decides: "a.tar.gz" gives "a.tar" and "gz", and ".x" gives an empty base. The
    // dot itself is dropped.
    CopyUnits(base, sizeof base, name, dot);
    CopyUnits(ext, sizeof ext, name + dot + 1, WideStrLenUnits(name + dot + 1));
  }
  CopyUnits(baseName, baseNameSize, base, WideStrLenUnits(base));
  CopyUnits(extension, extensionSize, ext, WideStrLenUnits(ext));
  return 0;
}

// Builds the root first, from the path's own prefix or from the base, and then appends the path's
// components one by one. A null base means the current directory, and a null path returns the base
// unchanged.
int MakeAbsolutePathW(const WChar* path, WChar* out, size_t outSize, const WChar* base) {
  WChar current[1536];
  if (!base) {
    current[0] = 0;
    GetStreamCurrentDir(current, sizeof current);
    current[1535] = 0;
    base = current;
  }
  if (!path) {
    CopyUnits(out, outSize, base, WideStrLenUnits(base));
    return 0;
  }
  WChar work[1536];
  // The capacity leaves one of the 1536 units for the terminator; a longer result is cut.
  PathOut o{work, 0, 1535};
  work[0] = 0;
  int i = 0;
  if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    // A path starting with two separators keeps them as its root, written as backslashes, and the
    // base is not used.
    o.Put('\\');
    o.Put('\\');
    i = 2;
  } else {
    // A drive: letters and digits (surrogate pairs too) right before a colon.
    int run = 0;
    while (path[run]) {
      const WChar c = path[run];
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ++run;
      else if (c >= 0xD800 && c < 0xDC00 && path[run + 1] >= 0xDC00 && path[run + 1] < 0xE000) run += 2;
      else break;
    }
    if (run > 0 && path[run] == ':') {
      for (int k = 0; k <= run; ++k) o.Put(path[k]);
      i = run + 1;
      // The separator is skipped because the component loop writes its own, so "C:/x" and "C:x"
      // both become "C:\x".
      if (IsSeparator(path[i])) ++i;
    } else if (IsSeparator(path[0])) {
      // The base's drive; a base that is a POSIX root gives just its separator.
      if (base[0] && IsSeparator(base[0]) && !IsSeparator(base[1])) {
        o.Put(base[0]);
      } else {
        // The first two units stand for the drive: base "D:\work" with path "/a" gives "D:\a".
        if (base[0]) o.Put(base[0]);
        if (base[0] && base[1]) o.Put(base[1]);
      }
      i = 1;
    } else {
      const int length = WideStrLenUnits(base);
      for (int k = 0; k < length; ++k) o.Put(base[k]);
      if (o.EndsWithSeparator()) o.text[--o.length] = 0;
    }
  }
  // Components; the last one, not followed by a separator, is kept as it is.
  while (path[i]) {
    int end = i;
    while (path[end] && !IsSeparator(path[end])) ++end;
    const int length = end - i;
    const bool last = !path[end];
    // Repeated separators give empty components, which are skipped.
    if (length == 0) {
      ++i;
      continue;
    }
    if (!last && length == 1 && path[i] == '.') {
      // dropped
    } else if (!last && length == 2 && path[i] == '.' && path[i + 1] == '.') {
      // Back to the previous backslash (a slash or colon stops too); the
      // separator goes with it, a colon stays, and a root separator at the
      // very start is kept.
      while (o.length > 0) {
        const WChar c = o.text[o.length - 1];
        if (c == ':') break;
        if (IsSeparator(c)) {
          if (o.length > 1) --o.length;
          break;
        }
        --o.length;
      }
      o.text[o.length] = 0;
    } else {
      // The separator is added only when needed, so a root that already ends in one does not get a
      // second.
      if (o.length > 0 && !o.EndsWithSeparator()) o.Put('\\');
      for (int k = i; k < end; ++k) o.Put(path[k]);
    }
    // The last component stops on the terminator, which ends the loop; the others step over the
    // separator that follows them.
    i = last ? end : end + 1;
  }
  CopyUnits(out, outSize, work, o.length);
  return 0;
}

int MakeAbsolutePathHelper(const char* path, char* out, size_t outSize, const char* base) {
  // Through the wide form, so a trail byte that looks like a separator in
  // any narrow code never splits a path.
  WChar widePath[1536], wideBase[1536], result[1536];
  // An absent path or base is passed on as null, so the defaults of MakeAbsolutePathW apply and
  // the unset arrays are not read.
  if (path) ToWide(path, widePath, sizeof widePath);
  if (base) ToWide(base, wideBase, sizeof wideBase);
  MakeAbsolutePathW(path ? widePath : nullptr, result, sizeof result, base ? wideBase : nullptr);
  // Leaves a terminated empty string if the conversion writes nothing; with size 0 there is no
  // byte to write to.
  if (outSize > 0) out[0] = 0;
  ConvertCharCodeStringEx(result, -1, GetWideCharCode(), out, outSize, GetNarrowCharCode());
  return 0;
}

}  // namespace ReRaz
