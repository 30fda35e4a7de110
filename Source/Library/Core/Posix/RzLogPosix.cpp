// The log file on the host: the same file, its folder separators made
// slashes, and standard error as the debugger output.
#include "Core/RzLog.h"

#include <cstdio>
#include <string>

#include "Core/RzCharConvert.h"

namespace ReRaz::LogPlatform {

namespace {
std::string ToHostPath(const WChar* path) {
  std::string out(ConvertCharCodeStringEx(path, -1, 1200, nullptr, 0x7FFFFFFF, 65001), '\0');
  ConvertCharCodeStringEx(path, -1, 1200, out.data(), out.size(), 65001);
  if (!out.empty()) out.pop_back();
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}
}  // namespace

int CreateLogFile(const WChar* path) {
  const std::string hostPath = ToHostPath(path);
  std::remove(hostPath.c_str());
  std::FILE* file = std::fopen(hostPath.c_str(), "wbx");
  if (!file) return 0;
  std::fwrite("\xEF\xBB\xBF", 1, 3, file);
  std::fclose(file);
  return 0;
}

int AppendLogFile(const WChar* path, const char* utf8, size_t bytes, const WChar*) {
  if (std::FILE* file = std::fopen(ToHostPath(path).c_str(), "ab")) {
    std::fwrite(utf8, 1, bytes, file);
    std::fclose(file);
  }
  std::fwrite(utf8, 1, bytes, stderr);
  return 0;
}

}  // namespace ReRaz::LogPlatform
