// What one image load may cost: the largest output buffer, the memory a
// loader may use besides it (library buffers, rows in transit, tables), and
// the log lines one decoder writes about one image. Every loader of the
// decoder chain checks against these before it sizes a buffer; pictures come
// from players' folders, so a few bytes must not buy gigabytes.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace ReRaz {

enum class ImageRefusal : uint8_t;

// A loader's answer for data it recognises but refuses over the limits (the
// reason is logged). The driver then tries no further loader: another
// decoder would spend what this one refused to.
constexpr int kImageOverLimits = -2;

// Memory one load may use besides its output image, by default.
constexpr uint64_t kDefaultImageWorkingSet = 64ull << 20;

// A setting: 0 restores the default. Read by loaders on any thread.
void SetImageLoadWorkingSetLimit(uint64_t bytes);
uint64_t GetImageLoadWorkingSetLimit();
// The largest output buffer of one load: kMaxImageBytes unless lowered
// (fuzzing lowers it to the working set); larger values are cut to it, 0
// restores it.
void SetImageOutputLimit(uint64_t bytes);
uint64_t GetImageOutputLimit();
inline bool ImageOutputFits(uint64_t bytes) { return bytes <= GetImageOutputLimit(); }
inline bool ImageWorkFits(uint64_t bytes) { return bytes <= GetImageLoadWorkingSetLimit(); }

// Logs why an image is refused ("<decoder>: <what> needs <needed> bytes,
// the limit is <limit>"), records ImageRefusal::OverLimits and returns
// kImageOverLimits.
int RefuseImageOverLimits(const char* decoder, const char* what, uint64_t needed, uint64_t limit);
// Logs why a decoder refuses data it recognised, in one line ("<decoder>:
// <why>: not loaded"), records the reason and returns -1.
int RefuseImageSaying(const char* decoder, ImageRefusal reason, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The log lines of one decoder during one load: the first kDecoderLogLines
// go to the engine log prefixed with the decoder's name, the rest are counted
// and reported in one line when the load ends (Finish or the destructor).
// Damaged files make libraries warn once per row or tag.
class DecoderLog {
 public:
  static constexpr int kDecoderLogLines = 8;
  explicit DecoderLog(const char* decoder) : decoder_(decoder) {}
  ~DecoderLog() { Finish(); }
  DecoderLog(const DecoderLog&) = delete;
  DecoderLog& operator=(const DecoderLog&) = delete;

  void Line(const char* text);
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);
  void Finish();
  int Lines() const { return lines_; }
  int Dropped() const { return dropped_; }

 private:
  const char* decoder_;
  int lines_ = 0;
  int dropped_ = 0;
};

}  // namespace ReRaz
