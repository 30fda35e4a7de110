// Paths of the sound tests: the made fixtures (RZ_SOUND_FIXTURE) and the
// capture file the ALSA file plugin appends the device's frames to
// (RZ_SOUND_CAPTURE); Unix paths are seen through drive Z: under Wine.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "WindowTestSupport.h"
#endif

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

#ifdef _WIN32
// A second run of the XAudio2 tests keeps XAudio2_8.dll from loading (a Wine
// DLL override): XAudio2 then opens as 2.7 through COM.
inline bool XAudio28Disabled() {
  const char* overrides = std::getenv("WINEDLLOVERRIDES");
  return overrides && std::strstr(overrides, "xaudio2_8=");
}
inline int ExpectedXAudio2Version() { return XAudio28Disabled() ? 7 : 8; }

// The file plugin starts a numbered file ("capture.raw.0001", ...) for a
// stream that opens while the capture exists: each output's stream gets a
// fresh capture instead.
inline void DeleteCaptures() {
  ::DeleteFileW(CapturePath().c_str());
  for (int i = 1; i <= 9; ++i) ::DeleteFileW((CapturePath() + L".000" + std::to_wstring(i)).c_str());
}

// The left channel of the capture (interleaved stereo floats).
inline std::vector<float> CapturedLeft() {
  const std::string bytes = rzwin::ReadFileBytes(CapturePath());
  std::vector<float> left;
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    float l;
    std::memcpy(&l, bytes.data() + at, 4);
    left.push_back(l);
  }
  return left;
}
#endif

}  // namespace soundtest
