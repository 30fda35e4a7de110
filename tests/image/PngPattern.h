// The PNG fixtures: what each file holds, as the generator (gen/) writes it and
// the tests recompute it. Samples are a deterministic pattern of gradients and
// noise; rows cycle through the five filter types.
#pragma once

#include <cstdint>
#include <vector>

namespace pngfix {

struct Fixture {
  const char* name;
  int colorType;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  int depth;
  int width, height;
  bool trns;
  bool interlace;
  bool smallIdat;   // image data split over many IDAT chunks
  bool badIdatCrc;  // first IDAT chunk's CRC damaged
  bool badTextCrc;  // an ancillary tEXt chunk with a damaged CRC
};

inline const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> list = {
      {"g1", 0, 1, 21, 7, false, false, false, false, false},
      {"g2", 0, 2, 13, 9, false, false, false, false, false},
      {"g4", 0, 4, 13, 9, false, false, false, false, false},
      {"g8", 0, 8, 13, 9, false, false, false, false, false},
      {"g16", 0, 16, 13, 9, false, false, false, false, false},
      {"g1t", 0, 1, 21, 7, true, false, false, false, false},
      {"g2t", 0, 2, 13, 9, true, false, false, false, false},
      {"g4t", 0, 4, 13, 9, true, false, false, false, false},
      {"g8t", 0, 8, 13, 9, true, false, false, false, false},
      {"g16t", 0, 16, 13, 9, true, false, true, false, false},
      {"rgb8", 2, 8, 13, 9, false, false, false, false, false},
      {"rgb16", 2, 16, 13, 9, false, false, false, false, false},
      {"rgb8t", 2, 8, 13, 9, true, false, false, false, false},
      {"rgb16t", 2, 16, 13, 9, true, false, true, false, false},
      {"p1", 3, 1, 21, 7, false, false, false, false, false},
      {"p2", 3, 2, 7, 3, false, false, false, false, false},
      {"p4", 3, 4, 13, 9, false, false, false, false, false},
      {"p8", 3, 8, 13, 9, false, false, false, false, false},
      {"p1t", 3, 1, 21, 7, true, false, false, false, false},
      {"p4t", 3, 4, 13, 9, true, false, false, false, false},
      {"p8t", 3, 8, 13, 9, true, false, true, false, false},
      {"ga8", 4, 8, 13, 9, false, false, false, false, false},
      {"ga16", 4, 16, 13, 9, false, false, true, false, false},
      {"rgba8", 6, 8, 13, 9, false, false, false, false, false},
      {"rgba16", 6, 16, 13, 9, false, false, false, false, false},
      {"rgba8px", 6, 8, 1, 1, false, false, false, false, false},
      {"rgba8m", 6, 8, 31, 17, false, false, true, false, false},
      {"rgba8i", 6, 8, 13, 9, false, true, false, false, false},
      {"p4i", 3, 4, 13, 9, false, true, false, false, false},
      {"g16ti", 0, 16, 13, 9, true, true, false, false, false},
      {"rgb8ti", 2, 8, 13, 9, true, true, false, false, false},
      {"rgba8crc", 6, 8, 13, 9, false, false, false, true, false},
      {"rgb8text", 2, 8, 13, 9, false, false, false, false, true},
  };
  return list;
}

inline int Channels(const Fixture& f) {
  switch (f.colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

inline int PaletteCount(const Fixture& f) { return f.depth < 8 ? 1 << f.depth : 200; }
inline void PaletteColor(int i, uint8_t* r, uint8_t* g, uint8_t* b) {
  *r = (uint8_t)(i * 37 + 11);
  *g = (uint8_t)(i * 91 + 3);
  *b = (uint8_t)(i * 53 + 200);
}
inline int PaletteTrnsCount(const Fixture& f) { return (PaletteCount(f) + 1) / 2; }
inline uint8_t PaletteTrnsAlpha(int i) { return (uint8_t)(i * 71 + 5); }

inline uint32_t Mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  return v ^ (v >> 16);
}

// The transparent colour's sample of channel c (grey and RGB files).
inline uint32_t SampleKey(const Fixture& f, int c) {
  return (uint32_t)(c * 0x9E37 + 0x5A5A) & ((1u << f.depth) - 1);
}

// Raw sample of channel c at (x, y), below 2^depth (a palette index below the
// palette's count).
inline uint32_t Sample(const Fixture& f, int x, int y, int c) {
  if (f.colorType == 3) return (uint32_t)(x * 3 + y * 5 + (Mix((uint32_t)(x * 7 + y)) & 1)) % (uint32_t)PaletteCount(f);
  const uint32_t max = (1u << f.depth) - 1;
  const uint32_t smooth = (uint32_t)(x * 2654 + y * 1777 + c * 9000) * (max / 255 + 1) / 64;
  const uint32_t noise = Mix((uint32_t)(x * 131 + y * 977 + c * 31 + f.depth)) % (max / 8 + 2);
  // Every fourth pixel takes the transparent colour so that matches occur.
  if ((x + y) % 4 == 0) return SampleKey(f, c);
  return (smooth + noise) & max;
}

}  // namespace pngfix
