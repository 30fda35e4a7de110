// UTF-8 <-> UTF-16 throughput of the engine's converters beside the
// platform's own, on the same text in one run.
#include <benchmark/benchmark.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "Core/RzCharConvert.h"

using namespace ReRaz;

namespace {

// About 1 MB of mixed text: ASCII prose, Japanese, accented Latin, emoji.
const std::string& Utf8Text() {
  // Built once, on the first call. The benchmarks call this before their timed loops, so the
  // building is not measured.
  static const std::string text = [] {
    const std::string pieces[] = {
        "The quick brown fox jumps over the lazy dog. ",
        "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82",
        "caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 ",
        "\xF0\x9F\x98\x80 ",
        "sys/se/jj/stage_0001.wav ",
    };
    std::string s;
    // Multiplying by 7 modulo 5 visits the pieces in the order 0, 2, 4, 1, 3. Whole pieces are
    // appended, so the text ends at or just past 1 MB and never inside a character.
    for (int i = 0; s.size() < (1u << 20); ++i) s += pieces[(i * 7) % 5];
    return s;
  }();
  return text;
}

const std::vector<char16_t>& Utf16Text() {
  static const std::vector<char16_t> text = [] {
    const std::string& u8 = Utf8Text();
    // The call with a null output only measures, in bytes, hence the division by 2. The result has
    // to include the terminator, because the UTF-16 benchmarks pass this vector with length -1.
    const int bytes = ConvertCharCodeStringEx(u8.c_str(), -1, 65001, nullptr, 0x7FFFFFFF, 1200);
    std::vector<char16_t> w(bytes / 2);
    ConvertCharCodeStringEx(u8.c_str(), -1, 65001, w.data(), w.size() * 2, 1200);
    return w;
  }();
  return text;
}

void EngineUtf8ToUtf16(benchmark::State& state) {
  const std::string& in = Utf8Text();
  // UTF-16 never needs more units than UTF-8 has bytes: ASCII takes 1 for 1, an emoji 2 for 4. The
  // extra unit is for the terminator.
  std::vector<char16_t> out(in.size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ConvertCharCodeStringEx(in.c_str(), -1, 65001, out.data(), out.size() * 2, 1200));
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

void EngineUtf16ToUtf8(benchmark::State& state) {
  const std::vector<char16_t>& in = Utf16Text();
  // One UTF-16 unit becomes at most 3 UTF-8 bytes; a surrogate pair becomes 4 for its two units.
  std::vector<char> out(in.size() * 3 + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ConvertCharCodeStringEx(in.data(), -1, 1200, out.data(), out.size(), 65001));
  }
  // Reported against the UTF-8 size so both directions compare.
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Utf8Text().size());
}

BENCHMARK(EngineUtf8ToUtf16);
BENCHMARK(EngineUtf16ToUtf8);

#ifdef _WIN32
void PlatformUtf8ToUtf16(benchmark::State& state) {
  const std::string& in = Utf8Text();
  std::vector<wchar_t> out(in.size() + 1);
  for (auto _ : state) {
    // The output size counts wchar_t units here, while the engine's converter is given bytes.
    benchmark::DoNotOptimize(MultiByteToWideChar(CP_UTF8, 0, in.c_str(), -1, out.data(), (int)out.size()));
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

void PlatformUtf16ToUtf8(benchmark::State& state) {
  const std::vector<char16_t>& in = Utf16Text();
  std::vector<char> out(in.size() * 3 + 1);
  for (auto _ : state) {
    // wchar_t has 16 bits on Windows, so the cast keeps the layout. The last two arguments must be
    // null for CP_UTF8, or the call fails.
    benchmark::DoNotOptimize(WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(in.data()), -1,
                                                 out.data(), (int)out.size(), nullptr, nullptr));
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Utf8Text().size());
}

BENCHMARK(PlatformUtf8ToUtf16);
BENCHMARK(PlatformUtf16ToUtf8);
#endif

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
