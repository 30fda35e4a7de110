// The background media's start-up: cuts the panel's images from their sheet,
// makes the panel's screens (or leaves both for the first frame that can show
// the panel), fills the control table, reads the settings,
// extension and folder-list files (writing defaults where missing), scans the
// folders, makes the subtitle font and decides whether the file that played
// last is resumed. Called once by the shell's start-up.
#include <cstring>

#include "EnginePort.h"
#include "MediaState.h"

namespace Trelvo {

namespace {

void CutPanelImages() {
  const int32_t sheet = eng::LoadGraphFromFile("sys/gg/gg_opt.png");
  if (sheet == -1) return;
  auto cut = [sheet](int x, int y, int w, int h) { return eng::CreateSubRectGraph(x, y, w, h, sheet); };
  for (int n = 0; n < 70; ++n) gPanelImages.tiles[n] = cut(140 * (n % 10), 140 * (n / 10), 140, 140);
  for (int k = 0; k < 29; ++k) gPanelImages.row1060[k] = cut(48 * k, 1060, 48, 50);
  gPanelImages.rarity5 = cut(1344, 1010, 48, 50);
  for (int v = 0; v < 20; ++v) gPanelImages.signedNumbers[v] = cut(48 * v, 1110, 48, 50);
  int32_t small[12];
  for (int d = 0; d < 12; ++d) small[d] = cut(24 * d, 1170, 24, 25);
  std::memcpy(gPanelImages.smallDigits, small, sizeof gPanelImages.smallDigits);
  gPanelImages.mediaIcon = small[10];
  gPanelImages.pictureIcon = small[11];
  gPanelImages.levelFill = cut(0, 980, 280, 70);
  gPanelImages.levelFrame = cut(280, 980, 280, 70);
  gPanelImages.seekBar = cut(560, 980, 700, 70);
  eng::DeleteEngineHandle(sheet);
}

// The resume record names a file of the scanned lists, or a single file.
void DecideResume() {
  if (gResume.resumeOn != 1) return;
  const int32_t s = gResume.savedSlot, f = gResume.savedFile;
  if (s < 0 || s >= kSlots || f < 0 || f >= kListRoom) return;
  const bool sameList = gSlots.mediaCount[s] >= gResume.savedMediaCount &&
                        std::strcmp(gLibrary.mediaList[s][f], gResume.currentFilePath) == 0 &&
                        gSlots.playMode[s] >= 1;
  if (!sameList && gSettings.resumeState < 1) return;
  gPlayer.startupResume = 1;
  gPlayer.currentSlot = s;
  gPlayer.currentFile = f;
}

// Set while the panel's pictures wait for the first frame that can show it.
bool gPanelDeferred = false;

void LoadPanel() {
  gPanelDeferred = false;
  CutPanelImages();
  gPanelImages.frames[0] = eng::LoadGraphFromFile("sys/gg/gg_grd1.png");
  gPanelImages.frames[1] = eng::LoadGraphFromFile("sys/gg/gg_grd2.png");
  gPanelImages.topStrip = eng::CreateDrawableGraph(700, 420, 1);
  gPanelImages.bottomStrip = eng::CreateDrawableGraph(700, 280, 1);
  gPanelImages.pageScreen = eng::CreateDrawableGraph(700, 980, 1);
}

}  // namespace

void LoadDeferredSivveltPanel() {
  if (!gPanelDeferred) return;
  LoadPanel();
  FillSivveltButtonImages();
}

void InitSivvelt(SivveltPanelLoad panel) {
  ResetMediaState();
  if (panel == SivveltPanelLoad::AtSetUp) {
    LoadPanel();
  } else {
    gPanelDeferred = true;
  }
  FillSivveltButtons();
  for (int s = 0; s < kSlots; ++s) gSlots.nextFile[s] = gSlots.playMode[s] = 0;
  LoadSivveltSettings();
  ReadSivveltExtensions();
  if (ReadSivveltFolderList() == -1) {
    // Slot 0 keeps the path "gg_save.dat" gave it.
    for (int s = 1; s < kSlots; ++s) std::memset(gSlots.path[s], 0, kPathBytes);
    WriteSivveltFolderList();
    ReadSivveltFolderList();
  }
  ScanSivveltFolders();
  ResetSivveltPlaylist();
  DrawSivveltSubtitles(69, gSettings.subtitleFontSize);
  DecideResume();
  for (int s = 0; s < kSlots; ++s) {
    if (gSlots.nextFile[s] >= gSlots.mediaCount[s]) gSlots.nextFile[s] = 0;
  }
  ClearHistory();
  for (int32_t& entry : gPlayer.pictureHistory) entry = -1;
  gPlayer.pictureCursor = -1;
}

}  // namespace Trelvo
