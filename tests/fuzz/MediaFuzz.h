// The background media's fuzz targets share this: every engine row the
// feature reaches answers from memory (one in-memory file for the text
// readers and the raw read, no graphs, no sounds, searches that find
// nothing unless a target installs its own), so a run touches no disk.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "EnginePort.h"
#include "MediaState.h"

namespace rzfuzz {

inline const uint8_t* gData;
inline size_t gSize;
inline size_t gAt;

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// A NUL inside a field of kPathBytes.
inline bool Terminated(const char* field) { return std::memchr(field, 0, Trelvo::kPathBytes) != nullptr; }

inline void InstallRows(const uint8_t* data, size_t size) {
  using namespace Trelvo;
  gData = data;
  gSize = size;
  gAt = 0;
  EngineTable& t = InstalledEngineTable();
  t.AddLogNarrow = [](const char*) { return 0; };
  t.GetMillisecondClock = [] { return int32_t{1000}; };
  t.GetRandomUpTo = [](int32_t n) { return n > 0 ? n / 2 : 0; };
  t.ReadRawFileUtf8 = [](const char*, void* buffer, int64_t bytes) -> int64_t {
    const size_t n = gSize < (size_t)bytes ? gSize : (size_t)bytes;
    std::memcpy(buffer, gData, n);
    return (int64_t)n;
  };
  t.ReplaceRawFileNarrow = [](const char*, const void*, int64_t) { return 0; };
  t.OpenFileHandleNarrow = [](const char*, int) {
    gAt = 0;
    return int32_t{7};
  };
  t.SetFileHandleCode = [](int32_t, int) { return 0; };
  t.CloseFileHandle = [](int32_t) { return 0; };
  t.RewindFileHandle = [](int32_t) {
    gAt = 0;
    return 0;
  };
  t.IsFileHandleAtEnd = [](int32_t) { return gAt >= gSize ? 1 : 0; };
  t.ReadFileHandleByte = [](int32_t) { return gAt < gSize ? (int)gData[gAt++] : -1; };
  // Lines end at LF (a CR before it dropped); what does not fit the buffer
  // is read by the next call, as the engine's reader does.
  t.ReadFileHandleLine = [](char* buffer, int units, int32_t) {
    if (gAt >= gSize) return -1;
    int n = 0;
    while (gAt < gSize && gData[gAt] != '\n' && n + 1 < units) buffer[n++] = (char)gData[gAt++];
    if (gAt < gSize && gData[gAt] == '\n') ++gAt;
    if (n > 0 && buffer[n - 1] == '\r') --n;
    buffer[n] = 0;
    return n;
  };
  t.FindFirstFileUtf8 = [](const char*, NarrowFileInfoRecord*) { return ReRaz::kFindFailed; };
  t.FindNextFileUtf8 = [](uintptr_t, NarrowFileInfoRecord*) { return -1; };
  t.CloseFileSearch = [](uintptr_t) { return 0; };
  t.LoadGraphFromFile = [](const char*) { return int32_t{-1}; };
  t.LoadSoundFromFile = [](const char*, int, int) { return -1; };
  t.CreateSubRectGraph = [](int, int, int, int, int32_t) { return int32_t{-1}; };
  t.CreateDrawableGraph = [](int, int, int) { return int32_t{9}; };
  t.CreateFontHandle = [](const char*, int size, int, int, int, int) { return int32_t{size}; };
  t.GetFontHandleSize = [](int32_t font) { return (int)font; };
  t.GetTextWidthWithFont = [](const char* text, int32_t) { return 10 * (int)std::strlen(text); };
  t.QueryHandleLoading = [](int32_t) { return -1; };
  t.DeleteEngineHandle = [](int32_t) { return 0; };
  t.SetASyncLoading = [](int) { return 0; };
  t.SetSoundDataKind = [](int) { return 0; };
  t.QueryGraphSize = [](int32_t, int32_t* w, int32_t* h) {
    *w = *h = 1;
    return 0;
  };
  t.SetDrawTarget = [](int32_t) { return 0; };
  t.ClearDrawTarget = [] { return 0; };
  t.SetBlendModeParam = [](int, int) { return 0; };
  t.MakeScreenColorValue = [](int, int, int) { return uint32_t{0}; };
  t.DrawGraphRotatedAboutCentre = [](int, int, int, int, double, double, int32_t, int, int, int) { return 0; };
  t.DrawGraphRotatedScaledXY = [](int, int, int, int, double, double, double, int32_t, int, int, int) { return 0; };
  t.DrawGraphAtPoint = [](int, int, int32_t, int) { return 0; };
  t.DrawGraphToQuad = [](int, int, int, int, int, int, int, int, int32_t, int) { return 0; };
  t.DrawRectangle = [](int, int, int, int, uint32_t, int) { return 0; };
  t.DrawScaledTextWithFont = [](int, int, double, double, const char*, uint32_t, int32_t) { return 0; };
  t.DrawEdgedScaledText = [](int, int, double, double, const char*, uint32_t, int32_t, uint32_t) { return 0; };
}

}  // namespace rzfuzz
