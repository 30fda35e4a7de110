// Subtitle files over arbitrary bytes: entries stay within the table, every
// text line is terminated and holds no percent sign, start times are not
// negative, and any line parses as a timing within 0..2^31-1.
#include "MediaFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Trelvo;
  rzfuzz::InstallRows(data, size);
  LoadSubtitles("clip.mp4");
  rzfuzz::Check(gSubs.loaded == 1);
  for (int e = 0; e < kSubtitleEntries; ++e) {
    rzfuzz::Check(gSubs.startMs[e] >= 0);
    for (int k = 0; k < 3; ++k) {
      rzfuzz::Check(rzfuzz::Terminated(gSubs.text[e][k]));
      rzfuzz::Check(std::strchr(gSubs.text[e][k], '%') == nullptr);
    }
  }
  char line[kPathBytes] = {};
  std::memcpy(line, data, size < kPathBytes - 1 ? size : kPathBytes - 1);
  rzfuzz::Check(ParseSubtitleTiming(line) >= 0);
  RepositionSubtitles((int32_t)(size * 977));
  rzfuzz::Check(gSubs.cursor >= 0 && gSubs.cursor < kSubtitleEntries);
  RestoreDefaultEngineTable();
  return 0;
}
