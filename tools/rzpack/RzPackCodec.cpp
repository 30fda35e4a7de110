/*
 * Packs byte buffers in three independent ways, none of which keeps state between calls. The LZ
 * encoder does a greedy search along hash chains and fills in its head last, once the stream
 * length is known. The Huffman encoder counts bytes, takes the tree built from 16-bit weights,
 * then writes a bit-packed head followed by the data bits. EncodeHuffmanSpan reuses it for the two
 * ends of a buffer, and the base64 writer puts a byte count before the data.
 */
#include "RzPackCodec.h"

#include <cstring>

#include "Core/RzCodec.h"

namespace rzpack {

using namespace ReRaz;

bool EncodeEngineLz(const uint8_t* data, size_t size, std::vector<uint8_t>* out, int effort) {
  out->clear();
  // Positions are kept in 32 bits. This limit also keeps kNone from being a real position, since
  // the last one is at most 0xFFFFFFFE.
  if (size > 0xFFFFFFFFu) return false;
  // The least frequent byte costs the least as escape.
  uint64_t frequency[256] = {};
  for (size_t i = 0; i < size; ++i) ++frequency[data[i]];
  int escape = 0;
  for (int b = 1; b < 256; ++b)
    if (frequency[b] < frequency[escape]) escape = b;

  out->reserve(size / 2 + 64);
  out->resize(kLzHeadSize);

  constexpr int kHashBits = 17;
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  // The ring is a power of two so that the mask can replace a modulo. It covers the smaller of the
  // input and kLzMaxDistance.
  size_t ring = 1;
  while (ring < size && ring < kLzMaxDistance) ring <<= 1;
  const size_t mask = ring - 1;
  std::vector<uint32_t> head((size_t)1 << kHashBits, kNone);
  std::vector<uint32_t> previous(size ? ring : 1, kNone);
  auto hash = [&](size_t p) {
    uint32_t v;
    std::memcpy(&v, data + p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](size_t p) {
    // The hash reads four bytes, so the last three positions are never indexed.
    if (p + 4 > size) return;
    const uint32_t h = hash(p);
    previous[p & mask] = head[h];
    head[h] = (uint32_t)p;
  };
  auto literal = [&](uint8_t b) {
    out->push_back(b);
    if (b == escape) out->push_back(b);
  };

  uint32_t lastDistance = 0;
  size_t i = 0;
  while (i < size) {
    uint32_t bestLength = 0, bestDistance = 0;
    if (i + kLzMinMatch <= size) {
      const size_t maxLength = size - i < kLzMaxMatch ? size - i : kLzMaxMatch;
      uint32_t candidate = head[hash(i)];
      for (int tries = effort; candidate != kNone && tries > 0; --tries) {
        const size_t distance = i - candidate;
        if (distance == 0 || distance > kLzMaxDistance) break;
        // A longer match must agree at offset bestLength, so one comparison rejects most
        // candidates. The index stays in range because the search stops once bestLength reaches
        // maxLength.
        if (data[candidate + bestLength] == data[i + bestLength]) {
          size_t length = 0;
          while (length < maxLength && data[candidate + length] == data[i + length]) ++length;
          if (length > bestLength) {
            bestLength = (uint32_t)length;
            bestDistance = (uint32_t)distance;
            if (length == maxLength) break;
          }
        }
        const uint32_t next = previous[candidate & mask];
        // Ring slots get overwritten by later positions. A link that does not go backwards is
        // stale, and following it could loop.
        if (next == kNone || next >= candidate) break;
        candidate = next;
      }
    }
    if (bestLength >= kLzMinMatch) {
      const uint32_t extra = bestLength - 4;
      int mode;
      // Mode 3 writes no distance bytes. It is refused when the low length bits are all set: for
      // extra 63 the code would be 31<<3|4|3 = 255, and the shift past the escape would wrap it to
      // 0.
      if (bestDistance == lastDistance + 1 && !(extra >= 32 && (extra & 31) == 31)) mode = 3;
      else if (bestDistance <= 0x100) mode = 0;
      else if (bestDistance <= 0x10000) mode = 1;
      else mode = 2;
      // Bytes the match takes: escape, code, optional length byte, distance bytes. Length 4 at
      // distance 300 in mode 1 costs 4, gains nothing and is left to literals.
      const uint32_t cost = 2 + (extra >= 32 ? 1 : 0) + (mode == 3 ? 0 : mode + 1);
      if (bestLength > cost) {
        const uint32_t code = extra < 32 ? (extra << 3 | mode) : ((extra & 31) << 3 | 4 | mode);
        out->push_back((uint8_t)escape);
        // An escape followed by itself means a literal, so codes from the escape value up move by
        // one. With escape 10, code 10 is written as 11.
        out->push_back((uint8_t)(code >= (uint32_t)escape ? code + 1 : code));
        if (extra >= 32) out->push_back((uint8_t)(extra >> 5));
        const uint32_t f = bestDistance - 1;
        for (int k = 0; mode != 3 && k <= mode; ++k) out->push_back((uint8_t)(f >> (8 * k)));
        lastDistance = bestDistance;
        // Positions inside the match are indexed too, so later matches can start there.
        for (uint32_t k = 0; k < bestLength; ++k) insert(i + k);
        i += bestLength;
        continue;
      }
    }
    literal(data[i]);
    insert(i);
    ++i;
  }
  if (out->size() > 0xFFFFFFFFu) return false;
  // Both sizes are stored low byte first, and the stream size includes the head.
  const uint32_t decoded = (uint32_t)size, stream = (uint32_t)out->size();
  for (int k = 0; k < 4; ++k) {
    (*out)[k] = (uint8_t)(decoded >> (8 * k));
    (*out)[4 + k] = (uint8_t)(stream >> (8 * k));
  }
  (*out)[8] = (uint8_t)escape;
  return true;
}

namespace {

// Fills each byte from its top bit down. Starting at 8 makes the first bit open a new byte; unused
// bits at the end stay zero, so the data after the head starts on a byte boundary.
struct HeadWriter {
  std::vector<uint8_t>* out;
  int used = 8;  // bits used in the last byte
  void Put(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used == 8) {
        out->push_back(0);
        used = 0;
      }
      out->back() |= (uint8_t)((value >> i & 1) << (7 - used));
      ++used;
    }
  }
};

int BitsOf(uint64_t v) {
  // Zero still takes one bit, so the width minus one fits the six-bit field: 255 gives 8, 256
  // gives 9.
  int n = 1;
  while (n < 64 && (v >> n)) ++n;
  return n;
}

// The shortest field of (c + 1) * 2 bits holding v; returns c.
int WeightField(uint32_t v) {
  // 300 needs nine bits, so c is 4 and the field has ten.
  int c = 0;
  while (c < 7 && (v >> ((c + 1) * 2))) ++c;
  return c;
}

}  // namespace

