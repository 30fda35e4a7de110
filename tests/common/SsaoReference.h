// The ambient-occlusion filter's three passes written out plainly in double
// precision, from the rules the Direct3D 11 shaders follow: occlusion from a
// depth image, the depth-weighted 4 x 4 blur, the mix with the occlusion
// colour. Point sampling is an explicit floor and clamp; every image between
// the passes is rounded to 8 bits as the device's targets store it. The
// renderer's read-backs are held to it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "RzSsaoVectors.h"

namespace rzd3d {

// A depth image that is the whole view (one texel per target pixel), the
// row-vector projection it was drawn with and that projection's inverse.
struct Scene {
  int width = 0, height = 0;
  std::vector<float> depth;  // row by row
  double projection[4][4] = {};
  double inverse[4][4] = {};
};

// p0..p3 of the filter, the occlusion colour (0..255 each) and the power.
struct Settings {
  double radius, gap, range, strength;
  int colour[3];
  double power;
};

struct Vec3 {
  double x, y, z;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

inline double Saturate(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// What an 8-bit target keeps of 0..1.
inline double Store8(double v) { return std::floor(Saturate(v) * 255.0 + 0.5) / 255.0; }
// The texel a coordinate falls in, clamped to the image.
inline int Texel(double u, int size) {
  const double t = std::floor(u * size);
  return t < 0 ? 0 : t > size - 1 ? size - 1 : (int)t;
}

inline double DepthAt(const Scene& s, double u, double v) {
  return s.depth[(size_t)Texel(v, s.height) * s.width + Texel(u, s.width)];
}

// The view-space point at a coordinate; false when the inverse gives none.
inline bool ViewPoint(const Scene& s, double u, double v, double depth, Vec3* out) {
  const double ndc[4] = {u * 2 - 1, 1 - v * 2, depth, 1};
  double r[4] = {};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k) r[c] += ndc[k] * s.inverse[k][c];
  if (!(std::fabs(r[3]) > 1e-20)) {
    *out = {0, 0, 0};
    return false;
  }
  *out = {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
  return true;
}

inline Vec3 SurfaceStep(Vec3 before, Vec3 after) {
  const bool useAfter =
      Dot(before, before) == 0 || (Dot(after, after) > 0 && std::fabs(after.z) < std::fabs(before.z));
  return useAfter ? after : before;
}

// Pass 0 at texel (x, y), before the 8-bit store.
inline double OcclusionAt(const Scene& s, const Settings& k, int x, int y) {
  const double u = (x + 0.5) / s.width, v = (y + 0.5) / s.height;
  const double du = 1.0 / s.width, dv = 1.0 / s.height;
  const double depth = DepthAt(s, u, v);
  Vec3 p, left, right, up, down;
  const bool has = ViewPoint(s, u, v, depth, &p);
  ViewPoint(s, u - du, v, DepthAt(s, u - du, v), &left);
  ViewPoint(s, u + du, v, DepthAt(s, u + du, v), &right);
  ViewPoint(s, u, v - dv, DepthAt(s, u, v - dv), &up);
  ViewPoint(s, u, v + dv, DepthAt(s, u, v + dv), &down);
  Vec3 normal = Cross(SurfaceStep(p - left, right - p), SurfaceStep(p - up, down - p));
  const double normalLength = std::sqrt(Dot(normal, normal));
  if (depth >= 1 || !has || normalLength == 0) return 0;
  normal = normal * (1 / normalLength);
  if (Dot(normal, p) > 0) normal = normal * -1;

  const float* turnRow = ReRaz::SsaoSampleVectors[(y % 4) * 4 + x % 4];
  const Vec3 turn{turnRow[0], turnRow[1], turnRow[2]};
  Vec3 tangent = turn - normal * Dot(turn, normal);
  if (Dot(tangent, tangent) < 1e-8) tangent = Cross(normal, {0, 0, 1});
  tangent = tangent * (1 / std::sqrt(Dot(tangent, tangent)));
  const Vec3 bitangent = Cross(normal, tangent);

  const double gap = k.gap > 1e-6 ? k.gap : 1e-6;
  double hidden = 0;
  for (const auto& row : ReRaz::FilterSsaoKernel) {
    const Vec3 at = p + (tangent * row[0] + bitangent * row[1] + normal * row[2]) * k.radius;
    const double q[4] = {at.x, at.y, at.z, 1};
    double c[4] = {};
    for (int col = 0; col < 4; ++col)
      for (int i = 0; i < 4; ++i) c[col] += q[i] * s.projection[i][col];
    if (!(c[3] > 0)) continue;
    const double su = c[0] / c[3] * 0.5 + 0.5, sv = 0.5 - c[1] / c[3] * 0.5;
    Vec3 scene;
    ViewPoint(s, su, sv, DepthAt(s, su, sv), &scene);
    const double share = Saturate((at.z - scene.z) / gap - 1);
    const double apart = std::fabs(p.z - scene.z);
    hidden += share * Saturate(k.range / (apart > 1e-6 ? apart : 1e-6));
  }
  return Saturate(k.strength * hidden / 64);
}

// The three passes over the whole image: 0xAARRGGBB pixels of the mix image
// (the depth image's colour) in, the filtered pixels out.
inline std::vector<uint32_t> Run(const Scene& s, const Settings& k, const std::vector<uint32_t>& mix) {
  const int w = s.width, h = s.height;
  std::vector<double> occlusion((size_t)w * h), blurred((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) occlusion[(size_t)y * w + x] = Store8(OcclusionAt(s, k, x, y));
  // The blur's depth step is the fixed 0.1 of the pass's constants.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double centre = s.depth[(size_t)y * w + x];
      const double limit = 0.1 * (1 - centre) + 1e-6;
      double sum = 0, weights = 0;
      for (int j = -2; j < 2; ++j)
        for (int i = -2; i < 2; ++i) {
          const int tx = x + i, ty = y + j;
          if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
          const double weight = Saturate(1 - std::fabs(s.depth[(size_t)ty * w + tx] - centre) / limit);
          sum += weight * occlusion[(size_t)ty * w + tx];
          weights += weight;
        }
      blurred[(size_t)y * w + x] = Store8(sum / (weights > 1e-6 ? weights : 1e-6));
    }
  std::vector<uint32_t> out(mix.size());
  for (size_t i = 0; i < mix.size(); ++i) {
    const double amount = Saturate(blurred[i] * k.power);
    uint32_t pixel = mix[i] & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
      const double base = (mix[i] >> (16 - 8 * c) & 255) / 255.0;
      const double value = base + (k.colour[c] / 255.0 - base) * amount;
      pixel |= (uint32_t)std::floor(Saturate(value) * 255.0 + 0.5) << (16 - 8 * c);
    }
    out[i] = pixel;
  }
  return out;
}

}  // namespace rzd3d
