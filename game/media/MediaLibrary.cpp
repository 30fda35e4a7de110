// The background media's library: the per-slot media and picture lists built
// by searching the folders through the engine's file layer, the kind of a
// file told from its name, the play-history reset, and the two folder-set
// changes outside the panel (adding a folder from the shell's dialog, moving
// one up). Called by start-up, the panel's commands and the shell.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "EnginePort.h"
#include "MediaState.h"

namespace Trelvo {

namespace {

// Arrays cannot be assigned, so std::sort cannot move the list's rows as they are; this wrapper
// makes a row copyable. The size check below lets SortList read the list as an array of it.
struct Row {
  char name[kPathBytes];
};
static_assert(sizeof(Row) == kPathBytes, "a list row is one path field");

void SortList(char (*list)[kPathBytes], int32_t count) {
  Row* rows = reinterpret_cast<Row*>(list);
  std::sort(rows, rows + count, [](const Row& a, const Row& b) { return CompareNames(a.name, b.name) < 0; });
}

// Lines 1..9 (video) and 11..19 (sound) of the extension table; a scan takes
// one-byte sound lines too, classification never takes one-byte lines.
bool ScansLine(int line) {
  const size_t length = std::strlen(gLibrary.extTable[line]);
  return line < 10 ? length > 1 : length >= 1;
}

// Appends from row count on and returns the new count, so calls chain over a folder and its
// subfolders. Rows stay in search order until ScanSlots sorts them.
int32_t ScanFolder(char (*list)[kPathBytes], const char* folder, int32_t count, bool media) {
  static const char* const kPictures[3] = {".jpg", ".png", ".bmp"};
  if (media) {
    for (int line = 1; line < 20; ++line) {
      if (line != 10 && ScansLine(line)) count = ListFilesByExtension(list, folder, gLibrary.extTable[line], count);
    }
  } else {
    for (const char* extension : kPictures) count = ListFilesByExtension(list, folder, extension, count);
  }
  return count;
}

void ScanSlots(bool media) {
  static char subfolders[kSubfolderCap][kPathBytes];
  for (int s = 0; s < kSlots; ++s) {
    if (std::strlen(gSlots.path[s]) < 2) continue;
    char (*list)[kPathBytes] = media ? gLibrary.mediaList[s] : gLibrary.imageList[s];
    int32_t count = ScanFolder(list, gSlots.path[s], 0, media);
    // The search goes one level down: files directly in a subfolder are added, those in deeper
    // folders are not.
    if (gSlots.withSubfolders[s]) {
      const int32_t found = ListSubfolders(subfolders, gSlots.path[s]);
      for (int i = 0; i < found; ++i) count = ScanFolder(list, subfolders[i], count, media);
    }
    // The sort waits until the subfolders are in, so the whole slot is ordered by full path.
    // Indexes such as nextFile count in this order.
    SortList(list, count);
    (media ? gSlots.mediaCount : gSlots.imageCount)[s] = count;
  }
}

}  // namespace

// Compares unsigned bytes, so capitals sort before small letters ("Z" is 0x5A, "a" is 0x61) and
// UTF-8 bytes above 0x7F after ASCII. A name that is the start of another sorts first, as its
// ending zero is the smaller byte.
int32_t CompareNames(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) {
    ++x;
    ++y;
  }
  return *x < *y ? -1 : *x > *y ? 1 : 0;
}

int32_t ListFilesByExtension(char (*list)[kPathBytes], const char* folder, const char* extension, int32_t count) {
  if (count >= kListCap) return count;
  char pattern[kPathBytes];
  if (!JoinPath(pattern, folder, "/*", extension)) return count;
  NarrowFileInfoRecord info;
  const uintptr_t find = eng::FindFirstFileUtf8(pattern, &info);
  if (find == ReRaz::kFindFailed) return count;
  do {
    info.name[kPathBytes - 1] = 0;
    // A name whose full path does not fit is skipped, not cut.
    if (JoinPath(list[count], folder, "/", info.name)) ++count;
  } while (count < kListCap && eng::FindNextFileUtf8(find, &info) != -1);
  eng::CloseFileSearch(find);
  return count;
}

int32_t ListSubfolders(char (*list)[kPathBytes], const char* folder) {
  char pattern[kPathBytes];
  if (!JoinPath(pattern, folder, "/", "*")) return 0;
  NarrowFileInfoRecord info;
  const uintptr_t find = eng::FindFirstFileUtf8(pattern, &info);
  if (find == ReRaz::kFindFailed) return 0;
  int32_t kept = 0;
  do {
    info.name[kPathBytes - 1] = 0;
    const bool dots = std::strcmp(info.name, ".") == 0 || std::strcmp(info.name, "..") == 0;
    if (info.isDirectory && !dots && JoinPath(list[kept], folder, "/", info.name)) {
      ++kept;
    } else {
      // The row may hold a path from an earlier slot, since ScanSlots reuses one buffer; a
      // rejected entry leaves it blank.
      std::memset(list[kept], 0, kPathBytes);
    }
  } while (kept < kSubfolderCap && eng::FindNextFileUtf8(find, &info) != -1);
  eng::CloseFileSearch(find);
  return kept;
}

