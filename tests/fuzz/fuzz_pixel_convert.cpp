// ConvertPixelFormatBlt over random pairs of layouts (standard builders,
// random masks, channel formats, raw field bytes), options and rectangles.
// Every buffer is exactly as large as the rectangle the call may touch, so
// any read or write outside it is caught; the result is -1, 0 or an index.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "Image/RzBaseImage.h"
#include "Image/RzPixelConvert.h"

using namespace ReRaz;

namespace {

// Turns one input into a single conversion call. MakeColor draws the source, destination and alpha
// layouts in that order, with Named supplying the fixed ones; RowBytes then derives each pitch,
// and the entry point fills the buffers and the job. All choices are read in sequence from one
// FuzzInput, so adding, dropping or reordering a read changes what existing inputs mean. Converted
// pixels are not compared with anything.
void Named(ColorData* c, int which) {
  switch (which) {
    case 0: InitArgb32ColorData(c); break;
    case 1: InitXrgb32ColorData(c); break;
    case 2: InitAbgr32ColorData(c); break;
    case 3: InitRgb24ColorData(c); break;
    case 4: InitBgr24ColorData(c); break;
    case 5: InitRgb565ColorData(c); break;
    case 6: InitXrgb1555ColorData(c); break;
    case 7: InitGray8ColorData(c); break;
    case 8: InitPal8FixedColorData(c, 1); break;
    case 9: InitPal8FixedColorData(c, 0); break;
    case 10: SetupColorDataFromMasks(c, 16, 0x7C00, 0x03E0, 0x001F, 0x8000); break;
    case 11: SetupColorDataFromMasks(c, 16, 0x0F00, 0x00F0, 0x000F, 0xF000); break;
    case 12: SetupColorDataFromMasks(c, 16, 0xF800, 0x07C0, 0x003E, 0); break;
    case 13: SetupColorDataFromMasks(c, 16, 0xF800, 0x07C0, 0x003E, 0x0001); break;
    case 14: SetupColorDataFromMasks(c, 32, 0xFF, 0xFF00, 0xFF0000, 0); break;
    default: SetupColorDataFromMasks(c, 4, 0, 0, 0, 0); break;
  }
}

void MakeColor(FuzzInput& in, ColorData* c) {
  // Bytes that the chosen branch leaves unwritten stay zero instead of stack garbage, so an input
  // replays the same way.
  std::memset(c, 0, sizeof *c);
  const uint8_t kind = in.Byte();
  switch (kind % 5) {
    case 0:
    case 1: Named(c, in.Byte() % 16); break;
    case 2: {
      static const int counts[] = {1, 2, 3, 4};
      static const int bits[] = {8, 16, 32};
      const uint8_t b = in.Byte();
      // One byte picks all three arguments: 0x16 gives counts[2] = 3, bits[5 % 3] = 32 and a last
      // flag of 1.
      SetupColorDataFromMasks(c, 0, 0, 0, 0, 0, counts[b % 4], bits[(b >> 2) % 3], (b >> 4) & 1);
      break;
    }
    case 3: {
      static const int depths[] = {8, 16, 24, 32, 4, 12};
      const int depth = depths[in.Byte() % 6];
      const uint32_t r = in.U32(), g = in.U32(), b = in.U32(), a = in.U32();
      SetupColorDataFromMasks(c, depth, r, g, b, a);
      break;
    }
    default: {
      // Raw field bytes: the converter has to refuse what it cannot address.
      uint8_t* bytes = reinterpret_cast<uint8_t*>(c);
      for (size_t i = 0; i < 40; ++i) bytes[i] = in.Byte();
      break;
    }
  }
  // The top bit of kind is independent of the branch choice; flips reach only the first 256
  // palette bytes, and a repeated offset is flipped again.
  if (c->BitDepth == 8 && (kind & 0x80)) {
    uint8_t* pal = reinterpret_cast<uint8_t*>(c->Palette);
    for (int i = 0; i < 64; ++i) pal[in.Byte()] ^= in.Byte();
  }
}

// Bytes one row of n pixels takes in the layout (the 4-bit packing included).
size_t RowBytes(const ColorData& c, int firstX, int n) {
  // Two pixels share a byte and an odd count rounds up: firstX 1 with n 2 gives (3 + 1) / 2 = 2
  // bytes.
  if (c.ChannelCount == 0 && c.BitDepth == 4) return (size_t)(firstX + n + 1) / 2;
  // A raw layout may carry PixelBytes 0; counting it as 1 keeps the pitch and the buffers from
  // being empty.
  return (size_t)(c.PixelBytes ? c.PixelBytes : 1) * (size_t)(firstX + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  ColorData src, dst, alpha;
  MakeColor(in, &src);
  MakeColor(in, &dst);
  MakeColor(in, &alpha);
  const int w = 1 + in.Byte() % 19, h = 1 + in.Byte() % 4;
  const int left = in.Byte() % 5, top = in.Byte() % 3, dx = in.Byte() % 5, dy = in.Byte() % 3;
  const uint8_t flags = in.Byte();
  const uint32_t key = in.U32();

  const size_t srcPitch = RowBytes(src, left, w), alphaPitch = RowBytes(alpha, left, w);
  const size_t dstPitch = RowBytes(dst, dx, w);
  // Rows start at column 0 and row 0, so the margin left of and above the rectangle is allocated,
  // but nothing right of or below it.
  std::vector<uint8_t> s(srcPitch * (top + h)), a(alphaPitch * (top + h)), d(dstPitch * (dy + h));
  // Mixing in the position varies the pixels even where the input repeats one value.
  for (size_t i = 0; i < s.size(); ++i) s[i] = in.Byte() ^ (uint8_t)(i * 37);
  for (size_t i = 0; i < a.size(); ++i) a[i] = in.Byte() ^ (uint8_t)(i * 11);
  // Separate allocations of exact size: ASan sees any overrun.
  uint8_t* sp = static_cast<uint8_t*>(std::malloc(s.size()));
  uint8_t* ap = static_cast<uint8_t*>(std::malloc(a.size()));
  uint8_t* dp = static_cast<uint8_t*>(std::malloc(d.size()));
  std::memcpy(sp, s.data(), s.size());
  std::memcpy(ap, a.data(), a.size());
  std::memset(dp, 0xEE, d.size());

  PixelConvertJob job;
  job.DestPixels = dp;
  job.DestPitch = (int32_t)dstPitch;
  job.DestColor = &dst;
  job.SrcPixels = sp;
  job.SrcPitch = (int32_t)srcPitch;
  job.SrcColor = &src;
  // Pixels and layout have separate flags, so either may be null while the other is set.
  job.AlphaPixels = (flags & 1) ? ap : nullptr;
  job.AlphaPitch = (int32_t)alphaPitch;
  job.AlphaColor = (flags & 2) ? &alpha : nullptr;
  job.DestPos = PixelPoint{dx, dy};
  // Right and bottom are exclusive: left 2 with w 5 covers columns 2 to 6.
  job.SrcRect = PixelRect{left, top, left + w, top + h};
  job.KeyToAlpha = (flags >> 2) & 1;
  job.KeyColor = key;
  job.ZeroColorChannels = (flags >> 3) & 1;
  job.AlphaFromRed = (flags >> 4) & 1;
  job.RemapPalette = (flags >> 5) & 1;
  const int r = ConvertPixelFormatBlt(job);
  if (r < -1 || r > 255) std::abort();
  std::free(sp);
  std::free(ap);
  std::free(dp);
  return 0;
}
