// The engine's LZ, Huffman and base64 formats: decoders against hand-made
// streams, encoder round trips, and refusal of malformed input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/RzCodec.h"
#include "RzPackCodec.h"
#include "RzTestSupport.h"
#include "blob_text.h"

using namespace ReRaz;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes LzStream(uint32_t decoded, uint8_t escape, const Bytes& tokens) {
  Bytes s(9);
  const uint32_t stream = (uint32_t)(9 + tokens.size());
  for (int k = 0; k < 4; ++k) {
    s[k] = (uint8_t)(decoded >> (8 * k));
    s[4 + k] = (uint8_t)(stream >> (8 * k));
  }
  s[8] = escape;
  s.insert(s.end(), tokens.begin(), tokens.end());
  return s;
}

Bytes DecodeLz(const Bytes& s, int64_t* result) {
  *result = DecodeEngineLz(s.data(), s.size(), nullptr, 0);
  Bytes out(*result > 0 ? (size_t)*result : 0);
  if (*result >= 0) {
    const int64_t again = DecodeEngineLz(s.data(), s.size(), out.data(), out.size());
    EXPECT_EQ(*result, again);
  }
  return out;
}

// Test data of several kinds: noise, text-like, long runs, far repeats.
Bytes MakeData(rztest::TestRng& rng, int kind, size_t size) {
  Bytes d(size);
  switch (kind) {
    case 0:
      for (auto& b : d) b = (uint8_t)rng.Next();
      break;
    case 1:
      for (auto& b : d) b = (uint8_t)("etaoin shrdlu\n"[rng.Next() % 14]);
      break;
    case 2:
      for (size_t i = 0; i < size;) {
        const uint8_t v = (uint8_t)rng.Next();
        const size_t run = 1 + rng.Next() % 20000;
        for (size_t k = 0; k < run && i < size; ++k) d[i++] = v;
      }
      break;
    default: {
      // A block repeated at distances beyond 64 KB, with a few changes.
      const size_t block = 70000;
      for (size_t i = 0; i < size; ++i) d[i] = i < block ? (uint8_t)rng.Next() : d[i - block];
      for (int k = 0; k < 50 && size; ++k) d[rng.Next() % size] ^= 0x5A;
      break;
    }
  }
  return d;
}

}  // namespace

TEST(Lz, HandMadeStreams) {
  int64_t r;
  // No tokens: decodes to nothing; a head that promises bytes is refused.
  EXPECT_EQ(0u, DecodeLz(LzStream(0, 0x80, {}), &r).size());
  EXPECT_EQ(0, r);
  DecodeLz(LzStream(5, 0x80, {}), &r);
  EXPECT_EQ(-1, r);
  // Escape 0x80: 80 80 is one 0x80; code 0x81 counts as 0x80: length 20, one distance byte.
  Bytes out = DecodeLz(LzStream(22, 0x80, {0x41, 0x80, 0x80, 0x80, 0x81, 0x00}), &r);
  ASSERT_EQ(22, r);
  EXPECT_EQ(0x41, out[0]);
  for (int i = 1; i < 22; ++i) EXPECT_EQ(0x80, out[i]) << i;
  // Distance 1, length 10 after 0x41 (code: length 6 -> c' = 6 << 3 = 48).
  out = DecodeLz(LzStream(11, 0xFF, {0x41, 0xFF, 48, 0x00}), &r);
  ASSERT_EQ(11, r);
  EXPECT_EQ(Bytes(11, 0x41), out);
  // The extension byte: c' = 31 << 3 | 4 with x = 255 gives the longest match, 8195.
  out = DecodeLz(LzStream(8196, 0x00, {0x07, 0x00, (uint8_t)(31 << 3 | 4) + 1, 255, 0x00}), &r);
  ASSERT_EQ(8196, r);
  EXPECT_EQ(Bytes(8196, 0x07), out);
  // Mode 3 takes the previous distance plus one (1 before any match): after
  // "ab" a match at distance 2 then a mode-3 match at distance 3.
  out = DecodeLz(LzStream(2 + 4 + 4, 0xEE, {'a', 'b', 0xEE, 0 << 3 | 0, 1, 0xEE, 0 << 3 | 3}), &r);
  ASSERT_EQ(10, r);
  EXPECT_EQ(std::string("abababbabb"), std::string(out.begin(), out.end()));
  out = DecodeLz(LzStream(5, 0xEE, {'z', 0xEE, 0 << 3 | 3}), &r);
  ASSERT_EQ(5, r);
  EXPECT_EQ(std::string("zzzzz"), std::string(out.begin(), out.end()));
  // Two- and three-byte distances, little-endian.
  Bytes tokens = {0x33};
  for (int i = 1; i < 0x10004; ++i) tokens.push_back(0);
  tokens.insert(tokens.end(), {0xFF, 0 << 3 | 2, 0x03, 0x00, 0x01});  // distance 0x10004
  out = DecodeLz(LzStream(0x10004 + 4, 0xFF, tokens), &r);
  ASSERT_EQ(0x10008, r);
  EXPECT_EQ(0x33, out[0x10004]);
  EXPECT_EQ(0, out[0x10005]);
}

