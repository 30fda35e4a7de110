// The log: entry conversion, line building, indent, and the log file through
// the platform's file side.
#include "Core/RzLog.h"

#include <atomic>
#include <cstdarg>

#include "Core/RzCharConvert.h"
#include "Core/RzClock.h"
#include "Core/RzFormat.h"
#include "Core/RzLastError.h"
#include "Core/RzMemory.h"
#include "Core/RzPlatform.h"
#include "Core/RzString.h"
#include "Core/RzThread.h"

namespace ReRaz {

namespace {

// Turns each entry into a line of wide text, then into UTF-8 bytes that are appended to the log
// file. Entries in another code are converted first, and all meet in WriteLogLine, which opens the
// log when needed, takes its buffers and only then enters the log lock to build and write the
// line. The mid-line state and the start time change under that lock, while the indent is atomic
// so that it can change without it. CloseLog deletes the lock and must therefore run when no other
// thread logs.
constexpr size_t kFolderBytes = 3072;
constexpr size_t kFolderUnits = kFolderBytes / sizeof(WChar);
constexpr size_t kStackLineUnits = 1024;

std::atomic<int> g_FileOutput{1};
std::atomic<int> g_Open{0};
std::atomic<uint32_t> g_Indent{0};
// 1 while the last line written has no line feed at its end; the next entry then continues it
// without time and indent.
uint32_t g_MidLine = 0;
int32_t g_StartTime = 0;
WChar g_Folder[kFolderUnits];  // empty until first needed, then kept
const WChar kFileName[] = RZ_W("Log.txt");

TaggedCriticalSection g_Lock;
std::atomic<int> g_LockState{0};  // 0 none, 1 being created, 2 ready

void EnterLogLock() {
  if (g_LockState.load(std::memory_order_acquire) != 2) {
    // State 2 alone means the lock can be entered: at 1 the winner is still creating it, so the
    // others wait.
    int expected = 0;
    if (g_LockState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      InitTaggedCriticalSection(&g_Lock);
      g_LockState.store(2, std::memory_order_release);
    } else {
      while (g_LockState.load(std::memory_order_acquire) != 2) SleepEngineThread(0);
    }
  }
  RZ_ENTER_LOCK(&g_Lock);
}

void LeaveLogLock() { LeaveTaggedCriticalSection(&g_Lock); }

// Folder + separator + file name; false when it does not fit.
bool ComposePath(const WChar* folder, WChar* buffer, size_t size) {
  const size_t units = size / sizeof(WChar);
  const int folderLength = CharCodeStringLength(GetWideCharCode(), folder);
  const int nameLength = (int)(sizeof kFileName / sizeof(WChar)) - 1;
  // The sum counts a separator even where the folder brings its own. A folder of 7 units needs 7 +
  // 1 + 7 + 1 = 16.
  if (units == 0 || (size_t)folderLength + 1 + nameLength + 1 > units) return false;
  size_t at = 0;
  for (int i = 0; i < folderLength; ++i) buffer[at++] = folder[i];
  // The empty folder is tested first, as it has no last unit to look at.
  if (folderLength == 0 || (folder[folderLength - 1] != '\\' && folder[folderLength - 1] != '/'))
    buffer[at++] = '\\';
  for (int i = 0; i <= nameLength; ++i) buffer[at++] = kFileName[i];
  return true;
}

// Sets the folder, the process's current directory, on its first need; the
// system is asked outside the log lock.
bool EnsureFolder() {
  EnterLogLock();
  const bool known = g_Folder[0] != 0;
  LeaveLogLock();
  if (known) return true;
  WChar folder[kFolderUnits];
  folder[0] = 0;
  Platform::GetCurrentDir(folder, sizeof folder);
  if (folder[0] == 0) return false;
  EnterLogLock();
  // Another thread may have set the folder since the first look; its value stays.
  if (g_Folder[0] == 0) CopyCharCodeStringSized(GetWideCharCode(), g_Folder, sizeof g_Folder, folder);
  LeaveLogLock();
  return true;
}

// Converts text of the given code into the wide code, then writes it.
int WriteConverted(int32_t errorCode, const void* text, CharCodeId code) {
  const CharCodeId wide = GetWideCharCode();
  // A null text goes on unconverted, so that its error code is still recorded.
  if (code == wide || !text) return WriteLogLine(errorCode, static_cast<const WChar*>(text));
  const int length = CharCodeStringLength(code, text);
  if (length < 0) return -1;
  const size_t units = (size_t)length + 16;
  WChar stack[512];
  WChar* buffer = stack;
  if (units > 512) {
    buffer = static_cast<WChar*>(RZ_ALLOC(units * sizeof(WChar)));
    if (!buffer) return -1;
  }
  // A character of any code becomes at most two wide units.
  ConvertCharCodeStringEx(text, -1, code, buffer, units * sizeof(WChar), wide);
  const int result = WriteLogLine(errorCode, buffer);
  if (buffer != stack) RZ_FREE(buffer);
  return result;
}

}  // namespace

size_t BuildLogLine(WChar* out, size_t units, const WChar* text, uint32_t indent, int midLine,
                    int32_t elapsedMs, int* endsMidLine) {
  size_t at = 0;
  if (units == 0) return 0;
  const size_t last = units - 1;  // room for the terminator
  if (!midLine) {
    WChar digits[16];
    FormatIntCharCode(GetWideCharCode(), elapsedMs, digits, 10);
    for (int i = 0; digits[i] && at < last; ++i) out[at++] = digits[i];
    if (at < last) out[at++] = ':';
    for (uint32_t i = 0; i < indent && at < last; ++i) out[at++] = 0x09;
  }
  bool asIs = false;
  for (size_t i = 0; text && text[i] && at < last; ++i) {
    const WChar c = text[i];
    // The text a LF b LF comes out as a CR LF b CR LF. In a CR LF b LF the first LF already
    // follows a CR, so the last one stays bare.
    if (c == '\n' && !asIs) {
      if (i > 0 && text[i - 1] == '\r') {
        asIs = true;  // the text brings its own CR LF from here on
      } else {
        out[at++] = '\r';
        // The CR took the last free place; the LF would fall on the terminator's.
        if (at == last) break;
      }
    }
    out[at++] = c;
  }
  out[at] = 0;
  // An empty text that continues a line gives at == 0: the line stays open, and out[-1] is not
  // read.
  if (endsMidLine) *endsMidLine = at == 0 || out[at - 1] != '\n' ? 1 : 0;
  return at;
}

int WriteLogLine(int32_t errorCode, const WChar* text) {
  // Stands before the output test, whose early return would lose the error.
  if (errorCode != 0) SetLastErrorInfo(errorCode, text);
  const int result = errorCode != 0 ? -1 : 0;
  if (!g_FileOutput.load(std::memory_order_relaxed)) return result;
  if (!g_Open.load(std::memory_order_acquire)) {
    if (OpenLogFile() != 0) return -1;
  }
  if (!text) return result;
  const size_t length = (size_t)CharCodeStringLength(GetWideCharCode(), text);
  WChar path[kFolderUnits + 16];
  // Every buffer is taken before the log lock: the allocator logs under its
  // own lock, so allocating under the log lock could deadlock.
  for (;;) {
    const uint32_t indent = g_Indent.load(std::memory_order_relaxed);
    // The number takes up to 11 units, the colon and the terminator one each, which 16 covers;
    // each text unit may double. Indent 2 and 10 units of text give 2 + 16 + 20 = 38.
    const size_t units = indent + 16 + 2 * length;
    const size_t utf8Bytes = units * 3 + 1;
    WChar stackLine[kStackLineUnits];
    char stackUtf8[kStackLineUnits * 3 + 1];
    WChar* line = stackLine;
    char* utf8 = stackUtf8;
    void* block = nullptr;
    if (units > kStackLineUnits) {
      // One block serves both buffers, the wide one first because it needs the stricter alignment.
      block = RZ_ALLOC(units * sizeof(WChar) + utf8Bytes);
      if (!block) return -1;
      line = static_cast<WChar*>(block);
      utf8 = reinterpret_cast<char*>(line + units);
    }
    EnterLogLock();
    if (g_Indent.load(std::memory_order_relaxed) > indent) {
      // The indent grew while the buffer was taken: take a bigger one.
      LeaveLogLock();
      if (block) RZ_FREE(block);
      continue;
    }
    // Tested again, as the log may have been closed or switched off before the lock was entered;
    // the line is then dropped without an error.
    if (g_Open.load(std::memory_order_relaxed) && g_FileOutput.load(std::memory_order_relaxed) &&
        ComposePath(g_Folder, path, sizeof path)) {
      const int32_t now = GetMillisecondClock();
      const int32_t elapsed = now < 0 ? 0 : MillisecondClockDiff(now, g_StartTime);
      int midLine = 0;
      const size_t built = BuildLogLine(line, units, text, g_Indent.load(std::memory_order_relaxed),
                                        g_MidLine != 0, elapsed, &midLine);
      g_MidLine = (uint32_t)midLine;
      const int bytes = ConvertCharCodeStringEx(line, (int)built, GetWideCharCode(), utf8, utf8Bytes, 65001);
      // The count in bytes includes the terminator, which must not reach the file.
      LogPlatform::AppendLogFile(path, utf8, bytes > 0 ? (size_t)bytes - 1 : 0, line);
    }
    LeaveLogLock();
    if (block) RZ_FREE(block);
    return result;
  }
}

int OpenLogFile() {
  if (g_Open.load(std::memory_order_acquire) || !g_FileOutput.load(std::memory_order_relaxed)) return 0;
  if (!EnsureFolder()) return -1;
  WChar path[kFolderUnits + 16];
  EnterLogLock();
  int result = 0;
  // Two threads can both pass the test above; a second CreateLogFile would delete the lines
  // already written.
  if (!g_Open.load(std::memory_order_relaxed) && g_FileOutput.load(std::memory_order_relaxed)) {
    if (ComposePath(g_Folder, path, sizeof path)) {
      LogPlatform::CreateLogFile(path);
      g_Indent.store(0, std::memory_order_relaxed);
      g_MidLine = 0;
      const int32_t now = GetMillisecondClock();
      g_StartTime = now < 0 ? 0 : now;
      // Set last, so that a thread that reads 1 finds the file and the start time ready.
      g_Open.store(1, std::memory_order_release);
    } else {
      result = -1;
    }
  }
  LeaveLogLock();
  return result;
}

int CloseLog() {
  if (g_Open.load(std::memory_order_acquire)) {
    // The end of shutdown: no other thread logs any more.
    g_Open.store(0, std::memory_order_release);
    if (g_LockState.load(std::memory_order_acquire) == 2) {
      DeleteTaggedCriticalSection(&g_Lock);
      // With state 0 a later entry creates the lock again and, while the output is on, opens the
      // log anew, which replaces the file.
      g_LockState.store(0, std::memory_order_release);
    }
  }
  return 0;
}

int BuildLogFolderPath(WChar* buffer, size_t size) {
  if (!buffer || !EnsureFolder()) return -1;
  EnterLogLock();
  const bool fits = ComposePath(g_Folder, buffer, size);
  LeaveLogLock();
  return fits ? 0 : -1;
}

int IncLogIndent() {
  g_Indent.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int DecLogIndent() {
  uint32_t indent = g_Indent.load(std::memory_order_relaxed);
  // A failed exchange reloads indent, so 0 is tested again each round; a plain subtraction at 0
  // would wrap to 4294967295.
  while (indent > 0 && !g_Indent.compare_exchange_weak(indent, indent - 1, std::memory_order_relaxed)) {
  }
  return 0;
}

int SetLogFileOutput(int flag) {
  g_FileOutput.store(flag != 0 ? 1 : 0, std::memory_order_relaxed);
  return 0;
}

int GetLogFileOutput() { return g_FileOutput.load(std::memory_order_relaxed); }

int AddLogNarrow(const char* text) { return WriteConverted(0, text, GetNarrowCharCode()); }
int AddLogShiftJis(const char* text) { return WriteConverted(0, text, 932); }
int AddLogUtf16(const char16_t* text) { return WriteConverted(0, text, 1200); }
void AddLogRaw(const WChar* text) { WriteLogLine(0, text); }

int AddErrorLogUtf16(int32_t errorCode, const char16_t* text) {
  const int result = WriteConverted(errorCode, text, 1200);
  return errorCode != 0 ? -1 : result;
}

int AddLogFormatShiftJis(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  // The size passed is one short of the array: the line feed replaces the terminator, and a new
  // one goes behind it.
  const int n = FormatCharCodeStringV(932, 0, 932, GetWideCharCode(), text, sizeof text - 1, format, args);
  va_end(args);
  text[n] = '\n';
  text[n + 1] = 0;
  return AddLogShiftJis(text);
}

namespace {

// One UTF-16 log line from a format: the text, a line end, the terminator.
struct Utf16Line {
  char16_t text[1024];
  Utf16Line(const char16_t* format, va_list args) {
    const int n = FormatCharCodeStringV(1200, 1, GetNarrowCharCode(), GetWideCharCode(), text, 1023, format, args);
    text[n] = u'\n';
    text[n + 1] = 0;
  }
};

}  // namespace

int AddLogFormatUtf16(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const Utf16Line line(format, args);
  va_end(args);
  return AddLogUtf16(line.text);
}

int AddErrorLogFormatUtf16(int32_t errorCode, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const Utf16Line line(format, args);
  va_end(args);
  // The line feed is part of the text by now, so it is stored in the last error too.
  return AddErrorLogUtf16(errorCode, line.text);
}

int AddLogFormat(const WChar* format, ...) {
  WChar text[2048];
  va_list args;
  va_start(args, format);
  // The text is wide already, so it skips the conversion and its buffer.
  const int n = FormatWideStringV(text, 2047, format, args);
  va_end(args);
  text[n] = '\n';
  text[n + 1] = 0;
  return WriteLogLine(0, text);
}

}  // namespace ReRaz
