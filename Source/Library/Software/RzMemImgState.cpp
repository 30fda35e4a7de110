// The software draw state (blend mode and parameter, draw bright, draw area,
// default pixel type) and the lookup tables with which the kernels blend
// without dividing. The front-end sets the state through the setters and
// builds the tables at every graphics start; the kernels only read them.
#include "Software/RzMemImgKernel.h"

namespace ReRaz {

int32_t MemImgBlendMode;
int32_t MemImgBlendParam;
uint32_t MemImgDrawBright;
PixelRect MemImgDrawArea;
int32_t MemImgDefaultPixelType;

uint32_t MemImgProductTable[256 * 256];
int32_t MemImgSignedProductTable[256 * 512];
uint8_t MemImgMix6Table[64 * 64 * 64];
uint8_t MemImgBlendGraphRamp[256];

uint64_t g_MemImgWalkCount;
uint64_t GetMemImgWalkCount() { return g_MemImgWalkCount; }

int SetMemImgBlendMode(int mode, int param) {
  MemImgBlendMode = mode;
  MemImgBlendParam = param < 0 ? 0 : param > 255 ? 255 : param;
  return 0;
}

int SetMemImgDrawBright(uint32_t rgb) {
  MemImgDrawBright = rgb;
  return 0;
}

int SetMemImgDrawArea(const PixelRect* area) {
  MemImgDrawArea = *area;
  return 0;
}

int SetMemImgDefaultColorType(int pixelType) {
  MemImgDefaultPixelType = pixelType;
  return 0;
}

int InitializeMemImgBlendTables() {
  for (int a = 0; a < 256; ++a) {
    // Column 0 (d = -256) is never written.
    for (int d = -255; d <= 255; ++d) MemImgSignedProductTable[512 * a + 256 + d] = a * d / 255;
  }
  for (int a = 0; a < 256; ++a)
    for (int v = 0; v < 256; ++v) MemImgProductTable[256 * a + v] = (uint32_t)(a * v / 255);
  for (int a = 0; a < 64; ++a)
    for (int s = 0; s < 64; ++s)
      for (int d = 0; d < 64; ++d)
        MemImgMix6Table[4096 * a + 64 * s + d] = (uint8_t)((a * s + (63 - a) * d) / 63);
  return 0;
}

void MakeMemImgBlendGraphRampTable(int position, int width) {
  const int b = position < 0 ? 0 : position > 255 ? 255 : position;
  const int r = width < 0 ? 0 : width > 255 ? 255 : width;
  const int w = r + 1;
  const int step = 65536 / w;
  const int offset = 256 - (step + 256) * b / 256;
  for (int i = 0; i < 256; ++i) {
    const int v = i * 256 / w + offset;
    MemImgBlendGraphRamp[i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

}  // namespace ReRaz
