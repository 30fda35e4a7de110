// What a stream should play, for the stream tests: a file image decoded whole
// by the engine's conversion (16-bit), and the order of a loop: start to loop
// end, then loop point to loop end again and again.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"

namespace rzsound {

inline std::vector<uint8_t> DecodeWhole(const std::vector<uint8_t>& image) {
  ReRaz::MemStream* stream = ReRaz::CreateMemStream(image.data(), image.size());
  ReRaz::SoundConvertRecord c{};
  std::vector<uint8_t> out;
  if (ReRaz::SetupSoundConvert(&c, ReRaz::GetMemStreamFuncSet(), stream, 0, 2, 0) == 0) {
    ReRaz::SoundFormat f{};
    void* pcm = nullptr;
    int64_t bytes = 0;
    if (ReRaz::ConvertWholeSoundStream(&c, &f, &pcm, &bytes) == 0) {
      out.assign(static_cast<uint8_t*>(pcm), static_cast<uint8_t*>(pcm) + bytes);
      RZ_FREE(pcm);
    }
    ReRaz::TerminateSoundConvert(&c);
  }
  ReRaz::GetMemStreamFuncSet()->close(stream);
  return out;
}

// frames of 16-bit stereo: 0 .. loopEnd, then loopPoint .. loopEnd repeated.
inline std::vector<uint8_t> LoopSequence(const std::vector<uint8_t>& pcm, size_t loopPoint, size_t loopEnd,
                                         size_t frames) {
  std::vector<uint8_t> out(pcm.begin(), pcm.begin() + (long)(loopEnd * 4));
  while (out.size() < frames * 4) out.insert(out.end(), pcm.begin() + (long)(loopPoint * 4), pcm.begin() + (long)(loopEnd * 4));
  out.resize(frames * 4);
  return out;
}

}  // namespace rzsound
