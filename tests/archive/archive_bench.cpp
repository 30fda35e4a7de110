// Decode speed of the engine's LZ and Huffman formats beside zlib's
// uncompress on the same data in one run, and file opens per second: loose
// files against files inside an archive.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "Files/RzArchive.h"
#include "Core/RzCodec.h"
#include "RzPackCodec.h"

using namespace ReRaz;
using rzfile::Bytes;

namespace {

// About 4 MB like game data: text tables, a smooth 32-bit image, a sound-like
// wave, and some noise.
const Bytes& Data() {
  // A static local runs this lambda once, and the fixed seed 1 gives the same bytes on every run,
  // so all the decoders work on equal input and their speeds can be compared.
  static const Bytes data = [] {
    Bytes d;
    rztest::TestRng rng(1);
    const char* words[] = {"stage ", "enemy ", "0001 ", "boss ", "sys/se/", "jj/", ".wav\r\n", "hp=100 ", "x y z "};
    while (d.size() < (1u << 20)) {
      const char* w = words[rng.Next() % 9];
      d.insert(d.end(), w, w + std::char_traits<char>::length(w));
    }
    // 512 by 512 pixels of 4 bytes make 1 MiB. Neighbouring pixels differ by 0 or 1 in a channel,
    // apart from the last one, which stays at 255.
    for (int y = 0; y < 512; ++y) {
      for (int x = 0; x < 512; ++x) {
        d.push_back((uint8_t)(x / 2));
        d.push_back((uint8_t)(y / 2));
        d.push_back((uint8_t)((x + y) / 4));
        d.push_back(255);
      }
    }
    for (int i = 0; i < (1 << 19); ++i) {
      // The noise adds -32 to 31 to a swing of 12000, so the sample stays well inside 16 bits. The
      // two pushes below store it low byte first.
      const int16_t s = (int16_t)(12000 * std::sin(i * 0.031) + (int)(rng.Next() % 64) - 32);
      d.push_back((uint8_t)s);
      d.push_back((uint8_t)(s >> 8));
    }
    for (int i = 0; i < (1 << 18); ++i) d.push_back((uint8_t)rng.Next());
    return d;
  }();
  return data;
}

// Speed is counted in unpacked bytes, not packed ones, so formats that pack differently stay
// comparable. The ratio is packed over unpacked: 0.25 means a quarter of the size.
void Report(benchmark::State& state, size_t packed) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Data().size());
  state.counters["ratio"] = (double)packed / (double)Data().size();
}

// Packing happens before the timed loop, so only decoding is measured. The output is compared once
// after the loop, which keeps the check out of the timing and still reports a decoder that gave
// wrong bytes.
void BM_DecodeLz(benchmark::State& state) {
  Bytes lz;
  rzpack::EncodeEngineLz(Data().data(), Data().size(), &lz);
  Bytes out(Data().size());
  for (auto _ : state) benchmark::DoNotOptimize(DecodeEngineLz(lz.data(), lz.size(), out.data(), out.size()));
  if (out != Data()) state.SkipWithError("LZ round trip");
  Report(state, lz.size());
}

void BM_DecodeHuffman(benchmark::State& state) {
  const Bytes coded = rzpack::EncodeEngineHuffman(Data().data(), Data().size());
  Bytes out(Data().size());
  for (auto _ : state)
    benchmark::DoNotOptimize(DecodeEngineHuffman(coded.data(), coded.size(), out.data(), out.size()));
  if (out != Data()) state.SkipWithError("Huffman round trip");
  Report(state, coded.size());
}

// The archive's "both" form: Huffman over LZ, decoded as a file open does.
void BM_DecodeHuffmanThenLz(benchmark::State& state) {
  Bytes lz;
  rzpack::EncodeEngineLz(Data().data(), Data().size(), &lz);
  const Bytes coded = rzpack::EncodeEngineHuffman(lz.data(), lz.size());
  // The Huffman stage gives back the LZ stream, so the middle buffer needs exactly that stream's
  // size.
  Bytes middle(lz.size()), out(Data().size());
  for (auto _ : state) {
    DecodeEngineHuffman(coded.data(), coded.size(), middle.data(), middle.size());
    benchmark::DoNotOptimize(DecodeEngineLz(middle.data(), middle.size(), out.data(), out.size()));
  }
  if (out != Data()) state.SkipWithError("round trip");
  Report(state, coded.size());
}

