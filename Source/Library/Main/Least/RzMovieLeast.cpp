// The least of movie playback that start-up, shutdown and window activation
// need: no movie handles, so nothing to pause or resume. Replaced by the movie
// module.
#include "RzLeast.h"

namespace ReRaz {

int InitializeMovieHandles() { return 0; }
int TerminateMovieHandles() { return 0; }
int PauseAllMovies() { return 0; }
int ResumeAllMovies() { return 0; }

}  // namespace ReRaz
