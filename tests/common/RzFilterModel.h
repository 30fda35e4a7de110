// The plain model of the software filters and blends, one pixel at a time,
// written from their rules without the engine's code: 64-bit integers, every
// right shift an explicit floor, every division an explicit truncation. The
// filter kernels (host tests) and the renderers' filter read-backs (Wine
// tests) are held to it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rzfilter {

using i64 = int64_t;

// floor(n / 2^k), also for a negative n.
inline i64 Shr(i64 n, int k) {
  const i64 d = (i64)1 << k;
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}
// n / d truncated toward zero (C's rule, written out).
inline i64 Trunc(i64 n, i64 d) {
  const i64 q = (n < 0 ? -n : n) / (d < 0 ? -d : d);
  return (n < 0) != (d < 0) ? -q : q;
}
inline i64 Min(i64 a, i64 b) { return a < b ? a : b; }
inline i64 Max(i64 a, i64 b) { return a > b ? a : b; }
inline i64 Clamp(i64 v, i64 lo, i64 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Bytes in memory order.
struct Px {
  i64 b, g, r, a;
  i64& operator[](int i) { return i == 0 ? b : i == 1 ? g : i == 2 ? r : a; }
  i64 operator[](int i) const { return i == 0 ? b : i == 1 ? g : i == 2 ? r : a; }
};
inline bool operator==(const Px& x, const Px& y) { return x.b == y.b && x.g == y.g && x.r == y.r && x.a == y.a; }
inline std::string Describe(const Px& p) {
  return "(B " + std::to_string(p.b) + ", G " + std::to_string(p.g) + ", R " + std::to_string(p.r) + ", A " +
         std::to_string(p.a) + ")";
}
inline Px Load(const uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
inline void Store(const Px& v, uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)v[i];
}

// floor(c x a / 255) and, for a > 0, min(255, floor(c x 255 / a)).
inline i64 Mul(i64 c, i64 a) { return (c * a) / 255; }
inline i64 Div(i64 c, i64 a) { return a == 0 ? 0 : Min(255, (c * 255) / a); }

inline i64 Luma(const Px& p) { return 2404 * p.g + 1224 * p.r + 466 * p.b; }
inline Px Straight(const Px& p) { return {Div(p.b, p.a), Div(p.g, p.a), Div(p.r, p.a), p.a}; }

// ---- Blends: the blend result X of one channel ----
inline i64 BlendX(int rule, i64 s, i64 b) {
  switch (rule) {
    case 0: return b;
    case 2: return Shr(b * s, 8);
    case 3: return Max(0, s - b);
    case 4: return Min(255, s + b);
    case 5: return 255 - Shr((255 - b) * (255 - s), 8);
    case 6:
    case 12: {
      const i64 condition = rule == 6 ? s : b;
      const i64 x = condition < 128 ? Shr(b * s * 2, 8) : Shr(((256 - b) * s + b * 256) * 2, 8) - 255;
      return Min(255, x);
    }
    case 7: return b < 255 ? Min(255, Trunc(s * 256, 255 - b)) : 255;
    case 8: return Max(0, Trunc((s - 255) * 256, b + 1) + 255);
    case 9: return Min(s, b);
    case 10: return Max(s, b);
    case 11: {
      const float bf = (float)b / 255.0f;
      const float e = b < 128 ? 2.0f * (1.0f - bf) : 0.5f / bf;
      const float x = std::pow((float)s / 255.0f, e) * 255.0f;
      return x >= 255.0f ? 255 : x <= 0.0f ? 0 : (i64)x;
    }
    case 13: return Min(255, Shr(((128 - b) * s + b * 128) * 2, 8));
    default: return 0;
  }
}

// One output pixel of blend type 0..35 (not the RGBA mix), or `written`
// false where the rule leaves the pixel. pm: the premultiplied flag of the call.
inline Px BlendPixel(int type, bool pm, const Px& S, const Px& B, i64 r256, bool* written) {
  *written = true;
  const bool premultiplied = pm || (type >= 17 && type <= 33) || type == 35;
  const int rule = type >= 17 && type <= 33 ? type - 17 : type == 35 ? 34 : type;
  const Px s = premultiplied ? Straight(S) : S, b = premultiplied ? Straight(B) : B;
  Px O{};
  const i64 w = B.a * r256;
  if (rule == 14 || rule == 15) {
    const i64 a = Shr(B.a * r256, 8);
    const i64 D = rule == 14 ? S.a * (256 - a) + a * 256 : (256 - a) * S.a + a * 256;
    const i64 d = Shr(D, 8);
    if ((rule == 14 && D == 0) || (rule == 15 && d == 0)) {
      *written = false;
      return O;
    }
    for (int c = 0; c < 3; ++c) {
      if (rule == 14) {
        const i64 v = (s[c] * S.a * (256 - a) + b[c] * a * 256) / D;
        O[c] = premultiplied ? Mul(v % 256, d) : v;
      } else {
        const i64 v = Min(255, (b[c] * a + s[c] * S.a) / d);
        O[c] = premultiplied ? Mul(v, d) : v;
      }
    }
    O.a = d;
    return O;
  }
  if (rule == 16) {
    O.a = Shr(S.a * 65536 + (Shr(B.a * S.a, 8) - S.a) * r256 * 255, 16);
    for (int c = 0; c < 3; ++c) O[c] = premultiplied ? Mul(s[c], O.a % 256) : S[c];
    return O;
  }
  for (int c = 0; c < 3; ++c) {
    i64 v;
    if (rule == 34) {
      const i64 t = Shr((b[c] - s[c]) * B.a + s[c] * 256, 8) & 255;
      v = Shr((t - s[c]) * r256 + s[c] * 256, 8);
    } else {
      v = Shr(s[c] * 65536 + (BlendX(rule, s[c], b[c]) - s[c]) * w, 16);
    }
    O[c] = premultiplied ? Mul(v & 255, S.a) : v;
  }
  O.a = S.a;
  return O;
}

// Codes 0..3 source R, G, B, A; 4..7 blend; 8..15 one minus code - 8.
inline Px RgbaMixPixel(const Px& S, const Px& B, const int codes[4]) {
  auto channel = [&](int code) -> i64 {
    const int k = code & 7;
    const Px& from = k < 4 ? S : B;
    const i64 v = (k & 3) == 0 ? from.r : (k & 3) == 1 ? from.g : (k & 3) == 2 ? from.b : from.a;
    return code >= 8 ? 255 - v : v;
  };
  return {channel(codes[2]), channel(codes[1]), channel(codes[0]), channel(codes[3])};
}

// ---- Per-pixel filters ----
inline Px Mono(const Px& p, i64 offsetB, i64 offsetG, i64 offsetR) {
  const i64 y = Luma(p);
  return {Clamp(Shr(y + offsetB, 12), 0, 255), Clamp(Shr(y + offsetG, 12), 0, 255),
          Clamp(Shr(y + offsetR, 12), 0, 255), p.a};
}
inline Px Invert(const Px& p, bool pm) {
  Px o = p;
  for (int c = 0; c < 3; ++c) o[c] = pm ? Mul(255 - Div(p[c], p.a), p.a) : 255 - p[c];
  return o;
}
inline Px Premultiply(const Px& p) { return {Shr(p.b * p.a, 8), Shr(p.g * p.a, 8), Shr(p.r * p.a, 8), p.a}; }
inline Px Unpremultiply(const Px& p) {
  if (p.a == 0) return {0, 0, 0, 0};
  return {Min(255, p.b * 255 / p.a), Min(255, p.g * 255 / p.a), Min(255, p.r * 255 / p.a), p.a};
}
inline i64 LumaOf(const Px& p, bool pm) { return Luma(pm ? Straight(p) : p); }
// dest: what the destination held (a clipped pixel without fill keeps it).
inline Px BrightClip(const Px& p, const Px& dest, bool pm, int kind, i64 threshold, bool fill, const Px& fillColor) {
  const i64 y = LumaOf(p, pm);
  const bool clipped = kind == 2 ? y < threshold : y > threshold;
  if (!clipped) return p;
  return fill ? fillColor : dest;
}

inline Px TwoColor(const Px& p, bool pm, i64 threshold, const Px& low, const Px& high) {
  return LumaOf(p, pm) < threshold ? low : high;
}
// table: 256 pixels; Y >> 12 picks the entry.
inline Px GradientMap(const Px& p, bool pm, const std::vector<Px>& table) { return table[Shr(LumaOf(p, pm), 12)]; }
// target and replacement as stored (the replacement already premultiplied in pm).
inline Px Replacement(const Px& p, bool pm, const Px& target, const Px& replacement) {
  const Px undone = pm ? Straight(p) : p;
  const bool match = undone.b == target.b && undone.g == target.g && undone.r == target.r && p.a == target.a;
  return match ? replacement : p;
}

// The hue-saturation-lightness model on 0..255.
inline i64 Saturation(i64 max, i64 min) {
  if (max == min) return 0;
  const i64 s = Shr(max + min, 1) > 128 ? 512 - min - max : max + min;
  return (max - min) * 256 / s;
}
inline i64 Rebuild(i64 pure, i64 saturation, i64 lightness) {
  const i64 q = pure + Shr((128 - pure) * (256 - saturation), 8);
  const i64 v = lightness <= 128 ? Shr(2 * lightness * q, 8) : q + Shr((255 - q) * (lightness - 128) * 2, 8);
  return Min(255, v);
}
inline Px BrightnessScale(const Px& in, bool pm, i64 minimum, i64 maximum) {
  const Px p = pm ? Straight(in) : in;
  const i64 max = Max(p.r, Max(p.g, p.b)), min = Min(p.r, Min(p.g, p.b));
  i64 pr = 255, pg = 0, pb = 0;
  if (max != min) {
    const i64 hr = (max - p.r) * 256 / (max - min), hg = (max - p.g) * 256 / (max - min),
              hb = (max - p.b) * 256 / (max - min);
    if (p.r == max) {
      pr = 255;
      if (hb > hg) pg = hb - hg, pb = 0; else pb = hg - hb, pg = 0;
    } else if (p.g != max) {
      pb = 255, pr = 0;
      if (hg > hr) pr = hg - hr, pg = 0; else pg = hr - hg, pr = 0;
    } else {
      pg = 255, pr = 0;
      if (hr > hb) pb = hr - hb, pr = 0; else pr = hb - hr, pb = 0;
    }
  }
  const i64 scale = Trunc(1044480, maximum - minimum);
  const i64 l = Shr((Shr(max + min, 1) - minimum) * scale, 12);
  Px o{0, 0, 0, in.a};
  if (l >= 0) {
    const i64 s = Saturation(max, min), lc = Min(l, 255);
    o = {Rebuild(pb, s, lc), Rebuild(pg, s, lc), Rebuild(pr, s, lc), in.a};
  }
  if (pm) {
    for (int c = 0; c < 3; ++c) o[c] = Mul(o[c], in.a);
  }
  return o;
}
inline Px Hsb(const Px& in, bool pm, int hueKind, i64 hueSteps, i64 saturationSteps, i64 brightnessSteps) {
  Px p = pm ? Straight(in) : in;
  for (int c = 0; c < 3; ++c) {
    p[c] = brightnessSteps > 0 ? p[c] + Shr((255 - p[c]) * brightnessSteps, 8) : Shr(p[c] * (brightnessSteps + 256), 8);
  }
  const i64 max = Max(p.r, Max(p.g, p.b)), min = Min(p.r, Min(p.g, p.b));
  const i64 l = Shr(max + min, 1);
  const i64 s = Min(256, Shr(Saturation(max, min) * (saturationSteps + 256), 8));
  i64 position;
  if (hueKind == 1) {
    position = hueSteps >= 1536 ? hueSteps - 1536 : hueSteps;
  } else {
    i64 own = 0;
    if (max != min) {
      const i64 hr = (max - p.r) * 256 / (max - min), hg = (max - p.g) * 256 / (max - min),
                hb = (max - p.b) * 256 / (max - min);
      own = p.r == max ? hb - hg : p.g == max ? hr - hb + 512 : hg - hr + 1024;
      if (own < 0) own += 1536;
    }
    position = own + hueSteps;
    if (position < 0) position += 1536;
    else if (position >= 1536) position -= 1536;
  }
  const i64 f = position % 256;
  i64 r, g, b;
  if (position < 256) r = 255, g = f, b = 0;
  else if (position < 512) r = 255 - f, g = 255, b = 0;
  else if (position < 768) r = 0, g = 255, b = f;
  else if (position < 1024) r = 0, g = 255 - f, b = 255;
  else if (position < 1280) r = f, g = 0, b = 255;
  else r = 255, g = 0, b = 255 - f;
  Px o{Rebuild(b, s, l), Rebuild(g, s, l), Rebuild(r, s, l), in.a};
  if (pm) {
    for (int c = 0; c < 3; ++c) o[c] = Mul(o[c], in.a);
  }
  return o;
}
// The Level curve: entry i = min(255, trunc((i / 255)^(1 / gamma) x 255)).
inline std::vector<i64> LevelTable(float gamma) {
  std::vector<i64> table(256);
  for (int i = 0; i < 256; ++i) table[i] = Min(255, (i64)(std::pow((float)i / 255.0f, 1.0f / gamma) * 255.0f));
  return table;
}
inline Px Level(const Px& in, bool pm, const std::vector<i64>& table, i64 inMin, i64 inMax, i64 outMin, i64 outMax) {
  const Px p = pm ? Straight(in) : in;
  Px o = in;
  for (int c = 0; c < 3; ++c) {
    i64 v;
    if (inMax == inMin) {
      v = table[p[c] < inMin ? 0 : 255];
    } else {
      const i64 k = Trunc((p[c] - inMin) * 256, inMax - inMin);
      v = table[k < 0 ? 0 : k >= 256 ? 255 : k];
    }
    o[c] = Shr(v * (outMax - outMin) + outMin * 256, 8) & 255;
    if (pm) o[c] = Mul(o[c], in.a);
  }
  return o;
}

// ---- Area filters ----
// The blur's fixed-point weights, 16.16, made as the rule says in single
// precision: w[i] = exp(-0.5 i^2 / variance), normalised by w[0] + 2 (w[1] + ...).
inline std::vector<i64> GaussWeights(int kernelSize, float variance) {
  std::vector<float> f((size_t)kernelSize / 2);
  float total = 0.0f;
  for (int i = 0; i < kernelSize / 2; ++i) {
    f[i] = std::exp(-0.5f * (float)(i * i) / variance);
    total += i == 0 ? f[i] : 2.0f * f[i];
  }
  std::vector<i64> w(f.size());
  for (size_t i = 0; i < f.size(); ++i) w[i] = (i64)(f[i] / total * 65536.0f);
  return w;
}
// One Gauss direction on a line of one channel (per tap clamped).
inline std::vector<i64> GaussLine(const std::vector<i64>& line, int kernelSize, const std::vector<i64>& w) {
  const int n = (int)line.size();
  std::vector<i64> out(n);
  auto at = [&](int j) { return line[j < 0 ? 0 : j >= n ? n - 1 : j]; };
  for (int x = 0; x < n; ++x) {
    i64 sum = 0;
    for (int i = 1; i < kernelSize / 2; ++i) {
      sum += w[i] * (at(x - (2 * i - 1)) + at(x - 2 * i) + at(x + 2 * i - 1) + at(x + 2 * i));
    }
    out[x] = Shr(Shr(sum, 1) + w[0] * at(x), 16);
  }
  return out;
}

// The block average of DownScale: the divisor x divisor block at (i, j).
inline Px DownScalePixel(const std::vector<Px>& image, int width, int divisor, int i, int j) {
  i64 sum[4] = {0, 0, 0, 0};
  for (int y = 0; y < divisor; ++y)
    for (int x = 0; x < divisor; ++x)
      for (int c = 0; c < 4; ++c) sum[c] += image[(size_t)(j * divisor + y) * width + (size_t)(i * divisor + x)][c];
  const i64 count = (i64)divisor * divisor;
  return {Trunc(sum[0], count), Trunc(sum[1], count), Trunc(sum[2], count), Trunc(sum[3], count)};
}

// Y + UV to B, G, R: full-range BT.601 in 1.15 fixed point, or with limited
// the limited range of coded video (black at 16, white at 235) in 1.14.
inline Px YuvPixel(i64 y, i64 u, i64 v, bool limited = false) {
  if (limited) {
    auto channel = [](i64 x) { return x < 0 ? 0 : x > 255 * 16384 ? 255 : Shr(x, 14); };
    const i64 luma = (y - 16) * 19070;
    return {channel(luma + (u - 128) * 33062), channel(luma - (u - 128) * 6406 - (v - 128) * 13320 + 1024),
            channel(luma + (v - 128) * 26148), 255};
  }
  auto channel = [](i64 x) { return x < 0 ? 0 : x > 255 * 32768 ? 255 : Shr(x, 15); };
  return {channel(y * 32768 + (u - 128) * 58064), channel(y * 32768 - (u - 128) * 11272 - (v - 128) * 23396),
          channel(y * 32768 + (v - 128) * 45940), 255};
}

}  // namespace rzfilter
