// Platform player calls that may never return, run within a time limit:
// Wine's media parser waits without end inside Media Foundation's source
// reader creation and inside a DirectShow graph's connection, always on a PNG
// or JPEG cut short opened as a movie and now and then on an AVI file cut
// inside its header or noise after a whole one (more often on a busy
// machine). Such a call runs on a thread of its own while its caller waits at
// most the call limit; past it the call is given up with a log line and the
// caller goes on as if it had failed; the player is not asked again while that
// call is out (Media Foundation's next calls were seen to wait behind it).
// The call object keeps the references it took and, should the call ever
// return, is deleted on its thread, releasing them there. Under Wine a process
// that ends while its media parser still holds such a call may crash in its
// own end (Wine ends the threads waiting in the parser): a damaged image, the
// known cause, never reaches the players. Called by both players' opens.
#pragma once

#include <windows.h>

#include <cstdint>
#include <new>

#include "Movie/RzMovie.h"

namespace ReRaz {

// A call and what it holds. Run is called once, on the call's thread (COM
// started there, multithreaded); the destructor releases what the call
// still holds, on whichever thread deletes it.
class MovieTimedCall {
 public:
  virtual ~MovieTimedCall() = default;
  virtual HRESULT Run() = 0;
};

constexpr HRESULT kMovieCallTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

// Whose call it is: Media Foundation's source reader, DirectShow's graph
// connection.
enum class MovieCallSite : int { MediaFoundationReader, DirectShowConnection, Count };

// Runs call->Run() and waits for it within the call limit. In time: Run's
// result, and call is the caller's again. Past the limit: kMovieCallTimedOut,
// "<site> did not answer in <limit> ms: given up" logged, and call belongs to
// its thread from then on. Without a thread the call runs here.
HRESULT RunMovieTimedCall(MovieTimedCall* call, MovieCallSite site);
// 0 while a call of the site that was given up is still out.
int MovieCallSiteAnswers(MovieCallSite site);

// A call on a file: it keeps its own copy of the path.
class MovieFileCall : public MovieTimedCall {
 protected:
  explicit MovieFileCall(const WChar* path);
  WChar path_[kMoviePathUnits];
};

// Makes the call (new, nothrow) and runs it; in time, take(call) is given the
// call before it is deleted. E_OUTOFMEMORY when it could not be made.
template <class Call, class Take>
HRESULT RunMovieFileCall(MovieCallSite site, Call* call, Take&& take) {
  if (!call) return E_OUTOFMEMORY;
  const HRESULT result = RunMovieTimedCall(call, site);
  if (result == kMovieCallTimedOut) return result;
  take(*call);
  delete call;
  return result;
}

// The limit in milliseconds (tests shorten it to meet a call that never
// returns); 0 restores the default.
void SetMovieCallLimit(uint32_t milliseconds);

}  // namespace ReRaz
