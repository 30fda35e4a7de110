// The game's one road into the engine and the platform: every engine function
// and Windows call the game makes is a row of TRELVO_ENGINE_CALLS, reached as
// eng::Name(...). The installed table is the real engine by default; tests
// install fakes of single rows (clock, input, sound, files) and read how often
// each row was called. Called by every module of game/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzBase.h"
#include "Files/RzFileStream.h"
#include "Input/RzInput.h"

namespace Trelvo {

using ReRaz::WChar;
using ReRaz::XInputPadState;
using ReRaz::NarrowFileInfoRecord;

// How a message of ShowGameMessage looks: a failure the game stops for, or
// a warning it goes on after.
enum GameMessageKind : int { kGameMessageError = 0, kGameMessageWarning = 1 };

// X(result, name, (parameters), (arguments))
#define TRELVO_ENGINE_CALLS(X)                                                                                        \
  /* engine life, time and messages */                                                                              \
  X(int, StartEngine, (), ())                                                                                       \
  X(int, StopEngine, (), ())                                                                                        \
  X(int, PumpEngineMessages, (), ())                                                                                \
  X(int, WaitMilliseconds, (int ms), (ms))                                                                          \
  X(int32_t, GetMillisecondClock, (), ())                                                                           \
  /* the music's beat stamps: the same clock through a row of their own */                                        \
  X(int32_t, GetBeatClock, (), ())                                                                                  \
  X(int32_t, GetRandomUpTo, (int32_t n), (n))                                                                      \
  X(int, SetLogFileOutput, (int flag), (flag))                                                                      \
  X(int, SetNarrowCharCode, (int code), (code))                                                                     \
  X(int, SetRunWhileInactive, (int flag), (flag))                                                                   \
  X(int, SetDirectInputEnabled, (int flag), (flag))                                                                 \
  X(int, AddLogNarrow, (const char* text), (text))                                                                  \
  /* the main window */                                                                                             \
  X(int, SetWindowTitle, (const char* title), (title))                                                              \
  X(int, SetWindowClassName, (const char* name), (name))                                                            \
  X(int, SetWindowIcon, (int resource), (resource))                                                                 \
  X(int, SelectWindowStyle, (int style, int flag), (style, flag))                                                   \
  X(int, SetEngineWindowSize, (int width, int height), (width, height))                                             \
  X(int, ChangeWindowMode, (int windowed), (windowed))                                                              \
  X(int, SetCatchMaximizeButton, (int flag), (flag))                                                                \
  X(int, CheckMaximizeButtonPressed, (int clear), (clear))                                                          \
  X(int, SetCloseButtonDestroysWindow, (int flag), (flag))                                                          \
  X(int, CheckCloseButtonPressed, (int clear), (clear))                                                             \
  X(int, SetCursorVisible, (int visible), (visible))                                                                \
  /* Windows calls on the main window (no window: no effect) */                                                     \
  X(int, ShowEngineWindow, (int command), (command))                                                                \
  X(int, SetEngineWindowStyles, (uint32_t exStyle, uint32_t style), (exStyle, style))                               \
  X(int, RefreshEngineWindowFrame, (), ())                                                                          \
  X(int, MakeEngineWindowTopmost, (), ())                                                                           \
  X(int, GetDesktopSize, (int* width, int* height), (width, height))                                                \
  /* per-user folders and raw files (the runtime library's files, no archives; a move never replaces a file) */     \
  X(int, GetAppDataFolder, (WChar* out, int units), (out, units))                                                   \
  X(int, MakeFolder, (const WChar* path), (path))                                                                   \
  X(int, SleepMs, (int ms), (ms))                                                                                   \
  X(int64_t, ReadRawFile, (const WChar* path, void* buffer, int64_t bytes), (path, buffer, bytes))                  \
  X(int, ReplaceRawFile, (const WChar* path, const void* data, int64_t bytes), (path, data, bytes))                 \
  X(int64_t, ReadRawFileNarrow, (const char* path, void* buffer, int64_t bytes), (path, buffer, bytes))             \
  X(int, ChooseMediaFile, (char* utf8Path, int bytes), (utf8Path, bytes))                                           \
  X(int, MoveRawFile, (const WChar* from, const WChar* to), (from, to))                                             \
  /* the game's own word to the player (a message box on Windows; kind: GameMessageKind) */                         \
  X(int, ShowGameMessage, (const char* title, const char* text, int kind), (title, text, kind))                     \
  /* the engine's file layer (archives may stand in for folders) */                                                 \
  X(int32_t, OpenFileHandleNarrow, (const char* path, int flag), (path, flag))                                      \
  X(int, ReadFileHandleLine, (char* buffer, int units, int32_t file), (buffer, units, file))                        \
  /* input */                                                                                                       \
  X(int, GetPadCount, (), ())                                                                                       \
  X(int, IsXInputPad, (int pad), (pad))                                                                             \
  X(int, GetXInputPadState, (int pad, XInputPadState* state), (pad, state))                                         \
  X(int, GetPadInputBits, (int pad), (pad))                                                                         \
  X(int, GetMouseButtonBits, (), ())                                                                                \
  X(int, QueryMousePosition, (int* x, int* y), (x, y))                                                              \
  /* the pointer on the screen, whatever the window does */                                                       \
  X(int, QueryCursorScreenPosition, (int* x, int* y), (x, y))                                                       \
  X(int, GetMouseWheelNotches, (int consume), (consume))                                                            \
  X(int, GetAllKeyStates, (uint8_t* keys), (keys))                                                                  \
  X(int, IsKeyDown, (int key), (key))                                                                               \
  X(int, StartPadVibration, (int pad, int power, int ms, int effect), (pad, power, ms, effect))                     \
  X(int, StopPadVibration, (int pad, int effect), (pad, effect))                                                    \
  /* sound */                                                                                                       \
  X(int, LoadSoundFromFile, (const char* path, int buffers, int share), (path, buffers, share))                     \
  X(int, StartSoundHandle, (int sound, int playType, int fromTop), (sound, playType, fromTop))                      \
  X(int, HaltSoundHandle, (int sound), (sound))                                                                     \
  X(int, SetSoundPan255, (int pan, int sound), (pan, sound))                                                        \
  X(int, SetSoundVolume255, (int volume, int sound), (volume, sound))                                               \
  X(int, SetNextPlayPan255, (int pan, int sound), (pan, sound))                                                     \
  X(int, SetNextPlayVolume255, (int volume, int sound), (volume, sound))                                            \
  X(int, LoadSoftSoundFromFile, (const char* path), (path))                                                         \
  X(int64_t, GetSoftSoundSampleCount, (int soft), (soft))                                                           \
  X(int, ReadSoftSoundSample, (int soft, int64_t index, int* left, int* right), (soft, index, left, right))          \
  X(int, MakeSoftSoundPlayerLike, (int soft), (soft))                                                               \
  X(int, AddSampleToSoftSoundPlayer, (int player, int left, int right), (player, left, right))                      \
  X(int, GetSoftSoundPlayerQueued, (int player, int flag), (player, flag))                                          \
  X(int, BeginSoftSoundPlayback, (int player), (player))                                                            \
  X(int, EndSoftSoundPlayback, (int player), (player))                                                              \
  X(int, ResetSoftSoundPlayer, (int player), (player))                                                              \
  /* graphs and the draw state */                                                                                   \
  X(int, SetScreenModeRequest, (int width, int height, int bits, int rate), (width, height, bits, rate))            \
  X(int, SetScreenModeChangeOption, (int flag), (flag))                                                             \
  X(int, SetPremultipliedAlphaOnLoad, (int flag), (flag))                                                           \
  X(int, SetFilterOptionInverted, (int flag), (flag))                                                               \
  X(int, SetBlendModeParam, (int mode, int param), (mode, param))                                                   \
  X(int, SetDrawTarget, (int32_t graph), (graph))                                                                   \
  X(int, ClearDrawTarget, (), ())                                                                                   \
  X(int, FlipScreen, (), ())                                                                                        \
  X(uint32_t, MakeScreenColorValue, (int r, int g, int b), (r, g, b))                                               \
  X(int32_t, LoadGraphFromFile, (const char* path), (path))                                                         \
  X(int, LoadDivGraphFromFile,                                                                                      \
    (const char* path, int total, int columns, int rows, int width, int height, int32_t* handles),                 \
    (path, total, columns, rows, width, height, handles))                                                           \
  X(int32_t, CreateSubRectGraph, (int x, int y, int width, int height, int32_t graph), (x, y, width, height, graph)) \
  X(int, QueryGraphSize, (int32_t graph, int32_t* width, int32_t* height), (graph, width, height))                  \
  X(int32_t, CreateDrawableGraph, (int width, int height, int alpha), (width, height, alpha))                       \
  /* a graph deleted with a lost device, its owner told through the flag */                                        \
  X(int, SetDeleteGraphOnDeviceLost, (int32_t graph, int flag), (graph, flag))                                      \
  X(int, SetGraphLostFlagPointer, (int32_t graph, int32_t* flag), (graph, flag))                                    \
  X(int, DeleteEngineHandle, (int32_t handle), (handle))                                                            \
  X(int, DrawGraphRotatedAboutCentre,                                                                               \
    (int x, int y, int cx, int cy, double scale, double angle, int32_t graph, int transparent, int reverseX,        \
     int reverseY),                                                                                                 \
    (x, y, cx, cy, scale, angle, graph, transparent, reverseX, reverseY))                                           \
  X(int, DrawGraphRotatedScaledXY,                                                                                  \
    (int x, int y, int cx, int cy, double scaleX, double scaleY, double angle, int32_t graph, int transparent,      \
     int reverseX, int reverseY),                                                                                   \
    (x, y, cx, cy, scaleX, scaleY, angle, graph, transparent, reverseX, reverseY))                                  \
  X(int, DrawGraphStretched, (int x1, int y1, int x2, int y2, int32_t graph, int transparent),                      \
    (x1, y1, x2, y2, graph, transparent))                                                                           \
  X(int, DrawRectangle, (int x1, int y1, int x2, int y2, uint32_t colour, int fill), (x1, y1, x2, y2, colour, fill)) \
  X(int, ApplyGraphFilter,                                                                                          \
    (int32_t graph, int type, int a, int b, int c, int d, int e), (graph, type, a, b, c, d, e))                     \
  /* the world's draws, layer edits and stage files */                                                               \
  X(int, DrawGraphRotatedAboutCentreFloat,                                                                          \
    (float x, float y, float cx, float cy, double scale, double angle, int32_t graph, int transparent, int reverseX, \
     int reverseY),                                                                                                 \
    (x, y, cx, cy, scale, angle, graph, transparent, reverseX, reverseY))                                           \
  X(int, DrawGraphRotatedScaledXYFloat,                                                                             \
    (float x, float y, float cx, float cy, double scaleX, double scaleY, double angle, int32_t graph,               \
     int transparent, int reverseX, int reverseY),                                                                  \
    (x, y, cx, cy, scaleX, scaleY, angle, graph, transparent, reverseX, reverseY))                                  \
  X(int, DrawGraphPartRotatedAboutCentre,                                                                           \
    (float x, float y, int sx, int sy, int w, int h, float cx, float cy, double scaleX, double scaleY, double angle, \
     int32_t graph, int transparent, int reverseX, int reverseY),                                                   \
    (x, y, sx, sy, w, h, cx, cy, scaleX, scaleY, angle, graph, transparent, reverseX, reverseY))                    \
  X(int, DrawGraphAtPoint, (int x, int y, int32_t graph, int transparent), (x, y, graph, transparent))              \
  X(int, SetAddedDrawColor, (int r, int g, int b), (r, g, b))                                                       \
  X(int, SetDrawBright, (int r, int g, int b), (r, g, b))                                                           \
  X(int, ApplyGraphBlend,                                                                                           \
    (int32_t graph, int32_t blendGraph, int ratio, int type, int s0, int s1, int s2, int s3),                       \
    (graph, blendGraph, ratio, type, s0, s1, s2, s3))                                                               \
  X(int64_t, ReadEngineFile, (const char* path, void* buffer, int64_t bytes), (path, buffer, bytes))                \
  /* fonts and text (texts already formatted, narrow strings are UTF-8) */                                          \
  X(int32_t, CreateFontFromDataFile, (const char* path, int edge), (path, edge))                                    \
  X(int32_t, CreateFontHandle,                                                                                      \
    (const char* face, int size, int thickness, int type, int charSet, int edge),                                  \
    (face, size, thickness, type, charSet, edge))                                                                   \
  X(int, GetFontHandleSize, (int32_t font), (font))                                                                 \
  X(int, SetFontLineHeight, (int height, int32_t font), (height, font))                                             \
  X(int, SetDefaultFontSize, (int size), (size))                                                                    \
  X(int, SetFontCachePremultipliedAlpha, (int flag), (flag))                                                        \
  X(int, DrawScaledTextWithFont,                                                                                    \
    (int x, int y, double scaleX, double scaleY, const char* text, uint32_t colour, int32_t font),                 \
    (x, y, scaleX, scaleY, text, colour, font))                                                                     \
  X(int, DrawTextWithFont, (int x, int y, const char* text, uint32_t colour, int32_t font), (x, y, text, colour, font)) \
  /* background media: files, searches, asynchronous loads, movies and streamed sounds */                          \
  X(int64_t, ReadRawFileUtf8, (const char* path, void* buffer, int64_t bytes), (path, buffer, bytes))              \
  X(int, ReplaceRawFileNarrow, (const char* path, const void* data, int64_t bytes), (path, data, bytes))            \
  X(uintptr_t, FindFirstFileUtf8, (const char* pattern, NarrowFileInfoRecord* info), (pattern, info))               \
  X(int, FindNextFileUtf8, (uintptr_t find, NarrowFileInfoRecord* info), (find, info))                              \
  X(int, CloseFileSearch, (uintptr_t find), (find))                                                                 \
  X(int, SetFileHandleCode, (int32_t file, int code), (file, code))                                                 \
  X(int, ReadFileHandleByte, (int32_t file), (file))                                                                \
  X(int, RewindFileHandle, (int32_t file), (file))                                                                  \
  X(int, IsFileHandleAtEnd, (int32_t file), (file))                                                                 \
  X(int, CloseFileHandle, (int32_t file), (file))                                                                   \
  X(int, SetASyncLoading, (int flag), (flag))                                                                       \
  X(int, QueryHandleLoading, (int32_t handle), (handle))                                                            \
  X(int, SetSoundDataKind, (int kind), (kind))                                                                      \
  X(int, QuerySoundPlaying, (int sound), (sound))                                                                   \
  X(int64_t, GetSoundTotalMs, (int sound), (sound))                                                                 \
  X(int64_t, GetSoundCurrentMs, (int sound), (sound))                                                               \
  X(int, SetSoundCurrentMs, (int64_t ms, int sound), (ms, sound))                                                   \
  X(int, PlayGraphMovie, (int32_t graph, int playType), (graph, playType))                                          \
  X(int, PauseGraphMovie, (int32_t graph), (graph))                                                                 \
  X(int, SeekGraphMovieTime, (int32_t graph, int ms), (graph, ms))                                                  \
  X(int, SeekGraphMovieFrame, (int32_t graph, int frame), (graph, frame))                                           \
  X(int, SetGraphMovieSpeed, (int32_t graph, double speed), (graph, speed))                                         \
  X(int, GetGraphMovieTimeMs, (int32_t graph), (graph))                                                             \
  X(int, GetGraphMoviePlayState, (int32_t graph), (graph))                                                          \
  X(int, GetGraphMovieTotalFrames, (int32_t graph), (graph))                                                        \
  X(int, GetGraphMovieFrameTime, (int32_t graph), (graph))                                                          \
  X(int, SetGraphMovieVolume, (int volume, int32_t graph), (volume, graph))                                         \
  X(int, DrawGraphToQuad, (int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int32_t graph, int transparent), \
    (x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent))                                                           \
  X(int, GetTextWidthWithFont, (const char* text, int32_t font), (text, font))                                      \
  X(int, DrawEdgedScaledText,                                                                                       \
    (int x, int y, double scaleX, double scaleY, const char* text, uint32_t colour, int32_t font, uint32_t edge),   \
    (x, y, scaleX, scaleY, text, colour, font, edge))

// Gives each row of TRELVO_ENGINE_CALLS a number, counted from 0 in list order: StartEngine is 0,
// StopEngine 1, PumpEngineMessages 2, WaitMilliseconds 3, GetMillisecondClock 4 and GetBeatClock
// 5. The number is the row's index in gEngineCalls and in the name array of EngineCallName; that
// array is built from the same list, so the two cannot drift apart. Inserting a row shifts the
// numbers of those after it, so use the enumerators and not a number kept from another build. The
// enum is scoped, which keeps its names apart from the functions of the same names in eng.
enum class EngineCall : int {
// Of the four parts of a row, only the name is used here; the comma after it makes one enumerator
// per row. The other parts still have to be accepted, because the list hands all four to whatever
// macro it is given. The parameter and argument lists are wrapped in parentheses, so the commas
// inside them do not split a row into more macro arguments. TRELVO_ROW is a throwaway name,
// defined, used and undefined at each expansion, so that the next one can give it another body
// without a redefinition clash.
#define TRELVO_ROW(R, N, P, A) N,
  // The last row's expansion ends in a comma too, so Count follows it and takes the next number,
  // which is the number of rows. Count is therefore a bound and no row: it sizes gEngineCalls,
  // EngineCallName answers "?" for it, and passing it to EngineCallCount would read one element
  // past the array. No row may be called Count, since the enumerator would then exist twice. The
  // notes between the rows of the list must stay in the block form, because a line comment would
  // run on through the joined lines and swallow the rows below it.
  TRELVO_ENGINE_CALLS(TRELVO_ROW)
#undef TRELVO_ROW
      Count
};

// One function pointer per row and nothing else. That makes the table a plain block that
// DefaultEngineTable can zero with memset, fill through BindEngineRows and BindPlatformRows, and
// hand out to be copied into gEngine by assignment. A lambda can be stored in a field if it
// captures nothing, so a fake that has to remember something keeps it in a static or global
// variable. The field's type carries the row's full signature, so a fake with the wrong parameter
// types does not compile. The eng functions call through a field without testing it for null.
struct EngineTable {
// Result type and parameter list form the pointer type, with the row's name as the field name. The
// row WaitMilliseconds becomes int(*WaitMilliseconds) (int ms); and a row with empty lists, such
// as FlipScreen, becomes int(*FlipScreen) (); which in C++ takes no arguments. The argument list A
// has no use here, since nothing is called. Types such as WChar, XInputPadState and
// NarrowFileInfoRecord are found through the using declarations above, so a row with a new engine
// type needs that type visible in Trelvo before this point.
#define TRELVO_ROW(R, N, P, A) R(*N) P;
  // A new row appears by itself here, in the enum, in the name array and as an eng function, but
  // its pointer does not: it has to be assigned in BindEngineRows or BindPlatformRows. Leaving
  // that out still compiles. The memset in DefaultEngineTable then leaves the field null, and the
  // first call of the row through eng goes through a null pointer. BindPlatformRows runs second,
  // so if both functions set the same row, the platform's pointer is the one that stays.
  TRELVO_ENGINE_CALLS(TRELVO_ROW)
#undef TRELVO_ROW
};

// The real engine (Windows) or the host's stand-in (host build: no window,
// no input, no sound; graphs through the engine's front-end).
const EngineTable& DefaultEngineTable();
// The table in force; tests change single rows and put the default back.
EngineTable& InstalledEngineTable();
// Assigns the whole default table over gEngine, so all replaced rows go back in one step, and a
// fake meant to survive has to be installed again. gEngine stays the same object: a reference
// taken earlier from InstalledEngineTable remains valid and now shows the default rows. The
// default is a function-local static, built on the first request and returned as const, so editing
// the installed copy does not change it. The call counts are left as they are;
// ResetEngineCallCounts clears those.
void RestoreDefaultEngineTable();
// How often each row was called since the last reset.
uint64_t EngineCallCount(EngineCall call);
// Zeroes the counters of all rows with one memset over the array and leaves the installed table
// alone, so fakes stay in place. There is no reset for a single row: a test that watches one row
// either resets everything first or compares two readings. For example, with 7 calls of FlipScreen
// counted, a reset brings its EngineCallCount to 0 and the next call makes it 1; without the reset
// the same call would read 8, a difference of 1 from the earlier 7.
void ResetEngineCallCounts();
// The name of a row, for logs of fakes.
const char* EngineCallName(EngineCall call);

namespace detail {
// The table in force, read anew by each eng function on each call, so a row changed through
// InstalledEngineTable takes effect from the next call on. It has to be visible in the header
// because the inline functions below read it. Its first value is a copy of the default table, made
// while the program's globals are being set up, and the order of that between source files is not
// fixed. Until then its fields are null, so no global object's constructor may rely on an eng
// function. No lock guards the table: change rows while no other thread is calling.
extern EngineTable gEngine;
// One counter per row, indexed by the EngineCall number, so WaitMilliseconds uses element 3. The
// cast is needed because a scoped enum does not turn into an integer by itself. With static
// storage and no initializer, the array starts at zero before any code runs. The increments are
// ordinary ones, not atomic, so exact numbers depend on the calls coming from one thread at a
// time. What is counted is the call through eng: a pointer taken from InstalledEngineTable or
// DefaultEngineTable and called directly leaves the counter as it was.
extern uint64_t gEngineCalls[static_cast<int>(EngineCall::Count)];
}  // namespace detail

namespace eng {
// Builds the function the game calls as eng::Name. P is the parameter list with types and A the
// same names without them, so both lists of a row must name the same parameters in the same order;
// two int arguments swapped in A would compile and reach the engine the wrong way round.
// WaitMilliseconds(16) adds 1 to element 3 and then calls gEngine.WaitMilliseconds(16). Counting
// comes before the call, so a fake that reads its own count finds the current call already
// included. The row's result is handed back unchanged.
#define TRELVO_ROW(R, N, P, A)                                   \
  inline R N P {                                                 \
    ++detail::gEngineCalls[static_cast<int>(EngineCall::N)];     \
    return detail::gEngine.N A;                                  \
  }
// The functions are inline because more than one source file includes this header; ordinary
// definitions would then clash at link time. A fake that wants the real row underneath calls
// DefaultEngineTable().Name, which bypasses both the installed table and the counter. Calling
// eng::Name from the fake of the same row would fetch the fake again and recurse without end.
// Nothing is checked here, neither pointer nor arguments, so what a bad handle does is up to the
// row behind it. Row names must be unique: two overloads of one name would clash in the enum and
// in the table.
TRELVO_ENGINE_CALLS(TRELVO_ROW)
#undef TRELVO_ROW
}  // namespace eng

}  // namespace Trelvo
