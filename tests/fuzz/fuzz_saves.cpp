// The game's settings files over arbitrary bytes: the first byte picks
// "save.dat", "ww_save.dat" or "sys/sys.txt", the rest is the file. Whatever
// was read, the fields used as indices stay in their ranges, the display
// sizes within 100..9999, a save is either taken whole or told as damaged
// with the defaults kept, and a second load of the written-back image gives
// the same settings.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "EnginePort.h"
#include "SaveFiles.h"
#include "ShellState.h"

namespace {

const uint8_t* gData;
size_t gSize;
int gWhich;
size_t gLineAt;
int gTold;

bool EndsWith(const Trelvo::WChar* path, const char* tail) {
  size_t n = 0, t = std::strlen(tail);
  while (path[n]) ++n;
  if (n < t) return false;
  for (size_t i = 0; i < t; ++i) {
    if (path[n - t + i] != (Trelvo::WChar)tail[i]) return false;
  }
  return true;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Trelvo;
  if (size < 1) return 0;
  gWhich = data[0] % 3;
  gData = data + 1;
  gSize = size - 1;
  gLineAt = 0;
  EngineTable& t = InstalledEngineTable();
  t.AddLogNarrow = [](const char*) { return 0; };
  t.ReadRawFile = [](const WChar* path, void* buffer, int64_t bytes) -> int64_t {
    const bool wanted = gWhich == 0 ? EndsWith(path, "/save.dat") && !EndsWith(path, "ww_save.dat")
                                    : gWhich == 1 && EndsWith(path, "/ww_save.dat");
    if (!wanted) return -1;
    const size_t n = gSize < (size_t)bytes ? gSize : (size_t)bytes;
    std::memcpy(buffer, gData, n);
    return (int64_t)n;
  };
  t.OpenFileHandleNarrow = [](const char*, int) { return gWhich == 2 ? int32_t{7} : int32_t{-1}; };
  t.ReadFileHandleLine = [](char* buffer, int units, int32_t) {
    if (gLineAt >= gSize) return -1;
    int n = 0;
    while (gLineAt < gSize && gData[gLineAt] != '\n') {
      if (n + 1 < units) buffer[n++] = (char)gData[gLineAt];
      ++gLineAt;
    }
    ++gLineAt;
    if (units > 0) buffer[n < units ? n : units - 1] = 0;
    return 0;
  };
  t.DeleteEngineHandle = [](int32_t) { return 0; };
  t.ReadRawFileNarrow = [](const char*, void*, int64_t) { return int64_t{-1}; };
  t.MoveRawFile = [](const WChar*, const WChar*) { return 0; };
  t.ShowGameMessage = [](const char*, const char*, int) {
    ++gTold;
    return 1;
  };

  ResetShellGlobals();
  static uint8_t defaults[kSaveImageBytes];
  std::memset(SaveImage, 0, sizeof SaveImage);
  CopyGlobalsToSaveImage();
  std::memcpy(defaults, SaveImage, sizeof defaults);
  gTold = 0;
  ReadWindowSave();
  ReadDisplaySizes();
  ReadSettingsSave();
  // Taken whole (the image is the file) or told once with the defaults kept.
  if (gWhich == 0) {
    const bool whole = gSize == (size_t)kSaveImageBytes && std::memcmp(SaveImage, gData, gSize) == 0;
    Check(gTold == (whole ? 0 : 1));
    Check(whole || std::memcmp(SaveImage, defaults, sizeof defaults) == 0);
  } else if (gWhich == 1) {
    const bool whole = gSize == (size_t)kWindowSaveBytes && std::memcmp(WindowSaveImage, gData, gSize) == 0;
    Check(gTold == (whole ? 0 : 1));
    Check(whole || (ReadSaveInt(WindowSaveImage, 0) == 2 && ReadSaveInt(WindowSaveImage, 20) == 0));
  } else {
    Check(gTold == 0);
  }
  Check(gArcadeStyle >= 0 && gArcadeStyle <= 1 && gSivveltOn >= 0 && gSivveltOn <= 1 && gGameOpacity <= 20);
  for (int32_t pad : PadAssignment) Check(pad >= 0 && pad <= 9);
  for (int32_t size : gDisplaySizes) Check(size >= 100 && size <= 9999);
  Check(gSeVol >= 0 && gSeVol <= 20 && gBgmVol >= 0 && gBgmVol <= 20 && gLanguage >= 0 && gLanguage <= 1);
  Check(gCharacter >= 0 && gCharacter <= 2 && gCamZoom >= 0 && gCamZoom <= 2 && gCamShake >= 0 && gCamShake <= 2);
  Check(gGameOpacity > 0);
  for (int32_t key : KeyAssignment) Check(key >= 0 && key <= 255);
  for (const RankingEntry& entry : RankingTable) Check(entry.score >= 0);

  static uint8_t first[kSaveImageBytes];
  CopyGlobalsToSaveImage();
  std::memcpy(first, SaveImage, sizeof first);
  CopySaveImageToGlobals();
  CopyGlobalsToSaveImage();
  Check(std::memcmp(first, SaveImage, sizeof first) == 0);
  RestoreDefaultEngineTable();
  return 0;
}
