// The engine's packed byte streams: its LZ format, its Huffman format, the
// base64 text block that wraps built-in data, and CRC-32.
//
// Only the decoders run inside the engine. They read outside input (archives
// beside any folder), so every one takes the size of its source and of its
// destination and refuses, with -1, a stream that does not fit them; they
// never read or write outside the given ranges. The encoders live with the
// packing tool (tools/rzpack) and build on the format rules declared here.
//
// This file and RzCodec.cpp depend on nothing else in the engine, so the
// host packing tool compiles them as they are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ReRaz {

// ---- LZ -----------------------------------------------------------------
// Head: u32 decoded size, u32 stream size (head included), u8 escape byte E.
// Tokens: a byte other than E is itself; E E is one E; E c (c != E) is a
// match whose code c' is c - 1 above E, else c: length (c' >> 3) + 4, or with
// bit 2 of c' ((c' >> 3) | x << 5) + 4 with an extension byte x; distance by
// c' & 3: 1, 2 or 3 little-endian bytes f giving f + 1, or (3) the previous
// match's distance + 1 (1 at the first match).
constexpr size_t kLzHeadSize = 9;
constexpr uint32_t kLzMinMatch = 4;
constexpr uint32_t kLzMaxMatch = 8195;
constexpr uint32_t kLzMaxDistance = 1u << 24;

// Null destination: checks every token of the stream against its head (sizes,
// match distances, exact output length) and returns the decoded size, so a
// caller may size its buffer from the result. With a destination: decodes
// into it; the decoded size must fit destinationSize. -1 for a malformed
// stream. Never reads past sourceSize bytes.
int64_t DecodeEngineLz(const void* source, size_t sourceSize, void* destination,
                       size_t destinationSize);
// The head alone: false when sourceSize cannot hold it or its stream size
// does not lie in 9..sourceSize.
bool ReadEngineLzHead(const void* source, size_t sourceSize, uint32_t* decodedSize,
                      uint32_t* streamSize);

// ---- Huffman ------------------------------------------------------------
// Head bits (most significant first): 6 bits a, a + 1 bits decoded size;
// 6 bits b, b + 1 bits that are skipped; 3 bits c, (c + 1) * 2 bits weight of
// byte 0; for bytes 1-255: 3 bits c, 1 bit sign, (c + 1) * 2 bits difference
// to the previous weight (16-bit, wrapping). Coded data from the next byte
// boundary, least significant bit first.
constexpr int kHuffmanNodes = 511;
constexpr int kHuffmanRoot = 510;

// The code tree of 256 weights: nodes 0-255 are the leaves, 256-510 the inner
// nodes in order of creation, each joining the two parentless nodes of least
// weight (lowest index first among equals) as branches 0 and 1.
struct HuffmanTree {
  uint16_t child[kHuffmanNodes - 256][2];  // of inner node 256 + i
};
void BuildEngineHuffmanTree(const uint16_t weights[256], HuffmanTree* tree);

// Null destination: reads the head and returns the decoded size; -1 when the
// head is cut short or claims more bytes than the coded data could hold (each
// byte takes at least one bit). With a destination: decodes that many bytes;
// -1 when they do not fit destinationSize or the coded data runs out.
int64_t DecodeEngineHuffman(const void* source, size_t sourceSize, void* destination,
                            size_t destinationSize);

// Span rule of packed archive data: with span u KB (255 = whole data) one
// Huffman stream codes all of n bytes when u is 255 or n <= 2K (K = u * 1024);
// otherwise it codes the first K and the last K bytes, and the bytes between
// follow the stream unchanged. Gives the head and tail length K, or n when
// the stream codes everything.
inline uint64_t HuffmanSpanPart(uint64_t n, uint32_t spanKb) {
  const uint64_t k = (uint64_t)spanKb * 1024;
  return (spanKb == 255 || n <= 2 * k) ? n : k;
}

// ---- Base64 block -------------------------------------------------------
// Six characters of count (a u32, least significant byte first, as standard
// base64 of its four bytes), then the data: 4 characters per 3 bytes, a last
// group of 2 characters for 1 byte or 3 for 2 bytes; no padding. Characters
// outside the alphabet count as 0.
// Null destination: returns the count (-1 when the text is too short to hold
// it). With a destination: decodes; -1 when the count exceeds destinationSize
// or the text is too short.
int64_t DecodeBase64Block(const char* text, size_t textLength, void* destination,
                          size_t destinationSize);
// Characters the block of count bytes takes (terminator not included).
inline uint64_t Base64BlockLength(uint64_t count) {
  return 6 + count / 3 * 4 + (count % 3 ? count % 3 + 1 : 0);
}
extern const char kBase64Alphabet[65];

// ---- CRC-32 -------------------------------------------------------------
// Standard CRC-32 (reflected 0xEDB88320, initial all ones, final complement);
// 0 for no bytes. The table is built on first use.
uint32_t BuildCrc32Table(const void* data, size_t length);

}  // namespace ReRaz