TEST(Lz, RefusesMalformedStreams) {
  struct Case { const char* what; Bytes stream; size_t cut; };
  const Case cases[] = {
      {"distance before the start", LzStream(5, 0xFF, {0x41, 0xFF, 0 << 3 | 0, 1}), 0},
      {"match past the decoded size", LzStream(4, 0xFF, {0x41, 0xFF, 0 << 3 | 0, 0}), 0},
      {"literal past the decoded size", LzStream(1, 0xFF, {0x41, 0x42}), 0},
      {"escape at the end", LzStream(1, 0xFF, {0x41, 0xFF}), 0},
      {"distance bytes missing", LzStream(5, 0xFF, {0x41, 0xFF, 0 << 3 | 1, 0}), 0},
      {"extension byte missing", LzStream(40, 0xFF, {0x41, 0xFF, 0 << 3 | 4}), 0},
      {"fewer bytes than the head says", LzStream(3, 0xFF, {0x41}), 0},
      {"stream size beyond the source", LzStream(1, 0xFF, {0x41}), 1},
  };
  for (const Case& c : cases) {
    Bytes s = c.stream;
    s.resize(s.size() - c.cut);
    uint8_t out[64];
    EXPECT_EQ(-1, DecodeEngineLz(s.data(), s.size(), nullptr, 0)) << c.what;
    EXPECT_EQ(-1, DecodeEngineLz(s.data(), s.size(), out, sizeof out)) << c.what;
  }
  EXPECT_EQ(-1, DecodeEngineLz(nullptr, 0, nullptr, 0));
  const Bytes head = LzStream(0, 0, {});
  EXPECT_EQ(-1, DecodeEngineLz(head.data(), 8, nullptr, 0));
  // A stream size field below the head.
  Bytes small = LzStream(0, 0, {});
  small[4] = 8;
  EXPECT_EQ(-1, DecodeEngineLz(small.data(), small.size(), nullptr, 0));
  // A destination smaller than the decoded size.
  const Bytes ok = LzStream(11, 0xFF, {0x41, 0xFF, 48, 0x00});
  uint8_t out[10];
  EXPECT_EQ(-1, DecodeEngineLz(ok.data(), ok.size(), out, sizeof out));
}

TEST(Lz, EncoderRoundTrips) {
  rztest::TestRng rng(7);
  const size_t sizes[] = {0, 1, 3, 4, 5, 100, 8195, 8200, 70000, 300000};
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t size : sizes) {
      const Bytes data = MakeData(rng, kind, size);
      Bytes lz;
      ASSERT_TRUE(rzpack::EncodeEngineLz(data.data(), data.size(), &lz));
      int64_t r;
      const Bytes back = DecodeLz(lz, &r);
      ASSERT_EQ((int64_t)size, r) << kind << " " << size;
      EXPECT_TRUE(back == data) << kind << " " << size;
      if (kind >= 2 && size > 70000) {
        EXPECT_LT(lz.size(), size / 4) << kind << " " << size;
      }
    }
  }
  // Every escape byte value, with data that holds it and forces matches at
  // every code, so the skipped escape value is crossed.
  for (int escape = 0; escape < 256; ++escape) {
    Bytes data;
    for (int b = 0; b < 256; ++b)
      if (b != escape) data.push_back((uint8_t)b);
    for (int len = 4; len < 80; ++len) {
      data.push_back((uint8_t)escape);
      data.insert(data.end(), data.end() - len - 1, data.end() - 1);
    }
    Bytes lz;
    ASSERT_TRUE(rzpack::EncodeEngineLz(data.data(), data.size(), &lz));
    int64_t r;
    EXPECT_TRUE(DecodeLz(lz, &r) == data) << escape;
  }
}

