// By hand: the mixer's cost for 64 voices (44.1 kHz 16-bit, half of them
// mono, all scaled and rate-converted) into 48 kHz stereo, both modes, beside
// the reference model (checked bit-identical first); and the decode of the
// same 3-minute Ogg Vorbis and Opus files through the engine's conversion
// from memory beside the plain libraries. The decode files come from
// `ninja sound_bench_fixtures` (RZ_SOUND_BENCH_DIR). Also the load-time
// resampler and time stretch on 44.1 kHz stereo, as a real-time factor.
#include <benchmark/benchmark.h>
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RzMemory.h"
#include "RzSoundConvert.h"
#include "RzSoundInternal.h"
#include "RzSoundPitch.h"
#include "RzTestSupport.h"
#include "SoundMixReference.h"

using namespace ReRaz;

namespace {

constexpr int kVoices = 64;
constexpr int kFrames = 480;  // 10 ms at 48 kHz

struct MixSet {
  std::vector<rztest::RefVoice> voices;
  std::vector<SOUNDBUFFER> buffers;
  explicit MixSet(bool floatMode) : voices(kVoices), buffers(kVoices) {
    InitializeSoundTables();
    InitializeSoundMixer();
    g_Sound.SelfMixing = 1;
    g_Sound.outputFormat = SoundOutputFormat{2, 48000, floatMode ? 32u : 16u, floatMode ? 32u : 16u,
                                             floatMode ? 8u : 4u, floatMode ? 1u : 0u};
    SetupSelfMixBuffer(floatMode, kFrames);
    g_SoundMixer.limiterLength = 24000;
    rztest::TestRng rng(7);
    for (int i = 0; i < kVoices; ++i) {
      rztest::RefVoice& v = voices[(size_t)i];
      v.channels = i % 2 ? 1 : 2;
      v.rate = 44100;
      v.loop = true;
      v.volumeGain = 0.05f + 0.001f * (float)i;
      v.panGain = -0.5f + (float)i / 64.0f;
      v.data.resize((size_t)44100 * v.channels * 2);
      for (size_t k = 0; k < v.data.size(); k += 2) {
        const int16_t s = (int16_t)((int)(rng.Next() % 20000) - 10000);
        std::memcpy(&v.data[k], &s, 2);
      }
      SoundFormat f{1, (uint16_t)v.channels, 44100, 44100u * v.channels * 2, (uint16_t)(v.channels * 2), 16, 0};
      SOUNDBUFFER& b = buffers[(size_t)i];
      b = SOUNDBUFFER{};
      SoundBuffer_Initialize(&b, (uint32_t)v.data.size(), &f, nullptr, 1, 0, 0);
      std::memcpy(b.Wave->Buffer, v.data.data(), v.data.size());
      b.VolumeGain = v.volumeGain;
      b.PanGain = v.panGain;
      SoundBuffer_Play(&b, 1);
    }
  }
  ~MixSet() {
    for (SOUNDBUFFER& b : buffers) SoundBuffer_Terminate(&b);
    TerminateSoundMixer();
  }
};

void CheckIdentical(bool floatMode) {
  MixSet set(floatMode);
  rztest::RefMixer reference;
  reference.limiterLength = 24000;
  std::vector<rztest::RefVoice*> refs;
  for (auto it = set.voices.rbegin(); it != set.voices.rend(); ++it) refs.push_back(&*it);
  rztest::RefDevice device{2, floatMode ? 32 : 16, floatMode ? 32 : 16, floatMode, 48000};
  for (int call = 0; call < 200; ++call) {
    std::vector<uint8_t> expected, got((size_t)kFrames * device.BlockAlign());
    reference.Mix(refs, device, kFrames, expected);
    MixSoundBuffers(got.data(), got.data() + device.containerBits / 8, device.BlockAlign(), kFrames);
    if (got != expected) {
      std::fprintf(stderr, "mixer and reference differ (%s mode, call %d)\n", floatMode ? "float" : "integer", call);
      std::exit(1);
    }
  }
}

void BM_MixerEngine(benchmark::State& state) {
  const bool floatMode = state.range(0) != 0;
  MixSet set(floatMode);
  std::vector<uint8_t> out((size_t)kFrames * 8);
  // Each iteration is 10 ms of sound: its CPU time in microseconds / 100 is the share of one core in percent.
  for (auto _ : state) MixSoundBuffers(out.data(), out.data() + (floatMode ? 4 : 2), floatMode ? 8 : 4, kFrames);
}

void BM_MixerReference(benchmark::State& state) {
  const bool floatMode = state.range(0) != 0;
  MixSet set(floatMode);
  rztest::RefMixer reference;
  std::vector<rztest::RefVoice*> refs;
  for (auto& v : set.voices) refs.push_back(&v);
  rztest::RefDevice device{2, floatMode ? 32 : 16, floatMode ? 32 : 16, floatMode, 48000};
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    reference.Mix(refs, device, kFrames, out);
  }
}

std::vector<uint8_t> BenchFile(const char* name) {
  const char* dir = std::getenv("RZ_SOUND_BENCH_DIR");
  std::string path = std::string(dir ? dir : ".") + "/" + name;
#ifdef _WIN32
  if (path[0] == '/') path = "Z:" + path;
#endif
  return rztest::ReadWholeFile(path);
}

