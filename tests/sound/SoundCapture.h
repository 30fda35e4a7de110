// The capture file the ALSA file plugin appends the device's frames to
// (RZ_SOUND_CAPTURE, a Unix path seen through drive Z:), for the Wine tests.
#pragma once

#include <cstdlib>
#include <string>

namespace soundtest {

inline std::wstring CapturePath() {
  const char* path = std::getenv("RZ_SOUND_CAPTURE");
  std::string p = path ? path : "";
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  return std::wstring(p.begin(), p.end());
}

}  // namespace soundtest
