/*
 * Provides the matrix and vector arithmetic for taking points from world space to the screen.
 * Templates in the unnamed namespace do the identity, multiply and invert work once for float and
 * double, and the exported functions wrap them. A camera chain is the look-at matrix, then an
 * orthographic or perspective matrix, then the viewport matrix, multiplied in that order, with
 * TransformPointWD keeping the w that the perspective divide needs. The screen size is the shared
 * state here: SetProjectionScreenSize stores it and the projection builders read it when their
 * aspect is negative.
 */
#include "Core/RzMath.h"

#include <cmath>

namespace ReRaz {

namespace {

int32_t g_ProjectionWidth = 0;
int32_t g_ProjectionHeight = 0;

// Height over width, so 640 x 480 gives 0.75. The zero test avoids a division by zero and supplies
// the same 0.75 until a size has been set.
double DefaultAspect() {
  if (g_ProjectionWidth == 0 || g_ProjectionHeight == 0) return 0.75;
  return (double)g_ProjectionHeight / (double)g_ProjectionWidth;
}

template <typename M>
void SetIdentity(M* out) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = r == c ? 1 : 0;
}

template <typename M>
void Multiply(M* out, const M* a, const M* b) {
  // The product is built in a local because out may be one of the factors, whose elements are
  // still being read. With row vectors, a takes effect first and b second.
  M t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      t.m[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] +
                  a->m[r][2] * b->m[2][c] + a->m[r][3] * b->m[3][c];
  *out = t;
}

// Adjugate over determinant, every product in the precision of T, so the float
// version tests its threshold against a float determinant.
template <typename T, typename M>
int Invert(M* out, const M* in) {
  const T(*a)[4] = in->m;
  // 2x2 minors of the lower two rows and of the upper two rows.
  const T s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  const T s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  const T s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  const T s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  const T s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  const T s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  const T c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  const T c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  const T c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  const T c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  const T c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  const T c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  // Laplace expansion over row pairs: each upper minor meets the lower minor of the two other
  // columns, so s0 (columns 0 and 1) goes with c5 (columns 2 and 3).
  const T det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // The threshold is absolute, not relative to the size of the elements. A uniform scale of 0.01
  // has determinant 1e-6 and passes, while 0.004 on three axes gives 6.4e-8 and is refused.
  if (det > (T)-1e-7 && det < (T)1e-7) return -1;
  const T k = (T)1 / det;
  M r;
  r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k;
  r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k;
  r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k;
  r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k;
  r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k;
  r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k;
  r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k;
  r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k;
  r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k;
  r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k;
  r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k;
  r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k;
  r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k;
  r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k;
  r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k;
  r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k;
  *out = r;
  return 0;
}

// The projection and viewport builders set just their non-zero elements, so they depend on this
// clearing first.
template <typename M>
void Zero(M* out) {
  for (auto& row : out->m)
    for (auto& v : row) v = 0;
}

double Dot(const Vec3D& a, const Vec3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

int SetIdentityMatrixF(Mat44F* out) { SetIdentity(out); return 0; }
int SetIdentityMatrixD(Mat44D* out) { SetIdentity(out); return 0; }

int ConvertMatrixDoubleToFloat(Mat44F* out, const Mat44D* in) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = (float)in->m[r][c];
  return 0;
}

int ConvertMatrixFloatToDouble(Mat44D* out, const Mat44F* in) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = in->m[r][c];
  return 0;
}

int MultiplyMatrixF(Mat44F* out, const Mat44F* a, const Mat44F* b) { Multiply(out, a, b); return 0; }
int MultiplyMatrixD(Mat44D* out, const Mat44D* a, const Mat44D* b) { Multiply(out, a, b); return 0; }

int TransposeMatrixF(Mat44F* out, const Mat44F* in) {
  // Works from a copy: in place, the upper half would be overwritten before the lower half had
  // read it.
  const Mat44F t = *in;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = t.m[c][r];
  return 0;
}

int InvertMatrixF(Mat44F* out, const Mat44F* in) { return Invert<float>(out, in); }
int InvertMatrixD(Mat44D* out, const Mat44D* in) { return Invert<double>(out, in); }

// Builds the view axes as rows of a left-handed frame: z from eye to target, x = up x z, y = z x
// x. The axes go into the columns, and row 3 moves the eye to the origin. With eye (0,0,-5),
// target at the origin and up (0,1,0), m[3][2] is 5, so the target lands at depth 5. The eye must
// differ from the target and up must not be parallel to the view direction, since NormalizeVectorD
// has no zero test.
int BuildLookAtMatrixD(Mat44D* out, const Vec3D* eye, const Vec3D* target, const Vec3D* up) {
  Vec3D z, x, y, t;
  SubtractVectorD(&t, target, eye);
  NormalizeVectorD(&z, &t);
  CrossVectorD(&t, up, &z);
  NormalizeVectorD(&x, &t);
  CrossVectorD(&t, &z, &x);
  NormalizeVectorD(&y, &t);
  out->m[0][0] = x.x; out->m[0][1] = y.x; out->m[0][2] = z.x; out->m[0][3] = 0;
  out->m[1][0] = x.y; out->m[1][1] = y.y; out->m[1][2] = z.y; out->m[1][3] = 0;
  out->m[2][0] = x.z; out->m[2][1] = y.z; out->m[2][2] = z.z; out->m[2][3] = 0;
  out->m[3][0] = -Dot(x, *eye); out->m[3][1] = -Dot(y, *eye); out->m[3][2] = -Dot(z, *eye);
  out->m[3][3] = 1;
  return 0;
}

