// The generated movie clips (make_fixtures.py) and how to read them back:
// frame k shows k in binary, bit b white in block b of a 4 x 2 grid (row by
// row from the top left). Shared by the movie and graph tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "RzTestSupport.h"

namespace rzmovie {

constexpr int kClipWidth = 64, kClipHeight = 48, kClipFrames = 30;
constexpr double kClipRate = 30.0;

inline std::string ClipPath(const std::string& name) {
  const char* folder = std::getenv("RZ_MOVIE_FIXTURE");
  std::string path = folder ? folder : ".";
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
  return path + "/" + name;
}

inline std::vector<uint8_t> ReadClip(const std::string& name) { return rztest::ReadWholeFile(ClipPath(name)); }

// The code a picture shows: pixel(x, y) gives the green channel (0..255)
// of the pixel; each block is read at its centre.
template <typename Pixel>
int ReadCode(int width, int height, Pixel pixel) {
  int code = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const int x = (bit % 4) * (width / 4) + width / 8, y = (bit / 4) * (height / 2) + height / 4;
    if (pixel(x, y) >= 128) code |= 1 << bit;
  }
  return code;
}

// Ogg's page checksum (polynomial 0x04C11DB7, no reflection, initial 0),
// for pages a test alters.
inline void FixPageChecksum(std::vector<uint8_t>& data, size_t page) {
  const size_t segments = data[page + 26];
  size_t length = 27 + segments;
  for (size_t i = 0; i < segments; ++i) length += data[page + 27 + i];
  for (int i = 22; i < 26; ++i) data[page + i] = 0;
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= (uint32_t)data[page + i] << 24;
    for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  for (int i = 0; i < 4; ++i) data[page + 22 + i] = (uint8_t)(crc >> (8 * i));
}

// Moves a Theora clip's picture inside its coded frame (x and y from the top
// left) by rewriting the identification header, the first page's only
// packet, whose picture offset counts y from the bottom.
inline void MovePicture(std::vector<uint8_t>& clip, int x, int top) {
  uint8_t* header = &clip[28];
  const int frameHeight = 16 * (header[12] << 8 | header[13]);
  const int pictureHeight = header[17] << 16 | header[18] << 8 | header[19];
  header[20] = (uint8_t)x;
  header[21] = (uint8_t)(frameHeight - pictureHeight - top);
  FixPageChecksum(clip, 0);
}

// Offsets of the pages of an Ogg stream.
inline std::vector<size_t> PageOffsets(const std::vector<uint8_t>& data) {
  std::vector<size_t> pages;
  size_t at = 0;
  while (at + 27 <= data.size() && data[at] == 'O' && data[at + 1] == 'g' && data[at + 2] == 'g' && data[at + 3] == 'S') {
    pages.push_back(at);
    size_t length = 27 + data[at + 26];
    for (size_t i = 0; i < data[at + 26]; ++i) length += data[at + 27 + i];
    at += length;
  }
  return pages;
}

}  // namespace rzmovie
