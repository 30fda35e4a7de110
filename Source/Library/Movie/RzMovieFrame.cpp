// Movie frame rules shared by the platform players (see RzMovieFrame.h).
#include "Movie/RzMovieFrame.h"

#include "Graphics/RzGraph.h"
#include "Core/RzHandle.h"
#include "Core/RzMemory.h"
#include "Movie/RzYuv.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ReRaz {

namespace {

// The sum carries 14 fraction bits, and the offset 512 lets a negative result index the table.
// With the factors listed above PutEight, blue runs from -277 (Y 0, U 0) to 534 (Y 255, U 255), so
// the index stays within 235 to 1046.
inline uint8_t Clamp601(int32_t sum) { return Yuv601ClampTable[(sum >> 14) + 512]; }

// The cast drops the fraction toward zero before the range test: 254.9 gives 254, and -0.5 gives
// 0.
inline uint8_t ClampFloat(float value) {
  const int32_t v = (int32_t)value;
  return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Writes one pixel in B, G, R, A order. It reads the shared tables without filling them, so
// EnsureBaseImageTables has to run first, as ConvertMoviePlanesToBgra does.
inline void PutTable(uint8_t* out, int y, int u, int v) {
  const int32_t luma = Yuv601YTable[y];
  out[0] = Clamp601(luma + Yuv601UToBlueTable[u]);
  out[1] = Clamp601(luma + Yuv601UToGreenTable[u] + Yuv601VToGreenTable[v]);
  out[2] = Clamp601(luma + Yuv601VToRedTable[v]);
  out[3] = 255;
}

// Works for a unit that is not a power of two as well, but the unit must not be 0. Example: 1080
// with unit 16 gives 1095 / 16 * 16 = 1088.
inline uint32_t RoundUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

namespace {

#if defined(__SSE2__)
// Eight pixels of two rows sharing four chroma pairs, with the table rule's
// integer sums: (19070 (Y - 16) + chroma term) >> 14, clamped by the packs.
// The chroma terms as 16-bit pairs for pmaddwd: blue 33062 (U - 128) as
// 16531 x 2 (U - 128), green -6406 (U - 128) and -13320 (V - 128) + 1024 x 1,
// red 26148 (V - 128).
inline void PutEight(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* out0, uint8_t* out1) {
  // Reads eight bytes through each of y0, y1 and uv and writes 32 bytes to each output row, so the
  // caller must have eight whole pixels left in both rows.
  const __m128i zero = _mm_setzero_si128();
  const __m128i chroma = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)uv), zero),
                                       _mm_set1_epi16(128));  // u0 v0 u1 v1 u2 v2 u3 v3
  // Doubles each chroma sample (u0 u0 u1 u1 and so on), so that word i holds the value for pixel i
  // and lines up with the luma words.
  __m128i u = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
  __m128i v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
  // 33062 does not fit a signed 16-bit factor, whose top is 32767. Half the factor times twice the
  // sample gives the same product, and 2 (U - 128) stays within -256 to 254.
  const __m128i u2 = _mm_add_epi16(u, u);
  const __m128i vOne = v;
  const __m128i kBlue = _mm_set1_epi32((16531 << 16) | 19070);
  // The low word multiplies the luma and the high word the chroma term, matching the unpack order
  // in channel. The casts cut the negative factor to 16 bits before it is shifted.
  const __m128i kGreenU = _mm_set1_epi32((int32_t)(((uint32_t)(uint16_t)-6406 << 16) | 19070));
  // Here V is in the low word. Without the uint16_t cast the sign bits of -13320 would spread over
  // the 1024 in the high word.
  const __m128i kGreenV = _mm_set1_epi32((1024 << 16) | (uint16_t)-13320);
  const __m128i kRed = _mm_set1_epi32((26148 << 16) | 19070);
  const __m128i ones = _mm_set1_epi16(1);
  // Both rows share the chroma, so this part of green is worked out once, before the row loop. It
  // is already a 32-bit sum per pixel, which is why channel adds it after its own multiplication.
  const __m128i greenV[2] = {_mm_madd_epi16(_mm_unpacklo_epi16(vOne, ones), kGreenV),
                             _mm_madd_epi16(_mm_unpackhi_epi16(vOne, ones), kGreenV)};
  const uint8_t* rows[2] = {y0, y1};
  uint8_t* outs[2] = {out0, out1};
  for (int r = 0; r < 2; ++r) {
    const __m128i luma = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)rows[r]), zero),
                                       _mm_set1_epi16(16));
    // Multiplies and adds each luma and chroma pair into a 32-bit sum, then shifts and packs.
    // Example: Y 235 with neutral chroma gives 19070 x 219 = 4176330, and >> 14 makes that 254.
    // The shifted sums fit 16 bits easily, so the clamp to 0..255 happens in the unsigned pack.
    auto channel = [&](__m128i term, __m128i factors, const __m128i* extra) {
      __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(luma, term), factors);
      __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(luma, term), factors);
      if (extra) {
        lo = _mm_add_epi32(lo, extra[0]);
        hi = _mm_add_epi32(hi, extra[1]);
      }
      const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, 14), _mm_srai_epi32(hi, 14));
      return _mm_packus_epi16(words, words);
    };
    const __m128i blue = channel(u2, kBlue, nullptr);
    const __m128i green = channel(u, kGreenU, greenV);
    const __m128i red = channel(v, kRed, nullptr);
    // Interleaving bytes gives B G and R A pairs. Interleaving those as 16-bit units below gives
    // whole B G R A pixels, the first four in the low half and the last four in the high half.
    const __m128i blueGreen = _mm_unpacklo_epi8(blue, green);
    const __m128i redAlpha = _mm_unpacklo_epi8(red, _mm_set1_epi8((char)-1));
    _mm_storeu_si128((__m128i*)outs[r], _mm_unpacklo_epi16(blueGreen, redAlpha));
    _mm_storeu_si128((__m128i*)(outs[r] + 16), _mm_unpackhi_epi16(blueGreen, redAlpha));
  }
}
#endif

}  // namespace

