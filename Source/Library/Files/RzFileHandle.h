// File handles: handles of type 17 ("File") that read a file piece by piece,
// byte by byte or line by line, converting text from the file's own code
// (set, or detected on the first line read) into the narrow code. Reads go
// through the file StreamFuncSet, so archives serve here as well, read ahead
// in blocks so that byte and line reads do not cost a file read each.
//
// Every operation validates its handle on the main thread and first waits
// for a queued open or seek (ValidateHandleWaitLoad).
#pragma once

#include <cstdint>

#include "Core/RzBase.h"
#include "Files/RzFileStream.h"
#include "Core/RzHandle.h"

namespace ReRaz {

constexpr int kFileHandleType = 17;
constexpr int32_t kFileHandleMaxCount = 32768;

struct FileHandleRecord {
  HandleRecordHeader header;
  int32_t kind;          // 0 Normal: an open stream; 1 FullyLoad: an image in memory
  StreamFuncSet funcs;
  void* stream;          // what funcs are called with
  CharCodeId charCode;   // for text reads; 0 until set or detected
  FileStream fileStream; // Normal: the open stream, 0 when none
  int32_t ownsImage;     // FullyLoad
  void* image;
  uint64_t imageSize;
};

int RegisterFileHandleType();
int UnregisterFileHandleType();
// Sets up file access once: registers the File handle type and fills the two
// stream sets. -1 when already done.
int InitFileAccess();
int TermFileAccess();

// The new handle, or 0 when the file cannot be opened (-1 from the narrow
// form when the converted path cannot be stored). With the asynchronous flag
// the open is queued and the handle returned at once.
int32_t OpenFileHandleNarrow(const char* path, int threadedRead);
int32_t OpenFileHandleW(const WChar* path, int threadedRead, int async);
int OpenFileHandleCore(int32_t handle, const WChar* path, int threadedRead, int fromRequest);
struct ASyncLoadRequest;
void OpenFileHandleTask(ASyncLoadRequest* request);

int SeekFileHandle(int32_t handle, int64_t offset, int origin);
int SeekFileHandleW(int32_t handle, int64_t offset, int origin, int async);
int SeekFileHandleCore(int32_t handle, int64_t offset, int origin, int fromRequest);
void SeekFileHandleTask(ASyncLoadRequest* request);
int64_t TellFileHandle(int32_t handle);

// 1 at the end of the file, 0 before it, -1 for an invalid handle.
int IsFileHandleAtEnd(int32_t handle);
// The next byte, 0-255; -1 at the end of the file and for an invalid handle.
int ReadFileHandleChar(int32_t handle);
// One line into buffer (size in units of the narrow code): the units stored,
// or -1 once the end of the file has been met or detection fails. A line
// ends at CR LF or at a bare LF (neither is stored); a lone CR stays in the
// text. A character that does not fit is read again by the next call.
int ReadFileHandleLine(char* buffer, int bufferUnits, int32_t handle);
int SetFileHandleCharCode(int32_t handle, CharCodeId code);
// Reads one character of the code from the set's stream: 1, or 0 when a read
// delivered nothing. An undecodable sequence gives 0xFFFFFFFF.
int ReadCharFromStreamSet(uint32_t* codePoint, int firstReadSize, int* byteCount, const StreamFuncSet* funcs,
                          void* stream, CharCodeId code);
// Detects the file's code from a byte-order mark or by scoring its text.
int DetectFileHandleCharCode(FileHandleRecord* record);
int CloseFileHandle(int32_t handle);

int FreeFileHandleRecord(HandleRecordHeader* record);
int DumpFileHandle(HandleRecordHeader* record);

}  // namespace ReRaz
