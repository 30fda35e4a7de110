// The draw state every draw reads, the camera and 3D view state, the saved
// draw settings and the light table. The renderers read these records through
// the view (RzGraphicsView.h); the records themselves are RzGraphicsRecords.h.
#pragma once

#include <cstdint>

#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Core/RzMath.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

constexpr int kRenderTargetSlots = 8;
constexpr int kSamplerStages = 16;

struct DepthSettings {
  int32_t enable;
  int32_t writeEnable;
  int32_t compareFunction;
  int32_t bias;
};

struct MaterialParams {
  float diffuse[4];
  float ambient[4];
  float specular[4];
  float emissive[4];
  float power;
};

struct DrawState {
  int32_t drawTarget[kRenderTargetSlots];  // -1 unused (slots above 0)
  int32_t drawTargetSurface[kRenderTargetSlots];
  int32_t drawTargetMipLevel[kRenderTargetSlots];
  int32_t drawTargetWidth;
  int32_t drawTargetHeight;
  PixelRect requestedDrawArea;
  PixelRect drawArea;  // ordered and clamped to the target
  float drawAreaF[4];
  int32_t drawAreaEmpty;
  int32_t drawAreaApplied;  // the renderer sets it once it applied the area
  Mat44D screenMatrix2D;
  Mat44D screenMatrix2DInverse;
  Mat44F screenMatrix2DF;
  Mat44F screenMatrix2DInverseF;
  int32_t blendMode;
  int32_t blendParam;     // 0..255
  int32_t alphaTestMode;  // -1 the renderer's default
  int32_t alphaTestParam;
  int32_t drawFilterMode;  // 0 nearest, 1 linear, 2 anisotropic
  uint32_t drawBright;     // 0x00RRGGBB
  int32_t addColor[3];
  float addColorF[4];
  int32_t fogEnable;
  int32_t fogMode;
  uint32_t fogColor;
  float fogStart;
  float fogEnd;
  int32_t textureAddressU[kSamplerStages];
  int32_t textureAddressV[kSamplerStages];
  int32_t textureAddressW[kSamplerStages];
  int32_t samplerOverride;
  int32_t blendGraph;  // -1 none
  int32_t blendGraphMode;
  int32_t blendGraphParam[2];
  int32_t lightingOff;
  int32_t lightsChanged;
  int32_t stateDirty;
  int32_t maxAnisotropy;
  int32_t cullMode;  // 0 none, 1 back, 2 front
  int32_t fillMode;
  int32_t backgroundColor[4];  // red, green, blue, alpha
  int32_t backgroundColorSet;
  float drawDepth2D;
  DepthSettings depth2D;
  DepthSettings depth3D;
  MaterialParams material;
  int32_t materialChanged;
  int32_t depthBufferGraph;  // -2: the screen's
  // Read by the renderers, set by the modules that own them (image draws,
  // shaders and shadow maps); 0 until then.
  int32_t blendValues[7];
  float materialAdjust[4];
  int32_t ignoreVertexDiffuse;
  int32_t ignoreVertexSpecular;
  int32_t specularOff;
  int32_t blendPositionX, blendPositionY, blendPositionMode;
  int32_t renderTargetsInUse;
  int32_t shadowMaps[3];
  int32_t shadowMapCount;
  int32_t shadowMapTarget;
  int32_t alphaTarget;  // kept by the renderer
  Mat44F screenAdjustMatrixF;
};

// The settings kept beside the draw state (they survive its reset).
struct DrawSettingsAside {
  int32_t waitVSyncOff;
  int32_t hardwareRefused;
  uint32_t transparentColorKey;  // 0x00RRGGBB
  int32_t graphCreateOptionInverted;
  GraphRestoreHook restoreHook;  // null: the built-in restore
  int32_t createColorBits;       // creation colour depth of new graphs, 0 the screen's
  int32_t createAlphaTest;       // alpha testing of new graphs
};

