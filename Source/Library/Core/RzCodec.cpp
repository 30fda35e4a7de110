#include "Core/RzCodec.h"

namespace ReRaz {

namespace {

inline uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Decodes (Write) or only checks (!Write) the tokens of a stream whose head
// has been read. Both roads run the same checks, so a stream that passes the
// check decodes without failing.
template <bool Write>
int64_t RunLz(const uint8_t* p, const uint8_t* end, uint8_t escape, uint8_t* out, uint32_t decoded) {
  uint64_t written = 0;
  uint32_t previous = 0;
  while (p < end) {
    const uint8_t b = *p++;
    if (b != escape) {
      if (written >= decoded) return -1;
      if (Write) out[written] = b;
      ++written;
      continue;
    }
    if (p >= end) return -1;
    const uint32_t c = *p++;
    if (c == escape) {
      if (written >= decoded) return -1;
      if (Write) out[written] = escape;
      ++written;
      continue;
    }
    const uint32_t code = c > escape ? c - 1 : c;
    uint32_t length = code >> 3;
    if (code & 4) {
      if (p >= end) return -1;
      length |= (uint32_t)*p++ << 5;
    }
    length += 4;
    uint32_t distance;
    switch (code & 3) {
      case 0:
        if (end - p < 1) return -1;
        distance = (uint32_t)p[0] + 1;
        p += 1;
        break;
      case 1:
        if (end - p < 2) return -1;
        distance = ((uint32_t)p[0] | (uint32_t)p[1] << 8) + 1;
        p += 2;
        break;
      case 2:
        if (end - p < 3) return -1;
        distance = ((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16) + 1;
        p += 3;
        break;
      default:
        distance = previous + 1;
        break;
    }
    previous = distance;
    if (distance > written || length > decoded - written) return -1;
    if (Write) {
      uint8_t* d = out + written;
      const uint8_t* s = d - distance;
      if (distance >= 8) {
        uint32_t n = length;
        while (n >= 8) {
          uint64_t v;
          __builtin_memcpy(&v, s, 8);
          __builtin_memcpy(d, &v, 8);
          d += 8; s += 8; n -= 8;
        }
        while (n--) *d++ = *s++;
      } else {
        for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
      }
    }
    written += length;
  }
  return written == decoded ? (int64_t)decoded : -1;
}

// Head bits, most significant first.
struct HeadBits {
  const uint8_t* data;
  uint64_t totalBits;
  uint64_t bit;
  bool ok;
  uint64_t Take(int count) {
    if (totalBits - bit < (uint64_t)count) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < count; ++i, ++bit) v = v << 1 | (data[bit >> 3] >> (7 - (bit & 7)) & 1);
    return v;
  }
};

// Decoding table over the next `bits` data bits (least significant first).
// An entry holds up to two whole codes that fit those bits: the length of
// both in bits 0-5 (so the entry itself is the count to shift the bit buffer
// by), the count in 6-7, the first code's length in 8-11, the symbols in
// 16-23 and 24-31. Count 0: the code is longer than the table; bits 16-31
// name the inner node reached after `bits` bits.
struct HuffmanTable {
  int bits;
  uint32_t entry[1 << 12];
};

constexpr uint32_t HuffmanEntry(uint32_t symbols, uint32_t firstLength, uint32_t length, uint32_t count) {
  return length | count << 6 | firstLength << 8 | symbols << 16;
}
inline uint32_t EntryLength(uint32_t e) { return e & 63; }
inline uint32_t EntryCount(uint32_t e) { return e >> 6 & 3; }
inline uint32_t EntryFirstLength(uint32_t e) { return e >> 8 & 15; }
inline uint32_t EntrySymbols(uint32_t e) { return e >> 16; }

void BuildHuffmanTable(const HuffmanTree& tree, int bits, HuffmanTable* table) {
  table->bits = bits;
  // Every node down to the table's depth, with its code so far.
  struct Item { uint16_t node, depth, code; };
  Item stack[32];
  int top = 0;
  stack[top++] = {(uint16_t)kHuffmanRoot, 0, 0};
  while (top > 0) {
    const Item item = stack[--top];
    if (item.node < 256 || item.depth == bits) {
      const uint32_t e = item.node < 256 ? HuffmanEntry(item.node, item.depth, item.depth, 1)
                                         : HuffmanEntry(item.node, 0, (uint32_t)bits, 0);
      for (uint32_t high = 0; high < 1u << (bits - item.depth); ++high)
        table->entry[item.code | high << item.depth] = e;
      continue;
    }
    for (int branch = 0; branch < 2; ++branch)
      stack[top++] = {tree.child[item.node - 256][branch], (uint16_t)(item.depth + 1),
                      (uint16_t)(item.code | branch << item.depth)};
  }
  // A second code that fits the bits left after the first joins its entry.
  // Downwards, so the entry read for the rest (a lower index) is still single.
  for (uint32_t index = 1u << bits; index-- > 0;) {
    const uint32_t first = table->entry[index];
    if (EntryCount(first) != 1) continue;
    const uint32_t length = EntryLength(first);
    const uint32_t second = table->entry[index >> length];
    if (EntryCount(second) != 1 || EntryLength(second) > (uint32_t)bits - length) continue;
    table->entry[index] = HuffmanEntry(EntrySymbols(first) | EntrySymbols(second) << 8, length,
                                       length + EntryLength(second), 2);
  }
}

// One symbol from bit position *bit, reading nothing past dataSize bytes; -1
// when its code runs past the data (as a walk bit by bit would find).
int DecodeHuffmanSymbol(const HuffmanTable& table, const HuffmanTree& tree, const uint8_t* data,
                        uint64_t dataSize, uint64_t* bit) {
  const uint64_t totalBits = dataSize * 8, at = *bit, byte = at >> 3;
  uint32_t v = 0;
  for (uint64_t k = 0; k < 3 && byte + k < dataSize; ++k) v |= (uint32_t)data[byte + k] << (8 * k);
  const uint32_t e = table.entry[(v >> (at & 7)) & ((1u << table.bits) - 1)];
  uint64_t position = at;
  int node;
  if (EntryCount(e) != 0) {
    node = (int)(EntrySymbols(e) & 0xFF);
    position += EntryFirstLength(e);
  } else {
    node = (int)EntrySymbols(e);
    position += EntryLength(e);
  }
  if (position > totalBits) return -1;
  while (node >= 256) {
    if (position >= totalBits) return -1;
    node = tree.child[node - 256][data[position >> 3] >> (position & 7) & 1];
    ++position;
  }
  *bit = position;
  return node;
}

inline uint64_t ReadU64(const uint8_t* p) {
  uint64_t v;
  __builtin_memcpy(&v, p, 8);
  return v;  // little-endian targets only
}

// The bulk of the symbols, while whole 8-byte reads stay inside the data and
// the output has room for a full round; advances *count and *bit. A round
// refills a 64-bit buffer to at least 49 bits and spends them on four lookups
// of at most 12 bits.
void DecodeHuffmanFast(const HuffmanTable& table, const HuffmanTree& tree, const uint8_t* data,
                       uint64_t dataSize, uint8_t* out, uint64_t decoded, uint64_t* count, uint64_t* bit) {
  if (dataSize < 8) return;
  const uint8_t* const last = data + dataSize - 8;  // last place for a whole read
  const uint32_t mask = (1u << table.bits) - 1;
  uint64_t i = *count;
  const uint8_t* p = data + (*bit >> 3);
  uint32_t skip = (uint32_t)(*bit & 7);
  uint64_t buffer = 0;
  uint32_t held = 0;
  while (p <= last && decoded - i >= 8) {
    buffer |= ReadU64(p) << held;
    p += (63 - held) >> 3;
    held |= 56;
    if (skip != 0) {
      buffer >>= skip;
      held -= skip;
      skip = 0;
    }
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
      const uint32_t e = table.entry[buffer & mask];
      if (EntryCount(e) == 0) {
        // A long code: one careful step from the bit position, then a fresh buffer there.
        uint64_t position = (uint64_t)(p - data) * 8 - held;
        const int symbol = DecodeHuffmanSymbol(table, tree, data, dataSize, &position);
        if (symbol < 0) {
          *count = i;
          *bit = (uint64_t)(p - data) * 8 - held;
          return;  // the caller's careful loop meets the same end
        }
        out[i++] = (uint8_t)symbol;
        p = data + (position >> 3);
        skip = (uint32_t)(position & 7);
        buffer = 0;
        held = 0;
        break;
      }
      const uint16_t symbols = (uint16_t)EntrySymbols(e);
      __builtin_memcpy(out + i, &symbols, 2);
      i += EntryCount(e);
      buffer >>= EntryLength(e);
      held -= EntryLength(e);
    }
  }
  *count = i;
  *bit = (uint64_t)(p - data) * 8 - held + skip;
}

}  // namespace

