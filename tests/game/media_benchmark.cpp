// The background media's costs on the real engine (run under Wine by hand
// from build/win/bin, where the data set is:
// scripts/wine/run build/win/bin/media_benchmark.exe [frames]):
// - a scan of 25 folders of 999 files through the engine's file layer against
//   a bare FindFirstFileW/FindNextFileW walk with the same patterns;
// - the player plus the panel per frame with page 1 open and a picture shown
//   (main-thread CPU, GetThreadTimes), against the 16.67 ms frame;
// - loading a 5,000-entry .srt.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchClock.h"
#include "EnginePort.h"
#include "MainLoop.h"
#include "MediaState.h"
#include "ShellState.h"

using namespace Trelvo;

namespace {

void Touch(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// 25 folders of 999 files: a third each video, sound and picture.
std::string MakeTree() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string root = std::string(temp) + "media_benchmark";
  CreateDirectoryA(root.c_str(), nullptr);
  static const char* const kinds[3] = {".mp4", ".wav", ".jpg"};
  for (int f = 0; f < 25; ++f) {
    const std::string folder = root + "\\f" + std::to_string(f);
    if (!CreateDirectoryA(folder.c_str(), nullptr)) continue;  // made by an earlier run
    for (int i = 0; i < 999; ++i) Touch(folder + "\\n" + std::to_string(1000 + i) + kinds[i % 3]);
  }
  return root;
}

// A 24-bit BMP of a colour gradient (rows bottom up, padded to 4 bytes).
void WriteGradientBmp(const std::string& path, int width, int height) {
  const uint32_t row = (uint32_t)(width * 3 + 3) / 4 * 4, pixels = row * (uint32_t)height;
  std::string bytes(54 + pixels, '\0');
  auto put = [&](size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = (char)(value >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put(2, 54 + pixels, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, (uint32_t)width, 4);
  put(22, (uint32_t)height, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, pixels, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      char* p = &bytes[54 + (size_t)y * row + (size_t)x * 3];
      p[0] = (char)(x * 255 / width);
      p[1] = (char)(y * 255 / height);
      p[2] = (char)((x + y) & 255);
    }
  }
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

int WalkPattern(const std::wstring& pattern) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int names = 0;
  do ++names;
  while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// The bare walk: the scan's searches (media lines, then the picture kinds), names counted.
int BareWalk(const std::string& root) {
  int names = 0;
  for (int f = 0; f < 25; ++f) {
    const std::wstring folder = std::wstring(root.begin(), root.end()) + L"\\f" + std::to_wstring(f) + L"\\*";
    for (int line = 1; line < 20; ++line) {
      const char* extension = gLibrary.extTable[line];
      if (line == 10 || extension[0] == 0) continue;
      names += WalkPattern(folder + std::wstring(extension, extension + std::strlen(extension)));
    }
    for (const wchar_t* extension : {L".jpg", L".png", L".bmp"}) names += WalkPattern(folder + extension);
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  eng::SetLogFileOutput(0);
  ResetShellGlobals();
  gWindowMode = 0;
  InstalledEngineTable().ReadRawFile = [](const WChar*, void*, int64_t) { return int64_t{-1}; };
  if (LoadStartupSettings() != 0) {
    std::fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  const std::string root = MakeTree();
  // The feature's files in the benchmark's own folder.
  const std::string feature = root + "\\feature";
  CreateDirectoryA(feature.c_str(), nullptr);
  std::snprintf(gSivvelt.saveFile, sizeof gSivvelt.saveFile, "%s/gg_save.dat", feature.c_str());
  std::snprintf(gSivvelt.folderListFile, sizeof gSivvelt.folderListFile, "%s/gg_folderlist.txt", feature.c_str());
  std::snprintf(gSivvelt.extensionFile, sizeof gSivvelt.extensionFile, "%s/gg_ext.txt", feature.c_str());
  DeleteFileA((feature + "\\gg_folderlist.txt").c_str());
  InitSivvelt();
  for (int f = 0; f < 25; ++f) {
    CopyField(gSlots.path[f], (root + "\\f" + std::to_string(f)).c_str());
    gSlots.playMode[f] = 2;
  }

  double scan = 1e30, walk = 1e30;
  int walked = 0;
  for (int run = 0; run < 3; ++run) {  // the best of three, after the tree is in the cache
    double start = WallMs();
    ScanSivveltFolders();
    scan = std::min(scan, WallMs() - start);
    start = WallMs();
    walked = BareWalk(root);
    walk = std::min(walk, WallMs() - start);
  }
  ResetSivveltPlaylist();
  std::printf("scan of 25 x 999 files: %.1f ms through the file layer (%d media, %d pictures); bare "
              "FindFirstFileW walk %.1f ms (%d names); ratio %.2f\n",
              scan, gLibrary.totalMedia, gLibrary.totalImages, walk, walked, scan / walk);

  // The tree's files are empty: the frame figure gets a folder of one real
  // 1280 x 720 picture in slot 0, the other slots emptied.
  const std::string pictures = root + "\\pictures";
  CreateDirectoryA(pictures.c_str(), nullptr);
  WriteGradientBmp(pictures + "\\gradient.bmp", 1280, 720);
  CopyField(gSlots.path[0], pictures.c_str());
  for (int f = 1; f < 25; ++f) {
    gSlots.path[f][0] = 0;
    gSlots.playMode[f] = 0;
  }
  ScanSivveltFolders();
  ResetSivveltPlaylist();
  gSivvelt.runState = 1;  // switched on, as the game's option does
  for (int i = 0; i < 200 && gPlayer.pictureState != 3; ++i) {
    UpdateSivveltPlayer(1, 0, 0, 1.0f, 0.0f);
    eng::SleepMs(5);
    eng::PumpEngineMessages();
  }
  gPanel.page = 1;
  double spent = 0, presented = 0;
  for (int i = 0; i < frames; ++i) {
    eng::SetDrawTarget(-2);
    eng::ClearDrawTarget();
    const double start = ThreadMs();
    UpdateSivveltPlayer(1, 0, 0, 1.0f, 0.0f);
    UpdateSivveltPanel(0, gSivvelt.centreX, 100);
    spent += ThreadMs() - start;
    const double flip = ThreadMs();
    eng::FlipScreen();
    presented += ThreadMs() - flip;
  }
  std::printf("player and panel, page 1 open, a picture shown: %.3f ms CPU per frame of 16.67 ms "
              "(%s; present %.3f ms)\n",
              spent / frames, gPlayer.pictureState == 3 ? "picture on" : "no picture", presented / frames);

  // A 5,000-entry subtitle file.
  const std::string srt = root + "\\long.srt";
  if (FILE* file = std::fopen(srt.c_str(), "wb")) {
    for (int i = 0; i < 5000; ++i) {
      std::fprintf(file, "%d\r\n%02d:%02d:%02d,%03d --> 00:00:00,000\r\n<i>Line %d of the entry</i>\r\nsecond 100%%\r\n\r\n",
                   i + 1, i / 3600, i / 60 % 60, i % 60, i % 1000, i);
    }
    std::fclose(file);
  }
  double best = 1e30;
  for (int run = 0; run < 5; ++run) {
    const double start = WallMs();
    LoadSubtitles((root + "\\long.mp4").c_str());
    best = std::min(best, WallMs() - start);
  }
  std::printf("5,000-entry .srt: %.1f ms (best of 5; entry 4998 starts at %d ms)\n", best, gSubs.startMs[4998]);
  eng::StopEngine();
  return 0;
}
