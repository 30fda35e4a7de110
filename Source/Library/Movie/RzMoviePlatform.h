// The platform movie players as the movie handles call them: every movie that
// the Theora decoder does not take and that comes from a file is handed to
// OpenMoviePlatform, and from then on every control of that movie goes here.
// The Windows players (Media Foundation, then DirectShow) implement these; the
// POSIX build has none (every open fails).
#pragma once

#include <cstdint>

#include "Movie/RzMovie.h"

namespace ReRaz {

// Opens the file (path as given by the caller) with the first player that
// takes it. On success: the player's state in movie->platform, the frame in
// movie->frameImage (width and height set, pixelsBorrowed as it is),
// movie->sound (-1 none) with its length and frequency, out width and height
// reported; 0. On failure everything made is released and any temporary copy
// deleted; -1. Logs its own failures.
int OpenMoviePlatform(MovieHandle* movie, const int32_t* settings, const WChar* path, int32_t* outWidth,
                      int32_t* outHeight, int sizeOnly, int asyncFlag);
// Releases the player's objects and deletes the temporary copy; called by
// the release of every movie (a Theora movie has nothing here). 0.
int ClosePlatformMovie(MovieHandle* movie);
// The per-draw update; calls the frame callback itself. 0.
int UpdateMoviePlatform(MovieHandle* movie, int flag);
int PlayMoviePlatform(MovieHandle* movie, int playType, int onlyIfMarked);
// -1 when the player cannot pause (the movie then stays marked playing).
int PauseMoviePlatform(MovieHandle* movie);
int SeekMovieFramePlatform(MovieHandle* movie, int frame);
int SeekMovieTimePlatform(MovieHandle* movie, int milliseconds);
int SetMovieVolumePlatform(MovieHandle* movie, int volume);
int SetMoviePlaySpeedPlatform(MovieHandle* movie, double rate);
uint32_t GetMovieTimePlatform(MovieHandle* movie);
int GetMoviePlayStatePlatform(MovieHandle* movie);
int GetMovieTotalFramesPlatform(MovieHandle* movie);
// Microseconds per frame.
int GetMovieFrameDurationPlatform(MovieHandle* movie);
// Shuts Media Foundation down at movie termination; 0, or -1 on failure.
int ShutdownMoviePlatform();

}  // namespace ReRaz