bool ReadEngineLzHead(const void* source, size_t sourceSize, uint32_t* decodedSize,
                      uint32_t* streamSize) {
  if (!source || sourceSize < kLzHeadSize) return false;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  const uint32_t stream = ReadU32(s + 4);
  if (stream < kLzHeadSize || stream > sourceSize) return false;
  if (decodedSize) *decodedSize = ReadU32(s);
  if (streamSize) *streamSize = stream;
  return true;
}

int64_t DecodeEngineLz(const void* source, size_t sourceSize, void* destination,
                       size_t destinationSize) {
  uint32_t decoded, stream;
  if (!ReadEngineLzHead(source, sourceSize, &decoded, &stream)) return -1;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  if (!destination) return RunLz<false>(s + kLzHeadSize, s + stream, s[8], nullptr, decoded);
  if (decoded > destinationSize) return -1;
  return RunLz<true>(s + kLzHeadSize, s + stream, s[8], static_cast<uint8_t*>(destination), decoded);
}

void BuildEngineHuffmanTree(const uint16_t weights[256], HuffmanTree* tree) {
  // Merged weights never decrease, so the inner nodes form a queue already in
  // (weight, index) order; the leaves are sorted once. Comparing the heads of
  // the two queues then picks exactly the least parentless node, and a leaf
  // wins a tie because its index is lower.
  uint16_t order[256];
  {
    uint16_t count[257] = {};
    uint16_t low[256];
    for (int i = 0; i < 256; ++i) ++count[(weights[i] & 0xFF) + 1];
    for (int i = 0; i < 256; ++i) count[i + 1] += count[i];
    for (int i = 0; i < 256; ++i) low[count[weights[i] & 0xFF]++] = (uint16_t)i;
    for (int i = 0; i < 257; ++i) count[i] = 0;
    for (int i = 0; i < 256; ++i) ++count[(weights[i] >> 8) + 1];
    for (int i = 0; i < 256; ++i) count[i + 1] += count[i];
    for (int i = 0; i < 256; ++i) order[count[weights[low[i]] >> 8]++] = low[i];
  }
  uint32_t inner[255];
  int leaf = 0, head = 0, made = 0;
  auto take = [&]() -> int {
    if (leaf < 256 && (head >= made || weights[order[leaf]] <= inner[head])) return order[leaf++];
    return 256 + head++;
  };
  auto weightOf = [&](int node) -> uint32_t { return node < 256 ? weights[node] : inner[node - 256]; };
  while (made < 255) {
    const int a = take();
    const int b = take();
    inner[made] = weightOf(a) + weightOf(b);
    tree->child[made][0] = (uint16_t)a;
    tree->child[made][1] = (uint16_t)b;
    ++made;
  }
}

