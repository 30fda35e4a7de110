// The graphics front-end's public entry points: screen modes, draw settings,
// draw targets, graphs, queries, camera and lights.
//
// Handles: -4 is the front screen, -2 the back screen; other values are Graph
// handles. Functions return 0 on success and -1 on failure unless stated.
#pragma once

#include <cstdint>

#include "Image/RzBaseImage.h"
#include "Core/RzMath.h"
#include "Image/RzPixelConvert.h"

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
// 1 while a 320 x 240 screen is shown doubled in a 640 x 480 window (its
// creation failed at start-up).
int GetWindow640x480Setting();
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
// The blend modes the renderers tell apart by number; the others are rows of
// their blend tables alone.
enum DrawBlendMode : int32_t {
  kDrawBlendNone = 0,
  kDrawBlendAlpha = 1,
  kDrawBlendSubtract = 3,
  kDrawBlendMultiply = 4,
  // An add between two inverting boxes: the subtract of a device without
  // blend operations.
  kDrawBlendAddOntoInverted = 5,
  kDrawBlendDestinationKept = 8,
  kDrawBlendInvertedSource = 10,
  kDrawBlendWeightedMultiply = 11,
  kDrawBlendCopy = 14,
  kDrawBlendSubtractNative = 16,
  // 17 to 22 blend sources whose colours are premultiplied by their alpha.
  kDrawBlendPremultipliedAlpha = 17,
  kDrawBlendPremultipliedInvertedSource = 20,
  kDrawBlendPremultipliedLast = 22,
};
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

// ---- Loading images into graphs ----
// Names in the narrow code; the flag arguments have no effect. While
// asynchronous loading is on the handles come back at once and a failed load
// frees them.
int32_t LoadGraphFromFile(const char* fileName, int flag = 0);
// Fills handles with total cell graphs, row by row; steps of 0: the cell size.
int LoadDivGraphFromFile(const char* fileName, int total, int countX, int countY, int cellWidth, int cellHeight,
                         int32_t* handles, int flag = 0, int stepX = 0, int stepY = 0);
// The memory images must stay alive until an asynchronous load has ended.
int CreateDivGraphFromMemoryFile(const void* memImage, int memSize, int total, int countX, int countY, int cellWidth,
                                 int cellHeight, int32_t* handles, int flag = 0, const void* alphaMemImage = nullptr,
                                 int alphaMemSize = 0);

// ---- Graphs playing movies: -1 invalid graph, 0 a graph without a movie ----
int PlayGraphMovie(int32_t graph, int playType = 1, int second = 0);
int PauseGraphMovie(int32_t graph, int argument = 0);
int SeekGraphMovieTime(int32_t graph, int milliseconds);
int SeekGraphMovieFrame(int32_t graph, int frame);
int SetGraphMovieSpeed(int32_t graph, double speed);
int GetGraphMovieTimeMs(int32_t graph);
int GetGraphMoviePlayState(int32_t graph);
int GetGraphMovieTotalFrames(int32_t graph);
int GetGraphMovieFrameTime(int32_t graph);
// Volume 0..255.
int SetGraphMovieVolume(int volume, int32_t graph);

// ---- Built-in graphs: made on first request, made again after a device loss ----
int32_t GetSmoothRectOutlineGraphA(int mode);
int32_t GetSmoothRectOutlineGraphB(int mode);
int32_t GetSmoothRectFillGraph(int mode);
int32_t GetSsaoSampleVectorGraph();
int32_t GetWhiteDummyGraph();

// ---- Shaders ----
// kind 0 vertex, 1 pixel, 2 geometry; -1 when the device cannot use shaders.
int32_t CreateShaderFromMemory(int kind, const void* code, int size, int option, int asyncFlag, int onLoadingThread);
int32_t CreatePixelShaderFromMemory(const void* code, int size);
// A handle of 0 or below clears the selection.
int SelectUserVertexShader(int32_t shader);
int SelectUserPixelShader(int32_t shader);
// Slots 0..15; handle -1 clears the slot.
int BindUserShaderTexture(int slot, int32_t handle);

