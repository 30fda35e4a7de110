// The program's entry point: the game takes no notice of its arguments.
#include <windows.h>

#include "MainLoop.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return Trelvo::GameMain(); }