// Each return is 0, also when a pointer is missing or the chroma plane is empty and dest was left
// untouched, so the result tells a caller nothing about whether pixels were written.
int ConvertMoviePlanesToBgra(const MoviePlanes& p, BaseImage* dest) {
  if (!p.y || !p.uv || !dest || !dest->Pixels) return 0;
  const uint32_t w = p.yWidth < (uint32_t)dest->Width ? p.yWidth : (uint32_t)dest->Width;
  const uint32_t h = p.yHeight < (uint32_t)dest->Height ? p.yHeight : (uint32_t)dest->Height;
  // The match must be exact: 640 x 480 with 320 x 240 pairs comes here, while a luma width of 641
  // with 320 pairs goes to the float loop below.
  if (p.yWidth == 2 * p.uvWidth && p.yHeight == 2 * p.uvHeight) {
    EnsureBaseImageTables();
    // Testing y + 1 < h rather than y < h - 1 keeps a height of 0 from wrapping around. With h = 5
    // the passes start at rows 0 and 2, and row 4 is not written.
    for (uint32_t y = 0; y + 1 < h; y += 2) {
      const uint8_t* y0 = p.y + (size_t)p.yPitch * y;
      const uint8_t* y1 = y0 + p.yPitch;
      const uint8_t* uv = p.uv + (size_t)p.uvPitch * (y / 2);
      uint8_t* out0 = dest->Pixels + (size_t)dest->Pitch * y;
      uint8_t* out1 = out0 + dest->Pitch;
      uint32_t x = 0;
#if defined(__SSE2__)
      // The chroma offset is x bytes as well, since one two-byte pair covers two pixels. The bound
      // keeps the 32-byte stores inside the w pixels of the row.
      for (; x + 8 <= w; x += 8) PutEight(y0 + x, y1 + x, uv + x, out0 + 4 * (size_t)x, out1 + 4 * (size_t)x);
#endif
      // Takes the columns the eight-wide loop left, or the whole row without SSE2. With w = 13 it
      // runs for x = 8, 10 and 12 and stops after one pixel at 12. x stays even, so uv[x] is a U.
      for (; x < w; x += 2) {
        const int u = uv[x], v = uv[x + 1];
        PutTable(out0 + 4 * (size_t)x, y0[x], u, v);
        PutTable(out1 + 4 * (size_t)x, y1[x], u, v);
        if (x + 1 == w) break;  // an odd last column
        PutTable(out0 + 4 * (size_t)x + 4, y0[x + 1], u, v);
        PutTable(out1 + 4 * (size_t)x + 4, y1[x + 1], u, v);
      }
    }
    return 0;
  }
  // With an empty chroma plane, the uvHeight - 1 and uvWidth - 1 below would wrap to huge indexes.
  if (!p.uvWidth || !p.uvHeight) return 0;
  // The chroma plane is halved in a direction where it is smaller than the
  // luma plane, else it has a sample per pixel there.
  const uint32_t shiftX = p.uvWidth < p.yWidth ? 1 : 0, shiftY = p.uvHeight < p.yHeight ? 1 : 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* yRow = p.y + (size_t)p.yPitch * y;
    // An odd luma height can ask for one chroma row too many, so the last row is repeated. With 5
    // luma rows and 2 chroma rows, y = 4 asks for row 2 and gets row 1. The columns follow the
    // same rule.
    const uint32_t uvRow = y >> shiftY < p.uvHeight ? y >> shiftY : p.uvHeight - 1;
    const uint8_t* uv = p.uv + (size_t)p.uvPitch * uvRow;
    uint8_t* out = dest->Pixels + (size_t)dest->Pitch * y;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t pair = x >> shiftX < p.uvWidth ? x >> shiftX : p.uvWidth - 1;
      const float luma = ((float)yRow[x] - 16.0f) * 1.164f;
      const float u = (float)uv[2 * pair] - 128.0f, v = (float)uv[2 * pair + 1] - 128.0f;
      out[4 * x] = ClampFloat(luma + 2.018f * u);
      out[4 * x + 1] = ClampFloat(luma - 0.391f * u - 0.813f * v);
      out[4 * x + 2] = ClampFloat(luma + 1.596f * v);
      out[4 * x + 3] = 255;
    }
  }
  return 0;
}

