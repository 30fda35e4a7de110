// An archive image opened from memory (copied, unscrambled in place, or kept
// scrambled, by the first byte), then every folder listed and every file
// opened, read whole and read again after seeks.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RzArchive.h"
#include "RzMemory.h"

using namespace ReRaz;

namespace {

struct Visit {
  ArchiveRecord* record;
  int files;
};

void VisitEntry(void* context, const uint8_t* path, int isDirectory) {
  Visit* v = static_cast<Visit*>(context);
  if (isDirectory) {
    // The folder's listing: "<path>\*".
    uint8_t pattern[4200] = {};
    size_t n = 0;
    while (path[n] && n < 4096) pattern[n] = path[n], ++n;
    if (n) pattern[n++] = '\\';
    pattern[n] = '*';
    FileInfoRecord info;
    if (ArchiveFindRecord* find = FindFirstInArchive(v->record, pattern, &info)) {
      for (int i = 0; i < 100000 && FillArchiveFindData(find, &info) == 0; ++i) {
      }
      RZ_FREE(find);
    }
    return;
  }
  if (++v->files > 2000) return;
  ArchiveFileState state;
  if (OpenArchiveFile(&state, v->record, path, 0) != 0) return;
  uint8_t buffer[4096];
  uint64_t total = 0;
  while (uint64_t got = ReadInArchiveFile(&state, buffer, sizeof buffer)) total += got;
  if (total != state.entry.dataSize || !IsArchiveFileAtEnd(&state)) std::abort();
  SeekInArchiveFile(&state, -7, kSeekEnd);
  ReadInArchiveFile(&state, buffer, 100);
  SeekInArchiveFile(&state, (int64_t)(total / 2), kSeekSet);
  ReadInArchiveFile(&state, buffer, 3);
  CloseArchiveFile(&state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> image(data + 1, data + size);
  const std::vector<uint8_t> original = image;
  ArchiveRecord record;
  ClearArchiveRecord(&record);
  if (OpenArchiveInMemory(&record, image.data(), image.size(), mode & 1, (mode >> 1) & 1, nullptr, nullptr) != 0)
    return 0;
  Visit visit{&record, 0};
  EnumerateArchiveEntries(&record, VisitEntry, &visit);
  CloseArchiveRecord(&record);
  // Scrambled back when it was unscrambled in place.
  if (image != original) std::abort();
  return 0;
}