std::vector<uint8_t> EncodeEngineHuffman(const uint8_t* data, size_t size) {
  uint64_t count[256] = {};
  for (size_t i = 0; i < size; ++i) ++count[data[i]];
  uint64_t most = 0;
  for (uint64_t c : count) most = c > most ? c : most;
  uint16_t weights[256];
  for (int s = 0; s < 256; ++s) {
    if (most <= 0xFFFF) {
      weights[s] = (uint16_t)count[s];
    } else {
      const uint64_t w = (uint64_t)((unsigned __int128)count[s] * 0xFFFF / most);
      // A byte that occurs keeps a weight of at least 1. With a top count of 200000, a count of 2
      // scales to 0 and is raised.
      weights[s] = (uint16_t)(count[s] && w == 0 ? 1 : w);
    }
  }
  HuffmanTree tree;
  BuildEngineHuffmanTree(weights, &tree);

  // Codes as branch lists, first branch first.
  std::vector<std::vector<uint8_t>> code(256);
  struct Item { int node; std::vector<uint8_t> path; };
  std::vector<Item> stack{{kHuffmanRoot, {}}};
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    // Nodes below 256 are leaves and stand for the byte itself; inner nodes index the child table
    // from 256.
    if (item.node < 256) {
      code[item.node] = std::move(item.path);
      continue;
    }
    for (int branch = 0; branch < 2; ++branch) {
      Item next{tree.child[item.node - 256][branch], item.path};
      next.path.push_back((uint8_t)branch);
      stack.push_back(std::move(next));
    }
  }
  uint64_t bits = 0;
  // Uses the true counts, not the scaled weights, so the length written in the head is exact.
  for (int s = 0; s < 256; ++s) bits += count[s] * code[s].size();
  const uint64_t codedBytes = (bits + 7) / 8;

  std::vector<uint8_t> out;
  out.reserve(codedBytes + 300);
  HeadWriter head{&out};
  const int sizeBits = BitsOf(size);
  head.Put((uint64_t)(sizeBits - 1), 6);
  head.Put(size, sizeBits);
  const int skipBits = BitsOf(codedBytes);
  head.Put((uint64_t)(skipBits - 1), 6);
  head.Put(codedBytes, skipBits);
  int c = WeightField(weights[0]);
  head.Put((uint64_t)c, 3);
  head.Put(weights[0], (c + 1) * 2);
  for (int s = 1; s < 256; ++s) {
    // Later weights are stored as a sign and a difference from the one before. 300 then 290 gives
    // c = 1, sign 1 and 10 in four bits.
    const bool negative = weights[s] < weights[s - 1];
    const uint32_t d = negative ? weights[s - 1] - weights[s] : weights[s] - weights[s - 1];
    c = WeightField(d);
    head.Put((uint64_t)c, 3);
    head.Put(negative ? 1 : 0, 1);
    head.Put(d, (c + 1) * 2);
  }

  // Data bits, least significant first.
  uint64_t packed[256];
  for (int s = 0; s < 256; ++s) {
    packed[s] = 0;
    // At most 7 bits wait in acc after a flush, so a code of up to 56 bits still fits in 64.
    // Longer codes go out bit by bit.
    if (code[s].size() <= 56)
      for (size_t k = 0; k < code[s].size(); ++k) packed[s] |= (uint64_t)code[s][k] << k;
  }
  uint64_t acc = 0;
  int held = 0;
  auto flush = [&]() {
    while (held >= 8) {
      out.push_back((uint8_t)acc);
      acc >>= 8;
      held -= 8;
    }
  };
  for (size_t i = 0; i < size; ++i) {
    const std::vector<uint8_t>& path = code[data[i]];
    if (path.size() <= 56) {
      acc |= packed[data[i]] << held;
      held += (int)path.size();
      flush();
    } else {
      for (uint8_t branch : path) {
        acc |= (uint64_t)branch << held;
        ++held;
        flush();
      }
    }
  }
  if (held > 0) out.push_back((uint8_t)acc);
  return out;
}

