// The background media's mouse-driven control panel: once a frame it samples
// the mouse, steps the subtitles and curtains, draws its controls into three
// off-screen screens (hit-testing each as it is drawn), puts them on the back
// screen and carries out the frame's command. Also the control table that
// start-up fills. Called by the shell's main loop after the player.
#include "EnginePort.h"
#include "MediaState.h"

namespace Trelvo {

namespace {

constexpr int kBackScreen = -2;
constexpr int kPanelHalf = 350;
constexpr int kBottomHeight = 280;

// record is the index in gButtons and x, y the control's centre in unscaled pixels of its own
// screen. kind serves twice: DrawSivveltButton picks the drawing by it, and HitTest hands it on as
// the command. bottomStrip must agree with the screen DrawPage draws the record into, or the hit
// area lies elsewhere.
struct ControlRow {
  int16_t record, x, y, kind, hitHalfWidth, tile0, tile1, bottomStrip;
};

// Tile -1: none (the control draws by its own rule).
constexpr ControlRow kControls[] = {
    {0, 70, 210, 5, 70, 0, -1, 1},      {1, 210, 210, 3, 70, 1, -1, 1},     {2, 350, 210, 1, 70, 6, 2, 1},
    {3, 490, 210, 2, 70, 3, -1, 1},     {4, 630, 210, 6, 70, 4, -1, 1},     {5, 210, 70, 58, 70, 59, -1, 0},
    {6, 350, 210, 49, 70, -1, -1, 0},   {7, 350, 70, 10, 70, 9, -1, 0},     {8, 490, 70, 11, 70, 10, -1, 0},
    {9, 560, 70, 44, 70, 28, -1, 0},    {26, 70, 210, 30, 63, 38, 39, 0},   {27, 210, 210, 4, 63, 11, 12, 0},
    {28, 350, 210, 47, 63, -1, -1, 0},  {29, 490, 210, 51, 63, -1, -1, 0},  {92, 630, 210, 52, 63, -1, -1, 0},
    {93, 70, 350, 79, 63, -1, -1, 0},   {12, 210, 350, 82, 70, -1, -1, 0},  {13, 350, 350, 80, 63, -1, -1, 0},
    // Settings page bars: label, down, level, up.
    {14, 70, 490, 0, 70, 21, -1, 0},    {15, 210, 490, 15, 70, 30, -1, 0},  {16, 280, 490, 33, 70, -1, -1, 0},
    {17, 630, 490, 14, 70, 31, -1, 0},  {18, 70, 630, 0, 70, 22, -1, 0},    {19, 210, 630, 17, 70, 32, -1, 0},
    {20, 280, 630, 33, 70, -1, -1, 0},  {21, 630, 630, 16, 70, 33, -1, 0},  {22, 70, 770, 0, 70, 23, -1, 0},
    {23, 210, 770, 19, 70, 34, -1, 0},  {24, 280, 770, 33, 70, -1, -1, 0},  {25, 630, 770, 18, 70, 35, -1, 0},
    {90, 350, 70, 45, 70, 18, -1, 0},   {91, 350, 910, 46, 70, 19, -1, 0},
    // Subtitle page bars (the down and up arrows are the same tiles on every row).
    {70, 70, 210, 0, 70, 24, -1, 0},    {71, 210, 210, 21, 70, 36, -1, 0},  {72, 280, 210, 33, 70, -1, -1, 0},
    {73, 630, 210, 20, 70, 37, -1, 0},  {74, 70, 350, 0, 70, 25, -1, 0},    {75, 210, 350, 23, 70, 36, -1, 0},
    {76, 280, 350, 33, 70, -1, -1, 0},  {77, 630, 350, 22, 70, 37, -1, 0},  {78, 70, 490, 0, 70, 26, -1, 0},
    {79, 210, 490, 27, 70, 36, -1, 0},  {80, 280, 490, 33, 70, -1, -1, 0},  {81, 630, 490, 26, 70, 37, -1, 0},
    {82, 70, 630, 0, 70, 27, -1, 0},    {83, 210, 630, 25, 70, 36, -1, 0},  {84, 280, 630, 33, 70, -1, -1, 0},
    {85, 630, 630, 24, 70, 37, -1, 0},  {86, 70, 770, 0, 70, 29, -1, 0},    {87, 210, 770, 29, 70, 36, -1, 0},
    {88, 280, 770, 33, 70, -1, -1, 0},  {89, 630, 770, 28, 70, 37, -1, 0},
    // Folder page.
    {65, 350, 70, 12, 70, 18, -1, 0},   {66, 350, 910, 13, 70, 19, -1, 0},  {67, 140, 910, 39, 70, -1, -1, 0},
    {68, 560, 910, 57, 70, 50, -1, 0},
    // Information page.
    {102, 350, 826, 60, 70, -1, -1, 0}, {103, 490, 826, 61, 70, 4, -1, 0},  {104, 210, 826, 62, 70, 0, -1, 0},
};

// One folder-page row: six controls at these x, kinds and hit half-widths.
constexpr int16_t kRowX[6] = {70, 168, 266, 434, 525, 630};
// These are the commands of a closed row; for the open row HitTest replaces all but 72.
constexpr int16_t kRowKind[6] = {35, 76, 37, 36, 34, 72};
constexpr int16_t kRowHit[6] = {42, 52, 42, 42, 42, 70};
constexpr int16_t kRowTile[6] = {-1, -1, 16, 17, -1, -1};

// Numbers made from a state, such as 13 + playMode, can fall outside the sheet's 70 tiles; they
// give -1 instead of a read past the array.
int32_t Tile(int n) { return n >= 0 && n < 70 ? gPanelImages.tiles[n] : -1; }
int32_t SlotOf(const SivveltButton& b) { return b.param >= 0 && b.param < kSlots ? b.param : 0; }

// frameDrawn gates the drawing calls alone, so press timers and hit tests go on in frames that
// draw nothing. b.scale comes from the frame before, as DrawSivveltButton works it out after
// drawing.
void Plain(const SivveltButton& b, int32_t image) {
  if (!gPlayer.frameDrawn) return;
  eng::DrawGraphRotatedAboutCentre(b.x, b.y, b.radius, b.radius, b.scale, 0.0, image, 1, 0, 0);
}

void DrawAtPoint(int32_t image, int32_t px, int32_t py, int32_t x, int32_t y, double sx, double sy) {
  if (!gPlayer.frameDrawn) return;
  eng::DrawGraphRotatedScaledXY(x, y, px, py, sx, sy, 0.0, image, 1, 0, 0);
}

// The images run from -9 at index 0 to 9 at index 18, so -3 is image 6.
int32_t SignedImage(int32_t v) { return v >= -9 && v <= 9 ? gPanelImages.signedNumbers[v + 9] : -1; }

void DrawFolderLabel(SivveltButton& b, bool open) {
  const int32_t slot = SlotOf(b);
  const int32_t half = gSivvelt.fontHalf;
  if (!open) {
    DrawAtPoint(gSlots.labelScreen[slot], 65, 0, b.x, b.y - half, 1.0, 1.0);
    return;
  }
  DrawAtPoint(gSlots.labelScreen[slot], 65, half, b.x, b.y - 40, 0.8, 0.65);
  // The two halves share one press timer; the half that HitTest noted as pressed takes the
  // shrinking scale and the other stays at full size.
  b.leftScale = b.pressedLeft == 1 ? b.scale : 1.0;
  b.rightScale = b.pressedLeft == 1 ? 1.0 : b.scale;
  const int32_t rarity = gSlots.rarity[slot];
  // row1060 holds 29 images, so 24 + rarity ends with rarity 4 at index 28; 5 has an image of its
  // own.
  const int32_t rarityImage = rarity == 5 ? gPanelImages.rarity5 : rarity >= 0 && rarity < 5 ? gPanelImages.row1060[24 + rarity] : -1;
  const int32_t segment = gSlots.segmentChoice[slot];
  DrawAtPoint(rarityImage, 24, 25, b.x - 28, b.y, b.leftScale, b.leftScale);
  DrawAtPoint(segment >= 0 && segment <= 8 ? gPanelImages.row1060[11 + segment] : -1, 24, 25, b.x + 28, b.y,
              b.rightScale, b.rightScale);
}

void DrawNextFileBack(const SivveltButton& b, bool open) {
  const int32_t slot = SlotOf(b);
  Plain(b, b.images[b.imageVariant]);
  if (open) {
    if (gPlayer.frameDrawn) {
      const int32_t offset = SignedImage(gSlots.volumeOffset[slot]);
      if (offset != -1) eng::DrawGraphAtPoint(b.x + 61, b.y - 23, offset, 1);
    }
    DrawAtPoint(gPanelImages.mediaIcon, b.radius, b.radius, b.x + 58, b.y + 16, 1.0, 1.0);
    DrawSivveltSmallNumber(b.x + 48, b.y - 54, gSlots.mediaCount[slot]);
    DrawAtPoint(gPanelImages.pictureIcon, b.radius, b.radius, b.x + 158, b.y + 16, 1.0, 1.0);
    DrawSivveltSmallNumber(b.x + 148, b.y - 54, gSlots.imageCount[slot]);
  } else if (gSlots.mediaCount[slot] < 1) {
    if (gPlayer.frameDrawn) eng::DrawGraphAtPoint(b.x + 62, b.y - 26, gPanelImages.row1060[0], 1);
  } else {
    DrawSivveltNumber(b.x + 84, b.y - 25, gSlots.nextFile[slot] + 1, 1, 0);
    // For the slot being played, the resume time shows only while its next file is the file
    // playing. Whole minutes are shown: 754 seconds give 12.
    if (gSlots.segmentChoice[slot] > 0 &&
        (slot != gPlayer.currentSlot || gSlots.nextFile[slot] == gPlayer.currentFile)) {
      DrawSivveltSmallNumber(b.x + 84, b.y - 54, gSlots.resumeSeconds[slot] / 60);
    }
  }
}

void DrawDetails(const SivveltButton& b, bool open) {
  const int32_t slot = SlotOf(b);
  if (open) {
    Plain(b, Tile(28));
    return;
  }
  Plain(b, Tile(57));
  const int32_t marker = gPanelImages.row1060[22];
  if (gSlots.rarity[slot] != 0) DrawAtPoint(marker, b.radius, b.radius, b.x + 3, b.y + 9, 1.0, 1.0);
  if (gSlots.segmentChoice[slot] != 0) DrawAtPoint(marker, b.radius, b.radius, b.x + 36, b.y - 6, 1.0, 1.0);
  if (gSlots.volumeOffset[slot] != 0) DrawAtPoint(marker, b.radius, b.radius, b.x + 69, b.y + 9, 1.0, 1.0);
}

// titleTime runs down here as the control is drawn, and UpdateSivveltPanel keeps the panel up
// while more than 200 ms of it are left. The playing time takes the title's place once it drops
// below 1.
void DrawStatus(const SivveltButton& b) {
  if (gPlayer.titleTime < 1) {
    DrawSivveltTime(b.x, b.y - 70, gPlayer.positionMs);
    return;
  }
  gPlayer.titleTime -= gPlayer.tickMs;
  if (gPlayer.frameDrawn) eng::DrawGraphAtPoint(40, b.y - 62, gPlayer.titleLabel, 1);
  if (gPlayer.mediaState < -3 && gPlayer.frameDrawn) {
    eng::DrawGraphRotatedAboutCentre(350, b.y + 48, b.radius, b.radius, b.scale, 0.0, Tile(47), 1, 0, 0);
  }
}

// The hit test of a drawn control: only while the button is held and no
// cooldown runs; the edges do not hit.
bool HitTest(SivveltButton& b) {
  if (gPanel.cooldownMs >= 1 || gPanel.mouseDown != 1) return false;
  const double scale = gSivvelt.panelScale;
  // Undoes the placing in PlaceScreens to get unscaled panel pixels, so the two must change
  // together. With scale 0.5, centreX 640 and areaHeight 720, a mouse at 605, 685 gives px -70 +
  // 350 = 280 and, on the bottom strip, py -70 + 280 = 210.
  const int32_t px = (int32_t)((gPanel.mouseX - gSivvelt.centreX) / scale + kPanelHalf);
  const int32_t py = b.bottomStrip ? (int32_t)((gPanel.mouseY - gSivvelt.areaHeight) / scale + kBottomHeight)
                                   : (int32_t)(gPanel.mouseY / scale);
  if (!(b.x - b.hitHalfWidth < px && px < b.x + b.hitHalfWidth && b.y - b.radius < py && py < b.y + b.radius)) {
    return false;
  }
  b.pressMs = 120;
  // A later control hit in the same frame overwrites this, so drawing order decides between
  // overlapping areas.
  gPanel.command = b.kind;
  gPanel.commandSlot = b.param;
  b.imageVariant = 0;
  // The open row shows other controls in the same places, so its presses become other commands.
  // Kinds that do not belong to a folder row pass through the switch unchanged, even when their
  // param equals openSlot.
  if (b.param == gPanel.openSlot) {
    switch (b.kind) {
      case 35: gPanel.command = 75; break;
      case 36: gPanel.command = 73; break;
      case 37: gPanel.command = 74; break;
      case 34: gPanel.command = 48; break;
      case 76:
        b.pressedLeft = 0;
        if (b.x - b.hitHalfWidth < px && px < b.x) {
          gPanel.command = 77;
          b.pressedLeft = 1;
        } else {
          gPanel.command = 78;
        }
        break;
      default: break;
    }
  }
  return true;
}

void DrawRecords(int first, int last) {
  for (int i = first; i <= last; ++i) DrawSivveltButton(gButtons[i]);
}

// The screens keep their pixels between frames, so the last frame's controls are wiped before new
// ones are drawn.
void BeginScreen(int32_t screen) {
  eng::SetDrawTarget(screen);
  eng::ClearDrawTarget();
}

void DrawLabelAt(int32_t label, int32_t y) { DrawAtPoint(label, 65, 0, kPanelHalf, y, 1.0, 1.0); }

void DrawUnknown(int32_t y) { DrawAtPoint(Tile(58), 70, 0, kPanelHalf, y, 1.0, 1.0); }

void DrawInformation() {
  const bool listed = gSettings.resumeState < 1 && gPlayer.currentSlot >= 0 && gPlayer.currentSlot < kSlots;
  if (gPlayer.playing) {
    if (listed) {
      DrawLabelAt(gSlots.labelScreen[gPlayer.currentSlot], 212);
      DrawSivveltNumber(kPanelHalf, 272, gPlayer.currentFile + 1, 1, 0);
    } else {
      DrawUnknown(168);
      DrawUnknown(228);
    }
    DrawAtPoint(gPlayer.titleLabel, 310, 0, kPanelHalf, 347, 1.0, 1.0);
  } else {
    DrawUnknown(168);
    DrawUnknown(228);
    DrawUnknown(288);
  }
  DrawSivveltTime(kPanelHalf, 452, gPlayer.positionMs);
  DrawSivveltTime(kPanelHalf, 522, gPlayer.durationMs);
  if (gPlayer.mediaState == 11 && gSettings.pictureMode == 0) {
    DrawSivveltNumber(kPanelHalf, 642, gPlayer.videoWidth, 1, 0);
    DrawSivveltNumber(kPanelHalf, 722, gPlayer.videoHeight, 1, 0);
  } else if (gLibrary.totalImages > 0) {
    int32_t slot = 0, index = 0;
    MapToSlot(gPlayer.pictureNumber, gSlots.imageCount, &slot, &index);
    DrawLabelAt(gSlots.labelScreen[slot], 655);
    DrawSivveltNumber(kPanelHalf, 715, index + 1, 1, 0);
    // A control can be pressed only in a frame that draws it, so these picture controls work only
    // while the picture details show.
    DrawRecords(101, 104);
  } else {
    DrawUnknown(598);
    DrawUnknown(678);
  }
}

// Drawing a page also runs its hit tests and may set gPanel.command. Image variants and bar levels
// are written after the records are drawn, so they take effect in the next frame; a variant has to
// be written anew each frame because DrawSivveltButton ends by clearing it.
void DrawPage() {
  switch (gPanel.page) {
    case 0:
      BeginScreen(gPanelImages.bottomStrip);
      DrawRecords(0, 4);
      if (gPlayer.playing) DrawSivveltSeekBar();
      BeginScreen(gPanelImages.topStrip);
      DrawRecords(5, 8);
      if (gPlayer.paused) gButtons[2].imageVariant = 1;
      break;
    case 1:
      BeginScreen(gPanelImages.pageScreen);
      DrawRecords(9, 29);
      DrawRecords(92, 93);
      if ((gPlayer.mediaState == 11 || gPlayer.mediaState == 12) && gPlayer.frameDrawn && gPlayer.tagOffset != 0) {
        const int32_t image = SignedImage(gPlayer.tagOffset);
        if (image != -1) eng::DrawGraphAtPoint(128, 465, image, 1);
      }
      DrawRecords(90, 91);
      if (gSettings.subtitlesOn == 0) gButtons[26].imageVariant = 1;
      if (gSettings.repeatOne) gButtons[27].imageVariant = 1;
      // On a level bar, kind 33, pressMs is no timer but the fill in percent.
      gButtons[16].pressMs = gSettings.volume;
      // A longer time gives a shorter bar: 60 fills it to 100, 560 to 50 and 1060 to 0.
      gButtons[20].pressMs = 100 - (gSettings.imageTime - 60) / 10;
      // Maps a zoom of 20 to 0, 100 to 50 and 180 to 100.
      gButtons[24].pressMs = (int32_t)((gSettings.zoom - 20) / 1.6);
      break;
    case 2:
      BeginScreen(gPanelImages.pageScreen);
      DrawSivveltButton(gButtons[9]);
      DrawRecords(30, 69);
      if (gPanel.removeArmedSlot >= 0) {
        gPanel.removeArmedMs += gPlayer.tickMs;
        if (gPanel.removeArmedMs > 1500) gPanel.removeArmedSlot = -1;  // a delete stays armed 1.5 s
      }
      // Restarts the clock for the next arming, whether the last one ran out here or was lifted
      // elsewhere.
      if (gPanel.removeArmedSlot == -1) gPanel.removeArmedMs = 0;
      break;
    case 3:
      BeginScreen(gPanelImages.pageScreen);
      DrawSivveltButton(gButtons[9]);
      DrawRecords(70, 91);
      // A size of 25 gives 0; 85 gives 60 * 1.67 = 100.2, cut to 100.
      gButtons[72].pressMs = (int32_t)((gSettings.subtitleFontSize - 25) * 1.67);
      gButtons[76].pressMs = (int32_t)((gSettings.subtitleOpacity - 55) * 0.5);
      gButtons[80].pressMs = gSettings.subtitleLines * 10;
      gButtons[84].pressMs = (int32_t)(gSettings.subtitleRaise * 5.6);
      gButtons[88].pressMs = gSettings.subtitleHold * 10;
      break;
    default:
      BeginScreen(gPanelImages.pageScreen);
      DrawSivveltButton(gButtons[100]);
      DrawInformation();
      break;
  }
}

// The top strip and the pages hang from the area's upper edge by their top centre; the bottom
// strip stands on the lower edge by its bottom centre.
void PlaceScreens() {
  const double scale = gSivvelt.panelScale;
  if (gPanel.page == 0) {
    eng::DrawGraphRotatedAboutCentre(gSivvelt.centreX, 0, kPanelHalf, 0, scale, 0.0, gPanelImages.topStrip, 1, 0, 0);
    eng::DrawGraphRotatedAboutCentre(gSivvelt.centreX, gSivvelt.areaHeight, kPanelHalf, kBottomHeight, scale, 0.0,
                                     gPanelImages.bottomStrip, 1, 0, 0);
  } else {
    eng::DrawGraphRotatedAboutCentre(gSivvelt.centreX, 0, kPanelHalf, 0, scale, 0.0, gPanelImages.pageScreen, 1, 0, 0);
  }
}

bool InBand(int32_t value) { return value >= 0 && value <= 279; }

}  // namespace

// Record 92 is not activated without extraToggle, and DrawSivveltButton passes over inactive
// records. The folder rows take records 30 to 59, six to a row: row 2, column 3 is record 45 at x
// 434, y 490.
void FillSivveltButtons() {
  for (const ControlRow& row : kControls) {
    if (row.record == 92 && !gSivvelt.extraToggle) continue;
    SivveltButton& b = gButtons[row.record];
    b.active = 1;
    b.x = row.x;
    b.y = row.y;
    b.kind = row.kind;
    b.hitHalfWidth = row.hitHalfWidth;
    b.bottomStrip = row.bottomStrip;
    b.screenX = b.x - kPanelHalf + gSivvelt.centreX;
  }
  gButtons[67].param = 1;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 6; ++c) {
      SivveltButton& b = gButtons[30 + 6 * r + c];
      b.active = 1;
      b.x = kRowX[c];
      b.y = 210 + 140 * r;
      b.kind = kRowKind[c];
      b.hitHalfWidth = kRowHit[c];
      b.param = r;
      b.screenX = b.x - kPanelHalf + gSivvelt.centreX;
    }
  }
  FillSivveltButtonImages();
}

