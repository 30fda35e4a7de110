// The Live2D facility (RzLive2D.h): start-up and shutdown, the Live2DModel
// handle type, the core library binding and the renderer's shader archive.
#include "Live2D/RzLive2D.h"

#include <cstring>

#include "Core/RzCodec.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Live2D/RzLive2DFramework.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// Brings the Live2D facility up and down around two shared globals, this state and the core
// library binding below. InitializeLive2D registers the handle type, makes the framework statics
// and string table, then has SetupLive2DRuntime bind the library and open the renderer's shader
// archive. If that last step fails, TerminateLive2D undoes the earlier ones, so start-up either
// completes or is rolled back.
Live2DSystemState g_Live2D;
Live2DCoreLibrary g_Core;
// Null selects kLive2DPlatform.
const Live2DPlatformOps* g_PlatformOverride;

constexpr char16_t kCoreFileName[] = u"Live2DCubismCore.dll";

struct CoreEntry {
  const char* plain;
  const char* decorated;
  const char* plainSeparator;
  const char* decoratedSeparator;
};
// Rows expand from the same list as the kLive2D_ enum, so row N - 1 belongs to entry N and
// csmGetVersion is row 0.
const CoreEntry kCoreEntries[kLive2DCoreEntryCount] = {
#define RZ_LIVE2D_ENTRY_ROW(N, Name, Decorated, PlainSep, DecoratedSep) {#Name, Decorated, PlainSep, DecoratedSep},
    RZ_LIVE2D_CORE_ENTRIES(RZ_LIVE2D_ENTRY_ROW)
#undef RZ_LIVE2D_ENTRY_ROW
};

// "Error : Live2D API <name><separator>を取得できませんでした\n", the
// separator's T a TAB and B a blank.
void LogMissingEntry(const char* name, const char* separator) {
  char16_t line[128];
  size_t at = 0;
  auto put = [&](const char16_t* text) {
    for (; *text && at + 1 < sizeof line / sizeof line[0]; ++text) line[at++] = *text;
  };
  put(u"Error : Live2D API ");
  for (const char* c = name; *c; ++c) line[at++] = (char16_t)*c;
  // Each letter becomes one character: "BT" gives a blank, then a TAB.
  for (const char* c = separator; *c; ++c) line[at++] = *c == 'T' ? u'\t' : u' ';
  put(u"を取得できませんでした\n");
  line[at] = 0;
  AddLogUtf16(line);
}

// The file to load: the set path when it is absolute, else the default name
// in the program's folder. False when no such path can be made.
bool CorePath(WChar* out, size_t units) {
  const Live2DPlatformOps& platform = GetLive2DPlatformOps();
  if (g_Core.path[0]) {
    const WChar* p = g_Core.path;
    // Accepts a drive letter with a slash ("C:\x"), a double backslash or a leading slash; "C:x"
    // is refused as relative.
    const bool absolute = (p[0] && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) || (p[0] == '\\' && p[1] == '\\') ||
                          (p[0] == '/');
    if (!absolute) return false;
    size_t n = 0;
    while (p[n] && n + 1 < units) {
      out[n] = p[n];
      ++n;
    }
    out[n] = 0;
    // A nonzero unit here means the path was cut short, which counts as failure.
    return p[n] == 0;
  }
  if (!platform.ProgramFolder(out, units)) return false;
  size_t n = 0;
  while (out[n]) ++n;
  // Counts the terminator, 21 units in all, so the copy below also ends the string.
  const size_t name = sizeof kCoreFileName / sizeof kCoreFileName[0];
  if (n + name > units) return false;
  for (size_t i = 0; i < name; ++i) out[n + i] = (WChar)kCoreFileName[i];
  return true;
}


}  // namespace

Live2DSystemState& GetLive2DSystemState() { return g_Live2D; }
Live2DCoreLibrary& GetLive2DCoreLibrary() { return g_Core; }

const Live2DPlatformOps& GetLive2DPlatformOps() {
  return g_PlatformOverride ? *g_PlatformOverride : kLive2DPlatform;
}

// Keeps the pointer, so ops must outlive its use. Unloading calls Free through whichever side is
// current then, so don't switch while a module is loaded.
void SetLive2DPlatformOverride(const Live2DPlatformOps* ops) { g_PlatformOverride = ops; }

int InitializeLive2D() {
  // A repeated call succeeds without registering or allocating again.
  if (g_Live2D.started == 1) return 0;
  RegisterHandleType(kLive2DModelHandleType, (int32_t)sizeof(Live2DModelRecord), kLive2DModelMaxCount,
                     InitLive2DModelRecord, ReleaseLive2DModelRecord, nullptr, RZ_W("Live2DModel"));
  SetupLive2DFrameworkStatics();
  g_Live2D.strings = CreateLive2DStringTable();
  if (SetupLive2DRuntime() < 0) {
    TerminateLive2D();
    return -1;
  }
  g_Live2D.started = 1;
  return 0;
}

