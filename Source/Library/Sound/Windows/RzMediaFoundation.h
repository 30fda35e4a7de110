// Media Foundation's start, once per process, shared by the sound
// conversion and the movie playback (RzMediaFoundationWin.cpp); the movie
// playback's termination shuts it down.
#pragma once

namespace ReRaz {

// Starts Media Foundation when the shared flag is clear: 0, or -1 when
// MFStartup is missing or fails (the flag is then clear again, so a later
// call retries).
int StartMediaFoundationOnce();
// Calls MFShutdown when the flag is set and clears it; 0.
int ShutdownMediaFoundation();
bool IsMediaFoundationStarted();

}  // namespace ReRaz