std::vector<uint8_t> EncodeHuffmanSpan(const uint8_t* data, size_t size, uint8_t spanKb,
                                       uint64_t* huffmanSize) {
  const uint64_t part = HuffmanSpanPart(size, spanKb);
  if (part == size) {
    std::vector<uint8_t> out = EncodeEngineHuffman(data, size);
    *huffmanSize = out.size();
    return out;
  }
  // Both ends are joined and coded as one stream, then the middle follows raw. With size 100 and
  // part 10, bytes 0-9 and 90-99 are coded and 80 are copied. The part must not exceed half the
  // size here.
  std::vector<uint8_t> ends(data, data + part);
  ends.insert(ends.end(), data + size - part, data + size);
  std::vector<uint8_t> out = EncodeEngineHuffman(ends.data(), ends.size());
  *huffmanSize = out.size();
  out.insert(out.end(), data + part, data + size - part);
  return out;
}

std::string EncodeBase64Block(const uint8_t* data, size_t size) {
  std::string text;
  text.reserve(Base64BlockLength(size));
  auto group = [&](const uint8_t* p, size_t n) {
    const uint32_t v = (uint32_t)p[0] << 16 | (n > 1 ? (uint32_t)p[1] << 8 : 0) | (n > 2 ? p[2] : 0);
    text += kBase64Alphabet[v >> 18 & 63];
    text += kBase64Alphabet[v >> 12 & 63];
    if (n > 1) text += kBase64Alphabet[v >> 6 & 63];
    if (n > 2) text += kBase64Alphabet[v & 63];
  };
  const uint32_t count = (uint32_t)size;
  const uint8_t head[4] = {(uint8_t)count, (uint8_t)(count >> 8), (uint8_t)(count >> 16),
                           (uint8_t)(count >> 24)};
  // The count is coded apart from the data, as groups of three bytes and one, so data always
  // starts at character 6. Five data bytes give 6 + 4 + 3 = 13 characters.
  group(head, 3);
  group(head + 3, 1);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) group(data + i, 3);
  if (i < size) group(data + i, size - i);
  return text;
}

}  // namespace rzpack
