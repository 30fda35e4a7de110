// An archive image opened from memory (copied, unscrambled in place, or kept
// scrambled, by the first byte), then every folder listed and every file
// opened, read whole and read again after seeks.
#include <vector>

#include "FuzzArchive.h"

using namespace ReRaz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> image(data + 1, data + size);
  const std::vector<uint8_t> original = image;
  ArchiveRecord record;
  ClearArchiveRecord(&record);
  if (OpenArchiveInMemory(&record, image.data(), image.size(), mode & 1, (mode >> 1) & 1, nullptr, nullptr) != 0)
    return 0;
  rzfuzz::WalkArchive(&record);
  CloseArchiveRecord(&record);
  // Scrambled back when it was unscrambled in place.
  if (image != original) std::abort();
  return 0;
}
