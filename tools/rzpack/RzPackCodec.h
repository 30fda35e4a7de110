// Encoders for the engine's LZ, Huffman and base64 block formats. The formats
// and the Huffman code tree come from the engine (RzCodec.h); these are the
// only writers of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rzpack {

// The LZ stream of size bytes (head included). False when the input or the
// stream would not fit the format's 32-bit sizes. effort: match candidates
// tried per position (more is slower and packs tighter).
bool EncodeEngineLz(const uint8_t* data, size_t size, std::vector<uint8_t>* out, int effort = 48);

// One Huffman stream coding all size bytes.
std::vector<uint8_t> EncodeEngineHuffman(const uint8_t* data, size_t size);

// The stored form under the span rule: the Huffman stream (its length goes
// to *huffmanSize) followed by the bytes the rule leaves unchanged.
std::vector<uint8_t> EncodeHuffmanSpan(const uint8_t* data, size_t size, uint8_t spanKb,
                                       uint64_t* huffmanSize);

// The base64 block of size bytes (count, then data; no padding).
std::string EncodeBase64Block(const uint8_t* data, size_t size);

}  // namespace rzpack
