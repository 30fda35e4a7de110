// The log file on Windows: created with a UTF-8 byte-order mark, appended one
// line at a time with the file opened and closed around each write.
#include "Core/RzLog.h"

#include "Core/RzPlatform.h"
#include "Core/Windows/RzWinApi.h"

namespace ReRaz::LogPlatform {

int CreateLogFile(const WChar* path) {
  const auto& kernel = WinAPI().Kernel32;
  WinAPI_DeleteFile(path);
  const HANDLE file =
      WinAPI_CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
  DWORD written = 0;
  kernel.WriteFile(file, kBom, sizeof kBom, &written, nullptr);
  kernel.CloseHandle(file);
  return 0;
}

int AppendLogFile(const WChar* path, const char* utf8, size_t bytes, const WChar* text) {
  const auto& kernel = WinAPI().Kernel32;
  const HANDLE file =
      WinAPI_CreateFile(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    kernel.SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    if (bytes > 0) kernel.WriteFile(file, utf8, (DWORD)bytes, &written, nullptr);
    kernel.CloseHandle(file);
  }
  // The debugger output, and standard error where a console or test runner reads it.
  Platform::WriteDebugText(text);
  return 0;
}

}  // namespace ReRaz::LogPlatform
