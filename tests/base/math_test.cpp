/*
 * Tests the matrix, vector, projection and transform functions in their float and double forms.
 * Products and inverses of random matrices are checked by their algebra, and the projection
 * builders against values worked out from their formulas. Points are row vectors, so a matrix
 * holds its translation in row 3. The projection builders also depend on the size last given to
 * SetProjectionScreenSize, so that call has to come before them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Core/RzMath.h"
#include "RzTestSupport.h"

using namespace ReRaz;

namespace {
Mat44F RandomMatrixF(rztest::TestRng& rng) {
  // Entries run from -10 to 10 in steps of 0.01: a draw of 0 gives -10 and 2000 gives 10.
  Mat44F m;
  for (auto& row : m.m)
    for (auto& v : row) v = (float)((double)(rng.Next() % 2001) / 100.0 - 10.0);
  return m;
}
Mat44D ToD(const Mat44F& f) {
  Mat44D d;
  ConvertMatrixFloatToDouble(&d, &f);
  return d;
}
}  // namespace

TEST(Matrix, MultiplyMayWriteIntoAnOperand) {
  rztest::TestRng rng(1);
  Mat44F a = RandomMatrixF(rng), b = RandomMatrixF(rng), expected;
  MultiplyMatrixF(&expected, &a, &b);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[r][k] * b.m[k][c];
      EXPECT_NEAR(sum, expected.m[r][c], 1e-3f);
    }
  // Each call names its output as one operand. A multiply that stored elements while still reading
  // would spoil later sums, so the result must match the separate-output product bit for bit.
  Mat44F a2 = a, b2 = b;
  MultiplyMatrixF(&a2, &a2, &b);
  MultiplyMatrixF(&b2, &a, &b2);
  EXPECT_EQ(0, std::memcmp(&a2, &expected, sizeof a2));
  EXPECT_EQ(0, std::memcmp(&b2, &expected, sizeof b2));
  Mat44F t = a;
  TransposeMatrixF(&t, &t);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(a.m[c][r], t.m[r][c]);
}

TEST(Matrix, InverseTimesMatrixIsIdentity) {
  rztest::TestRng rng(2);
  for (int i = 0; i < 200; ++i) {
    const Mat44F a = RandomMatrixF(rng);
    Mat44D ad = ToD(a), invd, prod;
    // A matrix refused as near singular has no inverse to check and is skipped. Where the double
    // version succeeds, the float version must succeed too.
    if (InvertMatrixD(&invd, &ad) != 0) continue;
    MultiplyMatrixD(&prod, &ad, &invd);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(r == c ? 1.0 : 0.0, prod.m[r][c], 1e-9);
    Mat44F inv, prodf;
    ASSERT_EQ(0, InvertMatrixF(&inv, &a));
    // The float check multiplies in the other order, inverse first, and its tolerance is wider for
    // single precision.
    MultiplyMatrixF(&prodf, &inv, &a);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(r == c ? 1.0f : 0.0f, prodf.m[r][c], 2e-3f);
  }
}

TEST(Matrix, SingularInverseFailsAndLeavesOutput) {
  Mat44F a;
  SetIdentityMatrixF(&a);
  a.m[2][0] = a.m[2][1] = a.m[2][2] = a.m[2][3] = 0;  // a zero row
  Mat44F out;
  // The fill pattern makes any write to the output visible, since a failed inversion must leave it
  // as it was.
  std::memset(&out, 0x7F, sizeof out);
  const Mat44F before = out;
  EXPECT_EQ(-1, InvertMatrixF(&out, &a));
  EXPECT_EQ(0, std::memcmp(&before, &out, sizeof out));
  // The threshold is on the determinant: a scaled identity of det 1e-8 fails.
  Mat44D d;
  SetIdentityMatrixD(&d);
  d.m[0][0] = 1e-8;
  Mat44D dout;
  EXPECT_EQ(-1, InvertMatrixD(&dout, &d));
  // The determinant equals this one scaled entry, so the cut-off lies between 1e-8 and 1e-6.
  d.m[0][0] = 1e-6;
  EXPECT_EQ(0, InvertMatrixD(&dout, &d));
  EXPECT_NEAR(1e6, dout.m[0][0], 1e-3);
}

TEST(Vector, NormalizeAndLengthGuards) {
  const Vec3F zero = {0, 0, 0}, tiny = {0.0001f, 0, 0}, v = {3, 0, 4};
  Vec3F out;
  EXPECT_EQ(&out, NormalizeVectorF(&out, &zero));
  // A vector too short to normalise yields -1 in each component rather than a division by zero.
  // VectorLengthF has a similar guard and returns 0 for the length 0.0001 below.
  EXPECT_EQ(-1.0f, out.x); EXPECT_EQ(-1.0f, out.y); EXPECT_EQ(-1.0f, out.z);
  EXPECT_EQ(0.0f, VectorLengthF(&tiny));
  EXPECT_FLOAT_EQ(5.0f, VectorLengthF(&v));
  NormalizeVectorF(&out, &v);
  EXPECT_FLOAT_EQ(0.6f, out.x); EXPECT_FLOAT_EQ(0.8f, out.z);
  EXPECT_FLOAT_EQ(25.0f, DotVectorF(&v, &v));
  const Vec3D x = {1, 0, 0}, y = {0, 1, 0};
  Vec3D z;
  CrossVectorD(&z, &x, &y);
  EXPECT_EQ(1.0, z.z);
  CrossVectorD(&z, &y, &x);
  EXPECT_EQ(-1.0, z.z);
}

TEST(Projection, BuildersFollowTheirFormulas) {
  SetProjectionScreenSize(640, 480);
  Mat44D m;
  ASSERT_EQ(0, BuildPerspectiveMatrixD(&m, 3.14159265358979323846 / 2, 1.0, 101.0, -1));
  // With a right angle the scale is 1 / tan(45 degrees) = 1, and x is multiplied by 480 / 640 =
  // 0.75. Depth uses 101 / (101 - 1) = 1.01, and m[2][3] copies z into w, so after the divide z =
  // 1 gives 0 and z = 101 gives 1.
  EXPECT_NEAR(0.75, m.m[0][0], 1e-12);
  EXPECT_NEAR(1.0, m.m[1][1], 1e-12);
  EXPECT_NEAR(1.01, m.m[2][2], 1e-12);
  EXPECT_EQ(1.0, m.m[2][3]);
  EXPECT_NEAR(-1.01, m.m[3][2], 1e-12);
  EXPECT_EQ(0.0, m.m[3][3]);

  Mat44D untouched;
  std::memset(&untouched, 0x11, sizeof untouched);
  Mat44D copy = untouched;
  // Equal near and far planes would divide by zero, as would the zero angle below; both return -1
  // and leave the matrix alone.
  EXPECT_EQ(-1, BuildOrthoMatrixD(&copy, 10, 5, 5, 1));
  EXPECT_EQ(0, std::memcmp(&copy, &untouched, sizeof copy));
  EXPECT_EQ(-1, BuildPerspectiveMatrixD(&copy, 0.0, 1, 10, 1));
  EXPECT_EQ(0, std::memcmp(&copy, &untouched, sizeof copy));

  SetProjectionScreenSize(0, 480);  // default aspect 0.75
  ASSERT_EQ(0, BuildOrthoMatrixD(&m, 4.0, 0.0, 2.0, -1));
  // The height 4 gives a y scale of 2 / 4 = 0.5, and x takes that times 0.75. Depth is 1 / (2 -
  // 0).
  EXPECT_DOUBLE_EQ(0.375, m.m[0][0]);
  EXPECT_DOUBLE_EQ(0.5, m.m[1][1]);
  EXPECT_DOUBLE_EQ(0.5, m.m[2][2]);
  EXPECT_DOUBLE_EQ(0.0, m.m[3][2]);
  EXPECT_DOUBLE_EQ(1.0, m.m[3][3]);
  // A near plane off zero moves the depth range: near maps to 0, far to 1.
  ASSERT_EQ(0, BuildOrthoMatrixD(&m, 4.0, 1.0, 5.0, -1));
  EXPECT_DOUBLE_EQ(0.25, m.m[2][2]);
  EXPECT_DOUBLE_EQ(-0.25, m.m[3][2]);

  BuildViewportMatrixD(&m, 320, 240, 640, 480);
  // x from -1 to 1 maps to 0 to 640. The y scale is negative because screen rows count downwards:
  // y = 1 lands on row 0 and y = -1 on row 480.
  EXPECT_EQ(320.0, m.m[0][0]); EXPECT_EQ(-240.0, m.m[1][1]);
  EXPECT_EQ(320.0, m.m[3][0]); EXPECT_EQ(240.0, m.m[3][1]);
}

TEST(Projection, LookAtMapsTheEyeToTheOriginAndTargetOntoZ) {
  const Vec3D eye = {10, 20, -30}, target = {10, 20, 70}, up = {0, 1, 0};
  Mat44D m;
  BuildLookAtMatrixD(&m, &eye, &target, &up);
  double w;
  Vec3D out;
  TransformPointWD(&out, &w, &eye, 1.0, &m);
  EXPECT_NEAR(0, out.x, 1e-12); EXPECT_NEAR(0, out.y, 1e-12); EXPECT_NEAR(0, out.z, 1e-12);
  TransformPointWD(&out, &w, &target, 1.0, &m);
  // The target lies 70 - (-30) = 100 units ahead of the eye, and the view keeps distances
  // unscaled.
  EXPECT_NEAR(100, out.z, 1e-12);
  EXPECT_EQ(1.0, w);
  const Vec3D right = {11, 20, -30};
  TransformPointWD(&out, &w, &right, 1.0, &m);
  EXPECT_NEAR(1, out.x, 1e-12);  // left-handed: +x stays to the right
}

TEST(Transform, PointsDirectionsAndPlanes) {
  Mat44F m;
  SetIdentityMatrixF(&m);
  m.m[3][0] = 5; m.m[3][1] = 6; m.m[3][2] = 7; m.m[0][3] = 100;  // w column ignored
  const Vec3F v = {1, 2, 3};
  Vec3F out;
  TransformPointF(&out, &v, &m);
  EXPECT_EQ(6.0f, out.x); EXPECT_EQ(8.0f, out.y); EXPECT_EQ(10.0f, out.z);
  // A direction skips the translation row, so v comes back unchanged.
  TransformDirectionF(&out, &v, &m);
  EXPECT_EQ(1.0f, out.x); EXPECT_EQ(3.0f, out.z);

  double plane[4];
  const Vec3D p = {0, 5, 0}, n = {0, 2, 0}, none = {0, 0, 1e-5};
  BuildPlaneFromNormalD(plane, &p, &n);
  // The normal (0, 2, 0) is scaled to unit length first, then the last term is minus its dot
  // product with the point: -(1 x 5) = -5. A normal that is too short fills all four terms with
  // -1.
  EXPECT_EQ(1.0, plane[1]); EXPECT_EQ(-5.0, plane[3]);
  BuildPlaneFromNormalD(plane, &p, &none);
  for (double v4 : plane) EXPECT_EQ(-1.0, v4);
}
