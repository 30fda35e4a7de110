/*
 * Turns a tree of files and folders into one archive image in memory, and reads such a tree from a
 * folder on disk. The tree is first flattened into two lists that refer to each other by index;
 * the names are then encoded, and each file is packed, scrambled if asked, and appended to one
 * data block. The tables come last because they hold offsets that are known only then. The image
 * is the header, the data block and the table block, in that order. Errors come back as false with
 * a message; the caller's image is not touched before all checks have passed.
 */
#include "RzPackArchive.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

#include "Files/RzArchiveFormat.h"
#include "Core/RzCodec.h"
#include "RzPackCodec.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace rzpack {

using namespace ReRaz;
namespace fs = std::filesystem;

namespace {

// UTF-8 to code points; false for malformed input.
bool DecodeUtf8(const std::string& s, std::vector<uint32_t>* out) {
  out->clear();
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = (uint8_t)s[i];
    // The top bits of the lead byte give the length: 0xE6 >> 4 is 14, so three bytes. A stray
    // continuation byte such as 0x80 matches no case, gets 0 and is refused.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. E6 B7 B1 starts as 6, then takes in 0x37 and 0x31 to give 0x6DF1.
    uint32_t v = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
      const uint8_t c = (uint8_t)s[i + k];
      if ((c & 0xC0) != 0x80) return false;
      v = v << 6 | (c & 0x3F);
    }
    // Four bytes carry 21 bits, enough to pass the last code point, 0x10FFFF. Surrogate values are
    // refused because they are not characters by themselves, and EncodeName makes its own pairs.
    if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return false;
    out->push_back(v);
    i += len;
  }
  return true;
}

// A name in the names' code.
bool EncodeName(const std::string& name, int32_t code, std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  std::vector<uint32_t> points;
  if (!DecodeUtf8(name, &points)) {
    *error = "name is not UTF-8: " + name;
    return false;
  }
  // Checked on code points and ahead of the switch, so the same names are refused whichever code
  // is in use.
  for (uint32_t v : points) {
    if (v == 0 || v == '\\' || v == '/' || v == ':' || v == '*' || v == '?') {
      *error = "name holds a character the engine cannot look up: " + name;
      return false;
    }
  }
  switch (code) {
    case 65001:
      out->assign(name.begin(), name.end());
      return true;
    case 1200:
    case 1201:
      // UTF-16, low byte first for 1200 and high byte first for 1201. Points from 0x10000 on take
      // two units: 0x1F600 less 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
      for (uint32_t v : points) {
        uint16_t units[2];
        int n = 1;
        if (v >= 0x10000) {
          units[0] = (uint16_t)(0xD800 + ((v - 0x10000) >> 10));
          units[1] = (uint16_t)(0xDC00 + ((v - 0x10000) & 0x3FF));
          n = 2;
        } else {
          units[0] = (uint16_t)v;
        }
        for (int k = 0; k < n; ++k) {
          if (code == 1200) {
            out->push_back((uint8_t)units[k]);
            out->push_back((uint8_t)(units[k] >> 8));
          } else {
            out->push_back((uint8_t)(units[k] >> 8));
            out->push_back((uint8_t)units[k]);
          }
        }
      }
      return true;
    case 32766:
    case 32767:
      // Four bytes for each point: 0x6DF1 becomes F1 6D 00 00 under 32766 and 00 00 6D F1 under
      // 32767.
      for (uint32_t v : points)
        for (int k = 0; k < 4; ++k)
          out->push_back((uint8_t)(v >> (code == 32766 ? 8 * k : 8 * (3 - k))));
      return true;
    default:
      // Single-byte and two-byte codes: only ASCII names are written.
      for (uint32_t v : points) {
        if (v >= 0x80) {
          *error = "the names' code holds only ASCII names here: " + name;
          return false;
        }
      }
      out->assign(name.begin(), name.end());
      return true;
  }
}

// A folder in the flattened tree. Links are indexes, not pointers, because both lists can move in
// memory while they grow.
struct FlatDir {
  const PackNode* node;
  int parent;                 // index in the directory list, -1 for the root
  uint64_t ownEntry;          // index of its own file entry
  uint64_t firstEntry;        // index of its first child entry
};