// ---- Drawing ----
// transparent, reverseX and reverseY are flags; angles in radians turn
// clockwise on the screen; graph -5 in DrawVertexArray2D draws untextured.
struct Vertex2D;
struct GraphQuadList;
int DrawGraphAtPoint(int x, int y, int32_t graph, int transparent);
int DrawGraphAtPointFloat(float x, float y, int32_t graph, int transparent);
int DrawGraphStretched(int x1, int y1, int x2, int y2, int32_t graph, int transparent);
int DrawGraphStretchedFloat(float x1, float y1, float x2, float y2, int32_t graph, int transparent);
int DrawGraphFlipped(int x, int y, int32_t graph, int transparent, int reverseX, int reverseY);
int DrawGraphFlippedFloat(float x, float y, int32_t graph, int transparent, int reverseX, int reverseY);
int DrawGraphRotatedAboutCentre(int x, int y, int cx, int cy, double scale, double angle, int32_t graph,
                                int transparent, int reverseX, int reverseY);
int DrawGraphRotatedAboutCentreFloat(float x, float y, float cx, float cy, double scale, double angle, int32_t graph,
                                     int transparent, int reverseX, int reverseY);
// The image's middle goes to (x, y).
int DrawGraphRotatedCore(float x, float y, double scale, double angle, int32_t graph, int transparent, int reverseX,
                         int reverseY);
int DrawGraphRotatedScaledXY(int x, int y, int cx, int cy, double scaleX, double scaleY, double angle, int32_t graph,
                             int transparent, int reverseX, int reverseY);
int DrawGraphRotatedScaledXYFloat(float x, float y, float cx, float cy, double scaleX, double scaleY, double angle,
                                  int32_t graph, int transparent, int reverseX, int reverseY);
int DrawGraphRotatedScaledXYCore(float x, float y, float cx, float cy, double scaleX, double scaleY, double angle,
                                 int32_t graph, int transparent, int reverseX, int reverseY, int integerFlag);
// Corners clockwise from the image's top-left.
int DrawGraphToQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int32_t graph, int transparent);
int DrawGraphToQuadFloat(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int32_t graph,
                         int transparent);
int DrawGraphToQuadCore(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int32_t graph,
                        int transparent, uint8_t extraFlag);
int DrawGraphToQuadFloatCore(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             int32_t graph, int transparent, uint8_t extraFlag);
int DrawGraphPartAtPoint(int x, int y, int srcX, int srcY, int w, int h, int32_t graph, int transparent, int reverseX,
                         int reverseY);
int DrawGraphPartAtPointFloat(float x, float y, int srcX, int srcY, int w, int h, int32_t graph, int transparent,
                              int reverseX, int reverseY);
int DrawGraphPartStretchedFloat(float x1, float y1, float x2, float y2, int srcX, int srcY, int w, int h,
                                int32_t graph, int transparent);
int DrawGraphPartRotatedAboutCentre(float x, float y, int srcX, int srcY, int w, int h, float cx, float cy,
                                    double scaleX, double scaleY, double angle, int32_t graph, int transparent,
                                    int reverseX, int reverseY);
int DrawGraphQuadList(const GraphQuadList* list);
int DrawVertexArray2D(const Vertex2D* vertices, int count, int primitiveType, int32_t graph, int transparent);
int DrawBaseImageAtPoint(int x, int y, const BaseImage* image);
// Colours are screen colour values (MakeScreenColorValue); right and bottom
// are exclusive.
int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill);
int DrawFilledRectangle(int x1, int y1, int x2, int y2, uint32_t color);
int DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t color);
int DrawRectangleSmooth(float x1, float y1, float x2, float y2, uint32_t color, int fill, float thickness);
int DrawRectangleSmoothFilled(float x1, float y1, float x2, float y2, uint32_t color);
int DrawRectangleSmoothOutline(float x1, float y1, float x2, float y2, uint32_t color, float thickness);
int DrawCircleShape(int x, int y, int radius, uint32_t color, int fill, int thickness);
int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t color, int thickness);
int DrawThickLineSegment(int x1, int y1, int x2, int y2, uint32_t color, int thickness);

// ---- Flip and the draw target's pixels ----
int FlipScreen();
// target -1: the current draw target; surface and level -1 mean 0.
int LockDrawScreen(const PixelRect* rect, BaseImage* image, int32_t target, int surface, int level, int option1,
                   int option2);
int UnlockDrawScreen();
int WindowToScreenPos(int x, int y, int32_t* screenX, int32_t* screenY);
int FlushAllDrawBatches();
// 1 while a screen-mode change or a flip runs: the message pump does not
// idle then, so that neither stops halfway.
int IsGraphicsBusy();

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
