// "gg_folderlist.txt" and "gg_ext.txt" over arbitrary bytes (the first byte
// picks the file), then a scan: every search pattern fits a path field and
// its extension part names no other folder, and every listed path fits.
#include "MediaFuzz.h"

namespace {

bool gUnsafe;

bool SafeTail(const char* pattern) {
  const char* star = std::strrchr(pattern, '*');
  return star && !Trelvo::IsUnsafeExtension(star + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Trelvo;
  if (size < 1) return 0;
  const bool folderList = data[0] & 1;
  rzfuzz::InstallRows(data + 1, size - 1);
  ResetMediaState();
  EngineTable& t = InstalledEngineTable();
  if (folderList) {
    ReadSivveltExtensions();
    t.OpenFileHandleNarrow = [](const char*, int) {
      rzfuzz::gAt = 0;
      return int32_t{7};
    };
    rzfuzz::Check(ReadSivveltFolderList() == 0);
  } else {
    ReadSivveltExtensions();
    for (int s = 0; s < 3; ++s) CopyField(gSlots.path[s], s == 0 ? "lib" : s == 1 ? "x" : "lib/sub");
    gSlots.withSubfolders[0] = 1;
  }
  gUnsafe = false;
  // Every search finds two names, one a folder.
  t.FindFirstFileUtf8 = [](const char* pattern, NarrowFileInfoRecord* info) {
    if (std::strlen(pattern) >= (size_t)kPathBytes) std::abort();
    const char* slash = std::strrchr(pattern, '/');
    if (slash && slash[1] == '*' && slash[2] != 0 && !SafeTail(pattern)) gUnsafe = true;
    std::memset(info, 0, sizeof *info);
    std::strcpy(info->name, "found.name");
    info->isDirectory = 1;
    return uintptr_t{1};
  };
  t.FindNextFileUtf8 = [](uintptr_t, NarrowFileInfoRecord*) { return -1; };
  ScanSivveltFolders();
  rzfuzz::Check(!gUnsafe);
  for (int s = 0; s < kSlots; ++s) {
    rzfuzz::Check(gSlots.mediaCount[s] >= 0 && gSlots.mediaCount[s] <= kListCap);
    for (int i = 0; i < gSlots.mediaCount[s]; ++i) rzfuzz::Check(rzfuzz::Terminated(gLibrary.mediaList[s][i]));
  }
  for (int line = 0; line < kExtLines; ++line) rzfuzz::Check(rzfuzz::Terminated(gLibrary.extTable[line]));
  RestoreDefaultEngineTable();
  return 0;
}
