// The scaled image kernel (DrawMemImgScaled): draws a whole memory image into
// a destination rectangle by nearest-pixel sampling in unsigned 16.16 fixed
// point, mirrored on an axis whose corners come the other way round. A draw of
// the source's own size without mirroring goes to the unscaled kernel. Called
// by the front-end's stretched graph draws and the font system's scaled
// glyphs.
#include "Software/RzMemImgKernel.h"

#include "Graphics/RzClipRect.h"

namespace ReRaz {

using namespace memimg;

namespace {

// The largest source side and destination side of a scaled draw.
constexpr int64_t kMaxSourceSide = 65536;
constexpr int64_t kMaxDestSide = 32767;

// The source byte offsets of a row blend's columns and their windows,
// rewritten by every draw.
int32_t s_columnOffsets[kMaxDestSide];
ColumnWindow s_columnWindows[kMaxDestSide / kWindowPixels];

// Fills s_columnWindows for the whole groups of the first columns offsets;
// false when a group spans more than a window or the row holds no window.
bool MakeColumnWindows(int32_t columns, int32_t sourceWidth) {
  constexpr int32_t kSpan = (int32_t)kWindowPixels * 4;
  if (sourceWidth < (int32_t)kWindowPixels) return false;
  const int32_t lastStart = (sourceWidth - (int32_t)kWindowPixels) * 4;
  for (int32_t g = 0; g < columns / (int32_t)kWindowPixels; ++g) {
    const int32_t* o = s_columnOffsets + g * (int32_t)kWindowPixels;
    int32_t low = o[0], high = o[0];
    for (uint32_t i = 1; i < kWindowPixels; ++i) {
      low = o[i] < low ? o[i] : low;
      high = o[i] > high ? o[i] : high;
    }
    if (high - low >= kSpan) return false;
    // Moved left at the row's end so the load stays inside the row.
    ColumnWindow& w = s_columnWindows[g];
    w.offset = low < lastStart ? low : lastStart;
    for (uint32_t i = 0; i < kWindowPixels; ++i) w.lanes[i] = (uint8_t)((o[i] - w.offset) / 4);
  }
  return true;
}

struct ScaledJob {
  KernelState st;
  const uint8_t* source;  // the source's first row
  int64_t sourcePitch;
  int32_t sourceWidth;
  const uint8_t* blend;
  int64_t blendPitch;
  uint8_t* dest;          // the first destination pixel
  int64_t destPitch;
  int32_t columns, rows;  // clipped size
  int32_t firstColumn, firstRow;  // source column and row of the first pixel
  int32_t columnStep, rowStep;    // +1 or -1 (mirrored)
  uint32_t stepX, stepY;          // destination pixels per source pixel, 16.16
  int32_t columnCounter, rowCounter;  // start values of the coverage counters
};

template <int I>
struct ScaledLoop {
  static constexpr ImageVariant kV = ImageVariantAt(I);
  using P = Pixel<Family::kScaled, kV.bits, kV.kind, kModeNumbers[kV.modeIndex], kV.blend, kV.white, kV.key>;