int BuildOrthoMatrixD(Mat44D* out, double size, double nearZ, double farZ, double aspect) {
  if (aspect < 0) aspect = DefaultAspect();
  if (std::fabs(nearZ - farZ) < 0.0001) return -1;
  Zero(out);
  // The size is the visible height, and the visible width is size / aspect. With size 480 and
  // aspect 0.75, x = 320 maps to 1. Depth runs from 0 at nearZ to 1 at farZ.
  out->m[0][0] = 2.0 * aspect / size;
  out->m[1][1] = 2.0 / size;
  out->m[2][2] = 1.0 / (farZ - nearZ);
  out->m[3][2] = nearZ / (nearZ - farZ);
  out->m[3][3] = 1;
  return 0;
}

int BuildPerspectiveMatrixD(Mat44D* out, double fov, double nearZ, double farZ, double aspect) {
  if (aspect < 0) aspect = DefaultAspect();
  const double s = std::sin(fov * 0.5), c = std::cos(fov * 0.5);
  // Tested before Zero, so a refused call leaves out as it was. It guards the divisions by the
  // depth range and by s.
  if (std::fabs(farZ - nearZ) < 0.0001 || std::fabs(s) < 0.0001) return -1;
  const double q = farZ / (farZ - nearZ);
  Zero(out);
  out->m[0][0] = (c / s) * aspect;
  out->m[1][1] = c / s;
  out->m[2][2] = q;
  // Copies the view depth into w for the later divide. With near 1 and far 101, q is 1.01: depth 1
  // gives 0, and depth 101 gives 101 / 101 = 1.
  out->m[2][3] = 1;
  out->m[3][2] = -q * nearZ;
  return 0;
}

// Here x and y are the centre of the viewport, not its corner, and the negative height turns y
// downwards. Centre (320, 240) with 640 x 480 sends (-1, 1) to (0, 0).
int BuildViewportMatrixD(Mat44D* out, double x, double y, double width, double height) {
  Zero(out);
  out->m[0][0] = width * 0.5;
  out->m[1][1] = height * -0.5;
  out->m[2][2] = 1;
  out->m[3][3] = 1;
  out->m[3][0] = x;
  out->m[3][1] = y;
  return 0;
}

int BuildPlaneFromNormalD(double plane[4], const Vec3D* point, const Vec3D* normal) {
  const double len2 = Dot(*normal, *normal);
  // A normal this short has no usable direction; all four values become -1 and the result is still
  // 0, so the return value does not show this case.
  if (len2 < 1e-9) {
    plane[0] = plane[1] = plane[2] = plane[3] = -1;
    return 0;
  }
  Vec3D n;
  NormalizeVectorD(&n, normal);
  plane[0] = n.x; plane[1] = n.y; plane[2] = n.z;
  // Chosen so that dot(n, p) + plane[3] is 0 on the plane: point (0,2,0) with normal (0,4,0) gives
  // (0, 1, 0, -2).
  plane[3] = -Dot(n, *point);
  return 0;
}

void SetProjectionScreenSize(int32_t width, int32_t height) {
  g_ProjectionWidth = width;
  g_ProjectionHeight = height;
}

Vec3F* NormalizeVectorF(Vec3F* out, const Vec3F* in) {
  const float len2 = in->x * in->x + in->y * in->y + in->z * in->z;
  // The limit applies to the squared length, so vectors shorter than about 0.000316 give (-1, -1,
  // -1).
  if (len2 < 1e-7f) {
    out->x = out->y = out->z = -1;
    return out;
  }
  const float len = std::sqrt(len2);
  out->x = in->x / len; out->y = in->y / len; out->z = in->z / len;
  return out;
}

float VectorLengthF(const Vec3F* v) {
  const float len2 = v->x * v->x + v->y * v->y + v->z * v->z;
  return len2 < 1e-7f ? 0.0f : std::sqrt(len2);
}

float DotVectorF(const Vec3F* a, const Vec3F* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

// Divides without a length test, so in must not be the zero vector; out may be in.
int NormalizeVectorD(Vec3D* out, const Vec3D* in) {
  const double len = std::sqrt(Dot(*in, *in));
  out->x = in->x / len; out->y = in->y / len; out->z = in->z / len;
  return 0;
}

int CrossVectorD(Vec3D* out, const Vec3D* a, const Vec3D* b) {
  const Vec3D r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *out = r;
  return 0;
}

int SubtractVectorD(Vec3D* out, const Vec3D* a, const Vec3D* b) {
  out->x = a->x - b->x; out->y = a->y - b->y; out->z = a->z - b->z;
  return 0;
}

// Takes w as 1 and ignores column 3, so it suits matrices without perspective.
int TransformPointF(Vec3F* out, const Vec3F* v, const Mat44F* m) {
  const Vec3F r = {v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0] + m->m[3][0],
                   v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1] + m->m[3][1],
                   v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2] + m->m[3][2]};
  *out = r;
  return 0;
}

// Leaves out row 3, since a direction has no position to translate; scaling in m still changes its
// length.
int TransformDirectionF(Vec3F* out, const Vec3F* v, const Mat44F* m) {
  const Vec3F r = {v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0],
                   v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1],
                   v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2]};
  *out = r;
  return 0;
}

// Returns w undivided, leaving the perspective divide to the caller.
int TransformPointWD(Vec3D* outXyz, double* outW, const Vec3D* v, double w, const Mat44D* m) {
  double r[4];
  for (int c = 0; c < 4; ++c)
    r[c] = v->x * m->m[0][c] + v->y * m->m[1][c] + v->z * m->m[2][c] + w * m->m[3][c];
  outXyz->x = r[0]; outXyz->y = r[1]; outXyz->z = r[2];
  *outW = r[3];
  return 0;
}

}  // namespace ReRaz