// The luma plane goes first. If the chroma plane then fails, the luma graph stays recorded in its
// field and the next call uses it again.
int UpdateMoviePlaneGraphs(const MoviePlanes& p, int32_t* yGraph, int32_t* uvGraph, int asyncFlag) {
  struct Plane {
    const uint8_t* bytes;
    uint32_t width, height, pitch;
    int channels;
    int32_t* graph;
  };
  const Plane planes[2] = {{p.y, p.yWidth, p.yHeight, p.yPitch, 1, yGraph},
                           {p.uv, p.uvWidth, p.uvHeight, p.uvPitch, 2, uvGraph}};
  for (const Plane& plane : planes) {
    if (*plane.graph == -1) {
      GraphCreateParams params;
      InitGraphCreateParams(&params, 32, 0, 0);
      params.channelCount = plane.channels;
      params.channelBits = 8;
      const int32_t graph =
          CreateGraphFromParams(&params, (int)plane.width, (int)plane.height, 0, 0, asyncFlag, 0);
      // The field is written only after success, so a failure leaves it at -1 and the next call
      // tries again.
      if (graph < 0) return -1;
      *plane.graph = graph;
      // The notice is given the field's own address, so the field must stay in place while the
      // graph lives, or the notice must be withdrawn first, as ReleaseMovieHandleRecord does.
      SetHandleDeleteNotice(graph, plane.graph);
    }
    BaseImage image = {};
    // One or two 8-bit channels (luma; U then V), described by channels.
    SetupColorDataFromMasks(&image.Color, 8 * plane.channels, 0, 0, 0, 0, plane.channels, 8);
    image.Width = (int32_t)plane.width;
    image.Height = (int32_t)plane.height;
    image.Pitch = (int32_t)plane.pitch;
    // The image merely points at the caller's bytes as the source of the transfer. It owns nothing
    // here and must not be disposed.
    image.Pixels = const_cast<uint8_t*>(plane.bytes);
    const PixelRect whole{0, 0, image.Width, image.Height};
    if (TransferBaseImageToGraph(&whole, 0, 0, *plane.graph, &image, nullptr, 0, 0, 0, 0) < 0) return -1;
  }
  return 0;
}

