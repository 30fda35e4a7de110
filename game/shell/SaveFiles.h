// The game's per-user save images and the display-size file: "save.dat" (the
// settings, ranking, key and pad assignment and the progress block),
// "ww_save.dat" (window mode and display choice) and "sys/sys.txt". Called by
// start-up (reads) and by the main loop's quit command (writes).
#pragma once

#include <cstdint>

namespace Trelvo {

constexpr int kSaveImageBytes = 4000;
constexpr int kWindowSaveBytes = 1000;
extern uint8_t SaveImage[kSaveImageBytes];
extern uint8_t WindowSaveImage[kWindowSaveBytes];

// A little-endian int32 of a save image.
int32_t ReadSaveInt(const uint8_t* image, int offset);

// Builds gGameFolder and gFeatureFolder under the application-data folder and
// creates them (results ignored: existing folders are fine).
void CreateUserFolders();
// Seeds WindowSaveImage with gWindowMode and gDisplayChoice and reads
// "ww_save.dat" over it when the file is whole (as "save.dat" below).
void ReadWindowSave();
// Reads "save.dat" into SaveImage and the settings globals when it is whole:
// exactly its 4000 bytes, every field within the values the game can use. A
// damaged file (another size, a field out of range) keeps the defaults: it is
// logged, moved aside to "<name>.bad", or "<name>.bad2".. when earlier copies
// are kept (so no later save overwrites it), and the player is told.
void ReadSettingsSave();
// SaveImage (as read) -> globals, and back; unlisted bytes are never touched.
void CopySaveImageToGlobals();
void CopyGlobalsToSaveImage();
// "sys/sys.txt" into gDisplaySizes: four lines, each taken within 100..9999.
void ReadDisplaySizes();
// The save of the quit command: "save.dat" and "ww_save.dat" (the borderless
// mode saved as framed), each written whole to a temporary file first. False
// when one could not be written (noted for TellSaveNotWritten).
bool WriteSaveFiles();

}  // namespace Trelvo
