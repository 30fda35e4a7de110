// The host build has no platform movie players: no file opens, so every
// movie the Theora decoder does not take fails to open. Called by the movie
// handles.
#include "Movie/RzMoviePlatform.h"

namespace ReRaz {

int OpenMoviePlatform(MovieHandle*, const int32_t*, const WChar*, int32_t*, int32_t*, int, int) { return -1; }
int ClosePlatformMovie(MovieHandle*) { return 0; }
int UpdateMoviePlatform(MovieHandle* movie, int) {
  if (movie->frameCallback) movie->frameCallback(movie, movie->callbackUser);
  return 0;
}
int PlayMoviePlatform(MovieHandle*, int, int) { return 0; }
int PauseMoviePlatform(MovieHandle*) { return 0; }
int SeekMovieFramePlatform(MovieHandle*, int) { return -1; }
int SeekMovieTimePlatform(MovieHandle*, int) { return -1; }
int SetMovieVolumePlatform(MovieHandle*, int) { return 0; }
int SetMoviePlaySpeedPlatform(MovieHandle*, double) { return 0; }
uint32_t GetMovieTimePlatform(MovieHandle*) { return 0xFFFFFFFFu; }
int GetMoviePlayStatePlatform(MovieHandle* movie) { return movie->playing; }
int GetMovieTotalFramesPlatform(MovieHandle*) { return -1; }
int GetMovieFrameDurationPlatform(MovieHandle*) { return -1; }
int ShutdownMoviePlatform() { return 0; }

}  // namespace ReRaz
