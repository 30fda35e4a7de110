// The byte layouts of the stage files ("sys/mm/MAP%04d.dat", the tile grid;
// "sys/mm/OBJ%04d.dat", placements, stage parameters and edge fills) and of
// the post-processing block "sys/mk2/A0.dat", with writers that build them.
// Read by Stage.cpp and Layers.cpp; the writers serve the data tool, the
// tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace Trelvo {

namespace StageLayout {
constexpr int kRows = 96, kColumns = 864;
constexpr int kMapBytes = kRows * kColumns * 2;  // 165,888
constexpr int kObjBytes = 606000;
constexpr int kPlacementBytes = 120;  // record k at 120 k, k = 1..499
constexpr int kPlacements = 499;
constexpr int kParams = 600000;
constexpr int kParallaxOn = kParams;
constexpr int kLayerParallax = kParams + 4;  // layers 1..8, hundredths
constexpr int kCellBounds = kParams + 40;    // left, top, right, bottom
constexpr int kPlayLimits = kParams + 60;    // top, bottom, left, right
constexpr int kAnchors = kParams + 80;       // x, y, weight x, weight y
constexpr int kBackTile = kParams + 96;
constexpr int kAltBackTile = kParams + 100;
constexpr int kEdgeFills = 601200;  // ten records of 120 bytes, ints 0..24 read
constexpr int kEdgeFillBytes = 120;
}  // namespace StageLayout

inline int32_t ReadLe32(const uint8_t* p) {
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}
inline void WriteLe32(uint8_t* p, int32_t value) {
  const uint32_t v = (uint32_t)value;
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// Builds a map file and a placement file in memory.
struct StageWriter {
  std::vector<uint8_t> map = std::vector<uint8_t>(StageLayout::kMapBytes);
  std::vector<uint8_t> obj = std::vector<uint8_t>(StageLayout::kObjBytes);

  StageWriter() { FillTiles(-2); }
  void FillTiles(int16_t tile) {
    for (int r = 0; r < StageLayout::kRows; ++r) {
      for (int c = 0; c < StageLayout::kColumns; ++c) SetTile(r, c, tile);
    }
  }
  void SetTile(int row, int column, int16_t tile) {
    uint8_t* p = &map[((size_t)row * StageLayout::kColumns + column) * 2];
    p[0] = (uint8_t)((uint16_t)tile & 0xFF);
    p[1] = (uint8_t)((uint16_t)tile >> 8);
  }
  struct Placement {
    int32_t type, parameter, column, row, across, down, valueA, valueB, rotation;
  };
  void SetPlacement(int record, const Placement& p) {
    uint8_t* at = &obj[(size_t)record * StageLayout::kPlacementBytes];
    const int32_t fields[9] = {p.type, p.parameter, p.column, p.row, p.across, p.down, p.valueA, p.valueB, p.rotation};
    for (int i = 0; i < 9; ++i) WriteLe32(at + 4 * i, fields[i]);
  }
  void SetInt(int offset, int32_t value) { WriteLe32(&obj[(size_t)offset], value); }
  void SetCellBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t v[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; ++i) SetInt(StageLayout::kCellBounds + 4 * i, v[i]);
  }
  void SetPlayLimits(int32_t top, int32_t bottom, int32_t left, int32_t right) {
    const int32_t v[4] = {top, bottom, left, right};
    for (int i = 0; i < 4; ++i) SetInt(StageLayout::kPlayLimits + 4 * i, v[i]);
  }
  // Record 0 is the background colour, 1..9 the stage layers; bands in the
  // order top, bottom, left, right: coordinate, red, green, blue.
  void SetEdgeBand(int record, int band, int32_t coordinate, int32_t r, int32_t g, int32_t b) {
    const int at = StageLayout::kEdgeFills + record * StageLayout::kEdgeFillBytes + band * 20;
    SetInt(at, coordinate);
    SetInt(at + 4, r);
    SetInt(at + 8, g);
    SetInt(at + 12, b);
  }
};

// Builds the 800-byte post-processing block.
struct PostParamWriter {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(800);
  PostParamWriter& Set(int offset, int32_t value) {
    WriteLe32(&bytes[(size_t)offset], value);
    return *this;
  }
};

}  // namespace Trelvo
