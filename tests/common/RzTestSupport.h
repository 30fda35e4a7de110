// Small helpers shared by the engine's tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace rztest {

// Single-byte reads and writes the sanitizer build does not check: the heap
// tests inspect and damage guard bytes on purpose, which stay poisoned while
// their block is used.
#if defined(__GNUC__) || defined(__clang__)
#define RZTEST_UNCHECKED __attribute__((no_sanitize_address))
#else
#define RZTEST_UNCHECKED
#endif
RZTEST_UNCHECKED inline uint8_t PeekUnchecked(const uint8_t* p) { return *(const volatile uint8_t*)p; }
RZTEST_UNCHECKED inline void PokeUnchecked(uint8_t* p, uint8_t value) { *(volatile uint8_t*)p = value; }

// Sanitizer build: bytes no code may touch while the fence stands, for memory
// just past an array carved from a larger block, where the heap's guards do
// not reach. Elsewhere it does nothing. The bytes must be open before.
#if defined(__SANITIZE_ADDRESS__)
#define RZTEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RZTEST_ASAN 1
#endif
#endif
#ifdef RZTEST_ASAN
extern "C" void __asan_poison_memory_region(void const volatile* addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
#endif
class Fence {
 public:
  Fence(const void* begin, size_t size) : begin_(begin), size_(size) {
#ifdef RZTEST_ASAN
    __asan_poison_memory_region(begin_, size_);
#endif
  }
  ~Fence() {
#ifdef RZTEST_ASAN
    __asan_unpoison_memory_region(begin_, size_);
#endif
  }
  Fence(const Fence&) = delete;
  Fence& operator=(const Fence&) = delete;

 private:
  const void* begin_;
  size_t size_;
};

// A path under the source tree. CTest passes the tree's location in
// RZ_SOURCE_DIR; under Wine the Unix root is drive Z:.
inline std::string SourcePath(const std::string& relative) {
  const char* root = std::getenv("RZ_SOURCE_DIR");
  std::string path = root ? root : ".";
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
  return path + "/" + relative;
}

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> data;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return data;
}

// Log output as written (each line "<ms>:" + text + CR LF) back to the bare
// texts the engine logged: the time prefixes and CRs are dropped.
inline std::string StripLogLines(const std::string& written) {
  std::string out;
  bool lineStart = true;
  for (size_t i = 0; i < written.size(); ++i) {
    if (lineStart) {
      size_t j = i;
      while (j < written.size() && written[j] >= '0' && written[j] <= '9') ++j;
      if (j > i && j < written.size() && written[j] == ':') i = j + 1;
      lineStart = false;
      if (i >= written.size()) break;
    }
    const char c = written[i];
    if (c == '\r' && i + 1 < written.size() && written[i + 1] == '\n') continue;
    out += c;
    if (c == '\n') lineStart = true;
  }
  return out;
}

// The engine's log file, Log.txt in the working folder (CTest runs each test
// file in a folder of its own): its size as a mark, and the bare texts logged
// since a mark.
inline size_t LogMark() { return ReadWholeFile("Log.txt").size(); }
inline std::string LogSince(size_t mark) {
  const std::vector<uint8_t> all = ReadWholeFile("Log.txt");
  return StripLogLines(mark < all.size() ? std::string(all.begin() + (long)mark, all.end()) : "");
}

// Deterministic 64-bit generator for randomised tests (splitmix64).
struct TestRng {
  uint64_t s;
  explicit TestRng(uint64_t seed) : s(seed) {}
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

}  // namespace rztest
