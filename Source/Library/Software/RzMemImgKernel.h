// The building blocks of the software renderer's pixel kernels, in three
// layers, included by the kernel modules only:
//   1. the per-channel formula of each blend mode (Formula), for a source
//      colour drawn opaque or weighted by its alpha, with or without a blend
//      image and draw-bright modulation;
//   2. the pixel-format policies (Fmt16, Fmt32) and the source kinds (plain,
//      alpha, palette), with the per-pixel selection of the transparency and
//      alpha tests (Visit);
//   3. the traversal walkers, one per kernel module, which instantiate one
//      loop per entry of the variant table below and pick it once per draw.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "Software/RzMemImg.h"

#define RZ_KERNEL_INLINE inline __attribute__((always_inline))

namespace ReRaz {

// Rows and steps walked by the triangle and circle kernels (GetMemImgWalkCount).
extern uint64_t g_MemImgWalkCount;

namespace memimg {

// ---- Per-draw values -----------------------------------------------------

// Everything a pixel operation reads besides its pixels, taken once per draw.
struct KernelState {
  const uint32_t* productP;  // MemImgProductTable row of the blend parameter
  const int32_t* signedP;    // MemImgSignedProductTable row of p, at its centre
  const uint32_t* bright[3]; // product rows of the draw-bright blue, green, red bytes
  const uint8_t* ramp;       // MemImgBlendGraphRamp
  const uint8_t* palette;    // the source's palette
  uint32_t p;
  uint32_t key;
};

inline uint32_t CurrentParam() {
  const int32_t p = MemImgBlendParam;
  return p < 0 ? 0u : p > 255 ? 255u : (uint32_t)p;
}

inline bool BrightIsWhite(uint32_t bright) { return (bright & 0xFFFFFF) == 0xFFFFFF; }

inline KernelState MakeKernelState(const uint8_t* palette, uint32_t key) {
  KernelState s;
  s.p = CurrentParam();
  s.productP = MemImgProductTable + 256 * s.p;
  s.signedP = MemImgSignedProductTable + 512 * s.p + 256;
  const uint32_t b = MemImgDrawBright;
  s.bright[0] = MemImgProductTable + 256 * (b & 0xFF);
  s.bright[1] = MemImgProductTable + 256 * (b >> 8 & 0xFF);
  s.bright[2] = MemImgProductTable + 256 * (b >> 16 & 0xFF);
  s.ramp = MemImgBlendGraphRamp;
  s.palette = palette;
  s.key = key;
  return s;
}

// The draw area intersected with the destination; false when empty.
inline bool ClippedArea(const MemImg* dest, PixelRect* area) {
  const PixelRect a = MemImgDrawArea;
  area->left = a.left > 0 ? a.left : 0;
  area->top = a.top > 0 ? a.top : 0;
  area->right = a.right < dest->Width ? a.right : dest->Width;
  area->bottom = a.bottom < dest->Height ? a.bottom : dest->Height;
  return area->left < area->right && area->top < area->bottom;
}

// ---- Unaligned access -----------------------------------------------------

RZ_KERNEL_INLINE uint32_t Load8(const uint8_t* p) { return *p; }
RZ_KERNEL_INLINE uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  __builtin_memcpy(&v, p, 2);
  return v;
}
RZ_KERNEL_INLINE uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
RZ_KERNEL_INLINE void Store16(uint8_t* p, uint32_t v) {
  const uint16_t w = (uint16_t)v;
  __builtin_memcpy(p, &w, 2);
}
RZ_KERNEL_INLINE void Store32(uint8_t* p, uint32_t v) { __builtin_memcpy(p, &v, 4); }

// ---- Layer 2: pixel formats ----------------------------------------------

// 5-6-5 colour: channels blue, green, red at their own widths.
struct Fmt16 {
  static constexpr int kBytes = 2;
  static constexpr uint32_t kShift[3] = {0, 5, 11};
  static constexpr uint32_t kWidth[3] = {5, 6, 5};
  static constexpr uint32_t kMax[3] = {31, 63, 31};
  static constexpr uint32_t kKeep = 0;  // bits of the destination no formula touches
  RZ_KERNEL_INLINE static uint32_t Load(const uint8_t* p) { return Load16(p); }
  RZ_KERNEL_INLINE static void Store(uint8_t* p, uint32_t v) { Store16(p, v); }
  // Packed saturating add: blue exact, green and red on their upper bits with
  // the lowest bit ORed; bits 5, 11 and 16 take the carries.
  RZ_KERNEL_INLINE static uint32_t Add(uint32_t d, uint32_t t) {
    const uint32_t sum = (d & 0xF7DF) + (t & 0xF7DF);
    const uint32_t c = sum & 0x10820;
    return ((c - (c >> 5)) | ((d | t) & 0x0820) | sum) & 0xFFFF;
  }
  // Packed saturating subtract with borrow guards in bits 5, 11 and 16.
  RZ_KERNEL_INLINE static uint32_t Sub(uint32_t d, uint32_t t) {
    const uint32_t diff = (d | 0x10820) - (t & 0xF7DF);
    const uint32_t m = diff & 0x10820;
    return diff & (m - (m >> 5)) & 0xFFFF;
  }
};

// 32-bit: byte 0 blue, 1 green, 2 red; byte 3 is no channel.
struct Fmt32 {
  static constexpr int kBytes = 4;
  static constexpr uint32_t kShift[3] = {0, 8, 16};
  static constexpr uint32_t kWidth[3] = {8, 8, 8};
  static constexpr uint32_t kMax[3] = {255, 255, 255};
  static constexpr uint32_t kKeep = 0xFF000000;
  RZ_KERNEL_INLINE static uint32_t Load(const uint8_t* p) { return Load32(p); }
  RZ_KERNEL_INLINE static void Store(uint8_t* p, uint32_t v) { Store32(p, v); }
  // Bits 8, 16 and 24 take the carries; byte 3 receives the red one.
  RZ_KERNEL_INLINE static uint32_t Add(uint32_t d, uint32_t t) {
    const uint32_t sum = (d & 0x00FEFEFF) + (t & 0x00FEFEFF);
    const uint32_t c = sum & 0x01010100;
    return (c - (c >> 8)) | ((d | t) & 0x00010100) | sum;
  }
  // Byte 3 always ends 0.
  RZ_KERNEL_INLINE static uint32_t Sub(uint32_t d, uint32_t t) {
    const uint32_t diff = (d | 0x01010100) - (t & 0x00FEFEFF);
    const uint32_t m = diff & 0x01010100;
    return diff & (m - (m >> 8));
  }
};

template <int Bits>
using FmtOf = std::conditional_t<Bits == 16, Fmt16, Fmt32>;

// Calls fn(channel) for blue, green and red with the channel as a constant.
template <class Fn>
RZ_KERNEL_INLINE void ForChannels(Fn&& fn) {
  fn(std::integral_constant<int, 0>{});
  fn(std::integral_constant<int, 1>{});
  fn(std::integral_constant<int, 2>{});
}

// ---- Layer 1: the formulas of the blend modes ---------------------------

// The blend modes that draw, in variant order: the straight-colour modes,
// then the premultiplied-alpha family.
constexpr int kModeCount = 13;
constexpr int kModeNumbers[kModeCount] = {0, 1, 2, 3, 4, 10, 11, 17, 18, 19, 20, 21, 22};

// The premultiplied-alpha family draws source colours that already carry
// their alpha, as the hardware renderers do: the source (colour after draw
// bright, and alpha) is scaled by p / 255, and by g / 255 with a blend image,
// and then combined with the destination by the family's operation. The
// destination's alpha (byte 3 of a 32-bit pixel) is combined likewise, so
// drawing into an image with alpha keeps its coverage. Products are rounded
// to nearest as a hardware target stores them: truncation would darken a
// picture composed of many see-through layers by several levels.
constexpr bool IsPremultipliedMode(int mode) { return mode >= 17 && mode <= 22; }
// What a premultiplied mode does with the source colour before scaling.
enum class PremulColour : uint8_t { kPlain, kInverted, kTimesFour };
// How it meets the destination: source + destination * (1 - source alpha),
// the sum, or destination - source; each kept within the channel.
enum class PremulOp : uint8_t { kOver, kAdd, kTakeAway };
constexpr PremulColour PremulColourOf(int mode) {
  return mode == 20 ? PremulColour::kInverted : mode >= 21 ? PremulColour::kTimesFour : PremulColour::kPlain;
}
constexpr PremulOp PremulOpOf(int mode) {
  return mode == 18 || mode == 22 ? PremulOp::kAdd : mode == 19 ? PremulOp::kTakeAway : PremulOp::kOver;
}

// x / 255 rounded to nearest, halves up, for x up to 255 * 255.
RZ_KERNEL_INLINE uint32_t Div255Round(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// Weighs x against d by w / 2^k, rounding toward minus infinity; every term
// is non-negative and the sum stays below 2^32.
RZ_KERNEL_INLINE uint32_t Mix(uint32_t x, uint32_t d, uint32_t w, uint32_t k) {
  return (x * w + d * ((1u << k) - w)) >> k;
}

// What one source colour does to one destination pixel. colour is the source
// colour (a 16-bit value, or a 32-bit word whose byte 3 the plain copy
// carries); g the blend value; a the source alpha. Returns the new pixel.
template <class F, int Mode, bool White, bool Blend>
struct Formula {
  // The source channel after draw bright (modes 10 and 20: of its
  // complement; modes 21 and 22: times four, kept within the channel).
  template <int C>
  RZ_KERNEL_INLINE static uint32_t Source(const KernelState& st, uint32_t colour) {
    uint32_t s = colour >> F::kShift[C] & F::kMax[C];
    if constexpr (Mode == 10 || Mode == 20) s = F::kMax[C] - s;
    if constexpr (!White) s = st.bright[C][s];
    if constexpr (IsPremultipliedMode(Mode) && PremulColourOf(Mode) == PremulColour::kTimesFour)
      s = 4 * s > F::kMax[C] ? F::kMax[C] : 4 * s;
    return s;
  }

  // One premultiplied channel: u the scaled source, A its scaled alpha, d the
  // destination, top the channel's largest value.
  RZ_KERNEL_INLINE static uint32_t Premul(uint32_t u, uint32_t A, uint32_t d, uint32_t top) {
    if constexpr (PremulOpOf(Mode) == PremulOp::kOver) {
      const uint32_t v = u + Div255Round((255 - A) * d);
      return v > top ? top : v;
    } else if constexpr (PremulOpOf(Mode) == PremulOp::kAdd) {
      const uint32_t v = u + d;
      return v > top ? top : v;
    } else {
      return d > u ? d - u : 0;
    }
  }

  template <class Fn>
  RZ_KERNEL_INLINE static uint32_t PerChannel(uint32_t d, Fn&& fn) {
    uint32_t out = d & F::kKeep;
    ForChannels([&](auto ch) {
      constexpr int c = decltype(ch)::value;
      out |= fn(ch, d >> F::kShift[c] & F::kMax[c]) << F::kShift[c];
    });
    return out;
  }

  // Modes 1, 10 and 11 move d toward a target t by a weight with p in it.
  template <int C>
  RZ_KERNEL_INLINE static uint32_t Target(const KernelState& st, uint32_t colour, uint32_t d) {
    const uint32_t x = Source<C>(st, colour);
    if constexpr (Mode == 11) return x * d >> F::kWidth[C];
    else return x;
  }

  // The weighted source term of modes 2 and 3 (p, and a and g where given).
  template <int C, bool Weighted>
  RZ_KERNEL_INLINE static uint32_t Term(const KernelState& st, uint32_t colour, uint32_t a, uint32_t g) {
    if constexpr (std::is_same_v<F, Fmt16>) {
      // p last, through its product row.
      if constexpr (Weighted && !Blend) {
        // The alpha scales the raw field before draw bright.
        const uint32_t s = (colour >> F::kShift[C] & F::kMax[C]) * a >> 8;
        return st.productP[White ? s : st.bright[C][s]];
      } else {
        const uint32_t x = Source<C>(st, colour);
        if constexpr (!Weighted && !Blend) return st.productP[x];
        else if constexpr (!Weighted) return st.productP[x * g >> 8];
        else return st.productP[x * g * a >> 16];
      }
    } else {
      const uint32_t x = Source<C>(st, colour);
      if constexpr (!Weighted && !Blend) return st.productP[x];
      else if constexpr (!Weighted) return x * g * st.p >> 16;
      else if constexpr (!Blend) return x * a * st.p >> 16;
      else return x * a * g * st.p >> 24;
    }
  }

  template <bool Weighted>
  RZ_KERNEL_INLINE static uint32_t Apply(const KernelState& st, uint32_t colour, uint32_t a, uint32_t g,
                                         uint32_t d) {
    if constexpr (Mode == 0) {
      if constexpr (!Weighted && !Blend) {
        if constexpr (White) return std::is_same_v<F, Fmt16> ? colour & 0xFFFF : colour;
        else return PerChannel(d, [&](auto ch, uint32_t) { return Source<decltype(ch)::value>(st, colour); });
      } else {
        constexpr uint32_t k = (Weighted && Blend) ? 16 : 8;
        const uint32_t w = Weighted ? (Blend ? a * g : a) : g;
        return PerChannel(d, [&](auto ch, uint32_t dc) {
          return Mix(Source<decltype(ch)::value>(st, colour), dc, w, k);
        });
      }
    } else if constexpr (Mode == 1 || Mode == 10 || Mode == 11) {
      if constexpr (!Weighted && !Blend) {
        return PerChannel(d, [&](auto ch, uint32_t dc) {
          const uint32_t t = Target<decltype(ch)::value>(st, colour, dc);
          if constexpr (std::is_same_v<F, Fmt16>) return (uint32_t)((int32_t)dc + st.signedP[(int32_t)t - (int32_t)dc]);
          else return Mix(t, dc, st.p, 8);
        });
      } else {
        constexpr uint32_t k = (Weighted && Blend) ? 24 : 16;
        const uint32_t w = st.p * (Weighted ? a : 1u) * (Blend ? g : 1u);
        return PerChannel(d, [&](auto ch, uint32_t dc) {
          constexpr int c = decltype(ch)::value;
          if constexpr (Mode == 11 && std::is_same_v<F, Fmt16> && c == 1 && Weighted && !Blend && White) {
            // Green keeps five fraction bits of its product.
            const uint32_t u = (colour >> 5 & 63) * dc >> 1;
            return (u * w + 32 * dc * (65536 - w)) >> 21;
          } else {
            return Mix(Target<c>(st, colour, dc), dc, w, k);
          }
        });
      }
    } else if constexpr (IsPremultipliedMode(Mode)) {
      // p scales colour and alpha alike (an opaque source has alpha 255),
      // then the blend value g.
      auto scale = [&](uint32_t v) {
        v = Div255Round(st.p * v);
        if constexpr (Blend) v = Div255Round(g * v);
        return v;
      };
      const uint32_t A = scale(Weighted ? a : 255);
      const uint32_t out = PerChannel(d, [&](auto ch, uint32_t dc) {
        constexpr int c = decltype(ch)::value;
        return Premul(scale(Source<c>(st, colour)), A, dc, F::kMax[c]);
      });
      if constexpr (std::is_same_v<F, Fmt32>) return (out & 0x00FFFFFF) | Premul(A, A, d >> 24, 255) << 24;
      else return out;
    } else if constexpr (Mode == 4) {
      return PerChannel(d, [&](auto ch, uint32_t dc) {
        constexpr int c = decltype(ch)::value;
        const uint32_t x = Source<c>(st, colour);
        if constexpr (!Weighted && !Blend) return x * dc >> F::kWidth[c];
        else if constexpr (Weighted && Blend) return x * a * g * dc >> (F::kWidth[c] + 16);
        else return x * (Weighted ? a : g) * dc >> (F::kWidth[c] + 8);
      });
    } else {
      static_assert(Mode == 2 || Mode == 3, "blend mode");
      uint32_t t = 0;
      ForChannels([&](auto ch) {
        constexpr int c = decltype(ch)::value;
        t |= Term<c, Weighted>(st, colour, a, g) << F::kShift[c];
      });
      if constexpr (Mode == 2) return F::Add(d, t);
      else return F::Sub(d, t);
    }
  }

  RZ_KERNEL_INLINE static uint32_t Opaque(const KernelState& st, uint32_t colour, uint32_t g, uint32_t d) {
    return Apply<false>(st, colour, 0, g, d);
  }
  RZ_KERNEL_INLINE static uint32_t Weighted(const KernelState& st, uint32_t colour, uint32_t a, uint32_t g,
                                            uint32_t d) {
    return Apply<true>(st, colour, a, g, d);
  }
};

// ---- Layer 2: source kinds -----------------------------------------------

enum SourceKind : uint8_t { kPlain = 0, kAlpha = 1, kPalette = 2 };

template <int Bits, SourceKind Kind>
struct Source;

template <>
struct Source<16, kPlain> {
  static constexpr int kBytes = 2;
  RZ_KERNEL_INLINE static uint32_t Raw(const uint8_t* p) { return Load16(p); }
  RZ_KERNEL_INLINE static uint32_t Colour(const KernelState&, uint32_t raw) { return raw; }
};
template <>
struct Source<16, kAlpha> {
  static constexpr int kBytes = 4;
  RZ_KERNEL_INLINE static uint32_t Raw(const uint8_t* p) { return Load32(p); }
  RZ_KERNEL_INLINE static uint32_t Alpha(uint32_t raw) { return raw >> 16 & 0xFF; }
  RZ_KERNEL_INLINE static uint32_t Colour(const KernelState&, uint32_t raw) { return raw & 0xFFFF; }
};
template <>
struct Source<16, kPalette> {
  static constexpr int kBytes = 1;
  RZ_KERNEL_INLINE static uint32_t Raw(const uint8_t* p) { return Load8(p); }
  RZ_KERNEL_INLINE static uint32_t Colour(const KernelState& st, uint32_t raw) {
    return Load16(st.palette + 2 * raw);
  }
};
template <>
struct Source<32, kPlain> {
  static constexpr int kBytes = 4;
  RZ_KERNEL_INLINE static uint32_t Raw(const uint8_t* p) { return Load32(p); }
  RZ_KERNEL_INLINE static uint32_t Colour(const KernelState&, uint32_t raw) { return raw; }
};
template <>
struct Source<32, kAlpha> {
  static constexpr int kBytes = 4;
  RZ_KERNEL_INLINE static uint32_t Raw(const uint8_t* p) { return Load32(p); }
  RZ_KERNEL_INLINE static uint32_t Alpha(uint32_t raw) { return raw >> 24; }
  RZ_KERNEL_INLINE static uint32_t Colour(const KernelState&, uint32_t raw) { return raw; }
};
template <>
struct Source<32, kPalette> {
  static constexpr int kBytes = 1;
  RZ_KERNEL_INLINE static uint32_t Raw(const uint8_t* p) { return Load8(p); }
  RZ_KERNEL_INLINE static uint32_t Colour(const KernelState& st, uint32_t raw) {
    return Load32(st.palette + 4 * raw);
  }
};

// ---- The variant table ---------------------------------------------------

// One textured loop: destination format, source kind, blend mode, and the
// switches blend image, draw bright white and transparency test.
struct ImageVariant {
  int bits;  // 16 or 32
  SourceKind kind;
  int modeIndex;  // into kModeNumbers
  bool blend, white, key;
};

constexpr int kImageVariantCount = 2 * 3 * kModeCount * 8;  // 624

constexpr int ImageVariantIndex(int bits, SourceKind kind, int modeIndex, bool blend, bool white, bool key) {
  return ((((bits == 32 ? 1 : 0) * 3 + kind) * kModeCount + modeIndex) * 2 + blend) * 4 + white * 2 + key;
}

constexpr ImageVariant ImageVariantAt(int i) {
  ImageVariant v{};
  v.key = i & 1;
  v.white = (i >> 1) & 1;
  v.blend = (i >> 2) & 1;
  i >>= 3;
  v.modeIndex = i % kModeCount;
  i /= kModeCount;
  v.kind = (SourceKind)(i % 3);
  v.bits = i / 3 ? 32 : 16;
  return v;
}

// The mode's place in the variant table for the draw state, or -1 when the
// mode draws nothing: unknown modes, modes 1, 2 and 3 at p = 0; mode 1 at
// p = 255 draws as mode 0.
inline int ModeIndexFor(int32_t mode, uint32_t p) {
  switch (mode) {
    case 0: return 0;
    case 1: return p == 0 ? -1 : p == 255 ? 0 : 1;
    case 2: return p == 0 ? -1 : 2;
    case 3: return p == 0 ? -1 : 3;
    case 4: return 4;
    case 10: return 5;
    case 11: return 6;
    case 17: case 18: case 19: case 20: case 21: case 22: return p == 0 ? -1 : mode - 10;
    default: return -1;
  }
}

// Whether a draw in the mode writes into the destination: never into a
// palette image; into one with alpha only in the premultiplied modes and only
// when it is 32-bit (its byte 3 the alpha they keep). refuseAlpha false:
// images with alpha are drawn into by their colour in every mode.
inline bool DrawsInto(const MemImgBase* dest, int modeIndex, bool refuseAlpha = true) {
  if (dest->PaletteFlag == 1) return false;
  if (dest->AlphaFlag != 1 || !refuseAlpha) return true;
  return modeIndex >= 0 && IsPremultipliedMode(kModeNumbers[modeIndex]) && dest->PixelType == kMemImgPixel32;
}

inline int BitsOfPixelType(int32_t pixelType) {
  return pixelType == kMemImgPixel16 ? 16 : pixelType == kMemImgPixel32 ? 32 : 0;
}

inline SourceKind KindOfBase(const MemImgBase* base) {
  return base->PaletteFlag == 1 ? kPalette : base->AlphaFlag == 1 ? kAlpha : kPlain;
}

// ---- Per-pixel selection (transparency and alpha tests) ---------------------

// How a family treats an alpha source: the unscaled kernel copies alpha
// pixels unweighted in mode 0 with white draw bright and no blend image when
// the transparency test is off; the triangle kernel's modes 4 and 11 do not
// skip alpha 0. The premultiplied modes skip alpha 0 whatever the
// transparency test (the hardware renderers' alpha test drops such texels).
enum class Family : uint8_t { kUnscaled, kScaled, kRotated, kTriangle };

template <Family Fam, int Bits, SourceKind Kind, int Mode, bool Blend, bool White, bool Key>
struct Pixel {
  using F = FmtOf<Bits>;
  using S = Source<Bits, Kind>;
  using Op = Formula<F, Mode, White, Blend>;
  static constexpr bool kCopiesAlpha = Fam == Family::kUnscaled && Mode == 0 && White && !Blend;
  static constexpr bool kSkipsAlphaZero = !(Fam == Family::kTriangle && (Mode == 4 || Mode == 11));

  // Draws the source texel at sp (with the blend-image byte at bp) onto dp.
  RZ_KERNEL_INLINE static void Visit(const KernelState& st, const uint8_t* sp, const uint8_t* bp, uint8_t* dp) {
    const uint32_t raw = S::Raw(sp);
    if constexpr (Kind == kAlpha) {
      const uint32_t a = S::Alpha(raw);
      if constexpr (Key || IsPremultipliedMode(Mode)) {
        if (kSkipsAlphaZero && a == 0) return;
        const uint32_t g = Blend ? st.ramp[*bp] : 0;
        const uint32_t d = F::Load(dp);
        F::Store(dp, a == 255 ? Op::Opaque(st, S::Colour(st, raw), g, d) : Op::Weighted(st, S::Colour(st, raw), a, g, d));
      } else {
        const uint32_t g = Blend ? st.ramp[*bp] : 0;
        const uint32_t d = F::Load(dp);
        if constexpr (kCopiesAlpha) F::Store(dp, Op::Opaque(st, S::Colour(st, raw), g, d));
        else F::Store(dp, Op::Weighted(st, S::Colour(st, raw), a, g, d));
      }
    } else {
      if constexpr (Key) {
        if (raw == st.key) return;
      }
      const uint32_t g = Blend ? st.ramp[*bp] : 0;
      F::Store(dp, Op::Opaque(st, S::Colour(st, raw), g, F::Load(dp)));
    }
  }
};

// ---- Solid colours (boxes, lines, circles) ---------------------------------

// One solid loop per destination format and blend mode.
constexpr int kSolidVariantCount = 2 * kModeCount;  // 26
constexpr int SolidVariantBits(int i) { return i / kModeCount ? 32 : 16; }
constexpr int SolidVariantMode(int i) { return kModeNumbers[i % kModeCount]; }

// The solid colour after draw bright, once per call: each channel c becomes
// (c * bright) >> 8 unless the draw bright is white; byte 3 is kept.
inline uint32_t PrepareSolidColour(int bits, uint32_t colour) {
  const uint32_t b = MemImgDrawBright;
  if (bits == 16) colour &= 0xFFFF;
  if (BrightIsWhite(b)) return colour;
  const uint32_t kb = b & 0xFF, kg = b >> 8 & 0xFF, kr = b >> 16 & 0xFF;
  if (bits == 16)
    return ((colour >> 11) * kr >> 8) << 11 | ((colour >> 5 & 63) * kg >> 8) << 5 | (colour & 31) * kb >> 8;
  return (colour & 0xFF000000) | ((colour >> 16 & 0xFF) * kr >> 8) << 16 | ((colour >> 8 & 0xFF) * kg >> 8) << 8 |
         (colour & 0xFF) * kb >> 8;
}

// What every solid-colour kernel knows of its destination: the draw area
// within it, the prepared colour and the loop index.
struct SolidTarget {
  KernelState st;
  uint32_t colour;
  uint8_t* pixels;
  int64_t pitch;
  int32_t bpp;  // from the format: 4 for a 16-bit image with alpha
  PixelRect area;
  int loop;     // into the solid loop tables
};

// False when nothing can be drawn: an invalid or palette destination (or one
// with alpha when refused), another pixel type than 0 or 1, an empty draw
// area or a blend mode that draws nothing. Marks the destination as written.
inline bool MakeSolidTarget(MemImg* dest, bool refuseAlpha, uint32_t colour, SolidTarget* t) {
  if (!CheckValidMemImg(dest)) return false;
  MemImgBase* base = dest->Base;
  const int bits = BitsOfPixelType(base->PixelType);
  const int modeIndex = ModeIndexFor(MemImgBlendMode, CurrentParam());
  if (!bits || modeIndex < 0 || !DrawsInto(base, modeIndex, refuseAlpha) || !ClippedArea(dest, &t->area))
    return false;
  base->RunTableValid = 0;
  base->PremulValid = 0;
  t->st = MakeKernelState(nullptr, 0);
  t->colour = PrepareSolidColour(bits, colour);
  t->pixels = dest->Pixels;
  t->pitch = base->Pitch;
  t->bpp = base->Format->PixelBytes;
  t->loop = (bits == 32 ? kModeCount : 0) + modeIndex;
  return true;
}

// A solid colour combined with one destination pixel.
template <int Bits, int Mode>
struct SolidPixel {
  using F = FmtOf<Bits>;
  RZ_KERNEL_INLINE static void Put(const KernelState& st, uint32_t colour, uint8_t* dp) {
    F::Store(dp, Formula<F, Mode, true, false>::Opaque(st, colour, 0, F::Load(dp)));
  }
};

// ---- Row blends, several pixels at a time ----------------------------------

// The SSE2 forms of the vector operations the row blends use; the AVX2 module
// gives the 256-bit forms the same names (Vec256). SSE2 has neither gathers
// nor masked loads: its gathers load lane by lane and its tails go pixel by
// pixel (kMasked false).
struct Vec128 {
  using T = __m128i;
  static constexpr uint32_t kPixels = 4;
  static constexpr int kAllLanes = 0xFFFF;
  static constexpr bool kMasked = false;
  static constexpr bool kPermutes = false;  // no variable permute before SSSE3
  RZ_KERNEL_INLINE static T Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  RZ_KERNEL_INLINE static void Store(uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  RZ_KERNEL_INLINE static T Zero() { return _mm_setzero_si128(); }
  RZ_KERNEL_INLINE static T Set32(uint32_t v) { return _mm_set1_epi32((int)v); }
  // x, x + dx, x + 2 dx, ... (mod 2^32).
  RZ_KERNEL_INLINE static T Steps(uint32_t x, uint32_t dx) {
    return _mm_setr_epi32((int)x, (int)(x + dx), (int)(x + 2 * dx), (int)(x + 3 * dx));
  }
  RZ_KERNEL_INLINE static int Mask(T v) { return _mm_movemask_epi8(v); }
  RZ_KERNEL_INLINE static bool AllZero(T v) { return Mask(_mm_cmpeq_epi32(v, Zero())) == kAllLanes; }
  RZ_KERNEL_INLINE static T And(T a, T b) { return _mm_and_si128(a, b); }
  RZ_KERNEL_INLINE static T Or(T a, T b) { return _mm_or_si128(a, b); }
  // a's bytes where m is set, b's elsewhere (m all-ones or zero per byte).
  RZ_KERNEL_INLINE static T Select(T m, T a, T b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
  RZ_KERNEL_INLINE static T Eq32(T a, T b) { return _mm_cmpeq_epi32(a, b); }
  RZ_KERNEL_INLINE static T Eq16(T a, T b) { return _mm_cmpeq_epi16(a, b); }
  RZ_KERNEL_INLINE static T Add32(T a, T b) { return _mm_add_epi32(a, b); }
  RZ_KERNEL_INLINE static T Sub32(T a, T b) { return _mm_sub_epi32(a, b); }
  // The low 32 bits of the products, from the two 64-bit products pmuludq gives.
  RZ_KERNEL_INLINE static T MulLo32(T a, T b) {
    const T even = _mm_mul_epu32(a, b), odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
  }
  template <int N> RZ_KERNEL_INLINE static T Shr32(T v) { return _mm_srli_epi32(v, N); }
  template <int N> RZ_KERNEL_INLINE static T Shl32(T v) { return _mm_slli_epi32(v, N); }
  template <int N> RZ_KERNEL_INLINE static T Sar32(T v) { return _mm_srai_epi32(v, N); }
  RZ_KERNEL_INLINE static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
  RZ_KERNEL_INLINE static T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
  template <int N> RZ_KERNEL_INLINE static T Shl16(T v) { return _mm_slli_epi16(v, N); }
  template <int N> RZ_KERNEL_INLINE static T Shr16(T v) { return _mm_srli_epi16(v, N); }
  template <int N> RZ_KERNEL_INLINE static T Sar16(T v) { return _mm_srai_epi16(v, N); }
  RZ_KERNEL_INLINE static T MulLo16(T a, T b) { return _mm_mullo_epi16(a, b); }
  RZ_KERNEL_INLINE static T MulHi16(T a, T b) { return _mm_mulhi_epi16(a, b); }
  RZ_KERNEL_INLINE static T MulHiU16(T a, T b) { return _mm_mulhi_epu16(a, b); }
  RZ_KERNEL_INLINE static T Xor(T a, T b) { return _mm_xor_si128(a, b); }
  // The 2 kPixels words from p as two vectors whose words Narrow32To16 takes
  // in memory order.
  RZ_KERNEL_INLINE static void LoadToNarrow(const uint8_t* p, T* a, T* b) {
    *a = Load(p);
    *b = Load(p + 16);
  }
  // The words of a and b, each a signed 16-bit value, as 16-bit lanes.
  RZ_KERNEL_INLINE static T Narrow32To16(T a, T b) { return _mm_packs_epi32(a, b); }
  // Each word's byte 3 in both 16-bit halves of its lane.
  RZ_KERNEL_INLINE static T AlphaPairs(T s) {
    const T a = _mm_srli_epi32(s, 24);
    return _mm_or_si128(a, _mm_slli_epi32(a, 16));
  }
  // For Select: colour where the lane's top bit is set (w has it in both
  // halves, so that is bit 15 of its low half).
  RZ_KERNEL_INLINE static T ColourMaskOfSign16(T w, T colour) { return _mm_and_si128(_mm_srai_epi32(w, 31), colour); }
  // The words at base + offset for the four signed byte offsets.
  RZ_KERNEL_INLINE static T Gather(const uint8_t* base, T offsets) {
    int32_t o[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), offsets);
    return _mm_setr_epi32((int)Load32(base + o[0]), (int)Load32(base + o[1]), (int)Load32(base + o[2]),
                          (int)Load32(base + o[3]));
  }
};

// A rectangle of alpha source words blended onto a destination of their depth
// (rows of width pixels, pitches in bytes); p is the blend parameter.
struct RowRun {
  const uint8_t* source;
  int64_t sourcePitch;
  uint8_t* dest;
  int64_t destPitch;
  uint32_t width, rows, p;
};
// n destination pixels from texels sampled at 14.18 positions (u, v) + i (du,
// dv), every one inside the source (pixels, pitch).
struct AffineRun {
  const uint8_t* pixels;
  int64_t pitch;
  uint8_t* dest;
  uint32_t n, u, v, du, dv, p;
};
// The source words of kWindowPixels destination pixels when they all lie in
// kWindowPixels consecutive words of the row: the first word's byte offset and
// each pixel's word from it. An enlarging draw steps at most one column a
// pixel, so its groups always fit; one load and a permute fetch a group.
constexpr uint32_t kWindowPixels = 8;
struct ColumnWindow {
  int32_t offset;
  uint8_t lanes[kWindowPixels];
};
// n destination pixels from the words at row + offsets[i] (bytes); windows,
// when not null, gives the same words for every whole group of kWindowPixels.
struct OffsetRun {
  const uint8_t* row;
  const int32_t* offsets;
  const ColumnWindow* windows;
  uint8_t* dest;
  uint32_t n, p;
};

// The row blends of one mode in one vector width; rows16 blends 16-bit alpha
// sources onto a 16-bit destination, the others 32-bit ones.
struct RowBlends {
  void (*rows)(const RowRun&);
  void (*affine)(const AffineRun&);
  void (*offsets)(const OffsetRun&);
  void (*rows16)(const RowRun&);
};

// By mode (0, 1), in the widest form the processor runs; chosen at start-up
// (SelectMemImgRowRuns). A kernel takes its entry once per draw.
extern RowBlends g_MemImgRowBlends[2];
// The AVX2 forms (RzMemImgRowsWide.cpp).
extern const RowBlends g_MemImgWideRowBlends[2];

// The 32-bit alpha source with the transparency test, white draw bright and
// no blend image, V::kPixels pixels at a time; alpha 0 leaves the destination.
//  Mode 0: alpha 255 copies the source word; any other alpha a gives each
//    channel (s * a + d * (256 - a)) >> 8 and keeps the destination's byte 3.
//    Weight 256 is the copy, so one formula serves mixed groups: byte 3 gets
//    the weight 256 from an opaque pixel and 0 from any other.
//  Mode 1 (p 1..254): alpha 255 gives (s * p + d * (256 - p)) >> 8, any other
//    alpha a (s * p * a + d * (65536 - p * a)) >> 16, the first being the
//    second with the weight 256 p = p (a + 1); byte 3 of the destination
//    stays (weight 0).
// Each channel moves from d by floor((s - d) w / 2^k), worked in 16-bit lanes
// for the word's even bytes (blue, red) and its odd bytes (green, byte 3).
// As every channel ends in 0..255, the two moves are added to the word's own
// 16-bit lanes (the odd one shifted up) without a carry crossing a byte.
// The same bits as the scalar rule (One).
template <bool Mode1, class V>
struct RowBlender {
  using T = typename V::T;
  T zero, full, evenBytes, byte3Weight, colourBytes, lowHalves, pa;
  uint32_t p;

  RZ_KERNEL_INLINE explicit RowBlender(uint32_t param) : p(param) {
    zero = V::Zero();
    full = V::Set32(Mode1 ? 0x00FF00FF : 255);
    evenBytes = V::Set32(0x00FF00FF);
    byte3Weight = V::Set32(0x02000000);
    colourBytes = V::Set32(0x00FFFFFF);
    lowHalves = V::Set32(0x0000FFFF);
    pa = V::Set32(Mode1 ? param * 0x10001 : param);
  }

  // The alpha of each word: mode 0 in the low half of its lane, mode 1 in both.
  RZ_KERNEL_INLINE T Alpha(T s) const {
    if constexpr (Mode1) return V::AlphaPairs(s);
    else return V::template Shr32<24>(s);
  }

  // The words s (alphas a) blended onto the words d, every lane by the rule.
  RZ_KERNEL_INLINE T Out(T s, T a, T d) const {
    const T xEven = V::Sub16(V::And(s, evenBytes), V::And(d, evenBytes));
    const T xOdd = V::Sub16(V::template Shr16<8>(s), V::template Shr16<8>(d));
    if constexpr (Mode1) {
      // The weight p a (alpha 255: 256 p) in both halves of each lane; below
      // 2^16, so the low 16 bits of the product are all of it.
      const T w = V::MulLo16(V::Sub16(a, V::Eq16(a, full)), pa);
      // pmulhw reads a weight from 2^15 up as w - 65536, which takes (s - d)
      // off: such a pixel moves from s instead (its colour bytes).
      const T from = V::Select(V::ColourMaskOfSign16(w, colourBytes), s, d);
      const T even = V::MulHi16(xEven, w);
      const T odd = V::MulHi16(xOdd, V::And(w, lowHalves));  // byte 3 keeps
      return V::Add16(V::Add16(from, even), V::template Shl16<8>(odd));
    } else {
      // The weight 2w in the low half of each lane; byte 3 takes it (as 512)
      // from an opaque pixel only.
      const T opaque = V::Eq32(a, full);
      const T w = V::template Shl32<1>(V::Sub32(a, opaque));
      const T high = V::template Shl32<16>(w);
      // (s - d) << 7 times 2w is exact in the signed 32-bit product.
      const T even = V::MulHi16(V::template Shl16<7>(xEven), V::Or(w, high));
      const T odd = V::MulHi16(V::template Shl16<7>(xOdd), V::Or(w, V::And(high, byte3Weight)));
      return V::Add16(V::Add16(d, even), V::template Shl16<8>(odd));
    }
  }

  // Blends the words s onto dp; Part: only the lanes of mask. Groups wholly
  // transparent (and in mode 0 wholly opaque) skip the arithmetic.
  template <bool Part>
  RZ_KERNEL_INLINE void Blend(T s, uint8_t* dp, T mask) const {
    const T a = Alpha(s);
    if (V::AllZero(a)) return;
    T out;
    if (!Mode1 && V::Mask(V::Eq32(a, full)) == V::kAllLanes) {
      out = s;
    } else {
      T d;
      if constexpr (Part) d = V::LoadMasked(dp, mask);
      else d = V::Load(dp);
      out = Out(s, a, d);
    }
    if constexpr (Part) V::StoreMasked(dp, mask, out);
    else V::Store(dp, out);
  }

  RZ_KERNEL_INLINE void One(uint32_t s, uint8_t* dp) const {
    const uint32_t a = s >> 24;
    if (a == 0) return;
    if (!Mode1 && a == 255) {
      Store32(dp, s);
      return;
    }
    const uint32_t d = Load32(dp);
    uint32_t out = d & 0xFF000000;
    if constexpr (Mode1) {
      const uint32_t w = a == 255 ? p << 8 : p * a;
      for (int c = 0; c < 24; c += 8) out |= ((s >> c & 0xFF) * w + (d >> c & 0xFF) * (65536 - w)) >> 16 << c;
    } else {
      for (int c = 0; c < 24; c += 8) out |= ((s >> c & 0xFF) * a + (d >> c & 0xFF) * (256 - a)) >> 8 << c;
    }
    Store32(dp, out);
  }

  // n pixels from dp, texels from fetch: Next() the next V::kPixels words,
  // Part(mask) the next few under a lane mask, Word(i) the word of pixel i.
  template <class Fetch>
  RZ_KERNEL_INLINE void Run(uint8_t* dp, uint32_t n, Fetch& fetch) const {
    uint32_t i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels, dp += 4 * V::kPixels) Blend<false>(fetch.Next(), dp, zero);
    if (i == n) return;
    if constexpr (V::kMasked) {
      const T mask = V::FirstLanes(n - i);
      Blend<true>(fetch.Part(mask), dp, mask);
    } else {
      for (; i < n; ++i, dp += 4) One(fetch.Word(i), dp);
    }
  }
};

// Texel fetches for RowBlender::Run: words in place, at a table of offsets,
// and at affine positions.
template <class V>
struct WordsInPlace {
  const uint8_t* at;
  RZ_KERNEL_INLINE typename V::T Next() {
    const typename V::T s = V::Load(at);
    at += 4 * V::kPixels;
    return s;
  }
  RZ_KERNEL_INLINE typename V::T Part(typename V::T mask) { return V::LoadMasked(at, mask); }
  RZ_KERNEL_INLINE uint32_t Word(uint32_t i) const { return Load32(at + 4 * (i % V::kPixels)); }
};

template <class V>
struct WordsAtOffsets {
  const uint8_t* row;
  const int32_t* offsets;
  RZ_KERNEL_INLINE typename V::T Next() {
    const typename V::T s = V::Gather(row, V::Load(offsets));
    offsets += V::kPixels;
    return s;
  }
  RZ_KERNEL_INLINE typename V::T Part(typename V::T mask) {
    return V::GatherMasked(row, V::LoadMasked(offsets, mask), mask);
  }
  RZ_KERNEL_INLINE uint32_t Word(uint32_t i) const { return Load32(row + offsets[i % V::kPixels]); }
};

// As WordsAtOffsets, whole groups from their windows (V::Permute).
template <class V>
struct WordsInWindows : WordsAtOffsets<V> {
  const ColumnWindow* windows;
  RZ_KERNEL_INLINE typename V::T Next() {
    const typename V::T s = V::Permute(V::Load(this->row + windows->offset), windows->lanes);
    ++windows;
    this->offsets += V::kPixels;
    return s;
  }
};

// Offsets (v >> 18) * pitch + (u >> 18) * 4, below 2^31 as the image is; on
// one row (OneRow) just the column's.
template <class V, bool OneRow>
struct WordsAtPositions {
  using T = typename V::T;
  const uint8_t* base;
  T u, v, du, dv, pitch;
  uint32_t u0, v0, du0, dv0;
  int64_t pitch0;

  RZ_KERNEL_INLINE WordsAtPositions(const AffineRun& r)
      : base(OneRow ? r.pixels + (r.v >> 18) * r.pitch : r.pixels), u0(r.u), v0(r.v), du0(r.du), dv0(r.dv),
        pitch0(r.pitch) {
    u = V::Steps(r.u, r.du);
    v = V::Steps(r.v, r.dv);
    du = V::Set32(r.du * V::kPixels);
    dv = V::Set32(r.dv * V::kPixels);
    pitch = V::Set32((uint32_t)r.pitch);
  }
  RZ_KERNEL_INLINE T Offsets() const {
    const T column = V::template Shl32<2>(V::template Shr32<18>(u));
    if constexpr (OneRow) return column;
    else return V::Add32(V::MulLo32(V::template Shr32<18>(v), pitch), column);
  }
  RZ_KERNEL_INLINE T Next() {
    const T s = V::Gather(base, Offsets());
    u = V::Add32(u, du);
    v = V::Add32(v, dv);
    return s;
  }
  RZ_KERNEL_INLINE T Part(T mask) { return V::GatherMasked(base, Offsets(), mask); }
  RZ_KERNEL_INLINE uint32_t Word(uint32_t i) const {
    const uint32_t column = (u0 + i * du0) >> 18;
    if constexpr (OneRow) return Load32(base + column * 4);
    else return Load32(base + ((v0 + i * dv0) >> 18) * pitch0 + column * 4);
  }
};

// The 16-bit alpha source (565 colour in bytes 0-1, alpha in byte 2) with the
// transparency test, white draw bright and no blend image, onto a 16-bit
// destination, 2 V::kPixels pixels at a time; alpha 0 leaves the destination.
//  Mode 0: alpha 255 copies the colour; any other alpha a gives each channel
//    d + floor((s - d) a / 256). Weight 256 is the copy, so one formula
//    serves mixed groups.
//  Mode 1 (p 1..254): alpha 255 gives d + trunc((s - d) p / 255), any other
//    alpha a d + floor((s - d) p a / 65536).
// The channels are worked at their own widths in 16-bit lanes, where every
// product fits: |s - d| <= 63 and the weights stay below 2^16. The same bits
// as the per-pixel loop, which draws the tail of a row.
template <bool Mode1, class V>
struct RowBlender16 {
  using T = typename V::T;
  using P = Pixel<Family::kUnscaled, 16, kAlpha, Mode1 ? 1 : 0, false, true, true>;
  static constexpr uint32_t kPixels = 2 * V::kPixels;
  KernelState st;
  T full, field[3], p16, one, div255;

  RZ_KERNEL_INLINE explicit RowBlender16(uint32_t param) {
    st = KernelState{};
    st.p = param;
    st.productP = MemImgProductTable + 256 * param;
    st.signedP = MemImgSignedProductTable + 512 * param + 256;
    full = V::Set32(0x00FF00FF);
    ForChannels([&](auto ch) { field[ch] = V::Set32(Fmt16::kMax[ch] * 0x10001); });
    p16 = V::Set32(param * 0x10001);
    one = V::Set32(0x00010001);
    div255 = V::Set32(257 * 0x10001);
  }

  template <int C>
  RZ_KERNEL_INLINE T Field(T v) const {
    const T shifted = V::template Shr16<Fmt16::kShift[C]>(v);
    if constexpr (Fmt16::kShift[C] + Fmt16::kWidth[C] == 16) return shifted;
    else return V::And(shifted, field[C]);
  }

  // trunc(v / 255) for |v| <= 254 * 63: floor(u / 255) of u = |v| below
  // 255 * 257 is the high half of (u + 1) * 257.
  RZ_KERNEL_INLINE T TruncDiv255(T v) const {
    const T sign = V::template Sar16<15>(v);
    const T u = V::Sub16(V::Xor(v, sign), sign);
    const T q = V::MulHiU16(V::Add16(u, one), div255);
    return V::Sub16(V::Xor(q, sign), sign);
  }

  // The colours c (alphas a, 0..255) blended onto the pixels d.
  RZ_KERNEL_INLINE T Out(T c, T a, T d) const {
    const T opaque = V::Eq16(a, full);
    T out = V::Zero();
    ForChannels([&](auto ch) {
      constexpr int k = decltype(ch)::value;
      const T dc = Field<k>(d);
      const T x = V::Sub16(Field<k>(c), dc);
      T move;
      if constexpr (Mode1) {
        // p a below 2^16; pmulhw reads it from 2^15 up as p a - 65536, which
        // takes x off the floor: added back.
        const T w = V::MulLo16(a, p16);
        const T weighted = V::Add16(V::MulHi16(x, w), V::And(V::template Sar16<15>(w), x));
        move = V::Select(opaque, TruncDiv255(V::MulLo16(x, p16)), weighted);
      } else {
        move = V::template Sar16<8>(V::MulLo16(x, V::Sub16(a, opaque)));
      }
      out = V::Or(out, V::template Shl16<Fmt16::kShift[k]>(V::Add16(dc, move)));
    });
    return out;
  }

  // kPixels pixels from the source words at sp onto dp. Groups wholly
  // transparent (and in mode 0 wholly opaque) skip the arithmetic.
  RZ_KERNEL_INLINE void Group(const uint8_t* sp, uint8_t* dp) const {
    T s0, s1;
    V::LoadToNarrow(sp, &s0, &s1);
    const T a = V::Narrow32To16(V::template Shr32<24>(V::template Shl32<8>(s0)),
                                V::template Shr32<24>(V::template Shl32<8>(s1)));
    if (V::AllZero(a)) return;
    const T c = V::Narrow32To16(V::template Sar32<16>(V::template Shl32<16>(s0)),
                                V::template Sar32<16>(V::template Shl32<16>(s1)));
    if (!Mode1 && V::Mask(V::Eq16(a, full)) == V::kAllLanes) {
      V::Store(dp, c);
      return;
    }
    V::Store(dp, Out(c, a, V::Load(dp)));
  }
};

// n pixels of a 16-bit row: whole groups of the widest form, one of the SSE2
// form when the rest holds one, the last few pixel by pixel.
template <bool Mode1, class V>
RZ_KERNEL_INLINE void BlendRow16(const RowBlender16<Mode1, V>& wide, const RowBlender16<Mode1, Vec128>& narrow,
                                 const uint8_t* sp, uint8_t* dp, uint32_t n) {
  using Wide = RowBlender16<Mode1, V>;
  using Narrow = RowBlender16<Mode1, Vec128>;
  uint32_t i = 0;
  for (; i + Wide::kPixels <= n; i += Wide::kPixels, sp += 4 * Wide::kPixels, dp += 2 * Wide::kPixels)
    wide.Group(sp, dp);
  if constexpr (Wide::kPixels > Narrow::kPixels) {
    if (i + Narrow::kPixels <= n) {
      narrow.Group(sp, dp);
      i += Narrow::kPixels, sp += 4 * Narrow::kPixels, dp += 2 * Narrow::kPixels;
    }
  }
  for (; i < n; ++i, sp += 4, dp += 2) Narrow::P::Visit(narrow.st, sp, nullptr, dp);
}

// The four entries of RowBlends for one mode and width.
template <bool Mode1, class V>
struct RowForms {
  static void Rows(const RowRun& r) {
    const RowBlender<Mode1, V> blender(r.p);
    const uint8_t* sr = r.source;
    uint8_t* dr = r.dest;
    const uint32_t width = r.width, rows = r.rows;
    for (uint32_t y = 0; y < rows; ++y, sr += r.sourcePitch, dr += r.destPitch) {
      WordsInPlace<V> fetch{sr};
      blender.Run(dr, width, fetch);
    }
  }
  static void Offsets(const OffsetRun& r) {
    if constexpr (V::kPermutes) {
      static_assert(V::kPixels == kWindowPixels);
      if (r.windows) {
        WordsInWindows<V> fetch{{r.row, r.offsets}, r.windows};
        RowBlender<Mode1, V>(r.p).Run(r.dest, r.n, fetch);
        return;
      }
    }
    WordsAtOffsets<V> fetch{r.row, r.offsets};
    RowBlender<Mode1, V>(r.p).Run(r.dest, r.n, fetch);
  }
  static void Affine(const AffineRun& r) {
    if (r.dv == 0) {
      WordsAtPositions<V, true> fetch(r);
      RowBlender<Mode1, V>(r.p).Run(r.dest, r.n, fetch);
    } else {
      WordsAtPositions<V, false> fetch(r);
      RowBlender<Mode1, V>(r.p).Run(r.dest, r.n, fetch);
    }
  }
  static void Rows16(const RowRun& r) {
    const RowBlender16<Mode1, V> wide(r.p);
    const RowBlender16<Mode1, Vec128> narrow(r.p);
    const uint8_t* sr = r.source;
    uint8_t* dr = r.dest;
    for (uint32_t y = 0; y < r.rows; ++y, sr += r.sourcePitch, dr += r.destPitch)
      BlendRow16(wide, narrow, sr, dr, r.width);
  }
  static constexpr RowBlends kBlends{&Rows, &Affine, &Offsets, &Rows16};
};

// Whether u + i du (mod 2^32) stays below limit for every i < n: true when
// both ends of the unwrapped run lie in [0, limit).
RZ_KERNEL_INLINE bool StaysBelow(uint32_t u, uint32_t du, int32_t n, uint32_t limit) {
  const int64_t last = (int64_t)u + (int64_t)(int32_t)du * (n - 1);
  return u < limit && last >= 0 && last < (int64_t)limit;
}

// A source image as the affine runs read it: 14.18 limits compared unsigned.
struct TexelSource {
  const uint8_t* pixels;
  int64_t pitch;
  uint32_t widthLimit, heightLimit;
};

// Indices [first, end) of an affine run; empty when first >= end.
struct IndexRun {
  int32_t first, end;
};

// Division by a number fixed for the draw, as a multiply: for every n below
// 2^32, floor(n m / 2^64) with m = floor((2^64 - 1) / d) + 1 is n / d, as m
// exceeds 2^64 / d by less than 1 and the fraction of n / d is at most
// 1 - 1 / d. d = 1 (m would be 2^64) divides by nothing.
struct FixedDivisor {
  uint64_t m;
  RZ_KERNEL_INLINE uint32_t Divide(uint32_t n) const {
    return m ? (uint32_t)((unsigned __int128)n * m >> 64) : n;
  }
};
inline FixedDivisor MakeFixedDivisor(uint32_t d) { return {d > 1 ? ~0ull / d + 1 : 0}; }

// The steps along a span (14.18, wrapping), fixed for a draw, and the
// divisors of their magnitudes.
struct TexelSteps {
  uint32_t du, dv;
  FixedDivisor byU, byV;
};
inline TexelSteps MakeTexelSteps(uint32_t du, uint32_t dv) {
  auto magnitude = [](uint32_t d) { return (int32_t)d < 0 ? 0u - d : d; };
  return {du, dv, MakeFixedDivisor(magnitude(du)), MakeFixedDivisor(magnitude(dv))};
}

// Narrows run to the indices i whose positions u + i du (mod 2^32) lie below
// limit, by division instead of texel by texel. That holds only where the
// positions, read signed, do not wrap within the run and limit is at most
// 2^31: then a position is below limit exactly when 0 <= it < limit, and the
// indices inside are one stretch. False (run untouched) otherwise.
RZ_KERNEL_INLINE bool NarrowRunBelow(uint32_t u, uint32_t du, const FixedDivisor& by, int32_t n, uint32_t limit,
                                     IndexRun* run) {
  const int32_t x = (int32_t)u, d = (int32_t)du;
  const int64_t last = (int64_t)x + (int64_t)d * (n - 1);
  if (limit > 0x80000000u || last < INT32_MIN || last > INT32_MAX) return false;
  // [lo, hi) in unsigned 32 bits: every numerator below is in 0..2^32 - 1.
  uint32_t lo = 0, hi = (uint32_t)n;
  if (d == 0) {
    if (x < 0 || (uint32_t)x >= limit) hi = 0;
  } else if (d > 0) {
    if (x < 0) lo = by.Divide(0u - (uint32_t)x - 1u) + 1u;
    const uint32_t past = (uint32_t)x < limit || x < 0 ? by.Divide(limit - 1u - (uint32_t)x) + 1u : 0u;
    hi = past < hi ? past : hi;
  } else {
    if (x >= 0 && (uint32_t)x >= limit) lo = by.Divide((uint32_t)x - limit) + 1u;
    const uint32_t past = x >= 0 ? by.Divide((uint32_t)x) + 1u : 0u;
    hi = past < hi ? past : hi;
  }
  if (lo >= hi) {
    run->end = run->first;
    return true;
  }
  run->first = (int32_t)lo > run->first ? (int32_t)lo : run->first;
  run->end = (int32_t)hi < run->end ? (int32_t)hi : run->end;
  return true;
}

// The indices of an n-pixel affine run whose texels lie inside the source, when
// they are one stretch that NarrowRunBelow finds on both axes.
RZ_KERNEL_INLINE bool RunInside(uint32_t u, uint32_t v, const TexelSteps& steps, int32_t n, const TexelSource& src,
                                IndexRun* run) {
  run->first = 0;
  run->end = n;
  return n > 0 && NarrowRunBelow(u, steps.du, steps.byU, n, src.widthLimit, run) &&
         NarrowRunBelow(v, steps.dv, steps.byV, n, src.heightLimit, run);
}

// Calls visit(column, row, dp) for every pixel of an n-pixel affine run from
// dp (DestBytes apart) whose texel lies inside the source; the loop over a
// stretch tests no limits. Positions that wrap find their stretches texel by
// texel.
template <int DestBytes, class Visit>
RZ_KERNEL_INLINE void ForTexelsInside(uint8_t* dp, int32_t n, uint32_t u, uint32_t v, const TexelSteps& steps,
                                      const TexelSource& src, Visit&& visit) {
  const uint32_t du = steps.du, dv = steps.dv;
  auto inside = [&](int32_t i) {
    return u + (uint32_t)i * du < src.widthLimit && v + (uint32_t)i * dv < src.heightLimit;
  };
  IndexRun run;
  const bool once = RunInside(u, v, steps, n, src, &run);
  for (int32_t i = 0;;) {
    if (!once) {
      while (i < n && !inside(i)) ++i;
      run.first = i;
      while (i < n && inside(i)) ++i;
      run.end = i;
    }
    if (run.first >= run.end) return;
    uint32_t ru = u + (uint32_t)run.first * du, rv = v + (uint32_t)run.first * dv;
    uint8_t* p = dp + (int64_t)run.first * DestBytes;
    for (int32_t k = run.first; k < run.end; ++k, p += DestBytes, ru += du, rv += dv) visit(ru >> 18, rv >> 18, p);
    if (once) return;
  }
}

// An affine run of n pixels from dp in 14.18 (u, v stepping by du, dv),
// blended by the row blends of one mode. Texels outside the source count as
// alpha 0, which leaves the destination alone, so the run's outside ends are
// skipped (found by division unless the positions wrap); a middle that stays
// inside is sampled as a whole (a 1:1 run along a row read in place), one
// whose positions wrap texel by texel.
RZ_KERNEL_INLINE void BlendTexelRun32(const RowBlends& blends, uint32_t p, uint8_t* dp, int32_t n, uint32_t u,
                                      uint32_t v, const TexelSteps& steps, const TexelSource& src) {
  const uint32_t du = steps.du, dv = steps.dv;
  auto inside = [&](int32_t i) {
    return u + (uint32_t)i * du < src.widthLimit && v + (uint32_t)i * dv < src.heightLimit;
  };
  IndexRun run;
  const bool once = RunInside(u, v, steps, n, src, &run);
  if (!once) {
    run = {0, n};
    while (run.first < run.end && !inside(run.first)) ++run.first;
    while (run.end > run.first && !inside(run.end - 1)) --run.end;
  }
  if (run.first >= run.end) return;
  u += (uint32_t)run.first * du;
  v += (uint32_t)run.first * dv;
  dp += (int64_t)run.first * 4;
  n = run.end - run.first;
  if (once || (StaysBelow(u, du, n, src.widthLimit) && StaysBelow(v, dv, n, src.heightLimit))) {
    if (dv == 0 && du == 0x40000)
      blends.rows(RowRun{src.pixels + (v >> 18) * src.pitch + (u >> 18) * 4, 0, dp, 0, (uint32_t)n, 1, p});
    else
      blends.affine(AffineRun{src.pixels, src.pitch, dp, (uint32_t)n, u, v, du, dv, p});
    return;
  }
  uint32_t words[256];
  for (int32_t at = 0; at < n;) {
    const int32_t m = n - at < 256 ? n - at : 256;
    for (int32_t i = 0; i < m; ++i, u += du, v += dv)
      words[i] = u < src.widthLimit && v < src.heightLimit
                     ? Load32(src.pixels + (v >> 18) * src.pitch + (u >> 18) * 4)
                     : 0;
    blends.rows(RowRun{reinterpret_cast<const uint8_t*>(words), 0, dp + (int64_t)at * 4, 0, (uint32_t)m, 1, p});
    at += m;
  }
}

// Whether a variant is one the row blends serve: an alpha source with the
// transparency test, white draw bright and no blend image, in mode index 0
// or 1 (its entry of g_MemImgRowBlends).
constexpr bool IsRowBlendVariant(const ImageVariant& v) {
  return v.kind == kAlpha && v.modeIndex <= 1 && v.white && !v.blend && v.key;
}
constexpr bool HasRowBlend32(const ImageVariant& v) { return v.bits == 32 && IsRowBlendVariant(v); }
constexpr bool HasRowBlend16(const ImageVariant& v) { return v.bits == 16 && IsRowBlendVariant(v); }
// The entry of g_MemImgRowBlends a row-blend variant takes.
constexpr int RowBlendMode(const ImageVariant& v) { return v.modeIndex == 1 ? 1 : 0; }

// Instantiates Loop<I> for every variant index into one table.
template <template <int> class Loop, class Fn, std::size_t... I>
constexpr std::array<Fn, sizeof...(I)> MakeLoopTable(std::index_sequence<I...>) {
  return {{&Loop<(int)I>::Run...}};
}

}  // namespace memimg
}  // namespace ReRaz
