// Subtitle files (".srt" beside the media file, up to 5000 entries of a
// start time and three text lines) and the volume tags "[p1]".."[m9]" of a
// file's name. Called by the player when a file starts or is sought and by
// the panel's subtitle and volume commands.
#include <cstring>

#include "EnginePort.h"
#include "MediaState.h"

namespace Trelvo {

namespace {

constexpr int32_t kLeadMs = 600;        // entries show this much before their time
constexpr int32_t kReshowMs = 5600;     // a reposition shows entries begun this long before again
constexpr int64_t kInt32Max = 2147483647;

// One field of a timing line: leading blanks, an optional '+', digits; the
// value saturates instead of overflowing.
int64_t FieldValue(const char* field, size_t length) {
  size_t i = 0;
  while (i < length && (field[i] == '\t' || field[i] == '\n' || field[i] == '\v' || field[i] == '\f' ||
                        field[i] == '\r')) {
    ++i;
  }
  if (i < length && field[i] == '+') ++i;
  int64_t value = 0;
  for (; i < length && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + (field[i] - '0');
    if (value > kInt32Max) value = kInt32Max;
  }
  return value;
}

bool IsTimingSeparator(char c) { return c == 0 || c == ' ' || c == ',' || c == '-' || c == ':' || c == '>'; }

// Reads one line of at most kLineBuffer bytes into a cleared field: through
// the line reader when the file has carriage returns, else byte by byte up to
// a line feed. false at the end of the file.
bool ReadSubtitleLine(int32_t file, bool lineReader, char* line) {
  std::memset(line, 0, kPathBytes);
  if (lineReader) return eng::ReadFileHandleLine(line, kLineBuffer, file) >= 0;
  for (int i = 0; i < kLineBuffer; ++i) {
    const int c = eng::ReadFileHandleByte(file);
    if (c < 0) return i > 0;
    if (c == '\n') break;
    line[i] = (char)c;
  }
  return true;
}

}  // namespace

int32_t ParseSubtitleTiming(const char* line) {
  static const int64_t kScale[4] = {3600000, 60000, 1000, 1};
  int64_t sum = 0;
  int field = 0;
  size_t start = 0;
  for (size_t i = 0; field < 4; ++i) {
    if (!IsTimingSeparator(line[i])) continue;
    sum += FieldValue(line + start, i - start) * kScale[field];
    ++field;
    start = i + 1;
    if (line[i] == 0) break;
  }
  sum -= kLeadMs;
  if (sum < 1) return 0;
  return sum > kInt32Max ? (int32_t)kInt32Max : (int32_t)sum;
}

void SplitSubtitleLine(char* line) {
  char out[kPathBytes] = {};
  size_t used = 0;
  for (size_t i = 0; i < (size_t)kLineBuffer && line[i] != 0;) {
    if (std::strncmp(line + i, "<i>", 3) == 0 || std::strncmp(line + i, "<I>", 3) == 0) {
      i += 3;
    } else if (std::strncmp(line + i, "</i>", 4) == 0 || std::strncmp(line + i, "</I>", 4) == 0) {
      i += 4;
    } else {
      out[used++] = line[i] == '%' ? 'p' : line[i];
      ++i;
    }
  }
  std::memcpy(line, out, used + 1);
}

void LoadSubtitles(const char* path) {
  char base[kPathBytes];
  CopyField(base, path);
  if (char* dot = std::strrchr(base, '.')) *dot = 0;
  char name[kPathBytes];
  gSubs.loaded = 0;
  if (!JoinPath(name, base, "", ".srt")) return;  // a cut name would open another file
  const int32_t file = eng::OpenFileHandleNarrow(name, 0);
  if (file <= 0) return;
  eng::SetFileHandleCode(file, 65001);
  gSubs.loaded = 1;
  std::memset(gSubs.text, 0, sizeof gSubs.text);

  bool lineReader = false;
  for (int i = 0; i < kLineBuffer; ++i) {
    const int c = eng::ReadFileHandleByte(file);
    if (c < 0) break;
    if (c == '\r') {
      lineReader = true;
      break;
    }
  }
  eng::RewindFileHandle(file);

  int state = 0;
  int32_t entry = -1;
  char line[kPathBytes];
  while (entry < kSubtitleEntries - 1 && eng::IsFileHandleAtEnd(file) == 0) {
    if (!ReadSubtitleLine(file, lineReader, line)) break;
    if (line[0] == 0) {
      state = 0;
    } else if (state == 0) {
      ++entry;
      state = 1;
    } else if (state == 1) {
      if (entry < 0) entry = 0;
      gSubs.startMs[entry] = ParseSubtitleTiming(line);
      state = 2;
    } else {
      SplitSubtitleLine(line);
      CopyField(gSubs.text[entry][state - 2], line);
      state = state == 4 ? 0 : state + 1;
    }
  }
  eng::CloseFileHandle(file);
}

void RepositionSubtitles(int32_t positionMs) {
  for (int i = 0; i < kSubtitleEntries; ++i) {
    if ((int64_t)positionMs <= (int64_t)gSubs.startMs[i] + kReshowMs) {
      gSubs.cursor = i;
      return;
    }
  }
}

void ApplyVolumeTags() {
  const int32_t slot = gPlayer.currentSlot;
  int32_t offset = gSettings.resumeState == 2 || slot < 0 || slot >= kSlots ? 0 : gSlots.volumeOffset[slot];
  char tag[5] = {'[', 'p', '0', ']', 0};
  for (int digit = 1; digit <= 9; ++digit) {
    tag[2] = (char)('0' + digit);
    tag[1] = 'p';
    if (std::strstr(gPlayer.tagText, tag)) offset += digit;
    tag[1] = 'm';
    if (std::strstr(gPlayer.tagText, tag)) offset -= digit;
  }
  gPlayer.tagOffset = offset < -9 ? -9 : offset > 9 ? 9 : offset;
}

}  // namespace Trelvo
