// The draw state every draw reads, the camera and 3D view state, the saved
// draw settings and the light table. The renderers read these records through
// the view (RzGraphicsView.h); the records themselves are RzGraphicsRecords.h.
#pragma once

#include <cstdint>

#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Graphics/RzGraphicsRecordTypes.h"
#include "Core/RzMath.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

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
