// The converter decides once per call, in a fixed order: wide formats, the
// 4-bit destination, palette remapping, the 8-bit destination, identical
// layouts, the colour key between equal colour layouts, the table of common
// pairs and last the general per-pixel path. The path a pair takes shows in
// the low bits of widened channels and in the spare and alpha bits, so the
// order is kept exactly.
#include "Image/RzPixelConvert.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Core/RzBase.h"
#include "Core/RzMemory.h"

namespace ReRaz {

namespace {

// ---- Pixel access --------------------------------------------------------

template <int N>
inline uint32_t Load(const uint8_t* p) {
  // The value is taken in the host's byte order, and memcpy keeps the read legal at any address,
  // since a 3-byte pixel or an odd pitch leaves rows unaligned.
  if constexpr (N == 1) {
    return p[0];
  } else if constexpr (N == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (N == 3) {
    // Reading two bytes and then one keeps the last pixel of a row from touching a fourth byte
    // past the buffer. On a little-endian host the bytes 11 22 33 load as 0x332211.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return (uint32_t)v | (uint32_t)p[2] << 16;
  } else {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

// Bits above the pixel size are dropped here, so a rule may return a value with an alpha byte even
// when the destination has no room for it.
template <int N>
inline void Store(uint8_t* p, uint32_t v) {
  if constexpr (N == 1) {
    p[0] = (uint8_t)v;
  } else if constexpr (N == 2) {
    const uint16_t w = (uint16_t)v;
    std::memcpy(p, &w, 2);
  } else if constexpr (N == 3) {
    const uint16_t w = (uint16_t)v;
    std::memcpy(p, &w, 2);
    p[2] = (uint8_t)(v >> 16);
  } else {
    std::memcpy(p, &v, 4);
  }
}

// The pixel size is known only at run time here, as in the 8-bit destination search and the alpha
// image. A size other than 1, 2 or 3 reads four bytes.
inline uint32_t LoadN(const uint8_t* p, int n) {
  switch (n) {
    case 1: return Load<1>(p);
    case 2: return Load<2>(p);
    case 3: return Load<3>(p);
    default: return Load<4>(p);
  }
}

// The index is masked to 0..255, so a wider value can't reach past the 256 entries. The entry is
// copied as one 32-bit value, alpha byte included.
inline uint32_t PaletteValue(const ColorData* c, uint32_t index) {
  uint32_t v;
  std::memcpy(&v, &c->Palette[index & 0xFF], 4);
  return v;
}

// One rule applied over the W x H rectangle, each pointer on its own pitch.
template <int SB, int DB, class Rule>
void Rows(uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int w, int h, Rule rule) {
  // Each pitch is added as a signed step and may be larger than the row; padding bytes between
  // rows are left as they were.
  for (int y = 0; y < h; ++y, d += dp, s += sp) {
    const uint8_t* sr = s;
    uint8_t* dr = d;
    for (int x = 0; x < w; ++x, sr += SB, dr += DB) Store<DB>(dr, rule(Load<SB>(sr)));
  }
}

// A palette source through a rule: the rule runs once per entry.
template <int DB, class Rule>
void PaletteRows(uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int w, int h,
                 const ColorData* src, Rule rule) {
  // The table costs 256 rule calls whatever the size of the rectangle. Rows loads one byte per
  // pixel, so an index can't exceed 255 and needs no check.
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = rule(PaletteValue(src, (uint32_t)i));
  Rows<1, DB>(d, dp, s, sp, w, h, [&lut](uint32_t i) { return lut[i]; });
}

// Only rowBytes of each row are written, so destination padding survives. As memcpy is used, a
// source row and its destination row must not overlap.
void CopyRows(uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, size_t rowBytes, int h) {
  for (int y = 0; y < h; ++y, d += dp, s += sp) std::memcpy(d, s, rowBytes);
}

// A8R8G8B8 <-> A8B8G8R8: red and blue bytes exchanged.
inline uint32_t SwapRedBlue(uint32_t c) {
  // 0x11223344 keeps 0x11003300, moves 0x22 down to the low byte and 0x44 up to bits 16-23, giving
  // 0x11443322. Applying it twice restores the value, so one function serves both directions.
  return (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
}

void SwapRedBlueRows(uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int w, int h) {
  for (int y = 0; y < h; ++y, d += dp, s += sp) {
    int x = 0;
#if defined(__SSE2__)
    // The same steps as SwapRedBlue on four lanes. The and with low after the right shift removes
    // the alpha byte, which would otherwise land on top of green.
    const __m128i keep = _mm_set1_epi32((int)0xFF00FF00u), low = _mm_set1_epi32(0xFF);
    for (; x + 4 <= w; x += 4) {
      // Unaligned loads and stores are required, since the rectangle can start at any pixel and
      // the pitch need not be a multiple of 16.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
      const __m128i r = _mm_or_si128(
          _mm_and_si128(v, keep),
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                       _mm_slli_epi32(_mm_and_si128(v, low), 16)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), r);
    }
#endif
    // x carries on from the vector loop: with w = 10 that loop handles 8 pixels and this one the
    // last 2. Without SSE2 it handles the whole row.
    for (; x < w; ++x) Store<4>(d + 4 * x, SwapRedBlue(Load<4>(s + 4 * x)));
  }
}

// ---- Layout names ----------------------------------------------------------

enum Layout {
  // The values index kLayouts, so a layout added here needs its row at the same position there.
  kNone,
  kA8R8G8B8,
  kX8R8G8B8,
  kA8B8G8R8,
  kX8B8G8R8,
  kR8G8B8,
  kB8G8R8,
  kR5G6B5,
  kX1R5G5B5,
  kA1R5G5B5,
  kA4R4G4B4,
  kR5G5B5X1,
  kR5G5B5A1,
  kLayoutCount
};

// Masks apply to the pixel value as Load returns it. An alpha mask of 0 means the remaining bits
// are spare, which is what separates the X layouts from the A layouts.
struct Masks {
  uint8_t depth;
  uint32_t r, g, b, a;
};
constexpr Masks kLayouts[kLayoutCount] = {
    {0, 0, 0, 0, 0},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0},
    {24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
    {24, 0x000000FF, 0x0000FF00, 0x00FF0000, 0},
    {16, 0xF800, 0x07E0, 0x001F, 0},
    {16, 0x7C00, 0x03E0, 0x001F, 0},
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {16, 0xF800, 0x07C0, 0x003E, 0},
    {16, 0xF800, 0x07C0, 0x003E, 0x0001},
};

// Alpha is left out on purpose, so that the tests built on this can demand an exact alpha mask or
// accept several. A ChannelCount of 0 marks a layout described by masks rather than by channels.
bool ColorMasksOf(const ColorData* c, Layout l) {
  const Masks& m = kLayouts[l];
  return c->ChannelCount == 0 && c->BitDepth == m.depth && c->RedMask == m.r &&
         c->GreenMask == m.g && c->BlueMask == m.b;
}
bool Is(const ColorData* c, Layout l) { return ColorMasksOf(c, l) && c->AlphaMask == kLayouts[l].a; }
// A mask-described 8-bit layout is treated as palette indices throughout; grey values are told
// apart by a non-zero ChannelCount.
bool IsPal8(const ColorData* c) { return c->ChannelCount == 0 && c->BitDepth == 8; }
bool IsR8(const ColorData* c, int count) {
  return c->ChannelCount == count && c->ChannelBits == 8 && !c->IsFloat;
}
// 8-bit channel layouts are not wide: they are converted by the pair table alone, and the general
// path turns them away.
bool IsWide(const ColorData* c) {
  return c->IsFloat || (c->ChannelCount != 0 && c->ChannelBits == 16);
}

// ---- Pair rules ------------------------------------------------------------

inline uint32_t To565(uint32_t r, uint32_t g, uint32_t b) {
  // Low bits are cut, not rounded. Red 255, green 128, blue 8 gives 0xF800 | 0x0400 | 1 = 0xFC01.
  // Blue is shifted without a mask, so it must not exceed 255.
  return (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3;
}
inline uint32_t To1555(uint32_t r, uint32_t g, uint32_t b) {
  // Bit 15 is left clear for the caller to fill. Red 255, green 128, blue 8 gives 0x7C00 | 0x0200
  // | 1 = 0x7E01.
  return (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3;
}
// The arguments are not masked, so a value above 255 would spill into the next byte. b0 ends up in
// the lowest bits.
inline uint32_t Bytes4(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
  return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}

// Channels of the sources of the tables, as 8-bit R, G, B (and the value's
// key form 0x00RRGGBB).
struct Rgb {
  uint32_t r, g, b;
};
inline Rgb FromXrgb(uint32_t v) { return {v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF}; }
inline Rgb FromXbgr(uint32_t v) { return {v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF}; }
// Brings a source with red in its low byte into the order of the key, so that both can be compared
// as single numbers.
inline uint32_t KeyForm(Rgb c) { return c.r << 16 | c.g << 8 | c.b; }

// 16-bit source fields.
struct F16 {
  // Raw field values, not yet widened: red and blue are 0..31, and green is 0..63 or 0..31
  // depending on which split filled it.
  uint32_t r, g, b;
};
// 0xFC01 splits into red 31, green 32 and blue 1. The two splits below return a 5-bit green and
// ignore the alpha or spare bit.
inline F16 Split565(uint32_t v) { return {v >> 11 & 31, v >> 5 & 63, v & 31}; }
inline F16 Split1555(uint32_t v) { return {v >> 10 & 31, v >> 5 & 31, v & 31}; }
inline F16 Split5551(uint32_t v) { return {v >> 11 & 31, v >> 6 & 31, v >> 1 & 31}; }

// A job for the pair rows: the rectangle, each pointer on its own pitch, the
// source layout (a palette source goes through its 256-entry table) and the
// colour key.
struct Job {
  // Both pointers already stand on the first pixel of the rectangle, so a row of the table adds no
  // offsets of its own.
  uint8_t* d;
  int32_t dp;
  const uint8_t* s;
  int32_t sp;
  int w, h;
  const ColorData* src;
  uint32_t key;
};

// Runs `rule` over the rectangle, the loop made for the pair's pixel sizes.
template <int SB, int DB, class Rule>
void Run(const Job& j, Rule rule) {
  // One-byte sources are either grey values or palette indices, and only the layout tells which.
  // For a palette the rule receives the entry; for grey it receives the byte itself.
  if constexpr (SB == 1) {
    if (IsPal8(j.src)) return PaletteRows<DB>(j.d, j.dp, j.s, j.sp, j.w, j.h, j.src, rule);
  }
  Rows<SB, DB>(j.d, j.dp, j.s, j.sp, j.w, j.h, rule);
}

// What a row takes as its source or destination.
using FormatTest = bool (*)(const ColorData*);
template <Layout L>
bool Exact(const ColorData* c) { return Is(c, L); }
template <Layout L>
bool AnyAlpha(const ColorData* c) { return ColorMasksOf(c, L); }
// The layout's colour masks with no alpha or with Top (the 1-bit or 8-bit alpha field).
template <Layout L, uint32_t Top>
bool NoneOrTopAlpha(const ColorData* c) {
  return ColorMasksOf(c, L) && (c->AlphaMask == 0 || c->AlphaMask == Top);
}
template <int N>
bool Channels8(const ColorData* c) { return IsR8(c, N); }

// One listed pair. The rows are tried in order and the first whose source,
// destination and keying match runs; no two rows' sources overlap, so each
// source's rows keep the order of its destination tests.
struct PairRow {
  // Plain function pointers, so the tests and runners can't capture state; what a runner needs
  // comes in through the Job.
  FormatTest source;
  FormatTest destination;
  // Must equal the caller's key flag. A keyed request without a keyed row goes to the general path
  // instead of silently running the plain rule.
  bool keyed;
  void (*run)(const Job&);
};

constexpr bool kPlain = false, kKeyed = true;

inline uint32_t To565(Rgb c) { return To565(c.r, c.g, c.b); }
inline uint32_t To1555(Rgb c) { return To1555(c.r, c.g, c.b); }
// The multiplication repeats the byte in all four positions, alpha included: 0x80 becomes
// 0x80808080. The result is the same for either colour order.
inline uint32_t GreyToXrgb(uint32_t v) { return v * 0x01010101u; }
// A palette entry (B | G << 8 | R << 16 | A << 24) with its own alpha, or opaque.
inline uint32_t PaletteAlpha(uint32_t e, bool alpha) { return alpha ? e & 0xFF000000u : 0xFF000000u; }
// 16-bit fields widened to 8 bits (green by 2 from 6 bits, by 3 from 5) with an alpha byte.
inline uint32_t FieldsToArgb(F16 f, uint32_t greenShift, uint32_t alpha) {
  // The shift leaves the low bits at zero, so a full 5-bit field of 31 becomes 248 and not 255.
  // The general path's Widen scales to the full range instead, which is why the choice of path is
  // visible in the pixels.
  return Bytes4(f.b << 3, f.g << greenShift, f.r << 3, alpha);
}
inline uint32_t FieldsToAbgr(F16 f, uint32_t greenShift, uint32_t alpha) {
  return Bytes4(f.r << 3, f.g << greenShift, f.b << 3, alpha);
}
// Each 5-bit field loses its lowest bit, 31 becoming 15, and alpha is set to the full 15.
inline uint32_t FiveToA4444(F16 f) { return (f.r >> 1) << 8 | (f.g >> 1) << 4 | f.b >> 1 | 0xF000; }
// 8-bit channels to the keyed destinations; hit: the value is the key.
inline uint32_t KeyedTo1555(Rgb c, bool hit) { return To1555(c) | (hit ? 0u : 0x8000u); }
// A hit clears only alpha; the colour bytes are still written as they were in the source.
inline uint32_t KeyedToArgb(Rgb c, bool hit) { return Bytes4(c.b, c.g, c.r, hit ? 0 : 0xFF); }
inline uint32_t KeyedToAbgr(Rgb c, bool hit) { return Bytes4(c.r, c.g, c.b, hit ? 0 : 0xFF); }

// The key's 5- and 6-bit fields, for the 16-bit sources.
struct KeyFields {
  uint32_t r, g5, g6, b;
};
// The top bits of each key byte are taken, with green in both precisions. Key 0xFF80FF gives red
// 31, g5 16, g6 32 and blue 31.
inline KeyFields KeyFieldsOf(uint32_t key) { return {key >> 19 & 31, key >> 11 & 31, key >> 10 & 63, key >> 3 & 31}; }
// Compares at 5 bits per channel, so pixel and key match even if the key's lower three bits per
// channel differ.
inline bool Hits5(const KeyFields& k, uint32_t r, uint32_t g5, uint32_t b) { return r == k.r && g5 == k.g5 && b == k.b; }
// The key as a whole R5G6B5 or X1R5G5B5 value.
inline uint32_t Key565(uint32_t key) {
  // Key 0xFF00FF becomes 31 << 11 | 31 = 0xF81F, which can be compared with a loaded pixel
  // directly.
  const KeyFields k = KeyFieldsOf(key);
  return k.r << 11 | k.g6 << 5 | k.b;
}
inline uint32_t Key1555(uint32_t key) {
  // Bit 15 stays clear here; key 0xFF00FF becomes 0x7C1F.
  const KeyFields k = KeyFieldsOf(key);
  return k.r << 10 | k.g5 << 5 | k.b;
}

// The lambdas capture nothing at the outer level, which lets them convert to the run pointer; the
// inner rule captures what it needs from the job. Rows for equal 8-bit channel layouts are needed
// because the identical-layout copy accepts mask-described formats only.
const PairRow kPairRows[] = {
    // 8-bit channels.
    {Channels8<1>, Channels8<1>, kPlain, [](const Job& j) { Run<1, 1>(j, [](uint32_t v) { return v; }); }},
    {Channels8<1>, Channels8<2>, kPlain, [](const Job& j) { Run<1, 2>(j, [](uint32_t v) { return v | v << 8; }); }},
    {Channels8<1>, AnyAlpha<kX8R8G8B8>, kPlain, [](const Job& j) { Run<1, 4>(j, GreyToXrgb); }},
    {Channels8<1>, AnyAlpha<kX8B8G8R8>, kPlain, [](const Job& j) { Run<1, 4>(j, GreyToXrgb); }},
    {Channels8<2>, Channels8<2>, kPlain, [](const Job& j) { Run<2, 2>(j, [](uint32_t v) { return v; }); }},
    {Channels8<2>, AnyAlpha<kX8R8G8B8>, kPlain, [](const Job& j) { Run<2, 4>(j, [](uint32_t v) { return v | v << 16; }); }},
    {Channels8<2>, AnyAlpha<kX8B8G8R8>, kPlain, [](const Job& j) { Run<2, 4>(j, [](uint32_t v) { return v | v << 16; }); }},
    // Palettes (entries as X8R8G8B8 values).
    {IsPal8, Exact<kR5G6B5>, kPlain, [](const Job& j) { Run<1, 2>(j, [](uint32_t e) { return To565(FromXrgb(e)); }); }},
    {IsPal8, Exact<kX1R5G5B5>, kPlain, [](const Job& j) { Run<1, 2>(j, [](uint32_t e) { return To1555(FromXrgb(e)); }); }},
    {IsPal8, Exact<kX8R8G8B8>, kPlain, [](const Job& j) { Run<1, 4>(j, [](uint32_t e) { return e | 0xFF000000u; }); }},
    {IsPal8, Exact<kA8R8G8B8>, kPlain, [](const Job& j) {
       // Entries of a palette without alpha may hold anything in their top byte, so that byte is
       // used only when the layout declares an alpha width; otherwise the pixels become opaque.
       const bool alpha = j.src->AlphaWidth != 0;
       Run<1, 4>(j, [alpha](uint32_t e) { return (e & 0xFFFFFFu) | PaletteAlpha(e, alpha); });
     }},
    {IsPal8, Exact<kA8B8G8R8>, kPlain, [](const Job& j) {
       const bool alpha = j.src->AlphaWidth != 0;
       Run<1, 4>(j, [alpha](uint32_t e) { return (SwapRedBlue(e) & 0xFFFFFFu) | PaletteAlpha(e, alpha); });
     }},
    {IsPal8, Exact<kA1R5G5B5>, kKeyed, [](const Job& j) {
       Run<1, 2>(j, [k = j.key](uint32_t e) { return KeyedTo1555(FromXrgb(e), e == k); });
     }},
    {IsPal8, Exact<kA8R8G8B8>, kKeyed, [](const Job& j) {
       Run<1, 4>(j, [k = j.key](uint32_t e) { return KeyedToArgb(FromXrgb(e), e == k); });
     }},
    {IsPal8, Exact<kA8B8G8R8>, kKeyed, [](const Job& j) {
       Run<1, 4>(j, [k = j.key](uint32_t e) { return KeyedToAbgr(FromXrgb(e), e == k); });
     }},
    // 32-bit sources.
    {Exact<kA8R8G8B8>, Exact<kA8B8G8R8>, kPlain, [](const Job& j) { SwapRedBlueRows(j.d, j.dp, j.s, j.sp, j.w, j.h); }},
    {Exact<kA8R8G8B8>, Exact<kX8R8G8B8>, kPlain, [](const Job& j) { CopyRows(j.d, j.dp, j.s, j.sp, (size_t)j.w * 4, j.h); }},
    {Exact<kX8R8G8B8>, Exact<kR5G6B5>, kPlain, [](const Job& j) {
       // Each field is moved in one shift: 0x00FF8008 gives 0xF800 | 0x0400 | 0x0001 = 0xFC01, the
       // same result as To565.
       Run<4, 2>(j, [](uint32_t c) { return (c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x001F); });
     }},
    {Exact<kX8R8G8B8>, Exact<kX1R5G5B5>, kPlain, [](const Job& j) {
       Run<4, 2>(j, [](uint32_t c) { return (c >> 9 & 0x7C00) | (c >> 6 & 0x03E0) | (c >> 3 & 0x001F); });
     }},
    {Exact<kX8R8G8B8>, Exact<kA8B8G8R8>, kPlain, [](const Job& j) {
       // The source's top byte is spare, so whatever it holds is overwritten with full alpha.
       Run<4, 4>(j, [](uint32_t c) { return SwapRedBlue(c) | 0xFF000000u; });
     }},
    {Exact<kX8R8G8B8>, Exact<kA8B8G8R8>, kKeyed, [](const Job& j) {
       // Both the key and the pixel are cut to 24 bits before they are compared, since the spare
       // byte of the source must not prevent a match.
       Run<4, 4>(j, [k = j.key & 0xFFFFFF](uint32_t c) {
         return (SwapRedBlue(c) & 0xFFFFFFu) | ((c & 0xFFFFFF) == k ? 0u : 0xFF000000u);
       });
     }},
    {Exact<kX8B8G8R8>, NoneOrTopAlpha<kX8R8G8B8, 0xFF000000u>, kPlain, [](const Job& j) {
       // The top byte is set to 0xFF even when the destination has no alpha, so its spare bits
       // come out set on this path.
       Run<4, 4>(j, [](uint32_t c) { return SwapRedBlue(c) | 0xFF000000u; });
     }},
    {Exact<kX8B8G8R8>, Exact<kR5G6B5>, kPlain, [](const Job& j) { Run<4, 2>(j, [](uint32_t v) { return To565(FromXbgr(v)); }); }},
    {Exact<kX8B8G8R8>, Exact<kX1R5G5B5>, kPlain, [](const Job& j) { Run<4, 2>(j, [](uint32_t v) { return To1555(FromXbgr(v)); }); }},
    // 24-bit sources.
    {Exact<kR8G8B8>, Exact<kR5G6B5>, kPlain, [](const Job& j) { Run<3, 2>(j, [](uint32_t v) { return To565(FromXrgb(v)); }); }},
    {Exact<kR8G8B8>, Exact<kX1R5G5B5>, kPlain, [](const Job& j) { Run<3, 2>(j, [](uint32_t v) { return To1555(FromXrgb(v)); }); }},
    {Exact<kR8G8B8>, AnyAlpha<kX8R8G8B8>, kPlain, [](const Job& j) { Run<3, 4>(j, [](uint32_t v) { return v | 0xFF000000u; }); }},
    {Exact<kR8G8B8>, AnyAlpha<kX8B8G8R8>, kPlain, [](const Job& j) {
       Run<3, 4>(j, [](uint32_t v) { return SwapRedBlue(v) | 0xFF000000u; });
     }},
    {Exact<kR8G8B8>, Exact<kA1R5G5B5>, kKeyed, [](const Job& j) {
       // A loaded 24-bit value has a zero top byte and red at bits 16-23, so it is already in the
       // key's form and needs no rearranging.
       Run<3, 2>(j, [k = j.key](uint32_t v) { return KeyedTo1555(FromXrgb(v), v == k); });
     }},
    {Exact<kR8G8B8>, Exact<kA8R8G8B8>, kKeyed, [](const Job& j) {
       Run<3, 4>(j, [k = j.key](uint32_t v) { return KeyedToArgb(FromXrgb(v), v == k); });
     }},
    {Exact<kR8G8B8>, Exact<kA8B8G8R8>, kKeyed, [](const Job& j) {
       Run<3, 4>(j, [k = j.key](uint32_t v) { return KeyedToAbgr(FromXrgb(v), v == k); });
     }},
    {Exact<kB8G8R8>, Exact<kR5G6B5>, kPlain, [](const Job& j) { Run<3, 2>(j, [](uint32_t v) { return To565(FromXbgr(v)); }); }},
    {Exact<kB8G8R8>, NoneOrTopAlpha<kX1R5G5B5, 0x8000>, kPlain, [](const Job& j) {
       // Bit 15 is set for both accepted destinations: it is alpha in one and a spare bit in the
       // other.
       Run<3, 2>(j, [](uint32_t v) { return To1555(FromXbgr(v)) | 0x8000u; });
     }},
    {Exact<kB8G8R8>, AnyAlpha<kX8R8G8B8>, kPlain, [](const Job& j) {
       Run<3, 4>(j, [](uint32_t v) { return SwapRedBlue(v) | 0xFF000000u; });
     }},
    {Exact<kB8G8R8>, AnyAlpha<kX8B8G8R8>, kPlain, [](const Job& j) { Run<3, 4>(j, [](uint32_t v) { return v | 0xFF000000u; }); }},
    {Exact<kB8G8R8>, Exact<kA1R5G5B5>, kKeyed, [](const Job& j) {
       // The raw value has red in its low byte, so it is put through KeyForm first. Pixel 0x0000FF
       // is pure red here and matches key 0xFF0000.
       Run<3, 2>(j, [k = j.key](uint32_t v) { const Rgb c = FromXbgr(v); return KeyedTo1555(c, KeyForm(c) == k); });
     }},
    {Exact<kB8G8R8>, Exact<kA8R8G8B8>, kKeyed, [](const Job& j) {
       Run<3, 4>(j, [k = j.key](uint32_t v) { const Rgb c = FromXbgr(v); return KeyedToArgb(c, KeyForm(c) == k); });
     }},
    {Exact<kB8G8R8>, Exact<kA8B8G8R8>, kKeyed, [](const Job& j) {
       Run<3, 4>(j, [k = j.key](uint32_t v) { const Rgb c = FromXbgr(v); return KeyedToAbgr(c, KeyForm(c) == k); });
     }},
    // 16-bit sources.
    {Exact<kA1R5G5B5>, Exact<kA8B8G8R8>, kPlain, [](const Job& j) {
       // The single alpha bit is stretched to a whole byte, 0xFF or 0.
       Run<2, 4>(j, [](uint32_t v) { return FieldsToAbgr(Split1555(v), 3, (v & 0x8000) ? 0xFF : 0); });
     }},
    {Exact<kR5G6B5>, Exact<kR8G8B8>, kPlain, [](const Job& j) {
       // The alpha argument has no effect on the output, as the 3-byte store drops bits 24-31.
       Run<2, 3>(j, [](uint32_t v) { return FieldsToArgb(Split565(v), 2, 0); });
     }},
    {Exact<kR5G6B5>, Exact<kX8R8G8B8>, kPlain, [](const Job& j) {
       // The top byte stays 0 here, whereas the 24-bit sources write 0xFF into the same
       // destination.
       Run<2, 4>(j, [](uint32_t v) { const F16 f = Split565(v); return f.r << 19 | f.g << 10 | f.b << 3; });
     }},
    {Exact<kR5G6B5>, Exact<kA8B8G8R8>, kPlain, [](const Job& j) {
       Run<2, 4>(j, [](uint32_t v) { return FieldsToAbgr(Split565(v), 2, 0xFF); });
     }},
    {Exact<kR5G6B5>, Exact<kX1R5G5B5>, kPlain, [](const Job& j) {
       Run<2, 2>(j, [](uint32_t v) { const F16 f = Split565(v); return f.r << 10 | (f.g >> 1) << 5 | f.b; });
     }},
    {Exact<kR5G6B5>, Exact<kA1R5G5B5>, kPlain, [](const Job& j) {
       Run<2, 2>(j, [](uint32_t v) { const F16 f = Split565(v); return f.r << 10 | (f.g >> 1) << 5 | f.b | 0x8000; });
     }},
    {Exact<kR5G6B5>, Exact<kR5G5B5A1>, kKeyed, [](const Job& j) {
       // The key is split once when the rule is built, not once per pixel.
       Run<2, 2>(j, [k = KeyFieldsOf(j.key)](uint32_t v) {
         const F16 f = Split565(v);
         // Green is cut to 5 bits before the comparison, so the source greens 32 and 33 both match
         // a key whose g5 is 16.
         const uint32_t g5 = f.g >> 1;
         return f.r << 11 | g5 << 6 | f.b << 1 | (Hits5(k, f.r, g5, f.b) ? 0u : 1u);
       });
     }},
    {Exact<kR5G6B5>, Exact<kA1R5G5B5>, kKeyed, [](const Job& j) {
       Run<2, 2>(j, [k = KeyFieldsOf(j.key)](uint32_t v) {
         const F16 f = Split565(v);
         const uint32_t g5 = f.g >> 1;
         return f.r << 10 | g5 << 5 | f.b | (Hits5(k, f.r, g5, f.b) ? 0u : 0x8000u);
       });
     }},
    {Exact<kR5G6B5>, Exact<kA8R8G8B8>, kKeyed, [](const Job& j) {
       // Here the whole 16-bit value is compared, including the sixth green bit, so exactly one
       // source value can hit, unlike in the two 5-bit destinations above.
       Run<2, 4>(j, [k = Key565(j.key)](uint32_t v) { return FieldsToArgb(Split565(v), 2, v == k ? 0 : 0xFF); });
     }},
    {Exact<kR5G6B5>, Exact<kA8B8G8R8>, kKeyed, [](const Job& j) {
       Run<2, 4>(j, [k = Key565(j.key)](uint32_t v) { return FieldsToAbgr(Split565(v), 2, v == k ? 0 : 0xFF); });
     }},
    // The two 5-bit sources share their destinations.
    {Exact<kX1R5G5B5>, Exact<kR5G6B5>, kPlain, [](const Job& j) {
       // Green grows to 6 bits by repeating its lowest bit: 31 becomes 63, 16 becomes 32 and 1
       // becomes 3.
       Run<2, 2>(j, [](uint32_t v) { const F16 f = Split1555(v); return f.r << 11 | (f.g << 1 | (f.g & 1)) << 5 | f.b; });
     }},
    {Exact<kX1R5G5B5>, Exact<kA1R5G5B5>, kPlain, [](const Job& j) { Run<2, 2>(j, [](uint32_t v) { return v | 0x8000; }); }},
    {Exact<kX1R5G5B5>, Exact<kA4R4G4B4>, kPlain, [](const Job& j) { Run<2, 2>(j, [](uint32_t v) { return FiveToA4444(Split1555(v)); }); }},
    {Exact<kX1R5G5B5>, Exact<kA8R8G8B8>, kPlain, [](const Job& j) { Run<2, 4>(j, [](uint32_t v) { return FieldsToArgb(Split1555(v), 3, 0xFF); }); }},
    {Exact<kX1R5G5B5>, Exact<kA8B8G8R8>, kPlain, [](const Job& j) { Run<2, 4>(j, [](uint32_t v) { return FieldsToAbgr(Split1555(v), 3, 0xFF); }); }},
    {Exact<kX1R5G5B5>, Exact<kR5G5B5A1>, kKeyed, [](const Job& j) {
       Run<2, 2>(j, [k = KeyFieldsOf(j.key)](uint32_t v) {
         const F16 f = Split1555(v);
         // The three fields have the same order and widths in both layouts, so one shift moves
         // them all to bits 1-15 and frees bit 0 for alpha. The mask removes the spare bit first.
         return (v & 0x7FFF) << 1 | (Hits5(k, f.r, f.g, f.b) ? 0u : 1u);
       });
     }},
    {Exact<kX1R5G5B5>, Exact<kA8R8G8B8>, kKeyed, [](const Job& j) {
       Run<2, 4>(j, [k = Key1555(j.key)](uint32_t v) { return FieldsToArgb(Split1555(v), 3, v == k ? 0 : 0xFF); });
     }},
    {Exact<kX1R5G5B5>, Exact<kA8B8G8R8>, kKeyed, [](const Job& j) {
       Run<2, 4>(j, [k = Key1555(j.key)](uint32_t v) { return FieldsToAbgr(Split1555(v), 3, v == k ? 0 : 0xFF); });
     }},
    {Exact<kR5G5B5X1>, Exact<kR5G6B5>, kPlain, [](const Job& j) {
       // The new lowest green bit is left at 0, so 31 becomes 62, not 63 as for the X1R5G5B5
       // source.
       Run<2, 2>(j, [](uint32_t v) { const F16 f = Split5551(v); return f.r << 11 | (f.g << 1) << 5 | f.b; });
     }},
    {Exact<kR5G5B5X1>, NoneOrTopAlpha<kX1R5G5B5, 0x8000>, kPlain, [](const Job& j) {
       // The shift drops the spare bit 0 and lines the fields up, 0xF800 becoming 0x7C00; bit 15
       // is then set.
       Run<2, 2>(j, [](uint32_t v) { return (v >> 1) | 0x8000; });
     }},
    {Exact<kR5G5B5X1>, Exact<kA4R4G4B4>, kPlain, [](const Job& j) { Run<2, 2>(j, [](uint32_t v) { return FiveToA4444(Split5551(v)); }); }},
    {Exact<kR5G5B5X1>, Exact<kA8R8G8B8>, kPlain, [](const Job& j) { Run<2, 4>(j, [](uint32_t v) { return FieldsToArgb(Split5551(v), 3, 0xFF); }); }},
    {Exact<kR5G5B5X1>, Exact<kA8B8G8R8>, kPlain, [](const Job& j) { Run<2, 4>(j, [](uint32_t v) { return FieldsToAbgr(Split5551(v), 3, 0xFF); }); }},
};

// Runs the first row listed for the pair; false when none is.
bool PairFromTable(const Job& j, const ColorData* dst, bool keyed) {
  // The search runs once per call, not per pixel. When it returns false nothing has been written,
  // so the caller can still take the general path.
  for (const PairRow& row : kPairRows) {
    if (row.keyed != keyed || !row.source(j.src) || !row.destination(dst)) continue;
    row.run(j);
    return true;
  }
  return false;
}

// ---- General path ----------------------------------------------------------

enum Kind { kF32, kF16, kI16, kP8, kN16, kN24, kN32, kN8 };

// mask and shift cut the value out of a pixel, and width gives its precision to Widen. A width of
// 0 stands for an absent channel.
struct Field {
  uint32_t mask;
  uint32_t shift;
  uint32_t width;
};

// Filled once by ConvertPixelFormatBlt and only read by the row loops. It is zero-initialised
// there, so the options that are not set stay off.
struct General {
  uint8_t* d;
  int32_t dp;
  const uint8_t* s;
  int32_t sp;
  int w, h;
  const ColorData* src;
  const ColorData* dst;
  int srcChannels, dstChannels;
  Field sr, sg, sb, sa;  // source fields (A8R8G8B8 for a wide source)
  bool srcHasAlpha;
  // spare is set in 16- and 32-bit output pixels only. The shifts and widths place channels that
  // have already been brought to destination precision.
  uint32_t dRShift, dGShift, dBShift, dAShift, dRWidth, dGWidth, dBWidth, dAWidth, dAMask, spare;
  // Full alpha at the destination's own precision: mask 0xF000 with shift 12 gives 15, and a
  // missing alpha mask gives 0.
  uint32_t maxAlpha;
  // Alpha image.
  const uint8_t* a;
  int32_t ap;
  int aBytes;
  const ColorData* aColor;
  Field aField;
  bool alphaImage;
  bool key;
  // Key channels at source precision, compared with the raw source fields before any widening.
  uint32_t kr, kg, kb;
  bool zero, alphaFromRed, widthConv;
};

inline uint32_t Widen(uint32_t v, uint32_t s, uint32_t d) {
  if (s == d) return v;
  // Besides giving an absent channel the value 0, this keeps the division below from dividing by
  // (1 << 0) - 1 = 0.
  if (s == 0) return 0;
  if (s > d) return (uint32_t)((uint64_t)v >> (s - d));
  // Adds a proportional share of the new low bits so that full scale maps to full scale. From 5 to
  // 8 bits, 31 gives 248 + 7 = 255 and 16 gives 128 + 7 * 16 / 31 = 131. The 64-bit arithmetic
  // holds for widths up to 32.
  const uint64_t extra = ((1ull << (d - s)) - 1) * v / ((1ull << s) - 1);
  return (uint32_t)(((uint64_t)v << (d - s)) + extra);
}

inline uint32_t Get(uint32_t v, const Field& f) { return (v & f.mask) >> f.shift; }

template <Kind S>
inline void ReadWide(const uint8_t* p, const General& g, float* f, uint32_t* i16) {
  // Only one of the two output arrays is filled: i16 for the 16-bit integer kind, f for the float
  // kinds. Channels the source lacks read as full scale, so a one-channel red of 0.5 comes back as
  // 0.5, 1, 1, 1.
  if constexpr (S == kF32) {
    for (int c = 0; c < 4; ++c) {
      if (c < g.srcChannels) std::memcpy(&f[c], p + 4 * c, 4);
      else f[c] = 1.0f;
    }
  } else if constexpr (S == kF16) {
    for (int c = 0; c < 4; ++c) f[c] = c < g.srcChannels ? HalfToFloat((uint16_t)Load<2>(p + 2 * c)) : 1.0f;
  } else {
    for (int c = 0; c < 4; ++c) i16[c] = c < g.srcChannels ? Load<2>(p + 2 * c) : 65535u;
  }
}

template <Kind S>
inline uint32_t ReadNarrow(const uint8_t* p, const General& g) {
  // The index is replaced by its palette entry, so the source's masks are later applied to the
  // entry and not to the index.
  if constexpr (S == kP8) return PaletteValue(g.src, p[0]);
  else if constexpr (S == kN16) return Load<2>(p);
  else if constexpr (S == kN24) return Load<3>(p);
  else if constexpr (S == kN32) return Load<4>(p);
  else {
    // A wide source reaching a narrow destination: A8R8G8B8 of its channels.
    float f[4];
    uint32_t i16[4];
    ReadWide<S>(p, g, f, i16);
    uint32_t c8[4];
    for (int c = 0; c < 4; ++c) {
      if constexpr (S == kI16) {
        c8[c] = i16[c] >> 8;
      } else {
        // The order of the comparisons also settles odd input: a NaN fails both and becomes 0,
        // negatives become 0 and anything above 1 becomes 255. The product is cut, so 0.5 gives
        // 127.
        c8[c] = f[c] > 1.0f ? 255u : f[c] > 0.0f ? (uint32_t)(f[c] * 255.0) : 0u;
      }
    }
    // This packing must agree with the fixed fields ConvertPixelFormatBlt assigns to a wide
    // source.
    return c8[3] << 24 | c8[0] << 16 | c8[1] << 8 | c8[2];
  }
}

constexpr bool IsWideKind(Kind k) { return k == kF32 || k == kF16 || k == kI16; }

template <Kind S, Kind D>
void GeneralRows(const General& g) {
  // Pixel steps come from the layouts, while the reads and writes are chosen at compile time by S
  // and D, so no kind is tested per pixel.
  const int sb = g.src->PixelBytes, db = g.dst->PixelBytes;
  for (int y = 0; y < g.h; ++y) {
    const uint8_t* sp = g.s + (size_t)y * g.sp;
    uint8_t* dp = g.d + (size_t)y * g.dp;
    const uint8_t* ap = g.alphaImage ? g.a + (size_t)y * g.ap : nullptr;
    for (int x = 0; x < g.w; ++x, sp += sb, dp += db) {
      if constexpr (IsWideKind(D)) {
        // Four channels red, green, blue, alpha in the destination's kind.
        float f[4];
        uint32_t i16[4];
        if constexpr (IsWideKind(S)) {
          ReadWide<S>(sp, g, f, i16);
          if constexpr (S == kI16) {
            // Two 16-bit integer layouts with different channel counts pass their values on
            // without going through float, so no precision is lost.
            if constexpr (D != kI16)
              for (int c = 0; c < 4; ++c) f[c] = (float)(i16[c] / 65535.0);
          } else if constexpr (D == kI16) {
            // The same clamping as in ReadNarrow, at 16 bits: NaN and negatives become 0, values
            // above 1 become 65535.
            for (int c = 0; c < 4; ++c)
              i16[c] = f[c] > 1.0f ? 65535u : f[c] > 0.0f ? (uint32_t)(f[c] * 65535.0) : 0u;
          }
        } else {
          const uint32_t v = ReadNarrow<S>(sp, g);
          const Field* fields[4] = {&g.sr, &g.sg, &g.sb, &g.sa};
          for (int c = 0; c < 4; ++c) {
            const Field& fl = *fields[c];
            // top is the largest value the field can hold. A 5-bit 16 becomes 16 * 65535 / 31 =
            // 33824. An absent field is caught by the width test before the division and reads as
            // full scale.
            const uint32_t top = fl.mask >> fl.shift;
            if constexpr (D == kI16) {
              i16[c] = fl.width == 0 ? 65535u : (uint32_t)((uint64_t)Get(v, fl) * 65535 / top);
            } else {
              f[c] = fl.width == 0 ? 1.0f : (float)Get(v, fl) / (float)top;
            }
          }
        }
        // Channels the destination lacks are dropped: a two-channel destination receives red and
        // green only.
        for (int c = 0; c < g.dstChannels && c < 4; ++c) {
          if constexpr (D == kF32) std::memcpy(dp + 4 * c, &f[c], 4);
          else if constexpr (D == kF16) Store<2>(dp + 2 * c, FloatToHalf(f[c]));
          else Store<2>(dp + 2 * c, i16[c]);
        }
      } else {
        const uint32_t v = ReadNarrow<S>(sp, g);
        // The branches below rank the alpha sources: colour key, alpha image, full alpha for a
        // source without any, 0 for a destination without any, then the source's own alpha.
        uint32_t r = Get(v, g.sr), gr = Get(v, g.sg), b = Get(v, g.sb), a;
        uint32_t alphaWidth = 0;  // non-zero: the alpha is widened in step 5
        if (g.key) {
          a = (r == g.kr && gr == g.kg && b == g.kb) ? 0 : g.maxAlpha;
        } else if (g.alphaImage) {
          const uint8_t* q = ap + (size_t)x * g.aBytes;
          // A one-byte alpha image is read through its own palette, so its alpha is the red of the
          // entry and not the index.
          const uint32_t av = g.aBytes == 1 ? PaletteValue(g.aColor, q[0]) : LoadN(q, g.aBytes);
          a = Get(av, g.aField);
          alphaWidth = g.aField.width;
        } else if (!g.srcHasAlpha) {
          // Already at destination precision, so alphaWidth stays 0 and the value is not widened
          // again.
          a = g.maxAlpha;
        } else if (g.dAMask == 0) {
          a = 0;
        } else {
          a = Get(v, g.sa);
          alphaWidth = g.sa.width;
        }
        if (g.alphaFromRed) {
          // Overrides whatever was chosen above. It has to happen before red is widened or zeroed,
          // so that alpha still carries the source's red when the colours are cleared.
          a = r;
          alphaWidth = 0;
        }
        if (g.widthConv) {
          r = Widen(r, g.sr.width, g.dRWidth);
          gr = Widen(gr, g.sg.width, g.dGWidth);
          b = Widen(b, g.sb.width, g.dBWidth);
          if (alphaWidth) a = Widen(a, alphaWidth, g.dAWidth);
        }
        // Comes after the alpha is settled, so only the colours are cleared.
        if (g.zero) r = gr = b = 0;
        // The channels are not masked here; each must already fit its destination width or it
        // would run into its neighbour.
        const uint32_t out = (uint32_t)((uint64_t)a << g.dAShift | (uint64_t)b << g.dBShift |
                                        (uint64_t)gr << g.dGShift | (uint64_t)r << g.dRShift);
        if constexpr (D == kN16) Store<2>(dp, out | g.spare);
        else if constexpr (D == kN32) Store<4>(dp, out | g.spare);
        else if constexpr (D == kN24) Store<3>(dp, out);
        else Store<1>(dp, out);
      }
    }
  }
}

// A non-float channel layout is reported as 16-bit integer without looking at its bits, so 8-bit
// channel layouts have to be rejected before this is called.
Kind KindOf(const ColorData* c) {
  if (c->IsFloat) return c->ChannelBits == 16 ? kF16 : kF32;
  if (c->ChannelCount != 0) return kI16;
  switch (c->BitDepth) {
    case 8: return kP8;
    case 16: return kN16;
    case 24: return kN24;
    default: return kN32;
  }
}

template <Kind S>
void GeneralFor(const General& g, Kind d) {
  // A palette destination has kind kP8, which falls to the default and is written as one plain
  // byte.
  switch (d) {
    case kF32: GeneralRows<S, kF32>(g); break;
    case kF16: GeneralRows<S, kF16>(g); break;
    case kI16: GeneralRows<S, kI16>(g); break;
    case kN16: GeneralRows<S, kN16>(g); break;
    case kN24: GeneralRows<S, kN24>(g); break;
    case kN32: GeneralRows<S, kN32>(g); break;
    default: GeneralRows<S, kN8>(g); break;
  }
}

Field FieldOf(uint32_t mask, uint32_t shift, uint32_t width) { return Field{mask, shift, width}; }

// ---- Checks ----------------------------------------------------------------

// A layout the converter can address: consistent sizes and masks.
bool ValidLayout(const ColorData* c, bool dest) {
  // Layouts with a non-zero FormatType have no directly addressable pixels for this converter;
  // BltBaseImageRect unpacks them before calling it.
  if (c->FormatType != 0) return false;
  if (c->ChannelCount != 0) {
    if (c->ChannelCount > 4) return false;
    if (c->IsFloat ? (c->ChannelBits != 16 && c->ChannelBits != 32)
                   : (c->ChannelBits != 8 && c->ChannelBits != 16))
      return false;
    return c->PixelBytes == c->ChannelCount * c->ChannelBits / 8;
  }
  if (c->IsFloat) return false;
  // 4 bits are accepted as a destination only, and before the PixelBytes test, since such a pixel
  // has no whole-byte size.
  if (dest && c->BitDepth == 4) return true;
  if (c->BitDepth != 8 && c->BitDepth != 16 && c->BitDepth != 24 && c->BitDepth != 32) return false;
  if (c->PixelBytes != c->BitDepth / 8) return false;
  // A shift of 32 or more on a 32-bit value is undefined in C++, and Widen's 64-bit arithmetic
  // relies on widths of at most 32, so both are bounded here once instead of per pixel.
  const uint8_t shifts[4] = {c->RedShift, c->GreenShift, c->BlueShift, c->AlphaShift};
  const uint8_t widths[4] = {c->RedWidth, c->GreenWidth, c->BlueWidth, c->AlphaWidth};
  for (int i = 0; i < 4; ++i)
    if (shifts[i] >= 32 || widths[i] > 32) return false;
  return true;
}

}  // namespace

// Returns -1 for a request it can't convert and 0 when done, except that a plain index copy to an
// 8-bit destination returns the highest index copied. The rectangle is not clipped against either
// image; that is up to the caller, as BltBaseImageRect does.
int ConvertPixelFormatBlt(const PixelConvertJob& request) {
  uint8_t* const destPixels = request.DestPixels;
  const int32_t destPitch = request.DestPitch, srcPitch = request.SrcPitch, alphaPitch = request.AlphaPitch;
  const ColorData *const dst = request.DestColor, *const src = request.SrcColor;
  const ColorData* const alphaColor = request.AlphaColor;
  const uint8_t* const srcPixels = request.SrcPixels;
  const uint8_t* alphaPixels = request.AlphaPixels;
  const PixelPoint destPos = request.DestPos;
  const PixelRect srcRect = request.SrcRect;
  const uint32_t keyColor = request.KeyColor;
  const bool zeroColorChannels = request.ZeroColorChannels, alphaFromRed = request.AlphaFromRed;
  // The sides are subtracted in 64 bits because right - left can overflow an int for extreme
  // coordinates.
  const int64_t w64 = (int64_t)srcRect.right - srcRect.left, h64 = (int64_t)srcRect.bottom - srcRect.top;
  if (w64 <= 0 || h64 <= 0 || w64 > 0x7FFFFFFF || h64 > 0x7FFFFFFF) return -1;
  const int w = (int)w64, h = (int)h64;
  if (!ValidLayout(src, false) || !ValidLayout(dst, true)) return -1;
  // Alpha pixels can't be read without a layout, so they are ignored. This has to precede the
  // alphaImage and key flags, which both depend on it.
  if (!alphaColor) alphaPixels = nullptr;

  const bool srcAlpha = src->AlphaWidth != 0, dstAlpha = dst->AlphaWidth != 0;
  const bool alphaImage = dstAlpha && alphaPixels && !srcAlpha;
  // The key applies only where the destination has alpha and nothing else supplies it: no source
  // alpha, no alpha image and no alpha from red.
  const bool key = request.KeyToAlpha == 1 && dstAlpha && !srcAlpha && !alphaPixels && !alphaFromRed;
  const bool wide = IsWide(src) || IsWide(dst);

  const uint8_t* s = srcPixels + (int64_t)srcRect.top * srcPitch + (int64_t)srcRect.left * src->PixelBytes;
  // For a 4-bit destination this address is not used; that branch works out its own from half the
  // x position.
  uint8_t* d = destPixels + (int64_t)destPos.y * destPitch + (int64_t)destPos.x * dst->PixelBytes;
  const Job job{d, destPitch, s, srcPitch, w, h, src, keyColor};

  // 2. Wide formats.
  if (wide) {
    // Wide pairs with the same description are copied byte for byte; other wide pairs skip the
    // steps for narrow formats and go straight to the general path.
    if (!key && !alphaImage && !zeroColorChannels && !alphaFromRed && src->IsFloat == dst->IsFloat &&
        src->ChannelBits == dst->ChannelBits && src->ChannelCount == dst->ChannelCount &&
        src->PixelBytes == dst->PixelBytes) {
      CopyRows(d, destPitch, s, srcPitch, (size_t)w * src->PixelBytes, h);
      return 0;
    }
  } else if (dst->BitDepth == 4 && dst->ChannelCount == 0) {
    // 3. Two indices per byte, the first in the low nibble.
    if (src->BitDepth != 8 || src->ChannelCount != 0 || (destPos.x & 1)) return -1;
    // x was checked to be even, so the first index starts on a byte boundary and no existing
    // nibble has to be merged.
    uint8_t* row = destPixels + (int64_t)destPos.y * destPitch + destPos.x / 2;
    for (int y = 0; y < h; ++y, row += destPitch, s += srcPitch) {
      int x = 0;
      // Indices 3 and 10 pack to 0xA3. They are not masked, so the source must hold values of
      // 0..15 only.
      for (; x + 1 < w; x += 2) row[x / 2] = (uint8_t)(s[x + 1] << 4 | s[x]);
      // An odd width ends with a whole byte written, so for an index up to 15 the high nibble of
      // that last byte becomes 0.
      if (x < w) row[x / 2] = s[x];
    }
    return 0;
  } else {
    // 4. Palette to palette by colour.
    if (request.RemapPalette && IsPal8(src) && IsPal8(dst) &&
        CompareBytes(src->Palette, dst->Palette, sizeof src->Palette) != 0) {
      // Each source entry is matched to the destination palette once, so the cost of the colour
      // search does not grow with the image.
      uint8_t lut[256];
      for (int i = 0; i < 256; ++i)
        lut[i] = (uint8_t)MakeColorValueByColorData(dst, src->Palette[i].Red, src->Palette[i].Green,
                                                    src->Palette[i].Blue, 0);
      Rows<1, 1>(d, destPitch, s, srcPitch, w, h, [&lut](uint32_t i) { return lut[i]; });
      return 0;
    }
    // 5. 8-bit destination.
    if (IsPal8(dst)) {
      if (src->BitDepth != 8 && !alphaFromRed) {
        if (src->ChannelCount != 0) return 0;  // no depth to read by: nothing written
        const int sb = src->PixelBytes;
        for (int y = 0; y < h; ++y) {
          const uint8_t* sr = s + (size_t)y * srcPitch;
          uint8_t* dr = d + (size_t)y * destPitch;
          // Neighbouring pixels repeat often: keep the last answer.
          uint32_t lastValue = 0, lastIndex = 0;
          // Needed because lastValue starts at 0, which is also a valid pixel; without it a row
          // beginning with 0 would get index 0 without a search.
          bool have = false;
          for (int x = 0; x < w; ++x, sr += sb) {
            const uint32_t v = LoadN(sr, sb);
            if (!have || v != lastValue) {
              int r, g, b;
              SplitColorValueByColorData(src, v, &r, &g, &b, nullptr);
              lastIndex = MakeColorValueByColorData(dst, r, g, b, 0);
              lastValue = v;
              have = true;
            }
            dr[x] = (uint8_t)lastIndex;
          }
        }
        return 0;
      }
      if (!zeroColorChannels && !alphaFromRed) {
        // The copy also finds the highest index used, which becomes the return value, so a
        // positive result here is not an error.
        int best = 0;
        for (int y = 0; y < h; ++y) {
          const uint8_t* sr = s + (size_t)y * srcPitch;
          std::memcpy(d + (size_t)y * destPitch, sr, (size_t)w);
          for (int x = 0; x < w; ++x)
            if (sr[x] > best) best = sr[x];
        }
        return best;
      }
    } else if (!key && !alphaImage && !zeroColorChannels && !alphaFromRed && src->ChannelCount == 0 &&
               dst->ChannelCount == 0 && src->BitDepth == dst->BitDepth &&
               src->RedMask == dst->RedMask && src->GreenMask == dst->GreenMask &&
               src->BlueMask == dst->BlueMask && src->AlphaMask == dst->AlphaMask) {
      // 6. Identical layouts.
      CopyRows(d, destPitch, s, srcPitch, (size_t)w * src->PixelBytes, h);
      return 0;
    } else if (key && !zeroColorChannels && src->ChannelCount == 0 && dst->ChannelCount == 0 &&
               src->BitDepth == dst->BitDepth && src->BitDepth >= 16 &&
               src->RedMask == dst->RedMask && src->GreenMask == dst->GreenMask &&
               src->BlueMask == dst->BlueMask) {
      // 7. Colour key between equal colour layouts.
      const uint32_t k = MakeColorValueByColorData(dst, keyColor >> 16 & 0xFF, keyColor >> 8 & 0xFF,
                                                   keyColor & 0xFF, 255);
      const uint32_t am = dst->AlphaMask, notColor = ~(dst->RedMask | dst->GreenMask | dst->BlueMask);
      switch (src->BitDepth) {
        case 32:
          Rows<4, 4>(d, destPitch, s, srcPitch, w, h, [=](uint32_t p) {
            // Setting every non-colour bit first makes the comparison depend on colour alone,
            // whatever the source's spare byte held. With A8R8G8B8, 0x00123456 becomes 0xFF123456,
            // and a pixel that hits then loses just its alpha bits.
            const uint32_t q = p | notColor;
            return q == k ? q & ~am : q;
          });
          break;
        case 24:
          Rows<3, 3>(d, destPitch, s, srcPitch, w, h, [=](uint32_t p) { return p == k ? p & ~am : p | am; });
          break;
        default:
          Rows<2, 2>(d, destPitch, s, srcPitch, w, h, [=](uint32_t p) { return p == k ? p & ~am : p | am; });
          break;
      }
      return 0;
    }
    // 8. The pair tables.
    if (!alphaPixels && !zeroColorChannels && !alphaFromRed) {
      // Reached only without alpha pixels, even ones ignored because the source has its own alpha,
      // as the rows know nothing of them.
      if (PairFromTable(job, dst, key)) return 0;
    }
  }

  // 9. The general path; channel-described 8-bit formats are defined only in
  // the pair table.
  if ((src->ChannelCount != 0 && !IsWide(src)) || (dst->ChannelCount != 0 && !IsWide(dst))) return -1;
  // A wide source skips the 4-bit branch above, so that destination has to be refused here.
  if (!IsWide(dst) && dst->BitDepth == 4) return -1;
  General g{};
  g.d = d;
  g.dp = destPitch;
  g.s = s;
  g.sp = srcPitch;
  g.w = w;
  g.h = h;
  g.src = src;
  g.dst = dst;
  g.srcChannels = src->ChannelCount;
  g.dstChannels = dst->ChannelCount;
  if (IsWide(src)) {
    g.sr = FieldOf(0x00FF0000, 16, 8);
    g.sg = FieldOf(0x0000FF00, 8, 8);
    g.sb = FieldOf(0x000000FF, 0, 8);
    g.sa = FieldOf(0xFF000000, 24, 8);
    // A wide source counts as having alpha because ReadWide supplies full scale when the channel
    // is missing.
    g.srcHasAlpha = true;
  } else {
    g.sr = FieldOf(src->RedMask, src->RedShift, src->RedWidth);
    g.sg = FieldOf(src->GreenMask, src->GreenShift, src->GreenWidth);
    g.sb = FieldOf(src->BlueMask, src->BlueShift, src->BlueWidth);
    g.sa = FieldOf(src->AlphaMask, src->AlphaShift, src->AlphaWidth);
    g.srcHasAlpha = srcAlpha;
  }
  g.dRShift = dst->RedShift;
  g.dGShift = dst->GreenShift;
  g.dBShift = dst->BlueShift;
  g.dAShift = dst->AlphaShift;
  g.dRWidth = dst->RedWidth;
  g.dGWidth = dst->GreenWidth;
  g.dBWidth = dst->BlueWidth;
  g.dAWidth = dst->AlphaWidth;
  g.dAMask = dst->AlphaMask;
  g.spare = dst->SpareMask;
  g.maxAlpha = dst->AlphaMask >> dst->AlphaShift;
  g.zero = zeroColorChannels;
  g.alphaFromRed = alphaFromRed;
  // For a wide pair the key and the alpha image keep their zero-initialised, disabled state.
  if (!wide) {
    g.key = key;
    g.alphaImage = alphaImage;
    if (alphaImage) {
      // The alpha layout is checked only when it is used, and before the first pixel is written.
      if (!ValidLayout(alphaColor, false) || alphaColor->ChannelCount != 0) return -1;
      // The alpha image is addressed with the source rectangle, so it must cover the same
      // coordinates as the source.
      g.a = alphaPixels + (int64_t)srcRect.top * alphaPitch + (int64_t)srcRect.left * alphaColor->PixelBytes;
      g.ap = alphaPitch;
      g.aBytes = alphaColor->PixelBytes;
      g.aColor = alphaColor;
      g.aField = FieldOf(alphaColor->RedMask, alphaColor->RedShift, alphaColor->RedWidth);
    }
    if (key) {
      // The key at the source's precision.
      const uint32_t k = MakeColorValueByColorData(src, keyColor >> 16 & 0xFF, keyColor >> 8 & 0xFF,
                                                   keyColor & 0xFF, 255);
      // For a palette source the key is an index, while the pixels are compared as entries, so the
      // index is looked up first.
      const uint32_t kv = IsPal8(src) ? PaletteValue(src, k) : k;
      g.kr = Get(kv, g.sr);
      g.kg = Get(kv, g.sg);
      g.kb = Get(kv, g.sb);
    }
  }
  const uint32_t srcRedWidth = g.sr.width, srcGreenWidth = g.sg.width;
  g.widthConv = srcRedWidth != dst->RedWidth || srcGreenWidth != dst->GreenWidth ||
                (g.alphaImage && alphaColor->RedWidth != dst->AlphaWidth);

  // Source kind here and destination kind in GeneralFor together pick one GeneralRows instance, so
  // the run-time choice is made once per call.
  switch (KindOf(src)) {
    case kF32: GeneralFor<kF32>(g, KindOf(dst)); break;
    case kF16: GeneralFor<kF16>(g, KindOf(dst)); break;
    case kI16: GeneralFor<kI16>(g, KindOf(dst)); break;
    case kP8: GeneralFor<kP8>(g, KindOf(dst)); break;
    case kN16: GeneralFor<kN16>(g, KindOf(dst)); break;
    case kN24: GeneralFor<kN24>(g, KindOf(dst)); break;
    default: GeneralFor<kN32>(g, KindOf(dst)); break;
  }
  return 0;
}

// ---- Companions ------------------------------------------------------------

int BltBaseImageRect(int srcX, int srcY, int width, int height, int destX, int destY,
                     BaseImage* source, BaseImage* dest) {
  // The converter refuses a non-zero FormatType, so both images are unpacked first. This works on
  // the images themselves, so the source may be changed too.
  if (source->Color.FormatType != 0 && DecompressDxtBaseImage(source, 1) != 0) return -1;
  if (dest->Color.FormatType != 0 && DecompressDxtBaseImage(dest, 1) != 0) return -1;
  int64_t sx = srcX, sy = srcY, dx = destX, dy = destY, w = width, h = height;
  // A negative source origin shortens the rectangle and moves the destination by the same amount:
  // srcX -3, width 10, destX 5 becomes 0, 7 and 8. The destination checks that follow can only
  // increase sx and sy, so these stay valid.
  if (sx < 0) { w += sx; dx -= sx; sx = 0; }
  if (sy < 0) { h += sy; dy -= sy; sy = 0; }
  if (dx < 0) { w += dx; sx -= dx; dx = 0; }
  if (dy < 0) { h += dy; sy -= dy; dy = 0; }
  // The far edges are clipped after the origins, since the room left depends on them. An origin
  // beyond the image makes the size negative, which the test below catches.
  if (w > dest->Width - dx) w = dest->Width - dx;
  if (h > dest->Height - dy) h = dest->Height - dy;
  if (w > source->Width - sx) w = source->Width - sx;
  if (h > source->Height - sy) h = source->Height - sy;
  // A rectangle clipped away entirely counts as success with nothing drawn.
  if (w < 1 || h < 1) return 0;
  if (!source->Pixels || !dest->Pixels) return 0;
  PixelConvertJob job;
  job.DestPixels = dest->Pixels;
  job.DestPitch = dest->Pitch;
  job.DestColor = &dest->Color;
  job.SrcPixels = source->Pixels;
  job.SrcPitch = source->Pitch;
  job.SrcColor = &source->Color;
  job.DestPos = PixelPoint{(int32_t)dx, (int32_t)dy};
  job.SrcRect = PixelRect{(int32_t)sx, (int32_t)sy, (int32_t)(sx + w), (int32_t)(sy + h)};
  // Images with different palettes are matched by colour, so the indices are not copied unchanged
  // into a palette where they mean other colours.
  job.RemapPalette = true;
  // The result is not passed on, as it can be a palette index instead of a status.
  ConvertPixelFormatBlt(job);
  return 0;
}

int ConvertBaseImageToArgb32(BaseImage* image) {
  if (IsArgb32ColorData(&image->Color)) return 0;
  BaseImage converted;
  // Cleared first, so that DisposeBaseImage on the failure path below sees zeroes instead of
  // uninitialised fields.
  FillBytes(&converted, 0, sizeof converted);
  if (CreateArgb32BaseImage(image->Width, image->Height, &converted) != 0) {
    DisposeBaseImage(&converted);
    return -1;
  }
  BltBaseImageRect(0, 0, image->Width, image->Height, 0, 0, image, &converted);
  // The old pixels are freed only after the conversion has read them. The new buffer then passes
  // to image, so converted must not be disposed afterwards.
  if (image->Pixels) RZ_FREE(image->Pixels);
  image->Color = converted.Color;
  image->Pixels = converted.Pixels;
  image->Pitch = converted.Pitch;
  // The new buffer holds a single Width x Height surface, so the old mip and face counts no longer
  // describe it.
  image->MipMapCount = 0;
  image->CubeFaceCount = 0;
  return 0;
}

int ZeroBaseImageRect(BaseImage* image, int x, int y, int width, int height) {
  // An empty size or a start beyond the right or bottom edge is an error, while a rectangle lying
  // wholly left of or above the image returns 0 further down.
  if (x >= image->Width || width <= 0 || y >= image->Height || height <= 0) return -1;
  // The far edges are computed in 64 bits so that x + width can't overflow. x = -4 with width 10
  // clears columns 0 to 5.
  int64_t x0 = x, y0 = y, x1 = (int64_t)x + width, y1 = (int64_t)y + height;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > image->Width) x1 = image->Width;
  if (y1 > image->Height) y1 = image->Height;
  if (x1 <= x0 || y1 <= y0 || !image->Pixels) return 0;
  const int bytes = image->Color.PixelBytes;
  for (int64_t row = y0; row < y1; ++row)
    FillBytes(image->Pixels + (size_t)row * image->Pitch + (size_t)x0 * bytes, 0,
              (size_t)(x1 - x0) * bytes);
  return 0;
}

namespace {

template <int N>
int Downsample(const ColorData* c, uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int w, int h) {
  const uint32_t masks[4] = {c->RedMask, c->GreenMask, c->BlueMask, c->AlphaMask};
  const uint32_t shifts[4] = {c->RedShift, c->GreenShift, c->BlueShift, c->AlphaShift};
  // All four shifts are tested, even for absent channels, so that the loops below can shift
  // without checking.
  for (int i = 0; i < 4; ++i)
    if (shifts[i] >= 32) return -1;
  // The smallest level can't shrink further and is copied unchanged, spare bits included.
  if (w == 1 && h == 1) {
    Store<N>(d, Load<N>(s));
    return 0;
  }
  // A side of 1 stays 1 while the other is halved, so 8 x 1 becomes 4 x 1 and each output pixel
  // averages two samples instead of four.
  const int ow = w == 1 ? 1 : w / 2, oh = h == 1 ? 1 : h / 2;
  for (int y = 0; y < oh; ++y) {
    for (int x = 0; x < ow; ++x) {
      uint32_t px[4];
      int n;
      if (w > 1 && h > 1) {
        const uint8_t* p = s + (size_t)(2 * y) * sp + (size_t)(2 * x) * N;
        px[0] = Load<N>(p);
        px[1] = Load<N>(p + N);
        px[2] = Load<N>(p + sp);
        px[3] = Load<N>(p + sp + N);
        n = 4;
      } else if (h == 1) {
        const uint8_t* p = s + (size_t)(2 * x) * N;
        px[0] = Load<N>(p);
        px[1] = Load<N>(p + N);
        n = 2;
      } else {
        const uint8_t* p = s + (size_t)(2 * y) * sp;
        px[0] = Load<N>(p);
        px[1] = Load<N>(p + sp);
        n = 2;
      }
      uint32_t out = 0;
      for (int ch = 0; ch < 4; ++ch) {
        // An absent channel adds nothing, so spare bits of the averaged pixel are 0 whatever the
        // samples held.
        if (masks[ch] == 0) continue;
        uint64_t sum = 0;
        // Each channel is summed apart from the others so that carries can't cross fields, and in
        // 64 bits so that wide masks can't overflow. The average is cut: 10, 11, 11, 11 gives 43 /
        // 4 = 10.
        for (int i = 0; i < n; ++i) sum += (px[i] & masks[ch]) >> shifts[ch];
        out |= (uint32_t)((sum / (uint64_t)n) << shifts[ch]) & masks[ch];
      }
      Store<N>(d + (size_t)y * dp + (size_t)x * N, out);
    }
  }
  return 0;
}

}  // namespace

void WidenRgb565ForDisplay(uint8_t* destPixels, int32_t destPitch, const uint8_t* srcPixels, int32_t srcPitch,
                           int width, int height) {
  for (int y = 0; y < height; ++y, destPixels += destPitch, srcPixels += srcPitch) {
    int x = 0;
#if defined(__SSE2__)
    // Eight pixels at a time in 16-bit lanes: blue | green << 8 beside red,
    // interleaved into 32-bit pixels.
    const __m128i six = _mm_set1_epi16(0x3F), five = _mm_set1_epi16(0x1F);
    for (; x + 8 <= width; x += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcPixels + 2 * x));
      __m128i r = _mm_srli_epi16(v, 11);
      // The top bits are repeated in the low ones, so 31 becomes 248 | 7 = 255. The pair table
      // leaves those bits at 0 and would give 248.
      r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
      __m128i g = _mm_and_si128(_mm_srli_epi16(v, 5), six);
      g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
      __m128i b = _mm_and_si128(v, five);
      b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
      // Interleaving this word with the red word gives the bytes blue, green, red, 0 for each
      // pixel; the low half yields the first four pixels and the high half the next four.
      const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destPixels + 4 * x), _mm_unpacklo_epi16(bg, r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destPixels + 4 * x + 16), _mm_unpackhi_epi16(bg, r));
    }
#endif
    for (; x < width; ++x) {
      const F16 f = Split565(Load<2>(srcPixels + 2 * x));
      // Must use the same formula as the vector loop, or the last few pixels of a row would differ
      // in shade from the rest.
      Store<4>(destPixels + 4 * x, (f.r << 3 | f.r >> 2) << 16 | (f.g << 2 | f.g >> 4) << 8 | (f.b << 3 | f.b >> 2));
    }
  }
}

int DownsampleHalfBox(const ColorData* color, uint8_t* destPixels, int32_t destPitch,
                      const uint8_t* srcPixels, int32_t srcPitch, int srcWidth, int srcHeight) {
  if (srcWidth < 0 || srcHeight < 0) return -1;
  // An odd side other than 1 would leave a row or column without a partner, so it is refused.
  if ((srcWidth != 1 && srcWidth % 2) || (srcHeight != 1 && srcHeight % 2)) return -1;
  // Zero passes the parity test above, and an empty image counts as done with nothing written.
  if (srcWidth == 0 || srcHeight == 0) return 0;
  switch (color->BitDepth) {
    case 16: return Downsample<2>(color, destPixels, destPitch, srcPixels, srcPitch, srcWidth, srcHeight);
    case 32: return Downsample<4>(color, destPixels, destPitch, srcPixels, srcPitch, srcWidth, srcHeight);
    default: return srcWidth == 1 && srcHeight == 1 ? 0 : -1;
  }
}

}  // namespace ReRaz