// For 1920 x 1080 the first two layouts need 3133440 bytes and the third 3110400, so a sample of
// 3110400 bytes gets index 3. When two layouts need the same size, the lower index wins. The
// output is left alone when the result is -1.
int FindMoviePlaneLayout(uint32_t w, uint32_t h, uint64_t length, MoviePlaneLayout* layout) {
  // Rounding units of Y pitch, Y rows, chroma pitch and chroma rows, from
  // the most padded decoder output down to none.
  static const uint32_t kUnits[5][4] = {{16, 32, 8, 16}, {16, 16, 8, 8}, {8, 8, 4, 4}, {4, 4, 2, 2}, {2, 2, 1, 1}};
  for (int i = 0; i < 5; ++i) {
    const uint32_t* u = kUnits[i];
    MoviePlaneLayout l{i + 1, RoundUp(w, u[0]), RoundUp(h, u[1]), RoundUp(w / 2, u[2]), RoundUp(h / 2, u[3])};
    // The products are taken in 64 bits, since 32 bits could overflow for large sizes. The factor
    // 2 counts the separate U and V planes.
    const uint64_t need = (uint64_t)l.yPitch * l.yRows + 2 * (uint64_t)l.chromaPitch * l.chromaRows;
    if (need <= length) {
      *layout = l;
      return 0;
    }
  }
  return -1;
}

int ComputeMovieRenderFormat(int32_t subtype, int32_t width, int32_t headerHeight, int shaderLevel,
                             MovieRenderFormat* f) {
  if (width <= 0 || headerHeight == 0 || subtype < 0 || subtype >= kMovieSubtypeCount) return -1;
  const uint64_t w = (uint64_t)width;
  // The height is widened before it is negated, because the lowest 32-bit value has no positive
  // counterpart in 32 bits.
  const uint64_t h = headerHeight < 0 ? (uint64_t)(-(int64_t)headerHeight) : (uint64_t)headerHeight;
  // Every buffer (pixels, conversion image, planes, the source frame) stays
  // within the engine's image size limit.
  if (w * h * 4 > kMaxImageBytes) return -1;
  *f = MovieRenderFormat{};
  f->subtype = subtype;
  f->width = (uint32_t)w;
  f->height = (uint32_t)h;
  f->bottomUp = headerHeight > 0;
  // For YUV the pitch describes the converted 32-bit image and not the sample, so the sample's
  // size has to be passed in. It also clears bottomUp, which was set from the sign of the height.
  // uvPitch is in bytes, two for each pair.
  const auto yuv = [&](uint64_t uvWidth, uint64_t uvHeight, uint64_t frameBytes) {
    f->pitch = (uint32_t)(w * 4);
    f->bottomUp = 0;
    f->imageMode = 1;
    f->planesOff = shaderLevel < 200;
    f->yWidth = (uint32_t)w;
    f->yHeight = (uint32_t)h;
    f->yPitch = (uint32_t)w;
    f->uvWidth = (uint32_t)uvWidth;
    f->uvHeight = (uint32_t)uvHeight;
    f->uvPitch = (uint32_t)(uvWidth * 2);
    f->frameBytes = frameBytes;
  };
  switch (subtype) {
    case kMovieRgb24:
      // Rounds 3 w up to a multiple of 4, because (w + 1) * 3 is 3 w + 3. Example: w = 5 gives 18,
      // masked to 16, for 15 bytes of pixels.
      f->pitch = (uint32_t)(((w + 1) * 3) & ~3ull);
      break;
    case kMovieRgb32:
      f->pitch = (uint32_t)(w * 4);
      break;
    case kMovieYv12:  // Y, then V and U planes of w / 2 x h / 2
      yuv(w / 2, h / 2, w * h + w * h / 4 + (h / 2) * (w / 2));
      break;
    case kMovieNv12:  // Y, then h / 2 rows of w bytes of pairs
      yuv(w / 2, h / 2, w * h + (h / 2) * w);
      break;
    case kMovieYuy2:
    case kMovieUyvy:
    case kMovieYvyu:  // two bytes a pixel
      yuv(w / 2, h, 2 * w * h);
      break;
    case kMovieNv11:  // Y, then h rows of w / 2 bytes of pairs
      yuv(w / 4, h, w * h + h * (w / 2));
      break;
    case kMovieRgb565:
    case kMovieRgb555:
      f->pitch = (uint32_t)((w * 2 + 3) & ~3ull);
      break;
    default:  // RGB8
      f->pitch = (uint32_t)((w + 3) & ~3ull);
      break;
  }
  // An RGB sample includes the padding of its rows: RGB24 of 5 x 2 needs 16 x 2 = 32 bytes. YUV
  // sizes were set in the lambda.
  if (!f->imageMode) f->frameBytes = (uint64_t)f->pitch * h;
  return 0;
}

