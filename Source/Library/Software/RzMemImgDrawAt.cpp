// The unscaled image kernel (DrawMemImgAt): draws a whole memory image 1:1
// at an integer position, clipped to the draw area, in the current blend
// mode. Two traversals: per pixel (with the transparency and alpha tests;
// alpha sources in modes 0 and 1 with white draw bright and no blend image
// through the row blends, several pixels at a time) and, for an unclipped
// whole source with a valid run table and transparency 1, run by run. Called by the front-end's unscaled graph draws, string drawing,
// the mask screen's growth and the scaled kernel's 1:1 case.
#include <cstring>

#include "Software/RzMemImgKernel.h"

#include "Core/RzBase.h"
#include "Graphics/RzClipRect.h"

namespace ReRaz {

using namespace memimg;

namespace {

struct DrawAtJob {
  KernelState st;
  const uint8_t* source;
  uint8_t* dest;
  const uint8_t* blend;
  const uint8_t* runs;
  int64_t sourceSkip, destSkip, blendSkip;  // bytes added at the end of every row
  uint32_t width, height;
};

// The per-pixel traversal.
template <int I>
struct PixelLoop {
  static constexpr ImageVariant kV = ImageVariantAt(I);
  static constexpr int kMode = kModeNumbers[kV.modeIndex];
  using P = Pixel<Family::kUnscaled, kV.bits, kV.kind, kMode, kV.blend, kV.white, kV.key>;

  static void Run(const DrawAtJob& j) {
    const uint8_t* sp = j.source;
    uint8_t* dp = j.dest;
    const uint8_t* bp = j.blend;
    constexpr int kSourceBytes = P::S::kBytes, kDestBytes = P::F::kBytes;
    if constexpr (kMode == 0 && kV.white && !kV.blend && kV.kind == kPlain && !kV.key) {
      // A plain copy moves whole rows.
      for (uint32_t y = 0; y < j.height; ++y, sp += j.width * kSourceBytes + j.sourceSkip,
                    dp += j.width * kDestBytes + j.destSkip)
        std::memcpy(dp, sp, (size_t)j.width * kDestBytes);
      return;
    }
    if constexpr (HasRowBlend32(kV) || HasRowBlend16(kV)) {
      const RowBlends& blends = g_MemImgRowBlends[RowBlendMode(kV)];
      (kV.bits == 32 ? blends.rows : blends.rows16)(RowRun{sp, j.width * kSourceBytes + j.sourceSkip, dp,
                                                           j.width * kDestBytes + j.destSkip, j.width, j.height,
                                                           j.st.p});
      return;
    }
    for (uint32_t y = j.height; y; --y) {
      for (uint32_t x = j.width; x; --x) {
        P::Visit(j.st, sp, bp, dp);
        sp += kSourceBytes;
        dp += kDestBytes;
        if constexpr (kV.blend) ++bp;
      }
      sp += j.sourceSkip;
      dp += j.destSkip;
      if constexpr (kV.blend) bp += j.blendSkip;
    }
  }
};

// The run-length traversal: one table byte decides a run of up to 64 pixels
// (class 0 skipped, 1 opaque, 2 weighted by the pixel's alpha).
// Entry I serves variant 2I + 1: the run loops have no transparency switch.
template <int I>
struct RunLoop {
  static constexpr ImageVariant kV = ImageVariantAt(2 * I + 1);
  static constexpr int kMode = kModeNumbers[kV.modeIndex];
  using P = Pixel<Family::kUnscaled, kV.bits, kV.kind, kMode, kV.blend, kV.white, true>;

