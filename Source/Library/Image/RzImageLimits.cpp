/*
 * Keeps the byte limits that image loads are checked against, and turns refusals and decoder
 * messages into engine log lines. The fit checks read the limits afresh on each call, so a change
 * also reaches loads already running. A refusal is logged first, then recorded, and its negative
 * code goes back to the loader. Line and Format both end in FormatV, which counts and cuts
 * messages.
 */
#include "Image/RzImageLimits.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "Image/RzBaseImage.h"
#include "Image/RzImageDecode.h"
#include "Core/RzLog.h"

namespace ReRaz {

namespace {
// Each limit is a lone number that guards no other data, so relaxed ordering is enough.
std::atomic<uint64_t> g_workingSet{kDefaultImageWorkingSet};
std::atomic<uint64_t> g_outputLimit{kMaxImageBytes};
}  // namespace

void SetImageLoadWorkingSetLimit(uint64_t bytes) {
  g_workingSet.store(bytes ? bytes : kDefaultImageWorkingSet, std::memory_order_relaxed);
}
uint64_t GetImageLoadWorkingSetLimit() { return g_workingSet.load(std::memory_order_relaxed); }

void SetImageOutputLimit(uint64_t bytes) {
  g_outputLimit.store(bytes == 0 || bytes > kMaxImageBytes ? kMaxImageBytes : bytes, std::memory_order_relaxed);
}
uint64_t GetImageOutputLimit() { return g_outputLimit.load(std::memory_order_relaxed); }

int RefuseImageOverLimits(const char* decoder, const char* what, uint64_t needed, uint64_t limit) {
  char text[256];
  std::snprintf(text, sizeof text, "%s: %s needs %" PRIu64 " bytes, the limit is %" PRIu64 ": not loaded\n",
                decoder, what, needed, limit);
  AddLogNarrow(text);
  RecordImageRefusal(ImageRefusal::OverLimits);
  return kImageOverLimits;
}

int RefuseImageSaying(const char* decoder, ImageRefusal reason, const char* format, ...) {
  char why[384];
  va_list args;
  va_start(args, format);
  std::vsnprintf(why, sizeof why, format, args);
  va_end(args);
  // A fresh log has its full line allowance, so the reason appears even when the decoder's own log
  // is used up.
  DecoderLog(decoder).Format("%s: not loaded", why);
  RecordImageRefusal(reason);
  return -1;
}

void DecoderLog::Line(const char* text) { Format("%s", text); }

void DecoderLog::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void DecoderLog::FormatV(const char* format, va_list args) {
  if (lines_ >= kDecoderLogLines) {
    ++dropped_;
    return;
  }
  ++lines_;
  // Room is kept for the line feed and the terminator.
  char text[512];
  const size_t room = sizeof text - 1;
  const int n = std::snprintf(text, room, "%s: ", decoder_);
  // snprintf returns the uncut length, so both results are capped at room - 1 = 510; the line feed
  // then lands at index 510 at most, the terminator at 511.
  size_t used = n < 0 ? 0 : (size_t)n < room - 1 ? (size_t)n : room - 1;
  const int m = std::vsnprintf(text + used, room - used, format, args);
  if (m > 0) used = used + (size_t)m < room - 1 ? used + (size_t)m : room - 1;
  // One line each, whatever the library ended its text with.
  while (used > 0 && (text[used - 1] == '\n' || text[used - 1] == '\r')) --used;
  text[used++] = '\n';
  text[used] = 0;
  AddLogNarrow(text);
}

void DecoderLog::Finish() {
  if (dropped_ == 0) return;
  char text[128];
  std::snprintf(text, sizeof text, "%s: %d more messages about this image not logged\n", decoder_, dropped_);
  AddLogNarrow(text);
  // Zeroed so the destructor's call after an explicit Finish reports nothing twice; lines_ stays,
  // so later messages are still only counted.
  dropped_ = 0;
}

}  // namespace ReRaz
