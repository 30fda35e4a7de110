// 3-vectors and 4x4 matrices in float and double. Matrices are m[row][column],
// vectors are rows multiplied from the left (v x M), the translation is row 3.
// Outputs come first; functions return 0 unless stated otherwise.
#pragma once

#include <cstdint>

namespace ReRaz {

struct Vec3F { float x, y, z; };
struct Vec3D { double x, y, z; };
struct Mat44F { float m[4][4]; };
struct Mat44D { double m[4][4]; };

int SetIdentityMatrixF(Mat44F* out);
int SetIdentityMatrixD(Mat44D* out);
int ConvertMatrixDoubleToFloat(Mat44F* out, const Mat44D* in);
int ConvertMatrixFloatToDouble(Mat44D* out, const Mat44F* in);
int MultiplyMatrixF(Mat44F* out, const Mat44F* a, const Mat44F* b);  // out may be a or b
int MultiplyMatrixD(Mat44D* out, const Mat44D* a, const Mat44D* b);
int TransposeMatrixF(Mat44F* out, const Mat44F* in);                   // out may be in
// -1, output untouched, when |determinant| < 1e-7.
int InvertMatrixF(Mat44F* out, const Mat44F* in);
int InvertMatrixD(Mat44D* out, const Mat44D* in);

int BuildLookAtMatrixD(Mat44D* out, const Vec3D* eye, const Vec3D* target, const Vec3D* up);
// A negative aspect takes the default aspect (screen height / width, or 0.75).
int BuildOrthoMatrixD(Mat44D* out, double size, double nearZ, double farZ, double aspect);
int BuildPerspectiveMatrixD(Mat44D* out, double fov, double nearZ, double farZ, double aspect);
int BuildViewportMatrixD(Mat44D* out, double x, double y, double width, double height);
int BuildPlaneFromNormalD(double plane[4], const Vec3D* point, const Vec3D* normal);
void SetProjectionScreenSize(int32_t width, int32_t height);

Vec3F* NormalizeVectorF(Vec3F* out, const Vec3F* in);
float VectorLengthF(const Vec3F* v);
float DotVectorF(const Vec3F* a, const Vec3F* b);
int NormalizeVectorD(Vec3D* out, const Vec3D* in);
int CrossVectorD(Vec3D* out, const Vec3D* a, const Vec3D* b);
int SubtractVectorD(Vec3D* out, const Vec3D* a, const Vec3D* b);
int TransformPointF(Vec3F* out, const Vec3F* v, const Mat44F* m);
int TransformDirectionF(Vec3F* out, const Vec3F* v, const Mat44F* m);
int TransformPointWD(Vec3D* outXyz, double* outW, const Vec3D* v, double w, const Mat44D* m);

}  // namespace ReRaz