namespace {

// The tree as a plain scan would build it: always the least weight, lowest
// index first.
void NaiveTree(const uint16_t weights[256], HuffmanTree* tree) {
  uint64_t w[511];
  bool used[511] = {};
  for (int i = 0; i < 256; ++i) w[i] = weights[i];
  for (int made = 0; made < 255; ++made) {
    int pick[2];
    for (int p = 0; p < 2; ++p) {
      int best = -1;
      for (int n = 0; n < 256 + made; ++n)
        if (!used[n] && (best < 0 || w[n] < w[best])) best = n;
      used[best] = true;
      pick[p] = best;
    }
    w[256 + made] = w[pick[0]] + w[pick[1]];
    tree->child[made][0] = (uint16_t)pick[0];
    tree->child[made][1] = (uint16_t)pick[1];
  }
}

int Depth(const HuffmanTree& tree, int leaf) {
  int node = leaf, depth = 0;
  while (node != kHuffmanRoot) {
    for (int i = 0; i < 255; ++i)
      if (tree.child[i][0] == node || tree.child[i][1] == node) {
        node = 256 + i;
        break;
      }
    ++depth;
  }
  return depth;
}

}  // namespace

TEST(Huffman, TreeMatchesThePlainScan) {
  rztest::TestRng rng(11);
  for (int round = 0; round < 300; ++round) {
    uint16_t weights[256];
    const int spread = (int)(rng.Next() % 4);
    for (auto& w : weights) {
      switch (spread) {
        case 0: w = (uint16_t)(rng.Next() % 3); break;          // many ties and zeros
        case 1: w = (uint16_t)rng.Next(); break;
        case 2: w = (uint16_t)(rng.Next() % 2 ? 0xFFFF : 0); break;
        default: w = (uint16_t)(1u << (rng.Next() % 16)); break;
      }
    }
    HuffmanTree fast, plain;
    BuildEngineHuffmanTree(weights, &fast);
    NaiveTree(weights, &plain);
    ASSERT_EQ(0, std::memcmp(&fast, &plain, sizeof fast)) << round;
  }
  uint16_t equal[256];
  std::fill(equal, equal + 256, 9);
  HuffmanTree tree;
  BuildEngineHuffmanTree(equal, &tree);
  for (int leaf = 0; leaf < 256; leaf += 37) EXPECT_EQ(8, Depth(tree, leaf));
}

TEST(Huffman, EqualWeightsCodeEightBitsPerByte) {
  Bytes data;
  for (int round = 0; round < 40; ++round) {
    for (int b = 0; b < 256; ++b) data.push_back((uint8_t)(b * 7 + round));
  }
  const Bytes coded = rzpack::EncodeEngineHuffman(data.data(), data.size());
  const int64_t size = DecodeEngineHuffman(coded.data(), coded.size(), nullptr, 0);
  ASSERT_EQ((int64_t)data.size(), size);
  // Head: 6+14, 6+14, 3+6 (weight 40) and 255 * (3+1+2) bits, rounded up to a byte.
  const size_t headBytes = (6 + 14 + 6 + 14 + 3 + 6 + 255 * 6 + 7) / 8;
  EXPECT_EQ(headBytes + data.size(), coded.size());
  Bytes back(data.size());
  EXPECT_EQ(size, DecodeEngineHuffman(coded.data(), coded.size(), back.data(), back.size()));
  EXPECT_TRUE(back == data);
}

TEST(Huffman, RoundTripsAndRefusals) {
  rztest::TestRng rng(5);
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t size : {0, 1, 2, 511, 4096, 100000}) {
      Bytes data = MakeData(rng, kind, size);
      if (kind == 1 && size > 2) data[size / 2] = 0xF3;  // a rare byte: a long code
      const Bytes coded = rzpack::EncodeEngineHuffman(data.data(), data.size());
      Bytes back(size + 1, 0xCC);
      ASSERT_EQ((int64_t)size, DecodeEngineHuffman(coded.data(), coded.size(), back.data(), size))
          << kind << " " << size;
      EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
      EXPECT_EQ(0xCC, back[size]);
      if (size > 0) {
        // Too small a destination; coded data cut short.
        EXPECT_EQ(-1, DecodeEngineHuffman(coded.data(), coded.size(), back.data(), size - 1));
        EXPECT_EQ(-1, DecodeEngineHuffman(coded.data(), coded.size() - 1, back.data(), size));
      }
    }
  }
  // A head cut short, and a size no coded data of that length could hold.
  const Bytes coded = rzpack::EncodeEngineHuffman((const uint8_t*)"abc", 3);
  EXPECT_EQ(-1, DecodeEngineHuffman(coded.data(), 10, nullptr, 0));
  Bytes huge = coded;
  huge[0] = (uint8_t)(huge[0] | 0xFC);  // 64 size bits
  EXPECT_EQ(-1, DecodeEngineHuffman(huge.data(), huge.size(), nullptr, 0));
}

