// The Live2D facility: the Live2DModel handle type (20), the binding of the
// outside Live2D core library (loaded at start-up from the program's folder,
// its 36 entry points looked up, none called), the shader archive of the
// active renderer, and the start-up and release of the framework statics.
// Engine start-up and shutdown and the graphics shutdown call in here.
#pragma once

#include <cstdint>

#include "Files/RzArchive.h"
#include "Core/RzBase.h"
#include "Core/RzHandle.h"
#include "Live2D/RzLive2DCoreNames.h"

namespace ReRaz {

constexpr int kLive2DModelHandleType = 20;
constexpr int32_t kLive2DModelMaxCount = 32768;
constexpr int kLive2DCoreEntryCount = 36;
constexpr size_t kLive2DPathUnits = 1024;

struct D_FrameworkObject;

struct Live2DModelRecord {
  HandleRecordHeader header;
  uint64_t reserved;
  float scaleX, scaleY;
  int32_t state;
  int32_t index;  // -1
  D_FrameworkObject* model;  // owned
};

struct Live2DStringTable;

struct Live2DSystemState {
  int32_t started;
  int32_t direct3D11;
  Live2DStringTable* strings;
  ArchiveRecord archive;
  void* archiveImage;
};

enum : int {
#define RZ_LIVE2D_ENTRY_INDEX(N, Name, Decorated, PlainSep, DecoratedSep) kLive2D_##Name = N - 1,
  RZ_LIVE2D_CORE_ENTRIES(RZ_LIVE2D_ENTRY_INDEX)
#undef RZ_LIVE2D_ENTRY_INDEX
};

struct Live2DCoreLibrary {
  void* module;
  // Empty: "Live2DCubismCore.dll" in the program's folder. Else an absolute
  // path (a relative one does not load).
  WChar path[kLive2DPathUnits];
  void* plain[kLive2DCoreEntryCount];
  void* decorated[kLive2DCoreEntryCount];
};

Live2DSystemState& GetLive2DSystemState();
Live2DCoreLibrary& GetLive2DCoreLibrary();

int InitializeLive2D();
int TerminateLive2D();
int DeleteAllLive2DModels();
int InitLive2DModelRecord(HandleRecordHeader* record);
int ReleaseLive2DModelRecord(HandleRecordHeader* record);
int SetupLive2DRuntime();
int TerminateLive2DRuntime();
int LoadLive2DCoreLibrary();
int UnloadLive2DCoreLibrary();
// decodedFlag may be null; text is the stored archive text of capacity bytes
// (decoded in place on its first use, when the flag is 0).
int OpenLive2DShaderArchive(int32_t* decodedFlag, char* text, size_t capacity);

// A stored shader archive: a base64 text block in writable storage (its
// bytes, terminator not counted), holding the LZ block once decoded.
struct Live2DStoredArchive {
  char* text;
  size_t capacity;
  int32_t decoded;
};
// The renderer's archive (1 Direct3D 9, 2 Direct3D 11), null for any other
// (Windows/Live2D/RzLive2DArchivesWin.cpp; none on the host).
Live2DStoredArchive* GetLive2DStoredArchive(int backEnd);

// The platform side (Windows/RzLive2DCoreWin.cpp; the host build has no
// library to load unless a test installs its own).
struct Live2DPlatformOps {
  void* (*Load)(const WChar* path);  // null when it does not load
  void* (*Find)(void* module, const char* name);
  void (*Free)(void* module);
  // The program's folder, with a trailing separator; false when unknown.
  bool (*ProgramFolder)(WChar* out, size_t units);
};
// The platform's own side, and the one in use.
extern const Live2DPlatformOps kLive2DPlatform;
const Live2DPlatformOps& GetLive2DPlatformOps();
// Tests: another platform side (null: the real one).
void SetLive2DPlatformOverride(const Live2DPlatformOps* ops);

}  // namespace ReRaz
