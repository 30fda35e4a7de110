// The MP3 frame walk (ID3v2 and ID3v1 tags, sync search, two passes) over
// arbitrary bytes: whatever it accepts lies inside the stream.
#include <cstdint>
#include <cstring>

#include "Files/RzFileStream.h"
#include "Sound/RzSoundPlatformParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ReRaz;
  MemStream* stream = CreateMemStream(data, size);
  MpegFrameWalk walk;
  const int result = WalkMpegAudioFrames(GetMemStreamFuncSet(), stream, &walk);
  GetMemStreamFuncSet()->close(stream);
  if (result == 0) {
    if (walk.firstFrame < walk.tagBytes || walk.dataEnd <= walk.firstFrame) __builtin_trap();
    if (walk.dataEnd > walk.audioEnd || walk.audioEnd > (int64_t)size) __builtin_trap();
    if (walk.totalSamples <= 0 || walk.first.frameBytes == 0) __builtin_trap();
  }
  if (size >= 4) {
    MpegAudioFrameHeader header;
    if (ParseMpegAudioFrameHeader(data, &header) == 0 && header.samplesPerSec == 0) __builtin_trap();
  }
  return 0;
}
