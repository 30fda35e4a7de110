// Helpers of the decoder tests: fixtures by file name, raw pixel access, the
// truncation sweep and the header-extremes runner shared by every loader.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#include <fcntl.h>

#include "ImageTestSupport.h"
#include "Image/RzImageDecode.h"
#include "Image/RzImageLimits.h"
#include "Core/RzLog.h"
#include "Core/RzMemory.h"

namespace rzimage {

using ReRaz::BaseImage;
using Bytes = std::vector<uint8_t>;
using Why = ReRaz::ImageRefusal;

// The loader call's recorded reason, by name (failures then print it).
inline std::string RefusalName() { return ReRaz::ImageRefusalName(ReRaz::LastImageRefusal()); }

inline Bytes Fixture(const std::string& fileName) {
  const Bytes b = rztest::ReadWholeFile(rztest::SourcePath("tests/image/fixtures/" + fileName));
  EXPECT_FALSE(b.empty()) << fileName;
  return b;
}

// The pixel at (x, y) as a little-endian value of PixelBytes bytes.
inline uint32_t RawPixel(const BaseImage& image, int x, int y) {
  const uint8_t* p = image.Pixels + (size_t)y * image.Pitch + (size_t)x * image.Color.PixelBytes;
  uint32_t v = 0;
  for (int i = 0; i < image.Color.PixelBytes && i < 4; ++i) v |= (uint32_t)p[i] << (8 * i);
  return v;
}

// Libraries report refused files on standard error; sweeps silence it.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
#ifdef _WIN32
    saved_ = _dup(2);
    const int null = _open("NUL", _O_WRONLY);
    _dup2(null, 2);
    _close(null);
#else
    saved_ = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
#endif
  }
  ~QuietStderr() {
    std::fflush(stderr);
#ifdef _WIN32
    _dup2(saved_, 2);
    _close(saved_);
#else
    dup2(saved_, 2);
    close(saved_);
#endif
  }

 private:
  int saved_;
};

// Sweeps make a refusal, and its log line, per cut: the log is off meanwhile
// (each line opens and closes the file).
class QuietLog {
 public:
  QuietLog() : was_(ReRaz::GetLogFileOutput()) { ReRaz::SetLogFileOutput(0); }
  ~QuietLog() { ReRaz::SetLogFileOutput(was_); }

 private:
  int was_;
};

// The engine gives a heap block back as soon as its last allocation is freed,
// so a loop of loads with nothing else allocated maps and unmaps a block of
// 4 or 32 MiB per load (about a millisecond each under Wine, far more on a
// loaded machine). Sweeps hold one allocation in each heap meanwhile.
class HeapBlocksHeld {
 public:
  HeapBlocksHeld() : small_(RZ_ALLOC(1)), large_(RZ_ALLOC(ReRaz::kSmallBlockLimit + 1)) {}
  ~HeapBlocksHeld() {
    RZ_FREE(small_);
    RZ_FREE(large_);
  }
  HeapBlocksHeld(const HeapBlocksHeld&) = delete;
  HeapBlocksHeld& operator=(const HeapBlocksHeld&) = delete;

 private:
  void* small_;
  void* large_;
};

// The host sanitizer build cuts at every byte; the Wine build, where the
// sweep is slow and memory errors go unseen, keeps every header and tail cut.
inline size_t SweepStep(size_t n, size_t size) {
#ifdef _WIN32
  return n < 160 || n + 64 >= size ? 1 : 13;
#else
  (void)n;
  (void)size;
  return 1;
#endif
}

// A loader's answers: 0, -1, or a refusal over the limits.
inline bool IsLoaderResult(int r) { return r == 0 || r == -1 || r == ReRaz::kImageOverLimits; }
constexpr int kOver = ReRaz::kImageOverLimits;

// Every prefix of the file decodes or fails cleanly in both modes: 0, -1 or
// a refusal with a reason, no pixels after a failure, pixels after a full
// success, nothing left allocated.
inline void SweepTruncations(ReRaz::ImageLoaderFunc loader, const Bytes& file, const char* what) {
  SCOPED_TRACE(what);
  QuietStderr quiet;
  QuietLog quietLog;
  HeapBlocksHeld held;
  const uint32_t liveBefore = ReRaz::GetAllocCount();
  for (size_t n = 0; n <= file.size(); n += SweepStep(n, file.size())) {
    const Bytes prefix(file.begin(), file.begin() + (long)n);
    for (int headerOnly = 0; headerOnly < 2; ++headerOnly) {
      BaseImage image;
      ReRaz::ClearImageRefusal();
      const int r = rzimage::DecodeWith(loader, prefix, &image, headerOnly);
      ASSERT_TRUE(IsLoaderResult(r)) << n;
      ASSERT_EQ(r != 0, ReRaz::LastImageRefusal() != Why::None) << n << ": " << RefusalName();
      if (r == 0) {
        EXPECT_GT(image.Width, 0) << n;
        if (!headerOnly) {
          EXPECT_NE(image.Pixels, nullptr) << n;
        }
        ReRaz::DisposeBaseImage(&image);
      } else {
        ASSERT_EQ(image.Pixels, nullptr) << n;
      }
    }
  }
  EXPECT_EQ(ReRaz::GetAllocCount(), liveBefore);
}

// A hand-made file and the loader's expected result in full and header-only
// mode (header-only stops before the pixel data is looked at), and the reason
// recorded when it is refused (a header-only refusal meets the same check).
struct Extreme {
  std::string name;
  Bytes file;
  int full;
  int headerOnly;
  Why why = Why::None;
};

inline void RunExtremes(ReRaz::ImageLoaderFunc loader, const std::vector<Extreme>& table) {
  QuietStderr quiet;
  const uint32_t liveBefore = ReRaz::GetAllocCount();
  for (const Extreme& e : table) {
    SCOPED_TRACE(e.name);
    for (int headerOnly = 0; headerOnly < 2; ++headerOnly) {
      BaseImage image;
      ReRaz::ClearImageRefusal();
      const int r = rzimage::DecodeWith(loader, e.file, &image, headerOnly);
      EXPECT_EQ(r, headerOnly ? e.headerOnly : e.full) << (headerOnly ? "header-only" : "full");
      EXPECT_EQ(RefusalName(), ReRaz::ImageRefusalName(r == 0 ? Why::None : e.why))
          << (headerOnly ? "header-only" : "full");
      if (r == 0) {
        if (!headerOnly && image.Pixels && image.Color.FormatType == 0 && image.Pitch > 0) {
          // The buffer covers every row.
          volatile uint8_t last = image.Pixels[(size_t)image.Pitch * (image.Height - 1) +
                                               (size_t)image.Width * image.Color.PixelBytes - 1];
          (void)last;
        }
        ReRaz::DisposeBaseImage(&image);
      } else {
        EXPECT_EQ(image.Pixels, nullptr);
      }
    }
  }
  EXPECT_EQ(ReRaz::GetAllocCount(), liveBefore);
}

}  // namespace rzimage