// Kept apart from the rest of the table because the tiles may be cut after the table is filled;
// LoadDeferredSivveltPanel then calls this again to store the real handles.
void FillSivveltButtonImages() {
  for (const ControlRow& row : kControls) {
    if (row.record == 92 && !gSivvelt.extraToggle) continue;
    gButtons[row.record].images[0] = Tile(row.tile0);
    gButtons[row.record].images[1] = Tile(row.tile1);
  }
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 6; ++c) gButtons[30 + 6 * r + c].images[0] = Tile(kRowTile[c]);
  }
}

// Draws the control by its kind, then sets the scale for the next frame and tests the mouse. Kinds
// 33, 39, 0 and 49 return before the hit test and so give no command.
void DrawSivveltButton(SivveltButton& b) {
  if (!b.active) return;
  const bool open = b.param == gPanel.openSlot;
  const int32_t slot = SlotOf(b);
  switch (b.kind) {
    case 33:
      if (gPlayer.frameDrawn) {
        eng::DrawGraphAtPoint(b.x, b.y - b.radius / 2, gPanelImages.levelFrame, 1);
        // A full bar, 100, is scaled to 0.98, about 274 of the fill's 280 pixels, which with the
        // offset of 3 leaves a rim of the frame at both ends.
        eng::DrawGraphRotatedScaledXY(b.x + 3, b.y - b.radius / 2, 0, 0, b.pressMs * 0.0098, 1.0, 0.0,
                                      gPanelImages.levelFill, 1, 0, 0);
      }
      // Leaving here keeps the press timer below from counting the percentage up.
      return;
    case 39:
      DrawSivveltNumber(b.x, b.y - 25, b.param, 1, 0);
      return;
    case 35: Plain(b, open ? Tile(18) : Tile(13 + gSlots.playMode[slot])); break;
    case 76: DrawFolderLabel(b, open); break;
    case 34:
      Plain(b, !open ? Tile(51 + gSlots.withSubfolders[slot]) : Tile(gPanel.removeArmedSlot == b.param ? 44 : 43));
      break;
    case 37: DrawNextFileBack(b, open); break;
    case 72: DrawDetails(b, open); break;
    case 5: Plain(b, Tile(gPlayer.paused ? 55 : 0)); break;
    case 6: Plain(b, Tile(gPlayer.paused ? 56 : 4)); break;
    case 47: Plain(b, Tile(40 + gPanel.playSpeed)); break;
    case 51: Plain(b, Tile(45 + gResume.resumeOn)); break;
    case 52: Plain(b, Tile(48 + gSettings.markFlag)); break;
    case 60: Plain(b, Tile(53 + gPlayer.picturePaused)); break;
    case 79: Plain(b, Tile(60 + gSettings.pictureMode)); break;
    case 80: Plain(b, Tile(63 + gSettings.frameStyle)); break;
    case 82: Plain(b, Tile(66 + gSettings.fitMode)); break;
    case 49: DrawStatus(b); break;
    default: Plain(b, b.images[b.imageVariant == 1 ? 1 : 0]); break;
  }
  if (b.kind == 0 || b.kind == 49) {
    b.scale = 1.0;
    b.pressMs = 0;
    return;
  }
  // The scale falls from 1 to 0.88 at 120 ms and is back at 1 at 240 ms; 60 and 180 both give
  // 0.94. HitTest sets 120 in each frame the control is held, so a press shrinks it at once and it
  // grows back after release.
  const int32_t t = b.pressMs;
  if (t <= 120) {
    b.scale = 1 - 0.001 * t;
  } else if (t <= 240) {
    b.scale = 1 - 0.001 * (240 - t);
  }
  if (HitTest(b)) return;
  if (b.pressMs >= 1) {
    b.pressMs += gPlayer.tickMs;
    if (b.pressMs > 240) b.pressMs = 0;
  }
  b.imageVariant = 0;
}

