#include "SaveFiles.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "EnginePort.h"
#include "GameFaults.h"
#include "ShellState.h"

namespace Trelvo {

uint8_t SaveImage[kSaveImageBytes];
uint8_t WindowSaveImage[kWindowSaveBytes];

namespace {

// One int32 setting of "save.dat": its offset, global, the range it may take
// when loaded and its compiled-in value. Fields not used as indices take any
// value (INT32_MIN..INT32_MAX).
struct ScalarField {
  int offset;
  int32_t* value;
  int32_t lo, hi, fallback;
};

constexpr int32_t kAny = INT32_MIN, kAll = INT32_MAX;

const ScalarField kScalarFields[] = {
    {4, &gSeVol, 0, 20, 16},
    {8, &gBgmVol, 0, 20, 16},
    {12, &gVibration, 0, 20, 0},
    {20, &gLanguage, 0, 1, 1},
    {32, &gCharacter, 0, 2, 0},
    {36, &gSavedMode, 0, 1, 0},
    {40, &gArcadeStyle, kAny, kAll, 0},
    {44, &gSivveltOn, kAny, kAll, 0},
    {48, &gSivveltBgmVol, 0, 20, 0},
    {52, &gSivveltSeVol, 0, 20, 12},
    {56, &gGameOpacity, kAny, kAll, 18},  // 0 or less becomes 18 below
    {60, &gBubbleOff, kAny, kAll, 0},
    {64, &gCamZoom, 0, 2, 1},
    {68, &gCamShake, 0, 2, 1},
};

constexpr int kRankingScoresAt = 200, kRankingCodesAt = 240;
constexpr int kKeysAt = 400, kPadsAt = 480;
constexpr int kProgressAt = 800, kProgressFirst = 300, kProgressCount = 300;
// Slots 12..15 default to Z, X, C and V; the others to no key.
constexpr int32_t kDefaultKey[kInputSlots] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 45, 46, 47, 0, 0, 0, 0};
constexpr int32_t kDefaultScores[10] = {75000, 50000, 25000, 10000, 7500, 5000, 2500, 1000, 750, 500};
constexpr int32_t kDefaultCode = 101010;

void WriteInt(uint8_t* image, int offset, int32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = (uint8_t)((uint32_t)value >> (8 * i));
}

// A name code is ((character * 100 + letter) * 100 + letter) * 100 + letter.
bool IsNameCode(int32_t code) {
  if (code < 0) return false;
  const int32_t letters[3] = {code / 10000 % 100, code / 100 % 100, code % 100};
  for (int32_t letter : letters) {
    if (letter > 36) return false;
  }
  return code / 1000000 <= 2;
}

void Log(const char* format, const char* name, long long value) {
  char line[160];
  std::snprintf(line, sizeof line, format, name, value);
  eng::AddLogNarrow(line);
}

void FolderFile(const WChar* folder, const char* name, WChar* out, int units) {
  ReRaz::CopyWideStringSized(out, sizeof(WChar) * units, folder);
  AppendAscii(out, units, "/");
  AppendAscii(out, units, name);
}

// Reads a per-user file of exactly `bytes` bytes into image; any other size
// leaves image as it was.
void ReadExact(const char* name, uint8_t* image, int bytes) {
  WChar path[kFolderUnits + 32];
  FolderFile(gGameFolder, name, path, kFolderUnits + 32);
  static uint8_t buffer[kSaveImageBytes + 1];
  const int64_t got = eng::ReadRawFile(path, buffer, bytes + 1);
  if (got < 0) return;  // no file yet: the defaults stay
  if (got != bytes) {
    Log("%s: wrong size (%lld bytes), defaults kept\n", name, got);
    // A later save would overwrite what may still be the player's progress.
    char keptAs[40];
    std::snprintf(keptAs, sizeof keptAs, "%s.bad", name);
    WChar aside[kFolderUnits + 40];
    FolderFile(gGameFolder, keptAs, aside, kFolderUnits + 40);
    const int moved = eng::MoveRawFile(path, aside);
    TellSaveKeptAside(path, got, bytes, moved == 0 ? keptAs : nullptr);
    return;
  }
  std::memcpy(image, buffer, (size_t)bytes);
}

bool WriteWhole(const char* name, const uint8_t* image, int bytes) {
  WChar path[kFolderUnits + 32];
  FolderFile(gGameFolder, name, path, kFolderUnits + 32);
  if (eng::ReplaceRawFile(path, image, bytes) == 0) return true;
  Log("%s: could not be written (%lld)\n", name, bytes);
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
  ReadExact("ww_save.dat", WindowSaveImage, kWindowSaveBytes);
}

void ReadSettingsSave() {
  std::memset(SaveImage, 0, sizeof SaveImage);
  CopyGlobalsToSaveImage();
  ReadExact("save.dat", SaveImage, kSaveImageBytes);
  CopySaveImageToGlobals();
}

void CopySaveImageToGlobals() {
  for (const ScalarField& field : kScalarFields) {
    const int32_t value = ReadSaveInt(SaveImage, field.offset);
    *field.value = value < field.lo || value > field.hi ? field.fallback : value;
  }
  if (gGameOpacity <= 0) gGameOpacity = 18;
  for (int i = 0; i < 10; ++i) {
    const int32_t score = ReadSaveInt(SaveImage, kRankingScoresAt + 4 * i);
    const int32_t code = ReadSaveInt(SaveImage, kRankingCodesAt + 4 * i);
    RankingTable[i].score = score >= 0 ? score : kDefaultScores[i];
    RankingTable[i].code = IsNameCode(code) ? code : kDefaultCode;
  }
  for (int i = 0; i < kInputSlots; ++i) {
    const int32_t key = ReadSaveInt(SaveImage, kKeysAt + 4 * i);
    KeyAssignment[i] = key >= 0 && key <= 255 ? key : kDefaultKey[i];
    PadAssignment[i] = ReadSaveInt(SaveImage, kPadsAt + 4 * i);
  }
  for (int i = 0; i < kProgressCount; ++i) gRECODE[kProgressFirst + i] = ReadSaveInt(SaveImage, kProgressAt + 4 * i);
}

void CopyGlobalsToSaveImage() {
  for (const ScalarField& field : kScalarFields) WriteInt(SaveImage, field.offset, *field.value);
  for (int i = 0; i < 10; ++i) {
    WriteInt(SaveImage, kRankingScoresAt + 4 * i, RankingTable[i].score);
    WriteInt(SaveImage, kRankingCodesAt + 4 * i, RankingTable[i].code);
  }
  for (int i = 0; i < kInputSlots; ++i) {
    WriteInt(SaveImage, kKeysAt + 4 * i, KeyAssignment[i]);
    WriteInt(SaveImage, kPadsAt + 4 * i, PadAssignment[i]);
  }
  for (int i = 0; i < kProgressCount; ++i) WriteInt(SaveImage, kProgressAt + 4 * i, gRECODE[kProgressFirst + i]);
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
