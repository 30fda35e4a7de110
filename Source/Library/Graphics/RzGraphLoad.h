// Loading images into graphs: the load request, the layers that build it from
// a file name, a memory file image or base images, and the bodies that run it
// at once or on a loading thread. Public entry points are in RzGraphics.h.
#pragma once

#include <cstdint>

#include "Image/RzBaseImage.h"
#include "Graphics/RzGraph.h"
#include "Image/RzImageDecode.h"

namespace ReRaz {

// The global settings as they were when a load was asked for.
struct GraphLoadParams {
  ImageLoadParams image;
  int32_t movieSettings[3];
  GraphCreateParams create;
};

// Built on the caller's stack; an asynchronous load packs a copy.
struct GraphLoadRequest {
  GraphLoadParams params;
  int32_t reuse;      // load into graphs that exist
  int32_t graph;      // single load; -1 allocates
  int32_t baseGraph;  // division: the graph holding the whole image
  // Exactly one source.
  const WChar* fileName;
  const void* memImage;
  int32_t memSize;
  const void* alphaMemImage;
  int32_t alphaMemSize;
  const BaseImage* colorImage;
  const BaseImage* alphaImage;
  DivGraphCells cells;  // division only
};

// What ReadImageToBaseImage hands to the load body.
struct GraphLoadResult {
  int32_t owned;   // the images were decoded here and are disposed by the body
  int32_t status;  // -1 failed, 0 colour and alpha, 1 colour only
  BaseImage color;
  BaseImage alpha;
  const BaseImage* useColor;
  const BaseImage* useAlpha;
};

int LoadGraphParamInit(GraphLoadParams* params);
int PrepareGraphFileLoad(GraphLoadParams* params, const WChar* fileName);
int32_t BuildGraphFileLoadRequest(const GraphLoadParams* params, int reuse, int32_t graph, const WChar* fileName,
                                  int asyncFlag, int noWait);
int32_t LoadGraphFromFileCore(const char* fileName);
int32_t LoadGraphFromFileWide(const WChar* fileName);

int PrepareDivGraphFileLoad(GraphLoadParams* params, const WChar* fileName);
int BuildDivGraphFileLoadRequest(const GraphLoadParams* params, int reuse, const WChar* fileName,
                                 const DivGraphCells& cells, int asyncFlag, int noWait);
int LoadDivGraphFromFileCore(const char* fileName, int total, int countX, int countY, int cellWidth, int cellHeight,
                             int32_t* handles, int stepX, int stepY);
int LoadDivGraphFromFileWide(const WChar* fileName, int total, int countX, int countY, int cellWidth,
                             int cellHeight, int32_t* handles, int stepX, int stepY);
// An image file held in memory and its optional separate alpha image file.
struct MemoryImageFiles {
  const void* image = nullptr;
  int32_t size = 0;
  const void* alphaImage = nullptr;
  int32_t alphaSize = 0;
};
int BuildDivLoadRequestFromArgs(const GraphLoadParams* params, int reuse, const MemoryImageFiles& files,
                                const DivGraphCells& cells, int asyncFlag, int noWait);

int32_t LoadGraphFromImageRequest(const GraphLoadParams* params, int reuse, int32_t graph, const BaseImage* color,
                                  const BaseImage* alpha, int asyncFlag, int noWait);
int32_t LoadGraphFromImageRequestB(const GraphLoadParams* params, int reuse, int32_t graph, const void* memImage,
                                   int32_t memSize, const void* alphaMemImage, int32_t alphaMemSize, int asyncFlag);

// The graph handle (0 when reusing) or -1.
int32_t RunGraphLoadRequest(GraphLoadRequest* request, int asyncFlag, int noWait);
int LoadGraphCore(GraphLoadRequest* request, int noWait);
// Decodes the request's source. With a companion alpha image the colour image
// is not widened for the colour key, so that the uploads take the alpha from
// the companion (they use an alpha image only for a colour image without one).
int ReadImageToBaseImage(const GraphLoadRequest* request, GraphLoadResult* result);
// 1 when the file with "_a" before its extension can be opened.
int HasCompanionAlphaFile(const ImageLoadParams* params, const WChar* fileName);
int RunDivGraphLoadRequest(GraphLoadRequest* request, int asyncFlag, int noWait);
int LoadDivGraphCore(GraphLoadRequest* request, int noWait);

// ---- Movies (RzGraphMovie.cpp) ----
// Opens the source as a movie and sets the graph up to show it.
int SetupGraphFromFileOrMovie(GraphLoadRequest* request, int32_t graph, const WChar* fileName, const void* memImage,
                              int32_t memSize, int noWait);

// ---- Restore sources (RzGraphRestore.cpp) ----
// Replaces the graph's restore source: a source graph's record is shared;
// otherwise the file name (made absolute), a copy of the memory images or a
// copy of the base images is kept. Nothing at all only releases.
int KeepGraphRestoreSource(int32_t graph, const WChar* fileName, const void* memImage, int32_t memSize,
                           const void* alphaMemImage, int32_t alphaMemSize, const BaseImage* color,
                           const BaseImage* alpha, int premultiplied, int32_t sourceGraph, int noWait);
// Decodes made by RestoreGraphsAfterDeviceLoss since the process started.
int64_t GetGraphRestoreDecodeCount();

}  // namespace ReRaz
