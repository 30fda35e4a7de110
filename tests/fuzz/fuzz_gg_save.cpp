// "gg_save.dat" over arbitrary bytes, through start-up (the load, the folder
// list, the resume decision), then one player and one panel frame with the
// button held: every value used as a slot, index or mode is in range, the
// reserved parts are written back as read, and saving is stable.
#include "MediaFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Trelvo;
  rzfuzz::InstallRows(data, size);
  gSivvelt = SivveltSetup{};
  gSivvelt.runState = 1;
  gSivvelt.extraToggle = 1;
  // The text files read as empty: only gg_save.dat carries the input.
  InstalledEngineTable().OpenFileHandleNarrow = [](const char*, int) { return int32_t{0}; };
  InitSivvelt();
  gSivvelt.areaWidth = 1280;
  gSivvelt.areaHeight = 720;
  gSivvelt.centreX = 640;
  gSivvelt.centreY = 360;
  gSivvelt.panelScale = 0.66f;
  for (int s = 0; s < kSlots; ++s) {
    rzfuzz::Check(gSlots.playMode[s] >= 0 && gSlots.playMode[s] <= 2);
    rzfuzz::Check(gSlots.rarity[s] >= 0 && gSlots.rarity[s] <= 5);
    rzfuzz::Check(gSlots.segmentChoice[s] >= 0 && gSlots.segmentChoice[s] <= 8);
    rzfuzz::Check(gSlots.volumeOffset[s] >= -9 && gSlots.volumeOffset[s] <= 9);
    rzfuzz::Check(rzfuzz::Terminated(gSlots.path[s]));
  }
  rzfuzz::Check(gSettings.resumeState >= 0 && gSettings.resumeState <= 2);
  rzfuzz::Check(gSettings.pictureMode >= 0 && gSettings.pictureMode <= 2);
  rzfuzz::Check(gSettings.subtitleLines == 0 || (gSettings.subtitleLines >= 3 && gSettings.subtitleLines <= 10));
  if (gPlayer.startupResume) {
    rzfuzz::Check(gPlayer.currentSlot >= 0 && gPlayer.currentSlot < kSlots);
    rzfuzz::Check(gPlayer.currentFile >= 0 && gPlayer.currentFile < kListRoom);
  }
  UpdateSivveltPlayer(1, 0, 0, 1.0f, 0.0f);
  UpdateSivveltPanel(1, (int32_t)(size % 1280), (int32_t)(size % 720));
  // Saving keeps the reserved parts as read, and a second load and save
  // write the same image.
  SaveSivveltSettings();
  static uint8_t first[9104];
  std::memcpy(first, SivveltSaveImageBytes(), sizeof first);
  const size_t reserved[][2] = {{6500, 6760}, {7092, 7112}, {7640, 7644}, {8112, 9104}};
  for (const auto& part : reserved) {
    for (size_t i = part[0]; i < part[1] && i < size; ++i) rzfuzz::Check(first[i] == data[i]);
  }
  CopySaveImageOut(first, sizeof first);
  SaveSivveltSettings();
  rzfuzz::Check(std::memcmp(first, SivveltSaveImageBytes(), sizeof first) == 0);
  RestoreDefaultEngineTable();
  return 0;
}