// A row of the file table in the making. The name offset and the upper-case form stay empty until
// the name table is built; the latter is kept for the file keys.
struct FlatEntry {
  const PackNode* node;
  int dir;                    // the directory holding it (-1 for the root's own entry)
  int ownDir;                 // for folders: their directory index
  uint64_t nameOffset;
  std::vector<uint8_t> upper; // upper-case form without padding
};

// Packs one file and records in the entry which steps were used: a size left at kArchiveNone means
// that step was skipped. Returns false only when LZ coding fails in a mode that cannot do without
// it.
bool PackData(const PackNode& file, PackMode mode, uint8_t spanKb, int effort, size_t turn,
              std::vector<uint8_t>* stored, ArchiveFileEntry* entry) {
  const std::vector<uint8_t>& data = file.data;
  entry->lzSize = kArchiveNone;
  entry->huffmanSize = kArchiveNone;
  // Turns 0 to 3 give modes 1 to 4 and turn 4 starts again at 1, so this depends on the numeric
  // values of PackMode.
  if (mode == PackMode::kMixed) mode = (PackMode)(1 + turn % 4);
  if (mode == PackMode::kStore) {
    *stored = data;
    return true;
  }
  std::vector<uint8_t> lz;
  const bool lzOk = EncodeEngineLz(data.data(), data.size(), &lz, effort);
  if (mode == PackMode::kLz || mode == PackMode::kBoth) {
    if (!lzOk) return false;
  }
  if (mode == PackMode::kLz) {
    entry->lzSize = lz.size();
    *stored = std::move(lz);
    return true;
  }
  if (mode == PackMode::kHuffman) {
    uint64_t huffman;
    *stored = EncodeHuffmanSpan(data.data(), data.size(), spanKb, &huffman);
    entry->huffmanSize = huffman;
    return true;
  }
  if (mode == PackMode::kBoth) {
    uint64_t huffman;
    *stored = EncodeHuffmanSpan(lz.data(), lz.size(), spanKb, &huffman);
    // The length between the two steps: what LZ coding produced and Huffman coding took in.
    entry->lzSize = lz.size();
    entry->huffmanSize = huffman;
    return true;
  }
  // Auto: the smallest form; the plainer one on a tie.
  *stored = data;
  // With 1000 bytes of data, 600 after LZ and 550 after both, the last is kept here. Plain Huffman
  // coding below must then get under 550 to replace it. If LZ coding failed, the data and its
  // Huffman form still compete.
  if (lzOk && lz.size() < stored->size()) {
    uint64_t huffman;
    std::vector<uint8_t> both = EncodeHuffmanSpan(lz.data(), lz.size(), spanKb, &huffman);
    if (both.size() < lz.size()) {
      entry->lzSize = lz.size();
      entry->huffmanSize = huffman;
      *stored = std::move(both);
    } else {
      entry->lzSize = lz.size();
      *stored = std::move(lz);
    }
  }
  if (data.size() > 0) {
    uint64_t huffman;
    std::vector<uint8_t> coded = EncodeHuffmanSpan(data.data(), data.size(), spanKb, &huffman);
    if (coded.size() < stored->size()) {
      // The LZ attempt above may have set this size, and a reader would then expect an LZ step
      // that these bytes never had.
      entry->lzSize = kArchiveNone;
      entry->huffmanSize = huffman;
      *stored = std::move(coded);
    }
  }
  return true;
}

}  // namespace

