// The sound conversion chain (WAVE, RF64, "smpl", Ogg Vorbis with its
// comments, Opus) over a memory stream: set-up, length, loop points, a whole
// conversion and a seek and read; everything is released afterwards.
#include <cstdint>
#include <cstdlib>

#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ReRaz;
  // The first byte picks the Ogg sample width and which converters run.
  if (size < 1) return 0;
  const uint32_t width = (data[0] & 1) ? 1 : 2;
  const uint32_t skip = (data[0] >> 1) & 7;
  const uint32_t live = GetAllocCount();
  MemStream* stream = CreateMemStream(data + 1, size - 1);
  if (!stream) return 0;
  SoundConvertRecord record{};
  if (SetupSoundConvert(&record, GetMemStreamFuncSet(), stream, skip, width, 0) == 0) {
    int64_t start = 0, end = 0;
    GetSoundConvertLoopPoints(&record, &start, &end);
    // Declared lengths are bounded by the data: whole conversions of huge
    // claims grow only as far as the data decodes.
    SoundFormat format{};
    void* pcm = nullptr;
    int64_t bytes = 0;
    if (ConvertWholeSoundStream(&record, &format, &pcm, &bytes) == 0) RZ_FREE(pcm);
    SeekSoundConvert(&record, 1);
    uint8_t buffer[512];
    RunSoundConvert(&record, buffer, sizeof buffer);
    TerminateSoundConvert(&record);
  }
  GetMemStreamFuncSet()->close(stream);
  if (GetAllocCount() != live) abort();  // nothing may stay allocated
  return 0;
}
