// The host build loads no Live2D core library (tests install their own
// platform side) and keeps no shader archive.
#include "Live2D/RzLive2D.h"

namespace ReRaz {

namespace {

void* Load(const WChar*) { return nullptr; }
void* Find(void*, const char*) { return nullptr; }
void Free(void*) {}
bool ProgramFolder(WChar*, size_t) { return false; }

}  // namespace

extern const Live2DPlatformOps kLive2DPlatform = {Load, Find, Free, ProgramFolder};

Live2DStoredArchive* GetLive2DStoredArchive(int) { return nullptr; }

}  // namespace ReRaz