int TerminateLive2D() {
  // Models go first, while their handle type and its release callback are still registered.
  FreeAllTypedHandles(kLive2DModelHandleType, nullptr);
  UnregisterHandleType(kLive2DModelHandleType);
  TerminateLive2DRuntime();
  ReleaseLive2DFrameworkStatics();
  ReleaseLive2DStringTable(g_Live2D.strings);
  g_Live2D.strings = nullptr;
  ReleaseLive2DRendererState();
  // The archive was opened over archiveImage, so it is closed before that memory is freed.
  CloseArchiveRecord(&g_Live2D.archive);
  if (g_Live2D.archiveImage) {
    FreeTagged(g_Live2D.archiveImage);
    g_Live2D.archiveImage = nullptr;
  }
  g_Live2D.started = 0;
  return 0;
}

// Leaves the handle type registered, so new models can still be made.
int DeleteAllLive2DModels() { return FreeAllTypedHandles(kLive2DModelHandleType, nullptr); }

int InitLive2DModelRecord(HandleRecordHeader* header) {
  Live2DModelRecord* record = reinterpret_cast<Live2DModelRecord*>(header);
  record->reserved = 0;
  record->scaleX = record->scaleY = 1.0f;
  record->state = 0;
  record->index = -1;
  return 0;
}

int ReleaseLive2DModelRecord(HandleRecordHeader* header) {
  Live2DModelRecord* record = reinterpret_cast<Live2DModelRecord*>(header);
  // Null is accepted, so a record that never got a model releases cleanly.
  DeleteLive2DFrameworkObject(record->model);
  record->model = nullptr;
  return 0;
}

int SetupLive2DRuntime() {
  if (LoadLive2DCoreLibrary() < 0) return -1;
  const int32_t backEnd = GetGraphicsBackEnd();
  g_Live2D.direct3D11 = backEnd == kGraphicsBackEndD3D11 ? 1 : 0;
  Live2DStoredArchive* stored = GetLive2DStoredArchive(backEnd);
  // A back end without an archive fails the whole start-up, even though the library has loaded.
  if (!stored) return -1;
  return OpenLive2DShaderArchive(&stored->decoded, stored->text, stored->capacity) < 0 ? -1 : 0;
}

int TerminateLive2DRuntime() { return UnloadLive2DCoreLibrary(); }

int LoadLive2DCoreLibrary() {
  if (g_Core.module) return 0;
  const Live2DPlatformOps& platform = GetLive2DPlatformOps();
  // With 32 units more than the configured path can hold, a set path is never cut.
  WChar path[kLive2DPathUnits + 32];
  g_Core.module = CorePath(path, sizeof path / sizeof path[0]) ? platform.Load(path) : nullptr;
  if (!g_Core.module) {
    if (g_Core.path[0]) AddLogUtf16(u"Live2DCubismCore.dll の読み込みに失敗しました\n");
    return -1;
  }
  AddLogUtf16(u"Live2DCubismCore.dll の読み込みに成功しました\n");
  for (int i = 0; i < kLive2DCoreEntryCount; ++i) g_Core.plain[i] = platform.Find(g_Core.module, kCoreEntries[i].plain);
  // csmGetVersion decides the naming: if its plain name resolves, every other plain name must too;
  // otherwise all 36 decorated names are required.
  if (g_Core.plain[kLive2D_csmGetVersion]) {
    for (int i = 1; i < kLive2DCoreEntryCount; ++i) {
      if (g_Core.plain[i]) continue;
      LogMissingEntry(kCoreEntries[i].plain, kCoreEntries[i].plainSeparator);
      // The module stays held on this failure; TerminateLive2D unloads it when start-up rolls
      // back.
      return -1;
    }
    return 0;
  }
  for (int i = 0; i < kLive2DCoreEntryCount; ++i) {
    g_Core.decorated[i] = platform.Find(g_Core.module, kCoreEntries[i].decorated);
  }
  for (int i = 0; i < kLive2DCoreEntryCount; ++i) {
    if (g_Core.decorated[i]) continue;
    LogMissingEntry(kCoreEntries[i].decorated, kCoreEntries[i].decoratedSeparator);
    return -1;
  }
  return 0;
}

int UnloadLive2DCoreLibrary() {
  if (g_Core.module) {
    GetLive2DPlatformOps().Free(g_Core.module);
    g_Core.module = nullptr;
  }
  for (void*& entry : g_Core.plain) entry = nullptr;
  return 0;
}

int OpenLive2DShaderArchive(int32_t* decodedFlag, char* text, size_t capacity) {
  // Decoding overwrites the text, so the flag keeps a later start-up from decoding it twice.
  if (decodedFlag && *decodedFlag == 0) {
    *decodedFlag = 1;
    if (DecodeBase64Block(text, capacity, text, capacity) < 0) return -1;
  }
  // With no output buffer, this call only yields the unpacked size for the allocation.
  const int64_t size = DecodeEngineLz(text, capacity, nullptr, 0);
  if (size <= 0) return -1;
  void* image = RZ_ALLOC((size_t)size);
  if (!image) return -1;
  DecodeEngineLz(text, capacity, image, (size_t)size);
  ClearArchiveRecord(&g_Live2D.archive);
  if (OpenArchiveInMemory(&g_Live2D.archive, image, (uint64_t)size, 0, 0, nullptr, nullptr) < 0) {
    FreeTagged(image);
    return -1;
  }
  // Ownership passes to the global state only once the archive is open; until then a failure frees
  // the image here.
  g_Live2D.archiveImage = image;
  return 0;
}

}  // namespace ReRaz