  static void Run(const DrawAtJob& j) {
    using F = typename P::F;
    using S = typename P::S;
    using Op = typename P::Op;
    const uint8_t* sp = j.source;
    uint8_t* dp = j.dest;
    const uint8_t* bp = j.blend;
    const uint8_t* t = j.runs;
    uint32_t rows = j.height;
    for (;;) {
      const uint32_t b = *t++;
      const uint32_t c = b >> 6;
      if (c == 3) {
        sp += j.sourceSkip;
        dp += j.destSkip;
        if constexpr (kV.blend) bp += j.blendSkip;
        if (--rows == 0) return;
        continue;
      }
      const uint32_t n = (b & 63) + 1;
      if (c == 0) {
        sp += n * S::kBytes;
        dp += n * F::kBytes;
        if constexpr (kV.blend) bp += n;
        continue;
      }
      for (uint32_t i = 0; i < n; ++i, sp += S::kBytes, dp += F::kBytes) {
        const uint32_t raw = S::Raw(sp);
        const uint32_t g = kV.blend ? j.st.ramp[*bp] : 0;
        if constexpr (kV.blend) ++bp;
        const uint32_t colour = S::Colour(j.st, raw);
        if constexpr (kV.kind == kAlpha) {
          if (c == 2) {
            F::Store(dp, Op::Weighted(j.st, colour, S::Alpha(raw), g, F::Load(dp)));
            continue;
          }
        }
        F::Store(dp, Op::Opaque(j.st, colour, g, F::Load(dp)));
      }
    }
  }
};

using DrawAtFn = void (*)(const DrawAtJob&);
constexpr auto kPixelLoops = MakeLoopTable<PixelLoop, DrawAtFn>(std::make_index_sequence<kImageVariantCount>{});
constexpr auto kRunLoops = MakeLoopTable<RunLoop, DrawAtFn>(std::make_index_sequence<kImageVariantCount / 2>{});

}  // namespace

void DrawMemImgAt(MemImg* dest, const MemImg* source, int x, int y, int transparent, const MemImg* blend) {
  if (!CheckValidMemImg(dest) || !CheckValidMemImg(source)) return;
  if (blend && (!CheckValidMemImg(blend) || blend->Width < source->Width || blend->Height < source->Height))
    return;
  const MemImgBase* sb = source->Base;
  MemImgBase* db = dest->Base;
  if (!sb->KeyEnabled) transparent = 0;
  if (sb->PixelType != db->PixelType) return;
  PixelRect area;
  if (!ClippedArea(dest, &area)) return;
  // Edges in 64 bits, clamped: the area lies inside the 32-bit range.
  auto edge = [](int64_t v) { return (int32_t)(v > INT32_MAX ? INT32_MAX : v); };
  PixelRect r{x, y, edge((int64_t)x + source->Width), edge((int64_t)y + source->Height)};
  ClipRectangle(&r, &area);
  const uint32_t w = (uint32_t)(r.right - r.left), h = (uint32_t)(r.bottom - r.top);
  if (w == 0 || h == 0) return;
  const int bits = BitsOfPixelType(db->PixelType);
  if (!bits) return;
  const int modeIndex = ModeIndexFor(MemImgBlendMode, CurrentParam());
  if (modeIndex < 0 || !DrawsInto(db, modeIndex)) return;
  const int64_t ox = (int64_t)r.left - x, oy = (int64_t)r.top - y;
  const bool runs = transparent == 1 && sb->RunTableValid == 1 && sb->RunTable && w == (uint32_t)source->Width &&
                    h == (uint32_t)source->Height && source->Width == sb->Width && source->Height == sb->Height &&
                    source->Pixels == sb->PixelBuffer;
  db->RunTableValid = 0;
  db->PremulValid = 0;

  DrawAtJob j;
  j.st = MakeKernelState(sb->Palette, sb->KeyColor);
  const int sourceBytes = sb->Format->PixelBytes, destBytes = db->Format->PixelBytes;
  j.source = source->Pixels + ox * sourceBytes + oy * sb->Pitch;
  j.sourceSkip = sb->Pitch - (int64_t)w * sourceBytes;
  j.dest = dest->Pixels + (int64_t)r.left * destBytes + (int64_t)r.top * db->Pitch;
  j.destSkip = db->Pitch - (int64_t)w * destBytes;
  j.blend = nullptr;
  j.blendSkip = 0;
  if (blend) {
    j.blend = blend->Pixels + ox + oy * blend->Base->Pitch;
    j.blendSkip = blend->Base->Pitch - (int64_t)w;
  }
  j.runs = sb->RunTable;
  j.width = w;
  j.height = h;
  const int index = ImageVariantIndex(bits, KindOfBase(sb), modeIndex, blend != nullptr,
                                      BrightIsWhite(MemImgDrawBright), transparent != 0);
  if (runs) kRunLoops[index >> 1](j);
  else kPixelLoops[index](j);
}

}  // namespace ReRaz
