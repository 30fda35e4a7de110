// Paths of the sound tests: the made fixtures (RZ_SOUND_FIXTURE) and the
// capture file the ALSA file plugin appends the device's frames to
// (RZ_SOUND_CAPTURE); Unix paths are seen through drive Z: under Wine.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SoundMixReference.h"

#ifdef _WIN32
#include <windows.h>

#include "WindowTestSupport.h"
#endif

namespace rzsound {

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

// Frames that are exactly silent on both sides go: the null device takes
// frames faster than real time and Wine fills what the mixer has not given
// yet with silence. Sounds listened to are never exactly silent on both
// sides, and the mixer's own output is checked bit for bit on the host.
inline std::vector<float> DropSilentFrames(const std::vector<float>& in) {
  std::vector<float> out;
  for (size_t i = 0; i + 1 < in.size(); i += 2) {
    if (in[i] == 0.0f && in[i + 1] == 0.0f) continue;
    out.push_back(in[i]);
    out.push_back(in[i + 1]);
  }
  return out;
}

// The capture's size in bytes (0 before its first frame), without reading it.
inline size_t CaptureSize() {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(CapturePath().c_str(), GetFileExInfoStandard, &data)) return 0;
  return (size_t)((uint64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow);
}

// The captured floats (interleaved stereo) from byte offset on, silent frames dropped.
inline std::vector<float> CapturedSince(size_t offset) {
  const std::string bytes = rzwin::ReadFileBytes(CapturePath());
  std::vector<float> out;
  if (bytes.size() <= offset) return out;
  const size_t count = (bytes.size() - offset) / 8 * 2;
  out.resize(count);
  std::memcpy(out.data(), bytes.data() + offset, count * 4);
  return DropSilentFrames(out);
}

// The reference model's mix of one voice on the capture device (48 kHz
// stereo floats), silent frames dropped as in the capture.
inline std::vector<float> ReferenceMix(rztest::RefVoice voice, int frames) {
  rztest::RefDevice device{2, 32, 32, true, 48000};
  rztest::RefMixer mixer;
  mixer.limiterLength = 24000;
  std::vector<rztest::RefVoice*> voices = {&voice};
  std::vector<uint8_t> bytes;
  mixer.Mix(voices, device, frames, bytes);
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return DropSilentFrames(out);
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

}  // namespace rzsound