void BM_DecodeEngine(benchmark::State& state, const char* name) {
  const std::vector<uint8_t> file = BenchFile(name);
  if (file.empty()) {
    state.SkipWithError("no bench file: run `ninja sound_bench_fixtures`");
    return;
  }
  for (auto _ : state) {
    MemStream* stream = CreateMemStream(file.data(), file.size());
    SoundConvertRecord r{};
    SetupSoundConvert(&r, GetMemStreamFuncSet(), stream, 0, 2, 0);
    SoundFormat f{};
    void* pcm = nullptr;
    int64_t bytes = 0;
    ConvertWholeSoundStream(&r, &f, &pcm, &bytes);
    benchmark::DoNotOptimize(pcm);
    RZ_FREE(pcm);
    TerminateSoundConvert(&r);
    GetMemStreamFuncSet()->close(stream);
  }
}

struct Source {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

void BM_DecodePlainVorbis(benchmark::State& state) {
  const std::vector<uint8_t> file = BenchFile("bench.ogg");
  for (auto _ : state) {
    Source src{&file, 0};
    OggVorbis_File vf;
    ov_callbacks cb{[](void* p, size_t s, size_t n, void* d) -> size_t {
                      auto* so = static_cast<Source*>(d);
                      size_t want = s * n, left = so->bytes->size() - so->at;
                      if (want > left) want = left;
                      std::memcpy(p, so->bytes->data() + so->at, want);
                      so->at += want;
                      return want / s;
                    },
                    [](void* d, ogg_int64_t offset, int origin) -> int {
                      auto* so = static_cast<Source*>(d);
                      const int64_t base = origin == 0 ? 0 : origin == 1 ? (int64_t)so->at : (int64_t)so->bytes->size();
                      int64_t at = base + offset;
                      if (at < 0) at = 0;
                      if (at > (int64_t)so->bytes->size()) at = (int64_t)so->bytes->size();
                      so->at = (size_t)at;
                      return 0;
                    },
                    nullptr, [](void* d) -> long { return (long)static_cast<Source*>(d)->at; }};
    if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) != 0) {
      state.SkipWithError("no bench file");
      return;
    }
    std::vector<uint8_t> pcm((size_t)ov_pcm_total(&vf, -1) * 4);
    size_t at = 0;
    int link = 0;
    for (long got; (got = ov_read(&vf, (char*)pcm.data() + at, 4096, 0, 2, 1, &link)) > 0;) at += (size_t)got;
    benchmark::DoNotOptimize(pcm.data());
    ov_clear(&vf);
  }
}

void BM_DecodePlainOpus(benchmark::State& state) {
  const std::vector<uint8_t> file = BenchFile("bench.opus");
  for (auto _ : state) {
    int error = 0;
    OggOpusFile* f = op_open_memory(file.data(), file.size(), &error);
    if (!f) {
      state.SkipWithError("no bench file");
      return;
    }
    std::vector<opus_int16> pcm((size_t)op_pcm_total(f, -1) * 2);
    size_t at = 0;
    for (int got; (got = op_read(f, pcm.data() + at, 1024, nullptr)) > 0;) at += (size_t)got * 2;
    benchmark::DoNotOptimize(pcm.data());
    op_free(f);
  }
}

// Two seconds of a 44.1 kHz stereo tone with noise, as float or 16-bit frames.
std::vector<uint8_t> StereoSource(bool isFloat, int64_t frames) {
  std::vector<uint8_t> data((size_t)frames * (isFloat ? 8 : 4));
  rztest::TestRng rng(11);
  for (int64_t i = 0; i < frames * 2; ++i) {
    const double v = 0.4 * std::sin(6.283185307179586 * 440.0 * (double)(i / 2) / 44100.0) +
                     0.05 * ((double)(rng.Next() % 2001) / 1000.0 - 1.0);
    if (isFloat) {
      const float f = (float)v;
      std::memcpy(&data[(size_t)i * 4], &f, 4);
    } else {
      const int16_t s = (int16_t)(v * 32767.0);
      std::memcpy(&data[(size_t)i * 2], &s, 2);
    }
  }
  return data;
}

// The offline kernels' speed in seconds of source audio per second of CPU
// ("realtime" is the real-time factor): the resampler on float frames, the
// time stretch on 16-bit ones. Arg: the destination's length in per cent of
// the source's (50: pitch x2 or stretch to half).
void BM_OfflineKernel(benchmark::State& state, void (*kernel)(const SoundFrames&, const SoundFrames&),
                      bool isFloat) {
  constexpr int64_t kFrames = 88200;
  std::vector<uint8_t> source = StereoSource(isFloat, kFrames);
  const int64_t outFrames = kFrames * state.range(0) / 100;
  const uint16_t block = isFloat ? 8 : 4;
  std::vector<uint8_t> out((size_t)outFrames * block);
  const SoundFormat f{(uint16_t)(isFloat ? 3 : 1), 2, 44100, 44100u * block, block, (uint16_t)(block * 4), 0};
  for (auto _ : state) {
    kernel(SoundFrames{f, source.data(), kFrames}, SoundFrames{f, out.data(), outFrames});
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["realtime"] =
      benchmark::Counter(2.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MixerEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixerReference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeEngine, vorbis, "bench.ogg")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePlainVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeEngine, opus, "bench.opus")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePlainOpus)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  CheckIdentical(false);
  CheckIdentical(true);
  std::printf("mixer: engine and reference identical over 200 calls in both modes\n");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
BENCHMARK_CAPTURE(BM_OfflineKernel, resample, ResampleFloatFrames, true)
    ->Arg(50)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OfflineKernel, stretch, TimeStretchFrames, false)
    ->Arg(50)
    ->Arg(150)
    ->Unit(benchmark::kMillisecond);
