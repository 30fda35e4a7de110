// The engine's smallest program: starts the engine in a window, runs 300
// frames of about 16 ms (or until the window is closed) and ends.
#include <windows.h>

#include <cstdio>

#include "Core/RzLastError.h"
#include "System/RzSystem.h"
#include "System/RzWindow.h"

int main() {
  using namespace ReRaz;
  SetWindowTitleW(L"RIvodaz minimal program");
  SetWindowClassName("RzMinimal");
  ChangeWindowMode(1);
  // Like the game: the program keeps running behind other windows.
  SetRunWhileInactive(1);
  if (StartEngine() != 0) {
    std::fprintf(stderr, "The engine did not start (last error 0x%X)\n", (unsigned)GetLastErrorCode());
    return 1;
  }
  for (int frame = 1; PumpEngineMessages() == 0; ++frame) {
    if (frame == 300) PostMessageW(static_cast<HWND>(GetEngineWindow()), WM_CLOSE, 0, 0);
    WaitMilliseconds(16);
  }
  StopEngine();
  return 0;
}
