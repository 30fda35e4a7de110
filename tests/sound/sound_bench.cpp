// By hand: the mixer's cost for 64 voices (44.1 kHz 16-bit, half of them
// mono, all scaled and rate-converted) into 48 kHz stereo, both modes, beside
// the reference model (checked bit-identical first); and the decode of the
// same 3-minute Ogg Vorbis and Opus files through the engine's conversion
// from memory beside the plain libraries. The decode files come from
// `ninja sound_bench_fixtures` (RZ_SOUND_BENCH_DIR). Also the load-time
// resampler and time stretch on 44.1 kHz stereo, as a real-time factor, each
// checked identical to a transcription of its rules first.
#include <benchmark/benchmark.h>
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>
#ifndef _WIN32
#include <time.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/RzMemory.h"
#include "Sound/RzSoundConvert.h"
#include "Sound/RzSoundInternal.h"
#include "Sound/RzSoundPitch.h"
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
    SetSoundSelfMixing(true);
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

ov_callbacks MemoryCallbacks() {
  return ov_callbacks{[](void* p, size_t s, size_t n, void* d) -> size_t {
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
}

// The peers decode into a block of the engine's allocator as a load does:
// touching fresh pages of 30 MB costs more CPU here than the decode's
// difference, and the C library's allocator, unlike the engine's, keeps such
// a block for the next iteration once it has been freed twice.
void BM_DecodePlainVorbis(benchmark::State& state) {
  const std::vector<uint8_t> file = BenchFile("bench.ogg");
  for (auto _ : state) {
    Source src{&file, 0};
    OggVorbis_File vf;
    if (ov_open_callbacks(&src, &vf, nullptr, 0, MemoryCallbacks()) != 0) {
      state.SkipWithError("no bench file");
      return;
    }
    uint8_t* pcm = (uint8_t*)RZ_ALLOC((size_t)ov_pcm_total(&vf, -1) * 4);
    size_t at = 0;
    int link = 0;
    for (long got; (got = ov_read(&vf, (char*)pcm + at, 4096, 0, 2, 1, &link)) > 0;) at += (size_t)got;
    benchmark::DoNotOptimize(pcm);
    RZ_FREE(pcm);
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
    auto* pcm = static_cast<opus_int16*>(RZ_ALLOC((size_t)op_pcm_total(f, -1) * 4));
    size_t at = 0;
    for (int got; (got = op_read(f, pcm + at, 1024, nullptr)) > 0;) at += (size_t)got * 2;
    benchmark::DoNotOptimize(pcm);
    RZ_FREE(pcm);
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

// A direct transcription of the resampler's rules, one tap at a time from the
// engine's sine table: the engine's kernel must give the same floats.
std::vector<float> TranscribedResample(const std::vector<float>& x, int channels, int64_t S, int64_t D) {
  const int16_t* sine = g_SineTable;
  std::vector<float> y((size_t)(D * channels), 0.0f);
  int64_t p = 0, f = 0;
  for (int64_t i = 0; i < D; ++i) {
    int64_t lo = p + (f > 0 ? 1 : 0) - 64, hi = p + 64;
    if (lo < 0) lo = 0;
    if (lo >= S) lo = S - 1;
    if (hi >= S) hi = S - 1;
    for (int64_t j = lo; j <= hi; ++j) {
      const int64_t d = (p - j) * 128 + f * 128 / D;
      const int32_t xq = (int32_t)(d * 402);
      const int32_t sinc = xq == 0 ? 16384 : (int32_t)sine[((d * 256) % 65536 + 65536) % 65536] * 16384 / xq;
      const int64_t e = d * 65536 / 32896;
      const int32_t w = (int32_t)sine[((e + 16384) % 65536 + 65536) % 65536] * 8192 / 16384 + 8192;
      const int32_t c = w * sinc / 16384;
      for (int ch = 0; ch < channels; ++ch) {
        y[(size_t)(i * channels + ch)] += (float)c * x[(size_t)(j * channels + ch)] * 6.1035156e-5f;
      }
    }
    f += S;
    while (f >= D) {
      f -= D;
      ++p;
    }
  }
  return y;
}

void CheckResampleTranscribed() {
  InitializeSoundTables();
  constexpr int64_t S = 4410;
  const std::vector<uint8_t> bytes = StereoSource(true, S);
  std::vector<float> x(bytes.size() / 4);
  std::memcpy(x.data(), bytes.data(), bytes.size());
  const SoundFormat f{3, 2, 44100, 44100u * 8, 8, 32, 0};
  for (int64_t D : {2205, 3001, 8820}) {
    std::vector<float> got((size_t)D * 2);
    ResampleFloatFrames(SoundFrames{f, x.data(), S}, SoundFrames{f, got.data(), D});
    if (std::memcmp(got.data(), TranscribedResample(x, 2, S, D).data(), got.size() * 4) != 0) {
      std::fprintf(stderr, "resampler and its transcription differ (%lld to %lld frames)\n", (long long)S, (long long)D);
      std::exit(1);
    }
  }
}

// A direct transcription of the time stretch's rules on 16-bit frames, one
// sample at a time, bounds checked everywhere (the tail phase's rules then
// hold in the main phase too, where they never trigger).
std::vector<int16_t> TranscribedStretch16(const std::vector<int16_t>& x, int channels, int64_t S, int64_t D,
                                          int rate) {
  std::vector<int16_t> y((size_t)(D * channels), 0);
  const int64_t W = (int64_t)(rate * 0.01), Pmin = (int64_t)(rate * 0.005), Pmax = (int64_t)(rate * 0.02);
  const double R = (double)S / (double)D * 512.0;
  auto at = [&](int64_t i, int ch) -> int64_t { return i < S ? x[(size_t)(i * channels + ch)] : 0; };
  auto put = [&](int64_t i, int ch, int64_t v) {
    if (i < D) y[(size_t)(i * channels + ch)] = (int16_t)v;
  };
  auto period = [&](int64_t in) {
    int32_t best = 0;
    int64_t P = Pmin;
    for (int64_t p = Pmin; p <= Pmax; ++p) {
      int32_t sum = 0;
      for (int64_t k = 0; k < W; ++k) sum += (int32_t)(at(in + k, 0) * at(in + k + p, 0) / 32768);
      if (sum > best) {
        best = sum;
        P = p;
      }
    }
    return P;
  };
  auto mix = [](int64_t a, int64_t b, int64_t k, int64_t P) { return (a * (P - k) + b * k) / P; };
  int64_t in = 0, out = 0;
  auto step = [&](bool tail) {
    const int64_t P = period(in);
    if (S > D) {
      for (int64_t k = 0; k < P; ++k)
        for (int ch = 0; ch < channels; ++ch) put(out + k, ch, mix(at(in + k, ch), at(in + P + k, ch), k, P));
      int64_t L = ((int64_t)((double)P * 262144.0 / (R - 512.0)) + 256) / 512, c = L - P;
      if (in + 2 * P + c > S) c = S - in - 2 * P, L = P + c;
      if (out + P + c > D) c = D - P - out, L = D - out;
      if (!tail || (out + P < D && in + 2 * P < S))
        for (int64_t j = 0; j < c; ++j)
          for (int ch = 0; ch < channels; ++ch) put(out + P + j, ch, at(in + 2 * P + j, ch));
      in += P + L;
      out += L;
    } else {
      for (int64_t k = 0; k < P; ++k)
        for (int ch = 0; ch < channels; ++ch) {
          put(out + k, ch, at(in + k, ch));
          put(out + P + k, ch, mix(at(in + P + k, ch), at(in + k, ch), k, P));
        }
      int64_t L = ((int64_t)(R * (double)P * 512.0 / (512.0 - R)) + 256) / 512, c = L - P;
      if (in + L > S) c = S - in - P, L = S - in;
      if (out + 2 * P + c > D) c = D - 2 * P - out, L = c + P;
      if (!tail || (out + 2 * P < D && in + P < S))
        for (int64_t j = 0; j < c; ++j)
          for (int ch = 0; ch < channels; ++ch) put(out + 2 * P + j, ch, at(in + P + j, ch));
      out += P + L;
      in += L;
    }
  };
  while (in + 2 * Pmax < S && out + 2 * Pmax < D) step(false);
  while (out < D && in < S) step(true);
  // A last step that ran past the source's end can move out back: what it
  // wrote from there on is silenced too.
  for (int64_t i = out < 0 ? 0 : out; i < D; ++i)
    for (int ch = 0; ch < channels; ++ch) y[(size_t)(i * channels + ch)] = 0;
  return y;
}

// Both directions, the exact halving and doubling and uneven ratios, whose
// tails end on the source's or the destination's side; the destination starts
// as noise so a frame left unwritten shows.
void CheckStretchTranscribed() {
  constexpr int64_t S = 22050;
  const std::vector<uint8_t> bytes = StereoSource(false, S);
  std::vector<int16_t> x(bytes.size() / 2);
  std::memcpy(x.data(), bytes.data(), bytes.size());
  const SoundFormat f{1, 2, 44100, 44100u * 4, 4, 16, 0};
  for (int64_t D : {11025, 15001, 30000, 44100, 50007}) {
    std::vector<int16_t> got((size_t)D * 2, 0x5a5a);
    TimeStretchFrames(SoundFrames{f, x.data(), S}, SoundFrames{f, got.data(), D});
    const std::vector<int16_t> want = TranscribedStretch16(x, 2, S, D, 44100);
    if (got != want) {
      std::fprintf(stderr, "time stretch and its transcription differ (%lld to %lld frames)\n", (long long)S,
                   (long long)D);
      std::exit(1);
    }
  }
}

#ifndef _WIN32
// One second of sound on the host output at 44.1 kHz: the CPU of what the
// sound thread and the game do in it is the manual time, the mixing is left out.
constexpr int kPassFrames = 441;  // 10 ms, one sound-thread tick

struct HostSound {
  HostSound() {
    SetHostSoundOutputFormat(SoundOutputFormat{2, 44100, 16, 16, 4, 0});
    SetHostSoundSink(nullptr);
    ok = InitializeSoundSystem() == 0;
  }
  ~HostSound() { TerminateSoundSystem(); }
  void Mix() { MixSoundBuffers(device, device + 2, 4, kPassFrames); }
  bool ok = false;
  uint8_t device[kPassFrames * 4];
};

// The timed work's own CPU (the machine may be shared): this thread's clock.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The stream tick's refills of a looping Ogg Vorbis track streamed from
// memory: the CPU of a second of audio.
void BM_StreamRefillEngine(benchmark::State& state) {
  const std::vector<uint8_t> file = BenchFile("bench.ogg");
  HostSound host;
  if (file.empty() || !host.ok) {
    state.SkipWithError("no bench file or no sound system");
    return;
  }
  SoundLoadParams p;
  FillSoundLoadParams(&p);
  p.dataKind = 2;
  const int h = LoadSoundFromMemImageWithParams(&p, 1, -1, file.data(), file.size(), 1, -1, 0, 0);
  StartSoundHandle(h, kSoundPlayLoop, 1);
  for (auto _ : state) {
    double spent = 0;
    for (int pass = 0; pass < 44100 / kPassFrames; ++pass) {
      const double t = ThreadSeconds();
      ProcessStreamSoundsTick();
      spent += ThreadSeconds() - t;
      host.Mix();
    }
    state.SetIterationTime(spent);
  }
  FreeTypedHandle(h, 0, 0);
}

// The game's music feed: every 60th of a second it tops the player's queue up
// to 2206 frames from a soft sound, and the sound thread's tick moves them
// into the player's buffer every 10 ms.
void BM_SoftPlayerFeed(benchmark::State& state) {
  HostSound host;
  const int music = MakeSoftSoundWithFormat(2, 16, 44100, 441000, 0);
  const int player = music >= 0 ? MakeSoftSoundPlayerLike(music) : -1;
  if (!host.ok || player < 0) {
    state.SkipWithError("no soft sounds");
    return;
  }
  int64_t position = 0;
  auto feed = [&] {
    int left = 0, right = 0;
    for (int n = 2206 - GetSoftSoundPlayerQueued(player, nullptr); n > 0; --n) {
      ReadSoftSoundSample(music, position, &left, &right);
      AddSampleToSoftSoundPlayer(player, left, right);
      position = (position + 1) % 441000;
    }
  };
  feed();
  BeginSoftSoundPlayback(player);
  int tick = 0;
  for (auto _ : state) {
    double spent = 0;
    for (int pass = 0; pass < 100; ++pass, ++tick) {
      const double t = ThreadSeconds();
      if (tick * 60 / 100 != (tick + 1) * 60 / 100) feed();
      ProcessSoftSoundPlayersTick();
      spent += ThreadSeconds() - t;
      host.Mix();
    }
    state.SetIterationTime(spent);
  }
  EndSoftSoundPlayback(player);
}
#endif

// Plain libvorbisfile reading a second of audio at a time from memory,
// starting again at the end: the stream refill's peer.
void BM_StreamReadPlainVorbis(benchmark::State& state) {
  const std::vector<uint8_t> file = BenchFile("bench.ogg");
  Source src{&file, 0};
  OggVorbis_File vf;
  if (file.empty() || ov_open_callbacks(&src, &vf, nullptr, 0, MemoryCallbacks()) != 0) {
    state.SkipWithError("no bench file");
    return;
  }
  std::vector<char> pcm(44100 * 4);
  int link = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < pcm.size();) {
      const long got = ov_read(&vf, pcm.data() + at, (int)(pcm.size() - at), 0, 2, 1, &link);
      if (got <= 0) ov_pcm_seek(&vf, 0);
      else at += (size_t)got;
    }
    benchmark::DoNotOptimize(pcm.data());
  }
  ov_clear(&vf);
}

BENCHMARK(BM_MixerEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixerReference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeEngine, vorbis, "bench.ogg")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePlainVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeEngine, opus, "bench.opus")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePlainOpus)->Unit(benchmark::kMillisecond);
#ifndef _WIN32
BENCHMARK(BM_StreamRefillEngine)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftPlayerFeed)->UseManualTime()->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_StreamReadPlainVorbis)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  CheckIdentical(false);
  CheckIdentical(true);
  std::printf("mixer: engine and reference identical over 200 calls in both modes\n");
  CheckResampleTranscribed();
  std::printf("resampler: engine and transcription identical\n");
  CheckStretchTranscribed();
  std::printf("time stretch: engine and transcription identical\n");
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