void UpdateSivveltPanel(int32_t mouseL, int32_t mouseX, int32_t mouseY) {
  if (!(gSivvelt.panelScale > 0)) return;  // the shell's start-up has not sized the panel
  const int32_t tick = gPlayer.tickMs;
  if (gSivvelt.runState > 0) {
    gPanel.mouseX = mouseX;
    gPanel.mouseY = mouseY;
    if (mouseL) {
      gPanel.mouseDown = 1;
      ++gPanel.heldFrames;
      gPanel.heldMs += tick;
    } else {
      gPanel.mouseDown = gPanel.heldFrames = gPanel.heldMs = 0;
    }
  } else {
    gPanel.mouseDown = 0;
    gPanel.mouseX = -99999;  // no control can be hit while the feature is off
    gPanel.heldMs = 0;
  }
  // Cleared before the page is drawn, so a command lasts one frame.
  gPanel.command = 0;
  // This exit skips RunPanelCommand too. The values set here are what the panel comes back with:
  // the first page, the folder list at its top and the title for 3 seconds.
  if (gSivvelt.runState < -1) {
    gPanel.page = 0;
    gPanel.folderScroll = 0;
    gPlayer.titleTime = 3000;
    return;
  }
  if (gPlayer.playing && gSubs.loaded == 1 && gSettings.subtitlesOn) {
    // One entry at most starts per frame; when several starts have passed, the cursor works
    // through them one frame at a time.
    if (gSubs.cursor >= 0 && gSubs.cursor < kSubtitleEntries && gSubs.startMs[gSubs.cursor] <= gPlayer.positionMs) {
      DrawSivveltSubtitles(71, gSubs.cursor);
      ++gSubs.cursor;
    }
    // With subtitleHold at 2 the lines are wiped once holdFrames passes 300.
    if ((gSettings.subtitleHold + 3) * 60 < gSubs.holdFrames) DrawSivveltSubtitles(70, 0);
    DrawSivveltSubtitles(43, 0);
  }
  if (gPanel.page > 0) {
    // The curtain has to be raised in each frame and before UpdateSivveltDimmer, which drops the
    // targets to 0 once it has used them. The visible time is renewed as well, so an open page
    // does not hide.
    RaiseCurtain(0, 1500);
    gSivvelt.visibleMs = 500;
  }
  // The veil covers the subtitles drawn above, but not the small view and the panel, which are
  // drawn after it.
  UpdateSivveltDimmer(-1);
  if (gSettings.pictureMode == 2 && gPlayer.playing && gPlayer.mediaState == 11 && gPlayer.frameDrawn) {
    const double s = gPlayer.videoContainScale * 0.26;  // the small view's share of the area
    eng::DrawGraphRotatedScaledXY(0, 0, 0, 0, s, s, 0.0, gPlayer.mediaHandle, 0, 0, 0);
  }
  int32_t& visible = gSivvelt.visibleMs;
  const int32_t areaW = gSivvelt.areaWidth, areaH = gSivvelt.areaHeight;
  const bool insideX = 0 < gPanel.mouseX && gPanel.mouseX < areaW;
  // A negative value ignores the mouse for this frame and becomes 0 below, so the panel is hidden
  // for the frame.
  if (visible >= 0) {
    const double scale = gSivvelt.panelScale;
    const bool band = InBand((int32_t)((gPanel.mouseY - areaH) / scale) + kBottomHeight) ||
                      InBand((int32_t)(gPanel.mouseY / scale));
    if (gPlayer.titleTime > 200 || (insideX && band)) visible = 500;
    const bool moved = gPanel.mouseX != gPanel.lastMouseX || gPanel.mouseY != gPanel.lastMouseY;
    // Tested after the band, so movement or a held button sets hideDelayMs even there; a mouse
    // resting in the band gets the 500 ms.
    if (insideX && 0 < gPanel.mouseY && gPanel.mouseY < areaH && (moved || gPanel.mouseDown)) {
      visible = gSivvelt.hideDelayMs;
    }
  }
  gPanel.lastMouseX = gPanel.mouseX;
  gPanel.lastMouseY = gPanel.mouseY;
  bool draw = false;
  if (visible < 1) {
    visible = 0;
  } else {
    visible -= SivveltTickMs(0);
    if (visible < 1) {
      visible = 0;
    } else {
      draw = true;
    }
  }
  // A hidden panel skips this and with it the hit tests, so clicks reach no control.
  if (draw) DrawPage();
  eng::SetDrawTarget(kBackScreen);
  if (draw && visible > 0 && gPlayer.frameDrawn) PlaceScreens();
  // Comes last because drawing the page chose the command, and after the back screen is the
  // drawing target again.
  RunPanelCommand();
}

}  // namespace Trelvo
