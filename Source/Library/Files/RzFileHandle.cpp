/*
 * Files are read through integer handles, by byte, by character or by line. An open allocates a
 * typed handle and then attaches a stream to its record, either at once or from a queued request
 * whose task unpacks its arguments in the order they were packed. Reads, seeks and tells go
 * through the function set kept in the record, which after an open is normally a block cache over
 * the file stream set. Line reading first settles the file's code, then decodes each character and
 * encodes it again in the narrow code. Freeing the record closes the stream through the same set.
 */
#include "Files/RzFileHandle.h"

#include "Core/RzASyncLoad.h"
#include "Core/RzCharCode.h"
#include "Core/RzCharConvert.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Core/RzString.h"
#include "Core/RzTextDetect.h"
#include "Core/RzThread.h"

namespace ReRaz {

namespace {

// Nonzero from a completed InitFileAccess until TermFileAccess, so the call made by each wide open
// registers the type only once.
int g_fileAccessReady;

// The record of a valid handle once its queued work is done; null otherwise.
FileHandleRecord* Valid(int32_t handle) {
  if (ValidateHandleWaitLoad(handle) != 0) return nullptr;
  // The type field of a handle is five bits wide, hence the mask. A live handle of another type
  // has a different record, which must not be read as a FileHandleRecord.
  if (((handle >> kHandleTypeShift) & 31) != kFileHandleType) return nullptr;
  return reinterpret_cast<FileHandleRecord*>(GetHandleRecord(handle));
}

// Polls until the stream reports its read as done. A set without an idleCheck is taken as
// synchronous and returns at once.
void WaitIdle(const FileHandleRecord* r) {
  while (r->funcs.idleCheck && !r->funcs.idleCheck(r->stream)) SleepEngineThread(0);
}

// An element size of 1 makes the result a byte count. The wait matters because callers pass stack
// buffers and look at them right after the return.
size_t ReadBytes(FileHandleRecord* r, void* buffer, size_t count) {
  const size_t n = r->funcs.read(buffer, 1, count, r->stream);
  WaitIdle(r);
  return n;
}

// ---- Read-ahead ----
// Handles read a byte or a character at a time; one platform read per block
// instead keeps a large text file from costing a read (and, for threaded
// streams, a thread handoff) per byte. Position, seeks and the end test
// behave as the file stream's own: the end is met by a read at or past the
// size and forgotten by a seek.

constexpr size_t kReadAheadBytes = 16384;

// Takes the place of the real stream in the record. position is the offset the user sees, and
// block holds blockFill bytes of the file beginning at blockStart. The inner stream may stand
// elsewhere; InnerRead corrects that when it has to read.
struct ReadAhead {
  StreamFuncSet inner;
  void* stream;
  int64_t size;  // taken at the open; handles read files that stay as they are
  int64_t position;
  int end;
  int64_t blockStart;
  size_t blockFill;
  uint8_t block[kReadAheadBytes];
};

size_t InnerRead(ReadAhead* a, void* to, size_t count) {
  // Block fills run past the logical position and ordinary seeks leave the inner stream alone, so
  // the two are compared before each read. Advancing a->position is left to the caller.
  if (a->inner.tell(a->stream) != a->position) a->inner.seek(a->stream, a->position, kSeekSet);
  const size_t n = a->inner.read(to, 1, count, a->stream);
  while (a->inner.idleCheck && !a->inner.idleCheck(a->stream)) SleepEngineThread(0);
  return n;
}

int64_t AheadTell(void* s) { return static_cast<ReadAhead*>(s)->position; }

int AheadSeek(void* s, int64_t offset, int origin) {
  ReadAhead* a = static_cast<ReadAhead*>(s);
  // An origin outside the three known ones is left to the inner stream to judge; on success its
  // position is taken over.
  if (origin != kSeekSet && origin != kSeekCurrent && origin != kSeekEnd) {
    const int result = a->inner.seek(a->stream, offset, origin);
    if (result == 0) {
      a->position = a->inner.tell(a->stream);
      a->end = 0;
    }
    return result;
  }
  const int64_t base = origin == kSeekCurrent ? a->position : origin == kSeekEnd ? a->size : 0;
  int64_t target;
  // When the sum overflows, the sign of the offset tells which end of the file was meant.
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : a->size;
  // The target is clamped to 0..size: with size 100 and position 90, a relative seek of 50 lands
  // on 100 and one of -200 on 0. The cached block is kept, so a seek within it costs no new read.
  a->position = target < 0 ? 0 : target > a->size ? a->size : target;
  a->end = 0;
  return 0;
}

// Serves the request from the block, refilling it as needed, until it is met or the inner stream
// runs dry. The result counts whole elements, but position moves over each byte delivered,
// including those of an incomplete last element.
size_t AheadRead(void* buffer, size_t elementSize, size_t count, void* s) {
  ReadAhead* a = static_cast<ReadAhead*>(s);
  if (elementSize == 0) return 0;
  const uint64_t left = a->position < a->size ? (uint64_t)(a->size - a->position) : 0;
  // With 10 bytes left and elements of 4, a larger count is cut to 2. Dividing avoids forming the
  // product before it is known to fit the file.
  if (count > left / elementSize) count = (size_t)(left / elementSize);
  // Also reached when fewer bytes remain than one element needs. Those bytes are not delivered,
  // unlike in MemRead.
  if (count == 0) {
    a->end = 1;
    return 0;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const size_t want = elementSize * count;
  size_t done = 0;
  while (done < want) {
    // For blockStart 16384, blockFill 1000 and position 17000 this is 616, so 384 bytes can be
    // served. A negative value, or one at or past the fill, means the block does not cover the
    // position.
    const int64_t into = a->position - a->blockStart;
    if (into >= 0 && (uint64_t)into < a->blockFill) {
      const size_t n = a->blockFill - (size_t)into < want - done ? a->blockFill - (size_t)into : want - done;
      CopyBytes(out + done, a->block + into, n);
      done += n;
      a->position += (int64_t)n;
      continue;
    }
    // Large reads go straight through.
    if (want - done >= kReadAheadBytes) {
      // The block keeps its earlier content, which still matches its blockStart. The loop ends
      // here whatever was delivered, so a short read gives a short count.
      const size_t n = InnerRead(a, out + done, want - done);
      done += n;
      a->position += (int64_t)n;
      break;
    }
    // After the fill the position sits at offset 0 of the block, so the next pass copies from it.
    // An empty fill leaves a block that covers nothing.
    a->blockStart = a->position;
    a->blockFill = InnerRead(a, a->block, kReadAheadBytes);
    if (a->blockFill == 0) break;
  }
  if (done == 0) a->end = 1;
  return done / elementSize;
}

int AheadEof(void* s) { return static_cast<ReadAhead*>(s)->end ? -1 : 0; }

// Reads have completed when they return.
int AheadIdle(void*) { return 1; }

int AheadClose(void* s) {
  ReadAhead* a = static_cast<ReadAhead*>(s);
  // The inner set lives in the memory freed next, so the close has to come first.
  const int result = a->inner.close(a->stream);
  RZ_FREE(a);
  return result;
}

// Initialised by position, so the order must follow the fields of StreamFuncSet: tell, seek, read,
// eof, idleCheck, close.
const StreamFuncSet kReadAheadSet = {AheadTell, AheadSeek, AheadRead, AheadEof, AheadIdle, AheadClose};

// The stream behind a read-ahead, or the stream itself (with its own set)
// when no memory is left for one.
void ReadThroughAhead(FileHandleRecord* r, const StreamFuncSet* inner, void* stream) {
  r->funcs = *inner;
  r->stream = stream;
  ReadAhead* a = static_cast<ReadAhead*>(RZ_ALLOC(sizeof(ReadAhead)));
  if (!a) return;
  a->inner = *inner;
  a->stream = stream;
  // The size is measured by seeking to the end and back, so the stream must be seekable. The
  // starting position is kept rather than assumed to be 0.
  a->position = inner->tell(stream);
  inner->seek(stream, 0, kSeekEnd);
  a->size = inner->tell(stream);
  inner->seek(stream, a->position, kSeekSet);
  a->end = 0;
  a->blockStart = 0;
  // With a fill of 0 the block covers no position, so its unset bytes are not served.
  a->blockFill = 0;
  // Set and stream must change together, because the read-ahead functions cast their stream
  // argument to ReadAhead.
  r->funcs = kReadAheadSet;
  r->stream = a;
}

}  // namespace

int RegisterFileHandleType() {
  return RegisterHandleType(kFileHandleType, (int32_t)sizeof(FileHandleRecord), kFileHandleMaxCount, nullptr,
                            FreeFileHandleRecord, DumpFileHandle, RZ_W("File"));
}

int UnregisterFileHandleType() { return UnregisterHandleType(kFileHandleType); }

int InitFileAccess() {
  if (g_fileAccessReady) return -1;
  AddLogUtf16(u"ファイルアクセス処理の初期化...");
  RegisterFileHandleType();
  // The results are dropped; the two calls are made so that both sets are filled before a handle
  // uses them.
  GetFileStreamFuncSet();
  GetMemStreamFuncSet();
  AddLogUtf16(u"成功\n");
  g_fileAccessReady = 1;
  return 0;
}

int TermFileAccess() {
  if (!g_fileAccessReady) return -1;
  UnregisterFileHandleType();
  // Once cleared, a later InitFileAccess, including the one inside OpenFileHandleW, registers the
  // type again.
  g_fileAccessReady = 0;
  return 0;
}

int FreeFileHandleRecord(HandleRecordHeader* header) {
  // The cast relies on the header being the first field of FileHandleRecord. The stream is tested
  // below because a handle is also freed after a failed open, when none was attached.
  FileHandleRecord* r = reinterpret_cast<FileHandleRecord*>(header);
  if (r->kind == 0) {
    // The set's close: the read-ahead's closes the file stream behind it.
    if (r->stream) r->funcs.close(r->stream);
    r->stream = nullptr;
    r->fileStream = 0;
  } else {
    if (r->stream && r->funcs.close) r->funcs.close(r->stream);
    r->stream = nullptr;
    // The image goes after the stream is closed, since a memory stream points into its data
    // instead of holding a copy.
    if (r->ownsImage && r->image) RZ_FREE(r->image);
    r->image = nullptr;
  }
  return 0;
}

int DumpFileHandle(HandleRecordHeader* header) {
  FileHandleRecord* r = reinterpret_cast<FileHandleRecord*>(header);
  if (r->kind == 0) {
    int64_t position = 0, size = 0;
    if (r->stream) {
      position = r->funcs.tell(r->stream);
      r->funcs.seek(r->stream, 0, kSeekEnd);
      size = r->funcs.tell(r->stream);
      r->funcs.seek(r->stream, position, kSeekSet);
    }
    AddLogFormatUtf16(u"Handle:0x%08x Type:Normal    FileSize:%lld CurrentPos:%lld", header->handle,
                      (long long)size, (long long)position);
  } else {
    const int64_t position = r->stream ? r->funcs.tell(r->stream) : 0;
    AddLogFormatUtf16(u"Handle:0x%08x Type:FullyLoad FileSize:%lld CurrentPos:%lld", header->handle,
                      (long long)r->imageSize, (long long)position);
  }
  return 0;
}

int32_t OpenFileHandleNarrow(const char* path, int threadedRead) {
  if (!path) return 0;
  const CharCodeId narrow = GetNarrowCharCode();
  const int units = CharCodeStringLength(narrow, path);
  WChar local[497];
  WChar* wide = local;
  size_t size = sizeof local;
  // The stack buffer takes up to 496 units and the terminator. A path of 497 units gets (497 + 16)
  // * 2 = 1026 bytes from the heap.
  if (units >= 497) {
    size = ((size_t)units + 16) * 2;
    wide = static_cast<WChar*>(RZ_ALLOC(size));
    if (!wide) return -1;
  }
  wide[0] = 0;
  ConvertCharCodeStringEx(path, -1, narrow, wide, size, GetWideCharCode());
  const int32_t handle = OpenFileHandleW(wide, threadedRead, IsASyncLoadEnabled());
  // The path is no longer needed even if the open was only queued, because the request works from
  // the absolute path built in OpenFileHandleW.
  if (wide != local) RZ_FREE(wide);
  return handle;
}

int32_t OpenFileHandleW(const WChar* path, int threadedRead, int async) {
  if (!path) return 0;
  InitFileAccess();
  const int32_t handle = AllocTypedHandle(kFileHandleType, 0, -1);
  if (handle < 0) return 0;
  // Set before either way of opening, as OpenFileHandleCore refuses a record whose kind is not 0.
  reinterpret_cast<FileHandleRecord*>(GetHandleRecord(handle))->kind = 0;
  if (!async) {
    if (OpenFileHandleCore(handle, path, threadedRead, 0) != 0) {
      FreeTypedHandle(handle, 0, 0);
      return 0;
    }
    return handle;
  }
  // The loading thread may run with another current directory in effect.
  WChar absolute[1024];
  MakeAbsolutePathW(path, absolute, sizeof absolute, nullptr);
  int32_t size = 0;
  // The pass with a null buffer only adds up the bytes needed. The second pass must pack the same
  // arguments in the same order, and OpenFileHandleTask must unpack them in that order.
  PackASyncArgInt32(nullptr, &size, (uint32_t)handle);
  PackASyncArgWideString(nullptr, &size, absolute);
  PackASyncArgInt32(nullptr, &size, (uint32_t)threadedRead);
  ASyncLoadRequest* request = AllocASyncLoadRequest(size);
  if (!request) {
    FreeTypedHandle(handle, 0, 0);
    return 0;
  }
  request->function = OpenFileHandleTask;
  int32_t offset = 0;
  PackASyncArgInt32(request->arguments, &offset, (uint32_t)handle);
  PackASyncArgWideString(request->arguments, &offset, absolute);
  PackASyncArgInt32(request->arguments, &offset, (uint32_t)threadedRead);
  // A request that was not queued still belongs to this function, so it is released here together
  // with the handle.
  if (QueueASyncLoadRequestForHandle(handle, request) != 0) {
    FreeTagged(request);
    FreeTypedHandle(handle, 0, 0);
    return 0;
  }
  return handle;
}

int OpenFileHandleCore(int32_t handle, const WChar* path, int threadedRead, int fromRequest) {
  // A queued request takes the record directly. Valid waits for the handle's queued work, and this
  // call is that work, so it would wait for itself.
  FileHandleRecord* r = fromRequest ? reinterpret_cast<FileHandleRecord*>(GetHandleRecord(handle)) : Valid(handle);
  if (!r || r->kind != 0) return -1;
  const FileStream stream = OpenFileStream(path, 0, 1, threadedRead);
  if (!stream) return -1;
  r->fileStream = stream;
  ReadThroughAhead(r, GetFileStreamFuncSet(), reinterpret_cast<void*>(stream));
  return 0;
}

void OpenFileHandleTask(ASyncLoadRequest* request) {
  int32_t offset = 0;
  const int32_t handle = (int32_t)UnpackASyncArgInt32(request->arguments, &offset);
  const WChar* path = UnpackASyncArgWideString(request->arguments, &offset);
  const int threadedRead = (int)UnpackASyncArgInt32(request->arguments, &offset);
  const int result = OpenFileHandleCore(handle, path, threadedRead, 1);
  // The result is stored before the count drops, because a waiting thread may go on once the count
  // is gone. A failed open then frees the handle, so the number already given to the caller stops
  // being valid.
  if (HandleRecordHeader* record = GetHandleRecord(handle)) record->asyncResult = result;
  DecHandleASyncCount(handle);
  if (result != 0) FreeTypedHandle(handle, 0, 0);
}

int SeekFileHandle(int32_t handle, int64_t offset, int origin) {
  return SeekFileHandleW(handle, offset, origin, IsASyncLoadEnabled());
}

int SeekFileHandleW(int32_t handle, int64_t offset, int origin, int async) {
  // This waits for earlier queued work even when the seek itself is to be queued. In that case a
  // return of 0 means only that the request was accepted; the seek's own result ends up in
  // asyncResult.
  if (!Valid(handle)) return -1;
  if (!async) return SeekFileHandleCore(handle, offset, origin, 0);
  int32_t size = 0;
  PackASyncArgInt32(nullptr, &size, (uint32_t)handle);
  PackASyncArgInt64(nullptr, &size, (uint64_t)offset);
  PackASyncArgInt32(nullptr, &size, (uint32_t)origin);
  ASyncLoadRequest* request = AllocASyncLoadRequest(size);
  if (!request) return -1;
  request->function = SeekFileHandleTask;
  int32_t at = 0;
  PackASyncArgInt32(request->arguments, &at, (uint32_t)handle);
  PackASyncArgInt64(request->arguments, &at, (uint64_t)offset);
  PackASyncArgInt32(request->arguments, &at, (uint32_t)origin);
  if (QueueASyncLoadRequestForHandle(handle, request) != 0) {
    FreeTagged(request);
    return -1;
  }
  return 0;
}

int SeekFileHandleCore(int32_t handle, int64_t offset, int origin, int fromRequest) {
  FileHandleRecord* r = fromRequest ? reinterpret_cast<FileHandleRecord*>(GetHandleRecord(handle)) : Valid(handle);
  if (!r || !r->stream) return -1;
  return r->funcs.seek(r->stream, offset, origin);
}

void SeekFileHandleTask(ASyncLoadRequest* request) {
  int32_t at = 0;
  const int32_t handle = (int32_t)UnpackASyncArgInt32(request->arguments, &at);
  const int64_t offset = (int64_t)UnpackASyncArgInt64(request->arguments, &at);
  const int origin = (int)UnpackASyncArgInt32(request->arguments, &at);
  const int result = SeekFileHandleCore(handle, offset, origin, 1);
  // A failed seek is only recorded here; unlike a failed open, it leaves the handle alive.
  if (HandleRecordHeader* record = GetHandleRecord(handle)) record->asyncResult = result;
  DecHandleASyncCount(handle);
}

int64_t TellFileHandle(int32_t handle) {
  FileHandleRecord* r = Valid(handle);
  if (!r || !r->stream) return -1;
  // With the read-ahead this is the logical position: after one byte of a large file it gives 1,
  // while the file stream already stands at 16384.
  return r->funcs.tell(r->stream);
}

int IsFileHandleAtEnd(int32_t handle) {
  FileHandleRecord* r = Valid(handle);
  if (!r || !r->stream) return -1;
  const int64_t position = r->funcs.tell(r->stream);
  // Positions are compared instead of asking eof, so the answer is 1 as soon as the last byte has
  // been read, whereas eof needs one more read. These seeks also clear the end mark.
  r->funcs.seek(r->stream, 0, kSeekEnd);
  const int64_t size = r->funcs.tell(r->stream);
  r->funcs.seek(r->stream, position, kSeekSet);
  return position == size ? 1 : 0;
}

int ReadFileHandleChar(int32_t handle) {
  FileHandleRecord* r = Valid(handle);
  if (!r || !r->stream) return -1;
  if (r->funcs.eof(r->stream)) return -1;
  uint8_t byte;
  if (ReadBytes(r, &byte, 1) != 1) return -1;
  // The byte is unsigned, so 0xFF gives 255 and stays distinct from -1.
  return byte;
}

int SetFileHandleCharCode(int32_t handle, CharCodeId code) {
  FileHandleRecord* r = Valid(handle);
  if (!r) return -1;
  // A nonzero code turns detection off, and a byte-order mark in the file is then neither looked
  // for nor skipped.
  r->charCode = code;
  return 0;
}

int ReadCharFromStreamSet(uint32_t* codePoint, int firstReadSize, int* byteCount, const StreamFuncSet* funcs,
                          void* stream, CharCodeId code) {
  uint8_t bytes[16] = {};
  if (firstReadSize < 1 || firstReadSize > 4) return 0;
  auto read = [&](void* to, size_t count) {
    const size_t n = funcs->read(to, 1, count, stream);
    while (funcs->idleCheck && !funcs->idleCheck(stream)) SleepEngineThread(0);
    return n;
  };
  // The first unit is read alone because it decides how many bytes the character has. For a UTF-8
  // lead byte 0xE3 the length is 3, so two more bytes follow.
  if (read(bytes, (size_t)firstReadSize) != (size_t)firstReadSize) return 0;
  int length = GetCharByteLength(bytes, code);
  // A length shorter than what was already read, or above 8, is not accepted; the first unit then
  // counts as the whole character. This also keeps the second read within the 16 bytes.
  if (length < firstReadSize || length > 8) length = firstReadSize;
  if (length > firstReadSize && read(bytes + firstReadSize, (size_t)(length - firstReadSize)) !=
                                    (size_t)(length - firstReadSize)) {
    // Cut short by the end of the file: not a character.
    if (byteCount) *byteCount = length;
    *codePoint = 0xFFFFFFFFu;
    return 1;
  }
  int decodedBytes = 0;
  const uint32_t value = DecodeCharCode(bytes, code, &decodedBytes);
  // A decoded zero passes even if its byte count differs from length, so callers can tell a zero
  // in the text from an undecodable sequence.
  const bool zero = value == 0 && decodedBytes > 0;
  *codePoint = (decodedBytes == length || zero) ? value : 0xFFFFFFFFu;
  if (byteCount) *byteCount = length;
  return 1;
}

int DetectFileHandleCharCode(FileHandleRecord* r) {
  // Detection works only from the very start. After a seek elsewhere the code stays 0 and
  // ReadFileHandleLine falls back to the narrow code.
  if (r->charCode != 0 || r->funcs.tell(r->stream) != 0) return 0;
  uint8_t head[4] = {};
  const size_t n = ReadBytes(r, head, 4);
  if (n == 0) return -1;
  // UTF-32 marks first: the UTF-16LE mark is their prefix.
  if (n == 4 && head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0) {
    // The mark is exactly the four bytes read, so the position already stands at the text. The
    // shorter marks below need a seek.
    r->charCode = 32766;
    return 0;
  }
  if (n == 4 && head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF) {
    r->charCode = 32767;
    return 0;
  }
  if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
    r->charCode = head[0] == 0xFF ? 1200 : 1201;
    r->funcs.seek(r->stream, 2, kSeekSet);
    return 0;
  }
  if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    r->charCode = 65001;
    r->funcs.seek(r->stream, 3, kSeekSet);
    return 0;
  }
  r->funcs.seek(r->stream, 0, kSeekEnd);
  int64_t size = r->funcs.tell(r->stream);
  // At most the first 1048576 bytes are scored, which bounds memory and time for large files.
  if (size > 0x100000) size = 0x100000;
  if (size < 0) size = 0;
  // Zero-filled past the text, so a whole zero unit of every code ends it.
  uint8_t* text = static_cast<uint8_t*>(RZ_CALLOC((size_t)size + 8));
  r->funcs.seek(r->stream, 0, kSeekSet);
  // The seek back comes before this test, so without memory the file is still read from its start,
  // in the narrow code.
  if (!text) return 0;
  ReadBytes(r, text, (size_t)size);
  r->funcs.seek(r->stream, 0, kSeekSet);
  // The order matters: the first flawless code wins, and because the comparison is strict, the
  // earlier of two equal scores stays.
  static const CharCodeId kCodes[] = {32766, 32767, 1200, 1201, 932, 65001, 936, 949, 950};
  CharCodeId best = 0;
  int bestScore = -1;
  for (CharCodeId code : kCodes) {
    int flawless = 0;
    const int score = ScoreTextInCharCode(text, code, &flawless);
    if (flawless) {
      best = code;
      break;
    }
    if (score > bestScore) {
      bestScore = score;
      best = code;
    }
  }
  RZ_FREE(text);
  r->charCode = best;
  return 0;
}

