// An archive read from a file, scrambled with a key of its own (not the
// default): the input is written to a file of this process, opened from the
// file or loaded whole (by the first byte), then every folder listed and
// every file opened, read whole and read again after seeks. The corpus is
// scrambled with kFuzzKey (rzpack --key-file).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FuzzArchive.h"

using namespace ReRaz;

namespace {

const char kFuzzKey[] = "FuzzArchiveKey";

// The file's name as the engine's wide path (ASCII).
std::u16string WidePath(const std::string& path) { return std::u16string(path.begin(), path.end()); }

// One file for the whole run, removed at its end.
struct ScratchFile {
  std::string path = "/tmp/rz_fuzz_archive_" + std::to_string(getpid()) + ".diz";
  ~ScratchFile() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const ScratchFile scratch;
  const std::string& path = scratch.path;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
  std::fclose(f);
  const std::u16string wide = WidePath(path);
  ArchiveRecord record;
  ClearArchiveRecord(&record);
  const int opened = data[0] & 1
                         ? OpenArchiveLoadedWhole(&record, reinterpret_cast<const WChar*>(wide.c_str()), kFuzzKey, 0)
                         : OpenArchiveFromFile(&record, reinterpret_cast<const WChar*>(wide.c_str()), kFuzzKey);
  if (opened == 0) {
    rzfuzz::WalkArchive(&record);
    CloseArchiveRecord(&record);
  }
  return 0;
}
