// Helpers of the file-layer and archive tests: temporary folders, engine
// paths from host paths, reading through the file stream table, and random
// folder trees for the packing tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Core/RzBase.h"
#include "Files/RzFileStream.h"
#include "RzPackArchive.h"
#include "RzTestSupport.h"

namespace rzfile {

namespace fs = std::filesystem;
using WString = std::basic_string<ReRaz::WChar>;
using Bytes = std::vector<uint8_t>;

// Builds the engine's string in the host's native wide form, UTF-16 on either branch, so the tests
// can pass paths to the engine without converting them by hand.
inline WString W(const fs::path& p) {
#ifdef _WIN32
  return p.wstring();
#else
  return p.u16string();
#endif
}
// Goes through u8path because a path made from a plain narrow string would be read in the ANSI
// code page on Windows, spoiling names outside ASCII.
inline WString W(const std::string& utf8) { return W(fs::u8path(utf8)); }
inline WString W(const char* utf8) { return W(std::string(utf8)); }
inline std::string Utf8(const WString& w) {
#ifdef _WIN32
  return fs::path(w).u8string();
#else
  return fs::path(std::u16string(w)).u8string();
#endif
}

// An engine path (which may use backslashes) for the host's own file calls.
inline std::string HostPath(const WString& w) {
  std::string path = Utf8(w);
#ifndef _WIN32
  // Outside Windows a backslash is an ordinary file name character, so "a\b" would name one file
  // instead of b inside a.
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

// A fresh folder under the system's temporary folder, removed at the end.
struct TempDir {
  fs::path path;
  // The random number keeps runs with the same name apart. Pass the object by reference: a copy's
  // destructor would remove the same folder.
  explicit TempDir(const std::string& name) {
    std::random_device device;
    path = fs::temp_directory_path() / ("rz-" + name + "-" + std::to_string(device()));
    fs::create_directories(path);
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

inline void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}
inline void WriteFile(const fs::path& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

// The whole file through the table; false when it does not open.
inline bool ReadThroughTable(const WString& path, Bytes* out) {
  out->clear();
  const ReRaz::FileStream s = ReRaz::OpenFileStream(path.c_str(), 0, 1, 0);
  if (!s) return false;
  uint8_t buffer[4096];
  for (;;) {
    // With an element size of 1 the result counts bytes, and a short read ends the loop. A file of
    // 8192 bytes takes a third read that returns 0.
    const size_t n = ReRaz::ReadFileStream(buffer, 1, sizeof buffer, s);
    out->insert(out->end(), buffer, buffer + n);
    if (n < sizeof buffer) break;
  }
  ReRaz::CloseFileStream(s);
  return true;
}

inline std::string ReadText(const WString& path) {
  Bytes bytes;
  // Keeps a file that does not open distinct from an empty one, which gives "".
  if (!ReadThroughTable(path, &bytes)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

inline Bytes RandomData(rztest::TestRng& rng, size_t size) {
  Bytes d(size);
  // One of three textures: noise, text from twelve characters, or runs of 1 to 300 equal bytes,
  // the last run cut at size.
  switch (rng.Next() % 3) {
    case 0:
      for (auto& b : d) b = (uint8_t)rng.Next();
      break;
    case 1:
      for (auto& b : d) b = (uint8_t)("abcdefgh ij\n"[rng.Next() % 12]);
      break;
    default:
      for (size_t i = 0; i < size;) {
        const uint8_t v = (uint8_t)rng.Next();
        for (size_t k = rng.Next() % 300 + 1; k > 0 && i < size; --k) d[i++] = v;
      }
      break;
  }
  return d;
}

// A random name, unique within its folder ignoring the case of a-z.
inline std::string RandomName(rztest::TestRng& rng, bool ascii, std::vector<std::string>* taken) {
  static const char* const kPieces[] = {"a", "B", "c", "x", "_", "-", "7", "q", ".", "Z", "m"};
  static const char* const kWide[] = {"\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xC3\xBC", "\xF0\x9F\x98\x80",
                                      "\xD0\x96", "\xEA\xB0\x80"};
  for (;;) {
    std::string name;
    const int length = 1 + (int)(rng.Next() % 10);
    for (int i = 0; i < length; ++i) {
      if (!ascii && rng.Next() % 4 == 0) name += kWide[rng.Next() % 6];
      else name += kPieces[rng.Next() % 11];
    }
    // Windows drops a trailing dot from a name, so "a." becomes "a.f"; this also covers "." and
    // "..".
    if (name.back() == '.' || name == "." || name == "..") name += "f";
    std::string folded = name;
    // Only the folded form is stored and compared, so "aB" and "Ab" clash as "AB". Bytes of
    // multi-byte UTF-8 characters lie outside a-z and stay unchanged.
    for (char& c : folded) c = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
    bool clash = false;
    for (const std::string& t : *taken) clash = clash || t == folded;
    if (clash) continue;
    taken->push_back(folded);
    return name;
  }
}

// The budget is shared by the whole tree and bounds its total data, while taken is fresh in each
// folder and covers its files and subfolders together.
inline void RandomFolder(rztest::TestRng& rng, rzpack::PackNode* node, int depth, bool ascii, size_t* budget) {
  std::vector<std::string> taken;
  const int files = (int)(rng.Next() % 6);
  for (int i = 0; i < files; ++i) {
    rzpack::PackNode file;
    file.name = RandomName(rng, ascii, &taken);
    const uint64_t pick = rng.Next() % 10;
    size_t size = pick < 2 ? 0 : pick < 7 ? rng.Next() % 600 : rng.Next() % 12000;
    // A file that does not fit is kept but left empty: with 500 bytes remaining, a size of 599
    // becomes 0.
    if (size > *budget) size = 0;
    *budget -= size;
    file.data = RandomData(rng, size);
    file.writeTime = 132000000000000000ull + rng.Next() % 10000000000ull;
    file.creationTime = file.writeTime - 1000;
    node->children.push_back(std::move(file));
  }
  const int folders = depth > 0 ? (int)(rng.Next() % 4) : 0;
  for (int i = 0; i < folders; ++i) {
    rzpack::PackNode folder;
    folder.directory = true;
    folder.name = RandomName(rng, ascii, &taken);
    // Depth falls by 1 or 2, so branches end at different levels and it can reach -1, which the
    // depth > 0 test also stops.
    RandomFolder(rng, &folder, depth - 1 - (int)(rng.Next() % 2), ascii, budget);
    node->children.push_back(std::move(folder));
  }
}

}  // namespace rzfile
