// The reference model of the software renderer (see RzMemImgModel.h).
#include "RzMemImgModel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace rzmodel {

using ReRaz::MemImg;
using ReRaz::MemImgBase;
using ReRaz::PixelRect;

// Draws boxes, lines, circles and images (plain, scaled, rotated, or as triangles and quads) into
// a 16- or 32-bit memory image, one pixel at a time. The drawing functions clip to the state's
// area with Area, resolve mode and parameter with EffectiveMode, and send each pixel through
// PutSolid or ImageTexel. Both of those end in ImagePixel, which holds the blend formulas. Some
// calls hand over to others: DrawScaled to DrawAt at natural size, DrawRotated to DrawQuad when
// reversed, and DrawQuad to two Triangle calls. Nothing is kept between calls, and a refused call
// returns with the destination unchanged.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t TruncDiv(int64_t a, int64_t b) { return a / b; }
int64_t Product(int64_t a, int64_t v) { return FloorDiv(a * v, 255); }
// Adding half the divisor before the floor rounds to nearest: 128 * 5 gives (1280 + 255) / 510 =
// 3, while Product gives 2.
int64_t RoundedProduct(int64_t a, int64_t v) { return FloorDiv(2 * a * v + 255, 510); }
int64_t SignedProduct(int64_t a, int64_t d) { return TruncDiv(a * d, 255); }

// Maps blend value i to a weight of 0..255, a ramp whose steepness comes from range and whose
// position from border and range. Range 63 and border 128 give step 1024 and offset -384, so i =
// 96 gives 0, 128 gives 128 and 160 is clamped to 255. A range of -1 would divide by zero.
int64_t Ramp(int border, int range, int i) {
  const int64_t w = range + 1;
  const int64_t step = TruncDiv(65536, w);
  const int64_t offset = 256 - TruncDiv((step + 256) * border, 256);
  return std::clamp<int64_t>(TruncDiv((int64_t)i * 256, w) + offset, 0, 255);
}

int64_t Mix6(int64_t a, int64_t s, int64_t d) { return FloorDiv(a * s + (63 - a) * d, 63); }

