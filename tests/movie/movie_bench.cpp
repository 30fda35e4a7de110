// Decode benchmark, run by hand on one core: the engine's Theora road (the
// decode thread's stock plus the conversion to the 32-bit frame image, frame
// after frame) against plain libtheora decoding the same 640x480 clip in the
// same run. Prints frames per second of both, their ratio and the engine's
// rate as a multiple of the clip's.
//   movie_bench [clip] (default: the generated bench_640.ogv)
#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif
#include <theora/theora.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "MovieClips.h"
#include "Core/RzCharCode.h"
#include "Files/RzFileStream.h"
#include "Movie/RzTheora.h"

using namespace ReRaz;

namespace {

constexpr int kPasses = 10;

// The last core the process may use: the first ones are where a machine's
// other pinned work goes.
void PinToOneCore() {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  DWORD_PTR last = 1;
  for (DWORD_PTR bit = 1; bit != 0; bit <<= 1)
    if (process & bit) last = bit;
  SetProcessAffinityMask(GetCurrentProcess(), last);
#else
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  int last = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) last = cpu;
  CPU_ZERO(&set);
  CPU_SET(last, &set);
  sched_setaffinity(0, sizeof set, &set);
#endif
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Plain libtheora: every packet of the clip decoded and its picture taken.
double PlainFramesPerSecond(const std::vector<uint8_t>& clip, int* frames) {
  const auto start = std::chrono::steady_clock::now();
  int decoded = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, (long)clip.size());
    std::copy(clip.begin(), clip.end(), buffer);
    ogg_sync_wrote(&sync, (long)clip.size());
    theora_info info;
    theora_comment comment;
    theora_info_init(&info);
    theora_comment_init(&comment);
    theora_state state{};
    ogg_stream_state stream{};
    bool haveStream = false, haveDecoder = false;
    int headers = 0;
    ogg_page page;
    ogg_packet packet;
    while (ogg_sync_pageout(&sync, &page) > 0) {
      if (ogg_page_bos(&page) && !haveStream) {
        ogg_stream_init(&stream, ogg_page_serialno(&page));
        haveStream = true;
      }
      if (ogg_stream_pagein(&stream, &page) != 0) continue;
      while (ogg_stream_packetout(&stream, &packet) == 1) {
        if (headers < 3) {
          theora_decode_header(&info, &comment, &packet);
          if (++headers == 3) haveDecoder = theora_decode_init(&state, &info) == 0;
          continue;
        }
        if (!haveDecoder) continue;
        theora_decode_packetin(&state, &packet);
        yuv_buffer picture;
        theora_decode_YUVout(&state, &picture);
        ++decoded;
      }
    }
    if (haveDecoder) theora_clear(&state);
    if (haveStream) ogg_stream_clear(&stream);
    theora_comment_clear(&comment);
    theora_info_clear(&info);
    ogg_sync_clear(&sync);
  }
  *frames = decoded / kPasses;
  return decoded / Seconds(start);
}

// The engine: each frame advanced, its picture converted to the frame image.
double EngineFramesPerSecond(const std::vector<uint8_t>& clip, double* clipRate) {
  MemStream* stream = CreateMemStream(clip.data(), clip.size());
  const TheoraOpenArgs args{GetMemStreamFuncSet(), stream, 20, 1, 0};
  TheoraDecoder* decoder = OpenTheoraMovie(&args);
  if (!decoder) return 0.0;
  TheoraMovieInfo info{};
  GetTheoraMovieInfo(decoder, &info);
  *clipRate = info.frameRate;
  const auto start = std::chrono::steady_clock::now();
  const int frames = info.frameCount * kPasses;
  for (int i = 0; i < frames; ++i) {
    AdvanceTheoraFrames(decoder, 1);
    TheoraFrameToImage(decoder, 1, 0, 0, 0);
  }
  const double rate = frames / Seconds(start);
  CloseTheoraMovie(decoder);
  GetMemStreamFuncSet()->close(stream);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  InitCharCodes();
  PinToOneCore();
  const std::string path = argc > 1 ? argv[1] : rzmovie::ClipPath("bench_640.ogv");
  const std::vector<uint8_t> clip = rztest::ReadWholeFile(path);
  if (clip.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  int frames = 0;
  double clipRate = 0.0;
  // Plain first and last, the engine between: the ratio takes their mean.
  const double plainBefore = PlainFramesPerSecond(clip, &frames);
  const double engine = EngineFramesPerSecond(clip, &clipRate);
  const double plainAfter = PlainFramesPerSecond(clip, &frames);
  const double plain = (plainBefore + plainAfter) / 2.0;
  std::printf("clip %s: %d frames at %.3f per second, one core, %d passes\n", path.c_str(), frames, clipRate, kPasses);
  std::printf("plain libtheora decode: %.1f frames/s\n", plain);
  std::printf("engine decode + 32-bit conversion: %.1f frames/s\n", engine);
  std::printf("engine / plain: %.3f (goal >= 0.85)\n", engine / plain);
  std::printf("engine / clip rate: %.1fx (goal >= 8x)\n", engine / clipRate);
  return 0;
}
