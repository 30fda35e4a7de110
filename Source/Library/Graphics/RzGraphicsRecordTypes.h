// The types of the front-end's graphics records (RzGraphicsRecords.h) and of
// the view the renderers read (RzGraphicsView.h): the draw state, the camera,
// the draw settings, the screen settings, the graphics system and the mask.
// A leaf, so the records and the view need none of the modules that own them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/RzMath.h"
#include "Graphics/RzGraphics.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

// A software-renderer memory image; opaque to the front-end.
struct MemImg;

// ---- Draw state and camera (RzGraphicsState.h) ----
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

// ---- Screen settings and the graphics system (RzDisplay.h) ----
struct ScreenSettings {
  int32_t requestedWidth, requestedHeight;
  int32_t width, height;  // 640 x 480 where the request is 0
  int32_t colorBits;      // 0 unset (16)
  int32_t refreshRate;    // 0 any
  int32_t fullScreenResolutionMode;
  DisplayModeInfo displayMode;  // what full screen uses
  int32_t fitLeft, fitTop, fitRight, fitBottom;
  int32_t fitDesktopWidth, fitDesktopHeight, fitWidth, fitHeight;
  int32_t emulate320x240;
  int32_t emulate320x240Present;
  int32_t previousWidth, previousHeight;
  int32_t modeChangeOption;  // 1: the back-end reset path
  // A partial present shows only this part of the screen, stretched over the
  // window (clamped to the screen when used).
  PixelRect presentRect;
  int32_t presentRectSet;
  int32_t fullScreenScaleFilter;  // 1: point, else linear
};

struct GraphicsSystemState {
  int32_t initialized;
  int32_t ending;
  int32_t modeChangeInProgress;
  int32_t presentDuringStart;
  int64_t lastPresentTime;
  int64_t previousPresentTime;
  // The software screen images: screen, auxiliary, two text work images.
  MemImg* screenImages[4];
  void* workBuffers[3];
  size_t workBufferSizes[3];
};

// ---- Mask (RzMask.h) ----
struct MaskState {
  int32_t initialized;
  int32_t enabled;       // the draw-settings reset sets it
  int32_t inEffect;      // enabled and a mask screen exists: stays 0
  int32_t screenExists;  // stays 0
  uint8_t* bitmap;       // never allocated
  int32_t bitmapWidth, bitmapHeight, bitmapPitch;
  MemImg* screenImage;  // never made
  int32_t nesting;      // open draw brackets
  int32_t pendingRect;  // set through NoticeMaskRectPending
};

}  // namespace ReRaz
