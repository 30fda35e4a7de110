// A small writer of RIFF WAVE and RF64 images for the sound tests: chunks in
// any order, odd sizes with their pad byte, "smpl" loop chunks, float data.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rzsound {

inline void Append(std::vector<uint8_t>& v, const void* data, size_t bytes) {
  const size_t at = v.size();
  v.resize(at + bytes);
  if (bytes) std::memcpy(v.data() + at, data, bytes);
}
inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back((uint8_t)x);
  v.push_back((uint8_t)(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
inline void Put64(std::vector<uint8_t>& v, uint64_t x) {
  Put32(v, (uint32_t)x);
  Put32(v, (uint32_t)(x >> 32));
}

struct Chunk {
  std::string id;
  std::vector<uint8_t> data;
  int64_t declaredSize = -1;  // -1: the data's size
};

inline std::vector<uint8_t> FmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int size = 16,
                                     uint16_t blockAlign = 0, uint32_t byteRate = 0) {
  std::vector<uint8_t> f;
  if (!blockAlign) blockAlign = (uint16_t)(channels * bits / 8);
  if (!byteRate) byteRate = blockAlign * rate;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, byteRate);
  Put16(f, blockAlign);
  Put16(f, bits);
  while ((int)f.size() < size) f.push_back(0);
  f.resize((size_t)size);
  return f;
}

// A "smpl" chunk of the given size with one loop record (start, end) when it holds one.
inline std::vector<uint8_t> SmplChunk(uint32_t start, uint32_t end, int size = 60) {
  std::vector<uint8_t> s((size_t)size, 0);
  if (size >= 52) {
    std::memcpy(s.data() + 44, &start, 4);
    std::memcpy(s.data() + 48, &end, 4);
  }
  return s;
}

inline std::vector<uint8_t> Riff(const std::vector<Chunk>& chunks, const char* form = "RIFF") {
  std::vector<uint8_t> out;
  Append(out, form, 4);
  Put32(out, 0);
  Append(out, "WAVE", 4);
  for (const Chunk& c : chunks) {
    Append(out, c.id.data(), 4);
    Put32(out, c.declaredSize >= 0 ? (uint32_t)c.declaredSize : (uint32_t)c.data.size());
    Append(out, c.data.data(), c.data.size());
    if (c.data.size() & 1) out.push_back(0);
  }
  const uint32_t size = (uint32_t)out.size() - 8;
  std::memcpy(out.data() + 4, &size, 4);
  return out;
}

// An RF64 file: "ds64" first with the data size, the data chunk's own size 0xFFFFFFFF.
inline std::vector<uint8_t> Rf64(std::vector<uint8_t> fmt, const std::vector<uint8_t>& data,
                                 std::vector<Chunk> extra = {}) {
  std::vector<uint8_t> ds64;
  Put64(ds64, 0);
  Put64(ds64, data.size());
  Put64(ds64, 0);
  Put32(ds64, 0);
  std::vector<Chunk> chunks = {{"ds64", ds64}, {"fmt ", fmt}};
  chunks.push_back({"data", data, 0xFFFFFFFFll});
  for (Chunk& c : extra) chunks.push_back(c);
  return Riff(chunks, "RF64");
}

inline std::vector<uint8_t> PcmWave(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& data) {
  return Riff({{"fmt ", FmtChunk(1, channels, rate, bits)}, {"data", data}});
}

}  // namespace rzsound
