// Media Foundation's process-wide start flag: whichever of the sound
// conversion and the movie playback needs Media Foundation first starts it;
// the movie playback's termination shuts it down.
#include "Sound/Windows/RzMediaFoundation.h"

#include <mutex>

#include "Core/Windows/RzWinApi.h"

namespace ReRaz {

namespace {
std::mutex g_StartLock;
bool g_Started = false;
// MF_VERSION of the interfaces the engine uses.
constexpr ULONG kMediaFoundationVersion = 0x20070;
}  // namespace

int StartMediaFoundationOnce() {
  std::lock_guard<std::mutex> hold(g_StartLock);
  if (g_Started) return 0;
  const auto& api = WinAPI();
  if (!api.Mfplat.MFStartup) return -1;
  if (FAILED(api.Mfplat.MFStartup(kMediaFoundationVersion, MFSTARTUP_FULL))) return -1;
  g_Started = true;
  return 0;
}

int ShutdownMediaFoundation() {
  std::lock_guard<std::mutex> hold(g_StartLock);
  if (!g_Started) return 0;
  const auto& api = WinAPI();
  if (api.Mfplat.MFShutdown) api.Mfplat.MFShutdown();
  g_Started = false;
  return 0;
}

bool IsMediaFoundationStarted() {
  std::lock_guard<std::mutex> hold(g_StartLock);
  return g_Started;
}

}  // namespace ReRaz
