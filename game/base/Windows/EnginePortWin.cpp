// Rows of the engine table served by the engine's platform layer and by
// Windows itself: start and stop, the window, input, the per-user folders,
// raw files, the file dialog and the game's message boxes.
#include <windows.h>

#include <commdlg.h>
#include <direct.h>
#include <share.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>

#include "EnginePort.h"
#include "Input/RzInput.h"
#include "System/RzSystem.h"
#include "System/RzWindow.h"

namespace Trelvo {

namespace {

// Looked up on every call instead of being stored, so a row acts on whatever window the engine has
// at that moment. The rows below that change the window test the result for null and answer -1.
HWND MainWindow() { return static_cast<HWND>(ReRaz::GetEngineWindow()); }

// _SH_DENYNO denies nothing to others, so a file that another process holds open for reading or
// writing can still be opened here if that process shares it too.
FILE* OpenShared(const wchar_t* path, const wchar_t* mode) { return _wfsopen(path, mode, _SH_DENYNO); }

// Takes over the FILE and closes it, so callers must not use it afterwards. A null file gives -1,
// which lets callers pass the result of an open straight in. The count can be short: asking for
// 4096 bytes of a 100-byte file returns 100, and an empty file returns 0.
int64_t ReadRaw(FILE* file, void* buffer, int64_t bytes) {
  if (!file) return -1;
  const size_t got = std::fread(buffer, 1, (size_t)bytes, file);
  std::fclose(file);
  return (int64_t)got;
}

// units counts wchar_t including the terminator, which the -1 length makes part of the conversion.
// Malformed UTF-8 and text that does not fit both give false. ShowGameMessage uses it for plain
// text as well as paths.
bool Utf8Path(const char* path, wchar_t* wide, int units) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, units) != 0;
}

// Writes the whole content to a sibling, "a.dat.tmp" for "a.dat", and renames it over the target
// only once it is complete. A failed write therefore leaves the old file as it was.
int ReplaceFile(const wchar_t* path, const void* data, int64_t bytes) {
  wchar_t temporary[MAX_PATH * 8];
  if (std::swprintf(temporary, sizeof temporary / sizeof temporary[0], L"%ls.tmp", path) < 0) return -1;
  FILE* file = OpenShared(temporary, L"wb");
  if (!file) return -1;
  const bool written = std::fwrite(data, 1, (size_t)bytes, file) == (size_t)bytes;
  // Closing flushes the buffered bytes, so a full disk may show up only here; that is why its
  // result counts as much as the write's. The file must also be closed before the move, which
  // would fail on an open one.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || !MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary);
    return -1;
  }
  return 0;
}

// The system file dialog of the add-folder command; the working folder is
// put back whatever the dialog did to it.
int ChooseFile(char* utf8Path, int bytes) {
  wchar_t folder[MAX_PATH * 8];
  // Returns the length without the terminator on success, 0 on failure and the needed size when
  // the buffer is too small. The test before SetCurrentDirectoryW therefore restores the folder
  // only if it was really read.
  const DWORD folderLength = GetCurrentDirectoryW(sizeof folder / sizeof folder[0], folder);
  // Must start out empty: the dialog takes the buffer's content as the initial file name.
  wchar_t file[260] = {};
  wchar_t title[260] = {};
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = MainWindow();
  // Pairs of shown text and pattern, each ended by a null, with an extra null closing the list.
  dialog.lpstrFilter =
      L"bmp,jpg,png,wav,mp3,avi,mp4\0*.bmp;*.jpg;*.jpeg;*.png;*.wav;*.mp3;*.avi;*.mp4\0\0";
  dialog.lpstrFile = file;
  dialog.nMaxFile = 260;
  dialog.lpstrFileTitle = title;
  dialog.nMaxFileTitle = 260;
  dialog.lpstrTitle = L"Select an image to load";
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  dialog.lpstrDefExt = L"";
  const BOOL chosen = GetOpenFileNameW(&dialog);
  if (folderLength > 0 && folderLength < sizeof folder / sizeof folder[0]) SetCurrentDirectoryW(folder);
  if (!chosen) return 0;
  // The result is 0 when the path does not fit, which the caller sees the same way as a cancelled
  // dialog. A UTF-16 unit can need three UTF-8 bytes, so 259 units plus the terminator may take
  // 778 bytes.
  const int written = WideCharToMultiByte(CP_UTF8, 0, file, -1, utf8Path, bytes, nullptr, nullptr);
  return written > 0 ? 1 : 0;
}

}  // namespace

