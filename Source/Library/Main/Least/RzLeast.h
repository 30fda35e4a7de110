// Entry points of engine subsystems that start-up, shutdown, the message pump
// and the window procedure call before those subsystems exist. Each group is
// implemented for now by one file of this folder with the least that lets the
// engine start, run and stop; the subsystem's own module replaces that file
// (and its group here) when it lands. The names are those of the
// subsystems' own entry points; the few marked "accessor" read a subsystem's
// state under names chosen here.
#pragma once

#include <cstdint>

namespace ReRaz {

// ---- Graphics front-end (RzGraphicsLeast.cpp) ----
// The front-end's own modules (RzGraphics.h, RzDisplay.h, RzGraphicsDispatch.h)
// serve everything else; these three are not written yet.
// Desktop position to screen coordinates in full screen; -1: no conversion.
int WindowToScreenPos(int x, int y, int* screenX, int* screenY);
// Accessors: a graphics set-up or screen flip runs; the 640 x 480 window setting.
int IsGraphicsBusy();
int GetWindow640x480Setting();

// ---- Movie playback (RzMovieLeast.cpp) ----
int InitializeMovieHandles();
int TerminateMovieHandles();
int PauseAllMovies();
int ResumeAllMovies();

// ---- Software renderer's soft images (RzSoftImage.cpp) ----
int InitializeSoftImageHandle();
int DeleteAllSoftImage();
int TerminateSoftImageHandle();

}  // namespace ReRaz
