// Rows of the engine table served by the engine's portable modules: the
// graphics front-end, images, files, the log, text codes, the clock, fonts
// and sound handles. Both
// builds bind them the same way; the host build draws into whatever back end
// its tests install.
#include <cstdarg>

#include "EnginePort.h"
#include "Core/RzASyncLoad.h"
#include "Image/RzBaseImage.h"
#include "Core/RzCharCode.h"
#include "Core/RzClock.h"
#include "Font/RzFont.h"
#include "Files/RzFileHandle.h"
#include "Files/RzFileStream.h"
#include "Filter/RzFilter.h"
#include "Graphics/RzGraphics.h"
#include "Core/RzHandle.h"
#include "Image/RzImageDecode.h"
#include "Core/RzLog.h"
#include "Sound/RzSound.h"
#include "Core/RzRandom.h"
#include "ShellState.h"

namespace Trelvo {

// Fills the rows the portable engine modules serve; DefaultEngineTable calls it on a zeroed table,
// before BindPlatformRows. The lambdas capture nothing, so each converts to the plain pointer of
// its field, and most hand their arguments on unchanged. The bodies name ReRaz:: in full: one that
// called the eng function of its own name would come back through the installed table into itself.
// Rows not set here, such as the window, pad and raw file ones, stay null until BindPlatformRows
// sets them.
void BindEngineRows(EngineTable* t) {
  t->GetMillisecondClock = [] { return ReRaz::GetMillisecondClock(); };
  // Reads the same clock as GetMillisecondClock by default. As a row of its own it has its own
  // counter and can be replaced alone, so a test can steer the beat while the general clock runs
  // on, or the reverse.
  t->GetBeatClock = [] { return ReRaz::GetMillisecondClock(); };
  t->GetRandomUpTo = [](int32_t n) { return ReRaz::GetRandomUpTo(n); };
  t->SetLogFileOutput = [](int flag) { return ReRaz::SetLogFileOutput(flag); };
  t->AddLogNarrow = [](const char* text) { return ReRaz::AddLogNarrow(text); };
  t->SetNarrowCharCode = [](int code) { return ReRaz::SetNarrowCharCode(code); };
  t->OpenFileHandleNarrow = [](const char* path, int flag) { return ReRaz::OpenFileHandleNarrow(path, flag); };
  t->ReadFileHandleLine = [](char* buffer, int units, int32_t file) {
    return ReRaz::ReadFileHandleLine(buffer, units, file);
  };
  t->SetScreenModeRequest = [](int w, int h, int bits, int rate) {
    return ReRaz::SetScreenModeRequest(w, h, bits, rate);
  };
  t->SetScreenModeChangeOption = [](int flag) { return ReRaz::SetScreenModeChangeOption(flag); };
  t->SetPremultipliedAlphaOnLoad = [](int flag) { return ReRaz::SetPremultipliedAlphaOnLoad(flag); };
  // The flag goes unchanged to the engine's linear sampling switch; in spite of the row's name,
  // nothing is inverted on the way.
  t->SetFilterOptionInverted = [](int flag) { return ReRaz::SetFilterLinearSampling(flag); };
  t->SetBlendModeParam = [](int mode, int param) { return ReRaz::SetBlendModeParam(mode, param); };
  t->SetDrawTarget = [](int32_t graph) { return ReRaz::SetDrawTarget(graph); };
  t->ClearDrawTarget = [] { return ReRaz::ClearDrawTarget(nullptr); };
  t->FlipScreen = [] { return ReRaz::FlipScreen(); };
  t->MakeScreenColorValue = [](int r, int g, int b) { return ReRaz::MakeScreenColorValue(r, g, b); };
  t->LoadGraphFromFile = [](const char* path) { return ReRaz::LoadGraphFromFile(path, 0); };
  // No length of the handles array is passed besides total, so the caller sizes the array by that:
  // a strip of 10 images needs ten elements.
  t->LoadDivGraphFromFile = [](const char* path, int total, int columns, int rows, int w, int h, int32_t* handles) {
    return ReRaz::LoadDivGraphFromFile(path, total, columns, rows, w, h, handles, 0);
  };
  t->CreateSubRectGraph = [](int x, int y, int w, int h, int32_t graph) {
    return ReRaz::CreateSubRectGraph(x, y, w, h, graph);
  };
  t->QueryGraphSize = [](int32_t graph, int32_t* w, int32_t* h) { return ReRaz::QueryGraphSize(graph, w, h); };
  t->CreateDrawableGraph = [](int w, int h, int alpha) { return ReRaz::CreateDrawableGraph(w, h, alpha); };
  t->SetDeleteGraphOnDeviceLost = [](int32_t graph, int flag) { return ReRaz::SetDeleteGraphOnDeviceLost(graph, flag); };
  // The engine receives the address of the flag and not a copy of its value, so the integer must
  // stay where it is for as long as the graph may be lost.
  t->SetGraphLostFlagPointer = [](int32_t graph, int32_t* flag) { return ReRaz::SetGraphLostFlagPointer(graph, flag); };
  t->DeleteEngineHandle = [](int32_t handle) { return ReRaz::DeleteEngineHandle(handle); };
  t->DrawGraphRotatedAboutCentre = [](int x, int y, int cx, int cy, double scale, double angle, int32_t graph,
                                      int transparent, int reverseX, int reverseY) {
    return ReRaz::DrawGraphRotatedAboutCentre(x, y, cx, cy, scale, angle, graph, transparent, reverseX, reverseY);
  };
  // Scales width and height apart, where the row above has one scale for both. The two scales and
  // the angle are neighbouring doubles, so a swapped pair compiles without a word.
  t->DrawGraphRotatedScaledXY = [](int x, int y, int cx, int cy, double sx, double sy, double angle, int32_t graph,
                                   int transparent, int reverseX, int reverseY) {
    return ReRaz::DrawGraphRotatedScaledXY(x, y, cx, cy, sx, sy, angle, graph, transparent, reverseX, reverseY);
  };
  t->DrawGraphStretched = [](int x1, int y1, int x2, int y2, int32_t graph, int transparent) {
    return ReRaz::DrawGraphStretched(x1, y1, x2, y2, graph, transparent);
  };
  t->DrawRectangle = [](int x1, int y1, int x2, int y2, uint32_t colour, int fill) {
    return ReRaz::DrawRectangle(x1, y1, x2, y2, colour, fill);
  };
  // Five parameters go out whatever the filter type is. A function pointer has one fixed
  // signature, so the caller has to fill each slot.
  t->ApplyGraphFilter = [](int32_t graph, int type, int a, int b, int c, int d, int e) {
    return ReRaz::ApplyGraphFilter(graph, type, a, b, c, d, e);
  };

  // The float rows keep fractions of position and centre that the int rows lose at the call: an x
  // of 10.75 arrives here as 10.75 and at DrawGraphRotatedAboutCentre as 10. Scale and angle are
  // doubles in both.
  t->DrawGraphRotatedAboutCentreFloat = [](float x, float y, float cx, float cy, double scale, double angle,
                                           int32_t graph, int transparent, int reverseX, int reverseY) {
    return ReRaz::DrawGraphRotatedAboutCentreFloat(x, y, cx, cy, scale, angle, graph, transparent, reverseX,
                                                   reverseY);
  };
  t->DrawGraphRotatedScaledXYFloat = [](float x, float y, float cx, float cy, double sx, double sy, double angle,
                                        int32_t graph, int transparent, int reverseX, int reverseY) {
    return ReRaz::DrawGraphRotatedScaledXYFloat(x, y, cx, cy, sx, sy, angle, graph, transparent, reverseX, reverseY);
  };
  t->DrawGraphPartRotatedAboutCentre = [](float x, float y, int sx, int sy, int w, int h, float cx, float cy,
                                          double scaleX, double scaleY, double angle, int32_t graph, int transparent,
                                          int reverseX, int reverseY) {
    return ReRaz::DrawGraphPartRotatedAboutCentre(x, y, sx, sy, w, h, cx, cy, scaleX, scaleY, angle, graph,
                                                  transparent, reverseX, reverseY);
  };
  t->DrawGraphAtPoint = [](int x, int y, int32_t graph, int transparent) {
    return ReRaz::DrawGraphAtPoint(x, y, graph, transparent);
  };
  t->SetAddedDrawColor = [](int r, int g, int b) { return ReRaz::SetAddedDrawColor(r, g, b); };
  t->SetDrawBright = [](int r, int g, int b) { return ReRaz::SetBrightColor(r, g, b); };
  t->ApplyGraphBlend = [](int32_t graph, int32_t blendGraph, int ratio, int type, int s0, int s1, int s2, int s3) {
    return ReRaz::ApplyGraphBlend(graph, blendGraph, ratio, type, s0, s1, s2, s3);
  };
  // Reads up to the given number of bytes into the caller's buffer and returns the number read, or
  // -1 if the file cannot be opened. The return type is written out because -1 is an int and the
  // count an int64_t, which cannot be deduced as one type. No end mark is added, so a caller that
  // wants text leaves room and sets it. A longer file is cut without notice: 5000 bytes into a
  // buffer of 4096 give 4096, the same as a file of exactly that size.
  t->ReadEngineFile = [](const char* path, void* buffer, int64_t bytes) -> int64_t {
    ReRaz::WChar wide[512];
    // The array starts uninitialised and the next call appends, so the text has to be made empty
    // first; otherwise the append would start from leftover stack contents.
    wide[0] = 0;
    AppendAscii(wide, 512, path);
    ReRaz::FileStream stream = ReRaz::OpenFileStream(wide, 0, 1, 0);
    // The -1 keeps a failed open apart from an empty file, which gives 0. Nothing is open at this
    // point, so leaving early needs no close.
    if (!stream) return -1;
    // Element size 1 makes the result a count of bytes. The requested number must not be negative:
    // cast to size_t, -1 would become the largest possible count.
    const size_t got = ReRaz::ReadFileStream(buffer, 1, (size_t)bytes, stream);
    ReRaz::CloseFileStream(stream);
    return (int64_t)got;
  };

  // Fonts: the game's texts are UTF-8 (the narrow code set at start-up);
  // no edge colour, horizontal.
  t->CreateFontFromDataFile = [](const char* path, int edge) { return ReRaz::CreateFontFromDataFile(path, edge); };
  t->CreateFontHandle = [](const char* face, int size, int thickness, int type, int charSet, int edge) {
    return ReRaz::CreateFontHandle(face, size, thickness, type, charSet, edge, 0, -1);
  };
  t->GetFontHandleSize = [](int32_t font) { return ReRaz::GetFontHandleSize(font); };
  t->SetFontLineHeight = [](int height, int32_t font) { return ReRaz::SetFontLineHeight(height, font); };
  t->SetDefaultFontSize = [](int size) { return ReRaz::SetDefaultFontSize(size); };
  t->SetFontCachePremultipliedAlpha = [](int flag) { return ReRaz::SetFontCachePremultipliedAlpha(flag); };
  t->DrawScaledTextWithFont = [](int x, int y, double sx, double sy, const char* text, uint32_t colour,
                                 int32_t font) {
    // DrawEdgedScaledText calls this same engine function; here the edge argument is fixed at 0,
    // there the caller supplies it.
    return ReRaz::DrawScaledTextWithFont(x, y, sx, sy, text, colour, font, 0, 0);
  };
  t->DrawTextWithFont = [](int x, int y, const char* text, uint32_t colour, int32_t font) {
    return ReRaz::DrawTextWithFontConverted(x, y, text, colour, font, 0, 0);
  };

  // Sound effects through the engine's sound handles.
  t->LoadSoundFromFile = [](const char* path, int buffers, int share) {
    return ReRaz::LoadSoundFromFile(path, buffers, share);
  };
  t->StartSoundHandle = [](int sound, int playType, int fromTop) {
    return ReRaz::StartSoundHandle(sound, playType, fromTop);
  };
  t->HaltSoundHandle = [](int sound) { return ReRaz::HaltSoundHandle(sound, 0); };
  t->SetSoundPan255 = [](int pan, int sound) { return ReRaz::SetSoundPan255(pan, sound); };
  t->SetSoundVolume255 = [](int volume, int sound) { return ReRaz::SetSoundVolume255(volume, sound); };
  t->SetNextPlayPan255 = [](int pan, int sound) { return ReRaz::SetNextPlayPan255(pan, sound); };
  t->SetNextPlayVolume255 = [](int volume, int sound) { return ReRaz::SetNextPlayVolume255(volume, sound); };

  // The background media's searches, subtitle files, loads and players.
  t->FindFirstFileUtf8 = [](const char* pattern, NarrowFileInfoRecord* info) {
    // The find handle travels through the table as an integer of pointer size, and the next two
    // rows cast it back. Callers must keep it whole, since storing it in an int could lose its
    // upper half in a 64-bit build, and pass it to CloseFileSearch when done.
    return (uintptr_t)ReRaz::FindFirstFileNarrow(pattern, info);
  };
  t->FindNextFileUtf8 = [](uintptr_t find, NarrowFileInfoRecord* info) {
    return ReRaz::FindNextFileNarrow((ReRaz::FileFind)find, info);
  };
  t->CloseFileSearch = [](uintptr_t find) { return ReRaz::CloseFileFind((ReRaz::FileFind)find); };
  t->SetFileHandleCode = [](int32_t file, int code) {
    return ReRaz::SetFileHandleCharCode(file, (ReRaz::CharCodeId)code);
  };
  t->ReadFileHandleByte = [](int32_t file) { return ReRaz::ReadFileHandleChar(file); };
  t->RewindFileHandle = [](int32_t file) { return ReRaz::SeekFileHandle(file, 0, ReRaz::kSeekSet); };
  t->IsFileHandleAtEnd = [](int32_t file) { return ReRaz::IsFileHandleAtEnd(file); };
  t->CloseFileHandle = [](int32_t file) { return ReRaz::CloseFileHandle(file); };
  // The row answers 0 in every case, so its result tells the caller nothing about the switch.
  t->SetASyncLoading = [](int flag) {
    ReRaz::SetASyncLoadEnabled(flag);
    return 0;
  };
  t->QueryHandleLoading = [](int32_t handle) { return ReRaz::IsHandleASyncLoading(handle); };
  t->SetSoundDataKind = [](int kind) { return ReRaz::SetSoundDataKindSetting(kind); };
  t->QuerySoundPlaying = [](int sound) { return ReRaz::QuerySoundPlaying(sound); };
  t->GetSoundTotalMs = [](int sound) { return ReRaz::GetSoundTotalTimeMs(sound); };
  t->GetSoundCurrentMs = [](int sound) { return ReRaz::GetSoundCurrentTimeMs(sound); };
  // The time comes before the handle here, the reverse of SeekGraphMovieTime below. Both are
  // integers, so a swap compiles.
  t->SetSoundCurrentMs = [](int64_t ms, int sound) { return ReRaz::SetSoundCurrentTimeMs(ms, sound); };
  t->PlayGraphMovie = [](int32_t graph, int playType) { return ReRaz::PlayGraphMovie(graph, playType); };
  t->PauseGraphMovie = [](int32_t graph) { return ReRaz::PauseGraphMovie(graph); };
  t->SeekGraphMovieTime = [](int32_t graph, int ms) { return ReRaz::SeekGraphMovieTime(graph, ms); };
  // Takes a frame number where the row above takes milliseconds. Both are int, so a 500 meant as
  // half a second would here ask for frame 500.
  t->SeekGraphMovieFrame = [](int32_t graph, int frame) { return ReRaz::SeekGraphMovieFrame(graph, frame); };
  t->SetGraphMovieSpeed = [](int32_t graph, double speed) { return ReRaz::SetGraphMovieSpeed(graph, speed); };
  t->GetGraphMovieTimeMs = [](int32_t graph) { return ReRaz::GetGraphMovieTimeMs(graph); };
  t->GetGraphMoviePlayState = [](int32_t graph) { return ReRaz::GetGraphMoviePlayState(graph); };
  t->GetGraphMovieTotalFrames = [](int32_t graph) { return ReRaz::GetGraphMovieTotalFrames(graph); };
  t->GetGraphMovieFrameTime = [](int32_t graph) { return ReRaz::GetGraphMovieFrameTime(graph); };
  // The volume comes first, as in the sound rows, while the other movie rows start with the graph.
  t->SetGraphMovieVolume = [](int volume, int32_t graph) { return ReRaz::SetGraphMovieVolume(volume, graph); };
  t->DrawGraphToQuad = [](int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int32_t graph,
                          int transparent) {
    return ReRaz::DrawGraphToQuad(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent);
  };
  t->GetTextWidthWithFont = [](const char* text, int32_t font) {
    return ReRaz::GetTextWidthWithFontConverted(text, -1, font, 0);
  };
  t->DrawEdgedScaledText = [](int x, int y, double sx, double sy, const char* text, uint32_t colour, int32_t font,
                              uint32_t edge) {
    return ReRaz::DrawScaledTextWithFont(x, y, sx, sy, text, colour, font, edge, 0);
  };

  // Music: the game feeds its parts into a soft-sound player itself.
  t->LoadSoftSoundFromFile = [](const char* path) { return ReRaz::LoadSoftSoundFromFile(path); };
  // The count bounds the index given to ReadSoftSoundSample: with 44100 samples the indexes run
  // from 0 to 44099.
  t->GetSoftSoundSampleCount = [](int soft) { return ReRaz::GetSoftSoundSampleCount(soft); };
  t->ReadSoftSoundSample = [](int soft, int64_t index, int* left, int* right) {
    return ReRaz::ReadSoftSoundSample(soft, index, left, right);
  };
  // Yields a player with a handle of its own. The rows below take that player and not the soft
  // sound it was made from.
  t->MakeSoftSoundPlayerLike = [](int soft) { return ReRaz::MakeSoftSoundPlayerLike(soft); };
  // Adds one left and right pair per call, so feeding 1000 samples through eng raises this row's
  // counter by 1000.
  t->AddSampleToSoftSoundPlayer = [](int player, int left, int right) {
    return ReRaz::AddSampleToSoftSoundPlayer(player, left, right);
  };
  // The game asks for the queue alone (flag 0).
  t->GetSoftSoundPlayerQueued = [](int player, int) { return ReRaz::GetSoftSoundPlayerQueued(player, nullptr); };
  t->BeginSoftSoundPlayback = [](int player) { return ReRaz::BeginSoftSoundPlayback(player); };
  t->EndSoftSoundPlayback = [](int player) { return ReRaz::EndSoftSoundPlayback(player); };
  t->ResetSoftSoundPlayer = [](int player) { return ReRaz::ResetSoftSoundPlayer(player); };
}

}  // namespace Trelvo
