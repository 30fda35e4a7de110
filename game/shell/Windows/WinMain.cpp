// The program's entry point. The game itself takes no arguments; "--frames N"
// ends the run after N frames without saving, for scripts and tests.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "MainLoop.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; arguments && i + 1 < count; ++i) {
    if (std::wcscmp(arguments[i], L"--frames") == 0) Trelvo::gLoop.frameLimit = (int32_t)std::wcstol(arguments[i + 1], nullptr, 10);
  }
  if (arguments) LocalFree(arguments);
  return Trelvo::GameMain();
}