  static void Run(const ScaledJob& j) {
    constexpr int kSourceBytes = P::S::kBytes, kDestBytes = P::F::kBytes;
    if constexpr (HasRowBlend32(kV)) {
      // Every row samples the same columns: their offsets once per draw, then
      // each row's words gathered (or read in place at one column per pixel)
      // and blended several at a time.
      const bool inPlace = j.stepX == 0x10000 && j.columnStep == 1;
      int32_t column = j.firstColumn, counter = j.columnCounter;
      for (int32_t x = 0; !inPlace;) {
        s_columnOffsets[x] = column * 4;
        if (++x == j.columns) break;
        for (counter -= 0x10000; counter <= 0; counter += (int32_t)j.stepX) column += j.columnStep;
      }
      const ColumnWindow* windows = !inPlace && MakeColumnWindows(j.columns, j.sourceWidth) ? s_columnWindows : nullptr;
      const RowBlends& blends = g_MemImgRowBlends[RowBlendMode(kV)];
      int32_t row = j.firstRow, rowCounter = j.rowCounter;
      uint8_t* destRow = j.dest;
      for (int32_t y = 0; y < j.rows; ++y, destRow += j.destPitch) {
        const uint8_t* sourceRow = j.source + row * j.sourcePitch;
        if (inPlace)
          blends.rows(RowRun{sourceRow + (int64_t)j.firstColumn * 4, 0, destRow, 0, (uint32_t)j.columns, 1, j.st.p});
        else
          blends.offsets(OffsetRun{sourceRow, s_columnOffsets, windows, destRow, (uint32_t)j.columns, j.st.p});
        for (rowCounter -= 0x10000; rowCounter <= 0; rowCounter += (int32_t)j.stepY) row += j.rowStep;
      }
      return;
    }
    int32_t row = j.firstRow, rowCounter = j.rowCounter;
    uint8_t* destRow = j.dest;
    for (int32_t y = 0; y < j.rows; ++y, destRow += j.destPitch) {
      const uint8_t* sp = j.source + row * j.sourcePitch + (int64_t)j.firstColumn * kSourceBytes;
      const uint8_t* bp = kV.blend ? j.blend + row * j.blendPitch + j.firstColumn : nullptr;
      uint8_t* dp = destRow;
      int32_t counter = j.columnCounter;
      for (int32_t x = 0;;) {
        P::Visit(j.st, sp, bp, dp);
        dp += kDestBytes;
        if (++x == j.columns) break;
        for (counter -= 0x10000; counter <= 0; counter += (int32_t)j.stepX) {
          sp += j.columnStep * kSourceBytes;
          if constexpr (kV.blend) bp += j.columnStep;
        }
      }
      for (rowCounter -= 0x10000; rowCounter <= 0; rowCounter += (int32_t)j.stepY) row += j.rowStep;
    }
  }
};

using ScaledFn = void (*)(const ScaledJob&);
constexpr auto kScaledLoops = MakeLoopTable<ScaledLoop, ScaledFn>(std::make_index_sequence<kImageVariantCount>{});

}  // namespace

void DrawMemImgScaled(MemImg* dest, const MemImg* source, const PixelRect* corners, int transparent,
                      const MemImg* blend) {
  if (!CheckValidMemImg(dest) || !CheckValidMemImg(source) || !corners) return;
  if (blend && (!CheckValidMemImg(blend) || blend->Width < source->Width || blend->Height < source->Height))
    return;
  const MemImgBase* sb = source->Base;
  MemImgBase* db = dest->Base;
  if (!sb->KeyEnabled) transparent = 0;
  // corners holds x1, y1, x2, y2.
  const bool mirrorX = corners->left > corners->right, mirrorY = corners->top > corners->bottom;
  const int32_t left = mirrorX ? corners->right : corners->left, right = mirrorX ? corners->left : corners->right;
  const int32_t top = mirrorY ? corners->bottom : corners->top, bottom = mirrorY ? corners->top : corners->bottom;
  const int64_t w = (int64_t)right - left, h = (int64_t)bottom - top;
  if (w == 0 || h == 0) return;
  if (w == source->Width && h == source->Height && !mirrorX && !mirrorY) {
    DrawMemImgAt(dest, source, left, top, transparent, blend);
    return;
  }
  if (sb->PixelType != db->PixelType) return;
  if (source->Width < 1 || source->Height < 1 || source->Width > kMaxSourceSide || source->Height > kMaxSourceSide ||
      w > kMaxDestSide || h > kMaxDestSide)
    return;
  const int bits = BitsOfPixelType(sb->PixelType);
  const int modeIndex = ModeIndexFor(MemImgBlendMode, CurrentParam());
  PixelRect area;
  if (!bits || modeIndex < 0 || !DrawsInto(db, modeIndex) || !ClippedArea(dest, &area)) return;
  const uint32_t stepX = (uint32_t)(w * 65536) / (uint32_t)source->Width;
  const uint32_t stepY = (uint32_t)(h * 65536) / (uint32_t)source->Height;
  PixelRect clip{left, top, right, bottom};
  ClipRectangle(&clip, &area);
  const int32_t columns = clip.right - clip.left, rows = clip.bottom - clip.top;
  if (columns == 0 || rows == 0) return;
  const uint32_t cx = (uint32_t)(clip.left - left) * 65536u, cy = (uint32_t)(clip.top - top) * 65536u;
  const uint32_t skipX = cx / stepX, skipY = cy / stepY;
  db->RunTableValid = 0;
  db->PremulValid = 0;

  ScaledJob j;
  j.st = MakeKernelState(sb->Palette, sb->KeyColor);
  j.source = source->Pixels;
  j.sourcePitch = sb->Pitch;
  j.sourceWidth = source->Width;
  j.blend = blend ? blend->Pixels : nullptr;
  j.blendPitch = blend ? blend->Base->Pitch : 0;
  j.dest = dest->Pixels + (int64_t)clip.top * db->Pitch + (int64_t)clip.left * db->Format->PixelBytes;
  j.destPitch = db->Pitch;
  j.columns = columns;
  j.rows = rows;
  j.firstColumn = mirrorX ? source->Width - 1 - (int32_t)skipX : (int32_t)skipX;
  j.firstRow = mirrorY ? source->Height - 1 - (int32_t)skipY : (int32_t)skipY;
  j.columnStep = mirrorX ? -1 : 1;
  j.rowStep = mirrorY ? -1 : 1;
  j.stepX = stepX;
  j.stepY = stepY;
  j.columnCounter = (int32_t)(stepX - (cx - skipX * stepX));
  j.rowCounter = (int32_t)(stepY - (cy - skipY * stepY));
  const int index =
      ImageVariantIndex(bits, KindOfBase(sb), modeIndex, blend != nullptr, BrightIsWhite(MemImgDrawBright), transparent != 0);
  kScaledLoops[index](j);
}

}  // namespace ReRaz