int ReadFileHandleLine(char* buffer, int bufferUnits, int32_t handle) {
  FileHandleRecord* r = Valid(handle);
  if (!r || !r->stream || !buffer || bufferUnits < 1) return -1;
  // The mark is set by a read that delivers nothing. A file holding "a" and an LF therefore gives
  // 1, then an empty line with 0, and only then -1.
  if (r->funcs.eof(r->stream)) return -1;
  if (DetectFileHandleCharCode(r) != 0) return -1;
  const CharCodeId narrow = GetNarrowCharCode();
  const CharCodeId code = r->charCode ? r->charCode : narrow;
  const int unit = GetCharUnitSize(narrow);
  const int fileUnit = GetCharUnitSize(code);
  if (unit < 1 || fileUnit < 1) return -1;
  // One unit is held back for the terminator written at the end: 256 units of a one-byte code
  // leave 255 bytes for text.
  const size_t limit = (size_t)(bufferUnits - 1) * (size_t)unit;  // bytes
  size_t stored = 0;
  uint8_t* out = reinterpret_cast<uint8_t*>(buffer);

  // Converts one character into the narrow code; 0 bytes when it cannot be held.
  auto encode = [&](uint32_t value, uint8_t* to) -> int {
    // Characters that cannot be decoded or converted get length 0, so they vanish from the line
    // without ending it.
    if (value == 0xFFFFFFFFu) return 0;
    const uint32_t converted = code == narrow ? value : ConvertCharBetweenCodes(value, code, narrow);
    if (converted == 0) return 0;
    return EncodeCharCode(converted, narrow, to, 64);
  };
  while (stored < limit) {
    const int64_t before = r->funcs.tell(r->stream);
    uint32_t value;
    // A zero character ends the line as a failed read does, and it has been consumed by then.
    if (!ReadCharFromStreamSet(&value, fileUnit, nullptr, &r->funcs, r->stream, code) || value == 0) break;
    uint8_t bytes[128];
    if (value == '\n') break;
    int length = encode(value, bytes);
    if (value == '\r') {
      // CR LF ends the line. Any other character after a CR is read again
      // on its own, so a CR right before an LF is dropped all the same.
      const int64_t afterCr = r->funcs.tell(r->stream);
      uint32_t next;
      if (ReadCharFromStreamSet(&next, fileUnit, nullptr, &r->funcs, r->stream, code)) {
        if (next == '\n') break;
        r->funcs.seek(r->stream, afterCr, kSeekSet);
      }
    }
    // With a limit of 3 and 2 bytes stored, a two-byte character does not fit. Going back to
    // before it keeps it whole for the next call.
    if (stored + (size_t)length > limit) {
      r->funcs.seek(r->stream, before, kSeekSet);
      break;
    }
    CopyBytes(out + stored, bytes, (size_t)length);
    stored += (size_t)length;
  }
  FillBytes(out + stored, 0, (size_t)unit);
  return (int)(stored / (size_t)unit);
}

// The stream itself is closed by FreeFileHandleRecord, which is registered for this handle type.
int CloseFileHandle(int32_t handle) { return DeleteEngineHandle(handle); }

}  // namespace ReRaz