// The 3D transform chain and camera.
struct CameraState {
  Mat44D world, view, projection, viewport;
  Mat44F worldF, viewF, projectionF, viewportF;
  Mat44D projectionSource;  // the user matrix in mode 2, else the one last built
  Mat44D userProjection;
  Mat44D worldView, viewProjViewport, combined, combinedInverse, billboard;
  Mat44F combinedF, combinedInverseF, billboardF;
  int32_t combinedValid;
  int32_t combinedInverseValid;
  Vec3D frustumCorners[8];
  double frustumPlanes[6][4];  // left, right, bottom, top, near, far
  int32_t projectionMode;      // 0 perspective, 1 orthographic, 2 user matrix
  double fieldOfView;
  double orthoSize;
  double nearZ;
  double farZ;
  double aspectFactor;
  // The camera block.
  Vec3D position, target, up;
  double horizontalAngle, verticalAngle, twistAngle;
  Mat44D cameraView;
  double screenCenterX, screenCenterY;
  float drawSizeFactor;
  // Mode flags and the matrices sent with them.
  Mat44F projection2DF;
  int32_t mode2D;
  int32_t current3D;
  int32_t worldSent, viewSent, projectionSent, textureTransformSent;
  int32_t textureTransformStage;
  Mat44F textureTransformF;
};

// ---- Draw state (setters in RzGraphics.h) ----
// Flushes the vertex batch, then the pending model draw.
void FlushDrawBatch();
// Idles while the window is inactive.
void WaitWhileInactive();
// Resets the slots above 0 to -1 (with hardware, also on the renderer).
void ClearExtraRenderTargetSlots();

// ---- Camera and 3D view ----
int SetWorldMatrixFloat(const Mat44F* matrix);
int SetViewMatrixFloat(const Mat44F* matrix);
int SetViewportMatrix(const Mat44D* matrix);
int SetProjectionMatrixInternal(const Mat44D* matrix);
int RecomputeProjectionMatrix();
void RecomputeCameraMatrices();
void ExtractCameraVectorsFromView();
// 1 when the box (eight corners, x y z each) lies wholly outside the view.
int IsBoundingBoxInView(const float* corners);
// Projection parameters: each stores its value and recomputes.
int SetProjectionMode(int mode);
int SetProjectionFieldOfView(double fov);
int SetProjectionOrthoSize(double size);
int SetProjectionNearFar(double nearZ, double farZ);
int SetProjectionAspectFactor(double factor);

// ---- Draw settings as a whole ----
struct SavedDrawSettings {
  int32_t hardwareRendering;
  int32_t reserved;
  int32_t backgroundColor[4];
  int32_t blendMode, blendParam, drawFilterMode;
  int32_t waitVSync;
  int32_t drawTarget;
  Mat44D view, projection, viewport, world;
  int32_t projectionMode;
  double fieldOfView, orthoSize, nearZ, farZ, aspectFactor;
  Mat44D userProjection;
  int32_t drawArea[4];
  int32_t addressU[kSamplerStages], addressV[kSamplerStages], addressW[kSamplerStages];
  int32_t maxAnisotropy, cullMode;
};

void BeginDraw2D();
void BeginDraw3D(int skipWorld);
int RefreshFogEnable();
int SetTextureTransformDirect(int stage, const Mat44F* matrix, int index);
int SetDeviceWorldMatrixDirect(const Mat44F* matrix);
int SaveDrawSettings(SavedDrawSettings* record);
int RestoreDrawSettings(const SavedDrawSettings* record);
int ResetDrawSettingsToDefault();
int ResetDrawAreaForTarget(int32_t handle);
int SelectBlendGraphCore(int32_t graph, int mode, const int32_t* params);
int PrepareShaderTextureSlots();
int SetBackgroundColor(int red, int green, int blue, int alpha);

// ---- Lights ----
constexpr int kMaxLights = 4096;
constexpr int32_t kLightHandleType = 11;

struct LightRecord {
  uint32_t checkNumber;
  int32_t handle;
  LightParams params;
  int32_t hardwareIndex;  // -1 before the first push
  int32_t enabled;
  int32_t changed;
  int32_t castsShadow[3];  // per shadow-map slot
};
static_assert(sizeof(LightRecord) == 136, "LightRecord layout");

int32_t AllocateLightRecord();
int DeleteAllLights();
int ApplyLightsToDevice();
// The next ApplyLightsToDevice sends every enabled light, changed or not (a new device holds none).
void ForceLightsResend();
int SetLightEnable(int32_t light, int flag);
int32_t GetDefaultLight();
// The default light of the draw-settings reset: directional, towards (1, -1, 1).
int32_t CreateDefaultLight();
// Deletes the default light and forgets it (graphics end).
int DeleteDefaultLight();
// The live record of a light handle, or null.
LightRecord* GetLightRecord(int32_t light);
int GetLightCount();
// The table slot of each light pushed to hardware index i (i < 256), -1 past the end.
int GetLightHardwareOrderSlot(int hardwareIndex);

}  // namespace ReRaz
