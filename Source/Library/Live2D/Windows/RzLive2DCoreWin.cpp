// The Live2D core library's platform side: loaded by full path with the
// platform loader itself (not the engine's table of Windows functions).
#include <windows.h>

#include "Live2D/RzLive2D.h"

namespace ReRaz {

namespace {

void* Load(const WChar* path) { return (void*)LoadLibraryW(path); }

void* Find(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void Free(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

bool ProgramFolder(WChar* out, size_t units) {
  const DWORD length = GetModuleFileNameW(nullptr, out, (DWORD)units);
  if (length == 0 || length >= units) return false;
  DWORD end = length;
  while (end > 0 && out[end - 1] != L'\\' && out[end - 1] != L'/') --end;
  if (end == 0) return false;
  out[end] = 0;
  return true;
}

}  // namespace

extern const Live2DPlatformOps kLive2DPlatform = {Load, Find, Free, ProgramFolder};

}  // namespace ReRaz
