// The engine's log. Every entry becomes lines of the UTF-8 file "Log.txt" in
// the working folder of the moment the log first needs it (each line: the
// milliseconds since the log was opened, ":", one TAB per indent level, the
// text, CR LF) and goes to the debugger output. An entry with a non-zero error
// code also becomes the engine's last error (RzLastError.h), even while the
// file output is off.
//
// Entry points by the code of the text given; all but AddLogRaw convert the
// text into the wide code first. The log lock is a leaf: nothing is allocated
// and no other engine lock is taken while it is held, so any thread may log
// under any other lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

int AddLogNarrow(const char* text);           // narrow code
int AddLogShiftJis(const char* text);         // code 932
int AddLogUtf16(const char16_t* text);        // code 1200
void AddLogRaw(const WChar* text);            // wide code, no conversion
// -1 when errorCode is not 0, else the writer's result.
int AddErrorLogUtf16(int32_t errorCode, const char16_t* text);
// The formatted entries append a line feed to the formatted text.
int AddLogFormatShiftJis(const char* format, ...);
int AddLogFormatUtf16(const char16_t* format, ...);
int AddErrorLogFormatUtf16(int32_t errorCode, const char16_t* format, ...);
int AddLogFormat(const WChar* format, ...);    // wide code
// -1 when errorCode is not 0 or the log cannot be opened, else 0.
int WriteLogLine(int32_t errorCode, const WChar* text);

int IncLogIndent();
int DecLogIndent();  // not below 0
// 0 turns the file (and the debugger copy) off, anything else on. 0.
int SetLogFileOutput(int flag);
int GetLogFileOutput();
// Creates the file anew (with the byte-order mark) unless the log is open or
// the output is off. 0, or -1 when the working folder cannot be read.
int OpenLogFile();
int CloseLog();
// The log folder, a backslash unless it already ends in one or a slash, and
// the file name; size in bytes. 0, or -1 when it does not fit.
int BuildLogFolderPath(WChar* buffer, size_t size);

// Builds one log line into out (room for units units, terminator included):
// unless midLine, "%d:" with elapsedMs and one TAB per indent level, then the
// text with each line feed made CR LF, until a line feed that already follows
// a CR, from where the rest is copied as it is. Needs indent + 16 +
// 2 x length units. Returns the units written (no terminator); *endsMidLine
// gets 1 when the line does not end with a line feed.
size_t BuildLogLine(WChar* out, size_t units, const WChar* text, uint32_t indent, int midLine,
                    int32_t elapsedMs, int* endsMidLine);

// --- The file side (Windows/RzLogWin.cpp; Posix/RzLogPosix.cpp on the host) ---
namespace LogPlatform {
// Deletes an old file and creates it anew with the byte-order mark EF BB BF.
int CreateLogFile(const WChar* path);
// Appends the UTF-8 bytes (a line is lost when the file cannot be opened)
// and sends the wide text to the debugger output.
int AppendLogFile(const WChar* path, const char* utf8, size_t bytes, const WChar* text);
}  // namespace LogPlatform

}  // namespace ReRaz
