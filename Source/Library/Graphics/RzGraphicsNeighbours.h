// What the graphics front-end calls in the modules around it.
//
// The window layer hands in its services as a table (it installs them when
// the main window is set up; tests install their own). The other neighbours
// are plain functions.
#pragma once

#include <cstdint>

#include "Core/RzBase.h"
#include "Image/RzBaseImage.h"

namespace ReRaz {

struct GraphRecord;

// ---- Window layer ----
struct GraphicsWindowServices {
  // The main window (HWND), null while it does not exist.
  void* (*GetMainWindow)();
  // 1 while the window is active.
  int (*IsWindowActive)();
  // Idles while the window is inactive and no activation is being handled.
  int (*WaitWhileWindowInactive)();
  // 0 before start-up, 1 while starting, 2 running.
  int (*GetEngineRunState)();
  // 1 in full-screen mode.
  int (*IsFullScreen)();
  int (*ApplyWindowStyle)(int flag);
  int (*PumpWindowMessages)();
  int (*UpdateDragAcceptFiles)();
};

// Null (the default) answers: no window, active, running state 0, windowed.
void SetGraphicsWindowServices(const GraphicsWindowServices* services);
const GraphicsWindowServices* GetGraphicsWindowServices();
void* GetGraphicsMainWindow();
int IsGraphicsWindowActive();
void WaitGraphicsWindowActive();
int GetEngineRunState();
int IsGraphicsFullScreen();
void ApplyGraphicsWindowStyle(int flag);
void PumpGraphicsWindowMessages();
void UpdateGraphicsDragAcceptFiles();

// ---- 3D models (RzModel.h) and Live2D ----
int DeleteAllLive2DModels();

// ---- Movie playback ----
int UpdateMovieFrame(int32_t movie, int flag);

// ---- Screen flip and present ----
int FlipScreenCore();
int FlipScreenEntry();
int PresentScreen();

// ---- Graph restore after device loss ----
// The reference-counted copy of a graph's source.
struct GraphRestoreSource;
// Makes the graph keep source (null: none), releasing the one it kept.
int KeepGraphRestoreSource(GraphRecord* graph, GraphRestoreSource* source);
// The new sub-rectangle graph shares its source graph's restore source.
int KeepSubRectRestoreSource(GraphRecord* graph, GraphRecord* sourceGraph);
int ReloadGraphFromImageData(int32_t graph, const BaseImage* image, const BaseImage* alphaImage);
int DeleteDeviceLostGraphs();
int RunGraphRestore();
int RestoreGraphsAfterDeviceLoss();
// The file name a graph was loaded from, or null.
const WChar* GetGraphRestoreFileName(const GraphRestoreSource* source);

// ---- Drawing ----
int FillGraphByDrawing(int32_t graph, int x, int y, int width, int height, int r, int g, int b, int a);
int FreeVertexArrayWorkBuffer();

// ---- Shader, buffer and shadow-map handles ----
// The graph bound to a user shader texture slot (0..15), -1 when none.
int32_t GetUserShaderTextureSlot(int slot);
// 0 with the size of a valid ShadowMap handle, else -1.
int QueryShadowMapSize(int32_t handle, int32_t* width, int32_t* height);

}  // namespace ReRaz
