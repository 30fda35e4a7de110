// The parts of the software renderer's table (RzSoftwareBackEnd.cpp) kept in
// files of their own.
#pragma once

#include "Graphics/RzGraphicsDispatch.h"

namespace ReRaz {

// The destination of the draws: the draw target graph's memory image or the
// screen's; null when there is none.
MemImg* SoftwareTargetImage();

// Draws a text of a font without a glyph-cache graph into the target's image; 0.
int DrawMemoryText(const MemoryTextDraw* text);

// The memory images and the layer's draw state (RzSoftwareImages.cpp); as
// their rows say (RzGraphicsDispatch.h).
int SetMemoryDrawArea(const PixelRect* area);
int SetMemoryBlendMode(int mode, int param);
int SetMemoryColorType(int is32Bit);
int InitializeMemoryBlendTables();
const ColorData* GetMemoryColorData(int is32Bit, int alpha, int palette);
int GetMemoryImageInfo(const MemImg* image, MemImgInfo* info);
int ReleaseMemoryImage(MemImg* image);
int CreateScreenImages(MemImg** images);
int CreateGraphImage(GraphImageInfo* image, int paletteFlag, int drawable);
int ReleaseGraphImage(GraphImageInfo* image);
int MakeGraphView(GraphRecord* graph);
int FillGraphRect(GraphRecord* graph, const PixelRect* rect, int red, int green, int blue);
int FillGraph(GraphRecord* graph, int red, int green, int blue, int alpha, int noWait);
int CopyGraphRect(GraphRecord* dest, GraphRecord* source, int32_t sourceHandle, int surface, int level,
                  int sourceWidth, int sourceHeight, int left, int top, int right, int bottom, int destX, int destY);
int BltBmpOrBaseImageToGraph3(const PixelRect* sourceRect, int destX, int destY, int32_t graph, const BaseImage* image,
                              const BaseImage* alphaImage, int blendImage, int transparent, int positionMode,
                              int noWait);
int CopyFrameToGraph(GraphRecord* graph, const BaseImage* frame);

}  // namespace ReRaz