namespace {

// The format's plain reading: the head, then one branch per data bit from the
// root for every byte. Returns what the decoder must return and leaves in out.
int64_t WalkHuffman(const Bytes& s, Bytes* out) {
  uint64_t bit = 0;
  bool cut = false;
  auto take = [&](int n) {
    uint64_t v = 0;
    for (int i = 0; i < n && !cut; ++i, ++bit) {
      cut = bit >= s.size() * 8;
      if (!cut) v = v << 1 | (s[bit >> 3] >> (7 - (bit & 7)) & 1);
    }
    return v;
  };
  const uint64_t decoded = take((int)take(6) + 1);
  take((int)take(6) + 1);
  uint16_t weights[256];
  weights[0] = (uint16_t)take(((int)take(3) + 1) * 2);
  for (int i = 1; i < 256; ++i) {
    const int c = (int)take(3);
    const bool negative = take(1) != 0;
    const uint16_t d = (uint16_t)take((c + 1) * 2);
    weights[i] = (uint16_t)(negative ? weights[i - 1] - d : weights[i - 1] + d);
  }
  const uint64_t start = (bit + 7) / 8;
  // A head cut short, or more bytes than data bits: refused before decoding.
  if (cut || start > s.size() || decoded > (s.size() - start) * 8) return -1;
  const uint64_t totalBits = (s.size() - start) * 8;
  HuffmanTree tree;
  BuildEngineHuffmanTree(weights, &tree);
  bit = 0;
  for (uint64_t i = 0; i < decoded; ++i) {
    int node = kHuffmanRoot;
    while (node >= 256) {
      if (bit >= totalBits) return -1;
      node = tree.child[node - 256][s[start + (bit >> 3)] >> (bit & 7) & 1];
      ++bit;
    }
    (*out)[i] = (uint8_t)node;
  }
  return (int64_t)decoded;
}

}  // namespace

// Whole streams, streams cut short and streams with flipped data bits: the
// same result and the same bytes written as the plain reading, for codes of
// every length (Fibonacci counts give codes past 20 bits) and on both sides
// of the size where the decoder changes its table.
TEST(Huffman, DecodesAsThePlainReading) {
  rztest::TestRng rng(21);
  std::vector<Bytes> inputs;
  Bytes fibonacci;
  for (uint32_t a = 1, b = 1, symbol = 0; symbol < 24; ++symbol, b = a + b, a = b - a)
    fibonacci.insert(fibonacci.end(), a, (uint8_t)(symbol * 11));
  std::shuffle(fibonacci.begin(), fibonacci.end(), std::mt19937(4));
  inputs.push_back(fibonacci);
  for (size_t size : {7, 300, 0x7FFF, 0x8000, 150000})
    for (int kind = 0; kind < 3; ++kind) inputs.push_back(MakeData(rng, kind, size));
  inputs.push_back(Bytes(50000, 0x42));  // one byte value: a one-bit code
  for (const Bytes& data : inputs) {
    const Bytes coded = rzpack::EncodeEngineHuffman(data.data(), data.size());
    std::vector<Bytes> streams{coded};
    for (size_t cut : {1, 2, 9, 100}) {
      if (cut < coded.size() / 2) streams.emplace_back(coded.begin(), coded.end() - cut);
    }
    for (int flips = 0; flips < 4; ++flips) {
      Bytes damaged = coded;
      const size_t at = coded.size() / 2 + rng.Next() % (coded.size() / 2);
      damaged[at] ^= (uint8_t)(1u << rng.Next() % 8);
      streams.push_back(damaged);
    }
    for (size_t k = 0; k < streams.size(); ++k) {
      Bytes expected(data.size(), 0xCC), got(data.size(), 0xCC);
      const int64_t want = WalkHuffman(streams[k], &expected);
      ASSERT_EQ(want, DecodeEngineHuffman(streams[k].data(), streams[k].size(), got.data(), got.size()))
          << data.size() << " stream " << k;
      ASSERT_TRUE(expected == got) << data.size() << " stream " << k;
    }
  }
}

