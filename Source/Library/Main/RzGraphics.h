// The graphics front-end's public entry points: screen modes, draw settings,
// draw targets, graphs, queries, camera and lights.
//
// Handles: -4 is the front screen, -2 the back screen; other values are Graph
// handles. Functions return 0 on success and -1 on failure unless stated.
#pragma once

#include <cstdint>

#include "RzBaseImage.h"
#include "RzMath.h"

namespace ReRaz {

constexpr int32_t kScreenFront = -4;
constexpr int32_t kScreenBack = -2;

// ---- Screen mode ----
// 0, -1, or -2 when the mode fell back to 640 x 480 x 16.
int SetScreenModeRequest(int width, int height, int colorBits, int refreshRate);
int SetScreenModeChangeOption(int flag);
int GetScreenSize(int32_t* width, int32_t* height);
int GetRequestedScreenSize(int32_t* width, int32_t* height, int32_t* colorBits);
int GetScreenColorBitDepth();
int GetFullScreenResolutionMode();
int IsFullScreenScaledMode();
struct DisplayModeInfo {
  int32_t width;
  int32_t height;
  int32_t colorBits;
  int32_t refreshRate;
};
DisplayModeInfo GetDisplayModeInfo(int modeIndex, int displayIndex);
int GetDisplayModeCount(int displayIndex);

// ---- Draw settings ----
int SetBlendModeParam(int mode, int param);
int GetBlendModeParam(int32_t* mode, int32_t* param);
int SetAlphaTestMode(int mode, int param);
int SetBrightColor(int red, int green, int blue);
int SetAddedDrawColor(int red, int green, int blue);
int GetDrawAddColor(int32_t* red, int32_t* green, int32_t* blue);
int SetDrawFilterMode(int mode);
int SetFogOnOff(int flag);
int SetTextureAddressModeUV(int u, int v, int stage);
int SetDrawSamplerOverride(int value);
int SwitchLighting(int flag);
int SetDrawClipRect(int left, int top, int right, int bottom);
int SetDrawTarget(int32_t handle);
int32_t GetDrawTargetHandle();
int SetRenderTargetToSlot(int slot, int32_t handle, int surface, int level);
// Mode 0 takes p1 (0..255), mode 1 takes p1 and p2; above 2 is refused.
int SelectBlendGraph(int32_t graph, int mode, int p1 = 0, int p2 = 0);
int SelectBlendGraphTwoParams(int32_t graph, int p1, int p2);
int SetTransparentColorKey(int red, int green, int blue);
int GetTransparentColorKey(int32_t* red, int32_t* green, int32_t* blue);
// Before engine start only.
int SetWaitVSync(int flag);
int GetWaitVSync();
int SetHardwareRenderingWanted(int flag);
int IsHardwareRenderingUsable();
int SetGraphCreateOption(int flag);
int GetGraphCreateOption();
int GetNoHalfPixelOffset();
int GetShaderVersionLevel();
int ClearDrawTarget(const int32_t* rect);  // left, top, right, bottom, or null

// ---- Graphs ----
int IsGraphHandleValid(int32_t graph);
int32_t CreateDrawableGraph(int width, int height, int alphaFlag);
int32_t CreateSubRectGraph(int x, int y, int width, int height, int32_t sourceGraph);
int32_t CreateGraphFromBaseImage(const BaseImage* image, const BaseImage* alphaImage, int noWait);
int FillGraph(int32_t graph, int red, int green, int blue, int alpha, int noWait);
int CopyDrawScreenRectToGraph(int x1, int y1, int x2, int y2, int32_t graph);
int QueryGraphSize(int32_t handle, int32_t* width, int32_t* height);
int QueryGraphTextureSize(int32_t handle, int32_t* width, int32_t* height);
// The raw pixel of the draw target, or -1 (0xFFFFFFFF) outside it.
uint32_t GetDrawScreenPixel(int x, int y);
int SetDeleteGraphOnDeviceLost(int32_t graph, int flag);
int SetGraphLostFlagPointer(int32_t graph, int32_t* flag);
using GraphRestoreHook = int (*)();
int SetGraphRestoreHook(GraphRestoreHook hook);
int HasGraphRestoreHook();

// ---- Camera and 3D view ----
int SetWorldMatrix(const Mat44D* matrix);
int SetViewMatrix(const Mat44D* matrix);
int SetProjectionMatrix(const Mat44D* matrix);
int SetCameraPositionTargetUp(Vec3D position, Vec3D target, Vec3D up);
int SetCameraScreenCenter(double x, double y);
Vec3D ScreenToWorldPos(Vec3D screen);
Vec3D WorldToScreenPos(Vec3D world);

// ---- Lights ----
int32_t CreateDirectionalLight(Vec3F direction);
int DeleteLight(int32_t light);

}  // namespace ReRaz
