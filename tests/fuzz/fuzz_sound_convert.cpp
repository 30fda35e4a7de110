// The sound conversion chain (WAVE, RF64, "smpl", Ogg Vorbis with its
// comments and chained parts, Opus) over a memory stream: set-up, length,
// loop points, a whole conversion and a seek and read; everything is
// released afterwards. A refused set-up records why and a taken one
// nothing; the engine's memory held at once stays within the converted
// output and 64 MiB.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Core/RzLog.h"
#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ReRaz;
  constexpr uint64_t kWorkingSet = 64ull << 20;
  // The refusals' lines are still made, but a file written per line would slow the run.
  static const bool quiet = (SetLogFileOutput(0), true);
  static const bool verbose = std::getenv("RZ_FUZZ_VERBOSE") != nullptr;
  (void)quiet;
  // The first byte picks the Ogg sample width and which converters run.
  if (size < 1) return 0;
  const uint32_t width = (data[0] & 1) ? 1 : 2;
  const uint32_t skip = (data[0] >> 1) & 7;
  const uint32_t live = GetAllocCount();
  MemStream* stream = CreateMemStream(data + 1, size - 1);
  if (!stream) return 0;
  ResetAllocPeakSize();
  const uint64_t base = GetAllocTotalSize();
  SoundConvertRecord record{};
  const int setup = SetupSoundConvert(&record, GetMemStreamFuncSet(), stream, skip, width, 0);
  const SoundRefusal why = LastSoundRefusal();
  if (verbose && setup != 0) std::fprintf(stderr, "refused: %s\n", SoundRefusalName(why));
  if ((setup != 0) != (why != SoundRefusal::None)) abort();
  int64_t bytes = 0;
  if (setup == 0) {
    int64_t start = 0, end = 0;
    GetSoundConvertLoopPoints(&record, &start, &end);
    // Declared lengths are bounded by the data: whole conversions of huge
    // claims grow only as far as the data decodes.
    SoundFormat format{};
    void* pcm = nullptr;
    if (ConvertWholeSoundStream(&record, &format, &pcm, &bytes) == 0) RZ_FREE(pcm);
    SeekSoundConvert(&record, 1);
    uint8_t buffer[512];
    RunSoundConvert(&record, buffer, sizeof buffer);
    TerminateSoundConvert(&record);
  }
  GetMemStreamFuncSet()->close(stream);
  if (GetAllocPeakSize() - base > (uint64_t)bytes + kWorkingSet) abort();
  if (GetAllocCount() != live) abort();  // nothing may stay allocated
  return 0;
}