// Returns the first table line that matches, 1 to 9 for video, 11 to 19 for sound, or 0 for
// neither. The test is case-sensitive and finds the extension anywhere in the name, not just at
// its end.
int32_t SivveltMediaKind(const char* name) {
  for (int line = 1; line < 20; ++line) {
    const char* extension = gLibrary.extTable[line];
    if (line != 10 && std::strlen(extension) > 1 && std::strstr(name, extension)) return line;
  }
  return 0;
}

// Leaves both totals at 0, so ResetSivveltPlaylist has to follow and add them up, as it does at
// start-up and after both folder changes.
void ScanSivveltFolders() {
  gLibrary.totalMedia = gLibrary.totalImages = 0;
  std::memset(gSlots.mediaCount, 0, sizeof gSlots.mediaCount);
  std::memset(gSlots.imageCount, 0, sizeof gSlots.imageCount);
  std::memset(gLibrary.mediaList, 0, sizeof gLibrary.mediaList);
  std::memset(gLibrary.imageList, 0, sizeof gLibrary.imageList);
  ScanSlots(true);
  ScanSlots(false);
}

void ResetSivveltPlaylist() {
  ResetHistoryToCurrent();
  for (int32_t& entry : gPlayer.pictureHistory) entry = -1;
  gPlayer.pictureCursor = -1;
  gLibrary.totalMedia = gLibrary.totalImages = 0;
  for (int s = 0; s < kSlots; ++s) {
    if (gSlots.playMode[s] <= 0) continue;
    gLibrary.totalMedia += gSlots.mediaCount[s];
    gLibrary.totalImages += gSlots.imageCount[s];
  }
}

// number counts from 0 across the slots that take part. With counts 3, 0, 5, number 4 becomes 1
// after slot 0, passes the empty slot 1 and lands on slot 2, index 1. A number past the end gives
// slot 0, index 0.
void MapToSlot(int32_t number, const int32_t* counts, int32_t* slot, int32_t* index) {
  int32_t rest = number;
  for (int s = 0; s < kSlots; ++s) {
    if (gSlots.playMode[s] == 0) continue;
    if (rest - counts[s] < 0) {
      *slot = s;
      *index = rest;
      return;
    }
    rest -= counts[s];
  }
  *slot = 0;
  *index = 0;
}

void AddSivveltFolder(const char* path) {
  const char* dot = std::strrchr(path, '.');
  if (dot && std::strlen(dot) < 6) return;  // a short extension: a file, not a folder
  int slot = 0;
  while (slot < kSlots && gSlots.path[slot][0] != 0) ++slot;
  if (slot == kSlots) return;
  CopyField(gSlots.path[slot], path);
  // MakeSivveltLabel draws gPlayer.titleText, so the title is set before the label is made.
  SetSivveltTitle(gSlots.path[slot]);
  MakeSivveltLabel(&gSlots.labelScreen[slot], 130);
  gSlots.playMode[slot] = 2;
  ScanSivveltFolders();
  ResetSivveltPlaylist();
  WriteSivveltFolderList();
  if (gSlots.mediaCount[slot] == 0 && gSlots.imageCount[slot] == 0) gSlots.playMode[slot] = 0;
}

void MoveSivveltFolderUp() {
  const int32_t s = gPanel.commandSlot;
  if (s < 1 || s >= kSlots) return;
  if (gPanel.openSlot > 0) --gPanel.openSlot;
  char path[kPathBytes];
  std::memcpy(path, gSlots.path[s - 1], kPathBytes);
  std::memcpy(gSlots.path[s - 1], gSlots.path[s], kPathBytes);
  std::memcpy(gSlots.path[s], path, kPathBytes);
  // What belongs to the folder moves with its path, so a new per-slot setting has to join this
  // list. The file counts are left out because the scan below rebuilds them.
  for (int32_t* field : {gSlots.labelScreen, gSlots.nextFile, gSlots.playMode, gSlots.withSubfolders,
                         gSlots.volumeOffset, gSlots.rarity, gSlots.segmentChoice, gSlots.resumeSeconds}) {
    std::swap(field[s - 1], field[s]);
  }
  ScanSivveltFolders();
  ResetSivveltPlaylist();
  WriteSivveltFolderList();
}

}  // namespace Trelvo
