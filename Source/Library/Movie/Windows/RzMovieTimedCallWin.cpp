// Platform player calls within a time limit (see RzMovieTimedCallWin.h).
#include "Movie/Windows/RzMovieTimedCallWin.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "Core/RzBase.h"
#include "Core/RzLog.h"
#include "Core/Windows/RzWinApi.h"

namespace ReRaz {

namespace {

// An open takes well under a second: with three tests at a time on two busy
// CPUs none took two. A call still out after ten times that is not coming
// back.
constexpr uint32_t kDefaultCallLimitMs = 20000;

std::atomic<uint32_t> g_LimitMs{kDefaultCallLimitMs};
constexpr int kSites = (int)MovieCallSite::Count;
const char* const kSiteNames[kSites] = {"Media Foundation's source reader", "DirectShow's graph connection"};
std::atomic<int> g_Pending[kSites] = {};

enum CallState : int { kRunning, kReturned, kGivenUp };

// Shared by the caller and the call's thread; whichever of them finishes
// last frees it.
struct TimedCallControl {
  MovieTimedCall* call;
  int site;
  HANDLE returned;  // set by the thread when Run returned in time
  std::atomic<int> state{kRunning};
  HRESULT result = E_FAIL;
};

void FreeControl(TimedCallControl* control) {
  WinAPI().Kernel32.CloseHandle(control->returned);
  delete control;
}

DWORD WINAPI TimedCallThread(void* parameter) {
  auto* control = static_cast<TimedCallControl*>(parameter);
  const auto& ole = WinAPI().Ole32;
  const HRESULT com = ole.CoInitializeEx ? ole.CoInitializeEx(nullptr, COINIT_MULTITHREADED) : E_FAIL;
  control->result = control->call->Run();
  int running = kRunning;
  if (control->state.compare_exchange_strong(running, kReturned)) {
    // The caller owns the call and frees the control once it sees the event.
    WinAPI().Kernel32.SetEvent(control->returned);
  } else {
    const int site = control->site;
    delete control->call;
    FreeControl(control);
    g_Pending[site].fetch_sub(1);
  }
  if (SUCCEEDED(com)) ole.CoUninitialize();
  return 0;
}

}  // namespace

HRESULT RunMovieTimedCall(MovieTimedCall* call, MovieCallSite site) {
  const auto& k = WinAPI().Kernel32;
  auto* control = new (std::nothrow) TimedCallControl;
  HANDLE event = control ? k.CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
  if (!event) {
    delete control;
    return call->Run();
  }
  control->call = call;
  control->site = (int)site;
  control->returned = event;
  HANDLE thread = k.CreateThread(nullptr, 0, TimedCallThread, control, 0, nullptr);
  if (!thread) {
    FreeControl(control);
    return call->Run();
  }
  k.CloseHandle(thread);
  const uint32_t limit = g_LimitMs.load();
  if (k.WaitForSingleObject(event, limit) != WAIT_OBJECT_0) {
    g_Pending[(int)site].fetch_add(1);
    int running = kRunning;
    if (control->state.compare_exchange_strong(running, kGivenUp)) {
      char text[160];
      std::snprintf(text, sizeof text, "%s did not answer in %u ms: given up\n", kSiteNames[(int)site],
                    (unsigned)limit);
      AddLogNarrow(text);
      return kMovieCallTimedOut;
    }
    // It returned just now: its event is set or about to be.
    g_Pending[(int)site].fetch_sub(1);
    k.WaitForSingleObject(event, INFINITE);
  }
  const HRESULT result = control->result;
  FreeControl(control);
  return result;
}

MovieFileCall::MovieFileCall(const WChar* path) { CopyWideStringSized(path_, sizeof path_, path); }

void SetMovieCallLimit(uint32_t milliseconds) { g_LimitMs.store(milliseconds ? milliseconds : kDefaultCallLimitMs); }

int MovieCallSiteAnswers(MovieCallSite site) { return g_Pending[(int)site].load() > 0 ? 0 : 1; }

}  // namespace ReRaz
