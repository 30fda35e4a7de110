// The background media's state storage and its three files: "gg_save.dat"
// (a raw 9104-byte image of the settings), "gg_folderlist.txt" (25 folder
// paths) and "gg_ext.txt" (the video and sound extensions). Called by
// start-up, the player after each pick, the panel and the shell's quit and
// menu switch.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "EnginePort.h"
#include "MediaState.h"

namespace Trelvo {

// All zero is not the idle state: unused handles, the history and the channel states have negative
// idle values. ResetMediaState must therefore run before the player or the panel uses these
// objects.
SivveltSetup gSivvelt;
SivveltSlots gSlots;
SivveltSettings gSettings;
SivveltResume gResume;
SivveltLibrary gLibrary;
SivveltPlayer gPlayer;
SivveltSubtitles gSubs;
SivveltButton gButtons[kButtons];
SivveltPanel gPanel;
SivveltImages gPanelImages;

namespace {

// "gg_save.dat", byte for byte: little-endian int32 fields, strings in fixed
// fields; the reserved parts are kept as read.
struct SaveImage {
  // The arrays have 26 entries of 260 bytes for the 25 slots in use, so this block takes 6760
  // bytes. The spare entry is part of the file layout and cannot be dropped.
  char path[kSlotRoom][kPathBytes];
  int32_t nextFile[kSlotRoom];
  int32_t playMode[kSlotRoom];
  int32_t withSubfolders[kSlotRoom];
  int32_t resumeOn, savedMediaCount, savedPositionMs, savedSlot, savedFile;
  // These twelve bytes also bring the double that follows to offset 7104, a multiple of 8, so the
  // compiler adds no padding.
  int32_t reserved1[3];
  double reserved2;
  char currentFilePath[kPathBytes];
  char resumeFilePath[kPathBytes];
  int32_t resumeState, volume, reserved3, zoom, repeatOne, imageTime;
  int32_t subtitleFontSize, subtitleOpacity, subtitleLines, subtitleRaise, subtitleHold, subtitlesOn, markFlag;
  int32_t volumeOffset[kSlotRoom];
  int32_t rarity[kSlotRoom];
  int32_t segmentChoice[kSlotRoom];
  int32_t resumeSeconds[kSlotRoom];
  int32_t pictureMode, frameStyle, fitMode;
  uint8_t reserved4[992];
};
static_assert(sizeof(SaveImage) == 9104, "gg_save.dat is 9104 bytes");
// The struct is read and written raw, so moving or resizing a field would misread existing saves.
// These checks turn such a change into a compile error.
static_assert(offsetof(SaveImage, nextFile) == 6760 && offsetof(SaveImage, playMode) == 6864 &&
                  offsetof(SaveImage, withSubfolders) == 6968 && offsetof(SaveImage, resumeOn) == 7072 &&
                  offsetof(SaveImage, savedFile) == 7088 && offsetof(SaveImage, reserved2) == 7104 &&
                  offsetof(SaveImage, currentFilePath) == 7112 && offsetof(SaveImage, resumeFilePath) == 7372 &&
                  offsetof(SaveImage, resumeState) == 7632 && offsetof(SaveImage, zoom) == 7644 &&
                  offsetof(SaveImage, markFlag) == 7680 && offsetof(SaveImage, volumeOffset) == 7684 &&
                  offsetof(SaveImage, rarity) == 7788 && offsetof(SaveImage, segmentChoice) == 7892 &&
                  offsetof(SaveImage, resumeSeconds) == 7996 && offsetof(SaveImage, pictureMode) == 8100 &&
                  offsetof(SaveImage, reserved4) == 8112,
              "gg_save.dat field offsets");

// Kept between loading and saving so that bytes without a runtime field, such as the reserved
// parts, go back to the file unchanged.
SaveImage gImage;

// The settings and per-slot fields of the image with their ranges and
// defaults; both copy directions walk these rows.
struct SettingRow {
  int32_t SaveImage::*image;
  int32_t SivveltSettings::*field;
  // Both limits are inclusive. A fallback should agree with the value in ResetMediaState, or a
  // damaged field and a fresh start would give different settings.
  int32_t low, high, fallback;
};
constexpr SettingRow kSettingRows[] = {
    {&SaveImage::resumeState, &SivveltSettings::resumeState, 0, 2, 0},
    {&SaveImage::volume, &SivveltSettings::volume, 0, 100, 50},
    {&SaveImage::zoom, &SivveltSettings::zoom, 20, 180, 100},
    {&SaveImage::repeatOne, &SivveltSettings::repeatOne, 0, 1, 0},
    {&SaveImage::imageTime, &SivveltSettings::imageTime, 60, 1060, 560},
    {&SaveImage::subtitleFontSize, &SivveltSettings::subtitleFontSize, 25, 85, 55},
    {&SaveImage::subtitleOpacity, &SivveltSettings::subtitleOpacity, 55, 255, 255},
    {&SaveImage::subtitleLines, &SivveltSettings::subtitleLines, 3, 10, 5},  // 0 too: none shown
    {&SaveImage::subtitleRaise, &SivveltSettings::subtitleRaise, 0, 18, 2},
    {&SaveImage::subtitleHold, &SivveltSettings::subtitleHold, 0, 10, 5},
    {&SaveImage::subtitlesOn, &SivveltSettings::subtitlesOn, 0, 1, 1},
    {&SaveImage::markFlag, &SivveltSettings::markFlag, 0, 1, 0},
    {&SaveImage::pictureMode, &SivveltSettings::pictureMode, 0, 2, 0},
    {&SaveImage::frameStyle, &SivveltSettings::frameStyle, 0, 2, 0},
    {&SaveImage::fitMode, &SivveltSettings::fitMode, 0, 2, 2},
};

struct SlotRow {
  int32_t (SaveImage::*image)[kSlotRoom];
  int32_t (SivveltSlots::*field)[kSlotRoom];
  int32_t low, high, fallback;
};
// The ranges guard later indexing: segmentChoice selects one of nine lengths, and nextFile stays
// inside the list storage. Whether nextFile also lies below the slot's current file count is
// checked only when a file is picked.
constexpr SlotRow kSlotRows[] = {
    {&SaveImage::nextFile, &SivveltSlots::nextFile, 0, kListRoom - 1, 0},
    {&SaveImage::playMode, &SivveltSlots::playMode, 0, 2, 0},
    {&SaveImage::withSubfolders, &SivveltSlots::withSubfolders, 0, 1, 0},
    {&SaveImage::volumeOffset, &SivveltSlots::volumeOffset, -9, 9, 0},
    {&SaveImage::rarity, &SivveltSlots::rarity, 0, 5, 0},
    {&SaveImage::segmentChoice, &SivveltSlots::segmentChoice, 0, 8, 0},
    {&SaveImage::resumeSeconds, &SivveltSlots::resumeSeconds, 0, INT32_MAX, 0},
};

// Entries 0 and 10 are headings, with the video extensions following the first and the sound
// extensions the second. ReadSivveltExtensions relies on these positions.
constexpr const char* kDefaultExtensions[25] = {"Video", ".avi", ".mp4", ".ogv", ".wmv", ".divx", "", "", "", "",
                                                "Sound", ".wav", ".mp3", ".wma", "",      "",      "", "", "", "",
                                                "",      "",     "",     "",     ""};

// A copied-out value outside its range takes its default; the count is logged once.
int32_t Checked(int32_t value, int32_t low, int32_t high, int32_t fallback, int* bad) {
  if (value >= low && value <= high) return value;
  ++*bad;
  return fallback;
}

// The terminator is forced because a field read from the file may fill all its bytes without one.
void CopyFieldOut(char* field, const char* image) {
  std::memcpy(field, image, kPathBytes - 1);
  field[kPathBytes - 1] = 0;
}

// Text files are written whole, each line ended by CR LF.
int32_t WriteLines(const char* path, const char (*lines)[kPathBytes], int count) {
  // Holds at most 25 lines, each of up to 259 characters plus two for the line end, so count must
  // not exceed 25. The buffer is static, so calls must not overlap.
  static char text[25 * (kPathBytes + 2)];
  size_t used = 0;
  for (int i = 0; i < count; ++i) {
    const size_t length = strnlen(lines[i], kPathBytes - 1);
    std::memcpy(text + used, lines[i], length);
    used += length;
    text[used++] = '\r';
    text[used++] = '\n';
  }
  return eng::ReplaceRawFileNarrow(path, text, (int64_t)used) == 0 ? 0 : -1;
}

// Reads count lines through the file layer (UTF-8 when asked); -1 when the
// file does not open.
int32_t ReadLines(const char* path, char (*lines)[kPathBytes], int count, bool utf8) {
  const int32_t file = eng::OpenFileHandleNarrow(path, 0);
  if (file <= 0) return -1;
  if (utf8) eng::SetFileHandleCode(file, 65001);
  // The lines are cleared only once the file is open, so a failed open leaves the caller's data
  // alone. When the file has fewer lines than asked for, the rest stay empty and the call still
  // succeeds.
  for (int i = 0; i < count; ++i) std::memset(lines[i], 0, kPathBytes);
  for (int i = 0; i < count; ++i) {
    if (eng::ReadFileHandleLine(lines[i], kLineBuffer, file) < 0) break;
    lines[i][kPathBytes - 1] = 0;
  }
  eng::CloseFileHandle(file);
  return 0;
}

}  // namespace

// Text longer than 259 bytes is cut to fit and is always terminated. The move allows text to lie
// inside the field itself.
void CopyField(char* field, const char* text) {
  const size_t length = strnlen(text, kPathBytes - 1);
  std::memmove(field, text, length);
  field[length] = 0;
}

// The total with its terminator may reach 260 bytes: 250 + 1 + 8 + 1 fits, and one more byte
// returns false with an empty result. The first part may be the output buffer itself, but the
// separator and last part must not overlap it, since they are copied after it has been written.
bool JoinPath(char* out, const char* a, const char* separator, const char* b) {
  const size_t la = std::strlen(a), ls = std::strlen(separator), lb = std::strlen(b);
  if (la + ls + lb + 1 > (size_t)kPathBytes) {
    out[0] = 0;
    return false;
  }
  std::memmove(out, a, la);
  std::memcpy(out + la, separator, ls);
  std::memcpy(out + la + ls, b, lb + 1);
  return true;
}

// Curtain 0 covers the pictures and any other index the media. References are returned so that the
// same call can read or set the value.
int32_t& CurtainLevel(int which) { return which == 0 ? gSivvelt.fadeLevel : gPanel.mediaCurtainLevel; }
int32_t& CurtainTarget(int which) { return which == 0 ? gSivvelt.fadeTarget : gPanel.mediaCurtainTarget; }

// Only ever raises the target, so a weaker request cannot undo a stronger one made earlier. The
// level itself is not touched, which makes this a gradual darkening, whereas DarkenCurtainNow sets
// both.
void RaiseCurtain(int which, int32_t value) {
  if (CurtainTarget(which) < value) CurtainTarget(which) = value;
}

void DarkenCurtainNow(int which) { CurtainLevel(which) = CurtainTarget(which) = kDark; }

void ResetMediaState() {
  std::memset(&gSlots, 0, sizeof gSlots);
  for (int32_t& label : gSlots.labelScreen) label = -1;
  // The values are matched by position, so reordering the members of SivveltSettings would
  // silently assign them to the wrong settings.
  gSettings = SivveltSettings{50, 100, 560, 55, 255, 5, 2, 5, 1, 0, 0, 0, 2, 0, 0};
  std::memset(&gResume, 0, sizeof gResume);
  gResume.resumeOn = 1;
  std::memset(&gLibrary, 0, sizeof gLibrary);
  std::memset(&gPlayer, 0, sizeof gPlayer);
  gPlayer.mediaState = gPlayer.pictureState = -3;
  gPlayer.mediaHandle = gPlayer.pictureHandle = gPlayer.titleLabel = -1;
  gPlayer.fadeState = -1;
  gPlayer.lastEndedSlot = -1;
  gPlayer.segmentLastQuotient = gPlayer.segmentLastSeconds = -2;
  gPlayer.segmentCountdown = 30;
  // Needed after the memset, because a slot of 0 in the history would name the first slot instead
  // of an empty entry.
  ClearHistory();
  for (int32_t& entry : gPlayer.pictureHistory) entry = -1;
  gPlayer.pictureCursor = -1;
  std::memset(&gSubs, 0, sizeof gSubs);
  gSubs.font = -1;
  gSubs.lineHeight = 20;
  gSubs.lineStep = 25;
  for (int32_t& screen : gSubs.lineScreens) screen = -1;
  for (SivveltButton& b : gButtons) {
    b = SivveltButton{};
    b.images[0] = b.images[1] = b.images[2] = -1;
    b.width = 140;
    b.radius = 70;
    b.hitHalfWidth = 1;
    b.scale = b.leftScale = b.rightScale = 1.0;
  }
  gPanel = SivveltPanel{};
  gPanel.openSlot = gPanel.removeArmedSlot = -1;
  std::memset(&gPanelImages, 0xFF, sizeof gPanelImages);  // every handle -1
  std::memset(&gImage, 0, sizeof gImage);
}

void SaveSivveltSettings() {
  const int32_t slot = gPlayer.currentSlot;
  const bool slotValid = slot >= 0 && slot < kSlots;
  gResume.savedMediaCount = slotValid ? gSlots.mediaCount[slot] : 0;
  // Resuming starts one second early: 5400 ms is saved as 4400, and anything under a second as 0.
  gResume.savedPositionMs = gPlayer.positionMs - 1000 < 0 ? 0 : gPlayer.positionMs - 1000;
  gResume.savedSlot = slot;
  gResume.savedFile = gPlayer.currentFile;
  // Without a valid current file the path saved earlier is kept.
  if (slotValid && gPlayer.currentFile >= 0 && gPlayer.currentFile < kListRoom) {
    CopyField(gResume.currentFilePath, gLibrary.mediaList[slot][gPlayer.currentFile]);
  }
  // With resuming switched off, a pending resume state is cleared before the settings are copied,
  // so it does not reach the file.
  if (gResume.resumeOn == 0) gSettings.resumeState = 0;

  SaveImage& m = gImage;
  // Only the slots in use are written; the spare path entry keeps the bytes it was read with. The
  // numeric rows below are copied with their spare entry included.
  for (int s = 0; s < kSlots; ++s) {
    // Bytes after the terminator stay as read.
    const size_t length = strnlen(gSlots.path[s], kPathBytes - 1);
    std::memcpy(m.path[s], gSlots.path[s], length);
    m.path[s][length] = 0;
  }
  for (const SlotRow& row : kSlotRows) std::memcpy(m.*row.image, gSlots.*row.field, sizeof(m.*row.image));
  m.resumeOn = gResume.resumeOn;
  m.savedMediaCount = gResume.savedMediaCount;
  m.savedPositionMs = gResume.savedPositionMs;
  m.savedSlot = gResume.savedSlot;
  m.savedFile = gResume.savedFile;
  const size_t current = strnlen(gResume.currentFilePath, kPathBytes - 1);
  std::memcpy(m.currentFilePath, gResume.currentFilePath, current);
  m.currentFilePath[current] = 0;
  const size_t resume = strnlen(gResume.resumeFilePath, kPathBytes - 1);
  std::memcpy(m.resumeFilePath, gResume.resumeFilePath, resume);
  m.resumeFilePath[resume] = 0;
  for (const SettingRow& row : kSettingRows) m.*row.image = gSettings.*row.field;
  // Written to a temporary file and renamed over the old one.
  eng::ReplaceRawFileNarrow(gSivvelt.saveFile, &gImage, (int64_t)sizeof gImage);
}

const uint8_t* SivveltSaveImageBytes() { return reinterpret_cast<const uint8_t*>(&gImage); }

void CopySaveImageOut(const uint8_t* bytes, size_t size) {
  // A short input replaces only the start of the image and the rest keeps its earlier bytes. Input
  // beyond the image size is ignored.
  std::memcpy(&gImage, bytes, size < sizeof gImage ? size : sizeof gImage);
  const SaveImage& m = gImage;
  int bad = 0;
  for (int s = 0; s < kSlotRoom; ++s) CopyFieldOut(gSlots.path[s], m.path[s]);
  for (const SlotRow& row : kSlotRows) {
    for (int s = 0; s < kSlotRoom; ++s) {
      (gSlots.*row.field)[s] = Checked((m.*row.image)[s], row.low, row.high, row.fallback, &bad);
    }
  }
  for (const SettingRow& row : kSettingRows) {
    const int32_t value = m.*row.image;
    // Zero lies below the range of 3 to 10 but is a valid choice, so it bypasses the check and is
    // not counted as bad.
    const bool noLines = row.field == &SivveltSettings::subtitleLines && value == 0;
    gSettings.*row.field = noLines ? 0 : Checked(value, row.low, row.high, row.fallback, &bad);
  }
  gResume.resumeOn = Checked(m.resumeOn, 0, 1, 1, &bad);
  gResume.savedMediaCount = Checked(m.savedMediaCount, 0, kListCap, 0, &bad);
  gResume.savedPositionMs = Checked(m.savedPositionMs, 0, INT32_MAX, 0, &bad);
  // -1: start-up then ignores the record, as it did before.
  gResume.savedSlot = Checked(m.savedSlot, 0, kSlots - 1, -1, &bad);
  gResume.savedFile = Checked(m.savedFile, 0, kListRoom - 1, 0, &bad);
  CopyFieldOut(gResume.currentFilePath, m.currentFilePath);
  CopyFieldOut(gResume.resumeFilePath, m.resumeFilePath);
  if (bad > 0) {
    char line[96];
    std::snprintf(line, sizeof line, "gg_save.dat: %d values out of range took their defaults\n", bad);
    eng::AddLogNarrow(line);
  }
}

// Reads into a separate buffer, so a failed read returns -1 with the image and the live settings
// unchanged. After a successful read the image holds the raw values while the live settings hold
// the checked ones, and the next save writes the checked ones back.
int32_t LoadSivveltSettings() {
  static uint8_t bytes[sizeof(SaveImage)];
  // A shorter file leaves the rest of the image as it was.
  std::memcpy(bytes, &gImage, sizeof bytes);
  const int64_t got = eng::ReadRawFileUtf8(gSivvelt.saveFile, bytes, (int64_t)sizeof bytes);
  if (got < 0) return -1;
  CopySaveImageOut(bytes, sizeof bytes);
  return 0;
}

int32_t WriteSivveltFolderList() { return WriteLines(gSivvelt.folderListFile, gSlots.path, kSlots); }

int32_t ReadSivveltFolderList() {
  // The list is read aside first, so the current folders are cleared only when the file could be
  // opened.
  static char lines[kSlots][kPathBytes];
  if (ReadLines(gSivvelt.folderListFile, lines, kSlots, true) < 0) return -1;
  std::memset(gSlots.path, 0, sizeof gSlots.path);
  for (int s = 0; s < kSlots; ++s) {
    CopyField(gSlots.path[s], lines[s]);
    // This writes the player's shared titleText, replacing the title of any file being played. It
    // has to come right before the label for the same slot is made.
    SetSivveltTitle(gSlots.path[s]);
    MakeSivveltLabel(&gSlots.labelScreen[s], 130);
  }
  return 0;
}

// Accepts a plain suffix such as ".mp4" or an empty line, and flags "*.avi" or anything with a
// separator, a colon or two dots in a row.
bool IsUnsafeExtension(const char* line) {
  return std::strpbrk(line, "/\\:*?") != nullptr || std::strstr(line, "..") != nullptr;
}

void ReadSivveltExtensions() {
  char (*table)[kPathBytes] = gLibrary.extTable;
  std::memset(table, 0, sizeof gLibrary.extTable);
  if (ReadLines(gSivvelt.extensionFile, table, 25, false) < 0) {
    // When the file does not open, the defaults are put in the table and also written out, which
    // gives the user a file to edit.
    for (int i = 0; i < 25; ++i) CopyField(table[i], kDefaultExtensions[i]);
    WriteLines(gSivvelt.extensionFile, table, 25);
    return;
  }
  int ignored = 0;
  for (int i = 1; i < 20; ++i) {
    // Entry 0 and entry 10 are headings and are not tested. A flagged line is blanked in place, so
    // the others keep their positions and their video or sound meaning.
    if (i != 10 && IsUnsafeExtension(table[i])) {
      std::memset(table[i], 0, kPathBytes);
      ++ignored;
    }
  }
  if (ignored > 0) {
    char line[96];
    std::snprintf(line, sizeof line, "gg_ext.txt: %d extension lines with path characters ignored\n", ignored);
    eng::AddLogNarrow(line);
  }
}

}  // namespace Trelvo
