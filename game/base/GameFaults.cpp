/*
 * Swaps the engine's image and font loading rows for wrappers during a data check, and words the
 * message boxes for bad data and save trouble. The wrappers call the rows kept in a saved copy of
 * the table and record the first path that fails; ending the check puts the rows back and hands
 * over that path. A failed save takes another way: its path is noted when it happens and shown
 * later, once.
 */
#include "GameFaults.h"

#include <cstdio>
#include <cstring>

#include "ShellState.h"

namespace Trelvo {

namespace {

constexpr const char* kTitle = "Trelvo2";

struct DataCheck {
  EngineTable before;  // the rows in force when the check began
  bool active;
  int optionalDepth;
  char firstBad[256];
};
DataCheck gCheck;

// A load through the row in force, unless a file already failed.
template <typename Load>
auto Checked(const char* path, Load load) {
  using Result = decltype(load());
  // After the first recorded failure the caller gets -1 without the engine being called.
  if (gCheck.firstBad[0]) return Result(-1);
  const Result result = load();
  // Inside an OptionalData scope the caller still gets -1, but the path is not recorded, so later
  // loads go on.
  if (result == -1 && gCheck.optionalDepth == 0) std::snprintf(gCheck.firstBad, sizeof gCheck.firstBad, "%s", path);
  return result;
}

WChar gUnwritten[kFolderUnits + 32];

void Tell(const char* text, int kind) { eng::ShowGameMessage(kTitle, text, kind); }

}  // namespace

void BeginDataCheck() {
  EngineTable& table = InstalledEngineTable();
  // Copy before replacing: the wrappers capture nothing and find the real rows here. A second call
  // before EndDataCheck would save the wrappers themselves, which would then call each other
  // without end.
  gCheck.before = table;
  gCheck.active = true;
  gCheck.firstBad[0] = 0;
  table.LoadGraphFromFile = [](const char* path) {
    return Checked(path, [path] { return gCheck.before.LoadGraphFromFile(path); });
  };
  table.LoadDivGraphFromFile = [](const char* path, int total, int columns, int rows, int w, int h,
                                  int32_t* handles) {
    return Checked(path,
                   [=] { return gCheck.before.LoadDivGraphFromFile(path, total, columns, rows, w, h, handles); });
  };
  table.CreateFontFromDataFile = [](const char* path, int edge) {
    return Checked(path, [=] { return gCheck.before.CreateFontFromDataFile(path, edge); });
  };
}

const char* EndDataCheck() {
  if (!gCheck.active) return nullptr;
  gCheck.active = false;
  EngineTable& table = InstalledEngineTable();
  table.LoadGraphFromFile = gCheck.before.LoadGraphFromFile;
  table.LoadDivGraphFromFile = gCheck.before.LoadDivGraphFromFile;
  table.CreateFontFromDataFile = gCheck.before.CreateFontFromDataFile;
  // The pointer leads into gCheck, so use it before the next BeginDataCheck or ResetFaultState
  // clears the text.
  return gCheck.firstBad[0] ? gCheck.firstBad : nullptr;
}

// A count, not a flag, so scopes can nest; failures are recorded again once the outermost ends.
OptionalData::OptionalData() { ++gCheck.optionalDepth; }

OptionalData::~OptionalData() { --gCheck.optionalDepth; }

void TellBadData(const char* path) {
  char text[512];
  std::snprintf(text, sizeof text,
                "The game's data file \"%s\" is missing or cannot be read.\n\n"
                "The game needs its complete \"sys\" folder in the folder it starts in. It will now close.",
                path);
  Tell(text, kGameMessageError);
}

void TellSaveKeptAside(const WChar* path, const char* why, const char* keptAs) {
  char file[kFolderUnits * 3];
  WideToUtf8(path, file, (int)sizeof file);
  char text[kFolderUnits * 3 + 512];
  if (keptAs) {
    std::snprintf(text, sizeof text,
                  "The save file \"%s\" is damaged (%s) and cannot be read.\n\n"
                  "It is kept as \"%s\" beside it; the game starts with its default settings.",
                  file, why, keptAs);
  } else {
    std::snprintf(text, sizeof text,
                  "The save file \"%s\" is damaged (%s) and cannot be read, nor be kept aside.\n\n"
                  "The game starts with its default settings; saving will replace the file.",
                  file, why);
  }
  Tell(text, kGameMessageWarning);
}

void NoteSaveNotWritten(const WChar* path) {
  if (gUnwritten[0] == 0) ReRaz::CopyWideStringSized(gUnwritten, sizeof gUnwritten, path);
}

void TellSaveNotWritten() {
  if (gUnwritten[0] == 0) return;
  char file[kFolderUnits * 3];
  WideToUtf8(gUnwritten, file, (int)sizeof file);
  char text[kFolderUnits * 3 + 256];
  std::snprintf(text, sizeof text,
                "The save file \"%s\" could not be written: the settings, keys and ranking of this session are not "
                "saved.\n\nThe game will now close.",
                file);
  Tell(text, kGameMessageError);
  // With the name cleared a second call shows nothing, and a later failure can be noted.
  gUnwritten[0] = 0;
}

void ResetFaultState() {
  gUnwritten[0] = 0;
  gCheck = DataCheck{};
}

}  // namespace Trelvo