void BM_ZlibUncompress(benchmark::State& state) {
  // compress2 reads this as the room available and writes back the bytes used, so Report must get
  // the value after the call.
  uLongf packedSize = compressBound((uLong)Data().size());
  Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, Data().data(), (uLong)Data().size(), 6);
  Bytes out(Data().size());
  for (auto _ : state) {
    // uncompress overwrites the size it is given, so each round starts again from the full room.
    uLongf outSize = (uLongf)out.size();
    benchmark::DoNotOptimize(uncompress(out.data(), &outSize, packed.data(), packedSize));
  }
  if (out != Data()) state.SkipWithError("zlib round trip");
  Report(state, packedSize);
}

// A tree of 3 folders with 50 small files each, loose and as an archive
// (stored, and LZ-packed) beside an empty folder of the same name.
struct OpenFixture {
  rzfile::TempDir dir{"open-bench"};
  OpenFixture() {
    rzpack::PackNode root;
    root.directory = true;
    for (int f = 0; f < 3; ++f) {
      rzpack::PackNode folder;
      folder.directory = true;
      folder.name = "f" + std::to_string(f);
      for (int i = 0; i < 50; ++i) {
        rzpack::PackNode file;
        file.name = "file" + std::to_string(i) + ".dat";
        file.data.assign(2000, (uint8_t)i);
        // The loose file and the archive node get the same 2000 bytes, so the three benchmarks
        // differ only in where a file lives.
        rzfile::WriteFile(dir.path / "loose" / folder.name / file.name, file.data);
        folder.children.push_back(file);
      }
      root.children.push_back(folder);
    }
    for (const char* name : {"stored", "packed"}) {
      rzpack::PackOptions options;
      options.mode = name[0] == 's' ? rzpack::PackMode::kStore : rzpack::PackMode::kLz;
      Bytes image;
      rzpack::BuildArchive(root, options, &image, nullptr);
      rzfile::WriteFile(dir.path / (std::string(name) + ".diz"), image);
    }
  }
};

// Built on first use, which is in OpenClose's path list, before its timed loop; the later
// benchmarks share the same trees.
OpenFixture& Fixture() {
  static OpenFixture fixture;
  return fixture;
}

void OpenClose(benchmark::State& state, const char* tree) {
  std::vector<rzfile::WString> paths;
  for (int f = 0; f < 3; ++f)
    for (int i = 0; i < 50; ++i)
      paths.push_back(rzfile::W(rzfile::Utf8(rzfile::W(Fixture().dir.path)) + "\\" + tree + "\\f" +
                                  std::to_string(f) + "\\file" + std::to_string(i) + ".dat"));
  // Cycles through the 150 paths, so the same file is not opened twice in a row.
  size_t k = 0;
  for (auto _ : state) {
    const FileStream s = OpenFileStream(paths[k++ % paths.size()].c_str(), 0, 1, 0);
    if (!s) {
      // SkipWithError only marks the run as failed; the break is what leaves the loop.
      state.SkipWithError("open failed");
      break;
    }
    CloseFileStream(s);
  }
  state.SetItemsProcessed(state.iterations());
}

// The three differ only in one path component: "stored" and "packed" name the .diz images without
// their extension.
void BM_OpenLoose(benchmark::State& state) { OpenClose(state, "loose"); }
void BM_OpenInArchiveStored(benchmark::State& state) { OpenClose(state, "stored"); }
void BM_OpenInArchivePacked(benchmark::State& state) { OpenClose(state, "packed"); }

}  // namespace

BENCHMARK(BM_DecodeLz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHuffman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHuffmanThenLz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLoose);
BENCHMARK(BM_OpenInArchiveStored);
BENCHMARK(BM_OpenInArchivePacked);
BENCHMARK_MAIN();