// Sets just the rows named here and leaves the rest of the table alone. The lambdas capture
// nothing and look up the window when called, so binding can come before the engine is started,
// which itself goes through a row.
void BindPlatformRows(EngineTable* t) {
  t->StartEngine = [] { return ReRaz::StartEngine(); };
  t->StopEngine = [] { return ReRaz::StopEngine(); };
  t->PumpEngineMessages = [] { return ReRaz::PumpEngineMessages(); };
  t->WaitMilliseconds = [](int ms) { return ReRaz::WaitMilliseconds(ms); };
  t->SetRunWhileInactive = [](int flag) { return ReRaz::SetRunWhileInactive(flag); };
  t->SetDirectInputEnabled = [](int flag) { return ReRaz::SetDirectInputEnabled(flag); };
  t->SetWindowTitle = [](const char* title) { return ReRaz::SetWindowTitle(title); };
  t->SetWindowClassName = [](const char* name) { return ReRaz::SetWindowClassName(name); };
  t->SetWindowIcon = [](int resource) { return ReRaz::SetWindowIcon(resource); };
  t->SelectWindowStyle = [](int style, int) { return ReRaz::SetWindowStyleMode(style); };
  t->SetEngineWindowSize = [](int w, int h) { return ReRaz::SetEngineWindowSize(w, h); };
  t->ChangeWindowMode = [](int windowed) { return ReRaz::ChangeWindowMode(windowed); };
  t->SetCatchMaximizeButton = [](int flag) { return ReRaz::SetCatchMaximizeButton(flag); };
  t->CheckMaximizeButtonPressed = [](int clear) { return ReRaz::CheckMaximizeButtonPressed(clear); };
  t->SetCloseButtonDestroysWindow = [](int flag) { return ReRaz::SetCloseButtonDestroysWindow(flag); };
  t->CheckCloseButtonPressed = [](int clear) { return ReRaz::CheckCloseButtonPressed(clear); };
  t->SetCursorVisible = [](int visible) { return ReRaz::SetCursorVisible(visible); };
  // ShowWindow reports whether the window was visible before, not success, so 0 here means it was
  // hidden; only -1 means there is no window.
  t->ShowEngineWindow = [](int command) { return MainWindow() ? (int)ShowWindow(MainWindow(), command) : -1; };
  t->SetEngineWindowStyles = [](uint32_t exStyle, uint32_t style) {
    if (!MainWindow()) return -1;
    // Windows caches frame data, so new styles may not show until RefreshEngineWindowFrame sends
    // SWP_FRAMECHANGED.
    SetWindowLongPtrW(MainWindow(), GWL_EXSTYLE, (LONG_PTR)exStyle);
    SetWindowLongPtrW(MainWindow(), GWL_STYLE, (LONG_PTR)style);
    return 0;
  };
  t->RefreshEngineWindowFrame = [] {
    return MainWindow() && SetWindowPos(MainWindow(), nullptr, 0, 0, 0, 0,
                                        SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED)
               ? 0
               : -1;
  };
  t->MakeEngineWindowTopmost = [] {
    return MainWindow() && SetWindowPos(MainWindow(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE) ? 0 : -1;
  };
  t->GetDesktopSize = [](int* width, int* height) {
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
    return 0;
  };
  t->GetAppDataFolder = [](WChar* out, int units) {
    wchar_t folder[MAX_PATH] = {};
    // Equal length is refused too, because the terminator needs a unit: a 30-character folder
    // needs units of at least 31. On failure out becomes an empty string, so it must hold at least
    // one unit.
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, FALSE) || (int)wcslen(folder) >= units) {
      out[0] = 0;
      return -1;
    }
    wcscpy(out, folder);
    return 0;
  };
  t->MakeFolder = [](const WChar* path) { return _wmkdir(path); };
  t->SleepMs = [](int ms) {
    Sleep((DWORD)ms);
    return 0;
  };
  t->ReadRawFile = [](const WChar* path, void* buffer, int64_t bytes) {
    return ReadRaw(OpenShared(path, L"rb"), buffer, bytes);
  };
  t->ReplaceRawFile = [](const WChar* path, const void* data, int64_t bytes) { return ReplaceFile(path, data, bytes); };
  // UTF-8 paths (the background media's files).
  t->ReadRawFileUtf8 = [](const char* path, void* buffer, int64_t bytes) -> int64_t {
    wchar_t wide[MAX_PATH * 8];
    if (!Utf8Path(path, wide, sizeof wide / sizeof wide[0])) return -1;
    return ReadRaw(OpenShared(wide, L"rb"), buffer, bytes);
  };
  t->ReplaceRawFileNarrow = [](const char* path, const void* data, int64_t bytes) {
    wchar_t wide[MAX_PATH * 8];
    if (!Utf8Path(path, wide, sizeof wide / sizeof wide[0])) return -1;
    return ReplaceFile(wide, data, bytes);
  };
  t->ReadRawFileNarrow = [](const char* path, void* buffer, int64_t bytes) {
    return ReadRaw(_fsopen(path, "rb", _SH_DENYNO), buffer, bytes);
  };
  t->ChooseMediaFile = [](char* utf8Path, int bytes) { return ChooseFile(utf8Path, bytes); };
  // Never over an existing file: it fails then.
  t->MoveRawFile = [](const WChar* from, const WChar* to) {
    // Without MOVEFILE_COPY_ALLOWED a file cannot be moved to another volume; that gives -1 as
    // well.
    return MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH) ? 0 : -1;
  };
  t->ShowGameMessage = [](const char* title, const char* text, int kind) {
    wchar_t wideTitle[128], wideText[2048];
    if (!Utf8Path(title, wideTitle, sizeof wideTitle / sizeof wideTitle[0]) ||
        !Utf8Path(text, wideText, sizeof wideText / sizeof wideText[0])) {
      return -1;
    }
    // No owner: the game's window may be gone, or full screen, by now.
    const UINT icon = kind == kGameMessageWarning ? MB_ICONWARNING : MB_ICONERROR;
    // Blocks until the box is closed and returns the button's id, or 0 if the box could not be
    // made. The -1 above means that a text did not convert or fit.
    return MessageBoxW(nullptr, wideText, wideTitle, MB_OK | icon | MB_SETFOREGROUND | MB_TOPMOST);
  };
  t->GetPadCount = [] { return ReRaz::GetPadCount(); };
  t->IsXInputPad = [](int pad) { return ReRaz::IsXInputPad(pad); };
  t->GetXInputPadState = [](int pad, XInputPadState* state) { return ReRaz::GetXInputPadState(pad, state); };
  t->GetPadInputBits = [](int pad) { return ReRaz::GetPadInputBits(pad); };
  t->GetMouseButtonBits = [] { return ReRaz::GetMouseButtonBits(); };
  t->QueryMousePosition = [](int* x, int* y) { return ReRaz::QueryMousePosition(x, y); };
  t->QueryCursorScreenPosition = [](int* x, int* y) {
    // Starts at zero so that both outputs are written even when the query fails.
    POINT point = {0, 0};
    const BOOL ok = GetCursorPos(&point);
    *x = point.x;
    *y = point.y;
    return ok ? 0 : -1;
  };
  t->GetMouseWheelNotches = [](int consume) { return ReRaz::GetMouseWheelNotches(consume); };
  t->GetAllKeyStates = [](uint8_t* keys) { return ReRaz::GetAllKeyStates(keys); };
  t->IsKeyDown = [](int key) { return ReRaz::IsKeyDown(key); };
  t->StartPadVibration = [](int pad, int power, int ms, int effect) {
    return ReRaz::StartPadVibration(pad, power, ms, effect);
  };
  t->StopPadVibration = [](int pad, int effect) { return ReRaz::StopPadVibration(pad, effect); };
}

}  // namespace Trelvo