namespace {

// Channel c (0 blue, 1 green, 2 red) of a pixel.
struct Layout {
  int shift[3];
  int width[3];
};
constexpr Layout k16{{0, 5, 11}, {5, 6, 5}};
constexpr Layout k32{{0, 8, 16}, {8, 8, 8}};
const Layout& LayoutOf(int bits) { return bits == 16 ? k16 : k32; }

int64_t Chan(int bits, uint32_t v, int c) {
  const Layout& l = LayoutOf(bits);
  return (v >> l.shift[c]) & ((1u << l.width[c]) - 1);
}
int64_t MaxOf(int bits, int c) { return (1 << LayoutOf(bits).width[c]) - 1; }

// Packs three channels; a 32-bit pixel takes byte 3 from top.
uint32_t Pack(int bits, const int64_t ch[3], uint32_t top) {
  const Layout& l = LayoutOf(bits);
  uint32_t v = 0;
  for (int c = 0; c < 3; ++c) v |= (uint32_t)ch[c] << l.shift[c];
  return bits == 32 ? v | (top & 0xFF000000u) : v;
}

// Returns -1 where nothing is to be drawn: for an unknown mode, or for a parameter of 0 in modes 1
// to 3 and 17 to 22. Mode 1 at 255 turns into mode 0, which needs no blending with the parameter.
int EffectiveMode(int mode, int p) {
  switch (mode) {
    case 0: case 4: case 10: case 11: return mode;
    case 1: return p == 0 ? -1 : p == 255 ? 0 : 1;
    case 2: case 3: return p == 0 ? -1 : mode;
    case 17: case 18: case 19: case 20: case 21: case 22: return p == 0 ? -1 : mode;
    default: return -1;
  }
}

// 0 marks a pixel type the model does not draw; callers must test it before using the depth, since
// LayoutOf would take it for 32 bits.
int BitsOf(const MemImgBase* b) { return b->PixelType == 0 ? 16 : b->PixelType == 1 ? 32 : 0; }

bool Premultiplied(int mode) { return mode >= 17 && mode <= 22; }

// A destination with alpha takes only the premultiplied modes, and only when
// it is 32-bit.
bool RefusesAlphaDest(const MemImgBase* db, int mode) {
  return db->AlphaFlag == 1 && !(Premultiplied(mode) && db->PixelType == 1);
}

// The draw area within the destination; false when empty.
bool Area(const State& s, const MemImg* dest, int64_t* l, int64_t* t, int64_t* r, int64_t* b) {
  *l = std::max<int64_t>(s.area.left, 0);
  *t = std::max<int64_t>(s.area.top, 0);
  *r = std::min<int64_t>(s.area.right, dest->Width);
  *b = std::min<int64_t>(s.area.bottom, dest->Height);
  // The limits are half-open, and once this returns true each pixel inside them lies within the
  // destination, which is what the unchecked PixelAt relies on.
  return *l < *r && *t < *b;
}

uint32_t ReadPixel(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= (uint32_t)p[i] << (8 * i);
  return v;
}
void WritePixel(uint8_t* p, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

uint8_t* PixelAt(MemImg* image, int64_t x, int64_t y) {
  return image->Pixels + y * image->Base->Pitch + x * image->Base->Format->PixelBytes;
}
const uint8_t* PixelAt(const MemImg* image, int64_t x, int64_t y) {
  return image->Pixels + y * image->Base->Pitch + x * image->Base->Format->PixelBytes;
}

// A solid write at (x, y): 16-bit operations act on the low half of a wider pixel.
void PutSolid(MemImg* dest, int bits, int mode, int p, uint32_t colour, int64_t x, int64_t y) {
  uint8_t* q = PixelAt(dest, x, y);
  const int bytes = bits / 8;
  WritePixel(q, bytes, SolidPixel(bits, mode, p, colour, ReadPixel(q, bytes)));
}

}  // namespace

// Blue is an exact saturating sum, but green and red are added as halves and their low bit is
// rebuilt from the channel below's overflow or either operand's low bit. Green 3 + 5 thus gives
// halves 1 + 2 and a result of 7, not 8; 4 + 6 gives 10, or 11 if blue overflowed.
uint32_t AddPacked(int bits, uint32_t dest, uint32_t term) {
  const int64_t top = bits == 16 ? 31 : 255, gtop = bits == 16 ? 63 : 255;
  const int64_t db = Chan(bits, dest, 0), tb = Chan(bits, term, 0);
  const int64_t dg = Chan(bits, dest, 1), tg = Chan(bits, term, 1);
  const int64_t dr = Chan(bits, dest, 2), tr = Chan(bits, term, 2);
  const bool cb = db + tb > top;
  const int64_t b = cb ? top : db + tb;
  const int64_t hg = dg / 2 + tg / 2;
  const bool cg = hg > gtop / 2;
  const int64_t lg = (cb || (dg & 1) || (tg & 1)) ? 1 : 0;
  // A saturated 16-bit green keeps its low bit; a 32-bit one is 255.
  const int64_t g = cg ? (bits == 16 ? 62 + lg : 255) : 2 * hg + lg;
  const int64_t hr = dr / 2 + tr / 2;
  const bool cr = hr > top / 2;
  const int64_t lr = (cg || (dr & 1) || (tr & 1)) ? 1 : 0;
  const int64_t r = cr ? top : 2 * hr + lr;
  const int64_t ch[3] = {b, g, r};
  // At 32 bits a red overflow carries on into bit 24, so byte 3 comes out as 1.
  return Pack(bits, ch, cr ? 0x01000000u : 0);
}

// A channel that borrows becomes 0. Green and red subtract halves, and at 32 bits their low bit is
// the channel below's no-borrow flag: green 9 - 4 gives 4, plus 1 if blue did not borrow. Dropping
// the low bits first means that 4 - 5 does not count as a borrow.
uint32_t SubPacked(int bits, uint32_t dest, uint32_t term) {
  const int64_t db = Chan(bits, dest, 0), tb = Chan(bits, term, 0);
  const int64_t dg = Chan(bits, dest, 1), tg = Chan(bits, term, 1);
  const int64_t dr = Chan(bits, dest, 2), tr = Chan(bits, term, 2);
  const bool cb = db >= tb;
  const int64_t b = cb ? db - tb : 0;
  const int64_t hg = dg / 2 - tg / 2;
  const bool cg = hg >= 0;
  // 16-bit green loses its low bit; 32-bit green takes blue's no-borrow flag.
  const int64_t g = cg ? 2 * hg + (bits == 32 && cb ? 1 : 0) : 0;
  const int64_t hr = dr / 2 - tr / 2;
  const bool cr = hr >= 0;
  const int64_t r = cr ? 2 * hr + (cg ? 1 : 0) : 0;
  const int64_t ch[3] = {b, g, r};
  return Pack(bits, ch, 0);
}

// The divisor is 256, so a bright byte of 255 still darkens a channel of 255 to 254. White has to
// return early to leave the colour untouched. The colour's byte 3 is carried through.
uint32_t PrepareSolid(int bits, uint32_t colour, uint32_t bright) {
  if (bits == 16) colour &= 0xFFFF;
  if ((bright & 0xFFFFFF) == 0xFFFFFF) return colour;
  int64_t ch[3];
  for (int c = 0; c < 3; ++c) ch[c] = FloorDiv(Chan(bits, colour, c) * (int64_t)(bright >> (8 * c) & 0xFF), 256);
  return Pack(bits, ch, colour);
}

uint32_t SolidPixel(int bits, int mode, int p, uint32_t colour, uint32_t dest) {
  ImagePixelArgs a{};
  a.bits = bits;
  a.mode = mode;
  a.p = p;
  // The colour has already been through PrepareSolid or Triangle's own product, so the bright is
  // left white here to avoid applying it twice.
  a.bright = 0xFFFFFF;
  a.colour = colour;
  return ImagePixel(a, dest);
}

// Computes one written pixel from a source colour and the old destination. a counts when weighted
// is set and g when blend is set. The mode must have been through EffectiveMode; a mode without a
// case returns dest unchanged.
uint32_t ImagePixel(const ImagePixelArgs& in, uint32_t dest) {
  const int bits = in.bits;
  const int64_t p = in.p, a = in.a, g = in.g;
  const bool white = (in.bright & 0xFFFFFF) == 0xFFFFFF;
  // The source channel after draw bright; mode 10 complements it first.
  auto source = [&](int c) {
    int64_t s = Chan(bits, in.colour, c);
    // Complementing has to come before the bright: at 8 bits with bright 128, a source of 0
    // becomes 255 and then 128, whereas the other order would give 255.
    if (in.mode == 10) s = MaxOf(bits, c) - s;
    return white ? s : Product(in.bright >> (8 * c) & 0xFF, s);
  };
  int64_t out[3];
  switch (in.mode) {
    case 0:
      if (!in.weighted && !in.blend) {
        // The source goes over whole, so at 32 bits byte 3 comes from the source. The other ways
        // through this mode pack with dest and keep the destination's byte.
        if (white) return bits == 16 ? in.colour & 0xFFFF : in.colour;
        for (int c = 0; c < 3; ++c) out[c] = source(c);
      } else {
        const int64_t w = in.weighted ? (in.blend ? g * a : a) : g;
        // Weights are out of 256, so an a of 255 over a destination of 0 turns 255 into 254; an
        // exact copy needs weighted to be off.
        const int64_t n = in.weighted && in.blend ? 65536 : 256;
        for (int c = 0; c < 3; ++c) {
          const int64_t d = Chan(bits, dest, c);
          out[c] = d + FloorDiv((source(c) - d) * w, n);
        }
      }
      return Pack(bits, out, dest);
    case 1:
    case 10:
    case 11:
      for (int c = 0; c < 3; ++c) {
        const int64_t d = Chan(bits, dest, c);
        const int64_t width = LayoutOf(bits).width[c];
        const int64_t t = in.mode == 11 ? FloorDiv(source(c) * d, (int64_t)1 << width) : source(c);
        if (!in.weighted && !in.blend) {
          // The depths round differently: p = 255 and a difference of 10 move d by 10 at 16 bits,
          // where the divisor is 255, but by 9 at 32 bits.
          out[c] = bits == 16 ? d + SignedProduct(p, t - d) : d + FloorDiv((t - d) * p, 256);
        } else if (in.mode == 11 && bits == 16 && c == 1 && in.weighted && !in.blend && white) {
          // u is the multiplied green times 32, which keeps five more fraction bits until the
          // final division; 2^21 is the usual 65536 times that 32.
          const int64_t u = FloorDiv(Chan(bits, in.colour, 1) * d, 2);
          out[c] = d + FloorDiv((u - 32 * d) * p * a, (int64_t)1 << 21);
        } else {
          int64_t w = p, n = 65536;
          if (in.weighted) w *= a;
          if (in.blend) w *= g;
          if (in.weighted && in.blend) n = (int64_t)1 << 24;
          out[c] = d + FloorDiv((t - d) * w, n);
        }
      }
      return Pack(bits, out, dest);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22: {
      // Colour and alpha scaled by p / 255, then by g / 255, each rounded to
      // nearest; an opaque source has alpha 255. Over: u + d (255 - A) / 255
      // (rounded); add: d + u; 19: d - u.
      auto scale = [&](int64_t v) {
        v = RoundedProduct(p, v);
        return in.blend ? RoundedProduct(g, v) : v;
      };
      // The colour itself is not multiplied by a, since these modes expect it to be so already; a
      // acts through A alone.
      const int64_t A = scale(in.weighted ? a : 255);
      auto op = [&](int64_t u, int64_t d, int64_t top) {
        const int64_t v =
            in.mode == 19 ? d - u : in.mode == 18 || in.mode == 22 ? d + u : u + RoundedProduct(255 - A, d);
        return std::clamp<int64_t>(v, 0, top);
      };
      for (int c = 0; c < 3; ++c) {
        int64_t x = Chan(bits, in.colour, c);
        if (in.mode == 20) x = MaxOf(bits, c) - x;
        if (!white) x = Product(in.bright >> (8 * c) & 0xFF, x);
        // Modes 21 and 22 use four times the colour, cut at the channel's maximum before p and g
        // scale it: at 8 bits 60 becomes 240 and 100 becomes 255.
        if (in.mode >= 21) x = std::min(4 * x, MaxOf(bits, c));
        out[c] = op(scale(x), Chan(bits, dest, c), MaxOf(bits, c));
      }
      return Pack(bits, out, bits == 32 ? (uint32_t)op(A, dest >> 24, 255) << 24 : 0);
    }
    case 4:
      for (int c = 0; c < 3; ++c) {
        int64_t prod = source(c) * Chan(bits, dest, c), n = (int64_t)1 << LayoutOf(bits).width[c];
        if (in.weighted) prod *= a, n *= 256;
        if (in.blend) prod *= g, n *= 256;
        out[c] = FloorDiv(prod, n);
      }
      return Pack(bits, out, dest);
    case 2:
    case 3: {
      int64_t m[3];
      for (int c = 0; c < 3; ++c) {
        if (bits == 16) {
          int64_t v;
          if (in.weighted && !in.blend) {
            const int64_t s = FloorDiv(Chan(bits, in.colour, c) * a, 256);
            v = white ? s : Product(in.bright >> (8 * c) & 0xFF, s);
          } else if (in.weighted) {
            v = FloorDiv(source(c) * g * a, 65536);
          } else if (in.blend) {
            v = FloorDiv(source(c) * g, 256);
          } else {
            v = source(c);
          }
          m[c] = Product(p, v);
        } else if (!in.weighted && !in.blend) {
          m[c] = Product(p, source(c));
        } else {
          // With a weight the divisor for p becomes 256 instead of Product's 255, so the brightest
          // case falls short: 255 * 255 * 255 / 65536 is 253.
          int64_t prod = source(c) * p, n = 256;
          if (in.weighted) prod *= a, n *= 256;
          if (in.blend) prod *= g, n *= 256;
          m[c] = FloorDiv(prod, n);
        }
      }
      // The term carries no byte 3, and AddPacked and SubPacked do not keep the destination's, so
      // unlike modes 1 and 4 these two overwrite it.
      const uint32_t term = Pack(bits, m, 0);
      return in.mode == 2 ? AddPacked(bits, dest, term) : SubPacked(bits, dest, term);
    }
  }
  return dest;
}

void FillBox(const State& s, MemImg* dest, const PixelRect* rect, uint32_t colour) {
  const MemImgBase* base = dest->Base;
  if (base->PaletteFlag == 1) return;
  const int bits = BitsOf(base);
  int64_t L, T, R, B;
  if (!bits || !Area(s, dest, &L, &T, &R, &B)) return;
  const int mode = EffectiveMode(s.mode, s.param);
  if (mode < 0 || RefusesAlphaDest(base, mode)) return;
  int64_t x1 = 0, y1 = 0, x2 = dest->Width, y2 = dest->Height;
  // The corners may come in either order, and the right and bottom ones are left out. Without a
  // rect the whole destination is filled.
  if (rect) {
    x1 = std::min(rect->left, rect->right);
    x2 = std::max(rect->left, rect->right);
    y1 = std::min(rect->top, rect->bottom);
    y2 = std::max(rect->top, rect->bottom);
  }
  x1 = std::clamp(x1, L, R);
  x2 = std::clamp(x2, L, R);
  y1 = std::clamp(y1, T, B);
  y2 = std::clamp(y2, T, B);
  const uint32_t c = PrepareSolid(bits, colour, s.bright);
  for (int64_t y = y1; y < y2; ++y)
    for (int64_t x = x1; x < x2; ++x) PutSolid(dest, bits, mode, s.param, c, x, y);
}

namespace {

// Which side of the line through (x1, y1), (x2, y2) the point lies on.
int Side(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t px, int64_t py) {
  // Differences of 32-bit coordinates can reach almost 2^32, so their product needs more than 64
  // bits.
  const __int128 cross = (__int128)(x2 - x1) * (py - y1) - (__int128)(y2 - y1) * (px - x1);
  return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

// The segment meets the closed rectangle: the boxes overlap and the corners
// are not all strictly on one side of the line.
bool Meets(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t l, int64_t t, int64_t r, int64_t b) {
  if (std::max(x1, x2) < l || std::min(x1, x2) > r || std::max(y1, y2) < t || std::min(y1, y2) > b) return false;
  const int s1 = Side(x1, y1, x2, y2, l, t), s2 = Side(x1, y1, x2, y2, r, t);
  const int s3 = Side(x1, y1, x2, y2, l, b), s4 = Side(x1, y1, x2, y2, r, b);
  return !((s1 > 0 && s2 > 0 && s3 > 0 && s4 > 0) || (s1 < 0 && s2 < 0 && s3 < 0 && s4 < 0));
}

int64_t Trunc(double v) {
  if (!(v > -2147483649.0)) return INT32_MIN;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return (int64_t)std::trunc(v);
}

}  // namespace

// Draws from the first point up to but not including the second. The ends are clipped first and
// the stepping then starts afresh on the clipped segment, so its error term begins at the clipped
// start.
void Line(const State& s, MemImg* dest, int x1i, int y1i, int x2i, int y2i, uint32_t colour) {
  const MemImgBase* base = dest->Base;
  if (base->PaletteFlag == 1) return;
  const int bits = BitsOf(base);
  int64_t L, T, R, B;
  if (!bits || !Area(s, dest, &L, &T, &R, &B)) return;
  int64_t x1 = x1i, y1 = y1i, x2 = x2i, y2 = y2i;
  if (std::min(y1, y2) >= B || std::min(x1, x2) >= R || std::max(y1, y2) < T || std::max(x1, x2) < L) return;
  if (!Meets(x1, y1, x2, y2, L, T, R - 1, B - 1)) return;
  // Slopes and offsets come from the unclipped ends and stay fixed, so clipping one axis after the
  // other keeps to the same line. 0 stands in where the division would be by zero.
  const double kx = y1 == y2 ? 0.0 : (double)(x2 - x1) / (double)(y2 - y1);
  const double ky = x1 == x2 ? 0.0 : (double)(y2 - y1) / (double)(x2 - x1);
  const double cy = (double)y1 - (double)x1 * ky, cx = (double)x1 - (double)y1 * kx;
  auto yAt = [&](int64_t x) { return Trunc((double)x * ky + cy); };
  auto xAt = [&](int64_t y) { return Trunc((double)y * kx + cx); };
  if (x1 < L) x1 = L, y1 = yAt(x1);
  else if (x1 >= R) x1 = R - 1, y1 = yAt(x1);
  // The second end stops one pixel outside the area, unlike the first, because it is not drawn
  // itself; at L or R - 1 the border pixel would be lost.
  if (x2 < L) x2 = L - 1, y2 = yAt(x2);
  else if (x2 >= R) x2 = R, y2 = yAt(x2);
  if (y1 < T) y1 = T, x1 = xAt(y1);
  else if (y1 >= B) y1 = B - 1, x1 = xAt(y1);
  if (y2 < T) y2 = T - 1, x2 = xAt(y2);
  else if (y2 >= B) y2 = B, x2 = xAt(y2);
  x1 = std::clamp(x1, L, R - 1);
  y1 = std::clamp(y1, T, B - 1);
  x2 = x2 < L ? L - 1 : x2 >= R ? R : x2;
  y2 = y2 < T ? T - 1 : y2 >= B ? B : y2;
  const int64_t dx = x2 - x1, dy = y2 - y1;
  if (dx == 0 && dy == 0) return;
  const int mode = EffectiveMode(s.mode, s.param);
  if (mode < 0) return;
  const uint32_t c = PrepareSolid(bits, colour, s.bright);
  const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const int64_t ax = std::abs(dx), ay = std::abs(dy);
  const bool alongX = ax >= ay;
  const int64_t major = alongX ? ax : ay, minor = alongX ? ay : ax;
  // The error starts at half the long axis, which centres the steps: a run of 5 with a rise of 2
  // goes 2, 4, 6 and steps after its second and fourth pixels.
  int64_t x = x1, y = y1, err = major / 2;
  for (int64_t i = 0; i < major; ++i) {
    if (x >= L && x < R && y >= T && y < B) PutSolid(dest, bits, mode, s.param, c, x, y);
    err += minor;
    if (alongX) x += sx;
    else y += sy;
    if (err >= major) {
      if (alongX) y += sy;
      else x += sx;
      err -= major;
    }
  }
}

// Collects the outline's points first, then either draws them or uses them as row limits for the
// disc. evenWidth and evenHeight pull the right and lower sides in by one, giving 2r columns or
// rows instead of 2r + 1.
void Circle(const State& s, MemImg* dest, int xi, int yi, int radius, uint32_t colour, int fill, int evenWidth,
            int evenHeight) {
  const MemImgBase* base = dest->Base;
  if (radius < 0 || base->PaletteFlag == 1) return;
  const int bits = BitsOf(base);
  int64_t L, T, R, B;
  if (!bits || !Area(s, dest, &L, &T, &R, &B)) return;
  const int mode = EffectiveMode(s.mode, s.param);
  if (mode < 0) return;
  const uint32_t c = PrepareSolid(bits, colour, s.bright);
  const int64_t cx = xi, cy = yi, r = radius, ew = evenWidth ? 1 : 0, eh = evenHeight ? 1 : 0;
  if (cx + r < L || cx - r >= R || cy + r < T || cy - r >= B) return;
  // The outline's points in walk order.
  std::vector<std::pair<int64_t, int64_t>> points;
  auto add = [&](int64_t x, int64_t y) { points.emplace_back(x, y); };
  if (!eh) add(cx - r, cy), add(cx + r - ew, cy);
  if (!ew) add(cx, cy + r - eh), add(cx, cy - r);
  int64_t d = 3 - 2 * r, y = r;
  if (d >= 0) --y, d -= 4 * y;
  d += 6;
  // Walks one eighth of the circle and mirrors each point eight times. Radius 4 visits (1, 4), (2,
  // 3) and (3, 3); at x = y the two groups of four coincide, so an outline drawn in a blending
  // mode blends those pixels twice.
  for (int64_t x = 1; y >= x; ++x) {
    const int64_t lY = cx - y, rY = cx + y - ew, lX = cx - x, rX = cx + x - ew;
    const int64_t dnX = cy + x - eh, upX = cy - x, dnY = cy + y - eh, upY = cy - y;
    add(lY, dnX), add(rY, dnX), add(lY, upX), add(rY, upX);
    add(lX, dnY), add(rX, dnY), add(lX, upY), add(rX, upY);
    if (d >= 0) --y, d -= 4 * y;
    d += 4 * x + 6;
  }
  auto inside = [&](int64_t x, int64_t yy) { return x >= L && x < R && yy >= T && yy < B; };
  if (!fill) {
    for (const auto& pt : points)
      if (inside(pt.first, pt.second)) PutSolid(dest, bits, mode, s.param, c, pt.first, pt.second);
    return;
  }
  // The disc covers the outline's rows, each from its leftmost to its rightmost point.
  if (r == 0 && ew) return;
  // Each row is drawn as one run, so unlike the outline no pixel is blended twice, however often
  // its points were listed.
  std::map<int64_t, std::pair<int64_t, int64_t>> rows;
  for (const auto& pt : points) {
    auto it = rows.find(pt.second);
    if (it == rows.end()) rows[pt.second] = {pt.first, pt.first};
    else it->second.first = std::min(it->second.first, pt.first), it->second.second = std::max(it->second.second, pt.first);
  }
  for (const auto& row : rows)
    for (int64_t x = std::max(row.second.first, L); x <= std::min(row.second.second, R - 1); ++x)
      if (inside(x, row.first)) PutSolid(dest, bits, mode, s.param, c, x, row.first);
}

namespace {

enum class Family { kUnscaled, kScaled, kRotated, kTriangle };

// Draws source texel (u, v) onto destination pixel (x, y) under the image
// rules of the family: the transparency and alpha tests, then the formula.
void ImageTexel(Family family, const State& s, int mode, MemImg* dest, const MemImg* source, int64_t x, int64_t y,
                int64_t u, int64_t v, int transparent, const MemImg* blend) {
  const MemImgBase* sb = source->Base;
  const int bits = BitsOf(dest->Base);
  const bool palette = sb->PaletteFlag == 1, alpha = !palette && sb->AlphaFlag == 1;
  const bool white = (s.bright & 0xFFFFFF) == 0xFFFFFF;
  const uint32_t raw = ReadPixel(PixelAt(source, u, v), sb->Format->PixelBytes);
  ImagePixelArgs args{};
  args.bits = bits;
  args.mode = mode;
  args.p = s.param;
  args.bright = s.bright;
  args.blend = blend != nullptr;
  // The blend image is read as one byte per pixel at the source's own coordinates, so it must be
  // at least as large as the source; the drawing functions check that first.
  if (blend) args.g = (int)Ramp(s.rampBorder, s.rampRange, blend->Pixels[v * blend->Base->Pitch + u]);
  if (palette) {
    // The key is compared with the palette index, not with the colour it stands for.
    if (transparent && raw == sb->KeyColor) return;
    args.colour = ReadPixel(sb->Palette + raw * (bits / 8), bits / 8);
  } else if (alpha) {
    const int av = bits == 16 ? raw >> 16 & 0xFF : raw >> 24;
    args.colour = bits == 16 ? raw & 0xFFFF : raw;
    args.a = av;
    if (transparent || Premultiplied(mode)) {
      // The triangle kernel's multiply modes test the alpha for 255 only;
      // the premultiplied modes leave alpha 0 out even without transparency.
      const bool skipsZero = !(family == Family::kTriangle && (mode == 4 || mode == 11));
      if (av == 0 && skipsZero) return;
      // Opaque pixels take the unweighted formula, because a weight of 255 out of 256 would fall
      // just short of full.
      args.weighted = av != 255;
    } else {
      // The unscaled copy in mode 0 with white and no blend image reads no alpha.
      args.weighted = !(family == Family::kUnscaled && mode == 0 && white && !blend);
    }
  } else {
    if (transparent && raw == sb->KeyColor) return;
    args.colour = raw;
  }
  uint8_t* q = PixelAt(dest, x, y);
  const int bytes = bits / 8;
  WritePixel(q, bytes, ImagePixel(args, ReadPixel(q, bytes)));
}

// The common refusals of the image kernels; the mode to draw in, or -1.
int ImageMode(const State& s, const MemImg* dest, const MemImg* source, const MemImg* blend) {
  const MemImgBase* sb = source->Base;
  const MemImgBase* db = dest->Base;
  if (blend && (blend->Width < source->Width || blend->Height < source->Height)) return -1;
  if (sb->PixelType != db->PixelType || db->PaletteFlag == 1) return -1;
  if (!BitsOf(db)) return -1;
  const int mode = EffectiveMode(s.mode, s.param);
  return mode < 0 || RefusesAlphaDest(db, mode) ? -1 : mode;
}

}  // namespace

void DrawAt(const State& s, MemImg* dest, const MemImg* source, int xi, int yi, int transparent,
            const MemImg* blend) {
  if (!source->Base->KeyEnabled) transparent = 0;
  const int mode = ImageMode(s, dest, source, blend);
  int64_t L, T, R, B;
  if (mode < 0 || !Area(s, dest, &L, &T, &R, &B)) return;
  // The sum is taken in 64 bits, as position plus width could overflow an int. Clipping first
  // keeps x - xi and y - yi within the source.
  const int64_t x0 = std::max<int64_t>(xi, L), x1 = std::min<int64_t>((int64_t)xi + source->Width, R);
  const int64_t y0 = std::max<int64_t>(yi, T), y1 = std::min<int64_t>((int64_t)yi + source->Height, B);
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x)
      ImageTexel(Family::kUnscaled, s, mode, dest, source, x, y, x - xi, y - yi, transparent, blend);
}

void DrawScaled(const State& s, MemImg* dest, const MemImg* source, const PixelRect* corners, int transparent,
                const MemImg* blend) {
  if (blend && (blend->Width < source->Width || blend->Height < source->Height)) return;
  if (!source->Base->KeyEnabled) transparent = 0;
  const bool mirrorX = corners->left > corners->right, mirrorY = corners->top > corners->bottom;
  const int64_t left = std::min(corners->left, corners->right), right = std::max(corners->left, corners->right);
  const int64_t top = std::min(corners->top, corners->bottom), bottom = std::max(corners->top, corners->bottom);
  const int64_t w = right - left, h = bottom - top;
  if (w == 0 || h == 0) return;
  // At natural size the unscaled rules apply, which can treat alpha differently in mode 0.
  if (w == source->Width && h == source->Height && !mirrorX && !mirrorY) {
    DrawAt(s, dest, source, (int)left, (int)top, transparent, blend);
    return;
  }
  const int mode = ImageMode(s, dest, source, blend);
  // The limit on source size keeps the steps below at 1 or more, so they can be divided by: a
  // one-pixel box from 65536 texels gives exactly 1.
  if (mode < 0 || w > 32767 || h > 32767 || source->Width > 65536 || source->Height > 65536) return;
  int64_t L, T, R, B;
  if (!Area(s, dest, &L, &T, &R, &B)) return;
  // Steps are destination pixels per texel times 65536. A source of 4 drawn 8 wide has step
  // 131072, so column 7 reads texel 458752 / 131072 = 3.
  const int64_t stepX = FloorDiv(w * 65536, source->Width), stepY = FloorDiv(h * 65536, source->Height);
  for (int64_t y = std::max(top, T); y < std::min(bottom, B); ++y)
    for (int64_t x = std::max(left, L); x < std::min(right, R); ++x) {
      int64_t u = FloorDiv((x - left) * 65536, stepX), v = FloorDiv((y - top) * 65536, stepY);
      if (mirrorX) u = source->Width - 1 - u;
      if (mirrorY) v = source->Height - 1 - v;
      ImageTexel(Family::kScaled, s, mode, dest, source, x, y, u, v, transparent, blend);
    }
}

namespace {

// 14.18 to whole pixels, truncated toward zero.
int32_t Whole(int32_t v) { return (int32_t)TruncDiv(v, 262144); }
// A float truncated to 32 bits; -2^31 for NaN and out of range.
int32_t TruncFloat(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return (int32_t)std::trunc(v);
}

struct Vertex {
  int64_t x, y, u, v;
};

// The triangle walker, transcribed: returns the rows it walked.
template <class Span>
int64_t WalkTriangle(const Vertex in[3], const PixelRect& area, int32_t grad[8], Span&& span) {
  int32_t xf[3], yf[3], uf[3], vf[3];
  for (int i = 0; i < 3; ++i) {
    // Positions are in 14.18 fixed point at the pixel's middle. Triangle's limit of -8192..8191 is
    // what keeps them within 32 bits.
    xf[i] = (int32_t)(in[i].x * 262144 + 131072);
    yf[i] = (int32_t)(in[i].y * 262144 + 131072);
    uf[i] = (int32_t)(uint32_t)(in[i].u * 262144);
    vf[i] = (int32_t)(uint32_t)(in[i].v * 262144);
  }
  int ox[3] = {0, 1, 2}, oy[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i)
    for (int k = i + 1; k < 3; ++k) {
      if (xf[ox[i]] > xf[ox[k]]) std::swap(ox[i], ox[k]);
      if (yf[oy[i]] > yf[oy[k]]) std::swap(oy[i], oy[k]);
    }
  const int T = oy[0], M = oy[1], B = oy[2], L = ox[0], K = ox[1], R = ox[2];
  auto diff = [](int32_t a, int32_t b) { return Whole((int32_t)((uint32_t)a - (uint32_t)b)); };
  const int64_t dx1 = diff(xf[R], xf[L]), dy1 = diff(yf[R], yf[L]), du1 = diff(uf[R], uf[L]), dv1 = diff(vf[R], vf[L]);
  const int64_t dx2 = diff(xf[K], xf[L]), dy2 = diff(yf[K], yf[L]), du2 = diff(uf[K], uf[L]), dv2 = diff(vf[K], vf[L]);
  // det is twice the signed area; 0 means the vertices lie on one line, and grad is then left
  // unset with no span called.
  const int64_t det = dx1 * dy2 - dx2 * dy1;
  if (det == 0) return 0;
  // Texture change per column and per row in 14.18, anchored at the leftmost vertex. The eight
  // entries are filled before the first span runs, because Triangle's textured callback reads them
  // there.
  grad[0] = TruncFloat((double)(du1 * dy2 - du2 * dy1) * 262144.0 / (double)det);
  grad[1] = TruncFloat((double)(du2 * dx1 - du1 * dx2) * 262144.0 / (double)det);
  grad[2] = TruncFloat((double)(dv1 * dy2 - dv2 * dy1) * 262144.0 / (double)det);
  grad[3] = TruncFloat((double)(dv2 * dx1 - dv1 * dx2) * 262144.0 / (double)det);
  grad[4] = Whole(xf[L]);
  grad[5] = Whole(yf[L]);
  grad[6] = uf[L];
  grad[7] = vf[L];
  // Edges: start x, start y, rows, step.
  struct E {
    int64_t xs, ys, rows, step;
  };
  // The edge must cover at least one row, or the step would divide by zero. The branches below
  // ensure it by never pairing two vertices of equal height.
  auto edge = [&](int64_t xs, int64_t ys, int a) {
    const int64_t rows = TruncDiv(yf[a] - ys, 262144);
    return E{xs, ys, rows, TruncDiv(xf[a] - xs, rows)};
  };
  E leftEdges[2], rightEdges[2];
  size_t leftCount = 1, rightCount = 1;
  if (yf[T] == yf[M]) {
    const bool tl = xf[T] <= xf[M];
    leftEdges[0] = edge(xf[tl ? T : M], yf[T], B);
    rightEdges[0] = edge(xf[tl ? M : T], yf[T], B);
  } else if (yf[M] == yf[B]) {
    const bool ml = xf[M] <= xf[B];
    leftEdges[0] = edge(xf[T], yf[T], ml ? M : B);
    rightEdges[0] = edge(xf[T], yf[T], ml ? B : M);
  } else {
    const double s1 = (double)(xf[M] - xf[T]) / ((double)(yf[M] - yf[T]) / 262144.0);
    const double s2 = (double)(xf[B] - xf[T]) / ((double)(yf[B] - yf[T]) / 262144.0);
    if (s2 > s1) {
      leftEdges[0] = edge(xf[T], yf[T], M);
      leftEdges[1] = edge(xf[M], yf[M], B);
      leftCount = 2;
      rightEdges[0] = edge(xf[T], yf[T], B);
    } else {
      leftEdges[0] = edge(xf[T], yf[T], B);
      rightEdges[0] = edge(xf[T], yf[T], M);
      rightEdges[1] = edge(xf[M] + 1, yf[M], B);
      rightCount = 2;
    }
  }
  size_t li = 0, ri = 0;
  int64_t lx = leftEdges[0].xs, rx = rightEdges[0].xs, y = Whole((int32_t)leftEdges[0].ys);
  int64_t lrows = leftEdges[0].rows, rrows = rightEdges[0].rows, walked = 0;
  // A pass draws a row and then steps, so the bottom vertex's row is left out: a triangle from y 0
  // to 4 walks rows 0 to 3. Clipped rows count as walked too.
  for (;;) {
    ++walked;
    int64_t x = Whole((int32_t)lx), last = Whole((int32_t)rx);
    // Columns x..last of row y, clipped.
    if (y >= area.top && y < area.bottom)
      for (int64_t c = std::max<int64_t>(x, area.left); c <= last && c < area.right; ++c) span(c, y);
    rx += rightEdges[ri].step;
    lx += leftEdges[li].step;
    ++y;
    --lrows;
    --rrows;
    if (lrows == 0) {
      if (++li == leftCount) break;
      lx = leftEdges[li].xs;
      y = Whole((int32_t)leftEdges[li].ys);
      lrows = leftEdges[li].rows;
    }
    if (rrows == 0) {
      if (++ri == rightCount) break;
      rx = rightEdges[ri].xs;
      rrows = rightEdges[ri].rows;
    }
  }
  return walked;
}

}  // namespace

int64_t Triangle(const State& s, MemImg* dest, const MemImg* source, const int32_t vertices[12], int transparent,
                 const MemImg* blend, uint32_t colour) {
  const MemImgBase* db = dest->Base;
  if (source && !source->Base->KeyEnabled) transparent = 0;
  if (source && source->Base->PixelType != db->PixelType) return 0;
  if (db->PaletteFlag == 1 || RefusesAlphaDest(db, EffectiveMode(s.mode, s.param))) return 0;
  if (source && blend && (blend->Width < source->Width || blend->Height < source->Height)) return 0;
  Vertex v[3];
  int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
  for (int i = 0; i < 3; ++i) {
    v[i] = Vertex{vertices[4 * i], vertices[4 * i + 1], vertices[4 * i + 2], vertices[4 * i + 3]};
    // This range fills the integer part of 14.18; anything beyond would not fit in WalkTriangle's
    // 32-bit values, so the triangle is refused.
    for (int64_t c : {v[i].x, v[i].y, v[i].u, v[i].v})
      if (c < -8192 || c > 8191) return 0;
    minX = std::min(minX, v[i].x), maxX = std::max(maxX, v[i].x);
    minY = std::min(minY, v[i].y), maxY = std::max(maxY, v[i].y);
  }
  if (maxX - minX > 8191 || maxY - minY > 8191) return 0;
  const int bits = BitsOf(db);
  const int mode = EffectiveMode(s.mode, s.param);
  int64_t L, T, R, B;
  if (!bits || mode < 0 || !Area(s, dest, &L, &T, &R, &B)) return 0;
  const PixelRect area{(int32_t)L, (int32_t)T, (int32_t)R, (int32_t)B};
  int32_t g[8];
  if (!source) {
    // The solid colour through the product rows of the draw bright.
    uint32_t c = bits == 16 ? colour & 0xFFFF : colour;
    int64_t ch[3];
    // Product divides by 255, so unlike in PrepareSolid a bright byte of 255 keeps the channel
    // exactly, and 128 turns 255 into 128, not 127.
    for (int k = 0; k < 3; ++k) ch[k] = Product(s.bright >> (8 * k) & 0xFF, Chan(bits, c, k));
    c = Pack(bits, ch, c);
    return WalkTriangle(v, area, g, [&](int64_t x, int64_t y) { PutSolid(dest, bits, mode, s.param, c, x, y); });
  }
  const uint32_t wLimit = (uint32_t)source->Width * 262144u, hLimit = (uint32_t)source->Height * 262144u;
  return WalkTriangle(v, area, g, [&](int64_t x, int64_t y) {
    const uint32_t u = (uint32_t)g[0] * (uint32_t)(x - g[4]) + (uint32_t)g[1] * (uint32_t)(y - g[5]) + (uint32_t)g[6];
    const uint32_t w = (uint32_t)g[2] * (uint32_t)(x - g[4]) + (uint32_t)g[3] * (uint32_t)(y - g[5]) + (uint32_t)g[7];
    // As unsigned values, negative coordinates become huge, so one comparison rejects both sides
    // of the source.
    if (u >= wLimit || w >= hLimit) return;
    ImageTexel(Family::kTriangle, s, mode, dest, source, x, y, u >> 18, w >> 18, transparent, blend);
  });
}

void DrawQuad(const State& s, MemImg* dest, const MemImg* source, const int32_t p[8], int transparent,
              const MemImg* blend) {
  int64_t L, T, R, B;
  if (!Area(s, dest, &L, &T, &R, &B)) return;
  int64_t minX = p[0], maxX = p[0], minY = p[1], maxY = p[1];
  for (int i = 1; i < 4; ++i) {
    minX = std::min<int64_t>(minX, p[2 * i]), maxX = std::max<int64_t>(maxX, p[2 * i]);
    minY = std::min<int64_t>(minY, p[2 * i + 1]), maxY = std::max<int64_t>(maxY, p[2 * i + 1]);
  }
  // The widened box must reach into the area.
  if (std::min(maxX + 4, R) <= std::max(minX - 2, L) || std::min(maxY + 4, B) <= std::max(minY - 2, T)) return;
  const int32_t w = source->Width, h = source->Height;
  // Corners come as top left, top right, bottom left and bottom right of the source, and the
  // triangles share the diagonal between the second and third. Texture coordinates reach w and h,
  // one past the last texel, and Triangle drops samples there.
  const int32_t a[12] = {p[0], p[1], 0, 0, p[2], p[3], w, 0, p[4], p[5], 0, h};
  const int32_t b[12] = {p[2], p[3], w, 0, p[4], p[5], 0, h, p[6], p[7], w, h};
  Triangle(s, dest, source, a, transparent, blend, 0);
  Triangle(s, dest, source, b, transparent, blend, 0);
}

// Places the source's middle at (cx, cy) and walks an upright box round the rotated image, mapping
// each destination pixel back into the source. Reversed images go to DrawQuad instead and so
// follow the triangle rules.
void DrawRotated(const State& s, MemImg* dest, const MemImg* source, int cx, int cy, float angle, float scaleX,
                 float scaleY, int transparent, int reverseX, int reverseY, const MemImg* blend) {
  const MemImgBase* sb = source->Base;
  const MemImgBase* db = dest->Base;
  if (!sb->KeyEnabled) transparent = 0;
  if (sb->PixelType != db->PixelType || db->PaletteFlag == 1) return;
  if (!std::isfinite(angle) || !std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX == 0 || scaleY == 0) return;
  if (source->Height > 4096 || (blend && (blend->Height > 4096 || blend->Width < source->Width ||
                                          blend->Height < source->Height)))
    return;
  // Values are rounded to float at each step, and the fixed-point results depend on it; regrouping
  // or widening to double could change their last bits.
  const float sine = (float)std::sin((double)angle), cosine = (float)std::cos((double)angle);
  const int32_t s18 = TruncFloat(sine * 262144.0f), c18 = TruncFloat(cosine * 262144.0f);
  const float fs = (float)s18, fc = (float)c18;
  const float hw = ((float)source->Width * scaleX) * 0.5f, hh = ((float)source->Height * scaleY) * 0.5f;
  const float p1 = fc * hw, p2 = fs * hh, p3 = fc * hh, p4 = fs * hw;
  const uint32_t a = (uint32_t)TruncFloat(p1 - p2), b = (uint32_t)TruncFloat(p3 + p4);
  const uint32_t c = (uint32_t)TruncFloat(p1 + p2), d = (uint32_t)TruncFloat(p3 - p4);
  const uint32_t X = (uint32_t)cx * 262144u, Y = (uint32_t)cy * 262144u;
  // Top-left, bottom-left, bottom-right, top-right of the source.
  const int32_t px[4] = {(int32_t)(X - a), (int32_t)(X - c), (int32_t)(X + a), (int32_t)(X + c)};
  const int32_t py[4] = {(int32_t)(Y - b), (int32_t)(Y + d), (int32_t)(Y + b), (int32_t)(Y - d)};
  if (reverseX || reverseY) {
    int o[4];
    // DrawQuad wants top left, top right, bottom left, bottom right, which would be 0, 3, 1, 2
    // here. Reversing x swaps the columns to 3, 0, 2, 1; reversing y swaps the rows to 1, 2, 0, 3.
    if (reverseX && reverseY) o[0] = 2, o[1] = 1, o[2] = 3, o[3] = 0;
    else if (reverseX) o[0] = 3, o[1] = 0, o[2] = 2, o[3] = 1;
    else o[0] = 1, o[1] = 2, o[2] = 0, o[3] = 3;
    int32_t q[8];
    for (int i = 0; i < 4; ++i) q[2 * i] = Whole(px[o[i]]), q[2 * i + 1] = Whole(py[o[i]]);
    DrawQuad(s, dest, source, q, transparent, blend);
    return;
  }
  const int mode = ImageMode(s, dest, source, blend);
  int64_t L, T, R, B;
  if (mode < 0 || !Area(s, dest, &L, &T, &R, &B)) return;
  if (py[0] == py[1] && py[1] == py[2] && py[2] == py[3]) return;
  int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
  for (int i = 0; i < 4; ++i) {
    minX = std::min<int64_t>(minX, Whole(px[i])), maxX = std::max<int64_t>(maxX, Whole(px[i]));
    minY = std::min<int64_t>(minY, Whole(py[i])), maxY = std::max<int64_t>(maxY, Whole(py[i]));
  }
  const int64_t left = std::clamp(minX - 2, L, R), right = std::clamp(maxX + 4, L, R);
  const int64_t top = std::clamp(minY - 2, T, B), bottom = std::clamp(maxY + 4, T, B);
  if (left >= right || top >= bottom) return;
  // The inverse mapping turns the offset from the centre back by the angle, divides by the scale
  // and adds the source's whole half size, so a width of 5 is centred on 2.
  auto at = [&](int64_t x, int64_t y, uint32_t* u, uint32_t* v) {
    const uint32_t ox = (uint32_t)(x - cx), oy = (uint32_t)(y - cy);
    *u = (uint32_t)TruncFloat((float)(int32_t)(ox * (uint32_t)c18 + oy * (uint32_t)s18) / scaleX) +
         ((uint32_t)source->Width >> 1) * 262144u;
    *v = (uint32_t)TruncFloat((float)(int32_t)(oy * (uint32_t)c18 - ox * (uint32_t)s18) / scaleY) +
         ((uint32_t)source->Height >> 1) * 262144u;
  };
  uint32_t u0, v0, u1, v1;
  at(left, top, &u0, &v0);
  at(left, bottom, &u1, &v1);
  const int64_t n = bottom - top;
  // Row steps are the difference between the box's top and bottom divided by its height,
  // truncated, so later rows can drift slightly from what the exact mapping would give.
  const uint32_t dU = (uint32_t)(int32_t)TruncDiv((int32_t)(u1 - u0), n), dV = (uint32_t)(int32_t)TruncDiv((int32_t)(v1 - v0), n);
  const uint32_t du = (uint32_t)TruncFloat(fc / scaleX), dv = 0u - (uint32_t)TruncFloat(fs / scaleY);
  const uint32_t wLimit = (uint32_t)source->Width * 262144u, hLimit = (uint32_t)source->Height * 262144u;
  for (int64_t k = 0; k < n; ++k)
    for (int64_t jx = 0; jx < right - left; ++jx) {
      const uint32_t u = u0 + (uint32_t)k * dU + (uint32_t)jx * du, v = v0 + (uint32_t)k * dV + (uint32_t)jx * dv;
      if (u >= wLimit || v >= hLimit) continue;
      ImageTexel(Family::kRotated, s, mode, dest, source, left + jx, top + k, u >> 18, v >> 18, transparent, blend);
    }
}

}  // namespace rzmodel
