// The system report written to the log at start-up (processor count,
// operating system, instruction sets, processor speed and name) and the
// clipboard's text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

// Operating-system codes: 0 Win32s and unlisted NT versions, 1 Windows 95,
// 2 98, 3 Me, 260 NT 3.51, 261 NT 4.0, 262 2000, 263 XP, 264 Vista, 265 7,
// 266 8, 267 8.1, 268 10, 269 11 (build 22000 or later).
enum : int32_t {
  kOsWindows2000 = 262,
  kOsWindowsVista = 264,
  kOsWindows10 = 268,
  kOsWindows11 = 269,
};

struct SystemInformation {
  int32_t logicalProcessors;
  int32_t osCode;
  int32_t hasMmx;
  int32_t hasSse;
  int32_t hasSse2;
  int32_t hasTimeStampCounter;
  int64_t cyclesPerSecond;  // measured over 100 ms
  int32_t clockMhz;
  WChar processorName[256];  // the brand string, empty when the processor has none
};

// Logs the report and stores what it found. 0.
int LogSystemInformation();
const SystemInformation& GetSystemInformation();
// The operating-system code; line (size in bytes) gets the report's line,
// "Windows" and the version's name, with the build and service pack when known.
int32_t DetectOperatingSystem(WChar* line, size_t size);

// Reads the clipboard's Unicode text. A null buffer or a negative size only
// measures: the clipboard block's byte size plus 1. Otherwise copies at most
// size bytes, terminated, and returns 0. -1 when the clipboard cannot be
// opened or holds no Unicode text.
int ReadClipboardText(WChar* buffer, int size);
// Puts the text on the clipboard; 0, or -1 for a null text.
int WriteClipboardText(const char16_t* text);
// The same with the clipboard's owner window given (null: the calling task).
int ReadClipboardTextCore(void* window, WChar* buffer, int size);
int WriteClipboardTextCore(void* window, const char16_t* text);

}  // namespace ReRaz
