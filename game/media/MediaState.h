// The background media's shared state: folder slots, user settings, the
// resume record, the library lists, the player, the panel, the subtitle
// display and the curtains. All of it is fixed-size static storage; every
// module of game/media reads and writes it, and ResetMediaState puts the
// start-up values back (InitSivvelt and the tests call it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Media.h"

namespace Trelvo {

constexpr int kSlots = 25;           // folder slots 0..24
constexpr int kSlotRoom = 26;        // every per-slot array keeps a 26th entry (saved, never used)
constexpr int kPathBytes = 260;      // path and name fields, NUL included
constexpr int kListRoom = 1010;      // room of one slot's list
constexpr int kListCap = 999;        // names a scan stores per slot
constexpr int kSubfolderCap = 100;   // sub-folders scanned per slot
constexpr int kExtLines = 26;        // extension table; lines 0..24 come from the file
constexpr int kLineBuffer = 250;     // the file layer's line-reader buffer for every text file
constexpr int kHistory = 101;        // play histories
constexpr int kRecent = 10;          // random picks avoided
constexpr int kSubtitleEntries = 5000;
constexpr int kSubtitleTextRoom = 5010;
constexpr int kButtons = 112;
constexpr int kDark = 2550;          // a curtain fully dark, in tenths

struct SivveltSlots {
  char path[kSlotRoom][kPathBytes];
  int32_t playMode[kSlotRoom];        // 0 off, 1 in order, 2 shuffled
  int32_t withSubfolders[kSlotRoom];
  int32_t volumeOffset[kSlotRoom];    // -9..9
  int32_t rarity[kSlotRoom];          // 0..5
  int32_t segmentChoice[kSlotRoom];   // 0..8
  int32_t nextFile[kSlotRoom];
  int32_t resumeSeconds[kSlotRoom];
  int32_t mediaCount[kSlotRoom];
  int32_t imageCount[kSlotRoom];
  int32_t labelScreen[kSlotRoom];
};

struct SivveltSettings {
  int32_t volume, zoom, imageTime;
  int32_t subtitleFontSize, subtitleOpacity, subtitleLines, subtitleRaise, subtitleHold, subtitlesOn;
  int32_t repeatOne, pictureMode, frameStyle, fitMode, markFlag, resumeState;
};

struct SivveltResume {
  int32_t resumeOn, savedMediaCount, savedPositionMs, savedSlot, savedFile;
  char currentFilePath[kPathBytes];
  char resumeFilePath[kPathBytes];
};

struct SivveltLibrary {
  char mediaList[kSlotRoom][kListRoom][kPathBytes];
  char imageList[kSlotRoom][kListRoom][kPathBytes];
  char extTable[kExtLines][kPathBytes];
  int32_t totalMedia, totalImages;
};

struct SivveltPlayer {
  int32_t frameDrawn;
  int32_t mediaState, mediaHandle, loadingKind;
  int32_t currentSlot, currentFile;
  int32_t durationMs, positionMs;
  int32_t videoWidth, videoHeight;
  double videoFitScale, videoContainScale;
  int32_t fadeState;
  double fadeLevel;
  int32_t tickMs, pollTimer, playing, paused;
  int32_t segmentCountdown, segmentLastQuotient, segmentLastSeconds, segmentSwitch, segmentResumeSeconds;
  int32_t lastEndedSlot, startupResume;
  int32_t historySlot[kHistory], historyFile[kHistory], historyCursor;
  int32_t recentMedia[kRecent], recentMediaNext;
  int32_t pictureState, pictureHandle, pictureNumber, pictureWidth, pictureHeight;
  double pictureFitScale;
  int32_t pictureElapsedMs, picturePaused, pictureFailures;
  int32_t pictureHistory[kHistory], pictureCursor;
  int32_t recentPictures[kRecent], recentPictureNext;
  char titleText[kPathBytes];
  char tagText[kPathBytes];
  int32_t titleLabel, titleTime;
  int32_t tagOffset;
  int32_t clockLast, clockStarted;  // SivveltTickMs
};

struct SivveltSubtitles {
  int32_t startMs[kSubtitleEntries];
  char text[kSubtitleTextRoom][3][kPathBytes];
  int32_t loaded, cursor;
  // The display.
  int32_t font, lineHeight, lineStep;
  int32_t lineScreens[10];
  int32_t entry, phase, lineWidths[3];
  double scroll;
  int32_t holdFrames;
};

struct SivveltButton {
  int32_t active;
  int32_t images[3];
  int32_t imageVariant, width, radius, x, y, screenX, bottomStrip, pressMs, param, kind, hitHalfWidth, pressedLeft;
  double scale, leftScale, rightScale;
};

struct SivveltPanel {
  int32_t page, command, commandSlot, cooldownMs;
  int32_t mouseX, mouseY, lastMouseX, lastMouseY, mouseDown, heldFrames, heldMs;
  int32_t folderScroll, openSlot, removeArmedSlot, removeArmedMs, seekHoldMs, playSpeed;
  int32_t mediaCurtainLevel, mediaCurtainTarget;  // the picture curtain is gSivvelt.fadeLevel/fadeTarget
};

// Panel images cut from "sys/gg/gg_opt.png" and the frame images.
struct SivveltImages {
  int32_t tiles[70];
  int32_t row1060[29];   // large digits 0..9, colon 10, segment icons 11..19, knob 21, marker 22, rarity 24..28
  int32_t rarity5;
  int32_t signedNumbers[20];  // -9..9 at v + 9
  int32_t smallDigits[10];
  int32_t mediaIcon, pictureIcon;
  int32_t levelFill, levelFrame, seekBar;
  int32_t frames[2];
  int32_t topStrip, bottomStrip, pageScreen;
};

extern SivveltSlots gSlots;
extern SivveltSettings gSettings;
extern SivveltResume gResume;
extern SivveltLibrary gLibrary;
extern SivveltPlayer gPlayer;
extern SivveltSubtitles gSubs;
extern SivveltButton gButtons[kButtons];
extern SivveltPanel gPanel;
extern SivveltImages gPanelImages;

// Start-up values of everything above (the library and subtitle texts zeroed).
void ResetMediaState();
// The panel's pictures InitSivvelt left for the first frame that can show
// the panel; nothing when they are loaded.
void LoadDeferredSivveltPanel();

// Curtains: 0 the picture curtain, 1 the media curtain.
int32_t& CurtainLevel(int which);
int32_t& CurtainTarget(int which);
void RaiseCurtain(int which, int32_t value);
void DarkenCurtainNow(int which);

// Bounded copy of a NUL-terminated string into a field of kPathBytes (259
// bytes and the terminator at most).
void CopyField(char* field, const char* text);
// "%s/%s" or "%s%s" style joins that must fit kPathBytes whole: false (and an
// empty out) when they would not, since a cut path names another file.
bool JoinPath(char* out, const char* a, const char* separator, const char* b);

// ---- Settings files ----
int32_t LoadSivveltSettings();
int32_t ReadSivveltFolderList();
int32_t WriteSivveltFolderList();
// "gg_ext.txt": read into extTable, or the default lines written when missing.
void ReadSivveltExtensions();
// An extension line that would change which paths a search walks.
bool IsUnsafeExtension(const char* line);
// The 9104-byte image as it was last read or written.
const uint8_t* SivveltSaveImageBytes();
void CopySaveImageOut(const uint8_t* image, size_t bytes);

// ---- Library ----
void ScanSivveltFolders();
int32_t ListFilesByExtension(char (*list)[kPathBytes], const char* folder, const char* extension, int32_t count);
int32_t ListSubfolders(char (*list)[kPathBytes], const char* folder);
int32_t CompareNames(const char* a, const char* b);
int32_t SivveltMediaKind(const char* name);
void ResetSivveltPlaylist();
void MoveSivveltFolderUp();
// A slot's or a picture's place in the enabled slots' concatenated lists.
void MapToSlot(int32_t number, const int32_t* counts, int32_t* slot, int32_t* index);

// ---- Subtitles and tags ----
void LoadSubtitles(const char* path);
void SplitSubtitleLine(char* line);
// The start time of one timing line, 600 ms earlier, within 0..2^31-1.
int32_t ParseSubtitleTiming(const char* line);
void ApplyVolumeTags();
void RepositionSubtitles(int32_t positionMs);

// ---- Player ----
int32_t SivveltTickMs(int32_t measure);
void FadeSivveltMedia(int32_t command);
void RecordSivveltHistory(int32_t position);
void SetSivveltTitle(const char* path);
void SeekSivveltMedia(int32_t ms);
void ResetHistoryToCurrent();
void ClearHistory();
// Deletes a handle: -1 when gone (also when it was no longer valid), -2 when
// the deletion failed on a valid handle.
int32_t DeleteMediaHandle(int32_t handle);
void ApplyMediaVolume();
// The random media pick: sets currentSlot and currentFile.
void PickSivveltMedia();

// ---- Panel pieces ----
void DrawSivveltButton(SivveltButton& button);
void DrawSivveltNumber(int32_t x, int32_t y, int32_t value, int32_t alignment, int32_t minimum);
void DrawSivveltSmallNumber(int32_t x, int32_t y, int32_t value);
void DrawSivveltTime(int32_t x, int32_t y, int32_t ms);
void DrawSivveltSeekBar();
int32_t UpdateSivveltDimmer(int32_t command);
void MakeSivveltLabel(int32_t* handle, int32_t width);
void DrawSivveltSubtitles(int32_t command, int32_t value);
void RunPanelCommand();
void FillSivveltButtons();
// The controls' pictures from the panel's tiles (FillSivveltButtons sets them
// too; again once tiles left for later are cut).
void FillSivveltButtonImages();

}  // namespace Trelvo