// The palette is read for RGB8 alone and must then hold 1024 bytes. YUV subtypes reach the default
// case, since their frames are converted to 32 bits without alpha.
void SetMovieRenderColorData(const MovieRenderFormat& f, int alpha32, const uint8_t* palette, ColorData* color) {
  switch (f.subtype) {
    case kMovieRgb24:
      InitRgb24ColorData(color);
      break;
    case kMovieRgb32:
      if (alpha32)
        InitArgb32ColorData(color);
      else
        InitXrgb32ColorData(color);
      break;
    case kMovieRgb565:
      InitRgb565ColorData(color);
      break;
    case kMovieRgb555:
      InitXrgb1555ColorData(color);
      break;
    case kMovieRgb8:
      InitPal8ColorData(color);
      for (int i = 0; i < 256; ++i) {
        color->Palette[i].Blue = palette[4 * i];
        color->Palette[i].Green = palette[4 * i + 1];
        color->Palette[i].Red = palette[4 * i + 2];
        color->Palette[i].Alpha = 255;
      }
      break;
    default:
      InitXrgb32ColorData(color);
      break;
  }
}

namespace {

// Both tests are needed: an RGB format leaves planesOff at 0 although it has no planes.
bool HasPlanes(const MovieRenderFormat& f) { return f.imageMode && !f.planesOff; }

// Makes what is missing; false when an allocation failed (the sample is skipped).
bool AllocMovieRenderBuffers(MovieRenderStore* s) {
  // Each buffer is made only while it is missing, so after a failure the ones already made are
  // kept and the next call goes on from there.
  const MovieRenderFormat& f = s->format;
  if (f.imageMode && !s->conversion.Pixels && CreateXrgb32BaseImage((int)f.width, (int)f.height, &s->conversion) < 0)
    return false;
  if (!s->pixels) {
    s->pixels = static_cast<uint8_t*>(AllocTagged((size_t)f.pitch * f.height, __FILE__, __LINE__));
    if (!s->pixels) return false;
  }
  if (HasPlanes(f) && !s->planes) {
    // The splitters write whole chroma groups: w x h bounds every chroma area.
    const size_t bytes = (size_t)f.yPitch * f.yHeight + (size_t)f.width * f.height;
    s->planes = static_cast<uint8_t*>(AllocTagged(bytes, __FILE__, __LINE__));
    if (!s->planes) return false;
  }
  return true;
}

using ConvertFn = int (*)(const uint8_t*, int32_t, int32_t, BaseImage*);
using SplitFn = int (*)(const uint8_t*, int32_t, int32_t, uint8_t*, uint8_t*);

struct YuvRow {
  ConvertFn convert;
  SplitFn split;
};

// Indexed by subtype - kMovieYv12.
const YuvRow kYuvRows[] = {
    {ConvertYV12ToBgra, SplitYV12ToPlanes}, {ConvertNV12ToBgra, SplitNV12ToPlanes},
    {ConvertYUY2ToBgra, SplitYUY2ToPlanes}, {ConvertUYVYToBgra, SplitUYVYToPlanes},
    {ConvertYVYUToBgra, SplitYVYUToPlanes}, {ConvertNV11ToBgra, SplitNV11ToPlanes},
};
// This checks the count but not the order. The rows must follow the enum by hand.
static_assert(sizeof kYuvRows / sizeof kYuvRows[0] == kMovieNv11 - kMovieYv12 + 1, "one row per YUV subtype");

}  // namespace

// Takes no lock itself, because SetMovieRenderStoreFormat calls it while holding the store's lock
// and std::mutex cannot be locked twice by one thread. The format stays, so RenderMovieSample can
// make the buffers again.
void FreeMovieRenderBuffers(MovieRenderStore* s) {
  FreeTagged(s->pixels);
  s->pixels = nullptr;
  FreeTagged(s->planes);
  s->planes = nullptr;
  DisposeBaseImage(&s->conversion);
  s->conversion = BaseImage{};
}