bool BuildArchive(const PackNode& root, const PackOptions& options, std::vector<uint8_t>* image,
                  std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  const int32_t code = options.nameCode;
  // A code passes only if ArchiveNameCode gives it back unchanged, so the header names exactly the
  // code that the names are written in.
  if (ArchiveNameCode(code) != code) {
    *error = "unsupported names' code";
    return false;
  }
  // Directories in breadth-first order; each one's children follow each other
  // in the file table, the root's own entry first.
  std::vector<FlatDir> dirs;
  std::vector<FlatEntry> entries;
  dirs.push_back({&root, -1, 0, 0});
  entries.push_back({&root, -1, 0, 0, {}});
  // The list grows inside the loop, so the size is read again on each pass and elements are
  // reached by index. The node pointers stay good because the source tree is not changed.
  for (size_t d = 0; d < dirs.size(); ++d) {
    std::vector<const PackNode*> children;
    for (const PackNode& child : dirs[d].node->children) children.push_back(&child);
    // Sorting here makes the layout independent of the order in which the caller listed the
    // children.
    std::stable_sort(children.begin(), children.end(),
                     [](const PackNode* a, const PackNode* b) { return a->name < b->name; });
    // Taken before the children are added. For a root holding folder a and file b, the entries are
    // root 0, a 1, b 2, and the children of a start at 3.
    dirs[d].firstEntry = entries.size();
    // Lookups ignore the case of a-z: two such names would hide one another.
    std::vector<std::pair<std::string, const std::string*>> folded;
    for (const PackNode* child : children) {
      std::string a = child->name;
      for (char& c : a) c = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
      folded.emplace_back(std::move(a), &child->name);
    }
    // Sorting puts equal folded names side by side, so comparing neighbours is enough. Exact
    // duplicates are caught too.
    std::sort(folded.begin(), folded.end());
    for (size_t k = 1; k < folded.size(); ++k) {
      if (folded[k].first == folded[k - 1].first) {
        *error = "names differ only in case: " + *folded[k - 1].second + ", " + *folded[k].second;
        return false;
      }
    }
    for (const PackNode* child : children) {
      FlatEntry e{child, (int)d, -1, 0, {}};
      if (child->directory) {
        e.ownDir = (int)dirs.size();
        // The folder's own entry is the next one to be added, so this must run before the
        // push_back below.
        dirs.push_back({child, (int)d, entries.size(), 0});
      }
      entries.push_back(std::move(e));
    }
  }

  // Name table.
  std::vector<uint8_t> names;
  for (FlatEntry& e : entries) {
    std::vector<uint8_t> raw;
    // Only the root may go without a name.
    if (e.dir >= 0 && e.node->name.empty()) {
      *error = "empty name";
      return false;
    }
    if (!EncodeName(e.node->name, code, &raw, error)) return false;
    const uint32_t n = ArchiveNameUnits(raw.size());
    // The count of four-byte units is stored in 16 bits.
    if (n > 0xFFFF) {
      *error = "name too long: " + e.node->name;
      return false;
    }
    std::vector<uint8_t> upper(n * 4);
    uint16_t check = 0;
    PackArchiveNameBytes(raw.data(), raw.size(), code, upper.data(), upper.size(), &check);
    e.nameOffset = names.size();
    // The padding is cut off here because the file keys are built from the bare name.
    e.upper.assign(upper.begin(), upper.begin() + raw.size());
    // A name record is the unit count, the check value, the upper-case form and the name as given,
    // both padded to n * 4 bytes. With n = 2 that makes 4 + 8 + 8 = 20 bytes.
    uint8_t head[4];
    WriteLe16(head, (uint16_t)n);
    WriteLe16(head + 2, check);
    names.insert(names.end(), head, head + 4);
    names.insert(names.end(), upper.begin(), upper.end());
    raw.resize(n * 4, 0);
    names.insert(names.end(), raw.begin(), raw.end());
  }

  char keyString[kArchiveKeyStringMax + 1];
  const size_t keyLength =
      MakeArchiveKeyString(options.keyString.empty() ? nullptr : options.keyString.c_str(), keyString);

  // File data.
  std::vector<uint8_t> data;
  std::vector<ArchiveFileEntry> fileEntries(entries.size());
  size_t turn = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const FlatEntry& e = entries[i];
    ArchiveFileEntry& fe = fileEntries[i];
    fe = {};
    fe.nameOffset = e.nameOffset;
    fe.creationTime = e.node->creationTime;
    fe.accessTime = e.node->accessTime;
    fe.writeTime = e.node->writeTime;
    fe.lzSize = kArchiveNone;
    fe.huffmanSize = kArchiveNone;
    // Folders carry no data: their offset is the byte position of their row in the directory
    // table. The root's own entry has no directory index set, so it is given row 0 directly.
    if (e.node->directory || e.dir < 0) {
      fe.attributes = e.node->attributes ? e.node->attributes | kArchiveAttrDirectory : kArchiveAttrDirectory;
      fe.dataOffset = (uint64_t)(e.dir < 0 ? 0 : e.ownDir) * kArchiveDirEntrySize;
      continue;
    }
    // Zero attributes count as not given and become 0x20. The directory bit is removed so that a
    // file cannot be taken for a folder.
    fe.attributes = e.node->attributes ? e.node->attributes & ~kArchiveAttrDirectory : 0x20;
    fe.dataSize = e.node->data.size();
    std::vector<uint8_t> stored;
    // The turn advances only for files, so folders do not disturb the cycle of the mixed mode.
    if (!PackData(*e.node, options.mode, options.spanKb, options.lzEffort, turn++, &stored, &fe)) {
      *error = "data too large for LZ packing: " + e.node->name;
      return false;
    }
    if (options.scramble) {
      // The file's key: its name, then its folders' names up to the root.
      std::vector<const uint8_t*> parts;
      std::vector<size_t> lengths;
      parts.push_back(e.upper.data());
      lengths.push_back(e.upper.size());
      // Stops before directory 0, so the root's name is not part of the key. A file f in a/b gives
      // the parts f, b, a.
      for (int d = e.dir; d > 0; d = dirs[d].parent) {
        const FlatEntry& folder = entries[dirs[d].ownEntry];
        parts.push_back(folder.upper.data());
        lengths.push_back(folder.upper.size());
      }
      uint8_t fileKeyString[kArchiveFileKeyStringMax];
      const size_t length = BuildArchiveFileKeyString(keyString, keyLength, parts.data(), lengths.data(),
                                                      (int)parts.size(), fileKeyString);
      uint8_t key[kArchiveKeySize];
      DeriveArchiveKey(fileKeyString, length, key);
      // Applied to the packed bytes, so a reader must unscramble before unpacking. The unpacked
      // size goes into the call as well and has to be the same on both sides.
      XorArchiveBytes(stored.data(), stored.size(), fe.dataSize, key);
    }
    // Counted from the start of the data block, not of the image; the header's dataPosition
    // supplies the rest.
    fe.dataOffset = data.size();
    data.insert(data.end(), stored.begin(), stored.end());
  }

  // Table block: names, file table, directory table.
  const uint64_t fileTableOffset = names.size();
  const uint64_t dirTableOffset = fileTableOffset + fileEntries.size() * kArchiveFileEntrySize;
  std::vector<uint8_t> table((size_t)(dirTableOffset + dirs.size() * kArchiveDirEntrySize));
  std::copy(names.begin(), names.end(), table.begin());
  for (size_t i = 0; i < fileEntries.size(); ++i)
    WriteArchiveFileEntry(fileEntries[i], table.data() + fileTableOffset + i * kArchiveFileEntrySize);
  for (size_t d = 0; d < dirs.size(); ++d) {
    ArchiveDirEntry de;
    // The tables link by byte offsets, so each index is multiplied by the size of its row. An
    // empty folder gets a count of 0 and the offset where its children would have started.
    de.fileEntryOffset = dirs[d].ownEntry * kArchiveFileEntrySize;
    de.parentOffset = dirs[d].parent < 0 ? kArchiveNone : (uint64_t)dirs[d].parent * kArchiveDirEntrySize;
    de.entryCount = dirs[d].node->children.size();
    de.firstEntryOffset = dirs[d].firstEntry * kArchiveFileEntrySize;
    WriteArchiveDirEntry(de, table.data() + dirTableOffset + d * kArchiveDirEntrySize);
  }
  // The header holds this size in 32 bits.
  if (table.size() > 0xFFFFFFFFu) {
    *error = "table block too large";
    return false;
  }
  std::vector<uint8_t> storedTable = table;
  if (options.packTable) {
    std::vector<uint8_t> lz;
    if (!EncodeEngineLz(table.data(), table.size(), &lz, options.lzEffort)) {
      *error = "table block too large";
      return false;
    }
    // The table always gets both steps, LZ and then Huffman, whatever mode the files use.
    storedTable = EncodeEngineHuffman(lz.data(), lz.size());
  }
  uint8_t archiveKey[kArchiveKeySize];
  DeriveArchiveKey(keyString, keyLength, archiveKey);
  // The table is keyed by the archive's key string alone, since the names that the file keys need
  // are inside it.
  if (options.scramble) XorArchiveBytes(storedTable.data(), storedTable.size(), 0, archiveKey);

  ArchiveHeader header{};
  header.magic = kArchiveMagic;
  header.version = kArchiveVersion;
  // This is the unpacked size. The stored block may be shorter and runs from tablePosition to the
  // end of the image.
  header.tableSize = (uint32_t)table.size();
  header.dataPosition = kArchiveHeaderSize;
  header.tablePosition = kArchiveHeaderSize + data.size();
  header.fileTableOffset = fileTableOffset;
  header.dirTableOffset = dirTableOffset;
  header.charCode = code;
  // The flags mark what was left out, so a scrambled archive with a packed table has both clear.
  header.flags = (uint8_t)((options.scramble ? 0 : kArchiveFlagNotScrambled) |
                           (options.packTable ? 0 : kArchiveFlagTableUnpacked));
  header.huffmanSpanKb = options.spanKb;
  image->assign(kArchiveHeaderSize, 0);
  WriteArchiveHeader(header, image->data());
  image->insert(image->end(), data.begin(), data.end());
  image->insert(image->end(), storedTable.begin(), storedTable.end());
  return true;
}

