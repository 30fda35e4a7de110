#include "SaveFiles.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "EnginePort.h"
#include "GameFaults.h"
#include "Input.h"
#include "ShellState.h"

namespace Trelvo {

uint8_t SaveImage[kSaveImageBytes];
uint8_t WindowSaveImage[kWindowSaveBytes];

namespace {

// The values a field may hold when read: what the game can use (the tables
// it indexes, the texts and digits it shows, what it writes itself). For
// name codes their letters are checked too. A value outside is damage.
struct Range {
  int32_t lo, hi;
  bool (*alsoNeeds)(int32_t) = nullptr;
};

// A run of `count` int32 fields of a save image from `offset`: what it is
// (for the log and the player), the game value of each (none for the window
// save, which start-up reads itself) and the values it may hold.
struct SaveField {
  const char* what;
  int offset, count;
  int32_t& (*value)(int index);
  Range range;
};

template <int32_t* Array, int First = 0>
int32_t& Element(int index) {
  return Array[First + index];
}
int32_t& RankingScore(int index) { return RankingTable[index].score; }
int32_t& RankingCode(int index) { return RankingTable[index].code; }

constexpr int32_t kAnyValue = INT32_MIN, kAllValues = INT32_MAX;

// A name code is ((diver * 100 + letter) * 100 + letter) * 100 + letter:
// divers 0..2, 37 letters (the name entry's wheel and the name sheet).
constexpr int32_t kLastDiver = 2, kLetters = 37;
constexpr int32_t kLastNameCode = ((kLastDiver * 100 + kLetters - 1) * 100 + kLetters - 1) * 100 + kLetters - 1;
bool HasNameLetters(int32_t code) {
  return code / 10000 % 100 < kLetters && code / 100 % 100 < kLetters && code % 100 < kLetters;
}

// Levels the menu steps through 0..20 (shown times 5 percent).
constexpr Range kLevel = {0, 20};
// Two-way settings: language, mode, display choice and the menu's toggles
// (these read 1 as on where the game reads "not 0": another value would be
// drawn as one state and played as the other).
constexpr Range kSwitch = {0, 1};
constexpr Range kDiver = {0, kLastDiver};
// STRONG, WEAK and NONE of the camera rows.
constexpr Range kCamera = {0, 2};
// 0 or less loads as 18 (below); the menu keeps 1..20.
constexpr Range kOpacity = {kAnyValue, 20};
// Scores: the ranking and the hi-score counter show eight digits.
constexpr Range kScore = {0, 99999999};
constexpr Range kNameCode = {0, kLastNameCode, HasNameLetters};
// The engine's key-state table (0: no key); the CONTROLS page assigns any
// key it reads, named or not.
constexpr Range kKeyCode = {0, 255};
constexpr Range kPadAction = {0, kActionCount - 1};
// Progress: a game is the first stage only, so the highest stage cleared is
// 0 or 1; the stages unlocked rise to the highest boss code met (6); the
// defeat counts stop at 99999. Entries the game neither reads nor writes are
// kept as stored, like the unused bytes.
constexpr Range kStageCleared = {0, 1};
constexpr Range kStagesUnlocked = {0, 6};
constexpr Range kDefeats = {0, 99999};
constexpr Range kUnread = {kAnyValue, kAllValues};

constexpr int kProgressAt = 800, kProgressFirst = 300;

// gRECODE entries First.. of the progress block.
template <int First>
constexpr SaveField Progress(const char* what, int count, Range range) {
  return {what, kProgressAt + 4 * (First - kProgressFirst), count, Element<gRECODE, First>, range};
}

const SaveField kSettingsFields[] = {
    {"SE VOL", 4, 1, Element<&gSeVol>, kLevel},
    {"BGM VOL", 8, 1, Element<&gBgmVol>, kLevel},
    {"VIBRATION", 12, 1, Element<&gVibration>, kLevel},
    {"language", 20, 1, Element<&gLanguage>, kSwitch},
    {"diver", 32, 1, Element<&gCharacter>, kDiver},
    {"mode", 36, 1, Element<&gSavedMode>, kSwitch},
    {"arcade style", 40, 1, Element<&gArcadeStyle>, kSwitch},
    {"background media", 44, 1, Element<&gSivveltOn>, kSwitch},
    {"GAME BGM VOL OVERRIDE", 48, 1, Element<&gSivveltBgmVol>, kLevel},
    {"GAME SE VOL OVERRIDE", 52, 1, Element<&gSivveltSeVol>, kLevel},
    {"GAME TRANSPARENCY", 56, 1, Element<&gGameOpacity>, kOpacity},
    {"bubbles", 60, 1, Element<&gBubbleOff>, kSwitch},
    {"CAMERA ZOOMING", 64, 1, Element<&gCamZoom>, kCamera},
    {"CAMERA VIBRATION", 68, 1, Element<&gCamShake>, kCamera},
    {"ranking score", 200, 10, RankingScore, kScore},
    {"ranking name", 240, 10, RankingCode, kNameCode},
    {"key", 400, kInputSlots, Element<KeyAssignment>, kKeyCode},
    {"pad button", 480, kInputSlots, Element<PadAssignment>, kPadAction},
    Progress<300>("highest stage cleared", 1, kStageCleared),
    Progress<301>("progress", 9, kUnread),
    Progress<310>("stages unlocked", 1, kStagesUnlocked),
    Progress<311>("best score", 1, kScore),
    Progress<312>("progress", 88, kUnread),
    Progress<400>("defeat count", 200, kDefeats),
};

// 0 framed, 1 borderless (falls back to framed), 2 full screen: above 2 no
// mode would be applied at all. The display choice picks one of two sizes.
const SaveField kWindowFields[] = {
    {"window mode", 0, 1, nullptr, {0, 2}},
    {"display choice", 20, 1, nullptr, kSwitch},
};

// A save file: its name, its image, its size and its fields.
struct SaveFile {
  const char* name;
  uint8_t* image;
  int bytes;
  const SaveField* fields;
  int fieldCount;
};

template <int N>
constexpr SaveFile MakeSaveFile(const char* name, uint8_t* image, int bytes, const SaveField (&fields)[N]) {
  return {name, image, bytes, fields, N};
}
const SaveFile kSettingsFile = MakeSaveFile("save.dat", SaveImage, kSaveImageBytes, kSettingsFields);
const SaveFile kWindowFile = MakeSaveFile("ww_save.dat", WindowSaveImage, kWindowSaveBytes, kWindowFields);

// Damaged files are kept as "<name>.bad", then "<name>.bad2" .. "<name>.bad99".
constexpr int kKeptCopies = 99;

void WriteInt(uint8_t* image, int offset, int32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = (uint8_t)((uint32_t)value >> (8 * i));
}

// A log line of the save files (each ends its line).
template <typename... Args>
void Log(const char* format, Args... args) {
  char line[200];
  std::snprintf(line, sizeof line, format, args...);
  eng::AddLogNarrow(line);
}

void FolderFile(const WChar* folder, const char* name, WChar* out, int units) {
  ReRaz::CopyWideStringSized(out, sizeof(WChar) * units, folder);
  AppendAscii(out, units, "/");
  AppendAscii(out, units, name);
}

// Names the first field of image outside its range in why; false when all
// are in range.
bool FindDamage(const SaveFile& file, const uint8_t* image, char* why, int units) {
  for (int f = 0; f < file.fieldCount; ++f) {
    const SaveField& field = file.fields[f];
    for (int i = 0; i < field.count; ++i) {
      const int at = field.offset + 4 * i;
      const int32_t value = ReadSaveInt(image, at);
      const Range& range = field.range;
      if (value >= range.lo && value <= range.hi && (!range.alsoNeeds || range.alsoNeeds(value))) continue;
      std::snprintf(why, (size_t)units, "%s at byte %d holds %d", field.what, at, (int)value);
      return true;
    }
  }
  return false;
}

// Moves a damaged file to the first free name of its kept copies, never over
// an earlier one. False (keptAs empty) when none was free or it could not move.
bool KeepAside(const SaveFile& file, const WChar* path, char* keptAs, int units) {
  for (int copy = 1; copy <= kKeptCopies; ++copy) {
    if (copy == 1) {
      std::snprintf(keptAs, (size_t)units, "%s.bad", file.name);
    } else {
      std::snprintf(keptAs, (size_t)units, "%s.bad%d", file.name, copy);
    }
    WChar aside[kFolderUnits + 40];
    FolderFile(gGameFolder, keptAs, aside, kFolderUnits + 40);
    if (eng::MoveRawFile(path, aside) == 0) return true;
  }
  keptAs[0] = 0;
  return false;
}

// Reads a per-user file into its image when it holds exactly its bytes and
// every field is in range; otherwise the image stays as it was (the
// defaults), and the file is logged, kept aside (a later save would
// overwrite what may still be the player's progress) and told.
void ReadChecked(const SaveFile& file) {
  WChar path[kFolderUnits + 32];
  FolderFile(gGameFolder, file.name, path, kFolderUnits + 32);
  static uint8_t buffer[kSaveImageBytes + 1];
  const int64_t got = eng::ReadRawFile(path, buffer, file.bytes + 1);
  if (got < 0) return;  // no file yet: the defaults stay
  char why[96];
  if (got != file.bytes) {
    std::snprintf(why, sizeof why, "%lld bytes, not %d", (long long)got, file.bytes);
  } else if (!FindDamage(file, buffer, why, (int)sizeof why)) {
    std::memcpy(file.image, buffer, (size_t)file.bytes);
    return;
  }
  Log("%s: damaged (%s), defaults kept\n", file.name, why);
  char keptAs[40];
  const bool kept = KeepAside(file, path, keptAs, (int)sizeof keptAs);
  TellSaveKeptAside(path, why, kept ? keptAs : nullptr);
}

bool WriteWhole(const char* name, const uint8_t* image, int bytes) {
  WChar path[kFolderUnits + 32];
  FolderFile(gGameFolder, name, path, kFolderUnits + 32);
  if (eng::ReplaceRawFile(path, image, bytes) == 0) return true;
  Log("%s: could not be written (%d)\n", name, bytes);
  NoteSaveNotWritten(path);
  return false;
}

}  // namespace

int32_t ReadSaveInt(const uint8_t* image, int offset) {
  return (int32_t)((uint32_t)image[offset] | (uint32_t)image[offset + 1] << 8 | (uint32_t)image[offset + 2] << 16 |
                   (uint32_t)image[offset + 3] << 24);
}

void CreateUserFolders() {
  WChar maker[kFolderUnits] = {};
  eng::GetAppDataFolder(maker, kFolderUnits - 32);
  AppendAscii(maker, kFolderUnits, "\\Balmwhirt");
  eng::MakeFolder(maker);
  eng::SleepMs(100);
  ReRaz::CopyWideStringSized(gGameFolder, sizeof gGameFolder, maker);
  AppendAscii(gGameFolder, kFolderUnits, "\\Trelvo2");
  ReRaz::CopyWideStringSized(gFeatureFolder, sizeof gFeatureFolder, maker);
  AppendAscii(gFeatureFolder, kFolderUnits, "\\Sivvelt");
  eng::MakeFolder(gGameFolder);
  eng::MakeFolder(gFeatureFolder);
}

void ReadWindowSave() {
  std::memset(WindowSaveImage, 0, sizeof WindowSaveImage);
  WriteInt(WindowSaveImage, 0, gWindowMode);
  WriteInt(WindowSaveImage, 20, gDisplayChoice);
  ReadChecked(kWindowFile);
}

void ReadSettingsSave() {
  std::memset(SaveImage, 0, sizeof SaveImage);
  CopyGlobalsToSaveImage();
  ReadChecked(kSettingsFile);
  CopySaveImageToGlobals();
}

void CopySaveImageToGlobals() {
  for (const SaveField& field : kSettingsFields) {
    for (int i = 0; i < field.count; ++i) field.value(i) = ReadSaveInt(SaveImage, field.offset + 4 * i);
  }
  if (gGameOpacity <= 0) gGameOpacity = 18;
}

void CopyGlobalsToSaveImage() {
  for (const SaveField& field : kSettingsFields) {
    for (int i = 0; i < field.count; ++i) WriteInt(SaveImage, field.offset + 4 * i, field.value(i));
  }
}

namespace {

// Lines of "sys/sys.txt" as the engine's line reader gives them: at most
// units - 1 characters, ended by LF or CR LF (neither kept); a longer line
// goes on in the next read.
struct SizeFileLines {
  int32_t file;          // engine file handle, or 0 for the raw copy below
  char raw[64];          // enough for four lines of any value taken
  int64_t rawBytes, at;

