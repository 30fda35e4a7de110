// Paths of the sound tests: the made fixtures (RZ_SOUND_FIXTURE) and the
// capture file the ALSA file plugin appends the device's frames to
// (RZ_SOUND_CAPTURE); Unix paths are seen through drive Z: under Wine.
#pragma once

#include <cstdlib>
#include <string>

namespace soundtest {

inline std::string FixturePath(const std::string& name) {
  const char* dir = std::getenv("RZ_SOUND_FIXTURE");
  std::string path = dir ? dir : ".";
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
  return path + "/" + name;
}

inline std::wstring CapturePath() {
  const char* path = std::getenv("RZ_SOUND_CAPTURE");
  std::string p = path ? path : "";
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  return std::wstring(p.begin(), p.end());
}

}  // namespace soundtest
