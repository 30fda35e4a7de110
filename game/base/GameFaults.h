// What the game tells its player when it cannot go on as asked: data that
// does not load at start-up, a save that cannot be written, a damaged save
// kept aside. The shipped game writes no log, so these are message boxes of
// the game's own. Called by start-up, the save files and the main loop.
#pragma once

#include "EnginePort.h"

namespace Trelvo {

// The program's exit codes besides 0.
enum class GameExit : int { EngineFailed = -1, BadData = 2, SaveFailed = 3 };

// From BeginDataCheck to EndDataCheck the engine rows that load images and
// fonts note the first file that does not load, and load nothing after it
// (a set of garbage images would take a minute of decode attempts).
void BeginDataCheck();
// The first file that did not load (nullptr: none); the rows go back to the
// ones installed before.
const char* EndDataCheck();
// While one lives, a file that does not load is no fault: the world's tables
// load an image per row, and rows without one are part of the data.
class OptionalData {
 public:
  OptionalData();
  ~OptionalData();
  OptionalData(const OptionalData&) = delete;
  OptionalData& operator=(const OptionalData&) = delete;
};

// The message boxes.
void TellBadData(const char* path);
// why: what is damaged ("1000 bytes, not 4000"); keptAs: the copy's name, or
// nullptr when the file could not be kept aside.
void TellSaveKeptAside(const WChar* path, const char* why, const char* keptAs);
// The first save not written since the start is named by TellSaveNotWritten.
void NoteSaveNotWritten(const WChar* path);
void TellSaveNotWritten();

// Back to the state at the start: no save noted, no data check (tests).
void ResetFaultState();

}  // namespace Trelvo