TEST(Huffman, SpanRule) {
  EXPECT_EQ(4096u, HuffmanSpanPart(20000, 4));
  EXPECT_EQ(8192u, HuffmanSpanPart(8192, 4));   // at most 2K: all of it
  EXPECT_EQ(20000u, HuffmanSpanPart(20000, 255));
  rztest::TestRng rng(3);
  const Bytes data = MakeData(rng, 1, 20000);
  uint64_t huffmanSize = 0;
  const Bytes stored = rzpack::EncodeHuffmanSpan(data.data(), data.size(), 4, &huffmanSize);
  // Bytes 4096-15903 follow the stream unchanged; the stream codes the rest.
  ASSERT_EQ(huffmanSize + (20000 - 8192), stored.size());
  EXPECT_TRUE(std::equal(data.begin() + 4096, data.begin() + 15904, stored.begin() + huffmanSize));
  Bytes ends(8192);
  ASSERT_EQ(8192, DecodeEngineHuffman(stored.data(), huffmanSize, ends.data(), ends.size()));
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4096, ends.begin()));
  EXPECT_TRUE(std::equal(data.begin() + 15904, data.end(), ends.begin() + 4096));
}

TEST(Base64, BlocksAndRefusals) {
  // A count of 4 takes 12 characters: 6 for the count, 4 for bytes 0-2, 2 for byte 3.
  const uint8_t four[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  const std::string text = rzpack::EncodeBase64Block(four, 4);
  EXPECT_EQ(12u, text.size());
  EXPECT_EQ("BAAAAA3q2+7w", text);
  uint8_t out[8] = {};
  EXPECT_EQ(4, DecodeBase64Block(text.c_str(), text.size(), nullptr, 0));
  EXPECT_EQ(4, DecodeBase64Block(text.c_str(), text.size(), out, sizeof out));
  EXPECT_EQ(0, std::memcmp(out, four, 4));
  EXPECT_EQ(-1, DecodeBase64Block(text.c_str(), 11, nullptr, 0));  // text cut short
  EXPECT_EQ(-1, DecodeBase64Block(text.c_str(), text.size(), out, 3));
  // Characters outside the alphabet count as 0.
  EXPECT_EQ(1, DecodeBase64Block("AQAAAA!!", 8, out, sizeof out));
  EXPECT_EQ(0, out[0]);
  rztest::TestRng rng(9);
  for (size_t size = 0; size < 40; ++size) {
    const Bytes data = MakeData(rng, 0, size);
    const std::string t = rzpack::EncodeBase64Block(data.data(), data.size());
    EXPECT_EQ(Base64BlockLength(size), t.size());
    Bytes back(size + 1);
    ASSERT_EQ((int64_t)size, DecodeBase64Block(t.c_str(), t.size(), back.data(), back.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  }
}

TEST(Base64, TextFormOfBuiltInData) {
  // Built-in data is the base64 block of an LZ stream: decode twice.
  rztest::TestRng rng(1);
  const Bytes data = MakeData(rng, 1, 5000);
  Bytes lz;
  ASSERT_TRUE(rzpack::EncodeEngineLz(data.data(), data.size(), &lz));
  const std::string text = rzpack::EncodeBase64Block(lz.data(), lz.size());
  Bytes stream((size_t)DecodeBase64Block(text.c_str(), text.size(), nullptr, 0));
  ASSERT_EQ((int64_t)lz.size(), DecodeBase64Block(text.c_str(), text.size(), stream.data(), stream.size()));
  Bytes back((size_t)DecodeEngineLz(stream.data(), stream.size(), nullptr, 0));
  ASSERT_EQ((int64_t)data.size(), DecodeEngineLz(stream.data(), stream.size(), back.data(), back.size()));
  EXPECT_TRUE(back == data);
}

// The header the packing tool wrote at build time decodes to its source file.
TEST(Base64, BuildTimeTextForm) {
  const size_t length = sizeof kBlobText - 1;
  Bytes stream((size_t)DecodeBase64Block(kBlobText, length, nullptr, 0));
  ASSERT_EQ((int64_t)stream.size(), DecodeBase64Block(kBlobText, length, stream.data(), stream.size()));
  const int64_t size = DecodeEngineLz(stream.data(), stream.size(), nullptr, 0);
  ASSERT_GT(size, 0);
  Bytes data((size_t)size);
  ASSERT_EQ(size, DecodeEngineLz(stream.data(), stream.size(), data.data(), data.size()));
  EXPECT_TRUE(data == rztest::ReadWholeFile(rztest::SourcePath("tests/archive/fixtures/blob.txt")));
  EXPECT_LT(stream.size(), data.size() / 2);
}

TEST(Crc32, StandardValues) {
  EXPECT_EQ(0u, BuildCrc32Table("", 0));
  EXPECT_EQ(0xCBF43926u, BuildCrc32Table("123456789", 9));
  EXPECT_EQ(0x414FA339u, BuildCrc32Table("The quick brown fox jumps over the lazy dog", 43));
}
