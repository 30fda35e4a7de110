// Writing the engine's archives: a folder tree (read from disk or built in
// memory) becomes one archive image. The byte layout, names, keys and
// scrambling come from the engine (RzArchiveFormat.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rzpack {

struct PackNode {
  std::string name;  // UTF-8; empty for the root
  bool directory = false;
  std::vector<uint8_t> data;
  uint64_t attributes = 0;  // 0: 0x20 for files, 0x10 for folders
  uint64_t creationTime = 0;  // Windows file times (UTC)
  uint64_t accessTime = 0;
  uint64_t writeTime = 0;
  std::vector<PackNode> children;
};

// How each file's data is stored.
enum class PackMode {
  kAuto,     // the smallest of the four forms
  kStore,
  kLz,
  kHuffman,
  kBoth,     // Huffman over LZ
  kMixed,    // the four forms in turn, file by file (tests)
};

struct PackOptions {
  bool scramble = true;
  bool packTable = true;     // LZ + Huffman over the table block
  uint8_t spanKb = 255;      // Huffman span; 255: whole data
  PackMode mode = PackMode::kAuto;
  int32_t nameCode = 65001;  // 65001 or 1200 (1201, 32766, 32767 too)
  std::string keyString;     // empty: the build's default key string
  int lzEffort = 48;
};

// Builds the archive image. False (with a reason in *error) when a name
// cannot be stored in the names' code or a size exceeds the format.
bool BuildArchive(const PackNode& root, const PackOptions& options, std::vector<uint8_t>* image,
                  std::string* error);

// Reads a folder tree from disk (regular files and folders; other kinds and
// links to folders are skipped). Children are sorted by name.
bool LoadFolderTree(const std::string& folder, PackNode* root, std::string* error);

// Writes bytes to a file; false on failure.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);

}  // namespace rzpack