int SetMovieRenderStoreFormat(MovieRenderStore* s, const MovieRenderFormat& format, const uint8_t* palette) {
  std::lock_guard<std::mutex> hold(s->lock);
  FreeMovieRenderBuffers(s);
  s->format = format;
  // Without a palette the bytes of the previous one stay in the store.
  if (palette) CopyBytes(s->palette, palette, sizeof s->palette);
  // The result can be ignored, since RenderMovieSample tries again with each sample.
  AllocMovieRenderBuffers(s);
  s->newFrame = 0;
  s->imageMade = 0;
  s->typeSet = 1;
  return 0;
}

int RenderMovieSample(MovieRenderStore* s, const uint8_t* data, uint64_t length) {
  std::lock_guard<std::mutex> hold(s->lock);
  const MovieRenderFormat& f = s->format;
  // frameBytes bounds what is read from the sample, so this test must come before any copy or
  // conversion.
  if (!s->typeSet || !data || length < f.frameBytes || !AllocMovieRenderBuffers(s)) return -1;
  const int32_t w = (int32_t)f.width, h = (int32_t)f.height;
  const YuvRow* row = f.imageMode ? &kYuvRows[f.subtype - kMovieYv12] : nullptr;
  // With planes in use, pixels is filled for the first sample of a connection only, unless
  // alwaysImage is set. Without planes it is filled for each sample.
  if (s->pixels && (!s->planes || !s->imageMade || s->alwaysImage)) {
    s->imageMade = 1;
    const uint8_t* source = data;
    size_t sourcePitch = f.pitch;
    if (row) {
      row->convert(data, w, h, &s->conversion);
      source = s->conversion.Pixels;
      sourcePitch = (size_t)s->conversion.Pitch;
    }
    // Source row i goes to row h - 1 - i, so with h = 4 the first source row lands in row 3. YUV
    // formats do not come here, as their bottomUp is 0.
    if (f.bottomUp) {
      for (int32_t i = 0; i < h; ++i)
        CopyBytes(s->pixels + (size_t)f.pitch * (size_t)(h - 1 - i), source + sourcePitch * (size_t)i, f.pitch);
    } else if (sourcePitch == f.pitch) {
      CopyBytes(s->pixels, source, (size_t)f.pitch * (size_t)h);
    } else {
      for (int32_t i = 0; i < h; ++i)
        CopyBytes(s->pixels + (size_t)f.pitch * (size_t)i, source + sourcePitch * (size_t)i, f.pitch);
    }
    s->newFrame = 1;
  }
  if (s->planes && row) {
    // The chroma starts right after yPitch x yHeight bytes. TakeMovieRenderFrame and the size in
    // AllocMovieRenderBuffers use the same offset and must change with it.
    row->split(data, w, h, s->planes, s->planes + (size_t)f.yPitch * f.yHeight);
    s->newFrame = 1;
  }
  return 0;
}

// The visitor runs under the lock, so it must not call a store function that takes the lock, or it
// would deadlock. Samples arriving between two calls overwrite each other, and one hand-over shows
// the latest.
int TakeMovieRenderFrame(MovieRenderStore* s, MovieRenderVisitor visit, void* user) {
  std::lock_guard<std::mutex> hold(s->lock);
  if (!s->newFrame) return 0;
  s->newFrame = 0;
  MovieRenderView view = {};
  view.format = &s->format;
  view.palette = s->palette;
  // With planes in use, pixels still holds the connection's first frame, so it is withheld unless
  // alwaysImage keeps it current.
  view.pixels = s->pixels && (!s->planes || s->alwaysImage) ? s->pixels : nullptr;
  if (s->planes) {
    const MovieRenderFormat& f = s->format;
    view.planes = MoviePlanes{s->planes, s->planes + (size_t)f.yPitch * f.yHeight, f.yWidth, f.yHeight, f.yPitch,
                              f.uvWidth, f.uvHeight, f.uvPitch};
  }
  visit(view, user);
  return 1;
}

}  // namespace ReRaz
