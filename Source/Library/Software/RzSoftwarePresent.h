// The software renderer's present, a platform part (Windows/RzSoftwarePresentWin.cpp;
// the host build's stand-in is in Posix/RzScreenFlipPosix.cpp). The flip presents
// through it, and the display frees what it keeps when the software screen images go.
#pragma once

namespace ReRaz {

// Shows the software screen image in the output window; 0 (also when there
// is nothing to show).
int PresentSoftwareScreen();
// Frees what the software present keeps between presents (the software
// screen images are going).
void ReleaseSoftwarePresent();

}  // namespace ReRaz
