// The engine's life cycle and its heartbeat. A program makes its settings,
// calls StartEngine once (the calling thread becomes the engine's main
// thread), calls PumpEngineMessages once a frame until it returns -1, and
// ends with StopEngine. Start-up brings every engine module up in a fixed
// order; shutdown takes them down in another, and restores the working
// folder the program had when it started the engine.
#pragma once

#include <cstdint>

#include "Core/RzBase.h"

namespace ReRaz {

// 0, or -1 (the engine's last error then tells why when it is a numbered
// start-up failure). A failed start leaves nothing of itself running.
int StartEngine();
// 0. Does nothing when the engine is not running.
int StopEngine();
// Both run under the engine API lock, taken by their callers.
int PerformEngineStartup();
int PerformEngineShutdown();

// Fatal exit: logs the text and a line feed, shuts the engine down and ends
// the process with exit code -1. Off the main thread the window cannot be
// taken down, so the process ends right after the log entry.
[[noreturn]] void AbortEngine(const WChar* text);          // wide code
[[noreturn]] void AbortEngineWithText(const char16_t* text);  // UTF-16
[[noreturn]] void AbortEngineWithFormat(const char16_t* format, ...);

int RequestEngineEnd();
int IsEngineEndRequested();
int ClearEngineEndRequest();
int IsEngineInitialized();
int IsEngineStarting();

// COM on the main thread: -1 when already done (Initialize) or not done
// (Terminate); a failed CoInitializeEx also gives -1.
int InitializeCOM();
int TerminateCOM();

// --- The message pump ---
// One pump under the engine API lock: -1 once the window's quit has been
// received (the program must end), else 0.
int PumpEngineMessages();
// The pump itself, also used by the engine's own waits.
int PumpWindowMessages();
// Waits the time, pumping while more than 4 ms remain and spinning the rest. 0.
int WaitMilliseconds(int milliseconds);
// Blocks, pumping, while the window is inactive or minimised (unless the
// program runs while inactive).
void WaitWhileWindowInactive();
int ShouldIdleWhileInactive();

}  // namespace ReRaz