int64_t DecodeEngineHuffman(const void* source, size_t sourceSize, void* destination,
                            size_t destinationSize) {
  if (!source) return -1;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  HeadBits head{s, (uint64_t)sourceSize * 8, 0, true};
  const int sizeBits = (int)head.Take(6) + 1;
  const uint64_t decoded = head.Take(sizeBits);
  const int skipBits = (int)head.Take(6) + 1;
  head.Take(skipBits);
  uint16_t weights[256];
  weights[0] = (uint16_t)head.Take(((int)head.Take(3) + 1) * 2);
  for (int i = 1; i < 256 && head.ok; ++i) {
    const int c = (int)head.Take(3);
    const uint64_t negative = head.Take(1);
    const uint16_t d = (uint16_t)head.Take((c + 1) * 2);
    weights[i] = negative ? (uint16_t)(weights[i - 1] - d) : (uint16_t)(weights[i - 1] + d);
  }
  if (!head.ok) return -1;
  const uint64_t dataStart = (head.bit + 7) >> 3;
  const uint8_t* data = s + dataStart;
  const uint64_t dataSize = sourceSize - dataStart;
  // Every byte takes at least one bit: a larger size cannot be genuine.
  if (decoded > dataSize * 8 || decoded > (uint64_t)INT64_MAX) return -1;
  if (!destination) return (int64_t)decoded;
  if (decoded > destinationSize) return -1;

  HuffmanTree tree;
  BuildEngineHuffmanTree(weights, &tree);
  HuffmanTable table;
  // A smaller table for short streams, where building it would cost more
  // than the lookups it saves.
  BuildHuffmanTable(tree, decoded >= 0x8000 ? 12 : 9, &table);
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint64_t i = 0, bit = 0;
  DecodeHuffmanFast(table, tree, data, dataSize, out, decoded, &i, &bit);
  for (; i < decoded; ++i) {
    const int symbol = DecodeHuffmanSymbol(table, tree, data, dataSize, &bit);
    if (symbol < 0) return -1;
    out[i] = (uint8_t)symbol;
  }
  return (int64_t)decoded;
}

