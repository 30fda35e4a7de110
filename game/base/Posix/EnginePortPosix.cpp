// Rows of the engine table on the host: no engine start, window, input or
// sound (tests install fakes of the rows they drive); per-user files in the
// host's file system under $HOME (or /tmp).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EnginePort.h"
#include "ShellState.h"

namespace Trelvo {

namespace {

// The separator swap works byte by byte because in UTF-8 the bytes of a longer character are all
// 0x80 or above, so none of them can equal a backslash.
std::string HostPath(const WChar* path) {
  char utf8[4096 * 3];
  WideToUtf8(path, utf8, (int)sizeof utf8);
  std::string host = utf8;
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

// Returns -1 only when the file can't be opened. Otherwise the result is the count actually read,
// which is below the request for a shorter file; a longer file is cut at the request.
int64_t ReadRaw(const char* path, void* buffer, int64_t bytes) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  const size_t got = std::fread(buffer, 1, (size_t)bytes, file);
  std::fclose(file);
  return (int64_t)got;
}

// Writes the whole content under a temporary name in the same folder and then renames it over the
// target, so a failure on the way leaves the previous file as it was.
int ReplaceFile(const std::string& path, const void* data, int64_t bytes) {
  const std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return -1;
  const bool written = std::fwrite(data, 1, (size_t)bytes, file) == (size_t)bytes;
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here and not in
  // fwrite. The file is closed even after a short write.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

// Every row gets a function, so callers can use the table without a window or devices; a test
// replaces single rows after this call.
void BindPlatformRows(EngineTable* t) {
  t->StartEngine = [] { return 0; };
  t->StopEngine = [] { return 0; };
  t->PumpEngineMessages = [] { return 0; };
  // Returns at once, as SleepMs does, so a loop paced by these rows runs without pause here.
  t->WaitMilliseconds = [](int) { return 0; };
  t->SetRunWhileInactive = [](int) { return 0; };
  t->SetDirectInputEnabled = [](int) { return 0; };
  t->SetWindowTitle = [](const char*) { return 0; };
  t->SetWindowClassName = [](const char*) { return 0; };
  t->SetWindowIcon = [](int) { return 0; };
  t->SelectWindowStyle = [](int, int) { return 0; };
  t->SetEngineWindowSize = [](int, int) { return 0; };
  t->ChangeWindowMode = [](int) { return 0; };
  t->SetCatchMaximizeButton = [](int) { return 0; };
  t->CheckMaximizeButtonPressed = [](int) { return 0; };
  t->SetCloseButtonDestroysWindow = [](int) { return 0; };
  t->CheckCloseButtonPressed = [](int) { return 0; };
  t->SetCursorVisible = [](int) { return 0; };
  // This row and the next three return -1 where the other window rows return 0, as there is no
  // window to act on.
  t->ShowEngineWindow = [](int) { return -1; };
  t->SetEngineWindowStyles = [](uint32_t, uint32_t) { return -1; };
  t->RefreshEngineWindowFrame = [] { return -1; };
  t->MakeEngineWindowTopmost = [] { return -1; };
  t->GetDesktopSize = [](int* width, int* height) {
    *width = 1920;
    *height = 1080;
    return 0;
  };
  t->GetAppDataFolder = [](WChar* out, int units) {
    const char* home = std::getenv("HOME");
    // AppendAscii adds behind the text already in the buffer, so the buffer must be made empty
    // first. This write needs room for at least one unit.
    out[0] = 0;
    AppendAscii(out, units, home && *home ? home : "/tmp");
    return 0;
  };
  // Creates one level only: it fails when the parent is absent, and also when the folder already
  // exists.
  t->MakeFolder = [](const WChar* path) { return mkdir(HostPath(path).c_str(), 0755); };
  t->SleepMs = [](int) { return 0; };
  t->ReadRawFile = [](const WChar* path, void* buffer, int64_t bytes) {
    return ReadRaw(HostPath(path).c_str(), buffer, bytes);
  };
  t->ReplaceRawFile = [](const WChar* path, const void* data, int64_t bytes) {
    return ReplaceFile(HostPath(path), data, bytes);
  };
  // The UTF-8 and narrow rows pass the path on as given, without HostPath, so a backslash in it
  // stays part of the file name.
  t->ReadRawFileUtf8 = [](const char* path, void* buffer, int64_t bytes) { return ReadRaw(path, buffer, bytes); };
  t->ReplaceRawFileNarrow = [](const char* path, const void* data, int64_t bytes) {
    return ReplaceFile(path, data, bytes);
  };
  t->ReadRawFileNarrow = [](const char* path, void* buffer, int64_t bytes) { return ReadRaw(path, buffer, bytes); };
  t->ChooseMediaFile = [](char*, int) { return 0; };
  // Never over an existing file, as on Windows: a link fails when the name is
  // taken, where a rename would replace it.
  t->MoveRawFile = [](const WChar* from, const WChar* to) {
    const std::string source = HostPath(from);
    // A failed link leaves the source untouched. That includes a target on another file system,
    // where hard links are not possible.
    if (link(source.c_str(), HostPath(to).c_str()) != 0) return -1;
    unlink(source.c_str());  // the file is kept under its new name either way
    return 0;
  };
  t->ShowGameMessage = [](const char* title, const char* text, int) {
    std::fprintf(stderr, "%s: %s\n", title, text);
    return 1;  // as the box's OK
  };
  t->GetPadCount = [] { return 0; };
  t->IsXInputPad = [](int) { return -1; };
  t->GetXInputPadState = [](int, XInputPadState* state) {
    // The state is cleared even though the row reports -1, so a caller that reads it anyway finds
    // no stale buttons or sticks.
    std::memset(state, 0, sizeof *state);
    return -1;
  };
  t->GetPadInputBits = [](int) { return 0; };
  t->GetMouseButtonBits = [] { return 0; };
  t->QueryMousePosition = [](int* x, int* y) {
    *x = *y = 0;
    return 0;
  };
  t->QueryCursorScreenPosition = [](int* x, int* y) {
    *x = *y = 0;
    return 0;
  };
  t->GetMouseWheelNotches = [](int) { return 0; };
  t->GetAllKeyStates = [](uint8_t* keys) {
    // The caller's buffer must hold 256 bytes, the size of gKeys.
    std::memset(keys, 0, 256);
    return 0;
  };
  t->IsKeyDown = [](int) { return 0; };
  t->StartPadVibration = [](int, int, int, int) { return 0; };
  t->StopPadVibration = [](int, int) { return 0; };
}

}  // namespace Trelvo
