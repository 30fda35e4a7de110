// File names over arbitrary bytes: the tag offset stays within -9..9 for
// any slot offset, and the title taken from the name is a terminated field.
#include "MediaFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Trelvo;
  if (size < 1) return 0;
  char name[kPathBytes] = {};
  std::memcpy(name, data + 1, size - 1 < kPathBytes - 1 ? size - 1 : kPathBytes - 1);
  gPlayer.currentSlot = data[0] % kSlots;
  gSlots.volumeOffset[gPlayer.currentSlot] = (int32_t)(data[0] % 19) - 9;
  gSettings.resumeState = data[0] & 1 ? 2 : 0;
  SetSivveltTitle(name);
  rzfuzz::Check(rzfuzz::Terminated(gPlayer.titleText));
  CopyField(gPlayer.tagText, name);
  ApplyVolumeTags();
  rzfuzz::Check(gPlayer.tagOffset >= -9 && gPlayer.tagOffset <= 9);
  return 0;
}