  int Next(char* line, int units) {
    if (file != 0) return eng::ReadFileHandleLine(line, units, file);
    if (at >= rawBytes) return -1;
    int n = 0;
    bool ended = false;
    while (at < rawBytes && n + 1 < units) {
      const char c = raw[at++];
      if (c == '\n') {
        ended = true;
        break;
      }
      line[n++] = c;
    }
    if (ended && n > 0 && line[n - 1] == '\r') --n;
    line[n] = 0;
    return n;
  }
};

}  // namespace

void ReadDisplaySizes() {
  SizeFileLines lines = {};
  lines.file = eng::OpenFileHandleNarrow("sys/sys.txt", 0);
  if (lines.file == -1) lines.file = 0;
  if (lines.file == 0) {
    // The engine's file layer opens nothing before the engine has started:
    // the runtime library reads the folder's file then (no archive for it).
    lines.rawBytes = eng::ReadRawFileNarrow("sys/sys.txt", lines.raw, (int64_t)sizeof lines.raw);
    if (lines.rawBytes <= 0) return;
  }
  for (int i = 0; i < 4; ++i) {
    char line[12] = {};
    if (lines.Next(line, (int)sizeof line) < 0) line[0] = 0;
    line[sizeof line - 1] = 0;
    // Decimal as the runtime's conversion reads it: blanks, a sign, digits.
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9' && value < 100000; ++p) value = value * 10 + (*p - '0');
    if (negative) value = -value;
    if (value >= 100 && value <= 9999) gDisplaySizes[i] = (int32_t)value;
  }
  if (lines.file != 0) eng::DeleteEngineHandle(lines.file);
}

bool WriteSaveFiles() {
  CopyGlobalsToSaveImage();
  const bool saved = WriteWhole("save.dat", SaveImage, kSaveImageBytes);
  WriteInt(WindowSaveImage, 20, gDisplayChoice);
  WriteInt(WindowSaveImage, 0, gWindowMode >= 2 ? 2 : 0);
  return WriteWhole("ww_save.dat", WindowSaveImage, kWindowSaveBytes) && saved;
}

}  // namespace Trelvo
