// The 3D transform chain: world, view, projection and viewport matrices, their
// products, the billboard matrix, the view frustum, the camera and the
// conversions between screen and world positions.
#include <cmath>

#include "Core/RzBase.h"
#include "Graphics/RzGraphicsRecords.h"
#include "Graphics/RzGraphicsState.h"

namespace ReRaz {

namespace {

// Builds a state that is usable before any setter runs: with world, view, projection, viewport and
// their products all identity, a conversion made that early returns its input instead of dividing
// by a zero w.
CameraState MakeInitialCamera() {
  CameraState c{};
  Mat44D identity;
  SetIdentityMatrixD(&identity);
  Mat44F identityF;
  SetIdentityMatrixF(&identityF);
  c.world = c.view = c.projection = c.viewport = c.projectionSource = c.userProjection = identity;
  c.worldF = c.viewF = c.projectionF = c.viewportF = identityF;
  c.worldView = c.viewProjViewport = c.combined = c.combinedInverse = c.billboard = identity;
  c.combinedF = c.combinedInverseF = c.billboardF = c.projection2DF = c.textureTransformF = identityF;
  c.nearZ = 10.0;
  c.farZ = 10000.0;
  c.aspectFactor = 1.0;
  // The angle is in radians and goes through float on purpose of value: it holds about 1.04719758
  // where the double quotient would be 1.04719755, so dropping the inner cast changes the
  // projection slightly.
  c.fieldOfView = (double)(float)(3.14159265358979323846 / 3.0);
  c.orthoSize = 1.0;
  c.drawSizeFactor = 1.0f;
  return c;
}

constexpr double kPi = 3.14159265358979323846;

Vec3D Sub(const Vec3D& a, const Vec3D& b) { return Vec3D{a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec3D Cross(const Vec3D& a, const Vec3D& b) {
  Vec3D out;
  CrossVectorD(&out, &a, &b);
  return out;
}

// The normal must point into the view volume, because IsBoundingBoxInView counts a negative plane
// value as outside.
void SetPlane(int index, const Vec3D& point, const Vec3D& normal) {
  BuildPlaneFromNormalD(g_Camera.frustumPlanes[index], &point, &normal);
}

enum Matrix { kWorld, kView, kViewport };

// The common tail of the matrix setters.
void StoreMatrix(Matrix which, const Mat44D& matrix, const Mat44F& matrixF) {
  CameraState& c = g_Camera;
  // Vertices already queued belong to the old matrix, so they are flushed before it is replaced.
  Graphics_Hardware_FlushVertexBatch(0);
  switch (which) {
    case kWorld:
      c.world = matrix;
      c.worldF = matrixF;
      break;
    case kView:
      c.view = matrix;
      c.viewF = matrixF;
      break;
    case kViewport:
      c.viewport = matrix;
      c.viewportF = matrixF;
      break;
  }
  // RecomputeCameraMatrices returns at once while this flag is set, so it has to be cleared before
  // the call or the products and frustum would stay stale.
  c.combinedValid = 0;
  RecomputeCameraMatrices();
  if (!IsHardwareInUse()) return;
  switch (which) {
    case kWorld:
      Graphics_Hardware_SetWorldMatrix(&c.worldF);
      c.worldSent = 1;
      break;
    case kView:
      Graphics_Hardware_SetViewMatrix(&c.viewF);
      c.viewSent = 1;
      break;
    case kViewport:
      // The renderers take the viewport from the front end with the
      // projection: send the projection in force again, never the viewport
      // in its place (that left 3D draws off screen after a restore).
      Graphics_Hardware_SetProjectionMatrix(c.mode2D ? &c.projection2DF : &c.projectionF);
      c.viewSent = 1;
      break;
  }
}

// Both precisions are stored from one source: the caller's doubles are kept exactly and only the
// float copy is rounded.
void StoreDouble(Matrix which, const Mat44D* matrix) {
  Mat44F f;
  ConvertMatrixDoubleToFloat(&f, matrix);
  StoreMatrix(which, *matrix, f);
}

// The caller's floats are stored as given, with no trip through double and back.
void StoreFloat(Matrix which, const Mat44F* matrix) {
  Mat44D d;
  ConvertMatrixFloatToDouble(&d, matrix);
  StoreMatrix(which, d, *matrix);
}

}  // namespace

CameraState g_Camera = MakeInitialCamera();

int SetWorldMatrix(const Mat44D* matrix) {
  StoreDouble(kWorld, matrix);
  return 0;
}

int SetWorldMatrixFloat(const Mat44F* matrix) {
  StoreFloat(kWorld, matrix);
  return 0;
}

int SetViewMatrix(const Mat44D* matrix) {
  StoreDouble(kView, matrix);
  return 0;
}

int SetViewMatrixFloat(const Mat44F* matrix) {
  StoreFloat(kView, matrix);
  return 0;
}

int SetViewportMatrix(const Mat44D* matrix) {
  StoreDouble(kViewport, matrix);
  return 0;
}

// Mode 2 stops RecomputeProjectionMatrix from building over the given matrix. It stays in force
// until SetProjectionMode selects mode 0 or 1.
int SetProjectionMatrix(const Mat44D* matrix) {
  CameraState& c = g_Camera;
  c.projectionMode = 2;
  c.projectionSource = *matrix;
  c.userProjection = *matrix;
  return RecomputeProjectionMatrix();
}

// Rebuilds the projection from the stored settings, perspective in mode 0 and orthographic in mode
// 1, then applies it. If the target width is not positive or the builder fails, the previous
// source matrix is applied again.
int RecomputeProjectionMatrix() {
  CameraState& c = g_Camera;
  const DrawState& s = g_DrawState;
  if (c.projectionMode != 2 && s.drawTargetWidth > 0) {
    // Height over width, so a 640 by 480 target with factor 1.0 gives 0.75. The width test above
    // keeps the division from meeting zero.
    const double aspect = (double)s.drawTargetHeight / (double)s.drawTargetWidth * c.aspectFactor;
    Mat44D built;
    int result = -1;
    if (c.projectionMode == 0) {
      result = BuildPerspectiveMatrixD(&built, c.fieldOfView, c.nearZ, c.farZ, aspect);
    } else if (c.projectionMode == 1) {
      result = BuildOrthoMatrixD(&built, c.orthoSize, c.nearZ, c.farZ, aspect);
    }
    if (result == 0) c.projectionSource = built;
  }
  const Mat44D source = c.projectionSource;
  return SetProjectionMatrixInternal(&source);
}

// Applies a projection without touching projectionSource. With hardware in use it also ends 2D
// mode, since the 3D projection replaces the 2D one in the renderer.
int SetProjectionMatrixInternal(const Mat44D* matrix) {
  CameraState& c = g_Camera;
  Graphics_Hardware_FlushVertexBatch(0);
  c.projection = *matrix;
  ConvertMatrixDoubleToFloat(&c.projectionF, matrix);
  c.combinedValid = 0;
  RecomputeCameraMatrices();
  if (IsHardwareInUse()) {
    Graphics_Hardware_FlushVertexBatch(0);
    c.mode2D = 0;
    c.projectionSent = 1;
    Graphics_Hardware_SetProjectionMatrix(&c.projectionF);
  }
  return 0;
}

int SetProjectionMode(int mode) {
  g_Camera.projectionMode = mode;
  return RecomputeProjectionMatrix();
}

// The value is stored even when the current mode does not use it, and takes effect once mode 0 is
// selected.
int SetProjectionFieldOfView(double fov) {
  g_Camera.fieldOfView = fov;
  return RecomputeProjectionMatrix();
}

int SetProjectionOrthoSize(double size) {
  g_Camera.orthoSize = size;
  return RecomputeProjectionMatrix();
}

int SetProjectionNearFar(double nearZ, double farZ) {
  g_Camera.nearZ = nearZ;
  g_Camera.farZ = farZ;
  return RecomputeProjectionMatrix();
}

int SetProjectionAspectFactor(double factor) {
  g_Camera.aspectFactor = factor;
  return RecomputeProjectionMatrix();
}

// Products are built in the order world, view, projection, viewport, so combined takes a point
// straight to screen coordinates. The frustum follows from the inverse of that product.
void RecomputeCameraMatrices() {
  CameraState& c = g_Camera;
  if (c.combinedValid) return;
  MultiplyMatrixD(&c.worldView, &c.world, &c.view);
  MultiplyMatrixD(&c.viewProjViewport, &c.view, &c.projection);
  MultiplyMatrixD(&c.viewProjViewport, &c.viewProjViewport, &c.viewport);
  MultiplyMatrixD(&c.combined, &c.world, &c.viewProjViewport);
  ConvertMatrixDoubleToFloat(&c.combinedF, &c.combined);
  c.billboard = Mat44D{};
  for (int row = 0; row < 3; ++row) {
    // Transposing the view's 3 by 3 part inverts its rotation, so a billboard turned by it faces
    // the camera.
    for (int column = 0; column < 3; ++column) c.billboard.m[row][column] = c.view.m[column][row];
  }
  ConvertMatrixDoubleToFloat(&c.billboardF, &c.billboard);
  c.combinedValid = 1;
  // The old inverse must be dropped before the corners are computed below: the first
  // ScreenToWorldPos call then inverts the new product and the other seven reuse it.
  c.combinedInverseValid = 0;

  const PixelRect& area = g_DrawState.drawArea;
  // An empty draw area has no frustum. With all-zero planes no corner tests negative, so
  // IsBoundingBoxInView answers 0 for every box.
  if (area.right - area.left == 0 || area.bottom - area.top == 0) {
    for (Vec3D& corner : c.frustumCorners) corner = Vec3D{0, 0, 0};
    for (auto& plane : c.frustumPlanes) plane[0] = plane[1] = plane[2] = plane[3] = 0;
    return;
  }
  const float* f = g_DrawState.drawAreaF;
  const double xs[2] = {f[0], f[2]};
  const double ys[2] = {f[1], f[3]};
  Vec3D* p = c.frustumCorners;
  // Bit 0 of the index picks left or right, bit 1 top or bottom, bit 2 depth 0 or 1. Index 6 is
  // therefore left, bottom, far.
  for (int i = 0; i < 8; ++i) p[i] = ScreenToWorldPos(Vec3D{xs[i & 1], ys[(i >> 1) & 1], (double)(i >> 2)});
  // The operand order decides which way each normal points. Here edges (0,0,1) and (0,-1,0) give
  // (1,0,0), from the left plane into the view; swapping them would reverse the test.
  SetPlane(0, p[0], Cross(Sub(p[4], p[0]), Sub(p[2], p[0])));  // left
  SetPlane(1, p[1], Cross(Sub(p[3], p[1]), Sub(p[5], p[1])));  // right
  SetPlane(2, p[2], Cross(Sub(p[6], p[2]), Sub(p[3], p[2])));  // bottom
  SetPlane(3, p[0], Cross(Sub(p[1], p[0]), Sub(p[4], p[0])));  // top
  SetPlane(4, p[0], Cross(Sub(p[2], p[0]), Sub(p[1], p[0])));  // near
  SetPlane(5, p[4], Cross(Sub(p[5], p[4]), Sub(p[6], p[4])));  // far
}

// The given up vector need not be square to the view direction, but must not be parallel to it.
// For direction (0,0,1) and up (0,1,1), side is (-1,0,0) and the corrected up is (0,1,0).
int SetCameraPositionTargetUp(Vec3D position, Vec3D target, Vec3D up) {
  CameraState& c = g_Camera;
  c.position = position;
  c.target = target;
  const Vec3D direction = Sub(target, position);
  const Vec3D side = Cross(direction, up);
  const Vec3D corrected = Cross(side, direction);
  NormalizeVectorD(&c.up, &corrected);
  Mat44D view;
  BuildLookAtMatrixD(&view, &position, &target, &c.up);
  // Must precede ExtractCameraVectorsFromView, which reads the angles from the stored view.
  SetViewMatrix(&view);
  c.cameraView = view;
  ExtractCameraVectorsFromView();
  return 0;
}

// The target size is read at this call, so the viewport matrix keeps that size until it is set
// again.
int SetCameraScreenCenter(double x, double y) {
  CameraState& c = g_Camera;
  c.screenCenterX = x;
  c.screenCenterY = y;
  const float width = (float)g_DrawState.drawTargetWidth * c.drawSizeFactor;
  const float height = (float)g_DrawState.drawTargetHeight * c.drawSizeFactor;
  Mat44D viewport;
  BuildViewportMatrixD(&viewport, x, y, width, height);
  return SetViewportMatrix(&viewport);
}

// Recovers the three angles, in radians, from whatever view matrix is stored, undoing one rotation
// at a time.
void ExtractCameraVectorsFromView() {
  CameraState& c = g_Camera;
  const auto& m = c.view.m;
  double h, v, t;
  // Here the horizontal and twist rotations share an axis and cannot be told apart, so horizontal
  // is fixed at 0 and twist takes the whole turn.
  if (std::fabs(m[0][2]) < 1e-8 && std::fabs(m[2][2]) < 1e-8) {
    // Looking straight up or down.
    h = 0.0;
    if (m[1][2] >= 0.0) {
      v = -kPi / 2;
      t = std::atan2(-m[0][1], -m[2][1]);
    } else {
      v = kPi / 2;
      t = std::atan2(-m[0][1], m[2][1]);
    }
  } else {
    double s, co;
    // A negative value means the camera is upside down. The heading is taken from the opposite
    // direction and the vertical angle goes past a quarter turn: with m[1][2] at 0 it comes out as
    // pi.
    if (m[1][1] < 0.0) {
      h = std::atan2(-m[0][2], -m[2][2]);
      SinCosD(-h, &s, &co);
      const double r = -(co * m[2][2] - s * m[0][2]);
      v = m[1][2] > 0.0 ? -std::atan2(r, m[1][2]) - kPi / 2 : std::atan2(r, -m[1][2]) + kPi / 2;
    } else {
      h = std::atan2(m[0][2], m[2][2]);
      SinCosD(-h, &s, &co);
      v = std::atan2(-m[1][2], co * m[2][2] - s * m[0][2]);
    }
    // Turning the first column back by the horizontal and then the vertical angle leaves only the
    // twist.
    const double p = co * m[2][0] - s * m[0][0];
    const double q = s * m[2][0] + co * m[0][0];
    double s2, c2;
    SinCosD(-v, &s2, &c2);
    t = std::atan2(c2 * m[1][0] - p * s2, q);
  }
  c.horizontalAngle = h;
  c.verticalAngle = v;
  c.twistAngle = t;
}

// Screen z is depth, 0 at the near plane and 1 at the far one. The combined matrix includes world,
// so the result is in coordinates from before the world matrix is applied.
Vec3D ScreenToWorldPos(Vec3D screen) {
  CameraState& c = g_Camera;
  if (!c.combinedInverseValid) {
    Mat44D inverse;
    // On failure the valid flag stays clear, so the next call tries the inversion again.
    if (InvertMatrixD(&inverse, &c.combined) != 0) return Vec3D{-1, -1, -1};
    c.combinedInverse = inverse;
    ConvertMatrixDoubleToFloat(&c.combinedInverseF, &inverse);
    c.combinedInverseValid = 1;
  }
  Vec3D out;
  double w;
  TransformPointWD(&out, &w, &screen, 1.0, &c.combinedInverse);
  return Vec3D{out.x / w, out.y / w, out.z / w};
}

// Uses the same matrix that ScreenToWorldPos inverts, so the two undo each other apart from
// rounding. The returned z is the depth.
Vec3D WorldToScreenPos(Vec3D world) {
  Vec3D out;
  double w;
  TransformPointWD(&out, &w, &world, 1.0, &g_Camera.combined);
  return Vec3D{out.x / w, out.y / w, out.z / w};
}

// Returns 1 when the box is certainly outside and 0 when it may be visible. It takes eight corners
// as 24 floats in x, y, z order.
int IsBoundingBoxInView(const float* corners) {
  static const int kBits[6] = {2, 1, 8, 4, 32, 16};  // left, right, bottom, top, near, far
  int common = 0x3F;
  for (int i = 0; i < 8; ++i) {
    const double x = corners[i * 3], y = corners[i * 3 + 1], z = corners[i * 3 + 2];
    int mask = 0;
    for (int plane = 0; plane < 6; ++plane) {
      const double* p = g_Camera.frustumPlanes[plane];
      if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0) mask |= kBits[plane];
    }
    if (mask == 0) return 0;
    // Only planes that every corner lies outside survive. Masks 2 and 10 leave 2, so the box is
    // rejected; masks 2 and 1 leave 0, since the box may span the view.
    common &= mask;
  }
  return common != 0 ? 1 : 0;
}

}  // namespace ReRaz