namespace {

#ifndef _WIN32
uint64_t UnixToFileTime(int64_t seconds, int64_t nanoseconds) {
  // File times count 100 ns ticks from 1601, and 11644473600 is the number of seconds from then to
  // 1970. Second 0 with 250 ns gives 116444736000000002.
  return (uint64_t)(seconds + 11644473600LL) * 10000000ull + (uint64_t)(nanoseconds / 100);
}
#endif

// If the query fails, the node keeps the times it had.
void ReadTimes(const fs::path& path, PackNode* node) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) {
    // The high half must be widened before the shift, as it is only 32 bits wide.
    auto value = [](const FILETIME& t) { return (uint64_t)t.dwHighDateTime << 32 | t.dwLowDateTime; };
    node->creationTime = value(info.ftCreationTime);
    node->accessTime = value(info.ftLastAccessTime);
    node->writeTime = value(info.ftLastWriteTime);
  }
#else
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    node->writeTime = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    node->accessTime = UnixToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    node->creationTime = node->writeTime;  // POSIX keeps no creation time
  }
#endif
}

// Fills the node with the folder's content, calling itself for each subfolder. On failure the node
// may hold part of the tree.
bool LoadFolder(const fs::path& folder, PackNode* node, int depth, std::string* error) {
  if (depth > 256) {
    *error = "folders nested too deeply: " + folder.u8string();
    return false;
  }
  std::error_code ec;
  // The error_code forms report through ec instead of throwing. A failed open or step ends the
  // loop and is reported after it.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    PackNode child;
    child.name = path.filename().u8string();
    const bool link = it->is_symlink(ec);
    if (it->is_directory(ec)) {
      // A linked folder could lead back to one of its parents and recurse up to the depth limit.
      // Links to regular files are followed and read as files.
      if (link) continue;
      child.directory = true;
      if (!LoadFolder(path, &child, depth + 1, error)) return false;
    } else if (it->is_regular_file(ec)) {
      if (!ReadWholeFile(path.u8string(), &child.data)) {
        *error = "cannot read " + path.u8string();
        return false;
      }
    } else {
      continue;
    }
    ReadTimes(path, &child);
    node->children.push_back(std::move(child));
  }
  if (ec) {
    *error = "cannot list " + folder.u8string() + ": " + ec.message();
    return false;
  }
  // The system lists a folder in no fixed order; sorting makes repeated loads give the same tree.
  std::sort(node->children.begin(), node->children.end(),
            [](const PackNode& a, const PackNode& b) { return a.name < b.name; });
  return true;
}

}  // namespace

// Discards what the root held before and leaves it unnamed, which BuildArchive accepts for the
// root alone.
bool LoadFolderTree(const std::string& folder, PackNode* root, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  *root = PackNode{};
  root->directory = true;
  const fs::path path = fs::u8path(folder);
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    *error = "not a folder: " + folder;
    return false;
  }
  ReadTimes(path, root);
  return LoadFolder(path, root, 0, error);
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  return (bool)out;
}

// An empty file succeeds with no bytes; a file that cannot be opened returns false and leaves the
// buffer as it was.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace rzpack
