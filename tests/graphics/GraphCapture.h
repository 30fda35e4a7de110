// The recording Direct3D 11 fake with one change: every base-image upload
// also keeps the pixels it carried (A8R8G8B8 of the colour image over the
// transferred rectangle, and the alpha image's values when there is one), so
// that tests can compare what reached a graph.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "FakeGraphics.h"

namespace rzcapture {

struct Upload {
  ReRaz::PixelRect rect;
  int destX, destY;
  std::vector<uint32_t> color;  // row by row over rect
  std::vector<int> alpha;       // empty without an alpha image
  int colorAlphaBits;           // the colour image's own alpha bits
};

// Graph handle -> its uploads, oldest first.
inline std::map<int32_t, std::vector<Upload>>& Uploads() {
  static std::map<int32_t, std::vector<Upload>> uploads;
  return uploads;
}

inline int CaptureUpload(const ReRaz::PixelRect* rect, int destX, int destY, int32_t graph,
                         const ReRaz::BaseImage* image, const ReRaz::BaseImage* alphaImage, int blendImage,
                         int transparent, int positionMode, int noWait) {
  using namespace ReRaz;
  Upload upload{*rect, destX, destY, {}, {}, image->Color.AlphaWidth};
  for (int y = rect->top; y < rect->bottom; ++y) {
    for (int x = rect->left; x < rect->right; ++x) {
      upload.color.push_back(GetBaseImagePixelArgb32(const_cast<BaseImage*>(image), x, y));
      if (alphaImage) {
        int r = 0, g = 0, b = 0, a = 0;
        GetBaseImagePixelRgba(const_cast<BaseImage*>(alphaImage), x, y, &r, &g, &b, &a);
        upload.alpha.push_back(b);
      }
    }
  }
  Uploads()[graph].push_back(upload);
  return rzfake::FakeD3D11()->BltBmpOrBaseImageToGraph3(rect, destX, destY, graph, image, alphaImage, blendImage,
                                                        transparent, positionMode, noWait);
}

// Installs the fakes with the capturing Direct3D 11 table.
inline void InstallCapturingFakes() {
  static ReRaz::GraphicsBackEndOps ops;
  rzfake::InstallFakes();
  ops = *rzfake::FakeD3D11();
  ops.BltBmpOrBaseImageToGraph3 = CaptureUpload;
  ReRaz::SetGraphicsBackEndOverride(ReRaz::kGraphicsBackEndD3D11, &ops);
  Uploads().clear();
}

inline const Upload* LastUpload(int32_t graph) {
  auto it = Uploads().find(graph);
  return it == Uploads().end() || it->second.empty() ? nullptr : &it->second.back();
}

}  // namespace rzcapture
