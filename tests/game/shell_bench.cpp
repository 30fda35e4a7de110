// The game's frame pacing on the real engine (run under Wine by hand:
// scripts/wine/run build/win/bin/shell_bench.exe [frames]): the game starts
// in a framed 960 x 540 window and runs its main loop on the pause menu for
// 600 frames; printed are the median and spread of the frame intervals as the
// microsecond clock measures them and the whole run's time against
// the frames run between them x 16.67 ms (late frames are run, not presented).
// Before that, the music feed: TrackBgmLevel once a frame for 600 frames
// with a real soft-sound player on the data set's music (sys/ beside the
// program), each call's time against the 16.67 ms frame.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "EnginePort.h"
#include "SoundFx.h"
#include "MainLoop.h"
#include "Core/RzClock.h"
#include "SaveFiles.h"
#include "ShellState.h"

using namespace Trelvo;

namespace {

std::vector<int64_t> gStamps;
std::vector<int32_t> gFrames;  // the frame count at each present
Trelvo::EngineTable gReal;

// The music feed of 600 frames paced by Sleep: the scene-9 loop of part 0 at
// level 16, fed as the main loop feeds it. Returns false without the music.
bool TimeMusicFeed() {
  wchar_t original[MAX_PATH], program[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, original);
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (wchar_t* slash = wcsrchr(program, L'\\')) *slash = 0;
  SetCurrentDirectoryW(program);
  LoadMusic();
  SetCurrentDirectoryW(original);
  if (gMusicParts[0].soft < 0 || gMusic.player < 0) return false;
  gBgmVol = 16;
  SwitchBgm(9);
  LARGE_INTEGER rate, a, b;
  QueryPerformanceFrequency(&rate);
  std::vector<double> us;
  for (int frame = 0; frame < 600; ++frame) {
    QueryPerformanceCounter(&a);
    TrackBgmLevel();
    QueryPerformanceCounter(&b);
    us.push_back((double)(b.QuadPart - a.QuadPart) * 1e6 / (double)rate.QuadPart);
    eng::PumpEngineMessages();
    Sleep(16);
  }
  SwitchBgm(-1);
  std::sort(us.begin(), us.end());
  const double frameUs = 1e6 / 60.0;
  std::printf("TrackBgmLevel us per frame: median %.1f (%.2f %% of a frame), 95%% %.1f (%.2f %%), max %.1f\n",
              us[us.size() / 2], us[us.size() / 2] / frameUs * 100.0, us[us.size() * 19 / 20],
              us[us.size() * 19 / 20] / frameUs * 100.0, us.back());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  // As the game: no engine log (it would go to the output here).
  eng::SetLogFileOutput(0);
  ResetShellGlobals();
  CreateUserFolders();
  gWindowMode = 0;
  gDisplaySizes[0] = 960;
  gDisplaySizes[1] = 540;
  gReal = InstalledEngineTable();
  // The start-up reads the window save and the size file: neither is wanted here.
  InstalledEngineTable().ReadRawFile = [](const WChar*, void*, int64_t) { return int64_t{-1}; };
  InstalledEngineTable().OpenFileHandleNarrow = [](const char*, int) { return int32_t{-1}; };
  gWindowMode = 0;
  if (LoadStartupSettings() != 0) {
    std::fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  if (!TimeMusicFeed()) std::printf("no music parts beside the program: run make_synthetic_data first\n");
  InstalledEngineTable().FlipScreen = [] {
    gStamps.push_back(ReRaz::GetMicrosecondClock());
    gFrames.push_back(gFrameCount);
    return gReal.FlipScreen();
  };
  gStamps.reserve((size_t)frames + 1);
  gLoop.frameLimit = frames;
  RunMainLoop();

  std::vector<double> intervals;
  for (size_t i = 1; i < gStamps.size(); ++i) intervals.push_back((double)(gStamps[i] - gStamps[i - 1]) / 1000.0);
  if (intervals.empty()) return 1;
  const double total = (double)(gStamps.back() - gStamps.front()) / 1000.0;
  // Skipped frames are not presented but still take their 16.67 ms.
  const double goal = (double)(gFrames.back() - gFrames.front()) * (1000.0 / 60.0);
  std::sort(intervals.begin(), intervals.end());
  std::printf("paced frames: %d (presented %zu)\n", frames, gStamps.size());
  std::printf("frame interval ms: median %.3f, 5%% %.3f, 95%% %.3f, max %.3f\n", intervals[intervals.size() / 2],
              intervals[intervals.size() / 20], intervals[intervals.size() * 19 / 20], intervals.back());
  std::printf("first to last present ms: %.1f against %.1f (%+.2f %%)\n", total, goal, (total - goal) / goal * 100.0);
  return 0;
}
