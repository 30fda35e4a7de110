// A graph's pixels read back for the filter tests of both renderers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Image/RzBaseImage.h"
#include "Filter/RzFilter.h"

namespace rzd3d {

// A8R8G8B8 values row by row; empty when the graph cannot be read.
inline std::vector<uint32_t> ReadGraphPixels(int32_t graph) {
  ReRaz::BaseImage image{};
  std::vector<uint32_t> out;
  if (ReRaz::ReadGraphToBaseImage(graph, &image, nullptr) < 0) return out;
  out.resize((size_t)image.Width * image.Height);
  for (int y = 0; y < image.Height; ++y)
    std::memcpy(&out[(size_t)y * image.Width], image.Pixels + (size_t)y * image.Pitch, 4 * (size_t)image.Width);
  ReRaz::DisposeBaseImage(&image);
  return out;
}

}  // namespace rzd3d
