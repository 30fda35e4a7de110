/*
 * Decodes two compressed byte formats and a length-prefixed Base64 text, and computes a CRC-32.
 * The three decoders return the decoded byte count, or -1 on bad input or a destination that is
 * too small. With a null destination they return the size alone, but the LZ decoder still walks
 * the whole stream first, while the other two look only at the head. LZ and Huffman decoding can
 * fail midway, so the destination may then hold partial output. The Huffman decoder reads weights
 * from the head, rebuilds the tree from them, then follows the data bits through it.
 */
#include "RzCodec.h"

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
    // A doubled escape is a literal, so a control byte equal to the escape never occurs and larger
    // ones are shifted down by one. With escape 5, byte 14 gives code 13 (binary 1101): length
    // bits 1, an extra length byte, and a two-byte distance. An extra byte of 2 makes the length 1
    // + 64 + 4 = 69.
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
        // No distance bytes follow: the distance is one more than the last match's, so 6 after 5,
        // and 1 when no match came before.
        distance = previous + 1;
        break;
    }
    previous = distance;
    // Keeps the copy from reading before the output's start or writing past its end. The
    // subtraction cannot wrap because written never exceeds decoded.
    if (distance > written || length > decoded - written) return -1;
    if (Write) {
      uint8_t* d = out + written;
      const uint8_t* s = d - distance;
      // At a distance of 8 or more, an 8-byte block never overlaps its source.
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
        // Source and target may overlap here, so the copy must go byte by byte, forwards: distance
        // 1 repeats the last byte length times.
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
  // Stays false after the first overrun, so a caller can make many reads and test it once before
  // using the values.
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

}  // namespace

bool ReadEngineLzHead(const void* source, size_t sourceSize, uint32_t* decodedSize,
                      uint32_t* streamSize) {
  if (!source || sourceSize < kLzHeadSize) return false;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  const uint32_t stream = ReadU32(s + 4);
  // The stream size counts the head too, so the token range that starts after the head cannot have
  // a negative length.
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
    // Radix sort by low byte, then high byte. Both passes are stable, so equal weights stay in
    // index order. Counting at value + 1 makes count[value] the first free slot for that value
    // after the running sum.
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
    // Testing head against made first avoids reading an inner weight that is not yet set.
    if (leaf < 256 && (head >= made || weights[order[leaf]] <= inner[head])) return order[leaf++];
    return 256 + head++;
  };
  auto weightOf = [&](int node) -> uint32_t { return node < 256 ? weights[node] : inner[node - 256]; };
  // Joining 256 leaves takes 255 merges. Zero weights take part too, so every byte value has a
  // code.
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
  // The inner read runs first and gives the width of the outer one, 2 to 16 bits.
  weights[0] = (uint16_t)head.Take(((int)head.Take(3) + 1) * 2);
  for (int i = 1; i < 256 && head.ok; ++i) {
    const int c = (int)head.Take(3);
    const uint64_t negative = head.Take(1);
    const uint16_t d = (uint16_t)head.Take((c + 1) * 2);
    // Each weight is a signed step from the one before, wrapping at 16 bits.
    weights[i] = negative ? (uint16_t)(weights[i - 1] - d) : (uint16_t)(weights[i - 1] + d);
  }
  if (!head.ok) return -1;
  // The data starts on the next whole byte: a head of 13 bits puts it at byte 2.
  const uint64_t dataStart = (head.bit + 7) >> 3;
  const uint8_t* data = s + dataStart;
  const uint64_t dataSize = sourceSize - dataStart;
  // Every byte takes at least one bit: a larger size cannot be genuine.
  if (decoded > dataSize * 8 || decoded > (uint64_t)INT64_MAX) return -1;
  if (!destination) return (int64_t)decoded;
  if (decoded > destinationSize) return -1;

  HuffmanTree tree;
  BuildEngineHuffmanTree(weights, &tree);
  // One step per lookup of the next 9 bits: the deepest node within 9 bits.
  struct Entry { uint16_t node; uint8_t depth; };
  Entry table[512];
  for (uint32_t v = 0; v < 512; ++v) {
    // Data bits are taken lowest first, unlike the head's. A code shorter than 9 bits fills every
    // entry that shares its low bits, and depth records how many bits it really uses.
    int node = kHuffmanRoot, depth = 0;
    while (depth < 9 && node >= 256) node = tree.child[node - 256][v >> depth++ & 1];
    table[v] = {(uint16_t)node, (uint8_t)depth};
  }
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint64_t totalBits = dataSize * 8;
  uint64_t bit = 0;
  for (uint64_t i = 0; i < decoded; ++i) {
    const uint64_t byte = bit >> 3;
    uint32_t v = 0;
    // Two bytes suffice: an offset of up to 7 plus 9 bits is 16. Past the end the missing bits
    // read as zero, and the check on bit below rejects a code that used them.
    if (byte + 1 < dataSize) v = data[byte] | (uint32_t)data[byte + 1] << 8;
    else if (byte < dataSize) v = data[byte];
    const Entry e = table[(v >> (bit & 7)) & 511];
    int node = e.node;
    bit += e.depth;
    if (bit > totalBits) return -1;
    // Codes longer than 9 bits continue from the inner node one bit at a time.
    while (node >= 256) {
      if (bit >= totalBits) return -1;
      node = tree.child[node - 256][data[bit >> 3] >> (bit & 7) & 1];
      ++bit;
    }
    out[i] = (uint8_t)node;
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
    // Other characters, '=' included, count as 0 and are not reported as errors.
    return 0;
  };
  const uint32_t c[6] = {value(text[0]), value(text[1]), value(text[2]),
                         value(text[3]), value(text[4]), value(text[5])};
  // The first six characters hold the byte count, lowest byte first; the last four of their 36
  // bits are ignored. "AwAAAA" gives 3.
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
  // A tail of one byte comes from two characters, a tail of two bytes from three.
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
  // Built on the first call and shared by later ones.
  static const Table table;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Starting from all ones and inverting at the end gives 0 for empty input.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = table.entry[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace ReRaz
