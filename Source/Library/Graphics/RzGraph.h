// Graphs: the records behind a Graph handle and the image information its
// graphs share, creation (format request, texture tiles, set-up), transfers of
// base images into graphs, sub-rectangle and divided graphs, and the queries.
// The renderers read these records.
#pragma once

#include <cstdint>

#include "Image/RzBaseImage.h"
#include "Graphics/RzGraphics.h"
#include "Graphics/RzGraphicsDispatch.h"
#include "Core/RzHandle.h"
#include "Image/RzPixelConvert.h"

namespace ReRaz {

constexpr int kGraphHandleType = 1;
constexpr int32_t kGraphMaxHandles = 262144;
// Tile marks of one image; an image needing more tiles is refused.
constexpr int kMaxGraphTiles = 256;

struct GraphRestoreSource;

// Kept inside the image information: what its textures were made from.
struct GraphFormatRequest {
  uint8_t hardware;  // 1 hardware image, 0 software memory image
  uint8_t cubeMap;
  uint8_t alpha;
  uint8_t renderTarget;
  uint8_t software;
  uint8_t managed;  // cleared by the Direct3D 11 renderer
  uint8_t textureOption2;
  uint8_t textureFormatOverride;
  uint8_t blockKind;  // block-compression kind of the source, 0 none
  uint8_t levelCount;
  uint8_t alphaTest;
  uint8_t floatKind;
  uint8_t colorBits;
  uint8_t channelCount;
  uint8_t channelBits;
  uint8_t blendImage;
  uint8_t palette;  // software images only
  uint8_t multiSampleCount;
  uint8_t multiSampleQuality;
};
static_assert(sizeof(GraphFormatRequest) == 19, "GraphFormatRequest layout");

struct GraphCreateParams {
  uint32_t transparentColor;  // 0x00RRGGBB
  int32_t colorBits;          // 0: the default
  int32_t floatFlag;
  int32_t channelCount;  // 0: the ordinary four-channel formats
  int32_t channelBits;
  int32_t alphaTest;
  int32_t alphaChannel;
  int32_t cubeMap;
  int32_t blendImage;
  int32_t managed;
  int32_t textureOption2;
  int32_t textureFormatOverride;
  int32_t renderTarget;
  int32_t renderTargetAlpha;
  int32_t renderTargetFloatKind;
  int32_t depthBuffer;
  int32_t renderTargetLevels;
  int32_t renderTargetChannels;
  int32_t depthBufferBits;  // 24 kind 1, 32 kind 2, else 0
  int32_t multiSampleCount;
  int32_t multiSampleQuality;
  int32_t levelCount;  // -1 full chain, 0 counts as 1
  int32_t noAlphaFile;
  int32_t keepAlways;
  int32_t keepOnModeChange;
};

struct GraphTextureRecord;  // the renderer's, textureRecordSize bytes

struct GraphTileEntry {
  GraphTextureRecord* texture;
  int32_t x, y;                   // in the image
  int32_t usedWidth, usedHeight;  // the texture size cut at the image's edges
  int32_t textureWidth, textureHeight;
};

struct GraphTileDrawEntry {
  int32_t destX, destY;  // relative to the graph's top-left
  float destXF, destYF;
  int32_t sourceX, sourceY;  // inside the tile
  float sourceXF, sourceYF;
  int32_t width, height;
  float widthF, heightF;
  float vertex[4][4];  // (x, y, u, v): top-left, top-right, bottom-left, bottom-right
  uint8_t aboveDiagonal[4];
  GraphTileEntry* tile;
};

struct GraphImageInfo {
  int32_t refCount;
  int32_t colorFormatIndex;
  GraphFormatRequest format;
  uint32_t transparentColor;
  int32_t width, height;
  int32_t depthBufferFlag;
  int32_t depthBufferKind;  // 1 24-bit, 2 32-bit, else 0
  int32_t restored;
  int32_t movieHandle;    // -1 none
  void* externalTexture;  // a texture the renderer uses instead of making its own; null
  int32_t levelCount;
  int32_t tileCount;
  GraphTileEntry* tiles;  // tileCount entries in the same allocation
  MemImg* memImg;         // software images
};

// A hardware renderer's answer to CheckCompressedTransfer: an image of a
// block format type needs converting unless the graph's texture is on the
// device in that type's own format, which heldAs(type) tells; other types
// need none. A negative alpha type leaves its answer unwritten.
struct CompressedTransferCheck {
  const GraphImageInfo* image;
  int imageFormatType;
  int* needConvertImage;
  int alphaFormatType;
  int* needConvertAlpha;
};
template <class HeldAs>
int AnswerCompressedTransferCheck(const CompressedTransferCheck& check, HeldAs heldAs) {
  auto needs = [&](int type) {
    if (!IsBlockFormatType(type)) return 0;
    if (!check.image || !check.image->format.hardware) return 1;
    return heldAs(type) ? 0 : 1;
  };
  if (check.needConvertImage) *check.needConvertImage = needs(check.imageFormatType);
  if (check.needConvertAlpha && check.alphaFormatType >= 0) *check.needConvertAlpha = needs(check.alphaFormatType);
  return 0;
}

struct GraphRecord {
  HandleRecordHeader header;
  int32_t* lostFlag;
  GraphRestoreSource* restoreSource;
  int32_t sourceX, sourceY;  // the graph's top-left in the image last transferred
  float sourceXF, sourceYF;
  GraphImageInfo* image;
  int32_t useX, useY;  // the graph's rectangle in the image
  float useXF, useYF;
  int32_t width, height;
  float widthF, heightF;
  int32_t keepAlways;
  int32_t keepOnModeChange;
  int32_t deleteOnDeviceLost;
  MemImg* memImg;  // software graphs: a view of the image's memory image
  int32_t drawEntryCount;
  // Room for four entries; the record grows for more. Index past the fourth
  // through DrawEntries(): the array itself is declared with four.
  GraphTileDrawEntry drawEntries[4];
  GraphTileDrawEntry* DrawEntries() { return drawEntries; }
  const GraphTileDrawEntry* DrawEntries() const { return drawEntries; }
};

// ---- Handles ----
int RegisterGraphHandleType();
int TerminateGraphHandle(HandleRecordHeader* record);
int DumpGraphHandle(HandleRecordHeader* record);
// Null for an invalid handle; noWait 0 waits for a pending load first.
GraphRecord* GetGraphRecord(int32_t graph, int noWait);
// Names the record of the graph part being drawn (see GraphPart in
// RzGraphDraw.h): a part read by one draw takes no handle of its own.
constexpr int32_t kGraphPartHandle = -6;
// Makes kGraphPartHandle name the record (null: nothing); returns the one it named.
GraphRecord* SetGraphPartRecord(GraphRecord* record);
// Bulk-deletion predicate: 1 keeps the graph.
int KeepGraphOnReset(HandleRecordHeader* record);

// ---- Creation ----
void InitDivisionParams(GraphCreateParams* params);
void InitGraphCreateParams(GraphCreateParams* params, int colorBits, int alphaFlag, int alphaTest);
void InitGraphCreateParamsForWork(GraphCreateParams* params, int colorBits, int alphaFlag);
void BuildGraphFormatRequest(GraphFormatRequest* request, const GraphCreateParams* params, int width, int height,
                             int hasAlpha, int paletteFlag, int paletteBits, int blockKind, int levelCount);
// Tile sizes of one dimension into tiles (room for 32); returns the count.
int SplitSizeIntoTextureTiles(int size, uint16_t* tiles, int blockFlag);
int SetupGraphHandle(const GraphCreateParams* params, int32_t graph, int width, int height, int hasAlpha,
                     int paletteFlag, int paletteBits, int blockKind, int levelCount, int noWait);
int BuildGraphTileDrawInfo(int32_t graph, int noWait);
// The hardware tiles under a record's rectangle: marks them and returns the
// count, -1 for none. The entries then go into room for that many.
int MarkGraphTiles(const GraphRecord& record, bool marks[kMaxGraphTiles]);
void WriteGraphTileDrawEntries(GraphRecord* record, const bool marks[kMaxGraphTiles], int marked);
int32_t CreateGraphFromParams(const GraphCreateParams* params, int width, int height, int paletteFlag, int paletteBits,
                              int asyncFlag, int noWait);
int SetupGraphFromBaseImage(const GraphCreateParams* params, int32_t graph, const BaseImage* image,
                            const BaseImage* alphaImage, int noWait);
int CreateGraphsFromLoadedImage(const GraphCreateParams* params, int reuse, int32_t graph, const BaseImage* image,
                                const BaseImage* alphaImage, int noWait);
int GetMipmapLevelSize(int width, int height, int level, int32_t* outWidth, int32_t* outHeight);
int GetGraphTextureOptionFlag(int32_t graph);
int CheckSoftwareDrawSource(const GraphRecord* graph);

// ---- Transfers ----
int TransferBaseImageToGraph(const PixelRect* sourceRect, int destX, int destY, int32_t graph, const BaseImage* image,
                             const BaseImage* alphaImage, int blendImage, int transparent, int positionMode,
                             int noWait);
int TransferBaseImageToGraphAt(const BaseImage* image, const BaseImage* alphaImage, const PixelRect* sourceRect,
                               int destX, int destY, int32_t graph, int transparent, int noWait);
int SetGraphImageData(const BaseImage* image, const BaseImage* alphaImage, int x, int y, int32_t graph, int transparent,
                      int noWait);
// -1 when the transfer misses the tile; else 0 with the part inside the
// texture and the matching part of the source.
int ClipTransferRectToTexture(const GraphTileDrawEntry* entry, int sourceOriginX, int sourceOriginY, int width,
                              int height, int x, int y, PixelRect* textureRect, PixelRect* sourceRect, int roundTo4);
int ClipTransferRectToTextureAt(const GraphTileEntry* tile, int sourceOriginX, int sourceOriginY, int width, int height,
                                int x, int y, PixelRect* textureRect, PixelRect* sourceRect, int roundTo4);
// A transfer of a width x height part of an image from (sourceX, sourceY)
// to (destX, destY) of a graph; roundTo4 widens the parts to whole blocks.
struct TileTransferArea {
  int sourceX, sourceY, width, height, destX, destY, roundTo4;
};
// Runs fn(tile, textureRect, sourceRect) for each texture the transfer
// touches: every tile of the image when wholeImage is 1, else the tile of
// each draw entry. The first fn result below 0 ends the walk with -1.
template <class Fn>
int ForEachTransferTile(const GraphRecord* record, int wholeImage, const TileTransferArea& a, Fn fn) {
  const GraphImageInfo* info = record->image;
  if (wholeImage == 1) {
    for (int k = 0; k < info->tileCount; ++k) {
      PixelRect textureRect, source;
      if (ClipTransferRectToTextureAt(&info->tiles[k], a.sourceX, a.sourceY, a.width, a.height, a.destX, a.destY,
                                      &textureRect, &source, a.roundTo4) < 0)
        continue;
      if (fn(info->tiles[k], textureRect, source) < 0) return -1;
    }
    return 0;
  }
  for (int i = 0; i < record->drawEntryCount; ++i) {
    const GraphTileDrawEntry& entry = record->DrawEntries()[i];
    if (!entry.tile) continue;
    PixelRect textureRect, source;
    if (ClipTransferRectToTexture(&entry, a.sourceX, a.sourceY, a.width, a.height, a.destX, a.destY, &textureRect,
                                  &source, a.roundTo4) < 0)
      continue;
    if (fn(*entry.tile, textureRect, source) < 0) return -1;
  }
  return 0;
}

// ---- Sub-rectangle and divided graphs ----
int32_t CreateSubRectGraphHandle(int x, int y, int width, int height, float xf, float yf, float widthF, float heightF,
                                 int32_t sourceGraph, int noWait);
// A rectangle of a graph, in whole and in float pixels.
struct GraphSubRect {
  int32_t x, y, width, height;
  float xf, yf, widthF, heightF;
};
// Trims the rectangle to the source graph; false when it starts outside.
bool ClampSubRect(const GraphRecord& source, GraphSubRect* rect);
// The image, rectangle and keep flags of a sub-rectangle of the source (no
// image reference taken, no tile entries written).
void PlaceSubRect(GraphRecord* record, const GraphRecord& source, const GraphSubRect& rect);
int SetupSubRectGraph(int32_t graph, int x, int y, int width, int height, float xf, float yf, float widthF,
                      float heightF, int32_t sourceGraph, int noWait);
int SetupSubRectGraphCore(int32_t graph, int x, int y, int width, int height, float xf, float yf, float widthF,
                          float heightF, int32_t sourceGraph, int noWait);
// How a division cuts an image: total cells, countX per row, each cell's
// size, the step between cells (0: the cell size) in whole and in float
// pixels, and where the cells' handles go, row by row.
struct DivGraphCells {
  int32_t total = 0, countX = 0, countY = 0;
  int32_t cellWidth = 0, cellHeight = 0;
  float cellWidthF = 0.0f, cellHeightF = 0.0f;
  int32_t stepX = 0, stepY = 0;
  float stepXF = 0.0f, stepYF = 0.0f;
  int32_t* handles = nullptr;
};
// Cells of whole-pixel size and step, the float ones the same.
DivGraphCells WholePixelCells(int total, int countX, int countY, int cellWidth, int cellHeight, int stepX, int stepY,
                              int32_t* handles);
int CreateDivGraphFromGraphImage(const GraphCreateParams* params, int reuse, int32_t baseGraph, const BaseImage* image,
                                 const BaseImage* alphaImage, const DivGraphCells& cells, int noWait);
int DivideImageIntoGraphs(const BaseImage* image, const BaseImage* alphaImage, int total, int countX, int countY,
                          int stepX, int stepY, float stepXF, float stepYF, const int32_t* graphs, int transparent,
                          int noWait);
int CopyGraphRectToGraph(int32_t sourceGraph, int surface, int level, int left, int top, int right, int bottom,
                         int destX, int destY, int32_t destGraph);

// ---- Colour formats ----
constexpr int kStandardColorFormatCount = 49;
const ColorData* GetStandardColorDataByIndex(int index);
const ColorData* GetStandardColorData(int alpha, int alphaTest, int is32Bit, int renderTarget);
int ClassifyColorFormat(const GraphFormatRequest* request);

}  // namespace ReRaz