const char kBase64Alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int64_t DecodeBase64Block(const char* text, size_t textLength, void* destination,
                          size_t destinationSize) {
  if (!text || textLength < 6) return -1;
  auto value = [](char c) -> uint32_t {
    if (c >= 'A' && c <= 'Z') return (uint32_t)(c - 'A');
    if (c >= 'a' && c <= 'z') return (uint32_t)(c - 'a' + 26);
    if (c >= '0' && c <= '9') return (uint32_t)(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
  };
  const uint32_t c[6] = {value(text[0]), value(text[1]), value(text[2]),
                         value(text[3]), value(text[4]), value(text[5])};
  const uint32_t count = (c[0] << 2 | c[1] >> 4) | ((c[1] & 15) << 4 | c[2] >> 2) << 8 |
                         ((c[2] & 3) << 6 | c[3]) << 16 | (c[4] << 2 | c[5] >> 4) << 24;
  if (Base64BlockLength(count) > textLength) return -1;
  if (!destination) return count;
  if (count > destinationSize) return -1;
  uint8_t* out = static_cast<uint8_t*>(destination);
  const char* p = text + 6;
  uint32_t left = count;
  while (left >= 3) {
    const uint32_t v = value(p[0]) << 18 | value(p[1]) << 12 | value(p[2]) << 6 | value(p[3]);
    out[0] = (uint8_t)(v >> 16);
    out[1] = (uint8_t)(v >> 8);
    out[2] = (uint8_t)v;
    out += 3; p += 4; left -= 3;
  }
  if (left == 1) {
    out[0] = (uint8_t)(value(p[0]) << 2 | value(p[1]) >> 4);
  } else if (left == 2) {
    const uint32_t v = value(p[0]) << 18 | value(p[1]) << 12 | value(p[2]) << 6;
    out[0] = (uint8_t)(v >> 16);
    out[1] = (uint8_t)(v >> 8);
  }
  return count;
}

uint32_t BuildCrc32Table(const void* data, size_t length) {
  struct Table {
    uint32_t entry[256];
    Table() {
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        entry[i] = c;
      }
    }
  };
  static const Table table;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = table.entry[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace ReRaz
